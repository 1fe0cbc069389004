#include "health/HealthWindow.h"

#include "health/TimelineView.h"
#include "bank/PlainWords.h"
#include "bank/SwitchBank.h"
#include "journal/Journal.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <limits>

namespace {

using vornalis::health::HealthNames;
using vornalis::health::TimelineBuilder;
using vornalis::journal::kInputs;
using vornalis::journal::kSwitches;

constexpr int kRefreshMs = 2000;
constexpr qint64 kHourMs = 3600 * 1000LL;
// The live hour's period has no end of its own: it slides on with the clock.
constexpr qint64 kOpenEnd = std::numeric_limits<qint64>::max() / 2;

// The station's interlock rules, one a line; they are read at start and
// never change while the program runs.
QLabel* interlockList(const vornalis::bank::SwitchBank& bank, QWidget* parent)
{
    QStringList lines;
    for (const vornalis::bank::InterlockRule& rule : bank.interlocks()) {
        QStringList channels;
        for (const vornalis::bank::Channel& channel : rule.channels)
            channels.append(QString::fromStdString(vornalis::bank::channelText(channel)));
        lines.append(QStringLiteral("Interlock \"%1\": %2")
                         .arg(QString::fromStdU16String(rule.name), channels.join(QStringLiteral(" with "))));
    }
    auto* label = new QLabel(lines.isEmpty() ? QStringLiteral("No interlocks.") : lines.join(u'\n'), parent);
    label->setObjectName(QStringLiteral("InterlockList"));
    return label;
}

}  // namespace

HealthWindow::HealthWindow(const vornalis::bank::SwitchBank& bank, vornalis::journal::Journal* journal,
                           QWidget* parent)
    : QWidget(parent, Qt::Window), fBank(bank), fJournal(journal)
{
    setObjectName(QStringLiteral("HealthWindow"));
    setWindowTitle(QStringLiteral("Vornalis: relay health"));
    // Like the log window, it never keeps the program running: closing the
    // main window ends the program whatever else is open.
    setAttribute(Qt::WA_QuitOnClose, false);

    auto* layout = new QVBoxLayout(this);
    // The card, the journal and the timeline's period share the top row: the
    // window keeps to the height of a small laptop's screen.
    auto* topRow = new QHBoxLayout;
    fCardLabel = new QLabel(this);
    fCardLabel->setObjectName(QStringLiteral("CardStatus"));
    topRow->addWidget(fCardLabel);
    topRow->addSpacing(24);
    fJournalLabel = new QLabel(this);
    fJournalLabel->setText(journal ? QStringLiteral("Journal: %1").arg(QDir::toNativeSeparators(journal->path()))
                                   : QStringLiteral("The journal is off: nothing is recorded."));
    topRow->addWidget(fJournalLabel);
    topRow->addStretch(1);
    layout->addLayout(topRow);

    // The switches' sentences beside the contact table rather than above it:
    // the window keeps to the height of a small laptop's screen.
    auto* middle = new QHBoxLayout;
    auto* switches = new QVBoxLayout;
    for (int r = 0; r < kSwitches; ++r) {
        auto* label = new QLabel(this);
        label->setObjectName(QStringLiteral("Diagnosis%1").arg(r + 1));
        label->setWordWrap(true);
        label->setFixedWidth(340);
        fDiagnoses[std::size_t(r)] = label;
        switches->addWidget(label);
    }
    switches->addWidget(interlockList(bank, this));
    switches->addStretch(1);
    middle->addLayout(switches);

    fContacts = new QTableWidget(kSwitches * kInputs, 5, this);
    fContacts->setObjectName(QStringLiteral("ContactTable"));
    fContacts->setHorizontalHeaderLabels({QStringLiteral("Switch"), QStringLiteral("Input"),
                                          QStringLiteral("Closures"), QStringLiteral("Last proven"),
                                          QStringLiteral("Time to proof")});
    // The last proof's time and the median of the last 20, in milliseconds.
    fContacts->horizontalHeaderItem(4)->setToolTip(
        QStringLiteral("From the select call to the read that proved it: the last, and the median of the last 20"));
    fContacts->verticalHeader()->hide();
    fContacts->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fContacts->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // The times need their room more than the switch's name does.
    fContacts->horizontalHeader()->setSectionResizeMode(4, QHeaderView::ResizeToContents);
    // Rows of one line each, and room for all twenty: the table is read at a
    // glance, without scrolling.
    fContacts->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    fContacts->verticalHeader()->setDefaultSectionSize(fContacts->fontMetrics().height() + 2);
    fContacts->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    middle->addWidget(fContacts, 1);
    layout->addLayout(middle, 1);

    fRange = new QComboBox(this);
    fRange->addItems({QStringLiteral("Last hour"), QStringLiteral("Day")});
    fDay = new QDateEdit(QDate::currentDate(), this);
    fDay->setCalendarPopup(true);
    fDay->setEnabled(false);
    topRow->addWidget(new QLabel(QStringLiteral("Timeline:"), this));
    topRow->addWidget(fRange);
    topRow->addWidget(fDay);

    fTimeline = new TimelineView(this);
    fTimeline->setNames(&fNames);
    layout->addWidget(fTimeline);

    connect(fRange, &QComboBox::currentIndexChanged, this, [this](int index) {
        fDay->setEnabled(index == 1);
        startReading();
    });
    connect(fDay, &QDateEdit::dateChanged, this, &HealthWindow::startReading);
    fRefreshTimer = new QTimer(this);
    fRefreshTimer->setInterval(kRefreshMs);
    connect(fRefreshTimer, &QTimer::timeout, this, &HealthWindow::refresh);
    fRefreshTimer->start();
    showCounts();
    // The default size shows every part whole, the contact table too.
    resize(sizeHint().expandedTo(QSize(760, 0)));
}

