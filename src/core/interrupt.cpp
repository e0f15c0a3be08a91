#include "interrupt.hpp"

#include <atomic>

namespace quorvel {

namespace {
std::atomic<InterruptHook> installed_hook{nullptr};
}

void set_interrupt_hook(InterruptHook hook) { installed_hook.store(hook, std::memory_order_relaxed); }

void check_interrupt() {
    const InterruptHook hook = installed_hook.load(std::memory_order_relaxed);
    if (hook != nullptr && hook()) throw interrupted();
}

}  // namespace quorvel
