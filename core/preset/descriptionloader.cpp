/*
 * Parses device-description XML as a forward-only stream and fills a PresetDescription as it goes.
 * The entry point seeks the configuration element, then passes each child element to a reader for
 * item types, value lists or parent-child rules. Each reader must consume its element up to the
 * end tag, because the enclosing loop expects to continue at the next sibling. Bases have to be
 * registered before a file that inherits from them is read. A failure is thrown midway, so the
 * target may by then be partly filled.
 */
#include "core/preset/descriptionloader.h"

#include "core/preset/exception.h"
#include "core/preset/floatvector.h"
#include "core/preset/itemproperties.h"
#include "core/preset/presetdescription.h"

#include <QDebug>
#include <QFile>
#include <QHash>
#include <QStringList>
#include <QXmlStreamReader>

namespace Ost {

namespace {

// Leaves the reader on the element's end tag. Text inside nested elements is joined in instead of
// raising a parser error.
QString readText(QXmlStreamReader &xml)
{
    return xml.readElementText(QXmlStreamReader::IncludeChildElements);
}

// Surrounding blanks are accepted, but empty text or trailing characters such as "1.5 dB" throw.
double toDouble(const QString &text)
{
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    if (!ok)
        throw PresetDescriptionError(QStringLiteral("xmlread"), QStringLiteral("readDouble failed on: %1").arg(text));
    return d;
}

// The base is fixed at 10, so "010" reads as 10, while "0x10" and "1.5" throw.
int toInt(const QString &text)
{
    bool ok = false;
    const int i = text.trimmed().toInt(&ok, 10);
    if (!ok)
        throw PresetDescriptionError(QStringLiteral("xmlread"), QStringLiteral("readInt failed on: %1").arg(text));
    return i;
}

// "enum" is no Qt type name and has its own code; other names are looked up in Qt's type registry.
// An unknown name is only logged, and its item type is still added with UnknownType.
int typeCode(const QString &typeText)
{
    if (typeText == QLatin1String("enum"))
        return ItemProperties::EnumType;
    const int id = QMetaType::type(typeText.toLatin1().constData());
    if (id == QMetaType::UnknownType)
        qCritical() << "Unknown type in Config file:" << typeText;
    return id;
}

// Converts by the item's type, so that type must be set before the default value is reached.
QVariant readDefault(QXmlStreamReader &xml, const ItemProperties *props)
{
    // Copied now because the reader's current name changes once the text has been read.
    const QString name = xml.name().toString();
    const QString text = readText(xml);
    switch (props->type()) {
    case QMetaType::Bool:
        // Only text that begins with lower-case "true" counts as true; empty text gives false.
        return text.startsWith(QLatin1String("true"));
    case QMetaType::Int:
        return toInt(text);
    case QMetaType::Double:
        return toDouble(text);
    case QMetaType::QString:
    case ItemProperties::EnumType:
        return text.trimmed();
    default:
        qCritical() << "readData called for unsupported type" << props->type() << ":" << name << text;
        return QVariant();
    }
}

// A parser error takes precedence over the fallback message. With an empty fallback this throws
// only when the parser has failed.
void throwIfBroken(const QXmlStreamReader &xml, const QString &fallback)
{
    if (xml.hasError())
        throw PresetDescriptionError(QStringLiteral("xmlreader"), xml.errorString());
    if (!fallback.isEmpty())
        throw PresetDescriptionError(QStringLiteral("xmlreader"), fallback);
}

} // namespace

DescriptionLoader::DescriptionLoader()
{
    // The returned id is dropped; the call is made for its effect, before typeCode looks up any
    // name.
    floatVectorTypeId();
}

DescriptionLoader::~DescriptionLoader() = default;

// The pointer stays owned by m_bases, so callers must not delete it or keep it beyond the loader's
// life.
const PresetDescription *DescriptionLoader::base(const QString &name) const
{
    const auto it = m_bases.constFind(name);
    return it == m_bases.constEnd() ? nullptr : it.value().get();
}

// The name is known only after parsing, so a duplicate is read in full and then dropped. If
// loading throws, nothing is registered.
void DescriptionLoader::loadBase(const QString &filePath)
{
    auto description = std::make_shared<PresetDescription>(nullptr);
    load(filePath, description.get());
    if (!m_bases.contains(description->name()))
        m_bases.insert(description->name(), description);
}

void DescriptionLoader::load(const QString &filePath, PresetDescription *description)
{
    qDebug() << "Reading" << filePath << "...";
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        throw PresetDescriptionError(filePath, QStringLiteral("Could not open"));
    read(&file, description);
}

void DescriptionLoader::read(QIODevice *device, PresetDescription *description)
{
    QXmlStreamReader xml(device);
    bool found = false;
    // The element may sit at any depth and its name may have any case; the names of its children
    // are compared exactly.
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement &&
            xml.name().compare(QLatin1String("configuration"), Qt::CaseInsensitive) == 0) {
            found = true;
            break;
        }
    }
    // The fallback is not empty, so this call always throws. A truncated or malformed file gets
    // the parser's own message.
    if (!found)
        throwIfBroken(xml, QStringLiteral("No configuration element"));

    // Attributes are available only while the reader stands on the start tag, so they are taken
    // before the loop moves on.
    description->setName(xml.attributes().value(QLatin1String("name")).toString());

    while (xml.readNextStartElement()) {
        const QStringRef name = xml.name();
        if (name == QLatin1String("tree-item-properties")) {
            readItemType(xml, description);
        } else if (name == QLatin1String("family")) {
            readFamily(xml, description);
        } else if (name == QLatin1String("root-item")) {
            description->setRootItem(readText(xml).trimmed());
        } else if (name == QLatin1String("routing-matrix")) {
            description->setHasRoutingMatrix(readText(xml).startsWith(QLatin1String("true")));
        } else if (name == QLatin1String("inherit")) {
            const QString baseName = readText(xml).trimmed();
            const PresetDescription *b = base(baseName);
            if (!b)
                throw PresetDescriptionError(description->name(),
                                             QStringLiteral("Base %1 not available").arg(baseName));
            // Inheritance is applied where the element stands, after the elements before it and
            // ahead of those that follow.
            description->inheritFrom(*b);
        } else {
            xml.skipCurrentElement();
        }
    }
    // The loops end in the same way at a closing tag and at a parser error, so only this check
    // tells a complete file from a broken one.
    throwIfBroken(xml, QString());
}

