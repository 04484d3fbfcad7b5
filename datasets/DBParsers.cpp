// Implements the filter evaluator; see DBParsers.h.
#include "datasets/DBParsers.h"

#include "client/CharSetText.h"
#include "client/FIBQuery.h"
#include "client/StdFuncs.h"
#include "client/StrUtil.h"
#include "client/pFIBCacheQueries.h"
#include "datasets/FIBDataSet.h"
#include "platform/DateTime.h"
#include "platform/Fields.h"
#include "platform/VariantConv.h"
#include "platform/VariantOps.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace qnl {

const TFieldMap FilterFieldMap = [] {
    TFieldMap map{};
    map[ftString] = fxString;
    map[ftSmallint] = fxSmallint;
    map[ftInteger] = fxInteger;
    map[ftWord] = fxWord;
    map[ftBoolean] = fxBoolean;
    map[ftFloat] = fxFloat;
    map[ftCurrency] = fxFloat;
    map[ftBCD] = fxBCD;
    map[ftDate] = fxDate;
    map[ftTime] = fxTime;
    map[ftDateTime] = fxDateTime;
    map[ftBytes] = fxBytes;
    map[ftVarBytes] = fxVarBytes;
    map[ftAutoInc] = fxInteger;
    for (int t = ftBlob; t <= ftTypedBinary; ++t) map[static_cast<size_t>(t)] = fxBlob;
    map[ftWideString] = fxWideString;
    map[ftLargeint] = fxLargeint;
    map[ftGuid] = fxGuid;
    return map;
}();

namespace {

[[noreturn]] void Incorrect() { throw EDatabaseError("Incorrectly formed filter expression"); }

std::string UpperText(std::string S) {
    for (char& c : S)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return S;
}

bool IsText(const Variant& V) { return V.VarType() == varString || V.VarType() == varOleStr; }

// The code points of wide text (a pair of halves is one; a lone half stays as it is).
std::u32string Letters(std::u16string_view Text) {
    std::u32string r;
    r.reserve(Text.size());
    for (int32_t i = 0; i < static_cast<int32_t>(Text.size());) {
        UChar32 c;
        U16_NEXT(Text.data(), i, static_cast<int32_t>(Text.size()), c);
        r.push_back(static_cast<char32_t>(c));
    }
    return r;
}

std::u16string Utf16(const std::u32string& Letters) {
    std::u16string r;
    r.reserve(Letters.size());
    for (const char32_t c : Letters) {
        if (U_IS_BMP(c)) {
            r.push_back(static_cast<char16_t>(c));
        } else {
            r.push_back(static_cast<char16_t>(U16_LEAD(c)));
            r.push_back(static_cast<char16_t>(U16_TRAIL(c)));
        }
    }
    return r;
}

// A text value's letters: wide text's code points, 8-bit text decoded from the set its bytes
// are in.
std::u32string LettersOf(const Variant& V, int Bytes) {
    if (V.VarType() == varOleStr) return Letters(V.AsWideString());
    return Letters(DecodeCharSetText(VarToStr(V), Bytes));
}

// A value's bytes as they are: 8-bit text's own, wide text's UTF-8.
std::string RawBytes(const Variant& V) { return V.VarType() == varOleStr ? WideToUtf8(V.AsWideString()) : VarToStr(V); }

std::u32string Units(std::string_view Bytes) {
    std::u32string r;
    r.reserve(Bytes.size());
    for (const char c : Bytes) r.push_back(static_cast<unsigned char>(c));
    return r;
}

[[noreturn]] void CannotTransliterate(const std::u32string& Text, char32_t Letter, int CharSet) {
    qnl::CannotTransliterate(Utf16(Text), Letter, CharSet);
}

// A letter's other case as the server gives it in CharSet (CaseInCharSet); one the set lacks
// is the server's error.
UChar32 CaseOf(const std::u32string& Text, UChar32 C, bool Upper, int CharSet) {
    const int32_t mapped = CaseInCharSet(static_cast<char32_t>(C), Upper, CharSet);
    if (mapped < 0) CannotTransliterate(Text, static_cast<char32_t>(Upper ? u_toupper(C) : u_tolower(C)), CharSet);
    return mapped;
}

// The elements of a one-dimensional array, in order.
std::vector<Variant> Elements(const Variant& Array) {
    std::vector<Variant> r;
    if (Array.DimCount() != 1) return r;
    for (int i = Array.LowBound(1); i <= Array.HighBound(1); ++i) r.push_back(Array.GetElement({i}));
    return r;
}

// Two texts, the shorter one as if padded with Pad to the other's length: the blank of most
// sets, so that blanks at the end count for nothing ('x ' = 'x') and a character below the
// blank sorts before the end ('x' followed by a tab < 'x'); OCTETS pads with zero bytes.
int ComparePadded(const std::u32string& A, const std::u32string& B, char32_t Pad) {
    const size_t common = std::min(A.size(), B.size());
    for (size_t i = 0; i < common; ++i)
        if (A[i] != B[i]) return A[i] < B[i] ? -1 : 1;
    const bool aLonger = A.size() > B.size();
    const std::u32string& longer = aLonger ? A : B;
    for (size_t i = common; i < longer.size(); ++i)
        if (longer[i] != Pad) return (longer[i] > Pad) == aLonger ? 1 : -1;
    return 0;
}

void TrimBlanks(std::u32string& S) {
    while (!S.empty() && S.back() == U' ') S.pop_back();
}

// How a text type orders its texts, once both are in its set.
enum class TOrder : uint8_t {
    ZeroPadded,     // OCTETS: bytes, padded with zero bytes
    BlankPadded,    // NONE's bytes, UTF-8's code points: padded with blanks
    Trimmed,        // a single-byte set's own collation: bytes, blanks at the end taken off
    Unicode,        // UTF8's UNICODE collation: the Unicode collation, blanks at the end taken off
};

// Two texts in the units their comparison compares, and how.
struct TComparable {
    std::u32string A, B;
    TOrder Order = TOrder::BlankPadded;
};

// The Unicode collation's root order, the same whatever locale the process runs in; ICU's
// comparisons on one collator may run on several threads at once.
const UCollator* Collator() {
    static const std::unique_ptr<UCollator, void (*)(UCollator*)> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        UCollator* c = ucol_open("", &status);
        return std::unique_ptr<UCollator, void (*)(UCollator*)>(U_SUCCESS(status) ? c : nullptr, ucol_close);
    }();
    return collator.get();
}

