// Ending long native loops on request (Ctrl-C), without the core knowing
// Python: a binding installs a hook that reports a pending request, and every
// long loop ticks a poller that asks the hook at a cadence that costs nothing
// measurable.  A positive answer throws `interrupted`, which unwinds the call
// like any other error, leaving no partial state behind.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>

namespace quorvel {

class interrupted : public std::exception {
public:
    const char* what() const noexcept override { return "interrupted"; }
};

// Returns true when the running call should end.  May be called from any
// thread that runs core code; null means never.
using InterruptHook = bool (*)();

void set_interrupt_hook(InterruptHook hook);

// Asks the hook now; throws `interrupted` when it says so.
void check_interrupt();

// While it lives, check_interrupt() in this thread answers `stop` instead of
// the hook: a call's worker threads end when the calling thread, which alone
// may ask the hook, tells them to.
class StopFlagScope {
public:
    explicit StopFlagScope(const std::atomic<bool>& stop);
    ~StopFlagScope();
    StopFlagScope(const StopFlagScope&) = delete;
    StopFlagScope& operator=(const StopFlagScope&) = delete;

private:
    const std::atomic<bool>* outer_;
};

// Runs `other` on a thread of its own while `own` runs in this one, which
// alone asks the hook, also while it waits for the other.  When `own`
// returns true the other's work is not needed: it is stopped (at its next
// poll) and run_beside returns false.  Otherwise it returns true once the
// other has ended, rethrowing its error.  An error of `own` stops the other
// and propagates.
bool run_beside(const std::function<bool()>& own, const std::function<void()>& other);

// Counts steps and asks the hook once every 2^16 of them.
class InterruptPoller {
public:
    explicit InterruptPoller(std::uint32_t cadence = 1u << 16) : cadence_(cadence), left_(cadence) {}
    void tick() {
        if (--left_ == 0) {
            left_ = cadence_;
            check_interrupt();
        }
    }
    // For loops whose steps are uneven: counts `steps` at once.
    void tick(std::uint32_t steps) {
        if (steps >= left_) {
            left_ = cadence_;
            check_interrupt();
        } else {
            left_ -= steps;
        }
    }

private:
    std::uint32_t cadence_;
    std::uint32_t left_;
};

}  // namespace quorvel
