// Pictures, skins and languages with the two programs against the demo
// service: Alice's new display picture travels to Bob's program and shows in
// his contact list; a skin and a language are changed in Alice's program
// through its menus and changed back.
#include <gtest/gtest.h>

#include <winsock2.h>

#include "audio/tests/PulseTap.h"
#include "mainwnd/MainWindowRes.h"
#include "skin/SkinSelectDlgRes.h"
#include "testing/ServiceDouble.h"
#include "testing/e2e/TwoClients.h"
#include "testing/gui/GuiHarness.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

using e2e::ExpectPicture;
using e2e::kSeenMs;

// the picture chooser's Browse button
constexpr int kPictureBrowse = 1047;
// Tools in the menu bar; its items and those of the language pop-up, separators not counted
constexpr int kToolsTitle = 2;
constexpr int kToolsLanguage = 4, kToolsDisplayPicture = 7;
constexpr int kLanguageEnglish = 0;
// the window's own pop-up menu in skin editing mode
constexpr int kPopupSelectSkin = 0;
constexpr int kContactRowHeight = 18;
// texts of the start pane
constexpr int kAccountCaption = 1250, kBuyCreditLink = 1253;
// what moves by itself: the info box shows what the user dialled last in an
// earlier run; the start pane shows the account's page or nothing as its page
// loads; the first group's arrow has the focus colour while the list has the focus
const std::vector<RECT> kAliceMasks{{15, 458, 335, 480}, {0, 168, 348, 458}};
const std::vector<RECT> kBobsListMasks{{15, 458, 335, 480}, e2e::kFirstGroupArrow};

// A rectangle of the screen as 0xRRGGBB pixels.
class CScreenArea
{
public:
    explicit CScreenArea(const RECT& screen)
        : m_width(screen.right - screen.left), m_height(screen.bottom - screen.top)
    {
        if (m_width <= 0 || m_height <= 0) {
            m_width = m_height = 0;
            return;
        }
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = m_width;
        info.bmiHeader.biHeight = -m_height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        HDC screenDc = ::GetDC(nullptr);
        HDC memory = ::CreateCompatibleDC(screenDc);
        void* bits = nullptr;
        HBITMAP bitmap = ::CreateDIBSection(screenDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = ::SelectObject(memory, bitmap);
        ::BitBlt(memory, 0, 0, m_width, m_height, screenDc, screen.left, screen.top, SRCCOPY);
        ::GdiFlush();
        const auto* first = static_cast<const uint32_t*>(bits);
        m_pixels.assign(first, first + size_t(m_width) * size_t(m_height));
        ::SelectObject(memory, old);
        ::DeleteObject(bitmap);
        ::DeleteDC(memory);
        ::ReleaseDC(nullptr, screenDc);
    }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    uint32_t At(int x, int y) const { return m_pixels[size_t(y) * size_t(m_width) + size_t(x)] & 0xFFFFFF; }
    // Text and lines, not a light background nor a highlight.
    bool Dark(int x, int y) const
    {
        const uint32_t p = At(x, y);
        return (((p >> 16) & 255) * 299 + ((p >> 8) & 255) * 587 + (p & 255) * 114) / 1000 < 80;
    }

private:
    int m_width, m_height;
    std::vector<uint32_t> m_pixels;
};

RECT ClientOnScreen(HWND window)
{
    RECT r{};
    ::GetClientRect(window, &r);
    ::MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// The middles of the runs of rows (or columns) that hold dark pixels, runs
// closer than `gap` joined: a menu's items (its separators are light) or the
// titles of a menu bar.
std::vector<int> DarkBands(const CScreenArea& area, bool rows, int gap)
{
    const int length = rows ? area.Height() : area.Width();
    const int across = rows ? area.Width() : area.Height();
    std::vector<int> middles;
    int start = -1, last = -1;
    // clear of a border
    for (int i = 3; i < length - 3; ++i) {
        bool dark = false;
        for (int j = 3; j < across - 3 && !dark; ++j)
            dark = rows ? area.Dark(j, i) : area.Dark(i, j);
        if (!dark)
            continue;
        if (start >= 0 && i - last > gap) {
            middles.push_back((start + last) / 2);
            start = -1;
        }
        if (start < 0)
            start = i;
        last = i;
    }
    if (start >= 0)
        middles.push_back((start + last) / 2);
    return middles;
}

// The visible pop-up menus of the desktop, oldest first as the desktop lists them last.
std::vector<HWND> OpenMenus()
{
    std::vector<HWND> menus;
    ::EnumWindows(
        [](HWND window, LPARAM context) {
            char name[16] = {};
            ::GetClassNameA(window, name, sizeof(name));
            if (std::string(name) == "#32768" && ::IsWindowVisible(window))
                reinterpret_cast<std::vector<HWND>*>(context)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&menus));
    return menus;
}

// A pop-up menu that was not open before, once it shows.
HWND WaitForNewMenu(const std::vector<HWND>& before, unsigned timeoutMs)
{
    HWND found = nullptr;
    testing_gui::PumpUntil(
        [&] {
            for (HWND menu : OpenMenus())
                if (std::find(before.begin(), before.end(), menu) == before.end()) {
                    found = menu;
                    return true;
                }
            return false;
        },
        timeoutMs);
    return found;
}

void SendButton(DWORD flags)
{
    INPUT click{};
    click.type = INPUT_MOUSE;
    click.mi.dwFlags = flags;
    ::SendInput(1, &click, sizeof(INPUT));
}

// A click on an item of an open pop-up menu (0: the first; separators do not
// count) until `done`: keys do not reach another program's menu under Wine.
bool ClickMenuItem(HWND menu, int item, const std::function<bool()>& done)
{
    // the menu draws itself a moment after it shows
    std::vector<int> rows;
    testing_gui::PumpUntil(
        [&] {
            rows = DarkBands(CScreenArea(ClientOnScreen(menu)), true, 1);
            return int(rows.size()) > item;
        },
        3000);
    if (int(rows.size()) <= item)
        return false;
    RECT client{};
    ::GetClientRect(menu, &client);
    const POINT at{client.right / 2, rows[size_t(item)]};
    // a click the menu takes before its loop runs is given again
    for (int attempt = 0; attempt < 3; ++attempt) {
        testing_gui::MoveMouse(menu, at);
        testing_gui::PumpUntil([] { return false; }, 100);
        SendButton(MOUSEEVENTF_LEFTDOWN);
        SendButton(MOUSEEVENTF_LEFTUP);
        if (testing_gui::PumpUntil(done, 2000))
            return true;
        if (!::IsWindowVisible(menu))
            return false;
    }
    return false;
}

// Opens a title of the program's menu bar (0: File) with a click; the pop-up, or null.
HWND OpenMenuBarTitle(e2e::CClient& client, int title)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!client.Front())
            continue;
        RECT frame{};
        ::GetWindowRect(client.Main(), &frame);
        const RECT inside = ClientOnScreen(client.Main());
        // the bar lies between the window's top and its client area
        const RECT bar{inside.left, frame.top, inside.right, inside.top};
        const std::vector<int> titles = DarkBands(CScreenArea(bar), false, 5);
        if (int(titles.size()) <= title)
            return nullptr;
        const std::vector<HWND> before = OpenMenus();
        testing_gui::Click(client.Main(),
                           POINT{titles[size_t(title)], (bar.top + bar.bottom) / 2 - inside.top});
        if (HWND menu = WaitForNewMenu(before, 3000))
            return menu;
    }
    return nullptr;
}

