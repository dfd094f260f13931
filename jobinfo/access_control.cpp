/*
 * Produces the PJL access-control command that goes with a job's info text. AccessControlCmd
 * checks the arguments and has BuildJobInfo write the text; the command follows from its result
 * code. Access-control requests go through AccessHeader for a full PJL header, other types get a
 * single PINID line. On JIR_OK commandLength is the length without the NUL, on JIR_MORE_DATA the
 * size to provide including it.
 */
#include "access_control.h"

#include <cstdio>
#include <cstring>

#include "builder.h"

namespace qxji {
namespace {

// A header in fixed storage that is wiped when it goes, since it may hold
// the password.
class HeaderText {
public:
  ~HeaderText() { SecureZeroMemory(text_, sizeof text_); }
  void Add(const char *s, size_t n) {
    // Text beyond 1023 characters is cut off. size_ never exceeds that, so the subtraction can't
    // wrap and the NUL fits.
    if (n > sizeof text_ - 1 - size_) n = sizeof text_ - 1 - size_;
    std::memcpy(text_ + size_, s, n);
    size_ += n;
    text_[size_] = 0;
  }
  void Add(const char *s) { Add(s, std::strlen(s)); }
  const char *c_str() const { return text_; }
  size_t size() const { return size_; }

private:
  char text_[1024] = {};
  size_t size_ = 0;
};

// Account or password without quote, CR and LF, at most limit bytes.
size_t CleanValue(LPCSTR value, char *out, size_t limit) {
  // Null counts as empty. Dropped characters don't use up the limit, and out needs limit + 1
  // bytes.
  size_t n = 0;
  for (const char *p = value ? value : ""; *p && n < limit; ++p)
    if (*p != '"' && *p != '\r' && *p != '\n') out[n++] = *p;
  out[n] = 0;
  return n;
}

void MakeHeader(const JobInfoParam4 &r, const char *encryptedId, HeaderText &h) {
  h.Add("\x1b%-12345X@PJL\r\n@PJL JOB\r\n@PJL QELUSERREQUIREMENT LANGUAGE=MJL\r\n");
  if (r.AccessFlags & JIA_ACCOUNT) {
    char account[kMaxAccountAndPassword + 1], password[kMaxAccountAndPassword + 1];
    size_t used = CleanValue(r.Account, account, kMaxAccountAndPassword);
    // Account and password share one limit, so the password gets only what the account left over.
    CleanValue(r.Password, password, kMaxAccountAndPassword - used);
    h.Add("@PJL QELACCESSCONTROL ACCOUNT=\"");
    h.Add(account);
    h.Add("\" PASSWORD=\"");
    h.Add(password);
    h.Add("\" TYPE=2\r\n");
    SecureZeroMemory(account, sizeof account);
    SecureZeroMemory(password, sizeof password);
  } else {
    h.Add("@PJL QELACCESSCONTROL ID=\"");
    h.Add(encryptedId);
    h.Add("\" TYPE=1\r\n");
  }
  h.Add((r.AccessFlags & JIA_PCFAX) ? "@PJL QELMFPJOB TYPE=PCFAXJOB\r\n" : "@PJL QELMFPJOB TYPE=PCPRINTJOB\r\n");
  h.Add("@PJL QELENDOFSYSTEMCOMMAND\r\n");
}

DWORD AccessHeader(JobInfoParam *request, char *text, DWORD *textLength, char *command, DWORD *commandLength) {
  const JobInfoParam4 &r = request->Type4;
  JobInfoParam asType2{};
  asType2.Type2.PrinterName = r.PrinterName;
  asType2.Type2.CapabilityFilePath = r.CapabilityFilePath;
  asType2.Type2.JobId = r.JobId;
  asType2.Type2.MultiPage = r.MultiPage;
  asType2.Type2.ApplicationName = r.ApplicationName;
  asType2.Type2.Flags = r.Flags | JIF_NO_JOBACCOUNTID;
  char encrypted[kEncryptedIdCapacity] = {};
  AccountOutputs outputs;
  outputs.encryptedId = encrypted;
  outputs.encryptedCapacity = kEncryptedIdCapacity;
  // The JIR_OK branch writes through command, so it relies on BuildJobInfo not returning JIR_OK
  // when this is set.
  outputs.refuseWrite = command == nullptr;
  DWORD rc = BuildJobInfo(JOBINFO_TYPE_JOB_APP, &asType2, text, textLength, outputs);
  if (rc == JIR_OK) {
    HeaderText h;
    MakeHeader(r, encrypted, h);
    std::memcpy(command, h.c_str(), h.size() + 1);
    *commandLength = DWORD(h.size());
  } else if (rc == JIR_MORE_DATA) {
    // An id of full length makes the header as long as an id can, so the reported size suffices
    // for the real one.
    char placeholder[kEncryptedIdCapacity];
    std::memset(placeholder, 'X', kEncryptedIdCapacity - 1);
    placeholder[kEncryptedIdCapacity - 1] = 0;
    HeaderText h;
    MakeHeader(r, placeholder, h);
    *commandLength = DWORD(h.size() + 1);
  }
  return rc;
}

} // namespace

DWORD AccessControlCmd(INT type, JobInfoParam *request, char *text, DWORD *textLength, char *command,
                       DWORD *commandLength) {
  if (!request || !textLength || !commandLength) return JIR_NULL_ARGUMENT;
  // The range test relies on the type constants being consecutive, with access control last.
  if (type < JOBINFO_TYPE_JOB || type > JOBINFO_TYPE_ACCESS_CONTROL) return JIR_BAD_TYPE;
  if (type == JOBINFO_TYPE_ACCESS_CONTROL) return AccessHeader(request, text, textLength, command, commandLength);

  INT accountId = 0;
  AccountOutputs outputs;
  outputs.accountId = &accountId;
  outputs.refuseWrite = command == nullptr;
  DWORD rc = BuildJobInfo(type, request, text, textLength, outputs);
  // Sized for an eleven-character id (a sign and ten digits).
  constexpr DWORD kPinIdSize = sizeof("@PJL QELACCESSCONTROL PINID=-2147483648\r\n");
  if (rc == JIR_OK) {
    char line[kPinIdSize];
    // The line is 30 characters plus the id: 1234 gives 34, and the longest id gives 41, which
    // with the NUL fills kPinIdSize.
    int n = std::snprintf(line, sizeof line, "@PJL QELACCESSCONTROL PINID=%d\r\n", accountId);
    std::memcpy(command, line, size_t(n) + 1);
    *commandLength = DWORD(n);
  } else if (rc == JIR_MORE_DATA) {
    *commandLength = kPinIdSize;
  }
  return rc;
}

} // namespace qxji
