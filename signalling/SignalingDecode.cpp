// Decoding, and the operations that look into an encoded buffer without
// decoding it.

#include "signalling/VoipSignalingMessageV2.h"

#include "signalling/IeBodies.h"
#include "signalling/IeTable.h"

#include <algorithm>
#include <iterator>

namespace {

// Runs the shared header body with a reading pass, whose Ok() is the only sign of failure.
// Encoding sends the same body through its measuring and writing passes, so a change of the header
// layout takes effect in all three.
bool ReadHeader(CWireReader& in, THeader& header, bool v2)
{
    sig::CReadPass pass(in);
    sig::HeaderBody(pass, header, v2);
    return pass.Ok();
}

// A list's records from the message's previous content, read over again
// instead of built afresh, so that their texts keep their buffers. The body
// of every list element sets every field of its record. Whatever a decoding
// leaves unused goes when it ends, succeeded or failed, so the list then
// holds exactly the elements read.
template <class Record> class CListReuse
{
public:
    // Binds to a list that may still hold records. Nothing is removed here, since the old records
    // are what Next() hands out again.
    explicit CListReuse(std::vector<Record>& list) : m_list(list) {}
    CListReuse(const CListReuse&) = delete;
    CListReuse& operator=(const CListReuse&) = delete;
    // Cuts the list down to the records handed out. With three old records and two elements read,
    // m_used is 2 and the third record goes here. Because a destructor does it, the early returns
    // of ReadElements are covered too.
    ~CListReuse() { m_list.erase(m_list.begin() + static_cast<std::ptrdiff_t>(m_used), m_list.end()); }

    // The next record at the list's end.
    Record& Next()
    {
        // An old record is returned with its old values still in it, so the caller has to
        // overwrite the whole of it. The reference holds only until the list next grows, because
        // emplace_back may move the records.
        if (m_used < m_list.size())
            return m_list[m_used++];
        ++m_used;
        return m_list.emplace_back();
    }
    // Reads the next entry; it is kept only when the whole body was read.
    bool Read(const sig::TIeOps& ops, CWireReader& in)
    {
        // Next() has already counted the record when the read fails. Taking the count back leaves
        // the half-read record beyond m_used, where the destructor removes it.
        if (ops.read(&Next(), in))
            return true;
        --m_used;
        return false;
    }

private:
    std::vector<Record>& m_list;
    std::size_t m_used = 0;
};

// Walks the frames after the flags byte, stopping at EndOfMessage. `visit`
// (code, declared length, reader at the body) answers Go, Stop or Fail; each
// body is skipped by its declared length afterwards.
enum class EVisit
{
    // Go moves on to the next frame, Stop ends the walk with success, and Fail ends it with false.
    // WalkFrames sets no error code for Fail, so the visitor's own read has to have left one.
    Go,
    Stop,
    Fail,
};

// Returns true both when a visitor stopped the walk and when the frames simply ran out, with or
// without an EndOfMessage. A caller that needs a certain element therefore keeps its own flag for
// having found it.
template <class Visit>
bool WalkFrames(const void* buffer, std::uint32_t length, ESigError& error, Visit&& visit)
{
    // The comma expression stores the error code first and then yields false as the return value.
    if (length > kSigMaxWire)
        return error = kSigErrShortRead, false;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    const std::size_t size = length;
    CWireReader frames(bytes, size, 1, error);
    while (frames.Left() > 0) {
        std::uint16_t code = 0, bodyLength = 0;
        if (!frames.U16(code) || !frames.U16(bodyLength))
            return false;
        // Checked before the visitor runs, so a visitor never sees a frame that declares more
        // bytes than the buffer has left, and the Skip below stays inside the buffer.
        if (bodyLength > frames.Left())
            return error = kSigErrShortRead, false;
        // Whatever follows the end marker is not looked at, and a message without a marker is
        // accepted as well.
        if (code == IeCode(EIe::EndOfMessage))
            return true;
        // The body gets a reader of its own. A visitor may read all, part or none of it without
        // moving `frames`, which still stands at the start of the body when it is skipped.
        CWireReader body(bytes, size, frames.Position(), error);
        switch (visit(code, bodyLength, body)) {
        case EVisit::Go:
            break;
        case EVisit::Stop:
            return true;
        case EVisit::Fail:
            return false;
        }
        frames.Skip(bodyLength);
    }
    return true;
}

} // namespace

