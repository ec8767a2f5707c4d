// A CLIO Pocket .crp file opened from disk, windowed and transformed, as the measurement import does.

#include "core/dsp/cliocrpreader.h"
#include "fuzz/fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    static OstFuzz::InputFile file(QStringLiteral(".crp"));
    try {
        Ost::ClioCrpReader reader(file.write(data, size));
        reader.spectrumSize();
        reader.readData();
    } catch (const Ost::ClioCrpReadError &) {
    }
    return 0;
}
