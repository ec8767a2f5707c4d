#pragma once

#include <QTableView>

#include <vector>

// A table view whose column widths follow fixed fractions of its viewport width; the last column takes the
// rest.
class FixedRelativeColumnSizeTableView : public QTableView
{
    Q_OBJECT

public:
    explicit FixedRelativeColumnSizeTableView(QWidget *parent = nullptr);

    // One fraction of the viewport width per column; lays the columns out at once.
    void setRelativeColumnSizes(const std::vector<double> &sizes);
    const std::vector<double> &relativeColumnSizes() const { return m_relativeColumnSizes; }
    // When set, no column gets less than its header title needs; the other columns give up the difference in
    // proportion to what they have beyond their own titles.
    void setHeaderTextsKeptWhole(bool whole);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutColumns();
    // The width a column's header title needs, with the section's padding.
    int headerTextWidth(int column) const;

    std::vector<double> m_relativeColumnSizes;
    bool m_headerTextsKeptWhole = false;
};
