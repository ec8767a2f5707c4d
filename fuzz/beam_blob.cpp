// Arbitrary text as the beam blob of a beam preset (algorithm 5, version 6), read as the beam system reads it.
// The seeds come from fuzz/corpus/beam_blob.py.

#include "core/preset/dpreset.h"
#include "core/preset/treeitem.h"
#include "fuzz/fuzzinput.h"
#include "logic/presets/dcruniversal.h"
#include "logic/simulation/beamblob.h"

#include <QDir>

#include <cstdlib>
#include <memory>

namespace {

Ost::DPreset &beamFuzzPreset()
{
    static const Tav::DCRUniversal repo(QDir(QStringLiteral(":/zox")), Tav::DCRUniversal::builtInFiles());
    static const std::unique_ptr<Ost::DPreset> preset = [] {
        std::unique_ptr<Ost::DPreset> p(repo.createPreset(252));
        p->deviceItem()->setChildValue(QStringLiteral("algorithm-id"), 5);
        p->deviceItem()->setChildValue(QStringLiteral("algorithm-version"), 6);
        return p;
    }();
    return *preset;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Ost::DPreset &preset = beamFuzzPreset();
    const QString text = QString::fromLatin1(reinterpret_cast<const char *>(data), int(size));
    preset.deviceItem()->setChildValue(QStringLiteral("beam-blob"), text);
    const std::optional<Tav::Mom::BeamBlob> blob = Tav::Mom::beamBlobOfPreset(preset);
    // What decodes keeps every stored member within the data it came from.
    if (blob && blob->inputFingerprint.size() > int(size))
        abort();
    return 0;
}
