/*
 * Declares the logging category lcWindow, defined elsewhere, for the window code's messages.
 */
#pragma once

#include <QLoggingCategory>

namespace pavona {
Q_DECLARE_LOGGING_CATEGORY(lcWindow)
}
