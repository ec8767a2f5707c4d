/*
 * Reads the description files of one directory into objects owned by the repository, then answers
 * by preset type number which description, binary mapper or preprocessor serves it. The
 * constructor does all the loading in a fixed order: resources, value comparisons, limits table,
 * base file, remaining files. Several type numbers share one description object through a map, so
 * a file is read once however many types it serves. Mappers are made anew on request, while
 * descriptions, preprocessors and the limits table are lent out as pointers to objects the
 * repository keeps.
 */
#include "logic/presets/dcruniversal.h"

#include "core/binary/cusconvalue.h"
#include "core/binary/daglobal/presetbinaryfilemapper.h"
#include "core/binary/daxover/presetbinaryfilemapper.h"
#include "core/binary/gx/presetbinaryfilemapper.h"
#include "core/binary/kyr/presetbinaryfilemapper.h"
#include "core/binary/kyr/userpresetbinaryfilemapper.h"
#include "core/binary/tobr/presetbinaryfilemapper.h"
#include "core/preset/descriptionloader.h"
#include "core/preset/exception.h"
#include "core/preset/floatvector.h"
#include "core/preset/hwparamsrepo.h"
#include "core/preset/presetdescription.h"
#include "logic/presets/devicetypes.h"
#include "logic/presets/presetutils.h"
#include "resources/zox/zoxresources.h"

#include <QMetaType>

#include <mutex>

