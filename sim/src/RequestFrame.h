#pragma once

#include <cstddef>
#include <cstdint>

namespace ostrelsim {

struct RequestRecord {
    uint8_t channel;
    const uint8_t* payload;
    uint16_t length;
};

// A request frame as the device receives it, checked against its datagram before anything reads it.
class RequestFrame {
public:
    // True when the datagram holds exactly one well-formed frame: start mark, 1 to 255 records, total
    // length equal to the datagram length, payloads packed behind the record headers in record order
    // (an empty payload may name offset 0).
    bool Parse(const uint8_t* data, std::size_t length);

    // The probe frame: sequence number 1, one record for channel 1.
    bool IsProbe() const;

    uint8_t RecordCount() const { return data_[1]; }
    uint8_t TryIndex() const { return data_[5]; }
    uint16_t Sequence() const;
    RequestRecord Record(std::size_t index) const;
    const uint8_t* Data() const { return data_; }
    std::size_t Length() const { return length_; }

private:
    const uint8_t* data_ = nullptr;
    std::size_t length_ = 0;
};

} // namespace ostrelsim
