"""Constants more than one room of the package needs."""

#: The largest label, attack size or limit the native code holds (a C++ ``int``).
INT32 = 2**31 - 1
#: The largest value of a C++ ``uint32_t`` option.
UINT32 = 2**32 - 1
#: The largest value of a C++ ``uint64_t`` option.
UINT64 = 2**64 - 1

#: The ``kind`` entry of a solve result's JSON document, and the version this release writes.
RESULT_KIND = "quorvel.SolveResult"
RESULT_VERSION = 1

#: The share of the time limit the certified search may take to find the exact
#: solver's starting labelling (by ``exact``, ``lower_bound`` and the exact method of ``solve`` alike).
EXACT_SEARCH_SHARE = 0.1
