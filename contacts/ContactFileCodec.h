#pragma once
// CContactFileCodec: one contact to and from the text of the three contact
// file formats: vCard 3.0 with the system's X-VOIP properties (.vcf), the
// system's XML contact list (.tlk) and the messenger contact list (.ctt).
//
// Writers turn one contact into its entry; the file's frame is the backup
// worker's. Readers fold one physical line (without its line end) into the
// contact being read and say what the line was; vCard lines are unfolded by
// the caller first. The codec has no state of its own: the readers keep theirs
// in the contact and the group record passed with every line, so one codec may
// serve any number of files, on any thread.
//
// Text is 8-bit in the system code page. Writers escape what each format needs
// (vCard backslash escapes and folding, XML entities), so no value can start a
// property or element of its own; readers undo that and still accept files
// written without it. Readers store no more than the record holds: five
// numbers, three forward numbers.

#include "framework/String.h"
#include "kernel/ContactGroup.h"
#include "kernel/ContactRecord.h"

class CContactFileCodec
{
public:
    // Results of ReadVCardLine.
    enum
    {
        kVCardOther = 0,
        kVCardBegin = 1,
        kVCardEnd = 2,
    };
    // Results of ReadXmlContactLine.
    enum
    {
        kXmlUnknown = 0,
        kXmlLine = 1,
        kXmlUserEnd = 2,
        kXmlPhoneEnd = 3,
    };
    // Results of ReadMessengerLine.
    enum
    {
        kMessengerUnknown = 0,
        kMessengerEmail = 1,
        kMessengerPhone = 2,
        kMessengerOther = 3,
        kMessengerFrame = 4,
    };

    // The contact's card, ending with an empty line; lines end in CR LF.
    void WriteVCard(CString* out, CContactRecord contact) const;
    // The contact's element of the XML list, or empty when it has neither a
    // first number (phone contact) nor a user name.
    void WriteXmlContact(CString* out, CContactRecord contact) const;
    // The contact's line of the messenger list, or empty.
    void WriteMessengerContact(CString* out, CContactRecord contact) const;

    int ReadVCardLine(CString line, CContactRecord* contact, CContactGroup* group) const;
    // The state record keeps the reader's place: m_groupNumber the next free
    // number slot, m_otherNumber the type of the open contact element.
    int ReadXmlContactLine(CString line, CContactRecord* contact, CContactGroup* state) const;
    int ReadMessengerLine(CString line, CContactRecord* contact, CContactGroup* group) const;

    // Two-byte UTF-8 forms of 32 accented and currency characters become the
    // character's Windows-1252 byte.
    static void ReplaceUtf8Sequences(CString* line);
    // "Unknown" 0, "Male" 1, "Female" 2 (exact); anything else 0.
    static int GenderFromText(const CString& text);
};

// 1 "Male", 2 "Female", anything else "Unknown".
CString GenderToText(int gender);
