#include "interrupt.hpp"

#include <atomic>

namespace quorvel {

namespace {
std::atomic<InterruptHook> installed_hook{nullptr};
thread_local const std::atomic<bool>* thread_stop = nullptr;
}  // namespace

void set_interrupt_hook(InterruptHook hook) { installed_hook.store(hook, std::memory_order_relaxed); }

void check_interrupt() {
    if (thread_stop != nullptr) {
        if (thread_stop->load(std::memory_order_relaxed)) throw interrupted();
        return;
    }
    const InterruptHook hook = installed_hook.load(std::memory_order_relaxed);
    if (hook != nullptr && hook()) throw interrupted();
}

StopFlagScope::StopFlagScope(const std::atomic<bool>& stop) : outer_(thread_stop) { thread_stop = &stop; }

StopFlagScope::~StopFlagScope() { thread_stop = outer_; }

}  // namespace quorvel
