/*
 * Turns each element's record into wire bytes and back by running one Body overload, picked by
 * element code, against a pass object. A Body names the fields once in wire order, and the type of
 * the pass decides at compile time whether each call counts, writes or reads; EPass branches
 * appear only where the directions must differ. Fields go in by non-const reference because
 * reading fills them and sending may shorten texts in the record. The write and read passes keep a
 * flag that stays false after the first failure, so later field calls do nothing and a caller can
 * test Ok() once at the end.
 */
#pragma once
// The body of every information element, written once as a walk over its
// fields. The same walk measures a body (and makes the cuts its length rule
// makes), writes it and reads it, so a body's length and its bytes cannot
// disagree. Internal to the signalling library; tests and the fuzz target
// include it to drive their own passes over the records.

#include "signalling/IeCodes.h"
#include "signalling/IeRecords.h"
#include "signalling/WireCodec.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace sig {

// Carries an element code as a type, so that overload resolution finds the right Body at compile
// time. The record type alone could not choose, since elements with different limits may share one
// plain text or number type.
template <EIe C> struct IeTag
{
};

// Record type of each element: IeRecordT<EIe::SourceV3> is IESourceV3.
template <EIe C> struct IeRecord;
// IeList.h is included with these macros defined, so each SIG_IE line in it becomes one
// specialization of IeRecord.
#define SIG_IE(Name, Record)                                                                                 \
    template <> struct IeRecord<EIe::Name>                                                                   \
    {                                                                                                        \
        using Type = Record;                                                                                 \
    };
// Expands to nothing: an element listed this way gets no record type, and IeRecordT on its code
// does not compile.
#define SIG_IE_EMPTY(Name)
#include "signalling/IeList.h"
#undef SIG_IE
#undef SIG_IE_EMPTY
template <EIe C> using IeRecordT = typename IeRecord<C>::Type;

// How a text element is limited.
struct TStr
{
    // Counts characters without the NUL, while readMax counts it, so matching limits differ by
    // one.
    std::uint16_t cut = 0;     // characters kept on sending; 0: no cut
    std::uint16_t readMax = 0; // largest count (characters + NUL) accepted; 0: any
    bool trimWrite = false;    // strip white space before measuring and writing
    bool trimRead = false;     // strip white space after reading
};
// string(max m): cut to m - 1 characters on sending, longer ones refused.
constexpr TStr StrMax(std::uint16_t m)
{
    // StrMax(40) gives cut 39 and readMax 40, which is 39 characters plus the NUL in both
    // directions. m must be at least 2, because 1 would give a cut of 0, which means no cut.
    return TStr{static_cast<std::uint16_t>(m - 1), m, false, false};
}
// Cut to n characters on sending, read at any length.
constexpr TStr StrCut(std::uint16_t n)
{
    // StrCut(39) sends the same text as StrMax(40). They differ on reading, where this one lets a
    // longer text in and StrMax makes the whole body fail.
    return TStr{n, 0, false, false};
}
// kStrAny leaves a text alone both ways. kStrTrimmed strips only what was read, so white space in
// a text being sent still travels.
inline constexpr TStr kStrAny{};
inline constexpr TStr kStrTrimmed{0, 0, false, true};

// Lets a Body branch with if constexpr. The branch not taken is not instantiated, so read-only
// code may call Reader(), which the other passes do not have.
enum class EPass
{
    Measure,
    Write,
    Read,
};

// Run by both the measuring and the writing pass. A second run finds nothing more to cut or strip,
// so the length measured first still fits the text written later.
inline void ApplyCut(CString& s, const TStr& t)
{
    if (t.cut && s.GetLength() > t.cut)
        s.Truncate(t.cut);
    // Stripping comes after the cut, so leading spaces use up part of the limit. With a cut of 39,
    // a text of 45 characters whose 39th is a space goes out with at most 38.
    if (t.trimWrite)
        s.Trim();
}

// Measures a body; makes the cuts of the length rule in the record itself.
class CMeasurePass
{
public:
    static constexpr EPass kPass = EPass::Measure;
    // 64 bits wide, so that adding text lengths cannot wrap before the caller looks at the total.
    std::uint64_t size = 0;

    // Measuring has no way to fail. The two functions exist so that a Body can be written against
    // one set of calls for every pass.
    bool Ok() const { return true; }
    void Fail(ESigError) {}
    void U8(std::uint8_t&) { size += 1; }
    void Byte(std::int32_t&) { size += 1; }
    void Byte(std::uint32_t&) { size += 1; }
    void Bool(bool&) { size += 1; }
    void U16(std::int32_t&) { size += 2; }
    void U16(std::uint16_t&) { size += 2; }
    void I16(std::int32_t&) { size += 2; }
    void U32(std::uint32_t&) { size += 4; }
    void U32(std::int32_t&) { size += 4; }
    void I32(std::int32_t&) { size += 4; }
    void I32(std::intptr_t&) { size += 4; }
    void U64(std::uint64_t&) { size += 8; }
    void U64(std::int64_t&) { size += 8; }
    void Date(TDate&) { size += 6; }
    void Time(TTime&) { size += 6; }
    void DateTime(TDateTime&) { size += 12; }
    // Four address bytes plus the port, which travels as 32 bits.
    void Addr(IEAddress&) { size += 8; }
    void Block(std::uint8_t*, std::size_t n) { size += n; }
    void Str(CString& s, const TStr& t)
    {
        // The cut must come before the length is taken: with StrMax(40), a text of 50 characters
        // counts as 39 + 3 = 42 bytes.
        ApplyCut(s, t);
        // The 3 has to agree with what CWireWriter::String adds to the characters. An empty text
        // still takes 3 bytes.
        size += 3 + static_cast<std::uint64_t>(s.GetLength());
    }
};

