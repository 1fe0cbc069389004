/*
 * Follows the switch bank as a listener, turning its calls into event lines and change notices,
 * and its present state into a snapshot of plain values. Labels, diagnoses and routes stay in the
 * bank and are read afresh by snapshot; the feed itself keeps the event lines, the journal's
 * pointer with its last seen state, and the version and client counter handed to it. Where a call
 * makes an event, the event is added before fChanged runs, so that a reader called from there
 * finds it. The bank counts relays from 0, the events and the page from 1.
 */
#include "web/StationFeed.h"

#include "bank/ChannelNumber.h"
#include "bank/SwitchBank.h"
#include "journal/Journal.h"

#include <algorithm>

#include <QDateTime>
#include <QFileInfo>

namespace vornalis::web {

namespace {

std::string utf8(const std::u16string& text)
{
    return QString::fromStdU16String(text).toStdString();
}

// The relay is raised by one and the input taken as it is: relay 1 with input 3 becomes 23. The
// order of the channels is kept, which matters for a route.
std::vector<int> channelNumbers(const std::vector<bank::Channel>& channels)
{
    std::vector<int> numbers;
    for (const bank::Channel& channel : channels)
        numbers.push_back(bank::ChannelNumber{channel.relay + 1, int(channel.input)}.number());
    return numbers;
}

}  // namespace

StationFeed::StationFeed(bank::SwitchBank& bank, std::function<void()> changed)
    : fBank(bank), fChanged(std::move(changed))
{
    fBank.addListener(this);
}

// The bank outlives the feed and would go on calling it, so the feed must leave its listeners
// here.
StationFeed::~StationFeed()
{
    fBank.removeListener(this);
}

void StationFeed::setJournal(journal::Journal* journal, bool configured)
{
    fJournal = journal;
    fJournalConfigured = configured;
    // Takes the present state as the starting point, so that checkJournal reports a later change
    // and not the state the journal came with.
    fJournalWriting = journal && journal->isWriting();
}

StationSnapshot StationFeed::snapshot() const
{
    StationSnapshot station;
    for (int r = 0; r < bank::kSwitchCount; ++r) {
        SwitchSnapshot& s = station.switches[std::size_t(r)];
        const bank::SwitchState& state = fBank.state(r);
        s.relayLabel = utf8(fBank.label(r, bank::LabelKey::Relay));
        s.inputBankLabel = utf8(fBank.label(r, bank::LabelKey::InputBank));
        s.outputLabel = utf8(fBank.label(r, bank::LabelKey::Output));
        s.outputNameLabel = utf8(fBank.label(r, bank::LabelKey::OutputName));
        for (int k = 1; k <= bank::kInputCount; ++k) {
            InputSnapshot& input = s.inputs[std::size_t(k - 1)];
            input.label = utf8(fBank.label(r, bank::inputLabelKey(k)));
            // positions is indexed by k itself, while the snapshot's inputs start at 0.
            input.pin = fBank.positions(r)[std::size_t(k)].guiBit;
            input.closures = fBank.closures(r, k);
        }
        s.selected = isInput(state.selected) ? int(state.selected) : 0;
        s.proven = state.proven;
        s.diagnosis = bank::diagnosisText(state.diagnosis);
        s.fault = bank::isFault(state.diagnosis);
        const bank::ProofTimes::Histogram& proofs = fBank.proofTimes().histogram(r);
        // Pairs each bound with the count at the same index; atMost and kBoundsMs must therefore
        // keep the same order and length.
        for (std::size_t i = 0; i < proofs.atMost.size(); ++i)
            s.proofBuckets.emplace_back(bank::ProofTimes::kBoundsMs[i], proofs.atMost[i]);
        s.proofCount = proofs.count;
        s.proofSumMs = proofs.sumMs;
        s.diagnosisSinceMs = state.diagnosed ? state.diagnosisSinceMs : 0;
    }
    const bank::CardStatus& card = fBank.cardStatus();
    station.cardOk = card.state() == bank::CardStatus::State::Ready;
    station.cardText = card.text();
    // The last error is passed on in the Error state alone, so an old failure does not show beside
    // a ready card.
    station.cardError = card.state() == bank::CardStatus::State::Error ? card.lastError() : 0;
    for (const bank::StatusItem& item : fBank.statusItems())
        station.status.push_back({item.text, item.alarm, item.detail});
    station.journalConfigured = fJournalConfigured;
    // Asks the journal itself instead of using fJournalWriting, which may be behind until
    // checkJournal next runs.
    station.journalWriting = fJournal && fJournal->isWriting();
    station.journalFile = fJournal ? QFileInfo(fJournal->path()).fileName().toStdString() : std::string();
    station.remoteClients = fRemoteClients ? fRemoteClients() : 0;
    station.version = fVersion;
    // These point at the bank's own rules and are matched by address below, so the loop must take
    // each rule by reference: a copy's address would match none.
    const std::vector<const bank::InterlockRule*> broken = fBank.rulesBrokenOnCard();
    for (const bank::InterlockRule& rule : fBank.interlocks()) {
        InterlockSnapshot& item = station.interlocks.emplace_back();
        item.name = utf8(rule.name);
        item.channels = channelNumbers(rule.channels);
        item.text = utf8(bank::channelsText(rule.channels));
        item.broken = std::find(broken.begin(), broken.end(), &rule) != broken.end();
    }
    for (const bank::Route& route : fBank.routes())
        station.routes.push_back({utf8(route.name), channelNumbers(route.channels), utf8(bank::channelsText(route.channels))});
    // The distance from the vector's first element is the index: a pointer to the third route
    // gives 2. This holds only while routeInEffect points into routes().
    if (const bank::Route* inEffect = fBank.routeInEffect())
        station.routeInEffect = int(inEffect - fBank.routes().data());
    return station;
}

// Reports a change in either direction and once for each: repeated calls while the state stays the
// same add no event.
void StationFeed::checkJournal()
{
    const bool writing = fJournal && fJournal->isWriting();
    if (writing == fJournalWriting)
        return;
    fJournalWriting = writing;
    addEvent(0, writing ? QStringLiteral("Journal written") : QStringLiteral("Journal stopped"));
    fChanged();
}

// Gives a text such as "input 2 selected (...)", with the origin's name in the brackets; a card
// status other than 0 is put at the end.
void StationFeed::selectionMade(const bank::SelectionReport& report)
{
    const int relay = report.relay + 1;
    QString text = isInput(report.input)
                       ? QStringLiteral("input %1 selected").arg(int(report.input))
                       : QStringLiteral("released");
    text += QStringLiteral(" (%1)").arg(QString::fromLatin1(bank::originName(report.origin)));
    if (report.status != 0)
        text += QStringLiteral(", card status %1").arg(report.status);
    addEvent(relay, text);
    fChanged();
}

void StationFeed::switchStateChanged(int relay)
{
    const bank::SwitchState& state = fBank.state(relay);
    QString text = QString::fromStdString(bank::diagnosisText(state.diagnosis));
    // Proof is mentioned only while an input is selected; a released switch shows its diagnosis
    // alone.
    if (isInput(state.selected))
        text += state.proven ? QStringLiteral(", proven") : QStringLiteral(", not proven");
    addEvent(relay + 1, text);
    fChanged();
}

void StationFeed::cardStatusChanged(const bank::CardStatus& status)
{
    addEvent(0, QString::fromStdString(status.text()));
    fChanged();
}

// No event line is made for a label: the next snapshot reads the new one from the bank, so the
// notice is enough.
void StationFeed::labelChanged(int, bank::LabelKey)
{
    fChanged();
}

void StationFeed::statusChanged()
{
    fChanged();
}

void StationFeed::routesChanged()
{
    fChanged();
}

void StationFeed::addEvent(int relay, QString text)
{
    fEvents.push_back({QDateTime::currentMSecsSinceEpoch(), relay, std::move(text)});
    // New lines join at the back, so the front is the oldest: the 21st event drops the first.
    while (fEvents.size() > kEventLines)
        fEvents.pop_front();
}

}  // namespace vornalis::web
