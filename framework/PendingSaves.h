#pragma once
// Stores whose file could not be written (a full disk, a read-only folder, a
// file another program holds) keep in memory what they could not write and
// say so here. The program asks them to write again now and then and once
// more at its end; a store that wrote everything leaves the list. The user
// hears of it once: when the first store fails while none was failing, never
// again until every store has written.
//
// Any thread may mark; the retries run where RetryPendingSaves is called (the
// main window's thread). A store leaves the list before it is destroyed, on
// that same thread. Portable.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class IPendingSave
{
public:
    // Writes what the store holds; true when all of it is on disk now.
    virtual bool RetrySave() = 0;

protected:
    ~IPendingSave() = default;
};

// The store could not write the file at the path.
void MarkSavePending(IPendingSave* store, const char* path);
// The store has written everything, or goes away.
void MarkSaveDone(IPendingSave* store);
bool IsSavePending(const IPendingSave* store);
// Asks every pending store to write again; the number still pending.
size_t RetryPendingSaves();
// The file each pending store could not write last, in the order the stores
// failed (each path once).
std::vector<std::string> GetPendingSavePaths();

// A store that found its file unreadable or damaged keeps it as it is (or
// beside, under another name) and starts a new one: the user hears of it once
// a run for each file.
void TellFileKept(const char* path);

// How the user is told: the path of the file that could not be written, or
// (kept) that could not be read. Called outside every lock of this list, on
// the thread that marked.
struct TPendingSaveNotice
{
    void (*tell)(void* context, const char* path, bool kept) = nullptr;
    void* context = nullptr;
};
void SetPendingSaveNotice(const TPendingSaveNotice& notice);
// The notice installed now (so an owner can take back only its own).
TPendingSaveNotice GetPendingSaveNotice();

// A file written whole by a writer that does not outlive the write (a call's
// device configuration): written durably (framework/DurableFile.h); when that
// fails, its content is kept here, as the latest for its path, and written
// with the other pending saves. False when it was kept.
bool WriteFileOrKeep(const char* path, std::string_view content);
// The content kept for the path, newer than the file; false when none waits.
bool GetKeptFile(const char* path, std::string& content);
