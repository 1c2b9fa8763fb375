// Base of the channels that own their receive block: the latest reply block is kept in the
// channel and copied out on request.
#pragma once

#include <cstdint>

#include "CKelBaseChannel.h"

class CKelBaseStaticChannel : public CKelBaseChannel {
public:
    ~CKelBaseStaticChannel() override;

protected:
    CKelBaseStaticChannel(uint32_t number, uint32_t type) : CKelBaseChannel(number, type) {}

    // Frees the receive block and forgets the latest reply. Called with the receive lock held.
    void FreeReceiveBlock();
    // Replaces the receive block by a new, empty one of the given size. Called with the receive
    // lock held.
    KEL_STATUS AllocateReceiveBlock(uint32_t capacity);
};
