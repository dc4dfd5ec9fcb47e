// Probe slots for the readers that are not part of the library yet
// (DirectShow, QuickTime): they decline, and the chain goes on as it does
// when the system has no such reader.
#include "zelutil/media/gfile_probe.h"

namespace {
GFileProbeResult Decline(GFileProbe&) { return GFileProbeResult::Declined; }
GFileProbeResult (*gDirectShow)(GFileProbe&) = &Decline;
}  // namespace

GFileProbeResult GFileSystemOpenDirectShow(GFileProbe& p) { return gDirectShow(p); }
GFileProbeResult GFileSystemOpenQuickTime(GFileProbe&) { return GFileProbeResult::Declined; }

void GFileSetDirectShowSlotForTest(GFileProbeResult (*slot)(GFileProbe&)) { gDirectShow = slot ? slot : &Decline; }
