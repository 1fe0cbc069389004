// The plain words the operator reads: each card status by name with what to
// check, and each diagnosis word as a sentence naming the inputs involved.
#include "bank/PlainWords.h"

#include "tests/common/check.h"

#include <string>

using namespace vornalis::bank;

namespace {

// Takes each status by two ways, straight through plainCardError and through a CardStatus that
// recorded it, and both must give the same sentence. Statuses 6 and 4294967295 have no sentence of
// their own and fall back to the general one.
void cardTable()
{
    struct Row {
        std::uint32_t status;
        const char* text;
    };
    const Row rows[] = {
        {1, "Card not found (status 1): check that the card is installed and its driver loaded"},
        {2, "Card refused a bit number (status 2): report this to the program's maintainers"},
        {3, "Card refused a call without its data (status 3): report this to the program's maintainers"},
        {4, "Card port not set as an output (status 4): restart the program so that it sets the card up again"},
        {5, "Card not responding (status 5): check the card's cable and power"},
        {6, "Card error (status 6): see the card's manual"},
        {4294967295u, "Card error (status 4294967295): see the card's manual"},
    };
    for (const Row& row : rows) {
        // Kept in a variable of its own so that the characters behind c_str() outlive the scope
        // that is given them.
        const std::string name = "status " + std::to_string(row.status);
        check::Case scope(name.c_str());
        CHECK_EQ(plainCardError(row.status), std::string(row.text));
        CardStatus card;
        card.record(row.status);
        CHECK_EQ(plainCardText(card), std::string(row.text));
        // The short text stays what the journal and the remote queries keep.
        CHECK_EQ(card.text(), "Card error (status " + std::to_string(row.status) + ")");
    }
    {
        check::Case scope("ready, and nothing before the first call");
        CardStatus card;
        CHECK_EQ(plainCardText(card), std::string());
        // The error goes in first, so the ready text also shows that a later 0 replaces it.
        card.record(5);
        card.record(0);
        CHECK_EQ(plainCardText(card), std::string("Card ready"));
    }
}

// Read bits as four characters for inputs 1..4, '1' closed.
std::uint8_t closed(const char* bits)
{
    // Input k + 1 takes bit k: "0100" gives 0x02 and "1101" gives 1 + 2 + 8 = 0x0B. The string
    // must hold at least four characters.
    std::uint8_t mask = 0;
    for (int k = 0; k < 4; ++k)
        mask = std::uint8_t(mask | (bits[k] == '1' ? 1u << k : 0u));
    return mask;
}

void diagnosisTable()
{
    // stuckInput is 0 unless the word is Stuck, and selected is 0 when no input is chosen; reads
    // becomes the mask of closed contacts.
    struct Row {
        DiagnosisWord word;
        int stuckInput;
        int selected;
        const char* reads;
        const char* sentence;
    };
    // The word decides the sentence and the mask only fills in its inputs. In the row with stuck
    // input 1 and "1100" two contacts read closed, yet the sentence names input 1 alone.
    const Row rows[] = {
        {DiagnosisWord::Ok, 0, 2, "0100", "Input 2 reads closed and the others open: the route through this switch is proven"},
        {DiagnosisWord::NoneSelected, 0, 0, "0000",
         "No input is selected: click an input's pin to connect it to the output"},
        {DiagnosisWord::NoContact, 0, 3, "0000",
         "Input 3 was selected but reads open: check the relay's drive and its contact"},
        {DiagnosisWord::Several, 0, 3, "1010",
         "Inputs 1 and 3 read closed at once, where input 3 alone was selected: check the drive mode and the "
         "other contacts"},
        {DiagnosisWord::Several, 0, 4, "1101",
         "Inputs 1, 2 and 4 read closed at once, where input 4 alone was selected: check the drive mode and the "
         "other contacts"},
        {DiagnosisWord::WrongInput, 0, 1, "0010",
         "Input 1 was selected but input 3 reads closed: check the wiring between the relay and the card"},
        {DiagnosisWord::Stuck, 1, 2, "1100", "Input 1 still reads closed 3 s after its release: the contact may be welded"},
        {DiagnosisWord::Stuck, 4, 0, "0001", "Input 4 still reads closed 3 s after its release: the contact may be welded"},
        {DiagnosisWord::CardError, 0, 2, "0000", "The card could not be read: see the card's status in the top bar"},
        {DiagnosisWord::Settling, 0, 3, "0000", "Input 3 selected moments ago: the relay is settling"},
    };
    for (const Row& row : rows) {
        const Diagnosis diagnosis{row.word, row.stuckInput};
        // The word alone would name two rows alike; with the selected input they read "SEVERAL
        // with input 3" and "SEVERAL with input 4".
        const std::string name = diagnosisText(diagnosis) + " with input " + std::to_string(row.selected);
        check::Case scope(name.c_str());
        CHECK_EQ(plainDiagnosis({diagnosis, row.selected, closed(row.reads)}), std::string(row.sentence));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    check::only(argc, argv);
    CHECK_PART(cardTable);
    CHECK_PART(diagnosisTable);
    return check::finish();
}
