// RC2-CBC with PKCS #5 padding and a zero IV (CryptoAPI's defaults) by
// OpenSSL's legacy provider: the oracle of the RC2 session-key tests. Header
// only; the test that includes it links OpenSSL.
#pragma once
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdint>
#include <vector>

namespace qxtest {

inline std::vector<uint8_t> OpenSslRc2(const std::vector<uint8_t> &key, const std::vector<uint8_t> &data,
                                       bool encrypt) {
  OSSL_LIB_CTX *lib = OSSL_LIB_CTX_new();
  OSSL_PROVIDER *legacy = OSSL_PROVIDER_load(lib, "legacy");
  OSSL_PROVIDER *def = OSSL_PROVIDER_load(lib, "default");
  EVP_CIPHER *cipher = EVP_CIPHER_fetch(lib, "RC2-CBC", nullptr);
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  uint8_t iv[8] = {};
  std::vector<uint8_t> out(data.size() + 8);
  int n = 0, fin = 0;
  bool ok = legacy && def && cipher && EVP_CipherInit_ex(ctx, cipher, nullptr, nullptr, nullptr, encrypt) == 1 &&
            EVP_CIPHER_CTX_set_key_length(ctx, int(key.size())) == 1 &&
            EVP_CipherInit_ex(ctx, nullptr, nullptr, key.data(), iv, encrypt) == 1 &&
            EVP_CipherUpdate(ctx, out.data(), &n, data.data(), int(data.size())) == 1 &&
            EVP_CipherFinal_ex(ctx, out.data() + n, &fin) == 1;
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
  OSSL_PROVIDER_unload(legacy);
  OSSL_PROVIDER_unload(def);
  OSSL_LIB_CTX_free(lib);
  EXPECT_TRUE(ok) << "OpenSSL RC2";
  out.resize(ok ? size_t(n + fin) : 0);
  return out;
}

} // namespace qxtest