struct SigDecodeAccess
{
    using Msg = CVoipSignalingMessageV2;

    // The four lists of one decoding.
    struct TLists
    {
        explicit TLists(Msg& m)
            : usernames(m.m_UsernameV1List), userInfos(m.m_UserInfoV2List), groups(m.m_ContactGroupV1List),
              carriers(m.m_SmsCarrierExcludeV1List)
        {
        }
        CListReuse<IEUsernameV1> usernames;
        CListReuse<IEUserInfoV2> userInfos;
        CListReuse<IEContactGroupV1> groups;
        CListReuse<IESmsCarrierExcludeV1> carriers;
    };

    // The elements after the flags byte, up to EndOfMessage or the end of the
    // input; false with the error code left in the message on a failure.
    static bool ReadElements(Msg& m, CWireReader& in, bool strict)
    {
        // Lives only as long as this function, so the lists are already trimmed to what was read
        // when Decode goes on to the mandatory check and the derived forms.
        TLists lists(m);
        while (in.Left() > 0) {
            std::uint16_t code = 0, bodyLength = 0;
            if (!in.U16(code) || !in.U16(bodyLength))
                return false;
            // Tested before any body is read. KeepUnknown relies on it when it copies the declared
            // number of bytes straight from the input.
            if (bodyLength > in.Left())
                return m.Fail(kSigErrShortRead);
            const std::size_t start = in.Position();
            bool end = false;
            bool ok = true;
            if (code == IeCode(EIe::EndOfMessage)) {
                end = true;
            } else if (code == IeCode(EIe::HeaderV2)) {
                // A HeaderV2 overwrites m_Header even when a HeaderV1 was taken earlier, so the
                // newer form wins in either order of arrival.
                ok = ReadHeader(in, m.m_Header, true);
                m.m_headerPresent = m.m_headerPresent || ok;
            } else if (code == IeCode(EIe::HeaderV1)) {
                // With a header already taken, this one is still read, into a throwaway, because
                // the cursor has to get past its body. A second HeaderV1 is dropped in the same
                // way as one that follows a HeaderV2.
                if (m.m_headerPresent) {
                    THeader dropped;
                    ok = ReadHeader(in, dropped, false);
                } else {
                    ok = ReadHeader(in, m.m_Header, false);
                    // The older form counts as not p2p, whatever the record held before.
                    m.m_Header.p2p = false;
                    m.m_headerPresent = ok;
                }
            } else if (const sig::TIeOps* ops = sig::FindIeOps(code)) {
                ok = ReadElement(m, lists, static_cast<EIe>(code), *ops, in);
            } else {
                // Elements without a table entry are kept as raw bytes, and encoding writes them
                // out again after the known ones.
                ok = KeepUnknown(m, code, bodyLength, in);
            }
            if (!ok)
                return false;
            // The cursor moves by what the body read, not by the declared length, so without
            // `strict` the next frame begins where the body ended. The check also covers the end
            // marker, which reads nothing and so must declare length 0.
            if (strict && in.Position() - start != bodyLength)
                return m.Fail(kSigErrLengthMismatch);
            if (end)
                break;
        }
        return true;
    }

