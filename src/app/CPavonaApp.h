#pragma once

#include "core/LanguageState.h"

#include <QStringList>

namespace pavona {

// Fixed once at start-up, before any window exists, and never changed again.
extern int g_bSimplifiedChinese;
extern int g_bEnglish;

// The process's exit status. Every refusal to start is non-zero with one line on stderr, so
// scripts and session managers can see it; a start-up failure that shows its message box ends
// with 0, as the panel always has.
inline constexpr int kExitOk = 0;
inline constexpr int kExitSendFailed = 1;           // --send: no copy answered, or it refused
inline constexpr int kExitUsage = 2;                // unusable command line
inline constexpr int kExitUnsafeRuntimeFolder = 3;  // no private runtime folder for lock and socket
inline constexpr int kExitNoAnswer = 4;             // another copy holds the lock and never answers
inline constexpr int kExitNoWindowLibrary = 5;      // the window library is missing or broken

// How long a start waits for the lock of a copy that does not answer (it may be ending).
inline constexpr int kLockWaitMs = 2000;

// Start-up of the program: language state, single instance, then the main window.
class CPavonaApp {
public:
    // arguments without the program name; the process exits with the returned status.
    [[nodiscard]] int InitInstance(const QStringList& arguments);
};

}  // namespace pavona
