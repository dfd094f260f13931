/*
 * Builds DER values as a tree and writes them in pieces of whatever size the caller has room for.
 * A list works through its slots in order with a cursor on the child in progress, and a byte run
 * keeps its own position, so a write resumes where the last one stopped. Nothing here rewinds
 * either, so a tree is written out once.
 */
#include "der_nodes.h"

#include <cstring>
#include <new>

#include "allocation.h"

namespace qxsec {

DerBytes::DerBytes(const BYTE *data, DWORD length, bool owned) : length_(length), owned_(owned) {
  if (!owned) {
    data_ = data;
    return;
  }
  BYTE *copy = Made(new (std::nothrow) BYTE[length ? length : 1]);
  if (!copy) {
    // With length 0 the failed node counts as done and adds nothing to its parent's length.
    length_ = 0;
    owned_ = false;
    valid_ = false;
    return;
  }
  if (length) std::memcpy(copy, data, length);
  data_ = copy;
}

DerBytes::~DerBytes() {
  if (owned_) delete[] data_;
}

DWORD DerBytes::WriteTo(BYTE *destination, DWORD room) {
  // position_ never passes length_, so the subtraction cannot wrap.
  DWORD n = length_ - position_ < room ? length_ - position_ : room;
  if (n) std::memcpy(destination, data_ + position_, n);
  position_ += n;
  return n;
}

DerList::DerList(DWORD count) {
  // The trailing parentheses null the slots, and the other methods skip null ones. Without memory
  // count_ stays 0, so SetChild refuses every index.
  slots_ = Made(new (std::nothrow) DerNode *[count ? count : 1]());
  if (slots_) count_ = count;
}

DerList::~DerList() {
  for (DWORD i = 0; i < count_; ++i) delete slots_[i];
  delete[] slots_;
}

bool DerList::IsDone() const {
  if (count_ == 0) return true;
  // The cursor stops on the last slot and never passes it, so that slot's child decides.
  if (cursor_ != count_ - 1) return false;
  return !slots_[cursor_] || slots_[cursor_]->IsDone();
}

DWORD DerList::Length() const {
  DWORD total = 0;
  for (DWORD i = 0; i < count_; ++i)
    if (slots_[i]) total += slots_[i]->Length();
  return total;
}

DWORD DerList::WriteTo(BYTE *destination, DWORD room) {
  DWORD written = 0;
  while (!IsDone()) {
    DerNode *child = slots_[cursor_];
    if (child) {
      DWORD n = child->WriteTo(destination + written, room - written);
      written += n;
      bool done = child->IsDone();
      if (done && cursor_ < count_ - 1) ++cursor_;
      // A child that wrote nothing and is not done would otherwise keep this loop spinning.
      if (written == room || (n == 0 && !done)) break;
    } else if (cursor_ < count_ - 1) {
      ++cursor_;
    }
  }
  return written;
}

bool DerList::SetChild(DerNode *node, DWORD index) {
  if (index >= count_) return false;
  delete slots_[index];
  slots_[index] = node;
  return true;
}

DerElement::DerElement() : DerList(3) {}

bool DerElement::SetTag(BYTE tag) {
  DerBytes *node = Made(new (std::nothrow) DerBytes(&tag, 1, true));
  if (!node || !node->Valid()) {
    delete node;
    return false;
  }
  return SetChild(node, 0);
}

bool DerElement::SetContent(DerNode *content) {
  // The content is consumed even on failure, so the caller must not delete it. Null content gives
  // length 0 and an empty slot.
  DerBytes *length = EncodeDerLength(content ? content->Length() : 0);
  if (!length || !SetChild(length, 1)) {
    delete length;
    delete content;
    return false;
  }
  return SetChild(content, 2);
}

DerBytes *EncodeDerLength(DWORD n) {
  BYTE bytes[5];
  DWORD count = 0;
  if (n < 128) {
    bytes[count++] = BYTE(n);
  } else {
    // k is the number of significant bytes, written high byte first: 300 gives k = 2 and 82 01 2C
    // in hex. The bound of 4 also prevents a shift by 32, which is undefined.
    DWORD k = 1;
    while (k < 4 && (n >> (8 * k)) != 0) ++k;
    bytes[count++] = BYTE(0x80 + k);
    for (DWORD i = k; i > 0; --i) bytes[count++] = BYTE(n >> (8 * (i - 1)));
  }
  DerBytes *node = Made(new (std::nothrow) DerBytes(bytes, count, true));
  if (node && !node->Valid()) {
    delete node;
    return nullptr;
  }
  return node;
}

} // namespace qxsec
