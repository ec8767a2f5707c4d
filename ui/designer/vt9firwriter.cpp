/*
 * Writes the FIR taps, gains and limiter data of the outputs mapped to the four VT9 channels as
 * XML, enciphered on request. exportFile() leads through the steps: it checks that the channel map
 * exists, lets refusal() look for an output without a usable FIR, builds the document and saves
 * it. The order is needed, because createDocument() uses the computed filters without checking
 * them and relies on refusal() having passed. A negative entry in the map leaves its channel out.
 */
#include "ui/designer/vt9firwriter.h"

#include "core/dsp/firfilter.h"
#include "core/preset/dpreset.h"
#include "core/preset/floatvector.h"
#include "core/preset/presetcipher.h"
#include "core/preset/presetkey.h"
#include "core/preset/tiaddr.h"
#include "logic/curves/fullcurveid.h"
#include "logic/curves/signalflowsim.h"
#include "logic/presets/presetadaptation.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDomDocument>
#include <QLocale>
#include <QMap>
#include <QSaveFile>

#include <cmath>
#include <set>

using Ost::TIAddr;

namespace {

// For example, outputAddr(2, "delay") is device/output[2]/delay.
TIAddr outputAddr(int n, const char *tag)
{
    return TIAddr{"device", "output", n}.child(QString::fromLatin1(tag));
}

// Values copied from the preset as stored: integers in decimal, doubles in the shortest form that reads back.
QString storedText(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::Double:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::Float:
        return QString::number(double(value.toFloat()), 'g', QLocale::FloatingPointShortest);
    default:
        return value.toString();
    }
}

// C's "%g": six significant digits, whatever the locale.
QString cNumber(double value)
{
    return QString::asprintf("%g", value);
}

// Null without a simulation, and also when the filter found for the output is not a FirFilter.
const Ost::FirFilter *computedFir(const Tav::SignalFlowSim *simulation, int n)
{
    if (!simulation)
        return nullptr;
    Tav::FullCurveId id;
    id.kind = Tav::FullCurveId::Fir;
    id.direction = Tav::FullCurveId::Output;
    id.index = n;
    return dynamic_cast<const Ost::FirFilter *>(simulation->filterOf(id));
}

// The output's taps as its row holds them once the working preset is stored: a FIR the simulation computes
// (algorithm id 0) goes into the row only with the next write, so a clean row still holds stale or no taps.
Ost::FloatVector tapsOf(const Ost::DPreset &preset, const Tav::SignalFlowSim *simulation, int n)
{
    const TIAddr algorithm = outputAddr(n, "crossover-fir").child(QStringLiteral("algorithm-id"));
    const TIAddr inputType = outputAddr(n, "inputtype");
    // An output without an algorithm id is not taken as computed, nor is one whose input type is
    // 16; a missing input type does not stand in the way.
    const bool computed = preset.contains(algorithm) && preset.value(algorithm).toInt() == 0 &&
                          !(preset.contains(inputType) && preset.value(inputType).toInt() == 16);
    const Ost::FirFilter *fir = computed ? computedFir(simulation, n) : nullptr;
    // The row's taps serve for FIRs that are not computed and also when the simulation has no
    // filter to offer.
    if (!fir)
        return preset.value(outputAddr(n, "fir")).value<Ost::FloatVector>();
    // Stored last tap first, as writing the FIR into the row does.
    const std::vector<float> &taps = fir->taps();
    // Taps a, b, c become c, b, a. createDocument() runs through them backwards and so restores
    // the filter's own order.
    return Ost::FloatVector(taps.crbegin(), taps.crend());
}

// The largest absolute tap, the first one on ties.
float largestTap(const Ost::FloatVector &taps)
{
    // Stays 0 for an empty vector or one of zeros only, which refusal() takes as having no FIR.
    float largest = 0.0f;
    for (float t : taps)
        if (std::fabs(t) > largest)
            largest = std::fabs(t);
    return largest;
}

// The output index for each channel, counted from 0; negative for none. exportFile() makes sure
// beforehand that all four entries exist.
QVector<int> mappingOf(const Ost::DPreset &preset)
{
    QVector<int> mapping;
    for (int k = 0; k < 4; ++k)
        mapping << preset.value(TIAddr{"device", "output-map", k}).toInt();
    return mapping;
}

} // namespace

