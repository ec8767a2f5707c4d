#pragma once

#include <QWidget>

class QLabel;
class QMovie;

// An animated picture with an explanation above it, centred over its parent while busy.
class ExtendedBusyAnimation : public QWidget
{
    Q_OBJECT

public:
    // The picture is read as "gif" from the file.
    ExtendedBusyAnimation(const QString &pictureFileName, QWidget *parent);

    QMovie *movie() const { return m_movie; }
    QString explanation() const;

public Q_SLOTS:
    void setBusy(bool isBusy);
    void setExplanation(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void centre();

    QMovie *m_movie;
    QLabel *m_explanation;
    QLabel *m_picture;
};
