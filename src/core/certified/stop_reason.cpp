#include "certified/stop_reason.hpp"

namespace quorvel {

const char* stop_reason_text(StopReason reason) {
    for (const StopReasonWords& words : stop_reasons) {
        if (words.reason == reason) return words.text;
    }
    return "unknown";
}

}  // namespace quorvel
