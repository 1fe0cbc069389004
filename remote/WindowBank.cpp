/*
 * Carries out remote commands through the main window's form and its relay frames. Selections,
 * labels and diagnoses go through the frame of the relay concerned, configuration files through
 * the form. Cycle counts and selection history need a journal set beforehand, and the answer says
 * so when there is none. File errors come back as result values instead of leaving as exceptions.
 */
#include "remote/WindowBank.h"

#include "journal/Journal.h"
#include "mainwindow/Ostrel_Unit1.h"
#include "platform/TPath.h"
#include "widgets/RotatableLabel.h"

#include <QDir>

#include <exception>
#include <utility>

namespace vornalis::remote {

WindowBank::WindowBank(TOstrelForm& form, QString configDir, std::string cardText, std::string version)
    : fForm(form), fConfigDir(std::move(configDir)), fCardText(std::move(cardText)), fVersion(std::move(version))
{
}

TRelayFrame& WindowBank::frame(int relay) const
{
    // Relays count from 1 here and from 0 in the form, so relay 1 is index 0. The result is
    // dereferenced at once, so the number must name a relay the form has.
    return *fForm.relay(relay - 1);
}

int WindowBank::selectedInput(int relay) const
{
    return frame(relay).SelPosition;
}

// A correct readback is not enough by itself: position 2 selected with position 1 read back is not
// proven.
bool WindowBank::proven(int relay) const
{
    const TRelayFrame& f = frame(relay);
    return f.bReadbackCorrectly && f.SelPosition == f.ActualPosition;
}

void WindowBank::select(int relay, int input)
{
    // The scope needs a name to last until the return; an unnamed temporary would end before the
    // selection is made. The frame ignores the request while the bank is locked against the
    // window.
    const TOstrelForm::SelectionOriginScope remote(fForm, bank::SelectionOrigin::Remote);
    frame(relay).doSelectInput(static_cast<TLine>(input));
}

void WindowBank::release(int relay)
{
    const TOstrelForm::SelectionOriginScope remote(fForm, bank::SelectionOrigin::Remote);
    frame(relay).doSelectInput(ilNone);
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
    // Without the null test, a key that finds no label would equal a null LabelBeingEdited and be
    // refused.
    return !(fForm.inEditMode && fForm.LabelBeingEdited && fForm.LabelBeingEdited == findLabel(relay, key));
}

QString WindowBank::pathOf(const std::string& name) const
{
    return TPath::ChangeExtension(QDir(fConfigDir).filePath(QString::fromStdString(name)),
                                  TOstrelForm::configExtension());
}

StateFileResult WindowBank::storeState(const std::string& name)
{
    try {
        fForm.saveConfigurationTo(pathOf(name));
    } catch (const std::exception& e) {
        return {StateFileResult::Kind::FileError, e.what()};
    }
    return {};
}

StateFileResult WindowBank::loadState(const std::string& name)
{
    // Asked before the file is read, so labels changed but not saved are not replaced by the load.
    if (fForm.labelsChanged())
        return {StateFileResult::Kind::UnsavedChanges, {}};
    try {
        fForm.loadNamedConfigurationFile(pathOf(name));
    } catch (const std::exception& e) {
        return {StateFileResult::Kind::FileError, e.what()};
    }
    return {};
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
    // The time is checked before the journal, so a malformed time gives BadTime even when no
    // journal is kept.
    const QDateTime when = journal::parseJournalTime(QString::fromStdString(isoTime));
    if (!when.isValid())
        return {HistoryResult::Kind::BadTime, {}};
    if (!fJournal)
        return {HistoryResult::Kind::NoJournal, {}};
    const journal::SelectionAt at = fJournal->selectionAt(when);
    if (at.kind != journal::SelectionAt::Kind::Known)
        return {HistoryResult::Kind::Unknown, {}};
    HistoryResult result;
    for (std::size_t i = 0; i < result.inputs.size(); ++i)
        result.inputs[i] = at.selection[i];
    return result;
}

long WindowBank::cardStatus() const
{
    const bank::CardStatus& status = fForm.cardStatus();
    // An earlier error is not reported once the state has moved on from Error; the answer is then
    // 0.
    return status.state() == bank::CardStatus::State::Error ? long(status.lastError()) : 0L;
}

}  // namespace vornalis::remote
