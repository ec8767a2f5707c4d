#pragma once

// The excitation spectra a scenario can weight its levels with: five built-in test signals read once from
// .spk files of a directory (ids 0 .. 4), and the user's spectra stored in the scenario (ids from 1000, row
// id
// + 1000), read on first use and cached until clearCache. Used on the scenario's thread; no locking.

#include <QDir>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace Ost {
struct ExcitationSpectrum;
}

namespace Tav {

class MeasurementListModel;

class ExcitationRepo
{
public:
    static constexpr int firstUserId = 1000;

    // Reads the built-in files of the directory; one that does not read as .spk ends the program. The model
    // must outlive the repository.
    ExcitationRepo(const QString &directory, MeasurementListModel *userSpectra);
    ~ExcitationRepo();

    // The same shared object for the same id until clearCache; std::out_of_range for an id below 1000 that
    // names no built-in spectrum. A missing user row gives the spectrum of an empty response.
    std::shared_ptr<const Ost::ExcitationSpectrum> spectrum(int id);
    void clearCache();
    int cachedCount() const { return m_cache.size(); }

    // Display names of the built-in spectra, in id order.
    const QStringList &names() const { return m_names; }
    QString directory() const { return m_directory.path(); }

private:
    QDir m_directory;
    MeasurementListModel *m_userSpectra;
    QStringList m_names;
    std::vector<std::shared_ptr<const Ost::ExcitationSpectrum>> m_builtIn;
    QHash<unsigned, std::shared_ptr<const Ost::ExcitationSpectrum>> m_cache;
};

} // namespace Tav
