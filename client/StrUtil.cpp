/*
 * String helpers for the data-access layer: tests for blank, numeric and parameter-name texts,
 * trimming and copying, ASCII or locale case folding, search and replace, word splitting, SQL
 * quoting, GUID text, date text normalisation, SQL LIKE matching and the reserved-word check that
 * decides whether an identifier must be quoted. Positions follow the 1-based convention, with 0
 * for "not found". The date routines change fields of the global FormatSettings for the length of
 * one call and put them back, also when the parse raises. The reserved words live in one table,
 * sorted and indexed by their first two letters the first time it is used, which the quoting test
 * then searches.
 */
#include "StrUtil.h"

#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/VariantConv.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include <unicode/utf16.h>

namespace qnl {

namespace {

// Every byte below 33 is blank: the space and all control characters. Bytes of 128 and above count
// as text because of the unsigned cast.
bool IsBlank(char c) { return static_cast<unsigned char>(c) < 33; }
// Folds only 'a'..'z', so the result never depends on the locale.
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
// The cast keeps bytes of 128 and above from reaching toupper as negative values; the result
// follows the current C locale.
char LocaleUpper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// Both foldings map one byte to one byte, so the copy keeps S's length and a position in it is
// also a position in S.
std::string UpperCopy(std::string_view S, bool LocaleCase) {
    std::string r(S);
    for (char& c : r) c = LocaleCase ? LocaleUpper(c) : AsciiUpper(c);
    return r;
}

// Prefix must be three upper-case letters. Name needs at least one character after the underscore:
// "old_id" matches "OLD", but "OLD_" (four characters) does not.
bool HasPrefixNoCase(std::string_view Name, const char* Prefix) {
    if (Name.size() < 5 || Name[3] != '_') return false;
    for (int i = 0; i < 3; ++i)
        if (AsciiUpper(Name[static_cast<size_t>(i)]) != Prefix[i]) return false;
    return true;
}

// Finds Old in Search (a text of S's length, S itself or its upper-cased copy) and builds the
// result from S, so that only the search sees the case folding.
std::string ReplaceEngine(std::string_view S, std::string_view Search, std::string_view Old, std::string_view New) {
    // An empty Old would be found again at the same position on every pass and the loop would
    // never end.
    if (Old.empty()) return std::string(S);
    size_t at = Search.find(Old);
    if (at == std::string_view::npos) return std::string(S);
    std::string r;
    // Reserves room for one growth only; further replacements let the string grow as it needs.
    r.reserve(S.size() + (New.size() > Old.size() ? New.size() - Old.size() : 0));
    size_t done = 0;
    // The next search starts after the replaced text, so matches never overlap and New is never
    // scanned: "aaa" with Old "aa" and New "b" gives "ba".
    while (at != std::string_view::npos) {
        r.append(S.substr(done, at - done));
        r.append(New);
        done = at + Old.size();
        at = Search.find(Old, done);
    }
    r.append(S.substr(done));
    return r;
}

} // namespace

// Each byte of Chars sets the bit of its unsigned value.
TCharSet MakeCharSet(std::string_view Chars) {
    TCharSet set;
    for (char c : Chars) set.set(static_cast<unsigned char>(c));
    return set;
}

// --- Tests and comparisons ---

bool IsNumericStr(std::string_view S) {
    // Any number of leading signs is skipped. After that, every character must be a digit or '.',
    // with no check of the form: "1.2.3" and "+-." are accepted.
    size_t i = 0;
    while (i < S.size() && (S[i] == '+' || S[i] == '-')) ++i;
    // Empty text, or text made only of signs, is not numeric.
    if (i == S.size()) return false;
    for (; i < S.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(S[i])) && S[i] != '.') return false;
    return true;
}

// True for the empty text as well.
bool EmptyOrBlank(std::string_view S) { return std::all_of(S.begin(), S.end(), IsBlank); }

// Gives the same answer as EmptyOrBlank but scans from the end, so trailing text ends the scan at
// once.
bool IsBlankStr(std::string_view S) {
    for (size_t i = S.size(); i > 0; --i)
        if (!IsBlank(S[i - 1])) return false;
    return true;
}

// True for an empty list, and for a list whose lines are all blank.
bool IsEmptyStrings(const TStringList& Strings) {
    for (int i = 0; i < Strings.Count(); ++i)
        if (!EmptyOrBlank(Strings[i])) return false;
    return true;
}

// True for "OLD_x", "old_x" and the like: three letters in any ASCII case, an underscore, then at
// least one character.
bool IsOldParamName(std::string_view Name) { return HasPrefixNoCase(Name, "OLD"); }
bool IsNewParamName(std::string_view Name) { return HasPrefixNoCase(Name, "NEW"); }
bool IsMasParamName(std::string_view Name) { return HasPrefixNoCase(Name, "MAS"); }

// Prefix comes first. substr clamps at S's end, so a shorter S simply compares unequal, and an
// empty Prefix always matches.
bool StrStartsWith(std::string_view Prefix, std::string_view S) { return S.substr(0, Prefix.size()) == Prefix; }

bool WideStrStartsWith(std::u16string_view Prefix, std::u16string_view S) {
    return S.substr(0, Prefix.size()) == Prefix;
}

