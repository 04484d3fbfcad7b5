/*
 * Converts numbers between scaled 64-bit integers, BCD, currency, locale text and variants;
 * formats number text by format strings and by the currency settings; and has random-number, bit
 * and hex helpers plus field and variant-array I/O. VariantToScaled routes each variant kind to
 * RescaleInt64, DecimalTextToScaled (through DoubleToScaled or LocaleTextToScaled) or BCDToInt64,
 * so every path ends as digits rounded half away from zero to the wanted decimals. FormatBcd and
 * FormatCurr first turn their value into text with the locale decimal separator and then hand it
 * to FormatNumericStr. FormatSettings (separators, currency string and layouts) is read by many
 * routines, and Random shares one engine guarded by one mutex.
 */
#include "client/StdFuncs.h"

#include "platform/DataSet.h"
#include "platform/Exceptions.h"
#include "platform/VariantConv.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <random>
#include <stdexcept>
#include <vector>

namespace qnl {

// Entry i holds 10^(i-18), so 1e0 sits at index 18 and the table covers 1e-18..1e18.
const std::array<double, 37> E10Table = {
    1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9, 1e-8, 1e-7, 1e-6,
    1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,   1e2,   1e3,   1e4,  1e5,  1e6,  1e7,
    1e8,   1e9,   1e10,  1e11,  1e12,  1e13,  1e14,  1e15,  1e16,  1e17, 1e18};

double E10(int Exponent) {
    if (Exponent < E10MinExponent || Exponent > E10MaxExponent)
        throw std::out_of_range("power of ten beyond 1e-18..1e18");
    // E10MinExponent maps to the first entry; exponents outside the bounds throw out_of_range
    // instead of reading past the table.
    return E10Table[static_cast<size_t>(Exponent - E10MinExponent)];
}

// Multiplies instead of reading the double table, so the result is exact; negative exponents are
// rejected because they have no integer value.
int64_t IntE10(int Exponent) {
    if (Exponent < 0 || Exponent > E10MaxExponent) throw std::out_of_range("power of ten beyond 10^18");
    int64_t result = 1;
    for (int i = 0; i < Exponent; ++i) result *= 10;
    return result;
}

namespace {

// Both ends are powers of two, so exact in long double; NaN fails both comparisons.
bool FitsInt64(long double Value) {
    // The upper bound is exclusive: -2^63 fits, 2^63 does not, so the cast that follows is always
    // in range.
    return Value >= -9223372036854775808.0L && Value < 9223372036854775808.0L;
}

} // namespace

// nearbyint follows the current rounding mode, by default ties to even: 2.5 gives 2, 3.5 gives 4.
// The range is tested before the cast, since casting an out-of-range value is undefined.
bool TryRoundToInt64(long double Value, int64_t& Result) {
    const long double rounded = std::nearbyint(Value);
    if (!FitsInt64(rounded)) return false;
    Result = static_cast<int64_t>(rounded);
    return true;
}

// trunc drops the fraction toward zero, so -3.7 gives -3.
bool TryTruncToInt64(long double Value, int64_t& Result) {
    const long double truncated = std::trunc(Value);
    if (!FitsInt64(truncated)) return false;
    Result = static_cast<int64_t>(truncated);
    return true;
}

// Walks up the owner chain and puts each non-empty name in front, so "Edit1" owned by "Form1"
// owned by an unnamed root gives "Form1.Edit1"; unnamed links are skipped rather than leaving
// empty dot parts.
std::string ComponentFullName(const TComponent* Component) {
    std::string result;
    for (const TComponent* c = Component; c; c = c->Owner()) {
        if (c->Name().empty()) continue;
        result = result.empty() ? c->Name() : c->Name() + "." + result;
    }
    return result;
}

TDateTime SafeTimeStampToDateTime(const TTimeStamp& TimeStamp) {
    // A zero date is a pure time: the milliseconds become a fraction of a day, half a day's
    // milliseconds giving 0.5.
    if (TimeStamp.Date == 0) return static_cast<double>(TimeStamp.Time) / MSecsPerDay;
    // Negative parts raise EConvertError naming the date and time values instead of being passed
    // to TimeStampToDateTime.
    if (TimeStamp.Time < 0 || TimeStamp.Date < 0)
        throw EConvertError("'" + std::to_string(TimeStamp.Date) + "." + std::to_string(TimeStamp.Time) +
                            "' is not a valid timestamp");
    return TimeStampToDateTime(TimeStamp);
}

TDateTime TimeMSecsToDateTime(int32_t MSecs) {
    return SafeTimeStampToDateTime(TTimeStamp{MSecs, 0});
}

// Each half goes through uint32 first so a negative Low cannot sign-extend over High: High 1, Low
// -1 gives 0x1FFFFFFFF, that is 8589934591.
int64_t MakeInt64(int32_t High, int32_t Low) {
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(High)) << 32) |
                                static_cast<uint32_t>(Low));
}

