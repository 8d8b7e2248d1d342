#pragma once
// The reading of skin.xml into one skinned dialog's element records: the
// dialog's own View gives its geometry and background, every other element
// its record's values, matched by id, kind and depth. The walk of the document
// hands events here one by one; an element's values are gathered in a pending
// record and committed when the next element (or the end) comes.
//
// Portable: the dialog's table is seen through ISkinElementTable, so the rules
// are tested and fuzzed without windows.
#include "skin/SkinFormat.h"
#include "skin/XmlDomDocument.h"

class ISkinElementTable
{
public:
    // The dialog's view id, lower-cased.
    virtual const CString& SkinViewId() const = 0;
    // 0 for a dialog nobody added as a pane, else its parent's depth + 1.
    virtual int SkinDepth() const = 0;
    // The kind of the record with that (lower-cased) id, kSkinKindNone when
    // the table has none.
    virtual int FindSkinKind(const CString& id) const = 0;
    // The View whose id is the dialog's view id.
    virtual void TakeViewValues(const SkinElementValues& values) = 0;
    // An element for the record with the same id and kind.
    virtual void CommitSkinElement(const SkinElementValues& values) = 0;
    // An Image, Browser or OfflineImage of the dialog's own View that the
    // program registered no record for.
    virtual void CreateSkinElement(int kind, const CString& id) = 0;

protected:
    ~ISkinElementTable() = default;
};

class CSkinViewParser
{
public:
    // Ids of the element table are at most this long.
    static constexpr int kMaxIdLength = 100;

    CSkinViewParser(ISkinElementTable* table, const SkinDefaultColors& colors);

    // Walks a document into the table.
    void Parse(const CXmlDomDocument& document);
    void OnEvent(int event, const CString& path, const CString& tag, const CString& parentId,
                 const CString& name, const CString& value);

private:
    static void Callback(void* context, int event, const CString& path, const CString& tag,
                         const CString& parentId, const CString& name, const CString& value);
    void Commit();

    ISkinElementTable* m_table;
    SkinDefaultColors m_colors;
    SkinElementValues m_pending;
};
