#pragma once

// The installed speaker library and its speaker systems as a one-column list, in ascending id order. The ids are
// taken once, at construction: a later change of the installed packages shows only in a new model, and the model
// sends no reset or row signals. GUI thread only.

#include "logic/speakerlib/speakerdescriptions.h"
#include "logic/speakerlib/wbxid.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>

namespace Ost {
class DeviceConfigRepo;
}

namespace Tav {

class ProperSpeakerLibrary;

class SpeakerLibraryModel : public QAbstractListModel
{
    Q_OBJECT

public:
    // Creates and scans the library of the packages below appDataDir. The repository may be null and must outlive
    // the model.
    SpeakerLibraryModel(const QString &appDataDir, const Ost::DeviceConfigRepo *repository,
                        QObject *parent = nullptr);
    ~SpeakerLibraryModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    // Display: the system's name, "-- unknown --" when it has none; user role: the system's id.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // A copy; the default description for a row outside the list or an id the library no longer holds.
    SpeakerSystemDescription systemAt(int row) const;

    // Owned by the model.
    ProperSpeakerLibrary *speakerLibrary() const { return m_library; }
    const Ost::DeviceConfigRepo *repository() const { return m_repository; }

Q_SIGNALS:
    // For users that follow package changes; nothing sends it yet.
    void wbxChanged(WbxId::Wbx wbxId);

private:
    // Only the constructor reloads: rows changed later would change under the views without a reset.
    void reload();

    ProperSpeakerLibrary *m_library; // a child
    const Ost::DeviceConfigRepo *m_repository;
    QList<QString> m_ids;
};

} // namespace Tav
