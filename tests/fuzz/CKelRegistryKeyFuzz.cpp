// The registry file reader on any file: opening the trace key and reading its values never
// reads or writes beyond what it was given, and a string read is always terminated.
#include <cstdlib>
#include <cstring>

#include "CKelRegistryKey.h"
#include "FuzzInputFile.h"

namespace {

const FuzzInputFile& RegistryFile()
{
    static const FuzzInputFile file("registry.reg");
    static const bool pointed = setenv("KEL_REGISTRY_FILE", file.Path().c_str(), 1) == 0;
    if (!pointed)
        std::abort();
    return file;
}

void ReadValues(const CKelRegistryKey& key)
{
    for (const char* name : {"KEL_TRACE_MASK", "KEL_TRACE_FEATURES", "KEL_TRACE_TARGET",
                             "KEL_TRACE_FILE", ""}) {
        uint32_t number = 0;
        key.QueryDword(name, number);
        char text[32 + 8];
        std::memset(text, 0x55, sizeof text);
        if (key.QueryString(name, text, 32) && std::strlen(text) >= 32)
            std::abort();
        if (std::memchr(text, '\0', 32) == nullptr)
            std::abort();
        for (size_t i = 32; i < sizeof text; ++i)
            if (static_cast<uint8_t>(text[i]) != 0x55)
                std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RegistryFile().Write(data, size);
    for (const char* subKey : {"Software\\KEL\\KEL", "software\\kel\\kel", "", "Software"}) {
        CKelRegistryKey key;
        if (key.Open(subKey))
            ReadValues(key);
    }
    return 0;
}
