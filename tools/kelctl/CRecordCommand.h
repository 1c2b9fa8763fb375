// kelctl record N: a time- or position-controlled recording stored as the demo's CSV file.
#pragma once

#include "CKelCtlCommand.h"

class CRecordCommand : public CKelCtlCommand {
public:
    explicit CRecordCommand(CLI::App& app);
    void Run(CKelCtlContext& context) override;

private:
    uint32_t m_number = 0;
    std::string m_probes;
    uint32_t m_values = 10000;
    std::string m_period;
    std::string m_position;
    std::string m_out = "DynMeasValues.csv";
};
