// kelctl's command line: the global options, the subcommands, and the exit codes (0 success,
// 1 a device or library failure, 2 a usage error).
#pragma once

#include <memory>
#include <vector>

#include <CLI/CLI.hpp>

#include "CKelCtlCommand.h"
#include "CKelCtlContext.h"

class CKelCtlApp {
public:
    CKelCtlApp();

    // Parses the arguments; an exit code when kelctl ends here (help, a usage error), else -1.
    int Parse(int argc, char** argv);
    // Runs the chosen subcommand; its exit code.
    int Run(CSignalWatch& signals);

    const SKelCtlOptions& Options() const { return m_context.options; }

private:
    static std::string Footer();

    CLI::App m_app;
    CKelCtlContext m_context;
    std::vector<std::unique_ptr<CKelCtlCommand>> m_commands;
};
