/*
 * Turns command-line text into the values that device calls take, and opcodes and output bits back
 * into text. Split, Range and NumberList build on Number, and the list, bit and trigger parsers
 * build on them. Bits, BitList and BitHex share one layout, with output n in byte (n - 1) / 8 at
 * bit (n - 1) % 8. Malformed input ends in Refuse, which throws a usage error naming the text and
 * what was expected, so callers get a complete value or an exception.
 */
#include "CArgumentText.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "CKelFailure.h"
#include "cl_opcodes.h"

namespace {

// Never returns. Callers rely on that and carry on without a check of their own, and Period ends
// with this call instead of a return.
[[noreturn]] void Refuse(const std::string& text, const std::string& expected)
{
    throw CKelUsageError("'" + text + "': " + expected);
}

// Keeps empty parts: "1,,2" gives "1", "" and "2", and an empty text gives one empty part. Number
// then refuses them, so a stray separator is reported rather than ignored.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t begin = 0;
    for (size_t end = text.find(separator); end != std::string::npos; end = text.find(separator, begin)) {
        parts.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    parts.push_back(text.substr(begin));
    return parts;
}

// "a-b" or "a" of a list, each with an optional prefix letter; both ends from 1 to max.
std::pair<uint32_t, uint32_t> Range(const std::string& item, uint32_t max, char prefix)
{
    // Takes its text by value, so removing the prefix letter leaves the item unchanged for later
    // messages.
    const auto end = [&](std::string number) {
        if (!number.empty() && number[0] == prefix)
            number.erase(0, 1);
        const uint32_t value = CArgumentText::Number(number, max);
        if (value == 0)
            Refuse(number, "numbers start at 1");
        return value;
    };
    // Splits at the first dash only: "1-2-3" becomes "1" and "2-3", and Number refuses the second.
    const size_t dash = item.find('-');
    if (dash == std::string::npos)
        return {end(item), end(item)};
    const uint32_t first = end(item.substr(0, dash));
    const uint32_t last = end(item.substr(dash + 1));
    if (first > last)
        Refuse(item, "a range runs upwards");
    return {first, last};
}

// Gives the numbers in ascending order without repeats: "3,1-3" expands to 3, 1, 2, 3 and ends as
// 1, 2, 3.
std::vector<uint32_t> NumberList(const std::string& text, uint32_t max, char prefix)
{
    std::vector<uint32_t> numbers;
    for (const std::string& item : Split(text, ',')) {
        const auto [first, last] = Range(item, max, prefix);
        // The loop includes its upper end, so max must stay below the largest uint32_t or n would
        // wrap round and never pass it.
        for (uint32_t n = first; n <= last; ++n)
            numbers.push_back(n);
    }
    std::sort(numbers.begin(), numbers.end());
    // std::unique only drops neighbours that are equal, so the sort has to come first.
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

// The hexadecimal digits [begin, begin + count) as a number, -1 when one is not a digit.
int Hex(const std::string& text, size_t begin, size_t count)
{
    unsigned value = 0;
    const char* first = text.data() + begin;
    const auto result = std::from_chars(first, first + count, value, 16);
    // Checking the end position refuses text that is only partly digits, such as "1G", where the
    // conversion stops after the first character.
    return result.ec == std::errc() && result.ptr == first + count ? static_cast<int>(value) : -1;
}

// A field of the position trigger: a number with "." or "," as the decimal separator.
bool IsDecimal(const std::string& text, bool nonZero)
{
    std::string number = text;
    // strtod expects a point in the default C locale, so commas are replaced in a copy and the
    // caller's text stays as typed.
    std::replace(number.begin(), number.end(), ',', '.');
    char* end = nullptr;
    const double value = std::strtod(number.c_str(), &end);
    return !number.empty() && end == number.c_str() + number.size() && (!nonZero || value != 0);
}

} // namespace

uint32_t CArgumentText::Number(const std::string& text, uint32_t max)
{
    // A bare "0x" is too short to count as hexadecimal. It is read as decimal, stops at the x and
    // is refused.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* begin = text.data() + (hex ? 2 : 0);
    const char* end = text.data() + text.size();
    uint32_t value = 0;
    const auto result = std::from_chars(begin, end, value, hex ? 16 : 10);
    // Overflow of uint32_t arrives as an error code, trailing characters as an early end position.
    // Signs and leading spaces are refused too, because from_chars does not accept them here.
    if (text.empty() || result.ec != std::errc() || result.ptr != end || value > max)
        Refuse(text, "a number from 0 to " + std::to_string(max) + " expected");
    return value;
}

// Accepts an optional T before each number: "T1-T3,5" gives 1, 2, 3, 5.
std::vector<uint32_t> CArgumentText::Probes(const std::string& text, uint32_t max)
{
    return NumberList(text, max, 'T');
}

uint8_t CArgumentText::Opcode(const std::string& text)
{
    for (const auto& entry : cl_opcodes::cOpcodeNames)
        if (text == entry.name)
            return entry.value;
    // Sorts out misspelled names first, so that they get a message about opcodes and not one about
    // numbers.
    if (text.empty() || text[0] < '0' || text[0] > '9')
        Refuse(text, "an opcode number (0x05) or name (opcRSS) expected");
    // The limit of 0xFF keeps the cast from losing bits.
    return static_cast<uint8_t>(Number(text, 0xFF));
}

std::string CArgumentText::OpcodeName(uint8_t opcode)
{
    for (const auto& entry : cl_opcodes::cOpcodeNames)
        if (entry.value == opcode)
            return entry.name;
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", opcode);
    return text;
}

std::vector<uint8_t> CArgumentText::HexBytes(const std::string& text)
{
    std::string digits;
    // Spaces may stand anywhere, so "5A 01" and "5A01" give the same two bytes. An empty text
    // gives no bytes.
    for (const char c : text)
        if (c != ' ')
            digits += c;
    // An even count also keeps the loop below from reading past the last digit.
    if (digits.size() % 2 != 0)
        Refuse(text, "hexadecimal bytes expected, two digits each");
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < digits.size(); i += 2) {
        const int byte = Hex(digits, i, 2);
        if (byte < 0)
            Refuse(text, "hexadecimal bytes expected, two digits each");
        bytes.push_back(static_cast<uint8_t>(byte));
    }
    return bytes;
}

