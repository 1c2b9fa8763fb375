// The read and write commands of kelctl against a simulated module, as processes: output and
// exit code.
#include "KelCtlFixture.h"

#include "ostrelsim/DeviceState.h"

namespace {

TEST_F(KelCtlTest, ListShowsTheModuleWithItsBusAndUniqueId)
{
    const SKelCtlResult r = Run({"list"});
    ASSERT_EQ(r.exitCode, 0) << Shown(r);
    EXPECT_NE(r.out.find("0       XPort  XPORT_127.000.000.001:" + std::to_string(module.Port()) + "\n"),
              std::string::npos)
        << Shown(r);
}

TEST_F(KelCtlTest, ListWithNoModuleUpFailsNamingTheStatusAndTheConfiguration)
{
    // With the module stopped, nothing answers at the configured address. The error has to name
    // the status, the configuration file with the option it came from, and the bus switches as
    // they were read.
    module.Stop();
    const SKelCtlResult r = Run({"list"});
    EXPECT_EQ(r.exitCode, 1) << Shown(r);
    EXPECT_NE(r.err.find("KEL_STATUS_NO_DEVICES"), std::string::npos) << Shown(r);
    EXPECT_NE(r.err.find(config + " (--config)"), std::string::npos) << Shown(r);
    EXPECT_NE(r.err.find("[System] XPort=ON FTDI=(unset)"), std::string::npos) << Shown(r);
}

TEST_F(KelCtlTest, JsonOfListAndVersionParses)
{
    // The option is given after the command here and before it for version below, so both
    // positions are covered. Parsing the whole output also proves that no other text is mixed into
    // the JSON.
    const SKelCtlResult list = Run({"list", "--json"});
    ASSERT_EQ(list.exitCode, 0) << Shown(list);
    const auto devices = nlohmann::json::parse(list.out).at("devices");
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].at("uniqueId"), "XPORT_127.000.000.001:" + std::to_string(module.Port()));
    EXPECT_EQ(devices[0].at("busType"), 1);

    const SKelCtlResult version = Run({"--json", "version"});
    ASSERT_EQ(version.exitCode, 0) << Shown(version);
    const auto v = nlohmann::json::parse(version.out);
    EXPECT_EQ(v.at("apiVersion"), "1.2");
    EXPECT_EQ(v.at("dllVersion"), "1.20");
}

TEST_F(KelCtlTest, GetInputsMirrorTheOutputsSetBefore)
{
    const SKelCtlResult set = Run({"set-outputs", "0", "1,3,120-128"});
    ASSERT_EQ(set.exitCode, 0) << Shown(set);
    // Output n is bit (n - 1) % 8 of byte (n - 1) / 8. Outputs 1 and 3 give 0x01 + 0x04 = 0x05 in
    // byte 0, output 120 is the top bit of byte 14, and 121 to 128 fill byte 15. The list thus
    // crosses a byte boundary and reaches the last output.
    EXPECT_EQ(module.State().outputs[0], 0x05);
    EXPECT_EQ(module.State().outputs[14], 0x80);
    EXPECT_EQ(module.State().outputs[15], 0xFF);

    const SKelCtlResult get = Run({"get-inputs", "0", "--json"});
    ASSERT_EQ(get.exitCode, 0) << Shown(get);
    EXPECT_EQ(nlohmann::json::parse(get.out).at("inputs"), "1,3,120-128");
    // Reading the inputs leaves the outputs as they were.
    EXPECT_EQ(module.State().outputs[0], 0x05);
}

struct SCmdCase {
    const char* name;
    std::vector<std::string> arguments;
    int exitCode;
    std::string out;  // expected on standard output
    std::string err;  // expected within standard error
};

// GoogleTest finds this by its name and argument types, and shows the case's name in a failure
// instead of the bytes of the struct.
void PrintTo(const SCmdCase& c, std::ostream* out) { *out << c.name; }

class KelCtlCmdTest : public KelCtlTest, public ::testing::WithParamInterface<SCmdCase> {
};

