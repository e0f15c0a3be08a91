#include "certified/stop_reason.hpp"

namespace quorvel {

const char* stop_reason_text(StopReason reason) {
    switch (reason) {
        case StopReason::time_limit:
            return "time limit";
        case StopReason::stall:
            return "stall";
        case StopReason::iteration_limit:
            return "iteration limit";
        case StopReason::interrupted:
            return "Ctrl-C";
        case StopReason::lower_bound:
            return "lower bound reached";
        case StopReason::proven_optimal:
            return "proven optimal";
    }
    return "unknown";
}

}  // namespace quorvel
