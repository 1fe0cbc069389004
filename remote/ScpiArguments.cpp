/*
 * Turns parsed command parameters into checked values and prepares the bank's texts for answers. A
 * reader returns true with its result filled in, or reports one error through ctx.fail and returns
 * false; the caller then stops and must not use the output. Lists pass through listEntries before
 * channels or switches are expanded from them. Labels and route names pass through readText for
 * type and encoding, then through keptName for control characters, blanks and length.
 */
#include "remote/ScpiArguments.h"

#include "bank/ChannelNumber.h"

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
    // A bare number arrives as a Word. Only digits are accepted, so "-1", "+12" and "1.5" are type
    // errors; "12" becomes the entry 12 to 12.
    if (parameter.type == Parameter::Type::Word && !parameter.text.empty()) {
        long value = 0;
        for (const char c : parameter.text) {
            if (c < '0' || c > '9') {
                ctx.fail(kDataTypeError);
                return false;
            }
            value = value * 10 + (c - '0');
            // Clamped after every digit, so a long run of digits cannot grow without bound;
            // refusing the clamped value is left to the caller's own range check.
            if (value > kNumberCeiling)
                value = kNumberCeiling;
        }
        entries = {{value, value}};
        return true;
    }
    ctx.fail(kDataTypeError);
    return false;
}

// The first control character of a UTF-8 text: C0, DEL or C1 (U+0080 to
// U+009F, two bytes from C2 80); -1 when it holds none.
long firstControl(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 || b == 0x7F)
            return b;
        if (b == 0xC2 && i + 1 < text.size()) {
            // UTF-8 writes U+0080 to U+009F as C2 and a second byte equal to the code point, so C2
            // 85 returns 0x85 with no further decoding.
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F)
                return next;
        }
    }
    return -1;
}

// "U+000B"
std::string codePointName(unsigned long codePoint)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string name = "U+";
    // Four hex digits, the highest first: 0x85 gives 0, 0, 8, 5 and so "U+0085".
    for (int shift = 12; shift >= 0; shift -= 4)
        name += kHex[(codePoint >> unsigned(shift)) & 0xFu];
    return name;
}

// Counts the bytes that are not continuation bytes (10xxxxxx), so C3 A9 is one character. The
// count is right only for valid UTF-8, which readText has checked before a text gets here.
std::size_t codePoints(std::string_view text)
{
    std::size_t count = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;
    }
    return count;
}

// A name as a file keeps it: refused with a control character in it, then
// without the spaces at either end (the file reader strips space, tab, VT
// and FF there; the last three are control characters and never get this
// far), refused when longer than `limit`.
bool keptName(CommandContext& ctx, std::string_view candidate, std::size_t limit, std::string& kept)
{
    if (const long control = firstControl(candidate); control >= 0) {
        ctx.fail(kIllegalParameterValue, "control character " + codePointName(static_cast<unsigned long>(control)));
        return false;
    }
    // A text of nothing but spaces becomes empty and is still accepted here: readLabel lets it
    // through as an empty label, readRouteName refuses it afterwards.
    const std::size_t first = candidate.find_first_not_of(' ');
    candidate = first == std::string_view::npos
                    ? std::string_view()
                    : candidate.substr(first, candidate.find_last_not_of(' ') - first + 1);
    // Measured after the trim, so blanks at the ends do not use up the limit.
    if (codePoints(candidate) > limit) {
        ctx.fail(kTooMuchData, "at most " + std::to_string(limit) + " characters");
        return false;
    }
    kept = candidate;
    return true;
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
    // Cleared only once the list itself is readable. A bad entry further on returns false with the
    // earlier channels already added.
    channels.clear();
    for (const ListEntry& e : entries) {
        const std::optional<bank::ChannelNumber> from = bank::ChannelNumber::from(e.first);
        const std::optional<bank::ChannelNumber> to = bank::ChannelNumber::from(e.last);
        if (!from || !to) {
            ctx.fail(kDataOutOfRange, "channels are 11 to 54, switch then input");
            return false;
        }
        if (from->switchNumber != to->switchNumber) {
            ctx.fail(kIllegalParameterValue, "a range stays within one switch");
            return false;
        }
        const int relay = from->switchNumber;
        const int first = from->input;
        const int last = to->input;
        const int step = first <= last ? 1 : -1;
        // The end test follows the push, so both ends are included and one loop serves either
        // direction: 13 to 11 gives inputs 3, 2, 1 of switch 1, and 12 to 12 gives one channel.
        for (int input = first;; input += step) {
            channels.push_back({relay, input});
            if (input == last)
                break;
        }
    }
    return true;
}

