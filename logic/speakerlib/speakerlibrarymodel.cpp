/*
 * Shows the library's speaker systems by keeping only their ids and looking the description up
 * again at each request. Row numbers index that id list, so its order is the display order, while
 * the texts come from the library's present state.
 */
#include "logic/speakerlib/speakerlibrarymodel.h"

#include "logic/speakerlib/properspeakerlibrary.h"

#include <QDir>

namespace Tav {

SpeakerLibraryModel::SpeakerLibraryModel(const QString &appDataDir, const Ost::DeviceConfigRepo *repository,
                                         QObject *parent)
    : QAbstractListModel(parent), m_library(new ProperSpeakerLibrary(QDir(appDataDir), repository, this)),
      m_repository(repository)
{
    reload();
}

SpeakerLibraryModel::~SpeakerLibraryModel() = default;

void SpeakerLibraryModel::reload()
{
    // The scan comes first, since the ids are read from what it finds.
    m_library->scanPackages();
    m_ids = m_library->speakerSystemIds();
}

int SpeakerLibraryModel::rowCount(const QModelIndex &) const
{
    return m_ids.size();
}

QVariant SpeakerLibraryModel::data(const QModelIndex &index, int role) const
{
    // isValid() already refuses negative rows; the model test refuses indexes of a proxy, whose
    // rows may count differently.
    if (!index.isValid() || index.model() != this || index.row() >= m_ids.size())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole: {
        const QString name = systemAt(index.row()).name;
        return name.isEmpty() ? QStringLiteral("-- unknown --") : name;
    }
    case Qt::UserRole:
        return systemAt(index.row()).id;
    default:
        return QVariant();
    }
}

SpeakerSystemDescription SpeakerLibraryModel::systemAt(int row) const
{
    if (row < 0 || row >= m_ids.size())
        return SpeakerSystemDescription();
    return m_library->speakerSystem(m_ids.at(row));
}

} // namespace Tav
