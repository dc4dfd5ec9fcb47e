// What every public header shares: the calling conventions of the exported
// routines of zelutil.dll and vexomake.dll and of the callbacks they take
// (standard call on 32-bit Windows, the platform's one convention
// everywhere else), and the few forms that differ between C and C++, so
// that each header reads the same in both languages.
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

#if defined(__cplusplus)
// A named constant: typed in C++; in C, which has no typed constants, an
// enumerator (the values given this way fit an int).
#define ZEL_CONSTANT(type, name, value) constexpr type name = (value)
// The underlying type of an enumeration, where the language takes one.
#define ZEL_ENUM_TYPE(type) : type
// A helper defined in the header (constexpr where C++ allows it).
#define ZEL_INLINE inline
#define ZEL_CONSTEXPR constexpr
// A check of a record's layout, made when the header is compiled.
#define ZEL_STATIC_ASSERT(condition) static_assert(condition, #condition)
#else
#define ZEL_CONSTANT(type, name, value) enum { name = (value) }
#define ZEL_ENUM_TYPE(type)
#define ZEL_INLINE static inline
#define ZEL_CONSTEXPR static inline
#define ZEL_STATIC_ASSERT(condition) _Static_assert(condition, #condition)
#endif
