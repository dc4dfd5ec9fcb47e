/*
 * Makes each copied media type own a format block of its own and one reference on pUnk, which
 * DSFreeMediaType gives back; the heap versions wrap the same pair.
 */
#include "media/formats/dshow/win32/dshow_media_type.h"

#include <cstring>

HRESULT DSCopyMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE* src) {
  *dst = *src;
  // The struct assignment copied src's pointer, which dst does not own, so it goes before anything
  // can fail.
  dst->pbFormat = nullptr;
  dst->cbFormat = 0;
  if (src->cbFormat && src->pbFormat) {
    dst->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(src->cbFormat));
    if (!dst->pbFormat) {
      // pUnk has no reference added yet; zeroing keeps a later free from releasing src's.
      std::memset(dst, 0, sizeof *dst);
      return E_OUTOFMEMORY;
    }
    std::memcpy(dst->pbFormat, src->pbFormat, src->cbFormat);
    dst->cbFormat = src->cbFormat;
  }
  if (dst->pUnk) dst->pUnk->AddRef();
  return S_OK;
}

void DSFreeMediaType(AM_MEDIA_TYPE* type) {
  if (!type) return;
  if (type->pbFormat) CoTaskMemFree(type->pbFormat);
  if (type->pUnk) type->pUnk->Release();
  std::memset(type, 0, sizeof *type);
}

AM_MEDIA_TYPE* DSCreateMediaType(const AM_MEDIA_TYPE* src) {
  AM_MEDIA_TYPE* copy = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (!copy) return nullptr;
  if (FAILED(DSCopyMediaType(copy, src))) {
    CoTaskMemFree(copy);
    return nullptr;
  }
  return copy;
}

void DSDeleteMediaType(AM_MEDIA_TYPE* type) {
  if (!type) return;
  DSFreeMediaType(type);
  CoTaskMemFree(type);
}

bool DSTypeMatches(const AM_MEDIA_TYPE& accepted, const AM_MEDIA_TYPE& proposed) {
  if (!IsEqualGUID(accepted.majortype, proposed.majortype) || !IsEqualGUID(accepted.subtype, proposed.subtype) ||
      !IsEqualGUID(accepted.formattype, proposed.formattype))
    return false;
  // Without a block in accepted, the three GUIDs decide alone and proposed may carry any block.
  if (accepted.cbFormat && accepted.pbFormat) {
    return proposed.cbFormat == accepted.cbFormat && proposed.pbFormat &&
           std::memcmp(proposed.pbFormat, accepted.pbFormat, accepted.cbFormat) == 0;
  }
  return true;
}
