// Implements text in Firebird's character sets; see CharSetText.h.
#include "client/CharSetText.h"

#include "platform/Exceptions.h"
#include "platform/UnicodeCase.h"
#include "platform/VariantConv.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <unordered_map>

namespace qnl {

namespace {

// One row of the id-to-name table. CharSetName and CharSetIdOfName search the table in order, so
// for a duplicate id or name the first row wins. Only rows with an Encoding get a byte table.
struct TSetName {
    int Id;
    const char* Name;      // the server's
    const char* Encoding;  // ICU's converter of the single-byte sets, nullptr for the others
};

const TSetName SetNames[] = {
    {0, "NONE", nullptr},         {1, "OCTETS", nullptr},       {2, "ASCII", "US-ASCII"},
    {3, "UNICODE_FSS", nullptr},  {4, "UTF8", nullptr},         {5, "SJIS_0208", nullptr},
    {6, "EUCJ_0208", nullptr},    {9, "DOS737", "ibm-737"},     {10, "DOS437", "ibm-437"},
    {11, "DOS850", "ibm-850"},    {12, "DOS865", "ibm-865"},    {13, "DOS860", "ibm-860"},
    {14, "DOS863", "ibm-863"},    {15, "DOS775", "ibm-775"},    {16, "DOS858", "ibm-858"},
    {17, "DOS862", "ibm-862"},    {18, "DOS864", "ibm-864"},    {21, "ISO8859_1", "ISO-8859-1"},
    {22, "ISO8859_2", "ISO-8859-2"}, {23, "ISO8859_3", "ISO-8859-3"}, {34, "ISO8859_4", "ISO-8859-4"},
    {35, "ISO8859_5", "ISO-8859-5"}, {36, "ISO8859_6", "ISO-8859-6"}, {37, "ISO8859_7", "ISO-8859-7"},
    {38, "ISO8859_8", "ISO-8859-8"}, {39, "ISO8859_9", "ISO-8859-9"}, {40, "ISO8859_13", "ISO-8859-13"},
    {44, "KSC_5601", nullptr},    {45, "DOS852", "ibm-852"},    {46, "DOS857", "ibm-857"},
    {47, "DOS861", "ibm-861"},    {48, "DOS866", "ibm-866"},    {49, "DOS869", "ibm-869"},
    {51, "WIN1250", "windows-1250"}, {52, "WIN1251", "windows-1251"}, {53, "WIN1252", "windows-1252"},
    {54, "WIN1253", "windows-1253"}, {55, "WIN1254", "windows-1254"}, {56, "BIG_5", nullptr},
    {57, "GB_2312", nullptr},     {58, "WIN1255", "windows-1255"}, {59, "WIN1256", "windows-1256"},
    {60, "WIN1257", "windows-1257"}, {63, "KOI8R", "KOI8-R"},   {64, "KOI8U", "KOI8-U"},
    {65, "WIN1258", "windows-1258"}, {66, "TIS620", "TIS-620"}, {67, "GBK", nullptr},
    {68, "CP943C", nullptr},      {69, "GB18030", nullptr},
};

// One single-byte set both ways.
struct TSingleByteTable {
    // Code unit for each of the 256 bytes, or -1 where the converter gives no single UTF-16 unit
    // for that byte.
    std::array<int32_t, 256> Chars{};
    // Reverse of Chars. emplace keeps the first entry, so when two bytes decode to the same
    // character, encoding picks the lower byte.
    std::unordered_map<char32_t, uint8_t> Bytes;
};

// The tables of every single-byte set, made once from ICU's converters; an id without one is
// nullptr.
const std::array<std::unique_ptr<TSingleByteTable>, 256>& Tables() {
    // A function-local static: built on the first call, once even when several threads call at the
    // same time; later calls only read it.
    static const std::array<std::unique_ptr<TSingleByteTable>, 256> tables = [] {
        std::array<std::unique_ptr<TSingleByteTable>, 256> made;
        for (const TSetName& set : SetNames) {
            if (!set.Encoding) continue;
            UErrorCode status = U_ZERO_ERROR;
            UConverter* converter = ucnv_open(set.Encoding, &status);
            // A converter ICU cannot open leaves the id without a table. IsSingleByteCharSet is
            // then false for it, and its text is treated as UTF-8.
            if (U_FAILURE(status)) continue;
            auto table = std::make_unique<TSingleByteTable>();
            for (int b = 0; b < 256; ++b) {
                const char byte = static_cast<char>(b);
                UChar units[4];
                UErrorCode e = U_ZERO_ERROR;
                // The reset clears state left by the previous byte. The stop callback makes an
                // unmapped byte an error instead of a substitute character, so it becomes -1.
                ucnv_reset(converter);
                ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &e);
                const int32_t n = ucnv_toUChars(converter, units, 4, &byte, 1, &e);
                // n == 1 rejects a byte that decodes to more than one code unit.
                table->Chars[static_cast<size_t>(b)] = U_SUCCESS(e) && n == 1 ? units[0] : -1;
                if (table->Chars[static_cast<size_t>(b)] >= 0)
                    table->Bytes.emplace(static_cast<char32_t>(units[0]), static_cast<uint8_t>(b));
            }
            ucnv_close(converter);
            // The table's index is the set's id; every id in SetNames is below 256.
            made[static_cast<size_t>(set.Id)] = std::move(table);
        }
        return made;
    }();
    return tables;
}

const TSingleByteTable* TableOf(int Id) {
    // A negative id, or one of 256 or more, counts as having no single-byte table.
    return Id >= 0 && Id < 256 ? Tables()[static_cast<size_t>(Id)].get() : nullptr;
}

} // namespace

