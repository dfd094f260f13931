// OpenSSL as the independent oracle of the encryption library's tests.
#pragma once
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qxsectest {

using Bytes = std::vector<uint8_t>;

// Reads pairs of hex digits in either case and skips spaces: "4F" puts 4 in high, then stores
// 0x4F. Other characters are not checked, and an odd last digit is dropped.
inline Bytes Hex(const std::string &text) {
  Bytes out;
  int high = -1;
  for (char ch : text) {
    if (ch == ' ') continue;
    int v = ch <= '9' ? ch - '0' : (ch | 0x20) - 'a' + 10;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(uint8_t(high << 4 | v));
      high = -1;
    }
  }
  return out;
}

inline Bytes Text(const std::string &s) { return Bytes(s.begin(), s.end()); }

// A failure gives an empty result instead of one of the asked length.
inline Bytes Pbkdf2Sha1(const Bytes &password, const Bytes &salt, int iterations, size_t length) {
  Bytes out(length);
  if (PKCS5_PBKDF2_HMAC_SHA1(reinterpret_cast<const char *>(password.data()), int(password.size()), salt.data(),
                             int(salt.size()), iterations, int(length), out.data()) != 1)
    out.clear();
  return out;
}

inline Bytes HmacSha1(const Bytes &key, const Bytes &data) {
  Bytes out(20);
  unsigned n = 0;
  HMAC(EVP_sha1(), key.data(), int(key.size()), data.data(), data.size(), out.data(), &n);
  out.resize(n);
  return out;
}

// CBC with PKCS #5 padding; empty on a failure (bad padding included).
inline Bytes Cbc(const EVP_CIPHER *cipher, const Bytes &key, const Bytes &iv, const Bytes &in, bool encrypt,
                 bool pad = true) {
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  // Padding adds at most one block, so 32 spare bytes are enough for blocks of 16: 20 bytes
  // encrypt to 16 from the update and 16 from the final call. Key and iv go in as bare pointers
  // and must have the cipher's lengths. With pad false the input must be whole blocks, or the
  // final call fails.
  Bytes out(in.size() + 32);
  int n = 0, m = 0;
  bool ok = EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), iv.data(), encrypt ? 1 : 0) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx, pad ? 1 : 0) == 1 &&
            EVP_CipherUpdate(ctx, out.data(), &n, in.data(), int(in.size())) == 1 &&
            EVP_CipherFinal_ex(ctx, out.data() + n, &m) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return {};
  out.resize(size_t(n + m));
  return out;
}

} // namespace qxsectest
