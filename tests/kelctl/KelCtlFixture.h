// kelctl against a simulated module in the test's own process: the module's Kel.cfg lies in a
// folder of the test's own, which kelctl is pointed at with --config and runs in.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CKelCtlProcess.h"
#include "ostrelsim/KelCfgText.h"
#include "ostrelsim/Module.h"

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A folder of its own for each test, removed at its end.
inline std::string MakeFolder()
{
    std::string name = ::testing::TempDir() + "kelctl-XXXXXX";
    if (mkdtemp(name.data()) == nullptr)
        throw std::runtime_error("mkdtemp");
    return name;
}

class KelCtlTest : public ::testing::Test {
protected:
    explicit KelCtlTest(ostrelsim::ModuleSettings settings = {}) : module(std::move(settings)) {}

    void SetUp() override
    {
        module.Start();
        folder = MakeFolder();
        config = folder + "/Kel.cfg";
        WriteFile(config, ostrelsim::KelCfgText({module.Endpoint()}, 40, 1));
    }
    void TearDown() override
    {
        module.Stop();
        std::filesystem::remove_all(folder);
    }

    std::vector<std::string> WithConfig(std::vector<std::string> arguments) const
    {
        arguments.insert(arguments.begin(), {"--config", config});
        return arguments;
    }
    SKelCtlResult Run(const std::vector<std::string>& arguments) const
    {
        return RunKelCtl(WithConfig(arguments), folder);
    }

    ostrelsim::Module module;
    std::string folder;
    std::string config;
};

// A result in the failure message of an expectation.
inline std::string Shown(const SKelCtlResult& r)
{
    return "exit " + std::to_string(r.exitCode) + "\nstdout:\n" + r.out + "\nstderr:\n" + r.err;
}
