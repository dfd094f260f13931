// A list of movable global-memory nodes linked both ways by handle, with a
// stack of walk cursors so that nested walks do not disturb each other.
#pragma once
#include "winapi.h"

namespace qxpt {

struct NodeCursor;

struct NodeList {
  INT itemSize; // bytes of every node, the 16-byte link header included
  INT count;
  HGLOBAL first;
  HGLOBAL last;
  NodeCursor *cursor; // top of the walk-cursor stack
  HGLOBAL current;    // the node last linked
};

constexpr int kNodeHeader = 16; // next and previous node handles

NodeList *NodeListInit(NodeList *list, INT itemSize);
HGLOBAL NodeListAppendNew(NodeList *list);
int NodeListRemove(NodeList *list, HGLOBAL node);
int NodeListMoveToFront(NodeList *list, HGLOBAL node);
int NodeListClear(NodeList *list);
void NodeListLinkLast(NodeList *list, HGLOBAL node);
void NodeListLinkFirst(NodeList *list, HGLOBAL node);
HGLOBAL NodeListUnlink(NodeList *list, HGLOBAL node);
int NodeListContains(const NodeList *list, HGLOBAL node);
int NodeListBeginWalk(NodeList *list);
BYTE *NodeListNext(NodeList *list);
BYTE *NodeListStep(NodeList *list);
int NodeListEndWalk(NodeList *list);

} // namespace qxpt
