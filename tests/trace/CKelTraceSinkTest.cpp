// The sink on its own: it records its level and below, keeps lines whole when threads trace at
// once, never makes a thread that traces wait for the output, and says how many lines it had
// to drop.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CKelTraceSink.h"
#include "KelTraceChild.h"
#include "SKelTraceColumns.h"

namespace fs = std::filesystem;

namespace {

CKelTraceOption Option(const std::string& text)
{
    return CKelTraceOption::Parse(text.c_str());
}

// The line's columns after the time.
std::string Columns(const std::string& line)
{
    // The time differs from run to run, so it is left out. A line that does not parse comes back
    // with a prefix, which fails the caller's comparison and shows the line in the message.
    SKelTraceColumns columns;
    if (!SKelTraceColumns::Parse(line, columns))
        return "not a trace line: " + line;
    return columns.thread + " " + columns.id + " " + columns.level + " " + columns.text;
}

// Standard error goes to a file while the object lives.
class CStandardErrorToFile {
public:
    // The duplicate has to be taken before dup2 replaces the descriptor, because it is the only
    // way back to the real standard error.
    explicit CStandardErrorToFile(const fs::path& file)
        : m_saved(::dup(STDERR_FILENO)),
          m_file(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600))
    {
        ::dup2(m_file, STDERR_FILENO);
    }
    ~CStandardErrorToFile()
    {
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        ::close(m_file);
    }
    // A copy would restore standard error and close the same two descriptors a second time.
    CStandardErrorToFile(const CStandardErrorToFile&) = delete;
    CStandardErrorToFile& operator=(const CStandardErrorToFile&) = delete;

private:
    int m_saved;
    int m_file;
};

}  // namespace

TEST(CKelTraceSinkTest, OffRecordsNothingAndOpensNothing)
{
    const CKelScratchFolder folder;
    CKelTraceSink sink;
    // No level is called "loud", so the option parses to Off and Start refuses it. The path is a
    // usable one, so the empty folder below shows that the sink never tried to open it.
    EXPECT_FALSE(sink.Start(Option("loud:" + (folder.Path() / "x.log").string())));
    EXPECT_FALSE(KelTraceOn(EKelTraceLevel::Error));
    KEL_TRACE(EKelTraceLevel::Error, nullptr, "nobody hears this");
    sink.Stop();
    EXPECT_TRUE(folder.Names().empty());
}

TEST(CKelTraceSinkTest, RecordsItsLevelAndBelowAfterWhatTheFileHeld)
{
    const CKelScratchFolder folder;
    const fs::path file = folder.Path() / "kel-trace.log";
    // The temporary stream is closed at the end of this statement, so its line is in the file
    // before the sink opens it. The sink has to append for that line to survive.
    std::ofstream(file) << "kept\n";
    {
        CKelTraceSink sink;
        ASSERT_TRUE(sink.Start(Option("info:" + file.string())));
        KEL_TRACE(EKelTraceLevel::Error, "DEV_1", "an error %d", 1);
        KEL_TRACE(EKelTraceLevel::Info, nullptr, "some news");
        KEL_TRACE(EKelTraceLevel::Debug, nullptr, "a detail");
        KEL_TRACE(EKelTraceLevel::Wire, nullptr, "a frame");
        // Stopping inside the scope leaves the sink object alive for the next two checks, so they
        // test the stop and not the destructor.
        sink.Stop();
        EXPECT_FALSE(KelTraceOn(EKelTraceLevel::Error));
        KEL_TRACE(EKelTraceLevel::Error, nullptr, "after the stop");
    }
    const std::vector<std::string> lines = ReadLines(file);
    // One line from before, plus the error and the info line; debug and wire lie beyond the level
    // asked for.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "kept");
    EXPECT_EQ(Columns(lines[1]), "caller DEV_1 error an error 1");
    EXPECT_EQ(Columns(lines[2]), "caller - info some news");
}

TEST(CKelTraceSinkTest, OneSinkRunsAtATime)
{
    const CKelScratchFolder folder;
    CKelTraceSink first;
    CKelTraceSink second;
    ASSERT_TRUE(first.Start(Option("error:" + (folder.Path() / "first.log").string())));
    // The refusal has to come from the first sink still running, since the same option is accepted
    // once that one has stopped.
    EXPECT_FALSE(second.Start(Option("error:" + (folder.Path() / "second.log").string())));
    first.Stop();
    EXPECT_TRUE(second.Start(Option("error:" + (folder.Path() / "second.log").string())));
    second.Stop();
}

