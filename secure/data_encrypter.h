// The cryptographic work of the encrypted job stream: the content cipher
// (PBES2 under the password), the MAC over header and ciphertext, the
// EncryptedData header and the authentication trailer.
#pragma once
#include "winapi.h"

#include "block_stream.h"
#include "toolkit_wrappers.h"

namespace qxsec {

// PBKDF2 iterations of the content and recipient keys.
inline constexpr DWORD kStreamIterations = 1024;
inline constexpr DWORD kMacKeyLength = 20;

// Outputs are the start of the stage's buffer and a count, valid until the
// next call. Results: 0, -1 or a toolkit code.
class DataEncrypter : public qxblock::StreamStage {
public:
  DataEncrypter();
  ~DataEncrypter() override;
  // Random source and MAC key buffer made (else every Init fails).
  bool Valid() const { return random_ != nullptr && macKeyBytes_ != nullptr; }

  // New content cipher, MAC key and MAC; hands out the header.
  virtual INT Init(BYTE **out, DWORD *count);
  // Encrypts job bytes; hands out the ciphertext.
  virtual INT Update(const BYTE *data, DWORD count, BYTE **out, DWORD *outCount);
  // The last, padded block.
  virtual INT Final(BYTE **out, DWORD *count);
  // The password as a NUL-terminated string (without the terminator) or bytes.
  virtual INT SetPassword(const char *text);
  virtual INT SetPasswordBytes(const BYTE *bytes, DWORD count);
  virtual void SetAlgorithm(INT algorithm) { algorithm_ = algorithm; }
  virtual INT Seed(const BYTE *bytes, DWORD count);
  // Finishes the MAC; hands out the AuthenticatedData trailer.
  virtual INT WriteTrailer(BYTE **out, DWORD *count);
  virtual INT WriteHeader(BYTE **out, DWORD *count);
  // A PBES2 cipher for the algorithm with a fresh salt and IV; null when the
  // algorithm is not 1 to 3 or a step fails.
  virtual AlgorithmWrapper *NewContentCipher();

private:
  void DropStream();
  void DropPasswords();

  AlgorithmWrapper *contentCipher_ = nullptr;
  AlgorithmWrapper *mac_ = nullptr;
  KeyWrapper *contentPassword_ = nullptr;
  KeyWrapper *macKey_ = nullptr;
  KeyWrapper *recipientPassword_ = nullptr;
  INT algorithm_ = -1;
  RandomSource *random_ = nullptr;
  CryptoFactory *factory_ = nullptr;
  BYTE *macKeyBytes_ = nullptr;  // kMacKeyLength bytes, wiped before freed
  bool noMemory_ = false;        // a part could not be allocated when made
};

} // namespace qxsec
