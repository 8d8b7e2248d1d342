/*
 * Hosts the system's web browser control inside a plain window and passes two of its events, a
 * failed navigation and a completed document, to callbacks. The engine is a thin owner around one
 * COM site object, which creates the control, answers its hosting calls and receives its events.
 * Control and site hold references to each other, so the engine's destructor has to stop the site
 * before releasing it. The factory at the end ties an engine to a skin browser view, whose
 * handlers the callbacks call.
 */
#include "skin/WebBrowserEngine.h"

#include <exdisp.h>
#include <exdispid.h>
#include <ole2.h>

#include <string>

namespace {

// A BSTR, or a variant (perhaps by reference) holding one, as ANSI text.
std::string VariantText(const VARIANT* v)
{
    while (v && v->vt == (VT_BYREF | VT_VARIANT))
        v = v->pvarVal;
    if (!v || v->vt != VT_BSTR || !v->bstrVal)
        return {};
    // The length counts the terminating null: "abc" gives 4, and the resize below cuts the string
    // back to 3. A failed conversion gives 0, and the one-byte buffer then shrinks to empty text.
    const int length = ::WideCharToMultiByte(CP_ACP, 0, v->bstrVal, -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(length > 0 ? length : 1), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, v->bstrVal, -1, text.data(), length, nullptr, nullptr);
    text.resize(text.size() - 1);
    return text;
}

// Reads a 32-bit integer held directly or by reference, so a status of 404 comes out as 404 either
// way. A missing argument or any other type gives 0.
int VariantInt(const VARIANT* v)
{
    while (v && v->vt == (VT_BYREF | VT_VARIANT))
        v = v->pvarVal;
    if (!v)
        return 0;
    return v->vt == VT_I4 ? v->lVal : v->vt == (VT_BYREF | VT_I4) && v->plVal ? *v->plVal : 0;
}

} // namespace

