/*
 * Lets one key at a time hold the station, counting nested requests in fDepth; zero means free.
 * Release undoes one level, releaseAll every level, and both refuse a key that is not the holder.
 */
#include "bank/StationLock.h"

namespace vornalis::bank {

bool StationLock::request(LockKey key, const std::string& owner, Nesting nesting)
{
    if (key == kNoLockKey)
        return false;
    if (fDepth > 0 && fHolder != key)
        return false;
    if (fDepth == 0) {
        fHolder = key;
        fOwner = owner;
        fDepth = 1;
    } else if (nesting == Nesting::Nested) {
        // Without nesting, a repeated request by the holder succeeds but adds no level, so one
        // release still undoes it.
        ++fDepth;
    }
    return true;
}

bool StationLock::release(LockKey key)
{
    if (fDepth == 0 || fHolder != key)
        return false;
    if (--fDepth == 0) {
        fHolder = kNoLockKey;
        fOwner.clear();
    }
    return true;
}

bool StationLock::releaseAll(LockKey key)
{
    if (fDepth == 0 || fHolder != key)
        return false;
    fDepth = 0;
    fHolder = kNoLockKey;
    fOwner.clear();
    return true;
}

std::optional<std::string> StationLock::owner() const
{
    if (fDepth == 0)
        return std::nullopt;
    return fOwner;
}

std::optional<std::string> StationLock::heldAgainst(LockKey key) const
{
    if (fDepth == 0 || fHolder == key)
        return std::nullopt;
    return fOwner;
}

}  // namespace vornalis::bank
