// Basic Windows x64 (LLP64) types, handles and calling-convention macros.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdarg>

#define WINAPI
#define APIENTRY
#define CALLBACK
#define WINAPIV
#define STDMETHODCALLTYPE
#define STDAPICALLTYPE
#define CDECL
#define NTAPI
#define FAR
#define NEAR
#define CONST const
#define VOID void
#define IN
#define OUT
#define OPTIONAL

#ifdef __cplusplus
// Gives each declaration C linkage by itself, so exported names stay unmangled even outside an
// extern "C" block.
#define WINBASEAPI extern "C"
#else
#define WINBASEAPI extern
#endif

// Keeps a symbol exported even when the library is built with hidden visibility as the default.
#define DECLSPEC_EXPORT __attribute__((visibility("default")))

typedef uint8_t BYTE, *PBYTE, *LPBYTE;
typedef uint8_t UCHAR, *PUCHAR;
typedef uint8_t BOOLEAN, *PBOOLEAN;
typedef uint16_t WORD, *PWORD, *LPWORD;
typedef uint16_t USHORT, *PUSHORT;
typedef int16_t SHORT, *PSHORT;
// Uses a fixed-width type because long has 8 bytes on LP64 compilers, while these structures need
// 4.
typedef uint32_t DWORD, *PDWORD, *LPDWORD;
typedef uint32_t UINT, *PUINT;
typedef uint32_t ULONG, *PULONG;
typedef int32_t LONG, *PLONG, *LPLONG;
typedef int32_t INT, *PINT, *LPINT;
// Four bytes, unlike the one-byte BOOLEAN, so PBOOL and PBOOLEAN must not be swapped.
typedef int32_t BOOL, *PBOOL, *LPBOOL;
typedef int64_t LONGLONG, *PLONGLONG;
typedef uint64_t ULONGLONG, *PULONGLONG;
typedef uint64_t DWORD64, *PDWORD64;
typedef uint64_t DWORDLONG;
typedef int64_t INT64;
typedef uint64_t UINT64;
typedef int32_t INT32;
typedef uint32_t UINT32;
typedef int16_t INT16;
typedef uint16_t UINT16;
typedef int8_t INT8;
typedef uint8_t UINT8;
// Pointer-sized integers: a pointer or handle survives a cast to these, but loses its upper half
// in a LONG or DWORD.
typedef int64_t INT_PTR, *PINT_PTR, LONG_PTR, *PLONG_PTR, SSIZE_T;
typedef uint64_t UINT_PTR, *PUINT_PTR, ULONG_PTR, *PULONG_PTR, DWORD_PTR, *PDWORD_PTR, SIZE_T, *PSIZE_T;
typedef float FLOAT;
typedef double DOUBLE;
typedef char CHAR, *PCHAR, *LPCH, *PSTR, *LPSTR;
typedef const char *PCSTR, *LPCSTR, *LPCCH;
// char16_t rather than wchar_t, which has 4 bytes on many systems. Literals therefore need the u
// prefix, not L.
typedef char16_t WCHAR, *PWCHAR, *LPWCH, *PWSTR, *LPWSTR;
typedef const char16_t *PCWSTR, *LPCWSTR, *LPCWCH;
typedef WCHAR TCHAR, *PTSTR, *LPTSTR;
typedef const WCHAR *LPCTSTR, *PCTSTR;
typedef void *PVOID, *LPVOID;
typedef const void *LPCVOID, *PCVOID;
typedef LONG HRESULT;
typedef LONG NTSTATUS;
typedef WORD LANGID;
typedef DWORD LCID;
typedef DWORD LCTYPE;
typedef WORD ATOM;
typedef DWORD COLORREF, *LPCOLORREF;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef DWORD ACCESS_MASK;

// Pastes the prefix straight onto the argument, so a macro passed as s is not expanded: TEXT(NAME)
// becomes uNAME.
#define TEXT(s) u##s
#define _T(s) u##s
#define __TEXT(s) u##s

#define TRUE 1
#define FALSE 0
#ifndef NULL
#define NULL nullptr
#endif
// Counts the terminating null, leaving 259 characters.
#define MAX_PATH 260

typedef void *HANDLE, **PHANDLE, **LPHANDLE;
// Makes a pointer to a separate dummy structure for each handle, so the compiler rejects an HWND
// where an HKEY is wanted.
#define DECLARE_HANDLE(name) struct name##__ { int unused; }; typedef struct name##__ *name
DECLARE_HANDLE(HINSTANCE);
typedef HINSTANCE HMODULE;
DECLARE_HANDLE(HWND);
DECLARE_HANDLE(HHOOK);
DECLARE_HANDLE(HKEY);
typedef HKEY *PHKEY;
DECLARE_HANDLE(HDC);
DECLARE_HANDLE(HGDIOBJ__TAG);
// Untyped so that HBRUSH, HPEN, HFONT and the like convert to it without a cast; C++ needs a cast
// for the way back.
typedef void *HGDIOBJ;
DECLARE_HANDLE(HBITMAP);
DECLARE_HANDLE(HBRUSH);
DECLARE_HANDLE(HPEN);
DECLARE_HANDLE(HFONT);
DECLARE_HANDLE(HPALETTE);
DECLARE_HANDLE(HRGN);
DECLARE_HANDLE(HICON);
typedef HICON HCURSOR;
DECLARE_HANDLE(HMENU);
DECLARE_HANDLE(HRSRC);
DECLARE_HANDLE(HACCEL);
DECLARE_HANDLE(HGLRC);
DECLARE_HANDLE(HMONITOR);
DECLARE_HANDLE(HDESK);
DECLARE_HANDLE(HWINSTA);
DECLARE_HANDLE(HKL);
DECLARE_HANDLE(HTHEME__TAG);
typedef HANDLE HGLOBAL;
typedef HANDLE HLOCAL;
typedef HANDLE GLOBALHANDLE;
typedef HANDLE LOCALHANDLE;
typedef HANDLE HTHEME;
typedef int HFILE;
// Declared without parameters, so cast it to the real signature before calling.
typedef INT_PTR (WINAPI *FARPROC)();
typedef INT_PTR (WINAPI *NEARPROC)();
typedef INT_PTR (WINAPI *PROC)();

