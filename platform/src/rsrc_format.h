// Layout of the resource table that the resource compiler (tools/qxrc) emits
// into a module and the loader reads back. Shared by both sides.
//
// The table is one flat little-endian blob, aligned to 16 bytes, held by the
// exported symbol kQxRsrcSymbol in the ELF section kQxRsrcSection:
//   header | entries[entryCount] | names | data
// An entry's type and name are integer ids (below 0x10000) or, with bit 31
// set, the offset of a name record (u16 length, then that many UTF-16 units,
// upper case). Data blocks start on 8-byte boundaries of the blob.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qxrsrc {

constexpr char kSymbol[] = "QxResourceTable";
constexpr char kSection[] = ".qxrsrc";
constexpr uint32_t kMagic = 0x53525851u; // "QXRS"
constexpr uint32_t kVersion = 1;
constexpr uint32_t kNameFlag = 0x80000000u;

struct Header {
  uint32_t magic;
  uint32_t version;
  uint32_t totalSize;  // bytes of the whole blob
  uint32_t entryCount;
  uint32_t entriesOffset;
};
static_assert(sizeof(Header) == 20);

struct Entry {
  uint32_t type;
  uint32_t name;
  uint16_t lang;
  uint16_t reserved;
  uint32_t dataOffset;
  uint32_t dataSize;
};
static_assert(sizeof(Entry) == 20);
static_assert(offsetof(Entry, lang) == 8 && offsetof(Entry, dataOffset) == 12 && offsetof(Entry, dataSize) == 16);

} // namespace qxrsrc
