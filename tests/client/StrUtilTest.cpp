/*
 * Checks the client's string helpers with tables of inputs and expected results. The areas covered
 * are identifier quoting against the sorted reserved-word list, ASCII-only case folding,
 * LIKE-style masks over 8-bit and UTF-16 text, 1-based word, position and range helpers, quote
 * stripping and trimming, Variant trimming and UTF-8 decoding, string-list filtering, GUID text,
 * and date/time text normalization. Each table loop streams the failing input after its check, so
 * a failure names its case. The date test snapshots the global FormatSettings and checks they are
 * unchanged after calls that throw.
 */
#include "client/StrUtil.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/VariantConv.h"

#include <gtest/gtest.h>

using namespace qnl;

// Reserved words such as ORDER, CHAR, ROWS and INT64 need quotes, while a longer word such as
// ORDERS does not. A leading digit, $ or _, a dash, a space, any lower-case letter or a byte above
// ASCII also force quotes. $ and _ after the first character do not, and neither does an already
// double-quoted name or the empty string.
TEST(StrUtil, NeedQuoteDecisions) {
    struct Case {
        const char* Id;
        bool Quote;
    } cases[] = {
        {"ORDER", true},    {"ORDERS", false},  {"1A", true},     {"A-B", true},       {"Name", true},
        {"A", false},       {"\"a b\"", false}, {"CHAR", true},   {"CUST_NO", false},  {"", false},
        {"A1", false},      {"A$", false},      {"$A", true},     {"_A", true},        {"ROWS", true},
        {"INT64", true},    {"SUBSTRING", true}, {"GEN_ID", true}, {"X_", false},      {"AA", false},
        {"ZZTOP", false},   {"YEARDAY", true},  {"FREE_IT", true}, {"ACTIVE", true},   {"A B", true},
        {"ORDER\xe4", true},
    };
    for (const Case& c : cases) EXPECT_EQ(NeedQuote(c.Id), c.Quote) << c.Id;
}

// Lower-case letters are accepted here, so Customer passes. But order, rows and Int64 still match
// reserved words in any case, and a space or a leading digit still needs quotes.
TEST(StrUtil, NeedQuoteNoCaseAcceptsLowerCaseLetters) {
    struct Case {
        const char* Id;
        bool Quote;
    } cases[] = {{"order", true}, {"Order", true}, {"Customer", false}, {"cust no", true}, {"rows", true},
                 {"Int64", true}, {"x", false},    {"1a", true}};
    for (const Case& c : cases) EXPECT_EQ(NeedQuoteNoCase(c.Id), c.Quote) << c.Id;
}

TEST(StrUtil, EveryReservedWordIsFoundThroughItsLetterPairIndex) {
    const TStringList& words = ReservedWords();
    ASSERT_EQ(words.Count(), 307);   // ROWS stands twice
    // Neighbours compare with CompareText at most equal, so the list is ascending without regard
    // to case, and the duplicate ROWS pair passes.
    for (int i = 1; i < words.Count(); ++i) EXPECT_LE(CompareText(words[i - 1], words[i]), 0);
    for (int i = 0; i < words.Count(); ++i) {
        const std::string& w = words[i];
        // The range looked up by a word's first two characters must hold the word's own index,
        // with From and To both inclusive: From <= i <= To.
        const TReservedWordRange r = ReservedWordRange(w[0], w[1]);
        EXPECT_LE(r.From, i) << w;
        EXPECT_GE(r.To, i) << w;
        // Each reserved word needs quotes as written, and its lower-case form needs them from
        // NeedQuoteNoCase as a reserved word.
        EXPECT_TRUE(NeedQuote(w)) << w;
        std::string lower = w;
        LowerCaseInPlace(lower);
        EXPECT_TRUE(NeedQuoteNoCase(lower)) << lower;
        EXPECT_TRUE(NeedQuote(lower)) << lower;   // lower case alone needs quotes
    }
    // Pairs without a word answer an empty range.
    EXPECT_EQ(ReservedWordRange('Q', 'Q').From, 0);
    EXPECT_EQ(ReservedWordRange('Q', 'Q').To, 0);
}

