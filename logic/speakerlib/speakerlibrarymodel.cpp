#include "logic/speakerlib/speakerlibrarymodel.h"

#include "logic/speakerlib/properspeakerlibrary.h"

#include <QDir>

namespace Tav {

SpeakerLibraryModel::SpeakerLibraryModel(const QString &appDataDir, const Ost::DeviceConfigRepo *repository,
                                         QObject *parent)
    : QAbstractListModel(parent), m_library(new ProperSpeakerLibrary(QDir(appDataDir), repository, this))
{
}

SpeakerLibraryModel::~SpeakerLibraryModel() = default;

int SpeakerLibraryModel::rowCount(const QModelIndex &parent) const
{
    return 0;
}

QVariant SpeakerLibraryModel::data(const QModelIndex &, int) const
{
    return QVariant();
}

} // namespace Tav
