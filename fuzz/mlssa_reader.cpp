// An MLSSA .frq file opened from disk and read whole, as the measurement import does.

#include "core/dsp/mlssareader.h"
#include "fuzz/fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    static OstFuzz::InputFile file(QStringLiteral(".frq"));
    try {
        Ost::MlssaReader reader(file.write(data, size));
        reader.readData();
    } catch (const Ost::MlssaReadError &) {
    }
    return 0;
}
