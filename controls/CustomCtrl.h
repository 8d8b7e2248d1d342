#pragma once
// CCustomCtrl: base of the own controls that paint themselves in a window
// class of their own name. Its one duty: the class exists before any dialog
// template or Create call names it. The class is registered at the first
// construction (arrow cursor, button-face background, double clicks, redraw
// on size; the system's default procedure, the framework binds the object)
// and never unregistered; a class that can be neither found nor registered
// raises CResourceException out of the constructor.

#include "framework/Wnd.h"

class CCustomCtrl : public CWnd
{
    DECLARE_DYNAMIC(CCustomCtrl)
public:
    explicit CCustomCtrl(LPCSTR className);

    BOOL RegisterWindowClass();
    const CString& GetClassName() const { return m_className; }

protected:
    DECLARE_MESSAGE_MAP()

    CString m_className;
};
