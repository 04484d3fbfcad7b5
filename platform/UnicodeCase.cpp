// Implements the Unicode case mappings; see UnicodeCase.h.
#include "platform/UnicodeCase.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace qnl {

void WideUpperCaseInPlace(std::u16string& WS) {
    for (size_t i = 0; i < WS.size();) {
        const size_t start = i;
        UChar32 c;
        U16_NEXT(WS.data(), i, WS.size(), c);
        const UChar32 upper = u_toupper(c);
        // Unchanged code points and those whose upper case needs another number of UTF-16 units
        // are skipped, so writing back at start never shifts the text and i stays valid.
        if (upper == c || U16_LENGTH(upper) != i - start) continue;
        size_t at = start;
        U16_APPEND_UNSAFE(WS.data(), at, upper);
    }
}

std::string Utf8LowerCase(std::string_view S) {
    std::string r;
    r.reserve(S.size());
    for (size_t i = 0; i < S.size();) {
        const size_t start = i;
        UChar32 c;
        U8_NEXT(S.data(), i, S.size(), c);
        if (c < 0) {
            r.append(S, start, i - start);  // not UTF-8: the bytes as they are
            continue;
        }
        char lower[U8_MAX_LENGTH];
        size_t length = 0;
        // The lowered code point may take more or fewer bytes than the one read, so r can grow or
        // shrink; U8_MAX_LENGTH bytes hold any single code point.
        U8_APPEND_UNSAFE(lower, length, u_tolower(c));
        r.append(lower, length);
    }
    return r;
}

} // namespace qnl
