// Commands as a program (or anything else on the loopback) might send them, handed one after another to the
// packet handler of a Kyr, an Amp2 and a Weq demo device. Input: frames of a 16-bit little-endian message
// length, the message (header and payload), a 16-bit block length and the block.
//
// The devices are made once. An input that leaves a device as it was made (refused or reading commands) costs
// no more than its commands; a device that an input changed is made again after it, so that every input meets
// the devices as they were made.

#include "core/binary/binaryconverter.h"
#include "core/device/devices/mockdevice.h"
#include "core/device/devices/presetlistsyncer.h"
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
#include <QDataStream>
#include <QPointer>
#include <QtEndian>

#include <functional>
#include <memory>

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

Ost::DeviceData demoDeviceData(quint16 deviceTypeId)
{
    QByteArray e(Ost::DeviceData::EntrySize, '\0');
    qToLittleEndian<quint16>(deviceTypeId, e.data());
    return Ost::DeviceData::fromEntries({e});
}

const Ost::BinaryConverter &demoConverter()
{
    static const std::unique_ptr<Ost::BinaryConverter> converter =
        Ost::makeBinaryConverter(&binaryTestRepo());
    return *converter;
}

void putIndex(QDataStream &out, const Ost::PresetInfoList::Index &i)
{
    out << i.index << i.up << i.bank;
}

void putOptionalIndex(QDataStream &out, const std::optional<Ost::PresetInfoList::Index> &i)
{
    out << i.has_value();
    if (i)
        putIndex(out, *i);
}

// What every demo device holds besides its live preset: the store (the live image included), the preset list,
// the device data and the syncer's active preset.
void putCommonState(QDataStream &out, const Ost::MockDevice &d, const Tav::MockPresetStore &presets,
                    const Ost::PresetInfoList &list)
{
    for (auto it = presets.cbegin(); it != presets.cend(); ++it) {
        putIndex(out, it.key());
        out << it.value();
    }
    out << list.toBinary32() << d.deviceData().entries() << QVector<QByteArray>(d.deviceDataExtensions());
    if (const Ost::PresetListSyncer *s = d.presetListSyncer()) {
        putOptionalIndex(out, s->activeIndex());
        putOptionalIndex(out, s->baseIndex());
        out << s->isDirty();
    }
}

void putCusCons(QDataStream &out, const Tav::MockCusConStore &store)
{
    out << Tav::mockCusConListAnswer(store);
    for (auto it = store.cbegin(); it != store.cend(); ++it)
        out << it.key() << demoConverter().cusConValuesToBytes(it.value().values);
}

void putTimers(QDataStream &out, const QTimer &liveTimeout, const QTimer &monitoring)
{
    out << liveTimeout.isActive() << monitoring.isActive() << monitoring.interval();
}

QByteArray kyrState(const Tav::KyrMockDevice &d)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    putCommonState(out, d, d.presets(), d.presetList());
    putCusCons(out, d.cusCons());
    putIndex(out, d.activeIndex());
    putIndex(out, d.baseIndex());
    out << d.isDirty();
    putTimers(out, d.liveTimeoutTimer(), d.monitoringTimer());
    return bytes;
}

QByteArray amp2State(const Tav::Amp2MockDevice &d)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    putCommonState(out, d, d.presets(), d.presetList());
    putCusCons(out, d.cusCons());
    out << d.currentPresetIndex() << d.isModified() << d.hasPasswordHash();
    putTimers(out, d.liveTimeoutTimer(), d.monitoringTimer());
    return bytes;
}

QByteArray weqState(const Tav::WeqMockDevice &d)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    putCommonState(out, d, d.presets(), d.presetList());
    for (const Tav::WeqMockDevice::EncoderEntry &e : d.encoderTable()) {
        putIndex(out, e.index);
        out << e.encoder1 << e.encoder2 << e.value << e.page;
    }
    out << d.presetListVersion() << d.isDirty() << d.encoder1() << d.encoder2();
    return bytes;
}

// One demo device across inputs. A change of its live preset is told by the preset's signals (or by another
// preset taking its place), every other change by the state text.
template<typename Device> class KeptDevice
{
public:
    KeptDevice(std::function<std::unique_ptr<Device>()> make, std::function<QByteArray(const Device &)> state)
        : m_make(std::move(make)), m_state(std::move(state))
    {
        remake();
    }

    Device &device() { return *m_device; }

    // After an input: made again when the input changed it.
    void restore()
    {
        if (!m_liveChanged && m_live && m_device->livePreset() == m_live.data() &&
            m_state(*m_device) == m_madeState)
            return;
        remake();
    }

private:
    void remake()
    {
        m_device.reset();
        OstFuzz::deleteDeferred();
        m_device = m_make();
        m_live = m_device->livePreset();
        m_liveChanged = false;
        const auto changed = [this] { m_liveChanged = true; };
        QObject::connect(m_live.data(), &Ost::DPreset::valueChanged, m_device.get(), changed);
        QObject::connect(m_live.data(), &Ost::DPreset::structureChanged, m_device.get(), changed);
        QObject::connect(m_live.data(), &Ost::DPreset::presetAboutToChange, m_device.get(), changed);
        m_madeState = m_state(*m_device);
    }

    std::function<std::unique_ptr<Device>()> m_make;
    std::function<QByteArray(const Device &)> m_state;
    std::unique_ptr<Device> m_device;
    QPointer<const Ost::DPreset> m_live;
    bool m_liveChanged = false;
    QByteArray m_madeState;
};

struct DemoDevices
{
    KeptDevice<Tav::KyrMockDevice> kyr{
        [] {
            static const std::unique_ptr<Ost::DPreset> live = binaryTestRepo().preset(6500);
            auto d = std::make_unique<Tav::KyrMockDevice>(demoDeviceData(154), &binaryTestRepo(), 0x0154D3A0);
            d->setLivePreset(*live);
            return d;
        },
        kyrState};
    KeptDevice<Tav::Amp2MockDevice> amp2{
        [] {
            static const std::unique_ptr<Ost::DPreset> live(Tav::buildAmpMapping(binaryTestRepo()));
            auto d = std::make_unique<Tav::Amp2MockDevice>(demoDeviceData(176), &binaryTestRepo(), 0x00B00001,
                                                           true);
            d->setLivePreset(*live);
            return d;
        },
        amp2State};
    KeptDevice<Tav::WeqMockDevice> weq{
        [] {
            static const std::unique_ptr<Ost::DPreset> live = binaryTestRepo().preset(252);
            auto d = std::make_unique<Tav::WeqMockDevice>(demoDeviceData(273), &binaryTestRepo(), 0x01110001);
            d->setLivePreset(*live);
            return d;
        },
        weqState};
};

DemoDevices *g_demoDevices = nullptr;

} // namespace

// The device's timers need an application.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    static DemoDevices devices;
    g_demoDevices = &devices;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    const QByteArray in = OstFuzz::bytes(data, size);
    // Meter values come from a counter the devices share.
    Tav::KyrMockDevice::resetLevelCounter();
    Tav::WeqMockDevice::resetLevelCounter();
    demoFeed(g_demoDevices->kyr.device(), in);
    demoFeed(g_demoDevices->amp2.device(), in);
    demoFeed(g_demoDevices->weq.device(), in);
    OstFuzz::deleteDeferred();
    g_demoDevices->kyr.restore();
    g_demoDevices->amp2.restore();
    g_demoDevices->weq.restore();
    return 0;
}
