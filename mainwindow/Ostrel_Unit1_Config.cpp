// The main window's configuration files: the current file and its hints,
// the start-up read, saving and loading, and the guard on unsaved renames.
#include "mainwindow/Ostrel_Unit1.h"

#include "platform/Dialogs.h"
#include "platform/FileError.h"
#include "widgets/RotatableLabel.h"
#include "platform/TMemIniFile.h"
#include "platform/TPath.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QPushButton>

#include <cerrno>
#include <cstring>

namespace {

const QString kConfigExtension = QStringLiteral("RFSwitchConfig");

QString defaultConfigFile()
{
    return TPath::ChangeExtension(QStringLiteral("Default"), kConfigExtension);
}

QString switchSection(const TRelayFrame* frame)
{
    return QStringLiteral("Relay ") + QString::number(frame->fRelayIndex + 1);
}

const QString kSelPositionKey = QStringLiteral("SelPosition");

const QString kUnsavedOnLoad = QStringLiteral(
    "You have unsaved changes to the names of your signals. Do you wish to load a config file and lose your changes?");
const QString kUnsavedOnExit = QStringLiteral(
    "You have unsaved changes to the names of your signals. Do you wish to exit and lose your changes?");

}  // namespace

QString TOstrelForm::configExtension()
{
    return kConfigExtension;
}

QString TOstrelForm::getHintForSaveConfigButton() const
{
    return QStringLiteral("Saves the current configuration (descriptions and the selected position of each RF "
                          "switch.)  Current file: ") +
           TPath::GetFileNameWithoutExtension(fCurrentConfigFilePath) + QStringLiteral(" (.RFSwitchConfig)");
}

QString TOstrelForm::getHintForLoadConfigButton() const
{
    return QStringLiteral("Loads a configuration file (descriptions and the selected position of each RF "
                          "switch.)  Current file: ") +
           TPath::GetFileNameWithoutExtension(fCurrentConfigFilePath) + QStringLiteral(" (.RFSwitchConfig)");
}

void TOstrelForm::setter(const QString& Value)
{
    fCurrentConfigFilePath = Value;
    SaveConfigButton->setToolTip(getHintForSaveConfigButton());
    LoadConfigButton->setToolTip(getHintForLoadConfigButton());
}

void TOstrelForm::LoadStartingConfig()
{
    if (fCurrentConfigFilePath.isEmpty())
        setter(defaultConfigFile());
    LoadSettings();
}

void TOstrelForm::LoadSettings()
{
    if (fCurrentConfigFilePath.isEmpty())
        setter(defaultConfigFile());
    const TMemIniFile ini(fCurrentConfigFilePath);
    bAnimated->setChecked(ini.ReadBool(QStringLiteral("Options"), QStringLiteral("bAnimated"), false));
}

void TOstrelForm::SaveTextLabels(const QString& filename)
{
    TMemIniFile ini(filename);
    for (const TRelayFrame* frame : Relays) {
        const QString section = switchSection(frame);
        for (const RotatableLabel* label : frame->labels())
            ini.WriteString(section, label->objectName(), label->text());
    }
    ini.UpdateFile();
    // Only a file that was written holds the renames.
    bLabelsChanged = false;
}

void TOstrelForm::SaveRelayPositions(const QString& filepath)
{
    TMemIniFile ini(filepath);
    for (const TRelayFrame* frame : Relays)
        ini.WriteInteger(switchSection(frame), kSelPositionKey, frame->SelPosition);
    ini.UpdateFile();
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
    setter(TPath::ChangeExtension(path, kConfigExtension));
    SaveTextLabels(fCurrentConfigFilePath);
    SaveRelayPositions(fCurrentConfigFilePath);
}

void TOstrelForm::SaveConfigButtonClick(QObject*)
{
    saveConfiguration();
}

void TOstrelForm::LoadTextLabels()
{
    const TMemIniFile ini(TPath::ChangeExtension(fCurrentConfigFilePath, kConfigExtension));
    for (const TRelayFrame* frame : Relays) {
        const QString section = switchSection(frame);
        for (RotatableLabel* label : frame->labels()) {
            label->setText(ini.ReadString(section, label->objectName(), frame->objectName() + label->objectName()));
        }
    }
    bLabelsChanged = false;
    // A long text reaches past its label's box: repaint the whole window now,
    // not at the next readback.
    Invalidate();
}

void TOstrelForm::LoadRelayPositions()
{
    const TMemIniFile ini(fCurrentConfigFilePath);
    std::array<TLine, 5> positions{};
    for (std::size_t i = 0; i < Relays.size(); ++i) {
        const TRelayFrame* frame = Relays[i];
        const int value = ini.ReadInteger(switchSection(frame), kSelPositionKey, frame->SelPosition);
        // Only "none" and the four inputs are positions of this switch; anything
        // else counts as missing and keeps the current selection.
        positions[i] = (value >= ilNone && value <= ilTop) ? static_cast<TLine>(value) : frame->SelPosition;
    }
    const SelectionOriginScope fromFile(*this, vornalis::bank::SelectionOrigin::Load);
    for (std::size_t i = 0; i < Relays.size(); ++i)
        Relays[i]->doSelectInput(positions[i]);
}

void TOstrelForm::LoadConfigButtonClick(QObject*)
{
    if (bLabelsChanged) {
        const TModalResult answer =
            fDialogs->messageDlg(this, kUnsavedOnLoad, TMsgDlgType::Confirmation, {mrYes, mrNo}, mrNo);
        if (answer == mrNo)
            return;
    }
    const std::optional<QString> chosen = fDialogs->runOpenDialog(this, OpenDialog.Filter);
    if (!chosen)
        return;
    OpenDialog.FileName = *chosen;
    loadConfigurationFile(*chosen);
}

void TOstrelForm::loadNamedConfigurationFile(const QString& path)
{
    if (!QFileInfo::exists(path))
        throw EFileOpenError(path, QString::fromLocal8Bit(std::strerror(ENOENT)));
    loadConfigurationFile(path);
}

void TOstrelForm::loadConfigurationFile(const QString& path)
{
    setter(path);
    LoadSettings();
    LoadTextLabels();
    LoadRelayPositions();
}

void TOstrelForm::FormCloseQuery(QObject*, bool& CanClose)
{
    if (!bLabelsChanged)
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
