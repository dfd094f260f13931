// The access profile: an encrypted INI file that maps user, application and
// document to a rights level, and each level to an account id.
#pragma once
#include "winapi.h"

#include <string>

namespace qxji {

// The account id the profile gives (0 when none, or when it can't be
// decrypted); names may be NULL. The decrypted profile lives only in a
// private temporary file that is removed before this returns.
// std::bad_alloc when memory ran out anywhere on the way (the id is then
// unknown: a rule skipped could change it).
INT EvaluateAccessProfile(const std::string &profilePath, LPCSTR userName, LPCSTR documentName,
                          LPCSTR applicationName);

// A new empty file "prf*.TMP" in the user's temporary folder, made by the
// system with a unique name and then closed to everyone but the calling
// user before anything is written to it; false (and no file) on failure.
bool CreatePrivateTempFile(std::string &path);

// Decrypts the profile into target with the profile-decryption library of the
// driver folder and the key string of the installation.
bool DecryptAccessProfile(const std::string &profilePath, const std::string &target);

// Reads the decrypted profile: the account id of the rights that user,
// application and document have.
void EvaluateDecryptedProfile(const std::string &file, LPCSTR userName, LPCSTR documentName,
                              LPCSTR applicationName, INT &accountId);

// The key string setting: REG_SZ "ProfileKey" under
// HKEY_LOCAL_MACHINE\SOFTWARE\Varnoth\yrjobinf, 14 ASCII letters and digits;
// false when it is missing or malformed.
bool ReadProfileKey(char key[15]);

} // namespace qxji
