// The converter choice's test seam.
#pragma once

// Forgets the installed converter and layout.
void ConverterResetForTest();
