// The addresses of the help and question pages under the web site's base.
#pragma once

#include <cstddef>

// "<base>/vexoh<code>.htm#START".
bool FormatHelpPageAddress(char* out, size_t size, const char* code);
// "<base>/vexofaq.htm", or "<base>/plkfaq.htm" for the Plenker dialogs.
bool FormatFaqPageAddress(char* out, size_t size, bool plenker);
