// Global atom table kept in an SQLite database in the machine root
// (Windows\System32\config\atoms.db), so every process of the machine sees the
// same atoms; each change is one transaction. String atoms are numbered from
// 0xC000 up, the lowest free number first, and compared without case.
#include "internal.h"
#include "textfold.h"
#include <cstring>
#include <sqlite3.h>

namespace {

constexpr ATOM kFirstStringAtom = MAXINTATOM;
constexpr size_t kMaxAtomChars = 255;

ATOM Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

// The database of the current machine root, made on first use; nullptr with
// the last error set when it cannot be opened.
sqlite3 *OpenTable() {
  std::string host;
  if (!plat::RootStorePath(u"C:\\Windows\\System32\\config\\atoms.db", host)) return nullptr;
  sqlite3 *db = nullptr;
  if (plat::OpenRootStore(host,
                          "CREATE TABLE IF NOT EXISTS atoms(atom INTEGER PRIMARY KEY, name TEXT NOT NULL,"
                          " fold TEXT NOT NULL UNIQUE, refs INTEGER NOT NULL)",
                          &db) != SQLITE_OK) {
    SetLastError(ERROR_GEN_FAILURE);
    return nullptr;
  }
  return db;
}

struct Table {
  sqlite3 *db = OpenTable();
  ~Table() { sqlite3_close_v2(db); }
  Table() = default;
  Table(const Table &) = delete;
  Table &operator=(const Table &) = delete;
  bool Exec(const char *sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
  // One integer of the first row; -1 when there is none, -2 on an error.
  // The text binds to ?1, the number to ?2.
  int64_t Value(const char *sql, const std::string &text, int64_t number = 0) {
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) return -2;
    if (sqlite3_bind_parameter_count(st) >= 1) sqlite3_bind_text(st, 1, text.data(), int(text.size()), SQLITE_TRANSIENT);
    if (sqlite3_bind_parameter_count(st) >= 2) sqlite3_bind_int64(st, 2, number);
    int rc = sqlite3_step(st);
    int64_t v = rc == SQLITE_ROW ? sqlite3_column_int64(st, 0) : rc == SQLITE_DONE ? -1 : -2;
    sqlite3_finalize(st);
    return v;
  }
};

enum class Kind { Integer, String, Invalid };

// An integer atom (MAKEINTATOM or "#" and decimal digits) or a string.
Kind Classify(LPCWSTR s, ATOM &integer) {
  if (reinterpret_cast<ULONG_PTR>(s) <= 0xFFFF) {
    integer = ATOM(reinterpret_cast<ULONG_PTR>(s));
    return integer && integer < MAXINTATOM ? Kind::Integer : Kind::Invalid;
  }
  std::u16string_view text(s);
  if (text.empty() || text.size() > kMaxAtomChars) return Kind::Invalid;
  if (text[0] != u'#' || text.size() == 1) return Kind::String;
  DWORD value = 0;
  for (char16_t c : text.substr(1)) {
    if (c < u'0' || c > u'9') return Kind::String;
    value = value * 10 + DWORD(c - u'0');
    if (value >= MAXINTATOM) return Kind::Invalid;
  }
  integer = ATOM(value);
  return value ? Kind::Integer : Kind::Invalid;
}

// The answer for an integer atom or a refused name; false for a string.
bool AnswerWithoutTable(LPCWSTR s, ATOM &answer) {
  ATOM integer = 0;
  switch (Classify(s, integer)) {
  case Kind::Integer: answer = integer; return true;
  case Kind::Invalid: answer = Fail(ERROR_INVALID_PARAMETER); return true;
  case Kind::String: break;
  }
  return false;
}

std::string FoldKey(LPCWSTR s) { return plat::ToUtf8(plat::Fold(std::u16string_view(s))); }

} // namespace

extern "C" {

ATOM WINAPI GlobalAddAtomW(LPCWSTR s) try {
  PLAT_API_CALL;
  ATOM answer = 0;
  if (AnswerWithoutTable(s, answer)) return answer;
  Table t;
  if (!t.db) return 0;
  if (!t.Exec("BEGIN IMMEDIATE")) return Fail(ERROR_BUSY);
  const std::string fold = FoldKey(s);
  int64_t atom = t.Value("SELECT atom FROM atoms WHERE fold = ?1", fold);
  if (atom == -1) {
    // The lowest free number at or above the first string atom.
    atom = t.Value("SELECT MIN(a.atom + 1) FROM (SELECT ?2 - 1 AS atom UNION SELECT atom FROM atoms) a"
                   " WHERE NOT EXISTS (SELECT 1 FROM atoms b WHERE b.atom = a.atom + 1)",
                   "", kFirstStringAtom);
    if (atom > 0xFFFF) {
      t.Exec("ROLLBACK");
      return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    sqlite3_stmt *st = nullptr;
    std::string name = plat::ToUtf8(std::u16string_view(s));
    bool ok = atom >= kFirstStringAtom &&
              sqlite3_prepare_v2(t.db, "INSERT INTO atoms(atom, name, fold, refs) VALUES(?1, ?2, ?3, 1)", -1, &st,
                                 nullptr) == SQLITE_OK;
    if (ok) {
      sqlite3_bind_int64(st, 1, atom);
      sqlite3_bind_text(st, 2, name.data(), int(name.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 3, fold.data(), int(fold.size()), SQLITE_TRANSIENT);
      ok = sqlite3_step(st) == SQLITE_DONE;
    }
    sqlite3_finalize(st);
    if (!ok) {
      t.Exec("ROLLBACK");
      return Fail(ERROR_GEN_FAILURE);
    }
  } else if (atom < 0 || t.Value("UPDATE atoms SET refs = refs + 1 WHERE fold = ?1", fold) == -2) {
    t.Exec("ROLLBACK");
    return Fail(ERROR_GEN_FAILURE);
  }
  if (!t.Exec("COMMIT")) return Fail(ERROR_GEN_FAILURE);
  return ATOM(atom);
} PLAT_OUT_OF_MEMORY(ATOM(0))

ATOM WINAPI GlobalFindAtomW(LPCWSTR s) try {
  PLAT_API_CALL;
  ATOM answer = 0;
  if (AnswerWithoutTable(s, answer)) return answer;
  Table t;
  if (!t.db) return 0;
  int64_t atom = t.Value("SELECT atom FROM atoms WHERE fold = ?1", FoldKey(s));
  if (atom < 0) return Fail(atom == -1 ? ERROR_FILE_NOT_FOUND : ERROR_GEN_FAILURE);
  return ATOM(atom);
} PLAT_OUT_OF_MEMORY(ATOM(0))

ATOM WINAPI GlobalDeleteAtom(ATOM atom) try {
  PLAT_API_CALL;
  if (atom < kFirstStringAtom) return 0;
  Table t;
  if (!t.db) return atom;
  if (!t.Exec("BEGIN IMMEDIATE")) {
    SetLastError(ERROR_BUSY);
    return atom;
  }
  int64_t refs = t.Value("SELECT refs FROM atoms WHERE atom = ?2", "", atom);
  bool ok = refs > 0 && t.Value(refs > 1 ? "UPDATE atoms SET refs = refs - 1 WHERE atom = ?2"
                                         : "DELETE FROM atoms WHERE atom = ?2",
                                "", atom) == -1;
  if (!ok || !t.Exec("COMMIT")) {
    t.Exec("ROLLBACK");
    SetLastError(refs == -1 ? ERROR_INVALID_HANDLE : ERROR_GEN_FAILURE);
    return atom;
  }
  return 0;
} PLAT_OUT_OF_MEMORY(atom)

} // extern "C"