bool IsSingleByteCharSet(int Id) { return TableOf(Id) != nullptr; }

std::string CharSetName(int Id) {
    for (const TSetName& set : SetNames)
        if (Id == set.Id) return set.Name;
    return "UNKNOWN";
}

int CharSetIdOfName(std::string_view Name) {
    for (const TSetName& set : SetNames)
        if (Name == set.Name) return set.Id;
    return -1;
}

int32_t SingleByteChar(int Id, unsigned char B) {
    const TSingleByteTable* table = TableOf(Id);
    return table ? table->Chars[B] : -1;
}

int SingleByteOf(int Id, char32_t C) {
    const TSingleByteTable* table = TableOf(Id);
    if (!table) return -1;
    const auto found = table->Bytes.find(C);
    return found == table->Bytes.end() ? -1 : found->second;
}

// A single-byte set gives exactly one unit per byte, with U+FFFD for a byte it leaves undefined.
// The UTF-8 path gives at most one unit per byte, so the reserve always covers the result.
std::u16string DecodeCharSetText(std::string_view Bytes, int Id) {
    std::u16string text;
    text.reserve(Bytes.size());
    if (const TSingleByteTable* table = TableOf(Id)) {
        for (const char c : Bytes) {
            const int32_t ch = table->Chars[static_cast<unsigned char>(c)];
            text.push_back(ch < 0 ? u'\uFFFD' : static_cast<char16_t>(ch));
        }
        return text;
    }
    // UTF-8, and where a byte begins no character of it (a NONE column holding another set's
    // bytes) that byte alone, as a character of its own no letter cases into: such texts stay
    // apart by their bytes and keep them in order.
    const int32_t length = static_cast<int32_t>(Bytes.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c;
        // U8_NEXT may consume several bytes before it reports an error. Resetting i to start + 1
        // keeps only the first byte: bytes C3 28 give U+F7C3 (StrayByteBase + C3) and then '('.
        U8_NEXT(Bytes.data(), i, length, c);
        if (c < 0) {
            c = static_cast<UChar32>(StrayByteBase + static_cast<unsigned char>(Bytes[static_cast<size_t>(start)]));
            i = start + 1;
        }
        if (U_IS_BMP(c)) {
            text.push_back(static_cast<char16_t>(c));
        } else {
            // A character outside the basic plane becomes a surrogate pair, for example U+1F600
            // becomes D83D DE00.
            text.push_back(static_cast<char16_t>(U16_LEAD(c)));
            text.push_back(static_cast<char16_t>(U16_TRAIL(c)));
        }
    }
    return text;
}

bool IsValidUtf8(std::string_view Bytes) {
    const int32_t length = static_cast<int32_t>(Bytes.size());
    // Stops at the first ill-formed sequence; empty input counts as valid.
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(Bytes.data(), i, length, c);
        if (c < 0) return false;
    }
    return true;
}

