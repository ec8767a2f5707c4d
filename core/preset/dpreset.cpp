/*
 * Holds one preset as an item tree with a routing matrix beside it and an optional shared context,
 * and turns addresses into reads, writes, comparisons, copies and files. Single writes are handed
 * to the description, while pattern writes go straight to the tree items. Changes in the tree and
 * the matrix arrive at the private handlers, which translate item pointers and matrix positions
 * into addresses before signalling. A new root therefore has to be connected again, and a new
 * device item needs the matrix resized to it. Copying replaces the device item first and fills the
 * matrix afterwards.
 */
#include "core/preset/dpreset.h"

#include "core/preset/exception.h"
#include "core/preset/hwparamsrepo.h"
#include "core/preset/itemproperties.h"
#include "core/preset/outsidefile.h"
#include "core/preset/presetcontext.h"
#include "core/preset/presetdescription.h"
#include "core/preset/presetxmlreader.h"
#include "core/preset/presetxmlwriter.h"
#include "core/preset/routingmatrix.h"
#include "core/preset/treeitem.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>

#include <algorithm>
#include <climits>
#include <cmath>

namespace Ost {

namespace {

// Walks both trees in step along the child rules of a's type. Only items whose type has no child
// rules are compared by value; for the others the children decide, and their own values are not
// looked at.
bool presetItemsEqualExcept(const TreeItem *a, const TreeItem *b, const TIAddr &at, const QList<TIAddr> &patterns)
{
    const std::vector<FamilyRule> &rules = a->itemProperties()->childRules();
    if (rules.empty())
        return a->isValueEqual(b->value());
    for (const FamilyRule &rule : rules) {
        if (!rule.child)
            continue;
        const QString tag = rule.child->xmlTag();
        const QList<TreeItem *> ca = a->children(tag);
        const QList<TreeItem *> cb = b->children(tag);
        // Going to the larger count makes surplus children visible: with 2 against 3 children,
        // index 2 is still visited and makes the trees unequal, unless a pattern covers its
        // address. The pattern test has to stay ahead of the count test for that exception to
        // work.
        const int n = std::max(ca.size(), cb.size());
        for (int i = 0; i < n; ++i) {
            const TIAddr address = at.child(tag, i);
            if (anyPatternMatches(patterns, address))
                continue;
            if (i >= ca.size() || i >= cb.size() || !presetItemsEqualExcept(ca.at(i), cb.at(i), address, patterns))
                return false;
        }
    }
    return true;
}

// The string is built once, on the first call, and then returned by reference, so address checks
// do not create a new one each time. The two functions below work the same way.
const QString &contextTag()
{
    static const QString s = QStringLiteral("context");
    return s;
}

const QString &matrixTag()
{
    static const QString s = QStringLiteral("matrix");
    return s;
}

const QString &deviceTag()
{
    static const QString s = QStringLiteral("device");
    return s;
}

// Finds the type the root item is built from, with "configuration" as the tag when the description
// names none. The result is never null, since an unknown tag throws, so callers use it unchecked.
const ItemProperties *rootTypeOf(const PresetDescription *description)
{
    const QString rootTag =
        description->rootItem().isEmpty() ? QStringLiteral("configuration") : description->rootItem();
    const ItemProperties *rootType = description->itemProperties(rootTag);
    if (!rootType)
        throw ChildNotFoundError(description->name(), rootTag);
    return rootType;
}

} // namespace

// The tree has to exist before the matrix, because resizeFor() needs the device item. The matrix
// is connected only after that first sizing, so construction sends no valueChanged for it.
DPreset::DPreset(PresetDescription *description, QObject *parent) : QObject(parent), m_description(description)
{
    buildDefaultTree();
    m_matrix = new RoutingMatrix(this);
    m_matrix->resizeFor(deviceItem());
    connect(m_matrix, &RoutingMatrix::entryChanged, this, &DPreset::onEntryChanged, Qt::UniqueConnection);
}

// The root is created without a parent, so nothing else frees it.
DPreset::~DPreset()
{
    delete m_root;
}

// The new root is completed and checked before the old one is deleted, so an exception leaves the
// present tree and its connections untouched; assign() relies on this. On success all pointers
// into the old tree are dangling.
void DPreset::buildDefaultTree()
{
    std::unique_ptr<TreeItem> root(new TreeItem(rootTypeOf(m_description), true));
    if (!root->findChild(deviceTag()))
        throw ChildNotFoundError(root->typeName(), deviceTag());
    delete m_root;
    m_root = root.release();
    connectRoot();
}

// Needed once for each new root, as the connections vanish with the old one. Only the root is
// connected, so changes further down reach the preset through its signals.
void DPreset::connectRoot()
{
    connect(m_root, &TreeItem::itemChanged, this, &DPreset::onItemChanged);
    connect(m_root, &TreeItem::structureChanged, this, &DPreset::onStructureChanged);
}

// The tree a default build and then setDeviceItem(copy of the source's device) would give: the root's other
// children at their defaults, the copy last, repaired; without building the default device first.
DPreset::DPreset(CloneOf clone)
    : m_description(clone.source.m_description), m_context(clone.source.m_context),
      m_presetTypeId(clone.source.m_presetTypeId)
{
    const ItemProperties *rootType = rootTypeOf(m_description);
    std::unique_ptr<TreeItem> root(new TreeItem(rootType, false));
    bool deviceLeftOut = false;
    for (const FamilyRule &r : rootType->childRules()) {
        for (int i = 0; i < r.minElements; ++i) {
            // Only the first required device slot is skipped. If the rule demanded two devices,
            // the second would still be created here and the copy would follow it as the last
            // child.
            if (!deviceLeftOut && r.child && r.child->xmlTag() == deviceTag()) {
                deviceLeftOut = true;
                continue;
            }
            root->createChild(r.child);
        }
    }
    // Reached when no rule requires a device child, the case in which a default build is refused
    // as well.
    if (!deviceLeftOut)
        throw ChildNotFoundError(root->typeName(), deviceTag());
    TreeItem *device = clone.source.deviceItem()->clone();
    root->appendChild(device);
    root->repairChildCounts();
    m_root = root.release();
    connectRoot();
    m_matrix = new RoutingMatrix(this);
    // Filled before the connection is made, so copying the entries signals nothing from the new
    // preset.
    m_matrix->assign(*clone.source.m_matrix);
    connect(m_matrix, &RoutingMatrix::entryChanged, this, &DPreset::onEntryChanged, Qt::UniqueConnection);
}

DPreset *DPreset::clone() const
{
    return new DPreset(CloneOf{*this});
}

// Everything needed from other is taken before the first change here, because with other being
// this preset the steps below delete or overwrite the originals. Only the device item is copied
// from the other tree; the root's remaining children stay as they are, or get their defaults when
// the description changes.
void DPreset::assign(const DPreset &other, bool keepContext)
{
    // Copy first: other may be this preset.
    std::unique_ptr<TreeItem> device(other.deviceItem()->clone());
    const RoutingMatrix *otherMatrix = other.m_matrix;
    std::unique_ptr<RoutingMatrix> matrixCopy(otherMatrix->clone());
    const std::shared_ptr<PresetContext> otherContext = other.m_context;
    const int otherTypeId = other.m_presetTypeId;
    PresetDescription *otherDescription = other.m_description;

    Q_EMIT presetAboutToChange();
    if (otherDescription != m_description) {
        PresetDescription *old = m_description;
        // buildDefaultTree() reads m_description, so the new one must be in place before the call.
        // If it throws, the old description is put back and again matches the old tree, which is
        // still there.
        m_description = otherDescription;
        try {
            buildDefaultTree();
        } catch (...) {
            m_description = old;
            throw;
        }
    }
    if (!keepContext)
        setContext(otherContext);
    m_presetTypeId = otherTypeId;
    setDeviceItem(device.release());
    // Must follow setDeviceItem(), which resizes the matrix for the new device; the copied entries
    // then have the last word.
    m_matrix->assign(*matrixCopy);
    Q_EMIT presetChanged();
}

void DPreset::replaceDeviceItem(TreeItem *item)
{
    Q_EMIT presetAboutToChange();
    setDeviceItem(item);
    Q_EMIT presetChanged();
}

void DPreset::setDeviceItem(TreeItem *item)
{
    TreeItem *current = m_root->child(deviceTag(), 0);
    // Passing the item already in place must end here, since the next step would delete it and
    // then append the dangling pointer.
    if (current == item)
        return;
    delete current;
    // The new item goes to the end of the root's children, whatever position the old one had.
    // repairChildCounts() then runs on the finished list, before the matrix is sized to the new
    // device.
    m_root->appendChild(item);
    m_root->repairChildCounts();
    m_matrix->resizeFor(item);
}

// Dropping the old connection first keeps it at one even if the same context is set twice; a
// second one would forward each change twice. The swap itself emits nothing, and a null context
// simply ends the forwarding.
void DPreset::setContext(const std::shared_ptr<PresetContext> &context)
{
    if (m_context)
        disconnect(m_context.get(), nullptr, this, nullptr);
    m_context = context;
    if (m_context)
        connect(m_context.get(), &PresetContext::valueChanged, this, &DPreset::valueChanged);
}

TreeItem *DPreset::deviceItem() const
{
    return m_root->child(deviceTag(), 0);
}

QVariant DPreset::value(const TIAddr &address) const
{
    if (address.isEmpty())
        throw ChildNotFoundError(m_root->typeName(), QString());
    const QString &first = address.first().tag;
    if (first == contextTag()) {
        if (!m_context)
            throw ChildNotFoundError(m_root->typeName(), first);
        return m_context->value(address);
    }
    if (first == matrixTag())
        return m_matrix->value(address);
    return item(address)->value();
}

bool DPreset::contains(const TIAddr &address) const
{
    if (address.isEmpty())
        return false;
    const QString &first = address.first().tag;
    if (first == contextTag())
        return m_context && m_context->contains(address);
    // Stricter than value(), which asks the matrix without checking that the description provides
    // for one.
    if (first == matrixTag())
        return m_description->hasRoutingMatrix() && m_matrix->contains(address);
    const TreeItem *it = m_root;
    for (const TIAddr::Element &e : address.elements()) {
        // A negative index stands for all children of a tag in findItems(), so it cannot name a
        // single existing item.
        if (e.index < 0)
            return false;
        it = it->findChild(e.tag, e.index);
        if (!it)
            return false;
    }
    return true;
}

TreeItem *DPreset::item(const TIAddr &address) const
{
    TreeItem *it = m_root;
    for (const TIAddr::Element &e : address.elements())
        it = it->child(e.tag, e.index);
    return it;
}

// Follows the same path as item() but returns null at the first missing step instead of throwing.
TreeItem *DPreset::findItem(const TIAddr &address) const
{
    TreeItem *it = m_root;
    for (const TIAddr::Element &e : address.elements()) {
        it = it->findChild(e.tag, e.index);
        if (!it)
            return nullptr;
    }
    return it;
}

// Expands each pattern step by step, keeping the set of items reached so far. With three "a"
// children, the pattern a[-1], b[0] goes from the root to three items and then to the first "b" of
// each that has one. An empty pattern yields the root, and an item named by two patterns appears
// twice. Context and matrix patterns are skipped because they have no tree items.
QList<TreeItem *> DPreset::findItems(const QList<TIAddr> &patterns) const
{
    QList<TreeItem *> result;
    for (const TIAddr &p : patterns) {
        if (!p.isEmpty() && (p.first().tag == contextTag() || p.first().tag == matrixTag()))
            continue;
        QList<TreeItem *> current{m_root};
        for (const TIAddr::Element &e : p.elements()) {
            QList<TreeItem *> next;
            for (TreeItem *it : qAsConst(current)) {
                if (e.index < 0) {
                    next += it->children(e.tag);
                } else if (TreeItem *c = it->findChild(e.tag, e.index)) {
                    next.append(c);
                }
            }
            current.swap(next);
        }
        result += current;
    }
    return result;
}

QList<QVariant> DPreset::valuesAt(const QList<TIAddr> &patterns) const
{
    QList<QVariant> values;
    for (const TreeItem *item : findItems(patterns))
        values << item->value();
    return values;
}

bool DPreset::setValueIfExists(const TIAddr &address, const QVariant &value)
{
    if (!contains(address))
        return false;
    // The result of setValue() is dropped on purpose of the contract: true means that the address
    // exists, not that the value changed.
    setValue(address, value, false);
    return true;
}

// Climbs from the item to the root and then reads the chain backwards, so a chain of c, b, a gives
// the address a, b, c. The root itself and null both give the empty address.
TIAddr DPreset::addressOf(const TreeItem *item) const
{
    QVector<const TreeItem *> chain;
    for (const TreeItem *it = item; it && it != m_root && it->parentItem(); it = it->parentItem())
        chain.append(it);
    TIAddr a;
    for (int i = chain.size() - 1; i >= 0; --i)
        a.append(chain.at(i)->xmlTag(), chain.at(i)->indexAmongSiblings());
    return a;
}

QList<TIAddr> DPreset::addressesOf(const QList<TIAddr> &patterns) const
{
    QList<TIAddr> result;
    for (const TreeItem *it : findItems(patterns))
        result.append(addressOf(it));
    return result;
}

int DPreset::childCount(const TIAddr &address, const QString &tag) const
{
    return item(address)->childCount(tag);
}

const ItemProperties *DPreset::itemProperties(const QString &tag) const
{
    return m_description->itemProperties(tag);
}

QPair<double, double> DPreset::recommendedRange(const TIAddr &address) const
{
    QPair<double, double> range = m_description->valueRange(address.isEmpty() ? QString() : address.last().tag);
    const HwParamsRepo *limits = m_description->limitsTable();
    if (limits && m_context) {
        const DeviceModelKey key = m_context->deviceModelKey();
        if (key.vendorId != 255) {
            // A limit found for the model replaces both ends of the range; it is not intersected
            // with the item type's range. Without a limits table, a context or a matching entry,
            // or with vendor id 255, the type's range stands.
            if (const auto limit = limits->limitFor(m_presetTypeId, key, address))
                range = {limit->first, limit->second};
        }
    }
    return range;
}

QPair<double, double> DPreset::valueLimits(const TIAddr &address) const
{
    return m_description->valueLimits(*this, address);
}

bool DPreset::equalsExcept(const DPreset &other, const QList<TIAddr> &patterns) const
{
    return presetItemsEqualExcept(m_root, other.m_root, TIAddr(), patterns);
}

QList<PresetErrorReport> DPreset::collectFromDescription() const
{
    return m_description->check(*this);
}

bool DPreset::setValue(const TIAddr &address, const QVariant &value, bool clamp)
{
    QVariant v = value;
    if (clamp) {
        const QString tag = address.isEmpty() ? QString() : address.last().tag;
        const ItemProperties *type = m_description->itemProperties(tag);
        if (!type)
            throw PresetDescriptionError(m_description->name(), QStringLiteral("No item type for tag %1").arg(tag));
        // Enum values skip all adaptation and reach the description as given, even with clamp set.
        if (!type->isEnum()) {
            v = type->sanitizedValue(v);
            if (type->type() == QMetaType::QString) {
                // A maximum that is not a usable length (none given, or beyond int) means no cut.
                const double max = type->max();
                if (max >= 0 && max < double(INT_MAX))
                    v = v.toString().left(int(max));
            } else if (type->type() == QMetaType::Double) {
                const QPair<double, double> range = recommendedRange(address);
                bool ok = false;
                double x = v.toDouble(&ok);
                if (!ok || std::isnan(x))
                    x = range.first;
                else
                    x = std::max(std::min(x, range.second), range.first);
                v = x;
            }
        }
    }
    return m_description->setValue(*this, address, v);
}

bool DPreset::setValuesAt(const QList<TIAddr> &patterns, const QVariant &value)
{
    bool changed = false;
    // The call stands left of the "or" so that it runs for every item; the other way round, the
    // first change would stop all later items from being set.
    for (TreeItem *it : findItems(patterns))
        changed = it->setValue(value) || changed;
    return changed;
}

void DPreset::setChildCount(const TIAddr &address, const QString &tag, int count)
{
    m_description->setChildCount(*this, address, tag, count);
}

QByteArray DPreset::toXml() const
{
    return PresetXmlWriter(*this).write();
}

void DPreset::saveToFile(const QString &filePath) const
{
    // The document is produced before the file is opened, so an exception while writing the XML
    // leaves an existing file untouched.
    const QByteArray data = toXml();
    QFile file(filePath);
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (ok) {
        ok = file.write(data) == data.size();
        file.close();
        // Closing flushes buffered data, so a full disk may show up only now, after write() has
        // reported the full size.
        ok = ok && file.error() == QFileDevice::NoError;
    }
    if (!ok) {
        qDebug() << QStringLiteral("Error while creating file %1: %2").arg(filePath, file.errorString());
        throw PresetSaveFailed(QStringLiteral("Failed to save preset \"%1\".").arg(filePath));
    }
}

std::unique_ptr<DPreset> DPreset::readXml(QIODevice *device, const DeviceConfigRepo *repo)
{
    return PresetXmlReader().read(device, repo);
}

DPreset *DPreset::fromXml(QIODevice *device, const DeviceConfigRepo *repo, QObject *parent)
{
    std::unique_ptr<DPreset> preset = readXml(device, repo);
    if (preset)
        preset->setParent(parent);
    return preset.release();
}

// The caller can tell the outcomes apart only in part: refusal is filled when the bytes could not
// be read, but left as it was for a missing file and for content that is not a usable preset.
std::unique_ptr<DPreset> DPreset::fromFile(const QString &filePath, const DeviceConfigRepo *repo,
                                           QString *refusal)
{
    if (!QFile::exists(filePath))
        return nullptr;
    // Read whole first: a file that grows while it is parsed is not read past its bound.
    QByteArray bytes;
    QString why;
    if (!tryReadOutsideFile(filePath, maxPresetFileBytes, &bytes, &why)) {
        qWarning().noquote() << "Not reading preset" << filePath << ":" << why;
        if (refusal)
            *refusal = why;
        return nullptr;
    }
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return readXml(&buffer, repo);
}

void DPreset::onItemChanged(const QList<TreeItem *> &line)
{
    TIAddr address;
    // The line runs from the changed item up to the root, which is last and has no place in an
    // address. For the line c, b, root the loop starts at index 1 and builds b, c; a change of the
    // root itself gives the empty address.
    for (int i = line.size() - 2; i >= 0; --i)
        address.append(line.at(i)->xmlTag(), line.at(i)->indexAmongSiblings());
    Q_EMIT valueChanged(address);
    const QList<TIAddr> extra = m_description->extraAddresses(address);
    if (extra.isEmpty())
        return;
    // The extra addresses may be patterns, so they are resolved to existing items first. The whole
    // list is ready before the first signal, and a slot that alters the tree does not disturb the
    // loop.
    for (const TIAddr &a : addressesOf(extra))
        Q_EMIT recommendedRangeChanged(a);
}

void DPreset::onStructureChanged(TreeItem *parent, ChangeType changeType, const QString &tag, int position)
{
    Q_EMIT structureChanged(addressOf(parent), changeType, TIAddr{tag, position});
}

// Matrix entries share the valueChanged signal with tree items but trigger no
// recommendedRangeChanged.
void DPreset::onEntryChanged(int inpPos, int outPos)
{
    Q_EMIT valueChanged(RoutingMatrix::entryAddress(inpPos, outPos));
}

} // namespace Ost