// A dialog of the program with that caption, in front.
HWND WaitForDialog(e2e::CClient& client, const std::string& caption)
{
    HWND dialog = client.WaitForWindow(caption, kSeenMs);
    if (dialog && !testing_gui::BringToFront(dialog))
        return nullptr;
    return dialog;
}

// A click on a dialog's control until the dialog is gone or `done`.
bool ClickUntil(HWND dialog, int control, const std::function<bool()>& done)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        HWND button = ::GetDlgItem(dialog, control);
        if (!button)
            return false;
        testing_gui::BringToFront(dialog);
        testing_gui::ClickCentre(button);
        if (testing_gui::PumpUntil(done, 3000))
            return true;
    }
    return false;
}

// What a window of another program holds as its text.
std::string TextOf(HWND window)
{
    char text[512] = {};
    DWORD_PTR copied = 0;
    ::SendMessageTimeoutA(window, WM_GETTEXT, sizeof(text), reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 5000,
                          &copied);
    return text;
}

// Types a full path into an open-file dialog (its name field has the focus) and opens it.
bool OpenInFileDialog(e2e::CClient& client, const std::string& caption, const std::string& path)
{
    HWND dialog = WaitForDialog(client, caption);
    if (!dialog)
        return false;
    testing_gui::TypeText(path);
    testing_gui::PressKey(VK_RETURN);
    return testing_gui::PumpUntil([&] { return !::IsWindow(dialog) || !::IsWindowVisible(dialog); }, kSeenMs);
}

std::string TempFolder()
{
    char folder[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, folder);
    return folder;
}

