// What the picture and the sound reader of the QuickTime input share.
#pragma once

#include "media/input/gfile.h"

struct MovieLayerMovie;

// Starts the movie system, expands the name to a full path and opens the
// movie. A name the system can't use is reported (kind 4) when sayBadName
// is set and there is a callback.
bool QTOpenMovie(const char* name, GFileCallback callback, bool sayBadName, MovieLayerMovie** movie);
