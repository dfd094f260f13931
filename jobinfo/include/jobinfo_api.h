// Interface of the job-information library (yrjobinf), which callers load at
// run time and bind by name: the request records, flag words, result codes
// and the exports' signatures.
#pragma once
#include "winapi.h"

// Request types (the first argument of the exports).
#define JOBINFO_TYPE_JOB 0             // job by id, no application name
#define JOBINFO_TYPE_TEXTS 1           // texts given, application from the capability file
#define JOBINFO_TYPE_JOB_APP 2         // job by id, application name given
#define JOBINFO_TYPE_TEXTS_APP 3       // texts and application name given
#define JOBINFO_TYPE_ACCESS_CONTROL 4  // GetJobInfoAccessCtrlCmd only

// Flags: a set bit switches an item off unless said otherwise.
#define JIF_ENUMERATE_JOBS 0x001   // the first spooling or printing job instead of JobId
#define JIF_NO_DOCUMENTNAME 0x002
#define JIF_NO_COMPUTERNAME 0x004
#define JIF_NO_USERNAME 0x008
#define JIF_NO_PORTNAME 0x010
#define JIF_NO_RECEPTIONTIME 0x020
#define JIF_NO_MULTIPAGE 0x040
#define JIF_POSTSCRIPT 0x080       // PostScript job-accounting block instead of PJL lines
#define JIF_NO_DEFAULT_DOCNAME 0x100
#define JIF_NO_APPLICATIONNAME 0x200
#define JIF_NO_JOBACCOUNT 0x400
#define JIF_NO_JOBACCOUNTID 0x800

// SourceFlags of types 1 and 3: which of the record's texts are used.
#define JIS_DOCUMENTNAME 0x1
#define JIS_COMPUTERNAME 0x2
#define JIS_USERNAME 0x4
#define JIS_PORTNAME 0x8

// AccessFlags of type 4.
#define JIA_ACCOUNT 0x1  // ACCOUNT/PASSWORD form, else the ID form
#define JIA_PCFAX 0x2    // PC-fax job, else a print job

// Result codes of the three exports.
#define JIR_OK 0
#define JIR_MORE_DATA 1  // buffer NULL or too small: the needed size is stored
#define JIR_NO_MEMORY 2
#define JIR_BAD_TYPE 3
#define JIR_NULL_ARGUMENT 4
#define JIR_NOT_NT 5
#define JIR_NO_PROCESS_INFO 6
#define JIR_NO_CAPABILITY 7
#define JIR_SYSTEM_CALL 8
#define JIR_NO_DRIVER_PATH 10
#define JIR_NO_CPT_DLL 11

// The request record, one layout per request type (x64 offsets asserted).
typedef struct JobInfoParam0 {
  LPCSTR PrinterName;
  LPCSTR CapabilityFilePath;
  DWORD JobId;
  INT MultiPage;
  DWORD Flags;
} JobInfoParam0;

typedef struct JobInfoParam1 {
  LPCSTR PrinterName;
  LPCSTR CapabilityFilePath;
  LPCSTR DocumentName;
  LPCSTR ComputerName;
  LPCSTR UserName;
  LPCSTR PortName;
  INT MultiPage;
  DWORD Flags;
  DWORD SourceFlags;
} JobInfoParam1;

typedef struct JobInfoParam2 {
  LPCSTR PrinterName;
  LPCSTR CapabilityFilePath;
  DWORD JobId;
  INT MultiPage;
  LPCSTR ApplicationName;
  DWORD Flags;
} JobInfoParam2;

typedef struct JobInfoParam3 {
  LPCSTR PrinterName;
  LPCSTR CapabilityFilePath;
  LPCSTR DocumentName;
  LPCSTR ComputerName;
  LPCSTR UserName;
  LPCSTR PortName;
  INT MultiPage;
  LPCSTR ApplicationName;
  DWORD Flags;
  DWORD SourceFlags;
} JobInfoParam3;

typedef struct JobInfoParam4 {
  LPCSTR PrinterName;
  LPCSTR CapabilityFilePath;
  DWORD JobId;
  INT MultiPage;
  LPCSTR ApplicationName;
  DWORD AccessFlags;
  LPCSTR Account;
  LPCSTR Password;
  DWORD Flags;
} JobInfoParam4;

typedef union JobInfoParam {
  JobInfoParam0 Type0;
  JobInfoParam1 Type1;
  JobInfoParam2 Type2;
  JobInfoParam3 Type3;
  JobInfoParam4 Type4;
} JobInfoParam;

static_assert(sizeof(JobInfoParam0) == 32 && offsetof(JobInfoParam0, PrinterName) == 0 &&
              offsetof(JobInfoParam0, CapabilityFilePath) == 8 && offsetof(JobInfoParam0, JobId) == 16 &&
              offsetof(JobInfoParam0, MultiPage) == 20 && offsetof(JobInfoParam0, Flags) == 24);
