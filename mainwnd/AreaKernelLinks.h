#pragma once
// The program's ends of what the main window's areas ask of the kernel:
// each over the process's one kernel, made once by the window and handed
// to its area. (Tests hand an area their own.) GUI thread only.
#include <memory>

#include "mainwnd/ApiArea.h"
#include "mainwnd/SystemArea.h"
#include "mainwnd/TrayArea.h"

std::unique_ptr<CTrayArea::ICalls> MakeKernelTrayCalls();
std::unique_ptr<CApiArea::IKernel> MakeKernelApiLinks();
std::unique_ptr<CSystemArea::IKernel> MakeKernelSystemLinks();
