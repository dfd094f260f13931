// Registry kept in an SQLite database in the machine root
// (Windows\System32\config\registry.db), in WAL mode with a busy timeout so
// several processes can use it at once; every change is one transaction.
//
// Keys form a tree of rows (parent id, name, upper-case name for lookups);
// HKEY_LOCAL_MACHINE and HKEY_USERS are the two roots. HKEY_CURRENT_USER is
// HKEY_USERS\<user name of the current identity>, HKEY_CLASSES_ROOT is
// HKEY_LOCAL_MACHINE\Software\Classes. Subkeys enumerate in name order without
// case, values in the order they were first set.
//
// Each process keeps one connection with its statements prepared once, and
// caches what it reads (key ids, values, subkey and value lists). A change
// counter in a small shared file beside the database (registry.chg, mapped
// into every process) is raised after each committed change; a process drops
// its caches whenever the counter differs from the one they were filled at,
// so a change made by any process is seen by the next call everywhere.
#include "winreg.h"
#include "textfold.h"
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using WString = std::u16string;
constexpr int64_t kMachineRoot = 1;
constexpr int64_t kUsersRoot = 2;
constexpr size_t kMaxKeyName = 255;
constexpr size_t kMaxValueName = 16383;
constexpr REGSAM kMaximumAllowed = 0x02000000;

// ---- the database connection of this process ----

using Bytes = std::vector<BYTE>;

struct CachedValue {
  DWORD type = REG_NONE;
  Bytes data;
};
struct ListedValue {
  std::u16string name;
  CachedValue value;
};
struct ListedKey {
  std::u16string name, cls;
  int64_t mtime = 0;
};

struct Connection {
  sqlite3 *db = nullptr;
  std::string root; // machine root the connection belongs to
  pid_t pid = 0;
  uid_t euid = 0; // the host user the root was checked for
  bool readOnly = false; // a store that cannot be written, read as it is
  uint64_t generation = 1;
  std::map<const char *, sqlite3_stmt *> statements; // by SQL text
  std::map<const char *, bool> busy;
  // Shared change counter (nullptr when it cannot be mapped: nothing is
  // cached then) and the value the caches below were filled at.
  std::atomic<uint64_t> *counter = nullptr;
  uint64_t seen = 0;
  std::map<std::pair<int64_t, std::string>, int64_t> children; // (parent, fold) -> id, 0 absent
  std::map<int64_t, bool> keys;                                // id -> exists
  std::map<std::pair<int64_t, std::string>, std::optional<CachedValue>> values; // (key, fold)
  std::map<int64_t, std::vector<ListedValue>> valueLists;
  std::map<int64_t, std::vector<ListedKey>> keyLists;
  // Registry batches open (on the thread holding Mutex()); whether the
  // outermost wrote; changes made or undone inside batches, for this
  // process's caches only (others see the batch when it is kept).
  int batches = 0;
  bool batchWrote = false;
  uint64_t local = 0;

  void ClearCaches() {
    children.clear();
    keys.clear();
    values.clear();
    valueLists.clear();
    keyLists.clear();
  }
  bool Caching() const { return counter != nullptr; }
  // Drops the caches when the store changed since they were filled.
  void Sync() {
    if (!counter) return;
    uint64_t now = counter->load(std::memory_order_acquire);
    if (now != seen) {
      ClearCaches();
      seen = now;
    }
  }
  // After a committed change: every process (this one too) reads afresh;
  // inside a batch, this process only, the others once the batch is kept.
  void Changed() {
    ClearCaches();
    if (batches) {
      batchWrote = true;
      ++local;
    } else if (counter) {
      seen = counter->fetch_add(1, std::memory_order_acq_rel) + 1;
    }
  }
};

std::recursive_mutex &Mutex() {
  static std::recursive_mutex m;
  return m;
}
Connection &Conn() {
  static Connection c;
  return c;
}

// Drops the connection; handles opened on it become invalid. A connection
// inherited across fork is abandoned, never closed.
void Drop(Connection &c) {
  bool own = c.pid == getpid();
  if (c.db && own) {
    for (auto &[sql, st] : c.statements) sqlite3_finalize(st);
    sqlite3_close_v2(c.db);
  }
  c.statements.clear();
  c.busy.clear();
  if (c.counter && own) munmap(c.counter, sizeof(uint64_t));
  c.counter = nullptr;
  c.ClearCaches();
  c.db = nullptr;
  c.readOnly = false;
  c.root.clear();
  ++c.generation;
}

plat::ResetHook g_reset([] {
  std::lock_guard<std::recursive_mutex> g(Mutex());
  Drop(Conn());
});

