#pragma once
// The getting-started wizard as the program runs it from the main window: the
// wizard's own account pages on the account links, the bandwidth test, the
// audio pages and the test call to the echo account. The start-up installs it
// as the window's runner. GUI thread. Windows only.
#include "dialogs/account/AccountServices.h"

#include <memory>

class CTalvaneDlg;
class ITestCallOwner;

// Runs the wizard modally over the window (start mode 0 from the Help menu,
// 1 at the first start); the window's flag for it is up meanwhile.
void RunProgramGettingStarted(CTalvaneDlg& window, int startMode, const TAccountLinks& links);

// The wizard's test call's view of the window and the kernel.
std::unique_ptr<ITestCallOwner> MakeTestCallOwner(CTalvaneDlg& window);
