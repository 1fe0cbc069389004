/*
 * Holds the remote command set and finds the handler for a received header. CommandTable parses
 * the patterns of kCommands once into nodes, and find() compares a header's nodes with them. A
 * handler checks its parameters with the ScpiArguments readers, works on ctx.bank, and leaves its
 * outcome in the context: a query's text in ctx.answer, an error through ctx.fail, and requests to
 * wait as flags. Commands that move switches go through ctx.drive, or add to ctx.selections when
 * the bank has done the driving itself. Parameters are checked before anything is changed.
 */
#include "remote/ScpiCommands.h"

#include "remote/ScpiArguments.h"
#include "remote/StateFileStore.h"

#include <array>
#include <cctype>
#include <cstddef>
#include <optional>
#include <utility>

namespace vornalis::remote {

namespace {

// One answer per item, comma separated.
template <typename Item, typename Answer>
std::string joined(const std::vector<Item>& items, Answer answer)
{
    // The callable turns one item into its text. An empty vector gives an empty string, which is
    // why nameCatalog handles that case before calling this.
    std::string text;
    for (const Item& item : items) {
        if (!text.empty())
            text += ',';
        text += answer(item);
    }
    return text;
}

// Translates the outcome of a store or a load into the error queue's terms. Ok reports nothing,
// and both unsaved changes and a broken interlock count as settings conflicts.
void reportFileResult(CommandContext& ctx, const StateFileResult& result)
{
    switch (result.kind) {
    case StateFileResult::Kind::Ok: break;
    case StateFileResult::Kind::FileError: ctx.fail(kMassStorageError, result.message); break;
    case StateFileResult::Kind::UnsavedChanges:
        // The bank may name what is unsaved; the fixed text stands in when it gives no message.
        ctx.fail(kSettingsConflict, result.message.empty() ? "labels have unsaved changes" : result.message);
        break;
    case StateFileResult::Kind::Interlock: ctx.fail(kSettingsConflict, "interlock " + result.message); break;
    }
}

// Switches are numbered from 1, and input 0 means no contact closed. Shared by *RST and
// ROUTe:OPEN:ALL.
void releaseAll(CommandContext& ctx)
{
    for (int relay = 1; relay <= kSwitchCount; ++relay)
        ctx.drive(relay, 0);
}

// ------------------------------------------------------------- handlers

void identify(CommandContext& ctx, const Parameters& parameters)
{
    if (!hasCount(ctx, parameters, 0))
        return;
    // *IDN? answers four comma-separated fields: maker, model, card and program version. The last
    // two come from the bank, so oneLine keeps a control character in them from breaking the
    // answer line.
    ctx.answer = "Vornalis,Switch bank 5xSP4T," + oneLine(ctx.bank.cardText()) + ','
                 + oneLine(ctx.bank.programVersion());
}

// IEEE 488.2 10.32: the error queue, the status and enable registers stay
// as they are; a pending *OPC is forgotten.
void reset(CommandContext& ctx, const Parameters& parameters)
{
    if (!hasCount(ctx, parameters, 0))
        return;
    releaseAll(ctx);
    // Only a flag: the handler does not hold the pending *OPC itself, so cancelling is left to
    // whoever runs the command.
    ctx.cancelOperationComplete = true;
}

// Empties the error queue, the event status and the event parts of both status registers, and
// drops a pending *OPC. The enable masks are not touched here, so a client keeps its choice of
// what to be told about.
void clearStatus(CommandContext& ctx, const Parameters& parameters)
{
    if (!hasCount(ctx, parameters, 0))
        return;
    ctx.errors.clear();
    ctx.errors.clearEventStatus();
    ctx.status.operation.clearEvent();
    ctx.status.questionable.clearEvent();
    ctx.cancelOperationComplete = true;
}

// IEEE 488.2 makes this a destructive read: the register is taken, not merely looked at, so a
// client must keep the value it gets.
void eventStatus(CommandContext& ctx, const Parameters& parameters)
{
    if (!hasCount(ctx, parameters, 0))
        return;
    ctx.answer = std::to_string(ctx.errors.takeEventStatus());
}

// readInteger checks the count as well, so there is no separate hasCount. A refused value leaves
// the old mask in force; the range is that of an eight-bit register.
void setEventEnable(CommandContext& ctx, const Parameters& parameters)
{
    long value = 0;
    if (readInteger(ctx, parameters, 0, 255, value))
        ctx.status.eventEnable = int(value);
}

void eventEnableQuery(CommandContext& ctx, const Parameters& parameters)
{
    if (hasCount(ctx, parameters, 0))
        ctx.answer = std::to_string(ctx.status.eventEnable);
}

// Bit 6 of the service request enable is ignored: it would enable itself.
void setServiceEnable(CommandContext& ctx, const Parameters& parameters)
{
    long value = 0;
    // With bit 6 masked out, *SRE 255 is stored as 191, and that is what *SRE? reports.
    if (readInteger(ctx, parameters, 0, 255, value))
        ctx.status.serviceEnable = int(value) & ~kStbMasterSummary;
}

void serviceEnableQuery(CommandContext& ctx, const Parameters& parameters)
{
    if (hasCount(ctx, parameters, 0))
        ctx.answer = std::to_string(ctx.status.serviceEnable);
}

void statusByteQuery(CommandContext& ctx, const Parameters& parameters)
{
    // The error queue and the message-available flag live outside ctx.status, so both are handed
    // in for the byte to reflect the present moment.
    if (hasCount(ctx, parameters, 0))
        ctx.answer = std::to_string(ctx.status.statusByte(ctx.errors, ctx.messageAvailable));
}

void operationCompleteQuery(CommandContext& ctx, const Parameters& parameters)
{
    if (!hasCount(ctx, parameters, 0))
        return;
    // The answer is settled at once, since it can only be "1"; the flag below is what asks for it
    // to be held back until the switches are proven.
    ctx.answer.emplace("1");
    ctx.waitForProof = true;
}

// Unlike *OPC? and *WAI this does not set waitForProof: it records the request, and later commands
// need not wait.
void operationComplete(CommandContext& ctx, const Parameters& parameters)
{
    if (hasCount(ctx, parameters, 0))
        ctx.operationCompleteRequested = true;
}

// Sets the same wait flag as *OPC?, but leaves no answer.
void waitToContinue(CommandContext& ctx, const Parameters& parameters)
{
    if (hasCount(ctx, parameters, 0))
        ctx.waitForProof = true;
}

void selfTest(CommandContext& ctx, const Parameters& parameters)
{
    if (!hasCount(ctx, parameters, 0))
        return;
    const std::vector<std::string> findings = ctx.bank.selfTest();
    // Pushed straight to the queue instead of through ctx.fail, one error per finding, and the
    // query still answers. Two findings give two queued errors and a single "1".
    for (const std::string& finding : findings)
        ctx.errors.push(kSelfTestFailed, finding);
    ctx.answer.emplace(findings.empty() ? "0" : "1");
}

// A switch has one contact closed at a time: two channels of one switch in
// one list are refused.
bool oneChannelPerSwitch(CommandContext& ctx, const std::vector<Channel>& channels)
{
    // One slot more than there are switches, so that numbers from 1 index it directly; slot 0
    // stays unused. This relies on readChannels having refused switches out of range.
    std::array<bool, kSwitchCount + 1> named{};
    for (const Channel& c : channels) {
        // Refuses "(@12,13)", and also "(@12,12)", since a repeat names the same switch twice.
        if (named[std::size_t(c.relay)]) {
            ctx.fail(kIllegalParameterValue, "one channel per switch");
            return false;
        }
        named[std::size_t(c.relay)] = true;
    }
    return true;
}

// The order matters: the list is read, then tested for one channel per switch, then tested against
// the interlocks, and only then driven. Switches that the list does not name are not driven.
void close(CommandContext& ctx, const Parameters& parameters)
{
    std::vector<Channel> channels;
    if (!readChannelList(ctx, parameters, channels))
        return;
    if (!oneChannelPerSwitch(ctx, channels))
        return;
    // Checked whole first: a refused command drives nothing.
    if (const std::optional<std::string> rule = ctx.bank.interlockBroken(channels)) {
        ctx.fail(kSettingsConflict, "interlock " + *rule);
        return;
    }
    for (const Channel& c : channels)
        ctx.drive(c.relay, c.input);
}

void closedQuery(CommandContext& ctx, const Parameters& parameters)
{
    std::vector<Channel> channels;
    if (!readChannelList(ctx, parameters, channels))
        return;
    ctx.answer = joined(channels, [&](const Channel& c) {
        // Selected is not enough: the switch must also be proven. With switch 1 proven on input 2,
        // "(@12,13)" answers "1,0"; before the proof it answers "0,0".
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
        const int input = inputs[std::size_t(relay - 1)];
        // Skips a switch with no input selected (0) and any value that is not an input. Inputs 2,
        // 3, 0, 0, 0 give "(@12,23)".
        if (input < 1 || input > kInputCount)
            continue;
        if (!first)
            answer += ',';
        // The inverse of reading a channel: the switch is the tens digit and the input the units,
        // so switch 2 on input 3 is 23.
        answer += std::to_string(relay * 10 + input);
        first = false;
    }
    return answer + ')';
}

// Lists what is selected without asking whether it is proven, so a channel can appear here while
// ROUTe:CLOSe? still answers 0 for it.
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
    // Unlike channelListText, which goes by switch number, this keeps the order in which an
    // interlock or a route lists its channels.
    return "(@" + joined(channels, [](const Channel& c) { return std::to_string(c.relay * 10 + c.input); }) + ')';
}

// Quoted names, comma separated; "" when there are none.
std::string nameCatalog(const std::vector<NamedChannels>& sets)
{
    // An empty catalog is still an answer: a pair of quotes, so the client has a string to read.
    if (sets.empty())
        return "\"\"";
    // Escaped first and quoted afterwards, so the quotes enclose the text in its final form.
    return joined(sets, [](const NamedChannels& set) { return quoted(oneLine(set.name)); });
}

// A name a route can keep in a file: -224 for one that is empty, starts
// with ";" or "[", or holds "=" or a line break.
bool readSetName(CommandContext& ctx, const Parameter& parameter, std::string& name)
{
    // Asked before readText, so that the error speaks of a name and not of a label.
    if (parameter.type != Parameter::Type::String) {
        ctx.fail(kDataTypeError, "a name is a quoted string");
        return false;
    }
    if (!readText(ctx, parameter, name))
        return false;
    // Leading blanks are skipped only for the test, which makes " ;x" and a name of blanks fail.
    // The name itself is handed on as written, blanks included.
    const std::size_t first = name.find_first_not_of(" \t");
    const std::string_view shown = first == std::string::npos ? std::string_view() : std::string_view(name).substr(first);
    if (shown.empty() || shown.front() == ';' || shown.front() == '[' ||
        name.find_first_of("=\r\n") != std::string::npos) {
        ctx.fail(kIllegalParameterValue, "not a name a route can have");
        return false;
    }
    return true;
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
    std::string name;
    if (!hasCount(ctx, parameters, 1) || !readSetName(ctx, parameters[0], name))
        return;
    // The lookup returns nothing for an unknown name; `missing` is then the error's detail, so
    // interlocks and routes each report in their own words.
    const std::optional<NamedChannels> found = lookup(name);
    if (!found) {
        ctx.fail(kIllegalParameterValue, missing);
        return;
    }
    ctx.answer = channelsInOrder(found->channels);
}

// Only the lookup and the error text differ from routeDefinition; reading the name and formatting
// the channels are answerDefinition's work.
void interlockDefinition(CommandContext& ctx, const Parameters& parameters)
{
    answerDefinition(
        ctx, parameters, [&ctx](const std::string& name) { return ctx.bank.interlock(name); },
        "no interlock of that name");
}

// The name comes first and the channel list second. Nothing is driven, and no interlock is
// consulted here; closeRoute reports a rule that stands in the way when the route is used.
void defineRoute(CommandContext& ctx, const Parameters& parameters)
{
    std::string name;
    std::vector<Channel> channels;
    if (!hasCount(ctx, parameters, 2) || !readSetName(ctx, parameters[0], name)
        || !readChannels(ctx, parameters[1], channels))
        return;
    if (!oneChannelPerSwitch(ctx, channels))
        return;
    if (channels.empty()) {
        ctx.fail(kIllegalParameterValue, "a route needs a channel");
        return;
    }
    // The bank has the last word and gives only yes or no, hence the general error text.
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

// An unknown name is an error, so deleting the same route twice fails the second time.
void deleteRoute(CommandContext& ctx, const Parameters& parameters)
{
    std::string name;
    if (!hasCount(ctx, parameters, 1) || !readSetName(ctx, parameters[0], name))
        return;
    if (!ctx.bank.deleteRoute(name))
        ctx.fail(kIllegalParameterValue, "no route of that name");
}

// As choosing the route in the window; *OPC? waits for all its switches.
void closeRoute(CommandContext& ctx, const Parameters& parameters)
{
    std::string name;
    if (!hasCount(ctx, parameters, 1) || !readSetName(ctx, parameters[0], name))
        return;
    const RouteCloseResult result = ctx.bank.closeRoute(name);
    // An unknown route and a refusal by an interlock both return before the driver status and the
    // selections are recorded, so such a command leaves no switch to wait for.
    if (!result.known) {
        ctx.fail(kIllegalParameterValue, "no route of that name");
        return;
    }
    if (result.refusedBy) {
        ctx.fail(kSettingsConflict, "interlock " + *result.refusedBy);
        return;
    }
    // The bank has driven the switches itself, so ctx.drive is not used. The driver's status and
    // each selection are recorded by hand instead; without the selections a following *OPC? would
    // not know about them.
    ctx.noteDriverStatus(result.driverStatus);
    for (const Channel& c : result.channels)
        ctx.selections.emplace_back(c.relay, c.input);
}

// Releases a switch only if it stands on one of the named channels: "(@12)" does nothing while
// switch 1 is on input 3.
void open(CommandContext& ctx, const Parameters& parameters)
{
    std::vector<Channel> channels;
    if (!readChannelList(ctx, parameters, channels))
        return;
    // The switches are collected before any is driven, so each is released at most once and the
    // comparisons all see the state before the command. Naming all four inputs of switch 1
    // releases it once, whichever was selected.
    std::array<bool, kSwitchCount + 1> release{};
    for (const Channel& c : channels) {
        if (ctx.bank.selectedInput(c.relay) == c.input)
            release[std::size_t(c.relay)] = true;
    }
    for (int relay = 1; relay <= kSwitchCount; ++relay) {
        if (release[std::size_t(relay)])
            ctx.drive(relay, 0);
    }
}

// Needs no comparison with the present selection, unlike open(): every switch is driven to 0.
void openAll(CommandContext& ctx, const Parameters& parameters)
{
    if (!hasCount(ctx, parameters, 0))
        return;
    releaseAll(ctx);
}

// All or nothing: one label busy in the window refuses the whole command.
bool labelsWritable(CommandContext& ctx, const std::vector<std::pair<int, LabelKey>>& targets)
{
    // Only looks and writes nothing. The label setters call it on the full target list before
    // their first setLabel, which is what makes the command all or nothing.
    for (const auto& [relay, key] : targets) {
        if (!ctx.bank.labelWritable(relay, key)) {
            ctx.fail(kSettingsConflict, "the label is being renamed in the window");
            return false;
        }
    }
    return true;
}

// Takes one text and a channel list, and writes the same text to each channel named. Text,
// channels and writability are settled in that order before the first label changes.
void setInputLabel(CommandContext& ctx, const Parameters& parameters)
{
    std::string text;
    std::vector<Channel> channels;
    if (!hasCount(ctx, parameters, 2) || !readText(ctx, parameters[0], text)
        || !readChannels(ctx, parameters[1], channels))
        return;
    std::vector<std::pair<int, LabelKey>> targets;
    // An input's label is addressed by its switch and a key worked out from the input number, so
    // channel 23 becomes switch 2 with the key for input 3.
    for (const Channel& c : channels)
        targets.emplace_back(c.relay, bank::inputLabelKey(c.input));
    if (!labelsWritable(ctx, targets))
        return;
    for (const auto& [relay, key] : targets)
        ctx.bank.setLabel(relay, key, text);
}

// One quoted label per channel, in the order asked. Control characters are escaped before quoting,
// so a label with a line break cannot split the answer.
void inputLabelQuery(CommandContext& ctx, const Parameters& parameters)
{
    std::vector<Channel> channels;
    if (!readChannelList(ctx, parameters, channels))
        return;
    ctx.answer = joined(channels, [&](const Channel& c) {
        return quoted(oneLine(ctx.bank.label(c.relay, bank::inputLabelKey(c.input))));
    });
}

// The key is a template argument because a handler takes only the context and the parameters: each
// row of the table names its own instantiation, and one body serves the input bank, relay, output
// and output name labels.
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

// The reading side of setRelayLabel, with the same keys; it answers one quoted text per switch, in
// the order of the list.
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
    std::string name;
    if (!readFileName(ctx, parameters, name))
        return false;
    // The store applies its rules for the intended use, storing or loading. An error of 0 means
    // accepted; any other value is the error code to report, along with its detail.
    StateFileStore::Checked checked = StateFileStore(ctx.bank.stateFolder()).check(name, use);
    if (checked.error != 0) {
        ctx.fail(checked.error, checked.detail);
        return false;
    }
    // Filled in only on success, so neither storeState nor loadState can reach the bank with a
    // refused name.
    path = std::move(checked.path);
    return true;
}

// The write is the bank's; its result is the only outcome, as the command leaves no answer and no
// selection.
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
    // Noted before the result is examined, so a driver status is passed on even when the load did
    // not succeed.
    ctx.noteDriverStatus(result.driverStatus);
    reportFileResult(ctx, result);
    if (result.kind != StateFileResult::Kind::Ok)
        return;
    // The positions are read back from the bank once the load has succeeded. Switches left open
    // are recorded too, with input 0.
    for (int relay = 1; relay <= kSwitchCount; ++relay)
        ctx.selections.emplace_back(relay, ctx.bank.selectedInput(relay));
}

// ------------------------------------------------------- relay health

constexpr const char* kNoJournal = "no journal is kept";

// A journal that is kept and written: what it says can be trusted.
bool journalUsable(CommandContext& ctx)
{
    // Three separate questions, from the most basic to the most particular: is there a journal,
    // has it finished opening, and is it still being written. The first that fails decides the
    // error.
    if (!ctx.bank.hasJournal()) {
        ctx.fail(kExecutionError, kNoJournal);
        return false;
    }
    if (ctx.bank.journalOpening()) {
        ctx.fail(kExecutionError, "journal opening");
        return false;
    }
    if (const std::optional<std::string> since = ctx.bank.journalNotWrittenSince()) {
        ctx.fail(kExecutionError, "journal not written since " + *since);
        return false;
    }
    return true;
}

void cyclesQuery(CommandContext& ctx, const Parameters& parameters)
{
    std::vector<Channel> channels;
    // The list is read first, so a faulty parameter is reported as such even when there is no
    // usable journal.
    if (!readChannelList(ctx, parameters, channels) || !journalUsable(ctx))
        return;
    ctx.answer = joined(channels, [&](const Channel& c) {
        // A contact for which the bank has no count answers 0, so there is one number for each
        // channel asked.
        return std::to_string(ctx.bank.cycles(c.relay, c.input).value_or(0));
    });
}

// The whole list and the journal are checked before the first count is cleared, so a bad channel
// at the end of the list clears nothing.
void clearCycles(CommandContext& ctx, const Parameters& parameters)
{
    std::vector<Channel> channels;
    if (!readChannelList(ctx, parameters, channels) || !journalUsable(ctx))
        return;
    for (const Channel& c : channels)
        ctx.bank.clearCycles(c.relay, c.input);
}

// Does not ask for a usable journal, unlike the cycle commands. The texts are made one-line but
// are not quoted.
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
    // Only the type is checked here; the bank reads the time itself and answers BadTime for a text
    // it cannot use.
    if (parameters[0].type != Parameter::Type::String) {
        ctx.fail(kDataTypeError, "a time is a quoted ISO 8601 string");
        return;
    }
    if (!journalUsable(ctx))
        return;
    const HistoryResult result = ctx.bank.selectionAt(parameters[0].text);
    switch (result.kind) {
    // Same format as ROUTe:CLOSe:STATe?, so a client can read past and present selections alike.
    // The other kinds each have their own error, which lets it tell a malformed time from one the
    // journal does not cover.
    case HistoryResult::Kind::Ok: ctx.answer = channelListText(result.inputs); break;
    case HistoryResult::Kind::BadTime: ctx.fail(kIllegalParameterValue, "not an ISO 8601 time"); break;
    case HistoryResult::Kind::NoJournal: ctx.fail(kExecutionError, kNoJournal); break;
    case HistoryResult::Kind::Unknown: ctx.fail(kDataOutOfRange, "before the journal's first event"); break;
    case HistoryResult::Kind::Stale: ctx.fail(kDataCorruptOrStale, "the journal was not written then"); break;
    }
}

