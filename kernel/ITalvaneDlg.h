#pragma once
// ITalvaneDlg: the kernel's view of its owner, the main window object, which
// gives the kernel the stored account password whenever it needs it (a log-on
// after a reconnect, the refresh after a lost session). Called with the kernel
// lock held, on any kernel thread.
#include "framework/String.h"

class ITalvaneDlg
{
public:
    // The stored account password in plain text; the kernel wipes its copies.
    virtual CString DecipherStoredPassword() = 0;

protected:
    ~ITalvaneDlg() = default;
};
