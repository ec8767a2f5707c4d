#pragma once

// The Designer window's busy cover: a translucent sheet with a title, a message and a turning busy picture,
// shown while FIRs or curve exports are computed. Starts hidden.

#include <QWidget>

class QLabel;
class QMovie;

class KyrDevGlassOverlay : public QWidget
{
    Q_OBJECT

public:
    explicit KyrDevGlassOverlay(QWidget *parent = nullptr);
    ~KyrDevGlassOverlay() override;

    QLabel *titleLabel() const { return m_title; }
    QLabel *messageLabel() const { return m_message; }
    QLabel *pictureLabel() const { return m_picture; }
    QMovie *movie() const { return m_movie; }

public Q_SLOTS:
    void showBusy();
    // The message "computing FIR for \"name\"", then showBusy; a second call only replaces the message.
    void showComputingFir(const QString &name);
    void hideBusy();

private:
    QLabel *m_title;
    QLabel *m_message;
    QLabel *m_picture;
    QMovie *m_movie;
};
