/*
 * Converts between Variant values, text and numbers, and between UTF-16 and UTF-8. To parse a
 * number, the input is first rewritten into a form std::from_chars accepts, with
 * FormatSettings.DecimalSeparator turned into '.'. To print one, printf's %G is used and the
 * separator is put back. VarToStr, VarToNumber and VarToBcd each dispatch on the Variant's
 * VarType. VarToBcd's text branch falls back on TryStrToFloat and the shortest fixed form of that
 * double when the decimal parse refuses the text. IsNumberBeyondBcd runs those conversions again
 * to tell a number too big for a BCD from a text that is no number.
 */
#include "platform/VariantConv.h"

#include "platform/DateTime.h"
#include "platform/IntText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstdio>

namespace qnl {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Only spaces and tabs count as blanks, so a line feed or other whitespace stays in the text and
// makes TryStrToFloat refuse it.
std::string_view TrimBlanks(std::string_view S) {
    while (!S.empty() && IsBlank(S.front())) S.remove_prefix(1);
    while (!S.empty() && IsBlank(S.back())) S.remove_suffix(1);
    return S;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The byte count comes from the code point's range: below 0x80 one byte, below 0x800 two, below
// 0x10000 three, else four. For example, U+00E9 gives 0xC0|3 = 0xC3 and 0x80|0x29 = 0xA9.
void AppendUtf8(std::string& Out, uint32_t Cp) {
    if (Cp < 0x80) {
        Out += static_cast<char>(Cp);
    } else if (Cp < 0x800) {
        Out += static_cast<char>(0xC0 | (Cp >> 6));
        Out += static_cast<char>(0x80 | (Cp & 0x3F));
    } else if (Cp < 0x10000) {
        Out += static_cast<char>(0xE0 | (Cp >> 12));
        Out += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (Cp & 0x3F));
    } else {
        Out += static_cast<char>(0xF0 | (Cp >> 18));
        Out += static_cast<char>(0x80 | ((Cp >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (Cp & 0x3F));
    }
}

} // namespace

std::string WideToUtf8(std::u16string_view W) {
    std::string out;
    for (size_t i = 0; i < W.size(); ++i) {
        uint32_t cp = W[i];
        // A high surrogate followed by a low one is joined into one code point: 0xD83D, 0xDE00
        // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Any other unit is encoded on its own.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < W.size() && W[i + 1] >= 0xDC00 && W[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (W[i + 1] - 0xDC00u);
            ++i;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

std::u16string Utf8ToWide(std::string_view S) {
    std::u16string out;
    size_t i = 0;
    while (i < S.size()) {
        const auto c = static_cast<unsigned char>(S[i]);
        uint32_t cp;
        size_t extra;
        // The lead byte gives the number of continuation bytes and its own payload bits. A byte
        // that can lead no sequence, such as a stray continuation byte, becomes '?' and the scan
        // moves on one byte.
        if (c < 0x80) { cp = c; extra = 0; }
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1Fu; extra = 1; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0Fu; extra = 2; }
        else if ((c & 0xF8) == 0xF0) { cp = c & 0x07u; extra = 3; }
        else { out += u'?'; ++i; continue; }
        // The last continuation byte would sit at i + extra. When that index is past the end, one
        // '?' stands for the whole cut sequence and the conversion stops there.
        if (i + extra >= S.size()) {   // cut short at the end
            out += u'?';
            break;
        }
        bool ok = true;
        for (size_t k = 1; k <= extra; ++k) {
            const auto t = static_cast<unsigned char>(S[i + k]);
            if ((t & 0xC0) != 0x80) { ok = false; break; }
            cp = (cp << 6) | (t & 0x3Fu);
        }
        // Only the lead byte is replaced and skipped, so the bytes after it are read again as
        // fresh leads.
        if (!ok) { out += u'?'; ++i; continue; }
        i += extra + 1;
        // Code points above 0xFFFF are split back into a surrogate pair, the reverse of
        // WideToUtf8's join.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

// Builds norm, the number without blanks and with '.' as separator, so that std::from_chars does
// the conversion whatever the locale. For example, " -1,5e3 " with ',' as separator becomes
// "-1.5e3" and gives -1500.
bool TryStrToFloat(std::string_view S, double& Value) {
    std::string_view t = TrimBlanks(S);
    std::string norm;
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) norm += t[i++];
    int digits = 0;
    bool separator = false;
    for (; i < t.size(); ++i) {
        if (IsDigit(t[i])) {
            norm += t[i];
            ++digits;
        } else if (t[i] == FormatSettings.DecimalSeparator && !separator) {
            // Only the first separator is taken; a second one ends the loop and is left over,
            // which refuses the text. Digits on either side count, so ".5" and "5." both pass.
            norm += '.';
            separator = true;
        } else {
            break;
        }
    }
    // A sign alone, a separator alone or an empty text has no digit and is refused.
    if (digits == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        norm += 'e';
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) norm += t[i++];
        int expDigits = 0;
        for (; i < t.size() && IsDigit(t[i]); ++i, ++expDigits) norm += t[i];
        // "1e" or "1e+" with no exponent digit is refused as a whole, not read as 1.
        if (expDigits == 0) return false;
    }
    // Any character left over, such as a letter, an inner blank or a second separator, refuses the
    // text.
    if (i != t.size()) return false;
    const char* begin = norm.c_str();
    // from_chars accepts a leading '-' but not '+', so a '+' is stepped over here.
    if (*begin == '+') ++begin;
    double v = 0;
    auto [end, ec] = std::from_chars(begin, norm.c_str() + norm.size(), v);
    // from_chars also fails on magnitudes a double cannot hold, such as "1e999". In that case
    // Value is left as it was.
    if (ec != std::errc() || end != norm.c_str() + norm.size()) return false;
    Value = v;
    return true;
}

double StrToFloat(std::string_view S) {
    double v = 0;
    if (!TryStrToFloat(S, v)) throw EConvertError("'" + std::string(S) + "' is not a valid floating point value");
    return v;
}

int64_t StrToInt64(std::string_view S) {
    int64_t v = 0;
    if (!TryStrToInt64(S, v)) throw EConvertError("'" + std::string(S) + "' is not a valid integer value");
    return v;
}

namespace {

// Value printed with Digits significant digits in FloatToStr's form.
std::string FloatText(double Value, int Digits) {
    char buffer[512];   // "%G" of a double at any precision fits
    // %G switches to exponent form when the exponent is below -4 or not below Digits, and drops
    // trailing zeros. For example, 1e20 at 15 digits prints "1E+20".
    std::snprintf(buffer, sizeof buffer, "%.*G", Digits, Value);
    std::string s = buffer;
    std::string mantissa = s, exponent;
    // The exponent loses its '+' and its leading zeros: "1E+20" becomes "1E20" and "1.5E-07"
    // becomes "1.5E-7".
    if (size_t e = s.find('E'); e != std::string::npos) {
        mantissa = s.substr(0, e);
        std::string digits = s.substr(e + 1);
        std::string sign;
        if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
            if (digits[0] == '-') sign = "-";
            digits.erase(0, 1);
        }
        while (digits.size() > 1 && digits[0] == '0') digits.erase(0, 1);
        exponent = "E" + sign + digits;
    }
    if (size_t dot = mantissa.find('.'); dot != std::string::npos) {
        while (mantissa.back() == '0') mantissa.pop_back();
        // A mantissa left ending in its point loses it. Otherwise the '.' is replaced with
        // FormatSettings.DecimalSeparator.
        if (mantissa.back() == '.') mantissa.pop_back();
        else mantissa[dot] = FormatSettings.DecimalSeparator;
    }
    return mantissa + exponent;
}

} // namespace

std::string FloatToStr(double Value) { return FloatText(Value, 15); }

std::string FloatToShortestStr(double Value, bool Single) {
    // NaN never compares equal to itself, so the round-trip search could not stop on it.
    // Non-finite values go straight to 15 digits.
    if (!std::isfinite(Value)) return FloatText(Value, 15);
    const int most = Single ? 9 : 17;
    // Tries 1, 2, … digits and stops at the first text that reads back to the same value. With
    // Single the comparison is made as float, so a FLOAT's 0.100000001490116… matches "0.1" at one
    // digit.
    for (int digits = 1; digits < most; ++digits) {
        char buffer[512];
        std::snprintf(buffer, sizeof buffer, "%.*G", digits, Value);
        const bool same = Single ? std::strtof(buffer, nullptr) == static_cast<float>(Value)
                                 : std::strtod(buffer, nullptr) == Value;
        if (same) return FloatText(Value, digits);
    }
    return FloatText(Value, most);
}

std::string CurrToStr(Currency Value) {
    const bool negative = Value.Scaled < 0;
    // The magnitude is taken in unsigned arithmetic so that INT64_MIN, whose negation overflows
    // int64, still prints as 922337203685477.5808.
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(Value.Scaled) : static_cast<uint64_t>(Value.Scaled);
    std::string s = (negative ? "-" : "") + std::to_string(magnitude / 10000);
    std::string fraction = std::to_string(magnitude % 10000);
    // The fraction is padded to four digits and stripped of trailing zeros. Scaled -12500 gives
    // "-1" and "2500", then "25", so "-1.25"; 30000 gives "3" with no separator; 7 pads to "0007"
    // and gives "0.0007".
    fraction.insert(0, 4 - fraction.size(), '0');
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) s += FormatSettings.DecimalSeparator + fraction;
    return s;
}

std::string VarToStr(const Variant& V) {
    if (V.IsArray()) throw EVariantError("Invalid variant type conversion");
    switch (V.VarType()) {
    case varEmpty: case varNull: return "";
    case varBoolean: return V.AsBoolean() ? "True" : "False";
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: case varLongWord:
    case varInt64: return std::to_string(V.AsInt64());
    // A Single is printed from its float value with FloatToStr's 15 digits, so 0.1 held as a
    // Single reads "0.100000001490116". FloatToShortestStr is what gives "0.1".
    case varSingle: return FloatToStr(static_cast<float>(V.AsDouble()));
    case varDouble: return FloatToStr(V.AsDouble());
    case varCurrency: return CurrToStr(V.AsCurrency());
    case varDate: return DateTimeToStr(V.AsDouble());
    case varString: return V.AsString();
    case varOleStr: return WideToUtf8(V.AsWideString());
    // This text uses the configured separator; VarToNumber asks BcdToStr for '.' instead.
    case varFMTBcd: return BcdToStr(V.AsBcd(), FormatSettings.DecimalSeparator);
    default: throw EVariantError("Invalid variant type conversion");
    }
}

std::u16string VarToWideStr(const Variant& V) {
    // Wide text is returned as stored rather than passed through UTF-8 and back.
    if (V.VarType() == varOleStr) return V.AsWideString();
    return Utf8ToWide(VarToStr(V));
}

bool VarToNumber(const Variant& V, long double& Value) {
    switch (V.VarType()) {
    case varBoolean: Value = V.AsBoolean() ? 1 : 0; return true;
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: case varLongWord:
    case varInt64: Value = static_cast<long double>(V.AsInt64()); return true;
    case varSingle: case varDouble: case varDate: Value = V.AsDouble(); return true;
    case varCurrency: Value = static_cast<long double>(V.AsCurrency().Scaled) / 10000; return true;
    case varFMTBcd: {
        // The text is formatted with '.' so that FormatSettings cannot change what from_chars
        // reads.
        std::string text = BcdToStr(V.AsBcd(), '.');
        long double v = 0;
        std::from_chars(text.data(), text.data() + text.size(), v);   // never the C library's locale
        Value = v;
        return true;
    }
    default: return false;
    }
}

namespace {

// The shortest decimal that reads back to Value in its own width: a Single's 0.1 is 0.1, not
// the seventeen digits of its double.
template <class TFloat>
bool FloatToBcd(TFloat Value, TBcd& Bcd) {
    if (!std::isfinite(Value)) return false;
    char buffer[512];
    // With chars_format::fixed and no precision, to_chars writes the shortest fixed-notation text
    // that reads back to Value in TFloat's width. For example, 0.1f gives "0.1" and 1e20 gives
    // twenty-one digits.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::fixed);
    return error == std::errc() && TryStrToBcd(std::string(buffer, end), Bcd, '.');
}

} // namespace

bool VarToBcd(const Variant& V, TBcd& Bcd) {
    switch (V.VarType()) {
    // Only digits are passed, so the default separator argument of TryStrToBcd never matters here.
    case varBoolean: return TryStrToBcd(V.AsBoolean() ? "1" : "0", Bcd);
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: case varLongWord:
    case varInt64: return TryStrToBcd(std::to_string(V.AsInt64()), Bcd);
    case varCurrency: return CurrToBCD(V.AsCurrency(), Bcd);
    case varFMTBcd: Bcd = V.AsBcd(); return true;
    // The value is narrowed back to float so that the float instantiation writes the shortest text
    // for a 4-byte value.
    case varSingle: return FloatToBcd(static_cast<float>(V.AsDouble()), Bcd);
    case varDouble: return FloatToBcd(V.AsDouble(), Bcd);
    case varString:
    case varOleStr: {
        // Blanks are trimmed so TryStrToBcd sees the number alone. A text it refuses is tried as a
        // floating-point number, which may carry an exponent: "1.5E3" read that way becomes the
        // double 1500 and then the BCD 1500.
        const std::string text(TrimBlanks(VarToStr(V)));
        if (TryStrToBcd(text, Bcd, FormatSettings.DecimalSeparator)) return true;
        double value = 0;
        return TryStrToFloat(text, value) && FloatToBcd(value, Bcd);
    }
    default: return false;
    }
}

bool IsNumberBeyondBcd(const Variant& V) {
    TBcd bcd;
    // Anything VarToBcd takes is not beyond. A Single or Double it refused can only have failed in
    // FloatToBcd, so it counts as beyond. A text counts only if it parses as a float: "1e100" is
    // beyond, "abc" is not.
    if (VarToBcd(V, bcd)) return false;
    switch (V.VarType()) {
    case varSingle:
    case varDouble: return true;
    case varString:
    case varOleStr: {
        double value = 0;
        return TryStrToFloat(TrimBlanks(VarToStr(V)), value);
    }
    default: return false;
    }
}

} // namespace qnl
