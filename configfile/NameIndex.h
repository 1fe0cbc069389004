// Where the first section or key of each name sits, names compared without
// regard to case. The index keeps only each name's hash and position; the
// names themselves stay with their owner, which `nameAt` reads. Growing the
// table reuses the stored hashes, so no name is folded twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

// A section or key name compared without regard to case.
struct CaselessName {
    std::u16string_view text;
};
bool operator==(const CaselessName& a, const CaselessName& b) noexcept;
std::size_t caselessHash(std::u16string_view name) noexcept;

class NameIndex {
public:
    // The position recorded for `name`, or -1.
    template <typename NameAt>
    std::ptrdiff_t find(std::u16string_view name, const NameAt& nameAt) const
    {
        if (fSlots.empty())
            return -1;
        const std::uint32_t hash = std::uint32_t(caselessHash(name));
        for (std::size_t i = hash & mask();; i = (i + 1) & mask()) {
            const Slot& slot = fSlots[i];
            if (slot.at < 0)
                return -1;
            if (slot.hash == hash && CaselessName{nameAt(slot.at)} == CaselessName{name})
                return slot.at;
        }
    }

    // Records `at` for `name` unless the name is already there: the first
    // occurrence is the one that counts.
    template <typename NameAt>
    void addFirst(std::u16string_view name, std::ptrdiff_t at, const NameAt& nameAt)
    {
        if ((fUsed + 1) * 2 > fSlots.size())
            grow();
        if (at > INT32_MAX)
            throw std::length_error("too many names in a configuration file");
        const std::uint32_t hash = std::uint32_t(caselessHash(name));
        for (std::size_t i = hash & mask();; i = (i + 1) & mask()) {
            Slot& slot = fSlots[i];
            if (slot.at < 0) {
                slot = Slot{hash, std::int32_t(at)};
                ++fUsed;
                return;
            }
            if (slot.hash == hash && CaselessName{nameAt(slot.at)} == CaselessName{name})
                return;
        }
    }

private:
    // Eight bytes, so that a large table's probes touch half the cache
    // lines; 32 bits of hash still spare almost every name comparison.
    struct Slot {
        std::uint32_t hash = 0;
        std::int32_t at = -1;  // -1: empty
    };
    std::size_t mask() const { return fSlots.size() - 1; }
    void grow();

    std::vector<Slot> fSlots;  // a power of two in size, at most half used
    std::size_t fUsed = 0;
};
