#pragma once
// Starting and awaiting worker threads. Windows only; handles are HANDLE values.
#include <cstdint>

using QuvThreadRoutine = unsigned(__stdcall*)(void*);

// Starts the routine through the C runtime, running at once (stack size 0: the
// default). Returns the thread handle, null when the thread could not start.
void* QuvBeginThread(QuvThreadRoutine routine, void* argument, unsigned stackSize = 0);

// Waits up to timeoutMs for the thread. When it has ended its handle is closed
// and set to null: true. On a time-out or failure the handle stays open, so the
// caller may wait again: false. A null handle: false at once.
bool QuvWaitThread(void** thread, uint32_t timeoutMs);