// With CaseSensitive false, only A-Z and a-z fold. '@' (0x40) and '`' (0x60), '[' and '{', and the
// bytes 0xC4 and 0xE4 each differ by 0x20, just as 'A' and 'a' do, yet stay unequal. A prefix does
// not match the longer text, and two empty texts are equal.
TEST(StrUtil, EqualStrFoldsOnlyAsciiLetters) {
    struct Case {
        const char* A;
        const char* B;
        bool CaseSensitive;
        bool Equal;
    } cases[] = {
        {"Customer", "CUSTOMER", false, true}, {"Customer", "CUSTOMER", true, false}, {"@", "`", false, false},
        {"1", "Q", false, false},              {"[", "{", false, false},              {"abc", "abd", false, false},
        {"ab", "abc", false, false},           {"", "", false, true},                 {"a_1", "A_1", false, true},
        {"\xc4", "\xe4", false, false},
    };
    for (const Case& c : cases) EXPECT_EQ(EqualStr(c.A, c.B, c.CaseSensitive), c.Equal) << c.A << " / " << c.B;
}

// '%' matches any run of characters, including none, and '_' matches exactly one. Other characters
// match themselves case-sensitively, and the whole text must be used. ABCBC against %BC succeeds
// by letting % take ABC. ACXB against A%C fails because the text does not end in C.
TEST(StrUtil, SQLMaskCompareMatchesLike) {
    struct Case {
        const char* S;
        const char* Mask;
        bool Match;
    } cases[] = {
        {"ABC", "A%", true},    {"ABC", "A_C", true},   {"ABC", "%C", true},    {"", "%", true},
        {"ABC", "a%", false},   {"ABC", "%_C", true},   {"ABC", "%B_", true},   {"ABC", "%%C", true},
        {"ABC", "%_", true},    {"ABC", "___", true},   {"ABC", "____", false}, {"ABC", "_", false},
        {"ABC", "%D", false},   {"AB", "A_C", false},   {"A", "A%%", true},     {"", "%%", true},
        {"ABC", "ABC", true},   {"ABC", "AB", false},   {"ABCBC", "%BC", true}, {"ABXC", "A%C", true},
        {"ACXB", "A%C", false}, {"", "_", false},       {"", "A", false},       {"AXBXC", "A%B%C", true},
        {"AXCXB", "A%B%C", false},
        // "*" and "?" are plain characters, as in the server's LIKE.
        {"A*B", "A*?*B", false}, {"A*?*B", "A*?*B", true}, {"A**B", "A**B", true}, {"A*B", "A**B", false},
        {"A*", "A**", false},    {"A?", "A_", true},       {"AB", "A?", false},
    };
    for (const Case& c : cases) EXPECT_EQ(SQLMaskCompare(c.S, c.Mask), c.Match) << c.S << " LIKE " << c.Mask;
    // The UTF-16 form keeps the same rules and does not fold case beyond ASCII either.
    EXPECT_TRUE(SQLMaskCompareW(u"\u00c4BC", u"%_C"));
    EXPECT_FALSE(SQLMaskCompareW(u"\u00c4BC", u"\u00e4%"));
    // A wide text is matched by characters: "_" is one, whatever its UTF-8 length.
    EXPECT_TRUE(SQLMaskCompareW(u"Zo\u00eb", u"Zo_"));
    EXPECT_FALSE(SQLMaskCompareW(u"Zo\u00eb", u"Zo__"));
    EXPECT_TRUE(SQLMaskCompareW(u"a\u20acb", u"a_b"));
    // The character between a and b is a surrogate pair of two UTF-16 units, yet one '_' consumes
    // both.
    EXPECT_TRUE(SQLMaskCompareW(u"a\U0001F600b", u"a_b"));
    // With two such pairs, one match has % take the first pair and _ the second before y.
    EXPECT_TRUE(SQLMaskCompareW(u"x\U0001F600\U0001F600y", u"%_y"));
    // Masks of any length are read without recursion.
    const std::string text(200000, 'a');
    // 200000 underscores need exactly 200000 characters, so one underscore more fails.
    EXPECT_TRUE(SQLMaskCompare(text, std::string(200000, '_')));
    EXPECT_FALSE(SQLMaskCompare(text, std::string(200001, '_')));
    std::string mask;
    // The mask is 50000 'a%' pairs; the 200000-character text holds an a for every pair, and the
    // last % takes the rest.
    for (int i = 0; i < 50000; ++i) mask += "a%";
    EXPECT_TRUE(SQLMaskCompare(text, mask));
    // The literal part of the mask needs 2000 a's but the text has only 1000; a trailing % cannot
    // supply characters.
    EXPECT_FALSE(SQLMaskCompare(std::string(1000, 'a'), std::string(2000, 'a') + "%"));
}

