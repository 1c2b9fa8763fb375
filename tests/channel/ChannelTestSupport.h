// Helpers shared by the channel tests: a notification that counts its firings, and byte
// patterns that tell blocks apart.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CKelBaseChannel.h"

// Counts the firings of a channel's notification; an optional action runs inside each firing.
struct FireCounter {
    int count = 0;
    std::function<void()> onFire;

    explicit FireCounter(CKelBaseChannel& channel)
    {
        channel.Notification().SetCallback(&FireCounter::Fired, reinterpret_cast<uintptr_t>(this));
    }

    static void Fired(uintptr_t self)
    {
        auto* counter = reinterpret_cast<FireCounter*>(self);
        ++counter->count;
        if (counter->onFire)
            counter->onFire();
    }
};

// Names the instances of a table of cases after their `name` field.
struct CaseName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& param) const
    {
        return param.param.name;
    }
};

// length bytes counting up from first (wrapping at 256).
inline std::vector<uint8_t> Pattern(uint32_t length, uint8_t first)
{
    std::vector<uint8_t> bytes(length);
    for (uint32_t i = 0; i < length; ++i)
        bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

// The outgoing block as the exchange would take it; empty when there is nothing to send.
struct SendBlock {
    KEL_STATUS status;
    const uint8_t* data = nullptr;
    std::vector<uint8_t> bytes;
};

inline SendBlock TakeSendBlock(CKelBaseChannel& channel)
{
    SendBlock block{};
    uint32_t length = 0;
    block.status = channel.GetSendBlock(block.data, length);
    if (block.status == KEL_STATUS_SUCCESS)
        block.bytes.assign(block.data, block.data + length);
    return block;
}