// The first event's time, the number of events and the file's size.
void journalQuery(CommandContext& ctx, const Parameters& parameters)
{
    if (!hasCount(ctx, parameters, 0) || !journalUsable(ctx))
        return;
    const std::optional<JournalSummary> summary = ctx.bank.journalSummary();
    // A usable journal can still fail to give a summary, so this is tested separately from
    // journalUsable.
    if (!summary) {
        ctx.fail(kExecutionError, "the journal cannot be read");
        return;
    }
    // The time is quoted and the two numbers are not, such as "...",120,8192 for 120 events in
    // 8192 bytes.
    ctx.answer = quoted(oneLine(summary->firstEvent)) + ',' + std::to_string(summary->eventCount) + ','
                 + std::to_string(summary->sizeBytes);
}

// SCPI has this read remove the entry it returns, so a client repeats it until the queue is empty.
void nextError(CommandContext& ctx, const Parameters& parameters)
{
    if (!hasCount(ctx, parameters, 0))
        return;
    ctx.answer = ctx.errors.takeOldest();
}

// Asks only for the size, so the errors stay queued for the reading commands.
void errorCount(CommandContext& ctx, const Parameters& parameters)
{
    if (hasCount(ctx, parameters, 0))
        ctx.answer = std::to_string(ctx.errors.size());
}