TEST(StrUtil, WordRoutines) {
    // Words are counted from 1, a run of separators is one break, and leading separators are
    // skipped. Word 2 of a,,b is b, while words 3 and 0 are empty. The test expects a text made
    // only of separators to come back whole as word 1.
    const TCharSet comma = MakeCharSet(",");
    EXPECT_EQ(ExtractWord(2, "a,,b", comma), "b");
    EXPECT_EQ(ExtractWord(3, "a,,b", comma), "");
    EXPECT_EQ(ExtractWord(1, ",,", comma), ",,");
    EXPECT_EQ(ExtractWord(1, "", comma), "");
    EXPECT_EQ(ExtractWord(0, "a,b", comma), "");
    EXPECT_EQ(ExtractWord(1, ",,first,", comma), "first");
    // Only non-empty words count, so a,,b gives 2 and a text of separators gives 0.
    EXPECT_EQ(WordCount("a,,b", comma), 2);
    EXPECT_EQ(WordCount(",,", comma), 0);
    EXPECT_EQ(WordCount(",x,y,z", comma), 3);

    const TCharSet sep = MakeCharSet(" ,()");
    // A rejected occurrence does not stop the search.
    EXPECT_EQ(PosWholeWord("ID", "PID, IDX, ID", sep, sep), 11);
    // The start and end of the text count as boundaries, but the S after ID in IDS does not.
    EXPECT_EQ(PosWholeWord("ID", "ID", sep, sep), 1);
    EXPECT_EQ(PosWholeWord("ID", "IDS", sep, sep), 0);
    // The needle is compared without case, so id finds Id at 13, after the occurrence inside pid
    // is rejected.
    EXPECT_EQ(PosWholeWordUpper("id", "select pid, Id from t", sep, sep, false), 13);

    // Matches are replaced left to right without overlap, so AAA gives B followed by the leftover
    // A. An empty or absent pattern leaves the text as is.
    EXPECT_EQ(ReplaceStr("AAA", "AA", "B"), "BA");
    EXPECT_EQ(ReplaceStr("abc", "", "x"), "abc");
    EXPECT_EQ(ReplaceStr("abc", "z", "x"), "abc");
    EXPECT_EQ(ReplaceStr("a.b.c", ".", "--"), "a--b--c");
    EXPECT_EQ(ReplaceStr("xAyA", "A", ""), "xy");
    EXPECT_EQ(ReplaceStr("ab", "ab", "cd"), "cd");
    // Matching ignores ASCII case, but the replacement goes in exactly as given.
    EXPECT_EQ(ReplaceStrNoCase("select a From t", "FROM", "from", false), "select a from t");
    EXPECT_EQ(ReplaceStrNoCase("x\xe4y", "\xc4", "-", false), "x\xe4y");   // no folding beyond ASCII
    // Start and end are 1-based and inclusive. In aaaa, positions 2..3 give abba. With aa over
    // 2..4, the pair at 2-3 is replaced and the single a at 4 is too short, giving aba.
    EXPECT_EQ(ReplaceInRange("aaaa", "a", "b", 2, 3), "abba");
    EXPECT_EQ(ReplaceInRange("aaaa", "aa", "b", 2, 4), "aba");

    std::string name, value;
    // The split is at the first '=', so the value keeps its own '='. Without any '=', the whole
    // text is the name and the value is empty, which ValueAfterEquals also answers.
    SplitNameValue("Key=a=b", name, value);
    EXPECT_EQ(name, "Key");
    EXPECT_EQ(value, "a=b");
    SplitNameValue("Key", name, value);
    EXPECT_EQ(name, "Key");
    EXPECT_EQ(value, "");
    EXPECT_EQ(ValueAfterEquals("none"), "");
}

