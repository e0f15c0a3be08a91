// Why a search or a solver ended, spelled once for every layer above.
#pragma once

namespace quorvel {

// `proven_optimal` is the exact solver's: the certified search never ends
// with it (reaching a lower bound is `lower_bound`).
enum class StopReason { time_limit, stall, iteration_limit, interrupted, lower_bound, proven_optimal };

// The words reports and stored results use for `reason`.
const char* stop_reason_text(StopReason reason);

}  // namespace quorvel
