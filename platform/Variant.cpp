/*
 * Packs, converts, compares and does arithmetic on BCD decimals, and builds Variants and their
 * arrays. Every path that produces a BCD ends in FillBcd, which right-aligns a digit string in the
 * precision, writes the places and sets the sign only when a digit is not zero. Addition,
 * subtraction and multiplication unpack both operands into TDecimal (digits least significant
 * first), work digit by digit and repack through FromDecimal. Variant arrays keep their elements
 * in one flat vector, last dimension fastest, reached only through FlatIndex, which checks every
 * index against its bound.
 */
#include "platform/Variant.h"

#include <algorithm>
#include <climits>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace qnl {

TFormatSettings FormatSettings;

// Even indexes read the high nibble and odd ones the low, so digit 3 is the low nibble of byte 1;
// Index is not checked and must stay below 64.
int TBcd::Digit(int Index) const {
    uint8_t b = Fraction[Index / 2];
    return (Index % 2 == 0) ? (b >> 4) : (b & 0x0F);
}

// The other nibble of the byte is kept, so digits can be written in any order.
void TBcd::SetDigit(int Index, int Value) {
    uint8_t& b = Fraction[Index / 2];
    if (Index % 2 == 0)
        b = static_cast<uint8_t>((b & 0x0F) | (Value << 4));
    else
        b = static_cast<uint8_t>((b & 0xF0) | (Value & 0x0F));
}

namespace {

// 32 Fraction bytes at two digits each.
constexpr int MaxBcdDigits = 64;

// Fills Bcd with Digits right-aligned in Precision digits; false when they do not fit.
bool FillBcd(TBcd& Bcd, std::string Digits, int Precision, int Places, bool Negative) {
    // Leading zeros are dropped before the fit test, so "00123" fits precision 3, then padded
    // back: "45" in precision 4 becomes "0045". Bcd is only written on success, and a value with
    // no nonzero digit never gets the sign bit, so -0 is stored as 0.
    if (Precision < 1 || Precision > MaxBcdDigits || Places < 0 || Places > TBcd::PlacesMask) return false;
    size_t first = Digits.find_first_not_of('0');
    std::string significant = first == std::string::npos ? std::string() : Digits.substr(first);
    if (static_cast<int>(significant.size()) > Precision) return false;
    Digits = std::string(static_cast<size_t>(Precision) - significant.size(), '0') + significant;
    TBcd result;
    result.Precision = static_cast<uint8_t>(Precision);
    result.SignSpecialPlaces = static_cast<uint8_t>(Places | ((Negative && !significant.empty()) ? TBcd::SignBit : 0));
    for (int i = 0; i < Precision; ++i) result.SetDigit(i, Digits[static_cast<size_t>(i)] - '0');
    Bcd = result;
    return true;
}

} // namespace

// The magnitude is taken by unsigned negation so that the most negative Scaled works. Example:
// Scaled 12345 (1.2345) at 6 decimals appends "00" to give 1.234500; at 2 decimals see below.
bool CurrToBCD(Currency Curr, TBcd& Bcd, int Precision, int Decimals) {
    if (Decimals < 0 || Decimals > TBcd::PlacesMask) return false;
    bool negative = Curr.Scaled < 0;
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(Curr.Scaled) : static_cast<uint64_t>(Curr.Scaled);
    // The currency carries 4 places: pad or round (half away from zero) to the wanted number.
    std::string digits = std::to_string(magnitude);
    if (Decimals >= 4) {
        digits.append(static_cast<size_t>(Decimals - 4), '0');
    } else {
        uint64_t divisor = 1;
        for (int i = Decimals; i < 4; ++i) divisor *= 10;
        uint64_t q = magnitude / divisor;
        // Half away from zero on the magnitude: 12345 / 100 gives 123 remainder 45, kept as 1.23;
        // 12350 gives remainder 50 and rounds to 1.24.
        if (magnitude % divisor >= divisor / 2) ++q;
        digits = std::to_string(q);
    }
    return FillBcd(Bcd, digits, Precision, Decimals, negative);
}

