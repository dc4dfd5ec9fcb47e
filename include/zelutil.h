// zelutil.dll: the utility core and the media file framework as a tool
// program outside uses them, with the millisecond clock and the processor
// feature control (zel_common.h). Every export uses the standard calling
// convention (zel_api.h) and is exported under its plain name; the handles
// it gives out are the records below, which a tool reads and never changes.
#pragma once

#include "zel_api.h"
#include "zel_common.h"

// The utility core.
#include "zelutil/dialog_shell.h"
#include "zelutil/file.h"
#include "zelutil/huffman.h"
#include "zelutil/status_window.h"
#include "zelutil/switches.h"
#include "zelutil/text.h"

// The media file framework.
#include "zelutil/csfile.h"
#include "zelutil/flic.h"
#include "zelutil/gfile.h"
#include "zelutil/image_kit.h"
#include "zelutil/ogfile.h"
#include "zelutil/qtfile.h"
#include "zelutil/sfile.h"