// Date and time values are three 16-bit fields each, whichever way a pass goes.
template <class Self> struct TDateTimeFields
{
    // Year, month, day is the wire order. Values are passed on without a range check, so a
    // received date need not be a real one.
    void Date(TDate& d)
    {
        // The deriving pass hands itself in as Self, so its own U16 is called here without a
        // virtual function.
        auto& self = static_cast<Self&>(*this);
        self.U16(d.year);
        self.U16(d.month);
        self.U16(d.day);
    }
    void Time(TTime& t)
    {
        auto& self = static_cast<Self&>(*this);
        self.U16(t.hour);
        self.U16(t.minute);
        self.U16(t.second);
    }
    // Date first, then time: the 12 bytes that CMeasurePass counts for the pair.
    void DateTime(TDateTime& dt)
    {
        Date(dt.date);
        Time(dt.time);
    }
};

// Writes fields through a CWireWriter that it only refers to, so the writer must outlive the pass.
// Numbers wider than their wire form lose their high bits without an error; a value that must be
// refused has to be checked in its Body.
class CWritePass : public TDateTimeFields<CWritePass>
{
public:
    static constexpr EPass kPass = EPass::Write;
    explicit CWritePass(CWireWriter& w) : m_w(w) {}

    bool Ok() const { return m_ok; }
    // The code is dropped: a caller of the write pass learns from Ok() that writing failed, but
    // not why.
    void Fail(ESigError) { m_ok = false; }
    void U8(std::uint8_t& v)
    {
        Put([&] { return m_w.U8(v); });
    }
    void Byte(std::int32_t& v)
    {
        // Only the low 8 bits go out: 300 is sent as 44, and -1 as 255.
        Put([&] { return m_w.U8(static_cast<std::uint8_t>(v)); });
    }
    void Byte(std::uint32_t& v)
    {
        Put([&] { return m_w.U8(static_cast<std::uint8_t>(v)); });
    }
    void Bool(bool& v)
    {
        Put([&] { return m_w.U8(v ? 1 : 0); });
    }
    void U16(std::int32_t& v)
    {
        // Keeps the low 16 bits. A -1 sent this way is read back by U16 as 65535; a field that can
        // be negative needs I16.
        Put([&] { return m_w.U16(static_cast<std::uint16_t>(v)); });
    }
    void U16(std::uint16_t& v)
    {
        Put([&] { return m_w.U16(v); });
    }
    void I16(std::int32_t& v)
    {
        // Puts out the same two bytes as U16. The two differ only in the read pass, where I16
        // restores the sign.
        Put([&] { return m_w.U16(static_cast<std::uint16_t>(v)); });
    }
    void U32(std::uint32_t& v)
    {
        Put([&] { return m_w.U32(v); });
    }
    void U32(std::int32_t& v)
    {
        Put([&] { return m_w.U32(static_cast<std::uint32_t>(v)); });
    }
    void I32(std::int32_t& v) { U32(v); }
    void I32(std::intptr_t& v)
    {
        // On a 64-bit platform the upper half is dropped. The value survives the round trip only
        // if it fits a signed 32-bit number.
        Put([&] { return m_w.U32(static_cast<std::uint32_t>(v)); });
    }
    void U64(std::uint64_t& v)
    {
        Put([&] { return m_w.U64(v); });
    }
    void U64(std::int64_t& v)
    {
        Put([&] { return m_w.U64(static_cast<std::uint64_t>(v)); });
    }
    void Addr(IEAddress& a)
    {
        // The address is copied as it lies in memory and sent as raw bytes, so no byte order
        // conversion is applied to it, unlike a number sent through U32.
        std::uint8_t ip[4];
        std::memcpy(ip, &a.ip, 4);
        Block(ip, 4);
        U32(a.port);
    }
    void Block(std::uint8_t* p, std::size_t n)
    {
        // No length is written here. A body whose block varies in size must send the count itself
        // beforehand.
        Put([&] { return m_w.Bytes(p, n); });
    }
    void Str(CString& s, const TStr& t)
    {
        // Cuts again so that the limit holds even for a record that was not measured first.
        ApplyCut(s, t);
        Put([&] { return m_w.String(s.GetString(), static_cast<std::size_t>(s.GetLength())); });
    }

private:
    // After a failure nothing more is written.
    template <class Write> void Put(Write&& write)
    {
        // m_ok is tested first, so after a failure the callable is not even run and the writer is
        // left alone.
        if (m_ok && !write())
            m_ok = false;
    }
    CWireWriter& m_w;
    bool m_ok = true;
};

// Fills a record from a CWireReader that must outlive the pass. Fields are stored as they arrive,
// so after a failure the record can hold new values up to the failing field and old ones behind
// it; use it only when Ok() is true.
class CReadPass : public TDateTimeFields<CReadPass>
{
public:
    static constexpr EPass kPass = EPass::Read;
    explicit CReadPass(CWireReader& r) : m_r(r) {}

    bool Ok() const { return m_ok; }
    // Rejects the body; a code of 0 leaves the error code as it is.
    void Fail(ESigError code)
    {
        // Only the first failure reaches the reader, so a later Fail cannot replace the error code
        // that goes with the real cause.
        if (m_ok)
            m_r.Fail(code);
        m_ok = false;
    }
    // For a body that must look at the remaining input before it takes any. Reads made through it
    // bypass m_ok, so such a body has to test Ok() itself and report failure with Fail.
    CWireReader& Reader() { return m_r; }

