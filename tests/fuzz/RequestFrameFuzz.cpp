// The simulator's request parser on any datagram: a frame it accepts has its records, their
// payloads packed behind the headers inside the datagram, and a total length equal to it.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "RequestFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<uint8_t[]> datagram(new uint8_t[size == 0 ? 1 : size]);
    std::memcpy(datagram.get(), data, size);
    ostrelsim::RequestFrame frame;
    if (!frame.Parse(datagram.get(), size))
        return 0;
    const size_t count = frame.RecordCount();
    if (count == 0 || size != static_cast<size_t>(data[2] << 8 | data[3]))
        std::abort();
    const uint8_t* next = datagram.get() + 8 + 6 * count;
    for (size_t i = 0; i < count; ++i) {
        const ostrelsim::RequestRecord record = frame.Record(i);
        if (record.length > 0 && record.payload != next)
            std::abort();
        next += record.length;
    }
    if (next != datagram.get() + size)
        std::abort();
    frame.IsProbe();
    return 0;
}
