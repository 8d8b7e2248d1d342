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
    EnumResourceNamesA(module, type, OnName, param);
    return TRUE;
}

} // namespace

bool CResources::Load(const char* path)
{
    Unload();
    m_texts.RemoveAll();
    HMODULE module = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module)
        return false;
    Walk walk{module, &m_texts};
    m_loaded = EnumResourceTypesA(module, OnType, reinterpret_cast<LONG_PTR>(&walk)) != FALSE;
    if (!m_loaded) {
        FreeLibrary(module); // otherwise nothing would ever free it
        return false;
    }
    m_module = module;
    return true;
}

void CResources::Unload()
{
    if (m_loaded && m_module)
        FreeLibrary(static_cast<HMODULE>(m_module));
    m_module = nullptr;
    m_loaded = false;
}
