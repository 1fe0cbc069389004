// The record marking of RPC over TCP: records split anywhere, in several
// fragments, one past the bound kept only by its head while the next one
// still reads, and a record framed and read back.
#include "vxi11/RpcRecords.h"

#include "tests/common/check.h"

#include <string>
#include <vector>

using vornalis::vxi11::RpcRecords;

namespace {

std::string fragment(const std::string& bytes, bool last)
{
    const std::uint32_t word = (last ? 0x80000000u : 0u) | std::uint32_t(bytes.size());
    std::string out{char(word >> 24), char((word >> 16) & 0xFF), char((word >> 8) & 0xFF), char(word & 0xFF)};
    return out + bytes;
}

// Every record, the input given `chunk` bytes at a time; a too-long one as "!" and its head's size.
std::vector<std::string> recordsOf(const std::string& input, std::size_t chunk, std::size_t bound)
{
    RpcRecords records(bound);
    std::vector<std::string> out;
    for (std::size_t at = 0; at < input.size(); at += chunk) {
        std::string_view piece = std::string_view(input).substr(at, chunk);
        while (std::optional<RpcRecords::Record> record = records.take(piece))
            out.push_back(record->tooLong ? "!" + std::to_string(record->bytes.size()) : record->bytes);
        CHECK(piece.empty());
    }
    return out;
}

void recordTable()
{
    const std::string big(3000, 'x');
    struct Row {
        const char* name;
        std::string input;
        std::size_t bound;
        std::vector<std::string> records;
    };
    const Row rows[] = {
        {"one record", fragment("call", true), 100, {"call"}},
        {"two fragments are one record", fragment("ca", false) + fragment("ll", true), 100, {"call"}},
        {"an empty record", fragment("", true), 100, {""}},
        {"two records", fragment("a", true) + fragment("bc", true), 100, {"a", "bc"}},
        {"exactly the bound", fragment(std::string(100, 'y'), true), 100, {std::string(100, 'y')}},
        {"past the bound: the head only, then the next record",
         fragment(big, false) + fragment(big, true) + fragment("next", true), 100,
         {"!" + std::to_string(RpcRecords::kKeptHead), "next"}},
        {"an unfinished record gives nothing", fragment("call", true).substr(0, 6), 100, {}},
    };
    for (const Row& row : rows) {
        for (const std::size_t chunk : {std::size_t(1), std::size_t(3), std::size_t(7), row.input.size() + 1}) {
            const std::string name = std::string(row.name) + ", chunks of " + std::to_string(chunk);
            check::Case scope(name.c_str());
            CHECK(recordsOf(row.input, chunk, row.bound) == row.records);
        }
    }
    {
        check::Case scope("a framed record reads back");
        const std::string framed = RpcRecords::frame("reply");
        CHECK_EQ(framed, fragment("reply", true));
        CHECK(recordsOf(framed, 2, 10) == std::vector<std::string>{"reply"});
    }
}

}  // namespace

int main(int argc, char** argv)
{
    check::only(argc, argv);
    CHECK_PART(recordTable);
    return check::finish();
}
