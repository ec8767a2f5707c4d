#pragma once

// The definition records of a speaker library: mechanics of every part that can hang in a rig, rigging frames
// and loudspeaker components. Plain values, copied freely; a default record stands for an id the library does
// not know. Readers throw Ost::ConfigurationError (or its JSON-path member) on the first fault.

#include "core/preset/jsonreaders.h"
#include "logic/speakerlib/filterset.h"

#include <QFuture>
#include <QMap>
#include <QPair>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <memory>
#include <optional>

namespace Ost {
class BiquadFilter;
class TreeItem;
class CompositeRadiator;
class Radiator;
} // namespace Ost

namespace Tav {

class GeomJsonRenderer;
class SpeakerLibrary;
struct FrameDescription;

using Vec3 = std::array<double, 3>;

struct MechanicsDescription
{
    // One rigging link to a neighbouring part; the key of the map below holds (to, restrictToConfiguration).
    struct Connection
    {
        QString to;
        QString restrictToConfiguration; // empty: under every base frame
        QVector<double> allowedAngles;   // degrees
        QStringList allowedAngleNames;
        Vec3 shift{0.0, 0.0, 0.0};
        std::optional<double> loadLimit; // set only when above 0
        Vec3 rearAnchor{0.0, 0.0, 0.0};  // (0, 0, 0): not defined
    };
    using ConnectionKey = QPair<QString, QString>;

    MechanicsDescription() = default;
    // The keys of the part's own object; the cabinet and the picture are read from the package file.
    MechanicsDescription(const Ost::JpObject &object, const QString &wbxId, const QString &partId,
                         const QString &packageFile);

    // The link for (id, base frame), else the unrestricted one, else an empty link.
    Connection connection(const QString &id, const FrameDescription &baseFrame) const;
    Vec3 connectionPivot(const QString &id, const FrameDescription &baseFrame) const;
    QStringList connectedPartIds(const SpeakerSystemDescription &system, const FrameDescription &baseFrame) const;
    // The cabinet, then the picture when there is one.
    QStringList referencedFiles() const;

    QString partId;
    QString name;
    double weight = 0.0;
    bool isTurnedOnGround = true;
    bool isHiddenInPartsList = false;
    QString cabinet;
    QString picture;
    std::shared_ptr<GeomJsonRenderer> cabinetGeometry; // shared by copies
    QPixmap pictureImage;
    QMap<ConnectionKey, Connection> connections;
    Vec3 nextPivot{0.0, 0.0, 0.0};
    Vec3 gravityCentre{0.0, 0.0, 0.0};
    Vec3 groundPosition{0.0, 0.0, 0.0};
    Vec3 move{0.0, 0.0, 0.0};
    Vec3 rotate{0.0, 0.0, 0.0}; // degrees: phi, theta, psi
};

struct SpeakerComponentDescription
{
    // A limiter definition of a package, held by the DSP channels that name it.
    struct Limiter
    {
        struct PeakBand
        {
            double powerThreshold = 0.0;
            QVector<std::shared_ptr<Ost::BiquadFilter>> filters; // the band EQs
        };
        struct RmsBand
        {
            double powerThreshold = 0.0;
            double timeconstant = 0.0;
            double releaseRate = 0.0;
            QVector<std::shared_ptr<Ost::BiquadFilter>> filters;

            // Into a "band-rmslimiter" item: its EQs (the "eq" count kept at the rule's minimum, the surplus
            // switched off), threshold, release rate, time constant, and active.
            void writeToItem(Ost::TreeItem *item) const;
        };

        double ampMaxPower = 0.0;
        double speakerImpedance = 0.0;
        QVector<PeakBand> bands;
        QVector<RmsBand> rmsBands;

        // Into an output item: impedance, power, and its bands into the output's limiter bands (bands the
        // output has no room for are warned about and left out; limiter bands beyond ours are switched off).
        void writeToOutputItem(Ost::TreeItem *item) const;
    };

    struct DspChannel
    {
        int route = 0;
        QString filter; // a DSP filter of the package, "bypass" or a "$" alias
        double dacOutDbu = 0.0;
        double ampGain = 0.0;
        std::shared_ptr<Limiter> limiter;
    };

    struct Dsp
    {
        quint16 modelId = 0;
        QVector<DspChannel> channels;
        std::optional<double> adcInDbu;
        QString packageId;

        QVector<int> channelRoutes() const;
    };

    struct RadiatorBuild
    {
        QStringList elementNames;
        QFuture<Ost::CompositeRadiator> radiator;
    };

    // Most radiator elements one build of a component may make, nested composites and repeats included.
    static constexpr int maxElements = 10000;

    SpeakerComponentDescription();
    // Reads one "speaker_components" entry and test-builds its radiators once per filter setting.
    SpeakerComponentDescription(const Ost::JpObject &entry, const QString &packageId, const QString &componentId,
                                const QString &packageFile, SpeakerLibrary *library);

