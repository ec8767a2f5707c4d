/*
 * Creates the listener objects from their rows, inserts new ones with defaults and presents them
 * to views. The number in column 1 of a row selects the class, and the same numbers select default
 * names and tooltips. Adding an object advances a colour counter in the scenario and writes the
 * main row, then its geometry rows, which need the new id. On removal the averaging groups are
 * updated before the signal goes out.
 */
#include "logic/scenario/listeners/listenerobjectsmodel.h"

#include "logic/scenario/base/abstractscenariodb.h"
#include "logic/scenario/base/scenario.h"
#include "logic/scenario/base/scenariorecords.h"
#include "logic/scenario/listeners/listenerarearect.h"
#include "logic/scenario/listeners/listenerareasector.h"
#include "logic/scenario/listeners/listenerareatrapezium.h"
#include "logic/scenario/listeners/listeneraverage.h"
#include "logic/scenario/listeners/listenerlook.h"
#include "logic/scenario/listeners/listenerposition.h"

#include <QPainter>
#include <QPixmap>

#include <mutex>

// Lets data() put the pointer into a QVariant for objectRole.
Q_DECLARE_METATYPE(Tav::ListenerObject *)

namespace Tav {

namespace {

constexpr int kListenerIconExtent = 18;
constexpr double kDefaultHeight = 1.6;

// Runs from each model's constructor, but call_once keeps it to one registration per process.
void registerListenerPointer()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<ListenerObject *>();
        qRegisterMetaType<ListenerAreaObject *>();
    });
}

// Written to pos_x, pos_y and pos_z of a geometry row; what the numbers mean depends on the shape.
struct Vertex
{
    double x, y, z;
};

// The shape parameters a new object of the type starts with, by vertex number.
QVector<Vertex> defaultGeometry(Qem::ListenerObjectType type)
{
    // Without a default label the compiler can warn when a new type is not handled. Positions and
    // groups get an empty list and therefore no geometry rows.
    switch (type) {
    case Qem::ListenerObjectType::RectangleArea:
        return {{10, 10, 0}};
    case Qem::ListenerObjectType::TrapeziumArea:
    case Qem::ListenerObjectType::RightTrapeziumArea:
        return {{10, 7, 0}, {0, 11, 0}};
    case Qem::ListenerObjectType::SectorArea:
        return {{7, 90, 0}};
    case Qem::ListenerObjectType::AnnularSectorArea:
        return {{5, 90, 0}, {10, 0, 0}};
    case Qem::ListenerObjectType::Position:
    case Qem::ListenerObjectType::Average:
        break;
    }
    return {};
}

} // namespace

ListenerObjectsModel::ListenerObjectsModel(Scenario *scenario, AbstractScenarioDb *db)
    : AbstractPersistentObjectsModel(db), m_scenario(scenario)
{
    registerListenerPointer();
}

ListenerObjectsModel::~ListenerObjectsModel() = default;

int ListenerObjectsModel::columnCount(const QModelIndex &parent) const
{
    // A flat table: rows have no children. The 8 matches the number of columns from
    // selectColumns().
    return parent.isValid() ? 0 : 8;
}

QVariant ListenerObjectsModel::data(const QModelIndex &index, int role) const
{
    // Answered for every column, before the column is looked at. A row without a listener gives a
    // variant that holds a null pointer.
    if (role == objectRole)
        return QVariant::fromValue(listenerAt(index.row()));
    // Column 2 is the name, which also carries the icon and the tooltip.
    if (index.column() == 2 && (role == Qt::DecorationRole || role == Qt::ToolTipRole)) {
        ListenerObject *listener = listenerAt(index.row());
        if (!listener)
            return QVariant();
        if (role == Qt::ToolTipRole)
            return toolTip(listener->objectType());
        const QIcon icon = listener->icon();
        if (icon.isNull())
            return QVariant();
        // QIcon may return a pixmap smaller than asked for, so it is centred on a transparent
        // square to line up the icons in the view. A glyph 12 wide and 18 high is drawn at x = 3,
        // y = 0.
        const QPixmap glyph =
            icon.pixmap(kListenerIconExtent, kListenerIconExtent, QIcon::Normal, QIcon::Off);
        QPixmap centred(kListenerIconExtent, kListenerIconExtent);
        centred.fill(Qt::transparent);
        QPainter painter(&centred);
        painter.drawPixmap((kListenerIconExtent - glyph.width()) / 2,
                           (kListenerIconExtent - glyph.height()) / 2, glyph);
        return centred;
    }
    return AbstractPersistentObjectsModel::data(index, role);
}

