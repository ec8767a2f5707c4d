#include "logic/presets/dcruniversal.h"

#include "core/preset/exception.h"
#include "resources/zox/zoxresources.h"

#include <QFile>
#include <QXmlStreamReader>

namespace Tav {

QStringList DescriptionFileList::descriptionFiles() const
{
    return {base, dsp, dsp1, dsp2, dspUser, virtualMatrix, gx, tobr, ampXover, ampGlobal};
}

DescriptionFileList DCRUniversal::builtInFiles()
{
    DescriptionFileList files;
    files.base = QStringLiteral("system_base.zox");
    files.dsp = QStringLiteral("dsp.zox");
    files.dsp1 = QStringLiteral("dsp1.zox");
    files.dsp2 = QStringLiteral("dsp2.zox");
    files.dspUser = QStringLiteral("dsp_user.zox");
    files.virtualMatrix = QStringLiteral("virtual_matrix.zox");
    files.gx = QStringLiteral("gx.zox");
    files.tobr = QStringLiteral("tobr.zox");
    files.ampXover = QStringLiteral("dsp_amp_xover.zox");
    files.ampGlobal = QStringLiteral("dsp_amp_global.zox");
    return files;
}

DCRUniversal::DCRUniversal(const QDir &directory, const DescriptionFileList &files, QObject *parent)
    : QObject(parent), m_directory(directory), m_files(files)
{
    ostInitZoxResources();
    try {
        for (const QString &name : m_files.descriptionFiles())
            readDescription(m_directory.absoluteFilePath(name));
    } catch (const Ost::PresetDescriptionError &e) {
        qFatal("%s", e.what());
    }
}

DCRUniversal::~DCRUniversal() = default;

// Until the description parser is wired in, a file is checked to be readable, well-formed XML.
void DCRUniversal::readDescription(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Ost::PresetDescriptionError(QStringLiteral("Couldn't open description file \"%1\"").arg(path));
    QXmlStreamReader xml(&file);
    while (!xml.atEnd())
        xml.readNext();
    if (xml.hasError()) {
        throw Ost::PresetDescriptionError(
            QStringLiteral("Couldn't parse description file \"%1\": %2 (line %3)")
                .arg(path, xml.errorString())
                .arg(xml.lineNumber()));
    }
}

} // namespace Tav