// The portrait Alice chooses: four squares of colours the skins do not use,
// so that where they show on Bob's screen is plain.
constexpr uint32_t kQuarterColours[4] = {0xC81EA0, 0x1EC83C, 0x283CDC, 0xFAC814};
constexpr int kPortraitSide = 96;

bool WritePortrait(const std::string& path)
{
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, kPortraitSide, kPortraitSide);
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    const int half = kPortraitSide / 2;
    for (int quarter = 0; quarter < 4; ++quarter) {
        const uint32_t c = kQuarterColours[quarter];
        HBRUSH brush = ::CreateSolidBrush(RGB((c >> 16) & 255, (c >> 8) & 255, c & 255));
        const RECT r{(quarter % 2) * half, (quarter / 2) * half, (quarter % 2 + 1) * half,
                     (quarter / 2 + 1) * half};
        ::FillRect(memory, &r, brush);
        ::DeleteObject(brush);
    }
    ::SelectObject(memory, old);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    const bool saved = testing_gui::SaveBitmapPng(bitmap, path);
    ::DeleteObject(bitmap);
    return saved;
}

bool Near(uint32_t a, uint32_t b)
{
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)) > 12)
            return false;
    return true;
}

// Where each quarter's colour shows in the area: the bounding box of its pixels.
struct TFound
{
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    long count = 0;
};
std::vector<TFound> FindQuarters(const CScreenArea& area)
{
    std::vector<TFound> found(4);
    for (int y = 0; y < area.Height(); ++y)
        for (int x = 0; x < area.Width(); ++x)
            for (int q = 0; q < 4; ++q)
                if (Near(area.At(x, y), kQuarterColours[q])) {
                    TFound& f = found[size_t(q)];
                    f.left = std::min(f.left, x);
                    f.top = std::min(f.top, y);
                    f.right = std::max(f.right, x);
                    f.bottom = std::max(f.bottom, y);
                    ++f.count;
                }
    return found;
}

class MediaFlows : public e2e::TwoClients
{
protected:
    std::string m_portrait = TempFolder() + "e2e_portrait.png";
    std::string m_language = TempFolder() + "e2e_Deutsch.lang";

    // Alice's imported picture and Bob's copy of it; without them gone Bob
    // would hold the picture already and never ask for it.
    std::string AliceOwnPicture() { return AppDataFolder() + "alice\\My Display Pictures\\e2e_portrait.png"; }
    std::string BobsCopy() { return AppDataFolder() + "Display Pictures\\alice.png"; }

    void ForgetMediaChoices()
    {
        ::DeleteFileA(AliceOwnPicture().c_str());
        ::DeleteFileA(BobsCopy().c_str());
        ::RegDeleteTreeA(HKEY_CURRENT_USER, (e2e::ProgramKey() + "\\ActiveSkin").c_str());
        const std::string settings = e2e::ProgramKey() + "\\Settings";
        ::RegDeleteKeyValueA(HKEY_CURRENT_USER, settings.c_str(), "SelectedLanguageFile");
        ::RegDeleteKeyValueA(HKEY_CURRENT_USER, settings.c_str(), "CustomLanguageFile");
    }
    void BeforeStart() override
    {
        ForgetMediaChoices();
        // the stored skin counts only in skin editing mode
        m_alice.SetExtraArguments(" -editskin");
    }
    void TearDown() override
    {
        TwoClients::TearDown();
        ForgetMediaChoices();
        ::DeleteFileA(m_portrait.c_str());
        ::DeleteFileA(m_language.c_str());
    }

