// The reference is the table: every command the installed SCPI reference
// lists is a pattern of the parser's table, written as the table writes it,
// and every pattern of the table is listed. A row may list a command and its
// query ("`*ESE <n>` / `*ESE?`"); each backticked command in a row's first
// cell counts.
#include "remote/ScpiCommands.h"
#include "tests/common/check.h"

#include <fstream>
#include <iostream>
#include <set>
#include <string>

namespace {

// The command headers of the first cells of the reference's tables.
std::multiset<std::string> listedCommands(std::istream& reference)
{
    std::multiset<std::string> listed;
    for (std::string line; std::getline(reference, line);) {
        if (!line.starts_with('|'))
            continue;
        const std::size_t cellEnd = line.find(" |", 1);
        const std::string cell = line.substr(1, cellEnd == std::string::npos ? std::string::npos : cellEnd - 1);
        for (std::size_t open = cell.find('`'); open != std::string::npos; open = cell.find('`', open)) {
            const std::size_t close = cell.find('`', open + 1);
            if (close == std::string::npos)
                break;
            const std::string span = cell.substr(open + 1, close - open - 1);
            open = close + 1;
            const std::string header = span.substr(0, span.find(' '));
            if (header.starts_with('*') || (header.find(':') != std::string::npos && header.front() >= 'A'
                                             && header.front() <= 'Z'))
                listed.insert(header);
        }
    }
    return listed;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: scpi_reference_test scpi-reference.md\n";
        return 2;
    }
    std::ifstream reference(argv[1]);
    CHECK(reference.good());
    const std::multiset<std::string> listed = listedCommands(reference);
    std::set<std::string> table;
    for (const std::string_view pattern : vornalis::remote::CommandTable::patterns())
        table.emplace(pattern);
    for (const std::string& command : listed) {
        const std::string name = "listed in the reference: " + command;
        check::Case scope(name.c_str());
        CHECK(table.count(command) == 1);
        CHECK(listed.count(command) == 1);
    }
    for (const std::string& pattern : table) {
        const std::string name = "in the table: " + pattern;
        check::Case scope(name.c_str());
        CHECK(listed.count(pattern) == 1);
    }
    return check::finish();
}
