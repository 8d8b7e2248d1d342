#pragma once
// The program's ends of what the main window's areas ask of the kernel:
// each over the process's one kernel, made once by the window and handed
// to its area. (Tests hand an area their own.) GUI thread only.
#include <functional>
#include <memory>

#include "mainwnd/ApiArea.h"
#include "mainwnd/PicturesArea.h"
#include "mainwnd/ProfileEditor.h"
#include "mainwnd/SystemArea.h"
#include "mainwnd/TrayArea.h"
#include "mainwnd/WanTestArea.h"

std::unique_ptr<CTrayArea::ICalls> MakeKernelTrayCalls();
// The log-on and the best WAN kept in the user's settings are the kernel's;
// whether the test may run, the service configuration's as the window reads it.
void InstallKernelWanTestHooks(CWanTestArea::THooks& hooks, std::function<bool()> testingEnabled);
std::unique_ptr<CApiArea::IKernel> MakeKernelApiLinks();
std::unique_ptr<CSystemArea::IKernel> MakeKernelSystemLinks();
std::unique_ptr<CPicturesArea::IKernel> MakeKernelPictureLinks();
std::unique_ptr<CProfileEditor::IKernel> MakeKernelProfileLinks();
