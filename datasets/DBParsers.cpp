// Implements the filter evaluator; see DBParsers.h.
#include "datasets/DBParsers.h"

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

// The characters of WIN1251 from 0x80 on (0 where the set has none).
const char16_t Win1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// A character's WIN1251 byte; a character the set does not hold sorts after all of them.
char32_t Win1251Byte(char32_t C) {
    if (C < 0x80) return C;
    for (size_t i = 0; i < std::size(Win1251High); ++i)
        if (Win1251High[i] == C) return static_cast<char32_t>(0x80 + i);
    return 0x100 + C;
}

// A letter's other case as the server gives it: Unicode's one-for-one mapping, the same in
// every locale ('ё' and 'Ё', 'µ' and 'Μ'; 'ß' stays).
UChar32 CaseOf(UChar32 C, bool Upper, bool Win1251) {
    const UChar32 mapped = Upper ? u_toupper(C) : u_tolower(C);
    // A WIN1251 column keeps a letter whose other case the set does not hold.
    if (Win1251 && Win1251Byte(static_cast<char32_t>(mapped)) > 0xFF) return C;
    return mapped;
}

std::string CaseMappedUtf8(const std::string& S, bool Upper, bool Win1251) {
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
        U8_APPEND_UNSAFE(mapped, length, CaseOf(c, Upper, Win1251));
        r.append(mapped, static_cast<size_t>(length));
    }
    return r;
}

// The operand as text, upper- or lower-cased: every letter of a wide text or of a UTF-8 one
// (Utf8), only the ASCII letters of bytes in an unknown character set. A wide text (a text
// field of a Unicode connection) stays wide, so that LIKE still takes its characters one by one.
Variant CaseMapped(const Variant& V, bool Upper, bool Utf8, bool Win1251) {
    if (V.VarType() != varOleStr) {
        if (Utf8) return Variant(CaseMappedUtf8(VarToStr(V), Upper, Win1251));
        return Variant(Upper ? UpperText(VarToStr(V)) : LowerText(VarToStr(V)));
    }
    const std::u16string text = V.AsWideString();
    std::u16string r;
    r.reserve(text.size());
    for (int32_t i = 0; i < static_cast<int32_t>(text.size());) {
        UChar32 c;
        U16_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);
        const UChar32 mapped = CaseOf(c, Upper, Win1251);
        if (U_IS_BMP(mapped)) {
            r.push_back(static_cast<char16_t>(mapped));
        } else {
            r.push_back(static_cast<char16_t>(U16_LEAD(mapped)));
            r.push_back(static_cast<char16_t>(U16_TRAIL(mapped)));
        }
    }
    return Variant(r);
}

// How two texts of a comparison are read: under WIN1251's collation or padded, and which of them
// is UTF-8 when narrow.
struct TTextRule {
    bool Win1251 = false;
    bool Utf8A = false;
    bool Utf8B = false;
};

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

// The text's characters as WIN1251 bytes: a wide text's and a UTF-8 one's (Utf8) converted, the
// bytes of another narrow text as they are (they are the connection's WIN1251 already).
std::u32string Win1251Bytes(const Variant& V, bool Utf8) {
    if (V.VarType() != varOleStr && !Utf8) return CodePoints(V);
    std::u32string r = CodePoints(V.VarType() == varOleStr ? V : Variant(VarToWideStr(V)));
    for (char32_t& c : r) c = Win1251Byte(c);
    return r;
}

