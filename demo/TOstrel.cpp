/*
 * Wraps the dynamically bound KEL library for one device: it connects, sets up channels, exchanges
 * commands and closes again. ConnectOstrel must succeed first, because the channel, read and
 * command methods do nothing unless CommStarted() holds. SetupStaticChannel then registers window
 * messages, and the Read methods copy the values into member arrays when the caller asks for them.
 * Commands share one receive buffer, while dynamic measurements go into buffers in rcvBufferDyn
 * that are attached to the library and whose fill level is polled through GetDynBytesReceived.
 */
#include "TOstrel.h"

#include <sys/prctl.h>

#include <algorithm>

#include "cl_opcodes.h"

using namespace cl_opcodes;

TOstrel::TOstrel() = default;

std::string TOstrel::GetConnectionStatusText() const
{
    switch (eConnectStat) {
    case cscUndefined: return "Not initialized";
    case cscTryConnect: return "Establishing connection";
    case cscNoDevices: return "No devices found";
    case cscNoDeviceInfo: return "Could not get device information";
    case cscConnected: return "Connected";
    case cscConnectionClosed: return "Connection closed";
    case cscNoDeviceOpen: return "Could not open device";
    case cscInitDone: return "Device initialization done";
    case cscInitFailed: return "Device initialization failed";
    case cscCommStarted: return "Communication started";
    case cscCommFailed: return "Communication failed";
    }
    // Reached only when eConnectStat holds a value outside the cases above.
    return "Not initialized";
}

// Runs the steps as a chain in which r carries the last state reached: a failed step sets its own
// error state, so the later conditions no longer match and that error is returned. Index
// ulNDevices - 1 picks the last device enumerated, for example index 2 of 3.
TConnectStatus TOstrel::ConnectOstrel()
{
    if (!IsBound()) {
        // No entry point is called through an incomplete binding.
        eConnectStat = cscUndefined;
        return eConnectStat;
    }
    TConnectStatus r = cscTryConnect;
    if (F_KEL_EnumerateDevices(&ulNDevices) != KEL_STATUS_SUCCESS)
        r = cscNoDevices;
    if (r == cscTryConnect) {
        // Bus type and id are discarded; only the success of the query decides whether the device
        // is opened.
        uint32_t busType = 0;
        char uniqueId[KEL_MAX_UNIQUEID_SIZE] = {};
        if (F_KEL_GetDeviceInfo(ulNDevices - 1, &busType, uniqueId) != KEL_STATUS_SUCCESS)
            r = cscNoDeviceInfo;
    }
    if (r == cscTryConnect) {
        // Cleared so that no handle from an earlier connection is carried into this attempt. After
        // a failed init or start the handle is kept, so StopAndClose can still close the device.
        pDevice = nullptr;
        r = F_KEL_OpenDevice(ulNDevices - 1, &pDevice) == KEL_STATUS_SUCCESS ? cscConnected
                                                                             : cscNoDeviceOpen;
    }
    if (r == cscConnected)
        r = F_KEL_InitDevice(pDevice) == KEL_STATUS_SUCCESS ? cscInitDone : cscInitFailed;
    if (r == cscInitDone)
        r = F_KEL_Start(pDevice, cSendPeriod, cDisconnectTimeout, cRetryCount, cResponseTimeOut) ==
                    KEL_STATUS_SUCCESS
                ? cscCommStarted
                : cscCommFailed;
    eConnectStat = r;
    return r;
}

bool TOstrel::StopAndClose()
{
    if (pDevice == nullptr || !IsBound())
        return false;
    F_KEL_Stop(pDevice);
    F_KEL_CloseDevice(pDevice);
    eConnectStat = cscConnectionClosed;
    return true;
}

// The calls for each opcode are joined by &&, so the first failure skips the rest and returns
// false without undoing the earlier ones. SndSize matters for opcBIO only.
bool TOstrel::SetupStaticChannel(uint8_t OpCode, uint32_t SndSize, KEL_HWND pWindowHwnd)
{
    if (!CommStarted())
        return false;
    switch (OpCode) {
    case opcRS:
        // Channel and device notifications use the same message code, so one window handler
        // receives both.
        return F_KEL_SetupStaticChannel(pDevice, opcRS, 1, &ucDummy, 1024) == KEL_STATUS_SUCCESS &&
               F_KEL_SetNotificationMessage(pDevice, opcRS, pWindowHwnd, WM_MESSAGE_KEL_READSTATIC,
                                            10, 10) == KEL_STATUS_SUCCESS &&
               F_KEL_SetNotificationMessage(pDevice, KEL_OPCODE_DEVICE, pWindowHwnd,
                                            WM_MESSAGE_KEL_READSTATIC, 20,
                                            20) == KEL_STATUS_SUCCESS;
    case opcBIO: {
        const uint32_t sendSize = std::min(SndSize, cMaxBitIOBytes);
        return F_KEL_SetupStaticChannel(pDevice, opcBIO, sendSize, digOutputBytes,
                                        cMaxBitIOBytes) == KEL_STATUS_SUCCESS &&
               F_KEL_SetNotificationMessage(pDevice, opcBIO, pWindowHwnd, WM_MESSAGE_KEL_BITIO, 10,
                                            10) == KEL_STATUS_SUCCESS;
    }
    case opcRHS:
        // Must be set before the call below, which passes its address as the one byte to send.
        ucRHSVersion = 2;
        return F_KEL_SetupStaticChannel(pDevice, opcRHS, 1, &ucRHSVersion, cMaxStaticChannels) ==
                   KEL_STATUS_SUCCESS &&
               F_KEL_SetNotificationMessage(pDevice, opcRHS, pWindowHwnd, WM_MESSAGE_KEL_HW_STATUS,
                                            10, 10) == KEL_STATUS_SUCCESS;
    default:
        return false;
    }
}

