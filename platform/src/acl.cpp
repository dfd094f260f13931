// Access-control lists and security descriptors, and the security of files in
// the machine root. A file's descriptor is kept in an extended attribute; what
// its DACL grants to users and to everyone is mirrored onto the file's group
// and other mode bits, and a file whose mode no longer matches its stored DACL
// is described from its mode.
#include "paths.h"
#include "security.h"
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace plat {
namespace {

// Implements the Windows ACL and security descriptor calls on raw byte buffers and maps them onto
// Unix files. The file calls resolve a name, load its state into a FileSecurity, and then either
// flatten that with SelfRelative for the caller or edit it and store it again. Raw ACLs have to
// pass AclUsed before ParseAcl or AclBytes touches them, because those two trust the sizes they
// read. What lasts between calls lives on the file itself, in the attribute named here and in the
// mode bits, so the two are written together and compared on load. The last part installs system
// folders and files whose security is given by mode alone.
constexpr char kSecurityAttr[] = "user.qx.security";

// Reads a little-endian 16-bit field byte by byte, so the pointer needs no alignment.
WORD Word(const BYTE *p) { return WORD(p[0] | p[1] << 8); }

// ---- ACLs -------------------------------------------------------------------

// Bytes in use by a well-formed ACL (header and ACEs), 0 when malformed.
size_t AclUsed(const void *aclPtr) {
  // The caller must guarantee that the header, and as many bytes as its size field declares, can
  // be read. The walk stays within that declared size. An ACL with no entries gives 8, so 0 is
  // free to mean malformed; one 20-byte ACE gives 28.
  auto *acl = static_cast<const BYTE *>(aclPtr);
  if (!acl || acl[0] < ACL_REVISION || acl[0] > ACL_REVISION_DS) return 0;
  size_t size = Word(acl + 2), count = Word(acl + 4), at = sizeof(ACL);
  if (size < sizeof(ACL)) return 0;
  for (size_t i = 0; i < count; ++i) {
    // The offset stays at or below the size throughout, so this unsigned subtraction cannot wrap.
    // The ACE header must fit before its size field is read.
    if (size - at < sizeof(ACE_HEADER)) return 0;
    size_t aceSize = Word(acl + at + 2);
    if (aceSize < sizeof(ACE_HEADER) || aceSize > size - at) return 0;
    at += aceSize;
  }
  return at;
}

// One access-control entry taken apart: the SID is held without padding, and BuildAcl adds the
// padding and the size field again.
struct Ace {
  BYTE type, flags;
  ACCESS_MASK mask;
  Bytes sid;
};

// The ACEs of a well-formed ACL; ACE types without a mask and identifier are
// kept whole in `sid` with mask 0 so they survive a rewrite.
std::vector<Ace> ParseAcl(const void *aclPtr) {
  // Does no bounds checks of its own, so the ACL must be non-null and already accepted by AclUsed.
  std::vector<Ace> out;
  auto *acl = static_cast<const BYTE *>(aclPtr);
  size_t at = sizeof(ACL);
  for (size_t i = 0, n = Word(acl + 4); i < n; ++i) {
    const BYTE *ace = acl + at;
    size_t size = Word(ace + 2);
    Ace a{ace[0], ace[1], 0, {}};
    if (size >= 8) a.mask = GetDword(ace + 4);
    if (size > 8) a.sid.assign(ace + 8, ace + size);
    // An ACE may be padded beyond its SID. Cutting to the SID's own length keeps that padding from
    // growing on each rewrite; bytes that do not form a SID stay as they are.
    if (size_t n2 = SidSize(a.sid.data(), a.sid.size())) a.sid.resize(n2);
    out.push_back(std::move(a));
    at += size;
  }
  return out;
}

// Serialises entries in the given order behind an 8-byte header. The total size and the count go
// into 16-bit fields, so a caller with unbounded input has to check the length of the result, as
// SetEntriesInAclW does.
Bytes BuildAcl(const std::vector<Ace> &aces, BYTE revision = ACL_REVISION) {
  Bytes acl(sizeof(ACL), 0);
  for (auto &a : aces) {
    // Rounds the ACE up to a multiple of 4: a 12-byte SID gives 20, and 13 bytes after the mask
    // would give 24 with three zero bytes of padding.
    size_t size = (8 + a.sid.size() + 3) & ~size_t(3);
    size_t at = acl.size();
    acl.resize(at + size, 0);
    acl[at] = a.type;
    acl[at + 1] = a.flags;
    acl[at + 2] = BYTE(size), acl[at + 3] = BYTE(size >> 8);
    std::memcpy(&acl[at + 4], &a.mask, 4);
    std::memcpy(&acl[at + 8], a.sid.data(), a.sid.size());
  }
  acl[0] = revision;
  acl[2] = BYTE(acl.size()), acl[3] = BYTE(acl.size() >> 8);
  acl[4] = BYTE(aces.size()), acl[5] = BYTE(aces.size() >> 8);
  return acl;
}

// Replaces the generic bits with the file rights they stand for. Later tests such as those in
// ModeBits look at specific rights, so an unmapped GENERIC_READ would count as nothing.
ACCESS_MASK MapGeneric(ACCESS_MASK m) {
  if (m & GENERIC_READ) m |= FILE_GENERIC_READ;
  if (m & GENERIC_WRITE) m |= FILE_GENERIC_WRITE;
  if (m & GENERIC_EXECUTE) m |= FILE_GENERIC_EXECUTE;
  if (m & GENERIC_ALL) m |= FILE_ALL_ACCESS;
  return m & ~ACCESS_MASK(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
}

// Rights a DACL grants to whoever `applies` matches, ACEs taken in order (the
// first ACE that decides a right wins). A missing DACL grants everything.
ACCESS_MASK Granted(const Bytes *dacl, const std::function<bool(const Bytes &)> &applies) {
  // A null pointer is a NULL DACL and gives full access, whereas an ACL with no entries passes
  // through the loop and grants nothing. The two must not be confused.
  if (!dacl) return FILE_ALL_ACCESS;
  ACCESS_MASK granted = 0, denied = 0;
  for (auto &a : ParseAcl(dacl->data())) {
    // Inherit-only entries are meant for children of the object and say nothing about the object
    // itself.
    if ((a.flags & INHERIT_ONLY_ACE) || a.sid.empty() || !applies(a.sid)) continue;
    ACCESS_MASK m = MapGeneric(a.mask);
    // Each side leaves out what the other has already settled, which is how order decides. Denying
    // write and then allowing read and write yields read; with the two swapped, both rights are
    // granted. Other ACE types change neither set.
    if (a.type == ACCESS_ALLOWED_ACE_TYPE) granted |= m & ~denied;
    else if (a.type == ACCESS_DENIED_ACE_TYPE) denied |= m & ~granted;
  }
  return granted;
}

// Reduces file rights to one rwx digit. Append alone is enough for the write bit, since the mode
// has no separate bit for it.
mode_t ModeBits(ACCESS_MASK m) {
  return ((m & FILE_READ_DATA) ? 4 : 0) | ((m & (FILE_WRITE_DATA | FILE_APPEND_DATA)) ? 2 : 0) |
         ((m & FILE_EXECUTE) ? 1 : 0);
}

bool SidIs(const Bytes &sid, WELL_KNOWN_SID_TYPE type) { return SidEquals(sid.data(), WellKnownSid(type).data()); }

// Group bits: what users of the machine get; other bits: what everyone gets.
mode_t GroupOtherBits(const Bytes *dacl) {
  // Everyone's entries count for the group digit too, because the users of the machine are part of
  // everyone. A DACL that just lets Everyone read thus gives 044, and one that just lets Users
  // read gives 040.
  ACCESS_MASK users = Granted(dacl, [](const Bytes &s) {
    return SidIs(s, WinBuiltinUsersSid) || SidIs(s, WinAuthenticatedUserSid) || SidIs(s, WinInteractiveSid) ||
           SidIs(s, WinWorldSid);
  });
  ACCESS_MASK everyone = Granted(dacl, [](const Bytes &s) { return SidIs(s, WinWorldSid); });
  return mode_t(ModeBits(users) << 3 | ModeBits(everyone));
}

// ---- Security descriptors ---------------------------------------------------

// The parts of a descriptor in either form.
struct SdParts {
  // The pointers lead into the descriptor that was read and own nothing, so they are valid as long
  // as that buffer is. The control word tells a NULL DACL (present bit set, null pointer) from no
  // DACL at all.
  WORD control = 0;
  const BYTE *owner = nullptr, *group = nullptr, *sacl = nullptr, *dacl = nullptr;
};

// Brings both layouts to plain pointers. It checks the revision but not where the offsets lead, so
// a caller with bytes of unknown origin must check them against the buffer's length, as
// LoadFileSecurity does.
bool ReadSd(const void *sdPtr, SdParts &out) {
  auto *sd = static_cast<const BYTE *>(sdPtr);
  if (!sd || sd[0] != SECURITY_DESCRIPTOR_REVISION) return false;
  out.control = Word(sd + 2);
  if (out.control & SE_SELF_RELATIVE) {
    // In the self-relative form an offset of zero means the part is absent.
    auto at = [&](size_t field) { DWORD off = GetDword(sd + field); return off ? sd + off : nullptr; };
    out.owner = at(4), out.group = at(8), out.sacl = at(12), out.dacl = at(16);
  } else {
    auto *abs = static_cast<const SECURITY_DESCRIPTOR *>(sdPtr);
    out.owner = static_cast<const BYTE *>(abs->Owner), out.group = static_cast<const BYTE *>(abs->Group);
    out.sacl = reinterpret_cast<const BYTE *>(abs->Sacl), out.dacl = reinterpret_cast<const BYTE *>(abs->Dacl);
  }
  // The present bits outrank the fields: a pointer left behind without its bit is dropped, so
  // callers can rely on the pointer alone for whether there is an ACL to read.
  if (!(out.control & SE_DACL_PRESENT)) out.dacl = nullptr;
  if (!(out.control & SE_SACL_PRESENT)) out.sacl = nullptr;
  return true;
}

// Guards the setters, which store caller pointers in the descriptor. The self-relative form has
// 32-bit offsets in those places and is refused. The last error is set here, so a setter just
// returns FALSE.
SECURITY_DESCRIPTOR *Absolute(PSECURITY_DESCRIPTOR sd) {
  auto *p = static_cast<SECURITY_DESCRIPTOR *>(sd);
  if (!p || p->Revision != SECURITY_DESCRIPTOR_REVISION) {
    SetLastError(ERROR_INVALID_SECURITY_DESCR);
    return nullptr;
  }
  if (p->Control & SE_SELF_RELATIVE) {
    SetLastError(ERROR_INVALID_SECURITY_DESCR);
    return nullptr;
  }
  return p;
}

// A null pointer and a malformed SID both come back empty, which lets callers test for a bad SID
// with empty().
Bytes SidBytes(const BYTE *sid) { return sid ? Bytes(sid, sid + SidSize(sid, SECURITY_MAX_SID_SIZE)) : Bytes(); }
// A copy of the ACL's header and entries, its size trimmed to them.
Bytes AclBytes(const BYTE *acl) {
  // A non-null ACL must already have passed AclUsed, since the size is written into the copied
  // header. An ACL declared as 200 bytes but holding one 20-byte ACE is copied as 28 bytes and
  // then declares 28.
  if (!acl) return {};
  Bytes out(acl, acl + AclUsed(acl));
  out[2] = BYTE(out.size()), out[3] = BYTE(out.size() >> 8);
  return out;
}

// The security of a file as this layer keeps it.
struct FileSecurity {
  Bytes owner, group;
  bool daclPresent = true;
  Bytes dacl; // empty with daclPresent: a NULL DACL (everyone has every right)
  WORD control = 0;
  // Turns the empty form into the null pointer that Granted reads as full access. An ACL without
  // entries still has its 8-byte header, so it is not empty and grants nothing.
  const Bytes *Dacl() const { return dacl.empty() ? nullptr : &dacl; }
};

// Self-relative form with the parts `info` asks for.
Bytes SelfRelative(const FileSecurity &s, SECURITY_INFORMATION info) {
  // The parts follow the 20-byte header in the order owner, group, DACL. With a 16-byte owner and
  // a 12-byte group, they start at 20, 36 and 48. No SACL is written.
  Bytes out(sizeof(SECURITY_DESCRIPTOR_RELATIVE), 0);
  // Of the stored control bits, just these two carry over; the present bit is worked out again
  // below.
  WORD control = SE_SELF_RELATIVE | (s.control & (SE_DACL_PROTECTED | SE_DACL_AUTO_INHERITED));
  auto place = [&](size_t field, const Bytes &part) {
    if (part.empty()) return;
    // The offset is the length before the append. It is written afterwards by index, because
    // appending can move the buffer.
    DWORD off = DWORD(out.size());
    Append(out, part.data(), part.size());
    std::memcpy(&out[field], &off, 4);
  };
  if (info & OWNER_SECURITY_INFORMATION) place(4, s.owner);
  if (info & GROUP_SECURITY_INFORMATION) place(8, s.group);
  if ((info & DACL_SECURITY_INFORMATION) && s.daclPresent) {
    // The present bit is set even when the DACL is empty. The offset then stays zero, and that
    // combination is how a NULL DACL is expressed.
    control |= SE_DACL_PRESENT;
    place(16, s.dacl);
  }
  out[0] = SECURITY_DESCRIPTOR_REVISION;
  out[2] = BYTE(control), out[3] = BYTE(control >> 8);
  return out;
}

// Owner of a file that never had one set: the user of the profile it lies
// in, else the Administrators group.
Bytes DefaultOwner(const ResolvedPath &r) {
  // Paths under Users\name belong to that profile's user; Public and Default are shared folders
  // and fall through to Administrators.
  if (r.parts.size() >= 2 && FoldEqual(r.parts[0], u"Users") && !FoldEqual(r.parts[1], u"Public") &&
      !FoldEqual(r.parts[1], u"Default")) {
    PlatIdentity id;
    PlatGetIdentity(&id);
    std::string user = ToUtf8(r.parts[1]);
    // The identity holds a bare pointer into the local string, so the string has to live until
    // UserSidOf has returned.
    id.userName = user.c_str();
    return UserSidOf(id);
  }
  return WellKnownSid(WinBuiltinAdministratorsSid);
}

// Builds allow entries without inheritance flags. Pairs with a zero mask are left out, which
// LoadFileSecurity uses to drop an entry.
std::vector<Ace> MakeAces(std::initializer_list<std::pair<Bytes, ACCESS_MASK>> list) {
  std::vector<Ace> aces;
  for (auto &e : list)
    if (e.second) aces.push_back({ACCESS_ALLOWED_ACE_TYPE, 0, e.second, e.first});
  return aces;
}

ACCESS_MASK RightsOfBits(mode_t bits) {
  // Read and write together count as full control, with or without the execute bit. A lone write
  // bit also brings DELETE, and 5 gives read and execute.
  if ((bits & 6) == 6) return FILE_ALL_ACCESS;
  return ((bits & 4) ? FILE_GENERIC_READ : 0) | ((bits & 2) ? FILE_GENERIC_WRITE | DELETE : 0) |
         ((bits & 1) ? FILE_GENERIC_EXECUTE : 0);
}

// Fills the result from the stored attribute where that is usable and from defaults and the mode
// where it is not. Failing to stat the file is the one error; a missing, unreadable or damaged
// attribute is not reported.
bool LoadFileSecurity(const ResolvedPath &r, FileSecurity &out, DWORD &error) {
  struct stat st;
  if (stat(r.host.c_str(), &st) != 0) {
    error = ErrorFromErrno(errno, r.host);
    return false;
  }
  out = FileSecurity{};
  // 65536 bytes is the largest attribute value Linux allows. A failed read returns -1 and is
  // treated like a file with nothing stored.
  Bytes buffer(65536);
  BYTE *raw = buffer.data();
  ssize_t n = getxattr(r.host.c_str(), kSecurityAttr, raw, buffer.size());
  SdParts stored;
  if (n >= ssize_t(sizeof(SECURITY_DESCRIPTOR_RELATIVE)) && ReadSd(raw, stored)) {
    // Offsets must stay inside what was read.
    auto left = [&](const BYTE *p) { return p > raw && p < raw + n ? size_t(raw + n - p) : size_t(0); };
    // The order of the DACL tests matters: first the 8-byte header must lie inside the data, then
    // the size it declares, and after that AclUsed may walk the entries without leaving the
    // buffer.
    bool sound = (!stored.owner || SidSize(stored.owner, left(stored.owner))) &&
                 (!stored.group || SidSize(stored.group, left(stored.group))) &&
                 (!stored.dacl || (left(stored.dacl) >= sizeof(ACL) && Word(stored.dacl + 2) <= left(stored.dacl) &&
                                   AclUsed(stored.dacl)));
    // Clearing the parts also clears the control word, so the match test below fails and the DACL
    // is rebuilt from the mode.
    if (!sound) stored = SdParts{};
    if (sound) {
      if (stored.owner) out.owner = SidBytes(stored.owner);
      if (stored.group) out.group = SidBytes(stored.group);
      out.control = stored.control;
      if (stored.control & SE_DACL_PRESENT) {
        // A present bit without a DACL gives an empty copy here, which keeps a stored NULL DACL a
        // NULL DACL.
        out.dacl = AclBytes(stored.dacl);
        out.daclPresent = true;
      }
    }
  }
  if (out.owner.empty()) out.owner = DefaultOwner(r);
  if (out.group.empty()) out.group = WellKnownSid(WinLocalSystemSid);
  mode_t mode = st.st_mode & 077;
  // Detects a chmod made behind this layer. A file stored with read for Users has mode 040 in
  // these bits; after chmod 600 they are 0, the two disagree, and the stored DACL is passed over.
  // The stored owner and group still hold.
  bool storedMatches = (stored.control & SE_DACL_PRESENT) && GroupOtherBits(out.Dacl()) == mode;
  if (!storedMatches) {
    // Described from the mode: the owner's bits for the owner, group bits for
    // users, other bits for everyone.
    bool ownerIsAdmins = SidIs(out.owner, WinBuiltinAdministratorsSid);
    // A file with mode 0640 gets full access for the system, Administrators and its owner, and
    // read for Users; Everyone's mask is zero, so it gets no entry. When Administrators is the
    // owner, its second entry is zeroed to avoid a duplicate.
    out.dacl = BuildAcl(MakeAces({{WellKnownSid(WinLocalSystemSid), FILE_ALL_ACCESS},
                                  {WellKnownSid(WinBuiltinAdministratorsSid), FILE_ALL_ACCESS},
                                  {out.owner, ownerIsAdmins ? 0 : RightsOfBits((st.st_mode >> 6) & 7)},
                                  {WellKnownSid(WinBuiltinUsersSid), RightsOfBits((mode >> 3) & 7)},
                                  {WellKnownSid(WinWorldSid), RightsOfBits(mode & 7)}}));
    out.daclPresent = true;
  }
  return true;
}

// Writes the attribute first and the mode second. These are two separate steps, so a failure in
// chmod can leave the new attribute beside the old mode; LoadFileSecurity then goes by the mode
// wherever the two disagree.
DWORD StoreFileSecurity(const ResolvedPath &r, const FileSecurity &s) {
  struct stat st;
  if (stat(r.host.c_str(), &st) != 0) return ErrorFromErrno(errno, r.host);
  mode_t bits = GroupOtherBits(s.Dacl());
  if (S_ISDIR(st.st_mode)) {
    // A folder that can be listed can be entered.
    if (bits & 040) bits |= 010;
    if (bits & 004) bits |= 001;
  }
  Bytes sd = SelfRelative(s, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION);
  // A file system without extended attributes is accepted: the mode bits are still set, and later
  // loads describe the file from them.
  if (setxattr(r.host.c_str(), kSecurityAttr, sd.data(), sd.size(), 0) != 0 && errno != ENOTSUP)
    return ErrorFromErrno(errno, r.host);
  // Keeps the owner's permission bits and the setuid, setgid and sticky bits; the DACL decides
  // just the group and other digits.
  if (chmod(r.host.c_str(), (st.st_mode & 07700) | bits) != 0) return ErrorFromErrno(errno, r.host);
  return ERROR_SUCCESS;
}

// Applies the parts `info` names, with the checks Windows makes for the
// caller: a new owner must be the caller or one of its owner groups (unless
// it may restore), and needs the take-ownership right or privilege; a new DACL
// needs the owner or the write-DAC right.
DWORD SetFileParts(LPCWSTR name, SECURITY_INFORMATION info, const BYTE *owner, const BYTE *group, bool daclGiven,
                   const BYTE *dacl, bool hasSacl) {
  // Works on a copy in memory and stores it as the last step, so a refusal anywhere before that
  // leaves the file untouched.
  ResolvedPath r;
  DWORD error = 0;
  if (!name || !ResolvePath(View(name), r, error)) return name ? error : ERROR_INVALID_PARAMETER;
  FileSecurity s;
  if (!LoadFileSecurity(r, s, error)) return error;
  if (info & SACL_SECURITY_INFORMATION) {
    if (!CallerPrivilegeEnabled(kSeSecurityPrivilege)) return ERROR_PRIVILEGE_NOT_HELD;
    (void)hasSacl; // audit entries are not kept
  }
  Caller caller = CurrentCaller();
  // Rights come from the DACL the file has now, not from the one being set; otherwise a caller
  // could grant itself the right to make the change.
  ACCESS_MASK rights = Granted(s.Dacl(), [&](const Bytes &sid) { return CallerIsMember(caller, sid.data()); });
  bool isOwner = CallerIsMember(caller, s.owner.data());
  if (info & (OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION)) {
    if ((info & OWNER_SECURITY_INFORMATION)) {
      if (!owner || !SidSize(owner, SECURITY_MAX_SID_SIZE)) return ERROR_INVALID_OWNER;
      // The Administrators group can be named as owner just by a caller who is an administrator;
      // other groups need the restore privilege.
      bool assignable = SidEquals(owner, caller.user.data()) ||
                        (caller.administrator && SidIs(SidBytes(owner), WinBuiltinAdministratorsSid));
      if (!assignable && !CallerPrivilegeEnabled(kSeRestorePrivilege)) return ERROR_INVALID_OWNER;
    }
    // Being the owner is not enough here: the DACL has to grant WRITE_OWNER, or one of the two
    // privileges has to be enabled.
    if (!(rights & WRITE_OWNER) && !CallerPrivilegeEnabled(kSeTakeOwnershipPrivilege) &&
        !CallerPrivilegeEnabled(kSeRestorePrivilege))
      return ERROR_ACCESS_DENIED;
  }
  // The owner may replace the DACL even when it grants the owner nothing, so an owner cannot be
  // locked out of its own file.
  if ((info & DACL_SECURITY_INFORMATION) && !isOwner && !(rights & WRITE_DAC) &&
      !CallerPrivilegeEnabled(kSeRestorePrivilege))
    return ERROR_ACCESS_DENIED;
  if (info & OWNER_SECURITY_INFORMATION) s.owner = SidBytes(owner);
  if (info & GROUP_SECURITY_INFORMATION) {
    if (!group || !SidSize(group, SECURITY_MAX_SID_SIZE)) return ERROR_INVALID_PRIMARY_GROUP;
    s.group = SidBytes(group);
  }
  if (info & DACL_SECURITY_INFORMATION) {
    if (daclGiven && dacl && !AclUsed(dacl)) return ERROR_INVALID_ACL;
    s.daclPresent = true;
    // A null DACL is stored as empty, that is as a NULL DACL, and opens the file to everyone:
    // GroupOtherBits then yields 077.
    s.dacl = daclGiven && dacl ? AclBytes(dacl) : Bytes();
    // Protection is set anew with each DACL: without the flag in the request, an earlier protected
    // bit is cleared. The other control bits stay.
    s.control = WORD((s.control & ~SE_DACL_PROTECTED) |
                     ((info & PROTECTED_DACL_SECURITY_INFORMATION) ? SE_DACL_PROTECTED : 0));
  }
  return StoreFileSecurity(r, s);
}

// Trustee of an explicit access entry as an identifier.
bool TrusteeSid(const TRUSTEE_W &t, Bytes &sid, DWORD &error) {
  // The SID must arrive empty, because a name that matches nothing is recognised at the end by its
  // still being empty. Chains of several trustees are refused.
  if (t.pMultipleTrustee || t.MultipleTrusteeOperation != NO_MULTIPLE_TRUSTEE) {
    error = ERROR_INVALID_PARAMETER;
    return false;
  }
  if (t.TrusteeForm == TRUSTEE_IS_SID) {
    // In the SID form, the name field carries a pointer to the SID instead of text.
    sid = SidBytes(reinterpret_cast<const BYTE *>(t.ptstrName));
    if (sid.empty()) error = ERROR_INVALID_SID;
    return !sid.empty();
  }
  if (t.TrusteeForm != TRUSTEE_IS_NAME || !t.ptstrName) {
    error = ERROR_INVALID_PARAMETER;
    return false;
  }
  std::u16string name(t.ptstrName);
  auto is = [&](const char16_t *a) { return FoldEqual(name, a); };
  PlatIdentity id;
  PlatGetIdentity(&id);
  // The current user is tried before the fixed names, so a user whose account name equals one of
  // them gets the user's own SID.
  if (is(u"CURRENT_USER") || FoldEqual(name, FromUtf8(id.userName ? id.userName : ""))) sid = UserSidOf(id);
  else if (is(u"Everyone")) sid = WellKnownSid(WinWorldSid);
  else if (is(u"Users") || is(u"BUILTIN\\Users")) sid = WellKnownSid(WinBuiltinUsersSid);
  else if (is(u"Administrators") || is(u"BUILTIN\\Administrators")) sid = WellKnownSid(WinBuiltinAdministratorsSid);
  else if (is(u"Authenticated Users") || is(u"NT AUTHORITY\\Authenticated Users"))
    sid = WellKnownSid(WinAuthenticatedUserSid);
  else if (is(u"SYSTEM") || is(u"NT AUTHORITY\\SYSTEM")) sid = WellKnownSid(WinLocalSystemSid);
  else if (is(u"CREATOR OWNER")) sid = WellKnownSid(WinCreatorOwnerSid);
  if (sid.empty()) error = ERROR_NONE_MAPPED;
  return !sid.empty();
}

// Appends one entry in place behind the last one. The ACL must already be initialised, and its
// declared size, not the length of the caller's buffer, sets the limit.
BOOL AddAce(PACL pAcl, DWORD revision, BYTE type, DWORD flags, ACCESS_MASK mask, PSID sid) {
  size_t used = AclUsed(pAcl);
  if (!used) return Fail(ERROR_INVALID_ACL);
  size_t sidLen = SidSize(sid, SECURITY_MAX_SID_SIZE);
  if (!sidLen) return Fail(ERROR_INVALID_SID);
  if (revision < ACL_REVISION || revision > ACL_REVISION_DS || (flags & ~DWORD(VALID_INHERIT_FLAGS)))
    return Fail(ERROR_INVALID_PARAMETER);
  auto *acl = reinterpret_cast<BYTE *>(pAcl);
  size_t size = 8 + sidLen;
  // AclUsed never returns more than the declared size, so the subtraction cannot wrap. In a
  // 64-byte ACL with 28 bytes used, 36 are left, and an entry for a 12-byte SID takes 20 of them.
  if (Word(acl + 2) - used < size) return Fail(ERROR_ALLOTTED_SPACE_EXCEEDED);
  BYTE *ace = acl + used;
  ace[0] = type;
  ace[1] = BYTE(flags);
  ace[2] = BYTE(size), ace[3] = BYTE(size >> 8);
  std::memcpy(ace + 4, &mask, 4);
  std::memcpy(ace + 8, sid, sidLen);
  pAcl->AceCount++;
  // The revision is raised when the new entry asks for a higher one and is not lowered again.
  if (revision > pAcl->AclRevision) pAcl->AclRevision = BYTE(revision);
  return TRUE;
}

// Copies into a block the caller releases with LocalFree. At least one byte is requested, so that
// a null result means the allocation failed.
template <class T> T *LocalCopy(const Bytes &b) {
  void *p = LocalAlloc(LMEM_FIXED, b.empty() ? 1 : b.size());
  if (p && !b.empty()) std::memcpy(p, b.data(), b.size());
  return static_cast<T *>(p);
}

// A copy of the parts `info` asks for, handed out as the Get...SecurityInfo
// calls do: one LocalAlloc block with the out pointers inside it.
DWORD HandOut(const FileSecurity &s, SECURITY_INFORMATION info, PSID *owner, PSID *group, PACL *dacl, PACL *sacl,
              PSECURITY_DESCRIPTOR *sdOut) {
  // The out pointers lead into this one block, so the caller frees the descriptor and none of the
  // parts. Parts that were not asked for come back null. The callers have already checked that
  // sdOut is not null.
  auto *sd = LocalCopy<BYTE>(SelfRelative(s, info));
  if (!sd) return ERROR_NOT_ENOUGH_MEMORY;
  SdParts p;
  ReadSd(sd, p);
  if (owner) *owner = const_cast<BYTE *>(p.owner);
  if (group) *group = const_cast<BYTE *>(p.group);
  if (dacl) *dacl = reinterpret_cast<PACL>(const_cast<BYTE *>(p.dacl));
  if (sacl) *sacl = nullptr;
  *sdOut = sd;
  return ERROR_SUCCESS;
}

// ---- System files -------------------------------------------------------------

constexpr mode_t kSystemFolderMode = 0755;
// The root folder is its owner's alone: others reach nothing inside it.
constexpr mode_t kRootFolderMode = 0700;

// Every folder from the machine root down to `host` made writable by their
// owner only (administrators and the system), the missing ones made so; the
// root folder itself is private to its owner. A folder already there is
// taken only when it is the caller's and not a link (MakeRootFolders), so
// nothing outside the root or of another user's is changed.
DWORD MakeSystemFolder(const std::string &host) {
  // The callback works on the open folder, not on its path, and returns 0 or an errno value.
  return MakeRootFolders(host, kSystemFolderMode, kSystemFolderMode, [](int fd, bool root, bool) {
    const mode_t mode = root ? kRootFolderMode : kSystemFolderMode;
    struct stat st;
    // The comparison covers the special bits as well, so a setgid or sticky bit is removed along
    // with wrong permissions. A folder that already has the right mode is not changed.
    if (fstat(fd, &st) != 0 || ((st.st_mode & 07777) != mode && fchmod(fd, mode) != 0)) return errno;
    // Removes any stored descriptor, so that the folder is described from the mode just set.
    // Having no attribute, or no support for them, is fine.
    if (fremovexattr(fd, kSecurityAttr) != 0 && errno != ENODATA && errno != ENOTSUP) return errno;
    return 0;
  });
}

// A copy of `source` written beside `host` and renamed over it, so a copy that
// fails part-way leaves the file that was there whole.
DWORD ReplaceWithCopy(const char *source, const std::string &host, mode_t mode) {
  int in = open(source, O_RDONLY | O_CLOEXEC);
  if (in < 0) return ErrorFromErrno(errno, source);
  // The temporary file has to be in the target's folder, since rename does not work across file
  // systems. For app.dll it is named .app.dll.new- plus six characters that mkostemp fills in.
  const std::filesystem::path target(host);
  std::string name = ".";
  name += target.filename().string();
  name += ".new-XXXXXX";
  std::string temp = (target.parent_path() / name).string();
  int out = mkostemp(temp.data(), O_CLOEXEC);
  if (out < 0) {
    // Saved before close, which may change errno.
    int e = errno;
    close(in);
    return ErrorFromErrno(e, host);
  }
  int error = 0;
  char buf[65536];
  for (;;) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) error = errno;
      break;
    }
    if ((error = WriteWhole(out, buf, size_t(n)))) break;
  }
  close(in);
  // The mode is set before the rename, so the file never appears under its final name with the
  // private mode mkostemp gives it.
  if (!error && fchmod(out, mode) != 0) error = errno;
  // A delayed write error can surface at close, so it is checked before the rename; an earlier
  // error keeps precedence.
  if (close(out) != 0 && !error) error = errno;
  if (!error && rename(temp.c_str(), host.c_str()) != 0) error = errno;
  if (error) {
    unlink(temp.c_str());
    return ErrorFromErrno(error, host);
  }
  return ERROR_SUCCESS;
}

