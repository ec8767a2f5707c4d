#pragma once

#include <QPointer>
#include <QSet>

namespace Tav {

class AbstractSyncManager;

// One unit of interest in some categories of one sync manager, held while the holder lives. Movable, not
// copyable; a moved-from holder is empty and withdraws nothing. It may outlive its manager.
class SyncInterest
{
public:
    SyncInterest() = default;
    SyncInterest(const QSet<int> &categories, AbstractSyncManager *manager);
    ~SyncInterest();
    SyncInterest(SyncInterest &&other) noexcept;
    SyncInterest &operator=(SyncInterest &&other) noexcept;
    SyncInterest(const SyncInterest &) = delete;
    SyncInterest &operator=(const SyncInterest &) = delete;

    AbstractSyncManager *manager() const { return m_manager; }
    QSet<int> categories() const { return m_categories; }

private:
    QPointer<AbstractSyncManager> m_manager;
    QSet<int> m_categories;
};

} // namespace Tav
