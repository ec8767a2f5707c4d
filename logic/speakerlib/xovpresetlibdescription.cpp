/*
 * Turns the JSON object of a preset library into nested plain lists. The constructor walks
 * manufacturers, product lines and components depth first and appends each object to its parent
 * once it is complete, which keeps file order.
 */
#include "logic/speakerlib/xovpresetlibdescription.h"

namespace Tav {

namespace {

QVector<QString> stringVector(const Ost::JpObject &object, const QString &key)
{
    const QStringList list = Ost::jsonStringList(object, key);
    return QVector<QString>(list.cbegin(), list.cend());
}

} // namespace

XovPresetLibDescription::XovPresetLibDescription(const Ost::JpObject &object)
{
    // Base64 text is plain ASCII, so the Latin-1 conversion loses nothing.
    for (const QString &text : Ost::jsonStringList(object, QStringLiteral("ddd_signatures")))
        dddSignatures.append(QByteArray::fromBase64(text.toLatin1()));

    for (const Ost::JpObject &m : Ost::toObjectList(Ost::jsonArray(object, QStringLiteral("manufacturers")))) {
        Manufacturer manufacturer;
        for (const Ost::JpObject &p : Ost::toObjectList(Ost::jsonArray(m, QStringLiteral("product_lines")))) {
            ProductLine line;
            for (const Ost::JpObject &c : Ost::toObjectList(Ost::jsonArray(p, QStringLiteral("components")))) {
                Component component;
                // The list is read before the id, so a component with both faulty is reported for
                // its preset_ids.
                component.presetIds = stringVector(c, QStringLiteral("preset_ids"));
                component.id = Ost::jsonString(c, QStringLiteral("id"));
                line.components.append(component);
            }
            // Read after the components, so a fault inside one of them is thrown before a missing
            // id of the line.
            line.id = Ost::jsonString(p, QStringLiteral("id"));
            manufacturer.productLines.append(line);
        }
        manufacturer.id = Ost::jsonString(m, QStringLiteral("id"));
        manufacturer.name = Ost::jsonString(m, QStringLiteral("name"));
        manufacturers.append(manufacturer);
    }
}

} // namespace Tav
