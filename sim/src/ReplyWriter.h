#pragma once

#include <cstddef>
#include <cstdint>

#include "RequestFrame.h"

namespace ostrelsim {

// Lays out the reply to one request in place: the header and one record header per request record
// first, then each payload as it is produced, packed in record order.
class ReplyWriter {
public:
    // The buffer must hold the headers of 255 records; limit is the largest reply the device sends.
    ReplyWriter(uint8_t* buffer, std::size_t limit, const RequestFrame& request, bool echoTryIndex);

    // Where the payload of the next record goes, and how many bytes it may have.
    uint8_t* PayloadSpace() { return buffer_ + used_; }
    std::size_t Room() const { return used_ < limit_ ? limit_ - used_ : 0; }
    // Records the payload of the next record (length at most Room()).
    void Commit(uint8_t channel, std::size_t length);
    // Writes the total length; returns the reply's size.
    std::size_t Finish();

private:
    uint8_t* buffer_;
    std::size_t limit_;
    std::size_t used_;
    std::size_t records_ = 0;
};

} // namespace ostrelsim
