// Remote control's view of the switch bank: the main window itself, so that
// a remote command does exactly what the same action in the window does.
// Driver statuses, single-switch readbacks and the self-test are read
// through the window's frames as simply as they can be until the bank
// below the window owns them.
#pragma once

#include "remote/SwitchBankAccess.h"

#include <QString>

#include <array>
#include <chrono>
#include <memory>

class QObject;
class RotatableLabel;
class TOstrelForm;
class TRelayFrame;

namespace vornalis::journal {
class Journal;
}

namespace vornalis::remote {

class WindowBank : public SwitchBankAccess {
public:
    // configDir holds the files that MMEMory names; cardText and version
    // are what *IDN? reports.
    WindowBank(TOstrelForm& form, QString configDir, std::string cardText, std::string version);
    ~WindowBank() override;

    int selectedInput(int relay) const override;
    bool proven(int relay) const override;
    std::uint32_t select(int relay, int input) override;
    std::uint32_t release(int relay) override;
    void readBack(int relay) override;
    long long selectionAgeMs(int relay) const override;

    std::string label(int relay, LabelKey key) const override;
    void setLabel(int relay, LabelKey key, const std::string& text) override;
    bool labelWritable(int relay, LabelKey key) const override;

    std::string stateFolder() const override { return fConfigDir.toStdString(); }
    StateFileResult storeState(const std::string& path) override;
    StateFileResult loadState(const std::string& path) override;

    std::string diagnosis(int relay) const override;
    bool hasJournal() const override { return fJournal != nullptr; }
    std::optional<long long> cycles(int relay, int input) const override;
    bool clearCycles(int relay, int input) override;
    HistoryResult selectionAt(const std::string& isoTime) override;
    bool journalStopped() const override;
    std::optional<JournalSummary> journalSummary() const override;
    // The journal behind the health queries; null when none is kept.
    void setJournal(journal::Journal* journal) { fJournal = journal; }

    long cardStatus() const override;
    std::vector<std::string> selfTest() override;
    std::string cardText() const override { return fCardText; }
    std::string programVersion() const override { return fVersion; }

private:
    TRelayFrame& frame(int relay) const;
    RotatableLabel* findLabel(int relay, LabelKey key) const;
    // The status of the calls just made, as far as the window's card status
    // tells it: its last error when that is where it stands now.
    std::uint32_t statusAfterCalls() const;

    TOstrelForm& fForm;
    QString fConfigDir;
    std::string fCardText;
    std::string fVersion;
    journal::Journal* fJournal = nullptr;
    std::unique_ptr<QObject> fListener;  // ends the connection to the window with the bank
    std::array<std::chrono::steady_clock::time_point, kSwitchCount + 1> fSelectedAt{};
};

}  // namespace vornalis::remote
