/*
 * Keeps the table of skin elements behind a skinned dialog and fills it from a skin's skin.xml.
 * Controls, foreign windows, placeholder records and panes are entered first; a load from an
 * archive, a resource or a folder then parses the document, hands it to the shared CSkinManager,
 * resets the records and walks the tree. During the walk CSkinViewParser calls back into the table
 * to take the view's values, commit element values and create elements. Panes are walked
 * recursively with the same document. Loading leaves its values in the records;
 * CreateSkinControls, run afterwards, puts them on the controls.
 */
#include "skin/SkinDialog.h"

#include "controls/GdiImage.h"
#include "controls/Indicators.h"
#include "controls/MemDC.h"
#include "controls/WindowTranslation.h"
#include "foundation/ExternalLink.h"
#include "framework/Dc.h"
#include "skin/SkinButton.h"
#include "skin/SkinControls.h"
#include "skin/SkinDraw.h"
#include "skin/SkinImage.h"
#include "skin/SkinManager.h"
#include "skin/SkinResources.h"
#include "skin/SkinShell.h"
#include "skin/ZipReader.h"

#include <mmsystem.h>

#include <algorithm>
#include <cstring>

IMPLEMENT_DYNAMIC(CSkinDialog, CDialog)

BEGIN_MESSAGE_MAP(CSkinDialog, CDialog)
ON_WM_CREATE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
ON_WM_SIZE()
ON_WM_GETMINMAXINFO()
ON_WM_MEASUREITEM()
ON_WM_DRAWITEM()
ON_WM_NCPAINT()
ON_MESSAGE(WM_NCACTIVATE, &CSkinDialog::OnNcActivateMessage)
ON_WM_SETCURSOR()
ON_WM_LBUTTONDOWN()
ON_WM_EXITSIZEMOVE()
ON_MESSAGE(WM_PRINTCLIENT, &CSkinDialog::OnPrintClient)
END_MESSAGE_MAP()

namespace {

// A function-local static exists from its first use, whatever the order of static initialisation.
// It holds an empty function until SetSkinBrowserFactory runs, which is why CreateSkinElement
// tests it before calling.
SkinBrowserFactory& BrowserFactory()
{
    static SkinBrowserFactory factory;
    return factory;
}

constexpr UINT kBrowserPaneId = 0xE900;

// A WAVE header with a format chunk (PCM, mono, 6000 samples a second, 8
// bits) and no data: played once at construction so that the sound system is
// ready before the first real sound. Static: the play is asynchronous.
const unsigned char kSilentWave[36] = {'R',  'I',  'F', 'F', 28,   0,    0, 0, 'W', 'A', 'V', 'E',
                                       'f',  'm',  't', ' ', 16,   0,    0, 0, 1,   0,   1,   0,
                                       0x70, 0x17, 0,   0,   0x70, 0x17, 0, 0, 1,   0,   8,   0};

// Makes ids independent of case for binding and lookup; null becomes the empty id, which the
// binding methods refuse.
CString Lower(const char* text)
{
    CString lower(text ? text : "");
    lower.MakeLower();
    return lower;
}

} // namespace

// Kept outside the unnamed namespace because SkinDialogLayout.cpp declares it too and reads the
// same string when it builds the banner address.
CString& SkinBannerBase()
{
    static CString base;
    return base;
}

void SetSkinBrowserFactory(SkinBrowserFactory factory)
{
    BrowserFactory() = std::move(factory);
}

void SetSkinBannerBaseUrl(const char* base)
{
    SkinBannerBase() = base ? base : "";
}

CString GetSkinBannerBaseUrl()
{
    return SkinBannerBase();
}

SkinDefaultColors SystemSkinColors()
{
    SkinDefaultColors colors;
    colors.buttonFace = ::GetSysColor(COLOR_BTNFACE);
    colors.window = ::GetSysColor(COLOR_WINDOW);
    colors.windowText = ::GetSysColor(COLOR_WINDOWTEXT);
    colors.highlight = ::GetSysColor(COLOR_HIGHLIGHT);
    colors.highlightText = ::GetSysColor(COLOR_HIGHLIGHTTEXT);
    return colors;
}

// --- records

void CSkinElement::DeleteGdi()
{
    // Each slot is nulled after deletion, so Reset, SetUpControl and DisposeRecord may call this
    // one after another without deleting a handle twice.
    for (HGDIOBJ& handle : gdi) {
        if (handle)
            ::DeleteObject(handle);
        handle = nullptr;
    }
}

