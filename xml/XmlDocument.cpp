/*
 * Reads XML text into a pugixml tree and writes XML line by line. Load first marks element names
 * that begin with a digit, as pugixml would refuse them, then parses, then walks the tree against
 * the limits; names lose the mark again whenever they are read or compared. CXmlElement holds only
 * a raw node pointer into the tree, so Clear or another Load leaves earlier elements invalid. The
 * writer is independent of the tree and keeps a stack of open names for indentation and closing
 * tags.
 */
#include "xml/XmlDocument.h"

#include <pugixml.hpp>

namespace {

// Stands before a name that begins with a digit while pugixml holds it.
constexpr std::string_view kDigitMark = "_.";

// at must not be past the end of text, or the unsigned subtraction wraps around.
bool StartsWith(std::string_view text, size_t at, std::string_view with)
{
    return text.size() - at >= with.size() && text.compare(at, with.size(), with) == 0;
}

// Copies the text, marking element names that begin with a digit; comments,
// CDATA sections, declarations and instructions are copied as they are.
std::string MarkDigitNames(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    size_t i = 0;
    // Copies from i through the end mark and moves i behind it. Without an end mark the rest of
    // the text is copied, and the parser judges it.
    auto copyThrough = [&](std::string_view end) {
        const size_t stop = text.find(end, i);
        const size_t to = stop == std::string_view::npos ? text.size() : stop + end.size();
        out.append(text.substr(i, to - i));
        i = to;
    };
    while (i < text.size()) {
        if (text[i] != '<') {
            const size_t next = text.find('<', i);
            const size_t to = next == std::string_view::npos ? text.size() : next;
            out.append(text.substr(i, to - i));
            // Text between tags goes over in one piece, and so does the rest of a tag once its
            // opening has been handled below.
            i = to;
        } else if (StartsWith(text, i, "<!--")) {
            copyThrough("-->");
        } else if (StartsWith(text, i, "<![CDATA[")) {
            copyThrough("]]>");
        } else if (StartsWith(text, i, "<?")) {
            // The comment and CDATA tests must come before the one for "<!", which would match
            // them too and stop at the first '>' inside them.
            copyThrough("?>");
        } else if (StartsWith(text, i, "<!")) {
            copyThrough(">");
        } else {
            out += '<';
            ++i;
            if (i < text.size() && text[i] == '/') {
                out += '/';
                ++i;
            }
            // Opening and closing tags get the same mark, so they still match: <2_x>1</2_x>
            // becomes <_.2_x>1</_.2_x>.
            if (i < text.size() && text[i] >= '0' && text[i] <= '9') {
                out.append(kDigitMark);
            }
        }
    }
    return out;
}

const pugi::xml_node_struct* Raw(pugi::xml_node node)
{
    return node.internal_object();
}

pugi::xml_node Node(const void* raw)
{
    // pugixml takes a pointer to a non-const node, while CXmlElement keeps a const one; the
    // functions here only read through it.
    return pugi::xml_node(static_cast<pugi::xml_node_struct*>(const_cast<void*>(raw)));
}

std::string UnmarkedName(pugi::xml_node node)
{
    std::string_view name = node.name();
    // Only a mark followed by a digit is removed: "_.2_x" gives "2_x", while "_.a" stays as it is.
    // The size test makes sure there is a character to look at.
    if (name.size() > kDigitMark.size() && StartsWith(name, 0, kDigitMark) &&
        name[kDigitMark.size()] >= '0' && name[kDigitMark.size()] <= '9') {
        name.remove_prefix(kDigitMark.size());
    }
    return std::string(name);
}

// Returns the node itself if it is an element, so a caller that wants to move on must pass the
// next sibling. Gives an empty node at the end of the list.
pugi::xml_node NextElement(pugi::xml_node node)
{
    while (node && node.type() != pugi::node_element) {
        node = node.next_sibling();
    }
    return node;
}

pugi::xml_node FindFrom(pugi::xml_node first, std::string_view name)
{
    for (pugi::xml_node n = NextElement(first); n; n = NextElement(n.next_sibling())) {
        if (UnmarkedName(n) == name) {
            return n;
        }
    }
    return pugi::xml_node();
}

} // namespace

std::string CXmlElement::Name() const
{
    return m_node ? UnmarkedName(Node(m_node)) : std::string();
}

std::string CXmlElement::Text() const
{
    return m_node ? std::string(Node(m_node).child_value()) : std::string();
}

// An empty node has a null raw pointer and so becomes an empty element. Calls on an empty element
// return empty results, so lookups can be chained without a test at each step.
CXmlElement CXmlElement::FirstChild() const
{
    return m_node ? CXmlElement(Raw(NextElement(Node(m_node).first_child()))) : CXmlElement();
}

CXmlElement CXmlElement::NextSibling() const
{
    return m_node ? CXmlElement(Raw(NextElement(Node(m_node).next_sibling()))) : CXmlElement();
}