    void U8(std::uint8_t& v) { Get(m_ok && m_r.U8(v)); }
    void Byte(std::int32_t& v)
    {
        // Read into a local first, so that v keeps its old value when the byte is not there. The
        // other widening reads below do the same.
        std::uint8_t b = 0;
        if (Get(m_ok && m_r.U8(b)))
            v = b;
    }
    void Byte(std::uint32_t& v)
    {
        std::uint8_t b = 0;
        if (Get(m_ok && m_r.U8(b)))
            v = b;
    }
    void Bool(bool& v)
    {
        std::uint8_t b = 0;
        // Any non-zero byte counts as true. A flag received as 7 is therefore sent on as 1.
        if (Get(m_ok && m_r.U8(b)))
            v = b != 0;
    }
    void U16(std::int32_t& v)
    {
        std::uint16_t u = 0;
        if (Get(m_ok && m_r.U16(u)))
            v = u;
    }
    void U16(std::uint16_t& v) { Get(m_ok && m_r.U16(v)); }
    void I16(std::int32_t& v)
    {
        std::uint16_t u = 0;
        // The cast to 16 bits brings back the sign: the bytes of 0xFFC4 give -60 here, where U16
        // would give 65476.
        if (Get(m_ok && m_r.U16(u)))
            v = static_cast<std::int16_t>(u);
    }
    void U32(std::uint32_t& v) { Get(m_ok && m_r.U32(v)); }
    void U32(std::int32_t& v)
    {
        std::uint32_t u = 0;
        if (Get(m_ok && m_r.U32(u)))
            v = static_cast<std::int32_t>(u);
    }
    void I32(std::int32_t& v) { U32(v); }
    void I32(std::intptr_t& v)
    {
        std::uint32_t u = 0;
        // Goes through a signed 32-bit value so that the sign extends to pointer width: 0xFFFFFFFF
        // becomes -1, not 4294967295.
        if (Get(m_ok && m_r.U32(u)))
            v = static_cast<std::int32_t>(u);
    }
    void U64(std::uint64_t& v) { Get(m_ok && m_r.U64(v)); }
    void U64(std::int64_t& v)
    {
        std::uint64_t u = 0;
        if (Get(m_ok && m_r.U64(u)))
            v = static_cast<std::int64_t>(u);
    }
    void Addr(IEAddress& a)
    {
        std::uint8_t ip[4] = {};
        if (Get(m_ok && m_r.Bytes(ip, 4)))
            std::memcpy(&a.ip, ip, 4);
        // Needs no test of its own: if the address bytes were missing, m_ok is already false and
        // the port is not read.
        U32(a.port);
    }
    void Block(std::uint8_t* p, std::size_t n) { Get(m_ok && m_r.Bytes(p, n)); }
    void Str(CString& s, const TStr& t)
    {
        // Stripping happens only after a successful read, so a failed one does not alter the text
        // further. The length limit applies to the text as received, before white space goes.
        if (Get(m_ok && m_r.String(s, t.readMax)) && t.trimRead)
            s.Trim();
    }

private:
    // Records a failure and hands the result back, so the caller can store the value only on
    // success. Callers put m_ok in front of the read in the argument; that keeps a failed pass
    // from consuming more input.
    bool Get(bool read)
    {
        if (!read)
            m_ok = false;
        return read;
    }
    CWireReader& m_r;
    bool m_ok = true;
};

// A count byte of which at most `limit` entries travel: sent as min(count,
// limit); read as it comes or, with clampOnRead, clamped to the limit.
template <class V> void CountByte(V& v, std::uint32_t& count, std::uint32_t limit, bool clampOnRead)
{
    if constexpr (V::kPass == EPass::Read) {
        std::uint32_t b = 0;
        v.Byte(b);
        // After a failed read b is still 0, so without this test the old count would be replaced
        // by 0.
        if (v.Ok())
            count = clampOnRead ? std::min(b, limit) : b;
    } else {
        // Clamped in a local, so sending leaves the record's own count as it was: a count of 7
        // with limit 5 travels as 5 and stays 7 in the record.
        std::uint32_t sent = std::min(count, limit);
        v.Byte(sent);
    }
}

// --- bodies ------------------------------------------------------------------------

#define SIG_BODY(Name) template <class V> inline void Body(V& v, IeTag<EIe::Name>, IeRecordT<EIe::Name>& r)

// Elements whose record is one number or one text, by wire form.
#define SIG_BODY_AS(Name, Call)                                                                              \
    SIG_BODY(Name)                                                                                           \
    {                                                                                                        \
        Call;                                                                                                \
    }

// identity, account and presence
SIG_BODY_AS(UsernameV1, v.Str(r, StrMax(40)))
SIG_BODY_AS(PasswordV1, v.Str(r, StrMax(40)))
SIG_BODY_AS(OldPasswordV1, v.Str(r, StrMax(40)))
SIG_BODY_AS(EmailAddressV1, v.Str(r, StrMax(40)))
SIG_BODY_AS(EmailAddressV2, v.Str(r, kStrAny))
SIG_BODY_AS(OldEmailAddressV2, v.Str(r, kStrAny))
SIG_BODY_AS(DisplayNameV1, v.Str(r, StrCut(39)))
SIG_BODY_AS(CountryV1, v.U16(r))
SIG_BODY_AS(LanguageV1, v.U16(r))
SIG_BODY_AS(TimezoneV1, v.I16(r))
SIG_BODY_AS(UserstatusV1, v.U16(r.status))
SIG_BODY(UserstatusV2)
{
    v.U16(r.status);
    v.Bool(r.silent);
}

