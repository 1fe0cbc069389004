#include "remote/BankAccess.h"

#include "bank/StationFiles.h"
#include "bank/SwitchBank.h"
#include "journal/Journal.h"
#include "platform/TPath.h"

#include <QDateTime>
#include <QDir>

#include <exception>
#include <utility>

namespace vornalis::remote {

namespace {

bank::LabelKey toBank(LabelKey key)
{
    switch (key) {
    case LabelKey::InputBank: return bank::LabelKey::InputBank;
    case LabelKey::Relay: return bank::LabelKey::Relay;
    case LabelKey::Output: return bank::LabelKey::Output;
    case LabelKey::OutputName: return bank::LabelKey::OutputName;
    case LabelKey::Right: return bank::LabelKey::Right;
    case LabelKey::Bottom: return bank::LabelKey::Bottom;
    case LabelKey::Left: return bank::LabelKey::Left;
    case LabelKey::Top: return bank::LabelKey::Top;
    }
    return bank::LabelKey::Relay;
}

}  // namespace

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

void BankAccess::select(int relay, int input)
{
    fBank.select(relay - 1, static_cast<TLine>(input), driveMode(), bank::SelectionOrigin::Remote);
}

void BankAccess::release(int relay)
{
    fBank.select(relay - 1, ilNone, driveMode(), bank::SelectionOrigin::Remote);
}

std::string BankAccess::label(int relay, LabelKey key) const
{
    return QString::fromStdU16String(fBank.label(relay - 1, toBank(key))).toStdString();
}

void BankAccess::setLabel(int relay, LabelKey key, const std::string& text)
{
    fBank.renameLabel(relay - 1, toBank(key), QString::fromStdString(text).toStdU16String());
}

bool BankAccess::labelWritable(int relay, LabelKey key) const
{
    return !fLabelWritable || fLabelWritable(relay - 1, toBank(key));
}

QString BankAccess::pathOf(const std::string& name) const
{
    return TPath::ChangeExtension(QDir(fConfigDir).filePath(QString::fromStdString(name)),
                                  QString::fromStdU16String(std::u16string(bank::StationFiles::extension())));
}

StateFileResult BankAccess::storeState(const std::string& name)
{
    try {
        fFiles.save(pathOf(name).toStdU16String());
    } catch (const std::exception& e) {
        return {StateFileResult::Kind::FileError, e.what()};
    }
    return {};
}

StateFileResult BankAccess::loadState(const std::string& name)
{
    if (fBank.labelsChanged())
        return {StateFileResult::Kind::UnsavedChanges, {}};
    try {
        fFiles.loadNamed(pathOf(name).toStdU16String(), driveMode());
    } catch (const std::exception& e) {
        return {StateFileResult::Kind::FileError, e.what()};
    }
    return {};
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

long BankAccess::cardStatus() const
{
    const bank::CardStatus& status = fBank.cardStatus();
    return status.state() == bank::CardStatus::State::Error ? long(status.lastError()) : 0L;
}

}  // namespace vornalis::remote
