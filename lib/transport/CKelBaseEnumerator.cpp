#include "CKelBaseEnumerator.h"

#include <cstring>

namespace {

// The first candidate that bears the unique id of `kept`, or null.
CKelBaseTransportProvider* FindSameDevice(const CKelBaseTransportProvider& kept,
                                          const CBaseSet<CKelBaseTransportProvider>& candidates)
{
    char id[KEL_UNIQUEID_FIELD];
    if (kept.GetUniqueId(id) != KEL_STATUS_SUCCESS)
        return nullptr;
    CKelBaseTransportProvider* candidate = candidates.Next(nullptr);
    while (candidate != nullptr && !candidate->MatchesUniqueId(id))
        candidate = candidates.Next(candidate);
    return candidate;
}

}  // namespace

void CKelBaseEnumerator::Clear()
{
    CKelBaseTransportProvider* provider = m_found.Next(nullptr);
    while (provider != nullptr) {
        CKelBaseTransportProvider* next = m_found.Next(provider);
        if (!provider->InUse())
            m_found.Delete(provider);
        else if (m_kept.Insert(provider))
            m_found.Remove(provider);
        // A provider in use that cannot be set aside stays listed rather than be destroyed
        // under its device object.
        provider = next;
    }
}

KEL_STATUS CKelBaseEnumerator::GetDeviceInfo(uint32_t index, uint32_t& busType,
                                             char* uniqueId) const
{
    const CKelBaseTransportProvider* provider = m_found.At(index);
    if (provider == nullptr)
        return KEL_STATUS_FAILED;
    busType = provider->BusType();
    if (provider->GetUniqueId(uniqueId) != KEL_STATUS_SUCCESS) {
        std::memset(uniqueId, 0, 4);
        return KEL_STATUS_NOT_INITIALIZED;
    }
    return KEL_STATUS_SUCCESS;
}

KEL_STATUS CKelBaseEnumerator::GetProviderToOpen(uint32_t index,
                                                 CKelBaseTransportProvider*& provider) const
{
    provider = nullptr;
    CKelBaseTransportProvider* found = m_found.At(index);
    if (found == nullptr)
        return KEL_STATUS_FAILED;
    if (!found->IdValid())
        return KEL_STATUS_NOT_INITIALIZED;
    provider = found;
    return KEL_STATUS_SUCCESS;
}

void CKelBaseEnumerator::ListAnswered(CBaseSet<CKelBaseTransportProvider>& answered)
{
    CKelBaseTransportProvider* kept = m_kept.Next(nullptr);
    while (kept != nullptr) {
        CKelBaseTransportProvider* next = m_kept.Next(kept);
        if (!kept->InUse()) {
            m_kept.Delete(kept);
        } else if (CKelBaseTransportProvider* same = FindSameDevice(*kept, answered);
                   same != nullptr && m_found.Insert(kept)) {
            // The candidate was probed on a socket of its own, so the kept provider's reception
            // was left alone; the open device goes on with its provider.
            m_kept.Remove(kept);
            answered.Delete(same);
        }
        kept = next;
    }
    while (CKelBaseTransportProvider* provider = answered.TakeFirst())
        if (!m_found.Insert(provider))
            delete provider;
}
