/*
 * Sends one opcode with a text or binary payload to a device and shows the reply. The constructor
 * binds the options to members that are filled during parsing, so Run depends on a finished parse.
 * Run prints the reply before judging it: a refused text command still shows the device's answer
 * and then ends in a CKelFailure. Binary replies are shown in hexadecimal and not judged.
 */
#include "CCmdCommand.h"

#include "CArgumentText.h"
#include "CKelFailure.h"
#include "CKelSession.h"
#include "TDeviceCommands.h"
#include "TOstrelConstants.h"
#include "cl_opcodes.h"

namespace {

std::string Hex(const std::string& bytes)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (const char c : bytes) {
        // A char may be signed, so without the cast a byte such as 0xF0 would shift to a negative
        // index into kDigits.
        const auto byte = static_cast<uint8_t>(c);
        if (!text.empty())
            text += ' ';
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
    }
    return text;
}

// An error reply: "#" and a number other than 0, then "#".
bool IsErrorReply(const std::string& reply)
{
    if (reply.size() < 3 || reply.front() != '#' || reply.back() != '#' || reply == "#0#")
        return false;
    // The first non-digit after the leading "#" has to be the closing one: "#12#" gives index 3,
    // which is size - 1, while "#1a#" stops at 2 and is no error reply.
    return reply.find_first_not_of("0123456789", 1) == reply.size() - 1;
}

} // namespace

CCmdCommand::CCmdCommand(CLI::App& app)
    : CKelCtlCommand(app.add_subcommand(
          "cmd", "Send one command to device N and show the reply; a text command fails (exit "
                 "1) unless the device answers \"#0#\" (the system string of opcRSS excepted)")),
      m_timeoutMs(cCmdTimeOut)
{
    AddDeviceNumber(m_number);
    m_command->add_option("OPCODE", m_opcode, "opcode as a number (0x05) or by name (opcRSS)")
        ->required();
    auto* text = m_command->add_option("TEXT", m_text, "text command, for example '#1#'");
    m_hexOption = m_command->add_option("--hex", m_hex, "binary command: bytes in hexadecimal ('' for none)");
    text->excludes(m_hexOption);
    m_command->add_option("--timeout", m_timeoutMs, "milliseconds to wait for the reply")
        ->capture_default_str();
    // The exclusion above forbids giving both forms; this forbids giving neither. It counts
    // options instead of testing for empty strings, so --hex '' passes as a binary command without
    // bytes.
    m_command->callback([this, text] {
        if (text->count() == 0 && m_hexOption->count() == 0)
            throw CLI::ValidationError("cmd", "a TEXT or --hex BYTES is needed");
    });
}

void CCmdCommand::Run(CKelCtlContext& context)
{
    const uint8_t opcode = CArgumentText::Opcode(m_opcode);
    const bool binary = m_hexOption->count() > 0;
    std::string request = m_text;
    if (binary) {
        const std::vector<uint8_t> bytes = CArgumentText::HexBytes(m_hex);
        request.assign(bytes.begin(), bytes.end());
    }
    CKelSession session(m_number);
    std::string reply;
    const KEL_STATUS status = session.Command(opcode, request.data(),
                                              static_cast<uint32_t>(request.size()), reply, m_timeoutMs);
    const std::string what = "cmd " + CArgumentText::OpcodeName(opcode) + " " + (binary ? Hex(request) : request);
    if (status == KEL_STATUS_NO_DATA_AVAILABLE)
        throw CKelFailure(what + ": no reply within " + std::to_string(m_timeoutMs) + " ms", status);
    if (status != KEL_STATUS_SUCCESS)
        throw CKelFailure(what, status);
    if (context.options.json)
        CKelCtlContext::Emit({{"opcode", opcode}, {"request", binary ? Hex(request) : request},
                              {"reply", binary ? Hex(reply) : reply}});
    else
        CKelCtlContext::Print(binary ? Hex(reply) : reply);
    // opcRSS is answered with the system string, so there just an error number such as "#5#"
    // counts as a refusal.
    const bool refused = opcode == cl_opcodes::opcRSS ? IsErrorReply(reply)
                                                      : !TDeviceCommands::Accepted(reply);
    if (!binary && refused)
        throw CKelFailure(what + ": the device refused the command, reply " + reply);
}
