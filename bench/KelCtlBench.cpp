// kel-bench-kelctl: what kelctl's record costs beside the recording itself.
//
//   kel-bench-kelctl [values]
//
// 1. CSV writing: 48 probes x values (default 100000) of the simulator's generator, written by
//    kelctl's CSV writer to a file in the current directory and to /dev/null; median of five runs
//    in MB/s (goal >= 50).
// 2. Progress display: a recording of 48 probes x values at 0.1 ms against a simulated module in
//    this process (8000-byte frames, so that the library keeps up with the device), with the
//    progress line drawn on a pseudo-terminal as kelctl draws it; the time spent drawing as a
//    share of the recording's time (goal <= 1 %).
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "BenchXPortSettings.h"
#include "CCsvWriter.h"
#include "CKelSession.h"
#include "CProgressLine.h"
#include "CRecording.h"
#include "CSignalWatch.h"
#include "KelDll.h"
#include "ostrelsim/Module.h"
#include "ostrelsim/Values.h"

namespace {

constexpr uint32_t kProbes = 48;
constexpr uint32_t kFrameBytes = 8000;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// One CSV of the columns into `path`: seconds and bytes.
std::pair<double, long> WriteOnce(const char* path, const std::vector<uint32_t>& probes,
                                  const std::vector<const int32_t*>& columns, size_t lines)
{
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr)
        return {0, 0};
    const auto start = Clock::now();
    CCsvWriter(file, path).Write(probes, columns, lines);
    const double seconds = Seconds(Clock::now() - start);
    const long bytes = std::ftell(file);
    std::fclose(file);
    return {seconds, bytes};
}

void BenchCsv(uint32_t values)
{
    std::vector<uint32_t> probes;
    std::vector<std::vector<int32_t>> buffers(kProbes, std::vector<int32_t>(values));
    std::vector<const int32_t*> columns;
    for (uint32_t p = 1; p <= kProbes; ++p) {
        probes.push_back(p);
        for (uint32_t k = 0; k < values; ++k)
            buffers[p - 1][k] = ostrelsim::DynamicValue(p, k);
        columns.push_back(buffers[p - 1].data());
    }
    // The file's size is the byte count of every run, /dev/null's included.
    long bytes = 0;
    for (const char* path : {"kel-bench-kelctl.csv", "/dev/null"}) {
        std::vector<double> rates;
        for (int run = 0; run < 5; ++run) {
            const auto [seconds, written] = WriteOnce(path, probes, columns, values);
            bytes = std::max(bytes, written);
            rates.push_back(seconds > 0 ? static_cast<double>(bytes) / seconds / 1e6 : 0);
        }
        std::sort(rates.begin(), rates.end());
        std::printf("csv %-22s %u x %u values, %.1f MB: median %.0f MB/s (runs %.0f..%.0f; goal >= 50)\n",
                    path, kProbes, values, static_cast<double>(bytes) / 1e6, rates[2], rates.front(), rates.back());
    }
    std::remove("kel-bench-kelctl.csv");
}

void BenchProgress(uint32_t values)
{
    ostrelsim::ModuleSettings settings;
    settings.device.maxReplySize = kFrameBytes;
    ostrelsim::Module module(settings);
    module.Start();
    // Frames large enough for 48 probes at 0.1 ms.
    BenchPointAtModules({module.Endpoint()}, kFrameBytes);

    // The progress goes to a terminal, read on as a terminal's reader would.
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return;
    }
    std::thread reader([master] {
        char buffer[4096];
        while (read(master, buffer, sizeof buffer) > 0) {
        }
    });
    std::FILE* terminal = fdopen(slave, "w");

    CSignalWatch signals;
    SRecordSettings record;
    for (uint32_t p = 1; p <= kProbes; ++p)
        record.probes.push_back(p);
    record.values = values;
    record.period = TDynTimePeriod::us100;
    Clock::duration drawing{};
    uint32_t draws = 0;
    Clock::duration recordingTime{};
    uint32_t received = 0;
    {
        CKelSession session(0);
        CRecording recording(session, record);
        CProgressLine progress(terminal, true);
        recording.Start();
        const auto start = Clock::now();
        recording.Wait(signals, [&](uint32_t now, Clock::duration elapsed) {
            const auto before = Clock::now();
            progress.Update(uint64_t{now} * kProbes, uint64_t{values} * kProbes, elapsed);
            drawing += Clock::now() - before;
            ++draws;
        });
        progress.Finish();
        recordingTime = Clock::now() - start;
        received = recording.Received();
        recording.Stop();
    }
    std::fclose(terminal);
    close(master);
    reader.join();
    module.Stop();
    std::printf("progress: recording of %u x %u values at 0.1 ms (%u received) took %.2f s; %u draws "
                "took %.3f ms, %.1f us each: %.4f %% of the recording (goal <= 1 %%)\n",
                kProbes, values, received, Seconds(recordingTime), draws, Seconds(drawing) * 1e3,
                draws > 0 ? Seconds(drawing) * 1e6 / draws : 0.0,
                100.0 * Seconds(drawing) / Seconds(recordingTime));
}

} // namespace

int main(int argc, char** argv)
{
    const uint32_t values = argc > 1 ? static_cast<uint32_t>(std::stoul(argv[1])) : 100000;
    BenchCsv(values);
    BenchProgress(values);
    return 0;
}
