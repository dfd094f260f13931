// Stored-password blobs through the library's exports: the layout read back
// with CryptoAPI and OpenSSL's RC2, buffer limits, malformed blobs, and
// another user's container.
#include <gtest/gtest.h>

#include <cstring>

#include "secdat_module.h"
#include "openssl_oracle.h"
#include "openssl_rc2.h"

using namespace qxsectest;

namespace {

// Runs the encryptPassword and decryptPassword exports against a simulated user identity and
// compares the stored blob with its expected layout. A blob is a 4-byte little-endian length n, n
// bytes of wrapped RC2 key, then the ciphertext. Protect and Unprotect wrap the two exports, and
// each test starts as alice, whose key container is created by the first Protect. Tests that
// compute offsets read n from a real blob instead of assuming a size.
DWORD LengthField(const Bytes &blob) { return blob[0] | blob[1] << 8 | blob[2] << 16 | DWORD(blob[3]) << 24; }

class StoredPasswordTest : public SecDatTest {
protected:
  void SetUp() override {
    SecDatTest::SetUp();
    User("alice");
  }
  // Only the user name varies; computer and domain stay fixed, so a blob that opens for one user
  // and fails for another differs by user alone.
  static void User(const char *name) {
    PlatIdentity id{};
    id.userName = name;
    id.computerName = "WS01";
    id.domain = "WS01";
    PlatSetIdentity(&id);
  }
  // length carries the capacity in and the blob's size out, so the vector is cut to what was
  // written.
  Bytes Protect(const std::string &password, DWORD capacity = 255) {
    Bytes blob(capacity);
    DWORD length = capacity;
    EXPECT_EQ(encryptPassword(reinterpret_cast<const BYTE *>(password.data()), DWORD(password.size()), blob.data(),
                              &length),
              1);
    blob.resize(length);
    return blob;
  }
  // The password, or "<failed>".
  std::string Unprotect(const Bytes &blob, DWORD capacity = 64) {
    // The 0x7F fill makes a missing terminator visible, since an untouched byte is not zero.
    std::string out(capacity, '\x7F');
    DWORD length = capacity;
    if (!decryptPassword(blob.data(), DWORD(blob.size()), reinterpret_cast<BYTE *>(out.data()), &length))
      return "<failed>";
    EXPECT_LE(length, capacity);
    // A terminator is expected only when there is room for it; at length == capacity, out[length]
    // would be past the end.
    if (length < capacity) {
      EXPECT_EQ(out[length], '\0');
    }
    return out.substr(0, length);
  }
};

} // namespace

TEST_F(StoredPasswordTest, FirstUseMakesTheContainerAndTheBlobOpensAgain) {
  HCRYPTPROV p = 0;
  // Opening the container without asking for a new one must fail here, or the test could not tell
  // that Protect created it.
  EXPECT_FALSE(CryptAcquireContextA(&p, nullptr, nullptr, PROV_RSA_FULL, 0));
  EXPECT_EQ(GetLastError(), DWORD(NTE_BAD_KEYSET));

  Bytes blob = Protect("s3cr3tpass12");
  EXPECT_LE(blob.size(), 255u);
  ASSERT_TRUE(CryptAcquireContextA(&p, nullptr, nullptr, PROV_RSA_FULL, 0));
  for (DWORD pairKind : {AT_SIGNATURE, AT_KEYEXCHANGE}) {
    HCRYPTKEY k = 0;
    EXPECT_TRUE(CryptGetUserKey(p, pairKind, &k)) << pairKind;
    if (k) CryptDestroyKey(k);
  }

  // [n][SIMPLEBLOB of an RC2 key][RC2 ciphertext]: the key imported and
  // exported in plain opens the rest with OpenSSL.
  DWORD n = LengthField(blob);
  // Leaves at least one byte after the key blob and keeps the fixed offsets read below inside the
  // vector.
  ASSERT_LT(n, blob.size() - 4);
  EXPECT_EQ(blob[4], SIMPLEBLOB);
  // The algorithm id sits 4 bytes into the blob header, hence offset 4 + 4 = 8.
  EXPECT_EQ(blob[8] | blob[9] << 8, CALG_RC2);
  HCRYPTKEY session = 0;
  // No unwrapping key is passed, so the container's own exchange key opens the blob.
  // CRYPT_EXPORTABLE is needed for the plaintext export that follows.
  ASSERT_TRUE(CryptImportKey(p, blob.data() + 4, n, 0, CRYPT_EXPORTABLE, &session));
  Bytes plain(64);
  DWORD plainLength = DWORD(plain.size());
  ASSERT_TRUE(CryptExportKey(session, 0, PLAINTEXTKEYBLOB, 0, plain.data(), &plainLength));
  CryptDestroyKey(session);
  CryptReleaseContext(p, 0);
  // A plaintext key blob has an 8-byte header and a 4-byte key size before the key bytes.
  Bytes rc2Key(plain.begin() + 12, plain.begin() + plainLength);
  Bytes rest(blob.begin() + 4 + n, blob.end());
  EXPECT_EQ(rest.size() % 8, 0u);
  EXPECT_EQ(qxtest::OpenSslRc2(rc2Key, rest, false), Text("s3cr3tpass12"));
  EXPECT_EQ(std::string(blob.begin(), blob.end()).find("s3cr3t"), std::string::npos);

  EXPECT_EQ(Unprotect(blob), "s3cr3tpass12");
  // Later calls reuse the container: the first blob still opens.
  Bytes second = Protect("other");
  EXPECT_EQ(Unprotect(second), "other");
  EXPECT_EQ(Unprotect(blob), "s3cr3tpass12");
}

