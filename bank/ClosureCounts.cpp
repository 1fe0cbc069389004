/*
 * Keeps a closure count for each contact in memory and merges a journal's stored counts into it
 * once, whenever they arrive. Callers number inputs from 1, while the arrays index them from 0.
 */
#include "bank/ClosureCounts.h"

namespace vornalis::bank {

namespace {

bool isContact(int relay, int input)
{
    return relay >= 0 && relay < kSwitchCount && input >= 1 && input <= kInputCount;
}

}  // namespace

long long ClosureCounts::count(int relay, int input) const
{
    return isContact(relay, input) ? fCounts[std::size_t(relay)][std::size_t(input - 1)] : 0;
}

void ClosureCounts::add(int relay, int input)
{
    if (isContact(relay, input))
        ++fCounts[std::size_t(relay)][std::size_t(input - 1)];
}

void ClosureCounts::clear(int relay, int input)
{
    for (int r = 0; r < kSwitchCount; ++r) {
        for (int k = 1; k <= kInputCount; ++k) {
            // With relay -1 nothing is skipped, whatever input holds; clear(2, 3) resets only
            // fCounts[2][2].
            if (relay >= 0 && (r != relay || k != input))
                continue;
            fCounts[std::size_t(r)][std::size_t(k - 1)] = 0;
            // Remembered so that a later addStored() does not bring the old count back.
            fCleared[std::size_t(r)][std::size_t(k - 1)] = true;
        }
    }
}

void ClosureCounts::addStored(const ContactCounts& stored)
{
    if (fStoredAdded)
        return;
    fStoredAdded = true;
    for (std::size_t r = 0; r < stored.size(); ++r) {
        for (std::size_t k = 0; k < stored[r].size(); ++k) {
            // Added, not assigned: 2 closures counted before the journal was read plus 40 stored
            // give 42.
            if (!fCleared[r][k])
                fCounts[r][k] += stored[r][k];
        }
    }
}

}  // namespace vornalis::bank