// Status and count are dropped, so the caller is not told whether the read succeeded. The same
// holds for the two reads that follow.
void TOstrel::ReadStaticMeasurementValues()
{
    if (!CommStarted())
        return;
    uint32_t count = 0;
    F_KEL_ReadStatic(pDevice, opcRS, sizeof staticMeasVals, staticMeasVals, &count);
}

void TOstrel::ReadDigitalInputs()
{
    if (!CommStarted())
        return;
    uint32_t count = 0;
    F_KEL_ReadStatic(pDevice, opcBIO, sizeof digInputBytes, digInputBytes, &count);
}

void TOstrel::ReadHardwareStatus()
{
    if (!CommStarted())
        return;
    uint32_t count = 0;
    F_KEL_ReadStatic(pDevice, opcRHS, sizeof hardStat, hardStat, &count);
}

// No bytes are passed here: digOutputBytes was handed over when SetupStaticChannel set up opcBIO,
// so that call has to come first.
void TOstrel::PostDigitalOutputs()
{
    if (!CommStarted())
        return;
    F_KEL_RefreshChannel(pDevice, opcBIO);
}

bool TOstrel::WriteDownCommandCMD(uint8_t Opcode, int32_t SndSize)
{
    // Reset before the checks so that a refused call does not leave the count of an earlier
    // answer.
    ulCmdBytesReceived = 0;
    if (!CommStarted() || SndSize < 0 || static_cast<uint32_t>(SndSize) > cMaxStdBufSize)
        return false;
    uint32_t received = 0;
    const KEL_STATUS status =
        F_KEL_WriteCommand(pDevice, Opcode, static_cast<uint32_t>(SndSize), sndBufferCmd,
                           cMaxStdBufSize, rcvBufferCmd, &received, cCmdTimeOut);
    // Stored even when the command failed, so the return value has to be checked before the count
    // is used.
    ulCmdBytesReceived = std::min(received, cMaxStdBufSize);
    return status == KEL_STATUS_SUCCESS;
}

// Uses data for both directions: on success the command is replaced by the answer, with its length
// taken from the received count so zero bytes survive. The answer passes through rcvBufferCmd,
// overwriting one left by WriteDownCommandCMD, while ulCmdBytesReceived stays unchanged.
bool TOstrel::WriteDownCommandS(uint8_t Opcode, std::string& data)
{
    if (!CommStarted())
        return false;
    uint32_t received = 0;
    if (F_KEL_WriteCommand(pDevice, Opcode, static_cast<uint32_t>(data.size()), data.data(),
                           cMaxStdBufSize, rcvBufferCmd, &received,
                           cCmdTimeOut) != KEL_STATUS_SUCCESS)
        return false;
    // The library never writes more than the buffer's size; the count is bounded all the same.
    data.assign(reinterpret_cast<const char*>(rcvBufferCmd), std::min(received, cMaxStdBufSize));
    return true;
}

bool TOstrel::SetupDynamicChannel(uint8_t OpCode, uint32_t maxMeasValues, uint32_t nChannels)
{
    if (!CommStarted())
        return false;
    StartMMTimer();
    // The channel is set up anew first: the library forgets the buffers it held, so resizing them
    // below never moves memory away under the exchange thread.
    if (F_KEL_SetupExtendedDynamicChannel(pDevice, OpCode, static_cast<uint8_t>(nChannels), 1,
                                          &ucDummy) != KEL_STATUS_SUCCESS)
        return false;
    rcvBufferDyn.resize(nChannels);
    // The library takes the size in bytes, at 4 per value: 1000 values give 4000.
    const uint32_t byteSize = maxMeasValues * 4;
    bool ok = true;
    for (uint32_t i = 0; i < nChannels; ++i) {
        // Sized before data() is taken, since a later resize could reallocate and leave the
        // library with a stale address.
        rcvBufferDyn[i].measData.resize(maxMeasValues);
        // A failed attach does not end the loop; the remaining sub-channels are still attached and
        // the method returns false.
        if (F_KEL_AttachSubChannelBuffer(pDevice, OpCode, static_cast<uint8_t>(i), byteSize,
                                         rcvBufferDyn[i].measData.data()) != KEL_STATUS_SUCCESS)
            ok = false;
    }
    return ok;
}

// ulPosition is written only on success, so the caller's previous value survives a failure.
bool TOstrel::GetDynBytesReceived(uint8_t Opcode, uint32_t& ulPosition)
{
    if (!CommStarted())
        return false;
    uint32_t position = 0;
    if (F_KEL_GetPosition(pDevice, Opcode, &position) != KEL_STATUS_SUCCESS)
        return false;
    ulPosition = position;
    return true;
}

void TOstrel::StartMMTimer()
{
    // Linux stand-in for the 1 ms multimedia timer, whose only effect is the finest timer
    // resolution: the window thread's timer slack is set to 1 ns (the default is 50 us).
    if (bMMTimerStarted)
        return;
    // Set whatever prctl returns, so the call is made once per object. Timer slack belongs to the
    // calling thread, so the first caller's thread is the one affected.
    bMMTimerStarted = true;
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}