// Surrounding blanks go first, then outer quotes. A lone quote, a quote at one end only, blank
// text, and text whose trailing control byte is not trimmed come back unchanged. Two quotes alone
// give the empty text.
TEST(StrUtil, StripQuotes) {
    struct Case {
        const char* S;
        const char* Result;
    } cases[] = {
        {"'abc'", "abc"}, {"  \"a b\" \r\n", "a b"}, {"abc", "abc"},     {"'", "'"},     {"x'", "x'"},
        {"\"'a'\"", "'a'"}, {"\"'a'", "a"},          {"   ", "   "},     {"''", ""},      {"'a'\x01", "'a'\x01"},
        {"'a\"", "'a\""},
    };
    for (const Case& c : cases) EXPECT_EQ(StripQuotes(c.S), c.Result) << c.S;
}

TEST(StrUtil, TrimCopyAndTests) {
    // TrimBounds gives 1-based first and last non-blank positions. Empty text gives 0 and 0, and
    // all-blank text gives first 1 past last 0, an empty span. The trailing tab of ' ab' plus tab
    // is blank, giving 2 and 3.
    int first = -1, last = -1;
    TrimBounds("", first, last);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 0);
    TrimBounds("   ", first, last);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 0);
    TrimBounds(" ab\t", first, last);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 3);
    // CR, LF, tab and spaces go at both ends; inner blanks stay.
    EXPECT_EQ(FastTrim("\r\n x y \t"), "x y");
    EXPECT_EQ(FastTrim(" \n "), "");
    EXPECT_EQ(FastTrim(""), "");
    std::string s = "ab  ";
    TrimRightSpacesInPlace(s);
    EXPECT_EQ(s, "ab");
    s = "ab\t";
    TrimRightSpacesInPlace(s);   // spaces only
    EXPECT_EQ(s, "ab\t");

    // A 1-based start and a count clipped to the text: start 5, count 10 of abcdef gives ef. A
    // start past the end or a zero count gives empty text.
    EXPECT_EQ(FastCopy("abcdef", 2, 3), "bcd");
    EXPECT_EQ(FastCopy("abcdef", 5, 10), "ef");
    EXPECT_EQ(FastCopy("abcdef", 7, 1), "");
    EXPECT_EQ(FastCopy("abcdef", 1, 0), "");
    s = "select";
    // The arguments are 1-based first and last positions, so (2, 3) raises e and l. A last
    // position of 0 runs to the end, so (5, 0) raises c and t.
    UpperCaseRangeInPlace(s, 2, 3);
    EXPECT_EQ(s, "sELect");
    UpperCaseRangeInPlace(s, 5, 0);
    EXPECT_EQ(s, "sELeCT");

    struct NumCase {
        const char* S;
        bool Numeric;
    } nums[] = {{"+-12.5", true}, {"-", false}, {"1e5", false}, {"", false}, {"007", true}, {"1-2", false}};
    // Only digits, '.' and leading signs pass: +-12.5 and 007 are numeric. A sign inside (1-2), an
    // exponent, a lone sign and the empty text are not.
    for (const NumCase& c : nums) EXPECT_EQ(IsNumericStr(c.S), c.Numeric) << c.S;

    // OLD_, NEW_ and MAS_ match in any case but need at least one character after the underscore;
    // OLDX_A lacks the prefix.
    EXPECT_TRUE(IsOldParamName("old_x"));
    EXPECT_FALSE(IsOldParamName("OLD_"));
    EXPECT_FALSE(IsOldParamName("OLDX_A"));
    EXPECT_TRUE(IsNewParamName("New_ID"));
    EXPECT_TRUE(IsMasParamName("MaS_ID"));
    EXPECT_FALSE(IsMasParamName("NEW_ID"));
    // Tab, CR and LF count as blank; a letter among spaces does not.
    EXPECT_TRUE(EmptyOrBlank(" \t\r\n"));
    EXPECT_FALSE(IsBlankStr(" x "));
    // The search starts at a 1-based position: from 3, the next a in banana is at 4. A start past
    // the end answers 0.
    EXPECT_EQ(CharPosFrom('a', "banana", 3), 4);
    EXPECT_EQ(CharPosFrom('a', "banana", 7), 0);
    // The whole match must also end by the limit: from 1 with limit 4, na at 3-4 fits.
    EXPECT_EQ(PosFromLimit("na", "banana", 1, 4), 3);
    EXPECT_EQ(PosFromLimit("na", "banana", 4, 5), 0);   // would end past the limit
    EXPECT_EQ(PosFrom("na", "banana", 4), 5);
    // One-, two-, three- and four-byte UTF-8 sequences decode; the four-byte one becomes a
    // surrogate pair.
    EXPECT_EQ(Utf8DecodeStr("a\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80"), u"a\u00e4\u20ac\U0001F600");
}

