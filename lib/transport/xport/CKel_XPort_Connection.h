// Where one XPort module is: its IPv4 address and UDP port.
#pragma once

#include <cstdint>

#include "CKelBaseConnection.h"
#include "CUdpSocket.h"
#include "KelDll.h"

class CKel_XPort_Connection : public CKelBaseConnection {
public:
    CKel_XPort_Connection() : CKelBaseConnection(KEL_BUS_XPORT) {}
    CKel_XPort_Connection(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port)
        : CKelBaseConnection(KEL_BUS_XPORT), m_module{{a, b, c, d}, port}
    {
    }

    // Address first octet first, port in host byte order.
    const SKelSockAddr& Module() const { return m_module; }

private:
    SKelSockAddr m_module;
};
