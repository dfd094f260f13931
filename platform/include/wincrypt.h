// CryptoAPI key containers and session keys, random numbers, and per-user
// data protection.
#pragma once
#include "wintypes.h"
#include "winerror.h"

typedef unsigned int ALG_ID;
// The three handle types are the same integer type, so the compiler won't notice a key passed
// where a provider is expected.
typedef ULONG_PTR HCRYPTPROV;
typedef ULONG_PTR HCRYPTKEY;
typedef ULONG_PTR HCRYPTHASH;

// Algorithm identifiers: class | type | sub-identifier.
#define ALG_CLASS_SIGNATURE (1 << 13)
// The class sits in bits 13 to 15: 3 << 13 is 0x6000.
#define ALG_CLASS_DATA_ENCRYPT (3 << 13)
#define ALG_CLASS_HASH (4 << 13)
#define ALG_CLASS_KEY_EXCHANGE (5 << 13)
#define ALG_TYPE_ANY 0
#define ALG_TYPE_RSA (2 << 9)
#define ALG_TYPE_BLOCK (3 << 9)
#define ALG_TYPE_STREAM (4 << 9)
#define ALG_SID_RSA_ANY 0
// Sub-identifiers are unique only within a class and type: DES and RC4 are both 1, 3DES and MD5
// both 3. Compare whole CALG_ values instead.
#define ALG_SID_DES 1
#define ALG_SID_3DES 3
#define ALG_SID_RC2 2
#define ALG_SID_RC4 1
#define ALG_SID_MD5 3
#define ALG_SID_SHA1 4
#define CALG_RC2 (ALG_CLASS_DATA_ENCRYPT | ALG_TYPE_BLOCK | ALG_SID_RC2)
#define CALG_DES (ALG_CLASS_DATA_ENCRYPT | ALG_TYPE_BLOCK | ALG_SID_DES)
#define CALG_3DES (ALG_CLASS_DATA_ENCRYPT | ALG_TYPE_BLOCK | ALG_SID_3DES)
// 0x6000 | 0x0800 | 1 gives 0x6801; the stream type is what separates it from CALG_DES, 0x6601.
#define CALG_RC4 (ALG_CLASS_DATA_ENCRYPT | ALG_TYPE_STREAM | ALG_SID_RC4)
#define CALG_MD5 (ALG_CLASS_HASH | ALG_TYPE_ANY | ALG_SID_MD5)
#define CALG_SHA1 (ALG_CLASS_HASH | ALG_TYPE_ANY | ALG_SID_SHA1)
#define CALG_RSA_SIGN (ALG_CLASS_SIGNATURE | ALG_TYPE_RSA | ALG_SID_RSA_ANY)
#define CALG_RSA_KEYX (ALG_CLASS_KEY_EXCHANGE | ALG_TYPE_RSA | ALG_SID_RSA_ANY)
// Pins the composed values, since they are stored in key blobs and a changed shift would make
// existing blobs unreadable.
static_assert(CALG_RC2 == 0x6602 && CALG_RSA_KEYX == 0xA400 && CALG_RSA_SIGN == 0x2400 && CALG_SHA1 == 0x8004);

// Key pairs of a container.
#define AT_KEYEXCHANGE 1
#define AT_SIGNATURE 2

// Provider types and names.
#define PROV_RSA_FULL 1
#define MS_DEF_PROV_A "Microsoft Base Cryptographic Provider v1.0"
#define MS_DEF_PROV_W TEXT("Microsoft Base Cryptographic Provider v1.0")
#define MS_ENHANCED_PROV_A "Microsoft Enhanced Cryptographic Provider v1.0"
#define MS_ENHANCED_PROV_W TEXT("Microsoft Enhanced Cryptographic Provider v1.0")
#define MS_STRONG_PROV_A "Microsoft Strong Cryptographic Provider"
#define MS_STRONG_PROV_W TEXT("Microsoft Strong Cryptographic Provider")

