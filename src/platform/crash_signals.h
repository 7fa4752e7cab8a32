#pragma once

// The signals a crash raises. The terminal session catches them on every thread to put the
// terminal back before the program dies of them, so no thread may hold them back: Linux
// delivers a crash signal raised on a thread that holds it back with its default action, and
// the handler never runs.

#include <signal.h>

namespace labelwright {

inline constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

}  // namespace labelwright
