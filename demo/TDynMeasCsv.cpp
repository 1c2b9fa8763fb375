/*
 * Formats measurement columns as text by appending to the caller's string, so a header and
 * successive line ranges build up one output. Values lie per probe but are written per index.
 */
#include "TDynMeasCsv.h"

#include <charconv>

namespace {

void AppendNumber(std::string& out, int64_t value)
{
    // The longest int64_t takes 20 characters, so to_chars always has room.
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

} // namespace

void TDynMeasCsv::AppendHeader(std::string& out, const std::vector<uint32_t>& probes)
{
    for (size_t c = 0; c < probes.size(); ++c) {
        if (c > 0)
            out += ';';
        out += 'T';
        AppendNumber(out, probes[c]);
    }
    out += "\r\n";
}

void TDynMeasCsv::AppendLines(std::string& out, const std::vector<const int32_t*>& columns,
                              size_t first, size_t last)
{
    for (size_t k = first; k < last; ++k) {
        for (size_t c = 0; c < columns.size(); ++c) {
            if (c > 0)
                out += ';';
            AppendNumber(out, columns[c][k]);
        }
        out += "\r\n";
    }
}
