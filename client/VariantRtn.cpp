/*
 * Compares variant values of different kinds with a three-way result (-1, 0, 1) and walks the
 * elements of variant arrays. Each typed CompareXWithVariant wraps its left value in a TLeft and
 * lets CompareNumberWithVariant branch on the kind of the right value. CompareVariants picks the
 * typed comparer from the left value's kind and falls back to VarCompareValues for the other
 * kinds. Exact kinds are compared as BCD, some float comparisons allow VariantFloatTolerance, and
 * texts compare by code units. VarArrayNextIndex steps an index vector with the last dimension
 * fastest, and the two ForEach routines drive a visitor with it until the visitor clears its flag.
 */
#include "client/VariantRtn.h"

#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/VariantConv.h"

#include <bit>

namespace qnl {

namespace {

// Uses only operator<, so it serves __int128 and long double alike; when either side is NaN both
// tests fail and the result is 0.
template <class T>
int Sign(const T& A, const T& B) {
    return A < B ? -1 : (B < A ? 1 : 0);
}

// A magnitude below VariantFloatTolerance counts as equal. A NaN difference fails both tests and
// gives 1.
int WithTolerance(long double Difference) {
    if ((Difference < 0 ? -Difference : Difference) < VariantFloatTolerance) return 0;
    return Difference < 0 ? -1 : 1;
}

// varBoolean is not listed here, though IsExactKind accepts it.
bool IsIntegerKind(TVarType T) {
    switch (T) {
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: case varLongWord:
    case varInt64: return true;
    default: return false;
    }
}

bool IsTextKind(TVarType T) { return T == varString || T == varOleStr; }

// The success flag of VarToNumber is ignored.
long double BcdValue(const Variant& B) {
    long double v = 0;
    VarToNumber(B, v);
    return v;
}

bool IsExactKind(TVarType T) { return IsIntegerKind(T) || T == varCurrency || T == varFMTBcd || T == varBoolean; }

// Two exact values (integers, Booleans, Currency, BCD) digit by digit: a BCD may hold more
// digits than a long double, and 64-bit scaled integers differ in their last digit.
int CompareExact(const Variant& A, const Variant& B) {
    TBcd a, b;
    VarToBcd(A, a);
    VarToBcd(B, b);
    return BcdCompare(a, b);
}

// The left value of a numeric comparer: a whole number (with Int64Text telling that text on the
// right is read as a 64-bit integer) or a floating-point value.
struct TLeft {
    // Float is filled for integer left values too, so float-kind right values can always use it.
    bool IsInteger;
    int64_t Int;
    long double Float;
    // Only CompareInt64WithVariant sets this, so only a 64-bit left value reads right-hand text as
    // a 64-bit integer. Other kinds parse the text as a float.
    bool Int64Text;
};

TLeft IntegerLeft(int64_t V, bool Int64Text = false) { return {true, V, static_cast<long double>(V), Int64Text}; }
TLeft FloatLeft(double V) { return {false, 0, V, false}; }

// For an integer left value against Currency, both sides are widened to __int128 before
// multiplying by Currency::Scale, so an int64 times the scale cannot overflow. For example, 3
// equals a currency whose Scaled is 3 * Scale. A Null on the right gives 1. Any kind not listed,
// including Boolean and Empty, gives 0.
int CompareNumberWithVariant(const TLeft& L, const Variant& B) {
    const TVarType t = B.VarType();
    if (IsIntegerKind(t)) {
        if (L.IsInteger) return Sign(L.Int, B.AsInt64());
        return Sign(L.Float, static_cast<long double>(B.AsInt64()));
    }
    switch (t) {
    case varSingle:
    case varDouble: return WithTolerance(L.Float - static_cast<long double>(B.AsDouble()));
    case varCurrency:
        if (L.IsInteger) return Sign(static_cast<__int128>(L.Int) * Currency::Scale, static_cast<__int128>(B.AsCurrency().Scaled));
        return Sign(L.Float * Currency::Scale, static_cast<long double>(B.AsCurrency().Scaled));
    case varDate: return Sign(L.Float, static_cast<long double>(B.AsDouble()));
    case varString:
    case varOleStr: {
        const std::string text = VarToStr(B);
        if (L.Int64Text) return Sign(L.Int, StrToInt64(text));
        return Sign(L.Float, static_cast<long double>(StrToFloat(text)));
    }
    case varFMTBcd:
        if (L.IsInteger) return CompareExact(Variant(L.Int), B);
        return Sign(L.Float, BcdValue(B));
    case varNull: return 1;
    default: return 0;
    }
}

} // namespace

int CompareSmallintWithVariant(int16_t Value, const Variant& B) { return CompareNumberWithVariant(IntegerLeft(Value), B); }
int CompareIntegerWithVariant(int32_t Value, const Variant& B) { return CompareNumberWithVariant(IntegerLeft(Value), B); }
int CompareShortIntWithVariant(int8_t Value, const Variant& B) { return CompareNumberWithVariant(IntegerLeft(Value), B); }
int CompareByteWithVariant(uint8_t Value, const Variant& B) { return CompareNumberWithVariant(IntegerLeft(Value), B); }
int CompareWordWithVariant(uint16_t Value, const Variant& B) { return CompareNumberWithVariant(IntegerLeft(Value), B); }
int CompareLongWordWithVariant(uint32_t Value, const Variant& B) { return CompareNumberWithVariant(IntegerLeft(Value), B); }
int CompareInt64WithVariant(int64_t Value, const Variant& B) { return CompareNumberWithVariant(IntegerLeft(Value, true), B); }
int CompareSingleWithVariant(float Value, const Variant& B) { return CompareNumberWithVariant(FloatLeft(Value), B); }
int CompareDoubleWithVariant(double Value, const Variant& B) { return CompareNumberWithVariant(FloatLeft(Value), B); }
// Only a date on the right goes through CompareDateTime. Every other right kind is compared with
// the date as a plain double.
int CompareDateWithVariant(TDateTime Value, const Variant& B) {
    if (B.VarType() == varDate) return CompareDateTime(Value, B.AsDouble());
    return CompareNumberWithVariant(FloatLeft(Value), B);
}

// The comparison works in scaled currency units. For Single and Double the difference is divided
// back by Scale, so the tolerance applies in unscaled units.
int CompareCurrencyWithVariant(Currency Value, const Variant& B) {
    const TVarType t = B.VarType();
    const long double scaled = static_cast<long double>(Value.Scaled);
    if (IsIntegerKind(t))
        return Sign(static_cast<__int128>(Value.Scaled), static_cast<__int128>(B.AsInt64()) * Currency::Scale);
    switch (t) {
    case varSingle:
    case varDouble: return WithTolerance((scaled - static_cast<long double>(B.AsDouble()) * Currency::Scale) / Currency::Scale);
    case varCurrency: return Sign(Value.Scaled, B.AsCurrency().Scaled);
    case varDate: return Sign(scaled, static_cast<long double>(B.AsDouble()) * Currency::Scale);
    case varString:
    case varOleStr: return Sign(scaled, static_cast<long double>(StrToFloat(VarToStr(B))) * Currency::Scale);
    case varFMTBcd: return CompareExact(Variant(Value), B);
    case varNull: return 1;
    default: return 0;
    }
}

// Narrow text compares byte by byte. Against wide text the left value is first widened, so both
// sides compare as UTF-16 code units. Other kinds are turned into text first.
int CompareStrWithVariant(const std::string& Value, const Variant& B) {
    switch (B.VarType()) {
    case varNull: return 1;
    case varString: return Sign(Value.compare(B.AsString()), 0);
    case varOleStr: return Sign(VarToWideStr(Variant(Value)).compare(B.AsWideString()), 0);
    default: return Sign(Value.compare(VarToStr(B)), 0);
    }
}

int CompareWideStrWithVariant(const std::u16string& Value, const Variant& B) {
    if (B.IsNull()) return 1;
    return Sign(Value.compare(VarToWideStr(B)), 0);
}

// The checks run in this order: arrays throw; Null sorts below every non-Null value and two Nulls
// are equal; two Empties are equal; two exact kinds compare as BCD; two values that convert to
// numbers compare as long double; two texts compare bytewise when both are narrow, otherwise as
// wide text. The remaining mixes of Empty, number and text are handled below, and anything else
// throws.
int VarCompareValues(const Variant& A, const Variant& B) {
    if (A.IsArray() || B.IsArray()) throw EVariantError("Invalid variant operation");
    if (A.IsNull() || B.IsNull()) return A.IsNull() ? (B.IsNull() ? 0 : -1) : 1;
    const TVarType ta = A.VarType(), tb = B.VarType();
    if (ta == varEmpty && tb == varEmpty) return 0;
    if (IsExactKind(ta) && IsExactKind(tb)) return CompareExact(A, B);
    long double a = 0, b = 0;
    const bool aNumber = VarToNumber(A, a), bNumber = VarToNumber(B, b);
    if (aNumber && bNumber) return Sign(a, b);
    if (IsTextKind(ta) && IsTextKind(tb)) {
        if (ta == varString && tb == varString) return Sign(A.AsString().compare(B.AsString()), 0);
        return Sign(VarToWideStr(A).compare(VarToWideStr(B)), 0);
    }
    // Empty against a number is 0, against text "".
    if (ta == varEmpty) return IsTextKind(tb) ? Sign(std::u16string().compare(VarToWideStr(B)), 0) : Sign(0.0L, b);
    if (tb == varEmpty) return IsTextKind(ta) ? Sign(VarToWideStr(A).compare(std::u16string()), 0) : Sign(a, 0.0L);
    // Mixed number and text: the text is parsed with StrToFloat, so unparsable text fails there.
    if (aNumber && IsTextKind(tb)) return Sign(a, static_cast<long double>(StrToFloat(VarToStr(B))));
    if (bNumber && IsTextKind(ta)) return Sign(static_cast<long double>(StrToFloat(VarToStr(A))), b);
    throw EVariantError("Invalid variant operation");
}

// Boolean, Empty, Null, FMTBcd and other kinds without a typed comparer go to VarCompareValues. So
// CompareVariants(Null, 5) gives -1, while CompareIntegerWithVariant(5, Null) gives 1.
int CompareVariants(const Variant& A, const Variant& B) {
    switch (A.VarType()) {
    case varSmallint: return CompareSmallintWithVariant(static_cast<int16_t>(A.AsInt64()), B);
    case varInteger: return CompareIntegerWithVariant(static_cast<int32_t>(A.AsInt64()), B);
    case varSingle: return CompareSingleWithVariant(static_cast<float>(A.AsDouble()), B);
    case varDouble: return CompareDoubleWithVariant(A.AsDouble(), B);
    case varCurrency: return CompareCurrencyWithVariant(A.AsCurrency(), B);
    case varDate: return CompareDateWithVariant(A.AsDouble(), B);
    case varOleStr: return CompareWideStrWithVariant(A.AsWideString(), B);
    case varShortInt: return CompareShortIntWithVariant(static_cast<int8_t>(A.AsInt64()), B);
    case varByte: return CompareByteWithVariant(static_cast<uint8_t>(A.AsInt64()), B);
    case varWord: return CompareWordWithVariant(static_cast<uint16_t>(A.AsInt64()), B);
    case varLongWord: return CompareLongWordWithVariant(static_cast<uint32_t>(A.AsInt64()), B);
    case varInt64: return CompareInt64WithVariant(A.AsInt64(), B);
    case varString: return CompareStrWithVariant(A.AsString(), B);
    default: return VarCompareValues(A, B);
    }
}

// On a big-endian target, the value address of a narrow integer would point at the wrong end of
// its storage.
static_assert(std::endian::native == std::endian::little,
              "VarDataPtr points narrow integers at the low bytes of a 64-bit one");

// Numeric, date and Boolean kinds give the address of the stored value, and text kinds give their
// character data. Null, Empty, BCD, arrays and other kinds give nullptr.
const void* VarDataPtr(const Variant& V) {
    switch (V.VarType()) {
    case varSmallint:
    case varInteger:
    case varSingle:
    case varDouble:
    case varCurrency:
    case varDate:
    case varBoolean:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64: return V.ValueAddress();
    case varOleStr: return V.AsWideString().c_str();
    case varString: return V.AsString().c_str();
    default: return nullptr;
    }
}

// Compares elements HighIndex down to 0 of two one-dimensional arrays; a HighIndex of -1 gives
// true. Empty elements count as Null, so Empty matches Null. Any exception, such as an index out
// of bounds or kinds that cannot be compared, gives false.
bool VarArraysEqual(const Variant& A, const Variant& B, int HighIndex) {
    try {
        for (int i = HighIndex; i >= 0; --i) {
            Variant a = A.GetElement({i});
            Variant b = B.GetElement({i});
            if (a.IsEmpty()) a = Variant::Null();
            if (b.IsEmpty()) b = Variant::Null();
            if (a.IsNull() != b.IsNull()) return false;
            if (!a.IsNull() && VarCompareValues(a, b) != 0) return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

// Bounds [0..1] x [0..2] with {0,2}: dimension 2 is at its high bound, so it resets to 0 and
// dimension 1 moves on, giving {1,0}. After {1,2} every dimension resets, giving {0,0}, and the
// result is false.
bool VarArrayNextIndex(const Variant& A, std::vector<int>& Indices) {
    for (int d = A.DimCount(); d >= 1; --d) {
        int& index = Indices.at(static_cast<size_t>(d - 1));
        if (index < A.HighBound(d)) {
            ++index;
            return true;
        }
        index = A.LowBound(d);
    }
    return false;
}

namespace {

std::vector<int> FirstIndices(const Variant& A) {
    std::vector<int> indices;
    for (int d = 1; d <= A.DimCount(); ++d) indices.push_back(A.LowBound(d));
    return indices;
}

} // namespace

// The visitor gets the element, its indices, a continue flag (reset to true before each call) and
// the highest dimension offset. The result is false for a missing visitor or a non-array, true for
// an empty array, and otherwise the final flag: true after a full walk, false when the visitor
// stopped early.
bool VarArrayForEach(const Variant& A, const TVarArrayVisit& Visit) {
    if (!Visit || !A.IsArray()) return false;
    if (A.ElementCount() == 0) return true;
    std::vector<int> indices = FirstIndices(A);
    bool next = true;
    do {
        next = true;
        Visit(A.GetElement(indices), indices, next, A.DimCount() - 1);
    } while (next && VarArrayNextIndex(A, indices));
    return next;
}

// The element on which the visitor clears the flag is not written back. newValue is kept across
// calls, so a visitor that does not assign it writes the previous value again, or an unassigned
// Variant on the first call.
bool VarArrayForEachModify(Variant& A, const TVarArrayModifyVisit& Visit) {
    if (!Visit) return false;
    if (A.IsArray() && A.ElementCount() == 0) return true;
    std::vector<int> indices = FirstIndices(A);
    Variant newValue;
    bool next = true;
    do {
        next = true;
        Visit(A.GetElement(indices), indices, next, newValue);
        if (next) A.PutElement(indices, newValue);
    } while (next && VarArrayNextIndex(A, indices));
    return next;
}

} // namespace qnl