// Only spaces go, and the value's kind decides the result's: wide text stays wide, everything
// else becomes 8-bit text; UTF-8 decoding reads any value through its text.
TEST(StrUtil, VariantTrimmingAndUtf8Decoding) {
    // Each row holds the value, its right-trimmed form, whose kind must also match, and its text
    // decoded as UTF-8 without trimming. An integer and a Boolean come back as 8-bit text (12,
    // True) and Null as empty text. A trailing tab survives because only spaces are removed.
    struct Case {
        Variant Value;
        Variant Trimmed;
        std::u16string Decoded;
    } cases[] = {
        {Variant(std::u16string(u"\u00e4b  ")), Variant(std::u16string(u"\u00e4b")), u"\u00e4b  "},
        {Variant("\xc3\xa4 \t  "), Variant("\xc3\xa4 \t"), u"\u00e4 \t  "},
        {Variant(int32_t{12}), Variant("12"), u"12"},
        {Variant(true), Variant("True"), u"True"},
        {Variant::Null(), Variant(""), u""},
        {Variant("   "), Variant(""), u"   "},
    };
    for (const Case& c : cases) {
        const Variant trimmed = VarTrimRight(c.Value);
        EXPECT_EQ(trimmed.VarType(), c.Trimmed.VarType()) << VarToStr(c.Value);
        EXPECT_EQ(VarToStr(trimmed), VarToStr(c.Trimmed));
        EXPECT_EQ(VarUtf8Decode(c.Value), c.Decoded) << VarToStr(c.Value);
    }
}

TEST(StrUtil, StringListHelpers) {
    TStringList source;
    int objects[3];
    source.AddObject("A", &objects[0]);
    source.AddObject("", nullptr);
    source.AddObject("b", &objects[2]);
    TStringList filter;
    filter.SetSorted(true);
    filter.Add("B");   // case-insensitive sorted filter
    TStringList dest;
    dest.Add("old");
    // dest's content is replaced by the source items the filter lacks, each with its object. old
    // is gone, and b is dropped because the sorted filter finds B without case. A and the empty
    // line remain, two items in all.
    ExcludeStrings(source, filter, dest);
    ASSERT_EQ(dest.Count(), 2);
    EXPECT_EQ(dest[0], "A");
    EXPECT_EQ(dest.Objects(0), &objects[0]);
    // The comparison keeps case, so a misses A, while b is found at index 2.
    EXPECT_EQ(IndexOfExact(source, "a"), -1);
    EXPECT_EQ(IndexOfExact(source, "b"), 2);
    // Only the empty line goes, leaving A and b.
    RemoveEmptyLines(source);
    EXPECT_EQ(source.Count(), 2);
    TStringList blanks;
    // An empty list and a list of blank lines both count as empty; a line with a letter does not.
    EXPECT_TRUE(IsEmptyStrings(blanks));
    blanks.Add("  ");
    EXPECT_TRUE(IsEmptyStrings(blanks));
    blanks.Add(" x");
    EXPECT_FALSE(IsEmptyStrings(blanks));
}

