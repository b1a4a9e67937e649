#pragma once

#include "core/LanguageState.h"

#include <QStringList>

namespace pavona {

// Fixed once at start-up, before any window exists, and never changed again.
extern int g_bSimplifiedChinese;
extern int g_bEnglish;

// Start-up of the program: language state, single instance, then the main window.
class CPavonaApp {
public:
    // arguments without the program name; the process exits with the returned status.
    [[nodiscard]] int InitInstance(const QStringList& arguments);
};

}  // namespace pavona