TBitBlock CArgumentText::Bits(const std::string& text)
{
    TBitBlock bits{};
    if (text == "none")
        return bits;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const std::string digits = text.substr(2);
        if (digits.size() > bits.size() * 2)
            Refuse(text, "at most 32 hexadecimal digits (128 outputs)");
        for (size_t i = 0; i < digits.size(); ++i) {
            // Walks from the last digit, the least significant one, so digit i fills half of byte
            // i / 2. "0x1F0" gives byte 0 = 0xF0 and byte 1 = 0x01, which are outputs 5 to 9.
            const int digit = Hex(digits, digits.size() - 1 - i, 1);
            if (digit < 0)
                Refuse(text, "hexadecimal digits expected after 0x");
            bits[i / 2] = static_cast<uint8_t>(bits[i / 2] | (digit << (4 * (i % 2))));
        }
        return bits;
    }
    // No prefix letter is meant here, hence the null character. Output 10 lands in byte 1 at bit
    // 1.
    for (const uint32_t n : NumberList(text, 128, '\0'))
        bits[(n - 1) / 8] = static_cast<uint8_t>(bits[(n - 1) / 8] | (1u << ((n - 1) % 8)));
    return bits;
}

std::string CArgumentText::BitList(const TBitBlock& bits)
{
    // The limit is tested before the array is read, so asking for output 129 ends a run at 128
    // without reading past the block.
    const auto set = [&](uint32_t n) { return n <= 128 && (bits[(n - 1) / 8] & (1u << ((n - 1) % 8))) != 0; };
    std::string list;
    for (uint32_t n = 1; n <= 128; ++n) {
        if (!set(n))
            continue;
        uint32_t last = n;
        while (set(last + 1))
            ++last;
        list += (list.empty() ? "" : ",") + std::to_string(n) + (last > n ? "-" + std::to_string(last) : "");
        // Continues after the run just written: outputs 1, 2, 3 and 7 give "1-3,7".
        n = last;
    }
    return list.empty() ? "none" : list;
}

std::string CArgumentText::BitHex(const TBitBlock& bits)
{
    std::string text = "0x";
    char digits[4];
    // Writes the highest byte first, so the text reads as one number and Bits turns it back into
    // the same block. The test before the decrement lets an unsigned index reach 0 and stop.
    for (size_t i = bits.size(); i-- > 0;) {
        std::snprintf(digits, sizeof digits, "%02X", bits[i]);
        text += digits;
    }
    return text;
}

TDynPosTrigger CArgumentText::PositionTrigger(const std::string& text)
{
    const std::vector<std::string> fields = Split(text, ':');
    if (fields.size() != 5)
        Refuse(text, "CH:DIV:DIST:START:STOP expected, for example T1:1:20:0:20000");
    // Range also accepts "1-2", so the check after it is what limits the field to a single
    // channel.
    const auto channel = Range(fields[0], 256, 'T');
    if (channel.first != channel.second)
        Refuse(fields[0], "one trigger channel expected");
    if (!IsDecimal(fields[1], true))
        Refuse(fields[1], "the divisor is a number other than 0");
    if (!IsDecimal(fields[2], true))
        Refuse(fields[2], "the distance is a number other than 0");
    if (!IsDecimal(fields[3], false))
        Refuse(fields[3], "the start is a number");
    if (fields[4] != "*" && !IsDecimal(fields[4], false))
        Refuse(fields[4], "the stop is a number or *");
    // The channel is rebuilt, so "1" and "T1" both give "T1". The other fields are passed on as
    // typed, including a decimal comma.
    return {"T" + std::to_string(channel.first), fields[1], fields[2], fields[3], fields[4]};
}

TDynTimePeriod CArgumentText::Period(const std::string& text)
{
    // Compares the text itself, so "1.0" or "0,1" is refused although the number would fit.
    if (text == "0.1")
        return TDynTimePeriod::us100;
    if (text == "1")
        return TDynTimePeriod::ms1;
    if (text == "10")
        return TDynTimePeriod::ms10;
    Refuse(text, "a period of 0.1, 1 or 10 (ms) expected");
}
