#pragma once

// The wire frame of a cabinet, read from a small JSON file of a package: edges of two points in the part's own
// frame (metres). Kept for the parts of the program that draw cabinets.

#include <QObject>
#include <QVector>

#include <array>

namespace Ost {
struct JpObject;
}

namespace Tav {

class GeomJsonRenderer : public QObject
{
    Q_OBJECT

public:
    using Point = std::array<float, 3>;
    using Edge = std::array<Point, 2>;

    // "format_version" 1 and "edges"; throws Ost::ConfigurationErrorJP.
    explicit GeomJsonRenderer(const Ost::JpObject &cabinet, QObject *parent = nullptr);
    ~GeomJsonRenderer() override;

    const QVector<Edge> &edges() const { return m_edges; }

private:
    QVector<Edge> m_edges;
};

} // namespace Tav