DWORD PlaceSystemFile(const char *source, LPCWSTR windowsPath) {
  ResolvedPath r;
  DWORD error = 0;
  if (!source || !windowsPath) return ERROR_INVALID_PARAMETER;
  if (!ResolvePath(View(windowsPath), r, error)) return error;
  struct stat st;
  // The source is checked before the folders are made, so a missing or irregular source leaves no
  // new folders behind.
  if (stat(source, &st) != 0) return ErrorFromErrno(errno, source);
  if (!S_ISREG(st.st_mode)) return ERROR_FILE_NOT_FOUND;
  if ((error = MakeSystemFolder(std::filesystem::path(r.host).parent_path().string()))) return error;
  // A new file: nothing of the one it replaces (stored descriptor, mode, a
  // mapping of the old image) stays.
  return ReplaceWithCopy(source, r.host, (st.st_mode & S_IXUSR) ? 0755 : 0644);
}

} // namespace

// Produces the self-relative descriptor for a new object. A descriptor from the caller has to be
// valid as a whole; whatever it lacks is filled in, except that a missing group stays absent.
DWORD NewObjectSecurity(const SECURITY_ATTRIBUTES *sa, Bytes &out) {
  FileSecurity s;
  SdParts given;
  if (sa && sa->lpSecurityDescriptor) {
    // The validity check also covers the DACL, which AclBytes below relies on.
    if (!ReadSd(sa->lpSecurityDescriptor, given) || !IsValidSecurityDescriptor(sa->lpSecurityDescriptor))
      return ERROR_INVALID_SECURITY_DESCR;
  }
  s.owner = given.owner ? SidBytes(given.owner) : CurrentCaller().user;
  if (given.group) s.group = SidBytes(given.group);
  // Tests the bit and not the pointer, so an explicit NULL DACL is kept as such and not replaced
  // by the default.
  if (given.control & SE_DACL_PRESENT) {
    s.dacl = AclBytes(given.dacl);
  } else {
    // The default admits the system and the owner and no one else.
    s.dacl = BuildAcl(MakeAces({{WellKnownSid(WinLocalSystemSid), GENERIC_ALL}, {s.owner, GENERIC_ALL}}));
  }
  out = SelfRelative(s, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION);
  return ERROR_SUCCESS;
}

} // namespace plat

