// A fake USB/IP server on loopback and the driver's settings pointed at it for one interface
// class, so the USB layers can be tested through the setup interface and the driver.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "CFakeUsbIpServer.h"
#include "CWexio.h"
#include "KelGuid.h"

inline const char* kUsbTestClass = "{6E7B1D60-3F2A-4C1E-9B0D-2A5F8C7E4D11}";

class UsbServerTest : public ::testing::Test {
protected:
    explicit UsbServerTest(std::vector<CFakeUsbIpServer::Device> devices = {{}})
        : server(std::move(devices))
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(KelGuidFromString(kUsbTestClass, classGuid));
        char name[] = "/tmp/wexio-test-XXXXXX";
        const int fd = ::mkstemp(name);
        ASSERT_GE(fd, 0);
        ::close(fd);
        m_settings = name;
        WriteSettings({server.Endpoint()});
        ::setenv("WEXIO_CONF", m_settings.c_str(), 1);
    }

    void TearDown() override
    {
        ::unsetenv("WEXIO_CONF");
        std::remove(m_settings.c_str());
    }

    void WriteSettings(const std::vector<std::string>& servers, const char* section = kUsbTestClass)
    {
        WriteSections({{section, servers}});
    }

    // Sections of class text and their servers.
    void WriteSections(const std::vector<std::pair<std::string, std::vector<std::string>>>& sections)
    {
        std::FILE* file = std::fopen(m_settings.c_str(), "w");
        ASSERT_NE(file, nullptr);
        for (const auto& [section, servers] : sections) {
            std::fprintf(file, "[%s]\n", section.c_str());
            for (size_t i = 0; i < servers.size(); ++i)
                std::fprintf(file, "Server%zu=%s\n", i + 1, servers[i].c_str());
        }
        std::fclose(file);
    }

    // The device paths of the class, through the setup interface.
    std::vector<std::string> ListPaths()
    {
        std::vector<std::string> paths;
        HKelDeviceList list = CWexio::GetClassDevices(classGuid);
        CWexio lookup;
        for (uint32_t i = 0; list != nullptr && lookup.GetInterfaceDetail(i, list, &classGuid) == 0;
             ++i)
            paths.emplace_back(lookup.GetInterfacePath());
        CWexio::DestroyClassDevices(list);
        return paths;
    }

    // The path of the only device.
    std::string OnlyPath()
    {
        const std::vector<std::string> paths = ListPaths();
        EXPECT_EQ(paths.size(), 1u);
        return paths.empty() ? std::string() : paths[0];
    }

    CFakeUsbIpServer server;
    SKelGuid classGuid;

private:
    std::string m_settings;
};
