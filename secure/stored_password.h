// Protection of a stored password under a session key of the current user's
// default CryptoAPI key container. Blob: [n, 4 bytes LE][n-byte SIMPLEBLOB of
// an RC2 session key][the password encrypted with it, padded].
#pragma once
#include "winapi.h"

namespace qxsec {

// capacity in, blob length out. False on any failure; the buffer then holds
// no part of the clear password.
bool ProtectPassword(const BYTE *password, DWORD count, BYTE *blob, DWORD *length);
// capacity in, password length out. False on any failure; the last error is
// ERROR_NOT_ENOUGH_MEMORY when memory ran out.
bool UnprotectPassword(const BYTE *blob, DWORD blobLength, BYTE *password, DWORD *length);

} // namespace qxsec
