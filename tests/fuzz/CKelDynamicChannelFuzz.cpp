// The dynamic channel on any series of reply records: the caller's buffer gets the records'
// bytes front to back, cut at its end, nothing beyond it, and the position says how many.
//
// Input: the buffer size (2 bytes), then records of [length (2)][bytes].
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "CKelDynamicChannel.h"
#include "FuzzGuardedBuffer.h"
#include "FuzzPieces.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    FuzzGuardedBuffer buffer(static_cast<size_t>(data[0] << 8 | data[1]) % 2048);
    CKelDynamicChannel channel(0x50);
    const uint8_t request = 0;
    if (channel.Setup(1, &request) != KEL_STATUS_SUCCESS ||
        channel.AttachBuffer(buffer.Size(), buffer.Data()) != KEL_STATUS_SUCCESS)
        std::abort();
    std::vector<uint8_t> stream;
    FuzzPieces records(data + 2, size - 2);
    const uint8_t* record = nullptr;
    size_t length = 0;
    while (records.Next(record, length)) {
        std::vector<uint8_t> payload(record, record + length);  // exactly the record's bytes
        channel.OnRecord(payload.data(), static_cast<uint32_t>(payload.size()));
        stream.insert(stream.end(), record, record + length);
        buffer.Check();
    }
    const size_t expected = std::min<size_t>(stream.size(), buffer.Size());
    uint32_t position = 0;
    if (channel.GetPosition(position) != KEL_STATUS_SUCCESS || position != expected ||
        !std::equal(stream.begin(), stream.begin() + expected, buffer.Data()) ||
        std::any_of(buffer.Data() + expected, buffer.Data() + buffer.Size(),
                    [](uint8_t b) { return b != 0xEE; }))
        std::abort();
    return 0;
}
