// Why a search or a solver ended, spelled once for every layer above.
#pragma once

#include <array>

namespace quorvel {

// `proven_optimal` and `bound_settled` (the bound could rise no further in
// the time left) are the exact solver's: the certified search never ends with
// them (reaching a lower bound is `lower_bound`).
enum class StopReason { time_limit, stall, iteration_limit, interrupted, lower_bound, proven_optimal, bound_settled };

// Each reason with its name in Python and the words reports and stored results use.
struct StopReasonWords {
    StopReason reason;
    const char* name;
    const char* text;
};

inline constexpr std::array<StopReasonWords, 7> stop_reasons{{
    {StopReason::time_limit, "time_limit", "time limit"},
    {StopReason::stall, "stall", "stall"},
    {StopReason::iteration_limit, "iteration_limit", "iteration limit"},
    {StopReason::interrupted, "interrupted", "Ctrl-C"},
    {StopReason::lower_bound, "lower_bound", "lower bound reached"},
    {StopReason::proven_optimal, "proven_optimal", "proven optimal"},
    {StopReason::bound_settled, "bound_settled", "bound settled"},
}};

// The words reports and stored results use for `reason`.
const char* stop_reason_text(StopReason reason);

}  // namespace quorvel
