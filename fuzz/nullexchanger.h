#pragma once

// What the engine fuzzers share: the transport side of an engine, which takes every datagram up to a size and
// reports nothing, and the input read as datagrams, each after its 16-bit little-endian length.

#include "core/device/transport/abstractdataexchanger.h"
#include "fuzz/fuzzinput.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace OstFuzz {

class NullExchanger : public Ost::AbstractDataExchanger
{
public:
    explicit NullExchanger(int maxDatagram) : m_maxDatagram(maxDatagram) {}
    bool sendData(Ost::AbstractDEProtocol *, const QByteArray &datagram) override
    {
        return !datagram.isEmpty() && datagram.size() <= m_maxDatagram;
    }
    bool isReady(Ost::AbstractDEProtocol *) override { return true; }
    void reportCmdSent(const Ost::DeviceCommand &) override {}
    void reportCmdTimedOut(const Ost::DeviceCommand &) override {}
    void prepareSend(Ost::AbstractDEProtocol *, const Ost::DeviceCommand &) override {}

private:
    int m_maxDatagram;
};

// Calls fn with each datagram from data[pos] on; a length beyond the input takes what is left.
template<typename Fn> void forEachDatagram(const uint8_t *data, std::size_t size, std::size_t pos, Fn fn)
{
    while (pos + 2 <= size) {
        const std::size_t length = std::size_t(data[pos]) | std::size_t(data[pos + 1]) << 8;
        pos += 2;
        const QByteArray datagram = bytes(data + pos, std::min(length, size - pos));
        pos += std::size_t(datagram.size());
        fn(datagram);
    }
}

} // namespace OstFuzz
