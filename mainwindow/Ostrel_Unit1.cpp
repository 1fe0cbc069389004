#include "mainwindow/Ostrel_Unit1.h"

#include "app/logFormUnit.h"
#include "bank/ReadbackDecision.h"
#include "bank/ReadbackTiming.h"
#include "dio/Halvex.h"
#include "platform/Dialogs.h"
#include "widgets/RelayPanelView.h"
#include "widgets/RotatableEditBox.h"
#include "widgets/RotatableLabel.h"
#include "widgets/SingleLineValidator.h"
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

TOstrelForm* OstrelForm = nullptr;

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

TOstrelForm::TOstrelForm(QWidget* parent) : QWidget(parent), fDialogs(std::make_unique<TQtDialogs>())
{
    registerResources();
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
    CardStatusLabel = new QLabel(Panel1);
    CardStatusLabel->setObjectName(QStringLiteral("CardStatusLabel"));
    CardStatusLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* panelLayout = new QHBoxLayout(Panel1);
    panelLayout->setContentsMargins(184, 4, 12, 4);
    panelLayout->addStretch(1);
    panelLayout->addWidget(CardStatusLabel);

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

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel1);
    layout->addWidget(RelayPanel, 1);
    layout->addWidget(DebugPanel);
    resize(1093, 498);

    SaveDialog1 = {TFileDialog::Kind::Save, kConfigFilter, {}};
    OpenDialog = {TFileDialog::Kind::Open, kConfigFilter, {}};

    ReadbackTimer = new QTimer(this);
    ReadbackTimer->setObjectName(QStringLiteral("ReadbackTimer"));
    ReadbackTimer->setTimerType(Qt::PreciseTimer);
    ReadbackTimer->setInterval(vornalis::bank::kReadbackIntervalMs);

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
    connect(ReadbackTimer, &QTimer::timeout, this, [this] { ReadbackTimerTimer(ReadbackTimer); });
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
    // The edit box may hold the focus; hide it before the scene goes.
    Edit1->hide();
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
        frame->DeviceIndex = SoleDevice;
        frame->InitFrame();
        Relays[std::size_t(I)] = frame;
        connect(frame, &TRelayFrame::inputSelected, this, [this, I](TLine previous, TLine input) {
            emit selectionMade(I + 1, previous, input, fSelectionOrigin);
        });
    }
    Edit1->hide();
    LoadStartingConfig();
    InitCard();
    // The card is read only once creation has finished: a start that failed
    // reads nothing, and no tick can come from an error box's event loop.
    ReadbackTimer->start();
}

void TOstrelForm::InitCard()
{
    std::uint8_t Outs = 7;
    std::uint8_t Data[6] = {0, 0, 0, 0, 0, 0};
    recordCardStatus(SetupPorts(SoleDevice, 0, &Outs, Data));
}

void TOstrelForm::recordCardStatus(std::uint32_t status)
{
    const auto before = fCardStatus.state();
    const std::uint32_t errorBefore = fCardStatus.lastError();
    fCardStatus.record(status);
    if (fCardStatus.state() == before && fCardStatus.lastError() == errorBefore)
        return;
    CardStatusLabel->setText(QString::fromStdString(fCardStatus.text()));
    QPalette colours = CardStatusLabel->palette();
    colours.setColor(QPalette::WindowText,
                     fCardStatus.state() == vornalis::bank::CardStatus::State::Error ? kDarkRed : kBlack);
    CardStatusLabel->setPalette(colours);
    emit cardStatusChanged(CardStatusLabel->text());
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
        if (const TLine aLine = F->pinAt(P); aLine != ilNone)
            F->doSelectInput(aLine);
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
    if (LogForm)
        LogForm->setVisible(bShowLog->isChecked());
}

void TOstrelForm::ReadbackTimerTimer(QObject*)
{
    ReadbackTimer->stop();
    ReadbackTimer->setInterval(vornalis::bank::kReadbackIntervalMs);
    ReadbackTimer->start();

    const bool simulateSuccess = bSimulateSuccess->isChecked();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (TRelayFrame* aRelay : Relays) {
        vornalis::bank::SwitchReads reads{};
        for (int aLine = ilRight; aLine <= ilTop; ++aLine) {
            // Cleared before each read: a read that fails leaves nothing behind.
            std::uint8_t di = 0;
            vornalis::bank::BitRead& read = reads[std::size_t(aLine - ilRight)];
            read.status = ReadInputBit(aRelay->DeviceIndex, aRelay->RelayPosition[std::size_t(aLine)].iBit, &di);
            read.level = di;
            recordCardStatus(read.status);
        }
        const vornalis::bank::ReadbackOutcome outcome =
            vornalis::bank::decideReadback(aRelay->SelPosition, aRelay->ActualPosition, reads, simulateSuccess);
        aRelay->ActualPosition = outcome.actualPosition;
        aRelay->bReadbackCorrectly = outcome.readbackCorrectly;
        aRelay->outputStroke.setColor(aRelay->bReadbackCorrectly ? kGreen : kDarkRed);
        aRelay->doDrawArrow();
        reportSwitchState(*aRelay, aRelay->DiagnosisTracker.observe(aRelay->SelPosition, reads), now);
    }
    Invalidate();
    emit readbackDone();
}

void TOstrelForm::reportSwitchState(TRelayFrame& frame, const vornalis::bank::Diagnosis& diagnosis,
                                    const QDateTime& now)
{
    const std::size_t i = std::size_t(frame.fRelayIndex);
    const bool newWord = frame.showDiagnosis(diagnosis, now);
    if (!newWord && fReportedSelection[i] == frame.SelPosition && fReportedProven[i] == frame.bReadbackCorrectly)
        return;
    fReportedSelection[i] = frame.SelPosition;
    fReportedProven[i] = frame.bReadbackCorrectly;
    emit switchStateChanged(frame.fRelayIndex + 1, frame.SelPosition, frame.bReadbackCorrectly, diagnosis);
}

void TOstrelForm::EditSubmit(bool bCancel)
{
    if (!inEditMode || !LabelBeingEdited)
        return;
    inEditMode = false;
    if (!bCancel)
        renameLabel(LabelBeingEdited, Edit1->lineEdit()->text());
    LabelBeingEdited->show();
    Edit1->hide();
    // A label's text may reach past its box, where nothing else repaints it.
    Invalidate();
}

void TOstrelForm::renameLabel(RotatableLabel* label, const QString& text)
{
    label->setText(SingleLineValidator::singleLine(text));
    bLabelsChanged = true;
    // A longer text may reach past the label's box.
    Invalidate();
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
