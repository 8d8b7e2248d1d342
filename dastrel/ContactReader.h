#pragma once
// Reads the messages of a contacts folder into the library's contact list:
// twelve phone-number fields with their kinds and the display name of each
// contact, merged by display name. Worker thread only.
#include <windows.h>

#include <mapix.h>

class CMAPISession;
class CContactArray;

// Contacts are read in batches of this many rows; no more messages are open at once.
constexpr int kContactBatch = 100;

// Appends every contact of `folder` (null: the session's current folder) to
// `list`. False when the folder could not be read (contents table not opened,
// rows not read): the list is then incomplete and must not be compared with
// an earlier read. A contact that cannot be opened or read is skipped.
bool ReadContacts(CMAPISession* session, LPMAPIFOLDER folder, CContactArray* list);
