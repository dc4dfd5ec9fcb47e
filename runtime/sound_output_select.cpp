#include "runtime/sound_output_select.h"
#include "runtime/sound_output_select_test_seams.h"

VexoSoundDriver CurrentSoundDriver = nullptr;
SoundTrackOpen CurrentTrackOpen = nullptr;
uint32_t TracksEverOpened = 0;

int32_t VexoSelectSoundOutput(VexoSoundDriver entry, void* parameter) {
  if (!entry) return 0;
  // Tracks already opened were fed by the chosen output's own records.
  if (CurrentSoundDriver && CurrentSoundDriver != entry && TracksEverOpened) return 0;
  const SoundTrackOpen routine = entry(parameter);
  // An entry that gave nothing is not a choice: the one in force stays.
  if (routine) {
    CurrentSoundDriver = entry;
    CurrentTrackOpen = routine;
  }
  return CurrentTrackOpen != nullptr;
}

void VexoSoundOutputResetForTest() {
  CurrentSoundDriver = nullptr;
  CurrentTrackOpen = nullptr;
  TracksEverOpened = 0;
}
