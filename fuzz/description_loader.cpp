// A description file in place of a built-in one, read as start-up reads them, then the default preset that
// the program makes of it. Byte 0 odd: the rest replaces the base description (system_base.zox) and the built-in
// dsp.zox is read over it; otherwise the whole input is a device description read over the built-in base.

#include "core/preset/descriptionloader.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/presetdescription.h"
#include "fuzz/fuzzinput.h"
#include "resources/zox/zoxresources.h"

#include <QBuffer>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    ostInitZoxResources();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    static OstFuzz::InputFile baseFile(QStringLiteral("-base.zox"));
    if (size < 1)
        return 0;
    try {
        Ost::DescriptionLoader loader;
        Ost::PresetDescription description;
        if (data[0] & 1) {
            loader.loadBase(baseFile.write(data + 1, size - 1));
            loader.load(QStringLiteral(":/zox/dsp.zox"), &description);
        } else {
            loader.loadBase(QStringLiteral(":/zox/system_base.zox"));
            QByteArray bytes = OstFuzz::bytes(data, size);
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            loader.read(&buffer, &description);
        }
        Ost::DPreset preset(&description);
        preset.toXml();
    } catch (const Ost::Exception &) {
    }
    return 0;
}
