// Puts the sound feeding's own sound-track operations in force for the
// handles opened during the lifetime of the object: fixtures that play
// real sound take one, so a table another suite installed cannot reach them.
#pragma once

#include "runtime/service_thread_vexo.h"
#include "runtime/sound_track_feed.h"
#include "runtime/sound_track_output.h"
#include "runtime/sound_track_output_test_seams.h"
#include "tests/support/scoped_seam.h"

class RealSoundSeams : public ScopedSeam<const VexoSoundTrackOps*> {
 public:
  RealSoundSeams() : ScopedSeam(VexoSetSoundTrackOpsForTest, &kVexoSoundFeeding) {}
};
