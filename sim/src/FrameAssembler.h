#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "Wire.h"

namespace ostrelsim {

// Finds the request frames in the byte stream of a serial link, however the host's writes split or
// join them: a frame starts with the start mark and is as long as its length field says. Bytes
// before a start mark are skipped; a length below a header's drops that start mark.
class FrameAssembler {
public:
    FrameAssembler() : buffer_(std::make_unique<uint8_t[]>(wire::kMaxRequest)) {}

    // Calls onFrame(data, length) for every frame complete with these bytes.
    template <typename OnFrame>
    void Feed(const uint8_t* data, std::size_t length, OnFrame&& onFrame);
    void Clear() { size_ = 0; }

private:
    template <typename OnFrame>
    void Extract(OnFrame& onFrame);

    std::unique_ptr<uint8_t[]> buffer_;
    std::size_t size_ = 0;
};

template <typename OnFrame>
void FrameAssembler::Feed(const uint8_t* data, std::size_t length, OnFrame&& onFrame)
{
    // A frame is at most 65535 bytes, so after Extract there is always room for at least one more byte.
    while (length > 0) {
        const std::size_t n = std::min(length, wire::kMaxRequest - size_);
        std::memcpy(buffer_.get() + size_, data, n);
        size_ += n;
        data += n;
        length -= n;
        Extract(onFrame);
    }
}

template <typename OnFrame>
void FrameAssembler::Extract(OnFrame& onFrame)
{
    std::size_t start = 0;
    for (;;) {
        while (start < size_ && buffer_[start] != wire::kStartMark)
            ++start;
        if (size_ - start < 4)
            break;
        const std::size_t total = wire::GetBe16(buffer_.get() + start + 2);
        if (total < wire::kHeaderSize) {
            ++start;
            continue;
        }
        if (size_ - start < total)
            break;
        onFrame(buffer_.get() + start, total);
        start += total;
    }
    std::memmove(buffer_.get(), buffer_.get() + start, size_ - start);
    size_ -= start;
}

} // namespace ostrelsim
