#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ostrelsim {

// The fields of a text command "#f1;f2;...#", viewed in place.
class TextFields {
public:
    static constexpr std::size_t kMaxFields = 300;

    // False when the text does not begin and end with "#" or has more than kMaxFields fields.
    bool Parse(const uint8_t* data, std::size_t length);
    std::size_t Count() const { return count_; }
    std::string_view operator[](std::size_t index) const { return fields_[index]; }

private:
    std::array<std::string_view, kMaxFields> fields_{};
    std::size_t count_ = 0;
};

// Unsigned decimal integer without sign or separators, at most max.
bool ParseUnsigned(std::string_view text, uint32_t max, uint32_t& value);
// Decimal number with optional sign and "." or "," as decimal separator ("2,5", "-0.1", "20").
bool ParseDecimal(std::string_view text, double& value);
// "T<n>" with n from 1 to max.
bool ParseProbe(std::string_view text, uint32_t max, uint32_t& probe);

} // namespace ostrelsim
