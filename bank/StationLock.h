// The station's lock: a remote session that runs a long test takes it, and
// until it lets go every other hand (other sessions, the window, the page)
// may only look. Requests from the holder nest, each needing a release; a
// session's end lets go of all of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vornalis::bank {

// Who asks: each remote session or link has its own key. A face without a
// session (the window, the page, a load at start) is kNoLockKey and never
// holds the lock.
using LockKey = std::uint64_t;
inline constexpr LockKey kNoLockKey = 0;

class StationLock {
public:
    enum class Nesting { Nested, Once };

    // True when granted: the lock was free, or `key` holds it already
    // (Nested: one more release is needed; Once: nothing changes).
    bool request(LockKey key, const std::string& owner, Nesting nesting = Nesting::Nested);
    // One level of `key`'s hold; false when `key` does not hold the lock.
    bool release(LockKey key);
    // Every level of `key`'s hold (its session ended); false when it held none.
    bool releaseAll(LockKey key);

    bool held() const { return fDepth > 0; }
    // The holder's name ("LAN127.0.0.1:40532"), while held.
    std::optional<std::string> owner() const;
    // The holder's name when the lock is held by someone other than `key`:
    // `key` may not change the bank.
    std::optional<std::string> heldAgainst(LockKey key) const;
    int depth() const { return fDepth; }

private:
    LockKey fHolder = kNoLockKey;
    std::string fOwner;
    int fDepth = 0;
};

}  // namespace vornalis::bank