template <class V> inline void GenericText(V& v, IEGenericText& r)
{
    // No length limit in either direction. A received " Ann " is stored as "Ann".
    v.Str(r.text, kStrTrimmed);
}
SIG_BODY_AS(FirstNameV1, GenericText(v, r))
SIG_BODY_AS(MiddleNameV1, GenericText(v, r))
SIG_BODY_AS(LastNameV1, GenericText(v, r))
SIG_BODY_AS(CompanyV1, GenericText(v, r))
SIG_BODY_AS(ZipcodeV1, GenericText(v, r))
SIG_BODY_AS(AreacodeV1, GenericText(v, r))
SIG_BODY_AS(FilenameV1, GenericText(v, r))
SIG_BODY_AS(ResellerName, GenericText(v, r))
SIG_BODY_AS(ServiceProcessorV1, GenericText(v, r))
SIG_BODY_AS(ResellerModuleV1, GenericText(v, r))
SIG_BODY_AS(SpecifierV1, GenericText(v, r))
SIG_BODY_AS(FileSizeV1, v.I32(r.value))

// user information, search, contact groups
SIG_BODY(UserInfoV2)
{
    v.U16(r.contactType);
    v.Bool(r.flag);
    v.Str(r.userName, StrMax(40));
    v.Str(r.displayName, StrMax(40));
    v.U16(r.status);
    // All five pairs travel, used or not. An empty pair costs 5 bytes: 2 for the kind and 3 for
    // the empty text.
    for (int i = 0; i < 5; ++i) {
        v.U16(r.numberKinds[i]);
        v.Str(r.numbers[i], StrMax(40));
    }
    v.Date(r.birthDate);
    v.Byte(r.sex);
    v.I32(r.country);
    v.Str(r.city, StrMax(40));
    v.Str(r.province, StrMax(40));
    v.Str(r.street, StrMax(40));
    v.U16(r.language);
    v.I16(r.reservedValue);
    v.Str(r.email, StrMax(40));
    v.Str(r.homepage, StrMax(40));
    v.Str(r.voipInNumber, StrMax(40));
    v.Bool(r.userInfoFlag);
}
SIG_BODY_AS(SearchInfoV1, v.Str(r.searchText, StrMax(40)))
template <class V, class R> inline void SearchCriteria(V& v, R& r)
{
    // A template over the record too, because the second and third search versions have records of
    // their own with these same fields. A change to this order changes both elements on the wire.
    v.Str(r.searchText, StrMax(40));
    v.U16(r.country);
    v.Str(r.province, StrMax(40));
    v.Str(r.city, StrMax(40));
    v.U16(r.language);
    v.Byte(r.sex);
    v.I16(r.ageFrom);
    v.I16(r.ageTo);
}
SIG_BODY_AS(SearchInfoV2, SearchCriteria(v, r))
SIG_BODY(SearchInfoV3)
{
    // The third version wraps the second: the kind goes in front and a flag behind, so the shared
    // fields start 4 bytes later.
    v.I32(r.searchKind);
    SearchCriteria(v, r);
    v.Bool(r.searchFlag);
}
SIG_BODY(ContactGroupV1)
{
    v.U16(r.otherNumber);
    v.U16(r.groupNumber);
    v.Str(r.name, StrMax(40));
}
SIG_BODY_AS(ContactGroupNrV1, v.U64(r))
SIG_BODY_AS(ApprovalTextV1, v.Str(r, StrMax(256)))
SIG_BODY_AS(GroupAcknowledgeV1, v.I32(r))

