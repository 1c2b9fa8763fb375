/*
 * Presents the devices of two link enumerators as one index range and opens them. Enumerate has
 * each link refresh its found list; the calls that take an index then go through MapIndex, which
 * turns it into a link and a number within that link. Opening asks the link for a provider and
 * shares an already open device when the unique ids match, so repeated opens of one device end in
 * one object.
 */
#include "CKelEnumerator.h"

#include <cstring>
#include <new>

#include "CKelBaseObjMap.h"
#include "CKelDevice.h"
#include "CKel_Ftdi_Enumerator.h"
#include "CKel_XPort_Enumerator.h"
#include "KelTrace.h"

CKelEnumerator::CKelEnumerator()
{
    m_links[0] = std::make_unique<CKel_XPort_Enumerator>();
    m_links[1] = std::make_unique<CKel_Ftdi_Enumerator>();
}

CKelEnumerator::~CKelEnumerator() = default;

void CKelEnumerator::TearDown()
{
    // A link that is gone counts as having found nothing, so later calls fail with a status
    // instead of reaching through a null pointer.
    for (auto& link : m_links)
        link.reset();
}

KEL_STATUS CKelEnumerator::Enumerate(uint32_t& count, const CKelCfg& cfg)
{
    count = 0;
    for (auto& link : m_links) {
        uint32_t found = 0;
        // The link's status is dropped: a failing link adds whatever it left in found and doesn't
        // hide the other link's devices.
        if (link)
            link->Enumerate(found, cfg);
        count += found;
    }
    if (KelTraceOn(EKelTraceLevel::Info))
        TraceFound(count);
    return count == 0 ? KEL_STATUS_NO_DEVICES : KEL_STATUS_SUCCESS;
}

void CKelEnumerator::TraceFound(uint32_t count) const
{
    KEL_TRACE(EKelTraceLevel::Info, nullptr, "enumeration: %u found", count);
    for (uint32_t index = 0; index < count; ++index) {
        uint32_t busType = 0;
        char id[KEL_UNIQUEID_FIELD] = {};
        const KEL_STATUS status = GetDeviceInfo(index, busType, id);
        KEL_TRACE(EKelTraceLevel::Info, status == KEL_STATUS_SUCCESS ? id : nullptr,
                  "enumeration: device %u on bus %u", index, busType);
    }
}

KEL_STATUS CKelEnumerator::MapIndex(uint32_t index, uint32_t& link, uint32_t& number) const
{
    // With 2 devices on the first link and 3 on the second, index 3 gives link 1, number 1, and
    // index 5 is refused. The sum is 64 bits wide so that two large counts can't wrap it.
    uint64_t base = 0;
    for (uint32_t position = 0; position < kLinks; ++position) {
        const uint32_t size = m_links[position] ? m_links[position]->FoundCount() : 0;
        if (index < base + size) {
            link = position;
            number = static_cast<uint32_t>(index - base);
            return KEL_STATUS_SUCCESS;
        }
        base += size;
    }
    return KEL_STATUS_INVALID_PARAMS;
}

KEL_STATUS CKelEnumerator::GetDeviceInfo(uint32_t index, uint32_t& busType, char* uniqueId) const
{
    uint32_t link = 0;
    uint32_t number = 0;
    const KEL_STATUS status = MapIndex(index, link, number);
    if (status != KEL_STATUS_SUCCESS)
        return status;
    // MapIndex succeeds only for a link with a nonzero count, so the pointer is not null here.
    return m_links[link]->GetDeviceInfo(number, busType, uniqueId);
}

KEL_STATUS CKelEnumerator::OpenDevice(uint32_t index, CKelDevice*& device,
                                      CKelBaseObjMap& handles)
{
    uint32_t link = 0;
    uint32_t number = 0;
    KEL_STATUS status = MapIndex(index, link, number);
    if (status != KEL_STATUS_SUCCESS)
        return status;
    CKelBaseTransportProvider* provider = nullptr;
    status = m_links[link]->GetProviderToOpen(number, provider);
    if (status != KEL_STATUS_SUCCESS)
        return status;
    char id[KEL_UNIQUEID_FIELD];
    provider->GetUniqueId(id);
    CKelDevice* candidate = FindOpenDevice(id, handles);
    if (candidate == nullptr) {
        candidate = new (std::nothrow) CKelDevice(handles);
        if (candidate == nullptr)
            return KEL_STATUS_FAILED;
        candidate->BindProvider(provider);
    }
    status = candidate->Open();
    if (status != KEL_STATUS_SUCCESS)
        return status;
    device = candidate;
    return KEL_STATUS_SUCCESS;
}

CKelDevice* CKelEnumerator::FindOpenDevice(const char* uniqueId, const CKelBaseObjMap& handles)
{
    // The predicate accepts only a CKelDevice with a bound provider, which is what makes the
    // static_cast below valid.
    CKelBaseObj* found = handles.FindFirst([uniqueId](CKelBaseObj& object) {
        auto* device = dynamic_cast<CKelDevice*>(&object);
        return device != nullptr && device->Provider() != nullptr &&
               device->Provider()->MatchesUniqueId(uniqueId);
    });
    return static_cast<CKelDevice*>(found);
}
