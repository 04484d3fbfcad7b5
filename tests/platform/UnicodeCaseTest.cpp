// Unicode's simple case mappings, the same whatever the process locale (the 8-bit routines fold
// ASCII only).
#include "platform/UnicodeCase.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

namespace qnl {
namespace {

// One code point for one, so the length of wide text stays.
TEST(UnicodeCase, WideUpperCaseIsUnicodeInEveryLocale) {
    struct Case {
        std::u16string Text;
        std::u16string Upper;
    } cases[] = {
        {u"abc xyz 09_", u"ABC XYZ 09_"},
        {u"\u00e4rger \u00f8l \u00e9t\u00e9", u"\u00c4RGER \u00d8L \u00c9T\u00c9"},   // Latin-1
        {u"\u0436\u0443\u043a \u03b1\u03c9", u"\u0416\u0423\u041a \u0391\u03a9"},   // Cyrillic, Greek
        {u"stra\u00dfe i", u"STRA\u00dfE I"},   // no letter for a simple upper sharp s; i is I in every locale
        {u"\U00010428x", u"\U00010400X"},        // a surrogate pair becomes a pair
        {{u'a', char16_t{0xD800}, u'b'}, {u'A', char16_t{0xD800}, u'B'}},   // a lone half stays
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::u16string text = cases[i].Text;
        WideUpperCaseInPlace(text);
        EXPECT_TRUE(text == cases[i].Upper) << "case " << i;
    }
}

// Every character is lowered, whatever its byte length; what is no UTF-8 stays byte for byte.
TEST(UnicodeCase, Utf8LowerCaseLowersEveryLetterAndKeepsWhatIsNoUtf8) {
    struct Case {
        const char* What;
        std::string Text, Lower;
    } const cases[] = {
        {"ASCII", "ABC xyz 09_$", "abc xyz 09_$"},
        {"Latin-1", "\xC3\x84RGER \xC3\x98L", "\xC3\xA4rger \xC3\xB8l"},                        // ÄRGER ØL
        {"Cyrillic and Greek", "\xD0\x96\xD0\xA3\xD0\x9A \xCE\x91\xCE\xA9", "\xD0\xB6\xD1\x83\xD0\xBA \xCE\xB1\xCF\x89"},
        {"a longer lower letter", "\xC8\xBA", "\xE2\xB1\xA5"},                                  // U+023A to U+2C65
        {"dotted capital I is i in every locale", "\xC4\xB0", "i"},
        {"four bytes", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},                                 // U+10400 to U+10428
        {"a byte that starts nothing", "A\xFF" "B", "a\xFF" "b"},
        {"a lead byte without its follower", "A\xC3" "B", "a\xC3" "b"},
        {"a character cut at the end", "A\xE2\xB1", "a\xE2\xB1"},
        {"an encoded surrogate", "\xED\xA0\x80Z", "\xED\xA0\x80z"},
        {"a NUL inside", std::string("A\0B", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) EXPECT_EQ(Utf8LowerCase(c.Text), c.Lower) << c.What;
}

} // namespace
} // namespace qnl
