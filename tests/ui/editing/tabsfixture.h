#pragma once

// Helpers of the designer-tab tests: the stored form of a project preset as sqlite3 reads it, a context whose
// values a test sets, and a preset manager with a project component.

#include "core/preset/amplifiercharacteristic.h"
#include "core/preset/dpreset.h"
#include "core/preset/inputtype.h"
#include "core/preset/presetcipher.h"
#include "core/preset/presetcontext.h"
#include "core/preset/presetkey.h"
#include "tests/ui/editing/projectfixture.h"

#include <QBuffer>
#include <QHash>

#include <memory>

namespace OstTest {

// The preset stored under the name, read back from the file with sqlite3 and decrypted here.
inline std::unique_ptr<Ost::DPreset> storedPresetNamed(const QString &databaseFile, const QString &name)
{
    const QString hex = sqliteShell(
        databaseFile, QStringLiteral("SELECT hex(xml) FROM presets WHERE name = '%1';").arg(name));
    bool ok = false;
    QByteArray xml = Ost::decryptPreset(QByteArray::fromHex(hex.toLatin1()), Ost::presetKeyText(), &ok);
    if (!ok)
        return nullptr;
    QBuffer buffer(&xml);
    buffer.open(QIODevice::ReadOnly);
    return Ost::DPreset::readXml(&buffer, &builtInRepository());
}

class TabsContext : public Ost::PresetContext
{
public:
    QHash<Ost::TIAddr, QVariant> values;

    QVariant value(const Ost::TIAddr &address) const override { return values.value(address); }
    bool contains(const Ost::TIAddr &address) const override { return values.contains(address); }

    void set(const Ost::TIAddr &address, const QVariant &value)
    {
        values.insert(address, value);
        Q_EMIT valueChanged(address);
    }
    void setAvailableInputs(const QList<int> &types)
    {
        QList<Ost::Inputtype> list;
        for (int t : types)
            list << Ost::Inputtype(t);
        set(Ost::TIAddr{"context", "available-inputs"}, QVariant::fromValue(list));
    }
    // The characteristic must outlive the context.
    void setCharacteristic(const Ost::AmplifierCharacteristic *c)
    {
        set(Ost::TIAddr{"context", "amplifier-characteristic"}, QVariant::fromValue(c));
    }
};

class ComponentPresetManager : public FakePresetManager
{
public:
    Ost::AmplifierCharacteristic *projectComponent() const override { return component; }
    Ost::AmplifierCharacteristic *component = nullptr;
};

} // namespace OstTest
