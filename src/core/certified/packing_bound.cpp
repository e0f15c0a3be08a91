#include "certified/packing_bound.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "interrupt.hpp"

namespace quorvel {

namespace {

// Sets listed by one common defender, at most this many per defender and size.
constexpr int kSetsPerDefender = 4;
// Passes of the scaling climb, and the smallest relative gain worth another.
constexpr int kPasses = 12;
constexpr double kGain = 1e-3;
// Slack for floating point before the ceiling: the bound is a ratio of sums.
constexpr double kSlack = 1e-7;

using Clock = std::chrono::steady_clock;

// Adjacency in one array: items[start[v] .. start[v + 1]).
struct Lists {
    std::vector<std::size_t> start;
    std::vector<int> items;
    std::size_t size(int v) const { return start[v + 1] - start[v]; }
    const int* begin(int v) const { return items.data() + start[v]; }
    const int* end(int v) const { return items.data() + start[v + 1]; }
    struct Row {
        const int *first, *last;
        const int* begin() const { return first; }
        const int* end() const { return last; }
    };
    Row row(int v) const { return {begin(v), end(v)}; }
};

// defenders[v]: the other vertices on v's list, ascending, each once.
Lists defender_lists(const Graph& neighbors, InterruptPoller& poller) {
    const std::size_t n = neighbors.size();
    Lists d;
    d.start.assign(n + 1, 0);
    std::size_t total = 0;
    for (const auto& row : neighbors) total += row.size();
    d.items.reserve(total);
    for (std::size_t v = 0; v < n; ++v) {
        const std::size_t first = d.items.size();
        for (int u : neighbors[v]) {
            if (u < 0 || static_cast<std::size_t>(u) >= n) throw_not_a_vertex(v, u, n);
            if (static_cast<std::size_t>(u) != v) d.items.push_back(u);
        }
        std::sort(d.items.begin() + static_cast<std::ptrdiff_t>(first), d.items.end());
        d.items.erase(std::unique(d.items.begin() + static_cast<std::ptrdiff_t>(first), d.items.end()), d.items.end());
        d.start[v + 1] = d.items.size();
        poller.tick(static_cast<std::uint32_t>(neighbors[v].size() + 1));
    }
    return d;
}

// The defender lists renumbered by `order` (each in its original order).
Lists renumbered(const Lists& defenders, const std::vector<int>& order, const std::vector<int>& number) {
    const std::size_t n = order.size();
    Lists d;
    d.start.assign(n + 1, 0);
    d.items.reserve(defenders.items.size());
    for (std::size_t i = 0; i < n; ++i) {
        for (const int* u = defenders.begin(order[i]); u != defenders.end(order[i]); ++u) d.items.push_back(number[*u]);
        d.start[i + 1] = d.items.size();
    }
    return d;
}

// dependants[u]: the vertices whose defender lists hold u, in the order of
// their original numbers (which fixes the family of sets).  Built from the
// renumbered lists, where a vertex's dependants lie near it.
Lists dependant_lists(const Lists& defenders, const std::vector<int>& order) {
    const std::size_t n = order.size();
    Lists d;
    d.start.assign(n + 1, 0);
    for (int u : defenders.items) ++d.start[static_cast<std::size_t>(u) + 1];
    for (std::size_t u = 0; u < n; ++u) d.start[u + 1] += d.start[u];
    d.items.resize(defenders.items.size());
    std::vector<std::size_t> fill(d.start.begin(), d.start.end() - 1);
    for (std::size_t v = 0; v < n; ++v) {
        for (const int* u = defenders.begin(static_cast<int>(v)); u != defenders.end(static_cast<int>(v)); ++u) {
            d.items[fill[*u]++] = static_cast<int>(v);
        }
    }
    for (std::size_t u = 0; u < n; ++u) {
        std::sort(d.items.begin() + static_cast<std::ptrdiff_t>(d.start[u]),
                  d.items.begin() + static_cast<std::ptrdiff_t>(d.start[u + 1]),
                  [&order](int a, int b) { return order[a] < order[b]; });
    }
    return d;
}

// The family of sets and, for each, the terms of its inequality: one per
// vertex it touches, coded as 2 d + [member], d being how many members the
// vertex defends.  Code is wide enough for 2 k + 1.
template <class Code>
class Family {
public:
    Family(const Lists& defenders, int n)
        : defenders_(defenders), stamp_(static_cast<std::size_t>(n), 0), place_(static_cast<std::size_t>(n), 0) {
        start_.push_back(0);
    }

