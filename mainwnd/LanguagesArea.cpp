// The main window's language: the files listed, the menu, the choice.
#include "mainwnd/LanguagesArea.h"

#include <commdlg.h>

#include <vector>

#include "app/LanguageFile.h"
#include "app/ProgramHelpers.h"
#include "framework/CmdTarget.h"
#include "mainwnd/MainMenuBar.h"
#include "mainwnd/MainSettings.h"
#include "mainwnd/MainSite.h"
#include "mainwnd/MainWindowRes.h"
#include "skin/SkinDialog.h"

namespace {

// Returns false for a cancelled dialog and for a failed one alike, and leaves path untouched then.
bool ChooseLanguageFileByDialog(HWND owner, CString& path)
{
    char file[MAX_PATH] = {};
    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = "Language files (*.lang)\0*.lang\0All Files (*.*)\0*.*\0\0";
    dialog.lpstrFile = file;
    dialog.nMaxFile = MAX_PATH;
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    if (!::GetOpenFileNameA(&dialog))
        return false;
    path = file;
    return true;
}

} // namespace

CLanguagesArea::CLanguagesArea(IMainSite& site) : m_site(site) {}

void CLanguagesArea::Load()
{
    // The dialog is just the default: a hook set before Load stays in place.
    if (!m_hooks.chooseLanguageFile)
        m_hooks.chooseLanguageFile = [this](CString& path) {
            return ChooseLanguageFileByDialog(m_site.Window().m_hWnd, path);
        };
    CMainSettings& settings = m_site.Settings();
    m_languages.EnumerateLanguageFiles(settings.customLanguageFile, m_folder);
    // A stored "english" is turned into the empty name, the one form of English that the tests in
    // this class know.
    if (settings.languageName == "english")
        settings.languageName.Empty();
    if (settings.languageName.IsEmpty())
        GetActiveLanguageFile().Clear();
    else
        GetActiveLanguageFile().Load(settings.languageName);
}

void CLanguagesArea::FillMenu()
{
    std::vector<CString> names;
    CString name;
    // GetName fails at the first index past the end, which ends the loop. The names must keep the
    // list's order, because Select and UpdateItem turn a command id back into a list index.
    for (int i = 0; m_languages.GetName(i, name); ++i)
        names.push_back(name);
    HWND window = m_site.Window().m_hWnd;
    if (FillLanguagePopup(::GetMenu(window), names))
        ::DrawMenuBar(window);
}

void CLanguagesArea::Apply()
{
    CSkinDialog& window = m_site.Window();
    // Without a window nothing is told, not even the followers.
    if (!window.m_hWnd)
        return;
    for (const auto& follow : m_followers)
        follow();
    // Runs after the followers and before DressBars, which has to work on the translated items.
    GetActiveLanguageFile().TranslateWindow(window.m_hWnd, true);
    // the translation rewrote the bar's items as plain texts
    window.DressBars();
    ::DrawMenuBar(window.m_hWnd);
}

void CLanguagesArea::ReloadNewer()
{
    CMainSettings& settings = m_site.Settings();
    // Listing again comes first, so that GetLanguageVersion below sees the files as they are now.
    m_languages.EnumerateLanguageFiles(settings.customLanguageFile, m_folder);
    FillMenu();
    CLanguageFile& active = GetActiveLanguageFile();
    int version = 0;
    // Only a strictly higher version is loaded: with version 3 active, a file of version 3 changes
    // nothing and one of version 4 is read. English has no file and is skipped, and a failed load
    // leaves out Apply.
    if (!settings.languageName.IsEmpty() && m_languages.GetLanguageVersion(settings.languageName, version) &&
        version > active.m_languageVersion && active.Load(settings.languageName))
        Apply();
}

void CLanguagesArea::Select(UINT id)
{
    // A reference into the settings: assigning to it changes the stored choice, which SaveSettings
    // then writes.
    CString& selected = m_site.Settings().languageName;
    if (id == IDM_LANGUAGE_ENGLISH) {
        if (selected.IsEmpty())
            return;
        selected.Empty();
        GetActiveLanguageFile().Clear();
        Apply();
        m_site.SaveSettings();
        if (m_hooks.reloadAccountPage)
            m_hooks.reloadAccountPage();
        return;
    }
    // The first listed file has the id after English, so 33001 - 33000 - 1 gives index 0. An id
    // past the list makes GetFilePath fail and nothing changes.
    CString path;
    // the chosen file is the file in use whatever the case of its path
    if (!m_languages.GetFilePath(int(id - IDM_LANGUAGE_ENGLISH - 1), path) ||
        path.CompareNoCase(selected) == 0)
        return;
    // a file that does not load leaves the language, the check mark and the
    // stored choice as they were
    CLanguageFile& active = GetActiveLanguageFile();
    // Load works on the active language itself, so after a failure the former file has to be read
    // again. If there was none, or it fails too, the texts are cleared to English.
    if (!active.Load(path)) {
        if (selected.IsEmpty() || !active.Load(selected))
            active.Clear();
        return;
    }
    selected = path;
    Apply();
    m_site.SaveSettings();
    if (m_hooks.reloadAccountPage)
        m_hooks.reloadAccountPage();
}

void CLanguagesArea::ActivateEdited(const CString& chosen)
{
    // No load here: the active language already holds the edited texts, so showing and saving is
    // enough.
    Apply();
    m_site.Settings().languageName = chosen;
    m_site.SaveSettings();
}

void CLanguagesArea::LoadCustomFile()
{
    CString path;
    if (!m_hooks.chooseLanguageFile || !m_hooks.chooseLanguageFile(path))
        return;
    // A language file carries its format version; any other file is refused
    // rather than taken as an empty language. Name and version may be missing.
    CLanguageFile chosen;
    // The file is first read into a separate object. The active language stays untouched until
    // CopyFrom, so a refused file needs no way back.
    if (!CLanguageFile::HasFormatVersion(path) || !chosen.Load(path)) {
        AppMessageBox(m_site.Window().m_hWnd, "Sorry, this language file could not be loaded", nullptr, 0);
        return;
    }
    CMainSettings& settings = m_site.Settings();
    // Load and ReloadNewer hand this path to the listing, so the picked file is offered again at
    // the next start.
    settings.customLanguageFile = path;
    settings.languageName = path;
    m_languages.EnumerateLanguageFiles(path, m_folder);
    FillMenu();
    GetActiveLanguageFile().CopyFrom(chosen);
    Apply();
    m_site.SaveSettings();
}

bool CLanguagesArea::UpdateItem(CCmdUI& item)
{
    const UINT id = item.m_nID;
    if (id == IDM_LANGUAGE_ENGLISH) {
        // English is checked when no language file is loaded, whatever name the settings hold.
        item.SetCheck(GetActiveLanguageFile().m_loaded ? 0 : 1);
        return true;
    }
    if (id > IDM_LANGUAGE_ENGLISH && id <= IDM_LANGUAGE_LAST) {
        // a file of the same name counts, wherever it lies
        const CString& chosen = m_site.Settings().languageName;
        CString path;
        const bool listed = m_languages.GetFilePath(int(id - IDM_LANGUAGE_ENGLISH - 1), path);
        // An id in the range but past the end of the list is unchecked, yet still counts as
        // handled.
        item.SetCheck(listed && !chosen.IsEmpty() && LanguageFileName(path) == LanguageFileName(chosen) ? 1
                                                                                                        : 0);
        return true;
    }
    return false;
}
