#pragma once

// The one row of the scenario table: name, description and acoustic settings, and the excitation spectrum it
// selects, with the user excitation spectra and their repository beside it. GUI thread only.

#include "logic/persistence/sqlsingeltontable.h"

#include <QSqlDatabase>
#include <QString>

#include <memory>

namespace Ost {
struct ExcitationSpectrum;
}

namespace Tav {

class ExcitationRepo;
class MeasurementListModel;

class Scenario : public Ost::SqlSingeltonTable
{
    Q_OBJECT

public:
    // Built-in spectra lie in "excitation_spectra" inside the resource directory.
    Scenario(const QSqlDatabase &database, const QString &resourceDir, QObject *parent = nullptr);
    ~Scenario() override;

    // Drops the cache, reads the basic columns (Ost::DbSelectFailed) and the user spectra again.
    void reload();
    // The spectrum of the "excitation_spectrum" id; null where the repository has none.
    std::shared_ptr<const Ost::ExcitationSpectrum> excitationSpectrum();

    MeasurementListModel *excitationModel() const { return m_excitationModel; }
    ExcitationRepo *excitationRepo() const { return m_excitationRepo.get(); }

Q_SIGNALS:
    void reloaded();
    void excitationRepoUpdated();

private:
    MeasurementListModel *m_excitationModel;
    std::unique_ptr<ExcitationRepo> m_excitationRepo;
};

} // namespace Tav