namespace Tav {

namespace {

// Setting an equal value on a tree item is then no change. Qt refuses a second registration of a type, and a
// process may make many repositories: only the first attempt counts, and only its failure is fatal.
void registerValueComparators()
{
    // Concurrent first callers wait in call_once until the lambda has finished, so no constructor
    // goes on with the comparisons half registered.
    static std::once_flag once;
    std::call_once(once, [] {
        tiAddrMetaTypeId();
        if (!QMetaType::registerComparators<Ost::TIAddr>())
            qFatal("Failed to register comparators for TIA");
        // The custom-control values (gain pair, EQ) register with the library that declares them.
        Ost::registerCusConMetaTypes();
        Ost::floatVectorTypeId();
        // QVector's own operators: equal data is equal at once, and the order uses < alone, so a NaN pair
        // neither orders nor differs there.
        if (!QMetaType::registerComparators<Ost::FloatVector>())
            qFatal("Failed to register comparators for FloatVector");
    });
}

} // namespace

// Qt answers a repeated registration of the same type and name with the id already given, so this
// may be called whenever an id is needed.
int tiAddrMetaTypeId()
{
    return qRegisterMetaType<Ost::TIAddr>("Ost::TIAddr");
}

QStringList DescriptionFileList::descriptionFiles() const
{
    // Has to follow the order of the loads in the constructor, base first. The limits table is
    // read by another class and stays out of the list.
    return {base, dsp, dsp1, dsp2, dspUser, virtualMatrix, gx, tobr, ampXover, ampGlobal};
}

DescriptionFileList DCRUniversal::builtInFiles()
{
    // The limits name is left unset, which the constructor takes as no table to load.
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

// The order of the members matters: m_user and m_ampGlobal take the raw pointer of the limits
// table, and the map copies raw pointers of descriptions that must already exist. The descriptions
// are still unread when the map is filled; it stays right because the loads below fill the same
// objects in place.
DCRUniversal::DCRUniversal(const QDir &directory, const DescriptionFileList &files, QObject *parent)
    : Ost::DeviceConfigRepo(parent), m_limitsTable(std::make_unique<Ost::HwParamsRepo>()),
      m_dsp(std::make_unique<DeveloperPresetDescription>()),
      m_dsp1(std::make_unique<DeveloperPresetDescription>()),
      m_dsp2(std::make_unique<DeveloperPresetDescription>()),
      m_user(std::make_unique<UserPresetDescription>(m_limitsTable.get())),
      m_virtualMatrix(std::make_unique<Ost::PresetDescription>()),
      m_gx(std::make_unique<Ost::PresetDescription>()), m_tobr(std::make_unique<Ost::PresetDescription>()),
      m_ampXover(std::make_unique<DeveloperPresetDescription>()),
      m_ampGlobal(std::make_unique<Ost::PresetDescription>(m_limitsTable.get())),
      m_trivialPreprocessor(std::make_unique<Ost::TrivialPresetPreprocessor>()),
      m_gxPreprocessor(std::make_unique<GxBin::PresetPreprocessor>(this)),
      m_converter(new Ost::BinaryConverter(this, this)), m_byPresetType{{250, m_gx.get()},
                                                                        {251, m_gx.get()},
                                                                        {360, m_gx.get()},
                                                                        {252, m_tobr.get()},
                                                                        {2000, m_dsp1.get()},
                                                                        {4000, m_ampXover.get()},
                                                                        {4001, m_ampGlobal.get()},
                                                                        {4003, m_ampGlobal.get()},
                                                                        {6401, m_dsp2.get()},
                                                                        {6500, m_dsp.get()},
                                                                        {6501, m_user.get()},
                                                                        {6502, m_virtualMatrix.get()},
                                                                        {6504, m_virtualMatrix.get()}}
{
    // A directory under ":/" lies in Qt's resource system, so the resources are set up before the
    // first file is opened.
    ostInitZoxResources();
    registerValueComparators();
    // A limits-file error is the table's own and reaches the caller.
    if (!files.limits.isEmpty())
        m_limitsTable->load(directory.absoluteFilePath(files.limits));

    // Pairs each file name with the object it fills. A new description needs an entry here as well
    // as one in the type map, or its object stays unread.
    const std::pair<const QString *, Ost::PresetDescription *> reads[] = {
        {&files.dsp, m_dsp.get()},
        {&files.dsp1, m_dsp1.get()},
        {&files.dsp2, m_dsp2.get()},
        {&files.dspUser, m_user.get()},
        {&files.virtualMatrix, m_virtualMatrix.get()},
        {&files.gx, m_gx.get()},
        {&files.tobr, m_tobr.get()},
        {&files.ampXover, m_ampXover.get()},
        {&files.ampGlobal, m_ampGlobal.get()},
    };
    try {
        // The base first: the other files inherit from its configurations.
        Ost::DescriptionLoader loader;
        // loadBase gets no target object, unlike the loads after it, so one and the same loader
        // has to do them all.
        loader.loadBase(directory.absoluteFilePath(files.base));
        for (const auto &read : reads)
            loader.load(directory.absoluteFilePath(*read.first), read.second);
    } catch (const Ost::PresetDescriptionError &e) {
        // Ends the process, so the code after the try block runs only when every file was read.
        // The text goes through "%s" so that a percent sign in it is not taken as a format.
        qFatal("%s", e.what());
    }
    buildDeviceTypeNames();
}

// The members go first; the converter, a QObject child, is deleted later by the base class. Its
// destructor must therefore not reach for descriptions or preprocessors through the repository.
DCRUniversal::~DCRUniversal() = default;

Ost::PresetDescription *DCRUniversal::description(int presetTypeId) const
{
    // An unknown id gives null, not an error, and find() adds no entry for it as operator[] would.
    const auto it = m_byPresetType.find(presetTypeId);
    return it == m_byPresetType.end() ? nullptr : it->second;
}

// Types without an image (2000, 4003, 6502, 6504 and every unknown id) answer null.
Ost::PresetBinaryFileMapperInterface *DCRUniversal::binaryMapper(int presetTypeId) const
{
    // May be null here, but each id with a mapper below also has an entry in the map, so no mapper
    // is made with a null description. A new case must keep to that.
    Ost::PresetDescription *const d = description(presetTypeId);
    switch (presetTypeId) {
    case 250:
    case 251:
    case 360:
        // The repository keeps no pointer to a mapper it makes, so deleting it falls to the
        // caller.
        return new GxBin::PresetBinaryFileMapper(d);
    case 252:
        return new TobrBin::PresetBinaryFileMapper(d);
    case 4000:
        return new DAXoverBin::PresetBinaryFileMapper(d);
    case 4001:
        return new DAGlobalBin::PresetBinaryFileMapper(d);
    case 6401:
    case 6500:
        // One mapper class serves two layouts: d is the dsp2 description for 6401 and the dsp
        // description for 6500.
        return new KyrBin::PresetBinaryFileMapper(d);
    case 6501:
        return new KyrBin::UserPresetBinaryFileMapper(d);
    default:
        return nullptr;
    }
}

Ost::AbstractPresetPreprocessor *DCRUniversal::preprocessor(Ost::DeviceTypeId deviceTypeId) const
{
    const int presetType = presetTypeIdForDeviceType(deviceTypeId);
    // The choice does not follow the shared descriptions: 250 and 360 use the same description as
    // 251 but get the trivial preprocessor, while 252 has its own description and gets this one.
    if (presetType == 251 || presetType == 252)
        return m_gxPreprocessor.get();
    return m_trivialPreprocessor.get();
}

Ost::HwParamsRepo *DCRUniversal::hwParams() const
{
    return m_limitsTable.get();
}

} // namespace Tav
