#include "remote/BankAccess.h"

#include "bank/StationFiles.h"
#include "bank/SwitchBank.h"
#include "journal/Journal.h"
#include <QDateTime>

#include <exception>
#include <utility>

namespace vornalis::remote {

BankAccess::BankAccess(bank::SwitchBank& bank, bank::StationFiles& files, QString configDir, std::string cardText,
                       std::string version)
    : fBank(bank), fFiles(files), fConfigDir(std::move(configDir)), fCardText(std::move(cardText)),
      fVersion(std::move(version))
{
}

bank::DriveMode BankAccess::driveMode() const
{
    return fDriveMode ? fDriveMode() : bank::DriveMode::BitWrite;
}

int BankAccess::selectedInput(int relay) const
{
    return fBank.state(relay - 1).selected;
}

bool BankAccess::proven(int relay) const
{
    return fBank.state(relay - 1).proven;
}

std::uint32_t BankAccess::select(int relay, int input)
{
    return fBank.select(relay - 1, static_cast<TLine>(input), driveMode(), bank::SelectionOrigin::Remote).status;
}

std::uint32_t BankAccess::release(int relay)
{
    return fBank.select(relay - 1, ilNone, driveMode(), bank::SelectionOrigin::Remote).status;
}

void BankAccess::readBack(int relay)
{
    fBank.readForWait({relay - 1});
}

long long BankAccess::selectionAgeMs(int relay) const
{
    const std::int64_t at = fBank.state(relay - 1).selectedAtMs;
    return at < 0 ? -1 : fBank.steadyNowMs() - at;
}

std::string BankAccess::label(int relay, LabelKey key) const
{
    return QString::fromStdU16String(fBank.label(relay - 1, key)).toStdString();
}

void BankAccess::setLabel(int relay, LabelKey key, const std::string& text)
{
    fBank.renameLabel(relay - 1, key, QString::fromStdString(text).toStdU16String());
}

bool BankAccess::labelWritable(int relay, LabelKey key) const
{
    return !fLabelWritable || fLabelWritable(relay - 1, key);
}

StateFileResult BankAccess::storeState(const std::string& path)
{
    try {
        fFiles.save(QString::fromStdString(path).toStdU16String());
    } catch (const std::exception& e) {
        return {StateFileResult::Kind::FileError, e.what()};
    }
    return {};
}

StateFileResult BankAccess::loadState(const std::string& path)
{
    if (fBank.labelsChanged())
        return {StateFileResult::Kind::UnsavedChanges, {}};
    StateFileResult result;
    try {
        result.driverStatus = fFiles.loadNamed(QString::fromStdString(path).toStdU16String(), driveMode());
    } catch (const std::exception& e) {
        return {StateFileResult::Kind::FileError, e.what()};
    }
    return result;
}

std::string BankAccess::diagnosis(int relay) const
{
    return bank::diagnosisText(fBank.state(relay - 1).diagnosis);
}

std::optional<long long> BankAccess::cycles(int relay, int input) const
{
    if (!fJournal)
        return std::nullopt;
    return fJournal->closures(relay, input);
}

bool BankAccess::clearCycles(int relay, int input)
{
    if (!fJournal)
        return false;
    fJournal->clearClosures(relay, input);
    return true;
}

HistoryResult BankAccess::selectionAt(const std::string& isoTime)
{
    // Floored: 12:00:00.9999 is before an event at 12:00:01.000.
    const QDateTime when = journal::parseJournalTime(QString::fromStdString(isoTime));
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
    for (std::size_t i = 0; i < result.inputs.size(); ++i)
        result.inputs[i] = at.selection[i];
    return result;
}

bool BankAccess::journalStopped() const
{
    // While the file is still being opened the journal is not stopped.
    return fJournal && !fJournal->isWriting() && !fJournal->stoppedReason().isEmpty();
}

std::optional<std::string> BankAccess::journalNotWrittenSince() const
{
    if (!journalStopped())
        return std::nullopt;
    QDateTime since = fJournal->notWrittenSince();
    // A refused file holds nothing of this run: nothing is written from now on.
    if (!since.isValid())
        since = QDateTime::currentDateTimeUtc();
    return since.toUTC().toString(Qt::ISODateWithMs).toStdString();
}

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
    return status.state() == bank::CardStatus::State::Error ? long(status.lastError()) : 0L;
}

}  // namespace vornalis::remote
