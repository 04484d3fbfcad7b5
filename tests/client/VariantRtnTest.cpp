// Variant comparison across kinds, Null and text, and the array walks.
#include "client/VariantRtn.h"

#include "platform/Exceptions.h"
#include "platform/VariantConv.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qnl {
namespace {

Variant Int(int32_t V) { return Variant(V); }
Variant I64(int64_t V) { return Variant(V); }
Variant Dbl(double V) { return Variant(V); }
// V is scaled by 10000 and truncated to an integer, so 1.25 becomes 12500.
Variant Curr(double V) { return Variant(Currency::FromScaled(static_cast<int64_t>(V * 10000))); }
// An integer value stored under the given kind, such as 255 as a Byte.
Variant Kind(int64_t V, TVarType T) { return Variant::FromInteger(V, T); }
Variant Wide(const char16_t* S) { return Variant(std::u16string(S)); }

// A text that fails to parse records a test failure and leaves the default TBcd.
TBcd Bcd(const char* Text) {
    TBcd b;
    EXPECT_TRUE(TryStrToBcd(Text, b));
    return b;
}

struct TCase {
    const char* What;
    Variant A;
    Variant B;
    int Expected;
};

TEST(CompareVariants, AnswersByValueAcrossKinds) {
    // Numbers of any kind compare by value; Doubles 1e-12 apart count as equal, but 1e-9 apart do
    // not. With a number on the left, text on the right is parsed as a number. With text on the
    // left, the other side is compared as text, so 10 sorts before 9. Text compares by bytes, so
    // 0xC3 sorts after z (0x7A). A Boolean against an Integer, and Empty, answer 0.
    const TCase cases[] = {
        {"Integer 3 and Double 3.0", Int(3), Dbl(3.0), 0},
        {"Double 1 and 1 + 1e-12 (tolerance)", Dbl(1.0), Dbl(1.0 + 1e-12), 0},
        {"Double 1 and 1 + 1e-9", Dbl(1.0), Dbl(1.0 + 1e-9), -1},
        {"Integer 2 and Int64 3", Int(2), I64(3), -1},
        {"Int64 beyond 32 bits", I64(5000000000LL), Int(7), 1},
        {"Smallint and Byte", Kind(-1, varSmallint), Kind(255, varByte), -1},
        {"LongWord is unsigned", Kind(4294967295LL, varLongWord), Int(-1), 1},
        {"ShortInt and Word", Kind(-128, varShortInt), Kind(0, varWord), -1},
        {"Integer 2 and Currency 2.0", Int(2), Curr(2.0), 0},
        {"Integer 2 and Currency 2.0001", Int(2), Curr(2.0001), -1},
        {"Currency 2.0 and Double 2.0", Curr(2.0), Dbl(2.0), 0},
        {"Currency 2.5 and Integer 2", Curr(2.5), Int(2), 1},
        {"Currency and Currency", Curr(-1.25), Curr(-1.5), 1},
        {"Currency and LongWord", Curr(1.0), Kind(4294967295LL, varLongWord), -1},
        {"Currency and text", Curr(1.5), Variant("1.5"), 0},
        {"huge Int64 against Currency does not overflow", I64(INT64_MAX), Curr(1.0), 1},
        {"Single and Double", Variant::FromSingle(0.5f), Dbl(0.5), 0},
        {"Date and Double", Variant::FromDate(45000.5), Dbl(45000.5), 0},
        {"Date and later Date", Variant::FromDate(45000.0), Variant::FromDate(45000.25), -1},
        {"Integer 5 and text 5", Int(5), Variant("5"), 0},
        {"Integer 5 and text 5.0", Int(5), Variant("5.0"), 0},
        {"Integer 5 and wide text 6", Int(5), Wide(u"6"), -1},
        {"Int64 5 and text 5", I64(5), Variant("5"), 0},
        {"Double and text with exponent", Dbl(1500), Variant("1.5E3"), 0},
        {"text b and text a", Variant("b"), Variant("a"), 1},
        {"text and wide text, same letter", Variant("a"), Wide(u"a"), 0},
        {"wide text and text", Wide(u"B"), Variant("a"), -1},                 // ordinal: 'B' < 'a'
        {"text is compared by bytes", Variant("\xC3\xA9"), Variant("z"), 1},
        {"text and Integer: the number as text", Variant("10"), Int(9), -1},  // "10" < "9"
        {"Integer and Boolean: not comparable", Int(1), Variant(true), 0},
        {"Integer and BCD by value", Int(12), Variant(Bcd("12.5")), -1},
        {"BCD and Integer by value", Variant(Bcd("12.5")), Int(12), 1},
        {"Boolean and Boolean", Variant(false), Variant(true), -1},
        {"Integer and Empty", Int(1), Variant(), 0},
    };
    for (const TCase& c : cases) EXPECT_EQ(c.Expected, CompareVariants(c.A, c.B)) << c.What;
}

// Null sorts below even empty text, false, zero and -1e300, on either side; two Nulls are equal.
TEST(CompareVariants, NullSortsBeforeEveryValueFromBothSides) {
    const Variant values[] = {Int(-5), I64(0), Dbl(-1e300), Curr(0), Variant::FromDate(0), Variant(""),
                              Wide(u""), Kind(0, varByte), Variant(false), Variant(Bcd("0"))};
    for (const Variant& v : values) {
        EXPECT_EQ(-1, CompareVariants(Variant::Null(), v)) << v.VarType();
        EXPECT_EQ(1, CompareVariants(v, Variant::Null())) << v.VarType();
    }
    EXPECT_EQ(0, CompareVariants(Variant::Null(), Variant::Null()));
}

// Text on the right that is no number raises EConvertError, empty wide text included; with '.' as
// separator, 5,0 fails against Currency.
TEST(CompareVariants, TextThatIsNotANumberRaisesTheConversionError) {
    EXPECT_THROW(CompareVariants(Int(5), Variant("x")), EConvertError);
    EXPECT_THROW(CompareVariants(Dbl(5), Wide(u"")), EConvertError);
    EXPECT_THROW(CompareVariants(Curr(5), Variant("5,0")), EConvertError);
    // The 64-bit comparer reads text as an integer.
    EXPECT_THROW(CompareVariants(I64(5), Variant("5.0")), EConvertError);
    // The message quotes the text and names the target: floating point for an Integer left side,
    // integer for an Int64 one.
    try {
        CompareVariants(Int(5), Variant("x"));
    } catch (const EConvertError& e) {
        EXPECT_STREQ("'x' is not a valid floating point value", e.what());
    }
    try {
        CompareVariants(I64(5), Variant("5.0"));
    } catch (const EConvertError& e) {
        EXPECT_STREQ("'5.0' is not a valid integer value", e.what());
    }
}

// Text is parsed with the global DecimalSeparator, so after switching to ',' the text 2,5 reads as
// 2.5 and 2.5 fails.
TEST(CompareVariants, TheDecimalSeparatorOfTheSettingsReadsText) {
    const char saved = FormatSettings.DecimalSeparator;
    FormatSettings.DecimalSeparator = ',';
    EXPECT_EQ(0, CompareVariants(Dbl(2.5), Variant("2,5")));
    EXPECT_THROW(CompareVariants(Dbl(2.5), Variant("2.5")), EConvertError);
    EXPECT_EQ(0, CompareVariants(Variant("2,5"), Dbl(2.5)));   // the Double shown with ","
    // Restored so later tests parse with the separator they started with.
    FormatSettings.DecimalSeparator = saved;
}

Variant Array1(std::initializer_list<Variant> Items) {
    // Each bound pair is a low bound and an element count, so the array runs from 0 to size-1; a
    // one-item array has only index 0.
    Variant a = Variant::CreateArray({{0, static_cast<int>(Items.size())}}, varVariant);
    int i = 0;
    for (const Variant& v : Items) a.PutElement({i++}, v);
    return a;
}

// Each kind read through the address in its own width gives the value back; the kinds whose
// value has no address of that form answer nil.
TEST(VarDataPtr, PointsAtTheValueInItsKindsWidth) {
    // Copies as many bytes as the Sample's type holds from the returned address; the Sample only
    // fixes that type.
    const auto read = [](const Variant& V, auto Sample) {
        const void* p = VarDataPtr(V);
        EXPECT_NE(p, nullptr) << V.VarType();
        decltype(Sample) value{};
        if (p) std::memcpy(&value, p, sizeof value);
        return value;
    };
    EXPECT_EQ(read(Kind(-2, varSmallint), int16_t{}), -2);
    EXPECT_EQ(read(Int(-70000), int32_t{}), -70000);
    EXPECT_EQ(read(Kind(-5, varShortInt), int8_t{}), -5);
    EXPECT_EQ(read(Kind(200, varByte), uint8_t{}), 200);
    EXPECT_EQ(read(Kind(65000, varWord), uint16_t{}), 65000);
    EXPECT_EQ(read(Kind(4000000000LL, varLongWord), uint32_t{}), 4000000000U);
    EXPECT_EQ(read(I64(-5000000000LL), int64_t{}), -5000000000LL);
    EXPECT_EQ(read(Dbl(2.5), double{}), 2.5);
    EXPECT_EQ(read(Variant::FromSingle(-1.1f), float{}), -1.1f);
    EXPECT_EQ(read(Variant::FromDate(45000.25), double{}), 45000.25);
    // Currency is stored scaled by 10000, so 1.25 reads as 12500.
    EXPECT_EQ(read(Curr(1.25), int64_t{}), 12500);
    EXPECT_EQ(read(Variant(true), bool{}), true);

    const Variant text("abc");
    // For 8-bit text the address is the string's own buffer.
    EXPECT_EQ(VarDataPtr(text), text.AsString().c_str());
    EXPECT_STREQ(static_cast<const char*>(VarDataPtr(text)), "abc");
    const Variant wide = Wide(u"\u00e4b");
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(VarDataPtr(wide))), u"\u00e4b");

    // Empty, Null, BCD and array values have no such address.
    for (const Variant& none : {Variant(), Variant::Null(), Variant(Bcd("1.5")), Array1({Int(1)})})
        EXPECT_EQ(VarDataPtr(none), nullptr) << none.VarType();
}

