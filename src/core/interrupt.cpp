/*
 * Cancels work by polling: a check reads the stop flag bound to its thread, or the process-wide
 * hook if none is bound, and throws to unwind. run_beside binds such a flag in its worker, so a
 * stop seen by the calling thread reaches the worker as a flag.
 */
#include "interrupt.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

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

// Keeps the previous flag so that nested scopes restore it in reverse order; `stop` must outlive
// the scope.
StopFlagScope::StopFlagScope(const std::atomic<bool>& stop) : outer_(thread_stop) { thread_stop = &stop; }

StopFlagScope::~StopFlagScope() { thread_stop = outer_; }

bool run_beside(const std::function<bool()>& own, const std::function<void()>& other) {
    std::atomic<bool> stop{false};
    std::exception_ptr error;
    std::promise<void> ended;
    std::future<void> other_ended = ended.get_future();
    std::thread thread([&] {
        const StopFlagScope scope(stop);
        try {
            other();
        } catch (...) {
            error = std::current_exception();
        }
        // Comes after the store to `error`: the future becoming ready is what lets the caller read
        // it without a race.
        ended.set_value();
    });
    // Joined on every way out, stopped first unless it has ended.
    struct Joined {
        // Declared last, so it is destroyed first: the join ends before the locals the thread uses
        // go away.
        std::thread& thread;
        std::atomic<bool>& stop;
        ~Joined() {
            stop = true;
            thread.join();
        }
    } joined{thread, stop};
    // Whatever the worker throws from here on, `interrupted` included, is dropped.
    if (own()) return false;
    while (other_ended.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) check_interrupt();
    if (error) std::rethrow_exception(error);
    return true;
}

}  // namespace quorvel
