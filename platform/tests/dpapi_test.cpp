// Data protection: per-user sealing with entropy and description, the master
// key file, and what other users, other roots and damaged data get.
#include "machine_root.h"
#include "test_printer.h"
#include <cstring>
#include <filesystem>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<BYTE>;

// Protect and Unprotect wrap the two calls under test and free what they return. Both act for the
// user set last by User, which is how tests change sides.
class DataProtectionTest : public qxtest::MachineRootTest {
protected:
  void SetUp() override {
    qxtest::MachineRootTest::SetUp();
    User("alice");
  }
  void User(const char *name) {
    PlatIdentity id{};
    id.userName = name;
    id.computerName = "WS01";
    id.domain = "WS01";
    PlatSetIdentity(&id);
  }
  // Protects `text`; empty on failure.
  Bytes Protect(const std::string &text, const std::string *entropy = nullptr, LPCWSTR description = nullptr,
                DWORD flags = CRYPTPROTECT_UI_FORBIDDEN) {
    // DATA_BLOB has no const form, hence the casts; the text and entropy are input only.
    DATA_BLOB in{DWORD(text.size()), reinterpret_cast<BYTE *>(const_cast<char *>(text.data()))};
    DATA_BLOB e{entropy ? DWORD(entropy->size()) : 0,
                entropy ? reinterpret_cast<BYTE *>(const_cast<char *>(entropy->data())) : nullptr};
    DATA_BLOB out{};
    // Without entropy a null pointer is passed, not an empty blob.
    if (!CryptProtectData(&in, description, entropy ? &e : nullptr, nullptr, nullptr, flags, &out)) return {};
    // The output belongs to the caller and must go back through LocalFree, so it is copied first.
    // LocalFree returns null on success.
    Bytes blob(out.pbData, out.pbData + out.cbData);
    EXPECT_EQ(LocalFree(out.pbData), nullptr);
    return blob;
  }
  // Unprotects; false with the last error on failure.
  bool Unprotect(Bytes blob, std::string &text, const std::string *entropy = nullptr,
                 std::u16string *description = nullptr) {
    // `blob` is a copy, so the caller's bytes can be used again in later calls.
    DATA_BLOB in{DWORD(blob.size()), blob.data()};
    DATA_BLOB e{entropy ? DWORD(entropy->size()) : 0,
                entropy ? reinterpret_cast<BYTE *>(const_cast<char *>(entropy->data())) : nullptr};
    DATA_BLOB out{};
    // The description is a second allocation, asked for only when the caller wants it and then
    // freed separately. On failure neither `text` nor `description` is touched.
    LPWSTR desc = nullptr;
    if (!CryptUnprotectData(&in, description ? &desc : nullptr, entropy ? &e : nullptr, nullptr, nullptr,
                            CRYPTPROTECT_UI_FORBIDDEN, &out))
      return false;
    text.assign(reinterpret_cast<char *>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    if (description) {
      *description = desc;
      LocalFree(desc);
    }
    return true;
  }
  // Leaves `user` as the current identity, because the SID is read from there.
  std::string SidOf(const char *user) {
    User(user);
    return qxtest::CurrentUserSid();
  }
};

TEST_F(DataProtectionTest, PasswordRoundTripsForItsUserWithEntropyAndDescription) {
  const std::string password = "s3cret password", entropy = "printer entropy";
  Bytes blob = Protect(password, &entropy, TEXT("Printer password"));
  ASSERT_FALSE(blob.empty());
  EXPECT_EQ(std::string(blob.begin(), blob.end()).find("s3cret"), std::string::npos);
  std::string back;
  std::u16string description;
  ASSERT_TRUE(Unprotect(blob, back, &entropy, &description));
  EXPECT_EQ(back, password);
  EXPECT_EQ(description, u"Printer password");

  // Without the entropy, or with another, it does not open.
  EXPECT_FALSE(Unprotect(blob, back));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_DATA));
  // Differs from the right entropy in its last letter only.
  std::string other = "printer entropZ";
  EXPECT_FALSE(Unprotect(blob, back, &other));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_DATA));

  // Empty data round-trips too, and each sealing differs.
  Bytes empty = Protect("");
  ASSERT_FALSE(empty.empty());
  ASSERT_TRUE(Unprotect(empty, back));
  EXPECT_EQ(back, "");
  // The salt and nonce are new for each sealing, so equal input must not give equal blobs.
  EXPECT_NE(Protect(password, &entropy), Protect(password, &entropy));
}