TEST(VarArraysEqual, ComparesElementsDownFromTheHighIndex) {
    // The third argument is the highest index compared, walking down to 0. Integer 1 equals Double
    // 1.0, while Null does not equal 0.
    EXPECT_TRUE(VarArraysEqual(Array1({Int(1), Variant(), Variant("x")}),
                               Array1({Dbl(1.0), Variant::Null(), Variant("x")}), 2));   // Empty counts as Null
    EXPECT_FALSE(VarArraysEqual(Array1({Int(1), Variant::Null()}), Array1({Int(1), Int(0)}), 1));
    EXPECT_FALSE(VarArraysEqual(Array1({Int(1), Int(2)}), Array1({Int(1), Int(3)}), 1));
    EXPECT_TRUE(VarArraysEqual(Array1({Int(1), Int(2)}), Array1({Int(1), Int(3)}), 0));   // only index 0
    // A high index of -1 compares nothing, so two empty arrays are equal.
    EXPECT_TRUE(VarArraysEqual(Array1({}), Array1({}), -1));
    // Errors (an index beyond the array, text that is no number) answer false.
    EXPECT_FALSE(VarArraysEqual(Array1({Int(1)}), Array1({Int(1)}), 1));
    EXPECT_FALSE(VarArraysEqual(Array1({Int(1)}), Array1({Variant("x")}), 0));
    // A value that is not an array answers false like the error cases.
    EXPECT_FALSE(VarArraysEqual(Int(1), Int(1), 0));
}

