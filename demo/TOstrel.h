// Unit cl_Ostrel: the demo's device client. Every library call of the window goes
// through it, on the window's thread; it takes no lock of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "TCKelDll.h"
#include "TOstrelConstants.h"

enum TConnectStatus : uint8_t {
    cscUndefined,
    cscTryConnect,
    cscNoDevices,
    cscNoDeviceInfo,
    cscConnected,
    cscConnectionClosed,
    cscNoDeviceOpen,
    cscInitDone,
    cscInitFailed,
    cscCommStarted,
    cscCommFailed,
};

// The value buffer of one sub-channel: 32-bit signed values as the library writes them.
struct TMeasData {
    std::vector<int32_t> measData;
};

class TOstrel : public TCKelDll {
public:
    TOstrel();

    // The text of eConnectStat.
    std::string GetConnectionStatusText() const;
    // Enumerates, opens the last device, initialises and starts it; stores and returns the outcome.
    // While the binding is incomplete it calls nothing and reports cscUndefined.
    TConnectStatus ConnectOstrel();
    // Stops and closes the device if a handle is held (also a stale one); False without a handle.
    bool StopAndClose();
    // One of the static channels 0x40, 0x42, 0x38 with its window-message notification.
    bool SetupStaticChannel(uint8_t OpCode, uint32_t SndSize, KEL_HWND pWindowHwnd);
    void ReadStaticMeasurementValues();
    void ReadDigitalInputs();
    void ReadHardwareStatus();
    void PostDigitalOutputs();
    // Binary command from sndBufferCmd; the reply stays in rcvBufferCmd, its length in
    // ulCmdBytesReceived.
    bool WriteDownCommandCMD(uint8_t Opcode, int32_t SndSize);
    // Text command; on success data is replaced by the reply.
    bool WriteDownCommandS(uint8_t Opcode, std::string& data);
    bool SetupDynamicChannel(uint8_t OpCode, uint32_t maxMeasValues, uint32_t nChannels);
    bool GetDynBytesReceived(uint8_t Opcode, uint32_t& ulPosition);

    // A device handle is held (the last open's, possibly stale after StopAndClose).
    bool HoldsDevice() const { return pDevice != nullptr; }

private:
    void StartMMTimer();
    bool CommStarted() const { return eConnectStat == cscCommStarted; }

    KEL_HANDLE pDevice = nullptr;
    uint32_t ulNDevices = 0;
    uint8_t ucDummy = 0;
    uint8_t ucRHSVersion = 0;
    bool bMMTimerStarted = false;

public:
    int32_t staticMeasVals[cMaxStaticChannels] = {};
    uint8_t hardStat[cMaxStaticChannels] = {};
    uint8_t digInputBytes[cMaxBitIOBytes] = {};
    uint8_t digOutputBytes[cMaxBitIOBytes] = {};
    uint8_t rcvBufferCmd[cMaxStdBufSize] = {};
    uint8_t sndBufferCmd[cMaxStdBufSize] = {};
    std::vector<TMeasData> rcvBufferDyn;
    TConnectStatus eConnectStat = cscUndefined;
    // Bytes of the last binary command's reply in rcvBufferCmd (an addition to the
    // client's fields: the window needs it to refuse a status word shorter than four bytes).
    uint32_t ulCmdBytesReceived = 0;
};
