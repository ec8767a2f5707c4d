// Preset XML documents read over the built-in descriptions, as a preset file is opened. Byte 0 below 13 names
// a preset type of the repository and the rest is the body of a <configuration> of that type, so that
// mutations reach the items of every type; byte 0 kStored makes the rest a preset as a project stores it
// (plain or enciphered); any other byte 0 starts a whole document. A preset that reads must write a document
// that reads back to the same text.
//
// OST_FUZZ_WRITE_SEEDS=<dir> writes the seed corpus instead: the default preset of every type written by the
// program, whole, as a body, cut short, and with more outputs (or inputs) than the dsp types allow.

#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/presetcipher.h"
#include "core/preset/presetkey.h"
#include "fuzz/fuzzinput.h"
#include "logic/presets/dcruniversal.h"
#include "logic/presets/presetutils.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSet>

namespace {

const int kTypes[] = {6500, 2000, 6401, 6501, 6502, 6504, 250, 251, 360, 252, 4000, 4001, 4003};
constexpr int kTypeCount = int(sizeof kTypes / sizeof kTypes[0]);
constexpr uint8_t kStored = 0xFD;

const Tav::DCRUniversal &repo()
{
    static const Tav::DCRUniversal r(QDir(QStringLiteral(":/zox")), Tav::DCRUniversal::builtInFiles());
    return r;
}

QByteArray wrapped(int presetTypeId, const QByteArray &body)
{
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration preset-type-id=\"") +
           QByteArray::number(presetTypeId) + "\">" + body + "</configuration>\n";
}

std::unique_ptr<Ost::DPreset> read(const QByteArray &document)
{
    QByteArray copy = document;
    QBuffer buffer(&copy);
    return Ost::DPreset::readXml(&buffer, &repo());
}

// The text between <configuration …> and </configuration>.
QByteArray bodyOf(const QByteArray &xml)
{
    const int open = xml.indexOf("<configuration");
    const int start = xml.indexOf('>', open) + 1;
    const int end = xml.lastIndexOf("</configuration>");
    return open < 0 || end < start ? QByteArray() : xml.mid(start, end - start);
}

void writeSeeds(const QString &dir)
{
    QDir().mkpath(dir);
    auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile f(QDir(dir).filePath(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            abort();
    };
    QSet<const Ost::PresetDescription *> done;
    for (int i = 0; i < kTypeCount; ++i) {
        // Types that share a description share their seeds; byte 0 reaches the others.
        if (!done.contains(repo().description(kTypes[i])))
            done.insert(repo().description(kTypes[i]));
        else
            continue;
        const QByteArray xml = repo().defaultPresetXml(kTypes[i]);
        const QByteArray body = bodyOf(xml);
        const QString name = QString::number(kTypes[i]);
        write(name + QStringLiteral("-default.xml"), xml);
        write(name + QStringLiteral("-body"), char(i) + body);
        write(name + QStringLiteral("-cut"), xml.left(xml.size() / 2));
        write(name + QStringLiteral("-stored"),
              char(kStored) + Ost::encryptPreset(xml, Ost::presetKeyText()));
        // Empty <output/> (or <input/>) elements in front of the first one, past the limits of the dsp types.
        for (const char *tag : {"<output>", "<input>"}) {
            const int at = body.indexOf(tag);
            if (at < 0)
                continue;
            QByteArray more = body;
            more.insert(at, (QByteArray(tag).chopped(1) + "/>").repeated(70));
            write(name + QStringLiteral("-many"), char(i) + more);
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    repo();
    const QString seeds = qEnvironmentVariable("OST_FUZZ_WRITE_SEEDS");
    if (!seeds.isEmpty()) {
        writeSeeds(seeds);
        exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    QByteArray document;
    if (data[0] == kStored) {
        try {
            document = Tav::presetXmlFromStored(OstFuzz::bytes(data + 1, size - 1));
        } catch (const Ost::Exception &) {
            return 0;
        }
    } else {
        document = data[0] < kTypeCount ? wrapped(kTypes[data[0]], OstFuzz::bytes(data + 1, size - 1))
                                        : OstFuzz::bytes(data, size);
    }
    const std::unique_ptr<Ost::DPreset> preset = read(document);
    if (!preset)
        return 0;
    const QByteArray xml = preset->toXml();
    const std::unique_ptr<Ost::DPreset> back = read(xml);
    if (!back || back->toXml() != xml)
        abort();
    return 0;
}
