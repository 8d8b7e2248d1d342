/*
 * Parses a skin document into a pugixml tree held behind m_tree and hands it on in two ways: a
 * recursive walk that reports to a call-back, and XPath queries. LoadFile and the terminated-text
 * LoadXml both end in the sized LoadXml, which creates the tree if need be, drops its old content,
 * parses, and checks the limits before it reports success. The walk and the queries only read the
 * tree, so a load has to succeed first; on an empty tree they find nothing.
 */
#include "skin/XmlDomDocument.h"

#include <pugixml.hpp>

#include <cstring>
#include <new>
#include <vector>

// Defined here to keep pugixml out of the header. The constructor and destructor are defaulted in
// this file because unique_ptr needs the complete type to delete it.
struct CXmlDomDocument::Tree
{
    pugi::xml_document document;
};

namespace {

struct WalkState
{
    void* context;
    CXmlDomDocument::WalkCallback callback;
};

// Reports the node first, then its attributes, then its children. parentId is the id of the
// enclosing element, for the node's attributes too; the node's own id only goes down to its
// children. A button inside the view "main" of a skin is reported with path "skin\view" and its
// attributes with "skin\view\button", all with parentId "main".
void Visit(const WalkState& state, const pugi::xml_node& node, const CString& path, const CString& parentId)
{
    const CString tag(node.name());
    state.callback(state.context, CXmlDomDocument::kElement, path, tag, parentId, CString(), CString());
    CString extended(path);
    if (!extended.IsEmpty())
        extended += "\\";
    extended += tag;
    // A comment has been reported with an empty tag by now; it has no attributes or children to go
    // on with.
    if (node.type() != pugi::node_element)
        return;
    CString id;
    for (const pugi::xml_attribute& attribute : node.attributes()) {
        const CString name(attribute.name());
        const CString value(attribute.value());
        // The name matches in any case, and if several attributes match, the last one wins.
        if (name.CompareNoCase("id") == 0)
            id = value;
        state.callback(state.context, CXmlDomDocument::kAttribute, extended, tag, parentId, name, value);
    }
    for (const pugi::xml_node& child : node.children()) {
        // text between elements is not a node of the skin
        if (child.type() == pugi::node_element || child.type() == pugi::node_comment)
            Visit(state, child, extended, id);
    }
}

// Depth and node count of the tree, without recursion.
bool WithinLimits(const pugi::xml_document& document, CString* error)
{
    // The document node counts as well, at depth 0, so 49,999 nodes fit below it. The root element
    // is at depth 1, and text and comments are counted like elements.
    size_t nodes = 0;
    std::vector<std::pair<pugi::xml_node, int>> stack{{document, 0}};
    while (!stack.empty()) {
        // Copied out, because pop_back destroys the entry before node is used.
        auto [node, depth] = stack.back();
        stack.pop_back();
        if (++nodes > CXmlDomDocument::kMaxNodes) {
            error->Format("more than %d nodes", static_cast<int>(CXmlDomDocument::kMaxNodes));
            return false;
        }
        if (depth > CXmlDomDocument::kMaxDepth) {
            error->Format("elements nested deeper than %d", CXmlDomDocument::kMaxDepth);
            return false;
        }
        for (const pugi::xml_node& child : node.children())
            stack.emplace_back(child, depth + 1);
    }
    return true;
}

} // namespace

CXmlDomDocument::CXmlDomDocument() = default;
CXmlDomDocument::~CXmlDomDocument() = default;

bool CXmlDomDocument::Create()
{
    // A repeated call keeps the tree and whatever is loaded in it.
    if (!m_tree) {
        m_tree.reset(new (std::nothrow) Tree);
    }
    return m_tree != nullptr;
}

bool CXmlDomDocument::IsCreated() const
{
    return m_tree != nullptr;
}

void CXmlDomDocument::Release()
{
    m_tree.reset();
}

bool CXmlDomDocument::LoadXml(const char* text)
{
    return LoadXml(text, text ? std::strlen(text) : 0);
}

