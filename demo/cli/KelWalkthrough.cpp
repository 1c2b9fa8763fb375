// The demo's walk-through on the command line: connect to the last device found, show static
// values, digital I/O and hardware status, send the text commands, record a short time-controlled
// measurement of three probes and print its first values.
//
//   kel-walkthrough [path of libKelDll.so]
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "CKelLibraryBinding.h"

namespace {

// The three codes are consecutive because Window uses code - kMsgStatic as index into counts:
// 0x402 gives 2.
constexpr uint32_t kMsgStatic = 0x400;
constexpr uint32_t kMsgBitIo = 0x401;
constexpr uint32_t kMsgHwStatus = 0x402;
constexpr uint32_t kCommandTimeout = 500;
constexpr uint32_t kRecordValues = 1000;
constexpr uint32_t kRecordProbes = 3;

// A window stand-in: counts the messages the library posts to it.
struct Window : KEL_WINDOW {
    // Guards the counters, which library threads write through Post while the main thread waits on
    // them.
    std::mutex mutex;
    std::condition_variable posted;
    uint32_t counts[3] = {};
    uint32_t deviceTrouble = 0;

    Window() { PostMessage = &Window::Post; }
    static void Post(KEL_WINDOW* self, uint32_t code, uintptr_t wParam, uintptr_t)
    {
        // The downcast holds because the library hands back the KEL_WINDOW pointer registered in
        // Connect, which is the base of a Window.
        auto* window = static_cast<Window*>(self);
        {
            std::lock_guard<std::mutex> guard(window->mutex);
            // Connect registers the device notification under the same code as channel 0x40, so
            // wParam tells them apart: 20 for the device, 10 for the channel.
            if (code == kMsgStatic && wParam == 20)
                ++window->deviceTrouble;
            else if (code >= kMsgStatic && code <= kMsgHwStatus)
                ++window->counts[code - kMsgStatic];
        }
        window->posted.notify_all();
    }
    bool WaitForAll(uint32_t n)
    {
        // Counts run from the start and are never reset, so n is a total per kind. The result is
        // false if any kind falls short after five seconds.
        std::unique_lock<std::mutex> lock(mutex);
        return posted.wait_for(lock, std::chrono::seconds(5), [&] {
            return counts[0] >= n && counts[1] >= n && counts[2] >= n;
        });
    }
    // Waits for one more message of one kind.
    void WaitForNext(uint32_t code)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Taken under the lock, so messages posted earlier do not count. A timeout is not
        // reported; the caller simply reads again.
        const uint32_t seen = counts[code - kMsgStatic];
        posted.wait_for(lock, std::chrono::seconds(5),
                        [&] { return counts[code - kMsgStatic] > seen; });
    }
};

// Holds one device session, run as Connect, ShowStatic, Record. The send buffers are members so
// that their addresses stay valid after Connect returns.
struct Walkthrough {
    CKelLibraryBinding kel;
    KEL_HANDLE device = nullptr;
    Window window;
    uint8_t dummy = 0;
    uint8_t hwVersion = 2;
    uint8_t outputs[64] = {};

    std::string Command(uint32_t opcode, const std::string& text)
    {
        char reply[1500] = {};
        uint32_t received = 0;
        // On failure the sent text comes back. For Expect that counts as a refusal, because none
        // of the texts it sends equals "#0#".
        if (kel.WriteCommand(device, opcode, static_cast<uint32_t>(text.size()), text.data(),
                             sizeof reply, reply, &received, kCommandTimeout) != KEL_STATUS_SUCCESS)
            return text;
        return std::string(reply, received);
    }
    bool Expect(uint32_t opcode, const std::string& text)
    {
        const std::string reply = Command(opcode, text);
        std::printf("  0x%02X %-24s -> %s\n", opcode, text.c_str(), reply.c_str());
        return reply == "#0#";
    }
    bool Connect();
    void ShowStatic();
    bool Record();
};

