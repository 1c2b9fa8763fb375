/*
 * Splits a "#...#" command into fields and turns single fields into numbers. The fields are views
 * into the caller's buffer and last only as long as it does. The number parsers write their result
 * only on success.
 */
#include "TextFields.h"

namespace ostrelsim {

bool TextFields::Parse(const uint8_t* data, std::size_t length)
{
    count_ = 0;
    // The minimum of 2 keeps a lone "#" from counting as both ends.
    if (length < 2 || data[0] != '#' || data[length - 1] != '#')
        return false;
    const std::string_view body(reinterpret_cast<const char*>(data) + 1, length - 2);
    std::size_t start = 0;
    for (;;) {
        if (count_ == kMaxFields)
            return false;
        const std::size_t end = body.find(';', start);
        // Empty fields are kept: "##" has one empty field and "#a;;b#" has three.
        fields_[count_++] = body.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (end == std::string_view::npos)
            return true;
        start = end + 1;
    }
}

bool ParseUnsigned(std::string_view text, uint32_t max, uint32_t& value)
{
    if (text.empty())
        return false;
    uint64_t result = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        result = result * 10 + static_cast<uint64_t>(c - '0');
        // Testing after each digit keeps result below 2^32 before the next step, so even a very
        // long text cannot overflow 64 bits.
        if (result > max)
            return false;
    }
    value = static_cast<uint32_t>(result);
    return true;
}

bool ParseDecimal(std::string_view text, double& value)
{
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    double result = 0.0;
    double scale = 0.0;  // 0 while in the integer part
    std::size_t digits = 0;
    for (const char c : text) {
        // "2,5" gives 2, then scale 0.1 and 2 + 5 * 0.1 = 2.5. A second separator finds scale set
        // and is refused below.
        if ((c == '.' || c == ',') && scale == 0.0) {
            scale = 1.0;
        } else if (c >= '0' && c <= '9') {
            ++digits;
            if (scale == 0.0) {
                result = result * 10.0 + (c - '0');
            } else {
                scale /= 10.0;
                result += (c - '0') * scale;
            }
        } else {
            return false;
        }
    }
    // Counting digits refuses "-" and "." but lets "5." and ".5" pass.
    if (digits == 0 || digits > 30)
        return false;
    value = negative ? -result : result;
    return true;
}

bool ParseProbe(std::string_view text, uint32_t max, uint32_t& probe)
{
    // A leading zero is refused, so "T7" is valid and "T07" is not.
    return text.size() > 1 && text[0] == 'T' && text[1] != '0' && ParseUnsigned(text.substr(1), max, probe) &&
           probe >= 1;
}

} // namespace ostrelsim
