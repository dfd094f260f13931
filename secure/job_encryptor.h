// The object behind an encryption handle: frames the encrypter's header,
// ciphertext and trailer into the block stream of one job.
#pragma once
#include "winapi.h"

#include "block_stream.h"
#include "data_encrypter.h"
#include "library_settings.h"

namespace qxsec {

// Outputs: a pointer into the object's memory and a count, valid until the
// next call. Results: 0, -1 or a toolkit code.
class JobEncryptor : public qxblock::StreamStage {
public:
  JobEncryptor();
  ~JobEncryptor() override;
  // Writer and encrypter made.
  bool Valid() const { return writer_ && encrypter_; }

  // Starts a stream: the header and the check block, encrypted. A stream
  // begun before is dropped.
  virtual INT Init(BYTE **out, DWORD *count);
  virtual INT Update(const BYTE *data, DWORD count, BYTE **out, DWORD *outCount);
  // The last block, the authentication trailer and the end chunk.
  virtual INT Final(BYTE **out, DWORD *count);
  virtual INT SetPassword(const char *text);
  virtual INT SetPasswordBytes(const BYTE *bytes, DWORD count);
  virtual void SetAlgorithm(INT algorithm);
  virtual void SetMode(INT mode) { mode_ = mode; }
  virtual INT Seed(const BYTE *bytes, DWORD count);
  virtual DWORD GetMaxPayload() const;
  virtual void SetMaxPayload(DWORD n);

private:
  // Appends a writer's hand-out to the stage's buffer.
  INT Append(const BYTE *bytes, DWORD count);
  // Writes through the writer and appends what it hands out.
  INT WriteAppend(const BYTE *bytes, DWORD count);
  INT FlushAppend();
  INT InitStream();
  INT FinalStream();

  INT mode_ = -1;
  qxblock::ChunkWriter *writer_ = nullptr;
  DataEncrypter *encrypter_ = nullptr;
  DWORD used_ = 0;       // bytes of the stage's buffer filled by this call
  bool running_ = false; // a stream was started and has not ended or failed
};

} // namespace qxsec
