/*
 * Turns the arguments of ostrel-sim into a CommandLine and then into settings for modules and
 * USB/IP servers. Parse looks each option up in the table from Options, whose handlers check the
 * value and store it; Help prints the same table, so an option is added in one place. A bad option
 * or value throws std::invalid_argument. AddModulesTo and UsbIpServers read the result once
 * parsing is done, so it does not matter whether --count stands before or after --xport.
 */
#include "ostrelsim/CommandLine.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>
#include <stdexcept>

namespace ostrelsim {

namespace {

// Decimal, or with base 0 also "0x1F".
uint64_t ToUnsigned(const std::string& text, uint64_t max, const std::string& option, int base = 10)
{
    char* end = nullptr;
    // strtoull sets errno on overflow but does not reset it on success, so a stale value would
    // refuse a good number.
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), &end, base);
    // An end short of the terminator means trailing characters, as in 12x. The minus sign is
    // refused by hand because strtoull would turn -1 into the largest value. With base 0 a leading
    // 0 means octal, so 010 is read as 8.
    if (text.empty() || text[0] == '-' || *end != '\0' || errno != 0 || value > max)
        throw std::invalid_argument(option + ": not a number from 0 to " + std::to_string(max) + ": " + text);
    return value;
}

double ToDouble(const std::string& text, double min, double max, const std::string& option)
{
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // Both bounds are inclusive. strtod also accepts nan, for which both comparisons are false;
    // testing for "not inside" instead of "outside" refuses it too.
    if (text.empty() || *end != '\0' || !(value >= min && value <= max))
        throw std::invalid_argument(option + ": not a number from " + std::to_string(min) + " to " +
                                    std::to_string(max) + ": " + text);
    return value;
}

double ToShare(const std::string& text, const std::string& option) { return ToDouble(text, 0.0, 1.0, option); }

// Device index (from 0) numbered on from the first serial: its trailing number counts up in the same
// width ("SIM00001", "SIM00002", ...); without one, "-2", "-3", ... is appended.
std::string NumberedSerial(const std::string& first, std::size_t index)
{
    if (index == 0)
        return first;
    std::size_t digits = first.size();
    // The cast is needed because isdigit is undefined for negative char values, which non-ASCII
    // text can hold.
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(first[digits - 1])) != 0)
        --digits;
    // At most 18 digits are counted up, which keeps stoull and the sum with a small index within
    // 64 bits; a longer number is treated like a serial without one.
    if (digits == first.size() || first.size() - digits > 18)
        return first + "-" + std::to_string(index + 1);
    // SIM00009 with index 1 gives 9 + 1 = 10, which is padded back to five digits as SIM00010. A
    // number that outgrows its width is not cut: A99 becomes A100.
    std::string number = std::to_string(std::stoull(first.substr(digits)) + index);
    if (number.size() < first.size() - digits)
        number.insert(0, first.size() - digits - number.size(), '0');
    return first.substr(0, digits) + number;
}

// "A:B" split at the last colon; B empty when there is none.
std::pair<std::string, std::string> SplitPair(const std::string& text)
{
    // Taking the last colon keeps an address with colons of its own whole: ::1:10001 gives ::1 and
    // 10001.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos)
        return {text, ""};
    return {text.substr(0, colon), text.substr(colon + 1)};
}

// Refuses text without a colon and text that ends in one, since both leave the port empty. The
// address is passed on unchecked, and the limit of 65535 makes the cast lossless.
std::pair<std::string, uint16_t> ToEndpoint(const std::string& text, const std::string& option)
{
    const auto [address, port] = SplitPair(text);
    if (port.empty())
        throw std::invalid_argument(option + ": expected ADDR:PORT: " + text);
    return {address, static_cast<uint16_t>(ToUnsigned(port, 65535, option))};
}

using Handler = std::function<void(CommandLine&, const std::string&, const std::string&)>;

// One row of the option table. A non-null argument makes Parse take the next word as the value,
// and is the placeholder shown in the help. handle gets the CommandLine to fill, the option's name
// for error messages, and the value, which is empty for a flag.
struct Option {
    const char* argument;  // null: a flag
    std::string help;
    Handler handle;
};

