// The configuration file loader on any file, with every value read as text and as numbers,
// then a save and a load of what was saved: the second store must hold exactly what the first
// one held.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "CKelCfg.h"
#include "FuzzInputFile.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;
using Content = std::vector<std::pair<std::string, Entries>>;

template <typename GetName>
std::string Name(GetName getName)
{
    uint32_t needed = 0;
    char probe = 0;
    getName(1, &probe, &needed);
    std::string name(needed, '\0');
    if (needed == 0 || !getName(needed, name.data(), &needed))
        std::abort();
    name.resize(needed - 1);
    return name;
}

std::string Value(const CKelCfg& cfg, const std::string& section, const std::string& entry)
{
    uint32_t needed = 0;
    char probe = 0;
    cfg.GetString(section.c_str(), entry.c_str(), &probe, 1, "", &needed);
    std::string value(needed, '\0');
    if (needed == 0 || !cfg.GetString(section.c_str(), entry.c_str(), value.data(), needed, ""))
        std::abort();
    value.resize(needed - 1);
    // The number readers on the same text; what they find follows from the text compared.
    uint32_t number = 0;
    uint8_t byte = 0;
    cfg.GetDword(section.c_str(), entry.c_str(), number, 0);
    cfg.GetByte(section.c_str(), entry.c_str(), byte, 0);
    return value;
}

// Sections in name order (the store's own order is its hash table's), entries in theirs.
Content Read(const CKelCfg& cfg)
{
    Content content;
    for (uint32_t i = 0; i < cfg.GetSectionCount(); ++i) {
        const std::string section = Name([&](uint32_t size, char* buffer, uint32_t* needed) {
            return cfg.GetSectionName(i, size, buffer, needed);
        });
        uint32_t count = 0;
        if (!cfg.GetKeyCount(section.c_str(), count))
            std::abort();
        Entries entries;
        for (uint32_t k = 0; k < count; ++k) {
            const std::string entry = Name([&](uint32_t size, char* buffer, uint32_t* needed) {
                return cfg.GetKeyName(section.c_str(), k, size, buffer, needed);
            });
            entries.emplace_back(entry, Value(cfg, section, entry));
        }
        content.emplace_back(section, std::move(entries));
    }
    std::sort(content.begin(), content.end());
    return content;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const FuzzInputFile file("Kel.cfg");
    static const std::string saved = file.Beside("Saved.cfg");
    file.Write(data, size);
    CKelCfg loaded;
    if (!loaded.Load(file.Path().c_str()))
        return 0;
    if (!loaded.Save(saved.c_str()))
        std::abort();
    CKelCfg reloaded;
    if (!reloaded.Load(saved.c_str()) || Read(reloaded) != Read(loaded))
        std::abort();
    return 0;
}
