#pragma once
// Text in a Firebird character set, told by its id (RDB$CHARACTER_SET_ID): the 8-bit text of a
// connection or a column read as the letters it stands for, written back, and cut on a
// character's end. UTF-8 sets are UTF-8; the single-byte sets (WIN1250-1258, ISO8859_x, DOS
// code pages, KOI8R/U, ASCII) go through their tables; NONE, OCTETS and the multi-byte Asian sets
// hold bytes this program takes as its own text (UTF-8).
#include <cstdint>
#include <string>
#include <string_view>

namespace qnl {

// The character sets whose ids the code relies on.
inline constexpr int csNone = 0;
inline constexpr int csOctets = 1;
inline constexpr int csUnicodeFss = 3;
inline constexpr int csUtf8 = 4;
inline constexpr int csWin1251 = 52;

inline bool IsUtf8CharSet(int Id) { return Id == csUnicodeFss || Id == csUtf8; }
// A set of one byte per character whose table is known here.
bool IsSingleByteCharSet(int Id);
// The server's name of a character set ("UNKNOWN" for an id it has none for).
std::string CharSetName(int Id);
// The id of a character set's name (case as the server writes it), -1 when unknown.
int CharSetIdOfName(std::string_view Name);

// The character of byte B in single-byte set Id; -1 where the set has none there (or the set is
// no single-byte one).
int32_t SingleByteChar(int Id, unsigned char B);
// The byte of character C in single-byte set Id; -1 where the set has none for it.
int SingleByteOf(int Id, char32_t C);

// Bytes of set Id as UTF-16: a single-byte set by its table (a byte it leaves undefined becomes
// U+FFFD), any other set as UTF-8, where each byte that begins no UTF-8 character becomes
// StrayByteBase + the byte (a private-use character: it has no case, and such texts compare
// by those bytes).
std::u16string DecodeCharSetText(std::string_view Bytes, int Id);
inline constexpr char16_t StrayByteBase = 0xF700;
// Whether Bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view Bytes);
// Whether the server takes Bytes as well-formed text of set Id (a literal in a statement's text,
// which is in the connection's set): any bytes in NONE, OCTETS and the single-byte sets, UTF-8
// in the UTF-8 sets, ASCII alone in the multi-byte sets this program has no rule for.
bool IsWellFormedText(std::string_view Bytes, int Id);
// Text in set Id; false when a character has none there (Bytes is then incomplete).
bool EncodeCharSetText(std::u16string_view Text, int Id, std::string& Bytes);
// Whether set Id holds character C (every set that is not single-byte does).
bool CharSetHolds(int Id, char32_t C);

// C upper- or lower-cased as the server cases text of set Id: Unicode's one-for-one mapping, the
// same in every locale ('ё' and 'Ё', 'µ' and 'Μ'; 'ß' stays). A single-byte set that lacks the
// capitals of 'µ' and 'ÿ' keeps them as they are, and has no case for another letter whose
// other case it lacks ('ƒ' of WIN1252): -1, the server's "Cannot transliterate character
// between character sets".
int32_t CaseInCharSet(char32_t C, bool Upper, int Id);
// Text upper-cased letter by letter as CaseInCharSet cases them in set Id; a letter it has no
// case for raises the server's error (CannotTransliterate).
void UpperCaseInCharSet(std::u16string& Text, int Id);
// The server's error for Letter, which set Id lacks, in Text: EDatabaseError "Cannot
// transliterate character between character sets: <set> has no U+XXXX of '<text>'".
[[noreturn]] void CannotTransliterate(std::u16string_view Text, char32_t Letter, int Id);

// How many of Bytes' first bytes, at most MaxBytes, end on a character's end in the text's
// encoding: UTF-8 for UTF-8 sets and for NONE (a program's own text) where Bytes are UTF-8, any
// byte for the others and for bytes that are no UTF-8.
size_t CharacterPrefixLength(std::string_view Bytes, int Id, size_t MaxBytes);

} // namespace qnl
