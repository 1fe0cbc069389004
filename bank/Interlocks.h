// Interlocks and routes: the station's rules (sets of channels that may
// never all be closed at once) and named sets of channels chosen in one go.
// A channel is written as the window numbers it: switch s, input k is "sk".
// Switches are numbered 0 to 4 here.
#pragma once

#include "bank/BankShape.h"
#include "bank/RelayModel.h"
#include "configfile/IniDocument.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornalis::bank {

struct Channel {
    int relay = 0;          // 0..4
    TLine input = ilNone;   // one of the four inputs
    bool operator==(const Channel&) const = default;
};

// One switch to move: to an input, or released (ilNone).
struct Move {
    int relay = 0;
    TLine input = ilNone;
};

// "13" for switch 1, input 3.
std::string channelText(Channel channel);
// "13,21": the form of a rule's or a route's value in a file.
std::u16string channelsText(const std::vector<Channel>& channels);

// "13,21" read back; blanks around a channel are allowed. Nothing, with
// `why` set, when an item is no channel or a switch is named twice.
std::optional<std::vector<Channel>> parseChannels(std::u16string_view text, std::string& why);

struct InterlockRule {
    std::u16string name;
    std::vector<Channel> channels;  // two to five, each of another switch
};

// The rules of an [Interlocks] section, and a line naming each one that was
// ignored, e.g. `Interlock rule "PA=13" ignored: two to five channels are needed`.
struct InterlockRules {
    std::vector<InterlockRule> rules;
    std::vector<std::string> problems;
};

// One rule a line, `<name>=<channels>`; a rule named twice (names compare
// without case) counts once, the first time.
using SectionLine = IniDocument::Entry;
InterlockRules parseInterlocks(const std::vector<SectionLine>& lines);

// Why an action was refused: the rule it would have broken.
struct InterlockRefusal {
    std::u16string rule;
    std::vector<Channel> channels;
};

// `Refused by interlock "PA into analyzer": 13 with 21`
std::string refusalText(const InterlockRefusal& refusal);
// "Interlock "PA into analyzer" broken on the card: 13 with 21 read closed".
std::string brokenOnCardText(const InterlockRule& rule);

// Per switch: bit k-1 set when input k counts as closed.
using ClosedContacts = std::array<std::uint8_t, kSwitchCount>;

// The first rule whose channels are all closed in `closedNow` while the
// step commands a channel of it closed that it did not command before
// (`commandedBefore`, `commandedNow`: selected or driven); nothing when none.
// A rule already met by contacts the bank does not command (stuck, not yet
// read) does not stop the moves that would end it, only those that add to it.
const InterlockRule* newlyMet(const std::vector<InterlockRule>& rules, const ClosedContacts& commandedBefore,
                              const ClosedContacts& closedNow, const ClosedContacts& commandedNow);

struct Route {
    std::u16string name;
    std::vector<Channel> channels;  // in the order they are selected, at most one per switch
};

// A name a route can have and keep in a file: not empty, no leading ";",
// no "=" and no line break (blanks at either end are not kept).
bool isRouteName(std::u16string_view name);
// The name with blanks at either end removed, as a file keeps it.
std::u16string trimmedName(std::u16string_view name);
// Names compare without regard to case, as a file's keys do.
bool sameName(std::u16string_view a, std::u16string_view b);
// One to five channels of different switches.
bool isRouteChannels(const std::vector<Channel>& channels);

// The routes of a [Routes] section, and a line naming each one that was
// ignored, e.g. `Route "TX=13,61" ignored: "61" is no channel (11 to 54)`: a
// save writes the routes whole, so an ignored line would go unseen otherwise.
// A name given twice counts the first time.
struct RouteSection {
    std::vector<Route> routes;
    std::vector<std::string> problems;
};
RouteSection parseRoutes(const std::vector<SectionLine>& lines);

// The route in effect: every channel of it selected and proven. provenInput
// holds, per switch, its selected input while proven, else ilNone. Where
// several are, the one with the most channels (a route within another is
// in effect as part of it), the first of those written. Nothing when none.
std::optional<std::size_t> routeInEffect(const std::vector<Route>& routes,
                                         const std::array<TLine, kSwitchCount>& provenInput);

}  // namespace vornalis::bank
