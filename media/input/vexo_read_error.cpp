/*
 * Turns repeated read failures on one input into a single warning call.
 */
#include "media/input/vexo_read_error.h"

#include "media/input/gfile_internal.h"

void VexoTellReadError(bool failed, uint32_t* told, GFileCallback callback) {
  if (!failed || *told) return;
  *told = 1;
  GFileReport(callback, GFileMessage::Warning, kVexoReadErrorText);
}