    QVector<Dsp> readDsps(const Ost::JpObject &entry) const;
    QVector<QVector<int>> readInputs(const Ost::JpObject &entry) const;
    void testBuild();
    QStringList referencedFiles() const;
    QSet<QString> filterAliases() const;

    // The acoustic model for one filter setting; continues on the GUI thread.
    QFuture<Ost::CompositeRadiator> buildRadiator(int filterSetting);
    // Throws at once for every fault that shows without loaded data.
    RadiatorBuild buildSystemRadiator(int filterSetting, bool testMode);
    QFuture<std::shared_ptr<Ost::Radiator>> buildElementRadiator(const Ost::JpObject &element, int filterSetting,
                                                                 bool testMode, const Vec3 &offset);

    SpeakerLibrary *library = nullptr;
    MechanicsDescription mechanics;
    Vec3 referencePoint{0.0, 0.0, 0.0};
    QVector<Dsp> dsps;
    QVector<QVector<int>> inputs;
    QStringList elementNames;
    QStringList filterSettings;
    bool isSub = false;
    int radiatorCount = 0;
    QStringList spkFiles;
    Ost::JpObject json;
    QString packageId;

private:
    QFuture<std::shared_ptr<Ost::Radiator>> buildElement(const Ost::JpObject &element, int filterSetting,
                                                         bool testMode, const Vec3 &offset, int &madeElements);
    void countElement(int &madeElements) const;
};

// The "route" arrays of the "inputs" entries; every value a number in 0 .. radiatorCount - 1, none twice.
QVector<QVector<int>> readRoutes(const Ost::JpArray &inputs, int radiatorCount);

struct FrameDescription
{
    FrameDescription() = default;
    FrameDescription(const Ost::JpObject &object, const QString &wbxId, const QString &frameId,
                     const QString &packageFile);

    std::optional<int> limit(const QString &name) const;
    QStringList referencedFiles() const { return mechanics.referencedFiles(); }

    int frameCategory = 0;
    MechanicsDescription mechanics;
    QMap<QString, int> limits;
    QVector<Vec3> pinPoints;
};

struct SetupDescription
{
    struct Element
    {
        QString componentId;
        QString elementName = QStringLiteral("?");
        Vec3 position{0.0, 0.0, 0.0};  // metres, system frame
        Vec3 direction{0.0, 0.0, 0.0}; // degrees: phi, theta, psi
    };

    SetupDescription() = default;
    SetupDescription(const Ost::JpObject &object, const QString &wbxId, const SpeakerLibrary *library);

    // Every element's component is one the library defines.
    bool isComplete(const SpeakerLibrary &library) const;
    // The model ids of the DSP entries of the elements' components, element by element.
    QVector<quint16> dspModelIds(const SpeakerLibrary &library) const;
    // Throws when a filterset the setup may use lacks an alias its components need.
    void checkFiltersetAliases(const SpeakerSystemDescription &system, const SpeakerLibrary &library) const;

    QString id;
    QString filterset;
    QString name;
    QString boxType;
    QString internalFilter;
    QString frame;
    QVector<Element> elements;
};

struct SpeakerSystemDescription
{
    SpeakerSystemDescription() = default;
    // One "speaker_systems" entry, checked against what the library holds now.
    SpeakerSystemDescription(const Ost::JpObject &object, const QString &wbxId, const QString &systemId,
                             SpeakerLibrary *library);

    // The listed ids that the library defines as components (frames), in list order.
    QStringList componentIds() const;
    QVector<SpeakerComponentDescription> componentDescriptions() const;
    QStringList frameIds() const;
    // The first setup of that id, else the default setup.
    SetupDescription setup(const QString &setupId) const;
    QString firstFiltersetId() const { return filtersetIds.value(0); }
    bool hasFiltersetIds() const { return !filtersetIds.isEmpty(); }
    bool definesFilterset() const;
    QVector<Filterset> filtersetEntries() const;
    bool hasOwnDsp() const { return systemCategory == 3 || systemCategory == 4; }
    bool isComponentArray() const { return systemCategory == 0 || systemCategory == 3; }
    // 255 when the package is unknown.
    quint8 vendorId() const;
    void checkFiltersetAliases() const;

    QString packageId;
    QString name;
    QString id;
    QString manufacturer;
    int systemCategory = 0;
    quint16 dspTypeId = 0;
    bool isFlyingRoutedFromBottom = false;
    bool mayFlip = false;
    int nMaxComponents = 0;
    int nDefaultComponents = 0;
    // As listed; componentIds() and frameIds() keep what the library defines.
    QStringList m_componentIds;
    QStringList m_frameIds;
    QStringList filtersetIds;
    QList<FiltersetRule> filtersetRules;
    QVector<SetupDescription> setups;
    SpeakerLibrary *library = nullptr;
};

} // namespace Tav
