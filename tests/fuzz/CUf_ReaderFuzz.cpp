// The USB reader's packet stripping on any completed read: the callback gets every packet's
// data without its 2 status bytes, in order, and nothing beyond the read.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "CUf_Reader.h"

namespace {

struct Delivered {
    const uint8_t* begin;
    const uint8_t* end;
    std::vector<uint8_t> bytes;
};

void Collect(const uint8_t* data, int32_t length, void* context)
{
    auto* delivered = static_cast<Delivered*>(context);
    if (length <= 0 || length > 62 || data < delivered->begin || data + length > delivered->end)
        std::abort();
    delivered->bytes.insert(delivered->bytes.end(), data, data + length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    std::unique_ptr<uint8_t[]> read(new uint8_t[size == 0 ? 1 : size]);
    std::memcpy(read.get(), data, size);
    Delivered delivered{read.get(), read.get() + size, {}};
    CUf_Reader::DeliverPackets(read.get(), static_cast<uint32_t>(size), &Collect, &delivered);
    std::vector<uint8_t> expected;
    for (size_t packet = 0; packet + 2 < size; packet += 64) {
        const size_t end = packet + 64 < size ? packet + 64 : size;
        expected.insert(expected.end(), data + packet + 2, data + end);
    }
    if (delivered.bytes != expected)
        std::abort();
    return 0;
}