// The shared change counter beside the store at `host`, mapped; nullptr when
// the file cannot be made or mapped.
std::atomic<uint64_t> *MapCounter(const std::string &host) {
  static_assert(sizeof(std::atomic<uint64_t>) == sizeof(uint64_t) && std::atomic<uint64_t>::is_always_lock_free);
  int fd = open((host.substr(0, host.rfind('.')) + ".chg").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  struct stat st {};
  void *p = MAP_FAILED;
  if (fstat(fd, &st) == 0 && (st.st_size >= off_t(sizeof(uint64_t)) || ftruncate(fd, sizeof(uint64_t)) == 0))
    p = mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  return p == MAP_FAILED ? nullptr : static_cast<std::atomic<uint64_t> *>(p);
}

// A statement of the connection, prepared on first use and reset (bindings
// cleared) when done. A statement still in use further up the stack is
// prepared afresh for the nested use.
class Stmt {
public:
  Stmt(sqlite3 *db, const char *sql) : sql_(sql) {
    Connection &c = Conn();
    if (db == c.db && !c.busy[sql]) {
      auto it = c.statements.find(sql);
      if (it != c.statements.end()) {
        st_ = it->second;
      } else {
        rc_ = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st_, nullptr);
        if (rc_ == SQLITE_OK) {
          try {
            c.statements[sql] = st_;
          } catch (const std::bad_alloc &) {
            sqlite3_finalize(st_);
            throw;
          }
        }
      }
      cached_ = rc_ == SQLITE_OK;
      if (cached_) c.busy[sql] = true;
    } else {
      rc_ = sqlite3_prepare_v2(db, sql, -1, &st_, nullptr);
    }
  }
  ~Stmt() {
    if (!cached_) {
      sqlite3_finalize(st_);
      return;
    }
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
    Conn().busy[sql_] = false;
  }
  Stmt(const Stmt &) = delete;
  Stmt &operator=(const Stmt &) = delete;
  bool ok() const { return rc_ == SQLITE_OK; }
  Stmt &bind(int i, int64_t v) { sqlite3_bind_int64(st_, i, v); return *this; }
  Stmt &bind(int i, const std::string &v) {
    sqlite3_bind_text(st_, i, v.data(), int(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt &bindBlob(int i, const Bytes &v) {
    sqlite3_bind_blob(st_, i, v.empty() ? "" : static_cast<const void *>(v.data()), int(v.size()),
                      SQLITE_TRANSIENT);
    return *this;
  }
  // true while a row is available; false at the end or on error (see rc()).
  bool step() {
    if (!st_) return false;
    rc_ = sqlite3_step(st_);
    return rc_ == SQLITE_ROW;
  }
  int rc() const { return rc_; }
  bool done() const { return rc_ == SQLITE_DONE; }
  int64_t i64(int col) const { return sqlite3_column_int64(st_, col); }
  std::string text(int col) const {
    const unsigned char *t = sqlite3_column_text(st_, col);
    return t ? std::string(reinterpret_cast<const char *>(t), size_t(sqlite3_column_bytes(st_, col))) : "";
  }
  Bytes blob(int col) const {
    const BYTE *b = static_cast<const BYTE *>(sqlite3_column_blob(st_, col));
    return b ? Bytes(b, b + sqlite3_column_bytes(st_, col)) : Bytes();
  }

private:
  const char *sql_;
  sqlite3_stmt *st_ = nullptr;
  int rc_ = SQLITE_OK;
  bool cached_ = false;
};

LSTATUS SqlError(int rc) {
  switch (rc & 0xFF) {
  case SQLITE_BUSY:
  case SQLITE_LOCKED: return ERROR_BUSY;
  case SQLITE_CORRUPT:
  case SQLITE_NOTADB: return ERROR_REGISTRY_CORRUPT;
  case SQLITE_FULL: return ERROR_DISK_FULL;
  case SQLITE_CANTOPEN:
  case SQLITE_PERM:
  case SQLITE_READONLY: return ERROR_ACCESS_DENIED;
  default: return ERROR_GEN_FAILURE;
  }
}

bool Exec(sqlite3 *db, const char *sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL,"
    " name TEXT NOT NULL, fold TEXT NOT NULL, class TEXT NOT NULL DEFAULT '', mtime INTEGER NOT NULL DEFAULT 0,"
    " UNIQUE(parent, fold));"
    "CREATE TABLE IF NOT EXISTS vals(id INTEGER PRIMARY KEY AUTOINCREMENT, key INTEGER NOT NULL,"
    " name TEXT NOT NULL, fold TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE(key, fold));"
    "INSERT OR IGNORE INTO keys(id, parent, name, fold) VALUES"
    " (1, 0, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE'), (2, 0, 'HKEY_USERS', 'HKEY_USERS');";

// The connection for the current machine root, opened on first use, its
// caches brought up to date. The caller holds Mutex().
LSTATUS Open(sqlite3 *&out) {
  Connection &c = Conn();
  // A connection serves the process and host user whose root it was opened
  // for, who was checked then: any other asks afresh.
  const char *root = PlatGetMachineRoot();
  if (c.db && (c.pid != getpid() || c.euid != geteuid() || c.root != root)) Drop(c);
  if (!c.db && plat::CheckMachineRoot() == ERROR_ACCESS_DENIED) return ERROR_ACCESS_DENIED;
  if (!c.db) {
    std::string host;
    if (!plat::RootStorePath(u"C:\\Windows\\System32\\config\\registry.db", host)) return GetLastError();
    sqlite3 *db = nullptr;
    static const std::string setup =
        std::string("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; BEGIN IMMEDIATE;") + kSchema + "COMMIT;";
    if (int rc = plat::OpenRootStore(host, setup.c_str(), &db); rc != SQLITE_OK) return SqlError(rc);
    c.db = db;
    c.readOnly = sqlite3_db_readonly(db, "main") == 1;
    c.root = root;
    c.pid = getpid();
    c.euid = geteuid();
    c.counter = MapCounter(host);
    c.seen = c.counter ? c.counter->load(std::memory_order_acquire) : 0;
  }
  c.Sync();
  out = c.db;
  return ERROR_SUCCESS;
}

// One transaction, or a savepoint inside an open batch; rolled back unless
// committed. A committed write raises the change counter. A write on a store
// that cannot be written is refused before it begins.
class Txn {
public:
  Txn(sqlite3 *db, bool write) : db_(db), write_(write), inBatch_(Conn().batches > 0) {
    if (write && Conn().readOnly) return;
    ok_ = Run(inBatch_ ? "SAVEPOINT txn" : write ? "BEGIN IMMEDIATE" : "BEGIN");
    // A change may be committed but not yet counted: a write reads afresh.
    if (ok_ && write) Conn().ClearCaches();
  }
  ~Txn() {
    if (!ok_ || committed_) return;
    // Nothing of ours allocated while unwinding.
    sqlite3_exec(db_, inBatch_ ? "ROLLBACK TO txn; RELEASE txn" : "ROLLBACK", nullptr, nullptr, nullptr);
    // What the caches learnt inside the transaction went with it.
    if (write_) Conn().ClearCaches();
  }
  bool ok() const { return ok_; }
  LSTATUS commit() {
    if (!Run(inBatch_ ? "RELEASE txn" : "COMMIT")) return SqlError(sqlite3_extended_errcode(db_));
    committed_ = true;
    if (write_) Conn().Changed();
    return ERROR_SUCCESS;
  }
  LSTATUS error() const {
    return write_ && Conn().readOnly ? ERROR_ACCESS_DENIED : SqlError(sqlite3_extended_errcode(db_));
  }

private:
  bool Run(const char *sql) {
    Stmt s(db_, sql);
    s.step();
    return s.done();
  }
  sqlite3 *db_;
  bool write_, inBatch_;
  bool ok_ = false;
  bool committed_ = false;
};

int64_t NowFileTime() {
  using namespace std::chrono;
  auto since1970 = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  return since1970 * 10 + 116444736000000000LL;
}

std::string Utf8(std::u16string_view s) { return plat::ToUtf8(s); }
std::string FoldKey(std::u16string_view s) { return plat::ToUtf8(plat::Fold(s)); }

// ---- keys and handles ----

struct RegKey : plat::KObject {
  int64_t id = 0;
  REGSAM access = 0;
  uint64_t generation = 0;
  const char *Kind() const override { return "registry key"; }
};

// Generic rights and MAXIMUM_ALLOWED become the key rights they stand for.
REGSAM Normalize(REGSAM sam) {
  REGSAM out = sam & ~REGSAM(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | kMaximumAllowed);
  if (sam & GENERIC_READ) out |= KEY_READ;
  if (sam & GENERIC_WRITE) out |= KEY_WRITE;
  if (sam & GENERIC_EXECUTE) out |= KEY_EXECUTE;
  if (sam & (GENERIC_ALL | kMaximumAllowed)) out |= KEY_ALL_ACCESS;
  return out;
}

bool IsPredefined(HKEY h) {
  auto v = reinterpret_cast<ULONG_PTR>(h);
  return v >= reinterpret_cast<ULONG_PTR>(HKEY_CLASSES_ROOT) && v <= reinterpret_cast<ULONG_PTR>(HKEY_USERS);
}

std::vector<WString> SplitPath(std::u16string_view path) {
  std::vector<WString> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(u'\\', start);
    if (end == std::u16string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

LSTATUS CheckPath(std::u16string_view path, std::vector<WString> &parts) {
  if (!path.empty() && path[0] == u'\\') return ERROR_BAD_PATHNAME;
  parts = SplitPath(path);
  for (const WString &p : parts)
    if (p.size() > kMaxKeyName) return ERROR_INVALID_PARAMETER;
  return ERROR_SUCCESS;
}

// Child key id, 0 when absent, -1 on a database error.
int64_t Child(sqlite3 *db, int64_t parent, std::u16string_view name) {
  Connection &c = Conn();
  std::pair<int64_t, std::string> at{parent, FoldKey(name)};
  if (auto it = c.children.find(at); it != c.children.end()) return it->second;
  Stmt s(db, "SELECT id FROM keys WHERE parent = ?1 AND fold = ?2");
  s.bind(1, parent).bind(2, at.second);
  int64_t id = s.step() ? s.i64(0) : s.done() ? 0 : -1;
  if (id >= 0 && c.Caching()) c.children.emplace(std::move(at), id);
  return id;
}

bool KeyExists(sqlite3 *db, int64_t id) {
  Connection &c = Conn();
  if (auto it = c.keys.find(id); it != c.keys.end()) return it->second;
  Stmt s(db, "SELECT 1 FROM keys WHERE id = ?1");
  s.bind(1, id);
  bool exists = s.step();
  if ((exists || s.done()) && c.Caching()) c.keys[id] = exists;
  return exists;
}

// Walks or creates the path below `id` inside a write transaction.
LSTATUS CreatePath(sqlite3 *db, int64_t &id, const std::vector<WString> &parts, const WString &cls,
                   bool &created) {
  created = false;
  for (size_t i = 0; i < parts.size(); ++i) {
    int64_t child = Child(db, id, parts[i]);
    if (child < 0) return SqlError(sqlite3_extended_errcode(db));
    if (child == 0) {
      Stmt ins(db, "INSERT INTO keys(parent, name, fold, class, mtime) VALUES(?1, ?2, ?3, ?4, ?5)");
      ins.bind(1, id).bind(2, Utf8(parts[i])).bind(3, FoldKey(parts[i]));
      ins.bind(4, i + 1 == parts.size() ? Utf8(cls) : std::string()).bind(5, NowFileTime());
      ins.step();
      if (!ins.done()) return SqlError(ins.rc());
      child = sqlite3_last_insert_rowid(db);
      created = true;
    }
    id = child;
  }
  return ERROR_SUCCESS;
}

std::u16string CurrentUserKeyName() {
  PlatIdentity ident{};
  PlatGetIdentity(&ident);
  const char *user = ident.userName && *ident.userName ? ident.userName : ".DEFAULT";
  return plat::FromUtf8(user);
}

// Key id and access behind a handle; the caller holds Mutex().
LSTATUS Resolve(HKEY h, sqlite3 *&db, int64_t &id, REGSAM &access) {
  if (!IsPredefined(h)) {
    RegKey *k = plat::FromHandleAs<RegKey>(h);
    if (!k) return ERROR_INVALID_HANDLE;
    // Handles die with the connection they were opened on (new machine root).
    if (LSTATUS e = Open(db)) return e;
    if (k->generation != Conn().generation) return ERROR_INVALID_HANDLE;
    if (!KeyExists(db, k->id)) return ERROR_KEY_DELETED;
    id = k->id;
    access = k->access;
    return ERROR_SUCCESS;
  }
  if (LSTATUS e = Open(db)) return e;
  access = KEY_ALL_ACCESS;
  std::vector<WString> path;
  if (h == HKEY_LOCAL_MACHINE) {
    id = kMachineRoot;
    return ERROR_SUCCESS;
  }
  if (h == HKEY_USERS) {
    id = kUsersRoot;
    return ERROR_SUCCESS;
  }
  if (h == HKEY_CLASSES_ROOT) {
    id = kMachineRoot;
    path = {u"Software", u"Classes"};
  } else if (h == HKEY_CURRENT_USER) {
    id = kUsersRoot;
    path = {CurrentUserKeyName()};
  } else {
    return ERROR_INVALID_HANDLE;
  }
  // The roots below the hives always exist.
  int64_t found = id;
  for (const WString &p : path) {
    found = Child(db, found, p);
    if (found <= 0) break;
  }
  if (found > 0) {
    id = found;
    return ERROR_SUCCESS;
  }
  // A store that cannot be written lacks it as it lacks any other key.
  if (Conn().readOnly) return found < 0 ? SqlError(sqlite3_extended_errcode(db)) : ERROR_FILE_NOT_FOUND;
  Txn t(db, true);
  if (!t.ok()) return t.error();
  bool created;
  if (LSTATUS e = CreatePath(db, id, path, WString(), created)) return e;
  return t.commit();
}

// The key behind a handle, checked for the access the operation needs.
LSTATUS Use(HKEY h, REGSAM need, sqlite3 *&db, int64_t &id) {
  REGSAM access = 0;
  if (LSTATUS e = Resolve(h, db, id, access)) return e;
  return (access & need) == need ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

bool IsHiveRoot(sqlite3 *db, int64_t id) {
  if (id == kMachineRoot || id == kUsersRoot) return true;
  Stmt s(db, "SELECT parent FROM keys WHERE id = ?1");
  s.bind(1, id);
  return s.step() && s.i64(0) == kUsersRoot;
}

HKEY NewHandle(int64_t id, REGSAM access) {
  auto k = std::make_unique<RegKey>();
  k->id = id;
  k->access = access;
  k->generation = Conn().generation;
  HKEY h = static_cast<HKEY>(plat::MakeHandle(k.get()));
  k.release(); // the handle owns it now
  return h;
}

void Touch(sqlite3 *db, int64_t id) {
  Stmt s(db, "UPDATE keys SET mtime = ?1 WHERE id = ?2");
  s.bind(1, NowFileTime()).bind(2, id);
  s.step();
}

// ---- values ----

struct Value {
  WString name;
  DWORD type = REG_NONE;
  Bytes data;
};

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

Bytes WideBytesToAnsi(const Bytes &data) {
  WString w(data.size() / 2, u'\0');
  std::memcpy(w.data(), data.data(), w.size() * 2);
  std::string a = plat::WideToMb(w);
  return Bytes(a.begin(), a.end());
}

Bytes AnsiBytesToWide(const BYTE *data, DWORD size) {
  WString w = plat::MbToWide(std::string_view(reinterpret_cast<const char *>(data), size));
  Bytes out(w.size() * 2);
  std::memcpy(out.data(), w.data(), out.size());
  return out;
}

// Copies data under the size protocol: sizes in bytes; without a buffer only
// the size is answered; a short buffer gets ERROR_MORE_DATA and the size.
LSTATUS PutData(const Bytes &data, LPBYTE out, LPDWORD cb) {
  if (!cb) return out ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  DWORD have = *cb;
  *cb = DWORD(data.size());
  if (!out) return ERROR_SUCCESS;
  if (have < data.size()) return ERROR_MORE_DATA;
  if (!data.empty()) std::memcpy(out, data.data(), data.size());
  return ERROR_SUCCESS;
}

// Copies a name into a buffer counted in characters including the NUL; on
// success the count excludes the NUL.
template <class C> LSTATUS PutName(const std::basic_string<C> &name, C *out, LPDWORD cch) {
  if (!out || !cch) return ERROR_INVALID_PARAMETER;
  if (name.size() + 1 > *cch) return ERROR_MORE_DATA;
  std::copy(name.begin(), name.end(), out);
  out[name.size()] = 0;
  *cch = DWORD(name.size());
  return ERROR_SUCCESS;
}

LSTATUS GetValue(HKEY h, std::u16string_view name, Value &v) {
  sqlite3 *db;
  int64_t id;
  if (LSTATUS e = Use(h, KEY_QUERY_VALUE, db, id)) return e;
  Connection &c = Conn();
  std::pair<int64_t, std::string> at{id, FoldKey(name)};
  auto it = c.values.find(at);
  if (it == c.values.end()) {
    Stmt s(db, "SELECT type, data FROM vals WHERE key = ?1 AND fold = ?2");
    s.bind(1, id).bind(2, at.second);
    std::optional<CachedValue> found;
    if (s.step()) found = CachedValue{DWORD(s.i64(0)), s.blob(1)};
    else if (!s.done()) return SqlError(s.rc());
    if (!c.Caching()) {
      if (!found) return ERROR_FILE_NOT_FOUND;
      v = Value{WString(name), found->type, std::move(found->data)};
      return ERROR_SUCCESS;
    }
    it = c.values.emplace(std::move(at), std::move(found)).first;
  }
  if (!it->second) return ERROR_FILE_NOT_FOUND;
  v = Value{WString(name), it->second->type, it->second->data};
  return ERROR_SUCCESS;
}

LSTATUS SetValue(HKEY h, std::u16string_view name, DWORD type, Bytes data) {
  if (name.size() > kMaxValueName) return ERROR_INVALID_PARAMETER;
  sqlite3 *db;
  int64_t id;
  if (LSTATUS e = Use(h, KEY_SET_VALUE, db, id)) return e;
  Txn t(db, true);
  if (!t.ok()) return t.error();
  if (!KeyExists(db, id)) return ERROR_KEY_DELETED;
  Stmt s(db,
         "INSERT INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
         " ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
  s.bind(1, id).bind(2, Utf8(name)).bind(3, FoldKey(name)).bind(4, type).bindBlob(5, data);
  s.step();
  if (!s.done()) return SqlError(s.rc());
  Touch(db, id);
  return t.commit();
}

// The values of a key in enumeration order, read once while unchanged.
LSTATUS ValueList(sqlite3 *db, int64_t id, const std::vector<ListedValue> *&out) {
  Connection &c = Conn();
  auto it = c.valueLists.find(id);
  if (it == c.valueLists.end()) {
    std::vector<ListedValue> list;
    Stmt s(db, "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY id");
    s.bind(1, id);
    while (s.step()) list.push_back({plat::FromUtf8(s.text(0)), {DWORD(s.i64(1)), s.blob(2)}});
    if (!s.done()) return SqlError(s.rc());
    it = c.valueLists.emplace(id, std::move(list)).first;
  }
  out = &it->second;
  return ERROR_SUCCESS;
}

LSTATUS ValueAt(HKEY h, DWORD index, Value &v) {
  sqlite3 *db;
  int64_t id;
  if (LSTATUS e = Use(h, KEY_QUERY_VALUE, db, id)) return e;
  const std::vector<ListedValue> *list;
  if (LSTATUS e = ValueList(db, id, list)) return e;
  if (index >= list->size()) {
    if (!Conn().Caching()) Conn().valueLists.erase(id);
    return ERROR_NO_MORE_ITEMS;
  }
  const ListedValue &lv = (*list)[index];
  v = Value{lv.name, lv.value.type, lv.value.data};
  if (!Conn().Caching()) Conn().valueLists.erase(id);
  return ERROR_SUCCESS;
}

struct SubKey {
  WString name;
  WString cls;
  int64_t mtime = 0;
};

LSTATUS KeyAt(HKEY h, DWORD index, SubKey &k) {
  sqlite3 *db;
  int64_t id;
  if (LSTATUS e = Use(h, KEY_ENUMERATE_SUB_KEYS, db, id)) return e;
  Connection &c = Conn();
  auto it = c.keyLists.find(id);
  if (it == c.keyLists.end()) {
    std::vector<ListedKey> list;
    Stmt s(db, "SELECT name, class, mtime FROM keys WHERE parent = ?1 ORDER BY fold");
    s.bind(1, id);
    while (s.step()) list.push_back({plat::FromUtf8(s.text(0)), plat::FromUtf8(s.text(1)), s.i64(2)});
    if (!s.done()) return SqlError(s.rc());
    it = c.keyLists.emplace(id, std::move(list)).first;
  }
  LSTATUS e = ERROR_NO_MORE_ITEMS;
  if (index < it->second.size()) {
    const ListedKey &lk = it->second[index];
    k = SubKey{lk.name, lk.cls, lk.mtime};
    e = ERROR_SUCCESS;
  }
  if (!c.Caching()) c.keyLists.erase(it);
  return e;
}

void PutTime(int64_t t, PFILETIME ft) {
  if (!ft) return;
  ft->dwLowDateTime = DWORD(uint64_t(t));
  ft->dwHighDateTime = DWORD(uint64_t(t) >> 32);
}


// Names and string data as the W forms (UTF-16) or the A forms (ANSI) give them.
template <class C> std::basic_string<C> NameAs(const WString &s);
template <> WString NameAs<char16_t>(const WString &s) { return s; }
template <> std::string NameAs<char>(const WString &s) { return plat::WideToMb(s); }
template <class C> Bytes DataAs(const Value &v) {
  if constexpr (sizeof(C) == 1) return IsStringType(v.type) ? WideBytesToAnsi(v.data) : v.data;
  return v.data;
}

template <class C>
LSTATUS EnumKey(HKEY hKey, DWORD index, C *name, LPDWORD cchName, LPDWORD reserved, C *cls, LPDWORD cchClass,
                PFILETIME lastWrite) {
  if (reserved || (cls && !cchClass)) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::recursive_mutex> g(Mutex());
  SubKey k;
  if (LSTATUS e = KeyAt(hKey, index, k)) return e;
  if (LSTATUS e = PutName(NameAs<C>(k.name), name, cchName)) return e;
  if (cls)
    if (LSTATUS e = PutName(NameAs<C>(k.cls), cls, cchClass)) return e;
  PutTime(k.mtime, lastWrite);
  return ERROR_SUCCESS;
}

template <class C>
LSTATUS EnumValue(HKEY hKey, DWORD index, C *name, LPDWORD cchName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                  LPDWORD cbData) {
  if (reserved || (data && !cbData)) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::recursive_mutex> g(Mutex());
  Value v;
  if (LSTATUS e = ValueAt(hKey, index, v)) return e;
  if (LSTATUS e = PutName(NameAs<C>(v.name), name, cchName)) return e;
  if (type) *type = v.type;
  return PutData(DataAs<C>(v), data, cbData);
}

template <class C>
LSTATUS QueryValue(HKEY hKey, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD cbData) {
  if (reserved || (data && !cbData)) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::recursive_mutex> g(Mutex());
  Value v;
  if (LSTATUS e = GetValue(hKey, plat::View(name), v)) return e;
  if (type) *type = v.type;
  return PutData(DataAs<C>(v), data, cbData);
}

} // namespace

namespace plat {

RegistryStamp CurrentRegistryStamp() {
  std::lock_guard<std::recursive_mutex> g(Mutex());
  sqlite3 *db;
  if (Open(db) != ERROR_SUCCESS || !Conn().Caching()) return {};
  return {Conn().generation, Conn().seen, Conn().local, true};
}

RegistryBatch::RegistryBatch() {
  Mutex().lock();
  try {
    Connection &c = Conn();
    sqlite3 *db;
    if (LSTATUS e = Open(db)) {
      SetLastError(e);
      return;
    }
    if (c.readOnly) {
      SetLastError(ERROR_ACCESS_DENIED);
      return;
    }
    if (!Exec(db, c.batches ? "SAVEPOINT batch" : "BEGIN IMMEDIATE")) {
      SetLastError(SqlError(sqlite3_extended_errcode(db)));
      return;
    }
    // A change may be committed but not yet counted: the batch reads afresh.
    if (!c.batches) {
      c.ClearCaches();
      c.batchWrote = false;
    }
    ++c.batches;
    begun_ = true;
  } catch (...) {
    Mutex().unlock();
    throw;
  }
}

bool RegistryBatch::Keep() {
  if (!begun_ || kept_) {
    if (!begun_) SetLastError(ERROR_GEN_FAILURE);
    return kept_;
  }
  Connection &c = Conn();
  // An error that ended the transaction took the batch's writes with it.
  if (sqlite3_get_autocommit(c.db) || !Exec(c.db, c.batches > 1 ? "RELEASE batch" : "COMMIT")) {
    SetLastError(SqlError(sqlite3_extended_errcode(c.db)));
    return false;
  }
  kept_ = true;
  if (--c.batches == 0 && c.batchWrote) c.Changed();
  return true;
}

RegistryBatch::~RegistryBatch() {
  Connection &c = Conn();
  if (begun_ && !kept_) {
    sqlite3_exec(c.db, c.batches > 1 ? "ROLLBACK TO batch; RELEASE batch" : "ROLLBACK", nullptr, nullptr, nullptr);
    --c.batches;
    // What this process read inside the batch went with it.
    c.ClearCaches();
    ++c.local;
  }
  Mutex().unlock();
}

bool RootStorePath(LPCWSTR windowsPath, std::string &host) {
  char path[4096];
  if (!PlatHostPath(windowsPath, path, DWORD(sizeof path))) {
    if (GetLastError() != ERROR_ACCESS_DENIED) SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  host = path;
  return true;
}

namespace {

// Opens the store at `name` with `flags` and runs `sql` on it; the SQLite
// result code, the connection left open either way.
int OpenAndRun(const char *name, int flags, const char *sql, sqlite3 **db) {
  int rc = sqlite3_open_v2(name, db, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_busy_timeout(*db, 30000);
    if (!Exec(*db, sql)) rc = sqlite3_extended_errcode(*db);
  }
  return rc;
}

// Opens a store that cannot be written (on a read-only mount, or a file
// without write rights) for reading only. Its write-ahead log is read through
// the shared index beside it; where that index cannot be made (a read-only
// mount) and the log holds nothing (no file, or less than its header), the
// database file alone is the whole store and is read as an immutable file.
int OpenReadOnlyStore(const std::string &host, sqlite3 **db) {
  constexpr char kProbe[] = "SELECT count(*) FROM sqlite_master";
  int rc = OpenAndRun(host.c_str(), SQLITE_OPEN_READONLY, kProbe, db);
  struct stat wal;
  if ((rc & 0xFF) != SQLITE_CANTOPEN || (stat((host + "-wal").c_str(), &wal) == 0 && wal.st_size >= 32)) return rc;
  sqlite3_close_v2(*db);
  *db = nullptr;
  // The path as a URI: its reserved characters escaped, an absolute one
  // after an empty authority.
  std::string uri = !host.empty() && host[0] == '/' ? "file://" : "file:";
  for (const char c : host) {
    if (c == '%' || c == '?' || c == '#') {
      static const char hex[] = "0123456789ABCDEF";
      uri += '%';
      uri += hex[(unsigned char)c >> 4];
      uri += hex[c & 15];
    } else {
      uri += c;
    }
  }
  uri += "?immutable=1";
  return OpenAndRun(uri.c_str(), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, kProbe, db);
}

} // namespace

int OpenRootStore(const std::string &host, const char *setup, sqlite3 **db) {
  *db = nullptr;
  // The folders below the root, taken only when they are the caller's.
  if (MakeRootFolders(std::filesystem::path(host).parent_path().string(), 0755, 0755)) return SQLITE_CANTOPEN;
  int rc = OpenAndRun(host.c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, setup, db);
  // A store SQLite could open for reading only is read as it is, with no
  // setup; what would change it fails.
  if (rc != SQLITE_OK && *db && sqlite3_db_readonly(*db, "main") == 1) {
    sqlite3_close_v2(*db);
    *db = nullptr;
    rc = OpenReadOnlyStore(host, db);
  }
  if (rc != SQLITE_OK) {
    sqlite3_close_v2(*db);
    *db = nullptr;
  }
  return rc;
}

} // namespace plat

extern "C" {

LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) try {
  PLAT_API_CALL;
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  std::lock_guard<std::recursive_mutex> g(Mutex());
  std::vector<WString> parts;
  if (LSTATUS e = CheckPath(plat::View(lpSubKey), parts)) return e;
  sqlite3 *db;
  int64_t id;
  if (LSTATUS e = Use(hKey, 0, db, id)) return e;
  for (const WString &p : parts) {
    id = Child(db, id, p);
    if (id < 0) return SqlError(sqlite3_extended_errcode(db));
    if (id == 0) return ERROR_FILE_NOT_FOUND;
  }
  *phkResult = NewHandle(id, Normalize(samDesired));
  return ERROR_SUCCESS;
} PLAT_OUT_OF_MEMORY(LSTATUS(ERROR_NOT_ENOUGH_MEMORY))

LSTATUS WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) try {
  PLAT_API_CALL;
  plat::WideArg sub(lpSubKey);
  return RegOpenKeyExW(hKey, sub.get(), ulOptions, samDesired, phkResult);
} PLAT_OUT_OF_MEMORY(LSTATUS(ERROR_NOT_ENOUGH_MEMORY))

LSTATUS WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR lpClass, DWORD, REGSAM samDesired,
                               LPSECURITY_ATTRIBUTES , PHKEY phkResult, LPDWORD lpdwDisposition) try {
  PLAT_API_CALL;
  if (!phkResult || !lpSubKey) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  std::lock_guard<std::recursive_mutex> g(Mutex());
  std::vector<WString> parts;
  if (LSTATUS e = CheckPath(lpSubKey, parts)) return e;
  sqlite3 *db;
  int64_t id;
  if (LSTATUS e = Use(hKey, 0, db, id)) return e;
  Txn t(db, true);
  if (!t.ok()) return t.error();
  if (!KeyExists(db, id)) return ERROR_KEY_DELETED;
  bool created;
  if (LSTATUS e = CreatePath(db, id, parts, WString(plat::View(lpClass)), created)) return e;
  // The handle is made before the key is kept: a failure keeps nothing.
  HKEY h = NewHandle(id, Normalize(samDesired));
  bool kept = false;
  plat::AtScopeEnd closeUnlessKept([&] {
    if (!kept) RegCloseKey(h);
  });
  if (LSTATUS e = t.commit()) return e;
  kept = true;
  if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *phkResult = h;
  return ERROR_SUCCESS;
} PLAT_OUT_OF_MEMORY(LSTATUS(ERROR_NOT_ENOUGH_MEMORY))

LSTATUS WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                               REGSAM samDesired, LPSECURITY_ATTRIBUTES sa, PHKEY phkResult,
                               LPDWORD lpdwDisposition) try {
  PLAT_API_CALL;
  plat::WideArg sub(lpSubKey), cls(lpClass);
  return RegCreateKeyExW(hKey, sub.get(), Reserved, const_cast<LPWSTR>(cls.get()), dwOptions, samDesired, sa,
                         phkResult, lpdwDisposition);
} PLAT_OUT_OF_MEMORY(LSTATUS(ERROR_NOT_ENOUGH_MEMORY))

LSTATUS WINAPI RegCloseKey(HKEY hKey) try {
  PLAT_API_CALL;
  if (IsPredefined(hKey)) return ERROR_SUCCESS;
  std::lock_guard<std::recursive_mutex> g(Mutex());
  RegKey *k = plat::FromHandleAs<RegKey>(hKey);
  if (!k) return ERROR_INVALID_HANDLE;
  plat::Release(k);
  return ERROR_SUCCESS;
} PLAT_OUT_OF_MEMORY(LSTATUS(ERROR_NOT_ENOUGH_MEMORY))

LSTATUS WINAPI RegFlushKey(HKEY hKey) try {
  PLAT_API_CALL;
  std::lock_guard<std::recursive_mutex> g(Mutex());
  sqlite3 *db;
  int64_t id;
  return Use(hKey, 0, db, id); // every change is committed durably already
} PLAT_OUT_OF_MEMORY(LSTATUS(ERROR_NOT_ENOUGH_MEMORY))

LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                LPBYTE lpData, LPDWORD lpcbData) try {
  PLAT_API_CALL;
  return QueryValue<char16_t>(hKey, lpValueName, lpReserved, lpType, lpData, lpcbData);
} PLAT_OUT_OF_MEMORY(LSTATUS(ERROR_NOT_ENOUGH_MEMORY))

LSTATUS WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                                LPDWORD lpcbData) try {
  PLAT_API_CALL;
  plat::WideArg name(lpValueName);
  return QueryValue<char>(hKey, name.get(), lpReserved, lpType, lpData, lpcbData);
} PLAT_OUT_OF_MEMORY(LSTATUS(ERROR_NOT_ENOUGH_MEMORY))

LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE *lpData,
                              DWORD cbData) try {
  PLAT_API_CALL;
  if (!lpData && cbData) return ERROR_NOACCESS;
  std::lock_guard<std::recursive_mutex> g(Mutex());
  return SetValue(hKey, plat::View(lpValueName), dwType, lpData ? Bytes(lpData, lpData + cbData) : Bytes());
} PLAT_OUT_OF_MEMORY(LSTATUS(ERROR_NOT_ENOUGH_MEMORY))

LSTATUS WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE *lpData,
                              DWORD cbData) try {
  PLAT_API_CALL;
  if (!lpData && cbData) return ERROR_NOACCESS;
  plat::WideArg name(lpValueName);
  Bytes data = !lpData ? Bytes()
               : IsStringType(dwType) ? AnsiBytesToWide(lpData, cbData)
                                      : Bytes(lpData, lpData + cbData);
  std::lock_guard<std::recursive_mutex> g(Mutex());
  return SetValue(hKey, plat::View(name.get()), dwType, std::move(data));
} PLAT_OUT_OF_MEMORY(LSTATUS(ERROR_NOT_ENOUGH_MEMORY))

LSTATUS WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) try {
  PLAT_API_CALL;
  std::lock_guard<std::recursive_mutex> g(Mutex());
  sqlite3 *db;
  int64_t id;
  if (LSTATUS e = Use(hKey, KEY_SET_VALUE, db, id)) return e;
  Txn t(db, true);
  if (!t.ok()) return t.error();
  Stmt s(db, "DELETE FROM vals WHERE key = ?1 AND fold = ?2");
  s.bind(1, id).bind(2, FoldKey(plat::View(lpValueName)));
  s.step();
  if (!s.done()) return SqlError(s.rc());
  if (sqlite3_changes(db) == 0) return ERROR_FILE_NOT_FOUND;
  Touch(db, id);
  return t.commit();
} PLAT_OUT_OF_MEMORY(LSTATUS(ERROR_NOT_ENOUGH_MEMORY))

