// The sound output choice's test seam.
#pragma once

// Back to "nothing chosen, no track ever opened".
void VexoSoundOutputResetForTest();
