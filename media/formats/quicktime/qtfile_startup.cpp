// The process-wide start of the movie system and its end, with the hidden
// idle window that keeps the movie system's window messages flowing when a
// window can be made.
#include "media/formats/quicktime/movie_layer.h"
#include "media/formats/quicktime/qtfile.h"

namespace {
QTState gState = QTState::NotStarted;
}  // namespace

const char kQTBadNameMessage[] =
    "QuickTime couldn't open this file, probably because it was a\nlong filename or used unusual "
    "characters.\n\nYou might have to rename or move this file if you want QT\nto read it.\n\nYes, this is "
    "ridiculous.";
const char kQTNoExportMessage[] =
    "QuickTime was not installed with authoring support!\n\nThis means you can't export the audio in your "
    "movies.\n\nPlease redownload and reinstall QuickTime and choose\nthe Full installation (or the Custom "
    "installation with\nauthoring support).";
const char kQTExtractFailedMessage[] =
    "QuickTime was not able to decompress the audio track (error %i)!\n\nThis means either the full version of "
    "QuickTime isn't installed,\nor your input file uses an obscure or broken audio codec.\n\nIn either case, "
    "this means you can't export the audio in your movies.\n\nPlease try redownloading and reinstalling "
    "QuickTime and choose\nthe Full installation (sometimes uninstalling first helps).";

QTState QTStartupState() { return gState; }

bool QTStartup() {
  if (gState == QTState::Running) return true;
  if (gState == QTState::Failed) return false;
  MovieLayer& layer = MovieLayerInUse();
  if (!layer.Start()) {
    gState = QTState::Failed;
    return false;
  }
  // The idle window only keeps window messages flowing while movies are
  // read. Where none can be made (a conversion run without a display) the
  // movies open without it, as AVI inputs do.
  QTIdleWindowCreate();
  gState = QTState::Running;
  return true;
}

extern "C" int32_t ZEL_STDCALL ZELQTShutdown() {
  const bool running = gState == QTState::Running;
  if (running) {
    QTIdleWindowDestroy();
    MovieLayerInUse().End();
  }
  gState = QTState::NotStarted;
  return running ? 1 : 0;
}
