/*
 * Builds the mechanical data of a component or frame from its JSON entry and the zip entries that
 * entry names, then answers which parts may hang or stand next to it. The constructors do all the
 * reading; the other methods only look things up in what was stored. The shared state is the
 * connections table, keyed by target id and restricting base frame, where an empty second half
 * means the link holds under every base frame. FrameDescription carries a MechanicsDescription
 * built from the same object, and its part id is what restrictions are compared with.
 */
#include "core/preset/exception.h"
#include "logic/speakerlib/geomjsonrenderer.h"
#include "logic/speakerlib/speakerdescriptions.h"
#include "logic/speakerlib/wbxid.h"
#include "logic/speakerlib/zipentry.h"

namespace Tav {

namespace {

Vec3 vec3Or0(const Ost::JpObject &object, const QString &key)
{
    return Ost::jsonVec3Or(object, key, {0.0, 0.0, 0.0});
}

MechanicsDescription::Connection readConnection(const Ost::JpObject &link, const QString &wbxId)
{
    MechanicsDescription::Connection c;
    // A missing, zero or negative limit leaves the member at its default; the fallback of -1.0 is
    // only a value that fails the test below.
    const double loadLimit = Ost::jsonDoubleOr(link, QStringLiteral("load_limit"), -1.0);
    if (loadLimit > 0.0)
        c.loadLimit = loadLimit;
    c.allowedAngles = Ost::jsonNumbers(link, QStringLiteral("allowed_angles"));
    const QString namesKey = QStringLiteral("allowed_angle_names");
    if (link.object.contains(namesKey)) {
        c.allowedAngleNames = Ost::jsonStringList(link, namesKey);
        // Names and angles are parallel lists: three angles with two names throw, while a missing
        // names key is accepted for any number of angles.
        if (c.allowedAngleNames.size() != c.allowedAngles.size())
            throw Ost::ConfigurationError(namesKey, QStringLiteral("Size needs to match allowed_angles"));
    }
    c.shift = vec3Or0(link, QStringLiteral("shift"));
    c.rearAnchor = vec3Or0(link, QStringLiteral("rear_anchor"));
    // Both ids take the same expansion because together they form the table key. An absent
    // restriction has to come out empty, since connection() searches for unrestricted links with
    // an empty second half.
    c.to = expandOwnId(Ost::jsonString(link, QStringLiteral("to")), wbxId);
    c.restrictToConfiguration =
        expandOwnId(Ost::jsonStringOr(link, QStringLiteral("restrict_to_configuration"), QString()), wbxId);
    return c;
}

} // namespace

MechanicsDescription::MechanicsDescription(const Ost::JpObject &object, const QString &wbxId,
                                           const QString &partId, const QString &packageFile)
    : partId(partId)
{
    name = Ost::jsonString(object, QStringLiteral("name"));
    weight = Ost::jsonDouble(object, QStringLiteral("weight"));
    isTurnedOnGround = Ost::jsonBoolOr(object, QStringLiteral("is_turned_on_ground"), true);
    isHiddenInPartsList = Ost::jsonBoolOr(object, QStringLiteral("is_hidden_in_parts_list"), false);
    cabinet = Ost::jsonString(object, QStringLiteral("cabinet"));
    picture = Ost::jsonStringOr(object, QStringLiteral("picture"), QString());

    // Parsed during construction, so a bad cabinet entry shows up at load and not when the
    // geometry is first drawn. The entry name is passed along with the bytes.
    cabinetGeometry = std::make_shared<GeomJsonRenderer>(
        Ost::parseJsonObject(readZipEntry(packageFile, cabinet, maxCabinetEntryBytes), cabinet));
    if (!picture.isEmpty()) {
        const QByteArray png = readZipEntry(packageFile, picture, maxCabinetEntryBytes);
        // Data that is no PNG leaves the null pixmap.
        pictureImage.loadFromData(png, "PNG");
    }

    nextPivot = Ost::jsonVec3(object, QStringLiteral("next_pivot"));
    gravityCentre = vec3Or0(object, QStringLiteral("gravity_centre"));
    groundPosition = vec3Or0(object, QStringLiteral("ground_position"));
    move = vec3Or0(object, QStringLiteral("move"));

    if (const std::optional<Ost::JpArray> links = Ost::jsonArrayOpt(object, QStringLiteral("connections"))) {
        for (const Ost::JpObject &link : Ost::toObjectList(*links)) {
            Connection c = readConnection(link, wbxId);
            // The key takes its copies of both ids before the connection is moved into the table;
            // after the move they could no longer be read from c.
            const ConnectionKey key{c.to, c.restrictToConfiguration};
            connections.insert(key, std::move(c));
        }
    }
    rotate = vec3Or0(object, QStringLiteral("rotate"));
}

// A link restricted to this base frame wins over the unrestricted one. With entries (B, F1) and
// (B, empty), frame F1 gets the first and F2 the second. When neither exists the result is a
// default Connection, so the caller cannot tell a missing link from an empty one.
MechanicsDescription::Connection MechanicsDescription::connection(const QString &id,
                                                                  const FrameDescription &baseFrame) const
{
    auto it = connections.constFind({id, baseFrame.mechanics.partId});
    if (it == connections.cend())
        it = connections.constFind({id, QString()});
    return it == connections.cend() ? Connection() : *it;
}

Vec3 MechanicsDescription::connectionPivot(const QString &id, const FrameDescription &baseFrame) const
{
    const Vec3 shift = connection(id, baseFrame).shift;
    // The link's shift moves the common pivot for this neighbour alone: pivot (0, 0, 0.30) with
    // shift (0, 0, 0.05) gives (0, 0, 0.35). RigGeometry::placements() steps from part to part by
    // this value.
    return {nextPivot[0] + shift[0], nextPivot[1] + shift[1], nextPivot[2] + shift[2]};
}

QStringList MechanicsDescription::connectedPartIds(const SpeakerSystemDescription &system,
                                                   const FrameDescription &baseFrame) const
{
    const QStringList components = system.componentIds();
    const QStringList frames = system.frameIds();
    QStringList ids;
    for (auto it = connections.cbegin(); it != connections.cend(); ++it) {
        const QString &to = it.key().first;
        const QString &restriction = it.key().second;
        // The target must be a component or frame of this system; links to other parts stay in the
        // table but are not offered.
        if (!components.contains(to) && !frames.contains(to))
            continue;
        // Tested per entry, not per id, so a part with both an unrestricted link and one for this
        // base frame is listed twice.
        if (restriction.isEmpty() || restriction == baseFrame.mechanics.partId)
            ids.append(to);
    }
    return ids;
}

QStringList MechanicsDescription::referencedFiles() const
{
    QStringList files{cabinet};
    if (!picture.isEmpty())
        files.append(picture);
    return files;
}

FrameDescription::FrameDescription(const Ost::JpObject &object, const QString &wbxId, const QString &frameId,
                                   const QString &packageFile)
{
    frameCategory = Ost::jsonInt(object, QStringLiteral("frame_category"));
    mechanics = MechanicsDescription(object, wbxId, frameId, packageFile);
    // The order of the file is kept, because SplayAngleTable picks a pin point by its index in
    // this list.
    for (const Ost::JpArray &point : Ost::toArrayList(Ost::jsonArray(object, QStringLiteral("pin_points"))))
        pinPoints.append(Ost::toVec3(point));
    // Limits are optional: when "limit" or the "number" inside it is absent or no object, the
    // table stays empty. Values inside "number" are read as integers under their own key.
    const QJsonValue limit = object.object.value(QStringLiteral("limit"));
    if (limit.isObject()) {
        const Ost::JpObject limitObject{limit.toObject(), object.path.child(QStringLiteral("limit"))};
        const QJsonValue number = limitObject.object.value(QStringLiteral("number"));
        if (number.isObject()) {
            const Ost::JpObject numbers{number.toObject(), limitObject.path.child(QStringLiteral("number"))};
            for (const QString &key : numbers.object.keys())
                limits.insert(key, Ost::jsonInt(numbers, key));
        }
    }
}

std::optional<int> FrameDescription::limit(const QString &name) const
{
    const auto it = limits.constFind(name);
    // An empty optional keeps a limit that is not given apart from a limit of 0.
    if (it == limits.cend())
        return std::nullopt;
    return *it;
}

} // namespace Tav
