// The main window: the bank of five switches, the file buttons, the rename
// edit box, the debug panel, the readback monitor and the configuration files.
#pragma once

#include "bank/BankListener.h"
#include "bank/CardStatus.h"
#include "bank/SelectionPlan.h"
#include "mainwindow/BankReadbackTimer.h"
#include "switchview/aRelayFrame.h"

#include <QWidget>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QGraphicsPixmapItem;
class QGraphicsProxyWidget;
class QGraphicsScene;
class QPushButton;
class QTimer;
class RelayPanelView;
class RotatableEditBox;
class RotatableLabel;
class StatusArea;
class TDialogs;

namespace vornalis::bank {
class StationFiles;
class SwitchBank;
}

// A file dialog as the window design holds it: its filter, and the file
// chosen by the last run.
struct TFileDialog {
    enum class Kind { Save, Open };
    Kind DialogKind;
    QString Filter;
    QString FileName;
};

// A view of the switch bank: it shows what the bank tells and hands every
// action to it.
class TOstrelForm : public QWidget, public TRelayFrameHost {
    Q_OBJECT
public:
    explicit TOstrelForm(QWidget* parent = nullptr);
    ~TOstrelForm() override;

    // The bank the window shows, and its files; set before FormCreate. Both
    // outlive the window.
    void setBank(vornalis::bank::SwitchBank& bank, vornalis::bank::StationFiles& files);
    vornalis::bank::SwitchBank& bank() const { return *fBank; }
    // The drive mode the check box asks for.
    vornalis::bank::DriveMode driveMode() const;

    // The window design.
    QFrame* Panel1;
    // The status area: the card status, and what matters more when there is any.
    StatusArea* CardStatusLabel;
    RelayPanelView* RelayPanel;
    RotatableEditBox* Edit1;
    QPushButton* SaveConfigButton;
    QPushButton* LoadConfigButton;
    TFileDialog SaveDialog1;
    TFileDialog OpenDialog;
    // The station's readback timer (made when the bank is given).
    BankReadbackTimer* ReadbackTimer = nullptr;
    QPushButton* DebugDetailsButton;
    QGraphicsPixmapItem* Image1;
    QFrame* DebugPanel;
    QCheckBox* bAnimated;
    QCheckBox* bShowLog;
    QCheckBox* bSimulateSuccess;
    QPushButton* HealthButton;
    // The configuration's routes, "Save selection as route..." and "Delete
    // route..." (Ostrel_Unit1_Routes.cpp). The box shows the route in effect.
    QComboBox* RouteBox = nullptr;
    QPushButton* SaveRouteButton = nullptr;
    QPushButton* DeleteRouteButton = nullptr;


    QString CurrentConfigFilePath() const;
    void setter(const QString& Value);

    // Builds the switch bank, reads the starting configuration, sets up the card.
    void FormCreate(QObject* Sender);
    // Asked before the window closes; CanClose is true on entry.
    void FormCloseQuery(QObject* Sender, bool& CanClose);

    void RelayPanelMouseDown(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, float X, float Y);
    void RelayPanelMouseMove(QObject* Sender, Qt::KeyboardModifiers Shift, float X, float Y);
    // The pointer left the panel: no pin stays highlighted.
    void RelayPanelMouseLeave(QObject* Sender);
    void FormMouseMove(QObject* Sender, Qt::KeyboardModifiers Shift, float X, float Y);
    void DebugDetailsButtonClick(QObject* Sender);
    void bShowLogChange(QObject* Sender);
    void ReadbackTimerTimer(QObject* Sender);
    void EditSubmit(bool bCancel) override;
    void EditKeyDown(QObject* Sender, quint16& Key, QChar& KeyChar, Qt::KeyboardModifiers Shift);
    void SaveConfigButtonClick(QObject* Sender);
    // Selects each channel of the route in the order written, as a click on
    // its pin would; the bank names a refusal in the status items.
    void chooseRoute(const QString& name);
    // Asks a name and stores the current selections under it; a name in
    // use is replaced only once the operator says yes.
    void SaveRouteButtonClick(QObject* Sender);
    // Deletes the route the box shows, or one asked by name when it shows
    // none, once the operator says yes.
    void DeleteRouteButtonClick(QObject* Sender);
    void LoadConfigButtonClick(QObject* Sender);
    // What Load does once a file is chosen: makes it the current file, reads
    // the option and the labels, and drives every switch to its position.
    void loadConfigurationFile(const QString& path);
    // The same for a name typed rather than chosen (command line, remote
    // control): a file that does not exist is a file-open error, where the
    // button's dialog never offers one.
    void loadNamedConfigurationFile(const QString& path);
    // What Save does once a file is chosen: forces the extension, makes it
    // the current file and writes labels and positions. Throws on a file error.
    void saveConfigurationTo(const QString& path);
    // The extension Save forces on configuration files, without its dot.
    static QString configExtension();
    // A rename as the edit box submits it: one line of text, marked unsaved,
    // shown at once.
    void renameLabel(RotatableLabel* label, const QString& text);


