#include "CKelCfgInterface.h"

#include <cstddef>
#include <string_view>

#include "CKelCfgLineReader.h"
#include "CKelCfgNumber.h"
#include "KelText.h"

namespace {

KEL_STATUS SuccessOr(bool success, KEL_STATUS failure)
{
    return success ? KEL_STATUS_SUCCESS : failure;
}

// The longest line a load reads, without its line end.
constexpr std::size_t LongestLine = CKelCfgLineReader::MaxLineLength - 1;

// Whether a save writes the entry as lines that a load reads back as this section, key and
// value (trimmed of blanks, and for an empty name not at all).
bool ReadsBack(std::string_view section, std::string_view key, std::string_view value)
{
    constexpr auto none = std::string_view::npos;
    // "[section]": no "]" may end the name early. A name of blanks alone would make a header
    // that a load ignores, and its entries would join the section written before it (the
    // empty name sorts first, so its entries stand before every header and are only lost).
    const bool header = section.size() <= LongestLine - 2 &&
                        section.find_first_of("]\r\n") == none &&
                        (section.empty() || !KelTrimStart(section, KelIsBlank).empty());
    // "key=value": the first "=" must be the one written, and the line must not read as a
    // header ("[") or a comment (";").
    const std::string_view keyStart = KelTrimStart(key, KelIsBlank);
    const bool entry = key.size() < LongestLine && value.size() <= LongestLine - 1 - key.size() &&
                       key.find_first_of("=\r\n") == none &&
                       value.find_first_of("\r\n") == none &&
                       (keyStart.empty() || (keyStart.front() != '[' && keyStart.front() != ';'));
    return header && entry;
}

}  // namespace

KEL_STATUS CKelCfgInterface::GetSectionName(const CKelCfg& cfg, uint32_t Index,
                                            uint32_t BufferSize, char* Buffer,
                                            uint32_t* RequiredSize)
{
    if (RequiredSize != nullptr) {
        *RequiredSize = 0;
    }
    if (Index >= cfg.GetSectionCount()) {
        return KEL_STATUS_NO_MORE_DATA;
    }
    if (Buffer == nullptr) {
        return KEL_STATUS_INVALID_PARAMS;
    }
    return SuccessOr(cfg.GetSectionName(Index, BufferSize, Buffer, RequiredSize),
                     KEL_STATUS_BUFFER_TO_SHORT);
}

KEL_STATUS CKelCfgInterface::GetKeyName(const CKelCfg& cfg, const char* SectionName,
                                        uint32_t Index, uint32_t BufferSize, char* Buffer,
                                        uint32_t* RequiredSize)
{
    if (RequiredSize != nullptr) {
        *RequiredSize = 0;
    }
    uint32_t count = 0;
    if (!cfg.GetKeyCount(SectionName, count)) {
        return KEL_STATUS_FAILED;
    }
    if (Index >= count) {
        return KEL_STATUS_NO_MORE_DATA;
    }
    if (Buffer == nullptr) {
        return KEL_STATUS_INVALID_PARAMS;
    }
    return SuccessOr(cfg.GetKeyName(SectionName, Index, BufferSize, Buffer, RequiredSize),
                     KEL_STATUS_BUFFER_TO_SHORT);
}

KEL_STATUS CKelCfgInterface::DeleteSection(CKelCfg& cfg, const char* SectionName)
{
    return SuccessOr(cfg.DeleteSection(SectionName), KEL_STATUS_FAILED);
}

KEL_STATUS CKelCfgInterface::DeleteKey(CKelCfg& cfg, const char* SectionName, const char* KeyName)
{
    return SuccessOr(cfg.DeleteEntry(SectionName, KeyName), KEL_STATUS_FAILED);
}

KEL_STATUS CKelCfgInterface::SetStringValue(CKelCfg& cfg, const char* SectionName,
                                            const char* KeyName, const char* Value)
{
    if (SectionName == nullptr || KeyName == nullptr || Value == nullptr) {
        return KEL_STATUS_FAILED;
    }
    if (!ReadsBack(SectionName, KeyName, Value)) {
        return KEL_STATUS_INVALID_PARAMS;
    }
    return SuccessOr(cfg.SetString(SectionName, KeyName, Value), KEL_STATUS_FAILED);
}

KEL_STATUS CKelCfgInterface::GetStringValue(const CKelCfg& cfg, const char* SectionName,
                                            const char* KeyName, uint32_t BufferSize,
                                            char* Buffer)
{
    if (SectionName == nullptr || KeyName == nullptr || Buffer == nullptr || BufferSize == 0) {
        return KEL_STATUS_FAILED;
    }
    uint32_t needed = 0;
    if (cfg.GetString(SectionName, KeyName, Buffer, BufferSize, nullptr, &needed)) {
        return KEL_STATUS_SUCCESS;
    }
    // Without a default, a size is reported only for a value that exists but does not fit.
    return needed != 0 ? KEL_STATUS_INVALID_PARAMS : KEL_STATUS_FAILED;
}

KEL_STATUS CKelCfgInterface::SetDwordValue(CKelCfg& cfg, const char* SectionName,
                                           const char* KeyName, uint32_t Value)
{
    // Checked as the text it is written as.
    char text[CKelCfgNumber::TextSize];
    CKelCfgNumber::Format(Value, text);
    return SetStringValue(cfg, SectionName, KeyName, text);
}

KEL_STATUS CKelCfgInterface::GetDwordValue(const CKelCfg& cfg, const char* SectionName,
                                           const char* KeyName, uint32_t* Value)
{
    if (Value == nullptr) {
        return KEL_STATUS_FAILED;
    }
    return SuccessOr(cfg.GetDword(SectionName, KeyName, *Value, 0), KEL_STATUS_FAILED);
}

KEL_STATUS CKelCfgInterface::SaveCfg(const CKelCfg& cfg, const char* fileName)
{
    return SuccessOr(cfg.Save(fileName), KEL_STATUS_FAILED);
}
