/*
 * Carries out remote commands on the switch bank, the station files and the journal by translating
 * each call and its answer. Outside, relays count from 1 and text is UTF-8; inside, relays count
 * from 0 and names are UTF-16, while input numbers keep their value. Selections go out with the
 * bank's current drive mode and the address last given to setClientAddress(), so that address must
 * be set before a client's command runs. Store and load turn exceptions into result kinds. The
 * journal pointer may be null, and the history and journal health queries allow for that.
 */
#include "remote/BankAccess.h"

#include "bank/StationFiles.h"
#include "bank/SwitchBank.h"
#include "configfile/Utf8.h"
#include "journal/Journal.h"
#include <QDateTime>

#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

namespace vornalis::remote {

namespace {

// Not through QString: its UTF-8 and UTF-16 readers drop a leading
// byte-order mark, which a name may hold and a file keeps.
std::u16string utf16(const std::string& text)
{
    return Utf8::decode(text);
}

std::string utf8(const std::u16string& text)
{
    return Utf8::encode(text);
}

// The reverse of the conversions in defineRoute() and interlockBroken(): bank channel {0, 3}
// becomes remote channel {1, 3}, since just the relay is shifted.
std::vector<Channel> toRemote(const std::vector<bank::Channel>& channels)
{
    std::vector<Channel> remote;
    for (const bank::Channel& c : channels)
        remote.push_back({c.relay + 1, int(c.input)});
    return remote;
}

NamedChannels toRemote(const std::u16string& name, const std::vector<bank::Channel>& channels)
{
    return {utf8(name), toRemote(channels)};
}

}  // namespace

BankAccess::BankAccess(bank::SwitchBank& bank, bank::StationFiles& files, QString configDir, std::string cardText,
                       std::string version)
    : fBank(bank), fFiles(files), fConfigDir(std::move(configDir)), fCardText(std::move(cardText)),
      fVersion(std::move(version))
{
}

bool BankAccess::settling(int relay) const
{
    return fBank.settling(relay - 1);
}

bank::DriveMode BankAccess::driveMode() const
{
    return fBank.driveMode();
}

int BankAccess::selectedInput(int relay) const
{
    return fBank.state(relay - 1).selected;
}

bool BankAccess::proven(int relay) const
{
    return fBank.state(relay - 1).proven;
}

// The caller gives a relay counted from 1 and a valid input; neither is checked here. Just the
// status of the bank's result is passed on, so a caller that wants the name of a broken rule asks
// interlockBroken().
std::uint32_t BankAccess::select(int relay, int input)
{
    return fBank.select(relay - 1, static_cast<TLine>(input), driveMode(), bank::SelectionOrigin::Remote, {}, fPeer)
        .status;
}

std::uint32_t BankAccess::release(int relay)
{
    // Opening a relay is a selection of ilNone, so it takes the same path through the bank as
    // select(), with the same drive mode, origin and peer.
    return fBank.select(relay - 1, ilNone, driveMode(), bank::SelectionOrigin::Remote, {}, fPeer).status;
}

void BankAccess::readBack(int relay)
{
    fBank.readForWait({relay - 1});
}

// Hands the bank all the moves in one call, so that they are judged together and not one by one.
// Relay 2 on input 3 goes in as move {1, 3}. The drive mode is the one select() would use; with
// another, the check could judge a different course of switching from the one that follows.
std::optional<std::string> BankAccess::interlockBroken(const std::vector<Channel>& selections)
{
    std::vector<bank::Move> moves;
    for (const Channel& c : selections)
        moves.push_back({c.relay - 1, static_cast<TLine>(c.input)});
    const std::optional<bank::InterlockRefusal> refusal = fBank.checkMovesOnCard(moves, driveMode());
    if (!refusal)
        return std::nullopt;
    return utf8(refusal->rule);
}

std::vector<NamedChannels> BankAccess::interlocks() const
{
    std::vector<NamedChannels> rules;
    for (const bank::InterlockRule& rule : fBank.interlocks())
        rules.push_back(toRemote(rule.name, rule.channels));
    return rules;
}

std::vector<NamedChannels> BankAccess::routes() const
{
    std::vector<NamedChannels> routes;
    for (const bank::Route& route : fBank.routes())
        routes.push_back(toRemote(route.name, route.channels));
    return routes;
}

std::optional<NamedChannels> BankAccess::interlock(const std::string& name) const
{
    const std::u16string wanted = bank::trimmedName(utf16(name));
    for (const bank::InterlockRule& rule : fBank.interlocks()) {
        // The answer carries the rule's name as the bank holds it, which need not be spelled as
        // the client asked for it. The first match ends the search.
        if (bank::sameName(rule.name, wanted))
            return toRemote(rule.name, rule.channels);
    }
    return std::nullopt;
}

std::optional<NamedChannels> BankAccess::route(const std::string& name) const
{
    if (const bank::Route* found = fBank.route(utf16(name)))
        return toRemote(found->name, found->channels);
    return std::nullopt;
}

// Relay 3 on input 2 is handed over as {2, 2}. Ranges are not checked here: relay 0 would become
// index -1, so the caller must have checked the channels.
bool BankAccess::defineRoute(const std::string& name, const std::vector<Channel>& channels)
{
    std::vector<bank::Channel> bankChannels;
    for (const Channel& c : channels)
        bankChannels.push_back({c.relay - 1, static_cast<TLine>(c.input)});
    return fBank.defineRoute(utf16(name), bankChannels);
}

bool BankAccess::deleteRoute(const std::string& name)
{
    return fBank.deleteRoute(utf16(name));
}

RouteCloseResult BankAccess::closeRoute(const std::string& name)
{
    RouteCloseResult result;
    const bank::Route* found = fBank.route(utf16(name));
    // An unknown name returns before known is set and before anything is switched.
    if (!found)
        return result;
    result.known = true;
    // Filled in before the selection, so a refused route still reports which channels it would
    // have closed.
    result.channels = toRemote(found->channels);
    // The origin passed is Route, where select() passes Remote.
    const std::optional<bank::SequenceResult> made = fBank.selectRoute(found->name, driveMode(), bank::SelectionOrigin::Route, fPeer);
    if (made && made->refusal)
        result.refusedBy = utf8(made->refusal->rule);
    // Set apart from the refusal above: a result that names a rule also brings its status along.
    // Without a result both fields keep their initial values.
    if (made)
        result.driverStatus = made->status;
    return result;
}

long long BankAccess::selectionAgeMs(int relay) const
{
    const std::int64_t at = fBank.state(relay - 1).selectedAtMs;
    // A negative time stands for no known selection time and gives -1; 0 is a valid time. Both
    // times come from the bank's own clock: selected at 1200 and asked at 5000 gives 3800.
    return at < 0 ? -1 : fBank.steadyNowMs() - at;
}

std::vector<std::string> BankAccess::interlocksBrokenOnCard() const
{
    std::vector<std::string> names;
    for (const bank::InterlockRule* rule : fBank.rulesBrokenOnCard())
        names.push_back(Utf8::encode(rule->name));
    return names;
}

std::string BankAccess::selectionOrigin(int relay) const
{
    return bank::originName(fBank.state(relay - 1).origin);
}

std::string BankAccess::label(int relay, LabelKey key) const
{
    return utf8(fBank.label(relay - 1, key));
}

// Does not ask labelWritable() itself; the caller has to do so first, or the text goes to the bank
// while the rename box is open on that label.
void BankAccess::setLabel(int relay, LabelKey key, const std::string& text)
{
    fBank.renameLabel(relay - 1, key, utf16(text));
}

bool BankAccess::labelWritable(int relay, LabelKey key) const
{
    // Not while the window's rename box is open on it.
    const std::optional<bank::LabelRef>& renaming = fBank.labelBeingRenamed();
    // Both relay and key must match to block the write. With the box open on one label of relay 2
    // (index 1), that relay's other labels stay writable.
    return !(renaming && renaming->relay == relay - 1 && renaming->key == key);
}

StateFileResult BankAccess::storeState(const std::string& path)
{
    try {
        const std::u16string file = utf16(path);
        // Someone's other file under that name is left as it is, in the
        // words a load of it would get.
        std::error_code error;
        // With the error_code form a failed lookup does not throw but counts as no file, and
        // save() then meets the problem itself. A foreign file makes the check throw, which skips
        // save() below.
        if (std::filesystem::exists(std::filesystem::path(file), error))
            bank::StationFiles::checkIsConfiguration(file);
        fFiles.save(file);
    } catch (const std::exception& e) {
        return {StateFileResult::Kind::FileError, e.what()};
    }
    return {};
}

StateFileResult BankAccess::loadState(const std::string& path)
{
    // Asked before the file is touched, so that labels not yet saved are not lost to a load.
    if (fBank.labelsChanged())
        return {StateFileResult::Kind::UnsavedChanges, {}};
    StateFileResult result;
    try {
        result.driverStatus = fFiles.loadNamed(QString::fromStdString(path).toStdU16String(), driveMode());
    } catch (const bank::InterlockError& e) {
        // Keeps the rule's name apart from file errors. This handler must stay ahead of the
        // general one, which would otherwise take any exception derived from std::exception.
        return {StateFileResult::Kind::Interlock, utf8(e.refusal().rule)};
    } catch (const std::exception& e) {
        return {StateFileResult::Kind::FileError, e.what()};
    }
    return result;
}

std::string BankAccess::diagnosis(int relay) const
{
    return bank::diagnosisText(fBank.state(relay - 1).diagnosis);
}

long long BankAccess::cycles(int relay, int input) const
{
    return fBank.closures(relay - 1, input);
}

void BankAccess::clearCycles(int relay, int input)
{
    fBank.clearClosures(relay - 1, input);
}

HistoryResult BankAccess::selectionAt(const std::string& isoTime)
{
    // Floored: 12:00:00.9999 is before an event at 12:00:01.000. Without a
    // zone the time is UTC, as an instrument reads it.
    const QDateTime when = journal::parseJournalTime(QString::fromStdString(isoTime), Qt::UTC);
    // The time is judged before the journal, so a malformed time gives BadTime even when no
    // journal is kept.
    if (!when.isValid())
        return {HistoryResult::Kind::BadTime, {}};
    if (!fJournal)
        return {HistoryResult::Kind::NoJournal, {}};
    const journal::SelectionAt at = fJournal->selectionAt(when);
    if (at.kind == journal::SelectionAt::Kind::BeforeFirst)
        return {HistoryResult::Kind::Unknown, {}};
    if (at.kind == journal::SelectionAt::Kind::Stale)
        return {HistoryResult::Kind::Stale, {}};
    HistoryResult result;
    // The result's size sets the bound, so the journal's selection must hold at least as many
    // entries.
    for (std::size_t i = 0; i < result.inputs.size(); ++i)
        result.inputs[i] = at.selection[i];
    return result;
}

bool BankAccess::journalStopped() const
{
    // While the file is still being opened the journal is not stopped.
    return fJournal && !fJournal->isWriting() && !fJournal->isOpening();
}

// Can block the caller for up to kJournalOpeningWaitMs. True means that the wait ran out with the
// file still being opened. journalStopped() is false during the opening too, so it alone cannot
// tell opening from writing.
bool BankAccess::journalOpening() const
{
    // A query a moment after the start waits for the opening rather than
    // answer that the journal is not written.
    return fJournal && !fJournal->waitWhileOpening(kJournalOpeningWaitMs);
}

std::optional<std::string> BankAccess::journalNotWrittenSince() const
{
    // False without a journal as well, so past this check fJournal is not null.
    if (!journalStopped())
        return std::nullopt;
    QDateTime since = fJournal->notWrittenSince();
    // A refused file holds nothing of this run: nothing is written from now on.
    if (!since.isValid())
        since = QDateTime::currentDateTimeUtc();
    return since.toUTC().toString(Qt::ISODateWithMs).toStdString();
}

// Empty both when no journal is kept and when the journal has no summary to give. A summary
// without a valid first event leaves firstEvent at its initial value.
std::optional<JournalSummary> BankAccess::journalSummary() const
{
    if (!fJournal)
        return std::nullopt;
    const std::optional<journal::JournalSummary> held = fJournal->summary();
    if (!held)
        return std::nullopt;
    JournalSummary summary;
    if (held->firstEvent.isValid())
        summary.firstEvent = held->firstEvent.toString(Qt::ISODateWithMs).toStdString();
    summary.eventCount = held->eventCount;
    summary.sizeBytes = held->sizeBytes;
    return summary;
}

std::vector<std::string> BankAccess::selfTest()
{
    return fBank.selfTest();
}

long BankAccess::cardStatus() const
{
    const bank::CardStatus& status = fBank.cardStatus();
    // The last error counts only while the state is Error; in other states the answer is 0,
    // whatever error the status still holds.
    return status.state() == bank::CardStatus::State::Error ? long(status.lastError()) : 0L;
}

LockKey BankAccess::newLockKey()
{
    return fBank.newLockKey();
}

bool BankAccess::requestLock(LockKey key, const std::string& owner, bool once)
{
    // How repeated requests under one key are counted is left to the bank; this only picks the
    // nesting it is asked for.
    return fBank.requestLock(key, owner, once ? bank::StationLock::Nesting::Once : bank::StationLock::Nesting::Nested);
}

bool BankAccess::releaseLock(LockKey key)
{
    return fBank.releaseLock(key);
}

void BankAccess::endLockSession(LockKey key)
{
    fBank.endLockSession(key);
}

std::optional<std::string> BankAccess::lockOwner() const
{
    return fBank.lockOwner();
}

std::optional<std::string> BankAccess::lockedAgainst(LockKey key) const
{
    return fBank.lockedAgainst(key);
}

}  // namespace vornalis::remote
