#include "remote/Identification.h"

#include "remote/ScpiArguments.h"

namespace vornalis::remote {

std::string identification(std::string_view cardText, std::string_view version)
{
    return "Vornalis,Switch bank 5xSP4T," + oneLine(cardText) + ',' + oneLine(version);
}

}  // namespace vornalis::remote
