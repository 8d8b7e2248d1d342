// The note of a special build, and what the suspend question asks of the program.
#include "mainwnd/VersionNote.h"

#include "app/CommandLine.h"
#include "app/ProgramHelpers.h"
#include "app/ShellServices.h"
#include "dialogs/account/FileVersionST.h"
#include "dialogs/options/OptionsIds.h"
#include "foundation/ProductInfo.h"
#include "mainwnd/MainWindowRes.h"

// The dialog is given a reference to this object, which must therefore stay at its address while
// the dialog exists.
CVersionNote::CVersionNote(CWnd* window, const CString& specialBuild, std::function<int()> activeCalls)
    : m_specialBuild(specialBuild), m_activeCalls(std::move(activeCalls)), m_dialog(window, *this)
{
}

CVersionNote::~CVersionNote()
{
    // The window goes first, while the note it refers to is still whole.
    if (m_dialog.m_hWnd)
        m_dialog.DestroyWindow();
}

// Returns null when there is no special build, the note is not wanted or the dialog cannot be
// created. The caller owns the note, and letting go of it closes the dialog.
std::unique_ptr<CVersionNote> CVersionNote::Make(CWnd* window, const CString& specialBuild,
                                                 std::function<int()> activeCalls)
{
    if (specialBuild.IsEmpty() || !CTestVersionDlg::IsWanted(specialBuild))
        return nullptr;
    std::unique_ptr<CVersionNote> note(new CVersionNote(window, specialBuild, std::move(activeCalls)));
    if (!note->m_dialog.Create(IDD_TEST_VERSION, window))
        return nullptr;
    return note;
}

CString CVersionNote::LoadText(UINT id)
{
    return LoadTranslatedText(id);
}

CString CVersionNote::ProductName()
{
    return GetProductName();
}

int CVersionNote::GetActiveCalls()
{
    // Without a callback the count is 0.
    return m_activeCalls ? m_activeCalls() : 0;
}

CString CVersionNote::ProductVersionText()
{
    return CFileVersionST::GetInstance().GetProductVersionText();
}