// Drops what the last skin gave but keeps the binding: kind, id, window, image and browser stay,
// so the next skin finds the same controls. A creation rectangle of -1 on all sides marks an
// element not placed yet.
void CSkinElement::Reset(const SkinDefaultColors& colors)
{
    const int keepKind = kind;
    values.Reset(colors);
    values.kind = keepKind;
    values.id = id;
    defined = false;
    creation = CRect(-1, -1, -1, -1);
    last = CRect(0, 0, 0, 0);
    DeleteGdi();
    offlineImage.clear();
}

// --- construction and the table

CSkinDialog::CSkinDialog(UINT templateId, bool mainWindow, CWnd* parent)
    : CDialog(templateId, parent), m_mainWindow(mainWindow), m_colors(SystemSkinColors())
{
    m_view.Reset(m_colors);
    ::PlaySoundA(reinterpret_cast<LPCSTR>(kSilentWave), nullptr, SND_MEMORY | SND_NODEFAULT | SND_ASYNC);
}

CSkinDialog::~CSkinDialog()
{
    // Destroying the parent window may already have taken the bar with it, hence the IsWindow
    // test.
    if (m_statusBar && m_statusBar->m_hWnd && ::IsWindow(m_statusBar->m_hWnd))
        m_statusBar->DestroyWindow();
    // This map holds the same pointers as m_elements and owns none of them; the records are freed
    // once, through m_elements.
    m_images.clear();
    for (auto& [id, record] : m_elements)
        DisposeRecord(record);
    m_elements.clear();
    if (m_background)
        ::DeleteObject(m_background);
}

void CSkinDialog::DisposeRecord(CSkinElement* record)
{
    // For a record from ReserveSkinElement only the contents are released, as the caller owns the
    // record itself. Such a record must therefore live at least as long as the dialog.
    record->DeleteGdi();
    record->offlineImage.clear();
    if (!record->ownedByTable)
        return;
    switch (record->kind) {
    case kSkinContactList:
    case kSkinActiveCallList:
    case kSkinCallHistoryList:
        // a list bound here was made here: without this it would outlive the dialog
        if (record->window && record->ownsWindow) {
            // Gives a window that still exists its own window procedure back before the object
            // that handled its messages is deleted.
            if (record->window->m_hWnd && ::IsWindow(record->window->m_hWnd))
                record->window->UnsubclassWindow();
            delete record->window;
        }
        break;
    case kSkinView:
    case kSkinCtrl:
    case kSkinText:
        break; // their windows belong to their creators
    case kSkinBrowser:
        if (record->browser) {
            // The window came from the view object, so it is destroyed while that object still
            // exists.
            if (record->window && ::IsWindow(record->window->m_hWnd))
                record->window->DestroyWindow();
            delete record->browser;
        }
        break;
    case kSkinImage:
        delete record->image;
        break;
    default:
        if (record->window && record->ownsWindow) {
            if (record->window->m_hWnd && ::IsWindow(record->window->m_hWnd))
                record->window->UnsubclassWindow();
            delete record->window;
        }
        break;
    }
    delete record;
}

CSkinElement* CSkinDialog::Find(const char* id) const
{
    auto it = m_elements.find(std::string(Lower(id)));
    return it == m_elements.end() ? nullptr : it->second;
}

// Kind and id must be set before this call, since both are copied into the freshly reset values.
// Callers check Find first: storing over an existing id would lose the only owning pointer to the
// earlier record.
void CSkinDialog::Insert(CSkinElement* record)
{
    record->values.Reset(m_colors);
    record->values.kind = record->kind;
    record->values.id = record->id;
    m_elements[std::string(record->id)] = record;
}

void CSkinDialog::SetViewId(const char* id)
{
    m_viewId = Lower(id);
}

// Refuses an empty id, a taken id or a null pane. The depth is copied at this moment: a pane added
// to the main window gets 1, and one added to that pane gets 2 only if the outer pane was added
// first.
CSkinElement* CSkinDialog::AddSkinElement(const char* id, CSkinDialog* pane)
{
    const CString lower = Lower(id);
    if (lower.IsEmpty() || Find(lower) || !pane)
        return nullptr;
    auto* record = new CSkinElement;
    record->kind = kSkinView;
    record->id = lower;
    record->window = pane;
    pane->m_viewId = lower;
    pane->m_depth = m_depth + 1;
    Insert(record);
    return record;
}

