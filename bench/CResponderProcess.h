// The bare responder as a process of its own, started for one measurement and stopped after it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "BenchLog.h"

struct SResponderSettings {
    uint32_t ports = 1;
    uint32_t delayUs = 0;
    uint32_t probes = 3;
    uint32_t frameSize = 800;
};

class CResponderProcess {
public:
    static constexpr uint64_t kCapacity = 1 << 20;

    explicit CResponderProcess(const SResponderSettings& settings);
    ~CResponderProcess();
    CResponderProcess(const CResponderProcess&) = delete;
    CResponderProcess& operator=(const CResponderProcess&) = delete;

    uint16_t Port(uint32_t index) const { return m_ports.at(index); }
    std::string Endpoint(uint32_t index) const;
    const CBenchLog& Log() const { return m_log; }

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    std::string m_logPath;
    std::vector<uint16_t> m_ports;
    CBenchLog m_log;
};