    void add(const int* members, int count) {
        ++epoch_;
        for (int i = 0; i < count; ++i) {
            for (const int* u = defenders_.begin(members[i]); u != defenders_.end(members[i]); ++u) {
                code_[touch(*u)] += 2;
            }
        }
        for (int i = 0; i < count; ++i) code_[touch(members[i])] |= 1;
        start_.push_back(vertex_.size());
        size_.push_back(count);
    }

    std::size_t sets() const { return size_.size(); }

    // Runs the passes; returns the best ratio reached.
    double climb(int levels, int n, Clock::time_point deadline, InterruptPoller& poller) const {
        const std::size_t m = sets();
        const std::size_t width = static_cast<std::size_t>(levels);
        std::vector<double> y(m, 1.0);
        std::vector<double> load(static_cast<std::size_t>(n) * width);
        std::vector<double> t(static_cast<std::size_t>(n));
        double best = 0.0;
        for (int pass = 0; pass < kPasses; ++pass) {
            const auto began = Clock::now();
            std::fill(load.begin(), load.end(), 0.0);
            double packed = 0.0;
            for (std::size_t s = 0; s < m; ++s) {
                const double w = y[s];
                packed += w * size_[s];
                for (std::size_t e = start_[s]; e < start_[s + 1]; ++e) {
                    double* at = load.data() + static_cast<std::size_t>(vertex_[e]) * width;
                    const unsigned c = code_[e];
                    if (c & 1u) at[0] += w;
                    for (unsigned level = 1; level <= (c >> 1); ++level) at[level] += w;
                }
                poller.tick(static_cast<std::uint32_t>(start_[s + 1] - start_[s] + 1));
            }
            double peak = 0.0;
            for (std::size_t u = 0; u < static_cast<std::size_t>(n); ++u) {
                const double* at = load.data() + u * width;
                double sum = 0.0, most = 0.0;
                for (std::size_t level = 0; level < width; ++level) {
                    sum += at[level];
                    most = std::max(most, sum / static_cast<double>(level + 1));
                }
                t[u] = most;
                peak = std::max(peak, most);
            }
            if (peak <= 0.0) break;
            const double value = packed / peak;
            if (value <= best * (1.0 + kGain)) {
                best = std::max(best, value);
                break;
            }
            best = value;
            // The next value costs this sweep again and the scaling sweep:
            // stop now rather than past the deadline.
            const auto now = Clock::now();
            if (pass + 1 == kPasses || now + 2 * (now - began) >= deadline) break;
            for (std::size_t s = 0; s < m; ++s) {
                double most = 0.0;
                for (std::size_t e = start_[s]; e < start_[s + 1]; ++e) most = std::max(most, t[vertex_[e]]);
                y[s] /= most;  // a set touches its members, whose t is positive
                poller.tick(static_cast<std::uint32_t>(start_[s + 1] - start_[s] + 1));
            }
        }
        return best;
    }

private:
    std::size_t touch(int u) {
        const std::size_t i = static_cast<std::size_t>(u);
        if (stamp_[i] != epoch_) {
            stamp_[i] = epoch_;
            place_[i] = vertex_.size();
            vertex_.push_back(u);
            code_.push_back(0);
        }
        return place_[i];
    }