// Standard output must match in full, while standard error need only contain the expected text. An
// empty err is found in any string, so such a case checks nothing about standard error.
TEST_P(KelCtlCmdTest, PrintsTheReplyAndFailsOnAnErrorReply)
{
    std::vector<std::string> arguments{"cmd", "0"};
    arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    const SKelCtlResult r = Run(arguments);
    EXPECT_EQ(r.exitCode, GetParam().exitCode) << Shown(r);
    EXPECT_EQ(r.out, GetParam().out) << Shown(r);
    EXPECT_NE(r.err.find(GetParam().err), std::string::npos) << Shown(r);
}

// The cases cover the three exit codes: 0 for an accepted command, 1 when the device answers with
// an error, whose reply is still printed, and 2 when the arguments are wrong and nothing is
// printed. An empty --hex is a valid command without data, unlike leaving out the text altogether,
// which is a usage error.
INSTANTIATE_TEST_SUITE_P(
    Cases, KelCtlCmdTest,
    ::testing::Values(
        SCmdCase{"SystemString", {"opcRSS", "#1#"}, 0, "#Ostrel-Sim;V1.20;SIM-0001#\n", ""},
        SCmdCase{"AcceptedByNumber", {"0x22", "#1;T1;T2#"}, 0, "#0#\n", ""},
        SCmdCase{"ErrorReply", {"opcWCL", "#1;T99#"}, 1, "#5#\n", "cmd opcWCL #1;T99#: the device refused the command, reply #5#"},
        SCmdCase{"TriggerNotDefined", {"opcAT", "#1#"}, 1, "#6#\n", "reply #6#"},
        SCmdCase{"BinaryStatusWord", {"opcRSW", "--hex", ""}, 0, "00 00 00 00 00 00 00 00 00 00 00 00\n", ""},
        SCmdCase{"UnknownName", {"opcFOO", "#1#"}, 2, "", "'opcFOO': an opcode number (0x05) or name (opcRSS) expected"},
        SCmdCase{"NothingToSend", {"opcRSS"}, 2, "", "a TEXT or --hex BYTES is needed"}),
    [](const ::testing::TestParamInfo<SCmdCase>& param) { return std::string(param.param.name); });

class KelCtlSlowModuleTest : public KelCtlTest {
protected:
    // Static, because the settings are needed as an argument to the base class constructor, before
    // this object's own part exists.
    static ostrelsim::ModuleSettings HeldBack()
    {
        ostrelsim::ModuleSettings settings;
        settings.faults.delayShare = 1.0;
        // Far longer than the 300 ms the test allows, so that the command gives up well before a
        // delayed reply could come.
        settings.faults.delayMs = 5000;
        return settings;
    }
    KelCtlSlowModuleTest() : KelCtlTest(HeldBack()) {}
};

TEST_F(KelCtlSlowModuleTest, CmdWithoutAReplyInTimeFailsNamingTheStatus)
{
    // The message has to repeat the command and the limit given, so that it shows which wait ran
    // out. Standard output stays empty, as there is no reply to print.
    const SKelCtlResult r = Run({"cmd", "0", "opcRSS", "#1#", "--timeout", "300"});
    EXPECT_EQ(r.exitCode, 1) << Shown(r);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("cmd opcRSS #1#: no reply within 300 ms: KEL_STATUS_NO_DATA_AVAILABLE (0xF0000200)"),
              std::string::npos)
        << Shown(r);
}

class KelCtlFaultyProbeTest : public KelCtlTest {
protected:
    static ostrelsim::ModuleSettings FaultyProbe()
    {
        ostrelsim::ModuleSettings settings;
        // The same probe has to appear in both forms of info below: as T5 in the text and as the
        // number 5 in the JSON.
        settings.device.faultyProbe = 5;
        return settings;
    }
    KelCtlFaultyProbeTest() : KelCtlTest(FaultyProbe()) {}
};

