// An independent reader of the encrypted job stream, using OpenSSL only:
// splits the chunks, checks the header and trailer against the documented
// structures, derives the keys, decrypts the content and the MAC key, and
// checks the MAC.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "openssl_oracle.h"

namespace qxsectest {

// What the checks need to know of one cipher. keyLength is also the length required of both PBKDF2
// salts, and block decides the size expected of the encrypted MAC key.
struct CipherShape {
  const EVP_CIPHER *(*cipher)();
  size_t keyLength, ivLength, block;
  Bytes oid;  // encryption-scheme OID content
};

// algorithm counts from 1: 1 is triple DES, 2 is AES-128 and 3 is AES-256, all in CBC mode. It
// indexes the table directly, so callers must pass one of these three.
inline const CipherShape &ShapeOf(int algorithm) {
  static const CipherShape shapes[] = {
      {EVP_des_ede3_cbc, 24, 8, 8, Hex("2A864886F70D0307")},
      {EVP_aes_128_cbc, 16, 16, 16, Hex("608648016503040102")},
      {EVP_aes_256_cbc, 32, 16, 16, Hex("60864801650304012A")},
  };
  return shapes[algorithm - 1];
}

// What VerifyStream found. ok turns true only after the last check; after a failure the fields
// filled up to that point keep their values, which helps to see how far the stream was good.
struct DecodedStream {
  bool ok = false;
  size_t contentChunks = 0, trailerChunks = 0;
  Bytes header, ciphertext, trailer;
  Bytes contentSalt, contentIv, recipientSalt, recipientIv, encryptedKey, mac;
  Bytes plaintext, macKey;
};

namespace detail {

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Tag, DER length (short form below 128, else 0x80 + count and big-endian
// bytes), content.
inline Bytes Tlv(uint8_t tag, const Bytes &content) {
  Bytes out = {tag};
  size_t n = content.size();
  if (n < 128) {
    out.push_back(uint8_t(n));
  } else {
    Bytes len;
    // Puts the low byte in front each time round, which gives big-endian order without leading
    // zeros: 300 becomes 01 2C, so the length is written 82 01 2C.
    for (size_t v = n; v; v >>= 8) len.insert(len.begin(), uint8_t(v));
    out.push_back(uint8_t(0x80 + len.size()));
    out.insert(out.end(), len.begin(), len.end());
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

// Reads elements of one level; any malformed length or wrong tag fails.
struct DerReader {
  // Held by reference, so the bytes must outlive the reader and stay unchanged while it is in use.
  const Bytes &bytes;
  size_t at = 0;
  // Takes the element at the current position if it has this tag. Position and content change only
  // on success, and content receives the value without tag and length, ready for a reader of the
  // next level.
  bool Read(uint8_t tag, Bytes *content) {
    if (at + 2 > bytes.size() || bytes[at] != tag) return false;
    size_t n = bytes[at + 1], p = at + 2;
    if (n >= 0x80) {
      size_t k = n - 0x80;
      // Refuses 0x80, the indefinite length that DER forbids, and lengths of more than four bytes.
      // Needlessly long forms pass here and are caught when the caller compares with its rebuilt
      // DER.
      if (k < 1 || k > 4 || p + k > bytes.size()) return false;
      n = 0;
      for (size_t i = 0; i < k; ++i) n = n << 8 | bytes[p + i];
      p += k;
    }
    // p is at most bytes.size() by now, so the subtraction cannot wrap, whereas a sum of p and n
    // would need its own overflow check.
    if (n > bytes.size() - p) return false;
    *content = Bytes(bytes.begin() + long(p), bytes.begin() + long(p + n));
    at = p + n;
    return true;
  }
  // Tells that nothing follows the last element read; without this check, extra elements at the
  // end of a level would go unnoticed.
  bool Done() const { return at == bytes.size(); }
};

inline const Bytes kOidPbkdf2 = Hex("2A864886F70D01050C");
inline const Bytes kOidPbes2 = Hex("2A864886F70D01050D");

// keyDerivationFunc content: id-PBKDF2, PBKDF2-params {salt, 1024, keyLength}.
inline bool ReadKdf(const Bytes &content, const CipherShape &shape, Bytes *salt) {
  DerReader r{content};
  Bytes oid, params, iterations, keyLength;
  if (!r.Read(0x06, &oid) || oid != kOidPbkdf2 || !r.Read(0x30, &params) || !r.Done()) return false;
  DerReader p{params};
  // INTEGER contents are compared as bytes: 04 00 is 1024, and the key length fits one byte (16,
  // 24 or 32) with no leading zero.
  return p.Read(0x04, salt) && salt->size() == shape.keyLength && p.Read(0x02, &iterations) &&
         iterations == Bytes{0x04, 0x00} && p.Read(0x02, &keyLength) &&
         keyLength == Bytes{uint8_t(shape.keyLength)} && p.Done();
}

// Accepts just the OID of the expected cipher followed by an IV of its length, so a stream made
// with another algorithm fails here rather than at decryption.
inline bool ReadScheme(const Bytes &content, const CipherShape &shape, Bytes *iv) {
  DerReader r{content};
  Bytes oid;
  return r.Read(0x06, &oid) && oid == shape.oid && r.Read(0x04, iv) && iv->size() == shape.ivLength && r.Done();
}

// The reverse of ReadKdf, without the outer tag, because the content header wraps this in 0x30 and
// the password recipient in 0x80. Hex 02020400 is the INTEGER 1024.
inline Bytes KdfContent(const CipherShape &shape, const Bytes &salt) {
  return Cat({Tlv(0x06, kOidPbkdf2),
              Tlv(0x30, Cat({Tlv(0x04, salt), Hex("02020400"), Bytes{0x02, 0x01, uint8_t(shape.keyLength)}}))});
}

inline Bytes SchemeContent(const CipherShape &shape, const Bytes &iv) {
  return Cat({Tlv(0x06, shape.oid), Tlv(0x04, iv)});
}

} // namespace detail

// Works only in a function with a local DecodedStream d, which it returns on failure. ADD_FAILURE
// does not stop the calling test, so the caller has to look at ok before it relies on the result.
#define QXSEC_VERIFY(cond, what)                                                                                    \
  do {                                                                                                              \
    if (!(cond)) {                                                                                                  \
      ADD_FAILURE() << "stream: " << what;                                                                          \
      return d;                                                                                                     \
    }                                                                                                               \
  } while (0)

// Works from the outside in: it joins the chunks, parses header and trailer, rebuilds both from
// the parsed fields, and only then derives keys and decrypts. Each stage relies on the sizes and
// tags checked by the one before it.
inline DecodedStream VerifyStream(const Bytes &stream, const Bytes &password, int algorithm) {
  using namespace detail;
  DecodedStream d;
  const CipherShape &shape = ShapeOf(algorithm);

  // Chunks: a run of 0x0080, a run of 0x0081, the end chunk; every chunk of
  // a run full but the last.
  struct Chunk {
    unsigned type;
    Bytes payload;
  };
  std::vector<Chunk> chunks;
  for (size_t at = 0; at < stream.size();) {
    QXSEC_VERIFY(stream.size() - at >= 8, "cut chunk header at " << at);
    QXSEC_VERIFY(stream[at] == 0x00 && stream[at + 1] == 0x08, "header bytes 0-1 at " << at);
    unsigned type = unsigned(stream[at + 2]) << 8 | stream[at + 3];
    // Big-endian payload length without the 8 header bytes: 00 00 FF F8 is 65528, the size of a
    // full chunk, which then takes 65536 bytes in the stream.
    size_t length = size_t(stream[at + 4]) << 24 | size_t(stream[at + 5]) << 16 | size_t(stream[at + 6]) << 8 |
                    stream[at + 7];
    // At least 8 bytes are left after the first check, so this subtraction cannot wrap, and the
    // copy below stays inside the stream.
    QXSEC_VERIFY(length <= stream.size() - at - 8, "chunk longer than the stream at " << at);
    chunks.push_back({type, Bytes(stream.begin() + long(at + 8), stream.begin() + long(at + 8 + length))});
    at += 8 + length;
  }
  QXSEC_VERIFY(!chunks.empty() && chunks.back().type == 1 && chunks.back().payload.empty(), "end chunk");
  size_t i = 0;
  for (unsigned type : {0x80u, 0x81u}) {
    Bytes &joined = type == 0x80 ? d.header : d.trailer;
    size_t first = i;
    // Stopping one short of the end keeps the end chunk, already checked above, out of both runs.
    while (i + 1 < chunks.size() && chunks[i].type == type) {
      joined.insert(joined.end(), chunks[i].payload.begin(), chunks[i].payload.end());
      ++i;
    }
    QXSEC_VERIFY(i > first, "no chunk of type " << type);
    // For example, 70000 joined bytes must come as chunks of 65528 and 4472; a short chunk before
    // the last of its run fails, as does an empty one.
    for (size_t j = first; j < i; ++j)
      QXSEC_VERIFY(j + 1 == i ? chunks[j].payload.size() >= 1 && chunks[j].payload.size() <= 65528
                              : chunks[j].payload.size() == 65528,
                   "chunk " << j << " of type " << type << " holds " << chunks[j].payload.size());
    (type == 0x80 ? d.contentChunks : d.trailerChunks) = i - first;
  }
  // i must now stand on the end chunk; a chunk of another type, or a content chunk after the
  // trailer, leaves it earlier.
  QXSEC_VERIFY(i + 1 == chunks.size(), "chunks after the trailer");

  // EncryptedData header, then the ciphertext as raw bytes.
  Bytes content = d.header, outer, fields, version, info, oid, algorithm_id, params, kdf, scheme;
  DerReader top{content};
  QXSEC_VERIFY(top.Read(0x30, &outer), "header outer SEQUENCE");
  // Until here d.header held header and ciphertext together. The first SEQUENCE gives its own
  // length, so top.at is where the ciphertext begins; content is a copy, so d.header can be
  // overwritten while top still refers to it.
  d.header.assign(content.begin(), content.begin() + long(top.at));
  d.ciphertext.assign(content.begin() + long(top.at), content.end());
  DerReader o{outer};
  QXSEC_VERIFY(o.Read(0x06, &oid) && oid == Hex("2A864886F70D010706"), "id-encryptedData");
  // The context tags are expected as 0x80 and 0x83, without the constructed bit, although they
  // hold further elements; the rebuilt DER below uses the same bytes.
  QXSEC_VERIFY(o.Read(0x80, &fields) && o.Done(), "[0] of EncryptedData");
  DerReader f{fields};
  QXSEC_VERIFY(f.Read(0x02, &version) && version == Bytes{0}, "version 0");
  QXSEC_VERIFY(f.Read(0x30, &info) && f.Done(), "EncryptedContentInfo");
  DerReader e{info};
  QXSEC_VERIFY(e.Read(0x06, &oid) && oid == Hex("2A864886F70D010701"), "id-data");
  QXSEC_VERIFY(e.Read(0x30, &algorithm_id) && e.Done(), "contentEncryptionAlgorithm");
  DerReader a{algorithm_id};
  QXSEC_VERIFY(a.Read(0x06, &oid) && oid == kOidPbes2 && a.Read(0x30, &params) && a.Done(), "id-PBES2");
  DerReader p{params};
  QXSEC_VERIFY(p.Read(0x30, &kdf) && p.Read(0x30, &scheme) && p.Done(), "PBES2-params");
  QXSEC_VERIFY(ReadKdf(kdf, shape, &d.contentSalt), "content PBKDF2 parameters");
  QXSEC_VERIFY(ReadScheme(scheme, shape, &d.contentIv), "content encryption scheme");
  Bytes pbes2 = Tlv(0x30, Cat({Tlv(0x06, kOidPbes2), Tlv(0x30, Cat({Tlv(0x30, KdfContent(shape, d.contentSalt)),
                                                                    Tlv(0x30, SchemeContent(shape, d.contentIv))}))}));
  // Encodes the header again from the salt and IV just read and the fixed values. Equality proves
  // what the reader alone does not, that every length has its shortest form.
  Bytes expectedHeader =
      Tlv(0x30, Cat({Tlv(0x06, Hex("2A864886F70D010706")),
                     Tlv(0x80, Cat({Hex("020100"), Tlv(0x30, Cat({Tlv(0x06, Hex("2A864886F70D010701")), pbes2}))}))}));
  QXSEC_VERIFY(d.header == expectedHeader, "header bytes differ from the DER of its fields");

  // Authentication trailer.
  Bytes set, recipient, recipientKdf, recipientScheme, macAlg, encap;
  DerReader t{d.trailer};
  // outer, fields and version are reused from here on, so the header's readers, which refer to
  // them, must not be used any more.
  QXSEC_VERIFY(t.Read(0x30, &outer) && t.Done(), "trailer outer SEQUENCE");
  DerReader to{outer};
  QXSEC_VERIFY(to.Read(0x06, &oid) && oid == Hex("2A864886F70D0109100102"), "id-ct-authData");
  QXSEC_VERIFY(to.Read(0x80, &fields) && to.Done(), "[0] of AuthenticatedData");
  DerReader af{fields};
  QXSEC_VERIFY(af.Read(0x02, &version) && version == Bytes{0}, "trailer version");
  QXSEC_VERIFY(af.Read(0x31, &set), "recipientInfos");
  QXSEC_VERIFY(af.Read(0x30, &macAlg) && macAlg == Hex("06082B06010505080102 0500"), "macAlgorithm");
  QXSEC_VERIFY(af.Read(0x30, &encap) && encap == Hex("06092A864886F70D010701"), "encapContentInfo");
  QXSEC_VERIFY(af.Read(0x04, &d.mac) && d.mac.size() == 20 && af.Done(), "mac");
  DerReader s{set};
  QXSEC_VERIFY(s.Read(0x83, &recipient) && s.Done(), "password recipient [3]");
  DerReader r{recipient};
  QXSEC_VERIFY(r.Read(0x02, &version) && version == Bytes{0}, "recipient version");
  QXSEC_VERIFY(r.Read(0x80, &recipientKdf) && ReadKdf(recipientKdf, shape, &d.recipientSalt), "recipient KDF");
  QXSEC_VERIFY(r.Read(0x30, &recipientScheme) && ReadScheme(recipientScheme, shape, &d.recipientIv), "recipient KEA");
  QXSEC_VERIFY(r.Read(0x04, &d.encryptedKey) && r.Done(), "encryptedKey");
  // The 20-byte MAC key is padded to whole blocks: 24 bytes with blocks of 8, 32 with blocks of
  // 16.
  QXSEC_VERIFY(d.encryptedKey.size() == (shape.block == 8 ? 24u : 32u), "encryptedKey size");
  Bytes expectedTrailer = Tlv(
      0x30,
      Cat({Tlv(0x06, Hex("2A864886F70D0109100102")),
           Tlv(0x80, Cat({Hex("020100"),
                          Tlv(0x31, Tlv(0x83, Cat({Hex("020100"), Tlv(0x80, KdfContent(shape, d.recipientSalt)),
                                                   Tlv(0x30, SchemeContent(shape, d.recipientIv)),
                                                   Tlv(0x04, d.encryptedKey)}))),
                          Hex("300C06082B060105050801020500"), Hex("300B06092A864886F70D010701"),
                          Tlv(0x04, d.mac)}))}));
  QXSEC_VERIFY(d.trailer == expectedTrailer, "trailer bytes differ from the DER of its fields");

  // Keys, content, MAC key, MAC.
  QXSEC_VERIFY(d.ciphertext.size() % shape.block == 0 && !d.ciphertext.empty(), "ciphertext not whole blocks");
  // The same password gives two different keys, since content and recipient each have their own
  // salt; the recipient's key only unwraps the MAC key.
  Bytes contentKey = Pbkdf2Sha1(password, d.contentSalt, 1024, shape.keyLength);
  d.plaintext = Cbc(shape.cipher(), contentKey, d.contentIv, d.ciphertext, false);
  QXSEC_VERIFY(d.plaintext.size() >= 17, "content does not decrypt");
  Bytes recipientKey = Pbkdf2Sha1(password, d.recipientSalt, 1024, shape.keyLength);
  d.macKey = Cbc(shape.cipher(), recipientKey, d.recipientIv, d.encryptedKey, false);
  QXSEC_VERIFY(d.macKey.size() == 20, "MAC key does not decrypt to 20 bytes");
  // The MAC covers the DER header and the ciphertext as sent, not the plaintext, and leaves out
  // the chunk headers and the trailer that carries it.
  QXSEC_VERIFY(HmacSha1(d.macKey, Cat({d.header, d.ciphertext})) == d.mac, "MAC");
  d.ok = true;
  return d;
}

#undef QXSEC_VERIFY

} // namespace qxsectest
