// Node list of movable global-memory blocks.
#include "node_list.h"

namespace qxpt {

// Keeps a doubly linked list whose nodes are movable memory blocks, named by handle and locked
// only while they are read or written. The link header sits at the start of each block, and the
// list holds the handles of both ends. A walk starts with NodeListBeginWalk, which pushes a
// cursor, and then calls NodeListNext until it returns null; that last call removes the cursor
// itself. NodeListEndWalk is for leaving a walk early.
struct NodeCursor {
  NodeCursor *below;
  HGLOBAL node;
  BYTE *address;
  DWORD flags; // bit 0: deliver the node once more; bit 1: forward
};

namespace {

struct Links {
  HGLOBAL next;
  HGLOBAL prev;
};

bool ReadLinks(HGLOBAL node, Links *out) {
  auto *p = static_cast<Links *>(GlobalLock(node));
  if (!p) return false;
  *out = *p;
  GlobalUnlock(node);
  return true;
}

void SetNext(HGLOBAL node, HGLOBAL next) {
  if (auto *p = static_cast<Links *>(GlobalLock(node))) {
    p->next = next;
    GlobalUnlock(node);
  }
}

void SetPrev(HGLOBAL node, HGLOBAL prev) {
  if (auto *p = static_cast<Links *>(GlobalLock(node))) {
    p->prev = prev;
    GlobalUnlock(node);
  }
}

} // namespace

NodeList *NodeListInit(NodeList *list, INT itemSize) {
  if (!list) return nullptr;
  *list = NodeList{};
  list->itemSize = itemSize;
  return list;
}

void NodeListLinkLast(NodeList *list, HGLOBAL node) {
  SetNext(node, nullptr);
  SetPrev(node, list->last);
  if (list->last) SetNext(list->last, node);
  else list->first = node;
  list->last = node;
  list->current = node;
}

void NodeListLinkFirst(NodeList *list, HGLOBAL node) {
  SetPrev(node, nullptr);
  SetNext(node, list->first);
  if (list->first) SetPrev(list->first, node);
  else list->last = node;
  list->first = node;
  list->current = node;
}

// Joins the neighbours but leaves the count, the current handle and the node's own links alone.
// NodeListMoveToFront relies on this, as it links the node again at once.
HGLOBAL NodeListUnlink(NodeList *list, HGLOBAL node) {
  Links l{};
  if (!ReadLinks(node, &l)) return node;
  if (l.prev) SetNext(l.prev, l.next);
  else list->first = l.next;
  if (l.next) SetPrev(l.next, l.prev);
  else list->last = l.prev;
  return node;
}

// Compares handles without locking the one it was given, so removing or moving a handle that is
// not in the list has no effect.
int NodeListContains(const NodeList *list, HGLOBAL node) {
  if (!node) return 0;
  for (HGLOBAL n = list->first; n;) {
    if (n == node) return 1;
    Links l{};
    if (!ReadLinks(n, &l)) return 0;
    n = l.next;
  }
  return 0;
}

HGLOBAL NodeListAppendNew(NodeList *list) {
  // A node smaller than its link header could not hold the links.
  if (!list || list->itemSize < kNodeHeader) return nullptr;
  HGLOBAL node = GlobalAlloc(GHND, SIZE_T(list->itemSize));
  if (!node) return nullptr;
  ++list->count;
  NodeListLinkLast(list, node);
  return node;
}

int NodeListRemove(NodeList *list, HGLOBAL node) {
  if (!NodeListContains(list, node)) return 0;
  NodeListUnlink(list, node);
  --list->count;
  if (list->current == node) list->current = nullptr;
  GlobalFree(node);
  return 1;
}

int NodeListMoveToFront(NodeList *list, HGLOBAL node) {
  if (!NodeListContains(list, node)) return 0;
  NodeListUnlink(list, node);
  NodeListLinkFirst(list, node);
  return 1;
}

int NodeListClear(NodeList *list) {
  // NodeListInit zeroes the whole list, so the item size is kept here and handed back.
  INT size = list->itemSize;
  for (HGLOBAL n = list->first; n;) {
    Links l{};
    // The next handle is copied out first because the links vanish with the block.
    if (!ReadLinks(n, &l)) return 0;
    GlobalFree(n);
    n = l.next;
  }
  while (list->cursor) NodeListEndWalk(list);
  NodeListInit(list, size);
  return 1;
}

int NodeListBeginWalk(NodeList *list) {
  auto *c = static_cast<NodeCursor *>(LocalAlloc(LPTR, sizeof(NodeCursor)));
  if (!c) return 0;
  c->below = list->cursor;
  list->cursor = c;
  return 1;
}

BYTE *NodeListStep(NodeList *list) {
  NodeCursor *c = list->cursor;
  if (!c) return nullptr;
  // A set bit 0 returns the same address once more without moving the cursor.
  if (c->flags & 1) {
    c->flags &= ~1u;
    return c->address;
  }
  HGLOBAL next = nullptr;
  bool forward = c->flags & 2;
  // The current node stays locked between calls, which keeps the delivered address valid until the
  // next step. Without bit 1 the walk runs from last to first.
  if (c->node) {
    Links l{};
    ReadLinks(c->node, &l);
    next = forward ? l.next : l.prev;
    GlobalUnlock(c->node);
  } else {
    next = forward ? list->first : list->last;
  }
  c->node = next;
  c->address = next ? static_cast<BYTE *>(GlobalLock(next)) : nullptr;
  // A node that could not be locked is dropped, so NodeListEndWalk does not unlock it.
  if (!c->address) c->node = nullptr;
  return c->address;
}

BYTE *NodeListNext(NodeList *list) {
  if (!list->cursor) return nullptr;
  list->cursor->flags |= 2;
  BYTE *p = NodeListStep(list);
  if (!p) NodeListEndWalk(list);
  return p;
}

int NodeListEndWalk(NodeList *list) {
  NodeCursor *c = list->cursor;
  if (!c) return 0;
  if (c->node) GlobalUnlock(c->node);
  list->cursor = c->below;
  LocalFree(c);
  return 1;
}

} // namespace qxpt
