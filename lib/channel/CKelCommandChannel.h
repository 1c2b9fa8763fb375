// Command channel: sends one request, in every cycle, until its response has arrived. Both
// blocks are the caller's and are used in place; the channel copies only its snapshot.
#pragma once

#include <cstdint>

#include "CKelBaseChannel.h"

class CKelCommandChannel : public CKelBaseChannel {
public:
    explicit CKelCommandChannel(uint32_t number) : CKelBaseChannel(number, KEL_CHANNEL_COMMAND) {}

    // Takes over the caller's request and response blocks (forgetting earlier ones) and takes
    // part in the exchange until a response arrives.
    KEL_STATUS Setup(uint32_t SndBufferSize, const void* SndBuffer, uint32_t RcvBufferSize,
                     void* RcvBuffer);

    // Writes the response (cut to the response block) into the caller's block, stops the
    // request and fires the notification; an empty response is a valid one.
    void OnRecord(const uint8_t* data, uint32_t length) override;
};
