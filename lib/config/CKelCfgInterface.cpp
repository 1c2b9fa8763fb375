#include "CKelCfgInterface.h"

namespace {

KEL_STATUS SuccessOr(bool success, KEL_STATUS failure)
{
    return success ? KEL_STATUS_SUCCESS : failure;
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
    return SuccessOr(cfg.SetDword(SectionName, KeyName, Value), KEL_STATUS_FAILED);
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