static_assert(sizeof(JobInfoParam1) == 64 && offsetof(JobInfoParam1, PrinterName) == 0 &&
              offsetof(JobInfoParam1, CapabilityFilePath) == 8 && offsetof(JobInfoParam1, DocumentName) == 16 &&
              offsetof(JobInfoParam1, ComputerName) == 24 && offsetof(JobInfoParam1, UserName) == 32 &&
              offsetof(JobInfoParam1, PortName) == 40 && offsetof(JobInfoParam1, MultiPage) == 48 &&
              offsetof(JobInfoParam1, Flags) == 52 && offsetof(JobInfoParam1, SourceFlags) == 56);
static_assert(sizeof(JobInfoParam2) == 40 && offsetof(JobInfoParam2, PrinterName) == 0 &&
              offsetof(JobInfoParam2, CapabilityFilePath) == 8 && offsetof(JobInfoParam2, JobId) == 16 &&
              offsetof(JobInfoParam2, MultiPage) == 20 && offsetof(JobInfoParam2, ApplicationName) == 24 &&
              offsetof(JobInfoParam2, Flags) == 32);
static_assert(sizeof(JobInfoParam3) == 72 && offsetof(JobInfoParam3, PrinterName) == 0 &&
              offsetof(JobInfoParam3, CapabilityFilePath) == 8 && offsetof(JobInfoParam3, DocumentName) == 16 &&
              offsetof(JobInfoParam3, ComputerName) == 24 && offsetof(JobInfoParam3, UserName) == 32 &&
              offsetof(JobInfoParam3, PortName) == 40 && offsetof(JobInfoParam3, MultiPage) == 48 &&
              offsetof(JobInfoParam3, ApplicationName) == 56 && offsetof(JobInfoParam3, Flags) == 64 &&
              offsetof(JobInfoParam3, SourceFlags) == 68);
static_assert(sizeof(JobInfoParam4) == 64 && offsetof(JobInfoParam4, PrinterName) == 0 &&
              offsetof(JobInfoParam4, CapabilityFilePath) == 8 && offsetof(JobInfoParam4, JobId) == 16 &&
              offsetof(JobInfoParam4, MultiPage) == 20 && offsetof(JobInfoParam4, ApplicationName) == 24 &&
              offsetof(JobInfoParam4, AccessFlags) == 32 && offsetof(JobInfoParam4, Account) == 40 &&
              offsetof(JobInfoParam4, Password) == 48 && offsetof(JobInfoParam4, Flags) == 56);
static_assert(sizeof(JobInfoParam) == 72);

// Answer of GetPrintingApplication.
#define PRINTING_APP_FIELD 60
typedef struct PrintingApplicationInfo {
  char Description[PRINTING_APP_FIELD];  // FileDescription of the executable, NUL-terminated
  char Module[PRINTING_APP_FIELD];       // the executable's file name, NUL-terminated
} PrintingApplicationInfo;
static_assert(sizeof(PrintingApplicationInfo) == 120 && offsetof(PrintingApplicationInfo, Description) == 0 &&
              offsetof(PrintingApplicationInfo, Module) == 60);

// The record that the job-accounting library's ReadJobAccountID fills.
#define JOB_ACCOUNT_USERID_BYTES 256
typedef struct JobAccountRecord {
  INT AccountId;
  char UserId[JOB_ACCOUNT_USERID_BYTES];  // NUL-terminated within the field
} JobAccountRecord;
static_assert(sizeof(JobAccountRecord) == 260 && offsetof(JobAccountRecord, AccountId) == 0 &&
              offsetof(JobAccountRecord, UserId) == 4);

// Exports of yrjobinf.
typedef DWORD (*PFN_GetJobInfoCmd)(INT type, JobInfoParam *request, char *text, DWORD *textLength);
typedef DWORD (*PFN_GetJobInfoAccessCtrlCmd)(INT type, JobInfoParam *request, char *text, DWORD *textLength,
                                             char *command, DWORD *commandLength);
typedef DWORD (*PFN_GetPrintingApplication)(INT flag, char *info, DWORD *size);

// Exports of the outside libraries the job-information library loads.
// Job-accounting library: nonzero when it filled the record.
typedef BOOL (*PFN_ReadJobAccountID)(LPCSTR printerName, DWORD reserved, JobAccountRecord *record);
// Port-check library: nonzero when the port's local IPv4 address is sent as the port name.
typedef BOOL (*PFN_IsValidPort)(LPCSTR printerName);
// Id-encryption library: mode 1, the id as UTF-16 text of length characters;
// writes NUL-terminated ASCII text fitting *capacity bytes; nonzero on success.
typedef BOOL (*PFN_QEEncryptDataUni)(DWORD mode, LPCWSTR text, DWORD length, char *out, DWORD *capacity);
// Profile-decryption library "qecptdat.dll": nonzero when target holds the
// decrypted profile.
typedef BOOL (*PFN_QEDecryptFile)(LPCSTR source, LPCSTR target, LPCSTR key);
