/*
 * Builds the command line and maps its outcome to an exit code. The constructor binds the global
 * options to the shared context and registers the subcommands; Parse fills those options, and Run
 * then hands the context to the chosen command. Run must follow a Parse that returned -1, since
 * both the options and Chosen() get their values from parsing.
 */
#include "CKelCtlApp.h"

#include <cstdio>

#include "CCmdCommand.h"
#include "CConfigCommand.h"
#include "CConfigOrigin.h"
#include "CConfigStore.h"
#include "CDemoCommand.h"
#include "CGetInputsCommand.h"
#include "CInfoCommand.h"
#include "CKelFailure.h"
#include "CListCommand.h"
#include "CRecordCommand.h"
#include "CSetOutputsCommand.h"
#include "CTraceSwitch.h"
#include "CVersionCommand.h"
#include "CWatchCommand.h"

namespace {

constexpr int kFailure = 1;
constexpr int kUsage = 2;

} // namespace

CKelCtlApp::CKelCtlApp()
    : m_app("kelctl: the Ostrel measuring systems from a terminal, through libKelDll.so", "kelctl")
{
    // Exactly one subcommand is accepted; none or two make the parse fail, which ends in exit code
    // 2.
    m_app.require_subcommand(1);
    // The text is composed here, before parsing, so it names the file read at load even when
    // --config is given.
    m_app.footer(Footer());
    m_app.add_option("--config", m_context.options.config,
                     "use this Kel.cfg instead of the one the library read at load")
        ->check(CLI::ExistingFile);
    m_app.add_flag("--json", m_context.options.json, "read commands print JSON, for scripts");
    // Run does not act on this value; Options() hands it to the caller.
    m_app.add_option("--trace", m_context.options.trace,
                     "LEVEL[:FILE]: the library's trace (KEL_TRACE) for this run");
    m_commands.push_back(std::make_unique<CListCommand>(m_app));
    m_commands.push_back(std::make_unique<CInfoCommand>(m_app));
    m_commands.push_back(std::make_unique<CWatchCommand>(m_app));
    m_commands.push_back(std::make_unique<CCmdCommand>(m_app));
    m_commands.push_back(std::make_unique<CSetOutputsCommand>(m_app));
    m_commands.push_back(std::make_unique<CGetInputsCommand>(m_app));
    m_commands.push_back(std::make_unique<CRecordCommand>(m_app));
    m_commands.push_back(std::make_unique<CConfigCommand>(m_app));
    m_commands.push_back(std::make_unique<CDemoCommand>(m_app));
    m_commands.push_back(std::make_unique<CVersionCommand>(m_app));
}

std::string CKelCtlApp::Footer()
{
    const std::string read = CConfigOrigin::FileReadAtLoad();
    const std::string trace = CTraceSwitch::InEffect();
    return "\nConfiguration: the library read " + (read.empty() ? "no Kel.cfg (built-in defaults)" : read) +
           " at load, the first of:\n" + CConfigOrigin::Places() +
           "Point it elsewhere with --config FILE (loaded into the store before anything else), or\n"
           "set KEL_CONFIG=FILE when no Kel.cfg lies beside the library.\n"
           "Devices are numbered from 0, as 'kelctl list' shows them.\n"
           "Trace: KEL_TRACE=" + (trace.empty() ? "(unset)" : trace) +
           "; --trace sets it and runs kelctl again.\n"
           "Exit codes: 0 success, 1 a device or library failure, 2 a usage error.";
}

int CKelCtlApp::Parse(int argc, char** argv)
{
    try {
        // Both help exceptions derive from ParseError in CLI11, so their handlers must come first;
        // otherwise a request for help would return 2 instead of 0.
        m_app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return m_app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return m_app.exit(e);
    } catch (const CLI::ParseError& e) {
        // The call is made for the message it prints. CLI11's own exit code is dropped in favour
        // of kUsage.
        m_app.exit(e);
        return kUsage;
    }
    return -1;
}

int CKelCtlApp::Run(CSignalWatch& signals)
{
    m_context.signals = &signals;
    try {
        // The store is replaced before a command runs, so that the command meets the new
        // configuration when it opens or lists devices.
        if (!m_context.options.config.empty())
            CConfigStore::Replace(m_context.options.config);
        for (const auto& command : m_commands)
            if (command->Chosen())
                command->Run(m_context);
        // CKelUsageError is a std::exception too, so the general handler has to stay last or usage
        // errors would return 1.
        return 0;
    } catch (const CKelUsageError& e) {
        std::fprintf(stderr, "kelctl: %s\n", e.what());
        return kUsage;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kelctl: %s\n", e.what());
        return kFailure;
    }
}