CXmlElement CXmlElement::FindChild(std::string_view name) const
{
    return FindChild(name, CXmlElement());
}

CXmlElement CXmlElement::FindChild(std::string_view name, CXmlElement after) const
{
    if (!m_node) {
        return CXmlElement();
    }
    // after must be a child of this element: the search simply runs on along its siblings and does
    // not check the parent.
    const pugi::xml_node from = after ? Node(after.m_node).next_sibling() : Node(m_node).first_child();
    return CXmlElement(Raw(FindFrom(from, name)));
}

// Defined here so that the header does not need pugixml. The destructor has to stand below it,
// because unique_ptr can delete only a complete type.
struct CXmlDocument::Tree
{
    pugi::xml_document document;
};

CXmlDocument::CXmlDocument() : m_tree(std::make_unique<Tree>()) {}
CXmlDocument::~CXmlDocument() = default;

void CXmlDocument::Clear()
{
    m_tree->document.reset();
}

bool CXmlDocument::Load(std::string_view text, const TXmlLimits& limits)
{
    Clear();
    m_error.clear();
    // Checked before the marked copy is made, so an oversized text costs no further memory.
    if (text.size() > limits.maxBytes) {
        m_error = "the text is longer than " + std::to_string(limits.maxBytes) + " bytes";
        return false;
    }
    const std::string marked = MarkDigitNames(text);
    // load_buffer makes its own copy, so the tree outlives marked. Parsing with parse_default
    // leaves out comments, declarations and text of white space only, so these do not count as
    // nodes below.
    const pugi::xml_parse_result result =
        m_tree->document.load_buffer(marked.data(), marked.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!result) {
        // The offset counts in the marked text, so it lies two bytes further on for each marked
        // name before it.
        m_error = std::string(result.description()) + " at offset " + std::to_string(result.offset);
        Clear();
        return false;
    }
    // Walked without recursion: the limits are what protects later recursive readers.
    size_t nodes = 0;
    int depth = 0;
    pugi::xml_node node = m_tree->document.first_child();
    while (node) {
        // Top-level nodes have depth 0, so with maxDepth 3 the elements a, b and c in
        // <a><b><c/></b></a> pass at 0, 1 and 2, and a child of c is refused. Text is a node too:
        // it counts towards maxNodes and lies one level below its element.
        if (++nodes > limits.maxNodes || depth >= limits.maxDepth) {
            m_error = nodes > limits.maxNodes ? "too many nodes" : "nested too deeply";
            Clear();
            return false;
        }
        if (node.first_child()) {
            node = node.first_child();
            ++depth;
            continue;
        }
        // From a leaf, climbs until a node has a next sibling. Reaching the document itself means
        // the last top-level node is done, and the empty node ends both loops.
        while (node && !node.next_sibling()) {
            node = node.parent();
            --depth;
            if (node == m_tree->document) {
                node = pugi::xml_node();
            }
        }
        if (node) {
            node = node.next_sibling();
        }
    }
    return true;
}

CXmlElement CXmlDocument::FirstElement() const
{
    return CXmlElement(Raw(NextElement(m_tree->document.first_child())));
}

CXmlElement CXmlDocument::FindElement(std::string_view name) const
{
    return FindElement(name, CXmlElement());
}

CXmlElement CXmlDocument::FindElement(std::string_view name, CXmlElement after) const
{
    const pugi::xml_node from = after ? Node(after.m_node).next_sibling() : m_tree->document.first_child();
    return CXmlElement(Raw(FindFrom(from, name)));
}

// --- CXmlWriter ----------------------------------------------------------------

namespace {

// Looks at each input character once, so the '&' of an inserted entity is not escaped again: "a<b
// & c" becomes "a&lt;b &amp; c". Quotes stay as they are, since the writer puts text only between
// tags.
void AppendEscaped(std::string& out, std::string_view text)
{
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
}

} // namespace

void CXmlWriter::Indent()
{
    m_text.append(m_open.size(), '\t');
}

void CXmlWriter::Open(std::string_view name)
{
    // Indents before the name is pushed, so the tag stands at its parent's level; Close pops
    // before it indents and lines up with it.
    Indent();
    m_text += '<';
    m_text += name;
    m_text += ">\r\n";
    m_open.emplace_back(name);
}

void CXmlWriter::Close()
{
    if (m_open.empty()) {
        return;
    }
    // A copy, because pop_back destroys the string in the stack.
    const std::string name = m_open.back();
    m_open.pop_back();
    Indent();
    m_text += "</" + name + ">\r\n";
}

void CXmlWriter::Element(std::string_view name, std::string_view text)
{
    Indent();
    m_text += '<';
    m_text += name;
    m_text += '>';
    // The text directly adjoins both tags, since added line breaks or tabs would become part of it
    // when read back.
    AppendEscaped(m_text, text);
    m_text += "</";
    m_text += name;
    m_text += ">\r\n";
}