    // Right click on the window's plain top band: its own pop-up menu.
    HWND OpenWindowMenu(e2e::CClient& client)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!client.Front())
                continue;
            const std::vector<HWND> before = OpenMenus();
            testing_gui::MoveMouse(client.Main(), POINT{8, 70});
            SendButton(MOUSEEVENTF_RIGHTDOWN);
            SendButton(MOUSEEVENTF_RIGHTUP);
            if (HWND menu = WaitForNewMenu(before, 3000))
                return menu;
        }
        return nullptr;
    }

    // Chooses the skin in the selection dialog: the built-in one, or the archive.
    void ChooseSkin(e2e::CClient& client, const std::string& archive)
    {
        HWND menu = OpenWindowMenu(client);
        ASSERT_NE(nullptr, menu) << "no pop-up menu on a right click";
        HWND dialog = nullptr;
        ASSERT_TRUE(ClickMenuItem(menu, kPopupSelectSkin, [&] {
            return (dialog = client.WaitForWindow("Select skin", 0)) != nullptr;
        })) << "Select Skin... did not open the dialog";
        ASSERT_TRUE(testing_gui::BringToFront(dialog));
        const int source = archive.empty() ? IDC_SKIN_BUILTIN : IDC_SKIN_FROM_FILE;
        ASSERT_TRUE(ClickUntil(dialog, source, [&] {
            return ::SendMessageA(::GetDlgItem(dialog, source), BM_GETCHECK, 0, 0) == BST_CHECKED;
        }));
        if (!archive.empty()) {
            ASSERT_TRUE(testing_gui::TypeIntoField(::GetDlgItem(dialog, IDC_SKIN_PATH), archive))
                << TextOf(::GetDlgItem(dialog, IDC_SKIN_PATH));
        }
        testing_gui::CaptureWindow(dialog, archive.empty() ? "e2e_alice_skin_builtin_chosen"
                                                           : "e2e_alice_skin_archive_chosen");
        ASSERT_TRUE(ClickUntil(dialog, IDOK, [&] { return !::IsWindow(dialog); }))
            << "the dialog did not close with OK";
    }

    // Tools, Select Language, then an item of the language pop-up.
    HWND OpenLanguageMenu(e2e::CClient& client)
    {
        HWND tools = OpenMenuBarTitle(client, kToolsTitle);
        if (!tools)
            return nullptr;
        const std::vector<HWND> before = OpenMenus();
        HWND languages = nullptr;
        ClickMenuItem(tools, kToolsLanguage,
                      [&] { return (languages = WaitForNewMenu(before, 0)) != nullptr; });
        return languages;
    }
};

// Alice chooses a picture of her own through Tools, Change Display Picture
// and the file dialog; the service tells Bob, whose program asks hers for it:
// the file arrives byte for byte in Bob's pictures, and his contact list
// shows it when he opens Alice's entry.
TEST_F(MediaFlows, ADisplayPictureChosenByAliceShowsAtBobs)
{
    ASSERT_TRUE(WritePortrait(m_portrait));
    ASSERT_TRUE(m_bob.ShowContacts());
    ASSERT_TRUE(m_bob.OpenGroup(0));

    HWND tools = OpenMenuBarTitle(m_alice, kToolsTitle);
    ASSERT_NE(nullptr, tools) << "the Tools menu did not open";
    HWND chooser = nullptr;
    ASSERT_TRUE(ClickMenuItem(tools, kToolsDisplayPicture, [&] {
        return (chooser = m_alice.WaitForWindow("My Display Picture", 0)) != nullptr;
    })) << "Change Display Picture... did not open the chooser";
    ASSERT_TRUE(testing_gui::BringToFront(chooser));
    HWND files = nullptr;
    ASSERT_TRUE(ClickUntil(chooser, kPictureBrowse,
                           [&] { return (files = m_alice.WaitForWindow("Load image file", 0)) != nullptr; }));
    ASSERT_TRUE(OpenInFileDialog(m_alice, "Load image file", m_portrait)) << "the file dialog stayed";
    // imported, resized to the picture's size and chosen
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return FileText(AliceOwnPicture()).size() > 0; }, kSeenMs))
        << AliceOwnPicture();
    testing_gui::CaptureWindow(chooser, "e2e_alice_picture_chosen");
    ASSERT_TRUE(ClickUntil(chooser, IDOK, [&] { return !::IsWindow(chooser); })) << "the chooser stayed";
    ASSERT_TRUE(ServiceSaw("PICTURE user=alice")) << m_events;

    const std::string sent = FileText(AliceOwnPicture());
    std::string arrived;
    EXPECT_TRUE(testing_gui::PumpUntil(
        [&] {
            arrived = FileText(BobsCopy());
            return arrived == sent;
        },
        kSeenMs))
        << "Bob's copy: " << arrived.size() << " bytes of " << sent.size();

    // Alice's entry opened in Bob's list shows the picture, its four squares in their places
    ASSERT_TRUE(m_bob.ClickContactRow(1, 60));
    HWND list = m_bob.ContactList();
    ASSERT_NE(nullptr, list);
    std::vector<TFound> quarters;
    const bool shown = testing_gui::PumpUntil(
        [&] {
            quarters = FindQuarters(CScreenArea(ClientOnScreen(list)));
            for (const TFound& q : quarters)
                if (q.count < 200)
                    return false;
            return true;
        },
        kSeenMs);
    ASSERT_TRUE(shown) << "pixels of each colour: " << quarters[0].count << " " << quarters[1].count << " "
                       << quarters[2].count << " " << quarters[3].count;
    // a thumbnail of the picture: the squares meet, left over right, top over bottom
    EXPECT_LT(quarters[0].right, quarters[1].left);
    EXPECT_LT(quarters[2].right, quarters[3].left);
    EXPECT_LT(quarters[0].bottom, quarters[2].top);
    EXPECT_LT(quarters[1].bottom, quarters[3].top);
    const int side = quarters[3].right - quarters[0].left + 1;
    EXPECT_NEAR(side, quarters[3].bottom - quarters[0].top + 1, 2) << "not square";
    // below Alice's row, within the list
    EXPECT_GT(quarters[0].top, 2 * kContactRowHeight);
    ExpectPicture(m_bob, "bob_sees_alice_picture", kBobsListMasks);
}

