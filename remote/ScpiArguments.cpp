#include "remote/ScpiArguments.h"

#include "configfile/Utf8.h"

#include "remote/StateFileStore.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace vornalis::remote {

namespace {

// The entries of a list parameter; a bare number stands for a one-entry list.
bool listEntries(CommandContext& ctx, const Parameter& parameter, std::vector<ListEntry>& entries)
{
    if (parameter.type == Parameter::Type::ChannelList) {
        if (parameter.entries.empty()) {
            ctx.fail(kMissingParameter, "empty list");
            return false;
        }
        entries = parameter.entries;
        return true;
    }
    if (parameter.type == Parameter::Type::Word && !parameter.text.empty()) {
        long value = 0;
        for (const char c : parameter.text) {
            if (c < '0' || c > '9') {
                ctx.fail(kDataTypeError);
                return false;
            }
            value = value * 10 + (c - '0');
            if (value > kNumberCeiling)
                value = kNumberCeiling;
        }
        entries = {{value, value}};
        return true;
    }
    ctx.fail(kDataTypeError);
    return false;
}

bool isChannel(long number)
{
    const long relay = number / 10;
    const long input = number % 10;
    return relay >= 1 && relay <= kSwitchCount && input >= 1 && input <= kInputCount;
}

}  // namespace

// Fails with -109 when parameters are missing, -108 when there are too many.
bool hasCount(CommandContext& ctx, const Parameters& parameters, std::size_t count)
{
    if (parameters.size() < count) {
        ctx.fail(kMissingParameter);
        return false;
    }
    if (parameters.size() > count) {
        ctx.fail(kParameterNotAllowed);
        return false;
    }
    return true;
}

// Channels in the order written, ranges expanded in their direction. A
// range stays on one switch: across switches it is -224.
bool readChannels(CommandContext& ctx, const Parameter& parameter, std::vector<Channel>& channels)
{
    std::vector<ListEntry> entries;
    if (!listEntries(ctx, parameter, entries))
        return false;
    channels.clear();
    for (const ListEntry& e : entries) {
        if (!isChannel(e.first) || !isChannel(e.last)) {
            ctx.fail(kDataOutOfRange, "channels are 11 to 54, switch then input");
            return false;
        }
        if (e.first / 10 != e.last / 10) {
            ctx.fail(kIllegalParameterValue, "a range stays within one switch");
            return false;
        }
        const int relay = static_cast<int>(e.first / 10);
        const int first = static_cast<int>(e.first % 10);
        const int last = static_cast<int>(e.last % 10);
        const int step = first <= last ? 1 : -1;
        for (int input = first;; input += step) {
            channels.push_back({relay, input});
            if (input == last)
                break;
        }
    }
    return true;
}

bool readRelays(CommandContext& ctx, const Parameter& parameter, std::vector<int>& relays)
{
    std::vector<ListEntry> entries;
    if (!listEntries(ctx, parameter, entries))
        return false;
    relays.clear();
    for (const ListEntry& e : entries) {
        if (e.switchInput || e.first < 1 || e.first > kSwitchCount || e.last < 1 || e.last > kSwitchCount) {
            ctx.fail(kDataOutOfRange, "switches are 1 to 5");
            return false;
        }
        const int first = static_cast<int>(e.first);
        const int last = static_cast<int>(e.last);
        const int step = first <= last ? 1 : -1;
        for (int relay = first;; relay += step) {
            relays.push_back(relay);
            if (relay == last)
                break;
        }
    }
    return true;
}

bool readChannelList(CommandContext& ctx, const Parameters& parameters, std::vector<Channel>& channels)
{
    return hasCount(ctx, parameters, 1) && readChannels(ctx, parameters[0], channels);
}

bool readRelayList(CommandContext& ctx, const Parameters& parameters, std::vector<int>& relays)
{
    return hasCount(ctx, parameters, 1) && readRelays(ctx, parameters[0], relays);
}

bool readText(CommandContext& ctx, const Parameter& parameter, std::string& text)
{
    if (parameter.type != Parameter::Type::String) {
        ctx.fail(kDataTypeError, "a label is a quoted string");
        return false;
    }
    if (!Utf8::isValid(parameter.text)) {
        ctx.fail(kIllegalParameterValue, "text is not UTF-8");
        return false;
    }
    text = parameter.text;
    return true;
}

// A configuration's name: a file name in the program's folder, never a path
// (StateFileStore's rules, -257 when broken).
bool readFileName(CommandContext& ctx, const Parameters& parameters, std::string& name)
{
    if (!hasCount(ctx, parameters, 1))
        return false;
    const Parameter& parameter = parameters[0];
    if (parameter.type != Parameter::Type::String) {
        ctx.fail(kDataTypeError, "a file name is a quoted string");
        return false;
    }
    if (const std::string reason = StateFileStore::nameError(parameter.text); !reason.empty()) {
        ctx.fail(kFileNameError, reason);
        return false;
    }
    name = parameter.text;
    return true;
}

// A decimal number, rounded to the nearest whole one as IEEE 488.2 asks:
// "32", "+32", "32.0", "3.2E1".
bool readInteger(CommandContext& ctx, const Parameters& parameters, long minimum, long maximum, long& value)
{
    if (!hasCount(ctx, parameters, 1))
        return false;
    const Parameter& parameter = parameters[0];
    const std::string& text = parameter.text;
    bool numeric = parameter.type == Parameter::Type::Word && !text.empty();
    bool digits = false;
    for (std::size_t i = 0; numeric && i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9')
            digits = true;
        else if (!(c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E'))
            numeric = false;
    }
    // from_chars: the same in every locale; it takes no "+".
    std::string_view written = text;
    if (written.starts_with('+'))
        written.remove_prefix(1);
    double number = 0.0;
    const auto [end, error] = std::from_chars(written.data(), written.data() + written.size(), number);
    if (numeric && digits && error == std::errc::result_out_of_range && end == written.data() + written.size()) {
        ctx.fail(kDataOutOfRange, std::to_string(minimum) + " to " + std::to_string(maximum));
        return false;
    }
    if (!numeric || !digits || error != std::errc() || end != written.data() + written.size()
        || !std::isfinite(number)) {
        ctx.fail(kDataTypeError, "a number is expected");
        return false;
    }
    const double rounded = std::round(number);
    if (rounded < double(minimum) || rounded > double(maximum)) {
        ctx.fail(kDataOutOfRange, std::to_string(minimum) + " to " + std::to_string(maximum));
        return false;
    }
    value = long(rounded);
    return true;
}

// A text read from the bank, made safe for a one-line answer.
std::string oneLine(std::string text)
{
    for (char& c : text) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    return text;
}

}  // namespace vornalis::remote