// Example: digits 123456, places 5 (1.23456): keep is 5, value 12345, digit 5 is 6 so 12346, no
// scaling, Scaled 12346. Digits 12345, places 2: value 12345, times 100 gives 1234500.
bool BCDToCurr(const TBcd& Bcd, Currency& Curr) {
    int places = Bcd.Places();
    int precision = Bcd.Precision;
    if (precision > MaxBcdDigits) return false;
    // Scaled = digits * 10^(4 - places), rounded half away from zero when places exceed 4.
    int keep = precision - (places > 4 ? places - 4 : 0);   // digits that reach the 4th place
    unsigned __int128 value = 0;
    // 2^63: the magnitude of the most negative Currency, allowed only for negative values;
    // checking after each digit keeps the 128-bit value from growing further.
    const unsigned __int128 limit = static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max()) + 1;
    for (int i = 0; i < precision && i < keep; ++i) {
        value = value * 10 + static_cast<unsigned>(Bcd.Digit(i));
        if (value > limit) return false;
    }
    // Only the first dropped digit decides the rounding; a negative keep means every digit lies
    // below the fifth place, so the value stays 0.
    if (keep >= 0 && keep < precision && Bcd.Digit(keep) >= 5) ++value;
    for (int i = places; i < 4; ++i) {
        value *= 10;
        if (value > limit) return false;
    }
    bool negative = Bcd.IsNegative();
    if (value == limit && !negative) return false;
    if (value > limit) return false;
    // Unsigned negation turns a magnitude of 2^63 into the most negative int64_t.
    Curr.Scaled = negative ? static_cast<int64_t>(0 - static_cast<uint64_t>(value)) : static_cast<int64_t>(value);
    return true;
}

// Example: digits 01230, places 2 gives integer "012" and fraction "30", printed "12.3"; digits
// 12, places 4 gives fraction "0012", printed "0.0012". Zero prints without "-".
std::string BcdToStr(const TBcd& Bcd, char DecimalSeparator) {
    int precision = Bcd.Precision;
    int places = Bcd.Places();
    std::string intPart, fracPart;
    // Places beyond the precision are leading zeros of the fraction.
    for (int i = 0; i < places - precision; ++i) fracPart += '0';
    for (int i = 0; i < precision; ++i) {
        char c = static_cast<char>('0' + Bcd.Digit(i));
        if (i < precision - places)
            intPart += c;
        else
            fracPart += c;
    }
    size_t nz = intPart.find_first_not_of('0');
    intPart = nz == std::string::npos ? "0" : intPart.substr(nz);
    while (!fracPart.empty() && fracPart.back() == '0') fracPart.pop_back();
    std::string result;
    if (Bcd.IsNegative() && (intPart != "0" || !fracPart.empty())) result = "-";
    result += intPart;
    if (!fracPart.empty()) {
        result += DecimalSeparator;
        result += fracPart;
    }
    return result;
}

// The separator may appear once, anywhere, so ".5" and "5." are accepted; text with no digit
// fails. Fraction digits, trailing zeros too, become the places.
bool TryStrToBcd(const std::string& Text, TBcd& Bcd, char DecimalSeparator) {
    size_t i = 0;
    bool negative = false;
    if (i < Text.size() && (Text[i] == '-' || Text[i] == '+')) negative = Text[i++] == '-';
    std::string digits;
    int places = 0;
    bool seenSeparator = false, seenDigit = false;
    for (; i < Text.size(); ++i) {
        char c = Text[i];
        if (c >= '0' && c <= '9') {
            digits += c;
            seenDigit = true;
            if (seenSeparator) ++places;
        } else if (c == DecimalSeparator && !seenSeparator) {
            seenSeparator = true;
        } else {
            return false;
        }
    }
    if (!seenDigit) return false;
    size_t first = digits.find_first_not_of('0');
    // Keep at least the fraction's digits; drop leading zeros of the integer part.
    size_t intDigits = digits.size() - static_cast<size_t>(places);
    // Leading zeros go only as far as the integer part: "007.50" gives digits 00750, places 2, cut
    // 2, so 750 (precision 3); "0.05" gives 005, cut 1, so 05 (precision 2).
    size_t cut = std::min(first == std::string::npos ? digits.size() : first, intDigits);
    digits = digits.substr(cut);
    // An all-zero integer such as "000" cuts everything; one zero digit remains.
    if (digits.empty()) digits = "0";
    if (digits.size() > MaxBcdDigits) return false;
    return FillBcd(Bcd, digits, static_cast<int>(digits.size()), places, negative);
}

