// The framework's Variant operators: the loose Null rules, mixed kinds, and arithmetic that
// neither overflows in the machine nor divides by zero.
#include "platform/VariantOps.h"

#include "platform/DateTime.h"
#include "platform/VariantConv.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <utility>

namespace qnl {
namespace {

// Each case checks the sign VarCompare gives for A against B. Null sorts below everything, even
// the default-constructed Variant. That default Variant equals zero and false. Strings compare
// case-sensitively by code unit, so "B" comes before "a". A numeric string against a number
// compares as numbers: "10" is above 9, although as text it would come first.
TEST(VariantOps, CompareTable) {
    // Null and the default-constructed Variant are different values: the table expects null to
    // compare below empty.
    const Variant null = Variant::Null(), empty;
    const struct {
        Variant A, B;
        // Expected sign only: -1, 0 or 1.
        int Result;
    } cases[] = {
        {null, null, 0},
        {null, Variant(int32_t{1}), -1},
        {Variant(int32_t{-5}), null, 1},
        {null, empty, -1},
        {empty, empty, 0},
        {empty, Variant(int32_t{0}), 0},
        {empty, Variant(""), 0},
        {empty, Variant(false), 0},
        {Variant(int16_t{3}), Variant(int64_t{3}), 0},
        {Variant(int64_t{INT64_MAX}), Variant(int64_t{INT64_MAX - 1}), 1},
        {Variant(Currency::FromScaled(1000)), Variant(0.1), 0},
        {Variant(Currency::FromScaled(1000)), Variant(int32_t{0}), 1},
        {Variant("abc"), Variant("abd"), -1},
        {Variant("B"), Variant("a"), -1},
        {Variant("\xC3\xA9"), Variant("z"), 1},
        {Variant("10"), Variant(int32_t{9}), 1},
        {Variant("true"), Variant(true), 0},
        {Variant(false), Variant(true), -1},
        {Variant("01.01.2000"), Variant::FromDate(EncodeDate(2000, 1, 1)), 0},
        {Variant(std::u16string(u"b")), Variant("a"), 1},
    };
    // On failure, both sides are printed through VarToStr so the case can be found.
    for (const auto& c : cases)
        EXPECT_EQ(VarCompare(c.A, c.B), c.Result) << VarToStr(c.A) << " against " << VarToStr(c.B);
    // A string that cannot be read as a number raises EConvertError against a number instead of
    // being ordered.
    EXPECT_THROW(VarCompare(Variant("x"), Variant(int32_t{1})), EConvertError);
}

// A text that fails to parse is reported by the expectation, but a Variant is still returned so
// the table can go on.
Variant Bcd(const std::string& Text) {
    TBcd bcd;
    EXPECT_TRUE(TryStrToBcd(Text, bcd)) << Text;
    return Variant(bcd);
}

// Results widen instead of overflowing. INT32_MAX + 1 becomes an int64, INT64_MAX * 2 becomes a
// BCD. An exact result that fits four decimal places comes back as Currency: -0.5 * 0.2 is
// FromScaled(-1000), which is -0.1 at 10000 per unit. One with more places stays BCD, as Currency
// 0.0001 squared gives 0.00000001. Modulo takes the dividend's sign, so -7 mod 3 is -1.
TEST(VariantOps, ArithmeticTable) {
    using Op = TVarArithOp;
    const struct {
        Op Operation;
        Variant A, B;
        // Both the kind and the value of the result are checked.
        Variant Result;
    } cases[] = {
        {Op::Add, Variant::Null(), Variant(int32_t{1}), Variant::Null()},
        {Op::Multiply, Variant(int32_t{2}), Variant::Null(), Variant::Null()},
        {Op::Add, Variant(int32_t{2}), Variant(int32_t{3}), Variant(int32_t{5})},
        {Op::Add, Variant(int32_t{INT32_MAX}), Variant(int32_t{1}), Variant(int64_t{int64_t{INT32_MAX} + 1})},
        // Exact values keep every digit, beyond the machine's integers too; a double makes a double.
        {Op::Multiply, Variant(int64_t{INT64_MAX}), Variant(int32_t{2}), Bcd("18446744073709551614")},
        {Op::Subtract, Variant(int64_t{INT64_MIN}), Variant(int32_t{1}), Bcd("-9223372036854775809")},
        {Op::Add, Bcd("123456789012.345677"), Variant(int32_t{0}), Bcd("123456789012.345677")},
        {Op::Subtract, Bcd("123456789012.345678"), Variant(int32_t{1}), Bcd("123456789011.345678")},
        {Op::Multiply, Bcd("123456789012.345679"), Variant(int32_t{1}), Bcd("123456789012.345679")},
        {Op::Multiply, Bcd("-0.5"), Bcd("0.2"), Variant(Currency::FromScaled(-1000))},
        {Op::Add, Bcd("0.999999999999999999999"), Bcd("0.000000000000000000001"), Bcd("1")},
        {Op::Subtract, Bcd("1.5"), Bcd("-2.25"), Variant(Currency::FromScaled(37500))},
        {Op::Subtract, Bcd("1.5"), Bcd("2.250000001"), Bcd("-0.750000001")},
        {Op::Multiply, Variant(Currency::FromScaled(1)), Variant(Currency::FromScaled(1)), Bcd("0.00000001")},
        {Op::Multiply, Variant(Currency::FromScaled(15000)), Variant(Currency::FromScaled(20000)),
         Variant(Currency::FromScaled(30000))},
        {Op::Add, Bcd("123456789012.345679"), Variant(0.5), Variant(123456789012.845679)},
        {Op::Divide, Variant(int32_t{7}), Variant(int32_t{2}), Variant(3.5)},
        {Op::Modulo, Variant(int32_t{-7}), Variant(int32_t{3}), Variant(int32_t{-1})},
        {Op::Modulo, Variant(int64_t{INT64_MIN}), Variant(int32_t{-1}), Variant(int64_t{0})},
        {Op::Multiply, Variant(Currency::FromScaled(12500)), Variant(int32_t{2}), Variant(Currency::FromScaled(25000))},
        {Op::Subtract, Variant(Currency::FromScaled(INT64_MIN)), Variant(int32_t{1}), Bcd("-922337203685478.5808")},
        {Op::Add, Variant("ab"), Variant("cd"), Variant("abcd")},
        {Op::Subtract, Variant("5"), Variant(int32_t{2}), Variant(3.0)},
        {Op::Add, Variant::FromDate(10), Variant(int32_t{2}), Variant::FromDate(12)},
        {Op::Subtract, Variant::FromDate(10), Variant::FromDate(4), Variant(6.0)},
        // Before day 0 the time of day counts forward too: 1899-12-29 06:00 is -1.25.
        {Op::Add, Variant::FromDate(-1.25), Variant(int32_t{2}), Variant::FromDate(1.25)},
        {Op::Add, Variant::FromDate(-2.5), Bcd("0.25"), Variant::FromDate(-2.75)},
        {Op::Subtract, Variant::FromDate(-1.25), Bcd("1.5"), Variant::FromDate(-3.75)},
        {Op::Subtract, Variant::FromDate(-1.75), Variant::FromDate(-1), Variant(0.75)},
        {Op::Subtract, Variant::FromDate(0.5), Variant::FromDate(-1.25), Variant(1.25)},
    };
    for (const auto& c : cases) {
        const Variant r = VarArith(c.Operation, c.A, c.B);
        // A value that compares equal but has another kind still fails here.
        EXPECT_EQ(r.VarType(), c.Result.VarType()) << VarToStr(c.A) << " op " << int(c.Operation) << " " << VarToStr(c.B);
        // Equality is judged by VarCompare, so a double result matches within that function's
        // rules.
        EXPECT_EQ(VarCompare(r, c.Result), 0) << VarToStr(r) << " against " << VarToStr(c.Result);
    }
    // Integer and floating zero divisors both raise EZeroDivide for division and modulo.
    for (const Op op : {Op::Divide, Op::Modulo}) {
        EXPECT_THROW(VarArith(op, Variant(int32_t{1}), Variant(int32_t{0})), EZeroDivide);
        EXPECT_THROW(VarArith(op, Variant(1.5), Variant(0.0)), EZeroDivide);
    }
    // A Null operand decides the result before the zero divisor is looked at, so nothing is
    // raised.
    EXPECT_TRUE(VarArith(Op::Divide, Variant::Null(), Variant(int32_t{0})).IsNull());
    // Modulo of a double as large as 1e300 raises EVariantError rather than returning a value.
    EXPECT_THROW(VarArith(Op::Modulo, Variant(1e300), Variant(int32_t{7})), EVariantError);
}

// Date arithmetic in the table above works on a day and a time of day. -1.25 is day -1 at 06:00,
// and adding 2 days gives day 1 at 06:00, which is 1.25. Likewise 0.5 minus -1.25 is 36 hours, so
// 1.25.
TEST(VariantOps, NegateAndConversions) {
    EXPECT_EQ(VarNegate(Variant(int32_t{5})).AsInt64(), -5);
    // The negation of INT64_MIN fits no int64, so the result is held in a wider kind and printed
    // exactly.
    EXPECT_EQ(VarToStr(VarNegate(Variant(int64_t{INT64_MIN}))), "9223372036854775808");
    EXPECT_EQ(VarToStr(VarNegate(Bcd("-123456789012.345678"))), "123456789012.345678");
    EXPECT_TRUE(VarNegate(Variant::Null()).IsNull());
    // Negating Currency keeps Currency and negates its scaled count.
    EXPECT_EQ(VarNegate(Variant(Currency::FromScaled(5))).AsCurrency().Scaled, -5);
    // Null converts to false here, while VarToDateTime raises on it below.
    EXPECT_FALSE(VarToBool(Variant::Null()));
    EXPECT_TRUE(VarToBool(Variant("TRUE")));
    EXPECT_TRUE(VarToBool(Variant(int32_t{-1})));
    EXPECT_FALSE(VarToBool(Variant("0")));
    EXPECT_THROW(VarToBool(Variant("maybe")), EVariantError);
    // Days count from 30.12.1899 as 0, so 02.01.1900 is day 3.
    EXPECT_DOUBLE_EQ(VarToDateTime(Variant("02.01.1900")), 3.0);
    // A fraction of a second is a fraction: .5 is 500 ms; past the milliseconds it is cut.
    for (const auto& [text, ms] : {std::pair{"06:00:00.5", 500}, {"06:00:00.05", 50}, {"06:00:00.123", 123}, {"06:00:00.1239", 123}})
        EXPECT_DOUBLE_EQ(VarToDateTime(Variant(text)), EncodeTime(6, 0, 0, ms)) << text;
    EXPECT_THROW(VarToDateTime(Variant::Null()), EVariantError);
}

} // namespace
} // namespace qnl
