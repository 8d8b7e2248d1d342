#pragma once
// CSpeedDialStore: the logged-on user's speed-dial codes. A code (the slot,
// a short text such as "7") names one contact, known by its key (user name
// and contact type); a contact has at most one slot. The table lives in the
// user's file SpeedDial_<user>.dat in the user data folder: one CR LF line
// "slot=text;kind" per slot, in ascending slot order (letters without regard
// to case, so "10" sorts before "2").
//
// A backslash in front of '\', '=' and ';' (and "\r", "\n" for line breaks)
// keeps those characters inside a slot or a text, so every entry reads back
// exactly; lines without a backslash read as they always did. A slot is 1 to
// 40 characters without control characters.
//
// A table that an older version kept in the application's registry key
// ("SpeedDial", values SpeedDial00 to SpeedDial99) is taken over once, by the
// first user who logs on while it exists, and then deleted (the caller hands
// in that key's reader).
//
// The GUI thread owns it (the main window's member). Portable.
#include <cstdint>
#include <map>
#include <string>

#include "framework/String.h"

class CContactList;
class CContactRecord;

// The older registry table, as the store reads it.
class ISpeedDialLegacyTable
{
public:
    virtual bool Exists() = 0;
    // Value "SpeedDial%.2d" of the section; empty when absent.
    virtual CString Value(int index) = 0;
    virtual void Delete() = 0;

protected:
    ~ISpeedDialLegacyTable() = default;
};

class CSpeedDialStore
{
public:
    static constexpr int kMaxSlotLength = 40;

    void Clear();
    // Nothing for an empty name.
    void Load(const CString& userName, ISpeedDialLegacyTable* legacy = nullptr);
    // Nothing without a loaded user or a data folder; false when the file
    // could not be written (the previous file then stays whole).
    bool Save();

    // False (nothing changed) for an empty text or a slot that is not valid.
    bool SetSlot(const CString& text, int32_t kind, const CString& slot, bool save);
    bool GetSlot(const CString& slot, CString* text, int32_t* kind) const;
    void RemoveSlot(const CString& slot);
    void RemoveEntry(const CString& text, int32_t kind);
    // The entry's slot, else the slot of (text, 0), else empty.
    CString FindSlot(const CString& text, int32_t kind) const;
    bool FindContactForSlot(CContactList& list, const CString& slot, CContactRecord* contact) const;

    static bool IsValidSlot(const CString& slot);
    // The file's lines read into the table (without saving) / the table as
    // the file's content.
    void ReadText(const std::string& content);
    std::string WriteText() const;
    // The user's file; empty without a user or a data folder.
    CString FilePath() const;
    const CString& UserName() const { return m_userName; }
    size_t Count() const { return m_slots.size(); }

private:
    struct TNoCase
    {
        bool operator()(const CString& a, const CString& b) const { return a.CompareNoCase(b) < 0; }
    };
    struct TEntry
    {
        CString text;
        int32_t kind = 0;
    };
    using TEntryKey = std::pair<CString, int32_t>; // text lower-cased, kind

    static TEntryKey KeyOf(const CString& text, int32_t kind);

    CString m_userName;
    std::map<CString, TEntry, TNoCase> m_slots;
    std::map<TEntryKey, CString> m_entries;
};
