// vexomake.dll: the encoder library. The exports are declared in
// include/vexomake.h and listed in vexomake.def (plain names on every
// architecture); this unit only pulls them into the link.
#include <windows.h>

#include "include/vexomake.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

__attribute__((used)) static const void* const kVexomakeExports[] = {
    reinterpret_cast<const void*>(&VexoMake),
    reinterpret_cast<const void*>(&VexoMakePutVideo),
    reinterpret_cast<const void*>(&VexoMakeFlush),
    reinterpret_cast<const void*>(&VexoMakeClose),
    reinterpret_cast<const void*>(&VexoMakeSetMaxCPUs),
    reinterpret_cast<const void*>(&VexoControlPlatformFeatures),
    reinterpret_cast<const void*>(&VexoMix),
    reinterpret_cast<const void*>(&ZELTimerRead),
};
