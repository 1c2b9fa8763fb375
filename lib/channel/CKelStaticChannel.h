// Static channel: sends the same outgoing block in every cycle and keeps the latest reply block.
#pragma once

#include <cstdint>

#include "CKelBaseStaticChannel.h"

class CKelStaticChannel : public CKelBaseStaticChannel {
public:
    explicit CKelStaticChannel(uint32_t number) : CKelBaseStaticChannel(number, KEL_CHANNEL_STATIC) {}

    // Copies the outgoing block, makes a fresh receive block and takes part in every frame
    // from the next cycle on. The caller's outgoing block is read again by Refresh.
    KEL_STATUS Setup(uint32_t SndBufferSize, const void* SndBuffer, uint32_t RcvBufferSize);

    // Keeps the record as the latest block (cut to the receive block) and fires the
    // notification; an empty record changes nothing.
    void OnRecord(const uint8_t* data, uint32_t length) override;
};
