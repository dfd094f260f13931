// Drives a streaming cipher context (update and final calls) from the tests.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <functional>
#include <initializer_list>

#include "codes.h"
#include "test_bytes.h"

namespace qxcrypto::test {

struct CbcDriver {
  // (out, out length, capacity, in, in length) and (out, out length, capacity).
  std::function<int32_t(uint8_t*, uint32_t*, uint32_t, const uint8_t*, uint32_t)> update;
  std::function<int32_t(uint8_t*, uint32_t*, uint32_t)> final;
  uint32_t lastLength = 0;

  // Appends what the update outputs (when it succeeds) to out.
  int32_t Update(const Bytes& in, Bytes& out, uint32_t capacity = 1 << 20) {
    // An update never outputs more than a pending block and its input.
    Bytes buffer(std::min<size_t>(capacity, in.size() + 16) + 1);
    lastLength = 0xDEAD;
    const int32_t r = update(buffer.data(), &lastLength, capacity, in.data(),
                             static_cast<uint32_t>(in.size()));
    if (r == kMethodOk) out.insert(out.end(), buffer.begin(), buffer.begin() + lastLength);
    return r;
  }
  int32_t Final(Bytes& out, uint32_t capacity = 16) {
    Bytes buffer(capacity + 1);
    lastLength = 0xDEAD;
    const int32_t r = final(buffer.data(), &lastLength, capacity);
    out.insert(out.end(), buffer.begin(), buffer.begin() + lastLength);
    return r;
  }
  // Feeds data in the given piece sizes (cycled), then the final.
  Bytes Stream(const Bytes& data, std::initializer_list<size_t> pieces) {
    Bytes out;
    size_t at = 0;
    for (auto it = pieces.begin(); at < data.size(); ++it) {
      if (it == pieces.end()) it = pieces.begin();
      const size_t n = std::min(*it, data.size() - at);
      EXPECT_EQ(Update(Bytes(data.begin() + at, data.begin() + at + n), out), kMethodOk);
      at += n;
    }
    EXPECT_EQ(Final(out), kMethodOk);
    return out;
  }
};

// The oracle: OpenSSL's CBC, without padding (whole blocks) or with PKCS #5.
inline Bytes OpenSslCbc(const EVP_CIPHER* cipher, const Bytes& key, const Bytes& iv,
                        const Bytes& in, bool encrypt, bool padded = false) {
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  EXPECT_EQ(EVP_CipherInit_ex(c, cipher, nullptr, key.data(), iv.data(), encrypt ? 1 : 0), 1);
  EVP_CIPHER_CTX_set_padding(c, padded ? 1 : 0);
  Bytes out(in.size() + 32);
  int n = 0, m = 0;
  EXPECT_EQ(EVP_CipherUpdate(c, out.data(), &n, in.data(), static_cast<int>(in.size())), 1);
  EXPECT_EQ(EVP_CipherFinal_ex(c, out.data() + n, &m), 1);
  EVP_CIPHER_CTX_free(c);
  out.resize(n + m);
  return out;
}

}  // namespace qxcrypto::test
