// The library's exported functions against virtual FTDI devices of the simulator's USB/IP server:
// the stand-in driver's settings file lists the server under one interface class, and the
// configuration store switches the FTDI link on for that class.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "KelDll.h"
#include "SimFixture.h"
#include "ostrelsim/UsbIpServer.h"

inline const char* kFtdiClass = "{6E7B1D60-3F2A-4C1E-9B0D-2A5F8C7E4D11}";

// One virtual FTDI device whose static values are the fixed test values.
inline ostrelsim::UsbIpServerSettings OneFtdiDevice(
    ostrelsim::SampleTiming timing = ostrelsim::SampleTiming::Immediate)
{
    ostrelsim::UsbIpServerSettings settings;
    settings.devices.resize(1);
    settings.devices[0].device.staticTestMode = true;
    settings.devices[0].device.sampleTiming = timing;
    return settings;
}

// The driver's settings file, in a file of its own for the test's lifetime.
class DriverSettingsFile {
public:
    DriverSettingsFile()
    {
        char name[] = "/tmp/wexio-e2e-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd >= 0)
            ::close(fd);
        m_path = name;
        ::setenv("WEXIO_CONF", m_path.c_str(), 1);
    }
    ~DriverSettingsFile()
    {
        ::unsetenv("WEXIO_CONF");
        std::remove(m_path.c_str());
    }
    DriverSettingsFile(const DriverSettingsFile&) = delete;
    DriverSettingsFile& operator=(const DriverSettingsFile&) = delete;

    // Class sections, each with the servers listed under it.
    void Write(const std::vector<std::pair<std::string, std::string>>& classServer)
    {
        std::FILE* file = std::fopen(m_path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        for (const auto& [section, server] : classServer)
            std::fprintf(file, "[%s]\nServer1=%s\n", section.c_str(), server.c_str());
        std::fclose(file);
    }

private:
    std::string m_path;
};

// Switches the FTDI link on for the classes, with short enumeration settings; XPort off.
inline void ConfigureFtdi(const std::vector<std::string>& classes, bool xport = false)
{
    KEL_DeleteSection("FTDI");
    KEL_SetStringValue("System", "XPort", xport ? "ON" : "OFF");
    KEL_SetStringValue("System", "FTDI", "ON");
    for (size_t i = 0; i < classes.size(); ++i)
        KEL_SetStringValue("FTDI", ("Guid" + std::to_string(i + 1)).c_str(), classes[i].c_str());
    KEL_SetDwordValue("FTDI", "EnumTimeout", 100);
    KEL_SetDwordValue("FTDI", "EnumRetry", 1);
}

// One virtual FTDI device, enumerated (as the only device) and opened.
class SimFtdiDevice : public ::testing::Test {
protected:
    explicit SimFtdiDevice(ostrelsim::UsbIpServerSettings settings = OneFtdiDevice())
        : server(std::move(settings))
    {
    }
    void SetUp() override
    {
        server.Start();
        driver.Write({{kFtdiClass, server.Endpoint()}});
        ConfigureFtdi({kFtdiClass});
        OpenTheOnlyDevice(handle);
    }
    void TearDown() override
    {
        StopAndClose(handle);
        KEL_SetStringValue("System", "FTDI", "OFF");
        server.Stop();
    }

    DriverSettingsFile driver;
    ostrelsim::UsbIpServer server;
    KEL_HANDLE handle = nullptr;
};
