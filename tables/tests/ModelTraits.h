/*
 * Describes three families of keys to the model run: single integers or pointers, fixed arrays of
 * 32-bit words, and pairs of such single values. For each, Random draws a key from the operation
 * source, Arg and Out carry it into and out of the table, and OrderOf gives the value that sorts
 * the model's map. That order has to agree with the table's, or correct searches would be reported
 * as mismatches. In these families the digits and the full part are both the whole order value, so
 * two different keys never clash, and no key is refused as unstorable.
 */
#pragma once
// Key traits for the model run: how to draw a key, its order in the model, and
// how to pass it to the table and read it back. Keys are drawn from a mix of a
// small dense range (repeats: overwrites and duplicates), extreme values, and
// values that differ only in their lowest or highest bits (long node chains).

#include "tables/MemDbsCombi.h"
#include "tables/MemDbsKey.h"
#include "tables/tests/ModelRun.h"

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

// Works in the unsigned type, where shifts and complements are well defined, and converts to V
// only at the end.
template <class V> V RandomInteger(IOpSource& src)
{
    using U = std::make_unsigned_t<V>;
    constexpr int kBits = sizeof(V) * 8;
    constexpr U kTop = U{1} << (kBits - 1);
    U u = 0;
    switch (src.Next(5)) {
    case 0:
        u = src.Next(48);
        break;
    case 1: {
        // For a signed 32-bit key these come out as 0, -1, the minimum, the maximum, the minimum
        // plus 1, and 1, the places where sign handling goes wrong first.
        const U specials[] = {
            0, static_cast<U>(~U{0}), kTop, static_cast<U>(kTop - 1), static_cast<U>(kTop + 1), 1};
        u = specials[src.Next(6)];
        break;
    }
    case 2:
        // Eight neighbouring values that share all but their lowest three bits, so they part only
        // at the very end of the key.
        u = (static_cast<U>(0x5A5A5A5A5A5A5A5Aull) & ~U{7}) | src.Next(8);
        break;
    case 3:
        // Random top two bits and lowest four, zeros between: in 32 bits, draws of 3 and 5 give
        // 0xC0000005.
        u = (static_cast<U>(src.Next(4)) << (kBits - 2)) | src.Next(16);
        break;
    default:
        // Sixteen bits per draw, so a 64-bit key takes four draws and a 32-bit key two; narrower
        // keys take one.
        for (int i = 0; i < kBits; i += 16) {
            u = static_cast<U>((u << 8) << 8) | src.Next(65536);
        }
        break;
    }
    return static_cast<V>(u);
}

// Pointers are drawn, ordered and shown as the integers of their values.
template <class V> using OrderValue = std::conditional_t<std::is_pointer_v<V>, std::uintptr_t, V>;

template <class V> V RandomValue(IOpSource& src)
{
    if constexpr (std::is_pointer_v<V>) {
        // The pointer need not point at an object; it serves as a key value and must not be
        // dereferenced.
        return reinterpret_cast<V>(RandomInteger<std::uintptr_t>(src));
    } else {
        return RandomInteger<V>(src);
    }
}

// A signed key stays signed, so the model sorts -1 before 0 and expects the table to do the same.
template <class V> OrderValue<V> AsOrder(V v)
{
    if constexpr (std::is_pointer_v<V>) {
        return reinterpret_cast<std::uintptr_t>(v);
    } else {
        return v;
    }
}

// Holder for a key passed by reference: Set loads the key to search from, the table writes through
// Ref, and Get reads the outcome.
template <class V> struct ValueOut
{
    V value{};
    V& Ref() { return value; }
    V Get() const { return value; }
    void Set(const V& v) { value = v; }
};

