/*
 * Supplies the editor base's defaults; the range setter accepts any range and ignores it.
 */
#include "ui/editing/abstractpresetvalueeditor.h"

AbstractPresetValueEditor::AbstractPresetValueEditor(QWidget *parent) : QWidget(parent) {}

AbstractPresetValueEditor::~AbstractPresetValueEditor() = default;

void AbstractPresetValueEditor::setRange(double, double) {}
