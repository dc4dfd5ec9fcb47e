// The movie layer's test seam: another layer in place of the subset reader.
#pragma once

#include "media/formats/quicktime/movie_layer.h"

// Puts a layer in place (null: the subset reader again); gives back the
// old.
MovieLayer* MovieLayerSetForTest(MovieLayer* layer);
