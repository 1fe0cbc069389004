// A journal row's "selection" and "proven" columns: one digit per switch,
// the input selected ('0' for none) and '1' where it is proven.
#pragma once

#include "journal/JournalReader.h"

#include <QString>

#include <array>

namespace vornalis::journal {

// The selection as its column writes it.
std::array<char, kSwitches> selectionDigits(const Selection& selection);
// The inputs a selection column names; anything but a digit 0..4 is 0.
Selection selectionOf(const QString& digits);
Selection selectionOf(const std::array<char, kSwitches>& digits);
// Per switch, the input proven (0 for none) by a row's two columns.
Selection provenInputsOf(const QString& selection, const QString& proven);

}  // namespace vornalis::journal
