#pragma once

// The line under a running firmware upload that says the program ends once it has finished, and the guard
// that makes a quit wait meanwhile: hidden until a quit waits for the upload, which the device may not
// survive broken off. GUI thread.

#include <QLabel>

namespace OstGui {
class QuitGuard;
}

class UploadQuitNote : public QLabel
{
    Q_OBJECT
public:
    // Object name "quitNote", word wrap, hidden.
    explicit UploadQuitNote(const QString &text, QWidget *parent = nullptr);
    ~UploadQuitNote() override;

    // From now on a quit waits and shows the note; a second hold changes nothing.
    void hold();
    // A waiting quit goes on; the note stays as it is.
    void release();
    bool isHolding() const { return m_guard != nullptr; }

private:
    OstGui::QuitGuard *m_guard = nullptr;
};
