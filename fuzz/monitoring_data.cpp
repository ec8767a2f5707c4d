// A monitoring notification's payload as a device sends it: parsing and every accessor, valid or not.

#include "core/device/protocol/monitoringdata.h"
#include "fuzz/fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    const Ost::MonitoringData d(OstFuzz::bytes(data, size));
    const QVector<float> inputs = d.inputLevels();
    const QVector<float> outputs = d.outputLevels();
    if (!d.isValid() && (!inputs.isEmpty() || !outputs.isEmpty()))
        abort();
    if (d.isValid() && (inputs.size() != data[1] || outputs.size() != data[2]))
        abort();
    for (int tag = 0; tag < 256; ++tag)
        d.hasExtension(quint8(tag));
    d.speakerRmsLimiterLoad();
    d.powerSupplyRmsLimiterLoad();
    d.summaryFactor1();
    d.summaryFactor2();
    d.summaryFactor3();
    for (int i = -1; i <= 256; ++i)
        d.outputRecord(i);
    return 0;
}
