#include "mainwindow/Ostrel_Unit1.h"

#include "bank/ReadbackDecision.h"
#include "bank/ReadbackTiming.h"
#include "bank/StationFiles.h"
#include "bank/StatusLine.h"
#include "bank/SwitchBank.h"
#include "mainwindow/PanelAccessible.h"
#include "mainwindow/PanelPins.h"
#include "platform/Dialogs.h"
#include "widgets/RelayPanelView.h"
#include "widgets/RotatableEditBox.h"
#include "widgets/RotatableLabel.h"
#include "widgets/SingleLineValidator.h"
#include "widgets/StatusArea.h"
#include "platform/TApplication.h"
#include "switchview/RelayColours.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QFrame>
#include <QGraphicsPixmapItem>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

// The logo lives in the core library's resources, which a static library
// must register itself.
static void registerResources()
{
    Q_INIT_RESOURCE(vornalis);
}

namespace {

const QString kConfigFilter = QStringLiteral("Vornalis Configuration File|*.RFSwitchConfig");

// The design places of the controls anchored to the switch panel's bottom
// corners, measured on the panel's design size.
constexpr int kDesignPanelWidth = 1093;
constexpr int kDesignPanelHeight = 466;
constexpr QPoint kDebugButtonDesignPos(927, 444);
constexpr QSize kDebugButtonSize(167, 22);
constexpr QPoint kImageDesignPos(0, 416);

QCheckBox* makeCheckBox(const QString& name, QWidget* parent, QRect geometry, bool checked)
{
    auto* box = new QCheckBox(name, parent);
    box->setObjectName(name);
    box->setGeometry(geometry);
    box->setChecked(checked);
    return box;
}

QPushButton* makeButton(const QString& name, const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    return button;
}

}  // namespace

// The main window, set before its creation handler runs.
TOstrelForm* OstrelForm = nullptr;

