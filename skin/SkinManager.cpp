/*
 * Holds the active skin: its parsed XML document and the place its files are read from, either an
 * archive or a folder. The load methods go through Install, which replaces the document only after
 * the new one has parsed, so a failed load leaves the active skin in use. The getters turn a tag
 * path, an id and an attribute name into a lower-case query on that document. ReadSkinFile fetches
 * the skin's other files. After Reset, Install refuses to load anything.
 */
#include "skin/SkinManager.h"

#include "skin/SkinShell.h"

#include <cstdio>

namespace {

CString& Prefix()
{
    // Being local and static, the string is built on first use, so it does not depend on the order
    // in which globals are initialised.
    static CString prefix("/");
    return prefix;
}

#ifdef _WIN32
constexpr char kSeparator[] = "\\";
#else
constexpr char kSeparator[] = "/";
#endif

} // namespace

const CString& GetSkinFolderPrefix()
{
    return Prefix();
}

void SetSkinFolderPrefix(const char* prefix)
{
    Prefix() = prefix ? prefix : "";
}

// Finds skin.xml and reads it into text. The folder is written only on success, and each failure
// leaves a message in error.
bool ReadSkinDocumentFromArchive(const CZipReader& archive, std::vector<char>* text, CString* folderOut,
                                 CString* error)
{
    text->clear();
    CString folder;
    if (!archive.IsOpen()) {
        *error = "the archive is not open";
        return false;
    }
    if (!archive.FindItemFolder("skin.xml", &folder)) {
        *error = "the archive holds no skin.xml";
        return false;
    }
    // The two are joined without a separator, so a folder has to end with its own: "dark/" gives
    // "dark/skin.xml".
    const CString name = folder + "skin.xml";
    uint64_t size = 0;
    // The size is checked before reading, so an oversized item is never unpacked.
    if (!archive.GetItemSize(name, &size) || size > CXmlDomDocument::kMaxTextBytes) {
        error->Format("%s is larger than %d bytes", static_cast<const char*>(name),
                      static_cast<int>(CXmlDomDocument::kMaxTextBytes));
        return false;
    }
    if (!archive.ReadItem(name, text)) {
        *error = archive.LastError();
        return false;
    }
    // The terminator lets callers use the buffer as a C string; the vector is therefore one longer
    // than the text.
    text->push_back('\0');
    *folderOut = folder;
    return true;
}

CSkinManager& CSkinManager::GetInstance()
{
    static CSkinManager manager;
    return manager;
}

CSkinManager::CSkinManager() : m_archive(new CZipReader) {}

CSkinManager::~CSkinManager()
{
    DropImages();
}

bool CSkinManager::Install(const char* text, const char* what)
{
    if (m_closed) {
        m_error = "the skin manager is shut down";
        return false;
    }
    // The whole text is lowered, as the queries are, which makes lookups ignore case. Attribute
    // values come back in lower case as well.
    CString lower(text ? text : "");
    lower.MakeLower();
    auto document = std::make_unique<CXmlDomDocument>();
    if (!document->LoadXml(lower, static_cast<size_t>(lower.GetLength()))) {
        m_error.Format("skin.xml of %s does not parse: %s", what,
                       static_cast<const char*>(document->LastError()));
        CString line;
        line.Format("Skin: %s; the active skin stays", static_cast<const char*>(m_error));
        SkinTrace(line);
        return false;
    }
    m_document = std::move(document);
    m_error.Empty();
    // Cached pictures belong to the previous skin and would otherwise be found under the same file
    // names.
    DropImages();
    CString version;
    if (GetRootAttribute("skin", "version", &version))
        m_version = SkinAtoi(version);
    return true;
}

bool CSkinManager::LoadXml(const char* text)
{
    return Install(text, "the text");
}

bool CSkinManager::LoadFromArchive(const char* text, const CZipReader& archive, const char* folder)
{
    // The archive is copied before Install, so that a copy that fails cannot leave a new document
    // with the old skin's files. The manager then has a reader of its own and does not need the
    // caller's.
    auto copy = std::make_unique<CZipReader>();
    if (!copy->CopyFrom(archive)) {
        m_error.Format("the skin archive cannot be opened again: %s",
                       static_cast<const char*>(copy->LastError()));
        SkinTrace(CString("Skin: ") + m_error);
        return false;
    }
    const CString what =
        archive.GetPath().IsEmpty() ? CString("the built-in skin") : "\"" + archive.GetPath() + "\"";
    if (!Install(text, what))
        return false;
    m_archive = std::move(copy);
    m_prefix = folder ? folder : "";
    SetSkinFolderPrefix(m_prefix);
    m_folder.Empty();
    return true;
}