// The case-insensitive path folds ASCII only. SameLengthEqual folds by the locale instead.
bool EqualStr(std::string_view A, std::string_view B, bool CaseSensitive) {
    if (CaseSensitive) return A == B;
    if (A.size() != B.size()) return false;
    // Only letters fold: characters such as '1' and 'Q', 32 apart, stay different.
    for (size_t i = 0; i < A.size(); ++i)
        if (AsciiUpper(A[i]) != AsciiUpper(B[i])) return false;
    return true;
}

// IgnoreCase comes first. Folding uses LocaleUpper, so bytes above 127 may also fold, depending on
// the locale.
bool SameLengthEqual(bool IgnoreCase, std::string_view A, std::string_view B) {
    if (A.size() != B.size()) return false;
    if (!IgnoreCase) return A == B;
    for (size_t i = 0; i < A.size(); ++i)
        if (LocaleUpper(A[i]) != LocaleUpper(B[i])) return false;
    return true;
}

// Exact, case-sensitive comparison against each entry.
bool StrInArray(std::string_view S, std::initializer_list<std::string_view> Strings) {
    return std::find(Strings.begin(), Strings.end(), S) != Strings.end();
}

// --- Trimming, copying, case ---

std::string FastTrim(std::string_view S) {
    int first, last;
    TrimBounds(S, first, last);
    // First 0 means S is empty. Last < First means S is all blank.
    if (first == 0 || last < first) return {};
    return std::string(S.substr(static_cast<size_t>(first - 1), static_cast<size_t>(last - first + 1)));
}

void TrimInPlace(std::string& S) { S = FastTrim(S); }

// Gives 1-based inclusive bounds of the non-blank part. "  ab " gives First 3 and Last 4. "   "
// gives Last 0 and First 1, and empty text gives 0 and 0.
void TrimBounds(std::string_view S, int& First, int& Last) {
    Last = static_cast<int>(S.size());
    while (Last > 0 && IsBlank(S[static_cast<size_t>(Last - 1)])) --Last;
    First = S.empty() ? 0 : 1;
    while (First >= 1 && First <= Last && IsBlank(S[static_cast<size_t>(First - 1)])) ++First;
}

// Removes only ' ', unlike the trims that use IsBlank: tabs and line ends stay.
void TrimRightSpacesInPlace(std::string& S) {
    size_t n = S.size();
    while (n > 0 && S[n - 1] == ' ') --n;
    S.resize(n);
}

// The UTF-16 counterpart, again removing only u' '.
void WideTrimRightInPlace(std::u16string& WS) {
    size_t n = WS.size();
    while (n > 0 && WS[n - 1] == u' ') --n;
    WS.resize(n);
}

// A wide-string Variant stays wide, so characters outside the 8-bit text survive the trim.
Variant VarTrimRight(const Variant& V) {
    if (V.VarType() == varOleStr) {
        std::u16string wide = V.AsWideString();
        WideTrimRightInPlace(wide);
        return Variant(std::move(wide));
    }
    // Every other kind comes back as a text Variant made by VarToStr.
    std::string text = VarToStr(V);
    TrimRightSpacesInPlace(text);
    return Variant(std::move(text));
}

// Index is 1-based. A Count past the end is clamped by substr, so FastCopy("abcdef", 5, 10) gives
// "ef". Index 0, or one past the end, gives empty text.
std::string FastCopy(std::string_view S, int Index, int Count) {
    if (Index < 1 || Count <= 0 || Index > static_cast<int>(S.size())) return {};
    return std::string(S.substr(static_cast<size_t>(Index - 1), static_cast<size_t>(Count)));
}

void CopyInto(std::string_view Src, std::string& Dest, int Index, int Count) {
    Dest.assign(FastCopy(Src, Index, Count));   // assign keeps Dest's buffer when it fits
}

std::string FastUpperCase(std::string_view S) { return UpperCopy(S, false); }

// From and To are 1-based and inclusive. A From below 1 starts at the first character, and To 0 or
// beyond the length runs to the end. Only ASCII letters change.
void UpperCaseRangeInPlace(std::string& S, int From, int To) {
    const int len = static_cast<int>(S.size());
    if (To == 0 || To > len) To = len;
    for (int i = std::max(From, 1); i <= To; ++i) S[static_cast<size_t>(i - 1)] = AsciiUpper(S[static_cast<size_t>(i - 1)]);
}

// ASCII letters only, as in AsciiUpper.
void LowerCaseInPlace(std::string& S) {
    for (char& c : S)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
}

// A zero or negative N gives empty text.
std::string ReplicateChar(char Ch, int N) { return N <= 0 ? std::string() : std::string(static_cast<size_t>(N), Ch); }

// A null pointer counts as length 0.
int PCharLen(const char* P) { return P ? static_cast<int>(std::strlen(P)) : 0; }