TOstrelForm::TOstrelForm(QWidget* parent) : QWidget(parent), fDialogs(std::make_unique<TQtDialogs>())
{
    registerResources();
    PanelAccessible::install();
    setObjectName(QStringLiteral("OstrelForm"));
    setWindowTitle(QStringLiteral("Vornalis"));
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, kWhite);
    setPalette(background);
    setMouseTracking(true);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Raised);
    Panel1->setFixedHeight(32);
    SaveConfigButton = makeButton(QStringLiteral("SaveConfigButton"), QStringLiteral("&Save ..."), Panel1);
    SaveConfigButton->setGeometry(8, 8, 80, 22);
    LoadConfigButton = makeButton(QStringLiteral("LoadConfigButton"), QStringLiteral("&Load ..."), Panel1);
    LoadConfigButton->setGeometry(96, 8, 80, 22);
    // The free right-hand part of the top panel tells whether the card answers.
    CardStatusLabel = new StatusArea(Panel1);
    CardStatusLabel->setObjectName(QStringLiteral("CardStatusLabel"));
    auto* panelLayout = new QHBoxLayout(Panel1);
    panelLayout->setContentsMargins(184, 4, 12, 4);
    panelLayout->addWidget(CardStatusLabel, 1);
    buildRouteControls();

    RelayPanel = new RelayPanelView(this);
    RelayPanel->setObjectName(QStringLiteral("RelayPanel"));
    fScene = new QGraphicsScene(RelayPanel);
    fScene->setBackgroundBrush(kWhite);
    fScene->setSceneRect(0, 0, kDesignPanelWidth, kDesignPanelHeight);
    RelayPanel->setScene(fScene);

    // Stacking order in the panel: the edit box, the debug button, the logo,
    // then the five frames over them.
    Edit1 = new RotatableEditBox;
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->lineEdit()->setPlaceholderText(QStringLiteral("enter label text"));
    fScene->addItem(Edit1);
    Edit1->setPos(0, 0);
    Edit1->hide();
    Edit1->lineEdit()->installEventFilter(this);

    DebugDetailsButton = makeButton(QStringLiteral("DebugDetailsButton"), QStringLiteral("v Debugger Details v"), nullptr);
    DebugDetailsButton->setFixedSize(kDebugButtonSize);
    fDebugButtonItem = fScene->addWidget(DebugDetailsButton);

    QPixmap logo(QStringLiteral(":/vornalis/logo.png"));
    Image1 = fScene->addPixmap(logo.scaled(92, 48, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    Image1->setTransformationMode(Qt::FastTransformation);
    Image1->setAcceptedMouseButtons(Qt::NoButton);
    placeAnchoredItems({kDesignPanelWidth, kDesignPanelHeight});

    DebugPanel = new QFrame(this);
    DebugPanel->setObjectName(QStringLiteral("DebugPanel"));
    DebugPanel->setFrameShape(QFrame::Box);
    DebugPanel->setFixedHeight(64);
    // The check boxes show their own names in boxes 97 to 120 pixels wide; a
    // small font lets the names fit.
    QFont debugFont(QStringLiteral("DejaVu Sans"));
    debugFont.setPixelSize(10);
    DebugPanel->setFont(debugFont);
    bUseWriteOutputBit = makeCheckBox(QStringLiteral("bUseWriteOutputBit"), DebugPanel, {312, 24, 120, 19}, true);
    bShowLog = makeCheckBox(QStringLiteral("bShowLog"), DebugPanel, {424, 24, 97, 19}, false);
    bAnimated = makeCheckBox(QStringLiteral("bAnimated"), DebugPanel, {528, 24, 120, 19}, false);
    bSimulateSuccess = makeCheckBox(QStringLiteral("bSimulateSuccess"), DebugPanel, {632, 24, 120, 19}, false);
    HealthButton = makeButton(QStringLiteral("HealthButton"), QStringLiteral("Relay health (F2)"), DebugPanel);
    HealthButton->setGeometry(760, 22, 120, 22);
    DebugPanel->hide();
    // Screen readers say what each box does, not only its name.
    bUseWriteOutputBit->setAccessibleName(QStringLiteral("Drive with single-bit writes"));
    bShowLog->setAccessibleName(QStringLiteral("Show the log window"));
    bAnimated->setAccessibleName(QStringLiteral("Turn the arrows in half a second"));
    bSimulateSuccess->setAccessibleName(QStringLiteral("Simulate success: ignore the readback"));
    RelayPanel->setAccessibleName(QStringLiteral("Switch panel"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel1);
    layout->addWidget(RelayPanel, 1);
    layout->addWidget(DebugPanel);
    resize(1093, 498);

    SaveDialog1 = {TFileDialog::Kind::Save, kConfigFilter, {}};
    OpenDialog = {TFileDialog::Kind::Open, kConfigFilter, {}};


    // A refusal leaves the status items after its time; the bank is asked
    // again then, as a tick would.
    fRefusalTimer = new QTimer(this);
    fRefusalTimer->setSingleShot(true);
    fRefusalTimer->setInterval(vornalis::bank::SwitchBank::kRefusalShownMs);
    connect(fRefusalTimer, &QTimer::timeout, this, [this] {
        if (fBank)
            fBank->refreshStatus();
    });
    // Simulated success is the window's display choice; the bank names it
    // in the status items and nowhere else.
    connect(bSimulateSuccess, &QCheckBox::toggled, this, [this](bool checked) {
        if (fBank)
            fBank->setSimulatedSuccess(checked);
    });
    // The drive mode belongs to the bank: every face selects with it.
    connect(bUseWriteOutputBit, &QCheckBox::toggled, this, [this](bool checked) {
        if (fBank)
            fBank->setDriveMode(checked ? vornalis::bank::DriveMode::BitWrite : vornalis::bank::DriveMode::Masked);
    });
    // A click on a switch in fault opens the health window.
    connect(CardStatusLabel, &StatusArea::clicked, this, [this] {
        if (fFaultFirst)
            emit healthWindowRequested();
    });

    connect(SaveConfigButton, &QPushButton::clicked, this,
            [this] { TApplication::runHandler([this] { SaveConfigButtonClick(SaveConfigButton); }); });
    connect(LoadConfigButton, &QPushButton::clicked, this,
            [this] { TApplication::runHandler([this] { LoadConfigButtonClick(LoadConfigButton); }); });
    // The usual keys for saving and opening, beside the buttons' Alt keys;
    // not over a rename in progress, whose box gets the keys (eventFilter).
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this), &QShortcut::activated, this, [this] {
        if (!inEditMode)
            SaveConfigButton->click();
    });
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), this), &QShortcut::activated, this, [this] {
        if (!inEditMode)
            LoadConfigButton->click();
    });
    connect(HealthButton, &QPushButton::clicked, this, &TOstrelForm::healthWindowRequested);
    connect(new QShortcut(QKeySequence(Qt::Key_F2), this), &QShortcut::activated, this,
            &TOstrelForm::healthWindowRequested);
    connect(DebugDetailsButton, &QPushButton::clicked, this, [this] { DebugDetailsButtonClick(DebugDetailsButton); });
    connect(bShowLog, &QCheckBox::toggled, this, [this] { bShowLogChange(bShowLog); });
    // The arrow option belongs to the bank, which a loaded file also sets.
    connect(bAnimated, &QCheckBox::toggled, this, [this](bool checked) {
        if (fBank)
            fBank->setArrowAnimated(checked);
    });
    connect(RelayPanel, &RelayPanelView::panelMouseDown, this,
            [this](Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPointF p) {
                RelayPanelMouseDown(RelayPanel, button, modifiers, float(p.x()), float(p.y()));
            });
    connect(RelayPanel, &RelayPanelView::panelMouseMove, this, [this](Qt::KeyboardModifiers modifiers, QPointF p) {
        RelayPanelMouseMove(RelayPanel, modifiers, float(p.x()), float(p.y()));
    });
    connect(RelayPanel, &RelayPanelView::panelMouseLeave, this, [this] { RelayPanelMouseLeave(RelayPanel); });
    connect(RelayPanel, &RelayPanelView::resized, this, &TOstrelForm::placeAnchoredItems);
}