    const Lists& defenders_;
    std::vector<std::uint64_t> stamp_;
    std::vector<std::size_t> place_;
    std::uint64_t epoch_ = 0;
    std::vector<std::size_t> start_;
    std::vector<int> vertex_;
    std::vector<Code> code_;
    std::vector<double> size_;
};

template <class Code>
double packing_ratio(const Lists& defenders, const Lists& dependants, int n, int k, int most_dependants,
                     Clock::time_point deadline, InterruptPoller& poller) {
    Family<Code> family(defenders, n);
    for (int v = 0; v < n; ++v) {
        family.add(&v, 1);
        poller.tick(static_cast<std::uint32_t>(defenders.size(v) + 1));
    }
    const int levels = 1 + std::min(k, most_dependants);
    // One pass over the single vertices: what a call without time gives, and
    // a floor for what time buys, since the first passes over a larger family
    // (every set at weight 1) can come out lower.
    const double floor = family.climb(levels, n, Clock::time_point::min(), poller);
    // Larger sets only while time is left: any family gives a valid bound.
    std::vector<int> members;
    for (int size = 2; size <= std::min(k, most_dependants) && Clock::now() < deadline; ++size) {
        members.resize(static_cast<std::size_t>(size));
        for (int u = 0; u < n; ++u) {
            const int count = static_cast<int>(dependants.size(u));
            if (count < size) continue;
            const int* w = dependants.begin(u);
            for (int shift = 0; shift < std::min(count, kSetsPerDefender); ++shift) {
                for (int j = 0; j < size; ++j) members[static_cast<std::size_t>(j)] = w[(shift + j) % count];
                family.add(members.data(), size);
                poller.tick(static_cast<std::uint32_t>(size) * 16u);
            }
            if (!(u & 4095) && Clock::now() >= deadline) break;
        }
    }
    if (Clock::now() >= deadline && family.sets() == static_cast<std::size_t>(n)) return floor;
    return std::max(floor, family.climb(levels, n, deadline, poller));
}

// Runs job(chunk) for every chunk of [0, chunks) on `threads` threads, the
// calling one among them.  Each chunk writes only outputs of its own, so
// what a job computes does not depend on the number of threads.  Jobs must
// not throw; the calling thread alone asks the interrupt hook, between runs.
class Pool {
public:
    explicit Pool(int threads) {
        // Fewer threads if the system gives no more: the values stay the same.
        try {
            for (int i = 1; i < threads; ++i) workers_.emplace_back([this] { serve(); });
        } catch (const std::system_error&) {
        }
    }
    ~Pool() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
            ++generation_;
        }
        wake_.notify_all();
        for (auto& worker : workers_) worker.join();
    }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    void run(std::size_t chunks, const std::function<void(std::size_t)>& job) {
        if (workers_.empty()) {
            for (std::size_t c = 0; c < chunks; ++c) job(c);
            return;
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            job_ = &job;
            chunks_ = chunks;
            next_.store(0, std::memory_order_relaxed);
            busy_ = workers_.size();
            ++generation_;
        }
        wake_.notify_all();
        work();
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return busy_ == 0; });
    }

private:
    void work() {
        for (std::size_t c = next_.fetch_add(1, std::memory_order_relaxed); c < chunks_;
             c = next_.fetch_add(1, std::memory_order_relaxed)) {
            (*job_)(c);
        }
    }
    void serve() {
        std::uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return generation_ != seen; });
                seen = generation_;
                if (quit_) return;
            }
            work();
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                --busy_;
            }
            done_.notify_one();
        }
    }

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::uint64_t generation_ = 0;
    bool quit_ = false;
    const std::function<void(std::size_t)>* job_ = nullptr;
    std::size_t chunks_ = 0;
    std::atomic<std::size_t> next_{0};
    std::size_t busy_ = 0;
};

// Vertices per chunk of the ascent's sweeps: fixed, so that sums taken per
// chunk and then in chunk order come out the same on any number of threads.
constexpr int kChunk = 2048;
// The ascent's most rounds, and without a time limit the list entries it
// may sweep (a million vertices of degree 10: its least rounds, seconds).
constexpr int kRounds = 2000;
constexpr int kLeastRounds = 100;
constexpr double kSweptEntries = 4e8;
// The soft maximum's sharpness and the step's size at the first and the
// last planned round, geometric in between: broad and long steps first, then
// close to the maximum and short.
constexpr double kSharpFirst = 5.0;
constexpr double kSharpLast = 500.0;
constexpr double kStepFirst = 0.3;
constexpr double kStepLast = 0.005;
// Every this many rounds, and at the last, the most loaded vertices are let
// off their excess where that raises the value: the search's least t as a
// share of the largest load, and its steps.
constexpr int kReliefEvery = 32;
constexpr double kReliefLeast = 0.05;
constexpr int kReliefSteps = 30;
// Below this many list entries one thread does it.
constexpr std::size_t kEntriesPerThread = 50000;

