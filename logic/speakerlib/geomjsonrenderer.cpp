/*
 * Checks the version of a cabinet description and copies its edges into a list of point pairs, all
 * within the constructor. A fault throws from there, so an existing object holds the complete wire
 * frame, possibly with no edges.
 */
#include "logic/speakerlib/geomjsonrenderer.h"

#include "core/preset/exception.h"
#include "core/preset/jsonreaders.h"

namespace Tav {

namespace {

GeomJsonRenderer::Point cabinetPoint(const Ost::JpArray &point)
{
    // Coordinates are read as doubles and stored in single precision.
    const Ost::JsonVec3 p = Ost::toVec3(point);
    return {float(p[0]), float(p[1]), float(p[2])};
}

} // namespace

GeomJsonRenderer::GeomJsonRenderer(const Ost::JpObject &cabinet, QObject *parent) : QObject(parent)
{
    const QString versionKey = QStringLiteral("format_version");
    const int version = Ost::jsonInt(cabinet, versionKey);
    if (version != 1)
        throw Ost::ConfigurationErrorJP(cabinet.path.child(versionKey),
                                        QStringLiteral("Unsupported version: %1").arg(version));
    for (const Ost::JpArray &edge : Ost::toArrayList(Ost::jsonArray(cabinet, QStringLiteral("edges")))) {
        // Must precede the indexing below, which relies on exactly two points; an edge of three
        // points is refused, not cut short.
        if (edge.array.size() != 2)
            throw Ost::ConfigurationErrorJP(edge.path,
                                            QStringLiteral("edge has %1 elements (needs 2)").arg(edge.array.size()));
        const QVector<Ost::JpArray> points = Ost::toArrayList(edge);
        m_edges.append(Edge{cabinetPoint(points[0]), cabinetPoint(points[1])});
    }
}

GeomJsonRenderer::~GeomJsonRenderer() = default;

} // namespace Tav