using namespace plat;

extern "C" {

// ---- ACL calls ---------------------------------------------------------------

BOOL WINAPI InitializeAcl(PACL pAcl, DWORD length, DWORD revision) {
  // The size field has 16 bits and sizes are kept to multiples of 4, which makes 0xFFFC the
  // largest. A length of 30 is stored as 28. The bytes after the header are left as they were.
  if (!pAcl || revision < ACL_REVISION || revision > ACL_REVISION_DS || length > 0xFFFC)
    return Fail(ERROR_INVALID_PARAMETER);
  if (length < sizeof(ACL)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  *pAcl = ACL{BYTE(revision), 0, WORD(length & ~DWORD(3)), 0, 0};
  return TRUE;
}

// The result alone tells the answer; unlike the calls around it, this one sets no last error for a
// malformed ACL.
BOOL WINAPI IsValidAcl(PACL pAcl) { return AclUsed(pAcl) ? TRUE : FALSE; }

BOOL WINAPI AddAccessAllowedAce(PACL pAcl, DWORD revision, DWORD mask, PSID sid) {
  return AddAce(pAcl, revision, ACCESS_ALLOWED_ACE_TYPE, 0, mask, sid);
}

BOOL WINAPI AddAccessAllowedAceEx(PACL pAcl, DWORD revision, DWORD flags, DWORD mask, PSID sid) {
  return AddAce(pAcl, revision, ACCESS_ALLOWED_ACE_TYPE, flags, mask, sid);
}

// The entry goes to the end of the list, and Granted lets the first deciding entry win. Denials
// therefore have to be added before the grants they are meant to override.
BOOL WINAPI AddAccessDeniedAce(PACL pAcl, DWORD revision, DWORD mask, PSID sid) {
  return AddAce(pAcl, revision, ACCESS_DENIED_ACE_TYPE, 0, mask, sid);
}

BOOL WINAPI AddMandatoryAce(PACL pAcl, DWORD revision, DWORD flags, DWORD policy, PSID label) {
  auto *b = static_cast<const BYTE *>(label);
  // SidSize comes first so that the bytes read next exist. Byte 1 is the number of sub-authorities
  // and byte 7 the low byte of the authority, so labels have the form S-1-16-x.
  if (!SidSize(label, SECURITY_MAX_SID_SIZE) || b[7] != 16 || b[1] != 1) return Fail(ERROR_INVALID_SID);
  if (policy & ~DWORD(7)) return Fail(ERROR_INVALID_PARAMETER);
  return AddAce(pAcl, revision, SYSTEM_MANDATORY_LABEL_ACE_TYPE, flags, policy, label);
}

BOOL WINAPI GetAce(PACL pAcl, DWORD index, LPVOID *ace) {
  // Checking the whole ACL first makes the size steps below reliable. The result points into the
  // caller's ACL, so changes made through it change the list.
  if (!AclUsed(pAcl)) return Fail(ERROR_INVALID_ACL);
  if (!ace || index >= pAcl->AceCount) return Fail(ERROR_INVALID_PARAMETER);
  auto *at = reinterpret_cast<BYTE *>(pAcl) + sizeof(ACL);
  for (DWORD i = 0; i < index; ++i) at += Word(at + 2);
  *ace = at;
  return TRUE;
}

BOOL WINAPI GetAclInformation(PACL pAcl, LPVOID info, DWORD length, ACL_INFORMATION_CLASS cls) {
  size_t used = AclUsed(pAcl);
  if (!used) return Fail(ERROR_INVALID_ACL);
  if (!info) return Fail(ERROR_INVALID_PARAMETER);
  // For a 64-byte ACL with one 20-byte entry this reports 1 entry, 28 bytes in use and 36 free.
  if (cls == AclSizeInformation) {
    if (length < sizeof(ACL_SIZE_INFORMATION)) return Fail(ERROR_INSUFFICIENT_BUFFER);
    *static_cast<ACL_SIZE_INFORMATION *>(info) = {pAcl->AceCount, DWORD(used), DWORD(pAcl->AclSize - used)};
    return TRUE;
  }
  if (cls == AclRevisionInformation) {
    if (length < sizeof(DWORD)) return Fail(ERROR_INSUFFICIENT_BUFFER);
    *static_cast<DWORD *>(info) = pAcl->AclRevision;
    return TRUE;
  }
  return Fail(ERROR_INVALID_PARAMETER);
}

// Explicit entries first denials, then grants; inherited entries of the old
// list follow in their order.
DWORD WINAPI SetEntriesInAclW(ULONG count, PEXPLICIT_ACCESS_W entries, PACL oldAcl, PACL *newAcl) {
  // Returns its error code directly and does not set the last error. The old list is read and not
  // modified; the new one is a separate LocalAlloc block.
  if (!newAcl || (count && !entries)) return ERROR_INVALID_PARAMETER;
  *newAcl = nullptr;
  std::vector<Ace> old;
  if (oldAcl) {
    if (!AclUsed(oldAcl)) return ERROR_INVALID_ACL;
    old = ParseAcl(oldAcl);
  }
  // The requests edit the explicit lists; inherited entries pass through untouched. The allow list
  // also takes explicit entries of other types, which is why the code below checks the type before
  // it merges or erases.
  std::vector<Ace> deny, allow, inherited;
  for (auto &a : old) {
    if (a.flags & INHERITED_ACE) inherited.push_back(a);
    else if (a.type == ACCESS_DENIED_ACE_TYPE) deny.push_back(a);
    else allow.push_back(a);
  }
  // Visits the entries of one trustee and erases those for which the function returns true. The
  // function may also change an entry and keep it, as the grant case does.
  auto forTrustee = [](std::vector<Ace> &list, const Bytes &sid, auto fn) {
    for (auto it = list.begin(); it != list.end();) {
      if (SidEquals(it->sid.data(), sid.data()) && fn(*it)) it = list.erase(it);
      else ++it;
    }
  };
  for (ULONG i = 0; i < count; ++i) {
    const EXPLICIT_ACCESS_W &e = entries[i];
    Bytes sid;
    DWORD error = 0;
    // Skipped before the trustee is looked at, so an unused entry may hold an invalid one.
    if (e.grfAccessMode == NOT_USED_ACCESS) continue;
    if (!TrusteeSid(e.Trustee, sid, error)) return error;
    BYTE flags = BYTE(e.grfInheritance & VALID_INHERIT_FLAGS);
    ACCESS_MASK mask = e.grfAccessPermissions;
    switch (e.grfAccessMode) {
      case GRANT_ACCESS: {
        // Granted rights are no longer denied to the trustee.
        forTrustee(deny, sid, [&](Ace &a) { a.mask &= ~mask; return a.mask == 0; });
        // Rights are merged into an entry with the same inheritance flags; with different flags
        // they would reach other children, so a separate entry is added. If read and write were
        // denied and read is granted, the denial above shrinks to write.
        bool merged = false;
        for (auto &a : allow)
          if (!merged && a.type == ACCESS_ALLOWED_ACE_TYPE && a.flags == flags && SidEquals(a.sid.data(), sid.data())) {
            a.mask |= mask;
            merged = true;
          }
        if (!merged) allow.push_back({ACCESS_ALLOWED_ACE_TYPE, flags, mask, sid});
        break;
      }
      case SET_ACCESS:
        // Replaces what the trustee had: explicit denials and grants are both removed and one new
        // grant takes their place.
        forTrustee(deny, sid, [](Ace &) { return true; });
        forTrustee(allow, sid, [](Ace &a) { return a.type == ACCESS_ALLOWED_ACE_TYPE; });
        allow.push_back({ACCESS_ALLOWED_ACE_TYPE, flags, mask, sid});
        break;
      // Existing grants stay in the list. The denial still takes effect, because denials are
      // placed ahead of them below.
      case DENY_ACCESS: deny.push_back({ACCESS_DENIED_ACE_TYPE, flags, mask, sid}); break;
      case REVOKE_ACCESS:
        forTrustee(deny, sid, [](Ace &) { return true; });
        forTrustee(allow, sid, [](Ace &a) { return a.type == ACCESS_ALLOWED_ACE_TYPE; });
        break;
      default: return ERROR_INVALID_PARAMETER;
    }
  }
  // Explicit entries come before inherited ones, so a grant made here outranks an inherited
  // denial.
  std::vector<Ace> all = deny;
  all.insert(all.end(), allow.begin(), allow.end());
  all.insert(all.end(), inherited.begin(), inherited.end());
  Bytes acl = BuildAcl(all, oldAcl ? oldAcl->AclRevision : BYTE(ACL_REVISION));
  // Checked after building, since the true length is known then. A longer list would not fit the
  // 16-bit size field in its header.
  if (acl.size() > 0xFFFC) return ERROR_INVALID_PARAMETER;
  *newAcl = LocalCopy<ACL>(acl);
  return *newAcl ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY;
}

// ---- Security descriptors ------------------------------------------------------

BOOL WINAPI InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR sd, DWORD revision) {
  if (!sd) return Fail(ERROR_INVALID_PARAMETER);
  if (revision != SECURITY_DESCRIPTOR_REVISION) return Fail(ERROR_UNKNOWN_REVISION);
  // Zeroing leaves the absolute form with no part present, which is the state the setters below
  // expect.
  std::memset(sd, 0, sizeof(SECURITY_DESCRIPTOR));
  static_cast<SECURITY_DESCRIPTOR *>(sd)->Revision = SECURITY_DESCRIPTOR_REVISION;
  return TRUE;
}

// Both layouts are accepted. There is no length to hold self-relative offsets against, so the
// caller must pass a complete descriptor.
BOOL WINAPI IsValidSecurityDescriptor(PSECURITY_DESCRIPTOR sd) {
  SdParts p;
  if (!ReadSd(sd, p)) return Fail(ERROR_INVALID_SECURITY_DESCR);
  if ((p.owner && !SidSize(p.owner, SECURITY_MAX_SID_SIZE)) || (p.group && !SidSize(p.group, SECURITY_MAX_SID_SIZE)) ||
      (p.dacl && !AclUsed(p.dacl)) || (p.sacl && !AclUsed(p.sacl)))
    return Fail(ERROR_INVALID_SECURITY_DESCR);
  return TRUE;
}

DWORD WINAPI GetSecurityDescriptorLength(PSECURITY_DESCRIPTOR sd) {
  SdParts p;
  if (!ReadSd(sd, p)) return 0;
  // The absolute header holds real pointers and so is larger in a 64-bit process. ACLs count with
  // their declared size, free space included: a self-relative descriptor with a 16-byte owner, a
  // 12-byte group and a 28-byte DACL gives 76.
  size_t n = (p.control & SE_SELF_RELATIVE) ? sizeof(SECURITY_DESCRIPTOR_RELATIVE) : sizeof(SECURITY_DESCRIPTOR);
  if (p.owner) n += SidSize(p.owner, SECURITY_MAX_SID_SIZE);
  if (p.group) n += SidSize(p.group, SECURITY_MAX_SID_SIZE);
  if (p.dacl) n += Word(p.dacl + 2);
  if (p.sacl) n += Word(p.sacl + 2);
  return DWORD(n);
}

BOOL WINAPI GetSecurityDescriptorControl(PSECURITY_DESCRIPTOR sd, PSECURITY_DESCRIPTOR_CONTROL control,
                                         LPDWORD revision) {
  SdParts p;
  if (!control || !revision) return Fail(ERROR_INVALID_PARAMETER);
  if (!ReadSd(sd, p)) return Fail(ERROR_INVALID_SECURITY_DESCR);
  *control = p.control;
  *revision = SECURITY_DESCRIPTOR_REVISION;
  return TRUE;
}

BOOL WINAPI SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR sd, BOOL present, PACL dacl, BOOL defaulted) {
  SECURITY_DESCRIPTOR *a = Absolute(sd);
  if (!a) return FALSE;
  // Both bits are cleared first, so nothing of an earlier call remains. Present with a null DACL
  // means everyone has access, while not present means that no DACL is given.
  a->Control = WORD(a->Control & ~(SE_DACL_PRESENT | SE_DACL_DEFAULTED));
  // The pointer is stored without a copy, so the ACL must outlive the descriptor. The same goes
  // for the SACL, owner and group setters.
  a->Dacl = present ? dacl : nullptr;
  if (present) a->Control |= SE_DACL_PRESENT | (defaulted ? SE_DACL_DEFAULTED : 0);
  return TRUE;
}

