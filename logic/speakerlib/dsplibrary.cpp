#include "logic/speakerlib/dsplibrary.h"

namespace Tav {

DspLibrary::DspLibrary(const Ost::DeviceConfigRepo *repository, const QString &demoProjectsDir,
                       const QString &appDataDir, QObject *parent)
    : QObject(parent), m_repository(repository), m_demoProjectsDir(demoProjectsDir), m_appDataDir(appDataDir)
{
}

DspLibrary::~DspLibrary() = default;

} // namespace Tav