    // One known element (not a header, not the end marker).
    static bool ReadElement(Msg& m, TLists& lists, EIe code, const sig::TIeOps& ops, CWireReader& in)
    {
        const std::uint32_t c = IeCode(code);
        switch (code) {
        case EIe::UsernameV1:
            return ReadRepeating(m, c, ops, in, m.m_UsernameV1, lists.usernames);
        case EIe::UserInfoV2:
            return ReadRepeating(m, c, ops, in, m.m_UserInfoV2, lists.userInfos);
        case EIe::ContactGroupV1:
            return ReadRepeating(m, c, ops, in, m.m_ContactGroupV1, lists.groups);
        case EIe::SmsCarrierExcludeV1:
            // Goes to the list from its first occurrence on; only the list flag is set.
            if (!m.m_listPresent[c]) {
                if (!ops.read(&m.m_SmsCarrierExcludeV1, in))
                    return false;
                lists.carriers.Next() = m.m_SmsCarrierExcludeV1;
                m.m_listPresent[c] = true;
                return true;
            }
            return lists.carriers.Read(ops, in);
        default:
            break;
        }
        // An element marked `empty` has no body to read: its presence is all it says. For the
        // others the flag is set only after the whole body was read.
        if (!ops.empty && !ops.read(ops.record(m), in))
            return false;
        m.m_present[c] = true;
        DeriveWhileReading(m, code);
        return true;
    }

    // First occurrence in the single slot; from the second on, all of them in
    // the list, in arrival order.
    template <class Record>
    static bool ReadRepeating(Msg& m, std::uint32_t c, const sig::TIeOps& ops, CWireReader& in,
                              Record& single, CListReuse<Record>& list)
    {
        // Three UsernameV1 elements show the states. The first goes to the single record and sets
        // m_present. The second finds that flag, copies the first to the list, swaps the flags and
        // is read in as the second entry. The third finds the list flag and is just appended.
        if (!m.m_listPresent[c] && !m.m_present[c]) {
            if (!ops.read(&single, in))
                return false;
            m.m_present[c] = true;
            return true;
        }
        if (!m.m_listPresent[c]) {
            // The copy has to come before the read below, or the list would lose arrival order.
            // Clearing m_present keeps the two flags exclusive, so encoding writes either the
            // single element or the list. The single record keeps its value.
            list.Next() = single;
            m.m_listPresent[c] = true;
            m.m_present[c] = false;
        }
        return list.Read(ops, in);
    }

    // The newer form filled from an older one as it is read, so that a newer
    // element later in the same message overwrites it.
    static void DeriveWhileReading(Msg& m, EIe code)
    {
        // A newer form that is already present is left alone, whether it arrived itself or was
        // derived. So an older element that comes after the newer one changes nothing there, and
        // of two older elements the first one fills the newer form.
        auto absent = [&](EIe c) { return !m.m_present[IeCode(c)]; };
        auto mark = [&](EIe c) { m.m_present[IeCode(c)] = true; };
        switch (code) {
        case EIe::EmailAddressV1:
            if (absent(EIe::EmailAddressV2)) {
                m.m_EmailAddressV2 = m.m_EmailAddressV1;
                mark(EIe::EmailAddressV2);
            }
            break;
        case EIe::MediaInfoV1:
            if (absent(EIe::MediaInfoV2)) {
                m.m_MediaInfoV2 = m.m_MediaInfoV1;
                // The older form does not carry options 2 to 5, so they get fixed values: option 2
                // on, the other three off.
                m.m_MediaInfoV2.option2 = true;
                m.m_MediaInfoV2.option3 = m.m_MediaInfoV2.option4 = m.m_MediaInfoV2.option5 = false;
                mark(EIe::MediaInfoV2);
            }
            break;
        case EIe::ClientStatsV1:
            if (absent(EIe::ClientStatsV2)) {
                IEClientStatsV2& v2 = m.m_ClientStatsV2;
                v2.date = m.m_ClientStatsV1.date;
                v2.time = m.m_ClientStatsV1.time;
                // The older form has ten counters. They fill the first ten places, and the rest
                // are zeroed so that no earlier values remain.
                std::copy_n(m.m_ClientStatsV1.counters, 10, v2.counters);
                std::fill(std::begin(v2.counters) + 10, std::end(v2.counters), 0);
                mark(EIe::ClientStatsV2);
            }
            break;
        case EIe::CallerIdV1:
            if (absent(EIe::CallerIdV2)) {
                m.m_CallerIdV2.text = m.m_CallerIdV1;
                m.m_CallerIdV2.flag = false;
                mark(EIe::CallerIdV2);
            }
            break;
        case EIe::SmsBillingStatisticsInfoV1:
            if (absent(EIe::SmsBillingStatisticsInfoV2)) {
                const IESmsBillingStatisticsInfoV1& v1 = m.m_SmsBillingStatisticsInfoV1;
                // The older form has four values; the fifth is set to 0xFFFFFFFF, not to 0.
                m.m_SmsBillingStatisticsInfoV2 = {v1.value1, v1.value2, v1.value3, v1.value4, 0xFFFFFFFFu};
                mark(EIe::SmsBillingStatisticsInfoV2);
            }
            break;
        default:
            break;
        }
    }