template <class KEYCLASS, class V> struct IntegerTraits
{
    using KeyClass = KEYCLASS;
    using Value = V;
    using Order = OrderValue<V>;
    using DigitKey = Order;
    using Part = Order;
    using Out = ValueOut<V>;

    static Value Random(IOpSource& src) { return RandomValue<V>(src); }
    static Order OrderOf(V v) { return AsOrder(v); }
    // Equal to PartOf, so keys with the same digits also have the same part and Insert's clash
    // test stays false.
    static DigitKey DigitsOf(V v) { return AsOrder(v); }
    static Part PartOf(V v) { return AsOrder(v); }
    static bool CanStore(V) { return true; }
    static bool FitsOut(V) { return true; }
    static V Arg(V v) { return v; }
    static bool Same(V a, V b) { return a == b; }
    static std::string Show(V v) { return std::to_string(AsOrder(v)); }
};

// std::array compares word by word from index 0, so w[0] weighs most in the order expected of the
// table.
template <int N> struct MWTraits
{
    using KeyClass = CMemDbsMW<N>;
    using Value = CMemDbsMWData<N>;
    using Order = std::array<std::uint32_t, N>;
    using DigitKey = Order;
    using Part = Order;
    using Out = ValueOut<Value>;

    static Value Random(IOpSource& src)
    {
        Value v;
        for (int i = 0; i < N; ++i) {
            // About two words in three are 0, 1 or 2, so whole keys repeat and many keys share
            // their leading words; the rest come from the full mix.
            v.w[i] = src.Next(3) == 0 ? RandomInteger<std::uint32_t>(src) : src.Next(3);
        }
        return v;
    }
    static Order OrderOf(const Value& v)
    {
        Order o;
        for (int i = 0; i < N; ++i) {
            o[i] = v.w[i];
        }
        return o;
    }
    static DigitKey DigitsOf(const Value& v) { return OrderOf(v); }
    static Part PartOf(const Value& v) { return OrderOf(v); }
    static bool CanStore(const Value&) { return true; }
    static bool FitsOut(const Value&) { return true; }
    static const Value& Arg(const Value& v) { return v; }
    // Compares word by word through the order value, so Value itself needs no equality operator.
    static bool Same(const Value& a, const Value& b) { return OrderOf(a) == OrderOf(b); }
    static std::string Show(const Value& v)
    {
        std::string s = "(";
        for (int i = 0; i < N; ++i) {
            s += std::to_string(v.w[i]) + (i + 1 < N ? "," : ")");
        }
        return s;
    }
};

// Pairs of two integer-valued key classes.
template <class A, class B, class VA, class VB> struct PairTraits
{
    using KeyClass = CMemDbsCombi<A, B>;
    using Value = CMemDbsCombiData<A, B>;
    using Order = std::pair<OrderValue<VA>, OrderValue<VB>>;
    using DigitKey = Order;
    using Part = Order;
    using Out = ValueOut<Value>;

    static Value Random(IOpSource& src)
    {
        // Few first parts, so the second parts of one first part meet often.
        VA a = RandomValue<VA>(src);
        // About half the keys get a first part from 0 to 3 in place of the one drawn above.
        if (src.Next(2) == 0) {
            if constexpr (std::is_pointer_v<VA>) {
                a = reinterpret_cast<VA>(std::uintptr_t{src.Next(4)});
            } else {
                a = static_cast<VA>(src.Next(4));
            }
        }
        return Value(a, RandomValue<VB>(src));
    }
    // std::pair compares the second part only when the first parts are equal, so (1, 9) comes
    // before (2, 0).
    static Order OrderOf(const Value& v) { return {AsOrder(v.first), AsOrder(v.second)}; }
    static DigitKey DigitsOf(const Value& v) { return OrderOf(v); }
    static Part PartOf(const Value& v) { return OrderOf(v); }
    static bool CanStore(const Value&) { return true; }
    static bool FitsOut(const Value&) { return true; }
    static const Value& Arg(const Value& v) { return v; }
    static bool Same(const Value& a, const Value& b) { return OrderOf(a) == OrderOf(b); }
    static std::string Show(const Value& v)
    {
        std::string s = "(";
        s += std::to_string(AsOrder(v.first));
        s += ",";
        s += std::to_string(AsOrder(v.second));
        s += ")";
        return s;
    }
};
