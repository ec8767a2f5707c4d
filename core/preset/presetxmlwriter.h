#pragma once

// Writes a preset as a preset XML document: the root's children as item elements, then the routing connections
// when the description has a routing matrix.

#include <QByteArray>
#include <QXmlStreamWriter>

namespace Ost {

class DPreset;
class TreeItem;

class PresetXmlWriter
{
public:
    explicit PresetXmlWriter(const DPreset &preset);

    // The whole document as UTF-8.
    QByteArray write();

private:
    void writeItem(const TreeItem *item);
    void writeRouting();

    const DPreset &m_preset;
    QXmlStreamWriter m_xml;
    int m_depth = 0;
};

} // namespace Ost