// One COM object for the container's interfaces and the event sink: the
// control holds it as its site while it lives.
class CWebBrowserSite final : public IOleClientSite,
                              public IOleInPlaceSite,
                              public IOleInPlaceFrame,
                              public IDispatch
{
public:
    CWebBrowserSite(HWND host, CWebBrowserEngine::TEvents events) : m_host(host), m_events(std::move(events))
    {
    }

    // Creates, sites and activates the control, in that order, because activation calls back into
    // this object. A false return can leave some pointers set; the caller must then call Stop to
    // let go of them.
    bool Start()
    {
        if (FAILED(::CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                      reinterpret_cast<void**>(&m_object))))
            return false;
        if (FAILED(m_object->SetClientSite(static_cast<IOleClientSite*>(this))))
            return false;
        m_object->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&m_browser));
        if (!m_browser)
            return false;
        RECT r{};
        ::GetClientRect(m_host, &r);
        // During this call the control calls OnInPlaceActivate, which fills m_inPlace from the
        // m_object obtained above.
        if (FAILED(m_object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, static_cast<IOleClientSite*>(this), 0,
                                    m_host, &r)))
            return false;
        // Events are optional: if the control offers no connection point, Start still succeeds and
        // the callbacks simply don't run.
        IConnectionPointContainer* points = nullptr;
        if (SUCCEEDED(m_browser->QueryInterface(IID_IConnectionPointContainer,
                                                reinterpret_cast<void**>(&points)))) {
            if (SUCCEEDED(points->FindConnectionPoint(DIID_DWebBrowserEvents2, &m_point)))
                m_point->Advise(static_cast<IDispatch*>(this), &m_cookie);
            points->Release();
        }
        return true;
    }

    // Takes down what Start built, whether it finished or not. Each pointer is tested and then
    // cleared, so a second call finds nothing to do.
    void Stop()
    {
        // Events are cut first, so that nothing reported during the shutdown below reaches the
        // callbacks.
        if (m_point) {
            m_point->Unadvise(m_cookie);
            m_point->Release();
            m_point = nullptr;
        }
        if (m_browser) {
            m_browser->Stop();
            m_browser->Release();
            m_browser = nullptr;
        }
        if (m_inPlace) {
            m_inPlace->InPlaceDeactivate();
            m_inPlace->Release();
            m_inPlace = nullptr;
        }
        if (m_object) {
            // Closes without saving the object.
            m_object->Close(OLECLOSE_NOSAVE);
            // Makes the control give up its reference to this site. Without it the two would keep
            // each other alive.
            m_object->SetClientSite(nullptr);
            m_object->Release();
            m_object = nullptr;
        }
        // Drops the callbacks and whatever they captured, since the control may still hold this
        // object for a while.
        m_events = {};
    }

    // Borrowed, without an added reference; null before Start and after Stop.
    IWebBrowser2* Browser() { return m_browser; }
    HWND ControlWindow()
    {
        // Stays null while the control is not active in place.
        HWND window = nullptr;
        if (m_inPlace)
            m_inPlace->GetWindow(&window);
        return window;
    }
    void Fit()
    {
        if (!m_inPlace)
            return;
        RECT r{};
        ::GetClientRect(m_host, &r);
        // The position and the clip rectangle are the same, so the control fills the host's client
        // area.
        m_inPlace->SetObjectRects(&r, &r);
    }

    // IUnknown (the interfaces share one count)
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // Each base has its own address within the object, so every answer needs the cast to the
        // right one. IUnknown has to give the same pointer each time, because COM compares that
        // pointer to tell objects apart.
        if (iid == IID_IUnknown || iid == IID_IOleClientSite)
            *out = static_cast<IOleClientSite*>(this);
        else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceSite)
            *out = static_cast<IOleInPlaceSite*>(this);
        else if (iid == IID_IOleInPlaceFrame || iid == IID_IOleInPlaceUIWindow)
            *out = static_cast<IOleInPlaceFrame*>(this);
        else if (iid == IID_IDispatch || iid == DIID_DWebBrowserEvents2)
            *out = static_cast<IDispatch*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_references; }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The count is copied first, because no member may be read after the delete.
        const ULONG left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }

    // IOleClientSite
    STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP GetContainer(IOleContainer** container) override
    {
        *container = nullptr;
        // The control is told that it has no container; the out pointer is cleared as COM asks of
        // a failed call.
        return E_NOINTERFACE;
    }
    STDMETHODIMP ShowObject() override { return S_OK; }
    STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleWindow (site and frame alike: the host window)
    STDMETHODIMP GetWindow(HWND* window) override
    {
        *window = m_host;
        return S_OK;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // IOleInPlaceSite
    STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnInPlaceActivate() override
    {
        // Adds a reference that Stop releases. Resizing and ControlWindow depend on this pointer
        // and do nothing useful until it is set.
        m_object->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&m_inPlace));
        return S_OK;
    }
    STDMETHODIMP OnUIActivate() override { return S_OK; }
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, RECT* position,
                                  RECT* clip, OLEINPLACEFRAMEINFO* info) override
    {
        *frame = static_cast<IOleInPlaceFrame*>(this);
        // The control receives the frame pointer as its own reference and will release it.
        AddRef();
        *document = nullptr;
        ::GetClientRect(m_host, position);
        ::GetClientRect(m_host, clip);
        info->fMDIApp = FALSE;
        // The host window also serves as the frame, with no accelerator table for the control to
        // consult.
        info->hwndFrame = m_host;
        info->haccel = nullptr;
        info->cAccelEntries = 0;
        return S_OK;
    }
    STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
    STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
    STDMETHODIMP OnInPlaceDeactivate() override { return S_OK; }
    STDMETHODIMP DiscardUndoState() override { return E_NOTIMPL; }
    STDMETHODIMP DeactivateAndUndo() override { return E_NOTIMPL; }
    STDMETHODIMP OnPosRectChange(LPCRECT rect) override
    {
        // Grants whatever rectangle the control asks for; FitToHost sets it back to the host's
        // size.
        if (m_inPlace)
            m_inPlace->SetObjectRects(rect, rect);
        return S_OK;
    }

    // IOleInPlaceUIWindow and IOleInPlaceFrame: no menus, tools or status of its own
    STDMETHODIMP GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
    STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
    STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
    STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return S_OK; }
    STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return S_OK; }
    STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
    STDMETHODIMP RemoveMenus(HMENU) override { return S_OK; }
    STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
    STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }
    // S_FALSE says the key was not used, so the control may go on handling it.
    STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

    // IDispatch: the control's events
    STDMETHODIMP GetTypeInfoCount(UINT* count) override
    {
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // Event calls arrive with fixed ids, so no names need looking up.
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // Receives each event of the control and acts on two of them. Other ids also get S_OK, and out
    // arguments such as cancel are left as they came.
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                        UINT*) override
    {
        if (!params)
            return S_OK;
        // arguments come last first
        const auto arg = [&](UINT fromLast) -> const VARIANT* {
            // Counts in documented order although the array is reversed: with the five arguments
            // of a navigation error, arg(0) is rgvarg[4] and arg(3), the status code, is
            // rgvarg[1]. An index past the end gives null, which the readers accept.
            return fromLast < params->cArgs ? &params->rgvarg[params->cArgs - 1 - fromLast] : nullptr;
        };
        switch (id) {
        case DISPID_NAVIGATEERROR: // (browser, URL, frame, status code, cancel)
            if (IsTopLevel(arg(0)) && m_events.navigateError)
                m_events.navigateError(VariantText(arg(1)).c_str(), VariantInt(arg(3)));
            break;
        case DISPID_DOCUMENTCOMPLETE: // (browser, URL): frames complete too
            // A page with two frames can report completion three times; only the report for the
            // page itself is passed on.
            if (IsTopLevel(arg(0)) && m_events.documentComplete)
                m_events.documentComplete(VariantText(arg(1)).c_str());
            break;
        default:
            break;
        }
        return S_OK;
    }

