/*
 * Maps a module as data and gathers the texts of its dialogs, menus and string tables into
 * m_texts. Load starts two nested enumerations, types and then names, whose call-backs pass one
 * Walk down to ReadResource, where a collector chosen by type parses the bytes.
 */
#include "foundation/Resources.h"

#include <windows.h>

#include "framework/TextConversion.h"
#include "foundation/ResourceTemplates.h"

namespace {

struct Walk
{
    HMODULE module;
    CStringArray* texts;
};

void ReadResource(const Walk& walk, LPCSTR type, LPCSTR name)
{
    void (*collect)(const uint8_t*, size_t, ResourceTexts&) = nullptr;
    // Predefined types are small integers cast to pointers, so comparing the pointers is enough; a
    // type named by a string matches none and is left out.
    if (type == RT_DIALOG)
        collect = CollectDialogTexts;
    else if (type == RT_MENU)
        collect = CollectMenuTexts;
    else if (type == RT_STRING)
        collect = CollectStringTableTexts;
    else
        return;
    HRSRC found = FindResourceA(walk.module, name, type);
    HGLOBAL loaded = found ? LoadResource(walk.module, found) : nullptr;
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data)
        return;
    ResourceTexts texts;
    collect(static_cast<const uint8_t*>(data), SizeofResource(walk.module, found), texts);
    for (const std::u16string& text : texts)
        walk.texts->Add(
            WideToMultiByteString(reinterpret_cast<const wchar_t*>(text.data()), int(text.size())));
}

BOOL CALLBACK OnName(HMODULE, LPCSTR type, LPSTR name, LONG_PTR param)
{
    if (IS_INTRESOURCE(name)) // resources named by a string are passed over
        ReadResource(*reinterpret_cast<const Walk*>(param), type, name);
    return TRUE;
}

BOOL CALLBACK OnType(HMODULE module, LPSTR type, LONG_PTR param)
{
    // The result is dropped so that a failure within one type does not end the walk over the
    // others.
    EnumResourceNamesA(module, type, OnName, param);
    return TRUE;
}

} // namespace

bool CResources::Load(const char* path)
{
    Unload();
    m_texts.RemoveAll();
    CUniqueModule module(LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE));
    if (!module)
        return false;
    Walk walk{module.Get(), &m_texts};
    m_loaded = EnumResourceTypesA(module.Get(), OnType, reinterpret_cast<LONG_PTR>(&walk)) != FALSE;
    if (m_loaded)
        m_module = std::move(module);
    return m_loaded;
}

// Texts already gathered stay in m_texts; Load empties it separately.
void CResources::Unload()
{
    m_module.Reset();
    m_loaded = false;
}
