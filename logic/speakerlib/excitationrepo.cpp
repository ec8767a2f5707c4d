#include "logic/speakerlib/excitationrepo.h"

#include "core/dsp/excitationspectrum.h"
#include "logic/persistence/measurementlistmodel.h"

namespace Tav {

ExcitationRepo::ExcitationRepo(const QString &directory, MeasurementListModel *userSpectra)
    : m_directory(directory), m_userSpectra(userSpectra)
{
}

ExcitationRepo::~ExcitationRepo() = default;

std::shared_ptr<const Ost::ExcitationSpectrum> ExcitationRepo::spectrum(int id)
{
    if (id < firstUserId)
        return nullptr;
    const int key = id - firstUserId;
    const auto cached = m_cache.constFind(key);
    if (cached != m_cache.constEnd())
        return cached.value();
    const Ost::SampledResponse response = m_userSpectra->spkData(key);
    auto made = std::make_shared<const Ost::ExcitationSpectrum>(response.values, response.grid);
    m_cache.insert(key, made);
    return made;
}

void ExcitationRepo::clearCache()
{
    m_cache.clear();
}

} // namespace Tav
