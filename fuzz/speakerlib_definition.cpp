// Speaker-definition packages: the input is the deciphered definition text of a package, loaded in full by a
// library over the built-in descriptions; the files it names (measured filters, measurements, cabinets,
// pictures, listings, an extra preset library's index and presets) come from a small fixed package. Only the
// library's own errors may leave a load. Components wait for their test builds in an event loop, and pictures
// become pixmaps: an offscreen QGuiApplication.
//
// The seed corpus is made by fuzz/corpus/speakerlib_definition.py.

#include "core/dsp/spkfile.h"
#include "core/preset/exception.h"
#include "fuzz/fuzzinput.h"
#include "logic/presets/dcruniversal.h"
#include "logic/speakerlib/speakerlibrary.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QThreadPool>

#include <cstdlib>
#include <sstream>

namespace {

QByteArray spkFile(int channels)
{
    const Ost::FrequencyGrid grid{48000.0, 65, 3.141592653589793 * 48000.0 / 64.0, 0.0};
    auto out = std::make_shared<std::ostringstream>();
    {
        Ost::SpkWriter writer(out, grid, unsigned(channels));
        for (int c = 0; c < channels; ++c)
            writer.writeData(Ost::CxFloatVector(65, {float(c + 1), 0.5f}));
    }
    const std::string s = out->str();
    return QByteArray(s.data(), int(s.size()));
}

const Tav::DCRUniversal &repository()
{
    static const Tav::DCRUniversal r(QDir(QStringLiteral(":/zox")), Tav::DCRUniversal::builtInFiles());
    return r;
}

const char presetIndex[] = R"({"changelog": [
 {"lib_version": 1, "presets": [{"fnam": "a.xml", "change": "add", "checksum": "1", "id": "a"},
                                {"fnam": "b.xml", "change": "add", "checksum": "2", "id": "b"}]},
 {"lib_version": 2, "presets": [{"fnam": "b.xml", "change": "replace", "checksum": "3", "id": "b", "new_id": "c"}]}
]})";

// A quarter .dat balloon at 90° on a default axis: 242 × 3 × 2 magnitudes, then as many phases.
QByteArray datFile()
{
    const int count = 242 * 3 * 2;
    QByteArray bytes;
    for (int i = 0; i < 2 * count; ++i) {
        const float v = i < count ? 1.0f + float(i) / 1000.0f : 0.0f;
        bytes.append(reinterpret_cast<const char *>(&v), 4);
    }
    return bytes;
}

struct Package
{
    Package()
    {
        if (!dir.isValid())
            abort();
        path = dir.filePath(QStringLiteral("fixed.wbx"));
        QuaZip zip(path);
        if (!zip.open(QuaZip::mdCreate))
            abort();
        const QList<QPair<QString, QByteArray>> entries{{QStringLiteral("speaker_library"), QByteArray()},
                                                        {QStringLiteral("m.spk"), spkFile(2)},
                                                        {QStringLiteral("meas/"), QByteArray()},
                                                        {QStringLiteral("meas/a.dat"), QByteArray("dat")},
                                                        {QStringLiteral("bad.spk"), QByteArray("short")},
                                                        {QStringLiteral("lib/index.json"), QByteArray(presetIndex)},
                                                        {QStringLiteral("lib/a.xml"), repository().defaultPresetXml(6502)},
                                                        {QStringLiteral("lib/b.xml"), repository().defaultPresetXml(2000)},
                                                        {QStringLiteral("meas/q.dat"), datFile()},
                                                        {QStringLiteral("meas/c/V000H000.spk"), spkFile(1)},
                                                        {QStringLiteral("meas/c/V000H090.spk"), spkFile(1)},
                                                        {QStringLiteral("meas/c/V000H180.spk"), spkFile(1)},
                                                        {QStringLiteral("cab.json"),
                                                         QByteArray(R"({"format_version": 1, "edges": )"
                                                                    R"([[[0, 0, 0], [0.5, 0.2, 1]]]})")}};
        for (const auto &entry : entries) {
            QuaZipFile file(&zip);
            if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(entry.first))
                || file.write(entry.second) != entry.second.size())
                abort();
            file.close();
        }
        zip.close();
    }

    QTemporaryDir dir;
    QString path;
    Tav::SpeakerLibrary library{&repository()};
};

Package &package()
{
    static Package p;
    return p;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Package &p = package();
    p.library.clear();
    try {
        const QPair<QString, quint8> loaded = p.library.addWbxDefinition(p.path, OstFuzz::bytes(data, size));
        p.library.referencedFiles(loaded.first);
        p.library.listZipFiles(loaded.first);
        p.library.resolveFilter(loaded.first, QStringLiteral("bypass"), QString());
    } catch (const Ost::ConfigurationError &) {
    } catch (const Ost::SpkReadError &) {
    }
    // Measurement builds still running end before the next input clears the tables.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    OstFuzz::deleteDeferred();
    return 0;
}
