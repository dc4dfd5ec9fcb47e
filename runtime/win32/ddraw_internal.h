// What the DirectDraw files share among themselves: the whole-surface lock,
// the GDI screen depth and the pending display-mode request, which the
// shared object's first use consumes.
#pragma once

#include <windows.h>
#include <ddraw.h>

#include <cstdint>

// Locks a whole surface, waiting while it is busy.
HRESULT LockWholeSurface(IDirectDrawSurface* surface, DDSURFACEDESC* desc);

// Bits per pixel of the screen as GDI reports it, 0 when it cannot tell.
int32_t GdiScreenDepth();

// VexoDisplayModeRequest gives a width, a height and a depth.
bool DisplayModeRequestComplete();
void ClearDisplayModeRequest();
// Walks the DirectDraw modes toward the request (the object holds the
// exclusive level); the request is left for the caller to clear.
void DDrawSetRequestedMode(IDirectDraw* dd);
