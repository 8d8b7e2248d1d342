#pragma once
// CXmlDocument: a small XML document read into a tree, and CXmlWriter, which
// writes one element per line. Several top-level elements are allowed (some of
// the program's files have no single root), and so are element names that
// begin with a digit (names escaped from device names do), which XML itself
// forbids.
//
// Documents are outside input: a text over the byte limit, with more nodes or
// deeper nesting than the limits allow, is refused whole.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct TXmlLimits
{
    size_t maxBytes = 64 * 1024;
    size_t maxNodes = 10000;
    int maxDepth = 16;
};

class CXmlDocument;

// A view of one element of a loaded document; empty when it names none. Valid
// while its document is loaded.
class CXmlElement
{
public:
    CXmlElement() = default;
    explicit operator bool() const { return m_node != nullptr; }
    std::string Name() const;
    // The element's own text (its first text or CDATA child).
    std::string Text() const;
    CXmlElement FirstChild() const;
    CXmlElement NextSibling() const;
    // The first child named `name` (exact) after `after`, or from the first child when `after` is empty.
    CXmlElement FindChild(std::string_view name, CXmlElement after) const;
    CXmlElement FindChild(std::string_view name) const;

private:
    friend class CXmlDocument;
    explicit CXmlElement(const void* node) : m_node(node) {}
    const void* m_node = nullptr;
};

class CXmlDocument
{
public:
    CXmlDocument();
    ~CXmlDocument();
    CXmlDocument(const CXmlDocument&) = delete;
    CXmlDocument& operator=(const CXmlDocument&) = delete;

    // False (and an empty document) for a text that does not parse or breaks a limit.
    bool Load(std::string_view text, const TXmlLimits& limits = TXmlLimits());
    void Clear();
    // The first top-level element, and the first one named `name` after `after`.
    CXmlElement FirstElement() const;
    CXmlElement FindElement(std::string_view name, CXmlElement after) const;
    CXmlElement FindElement(std::string_view name) const;
    const std::string& LastError() const { return m_error; }

private:
    struct Tree;
    std::unique_ptr<Tree> m_tree;
    std::string m_error;
};

// Writes elements one per line (CR LF), texts escaped, names as given.
class CXmlWriter
{
public:
    void Open(std::string_view name);
    void Close();
    void Element(std::string_view name, std::string_view text);
    const std::string& Text() const { return m_text; }

private:
    void Indent();
    std::string m_text;
    std::vector<std::string> m_open;
};
