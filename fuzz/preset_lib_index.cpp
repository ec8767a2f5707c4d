// Index files of extra preset libraries: the input is the index JSON of a library; its change log is read and
// replayed into the current preset list. Only configuration errors may leave.
//
// The seed corpus is made by fuzz/corpus/preset_lib_index.py.

#include "core/preset/exception.h"
#include "core/preset/jsonreaders.h"
#include "fuzz/fuzzinput.h"
#include "logic/speakerlib/amp2globalpresetlib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    try {
        const Ost::JpObject object = Ost::parseJsonObject(OstFuzz::bytes(data, size), QStringLiteral("index.json"));
        const Tav::Amp2GlobalPresetLib::Index index(object);
        if (index.presetFileNames().size() != index.presets.size())
            __builtin_trap();
    } catch (const Ost::ConfigurationError &) {
    }
    return 0;
}