// client, connection, request control
SIG_BODY(ProductInfoV1)
{
    v.U16(r.productId);
    v.U16(r.brandId);
}
SIG_BODY(ProcessVersionV1)
{
    v.U16(r.kind);
    v.I32(r.major);
    v.I32(r.minor);
    v.I32(r.build);
}
SIG_BODY(OruInfoV1)
{
    v.I32(r.value);
    v.U16(r.partnerId);
}
SIG_BODY(LogonMediaInfoV1)
{
    // The count does not shorten what follows. Every slot of codecs travels, so the body has a
    // fixed length and the count only tells how many slots matter.
    CountByte(v, r.codecCount, 5, true);
    for (auto& codec : r.codecs)
        v.U16(codec); // written as i16: the same two bytes
    v.Bool(r.flag1);
    v.Bool(r.flag2);
    v.Bool(r.flag3);
    v.Bool(r.flag4);
}
SIG_BODY_AS(MacAddressV1, v.Block(r.bytes, sizeof r.bytes))
SIG_BODY_AS(UniqueIdV1, v.Str(r, StrMax(512)))
SIG_BODY(MultiPartV1)
{
    v.I32(r.first);
    v.I32(r.second);
}
SIG_BODY_AS(PrivateAddressV1, v.Addr(r))
SIG_BODY_AS(PublicAddressV1, v.Addr(r))
SIG_BODY_AS(MediaAddressV1, v.Addr(r))
SIG_BODY(CryptoKeyV1)
{
    // A count byte, then that many key bytes; a key of more than 100 bytes is
    // refused both ways (no error code of its own).
    if constexpr (V::kPass == EPass::Read) {
        std::uint8_t n = 0;
        v.U8(n);
        if (!v.Ok())
            return;
        // The count byte can say up to 255, so it must be checked before Block copies that many
        // bytes into the record.
        if (n > IECryptoKeyV1::kMaxLength)
            return v.Fail(kSigErrNone);
        v.Block(r.data, n);
        // Set last, so that a body cut short leaves the old length in place.
        if (v.Ok())
            r.length = n;
    } else if constexpr (V::kPass == EPass::Write) {
        // Tested on the full length before it is narrowed to a byte; a length of 256 would
        // otherwise be sent as 0.
        if (r.length > IECryptoKeyV1::kMaxLength)
            return v.Fail(kSigErrNone);
        std::uint8_t n = static_cast<std::uint8_t>(r.length);
        v.U8(n);
        v.Block(r.data, n);
    } else {
        // The value of n does not matter here, only that one byte is counted. A key of 16 bytes
        // measures 17. A key that is too long measures 101, and the write pass then refuses it.
        std::uint8_t n = 0;
        v.U8(n);
        v.Block(r.data, std::min<std::uint32_t>(r.length, IECryptoKeyV1::kMaxLength));
    }
}
SIG_BODY_AS(TickCountV1, v.I32(r))
SIG_BODY_AS(DateTimeV1, v.DateTime(r))
SIG_BODY_AS(ClientDateTimeV1, v.DateTime(r))
template <class V> inline void Interval(V& v, IEInterval& r)
{
    v.U16(r.unit);
    v.I32(r.value);
}
SIG_BODY_AS(HeartbeatIntervalV1, Interval(v, r))
SIG_BODY_AS(IntervalV1, Interval(v, r))
SIG_BODY(ResultV1)
{
    v.U16(r.code);
    v.U32(r.value);
    v.Str(r.text, StrMax(256));
}
SIG_BODY(WindowMsgV1)
{
    v.I32(r.window);
    v.I32(r.message);
    v.Str(r.text, kStrAny);
}
SIG_BODY_AS(QueryIdV1, v.I32(r))
SIG_BODY(ClientIdentifierV1)
{
    v.I32(r.first);
    v.I32(r.second);
}

// calls, sessions, chat, file transfer
template <class V> inline void CallId(V& v, IECallId& r)
{
    v.Bool(r.byPosition);
    v.I32(r.id);
}
SIG_BODY_AS(CallIdV1, CallId(v, r))
SIG_BODY_AS(FileIdV2, CallId(v, r))
SIG_BODY_AS(SessionTypeV1, v.U16(r))
SIG_BODY(SessionInfoV1)
{
    v.I32(r.first);
    v.I32(r.second);
    v.Bool(r.flag);
}
SIG_BODY(SourceV1)
{
    v.U16(r.partyType);
    v.Str(r.number, StrMax(40));
    v.Bool(r.numberHidden);
}
SIG_BODY(SourceV2)
{
    v.U16(r.partyType);
    v.Str(r.number, StrMax(40));
    v.Bool(r.numberHidden);
    v.U16(r.sourceTag);
}
SIG_BODY(SourceV3)
{
    // Not the second version with a tail: the flag sits between party type and number, so the
    // number starts one byte later and the two layouts cannot share a walk.
    v.U16(r.partyType);
    v.Bool(r.sourceFlag);
    v.Str(r.number, StrMax(40));
    v.Bool(r.numberHidden);
    v.U16(r.sourceTag);
}
SIG_BODY(DestinationV1)
{
    v.U16(r.partyType);
    v.Str(r.number, StrMax(40));
}
SIG_BODY_AS(OtherPartyTypeV1, v.I16(r))
SIG_BODY(VoipInPhoneNrV1)
{
    v.Bool(r.flag);
    v.Str(r.number, StrMax(40));
}
template <class V> inline void MediaInfo(V& v, IEMediaInfo& r, bool v2)
{
    v.U16(r.natType);
    v.Addr(r.localAddress);
    v.Addr(r.publicAddress);
    v.U16(r.portKind);
    v.I32(r.natKnown);
    v.U32(r.portProphecy);
    v.I32(r.connection);
    // As in LogonMediaInfoV1, all codec slots follow whatever the count says. Here the count is
    // not clamped on reading.
    CountByte(v, r.codecCount, 5, false);
    for (auto& codec : r.codecs)
        v.U16(codec);
    v.Bool(r.option1);
    // The second version is the first with four more flag bytes at the end.
    if (v2) {
        v.Bool(r.option2);
        v.Bool(r.option3);
        v.Bool(r.option4);
        v.Bool(r.option5);
    }
}
SIG_BODY_AS(MediaInfoV1, MediaInfo(v, r, false))
SIG_BODY_AS(MediaInfoV2, MediaInfo(v, r, true))
SIG_BODY(EndCauseV1)
{
    v.U16(r.cause);
    v.Str(r.text, StrMax(256));
}
SIG_BODY(ReasonV1)
{
    v.I32(r.reason);
    // Sends at most 255 characters, as EndCauseV1 does, but reads a longer text that EndCauseV1
    // would refuse.
    v.Str(r.text, StrCut(255));
}
SIG_BODY(ForwardInfoV1)
{
    v.U16(r.forwarding);
    // Flag and number alternate here, while StartForwardInfoV1 sends its flags first and then the
    // numbers.
    for (int i = 0; i < 3; ++i) {
        v.Bool(r.active[i]);
        v.Str(r.numbers[i], StrMax(40));
    }
}
SIG_BODY(StartForwardInfoV1)
{
    v.Bool(r.flag1);
    v.Bool(r.flag2);
    for (auto& number : r.numbers)
        v.Str(number, StrMax(40));
}
SIG_BODY_AS(P2PForwardOriginalCallIdV1, v.I32(r))
SIG_BODY(ChatInfoV1)
{
    v.U16(r.kind);
    v.Bool(r.value);
}
SIG_BODY_AS(ChatTextV1, v.Str(r, StrCut(32767)))
SIG_BODY_AS(GenericTextV1, v.Str(r, StrCut(1499)))
SIG_BODY_AS(SmsIdV1, v.U64(r))
SIG_BODY(MailRequestV1)
{
    v.Str(r.address, StrMax(40));
    v.Str(r.configText, StrMax(64));
    v.Str(r.mailType, StrMax(64));
    v.Str(r.parameters, StrMax(512));
    v.I16(r.flags);
    v.U16(r.partnerId);
}

