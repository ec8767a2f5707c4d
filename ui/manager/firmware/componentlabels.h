#pragma once

// Component numbers (from 0) as the device doctor shows them: "#1", "#2", … joined with ", ".

#include <QString>
#include <QVector>

QString componentLabel(int component);
QString componentLabels(const QVector<int> &components);
