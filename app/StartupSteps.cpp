/*
 * Holds separate steps of the program's start: clearing away old files, fetching the splash
 * picture, warning about a recording driver, adjusting the firewall and reading start options.
 * They share no state of their own and reach the application through TryGetTalvaneApp, doing
 * without it when there is none.
 */
#include "app/StartupSteps.h"

#include "app/AppRes.h"
#include "app/CommandLine.h"
#include "app/ProblemReport.h"
#include "app/Registration.h"
#include "app/ShellServices.h"
#include "app/TalvaneApp.h"
#include "audio/AudioDeviceList.h"
#include "controls/MessageBoxMemory.h"
#include "foundation/ProductInfo.h"
#include "foundation/WindowsVersion.h"
#include "skin/SkinManager.h"

namespace {

constexpr uint32_t kUserNameWaitMs = 100;

void Trace(const char* text)
{
    if (CTalvaneApp* app = TryGetTalvaneApp())
        app->Trace(text);
}

// True for folders as well as files.
bool Exists(const CString& path)
{
    return ::GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

void RemovePrivateGdiPlus(const CString& programFolder)
{
    CString folder = programFolder;
    if (!folder.IsEmpty() && folder.Right(1) != "\\")
        folder += "\\";
    const CString old = folder + "gdiplus.old";
    const CString library = folder + "gdiplus.dll";
    // The old copy has to go first, because MoveFileA fails when its target exists. Windows
    // refuses to delete a loaded DLL but lets it be renamed.
    if (Exists(old))
        ::DeleteFileA(old);
    if (Exists(library) && !::DeleteFileA(library))
        ::MoveFileA(library, old); // in use: it goes at the next start
}

void DeleteRootVoiceEngineFile()
{
    // The leading backslash means the root of the current drive, not the program's folder.
    if (Exists("\\VoiceEngine.xml"))
        ::DeleteFileA("\\VoiceEngine.xml");
}

HBITMAP LoadSkinSplashPicture()
{
    CSkinManager& manager = CSkinManager::GetInstance();
    // Loads the skin on demand, as this may run before anything else has needed it. Null means
    // there is no skin or no such picture.
    if (!manager.IsLoaded() && !manager.LoadSkin())
        return nullptr;
    HBITMAP picture = nullptr;
    if (!manager.LoadBitmap("Splash.bmp", nullptr, &picture))
        return nullptr;
    return picture;
}

void HideSplashForDialog()
{
    if (CTalvaneApp* app = TryGetTalvaneApp())
        app->GetSplash().Hide();
}

void WarnAboutRecordingDriver(HWND owner, RecordingDriverDetector detector)
{
    Trace("Detect TotalRecorder - Start");
    // A null detector selects the real check.
    if (detector ? detector() : IsTotalRecorderPresent()) {
        HideSplashForDialog();
        CString text;
        // The translated text serves as the format, so it must keep exactly one %s for the product
        // name.
        text.Format(LoadTranslatedText(IDS_TOTALRECORDER_CONFLICT), GetProductName().GetString());
        ShowMessageBoxMemory(owner, "TotalRecorder", text, LoadTranslatedText(IDS_TOTALRECORDER_TITLE),
                             MB_ICONWARNING);
    }
    Trace("Detect TotalRecorder - Done");
}

void AdjustFirewallSettings()
{
    Trace("Adjusting firewall settings");
    AddFirewallException();
    Trace("Finished adjusting firewall settings");
}

bool TakeCommandLineUserName(CString& userName)
{
    CString given;
    if (!GetCommandLineOptionValue("Username", given))
        return false;
    userName = given;
    // The result is not checked: the caller gets the name even if the shared one could not be set
    // within the wait.
    TrySetCurrentUserName(given, kUserNameWaitMs);
    return true;
}

bool GetStartLiveUpdateKind(unsigned& kind)
{
    return GetCommandLineOptionUInt("DoLiveUpdate", kind);
}