// The weights a (single inequalities) and b (ownership inequalities, k >=
// 2) of the dual solution, raised by multiplicative steps along the prices
// of a soft maximum of the vertices' mean loads g_u(m) / m (named as in the
// companion module's docstring).  Every round's weights give a valid ratio
// (sum a + b over the largest mean load); the best is returned.
class Ascent {
public:
    Ascent(const Lists& defenders, const Lists& dependants, int n, int k, int threads)
        : defenders_(defenders),
          dependants_(dependants),
          n_(n),
          k_(k),
          chunks_((static_cast<std::size_t>(n) + kChunk - 1) / kChunk),
          pool_(threads),
          a_(static_cast<std::size_t>(n), 1.0),
          b_(static_cast<std::size_t>(n), k >= 2 ? 1.0 : 0.0),
          top_(static_cast<std::size_t>(n)),
          q1_(static_cast<std::size_t>(n)),
          q2_(static_cast<std::size_t>(n)),
          mid_(static_cast<std::size_t>(n)),
          last_(static_cast<std::size_t>(n)),
          second_(static_cast<std::size_t>(n)),
          pa_(static_cast<std::size_t>(n)),
          pb_(static_cast<std::size_t>(n)),
          most_(chunks_),
          sum_(chunks_),
          priced_(chunks_) {}

    double climb(int rounds, Clock::time_point deadline, InterruptPoller& poller) {
        Clock::time_point first;
        const std::uint32_t steps = static_cast<std::uint32_t>(
            std::min<std::size_t>(defenders_.items.size() + static_cast<std::size_t>(n_), 1u << 30));
        double best = 0.0;
        int planned = rounds;
        for (int round = 0;; ++round) {
            const double load = loads();
            poller.tick(steps);
            if (!(load > 0.0)) break;
            best = std::max(best, total() / load);
            const auto now = Clock::now();
            if (round == 0) {
                first = now;
            } else if ((round & (round - 1)) == 0 && deadline != Clock::time_point::max()) {
                // The rounds the time holds at the mean cost so far, planned
                // again at every power of two: the schedule ends there.
                const double each = std::chrono::duration<double>(now - first).count() / round;
                const double left = std::chrono::duration<double>(deadline - now).count();
                planned =
                    static_cast<int>(std::min<double>(rounds, round + 1 + std::max(0.0, left) / std::max(each, 1e-9)));
            }
            const bool last =
                round + 1 >= planned || (round > 0 ? now + (now - first) / round >= deadline : now >= deadline);
            if (last || round % kReliefEvery == kReliefEvery - 1) best = std::max(best, relieved(load, poller));
            if (last) break;
            const double pace = static_cast<double>(round) / std::max(1, planned - 1);
            const double sharp = kSharpFirst * std::pow(kSharpLast / kSharpFirst, pace);
            prices(1.0 / load, sharp);
            poller.tick(steps);
            step(1.0 / load, kStepFirst * std::pow(kStepLast / kStepFirst, pace));
        }
        return best;
    }

private:
    template <class Job>
    void each_vertex(const Job& job) {
        const std::function<void(std::size_t)> run = [&](std::size_t c) {
            const int first = static_cast<int>(c) * kChunk;
            job(c, first, std::min(n_, first + kChunk));
        };
        pool_.run(chunks_, run);
    }

    // The best value of (sum a + b - E(t)) / t over t <= load, E(t) summing
    // over u the largest m (g_u(m) / m - t) above 0: the vertices most
    // loaded are let off their excess at the price of it.  Its numerator is
    // concave in t, so a golden-section search finds the peak; every value
    // it meets is valid, and the best is returned.
    double relieved(double load, InterruptPoller& poller) {
        const auto value = [&](double t) {
            each_vertex([this, t](std::size_t c, int first, int end) {
                double excess = 0.0;
                for (int u = first; u < end; ++u) {
                    const int levels = 1 + std::min(k_, static_cast<int>(dependants_.size(u)));
                    double most = q1_[u] - t;
                    if (levels >= 2) most = std::max(most, 2.0 * (q2_[u] - t));
                    if (levels >= 4) most = std::max(most, (levels - 1) * (mid_[u] - t));
                    if (levels >= 3) most = std::max(most, levels * (last_[u] - t));
                    excess += std::max(most, 0.0);
                }
                priced_[c] = excess;
            });
            poller.tick(static_cast<std::uint32_t>(std::min(n_, 1 << 30)));
            double excess = 0.0;
            for (double x : priced_) excess += x;
            return (total() - excess) / t;
        };
        constexpr double kGolden = 0.6180339887498949;
        double low = kReliefLeast * load, high = load;
        double x1 = high - kGolden * (high - low), x2 = low + kGolden * (high - low);
        double v1 = value(x1), v2 = value(x2), best = std::max(v1, v2);
        for (int i = 0; i < kReliefSteps; ++i) {
            if (v1 < v2) {
                low = x1;
                x1 = x2;
                v1 = v2;
                x2 = low + kGolden * (high - low);
                v2 = value(x2);
            } else {
                high = x2;
                x2 = x1;
                v2 = v1;
                x1 = high - kGolden * (high - low);
                v1 = value(x1);
            }
            best = std::max({best, v1, v2});
        }
        return best;
    }