    // Shows the bank's status items in the status area.
    void refreshStatus();

    // Repaints the whole window.
    void Invalidate();

    // Small accessors for tests and tools.
    TRelayFrame* relay(int index) const { return Relays[std::size_t(index)]; }
    bool labelsChanged() const;
    // The frame and key of a label of the switch panel.
    std::optional<std::pair<int, vornalis::bank::LabelKey>> labelKey(const RotatableLabel* label) const;
    QGraphicsProxyWidget* debugDetailsButtonItem() const { return fDebugButtonItem; }
    // The seam through which dialogs and questions go; the window keeps
    // ownership of what it is given.
    void setDialogs(std::unique_ptr<TDialogs> dialogs);

signals:
    // The log check box asks for the log window to be shown or hidden.
    void logWindowWanted(bool visible);
    // The health button or F2.
    void healthWindowRequested();
    // A readback tick has updated every switch's proof and colour.
    void readbackDone();

private:
    // Hears what the bank tells; the window shows it.
    class BankView final : public vornalis::bank::BankListener {
    public:
        explicit BankView(TOstrelForm& form) : fForm(form) {}
        void statusChanged() override;
        void selectionRecorded(int relay) override;
        void switchRead(int relay, const vornalis::bank::SwitchReads& reads, vornalis::bank::ReadKind kind) override;
        void readbackDone(vornalis::bank::ReadKind kind) override;
        void labelChanged(int relay, vornalis::bank::LabelKey key) override;
        void arrowOptionChanged(bool animated) override;
        void currentFileChanged(const std::u16string& path) override;
        void routesChanged() override;
        void switchStateChanged(int relay) override;

    private:
        TOstrelForm& fForm;
    };

    void showRead(int relay, const vornalis::bank::SwitchReads& reads, vornalis::bank::ReadKind kind);
    void showLabel(int relay, vornalis::bank::LabelKey key);
    void showFileHints();
    void buildRouteControls();
    void showRoutes();
    // A remote session holds the station's lock: clicks, renames, Load and
    // the route buttons do nothing (the status area names the holder).
    bool lockedOut() const;
    void showRouteInEffect();

protected:
    void closeEvent(QCloseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString getHintForSaveConfigButton() const;
    QString getHintForLoadConfigButton() const;
    void LoadStartingConfig();
    void InitCard();
    // Marks the first input pin under the point, frame by frame in slot order,
    // stopping at the first frame with a mark; true when one was found.
    bool scanHover(QPointF P);
    void placeAnchoredItems(QSize panelSize);
    bool saveConfiguration();

    vornalis::bank::SwitchBank* fBank = nullptr;
    vornalis::bank::StationFiles* fFiles = nullptr;
    BankView fBankView{*this};
    QTimer* fRefusalTimer = nullptr;  // asks the bank again when a refusal's time is up
    bool fFaultFirst = false;  // the status area's line names a switch in fault
    std::array<TRelayFrame*, 5> Relays{};

    QGraphicsScene* fScene;
    QGraphicsProxyWidget* fDebugButtonItem;
    std::unique_ptr<TDialogs> fDialogs;
};

// The main window, set before its creation handler runs.
extern TOstrelForm* OstrelForm;