const std::map<std::string, Option>& Options()
{
    // Built on the first call and then shared by Parse and Help. std::map keeps the names sorted,
    // so Help lists them by name and not in the order written here. Where a handler assigns, a
    // later use of the option wins; where it calls push_back, the uses add up.
    static const std::map<std::string, Option> options{
        {"--help", {nullptr, "list the options and exit",
                    [](CommandLine& c, const std::string&, const std::string&) { c.help = true; }}},
        {"--xport", {"ADDR:PORT", "start a module on this address and port (repeatable; default 127.0.0.1:10001)",
                     [](CommandLine& c, const std::string& o, const std::string& v) {
                         c.xports.push_back(ToEndpoint(v, o));
                     }}},
        {"--usbip", {"ADDR:PORT", "start a USB/IP server of virtual FTDI devices here (repeatable; port 0: any)",
                     [](CommandLine& c, const std::string& o, const std::string& v) {
                         c.usbips.push_back(ToEndpoint(v, o));
                     }}},
        {"--usb-serial", {"TEXT", "serial-number string of the first USB device (default SIM00001; then SIM00002, ...)",
                          [](CommandLine& c, const std::string& o, const std::string& v) {
                              // A device keeps at most 126 characters of its serial, so a longer
                              // text is refused here instead of being shortened without notice.
                              if (v.empty() || v.size() > 126)
                                  throw std::invalid_argument(o + ": 1 to 126 characters: " + v);
                              c.usbSerial = v;
                          }}},
        {"--no-serial", {"N", "USB device N (from 1) of every --usbip has no serial-number string (repeatable)",
                         [](CommandLine& c, const std::string& o, const std::string& v) {
                             // The number counts within each server, as UsbIpServers compares it
                             // with i + 1. One above --count is accepted and matches no device.
                             const std::size_t device = ToUnsigned(v, 254, o);
                             if (device == 0)
                                 throw std::invalid_argument(o + ": devices count from 1");
                             c.withoutSerial.push_back(device);
                         }}},
        {"--usb-guid", {"GUID", "interface class of the USB devices in --print-cfg (default " +
                                    std::string(kDefaultFtdiGuid) + ")",
                        [](CommandLine& c, const std::string& o, const std::string& v) {
                            if (!IsGuidText(v))
                                throw std::invalid_argument(o + ": expected {8-4-4-4-12 hexadecimal digits}: " + v);
                            c.usbGuid = v;
                        }}},
        {"--count", {"N", "modules per --xport on consecutive ports, devices per --usbip (default 1)",
                     [](CommandLine& c, const std::string& o, const std::string& v) {
                         c.count = ToUnsigned(v, 254, o);
                     }}},
        {"--by-address", {nullptr, "put the --count modules on consecutive addresses (127.0.0.1, .2, ...) instead",
                          [](CommandLine& c, const std::string&, const std::string&) { c.byAddress = true; }}},
        {"--any-address", {nullptr, "allow addresses outside 127.0.0.0/8",
                           [](CommandLine& c, const std::string&, const std::string&) {
                               // AddModulesTo copies base whole and UsbIpServers copies this flag
                               // from it, so the option covers both kinds of endpoint.
                               c.base.allowNonLoopback = true;
                           }}},
        {"--verbose", {nullptr, "hex trace of every datagram on standard error",
                       [](CommandLine& c, const std::string&, const std::string&) { c.verbose = true; }}},
        {"--print-cfg", {nullptr, "print the Kel.cfg lines that point the library at the modules",
                         [](CommandLine& c, const std::string&, const std::string&) { c.printCfg = true; }}},
        {"--enum-timeout", {"MS", "EnumTimeout written by --print-cfg (default 100)",
                            [](CommandLine& c, const std::string& o, const std::string& v) {
                                c.enumTimeoutMs = static_cast<uint32_t>(ToUnsigned(v, 60000, o));
                            }}},
        {"--enum-retry", {"N", "EnumRetry written by --print-cfg (default 1)",
                          [](CommandLine& c, const std::string& o, const std::string& v) {
                              c.enumRetry = static_cast<uint32_t>(ToUnsigned(v, 255, o));
                          }}},
        {"--probes", {"N", "number of probes T1..TN (1..256, default 48)",
                      [](CommandLine& c, const std::string& o, const std::string& v) {
                          c.base.device.probeCount = static_cast<uint32_t>(ToUnsigned(v, 256, o));
                      }}},
        {"--static-test", {nullptr, "fixed static values (-1001, 2002, -3003, ...) instead of waveforms",
                           [](CommandLine& c, const std::string&, const std::string&) {
                               c.base.device.staticTestMode = true;
                           }}},
        {"--faulty-probe", {"N[:CODE]", "hardware status of probe N shows CODE (default 0x1F)",
                            [](CommandLine& c, const std::string& o, const std::string& v) {
                                // 5:0x1F sets probe 5 and code 31. Base 0 allows hexadecimal for
                                // the code, while the probe must be decimal. Without a code,
                                // faultCode keeps the value it had.
                                const auto [probe, code] = SplitPair(v);
                                c.base.device.faultyProbe = static_cast<uint32_t>(ToUnsigned(probe, 256, o));
                                if (!code.empty())
                                    c.base.device.faultCode = static_cast<uint8_t>(ToUnsigned(code, 255, o, 0));
                            }}},
        {"--no-mirror", {nullptr, "digital inputs stay 0 instead of following the outputs",
                         [](CommandLine& c, const std::string&, const std::string&) {
                             c.base.device.mirrorInputs = false;
                         }}},
        {"--max-reply", {"BYTES", "largest reply datagram (64..16384, default 800)",
                         [](CommandLine& c, const std::string& o, const std::string& v) {
                             c.base.device.maxReplySize = static_cast<uint32_t>(ToUnsigned(v, 16384, o));
                         }}},
        {"--no-try-echo", {nullptr, "replies carry try echo flag 0",
                           [](CommandLine& c, const std::string&, const std::string&) {
                               c.base.device.echoTryIndex = false;
                           }}},
        {"--immediate", {nullptr, "dynamic samples exist as soon as the trigger is activated",
                         [](CommandLine& c, const std::string&, const std::string&) {
                             c.base.device.sampleTiming = SampleTiming::Immediate;
                         }}},
        {"--position-speed", {"UNITS", "position units per ms that probe 1 moves (probe n: n times; default 10)",
                              [](CommandLine& c, const std::string& o, const std::string& v) {
                                  // The lower bound refuses zero and negative speeds.
                                  c.base.device.positionSpeed = ToDouble(v, 1e-6, 1e9, o);
                              }}},
        {"--name", {"TEXT", "device name in the system string",
                    [](CommandLine& c, const std::string&, const std::string& v) { c.base.device.deviceName = v; }}},
        {"--firmware", {"TEXT", "firmware version in the system string",
                        [](CommandLine& c, const std::string&, const std::string& v) {
                            c.base.device.firmwareVersion = v;
                        }}},
        {"--serial", {"TEXT", "serial number in the system string (with --count: TEXT-1, TEXT-2, ...)",
                      [](CommandLine& c, const std::string&, const std::string& v) {
                          c.base.device.serialNumber = v;
                      }}},
        {"--seed", {"N", "seed of the fault decisions (default 1)",
                    [](CommandLine& c, const std::string& o, const std::string& v) {
                        c.base.faults.seed = ToUnsigned(v, UINT64_MAX, o);
                    }}},
        {"--drop", {"SHARE", "drop this share (0..1) of the replies",
                    [](CommandLine& c, const std::string& o, const std::string& v) {
                        c.base.faults.dropShare = ToShare(v, o);
                    }}},
        {"--delay", {"MS[:SHARE]", "hold back a share (default 1) of the replies MS milliseconds",
                     [](CommandLine& c, const std::string& o, const std::string& v) {
                         // 20:0.5 holds back half of the replies for 20 ms. A plain 20 sets the
                         // share to 1.0, so it also replaces a share from an earlier --delay.
                         const auto [ms, share] = SplitPair(v);
                         c.base.faults.delayMs = static_cast<uint32_t>(ToUnsigned(ms, 60000, o));
                         c.base.faults.delayShare = share.empty() ? 1.0 : ToShare(share, o);
                     }}},
        {"--duplicate", {"SHARE", "send this share of the replies twice",
                         [](CommandLine& c, const std::string& o, const std::string& v) {
                             c.base.faults.duplicateShare = ToShare(v, o);
                         }}},
        {"--garbage", {"SHARE[:MAX]", "put 1..MAX (default 16) garbage bytes, with a 0x5A, before a share of replies",
                       [](CommandLine& c, const std::string& o, const std::string& v) {
                           // The share comes first here, unlike in --delay: 0.1:32 means a tenth
                           // of the replies and up to 32 bytes. Without MAX the length limit stays
                           // as it was.
                           const auto [share, max] = SplitPair(v);
                           c.base.faults.garbageShare = ToShare(share, o);
                           if (!max.empty())
                               c.base.faults.garbageMaxLength = static_cast<uint32_t>(ToUnsigned(max, 255, o));
                       }}},
        {"--wrong-seq", {"SHARE", "answer this share of the requests with a wrong sequence number",
                         [](CommandLine& c, const std::string& o, const std::string& v) {
                             c.base.faults.wrongSequenceShare = ToShare(v, o);
                         }}},
        {"--old-try", {"SHARE", "answer this share of the requests with an old try index (echo flag 1)",
                       [](CommandLine& c, const std::string& o, const std::string& v) {
                           c.base.faults.oldTryIndexShare = ToShare(v, o);
                       }}},
        {"--silent-after", {"N[:MS]", "go silent after N replies, for MS milliseconds (default: for good)",
                            [](CommandLine& c, const std::string& o, const std::string& v) {
                                // 100:500 means 500 ms of silence after 100 replies. Leaving MS
                                // out stores 0, which stands for silence without end.
                                const auto [n, ms] = SplitPair(v);
                                c.base.faults.silentAfterReplies = static_cast<uint32_t>(ToUnsigned(n, UINT32_MAX, o));
                                c.base.faults.silentForMs = ms.empty() ? 0 : static_cast<uint32_t>(ToUnsigned(ms, UINT32_MAX, o));
                            }}},
        {"--drop-probes", {"N", "leave the first N probes unanswered",
                           [](CommandLine& c, const std::string& o, const std::string& v) {
                               c.base.faults.dropFirstProbes = static_cast<uint32_t>(ToUnsigned(v, UINT32_MAX, o));
                           }}},
    };
    return options;
}

} // namespace