LSTATUS WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) try {
  PLAT_API_CALL;
  plat::WideArg name(lpValueName);
  return RegDeleteValueW(hKey, name.get());
} PLAT_OUT_OF_MEMORY(LSTATUS(ERROR_NOT_ENOUGH_MEMORY))

LSTATUS WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) try {
  PLAT_API_CALL;
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::recursive_mutex> g(Mutex());
  std::vector<WString> parts;
  if (LSTATUS e = CheckPath(lpSubKey, parts)) return e;
  sqlite3 *db;
  int64_t id;
  if (LSTATUS e = Use(hKey, 0, db, id)) return e;
  Txn t(db, true);
  if (!t.ok()) return t.error();
  for (const WString &p : parts) {
    id = Child(db, id, p);
    if (id < 0) return SqlError(sqlite3_extended_errcode(db));
    if (id == 0) return ERROR_FILE_NOT_FOUND;
  }
  // Hive roots and keys that still have subkeys cannot be deleted.
  Stmt kids(db, "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
  kids.bind(1, id);
  if (kids.step() || IsHiveRoot(db, id)) return ERROR_ACCESS_DENIED;
  Stmt dv(db, "DELETE FROM vals WHERE key = ?1");
  dv.bind(1, id);
  dv.step();
  Stmt dk(db, "DELETE FROM keys WHERE id = ?1");
  dk.bind(1, id);
  dk.step();
  if (!dv.done() || !dk.done()) return t.error();
  return t.commit();
} PLAT_OUT_OF_MEMORY(LSTATUS(ERROR_NOT_ENOUGH_MEMORY))

LSTATUS WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) try {
  PLAT_API_CALL;
  plat::WideArg sub(lpSubKey);
  return RegDeleteKeyW(hKey, sub.get());
} PLAT_OUT_OF_MEMORY(LSTATUS(ERROR_NOT_ENOUGH_MEMORY))