BOOL WINAPI SetSecurityDescriptorSacl(PSECURITY_DESCRIPTOR sd, BOOL present, PACL sacl, BOOL defaulted) {
  SECURITY_DESCRIPTOR *a = Absolute(sd);
  if (!a) return FALSE;
  a->Control = WORD(a->Control & ~(SE_SACL_PRESENT | SE_SACL_DEFAULTED));
  a->Sacl = present ? sacl : nullptr;
  if (present) a->Control |= SE_SACL_PRESENT | (defaulted ? SE_SACL_DEFAULTED : 0);
  return TRUE;
}

BOOL WINAPI SetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR sd, PSID owner, BOOL defaulted) {
  SECURITY_DESCRIPTOR *a = Absolute(sd);
  if (!a) return FALSE;
  // A null owner is accepted and removes the one that was set.
  a->Owner = owner;
  a->Control = WORD((a->Control & ~SE_OWNER_DEFAULTED) | (defaulted ? SE_OWNER_DEFAULTED : 0));
  return TRUE;
}

BOOL WINAPI SetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR sd, PSID group, BOOL defaulted) {
  SECURITY_DESCRIPTOR *a = Absolute(sd);
  if (!a) return FALSE;
  a->Group = group;
  a->Control = WORD((a->Control & ~SE_GROUP_DEFAULTED) | (defaulted ? SE_GROUP_DEFAULTED : 0));
  return TRUE;
}