// Returns the text for the first mapped output that cannot be exported, or an empty string when
// there is nothing against it. A map with only negative entries passes too and gives a document
// without channel data.
QString Vt9FirWriter::refusal(const Ost::DPreset &preset, const Tav::SignalFlowSim *simulation,
                              const QVector<int> &mapping)
{
    const int outputs = preset.childCount(TIAddr{"device"}, QStringLiteral("output"));
    for (int k = 0; k < mapping.size(); ++k) {
        const int n = mapping.at(k);
        if (n < 0)
            continue;
        const QString text =
            QCoreApplication::translate("Vt9FirWriter", "No computed FIR for Out %1.").arg(n + 1) +
            QLatin1Char(' ');
        // Comes before the lookups below, which need an existing output. Numbers are shown counted
        // from 1: entry 5 in channel 0 is reported as Out 6 and VT9 Channel 1.
        if (n >= outputs)
            return text + QCoreApplication::translate(
                              "Vt9FirWriter", "The preset has no Out %1: choose one of its outputs for "
                                              "VT9 Channel %2.")
                              .arg(n + 1)
                              .arg(k + 1);
        const Ost::FirFilter *fir = computedFir(simulation, n);
        // createDocument() takes logarithms of the peak magnitude and of the largest tap, so both
        // must be above zero, and the peak finite.
        const bool computed = fir && fir->peakMagnitude() > 0.0f && std::isfinite(fir->peakMagnitude());
        if (computed && largestTap(tapsOf(preset, simulation, n)) > 0.0f)
            continue;
        // What to do depends on the output's FIR choice in the crossover tab.
        const TIAddr active = outputAddr(n, "crossover-fir").child(QStringLiteral("active"));
        const TIAddr algorithm = outputAddr(n, "crossover-fir").child(QStringLiteral("algorithm-id"));
        const int id = preset.contains(algorithm) ? preset.value(algorithm).toInt() : 0;
        // Asked before the algorithm, since an FIR that is switched off explains the lack of taps
        // whatever its algorithm.
        if (!preset.contains(active) || !preset.value(active).toBool())
            return text + QCoreApplication::translate(
                              "Vt9FirWriter", "Its FIR is off: switch on the FIR of Out %1 in the Crossover "
                                              "tab, wait until it is computed, then export again.")
                              .arg(n + 1);
        if (id == Tav::importedFirAlgorithmId)
            return text + QCoreApplication::translate(
                              "Vt9FirWriter", "Its imported FIR holds no taps: import one for Out %1 in "
                                              "the Crossover tab.")
                              .arg(n + 1);
        return text + QCoreApplication::translate("Vt9FirWriter",
                                                  "Check the FIR settings of Out %1 in the Crossover tab and "
                                                  "export again once its FIR is computed.")
                          .arg(n + 1);
    }
    return QString();
}

// Returns false on failure and then fills reason, which may be null; on success reason is left
// untouched.
bool Vt9FirWriter::exportFile(const Ost::DPreset &preset, const QString &path,
                              const Tav::SignalFlowSim *simulation, bool encipher, QString *reason) const
{
    // A project may hold a preset of another layout under the VT9 type: it has no channel map to read.
    for (int k = 0; k < 4; ++k) {
        if (!preset.contains(TIAddr{"device", "output-map", k})) {
            if (reason)
                *reason =
                    QCoreApplication::translate("Vt9FirWriter", "The preset is not a VT9 preset: it has "
                                                                "no channel map.");
            return false;
        }
    }
    const QVector<int> mapping = mappingOf(preset);
    QStringList mapped;
    for (int n : mapping)
        mapped << QString::number(n);
    qDebug().noquote() << "Exporting to" << path << ", mapping:"
                       << "(" + mapped.join(QStringLiteral(", ")) + ")";
    const QString refused = refusal(preset, simulation, mapping);
    if (!refused.isEmpty()) {
        if (reason)
            *reason = refused;
        return false;
    }
    QByteArray bytes = createDocument(preset, simulation, mapping);
    if (encipher)
        bytes = Ost::encryptPreset(bytes, Ost::presetKeyText());
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // export leaves an existing file as it was.
    QSaveFile file(path);
    // The order counts: commit() is reached only after every byte was accepted.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (reason)
            *reason = file.errorString();
        return false;
    }
    return true;
}

