// How long each proof took: milliseconds from a select call to the read that
// proved it, at the resolution of the reads that happened. The last 20 per
// contact (for the health window's last and median) and, per switch, the
// counts of a histogram with fixed bounds (for the metrics).
#pragma once

#include "bank/BankShape.h"

#include <array>
#include <cstdint>
#include <optional>

namespace vornalis::bank {

class ProofTimes {
public:
    static constexpr int kKept = 20;
    // Upper bounds of the histogram's buckets, in milliseconds; a last bucket
    // holds every time beyond.
    static constexpr std::array<int, 12> kBoundsMs = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000};

    struct Histogram {
        // Cumulative: bucket i counts the proofs that took kBoundsMs[i] or less.
        std::array<std::uint64_t, kBoundsMs.size()> atMost{};
        std::uint64_t count = 0;
        std::int64_t sumMs = 0;
    };

    // Switches 0..4, inputs 1..4.
    void record(int relay, int input, std::int64_t milliseconds);
    std::optional<std::int64_t> last(int relay, int input) const;
    // The median of the last 20 (the lower middle of an even count).
    std::optional<std::int64_t> median(int relay, int input) const;
    const Histogram& histogram(int relay) const { return fHistograms[std::size_t(relay)]; }

private:
    struct Recent {
        std::array<std::int64_t, kKept> times{};
        int count = 0;  // up to kKept
        int next = 0;   // where the next time goes
    };
    std::array<std::array<Recent, kInputCount>, kSwitchCount> fRecent{};
    std::array<Histogram, kSwitchCount> fHistograms{};
};

}  // namespace vornalis::bank
