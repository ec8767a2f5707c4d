// Commands as a program (or anything else on the loopback) might send them, handed one after another to the
// packet handler of a Kyr, an Amp2 and a Weq demo device. Input: frames of a 16-bit little-endian message
// length, the message (header and payload), a 16-bit block length and the block.

#include "core/device/devices/mockdevice.h"
#include "core/device/protocol/basicheader.h"
#include "core/device/transport/connectioninfo.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "fuzz/fuzzinput.h"
#include "logic/demo/amp2mockdevice.h"
#include "logic/demo/kyrmockdevice.h"
#include "logic/demo/weqmockdevice.h"
#include "logic/presets/ampmapping.h"

#include "tests/core/binary/binarytestrepo.h"

#include <QCoreApplication>
#include <QtEndian>

namespace {

QByteArray demoTake(const QByteArray &in, int &pos)
{
    if (in.size() - pos < 2) {
        pos = in.size();
        return {};
    }
    const int n = qFromLittleEndian<quint16>(in.constData() + pos);
    pos += 2;
    const QByteArray out = in.mid(pos, n);
    pos += out.size();
    return out;
}

void demoFeed(Ost::MockDevice &dev, const QByteArray &in)
{
    for (int pos = 0, n = 0; pos < in.size() && n < 64; ++n) {
        const QByteArray message = demoTake(in, pos);
        const QByteArray block = demoTake(in, pos);
        const Ost::DeviceCommand cmd(Ost::ConnectionInfo(), QSharedPointer<Ost::BasicHeader>::create(message),
                                     block);
        try {
            dev.handlePacket(cmd);
        } catch (const Ost::MockDeviceError &) {
        } catch (const Ost::Exception &) {
        }
    }
}

} // namespace

// The device's timers need an application.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    static const std::unique_ptr<Ost::DPreset> live = binaryTestRepo().preset(6500);

    QByteArray e(Ost::DeviceData::EntrySize, '\0');
    qToLittleEndian<quint16>(154, e.data());
    Tav::KyrMockDevice dev(Ost::DeviceData::fromEntries({e}), &binaryTestRepo(), 0x0154D3A0);
    dev.setLivePreset(*live);
    const QByteArray in = OstFuzz::bytes(data, size);
    demoFeed(dev, in);

    static const std::unique_ptr<Ost::DPreset> amp2Live(Tav::buildAmpMapping(binaryTestRepo()));
    QByteArray a(Ost::DeviceData::EntrySize, '\0');
    qToLittleEndian<quint16>(176, a.data());
    Tav::Amp2MockDevice amp2(Ost::DeviceData::fromEntries({a}), &binaryTestRepo(), 0x00B00001, true);
    amp2.setLivePreset(*amp2Live);
    demoFeed(amp2, in);

    static const std::unique_ptr<Ost::DPreset> weqLive = binaryTestRepo().preset(252);
    QByteArray w(Ost::DeviceData::EntrySize, '\0');
    qToLittleEndian<quint16>(273, w.data());
    Tav::WeqMockDevice weq(Ost::DeviceData::fromEntries({w}), &binaryTestRepo(), 0x01110001);
    weq.setLivePreset(*weqLive);
    demoFeed(weq, in);
    return 0;
}