// Takes the whole queue in one answer, where nextError takes a single entry.
void allErrors(CommandContext& ctx, const Parameters& parameters)
{
    if (hasCount(ctx, parameters, 0))
        ctx.answer = ctx.errors.takeAll();
}

// ------------------------------------------------------ STATus subsystem

enum class Register { Operation, Questionable };

// Returns a reference into the context, so setMask changes the register itself. The choice is
// fixed at compile time by the table's row.
template <Register which>
StatusRegister& registerOf(CommandContext& ctx)
{
    return which == Register::Operation ? ctx.status.operation : ctx.status.questionable;
}

// Takes the latched events, which SCPI clears on reading; conditionQuery looks at the present
// state and leaves it as it is.
template <Register which>
void eventQuery(CommandContext& ctx, const Parameters& parameters)
{
    if (hasCount(ctx, parameters, 0))
        ctx.answer = std::to_string(registerOf<which>(ctx).takeEvent());
}

template <Register which>
void conditionQuery(CommandContext& ctx, const Parameters& parameters)
{
    if (hasCount(ctx, parameters, 0))
        ctx.answer = std::to_string(registerOf<which>(ctx).condition());
}

// ENABle, PTRansition and NTRansition: 0 to 32767.
template <Register which, std::uint16_t StatusRegister::*field>
void setMask(CommandContext& ctx, const Parameters& parameters)
{
    long value = 0;
    // The upper limit is the register's 15-bit mask, so the cast to 16 bits loses nothing and bit
    // 15 stays 0. The member pointer selects which of the three masks is written.
    if (readInteger(ctx, parameters, 0, StatusRegister::kMask, value))
        registerOf<which>(ctx).*field = std::uint16_t(value);
}