namespace {

bool IsZeroBcd(const TBcd& Bcd) {
    for (int i = 0; i < Bcd.Precision; ++i)
        if (Bcd.Digit(i) != 0) return false;
    return true;
}

// The digit of Bcd at the power of ten Power (0 the units, -1 the tenths); 0 outside its digits.
int DigitAt(const TBcd& Bcd, int Power) {
    // Example: digits 12345, places 2 (123.45): Power 0 gives index 2, the 3; Power -2 gives index
    // 4, the 5.
    const int index = Bcd.Precision - Bcd.Places() - 1 - Power;
    return index >= 0 && index < Bcd.Precision ? Bcd.Digit(index) : 0;
}

} // namespace

// Zero ranks as sign 0 whatever its sign bit. With equal nonzero signs, digits are walked from the
// highest integer power of either value down to the lowest place of either; for negatives the
// larger magnitude is the smaller value, hence -signA.
int BcdCompare(const TBcd& A, const TBcd& B) {
    const int signA = IsZeroBcd(A) ? 0 : (A.IsNegative() ? -1 : 1);
    const int signB = IsZeroBcd(B) ? 0 : (B.IsNegative() ? -1 : 1);
    if (signA != signB) return signA < signB ? -1 : 1;
    if (signA == 0) return 0;
    const int high = std::max(A.Precision - A.Places(), B.Precision - B.Places());
    const int low = -std::max(A.Places(), B.Places());
    for (int power = high - 1; power >= low; --power) {
        const int a = DigitAt(A, power), b = DigitAt(B, power);
        if (a != b) return a < b ? -signA : signA;
    }
    return 0;
}

// Converting back at 32 digits and 4 places and comparing values makes any rounded-away digit
// fail, and BCDToCurr's range check comes first.
bool BCDToCurrExact(const TBcd& Bcd, Currency& Curr) {
    TBcd back;
    return BCDToCurr(Bcd, Curr) && CurrToBCD(Curr, back) && BcdCompare(back, Bcd) == 0;
}

