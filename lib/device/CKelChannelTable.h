// The channels of one device, by channel number, owned by the table. Every operation runs
// under the device's channel lock.
//
// A reply is handed to the channels while their notifications run the caller's callbacks,
// which may remove or replace the very channel that is firing (or all of them, by an init).
// While a dispatch is under way a removed channel therefore leaves the table at once but stays
// alive until the dispatch of that frame has ended.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "CBasePtrMap.h"
#include "CKelBaseChannel.h"

class CKelChannelTable {
public:
    CKelChannelTable();

    CKelBaseChannel* Lookup(uint32_t number) const { return m_channels.Lookup(number); }
    // Takes the channel over; false (the channel stays the caller's) if the number is taken or
    // memory runs out.
    bool Add(uint32_t number, CKelBaseChannel* channel) { return m_channels.Add(number, channel); }
    void Remove(uint32_t number);
    void RemoveAll();
    bool IsEmpty() const { return m_channels.IsEmpty(); }
    // The first channel whose number is not below `number`; false at the end.
    bool GetFrom(uint32_t& number, CKelBaseChannel*& channel) const
    {
        return m_channels.GetFrom(number, channel);
    }
    // The channel after `number`; false at the end.
    bool GetNext(uint32_t& number, CKelBaseChannel*& channel) const
    {
        return m_channels.GetNext(number, channel);
    }

    // Keeps removed channels alive for as long as it exists.
    class CDispatch {
    public:
        explicit CDispatch(CKelChannelTable& table) : m_table(table) { m_table.m_dispatching = true; }
        ~CDispatch();
        CDispatch(const CDispatch&) = delete;
        CDispatch& operator=(const CDispatch&) = delete;

    private:
        CKelChannelTable& m_table;
    };

private:
    // Destroys the channel, or keeps it until the dispatch ends. May throw std::bad_alloc
    // during a dispatch; the channel is then still in the table.
    void Retire(uint32_t number, CKelBaseChannel* channel);

    CBasePtrMap<uint32_t, CKelBaseChannel, true> m_channels;
    std::vector<std::unique_ptr<CKelBaseChannel>> m_retired;
    bool m_dispatching = false;
};
