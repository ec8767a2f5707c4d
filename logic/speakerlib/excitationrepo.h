#pragma once

// Stand-in for the built-in half: the resources hold no built-in spectra yet, so their ids answer null. User
// spectra (ids from 1000) come from the model's rows and stay cached until clearCache.

#include <QHash>
#include <QString>

#include <memory>

namespace Ost {
struct ExcitationSpectrum;
}

namespace Tav {

class MeasurementListModel;

class ExcitationRepo
{
public:
    static constexpr int firstUserId = 1000;

    // The model must outlive the repository.
    ExcitationRepo(const QString &directory, MeasurementListModel *userSpectra);
    ~ExcitationRepo();

    // Null for a built-in id; for a user id the spectrum of row id - 1000 (empty when the row has no data).
    std::shared_ptr<const Ost::ExcitationSpectrum> spectrum(int id);
    void clearCache();
    int cachedCount() const { return m_cache.size(); }

    const QString &directory() const { return m_directory; }

private:
    QString m_directory;
    MeasurementListModel *m_userSpectra;
    QHash<int, std::shared_ptr<const Ost::ExcitationSpectrum>> m_cache;
};

} // namespace Tav
