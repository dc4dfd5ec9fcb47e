// The calling conventions of the exported routines of zelutil.dll and
// vexomake.dll and of the callbacks they take: standard call on 32-bit
// Windows, the platform's one convention everywhere else.
#pragma once

#if defined(_WIN32) && !defined(_WIN64)
#if defined(_MSC_VER)
#define ZEL_STDCALL __stdcall
#define ZEL_CDECL __cdecl
#else
#define ZEL_STDCALL __attribute__((stdcall))
#define ZEL_CDECL __attribute__((cdecl))
#endif
#else
#define ZEL_STDCALL
#define ZEL_CDECL
#endif