    double total() const {
        double s = 0.0;
        for (double x : sum_) s += x;
        return s;
    }

    // The mean loads of every vertex u that can be largest, kept in q1_ ..
    // last_ for prices(): at levels 1, 2, F(u) - 1 and F(u), top_ getting
    // e_u.  Returns the largest; sum_ gets the chunks' sums of a + b.
    double loads() {
        each_vertex([this](std::size_t c, int first, int end) {
            double most = 0.0, sum = 0.0;
            for (int u = first; u < end; ++u) {
                double own = 0.0, owned = 0.0, h1 = 0.0, h2 = 0.0;
                for (const int* v = dependants_.begin(u); v != dependants_.end(u); ++v) {
                    own += a_[*v];
                    const double w = b_[*v];
                    owned += w;
                    if (w > h1) {
                        h2 = h1;
                        h1 = w;
                    } else if (w > h2) {
                        h2 = w;
                    }
                }
                const int levels = 1 + std::min(k_, static_cast<int>(dependants_.size(u)));
                const double p1 = a_[u] + b_[u];
                double r2 = 0.0, rm = 0.0, rf = 0.0, e = 0.0;
                if (levels == 2) {
                    r2 = (p1 + own + owned) / 2.0;
                } else if (levels >= 3) {
                    e = h2 / 2.0;
                    const double x = p1 + own + owned / 2.0 + h1 / 2.0;
                    r2 = x / 2.0;
                    if (levels >= 4) rm = (x + (levels - 3) * e) / (levels - 1);
                    rf = (p1 + own + owned) / levels;
                }
                top_[u] = e;
                q1_[u] = p1;
                q2_[u] = r2;
                mid_[u] = rm;
                last_[u] = rf;
                most = std::max({most, p1, r2, rm, rf});
                sum += p1;
            }
            most_[c] = most;
            sum_[c] = sum;
        });
        double most = 0.0;
        for (double x : most_) most = std::max(most, x);
        return most;
    }

    // Turns the mean loads into the soft maximum's weights, summed per
    // vertex u as its neighbours' prices need them (q1_: every level, q2_:
    // levels 2 and above, mid_: levels 2 .. F(u) - 1, last_: level F(u),
    // second_: what the second largest b at u adds through e_u), then prices
    // every weight: the derivative of the soft maximum along it.
    void prices(double scale, double sharp) {
        each_vertex([this, scale, sharp](std::size_t, int first, int end) {
            for (int u = first; u < end; ++u) {
                const int levels = 1 + std::min(k_, static_cast<int>(dependants_.size(u)));
                const auto soft = [&](double load) { return std::exp(sharp * (load * scale - 1.0)); };
                const double w1 = soft(q1_[u]);
                double w2 = 0.0, wm = 0.0, wf = 0.0;
                if (levels == 2) {
                    wf = soft(q2_[u]) / 2.0;
                } else if (levels >= 3) {
                    w2 = soft(q2_[u]) / 2.0;
                    if (levels >= 4) wm = soft(mid_[u]) / (levels - 1);
                    wf = soft(last_[u]) / levels;
                }
                q2_[u] = w2 + wm + wf;
                q1_[u] = w1 + q2_[u];
                mid_[u] = w2 + wm;
                last_[u] = wf;
                second_[u] = levels >= 4 ? wm * (levels - 3) / 2.0 : 0.0;
            }
        });
        each_vertex([this](std::size_t c, int first, int end) {
            double sum = 0.0;
            for (int v = first; v < end; ++v) {
                double pa = q1_[v], pb = q1_[v];
                const double half = b_[v] / 2.0;
                for (const int* u = defenders_.begin(v); u != defenders_.end(v); ++u) {
                    pa += q2_[*u];
                    const double e = top_[*u];
                    pb += last_[*u] + mid_[*u] * (half > e ? 1.0 : 0.5) + (half == e && e > 0.0 ? second_[*u] : 0.0);
                }
                pa_[v] = pa;
                pb_[v] = pb;
                sum += a_[v] * pa + b_[v] * pb;
            }
            priced_[c] = sum;
        });
    }