// Standard and generic access rights.
#define DELETE 0x00010000L
#define READ_CONTROL 0x00020000L
#define SYNCHRONIZE 0x00100000L
#define STANDARD_RIGHTS_READ READ_CONTROL
#define STANDARD_RIGHTS_WRITE READ_CONTROL
#define GENERIC_READ 0x80000000L
#define GENERIC_WRITE 0x40000000L
#define GENERIC_EXECUTE 0x20000000L
#define GENERIC_ALL 0x10000000L

// Goes through LONG_PTR so that all 64 bits are set. It isn't null, so a null test misses it.
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)

// The shift binds tighter than the OR: MAKEWORD(0x34, 0x12) is 0x1234.
#define MAKEWORD(a, b) ((WORD)(((BYTE)(((DWORD_PTR)(a)) & 0xff)) | ((WORD)((BYTE)(((DWORD_PTR)(b)) & 0xff))) << 8))
// The result is signed: a high word of 0x8000 or more makes it negative, and widening it then
// fills the upper 32 bits.
#define MAKELONG(a, b) ((LONG)(((WORD)(((DWORD_PTR)(a)) & 0xffff)) | ((DWORD)((WORD)(((DWORD_PTR)(b)) & 0xffff))) << 16))
#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
// Takes bits 16 to 31 only, even of a 64-bit value.
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
#define LOBYTE(w) ((BYTE)(((DWORD_PTR)(w)) & 0xff))
#define HIBYTE(w) ((BYTE)((((DWORD_PTR)(w)) >> 8) & 0xff))
// Ten bits of primary language below six of sublanguage: MAKELANGID(9, 1) is 0x0409, which the
// next two macros split back into 9 and 1.
#define MAKELANGID(p, s) ((((WORD)(s)) << 10) | (WORD)(p))
#define PRIMARYLANGID(lgid) ((WORD)(lgid) & 0x3ff)
#define SUBLANGID(lgid) ((WORD)(lgid) >> 10)
#define MAKELCID(lgid, srtid) ((DWORD)((((DWORD)((WORD)(srtid))) << 16) | ((DWORD)((WORD)(lgid)))))
#define LANGIDFROMLCID(lcid) ((WORD)(lcid))
// Red is the lowest byte: RGB(1, 2, 3) is 0x00030201.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(rgb) (LOBYTE(rgb))
#define GetGValue(rgb) (LOBYTE(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) (LOBYTE((rgb) >> 16))
#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEW
// True when everything above the low 16 bits is zero, so it is true for a null pointer too.
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)
// For real arrays only; a pointer would give 8 divided by the element size.
#define ARRAYSIZE(a) (sizeof(a) / sizeof((a)[0]))
#define UNREFERENCED_PARAMETER(p) (void)(p)

// On little-endian x64 LowPart overlays the low half of QuadPart: 0x100000002 reads as HighPart 1,
// LowPart 2.
typedef union _LARGE_INTEGER {
  struct { DWORD LowPart; LONG HighPart; };
  struct { DWORD LowPart; LONG HighPart; } u;
  LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;
typedef union _ULARGE_INTEGER {
  struct { DWORD LowPart; DWORD HighPart; };
  struct { DWORD LowPart; DWORD HighPart; } u;
  ULONGLONG QuadPart;
} ULARGE_INTEGER, *PULARGE_INTEGER;

// Aligned to 4 bytes only, so copy the halves into a ULARGE_INTEGER for arithmetic instead of
// casting the pointer.
typedef struct _FILETIME { DWORD dwLowDateTime; DWORD dwHighDateTime; } FILETIME, *PFILETIME, *LPFILETIME;
typedef struct _SYSTEMTIME {
  WORD wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
} SYSTEMTIME, *PSYSTEMTIME, *LPSYSTEMTIME;
typedef struct tagPOINT { LONG x; LONG y; } POINT, *PPOINT, *LPPOINT;
typedef struct tagSIZE { LONG cx; LONG cy; } SIZE, *PSIZE, *LPSIZE;
// right and bottom lie just outside the area, so the width is right - left.
typedef struct tagRECT { LONG left, top, right, bottom; } RECT, *PRECT, *LPRECT;
typedef const RECT *LPCRECT;
typedef struct _POINTL { LONG x; LONG y; } POINTL, *PPOINTL;
typedef struct _RECTL { LONG left, top, right, bottom; } RECTL, *PRECTL;
typedef struct tagSIZE SIZEL, *PSIZEL;
typedef struct tagPOINTS { SHORT x; SHORT y; } POINTS;

typedef struct _GUID { DWORD Data1; WORD Data2; WORD Data3; BYTE Data4[8]; } GUID, IID, CLSID;
typedef const GUID &REFGUID;
typedef const IID &REFIID;
typedef const CLSID &REFCLSID;

// nLength must be set to the size, 24: padding follows both nLength and bInheritHandle.
typedef struct _SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

static_assert(sizeof(DWORD) == 4 && sizeof(LONG) == 4 && sizeof(WCHAR) == 2 && sizeof(void *) == 8);
static_assert(sizeof(FILETIME) == 8 && sizeof(SYSTEMTIME) == 16 && sizeof(SECURITY_ATTRIBUTES) == 24);
