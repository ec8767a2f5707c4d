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

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutColumns();

    std::vector<double> m_relativeColumnSizes;
};
