// The record marking of RPC over TCP: a record is sent as fragments, each
// after four bytes in network order holding the last-fragment bit
// (0x80000000) and the fragment's length. Records are taken from the bytes
// as they come, in pieces of any size. A record longer than the bound is not
// kept: only its first bytes (enough for the call's header, so that the
// caller can be told) and a mark that it was too long. Standard C++, no Qt,
// so that a fuzzer can take it alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vornalis::vxi11 {

class RpcRecords {
public:
    // The bytes kept of a record longer than the bound.
    static constexpr std::size_t kKeptHead = 1024;

    explicit RpcRecords(std::size_t maxRecord) : fMax(maxRecord) {}

    struct Record {
        std::string bytes;       // the whole record, or its first kKeptHead bytes
        bool tooLong = false;
    };

    // The next complete record, taken from the front of `bytes` (which is
    // advanced past what was used); nothing when `bytes` ran out first,
    // and what was read so far is kept for the next call.
    std::optional<Record> take(std::string_view& bytes);

    // True between two records: nothing of a record has come yet.
    bool betweenRecords() const { return fHeaderBytes == 0 && !fInFragment && fRecord.bytes.empty() && fTotal == 0; }

    // A record as one last fragment (replies are short).
    static std::string frame(std::string_view record);

private:
    std::size_t fMax;
    Record fRecord;
    std::uint64_t fTotal = 0;      // bytes of the record so far, kept or not
    unsigned char fHeader[4]{};
    std::size_t fHeaderBytes = 0;  // of the next fragment's header
    bool fInFragment = false;
    bool fLastFragment = false;
    std::uint32_t fRemaining = 0;  // bytes of the fragment still to come
};

}  // namespace vornalis::vxi11
