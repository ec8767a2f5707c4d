#pragma once

// Reads a preset XML document into a new preset of the description the repository gives for the document's
// preset type id. Bad input yields no preset and a log line; it never throws.

#include <QList>
#include <QXmlStreamReader>

#include <memory>

class QIODevice;

namespace Ost {

class DeviceConfigRepo;
class DPreset;
class PresetDescription;
class TreeItem;

class PresetXmlReader
{
public:
    struct RoutingRecord
    {
        int input = -1; // counted from 1 in the file
        int output = -1;
        bool active = false;
        bool exclude = false;
        double gain = 0.0;
        double delay = 0.0;
    };

    // Opens the device read-only; leaves it open, positioned after what was read.
    std::unique_ptr<DPreset> read(QIODevice *device, const DeviceConfigRepo *repo);

private:
    bool readHeader();
    TreeItem *readBody(const PresetDescription *description);
    void readChildren(TreeItem *item, const PresetDescription *description);
    void readValue(TreeItem *child);
    void readRoutingRecord();

    QXmlStreamReader m_xml;
    int m_presetTypeId = -3;
    QList<RoutingRecord> m_routing;
};

} // namespace Ost
