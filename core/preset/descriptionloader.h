#pragma once

// Reads device-description files (".zox") into preset descriptions. One loader serves one loading run at
// start-up and holds the base descriptions that the other files inherit from; errors are PresetDescriptionError.

#include <QMap>
#include <QString>

#include <memory>

class QIODevice;
class QXmlStreamReader;

namespace Ost {

class ItemProperties;
class PresetDescription;

class DescriptionLoader
{
public:
    DescriptionLoader();
    // Deletes the base descriptions; item types shared with other descriptions live on there.
    ~DescriptionLoader();

    DescriptionLoader(const DescriptionLoader &) = delete;
    DescriptionLoader &operator=(const DescriptionLoader &) = delete;

    // Reads a base description and registers it under its name; a name registered already keeps the first.
    void loadBase(const QString &filePath);
    // Reads the file into a description the caller owns.
    void load(const QString &filePath, PresetDescription *description);
    void read(QIODevice *device, PresetDescription *description);

    // The registered base of that name, or null.
    const PresetDescription *base(const QString &name) const;

private:
    void readItemType(QXmlStreamReader &xml, PresetDescription *description);
    void readValueList(QXmlStreamReader &xml, ItemProperties *props);
    void readFamily(QXmlStreamReader &xml, PresetDescription *description);

    QMap<QString, std::shared_ptr<PresetDescription>> m_bases;
};

} // namespace Ost
