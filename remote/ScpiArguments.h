// Reading a command's parameters: counts, channel and switch lists, texts
// and file names, each failing with the standard error when it is wrong.
#pragma once

#include "remote/ScpiCommands.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vornalis::remote {

using Parameters = std::vector<Parameter>;


// Fails with -109 when parameters are missing, -108 when there are too many.
bool hasCount(CommandContext& ctx, const Parameters& parameters, std::size_t count);
// Channels in the order written, ranges expanded in their direction; a range
// stays on one switch (-224 across switches).
bool readChannels(CommandContext& ctx, const Parameter& parameter, std::vector<Channel>& channels);
bool readRelays(CommandContext& ctx, const Parameter& parameter, std::vector<int>& relays);
// A command whose one parameter is a channel list, or a switch list.
bool readChannelList(CommandContext& ctx, const Parameters& parameters, std::vector<Channel>& channels);
bool readRelayList(CommandContext& ctx, const Parameters& parameters, std::vector<int>& relays);
// A quoted string in UTF-8, as written.
bool readText(CommandContext& ctx, const Parameter& parameter, std::string& text);

// What remote control lets a name hold, so that whatever is accepted comes
// back unchanged from a store and a load: the file reader trims blanks at
// either end of a value and a key, and a line cannot hold a line break.
inline constexpr std::size_t kLabelLimit = 1000;      // code points
inline constexpr std::size_t kRouteNameLimit = 100;   // code points
inline constexpr std::size_t kRouteLimit = 1000;      // routes in a configuration
// A label as the window's rename box takes it: CR LF, CR and LF become one
// space each; any other control character (C0, DEL, C1) is -224 naming it;
// blanks at either end are dropped; more than kLabelLimit is -223.
bool readLabel(CommandContext& ctx, const Parameter& parameter, std::string& text);
// A route's name as its file keeps it: every control character is -224,
// blanks at either end are dropped; empty, a leading ";" (a comment in the
// file) or an "=" (the end of the key) is -224; more than kRouteNameLimit
// is -223.
bool readRouteName(CommandContext& ctx, const Parameter& parameter, std::string& name);
// A name to look up (a route or an interlock rule): any quoted UTF-8 text;
// blanks at either end do not count.
bool readLookupName(CommandContext& ctx, const Parameter& parameter, std::string& name);
// A configuration's name: a file name in the program's folder, never a path
// (-257 for a name StateFileStore refuses).
bool readFileName(CommandContext& ctx, const Parameters& parameters, std::string& name);
// A command whose one parameter is a number from minimum to maximum;
// decimals are rounded (-104 for no number, -222 outside the range).
bool readInteger(CommandContext& ctx, const Parameters& parameters, long minimum, long maximum, long& value);
// A text read from the bank, made safe for a one-line answer: a control
// character (C0, DEL, C1) is written \u followed by its four hex digits
// ("\u000B") and a backslash is doubled, so the answer can be read back
// without doubt.
std::string oneLine(std::string_view text);

}  // namespace vornalis::remote
