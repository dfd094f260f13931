// Access tokens of the process and of impersonating threads: user, groups,
// privileges and session, all following the identity of the kernel base.
#include "paths.h"
#include "security.h"
#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace plat {
namespace {

// Answers the access-token calls from TokenState objects, which record only privilege changes,
// impersonation level and a client's session. The process has one shared state, a thread may have
// its own in t_token, and each Token handle shares ownership of the state it was opened on, so an
// adjustment through one handle shows through the others on that state. User, groups and the
// administrator flag are read afresh from PlatGetIdentity for each query. A state's lock guards
// its changed map, while g_processLock guards which state belongs to the process.
struct PrivilegeName {
  DWORD luid;
  const char16_t *name;
};
constexpr PrivilegeName kPrivileges[] = {
    {2, u"SeCreateTokenPrivilege"},        {3, u"SeAssignPrimaryTokenPrivilege"},
    {4, u"SeLockMemoryPrivilege"},         {5, u"SeIncreaseQuotaPrivilege"},
    {6, u"SeMachineAccountPrivilege"},     {7, u"SeTcbPrivilege"},
    {8, u"SeSecurityPrivilege"},           {9, u"SeTakeOwnershipPrivilege"},
    {10, u"SeLoadDriverPrivilege"},        {11, u"SeSystemProfilePrivilege"},
    {12, u"SeSystemtimePrivilege"},        {13, u"SeProfileSingleProcessPrivilege"},
    {14, u"SeIncreaseBasePriorityPrivilege"}, {15, u"SeCreatePagefilePrivilege"},
    {16, u"SeCreatePermanentPrivilege"},   {17, u"SeBackupPrivilege"},
    {18, u"SeRestorePrivilege"},           {19, u"SeShutdownPrivilege"},
    {20, u"SeDebugPrivilege"},             {21, u"SeAuditPrivilege"},
    {22, u"SeSystemEnvironmentPrivilege"}, {23, u"SeChangeNotifyPrivilege"},
    {24, u"SeRemoteShutdownPrivilege"},    {25, u"SeUndockPrivilege"},
    {28, u"SeManageVolumePrivilege"},      {29, u"SeImpersonatePrivilege"},
    {30, u"SeCreateGlobalPrivilege"},      {33, u"SeIncreaseWorkingSetPrivilege"},
    {34, u"SeTimeZonePrivilege"},          {35, u"SeCreateSymbolicLinkPrivilege"},
};

// Privileges a token holds, with the ones enabled by default.
struct Held {
  DWORD luid;
  bool enabledByDefault;
};
// A luid missing from the list counts as not held, and false means held but disabled. A plain user
// therefore starts with only 23, SeChangeNotifyPrivilege, enabled.
constexpr Held kUserPrivileges[] = {{19, false}, {23, true}, {25, false}, {33, false}, {34, false}};
constexpr Held kAdminPrivileges[] = {{5, false},  {8, false},  {9, false},  {10, false}, {11, false}, {12, false},
                                     {13, false}, {14, false}, {15, false}, {17, false}, {18, false}, {19, false},
                                     {20, false}, {22, false}, {23, true},  {24, false}, {25, false}, {28, false},
                                     {29, true},  {30, true},  {33, false}, {34, false}, {35, false}};

PlatIdentity Identity() {
  PlatIdentity id;
  PlatGetIdentity(&id);
  return id;
}

// Privilege state of one token. Who the token stands for is read from the
// identity at each use, so a test's identity change applies at once.
struct TokenState {
  bool impersonation = false;
  SECURITY_IMPERSONATION_LEVEL level = SecurityAnonymous;
  // Left empty, it lets GetTokenInformation fall back to g_session at query time, so a later
  // PlatSetSessionId still shows through the token.
  std::optional<DWORD> session; // a client's session; none: the process's
  std::mutex lock;
  // An entry with value 0 means explicitly disabled, which differs from having no entry: without
  // one the default from the Held list applies.
  std::map<DWORD, DWORD> changed; // luid -> SE_PRIVILEGE_ENABLED / SE_PRIVILEGE_REMOVED set by adjustment

