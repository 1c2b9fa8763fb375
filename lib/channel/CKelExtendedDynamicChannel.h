// Extended dynamic channel: each reply record carries one run of values per sub-channel and the
// index of the run's first value; every run is placed by that index into its sub-channel's
// buffer, so repeated records rewrite the same place and lost ones leave a gap.
#pragma once

#include <array>
#include <cstdint>

#include "CKelBaseDynamicChannel.h"
#include "CKelSubChannel.h"

class CKelExtendedDynamicChannel : public CKelBaseDynamicChannel {
public:
    static constexpr uint32_t MAX_SUB_CHANNELS = 256;

    explicit CKelExtendedDynamicChannel(uint32_t number)
        : CKelBaseDynamicChannel(number, KEL_CHANNEL_EXTENDED_DYNAMIC) {}

    // Detaches every buffer, copies the outgoing block and keeps the low 8 bits of the
    // sub-channel count; the channel waits idle until every sub-channel has a buffer.
    KEL_STATUS Setup(uint32_t NumberOfSubChannels, uint32_t SndBufferSize, const void* SndBuffer);
    // Gives one sub-channel (low 8 bits of SubChannel) its buffer; the attach that completes
    // the set arms the channel.
    KEL_STATUS AttachSubChannelBuffer(uint32_t SubChannel, uint32_t BufferSize, void* Buffer);
    // Detaches every buffer and stops the channel; the position keeps its last value.
    KEL_STATUS DetachSubChannelBuffers();

    bool IsActive() override;
    void OnRecord(const uint8_t* data, uint32_t length) override;

private:
    // Called with the receive lock held.
    bool AllSubChannelsAttached() const;

    uint8_t m_subChannelCount = 0;
    bool m_armed = false;
    std::array<CKelSubChannel, MAX_SUB_CHANNELS> m_subChannels;
};
