// The syntax of remote control messages, without meaning: a message splits
// into commands at ";", a command into a header and its parameters. Errors
// are SCPI error numbers (ScpiErrors.h).
//
//   message    := command { ";" command }
//   command    := [white] header [white+ parameter { [white] "," [white] parameter }] [white]
//   header     := "*" letters ["?"]                        common command
//               | [":"] node { ":" node } ["?"]             node := letter { letter | digit | "_" }
//   parameter  := "(@" [entry { "," entry }] ")"            entry := channel [":" channel]
//                                                          channel := number ["!" number]
//               | string                                   "..." or '...', the quote doubled inside
//               | word                                     any other run of printable characters
//
// White space is space, tab and CR (LF ends a message before it gets here).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vornalis::remote {

struct Header {
    bool common = false;    // "*IDN?": one node, "*IDN", in nodes
    bool absolute = false;  // a leading ":": not relative to the previous command's path
    bool query = false;
    std::vector<std::string_view> nodes;  // as written, views into the command text
};

// A number in a channel list; numbers too large for any channel are kept as
// kNumberCeiling so that they can still be reported as out of range.
inline constexpr long kNumberCeiling = 1'000'000;

// A channel written "S!K" is the number S*10+K ("1!2" is 12); an input part
// past 9 makes it kNumberCeiling.
struct ListEntry {
    long first = 0;
    long last = 0;             // == first unless written as a range
    bool switchInput = false;  // an end was written in the "S!K" form: a channel, never a switch
};

struct Parameter {
    enum class Type { ChannelList, String, Word };
    Type type = Type::Word;
    std::string text;                // String: without quotes, unescaped; Word: as written
    std::vector<ListEntry> entries;  // ChannelList
};

// The next command of `message`, from `position` to the next ";" that is not
// inside a string; `position` moves past that ";" (or to the end). False
// when `position` is already at the end.
bool nextCommand(std::string_view message, std::size_t& position, std::string_view& command);

struct HeaderParse {
    int error = 0;  // 0, or -102 when the header is malformed
    Header header;
    std::string_view rest;  // what follows the header: its parameters
};

// A command consisting only of white space gives a header with no nodes.
HeaderParse parseHeader(std::string_view command);

struct ParameterParse {
    int error = 0;  // 0, or -102
    std::vector<Parameter> parameters;
};

ParameterParse parseParameters(std::string_view text);

// Quotes a text as a SCPI string: "..." with every " doubled.
std::string quoted(std::string_view text);

}  // namespace vornalis::remote
