#include "logic/speakerlib/properspeakerlibrary.h"

namespace Tav {

ProperSpeakerLibrary::ProperSpeakerLibrary(const QString &directory, const Ost::DeviceConfigRepo *repository,
                                           QObject *parent)
    : QObject(parent), m_directory(directory), m_repository(repository)
{
}

ProperSpeakerLibrary::~ProperSpeakerLibrary() = default;

} // namespace Tav
