#pragma once

// The EQ plot of a controller channel: the EQs of the channel's table (with an output's active crossover
// filters), live editing of the device by dragged markers, hover coupling with the transposed table, and the
// "Total" curve that adds the EQ custom controllers apply at the channel. GUI thread only.

#include "core/preset/tiaddr.h"
#include "ui/plots/eqgui.h"

#include <QPointer>

class CurvePlotCurve;
class EqGuiPlotPicker;
class PcEqTableModel;
class QAbstractItemView;
class QTableView;

namespace Ost {
class DPreset;
class SerialFilter;
} // namespace Ost

namespace Tav {
namespace Cus {
class DeviceWatcher;
}
} // namespace Tav

class PcEqGui : public EqGui
{
    Q_OBJECT
    Q_PROPERTY(QColor fontColor READ fontColor WRITE setFontColor)
    Q_PROPERTY(QBrush fontBackground READ fontBackground WRITE setFontBackground)

public:
    explicit PcEqGui(QWidget *parent = nullptr);
    ~PcEqGui() override;

    // Once per tab: the view gets the delegate and the proxies, the plot the model.
    void setTable(QTableView *view, PcEqTableModel *model);
    // Output tabs: the active filters of the channel multiply the response.
    void setPreset(Ost::DPreset *preset);
    // After setTable; may be null.
    void setCusConWatcher(Tav::Cus::DeviceWatcher *watcher);

    QColor fontColor() const;
    void setFontColor(const QColor &colour);
    QBrush fontBackground() const;
    void setFontBackground(const QBrush &brush);

    CurvePlotCurve *totalCurve() const { return m_totalCurve; }
    const Ost::SerialFilter *cusConFilter() const { return m_cusConFilter.get(); }

    bool eventFilter(QObject *watched, QEvent *event) override;

    void updateCusConFilter();
    void updateTotalCurve();

protected:
    // Replaces the controllers' filter (null for none) and the total curve's visibility with it.
    void setCusConFilter(std::unique_ptr<Ost::SerialFilter> filter);

    void contextMenuEvent(QContextMenuEvent *event) override;
    std::unique_ptr<Ost::Filter> makeDisplayedFilter() override;
    void curvesUpdated() override;

private:
    void trackTableHover(QAbstractItemView *view, const Ost::TIAddr &channel);
    void updateTotalVisibility();

    QPointer<QAbstractItemView> m_tableView;
    Ost::TIAddr m_channel;
    QPointer<Ost::DPreset> m_preset;
    QPointer<Tav::Cus::DeviceWatcher> m_watcher;
    EqGuiPlotPicker *m_plotPicker;
    std::unique_ptr<Ost::SerialFilter> m_cusConFilter;
    CurvePlotCurve *m_totalCurve;
};

// Selection, edit triggers, sizes and headers of a channel's EQ table view.
void styleEqTableView(QTableView *view);
