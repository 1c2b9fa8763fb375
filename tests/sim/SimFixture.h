#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "SimClient.h"
#include "ostrelsim/Module.h"

namespace simtest {

// One module on an ephemeral loopback port, driven by a manual clock, and a client talking to it.
class SimFixture : public ::testing::Test {
protected:
    // With manualClock false the module runs on its own monotonic clock.
    void StartModule(ostrelsim::ModuleSettings settings = {}, bool manualClock = true)
    {
        if (manualClock)
            settings.clock = clock.Function();
        module = std::make_unique<ostrelsim::Module>(settings);
        module->Start();
        client = std::make_unique<SimClient>("127.0.0.1", module->Port());
    }

    void SetUp() override { StartModule(); }

    void ExpectAccepted(uint8_t opcode, const std::string& text) { EXPECT_EQ(Command(opcode, text), "#0#") << text; }

    // One request with a fresh sequence number.
    Reply Request(const std::vector<Record>& records) { return client->Exchange(NextSequence(), records); }

    // A text command's reply text.
    std::string Command(uint8_t opcode, const std::string& text)
    {
        const Reply reply = Request({{opcode, Text(text)}});
        return reply.records.empty() ? std::string("<none>") : AsText(reply.records[0].payload);
    }

    uint16_t NextSequence() { return sequence_ = sequence_ == 0xFFFF ? 10 : sequence_ + 1; }

    ManualClock clock;
    std::unique_ptr<ostrelsim::Module> module;
    std::unique_ptr<SimClient> client;

private:
    uint16_t sequence_ = 9;
};

} // namespace simtest
