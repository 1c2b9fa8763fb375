// The library's trace as a user sees it: a program bound to libKelDll.so runs a whole exchange
// with faults, with KEL_TRACE unset, set to nothing useful, or set to each level.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "KelTraceChild.h"
#include "SKelTraceColumns.h"

namespace fs = std::filesystem;

namespace {

// Ordered from least to most detailed. The index is the rank that LevelRank returns, so moving an
// entry changes which events a run expects. The same list supplies the parameters of
// TraceLevelTest.
const char* const kLevels[] = {"error", "warn", "info", "debug", "wire"};

// Gives "error" 0 and "wire" 4. An unknown name ranks 99, above the known levels, so a line
// carrying one would fail the upper bound check instead of slipping through.
int LevelRank(const std::string& level)
{
    for (int i = 0; i < 5; ++i) {
        if (level == kLevels[i])
            return i;
    }
    return 99;
}

// A line that does not parse gives an empty string, which equals no level in kEvents, so Matching
// passes over it.
std::string LevelOf(const std::string& line)
{
    SKelTraceColumns columns;
    return SKelTraceColumns::Parse(line, columns) ? columns.level : std::string();
}

// Runs the scenario program with `what` as its arguments. A `trace` of nullopt is the unset
// variable, which is not the same case as an empty string.
SKelChildRun RunScenario(const CKelScratchFolder& folder, const std::optional<std::string>& trace,
                         const std::vector<std::string>& what = {"faults"})
{
    std::vector<std::string> args = {KEL_TRACE_SCENARIO};
    args.insert(args.end(), what.begin(), what.end());
    return RunChild(args, folder.Path(), trace);
}

// A KEL_TRACE value that asks for nothing; `file` stands for a trace file in the folder.
struct OffCase {
    const char* name;
    std::optional<std::string> value;
    // When true, the test appends the path of kel-trace.log to `value`, so `value` must then hold
    // a string: "loud:" becomes "loud:" plus the path.
    bool withFile;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter, so it
// must stay in the namespace of OffCase.
void PrintTo(const OffCase& c, std::ostream* out)
{
    *out << c.name;
}

class TraceOffTest : public ::testing::TestWithParam<OffCase> {};

// Something the faults scenario makes the library meet, and the text of its line.
struct Event {
    const char* name;
    const char* level;
    const char* thread;  // null: any
    const char* text;    // a part of the line's text
};

// Only the start of an id. The part after the colon tells devices apart: the concurrency test
// counts four ids that share this start.
const char kModuleId[] = "XPORT_127.000.000.001:";

// Each text must be specific enough to match exactly one line of a run at its level or a more
// detailed one. "info stop" and "info unload" include the level column, which ties the match to
// the start of the line's text. The single rejected reply, disconnect and retry depend on the
// scenario injecting exactly one fault.
const Event kEvents[] = {
    {"entry that does not parse", "error", "caller",
     "enumeration: XPort Address2=nonsense does not parse"},
    {"rejected reply", "warn", "reception", "reply rejected"},
    {"disconnect", "warn", "exchange", "disconnect"},
    {"retry", "warn", "exchange", "retry"},
    {"load", "info", "caller", "load: library "},
    {"enumeration", "info", "caller", "enumeration: 1 found"},
    {"enumerated id", "info", "caller", "enumeration: device 0 on bus 1"},
    {"open", "info", "caller", "open: status 0x00000000"},
    {"start", "info", "caller",
     "start: SndPeriod 1 DisconnectTimeout 1 RetryCount 2 ResponseTimeout 2000: status "
     "0x00000000"},
    {"stop", "info", "caller", "info stop"},
    {"close", "info", "caller", "close: 0 opens remain"},
    {"unload", "info", "caller", "info unload"},
    {"channel 0x38", "debug", "caller", "channel 0x38 set up as static, send block 1 bytes"},
    {"channel 0x40", "debug", "caller", "channel 0x40 set up as static, send block 1 bytes"},
    {"command start", "debug", "caller", "command 0x70 start: 3 bytes"},
    {"command end", "debug", "caller", "command 0x70 end: status 0x00000000"},
    {"example request", "wire", "exchange",
     "tx seq 10 try 0 echo 0 length 22 records 2 [0x38 1@20] [0x40 1@21] bytes 22: "
     "5A 02 00 16 00 00 00 0A 38 00 00 01 00 14 40 00 00 01 00 15 41 42"},
    {"its reply", "wire", nullptr,
     "rx seq 10 try 0 echo 1 length 25 records 2 [0x38 1@20] [0x40 4@21] bytes 25: "
     "5A 02 00 19 01 00 00 0A 38 00 00 01 00 14 40 00 00 04 00 15 00 17 FC FF FF"},
};

// The lines of `level` whose text holds `text`.
std::vector<std::string> Matching(const std::vector<std::string>& lines, const Event& event)
{
    std::vector<std::string> found;
    for (const std::string& line : lines) {
        // The level is compared as a column and not searched for in the line, so an event reported
        // at the wrong level counts as missing.
        if (LevelOf(line) == event.level && line.find(event.text) != std::string::npos)
            found.push_back(line);
    }
    return found;
}

class TraceLevelTest : public ::testing::TestWithParam<const char*> {};

}  // namespace

// The rows with a file name a usable path, so an empty folder shows that the level was refused and
// not the target. "WIRE:" belongs here because level names are matched in lower case.
const OffCase kOffCases[] = {
    {"Unset", std::nullopt, false},
    {"Empty", std::string(), false},
    {"UnknownLevel", std::string("loud"), false},
    {"UnknownLevelWithFile", std::string("loud:"), true},
    {"LevelInCapitals", std::string("WIRE:"), true},
    {"NoLevel", std::string(":"), true},
};

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Values, TraceOffTest, ::testing::ValuesIn(kOffCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_P(TraceOffTest, NothingIsWrittenAnywhere)
{
    const OffCase& c = GetParam();
    const CKelScratchFolder folder;
    // A copy, since the parameter is const and the folder's path is known only once the folder
    // exists.
    std::optional<std::string> value = c.value;
    if (c.withFile)
        *value += (folder.Path() / "kel-trace.log").string();
    const SKelChildRun run = RunScenario(folder, value);
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.err, "");
    // Neither the file named nor the trace facility's "KEL.log", nor anything else.
    EXPECT_TRUE(folder.Names().empty()) << folder.Names().front();
}

INSTANTIATE_TEST_SUITE_P(Levels, TraceLevelTest, ::testing::ValuesIn(kLevels),
                         [](const auto& param) { return std::string(param.param); });

TEST_P(TraceLevelTest, EachEventOfTheLevelAndBelowAppearsOnce)
{
    const std::string level = GetParam();
    const CKelScratchFolder folder;
    const fs::path file = folder.Path() / "kel-trace.log";
    // The value has the form level, colon, path, for example "warn:" followed by the path of
    // kel-trace.log.
    const SKelChildRun run = RunScenario(folder, level + ":" + file.string());
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = ReadLines(file);
    // Holds even for "error", because the scenario's "nonsense" address gives one error line.
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) {
        SKelTraceColumns columns;
        ASSERT_TRUE(SKelTraceColumns::Parse(line, columns)) << line;
        // In the "warn" run the limit is 1: lines of error (0) and warn (1) pass, and an info line
        // (2) fails.
        EXPECT_LE(LevelRank(LevelOf(line)), LevelRank(level)) << line;
    }
    for (const Event& event : kEvents) {
        const std::vector<std::string> found = Matching(lines, event);
        if (LevelRank(event.level) > LevelRank(level)) {
            // The streamed message is evaluated only when the check fails, so front() is not
            // called on an empty vector.
            EXPECT_TRUE(found.empty()) << event.name << ": " << found.front();
            continue;
        }
        // An assertion and not an expectation, because the checks below read found[0].
        ASSERT_EQ(found.size(), 1u) << event.name;
        if (event.thread != nullptr) {
            // The spaces on both sides make the name match as a whole column.
            EXPECT_NE(found[0].find(std::string(" ") + event.thread + " "), std::string::npos)
                << event.name << ": " << found[0];
        }
        // What the device's own threads meet names the device.
        if (event.thread == nullptr || std::string(event.thread) != "caller") {
            // An event with a null thread is held to this too: whichever thread writes it, the
            // line must name the device.
            EXPECT_NE(found[0].find(std::string(" ") + kModuleId), std::string::npos)
                << event.name << ": " << found[0];
        }
    }
}