  // Held privileges with their current attributes.
  std::map<DWORD, DWORD> Privileges() {
    // The caller must hold lock, since changed is read here without taking it. The result is built
    // anew on each call, so a switch of the administrator flag changes the held set while the
    // recorded adjustments stay.
    bool admin = Identity().isAdministrator;
    std::map<DWORD, DWORD> out;
    auto add = [&](const Held &h) {
      DWORD attrs = h.enabledByDefault ? (SE_PRIVILEGE_ENABLED_BY_DEFAULT | SE_PRIVILEGE_ENABLED) : 0;
      auto it = changed.find(h.luid);
      if (it != changed.end()) {
        // A removed privilege is left out entirely, so later lookups and adjustments treat it as
        // one the token never held.
        if (it->second & SE_PRIVILEGE_REMOVED) return;
        // Only the enabled bit is replaced. Disabling luid 23 turns its attributes from 3 into 1,
        // which still says that it is enabled by default.
        attrs = (attrs & ~DWORD(SE_PRIVILEGE_ENABLED)) | (it->second & SE_PRIVILEGE_ENABLED);
      }
      out[h.luid] = attrs;
    };
    if (admin)
      for (auto &h : kAdminPrivileges) add(h);
    else
      for (auto &h : kUserPrivileges) add(h);
    return out;
  }
};

std::atomic<DWORD> g_session{1};
// Counts resets. A reset hook cannot reach the thread_local tokens of other threads, so each
// thread compares this number with its own copy in ThreadState.
std::atomic<unsigned> g_generation{0};
std::mutex g_processLock;
std::shared_ptr<TokenState> &ProcessStateRef() {
  static std::shared_ptr<TokenState> s = std::make_shared<TokenState>();
  return s;
}
std::shared_ptr<TokenState> ProcessState() {
  std::lock_guard<std::mutex> g(g_processLock);
  return ProcessStateRef();
}
ResetHook tokenReset([] {
  g_session = 1;
  ++g_generation;
  std::lock_guard<std::mutex> g(g_processLock);
  // The state is replaced, not cleared: Token handles that are still open keep the old object
  // alive through their shared_ptr and no longer affect the process.
  ProcessStateRef() = std::make_shared<TokenState>();
});

// The thread's impersonation token; dropped when the state was reset since.
struct ThreadToken {
  std::shared_ptr<TokenState> state;
  unsigned generation = 0;
};
thread_local ThreadToken t_token;

std::shared_ptr<TokenState> ThreadState() {
  // A stale token is dropped lazily, on the owning thread's next look, after which the thread
  // counts as not impersonating.
  if (t_token.state && t_token.generation != g_generation) t_token.state.reset();
  return t_token.state;
}

// The thread's impersonation token takes precedence over the process token, so privilege checks
// follow ImpersonateSelf and RevertToSelf.
std::shared_ptr<TokenState> EffectiveState() {
  auto t = ThreadState();
  return t ? t : ProcessState();
}

struct Token : KObject {
  std::shared_ptr<TokenState> state;
  DWORD access = 0;
  const char *Kind() const override { return "Token"; }
};

HANDLE NewToken(std::shared_ptr<TokenState> state, DWORD access) {
  auto t = std::make_unique<Token>();
  t->state = std::move(state);
  // MAXIMUM_ALLOWED is turned into full access here, so TokenOf needs to test only concrete
  // rights.
  t->access = access & MAXIMUM_ALLOWED ? TOKEN_ALL_ACCESS : access;
  HANDLE h = MakeHandle(t.get());
  // Ownership is given up only after MakeHandle has returned, so an exception thrown from it would
  // still free the token.
  t.release();
  return h;
}

// Returns a borrowed pointer, or nullptr with the last error set. Callers can therefore return
// FALSE at once without setting an error themselves.
Token *TokenOf(HANDLE h, DWORD needed) {
  Token *t = FromHandleAs<Token>(h);
  if (!t) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Every requested bit must be present: a handle opened with TOKEN_QUERY alone fails a request
  // for TOKEN_QUERY and TOKEN_ADJUST_PRIVILEGES together.
  if ((t->access & needed) != needed) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return t;
}

// These are the pseudo handle values that GetCurrentProcess and GetCurrentThread return on
// Windows; the open calls below accept no other process or thread.
const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(LONG_PTR(-1));
const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(LONG_PTR(-2));

Caller CallerOf(const PlatIdentity &id) {
  Caller c;
  c.user = UserSidOf(id);
  c.administrator = id.isAdministrator != FALSE;
  for (auto type : {WinWorldSid, WinLocalSid, WinInteractiveSid, WinAuthenticatedUserSid, WinBuiltinUsersSid})
    c.groups.push_back(WellKnownSid(type));
  // The administrators group is present only for an administrator, so CallerIsMember gives the
  // matching answer without a special case.
  if (c.administrator) c.groups.push_back(WellKnownSid(WinBuiltinAdministratorsSid));
  return c;
}

// Token information is written as a fixed part followed by the identifiers it
// points to.
struct InfoWriter {
  Bytes fixed, tail;
  // Positions are kept as offsets because both vectors may still grow and the output address is
  // not known until Write.
  std::vector<std::pair<size_t, size_t>> pointers; // position in fixed -> offset in tail
  // Records where the pointer belongs and appends the identifier to tail. The pointer's place in
  // fixed must already exist by the time of Write, which patches it in the output.
  void PointTo(size_t at, const Bytes &sid) {
    pointers.push_back({at, tail.size()});
    tail.insert(tail.end(), sid.begin(), sid.end());
  }
  DWORD Size() const { return DWORD(fixed.size() + tail.size()); }
  // The output must have room for Size() bytes. With a 16-byte fixed part, a pointer with tail
  // offset 0 is written as out + 16, so the result refers into the caller's own buffer and must
  // not be moved by a plain copy.
  void Write(BYTE *out) const {
    if (!fixed.empty()) std::memcpy(out, fixed.data(), fixed.size());
    if (!tail.empty()) std::memcpy(out + fixed.size(), tail.data(), tail.size());
    for (auto &p : pointers) {
      BYTE *target = out + fixed.size() + p.second;
      std::memcpy(out + p.first, &target, sizeof target);
    }
  }
};

template <class T> void Put(Bytes &b, size_t at, const T &v) {
  // Grows the buffer when needed but never shrinks it, so fields can be put into a part sized
  // beforehand or into an empty one.
  if (b.size() < at + sizeof v) b.resize(at + sizeof v);
  std::memcpy(&b[at], &v, sizeof v);
}

} // namespace