    // The newer forms filled after the last element, once the mandatory check
    // has passed, in this order.
    static void DeriveAfterDecoding(Msg& m)
    {
        // Flags set from here on come too late for the mandatory check, unlike those that
        // DeriveWhileReading sets. An element that is required but was not sent is therefore not
        // hidden by its derived form.
        auto has = [&](EIe c) { return static_cast<bool>(m.m_present[IeCode(c)]); };
        auto mark = [&](EIe c) { m.m_present[IeCode(c)] = true; };
        // SourceV2 is preferred over SourceV1 because it also brings a sourceTag. From a SourceV1
        // the tag becomes 0, and sourceFlag is false in both cases.
        if (!has(EIe::SourceV3) && (has(EIe::SourceV2) || has(EIe::SourceV1))) {
            IESourceV3& v3 = m.m_SourceV3;
            v3.sourceFlag = false;
            if (has(EIe::SourceV2)) {
                v3.partyType = m.m_SourceV2.partyType;
                v3.number = m.m_SourceV2.number;
                v3.numberHidden = m.m_SourceV2.numberHidden;
                v3.sourceTag = m.m_SourceV2.sourceTag;
            } else {
                v3.partyType = m.m_SourceV1.partyType;
                v3.number = m.m_SourceV1.number;
                v3.numberHidden = m.m_SourceV1.numberHidden;
                v3.sourceTag = 0;
            }
            mark(EIe::SourceV3);
        }
        if (!has(EIe::UserstatusV2) && has(EIe::UserstatusV1)) {
            m.m_UserstatusV2.status = m.m_UserstatusV1.status;
            m.m_UserstatusV2.silent = false;
            mark(EIe::UserstatusV2);
        }
        // This has to stand before the BalanceV4 step. A message with only BalanceV2 gets
        // BalanceV3 here, and the next step then finds that flag and fills BalanceV4 from it.
        if (!has(EIe::BalanceV3) && has(EIe::BalanceV2)) {
            CopyBalance(m.m_BalanceV2, m.m_BalanceV3);
            m.m_BalanceV3.validUntil = TDate(0, 0, 0);
            m.m_BalanceV3.validity = -1;
            mark(EIe::BalanceV3);
        }
        if (!has(EIe::BalanceV4) && has(EIe::BalanceV3)) {
            CopyBalance(m.m_BalanceV3, m.m_BalanceV4);
            mark(EIe::BalanceV4);
        }
        // Each field that the older form lacks is set explicitly, so nothing the record held
        // before shows through. The age range becomes 0 to -1.
        if (!has(EIe::SearchInfoV2) && has(EIe::SearchInfoV1)) {
            IESearchInfoV2& v2 = m.m_SearchInfoV2;
            v2.searchText = m.m_SearchInfoV1.searchText;
            v2.country = 0;
            v2.province.Empty();
            v2.city.Empty();
            v2.language = 0;
            v2.sex = 0;
            v2.ageFrom = 0;
            v2.ageTo = -1;
            mark(EIe::SearchInfoV2);
        }
        if (!has(EIe::QueuedMessageV2) && has(EIe::QueuedMessageV1)) {
            IEQueuedMessageV2& v2 = m.m_QueuedMessageV2;
            v2.sender.Empty();
            v2.number = m.m_QueuedMessageV1.number;
            v2.time = m.m_QueuedMessageV1.time;
            v2.kind = m.m_QueuedMessageV1.kind;
            v2.text = m.m_QueuedMessageV1.text;
            mark(EIe::QueuedMessageV2);
        }
    }

