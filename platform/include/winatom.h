// Global atoms: case-insensitive strings shared by every process of the
// machine, each with a reference count, and integer atoms written "#n".
#pragma once
#include "wintypes.h"
#include "winerror.h"

#define MAXINTATOM 0xC000

#ifdef __cplusplus
extern "C" {
#endif
// Adds a reference to the string's atom (a new atom from 0xC000 up when the
// string has none); an integer atom (MAKEINTATOM or "#n", 1-0xBFFF) is its
// value. 0 with the last error set on failure.
WINBASEAPI ATOM WINAPI GlobalAddAtomW(LPCWSTR lpString);
// The string's atom without adding a reference; 0 (ERROR_FILE_NOT_FOUND)
// when it has none.
WINBASEAPI ATOM WINAPI GlobalFindAtomW(LPCWSTR lpString);
// Drops one reference; the string goes with the last. 0 on success, else
// the atom itself (ERROR_INVALID_HANDLE). Integer atoms always succeed.
WINBASEAPI ATOM WINAPI GlobalDeleteAtom(ATOM nAtom);
#ifdef __cplusplus
}
#endif
