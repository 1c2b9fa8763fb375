/*
 * Computes and draws a progress line from the latest update. Update stores the figures and decides
 * whether to draw; Finish makes up for an update that was held back.
 */
#include "CProgressLine.h"

#include <cmath>

namespace {

constexpr int kBarWidth = 30;

} // namespace

void CProgressLine::Update(uint64_t received, uint64_t total, std::chrono::steady_clock::duration elapsed)
{
    // The cap keeps total - received in Draw from wrapping around, as both are unsigned.
    m_received = received < total ? received : total;
    m_total = total;
    m_elapsed = elapsed;
    if (!m_terminal && m_drawn && elapsed - m_lastLine < std::chrono::seconds(1))
        return;
    m_lastLine = elapsed;
    Draw();
}

void CProgressLine::Draw()
{
    m_drawn = true;
    const uint64_t received = m_received;
    const uint64_t total = m_total;
    const double seconds = std::chrono::duration<double>(m_elapsed).count();
    const double rate = seconds > 0 ? static_cast<double>(received) / seconds : 0;
    // A total of zero counts as complete, which avoids a division by zero.
    const double share = total > 0 ? static_cast<double>(received) / static_cast<double>(total) : 1;
    const int filled = static_cast<int>(share * kBarWidth);
    char bar[kBarWidth + 1];
    for (int i = 0; i < kBarWidth; ++i)
        bar[i] = i < filled ? '#' : '.';
    bar[kBarWidth] = '\0';
    char left[32] = "-";
    if (rate > 0) {
        // At 2500 of 10000 values after 25 s the rate is 100, 75 s remain and "1:15" is shown; the
        // bar has 7 of 30 marks, as 7.5 is truncated.
        const auto secondsLeft = static_cast<long long>(std::ceil(static_cast<double>(total - received) / rate));
        std::snprintf(left, sizeof left, "%lld:%02lld", secondsLeft / 60, secondsLeft % 60);
    }
    std::fprintf(m_out, "%s[%s] %llu/%llu values (%3.0f %%), %.0f values/s, %s left%s",
                 m_terminal ? "\r" : "", bar, static_cast<unsigned long long>(received),
                 static_cast<unsigned long long>(total), share * 100, rate, left,
                 m_terminal ? "\x1b[K" : "\n");
    std::fflush(m_out);
}

void CProgressLine::Finish()
{
    // The times differ only if the last update was not drawn.
    if (m_lastLine != m_elapsed)
        Draw();
    if (m_terminal && m_drawn)
        std::fputc('\n', m_out);
    std::fflush(m_out);
    m_drawn = false;
}
