#pragma once

// Item type of a preset description: the schema of one XML tag with its value type, limits, value list, the
// linear transform to the integer the devices store, and the rules for its children. Built while the
// descriptions are read, read-only afterwards (safe to read from any thread).

#include "core/preset/floatvector.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <limits>
#include <vector>

namespace Ost {

class ItemProperties;

struct FamilyRule
{
    const ItemProperties *child = nullptr; // not owned
    int minElements = 0;
    int maxElements = 0;
};

class ItemProperties
{
public:
    // Type code of an enumeration; other codes are Qt meta-type ids.
    static constexpr int EnumType = -2;

    ItemProperties(const QString &name, const QString &xmlTag, int type);

    void setUnit(const QString &unit) { m_unit = unit; }
    void setMin(double min) { m_min = min; }
    void setMax(double max) { m_max = max; }
    void setFactor(double factor) { m_factor = factor; }
    void setOffset(double offset) { m_offset = offset; }
    void setDefaultValue(const QVariant &value) { m_defaultValue = value; }
    void setValueList(const QStringList &values, const QHash<QString, int> &alternatives = {});
    void addChildRule(const ItemProperties *child, int minElements, int maxElements);

    const std::vector<FamilyRule> &childRules() const { return m_childRules; }
    int type() const { return m_type; }
    QString typeName() const;
    const QString &name() const { return m_name; }
    const QString &xmlTag() const { return m_xmlTag; }
    const QString &unit() const { return m_unit; }
    const QStringList &valueList() const { return m_valueList; }
    const QHash<QString, int> &alternativeValues() const { return m_alternatives; }
    double min() const { return m_min; }
    double max() const { return m_max; }
    double factor() const { return m_factor; }
    double offset() const { return m_offset; }
    bool isEnum() const { return m_type == EnumType; }
    // The stored default as read from the file (for an enumeration its text).
    const QVariant &rawDefaultValue() const { return m_defaultValue; }

    // Rules by child tag or by the very child type; {null, 0, 0} when there is none. The first match counts.
    FamilyRule childRule(const QString &childTag) const;
    FamilyRule childRule(const ItemProperties *child) const;
    const ItemProperties *childProperties(const QString &childTag) const;
    bool allowsChild(const QString &childTag) const;
    // Each rule's child type repeated minElements times, in rule order.
    QList<const ItemProperties *> defaultChildren() const;

    // For an enumeration the position of the default text (invalid when there is no default).
    QVariant defaultValue() const;
    // Position in the value list (case-insensitive), else of the alternative values; IllegalItemData otherwise.
    int indexOfValue(const QString &text) const;
    // Never throws; logs the reason of a refusal at debug level.
    bool isValidValue(const QVariant &v) const;
    // The value adapted to the type (patched old texts, replaced illegal characters, clamped doubles).
    QVariant sanitizedValue(const QVariant &v) const;
    // The devices' integer form; IllegalItemData when the value has none or does not fit an int.
    int binaryValue(const QVariant &v) const;
    // Invalid QVariant when the number cannot be converted; never throws.
    QVariant variantFromBinaryValue(int b) const;

    // Whether the text holds a character outside those permitted in preset texts; and the text with each
    // such character replaced by "?".
    static bool hasIllegalCharacters(const QString &text);
    static QString replaceIllegalCharacters(const QString &text);

private:
    std::vector<FamilyRule> m_childRules;
    int m_type;
    QString m_name;
    QString m_xmlTag;
    QString m_unit;
    QStringList m_valueList;
    QHash<QString, int> m_alternatives;
    QVariant m_defaultValue;
    double m_min = std::numeric_limits<double>::lowest();
    double m_max = std::numeric_limits<double>::max();
    double m_factor = 1.0;
    double m_offset = 0.0;
};

} // namespace Ost