long double RoundExtended(long double Value, int Digits) {
    long double power = E10(Digits);
    long double integral;
    // Only the fraction is scaled, so a large integral part loses no precision to the
    // multiplication; E10 throws for Digits beyond its table.
    long double fraction = std::modf(Value, &integral);
    // nearbyint rounds to nearest with ties to even in the default rounding mode.
    return integral + std::nearbyint(fraction * power) / power;
}

// Decimals must be 0..32. The currency built from Value as its scaled integer carries exactly
// Value's digits, so relabelling its places turns 12345 with Decimals 2 into 123.45.
bool Int64ToBCD(int Decimals, TBcd& Bcd, int64_t Value) {
    if (Decimals < 0 || Decimals > 32) return false;
    // The currency conversion writes the digits with 4 places; the places are then relabelled.
    TBcd result;
    if (!CurrToBCD(Currency::FromScaled(Value), result, 32, 4)) return false;
    result.SignSpecialPlaces = static_cast<uint8_t>(Decimals | (Value < 0 ? TBcd::SignBit : 0));
    Bcd = result;
    return true;
}

bool BCDToInt64(const TBcd& Bcd, int64_t& Value, int& Decimals) {
    // A BCD with no precision, or with 64 or more places, is read as zero with no decimals and
    // still counts as success.
    if (Bcd.Precision == 0 || Bcd.Places() >= 64) {
        Value = 0;
        Decimals = 0;
        return true;
    }
    Decimals = Bcd.Places();
    // Read the digits as a currency with 4 places: its scaled value is the digits' integer. The
    // sign stays on the copy, so the most negative 64-bit value still converts.
    TBcd copy = Bcd;
    copy.SignSpecialPlaces = static_cast<uint8_t>(4 | (Bcd.SignSpecialPlaces & TBcd::SignBit));
    Currency c;
    // Fails when the digits do not fit a currency; Value is then not written, but Decimals already
    // is.
    if (!BCDToCurr(copy, c)) return false;
    Value = c.Scaled;
    return true;
}

bool RescaleInt64(int64_t Value, int FromDecimals, int ToDecimals, int64_t& Result) {
    // A positive shift multiplies by ten per step and gives up on the first overflow.
    int shift = ToDecimals - FromDecimals;
    int64_t value = Value;
    for (; shift > 0; --shift)
        if (__builtin_mul_overflow(value, int64_t{10}, &value)) return false;
    if (shift < 0) {
        // More than 19 places dropped leave nothing to round.
        if (shift < -19) {
            Result = 0;
            return true;
        }
        uint64_t divisor = 1;
        for (; shift < 0; ++shift) divisor *= 10;
        const bool negative = value < 0;
        // The magnitude is taken in unsigned arithmetic so -2^63, which has no positive int64,
        // still works.
        const uint64_t magnitude = negative ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        uint64_t quotient = magnitude / divisor;
        // Tests 2r >= divisor without computing 2r: 125 from 2 to 1 places gives quotient 12,
        // remainder 5, 5 >= 5, so 13; -125 gives -13.
        if (magnitude % divisor >= divisor - magnitude % divisor) ++quotient;   // half away from zero
        value = negative ? static_cast<int64_t>(uint64_t{0} - quotient) : static_cast<int64_t>(quotient);
    }
    Result = value;
    return true;
}

