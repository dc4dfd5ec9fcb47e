// The dialog shell's test seam, for test programs that carry no resources.
#pragma once

#include <windows.h>

// Makes ZELDialogInit create its dialog from this in-memory template in
// place of the tool's "ZELDialog" resource; null goes back to the resource.
// Gives back the old.
const DLGTEMPLATE* ZELDialogSetTemplateForTest(const DLGTEMPLATE* dialogTemplate);
