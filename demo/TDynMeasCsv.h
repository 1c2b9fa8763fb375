// The CSV form of a dynamic measurement ("DynMeasValues.csv"): a header of "T" and the probe
// numbers, then one line per value index with the k-th value of every probe; ";" between fields,
// CR LF after every line, the last one included. Qt-free, so that the terminal tool writes the
// same file; lines can be appended in stretches, so a large recording is written as it is
// formatted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class TDynMeasCsv {
public:
    // "T1;T2;T3\r\n"
    static void AppendHeader(std::string& out, const std::vector<uint32_t>& probes);
    // Lines [first, last) of the columns; every column holds at least `last` values.
    static void AppendLines(std::string& out, const std::vector<const int32_t*>& columns,
                            size_t first, size_t last);
    // Bytes a line of `columns` values takes at most.
    static size_t MaxLineSize(size_t columns) { return columns * 12 + 2; }
};
