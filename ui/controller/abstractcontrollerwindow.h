#pragma once

#include <QMainWindow>

// A device's controller window as the manager window sees it: it tells when the user closed it.
class AbstractControllerWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit AbstractControllerWindow(QWidget *parent = nullptr);
    ~AbstractControllerWindow() override;

Q_SIGNALS:
    void windowClosed();
};
