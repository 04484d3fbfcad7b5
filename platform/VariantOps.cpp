// Implements the framework's Variant operators; see VariantOps.h.
#include "platform/VariantOps.h"

#include "platform/DateTime.h"
#include "platform/VariantConv.h"

#include <charconv>
#include <cstdint>
#include <cmath>
#include <limits>
#include <string>

namespace qnl {

namespace {

// Groups VarType codes by how the operators treat them. All integer widths share Integer, Currency
// and FMTBcd share Exact, and Single and Double share Float.
enum class TKind : uint8_t { Empty, Null, Boolean, Integer, Exact, Float, Date, Text, WideText };

// Arrays and any VarType outside the switch raise EVariantError. Every public operator calls this
// first, so they are refused before any conversion.
TKind KindOf(const Variant& V) {
    if (V.IsArray()) throw EVariantError("Invalid variant operation");
    switch (V.VarType()) {
    case varEmpty: return TKind::Empty;
    case varNull: return TKind::Null;
    case varBoolean: return TKind::Boolean;
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: case varLongWord:
    case varInt64: return TKind::Integer;
    case varCurrency: case varFMTBcd: return TKind::Exact;
    case varSingle: case varDouble: return TKind::Float;
    case varDate: return TKind::Date;
    case varString: return TKind::Text;
    case varOleStr: return TKind::WideText;
    default: throw EVariantError("Invalid variant operation");
    }
}

// Date counts as numeric but Boolean does not. VarToDateTime, the only caller, therefore refuses
// Booleans.
bool IsNumeric(TKind K) { return K == TKind::Integer || K == TKind::Exact || K == TKind::Float || K == TKind::Date; }
bool IsText(TKind K) { return K == TKind::Text || K == TKind::WideText; }

// The zero of the kind an Empty operand takes against K.
Variant ZeroOf(TKind K) {
    switch (K) {
    case TKind::Boolean: return Variant(false);
    case TKind::Text: return Variant(std::string());
    case TKind::WideText: return Variant(std::u16string());
    case TKind::Date: return Variant::FromDate(0);
    // Integer, Exact and Float partners get an int32 zero, and the arithmetic then follows the
    // partner's kind. For example, Empty + 2.5 becomes 0 + 2.5, takes the Float path and gives
    // 2.5.
    default: return Variant(int32_t{0});
    }
}

[[noreturn]] void CannotConvert(const char* Into) {
    throw EVariantError(std::string("Could not convert variant into type (") + Into + ")");
}

double ToDouble(const Variant& V) {
    // Texts go through StrToFloat, so a text that is no number raises EConvertError, not
    // EVariantError.
    if (V.VarType() == varString) return StrToFloat(V.AsString());
    if (V.VarType() == varOleStr) return StrToFloat(WideToUtf8(V.AsWideString()));
    if (V.VarType() == varFMTBcd) {
        // As the server turns a scaled integer into a double: the integer first, then divided by
        // the power of ten of its places (beyond 2^53 this may differ from the nearest double to
        // the decimal value).
        const TBcd& bcd = V.AsBcd();
        uint64_t magnitude = 0;
        // 10^22 is the largest power of ten a double holds exactly, so more places go to the text
        // route. Each digit is folded in with overflow checks. The magnitude may reach 2^63 only
        // when negative, the one extra value INT64_MIN has. For example, 12.34 held as digits 1234
        // with two places gives 1234 / 100.
        bool fits = bcd.Places() <= 22;
        for (int i = 0; fits && i < bcd.Precision; ++i)
            fits = !__builtin_mul_overflow(magnitude, uint64_t{10}, &magnitude) &&
                   !__builtin_add_overflow(magnitude, static_cast<uint64_t>(bcd.Digit(i)), &magnitude);
        if (fits && magnitude <= (bcd.IsNegative() ? uint64_t{1} << 63 : uint64_t{INT64_MAX})) {
            // 0 - magnitude wraps in unsigned arithmetic, so a magnitude of 2^63 converts to
            // INT64_MIN.
            const auto integer = bcd.IsNegative() ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
            double power = 1;
            for (int i = 0; i < bcd.Places(); ++i) power *= 10;   // exact up to 10^22
            return static_cast<double>(integer) / power;
        }
        // Values beyond int64 or beyond 22 places are parsed from their decimal text with '.' as
        // separator.
        const std::string text = BcdToStr(V.AsBcd(), '.');
        double d = 0;
        std::from_chars(text.data(), text.data() + text.size(), d);
        return d;
    }
    long double value = 0;
    // Booleans, integers, Currency, dates and floats come from VarToNumber. Any kind it refuses
    // raises "Could not convert variant into type (Double)".
    if (!VarToNumber(V, value)) CannotConvert("Double");
    return static_cast<double>(value);
}

bool TextToBool(const std::string& Text) {
    std::string upper;
    // Only ASCII letters are upper-cased. The words must match whole, while the number route trims
    // blanks itself. So "tRuE" is true, "0.0" is false and "2" is true.
    for (char c : Text) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (upper == "TRUE") return true;
    if (upper == "FALSE") return false;
    double d = 0;
    if (TryStrToFloat(Text, d)) return d != 0;
    CannotConvert("Boolean");
}

// Needs only operator<, so it serves int64, double, bool and u16string alike.
template <class T>
int Sign(const T& A, const T& B) { return A < B ? -1 : (B < A ? 1 : 0); }

// An exact operand as a BCD: a scaled column's keeps its scale; Currency, whose four places say
// nothing of the scale its value had, has the places its digits need.
bool ExactBcd(const Variant& V, TBcd& Bcd) {
    if (!VarToBcd(V, Bcd)) return false;
    if (V.VarType() != varCurrency) return true;
    // Trailing zero fraction digits are dropped while at least one digit remains. A Currency 2.5
    // whose BCD carries 2.5000 ends as 2.5 with one place, and 3.0000 ends as 3 with none.
    int places = Bcd.Places();
    while (places > 0 && Bcd.Precision > 1 && Bcd.Digit(Bcd.Precision - 1) == 0) {
        --places;
        Bcd.SetDigit(--Bcd.Precision, 0);
    }
    // Only the sign bit is kept from the old byte; the place count is written fresh into the rest.
    Bcd.SignSpecialPlaces = static_cast<uint8_t>((Bcd.SignSpecialPlaces & TBcd::SignBit) | places);
    return true;
}

// Both numeric (Booleans count as 0 and 1).
int CompareNumbers(const Variant& A, TKind KA, const Variant& B, TKind KB) {
    auto isInt = [](TKind K) { return K == TKind::Integer || K == TKind::Boolean; };
    // Integers and Booleans compare as int64, with no rounding.
    if (isInt(KA) && isInt(KB)) {
        auto value = [](const Variant& V) { return V.VarType() == varBoolean ? int64_t{V.AsBoolean()} : V.AsInt64(); };
        return Sign(value(A), value(B));
    }
    // Two dates go through CompareDateTime rather than plain double order.
    if (KA == TKind::Date && KB == TKind::Date) return CompareDateTime(A.AsDouble(), B.AsDouble());
    // Once a float or a date meets any other number, both sides become doubles.
    if (KA == TKind::Float || KB == TKind::Float || KA == TKind::Date || KB == TKind::Date)
        return Sign(ToDouble(A), ToDouble(B));
    // Currency and BCD digit by digit: a 64-bit scaled integer has more digits than a double.
    TBcd a, b;
    // Only mixes of Integer, Boolean and Exact reach this point. The Int64 9007199254740993
    // against a BCD 9007199254740992 compares 1 here, while as doubles both would round to the
    // same value.
    VarToBcd(A, a);
    VarToBcd(B, b);
    return BcdCompare(a, b);
}

bool FitsInt32(int64_t V) { return V >= INT32_MIN && V <= INT32_MAX; }
// Int64 and LongWord count as wide because LongWord values can exceed int32. A result involving
// either stays Int64 even when it fits 32 bits.
bool IsNarrowInteger(const Variant& V) { return V.VarType() != varInt64 && V.VarType() != varLongWord; }

Variant IntegerResult(int64_t Value, bool Narrow) {
    // Two Integers 2000000000 + 2000000000 give 4000000000, which does not fit int32, so even
    // narrow operands yield an Int64.
    return Narrow && FitsInt32(Value) ? Variant(static_cast<int32_t>(Value)) : Variant(Value);
}

// The value as Currency; false when it is beyond its range or has more than four places.
bool ToCurrency(const Variant& V, Currency& C) {
    switch (V.VarType()) {
    case varCurrency: C = V.AsCurrency(); return true;
    case varFMTBcd: return BCDToCurrExact(V.AsBcd(), C);   // more places would be rounded away
    case varBoolean: C = Currency::FromScaled(V.AsBoolean() ? Currency::Scale : 0); return true;
    default: {
        int64_t scaled = 0;
        // An integer becomes value × 10000 with an overflow check. An Int64 of 10^15 would give
        // 10^19, beyond int64, so false is returned and VarArith goes on to BCD.
        if (__builtin_mul_overflow(V.AsInt64(), Currency::Scale, &scaled)) return false;
        C = Currency::FromScaled(scaled);
        return true;
    }
    }
}

int64_t RoundToInt64(const Variant& V) {
    if (V.VarType() == varBoolean) return V.AsBoolean() ? 1 : 0;
    if (KindOf(V) == TKind::Integer) return V.AsInt64();
    // std::round rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    const long double value = std::round(static_cast<long double>(ToDouble(V)));
    // Written as a negated range so that NaN raises too. ±9.2e18 lies inside int64, so the cast
    // below is defined.
    if (!(value > -9.2e18L && value < 9.2e18L)) throw EVariantError("Invalid variant operation");
    return static_cast<int64_t>(value);
}

Variant FloatArith(TVarArithOp Op, double A, double B) {
    switch (Op) {
    case TVarArithOp::Add: return Variant(A + B);
    case TVarArithOp::Subtract: return Variant(A - B);
    case TVarArithOp::Multiply: return Variant(A * B);
    default:
        // A zero divisor raises even for doubles, so 1.0 / 0.0 never yields an infinity. Modulo
        // never reaches this default; only Divide does.
        if (B == 0) throw EZeroDivide();
        return Variant(A / B);
    }
}

} // namespace

int VarCompare(const Variant& A, const Variant& B) {
    TKind ka = KindOf(A), kb = KindOf(B);
    // Null equals only Null and lies below everything else, Empty included, so Null against Empty
    // gives -1.
    if (ka == TKind::Null || kb == TKind::Null) return ka == kb ? 0 : (ka == TKind::Null ? -1 : 1);
    if (ka == TKind::Empty && kb == TKind::Empty) return 0;
    // Empty takes the other side's zero and the comparison runs again. Empty against "abc"
    // compares "" with "abc" and gives -1; Empty against False gives 0.
    if (ka == TKind::Empty) return VarCompare(ZeroOf(kb), B);
    if (kb == TKind::Empty) return VarCompare(A, ZeroOf(ka));
    if (IsText(ka) && IsText(kb)) {
        if (ka == TKind::Text && kb == TKind::Text) {
            // std::string::compare orders by unsigned byte value, which for UTF-8 matches code
            // point order.
            const int c = A.AsString().compare(B.AsString());
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        // A narrow and a wide text meet as UTF-16 units.
        return Sign(VarToWideStr(A), VarToWideStr(B));
    }
    if (IsText(ka) || IsText(kb)) {
        const Variant& text = IsText(ka) ? A : B;
        const TKind other = IsText(ka) ? kb : ka;
        // flip restores the caller's operand order when the text is the right-hand operand.
        const int flip = IsText(ka) ? 1 : -1;
        const Variant& value = IsText(ka) ? B : A;
        // Against a Boolean the text goes through TextToBool, so "yes" raises EVariantError.
        if (other == TKind::Boolean)
            return flip * Sign(TextToBool(VarToStr(text)), value.AsBoolean());
        if (other == TKind::Date)
            return flip * CompareDateTime(StrToDateTime(VarToStr(text)), value.AsDouble());
        // Against any other number both sides become doubles, Integer and Exact included. So "10"
        // against 9 gives 1.
        return flip * Sign(ToDouble(text), ToDouble(value));
    }
    return CompareNumbers(A, ka, B, kb);
}

Variant VarArith(TVarArithOp Op, const Variant& A, const Variant& B) {
    TKind ka = KindOf(A), kb = KindOf(B);
    // Null wins even over Empty: Null + Empty is Null.
    if (ka == TKind::Null || kb == TKind::Null) return Variant::Null();
    if (ka == TKind::Empty && kb == TKind::Empty) return Variant();
    if (ka == TKind::Empty) return VarArith(Op, ZeroOf(kb), B);
    if (kb == TKind::Empty) return VarArith(Op, A, ZeroOf(ka));
    // Only Add joins texts. "3" - "1" turns both texts into doubles and gives 2.0. "3" + 2 makes
    // the text a double and takes the Float path, giving 5.0.
    if (Op == TVarArithOp::Add && IsText(ka) && IsText(kb)) {
        if (ka == TKind::Text && kb == TKind::Text) return Variant(A.AsString() + B.AsString());
        return Variant(VarToWideStr(A) + VarToWideStr(B));
    }
    if (IsText(ka)) return VarArith(Op, Variant(ToDouble(A)), B);
    if (IsText(kb)) return VarArith(Op, A, Variant(ToDouble(B)));

    if (Op == TVarArithOp::Modulo) {
        // Both operands are rounded first. 7.6 mod 3 is 8 % 3 = 2, and -7 mod 3 is -1 under C++'s
        // truncating remainder.
        const int64_t a = RoundToInt64(A), b = RoundToInt64(B);
        if (b == 0) throw EZeroDivide();
        // INT64_MIN % -1 overflows in the machine; the remainder is 0.
        const int64_t r = b == -1 ? 0 : a % b;
        // The result is narrow only when neither operand is Exact and both are narrow.
        return IntegerResult(r, ka != TKind::Exact && kb != TKind::Exact && IsNarrowInteger(A) && IsNarrowInteger(B));
    }
    // Divide always works in doubles, so 6 / 3 gives 2.0.
    if (Op == TVarArithOp::Divide) return FloatArith(Op, ToDouble(A), ToDouble(B));
    if (ka == TKind::Date || kb == TKind::Date) {
        // Days are added and taken on the time line: before 1899-12-30 a date-time's fraction
        // runs the other way (1899-12-29 06:00 is -1.25, and two days later is 1.25).
        auto days = [](const Variant& V, TKind K) { return K == TKind::Date ? DateTimeToTimeLine(V.AsDouble()) : ToDouble(V); };
        Variant r = FloatArith(Op, days(A, ka), days(B, kb));
        const bool bothDates = ka == TKind::Date && kb == TKind::Date;
        // A date results from date + number, number + date and date - number. Date - date, number
        // - date and any product or quotient stay doubles.
        if (!bothDates && (Op == TVarArithOp::Add || (Op == TVarArithOp::Subtract && ka == TKind::Date)))
            return Variant::FromDate(TimeLineToDateTime(r.AsDouble()));
        return r;
    }
    // A Float with any other non-text operand works in doubles.
    if (ka == TKind::Float || kb == TKind::Float) return FloatArith(Op, ToDouble(A), ToDouble(B));
    // Integers, Booleans, Currency and BCD keep every digit: in the machine's integers while
    // they hold the result, else digit by digit.
    if (ka != TKind::Exact && kb != TKind::Exact) {
        // Only Integers and Booleans reach this point. On overflow the code falls through to the
        // BCD step below, so INT64_MAX + 1 gives the BCD 9223372036854775808.
        const int64_t a = RoundToInt64(A), b = RoundToInt64(B);
        int64_t r = 0;
        bool overflow = false;
        if (Op == TVarArithOp::Add) overflow = __builtin_add_overflow(a, b, &r);
        else if (Op == TVarArithOp::Subtract) overflow = __builtin_sub_overflow(a, b, &r);
        else overflow = __builtin_mul_overflow(a, b, &r);
        if (!overflow) return IntegerResult(r, IsNarrowInteger(A) && IsNarrowInteger(B));
    } else if (Currency a, b; ToCurrency(A, a) && ToCurrency(B, b)) {
        // At least one operand is Exact, and both must convert to Currency, that is within its
        // range and with at most four places.
        int64_t r = 0;
        bool fits = false;
        if (Op == TVarArithOp::Add) fits = !__builtin_add_overflow(a.Scaled, b.Scaled, &r);
        else if (Op == TVarArithOp::Subtract) fits = !__builtin_sub_overflow(a.Scaled, b.Scaled, &r);
        else {
            // A product of two four-place values has eight: Currency only when the last four are 0.
            const __int128 p = static_cast<__int128>(a.Scaled) * b.Scaled;
            // 1.5 × 2.5 is 15000 × 25000 = 375000000, a multiple of 10000, so 37500, which is
            // 3.75. 0.0001 × 0.0001 gives 1, not a multiple of 10000, so the product goes on as
            // the BCD 0.00000001.
            fits = p % Currency::Scale == 0 && p / Currency::Scale <= std::numeric_limits<int64_t>::max() &&
                   p / Currency::Scale >= std::numeric_limits<int64_t>::min();
            r = static_cast<int64_t>(p / Currency::Scale);
        }
        if (fits) return Variant(Currency::FromScaled(r));
    }
    TBcd a, b, r;
    // Doubles are used only when an operand cannot become a BCD or the BCD operation reports
    // failure.
    const bool exact = ExactBcd(A, a) && ExactBcd(B, b) &&
                       (Op == TVarArithOp::Add        ? BcdAdd(a, b, r)
                        : Op == TVarArithOp::Subtract ? BcdSubtract(a, b, r)
                                                      : BcdMultiply(a, b, r));
    if (exact) return Variant(r);
    return FloatArith(Op, ToDouble(A), ToDouble(B));
}

Variant VarNegate(const Variant& V) {
    switch (KindOf(V)) {
    case TKind::Empty:
    case TKind::Null: return V;
    case TKind::Integer:
        // Negating INT64_MIN overflows int64. 0 - V goes through VarArith's overflow route instead
        // and yields a BCD.
        if (V.AsInt64() == std::numeric_limits<int64_t>::min()) return VarArith(TVarArithOp::Subtract, Variant(int32_t{0}), V);
        return IntegerResult(-V.AsInt64(), IsNarrowInteger(V));
    case TKind::Exact: {
        if (V.VarType() == varFMTBcd) {
            TBcd negated = V.AsBcd();
            // Only the sign bit flips; the digits and places are untouched.
            negated.SignSpecialPlaces ^= TBcd::SignBit;
            return Variant(negated);
        }
        Currency c;
        // A Currency of scaled INT64_MIN likewise goes through subtraction.
        if (ToCurrency(V, c) && c.Scaled != std::numeric_limits<int64_t>::min()) return Variant(Currency::FromScaled(-c.Scaled));
        return VarArith(TVarArithOp::Subtract, Variant(int32_t{0}), V);
    }
    case TKind::Float: return Variant(-V.AsDouble());
    // The raw date value is negated, not its position on the time line.
    case TKind::Date: return Variant::FromDate(-V.AsDouble());
    case TKind::Text:
    case TKind::WideText: return Variant(-ToDouble(V));
    // Booleans land here and raise.
    default: throw EVariantError("Invalid variant operation");
    }
}

bool VarToBool(const Variant& V) {
    switch (KindOf(V)) {
    case TKind::Empty:
    case TKind::Null: return false;
    case TKind::Boolean: return V.AsBoolean();
    case TKind::Text:
    case TKind::WideText: return TextToBool(VarToStr(V));
    // Integers, Exact values, floats and dates are true when their double is nonzero.
    default: return ToDouble(V) != 0;
    }
}

TDateTime VarToDateTime(const Variant& V) {
    const TKind k = KindOf(V);
    // Booleans, Empty and Null are neither text nor numeric, so they raise "Could not convert
    // variant into type (Date)".
    if (IsText(k)) return StrToDateTime(VarToStr(V));
    if (IsNumeric(k)) return ToDouble(V);
    CannotConvert("Date");
}

} // namespace qnl