// Two texts as a WIN1251 column's own collation compares them: blanks at the end taken off,
// then byte by byte, a text that begins the other one first ('x' < 'x' followed by a tab).
int CompareWin1251(std::u32string A, std::u32string B) {
    while (!A.empty() && A.back() == U' ') A.pop_back();
    while (!B.empty() && B.back() == U' ') B.pop_back();
    const int c = A.compare(B);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Two values as a WHERE compares them: texts padded (a narrow text meeting a wide one is read
// as UTF-8, as the framework's comparison reads it), or by WIN1251's collation when either one
// comes from a WIN1251 column (the server compares the other in that column's collation too);
// everything else by the framework's rules.
int CompareValues(const Variant& A, const Variant& B, const TTextRule& Rule = {}) {
    if (!IsText(A) || !IsText(B)) return VarCompare(A, B);
    if (Rule.Win1251) return CompareWin1251(Win1251Bytes(A, Rule.Utf8A), Win1251Bytes(B, Rule.Utf8B));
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

// Whether the text column Field reads is of WIN1251 under that set's own collation (id 0), which
// the catalogue says; asked in the data set's read transaction when it runs, else in one of
// its own. A column the catalogue does not name (an expression), or a catalogue that cannot be
// read, is taken as not.
bool IsWin1251Column(TFIBCustomDataSet& DS, TField* Field) {
    const std::string relation = DS.GetRelationName(Field), column = DS.GetSqlName(Field);
    TFIBDatabase* db = DS.Database();
    if (relation.empty() || column.empty() || !db || !db->Connected()) return false;
    const char* const sql =
        "SELECT COALESCE(F.RDB$CHARACTER_SET_ID, 0), COALESCE(R.RDB$COLLATION_ID, F.RDB$COLLATION_ID, 0) "
        "FROM RDB$RELATION_FIELDS R JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = R.RDB$FIELD_SOURCE "
        "WHERE R.RDB$RELATION_NAME = ?RN AND R.RDB$FIELD_NAME = ?FN";
    constexpr int Win1251Id = 52;
    try {
        auto ask = [&](TFIBQuery& Q) {
            Q.ParamByName("RN").SetAsString(relation);
            Q.ParamByName("FN").SetAsString(column);
            Q.ExecQuery();
            const bool win1251 = !Q.Eof() && Q.Fields()[0].GetAsInteger() == Win1251Id && Q.Fields()[1].GetAsInteger() == 0;
            Q.Close();
            return win1251;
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
        const bool win1251 = ask(q);
        tr.Commit();
        return win1251;
    } catch (const std::exception&) {
        return false;
    }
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
    case canUPPER: return CaseMapped(operand, true, Utf8(Node.Operands[0]), Win1251(Node.Operands[0]));
    case canLOWER: return CaseMapped(operand, false, Utf8(Node.Operands[0]), Win1251(Node.Operands[0]));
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
    case canLIKE: return Variant(Like(left, right));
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
        left = CaseMapped(left, true, Utf8(Node.Operands[0]), Win1251(Node.Operands[0]));
        right = CaseMapped(right, true, Utf8(Node.Operands[1]), Win1251(Node.Operands[1]));
    }
    if (Node.PartialLength > 0 && Node.Operator != canLIKE) {
        const size_t length = static_cast<size_t>(Node.PartialLength);
        left = Variant(VarToStr(left).substr(0, length));
        right = Variant(VarToStr(right).substr(0, length));
    }
    switch (Node.Operator) {
    case canEQ: return Variant(CompareOperands(Node, left, right) == 0);
    case canNE: return Variant(CompareOperands(Node, left, right) != 0);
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
    if (name == "UPPER") return CaseMapped(argument(), true, Utf8(Node.Operands[0]), Win1251(Node.Operands[0]));
    if (name == "LOWER") return CaseMapped(argument(), false, Utf8(Node.Operands[0]), Win1251(Node.Operands[0]));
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
        // A column the server sends in NONE or OCTETS holds bytes; any other is in the
        // connection's set, whichever field class reads it.
        TField* field = GetFieldByName(std::string(Literal(node)));
        auto* ds = dynamic_cast<TFIBCustomDataSet*>(FDataSet);
        if (!ds || field->FieldKind() != fkData || (field->DataType() != ftString && field->DataType() != ftWideString)) break;
        if (IsWin1251Column(*ds, field)) {
            found = TTextOrigin::Win1251;
        } else if (TFIBXSQLVAR* column = ds->SelectQuery().FindField(field->FieldName())) {
            const int type = column->GetSQLType();
            if ((type == SQL_TEXT || type == SQL_VARYING) && (column->GetSQLSubtype() & 0xFF) <= 1) found = TTextOrigin::Bytes;
        }
        break;
    }
    case nodeUnary:
    case nodeFunc:
    case nodeListElem: found = TextOrigin(node.Operands[0]); break;
    case nodeBinary:
        // A concatenation is of its columns' kind (W || 'a' is compared as W is).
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

bool TExpressionParser::Win1251(int Node) { return TextOrigin(Node) == TTextOrigin::Win1251; }

int TExpressionParser::CompareOperands(const TExprNode& Node, const Variant& Left, const Variant& Right) {
    if (!IsText(Left) || !IsText(Right)) return CompareValues(Left, Right);
    return CompareValues(Left, Right,
                         {Win1251(Node.Operands[0]) || Win1251(Node.Operands[1]), Utf8(Node.Operands[0]), Utf8(Node.Operands[1])});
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
