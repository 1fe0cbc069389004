// The main window's configuration files: the current file and its hints,
// the start-up read, saving and loading through the bank's files, and the
// guard on unsaved renames.
#include "mainwindow/Ostrel_Unit1.h"

#include "bank/StationFiles.h"
#include "bank/SwitchBank.h"
#include "platform/Dialogs.h"
#include "platform/FileError.h"
#include "platform/TPath.h"

#include <QPushButton>

#include <cstdio>

namespace {

const QString kUnsavedOnLoad = QStringLiteral(
    "You have unsaved changes to the names of your signals. Do you wish to load a config file and lose your changes?");
const QString kUnsavedOnExit = QStringLiteral(
    "You have unsaved changes to the names of your signals. Do you wish to exit and lose your changes?");

// The bank's file errors as the window's error boxes name them.
template <typename Action>
auto withFileErrors(Action&& action)
{
    using vornalis::bank::ConfigFileError;
    try {
        return action();
    } catch (const ConfigFileError& e) {
        const QString file = QString::fromStdU16String(e.fileName());
        const QString reason = QString::fromUtf8(e.reason().c_str());
        switch (e.kind()) {
        case ConfigFileError::Kind::Open: throw EFileOpenError(file, reason);
        case ConfigFileError::Kind::Create: throw EFileCreateError(file, reason);
        case ConfigFileError::Kind::NotConfiguration: throw EFileError(reason);
        }
        throw;
    }
}

}  // namespace

QString TOstrelForm::configExtension()
{
    return QString::fromStdU16String(std::u16string(vornalis::bank::StationFiles::extension()));
}

QString TOstrelForm::CurrentConfigFilePath() const
{
    return QString::fromStdU16String(fBank->currentFile());
}

QString TOstrelForm::getHintForSaveConfigButton() const
{
    return QStringLiteral("Saves the current configuration (descriptions and the selected position of each RF "
                          "switch.)  Current file: ") +
           TPath::GetFileNameWithoutExtension(CurrentConfigFilePath()) + QStringLiteral(" (.RFSwitchConfig)");
}

QString TOstrelForm::getHintForLoadConfigButton() const
{
    return QStringLiteral("Loads a configuration file (descriptions and the selected position of each RF "
                          "switch.)  Current file: ") +
           TPath::GetFileNameWithoutExtension(CurrentConfigFilePath()) + QStringLiteral(" (.RFSwitchConfig)");
}

void TOstrelForm::setter(const QString& Value)
{
    fBank->setCurrentFile(Value.toStdU16String());
}

void TOstrelForm::showFileHints()
{
    SaveConfigButton->setToolTip(getHintForSaveConfigButton());
    LoadConfigButton->setToolTip(getHintForLoadConfigButton());
}

void TOstrelForm::LoadStartingConfig()
{
    const std::vector<std::string> problems = withFileErrors([this] { return fFiles->loadStartingOption(); });
    // A rule that was ignored is named where whoever started the program
    // looks; the bank names it in the status items.
    for (const std::string& problem : problems)
        std::fprintf(stderr, "Vornalis: %s\n", problem.c_str());
}

bool TOstrelForm::saveConfiguration()
{
    const std::optional<QString> chosen = fDialogs->runSaveDialog(this, SaveDialog1.Filter);
    if (!chosen)
        return false;
    SaveDialog1.FileName = *chosen;
    saveConfigurationTo(*chosen);
    return true;
}

void TOstrelForm::saveConfigurationTo(const QString& path)
{
    withFileErrors([this, &path] { fFiles->save(path.toStdU16String()); });
}

void TOstrelForm::SaveConfigButtonClick(QObject*)
{
    saveConfiguration();
}

void TOstrelForm::LoadConfigButtonClick(QObject*)
{
    if (lockedOut())
        return;
    if (labelsChanged()) {
        const TModalResult answer =
            fDialogs->messageDlg(this, kUnsavedOnLoad, TMsgDlgType::Confirmation, {mrYes, mrNo}, mrNo);
        if (answer == mrNo)
            return;
    }
    const std::optional<QString> chosen = fDialogs->runOpenDialog(this, OpenDialog.Filter);
    if (!chosen)
        return;
    OpenDialog.FileName = *chosen;
    // The lock may have been taken while the dialog was open.
    if (lockedOut())
        return;
    loadConfigurationFile(*chosen);
}

void TOstrelForm::loadNamedConfigurationFile(const QString& path)
{
    withFileErrors([this, &path] { fFiles->loadNamed(path.toStdU16String(), driveMode()); });
}

void TOstrelForm::loadConfigurationFile(const QString& path)
{
    withFileErrors([this, &path] { fFiles->load(path.toStdU16String(), driveMode()); });
}

void TOstrelForm::FormCloseQuery(QObject*, bool& CanClose)
{
    if (!labelsChanged())
        return;
    const TModalResult answer =
        fDialogs->messageDlg(this, kUnsavedOnExit, TMsgDlgType::Confirmation, {mrYes, mrNo, mrCancel}, mrNo);
    switch (answer) {
    case mrYes:
        CanClose = true;
        break;
    case mrNo:
        // Closes only once the renames are safely in a file; a cancelled or
        // failed save keeps the window and its labels.
        CanClose = false;
        CanClose = saveConfiguration();
        break;
    default:
        CanClose = false;
        break;
    }
}
