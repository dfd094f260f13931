/*
 * Turns a request into the text that goes with a print job. Build finds the job if the request
 * type has one, gathers raw texts from request, job and system, converts them to items, and only
 * then compares the caller's buffer with the size needed. Accounting data is fetched after that
 * check, so a size query neither evaluates the profile nor fills the account outputs. The Request
 * carries settings and printer handle through all steps, and BuildJobInfo saves the last error
 * before the Request is destroyed.
 */
#include "builder.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "access_profile.h"
#include "job_text.h"
#include "out_of_memory.h"
#include "outside_library.h"
#include "request.h"

namespace qxji {
namespace {

// The job of a type-0 or type-2 request: by id unless Flags bit 0, else the
// first spooling or printing job. JIR_OK with job NULL when there is none.
DWORD FindJob(Request &r, GlobalBlock &block, const JOB_INFO_2A *&job) {
  job = nullptr;
  // An id for which GetJobA reports no size falls through to the enumeration below, so the first
  // spooling or printing job is then used.
  if (!(r.flags & JIF_ENUMERATE_JOBS)) {
    DWORD needed = 0;
    GetJobA(r.printer, r.in.jobId, 2, nullptr, 0, &needed);
    if (needed != 0) {
      block.Allocate(needed);
      if (!GetJobA(r.printer, r.in.jobId, 2, block.get(), needed, &needed)) return Failed<DWORD>(JIR_SYSTEM_CALL);
      job = block.as<JOB_INFO_2A>();
      return JIR_OK;
    }
    ThrowIfOutOfMemory();  // else no such job
  }
  DWORD needed = 0, count = 0;
  // Cleared first, so that an old error is not taken for a failure of this call when the queue is
  // empty.
  SetLastError(ERROR_SUCCESS);
  EnumJobsA(r.printer, 0, 0xFFFFFFFF, 2, nullptr, 0, &needed, &count);
  if (needed == 0) return Failed<DWORD>(JIR_OK); // no jobs
  block.Allocate(needed);
  if (!EnumJobsA(r.printer, 0, 0xFFFFFFFF, 2, block.get(), needed, &needed, &count))
    return Failed<DWORD>(JIR_SYSTEM_CALL);
  const JOB_INFO_2A *jobs = block.as<JOB_INFO_2A>();
  for (DWORD i = 0; i < count; ++i)
    if (jobs[i].Status & (JOB_STATUS_SPOOLING | JOB_STATUS_PRINTING)) {
      // Points into block, as do the job's strings, so the caller must keep the block as long as
      // it uses the job.
      job = &jobs[i];
      break;
    }
  return JIR_OK;
}

LPCSTR SkipBackslashes(LPCSTR s) {
  while (*s == '\\') ++s;
  return s;
}

// The raw (ANSI) texts the items and the accounting data come from.
struct Sources {
  std::string user, computer, document;
  bool hasDocument = false;
};

// The order of preference differs by text: for user and document the request's own text comes
// before the job's, but for the computer the job's machine name comes first. Leading backslashes
// are dropped from the job's and the system's computer name, so \\PC1 becomes PC1.
Sources GatherSources(const Request &r, const JOB_INFO_2A *job) {
  Sources s;
  const RequestFields &in = r.in;
  if ((in.sourceFlags & JIS_USERNAME) && in.userName) {
    s.user = in.userName;
  } else if (job && job->pUserName) {
    s.user = job->pUserName;
  } else {
    char name[257] = {};
    DWORD n = sizeof name;
    if (GetUserNameA(name, &n)) s.user = name;
    else ThrowIfOutOfMemory();
  }
  if (job && job->pMachineName) {
    s.computer = SkipBackslashes(job->pMachineName);
  } else if ((in.sourceFlags & JIS_COMPUTERNAME) && in.computerName) {
    s.computer = in.computerName;
  } else {
    char name[256] = {};
    DWORD n = sizeof name;
    if (GetComputerNameA(name, &n)) s.computer = SkipBackslashes(name);
    else ThrowIfOutOfMemory();
  }
  // Tells a missing document name from an empty one: GatherAccounting passes NULL for a missing
  // name, which skips the profile's DOCUMENT rules.
  s.hasDocument = true;
  if ((in.sourceFlags & JIS_DOCUMENTNAME) && in.documentName)
    s.document = in.documentName;
  else if (job && job->pDocument)
    s.document = job->pDocument;
  else if (r.hasDefaultDocName)
    s.document = r.defaultDocName;
  else
    s.hasDocument = false;
  return s;
}

struct Items {
  bool made = false;
  std::string user, computer, port, time, document, application;
};

// The request's port name wins. The local IPv4 address is used only if the port-check library
// accepts the printer and an address is found; otherwise the printer's own port is the answer.
std::string PortSource(const Request &r) {
  if ((r.in.sourceFlags & JIS_PORTNAME) && r.in.portName) return r.in.portName;
  if (!r.getIpDll.empty()) {
    OutsideProc<PFN_IsValidPort> isValidPort(r.getIpDll, "IsValidPort");
    std::string address;
    if (isValidPort && isValidPort(r.in.printerName) && GetLocalIPv4Address(address)) return address;
  }
  return r.PrinterPort();
}

Items MakeItems(const Request &r, const Sources &s) {
  Items it;
  // 0 stands for "no items". GetACP returns the actual code page number, so the SJIS case does not
  // collide with it.
  UINT codePage = 0;
  if (r.jobInfoEnc == "SJIS")
    codePage = GetACP();
  else if (r.jobInfoEnc == "UTF8")
    codePage = CP_UTF8;
  bool ps = r.postScript;
  if (codePage) {
    it.made = true;
    it.user = ConvertJobInfoText(s.user.c_str(), kItemCut, codePage, ps);
    it.computer = ConvertJobInfoText(s.computer.c_str(), kItemCut, codePage, ps);
    it.port = ConvertJobInfoText(PortSource(r).c_str(), kShortItemCut, codePage, ps);
    SYSTEMTIME t;
    GetLocalTime(&t);
    char time[64];
    std::snprintf(time, sizeof time, "%02d:%02d:%02d %04d/%02d/%02d", t.wHour, t.wMinute, t.wSecond, t.wYear,
                  t.wMonth, t.wDay);
    it.time = ConvertJobInfoText(time, kShortItemCut, codePage, ps);
    it.document = ConvertJobInfoText(s.document.c_str(), kItemCut, codePage, ps);
  }
  LPCSTR app = r.in.type == JOBINFO_TYPE_TEXTS ? r.pdfAppName.c_str() : r.in.applicationName;
  // Converted outside the code page test and always with CP_UTF8, whichever encoding the other
  // items use.
  if (r.in.type != JOBINFO_TYPE_JOB && app) it.application = ConvertJobInfoText(app, kItemCut, CP_UTF8, ps);
  return it;
}

void AddItemLine(std::string &out, const char *name, const std::string &value) {
  out += "@PJL QELAUXJOBINFO DATA=\"";
  out += name;
  out += '=';
  out += value;
  out += "\"\r\n";
}

std::string ItemLines(const Request &r, const Items &it) {
  std::string out;
  if (!it.made) return out;
  DWORD f = r.flags;
  if (!(f & JIF_NO_COMPUTERNAME)) AddItemLine(out, "ComputerName", it.computer);
  if (!(f & JIF_NO_USERNAME)) AddItemLine(out, "UserName", it.user);
  if (!(f & JIF_NO_PORTNAME)) AddItemLine(out, "PortName", it.port);
  if (!(f & JIF_NO_RECEPTIONTIME)) AddItemLine(out, "ReceptionTime", it.time);
  if (!(f & JIF_NO_DOCUMENTNAME)) AddItemLine(out, "DocumentName", it.document);
  if (!(f & JIF_NO_MULTIPAGE)) AddItemLine(out, "MultiPage", std::to_string(r.in.multiPage));
  if (r.in.type != JOBINFO_TYPE_JOB && !(f & JIF_NO_APPLICATIONNAME))
    AddItemLine(out, "ApplicationName", it.application);
  return out;
}

// Pushes seven operands: port, computer, multi-page value, job name, account id, user id and 6.
// The older setjobaccount path first pops the 6; its four pops afterwards remove port, computer,
// multi-page value and job name, which relies on setjobaccount consuming the two account operands.
std::string PostScriptBlock(const Items &it, INT multiPage, const std::string &jobName, INT accountId,
                            const std::string &userId) {
  std::string out = "%%BeginNonPPDFeature: JobAccounting 0\r\n";
  out += "(" + it.port + ") (" + it.computer + ") " + std::to_string(multiPage) + " (" + jobName + ") " +
         std::to_string(accountId) + " (" + userId + ") 6\r\n";
  out += "statusdict /setjobaccountextend known{\r\n"
         " statusdict /setjobaccountextend get exec\r\n"
         "}{\r\n"
         " statusdict /setjobaccount known{\r\n"
         "  pop statusdict /setjobaccount get exec pop pop pop pop\r\n"
         " }if\r\n"
         "}ifelse\r\n"
         "%%EndNonPPDFeature\r\n";
  return out;
}

// The first 80 bytes of an accounting text, escaped for the request's mode.
std::string AccountText(const std::string &text, bool postScript) {
  // The cut comes before the escaping, so it can't split an escape sequence, and the escaped text
  // may be longer than 80 bytes.
  return EscapeJobInfoText(text.substr(0, kAccountTextCut), kItemCapacity,
                           postScript ? Escape::PostScript : Escape::PjlPlain);
}

struct Accounting {
  INT accountId = 0;
  std::string userId, jobName;
};

// A configured profile takes precedence: even when it yields 0, the job-accounting library is not
// asked. Only that library can supply a user id of its own; in the other cases the user name
// serves.
void GatherAccounting(const Request &r, const Sources &s, const AccountOutputs &outputs, Accounting &a) {
  bool haveUserId = false;
  if (!r.accProfile.empty()) {
    LPCSTR app = r.in.type == JOBINFO_TYPE_JOB ? nullptr
                 : r.in.type == JOBINFO_TYPE_TEXTS ? r.pdfAppName.c_str()
                                                   : r.in.applicationName;
    a.accountId =
        EvaluateAccessProfile(r.accProfile, s.user.c_str(), s.hasDocument ? s.document.c_str() : nullptr, app);
  } else if (!r.jobAccDll.empty()) {
    OutsideProc<PFN_ReadJobAccountID> read(r.jobAccDll, "ReadJobAccountID");
    JobAccountRecord record{};
    if (read && read(r.in.printerName, 0, &record)) {
      a.accountId = record.AccountId;
      // strnlen bounds the read to the field, should the library leave no zero in it.
      a.userId = AccountText(std::string(record.UserId, strnlen(record.UserId, sizeof record.UserId)), r.postScript);
      haveUserId = true;
    }
  }
  if (!haveUserId) a.userId = AccountText(s.user, r.postScript);
  if (outputs.accountId) *outputs.accountId = a.accountId;
  if (outputs.encryptedId && outputs.encryptedCapacity) {
    outputs.encryptedId[0] = 0;
    OutsideProc<PFN_QEEncryptDataUni> encrypt(r.cptDll, "QEEncryptDataUni");
    if (encrypt) {
      char digits[16];
      int n = std::snprintf(digits, sizeof digits, "%d", a.accountId);
      WCHAR wide[16] = {};
      for (int i = 0; i < n; ++i) wide[i] = WCHAR(digits[i]);
      // A copy, because the library may change it; the zero is then searched for within the
      // caller's real capacity. A failed call or an unterminated result is turned into an empty
      // string.
      DWORD capacity = outputs.encryptedCapacity;
      if (!encrypt(1, wide, DWORD(n), outputs.encryptedId, &capacity) ||
          !memchr(outputs.encryptedId, 0, outputs.encryptedCapacity))
        outputs.encryptedId[0] = 0;
    }
  }
  a.jobName = AccountText(s.hasDocument ? s.document : std::string(), r.postScript);
}

// At its longest: 22 characters of command, 25 for the id part with an eleven-character id, 8 + 80
// for the user, 11 + 80 for the job name and 3 to close, 229 in all, which is
// kAccountLineAllowance. A longer line needs a larger allowance.
std::string AccountLine(const Request &r, const Accounting &a) {
  std::string out = "@PJL QELJOBACCOUNTJOB ";
  if (!(r.flags & JIF_NO_JOBACCOUNTID)) out += "JOBACCOUNTID=" + std::to_string(a.accountId) + " ";
  out += "USERID=\"" + a.userId + "\" JOBNAME=\"" + a.jobName + "\"\r\n";
  return out;
}

DWORD Build(Request &r, char *text, DWORD *textLength, const AccountOutputs &outputs) {
  GlobalBlock jobBlock;
  const JOB_INFO_2A *job = nullptr;
  if (r.in.HasJob()) {
    DWORD rc = FindJob(r, jobBlock, job);
    if (rc != JIR_OK) return rc;
  }
  Sources sources = GatherSources(r, job);
  Items items = MakeItems(r, sources);
  bool accountOutput = !(r.flags & JIF_NO_JOBACCOUNT);

  std::string itemLines;
  size_t needed;
  if (r.postScript) {
    // Measured with empty texts and the one-digit id 0, so the allowance covers ten more id
    // characters and two texts of 160 bytes: 10 + 160 + 160 = 330.
    needed = PostScriptBlock(items, r.in.multiPage, "", 0, "").size() + kPostScriptAllowance;
  } else {
    itemLines = ItemLines(r, items);
    needed = itemLines.size() + (accountOutput ? kAccountLineAllowance : 0);
  }
  // The size stored here includes the terminating zero, whereas the length stored on success does
  // not.
  if (!text || *textLength < needed + 1) {
    *textLength = DWORD(needed + 1);
    return JIR_MORE_DATA;
  }
  // Tested after the size answer, so a caller without its second buffer can still ask for the text
  // size.
  if (outputs.refuseWrite) return JIR_NULL_ARGUMENT;

  Accounting account;
  // Runs even when the accounting text is switched off, as the caller may still want the account
  // id outputs.
  GatherAccounting(r, sources, outputs, account);
  std::string out;
  if (r.postScript) {
    if (accountOutput) out = PostScriptBlock(items, r.in.multiPage, account.jobName, account.accountId, account.userId);
  } else {
    out = itemLines;
    if (accountOutput) out += AccountLine(r, account);
  }
  // The job's texts may have changed since the size was announced.
  if (out.size() + 1 > *textLength) {
    *textLength = DWORD(out.size() + 1);
    return JIR_MORE_DATA;
  }
  std::memcpy(text, out.c_str(), out.size() + 1);
  *textLength = DWORD(out.size());
  return JIR_OK;
}

} // namespace

DWORD BuildJobInfo(INT type, const JobInfoParam *record, char *text, DWORD *textLength,
                   const AccountOutputs &outputs) {
  DWORD rc, error;
  {
    Request request;
    rc = SetUpRequest(type, record, outputs.encryptedId != nullptr, request);
    if (rc == JIR_OK) rc = Build(request, text, textLength, outputs);
    error = GetLastError();
  }
  // Closing the printer and freeing the records keep the failing call's error.
  SetLastError(error);
  return Finish(rc);
}

} // namespace qxji
