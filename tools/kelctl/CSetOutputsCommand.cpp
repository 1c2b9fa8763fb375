/*
 * Turns the BITS text into an output block, sends it over a session of its own and prints the
 * outputs once the device has echoed them. A failure or a signal leaves by exception, so nothing
 * is printed as set.
 */
#include "CSetOutputsCommand.h"

#include "CStaticChannels.h"

CSetOutputsCommand::CSetOutputsCommand(CLI::App& app)
    : CKelCtlCommand(app.add_subcommand(
          "set-outputs", "Set the 128 digital outputs of device N and wait until the device "
                         "reports them; outputs not named are switched off"))
{
    AddDeviceNumber(m_number);
    m_command->add_option("BITS", m_bits,
                          "outputs switched on: '1,3,120-128', 'none', or 0x and up to 32 "
                          "hexadecimal digits (output 1 the lowest bit)")
        ->required();
}

void CSetOutputsCommand::Run(CKelCtlContext& context)
{
    const TBitBlock outputs = CArgumentText::Bits(m_bits);
    CKelSession session(m_number);
    // The constructor gets the outputs too, so that the channel is set up with the wanted block
    // and not with all outputs off.
    CStaticChannels channels(session, outputs.size(), outputs);
    channels.SetOutputs(outputs, *context.signals, "set-outputs");
    if (context.options.json)
        CKelCtlContext::Emit({{"outputs", CArgumentText::BitList(outputs)},
                              {"hex", CArgumentText::BitHex(outputs)}});
    else
        CKelCtlContext::Print("outputs: " + CArgumentText::BitList(outputs));
}