// Works in two phases: props stays null until name, tag and type are all non-empty, and then the
// remaining elements set its details. With the order name, min, xml-tag, type, max, the min is
// skipped and the max is applied. If one of the three is missing, no item type is added.
void DescriptionLoader::readItemType(QXmlStreamReader &xml, PresetDescription *description)
{
    QString name;
    QString tag;
    QString type;
    ItemProperties *props = nullptr;
    while (xml.readNextStartElement()) {
        const QStringRef el = xml.name();
        if (!props) {
            // Everything before the three defining elements is passed over unread.
            if (el == QLatin1String("name"))
                name = readText(xml).trimmed();
            else if (el == QLatin1String("xml-tag"))
                tag = readText(xml).trimmed();
            else if (el == QLatin1String("type"))
                type = readText(xml).trimmed();
            else
                xml.skipCurrentElement();
            // Tested after each element, so the three may come in any order. The element that
            // completes them is already consumed, hence the continue.
            if (!name.isEmpty() && !tag.isEmpty() && !type.isEmpty())
                props = description->addItemProperties(name, tag, typeCode(type));
            continue;
        }
        if (el == QLatin1String("unit"))
            props->setUnit(readText(xml).trimmed());
        else if (el == QLatin1String("min"))
            props->setMin(toDouble(readText(xml)));
        else if (el == QLatin1String("max"))
            props->setMax(toDouble(readText(xml)));
        else if (el == QLatin1String("default-value"))
            props->setDefaultValue(readDefault(xml, props));
        else if (el == QLatin1String("value-list"))
            readValueList(xml, props);
        else if (el == QLatin1String("transform-factor"))
            props->setFactor(toDouble(readText(xml)));
        else if (el == QLatin1String("transform-offset"))
            props->setOffset(toInt(readText(xml)));
        else
            xml.skipCurrentElement();
    }
}

// Names are matched by prefix, so "value1" is an entry too. An alternative belongs to the entry
// before it: after the values A and B, an alt-value C maps to position 1, that of B. If the same
// alternative occurs twice, the later position wins.
void DescriptionLoader::readValueList(QXmlStreamReader &xml, ItemProperties *props)
{
    QStringList values;
    QHash<QString, int> alternatives;
    while (xml.readNextStartElement()) {
        const QString el = xml.name().toString();
        if (el.startsWith(QLatin1String("alt-value"))) {
            // Before the first entry this is position -1; readers of the position check its bounds.
            alternatives.insert(readText(xml).trimmed(), values.size() - 1);
        } else if (el.startsWith(QLatin1String("value"))) {
            values.append(readText(xml).trimmed());
        } else {
            qCritical() << "Unknown element in value list:" << el << readText(xml) << "Ignoring.";
        }
    }
    // Without any entry the item keeps its value list as it was, and alternatives read so far are
    // discarded.
    if (!values.isEmpty())
        props->setValueList(values, alternatives);
}

// Adds one rule per child, each under the parent read last, so a family may list several children
// after a single parent.
void DescriptionLoader::readFamily(QXmlStreamReader &xml, PresetDescription *description)
{
    QString parent;
    bool hasParent = false;
    while (xml.readNextStartElement()) {
        const QStringRef el = xml.name();
        if (el == QLatin1String("parent")) {
            parent = readText(xml).trimmed();
            hasParent = true;
        } else if (el == QLatin1String("child")) {
            if (!hasParent)
                throw PresetDescriptionError(
                    description->name(),
                    QStringLiteral("Error in config file: <child> in <family> defined before <parent>."));
            QString childTag;
            // A child without limits must occur exactly once; one that gives only max-elements 8
            // gets the range 1 to 8.
            int minElements = 1;
            int maxElements = 1;
            while (xml.readNextStartElement()) {
                const QStringRef sub = xml.name();
                if (sub == QLatin1String("xml-tag"))
                    childTag = readText(xml).trimmed();
                else if (sub == QLatin1String("min-elements"))
                    minElements = toInt(readText(xml));
                else if (sub == QLatin1String("max-elements"))
                    maxElements = toInt(readText(xml));
                else
                    xml.skipCurrentElement();
            }
            // A parser error also ends the inner loop. Returning here lets read report that error
            // instead of a misleading complaint about a missing tag.
            if (xml.hasError())
                return;
            if (childTag.isEmpty())
                throw PresetDescriptionError(
                    description->name(),
                    QStringLiteral("Error in config file: <child> of %1 has no <xml-tag>.").arg(parent));
            description->addFamilyRule(parent, childTag, minElements, maxElements);
        } else if (el == QLatin1String("helper")) {
            xml.skipCurrentElement();
        } else {
            // Logged before skipping, since the name refers to the reader's current element.
            qWarning() << "Unknown element tag in family:" << el;
            xml.skipCurrentElement();
        }
    }
}

} // namespace Ost
