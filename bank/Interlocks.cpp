/*
 * Reads interlock rules and routes from a file's section lines, words their refusals, and decides
 * which rule a step would break and which route is in effect. Both kinds of line go through
 * namedChannelLists, which differs only by the ListRules it is given and leaves channel syntax to
 * parseChannels. The deciding functions keep no state: they work on per-switch arrays the caller
 * supplies, indexed by switch 0 to 4.
 */
#include "bank/Interlocks.h"

#include "bank/ChannelNumber.h"

#include "configfile/NameIndex.h"
#include "configfile/Utf8.h"

#include <algorithm>

namespace vornalis::bank {

namespace {

bool isBlank(char16_t c)
{
    return c == u' ' || c == u'\t';
}

std::u16string_view trimmed(std::u16string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Input 3 gives 1 << 2 = 4. The input must be 1 to 4: ilNone has no bit.
std::uint8_t bitOf(TLine input)
{
    return static_cast<std::uint8_t>(1u << (input - 1));
}

}  // namespace

std::string channelText(Channel channel)
{
    // Channel counts switches from 0 and the written form from 1, so relay 1 with input 3 becomes
    // 23.
    return std::to_string(ChannelNumber{channel.relay + 1, int(channel.input)}.number());
}

std::u16string channelsText(const std::vector<Channel>& channels)
{
    std::u16string text;
    for (const Channel& channel : channels) {
        if (!text.empty())
            text += u',';
        const std::string digits = channelText(channel);
        text.append(digits.begin(), digits.end());
    }
    return text;
}

// Takes one item per turn, up to the next comma. "13, 21" gives relay 0 input 3, then relay 1
// input 1. An empty text or a trailing comma leaves an empty item, which is refused, so a returned
// list holds at least one channel.
std::optional<std::vector<Channel>> parseChannels(std::u16string_view text, std::string& why)
{
    std::vector<Channel> channels;
    std::array<bool, kSwitchCount> named{};
    while (true) {
        const std::size_t comma = text.find(u',');
        // Without a comma, find gives npos and substr takes all that is left.
        const std::u16string_view item = trimmed(text.substr(0, comma));
        if (item.size() != 2 || item[0] < u'1' || item[0] > u'5' || item[1] < u'1' || item[1] > u'4') {
            why = "\"" + Utf8::encode(item) + "\" is no channel (11 to 54)";
            return std::nullopt;
        }
        // The digit's distance from '1' is the switch counted from 0; its distance from '0' is the
        // input.
        const Channel channel{item[0] - u'1', static_cast<TLine>(item[1] - u'0')};
        if (named[std::size_t(channel.relay)]) {
            why = "switch " + std::to_string(channel.relay + 1) + " is named twice";
            return std::nullopt;
        }
        // Refusing a second channel of the same switch also caps the list at five.
        named[std::size_t(channel.relay)] = true;
        channels.push_back(channel);
        if (comma == std::u16string_view::npos)
            return channels;
        text.remove_prefix(comma + 1);
    }
}

namespace {

// What sets rule lines and route lines apart, so that one parser serves both.
struct ListRules {
    const char* what;     // how a problem names the line: "Interlock rule", "Route"
    const char* noun;     // "rule", "route"
    std::size_t minimum;  // channels at the least
    bool (*validName)(std::u16string_view);
};

// The lines `<name>=<channels>` of a section, as name and channels; each line
// that is none is named in problems, e.g. `Route "TX=13,61" ignored: "61" is
// no channel (11 to 54)`. A name given twice (without regard to case) counts
// the first time.
template <typename Item>
std::vector<Item> namedChannelLists(const std::vector<SectionLine>& lines, const ListRules& rules,
                                    std::vector<std::string>& problems)
{
    std::vector<Item> items;
    for (const SectionLine& line : lines) {
        // The line rebuilt for the problem text; a line without "=" has no value and is shown as
        // its key alone.
        const std::string shown =
            Utf8::encode(line.key) + (line.value ? "=" + Utf8::encode(*line.value) : std::string());
        const auto ignore = [&](const std::string& why) {
            problems.push_back(std::string(rules.what) + " \"" + shown + "\" ignored: " + why);
        };
        if (!line.value) {
            ignore("no \"=\" between its name and its channels");
            continue;
        }
        if (!rules.validName(line.key)) {
            ignore("it has no name");
            continue;
        }
        std::string why;
        const std::optional<std::vector<Channel>> channels = parseChannels(*line.value, why);
        if (!channels) {
            ignore(why);
            continue;
        }
        // Only rules can fail here: a route's minimum is 1, and parseChannels never returns an
        // empty list.
        if (channels->size() < rules.minimum) {
            ignore("two to five channels are needed");
            continue;
        }
        // Compared with accepted items only, so a line ignored for bad channels does not block a
        // later good one of the same name.
        const bool twice = std::any_of(items.begin(), items.end(),
                                       [&](const Item& item) { return sameName(item.name, line.key); });
        if (twice) {
            ignore(std::string("a ") + rules.noun + " of that name comes earlier");
            continue;
        }
        items.push_back({std::u16string(line.key), *channels});
    }
    return items;
}

}  // namespace

InterlockRules parseInterlocks(const std::vector<SectionLine>& lines)
{
    InterlockRules result;
    result.rules = namedChannelLists<InterlockRule>(
        lines, {"Interlock rule", "rule", 2, [](std::u16string_view name) { return !name.empty(); }}, result.problems);
    return result;
}

std::string refusalText(const InterlockRefusal& refusal)
{
    std::string text = "Refused by interlock \"" + Utf8::encode(refusal.rule) + "\": ";
    for (std::size_t i = 0; i < refusal.channels.size(); ++i)
        text += (i == 0 ? "" : " with ") + channelText(refusal.channels[i]);
    return text;
}

std::string brokenOnCardText(const InterlockRule& rule)
{
    std::string text = "Interlock \"" + Utf8::encode(rule.name) + "\" broken on the card: ";
    for (std::size_t i = 0; i < rule.channels.size(); ++i)
        text += (i == 0 ? "" : " with ") + channelText(rule.channels[i]);
    return text + " read closed";
}

// Example for the rule 13 with 21: 21 is already commanded and the step commands 13. closedNow
// holds 4 for switch 0 and 1 for switch 1, so the rule is met; bit 4 is new in commandedNow, so it
// is added, and the rule is returned. The pointer refers into rules and lasts only while that
// vector is unchanged.
const InterlockRule* newlyMet(const std::vector<InterlockRule>& rules, const ClosedContacts& commandedBefore,
                              const ClosedContacts& closedNow, const ClosedContacts& commandedNow)
{
    for (const InterlockRule& rule : rules) {
        bool met = true;
        bool added = false;
        for (const Channel& channel : rule.channels) {
            const auto relay = std::size_t(channel.relay);
            const auto bit = bitOf(channel.input);
            // Met needs every channel of the rule closed; one open contact clears it for good.
            met = met && (closedNow[relay] & bit) != 0;
            // One newly commanded channel is enough. Without this test a stuck contact that
            // completes a rule would block moves that have nothing to do with it.
            added = added || ((commandedNow[relay] & bit) != 0 && (commandedBefore[relay] & bit) == 0);
        }
        if (met && added)
            return &rule;
    }
    return nullptr;
}

std::u16string trimmedName(std::u16string_view name)
{
    return std::u16string(trimmed(name));
}

bool isRouteName(std::u16string_view name)
{
    // A leading "[" is kept: the line goes on past the name with "=" and its
    // channels, so it never ends in "]" and never reads as a section.
    name = trimmed(name);
    // Tested after trimming, so a name of blanks alone counts as empty and "  ;x" is refused as
    // well.
    if (name.empty() || name.front() == u';')
        return false;
    return name.find_first_of(u"=\r\n") == std::u16string_view::npos;
}

bool sameName(std::u16string_view a, std::u16string_view b)
{
    return CaselessName{a} == CaselessName{b};
}

bool isRouteChannels(const std::vector<Channel>& channels)
{
    if (channels.empty() || channels.size() > std::size_t(kSwitchCount))
        return false;
    std::array<bool, kSwitchCount> named{};
    for (const Channel& channel : channels) {
        // The range tests come first because the relay then indexes named.
        if (channel.relay < 0 || channel.relay >= kSwitchCount || !isInput(channel.input) ||
            named[std::size_t(channel.relay)])
            return false;
        named[std::size_t(channel.relay)] = true;
    }
    return true;
}

RouteSection parseRoutes(const std::vector<SectionLine>& lines)
{
    RouteSection result;
    result.routes = namedChannelLists<Route>(lines, {"Route", "route", 1, isRouteName}, result.problems);
    return result;
}

// With inputs 3 and 1 proven on the first two switches, routes "13" and "13,21" both hold, and the
// second wins with two channels against one.
std::optional<std::size_t> routeInEffect(const std::vector<Route>& routes,
                                         const std::array<TLine, kSwitchCount>& provenInput)
{
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < routes.size(); ++i) {
        const std::vector<Channel>& channels = routes[i].channels;
        // A route without channels would otherwise hold trivially.
        bool inEffect = !channels.empty();
        for (const Channel& channel : channels) {
            // The short circuit keeps an out-of-range relay from indexing provenInput.
            inEffect = inEffect && channel.relay >= 0 && channel.relay < kSwitchCount &&
                       provenInput[std::size_t(channel.relay)] == channel.input;
        }
        // Strictly greater, so among routes of equal length the earliest stays.
        if (inEffect && (!best || channels.size() > routes[*best].channels.size()))
            best = i;
    }
    return best;
}

}  // namespace vornalis::bank