TEST(CKelTraceSinkTest, ThreadsTracingAtOnceWriteWholeLines)
{
    constexpr int kThreads = 4;
    constexpr int kLines = 2000;
    const CKelScratchFolder folder;
    const fs::path file = folder.Path() / "kel-trace.log";
    CKelTraceSink sink;
    ASSERT_TRUE(sink.Start(Option("debug:" + file.string())));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            // The name applies to the thread that creates it, so it has to live as long as the
            // loop; the thread column checked below comes from it.
            const CKelTraceThread name(t % 2 == 0 ? EKelTraceThread::Exchange
                                                  : EKelTraceThread::Reception);
            for (int i = 0; i < kLines; ++i)
                KEL_TRACE(EKelTraceLevel::Debug, "DEV", "thread %d line %d %s", t, i,
                          "padding padding padding padding padding padding");
        });
    }
    // All threads are joined before the stop, so that each of the 4 * 2000 lines has been traced
    // by the time the sink finishes its output.
    for (std::thread& thread : threads)
        thread.join();
    sink.Stop();
    std::vector<int> next(kThreads, 0);
    const std::vector<std::string> lines = ReadLines(file);
    // Far less than the ring holds: nothing is dropped.
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    for (const std::string& line : lines) {
        SKelTraceColumns columns;
        ASSERT_TRUE(SKelTraceColumns::Parse(line, columns)) << line;
        int t = -1;
        int i = -1;
        int end = 0;
        ASSERT_EQ(std::sscanf(columns.text.c_str(), "thread %d line %d %n", &t, &i, &end), 2)
            << line;
        // This has to abort the test on failure, because t is used as an index into next below.
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        EXPECT_EQ(columns.text.substr(static_cast<size_t>(end)),
                  "padding padding padding padding padding padding");
        // Each thread's lines in the order it traced them.
        ASSERT_EQ(i, next[t]++) << line;
        EXPECT_EQ(columns.thread, t % 2 == 0 ? "exchange" : "reception");
        EXPECT_EQ(columns.id + " " + columns.level, "DEV debug");
    }
}

TEST(CKelTraceSinkTest, AFullBufferDropsAndCountsWhileTheOutputIsStuck)
{
    constexpr int kLines = 20000;
    const CKelScratchFolder folder;
    const fs::path fifo = folder.Path() / "stuck";
    // A pipe holds a limited amount, which makes the output block on demand. The reading end is
    // opened first and without blocking: that open succeeds with no writer there, and the sink
    // then finds a reader when it opens its end.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Nobody reads yet: the writer gets stuck once the pipe is full, and then the ring fills.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    CKelTraceSink sink(4096);
    ASSERT_TRUE(sink.Start(Option("info:" + fifo.string())));
    // Nothing reads the pipe during this loop, so it ends only if tracing drops lines instead of
    // waiting for the output.
    for (int i = 0; i < kLines; ++i)
        KEL_TRACE(EKelTraceLevel::Info, nullptr, "line %d of a stuck output", i);
    // Read everything the sink writes until it closes the pipe at its stop.
    std::string received;
    // The reading runs beside Stop, so that a writer stuck on the full pipe can go on. Clearing
    // the flags makes read wait for data; with O_NONBLOCK still set, a pipe empty for a moment
    // would end the loop early. It ends when read returns 0, after the writing end is closed.
    std::thread drain([&] {
        ::fcntl(reader, F_SETFL, 0);
        char buffer[65536];
        for (ssize_t got = ::read(reader, buffer, sizeof buffer); got > 0;
             got = ::read(reader, buffer, sizeof buffer))
            received.append(buffer, static_cast<size_t>(got));
    });
    sink.Stop();
    // The string is filled by the other thread without a lock, so it may be read only after this
    // join.
    drain.join();
    ::close(reader);

    std::istringstream text(received);
    int written = 0;
    int dropped = 0;
    for (std::string line; std::getline(text, line);) {
        SKelTraceColumns columns;
        ASSERT_TRUE(SKelTraceColumns::Parse(line, columns)) << line;
        int count = 0;
        // One byte more than the 63 characters that sscanf may store, for the ending null.
        char rest[64] = {};
        // The sink reports its losses as lines of its own: "7 lines dropped: the trace buffer was
        // full" adds 7. Several such reports may appear, so they are summed.
        if (columns.thread == "writer" &&
            std::sscanf(columns.text.c_str(), "%d lines dropped: %63[^\n]", &count, rest) == 2) {
            EXPECT_STREQ(rest, "the trace buffer was full");
            EXPECT_EQ(columns.level, "warn");
            dropped += count;
            continue;
        }
        ASSERT_EQ(columns.text.find("line "), 0u) << line;
        ++written;
    }
    // The pipe and the ring together hold far fewer lines than were traced.
    EXPECT_GT(dropped, kLines / 2);
    // Each traced line must be accounted for exactly once, either in the output or in a dropped
    // count.
    EXPECT_EQ(written + dropped, kLines);
}

TEST(CKelTraceSinkTest, ATargetThatCannotBeOpenedGivesWayToStandardError)
{
    const CKelScratchFolder folder;
    const fs::path captured = folder.Path() / "stderr";
    // The folder "missing" is never created, so opening a file in it fails.
    const std::string missing = (folder.Path() / "missing" / "x.log").string();
    {
        // Declared before the sink, so it is destroyed after it, and standard error stays
        // redirected for as long as the sink can write.
        const CStandardErrorToFile redirect(captured);
        CKelTraceSink sink;
        ASSERT_TRUE(sink.Start(Option("warn:" + missing)));
        KEL_TRACE(EKelTraceLevel::Warn, nullptr, "still heard");
        sink.Stop();
    }
    const std::vector<std::string> lines = ReadLines(captured);
    // The sink's own message about the target comes first, then the test's line.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(" caller - error trace target " + missing +
                            " cannot be opened; tracing to standard error"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find(" caller - warn still heard"), std::string::npos) << lines[1];
}
