/*
 * Cuts a TCP byte stream into RPC records and frames replies for it. take() can stop at any byte:
 * it gathers a four-byte header, then consumes that fragment, and keeps its place in the members.
 * One object therefore serves one stream, fed in order.
 */
#include "vxi11/RpcRecords.h"

#include <algorithm>

namespace vornalis::vxi11 {

std::optional<RpcRecords::Record> RpcRecords::take(std::string_view& bytes)
{
    for (;;) {
        if (!fInFragment) {
            while (fHeaderBytes < 4 && !bytes.empty()) {
                fHeader[fHeaderBytes++] = static_cast<unsigned char>(bytes.front());
                bytes.remove_prefix(1);
            }
            if (fHeaderBytes < 4)
                return std::nullopt;
            const std::uint32_t word = (std::uint32_t(fHeader[0]) << 24) | (std::uint32_t(fHeader[1]) << 16)
                                       | (std::uint32_t(fHeader[2]) << 8) | std::uint32_t(fHeader[3]);
            fHeaderBytes = 0;
            fLastFragment = (word & 0x80000000u) != 0;
            // A header of 0x80000028, for example, is a last fragment of 40 bytes.
            fRemaining = word & 0x7FFFFFFFu;
            fInFragment = true;
        }
        const std::size_t count = std::min<std::size_t>(fRemaining, bytes.size());
        // Bytes that have arrived are counted, not the length claimed, and the count runs over all
        // fragments of the record.
        if (!fRecord.tooLong && fTotal + count > fMax)
            fRecord.tooLong = true;
        if (fRecord.tooLong) {
            // Only the head is kept: memory stays bounded whatever is claimed.
            const std::size_t room = kKeptHead > fRecord.bytes.size() ? kKeptHead - fRecord.bytes.size() : 0;
            fRecord.bytes.append(bytes.substr(0, std::min(room, count)));
            if (fRecord.bytes.size() > kKeptHead)
                fRecord.bytes.resize(kKeptHead);
        } else {
            fRecord.bytes.append(bytes.substr(0, count));
        }
        fTotal += count;
        fRemaining -= std::uint32_t(count);
        bytes.remove_prefix(count);
        if (fRemaining > 0)
            return std::nullopt;
        fInFragment = false;
        if (fLastFragment) {
            // Everything is reset before returning, so the bytes left in the view begin a new
            // record.
            Record done = std::move(fRecord);
            fRecord = Record{};
            fTotal = 0;
            return done;
        }
    }
}

std::string RpcRecords::frame(std::string_view record)
{
    // The length has 31 bits; a larger record would run into the last-fragment bit.
    const std::uint32_t word = 0x80000000u | std::uint32_t(record.size());
    std::string out;
    out.reserve(record.size() + 4);
    out += char((word >> 24) & 0xFF);
    out += char((word >> 16) & 0xFF);
    out += char((word >> 8) & 0xFF);
    out += char(word & 0xFF);
    out.append(record);
    return out;
}

}  // namespace vornalis::vxi11
