/*
 * Turns the facts gathered about the bank into the list of messages for the status area. It keeps
 * no state: statusItems appends items in a fixed order, so the order of the blocks is the order of
 * importance. A last pass gives each item without a detail its own text. The list can come back
 * empty, when nothing is wrong but the card is not in its Ready state.
 */
#include "bank/StatusLine.h"

#include "bank/PlainWords.h"

#include <cstdio>
#include <ctime>

namespace vornalis::bank {

// Words outside this list, Settling and CardError among them, count as no fault, and so would a
// word added later until it gets a case here.
bool isFault(const Diagnosis& diagnosis)
{
    switch (diagnosis.word) {
    case DiagnosisWord::NoContact:
    case DiagnosisWord::Several:
    case DiagnosisWord::WrongInput:
    case DiagnosisWord::Stuck: return true;
    default: return false;
    }
}

std::string lockedText(const std::string& owner)
{
    return "Locked by remote control: " + owner;
}

std::string localClockText(std::int64_t wallMs)
{
    // Plain division would round a negative time toward zero; this rounds it down, so -1 ms and
    // -1000 ms both give second -1, and -1001 ms gives -2.
    const std::time_t seconds = std::time_t(wallMs >= 0 ? wallMs / 1000 : (wallMs - 999) / 1000);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

std::vector<StatusItem> statusItems(const StatusFacts& facts)
{
    std::vector<StatusItem> items;
    const bool cardError = facts.card.state() == CardStatus::State::Error;
    if (cardError)
        items.push_back({StatusItem::Kind::Card, plainCardText(facts.card), true, {}});
    for (const std::string& rule : facts.brokenInterlocks)
        items.push_back({StatusItem::Kind::Interlock, rule, true, {}});
    if (facts.refusal)
        items.push_back({StatusItem::Kind::Refusal, *facts.refusal, true, {}});
    if (!facts.faults.empty()) {
        const auto head = [](const StatusFacts::Fault& fault) {
            return "Relay " + std::to_string(fault.relay) + " (" + fault.relayLabel +
                   "): " + diagnosisText(fault.diagnosis) + " since " + fault.since;
        };
        const auto sentence = [](const StatusFacts::Fault& fault) {
            return ". " + plainDiagnosis({fault.diagnosis, fault.selected, fault.readClosed});
        };
        // The count comes before the sentence: a line too long for the bar
        // loses its end, and the count must stay in sight.
        const StatusFacts::Fault& first = facts.faults.front();
        std::string text = head(first);
        // With three faults the line reads head, " (and 2 more)", then the first fault's sentence;
        // the other two are spelled out in the detail only.
        if (facts.faults.size() > 1)
            text += " (and " + std::to_string(facts.faults.size() - 1) + " more)";
        text += sentence(first);
        std::string detail;
        for (const StatusFacts::Fault& fault : facts.faults)
            detail += (detail.empty() ? "" : "\n") + head(fault) + sentence(fault);
        items.push_back({StatusItem::Kind::Fault, text, true, detail});
    }
    // Held by a test that is running: the operator's clicks wait for it, but
    // nothing is wrong.
    if (facts.lockOwner)
        items.push_back({StatusItem::Kind::Lock, lockedText(*facts.lockOwner), false, {}});
    if (facts.journalStopped)
        items.push_back({StatusItem::Kind::Journal, "Journal stopped: " + *facts.journalStopped, true, {}});
    if (facts.simulatedSuccess)
        items.push_back({StatusItem::Kind::Simulated, "Simulated success: readback ignored", true, {}});
    for (const std::string& notice : facts.notices)
        items.push_back({StatusItem::Kind::Notice, notice, true, {}});
    // Needs both an empty list and a ready card, so this must stay the last item added: a held
    // lock alone is enough to keep it away.
    if (items.empty() && facts.card.state() == CardStatus::State::Ready)
        items.push_back({StatusItem::Kind::Ready, facts.card.text(), false, {}});
    for (StatusItem& item : items) {
        if (item.detail.empty())
            item.detail = item.text;
    }
    return items;
}

}  // namespace vornalis::bank