int FromCollation(UCollationResult R) { return R == UCOL_LESS ? -1 : (R == UCOL_GREATER ? 1 : 0); }

// A text value in set CharSet as a comparison of the server takes it there: a NONE value's
// bytes as they are, read in that set (a Unicode collation needs them to be UTF-8 there); any
// other's letters, each of which the set must hold.
std::u32string LettersIn(const Variant& V, const TTextSource& Source, int CharSet) {
    if (Source.CharSet == csNone) {
        const std::string bytes = RawBytes(V);
        if (IsUtf8CharSet(CharSet) && !IsValidUtf8(bytes)) throw EDatabaseError("Malformed string");
        return Letters(DecodeCharSetText(bytes, CharSet));
    }
    std::u32string letters = LettersOf(V, Source.Bytes);
    if (Source.CharSet != CharSet && IsSingleByteCharSet(CharSet))
        for (const char32_t c : letters)
            if (!CharSetHolds(CharSet, c)) CannotTransliterate(letters, c, CharSet);
    return letters;
}

// A text value's bytes in its own set, as an OCTETS comparison takes them.
std::u32string OwnBytes(const Variant& V, const TTextSource& Source) {
    if (Source.CharSet == csNone || Source.CharSet == csOctets || (V.VarType() != varOleStr && Source.Bytes == Source.CharSet))
        return Units(RawBytes(V));
    const std::u32string letters = LettersOf(V, Source.Bytes);
    std::string bytes;
    if (!EncodeCharSetText(Utf16(letters), Source.CharSet, bytes)) {
        for (const char32_t c : letters)
            if (!CharSetHolds(Source.CharSet, c)) CannotTransliterate(letters, c, Source.CharSet);
    }
    return Units(bytes);
}

// A text value as the bytes of set CharSet (a single-byte or a UTF-8 set), compared by them:
// a NONE value's bytes as they are stored; any other's letters in that set (a letter a
// single-byte set lacks, from its own column, after all of its bytes).
std::u32string BytesIn(const Variant& V, const TTextSource& Source, int CharSet) {
    if (Source.CharSet == csNone) return Units(RawBytes(V));
    std::u32string letters = LettersIn(V, Source, CharSet);
    if (IsUtf8CharSet(CharSet)) return Units(WideToUtf8(Utf16(letters)));
    for (char32_t& c : letters) {
        const int byte = SingleByteOf(CharSet, c);
        c = byte >= 0 ? static_cast<char32_t>(byte) : 0x100 + c;
    }
    return letters;
}

int TextType(const TTextSource& S) { return S.CharSet + 256 * S.Collation; }

// Two texts as the server compares them: with OCTETS on either side as bytes; else in the set
// and collation of the greater text type (character set id plus 256 times collation id), the
// other text turned into that set, a character it lacks being an error there as here.
TComparable Comparable(const Variant& A, const TTextSource& SA, const Variant& B, const TTextSource& SB) {
    if (SA.CharSet == csOctets || SB.CharSet == csOctets) return {OwnBytes(A, SA), OwnBytes(B, SB), TOrder::ZeroPadded};
    const TTextSource& type = TextType(SA) >= TextType(SB) ? SA : SB;
    const int charSet = type.CharSet;
    if (charSet == csNone) return {Units(RawBytes(A)), Units(RawBytes(B)), TOrder::BlankPadded};
    if (charSet == csUtf8 && type.Collation == UnicodeCollationId)
        return {LettersIn(A, SA, charSet), LettersIn(B, SB, charSet), TOrder::Unicode};
    if (IsSingleByteCharSet(charSet) && type.Collation == 0)
        return {BytesIn(A, SA, charSet), BytesIn(B, SB, charSet), TOrder::Trimmed};
    if (IsUtf8CharSet(charSet)) return {BytesIn(A, SA, charSet), BytesIn(B, SB, charSet), TOrder::BlankPadded};
    return {LettersIn(A, SA, charSet), LettersIn(B, SB, charSet)};
}

