// The instrument's own commands: the switches (ROUTe), their health
// (DIAGnostic), configurations (MMEMory) and the card (SYSTem:CARD?).
#include "remote/CommandHandlers.h"

#include "bank/ChannelNumber.h"

#include "remote/ScpiArguments.h"
#include "remote/StateFileStore.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

namespace vornalis::remote::handlers {

namespace {

// One answer per item, comma separated.
template <typename Item, typename Answer>
std::string joined(const std::vector<Item>& items, Answer answer)
{
    // An empty list gives an empty text, which is why nameCatalog deals with that case before
    // calling this.
    std::string text;
    for (const Item& item : items) {
        if (!text.empty())
            text += ',';
        text += answer(item);
    }
    return text;
}

// Turns the bank's result for a stored or loaded file into the client's error; Ok reports nothing.
// Unsaved labels and a broken interlock share one error code and are told apart by their text.
void reportFileResult(CommandContext& ctx, const StateFileResult& result)
{
    switch (result.kind) {
    case StateFileResult::Kind::Ok: break;
    case StateFileResult::Kind::FileError: ctx.fail(kMassStorageError, result.message); break;
    case StateFileResult::Kind::UnsavedChanges:
        ctx.fail(kSettingsConflict, result.message.empty() ? "labels have unsaved changes" : result.message);
        break;
    case StateFileResult::Kind::Interlock: ctx.fail(kSettingsConflict, "interlock " + oneLine(result.message)); break;
    }
}

}  // namespace

// A switch has one contact closed at a time: two channels of one switch in
// one list are refused.
bool oneChannelPerSwitch(CommandContext& ctx, const std::vector<Channel>& channels)
{
    // One place more than there are switches, so that a switch number from 1 up is its own index
    // and place 0 stays unused. The list (@12,23) passes; (@12,13) is refused at its second
    // channel, and so is (@12,12), since only the switch is compared.
    std::array<bool, kSwitchCount + 1> named{};
    for (const Channel& c : channels) {
        if (named[std::size_t(c.relay)]) {
            ctx.fail(kIllegalParameterValue, "one channel per switch");
            return false;
        }
        named[std::size_t(c.relay)] = true;
    }
    return true;
}

// Each check returns before the first switch is driven: the list must be readable, name no switch
// twice and break no interlock. The interlock is asked about all the channels together, because a
// rule may be broken only by their combination.
void close(CommandContext& ctx, const Parameters& parameters)
{
    std::vector<Channel> channels;
    if (!readChannelList(ctx, parameters, channels))
        return;
    if (!oneChannelPerSwitch(ctx, channels))
        return;
    // Checked whole first: a refused command drives nothing.
    if (const std::optional<std::string> rule = ctx.bank.interlockBroken(channels)) {
        ctx.fail(kSettingsConflict, "interlock " + oneLine(*rule));
        return;
    }
    // Driving goes through the context for each switch, in the order the client gave.
    for (const Channel& c : channels)
        ctx.drive(c.relay, c.input);
}

void closedQuery(CommandContext& ctx, const Parameters& parameters)
{
    std::vector<Channel> channels;
    if (!readChannelList(ctx, parameters, channels))
        return;
    ctx.answer = joined(channels, [&](const Channel& c) {
        // A channel counts as closed only when it is selected and the switch is proven; a
        // selection still waiting for its proof answers 0. With switch 1 proven on input 2,
        // (@12,13) answers 1,0. Two channels of one switch may be asked about together here.
        const bool closed = ctx.bank.selectedInput(c.relay) == c.input && ctx.bank.proven(c.relay);
        return std::string(closed ? "1" : "0");
    });
}

// "(@12,23)" for switch 1 on input 2 and switch 2 on input 3; "(@)" for none.
std::string channelListText(const std::array<int, kSwitchCount>& inputs)
{
    std::string answer = "(@";
    bool first = true;
    for (int relay = 1; relay <= kSwitchCount; ++relay) {
        // The array starts at 0 and the switches at 1: the input of switch 1 is inputs[0].
        const int input = inputs[std::size_t(relay - 1)];
        // Zero stands for a released switch. It and any number outside the inputs are left out of
        // the list instead of being written as a channel.
        if (input < 1 || input > kInputCount)
            continue;
        // A flag is needed because the text already starts with the opening of the list and so is
        // not empty before the first channel.
        if (!first)
            answer += ',';
        answer += std::to_string(bank::ChannelNumber{relay, input}.number());
        first = false;
    }
    return answer + ')';
}

// Lists what is selected without asking for proof, so a channel can appear here while ROUTe:CLOSe?
// still answers 0 for it.
void closedState(CommandContext& ctx, const Parameters& parameters)
{
    if (!hasCount(ctx, parameters, 0))
        return;
    std::array<int, kSwitchCount> inputs{};
    for (int relay = 1; relay <= kSwitchCount; ++relay)
        inputs[std::size_t(relay - 1)] = ctx.bank.selectedInput(relay);
    ctx.answer = channelListText(inputs);
}

// ------------------------------------------------- interlocks and routes

// "(@12,23,31)": channels in the order given.
std::string channelsInOrder(const std::vector<Channel>& channels)
{
    // Keeps the order and any repeats of the list it is given, where channelListText goes by
    // switch number with one input each.
    return "(@" +
           joined(channels, [](const Channel& c) { return std::to_string(bank::ChannelNumber{c.relay, c.input}.number()); }) +
           ')';
}

// Quoted names, comma separated; "" when there are none.
std::string nameCatalog(const std::vector<NamedChannels>& sets)
{
    if (sets.empty())
        return "\"\"";
    return joined(sets, [](const NamedChannels& set) { return quoted(oneLine(set.name)); });
}

void interlockCatalog(CommandContext& ctx, const Parameters& parameters)
{
    if (hasCount(ctx, parameters, 0))
        ctx.answer = nameCatalog(ctx.bank.interlocks());
}

// The channels of a named interlock or route, as a list: one reader for both.
template <typename Lookup>
void answerDefinition(CommandContext& ctx, const Parameters& parameters, Lookup lookup, const char* missing)
{
    // The caller supplies how to look the name up and what to say when it is not there; reading
    // the name and writing the channels are the same for interlocks and routes.
    std::string name;
    // The count comes first because parameters[0] may be read only once it is known to exist; the
    // other handlers with fixed parameters rely on the same order.
    if (!hasCount(ctx, parameters, 1) || !readLookupName(ctx, parameters[0], name))
        return;
    const std::optional<NamedChannels> found = lookup(name);
    if (!found) {
        ctx.fail(kIllegalParameterValue, missing);
        return;
    }
    ctx.answer = channelsInOrder(found->channels);
}

void interlockDefinition(CommandContext& ctx, const Parameters& parameters)
{
    answerDefinition(
        ctx, parameters, [&ctx](const std::string& name) { return ctx.bank.interlock(name); },
        "no interlock of that name");
}

// Checks everything it can before handing the route to the bank. It does not ask about interlocks
// itself; closeRoute reports an interlock that refuses the route when it is to be closed.
void defineRoute(CommandContext& ctx, const Parameters& parameters)
{
    std::string name;
    std::vector<Channel> channels;
    if (!hasCount(ctx, parameters, 2) || !readRouteName(ctx, parameters[0], name)
        || !readChannels(ctx, parameters[1], channels))
        return;
    if (!oneChannelPerSwitch(ctx, channels))
        return;
    // An empty list passes the check for one channel per switch, so it has to be refused
    // separately.
    if (channels.empty()) {
        ctx.fail(kIllegalParameterValue, "a route needs a channel");
        return;
    }
    // A redefinition keeps the count; only a new name can exceed it.
    const std::vector<NamedChannels> routes = ctx.bank.routes();
    // At the limit, a name the bank already knows passes, and an unknown one is refused because it
    // would add one route too many.
    if (routes.size() >= kRouteLimit && !ctx.bank.route(name)) {
        ctx.fail(kTooMuchData, "at most " + std::to_string(kRouteLimit) + " routes");
        return;
    }
    // The bank has the last word and may still refuse the route; its refusal becomes an error for
    // the client.
    if (!ctx.bank.defineRoute(name, channels))
        ctx.fail(kIllegalParameterValue, "not a route the bank can keep");
}

void routeDefinition(CommandContext& ctx, const Parameters& parameters)
{
    answerDefinition(
        ctx, parameters, [&ctx](const std::string& name) { return ctx.bank.route(name); }, "no route of that name");
}

void routeCatalog(CommandContext& ctx, const Parameters& parameters)
{
    if (hasCount(ctx, parameters, 0))
        ctx.answer = nameCatalog(ctx.bank.routes());
}

void deleteRoute(CommandContext& ctx, const Parameters& parameters)
{
    std::string name;
    if (!hasCount(ctx, parameters, 1) || !readLookupName(ctx, parameters[0], name))
        return;
    if (!ctx.bank.deleteRoute(name))
        ctx.fail(kIllegalParameterValue, "no route of that name");
}

// As choosing the route in the window; *OPC? waits for all its switches.
void closeRoute(CommandContext& ctx, const Parameters& parameters)
{
    std::string name;
    if (!hasCount(ctx, parameters, 1) || !readLookupName(ctx, parameters[0], name))
        return;
    // The bank drives the switches of a route itself, where close drives them one by one through
    // the context. The driver status and the selections to wait for must therefore be passed to
    // the context by hand below.
    const RouteCloseResult result = ctx.bank.closeRoute(name);
    // An unknown name and a refusing interlock both return before a selection is noted, so a later
    // *OPC? gets nothing to wait for from a route that was not closed.
    if (!result.known) {
        ctx.fail(kIllegalParameterValue, "no route of that name");
        return;
    }
    if (result.refusedBy) {
        ctx.fail(kSettingsConflict, "interlock " + oneLine(*result.refusedBy));
        return;
    }
    ctx.noteDriverStatus(result.driverStatus);
    for (const Channel& c : result.channels)
        ctx.selections.emplace_back(c.relay, c.input);
}

// Releases a switch only if the channel named is the one selected. With switch 1 on input 3,
// opening (@12) does nothing and is no error.
void open(CommandContext& ctx, const Parameters& parameters)
{
    std::vector<Channel> channels;
    if (!readChannelList(ctx, parameters, channels))
        return;
    // The switches are collected first and driven afterwards, so one named twice, as in (@12,12),
    // is released once, and the releases go in order of switch number.
    std::array<bool, kSwitchCount + 1> release{};
    for (const Channel& c : channels) {
        if (ctx.bank.selectedInput(c.relay) == c.input)
            release[std::size_t(c.relay)] = true;
    }
    for (int relay = 1; relay <= kSwitchCount; ++relay) {
        // Input 0 means no input: the switch is released.
        if (release[std::size_t(relay)])
            ctx.drive(relay, 0);
    }
}

void openAll(CommandContext& ctx, const Parameters& parameters)
{
    if (!hasCount(ctx, parameters, 0))
        return;
    ctx.releaseEverySwitch();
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

// Gives one text to all the inputs listed. Several inputs of one switch are allowed, as labels
// close no contact.
void setInputLabel(CommandContext& ctx, const Parameters& parameters)
{
    std::string text;
    std::vector<Channel> channels;
    if (!hasCount(ctx, parameters, 2) || !readLabel(ctx, parameters[0], text)
        || !readChannels(ctx, parameters[1], channels))
        return;
    // Each channel becomes a pair of switch and label key: (@12,23) means input 2 of switch 1 and
    // input 3 of switch 2. The whole list is built first so that labelsWritable can check it
    // before any label is set.
    std::vector<std::pair<int, LabelKey>> targets;
    for (const Channel& c : channels)
        targets.emplace_back(c.relay, bank::inputLabelKey(c.input));
    if (!labelsWritable(ctx, targets))
        return;
    for (const auto& [relay, key] : targets)
        ctx.bank.setLabel(relay, key, text);
}

void inputLabelQuery(CommandContext& ctx, const Parameters& parameters)
{
    std::vector<Channel> channels;
    if (!readChannelList(ctx, parameters, channels))
        return;
    ctx.answer = joined(channels, [&](const Channel& c) {
        return quoted(oneLine(ctx.bank.label(c.relay, bank::inputLabelKey(c.input))));
    });
}

// The command table fixes the key, so one body serves the four labels that belong to a switch. The
// list therefore names switches, not channels.
template <LabelKey key>
void setRelayLabel(CommandContext& ctx, const Parameters& parameters)
{
    std::string text;
    std::vector<int> relays;
    if (!hasCount(ctx, parameters, 2) || !readLabel(ctx, parameters[0], text)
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

// Answers one quoted label per switch, in the order asked.
template <LabelKey key>
void relayLabelQuery(CommandContext& ctx, const Parameters& parameters)
{
    std::vector<int> relays;
    if (!readRelayList(ctx, parameters, relays))
        return;
    ctx.answer = joined(relays, [&](int relay) { return quoted(oneLine(ctx.bank.label(relay, key))); });
}

// The path of a configuration named by the client, checked for its use.
bool checkedPath(CommandContext& ctx, const Parameters& parameters, StateFileStore::Use use, std::string& path)
{
    // The path is written only on success, so callers must not use it after false. The client's
    // name goes through StateFileStore, which is told whether the file is to be stored or loaded;
    // the bank receives the path that comes back, not the name itself.
    std::string name;
    if (!readFileName(ctx, parameters, name))
        return false;
    StateFileStore::Checked checked = StateFileStore(ctx.bank.stateFolder()).check(name, use);
    // Zero means no error; any other value is passed on to the client as the error code.
    if (checked.error != 0) {
        ctx.fail(checked.error, checked.detail);
        return false;
    }
    path = std::move(checked.path);
    return true;
}

void storeState(CommandContext& ctx, const Parameters& parameters)
{
    std::string path;
    if (checkedPath(ctx, parameters, StateFileStore::Use::Store, path))
        reportFileResult(ctx, ctx.bank.storeState(path));
}

// A load drives every switch: each is this client's selection to wait for.
void loadState(CommandContext& ctx, const Parameters& parameters)
{
    std::string path;
    if (!checkedPath(ctx, parameters, StateFileStore::Use::Load, path))
        return;
    const StateFileResult result = ctx.bank.loadState(path);
    // Noted before the result is judged, so a driver status is passed on even when the load
    // failed.
    ctx.noteDriverStatus(result.driverStatus);
    reportFileResult(ctx, result);
    if (result.kind != StateFileResult::Kind::Ok)
        return;
    // The inputs are read back from the bank after the load, as the file's contents are not known
    // here. Released switches are noted too, with input 0.
    for (int relay = 1; relay <= kSwitchCount; ++relay)
        ctx.selections.emplace_back(relay, ctx.bank.selectedInput(relay));
}

// ------------------------------------------------------- relay health

constexpr const char* kNoJournal = "no journal is kept";

// A journal that is kept and written: what it says can be trusted.
bool journalUsable(CommandContext& ctx)
{
    // The checks go from no journal, through one still opening, to one that has stopped being
    // written, and only the first that applies is reported.
    if (!ctx.bank.hasJournal()) {
        ctx.fail(kExecutionError, kNoJournal);
        return false;
    }
    if (ctx.bank.journalOpening()) {
        ctx.fail(kExecutionError, "journal opening");
        return false;
    }
    // A value here is the time since when writing has failed; an empty one means the journal is
    // being written.
    if (const std::optional<std::string> since = ctx.bank.journalNotWrittenSince()) {
        ctx.fail(kExecutionError, "journal not written since " + *since);
        return false;
    }
    return true;
}

// The counts are the bank's, with or without a journal; a journal's stored
// counts join them once it has opened.
bool countsKnown(CommandContext& ctx)
{
    // Unlike journalUsable, this does not ask whether a journal exists or is being written,
    // because the counts do not depend on it.
    if (ctx.bank.journalOpening()) {
        ctx.fail(kExecutionError, "journal opening");
        return false;
    }
    return true;
}

void cyclesQuery(CommandContext& ctx, const Parameters& parameters)
{
    std::vector<Channel> channels;
    if (!readChannelList(ctx, parameters, channels) || !countsKnown(ctx))
        return;
    ctx.answer = joined(channels, [&](const Channel& c) { return std::to_string(ctx.bank.cycles(c.relay, c.input)); });
}

// Clearing is refused while the journal opens, since its stored counts would join the cleared ones
// afterwards and the count would not stay cleared.
void clearCycles(CommandContext& ctx, const Parameters& parameters)
{
    std::vector<Channel> channels;
    if (!readChannelList(ctx, parameters, channels) || !countsKnown(ctx))
        return;
    for (const Channel& c : channels)
        ctx.bank.clearCycles(c.relay, c.input);
}

// The diagnoses are answered without quotes, unlike the labels.
void diagnosisQuery(CommandContext& ctx, const Parameters& parameters)
{
    std::vector<int> relays;
    if (!readRelayList(ctx, parameters, relays))
        return;
    ctx.answer = joined(relays, [&](int relay) { return oneLine(ctx.bank.diagnosis(relay)); });
}

void historyQuery(CommandContext& ctx, const Parameters& parameters)
{
    if (!hasCount(ctx, parameters, 1))
        return;
    // Only the parameter's type is checked here. Whether the text is a time is for the bank to
    // say, which reports BadTime if it is not.
    if (parameters[0].type != Parameter::Type::String) {
        ctx.fail(kDataTypeError, "a time is a quoted ISO 8601 string");
        return;
    }
    if (!journalUsable(ctx))
        return;
    const HistoryResult result = ctx.bank.selectionAt(parameters[0].text);
    switch (result.kind) {
    // The same form as ROUTe:CLOSe:STATe?, so a client can compare a past selection with the
    // present one as text.
    case HistoryResult::Kind::Ok: ctx.answer = channelListText(result.inputs); break;
    case HistoryResult::Kind::BadTime: ctx.fail(kIllegalParameterValue, "not an ISO 8601 time"); break;
    case HistoryResult::Kind::NoJournal: ctx.fail(kExecutionError, kNoJournal); break;
    // Unknown is a time before the record begins; Stale is one within a gap in the writing. They
    // get different codes so that a client can tell them apart.
    case HistoryResult::Kind::Unknown: ctx.fail(kDataOutOfRange, "before the journal's first event"); break;
    case HistoryResult::Kind::Stale: ctx.fail(kDataCorruptOrStale, "the journal was not written then"); break;
    }
}

// The first event's time, the number of events and the file's size.
void journalQuery(CommandContext& ctx, const Parameters& parameters)
{
    if (!hasCount(ctx, parameters, 0) || !journalUsable(ctx))
        return;
    // A journal that passed journalUsable may still fail to be read, so the empty result needs its
    // own error.
    const std::optional<JournalSummary> summary = ctx.bank.journalSummary();
    if (!summary) {
        ctx.fail(kExecutionError, "the journal cannot be read");
        return;
    }
    // The time is quoted and the two numbers are not: 12 events in 4096 bytes end the answer with
    // ,12,4096.
    ctx.answer = quoted(oneLine(summary->firstEvent)) + ',' + std::to_string(summary->eventCount) + ','
                 + std::to_string(summary->sizeBytes);
}

// Zero from the card means ready; any other status is answered with its number, so 7 gives
// ERROR,7. A bad status is an answer here and puts nothing in the error queue.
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
    // This is the version of the SCPI standard, not the program's own, which *IDN? gives.
    ctx.answer.emplace("1999.0");
}

// The command table uses these templates from another source file, so a new label key needs a line
// in both groups here or the program does not link.
template void setRelayLabel<LabelKey::InputBank>(CommandContext&, const Parameters&);
template void setRelayLabel<LabelKey::Relay>(CommandContext&, const Parameters&);
template void setRelayLabel<LabelKey::Output>(CommandContext&, const Parameters&);
template void setRelayLabel<LabelKey::OutputName>(CommandContext&, const Parameters&);
template void relayLabelQuery<LabelKey::InputBank>(CommandContext&, const Parameters&);
template void relayLabelQuery<LabelKey::Relay>(CommandContext&, const Parameters&);
template void relayLabelQuery<LabelKey::Output>(CommandContext&, const Parameters&);
template void relayLabelQuery<LabelKey::OutputName>(CommandContext&, const Parameters&);

}  // namespace vornalis::remote::handlers
