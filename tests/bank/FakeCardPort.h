// A card for the bank's console tests: 48 bits, relay contacts that follow
// their drive bits at once or after a settling time (or stay stuck),
// statuses to fail with, and the calls made, in order.
#pragma once

#include "bank/CardPort.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

class FakeCardPort final : public vornalis::bank::CardPort {
public:
    std::array<std::uint8_t, 48> drive{};
    std::map<std::uint32_t, std::uint8_t> stuck;  // input bit -> level it always reads
    std::uint32_t failWrites = 0;                 // status of every write, 0: success
    std::uint32_t failReads = 0;                  // status of every read
    std::set<int> failingWrites;                  // these writes (1 the first) fail with status 5
    int writeCount = 0;
    std::vector<std::string> calls;
    // With a clock, a contact takes settleMs after its drive bit changed to
    // follow it; it reads as it was meanwhile.
    std::function<std::int64_t()> clock;
    int settleMs = 0;
    std::array<std::uint8_t, 48> before{};
    std::array<std::int64_t, 48> changedAt{};

    void setDrive(std::uint32_t bit, std::uint8_t level)
    {
        if (drive[bit] == level)
            return;
        before[bit] = drive[bit];
        changedAt[bit] = clock ? clock() : 0;
        drive[bit] = level;
    }
    std::uint8_t contact(std::uint32_t outBit) const
    {
        if (clock && clock() - changedAt[outBit] < settleMs)
            return before[outBit];
        return drive[outBit];
    }

    std::uint32_t setupPorts(std::uint32_t, std::uint8_t, const std::uint8_t*, const std::uint8_t*) override
    {
        calls.push_back("SetupPorts");
        if (failWrites == 0)
            drive.fill(0);
        return failWrites;
    }
    std::uint32_t setupPortsSelective(std::uint32_t, const std::uint8_t*, const std::uint8_t*,
                                      const std::uint8_t* data, const std::uint8_t* dataMask, const std::uint8_t*,
                                      const std::uint8_t*) override
    {
        calls.push_back("SetupPortsSelective");
        if (failWrites != 0)
            return failWrites;
        for (std::uint32_t bit = 0; bit < 48; ++bit) {
            if (dataMask[bit / 8] & (1u << (bit % 8)))
                setDrive(bit, std::uint8_t((data[bit / 8] >> (bit % 8)) & 1u));
        }
        return 0;
    }
    std::uint32_t readInputBit(std::uint32_t, std::uint32_t bit, std::uint8_t* value) override
    {
        calls.push_back("ReadInputBit " + std::to_string(bit));
        if (failReads != 0)
            return failReads;
        if (const auto s = stuck.find(bit); s != stuck.end())
            *value = s->second;
        else
            *value = bit >= 24 ? contact(bit - 24) : drive[bit];
        return 0;
    }
    std::uint32_t writeOutputBit(std::uint32_t, std::uint32_t bit, std::uint8_t level) override
    {
        calls.push_back("WriteOutputBit " + std::to_string(bit) + (level ? " set" : " clear"));
        if (failWrites != 0)
            return failWrites;
        if (failingWrites.count(++writeCount) != 0)
            return 5;
        setDrive(bit, level != 0 ? 1 : 0);
        return 0;
    }
};