// Decodes UTF-8 into UTF-16. Each lead byte gives its payload bits and the number of continuation
// bytes, and anything that cannot start or finish a sequence becomes '?'.
std::u16string Utf8DecodeStr(std::string_view S) {
    std::u16string r;
    r.reserve(S.size());
    size_t i = 0;
    while (i < S.size()) {
        const unsigned char c = static_cast<unsigned char>(S[i]);
        uint32_t cp;
        size_t extra;
        if (c < 0x80) { cp = c; extra = 0; }
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; extra = 1; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; extra = 2; }
        else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; extra = 3; }
        else { r.push_back(u'?'); ++i; continue; }     // not a lead byte
        // The sequence needs bytes i..i+extra. If it runs past the end, a single '?' stands for
        // all the remaining bytes and decoding stops.
        if (i + extra >= S.size() && extra > 0) {
            r.push_back(u'?');                           // cut short at the end
            break;
        }
        bool ok = true;
        for (size_t k = 1; k <= extra; ++k) {
            const unsigned char t = static_cast<unsigned char>(S[i + k]);
            if ((t & 0xC0) != 0x80) { ok = false; break; }
            cp = (cp << 6) | (t & 0x3F);
        }
        // Only the lead byte is skipped, so the byte that broke the sequence is read again as a
        // possible lead.
        if (!ok) { r.push_back(u'?'); ++i; continue; }
        i += extra + 1;
        // Code points above the 16-bit range become a surrogate pair. 0x1F600 minus 0x10000 is
        // 0xF600, which gives 0xD83D (0xD800 + 0x3D) and 0xDE00 (0xDC00 + 0x200).
        if (cp >= 0x10000) {
            cp -= 0x10000;
            r.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            r.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            r.push_back(static_cast<char16_t>(cp));
        }
    }
    return r;
}

std::u16string VarUtf8Decode(const Variant& V) { return Utf8DecodeStr(VarToStr(V)); }

// --- Search and replace ---

int CharPos(char Ch, std::string_view S) { return CharPosFrom(Ch, S, 1); }

