#pragma once
// CCustomTreeCtrl: a tree control with a walk of all its items in pre-order
// (an item, then its children, then its next sibling).

#include "framework/CommonCtrls.h"

class CCustomTreeCtrl : public CTreeCtrl
{
public:
    // The item after this one in pre-order; null when the walk has ended.
    // descend false skips the item's children.
    HTREEITEM GetNextTreeItem(HTREEITEM hItem, bool descend = true) const;
};
