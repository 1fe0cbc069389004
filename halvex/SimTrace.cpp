// The trace: one line per driver call, with its arguments, data blocks in hex
// and the status, appended to the file HALVEX_SIM_TRACE or
// HalvexSim_SetTraceFile names.
#include "SimCard.h"

#include <cinttypes>
#include <cstdarg>

namespace halvexsim {

namespace {

// Fixed-size text so that tracing never allocates.
struct ByteText {
    // The longest text, such as "0xFF", takes five characters with its terminator.
    char text[8];
    explicit ByteText(const std::uint8_t* byte)
    {
        if (byte == nullptr)
            std::snprintf(text, sizeof text, "null");
        else
            std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(*byte));
    }
};

// Prints six bytes whenever the pointer is not null, so the block must be readable over its full
// length. The text takes 19 characters and a terminator, 20 of the 24.
struct BlockText {
    char text[24];
    explicit BlockText(const std::uint8_t* block)
    {
        if (block == nullptr) {
            std::snprintf(text, sizeof text, "null");
            return;
        }
        std::snprintf(text, sizeof text, "[%02X %02X %02X %02X %02X %02X]",
                      static_cast<unsigned>(block[0]), static_cast<unsigned>(block[1]),
                      static_cast<unsigned>(block[2]), static_cast<unsigned>(block[3]),
                      static_cast<unsigned>(block[4]), static_cast<unsigned>(block[5]));
    }
};

#if defined(__GNUC__)
// The format is parameter 2 and its values start at parameter 3, so GCC and Clang can check the
// callers' arguments against the format.
__attribute__((format(printf, 2, 3)))
#endif
void traceLine(Simulator& sim, const char* format, ...)
{
    // On the stack, so that tracing never allocates; wider than any line.
    char line[256];
    va_list arguments;
    va_start(arguments, format);
    // Cuts off and terminates the text if it were too long. The longest line, from
    // traceSetupPortsSelective, is under 200 characters.
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    // sim.trace must be open here; driverCall tests it before it calls a trace function.
    std::fputs(line, sim.trace);
    // Flushed per line, so lines already written are not lost in the stdio buffer if the process
    // dies.
    std::fflush(sim.trace);
}

}  // namespace

void closeTrace(Simulator& sim)
{
    if (sim.trace != nullptr)
        std::fclose(sim.trace);
    // Cleared so that a second close does nothing and driverCall stops tracing.
    sim.trace = nullptr;
}

// The old file is closed before the new one is tried, so a failed open leaves no trace at all.
// Append mode keeps what the file already holds.
bool openTrace(Simulator& sim, const char* path)
{
    closeTrace(sim);
    sim.trace = std::fopen(path, "a");
    return sim.trace != nullptr;
}

// Returns string literals, which stay valid for the life of the program and need no freeing.
const char* statusText(std::uint32_t status)
{
    switch (status) {
    case HALVEX_STATUS_OK: return "ok";
    case HALVEX_STATUS_NO_SUCH_DEVICE: return "no such device";
    case HALVEX_STATUS_BIT_OUT_OF_RANGE: return "bit out of range";
    case HALVEX_STATUS_NULL_POINTER: return "null pointer";
    case HALVEX_STATUS_BIT_NOT_OUTPUT: return "bit not an output";
    case HALVEX_STATUS_NOT_RESPONDING: return "device not responding";
    default: return "unknown status";
    }
}

// Called for failed calls too, so the pointers may be null; ByteText and BlockText print those as
// "null". Their temporaries live until the traceLine call ends, which keeps the .text pointers
// valid while it formats.
void traceSetupPorts(Simulator& sim, std::uint32_t deviceIndex, std::uint8_t tristate,
                     const std::uint8_t* outputMask, const std::uint8_t* data, std::uint32_t status)
{
    traceLine(sim,
              "SetupPorts device=0x%08" PRIX32 " tristate=0x%02X outputMask=%s data=%s "
              "status=%" PRIu32 " (%s)\n",
              deviceIndex, static_cast<unsigned>(tristate), ByteText(outputMask).text, BlockText(data).text,
              status, statusText(status));
}

void traceSetupPortsSelective(Simulator& sim, std::uint32_t deviceIndex, const std::uint8_t* output,
                              const std::uint8_t* outputMask, const std::uint8_t* data,
                              const std::uint8_t* dataMask, const std::uint8_t* tristate,
                              const std::uint8_t* tristateMask, std::uint32_t status)
{
    traceLine(sim,
              "SetupPortsSelective device=0x%08" PRIX32 " output=%s outputMask=%s data=%s "
              "dataMask=%s tristate=%s tristateMask=%s status=%" PRIu32 " (%s)\n",
              deviceIndex, ByteText(output).text, ByteText(outputMask).text, BlockText(data).text,
              BlockText(dataMask).text, ByteText(tristate).text, ByteText(tristateMask).text, status,
              statusText(status));
}

// The value column has three forms: "null" for a null pointer, "-" for a failed call and the
// number for a good one. On failure the driver wrote nothing, so the caller's byte may be
// uninitialised and is not read.
void traceReadInputBit(Simulator& sim, std::uint32_t deviceIndex, std::uint32_t bit,
                       const std::uint8_t* value, std::uint32_t status)
{
    char valueText[8];
    if (value == nullptr)
        std::snprintf(valueText, sizeof valueText, "null");
    else if (status != HALVEX_STATUS_OK)
        std::snprintf(valueText, sizeof valueText, "-");
    else
        std::snprintf(valueText, sizeof valueText, "%u", static_cast<unsigned>(*value));
    traceLine(sim, "ReadInputBit device=0x%08" PRIX32 " bit=%" PRIu32 " value=%s status=%" PRIu32 " (%s)\n",
              deviceIndex, bit, valueText, status, statusText(status));
}

void traceWriteOutputBit(Simulator& sim, std::uint32_t deviceIndex, std::uint32_t bit, std::uint8_t level,
                         std::uint32_t status)
{
    traceLine(sim, "WriteOutputBit device=0x%08" PRIX32 " bit=%" PRIu32 " level=0x%02X status=%" PRIu32 " (%s)\n",
              deviceIndex, bit, static_cast<unsigned>(level), status, statusText(status));
}

}  // namespace halvexsim
