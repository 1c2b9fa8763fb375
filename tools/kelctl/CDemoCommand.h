// kelctl demo [N]: the demo's session on the command line, for a first look without a display:
// connect to the last device found (or N), show static values, digital I/O and hardware status,
// send the date and time and read the system string, record a short time-controlled measurement
// of three probes and show its first values, then stop and close.
#pragma once

#include "CKelCtlCommand.h"

class CKelSession;
class CStaticChannels;

class CDemoCommand : public CKelCtlCommand {
public:
    explicit CDemoCommand(CLI::App& app);
    void Run(CKelCtlContext& context) override;

private:
    uint32_t Connect() const;
    static void ShowStatic(CStaticChannels& channels, CKelCtlContext& context);
    static void Record(CKelSession& session, CKelCtlContext& context);

    int64_t m_number = -1;
};
