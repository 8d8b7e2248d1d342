#pragma once
// Raises the calling thread to the highest normal priority (the jitter
// buffer's play-out thread). False with the system's error name when the
// system refuses; hosts without priorities answer true.
bool RaiseThreadPriorityHighest(const char** errorName);
