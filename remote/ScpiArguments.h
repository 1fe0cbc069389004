// Reading a command's parameters: counts, channel and switch lists, texts
// and file names, each failing with the standard error when it is wrong.
#pragma once

#include "remote/ScpiCommands.h"

#include <string>
#include <string_view>
#include <vector>

namespace vornalis::remote {

using Parameters = std::vector<Parameter>;

// Switch 1..5 and its input 1..4: channel 12 is switch 1, input 2.
struct Channel {
    int relay = 0;
    int input = 0;
};

// Fails with -109 when parameters are missing, -108 when there are too many.
bool hasCount(CommandContext& ctx, const Parameters& parameters, std::size_t count);
// Channels in the order written, ranges expanded in their direction; a range
// stays on one switch (-224 across switches).
bool readChannels(CommandContext& ctx, const Parameter& parameter, std::vector<Channel>& channels);
bool readRelays(CommandContext& ctx, const Parameter& parameter, std::vector<int>& relays);
// A command whose one parameter is a channel list, or a switch list.
bool readChannelList(CommandContext& ctx, const Parameters& parameters, std::vector<Channel>& channels);
bool readRelayList(CommandContext& ctx, const Parameters& parameters, std::vector<int>& relays);
// A label's text: a quoted string in UTF-8.
bool readText(CommandContext& ctx, const Parameter& parameter, std::string& text);
// A configuration's name: a file name in the program's folder, never a path
// (-257 for a name StateFileStore refuses).
bool readFileName(CommandContext& ctx, const Parameters& parameters, std::string& name);
// A command whose one parameter is a number from minimum to maximum;
// decimals are rounded (-104 for no number, -222 outside the range).
bool readInteger(CommandContext& ctx, const Parameters& parameters, long minimum, long maximum, long& value);
// A text read from the bank, made safe for a one-line answer.
std::string oneLine(std::string text);

}  // namespace vornalis::remote
