/*
 * Builds page addresses by appending fixed file names to the site base, and hands FormatBounded's
 * result back to the caller.
 */
#include "frontend/help_pages.h"

#include "frontend/tool_commands.h"
#include "update/build_settings.h"

bool FormatHelpPageAddress(char* out, size_t size, const char* code) {
  return FormatBounded(out, size, "%s/vexoh%s.htm#START", WebSiteBase, code);
}

bool FormatFaqPageAddress(char* out, size_t size, bool plenker) {
  return FormatBounded(out, size, plenker ? "%s/plkfaq.htm" : "%s/vexofaq.htm", WebSiteBase);
}
