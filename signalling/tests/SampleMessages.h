/*
 * Fills a caller's message with fixed, made-up content for three typical cases: a log-on, a
 * contact list of chosen length and a call set-up. Each function first clears the message, then
 * sets the header, and then assigns fields and marks them present, or appends records to the
 * lists. None of them encodes, so the caller does that afterwards. No clock or random source is
 * used, which keeps benchmark runs and seeds repeatable.
 */
#pragma once
// Typical messages of the system, built the way the kernel builds them: used
// by the benchmarks and to make the fuzz seeds.

#include "signalling/VoipSignalingMessageV2.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace sigsample {

// A log-on request (type 1) as sent to the connection server.
inline void BuildLogonRequest(CVoipSignalingMessageV2& m)
{
    // Must come first: it drops old presence flags and lists, and would also undo the header
    // numbers set below.
    m.Clear();
    m.m_Header.messageType = 1;
    m.m_Header.sessionId = 0x5A17C0DE;
    m.m_Header.sequenceNumber = 2;
    m.m_Header.userName = "jane.doe";
    m.m_PasswordV1 = "correct horse";
    m.SetPresent(EIe::PasswordV1);
    m.m_UserstatusV2 = {3, false};
    m.SetPresent(EIe::UserstatusV2);
    m.m_ProductInfoV1 = {100, 443};
    m.SetPresent(EIe::ProductInfoV1);
    m.m_ProcessVersionV1 = {1, 2, 7, 238};
    m.SetPresent(EIe::ProcessVersionV1);
    m.m_LogonMediaInfoV1.codecCount = 4;
    // Five slots are written although codecCount is 4; the last gets 0, so its content does not
    // depend on what a reused message held.
    const int codecs[5] = {6, 10, 2, 3, 0};
    for (int i = 0; i < 5; ++i)
        m.m_LogonMediaInfoV1.codecs[i] = codecs[i];
    m.m_LogonMediaInfoV1.flag1 = true;
    m.SetPresent(EIe::LogonMediaInfoV1);
    m.m_OruInfoV1 = {0, 144};
    m.SetPresent(EIe::OruInfoV1);
    const std::uint8_t mac[6] = {0x00, 0x1B, 0x21, 0x3C, 0x4D, 0x5E};
    std::copy(mac, mac + 6, m.m_MacAddressV1.bytes);
    m.SetPresent(EIe::MacAddressV1);
    // "PK:" and an exported 512-bit public key blob (84 bytes) in hexadecimal.
    std::string key = "PK:";
    for (int i = 0; i < 84; ++i) {
        char hex[3];
        // The mask keeps each value within two hex digits: i = 0 gives 11, "0b", and i = 7 gives
        // 270, cut to 14, "0e". With the NUL that exactly fills hex.
        std::snprintf(hex, sizeof hex, "%02x", (i * 37 + 11) & 0xFF);
        key += hex;
    }
    key += ";";
    m.m_UniqueIdV1 = key.c_str();
    m.SetPresent(EIe::UniqueIdV1);
    m.m_PrivateAddressV1 = {0x0A01A8C0, 0};
    m.SetPresent(EIe::PrivateAddressV1);
    m.m_DisplayPictureChecksumV1 = 0x9E3779B9;
    m.SetPresent(EIe::DisplayPictureChecksumV1);
    m.m_QueryIdV1 = 17;
    m.SetPresent(EIe::QueryIdV1);
}

