// Writes a recording as the demo's CSV file, formatted and written in stretches of about 1 MiB, so
// that a recording of 48 probes x 1000000 values needs no second copy of itself in memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class CCsvWriter {
public:
    // `name` tells the file in failures.
    CCsvWriter(std::FILE* file, std::string name) : m_file(file), m_name(std::move(name)) {}

    // The header and `lines` lines of the columns; throws CKelFailure when a write fails.
    void Write(const std::vector<uint32_t>& probes, const std::vector<const int32_t*>& columns,
               size_t lines);

private:
    void Flush(std::string& text);

    std::FILE* m_file;
    std::string m_name;
};
