#pragma once

// Stand-in: the list model of the speaker library, with the library it holds; it lists no packages yet.

#include <QAbstractListModel>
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
    SpeakerLibraryModel(const QString &appDataDir, const Ost::DeviceConfigRepo *repository,
                        QObject *parent = nullptr);
    ~SpeakerLibraryModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // Owned by the model.
    ProperSpeakerLibrary *speakerLibrary() const { return m_library; }

Q_SIGNALS:
    void wbxChanged(const QString &packageId);

private:
    ProperSpeakerLibrary *m_library;
};

} // namespace Tav
