#pragma once
// Answers the next common file dialog that this thread opens, as a user
// does: its caption and the file types it offers are kept, a look at it is
// taken when asked, then a path is typed into its name box and Enter pressed
// (an empty path presses Escape instead). Header only; the test's thread.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "testing/gui/GuiHarness.h"

namespace testing_gui {

class FileDialogAnswer
{
public:
    // The controls of the explorer-style dialog: its file types and its name box.
    static constexpr int kTypes = 0x470;
    static constexpr int kName = 0x47C;

    explicit FileDialogAnswer(std::string path, std::function<void(HWND dialog)> look = nullptr)
        : m_watch("#32770", [this, path = std::move(path), look = std::move(look)](HWND dialog) {
              this->dialog = dialog;
              caption = WindowText(dialog);
              if (HWND box = FindShownDescendant(dialog, kTypes))
                  for (int i = 0; i < int(::SendMessageA(box, CB_GETCOUNT, 0, 0)); ++i) {
                      char type[256] = {};
                      ::SendMessageA(box, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(type));
                      types.push_back(type);
                  }
              BringToFront(dialog);
              PumpUntil([dialog] { return ::IsChild(dialog, ::GetFocus()) != FALSE; }, 3000);
              if (look)
                  look(dialog);
              if (path.empty()) {
                  PressKey(VK_ESCAPE);
                  return;
              }
              TypeText(path);
              PressKey(VK_RETURN);
          })
    {
    }

    bool Fired() const { return m_watch.Fired(); }

    HWND dialog = nullptr;
    std::string caption;
    std::vector<std::string> types;

private:
    WindowWatch m_watch;
};

} // namespace testing_gui
