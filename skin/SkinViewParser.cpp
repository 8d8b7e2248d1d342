/*
 * Turns the flat run of events from a document walk into element records for one dialog. Each
 * element start commits the element before it, attributes fill the pending record, and the end
 * event commits the last one. Matching waits for the commit, so attributes may come before or
 * after the id.
 */
#include "skin/SkinViewParser.h"

CSkinViewParser::CSkinViewParser(ISkinElementTable* table, const SkinDefaultColors& colors)
    : m_table(table), m_colors(colors)
{
    m_pending.Reset(m_colors);
}

void CSkinViewParser::Parse(const CXmlDomDocument& document)
{
    m_pending.Reset(m_colors);
    document.Walk(this, Callback);
}

void CSkinViewParser::Callback(void* context, int event, const CString& path, const CString& tag,
                               const CString& parentId, const CString& name, const CString& value)
{
    static_cast<CSkinViewParser*>(context)->OnEvent(event, path, tag, parentId, name, value);
}

void CSkinViewParser::Commit()
{
    if (!m_pending.id.IsEmpty() && m_pending.kind != kSkinKindNone) {
        if (m_pending.id.CompareNoCase(m_table->SkinViewId()) == 0) {
            m_table->TakeViewValues(m_pending);
        } else {
            // An id the table doesn't know, or one whose kind differs, is dropped.
            const int kind = m_table->FindSkinKind(m_pending.id);
            if (kind != kSkinKindNone) {
                // These two ids fix the kind whatever the tag said. The exact comparison works
                // because OnEvent stored the id in lower case.
                if (m_pending.id == "activecalllist")
                    m_pending.kind = kSkinActiveCallList;
                else if (m_pending.id == "calllist1")
                    m_pending.kind = kSkinCallHistoryList;
                if (kind == m_pending.kind)
                    m_table->CommitSkinElement(m_pending);
            }
        }
    }
    m_pending.Reset(m_colors);
}

void CSkinViewParser::OnEvent(int event, const CString& path, const CString& tag, const CString& parentId,
                              const CString& name, const CString& value)
{
    if (event == CXmlDomDocument::kElement || event == CXmlDomDocument::kEnd) {
        Commit();
        if (event == CXmlDomDocument::kElement)
            m_pending.kind = SkinKindFromTag(tag);
        return;
    }
    if (event != CXmlDomDocument::kAttribute)
        return;
    CString lowerValue(value);
    lowerValue.MakeLower();
    // Any attribute with this value sets the kind, even at a depth skipped below.
    if (lowerValue == "contactlist")
        m_pending.kind = kSkinContactList;
    CString lowerPath(path);
    lowerPath.MakeLower();
    // Attributes at another depth are skipped, except for a View's.
    if (SkinDepthOfPath(lowerPath) != m_table->SkinDepth() && m_pending.kind != kSkinView)
        return;
    if (name.CompareNoCase("id") == 0) {
        m_pending.id = lowerValue;
        if (parentId.CompareNoCase(m_table->SkinViewId()) != 0)
            return;
        const int kind = m_pending.kind;
        if (!lowerValue.IsEmpty() && lowerValue[0] != '#' && lowerValue.GetLength() <= kMaxIdLength &&
            (kind == kSkinImage || kind == kSkinBrowser || kind == kSkinOfflineImage) &&
            m_table->FindSkinKind(lowerValue) == kSkinKindNone)
            m_table->CreateSkinElement(kind, lowerValue);
        return;
    }
    ApplySkinAttribute(&m_pending, name, value);
}
