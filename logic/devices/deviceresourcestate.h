#pragma once

// Per-channel DSP resource flags (gain, delay, parametric EQ) of one device, mirrored from record 5 of its
// settings block 0 on every device-data change. GUI thread.

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <array>
#include <optional>

namespace Ost {
class Device;
class TIAddr;
} // namespace Ost

namespace Tav {

// Record 5's eight little-endian words: inputs (first word, gain, delay, EQ), then outputs the same.
using ResourceWords = std::array<quint64, 8>;

// The last complete record 5 of the block, over a zero-filled 66-byte buffer; empty without one.
std::optional<ResourceWords> readResourceRecord(const QByteArray &block);

class DeviceResourceState : public QObject
{
    Q_OBJECT

public:
    static constexpr quint8 RecordTag = 5;
    static constexpr int RecordSize = 66;
    static constexpr int ChannelCount = 64;

    // The device is not owned; reads it at once and after each of its device-data changes.
    DeviceResourceState(Ost::Device *device, QObject *parent = nullptr);

    // The address's last element: tag "input" the input channels, any other the outputs; its index the
    // channel, 0 to 63. Another index or an empty address: false.
    bool gainResource(const Ost::TIAddr &address) const;
    bool delayResource(const Ost::TIAddr &address) const;
    bool eqResource(const Ost::TIAddr &address) const;

    ResourceWords words() const { return m_words; }

public Q_SLOTS:
    // A device without the record keeps the words it had.
    void update();

Q_SIGNALS:
    void changed();

private:
    enum Word
    {
        Gain = 1,
        Delay = 2,
        Eq = 3
    };
    bool resource(const Ost::TIAddr &address, Word word) const;

    QPointer<Ost::Device> m_device;
    ResourceWords m_words{};
};

} // namespace Tav