namespace {

// A decimal as its magnitude's digits, least significant first, and its places.
struct TDecimal {
    bool Negative = false;
    // Digits[0] is the lowest place, so an index is a power offset and carries run upward.
    std::vector<uint8_t> Digits;
    // How many of the lowest Digits are fraction.
    int Places = 0;
};

TDecimal ToDecimal(const TBcd& Bcd) {
    TDecimal d;
    d.Negative = Bcd.IsNegative();
    d.Places = Bcd.Places();
    // The BCD's first digit is its most significant, so the order is reversed here.
    for (int i = Bcd.Precision - 1; i >= 0; --i) d.Digits.push_back(static_cast<uint8_t>(Bcd.Digit(i)));
    return d;
}

// Zeros inserted at the low end multiply by 10 per step while Places grows by one each, so the
// value stays; Places must not be below D.Places.
void Rescale(TDecimal& D, int Places) {
    D.Digits.insert(D.Digits.begin(), static_cast<size_t>(Places - D.Places), 0);
    D.Places = Places;
}

int CompareMagnitudes(const std::vector<uint8_t>& A, const std::vector<uint8_t>& B) {
    // From the most significant position down, a missing digit counting as 0, so magnitudes of
    // different lengths compare.
    for (size_t i = std::max(A.size(), B.size()); i-- > 0;) {
        const int a = i < A.size() ? A[i] : 0, b = i < B.size() ? B[i] : 0;
        if (a != b) return a < b ? -1 : 1;
    }
    return 0;
}

// The result keeps its places, zeros at the end too: the server's sum has the larger scale of
// its terms and a product the sum of theirs, and a double is made from the scaled integer.
bool FromDecimal(TDecimal D, TBcd& Bcd) {
    while (!D.Digits.empty() && D.Digits.back() == 0) D.Digits.pop_back();
    std::string digits;
    for (size_t i = D.Digits.size(); i-- > 0;) digits += static_cast<char>('0' + D.Digits[i]);
    // At least Places so every fraction digit fits (digit 5 at 3 places becomes 005, 0.005), and
    // at least 1 so zero has a digit; FillBcd fails beyond 64 digits or 63 places.
    const int precision = std::max({static_cast<int>(digits.size()), D.Places, 1});
    return FillBcd(Bcd, digits, precision, D.Places, D.Negative);
}

// A + B, or A - B with Negate.
bool AddBcds(const TBcd& A, const TBcd& B, bool Negate, TBcd& Result) {
    if (A.Precision > MaxBcdDigits || B.Precision > MaxBcdDigits) return false;
    TDecimal a = ToDecimal(A), b = ToDecimal(B);
    // Subtraction is addition with B's sign flipped.
    b.Negative ^= Negate;
    // Both operands are aligned to the larger places: 1.5 + 0.25 becomes 150 + 025 at 2 places,
    // giving 1.75.
    const int places = std::max(a.Places, b.Places);
    Rescale(a, places);
    Rescale(b, places);
    TDecimal r;
    r.Places = places;
    if (a.Negative == b.Negative) {
        r.Negative = a.Negative;
        int carry = 0;
        // The loop runs on while a carry remains, so 9 + 1 gains a digit.
        for (size_t i = 0; i < std::max(a.Digits.size(), b.Digits.size()) || carry; ++i) {
            const int sum = (i < a.Digits.size() ? a.Digits[i] : 0) + (i < b.Digits.size() ? b.Digits[i] : 0) + carry;
            r.Digits.push_back(static_cast<uint8_t>(sum % 10));
            carry = sum / 10;
        }
    } else {
        // The smaller magnitude from the larger; the sign is the larger one's.
        if (CompareMagnitudes(a.Digits, b.Digits) < 0) std::swap(a, b);
        // Equal magnitudes keep a's sign on a zero result, which FillBcd then drops.
        r.Negative = a.Negative;
        int borrow = 0;
        for (size_t i = 0; i < a.Digits.size(); ++i) {
            int digit = a.Digits[i] - (i < b.Digits.size() ? b.Digits[i] : 0) - borrow;
            // Since a's magnitude is at least b's, no borrow is left after a's top digit.
            borrow = digit < 0;
            r.Digits.push_back(static_cast<uint8_t>(digit + (borrow ? 10 : 0)));
        }
    }
    return FromDecimal(std::move(r), Result);
}

} // namespace

bool BcdAdd(const TBcd& A, const TBcd& B, TBcd& Result) { return AddBcds(A, B, false, Result); }
bool BcdSubtract(const TBcd& A, const TBcd& B, TBcd& Result) { return AddBcds(A, B, true, Result); }

// Each column sum is built in full before carrying; a column holds at most 64 products of 81, far
// within int. Places add: 1.5 times 0.25 is 15 times 25, 375 at 3 places, 0.375.
bool BcdMultiply(const TBcd& A, const TBcd& B, TBcd& Result) {
    if (A.Precision > MaxBcdDigits || B.Precision > MaxBcdDigits) return false;
    const TDecimal a = ToDecimal(A), b = ToDecimal(B);
    TDecimal r;
    r.Negative = a.Negative != b.Negative;
    r.Places = a.Places + b.Places;
    std::vector<int> sums(a.Digits.size() + b.Digits.size() + 1, 0);
    for (size_t i = 0; i < a.Digits.size(); ++i)
        for (size_t j = 0; j < b.Digits.size(); ++j) sums[i + j] += a.Digits[i] * b.Digits[j];
    int carry = 0;
    for (int& sum : sums) {
        sum += carry;
        r.Digits.push_back(static_cast<uint8_t>(sum % 10));
        carry = sum / 10;
    }
    return FromDecimal(std::move(r), Result);
}

Variant Variant::Null() {
    Variant v;
    v.FType = varNull;
    return v;
}

// Built as a double and relabelled, so AsDouble reads it.
Variant Variant::FromDate(TDateTime V) {
    Variant v(V);
    v.FType = varDate;
    return v;
}