bool IsWellFormedText(std::string_view Bytes, int Id) {
    if (Id == csNone || Id == csOctets || IsSingleByteCharSet(Id)) return true;
    if (IsUtf8CharSet(Id)) return IsValidUtf8(Bytes);
    // For the multi-byte sets this program has no rule for, only ASCII bytes count as well-formed.
    return std::all_of(Bytes.begin(), Bytes.end(), [](char C) { return static_cast<unsigned char>(C) < 0x80; });
}

bool EncodeCharSetText(std::u16string_view Text, int Id, std::string& Bytes) {
    // Cleared first, so after a failure Bytes holds the characters encoded before the one that
    // failed.
    Bytes.clear();
    const TSingleByteTable* table = TableOf(Id);
    const int32_t length = static_cast<int32_t>(Text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U16_NEXT(Text.data(), i, length, c);
        if (table) {
            const auto found = table->Bytes.find(static_cast<char32_t>(c));
            // A character the single-byte table lacks ends the encoding with false.
            if (found == table->Bytes.end()) return false;
            Bytes.push_back(static_cast<char>(found->second));
            continue;
        }
        char units[U8_MAX_LENGTH];
        int32_t n = 0;
        UBool error = false;
        U8_APPEND(units, n, U8_MAX_LENGTH, c, error);
        if (error) return false;
        Bytes.append(units, static_cast<size_t>(n));
    }
    return true;
}

bool CharSetHolds(int Id, char32_t C) {
    const TSingleByteTable* table = TableOf(Id);
    // A set with no table holds every character.
    return !table || table->Bytes.count(C) != 0;
}

int32_t CaseInCharSet(char32_t C, bool Upper, int Id) {
    const auto c = static_cast<UChar32>(C);
    const UChar32 mapped = Upper ? u_toupper(c) : u_tolower(c);
    // A letter with no other case (mapped == c) is returned even when the set lacks it. Example:
    // in ISO8859_1, 'µ' (U+00B5) upper-cases to U+039C, which the set lacks, so the exception
    // below keeps U+00B5.
    if (!IsSingleByteCharSet(Id) || mapped == c || CharSetHolds(Id, static_cast<char32_t>(mapped))) return mapped;
    // Where the set lacks their capitals, the server keeps these two as they are.
    if (Upper && (C == U'\u00B5' || C == U'\u00FF')) return c;
    return -1;
}

void UpperCaseInCharSet(std::u16string& Text, int Id) {
    if (!IsSingleByteCharSet(Id)) {
        WideUpperCaseInPlace(Text);
        return;
    }
    // A single-byte set's letters are all of the basic plane.
    for (char16_t& c : Text) {
        const int32_t upper = CaseInCharSet(c, true, Id);
        // CannotTransliterate never returns, so -1 is never stored. It names the upper-case letter
        // the set lacks, not the original one.
        if (upper < 0) CannotTransliterate(Text, static_cast<char32_t>(u_toupper(c)), Id);
        c = static_cast<char16_t>(upper);
    }
}

void CannotTransliterate(std::u16string_view Text, char32_t Letter, int Id) {
    char code[16];
    // At least four hex digits, so U+0192 for 'ƒ' and more digits outside the basic plane.
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(Letter));
    throw EDatabaseError("Cannot transliterate character between character sets: " + CharSetName(Id) + " has no " + code +
                         " of '" + WideToUtf8(std::u16string(Text)) + "'");
}

// Example: "aé" is 61 C3 A9. With MaxBytes 2 the limit is 2; byte A9 is a continuation byte, so
// the loop steps back to C3 at 1, where the character starts, and the answer is 1. A limit at the
// text's end is returned unchanged.
size_t CharacterPrefixLength(std::string_view Bytes, int Id, size_t MaxBytes) {
    const size_t limit = std::min(MaxBytes, Bytes.size());
    // Bytes that are no UTF-8 (another set's, on a NONE connection) are cut anywhere.
    if (limit == Bytes.size() || !(IsUtf8CharSet(Id) || Id == csNone) || !IsValidUtf8(Bytes)) return limit;
    // Back from the limit over the continuation bytes to the lead byte of the character that
    // the limit cuts; it stays out when its sequence does not end within the limit.
    size_t start = limit;
    while (start > 0 && limit - start < 4 && (static_cast<unsigned char>(Bytes[start]) & 0xC0) == 0x80) --start;
    // The loop steps back at most three bytes, and Bytes[start] is read only below the text's
    // size, because a limit at the end returned earlier.
    return start;
}

} // namespace qnl
