// A .spk file read the way the measurement import does: header, then every channel it announces.

#include "core/dsp/spkfile.h"
#include "fuzz/fuzzinput.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    for (bool seekable : {true, false}) {
        try {
            Ost::SpkReader reader(OstFuzz::makeStream(data, size, seekable));
            for (unsigned c = 0; c < reader.channelCount(); ++c)
                reader.readChannel();
        } catch (const Ost::SpkReadError &) {
        }
    }
    return 0;
}
