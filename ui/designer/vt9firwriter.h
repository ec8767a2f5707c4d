#pragma once

// Writes a VT9 preset as a VT9 FIR data file: per mapped channel its limiter values and its FIR coefficients,
// scaled to a 0 dB peak response (all channels lowered together when a coefficient would exceed 1), the
// removed gain moved into the pass-band gain. Plain XML or enciphered with the preset cipher. Stateless; GUI
// thread.

#include <QByteArray>
#include <QString>
#include <QVector>

class QDomElement;

namespace Ost {
class DPreset;
}
namespace Tav {
class SignalFlowSim;
}

class Vt9FirWriter
{
public:
    // False, with the reason, when the preset cannot be exported or the file not written; the file is
    // replaced only by a complete one.
    bool exportFile(const Ost::DPreset &preset, const QString &path, const Tav::SignalFlowSim *simulation,
                    bool encipher, QString *reason = nullptr) const;
    // The serialised document for the four channels' outputs (−1: channel left out). The mapping must have
    // passed refusal().
    QByteArray createDocument(const Ost::DPreset &preset, const Tav::SignalFlowSim *simulation,
                              const QVector<int> &mapping) const;
    // Why the mapped outputs cannot be exported and what to do about it, or empty: a mapped output the preset
    // lacks, without a computed FIR, with no taps, all-zero taps or a silent response.
    static QString refusal(const Ost::DPreset &preset, const Tav::SignalFlowSim *simulation,
                           const QVector<int> &mapping);
    static void appendValueElement(QDomElement &parent, const QString &tag, const QString &unit,
                                   const QString &text);
};