CSkinElement* CSkinDialog::ReserveSkinElement(const char* id, CSkinElement* record)
{
    const CString lower = Lower(id);
    if (lower.IsEmpty() || Find(lower) || !record)
        return nullptr;
    record->kind = kSkinCtrl;
    record->id = lower;
    record->window = nullptr;
    record->ownedByTable = false;
    Insert(record);
    return record;
}

// The dialog window must exist, because the template control is subclassed here. Returns null for
// an empty or taken id, an unsupported kind or a failed subclassing, and leaves nothing behind in
// those cases.
CSkinElement* CSkinDialog::BindSkinControl(int kind, const char* id, UINT controlId)
{
    const CString lower = Lower(id);
    if (lower.IsEmpty() || Find(lower))
        return nullptr;
    int recordKind = kind;
    // Two list ids select special kinds, so the record may carry another kind than the caller
    // asked for; CommitSkinElement later compares with the record's kind.
    if (kind == kSkinList && lower == "activecalllist")
        recordKind = kSkinActiveCallList;
    else if (kind == kSkinList && lower == "calllist1")
        recordKind = kSkinCallHistoryList;
    CWnd* control = CreateSkinControlObject(recordKind);
    if (!control)
        return nullptr;
    if (!m_hWnd || !control->SubclassDlgItem(controlId, this)) {
        delete control;
        return nullptr;
    }
    if (auto* button = dynamic_cast<CSkinButton2*>(control))
        button->SetElementId(lower);
    auto* record = new CSkinElement;
    record->kind = recordKind;
    record->id = lower;
    record->window = control;
    record->ownsWindow = true;
    Insert(record);
    return record;
}

// Enters a window the caller made. ownsWindow stays false, so DisposeRecord deletes the record and
// leaves the window alone.
CSkinElement* CSkinDialog::RegisterSkinControl(int kind, const char* id, CWnd* window)
{
    if (kind != kSkinContactList && kind != kSkinActiveCallList && kind != kSkinCallHistoryList &&
        kind != kSkinText)
        return nullptr;
    const CString lower = Lower(id);
    if (lower.IsEmpty() || Find(lower))
        return nullptr;
    auto* record = new CSkinElement;
    record->kind = kind;
    record->id = lower;
    record->window = window;
    Insert(record);
    return record;
}

CWnd* CSkinDialog::GetSkinControl(const char* id)
{
    CSkinElement* record = Find(id);
    return record ? record->window : nullptr;
}

bool CSkinDialog::FindSkinElement(const char* id, CSkinElement** record)
{
    *record = Find(id);
    return *record != nullptr;
}

// --- the parser's view of the table

int CSkinDialog::FindSkinKind(const CString& id) const
{
    const CSkinElement* record = Find(id);
    return record ? record->kind : kSkinKindNone;
}

void CSkinDialog::TakeViewValues(const SkinElementValues& values)
{
    m_view = values;
}

// Values whose id is unknown or whose kind differs from the bound one are dropped, so a skin
// cannot turn a bound control into another kind. The record's background colour survives the copy.
void CSkinDialog::CommitSkinElement(const SkinElementValues& values)
{
    CSkinElement* record = Find(values.id);
    if (!record || record->kind != values.kind)
        return;
    const SkinColor keepBackground = record->values.bkColor;
    record->values = values;
    record->values.bkColor = keepBackground;
    record->creation = CRect(-1, -1, -1, -1);
    record->keepHidden = false;
    record->defined = true;
}

// The id must already be in lower case: it is stored as it stands, while Find looks up the lowered
// form.
void CSkinDialog::CreateSkinElement(int kind, const CString& id)
{
    if (Find(id))
        return;
    auto* record = new CSkinElement;
    record->kind = kind;
    record->id = id;
    if (kind == kSkinImage) {
        record->image = new CSkinImage(this);
        Insert(record);
        m_images[std::string(id)] = record;
    } else if (kind == kSkinBrowser) {
        ISkinBrowserView* view = BrowserFactory() ? BrowserFactory()(this, kBrowserPaneId) : nullptr;
        // Without a usable browser the failure is traced and reported, no record is entered, and
        // the rest of the skin goes on loading.
        if (!view || !view->Window()) {
            delete view;
            delete record;
            SkinTrace("Skin: the browser object could not be created");
            if (ISkinShell* shell = GetSkinShell())
                shell->ReportProblemToServer(true, true, "", "Browser error",
                                             "The browser object could not be created");
            return;
        }
        view->SetSilent(true);
        record->browser = view;
        record->window = view->Window();
        Insert(record);
    } else {
        Insert(record);
    }
}

