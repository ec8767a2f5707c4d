/*
 * Builds the DSP library and the speaker library model as QObject children, puts the two facades
 * on top of that model as shared pointers, and lets go of the facades before the model is deleted;
 * a free helper turns file entries into paths.
 */
#include "logic/scenario/project/scenarioconfiguration.h"

#include "logic/speakerlib/dsplibrary.h"
#include "logic/speakerlib/properspeakerlibrary.h"
#include "logic/speakerlib/speakerlibrarymodel.h"
#include "logic/speakerlib/wbxdddfacadebuiltinlib.h"
#include "logic/speakerlib/wbxpresetlibfacade.h"

#include <QDir>

namespace Tav {

// Initializers run in the order the members are declared, and both facades are made from
// m_speakerLibraryModel, so it must stay declared ahead of them.
ScenarioConfiguration::ScenarioConfiguration(const Ost::DeviceConfigRepo *repository,
                                             const QString &appDataDir, const QString &appDir,
                                             QObject *parent)
    : QObject(parent), m_repository(repository),
      m_dspLibrary(new DspLibrary(repository, QDir(QDir(appDir).filePath(QStringLiteral("demo-projects"))),
                                  QDir(appDataDir), this)),
      m_speakerLibraryModel(new SpeakerLibraryModel(appDataDir, repository, this)),
      m_presetLibFacade(std::make_shared<WbxPresetLibFacade>(m_speakerLibraryModel->speakerLibrary(),
                                                             QString::fromLatin1(presetLibraryId))),
      m_builtInLibFacade(std::make_shared<WbxDddFacadeBuiltInLib>(m_speakerLibraryModel))
{
}

ScenarioConfiguration::~ScenarioConfiguration()
{
    // The facades refer to the library model, a child that goes after this body.
    m_presetLibFacade.reset();
    m_builtInLibFacade.reset();
}

ProperSpeakerLibrary *ScenarioConfiguration::speakerLibrary() const
{
    return m_speakerLibraryModel->speakerLibrary();
}

// Paths are made absolute without resolving symbolic links, and an entry need not exist.
QStringList absoluteFilePaths(const QFileInfoList &list)
{
    QStringList paths;
    paths.reserve(list.size());
    for (const QFileInfo &info : list)
        paths << info.absoluteFilePath();
    return paths;
}

} // namespace Tav