// Goes through the arguments once from left to right, starting after the program name in argv[0].
// The first unknown option, missing value or refused value ends it with an exception, so no partly
// filled CommandLine is returned. --help only sets a flag, and errors after it are still reported.
CommandLine CommandLine::Parse(int argc, const char* const* argv)
{
    CommandLine line;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        const auto option = Options().find(name);
        if (option == Options().end())
            throw std::invalid_argument("unknown option: " + name);
        std::string value;
        if (option->second.argument != nullptr) {
            if (i + 1 >= argc)
                throw std::invalid_argument(name + " needs " + option->second.argument);
            // The next argument is taken as it stands, even when it looks like an option: --name
            // --verbose sets the device name to --verbose. Moving i on keeps the value from being
            // looked up as an option itself.
            value = argv[++i];
        }
        option->second.handle(line, name, value);
    }
    // The default module is added only when neither kind of endpoint was given, so --usbip alone
    // starts no module.
    if (line.xports.empty() && line.usbips.empty())
        line.xports.emplace_back("127.0.0.1", 10001);
    return line;
}

std::string CommandLine::Help()
{
    std::string text = "ostrel-sim: the Ostrel measuring system on loopback, one simulated XPort module per UDP port\n"
                       "and virtual FTDI USB devices exported by USB/IP servers\n"
                       "usage: ostrel-sim [options]; runs until SIGINT or SIGTERM\n\n";
    for (const auto& [name, option] : Options()) {
        std::string left = "  " + name + (option.argument != nullptr ? std::string(" ") + option.argument : "");
        // Pads the left column to 28 characters, or to two more than its own length if that is
        // larger, so that the help text stays apart from it. "  --seed N" has 10 characters and
        // gets 18 spaces.
        left.resize(std::max<std::size_t>(left.size() + 2, 28), ' ');
        text += left + option.help + "\n";
    }
    text += "\nThe library reads Kel.cfg at load from its own folder; when that holds none, from the file\n"
            "KEL_CONFIG names, then $XDG_CONFIG_HOME/KelDll/Kel.cfg (default ~/.config/KelDll/Kel.cfg),\n"
            "then /etc/KelDll/Kel.cfg. Write the --print-cfg lines to one of these.\n";
    return text;
}

