// A provider with nothing behind it, for tests of what the enumerators and the provider base do
// on their own; it notes its destruction.
#pragma once

#include "CKelBaseTransportProvider.h"

class CFakeProvider : public CKelBaseTransportProvider {
public:
    explicit CFakeProvider(uint32_t busType = KEL_BUS_XPORT, bool* destroyed = nullptr)
        : CKelBaseTransportProvider(busType), m_destroyed(destroyed)
    {
    }
    CFakeProvider(const char* id, bool* destroyed) : CFakeProvider(KEL_BUS_XPORT, destroyed)
    {
        AssignUniqueId(id);
    }
    ~CFakeProvider() override
    {
        if (m_destroyed != nullptr)
            *m_destroyed = true;
    }
    void PrepareRetry(uint8_t) override {}
    void FrameReceived(uint32_t) override {}
    KEL_STATUS Send(const uint8_t*, int32_t, uint32_t, uint32_t*) override
    {
        return KEL_STATUS_SUCCESS;
    }
    KEL_STATUS StartReception() override { return KEL_STATUS_SUCCESS; }
    KEL_STATUS StopReception() override { return KEL_STATUS_SUCCESS; }
    KEL_STATUS SendProbe(uint8_t) override { return KEL_STATUS_SUCCESS; }
    KEL_STATUS CheckProbeReply() override { return KEL_STATUS_SUCCESS; }

private:
    bool* m_destroyed;
};
