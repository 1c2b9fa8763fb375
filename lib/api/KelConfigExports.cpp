// The exported configuration functions, on the process's configuration store.
#include "CKelCfgInterface.h"
#include "KelExportGuard.h"

namespace {
// The relative name is resolved when the save runs, so a host that changes its directory changes
// where the file lands. Library load walks the configuration search path instead, so the saved
// file need not be the one read at the next load.
constexpr const char* kSaveFile = "Kel.cfg";  // in the process's current directory
}  // namespace

extern "C" {

KEL_API KEL_STATUS KEL_GetSectionName(uint32_t Index, uint32_t BufferSize, char* Buffer,
                                      uint32_t* RequiredSize)
{
    // Without loaded process objects the lambda does not run: the caller gets KEL_STATUS_FAILED,
    // and Buffer and RequiredSize stay as they were.
    return KelWithProcess([&](CKelProcess& p) {
        return CKelCfgInterface::GetSectionName(p.Config(), Index, BufferSize, Buffer, RequiredSize);
    });
}

KEL_API KEL_STATUS KEL_GetKeyName(const char* SectionName, uint32_t Index, uint32_t BufferSize,
                                  char* Buffer, uint32_t* RequiredSize)
{
    return KelWithProcess([&](CKelProcess& p) {
        return CKelCfgInterface::GetKeyName(p.Config(), SectionName, Index, BufferSize, Buffer,
                                            RequiredSize);
    });
}

KEL_API KEL_STATUS KEL_DeleteSection(const char* SectionName)
{
    // This is the same store that KEL_EnumerateDevices hands to the enumerator, so an edit made
    // here is made on what the next enumeration is given.
    return KelWithProcess(
        [&](CKelProcess& p) { return CKelCfgInterface::DeleteSection(p.Config(), SectionName); });
}

KEL_API KEL_STATUS KEL_DeleteKey(const char* SectionName, const char* KeyName)
{
    return KelWithProcess([&](CKelProcess& p) {
        return CKelCfgInterface::DeleteKey(p.Config(), SectionName, KeyName);
    });
}

KEL_API KEL_STATUS KEL_SetStringValue(const char* SectionName, const char* KeyName, const char* Value)
{
    // Should memory run out on the way, the guard turns std::bad_alloc into
    // KEL_STATUS_NO_RESOURCES; anything else thrown becomes KEL_STATUS_FAILED.
    return KelWithProcess([&](CKelProcess& p) {
        return CKelCfgInterface::SetStringValue(p.Config(), SectionName, KeyName, Value);
    });
}

KEL_API KEL_STATUS KEL_GetStringValue(const char* SectionName, const char* KeyName,
                                      uint32_t BufferSize, char* Buffer)
{
    // Unlike the two name queries there is no RequiredSize, so the status is the only thing
    // besides Buffer that can tell the caller about a size problem.
    return KelWithProcess([&](CKelProcess& p) {
        return CKelCfgInterface::GetStringValue(p.Config(), SectionName, KeyName, BufferSize,
                                                Buffer);
    });
}

KEL_API KEL_STATUS KEL_SetDwordValue(const char* SectionName, const char* KeyName, uint32_t Value)
{
    return KelWithProcess([&](CKelProcess& p) {
        return CKelCfgInterface::SetDwordValue(p.Config(), SectionName, KeyName, Value);
    });
}

KEL_API KEL_STATUS KEL_GetDwordValue(const char* SectionName, const char* KeyName, uint32_t* Value)
{
    return KelWithProcess([&](CKelProcess& p) {
        return CKelCfgInterface::GetDwordValue(p.Config(), SectionName, KeyName, Value);
    });
}

KEL_API KEL_STATUS KEL_SaveCfg(void)
{
    return KelWithProcess(
        [&](CKelProcess& p) { return CKelCfgInterface::SaveCfg(p.Config(), kSaveFile); });
}

}  // extern "C"
