/*
 * Checks the client's standalone helpers against fixed tables of inputs: scaled 64-bit integers to
 * and from text, BCD and doubles; time stamps; number and currency display formats; bit and hex
 * helpers; random digits; component names; and BCD field values read from a data set. Most tests
 * run a case array through one function and put the input in each failure message. CurrToStrF
 * cases write the global FormatSettings and restore its defaults after every case, so nothing
 * leaks into later tests. The field-value test runs on a vector-backed data set, one subclass of
 * which refuses old-value reads.
 */
#include "client/StdFuncs.h"
#include "platform/DataSet.h"
#include "platform/Exceptions.h"

#include "../platform/VectorDataSet.h"

#include <gtest/gtest.h>

#include <limits>

namespace qnl {
namespace {

TEST(ScaledInt64ToStr, ImpliedDecimals) {
    struct Case {
        int Decimals;
        char Separator;
        int64_t Value;
        const char* Expected;
    };
    // Trailing zeros in the fraction are dropped, so 120 becomes "1.2" and 100 becomes "1".
    // Negative decimals print the value unscaled. The 64-bit minimum gets its sign without
    // overflow, and 19 places pad the fraction with leading zeros.
    const Case cases[] = {
        {2, '.', 123, "1.23"},
        {2, '.', 120, "1.2"},
        {2, '.', 100, "1"},
        {2, '.', -5, "-0.05"},
        {2, '.', 0, "0"},
        {0, '.', 1234, "1234"},
        {-2, '.', -1234, "-1234"},
        {3, ',', 1500, "1,5"},
        {4, '.', std::numeric_limits<int64_t>::min(), "-922337203685477.5808"},
        {18, '.', std::numeric_limits<int64_t>::max(), "9.223372036854775807"},
        {19, '.', 1, "0.0000000000000000001"},
    };
    for (const Case& c : cases) {
        std::string text;
        // The result comes back through text, not the return value.
        ScaledInt64ToStr(c.Decimals, c.Separator, text, c.Value);
        EXPECT_EQ(c.Expected, text) << c.Value << " with " << c.Decimals;
    }
}

TEST(BCDConversions, RoundTripThroughScaledIntegers) {
    struct Case {
        int Decimals;
        int64_t Value;
        const char* Text;
    };
    // For {4, 10000}, the text drops the places ("1"), yet BCDToInt64 still gives back 10000 with
    // 4 decimals.
    const Case cases[] = {
        {2, -125, "-1.25"},
        {0, 0, "0"},
        {4, 10000, "1"},
        {3, 5, "0.005"},
        {0, std::numeric_limits<int64_t>::max(), "9223372036854775807"},
        {0, std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
        {18, std::numeric_limits<int64_t>::min(), "-9.223372036854775808"},
    };
    for (const Case& c : cases) {
        TBcd bcd;
        ASSERT_TRUE(Int64ToBCD(c.Decimals, bcd, c.Value));
        EXPECT_EQ(c.Text, BcdToStr(bcd)) << c.Value;
        // The output variables start at 1 and -1, so a call that leaves them untouched shows up as
        // a mismatch.
        int64_t value = 1;
        int decimals = -1;
        ASSERT_TRUE(BCDToInt64(bcd, value, decimals)) << c.Text;
        EXPECT_EQ(c.Value, value);
        EXPECT_EQ(c.Decimals, decimals);
    }
}

TEST(BCDConversions, EdgesOfTheRange) {
    TBcd bcd;
    int64_t value;
    int decimals;
    // -12.345 becomes -12345 with 3 decimals.
    ASSERT_TRUE(TryStrToBcd("-12.345", bcd));
    ASSERT_TRUE(BCDToInt64(bcd, value, decimals));
    EXPECT_EQ(-12345, value);
    EXPECT_EQ(3, decimals);
    // Precision 0 is zero.
    EXPECT_TRUE(BCDToInt64(TBcd{}, value, decimals));
    EXPECT_EQ(0, value);
    // Digits beyond 64 bits do not convert.
    ASSERT_TRUE(TryStrToBcd("9223372036854775808", bcd));
    EXPECT_FALSE(BCDToInt64(bcd, value, decimals));
    ASSERT_TRUE(TryStrToBcd("-9223372036854775808", bcd));
    EXPECT_TRUE(BCDToInt64(bcd, value, decimals));
    EXPECT_EQ(std::numeric_limits<int64_t>::min(), value);
    // Thirty digits cannot fit in 64 bits.
    ASSERT_TRUE(TryStrToBcd("123456789012345678901234567890", bcd));
    EXPECT_FALSE(BCDToInt64(bcd, value, decimals));

    long double extended = 0;
    ASSERT_TRUE(TryStrToBcd("1.25", bcd));
    ASSERT_TRUE(BCDToExtended(bcd, extended));
    // The extended value of 1.25 is compared as a double.
    EXPECT_DOUBLE_EQ(1.25, static_cast<double>(extended));
    ASSERT_TRUE(TryStrToBcd("0.000000000000000001", bcd));   // 18 places
    EXPECT_TRUE(BCDToExtended(bcd, extended));
    ASSERT_TRUE(TryStrToBcd("0.0000000000000000001", bcd));  // 19 places: beyond the table
    EXPECT_FALSE(BCDToExtended(bcd, extended));
}

// Scaled integers stay exact beyond a double's 2^53; dropped places round half away from zero;
// what 64 bits cannot hold, or no number, answers false.
TEST(ScaledIntegers, ExactConversions) {
    constexpr int64_t Min = std::numeric_limits<int64_t>::min(), Max = std::numeric_limits<int64_t>::max();
    struct Text {
        const char* Text;
        int Decimals;
        bool Ok;
        int64_t Value;
    };
    // 12345678901234.5 at 4 places is padded to 123456789012345000. ±1.5 rounds away to ±2, and
    // 0.005 at 2 places rounds up to 1 while 0.0049 gives 0. 5e-7 at 6 places is half a unit and
    // rounds to 1. 922337203685477.5808 at 4 places is 2^63 and overflows. Empty text, a bare
    // sign, two points, a bare exponent and trailing letters are all refused.
    const Text texts[] = {
        {"123456789012.345678", 6, true, 123456789012345678},
        {"-9876543210987.65432", 5, true, -987654321098765432},
        {"12345678901234.5", 4, true, 123456789012345000},
        {"+1.5", 0, true, 2},
        {"-1.5", 0, true, -2},
        {"0.0049", 2, true, 0},
        {"0.005", 2, true, 1},
        {".5", 1, true, 5},
        {"7.", 1, true, 70},
        {"1.25e3", 0, true, 1250},
        {"1.2345678901234568e+17", 0, true, 123456789012345680},
        {"5e-7", 6, true, 1},
        {"000.000", 6, true, 0},
        {"-9223372036854775808", 0, true, Min},
        {"9223372036854775807", 0, true, Max},
        {"9223372036854775808", 0, false, 0},
        {"922337203685477.5808", 4, false, 0},
        {"", 0, false, 0},
        {"-", 0, false, 0},
        {"1.2.3", 0, false, 0},
        {"1e", 0, false, 0},
        {"12abc", 0, false, 0},
    };
    for (const Text& c : texts) {
        int64_t value = 0;
        // The value is checked only where the conversion should succeed.
        EXPECT_EQ(DecimalTextToScaled(c.Text, c.Decimals, value), c.Ok) << c.Text;
        if (c.Ok) {
            EXPECT_EQ(value, c.Value) << c.Text;
        }
    }
    struct Rescale {
        int64_t Value;
        int From, To;
        bool Ok;
        int64_t Result;
    };
    // Going from 1 to 4 places multiplies by 1000 exactly, past 2^53. Going from 6 to 4 divides by
    // 100: ...456.78 rounds to ...457. -1.5 goes to -2 and 1.4 to 1. The minimum at 19 places is
    // about -0.92, which rounds to -1; at 40 places it is 0. The maximum times 10 overflows.
    const Rescale rescales[] = {
        {123456789012345, 1, 4, true, 123456789012345000},   // beyond 2^53, exact
        {123456789012345678, 6, 4, true, 1234567890123457},
        {-15, 1, 0, true, -2},
        {14, 1, 0, true, 1},
        {Min, 19, 0, true, -1},
        {Min, 40, 0, true, 0},
        {Max, 0, 1, false, 0},
    };
    for (const Rescale& c : rescales) {
        int64_t result = 0;
        EXPECT_EQ(RescaleInt64(c.Value, c.From, c.To, result), c.Ok) << c.Value;
        if (c.Ok) {
            EXPECT_EQ(result, c.Result) << c.Value;
        }
    }
    int64_t scaled = 0;
    // Every digit the double holds: its product with 10^6 would round to an even neighbour.
    ASSERT_TRUE(DoubleToScaled(9876543210.123457, 6, scaled));
    EXPECT_EQ(scaled, 9876543210123457);
    // -0.000001 at 6 places is -1 unit.
    ASSERT_TRUE(DoubleToScaled(-0.000001, 6, scaled));
    EXPECT_EQ(scaled, -1);
    // Values out of the 64-bit range, and NaN, answer false.
    EXPECT_FALSE(DoubleToScaled(1e300, 0, scaled));
    EXPECT_FALSE(DoubleToScaled(std::numeric_limits<double>::quiet_NaN(), 0, scaled));
}

TEST(TimeStamps, DateZeroIsTheTimeOfDayAlone) {
    // Time comes first: 43200000 ms is half a day, and date 0 adds nothing. DateDelta is date-time
    // 0, so DateDelta + 1 with noon gives 1.5.
    EXPECT_DOUBLE_EQ(0.5, SafeTimeStampToDateTime({43200000, 0}));
    EXPECT_DOUBLE_EQ(0.25, TimeMSecsToDateTime(21600000));
    EXPECT_DOUBLE_EQ(0.0, SafeTimeStampToDateTime({0, DateDelta}));
    EXPECT_DOUBLE_EQ(1.5, SafeTimeStampToDateTime({43200000, DateDelta + 1}));
    // Before 1899-12-30 the time of day counts away from zero.
    EXPECT_DOUBLE_EQ(-1.5, SafeTimeStampToDateTime({43200000, DateDelta - 1}));
    // A negative time of day is refused.
    EXPECT_THROW(SafeTimeStampToDateTime({-1, DateDelta}), EConvertError);
}

TEST(Numbers, SmallHelpers) {
    // The first argument is the high half: 1 × 2^32 + 2 = 4294967298. A low half of -1 counts as
    // 4294967295, and -1 in both halves is all bits set, -1.
    EXPECT_EQ(4294967298LL, MakeInt64(1, 2));
    EXPECT_EQ(-1, MakeInt64(-1, -1));
    EXPECT_EQ(4294967295LL, MakeInt64(0, -1));

    // The fraction is rounded with ties to even; the integer part stays.
    EXPECT_DOUBLE_EQ(2.12, static_cast<double>(RoundExtended(2.125L, 2)));
    EXPECT_DOUBLE_EQ(2.38, static_cast<double>(RoundExtended(2.375L, 2)));
    EXPECT_DOUBLE_EQ(-1.12, static_cast<double>(RoundExtended(-1.125L, 2)));
    // At 0 places, 2.5 goes to the even 2.
    EXPECT_DOUBLE_EQ(2.0, static_cast<double>(RoundExtended(2.5L, 0)));
    EXPECT_DOUBLE_EQ(1e-18, E10(-18));
    EXPECT_DOUBLE_EQ(1e18, E10(18));

    EXPECT_EQ(31, HexToInt("1F"));
    EXPECT_EQ(16, HexToInt("1f"));   // a lower-case letter counts as 0
    EXPECT_EQ(255, HexToInt("FF"));
    // Empty text gives 0.
    EXPECT_EQ(0, HexToInt(""));
    // Setting bit 3 of 0 gives 8; clearing bit 0 of 0xFF gives 0xFE.
    EXPECT_EQ(8, SetBit(0, 3, true));
    EXPECT_EQ(0xFE, SetBit(0xFF, 0, false));

    EXPECT_TRUE(IsZeroNumberText("0.00"));
    // Empty text does not count as zero.
    EXPECT_FALSE(IsZeroNumberText(""));
    EXPECT_FALSE(IsZeroNumberText("0.01"));
}

TEST(Numbers, RandomDigitsAndRanges) {
    for (int length : {1, 12, 40}) {
        std::string digits = RandomDigits(length);
        EXPECT_EQ(static_cast<size_t>(length), digits.size());
        EXPECT_EQ(std::string::npos, digits.find_first_not_of("0123456789")) << digits;
    }
    for (int i = 0; i < 200; ++i) {
        // Over 200 draws the result stays between 5 and 7, so the upper bound 8 is never returned.
        int r = RandomInRange(5, 8);
        EXPECT_GE(r, 5);
        EXPECT_LE(r, 7);
    }
}

TEST(ComponentFullName, OuterOwnerFirstUnnamedSkipped) {
    TComponent dm;
    dm.SetName("DM");
    // dm owns the unnamed component, which owns q1. The unnamed link is skipped and the named ones
    // are joined with a point, outermost first.
    TComponent* unnamed = new TComponent(&dm);
    TComponent* q1 = new TComponent(unnamed);
    q1->SetName("Q1");
    EXPECT_EQ("DM.Q1", ComponentFullName(q1));
    EXPECT_EQ("DM", ComponentFullName(&dm));
    EXPECT_EQ("", ComponentFullName(nullptr));
}

TEST(FormatNumericStr, DisplayFormats) {
    struct Case {
        const char* Format;
        const char* Number;
        const char* Expected;
    };
    // Sections split by ';' serve positive, negative and zero values; an empty negative section
    // leaves positives formatted. Rounding is half up on the decimal text, so 2.345 gives 2.35 and
    // 9.999 carries to 10.00. Literal text around the digits is kept, a format with no digit
    // placeholders comes back as it stands, and an empty format or number gives empty text.
    const Case cases[] = {
        {"#,##0.00", "1234.5", "1,234.50"},
        {"#,##0.00", "1234567.891", "1,234,567.89"},
        {"#,##0.00", "-1234567", "-1,234,567.00"},
        {"#,##0", "-1234.5", "-1,235"},
        {"0.00;(0.00)", "-3.4", "(3.40)"},
        {"0.00;(0.00)", "3.4", "3.40"},
        {"0.00;(0.00);zero", "0", "zero"},
        {"0.00;(0.00);zero", "0.5", "0.50"},
        {"0.00;(0.00)", "0", "0.00"},
        {".00", "0.5", ".50"},
        {".00", "-0.5", "-.50"},
        {"0.00", "2.345", "2.35"},
        {"0.00", "9.999", "10.00"},
        {"$0.00", "5", "$5.00"},
        {"0.00 EUR", "5", "5.00 EUR"},
        {"0.00 EUR", "2.345", "2.35 EUR"},
        {"0.00;(0.00)", "-123.456789", "(123.46)"},
        {"0.00;", "5", "5.00"},
        {"0", "7.5", "8"},
        {"no digits", "5", "no digits"},
        {"", "5", ""},
        {"0.00", "", ""},
    };
    for (const Case& c : cases) {
        // Starting from "stale" shows that the result is always overwritten, even when empty.
        std::string result = "stale";
        FormatNumericStr(c.Format, c.Number, false, result);
        EXPECT_EQ(c.Expected, result) << c.Format << " with " << c.Number;
    }
}

// Money and fixed texts of a currency: rounded half away from zero at the digits asked for,
// the symbol placed as the settings say, the lowest currency without overflow.
TEST(CurrToStrF, MoneyAndFixedForms) {
    struct Case {
        int64_t Scaled;
        TFloatFormat Format;
        int Digits;
        uint8_t CurrencyFormat, NegCurrFormat;
        const char* Expected;
    };
    // Values are scaled by 10^4, so 12345678 is 1234.5678, which shows as 1,234.57. -49 is
    // -0.0049, which rounds to $0.00 with no sign. The minimum is exact with 4 fixed places and
    // rounds to ...478 as money at 0 digits. The format bytes choose where the default "$" and the
    // sign go.
    const Case cases[] = {
        {12345678, ffCurrency, 2, 0, 0, "$1,234.57"},
        {-12345678, ffCurrency, 2, 0, 0, "($1,234.57)"},
        {-12345678, ffFixed, 2, 0, 0, "-1234.57"},
        {12345, ffCurrency, 0, 3, 0, "1 $"},
        {-5000, ffCurrency, 0, 0, 1, "-$1"},
        {-49, ffCurrency, 2, 0, 1, "$0.00"},
        {-12345, ffCurrency, 1, 0, 15, "(1.2 $)"},
        {-12345, ffCurrency, 3, 0, 8, "-1.235 $"},
        {10001, ffFixed, 6, 0, 0, "1.000100"},
        {INT64_MIN, ffFixed, 4, 0, 0, "-922337203685477.5808"},
        {INT64_MIN, ffCurrency, 0, 0, 0, "($922,337,203,685,478)"},
    };
    for (const Case& c : cases) {
        FormatSettings.CurrencyFormat = c.CurrencyFormat;
        FormatSettings.NegCurrFormat = c.NegCurrFormat;
        const std::string text = CurrToStrF(Currency::FromScaled(c.Scaled), c.Format, c.Digits);
        // The defaults are restored before the check, so a failed case leaves no settings behind.
        FormatSettings = TFormatSettings{};
        EXPECT_EQ(text, c.Expected) << c.Scaled << " " << c.Digits;
    }
    // Every digit of a BCD, and a currency's four decimals, reach the format.
    TBcd bcd;
    ASSERT_TRUE(TryStrToBcd("-12345678901234567890.125", bcd));
    // All 23 integer digits of the BCD survive, and .125 rounds to .13.
    EXPECT_EQ(FormatBcd("#,##0.00", bcd), "-12,345,678,901,234,567,890.13");
    // -5 scaled is -0.0005, which rounds away to -0.001.
    EXPECT_EQ(FormatCurr("0.000", Currency::FromScaled(-5)), "-0.001");
}

// A data set whose old values cannot be read.
class TNoOldValues : public test::TVectorDataSet {
public:
    using TVectorDataSet::GetFieldData;
    bool GetFieldData(TField* Field, void* Buffer) override {
        // Any read in the dsOldValue state raises, whatever the field.
        if (State() == dsOldValue) throw EDatabaseError("no old values");
        return TVectorDataSet::GetFieldData(Field, Buffer);
    }
};

TEST(StdFuncs, RawFieldDataReadsTheOldValueInItsState) {
    TNoOldValues ds;
    ds.Columns = {{"ID", ftInteger}, {"PRICE", ftBCD, 2}};
    TBcd price;
    ASSERT_TRUE(TryStrToBcd("12.34", price));
    ds.Source = {{Variant(int32_t{1}), Variant(price)}, {Variant(int32_t{2}), Variant::Null()}};
    ds.Open();
    TField* field = ds.FieldByName("PRICE");
    // The edit leaves PRICE at 56.78 over a stored 12.34; reading the current value answers the
    // edit.
    ds.Edit();
    field->SetAsString("56.78");
    Variant value;
    BCDFieldValueToVariant(field, false, value);
    EXPECT_EQ("56.78", value.AsString());
    // The old-value read goes through the dsOldValue state and raises there.
    EXPECT_THROW(BCDFieldValueToVariant(field, true, value), EDatabaseError);
    EXPECT_EQ(dsEdit, ds.State()) << "the state comes back after a read that raised";
    ds.Cancel();

    test::TVectorDataSet plain;
    plain.Columns = ds.Columns;
    plain.Source = ds.Source;
    plain.Open();
    TField* stored = plain.FieldByName("PRICE");
    plain.Edit();
    stored->SetAsString("56.78");
    // On the plain data set, the old value is the stored 12.34, and the state returns to dsEdit.
    BCDFieldValueToVariant(stored, true, value);
    EXPECT_EQ("12.34", value.AsString());
    EXPECT_EQ(dsEdit, plain.State());
    plain.Cancel();
    // The second row's PRICE is null, so the Variant comes back empty.
    plain.Next();
    BCDFieldValueToVariant(stored, false, value);
    EXPECT_TRUE(value.IsEmpty()) << "no data";
}

} // namespace
} // namespace qnl
