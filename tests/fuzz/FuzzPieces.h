// Splits a fuzz input into pieces: [length (2, big-endian)][bytes], or [tag][length (1)][bytes];
// a length is cut to what is left.
#pragma once

#include <cstddef>
#include <cstdint>

class FuzzPieces {
public:
    FuzzPieces(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    // Hands out a pointer into the input itself, not a copy, so the input must outlive the piece.
    // A single byte left over is too short for a length and ends the splitting.
    bool Next(const uint8_t*& piece, size_t& length)
    {
        if (m_at + 2 > m_size)
            return false;
        // The high byte comes first: 01 02 asks for 258 bytes.
        const size_t wanted = static_cast<size_t>(m_data[m_at] << 8 | m_data[m_at + 1]);
        m_at += 2;
        Take(wanted, piece, length);
        return true;
    }
    bool NextTagged(uint8_t& tag, const uint8_t*& piece, size_t& length)
    {
        if (m_at + 2 > m_size)
            return false;
        tag = m_data[m_at];
        const size_t wanted = m_data[m_at + 1];
        m_at += 2;
        Take(wanted, piece, length);
        return true;
    }

private:
    void Take(size_t wanted, const uint8_t*& piece, size_t& length)
    {
        // m_at never passes m_size, so the subtraction can't wrap. With 258 wanted and 5 left, the
        // piece is 5 bytes and the next call returns false.
        length = wanted < m_size - m_at ? wanted : m_size - m_at;
        piece = m_data + m_at;
        m_at += length;
    }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};
