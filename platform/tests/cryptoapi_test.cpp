// CryptoAPI containers, key pairs, RC2 session keys and key blobs; OpenSSL's
// RC2 (legacy provider) is the oracle for the cipher.
#include "machine_root.h"
#include "openssl_rc2.h"
#include <cstring>
#include <filesystem>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<BYTE>;

// Takes two digits at a time, so "2269" gives the bytes 0x22 and 0x69. A lone last digit is
// dropped, and a pair that does not start with a hex digit makes std::stoi throw.
Bytes FromHex(const std::string &hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(BYTE(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

using qxtest::OpenSslRc2;

// Builds the 12 bytes that precede a raw key: type, version, two reserved bytes, the algorithm id
// 0x6602 (CALG_RC2) and the key length, both little-endian. Only the low length byte is filled in,
// so the key may have at most 255 bytes. A 16-byte key gives a blob of 28 bytes.
Bytes PlainKeyBlob(const Bytes &key) {
  Bytes blob = {PLAINTEXTKEYBLOB, CUR_BLOB_VERSION, 0, 0, 0x02, 0x66, 0, 0, BYTE(key.size()), 0, 0, 0};
  blob.insert(blob.end(), key.begin(), key.end());
  return blob;
}

// Handles collected in provs_ and keys_ live until TearDown, so a test can leave early through an
// ASSERT without leaking them. Each test starts as alice and may switch user with User.
class CryptoApiTest : public qxtest::MachineRootTest {
protected:
  void SetUp() override {
    qxtest::MachineRootTest::SetUp();
    User("alice");
  }
  void TearDown() override {
    // Keys go before the contexts they were made in, because releasing a context ends the use of
    // its keys.
    for (HCRYPTKEY k : keys_) CryptDestroyKey(k);
    for (HCRYPTPROV p : provs_) CryptReleaseContext(p, 0);
    qxtest::MachineRootTest::TearDown();
  }
  // Changes who later calls act for. Contexts that are already open stay in provs_ and are still
  // released at the end.
  void User(const char *name) {
    PlatIdentity id{};
    id.userName = name;
    id.computerName = "WS01";
    id.domain = "WS01";
    PlatSetIdentity(&id);
  }
  // Opens the default container, as both names are null. Failure returns 0 and records nothing, so
  // the caller can read GetLastError straight afterwards and TearDown sees valid handles only.
  HCRYPTPROV Acquire(DWORD flags = 0) {
    HCRYPTPROV p = 0;
    if (!CryptAcquireContextA(&p, nullptr, nullptr, PROV_RSA_FULL, flags)) return 0;
    provs_.push_back(p);
    return p;
  }
  // The default container with both pairs, as the password store makes it.
  HCRYPTPROV Container() {
    HCRYPTPROV p = Acquire();
    // Creates only when the open failed because there is no container yet. A plain CRYPT_NEWKEYSET
    // would fail with NTE_EXISTS on a second call for the same user.
    if (!p && GetLastError() == DWORD(NTE_BAD_KEYSET)) p = Acquire(CRYPT_NEWKEYSET);
    for (DWORD spec : {AT_SIGNATURE, AT_KEYEXCHANGE}) {
      HCRYPTKEY k = 0;
      if (!CryptGetUserKey(p, spec, &k)) {
        EXPECT_EQ(GetLastError(), DWORD(NTE_NO_KEY));
        EXPECT_TRUE(CryptGenKey(p, spec, 0, &k));
      }
      // Only the handle goes; the pair stays in the container, where Exchange or CryptGetUserKey
      // finds it again.
      CryptDestroyKey(k);
    }
    return p;
  }
  // Hands the key to TearDown and returns it, so it can wrap an expression. A tracked key must not
  // be destroyed by the test as well.
  HCRYPTKEY Track(HCRYPTKEY k) {
    keys_.push_back(k);
    return k;
  }
  // Keys are exportable unless the test says otherwise, since most uses wrap the key or read it
  // out. The upper 16 bits of the flags carry a key length in bits; zero there takes the default,
  // which SessionKeyCiphertextOpensWithOpenSsl expects to be 128.
  HCRYPTKEY SessionKey(HCRYPTPROV p, DWORD flags = CRYPT_EXPORTABLE) {
    HCRYPTKEY k = 0;
    EXPECT_TRUE(CryptGenKey(p, CALG_RC2, flags, &k));
    return Track(k);
  }
  // Passes 0 as the wrapping key because the blob holds the key in the clear. Each import gives a
  // new handle with its own chaining state, even for the same key bytes.
  HCRYPTKEY ImportPlain(HCRYPTPROV p, const Bytes &key) {
    Bytes blob = PlainKeyBlob(key);
    HCRYPTKEY k = 0;
    EXPECT_TRUE(CryptImportKey(p, blob.data(), DWORD(blob.size()), 0, CRYPT_EXPORTABLE, &k));
    return Track(k);
  }
  // Asks for the size first, then fills a buffer of that size; the last resize trims it to what
  // was written. An empty result means that one of the two calls failed. Public and plaintext
  // blobs take 0 for `exchange`, a SIMPLEBLOB takes the key that wraps it.
  Bytes Export(HCRYPTKEY k, HCRYPTKEY exchange, DWORD type) {
    DWORD n = 0;
    if (!CryptExportKey(k, exchange, type, 0, nullptr, &n)) return {};
    Bytes blob(n);
    if (!CryptExportKey(k, exchange, type, 0, blob.data(), &n)) return {};
    blob.resize(n);
    return blob;
  }
  HCRYPTKEY Exchange(HCRYPTPROV p) {
    HCRYPTKEY k = 0;
    EXPECT_TRUE(CryptGetUserKey(p, AT_KEYEXCHANGE, &k));
    return Track(k);
  }
  // Encrypts the whole text as one final call, which also resets the chaining, so the same key can
  // start a new message afterwards.
  Bytes Encrypt(HCRYPTKEY k, const std::string &text) {
    Bytes data(text.begin(), text.end());
    // The text length must be taken before the buffer grows, as it tells CryptEncrypt how much is
    // plaintext. Padding adds 1 to 8 bytes (31 becomes 32, 16 becomes 24), so 8 spare bytes are
    // always enough.
    DWORD n = DWORD(data.size());
    data.resize(data.size() + 8);
    EXPECT_TRUE(CryptEncrypt(k, 0, TRUE, 0, data.data(), &n, DWORD(data.size())));
    data.resize(n);
    return data;
  }

  std::vector<HCRYPTPROV> provs_;
  std::vector<HCRYPTKEY> keys_;
};

TEST_F(CryptoApiTest, DefaultContainerIsMadeOnceAsAPrivateFileOfTheUser) {
  // With no container yet, a plain open must fail rather than create one. Container relies on this
  // very error code to decide when to create.
  EXPECT_EQ(Acquire(), 0u);
  EXPECT_EQ(GetLastError(), DWORD(NTE_BAD_KEYSET));
  ASSERT_NE(Acquire(CRYPT_NEWKEYSET), 0u);
  EXPECT_EQ(Acquire(CRYPT_NEWKEYSET), 0u);
  EXPECT_EQ(GetLastError(), DWORD(NTE_EXISTS));

  fs::path store = root().host("Users/alice/AppData/Roaming/Microsoft/Crypto/RSA");
  ASSERT_TRUE(fs::is_directory(store));
  int files = 0;
  for (auto &e : fs::recursive_directory_iterator(store)) {
    struct stat st;
    ASSERT_EQ(stat(e.path().c_str(), &st), 0);
    if (S_ISDIR(st.st_mode)) {
      // The mask leaves the permission bits only, so the owner alone may enter the directories and
      // read or write the files.
      EXPECT_EQ(st.st_mode & 0777, 0700u) << e.path();
    } else {
      EXPECT_EQ(st.st_mode & 0777, 0600u) << e.path();
      ++files;
    }
  }
  EXPECT_GE(files, 1);
}

TEST_F(CryptoApiTest, KeyPairsPersistInTheContainer) {
  HCRYPTPROV p = Acquire(CRYPT_NEWKEYSET);
  HCRYPTKEY k = 0;
  // A new container starts without pairs. The same query is repeated after the signature pair is
  // made, to show that one kind of pair does not stand in for the other.
  EXPECT_FALSE(CryptGetUserKey(p, AT_KEYEXCHANGE, &k));
  EXPECT_EQ(GetLastError(), DWORD(NTE_NO_KEY));
  ASSERT_TRUE(CryptGenKey(p, AT_SIGNATURE, 0, &k));
  CryptDestroyKey(k);
  EXPECT_FALSE(CryptGetUserKey(p, AT_KEYEXCHANGE, &k));
  ASSERT_TRUE(CryptGenKey(p, AT_KEYEXCHANGE, 0, &k));
  // The public half serves as the fingerprint of the pair, to be compared after the container is
  // opened again.
  Bytes first = Export(k, 0, PUBLICKEYBLOB);
  CryptDestroyKey(k);

  // A later context of the same user finds the same pair.
  HCRYPTPROV again = Acquire();
  ASSERT_NE(again, 0u);
  HCRYPTKEY exchange = Exchange(again);
  EXPECT_EQ(Export(exchange, 0, PUBLICKEYBLOB), first);
  // `n` is the buffer size on input and the bytes written on output. Both parameters are DWORDs,
  // so it is still 4 for the second call.
  DWORD value = 0, n = sizeof value;
  ASSERT_TRUE(CryptGetKeyParam(exchange, KP_ALGID, reinterpret_cast<BYTE *>(&value), &n, 0));
  EXPECT_EQ(value, DWORD(CALG_RSA_KEYX));
  ASSERT_TRUE(CryptGetKeyParam(exchange, KP_KEYLEN, reinterpret_cast<BYTE *>(&value), &n, 0));
  EXPECT_EQ(value, 2048u);

  // Public key blob: header, "RSA1", bit length, exponent, modulus.
  ASSERT_EQ(first.size(), 8u + 12u + 256u);
  EXPECT_EQ(first[0], PUBLICKEYBLOB);
  EXPECT_EQ(first[1], CUR_BLOB_VERSION);
  EXPECT_EQ(std::string(first.begin() + 8, first.begin() + 12), "RSA1");
  // The numbers are little-endian: the length bytes 0x00 0x08 give 8 * 256 = 2048, and the
  // exponent bytes 01 00 01 give 65536 + 1 = 65537.
  EXPECT_EQ(first[12] | first[13] << 8, 2048);
  EXPECT_EQ(first[16] | first[17] << 8 | first[18] << 16, 65537);
  EXPECT_EQ(first.back() & 0x80, 0x80); // most significant modulus byte last
}

// The stored-password flow: a session key wrapped under the exchange key, the
// password encrypted behind it, opened again from another context.
TEST_F(CryptoApiTest, PasswordBlobRoundTripsAndFitsItsRecord) {
  const std::string password = "correct horse battery staple 31"; // 31 characters, the dialog's limit
  Bytes blob;
  {
    HCRYPTPROV p = Container();
    HCRYPTKEY exchange = Exchange(p);
    HCRYPTKEY session = SessionKey(p);
    Bytes keyBlob = Export(session, exchange, SIMPLEBLOB);
    ASSERT_FALSE(keyBlob.empty());
    EXPECT_EQ(keyBlob[0], SIMPLEBLOB);
    EXPECT_EQ(keyBlob[1], CUR_BLOB_VERSION);
    EXPECT_EQ(keyBlob[4] | keyBlob[5] << 8, CALG_RC2);
    EXPECT_EQ(keyBlob[8] | keyBlob[9] << 8, CALG_RSA_KEYX);
    DWORD n = DWORD(keyBlob.size());
    // The record is a 4-byte little-endian length, the wrapped key, then the ciphertext. With a
    // 36-byte key blob and 32 bytes of ciphertext that makes 72 bytes.
    blob = {BYTE(n), BYTE(n >> 8), BYTE(n >> 16), BYTE(n >> 24)};
    blob.insert(blob.end(), keyBlob.begin(), keyBlob.end());
    Bytes cipher = Encrypt(session, password);
    // 31 characters take one byte of padding to fill four blocks of 8.
    EXPECT_EQ(cipher.size(), 32u);
    blob.insert(blob.end(), cipher.begin(), cipher.end());
  }
  // The plug-ins keep at most 255 bytes of it.
  EXPECT_LE(blob.size(), 255u);
  EXPECT_EQ(std::string(blob.begin(), blob.end()).find("horse"), std::string::npos);

  HCRYPTPROV p = Acquire();
  ASSERT_NE(p, 0u);
  // Two length bytes are enough, as the whole record was just held to 255 bytes.
  DWORD n = blob[0] | blob[1] << 8;
  HCRYPTKEY session = 0;
  // No wrapping key is passed, so the import uses the exchange pair of the container itself. That
  // is why the blob opens from a context that shares nothing but the container with the first.
  ASSERT_TRUE(CryptImportKey(p, blob.data() + 4, n, 0, 0, &session));
  Track(session);
  Bytes rest(blob.begin() + 4 + n, blob.end());
  DWORD len = DWORD(rest.size());
  ASSERT_TRUE(CryptDecrypt(session, 0, TRUE, 0, rest.data(), &len));
  // CryptDecrypt works in place and lowers `len` from 32 to 31 when it strips the padding, so only
  // that many bytes are text.
  EXPECT_EQ(std::string(rest.begin(), rest.begin() + len), password);
}

// Padding is added even when there is nothing to pad: 0 bytes in give one full block of 8, and
// decrypting that block brings the length back to 0.
TEST_F(CryptoApiTest, EmptyPasswordGivesOnePaddingBlock) {
  HCRYPTPROV p = Container();
  HCRYPTKEY session = SessionKey(p);
  DWORD n = 0;
  BYTE buffer[8];
  ASSERT_TRUE(CryptEncrypt(session, 0, TRUE, 0, buffer, &n, sizeof buffer));
  EXPECT_EQ(n, 8u);
  ASSERT_TRUE(CryptDecrypt(session, 0, TRUE, 0, buffer, &n));
  EXPECT_EQ(n, 0u);
}

TEST_F(CryptoApiTest, EncryptWithTooLittleRoomFailsAndLeavesTheBuffer) {
  HCRYPTPROV p = Container();
  HCRYPTKEY session = SessionKey(p);
  // Size query: the padded length.
  DWORD n = 16;
  // A null buffer makes this a query that encrypts nothing. 16 is already a whole number of
  // blocks, so a further block of padding makes it 24.
  ASSERT_TRUE(CryptEncrypt(session, 0, TRUE, 0, nullptr, &n, 0));
  EXPECT_EQ(n, 24u);

  std::string text = "sixteen-byte pwd";
  Bytes buffer(text.begin(), text.end());
  // The filler behind the text lets the comparison with `before` catch a write into the spare
  // bytes as well as into the text.
  buffer.resize(20, 0xEE); // room for 20, the padded text needs 24
  Bytes before = buffer;
  n = 16;
  EXPECT_FALSE(CryptEncrypt(session, 0, TRUE, 0, buffer.data(), &n, DWORD(buffer.size())));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MORE_DATA));
  // The refused call replaces the text length with the size needed, so `n` must be set to 16 again
  // before the retry.
  EXPECT_EQ(n, 24u);
  EXPECT_EQ(buffer, before);

  // The key is unharmed: the next call with room gives OpenSSL's ciphertext.
  Bytes raw = Export(session, 0, PLAINTEXTKEYBLOB);
  ASSERT_EQ(raw.size(), 12u + 16u);
  Bytes key(raw.begin() + 12, raw.end());
  buffer.resize(24);
  n = 16;
  ASSERT_TRUE(CryptEncrypt(session, 0, TRUE, 0, buffer.data(), &n, DWORD(buffer.size())));
  // Had the refused call moved the chaining state on, this first real ciphertext would differ from
  // OpenSSL's, which starts from a fresh state.
  EXPECT_EQ(buffer, OpenSslRc2(key, Bytes(text.begin(), text.end()), true));
}

TEST_F(CryptoApiTest, Rc2MatchesThePublishedVectorAndOpenSsl) {
  // A key imported in the clear needs no key pair, so a context without a container will do.
  HCRYPTPROV p = Acquire(CRYPT_VERIFYCONTEXT);
  ASSERT_NE(p, 0u);
  // RFC 2268: key 88bca90e90875a7f0f79c384627bafb2, 128 effective bits.
  Bytes key = FromHex("88bca90e90875a7f0f79c384627bafb2");
  HCRYPTKEY k = ImportPlain(p, key);
  // One zero block under a zero starting vector comes out the same in CBC as in plain block mode,
  // so it can be held against the single-block vector. With the final flag off no padding is added
  // and the length stays 8.
  BYTE block[8] = {};
  DWORD n = 8;
  ASSERT_TRUE(CryptEncrypt(k, 0, FALSE, 0, block, &n, 8));
  EXPECT_EQ(Bytes(block, block + 8), FromHex("2269552ab0f85ca6"));

  // The lengths sit around the block edges: 0, 1 and 7 pad to 8, 8 and 9 to 16, 31 to 32, and 64
  // to 72.
  for (size_t len : {0u, 1u, 7u, 8u, 9u, 31u, 64u}) {
    // `k` cannot be used again here: its last call was not final, so it would chain on from the
    // vector's block.
    HCRYPTKEY fresh = ImportPlain(p, key);
    Bytes plain(len);
    for (size_t i = 0; i < len; ++i) plain[i] = BYTE(i * 37 + 5);
    Bytes cipher = Encrypt(fresh, std::string(plain.begin(), plain.end()));
    EXPECT_EQ(cipher, OpenSslRc2(key, plain, true)) << len;
    // Decrypting OpenSSL's ciphertext in two calls gives the text back.
    Bytes theirs = OpenSslRc2(key, plain, true);
    // The last block is held back for the final call, since only that call strips padding. For 31
    // bytes the head is 24 and the tail shrinks from 8 to 7; below 8 bytes the head is 0 and the
    // first call gets no data.
    DWORD head = DWORD(theirs.size() - 8), tail = 8;
    ASSERT_TRUE(CryptDecrypt(fresh, 0, FALSE, 0, theirs.data(), &head));
    ASSERT_TRUE(CryptDecrypt(fresh, 0, TRUE, 0, theirs.data() + head, &tail));
    theirs.resize(head + tail);
    EXPECT_EQ(theirs, plain) << len;
  }
}

TEST_F(CryptoApiTest, SessionKeyCiphertextOpensWithOpenSsl) {
  HCRYPTPROV p = Container();
  HCRYPTKEY session = SessionKey(p);
  DWORD bits = 0, n = sizeof bits;
  ASSERT_TRUE(CryptGetKeyParam(session, KP_KEYLEN, reinterpret_cast<BYTE *>(&bits), &n, 0));
  EXPECT_EQ(bits, 128u);
  Bytes cipher = Encrypt(session, "a password of some length");
  Bytes raw = Export(session, 0, PLAINTEXTKEYBLOB);
  ASSERT_EQ(raw.size(), 28u);
  // Dropping the 12 bytes of header and length leaves the bare 16-byte key, so OpenSSL opens the
  // ciphertext with nothing else from the provider.
  Bytes plain = OpenSslRc2(Bytes(raw.begin() + 12, raw.end()), cipher, false);
  EXPECT_EQ(std::string(plain.begin(), plain.end()), "a password of some length");
}

TEST_F(CryptoApiTest, AnotherUsersContainerCannotImportTheBlob) {
  HCRYPTPROV p = Container();
  Bytes keyBlob = Export(SessionKey(p), Exchange(p), SIMPLEBLOB);
  ASSERT_EQ(keyBlob.size(), 36u);

  User("bob");
  EXPECT_EQ(Acquire(), 0u); // bob has no container yet
  EXPECT_EQ(GetLastError(), DWORD(NTE_BAD_KEYSET));
  HCRYPTPROV bob = Container();
  HCRYPTKEY k = 0;
  // Bob's container has an exchange pair of its own, so the wrapped bytes do not unwrap with it
  // and count as bad data.
  EXPECT_FALSE(CryptImportKey(bob, keyBlob.data(), DWORD(keyBlob.size()), 0, 0, &k));
  EXPECT_EQ(GetLastError(), DWORD(NTE_BAD_DATA));

  User("alice");
  HCRYPTPROV again = Acquire();
  // Opening it as alice again shows that the refusal came from the container, not from a spoiled
  // blob.
  ASSERT_TRUE(CryptImportKey(again, keyBlob.data(), DWORD(keyBlob.size()), 0, 0, &k));
  CryptDestroyKey(k);
}

TEST_F(CryptoApiTest, DamagedKeyBlobsAreRefused) {
  HCRYPTPROV p = Container();
  Bytes good = Export(SessionKey(p), Exchange(p), SIMPLEBLOB);
  // Each case changes one byte: type, version, the low byte of either algorithm id, then the
  // start, middle and last byte of the wrapped key in the 36-byte blob.
  struct Case {
    size_t at;
    BYTE value;
    HRESULT error;
  } cases[] = {
      {0, 7, NTE_BAD_TYPE},   {1, 1, NTE_BAD_VER},    {4, 0x01, NTE_BAD_ALGID}, {8, 0x00, NTE_BAD_ALGID},
      {12, 0, NTE_BAD_DATA},  {20, 0, NTE_BAD_DATA},  {35, 0, NTE_BAD_DATA},
  };
  for (auto &c : cases) {
    Bytes bad = good;
    // Makes sure the byte really changes. CALG_RSA_KEYX has a low byte of 0x00 already, so the
    // case at 8 writes 0x00 ^ 0x5A = 0x5A instead.
    bad[c.at] = bad[c.at] == c.value ? BYTE(c.value ^ 0x5A) : c.value;
    HCRYPTKEY k = 0;
    EXPECT_FALSE(CryptImportKey(p, bad.data(), DWORD(bad.size()), 0, 0, &k)) << c.at;
    EXPECT_EQ(GetLastError(), DWORD(c.error)) << c.at;
  }
  HCRYPTKEY k = 0;
  // Cut to 20 bytes, the header is whole but the wrapped key is short.
  EXPECT_FALSE(CryptImportKey(p, good.data(), 20, 0, 0, &k));
  EXPECT_EQ(GetLastError(), DWORD(NTE_BAD_DATA));
}

TEST_F(CryptoApiTest, DecryptRefusesBadLengthsAndPadding) {
  HCRYPTPROV p = Acquire(CRYPT_VERIFYCONTEXT);
  Bytes key(16, 0x42);
  HCRYPTKEY k = ImportPlain(p, key);
  Bytes cipher = OpenSslRc2(key, Bytes{1, 2, 3}, true);
  // Ciphertext comes in blocks of 8, so 7 is refused before padding matters.
  DWORD n = 7;
  EXPECT_FALSE(CryptDecrypt(k, 0, TRUE, 0, cipher.data(), &n));
  EXPECT_EQ(GetLastError(), DWORD(NTE_BAD_DATA));
  cipher.back() ^= 1; // the padding no longer checks
  n = 8;
  EXPECT_FALSE(CryptDecrypt(k, 0, TRUE, 0, cipher.data(), &n));
  EXPECT_EQ(GetLastError(), DWORD(NTE_BAD_DATA));
  // Whole blocks only before the final call.
  BYTE data[16] = {};
  // Without the final flag nothing is padded, so 5 bytes cannot be encrypted.
  n = 5;
  EXPECT_FALSE(CryptEncrypt(k, 0, FALSE, 0, data, &n, sizeof data));
  EXPECT_EQ(GetLastError(), DWORD(NTE_BAD_DATA));
}

TEST_F(CryptoApiTest, ExportRules) {
  HCRYPTPROV p = Container();
  HCRYPTKEY exchange = Exchange(p);
  HCRYPTKEY locked = SessionKey(p, 0);
  DWORD n = 0;
  // Even the size query is refused for a key made without CRYPT_EXPORTABLE.
  EXPECT_FALSE(CryptExportKey(locked, exchange, SIMPLEBLOB, 0, nullptr, &n));
  EXPECT_EQ(GetLastError(), DWORD(NTE_BAD_KEY_STATE));
  HCRYPTKEY session = SessionKey(p);
  HCRYPTKEY signature = 0;
  ASSERT_TRUE(CryptGetUserKey(p, AT_SIGNATURE, &signature));
  Track(signature);
  // A signature pair may not wrap keys; only the exchange pair can.
  EXPECT_FALSE(CryptExportKey(session, signature, SIMPLEBLOB, 0, nullptr, &n));
  EXPECT_EQ(GetLastError(), DWORD(NTE_BAD_KEY));
  // The size query, then a buffer one byte short.
  ASSERT_TRUE(CryptExportKey(session, exchange, SIMPLEBLOB, 0, nullptr, &n));
  EXPECT_EQ(n, 36u);
  Bytes blob(35);
  n = 35;
  EXPECT_FALSE(CryptExportKey(session, exchange, SIMPLEBLOB, 0, blob.data(), &n));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MORE_DATA));
  // As with CryptEncrypt, the failed call reports the size needed.
  EXPECT_EQ(n, 36u);
  // 40-bit keys wrap to the same size.
  HCRYPTKEY small = SessionKey(p, CRYPT_EXPORTABLE | (40u << 16));
  ASSERT_TRUE(CryptExportKey(small, exchange, SIMPLEBLOB, 0, nullptr, &n));
  // The size follows the key length: a 40-bit key gives 28 bytes where the 128-bit one gave 36.
  EXPECT_EQ(n, 28u);
}

