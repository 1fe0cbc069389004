/*
 * Converts between the inputs selected on the switches and their text of one digit per switch,
 * reading a malformed digit as 0, no input.
 */
#include "journal/RowDigits.h"

namespace vornalis::journal {

namespace {

int inputOfDigit(char16_t digit)
{
    // The subtraction is done in int, so a character below '0' goes negative and is turned into 0.
    const int input = int(digit) - int(u'0');
    return input >= 0 && input <= kInputs ? input : 0;
}

}  // namespace

std::array<char, kSwitches> selectionDigits(const Selection& selection)
{
    std::array<char, kSwitches> digits{};
    for (std::size_t r = 0; r < digits.size(); ++r)
        digits[r] = char('0' + (selection[r] >= 0 && selection[r] <= kInputs ? selection[r] : 0));
    return digits;
}

Selection selectionOf(const QString& digits)
{
    // Starts all zero, so switches past the end of a short column stay 0.
    Selection selection{};
    for (int r = 0; r < kSwitches && r < digits.size(); ++r)
        selection[std::size_t(r)] = inputOfDigit(digits[r].unicode());
    return selection;
}

Selection selectionOf(const std::array<char, kSwitches>& digits)
{
    Selection selection{};
    for (std::size_t r = 0; r < digits.size(); ++r)
        selection[r] = inputOfDigit(char16_t(static_cast<unsigned char>(digits[r])));
    return selection;
}

Selection provenInputsOf(const QString& selection, const QString& proven)
{
    Selection inputs = selectionOf(selection);
    // An input is kept only where proven holds '1': "213" with "10" gives 2, 0, 0.
    for (int r = 0; r < kSwitches; ++r) {
        if (r >= proven.size() || proven[r] != QLatin1Char('1'))
            inputs[std::size_t(r)] = 0;
    }
    return inputs;
}

}  // namespace vornalis::journal
