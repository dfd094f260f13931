// Settings of the encryption library, kept in the registry under
// HKEY_LOCAL_MACHINE\SOFTWARE\Varnoth\qxsecdat.
#pragma once
#include "winapi.h"

namespace qxsec {

inline constexpr DWORD kCheckStringLength = 16;

// Value "CheckString" (REG_SZ): the 16 printable ASCII characters that follow
// the mode byte at the head of every job's plaintext; the printer tests the
// password with them and must hold the same value. Default "VarnothSecureJob".
// A value of another length or with other characters is ignored.
inline constexpr char kDefaultCheckString[kCheckStringLength + 1] = "VarnothSecureJob";

// The check string in force (the setting, else the default).
void ReadCheckString(char out[kCheckStringLength]);

inline constexpr DWORD kEmbeddedDataKeyLength = 16;

// Value "EmbeddedDataKey" (REG_BINARY, exactly 16 bytes): the wrapping key of
// the embedded-data encryption, shared with the party that unwraps the data.
// The package does not provision it. Returns a block of the toolkit's memory
// holding the key, which the caller wipes and frees (MemWipeFree); null when
// the value is missing, of another type or another length, or memory is short.
BYTE *ReadEmbeddedDataKey();

} // namespace qxsec