// Modules are added in the order of the --xport options. Serial suffixes start anew for each
// endpoint, so two --xport options with --count 2 both give TEXT-1 and TEXT-2.
void CommandLine::AddModulesTo(ModuleGroup& group) const
{
    for (const auto& [address, port] : xports) {
        // A fresh copy for each endpoint leaves base unchanged, which this const method needs, and
        // keeps one endpoint's address and port out of the next.
        ModuleSettings settings = base;
        settings.address = address;
        settings.port = port;
        if (byAddress)
            group.AddOnAddresses(count, settings);
        else
            group.AddOnPorts(count, settings);
    }
}

std::vector<UsbIpServerSettings> CommandLine::UsbIpServers() const
{
    std::vector<UsbIpServerSettings> servers;
    // Kept outside the server loop so that serials run on from one server to the next: with two
    // servers and --count 2 the first gets SIM00001 and SIM00002, the second SIM00003 and
    // SIM00004.
    std::size_t numbered = 0;
    for (const auto& [address, port] : usbips) {
        UsbIpServerSettings server;
        server.address = address;
        server.port = port;
        server.allowNonLoopback = base.allowNonLoopback;
        for (std::size_t i = 0; i < count; ++i) {
            FtdiDeviceSettings device;
            // The number moves on even for a device without a serial string, so hiding one leaves
            // the serials of the others unchanged.
            device.serial = NumberedSerial(usbSerial, numbered++);
            device.hasSerial = std::find(withoutSerial.begin(), withoutSerial.end(), i + 1) == withoutSerial.end();
            // Device settings and faults, the seed included, are the same copies for all devices;
            // only the serial and hasSerial can differ.
            device.device = base.device;
            device.faults = base.faults;
            server.devices.push_back(device);
        }
        servers.push_back(server);
    }
    return servers;
}

} // namespace ostrelsim