BOOL WINAPI GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR sd, LPBOOL present, PACL *dacl, LPBOOL defaulted) {
  SdParts p;
  // A result of present with a null DACL is a NULL DACL, not an error. The pointer handed out
  // leads into the descriptor and must not be freed separately.
  if (!present || !dacl || !defaulted) return Fail(ERROR_INVALID_PARAMETER);
  if (!ReadSd(sd, p)) return Fail(ERROR_INVALID_SECURITY_DESCR);
  *present = (p.control & SE_DACL_PRESENT) ? TRUE : FALSE;
  *dacl = reinterpret_cast<PACL>(const_cast<BYTE *>(p.dacl));
  *defaulted = (p.control & SE_DACL_DEFAULTED) ? TRUE : FALSE;
  return TRUE;
}

BOOL WINAPI GetSecurityDescriptorSacl(PSECURITY_DESCRIPTOR sd, LPBOOL present, PACL *sacl, LPBOOL defaulted) {
  SdParts p;
  if (!present || !sacl || !defaulted) return Fail(ERROR_INVALID_PARAMETER);
  if (!ReadSd(sd, p)) return Fail(ERROR_INVALID_SECURITY_DESCR);
  *present = (p.control & SE_SACL_PRESENT) ? TRUE : FALSE;
  *sacl = reinterpret_cast<PACL>(const_cast<BYTE *>(p.sacl));
  *defaulted = (p.control & SE_SACL_DEFAULTED) ? TRUE : FALSE;
  return TRUE;
}

