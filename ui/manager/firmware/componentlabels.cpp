/*
 * Turns component numbers into the numbering from 1 used on screen: {0, 2} becomes "#1, #3", and
 * an empty list gives an empty text.
 */
#include "ui/manager/firmware/componentlabels.h"

#include <QStringList>

QString componentLabel(int component)
{
    return QStringLiteral("#%1").arg(component + 1);
}

QString componentLabels(const QVector<int> &components)
{
    QStringList labels;
    for (int c : components)
        labels << componentLabel(c);
    return labels.join(QStringLiteral(", "));
}
