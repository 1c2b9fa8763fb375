// Unit cl_opcodes: the device opcodes. A channel number is the opcode it carries.
#pragma once

#include <cstdint>

namespace cl_opcodes {

constexpr uint8_t opcRIV = 0x01;
constexpr uint8_t opcRMI = 0x03;
constexpr uint8_t opcRSS = 0x05;     // text "#1#": the system string
constexpr uint8_t opcWCC = 0x09;
constexpr uint8_t opcRCA = 0x10;
constexpr uint8_t opcWCA = 0x11;
constexpr uint8_t opcWCP = 0x1E;
constexpr uint8_t opcWCL = 0x22;     // text: write channel list 1
constexpr uint8_t opcRCL = 0x23;
constexpr uint8_t opcACL = 0x24;
constexpr uint8_t opcDT = 0x30;      // text: define trigger 1
constexpr uint8_t opcAT = 0x31;      // text: activate trigger 1
constexpr uint8_t opcIT = 0x32;      // text: inactivate trigger 1
constexpr uint8_t opcSP = 0x35;
constexpr uint8_t opcRHS = 0x38;     // static channel: hardware status
constexpr uint8_t opcREv = 0x39;
constexpr uint8_t opcSAbstT = 0x3A;  // text: the PC's local date and time
constexpr uint8_t opcREvCfg = 0x3C;
constexpr uint8_t opcWEvCfg = 0x3D;
constexpr uint8_t opcRS = 0x40;      // static channel: static measurement values
constexpr uint8_t opcBIO = 0x42;     // static channel: bit I/O
constexpr uint8_t opcRSW = 0x44;     // binary, no payload: the measurement status word
constexpr uint8_t opcDDM1 = 0x50;    // text: define or stop dynamic measurement 1
constexpr uint8_t opcDDM2 = 0x51;
constexpr uint8_t opcRDM1 = 0x60;    // extended dynamic channel of dynamic measurement 1
constexpr uint8_t opcRDM2 = 0x61;
constexpr uint8_t opcRST = 0x7E;

// The opcodes by name, for tools that take an opcode as the user knows it.
struct TOpcodeName {
    const char* name;
    uint8_t value;
};
inline constexpr TOpcodeName cOpcodeNames[] = {
    {"opcRIV", opcRIV},     {"opcRMI", opcRMI},   {"opcRSS", opcRSS},       {"opcWCC", opcWCC},
    {"opcRCA", opcRCA},     {"opcWCA", opcWCA},   {"opcWCP", opcWCP},       {"opcWCL", opcWCL},
    {"opcRCL", opcRCL},     {"opcACL", opcACL},   {"opcDT", opcDT},         {"opcAT", opcAT},
    {"opcIT", opcIT},       {"opcSP", opcSP},     {"opcRHS", opcRHS},       {"opcREv", opcREv},
    {"opcSAbstT", opcSAbstT}, {"opcREvCfg", opcREvCfg}, {"opcWEvCfg", opcWEvCfg}, {"opcRS", opcRS},
    {"opcBIO", opcBIO},     {"opcRSW", opcRSW},   {"opcDDM1", opcDDM1},     {"opcDDM2", opcDDM2},
    {"opcRDM1", opcRDM1},   {"opcRDM2", opcRDM2}, {"opcRST", opcRST},
};

} // namespace cl_opcodes