// Held as a float; AsDouble widens it.
Variant Variant::FromSingle(float V) {
    Variant v;
    v.FType = varSingle;
    v.FValue = V;
    return v;
}

// The address points into this Variant's storage and stays valid only while it lives unchanged.
// Arrays answer nil before the value is visited.
const void* Variant::ValueAddress() const {
    if (IsArray()) return nullptr;
    return std::visit(
        [](const auto& Value) -> const void* {
            if constexpr (std::is_same_v<std::decay_t<decltype(Value)>, std::monostate>)
                return nullptr;
            else
                return &Value;
        },
        FValue);
}

// Kind is not checked; every integer kind holds an int64_t and differs only in FType.
Variant Variant::FromInteger(int64_t V, TVarType Kind) {
    Variant v(V);
    v.FType = Kind;
    return v;
}

// Example: bounds {1, 3} and {0, 4} give 12 elements; a count of 0 in any dimension gives none.
Variant Variant::CreateArray(const std::vector<TVarArrayBound>& Bounds, TVarType ElementType) {
    if (Bounds.empty()) throw std::invalid_argument("a variant array needs at least one dimension");
    // ElementCount is an int: the product is bounded step by step, so that it never wraps.
    size_t count = 1;
    for (const TVarArrayBound& b : Bounds) {
        if (b.ElementCount < 0) throw std::invalid_argument("negative element count");
        // Checking count against INT_MAX divided by the next count keeps each product within
        // INT_MAX: 50000 by 50000 fails, as 50000 exceeds 42949.
        if (b.ElementCount > 0 && count > static_cast<size_t>(INT_MAX) / static_cast<size_t>(b.ElementCount))
            throw std::length_error("a variant array of more than 2147483647 elements");
        count *= static_cast<size_t>(b.ElementCount);
    }
    Variant v;
    // The array flag combined with the element kind in the low bits.
    v.FType = static_cast<TVarType>(varArray | ElementType);
    v.FBounds = Bounds;
    Variant element;
    switch (ElementType) {
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: case varLongWord:
    case varInt64:
        element = FromInteger(0, ElementType);
        break;
    case varSingle: element = FromSingle(0.0f); break;
    case varDouble: element = Variant(0.0); break;
    case varDate: element = FromDate(0.0); break;
    case varCurrency: element = Variant(Currency{}); break;
    case varBoolean: element = Variant(false); break;
    case varString: element = Variant(std::string()); break;
    case varOleStr: element = Variant(std::u16string()); break;
    // varVariant and any other kind leave the elements Empty.
    default: break;
    }
    v.FElements.assign(count, element);
    return v;
}

// Dim is 1-based; 0 or one past the last throws std::out_of_range from at.
int Variant::LowBound(int Dim) const {
    return FBounds.at(static_cast<size_t>(Dim - 1)).LowBound;
}

int Variant::HighBound(int Dim) const {
    const TVarArrayBound& b = FBounds.at(static_cast<size_t>(Dim - 1));
    // A dimension of 0 elements answers LowBound - 1.
    return b.LowBound + b.ElementCount - 1;
}

// Row-major: with bounds {1, 3} and {0, 4}, indexes {2, 3} give offsets 1 and 3, so 1 * 4 + 3 = 7.
size_t Variant::FlatIndex(const std::vector<int>& Indexes) const {
    if (Indexes.size() != FBounds.size()) throw std::out_of_range("variant array index count");
    size_t flat = 0;
    for (size_t d = 0; d < FBounds.size(); ++d) {
        int offset = Indexes[d] - FBounds[d].LowBound;
        if (offset < 0 || offset >= FBounds[d].ElementCount) throw std::out_of_range("variant array index");
        flat = flat * static_cast<size_t>(FBounds[d].ElementCount) + static_cast<size_t>(offset);
    }
    return flat;
}

const Variant& Variant::GetElement(const std::vector<int>& Indexes) const {
    return FElements.at(FlatIndex(Indexes));
}

void Variant::PutElement(const std::vector<int>& Indexes, Variant Value) {
    // The element is replaced whole, so a value of any kind can be stored whatever the array's
    // element kind.
    FElements.at(FlatIndex(Indexes)) = std::move(Value);
}

} // namespace qnl