bool Walkthrough::Connect()
{
    uint32_t api = 0;
    uint32_t dll = 0;
    kel.GetVersion(&api, &dll);
    std::printf("API Version %u.%u, DLL Version %u.%u\n", api >> 16, api & 0xFFFF, dll >> 16,
                dll & 0xFFFF);
    uint32_t count = 0;
    if (kel.EnumerateDevices(&count) != KEL_STATUS_SUCCESS) {
        std::printf("No devices found\n");
        return false;
    }
    uint32_t bus = 0;
    char id[KEL_MAX_UNIQUEID_SIZE] = {};
    if (kel.GetDeviceInfo(count - 1, &bus, id) != KEL_STATUS_SUCCESS) {
        std::printf("Could not get device information\n");
        return false;
    }
    std::printf("%u device(s) found; connecting to %s (bus %u)\n", count, id, bus);
    if (kel.OpenDevice(count - 1, &device) != KEL_STATUS_SUCCESS) {
        std::printf("Could not open device\n");
        return false;
    }
    // Channels and notifications are set up before Start, and the first failure skips the rest.
    // The device then remains open, and main closes it. Start takes the retry count, 10, ahead of
    // the response timeout, 75.
    const bool ok =
        kel.InitDevice(device) == KEL_STATUS_SUCCESS &&
        kel.SetupStaticChannel(device, 0x40, 1, &dummy, 1024) == KEL_STATUS_SUCCESS &&
        kel.SetNotificationMessage(device, 0x40, &window, kMsgStatic, 10, 10) == KEL_STATUS_SUCCESS &&
        kel.SetNotificationMessage(device, KEL_OPCODE_DEVICE, &window, kMsgStatic, 20, 20) ==
            KEL_STATUS_SUCCESS &&
        kel.SetupStaticChannel(device, 0x42, 16, outputs, 64) == KEL_STATUS_SUCCESS &&
        kel.SetNotificationMessage(device, 0x42, &window, kMsgBitIo, 10, 10) == KEL_STATUS_SUCCESS &&
        kel.SetupStaticChannel(device, 0x38, 1, &hwVersion, 256) == KEL_STATUS_SUCCESS &&
        kel.SetNotificationMessage(device, 0x38, &window, kMsgHwStatus, 10, 10) ==
            KEL_STATUS_SUCCESS &&
        kel.Start(device, 1, 500, 10, 75) == KEL_STATUS_SUCCESS;
    std::printf("%s\n", ok ? "Communication started" : "Communication failed");
    return ok;
}

