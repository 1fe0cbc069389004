/*
 * Each recorded time feeds two stores: a ring per contact, which last and median read, and a
 * cumulative histogram per switch, which keeps counting after the ring has dropped a time. A relay
 * or input out of range is ignored when recording and gives no value when asked.
 */
#include "bank/ProofTimes.h"

#include <algorithm>
#include <vector>

namespace vornalis::bank {

namespace {

bool isContact(int relay, int input)
{
    return relay >= 0 && relay < kSwitchCount && input >= 1 && input <= kInputCount;
}

}  // namespace

void ProofTimes::record(int relay, int input, std::int64_t milliseconds)
{
    if (!isContact(relay, input))
        return;
    milliseconds = std::max<std::int64_t>(milliseconds, 0);
    Recent& recent = fRecent[std::size_t(relay)][std::size_t(input - 1)];
    recent.times[std::size_t(recent.next)] = milliseconds;
    recent.next = (recent.next + 1) % kKept;
    recent.count = std::min(recent.count + 1, kKept);

    Histogram& histogram = fHistograms[std::size_t(relay)];
    for (std::size_t i = 0; i < kBoundsMs.size(); ++i) {
        // A time of 7 ms raises the nine bounds from 10 up; one above 5000 shows only in count and
        // sumMs.
        if (milliseconds <= kBoundsMs[i])
            ++histogram.atMost[i];
    }
    ++histogram.count;
    histogram.sumMs += milliseconds;
}

std::optional<std::int64_t> ProofTimes::last(int relay, int input) const
{
    if (!isContact(relay, input))
        return std::nullopt;
    const Recent& recent = fRecent[std::size_t(relay)][std::size_t(input - 1)];
    if (recent.count == 0)
        return std::nullopt;
    // Adding kKept keeps the index from going negative: with next at 0, the newest time is in slot
    // 19.
    return recent.times[std::size_t((recent.next + kKept - 1) % kKept)];
}

std::optional<std::int64_t> ProofTimes::median(int relay, int input) const
{
    if (!isContact(relay, input))
        return std::nullopt;
    const Recent& recent = fRecent[std::size_t(relay)][std::size_t(input - 1)];
    if (recent.count == 0)
        return std::nullopt;
    // A copy, since nth_element reorders and the ring must keep its order.
    std::vector<std::int64_t> times(recent.times.begin(), recent.times.begin() + recent.count);
    const auto middle = times.begin() + (recent.count - 1) / 2;
    std::nth_element(times.begin(), middle, times.end());
    return *middle;
}

}  // namespace vornalis::bank
