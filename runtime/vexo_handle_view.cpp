// What a caller reads of a handle, and the one change a caller may make.
#include "include/vexo_runtime.h"
#include "runtime/vexo_handle.h"

uint32_t VexoDisplayWidth(const VexoHandle* handle) { return handle->Width; }
uint32_t VexoDisplayHeight(const VexoHandle* handle) { return handle->Height; }
uint32_t VexoFrameCount(const VexoHandle* handle) { return handle->Frames; }
int32_t VexoCurrentFrame(const VexoHandle* handle) { return handle->FrameNum; }
uint32_t VexoScalingInForce(const VexoHandle* handle) { return VexoScalingOf(handle->OpenFlags); }
// Points into the handle's own block, so it must not be used after VexoClose.
const VexoRect* VexoDirtyRectList(const VexoHandle* handle) { return handle->DirtyRects; }

int32_t VexoSetDisplayDoubling(VexoHandle* handle, uint32_t mode) {
  // Scaling set at open or by an earlier call ends here, so the sizes never double twice.
  if (VexoScalingOf(handle->OpenFlags) != VexoScaleNone) return 0;
  const bool doublesWidth = VexoScalingDoublesWidth(mode), doublesHeight = VexoScalingDoublesHeight(mode);
  // Tested before the flags change, so a refused mode leaves the handle as it was.
  if (!doublesWidth && !doublesHeight) return 0;
  handle->OpenFlags |= VexoScalingBits(mode);
  // A 320x240 file becomes 640x240 in mode 3; NaturalWidth stays 320.
  if (doublesWidth) handle->Width *= 2;
  if (doublesHeight) handle->Height *= 2;
  return 1;
}
