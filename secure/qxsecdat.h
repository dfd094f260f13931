// Interface of the encryption library qxsecdat, which callers load at run
// time and bind by name: the settings record and the exports' signatures.
#pragma once
#include "winapi.h"

// Content ciphers (CBC with PKCS #5 padding).
#define QXSEC_ALG_TRIPLE_DES 1
#define QXSEC_ALG_AES128 2
#define QXSEC_ALG_AES256 3

// The settings record that callers keep and pass in (machine byte order).
typedef struct CryptoSetting {
  DWORD Algorithm;    // QXSEC_ALG_*; default 2
  DWORD Mode;         // job mode 0-3, carried to the printer; default 1
  char Password[16];  // NUL-terminated; default empty
  BOOL AskPassword;   // ask for the password when printing; default 0
  DWORD KeepingTime;  // hours << 16 | minutes; default 2:00
  DWORD UiFlags;      // settings dialog: bit 0 no ask box, bit 1 no password group
} CryptoSetting;
static_assert(sizeof(CryptoSetting) == 36);
static_assert(offsetof(CryptoSetting, Algorithm) == 0 && offsetof(CryptoSetting, Mode) == 4 &&
              offsetof(CryptoSetting, Password) == 8 && offsetof(CryptoSetting, AskPassword) == 24 &&
              offsetof(CryptoSetting, KeepingTime) == 28 && offsetof(CryptoSetting, UiFlags) == 32);

#define QXSEC_DEFAULT_KEEPING_TIME 0x00020000

// Kinds of GetDefaultSetting.
#define QXSEC_DEFAULTS_CIPHER 0  // Algorithm, Mode, Password
#define QXSEC_DEFAULTS_ALL 1     // and AskPassword, KeepingTime, UiFlags

// Results of the stream exports besides 0 and the toolkit's codes (0x200 on).
#define QXSEC_NO_HANDLE 1
#define QXSEC_FAILED (-1)

// The stream exports hand out pointers into the encryption object, valid
// until the next call on the same handle.
typedef void *(*PFN_CreateEncryption)(void);
typedef INT (*PFN_InitEncryption)(void *handle, CryptoSetting *setting, BYTE **out, DWORD *count);
typedef INT (*PFN_InitEncryptionEx)(void *handle, CryptoSetting *setting, DWORD passwordLength, BYTE **out,
                                    DWORD *count);
typedef INT (*PFN_UpdateEncryption)(void *handle, const BYTE *data, DWORD count, BYTE **out, DWORD *outCount);
typedef INT (*PFN_EndEncryption)(void *handle, BYTE **out, DWORD *count);
typedef INT (*PFN_DeleteEncryption)(void *handle);
typedef INT (*PFN_GetDefaultSetting)(CryptoSetting *setting, INT kind);
typedef INT (*PFN_DispCryptoUI)(HWND owner, CryptoSetting *setting);
typedef INT (*PFN_DispCryptoUIEx)(HWND owner, CryptoSetting *setting, DWORD flags);
typedef void (*PFN_DispPasswordUI)(char *password);
typedef BOOL (*PFN_EncryptPassword)(const BYTE *password, DWORD count, BYTE *blob, DWORD *length);
typedef BOOL (*PFN_DecryptPassword)(const BYTE *blob, DWORD length, BYTE *password, DWORD *passwordLength);
typedef BOOL (*PFN_EncryptEmbededData)(DWORD reserved, const BYTE *record, DWORD recordLength, const BYTE *key,
                                       DWORD keyLength, BYTE *out, DWORD *outLength, BYTE *digest,
                                       DWORD *digestLength);