LSTATUS WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                             LPWSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) try {
  PLAT_API_CALL;
  return EnumKey(hKey, dwIndex, lpName, lpcchName, lpReserved, lpClass, lpcchClass, lpftLastWriteTime);
} PLAT_OUT_OF_MEMORY(LSTATUS(ERROR_NOT_ENOUGH_MEMORY))

LSTATUS WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                             LPSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) try {
  PLAT_API_CALL;
  return EnumKey(hKey, dwIndex, lpName, lpcchName, lpReserved, lpClass, lpcchClass, lpftLastWriteTime);
} PLAT_OUT_OF_MEMORY(LSTATUS(ERROR_NOT_ENOUGH_MEMORY))

LSTATUS WINAPI RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                             LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) try {
  PLAT_API_CALL;
  return EnumValue(hKey, dwIndex, lpValueName, lpcchValueName, lpReserved, lpType, lpData, lpcbData);
} PLAT_OUT_OF_MEMORY(LSTATUS(ERROR_NOT_ENOUGH_MEMORY))

LSTATUS WINAPI RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName,
                             LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) try {
  PLAT_API_CALL;
  return EnumValue(hKey, dwIndex, lpValueName, lpcchValueName, lpReserved, lpType, lpData, lpcbData);
} PLAT_OUT_OF_MEMORY(LSTATUS(ERROR_NOT_ENOUGH_MEMORY))

