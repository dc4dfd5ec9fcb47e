// AM_MEDIA_TYPE records as DirectShow passes them: deep copies whose format
// block comes from the COM task allocator, and the match the reader's sink
// uses for the types it accepts.
#pragma once

#include <windows.h>
#include <dshow.h>

// Copies src into dst (which holds nothing); E_OUTOFMEMORY leaves dst empty.
HRESULT DSCopyMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE* src);
// Frees what the record holds and empties it.
void DSFreeMediaType(AM_MEDIA_TYPE* type);
// A copy in memory of its own (CoTaskMemAlloc), or null; DSDeleteMediaType frees it.
AM_MEDIA_TYPE* DSCreateMediaType(const AM_MEDIA_TYPE* src);
void DSDeleteMediaType(AM_MEDIA_TYPE* type);
// True when `proposed` is one of the kind `accepted` names: the same major
// type, subtype and format type; an accepted type with a format block
// matches only its own block.
bool DSTypeMatches(const AM_MEDIA_TYPE& accepted, const AM_MEDIA_TYPE& proposed);