TEST_F(StoredPasswordTest, CapacityLimits) {
  Bytes empty = Protect("");
  DWORD n = LengthField(empty);
  // An empty password still takes one full 8-byte block of padding.
  EXPECT_EQ(empty.size(), n + 4 + 8);
  EXPECT_EQ(Unprotect(empty), "");

  const std::string pw = "abcdefgh";  // 8 bytes: 16 once padded
  struct Case {
    DWORD capacity;
    bool zeros;  // written and wiped, else untouched
  } cases[] = {{n + 3, false}, {n + 4, false}, {n + 4 + 7, false}, {n + 4 + 8, true}, {n + 4 + 15, true}};
  for (const auto &c : cases) {
    // Ten guard bytes lie beyond the capacity told to the call, so a write past it breaks the 0xCC
    // check.
    Bytes buffer(c.capacity + 10, 0xCC);
    DWORD length = c.capacity;
    EXPECT_EQ(encryptPassword(reinterpret_cast<const BYTE *>(pw.data()), 8, buffer.data(), &length), 0) << c.capacity;
    // The wiped range is the length field, the key blob and the 8 password bytes. It stays n + 12
    // even at capacity n + 19, where 7 more bytes were available.
    size_t wiped = c.zeros ? n + 4 + 8 : 0;
    for (size_t i = 0; i < buffer.size(); ++i)
      ASSERT_EQ(buffer[i], i < wiped ? 0x00 : 0xCC) << "capacity " << c.capacity << " byte " << i;
  }
  Bytes fits = Protect(pw, n + 4 + 16);
  EXPECT_EQ(fits.size(), n + 4 + 16);
  EXPECT_EQ(Unprotect(fits), pw);
}

TEST_F(StoredPasswordTest, PasswordBufferLimits) {
  Bytes blob = Protect("twelvechars1");
  // Exactly the password's length: no terminator written.
  EXPECT_EQ(Unprotect(blob, 12), "twelvechars1");
  EXPECT_EQ(Unprotect(blob, 13), "twelvechars1");
  // One byte short fails outright; the password is not truncated.
  EXPECT_EQ(Unprotect(blob, 11), "<failed>");
  // No memory for the blob's copy: the call says so.
  PlatFailAllocation(1);
  // Cleared first so that the code read afterwards must come from the failed call.
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(Unprotect(blob), "<failed>");
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
  PlatFailAllocation(0);
  EXPECT_EQ(Unprotect(blob), "twelvechars1");
}

TEST_F(StoredPasswordTest, MalformedBlobsFail) {
  Bytes blob = Protect("pin1234");
  DWORD n = LengthField(blob);
  Bytes claim = blob;
  // After the 4-byte field there are size - 4 bytes, so size - 3 claims exactly one too many.
  DWORD tooMany = DWORD(blob.size()) - 3;
  std::memcpy(claim.data(), &tooMany, 4);
  EXPECT_EQ(Unprotect(claim), "<failed>");
  EXPECT_EQ(Unprotect(Bytes(blob.begin(), blob.begin() + 3)), "<failed>");
  EXPECT_EQ(Unprotect(Bytes(blob.begin(), blob.begin() + 4 + n)), "<failed>") << "no ciphertext";
  Bytes brokenKey = blob;
  // Flips one bit in the last byte of the wrapped key, leaving the length and ciphertext intact.
  brokenKey[4 + n - 1] ^= 0x01;
  EXPECT_EQ(Unprotect(brokenKey), "<failed>");
  EXPECT_EQ(Unprotect(blob), "pin1234");
}

TEST_F(StoredPasswordTest, AnotherUsersContainerCannotOpenTheBlob) {
  Bytes blob = Protect("alicepw");
  User("bob");
  EXPECT_EQ(Unprotect(blob), "<failed>") << "bob has no container";
  // Protect gives bob a container, so the next failure comes from different keys and not from a
  // missing container.
  Bytes bobs = Protect("bobpw");
  EXPECT_EQ(Unprotect(blob), "<failed>") << "bob's container has other keys";
  User("alice");
  // Switching users must leave alice's container in place.
  EXPECT_EQ(Unprotect(blob), "alicepw");
  EXPECT_EQ(Unprotect(bobs), "<failed>");
}
