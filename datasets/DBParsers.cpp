// Implements the filter evaluator; see DBParsers.h.
#include "datasets/DBParsers.h"

#include "client/StdFuncs.h"
#include "client/StrUtil.h"
#include "datasets/FIBDataSet.h"
#include "platform/DateTime.h"
#include "platform/Fields.h"
#include "platform/VariantConv.h"
#include "platform/VariantOps.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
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

std::string LowerText(std::string S) {
    LowerCaseInPlace(S);
    return S;
}

// A letter's other case as the server gives it: Unicode's one-for-one mapping, the same in
// every locale ('ё' and 'Ё', 'µ' and 'Μ'; 'ß' stays).
UChar32 CaseOf(UChar32 C, bool Upper) { return Upper ? u_toupper(C) : u_tolower(C); }

std::string CaseMappedUtf8(const std::string& S, bool Upper) {
    std::string r;
    r.reserve(S.size());
    for (int32_t i = 0; i < static_cast<int32_t>(S.size());) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(S.data(), i, static_cast<int32_t>(S.size()), c);
        if (c < 0) {
            r.append(S, static_cast<size_t>(start), static_cast<size_t>(i - start));   // no UTF-8: as it is
            continue;
        }
        char mapped[U8_MAX_LENGTH];
        int32_t length = 0;
        U8_APPEND_UNSAFE(mapped, length, CaseOf(c, Upper));
        r.append(mapped, static_cast<size_t>(length));
    }
    return r;
}

// The operand as text, upper- or lower-cased: every letter of a wide text or of a UTF-8 one
// (Utf8), only the ASCII letters of bytes in an unknown character set. A wide text (a text
// field of a Unicode connection) stays wide, so that LIKE still takes its characters one by one.
Variant CaseMapped(const Variant& V, bool Upper, bool Utf8) {
    if (V.VarType() != varOleStr) {
        if (Utf8) return Variant(CaseMappedUtf8(VarToStr(V), Upper));
        return Variant(Upper ? UpperText(VarToStr(V)) : LowerText(VarToStr(V)));
    }
    const std::u16string text = V.AsWideString();
    std::u16string r;
    r.reserve(text.size());
    for (int32_t i = 0; i < static_cast<int32_t>(text.size());) {
        UChar32 c;
        U16_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);
        const UChar32 mapped = CaseOf(c, Upper);
        if (U_IS_BMP(mapped)) {
            r.push_back(static_cast<char16_t>(mapped));
        } else {
            r.push_back(static_cast<char16_t>(U16_LEAD(mapped)));
            r.push_back(static_cast<char16_t>(U16_TRAIL(mapped)));
        }
    }
    return Variant(r);
}

bool IsText(const Variant& V) { return V.VarType() == varString || V.VarType() == varOleStr; }

