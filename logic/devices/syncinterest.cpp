/*
 * Adds its categories to the manager on construction and withdraws the same set on destruction;
 * moving passes that one registration on without the manager being told.
 */
#include "logic/devices/syncinterest.h"

#include "logic/devices/abstractsyncmanager.h"

#include <utility>

namespace Tav {

SyncInterest::SyncInterest(const QSet<int> &categories, AbstractSyncManager *manager)
    : m_manager(manager), m_categories(categories)
{
    if (m_manager)
        m_manager->addInterest(m_categories);
}

SyncInterest::~SyncInterest()
{
    if (m_manager)
        m_manager->removeInterest(m_categories);
}

SyncInterest::SyncInterest(SyncInterest &&other) noexcept
    : m_manager(std::exchange(other.m_manager, nullptr)), m_categories(std::exchange(other.m_categories, {}))
{
}

SyncInterest &SyncInterest::operator=(SyncInterest &&other) noexcept
{
    if (this == &other)
        return *this;
    // Both members are taken over before the old interest is withdrawn, so a call back from the
    // manager finds this holder in its new state.
    const QPointer<AbstractSyncManager> oldManager =
        std::exchange(m_manager, std::exchange(other.m_manager, nullptr));
    const QSet<int> oldCategories = std::exchange(m_categories, std::exchange(other.m_categories, {}));
    if (oldManager)
        oldManager->removeInterest(oldCategories);
    return *this;
}

} // namespace Tav