    // Works on field names, so it serves each pair of balance versions. It copies these six fields
    // only; what else the target has, such as validUntil and validity in BalanceV3, is up to the
    // caller.
    template <class From, class To> static void CopyBalance(const From& from, To& to)
    {
        to.balanceKind = from.balanceKind;
        to.amount = from.amount;
        to.value1 = from.value1;
        to.value2 = from.value2;
        to.value3 = from.value3;
        to.currency = from.currency;
    }

    static bool KeepUnknown(Msg& m, std::uint16_t code, std::uint16_t length, CWireReader& in)
    {
        IEUnknown unknown;
        unknown.code = code;
        unknown.length = length;
        // The range is inside the input because ReadElements has compared the length with what is
        // left. A length of 0 gives an entry with no bytes, which is kept all the same.
        unknown.bytes.assign(in.Here(), in.Here() + length);
        m.m_Unknown.push_back(std::move(unknown));
        return in.Skip(length);
    }
};

bool CVoipSignalingMessageV2::Decode(std::uint32_t mode, const void* buffer, std::uint32_t length,
                                     bool strict)
{
    ClearContent(false);
    // Every cursor is 16 bits: refuse what it could not walk.
    if (length > kSigMaxWire)
        return Fail(kSigErrShortRead);
    // A null buffer is accepted only together with length 0; then there is nothing to walk and the
    // mandatory check decides.
    if (length && !buffer)
        return Fail(kSigErrShortRead);

    // Reading starts at byte 1. Byte 0 is the flags byte, which has no influence on this function.
    CWireReader in(static_cast<const std::uint8_t*>(buffer), length, 1, m_error);
    if (!SigDecodeAccess::ReadElements(*this, in, strict))
        return false;
    // Stands between reading and DeriveAfterDecoding so that it judges the message before those
    // forms are added.
    if (!CheckMandatoryIes(false, mode))
        return false;
    SigDecodeAccess::DeriveAfterDecoding(*this);
    return true;
}

bool CVoipSignalingMessageV2::DecodeHeader(const void* buffer, std::uint32_t length, THeader& header)
{
    // `result` and `done` are separate because a HeaderV2 that fails to read also ends the walk
    // with Stop, which WalkFrames reports as success. The failed read then decides the answer,
    // even if a HeaderV1 was taken before.
    bool takenV1 = false;
    bool result = false;
    bool done = false;
    const bool walked =
        WalkFrames(buffer, length, m_error, [&](std::uint16_t code, std::uint16_t, CWireReader& in) {
            if (code == IeCode(EIe::HeaderV2)) {
                result = ReadHeader(in, header, true);
                done = true;
                return EVisit::Stop;
            }
            if (code == IeCode(EIe::HeaderV1)) {
                // Read into a local first, so a failed read leaves the caller's header as it was.
                // The walk goes on afterwards, since a HeaderV2 may still follow and replace it.
                // Of several HeaderV1 elements the last one stays, while Decode keeps the first.
                THeader v1;
                if (!ReadHeader(in, v1, false))
                    return EVisit::Fail;
                header = v1;
                header.p2p = false;
                takenV1 = true;
            }
            return EVisit::Go;
        });
    if (done)
        return result;
    return walked && takenV1;
}

bool CVoipSignalingMessageV2::PatchHeaderValue(void* buffer, std::uint32_t length, std::uint32_t value)
{
    // Only the four sequence-number bytes of each header change: re-writing
    // the whole header could change its size (a user name with surrounding
    // blanks) and corrupt the message.
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    // One flag for each header form: only the first header of each is patched. The bytes change
    // during the walk, so a false return caused by a later frame can leave an earlier header
    // already patched.
    bool patchedV2 = false, patchedV1 = false;
    const bool walked =
        WalkFrames(buffer, length, m_error, [&](std::uint16_t code, std::uint16_t, CWireReader& in) {
            const bool v2 = code == IeCode(EIe::HeaderV2);
            if (!v2 && code != IeCode(EIe::HeaderV1))
                return EVisit::Go;
            if ((v2 && patchedV2) || (!v2 && patchedV1))
                return EVisit::Go;
            const std::size_t body = in.Position();
            THeader header;
            // The header's values are not used. Reading it proves that the whole body is there
            // before anything is written into it.
            if (!ReadHeader(in, header, v2))
                return EVisit::Fail;
            // The value starts 6 bytes into the body in both forms. For a header in the first
            // frame, the code is at 1, the length at 3 and the body at 5, so bytes 11 to 14 are
            // overwritten.
            CWireWriter out(bytes, length, body + 6, m_error);
            out.U32(value);
            (v2 ? patchedV2 : patchedV1) = true;
            return patchedV2 && patchedV1 ? EVisit::Stop : EVisit::Go;
        });
    if (patchedV2 && patchedV1)
        return true;
    return walked && (patchedV2 || patchedV1);
}

