// A CLIO .mls file opened from disk and read whole, as the measurement import does.

#include "core/dsp/cliomlsreader.h"
#include "fuzz/fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    static OstFuzz::InputFile file(QStringLiteral(".mls"));
    try {
        Ost::ClioMlsReader reader(file.write(data, size));
        reader.readData();
    } catch (const Ost::ClioMlsReadError &) {
    }
    return 0;
}