Caller CurrentCaller() { return CallerOf(Identity()); }

bool CallerIsMember(const Caller &caller, const void *sid) {
  if (SidEquals(caller.user.data(), sid)) return true;
  for (auto &g : caller.groups)
    if (SidEquals(g.data(), sid)) return true;
  return false;
}

bool CallerPrivilegeEnabled(DWORD luid) {
  auto state = EffectiveState();
  // Privileges() reads the changed map, so the state's lock is held across the call.
  std::lock_guard<std::mutex> g(state->lock);
  auto privileges = state->Privileges();
  auto it = privileges.find(luid);
  return it != privileges.end() && (it->second & SE_PRIVILEGE_ENABLED);
}

} // namespace plat

using namespace plat;

extern "C" {

void PlatSetSessionId(DWORD sessionId) { g_session = sessionId; }

BOOL WINAPI OpenProcessToken(HANDLE process, DWORD access, PHANDLE token) {
  if (!token) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (process != kCurrentProcess) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *token = NewToken(ProcessState(), access);
  return TRUE;
}

BOOL WINAPI OpenThreadToken(HANDLE thread, DWORD access, BOOL, PHANDLE token) {
  if (!token) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (thread != kCurrentThread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // There is no fallback to the process token here: a thread that is not impersonating gets
  // ERROR_NO_TOKEN.
  auto state = ThreadState();
  if (!state) {
    SetLastError(ERROR_NO_TOKEN);
    return FALSE;
  }
  // An anonymous-level token exists on the thread but cannot be opened.
  if (state->level == SecurityAnonymous) {
    SetLastError(ERROR_CANT_OPEN_ANONYMOUS);
    return FALSE;
  }
  *token = NewToken(state, access);
  return TRUE;
}

BOOL WINAPI ImpersonateSelf(SECURITY_IMPERSONATION_LEVEL level) {
  if (level < SecurityAnonymous || level > SecurityDelegation) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto state = std::make_shared<TokenState>();
  auto process = ProcessState();
  {
    // The new state starts from a copy of the process's adjustments. Later changes to either one
    // do not reach the other, and a token the thread already had is not consulted.
    std::lock_guard<std::mutex> g(process->lock);
    state->changed = process->changed;
  }
  state->impersonation = true;
  state->level = level;
  // The generation is stored with the state, or ThreadState would drop the token at its next look
  // once any reset had happened.
  t_token = {state, g_generation};
  return TRUE;
}

BOOL PlatImpersonateClient(DWORD sessionId) {
  if (!ImpersonateSelf(SecurityImpersonation)) return FALSE;
  // ImpersonateSelf has just stored a fresh state for this thread, so setting the session changes
  // neither the process nor another thread.
  t_token.state->session = sessionId;
  return TRUE;
}

BOOL WINAPI RevertToSelf(void) {
  t_token = {};
  return TRUE;
}

BOOL WINAPI GetTokenInformation(HANDLE h, TOKEN_INFORMATION_CLASS cls, LPVOID info, DWORD length, PDWORD returned) {
  Token *t = TokenOf(h, TOKEN_QUERY);
  if (!t) return FALSE;
  if (!returned) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // One identity snapshot serves the whole query, so user, groups and elevation agree with each
  // other. Privileges() reads the identity again for itself.
  PlatIdentity id = Identity();
  Caller caller = CallerOf(id);
  InfoWriter w;
  // Selects the error for a short buffer: classes that return a single DWORD report
  // ERROR_BAD_LENGTH, those of variable size ERROR_INSUFFICIENT_BUFFER.
  bool fixedSize = false;
  switch (cls) {
    case TokenUser:
    case TokenOwner:
      w.fixed.assign(cls == TokenUser ? sizeof(TOKEN_USER) : sizeof(TOKEN_OWNER), 0);
      w.PointTo(0, caller.user);
      break;
    case TokenGroups: {
      // The count takes 4 bytes and 4 more of padding align the first pointer to 8. With 16-byte
      // entries, group 1 has its pointer at 24 and its attributes at 32.
      w.fixed.assign(8 + sizeof(SID_AND_ATTRIBUTES) * caller.groups.size(), 0);
      Put(w.fixed, 0, DWORD(caller.groups.size()));
      for (size_t i = 0; i < caller.groups.size(); ++i) {
        size_t at = 8 + i * sizeof(SID_AND_ATTRIBUTES);
        w.PointTo(at, caller.groups[i]);
        DWORD attrs = SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED;
        if (SidEquals(caller.groups[i].data(), WellKnownSid(WinBuiltinAdministratorsSid).data())) attrs |= SE_GROUP_OWNER;
        Put(w.fixed, at + 8, attrs);
      }
      break;
    }
    case TokenPrivileges: {
      std::map<DWORD, DWORD> privileges;
      {
        std::lock_guard<std::mutex> g(t->state->lock);
        privileges = t->state->Privileges();
      }
      // These entries hold no pointers and follow the 4-byte count directly, 12 bytes each: five
      // privileges need 4 + 60 = 64 bytes.
      w.fixed.assign(4 + sizeof(LUID_AND_ATTRIBUTES) * privileges.size(), 0);
      Put(w.fixed, 0, DWORD(privileges.size()));
      size_t at = 4;
      for (auto &p : privileges) {
        LUID_AND_ATTRIBUTES la{{p.first, 0}, p.second};
        Put(w.fixed, at, la);
        at += sizeof la;
      }
      break;
    }
    case TokenType:
      fixedSize = true;
      Put(w.fixed, 0, DWORD(t->state->impersonation ? TokenImpersonation : TokenPrimary));
      break;
    case TokenImpersonationLevel:
      // A primary token has no impersonation level, so the query fails instead of returning the
      // unused default.
      if (!t->state->impersonation) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      fixedSize = true;
      Put(w.fixed, 0, DWORD(t->state->level));
      break;
    case TokenSessionId:
      fixedSize = true;
      Put(w.fixed, 0, DWORD(t->state->session.value_or(g_session)));
      break;
    case TokenElevation:
      fixedSize = true;
      Put(w.fixed, 0, DWORD(caller.administrator ? 1 : 0));
      break;
    case TokenIntegrityLevel:
      w.fixed.assign(sizeof(TOKEN_MANDATORY_LABEL), 0);
      w.PointTo(0, WellKnownSid(caller.administrator ? WinHighLabelSid : WinMediumLabelSid));
      Put(w.fixed, 8, DWORD(SE_GROUP_INTEGRITY | SE_GROUP_INTEGRITY_ENABLED));
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
  *returned = w.Size();
  // The needed size is already stored in returned at this point, so a first call with a null
  // buffer fails but tells the caller how much to allocate.
  if (!info || length < w.Size()) {
    SetLastError(fixedSize ? ERROR_BAD_LENGTH : ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  w.Write(static_cast<BYTE *>(info));
  return TRUE;
}

BOOL WINAPI LookupPrivilegeValueW(LPCWSTR system, LPCWSTR name, PLUID luid) {
  if (!name || !luid) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  (void)system; // names are the same on every machine
  for (auto &p : kPrivileges) {
    if (FoldEqual(p.name, name)) {
      *luid = LUID{p.luid, 0};
      return TRUE;
    }
  }
  SetLastError(ERROR_NO_SUCH_PRIVILEGE);
  return FALSE;
}

BOOL WINAPI LookupPrivilegeValueA(LPCSTR system, LPCSTR name, PLUID luid) {
  // The name is checked before it is converted; a null luid is left to the W form, which reports
  // the same error.
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string wide = WideFromAnsi(name);
  (void)system;
  return LookupPrivilegeValueW(nullptr, wide.c_str(), luid);
}

BOOL WINAPI AdjustTokenPrivileges(HANDLE h, BOOL disableAll, PTOKEN_PRIVILEGES newState, DWORD bufferLength,
                                  PTOKEN_PRIVILEGES previous, PDWORD returnLength) {
  // Asking for the previous state reads the token, so it needs TOKEN_QUERY in addition to the
  // right to adjust.
  Token *t = TokenOf(h, TOKEN_ADJUST_PRIVILEGES | (previous ? TOKEN_QUERY : 0));
  if (!t) return FALSE;
  if (!disableAll && !newState) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Held from reading the privileges to storing the changes, so two adjustments of the same state
  // cannot interleave.
  std::lock_guard<std::mutex> g(t->state->lock);
  auto held = t->state->Privileges();
  // The wanted attributes of each privilege the call changes.
  std::map<DWORD, DWORD> wanted;
  bool allAssigned = true;
  if (disableAll) {
    // Disabling everything records 0 for each held privilege, and newState is ignored.
    for (auto &p : held) wanted[p.first] = 0;
  } else {
    for (DWORD i = 0; i < newState->PrivilegeCount; ++i) {
      const LUID_AND_ATTRIBUTES &la = newState->Privileges[i];
      // An entry for a privilege that is not held is skipped, not fatal: the others are still
      // applied and the call returns TRUE with ERROR_NOT_ALL_ASSIGNED.
      if (la.Luid.HighPart != 0 || !held.count(la.Luid.LowPart)) {
        allAssigned = false;
        continue;
      }
      // If a luid is listed twice, the later entry wins.
      wanted[la.Luid.LowPart] = la.Attributes & (SE_PRIVILEGE_ENABLED | SE_PRIVILEGE_REMOVED);
    }
  }
  std::vector<LUID_AND_ATTRIBUTES> changedBefore;
  for (auto &w : wanted) {
    DWORD before = held[w.first];
    // Only real changes are reported as previous state, so enabling a privilege that is already
    // enabled adds no entry. A removal always counts.
    bool differs = (w.second & SE_PRIVILEGE_REMOVED) || (before & SE_PRIVILEGE_ENABLED) != (w.second & SE_PRIVILEGE_ENABLED);
    if (differs) changedBefore.push_back({{w.first, 0}, DWORD(before & SE_PRIVILEGE_ENABLED)});
  }
  if (previous) {
    // Room for one entry is demanded even when nothing changes, so the smallest accepted buffer is
    // 4 + 12 = 16 bytes.
    DWORD need = DWORD(4 + sizeof(LUID_AND_ATTRIBUTES) * std::max<size_t>(changedBefore.size(), 1));
    if (returnLength) *returnLength = need;
    // This failure comes before anything is stored, so the token is unchanged and the caller can
    // retry with a larger buffer.
    if (bufferLength < need) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    previous->PrivilegeCount = DWORD(changedBefore.size());
    for (size_t i = 0; i < changedBefore.size(); ++i) previous->Privileges[i] = changedBefore[i];
  }
  for (auto &w : wanted) t->state->changed[w.first] = w.second;
  // Set on success too, because TRUE alone does not tell the caller whether all privileges were
  // assigned.
  SetLastError(allAssigned ? ERROR_SUCCESS : ERROR_NOT_ALL_ASSIGNED);
  return TRUE;
}

BOOL WINAPI CheckTokenMembership(HANDLE h, PSID sid, PBOOL isMember) {
  // The identifier's size is checked first, since CallerIsMember compares it without a length.
  if (!isMember || !SidSize(sid, SECURITY_MAX_SID_SIZE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (h) {
    Token *t = TokenOf(h, TOKEN_QUERY);
    if (!t) return FALSE;
    // Membership is checked against an impersonation token only.
    if (!t->state->impersonation) {
      SetLastError(ERROR_NO_IMPERSONATION_TOKEN);
      return FALSE;
    }
  }
  *isMember = CallerIsMember(CurrentCaller(), sid) ? TRUE : FALSE;
  return TRUE;
}

BOOL WINAPI IsUserAnAdmin(void) { return Identity().isAdministrator ? TRUE : FALSE; }

BOOL WINAPI ProcessIdToSessionId(DWORD, DWORD *session) {
  if (!session) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *session = g_session;
  return TRUE;
}

} // extern "C"
