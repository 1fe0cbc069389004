/*
 * Turns card statuses and switch diagnoses into sentences for the operator, most with a next step
 * to take. Card errors are looked up in a table by status; diagnoses are chosen by their word and
 * filled in with input numbers taken from the selection and the mask of contacts read closed.
 */
#include "bank/PlainWords.h"

#include "bank/ReadbackTiming.h"

#include <vector>

namespace vornalis::bank {

namespace {

struct CardStatusName {
    std::uint32_t status;
    const char* name;
    const char* nextStep;
};

// The card library's statuses. A bit out of range or a null pointer can only
// come from the program's own calls, so those send the operator to whoever
// maintains it.
constexpr CardStatusName kCardStatuses[] = {
    {1, "Card not found", "check that the card is installed and its driver loaded"},
    {2, "Card refused a bit number", "report this to the program's maintainers"},
    {3, "Card refused a call without its data", "report this to the program's maintainers"},
    {4, "Card port not set as an output", "restart the program so that it sets the card up again"},
    {5, "Card not responding", "check the card's cable and power"},
};

// Bit k-1 stands for input k: mask 13 (binary 1101) gives "1, 3 and 4", and an empty mask gives an
// empty text.
std::string inputList(std::uint8_t mask)
{
    std::vector<int> inputs;
    for (int k = 1; k <= 4; ++k) {
        if ((mask & (1u << (k - 1))) != 0)
            inputs.push_back(k);
    }
    std::string text;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // Only the last item is joined with "and"; the ones between take a comma.
        if (i > 0)
            text += i + 1 == inputs.size() ? " and " : ", ";
        text += std::to_string(inputs[i]);
    }
    return text;
}

// "Input 3", or "input 3" within a sentence.
std::string input(int k, bool first = true)
{
    // A number outside 1 to 4 gets a general wording, so no sentence names an input that does not
    // exist.
    if (k < 1 || k > 4)
        return first ? "The selected input" : "the selected input";
    return (first ? "Input " : "input ") + std::to_string(k);
}

}  // namespace

std::string plainCardError(std::uint32_t status)
{
    const std::string code = " (status " + std::to_string(status) + "): ";
    for (const CardStatusName& known : kCardStatuses) {
        if (known.status == status)
            return known.name + code + known.nextStep;
    }
    // A status the table lacks still shows its number, so it can be looked up.
    return "Card error" + code + "see the card's manual";
}

std::string plainCardText(const CardStatus& card)
{
    // Only the error state is reworded; the ready and unknown texts come from CardStatus.
    if (card.state() == CardStatus::State::Error)
        return plainCardError(card.lastError());
    return card.text();
}

std::string plainDiagnosis(const RelaySight& sight)
{
    const std::string selected = input(sight.selected);
    // The closed contacts without the selected one: input 2 selected and mask 6 (inputs 2 and 3)
    // leave 4, input 3. The test on selected avoids a shift by a negative count when nothing is
    // selected.
    const std::uint8_t others = std::uint8_t(sight.readClosed & ~(sight.selected >= 1 ? 1u << (sight.selected - 1) : 0u));
    switch (sight.diagnosis.word) {
    case DiagnosisWord::Ok:
        return selected + " reads closed and the others open: the route through this switch is proven";
    case DiagnosisWord::NoneSelected: return "No input is selected: click an input's pin to connect it to the output";
    case DiagnosisWord::NoContact:
        return selected + " was selected but reads open: check the relay's drive and its contact";
    case DiagnosisWord::Several:
        // Lists the whole mask, the selected input included if it reads closed, unlike the
        // wrong-input case, which lists only the others.
        return "Inputs " + inputList(sight.readClosed) + " read closed at once, where " + input(sight.selected, false) +
               " alone was selected: check the drive mode and the other contacts";
    case DiagnosisWord::WrongInput:
        return selected + " was selected but input " + inputList(others) +
               " reads closed: check the wiring between the relay and the card";
    // Names the stuck contact from the diagnosis, not the selected input. The seconds are computed
    // from the readback constants, so the sentence follows when they change.
    case DiagnosisWord::Stuck:
        return input(sight.diagnosis.stuckInput) + " still reads closed " +
               std::to_string(kStuckAfterTicks * kReadbackIntervalMs / 1000) +
               " s after its release: the contact may be welded";
    case DiagnosisWord::CardError:
        return "The card could not be read: see the card's status in the top bar";
    case DiagnosisWord::Settling: return selected + " selected moments ago: the relay is settling";
    }
    return {};
}

}  // namespace vornalis::bank