TEST_F(KelCtlFaultyProbeTest, InfoShowsTheSystemStringHardwareStatusAndCounters)
{
    const SKelCtlResult r = Run({"info", "0"});
    ASSERT_EQ(r.exitCode, 0) << Shown(r);
    EXPECT_NE(r.out.find("system string: #Ostrel-Sim;V1.20;SIM-0001#\n"), std::string::npos) << Shown(r);
    // Counts as well as names the faults, so a second probe wrongly reported as faulty would fail
    // the test too.
    EXPECT_NE(r.out.find("hardware status: 48 probes, 1 reporting a fault: T5=0x1F\n"), std::string::npos)
        << Shown(r);
    EXPECT_NE(r.out.find("counters after 1 s: last reply "), std::string::npos) << Shown(r);

    const SKelCtlResult json = Run({"info", "0", "--json"});
    ASSERT_EQ(json.exitCode, 0) << Shown(json);
    const auto info = nlohmann::json::parse(json.out);
    EXPECT_EQ(info.at("systemString"), "#Ostrel-Sim;V1.20;SIM-0001#");
    EXPECT_EQ(info.at("hardwareStatus").at("faults")[0].at("probe"), 5);
    // JSON has no hexadecimal numbers, so the code comes as the plain number 31, where the text
    // form shows 0x1F.
    EXPECT_EQ(info.at("hardwareStatus").at("faults")[0].at("code"), 0x1F);
    EXPECT_EQ(info.at("counters").at("sendErrors"), 0);
}

