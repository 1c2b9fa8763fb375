/*
 * Formats a recording into one reused buffer and writes it to a FILE that the caller opens and
 * closes.
 */
#include "CCsvWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "CKelFailure.h"
#include "TDynMeasCsv.h"

namespace {

constexpr size_t kStretchBytes = 1 << 20;

} // namespace

void CCsvWriter::Write(const std::vector<uint32_t>& probes, const std::vector<const int32_t*>& columns,
                       size_t lines)
{
    const size_t lineSize = TDynMeasCsv::MaxLineSize(columns.size());
    // At least one line, since a stretch of 0 would keep the loop from advancing.
    const size_t stretch = std::max<size_t>(1, kStretchBytes / lineSize);
    std::string text;
    text.reserve(std::max(kStretchBytes, lineSize) + 16 + probes.size() * 5);
    TDynMeasCsv::AppendHeader(text, probes);
    for (size_t first = 0; first < lines; first += stretch) {
        TDynMeasCsv::AppendLines(text, columns, first, std::min(lines, first + stretch));
        Flush(text);
    }
    // Without lines the loop does not run and this writes the header alone; otherwise the buffer
    // is already empty.
    Flush(text);
    // stdio may hold data back, so some write errors show up only here.
    if (std::fflush(m_file) != 0)
        throw CKelFailure("write " + m_name + ": " + std::strerror(errno));
}

void CCsvWriter::Flush(std::string& text)
{
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), m_file) != text.size())
        throw CKelFailure("write " + m_name + ": " + std::strerror(errno));
    text.clear();
}
