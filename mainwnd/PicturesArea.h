#pragma once
// CPicturesArea: the display pictures of the main window. The own picture is
// chosen in its dialog (a second start while it is open is ignored), kept and
// announced; contacts' pictures are asked of a contact in view whose
// announced picture differs from the one kept (kernel event 28), and a kept
// one shows where the contact does (kPictureDoneMessage, wParam 1, a heap
// CString of the user name); peers' requests (session kind 5) are answered
// with the own picture while pictures are on. GUI thread only.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "framework/String.h"

class CChatDlgArray;
class CChildDlgContacts;
class CContactRecord;
class CDisplayPictureSender;
class CKernelEventPayload;
class CWnd;
class IDisplayPictureLinks;

class CPicturesArea
{
public:
    // What the area reads and keeps of the kernel.
    class IKernel
    {
    public:
        virtual ~IKernel() = default;
        // the own picture's name as the user's settings keep it
        virtual CString OwnPicture() = 0;
        // kept and saved
        virtual void KeepOwnPicture(const char* name) = 0;
        virtual void AnnouncePictureSum(uint32_t sum) = 0;
        // the user contact of that name in the contact list
        virtual bool FindUserContact(const CString& userName, CContactRecord& contact) = 0;
        // the slot of the call with the user; -1 when there is none
        virtual int FindCall(const CString& userName) = 0;
        virtual void RefuseSession(int slot, int32_t reason) = 0;
        // The list's own sum follows the file it now holds; true with the
        // contact's type when the list has him.
        virtual bool TakePicture(const CString& userName, int& type) = 0;
    };
    // What the area does outside the window; each left empty takes the
    // program's own, tests put theirs in.
    struct THooks
    {
        // the program's exchange; without it requests are refused and none is made
        IDisplayPictureLinks* links = nullptr;
        // DISPLAYPICTURES of the web configuration (on when empty)
        std::function<bool()> picturesEnabled;
        // whether the contact is shown now (its item, a chat or a call); empty: asks the panes
        std::function<bool(const CString& userName)> contactInView;
        // a kept picture was shown for the contact (tests)
        std::function<void(const CString& userName)> pictureShown;
        // the display-picture chooser: false when cancelled; the own pictures' folder
        std::function<bool(CString& name)> chooseDisplayPicture;
        std::function<CString()> displayPictureFolder;
        // the chosen picture is kept and the chat windows told; its byte sum goes to the service
        std::function<void(const CString& name)> storeDisplayPicture;
        std::function<void(uint32_t sum)> sendPictureMark;
    };
    // What the area asks of the window's other areas.
    struct TLinks
    {
        std::function<bool()> loggedOn;
        std::function<CString()> userName;
        std::function<CChatDlgArray*()> chatWindows;
        std::function<CChildDlgContacts*()> contactsPane;
        // the contact profile card is open on the user
        std::function<bool(const CString& userName)> profileCardShows;
        // an open profile card of the user shows his new picture
        std::function<void(const CString& userName)> refreshProfileCard;
        // the card of the call in that slot, drawn anew with the picture
        std::function<void(int slot)> refreshCall;
    };

    CPicturesArea(CWnd& window, IKernel& kernel, TLinks links);
    ~CPicturesArea();
    CPicturesArea(const CPicturesArea&) = delete;
    CPicturesArea& operator=(const CPicturesArea&) = delete;

    THooks& Hooks() { return m_hooks; }

    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    bool OnKernelEvent(const CKernelEventPayload& event);

    // The display-picture dialog; a picture of 50 kB or more is refused.
    void ChangeDisplayPicture();
    void OfferDisplayPicture(const CString& userName);
    // True when the request was accepted.
    bool AnswerPictureRequest(int slot);

private:
    bool ContactInView(const CString& userName);
    void DropEndedRequests();

    CWnd& m_window;
    IKernel& m_kernel;
    TLinks m_links;
    THooks m_hooks;
    bool m_choosing = false;
    // requests for contacts' pictures, dropped once over
    std::vector<std::shared_ptr<CDisplayPictureSender>> m_senders;
};