// balance, charges, statistics
template <class V, class R> inline void Balance(V& v, R& r)
{
    v.Byte(r.balanceKind);
    v.U64(r.amount);
    v.I16(r.value1);
    v.I16(r.value2);
    v.I16(r.value3);
    // Leaves room for 4 characters and the NUL; a longer currency text makes a received body fail.
    v.Str(r.currency, StrMax(5));
}
SIG_BODY_AS(BalanceV2, Balance(v, r))
SIG_BODY_AS(BalanceV4, Balance(v, r))
SIG_BODY(BalanceV3)
{
    // The third version adds 10 bytes behind the common part: 6 for the date and 4 for the
    // validity.
    Balance(v, r);
    v.Date(r.validUntil);
    v.U32(r.validity);
}
SIG_BODY(BonusV1)
{
    v.Bool(r.bonus1);
    v.Bool(r.bonus2);
}
SIG_BODY(BonusV2)
{
    v.Bool(r.bonus1);
    v.Bool(r.bonus2);
    v.Bool(r.bonus3);
}
SIG_BODY(ChargeInfoV1)
{
    v.U64(r.connectionFee);
    v.U64(r.ratePerMinute);
    v.I32(r.value);
}
SIG_BODY(ChargeInfoV2)
{
    v.U64(r.connectionFee);
    v.U64(r.ratePerMinute);
    v.I32(r.value);
    // The only difference from the first version, which makes the body 24 bytes instead of 20.
    v.U32(r.value2);
}
SIG_BODY(ClientStatsV1)
{
    v.Date(r.date);
    v.Time(r.time);
    for (auto& c : r.counters)
        v.I32(c);
}
SIG_BODY(ClientStatsV2)
{
    // Counters 19 to 21 were added between 12 and 13 on the wire.
    static constexpr int kWireOrder[22] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                           11, 12, 19, 20, 21, 13, 14, 15, 16, 17, 18};
    v.Date(r.date);
    v.Time(r.time);
    // Wire position 13 carries counter 19, and position 16 carries counter 13. Each index from 0
    // to 21 must occur exactly once in the table, or a counter would be lost on sending and left
    // stale on reading.
    for (int i : kWireOrder)
        v.I32(r.counters[i]);
}
SIG_BODY(CallStatsV3)
{
    v.U16(r.callType);
    // The texts of this element are cut when sent but accepted at any length when read, so a
    // received record can hold longer ones than its sender's limits here suggest.
    v.Str(r.callingParty, StrCut(99));
    v.Str(r.calledParty, StrCut(99));
    v.Str(r.publicAddress, StrCut(25));
    v.Str(r.machineId, StrCut(17));
    v.DateTime(r.callStart);
    v.DateTime(r.connectStart);
    v.I32(r.setupTime);
    v.I32(r.ringTime);
    v.I32(r.connectedTime);
    v.U16(r.codec);
    v.U16(r.endLocation);
    v.U16(r.endCause);
    v.Str(r.version, StrCut(15));
    v.Str(r.inputDevice, StrCut(39));
    v.Str(r.outputDevice, StrCut(39));
    v.U16(r.callerNatType);
    v.U16(r.calleeNatType);
    v.I32(r.engineStat1);
    v.I32(r.engineStat2);
    v.I32(r.engineStat3);
}
SIG_BODY(PSTNCallStartStatsV1)
{
    v.Str(r.inputDevice, StrCut(39));
    v.Str(r.outputDevice, StrCut(39));
    v.U16(r.callerNatType);
    v.U16(r.calleeNatType);
}
SIG_BODY(PSTNCallEndStatsV1)
{
    v.I32(r.engineStat1);
    v.I32(r.engineStat2);
    v.I32(r.engineStat3);
}

// call set-up, routing, media
SIG_BODY_AS(GatewaySpecifierV1, v.U32(r))
SIG_BODY_AS(NodeSpecifierV1, v.U32(r))
SIG_BODY_AS(EndLocationV1, v.U16(r))
SIG_BODY_AS(ClickToCallTypeV1, v.U16(r))
SIG_BODY_AS(Q850CauseValueV1, v.U8(r))
SIG_BODY_AS(CallDurationV1, v.U32(r))
SIG_BODY_AS(SPRuleIdV1, v.U16(r))
SIG_BODY_AS(DialoutRequestTypeV1, v.U16(r))
SIG_BODY_AS(CallerIdV1, v.Str(r, StrCut(39)))
SIG_BODY_AS(NodeGroupV1, v.Str(r, kStrAny))
SIG_BODY_AS(Service_ONumberV1, v.Str(r, StrMax(40)))
SIG_BODY_AS(PrefixV1, v.Str(r, StrMax(40)))
template <class V> inline void CountedValues(V& v, IERtpPayLoadTypeV1& r)
{
    // The count is clamped to 5 on reading, and all value slots travel regardless of it.
    CountByte(v, r.count, 5, true);
    for (auto& value : r.values)
        v.U32(value);
}
SIG_BODY_AS(RtpPayLoadTypeV1, CountedValues(v, r))
SIG_BODY_AS(MediaFrameInfoV1, CountedValues(v, r))
SIG_BODY(WanSpecifierV2)
{
    v.Bool(r.fromCommandLine);
    v.U32(r.wanNumber);
}
SIG_BODY(UseP2PProxyV1)
{
    v.Bool(r.useProxy);
    v.U16(r.callId);
}
SIG_BODY(CallerIdV2)
{
    v.Bool(r.flag);
    v.Str(r.text, kStrAny);
}
SIG_BODY(RtpRfc2833InfoV1)
{
    v.U32(r.value);
    v.Bool(r.flag);
}
SIG_BODY(DtmfInfoV1)
{
    v.U16(r.value);
    v.Str(r.text, kStrAny);
}
SIG_BODY(CodecInfoV1)
{
    v.U16(r.value1);
    v.U32(r.value2);
}
SIG_BODY(T38InfoV1)
{
    v.I32(r.value1);
    v.I32(r.value2);
}

