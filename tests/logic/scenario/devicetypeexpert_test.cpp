// Names under which found devices are shown.

#include "logic/scenario/devicetypeexpert.h"

#include "tests/core/device/support/stubdevice.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The stub device with one entry of the type, zero elsewhere.
class ExpertTestDevice : public OstTest::StubDevice
{
public:
    // The type goes into the first two bytes of the entry, low byte first: 176 becomes B0 00.
    explicit ExpertTestDevice(int type)
    {
        QByteArray entry(Ost::DeviceData::EntrySize, '\0');
        qToLittleEndian<quint16>(quint16(type), entry.data());
        data = Ost::DeviceData::fromEntries({entry});
    }
};

} // namespace

TEST(DeviceTypeExpert, NamesTheDeviceTypeOrUnknown)
{
    // 128 and 127 lie on either side of the limit: from 128 up the number itself is shown, below
    // it the device counts as unknown.
    const struct
    {
        int type;
        const char *name;
    } cases[] = {{176, "DSP type 176"},
                 {273, "DSP type 273"},
                 {128, "DSP type 128"},
                 {127, "-- unknown --"},
                 {0, "-- unknown --"}};
    // A bare QObject stands in for the library, so the names come from the type number alone.
    auto library = std::make_unique<QObject>();
    const Tav::Qem::DeviceTypeExpert expert(library.get());
    const Tav::DeviceTypeExpert &seam = expert;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        const ExpertTestDevice device(c.type);
        // The model key makes no difference to these names.
        for (bool withModelKey : {false, true}) {
            EXPECT_EQ(seam.displayName(&device, withModelKey), QString::fromLatin1(c.name));
            // The free function gives the same name without a library.
            EXPECT_EQ(Tav::Qem::deviceDisplayName(&device, nullptr, withModelKey),
                      QString::fromLatin1(c.name));
        }
    }
    // No device at all gives a question mark, which differs from the text for an unknown type.
    EXPECT_EQ(seam.displayName(nullptr, true), QStringLiteral("?"));
    // A library that is gone is not looked at.
    library.reset();
    const ExpertTestDevice device(176);
    EXPECT_EQ(seam.displayName(&device, false), QStringLiteral("DSP type 176"));
}