TOstrelForm::~TOstrelForm()
{
    if (fBank)
        fBank->removeListener(&fBankView);
    // The edit box may hold the focus; hide it before the scene goes.
    Edit1->hide();
}

void TOstrelForm::setBank(vornalis::bank::SwitchBank& bank, vornalis::bank::StationFiles& files)
{
    if (fBank)
        fBank->removeListener(&fBankView);
    fBank = &bank;
    fFiles = &files;
    fBank->addListener(&fBankView);
    // The one readback timer: a tick re-arms it and reads the bank, a
    // selection asks for a read 200 ms on.
    delete ReadbackTimer;
    ReadbackTimer = new BankReadbackTimer(*fBank, this);
    fBank->setDriveMode(bUseWriteOutputBit->isChecked() ? vornalis::bank::DriveMode::BitWrite
                                                        : vornalis::bank::DriveMode::Masked);
    fBank->setSimulatedSuccess(bSimulateSuccess->isChecked());
    showRoutes();
    refreshStatus();
}

vornalis::bank::DriveMode TOstrelForm::driveMode() const
{
    return fBank ? fBank->driveMode() : vornalis::bank::DriveMode::BitWrite;
}

bool TOstrelForm::labelsChanged() const
{
    return fBank->labelsChanged();
}

void TOstrelForm::setDialogs(std::unique_ptr<TDialogs> dialogs)
{
    if (dialogs)
        fDialogs = std::move(dialogs);
}

void TOstrelForm::placeAnchoredItems(QSize panelSize)
{
    const int right = panelSize.width() - kDesignPanelWidth;
    const int down = panelSize.height() - kDesignPanelHeight;
    fDebugButtonItem->setPos(kDebugButtonDesignPos.x() + right, kDebugButtonDesignPos.y() + down);
    Image1->setPos(kImageDesignPos.x(), kImageDesignPos.y() + down);
}

void TOstrelForm::FormCreate(QObject*)
{
    for (int I = 0; I < int(Relays.size()); ++I) {
        if (Relays[std::size_t(I)])
            continue;
        auto* frame = new TRelayFrame;
        fScene->addItem(frame);  // the panel's scene owns the frame
        frame->setObjectName(QStringLiteral("RelayFrame") + QString::number(I));
        frame->setRelayIndex(I);
        frame->setPos(static_cast<float>(180 * I + 30), 0);
        frame->setEdit(Edit1);
        frame->setBank(fBank);
        frame->setHost(this);
        frame->DeviceIndex = fBank->deviceIndex();
        frame->InitFrame();
        Relays[std::size_t(I)] = frame;
    }
    fPins = RelayPanel->findChild<PanelPins*>(QString(), Qt::FindDirectChildrenOnly);
    if (!fPins)
        fPins = new PanelPins(RelayPanel, Relays, *fBank);  // the panel owns it
    Edit1->hide();
    LoadStartingConfig();
    InitCard();
    // The card is read only once creation has finished: a start that failed
    // reads nothing, and no tick can come from an error box's event loop.
    ReadbackTimer->start();
}

void TOstrelForm::InitCard()
{
    fBank->setUpCard();
}

void TOstrelForm::BankView::statusChanged()
{
    fForm.refreshStatus();
}

void TOstrelForm::BankView::selectionRecorded(int relay)
{
    if (TRelayFrame* frame = fForm.Relays[std::size_t(relay)])
        frame->showSelection();
    // A new selection is not proven yet: the route it left is no longer in effect.
    fForm.showRouteInEffect();
}

