// Puts the real sound-track routines into the decoder's track seams for the
// lifetime of the object and gives back whatever was there before, also
// when a test fails: under Wine every test shares one process, so a seam
// left replaced would reach the tests that follow.
#pragma once

#include "runtime/service_thread_vexo.h"
#include "runtime/sound_track_feed.h"
#include "runtime/sound_track_output.h"

class RealSoundSeams {
 public:
  RealSoundSeams()
      : opener_(VexoTrackOpener), closer_(VexoTrackCloser), feeder_(VexoSoundFeeder), switcher_(VexoSoundSwitcher) {
    VexoTrackOpener = VexoOpenSoundTrack;
    VexoTrackCloser = VexoCloseSoundTrack;
    VexoSoundFeeder = VexoFeedSound;
    VexoSoundSwitcher = VexoSoundSwitch;
  }
  ~RealSoundSeams() {
    VexoTrackOpener = opener_;
    VexoTrackCloser = closer_;
    VexoSoundFeeder = feeder_;
    VexoSoundSwitcher = switcher_;
  }
  RealSoundSeams(const RealSoundSeams&) = delete;
  RealSoundSeams& operator=(const RealSoundSeams&) = delete;

 private:
  VexoTrackOpenStep opener_;
  VexoTrackCloseStep closer_;
  VexoSoundFeedStep feeder_;
  VexoSoundOnOffStep switcher_;
};
