#pragma once

// Demo devices holding custom controllers, registered with the real device manager on 127.0.0.1: Kyr mocks
// that record the live custom-control commands they get and can answer list reads with BUSY or another error,
// or report a second component with its own list.

#include "core/device/devices/cuscondefinition.h"
#include "core/device/protocol/abstractdevicecommandfactory.h"
#include "core/device/requests/cusconrequests.h"
#include "core/device/requests/simplecommandrequest.h"
#include "core/preset/dpreset.h"
#include "logic/demo/kyrmockdevice.h"
#include "logic/demo/mockfactory.h"
#include "logic/devices/devicemanager.h"

#include "tests/core/binary/binarytestrepo.h"
#include "tests/core/device/support/requestrunner.h"
#include "tests/logic/demo/mocktestsupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>
#include <memory>

// Readable failures.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList &l, std::ostream *os)
{
    *os << l.join(QStringLiteral(" | ")).toStdString();
}

namespace CusTest {

constexpr int kWaitMs = 10000;

inline Ost::DeviceData kyrData(const Ost::FirmwareVersionNumber &fw = Ost::FirmwareVersionNumber(0, 102, 0, 100),
                               quint16 type = 154)
{
    Tav::MockDescription d = Tav::defaultMockDescription(&binaryTestRepo());
    d.setDeviceTypeId(type);
    d.setFirmwareVersion(fw);
    return d.deviceData;
}

class TestKyr : public Tav::KyrMockDevice
{
    Q_OBJECT
public:
    TestKyr(const Ost::DeviceData &data, quint32 uid) : Tav::KyrMockDevice(data, &binaryTestRepo(), uid)
    {
        setResponseDelay(1);
        setLivePreset(*binaryTestRepo().preset(6500));
    }

    // A second component whose list leaves out the last controller.
    void setTwoComponents()
    {
        m_twoComponents = true;
        commandFactories().first()->setComponentCount(2);
    }
    int componentCount() const override { return m_twoComponents ? 2 : 1; }

    Response handlePacket(const Ost::DeviceCommand &cmd) override
    {
        const Ost::AbstractHeader &h = *cmd.header();
        const QByteArray payload = h.payload();
        if (h.messageType() == 14)
            liveCmds << payload;
        if (h.messageType() == 16 && h.isRequest() && !noValuesOf.isEmpty() && payload.contains(noValuesOf))
            throw Ost::MockDeviceError(Ost::DeviceErrorCode::UnknownResource);
        const bool listRead = h.messageType() == 3 && h.isRequest() && !payload.isEmpty() && payload.at(0) == 2;
        if (h.messageType() == 13 && h.isRequest())
            ++definitionReads;
        if (listRead) {
            ++listReads;
            if (!listRefusals.empty()) {
                const int code = listRefusals.front();
                listRefusals.pop_front();
                throw Ost::MockDeviceError(Ost::DeviceErrorCode::Code(code));
            }
        }
        Response r = Tav::KyrMockDevice::handlePacket(cmd);
        if (listRead && !listAnswer.isEmpty())
            r.blockData = listAnswer;
        if (listRead && m_twoComponents && h.component() == 1 && r.blockData.size() > 4)
            r.blockData.chop(Ost::CusConDefinition::ListEntrySize);
        return r;
    }

    QList<QByteArray> liveCmds;
    int listReads = 0;
    int definitionReads = 0;
    QByteArray listAnswer;        // when set, what every list read answers
    std::deque<int> listRefusals; // error codes, one list read each
    QByteArray noValuesOf;        // value reads of this controller are refused

private:
    bool m_twoComponents = false;
};

inline Ost::CusConCtlDefinition control(const QByteArray &name, Ost::CusConCtlType type,
                                        const QVector<Ost::CusConConnection> &connections,
                                        const QVector<Ost::CusConEqBand> &bands = {})
{
    Ost::CusConCtlDefinition c;
    c.name = name;
    c.type = type;
    c.connections = connections;
    c.eq = Ost::CusConEqValue(bands);
    return c;
}

inline Ost::CusConDefinitionPtr definition(const QByteArray &name, int devices,
                                           const QVector<Ost::CusConCtlDefinition> &controls)
{
    auto d = std::make_shared<Ost::CusConDefinition>();
    d->name = name;
    d->displayNameBytes = "Ctl " + name;
    d->displayBlockSize = Ost::CusConDefinition::WrittenDisplayBlockSize;
    d->displayColour = QColor(10, 20, 30);
    d->id = devices;
    d->controls = controls;
    return d;
}

// The 64-byte list entry a device answers for the definition.
inline QByteArray listEntry(const Ost::CusConDefinition &d)
{
    QByteArray name = d.displayNameBytes.left(32);
    name.append(QByteArray(32 - name.size(), '\0'));
    return d.listEntry() + name;
}

inline bool submit(Ost::Device *device, const Ost::CusConDefinitionPtr &d)
{
    auto *r = new Ost::SubmitCusConDefinitionRequest(device, d);
    r->send();
    return OstTest::runRequest(r).finished;
}

// Field by field as Python's struct reads a live command: flags, zero, id, index, type, then the payload as
// raw bytes in hex.
inline QStringList decodeLiveCmds(const QList<QByteArray> &cmds)
{
    QString hex;
    for (const QByteArray &c : cmds)
        hex += QString::fromLatin1(c.toHex()) + QLatin1Char(' ');
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import struct,sys\n"
                             "for h in sys.argv[1].split():\n"
                             "    b = bytes.fromhex(h)\n"
                             "    f, z, i, n, t = struct.unpack_from('<BB23sBB', b)\n"
                             "    print(f, z, i.rstrip(b'\\0').decode(), n, t, b[27:].hex())\n"),
              hex});
    EXPECT_TRUE(py.waitForFinished(kWaitMs));
    EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().constData();
    return QString::fromLatin1(py.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The device manager on 127.0.0.1 (no poll is started) and the demo devices registered with it. The devices
// outlive the manager; pending answers are drained before either goes.
class Rig : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Tav::resetMockUniqueIdCounter();
        manager = std::make_unique<Tav::DeviceManager>(const_cast<BinaryTestRepo *>(&binaryTestRepo()),
                                                       QHostAddress(QStringLiteral("127.0.0.1")), 0, 1000);
    }
    void TearDown() override
    {
        QTest::qWait(20);
        endUsers();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        manager->stopConnectionPulses();
        QTest::qWait(20);
        manager.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        devices.clear();
    }
    // What the test made on top of the devices goes first.
    virtual void endUsers() {}

    TestKyr *kyr(quint32 uid, const Ost::DeviceData &data = kyrData(), bool registered = true)
    {
        devices.push_back(std::make_unique<TestKyr>(data, uid));
        auto *d = static_cast<TestKyr *>(devices.back().get());
        if (registered)
            manager->addDevice(d);
        return d;
    }
    Ost::MockDevice *amp2()
    {
        Tav::MockDescription d = Tav::defaultMockDescription(&binaryTestRepo());
        d.setDeviceTypeId(176);
        devices.emplace_back(Tav::createMockDevice(d, false));
        devices.back()->setResponseDelay(1);
        manager->addDevice(devices.back().get());
        return devices.back().get();
    }

    std::vector<std::unique_ptr<Ost::MockDevice>> devices;
    std::unique_ptr<Tav::DeviceManager> manager;
};

} // namespace CusTest
