// Where each arrow key takes the keyboard among the panel's pins.
#include "switchview/PinFocus.h"

#include "tests/common/check.h"

using namespace vornalis;

namespace {

void movesTable()
{
    struct Row {
        PinFocus from;
        PinMove move;
        PinFocus to;
    };
    const Row rows[] = {
        // Across the switches, the input is kept.
        {{0, ilLeft}, PinMove::Right, {1, ilLeft}},
        {{3, ilTop}, PinMove::Left, {2, ilTop}},
        // The outer switches stop the move.
        {{4, ilBottom}, PinMove::Right, {4, ilBottom}},
        {{0, ilRight}, PinMove::Left, {0, ilRight}},
        // Among the inputs of one switch, by their numbers.
        {{2, ilRight}, PinMove::Down, {2, ilBottom}},
        {{2, ilLeft}, PinMove::Down, {2, ilTop}},
        {{2, ilLeft}, PinMove::Up, {2, ilBottom}},
        // Input 1 and input 4 stop the move; the output pin is never reached.
        {{1, ilRight}, PinMove::Up, {1, ilRight}},
        {{1, ilTop}, PinMove::Down, {1, ilTop}},
    };
    for (const Row& row : rows) {
        const PinFocus to = movePinFocus(row.from, row.move);
        CHECK_EQ(to.relay, row.to.relay);
        CHECK_EQ(int(to.input), int(row.to.input));
    }
}

}  // namespace

int main()
{
    movesTable();
    return check::finish();
}