private:
    // Private, so the object can't live on the stack or be deleted from outside; it goes when
    // Release brings the count to zero.
    ~CWebBrowserSite() = default;

    // The event names the control itself, not one of its frames.
    bool IsTopLevel(const VARIANT* v) const
    {
        // An event without a usable browser argument counts as coming from a frame and is ignored.
        if (!v || v->vt != VT_DISPATCH || !v->pdispVal)
            return false;
        // Two interface pointers to one object may differ, so both sides are asked for IUnknown,
        // the one pointer COM guarantees to be the same for the same object.
        IUnknown *theirs = nullptr, *ours = nullptr;
        v->pdispVal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&theirs));
        m_browser->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ours));
        const bool same = theirs && theirs == ours;
        // Both queries added a reference that must be given back, whatever the comparison said.
        if (theirs)
            theirs->Release();
        if (ours)
            ours->Release();
        return same;
    }

    // Starts at one for the creator: that reference belongs to the engine, or to Create if
    // starting fails.
    ULONG m_references = 1;
    // Borrowed: the host window is not destroyed here.
    HWND m_host;
    CWebBrowserEngine::TEvents m_events;
    IOleObject* m_object = nullptr;
    IWebBrowser2* m_browser = nullptr;
    IOleInPlaceObject* m_inPlace = nullptr;
    IConnectionPoint* m_point = nullptr;
    // Given by Advise and needed by Unadvise to end the same connection.
    DWORD m_cookie = 0;
};

// Returns null if the host is no window or the control can't be started. The calling thread must
// have COM initialised, or creating the control fails.
std::unique_ptr<CWebBrowserEngine> CWebBrowserEngine::Create(HWND host, TEvents events)
{
    if (!::IsWindow(host))
        return nullptr;
    auto* site = new CWebBrowserSite(host, std::move(events));
    if (!site->Start()) {
        // Stop first, because a half-started control may already hold references to the site, and
        // Release alone would not free it.
        site->Stop();
        site->Release();
        return nullptr;
    }
    return std::unique_ptr<CWebBrowserEngine>(new CWebBrowserEngine(site));
}

// Release gives up the engine's own reference. If the control still holds one the site lives on,
// but Stop has already emptied it.
CWebBrowserEngine::~CWebBrowserEngine()
{
    m_site->Stop();
    m_site->Release();
}

void CWebBrowserEngine::SetSilent(bool silent)
{
    if (IWebBrowser2* browser = m_site->Browser())
        browser->put_Silent(silent ? VARIANT_TRUE : VARIANT_FALSE);
}

// Converts the address from the ANSI code page to the wide string the control takes. Does nothing
// for a null address or without a browser.
void CWebBrowserEngine::Navigate(const char* address)
{
    IWebBrowser2* browser = m_site->Browser();
    if (!browser || !address)
        return;
    const int length = ::MultiByteToWideChar(CP_ACP, 0, address, -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length > 0 ? length : 1), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, address, -1, wide.data(), length);
    BSTR url = ::SysAllocString(wide.c_str());
    VARIANT flags;
    ::VariantInit(&flags);
    flags.vt = VT_I4;
    // Keeps the page out of the control's history list.
    flags.lVal = navNoHistory;
    browser->Navigate(url, &flags, nullptr, nullptr, nullptr);
    ::SysFreeString(url);
}

HWND CWebBrowserEngine::ControlWindow()
{
    return m_site->ControlWindow();
}

void CWebBrowserEngine::FitToHost()
{
    m_site->Fit();
}

// Borrowed like ControlObject's result: no reference is added, so a caller that keeps the pointer
// must add its own.
IDispatch* CWebBrowserEngine::EventSink()
{
    return static_cast<IDispatch*>(m_site);
}

IDispatch* CWebBrowserEngine::ControlObject()
{
    return m_site->Browser();
}

// Builds a view with its engine already attached. On any failure it returns null, and the smart
// pointer destroys the unfinished view. On success the plain pointer passes to the caller.
ISkinBrowserView* MakeWebBrowserBannerView(CWnd* parent, UINT id)
{
    auto view = std::make_unique<CSkinBrowser>(nullptr);
    if (!view->Create(parent, id))
        return nullptr;
    // The callbacks capture this plain pointer, so the engine must not outlive the view. The view
    // is handed the engine below, and the engine's destructor drops the callbacks.
    CSkinBrowser* raw = view.get();
    CWebBrowserEngine::TEvents events;
    events.navigateError = [raw](const char* address, int status) { raw->OnNavigateError(address, status); };
    events.documentComplete = [raw](const char* address) { raw->OnDocumentComplete(address); };
    // The view's window has to exist by now, because the control is activated inside it.
    auto engine = CWebBrowserEngine::Create(raw->m_hWnd, std::move(events));
    if (!engine)
        return nullptr; // the view goes with its window
    raw->SetEngine(std::move(engine));
    return view.release();
}

void InstallWebBrowserBannerFactory()
{
    // Only registers the function; a control is created when the factory is called.
    SetSkinBrowserFactory(&MakeWebBrowserBannerView);
}
