/*
 * Streams a preset XML document into a new preset. The header comes first because its type id
 * selects the description, whose item types then steer the recursive reading of the device
 * subtree. Routing connections met on the way are collected in m_routing and entered once the
 * device item is in place. The child readers consume their element up to its end tag, which keeps
 * the loops above them in step. Broken structure discards the whole preset, while a value that
 * does not convert only leaves its item unchanged.
 */
#include "core/preset/presetxmlreader.h"

#include "core/preset/deviceconfigrepo.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/floatvector.h"
#include "core/preset/itemproperties.h"
#include "core/preset/presetdescription.h"
#include "core/preset/routingmatrix.h"
#include "core/preset/treeitem.h"

#include <QColor>
#include <QDebug>
#include <QHash>
#include <QIODevice>

#include <stdexcept>

namespace Ost {

namespace {

// A value text that does not convert; caught inside the value conversion.
class ParsingError : public std::exception
{
};

// Has two ways to fail: ParsingError for text that does not fit the type, and an invalid variant
// for a type it does not know. An enum comes back as its text, and readValue turns that into the
// index.
QVariant convert(const ItemProperties *type, const QString &text)
{
    bool ok = true;
    QVariant v;
    switch (type->type()) {
    case QMetaType::Bool:
        // Tests for containment, so surrounding line breaks do not matter; any other text gives
        // false and no error.
        return text.contains(QLatin1String("true"));
    case QMetaType::Int:
        v = text.trimmed().toInt(&ok, 10);
        // With a factor the stored value is (b - offset) / factor, written with its fraction: the item's
        // binary conversion takes the decimal back.
        if (!ok && type->factor() != 1.0)
            v = text.trimmed().toDouble(&ok);
        break;
    case QMetaType::Double:
        v = text.trimmed().toDouble(&ok);
        break;
    case QMetaType::QString:
    case ItemProperties::EnumType:
        return text.trimmed();
    case QMetaType::QColor: {
        QColor c;
        c.setNamedColor(text.trimmed());
        ok = c.isValid();
        v = c;
        break;
    }
    default:
        if (type->type() == floatVectorTypeId()) {
            FloatVector values;
            // Line breaks and runs of blanks become single spaces first, and an empty text gives
            // an empty vector instead of one bad piece.
            const QStringList pieces = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
            for (const QString &p : pieces) {
                bool one = false;
                values.append(p.toFloat(&one));
                // One bad piece fails the whole vector, even if later pieces convert.
                ok = ok && one;
            }
            v = QVariant::fromValue(values);
            break;
        }
        return QVariant();
    }
    if (!ok)
        throw ParsingError();
    return v;
}

} // namespace

std::unique_ptr<DPreset> PresetXmlReader::read(QIODevice *device, const DeviceConfigRepo *repo)
{
    // The id also marks progress: -3 before the device is open, -2 once it is, -1 when the header
    // has no readable id. Both members are reset so that a reader can be used again.
    m_presetTypeId = -3;
    m_routing.clear();
    if (!device->isOpen() && !device->open(QIODevice::ReadOnly)) {
        qWarning() << "Failed to open inputStream for reading:" << device->errorString();
        return nullptr;
    }
    m_presetTypeId = -2;
    // A device that was already open may stand anywhere, so reading starts over from the
    // beginning; sequential devices cannot seek.
    if (!device->isSequential())
        device->seek(0);
    m_xml.setDevice(device);
    if (!readHeader())
        return nullptr;
    const PresetDescription *description = repo->description(m_presetTypeId);
    if (!description)
        return nullptr;

    std::unique_ptr<DPreset> preset;
    std::unique_ptr<TreeItem> top;
    try {
        preset.reset(new DPreset(repo->description(m_presetTypeId)));
        top.reset(readBody(description));
    } catch (const Exception &e) {
        qWarning() << "Failed to readSubTree:" << e.what();
        return nullptr;
    }
    if (!top)
        return nullptr;

    preset->setPresetTypeId(m_presetTypeId);
    // Ownership passes to the preset. The routing entries follow afterwards because the matrix
    // takes its size from the device's input and output children.
    preset->replaceDeviceItem(top.release());
    for (const RoutingRecord &r : qAsConst(m_routing)) {
        // The file counts from 1 and the matrix from 0: input 1, output 3 is row 0, column 2. A
        // refused entry is logged and the others still go in.
        if (!preset->routingMatrix()->setEntry(r.input - 1, r.output - 1, r.gain, r.delay, r.active, r.exclude))
            qCritical() << "Failed to write data to RoutingModel";
    }
    return preset;
}

bool PresetXmlReader::readHeader()
{
    while (!m_xml.atEnd()) {
        if (m_xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringRef name = m_xml.name();
        // Stops right on this start tag, so that the next start element readBody sees is the first
        // child.
        if (name.compare(QLatin1String("configuration"), Qt::CaseInsensitive) == 0 ||
            name.compare(QLatin1String("subtree"), Qt::CaseInsensitive) == 0) {
            bool ok = false;
            const int id = m_xml.attributes().value(QLatin1String("preset-type-id")).toInt(&ok, 10);
            m_presetTypeId = ok ? id : -1;
            return true;
        }
    }
    return false;
}

TreeItem *PresetXmlReader::readBody(const PresetDescription *description)
{
    // Owns the partly built tree, so every early return and exception frees it.
    std::unique_ptr<TreeItem> top;
    try {
        while (m_xml.readNextStartElement()) {
            const QString name = m_xml.name().toString();
            if (name == QLatin1String("routing-connection")) {
                readRoutingRecord();
                continue;
            }
            const ItemProperties *type = description->itemProperties(name);
            // Only a device item can take the device's place in the preset.
            if (!type || name != QLatin1String("device"))
                return nullptr;
            if (top) {
                qWarning() << "There seems to be more than one device defined in the file. Cannot parse.";
                return nullptr;
            }
            top.reset(new TreeItem(type, false));
            readChildren(top.get(), description);
        }
    } catch (const TreeItemError &e) {
        qWarning() << "Failed to readSubTree (Ost::TreeItemError):" << e.what();
        return nullptr;
    }
    // The loop above ends in the same way at the closing tag and on malformed XML; only this check
    // tells them apart.
    if (m_xml.hasError()) {
        qWarning() << "Failed to readSubTree:" << m_xml.errorString();
        return nullptr;
    }
    return top.release();
}

void PresetXmlReader::readChildren(TreeItem *item, const PresetDescription *description)
{
    QHash<QString, int> seen;
    while (m_xml.readNextStartElement()) {
        const QString name = m_xml.name().toString();
        // Place among the siblings of the same name: the second input gets index 1, whatever
        // stands between the two.
        const int index = seen[name]++;
        const ItemProperties *type = description->itemProperties(name);
        if (!type) {
            // Passes over the unknown element with everything below it; its known siblings are
            // still read.
            m_xml.skipCurrentElement();
            continue;
        }
        // A child that is already there is filled instead of doubled. With one present, the first
        // element of that name fills it and the second adds another.
        TreeItem *child = item->childCount(name) < index + 1 ? item->addChild(type) : item->child(name, index);
        if (!type->childRules().empty())
            readChildren(child, description);
        else
            readValue(child);
    }
}

void PresetXmlReader::readValue(TreeItem *child)
{
    const ItemProperties *type = child->itemProperties();
    const QString name = m_xml.name().toString();
    // An item without a value must still be consumed, or the loop in readChildren would take its
    // end tag for the parent's.
    if (type->type() == QMetaType::Void) {
        m_xml.skipCurrentElement();
        return;
    }
    const QString text = m_xml.readElementText();
    // A child element inside a value raises this error too; readBody sees it at its end and drops
    // the preset.
    if (m_xml.hasError())
        return;
    QVariant v;
    try {
        v = convert(type, text);
    } catch (const ParsingError &) {
        qWarning() << "Error while parsing item:" << name << text;
        return;
    }
    if (!v.isValid()) {
        qWarning() << "Unknown data type in" << name << ":" << type->type();
        return;
    }
    if (type->type() == QMetaType::QString && type->valueList().isEmpty()) {
        // An empty element is the empty text that was saved, not a request for the default.
        child->setValue(v);
        return;
    }
    // Empty numbers and colours have already failed in convert. This keeps the present value for
    // the rest, such as a bool, which would otherwise become false.
    if (text.trimmed().isEmpty())
        return;
    // The file holds the name of an enum value, while the item stores its index.
    if (type->isEnum())
        v = type->indexOfValue(v.toString());
    child->setValue(v);
}

void PresetXmlReader::readRoutingRecord()
{
    RoutingRecord r;
    while (m_xml.readNextStartElement()) {
        const QString name = m_xml.name().toString();
        const bool isInt = name == QLatin1String("routing-input") || name == QLatin1String("routing-output") ||
                           name == QLatin1String("routing-active") || name == QLatin1String("routing-exclude");
        const bool isNumber = name == QLatin1String("routing-gain") || name == QLatin1String("routing-delay");
        if (!isInt && !isNumber) {
            qWarning() << "Skipping unknown element in routing matrix" << name;
            m_xml.skipCurrentElement();
            continue;
        }
        const QString text = m_xml.readElementText().trimmed();
        bool ok = false;
        const int i = isInt ? text.toInt(&ok, 10) : 0;
        const double d = isNumber ? text.toDouble(&ok) : 0.0;
        if (!ok) {
            // A broken number leaves the field as it was.
            qWarning() << "Error while parsing item:" << name << text;
            continue;
        }
        if (name == QLatin1String("routing-input"))
            r.input = i;
        else if (name == QLatin1String("routing-output"))
            r.output = i;
        else if (name == QLatin1String("routing-active"))
            r.active = i != 0;
        else if (name == QLatin1String("routing-exclude"))
            r.exclude = i != 0;
        else if (name == QLatin1String("routing-gain"))
            r.gain = d;
        else
            r.delay = d;
    }
    // A record with neither index is dropped silently. One with a single index is kept and then
    // refused by setEntry, which leaves a log line.
    if (r.input >= 0 || r.output >= 0)
        m_routing.append(r);
}

} // namespace Ost
