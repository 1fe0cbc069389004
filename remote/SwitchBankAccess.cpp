/*
 * Maps label keys to their fixed names, and a switch's inputs to the side whose label belongs to
 * them.
 */
#include "remote/SwitchBankAccess.h"

namespace vornalis::remote {

const char* labelKeyName(LabelKey key)
{
    switch (key) {
    case LabelKey::InputBank: return "InputBankLabel";
    case LabelKey::Relay: return "RelayLabel";
    case LabelKey::Output: return "OutputLabel";
    case LabelKey::OutputName: return "OutputNameLabel";
    case LabelKey::Right: return "RightLabel";
    case LabelKey::Bottom: return "BottomLabel";
    case LabelKey::Left: return "LeftLabel";
    case LabelKey::Top: return "TopLabel";
    }
    return "";
}

LabelKey inputLabelKey(int input)
{
    switch (input) {
    case 1: return LabelKey::Right;
    case 2: return LabelKey::Bottom;
    case 3: return LabelKey::Left;
    // Input 4 lands here, and so would a number outside 1 to 4: callers check the range first.
    default: return LabelKey::Top;
    }
}

}  // namespace vornalis::remote
