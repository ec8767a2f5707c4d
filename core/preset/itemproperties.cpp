/*
 * Describes one kind of preset item and, from that description, checks values, repairs them and
 * converts them to and from integer codes. The item's type and value list choose the path: a
 * listed value is coded as its index in the list, a number through factor and offset, a colour as
 * its RGB word. isValidValue only reports, sanitizedValue repairs what it can without promising a
 * valid result, and binaryValue throws IllegalItemData for what it can't code. Child rules hold
 * plain pointers to other items, which must therefore outlive this one.
 */
#include "core/preset/itemproperties.h"

#include "core/preset/exception.h"

#include <QColor>
#include <QDebug>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace Ost {

int floatVectorTypeId()
{
    static const int id = qRegisterMetaType<FloatVector>("FloatVector");
    return id;
}

namespace {

// Resolve the name before any description file is read.
const int s_floatVectorId = floatVectorTypeId();

// Matches one character outside the permitted ranges: tab, line feed and carriage return pass,
// other characters below U+0020 don't. The expression is built once and shared by the check and
// the replacement.
const QRegularExpression &illegalCharacterExpression()
{
    static const QRegularExpression re(
        QStringLiteral("[^\\x{0009}\\x{000A}\\x{000D}\\x{0020}-\\x{007E}\\x{0085}\\x{00A0}-\\x{D7FF}"
                       "\\x{E000}-\\x{FDCF}\\x{FDE0}-\\x{FFFD}"
                       "\\x{10000}-\\x{1FFFD}\\x{20000}-\\x{2FFFD}\\x{30000}-\\x{3FFFD}\\x{40000}-\\x{4FFFD}"
                       "\\x{50000}-\\x{5FFFD}\\x{60000}-\\x{6FFFD}\\x{70000}-\\x{7FFFD}\\x{80000}-\\x{8FFFD}"
                       "\\x{90000}-\\x{9FFFD}\\x{A0000}-\\x{AFFFD}\\x{B0000}-\\x{BFFFD}\\x{C0000}-\\x{CFFFD}"
                       "\\x{D0000}-\\x{DFFFD}\\x{E0000}-\\x{EFFFD}\\x{F0000}-\\x{FFFFD}\\x{100000}-\\x{10FFFD}]"),
        QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

// The expression engine refuses texts that are not valid UTF-16, so unpaired surrogates are found here.
bool hasLoneSurrogate(const QString &text)
{
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return true;
    }
    return false;
}

// Replaces one code unit by one, so the length stays the same and valid pairs are stepped over
// whole.
QString replaceLoneSurrogates(const QString &text)
{
    QString out = text;
    for (int i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        if (c.isHighSurrogate() && i + 1 < out.size() && out.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            out[i] = QLatin1Char('?');
    }
    return out;
}

} // namespace

// An enum, Void or unknown type starts with an invalid default, which setValueList recognizes and
// fills. The other types get a valid default of their own type at once.
ItemProperties::ItemProperties(const QString &name, const QString &xmlTag, int type)
    : m_type(type), m_name(name), m_xmlTag(xmlTag)
{
    if (type == floatVectorTypeId())
        m_defaultValue = QVariant::fromValue(FloatVector());
    else if (type != EnumType && type != QMetaType::Void && type != QMetaType::UnknownType)
        m_defaultValue = QVariant(type, nullptr);
}

QString ItemProperties::typeName() const
{
    if (m_type == EnumType)
        return QStringLiteral("enum");
    return QString::fromLatin1(QMetaType::typeName(m_type));
}

void ItemProperties::setValueList(const QStringList &values, const QHash<QString, int> &alternatives)
{
    m_valueList = values;
    m_alternatives = alternatives;
    // Only an item without a valid default takes the first value. A string item with a value list
    // keeps its empty string, which already counts as valid.
    if (!m_defaultValue.isValid() && !m_valueList.isEmpty())
        m_defaultValue = m_valueList.first();
}

void ItemProperties::addChildRule(const ItemProperties *child, int minElements, int maxElements)
{
    m_childRules.push_back(FamilyRule{child, minElements, maxElements});
}

// The first rule for the tag wins. Without one the result is a default FamilyRule, whose child
// allowsChild compares with null.
FamilyRule ItemProperties::childRule(const QString &childTag) const
{
    for (const FamilyRule &r : m_childRules) {
        if (r.child && r.child->xmlTag() == childTag)
            return r;
    }
    return {};
}

FamilyRule ItemProperties::childRule(const ItemProperties *child) const
{
    for (const FamilyRule &r : m_childRules) {
        if (r.child == child)
            return r;
    }
    return {};
}

const ItemProperties *ItemProperties::childProperties(const QString &childTag) const
{
    return childRule(childTag).child;
}

bool ItemProperties::allowsChild(const QString &childTag) const
{
    return childRule(childTag).child != nullptr;
}

// A child appears as often as its rule's minimum demands: a minimum of 2 lists it twice, a minimum
// of 0 not at all.
QList<const ItemProperties *> ItemProperties::defaultChildren() const
{
    QList<const ItemProperties *> list;
    for (const FamilyRule &r : m_childRules) {
        for (int i = 0; i < r.minElements; ++i)
            list.append(r.child);
    }
    return list;
}

QVariant ItemProperties::defaultValue() const
{
    if (m_type == EnumType) {
        if (!m_defaultValue.isValid())
            return QVariant();
        // An enum keeps its default as text and looks up the index on each call, so a text that is
        // in neither the list nor the alternatives throws here.
        return QVariant(indexOfValue(m_defaultValue.toString()));
    }
    return m_defaultValue;
}

// The list is searched first and without regard to case; the alternatives need the exact text. An
// alternative's index is returned as stored, without a check against the list size.
int ItemProperties::indexOfValue(const QString &text) const
{
    for (int i = 0; i < m_valueList.size(); ++i) {
        if (m_valueList.at(i).compare(text, Qt::CaseInsensitive) == 0)
            return i;
    }
    const auto it = m_alternatives.constFind(text);
    if (it != m_alternatives.constEnd())
        return it.value();
    throw IllegalItemData(QVariant(text), m_xmlTag);
}

bool ItemProperties::hasIllegalCharacters(const QString &text)
{
    return hasLoneSurrogate(text) || illegalCharacterExpression().match(text).hasMatch();
}

QString ItemProperties::replaceIllegalCharacters(const QString &text)
{
    // This must come first: with a lone surrogate left in the text, the expression would match
    // nothing and the other illegal characters would stay.
    QString out = replaceLoneSurrogates(text);
    out.replace(illegalCharacterExpression(), QStringLiteral("?"));
    return out;
}

bool ItemProperties::isValidValue(const QVariant &v) const
{
    if (v.isNull() && m_type == QMetaType::Void)
        return true;
    // Enum values travel as list indexes, so convertibility is tested against Int.
    const int checkType = m_type == EnumType ? int(QMetaType::Int) : m_type;
    if (!v.canConvert(checkType)) {
        qDebug() << "Wrong type:" << m_xmlTag << "(expected" << typeName() << ")";
        return false;
    }
    if (m_type == EnumType) {
        bool ok = false;
        const int i = v.toInt(&ok);
        return ok && i >= 0 && i < m_valueList.size();
    }
    if (!m_valueList.isEmpty()) {
        // The comparison is exact, unlike the one in indexOfValue: with "On" in the list, "on" is
        // not valid here although binaryValue finds its index.
        if (!m_valueList.contains(v.toString())) {
            qDebug() << "Missing value:" << m_xmlTag;
            return false;
        }
        return true;
    }
    if (m_type == QMetaType::Int || m_type == QMetaType::Double) {
        bool ok = false;
        const double x = v.toDouble(&ok);
        if (!ok) {
            qDebug() << v << "is not a number (in" << m_xmlTag << ")";
            return false;
        }
        // Written as a negated conjunction so that NaN, for which both comparisons are false, is
        // rejected too.
        if (!(m_min <= x && x <= m_max)) {
            qDebug() << "Out of range:" << m_xmlTag;
            return false;
        }
        return true;
    }
    if (m_type == QMetaType::QString) {
        const QString s = v.toString();
        if (hasIllegalCharacters(s)) {
            qDebug() << "Illegal characters in" << m_xmlTag << ":" << v;
            return false;
        }
        // For strings m_max is the greatest length, counted in UTF-16 units, so a character
        // outside the basic plane counts as two.
        if (s.length() > m_max) {
            qDebug() << "String too long for" << m_xmlTag << ":" << s.length() << ">" << m_max;
            return false;
        }
    }
    return true;
}

// Old spellings of listed values are replaced through the alternatives, strings lose illegal
// characters and doubles are clamped to the range. An unknown listed text, an Int out of range or
// a string that is too long comes back unrepaired, so isValidValue is still needed afterwards.
QVariant ItemProperties::sanitizedValue(const QVariant &v) const
{
    if (m_type != EnumType && !m_valueList.isEmpty()) {
        const QString text = v.toString();
        if (!m_valueList.contains(text)) {
            const auto it = m_alternatives.constFind(text);
            // The stored index is checked before use, since setValueList takes the alternatives
            // without comparing them with the list.
            if (it != m_alternatives.constEnd() && it.value() >= 0 && it.value() < m_valueList.size()) {
                const QVariant patched(m_valueList.at(it.value()));
                qDebug() << "Patching old value" << text << "->" << patched;
                return patched;
            }
        }
        return v;
    }
    if (m_type == QMetaType::QString)
        return replaceIllegalCharacters(v.toString());
    if (m_type == QMetaType::Double) {
        bool ok = false;
        const double x = v.toDouble(&ok);
        // NaN has no place in an order, so clamping can't handle it; the minimum stands in for it.
        if (!ok || std::isnan(x))
            return m_min;
        return qBound(m_min, x, m_max);
    }
    return v;
}

// Numbers are not checked against m_min and m_max here; callers that need the range enforced call
// isValidValue first, as code16 does for input priorities. Strings without a value list and float
// vectors have no code and throw.
int ItemProperties::binaryValue(const QVariant &v) const
{
    if (m_type != EnumType && !m_valueList.isEmpty())
        return indexOfValue(v.toString());
    if (m_type == EnumType) {
        if (isValidValue(v))
            return v.toInt();
        throw IllegalItemData(v, m_xmlTag);
    }
    if (m_type == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    if (m_type == QMetaType::Int || m_type == QMetaType::Double) {
        bool ok = false;
        const double x = v.toDouble(&ok);
        if (!ok)
            throw IllegalItemData(v, m_xmlTag);
        // With factor 2 and offset 100, -10.25 gives 79.5 and is rounded to 80;
        // variantFromBinaryValue turns 80 back into -10, so the fraction is lost.
        const double y = x * m_factor + m_offset;
        // Halves go up: -2.5 gives -2, 2.5 gives 3.
        double r = std::floor(y);
        if (y - r >= 0.5)
            r += 1.0;
        // A non-finite or out-of-range number has no integer form; casting it would be undefined.
        if (!std::isfinite(r) || r < double(std::numeric_limits<int>::min()) ||
            r > double(std::numeric_limits<int>::max()))
            throw IllegalItemData(v, m_xmlTag);
        return int(r);
    }
    if (m_type == QMetaType::QColor) {
        const QColor c = v.value<QColor>();
        // Alpha is forced to opaque, and an invalid colour becomes opaque black, 0xFF000000, which
        // is a negative int.
        const quint32 rgb = (c.isValid() ? quint32(c.rgb()) : 0u) | 0xFF000000u;
        return qint32(rgb);
    }
    throw IllegalItemData(v, m_xmlTag);
}

// Reverses binaryValue. A listed item returns the text at that index, or an invalid variant when
// the index is outside the list.
QVariant ItemProperties::variantFromBinaryValue(int b) const
{
    if (m_type != EnumType && !m_valueList.isEmpty()) {
        if (b >= 0 && b < m_valueList.size())
            return m_valueList.at(b);
        qCritical() << "binaryValue" << b << "not in list for" << m_xmlTag;
        return QVariant();
    }
    switch (m_type) {
    case QMetaType::Bool:
        return b != 0;
    case QMetaType::Int:
    case QMetaType::Double:
        // The result is a double for Int items as well, and the factor must not be 0.
        return (double(b) - m_offset) / m_factor;
    case QMetaType::QColor: {
        const quint32 u = quint32(b);
        // The top byte is dropped, so the colour is opaque whatever alpha the code carried.
        return QColor(int((u >> 16) & 0xFF), int((u >> 8) & 0xFF), int(u & 0xFF));
    }
    case EnumType:
        // The index is passed on without a check against the list; isValidValue can tell whether
        // it names a value.
        return QVariant(b);
    default:
        qWarning() << "variantFromBinaryValue: Unsupported qtype:" << m_type;
        return QVariant();
    }
}

} // namespace Ost
