// Base of the channels that record a stream into buffers of the caller's. Such a channel owns
// a copy of its outgoing block and asks the device only while it has room to record.
#pragma once

#include <cstdint>

#include "CKelBaseChannel.h"

class CKelBaseDynamicChannel : public CKelBaseChannel {
protected:
    CKelBaseDynamicChannel(uint32_t number, uint32_t type) : CKelBaseChannel(number, type) {}

    // Takes a copy of the outgoing block, restarts the position at 0 and leaves the channel
    // idle until buffers are attached.
    KEL_STATUS SetupSendBlock(uint32_t SndBufferSize, const void* SndBuffer);
};
