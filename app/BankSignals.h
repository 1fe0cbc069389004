// The switch bank's news as Qt signals, for the faces that live in Qt's
// event loop (the journal, the remote server). Switches are numbered 1 to 5
// here, as the window and remote control show them.
#pragma once

#include "bank/BankListener.h"
#include "bank/SwitchDiagnosis.h"

#include <QObject>
#include <QString>

namespace vornalis::bank {
class SwitchBank;
}

class BankSignals : public QObject {
    Q_OBJECT
public:
    // Listens to the bank until destroyed; the bank outlives it.
    explicit BankSignals(vornalis::bank::SwitchBank& bank, QObject* parent = nullptr);
    ~BankSignals() override;

    vornalis::bank::SwitchBank& bank() const { return fBank; }

signals:
    // status: the first driver status of the selection that was not success;
    // closure: the bank counted a closure; peer: the client's address, if any.
    void selectionMade(int relay, TLine previous, TLine input, vornalis::bank::SelectionOrigin origin,
                       quint32 status, const QString& routeName, bool closure, const QString& peer);
    // proofMs: the time to the proof when this state is one, else -1.
    void switchStateChanged(int relay, TLine selected, bool proven, vornalis::bank::Diagnosis diagnosis,
                            qint64 proofMs);
    // A contact's count was set back to zero; relay 0: every contact.
    void closuresCleared(int relay, int input);
    void cardStatusChanged(const QString& text);
    // text: brokenOnCardText while the card breaks the rule, else the rule's name.
    void interlockOnCardChanged(const QString& text, bool broken);
    void lockChanged(const QString& owner, bool held);
    // The card was read: every switch by the timer, or some for a wait.
    void readbackDone(bool byTimer);

private:
    // Hears the bank and emits the signals.
    class Listener final : public vornalis::bank::BankListener {
    public:
        explicit Listener(BankSignals& owner) : fOwner(owner) {}
        void selectionMade(const vornalis::bank::SelectionReport& report) override;
        void switchStateChanged(int relay) override;
        void cardStatusChanged(const vornalis::bank::CardStatus& status) override;
        void interlockOnCardChanged(const vornalis::bank::InterlockRule& rule, bool broken) override;
        void lockChanged(const std::string& owner, bool held) override;
        void readbackDone(vornalis::bank::ReadKind kind) override;
        void closuresCleared(int relay, int input) override;

    private:
        BankSignals& fOwner;
    };

    vornalis::bank::SwitchBank& fBank;
    Listener fListener{*this};
};