TEST(TraceTargetTest, WithoutAFileTheLinesGoToStandardError)
{
    const CKelScratchFolder folder;
    const SKelChildRun run = RunScenario(folder, std::string("info"));
    ASSERT_EQ(run.exitCode, 0) << run.out;
    // The leading space and the final newline pin the whole text of the line, not just a part of
    // it.
    EXPECT_NE(run.err.find(" info open: status 0x00000000\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(" debug "), std::string::npos);
    EXPECT_TRUE(folder.Names().empty());
}

TEST(TraceTargetTest, AFileThatCannotBeOpenedGivesWayToStandardError)
{
    const CKelScratchFolder folder;
    // The parent folder is never created, so opening the file fails whatever the user's rights
    // are.
    const std::string missing = (folder.Path() / "no-such-folder" / "kel-trace.log").string();
    const SKelChildRun run = RunScenario(folder, "info:" + missing);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.err.find(" error trace target " + missing +
                           " cannot be opened; tracing to standard error\n"),
              std::string::npos)
        << run.err;
    // After the error line the trace goes on at the level asked for, now on standard error.
    EXPECT_NE(run.err.find(" info open: status 0x00000000\n"), std::string::npos);
}

TEST(TraceConcurrencyTest, DevicesTracingAtOnceWriteWholeLines)
{
    constexpr int kDevices = 4;
    const CKelScratchFolder folder;
    const fs::path file = folder.Path() / "kel-trace.log";
    const SKelChildRun run =
        RunScenario(folder, "wire:" + file.string(), {"devices", std::to_string(kDevices)});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    std::map<std::string, int> requestsByDevice;
    for (const std::string& line : ReadLines(file)) {
        SKelTraceColumns columns;
        // Lines mixed together by concurrent writers would break the columns and fail here.
        ASSERT_TRUE(SKelTraceColumns::Parse(line, columns)) << line;
        // rfind with position 0 tests only the start of the text.
        if (columns.thread == "exchange" && columns.text.rfind("tx seq ", 0) == 0)
            ++requestsByDevice[columns.id];
    }
    // One entry for each distinct id, so two devices traced under the same id would leave fewer
    // than four.
    ASSERT_EQ(requestsByDevice.size(), static_cast<size_t>(kDevices));
    for (const auto& [id, requests] : requestsByDevice) {
        EXPECT_EQ(id.rfind(kModuleId, 0), 0u) << id;
        // The scenario waits for 300 replies from each module before it stops, so at least 300
        // requests must have been traced for each.
        EXPECT_GE(requests, 300) << id;
    }
}

namespace {

// A kel.ini in the current directory that load refuses, made by `make` in the folder.
struct RefusedCase {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*make)(const fs::path& iniFile);
    const char* why;
};

const RefusedCase kRefusedCases[] = {
    {"Folder", [](const fs::path& ini) { fs::create_directory(ini); }, "not a regular file"},
    {"OverTheSizeLimit",
     [](const fs::path& ini) {
         // The temporary stream is closed at the end of this statement, before the file is
         // resized.
         std::ofstream(ini) << "[Registry]\n";
         // 16 << 20 is 16777216, so the file becomes 16777217 bytes long. Growing it this way
         // fills it with zero bytes without writing them one by one.
         fs::resize_file(ini, (uint64_t{16} << 20) + 1);
     },
     "over its size limit"},
};

class TraceRefusedFileTest : public ::testing::TestWithParam<RefusedCase> {};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Files, TraceRefusedFileTest, ::testing::ValuesIn(kRefusedCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_P(TraceRefusedFileTest, ASettingsFileRefusedForItsTypeOrSizeIsAnError)
{
    const CKelScratchFolder folder;
    // The file must be there before the child starts, since the refusal happens while the library
    // loads. The "load" scenario does nothing further.
    GetParam().make(folder.Path() / "kel.ini");
    const SKelChildRun run = RunScenario(folder, std::string("error"), {"load"});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.err.find(" info "), std::string::npos) << run.err;
    // The id column is "-" because no device is involved yet.
    const std::string expected =
        std::string(" caller - error load: kel.ini file kel.ini refused: ") + GetParam().why + "\n";
    EXPECT_NE(run.err.find(expected), std::string::npos) << run.err;
}

// Loads the library into the test process itself, unlike the tests above, so that its threads can
// be counted before, during and after.
TEST(TraceUnloadTest, TheWriterThreadEndsWithTheLibrary)
{
    const auto threads = [] {
        // Linux keeps one entry in this folder for each thread of the process.
        return std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator());
    };
    // A sanitizer's runtime starts a thread of its own at the first thread a process makes.
    std::thread([] {}).join();
    const CKelScratchFolder folder;
    const fs::path file = folder.Path() / "kel-trace.log";
    // The library reads the variable when it is loaded.
    ASSERT_EQ(::setenv("KEL_TRACE", ("info:" + file.string()).c_str(), 1), 0);
    // Counted after the short-lived thread above has been joined, so a thread started by a
    // sanitizer is already part of the base.
    const auto before = threads();
    void* library = ::dlopen(KELDLL_PATH, RTLD_NOW | RTLD_LOCAL);
    ::unsetenv("KEL_TRACE");
    ASSERT_NE(library, nullptr) << ::dlerror();
    EXPECT_EQ(threads(), before + 1);
    ::dlclose(library);
    // Equality right after dlclose requires the unload to wait for the writer to finish, not
    // merely to tell it to stop.
    EXPECT_EQ(threads(), before);
    const std::vector<std::string> lines = ReadLines(file);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().find(" info load: "), std::string::npos) << lines.front();
    // The unload line being last shows that the writer emptied its queue before it ended.
    EXPECT_NE(lines.back().find(" info unload"), std::string::npos) << lines.back();
}
