/*
 * Turns stored presets and device data into forms the rest of the program can use or show. Stored
 * bytes become XML, names are made fit for storing, and inputs that a device lacks are collected
 * by findUninstalledInputs and rendered as an HTML list by uninstalledInputReport. The remaining
 * functions format or compute single values from their arguments and keep no state, apart from the
 * device-type names, which are built once on first use.
 */
#include "logic/presets/presetutils.h"

#include "core/preset/devicedata.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/presetcipher.h"
#include "core/preset/presetkey.h"
#include "core/preset/tiaddr.h"
#include "logic/presets/devicetexts.h"
#include "logic/presets/devicetypes.h"
#include "logic/presets/inputchoices.h"
#include "logic/presets/presetrowsource.h"

#include <QCoreApplication>
#include <QHash>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace Tav {

// Bounds must stay in ascending order, as the first one above the value counts: 3 falls under
// bound 5 and steps by 0.2, while exactly 1 already belongs to bound 2 and steps by 0.1. The
// largest double closes the table so that ordinary values find an entry.
const QVector<std::pair<double, double>> eqStepTable = {
    {1, 0.05}, {2, 0.1}, {5, 0.2},  {10, 0.5}, {20, 1},
    {50, 2},   {100, 5}, {200, 10}, {500, 20}, {std::numeric_limits<double>::max(), 50},
};

const QList<Ost::TIAddr> inputTypePattern =
    Ost::TIAddr::pattern({"device", "input", Ost::TIAddr::AnyIndex{}, "inputtype"});

QByteArray presetXmlFromStored(const QByteArray &stored)
{
    static const QByteArray xmlDeclaration("<?xml version=\"1.0\"");
    if (stored.startsWith(xmlDeclaration))
        return stored;
    bool ok = false;
    // Reached only for bytes without the XML declaration; ok is the sole sign of failure, so it is
    // tested before the result is used.
    const QByteArray plain = Ost::decryptPreset(stored, Ost::presetKeyText(), &ok);
    if (!ok)
        throw Ost::Exception(QStringLiteral("CRC mismatch. Preset is corrupted."));
    return plain;
}

QString sanitizedPresetName(const QString &name)
{
    // The Unicode option makes \w cover letters such as é or ж, which would otherwise turn into
    // underscores.
    static const QRegularExpression disallowed(QStringLiteral("[^\\w() ]"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    // Trimming comes first, so outer blanks neither use up length nor hide an empty name: "
    // Main/Left " becomes "Main_Left".
    QString result = name.trimmed();
    result.replace(disallowed, QStringLiteral("_"));
    result.truncate(Ost::DPreset::maxNameLength());
    if (result.isEmpty())
        return QCoreApplication::translate("Ost::DPreset", "(unnamed)");
    return result;
}

UninstalledInputs findUninstalledInputs(const PresetRowSource &presets, const Ost::DeviceData &device)
{
    const QVector<int> choices = inputChoiceIdsForDeviceType(device);
    UninstalledInputs result;
    for (int row = 0; row < presets.presetRowCount(); ++row) {
        // A row whose stored preset did not parse has nothing to report.
        const Ost::DPreset *preset = presets.cachedPreset(row);
        if (!preset)
            continue;
        // One entry per input, so a preset with two such inputs is listed twice, even for the same
        // type.
        for (const QVariant &value : preset->valuesAt(inputTypePattern)) {
            const int type = value.toInt();
            if (!choices.contains(type))
                result.append({presets.nameAt(row), type});
        }
    }
    return result;
}

QString uninstalledInputReport(const UninstalledInputs &inputs)
{
    QString report = QStringLiteral("<ul>");
    for (const auto &input : inputs) {
        // Both texts go into a single arg call, so a "%2" inside a preset name is not taken for a
        // placeholder.
        report += QCoreApplication::translate(
                      "Tav", "<li>In preset \"%1\": Reference to uninstalled input \"%2\"</li>")
                      .arg(input.first, inputTypeCaptions.value(input.second));
    }
    report += QStringLiteral("</ul>");
    return report;
}

QString eqBandText(const Ost::EqBand &band)
{
    // Indexed by the filter type, 4 being "Bell". Labels are padded to four characters so that
    // lines align in a fixed-width font; a type outside the table gets no label.
    static const char *const typeTexts[] = {"LP6 ", "LP12", "HP6 ", "HP12", "Bell", "LS6 ",
                                            "LS12", "HS6 ", "HS12", "AP6 ", "AP12"};
    const Ost::BiquadParam &p = band.first;
    QString text;
    if (p.type >= 0 && p.type < int(std::size(typeTexts)))
        text = QLatin1String(typeTexts[p.type]);
    text += band.second ? QStringLiteral("  (on): ") : QStringLiteral(" (off): ");
    text += QStringLiteral("f=%1Hz, g=%2dB, q=%3")
                .arg(QString::number(p.frequency, 'f', 1), QString::number(p.gain, 'f', 1),
                     QString::number(p.quality, 'f', 2));
    return text;
}

Ost::FrequencyGrid linearFrequencyGrid(double sampleRate)
{
    quint64 points = 32769;
    if (sampleRate <= 48000.0)
        points = 8193;
    else if (sampleRate <= 96000.0)
        points = 16385;
    // Dividing by points - 1 puts the last point exactly on π·fs, half the sample rate. At 48000
    // Hz the step is 48000·π/8192, about 18.4 rad/s or 2.93 Hz, and 96000 and 192000 Hz give the
    // same spacing.
    return Ost::FrequencyGrid{sampleRate, points, sampleRate * M_PI / double(points - 1), 0.0};
}

Ost::DelayValue delayWithUnitAt(const Ost::DPreset &preset, const Ost::TIAddr &address, int unit)
{
    const double value = preset.contains(address) ? preset.value(address).toDouble() : 0.0;
    return Ost::convertDelay(value, unit, 20.0, Ost::presetSampleRate(&preset));
}

quint16 defaultModelIdForVendor(quint8 vendorId)
{
    return vendorsWithoutModelId.contains(vendorId) ? quint16(0xffff) : quint16(1);
}

namespace {

// The static is filled by the first call, and C++ guarantees that concurrent first calls build it
// once. buildDeviceTypeNames lets a caller pay that cost early.
const QHash<int, QString> &deviceTypeNames()
{
    // Every type that has a developer or user preset type of its own.
    static const QHash<int, QString> names = [] {
        QHash<int, QString> table;
        QVector<int> types = {64, 65, 72, 176, 257, 273, 1025};
        for (int t = 128; t <= 157; ++t)
            types.append(t);
        for (int t : types)
            table.insert(t, QStringLiteral("DSP type %1").arg(t));
        return table;
    }();
    return names;
}

} // namespace

QString deviceTypeName(int deviceTypeId)
{
    return deviceTypeNames().value(deviceTypeId);
}

void buildDeviceTypeNames()
{
    deviceTypeNames();
}

} // namespace Tav
