/*
 * Implements what the area shapes have in common: loading and saving their geometry rows,
 * weighting their samples, drawing their icon and turning them by the rotation handle. A shape
 * supplies the row aliases, outline and sample grid through virtual methods and registers its
 * dependent keys with setDependencies(). Geometry is read through aliased records that
 * loadRecord() fetches and saveRows() writes back. An empty record stands for a row that could not
 * be read and passes through without being written.
 */
#include "logic/scenario/listeners/listenerareaobject.h"

#include "logic/scenario/base/apoactionmanager.h"
#include "logic/scenario/listeners/listenerlook.h"
#include "logic/scenario/listeners/listenerobjectsmodel.h"
#include "logic/scenario/base/scenariorecords.h"

#include <QAction>
#include <QDebug>
#include <QPen>
#include <QSqlError>
#include <QSqlQuery>
#include <QTransform>

#include <cmath>
#include <limits>

namespace Tav {

namespace {

constexpr double kMaxSquaredDepth = 25000000.0; // 5000 m
constexpr double kMinSquaredDepth = 0.0001;     // 0.01 m

const QTransform &fineScale()
{
    static const QTransform scale = QTransform::fromScale(100.0, 100.0);
    return scale;
}

// The inverse of fineScale(); change both together, or flattenedOutline() returns a scaled
// outline.
const QTransform &planScale()
{
    static const QTransform scale = QTransform::fromScale(0.01, 0.01);
    return scale;
}

} // namespace

QPointF unitVector(double degrees)
{
    const double radians = degrees * M_PI / 180.0;
    return QPointF(std::cos(radians), std::sin(radians));
}

// The square is limited before the root, which therefore gets no negative argument. Slant 5 over
// rise 3 gives 4; slant 3 over rise 5 would give -16 under the root and yields 0.01 instead.
double depthForSlant(double slant, double rise)
{
    return std::sqrt(limitToRange(slant * slant - rise * rise, kMinSquaredDepth, kMaxSquaredDepth));
}

// The count comes as a double so that a product of rows and columns can be tested before it is
// narrowed to int.
bool fitsSampleVector(double count)
{
    // Both sample vectors of a grid: the points and the weighted samples.
    if (count <= double(std::numeric_limits<int>::max() / int(sizeof(WeightedSample))))
        return true;
    qWarning() << "Listener area grid too large:" << count << "samples";
    return false;
}

ListenerAreaObject::ListenerAreaObject(ListenerObjectsModel *model, const QSqlRecord &row)
    : ListenerObject(model, row)
{
    // The action manager is the action's parent and deletes it; triggering it only emits the
    // signal, and the export is left to whoever is connected.
    auto *exportAction = new QAction(tr("Export Distribution..."), actionManager());
    actionManager()->addAction(exportAction);
    connect(exportAction, &QAction::triggered, this, &ListenerAreaObject::distributionExportRequested);
}

ListenerAreaObject::~ListenerAreaObject() = default;

QString ListenerAreaObject::secondRowColumn() const
{
    // Empty means no second geometry row: saveRows(), loadRecord() and geometryRecords() then
    // leave vertex 1 alone.
    return QString();
}

void ListenerAreaObject::deleteRows()
{
    QSqlQuery query(model()->database());
    query.prepare(QStringLiteral("DELETE FROM listener_object_geometry WHERE listener_object_id=?;"));
    query.addBindValue(id());
    execOrThrow(query);
    ListenerObject::deleteRows();
}

void ListenerAreaObject::saveRows()
{
    const QSqlRecord first = record(firstRowAlias());
    // A row that could not be read has nothing to write back.
    if (!first.isEmpty()) {
        QStringList assignments;
        // The SET list comes from the record's own field names, so exactly the loaded columns are
        // written. The values must be bound in this same order, with the id last.
        for (int i = 0; i < first.count(); ++i)
            assignments << first.fieldName(i) + QStringLiteral(" = ?");
        QSqlQuery query(model()->database());
        query.prepare(QStringLiteral("UPDATE listener_object_geometry SET %1 WHERE listener_object_id=? AND "
                                     "vertex_no=0;")
                          .arg(assignments.join(QStringLiteral(", "))));
        for (int i = 0; i < first.count(); ++i)
            query.addBindValue(first.value(i));
        query.addBindValue(id());
        execOrThrow(query);
    }
    const QString column = secondRowColumn();
    if (!column.isEmpty()) {
        const QSqlRecord second = record(QStringLiteral("geom2"));
        if (!second.isEmpty()) {
            QSqlQuery query(model()->database());
            query.prepare(
                QStringLiteral("UPDATE listener_object_geometry SET %1 = ? WHERE listener_object_id=? AND "
                               "vertex_no=1;")
                    .arg(column));
            query.addBindValue(second.value(0));
            query.addBindValue(id());
            execOrThrow(query);
        }
    }
    ListenerObject::saveRows();
}

QSqlRecord ListenerAreaObject::loadGeometryRow(int vertex, const QStringList &columns)
{
    // Columns and vertex number become part of the SQL text and only the id is bound, so column
    // names have to come from code, not from user input.
    QSqlQuery query(model()->database());
    query.prepare(QStringLiteral("SELECT %1 FROM listener_object_geometry WHERE listener_object_id=? AND "
                                 "vertex_no=%2;")
                      .arg(columns.join(QStringLiteral(", ")))
                      .arg(vertex));
    query.addBindValue(id());
    // A failed query and a missing row both end in a log entry and an empty record instead of an
    // exception, so an area with incomplete geometry can still be loaded.
    if (!query.exec()) {
        qCritical() << "SELECT geometry failed for id" << id() << query.lastError().text();
        return QSqlRecord();
    }
    if (!query.next()) {
        qWarning() << "id" << id() << "not found in"
                   << "listener_object";
        return QSqlRecord();
    }
    return query.record();
}

QSqlRecord ListenerAreaObject::loadRecord(const QString &alias)
{
    // The first row's alias is tested first, so it may itself begin with "geom" without being
    // taken for the second row.
    if (alias == firstRowAlias())
        return loadGeometryRow(0, geometryColumns());
    const QString column = secondRowColumn();
    if (!column.isEmpty() && alias.startsWith(QLatin1String("geom")))
        return loadGeometryRow(1, {column});
    return ListenerObject::loadRecord(alias);
}

QStringList ListenerAreaObject::dependentKeys(const QString &key)
{
    return m_dependencies.value(key);
}

void ListenerAreaObject::aboutToSetValue(const QString &key, const QVariant &value)
{
    // Uses the incoming value, since the stored colour is not yet replaced at this point.
    if (key == QLatin1String("colour"))
        rebuildIcon(QColor(value.toString()));
    ListenerObject::aboutToSetValue(key, value);
}

WeightedSamples ListenerAreaObject::weightedSamples(double density)
{
    const QVector<QVector3D> points = samplePoints(density);
    WeightedSamples samples;
    // Without points there is no weight to form; 1.0 / 0 is avoided. Four points weigh 0.25 each,
    // and the weights sum to 1.
    if (points.isEmpty())
        return samples;
    const double weight = 1.0 / points.size();
    samples.resize(points.size());
    WeightedSample *out = samples.data();
    const QVector3D *in = points.constData();
    for (int i = 0, n = points.size(); i < n; ++i)
        out[i] = WeightedSample{in[i], weight};
    return samples;
}

QVector<QSqlRecord> ListenerAreaObject::geometryRecords()
{
    // The index in the list is the vertex number, which vertexPositions() relies on; an unreadable
    // row stays in the list as an empty record.
    QVector<QSqlRecord> rows{record(firstRowAlias())};
    if (!secondRowColumn().isEmpty())
        rows << record(QStringLiteral("geom2"));
    return rows;
}

QRectF ListenerAreaObject::boundingRect()
{
    return outline().boundingRect();
}

QIcon ListenerAreaObject::icon()
{
    return m_icon;
}

// Built from outline(), so a shape that derives its outline from flattenedOutline() has to
// override this method, or the two call each other without end.
QPainterPath ListenerAreaObject::painterPath()
{
    QPainterPath path;
    path.addPolygon(outline());
    return path;
}

QSet<QString> ListenerAreaObject::dragHandle(int index, const QPointF &to)
{
    if (index != 0)
        return dragShapeHandle(index, to);
    const QPointF p = referencePoint();
    // atan2 gives -180 to 180, and negative angles are shifted into 0 to 360: a point straight
    // along negative y gives -90 and is stored as 270.
    double degrees = std::atan2(to.y() - p.y(), to.x() - p.x()) * 180.0 / M_PI;
    if (degrees < 0.0)
        degrees += 360.0;
    return storeEach({{QStringLiteral("dir_phi"), degrees}});
}

QVector<QVector3D> ListenerAreaObject::vertexPositions()
{
    QVector<QVector3D> vertices;
    for (const QSqlRecord &row : geometryRecords()) {
        const auto coordinate = [&row](const char *column) {
            // A row holds only the columns its shape loaded, and the others read as 0: a second
            // row with pos_z alone becomes (0, 0, z).
            const int at = row.indexOf(QLatin1String(column));
            return at < 0 ? 0.0f : row.value(at).toFloat();
        };
        vertices << QVector3D(coordinate("pos_x"), coordinate("pos_y"), coordinate("pos_z"));
    }
    return vertices;
}

void ListenerAreaObject::rebuildIcon(const QColor &colour)
{
    QIcon icon(iconPixmap(listenerBorderColour(false), colour));
    // Both pixmaps share the fill and differ in the border; the second is used while the icon is
    // drawn in active mode.
    icon.addPixmap(iconPixmap(listenerBorderColour(true), colour), QIcon::Active, QIcon::Off);
    m_icon = icon;
}

QSet<QString> ListenerAreaObject::storeEach(std::initializer_list<std::pair<QString, QVariant>> values)
{
    QSet<QString> changed;
    // Stored one by one in list order; a dependant reported for several keys appears once in the
    // union.
    for (const auto &[key, v] : values)
        changed.unite(storeValue(key, v));
    return changed;
}

QPolygonF ListenerAreaObject::flattenedOutline()
{
    // Curves become chords with a tolerance in path units, so flattening the path at a hundred
    // times its size gives a finer polygon, which is then scaled back.
    return planScale().map(fineScale().map(painterPath()).toFillPolygon());
}

QPen ListenerAreaObject::iconPen(const QColor &border)
{
    return QPen(QBrush(border), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

} // namespace Tav