int CompareTexts(const Variant& A, const TTextSource& SA, const Variant& B, const TTextSource& SB) {
    TComparable c = Comparable(A, SA, B, SB);
    switch (c.Order) {
    case TOrder::ZeroPadded: return ComparePadded(c.A, c.B, 0);
    case TOrder::BlankPadded: return ComparePadded(c.A, c.B, U' ');
    case TOrder::Trimmed: {
        TrimBlanks(c.A);
        TrimBlanks(c.B);
        const int r = c.A.compare(c.B);
        return r < 0 ? -1 : r > 0 ? 1 : 0;
    }
    case TOrder::Unicode:
        TrimBlanks(c.A);
        TrimBlanks(c.B);
        return CollateUnicode(Utf16(c.A), Utf16(c.B));
    }
    return 0;
}

// Whether Text begins with Prefix, unit for unit (STARTING WITH): in Text's own set, into which
// the prefix is turned; OCTETS and NONE by their bytes.
bool StartsWith(const Variant& Text, const TTextSource& ST, const Variant& Prefix, const TTextSource& SP) {
    std::u32string text, prefix;
    if (ST.CharSet == csOctets || ST.CharSet == csNone || SP.CharSet == csOctets) {
        text = OwnBytes(Text, ST);
        prefix = OwnBytes(Prefix, SP);
    } else {
        text = LettersIn(Text, ST, ST.CharSet);
        prefix = LettersIn(Prefix, SP, ST.CharSet);
    }
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// The operand as text, upper- or lower-cased as the server cases text of its type: every letter
// of a Unicode set's, the letters a single-byte set holds in both cases, only the ASCII letters
// of NONE, nothing of OCTETS. Wide text stays wide, 8-bit text stays in its set where the set
// holds the new letters (so that LIKE and SUBSTRING still take its characters one by one).
Variant CaseMapped(const Variant& Value, bool Upper, const TTextSource& Source) {
    const Variant V = IsText(Value) ? Value : Variant(VarToStr(Value));
    if (Source.CharSet == csOctets) return V;
    auto ascii = [Upper](auto C) {
        if (Upper && C >= 'a' && C <= 'z') return static_cast<decltype(C)>(C - 32);
        if (!Upper && C >= 'A' && C <= 'Z') return static_cast<decltype(C)>(C + 32);
        return C;
    };
    if (Source.CharSet == csNone) {
        if (V.VarType() == varOleStr) {
            std::u16string text = V.AsWideString();
            for (char16_t& c : text) c = ascii(c);
            return Variant(text);
        }
        std::string text = V.AsString();
        for (char& c : text) c = ascii(c);
        return Variant(text);
    }
    std::u32string letters = LettersOf(V, Source.Bytes);
    for (char32_t& c : letters) c = static_cast<char32_t>(CaseOf(letters, static_cast<UChar32>(c), Upper, Source.CharSet));
    const std::u16string mapped = Utf16(letters);
    if (V.VarType() == varOleStr) return Variant(mapped);
    if (!IsSingleByteCharSet(Source.Bytes)) return Variant(WideToUtf8(mapped));
    std::string bytes;
    if (EncodeCharSetText(mapped, Source.Bytes, bytes)) return Variant(bytes);
    return Variant(mapped);
}

// A position or length given as a number or a text, limited to what a text can hold.
int64_t ToIndex(const Variant& V) {
    if (V.VarType() == varString || V.VarType() == varOleStr) return StrToInt64(FastTrim(VarToStr(V)));
    long double value = 0;
    if (!VarToNumber(V, value)) return 0;
    value = std::trunc(value);
    constexpr long double limit = static_cast<long double>(std::numeric_limits<int32_t>::max());
    return static_cast<int64_t>(std::clamp(value, -limit, limit));
}

// Characters Start (from 1) on, Count of them, clamped to the text: a start before the text
// begins at its first character, a range beyond its end stops there.
std::string ClampedSubstring(const std::string& Text, int64_t Start, int64_t Count) {
    const int64_t length = static_cast<int64_t>(Text.size());
    const int64_t from = std::max<int64_t>(Start, 1);
    if (from > length || Count <= 0) return {};
    return Text.substr(static_cast<size_t>(from - 1), static_cast<size_t>(std::min(Count, length - from + 1)));
}

// The same of a wide text (a text field of a Unicode connection), counted in characters as the
// server counts them: a character outside the basic plane is one, not its two halves.
std::u16string ClampedSubstring(const std::u16string& Text, int64_t Start, int64_t Count) {
    const int64_t from = std::max<int64_t>(Start, 1);
    if (Count <= 0) return {};
    auto isHigh = [&](size_t I) { return Text[I] >= 0xD800 && Text[I] <= 0xDBFF && I + 1 < Text.size(); };
    size_t begin = 0;
    for (int64_t n = 1; n < from && begin < Text.size(); ++n) begin += isHigh(begin) ? 2 : 1;
    size_t end = begin;
    for (int64_t n = 0; n < Count && end < Text.size(); ++n) end += isHigh(end) ? 2 : 1;
    return Text.substr(begin, end - begin);
}

// The same of a UTF-8 text, in characters; a byte that begins no character counts as one.
std::string ClampedUtf8Substring(const std::string& Text, int64_t Start, int64_t Count) {
    const int64_t from = std::max<int64_t>(Start, 1);
    if (Count <= 0) return {};
    auto next = [&](size_t I) {
        const auto lead = static_cast<unsigned char>(Text[I]);
        const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        size_t n = 1;
        while (n < length && I + n < Text.size() && (static_cast<unsigned char>(Text[I + n]) & 0xC0) == 0x80) ++n;
        return I + (n == length ? n : 1);
    };
    size_t begin = 0;
    for (int64_t n = 1; n < from && begin < Text.size(); ++n) begin = next(begin);
    size_t end = begin;
    for (int64_t n = 0; n < Count && end < Text.size(); ++n) end = next(end);
    return Text.substr(begin, end - begin);
}

Variant SubstringOf(const Variant& Arguments, bool Utf8) {
    if (!Arguments.IsArray()) Incorrect();
    const std::vector<Variant> args = Elements(Arguments);
    if (args.size() < 2) Incorrect();
    int64_t start = 0, count = 0;
    const TVarType second = args[1].VarType();
    // A decimal literal (1.0) is an exact value, a number all the same.
    if ((second >= varSmallint && second <= varDouble) || second == varCurrency || second == varFMTBcd) {
        if (args.size() < 3) Incorrect();
        start = ToIndex(args[1]);
        count = ToIndex(args[2]);
    } else {
        const std::string range = VarToStr(args[1]);
        const size_t comma = range.find(',');
        if (comma == std::string::npos) Incorrect();
        start = ToIndex(Variant(range.substr(0, comma)));
        count = ToIndex(Variant(range.substr(comma + 1)));
    }
    if (args[0].VarType() == varOleStr) return Variant(ClampedSubstring(args[0].AsWideString(), start, count));
    if (Utf8) return Variant(ClampedUtf8Substring(VarToStr(args[0]), start, count));
    return Variant(ClampedSubstring(VarToStr(args[0]), start, count));
}

// The argument as a date and time the calendar can decode.
TDateTime DateOf(const Variant& V) {
    const TDateTime value = VarToDateTime(V);
    if (!IsValidDateTime(value)) throw EConvertError("'" + VarToStr(V) + "' is not a valid date");
    return value;
}

template <class T>
T Load(std::string_view Bytes) {
    T value;
    if (Bytes.size() != sizeof value) Incorrect();
    std::memcpy(&value, Bytes.data(), sizeof value);
    return value;
}

// The character set and collation ids of the table or view column Field reads, as the
// catalogue has them; asked in the data set's read transaction when it runs, else in one of
// its own. False for a column the catalogue does not name (an expression), or a catalogue that
// cannot be read.
bool CatalogueTextType(TFIBCustomDataSet& DS, TField* Field, int& CharSet, int& Collation) {
    const std::string relation = DS.GetRelationName(Field), column = DS.GetSqlName(Field);
    TFIBDatabase* db = DS.Database();
    if (relation.empty() || column.empty() || !db || !db->Connected()) return false;
    const char* const sql =
        "SELECT COALESCE(F.RDB$CHARACTER_SET_ID, 0), COALESCE(R.RDB$COLLATION_ID, F.RDB$COLLATION_ID, 0) "
        "FROM RDB$RELATION_FIELDS R JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = R.RDB$FIELD_SOURCE "
        "WHERE R.RDB$RELATION_NAME = ?RN AND R.RDB$FIELD_NAME = ?FN";
    try {
        auto ask = [&](TFIBQuery& Q) {
            Q.ParamByName("RN").SetAsString(relation);
            Q.ParamByName("FN").SetAsString(column);
            Q.ExecQuery();
            const bool found = !Q.Eof();
            if (found) {
                CharSet = Q.Fields()[0].GetAsInteger();
                Collation = Q.Fields()[1].GetAsInteger();
            }
            Q.Close();
            return found;
        };
        if (DS.Transaction() && DS.Transaction()->Active()) {
            TFIBQuery* q = GetQueryForUse(DS.Transaction(), sql);
            if (!q) return false;
            struct TRelease {
                TFIBQuery* Query;
                ~TRelease() { FreeQueryForUse(Query); }
            } release{q};
            return ask(*q);
        }
        TFIBTransaction tr;
        tr.SetDefaultDatabase(db);
        TFIBQuery q;
        q.SetDatabase(db);
        q.SetTransaction(&tr);
        q.SQL().SetText(sql);
        tr.StartTransaction();
        const bool found = ask(q);
        tr.Commit();
        return found;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

int CollateUnicode(std::u16string_view A, std::u16string_view B) {
    const UCollator* c = Collator();
    if (!c) return A < B ? -1 : (A > B ? 1 : 0);
    return FromCollation(ucol_strcoll(c, reinterpret_cast<const UChar*>(A.data()), static_cast<int32_t>(A.size()),
                                      reinterpret_cast<const UChar*>(B.data()), static_cast<int32_t>(B.size())));
}

int CollateUnicodeUtf8(std::string_view A, std::string_view B) {
    const UCollator* c = Collator();
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult r =
        c ? ucol_strcollUTF8(c, A.data(), static_cast<int32_t>(A.size()), B.data(), static_cast<int32_t>(B.size()), &status)
          : UCOL_EQUAL;
    if (!c || U_FAILURE(status)) return A < B ? -1 : (A > B ? 1 : 0);
    return FromCollation(r);
}

TExpressionParser::TExpressionParser(TDataSet* DataSet, TFilterLikeMatcher LikeMatcher, TFilterDateConverter DateConverter,
                                     const TFieldMap& FieldMap, TFilterOptions Options, const std::string& FilterText) try
    : TExprParser(DataSet, FilterText, Options, "", FieldMap),
      FFilterText(FilterText),
      FDataSet(DataSet),
      FDateConverter(DateConverter),
      FLikeMatcher(LikeMatcher) {
    FFieldCache.SetSorted(true);
    const auto& nodes = Buffer().Nodes;
    FChainParent.assign(nodes.size(), -1);
    for (size_t i = 0; i < nodes.size(); ++i) {
        const int left = nodes[i].Operands[0];
        if (nodes[i].NodeClass == nodeBinary && left >= 0 && ContinuesChain(nodes[static_cast<size_t>(left)], nodes[i].Operator))
            FChainParent[static_cast<size_t>(left)] = static_cast<int>(i);
    }
} catch (const Exception& e) {
    // Which data set and which text: the message's position counts in that text. A NUL in it is
    // shown as the message shows one ("#0"), so that the message is not cut there.
    const std::string name = ComponentFullName(DataSet);
    std::string text;
    for (char c : FilterText) text += c == '\0' ? std::string("#0") : std::string(1, c);
    throw EDatabaseError("Can't parse Filter for: " + (name.empty() ? std::string() : name + ": ") + text +
                         std::string(CRLF) + e.Message());
}

TField* TExpressionParser::GetFieldByName(const std::string& Name) {
    int index = 0;
    if (FFieldCache.Find(Name, index)) return static_cast<TField*>(FFieldCache.Objects(index));
    TField* field = FDataSet->FieldByName(Name);
    FFieldCache.AddObject(Name, field);
    return field;
}

Variant TExpressionParser::Calculate(int Node) {
    const auto& nodes = Buffer().Nodes;
    if (Node < 0 || static_cast<size_t>(Node) >= nodes.size()) Incorrect();
    const TExprNode& node = nodes[static_cast<size_t>(Node)];
    switch (node.NodeClass) {
    case nodeUnary: return CalcUnary(node);
    case nodeBinary: return ChainFamily(node.Operator) != 0 ? CalcChain(Node) : CalcBinary(node);
    case nodeCompare: return CalcCompare(node);
    case nodeField: return CalcField(node);
    case nodeConst: return CalcConst(node);
    case nodeFunc: return CalcFunction(node);
    case nodeListElem: return CalcList(Node);
    default: return Variant();
    }
}

bool TExpressionParser::EvaluateRoot() {
    if (!FMasksChecked) {
        CheckConstantMasks();
        FMasksChecked = true;
    }
    return VarToBool(Calculate(Buffer().Root));
}

void TExpressionParser::CheckConstantMasks() {
    // The server puts a LIKE's constant mask into the value's set once, before any row: a letter
    // a single-byte set lacks refuses the whole statement, whatever AND and OR would evaluate. A
    // case-insensitive LIKE's mask is the server's UPPER of it, an expression it puts into the
    // set only where a row reaches the LIKE (Like does so then).
    const auto& nodes = Buffer().Nodes;
    for (const TExprNode& node : nodes) {
        if ((node.NodeClass != nodeBinary && node.NodeClass != nodeCompare) || node.Operator != canLIKE) continue;
        if (node.NodeClass == nodeCompare && node.CaseInsensitive) continue;
        const int mask = node.Operands[1];
        if (mask < 0 || static_cast<size_t>(mask) >= nodes.size() || nodes[static_cast<size_t>(mask)].NodeClass != nodeConst)
            continue;
        const int charSet = TextSource(node.Operands[0]).CharSet;
        const Variant value = Calculate(mask);
        if (IsSingleByteCharSet(charSet) && IsText(value)) LettersIn(value, TextSource(mask), charSet);
    }
}

bool TExpressionParser::Like(const Variant& Value, int ValueNode, const Variant& Mask, int MaskNode) {
    if (!FLikeMatcher) Incorrect();
    // The server matches OCTETS by their bytes, the mask's '%' and '_' among them.
    const TTextSource valueSource = TextSource(ValueNode);
    if (valueSource.CharSet == csOctets) return OwnBytes(Value, valueSource) == OwnBytes(Mask, TextSource(MaskNode));
    // The mask goes into the value's set: a letter a single-byte set lacks is the server's error.
    if (IsSingleByteCharSet(valueSource.CharSet)) LettersIn(Mask, TextSource(MaskNode), valueSource.CharSet);
    // A wide text is matched by characters: "_" stands for one character, however many bytes
    // its UTF-8 form takes; the 8-bit text beside it is read in its own set.
    if (Value.VarType() == varOleStr || Mask.VarType() == varOleStr)
        return SQLMaskCompareW(Utf16(LettersOf(Value, TextSource(ValueNode).Bytes)), Utf16(LettersOf(Mask, TextSource(MaskNode).Bytes)));
    return FLikeMatcher(VarToStr(Value), VarToStr(Mask));
}

Variant TExpressionParser::CalcUnary(const TExprNode& Node) {
    const Variant operand = Calculate(Node.Operands[0]);
    switch (Node.Operator) {
    case canIsBlank: return Variant(operand.IsEmpty() || operand.IsNull());
    case canNotBlank: return Variant(!(operand.IsEmpty() || operand.IsNull()));
    case canNOT: return Variant(!VarToBool(operand));
    case canMinus: return VarNegate(operand);
    case canUPPER: return CaseMapped(operand, true, TextSource(Node.Operands[0]));
    case canLOWER: return CaseMapped(operand, false, TextSource(Node.Operands[0]));
    default: Incorrect();
    }
}

Variant TExpressionParser::CalcBinary(const TExprNode& Node) {
    if (Node.Operator == canAssign) return Calculate(Node.Operands[0]);
    const Variant left = Calculate(Node.Operands[0]);
    const Variant right = Calculate(Node.Operands[1]);
    const auto compare = [&](const Variant& Right) { return CompareOperands(Node, left, Right); };
    switch (Node.Operator) {
    case canEQ: return Variant(compare(right) == 0);
    case canNE: return Variant(compare(right) != 0);
    case canGT: return Variant(compare(right) > 0);
    case canLT: return Variant(compare(right) < 0);
    case canGE: return Variant(compare(right) >= 0);
    case canLE: return Variant(compare(right) <= 0);
    case canLIKE: return Variant(Like(left, Node.Operands[0], right, Node.Operands[1]));
    case canIN:
        if (!right.IsArray()) return Variant(compare(right) == 0);
        for (const Variant& item : Elements(right)) {
            if (item.IsEmpty()) break;
            if (compare(item) == 0) return Variant(true);
        }
        return Variant(false);
    default: Incorrect();
    }
}

Variant TExpressionParser::CalcChain(int Node) {
    // From the innermost node of the line up to Node, each step's right operand after the value
    // so far: left to right, as the nested nodes would evaluate them; AND and OR stop once the
    // answer is decided.
    const auto& nodes = Buffer().Nodes;
    int step = Node;
    while (nodes[static_cast<size_t>(step)].Operands[0] >= 0 && FChainParent[static_cast<size_t>(nodes[static_cast<size_t>(step)].Operands[0])] == step)
        step = nodes[static_cast<size_t>(step)].Operands[0];
    Variant value = Calculate(nodes[static_cast<size_t>(step)].Operands[0]);
    for (;;) {
        const TExprNode& n = nodes[static_cast<size_t>(step)];
        switch (n.Operator) {
        case canAND:
            if (!VarToBool(value)) return Variant(false);
            value = Variant(VarToBool(Calculate(n.Operands[1])));
            break;
        case canOR:
            if (VarToBool(value)) return Variant(true);
            value = Variant(VarToBool(Calculate(n.Operands[1])));
            break;
        case canADD: value = Concatenated(step, value, Calculate(n.Operands[1])); break;
        case canSUB: value = VarArith(TVarArithOp::Subtract, value, Calculate(n.Operands[1])); break;
        case canMUL: value = VarArith(TVarArithOp::Multiply, value, Calculate(n.Operands[1])); break;
        case canDIV: value = VarArith(TVarArithOp::Divide, value, Calculate(n.Operands[1])); break;
        default: value = VarArith(TVarArithOp::Modulo, value, Calculate(n.Operands[1])); break;
        }
        if (step == Node) return value;
        step = FChainParent[static_cast<size_t>(step)];
    }
}

Variant TExpressionParser::CalcCompare(const TExprNode& Node) {
    Variant left = Calculate(Node.Operands[0]);
    Variant right = Calculate(Node.Operands[1]);
    if (left.IsNull() || right.IsNull()) {
        const bool oneNull = left.IsNull() != right.IsNull();
        return Variant(Node.Operator == canNE ? oneNull : !oneNull);
    }
    const TTextSource leftSource = TextSource(Node.Operands[0]), rightSource = TextSource(Node.Operands[1]);
    if (Node.CaseInsensitive) {
        left = CaseMapped(left, true, leftSource);
        right = CaseMapped(right, true, rightSource);
    }
    if (Node.PartialLength > 0 && Node.Operator != canLIKE) {
        // The literal before its '*' is a prefix the field's text begins with, letter for
        // letter and after both are cased (STARTING WITH): neither is padded, and a letter whose
        // other case is longer or shorter counts once.
        if (!IsText(left) || !IsText(right)) Incorrect();
        const bool constantLeft = Buffer().Nodes[static_cast<size_t>(Node.Operands[0])].NodeClass == nodeConst;
        const bool starts = constantLeft ? StartsWith(right, rightSource, left, leftSource) : StartsWith(left, leftSource, right, rightSource);
        if (Node.Operator == canEQ) return Variant(starts);
        if (Node.Operator == canNE) return Variant(!starts);
        Incorrect();
    }
    switch (Node.Operator) {
    case canEQ: return Variant(CompareOperands(Node, left, right) == 0);
    case canNE: return Variant(CompareOperands(Node, left, right) != 0);
    case canLIKE: return Variant(Like(left, Node.Operands[0], right, Node.Operands[1]));
    default: Incorrect();
    }
}

Variant TExpressionParser::CalcField(const TExprNode& Node) {
    if (Node.Operator != canField) Incorrect();
    TField* field = GetFieldByName(std::string(Literal(Node)));
    if (field->DataType() == ftBCD && field->IsNull()) return Variant::Null();
    // A BIGINT-based NUMERIC under a float field compares with every digit the record holds; a
    // VARCHAR with the blanks at its end and the zero bytes the server compares.
    if (auto* ds = dynamic_cast<TFIBCustomDataSet*>(FDataSet)) return ds->ComparableText(field);
    return field->AsVariant();
}

Variant TExpressionParser::CalcConst(const TExprNode& Node) {
    if (Node.Operator != canConst) Incorrect();
    const std::string_view bytes = Literal(Node);
    switch (Node.DataType) {
    case fxString:
    case fxFixedChar: return Variant(std::string(bytes));
    case fxSmallint: return Variant(Load<int16_t>(bytes));
    case fxWord: return Variant::FromInteger(Load<uint16_t>(bytes), varWord);
    case fxInteger:
    case fxAutoInc: return Variant(Load<int32_t>(bytes));
    case fxBoolean: return Variant(Load<int16_t>(bytes) > 0);
    case fxFloat:
    case fxCurrency: return Variant(Load<double>(bytes));
    case fxBCD: {
        // Currency where it holds the constant whole, else the constant with all its digits.
        const TBcd bcd = Load<TBcd>(bytes);
        Currency value;
        if (BCDToCurrExact(bcd, value)) return Variant(value);
        return Variant(bcd);
    }
    case fxDate: return Variant::FromDate(TimeStampToDateTime({0, Load<int32_t>(bytes)}));
    case fxTime: return Variant::FromDate(static_cast<double>(Load<int32_t>(bytes)) / MSecsPerDay);
    case fxDateTime: return Variant::FromDate(TimeStampToDateTime(MSecsToTimeStamp(Load<double>(bytes))));
    case fxLargeint: return Variant(Load<int64_t>(bytes));
    default: Incorrect();   // wide-string constants among them
    }
}

Variant TExpressionParser::CalcFunction(const TExprNode& Node) {
    if (Node.Operator != canFunc) Incorrect();
    const std::string literal(Literal(Node));
    const std::string name = UpperText(literal);
    auto argument = [&] { return Node.Operands[0] >= 0 ? Calculate(Node.Operands[0]) : Variant(); };
    auto datePart = [&](bool Time, int Part) -> Variant {
        const Variant value = argument();
        if (value.IsNull() || value.IsEmpty()) return Variant::Null();
        const TDateTime date = DateOf(value);
        int parts[4] = {};
        if (Time) DecodeTime(date, parts[0], parts[1], parts[2], parts[3]);
        else DecodeDate(date, parts[0], parts[1], parts[2]);
        return Variant(static_cast<int32_t>(parts[Part]));
    };
    if (name == "UPPER") return CaseMapped(argument(), true, TextSource(Node.Operands[0]));
    if (name == "LOWER") return CaseMapped(argument(), false, TextSource(Node.Operands[0]));
    if (name == "TRIM") return Variant(FastTrim(VarToStr(argument())));
    if (name == "TRIMLEFT" || name == "TRIMRIGHT") {
        std::string text = VarToStr(argument());
        auto blank = [](char c) { return static_cast<unsigned char>(c) < 33; };
        if (name == "TRIMLEFT") text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), blank));
        else text.erase(std::find_if_not(text.rbegin(), text.rend(), blank).base(), text.end());
        return Variant(text);
    }
    if (name == "SUBSTRING") return Substring(Node.Operands[0], argument());
    if (name == "YEAR") return datePart(false, 0);
    if (name == "MONTH") return datePart(false, 1);
    if (name == "DAY") return datePart(false, 2);
    if (name == "HOUR") return datePart(true, 0);
    if (name == "MINUTE") return datePart(true, 1);
    if (name == "SECOND") return datePart(true, 2);
    if (name == "DATE") {
        const Variant value = argument();
        if (value.IsArray()) {
            const std::vector<Variant> args = Elements(value);
            if (!FDateConverter || args.size() < 2) Incorrect();
            return Variant::FromDate(FDateConverter(VarToStr(args[0]), VarToStr(args[1])));
        }
        if (value.IsNull() || value.IsEmpty()) return Variant::Null();
        return Variant(static_cast<int32_t>(std::trunc(DateOf(value))));
    }
    if (name == "GETDATE") return Variant::FromDate(Now());
    throw EDatabaseError("Expression expected but " + literal + " found");
}

