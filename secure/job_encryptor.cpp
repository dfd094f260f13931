/*
 * Turns a job into a stream of typed chunks: bytes pass through the encrypter, then the chunk
 * writer. Init opens the encrypted chunk with the header and a check block, Update adds job data,
 * and Final closes it and appends the trailer and end chunks. Init and Final collect several
 * pieces in the job's own buffer, while Update hands out the writer's output directly. running_
 * enforces the order: Update and Final fail unless an Init succeeded before them.
 */
#include "job_encryptor.h"

#include <cstring>
#include <new>

#include "allocation.h"

namespace qxsec {

// The mode byte and the check string lead every job's plaintext.
inline constexpr DWORD kCheckBlockLength = 1 + kCheckStringLength;
inline constexpr INT kHighestMode = 3;

// Either part may be null afterwards. The setters test for that; the stream methods rely on Init
// having checked Valid.
JobEncryptor::JobEncryptor() {
  writer_ = Made(new (std::nothrow) qxblock::ChunkWriter);
  encrypter_ = Made(new (std::nothrow) DataEncrypter);
}

JobEncryptor::~JobEncryptor() {
  delete writer_;
  delete encrypter_;
}

INT JobEncryptor::SetPassword(const char *text) { return encrypter_ ? encrypter_->SetPassword(text) : -1; }

INT JobEncryptor::SetPasswordBytes(const BYTE *bytes, DWORD count) {
  return encrypter_ ? encrypter_->SetPasswordBytes(bytes, count) : -1;
}

void JobEncryptor::SetAlgorithm(INT algorithm) {
  if (encrypter_) encrypter_->SetAlgorithm(algorithm);
}

INT JobEncryptor::Seed(const BYTE *bytes, DWORD count) { return encrypter_ ? encrypter_->Seed(bytes, count) : -1; }

DWORD JobEncryptor::GetMaxPayload() const { return writer_ ? writer_->GetMaxPayload() : 0; }

void JobEncryptor::SetMaxPayload(DWORD n) {
  if (writer_) writer_->SetMaxPayload(n);
}

INT JobEncryptor::Append(const BYTE *bytes, DWORD count) {
  if (count == 0) return 0;
  // Keeps the sum from wrapping: with 10 bytes used, a count of 4294967288 would ask for just 2.
  if (count > UINT32_MAX - used_) return -1;
  BYTE *buffer = Reserve(used_ + count);
  if (!buffer) return -1;
  std::memcpy(buffer + used_, bytes, count);
  used_ += count;
  return 0;
}

// The copy is needed because the writer's output does not outlast its next call.
INT JobEncryptor::WriteAppend(const BYTE *bytes, DWORD count) {
  BYTE *out = nullptr;
  DWORD n = 0;
  INT rc = writer_->Write(bytes, count, &out, &n);
  if (rc != 0) return rc;
  return Append(out, n);
}

INT JobEncryptor::FlushAppend() {
  BYTE *out = nullptr;
  DWORD n = 0;
  INT rc = writer_->Flush(&out, &n);
  if (rc != 0) return rc;
  return Append(out, n);
}

INT JobEncryptor::InitStream() {
  if (mode_ < 0 || mode_ > kHighestMode) return -1;
  BYTE *out = nullptr;
  DWORD n = 0;
  writer_->SetType(qxblock::kChunkEncryptedContent);
  INT rc = writer_->Start(&out, &n);
  if (rc == 0) rc = encrypter_->Init(&out, &n);
  if (rc == 0) rc = WriteAppend(out, n);
  if (rc != 0) return rc;
  BYTE check[kCheckBlockLength];
  // The mode travels encrypted, ahead of the check string. The chunk is left open, so job data
  // continues in it.
  check[0] = BYTE(mode_);
  ReadCheckString(reinterpret_cast<char *>(check + 1));
  rc = encrypter_->Update(check, kCheckBlockLength, &out, &n);
  if (rc == 0) rc = WriteAppend(out, n);
  return rc;
}

INT JobEncryptor::Init(BYTE **out, DWORD *count) {
  *out = nullptr;
  *count = 0;
  // Cleared first, so a failed restart leaves the job stopped.
  running_ = false;
  used_ = 0;
  if (!Valid()) return -1;
  INT rc = InitStream();
  if (rc != 0) return rc;
  running_ = true;
  *out = buffer_;
  *count = used_;
  return 0;
}

INT JobEncryptor::Update(const BYTE *data, DWORD count, BYTE **out, DWORD *outCount) {
  *out = nullptr;
  *outCount = 0;
  if (!running_) return -1;
  BYTE *cipher = nullptr;
  DWORD n = 0;
  INT rc = encrypter_->Update(data, count, &cipher, &n);
  if (rc == 0) rc = writer_->Write(cipher, n, out, outCount);
  if (rc != 0) {
    // The cipher and MAC may already have taken in bytes that never went out, so the stream cannot
    // continue; only a new Init restarts it.
    running_ = false;
    *out = nullptr;
    *outCount = 0;
  }
  return rc;
}

INT JobEncryptor::FinalStream() {
  BYTE *out = nullptr;
  DWORD n = 0;
  INT rc = encrypter_->Final(&out, &n);
  if (rc == 0) rc = WriteAppend(out, n);
  // The content chunk must be flushed before the type changes, and the trailer comes after the
  // last block because its MAC covers all the ciphertext.
  if (rc == 0) rc = FlushAppend();
  if (rc != 0) return rc;
  writer_->SetType(qxblock::kChunkAuthTrailer);
  rc = writer_->Start(&out, &n);
  if (rc == 0) rc = encrypter_->WriteTrailer(&out, &n);
  if (rc == 0) rc = WriteAppend(out, n);
  if (rc == 0) rc = FlushAppend();
  if (rc != 0) return rc;
  BYTE end[qxblock::kChunkHeaderSize];
  // The end chunk is a bare header with payload length 0, so it bypasses the writer.
  qxblock::WriteChunkHeader(qxblock::kChunkEnd, 0, end);
  return Append(end, sizeof end);
}

INT JobEncryptor::Final(BYTE **out, DWORD *count) {
  *out = nullptr;
  *count = 0;
  if (!running_) return -1;
  // Cleared before the work, so a second Final fails whether or not this one succeeds.
  running_ = false;
  used_ = 0;
  INT rc = FinalStream();
  if (rc != 0) return rc;
  *out = buffer_;
  *count = used_;
  return 0;
}

} // namespace qxsec
