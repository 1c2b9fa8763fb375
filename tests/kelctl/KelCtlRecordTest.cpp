// kelctl record against a simulated module: the CSV value for value against the simulator's
// generator, and Ctrl-C or SIGTERM during a recording.
#include "KelCtlFixture.h"

#include <algorithm>
#include <csignal>

#include "ostrelsim/DeviceState.h"
#include "ostrelsim/Values.h"

namespace {

// The demo's CSV text of probes 1..probes with n values each, from the simulator's generator.
std::string ExpectedCsv(uint32_t probes, uint32_t n)
{
    std::string text;
    for (uint32_t p = 1; p <= probes; ++p)
        text += (p > 1 ? ";T" : "T") + std::to_string(p);
    text += "\r\n";
    for (uint32_t k = 0; k < n; ++k) {
        for (uint32_t p = 1; p <= probes; ++p)
            text += (p > 1 ? ";" : "") + std::to_string(ostrelsim::DynamicValue(p, k));
        text += "\r\n";
    }
    return text;
}

struct SRecordCase {
    uint32_t probes;
    uint32_t values;
    std::string period;
};

void PrintTo(const SRecordCase& c, std::ostream* out) { *out << c.probes << " probes at " << c.period << " ms"; }

class KelCtlRecordTest : public KelCtlTest, public ::testing::WithParamInterface<SRecordCase> {
};

TEST_P(KelCtlRecordTest, TheCsvHoldsTheGeneratorsValues)
{
    const SRecordCase& c = GetParam();
    const SKelCtlResult r = Run({"record", "0", "--probes", "1-" + std::to_string(c.probes), "--values",
                                 std::to_string(c.values), "--period", c.period, "--out", "rec.csv"});
    ASSERT_EQ(r.exitCode, 0) << Shown(r);
    EXPECT_NE(r.out.find("recorded: " + std::to_string(c.values) + " of " + std::to_string(c.values) +
                         " values per probe of " + std::to_string(c.probes) + " probe(s) written to rec.csv\n"),
              std::string::npos)
        << Shown(r);
    EXPECT_EQ(ReadFile(folder + "/rec.csv"), ExpectedCsv(c.probes, c.values));
    EXPECT_EQ(module.State().statusWord & ostrelsim::kDyn1Active, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, KelCtlRecordTest,
                         ::testing::Values(SRecordCase{3, 1000, "1"}, SRecordCase{48, 2000, "0.1"}),
                         [](const ::testing::TestParamInfo<SRecordCase>& param) {
                             return std::to_string(param.param.probes) + "Probes";
                         });

TEST_F(KelCtlTest, RecordToStandardOutputKeepsTheProgressOnStandardError)
{
    const SKelCtlResult r = Run({"record", "0", "--probes", "2,5", "--values", "300", "--period", "1", "--out", "-"});
    ASSERT_EQ(r.exitCode, 0) << Shown(r);
    std::string expected = "T2;T5\r\n";
    for (uint32_t k = 0; k < 300; ++k)
        expected += std::to_string(ostrelsim::DynamicValue(2, k)) + ";" +
                    std::to_string(ostrelsim::DynamicValue(5, k)) + "\r\n";
    EXPECT_EQ(r.out, expected);
    EXPECT_NE(r.err.find("600/600 values (100 %)"), std::string::npos) << Shown(r);
}

class KelCtlStopSignalTest : public KelCtlTest, public ::testing::WithParamInterface<int> {
};

TEST_P(KelCtlStopSignalTest, StopsTheMeasurementClosesAndKeepsTheValues)
{
    // A recording that only the stop command ends: 1000000 values at 10 ms take hours.
    CKelCtlProcess kelctl(WithConfig({"record", "0", "--probes", "1-3", "--values", "1000000", "--period",
                                      "10", "--out", "rec.csv"}),
                          folder);
    // Progress is shown once the chain has activated the trigger.
    ASSERT_TRUE(kelctl.ReadOutputUntil(" values (")) << kelctl.Output();
    ASSERT_NE(module.State().statusWord & ostrelsim::kDyn1Active, 0u);
    kelctl.Signal(GetParam());
    const SKelCtlResult r = kelctl.Finish();
    // An orderly end, not the signal's: the device is stopped and closed before the exit.
    ASSERT_TRUE(r.exited) << Shown(r);
    EXPECT_EQ(r.exitCode, 1) << Shown(r);
    EXPECT_NE(r.err.find(std::string("record: interrupted by ") + (GetParam() == SIGINT ? "SIGINT" : "SIGTERM")),
              std::string::npos)
        << Shown(r);
    const ostrelsim::DeviceState state = module.State();
    // Stopped by the stop command: no longer recording, recorded before, the buffer far from full.
    EXPECT_EQ(state.statusWord & (ostrelsim::kDyn1Active | ostrelsim::kDyn1BufferFull), 0u);
    EXPECT_NE(state.statusWord & ostrelsim::kDyn1WasActive, 0u);
    // The values that arrived are stored.
    const std::string csv = ReadFile(folder + "/rec.csv");
    EXPECT_EQ(csv.rfind("T1;T2;T3\r\n", 0), 0u);
    EXPECT_EQ(csv, ExpectedCsv(3, static_cast<uint32_t>(std::count(csv.begin(), csv.end(), '\n') - 1)));
}

INSTANTIATE_TEST_SUITE_P(Signals, KelCtlStopSignalTest, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& param) {
                             return std::string(param.param == SIGINT ? "SIGINT" : "SIGTERM");
                         });

TEST_F(KelCtlTest, WatchRedrawsInPlaceOnATerminalUntilCtrlC)
{
    CKelCtlProcess kelctl(WithConfig({"watch", "0", "--channels", "T1-T3"}), folder, true);
    // Ten updates, a second's worth, the last nine each drawn over the one before.
    ASSERT_TRUE(kelctl.ReadOutputUntil("update 10\r\n")) << kelctl.Output();
    EXPECT_GE(std::count(kelctl.Output().begin(), kelctl.Output().end(), '\x1b'), 18) << kelctl.Output();
    EXPECT_NE(kelctl.Output().find("\x1b[4A\r\x1b[J"), std::string::npos);
    EXPECT_NE(kelctl.Output().find("T1="), std::string::npos);
    EXPECT_NE(kelctl.Output().find("hardware status: 48 probes, none reporting a fault"), std::string::npos);
    kelctl.Signal(SIGINT);
    const SKelCtlResult r = kelctl.Finish();
    EXPECT_EQ(r.exitCode, 0) << Shown(r);
    EXPECT_NE(r.out.find("device 0 stopped and closed; last reply "), std::string::npos) << Shown(r);
}

} // namespace
