#include "remote/ScpiCommands.h"

#include <array>
#include <cctype>
#include <cstddef>
#include <utility>

namespace vornalis::remote {

namespace {

using Parameters = std::vector<Parameter>;

struct Channel {
    int relay = 0;
    int input = 0;
};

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
        if (e.first < 1 || e.first > kSwitchCount || e.last < 1 || e.last > kSwitchCount) {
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

bool isValidUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        unsigned long code = 0;
        if (b < 0x80) {
            ++i;
            continue;
        }
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
            code = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            code = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            code = b & 0x07;
        } else {
            return false;
        }
        if (text.size() - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (c & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF.
        if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF))
            || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

bool readText(CommandContext& ctx, const Parameter& parameter, std::string& text)
{
    if (parameter.type != Parameter::Type::String) {
        ctx.fail(kDataTypeError, "a label is a quoted string");
        return false;
    }
    if (!isValidUtf8(parameter.text)) {
        ctx.fail(kIllegalParameterValue, "text is not UTF-8");
        return false;
    }
    text = parameter.text;
    return true;
}

// A configuration's name: a file name in the program's folder, never a path.
// ":" is refused too, as a drive on Windows.
bool readFileName(CommandContext& ctx, const Parameters& parameters, std::string& name)
{
    if (!hasCount(ctx, parameters, 1))
        return false;
    const Parameter& parameter = parameters[0];
    if (parameter.type != Parameter::Type::String) {
        ctx.fail(kDataTypeError, "a file name is a quoted string");
        return false;
    }
    const std::string& text = parameter.text;
    bool bad = text.empty() || text.find("..") != std::string::npos || !isValidUtf8(text);
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || b < 0x20 || b == 0x7F)
            bad = true;
    }
    if (bad) {
        ctx.fail(kFileNameNotFound, "a name only, no folders");
        return false;
    }
    name = text;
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

void reportFileResult(CommandContext& ctx, const StateFileResult& result)
{
    switch (result.kind) {
    case StateFileResult::Kind::Ok: break;
    case StateFileResult::Kind::FileError: ctx.fail(kMassStorageError, result.message); break;
    case StateFileResult::Kind::UnsavedChanges:
        ctx.fail(kSettingsConflict, result.message.empty() ? "labels have unsaved changes" : result.message);
        break;
    }
}

void releaseAll(SwitchBankAccess& bank)
{
    for (int relay = 1; relay <= kSwitchCount; ++relay)
        bank.release(relay);
}

// ------------------------------------------------------------- handlers

void identify(CommandContext& ctx, const Parameters& parameters)
{
    if (!hasCount(ctx, parameters, 0))
        return;
    ctx.answer = "Vornalis,Switch bank 5xSP4T," + oneLine(ctx.bank.cardText()) + ','
                 + oneLine(ctx.bank.programVersion());
}

void reset(CommandContext& ctx, const Parameters& parameters)
{
    if (!hasCount(ctx, parameters, 0))
        return;
    releaseAll(ctx.bank);
    ctx.errors.clear();
}

void clearStatus(CommandContext& ctx, const Parameters& parameters)
{
    if (!hasCount(ctx, parameters, 0))
        return;
    ctx.errors.clear();
    ctx.errors.clearEventStatus();
}

void eventStatus(CommandContext& ctx, const Parameters& parameters)
{
    if (!hasCount(ctx, parameters, 0))
        return;
    ctx.answer = std::to_string(ctx.errors.takeEventStatus());
}

void operationComplete(CommandContext& ctx, const Parameters& parameters)
{
    if (!hasCount(ctx, parameters, 0))
        return;
    ctx.answer = "1";
    ctx.waitForProof = !selectionsProven(ctx.bank);
}

void waitToContinue(CommandContext& ctx, const Parameters& parameters)
{
    if (!hasCount(ctx, parameters, 0))
        return;
    ctx.waitForProof = !selectionsProven(ctx.bank);
}

void close(CommandContext& ctx, const Parameters& parameters)
{
    std::vector<Channel> channels;
    if (!hasCount(ctx, parameters, 1) || !readChannels(ctx, parameters[0], channels))
        return;
    std::array<bool, kSwitchCount + 1> named{};
    for (const Channel& c : channels) {
        if (named[std::size_t(c.relay)]) {
            ctx.fail(kIllegalParameterValue, "one channel per switch");
            return;
        }
        named[std::size_t(c.relay)] = true;
    }
    for (const Channel& c : channels)
        ctx.bank.select(c.relay, c.input);
}

void closedQuery(CommandContext& ctx, const Parameters& parameters)
{
    std::vector<Channel> channels;
    if (!hasCount(ctx, parameters, 1) || !readChannels(ctx, parameters[0], channels))
        return;
    std::string answer;
    for (const Channel& c : channels) {
        if (!answer.empty())
            answer += ',';
        const bool closed = ctx.bank.selectedInput(c.relay) == c.input && ctx.bank.proven(c.relay);
        answer += closed ? '1' : '0';
    }
    ctx.answer = answer;
}

void closedState(CommandContext& ctx, const Parameters& parameters)
{
    if (!hasCount(ctx, parameters, 0))
        return;
    std::string answer = "(@";
    bool first = true;
    for (int relay = 1; relay <= kSwitchCount; ++relay) {
        const int input = ctx.bank.selectedInput(relay);
        if (input < 1 || input > kInputCount)
            continue;
        if (!first)
            answer += ',';
        answer += std::to_string(relay * 10 + input);
        first = false;
    }
    ctx.answer = answer + ')';
}

void open(CommandContext& ctx, const Parameters& parameters)
{
    std::vector<Channel> channels;
    if (!hasCount(ctx, parameters, 1) || !readChannels(ctx, parameters[0], channels))
        return;
    std::array<bool, kSwitchCount + 1> release{};
    for (const Channel& c : channels) {
        if (ctx.bank.selectedInput(c.relay) == c.input)
            release[std::size_t(c.relay)] = true;
    }
    for (int relay = 1; relay <= kSwitchCount; ++relay) {
        if (release[std::size_t(relay)])
            ctx.bank.release(relay);
    }
}

void openAll(CommandContext& ctx, const Parameters& parameters)
{
    if (!hasCount(ctx, parameters, 0))
        return;
    releaseAll(ctx.bank);
}

// All or nothing: one label busy in the window refuses the whole command.
bool labelsWritable(CommandContext& ctx, const std::vector<std::pair<int, LabelKey>>& targets)
{
    for (const auto& [relay, key] : targets) {
        if (!ctx.bank.labelWritable(relay, key)) {
            ctx.fail(kSettingsConflict, "the label is being renamed in the window");
            return false;
        }
    }
    return true;
}

void setInputLabel(CommandContext& ctx, const Parameters& parameters)
{
    std::string text;
    std::vector<Channel> channels;
    if (!hasCount(ctx, parameters, 2) || !readText(ctx, parameters[0], text)
        || !readChannels(ctx, parameters[1], channels))
        return;
    std::vector<std::pair<int, LabelKey>> targets;
    for (const Channel& c : channels)
        targets.emplace_back(c.relay, inputLabelKey(c.input));
    if (!labelsWritable(ctx, targets))
        return;
    for (const auto& [relay, key] : targets)
        ctx.bank.setLabel(relay, key, text);
}

void inputLabelQuery(CommandContext& ctx, const Parameters& parameters)
{
    std::vector<Channel> channels;
    if (!hasCount(ctx, parameters, 1) || !readChannels(ctx, parameters[0], channels))
        return;
    std::string answer;
    for (const Channel& c : channels) {
        if (!answer.empty())
            answer += ',';
        answer += quoted(oneLine(ctx.bank.label(c.relay, inputLabelKey(c.input))));
    }
    ctx.answer = answer;
}

template <LabelKey key>
void setRelayLabel(CommandContext& ctx, const Parameters& parameters)
{
    std::string text;
    std::vector<int> relays;
    if (!hasCount(ctx, parameters, 2) || !readText(ctx, parameters[0], text)
        || !readRelays(ctx, parameters[1], relays))
        return;
    std::vector<std::pair<int, LabelKey>> targets;
    for (const int relay : relays)
        targets.emplace_back(relay, key);
    if (!labelsWritable(ctx, targets))
        return;
    for (const auto& [relay, labelKey] : targets)
        ctx.bank.setLabel(relay, labelKey, text);
}

template <LabelKey key>
void relayLabelQuery(CommandContext& ctx, const Parameters& parameters)
{
    std::vector<int> relays;
    if (!hasCount(ctx, parameters, 1) || !readRelays(ctx, parameters[0], relays))
        return;
    std::string answer;
    for (const int relay : relays) {
        if (!answer.empty())
            answer += ',';
        answer += quoted(oneLine(ctx.bank.label(relay, key)));
    }
    ctx.answer = answer;
}

void storeState(CommandContext& ctx, const Parameters& parameters)
{
    std::string name;
    if (!readFileName(ctx, parameters, name))
        return;
    reportFileResult(ctx, ctx.bank.storeState(name));
}

void loadState(CommandContext& ctx, const Parameters& parameters)
{
    std::string name;
    if (!readFileName(ctx, parameters, name))
        return;
    reportFileResult(ctx, ctx.bank.loadState(name));
}

void nextError(CommandContext& ctx, const Parameters& parameters)
{
    if (!hasCount(ctx, parameters, 0))
        return;
    ctx.answer = ctx.errors.takeOldest();
}

void cardQuery(CommandContext& ctx, const Parameters& parameters)
{
    if (!hasCount(ctx, parameters, 0))
        return;
    const long status = ctx.bank.cardStatus();
    ctx.answer = status == 0 ? std::string("READY") : "ERROR," + std::to_string(status);
}

void versionQuery(CommandContext& ctx, const Parameters& parameters)
{
    if (!hasCount(ctx, parameters, 0))
        return;
    ctx.answer = "1999.0";
}

struct CommandRow {
    const char* pattern;
    CommandHandler handler;
};

// Every command remote control knows.
constexpr CommandRow kCommands[] = {
    {"*IDN?", identify},
    {"*RST", reset},
    {"*CLS", clearStatus},
    {"*ESR?", eventStatus},
    {"*OPC?", operationComplete},
    {"*WAI", waitToContinue},
    {"ROUTe:CLOSe", close},
    {"ROUTe:CLOSe?", closedQuery},
    {"ROUTe:CLOSe:STATe?", closedState},
    {"ROUTe:OPEN", open},
    {"ROUTe:OPEN:ALL", openAll},
    {"ROUTe:LABel", setInputLabel},
    {"ROUTe:LABel?", inputLabelQuery},
    {"ROUTe:LABel:INPutbank", setRelayLabel<LabelKey::InputBank>},
    {"ROUTe:LABel:INPutbank?", relayLabelQuery<LabelKey::InputBank>},
    {"ROUTe:LABel:RELay", setRelayLabel<LabelKey::Relay>},
    {"ROUTe:LABel:RELay?", relayLabelQuery<LabelKey::Relay>},
    {"ROUTe:LABel:OUTPut", setRelayLabel<LabelKey::Output>},
    {"ROUTe:LABel:OUTPut?", relayLabelQuery<LabelKey::Output>},
    {"ROUTe:LABel:OUTName", setRelayLabel<LabelKey::OutputName>},
    {"ROUTe:LABel:OUTName?", relayLabelQuery<LabelKey::OutputName>},
    {"MMEMory:STORe:STATe", storeState},
    {"MMEMory:LOAD:STATe", loadState},
    {"SYSTem:ERRor[:NEXT]?", nextError},
    {"SYSTem:CARD?", cardQuery},
    {"SYSTem:VERSion?", versionQuery},
};

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

}  // namespace