void Walkthrough::ShowStatic()
{
    if (!window.WaitForAll(3)) {
        std::printf("no values arrived\n");
        return;
    }
    // 256 values of four bytes match the 1024-byte receive size given for channel 0x40.
    int32_t values[256] = {};
    uint32_t count = 0;
    kel.ReadStatic(device, 0x40, sizeof values, values, &count);
    std::printf("Static values (%u bytes):", count);
    for (int i = 0; i < 8; ++i)
        std::printf(" T%d=%d", i + 1, values[i]);
    std::printf(" ...\n");

    // 0x05 sets bits 0 and 2. The array is the one given to SetupStaticChannel, since
    // RefreshChannel takes no data itself.
    outputs[0] = 0x05;  // outputs 1 and 3
    kel.RefreshChannel(device, 0x42);
    uint8_t inputs[64] = {};
    // Input bytes start at index 16 of the block. The loop ends once they show the output pattern,
    // or after 200 reads with whatever came last.
    for (int tries = 0; tries < 200 && inputs[16] != 0x05; ++tries) {
        window.WaitForNext(kMsgBitIo);
        kel.ReadStatic(device, 0x42, sizeof inputs, inputs, &count);
    }
    std::printf("Outputs 1 and 3 set; inputs byte 0 reads 0x%02X\n", inputs[16]);

    uint8_t status[256] = {};
    kel.ReadStatic(device, 0x38, sizeof status, status, &count);
    uint32_t faulty = 0;
    for (uint32_t i = 0; i < count; ++i)
        faulty += status[i] != 0 ? 1 : 0;
    std::printf("Hardware status: %u probes, %u reporting a fault\n", count, faulty);

    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[64];
    // tm_year counts from 1900 and tm_mon from 0, hence the two additions.
    std::snprintf(stamp, sizeof stamp, "#1;%d;%d;%d;%d;%d;%d;0#", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    Command(0x3A, stamp);
    std::printf("System string: %s\n", Command(0x05, "#1#").c_str());
}

bool Walkthrough::Record()
{
    std::printf("Dynamic measurement of T1 to T3, 1 ms, %u values:\n", kRecordValues);
    // Sized once and never resized, so the data() pointers attached below stay valid while values
    // arrive.
    std::vector<std::vector<int32_t>> buffers(kRecordProbes, std::vector<int32_t>(kRecordValues));
    // The trigger is inactivated before it is defined, and activated only after the buffers are
    // attached, so that no values arrive without a place to go.
    bool ok = Expect(0x22, "#1;T1;T2;T3#") && Expect(0x32, "#1#") &&
              Expect(0x30, "#1;T;*;1;1;*;*#") &&
              Expect(0x50, "#1;1;1;" + std::to_string(kRecordValues) + "#") &&
              kel.SetupExtendedDynamicChannel(device, 0x60, kRecordProbes, 1, &dummy) ==
                  KEL_STATUS_SUCCESS;
    // Sizes are in bytes: 1000 values make 4000 per probe.
    for (uint32_t i = 0; ok && i < kRecordProbes; ++i)
        ok = kel.AttachSubChannelBuffer(device, 0x60, i, kRecordValues * 4, buffers[i].data()) ==
             KEL_STATUS_SUCCESS;
    ok = ok && Expect(0x31, "#1#");
    uint32_t position = 0;
    // Position counts bytes per channel, so 4000 means complete and 2000 means 500 values. The
    // pauses of 50 ms bound the wait to about five seconds plus the time the commands take.
    for (int polls = 0; ok && polls < 100 && position < kRecordValues * 4; ++polls) {
        char reply[1500] = {};
        uint32_t received = 0;
        // The send size is 0, so reply serves as a valid pointer for both directions.
        kel.WriteCommand(device, 0x44, 0, reply, sizeof reply, reply, &received, kCommandTimeout);
        uint32_t word = 0;
        // A shorter reply leaves the word at 0 instead of mixing in bytes that were not received.
        if (received >= 4)
            std::memcpy(&word, reply, 4);
        kel.GetPosition(device, 0x60, &position);
        if (polls % 4 == 0 || position == kRecordValues * 4)
            std::printf("  status word 0x%03X, %u values per channel received\n", word,
                        position / 4);
        struct timespec pause = {0, 50'000'000};
        nanosleep(&pause, nullptr);
    }
    for (uint32_t k = 0; ok && k < 3; ++k)
        std::printf("  value %u: %d;%d;%d\n", k + 1, buffers[0][k], buffers[1][k], buffers[2][k]);
    // Sent even after a failed step, so a measurement already defined does not stay active.
    Expect(0x50, "#1;1;0;*#");
    // Running out of polls leaves ok true, so the position check is what makes a partial record
    // fail.
    return ok && position == kRecordValues * 4;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string path = argc > 1 ? argv[1] : "libKelDll.so";
    Walkthrough walk;
    std::string error;
    if (!walk.kel.Load(path, error)) {
        std::fprintf(stderr, "kel-walkthrough: %s\n", error.c_str());
        // Exit code 2 means the library could not be loaded; 1 means a later step failed.
        return 2;
    }
    bool ok = walk.Connect();
    if (ok) {
        walk.ShowStatic();
        ok = walk.Record();
    }
    // Tests the handle and not ok, because Connect can fail after opening. Closing must come
    // before walk is destroyed, since that unloads the library and frees the window it posts to.
    if (walk.device != nullptr) {
        walk.kel.Stop(walk.device);
        walk.kel.CloseDevice(walk.device);
        std::printf("Connection closed\n");
    }
    std::printf("%s\n", ok ? "Walk-through completed" : "Walk-through failed");
    return ok ? 0 : 1;
}