TEST_F(DataProtectionTest, MasterKeyIsAPrivateFileMadeOnFirstUse) {
  std::string sid = SidOf("alice");
  fs::path folder = root().host("Users/alice/AppData/Roaming/Microsoft/Protect/" + sid);
  // Setting the identity alone makes no folder; the first Protect does.
  EXPECT_FALSE(fs::exists(folder));
  ASSERT_FALSE(Protect("x").empty());
  ASSERT_TRUE(fs::is_directory(folder));
  struct stat st;
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  int files = 0;
  for (auto &e : fs::directory_iterator(folder)) {
    ASSERT_EQ(stat(e.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << e.path();
    ++files;
  }
  EXPECT_EQ(files, 2); // the key and the pointer to the preferred key
  // A folder loosened by hand is private again after its next use.
  ASSERT_EQ(chmod(folder.c_str(), 0750), 0);
  ASSERT_FALSE(Protect("y").empty());
  // Still two files: the second sealing used the key already there instead of making another.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(DataProtectionTest, AnotherUserOfTheRootCannotOpenIt) {
  Bytes blob = Protect("alice's password");
  ASSERT_FALSE(blob.empty());
  User("bob");
  std::string back;
  EXPECT_FALSE(Unprotect(blob, back));
  // Bob lacks the master key that the blob names, which is a different error from wrong entropy or
  // damaged data.
  EXPECT_EQ(GetLastError(), DWORD(NTE_BAD_KEY_STATE));
  // Bob's own data is his; alice opens hers again.
  Bytes bobs = Protect("bob's password");
  ASSERT_TRUE(Unprotect(bobs, back));
  User("alice");
  // The separation holds both ways: alice cannot open bob's data either.
  EXPECT_FALSE(Unprotect(bobs, back));
  ASSERT_TRUE(Unprotect(blob, back));
  EXPECT_EQ(back, "alice's password");
}

TEST_F(DataProtectionTest, SameUserOfAnotherRootCannotOpenIt) {
  Bytes blob = Protect("pw");
  // The user name and computer stay the same, so the root is what differs. Master keys live in
  // files below it, so the blob's key is not found in the other one.
  qxtest::MachineRoot other;
  User("alice");
  std::string back;
  EXPECT_FALSE(Unprotect(blob, back));
  EXPECT_EQ(GetLastError(), DWORD(NTE_BAD_KEY_STATE));
  // Makes the fixture's own root current again for what runs after the test body.
  PlatSetMachineRoot(root().path().c_str());
}

TEST_F(DataProtectionTest, EveryChangedByteIsRefused) {
  const std::string entropy = "e";
  Bytes blob = Protect("password", &entropy, TEXT("d"));
  ASSERT_FALSE(blob.empty());
  std::string back;
  for (size_t i = 0; i < blob.size(); ++i) {
    Bytes bad = blob;
    // Flipping one bit always changes the byte, whatever its value.
    bad[i] ^= 0x01;
    EXPECT_FALSE(Unprotect(bad, back, &entropy)) << "byte " << i;
    DWORD e = GetLastError();
    // Either code is right, depending on the byte: a change in the master key's id names a key
    // that is not there, while other changes spoil the data or its check.
    EXPECT_TRUE(e == DWORD(ERROR_INVALID_DATA) || e == DWORD(NTE_BAD_KEY_STATE)) << "byte " << i << " " << e;
  }
  // Covers no data at all, a cut inside the header, and a blob short of just its last byte.
  for (size_t cut : {size_t(0), size_t(10), blob.size() - 1}) {
    EXPECT_FALSE(Unprotect(Bytes(blob.begin(), blob.begin() + long(cut)), back, &entropy)) << cut;
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_DATA));
  }
  Bytes longer = blob;
  // Extra bytes at the end count as damage too; they are not ignored.
  longer.push_back(0);
  EXPECT_FALSE(Unprotect(longer, back, &entropy));
  // The untouched blob still opens, so the refusals above came from the changes.
  ASSERT_TRUE(Unprotect(blob, back, &entropy));
}