// CryptAcquireContext flags.
#define CRYPT_VERIFYCONTEXT 0xF0000000
// Creates the named container and fails if it exists, so callers usually try a plain open first
// and fall back to this.
#define CRYPT_NEWKEYSET 0x00000008
// With this flag the provider handle that comes back is undefined and needs no release.
#define CRYPT_DELETEKEYSET 0x00000010
#define CRYPT_MACHINE_KEYSET 0x00000020
#define CRYPT_SILENT 0x00000040

// CryptGenKey flags; the key length in bits goes in the upper 16 bits.
#define CRYPT_EXPORTABLE 0x00000001
#define CRYPT_USER_PROTECTED 0x00000002
#define CRYPT_CREATE_SALT 0x00000004
#define CRYPT_NO_SALT 0x00000010

// Key blobs.
#define SIMPLEBLOB 0x1
#define PUBLICKEYBLOB 0x6
#define PRIVATEKEYBLOB 0x7
#define PLAINTEXTKEYBLOB 0x8
#define CUR_BLOB_VERSION 2

// Leads a key blob; the key material follows directly after these 8 bytes, in a form that depends
// on bType.
typedef struct _PUBLICKEYSTRUC {
  BYTE bType;
  BYTE bVersion;
  WORD reserved;
  ALG_ID aiKeyAlg;
} BLOBHEADER, PUBLICKEYSTRUC;
static_assert(sizeof(BLOBHEADER) == 8 && offsetof(BLOBHEADER, bVersion) == 1 && offsetof(BLOBHEADER, reserved) == 2 &&
              offsetof(BLOBHEADER, aiKeyAlg) == 4);

// Key parameters (CryptGetKeyParam).
#define KP_IV 1
#define KP_PADDING 3
#define KP_MODE 4
#define KP_PERMISSIONS 6
#define KP_ALGID 7
#define KP_BLOCKLEN 8
#define KP_KEYLEN 9
// Matters for RC2, whose effective strength is set apart from the length of the key bytes.
#define KP_EFFECTIVE_KEYLEN 19
// Adds between one byte and a full block, so 16 bytes under an 8-byte block cipher become 24.
#define PKCS5_PADDING 1
#define CRYPT_MODE_CBC 1

// Data protection.
typedef struct _CRYPTOAPI_BLOB {
  // Four bytes of padding follow, because the pointer must start at offset 8 on x64.
  DWORD cbData;
  BYTE *pbData;
} DATA_BLOB, *PDATA_BLOB, CRYPT_INTEGER_BLOB, CRYPT_DATA_BLOB;
static_assert(sizeof(DATA_BLOB) == 16 && offsetof(DATA_BLOB, pbData) == 8);

typedef struct _CRYPTPROTECT_PROMPTSTRUCT {
  // Set to sizeof the structure, 24 here, before the call.
  DWORD cbSize;
  DWORD dwPromptFlags;
  HWND hwndApp;
  LPCWSTR szPrompt;
} CRYPTPROTECT_PROMPTSTRUCT, *PCRYPTPROTECT_PROMPTSTRUCT;
static_assert(sizeof(CRYPTPROTECT_PROMPTSTRUCT) == 24 && offsetof(CRYPTPROTECT_PROMPTSTRUCT, hwndApp) == 8 &&
              offsetof(CRYPTPROTECT_PROMPTSTRUCT, szPrompt) == 16);

// Makes the call fail where it would otherwise have to show a prompt, which a service can't
// answer.
#define CRYPTPROTECT_UI_FORBIDDEN 0x1
// Ties the data to the computer rather than the user, so other accounts on the same machine can
// unprotect it.
#define CRYPTPROTECT_LOCAL_MACHINE 0x4
#define CRYPTPROTECT_AUDIT 0x10
#define CRYPTPROTECT_VERIFY_PROTECTION 0x40

