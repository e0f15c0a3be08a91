#include "certified/incremental_certificate.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "interrupt.hpp"

namespace quorvel {

IncrementalCertificate::IncrementalCertificate(const Graph& neighbors, int k)
    : IncrementalCertificate(std::make_shared<const CompactGraph>(neighbors), k) {}

IncrementalCertificate::IncrementalCertificate(std::shared_ptr<const CompactGraph> graph, int k)
    : graph_(std::move(graph)),
      n_(graph_->n()),
      k_(k),
      fbegin_(graph_->begin().data()),
      fitems_(graph_->items().data()),
      rev_(&graph_->listers()),
      symmetric_(graph_->symmetric()),
      search_(*this) {
    const std::size_t n = static_cast<std::size_t>(n_);
    label_.assign(n, 0);
    cap_.assign(n, 0);
    capn_.assign(n, 0);
    shortfall_.assign(n, 0);
    witness_width_ = in_range() ? static_cast<std::size_t>(std::min(k, 8)) : 0;
    witness_.assign(n * witness_width_, 0);
    witness_size_.assign(n, 0);
}

void IncrementalCertificate::reset(const std::vector<int>& labels) {
    if (labels.size() != static_cast<std::size_t>(n_))
        throw std::invalid_argument("the labelling has " + std::to_string(labels.size()) + " labels for a graph of " +
                                    std::to_string(n_) + " vertices");
    label_ = labels;
    weight_ = 0;
    for (int u = 0; u < n_; ++u) {
        cap_[u] = label_[u] > 1 ? label_[u] - 1 : 0;
        weight_ += label_[u];
    }
    for (int v = 0; v < n_; ++v) {
        std::int64_t total = 0;
        for (std::uint32_t i = first(v); i < last(v); ++i) total += cap_[fitems_[i]];
        capn_[v] = total;
        update_shortfall(v);
    }
}

void IncrementalCertificate::set_label(int u, int label) {
    weight_ += static_cast<std::int64_t>(label) - label_[u];
    label_[u] = label;
    update_shortfall(u);
    const int c = label > 1 ? label - 1 : 0;
    const std::int64_t delta = static_cast<std::int64_t>(c) - cap_[u];
    if (delta == 0) return;
    cap_[u] = c;
    for (std::uint32_t i = rev_->first(u); i < rev_->last(u); ++i) {
        const int w = rev_->items[i];
        capn_[w] += delta;
        update_shortfall(w);
    }
}

bool IncrementalCertificate::try_set(int u, int label) {
    const int old = label_[u];
    if (label < old && still_violated(u, label)) return false;
    set_label(u, label);
    if (label >= old || !violated_after_change(u)) return true;
    remember_violation(u);
    set_label(u, old);
    return false;
}

// A search refuses the same lowering over and over (a vertex the search
// tightens is mostly tight already), and the set that refused it last time
// usually still fails: checking that set costs its neighbourhood, a new
// search far more.
// Judged as if label(u) were already `label`, so a refusal costs no change.
bool IncrementalCertificate::still_violated(int u, int label) {
    const std::size_t size = witness_size_[static_cast<std::size_t>(u)];
    return size > 0 && search_.fails_with(&witness_[static_cast<std::size_t>(u) * witness_width_], size, u, label);
}

void IncrementalCertificate::remember_violation(int u) {
    const std::vector<int>& set = search_.found();
    const bool fits = set.size() <= witness_width_;
    witness_size_[static_cast<std::size_t>(u)] = fits ? static_cast<std::uint8_t>(set.size()) : 0;
    if (fits)
        std::copy(set.begin(), set.end(),
                  witness_.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(u) * witness_width_));
}

bool IncrementalCertificate::violated_after_change(int u) {
    // Only active vertices can be in a failing set, and the search skips
    // the others without a trace: most listers are left out here, one read
    // each.
    roots_.clear();
    if (active(u)) roots_.push_back(u);
    for (std::uint32_t i = rev_->first(u); i < rev_->last(u); ++i)
        if (active(rev_->items[i])) roots_.push_back(rev_->items[i]);
    return search_.search_through(roots_.data(), roots_.size());
}

void IncrementalCertificate::take_found(std::vector<int>& found) {
    search_.shrink();
    found = search_.found();
    std::sort(found.begin(), found.end());
}

bool IncrementalCertificate::find_violation_after_change(int u, std::vector<int>& found) {
    found.clear();
    if (!violated_after_change(u)) return false;
    take_found(found);
    return true;
}

bool IncrementalCertificate::find_violation_containing(const std::vector<int>& roots, std::vector<int>& found) {
    found.clear();
    for (int r : roots)
        if (r < 0 || r >= n_) throw std::out_of_range("root " + std::to_string(r) + " is not a vertex");
    if (!search_.search_through(roots.data(), roots.size())) return false;
    take_found(found);
    return true;
}

bool IncrementalCertificate::find_violation_all(std::vector<int>& found) {
    found.clear();
    if (!(n_ >= two_threads_from && k_ >= 2 ? search_all_two_threads() : search_.search_all())) return false;
    take_found(found);
    return true;
}

// The roots' upper half on a thread of its own, with a second search over
// the same (unchanging) labels.  The lower half's set, if any, is the one a
// single pass finds first, and the sets examined add up as in a single pass.
bool IncrementalCertificate::search_all_two_threads() {
    if (search_.search_singles()) return true;
    const int middle = n_ / 2;
    SetSearch upper(*this);
    bool upper_found = false;
    const bool upper_counts = run_beside([&] { return search_.search_roots(0, middle); },
                                         [&] { upper_found = upper.search_roots(middle, n_); });
    if (!upper_counts) return true;
    search_.take_over(upper, upper_found);
    return upper_found;
}

bool IncrementalCertificate::find_violation_from(int r, std::vector<int>& found) {
    found.clear();
    if (!search_.search_from(r)) return false;
    take_found(found);
    return true;
}

std::int64_t IncrementalCertificate::deficit(const std::vector<int>& s) {
    return static_cast<std::int64_t>(s.size()) - search_.capacity_of(s.data(), s.size());
}

}  // namespace quorvel
