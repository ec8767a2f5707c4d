/*
 * Loads the fixed table of test signals while constructing and turns the user's stored responses
 * into spectra on demand. Both kinds are handed out by one id lookup: small ids index the vector
 * filled by the constructor, ids from firstUserId go through the hash and, on a miss, through the
 * list model. The hash does not watch the model, so a changed row shows up only after clearCache.
 */
#include "logic/speakerlib/excitationrepo.h"

#include "core/dsp/excitationspectrum.h"
#include "core/dsp/spkfile.h"
#include "logic/persistence/measurementlistmodel.h"
#include "resources/excitation/excitationresources.h"

#include <QFile>

#include <sstream>
#include <stdexcept>

namespace Tav {

namespace {

struct BuiltInExcitation
{
    const char *file;
    const char *name;
};

// The position in this table is the id that spectrum() takes, so reordering or inserting rows
// changes what existing ids mean.
constexpr BuiltInExcitation kBuiltInExcitations[] = {
    {"eia-426b-6s-48khz.spk", "EIA 426b"},       {"iec268-1-48khz.spk", "IEC 268-1 progr"},
    {"spw60268-48khz.spk", "IEC 268-16 female"}, {"spm60286-48khz.spk", "IEC 268-16 male"},
    {"noi18pnk-48khz-ls20hz.spk", "Pink Noise"},
};

} // namespace

ExcitationRepo::ExcitationRepo(const QString &directory, MeasurementListModel *userSpectra)
    : m_directory(directory), m_userSpectra(userSpectra)
{
    ostInitExcitationResources();
    for (const BuiltInExcitation &entry : kBuiltInExcitations) {
        m_names << QString::fromLatin1(entry.name);
        QFile file(m_directory.filePath(QString::fromLatin1(entry.file)));
        QByteArray bytes;
        // A file that does not open leaves bytes empty, and the reader below then gets an empty
        // stream.
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
        try {
            Ost::SpkReader reader(std::make_unique<std::istringstream>(
                std::string(bytes.constData(), std::size_t(bytes.size()))));
            m_builtIn.push_back(std::make_shared<const Ost::ExcitationSpectrum>(reader));
        } catch (const Ost::SpkReadError &) {
            qFatal("Failed reading SPK for Excitation Spectrum");
        }
    }
}

ExcitationRepo::~ExcitationRepo() = default;

std::shared_ptr<const Ost::ExcitationSpectrum> ExcitationRepo::spectrum(int id)
{
    // Ids 0 to 4 hit the table; 5 to 999 make at() throw std::out_of_range.
    if (id < firstUserId)
        return m_builtIn.at(std::size_t(id)); // a negative id wraps far out of range
    // Id 1003 gives key 3, which is also the row asked of the model.
    const unsigned key = unsigned(id - firstUserId);
    const auto cached = m_cache.constFind(key);
    if (cached != m_cache.constEnd())
        return cached.value();
    const Ost::SampledResponse response = m_userSpectra->spkData(int(key));
    auto made =
        std::make_shared<const Ost::ExcitationSpectrum>(Ost::measurementToSpectrum(response), response.grid);
    m_cache.insert(key, made);
    return made;
}

void ExcitationRepo::clearCache()
{
    // Spectra already handed out live on through their shared pointers.
    m_cache.clear();
}

} // namespace Tav