bool CVoipSignalingMessageV2::PatchClientIdentifier(void* buffer, std::uint32_t length,
                                                    const IEClientIdentifierV1& identifier)
{
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    bool patched = false;
    const bool walked =
        WalkFrames(buffer, length, m_error, [&](std::uint16_t code, std::uint16_t, CWireReader& in) {
            if (code != IeCode(EIe::ClientIdentifierV1))
                return EVisit::Go;
            const std::size_t body = in.Position();
            const sig::TIeOps& ops = *sig::FindIeOps(code);
            IEClientIdentifierV1 old;
            // The old value is read only to make sure that a complete element stands here; it is
            // not used afterwards.
            if (!ops.read(&old, in))
                return EVisit::Fail;
            CWireWriter out(bytes, length, body, m_error);
            // A copy, because `identifier` is const and the table's write function is given a
            // pointer to a record it may change.
            IEClientIdentifierV1 fresh = identifier;
            ops.write(&fresh, out);
            patched = true;
            return EVisit::Stop;
        });
    return walked && patched;
}

bool CVoipSignalingMessageV2::PeekResult(const void* buffer, std::uint32_t length, IEResultV1& result)
{
    // Needed besides `walked`, since a message without a ResultV1 is also walked to its end
    // successfully. Only the first ResultV1 is read, straight into the caller's record.
    bool found = false;
    const bool walked =
        WalkFrames(buffer, length, m_error, [&](std::uint16_t code, std::uint16_t, CWireReader& in) {
            if (code != IeCode(EIe::ResultV1))
                return EVisit::Go;
            if (!sig::FindIeOps(code)->read(&result, in))
                return EVisit::Fail;
            found = true;
            return EVisit::Stop;
        });
    return walked && found;
}

bool CVoipSignalingMessageV2::PeekUsernameAndClientIdentifier(const void* buffer, std::uint32_t length,
                                                              bool& userNameFound, CString& userName,
                                                              bool& identifierFound,
                                                              IEClientIdentifierV1& identifier)
{
    // Cleared before the walk so that they are valid on failure too. True as a return value means
    // only that the walk succeeded; the caller has to look at both flags to learn what was found.
    userNameFound = false;
    identifierFound = false;
    return WalkFrames(buffer, length, m_error, [&](std::uint16_t code, std::uint16_t, CWireReader& in) {
        if (code == IeCode(EIe::HeaderV2)) {
            THeader dropped;
            // The header is of no interest here, but one that cannot be read makes the whole call
            // fail. A HeaderV1 is passed over without this check.
            return ReadHeader(in, dropped, true) ? EVisit::Go : EVisit::Fail;
        }
        if (code == IeCode(EIe::UsernameV1) && !userNameFound) {
            if (!sig::FindIeOps(code)->read(&userName, in))
                return EVisit::Fail;
            userNameFound = true;
        } else if (code == IeCode(EIe::ClientIdentifierV1) && !identifierFound) {
            if (!sig::FindIeOps(code)->read(&identifier, in))
                return EVisit::Fail;
            identifierFound = true;
        }
        // Ends the walk once both are known, so later frames are not examined. The first
        // occurrence of each element is the one kept.
        return userNameFound && identifierFound ? EVisit::Stop : EVisit::Go;
    });
}