BOOL WINAPI GetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR sd, PSID *owner, LPBOOL defaulted) {
  SdParts p;
  if (!owner || !defaulted) return Fail(ERROR_INVALID_PARAMETER);
  if (!ReadSd(sd, p)) return Fail(ERROR_INVALID_SECURITY_DESCR);
  *owner = const_cast<BYTE *>(p.owner);
  *defaulted = (p.control & SE_OWNER_DEFAULTED) ? TRUE : FALSE;
  return TRUE;
}

BOOL WINAPI GetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR sd, PSID *group, LPBOOL defaulted) {
  SdParts p;
  if (!group || !defaulted) return Fail(ERROR_INVALID_PARAMETER);
  if (!ReadSd(sd, p)) return Fail(ERROR_INVALID_SECURITY_DESCR);
  *group = const_cast<BYTE *>(p.group);
  *defaulted = (p.control & SE_GROUP_DEFAULTED) ? TRUE : FALSE;
  return TRUE;
}

// ---- File security -------------------------------------------------------------

BOOL WINAPI GetFileSecurityW(LPCWSTR name, SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR sd, DWORD length,
                             LPDWORD needed) {
  if (!needed) return Fail(ERROR_INVALID_PARAMETER);
  if ((info & SACL_SECURITY_INFORMATION) && !CallerPrivilegeEnabled(kSeSecurityPrivilege))
    return Fail(ERROR_PRIVILEGE_NOT_HELD);
  ResolvedPath r;
  if (!ResolvePathOrFail(name, r)) return FALSE;
  FileSecurity s;
  DWORD error = 0;
  if (!LoadFileSecurity(r, s, error)) return Fail(error);
  Bytes out = SelfRelative(s, info);
  *needed = DWORD(out.size());
  if (!sd || length < out.size()) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(sd, out.data(), out.size());
  return TRUE;
}