// Works as readChannels does, but on plain switch numbers: 4 to 2 gives 4, 3, 2. Repeated switches
// stay in the list.
bool readRelays(CommandContext& ctx, const Parameter& parameter, std::vector<int>& relays)
{
    std::vector<ListEntry> entries;
    if (!listEntries(ctx, parameter, entries))
        return false;
    relays.clear();
    for (const ListEntry& e : entries) {
        // An entry marked switchInput is refused even if its numbers are in range. The bounds are
        // tested as long, before the casts to int below.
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
    // The count comes first and && stops there on failure, so parameters[0] is not touched when
    // the vector is empty.
    return hasCount(ctx, parameters, 1) && readChannels(ctx, parameters[0], channels);
}

bool readRelayList(CommandContext& ctx, const Parameters& parameters, std::vector<int>& relays)
{
    return hasCount(ctx, parameters, 1) && readRelays(ctx, parameters[0], relays);
}

// Checks type and encoding only: control characters and an empty string are accepted. The output
// is written only on success.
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

bool readLabel(CommandContext& ctx, const Parameter& parameter, std::string& text)
{
    std::string written;
    if (!readText(ctx, parameter, written))
        return false;
    // As the rename box: a line break (CR LF counts as one) is a space.
    std::string line;
    line.reserve(written.size());
    // "A\r\nB" becomes "A B", while LF followed by CR gives two spaces. Other control characters
    // are copied here and refused by keptName. A line break at either end becomes a blank that
    // keptName trims.
    for (std::size_t i = 0; i < written.size(); ++i) {
        const char c = written[i];
        if (c == '\r' || c == '\n') {
            line += ' ';
            if (c == '\r' && i + 1 < written.size() && written[i + 1] == '\n')
                ++i;
        } else {
            line += c;
        }
    }
    return keptName(ctx, line, kLabelLimit, text);
}

bool readRouteName(CommandContext& ctx, const Parameter& parameter, std::string& name)
{
    // Tested ahead of readText, whose own type error speaks of a label.
    if (parameter.type != Parameter::Type::String) {
        ctx.fail(kDataTypeError, "a name is a quoted string");
        return false;
    }
    std::string written;
    if (!readText(ctx, parameter, written) || !keptName(ctx, written, kRouteNameLimit, name))
        return false;
    // A route is a line "<name>=<channels>" of its file's [Routes].
    if (name.empty()) {
        ctx.fail(kIllegalParameterValue, "a route needs a name");
        return false;
    }
    // This sees the trimmed name, so " ;x" is refused as well. The name has already been written
    // to the output by now, which is one more reason not to use it after a false.
    if (name.front() == ';') {
        ctx.fail(kIllegalParameterValue, "a name starting with \";\" is a comment in the file");
        return false;
    }
    if (name.find('=') != std::string::npos) {
        ctx.fail(kIllegalParameterValue, "\"=\" ends a name in the file");
        return false;
    }
    return true;
}

bool readLookupName(CommandContext& ctx, const Parameter& parameter, std::string& name)
{
    if (parameter.type != Parameter::Type::String) {
        ctx.fail(kDataTypeError, "a name is a quoted string");
        return false;
    }
    return readText(ctx, parameter, name);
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
    // nameError gives the reason for a refusal, or an empty text for an acceptable name; the
    // reason goes to the client as the error's detail.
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
    // from_chars would also read "inf" and "nan", so letters other than e and E are ruled out
    // here. The digits flag refuses texts made of signs and points alone, such as "+" or ".".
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
    // "1E999" is well formed but does not fit a double. Since the whole text was consumed, it
    // counts as out of range and not as a type error.
    if (numeric && digits && error == std::errc::result_out_of_range && end == written.data() + written.size()) {
        ctx.fail(kDataOutOfRange, std::to_string(minimum) + " to " + std::to_string(maximum));
        return false;
    }
    if (!numeric || !digits || error != std::errc() || end != written.data() + written.size()
        || !std::isfinite(number)) {
        ctx.fail(kDataTypeError, "a number is expected");
        return false;
    }
    // Rounding precedes the range test: with 0 to 255, "255.4" is accepted as 255, but "255.5"
    // becomes 256 and is refused. Halves round away from zero.
    const double rounded = std::round(number);
    if (rounded < double(minimum) || rounded > double(maximum)) {
        ctx.fail(kDataOutOfRange, std::to_string(minimum) + " to " + std::to_string(maximum));
        return false;
    }
    // Cast only after the range test, because converting a double that long cannot hold is
    // undefined. Until here the caller's value is unchanged.
    value = long(rounded);
    return true;
}

// A text read from the bank, made safe for a one-line answer.
std::string oneLine(std::string_view text)
{
    std::string line;
    line.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        // One above the largest byte value, so it can stand for "no control character here".
        unsigned long control = 0x100;
        if (b < 0x20 || b == 0x7F)
            control = b;
        else if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80
                 && static_cast<unsigned char>(text[i + 1]) <= 0x9F)
            control = static_cast<unsigned char>(text[++i]);
        if (control <= 0xFF)
            line += "\\u" + codePointName(control).substr(2);
        else if (b == '\\')
            line += "\\\\";
        else
            line += text[i];
    }
    return line;
}

}  // namespace vornalis::remote
