#pragma once

// One preset: a tree of items bound to its description, a routing matrix beside it and an optional shared
// context. Addresses beginning with "context" are answered by the context, those beginning with "matrix" by the
// matrix, all others by the tree. Every change is signalled synchronously in the changing thread; not locked.

#include "core/preset/ostnamespace.h"
#include "core/preset/tiaddr.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QVariant>

#include <memory>

class QIODevice;

namespace Ost {

class DeviceConfigRepo;
class ItemProperties;
class PresetContext;
class PresetDescription;
class RoutingMatrix;
class TreeItem;
struct PresetErrorReport;

class DPreset : public QObject
{
    Q_OBJECT

public:
    // Builds the default tree; ChildNotFoundError when the root type gets no "device" child. The description is
    // not owned and must outlive the preset.
    explicit DPreset(PresetDescription *description, QObject *parent = nullptr);
    ~DPreset() override;

    // A deep copy without QObject parent, owned by the caller. It shares the context but does not forward the
    // context's changes until setContext() is called on it.
    DPreset *clone() const;
    // Makes this preset equal to other (description, tree, matrix, type id, and the context unless kept).
    void assign(const DPreset &other, bool keepContext = false);
    void replaceDeviceItem(TreeItem *item);
    // Takes ownership of item once the current device item has been found; emits nothing.
    void setDeviceItem(TreeItem *item);
    void setContext(const std::shared_ptr<PresetContext> &context);
    void setPresetTypeId(int id) { m_presetTypeId = id; }

    PresetDescription *description() const { return m_description; }
    TreeItem *rootItem() const { return m_root; }
    TreeItem *deviceItem() const;
    RoutingMatrix *routingMatrix() const { return m_matrix; }
    const std::shared_ptr<PresetContext> &context() const { return m_context; }
    int presetTypeId() const { return m_presetTypeId; }

    // ChildNotFoundError for a missing step, the empty address, or a context address without context.
    QVariant value(const TIAddr &address) const;
    bool contains(const TIAddr &address) const;
    // The empty address gives the root; ChildNotFoundError at the first missing step.
    TreeItem *item(const TIAddr &address) const;
    TreeItem *findItem(const TIAddr &address) const;
    QList<TreeItem *> findItems(const QList<TIAddr> &patterns) const;
    // A copy of the value of every item the patterns name, in findItems order.
    QList<QVariant> valuesAt(const QList<TIAddr> &patterns) const;
    TIAddr addressOf(const TreeItem *item) const;
    QList<TIAddr> addressesOf(const QList<TIAddr> &patterns) const;
    int childCount(const TIAddr &address, const QString &tag) const;
    const ItemProperties *itemProperties(const QString &tag) const;
    // The item type's range, narrowed by the per-model limits of the context's device model.
    QPair<double, double> recommendedRange(const TIAddr &address) const;
    QPair<double, double> valueLimits(const TIAddr &address) const;
    QList<PresetErrorReport> collectFromDescription() const;
    static constexpr int maxNameLength() { return 22; }
    // Both trees hold the same item addresses outside the patterns (an item a pattern names is left out with
    // everything below it) and equal leaves at each, compared as itemsEqual compares them.
    bool equalsExcept(const DPreset &other, const QList<TIAddr> &patterns) const;

    // With clamp the value is adapted to its item type and recommended range first.
    bool setValue(const TIAddr &address, const QVariant &value, bool clamp = false);
    // False, changing nothing, for an address the preset does not contain; else setValue without clamping and true.
    bool setValueIfExists(const TIAddr &address, const QVariant &value);
    // Sets every item the patterns name, without the description's checks and without clamping.
    bool setValuesAt(const QList<TIAddr> &patterns, const QVariant &value);
    void setChildCount(const TIAddr &address, const QString &tag, int count);

    // The preset XML document, UTF-8.
    QByteArray toXml() const;
    // PresetSaveFailed when the file cannot be written.
    void saveToFile(const QString &filePath) const;
    // Reading never throws: none for anything that is not a readable preset of a type the repository knows.
    // The device is opened here unless it is open already, and left open.
    static std::unique_ptr<DPreset> readXml(QIODevice *device, const DeviceConfigRepo *repo);
    static DPreset *fromXml(QIODevice *device, const DeviceConfigRepo *repo, QObject *parent = nullptr);
    // None, without a message, when the file does not exist; none with the reason in refusal when it is not a
    // regular file of at most maxPresetFileBytes (outsidefile.h), read no further then.
    static std::unique_ptr<DPreset> fromFile(const QString &filePath, const DeviceConfigRepo *repo,
                                             QString *refusal = nullptr);

Q_SIGNALS:
    void presetAboutToChange();
    void presetChanged();
    // parent: the item whose children changed; relAddr: {tag, position}, position -1 for a resized group.
    void structureChanged(const Ost::TIAddr &parent, Ost::ChangeType changeType, const Ost::TIAddr &relAddr);
    void valueChanged(const Ost::TIAddr &addr);
    void recommendedRangeChanged(const Ost::TIAddr &addr);

private:
    struct CloneOf
    {
        const DPreset &source;
    };
    explicit DPreset(CloneOf clone);

    void buildDefaultTree();
    void connectRoot();
    void onItemChanged(const QList<Ost::TreeItem *> &line);
    void onStructureChanged(Ost::TreeItem *parent, Ost::ChangeType changeType, const QString &tag, int position);
    void onEntryChanged(int inpPos, int outPos);

    PresetDescription *m_description;
    TreeItem *m_root = nullptr;
    RoutingMatrix *m_matrix = nullptr;
    std::shared_ptr<PresetContext> m_context;
    int m_presetTypeId = -3;
};

} // namespace Ost
