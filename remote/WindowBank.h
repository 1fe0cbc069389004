// Remote control's view of the switch bank: the main window itself, so that
// a remote command does exactly what the same action in the window does.
#pragma once

#include "remote/SwitchBankAccess.h"

#include <QString>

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

    int selectedInput(int relay) const override;
    bool proven(int relay) const override;
    void select(int relay, int input) override;
    void release(int relay) override;

    std::string label(int relay, LabelKey key) const override;
    void setLabel(int relay, LabelKey key, const std::string& text) override;
    bool labelWritable(int relay, LabelKey key) const override;

    StateFileResult storeState(const std::string& name) override;
    StateFileResult loadState(const std::string& name) override;

    std::string diagnosis(int relay) const override;
    bool hasJournal() const override { return fJournal != nullptr; }
    std::optional<long long> cycles(int relay, int input) const override;
    bool clearCycles(int relay, int input) override;
    HistoryResult selectionAt(const std::string& isoTime) override;
    // The journal behind the health queries; null when none is kept.
    void setJournal(journal::Journal* journal) { fJournal = journal; }

    long cardStatus() const override;
    std::string cardText() const override { return fCardText; }
    std::string programVersion() const override { return fVersion; }

private:
    TRelayFrame& frame(int relay) const;
    RotatableLabel* findLabel(int relay, LabelKey key) const;
    QString pathOf(const std::string& name) const;

    TOstrelForm& fForm;
    QString fConfigDir;
    std::string fCardText;
    std::string fVersion;
    journal::Journal* fJournal = nullptr;
};

}  // namespace vornalis::remote
