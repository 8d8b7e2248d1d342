#pragma once
// CSkinManager: the one process-wide holder of the active skin: its document
// (skin.xml lower-cased whole), where it came from (an archive, the program's
// resource or a folder), and the pictures decoded from it. Every skinned
// window reads colours, numbers, flags and pictures through it by tag path,
// element id and attribute name.
//
// A skin is outside input. A load that fails (no skin.xml, a truncated or
// oversized archive, a document that does not parse) changes nothing: the
// active skin stays as it was, LastError() says why and the trace has a line.
// Pictures are decoded once per skin load, on first use, and kept until the
// next load; painting never extracts or decodes.
//
// GUI thread only.
#include <memory>
#include <vector>

#include "framework/String.h"
#include "skin/SkinFormat.h"
#include "skin/XmlDomDocument.h"
#include "skin/ZipReader.h"

#ifdef _WIN32
#include <windows.h>
class CGdiImage;
#endif

// The folder of skin.xml inside the last archive loaded ("" at the top, else
// the folder as stored with its slash); "/" before the first archive load.
const CString& GetSkinFolderPrefix();
void SetSkinFolderPrefix(const char* prefix);

// A file of at most one skin item's size, read whole; false (and nothing) otherwise.
bool ReadSkinItemFile(const char* path, std::vector<char>* bytes);

// Reads skin.xml of an archive: the document text (terminated) goes to *text,
// the folder it lies in to *folder. False with the reason in *error. The
// prefix is set by the load that then succeeds, not here.
bool ReadSkinDocumentFromArchive(const CZipReader& archive, std::vector<char>* text, CString* folder,
                                 CString* error);

class CSkinManager
{
public:
    static CSkinManager& GetInstance();

    CSkinManager();
    CSkinManager(const CSkinManager&) = delete;
    CSkinManager& operator=(const CSkinManager&) = delete;
    ~CSkinManager();

#ifdef _WIN32
    // The skin the program starts with: the built-in one, or with "skinedit"
    // or "editskin" on the command line the stored choice. False only when no
    // document object could be made.
    bool LoadSkin();
#endif
    // The document text of an archive's skin, the archive it came from and
    // the folder of skin.xml in it (which becomes the process-wide prefix).
    bool LoadFromArchive(const char* text, const CZipReader& archive, const char* folder);
    bool LoadFromFolder(const char* folder, const char* text);
    bool LoadXml(const char* text);
    void Reset();

    bool IsLoaded() const
    {
        return m_document != nullptr;
    }
    int GetVersion() const
    {
        return m_version;
    }
    const CString& GetFolder() const
    {
        return m_folder;
    }
    const CZipReader& GetArchive() const
    {
        return *m_archive;
    }
    const CString& LastError() const
    {
        return m_error;
    }

    bool GetRootAttribute(const char* tagPath, const char* attribute, CString* text) const;
    bool GetAttribute(const char* tagPath, const char* id, const char* attribute, CString* text) const;
    bool GetColor(const char* tagPath, const char* id, const char* attribute, SkinColor* color) const;
    bool GetInt(const char* tagPath, const char* id, const char* attribute, int* value) const;
    bool GetBool(const char* tagPath, const char* id, const char* attribute, bool* value) const;
    bool GetChildIds(const char* tagPath, const char* id, const char* childTag,
                     std::vector<CString>* ids) const;

    // The bytes of a file the skin names: from the archive under the folder
    // prefix (or as given when not found there), else from the folder. Names
    // that could step out of the skin are refused.
    bool ReadSkinFile(const char* name, std::vector<char>* bytes) const;

#ifdef _WIN32
    // A plain file: into the image when given; a ".bmp" also as a bitmap.
    static bool LoadBitmapFile(const char* path, CGdiImage* image, HBITMAP* bitmap);
    // A picture of the active skin by name, decoded once per skin load. The
    // image (a copy) and the bitmap (a new one, the caller's) when asked.
    bool LoadBitmap(const char* name, CGdiImage* image, HBITMAP* bitmap);
    // The cached picture itself (the manager's; valid until the next load), or null.
    const CGdiImage* FindImage(const char* name);
    // How many pictures were decoded since the last skin load (for tests).
    int DecodeCount() const
    {
        return m_decodes;
    }
#endif

private:
    bool Install(const char* text, const char* what);
    void DropImages();

    int m_version = 0;
    std::unique_ptr<CXmlDomDocument> m_document; // null: no skin
    bool m_closed = false;                       // after Reset until LoadSkin
    CString m_folder;
    std::unique_ptr<CZipReader> m_archive;
    CString m_prefix; // of skin.xml in m_archive
    CString m_error;
    struct ImageCache;
    ImageCache* m_images = nullptr;
    int m_decodes = 0;
};
