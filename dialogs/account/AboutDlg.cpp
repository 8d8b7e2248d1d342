/*
 * Shows a picture as a window of the same size and shape, writes the version on it and closes with
 * a fade when clicked. OnInitDialog gets the picture and the version text, and OnPaint draws both
 * from the members on every repaint; without a picture it draws neither. Typed characters go from
 * PreTranslateMessage to OnTypedKey, which collects them in m_typed until they make one of two
 * words or the timer clears them.
 */
#include "dialogs/account/AboutDlg.h"

#include "app/ProblemReport.h"
#include "controls/ControlsRes.h"
#include "controls/Labels.h"
#include "controls/WindowFade.h"
#include "controls/WindowTranslation.h"
#include "dialogs/account/AccountIds.h"
#include "dialogs/account/FileVersionST.h"
#include "foundation/ProductInfo.h"
#include "framework/Dc.h"
#include "skin/SkinDraw.h"
#include "skin/SkinManager.h"

BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
ON_WM_CLOSE()
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_WM_TIMER()
END_MESSAGE_MAP()

namespace {
constexpr COLORREF kTransparentKey = RGB(255, 0, 255);
constexpr UINT kFadeMs = 1500;
constexpr int kTextMargin = 10;
// the mail check's beep
constexpr DWORD kBeepHz = 1000, kBeepMs = 1000;

// The developers' words, made when asked for so that they stand in no
// string of the program.
CString HomeWord()
{
    CString word("visit");
    word += "home";
    return word;
}

CString MailWord()
{
    return GetProductName() + "mail";
}
} // namespace

CAboutDlg::CAboutDlg(CWnd* parent) : CDialog(IDD_ABOUT, parent) {}

CAboutDlg::~CAboutDlg() = default;

BOOL CAboutDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    TranslateWindowTexts(this, false);

    HBITMAP picture = nullptr;
    if (!CSkinManager::GetInstance().LoadBitmap("Splash.bmp", nullptr, &picture) || picture == nullptr)
        picture = static_cast<HBITMAP>(
            ::LoadImageA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDB_SPLASH), IMAGE_BITMAP, 0, 0, 0));
    // The member keeps the bitmap because OnPaint draws from it for as long as the window lives.
    // It may be null here, and the dialog then keeps the size of its template.
    m_picture.Reset(picture);
    if (picture != nullptr) {
        BITMAP info{};
        ::GetObjectA(picture, sizeof info, &info);
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, info.bmWidth, info.bmHeight,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        HWND edit = ::GetDlgItem(m_hWnd, IDC_ABOUT_EDIT);
        RECT r;
        ::GetWindowRect(edit, &r);
        // The rectangle is in screen coordinates, but only its width and height are used, so it
        // needs no conversion. A control 100 wide on a picture 400 wide lands at x = 150.
        const int w = r.right - r.left, h = r.bottom - r.top;
        ::MoveWindow(edit, (info.bmWidth - w) / 2, (info.bmHeight - h) / 2, w, h, FALSE);
        // the window owns the region from here on
        ::SetWindowRgn(m_hWnd, CreateRegionFromBitmap(picture, kTransparentKey, 0), TRUE);
    }
    CFileVersionST& version = CFileVersionST::GetInstance();
    m_versionText = version.GetProductVersionText();
    m_versionText += " ";
    m_versionText += version.GetSpecialBuildText();
    return TRUE;
}

void CAboutDlg::OnPaint()
{
    CPaintDC paint(this);
    // The paint DC is made before this test, so the update region is validated even when nothing
    // is drawn. Otherwise Windows would keep sending WM_PAINT.
    if (!m_picture)
        return;
    HDC dc = paint.m_hDC;
    BITMAP info{};
    ::GetObjectA(m_picture.Get(), sizeof info, &info);
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    HDC source = ::CreateCompatibleDC(dc);
    HGDIOBJ old = ::SelectObject(source, m_picture.Get());
    ::StretchBlt(dc, 0, 0, client.right, client.bottom, source, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    ::SelectObject(source, old);
    ::DeleteDC(source);
    // A stock font is not ours to delete; putting the old font back is enough.
    HGDIOBJ oldFont = ::SelectObject(dc, ::GetStockObject(ANSI_VAR_FONT));
    ::SetBkMode(dc, TRANSPARENT);
    ::TextOutA(dc, kTextMargin, kTextMargin, m_versionText, m_versionText.GetLength());
    ::SelectObject(dc, oldFont);
}

BOOL CAboutDlg::PreTranslateMessage(MSG* msg)
{
    // Keys go to the control with the focus and not to the dialog, so they are picked up here
    // before dispatch. The message still goes on its normal way.
    if (msg->message == WM_CHAR)
        OnTypedKey(static_cast<char>(msg->wParam));
    return CDialog::PreTranslateMessage(msg);
}

void CAboutDlg::OnTypedKey(char key)
{
    // Stopped first and started again only at the end, so the second counts from the latest key
    // and no timer is left running after a match. The whole text must match, case aside: a wrong
    // first letter spoils the word until a pause clears it.
    KillTimer(kForgetKeysTimer);
    m_typed += key;
    if (m_typed.CompareNoCase(HomeWord()) == 0) {
        m_typed.Empty();
        OpenUrlWithLanguage(GetWebsiteUrl());
        ReportProblemToServer(true, false, "", "FOUND !!!", "Wise-ass :-)");
        return;
    }
    if (m_typed.CompareNoCase(MailWord()) == 0) {
        m_typed.Empty();
        ReportProblemToServer(true, true, "", "MailTest",
                              "Dit is een test om te kijken of het mailen werkt.");
        ::Beep(kBeepHz, kBeepMs);
        return;
    }
    // a pause of a second forgets what was typed
    SetTimer(kForgetKeysTimer, kForgetKeysMs, nullptr);
}

void CAboutDlg::OnTimer(UINT_PTR id)
{
    if (id != kForgetKeysTimer) {
        CDialog::OnTimer(id);
        return;
    }
    // A Windows timer repeats until it is killed, and one expiry is all that is needed.
    KillTimer(kForgetKeysTimer);
    m_typed.Empty();
}

void CAboutDlg::OnLButtonDown(UINT flags, CPoint point)
{
    // The fade has to come first, because EndDialog hides the window.
    FadeOutWindow(m_hWnd, kFadeMs, 255);
    EndDialog(IDOK);
    CDialog::OnLButtonDown(flags, point);
}
