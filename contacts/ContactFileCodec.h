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

#include <string_view>
#include <vector>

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
    // Whether a card's (unfolded) lines are of the program's own dialect (it
    // has an X-VOIP- or X-SKYPE- property): ReadVCardLine reads those. Cards
    // of other programs go to ReadForeignVCard.
    static bool IsOwnVCard(const std::vector<CString>& lines);
    // A card as address books and phones write it (vCard 2.1, 3.0 and 4.0):
    // names, numbers with their kinds, e-mail, birthday, address, company and
    // home page. Parameters in either case, in the TYPE= form or bare, several
    // types on one line; quoted-printable values; CHARSET=; UTF-8 text (said
    // so, or found to be) converted to the code page; tel: URIs; ISO dates. A
    // card with a number becomes a phone contact named after its formatted
    // name (else its names, company or first number).
    void ReadForeignVCard(const std::vector<CString>& lines, CContactRecord* contact) const;
    // The logical lines of a vCard file: a line that begins with a blank
    // continues the one before (folding), as does the line after a
    // quoted-printable value that ends in a soft line break ("=").
    static std::vector<CString> UnfoldVCardLines(const std::vector<CString>& lines);
    // The state record keeps the reader's place: m_groupNumber the next free
    // number slot, m_otherNumber the type of the open contact element.
    int ReadXmlContactLine(CString line, CContactRecord* contact, CContactGroup* state) const;
    int ReadMessengerLine(CString line, CContactRecord* contact, CContactGroup* group) const;

    // The lines of a contacts file as the readers take them: a UTF-16 file
    // (told by its byte-order mark) and a UTF-8 file with its mark are
    // converted to the code page; lines end in CR LF, LF or a lone CR.
    static std::vector<CString> SplitFileLines(std::string_view bytes);

    // A line that is UTF-8 with characters beyond ASCII becomes the same text
    // in the code page (true); any other line stays as it is.
    static bool ConvertUtf8Line(CString* line);

    // Two-byte UTF-8 forms of 32 accented and currency characters become the
    // character's Windows-1252 byte.
    static void ReplaceUtf8Sequences(CString* line);
    // "Unknown" 0, "Male" 1, "Female" 2 (exact); anything else 0.
    static int GenderFromText(const CString& text);
};

// 1 "Male", 2 "Female", anything else "Unknown".
CString GenderToText(int gender);