// The characters of a text, one number each: a wide text's code points (a pair of halves is
// one), a narrow text's bytes.
std::u32string CodePoints(const Variant& V) {
    std::u32string r;
    if (V.VarType() != varOleStr) {
        for (const unsigned char c : V.AsString()) r.push_back(c);
        return r;
    }
    const std::u16string text = V.AsWideString();
    for (size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            r.push_back(0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else {
            r.push_back(c);
        }
    }
    return r;
}

// Two texts as the server compares them: the shorter one as if padded with blanks to the
// other's length, so that blanks at the end count for nothing ('x ' = 'x') and a character
// below the blank sorts before the end ('x' followed by a tab < 'x').
int ComparePadded(const std::u32string& A, const std::u32string& B) {
    const size_t common = std::min(A.size(), B.size());
    for (size_t i = 0; i < common; ++i)
        if (A[i] != B[i]) return A[i] < B[i] ? -1 : 1;
    const bool aLonger = A.size() > B.size();
    const std::u32string& longer = aLonger ? A : B;
    for (size_t i = common; i < longer.size(); ++i)
        if (longer[i] != U' ') return (longer[i] > U' ') == aLonger ? 1 : -1;
    return 0;
}

// Two values as a WHERE compares them: texts padded (a narrow text meeting a wide one is read
// as UTF-8, as the framework's comparison reads it), everything else by the framework's rules.
int CompareValues(const Variant& A, const Variant& B) {
    if (!IsText(A) || !IsText(B)) return VarCompare(A, B);
    if (A.VarType() != B.VarType())
        return ComparePadded(CodePoints(Variant(VarToWideStr(A))), CodePoints(Variant(VarToWideStr(B))));
    return ComparePadded(CodePoints(A), CodePoints(B));
}

// The elements of a one-dimensional array, in order.
std::vector<Variant> Elements(const Variant& Array) {
    std::vector<Variant> r;
    if (Array.DimCount() != 1) return r;
    for (int i = Array.LowBound(1); i <= Array.HighBound(1); ++i) r.push_back(Array.GetElement({i}));
    return r;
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

} // namespace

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

bool TExpressionParser::EvaluateRoot() { return VarToBool(Calculate(Buffer().Root)); }

bool TExpressionParser::Like(const Variant& Value, const Variant& Mask) {
    if (!FLikeMatcher) Incorrect();
    // A wide text is matched by characters: "_" stands for one character, however many bytes
    // its UTF-8 form takes.
    if (Value.VarType() == varOleStr || Mask.VarType() == varOleStr)
        return SQLMaskCompareW(VarToWideStr(Value), VarToWideStr(Mask));
    return FLikeMatcher(VarToStr(Value), VarToStr(Mask));
}

Variant TExpressionParser::CalcUnary(const TExprNode& Node) {
    const Variant operand = Calculate(Node.Operands[0]);
    switch (Node.Operator) {
    case canIsBlank: return Variant(operand.IsEmpty() || operand.IsNull());
    case canNotBlank: return Variant(!(operand.IsEmpty() || operand.IsNull()));
    case canNOT: return Variant(!VarToBool(operand));
    case canMinus: return VarNegate(operand);
    case canUPPER: return CaseMapped(operand, true, Utf8(Node.Operands[0]));
    case canLOWER: return CaseMapped(operand, false, Utf8(Node.Operands[0]));
    default: Incorrect();
    }
}

Variant TExpressionParser::CalcBinary(const TExprNode& Node) {
    if (Node.Operator == canAssign) return Calculate(Node.Operands[0]);
    const Variant left = Calculate(Node.Operands[0]);
    const Variant right = Calculate(Node.Operands[1]);
    switch (Node.Operator) {
    case canEQ: return Variant(CompareValues(left, right) == 0);
    case canNE: return Variant(CompareValues(left, right) != 0);
    case canGT: return Variant(CompareValues(left, right) > 0);
    case canLT: return Variant(CompareValues(left, right) < 0);
    case canGE: return Variant(CompareValues(left, right) >= 0);
    case canLE: return Variant(CompareValues(left, right) <= 0);
    case canLIKE: return Variant(Like(left, right));
    case canIN:
        if (!right.IsArray()) return Variant(CompareValues(left, right) == 0);
        for (const Variant& item : Elements(right)) {
            if (item.IsEmpty()) break;
            if (CompareValues(left, item) == 0) return Variant(true);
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
        case canADD: value = VarArith(TVarArithOp::Add, value, Calculate(n.Operands[1])); break;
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
    if (Node.CaseInsensitive) {
        left = CaseMapped(left, true, Utf8(Node.Operands[0]));
        right = CaseMapped(right, true, Utf8(Node.Operands[1]));
    }
    if (Node.PartialLength > 0 && Node.Operator != canLIKE) {
        const size_t length = static_cast<size_t>(Node.PartialLength);
        left = Variant(VarToStr(left).substr(0, length));
        right = Variant(VarToStr(right).substr(0, length));
    }
    switch (Node.Operator) {
    case canEQ: return Variant(CompareValues(left, right) == 0);
    case canNE: return Variant(CompareValues(left, right) != 0);
    case canLIKE: return Variant(Like(left, right));
    default: Incorrect();
    }
}

Variant TExpressionParser::CalcField(const TExprNode& Node) {
    if (Node.Operator != canField) Incorrect();
    TField* field = GetFieldByName(std::string(Literal(Node)));
    if (field->DataType() == ftBCD && field->IsNull()) return Variant::Null();
    // A BIGINT-based NUMERIC under a float field compares with every digit the record holds.
    if (auto* ds = dynamic_cast<TFIBCustomDataSet*>(FDataSet)) return ds->ComparableValue(field);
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
    if (name == "UPPER") return CaseMapped(argument(), true, Utf8(Node.Operands[0]));
    if (name == "LOWER") return CaseMapped(argument(), false, Utf8(Node.Operands[0]));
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

bool TExpressionParser::NarrowIsUtf8() const {
    auto* ds = dynamic_cast<TFIBCustomDataSet*>(FDataSet);
    return ds && ds->Database() && ds->Database()->IsUnicodeConnect();
}

TExpressionParser::TTextOrigin TExpressionParser::TextOrigin(int Node) {
    const auto& nodes = Buffer().Nodes;
    if (Node < 0 || static_cast<size_t>(Node) >= nodes.size()) return TTextOrigin::Connection;
    FTextOrigin.resize(nodes.size(), TTextOrigin::Unknown);
    TTextOrigin& origin = FTextOrigin[static_cast<size_t>(Node)];
    if (origin != TTextOrigin::Unknown) return origin;
    origin = TTextOrigin::Connection;   // also what a cycle would meet
    const TExprNode& node = nodes[static_cast<size_t>(Node)];
    TTextOrigin found = TTextOrigin::Connection;
    switch (node.NodeClass) {
    case nodeField: {
        // A narrow text column on a Unicode connection is one of NONE or OCTETS: bytes.
        TField* field = GetFieldByName(std::string(Literal(node)));
        if (field->FieldKind() == fkData && field->DataType() == ftString && dynamic_cast<TFIBCustomDataSet*>(FDataSet))
            found = TTextOrigin::Bytes;
        break;
    }
    case nodeUnary:
    case nodeFunc:
    case nodeListElem: found = TextOrigin(node.Operands[0]); break;
    case nodeBinary:
        // A concatenation is of its columns' kind.
        if (node.Operator == canADD) {
            found = TextOrigin(node.Operands[0]);
            if (found == TTextOrigin::Connection) found = TextOrigin(node.Operands[1]);
        }
        break;
    default: break;
    }
    FTextOrigin[static_cast<size_t>(Node)] = found;
    return found;
}

bool TExpressionParser::Utf8(int Node) { return NarrowIsUtf8() && TextOrigin(Node) != TTextOrigin::Bytes; }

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
