// Definitions the package forge reads: the input is a speaker-library definition; its balloon folders are
// taken and checked. Only the forge's own errors may leave, and every folder handed out stays below its base.
//
// The seed corpus is made by fuzz/corpus/wbx_forge_definition.py.

#include "core/preset/exception.h"
#include "core/preset/jsonreaders.h"
#include "fuzz/fuzzinput.h"
#include "tools/wbxforge.h"

#include <QDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    try {
        const Ost::JpObject definition =
            Ost::parseJsonObject(OstFuzz::bytes(data, size), QStringLiteral("speaker.json"));
        for (const QString &folder : Zos::balloonDirectories(definition)) {
            const QString cleaned = QDir::cleanPath(folder);
            if (QDir::isAbsolutePath(cleaned) || cleaned == QLatin1String("..") ||
                cleaned.startsWith(QLatin1String("../")))
                __builtin_trap();
        }
    } catch (const Ost::Exception &) {
    }
    return 0;
}
