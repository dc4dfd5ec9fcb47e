// Probe slots for the readers that are not part of the library yet
// (DirectShow, QuickTime): they decline, and the chain goes on as it does
// when the system has no such reader.
#include "zelutil/media/gfile_probe.h"

GFileProbeResult GFileSystemOpenDirectShow(GFileProbe&) { return GFileProbeResult::Declined; }
GFileProbeResult GFileSystemOpenQuickTime(GFileProbe&) { return GFileProbeResult::Declined; }
