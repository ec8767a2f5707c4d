#include "logic/speakerlib/systemcalccontext.h"

namespace Tav {

SystemCalcContext::SystemCalcContext(const SpeakerLibrary *library, const Ost::DeviceConfigRepo *repository,
                                     const Identity &identity)
    : m_library(library), m_repository(repository), m_identity(identity)
{
}

void SystemCalcContext::setPlacement(const QVector3D &position, double dirPhi, bool flipped)
{
    m_position = position;
    m_dirPhi = dirPhi;
    m_flipped = flipped;
}

} // namespace Tav
