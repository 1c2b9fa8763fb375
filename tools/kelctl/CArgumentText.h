// The texts kelctl takes on its command line, turned into what the device is sent. Each throws
// CKelUsageError naming the text and what was expected.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "TDeviceCommands.h"

// The 128 digital outputs or inputs, output 1 in bit 0 of byte 0.
using TBitBlock = std::array<uint8_t, 16>;

class CArgumentText {
public:
    // A number in decimal or, with "0x", hexadecimal, no larger than `max`.
    static uint32_t Number(const std::string& text, uint32_t max);
    // "1-3,7" or "T1-T3,T7": probe numbers from 1 to `max`, ascending, each once.
    static std::vector<uint32_t> Probes(const std::string& text, uint32_t max);
    // An opcode by number ("0x05", "5") or by the demo's name ("opcRSS").
    static uint8_t Opcode(const std::string& text);
    // The demo's name of an opcode, or "0x%02X" for one without a name.
    static std::string OpcodeName(uint8_t opcode);
    // "44 00 0A" or "44000A": bytes in hexadecimal.
    static std::vector<uint8_t> HexBytes(const std::string& text);
    // "1,3,120-128", "none", or "0x" and up to 32 hexadecimal digits (output 1 the lowest bit).
    static TBitBlock Bits(const std::string& text);
    // "1,3,120-128" (the form Bits takes), or "none" when no bit is set.
    static std::string BitList(const TBitBlock& bits);
    // The bits as one hexadecimal number: "0x" and 32 digits, output 128 first.
    static std::string BitHex(const TBitBlock& bits);
    // "CH:DIV:DIST:START:STOP" of a position-controlled recording, checked as the demo's dynamic
    // page checks its edits; the fields are sent as typed, the channel as "T<n>".
    static TDynPosTrigger PositionTrigger(const std::string& text);
    // "0.1", "1" or "10" (milliseconds).
    static TDynTimePeriod Period(const std::string& text);
};
