// The web face's listener on the switch bank: it keeps what the bank does
// not (the last events in words), builds the station's snapshot from the
// bank's facts and conclusions, and says when anything the page shows has
// changed.
#pragma once

#include "bank/BankListener.h"
#include "web/StationSnapshot.h"

#include <QString>

#include <array>
#include <deque>
#include <functional>
#include <string>

namespace vornalis::bank {
class SwitchBank;
}
namespace vornalis::journal {
class Journal;
}

namespace vornalis::web {

struct EventLine {
    qint64 timeMs = 0;  // ms since 1970
    int relay = 0;      // 1..5, 0 for the station
    QString text;
};

class StationFeed final : public bank::BankListener {
public:
    static constexpr std::size_t kEventLines = 20;

    // Listens to the bank until destroyed; the bank outlives it. changed is
    // called for every change the page shows.
    StationFeed(bank::SwitchBank& bank, std::function<void()> changed);
    ~StationFeed() override;

    StationFeed(const StationFeed&) = delete;
    StationFeed& operator=(const StationFeed&) = delete;

    // The journal whose state is shown (null: none kept, or it could not be
    // opened); configured says whether one was asked for.
    void setJournal(journal::Journal* journal, bool configured);
    void setRemoteClients(std::function<int()> count) { fRemoteClients = std::move(count); }
    void setVersion(std::string version) { fVersion = std::move(version); }

    StationSnapshot snapshot() const;
    const std::deque<EventLine>& events() const { return fEvents; }
    // Looks whether the journal stopped since last asked; an event and a
    // change when it did.
    void checkJournal();

    void selectionMade(const bank::SelectionReport& report) override;
    void switchStateChanged(int relay) override;
    void cardStatusChanged(const bank::CardStatus& status) override;
    void labelChanged(int relay, bank::LabelKey key) override;
    void statusChanged() override;
    void routesChanged() override;

private:
    void addEvent(int relay, QString text);

    bank::SwitchBank& fBank;
    std::function<void()> fChanged;
    std::function<int()> fRemoteClients;
    std::string fVersion;
    journal::Journal* fJournal = nullptr;
    bool fJournalConfigured = false;
    bool fJournalWriting = false;
    std::deque<EventLine> fEvents;
};

}  // namespace vornalis::web
