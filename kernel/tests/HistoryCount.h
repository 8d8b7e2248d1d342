#pragma once
// How many entries of a kind the history store holds, counted by walking its
// ids as the history pane does.
#include "kernel/HistoryStore.h"

inline int CountHistoryEntries(CHistoryStore& store, int32_t kind)
{
    int count = 0;
    int32_t id = 0;
    for (bool more = store.GetFirstId(id); more; more = store.GetNextId(id))
        count += store.GetKind(id) == kind ? 1 : 0;
    return count;
}
