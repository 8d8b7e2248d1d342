#pragma once
// CVoipSignalingMessageV2: the one in-memory form of a signalling message.
//
// A header, one record with a presence flag for every element the decoder
// knows (m_<ElementName>, see IeList.h), lists for the four elements that
// repeat, the raw elements of codes it does not know, an encode buffer and an
// error code. Builders fill a record and mark it present; Encode writes every
// present element in the system's fixed order (deriving the older forms of
// versioned elements on the way), Decode fills the records from received bytes.
//
// No lock: one thread at a time. Errors are the small codes of ESigError, left
// in the message by the operation that failed (no operation resets the code).

#include "framework/String.h"
#include "signalling/IeCodes.h"
#include "signalling/IeRecords.h"
#include "signalling/WireCodec.h"

#include <bitset>
#include <cstdint>
#include <memory>
#include <vector>

// Mandatory-element modes (the rules themselves are in MandatoryIes.cpp).
enum ESigMode : std::uint32_t
{
    kSigModeNone = 0,     // header only
    kSigModeToServer = 1, // encoding for the connection server
    kSigModeReceived = 2, // decoding a received message
    kSigModeToPeer = 12,  // encoding for a peer
};

class CVoipSignalingMessageV2
{
public:
    using IEMailRequestV1 = ::IEMailRequestV1;
    using IESmsVcardV1 = ::IESmsVcardV1;

    // initialBufferSize: bytes of encode buffer to allocate now (0: none yet).
    explicit CVoipSignalingMessageV2(std::uint32_t initialBufferSize = 0);
    // Copies the content, not the encode buffer, encoded length or error code.
    CVoipSignalingMessageV2(const CVoipSignalingMessageV2& other);
    CVoipSignalingMessageV2& operator=(const CVoipSignalingMessageV2& other);
    ~CVoipSignalingMessageV2();

    // Clear, then take every element present in the other message (records
    // of absent elements keep their values), the unknown elements and the flags.
    void CopyFrom(const CVoipSignalingMessageV2& other);

    // Header back to version 1 and zeros (the user name stays), every flag
    // clear, lists and unknown elements emptied; ResultV1's value and text,
    // SourceV3's sourceFlag and CallerIdV2's flag reset. Other record values
    // stay as they were.
    void Clear();

    // --- encoding (the bytes land in GetBuffer(), up to GetBufferLength()) ---
    bool Encode();
    bool Encode(std::uint32_t mode, std::uint32_t offset, bool encipher);
    bool Encode(std::uint32_t mode, const char* userName, std::uint32_t offset, bool encipher);
    // The size Encode will produce, without the start offset: bodies counted
    // as their length rules cut them, older forms as Encode would derive them.
    // The message itself is left as it is (no cut made, nothing derived).
    std::uint32_t GetEncodedLength() const;

    const std::uint8_t* GetBuffer() const { return m_buffer.get(); }
    std::uint32_t GetBufferSize() const { return m_bufferSize; }
    // End of the last successful encoding, start offset included; 0 before one.
    std::uint32_t GetBufferLength() const { return m_encodedLength; }

    // --- decoding (buffer begins with the flags byte) ---
    bool Decode(std::uint32_t mode, const void* buffer, std::uint32_t length, bool strict);
    bool Decode(const void* buffer, std::uint32_t length)
    {
        return Decode(kSigModeNone, buffer, length, true);
    }

    bool CheckMandatoryIes(bool encoding, std::uint32_t mode);
    static bool IsEncrypted(std::uint8_t flags) { return (flags & 1) != 0; }

    // --- operations on an encoded buffer (beginning with the flags byte) ---
    bool DecodeHeader(const void* buffer, std::uint32_t length, THeader& header);
    bool PatchHeaderValue(void* buffer, std::uint32_t length, std::uint32_t value);
    bool PatchClientIdentifier(void* buffer, std::uint32_t length, const IEClientIdentifierV1& identifier);
    bool PeekResult(const void* buffer, std::uint32_t length, IEResultV1& result);
    bool PeekUsernameAndClientIdentifier(const void* buffer, std::uint32_t length, bool& userNameFound,
                                         CString& userName, bool& identifierFound,
                                         IEClientIdentifierV1& identifier);

    // --- presence ---
    bool IsHeaderPresent() const { return m_headerPresent; }
    bool IsPresent(EIe code) const;
    // Marks a record present or absent; ignored for codes without a record.
    void SetPresent(EIe code, bool present = true);
    // The list flag of UsernameV1, UserInfoV2, ContactGroupV1, SmsCarrierExcludeV1.
    bool IsListPresent(EIe code) const;

    // --- list building: append a copy and set the list's flag ---
    bool AddUsername(const char* userName);
    bool AddUserInfo(const IEUserInfoV2& info);
    bool AddContactGroup(const IEContactGroupV1& group);
    bool AddSmsCarrierExclude(const IESmsCarrierExcludeV1& exclude);

    // --- text ---
    // One line per present slot and per unknown element; every element's text
    // form is empty, so nothing of any value (passwords included) is shown.
    CString Dump() const;
    static CString GetErrorName(std::int32_t code);

    std::int32_t GetErrorCode() const { return m_error; }

    // --- content ---
    THeader m_Header;
#define SIG_IE(Name, Record) Record m_##Name{};
#define SIG_IE_EMPTY(Name)
#include "signalling/IeList.h"
#undef SIG_IE
#undef SIG_IE_EMPTY
    std::vector<IEUsernameV1> m_UsernameV1List;
    std::vector<IEUserInfoV2> m_UserInfoV2List;
    std::vector<IEContactGroupV1> m_ContactGroupV1List;
    std::vector<IESmsCarrierExcludeV1> m_SmsCarrierExcludeV1List;
    std::vector<IEUnknown> m_Unknown; // in arrival order

private:
    friend struct SigCodecAccess;
    friend struct SigDecodeAccess;
    using Flags = std::bitset<kIeCodeLimit>;

    bool Fail(ESigError code)
    {
        m_error = code;
        return false;
    }
    void SetGenericCodes();
    // Clear; with emptyLists false the four lists keep their records for the
    // decoding that follows, which reads over them and drops the rest.
    void ClearContent(bool emptyLists);

    std::unique_ptr<std::uint8_t[]> m_buffer;
    std::uint32_t m_bufferSize = 0;
    std::uint32_t m_encodedLength = 0;
    ESigError m_error = kSigErrNone;
    bool m_headerPresent = false;
    Flags m_present;     // by element code
    Flags m_listPresent; // by element code, for the four repeating elements
};
