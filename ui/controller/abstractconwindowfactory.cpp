/*
 * Defines the interface's virtual destructor, through which implementations may be deleted.
 */
#include "ui/controller/abstractconwindowfactory.h"

AbstractConWindowFactory::~AbstractConWindowFactory() = default;
