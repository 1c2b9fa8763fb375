/*
 * Registers the get-inputs subcommand and runs it through a short-lived session with a set of
 * static channels on top. It takes one snapshot of the inputs and prints it as a bit list with its
 * hex form.
 */
#include "CGetInputsCommand.h"

#include "CKelFailure.h"
#include "CStaticChannels.h"

CGetInputsCommand::CGetInputsCommand(CLI::App& app)
    : CKelCtlCommand(app.add_subcommand(
          "get-inputs", "Show the 128 digital inputs of device N; its outputs stay as they are"))
{
    AddDeviceNumber(m_number);
}

void CGetInputsCommand::Run(CKelCtlContext& context)
{
    CKelSession session(m_number);
    CStaticChannels channels(session, 0);
    // The wait comes before the read, so that the block printed stems from replies of the device.
    channels.WaitForFirstReplies("get-inputs");
    const TBitBlock inputs = channels.Inputs();
    if (context.options.json)
        CKelCtlContext::Emit({{"inputs", CArgumentText::BitList(inputs)},
                              {"hex", CArgumentText::BitHex(inputs)}});
    else
        CKelCtlContext::Print("inputs: " + CArgumentText::BitList(inputs) + " (" +
                              CArgumentText::BitHex(inputs) + ")");
}
