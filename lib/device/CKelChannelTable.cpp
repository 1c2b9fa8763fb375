#include "CKelChannelTable.h"

namespace {

// One of each channel number can be removed in a dispatch without the list growing.
constexpr size_t kChannelNumbers = 256;

}  // namespace

CKelChannelTable::CKelChannelTable()
{
    m_retired.reserve(kChannelNumbers);
}

CKelChannelTable::CDispatch::~CDispatch()
{
    m_table.m_dispatching = false;
    m_table.m_retired.clear();
}

void CKelChannelTable::Retire(uint32_t number, CKelBaseChannel* channel)
{
    if (!m_dispatching) {
        m_channels.RemoveKey(number);
        return;
    }
    // Kept first, then taken out: if keeping it fails, the table still owns it.
    m_retired.emplace_back(channel);
    m_channels.RemoveValue(channel);
}

void CKelChannelTable::Remove(uint32_t number)
{
    if (CKelBaseChannel* channel = m_channels.Lookup(number))
        Retire(number, channel);
}

void CKelChannelTable::RemoveAll()
{
    uint32_t number = 0;
    CKelBaseChannel* channel = nullptr;
    while (m_channels.GetFirst(number, channel))
        Retire(number, channel);
}