// Logged on with nothing to play, neither program holds a sound stream open:
// a paused one keeps the sound system's threads waking hundreds of times a
// second.
TEST_F(MediaFlows, IdleProgramsHoldNoSoundStream)
{
    std::string streams;
    const bool none = testing_gui::PumpUntil(
        [&] {
            if (!pulse_tap::RunOnHost("pactl -s '" + pulse_tap::Server() +
                                          "' list short sink-inputs; pactl -s '" + pulse_tap::Server() +
                                          "' list short source-outputs",
                                      streams))
                return false;
            return streams.find_first_not_of(" \r\n") == std::string::npos;
        },
        kSeenMs);
    EXPECT_TRUE(none) << "streams open: " << streams;
}

// Alice changes the skin through her window's pop-up menu and the selection
// dialog, then the language through Tools, Select Language, and a language
// file of her own: each redraws the window; she goes back to both defaults
// and the window looks as it did.
TEST_F(MediaFlows, ASkinAndALanguageChangedThroughTheMenusAndBack)
{
    ExpectPicture(m_alice, "alice_media_start", kAliceMasks);
    const std::string archive = WindowsPath(std::string(BRIVORA_SKINS_DIR) + "/nightfall.zip");

    ChooseSkin(m_alice, archive);
    if (HasFatalFailure())
        return;
    ExpectPicture(m_alice, "alice_nightfall", kAliceMasks);
    EXPECT_EQ(1u, e2e::ReadProgramInt("ActiveSkin", "iSkinSource", 0));
    ChooseSkin(m_alice, "");
    if (HasFatalFailure())
        return;
    ExpectPicture(m_alice, "alice_skin_back", kAliceMasks);

    {
        std::ofstream file(m_language, std::ios::binary);
        file << "FILEVERSION=2\r\nLANGUAGE=Deutsch\r\nLANGVERSION=1\r\n"
             << "ORIGINAL=File\r\nTRANSLATION=Datei\r\nORIGINAL=View\r\nTRANSLATION=Ansicht\r\n"
             << "ORIGINAL=Tools\r\nTRANSLATION=Extras\r\nORIGINAL=Help\r\nTRANSLATION=Hilfe\r\n"
             << "ORIGINAL=Your Account\r\nTRANSLATION=Ihr Konto\r\n"
             << "ORIGINAL=Buy more credit\r\nTRANSLATION=Guthaben kaufen\r\n";
    }
    HWND languages = OpenLanguageMenu(m_alice);
    ASSERT_NE(nullptr, languages) << "Select Language did not open its pop-up";
    const std::vector<int> items = DarkBands(CScreenArea(ClientOnScreen(languages)), true, 1);
    ASSERT_GE(items.size(), 2u);
    ASSERT_TRUE(ClickMenuItem(languages, int(items.size()) - 1, [&] {
        return m_alice.WaitForWindow("Open", 0) != nullptr;
    })) << "Load custom language file... did not open the file dialog";
    ASSERT_TRUE(OpenInFileDialog(m_alice, "Open", m_language)) << "the file dialog stayed";
    ExpectPicture(m_alice, "alice_deutsch", kAliceMasks);
    // the texts the window holds are the file's too
    EXPECT_EQ("Ihr Konto", TextOf(testing_gui::FindDescendant(m_alice.Main(), kAccountCaption)));
    EXPECT_EQ("Guthaben kaufen", TextOf(testing_gui::FindDescendant(m_alice.Main(), kBuyCreditLink)));

    languages = OpenLanguageMenu(m_alice);
    ASSERT_NE(nullptr, languages) << "Select Language did not open its pop-up";
    ASSERT_TRUE(ClickMenuItem(languages, kLanguageEnglish, [&] { return OpenMenus().empty(); }));
    ExpectPicture(m_alice, "alice_language_back", kAliceMasks);
    EXPECT_EQ("Your Account", TextOf(testing_gui::FindDescendant(m_alice.Main(), kAccountCaption)));
    EXPECT_EQ("Buy more credit", TextOf(testing_gui::FindDescendant(m_alice.Main(), kBuyCreditLink)));
}

} // namespace
