// The profile reader on any file: every key asked for gives a terminated value within the
// buffer, whatever the file holds.
#include <cstdlib>
#include <cstring>

#include "FuzzInputFile.h"
#include "KelProfile.h"

namespace {

void ExpectTerminatedWithin(const char* buffer, uint32_t size, uint32_t written)
{
    // The order matters: only once written is known to be below size may buffer[written] be read,
    // and only the NUL found there keeps strlen inside the buffer.
    if (written >= size || buffer[written] != '\0' || std::strlen(buffer) != written)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Static, so that all inputs of the process share one directory and file instead of making
    // them anew each time.
    static const FuzzInputFile file("kel.ini");
    file.Write(data, size);
    const char* keys[][2] = {{"Registry", "SystemName"}, {"registry", " systemname "},
                             {"", ""}, {"Other", "Key"}};
    for (const auto& key : keys) {
        // A room of 1 holds nothing but the terminator, and 4 is too short for "default" with its
        // NUL.
        for (uint32_t room : {1u, 4u, 256u}) {
            char buffer[256 + 8];
            // The known fill shows any write from room onwards, including the 8 bytes behind the
            // largest room.
            std::memset(buffer, 0x55, sizeof buffer);
            const uint32_t written = KelGetPrivateProfileString(key[0], key[1], "default", buffer,
                                                                room, file.Path().c_str());
            ExpectTerminatedWithin(buffer, room, written);
            for (size_t i = room; i < sizeof buffer; ++i)
                if (static_cast<uint8_t>(buffer[i]) != 0x55)
                    std::abort();
        }
    }
    return 0;
}
