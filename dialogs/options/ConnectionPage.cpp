/*
 * Lets the user choose the connection kind and the port, and shows a status text that follows the
 * connection while the page is open. Values pass between members and controls through the data
 * exchange, and a port out of range is reported at once and replaced by the one the page opened
 * with. Each connection-state message rebuilds the status from what the host reports at that
 * moment, so the page keeps no connection state. m_ready holds the port check back until the
 * controls are loaded.
 */
#include "dialogs/options/ConnectionPage.h"

#include "controls/WindowTranslation.h"
#include "dialogs/options/OptionsIds.h"
#include "dialogs/options/OptionsRules.h"
#include "framework/DataExchange.h"

BEGIN_MESSAGE_MAP(COptionsPageConnection, COptionsPage)
ON_MESSAGE(COptionsPage::kApply, &COptionsPageConnection::OnApply)
ON_MESSAGE(COptionsPage::kConnectionState, &COptionsPageConnection::OnConnectionState)
ON_CBN_SELCHANGE(IDC_CONNECTION_KIND, &COptionsPageConnection::OnKindChanged)
ON_BN_CLICKED(IDC_CONNECTION_USE_PORT, &COptionsPageConnection::OnUsePort)
ON_EN_CHANGE(IDC_CONNECTION_PORT, &COptionsPageConnection::OnPortChanged)
ON_WM_DESTROY()
END_MESSAGE_MAP()

COptionsPageConnection::COptionsPageConnection(CWnd* parent, IOptionsHost& host)
    : COptionsPage(IDD_OPTIONS_CONNECTION, parent), m_host(host)
{
}

void COptionsPageConnection::DoDataExchange(CDataExchange* pDX)
{
    COptionsPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_CONNECTION_TITLE, m_title);
    DDX_Control(pDX, IDC_CONNECTION_STATUS_TITLE, m_statusTitle);
    DDX_Control(pDX, IDC_CONNECTION_STATUS, m_status);
    DDX_CBIndex(pDX, IDC_CONNECTION_KIND, m_speed);
    DDX_Check(pDX, IDC_CONNECTION_USE_PORT, m_usePort);
    DDX_Number(pDX, IDC_CONNECTION_PORT, m_port);
    // the proxy values pass through in the members only: a password put into
    // a window's text, even a hidden one, can be read back from it
}

BOOL COptionsPageConnection::OnInitDialog()
{
    // the base loads the controls; the kind list must be filled first
    TranslateWindowTexts(this, false);
    m_host.RegisterListener(true, m_hWnd, kConnectionState);
    m_listening = true;
    for (int id : {IDC_CONNECTION_PROXY_AUTH, IDC_CONNECTION_PROXY_USER, IDC_CONNECTION_PROXY_PASSWORD,
                   IDC_CONNECTION_PROXY_USER_LABEL, IDC_CONNECTION_PROXY_PASSWORD_LABEL})
        ::ShowWindow(::GetDlgItem(m_hWnd, id), SW_HIDE);
    // Items already in the list are cleared so that the positions are certain: m_speed is the
    // index, 0 for high speed and 1 for dial-up.
    HWND kind = ::GetDlgItem(m_hWnd, IDC_CONNECTION_KIND);
    ::SendMessageA(kind, CB_RESETCONTENT, 0, 0);
    for (UINT text : {IDS_HIGH_SPEED, IDS_DIALUP})
        ::SendMessageA(kind, CB_ADDSTRING, 0,
                       reinterpret_cast<LPARAM>(static_cast<const char*>(m_host.LoadText(text))));
    COptionsPage::OnInitDialog();
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_CONNECTION_PORT), m_usePort ? TRUE : FALSE);
    // The value OnPortChanged falls back to. Later valid edits don't move it: opened with 4000,
    // changed to 5000 and then to a refused value, the page returns to 4000.
    m_openingPort = m_port;
    const BOOL proxy = m_proxyAuthentication ? TRUE : FALSE;
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_CONNECTION_PROXY_USER), proxy);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_CONNECTION_PROXY_PASSWORD), proxy);
    UpdateStatus();
    // Set last, because loading the port control sends EN_CHANGE, and OnPortChanged would
    // otherwise run before m_openingPort is known.
    m_ready = true;
    return TRUE;
}

LRESULT COptionsPageConnection::OnApply(WPARAM, LPARAM)
{
    UpdateData(TRUE);
    return 0;
}

LRESULT COptionsPageConnection::OnConnectionState(WPARAM, LPARAM)
{
    UpdateStatus();
    return 0;
}

void COptionsPageConnection::OnKindChanged()
{
    UpdateData(TRUE);
}

void COptionsPageConnection::OnUsePort()
{
    // Until this exchange m_usePort holds the state from before the click, so enabling the port
    // field has to come after it.
    UpdateData(TRUE);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_CONNECTION_PORT), m_usePort ? TRUE : FALSE);
}

void COptionsPageConnection::OnPortChanged()
{
    if (!m_ready)
        return;
    UpdateData(TRUE);
    if (options_rules::IsPortValid(m_port))
        return;
    CString text;
    text.Format("Use port value between 0 and %d", options_rules::kPortMax);
    m_host.ShowMessage(m_hWnd, text, "Invalid port value", MB_ICONINFORMATION);
    // Writing the port back sends EN_CHANGE again with m_ready still set; the nested call ends at
    // the range check, which relies on the opening port being valid itself.
    m_port = m_openingPort;
    UpdateData(FALSE);
}

void COptionsPageConnection::OnDestroy()
{
    // Without this, state messages could go on being sent to a window that no longer exists.
    if (m_listening)
        m_host.RegisterListener(false, m_hWnd, kConnectionState);
    m_listening = false;
    COptionsPage::OnDestroy();
}

// Works from the host alone and touches no member of the page. For a direct UDP connection with a
// public address and a NAT text, the result is the connection line, the address line, an empty
// line and the NAT line.
CString COptionsPageConnection::StatusText(IOptionsHost& host)
{
    const CString product = host.ProductName();
    if (!host.IsLoggedOn())
        return host.FormatText(IDS_NOT_CONNECTED, static_cast<const char*>(product));
    const TServerAddress address = host.GetServerAddress();
    // Only 0 and 1 have names; a transport of 5 would show as UNKNOWN.
    const char* transport = address.transport == 0 ? "UDP" : address.transport == 1 ? "TCP" : "UNKNOWN";
    CString text = address.viaProxy
                       ? host.FormatText(IDS_CONNECTED_PROXY, static_cast<const char*>(product),
                                         static_cast<const char*>(address.proxyAddress), transport)
                       : host.FormatText(IDS_CONNECTED_DIRECT, static_cast<const char*>(product), transport);
    if (!address.publicAddress.IsEmpty())
        text += "\r\n" + host.FormatText(IDS_PUBLIC_ADDRESS, static_cast<const char*>(address.publicAddress));
    if (address.transport == 0) {
        // The NAT text is looked up for UDP only, and 0 means there is no line to add. The
        // symmetric text takes the type as an argument and so goes through FormatText; the others
        // are loaded as they are.
        const int line = options_rules::NatLineText(address.natType);
        if (line == IDS_NAT_SYMMETRIC) {
            CString type;
            type.Format("type %d", address.natType);
            text += "\r\n\r\n" + host.FormatText(IDS_NAT_SYMMETRIC, static_cast<const char*>(type));
        } else if (line != 0) {
            text += "\r\n\r\n" + host.LoadText(UINT(line));
        }
    }
    return text;
}

void COptionsPageConnection::UpdateStatus()
{
    m_status.SetTextColor(kStatusColour);
    m_status.SetText(StatusText(m_host));
}
