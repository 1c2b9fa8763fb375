// The scanner of the "Address%d" and "Range%d" entries on any text: it reads no byte beyond
// the size given, stores no more numbers than asked for and leaves the others as they were,
// and it reads what the C library's sscanf reads from the same text.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "CKel_XPort_EntryScanner.h"

namespace {

constexpr uint32_t kRoom = 6;
constexpr int32_t kUntouched = 0x5EED;

// Each entry's format, and sscanf with the same format written out.
struct SFormat {
    const char* format;
    int (*sscanf)(const char* text, int32_t* v);
};
const SFormat kFormats[] = {
    {"%d.%d.%d.%d:%d",
     [](const char* text, int32_t* v) {
         return std::sscanf(text, "%d.%d.%d.%d:%d", &v[0], &v[1], &v[2], &v[3], &v[4]);
     }},
    {"%d.%d.%d.[%d,%d]:%d",
     [](const char* text, int32_t* v) {
         return std::sscanf(text, "%d.%d.%d.[%d,%d]:%d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
     }},
};

// sscanf takes numbers beyond 64 bits in a way of its own; below that both keep the low 32 bits.
bool HasLongNumber(const std::string& text)
{
    size_t run = 0;
    for (char c : text) {
        run = c >= '0' && c <= '9' ? run + 1 : 0;
        if (run > 18)
            return true;
    }
    return false;
}

void ExpectAsSscanf(const char* text, size_t size, const SFormat& format)
{
    const std::string terminated(text, strnlen(text, size));
    if (HasLongNumber(terminated))
        return;
    int32_t expected[kRoom];
    int32_t values[kRoom];
    for (uint32_t i = 0; i < kRoom; ++i)
        expected[i] = values[i] = kUntouched;
    int converted = format.sscanf(terminated.c_str(), expected);
    converted = converted < 0 ? 0 : converted;
    if (CKel_XPort_EntryScanner::Scan(text, size, format.format, values, kRoom) !=
            static_cast<uint32_t>(converted) ||
        std::memcmp(values, expected, sizeof values) != 0)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the entry's size, without a NUL, so that a read past it is caught.
    std::unique_ptr<char[]> text(new char[size == 0 ? 1 : size]);
    std::memcpy(text.get(), data, size);
    for (const SFormat& format : kFormats) {
        for (uint32_t count = 0; count <= kRoom; ++count) {
            int32_t values[kRoom + 1];
            for (int32_t& v : values)
                v = kUntouched;
            if (CKel_XPort_EntryScanner::Scan(text.get(), size, format.format, values, count) >
                count)
                std::abort();
            for (uint32_t i = count; i <= kRoom; ++i)
                if (values[i] != kUntouched)
                    std::abort();
        }
        ExpectAsSscanf(text.get(), size, format);
    }
    return 0;
}