HealthWindow::~HealthWindow()
{
    if (fReader)
        fReader->wait();
}

void HealthWindow::setLabelSource(vornalis::health::LabelSource source)
{
    fNames.setSource(std::move(source));
    showCounts();
    fTimeline->update();
}

void HealthWindow::showDay(const QDate& day)
{
    const QSignalBlocker blockRange(fRange);
    const QSignalBlocker blockDay(fDay);
    fRange->setCurrentIndex(1);
    fDay->setEnabled(true);
    fDay->setDate(day);
    startReading();
}

void HealthWindow::showLastHour()
{
    const QSignalBlocker blockRange(fRange);
    fRange->setCurrentIndex(0);
    fDay->setEnabled(false);
    startReading();
}

void HealthWindow::refresh()
{
    if (!isVisible() && sender() == fRefreshTimer)
        return;
    showCounts();
    startReading();
}

void HealthWindow::showCounts()
{
    fCardLabel->setText(QString::fromStdString(vornalis::bank::plainCardText(fBank.cardStatus())));
    for (int r = 1; r <= kSwitches; ++r) {
        QString text = fNames.relay(r) + QStringLiteral(": ");
        const vornalis::bank::SwitchState& state = fBank.state(r - 1);
        if (!state.diagnosed) {
            text += QStringLiteral("no readback yet");
        } else {
            text += QString::fromStdString(vornalis::bank::diagnosisText(state.diagnosis)) + QStringLiteral(" since ") +
                    HealthNames::time(QDateTime::fromMSecsSinceEpoch(state.diagnosisSinceMs, Qt::UTC)) +
                    u'\n' +
                    QString::fromStdString(vornalis::bank::plainDiagnosis(
                        {state.diagnosis, int(state.selected), state.readSet}));
        }
        fDiagnoses[std::size_t(r - 1)]->setText(text);
    }
    for (int r = 1; r <= kSwitches; ++r) {
        for (int k = 1; k <= kInputs; ++k) {
            const int row = (r - 1) * kInputs + (k - 1);
            // Counts, proof and proof times are the bank's; the last proof
            // before this run is the journal's history.
            const QString closures = QString::number(fBank.closures(r - 1, k));
            const vornalis::bank::SwitchState& state = fBank.state(r - 1);
            QString proven = QStringLiteral("-");
            if (state.proven && state.selected == k)
                proven = QStringLiteral("now");
            else if (fJournal)
                proven = HealthNames::time(fJournal->lastProven(r, k));
            const vornalis::bank::ProofTimes& times = fBank.proofTimes();
            QString proofTime = QStringLiteral("-");
            if (const auto last = times.last(r - 1, k))
                proofTime = QStringLiteral("%1 ms, %2 ms").arg(*last).arg(*times.median(r - 1, k));
            const QString cells[] = {fNames.relay(r), fNames.input(r, k), closures, proven, proofTime};
            for (int c = 0; c < 5; ++c) {
                QTableWidgetItem* item = fContacts->item(row, c);
                if (!item) {
                    item = new QTableWidgetItem;
                    fContacts->setItem(row, c, item);
                }
                item->setText(cells[c]);
                item->setToolTip(cells[c]);
            }
        }
    }
}

TimelineBuilder HealthWindow::periodChosen(qint64 now, bool& lastHour) const
{
    lastHour = fRange->currentIndex() != 1;
    if (lastHour)
        return TimelineBuilder(now - kHourMs, kOpenEnd);
    const QDate day = fDay->date();
    return TimelineBuilder(day.startOfDay().toMSecsSinceEpoch(), day.addDays(1).startOfDay().toMSecsSinceEpoch());
}

void HealthWindow::showTimeline(qint64 now)
{
    if (fBuilderIsLastHour)
        fTimeline->setTimeline(fBuilder.timeline(now - kHourMs, now));
    else
        fTimeline->setTimeline(fBuilder.timeline());
}

void HealthWindow::startReading()
{
    if (!fJournal)
        return;
    if (fReader) {
        fReadAgain = true;
        return;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    bool lastHour = false;
    const TimelineBuilder chosen = periodChosen(now, lastHour);
    const bool samePeriod = fBuilderUsed && lastHour == fBuilderIsLastHour &&
                            (lastHour || (chosen.from() == fBuilder.from() && chosen.to() == fBuilder.to()));
    if (!samePeriod) {
        fBuilder = chosen;
        fBuilderIsLastHour = lastHour;
        fBuilderUsed = true;
    } else if (fBuilder.complete()) {
        // A past day, read to its end: nothing more can come.
        showTimeline(now);
        return;
    }
    // What waits in memory is written first, so the reader sees it.
    fJournal->flush();
    const QString path = fJournal->path();
    TimelineBuilder builder = fBuilder;
    if (lastHour)
        builder.forgetBefore(now - kHourMs);
    ++fTimelineReads;
    fReader.reset(QThread::create([this, path, builder, now]() mutable {
        const bool ok = vornalis::health::readTimeline(path, builder, now);
        QMetaObject::invokeMethod(
            this, [this, builder, ok, now] { timelineRead(builder, ok, now); }, Qt::QueuedConnection);
    }));
    fReader->start();
}

void HealthWindow::timelineRead(const TimelineBuilder& builder, bool ok, qint64 now)
{
    fReader->wait();
    fReader.reset();
    // A read of a period no longer chosen is of no use.
    const bool current = fBuilderUsed && builder.from() == fBuilder.from() && builder.to() == fBuilder.to();
    if (ok && current) {
        fBuilder = builder;
        showTimeline(now);
    }
    if (fReadAgain) {
        fReadAgain = false;
        startReading();
    }
}
