// Remote control's view of the switch bank: the bank itself, so that a
// remote command does exactly what the same action in the window does (a
// selection is a click on the pin, a rename is Enter in the rename box, a
// store or load is Save or Load), whether or not a window shows the bank.
#pragma once

#include "bank/BankShape.h"
#include "bank/SelectionPlan.h"
#include "remote/SwitchBankAccess.h"

#include <QString>

#include <functional>

namespace vornalis::bank {
class StationFiles;
class SwitchBank;
}

namespace vornalis::journal {
class Journal;
}

namespace vornalis::remote {

class BankAccess : public SwitchBankAccess {
public:
    // configDir holds the files that MMEMory names; cardText and version
    // are what *IDN? reports.
    BankAccess(bank::SwitchBank& bank, bank::StationFiles& files, QString configDir, std::string cardText,
               std::string version);

    // The journal behind the health queries; null when none is kept.
    void setJournal(journal::Journal* journal) { fJournal = journal; }

    void setClientAddress(const std::string& peer) override { fPeer = peer; }
    int selectedInput(int relay) const override;
    bool proven(int relay) const override;
    std::uint32_t select(int relay, int input) override;
    std::uint32_t release(int relay) override;
    void readBack(int relay) override;
    std::optional<std::string> interlockBroken(const std::vector<Channel>& selections) override;
    std::vector<NamedChannels> interlocks() const override;
    std::vector<NamedChannels> routes() const override;
    std::optional<NamedChannels> interlock(const std::string& name) const override;
    std::optional<NamedChannels> route(const std::string& name) const override;
    bool defineRoute(const std::string& name, const std::vector<Channel>& channels) override;
    bool deleteRoute(const std::string& name) override;
    RouteCloseResult closeRoute(const std::string& name) override;
    long long selectionAgeMs(int relay) const override;
    bool settling(int relay) const override;
    std::string selectionOrigin(int relay) const override;
    std::vector<std::string> interlocksBrokenOnCard() const override;

    LockKey newLockKey() override;
    bool requestLock(LockKey key, const std::string& owner, bool once) override;
    bool releaseLock(LockKey key) override;
    void endLockSession(LockKey key) override;
    std::optional<std::string> lockOwner() const override;
    std::optional<std::string> lockedAgainst(LockKey key) const override;

    std::string label(int relay, LabelKey key) const override;
    void setLabel(int relay, LabelKey key, const std::string& text) override;
    bool labelWritable(int relay, LabelKey key) const override;

    std::string stateFolder() const override { return fConfigDir.toStdString(); }
    StateFileResult storeState(const std::string& path) override;
    StateFileResult loadState(const std::string& path) override;

    std::string diagnosis(int relay) const override;
    bool hasJournal() const override { return fJournal != nullptr; }
    long long cycles(int relay, int input) const override;
    void clearCycles(int relay, int input) override;
    HistoryResult selectionAt(const std::string& isoTime) override;
    bool journalStopped() const override;
    bool journalOpening() const override;
    std::optional<std::string> journalNotWrittenSince() const override;
    std::optional<JournalSummary> journalSummary() const override;

    long cardStatus() const override;
    std::vector<std::string> selfTest() override;
    std::string cardText() const override { return fCardText; }
    std::string programVersion() const override { return fVersion; }

private:
    // The bank's, which the window's check box sets.
    bank::DriveMode driveMode() const;

    bank::SwitchBank& fBank;
    bank::StationFiles& fFiles;
    QString fConfigDir;
    std::string fCardText;
    std::string fVersion;
    std::string fPeer;  // the client whose commands run
    journal::Journal* fJournal = nullptr;
    // How long a journal query waits for the file being opened.
    static constexpr int kJournalOpeningWaitMs = 50;
};

}  // namespace vornalis::remote
