/*
 * Fills a reply from front to back: the constructor reserves all headers, each Commit describes
 * the payload just written, and Finish enters the total length.
 */
#include "ReplyWriter.h"

#include <cstring>

#include "Wire.h"

namespace ostrelsim {

using namespace wire;

ReplyWriter::ReplyWriter(uint8_t* buffer, std::size_t limit, const RequestFrame& request, bool echoTryIndex)
    : buffer_(buffer), limit_(limit), used_(kHeaderSize + kRecordHeaderSize * request.RecordCount())
{
    // The request's header serves as template; its length field stays wrong until Finish
    // overwrites it.
    std::memcpy(buffer_, request.Data(), kHeaderSize);
    buffer_[4] = echoTryIndex ? 1 : 0;
}

void ReplyWriter::Commit(uint8_t channel, std::size_t length)
{
    uint8_t* header = buffer_ + kHeaderSize + kRecordHeaderSize * records_;
    header[0] = channel;
    header[1] = 0;
    PutBe16(header + 2, static_cast<uint32_t>(length));
    PutBe16(header + 4, static_cast<uint32_t>(used_));
    used_ += length;
    ++records_;
}

std::size_t ReplyWriter::Finish()
{
    PutBe16(buffer_ + 2, static_cast<uint32_t>(used_));
    return used_;
}

} // namespace ostrelsim
