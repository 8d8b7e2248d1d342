// The Windows half of the skin manager: the start skin from the program's
// resource or the stored choice, and the pictures of the active skin.
#include "controls/GdiImage.h"
#include "framework/WinApp.h"
#include "skin/SkinDraw.h"
#include "skin/SkinManager.h"
#include "skin/SkinResources.h"
#include "skin/SkinShell.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>

// Decoded pictures by lower-cased name; a name that did not decode is kept
// as null so that it is not tried again before the next load.
struct CSkinManager::ImageCache
{
    // Each picture is held by pointer, so what FindImage hands out stays good while later names
    // are added to the map.
    std::map<std::string, std::unique_ptr<CGdiImage>> images;
};

// Ends the life of the pointers FindImage has returned. The next FindImage makes a new cache, and
// the decode count starts again at zero.
void CSkinManager::DropImages()
{
    delete m_images;
    m_images = nullptr;
    m_decodes = 0;
}

namespace {

bool EndsWithBmp(const char* name)
{
    const size_t length = name ? std::strlen(name) : 0;
    // The length check comes first so that stepping back four characters stays inside the string;
    // a null name counts as length 0.
    return length >= 4 && _stricmp(name + length - 4, ".bmp") == 0;
}

bool ReadWholeFile(const CString& path, std::vector<char>* bytes)
{
    return ReadFileData(path, bytes);
}

} // namespace

bool CSkinManager::LoadSkin()
{
    m_closed = false;
    ISkinShell* shell = GetSkinShell();
    // Without one of the two options the profile is not read and source stays 0, the built-in
    // skin. A stored value other than 1 or 2 ends there too.
    const bool editMode =
        shell && (shell->HasCommandLineOption("skinedit") || shell->HasCommandLineOption("editskin"));
    int source = 0;
    CString path;
    if (editMode && AfxGetApp()) {
        source = static_cast<int>(AfxGetApp()->GetProfileInt("ActiveSkin", "iSkinSource", 0));
        path = AfxGetApp()->GetProfileString("ActiveSkin", "sSkinSource", "");
    }
    CString error;
    if (source == 1) {
        CZipReader archive;
        std::vector<char> text;
        CString folder;
        // When the archive does not open, error is still empty, and the trace then takes the
        // archive's own message instead.
        if (archive.OpenFile(path) && ReadSkinDocumentFromArchive(archive, &text, &folder, &error))
            LoadFromArchive(text.data(), archive, folder);
        else
            SkinTrace(CString("Skin: the stored skin archive is not used: ") +
                      (error.IsEmpty() ? archive.LastError() : error));
    } else if (source == 2) {
        std::vector<char> text;
        if (ReadWholeFile(path + "\\skin.xml", &text)) {
            // LoadFromFolder takes a C string, so the bytes of the file need a terminator.
            text.push_back('\0');
            LoadFromFolder(path, text.data());
        } else {
            SkinTrace(CString("Skin: the stored skin folder holds no readable skin.xml: ") + path);
        }
    } else {
        const void* block = nullptr;
        size_t size = 0;
        CZipReader archive;
        std::vector<char> text;
        CString folder;
        if (FindBuiltinSkin(kBuiltinSkinResource, &block, &size) && archive.OpenMemory(block, size) &&
            ReadSkinDocumentFromArchive(archive, &text, &folder, &error))
            LoadFromArchive(text.data(), archive, folder);
        else
            SkinTrace("Skin: the built-in skin cannot be read");
    }
    return true;
}

// The two outputs are filled independently and one success is enough for true, so a caller that
// asks for both must still check the bitmap. For a name without ".bmp" *bitmap is not written.
bool CSkinManager::LoadBitmapFile(const char* path, CGdiImage* image, HBITMAP* bitmap)
{
    bool made = false;
    if (image && image->LoadFromFile(path, true))
        made = true;
    if (bitmap && EndsWithBmp(path)) {
        *bitmap = LoadPictureFromFile(path);
        made = made || *bitmap != nullptr;
    }
    return made;
}

const CGdiImage* CSkinManager::FindImage(const char* name)
{
    if (!name || !*name || !m_document)
        return nullptr;
    if (!m_images)
        m_images = new ImageCache;
    // Only the key is lower-cased: "Logo.PNG" and "logo.png" share one entry, while the file is
    // read by the name as given.
    CString key(name);
    key.MakeLower();
    auto it = m_images->images.find(std::string(key));
    if (it != m_images->images.end())
        return it->second.get();
    std::unique_ptr<CGdiImage> image;
    std::vector<char> bytes;
    if (ReadSkinFile(name, &bytes)) {
        // Counts attempts: a picture that fails to decode is included, a file that cannot be read
        // is not.
        ++m_decodes;
        image = std::make_unique<CGdiImage>();
        if (!image->LoadFromMemory(bytes.data(), bytes.size()))
            image.reset();
    }
    // Taken before the move below, which leaves image empty.
    const CGdiImage* found = image.get();
    m_images->images.emplace(std::string(key), std::move(image));
    return found;
}

bool CSkinManager::LoadBitmap(const char* name, CGdiImage* image, HBITMAP* bitmap)
{
    // On false neither output has been touched.
    const CGdiImage* cached = FindImage(name);
    if (!cached)
        return false;
    if (image)
        image->CopyFrom(*cached);
    if (bitmap) {
        *bitmap = cached->GetHBITMAP();
        SetBitmapDimensionFromSize(*bitmap);
    }
    return true;
}