// --- loading

bool CSkinDialog::Fail(const char* what, const CString& reason)
{
    m_error.Format("The skin %s cannot be used: %s. The current skin stays.", what,
                   static_cast<const char*>(reason));
    SkinTrace(CString("Skin: ") + m_error);
    return false;
}

// Everything that can fail comes before ResetSkin. Only then are the old records cleared, so
// moving the reset up would lose the current skin on a bad archive.
bool CSkinDialog::LoadFromArchive(CZipReader& archive, const char* what, int sourceKind, const char* path,
                                  UINT resource)
{
    std::vector<char> text;
    CString folder, reason;
    if (!ReadSkinDocumentFromArchive(archive, &text, &folder, &reason))
        return Fail(what, reason);
    CXmlDomDocument document;
    // The text ends with a zero byte for the manager's call below; the parser gets the length
    // without it.
    if (!document.LoadXml(text.data(), text.size() - 1))
        return Fail(what, CString("skin.xml does not parse: ") + document.LastError());
    if (!CSkinManager::GetInstance().LoadFromArchive(text.data(), archive, folder))
        return Fail(what, CSkinManager::GetInstance().LastError());
    ResetSkin();
    m_sourceKind = sourceKind;
    m_sourcePath = path ? path : "";
    m_resourceId = resource;
    m_error.Empty();
    return WalkSkinTree(document);
}

bool CSkinDialog::LoadSkinFromZip(const char* path)
{
    const CString what = CString("archive \"") + (path ? path : "") + "\"";
    CZipReader archive;
    if (!archive.OpenFile(path))
        return Fail(what, archive.LastError());
    return LoadFromArchive(archive, what, 1, path, 0);
}

bool CSkinDialog::LoadSkinFromResource(UINT id)
{
    const void* block = nullptr;
    size_t size = 0;
    if (!FindBuiltinSkin(id, &block, &size))
        return Fail("resource", "the program has no such skin");
    CZipReader archive;
    if (!archive.OpenMemory(block, size))
        return Fail("resource", archive.LastError());
    return LoadFromArchive(archive, "resource", 3, "", id);
}

bool CSkinDialog::LoadSkinFromFolder(const char* folder)
{
    const CString what = CString("folder \"") + (folder ? folder : "") + "\"";
    std::vector<char> text;
    if (!ReadFileData(CString(folder ? folder : "") + "\\skin.xml", &text))
        return Fail(what, "it holds no readable skin.xml");
    CXmlDomDocument document;
    // Parsed before the terminator is appended, so size() is the exact length of the file;
    // LoadFromFolder then receives a terminated string.
    if (!document.LoadXml(text.data(), text.size()))
        return Fail(what, CString("skin.xml does not parse: ") + document.LastError());
    text.push_back('\0');
    if (!CSkinManager::GetInstance().LoadFromFolder(folder, text.data()))
        return Fail(what, CSkinManager::GetInstance().LastError());
    ResetSkin();
    m_sourceKind = 2;
    m_sourcePath = folder;
    m_resourceId = 0;
    m_error.Empty();
    return WalkSkinTree(document);
}

// Clears records, not the table: bindings and image elements from earlier skins remain, undefined
// until a document names them again.
void CSkinDialog::ResetSkin()
{
    m_view.Reset(m_colors);
    m_viewWidth = m_viewHeight = -1;
    if (m_background)
        ::DeleteObject(m_background);
    m_background = nullptr;
    for (auto& [id, record] : m_elements)
        record->Reset(m_colors);
}

// Marks every record undefined first, so elements absent from the document stay that way.
bool CSkinDialog::WalkSkinTree(const CXmlDomDocument& document)
{
    for (auto& [id, record] : m_elements)
        record->defined = false;
    CSkinViewParser parser(this, m_colors);
    parser.Parse(document);
    for (auto& [id, record] : m_elements) {
        if (record->kind != kSkinView)
            continue;
        auto* pane = static_cast<CSkinDialog*>(record->window);
        // A pane has its own table and view values, so it is reset and walked by itself, with the
        // source details copied for it.
        pane->ResetSkin();
        pane->m_sourceKind = m_sourceKind;
        pane->m_sourcePath = m_sourcePath;
        pane->m_resourceId = m_resourceId;
        pane->WalkSkinTree(document);
    }
    return true;
}

BOOL CSkinDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    TranslateWindowTexts(this, false);
    return TRUE;
}