    // Cheap weights up, dear ones down, against the mean price, and all
    // scaled to a largest load of 1.
    void step(double scale, double size) {
        double priced = 0.0;
        for (double x : priced_) priced += x;
        const double mean = priced / total();
        if (!(mean > 0.0)) return;
        const double inverse = 1.0 / mean;
        each_vertex([this, scale, inverse, size](std::size_t, int first, int end) {
            const auto factor = [&](double price) {
                return scale * std::exp(std::max(-size, std::min(size, size * (1.0 - price * inverse))));
            };
            for (int v = first; v < end; ++v) {
                a_[v] *= factor(pa_[v]);
                if (k_ >= 2) b_[v] *= factor(pb_[v]);
            }
        });
    }

    const Lists& defenders_;
    const Lists& dependants_;
    int n_, k_;
    std::size_t chunks_;
    Pool pool_;
    std::vector<double> a_, b_, top_, q1_, q2_, mid_, last_, second_, pa_, pb_;
    // Per chunk: the largest mean load, the sum of a + b, the sum of the
    // weights times their prices.
    std::vector<double> most_, sum_, priced_;
};

}  // namespace

int packing_bound(const Graph& neighbors, int k, double seconds, const PackingOptions& options) {
    const auto began = Clock::now();
    if (k < 1) throw std::invalid_argument("k must be at least 1, not " + std::to_string(k));
    const int n = static_cast<int>(neighbors.size());
    if (n == 0) return 0;
    const Clock::time_point deadline =
        std::isfinite(seconds) && seconds < 1e9
            ? began + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(seconds, 0.0)))
            : Clock::time_point::max();
    InterruptPoller poller;
    std::vector<int> order, number(static_cast<std::size_t>(n));
    Lists defenders;
    Lists dependants;
    {
        const Lists original = defender_lists(neighbors, poller);
        // The passes then touch memory near the last they touched instead of
        // anywhere, on graphs whose numbers say nothing of where a vertex lies.
        order = breadth_first_order(n, [&](int v) { return original.row(v); });
        for (int i = 0; i < n; ++i) number[order[i]] = i;
        check_interrupt();
        defenders = renumbered(original, order, number);
        dependants = dependant_lists(defenders, order);
        check_interrupt();
    }
    int most = 0;
    for (int u = 0; u < n; ++u) most = std::max(most, static_cast<int>(dependants.size(u)));
    // The code holds 2 d + 1 with d <= min(k, most).
    double best = std::min(k, most) < 127
                      ? packing_ratio<std::uint8_t>(defenders, dependants, n, k, most, deadline, poller)
                      : packing_ratio<std::uint32_t>(defenders, dependants, n, k, most, deadline, poller);
    const double entries = static_cast<double>(defenders.items.size() + static_cast<std::size_t>(n));
    const int rounds =
        options.rounds >= 0 ? options.rounds
        : std::isfinite(seconds)
            ? kRounds
            : static_cast<int>(std::max<double>(kLeastRounds, std::min<double>(kRounds, kSweptEntries / entries)));
    if (rounds > 0) {
        int threads = options.threads > 0
                          ? options.threads
                          : static_cast<int>(std::min(8u, std::max(1u, std::thread::hardware_concurrency())));
        threads = static_cast<int>(
            std::min<std::size_t>(static_cast<std::size_t>(threads), 1 + defenders.items.size() / kEntriesPerThread));
        Ascent ascent(defenders, dependants, n, k, threads);
        best = std::max(best, ascent.climb(rounds, deadline, poller));
    }
    return std::max(1, static_cast<int>(std::ceil(best * (1.0 - kSlack) - kSlack)));
}

}  // namespace quorvel