// Reads back the same member that setMask writes; the two rows of a mask must therefore name the
// same register and field.
template <Register which, std::uint16_t StatusRegister::*field>
void maskQuery(CommandContext& ctx, const Parameters& parameters)
{
    if (hasCount(ctx, parameters, 0))
        ctx.answer = std::to_string(registerOf<which>(ctx).*field);
}

// Presets the OPERation and QUEStionable registers only; the *ESE and *SRE masks and the error
// queue are not touched here.
void statusPreset(CommandContext& ctx, const Parameters& parameters)
{
    if (!hasCount(ctx, parameters, 0))
        return;
    ctx.status.operation.preset();
    ctx.status.questionable.preset();
}

void cardQuery(CommandContext& ctx, const Parameters& parameters)
{
    if (!hasCount(ctx, parameters, 0))
        return;
    const long status = ctx.bank.cardStatus();
    // Status 0 is ready; any other status is passed on as a number, so 7 gives "ERROR,7".
    ctx.answer = status == 0 ? std::string("READY") : "ERROR," + std::to_string(status);
}

void versionQuery(CommandContext& ctx, const Parameters& parameters)
{
    if (!hasCount(ctx, parameters, 0))
        return;
    // The SCPI version the command set declares, not the program's own, which is the last field of
    // *IDN?.
    ctx.answer.emplace("1999.0");
}

