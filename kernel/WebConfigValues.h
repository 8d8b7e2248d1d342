#pragma once
// The values of the service's web configuration (one member per key, each
// with its default) and the reader of the configuration page's reply, a list
// of KEY=VALUE lines. Portable; CWebConfig fetches and keeps them.
//
// The reply comes from the network and is read with bounds: lines beyond
// kMaxLineLength characters and lines after the first kMaxLines are not
// taken, every number is held to its key's range (a longer interval, say,
// cannot make the client ask the server in a tight loop).
#include <cstddef>
#include <cstdint>

#include "framework/String.h"

// key, member, default, least, greatest
#define WEBCONFIG_INTEGERS(X)                                                                                \
    X(WEBCONFIGINTERVAL, webConfigInterval, 43200000, 60000, 604800000)                                      \
    X(MSNIMPORTMODEV2, msnImportMode, 1, 0, 1000)                                                            \
    X(MSNIMPORTDELAY, msnImportDelay, 5, 0, 86400)                                                           \
    X(MSNIMPORTTIMEOUT, msnImportTimeout, 30000, 0, 3600000)                                                 \
    X(MSNIMPORTINTERVAL, msnImportInterval, 0, 0, 86400000)                                                  \
    X(AUTOADDPSTNCONTACTSTIMEOUT, autoAddPstnContactsTimeout, 30000, 0, 3600000)                             \
    X(SKYPEIMPORTMODE, skypeImportMode, 1, 0, 1000)                                                          \
    X(SKYPEIMPORTDELAY, skypeImportDelay, 5, 0, 86400)                                                       \
    X(SKYPEIMPORTTIMEOUT, skypeImportTimeout, 30000, 0, 3600000)                                             \
    X(OUTLOOKIMPORTMODE, outlookImportMode, 1, 0, 1000)                                                      \
    X(OUTLOOKIMPORTDELAY, outlookImportDelay, 5, 0, 86400)                                                   \
    X(OUTLOOKIMPORTTIMEOUT, outlookImportTimeout, 30000, 0, 3600000)                                         \
    X(SHOWONLINECONTACTSINTERVAL, showOnlineContactsInterval, 600000, 60000, 86400000)                       \
    X(LOWBALANCEMESSAGECENTS, lowBalanceMessageCents, 25, 0, 100000000)                                      \
    X(VERIFICATIONTIMEOUT, verificationTimeout, 60000, 1000, 3600000)                                        \
    X(HEARTBEATINTERVAL, heartbeatInterval, -1, -1, 3600000)

// key, member, default
#define WEBCONFIG_FLAGS(X)                                                                                   \
    X(AUTOADDPSTNCONTACTS, autoAddPstnContacts, true)                                                        \
    X(CHANGEBANNERONCALL, changeBannerOnCall, false)                                                         \
    X(ALLOWCUSTOMCALLERID, allowCustomCallerId, true)                                                        \
    X(ALLOWFREETRIALSMS, allowFreeTrialSms, false)                                                           \
    X(SHOWONLINECONTACTS, showOnlineContacts, false)                                                         \
    X(WANTESTINGENABLED, wanTestingEnabled, true)                                                            \
    X(REQUESTCHARGEINFO, requestChargeInfo, true)                                                            \
    X(ALLOWDISPLAYPICTURETHROUGHCS, allowDisplayPictureThroughCs, true)                                      \
    X(SHOWCREDITS, showCredits, true)                                                                        \
    X(SHOWFREEDAYS, showFreeDays, true)                                                                      \
    X(SHOWBUYBUTTON, showBuyButton, true)                                                                    \
    X(DISPLAYPICTURES, displayPictures, true)                                                                \
    X(VERIFICATIONAFTERCONNECT, verificationAfterConnect, false)                                             \
    X(MAILHEARTBEATFAIL, mailHeartbeatFail, false)                                                           \
    X(BONUSENABLED, bonusEnabled, false)                                                                     \
    X(IEPLUGINENABLED, iePluginEnabled, true)

struct TWebConfigValues
{
    static constexpr int kMaxLineLength = 4096;
    static constexpr int kMaxLines = 1024;

#define WEBCONFIG_INTEGER_MEMBER(key, member, initial, least, greatest) int32_t member = initial;
#define WEBCONFIG_FLAG_MEMBER(key, member, initial) bool member = initial;
    WEBCONFIG_INTEGERS(WEBCONFIG_INTEGER_MEMBER)
    WEBCONFIG_FLAGS(WEBCONFIG_FLAG_MEMBER)
#undef WEBCONFIG_INTEGER_MEMBER
#undef WEBCONFIG_FLAG_MEMBER
    CString tellAFriendText;
    bool tellAFriendTextPresent = false;
    CString newsletterEmail;
    // The service's name server and HTTP DNS page ("DNSSERVER",
    // "HTTPDNSPAGE"); empty where the service names none. A value with
    // characters no host, port or path has is not taken.
    CString dnsServer;
    CString httpDnsPage;

    bool Differs(const TWebConfigValues& other) const;

    // Applies every line of the reply; keys not in it keep their values.
    void ApplyReply(const char* text, size_t length);
    // One line ("KEY=VALUE", the key's letters without regard to case).
    void ApplyLine(const CString& line);

    // By key name, for the readers that name their value: false (and the
    // value untouched) for a name that is no key of that kind.
    bool GetFlag(const char* key, bool& value) const;
    bool GetInteger(const char* key, int32_t& value) const;
};
