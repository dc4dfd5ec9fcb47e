// The encoder's globals' test seam.
#pragma once

// Forgets VexoMakeMaxCPUs so that the next read takes the processor count
// again.
void EncoderResetMaxCPUsForTest();
