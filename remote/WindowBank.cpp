#include "remote/WindowBank.h"

#include "bank/ReadbackDecision.h"
#include "bank/SwitchDiagnosis.h"
#include "dio/Halvex.h"
#include "journal/Journal.h"
#include "mainwindow/Ostrel_Unit1.h"
#include "switchview/RelayColours.h"
#include "widgets/RotatableLabel.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <exception>
#include <utility>

namespace vornalis::remote {

WindowBank::WindowBank(TOstrelForm& form, QString configDir, std::string cardText, std::string version)
    : fForm(form), fConfigDir(std::move(configDir)), fCardText(std::move(cardText)), fVersion(std::move(version)),
      fListener(std::make_unique<QObject>())
{
    // Every selection, whoever made it, starts its switch's age.
    QObject::connect(&form, &TOstrelForm::selectionMade, fListener.get(),
                     [this](int relay, TLine, TLine, bank::SelectionOrigin) {
                         fSelectedAt[std::size_t(relay)] = std::chrono::steady_clock::now();
                     });
}

WindowBank::~WindowBank() = default;

TRelayFrame& WindowBank::frame(int relay) const
{
    return *fForm.relay(relay - 1);
}

int WindowBank::selectedInput(int relay) const
{
    return frame(relay).SelPosition;
}

bool WindowBank::proven(int relay) const
{
    const TRelayFrame& f = frame(relay);
    return f.bReadbackCorrectly && f.SelPosition == f.ActualPosition;
}

std::uint32_t WindowBank::statusAfterCalls() const
{
    const bank::CardStatus& status = fForm.cardStatus();
    return status.state() == bank::CardStatus::State::Error ? status.lastError() : 0;
}

std::uint32_t WindowBank::select(int relay, int input)
{
    const TOstrelForm::SelectionOriginScope remote(fForm, bank::SelectionOrigin::Remote);
    frame(relay).doSelectInput(static_cast<TLine>(input));
    return statusAfterCalls();
}

std::uint32_t WindowBank::release(int relay)
{
    const TOstrelForm::SelectionOriginScope remote(fForm, bank::SelectionOrigin::Remote);
    frame(relay).doSelectInput(ilNone);
    return statusAfterCalls();
}

// As one frame of a readback tick; the diagnosis is made from the tick
// counts as they stand (a tick's count is the timer's alone).
void WindowBank::readBack(int relay)
{
    TRelayFrame& f = frame(relay);
    bank::SwitchReads reads{};
    for (int line = ilRight; line <= ilTop; ++line) {
        std::uint8_t level = 0;
        bank::BitRead& read = reads[std::size_t(line - ilRight)];
        read.status = ReadInputBit(f.DeviceIndex, f.RelayPosition[std::size_t(line)].iBit, &level);
        read.level = level;
        fForm.recordCardStatus(read.status);
    }
    const bank::ReadbackOutcome outcome =
        bank::decideReadback(f.SelPosition, f.ActualPosition, reads, fForm.bSimulateSuccess->isChecked());
    f.ActualPosition = outcome.actualPosition;
    f.bReadbackCorrectly = outcome.readbackCorrectly;
    f.outputStroke.setColor(f.bReadbackCorrectly ? kGreen : kDarkRed);
    f.doDrawArrow();
    f.showDiagnosis(bank::diagnose(f.SelPosition, reads, f.DiagnosisTracker.ticksSinceRelease()),
                    QDateTime::currentDateTimeUtc());
    f.update();
}

long long WindowBank::selectionAgeMs(int relay) const
{
    if (frame(relay).SelPosition == ilNone)
        return -1;
    const auto at = fSelectedAt[std::size_t(relay)];
    if (at == std::chrono::steady_clock::time_point{})
        return -1;  // selected before the bank was watched: its age is unknown
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - at).count();
}

RotatableLabel* WindowBank::findLabel(int relay, LabelKey key) const
{
    // The configuration file names labels by their object names; so do we.
    const QString name = QString::fromLatin1(labelKeyName(key));
    for (RotatableLabel* label : frame(relay).labels()) {
        if (label->objectName() == name)
            return label;
    }
    return nullptr;
}

std::string WindowBank::label(int relay, LabelKey key) const
{
    const RotatableLabel* found = findLabel(relay, key);
    return found ? found->text().toStdString() : std::string();
}

void WindowBank::setLabel(int relay, LabelKey key, const std::string& text)
{
    if (RotatableLabel* found = findLabel(relay, key))
        fForm.renameLabel(found, QString::fromStdString(text));
}

