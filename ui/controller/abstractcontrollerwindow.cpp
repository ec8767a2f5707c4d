/*
 * Hands the parent to QMainWindow and defines the virtual destructor here.
 */
#include "ui/controller/abstractcontrollerwindow.h"

AbstractControllerWindow::AbstractControllerWindow(QWidget *parent) : QMainWindow(parent) {}

AbstractControllerWindow::~AbstractControllerWindow() = default;