// Positions and groups return straight from the switch; the area shapes leave it through break, so
// that all of them pass connectArea().
AbstractPersistentObjectsModel::ObjectPtr ListenerObjectsModel::createObject(const QSqlRecord &record)
{
    const int type = record.value(1).toInt();
    ListenerAreaObject *area = nullptr;
    switch (type) {
    case int(Qem::ListenerObjectType::Position):
        return ObjectPtr(new ListenerPosition(this, record));
    case int(Qem::ListenerObjectType::RectangleArea):
        area = new ListenerAreaRect(this, record);
        break;
    case int(Qem::ListenerObjectType::TrapeziumArea):
        area = new ListenerAreaTrapezium(this, record);
        break;
    case int(Qem::ListenerObjectType::RightTrapeziumArea):
        area = new ListenerAreaRightTrapezium(this, record);
        break;
    case int(Qem::ListenerObjectType::SectorArea):
        area = new ListenerAreaSector(this, record);
        break;
    case int(Qem::ListenerObjectType::AnnularSectorArea):
        area = new ListenerAreaAnnularSector(this, record);
        break;
    case int(Qem::ListenerObjectType::Average):
        return ObjectPtr(new ListenerAverage(this, record));
    default:
        throw ScenarioDataInconsistency(QStringLiteral("Unknown ListenerObject type %1").arg(type));
    }
    connectArea(area);
    return ObjectPtr(area);
}

QString ListenerObjectsModel::tableName() const
{
    return QStringLiteral("listener_object");
}

QStringList ListenerObjectsModel::selectColumns() const
{
    // Version 0 leaves out is_computed, so the query also suits files without that column.
    // loadRecord() asks with the real file version and does include it.
    return ListenerObject::columnNames(0);
}

// The cases are the values of Qem::ListenerObjectType. The result is stored as the name of a new
// row, so it stays in the language that was active then.
QString ListenerObjectsModel::defaultName(int objectType)
{
    switch (objectType) {
    case 0:
        return tr("Position");
    case 1:
        return tr("Rectangle");
    case 2:
        return tr("Trapezium");
    case 3:
        return tr("Right Trapezium");
    case 4:
        return tr("Circular Sector");
    case 5:
        return tr("Annular Sector");
    case 6:
        return tr("Averaging Group");
    default:
        return QString();
    }
}

// Unlike the default name this is not stored: data() asks for it each time, so it follows the
// current language.
QString ListenerObjectsModel::toolTip(int objectType)
{
    switch (objectType) {
    case 0:
        return tr("Position");
    case 1:
        return tr("Rectangular Area");
    case 2:
        return tr("Trapezoidal Area");
    case 3:
        return tr("Right Trapezoidal Area");
    case 4:
        return tr("Circular Sector Area");
    case 5:
        return tr("Annular Sector Area");
    case 6:
        return tr("Averaging Group");
    default:
        return QString();
    }
}

int ListenerObjectsModel::addListenerObject(Qem::ListenerObjectType type)
{
    // Only the insert step does work here; the other two callbacks are deliberately empty.
    return addObject([this, type](QSqlQuery &query) { return insertListenerObject(query, type); },
                     [](AbstractPersistentObject *) {}, [](int) {});
}

