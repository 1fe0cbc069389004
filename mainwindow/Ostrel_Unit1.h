// The main window: the bank of five switches, the file buttons, the rename
// edit box, the debug panel, the readback monitor and the configuration files.
#pragma once

#include "bank/CardStatus.h"
#include "bank/SelectionOrigin.h"
#include "bank/SwitchDiagnosis.h"
#include "switchview/aRelayFrame.h"

#include <QWidget>

#include <array>
#include <memory>

class QCheckBox;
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
class TDialogs;

// A file dialog as the window design holds it: its filter, and the file
// chosen by the last run.
struct TFileDialog {
    enum class Kind { Save, Open };
    Kind DialogKind;
    QString Filter;
    QString FileName;
};

class TOstrelForm : public QWidget {
    Q_OBJECT
public:
    explicit TOstrelForm(QWidget* parent = nullptr);
    ~TOstrelForm() override;

    // The window design.
    QFrame* Panel1;
    QLabel* CardStatusLabel;
    RelayPanelView* RelayPanel;
    RotatableEditBox* Edit1;
    QPushButton* SaveConfigButton;
    QPushButton* LoadConfigButton;
    TFileDialog SaveDialog1;
    TFileDialog OpenDialog;
    QTimer* ReadbackTimer;
    QPushButton* DebugDetailsButton;
    QGraphicsPixmapItem* Image1;
    QFrame* DebugPanel;
    QCheckBox* bUseWriteOutputBit;
    QCheckBox* bAnimated;
    QCheckBox* bShowLog;
    QCheckBox* bSimulateSuccess;
    QPushButton* HealthButton;

    bool DefaultToESC = false;
    RotatableLabel* LabelBeingEdited = nullptr;
    bool inEditMode = false;

    QString CurrentConfigFilePath() const { return fCurrentConfigFilePath; }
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
    void EditSubmit(bool bCancel);
    void EditKeyDown(QObject* Sender, quint16& Key, QChar& KeyChar, Qt::KeyboardModifiers Shift);
    void SaveConfigButtonClick(QObject* Sender);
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

    // Every driver call's status: the card status line shows the last word.
    void recordCardStatus(std::uint32_t status);
    const vornalis::bank::CardStatus& cardStatus() const { return fCardStatus; }

    // Repaints the whole window.
    void Invalidate();

    // Selections made while one lives are reported with its origin; the
    // window's own clicks need none.
    class SelectionOriginScope {
    public:
        SelectionOriginScope(TOstrelForm& form, vornalis::bank::SelectionOrigin origin)
            : fForm(form), fPrevious(form.fSelectionOrigin)
        {
            form.fSelectionOrigin = origin;
        }
        ~SelectionOriginScope() { fForm.fSelectionOrigin = fPrevious; }
        SelectionOriginScope(const SelectionOriginScope&) = delete;
        SelectionOriginScope& operator=(const SelectionOriginScope&) = delete;

    private:
        TOstrelForm& fForm;
        vornalis::bank::SelectionOrigin fPrevious;
    };

    // Small accessors for tests and tools.
    TRelayFrame* relay(int index) const { return Relays[std::size_t(index)]; }
    bool labelsChanged() const { return bLabelsChanged; }
    QGraphicsProxyWidget* debugDetailsButtonItem() const { return fDebugButtonItem; }
    // The seam through which dialogs and questions go; the window keeps
    // ownership of what it is given.
    void setDialogs(std::unique_ptr<TDialogs> dialogs);

signals:
    // Switches are numbered 1 to 5. previous is the input the switch left.
    void selectionMade(int relay, TLine previous, TLine input, vornalis::bank::SelectionOrigin origin);
    // A tick changed a switch's selected input as read back, its proof or its diagnosis.
    void switchStateChanged(int relay, TLine selected, bool proven, vornalis::bank::Diagnosis diagnosis);
    // The card status line changed to text.
    void cardStatusChanged(const QString& text);
    // The health button or F2.
    void healthWindowRequested();
    // A readback tick has updated every switch's proof and colour.
    void readbackDone();

protected:
    void closeEvent(QCloseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString getHintForSaveConfigButton() const;
    QString getHintForLoadConfigButton() const;
    void LoadStartingConfig();
    void LoadSettings();
    void InitCard();
    // Marks the first input pin under the point, frame by frame in slot order,
    // stopping at the first frame with a mark; true when one was found.
    bool scanHover(QPointF P);
    void placeAnchoredItems(QSize panelSize);
    // After a tick: the frame's hint, and the signal when anything changed.
    void reportSwitchState(TRelayFrame& frame, const vornalis::bank::Diagnosis& diagnosis, const QDateTime& now);

    void SaveTextLabels(const QString& filename);
    void SaveRelayPositions(const QString& filepath);
    void LoadTextLabels();
    void LoadRelayPositions();
    bool saveConfiguration();

    bool bLabelsChanged = false;
    std::array<TRelayFrame*, 5> Relays{};
    QString fCurrentConfigFilePath;
    vornalis::bank::CardStatus fCardStatus;
    vornalis::bank::SelectionOrigin fSelectionOrigin = vornalis::bank::SelectionOrigin::Window;
    // Per switch: the selection and proof last reported with switchStateChanged.
    std::array<TLine, 5> fReportedSelection{};
    std::array<bool, 5> fReportedProven{};

    QGraphicsScene* fScene;
    QGraphicsProxyWidget* fDebugButtonItem;
    std::unique_ptr<TDialogs> fDialogs;
};

// The main window, set before its creation handler runs.
extern TOstrelForm* OstrelForm;
