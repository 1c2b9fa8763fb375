// The progress of a recording on one line: values received of the total, values per second and
// the time left. On a terminal the line is redrawn in place; otherwise one line is written per
// second, so that a log stays short.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

class CProgressLine {
public:
    CProgressLine(std::FILE* out, bool terminal) : m_out(out), m_terminal(terminal) {}

    // `received` of `total` values after `elapsed`.
    void Update(uint64_t received, uint64_t total, std::chrono::steady_clock::duration elapsed);
    // Shows the last update, also where lines are written once a second, and ends the line.
    void Finish();

private:
    void Draw();

    std::FILE* m_out;
    bool m_terminal;
    bool m_drawn = false;
    std::chrono::steady_clock::duration m_lastLine{};
    uint64_t m_received = 0;
    uint64_t m_total = 0;
    std::chrono::steady_clock::duration m_elapsed{};
};
