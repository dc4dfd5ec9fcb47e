// The graphics input's seams for tests: what a test sets to watch the probe
// order, to stand in for the system's DirectShow reader, or to make reader
// calls crash. Each is defined beside the code it reaches into; nothing in
// the library sets them.
#pragma once

#include <cstdint>

#include "media/input/gfile_probe.h"

// Each probe step names itself here before it runs ("WAVE", "FLIC",
// "Plenker", "Vexo", "EXE", "RLA", "BMP", "PCX", "TGA", "GIF", "DirectShow",
// "AVI", "TIFF", "JPEG", "QuickTime", "PNG", "Sound", "RAWB").
using GFileProbeTrace = void (*)(const char* step);
GFileProbeTrace GFileSetProbeTraceForTest(GFileProbeTrace trace);  // null: none; gives back the old

// Puts a stand-in reader into the DirectShow slot (null: the slot's own);
// gives back the stand-in it replaced (null: the slot's own).
using GFileProbeSlot = GFileProbeResult (*)(GFileProbe&);
GFileProbeSlot GFileSetDirectShowSlotForTest(GFileProbeSlot slot);

// Called inside the guard before each guarded reader call with the handle's
// kind; answering true makes the call count as crashed (a fault the test
// raises inside counts the same). Null: none. Gives back the old.
using GFileFetchFault = bool (*)(uint32_t kind);
GFileFetchFault GFileSetFetchFaultForTest(GFileFetchFault fault);
// Forgets which crash warnings were sent.
void GFileResetCrashWarningsForTest();
