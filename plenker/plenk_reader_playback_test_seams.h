// The Plenker playback path's test seam: a sound output behind it. Nothing
// in the system installs one.
#pragma once

#include "plenker/plenk_reader_playback.h"

// null removes the hooks; gives back the old.
const PlenkPlaybackHooks* PlenkSetPlaybackHooksForTest(const PlenkPlaybackHooks* hooks);
