// The test seams of the sound input and the sound compressor: stand-ins a
// test puts in the place of a system reader or of the sound input itself.
// Production code calls none of them.
#pragma once

#include <cstdint>

#include "media/sound/csfile_input.h"
#include "media/sound/stream_sound.h"

// Puts a stand-in stream in the place of the system stream of a streamed
// kind (kSFileAvi, kSFileDirectShow, kSFileQuickTime); null: the system's
// own again. The kind's name, extension and place in the probes stay.
// Gives back the stand-in it replaced (null for a kind without a slot).
const SFileSystemStream* SFileSetStreamForTest(uint32_t kind, const SFileSystemStream* stream);

// Puts a stand-in opener into the sound compressor's slot for the sound
// input (null: the slot's own); gives back the old.
using CSFileSoundInputOpener = bool (*)(const CSFileInputRequest&, CSFileInput*);
CSFileSoundInputOpener CSFileSetSoundInputForTest(CSFileSoundInputOpener open);