// A contact-list answer (type 107): `contacts` contacts and five groups.
inline void BuildContactList(CVoipSignalingMessageV2& m, int contacts)
{
    m.Clear();
    m.m_Header.messageType = 107;
    m.m_Header.sessionId = 0x5A17C0DE;
    m.m_Header.sequenceNumber = 40;
    m.m_Header.userName = "jane.doe";
    // A count of zero gives a message with groups but no contacts.
    for (int i = 0; i < contacts; ++i) {
        // A new record for each contact, so fields not set here keep their initial values and
        // nothing carries over from the previous one.
        IEUserInfoV2 info;
        const std::string n = std::to_string(i);
        // Every fourth contact, i = 3, 7, 11 and so on, gets type 2.
        info.contactType = i % 4 == 3 ? 2 : 1;
        info.userName = ("friend." + n).c_str();
        info.displayName = ("Friend Number " + n).c_str();
        info.status = 3 + i % 5;
        info.numberKinds[0] = 3;
        info.numbers[0] = ("+3161234" + n).c_str();
        info.numberKinds[1] = 1;
        info.numbers[1] = ("+3120555" + n).c_str();
        // The year runs from 1960 to 1999 and starts again at i = 40, so it stays valid for long
        // lists.
        info.birthDate = TDate(static_cast<std::uint16_t>(1960 + i % 40), 5, 17);
        info.sex = 1 + i % 2;
        info.country = 528;
        info.city = "Amsterdam";
        // Packs two letters into one number, the first in the high byte: 110 * 256 + 108 = 28268.
        info.language = 'n' * 256 + 'l';
        info.email = ("friend." + n + "@example.org").c_str();
        m.AddUserInfo(info);
    }
    for (int g = 0; g < 5; ++g) {
        IEContactGroupV1 group;
        // Group numbers start at 1 while the names count from 0, so group 1 is called "Group 0".
        group.groupNumber = static_cast<std::uint16_t>(g + 1);
        group.name = ("Group " + std::to_string(g)).c_str();
        m.AddContactGroup(group);
    }
    m.m_QueryIdV1 = 18;
    m.SetPresent(EIe::QueryIdV1);
}

// A call set-up (type 301) of a telephone call, as sent to the server.
inline void BuildCallSetup(CVoipSignalingMessageV2& m)
{
    m.Clear();
    // Session id and sequence number are not assigned in this builder, so they stay at the 0 that
    // Clear gives them.
    m.m_Header.messageType = 301;
    m.m_Header.userName = "jane.doe";
    m.m_DestinationV1 = {2, "+31201234567"};
    m.SetPresent(EIe::DestinationV1);
    m.m_SourceV3 = {1, false, "jane.doe", false, 0};
    m.SetPresent(EIe::SourceV3);
    m.m_MediaInfoV2.localAddress = {0x0A01A8C0, 5004};
    m.m_MediaInfoV2.portKind = 2;
    m.m_MediaInfoV2.connection = 0x43;
    m.m_MediaInfoV2.codecCount = 3;
    m.m_MediaInfoV2.codecs[0] = 6;
    m.m_MediaInfoV2.codecs[1] = 10;
    m.m_MediaInfoV2.codecs[2] = 2;
    m.m_MediaInfoV2.option1 = m.m_MediaInfoV2.option2 = m.m_MediaInfoV2.option3 = m.m_MediaInfoV2.option4 =
        true;
    m.SetPresent(EIe::MediaInfoV2);
    m.m_CallIdV1 = {false, 3};
    m.SetPresent(EIe::CallIdV1);
    m.m_DateTimeV1 = TDateTime{TDate(2024, 3, 9), TTime{14, 5, 59}};
    m.SetPresent(EIe::DateTimeV1);
    m.m_ProductInfoV1 = {100, 443};
    m.SetPresent(EIe::ProductInfoV1);
    m.m_CallerIdV2.text = "+31612345678";
    m.SetPresent(EIe::CallerIdV2);
    m.m_PSTNCallStartStatsV1 = {"Microphone (USB Audio)", "Speakers (USB Audio)", 3, 0};
    m.SetPresent(EIe::PSTNCallStartStatsV1);
    // Marked present without a value being assigned, so the element goes out with whatever the
    // message holds for it after Clear.
    m.SetPresent(EIe::SAREnabledV1);
}

} // namespace sigsample
