// One subcommand of kelctl: it declares its arguments on its CLI11 subcommand and runs when the
// user chose it.
#pragma once

#include <CLI/CLI.hpp>

#include "CKelCtlContext.h"

class CKelCtlCommand {
public:
    explicit CKelCtlCommand(CLI::App* command) : m_command(command) { m_command->fallthrough(); }
    virtual ~CKelCtlCommand() = default;
    CKelCtlCommand(const CKelCtlCommand&) = delete;
    CKelCtlCommand& operator=(const CKelCtlCommand&) = delete;

    bool Chosen() const { return m_command->parsed(); }
    // Throws CKelFailure (exit code 1) or CKelUsageError (2).
    virtual void Run(CKelCtlContext& context) = 0;

protected:
    // The device number N, as 'kelctl list' shows it.
    void AddDeviceNumber(uint32_t& number)
    {
        m_command->add_option("N", number, "device number, as 'kelctl list' shows it")->required();
    }

    CLI::App* m_command;
};
