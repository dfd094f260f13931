// The encryption library's DER writer: a tree of nodes, each knowing its
// encoded length and writing itself, in pieces if need be, into a caller's
// buffer. A node is a run of bytes, a list of child nodes, or a
// tag-length-value element whose length bytes follow from its content.
#pragma once
#include "winapi.h"

namespace qxsec {

class DerNode {
public:
  DerNode() = default;
  DerNode(const DerNode &) = delete;
  DerNode &operator=(const DerNode &) = delete;
  // Writes at most room bytes from where the last call stopped; returns the
  // count written.
  virtual DWORD WriteTo(BYTE *destination, DWORD room) = 0;
  virtual bool IsDone() const = 0;
  // Total bytes the node writes.
  virtual DWORD Length() const = 0;
  virtual ~DerNode() = default;
};

// A run of bytes: its own copy when owned, else the caller's bytes, which
// must outlive the node.
class DerBytes : public DerNode {
public:
  DerBytes(const BYTE *data, DWORD length, bool owned);
  ~DerBytes() override;
  DWORD WriteTo(BYTE *destination, DWORD room) override;
  bool IsDone() const override { return position_ >= length_; }
  DWORD Length() const override { return length_; }
  // False when an owned copy could not be made: the node then writes
  // nothing and must not stand in the tree for the bytes it lacks.
  bool Valid() const { return valid_; }

private:
  const BYTE *data_ = nullptr;
  DWORD length_ = 0;
  DWORD position_ = 0;
  bool owned_ = false;
  bool valid_ = true;
};

// A fixed number of child slots, written in order; owns its children.
class DerList : public DerNode {
public:
  explicit DerList(DWORD count);
  ~DerList() override;
  DWORD WriteTo(BYTE *destination, DWORD room) override;
  bool IsDone() const override;
  DWORD Length() const override;
  // Takes node into slot index, destroying the child there; false (node not
  // taken) when index is not below the count.
  virtual bool SetChild(DerNode *node, DWORD index);
  DWORD Count() const { return count_; }

protected:
  DWORD count_ = 0;
  DWORD cursor_ = 0;
  DerNode **slots_ = nullptr;
};

// Tag, length and content. The content must be complete when it is set: its
// length is taken then.
class DerElement : public DerList {
public:
  DerElement();
  virtual bool SetTag(BYTE tag);
  virtual bool SetContent(DerNode *content);
};

// A new owned run holding the DER length encoding of n; null without memory.
DerBytes *EncodeDerLength(DWORD n);

} // namespace qxsec