TEST_F(DataProtectionTest, MachineScopeOpensForEveryUserOfTheRoot) {
  Bytes blob = Protect("shared", nullptr, nullptr, CRYPTPROTECT_LOCAL_MACHINE);
  ASSERT_FALSE(blob.empty());
  User("bob");
  std::string back;
  // Unprotect passes no machine flag, so the scope must be read from the blob itself.
  ASSERT_TRUE(Unprotect(blob, back));
  EXPECT_EQ(back, "shared");
}

TEST_F(DataProtectionTest, ArgumentsAreChecked) {
  // A length of 4 with no data behind it must be refused, not read.
  DATA_BLOB in{4, nullptr}, out{};
  EXPECT_FALSE(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(CryptProtectData(nullptr, nullptr, nullptr, nullptr, nullptr, 0, &out));
  // Here the place for the result is missing as well.
  EXPECT_FALSE(CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, 0, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

// The sealed form is AES-256-GCM as OpenSSL reads it: the key from the master
// key file by HMAC-SHA-256, the header authenticated with the data.
TEST_F(DataProtectionTest, SealedFormOpensWithOpenSsl) {
  const std::string entropy = "ent";
  Bytes blob = Protect("oracle text", &entropy, TEXT("ab"));
  ASSERT_FALSE(blob.empty());
  std::string sid = SidOf("alice");
  // Writes the 16 id bytes in stored order, grouped 4-2-2-2-6, with no byte swapping. The 36
  // characters and the terminator fit in the 40 bytes.
  auto hex = [](const BYTE *p) {
    char s[40];
    std::snprintf(s, sizeof s, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", p[0], p[1],
                  p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11], p[12], p[13], p[14], p[15]);
    return std::string(s);
  };
  std::string file = root().readFile("Users/alice/AppData/Roaming/Microsoft/Protect/" + sid + "/" + hex(&blob[20]));
  // 24 bytes of header and the 32-byte master key.
  ASSERT_EQ(file.size(), 56u);
  const BYTE *master = reinterpret_cast<const BYTE *>(file.data()) + 24;
  size_t descBytes = blob[40];
  // "ab" in UTF-16 takes 4 bytes and its terminator 2.
  ASSERT_EQ(descBytes, 6u);
  // Everything after the description moves with its length. With 6 bytes the salt is at 50, the
  // nonce at 66, the data length at 78 and the data at 82.
  size_t saltAt = 44 + descBytes, nonceAt = saltAt + 16, lenAt = nonceAt + 12, dataAt = lenAt + 4;
  size_t len = blob[lenAt];
  ASSERT_EQ(len, 11u);

  // The HMAC input is the 4-byte label, the 16-byte salt and the 32-byte hash of the entropy, 52
  // bytes in this order. Another salt or entropy therefore gives another key.
  BYTE digest[32], input[4 + 16 + 32], key[32];
  SHA256(reinterpret_cast<const BYTE *>(entropy.data()), entropy.size(), digest);
  std::memcpy(input, "QXDP", 4);
  std::memcpy(input + 4, &blob[saltAt], 16);
  std::memcpy(input + 20, digest, 32);
  unsigned klen = 32;
  HMAC(EVP_sha256(), master, 32, input, sizeof input, key, &klen);

  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  BYTE out[32];
  int n = 0, fin = 0;
  ASSERT_EQ(EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, &blob[nonceAt]), 1);
  // A null output feeds the bytes in as authenticated data: all 82 bytes before the ciphertext,
  // description included. It must come before the ciphertext.
  ASSERT_EQ(EVP_DecryptUpdate(ctx, nullptr, &n, blob.data(), int(dataAt)), 1);
  ASSERT_EQ(EVP_DecryptUpdate(ctx, out, &n, &blob[dataAt], int(len)), 1);
  // The tag follows the data directly, at 82 + 11 = 93, and has to be set before the final call,
  // which succeeds only if it matches.
  ASSERT_EQ(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, &blob[dataAt + len]), 1);
  EXPECT_EQ(EVP_DecryptFinal_ex(ctx, out + n, &fin), 1);
  EVP_CIPHER_CTX_free(ctx);
  // GCM adds no padding, so the final call writes nothing and the length stays 11.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(out), size_t(n + fin)), "oracle text");
}

} // namespace