BOOL WINAPI SetFileSecurityW(LPCWSTR name, SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR sd) {
  SdParts p;
  if (!ReadSd(sd, p) || !IsValidSecurityDescriptor(sd)) return Fail(ERROR_INVALID_SECURITY_DESCR);
  if (!(p.control & SE_DACL_PRESENT) && (info & DACL_SECURITY_INFORMATION)) {
    // A descriptor without a DACL leaves the file's DACL as it is.
    info &= ~DWORD(DACL_SECURITY_INFORMATION);
  }
  // SetFileParts takes protection from the request flags, so the descriptor's bit has to be
  // translated into one.
  if (p.control & SE_DACL_PROTECTED) info |= PROTECTED_DACL_SECURITY_INFORMATION;
  DWORD e = SetFileParts(name, info, p.owner, p.group, true, p.dacl, p.sacl != nullptr);
  return e ? Fail(e) : TRUE;
}

DWORD WINAPI GetNamedSecurityInfoW(LPCWSTR name, SE_OBJECT_TYPE type, SECURITY_INFORMATION info, PSID *owner,
                                   PSID *group, PACL *dacl, PACL *sacl, PSECURITY_DESCRIPTOR *sdOut) {
  // Errors are returned as codes, not through the last error. On success the caller owns the block
  // in sdOut, and the other pointers lead into it.
  if (!name || type != SE_FILE_OBJECT || !sdOut) return ERROR_INVALID_PARAMETER;
  if ((info & SACL_SECURITY_INFORMATION) && !CallerPrivilegeEnabled(kSeSecurityPrivilege))
    return ERROR_PRIVILEGE_NOT_HELD;
  ResolvedPath r;
  DWORD error = 0;
  if (!ResolvePath(View(name), r, error)) return error;
  FileSecurity s;
  if (!LoadFileSecurity(r, s, error)) return error;
  return HandOut(s, info, owner, group, dacl, sacl, sdOut);
}

