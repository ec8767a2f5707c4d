/*
 * Streams a preset into a byte array: the configuration element with the type id, the item tree
 * depth first, then the routing entries. writeItem calls itself for the children and keeps m_depth
 * in step with the nesting, because value lines are indented by hand.
 */
#include "core/preset/presetxmlwriter.h"

#include "core/preset/dpreset.h"
#include "core/preset/presetdescription.h"
#include "core/preset/routingmatrix.h"
#include "core/preset/treeitem.h"

#include <QBuffer>

namespace Ost {

PresetXmlWriter::PresetXmlWriter(const DPreset &preset) : m_preset(preset) {}

QByteArray PresetXmlWriter::write()
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    m_xml.setDevice(&buffer);
    m_xml.setAutoFormatting(true);
    m_xml.setAutoFormattingIndent(4);
    m_xml.writeStartDocument();
    m_xml.writeStartElement(QStringLiteral("configuration"));
    m_xml.writeAttribute(QStringLiteral("preset-type-id"), QString::number(m_preset.presetTypeId()));
    // Items stand one level below the configuration element.
    m_depth = 1;
    for (const TreeItem *child : m_preset.rootItem()->childItems())
        writeItem(child);
    if (m_preset.description()->hasRoutingMatrix())
        writeRouting();
    m_xml.writeEndElement();
    m_xml.writeEndDocument();
    // The writer outlives this call but the buffer does not, so it must not keep the pointer.
    m_xml.setDevice(nullptr);
    return data;
}

void PresetXmlWriter::writeItem(const TreeItem *item)
{
    m_xml.writeStartElement(item->xmlTag());
    const QString text = item->valueText();
    if (!text.isEmpty()) {
        // The value stands on a line of its own, the end tag on the next line at the element's indentation.
        const QString indent(4 * m_depth, QLatin1Char(' '));
        // At depth 1 the value is indented by 8 spaces and the end tag by 4, matching the
        // automatic indentation. PresetXmlReader ignores this white space.
        m_xml.writeCharacters(QLatin1Char('\n') + indent + QStringLiteral("    ") + text + QLatin1Char('\n') +
                              indent);
    }
    for (const TreeItem *child : item->childItems()) {
        ++m_depth;
        writeItem(child);
        m_depth = qMax(0, m_depth - 1);
    }
    m_xml.writeEndElement();
}

void PresetXmlWriter::writeRouting()
{
    const RoutingMatrix *matrix = m_preset.routingMatrix();
    // Each cell is written, inactive ones included, and counted from 1: row 0, column 2 becomes
    // input 1, output 3.
    for (int i = 0; i < matrix->inputCount(); ++i) {
        for (int j = 0; j < matrix->outputCount(); ++j) {
            const RoutingItem &e = matrix->entry(i, j);
            m_xml.writeStartElement(QStringLiteral("routing-connection"));
            m_xml.writeTextElement(QStringLiteral("routing-input"), QString::number(i + 1));
            m_xml.writeTextElement(QStringLiteral("routing-output"), QString::number(j + 1));
            // Six significant digits are kept, so -12.3456789 is written as -12.3457.
            m_xml.writeTextElement(QStringLiteral("routing-gain"), QString::number(e.gain, 'g', 6));
            m_xml.writeTextElement(QStringLiteral("routing-delay"), QString::number(e.delay, 'g', 6));
            m_xml.writeTextElement(QStringLiteral("routing-active"), e.active ? QStringLiteral("1") : QStringLiteral("0"));
            m_xml.writeTextElement(QStringLiteral("routing-exclude"),
                                   e.exclude ? QStringLiteral("1") : QStringLiteral("0"));
            m_xml.writeEndElement();
        }
    }
}

} // namespace Ost