LSTATUS WINAPI RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                                LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                                LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                                LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime) try {
  PLAT_API_CALL;
  if (lpReserved || (lpClass && !lpcchClass)) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::recursive_mutex> g(Mutex());
  sqlite3 *db;
  int64_t id;
  if (LSTATUS e = Use(hKey, KEY_QUERY_VALUE, db, id)) return e;
  Txn t(db, false);
  if (!t.ok()) return t.error();
  Stmt self(db, "SELECT class, mtime FROM keys WHERE id = ?1");
  self.bind(1, id);
  if (!self.step()) return self.done() ? ERROR_KEY_DELETED : SqlError(self.rc());
  DWORD subKeys = 0, maxSubKey = 0, maxClass = 0, values = 0, maxValueName = 0, maxValue = 0;
  Stmt kids(db, "SELECT name, class FROM keys WHERE parent = ?1");
  kids.bind(1, id);
  while (kids.step()) {
    ++subKeys;
    maxSubKey = std::max<DWORD>(maxSubKey, DWORD(plat::FromUtf8(kids.text(0)).size()));
    maxClass = std::max<DWORD>(maxClass, DWORD(plat::FromUtf8(kids.text(1)).size()));
  }
  Stmt vals(db, "SELECT name, length(data) FROM vals WHERE key = ?1");
  vals.bind(1, id);
  while (vals.step()) {
    ++values;
    maxValueName = std::max<DWORD>(maxValueName, DWORD(plat::FromUtf8(vals.text(0)).size()));
    maxValue = std::max<DWORD>(maxValue, DWORD(vals.i64(1)));
  }
  if (!kids.done() || !vals.done()) return t.error();
  if (lpClass)
    if (LSTATUS e = PutName(plat::FromUtf8(self.text(0)), lpClass, lpcchClass)) return e;
  if (lpcSubKeys) *lpcSubKeys = subKeys;
  if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = maxSubKey;
  if (lpcbMaxClassLen) *lpcbMaxClassLen = maxClass;
  if (lpcValues) *lpcValues = values;
  if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = maxValueName;
  if (lpcbMaxValueLen) *lpcbMaxValueLen = maxValue;
  if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
  PutTime(self.i64(1), lpftLastWriteTime);
  return ERROR_SUCCESS;
} PLAT_OUT_OF_MEMORY(LSTATUS(ERROR_NOT_ENOUGH_MEMORY))

} // extern "C"