void TOstrelForm::BankView::switchRead(int relay, const vornalis::bank::SwitchReads& reads,
                                       vornalis::bank::ReadKind kind)
{
    fForm.showRead(relay, reads, kind);
}

void TOstrelForm::BankView::readbackDone(vornalis::bank::ReadKind kind)
{
    if (kind != vornalis::bank::ReadKind::Timer)
        return;
    fForm.Invalidate();
    emit fForm.readbackDone();
}

void TOstrelForm::BankView::labelChanged(int relay, vornalis::bank::LabelKey key)
{
    fForm.showLabel(relay, key);
}

void TOstrelForm::BankView::arrowOptionChanged(bool animated)
{
    fForm.bAnimated->setChecked(animated);
}

void TOstrelForm::BankView::currentFileChanged(const std::u16string&)
{
    fForm.showFileHints();
}

void TOstrelForm::refreshStatus()
{
    if (!fBank)
        return;
    // The bank's own items, as it concluded them.
    const std::vector<vornalis::bank::StatusItem>& items = fBank->statusItems();
    QStringList texts;
    QStringList hover;
    bool refusal = false;
    for (const vornalis::bank::StatusItem& item : items) {
        texts.append(QString::fromStdString(item.text));
        hover.append(QString::fromStdString(item.detail));
        refusal = refusal || item.kind == vornalis::bank::StatusItem::Kind::Refusal;
    }
    if (refusal && !fRefusalTimer->isActive())
        fRefusalTimer->start();
    fFaultFirst = !items.empty() && items.front().kind == vornalis::bank::StatusItem::Kind::Fault;
    CardStatusLabel->setItems(texts, !items.empty() && items.front().alarm, hover);
}

void TOstrelForm::showLabel(int relay, vornalis::bank::LabelKey key)
{
    TRelayFrame* frame = Relays[std::size_t(relay)];
    if (!frame)
        return;
    frame->labelFor(key)->setText(QString::fromStdU16String(fBank->label(relay, key)));
    // A longer text may reach past the label's box.
    Invalidate();
}



bool TOstrelForm::scanHover(QPointF P)
{
    const vornalis::TPointF point{float(P.x()), float(P.y())};
    for (TRelayFrame* frame : Relays) {
        frame->lHovering = frame->pinAt(point);
        if (frame->lHovering != ilNone)
            return true;
    }
    return false;
}

void TOstrelForm::RelayPanelMouseMove(QObject*, Qt::KeyboardModifiers, float X, float Y)
{
    scanHover({X, Y});
    Invalidate();
}

void TOstrelForm::RelayPanelMouseLeave(QObject*)
{
    bool changed = false;
    for (TRelayFrame* frame : Relays) {
        if (!frame)
            continue;
        changed = changed || frame->lHovering != ilNone;
        frame->lHovering = ilNone;
    }
    if (changed)
        Invalidate();
}

void TOstrelForm::FormMouseMove(QObject*, Qt::KeyboardModifiers, float X, float Y)
{
    const QPointF inPanel = RelayPanel->mapFrom(this, QPointF(X, Y));
    if (scanHover(inPanel))
        Invalidate();
}

void TOstrelForm::mouseMoveEvent(QMouseEvent* event)
{
    FormMouseMove(this, event->modifiers(), float(event->position().x()), float(event->position().y()));
    QWidget::mouseMoveEvent(event);
}

void TOstrelForm::RelayPanelMouseDown(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, float X, float Y)
{
    // Every frame is tested, whatever the button; pin boxes of different
    // frames never overlap.
    const vornalis::TPointF P{X, Y};
    for (TRelayFrame* F : Relays) {
        if (const TLine aLine = F->pinAt(P); aLine != ilNone) {
            if (fPins)
                fPins->followClick(int(F->RelayIndex()), aLine);
            F->doSelectInput(aLine);
        }
    }
}

void TOstrelForm::Invalidate()
{
    update();
    RelayPanel->viewport()->update();
}

void TOstrelForm::DebugDetailsButtonClick(QObject*)
{
    DebugPanel->setHidden(!DebugPanel->isHidden());
}

void TOstrelForm::bShowLogChange(QObject*)
{
    emit logWindowWanted(bShowLog->isChecked());
}

void TOstrelForm::ReadbackTimerTimer(QObject*)
{
    ReadbackTimer->tick();
}