// charging, expiry, account
SIG_BODY_AS(SmsChargeInfoV1, v.U64(r))
SIG_BODY_AS(MaxTariffV1, v.U64(r))
SIG_BODY_AS(LeastCostSmsChargeInfoV1, v.U64(r))
SIG_BODY_AS(ExtendedChargeInfoV1, v.U16(r))
SIG_BODY_AS(AccountCreationDateV1, v.DateTime(r))
SIG_BODY_AS(OruUserPropertiesV1, v.Bool(r))
SIG_BODY_AS(ValidateDateV1, v.Date(r))
SIG_BODY(FreeDaysExpirationInfoV1)
{
    v.Date(r.expiryDate);
    v.U32(r.value);
}
SIG_BODY(VoucherExpirationInfoV1)
{
    v.DateTime(r.expiryTime);
    v.U32(r.value);
}
template <class V> inline void ClickToCallCharge(V& v, IEClickToCallChargeInfoV1& r)
{
    // Two groups of 20 bytes, the a fields and then the b fields, 40 bytes in all for both
    // elements that use this walk.
    v.U64(r.aConnectionFee);
    v.U64(r.aRatePerMinute);
    v.U32(r.aValue);
    v.U64(r.bConnectionFee);
    v.U64(r.bRatePerMinute);
    v.U32(r.bValue);
}
SIG_BODY_AS(ClickToCallChargeInfoV1, ClickToCallCharge(v, r))
SIG_BODY_AS(LeastCostClickToCallChargeInfoV1, ClickToCallCharge(v, r))
SIG_BODY(LeastCostChargeInfoV1)
{
    v.U64(r.connectionFee);
    v.U64(r.ratePerMinute);
    v.U32(r.value);
}
SIG_BODY(AlternativeChargeInfoV2)
{
    v.Str(r.text, kStrAny);
    v.U64(r.amount1);
    v.U64(r.amount2);
    v.U32(r.value);
    v.DateTime(r.time);
}

// SMS, queued messages, data
SIG_BODY_AS(GuidV1, v.Str(r, StrCut(254)))
SIG_BODY_AS(SmsRequestTypeV1, v.U16(r))
SIG_BODY_AS(SmsOperatorV1, v.U16(r))
SIG_BODY_AS(SmsResultV1, v.U16(r))
SIG_BODY_AS(CarrierNumberV1, v.U32(r))
SIG_BODY_AS(SmsCarrierExcludeV1, v.U32(r.carrier))
SIG_BODY(BinaryDataV1)
{
    if constexpr (V::kPass == EPass::Read) {
        // Size first; the record keeps its old contents unless the whole block
        // is there.
        CWireReader& in = v.Reader();
        std::uint16_t size = 0;
        // The reader is called directly, so the pass does not notice a failure by itself; Fail
        // sets its flag. Ok() is tested first so that a body that has already failed consumes
        // nothing.
        if (!v.Ok() || !in.U16(size))
            return v.Fail(kSigErrShortRead);
        // Comes before the check against the input left, so an excessive size is reported as such
        // even when the bytes are missing as well.
        if (size > IEBinaryDataV1::kMaxSize)
            return v.Fail(kSigErrBlockTooLong);
        if (size > in.Left())
            return v.Fail(kSigErrShortRead);
        // Here() points at the first data byte, so the data must be taken before Skip moves past
        // it. The skip is what lets the next read start behind the block.
        r.SetData(in.Here(), size);
        in.Skip(size);
    } else {
        std::uint16_t size = r.GetSize();
        v.U16(size);
        // Block takes a non-const pointer because the read pass fills it. Only the measuring and
        // writing passes get here, and neither changes the bytes. An empty block measures 2, the
        // size field alone.
        v.Block(const_cast<std::uint8_t*>(r.GetData()), size);
    }
}
SIG_BODY(QueuedMessageV1)
{
    v.U32(r.number);
    v.DateTime(r.time);
    v.U16(r.kind);
    v.Str(r.text, StrCut(255));
}
SIG_BODY(QueuedMessageV2)
{
    // The second version puts the sender in front of the first version's fields, so those start at
    // an offset that depends on the sender's length.
    v.Str(r.sender, StrCut(39));
    v.U32(r.number);
    v.DateTime(r.time);
    v.U16(r.kind);
    v.Str(r.text, StrCut(255));
}
SIG_BODY(SmsVcardV1)
{
    for (auto& text : r.texts)
        v.Str(text, kStrAny);
}
SIG_BODY(SmsBillingStatisticsInfoV1)
{
    v.U32(r.value1);
    v.U64(r.value2);
    v.U32(r.value3);
    v.U32(r.value4);
}
SIG_BODY(SmsBillingStatisticsInfoV2)
{
    v.U32(r.value1);
    v.U64(r.value2);
    v.U32(r.value3);
    v.U32(r.value4);
    // Adds 4 bytes to the 20 of the first version.
    v.U32(r.value5);
}

