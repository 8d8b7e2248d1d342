#pragma once
// CXmlDomDocument: a skin document held as a tree, walked depth-first with
// one call-back per element and per attribute, and queried by path for the
// skin manager. Built on our XML parser (pugixml) so that the same reader runs
// in the portable build under the sanitizers and the fuzzer.
//
// A skin document is outside input: texts over kMaxTextBytes, more than
// kMaxNodes nodes or elements nested deeper than kMaxDepth are refused at load
// (the walk recurses once per level). Bytes pass through unchanged (the text
// is in the system code page, as the skin wrote it).
#include <cstddef>
#include <memory>
#include <vector>

#include "framework/String.h"

class CXmlDomDocument
{
public:
    static constexpr size_t kMaxTextBytes = 1024 * 1024;
    static constexpr size_t kMaxNodes = 50000;
    static constexpr int kMaxDepth = 32;

    enum Event
    {
        kElement = 0,
        kAttribute = 1,
        kEnd = 2,
    };
    // path: for an element its parent's tag path, for an attribute the path
    // ending with the element; tags joined by "\".
    using WalkCallback = void (*)(void* context, int event, const CString& path, const CString& tag,
                                  const CString& parentId, const CString& name, const CString& value);

    CXmlDomDocument();
    CXmlDomDocument(const CXmlDomDocument&) = delete;
    CXmlDomDocument& operator=(const CXmlDomDocument&) = delete;
    ~CXmlDomDocument();

    // An empty document object; true when one exists.
    bool Create();
    bool LoadXml(const char* text, size_t length);
    bool LoadXml(const char* text);
    bool LoadFile(const char* path);
    void Release();
    bool IsCreated() const;
    // The parser's reason and place for the last failed load.
    const CString& LastError() const { return m_error; }

    // Nothing is called when the document has no root element.
    void Walk(void* context, WalkCallback callback) const;

    // The first element the query selects (an XPath from the document, such
    // as "skin/view[@id='main']") and its attribute's text; false for a query
    // that does not parse, no match or no such attribute.
    bool SelectAttribute(const char* query, const char* attribute, CString* value) const;
    // The "id" of every element the query selects, in document order (those
    // without one skipped).
    bool SelectIds(const char* query, std::vector<CString>* ids) const;

private:
    struct Tree;
    std::unique_ptr<Tree> m_tree;
    CString m_error;
};