TEST(StrUtil, GuidTextRoundTripAndErrors) {
    // The text form is the fields in upper-case hex inside braces, with D4 split after its second
    // byte.
    TGUID g;
    g.D1 = 0x2CB9280F;
    g.D2 = 0x2324;
    g.D3 = 0x40CD;
    g.D4 = {0xBF, 0xB4, 0x42, 0xC0, 0xFD, 0x36, 0x10, 0x7F};
    const std::string text = GUIDAsString(g);
    EXPECT_EQ(text, "{2CB9280F-2324-40CD-BFB4-42C0FD36107F}");
    EXPECT_TRUE(GUIDsEqual(StringAsGUID(text), g));
    EXPECT_EQ(CompareGUIDWithStr(g, text), 0);
    // Against its own text the comparison answers 0; against the shorter, different text {1 it
    // answers below 0.
    EXPECT_LT(CompareGUIDWithStr(g, "{1"), 0);

    const char* lower = "{2cb9280f-2324-40cd-bfb4-42c0fd36107f}";
    // Lower-case hex is refused, and the message quotes the whole input.
    try {
        StringAsGUID(lower);
        FAIL() << "lower-case hex accepted";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), std::string("'") + lower + "' is not a valid GUID value");
    }
    // A missing closing brace and a wrong separator are refused as well.
    EXPECT_THROW(StringAsGUID("{2CB9280F-2324-40CD-BFB4-42C0FD36107F"), EConvertError);
    EXPECT_THROW(StringAsGUID("{2CB9280F+2324-40CD-BFB4-42C0FD36107F}"), EConvertError);
    // Characters below 'F' that are not hex digits count as 0.
    EXPECT_EQ(StringAsGUID("{:0000001-0000-0000-0000-000000000000}").D1, 1u);
}

// With Kind 1, a month abbreviation becomes dotted digits, a dashed year-first date becomes
// slashes, single-digit day and month are padded, and now becomes NOW. With a time, minutes are
// padded and seconds added (7:05 gives 07:05:00). Kind 2 pads a bare time, blank text gives empty
// text, and Kind 7 gives empty text.
TEST(StrUtil, NormalizeDateTimeTextRewritesLiterals) {
    struct Case {
        const char* S;
        int Kind;
        const char* Result;
    } cases[] = {
        {"25-DEC-2020", 1, "25.12.2020"},      {"2020-12-25", 1, "2020/12/25"},
        {"12/25/2020", 1, "12/25/2020"},       {"5.1.2021", 1, "05.01.2021"},
        {"now", 1, "NOW"},                     {"  ", 0, ""},
        {"25.12.2020 10:30:05", 0, "25.12.2020 10:30:05"}, {"2020-12-25 7:05", 0, "2020/12/25 07:05:00"},
        {"03-MAR-1999 23:59:59", 0, "03.03.1999 23:59:59"}, {"9:5", 2, "09:05:00"},
        {"25.12.2020", 7, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(NormalizeDateTimeText(c.S, c.Kind), c.Result) << c.S;

    // Settings are put back, also when the text does not convert.
    const TFormatSettings before = FormatSettings;
    // February 31 does not convert and raises; the checks after it show the settings came back
    // despite the throw.
    EXPECT_THROW(NormalizeDateTimeText("31.02.2020", 1), EConvertError);
    EXPECT_THROW(NormalizeDateTimeText("25-dec-2020", 1), EConvertError);   // abbreviations are upper case
    EXPECT_EQ(FormatSettings.DateSeparator, before.DateSeparator);
    EXPECT_EQ(FormatSettings.ShortDateFormat, before.ShortDateFormat);
    EXPECT_EQ(FormatSettings.ShortTimeFormat, before.ShortTimeFormat);

    // The format decides the order of day and month for the one call only.
    EXPECT_DOUBLE_EQ(StrToDateTimeFmt("12.25.2020 12:00", "mm.dd.yyyy"), EncodeDate(2020, 12, 25) + 0.5);
    // Read as dd.mm, 12.25.2020 has month 25 and raises. The check after shows the one-call format
    // left ShortDateFormat as it was.
    EXPECT_THROW(StrToDateTimeFmt("12.25.2020", "dd.mm.yyyy"), EConvertError);
    EXPECT_EQ(FormatSettings.ShortDateFormat, before.ShortDateFormat);
}
