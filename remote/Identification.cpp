/*
 * Joins maker, model, card and version with commas, passing the two given texts through oneLine
 * first.
 */
#include "remote/Identification.h"

#include "remote/CardIdentity.h"
#include "remote/ScpiArguments.h"

namespace vornalis::remote {

std::string identification(std::string_view cardText, std::string_view version)
{
    return std::string("Vornalis,") + kInstrumentModel + ',' + oneLine(cardText) + ',' + oneLine(version);
}

}  // namespace vornalis::remote