// verification, e-mail, contact details
SIG_BODY(PhoneNrInfoV1)
{
    for (int i = 0; i < 5; ++i) {
        v.U16(r.kinds[i]);
        v.Str(r.numbers[i], StrMax(40));
    }
}
SIG_BODY_AS(VerificationCodeV1, v.Str(r, StrCut(9)))
SIG_BODY_AS(VerificationCallDurationV1, v.U32(r))
SIG_BODY(VerificationInfoV1)
{
    v.Bool(r.flag1);
    v.Bool(r.flag2);
    v.Bool(r.flag3);
    v.Bool(r.flag4);
    v.Bool(r.flag5);
}
SIG_BODY_AS(ClientTypeV1, v.U16(r))
SIG_BODY_AS(ContactTypeV1, v.U16(r))
SIG_BODY_AS(DpcV1, v.U32(r))
SIG_BODY(ContactAttributesV1)
{
    v.U32(r.value1);
    v.U32(r.value2);
}
SIG_BODY_AS(DisplayPictureChecksumV1, v.U32(r))

// statistics and the nameless elements
SIG_BODY(UserServerStatsV1)
{
    for (auto& value : r.values)
        v.U32(value);
}
SIG_BODY(AutoModifyContactStatsV1)
{
    v.U32(r.action);
    v.Bool(r.flag1);
    v.Bool(r.flag2);
    v.Bool(r.flag3);
    v.Bool(r.flag4);
}
SIG_BODY(BandwidthStatsV1)
{
    v.DateTime(r.testTime);
    v.U16(r.origin);
    v.U32(r.testIndex);
    v.U16(r.endState);
    v.Str(r.text1, kStrAny);
    v.Str(r.text2, kStrAny);
    v.U32(r.durationMs);
    v.U32(r.rate1Kbps);
    v.U32(r.rate2Kbps);
    // The record holds at most 20 samples: a received count above that fails
    // the decode, and no more than 20 are ever sent.
    if constexpr (V::kPass == EPass::Read) {
        // Must be checked before the loop below, which uses it to index the six arrays.
        v.U32(r.count);
        if (v.Ok() && r.count > IEBandwidthStatsV1::kMaxSamples) {
            // Keeps a refused record from carrying a count larger than its arrays.
            r.count = 0;
            return v.Fail(kSigErrNone);
        }
    } else {
        // Lowered in the record itself, unlike in CountByte, because the loop below runs on the
        // same count. A count of 25 becomes 20, and 20 samples of six 32-bit values take 480
        // bytes.
        r.count = std::min(r.count, IEBandwidthStatsV1::kMaxSamples);
        v.U32(r.count);
    }
    // Sample by sample, one value from each array in turn, not array by array. The Ok() test ends
    // the loop as soon as the input runs out.
    for (std::uint32_t i = 0; i < r.count && v.Ok(); ++i) {
        v.U32(r.array1[i]);
        v.U32(r.array2[i]);
        v.U32(r.array3[i]);
        v.U32(r.array4[i]);
        v.U32(r.array5[i]);
        v.U32(r.array6[i]);
    }
}
SIG_BODY_AS(Ie149, for (auto& value : r.values) v.U32(value))
SIG_BODY_AS(Ie151, v.U32(r))
SIG_BODY(Ie153)
{
    v.U32(r.value);
    v.Str(r.name, StrMax(40));
    v.Byte(r.count);
    // Every number travels whatever the count says; only the texts are emptied by it below.
    for (auto& number : r.numbers)
        v.U16(number);
    if constexpr (V::kPass != EPass::Read) {
        // Only the first `count` texts travel; the rest go as empty strings.
        for (std::uint32_t i = r.count; i < 5; ++i) {
            // This clears the caller's record, already when it is measured. With a count of 2,
            // entries 2 to 4 of both lists are emptied and take 3 bytes each, 18 together.
            r.textsA[i].Empty();
            r.textsB[i].Empty();
        }
    }
    // All of textsA goes before the first of textsB; the two are not sent as pairs.
    for (auto& text : r.textsA)
        v.Str(text, StrMax(100));
    for (auto& text : r.textsB)
        v.Str(text, StrMax(100));
    for (auto& flag : r.flags)
        v.Byte(flag);
}

// The two header elements: HeaderV2 cuts the user name to 39 characters and
// strips it before measuring and writing, and strips it again after reading.
template <class V> inline void HeaderBody(V& v, THeader& h, bool v2)
{
    v.U16(h.version);
    v.U32(h.sessionId);
    v.U32(h.sequenceNumber);
    v.U16(h.messageType);
    // Both versions share the limits of 39 characters sent and 40 with the NUL accepted. Only the
    // second strips: " bob" goes out as "bob" there and unchanged in the first.
    v.Str(h.userName, v2 ? TStr{39, 40, true, true} : StrMax(40));
    // The second version is the first plus this byte: with an empty user name, 16 bytes instead of
    // 15.
    if (v2)
        v.Bool(h.p2p);
}

#undef SIG_BODY_AS
#undef SIG_BODY

} // namespace sig
