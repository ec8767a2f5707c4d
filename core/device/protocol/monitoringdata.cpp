/*
 * Indexes a monitoring payload once, in the constructor, and decodes values from the kept bytes on
 * demand. The parts follow each other: four header bytes, a tag and length pair per item, the item
 * bodies, input levels, output levels, and per-output records if their tag is listed. Each part's
 * offset depends on the sizes before it, so the order of the steps matters. The level readers rely
 * on m_valid, while the summary and record readers check their own bounds.
 */
#include "core/device/protocol/monitoringdata.h"

#include <QtEndian>

#include <cstring>

namespace Ost {

namespace {

constexpr int SummarySize = 16;
constexpr int RecordSize = 12;

} // namespace

MonitoringData::MonitoringData(const QByteArray &payload) : m_payload(payload)
{
    if (payload.size() < 4)
        return;
    const auto *bytes = reinterpret_cast<const quint8 *>(payload.constData());
    const int itemCount = bytes[3];
    const int itemStart = 4 + 2 * itemCount;
    // A zero first byte or a cut-off item table leaves the object as if default-constructed, apart
    // from the kept payload.
    if (bytes[0] == 0 || payload.size() < itemStart)
        return;
    int offset = itemStart;
    for (int i = 0; i < itemCount; ++i) {
        const int length = bytes[5 + 2 * i];
        // Lengths are not compared with the payload yet, so an item may point past its end. When a
        // tag is repeated the last one wins, but the offset still moves on by both lengths.
        m_items.insert(bytes[4 + 2 * i], qMakePair(offset, length));
        offset += length;
    }
    m_inputCount = bytes[1];
    m_outputCount = bytes[2];
    m_inputOffset = offset;
    m_outputOffset = offset + 4 * m_inputCount;
    int end = m_outputOffset + 4 * m_outputCount;
    if (hasExtension(OutputRecords))
        end += RecordSize * m_outputCount;
    // Surplus bytes are accepted. Example: two items of 16 and 0 bytes, the second tagged
    // OutputRecords, with 2 inputs and 4 outputs put inputs at 24, outputs at 32 and records at
    // 48, and need 96 bytes.
    m_valid = payload.size() >= end;
}

float MonitoringData::floatAt(int offset) const
{
    if (offset < 0 || offset + 4 > m_payload.size())
        return 0.0f;
    const quint32 bits = qFromLittleEndian<quint32>(m_payload.constData() + offset);
    float value;
    // Copying the bits reinterprets them as a float without breaking aliasing rules.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

QVector<float> MonitoringData::floats(int offset, int count) const
{
    if (!m_valid)
        return {};
    QVector<float> values;
    values.reserve(count);
    for (int i = 0; i < count; ++i)
        values << floatAt(offset + 4 * i);
    return values;
}

QVector<float> MonitoringData::inputLevels() const
{
    return floats(m_inputOffset, m_inputCount);
}

QVector<float> MonitoringData::outputLevels() const
{
    return floats(m_outputOffset, m_outputCount);
}

int MonitoringData::summaryOffset() const
{
    const auto it = m_items.constFind(SpeakerSummary);
    // The bounds are tested here because items are stored even when the payload turns out too
    // short. A longer item passes, and its extra bytes go unread.
    if (it == m_items.constEnd() || it->second < SummarySize || it->first + SummarySize > m_payload.size())
        return -1;
    return it->first;
}

quint8 MonitoringData::speakerRmsLimiterLoad() const
{
    const int offset = summaryOffset();
    return offset < 0 ? 0 : quint8(m_payload.at(offset));
}

quint8 MonitoringData::powerSupplyRmsLimiterLoad() const
{
    const int offset = summaryOffset();
    return offset < 0 ? 0 : quint8(m_payload.at(offset + 1));
}

float MonitoringData::summaryFactor1() const
{
    const int offset = summaryOffset();
    return offset < 0 ? -1.0f : floatAt(offset + 4);
}

float MonitoringData::summaryFactor2() const
{
    const int offset = summaryOffset();
    return offset < 0 ? -1.0f : floatAt(offset + 8);
}

float MonitoringData::summaryFactor3() const
{
    const int offset = summaryOffset();
    return offset < 0 ? -1.0f : floatAt(offset + 12);
}

MonitoringData::OutputRecord MonitoringData::outputRecord(int output) const
{
    OutputRecord record;
    if (!hasExtension(OutputRecords) || output < 0 || output >= m_outputCount)
        return record;
    // Records start after the last output level. With outputs at 32 and four of them, output 2 is
    // read at 32 + 16 + 24 = 72.
    const int offset = m_outputOffset + 4 * m_outputCount + RecordSize * output;
    if (offset + RecordSize > m_payload.size())
        return record;
    record.peakLimiterGain = floatAt(offset);
    record.rmsLimiterGain = floatAt(offset + 4);
    record.rmsValue = quint8(m_payload.at(offset + 8));
    return record;
}

} // namespace Ost