TTextSource TExpressionParser::TextSource(int Node) {
    const auto& nodes = Buffer().Nodes;
    const bool inBuffer = Node >= 0 && static_cast<size_t>(Node) < nodes.size();
    if (inBuffer && static_cast<size_t>(Node) < FTextSources.size() && FTextSources[static_cast<size_t>(Node)])
        return *FTextSources[static_cast<size_t>(Node)];
    auto* ds = dynamic_cast<TFIBCustomDataSet*>(FDataSet);
    // A literal, and what is no text of a column, is in the connection's set.
    const int connection = ds && ds->Database() ? ds->Database()->ConnectionCharSetId() : csNone;
    const TTextSource literal{connection, 0, connection};
    if (!inBuffer) return literal;
    FTextSources.resize(nodes.size());
    FTextSources[static_cast<size_t>(Node)] = literal;   // also what a cycle would meet
    const TExprNode& node = nodes[static_cast<size_t>(Node)];
    TTextSource found = literal;
    switch (node.NodeClass) {
    case nodeField: {
        // A column's own set and collation, whichever field class reads it; its 8-bit text is in
        // the set the server sends it in.
        TField* field = GetFieldByName(std::string(Literal(node)));
        if (!ds || (field->DataType() != ftString && field->DataType() != ftWideString)) break;
        found.Bytes = ds->SentCharSet(field);
        if (field->FieldKind() != fkData) break;
        if (!CatalogueTextType(*ds, field, found.CharSet, found.Collation)) {
            // An expression: the set it is sent in.
            found.CharSet = found.Bytes;
            found.Collation = 0;
        }
        break;
    }
    case nodeUnary:
    case nodeFunc:
    case nodeListElem: found = TextSource(node.Operands[0]); break;
    case nodeBinary:
        // A concatenation is of its first operand's text type (a NONE operand gives way to the
        // other), OCTETS before all, and its 8-bit text is read as that type's (NONE's bytes are
        // taken as they are, as the server takes them into it).
        if (node.Operator == canADD) {
            const TTextSource a = TextSource(node.Operands[0]), b = TextSource(node.Operands[1]);
            if (a.CharSet == csOctets || b.CharSet == csOctets) found = a.CharSet == csOctets ? a : b;
            else found = a.CharSet == csNone ? b : a;
        }
        break;
    default: break;
    }
    FTextSources[static_cast<size_t>(Node)] = found;
    return found;
}