CommandTable::CommandTable()
{
    for (const CommandRow& row : kCommands) {
        Entry entry;
        entry.handler = row.handler;
        std::string_view p = row.pattern;
        if (!p.empty() && p.back() == '?') {
            entry.query = true;
            p.remove_suffix(1);
        }
        std::size_t i = 0;
        while (i < p.size()) {
            Node node;
            if (p[i] == '[') {
                node.optional = true;
                ++i;
            }
            if (i < p.size() && p[i] == ':')
                ++i;
            while (i < p.size() && p[i] != ':' && p[i] != '[' && p[i] != ']') {
                const char c = p[i];
                node.longForm += c;
                if (!(c >= 'a' && c <= 'z'))
                    node.shortForm += c;
                ++i;
            }
            if (node.optional && i < p.size() && p[i] == ']')
                ++i;
            entry.nodes.push_back(std::move(node));
        }
        fEntries.push_back(std::move(entry));
    }
}

bool CommandTable::matches(const std::vector<Node>& pattern, std::size_t p, const std::vector<std::string_view>& nodes,
                           std::size_t n)
{
    if (p == pattern.size())
        return n == nodes.size();
    const Node& node = pattern[p];
    if (n < nodes.size()
        && (equalsIgnoringCase(nodes[n], node.shortForm) || equalsIgnoringCase(nodes[n], node.longForm))
        && matches(pattern, p + 1, nodes, n + 1))
        return true;
    return node.optional && matches(pattern, p + 1, nodes, n);
}

CommandHandler CommandTable::find(const std::vector<std::string_view>& nodes, bool query) const
{
    for (const Entry& entry : fEntries) {
        if (entry.query == query && matches(entry.nodes, 0, nodes, 0))
            return entry.handler;
    }
    return nullptr;
}

bool selectionsProven(const SwitchBankAccess& bank)
{
    for (int relay = 1; relay <= kSwitchCount; ++relay) {
        if (bank.selectedInput(relay) != 0 && !bank.proven(relay))
            return false;
    }
    return true;
}

std::string unprovenSwitches(const SwitchBankAccess& bank)
{
    std::string out;
    for (int relay = 1; relay <= kSwitchCount; ++relay) {
        if (bank.selectedInput(relay) != 0 && !bank.proven(relay)) {
            if (!out.empty())
                out += ',';
            out += std::to_string(relay);
        }
    }
    return out;
}

}  // namespace vornalis::remote