bool WindowBank::labelWritable(int relay, LabelKey key) const
{
    return !(fForm.inEditMode && fForm.LabelBeingEdited && fForm.LabelBeingEdited == findLabel(relay, key));
}

StateFileResult WindowBank::storeState(const std::string& path)
{
    try {
        fForm.saveConfigurationTo(QString::fromStdString(path));
    } catch (const std::exception& e) {
        return {StateFileResult::Kind::FileError, e.what()};
    }
    return {};
}

StateFileResult WindowBank::loadState(const std::string& path)
{
    if (fForm.labelsChanged())
        return {StateFileResult::Kind::UnsavedChanges, {}};
    try {
        fForm.loadNamedConfigurationFile(QString::fromStdString(path));
    } catch (const std::exception& e) {
        return {StateFileResult::Kind::FileError, e.what()};
    }
    StateFileResult result;
    result.driverStatus = statusAfterCalls();
    return result;
}

std::string WindowBank::diagnosis(int relay) const
{
    return bank::diagnosisText(frame(relay).LastDiagnosis);
}

std::optional<long long> WindowBank::cycles(int relay, int input) const
{
    if (!fJournal)
        return std::nullopt;
    return fJournal->closures(relay, input);
}

bool WindowBank::clearCycles(int relay, int input)
{
    if (!fJournal)
        return false;
    fJournal->clearClosures(relay, input);
    return true;
}

HistoryResult WindowBank::selectionAt(const std::string& isoTime)
{
    const QDateTime when = QDateTime::fromString(QString::fromStdString(isoTime), Qt::ISODateWithMs);
    if (!when.isValid())
        return {HistoryResult::Kind::BadTime, {}};
    if (!fJournal)
        return {HistoryResult::Kind::NoJournal, {}};
    const std::optional<journal::Selection> selection = fJournal->selectionAt(when);
    if (!selection)
        return {HistoryResult::Kind::Unknown, {}};
    HistoryResult result;
    for (std::size_t i = 0; i < result.inputs.size(); ++i)
        result.inputs[i] = (*selection)[i];
    return result;
}

bool WindowBank::journalStopped() const
{
    return fJournal != nullptr && !fJournal->isWriting();
}

std::optional<JournalSummary> WindowBank::journalSummary() const
{
    if (fJournal == nullptr)
        return std::nullopt;
    fJournal->flush();
    QSqlQuery query(QSqlDatabase::database(fJournal->connectionName(), false));
    if (!query.exec(QStringLiteral("SELECT MIN(t), COUNT(*) FROM event")) || !query.next())
        return std::nullopt;
    JournalSummary summary;
    if (!query.value(0).isNull())
        summary.firstEvent = QDateTime::fromMSecsSinceEpoch(query.value(0).toLongLong(), Qt::UTC)
                                 .toString(Qt::ISODateWithMs)
                                 .toStdString();
    summary.eventCount = query.value(1).toLongLong();
    summary.sizeBytes = QFileInfo(fJournal->path()).size();
    return summary;
}

// Reads every contact once; moves nothing and changes no proof.
std::vector<std::string> WindowBank::selfTest()
{
    std::vector<std::string> findings;
    for (int relay = 1; relay <= kSwitchCount; ++relay) {
        const TRelayFrame& f = frame(relay);
        const std::string name = "switch " + std::to_string(relay);
        int set = 0;
        bool readable = true;
        for (int line = ilRight; line <= ilTop; ++line) {
            std::uint8_t level = 0;
            const std::uint32_t status = ReadInputBit(f.DeviceIndex, f.RelayPosition[std::size_t(line)].iBit, &level);
            if (status != 0) {
                findings.push_back(name + " input " + std::to_string(line) + ": card status " + std::to_string(status));
                readable = false;
            } else if (level != 0) {
                set |= 1 << line;
                if (f.SelPosition == ilNone)
                    findings.push_back(name + " input " + std::to_string(line) + " reads set without a selection");
            }
        }
        if (readable && f.SelPosition != ilNone && set != (1 << f.SelPosition))
            findings.push_back(name + " input " + std::to_string(f.SelPosition) + " is not proven");
    }
    return findings;
}

long WindowBank::cardStatus() const
{
    const bank::CardStatus& status = fForm.cardStatus();
    return status.state() == bank::CardStatus::State::Error ? long(status.lastError()) : 0L;
}

}  // namespace vornalis::remote
