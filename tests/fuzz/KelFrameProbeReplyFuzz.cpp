// The check of a probe reply on any datagram: it looks at no byte beyond what came, and it
// accepts only a start mark, the probe's sequence number and a total length equal to what came.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "KelFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0xFFFFF)
        return 0;
    // A copy of exactly the datagram's size, so that a read past it is caught.
    std::unique_ptr<uint8_t[]> datagram(new uint8_t[size == 0 ? 1 : size]);
    std::memcpy(datagram.get(), data, size);
    const uint32_t length = static_cast<uint32_t>(size);
    if (KelFrame::IsProbeReply(datagram.get(), length) &&
        (length < 8 || data[0] != 0x5A || (data[2] << 8 | data[3]) != static_cast<int>(length) ||
         (data[6] << 8 | data[7]) != 1))
        std::abort();
    return 0;
}
