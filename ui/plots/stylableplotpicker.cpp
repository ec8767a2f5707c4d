/*
 * Wraps the subclass's trackerString in a QwtText that carries the owner's text colour and
 * background brush.
 */
#include "ui/plots/stylableplotpicker.h"

#include <qwt_text.h>

QwtText StylablePlotPicker::trackerTextF(const QPointF &position) const
{
    QwtText text;
    text.setText(trackerString(position), QwtText::AutoText);
    text.setColor(m_textColour);
    text.setBackgroundBrush(m_textBackground);
    return text;
}
