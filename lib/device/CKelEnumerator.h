// The process-wide device enumerator: the XPort link's devices first, then the FTDI link's,
// numbered afresh from the two found lists at every call.
#pragma once

#include <cstdint>
#include <memory>

#include "CKelBaseEnumerator.h"
#include "KelDll.h"

class CKelBaseObjMap;
class CKelCfg;
class CKelDevice;

class CKelEnumerator {
public:
    static constexpr uint32_t kLinks = 2;

    CKelEnumerator();
    virtual ~CKelEnumerator();

    virtual KEL_STATUS Enumerate(uint32_t& count, const CKelCfg& cfg);
    virtual KEL_STATUS GetDeviceInfo(uint32_t index, uint32_t& busType, char* uniqueId) const;
    // Finds the open device of the same unique id in `handles` or builds a new one, and takes one
    // more open of it.
    virtual KEL_STATUS OpenDevice(uint32_t index, CKelDevice*& device, CKelBaseObjMap& handles);
    KEL_STATUS MapIndex(uint32_t index, uint32_t& link, uint32_t& number) const;
    // Destroys both link enumerators with all their providers (at unload, after the devices).
    void TearDown();

private:
    // Each found device with its unique id, at info level.
    void TraceFound(uint32_t count) const;
    static CKelDevice* FindOpenDevice(const char* uniqueId, const CKelBaseObjMap& handles);

    std::unique_ptr<CKelBaseEnumerator> m_links[kLinks];
};
