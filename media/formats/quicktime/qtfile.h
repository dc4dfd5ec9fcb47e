// The QuickTime input (the handles and the exports:
// include/zelutil/qtfile.h): the movie system's start-up, its idle window
// and the opens' messages.
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/zelutil/qtfile.h"
#include "media/input/gfile.h"
#include "platform/zel_platform.h"

// ---------------------------------------------------------------- inside
enum class QTState { NotStarted = 0, Running = 1, Failed = 2 };
// Starts the movie system once per process; false when it failed (now or
// before).
bool QTStartup();
QTState QTStartupState();
// Dispatches the thread's waiting window messages (nothing where there
// are no windows).
void QTPumpMessages();
// The hidden idle window of the running movie system; false when it
// cannot be made (no display), which the movie system does without.
bool QTIdleWindowCreate();
void QTIdleWindowDestroy();
bool QTIdleWindowExists();

// The messages of the opens (warnings, kind 4).
extern const char kQTBadNameMessage[];
extern const char kQTNoExportMessage[];
extern const char kQTExtractFailedMessage[];  // with the error as %i