bool DecimalTextToScaled(std::string_view Text, int Decimals, int64_t& Result) {
    size_t i = 0;
    // The sign is read before it is skipped; "+" is accepted and leaves the value positive.
    const bool negative = i < Text.size() && Text[i] == '-';
    if (i < Text.size() && (Text[i] == '-' || Text[i] == '+')) ++i;
    std::string digits;
    int exponent = 0;   // the value is digits * 10^exponent
    bool point = false, any = false;
    for (; i < Text.size(); ++i) {
        const char c = Text[i];
        if (c >= '0' && c <= '9') {
            any = true;
            // Leading zeros are not kept, so "-0.05" yields digits "5" with exponent -2 and never
            // overflows on padding.
            if (!digits.empty() || c != '0') digits += c;
            if (point) --exponent;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!any) return false;
    if (i < Text.size() && (Text[i] == 'e' || Text[i] == 'E')) {
        ++i;
        const bool negativeExponent = i < Text.size() && Text[i] == '-';
        if (i < Text.size() && (Text[i] == '-' || Text[i] == '+')) ++i;
        // An "e" with no digits after its optional sign fails; "1ex" fails at the final end test.
        if (i == Text.size()) return false;
        int e = 0;
        for (; i < Text.size() && Text[i] >= '0' && Text[i] <= '9'; ++i)
            if ((e = e * 10 + (Text[i] - '0')) > 400) return false;
        exponent += negativeExponent ? -e : e;
    }
    // Any character left over, such as a second point or a grouping character, rejects the whole
    // text.
    if (i != Text.size()) return false;
    // Places beyond Decimals are dropped; the first of them rounds half away from zero.
    const int shift = exponent + Decimals;
    bool roundUp = false;
    // Negative shift drops that many trailing digits. "1.25" at 1 decimal: digits "125", shift -1,
    // keep 2, dropped digit '5' rounds up, giving 13. When more places are dropped than there are
    // digits, the first dropped place is an implied zero and nothing rounds.
    if (shift < 0) {
        const size_t keep = -shift >= static_cast<int>(digits.size()) ? 0 : digits.size() - static_cast<size_t>(-shift);
        roundUp = -shift <= static_cast<int>(digits.size()) && digits[keep] >= '5';
        digits.resize(keep);
    } else if (!digits.empty()) {
        // Past 19 added zeros no nonzero value fits in 64 bits; a zero value skips the padding and
        // succeeds.
        if (shift > 19) return false;
        digits.append(static_cast<size_t>(shift), '0');
    }
    uint64_t magnitude = 0;
    for (char c : digits)
        if (__builtin_mul_overflow(magnitude, uint64_t{10}, &magnitude) ||
            __builtin_add_overflow(magnitude, static_cast<uint64_t>(c - '0'), &magnitude))
            return false;
    if (roundUp && __builtin_add_overflow(magnitude, uint64_t{1}, &magnitude)) return false;
    // A negative result may reach 2^63, one more than a positive one, so -9223372036854775808 is
    // accepted.
    const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    if (magnitude > limit) return false;
    Result = negative ? static_cast<int64_t>(uint64_t{0} - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

bool DoubleToScaled(double Value, int Decimals, int64_t& Result) {
    if (!std::isfinite(Value)) return false;
    char buffer[64];
    // to_chars writes the shortest text that reads back as the same double, so 0.1 is parsed as
    // "0.1", not its longer binary expansion; large values come out as "1e+20", which the parser
    // takes.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, Value).ptr;
    return DecimalTextToScaled(std::string_view(buffer, static_cast<size_t>(end - buffer)), Decimals, Result);
}

bool LocaleTextToScaled(const std::string& Text, int Decimals, int64_t& Result) {
    std::string text = Trim(Text);
    // Only the decimal separator is mapped to "."; grouping characters stay and make the parser
    // reject the text, so "1,5" with a comma separator becomes 1.5.
    if (FormatSettings.DecimalSeparator != '.') std::replace(text.begin(), text.end(), FormatSettings.DecimalSeparator, '.');
    return DecimalTextToScaled(text, Decimals, Result);
}

bool VariantToScaled(const Variant& Value, int Decimals, int64_t& Result) {
    switch (Value.VarType()) {
    // Booleans count as 1 and 0, integers as having no places and currency as having four; a date
    // is scaled as its day number with fraction.
    case varBoolean: return RescaleInt64(Value.AsBoolean() ? 1 : 0, 0, Decimals, Result);
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: case varLongWord:
    case varInt64: return RescaleInt64(Value.AsInt64(), 0, Decimals, Result);
    case varSingle: {
        // A single's own shortest text: its 0.1 is 0.1, not the digits of its double.
        const float single = static_cast<float>(Value.AsDouble());
        if (!std::isfinite(single)) return false;
        char buffer[64];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, single).ptr;
        return DecimalTextToScaled(std::string_view(buffer, static_cast<size_t>(end - buffer)), Decimals, Result);
    }
    case varDouble: case varDate: return DoubleToScaled(Value.AsDouble(), Decimals, Result);
    case varCurrency: return RescaleInt64(Value.AsCurrency().Scaled, 4, Decimals, Result);
    case varFMTBcd: {
        int64_t digits;
        int places;
        return BCDToInt64(Value.AsBcd(), digits, places) && RescaleInt64(digits, places, Decimals, Result);
    }
    case varString: case varOleStr: return LocaleTextToScaled(VarToStr(Value), Decimals, Result);
    // Empty, null and other kinds give false and leave Result untouched.
    default: return false;
    }
}

bool BCDToExtended(const TBcd& Bcd, long double& Value) {
    int64_t digits;
    int decimals;
    if (!BCDToInt64(Bcd, digits, decimals)) return false;
    // More places than E10 can express would make it throw, so they are refused here.
    if (decimals > E10MaxExponent) return false;
    Value = static_cast<long double>(digits) * E10(-decimals);
    return true;
}

void ScaledInt64ToStr(int Decimals, char DecimalSeparator, std::string& Text, int64_t Value) {
    // Zero is always "0", whatever Decimals asks for.
    if (Value == 0) {
        Text = "0";
        return;
    }
    // A Decimals below 1 prints the plain integer; negative values do not scale it up.
    if (Decimals < 1) {
        Text = std::to_string(Value);
        return;
    }
    bool negative = Value < 0;
    std::string digits = std::to_string(negative ? 0 - static_cast<uint64_t>(Value) : static_cast<uint64_t>(Value));
    auto places = static_cast<size_t>(Decimals);
    // Pads so at least one integer digit remains: -5 with 2 places becomes "005", printed as
    // "-0.05". Trailing fraction zeros are then removed, so 1500 with 3 places prints "1.5", and
    // "2000" prints "2" with no separator.
    if (digits.size() <= places) digits.insert(0, places + 1 - digits.size(), '0');
    std::string intPart = digits.substr(0, digits.size() - places);
    std::string fracPart = digits.substr(digits.size() - places);
    while (!fracPart.empty() && fracPart.back() == '0') fracPart.pop_back();
    Text = negative ? "-" : "";
    Text += intPart;
    if (!fracPart.empty()) {
        Text += DecimalSeparator;
        Text += fracPart;
    }
}

// The largest value at 4 decimals prints as "922337203685477.5807".
std::string ScaledInt64Limit(int Decimals, bool Highest) {
    std::string text;
    ScaledInt64ToStr(Decimals, FormatSettings.DecimalSeparator, text,
                     Highest ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min());
    return text;
}

// Only zeros and decimal separators count; empty text or a sign, as in "-0", answers false.
bool IsZeroNumberText(const std::string& Text) {
    if (Text.empty()) return false;
    for (char c : Text)
        if (c != '0' && c != FormatSettings.DecimalSeparator) return false;
    return true;
}

namespace {

// These four characters are digit placeholders of a number format; everything else is a literal.
bool IsPlaceholder(char C) {
    return C == '#' || C == ',' || C == '.' || C == '0';
}

bool IsIgnorableTrailing(char C) {
    return C == '\t' || C == ' ' || C == ';';
}

// Adds one to a text of decimal digits ("999" becomes "1000").
void IncrementDigits(std::string& Digits) {
    // Trailing nines turn to zero while the carry moves left; only an all-nine text grows a
    // leading 1.
    for (size_t i = Digits.size(); i-- > 0;) {
        if (Digits[i] != '9') {
            ++Digits[i];
            return;
        }
        Digits[i] = '0';
    }
    Digits.insert(Digits.begin(), '1');
}

// There is always at least one section, and empty ones are kept: "a;;c" gives three. A ";" inside
// quotes still splits.
std::vector<std::string> SplitSections(const std::string& Format) {
    std::vector<std::string> sections(1);
    for (char c : Format) {
        if (c == ';')
            sections.emplace_back();
        else
            sections.back() += c;
    }
    return sections;
}

} // namespace

// Formats number text (optional sign, digits, locale separator) by a format with "#", "0", "," and
// "." placeholders, keeping literal text before, inside and after them. InSection marks a call for
// one section, which drops a "-" since that section supplies its own presentation.
void FormatNumericStr(const std::string& Format, const std::string& Number, bool InSection, std::string& Result) {
    Result.clear();
    if (Number.empty()) return;

    // Section choice by the first character: "+" or 1..9 takes the first, "-" the second, and "0"
    // takes the third only when one exists and the text is all zero, so "0.5" still uses the
    // first.
    if (!InSection && Format.find(';') != std::string::npos) {
        std::vector<std::string> sections = SplitSections(Format);
        char first = Number[0];
        const std::string* section;
        if (first == '+' || (first >= '1' && first <= '9'))
            section = &sections[0];
        else if (first == '0')
            section = (sections.size() > 2 && IsZeroNumberText(Number)) ? &sections[2] : &sections[0];
        else
            section = &sections[1];
        FormatNumericStr(*section, Number, true, Result);
        return;
    }

    std::string f = Format;
    while (!f.empty() && IsIgnorableTrailing(f.back())) f.pop_back();
    // A format of only blanks and ";" shows nothing.
    if (f.empty()) return;

    size_t firstPh = std::string::npos, lastPh = std::string::npos;
    for (size_t i = 0; i < f.size(); ++i) {
        if (!IsPlaceholder(f[i])) continue;
        if (firstPh == std::string::npos) firstPh = i;
        lastPh = i;
    }
    // A format without placeholders, such as "N/A", is shown as it stands.
    if (firstPh == std::string::npos) {
        Result = f;
        return;
    }
    std::string suffix = IsPlaceholder(f.back()) ? std::string() : f.substr(lastPh + 1);
    std::string prefix = IsPlaceholder(f.front()) ? std::string() : f.substr(0, firstPh);

    size_t minDecimals = 0, maxDecimals = 0;
    std::string literalBefore, literalAfter;
    size_t dot = f.find('.');
    // For "0.0#" the point is index 1 and the last "0" index 2, so one decimal is always shown and
    // at most two.
    if (dot != std::string::npos) {
        // The digits a format shows after its point are its digit placeholders there: a
        // literal suffix ("0.00 EUR", "(0.00)") adds none.
        maxDecimals = static_cast<size_t>(std::count_if(f.begin() + static_cast<std::ptrdiff_t>(dot) + 1, f.end(),
                                                        [](char C) { return C == '0' || C == '#'; }));
        size_t lastZero = f.rfind('0');
        if (lastZero != std::string::npos && lastZero > dot) {
            size_t literals = 0;
            for (size_t i = dot + 1; i < lastZero; ++i)
                if (!IsPlaceholder(f[i])) ++literals;
            minDecimals = lastZero - dot - literals;
        }
        size_t j = dot;
        while (j > 0 && !IsPlaceholder(f[j - 1])) --j;
        if (j > 0) literalBefore = f.substr(j, dot - j);
        size_t k = dot + 1;
        while (k < f.size() && !IsPlaceholder(f[k])) ++k;
        if (k < f.size()) literalAfter = f.substr(dot + 1, k - dot - 1);
    }

    // Split the number text into sign, integer digits and fraction digits.
    const char separator = FormatSettings.DecimalSeparator;
    std::string sign, intPart, fracPart;
    size_t pos = 0;
    if (Number[0] == '-' || Number[0] == '+') {
        sign = Number.substr(0, 1);
        pos = 1;
    }
    size_t sepPos = Number.find(separator, pos);
    bool hasSeparator = sepPos != std::string::npos;
    intPart = Number.substr(pos, hasSeparator ? sepPos - pos : std::string::npos);
    if (hasSeparator) fracPart = Number.substr(sepPos + 1);

    // A "0" after the point forces the separator even for an integer number.
    if (!hasSeparator && minDecimals >= 1) hasSeparator = true;
    // Rounds half up on the magnitude at the first dropped digit and carries into the integer
    // part: "9.99" with one decimal becomes digits "99", then "100", then "10.0".
    if (fracPart.size() > maxDecimals) {
        bool roundUp = fracPart[maxDecimals] >= '5';
        fracPart.resize(maxDecimals);
        if (roundUp) {
            std::string digits = intPart + fracPart;
            IncrementDigits(digits);
            intPart = digits.substr(0, digits.size() - fracPart.size());
            fracPart = digits.substr(digits.size() - fracPart.size());
        }
    }
    if (fracPart.size() < minDecimals) fracPart.append(minDecimals - fracPart.size(), '0');

    // Grouping needs a "," anywhere in the format; the locale thousand separator goes before each
    // group of three from the right, so "1234567" becomes "1,234,567".
    if (f.find(',') != std::string::npos && intPart.size() > 3) {
        std::string grouped;
        for (size_t i = 0; i < intPart.size(); ++i) {
            if (i > 0 && (intPart.size() - i) % 3 == 0) grouped += FormatSettings.ThousandSeparator;
            grouped += intPart[i];
        }
        intPart = grouped;
    }
    // A format whose number starts at "." shows no leading zero.
    if (f[firstPh] == '.' && hasSeparator && intPart == "0") intPart.clear();

    if (InSection && sign == "-") sign.clear();
    Result = sign + intPart + literalBefore;
    // The separator is shown only with fraction digits or a literal after the point, so "0.##"
    // shows 5 as "5", not "5.".
    if (hasSeparator && !(fracPart.empty() && literalAfter.empty())) {
        Result += separator;
        Result += literalAfter;
        Result += fracPart;
    }
    Result = prefix + Result + suffix;
}

std::string FormatBcd(const std::string& Format, const TBcd& Value) {
    std::string result;
    // The BCD is written with the locale separator, which FormatNumericStr splits on.
    FormatNumericStr(Format, BcdToStr(Value, FormatSettings.DecimalSeparator), false, result);
    return result;
}

std::string FormatCurr(const std::string& Format, Currency Value) {
    std::string text, result;
    // Scaled at four places, so 1.5 becomes "1.5" before formatting.
    ScaledInt64ToStr(4, FormatSettings.DecimalSeparator, text, Value.Scaled);
    FormatNumericStr(Format, text, false, result);
    return result;
}

std::string CurrToStrF(Currency Value, TFloatFormat Format, int Digits) {
    // At most four decimals carry real digits; more are zero padding, so 1.2345 with Digits 6
    // prints "1.234500".
    Digits = std::clamp(Digits, 0, 18);
    // Rounded to at most the currency's four decimals, half away from zero.
    const int kept = std::min(Digits, 4);
    int64_t unit = 1;
    for (int i = kept; i < 4; ++i) unit *= 10;
    const bool negative = Value.Scaled < 0;
    // |Scaled| as unsigned: the lowest currency has no positive counterpart.
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(Value.Scaled) : static_cast<uint64_t>(Value.Scaled);
    const uint64_t rest = magnitude % static_cast<uint64_t>(unit);
    // Rounds half away from zero on the magnitude: 1.2345 at 2 digits leaves rest 45, rounding
    // down to 1.23, while 1.2350 rounds up to 1.24.
    magnitude = magnitude / static_cast<uint64_t>(unit) + (rest * 2 >= static_cast<uint64_t>(unit) ? 1 : 0);
    uint64_t scale = 1;
    for (int i = 0; i < kept; ++i) scale *= 10;
    std::string whole = std::to_string(magnitude / scale);
    std::string fraction = kept > 0 ? std::to_string(magnitude % scale) : std::string();
    fraction.insert(0, static_cast<size_t>(kept) - fraction.size(), '0');
    fraction.append(static_cast<size_t>(Digits - kept), '0');
    if (Format == ffCurrency)
        for (size_t i = whole.size(); i > 3; i -= 3) whole.insert(i - 3, 1, FormatSettings.ThousandSeparator);
    std::string number = whole;
    if (Digits > 0) number += FormatSettings.DecimalSeparator + fraction;
    // A negative that rounds to zero, such as -0.004 at 2 digits, is shown without a minus.
    const bool shownNegative = negative && magnitude != 0;
    if (Format == ffFixed) return (shownNegative ? "-" : "") + number;
    // Every format other than ffFixed is laid out with the currency string; layouts outside the
    // listed cases fall to the defaults.
    const std::string& c = FormatSettings.CurrencyString;
    if (!shownNegative) {
        switch (FormatSettings.CurrencyFormat) {
        case 1: return number + c;
        case 2: return c + " " + number;
        case 3: return number + " " + c;
        default: return c + number;
        }
    }
    switch (FormatSettings.NegCurrFormat) {
    case 1: return "-" + c + number;
    case 2: return c + "-" + number;
    case 3: return c + number + "-";
    case 4: return "(" + number + c + ")";
    case 5: return "-" + number + c;
    case 6: return number + "-" + c;
    case 7: return number + c + "-";
    case 8: return "-" + number + " " + c;
    case 9: return "-" + c + " " + number;
    case 10: return number + " " + c + "-";
    case 11: return c + " " + number + "-";
    case 12: return c + " -" + number;
    case 13: return number + "- " + c;
    case 14: return "(" + c + " " + number + ")";
    case 15: return "(" + number + " " + c + ")";
    default: return "(" + c + number + ")";
    }
}

namespace {

std::mutex& RandomLock() {
    // A function-local static is built on first call, so the lock exists before any Random call
    // uses it.
    static std::mutex lock;
    return lock;
}

// Seeded once, at first use.
std::mt19937& RandomEngine() {
    static std::mt19937 engine{std::random_device{}()};
    return engine;
}

int Random(int Range) {
    // Answers 0..Range-1; a zero or negative Range gives 0 without touching the engine.
    if (Range <= 0) return 0;
    // The engine keeps state between draws, so concurrent callers take turns on it.
    std::lock_guard<std::mutex> guard(RandomLock());
    return std::uniform_int_distribution<int>(0, Range - 1)(RandomEngine());
}

// Bytes of one element of an array of Kind; 0 for kinds without a fixed size.
int ElementSize(TVarType Kind) {
    switch (Kind) {
    case varShortInt: case varByte: return 1;
    case varSmallint: case varWord: case varBoolean: return 2;
    case varInteger: case varLongWord: case varSingle: return 4;
    case varDouble: case varDate: case varCurrency: case varInt64: return 8;
    default: return 0;
    }
}

void AppendLittleEndian(std::string& Bytes, uint64_t Value, int Size) {
    // Writes the low Size bytes lowest first, independent of the host byte order.
    for (int i = 0; i < Size; ++i) Bytes += static_cast<char>((Value >> (8 * i)) & 0xFF);
}

// Integer elements keep their exact value (a 64-bit one would not survive a long double);
// other numbers are rounded.
int64_t IntegerValue(const Variant& Element, long double Number) {
    switch (Element.VarType()) {
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: case varLongWord:
    case varInt64: return Element.AsInt64();
    default: {
        int64_t value = 0;
        // Non-integer elements round to nearest, ties to even; values beyond 64 bits throw.
        if (!TryRoundToInt64(Number, value)) throw EVariantError("Invalid variant type conversion");
        return value;
    }
    }
}

// One element in the form the array stores it: integers cut to the element's width, Booleans as
// the framework's 16-bit -1 / 0, floating values in their IEEE form.
void AppendElement(std::string& Bytes, const Variant& Element, TVarType Kind, int Size) {
    long double number = 0;
    // Empty and null elements are written as zero; a value with no numeric reading throws.
    if (!Element.IsEmpty() && !Element.IsNull() && !VarToNumber(Element, number))
        throw EVariantError("Invalid variant type conversion");
    switch (Kind) {
    case varSingle: {
        const float f = static_cast<float>(number);
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        AppendLittleEndian(Bytes, bits, Size);
        break;
    }
    case varDouble: case varDate: {
        const double d = static_cast<double>(number);
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        AppendLittleEndian(Bytes, bits, Size);
        break;
    }
    case varCurrency:
    {
        int64_t scaled = 0;
        // Currency is stored as its scaled integer, value times Currency::Scale rounded.
        if (!TryRoundToInt64(number * Currency::Scale, scaled)) throw EVariantError("Invalid variant type conversion");
        AppendLittleEndian(Bytes, static_cast<uint64_t>(scaled), Size);
        break;
    }
    // Any nonzero value becomes all bits set in the element.
    case varBoolean: AppendLittleEndian(Bytes, number != 0 ? 0xFFFF : 0, Size); break;
    default:
        // Only the low Size bytes are kept, so 300 in a byte array is stored as 44.
        AppendLittleEndian(Bytes, static_cast<uint64_t>(IntegerValue(Element, number)), Size);
        break;
    }
}

} // namespace

bool GetFieldRawData(TField* Field, bool OldValue, void* Buffer) {
    // A field without a dataset has no buffer to read and is reported as a database error.
    if (!Field->DataSet()) DatabaseError("Field '" + Field->DisplayName() + "' has no dataset");
    TDataSet& dataSet = *Field->DataSet();
    // When no old value is wanted, or the dataset already shows old values, the read happens in
    // the current state.
    if (!OldValue || dataSet.State() == dsOldValue) return dataSet.GetFieldData(Field, Buffer);
    const TDataSetState saved = dataSet.SetTempState(dsOldValue);
    bool result = false;
    try {
        result = dataSet.GetFieldData(Field, Buffer);
    } catch (...) {
        // The previous state comes back on both the error and the normal path, so an exception
        // never leaves the dataset showing old values.
        dataSet.RestoreState(saved);
        throw;
    }
    dataSet.RestoreState(saved);
    return result;
}

void BCDFieldValueToVariant(TField* Field, bool OldValue, Variant& Value) {
    TBcd bcd;
    // Stores the decimal as its locale text; no data gives a default Variant.
    if (GetFieldRawData(Field, OldValue, &bcd))
        Value = Variant(BcdToStr(bcd, FormatSettings.DecimalSeparator));
    else
        Value = Variant();
}

int64_t VariantToStream(const Variant& V, TStream* Stream) {
    // Non-arrays and a missing stream write nothing and answer 0; element kinds without a fixed
    // size throw.
    if (!V.IsArray() || !Stream) return 0;
    const TVarType kind = V.VarType() & ~varArray;
    const int size = ElementSize(kind);
    if (size == 0) throw EVariantError("Invalid variant type conversion");
    const int count = V.HighBound(1) - V.LowBound(1) + 1;
    // The first dimension's count of elements, taken in storage order (the last index fastest).
    std::string bytes;
    bytes.reserve(static_cast<size_t>(count) * static_cast<size_t>(size));
    std::vector<int> indexes;
    for (int d = 1; d <= V.DimCount(); ++d) indexes.push_back(V.LowBound(d));
    for (int n = 0; n < count; ++n) {
        AppendElement(bytes, V.GetElement(indexes), kind, size);
        // Advances the indexes like an odometer, last dimension fastest: for bounds [0..1, 0..2]
        // the order is (0,0), (0,1), (0,2), (1,0).
        for (int d = V.DimCount(); d >= 1; --d) {
            int& i = indexes[static_cast<size_t>(d - 1)];
            if (++i <= V.HighBound(d)) break;
            i = V.LowBound(d);
        }
    }
    // The stream is first cut to the exact byte count, so older contents beyond it are dropped,
    // and writing starts at position 0.
    Stream->SetSize(static_cast<int64_t>(bytes.size()));
    Stream->SetPosition(0);
    Stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return Stream->Size();
}

int RandomInRange(int Low, int High) {
    // High is exclusive, so Low..High-1; High at or below Low gives Low.
    return Low + Random(High - Low);
}

std::string RandomDigits(int Length) {
    std::string result;
    if (Length <= 0) return result;
    while (static_cast<int>(result.size()) < Length) result += std::to_string(Random(2147483647));
    result.resize(static_cast<size_t>(Length));
    return result;
}

int HexToInt(const std::string& Text) {
    uint32_t result = 0;
    uint32_t weight = 1;
    // Reads from the right; only 0..9 and upper-case A..F have values, any other character counts
    // as 0 but still takes a place, so "1G" gives 16 and "ff" gives 0. After eight digits the
    // weight wraps to zero, so more leftward digits add nothing.
    for (size_t i = Text.size(); i-- > 0;) {
        char c = Text[i];
        uint32_t digit = 0;
        if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
        result += digit * weight;
        weight *= 16;
    }
    return static_cast<int>(result);
}

uint8_t SetBit(uint8_t Value, int Bit, bool On) {
    // Bit is masked to 0..7, so Bit 9 acts on bit 1; SetBit(0x05, 1, true) gives 0x07.
    auto mask = static_cast<uint8_t>(1u << (Bit & 7));
    return On ? static_cast<uint8_t>(Value | mask) : static_cast<uint8_t>(Value & ~mask);
}

} // namespace qnl