TEST(VarArrayWalk, TheOdometerMovesTheLastDimensionFastest) {
    // The pairs {0,2} and {0,3} give indices 0..1 and 0..2, six positions in all.
    Variant a = Variant::CreateArray({{0, 2}, {0, 3}}, varInteger);
    std::vector<int> indices = {0, 0};
    std::vector<std::vector<int>> seen = {indices};
    while (VarArrayNextIndex(a, indices)) seen.push_back(indices);
    // The last index moves first; after the last position NextIndex answers false and the indices
    // wrap back to the low bounds.
    EXPECT_EQ((std::vector<std::vector<int>>{{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}}), seen);
    EXPECT_EQ((std::vector<int>{0, 0}), indices);   // wrapped back to the low bounds
}

TEST(VarArrayWalk, ForEachVisitsWithBoundsAndStopsWhenAsked) {
    // The pairs give bounds 1..2 and -1..0; the loops fill them row by row with 0 to 3.
    Variant a = Variant::CreateArray({{1, 2}, {-1, 2}}, varInteger);
    int n = 0;
    for (int i = 1; i <= 2; ++i)
        for (int j = -1; j <= 0; ++j) a.PutElement({i, j}, Int(n++));
    std::vector<int64_t> values;
    int highDim = -1;
    // The callback gets each element, its indices, a Continue flag and the last dimension's
    // number, 1 for two dimensions; a full walk answers true.
    EXPECT_TRUE(VarArrayForEach(a, [&](const Variant& E, const std::vector<int>&, bool&, int HighDim) {
        values.push_back(E.AsInt64());
        highDim = HighDim;
    }));
    EXPECT_EQ((std::vector<int64_t>{0, 1, 2, 3}), values);
    EXPECT_EQ(1, highDim);

    std::vector<int> stoppedAt;
    // Clearing Continue stops after the current visit and makes ForEach answer false; value 2 sits
    // at {2, -1}.
    EXPECT_FALSE(VarArrayForEach(a, [&](const Variant& E, const std::vector<int>& Indices, bool& Continue, int) {
        if (E.AsInt64() == 2) {
            Continue = false;
            stoppedAt = Indices;
        }
    }));
    EXPECT_EQ((std::vector<int>{2, -1}), stoppedAt);
    // A non-array value or an empty callback answers false without visiting.
    EXPECT_FALSE(VarArrayForEach(Int(1), [](const Variant&, const std::vector<int>&, bool&, int) {}));
    EXPECT_FALSE(VarArrayForEach(a, nullptr));
}

TEST(VarArrayWalk, ForEachModifyWritesTheOneNewValueBack) {
    Variant a = Array1({Int(1), Int(2), Int(3), Int(4)});
    // The visit sets a value only at index 1; index 0 gets the initial Empty and later
    // elements keep receiving what index 1 left.
    EXPECT_FALSE(VarArrayForEachModify(a, [](const Variant&, const std::vector<int>& Indices, bool& Continue,
                                             Variant& NewValue) {
        if (Indices[0] == 1) NewValue = Variant("x");
        // Stopping the walk at index 3 makes ForEachModify answer false.
        if (Indices[0] == 3) Continue = false;
    }));
    EXPECT_TRUE(a.GetElement({0}).IsEmpty());
    EXPECT_EQ("x", a.GetElement({1}).AsString());
    EXPECT_EQ("x", a.GetElement({2}).AsString());
    EXPECT_EQ(4, a.GetElement({3}).AsInt64());   // the stopping visit writes nothing
    // A value that is not an array raises std::out_of_range.
    Variant notArray = Int(1);
    EXPECT_THROW(VarArrayForEachModify(notArray, [](const Variant&, const std::vector<int>&, bool&, Variant&) {}),
                 std::out_of_range);
}

} // namespace
} // namespace qnl
