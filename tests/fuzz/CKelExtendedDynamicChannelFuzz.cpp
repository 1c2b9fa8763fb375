// The extended dynamic channel on any series of reply records: values land only inside the
// sub-channels' buffers, and the position never passes the smallest of them.
//
// Input: the sub-channel count (1 byte, 1 to 8), each sub-channel's buffer size (2 bytes),
// then records of [length (2)][bytes].
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "CKelExtendedDynamicChannel.h"
#include "FuzzGuardedBuffer.h"
#include "FuzzPieces.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint32_t count = 1 + data[0] % 8;
    if (size < 1 + 2 * size_t{count})
        return 0;
    CKelExtendedDynamicChannel channel(0x60);
    const uint8_t request = 0;
    if (channel.Setup(count, 1, &request) != KEL_STATUS_SUCCESS)
        std::abort();
    std::vector<std::unique_ptr<FuzzGuardedBuffer>> buffers;
    uint32_t smallest = UINT32_MAX;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t bytes = 1 + static_cast<size_t>(data[1 + 2 * i] << 8 | data[2 + 2 * i]) % 4096;
        buffers.push_back(std::make_unique<FuzzGuardedBuffer>(bytes));
        smallest = std::min(smallest, buffers.back()->Size());
        if (channel.AttachSubChannelBuffer(i, buffers.back()->Size(), buffers.back()->Data()) !=
            KEL_STATUS_SUCCESS)
            std::abort();
    }
    FuzzPieces records(data + 1 + 2 * count, size - 1 - 2 * count);
    const uint8_t* record = nullptr;
    size_t length = 0;
    while (records.Next(record, length)) {
        std::vector<uint8_t> payload(record, record + length);  // exactly the record's bytes
        channel.OnRecord(payload.data(), static_cast<uint32_t>(payload.size()));
        for (const auto& buffer : buffers)
            buffer->Check();
        uint32_t position = 0;
        if (channel.GetPosition(position) != KEL_STATUS_SUCCESS || position > smallest)
            std::abort();
    }
    return 0;
}