#ifdef __cplusplus
extern "C" {
#endif
WINBASEAPI BOOL WINAPI CryptAcquireContextA(HCRYPTPROV *phProv, LPCSTR szContainer, LPCSTR szProvider,
                                            DWORD dwProvType, DWORD dwFlags);
WINBASEAPI BOOL WINAPI CryptAcquireContextW(HCRYPTPROV *phProv, LPCWSTR szContainer, LPCWSTR szProvider,
                                            DWORD dwProvType, DWORD dwFlags);
// Release the provider after destroying the keys made from it, since their handles depend on it.
WINBASEAPI BOOL WINAPI CryptReleaseContext(HCRYPTPROV hProv, DWORD dwFlags);
WINBASEAPI BOOL WINAPI CryptGenRandom(HCRYPTPROV hProv, DWORD dwLen, BYTE *pbBuffer);
// A 128-bit exportable key passes (128 << 16) | CRYPT_EXPORTABLE, which is 0x00800001; an upper
// half of 0 asks for the provider's default length.
WINBASEAPI BOOL WINAPI CryptGenKey(HCRYPTPROV hProv, ALG_ID Algid, DWORD dwFlags, HCRYPTKEY *phKey);
WINBASEAPI BOOL WINAPI CryptGetUserKey(HCRYPTPROV hProv, DWORD dwKeySpec, HCRYPTKEY *phUserKey);
// A null pbData just reports the needed size through pdwDataLen, so callers usually call twice.
WINBASEAPI BOOL WINAPI CryptExportKey(HCRYPTKEY hKey, HCRYPTKEY hExpKey, DWORD dwBlobType, DWORD dwFlags,
                                      BYTE *pbData, DWORD *pdwDataLen);
WINBASEAPI BOOL WINAPI CryptImportKey(HCRYPTPROV hProv, const BYTE *pbData, DWORD dwDataLen, HCRYPTKEY hPubKey,
                                      DWORD dwFlags, HCRYPTKEY *phKey);
// Works in place: pdwDataLen holds the plaintext length going in and the ciphertext length coming
// out, while dwBufLen is the buffer's capacity and must leave room for padding. Final is TRUE for
// the last block alone.
WINBASEAPI BOOL WINAPI CryptEncrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL Final, DWORD dwFlags, BYTE *pbData,
                                    DWORD *pdwDataLen, DWORD dwBufLen);
// Also works in place; on the final block the padding is checked and removed, so pdwDataLen
// shrinks.
WINBASEAPI BOOL WINAPI CryptDecrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL Final, DWORD dwFlags, BYTE *pbData,
                                    DWORD *pdwDataLen);
WINBASEAPI BOOL WINAPI CryptGetKeyParam(HCRYPTKEY hKey, DWORD dwParam, BYTE *pbData, DWORD *pdwDataLen,
                                        DWORD dwFlags);
WINBASEAPI BOOL WINAPI CryptDestroyKey(HCRYPTKEY hKey);

// The output buffer is allocated by the call and the caller frees pDataOut->pbData with LocalFree.
WINBASEAPI BOOL WINAPI CryptProtectData(DATA_BLOB *pDataIn, LPCWSTR szDataDescr, DATA_BLOB *pOptionalEntropy,
                                        PVOID pvReserved, CRYPTPROTECT_PROMPTSTRUCT *pPromptStruct, DWORD dwFlags,
                                        DATA_BLOB *pDataOut);
// Needs the same optional entropy that was given when protecting; the output data and a returned
// description are both freed with LocalFree.
WINBASEAPI BOOL WINAPI CryptUnprotectData(DATA_BLOB *pDataIn, LPWSTR *ppszDataDescr, DATA_BLOB *pOptionalEntropy,
                                          PVOID pvReserved, CRYPTPROTECT_PROMPTSTRUCT *pPromptStruct, DWORD dwFlags,
                                          DATA_BLOB *pDataOut);
#ifdef __cplusplus
}
#endif
