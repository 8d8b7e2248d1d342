#pragma once
// Renames a file over another one in a single step, so that a reader sees the
// old file or the new one, never a part of either.

// True when `from` now stands at `to` (replacing what was there).
bool MoveFileOver(const char* from, const char* to);