// A pattern marks the short form by its capitals, puts an optional node in brackets together with
// its colon, and ends in "?" for a query. A command and its query are separate rows.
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
    {"*ESE", setEventEnable},
    {"*ESE?", eventEnableQuery},
    {"*SRE", setServiceEnable},
    {"*SRE?", serviceEnableQuery},
    {"*STB?", statusByteQuery},
    {"*OPC", operationComplete},
    {"*OPC?", operationCompleteQuery},
    {"*WAI", waitToContinue},
    {"*TST?", selfTest},
    {"ROUTe:CLOSe", close},
    {"ROUTe:CLOSe?", closedQuery},
    {"ROUTe:CLOSe:STATe?", closedState},
    {"ROUTe:OPEN", open},
    {"ROUTe:INTerlock:CATalog?", interlockCatalog},
    {"ROUTe:INTerlock:DEFine?", interlockDefinition},
    {"ROUTe:PATH:DEFine", defineRoute},
    {"ROUTe:PATH:DEFine?", routeDefinition},
    {"ROUTe:PATH:CATalog?", routeCatalog},
    {"ROUTe:PATH:DELete", deleteRoute},
    {"ROUTe:PATH:CLOSe", closeRoute},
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
    {"DIAGnostic:RELay:CYCLes?", cyclesQuery},
    {"DIAGnostic:RELay:CYCLes:CLEar", clearCycles},
    {"DIAGnostic:STATe?", diagnosisQuery},
    {"ROUTe:HISTory?", historyQuery},
    {"DIAGnostic:JOURnal?", journalQuery},
    {"SYSTem:ERRor[:NEXT]?", nextError},
    {"SYSTem:ERRor:COUNt?", errorCount},
    {"SYSTem:ERRor:ALL?", allErrors},
    {"SYSTem:CARD?", cardQuery},
    {"SYSTem:VERSion?", versionQuery},
    {"STATus:OPERation[:EVENt]?", eventQuery<Register::Operation>},
    {"STATus:OPERation:CONDition?", conditionQuery<Register::Operation>},
    {"STATus:OPERation:ENABle", setMask<Register::Operation, &StatusRegister::enable>},
    {"STATus:OPERation:ENABle?", maskQuery<Register::Operation, &StatusRegister::enable>},
    {"STATus:OPERation:PTRansition", setMask<Register::Operation, &StatusRegister::positive>},
    {"STATus:OPERation:PTRansition?", maskQuery<Register::Operation, &StatusRegister::positive>},
    {"STATus:OPERation:NTRansition", setMask<Register::Operation, &StatusRegister::negative>},
    {"STATus:OPERation:NTRansition?", maskQuery<Register::Operation, &StatusRegister::negative>},
    {"STATus:QUEStionable[:EVENt]?", eventQuery<Register::Questionable>},
    {"STATus:QUEStionable:CONDition?", conditionQuery<Register::Questionable>},
    {"STATus:QUEStionable:ENABle", setMask<Register::Questionable, &StatusRegister::enable>},
    {"STATus:QUEStionable:ENABle?", maskQuery<Register::Questionable, &StatusRegister::enable>},
    {"STATus:QUEStionable:PTRansition", setMask<Register::Questionable, &StatusRegister::positive>},
    {"STATus:QUEStionable:PTRansition?", maskQuery<Register::Questionable, &StatusRegister::positive>},
    {"STATus:QUEStionable:NTRansition", setMask<Register::Questionable, &StatusRegister::negative>},
    {"STATus:QUEStionable:NTRansition?", maskQuery<Register::Questionable, &StatusRegister::negative>},
    {"STATus:PRESet", statusPreset},
};


bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // Equal lengths are needed before the loop may index both texts. They also rule out
    // abbreviations in between: "SYSTE" matches neither SYST nor SYSTem.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // toupper is undefined for negative values other than EOF, hence the casts for bytes above
        // 7F.
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}
}  // namespace

// Splits each pattern into nodes. "SYSTem:ERRor[:NEXT]?" becomes a query with SYST/SYSTem,
// ERR/ERRor and an optional NEXT. Entries keep the table's order, which find() follows.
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
            // Steps over the colon between nodes, or the one just inside a bracket.
            if (i < p.size() && p[i] == ':')
                ++i;
            while (i < p.size() && p[i] != ':' && p[i] != '[' && p[i] != ']') {
                const char c = p[i];
                node.longForm += c;
                // Everything but lower-case letters belongs to the short form too, so "*IDN" and
                // "NEXT" have identical short and long forms.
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
    // The pattern is used up: it is a match only if the received header is used up as well.
    if (p == pattern.size())
        return n == nodes.size();
    const Node& node = pattern[p];
    // The node is tried against the received one first; if that or the rest fails, an optional
    // node may be skipped. SYST:ERR matches by skipping NEXT. For SYST:ERR:COUN the skip leaves
    // COUN over, so that row fails and the search reaches ERRor:COUNt.
    if (n < nodes.size()
        && (equalsIgnoringCase(nodes[n], node.shortForm) || equalsIgnoringCase(nodes[n], node.longForm))
        && matches(pattern, p + 1, nodes, n + 1))
        return true;
    return node.optional && matches(pattern, p + 1, nodes, n);
}

// The question mark is not part of the nodes: it comes in as `query`, which is what tells *ESE
// from *ESE?. The first matching row wins, and a null handler means the header is unknown, so the
// caller must test for it.
CommandHandler CommandTable::find(const std::vector<std::string_view>& nodes, bool query) const
{
    for (const Entry& entry : fEntries) {
        if (entry.query == query && matches(entry.nodes, 0, nodes, 0))
            return entry.handler;
    }
    return nullptr;
}

}  // namespace vornalis::remote
