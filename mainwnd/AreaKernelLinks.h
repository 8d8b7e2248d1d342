#pragma once
// The program's ends of what the main window's areas ask of the kernel:
// each over the process's one kernel, made once by the window and handed
// to its area. (Tests hand an area their own.) GUI thread only.
#include <functional>
#include <memory>

#include "mainwnd/AccountArea.h"
#include "mainwnd/ApiArea.h"
#include "mainwnd/CommandsArea.h"
#include "mainwnd/CallsArea.h"
#include "mainwnd/ContactsArea.h"
#include "mainwnd/LogonArea.h"
#include "mainwnd/ImportsArea.h"
#include "mainwnd/ExitArea.h"
#include "mainwnd/CallSoundsArea.h"
#include "mainwnd/NoticesArea.h"
#include "mainwnd/PanesArea.h"
#include "mainwnd/PicturesArea.h"
#include "mainwnd/ProfileEditor.h"
#include "mainwnd/SystemArea.h"
#include "mainwnd/TrayArea.h"
#include "mainwnd/WanTestArea.h"

class CTalvaneDlg;

std::unique_ptr<CTrayArea::ICalls> MakeKernelTrayCalls();
// The log-on and the best WAN kept in the user's settings are the kernel's;
// whether the test may run, the service configuration's as the window reads it.
void InstallKernelWanTestHooks(CWanTestArea::THooks& hooks, std::function<bool()> testingEnabled);
std::unique_ptr<CApiArea::IKernel> MakeKernelApiLinks();
std::unique_ptr<CSystemArea::IKernel> MakeKernelSystemLinks();
// The account dialogs it opens keep the password through the window.
std::unique_ptr<CAccountArea::IKernel> MakeKernelAccountLinks(CTalvaneDlg& window);
std::unique_ptr<CContactsArea::IKernel> MakeKernelContactsLinks();
// The calls the sounds follow are the kernel's sessions; the timers stay the window's.
void InstallKernelCallSoundsHooks(CCallSoundsArea::THooks& hooks);
std::unique_ptr<CNoticesArea::IKernel> MakeKernelNoticesLinks();
std::unique_ptr<CPicturesArea::IKernel> MakeKernelPictureLinks();
std::unique_ptr<CProfileEditor::IKernel> MakeKernelProfileLinks();
std::unique_ptr<CCommandsArea::IKernel> MakeKernelCommandsLinks();
// The speed-dial slots the calls look up are the panes'.
std::unique_ptr<CCallsArea::IKernel> MakeKernelCallsLinks(CTalvaneDlg& window);
// The default log-on and log-off requesters are the kernel's; a failed start
// ends the process.
std::unique_ptr<CLogonArea::IKernel> MakeKernelLogonLinks();
std::unique_ptr<CImportsArea::IKernel> MakeKernelImportsLinks();
// The connected calls the exit's question names are the kernel's.
std::unique_ptr<CExitArea::IKernel> MakeKernelExitLinks();
// The program's shut-down: the kernel, the usage counters, the area's
// contacts library and the process (its watchdog and its message loop).
void InstallKernelExitHooks(CExitArea& area);
// The panes' host answers them over the window and the kernel.
std::unique_ptr<CPanesArea::IKernel> MakeKernelPanesLinks(CTalvaneDlg& window);
// The connected call's quality level, as the call timers read it each second:
// false without a connected call; a level of -1 when its figures are unread.
bool KernelCallQuality(bool& statisticsRead, int& quality);
