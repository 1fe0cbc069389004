#include "health/HealthWindow.h"

#include "health/TimelineView.h"
#include "bank/SwitchBank.h"
#include "journal/Journal.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>

namespace {

using vornalis::journal::kInputs;
using vornalis::journal::kSwitches;

constexpr int kRefreshMs = 2000;

QString localTime(const QDateTime& t)
{
    return t.isValid() ? t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QStringLiteral("never");
}

// Reads the timeline of [from, to) from the file in the calling thread, on a
// read-only connection of its own.
vornalis::journal::Timeline readTimelineOf(const QString& path, qint64 from, qint64 to)
{
    static std::atomic<int> counter{0};
    const QString name = QStringLiteral("vornalis-health-%1").arg(counter.fetch_add(1));
    vornalis::journal::Timeline timeline{from, to, {}};
    {
        QString error;
        QSqlDatabase db = vornalis::journal::openJournalReader(path, name, &error);
        if (db.isOpen()) {
            timeline = vornalis::journal::readTimeline(db, from, to);
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return timeline;
}

}  // namespace

HealthWindow::HealthWindow(const vornalis::bank::SwitchBank& bank, vornalis::journal::Journal* journal,
                           QWidget* parent)
    : QWidget(parent, Qt::Window), fBank(bank), fJournal(journal)
{
    setObjectName(QStringLiteral("HealthWindow"));
    setWindowTitle(QStringLiteral("Vornalis: relay health"));

    auto* layout = new QVBoxLayout(this);
    fJournalLabel = new QLabel(this);
    fJournalLabel->setText(journal ? QStringLiteral("Journal: %1").arg(QDir::toNativeSeparators(journal->path()))
                                   : QStringLiteral("The journal is off: nothing is recorded."));
    layout->addWidget(fJournalLabel);

    auto* switches = new QGridLayout;
    for (int r = 0; r < kSwitches; ++r) {
        auto* label = new QLabel(this);
        label->setObjectName(QStringLiteral("Diagnosis%1").arg(r + 1));
        fDiagnoses[std::size_t(r)] = label;
        switches->addWidget(label, r / 3, r % 3);
    }
    layout->addLayout(switches);

    fContacts = new QTableWidget(kSwitches * kInputs, 4, this);
    fContacts->setObjectName(QStringLiteral("ContactTable"));
    fContacts->setHorizontalHeaderLabels(
        {QStringLiteral("Switch"), QStringLiteral("Input"), QStringLiteral("Closures"), QStringLiteral("Last proven")});
    fContacts->verticalHeader()->hide();
    fContacts->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fContacts->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    layout->addWidget(fContacts, 1);

    auto* rangeRow = new QHBoxLayout;
    fRange = new QComboBox(this);
    fRange->addItems({QStringLiteral("Last hour"), QStringLiteral("Day")});
    fDay = new QDateEdit(QDate::currentDate(), this);
    fDay->setCalendarPopup(true);
    fDay->setEnabled(false);
    rangeRow->addWidget(new QLabel(QStringLiteral("Timeline:"), this));
    rangeRow->addWidget(fRange);
    rangeRow->addWidget(fDay);
    rangeRow->addStretch(1);
    layout->addLayout(rangeRow);

    fTimeline = new TimelineView(this);
    layout->addWidget(fTimeline);
    resize(760, 720);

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
}

HealthWindow::~HealthWindow()
{
    if (fReader)
        fReader->wait();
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
    for (int r = 1; r <= kSwitches; ++r) {
        QString text = QStringLiteral("Relay %1: ").arg(r);
        const vornalis::bank::SwitchState& state = fBank.state(r - 1);
        if (!state.diagnosed) {
            text += QStringLiteral("no readback yet");
        } else {
            text += QString::fromStdString(vornalis::bank::diagnosisText(state.diagnosis)) + QStringLiteral(" since ") +
                    QDateTime::fromMSecsSinceEpoch(state.diagnosisSinceMs, Qt::UTC)
                        .toLocalTime()
                        .toString(QStringLiteral("HH:mm:ss"));
        }
        fDiagnoses[std::size_t(r - 1)]->setText(text);
    }
    for (int r = 1; r <= kSwitches; ++r) {
        for (int k = 1; k <= kInputs; ++k) {
            const int row = (r - 1) * kInputs + (k - 1);
            const QString closures = fJournal ? QString::number(fJournal->closures(r, k)) : QStringLiteral("-");
            QString proven = QStringLiteral("-");
            if (fJournal)
                proven = fJournal->provenNow(r, k) ? QStringLiteral("now") : localTime(fJournal->lastProven(r, k));
            const QString cells[] = {QString::number(r), QString::number(k), closures, proven};
            for (int c = 0; c < 4; ++c) {
                QTableWidgetItem* item = fContacts->item(row, c);
                if (!item) {
                    item = new QTableWidgetItem;
                    fContacts->setItem(row, c, item);
                }
                item->setText(cells[c]);
            }
        }
    }
}

void HealthWindow::startReading()
{
    if (!fJournal)
        return;
    if (fReader) {
        fReadAgain = true;
        return;
    }
    qint64 from = 0;
    qint64 to = 0;
    if (fRange->currentIndex() == 1) {
        const QDate day = fDay->date();
        from = day.startOfDay().toMSecsSinceEpoch();
        to = day.addDays(1).startOfDay().toMSecsSinceEpoch();
    } else {
        to = QDateTime::currentMSecsSinceEpoch();
        from = to - 3600 * 1000LL;
    }
    // What waits in memory is written first, so the reader sees it.
    fJournal->flush();
    const QString path = fJournal->path();
    fReader.reset(QThread::create([this, path, from, to] {
        const vornalis::journal::Timeline timeline = readTimelineOf(path, from, to);
        QMetaObject::invokeMethod(this, [this, timeline] { timelineRead(timeline); }, Qt::QueuedConnection);
    }));
    fReader->start();
}

void HealthWindow::timelineRead(const vornalis::journal::Timeline& timeline)
{
    fReader->wait();
    fReader.reset();
    fTimeline->setTimeline(timeline);
    if (fReadAgain) {
        fReadAgain = false;
        startReading();
    }
}
