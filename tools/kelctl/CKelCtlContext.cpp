/*
 * Carries the commands' output and their check for a signal. Output failures and signals both
 * become a CKelFailure, which unwinds the command and so closes an open session.
 */
#include "CKelCtlContext.h"

#include "CConfigOrigin.h"
#include "CKelFailure.h"

void CKelCtlContext::Emit(const nlohmann::json& value) { Print(value.dump(2)); }

void CKelCtlContext::Print(const std::string& line)
{
    // Flushing after each line makes a write error show up here, not unnoticed at exit.
    if (std::fputs(line.c_str(), stdout) < 0 || std::fputc('\n', stdout) < 0 || std::fflush(stdout) != 0)
        throw CKelFailure("write to standard output");
}

std::string CKelCtlContext::ConfigurationRead() const
{
    if (!options.config.empty())
        return options.config + " (--config)";
    const std::string file = CConfigOrigin::FileReadAtLoad();
    return file.empty() ? "no Kel.cfg found (built-in defaults)" : file;
}

void CKelCtlContext::ThrowIfInterrupted(const std::string& what) const
{
    if (signals->Arrived())
        throw CKelFailure(what + ": interrupted by " + signals->Name());
}