TEST_F(CryptoApiTest, ContextsAndHandles) {
  HCRYPTPROV verify = Acquire(CRYPT_VERIFYCONTEXT);
  ASSERT_NE(verify, 0u);
  // A verify-only context must leave no trace on disk.
  EXPECT_FALSE(fs::exists(root().host("Users/alice/AppData/Roaming/Microsoft/Crypto")));
  BYTE a[32] = {}, b[32] = {};
  ASSERT_TRUE(CryptGenRandom(verify, sizeof a, a));
  ASSERT_TRUE(CryptGenRandom(verify, sizeof b, b));
  EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
  // It draws on the system's random source.
  const BYTE pattern[3] = {1, 2, 3};
  PlatSetRandomPattern(pattern, sizeof pattern);
  ASSERT_TRUE(CryptGenRandom(verify, 4, a));
  // The three-byte pattern starts over when it runs out, so the fourth byte is 1 again.
  EXPECT_EQ(Bytes(a, a + 4), (Bytes{1, 2, 3, 1}));
  PlatSetRandomFailure(TRUE);
  EXPECT_FALSE(CryptGenRandom(verify, 4, a));
  EXPECT_EQ(GetLastError(), DWORD(NTE_FAIL));
  PlatSetRandomFailure(FALSE);
  HCRYPTKEY k = 0;
  EXPECT_FALSE(CryptGetUserKey(verify, AT_KEYEXCHANGE, &k));
  EXPECT_EQ(GetLastError(), DWORD(NTE_NO_KEY));

  // Values that were never handed out must be turned down with an error, each with the code for
  // its kind of handle.
  EXPECT_FALSE(CryptGenRandom(HCRYPTPROV(0x1234), 4, a));
  EXPECT_EQ(GetLastError(), DWORD(NTE_BAD_UID));
  EXPECT_FALSE(CryptDestroyKey(HCRYPTKEY(0x1234)));
  EXPECT_EQ(GetLastError(), DWORD(NTE_BAD_KEY));
  HCRYPTPROV p = 0;
  EXPECT_FALSE(CryptAcquireContextW(&p, nullptr, nullptr, 24, 0));
  EXPECT_EQ(GetLastError(), DWORD(NTE_PROV_TYPE_NOT_DEF));
  EXPECT_FALSE(CryptAcquireContextW(&p, nullptr, TEXT("No Such Provider"), PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
  EXPECT_EQ(GetLastError(), DWORD(NTE_KEYSET_NOT_DEF));
  EXPECT_TRUE(CryptAcquireContextW(&p, nullptr, MS_ENHANCED_PROV_W, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
  EXPECT_TRUE(CryptReleaseContext(p, 0));
  // The first release ends the handle, so the second one is refused. This handle did not come from
  // Acquire, so TearDown does not release it again.
  EXPECT_FALSE(CryptReleaseContext(p, 0));
  EXPECT_EQ(GetLastError(), DWORD(NTE_BAD_UID));

  // A named container is deleted with its keys.
  ASSERT_TRUE(CryptAcquireContextW(&p, TEXT("Spare"), nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET));
  CryptReleaseContext(p, 0);
  // Container names match without regard to case, so "SPARE" deletes "Spare". Deleting opens no
  // context, and there is nothing to release after it.
  ASSERT_TRUE(CryptAcquireContextW(&p, TEXT("SPARE"), nullptr, PROV_RSA_FULL, CRYPT_DELETEKEYSET));
  EXPECT_FALSE(CryptAcquireContextW(&p, TEXT("Spare"), nullptr, PROV_RSA_FULL, 0));
  EXPECT_EQ(GetLastError(), DWORD(NTE_BAD_KEYSET));
}

} // namespace
