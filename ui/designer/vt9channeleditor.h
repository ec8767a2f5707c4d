#pragma once

// Which output of a VT9 preset feeds each of the processor's four FIR channels (device/output-map[0..3]), and
// the Designer's "VT9" box that holds it with the two exports of the working preset.

#include <QGroupBox>
#include <QList>
#include <QWidget>

#include <memory>

class AbstractPresetManager;
class QComboBox;
class QPushButton;
class UiPresetConnector;
class Vt9FirWriter;

namespace Ost {
class DPreset;
}

class Vt9ChannelEditor : public QWidget
{
    Q_OBJECT

public:
    Vt9ChannelEditor(Ost::DPreset *preset, QWidget *parent = nullptr);
    ~Vt9ChannelEditor() override;

    void refill();
    const QList<QComboBox *> &channelBoxes() const { return m_boxes; }

private:
    Ost::DPreset *m_preset;
    UiPresetConnector *m_connector;
    QList<QComboBox *> m_boxes;
};

class ExportVt9GroupBox : public QGroupBox
{
    Q_OBJECT

public:
    static constexpr const char *exportPathKey = "vt9XmlExportPath";

    ExportVt9GroupBox(AbstractPresetManager *presetManager, QWidget *parent = nullptr);
    ~ExportVt9GroupBox() override;

    void exportFir(bool encipher);
    Vt9ChannelEditor *channelEditor() const { return m_editor; }
    QPushButton *exportButton() const { return m_export; }
    QPushButton *plainExportButton() const { return m_plainExport; }

private:
    AbstractPresetManager *m_presetManager;
    std::unique_ptr<Vt9FirWriter> m_writer;
    Vt9ChannelEditor *m_editor;
    QPushButton *m_export;
    QPushButton *m_plainExport;
};
