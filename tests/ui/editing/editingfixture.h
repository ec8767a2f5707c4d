#pragma once

// Presets of the built-in descriptions (one repository per process, read once) and of small inline
// descriptions, for the editor tests.

#include "core/preset/descriptionloader.h"
#include "core/preset/dpreset.h"
#include "core/preset/presetdescription.h"
#include "core/preset/treeitem.h"
#include "logic/presets/dcruniversal.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>

#include <memory>

namespace OstTest {

inline const Tav::DCRUniversal &builtInRepository()
{
    static const Tav::DCRUniversal repository(QDir(QStringLiteral(":/zox")),
                                              Tav::DCRUniversal::builtInFiles());
    return repository;
}

inline std::unique_ptr<Ost::DPreset> builtInPreset(int presetTypeId, int outputs = 0)
{
    std::unique_ptr<Ost::DPreset> preset(builtInRepository().createPreset(presetTypeId));
    if (outputs > 0)
        preset->setChildCount(Ost::TIAddr{"device"}, QStringLiteral("output"), outputs);
    return preset;
}

inline std::unique_ptr<Ost::PresetDescription> inlineDescription(const QByteArray &xml)
{
    std::unique_ptr<Ost::PresetDescription> description(new Ost::PresetDescription(nullptr));
    QByteArray data = xml;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    Ost::DescriptionLoader loader;
    loader.read(&buffer, description.get());
    return description;
}

// A description and a preset of it; the description outlives the preset.
struct InlinePreset
{
    explicit InlinePreset(const QByteArray &xml)
        : description(inlineDescription(xml)), preset(std::make_unique<Ost::DPreset>(description.get()))
    {
    }

    std::unique_ptr<Ost::PresetDescription> description;
    std::unique_ptr<Ost::DPreset> preset;
};

inline Ost::TIAddr outAddr(int n, const char *tag)
{
    return Ost::TIAddr{"device", "output", n, tag};
}

} // namespace OstTest
