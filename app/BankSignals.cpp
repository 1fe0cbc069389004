/*
 * Forwards what the bank tells its listener as Qt signals, turning std::string into QString and
 * the bank's zero-based switch numbers into one-based ones on the way. The signals are emitted
 * inside the bank's own call, so directly connected slots run before the bank goes on.
 */
#include "app/BankSignals.h"

#include "bank/SwitchBank.h"
#include "configfile/Utf8.h"

BankSignals::BankSignals(vornalis::bank::SwitchBank& bank, QObject* parent) : QObject(parent), fBank(bank)
{
    fBank.addListener(&fListener);
}

BankSignals::~BankSignals()
{
    // The bank was given a pointer to fListener, so it is taken out before that member is
    // destroyed.
    fBank.removeListener(&fListener);
}

void BankSignals::Listener::selectionMade(const vornalis::bank::SelectionReport& report)
{
    emit fOwner.selectionMade(report.relay + 1, report.previous, report.input, report.origin, report.status,
                              QString::fromStdString(report.routeName), report.closure,
                              QString::fromStdString(report.peer));
}

void BankSignals::Listener::switchStateChanged(int relay)
{
    const vornalis::bank::SwitchState& state = fOwner.fBank.state(relay);
    emit fOwner.switchStateChanged(relay + 1, state.selected, state.proven, state.diagnosis,
                                   state.proven ? state.proofMs : -1);
}

void BankSignals::Listener::cardStatusChanged(const vornalis::bank::CardStatus& status)
{
    emit fOwner.cardStatusChanged(QString::fromStdString(status.text()));
}

void BankSignals::Listener::lockChanged(const std::string& owner, bool held)
{
    emit fOwner.lockChanged(QString::fromStdString(owner), held);
}

void BankSignals::Listener::interlockOnCardChanged(const vornalis::bank::InterlockRule& rule, bool broken)
{
    emit fOwner.interlockOnCardChanged(
        QString::fromStdString(broken ? vornalis::bank::brokenOnCardText(rule) : Utf8::encode(rule.name)),
        broken);
}

void BankSignals::Listener::closuresCleared(int relay, int input)
{
    // A negative relay stands for every contact: -1 becomes 0, and the input is then sent as 0
    // too.
    emit fOwner.closuresCleared(relay + 1, relay < 0 ? 0 : input);
}

void BankSignals::Listener::readbackDone(vornalis::bank::ReadKind kind)
{
    emit fOwner.readbackDone(kind == vornalis::bank::ReadKind::Timer);
}
