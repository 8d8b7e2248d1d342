#pragma once
// CSkinDialog: the dialog base of every skinned window (the main window and
// the panes it shows inside itself). It keeps one record per skin element it
// uses, keyed by the element's id: the program binds template controls to ids
// (making them skinned controls), registers windows of its own, reserves
// placeholder records and adds its panes before a skin is loaded. Loading a
// skin reads skin.xml into those records; CreateSkinControls gives every
// control its pictures, colours, font and place; on every resize the controls
// follow their anchors; painting draws the background, the skin's images or
// the offline page.
//
// A skin is outside input. A load that fails (no skin.xml, a truncated or
// oversized archive, a document that does not parse) changes nothing: the
// records keep the skin they had, LastSkinError() says why and the trace has
// a line. Pictures come from the skin manager's per-load cache: painting never
// extracts or decodes. GUI thread only.
#include "framework/Dialog.h"
#include "framework/Gdi.h"
#include "skin/SkinBars.h"
#include "skin/SkinFormat.h"
#include "skin/SkinImageList.h"
#include "skin/SkinViewParser.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CCustomStatusBarCtrl;
class CSkinImage;
class CZipReader;

// The banner view behind the "Browser" element, created through a factory
// so that tests can stand in for the system's web-browser control.
class ISkinBrowserView
{
public:
    virtual ~ISkinBrowserView() = default;
    virtual CWnd* Window() = 0;
    virtual void SetSilent(bool silent) = 0;
    virtual void ShowBanner(const char* address) = 0;
    virtual void RefreshLayout() = 0;
};
// Null (the default, and where no browser engine exists) takes the failure path.
using SkinBrowserFactory = std::function<ISkinBrowserView*(CWnd* parent, UINT id)>;
void SetSkinBrowserFactory(SkinBrowserFactory factory);
// The service's banner page address (the client web pages' base address is
// the application's; empty until it is installed).
void SetSkinBannerBaseUrl(const char* base);
CString GetSkinBannerBaseUrl();

struct CSkinElement
{
    int kind = kSkinKindNone;
    CString id;
    CWnd* window = nullptr;      // the control, a pane, a list, a browser window
    CSkinImage* image = nullptr; // kind 10
    ISkinBrowserView* browser = nullptr;
    bool defined = false;
    bool autoHide = false;
    bool keepHidden = false;
    SkinElementValues values;
    CRect creation{-1, -1, -1, -1};
    CRect last{0, 0, 0, 0};
    HGDIOBJ gdi[5] = {};            // gdi[0]: the bitmap of a "ctrl" element
    std::vector<char> offlineImage; // kind 21
    std::vector<int> columnWidths;
    bool ownedByTable = true;
    bool ownsWindow = false;

    void Reset(const SkinDefaultColors& colors);
    void DeleteGdi();
};

class CSkinDialog : public CDialog, private ISkinElementTable
{
    DECLARE_DYNAMIC(CSkinDialog)
public:
    CSkinDialog(UINT templateId, bool mainWindow, CWnd* parent = nullptr);
    ~CSkinDialog() override;

    void SetViewId(const char* id);
    CSkinElement* AddSkinElement(const char* id, CSkinDialog* pane);
    CSkinElement* ReserveSkinElement(const char* id, CSkinElement* record);
    CSkinElement* BindSkinControl(int kind, const char* id, UINT controlId);
    CSkinElement* RegisterSkinControl(int kind, const char* id, CWnd* window);
    CWnd* GetSkinControl(const char* id);
    bool FindSkinElement(const char* id, CSkinElement** record);

    bool LoadSkinFromZip(const char* path);
    bool LoadSkinFromFolder(const char* folder);
    bool LoadSkinFromResource(UINT id);
    const CString& LastSkinError() const { return m_error; }
    void ResetSkin();
    bool WalkSkinTree(const CXmlDomDocument& document);

    void CreateSkinControls();
    // The main window's menu bar and status bar in the view's colours (again
    // after a translation rewrote the bar's items).
    void DressBars();
    void LayoutSkinControls();
    void LayoutCredits();
    void PaintSkinBackground(CDC* pDC);
    CRect ComputeImageRect(const CSkinElement& record) const;

    void HideSkinControls();
    void ShowSkinControls();
    void SetOfflineText(const char* text);
    const CString& GetOfflineText() const { return m_offlineText; }
    bool IsOnline() const { return m_online; }

    const CRect& ReferenceRect() const { return m_reference; }
    // The view's own image elements, which the window reads and draws itself.
    CSkinImageList& GetImageList() { return m_imageList; }
    int Depth() const { return m_depth; }
    // The main window's status bar; null in panes and before WM_CREATE.
    CCustomStatusBarCtrl* GetStatusBar() const { return m_statusBar.get(); }
    CSize AdjustedViewSize() const { return CSize(m_viewWidth, m_viewHeight); }

    BOOL OnInitDialog() override;

protected:
    afx_msg int OnCreate(LPCREATESTRUCT createStruct);
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnGetMinMaxInfo(MINMAXINFO* info);
    afx_msg void OnMeasureItem(int id, LPMEASUREITEMSTRUCT item);
    afx_msg void OnDrawItem(int id, LPDRAWITEMSTRUCT item);
    afx_msg void OnNcPaint();
    afx_msg LRESULT OnNcActivateMessage(WPARAM wParam, LPARAM lParam);
    afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT hitTest, UINT message);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnExitSizeMove();
    afx_msg LRESULT OnPrintClient(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

    // The height kept free at the bottom (the main window's status bar).
    virtual int ReservedHeight() const;

private:
    // ISkinElementTable
    const CString& SkinViewId() const override { return m_viewId; }
    int SkinDepth() const override { return m_depth; }
    int FindSkinKind(const CString& id) const override;
    void TakeViewValues(const SkinElementValues& values) override;
    void CommitSkinElement(const SkinElementValues& values) override;
    void CreateSkinElement(int kind, const CString& id) override;

    bool LoadFromArchive(CZipReader& archive, const char* what, int sourceKind, const char* path,
                         UINT resource);
    bool Fail(const char* what, const CString& reason);
    CSkinElement* Find(const char* id) const;
    void Insert(CSkinElement* record);
    void DisposeRecord(CSkinElement* record);
    void ApplyWindowShape();
    void PlaceControl(CSkinElement& record, const SkinPlacement& p, bool repaint);
    void SetUpControl(CSkinElement& record, const SkinPlacement& p);
    int HitImageLink(CPoint client) const;

    CSkinImageList m_imageList;
    std::unique_ptr<CCustomStatusBarCtrl> m_statusBar;
    CString m_viewId;
    int m_depth = 0;
    bool m_mainWindow;
    int m_sourceKind = 0; // 0 none, 1 archive, 2 folder, 3 built-in resource
    CString m_sourcePath;
    UINT m_resourceId = 0;
    SkinElementValues m_view;
    int m_viewWidth = -1, m_viewHeight = -1;
    int m_previousBkMode = 0;
    HBITMAP m_background = nullptr;
    CRect m_reference{0, 0, 0, 0};
    std::map<std::string, CSkinElement*> m_elements;
    std::map<std::string, CSkinElement*> m_images;
    bool m_online = true;
    CString m_offlineText;
    CString m_error;
    SkinDefaultColors m_colors;
    SkinBarColours m_barColours;
};

// The system's colours as a skin's defaults.
SkinDefaultColors SystemSkinColors();
