/*
 * Keeps the speed-dial table as two maps, one from slot to contact and one from contact key to
 * slot; SetSlot fills both and the two removals erase from both. Load has to come first, since the
 * file's path is made from the user name it stores. It fills the table through SetSlot without
 * saving, from the older table or from the file's lines, which ReadText and WriteText convert with
 * the same escapes.
 */
#include "dialogs/contacts/SpeedDialStore.h"

#include <cstdlib>

#include "framework/DurableFile.h"
#include "kernel/ContactList.h"
#include "kernel/ContactRecord.h"
#include "kernel/UserFiles.h"

namespace {

// Line breaks must not reach the file as they are, because ReadText ends an entry at each '\n'.
// The text "a=b;c" is written as "a\=b\;c".
void AppendEscaped(std::string& out, const CString& text)
{
    for (int i = 0; i < text.GetLength(); ++i) {
        const char c = text[i];
        switch (c) {
        case '\\':
        case '=':
        case ';':
            out += '\\';
            out += c;
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
}

// The first c at or after start that no backslash escapes; -1 when none.
int FindUnescaped(const CString& line, char c, int start)
{
    for (int i = start; i < line.GetLength(); ++i) {
        // The character after a backslash is skipped unseen, so in "a\=b=c" a search for '=' gives
        // 4, not 2.
        if (line[i] == '\\') {
            ++i;
            continue;
        }
        if (line[i] == c)
            return i;
    }
    return -1;
}

// One pass from left to right, so an escaped backslash followed by 'r' gives a backslash and an
// 'r', not a carriage return. A lone backslash at the very end stays.
CString Unescape(const CString& text)
{
    CString out;
    for (int i = 0; i < text.GetLength(); ++i) {
        char c = text[i];
        if (c == '\\' && i + 1 < text.GetLength()) {
            c = text[++i];
            if (c == 'r')
                c = '\r';
            else if (c == 'n')
                c = '\n';
            else if (c != '\\' && c != '=' && c != ';') {
                // not one of ours: the backslash was the text's own
                out += '\\';
            }
        }
        out += c;
    }
    return out;
}

} // namespace

// Lower-casing makes "Jan" and "jan" the same entry; the same text with another kind is a
// different one.
CSpeedDialStore::TEntryKey CSpeedDialStore::KeyOf(const CString& text, int32_t kind)
{
    CString lower = text;
    lower.MakeLower();
    return {lower, kind};
}

bool CSpeedDialStore::IsValidSlot(const CString& slot)
{
    if (slot.IsEmpty() || slot.GetLength() > kMaxSlotLength)
        return false;
    // Without the cast, a signed char from 0x80 up would be negative and accented letters would be
    // refused as control characters.
    for (int i = 0; i < slot.GetLength(); ++i)
        if (static_cast<unsigned char>(slot[i]) < 0x20)
            return false;
    return true;
}

void CSpeedDialStore::Clear()
{
    m_slots.clear();
    m_entries.clear();
    m_userName.Empty();
}

CString CSpeedDialStore::FilePath() const
{
    CString folder;
    if (m_userName.IsEmpty() || !GetUserDataDirectory(folder))
        return CString();
    CString path;
    path.Format("%s%cSpeedDial_%s.dat", folder, kPathSeparator, MakeUserFileName(m_userName));
    return path;
}

void CSpeedDialStore::Load(const CString& userName, ISpeedDialLegacyTable* legacy)
{
    if (userName.IsEmpty())
        return;
    Clear();
    m_userName = userName;
    m_userName.Replace('*', '@');
    // While the older table exists it is the only source: the user's file is not read, and Save
    // writes what was taken over.
    if (legacy != nullptr && legacy->Exists()) {
        for (int i = 0; i <= 99; ++i) {
            const CString value = legacy->Value(i);
            if (value.IsEmpty())
                continue;
            CString slot;
            // Index 7 becomes the slot "7", without the zero of the value's name. A value "jan;2"
            // gives the text "jan" and kind 2; one without a semicolon gets kind 0.
            slot.Format("%d", i);
            const int semicolon = value.Find(';');
            if (semicolon < 0)
                SetSlot(value, 0, slot, false);
            else
                SetSlot(value.Left(semicolon), std::atoi(value.Mid(semicolon + 1)), slot, false);
        }
        legacy->Delete();
        Save();
        return;
    }
    const CString path = FilePath();
    if (path.IsEmpty())
        return;
    std::string content;
    if (ReadWholeFile(path, content) == EFileRead::Read)
        ReadText(content);
    // A file of the same name at the root of the current drive, which older
    // versions also read and deleted, is left alone: any user can put one there.
}

// Adds to the table without clearing it. Trim removes the CR that the split at LF leaves, and a
// last line without LF still counts.
void CSpeedDialStore::ReadText(const std::string& content)
{
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        CString line(content.substr(start, end - start).c_str());
        start = end + 1;
        line.Trim();
        const int equals = FindUnescaped(line, '=', 0);
        if (equals <= 0)
            continue;
        const CString slot = Unescape(line.Left(equals));
        const int semicolon = FindUnescaped(line, ';', equals + 1);
        CString text;
        int32_t kind = 0;
        if (semicolon < 0) {
            text = Unescape(line.Mid(equals + 1));
        } else {
            // In "7=jan;2" equals is 1 and semicolon is 5, so three characters from index 2 are
            // the text.
            text = Unescape(line.Mid(equals + 1, semicolon - equals - 1));
            kind = std::atoi(line.Mid(semicolon + 1));
        }
        if (!slot.IsEmpty() && !text.IsEmpty())
            SetSlot(text, kind, slot, false);
    }
}

std::string CSpeedDialStore::WriteText() const
{
    std::string out;
    for (const auto& [slot, entry] : m_slots) {
        AppendEscaped(out, slot);
        out += '=';
        AppendEscaped(out, entry.text);
        CString kind;
        kind.Format(";%d\r\n", entry.kind);
        out += static_cast<const char*>(kind);
    }
    return out;
}

bool CSpeedDialStore::Save()
{
    const CString path = FilePath();
    if (path.IsEmpty())
        return true;
    return WriteFileDurably(path, WriteText());
}

bool CSpeedDialStore::SetSlot(const CString& text, int32_t kind, const CString& slot, bool save)
{
    if (text.IsEmpty() || !IsValidSlot(slot))
        return false;
    // When the slot exists in another case, the map keeps its first spelling and only the entry is
    // replaced.
    m_slots[slot] = TEntry{text, kind};
    m_entries[KeyOf(text, kind)] = slot;
    if (save)
        Save();
    return true;
}

bool CSpeedDialStore::GetSlot(const CString& slot, CString* text, int32_t* kind) const
{
    const auto found = m_slots.find(slot);
    if (found == m_slots.end())
        return false;
    if (text != nullptr)
        *text = found->second.text;
    if (kind != nullptr)
        *kind = found->second.kind;
    return true;
}

void CSpeedDialStore::RemoveSlot(const CString& slot)
{
    const auto found = m_slots.find(slot);
    if (found != m_slots.end()) {
        // The key is built from the entry that found points to, so this map is erased first.
        m_entries.erase(KeyOf(found->second.text, found->second.kind));
        m_slots.erase(found);
    }
    Save();
}

void CSpeedDialStore::RemoveEntry(const CString& text, int32_t kind)
{
    const auto found = m_entries.find(KeyOf(text, kind));
    if (found != m_entries.end()) {
        m_slots.erase(found->second);
        m_entries.erase(found);
    }
    Save();
}

CString CSpeedDialStore::FindSlot(const CString& text, int32_t kind) const
{
    auto found = m_entries.find(KeyOf(text, kind));
    if (found == m_entries.end())
        found = m_entries.find(KeyOf(text, 0));
    // Kind 0, which lines without a kind get, serves as the fallback for a contact of whatever
    // kind.
    return found == m_entries.end() ? CString() : found->second;
}

bool CSpeedDialStore::FindContactForSlot(CContactList& list, const CString& slot,
                                         CContactRecord* contact) const
{
    const auto found = m_slots.find(slot);
    if (found == m_slots.end())
        return false;
    return list.Find(found->second.text, found->second.kind, contact);
}
