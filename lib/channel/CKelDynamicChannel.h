// Dynamic channel: appends the bytes of successive reply records to one caller buffer, front
// to back, and stops asking the device once the buffer is full.
#pragma once

#include <cstdint>

#include "CKelBaseDynamicChannel.h"

class CKelDynamicChannel : public CKelBaseDynamicChannel {
public:
    explicit CKelDynamicChannel(uint32_t number)
        : CKelBaseDynamicChannel(number, KEL_CHANNEL_DYNAMIC) {}

    // Copies the outgoing block; an attached buffer stays attached, but the channel is idle
    // until a buffer is attached again.
    KEL_STATUS Setup(uint32_t SndBufferSize, const void* SndBuffer);
    // Starts recording into the buffer at position 0, replacing any buffer attached before.
    KEL_STATUS AttachBuffer(uint32_t BufferSize, void* Buffer);
    // Stops recording; KEL_STATUS_INVALID_PARAMS when Buffer is not the attached buffer.
    KEL_STATUS DetachBuffer(void* Buffer);

    // Appends what fits; fires the notification whenever a record finds the buffer full.
    void OnRecord(const uint8_t* data, uint32_t length) override;
};