bool CSkinManager::LoadFromFolder(const char* folder, const char* text)
{
    if (!Install(text, CString("\"") + (folder ? folder : "") + "\""))
        return false;
    m_folder = folder ? folder : "";
    // ReadSkinFile prefers an open archive, so the old one must be closed or the folder would
    // never be read.
    m_archive->Close();
    return true;
}

void CSkinManager::Reset()
{
    m_version = 1;
    m_document.reset();
    m_closed = true;
    m_folder.Empty();
    m_archive->Close();
    DropImages();
}

bool CSkinManager::GetRootAttribute(const char* tagPath, const char* attribute, CString* text) const
{
    if (!m_document || !tagPath || !attribute)
        return false;
    CString query(tagPath), name(attribute);
    query.MakeLower();
    name.MakeLower();
    return m_document->SelectAttribute(query, name, text);
}

bool CSkinManager::GetAttribute(const char* tagPath, const char* id, const char* attribute,
                                CString* text) const
{
    if (!m_document || !tagPath || !id || !attribute)
        return false;
    CString query, name(attribute);
    // For "Skin/Button" with id "OK" the query becomes skin/button[@id='ok'].
    query.Format("%s[@id='%s']", tagPath, id);
    query.MakeLower();
    name.MakeLower();
    return m_document->SelectAttribute(query, name, text);
}

bool CSkinManager::GetColor(const char* tagPath, const char* id, const char* attribute,
                            SkinColor* color) const
{
    CString text;
    SkinColor parsed = 0;
    // The output is written only on success, so a caller can put its default there beforehand;
    // GetInt and GetBool do the same.
    if (!GetAttribute(tagPath, id, attribute, &text) || !ParseSkinColor(text, &parsed))
        return false;
    *color = parsed;
    return true;
}

bool CSkinManager::GetInt(const char* tagPath, const char* id, const char* attribute, int* value) const
{
    CString text;
    if (!GetAttribute(tagPath, id, attribute, &text))
        return false;
    *value = SkinAtoi(text);
    return true;
}

bool CSkinManager::GetBool(const char* tagPath, const char* id, const char* attribute, bool* value) const
{
    CString text;
    if (!GetAttribute(tagPath, id, attribute, &text))
        return false;
    *value = text.CompareNoCase("true") == 0 || text.CompareNoCase("yes") == 0;
    return true;
}

bool CSkinManager::GetChildIds(const char* tagPath, const char* id, const char* childTag,
                               std::vector<CString>* ids) const
{
    if (!m_document || !tagPath || !id || !childTag)
        return false;
    CString query;
    query.Format("%s[@id='%s']/%s", tagPath, id, childTag);
    query.MakeLower();
    return m_document->SelectIds(query, ids);
}

bool ReadSkinItemFile(const char* path, std::vector<char>* bytes)
{
    bytes->clear();
    FILE* file = std::fopen(path, "rb");
    if (!file)
        return false;
    char chunk[65536];
    size_t got = 0;
    bool ok = true;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0) {
        // Tested before appending, so the buffer never grows past the limit.
        if (bytes->size() + got > CZipReader::kDefaultItemLimit) {
            ok = false;
            break;
        }
        bytes->insert(bytes->end(), chunk, chunk + got);
    }
    // fread returns 0 both at the end and on an error, and only ferror tells them apart. After a
    // failure the part already read is thrown away; an empty file is a success.
    ok = ok && !std::ferror(file);
    std::fclose(file);
    if (!ok)
        bytes->clear();
    return ok;
}

bool CSkinManager::ReadSkinFile(const char* name, std::vector<char>* bytes) const
{
    bytes->clear();
    if (!IsSafeSkinItemName(name))
        return false;
    if (m_archive->IsOpen()) {
        // The skin's own folder inside the archive is tried first, then the bare name. With an
        // archive open the disk folder is not consulted.
        const CString prefixed = m_prefix + name;
        if (IsSafeSkinItemName(prefixed) && m_archive->ReadItem(prefixed, bytes))
            return true;
        return m_archive->ReadItem(name, bytes);
    }
    if (m_folder.IsEmpty())
        return false;
    return ReadSkinItemFile(m_folder + kSeparator + name, bytes);
}

#ifndef _WIN32
// Does nothing outside Windows, so Install, Reset and the destructor can call it without a
// platform check.
void CSkinManager::DropImages() {}
#endif
