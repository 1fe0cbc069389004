/*
 * Turns the four contact reads of a switch into one diagnosis word, and keeps the release counts
 * that the stuck word rests on. On a timer tick observe moves the counts on, while peek uses a
 * copy for reads between ticks; both leave the choice of word to diagnose, which keeps no state. A
 * select call has to be reported through driven, or a count from an earlier release would live on.
 */
#include "bank/SwitchDiagnosis.h"

namespace vornalis::bank {

Diagnosis diagnose(TLine selected, const SwitchReads& reads, const std::array<int, 4>& ticksSinceRelease)
{
    int setCount = 0;
    int lastSet = 0;
    for (std::size_t i = 0; i < reads.size(); ++i) {
        if (reads[i].status != 0)
            return {DiagnosisWord::CardError, 0};
        if (reads[i].level != 0) {
            ++setCount;
            lastSet = int(i) + 1;
        }
    }
    // Comes before the count of set bits: with input 2 selected and inputs 2 and 3 set, a count of
    // 3 for input 3 gives STUCK 3, not SEVERAL. The lowest stuck input wins.
    for (std::size_t i = 0; i < reads.size(); ++i) {
        const int input = int(i) + 1;
        if (input != int(selected) && reads[i].level != 0 && ticksSinceRelease[i] >= kStuckAfterTicks)
            return {DiagnosisWord::Stuck, input};
    }
    if (!isInput(selected))
        return {DiagnosisWord::NoneSelected, 0};
    if (setCount == 0)
        return {DiagnosisWord::NoContact, 0};
    if (setCount > 1)
        return {DiagnosisWord::Several, 0};
    // Exactly one bit is set by now, so lastSet is that input.
    return {lastSet == int(selected) ? DiagnosisWord::Ok : DiagnosisWord::WrongInput, 0};
}

std::string diagnosisText(const Diagnosis& diagnosis)
{
    switch (diagnosis.word) {
    case DiagnosisWord::NoneSelected: return "NONE SELECTED";
    case DiagnosisWord::Ok: return "OK";
    case DiagnosisWord::NoContact: return "NO CONTACT";
    case DiagnosisWord::Several: return "SEVERAL";
    case DiagnosisWord::WrongInput: return "WRONG INPUT";
    case DiagnosisWord::Stuck: return "STUCK " + std::to_string(diagnosis.stuckInput);
    case DiagnosisWord::CardError: return "CARD ERROR";
    case DiagnosisWord::Settling: return "SETTLING";
    }
    return {};
}

Diagnosis diagnosisFromText(const std::string& text)
{
    // The length is checked first, so text[6] exists; STUCK 5 matches nothing and ends as
    // NoneSelected.
    if (text.size() == 7 && text.compare(0, 6, "STUCK ") == 0 && text[6] >= '1' && text[6] <= '4')
        return {DiagnosisWord::Stuck, text[6] - '0'};
    for (const DiagnosisWord word : {DiagnosisWord::Ok, DiagnosisWord::NoContact, DiagnosisWord::Several,
                                     DiagnosisWord::WrongInput, DiagnosisWord::CardError,
                                     DiagnosisWord::Settling}) {
        if (text == diagnosisText({word, 0}))
            return {word, 0};
    }
    return {};
}

Diagnosis DiagnosisTracker::observe(TLine selected, const SwitchReads& reads, std::uint8_t driven)
{
    // The history counts the ticks before this one: a bit released just
    // before the third tick after its release is still in time.
    for (std::size_t i = 0; i < fTicks.size(); ++i) {
        // An input deselected and no longer driven counts 1, 2, 3 over the next ticks, and is
        // stuck if still set at the third.
        if (int(i) + 1 == int(selected) || (driven & (1u << i)) != 0)
            fTicks[i] = 0;
        else if (fTicks[i] < kStuckAfterTicks)
            ++fTicks[i];
    }
    return diagnose(selected, reads, fTicks);
}

void DiagnosisTracker::driven(TLine input)
{
    if (isInput(input))
        fTicks[std::size_t(input - 1)] = 0;
}

Diagnosis DiagnosisTracker::peek(TLine selected, const SwitchReads& reads, std::uint8_t driven) const
{
    std::array<int, 4> ticks = fTicks;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        // Nothing is added here, so extra reads never bring an input nearer to stuck.
        if (int(i) + 1 == int(selected) || (driven & (1u << i)) != 0)
            ticks[i] = 0;
    }
    return diagnose(selected, reads, ticks);
}

}  // namespace vornalis::bank
