// Feeds arbitrary bytes to the record marking of RPC over TCP, in chunks of
// a size the input chooses, against the same bytes fed whole. Whatever
// comes: both give the same records, a record kept whole is never longer
// than the bound, one too long keeps only its head, and a record framed
// again and read back is itself.
//
// Input: byte 0 the chunk size, byte 1 the bound (in 16-byte steps); the
// rest is what the client sends.
#include "vxi11/RpcRecords.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using vornalis::vxi11::RpcRecords;

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

std::vector<RpcRecords::Record> recordsOf(std::string_view input, std::size_t chunk, std::size_t bound)
{
    RpcRecords records(bound);
    std::vector<RpcRecords::Record> out;
    while (!input.empty()) {
        std::string_view piece = input.substr(0, chunk);
        input.remove_prefix(piece.size());
        while (std::optional<RpcRecords::Record> record = records.take(piece))
            out.push_back(std::move(*record));
        if (!piece.empty())
            fail("a piece was left unread");
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t chunk = std::size_t(data[0]) + 1;
    const std::size_t bound = std::size_t(data[1]) * 16;
    const std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);

    const std::vector<RpcRecords::Record> whole = recordsOf(input, input.size() + 1, bound);
    const std::vector<RpcRecords::Record> pieces = recordsOf(input, chunk, bound);
    if (whole.size() != pieces.size())
        fail("chunking changed the number of records");
    for (std::size_t i = 0; i < whole.size(); ++i) {
        const RpcRecords::Record& a = whole[i];
        if (a.bytes != pieces[i].bytes || a.tooLong != pieces[i].tooLong)
            fail("chunking changed a record");
        if (!a.tooLong && a.bytes.size() > bound)
            fail("a record past the bound was kept whole");
        if (a.tooLong && a.bytes.size() > RpcRecords::kKeptHead)
            fail("a record too long kept more than its head");
        if (!a.tooLong) {
            RpcRecords again(bound);
            const std::string framed = RpcRecords::frame(a.bytes);
            std::string_view view(framed);
            const std::optional<RpcRecords::Record> back = again.take(view);
            if (!back || back->bytes != a.bytes || back->tooLong || !view.empty())
                fail("a framed record did not read back as itself");
        }
    }
    return 0;
}
