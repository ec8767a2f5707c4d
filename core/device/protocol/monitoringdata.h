#pragma once

#include <QByteArray>
#include <QHash>
#include <QMetaType>
#include <QPair>
#include <QVector>

namespace Ost {

// The payload of a monitoring notification: input and output levels (linear floats) and extension items.
// Readers never reach past the payload; invalid data has empty level vectors.
class MonitoringData
{
public:
    enum ExtensionTag : quint8
    {
        SpeakerSummary = 2,
        OutputRecords = 4
    };

    // One output's record after the levels, present when tag 4 is listed; 1.0, 1.0, 0 when absent.
    struct OutputRecord
    {
        float peakLimiterGain = 1.0f;
        float rmsLimiterGain = 1.0f;
        quint8 rmsValue = 0;
    };

    MonitoringData() = default;
    explicit MonitoringData(const QByteArray &payload);

    bool isValid() const { return m_valid; }
    // The notification's payload as received.
    const QByteArray &payload() const { return m_payload; }
    QVector<float> inputLevels() const;
    QVector<float> outputLevels() const;
    bool hasExtension(quint8 tag) const { return m_items.contains(tag); }

    // SpeakerSummary fields; 0 for the bytes and -1.0 for the factors without a 16-byte item.
    quint8 speakerRmsLimiterLoad() const;
    quint8 powerSupplyRmsLimiterLoad() const;
    float summaryFactor1() const;
    float summaryFactor2() const;
    float summaryFactor3() const;

    OutputRecord outputRecord(int output) const;

private:
    int summaryOffset() const;
    float floatAt(int offset) const;
    QVector<float> floats(int offset, int count) const;

    QByteArray m_payload;
    QHash<quint8, QPair<int, int>> m_items; // tag -> (offset, length)
    int m_inputCount = 0;
    int m_outputCount = 0;
    int m_inputOffset = 0;
    int m_outputOffset = 0;
    bool m_valid = false;
};

} // namespace Ost

Q_DECLARE_METATYPE(Ost::MonitoringData)
