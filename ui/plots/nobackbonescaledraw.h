#pragma once

#include <qwt_scale_draw.h>

namespace OstGui {

// A scale draw without its backbone line: ticks and labels only.
class NoBackboneScaleDraw : public QwtScaleDraw
{
public:
    NoBackboneScaleDraw();

protected:
    void drawBackbone(QPainter *painter) const override;
};

} // namespace OstGui