// 1-based result, 0 when the character is absent. A From below 1 counts as 1, and a From past the
// end gives 0.
int CharPosFrom(char Ch, std::string_view S, int From) {
    if (From < 1) From = 1;
    if (From > static_cast<int>(S.size())) return 0;
    const size_t at = S.find(Ch, static_cast<size_t>(From - 1));
    return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

// Only the first Limit characters are searched, so a match must end by Limit: PosFromLimit("cd",
// "abcdef", 1, 3) is 0. A negative Limit searches nothing.
int PosFromLimit(std::string_view Sub, std::string_view S, int From, int Limit) {
    if (Sub.empty() || S.empty()) return 0;
    if (From < 1) From = 1;
    const std::string_view within = S.substr(0, static_cast<size_t>(std::clamp(Limit, 0, static_cast<int>(S.size()))));
    if (From > static_cast<int>(within.size())) return 0;
    const size_t at = within.find(Sub, static_cast<size_t>(From - 1));
    return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

int PosFrom(std::string_view Sub, std::string_view S, int From) {
    return PosFromLimit(Sub, S, From, static_cast<int>(S.size()));
}

// A match counts only at the start of S or after a character in BeforeSet, and only at the end of
// S or before a character in AfterSet. For Sub "ab" in "xab ab" with a space in BeforeSet, the
// match at 2 is rejected ('x' precedes it) and 5 is returned.
int PosWholeWord(std::string_view Sub, std::string_view S, const TCharSet& BeforeSet, const TCharSet& AfterSet) {
    if (Sub.empty()) return 0;
    size_t from = 0;
    while (true) {
        const size_t at = S.find(Sub, from);
        if (at == std::string_view::npos) return 0;
        const size_t end = at + Sub.size();
        const bool beforeOk = at == 0 || IsCharInSet(S[at - 1], BeforeSet);
        const bool afterOk = end >= S.size() || IsCharInSet(S[end], AfterSet);
        if (beforeOk && afterOk) return static_cast<int>(at) + 1;
        // The search goes on after the rejected match, so a candidate that starts inside it is not
        // tried.
        from = end;
    }
}

// Both texts are upper-cased before the search, so the two sets are compared with upper-cased
// characters: lower-case letters in them never match.
int PosWholeWordUpper(std::string_view Sub, std::string_view S, const TCharSet& BeforeSet, const TCharSet& AfterSet,
                      bool LocaleCase) {
    return PosWholeWord(UpperCopy(Sub, LocaleCase), UpperCopy(S, LocaleCase), BeforeSet, AfterSet);
}

std::string ReplaceStr(std::string_view S, std::string_view Old, std::string_view New) {
    return ReplaceEngine(S, S, Old, New);
}

// Only the search sees the folded text. The characters outside the matches keep S's case, and New
// goes in exactly as given.
std::string ReplaceStrNoCase(std::string_view S, std::string_view Old, std::string_view New, bool LocaleCase) {
    const std::string search = UpperCopy(S, LocaleCase);
    return ReplaceEngine(S, search, UpperCopy(Old, LocaleCase), New);
}

// FromPos and ToPos are 1-based and inclusive, and only occurrences lying wholly inside the range
// are replaced: ReplaceInRange("aXbXc", "X", "-", 3, 5) gives "aXb-c".
std::string ReplaceInRange(std::string_view S, std::string_view Old, std::string_view New, int FromPos, int ToPos) {
    const int len = static_cast<int>(S.size());
    FromPos = std::max(FromPos, 1);
    ToPos = std::min(ToPos, len);
    if (FromPos > ToPos) return std::string(S);
    const size_t from = static_cast<size_t>(FromPos - 1);
    const size_t count = static_cast<size_t>(ToPos - FromPos + 1);
    std::string r(S.substr(0, from));
    r += ReplaceStr(S.substr(from, count), Old, New);
    r.append(S.substr(from + count));
    return r;
}

// N is 1-based. Each run of delimiters separates two words, and leading delimiters are skipped. An
// N beyond the word count gives empty text.
std::string ExtractWord(int N, std::string_view S, const TCharSet& Delimiters) {
    int word = 0;
    size_t i = 0;
    while (i < S.size()) {
        while (i < S.size() && IsCharInSet(S[i], Delimiters)) ++i;
        // Reached when only delimiters are left: the word count stays as it is, and text made only
        // of delimiters comes back whole for N = 1.
        if (i >= S.size()) break;
        const size_t start = i;
        while (i < S.size() && !IsCharInSet(S[i], Delimiters)) ++i;
        if (++word == N) return std::string(S.substr(start, i - start));
    }
    // A text without any word is its own first word.
    if (word == 0 && N == 1) return std::string(S);
    return {};
}

int WordCount(std::string_view S, const TCharSet& Delimiters) {
    int count = 0;
    bool inWord = false;
    for (char c : S) {
        const bool delim = IsCharInSet(c, Delimiters);
        // A word starts at each non-delimiter that follows a delimiter or the start of S, so
        // ",a,,b" counts 2.
        if (!delim && !inWord) ++count;
        inWord = !delim;
    }
    return count;
}

// Splits at the first '='. "a=" and "a" both give empty text, so the result cannot tell them
// apart.
std::string ValueAfterEquals(std::string_view S) {
    const size_t at = S.find('=');
    return at == std::string_view::npos ? std::string() : std::string(S.substr(at + 1));
}

// Splits at the first '=' only, so the value may contain further '='. Without any '=', the whole
// text is the name.
void SplitNameValue(std::string_view S, std::string& Name, std::string& Value) {
    const size_t at = S.find('=');
    if (at == std::string_view::npos) {
        Name = std::string(S);
        Value.clear();
    } else {
        Name = std::string(S.substr(0, at));
        Value = std::string(S.substr(at + 1));
    }
}

// Each Quote inside the text is doubled: O'Brien with ' becomes 'O''Brien'.
std::string SQLQuoted(std::string_view Text, char Quote) {
    std::string result(1, Quote);
    for (char c : Text) {
        result += c;
        if (c == Quote) result += Quote;
    }
    return result + Quote;
}

// Trailing blanks are ignored, and the last character chooses the quote. Leading blanks and the
// other quote character are skipped before the opening quote: "'abc' (ending in ') gives abc.
// Doubled quotes inside are kept as they are.
std::string StripQuotes(std::string_view S) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    size_t last = S.size();
    while (last > 0 && blank(S[last - 1])) --last;
    // Blank or empty text comes back unchanged, as does any text without a matching pair,
    // including a lone quote.
    if (last == 0) return std::string(S);
    const char quote = S[last - 1];
    if (quote != '"' && quote != '\'') return std::string(S);
    const char other = quote == '"' ? '\'' : '"';
    size_t first = 0;
    while (first < last - 1 && (blank(S[first]) || S[first] == other)) ++first;
    if (first >= last - 1 || S[first] != quote) return std::string(S);
    return std::string(S.substr(first + 1, last - 1 - first - 1));
}

// Walks backwards so that Delete never shifts an entry not yet visited. Only truly empty lines go,
// not blank ones.
void RemoveEmptyLines(TStringList& Strings) {
    for (int i = Strings.Count() - 1; i >= 0; --i)
        if (Strings[i].empty()) Strings.Delete(i);
}

// Compares bytes exactly, whatever the list's own case rule, and answers -1 when S is absent.
int IndexOfExact(const TStringList& List, std::string_view S) {
    for (int i = 0; i < List.Count(); ++i)
        if (List[i] == S) return i;
    return -1;
}

// Dest is cleared first, so it must not be Source. Each string kept carries its object with it.
void ExcludeStrings(const TStringList& Source, const TStringList& Filter, TStringList& Dest) {
    Dest.Clear();
    for (int i = 0; i < Source.Count(); ++i) {
        int index = -1;
        // A sorted Filter is searched with Find, any other with IndexOf.
        const bool held = Filter.Sorted() ? Filter.Find(Source[i], index) : Filter.IndexOf(Source[i]) >= 0;
        if (!held) Dest.AddObject(Source[i], Source.Objects(i));
    }
}

// --- GUIDs ---

namespace {

// Upper-case digits, so the GUID text is upper case, the form StringAsGUID reads.
const char HexDigits[] = "0123456789ABCDEF";

// Writes two characters, the high nibble first, and moves P past them.
void PutByte(char*& P, uint8_t B) {
    *P++ = HexDigits[B >> 4];
    *P++ = HexDigits[B & 15];
}

// The value of a hex digit; characters up to 'F' that are no digit count as 0, anything above
// 'F' (lower-case digits included) is invalid.
int HexValue(char c) {
    // Lower-case hex digits fall above 'F' here, so StringAsGUID rejects a lower-case GUID text.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u > 'F') return -1;
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return 0;
}

} // namespace

// Field by field; all four must match.
bool GUIDsEqual(const TGUID& A, const TGUID& B) {
    return A.D1 == B.D1 && A.D2 == B.D2 && A.D3 == B.D3 && A.D4 == B.D4;
}

// Writes exactly 38 characters, {8-4-4-4-12}, with no terminating zero, so Buffer needs room for
// 38. D1, D2 and D3 are written most significant byte first.
void GUIDToChars(const TGUID& GUID, char* Buffer) {
    char* p = Buffer;
    *p++ = '{';
    for (int shift = 24; shift >= 0; shift -= 8) PutByte(p, static_cast<uint8_t>(GUID.D1 >> shift));
    *p++ = '-';
    PutByte(p, static_cast<uint8_t>(GUID.D2 >> 8));
    PutByte(p, static_cast<uint8_t>(GUID.D2));
    *p++ = '-';
    PutByte(p, static_cast<uint8_t>(GUID.D3 >> 8));
    PutByte(p, static_cast<uint8_t>(GUID.D3));
    *p++ = '-';
    PutByte(p, GUID.D4[0]);
    PutByte(p, GUID.D4[1]);
    *p++ = '-';
    for (int i = 2; i < 8; ++i) PutByte(p, GUID.D4[static_cast<size_t>(i)]);
    *p = '}';
}

// Sized to 38 and filled in place by GUIDToChars.
std::string GUIDAsString(const TGUID& GUID) {
    std::string r(38, ' ');
    GUIDToChars(GUID, r.data());
    return r;
}

// Checks the length, the braces and the dashes at 9, 14, 19 and 24, then reads 16 bytes.
// "{00000001-0002-0003-0405-060708090A0B}" gives D1 1, D2 2, D3 3 and D4 04 05 06 07 08 09 0A 0B.
TGUID StringAsGUID(std::string_view S) {
    auto fail = [&]() { throw EConvertError("'" + std::string(S) + "' is not a valid GUID value"); };
    if (S.size() != 38 || S[0] != '{' || S[37] != '}' || S[9] != '-' || S[14] != '-' || S[19] != '-' || S[24] != '-')
        fail();
    size_t pos = 1;
    // Skips one '-' before a pair, so the dashes checked above are crossed as reading goes on.
    // fail throws, so no byte is built from an invalid digit.
    auto byte = [&]() -> uint32_t {
        if (S[pos] == '-') ++pos;
        const int hi = HexValue(S[pos]);
        const int lo = HexValue(S[pos + 1]);
        if (hi < 0 || lo < 0) fail();
        pos += 2;
        return static_cast<uint32_t>(hi * 16 + lo);
    };
    TGUID g;
    for (int i = 0; i < 4; ++i) g.D1 = (g.D1 << 8) | byte();
    g.D2 = static_cast<uint16_t>(byte() << 8);
    g.D2 = static_cast<uint16_t>(g.D2 | byte());
    g.D3 = static_cast<uint16_t>(byte() << 8);
    g.D3 = static_cast<uint16_t>(g.D3 | byte());
    for (auto& b : g.D4) b = static_cast<uint8_t>(byte());
    return g;
}

// Compares S with the GUID's upper-case braced text, S as the left operand.
int CompareGUIDWithStr(const TGUID& GUID, std::string_view S) {
    return CompareStr(S, GUIDAsString(GUID));
}

// --- Dates ---

double StrToDateTimeFmt(std::string_view S, std::string_view Format) {
    // Only ShortDateFormat changes. DateSeparator stays the global one, so Format must use it.
    TFormatSettings& fs = FormatSettings;
    const std::string saved = fs.ShortDateFormat;
    fs.ShortDateFormat = std::string(Format);
    try {
        const double r = StrToDateTime(S);
        fs.ShortDateFormat = saved;
        return r;
    } catch (...) {
        fs.ShortDateFormat = saved;
        throw;
    }
}

// Kind 0 gives date and time, 1 the date, 2 the time. Any other Kind only parses, raising on bad
// text, and gives empty text. Blank text gives empty text.
std::string NormalizeDateTimeText(std::string_view S, int Kind) {
    if (EmptyOrBlank(S)) return {};
    TFormatSettings& fs = FormatSettings;
    const TFormatSettings saved = fs;
    // The destructor runs on every exit: the early pass-through return, each return and each
    // exception.
    struct Restore {
        TFormatSettings& Fs;
        const TFormatSettings& Saved;
        // Only what this routine changes goes back.
        ~Restore() {
            Fs.DateSeparator = Saved.DateSeparator;
            Fs.ShortDateFormat = Saved.ShortDateFormat;
            Fs.LongDateFormat = Saved.LongDateFormat;
            Fs.TimeSeparator = Saved.TimeSeparator;
            Fs.ShortTimeFormat = Saved.ShortTimeFormat;
        }
    } restore{fs, saved};

    std::string text(S);
    // The date form is guessed from the separator: '.' means dd.mm.yyyy, '/' means mm/dd/yyyy, and
    // text without '-' is upper-cased and returned as it is.
    if (Kind == 0 || Kind == 1) {
        if (text.find('.') != std::string::npos) {
            fs.DateSeparator = '.';
            fs.ShortDateFormat = "dd.mm.yyyy";
        } else if (text.find('/') != std::string::npos) {
            fs.DateSeparator = '/';
            fs.ShortDateFormat = "mm/dd/yyyy";
        } else if (text.find('-') == std::string::npos) {
            return FastUpperCase(text);     // words such as NOW pass through
        } else {
            // The month search is case-sensitive and the first month found in calendar order wins.
            static const char* const months[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                   "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
            int month = -1;
            for (int m = 0; m < 12 && month < 0; ++m)
                if (text.find(months[m]) != std::string::npos) month = m;
            if (month >= 0) {
                // Two digits: NOV is index 10 and becomes "11", so "17-NOV-1858" becomes
                // "17.11.1858" when the locale's separator is '.'.
                const char number[3] = {static_cast<char>('0' + (month + 1) / 10),
                                        static_cast<char>('0' + (month + 1) % 10), 0};
                text = ReplaceStr(text, months[month], number);
                // The dashes become the locale's separator because this branch leaves
                // DateSeparator as it is.
                text = ReplaceStr(text, "-", std::string(1, fs.DateSeparator));
                fs.ShortDateFormat = "dd.mm.yyyy";
            } else {
                // A dashed date without a month name is read year first: "1858-11-17" is parsed as
                // 1858/11/17.
                text = ReplaceStr(text, "-", "/");
                fs.DateSeparator = '/';
                fs.ShortDateFormat = "yyyy/mm/dd";
            }
        }
    }
    // Every Kind reads the time as h:m:s with ':'. Kind 2 keeps the global date settings.
    fs.TimeSeparator = ':';
    fs.ShortTimeFormat = "h:m:s";
    // The result is written before Restore's destructor runs, so it uses the formats chosen for
    // reading: "01/02/2000" comes back in mm/dd/yyyy form.
    switch (Kind) {
    case 0: return DateTimeToStr(StrToDateTime(text));
    case 1: return DateToStr(StrToDate(text));
    case 2: return TimeToStr(StrToTime(text));
    default: StrToDateTime(text); return {};
    }
}

// --- LIKE matching ---

namespace {

// The length of the character at Pos: a byte of an 8-bit text, one or two (a surrogate pair)
// UTF-16 units of a wide one.
size_t CharLength(std::string_view, size_t) { return 1; }
// A lead unit followed by a trail unit counts as one character of two units. A lone surrogate
// counts as one.
size_t CharLength(std::u16string_view S, size_t Pos) {
    return Pos + 1 < S.size() && U16_IS_LEAD(S[Pos]) && U16_IS_TRAIL(S[Pos + 1]) ? 2 : 1;
}

// LIKE with "%" (any run, the empty one too) and "_" (one character). One pass with a return to
// the last "%" on a mismatch: no recursion, however long the mask, and time at most the product
// of the two lengths.
template <class C>
bool MatchMask(std::basic_string_view<C> S, std::basic_string_view<C> M) {
    // percent is the last '%' seen and resume the position in S it was tried against. On a
    // mismatch the '%' takes one more character and matching restarts after it. For "aXb" against
    // "a%b", the first try at 'X' fails, resume moves to 2 and 'b' matches. There is no escape
    // character, and comparison is case-sensitive.
    constexpr size_t none = std::basic_string_view<C>::npos;
    size_t s = 0, m = 0, percent = none, resume = 0;
    while (s < S.size()) {
        if (m < M.size() && M[m] == '%') {
            percent = m++;
            resume = s;
        } else if (m < M.size() && M[m] == '_') {
            s += CharLength(S, s);
            ++m;
        } else if (m < M.size() && M[m] == S[s]) {
            ++s;
            ++m;
        } else if (percent != none) {
            // Only the last '%' is retried; characters before it are settled.
            m = percent + 1;
            resume += CharLength(S, resume);
            s = resume;
        } else {
            return false;
        }
    }
    while (m < M.size() && M[m] == '%') ++m;
    // A trailing '%' has just been consumed, so "abc" matches "abc%".
    return m == M.size();
}

} // namespace

// The mask goes to the match as it is: "*" and "?" are plain characters of an SQL LIKE mask.
bool SQLMaskCompare(std::string_view S, std::string_view Mask) { return MatchMask(S, Mask); }

// The same matcher for UTF-16, where '_' takes a whole surrogate pair.
bool SQLMaskCompareW(std::u16string_view S, std::u16string_view Mask) { return MatchMask(S, Mask); }

// --- Reserved words and quoting ---

namespace {

// All three lists go into one sorted table. Every word starts with two letters, which the
// two-letter index relies on.
const char* const ReservedFunctions[] = {"AVG", "CAST", "COUNT", "GEN_ID", "MAX", "MIN", "SUM", "UPPER", "IIF", "SUBSTRING"};

const char* const ReservedKeywords[] = {
    "ACTIVE", "ADD", "AFTER", "ALL", "ALTER", "AND", "ANY", "AS", "ASC", "ASCENDING", "AT", "AUTO", "AUTODDL",
    "BASED", "BASENAME", "BASE_NAME", "BEFORE", "BEGIN", "BETWEEN", "BLOBEDIT", "BUFFER", "BY", "CASE", "CACHE",
    "CHARACTER_LENGTH", "CHAR_LENGTH", "CHECK", "CHECK_POINT_LEN", "CHECK_POINT_LENGTH", "COLLATE", "COLLATION",
    "COLUMN", "COMMIT", "COMMITED", "COMPILETIME", "COMPUTED", "CROSS", "CLOSE", "CONDITIONAL", "CONNECT",
    "CONSTRAINT", "CONTAINING", "CONTINUE", "CREATE", "CURRENT", "CURRENT_DATE", "CURRENT_TIME",
    "CURRENT_TIMESTAMP", "CURSOR", "DATABASE", "DAY", "DB_KEY", "DEBUG", "DEC", "DECLARE", "DEFAULT", "DELETE",
    "DESC", "DESCENDING", "DESCRIBE", "DESCRIPTOR", "DISCONNECT", "DISTINCT", "DO", "DOMAIN", "DROP", "ECHO",
    "EDIT", "ELSE", "END", "ENTRY_POINT", "ESCAPE", "EVENT", "EXCEPTION", "EXECUTE", "EXISTS", "EXIT", "EXTERN",
    "EXTERNAL", "EXTRACT", "FALSE", "FETCH", "FILE", "FILTER", "FOR", "FOREIGN", "FOUND", "FROM", "FULL",
    "FUNCTION", "GDSCODE", "GENERATOR", "GLOBAL", "GOTO", "GRANT", "GROUP", "GROUP_COMMIT_WAIT",
    "GROUP_COMMIT_WAIT_TIME", "HAVING", "HELP", "HOUR", "IF", "IMMEDIATE", "IN", "INACTIVE", "INDEX", "INDICATOR",
    "INIT", "INNER", "INPUT", "INPUT_TYPE", "INSERT", "INT", "INTO", "IS", "ISOLATION", "ISQL", "JOIN", "KEY",
    "LC_MESSAGES", "LC_TYPE", "LEFT", "LENGTH", "LEV", "LEVEL", "LIKE", "LOGFILE", "LOG_BUFFER_SIZE",
    "LOG_BUF_SIZE", "LONG", "MANUAL", "MAXIMUM", "MAXIMUM_SEGMENT", "MAX_SEGMENT", "MERGE", "MESSAGE", "MINIMUM",
    "MINUTE", "MODULE_NAME", "MONTH", "NAMES", "NATIONAL", "NATURAL", "NCHAR", "NO", "NOAUTO", "NOT", "NULL",
    "NUM_LOG_BUFFS", "NUM_LOG_BUFFERS", "OCTET_LENGTH", "OF", "ON", "ONLY", "OPEN", "OPTION", "OR", "ORDER",
    "OUTER", "OUTPUT", "OUTPUT_TYPE", "OVERFLOW", "PAGE", "PAGELENGTH", "PAGES", "PAGE_SIZE", "PARAMETER",
    "PASSWORD", "PLAN", "POSITION", "POST_EVENT", "PRECISION", "PREPARE", "PROCEDURE", "PROTECTED", "PRIMARY",
    "PRIVILEGES", "PUBLIC", "QUIT", "RAW_PARTITIONS", "READ", "REAL", "RECORD_VERSION", "REFERENCES", "RELEASE",
    "RESERV", "RESERVING", "RETAIN", "RETURN", "RETURNING_VALUES", "RETURNS", "REVOKE", "RIGHT", "ROLLBACK",
    "ROWS", "RUNTIME", "SAVEPOINT", "SCHEMA", "SECOND", "SEGMENT", "SELECT", "SEQUENCE", "SET", "SHADOW",
    "SHARED", "SHELL", "SHOW", "SIMILAR", "SINGULAR", "SIZE", "SNAPSHOT", "SOME", "SORT", "SQL", "SQLCODE",
    "SQLERROR", "SQLWARNING", "STABILITY", "STARTING", "STARTS", "STATEMENT", "STATIC", "STATISTICS", "SUB_TYPE",
    "SUSPEND", "TABLE", "TERMINATOR", "THEN", "TO", "TRANSACTION", "TRANSLATE", "TRANSLATION", "TRIGGER", "TRIM",
    "TRUE", "TYPE", "UNCOMMITTED", "UNION", "UNIQUE", "UNKNOWN", "UPDATE", "USER", "USING", "VALUE", "VALUES",
    "VARIABLE", "VARYING", "VERSION", "VIEW", "WAIT", "WEEKDAY", "WHEN", "WHENEVER", "WHERE", "WHILE", "WITH",
    "WORK", "WRITE", "YEAR", "YEARDAY", "FIRST", "SKIP", "RECREATE", "CURRENT_USER", "CURRENT_ROLE", "PLANONLY",
    "LIMIT", "SECONDS", "ROWS", "PERCENT", "TIES", "NEW", "OLD", "CURRENT_CONNECTION", "CURRENT_TRANSACTION",
    "INSERTING", "UPDATING", "DELETING", "ROW_COUNT", "FREE_IT"};

const char* const ReservedTypes[] = {"BLOB",     "CHAR",    "CHARACTER", "DATE",    "DECIMAL", "DOUBLE",
                                     "FLOAT",    "INTEGER", "NUMERIC",   "SMALLINT", "TIME",   "TIMESTAMP",
                                     "VARCHAR",  "INT64",   "BIGINT",    "BOOLEAN", "CSTRING"};

// Words holds every reserved word, sorted case-insensitively. ReservedWordIndex[a][b] gives the
// inclusive From..To range of the words starting with letters a and b (0 for 'A').
struct ReservedTable {
    TStringList Words;
    TReservedWordRange ReservedWordIndex[26][26];

    ReservedTable() {
        for (const char* w : ReservedFunctions) Words.Add(w);
        for (const char* w : ReservedKeywords) Words.Add(w);
        for (const char* w : ReservedTypes) Words.Add(w);
        // Sorted once, duplicates kept, in the same ASCII-folded byte order the search uses.
        Words.SetDuplicates(TDuplicates::dupAccept);
        // The sort must match CompareText in FindInRange, or the binary search could miss words.
        Words.SetCaseSensitive(false);
        Words.SetSorted(true);
        int prevA = 0, prevB = 0;
        // The scan starts with the pair "AA". The first word, "ACTIVE", closes it as From 0 and To
        // -1, an empty range, and opens [0][2] at 0.
        ReservedWordIndex[0][0].From = 0;
        for (int i = 0; i < Words.Count(); ++i) {
            const std::string& w = Words[i];
            // Both letters index the 26x26 table, so every word needs two letters as its first two
            // characters.
            const int a = AsciiUpper(w[0]) - 'A';
            const int b = AsciiUpper(w[1]) - 'A';
            if (a != prevA || b != prevB) {
                ReservedWordIndex[prevA][prevB].To = i - 1;
                ReservedWordIndex[a][b].From = i;
                prevA = a;
                prevB = b;
            }
        }
        // Closes the last pair's range, which the loop never reaches.
        ReservedWordIndex[prevA][prevB].To = Words.Count() - 1;
    }

    // Binary search over [From, To] with the list's case rule.
    bool FindInRange(std::string_view Identifier, int From, int To) const {
        // Clamps the range to the list. An empty range (To < From) answers false.
        int lo = std::max(From, 0);
        int hi = std::min(To, Words.Count() - 1);
        while (lo <= hi) {
            const int mid = (lo + hi) / 2;
            // CompareText ignores case, so "order" is found as well as "ORDER".
            const int c = CompareText(Words[mid], Identifier);
            if (c == 0) return true;
            if (c > 0) hi = mid - 1;
            else lo = mid + 1;
        }
        return false;
    }
};

// Built once, on the first call, and shared by every caller afterwards.
const ReservedTable& Reserved() {
    static const ReservedTable table;
    return table;
}

// Upper case only: lower-case letters are accepted only through NeedQuoteNoCase.
bool IsLetter(char c) { return c >= 'A' && c <= 'Z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// An identifier that is empty, or already starts with '"', needs no quotes. Otherwise every
// character must be an allowed letter or a digit, with '#', '$', '%' and '_' allowed after the
// first. A leading digit or a reserved word needs quotes. NeedQuote("Order") is true for the
// lower-case letters, while NeedQuoteNoCase("order") is true because ORDER is reserved.
bool NeedQuoteImpl(std::string_view Id, bool AllowLower) {
    if (Id.empty() || Id[0] == '"') return false;
    for (size_t i = 0; i < Id.size(); ++i) {
        const char c = Id[i];
        const bool ok = IsLetter(c) || IsDigit(c) || (AllowLower && c >= 'a' && c <= 'z') ||
                        (i > 0 && (c == '#' || c == '$' || c == '%' || c == '_'));
        if (!ok) return true;
    }
    // A digit is accepted by the loop but still cannot start an unquoted identifier.
    if (IsDigit(Id[0])) return true;
    if (Id.size() == 1) return false;
    if (IsDigit(Id[1])) return false;   // no reserved word has a digit second
    // The first character is already a letter here. The second may be '#', '$', '%' or '_', which
    // no reserved word has.
    const char a = AllowLower ? AsciiUpper(Id[0]) : Id[0];
    const char b = AllowLower ? AsciiUpper(Id[1]) : Id[1];
    if (!IsLetter(a) || !IsLetter(b)) return false;
    // Only the words sharing the first two letters are searched.
    const TReservedWordRange r = ReservedWordRange(a, b);
    return Reserved().FindInRange(Id, r.From, r.To);
}

} // namespace

// The sorted list, with repeated entries such as "ROWS" kept.
const TStringList& ReservedWords() { return Reserved().Words; }

// Upper-case letters only. Any other pair gives a default-constructed range.
TReservedWordRange ReservedWordRange(char First, char Second) {
    if (!IsLetter(First) || !IsLetter(Second)) return {};
    return Reserved().ReservedWordIndex[First - 'A'][Second - 'A'];
}

// Lower-case letters force quotes here.
bool NeedQuote(std::string_view Identifier) { return NeedQuoteImpl(Identifier, false); }

// Lower-case letters are allowed, and the reserved-word lookup ignores case.
bool NeedQuoteNoCase(std::string_view Identifier) { return NeedQuoteImpl(Identifier, true); }

} // namespace qnl
