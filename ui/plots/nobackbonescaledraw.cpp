/*
 * Overrides Qwt's backbone drawing hook with an empty body.
 */
#include "ui/plots/nobackbonescaledraw.h"

namespace OstGui {

NoBackboneScaleDraw::NoBackboneScaleDraw() = default;

void NoBackboneScaleDraw::drawBackbone(QPainter *) const {}

} // namespace OstGui