// Each non-negative entry of mapping must have passed refusal(): computedFir() is dereferenced
// below without a null check.
QByteArray Vt9FirWriter::createDocument(const Ost::DPreset &preset, const Tav::SignalFlowSim *simulation,
                                        const QVector<int> &mapping) const
{
    QDomDocument document;
    document.appendChild(document.createProcessingInstruction(
        QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
    QDomElement root = document.createElement(QStringLiteral("vt9-firdata"));
    root.setAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    document.appendChild(root);
    appendValueElement(root, QStringLiteral("name"), QString(),
                       storedText(preset.value(TIAddr{"device", "name"})));
    appendValueElement(root, QStringLiteral("samplingrate"), QString(),
                       storedText(preset.value(TIAddr{"device", "samplerate"})));

    // A set, so that an output feeding several channels is measured once.
    std::set<int> outputs;
    for (int n : mapping)
        if (n >= 0)
            outputs.insert(n);
    QMap<int, float> peakDb;
    QMap<int, float> largest;
    for (int n : outputs) {
        // The peak magnitude in dB: 2 gives about 6.02, 0.5 about -6.02.
        peakDb[n] = 20.0f * std::log10(computedFir(simulation, n)->peakMagnitude());
        largest[n] = largestTap(tapsOf(preset, simulation, n));
    }
    float extra = 0.0f;
    if (!outputs.empty()) {
        int loudest = *outputs.begin();
        // The output with the largest absolute tap; on ties the lowest output number stays.
        for (int n : outputs)
            if (largest[n] > largest[loudest])
                loudest = n;
        // Scaling by the peak alone could push taps above 1. With a peak of 0.5 and a largest tap
        // of 1, extra is 0 - (-6.02) = 6.02 dB, g becomes 0 and the tap stays 1 instead of growing
        // to 2. If the largest tap does not exceed the peak, nothing is added.
        extra = 20.0f * std::log10(largest[loudest]) - peakDb[loudest];
        if (!(extra > 0.0f))
            extra = 0.0f;
    }

    for (int k = 0; k < mapping.size(); ++k) {
        const int n = mapping.at(k);
        if (n < 0)
            continue;
        // The same extra goes to all channels; only the peak differs from output to output.
        const float g = peakDb[n] + extra;
        QDomElement channel = document.createElement(QStringLiteral("channel-data"));
        // The number is the channel's place in the map, from 0, not the number of the output.
        channel.setAttribute(QStringLiteral("number"), QString::number(k));
        root.appendChild(channel);
        // The factor is ln(10) / 20, so this is 10^(-g / 20): g = 6.02 dB halves the taps.
        const float scale = std::exp(-g * 0.115129255f);
        Ost::FloatVector taps = tapsOf(preset, simulation, n);
        QString coeffs;
        // One coefficient per line, last stored tap first, which undoes the reversed order of the
        // row.
        for (int i = taps.size() - 1; i >= 0; --i)
            coeffs += cNumber(double(taps.at(i) * scale)) + QLatin1Char('\n');
        const float extgain = preset.value(outputAddr(n, "extgain")).toFloat();
        // The g dB taken out of the taps is added here, so the channel's overall gain is kept.
        // With extgain 38 and g 6 the element reads 38 + 6 - 32 = 12.
        appendValueElement(channel, QStringLiteral("passband-gain"), QStringLiteral("dB"),
                           cNumber(double(extgain + g - 32.0f)));
        appendValueElement(channel, QStringLiteral("downsampling"), QString(), QStringLiteral("1"));
        appendValueElement(channel, QStringLiteral("pre-delay"), QString(),
                           storedText(preset.value(outputAddr(n, "delay"))));
        QDomElement limiter = document.createElement(QStringLiteral("limiter"));
        limiter.setAttribute(QStringLiteral("reference"), QStringLiteral("amp-output"));
        channel.appendChild(limiter);
        const TIAddr output{"device", "output", n};
        appendValueElement(limiter, QStringLiteral("amp-gain"), QStringLiteral("dB"),
                           storedText(preset.value(outputAddr(n, "extgain"))));
        appendValueElement(limiter, QStringLiteral("amp-rms-power"), QStringLiteral("W"),
                           storedText(preset.value(outputAddr(n, "maxw"))));
        appendValueElement(limiter, QStringLiteral("speaker-rms-power"), QStringLiteral("W"),
                           storedText(preset.value(output + TIAddr{"rmslimiter", "powerthreshold"})));
        appendValueElement(limiter, QStringLiteral("speaker-rms-time"), QStringLiteral("s"),
                           storedText(preset.value(output + TIAddr{"rmslimiter", "timeconstant"})));
        appendValueElement(limiter, QStringLiteral("speaker-peak-power"), QStringLiteral("W"),
                           storedText(preset.value(output + TIAddr{"peaklimiter", "powerthreshold"})));
        appendValueElement(limiter, QStringLiteral("impedance"), QString(),
                           storedText(preset.value(outputAddr(n, "impedance"))));
        appendValueElement(channel, QStringLiteral("coeffs"), QString(), coeffs);
    }
    return document.toByteArray(1);
}

// An empty unit gives an element without the attribute. Special characters in the text are escaped
// when the document is serialized.
void Vt9FirWriter::appendValueElement(QDomElement &parent, const QString &tag, const QString &unit,
                                      const QString &text)
{
    // QDom handles share their data, so this is the parent's own document and not a copy of it;
    // new nodes are created from it.
    QDomDocument document = parent.ownerDocument();
    QDomElement element = document.createElement(tag);
    if (!unit.isEmpty())
        element.setAttribute(QStringLiteral("unit"), unit);
    element.appendChild(document.createTextNode(text));
    parent.appendChild(element);
}
