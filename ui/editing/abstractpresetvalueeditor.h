#pragma once

// A composite editor of one preset value (a delay in several units, a threshold in several units) that a
// UiPresetConnector binds, loads, ranges and reads as one control. GUI thread.

#include <QVariant>
#include <QWidget>

class AbstractPresetValueEditor : public QWidget
{
    Q_OBJECT

public:
    explicit AbstractPresetValueEditor(QWidget *parent = nullptr);
    ~AbstractPresetValueEditor() override;

    // Shows a value in the preset's form.
    virtual void setValue(const QVariant &value) = 0;
    // The allowed range in the preset's form; the base ignores it.
    virtual void setRange(double min, double max);
    virtual double value() const = 0;

Q_SIGNALS:
    // The user changed the value; it is in the preset's form.
    void valueChanged(const QVariant &value);
};