void TOstrelForm::showRead(int relay, const vornalis::bank::SwitchReads& reads, vornalis::bank::ReadKind kind)
{
    TRelayFrame* aRelay = Relays[std::size_t(relay)];
    if (!aRelay)
        return;
    const vornalis::bank::SwitchState& state = fBank->state(relay);
    // Simulated success changes what the window shows, and nothing else:
    // the bank keeps the card's real readback.
    vornalis::bank::ReadbackOutcome outcome{state.actual, state.proven};
    if (bSimulateSuccess->isChecked())
        outcome = vornalis::bank::decideReadback(state.selected, aRelay->ActualPosition, reads, true);
    const bool moved = outcome.actualPosition != aRelay->ActualPosition;
    const bool recoloured = outcome.readbackCorrectly != aRelay->bReadbackCorrectly;
    aRelay->ActualPosition = outcome.actualPosition;
    aRelay->bReadbackCorrectly = outcome.readbackCorrectly;
    aRelay->outputStroke.setColor(aRelay->bReadbackCorrectly ? kGreen : kDarkRed);
    // A tick re-applies the arrow as it always did; a client's wait reads
    // every few milliseconds and turns it only when it moved.
    if (kind == vornalis::bank::ReadKind::Timer || moved)
        aRelay->doDrawArrow();
    if (kind == vornalis::bank::ReadKind::Wait && (moved || recoloured))
        aRelay->update();
    aRelay->showDiagnosis({state.diagnosis, int(state.selected), state.readSet},
                          QDateTime::fromMSecsSinceEpoch(state.diagnosisSinceMs, Qt::UTC));
}

void TOstrelForm::EditSubmit(bool bCancel)
{
    if (!inEditMode || !LabelBeingEdited)
        return;
    inEditMode = false;
    if (fBank)
        fBank->setLabelBeingRenamed(std::nullopt);
    if (!bCancel)
        renameLabel(LabelBeingEdited, Edit1->lineEdit()->text());
    LabelBeingEdited->show();
    // Hidden with the focus, the box would pass it on to the next control of
    // the panel; the panel keeps it instead, so the keyboard is back on the pins.
    Edit1->clearFocus();
    Edit1->hide();
    // A label's text may reach past its box, where nothing else repaints it.
    Invalidate();
}

void TOstrelForm::renameLabel(RotatableLabel* label, const QString& text)
{
    const auto key = labelKey(label);
    if (!key)
        return;
    fBank->renameLabel(key->first, key->second, SingleLineValidator::singleLine(text).toStdU16String());
}

std::optional<std::pair<int, vornalis::bank::LabelKey>> TOstrelForm::labelKey(const RotatableLabel* label) const
{
    for (const TRelayFrame* frame : Relays) {
        if (!frame)
            continue;
        if (const auto key = frame->keyOf(label))
            return std::make_pair(int(frame->fRelayIndex), *key);
    }
    return std::nullopt;
}

void TOstrelForm::EditKeyDown(QObject*, quint16& Key, QChar&, Qt::KeyboardModifiers)
{
    if (Key == 27) {
        EditSubmit(true);
        Key = 0;
    } else if (Key == 13) {
        EditSubmit(false);
        Key = 0;
    }
}

bool TOstrelForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Edit1->lineEdit() && event->type() == QEvent::ShortcutOverride && inEditMode) {
        // The window's Ctrl+S and Ctrl+O would take these keys from the box.
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        const QKeyCombination keys = keyEvent->keyCombination();
        if (keys == QKeyCombination(Qt::ControlModifier, Qt::Key_S) || keys == QKeyCombination(Qt::ControlModifier, Qt::Key_O)) {
            event->accept();
            return true;
        }
    }
    if (watched == Edit1->lineEdit() && event->type() == QEvent::KeyPress) {
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        quint16 key = 0;
        switch (keyEvent->key()) {
        case Qt::Key_Escape: key = 27; break;
        case Qt::Key_Return:
        case Qt::Key_Enter: key = 13; break;
        default:
            // Any other key keeps a non-zero code, so that only Enter and Escape are swallowed.
            key = static_cast<quint16>(keyEvent->key() & 0xFFFF);
            if (key == 0 || key == 13 || key == 27)
                key = 0xFFFF;
            break;
        }
        QChar keyChar = keyEvent->text().isEmpty() ? QChar() : keyEvent->text().front();
        EditKeyDown(Edit1, key, keyChar, keyEvent->modifiers());
        if (key == 0)
            return true;  // handled: the key goes no further
    }
    return QWidget::eventFilter(watched, event);
}

void TOstrelForm::closeEvent(QCloseEvent* event)
{
    // Stays open unless the close query agrees, also when it fails.
    event->ignore();
    TApplication::runHandler([this, event] {
        bool CanClose = true;
        FormCloseQuery(this, CanClose);
        if (CanClose)
            event->accept();
    });
}
