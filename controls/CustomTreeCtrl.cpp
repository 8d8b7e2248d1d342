/*
 * Steps through a tree without keeping a stack.
 */
#include "controls/CustomTreeCtrl.h"

HTREEITEM CCustomTreeCtrl::GetNextTreeItem(HTREEITEM hItem, bool descend) const
{
    if (descend) {
        if (HTREEITEM child = GetChildItem(hItem))
            return child;
    }
    if (HTREEITEM next = GetNextSiblingItem(hItem))
        return next;
    HTREEITEM parent = GetParentItem(hItem);
    // Climbs with descend false, because the parent's children are already done.
    return parent ? GetNextTreeItem(parent, false) : nullptr;
}
