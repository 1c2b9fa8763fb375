// kelctl watch N: static values, digital inputs and hardware status, ten times a second, until
// Ctrl-C.
#pragma once

#include "CKelCtlCommand.h"

class CStaticChannels;

class CWatchCommand : public CKelCtlCommand {
public:
    explicit CWatchCommand(CLI::App& app);
    void Run(CKelCtlContext& context) override;

private:
    // The lines of one update.
    std::vector<std::string> Lines(const CStaticChannels& channels, uint32_t update) const;
    nlohmann::json Json(const CStaticChannels& channels, uint32_t update) const;

    uint32_t m_number = 0;
    std::string m_channelText = "T1-T8";
    std::vector<uint32_t> m_channels;
    uint32_t m_updates = 0;
};
