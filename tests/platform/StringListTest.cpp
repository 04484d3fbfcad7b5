#include "platform/StringList.h"

#include <gtest/gtest.h>

using namespace qnl;

TEST(StringList, SortedCaseInsensitiveIgnoresDuplicatesAndOrdersByAsciiBytes) {
    TStringList l;
    l.SetSorted(true);
    for (const char* s : {"b", "_x", "A", "a", "Z", "\xe4"}) l.Add(s);
    // "a" is a duplicate of "A"; '_' (0x5F) sorts after the folded letters 'A'..'Z'; 0xE4 is last.
    ASSERT_EQ(l.Count(), 5);
    EXPECT_EQ(l.Text(), "A\r\nb\r\nZ\r\n_x\r\n\xe4\r\n");
    int idx = -1;
    EXPECT_TRUE(l.Find("B", idx));
    EXPECT_EQ(idx, 1);
    EXPECT_FALSE(l.Find("c", idx));
    EXPECT_EQ(idx, 2);  // where "c" would go
}

TEST(StringList, CaseSensitiveSortedKeepsBothCasesInByteOrder) {
    TStringList l;
    l.SetCaseSensitive(true);
    l.SetSorted(true);
    l.Add("b");
    l.Add("B");
    l.Add("a");
    EXPECT_EQ(l.Text(), "B\r\na\r\nb\r\n");
    EXPECT_EQ(l.IndexOf("A"), -1);
}

TEST(StringList, TextSplitsEveryLineBreakStyleAndNameValuePairs) {
    TStringList l;
    l.SetText("one\r\ntwo\nthree\rfour\n");
    ASSERT_EQ(l.Count(), 4);
    EXPECT_EQ(l[3], "four");
    EXPECT_EQ(l.Text(), "one\r\ntwo\r\nthree\r\nfour\r\n");   // joined with CR LF
    l.SetText("MasterDB=/a/b.fdb\nFlag=1");
    EXPECT_EQ(l.Values("masterdb"), "/a/b.fdb");
    l.SetValue("Flag", "0");
    EXPECT_EQ(l.Values("Flag"), "0");
    l.SetValue("Flag", "");
    EXPECT_EQ(l.IndexOfName("Flag"), -1);
}

// A list that keeps line breaks gives back each line with the break that ended it, through
// copies and edits of other lines: an SQL literal or comment that spans lines must come back as
// it was given.
TEST(StringList, KeptLineBreaksComeBackWithTheirLines) {
    struct Case {
        const char* Given;
        const char* Text;
    };
    const Case cases[] = {
        {"a\nb", "a\nb\r\n"},   // the last line without a break gets CR LF
        {"a\r\nb\n", "a\r\nb\n"},
        {"a\rb\r", "a\rb\r"},
        {"\n\r\r\n\n", "\n\r\r\n\n"},   // empty lines keep their breaks too
        {"x'\n\r'--c\r\n/*\r*/", "x'\n\r'--c\r\n/*\r*/\r\n"},
    };
    for (const Case& c : cases) {
        TStringList l;
        l.SetKeepLineBreaks(true);
        l.SetText(c.Given);
        EXPECT_EQ(l.Text(), c.Text) << c.Given;
        TStringList copy;   // a plain list takes the breaks of what it copies
        copy.Assign(l);
        EXPECT_EQ(copy.Text(), c.Text) << c.Given;
    }
    TStringList l;
    l.SetKeepLineBreaks(true);
    l.SetText("a\nb\rc");
    l.SetString(1, "B");
    l.Add("d");
    l.Insert(0, "z");
    EXPECT_EQ(l.Text(), "z\r\na\nB\rc\r\nd\r\n");
    EXPECT_EQ(l.LineBreak(2), "\r");
    l.SetLineBreak(2, "\n");
    EXPECT_EQ(l.Text(), "z\r\na\nB\nc\r\nd\r\n");
    EXPECT_THROW(l.SetLineBreak(0, " "), std::logic_error);
}
