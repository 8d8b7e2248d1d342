/*
 * Keeps the state of a signalling message: construction, reset, copying, presence queries and list
 * appends. An element counts by its flag, not by its stored value: clearing drops the flags but
 * leaves most record values behind, and copying takes over just the records whose flag is set. A
 * single record is flagged through SetPresent, a repeating one by the append that adds it to its
 * list. The copy goes through the element table, so one loop handles records of different types.
 */
#include "signalling/VoipSignalingMessageV2.h"

#include "signalling/IeTable.h"

#include <iterator>

namespace {

// These four codes have their flag in m_listPresent. Another repeating element would need its code
// here, its own lines in ClearContent and CopyFrom, and an append method.
bool IsListElement(EIe code)
{
    return code == EIe::UsernameV1 || code == EIe::UserInfoV2 || code == EIe::ContactGroupV1 ||
           code == EIe::SmsCarrierExcludeV1;
}

} // namespace

CVoipSignalingMessageV2::CVoipSignalingMessageV2(std::uint32_t initialBufferSize)
{
    SetGenericCodes();
    if (initialBufferSize) {
        m_buffer = std::make_unique<std::uint8_t[]>(initialBufferSize);
        m_bufferSize = initialBufferSize;
    }
    Clear();
}

CVoipSignalingMessageV2::CVoipSignalingMessageV2(const CVoipSignalingMessageV2& other)
{
    SetGenericCodes();
    Clear();
    CopyFrom(other);
}

CVoipSignalingMessageV2& CVoipSignalingMessageV2::operator=(const CVoipSignalingMessageV2& other)
{
    if (this != &other)
        CopyFrom(other);
    return *this;
}

CVoipSignalingMessageV2::~CVoipSignalingMessageV2() = default;

// Gives each generic text record its element code. The two arrays are paired by position, so a new
// entry must take the same index in both. Clear leaves the codes alone, so one run per constructor
// is enough.
void CVoipSignalingMessageV2::SetGenericCodes()
{
    IEGenericText* texts[] = {&m_FirstNameV1,        &m_MiddleNameV1,     &m_LastNameV1, &m_CompanyV1,
                              &m_ZipcodeV1,          &m_AreacodeV1,       &m_FilenameV1, &m_ResellerName,
                              &m_ServiceProcessorV1, &m_ResellerModuleV1, &m_SpecifierV1};
    const EIe codes[] = {EIe::FirstNameV1,        EIe::MiddleNameV1,     EIe::LastNameV1, EIe::CompanyV1,
                         EIe::ZipcodeV1,          EIe::AreacodeV1,       EIe::FilenameV1, EIe::ResellerName,
                         EIe::ServiceProcessorV1, EIe::ResellerModuleV1, EIe::SpecifierV1};
    for (std::size_t i = 0; i < std::size(texts); ++i)
        texts[i]->code = static_cast<std::int32_t>(codes[i]);
    m_FileSizeV1.code = static_cast<std::int32_t>(EIe::FileSizeV1);
}

void CVoipSignalingMessageV2::Clear()
{
    ClearContent(true);
}

void CVoipSignalingMessageV2::ClearContent(bool emptyLists)
{
    m_Header.version = 1;
    m_Header.sessionId = 0;
    m_Header.sequenceNumber = 0;
    m_Header.messageType = 0;
    m_Header.p2p = false;
    m_headerPresent = false;
    m_present.reset();
    m_listPresent.reset();
    // When the lists are kept, their flags are already clear, so IsListPresent reports a list with
    // leftover records as absent.
    if (emptyLists) {
        m_UsernameV1List.clear();
        m_UserInfoV2List.clear();
        m_ContactGroupV1List.clear();
        m_SmsCarrierExcludeV1List.clear();
    }
    m_Unknown.clear();
    m_ResultV1.value = 0;
    m_ResultV1.text.Empty();
    m_SourceV3.sourceFlag = false;
    m_CallerIdV2.flag = false;
}

void CVoipSignalingMessageV2::CopyFrom(const CVoipSignalingMessageV2& other)
{
    // Clear below would wipe the source if both were the same object.
    if (this == &other)
        return;
    Clear();
    if (other.m_headerPresent)
        m_Header = other.m_Header;
    for (const sig::TIeOps* ops = sig::IeOpsBegin(); ops != sig::IeOpsEnd(); ++ops) {
        if (other.m_present[IeCode(ops->code)])
            ops->assign(ops->record(*this), ops->constRecord(other));
    }
    // Tested by flag, not by size: a list with leftover records but no flag is not copied and
    // stays empty after Clear.
    if (other.IsListPresent(EIe::UsernameV1))
        m_UsernameV1List = other.m_UsernameV1List;
    if (other.IsListPresent(EIe::UserInfoV2))
        m_UserInfoV2List = other.m_UserInfoV2List;
    if (other.IsListPresent(EIe::ContactGroupV1))
        m_ContactGroupV1List = other.m_ContactGroupV1List;
    if (other.IsListPresent(EIe::SmsCarrierExcludeV1))
        m_SmsCarrierExcludeV1List = other.m_SmsCarrierExcludeV1List;
    m_Unknown = other.m_Unknown;
    m_headerPresent = other.m_headerPresent;
    m_present = other.m_present;
    m_listPresent = other.m_listPresent;
}

bool CVoipSignalingMessageV2::IsPresent(EIe code) const
{
    // The range test must come first, as the bitset's operator[] does not check its index.
    return IeCode(code) < kIeCodeLimit && m_present[IeCode(code)];
}

void CVoipSignalingMessageV2::SetPresent(EIe code, bool present)
{
    if (sig::FindIeOps(IeCode(code)))
        m_present[IeCode(code)] = present;
}

bool CVoipSignalingMessageV2::IsListPresent(EIe code) const
{
    return IsListElement(code) && m_listPresent[IeCode(code)];
}

bool CVoipSignalingMessageV2::AddUsername(const char* userName)
{
    m_UsernameV1List.emplace_back(userName);
    // Set after the append, so an allocation that throws does not flag a list that received
    // nothing.
    m_listPresent[IeCode(EIe::UsernameV1)] = true;
    return true;
}

bool CVoipSignalingMessageV2::AddUserInfo(const IEUserInfoV2& info)
{
    m_UserInfoV2List.push_back(info);
    m_listPresent[IeCode(EIe::UserInfoV2)] = true;
    return true;
}

bool CVoipSignalingMessageV2::AddContactGroup(const IEContactGroupV1& group)
{
    m_ContactGroupV1List.push_back(group);
    m_listPresent[IeCode(EIe::ContactGroupV1)] = true;
    return true;
}

bool CVoipSignalingMessageV2::AddSmsCarrierExclude(const IESmsCarrierExcludeV1& exclude)
{
    m_SmsCarrierExcludeV1List.push_back(exclude);
    m_listPresent[IeCode(EIe::SmsCarrierExcludeV1)] = true;
    return true;
}
