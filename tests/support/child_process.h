#pragma once

// ChildProcess: a program started for one test, on each platform.
#ifdef _WIN32
#include "support/child_process_windows.h"
#else
#include "support/child_process_posix.h"
#endif