TEST_F(KelCtlTest, DemoWalksThroughTheDevice)
{
    const SKelCtlResult r = Run({"demo"});
    ASSERT_EQ(r.exitCode, 0) << Shown(r);
    // Each line is looked for on its own, so their order is not checked; the line that failed is
    // put in front of the output shown.
    for (const char* line : {"Communication started\n", "Outputs 1 and 3 set; inputs on: 1,3\n",
                             "System string: #Ostrel-Sim;V1.20;SIM-0001#\n",
                             "  value 2: -10000001;-20000001;-30000001\n", "Connection closed\n",
                             "Walk-through completed\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << Shown(r);
    // The recording was stopped: the device holds no running measurement.
    EXPECT_EQ(module.State().statusWord & ostrelsim::kDyn1Active, 0u);
}

// Takes one setting through the whole chain: changed and saved in one folder, read back from
// there, copied into a second folder by a plain save, and listed. Each step reads the file the
// step before wrote, so a failure early on makes the later ones meaningless and ends the test
// through ASSERT.
TEST_F(KelCtlTest, ConfigSetThenGetThenSave)
{
    const std::string saved = MakeFolder();
    // The save goes to Kel.cfg in the working directory, here an empty folder of its own, and not
    // to the file the settings were read from.
    const SKelCtlResult set =
        RunKelCtl(WithConfig({"config", "set", "XPort", "EnumTimeout", "41", "--save"}), saved);
    ASSERT_EQ(set.exitCode, 0) << Shown(set);
    EXPECT_EQ(set.out, "saved to " + saved + "/Kel.cfg\n");

    // Runs in another directory and names the file, so the 41 can only come from what was saved.
    const SKelCtlResult get = RunKelCtl({"--config", saved + "/Kel.cfg", "config", "get", "XPort", "EnumTimeout"}, folder);
    ASSERT_EQ(get.exitCode, 0) << Shown(get);
    EXPECT_EQ(get.out, "41\n");

    const std::string copy = MakeFolder();
    const SKelCtlResult save = RunKelCtl({"config", "save", "--config", saved + "/Kel.cfg"}, copy);
    ASSERT_EQ(save.exitCode, 0) << Shown(save);
    // Compares the whole file, so that a lost, added or reordered entry shows. A blank line stands
    // before each section, the first one included, and the changed 41 sits among the entries taken
    // over unchanged.
    EXPECT_EQ(ReadFile(copy + "/Kel.cfg"), "\n[System]\nXPort=ON\n\n[XPort]\nAddress1=" + module.Endpoint() +
                                               "\nEnumRetry=1\nEnumTimeout=41\n");
    // The listing has the same form as the file, byte for byte, so its output could itself serve
    // as a configuration.
    const SKelCtlResult list = RunKelCtl({"config", "list", "--config", copy + "/Kel.cfg"}, folder);
    EXPECT_EQ(list.out, ReadFile(copy + "/Kel.cfg"));

    // Numbers as the links read them: '0x0000001F' is 31, '0x1F' is no number.
    WriteFile(copy + "/Kel.cfg", "[XPort]\nLong=0x0000001F\nShort=0x1F\n");
    const SKelCtlResult number = RunKelCtl({"--config", copy + "/Kel.cfg", "config", "get", "--dword", "XPort", "Long"}, folder);
    EXPECT_EQ(number.out, "31\n") << Shown(number);
    const SKelCtlResult notNumber = RunKelCtl({"--config", copy + "/Kel.cfg", "config", "get", "--dword", "XPort", "Short"}, folder);
    // The entry exists but can't be read as a number. That is exit code 1 for a failed command,
    // not 2, since the arguments themselves were right.
    EXPECT_EQ(notNumber.exitCode, 1) << Shown(notNumber);
    EXPECT_NE(notNumber.err.find("KEL_STATUS_FAILED"), std::string::npos) << Shown(notNumber);
    // The largest unsigned 32-bit number has all bits set and is written as a signed one, hence -1
    // in the file. This run works in copy and replaces the Kel.cfg written there just above.
    const SKelCtlResult big = RunKelCtl(WithConfig({"config", "set", "--dword", "XPort", "Big", "4294967295", "--save"}), copy);
    ASSERT_EQ(big.exitCode, 0) << Shown(big);
    EXPECT_NE(ReadFile(copy + "/Kel.cfg").find("\nBig=-1\n"), std::string::npos) << ReadFile(copy + "/Kel.cfg");

    // An entry that isn't there is an error naming section and key, rather than an empty line with
    // exit code 0.
    const SKelCtlResult missing = Run({"config", "get", "XPort", "Nothing"});
    EXPECT_EQ(missing.exitCode, 1) << Shown(missing);
    EXPECT_NE(missing.err.find("config get [XPort] Nothing: KEL_STATUS_FAILED"), std::string::npos) << Shown(missing);
    std::filesystem::remove_all(saved);
    std::filesystem::remove_all(copy);
}

TEST_F(KelCtlTest, TraceRunsKelctlAgainWithKelTraceSet)
{
    // CKelCtlProcess removes KEL_TRACE from the environment it hands on, so a value reported by a
    // kelctl started through it comes from the option and not from the tester's shell.
    const SKelCtlResult r = Run({"version", "--trace", "info:" + folder + "/trace.log"});
    ASSERT_EQ(r.exitCode, 0) << Shown(r);
    // What the run that printed this found in its environment when it started, that is what its
    // library read at load.
    EXPECT_NE(r.out.find("KEL_TRACE=info:" + folder + "/trace.log\n"), std::string::npos) << Shown(r);
}

class KelCtlUsageTest : public KelCtlTest, public ::testing::WithParamInterface<std::vector<std::string>> {
};

// Exit code 2 keeps a wrong command line apart from a command that was tried and failed, which
// gives 1. The message only has to exist; its wording isn't pinned here.
TEST_P(KelCtlUsageTest, AUsageErrorExitsWithTwo)
{
    const SKelCtlResult r = Run(GetParam());
    EXPECT_EQ(r.exitCode, 2) << Shown(r);
    EXPECT_FALSE(r.err.empty());
}

// Besides a missing or unknown command and left-out arguments, the cases try values just outside
// what is allowed: output 129 is one above the last, 128, and the range 0-3 starts one below probe
// 1. A configuration file that doesn't exist counts as a usage error too. The argument lists have
// no names of their own, so the tests are numbered: a new case belongs at the end if the others
// are to keep their numbers.
INSTANTIATE_TEST_SUITE_P(
    Cases, KelCtlUsageTest,
    ::testing::Values(std::vector<std::string>{},
                      std::vector<std::string>{"frobnicate"},
                      std::vector<std::string>{"info"},
                      std::vector<std::string>{"record", "0", "--probes", "1-3"},
                      std::vector<std::string>{"record", "0", "--probes", "0-3", "--period", "1"},
                      std::vector<std::string>{"record", "0", "--probes", "1", "--period", "2"},
                      std::vector<std::string>{"record", "0", "--probes", "1", "--position", "T1:0:20:0:*"},
                      std::vector<std::string>{"set-outputs", "0", "129"},
                      std::vector<std::string>{"--config", "/nonexistent/Kel.cfg", "list"}),
    [](const ::testing::TestParamInfo<std::vector<std::string>>& param) { return std::to_string(param.index); });

} // namespace
