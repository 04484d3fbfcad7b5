#pragma once
// Unicode's simple case mappings (one code point for another), the same in every locale: for
// text that must be cased alike wherever the program runs, whatever its letters.
#include <string>
#include <string_view>

namespace qnl {

// Upper-cases wide text; the length stays (a pair of surrogates maps to a pair, a lone
// surrogate stays as it is).
void WideUpperCaseInPlace(std::u16string& WS);
// Lower-cases UTF-8 text. Bytes that form no UTF-8 character stay as they are. A character
// may map to one of another byte length, never to two characters.
std::string Utf8LowerCase(std::string_view S);

} // namespace qnl