Variant TExpressionParser::Concatenated(int Node, const Variant& Left, const Variant& Right) {
    // Two texts go into the set of the concatenation's text type, each from its own (a letter
    // that set lacks is an error there as in the server): OCTETS and NONE take the bytes as
    // they are; any other set gives the letters, as wide text.
    if (!IsText(Left) || !IsText(Right)) return VarArith(TVarArithOp::Add, Left, Right);
    const auto& node = Buffer().Nodes[static_cast<size_t>(Node)];
    const TTextSource left = TextSource(node.Operands[0]), right = TextSource(node.Operands[1]);
    const int charSet = TextSource(Node).CharSet;
    if (charSet == csOctets || charSet == csNone) {
        const std::u32string a = OwnBytes(Left, left), b = OwnBytes(Right, right);
        std::string bytes;
        for (const std::u32string* units : {&a, &b})
            for (const char32_t u : *units) bytes.push_back(static_cast<char>(u));
        return Variant(bytes);
    }
    return Variant(Utf16(LettersIn(Left, left, charSet) + LettersIn(Right, right, charSet)));
}

int TExpressionParser::CompareOperands(const TExprNode& Node, const Variant& Left, const Variant& Right) {
    if (!IsText(Left) || !IsText(Right)) return VarCompare(Left, Right);
    return CompareTexts(Left, TextSource(Node.Operands[0]), Right, TextSource(Node.Operands[1]));
}

bool TExpressionParser::Utf8(int Node) { return IsUtf8CharSet(TextSource(Node).Bytes); }

Variant TExpressionParser::Substring(int ArgumentNode, const Variant& Arguments) {
    return SubstringOf(Arguments, Utf8(ArgumentNode));
}

Variant TExpressionParser::CalcList(int Node) {
    const auto& nodes = Buffer().Nodes;
    std::vector<Variant> items;
    for (size_t i = static_cast<size_t>(Node); i < nodes.size() && nodes[i].NodeClass == nodeListElem; ++i) {
        if (nodes[i].Operator != canListElem) Incorrect();
        Variant item = Calculate(nodes[i].Operands[0]);
        if (!item.IsArray()) {
            items.push_back(std::move(item));
            continue;
        }
        for (Variant& element : Elements(item)) {
            if (element.IsEmpty()) break;
            items.push_back(std::move(element));
        }
    }
    if (items.size() < 2) return items.empty() ? Variant() : items[0];
    Variant array = Variant::CreateArray({{0, static_cast<int>(items.size())}}, varVariant);
    for (size_t i = 0; i < items.size(); ++i) array.PutElement({static_cast<int>(i)}, std::move(items[i]));
    return array;
}

} // namespace qnl
