// Answers of defence checks remembered within one pass of the swap search.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvel {

// Whether attacks can be defended, during one pass of the local search.
// Within a pass every move starts from the same labels, and a check sees
// only the labels of its attack and of what the attacked vertices list;
// when the raised vertex is not among those, the answer is a function of
// (attack, the lowered vertex, its new label), met again in every pair that
// vertex forms.  Open addressing, cleared by generation.
class MoveMemo {
public:
    static constexpr std::int8_t kMissing = -1;

    void clear(std::size_t expected) {
        if (++gen_ == 0) {
            for (auto& e : slots_) e.gen = 0;
            gen_ = 1;
        }
        used_ = 0;
        std::size_t cap = 64;
        while (cap < 4 * expected) cap *= 2;
        if (slots_.size() < cap) slots_.assign(cap, Entry{});
    }
    // 0 undefended, 1 defended, kMissing: nothing known.
    std::int8_t find(std::uint64_t key, int label) const {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = slot(key, label) & mask;; i = (i + 1) & mask) {
            const Entry& e = slots_[i];
            if (e.gen != gen_) return kMissing;
            if (e.key == key && e.label == label) return e.value;
        }
    }
    void put(std::uint64_t key, int label, std::int8_t value) {
        if (2 * (used_ + 1) > slots_.size()) grow();
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = slot(key, label) & mask;
        while (slots_[i].gen == gen_) {
            if (slots_[i].key == key && slots_[i].label == label) {
                slots_[i].value = value;
                return;
            }
            i = (i + 1) & mask;
        }
        slots_[i] = Entry{key, label, gen_, value};
        ++used_;
    }

private:
    struct Entry {
        std::uint64_t key = 0;
        int label = 0;
        std::uint32_t gen = 0;
        std::int8_t value = 0;
    };
    static std::size_t slot(std::uint64_t key, int label) {
        std::uint64_t h = key * 0x9e3779b97f4a7c15ULL ^ static_cast<std::uint32_t>(label) * 0xc2b2ae3d27d4eb4fULL;
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
    void grow() {
        std::vector<Entry> old;
        old.swap(slots_);
        slots_.assign(std::max<std::size_t>(64, old.size() * 2), Entry{});
        const std::uint32_t g = gen_;
        used_ = 0;
        for (const Entry& e : old)
            if (e.gen == g) put(e.key, e.label, e.value);
    }
    std::vector<Entry> slots_;
    std::uint32_t gen_ = 0;
    std::size_t used_ = 0;
};

}  // namespace quorvel