// Kernel objects only: the descriptor a named or unnamed mutex or mapping
// was created with.
DWORD WINAPI GetSecurityInfo(HANDLE handle, SE_OBJECT_TYPE type, SECURITY_INFORMATION info, PSID *owner, PSID *group,
                             PACL *dacl, PACL *sacl, PSECURITY_DESCRIPTOR *sdOut) {
  if (type != SE_KERNEL_OBJECT || !sdOut) return ERROR_INVALID_PARAMETER;
  if ((info & SACL_SECURITY_INFORMATION) && !CallerPrivilegeEnabled(kSeSecurityPrivilege))
    return ERROR_PRIVILEGE_NOT_HELD;
  Bytes stored;
  if (!ObjectSecurityOf(handle, stored)) return ERROR_INVALID_HANDLE;
  SdParts p;
  if (!ReadSd(stored.data(), p)) return ERROR_INVALID_SECURITY_DESCR;
  // The stored descriptor is taken apart and rebuilt, so that the result holds just the parts
  // asked for. The protected and auto-inherited bits are not carried over.
  FileSecurity s;
  s.owner = SidBytes(p.owner);
  s.group = SidBytes(p.group);
  s.daclPresent = (p.control & SE_DACL_PRESENT) != 0;
  s.dacl = AclBytes(p.dacl);
  return HandOut(s, info, owner, group, dacl, sacl, sdOut);
}

DWORD WINAPI SetNamedSecurityInfoW(LPWSTR name, SE_OBJECT_TYPE type, SECURITY_INFORMATION info, PSID owner,
                                   PSID group, PACL dacl, PACL sacl) {
  if (!name || type != SE_FILE_OBJECT) return ERROR_INVALID_PARAMETER;
  // A null DACL with the DACL flag set opens the file to everyone here, whereas SetFileSecurityW
  // leaves the file's DACL alone when its descriptor has none.
  return SetFileParts(name, info, static_cast<const BYTE *>(owner), static_cast<const BYTE *>(group), true,
                      reinterpret_cast<const BYTE *>(dacl), sacl != nullptr);
}

// ---- Controls -------------------------------------------------------------------

BOOL PlatMakeSystemFolder(LPCWSTR windowsPath) {
  ResolvedPath r;
  DWORD error = 0;
  // The null test comes first, and the second test picks the matching error, because no resolve
  // error exists when there was no path.
  if (!windowsPath || !ResolvePath(View(windowsPath), r, error)) return Fail(windowsPath ? error : ERROR_INVALID_PARAMETER);
  error = MakeSystemFolder(r.host);
  return error ? Fail(error) : TRUE;
}

BOOL PlatPlaceSystemFile(const char *hostSource, LPCWSTR windowsPath) {
  // PlaceSystemFile returns an error code; this wrapper turns it into the BOOL and last-error
  // form.
  DWORD error = PlaceSystemFile(hostSource, windowsPath);
  return error ? Fail(error) : TRUE;
}

} // extern "C"