bool CXmlDomDocument::LoadXml(const char* text, size_t length)
{
    if (!Create()) {
        m_error = "no document object";
        return false;
    }
    // Cleared before the checks, so a refused text leaves an empty tree and not the previous skin.
    m_tree->document.reset();
    if (!text) {
        m_error = "no text";
        return false;
    }
    // Exactly 1,048,576 bytes still pass. The clamp in the message keeps a huge length from
    // turning negative in the cast to int.
    if (length > kMaxTextBytes) {
        m_error.Format("the document has %d bytes (at most %d)",
                       static_cast<int>(std::min<size_t>(length, 0x7fffffff)),
                       static_cast<int>(kMaxTextBytes));
        return false;
    }
    // utf8 passes 8-bit text through as it is; no DOCTYPE, so no entity expansion
    const pugi::xml_parse_result result = m_tree->document.load_buffer(
        text, length, pugi::parse_default | pugi::parse_comments, pugi::encoding_utf8);
    if (!result) {
        m_error.Format("%s at byte %d", result.description(), static_cast<int>(result.offset));
        m_tree->document.reset();
        return false;
    }
    if (!m_tree->document.document_element()) {
        m_error = "no root element";
        m_tree->document.reset();
        return false;
    }
    if (!WithinLimits(m_tree->document, &m_error)) {
        m_tree->document.reset();
        return false;
    }
    m_error.Empty();
    return true;
}

bool CXmlDomDocument::LoadFile(const char* path)
{
    if (!Create()) {
        m_error = "no document object";
        return false;
    }
    FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (!file) {
        m_error.Format("\"%s\" cannot be opened", path ? path : "");
        return false;
    }
    std::vector<char> text;
    char chunk[65536];
    size_t got = 0;
    bool tooLong = false;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0) {
        // Tested before the append, so the buffer never passes the limit: sixteen full chunks of
        // 65,536 bytes make exactly 1 MiB, and one byte more ends the loop.
        if (text.size() + got > kMaxTextBytes) {
            tooLong = true;
            break;
        }
        text.insert(text.end(), chunk, chunk + got);
    }
    // fread returns 0 at the end of the file and on an error alike; ferror tells them apart and
    // must be asked before fclose.
    const bool readError = std::ferror(file) != 0;
    std::fclose(file);
    if (tooLong) {
        m_error.Format("the document is longer than %d bytes", static_cast<int>(kMaxTextBytes));
        return false;
    }
    if (readError) {
        m_error.Format("\"%s\" cannot be read", path);
        return false;
    }
    // load_buffer parses a copy of its own, so the vector may go when this returns.
    return LoadXml(text.data(), text.size());
}

void CXmlDomDocument::Walk(void* context, WalkCallback callback) const
{
    if (!m_tree || !callback)
        return;
    const pugi::xml_node root = m_tree->document.document_element();
    if (!root)
        return;
    const WalkState state{context, callback};
    Visit(state, root, CString(), CString());
    callback(context, kEnd, CString(), CString(), CString(), CString(), CString());
}

bool CXmlDomDocument::SelectAttribute(const char* query, const char* attribute, CString* value) const
{
    if (!m_tree || !query || !attribute)
        return false;
    try {
        // A query that selects an attribute instead of an element gives a hit without a node,
        // which counts as no match.
        const pugi::xpath_node hit = m_tree->document.select_node(query);
        if (!hit.node())
            return false;
        const pugi::xml_attribute found = hit.node().attribute(attribute);
        if (!found)
            return false;
        *value = found.value();
        return true;
    } catch (const pugi::xpath_exception&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool CXmlDomDocument::SelectIds(const char* query, std::vector<CString>* ids) const
{
    if (!m_tree || !query)
        return false;
    try {
        // Ids are appended to what the caller's vector already holds, duplicates included; the
        // result is true when at least one was added.
        bool any = false;
        for (const pugi::xpath_node& hit : m_tree->document.select_nodes(query)) {
            const pugi::xml_attribute id = hit.node().attribute("id");
            if (!id)
                continue;
            ids->emplace_back(id.value());
            any = true;
        }
        return any;
    } catch (const pugi::xpath_exception&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}