// Expects to run inside addObject(), which supplies the query. Failures leave by exception, and
// the returned id is that of the main row, not of a geometry row.
int ListenerObjectsModel::insertListenerObject(QSqlQuery &query, Qem::ListenerObjectType type)
{
    // The old counter value picks the colour and the next one is stored: at 4 the object gets
    // cycle colour 4 and the counter becomes 5.
    const int colourIndex = m_scenario->value(QStringLiteral("listener_colour_index")).toInt();
    if (!m_scenario->setValue(QStringLiteral("listener_colour_index"), colourIndex + 1))
        throw Ost::DbTransactionFailed(QStringLiteral("UPDATE scenario SET listener_colour_index"));
    const QColor colour = listenerCycleColour(colourIndex);
    query.prepare(
        QStringLiteral("INSERT INTO listener_object(object_type, name, pos_x, pos_y, pos_z, dir_phi, "
                       "colour) VALUES (?, ?, 0.0, 0.0, ?, 0.0, ?);"));
    query.addBindValue(int(type));
    query.addBindValue(defaultName(int(type)));
    query.addBindValue(kDefaultHeight);
    query.addBindValue(colour.name());
    execOrThrow(query);
    // Has to be known before the loop, since each geometry row refers to it.
    const int id = query.lastInsertId().toInt();
    const QVector<Vertex> vertices = defaultGeometry(type);
    // The index becomes vertex_no, starting at 0. An annular sector gets row 0 with (5, 90, 0) and
    // row 1 with (10, 0, 0); a position gets none.
    for (int i = 0; i < vertices.size(); ++i) {
        QSqlQuery vertex(database());
        vertex.prepare(
            QStringLiteral("INSERT INTO listener_object_geometry(listener_object_id, vertex_no, pos_x, "
                           "pos_y, pos_z) VALUES (?, ?, ?, ?, ?);"));
        // The order must match the column list of the INSERT, because the values are bound by
        // position.
        for (const QVariant &value : {QVariant(id), QVariant(i), QVariant(vertices[i].x),
                                      QVariant(vertices[i].y), QVariant(vertices[i].z)})
            vertex.addBindValue(value);
        execOrThrow(vertex);
    }
    return id;
}

// Null when the row has no object or the object is not a listener; callers have to check.
ListenerObject *ListenerObjectsModel::listenerAt(int row) const
{
    return qobject_cast<ListenerObject *>(objectAt(row));
}

// Results come in row order. The template is defined here, so it can only be instantiated in this
// source file.
template<typename T> QList<T *> ListenerObjectsModel::objectsOfType() const
{
    QList<T *> found;
    for (int row = 0; row < rowCount(); ++row) {
        if (T *object = qobject_cast<T *>(objectAt(row)))
            found << object;
    }
    return found;
}

QList<ListenerAreaObject *> ListenerObjectsModel::listenerAreas() const
{
    return objectsOfType<ListenerAreaObject>();
}

QList<ListenerAverage *> ListenerObjectsModel::averages() const
{
    return objectsOfType<ListenerAverage>();
}

AbstractSimulation *ListenerObjectsModel::simulation() const
{
    return scenarioDb() ? scenarioDb()->simulation() : nullptr;
}

// The object must still be alive, as the groups ask for its id. They drop it first so that
// receivers of the signal no longer meet it through a group's cached members.
void ListenerObjectsModel::forgetListener(ListenerObject *object)
{
    for (ListenerAverage *average : averages())
        average->removeMember(object);
    Q_EMIT listenerRemoved(object);
}

void ListenerObjectsModel::connectArea(ListenerAreaObject *area)
{
    // The lambda keeps a bare pointer to the area. That holds because the area is also the sender,
    // so Qt ends the connection when it is destroyed.
    connect(area, &ListenerAreaObject::distributionExportRequested, this,
            [this, area] { Q_EMIT distributionExportRequestedFor(area); });
}

} // namespace Tav
