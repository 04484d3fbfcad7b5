// Implements the filter-expression parser; see ExprParser.h.
#include "platform/ExprParser.h"

#include "platform/DateTime.h"
#include "platform/IntText.h"
#include "platform/VariantConv.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

namespace qnl {

namespace {

// Name covers keywords, function names and plain field names; QuotedName comes from [..] or "...";
// Text comes from '...'; End is returned at the end of the input and again on every later call.
enum class TTokenKind : uint8_t { End, Name, QuotedName, Text, Number, Symbol };

struct TToken {
    TTokenKind Kind = TTokenKind::End;
    std::string Text;   // the name, the text's value, the number or the symbol as written
    size_t Pos = 0;     // 0-based offset of its first character
};

[[noreturn]] void ParseError(const std::string& Message, size_t Pos) {
    // Pos counts from 0, and the message shows it counted from 1.
    throw EDatabaseError(Message + " at position " + std::to_string(Pos + 1));
}

// Only ASCII letters change; bytes of 128 and above stay as they are, so UTF-8 text keeps its
// form.
std::string UpperAscii(std::string_view S) {
    std::string r(S);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return r;
}

// Bytes of 128 and above may start and continue names, so UTF-8 letters need no brackets; '.' may
// continue a name, so "T.Name" is a single token.
bool IsExprNameStart(unsigned char C) { return std::isalpha(C) || C == '_' || C == '$' || C >= 128; }
bool IsExprNameChar(unsigned char C) { return IsExprNameStart(C) || std::isdigit(C) || C == '.'; }

// How a token shows in a message.
std::string Describe(const TToken& T) {
    switch (T.Kind) {
    case TTokenKind::End: return "nothing";
    case TTokenKind::Text: return "'" + T.Text + "'";
    case TTokenKind::Symbol: return "'" + T.Text + "'";
    // Names and numbers are shown bare, and End shows as "nothing".
    default: return T.Text;
    }
}

// Reads the text into tokens one at a time.
class TLexer {
public:
    explicit TLexer(std::string_view Text) : FText(Text) {}

    TToken Next() {
        while (FPos < FText.size() && FText[FPos] != 0 && static_cast<unsigned char>(FText[FPos]) <= ' ') ++FPos;
        TToken t;
        t.Pos = FPos;
        if (FPos >= FText.size()) return t;
        const auto c = static_cast<unsigned char>(FText[FPos]);
        if (IsExprNameStart(c)) {
            const size_t start = FPos;
            while (FPos < FText.size() && IsExprNameChar(static_cast<unsigned char>(FText[FPos]))) ++FPos;
            t.Kind = TTokenKind::Name;
            t.Text.assign(FText.substr(start, FPos - start));
        } else if (c == '[') {
            // Brackets have no escape: the first ']' closes the name, so "[a]b]" is the name "a"
            // followed by a name "b".
            const size_t close = FText.find(']', FPos + 1);
            if (close == std::string_view::npos) ParseError("Unterminated field name", FPos);
            t.Kind = TTokenKind::QuotedName;
            t.Text.assign(FText.substr(FPos + 1, close - FPos - 1));
            FPos = close + 1;
        } else if (c == '"' || c == '\'') {
            // A double-quoted name follows the same doubling rule as a text.
            t.Kind = c == '"' ? TTokenKind::QuotedName : TTokenKind::Text;
            t.Text = Quoted(static_cast<char>(c));
        } else if (std::isdigit(c) || (c == '.' && FPos + 1 < FText.size() && std::isdigit(static_cast<unsigned char>(FText[FPos + 1])))) {
            t.Kind = TTokenKind::Number;
            t.Text = NumberText();
        } else {
            t.Kind = TTokenKind::Symbol;
            // Two-character operators are tried first, so "<=" is one symbol, not "<" followed by
            // "=".
            static constexpr std::string_view Pairs[] = {"<>", "!=", "<=", ">="};
            for (std::string_view pair : Pairs)
                if (FText.substr(FPos, 2) == pair) t.Text = pair;
            if (t.Text.empty()) {
                if (std::string_view("=<>+-*/(),").find(static_cast<char>(c)) == std::string_view::npos) {
                    // Control characters and DEL are shown by their code, so a tab appears as
                    // '#9'.
                    const std::string shown = c < ' ' || c == 127 ? "#" + std::to_string(c) : std::string(1, static_cast<char>(c));
                    ParseError("Invalid filter expression character: '" + shown + "'", FPos);
                }
                t.Text.assign(1, static_cast<char>(c));
            }
            FPos += t.Text.size();
        }
        return t;
    }

private:
    // A quoted text or name; the quote doubled stands for itself.
    std::string Quoted(char Quote) {
        const size_t start = FPos;
        std::string r;
        for (++FPos;; ++FPos) {
            // The error points at the opening quote.
            if (FPos >= FText.size())
                ParseError(Quote == '"' ? "Unterminated field name" : "Unterminated string constant", start);
            if (FText[FPos] == Quote) {
                // A doubled quote adds one quote and reading goes on: 'it''s' gives it's.
                if (FPos + 1 < FText.size() && FText[FPos + 1] == Quote) {
                    ++FPos;
                } else {
                    ++FPos;
                    return r;
                }
            }
            r += FText[FPos];
        }
    }

    std::string NumberText() {
        const size_t start = FPos;
        auto digits = [&] {
            while (FPos < FText.size() && std::isdigit(static_cast<unsigned char>(FText[FPos]))) ++FPos;
        };
        digits();
        if (FPos < FText.size() && FText[FPos] == '.') {
            ++FPos;
            digits();
        }
        // An exponent is taken only when a digit follows, with an optional sign between: "2e5" is
        // one number, while "2e" leaves "e" as the next token, a name.
        if (FPos < FText.size() && (FText[FPos] == 'e' || FText[FPos] == 'E')) {
            size_t p = FPos + 1;
            if (p < FText.size() && (FText[p] == '+' || FText[p] == '-')) ++p;
            if (p < FText.size() && std::isdigit(static_cast<unsigned char>(FText[p]))) {
                FPos = p;
                digits();
            }
        }
        // The text as written; ConstNode and ConvertLiteral turn it into a value.
        return std::string(FText.substr(start, FPos - start));
    }

    std::string_view FText;
    size_t FPos = 0;
};

template <class T>
std::string Bytes(const T& Value) {
    // The value's bytes as they lie in memory, sizeof Value of them: the form that constants take
    // in the literal area.
    std::string r(sizeof Value, '\0');
    std::memcpy(r.data(), &Value, sizeof Value);
    return r;
}

bool IsIntegral(const std::string& Number) {
    // An optional leading '-' followed by digits only, so "", "-" and "1.0" are not integral.
    const size_t digits = !Number.empty() && Number[0] == '-' ? 1 : 0;
    return Number.size() > digits && Number.find_first_not_of("0123456789", digits) == std::string::npos;
}

bool IsIntegerType(TExprType Type) {
    return Type == fxSmallint || Type == fxInteger || Type == fxWord || Type == fxLargeint || Type == fxAutoInc;
}
bool IsDecimalType(TExprType Type) { return Type == fxFloat || Type == fxCurrency || Type == fxBCD; }

// A literal as a constant of type Type, in the literal area's form; nothing when it does not
// convert without loss.
std::optional<std::string> ConvertLiteral(const TToken& Literal, TExprType Type) {
    // Only TRUE and FALSE names become constants, so a Name token here is one of them.
    const bool isBoolean = Literal.Kind == TTokenKind::Name;   // TRUE or FALSE
    const std::string& text = Literal.Text;
    auto integer = [&](int64_t Low, int64_t High) -> std::optional<int64_t> {
        int64_t v = 0;
        // Texts containing '$', 'x' or 'X' are refused even if TryStrToInt64 reads them; Low and
        // High are the target type's range.
        if (isBoolean || text.empty() || !TryStrToInt64(text, v) || text.find_first_of("$xX") != std::string::npos ||
            v < Low || v > High)
            return std::nullopt;
        return v;
    };
    try {
        switch (Type) {
        case fxString:
        case fxFixedChar:
            if (isBoolean) return std::nullopt;
            // Any literal except a boolean, numbers included, is used as its written text.
            return text;
        case fxSmallint:
            if (auto v = integer(INT16_MIN, INT16_MAX)) return Bytes(static_cast<int16_t>(*v));
            return std::nullopt;
        case fxWord:
            // Unsigned 0..65535, so -1 does not convert.
            if (auto v = integer(0, UINT16_MAX)) return Bytes(static_cast<uint16_t>(*v));
            return std::nullopt;
        case fxInteger:
        case fxAutoInc:
            if (auto v = integer(INT32_MIN, INT32_MAX)) return Bytes(static_cast<int32_t>(*v));
            return std::nullopt;
        case fxLargeint:
            if (auto v = integer(INT64_MIN, INT64_MAX)) return Bytes(*v);
            return std::nullopt;
        case fxBoolean: {
            const std::string upper = UpperAscii(text);
            // Compared in any case, so a quoted text 'true' also converts; the value is stored as
            // a 16-bit 1 or 0, as ConstNode stores booleans.
            if (upper != "TRUE" && upper != "FALSE") return std::nullopt;
            return Bytes(static_cast<int16_t>(upper == "TRUE" ? 1 : 0));
        }
        case fxFloat:
        case fxCurrency: {
            double v = 0;
            // Booleans, texts that do not parse and infinities are refused.
            if (isBoolean || !TryStrToFloat(text, v) || !std::isfinite(v)) return std::nullopt;
            return Bytes(v);
        }
        case fxBCD: {
            // Every digit as written: a 64-bit scaled column has more of them than a double.
            TBcd bcd;
            if (isBoolean || !TryStrToBcd(text, bcd, FormatSettings.DecimalSeparator)) return std::nullopt;
            return Bytes(bcd);
        }
        case fxDate:
        case fxTime:
        case fxDateTime: {
            // Only quoted texts are read as dates, so a number never meets a date field as a date.
            if (Literal.Kind != TTokenKind::Text) return std::nullopt;
            const TDateTime value = Type == fxDate ? StrToDate(text) : Type == fxTime ? StrToTime(text) : StrToDateTime(text);
            // Values outside the years 1..9999 are refused before they reach the time stamp.
            if (!IsValidDateTime(value)) return std::nullopt;
            const TTimeStamp stamp = DateTimeToTimeStamp(value);
            if (Type == fxDate) return Bytes(static_cast<int32_t>(stamp.Date));
            if (Type == fxTime) return Bytes(static_cast<int32_t>(stamp.Time));
            // A date-time is stored as a double of milliseconds since 0001-01-01, from
            // TimeStampToMSecs.
            return Bytes(TimeStampToMSecs(stamp));
        }
        default: return std::nullopt;
        }
    } catch (const EConvertError&) {
        // A text that StrToDate, StrToTime or StrToDateTime cannot read yields no conversion, so
        // the constant keeps the type it has by itself.
        return std::nullopt;
    }
}

// Text fields of either kind: the wide ones are those of a Unicode connection's character sets.
bool IsTextType(TExprType Type) { return Type == fxString || Type == fxFixedChar || Type == fxWideString; }

} // namespace

class TExprParser::TReader {
public:
    // The reader writes into the owner's buffer; reading the first token here keeps FToken the
    // current, not yet consumed token throughout.
    TReader(TExprParser& Owner, TDataSet* DataSet, std::string_view Text, const TFieldMap& FieldMap)
        : FOwner(Owner), FBuffer(Owner.FBuffer), FDataSet(DataSet), FLexer(Text), FFieldMap(FieldMap) {
        Advance();
    }

    void Read(const std::string& FieldName) {
        int root = ParseOr();
        // Example: "A = 1 = 2" reads one relation, the second '=' remains, and it is reported
        // here.
        if (FToken.Kind != TTokenKind::End) ParseError("Filter expression incorrectly terminated", FToken.Pos);
        // With a field name, the tree becomes an assignment node with that field, found at
        // position 0, as its first operand and the expression as its second.
        if (!FieldName.empty()) root = AddNode(nodeBinary, canAssign, FieldNode(FieldName, 0), root);
        FBuffer.Root = root;
    }

private:
    // Counts one level of nesting while the reader descends.
    class TNesting {
    public:
        // One of these is built for each level of recursion; the destructor lowers the count on
        // every exit from that level, exceptions included.
        TNesting(int& Depth, size_t Pos) : FDepth(Depth) {
            if (++FDepth > MaxExprDepth) TooDeep(Pos);
        }
        ~TNesting() { --FDepth; }
        TNesting(const TNesting&) = delete;
        TNesting& operator=(const TNesting&) = delete;

    private:
        int& FDepth;
    };

    [[noreturn]] static void TooDeep(size_t Pos) {
        ParseError("Expression nested too deeply (maximum depth " + std::to_string(MaxExprDepth) + ")", Pos);
    }

    void Advance() { FToken = FLexer.Next(); }
    bool IsKeyword(const char* Word) const { return FToken.Kind == TTokenKind::Name && UpperAscii(FToken.Text) == Word; }
    bool IsSymbol(const char* Symbol) const { return FToken.Kind == TTokenKind::Symbol && FToken.Text == Symbol; }
    void Expect(const char* Symbol) {
        if (!IsSymbol(Symbol)) ParseError(std::string("'") + Symbol + "' expected but " + Describe(FToken) + " found", FToken.Pos);
        Advance();
    }
    static bool IsReservedWord(const std::string& Name) {
        static constexpr const char* Words[] = {"AND", "OR", "NOT", "LIKE", "IN", "IS", "NULL", "MOD", "TRUE", "FALSE"};
        const std::string upper = UpperAscii(Name);
        return std::any_of(std::begin(Words), std::end(Words), [&](const char* w) { return upper == w; });
    }

    // ---- Nodes ----

    int AddNode(TExprNodeClass Class, TExprOperator Op, int First = -1, int Second = -1) {
        TExprNode node;
        node.NodeClass = Class;
        node.Operator = Op;
        node.Operands[0] = First;
        node.Operands[1] = Second;
        // A leaf has depth 1, and any other node has one more than its deepest operand.
        int depth = 1;
        for (int operand : node.Operands)
            if (operand >= 0) depth = std::max(depth, FDepths[static_cast<size_t>(operand)] + 1);
        // A chain (A OR B OR C, A + B - C) is read as a left-leaning line of nodes, which the
        // evaluator walks in a loop: its length is no nesting.
        if (Class == nodeBinary && First >= 0 && Second >= 0 && ContinuesChain(NodeAt(First), Op))
            depth = std::max(FDepths[static_cast<size_t>(First)], FDepths[static_cast<size_t>(Second)] + 1);
        // Too deep a tree is refused before the node is stored, at the current token's position.
        if (depth > MaxExprDepth) TooDeep(FToken.Pos);
        // Node index n also indexes FDepths and FLiteralTokens; the three vectors grow together.
        FBuffer.Nodes.push_back(node);
        FDepths.push_back(depth);
        FLiteralTokens.emplace_back();
        return static_cast<int>(FBuffer.Nodes.size()) - 1;
    }

    // Bytes are appended; a node given a new literal points at the new copy, and its earlier bytes
    // stay in the area.
    void SetLiteral(int Node, std::string_view Bytes) {
        TExprNode& node = FBuffer.Nodes[static_cast<size_t>(Node)];
        node.LiteralOffset = static_cast<uint32_t>(FBuffer.Literals.size());
        node.LiteralSize = static_cast<uint32_t>(Bytes.size());
        FBuffer.Literals.append(Bytes);
    }

    int FieldNode(const std::string& Name, size_t Pos) {
        // Without a data set every field name fails as not found.
        TField* field = FDataSet ? FDataSet->FindField(Name) : nullptr;
        if (!field) ParseError("Field '" + Name + "' not found", Pos);
        const int node = AddNode(nodeField, canField);
        // The field's own data type is translated through the field map; the literal keeps the
        // name, as written, for the node.
        FBuffer.Nodes[static_cast<size_t>(node)].DataType = FFieldMap[field->DataType()];
        SetLiteral(node, Name);
        return node;
    }

    // A literal with the type it has by itself.
    int ConstNode(const TToken& Literal) {
        // By default the literal is a text: fxString with its characters as bytes.
        TExprType type = fxString;
        std::string bytes = Literal.Text;
        if (Literal.Kind == TTokenKind::Name) {
            type = fxBoolean;
            // Only TRUE and FALSE reach this point as names.
            bytes = Bytes(static_cast<int16_t>(UpperAscii(Literal.Text) == "TRUE" ? 1 : 0));
        } else if (Literal.Kind == TTokenKind::Number) {
            int64_t v = 0;
            if (IsIntegral(Literal.Text) && TryStrToInt64(Literal.Text, v)) {
                // 5 becomes a 4-byte fxInteger and 3000000000 an 8-byte fxLargeint; digits past
                // the int64 range fall through to the double path.
                type = v >= INT32_MIN && v <= INT32_MAX ? fxInteger : fxLargeint;
                bytes = type == fxInteger ? Bytes(static_cast<int32_t>(v)) : Bytes(v);
            } else {
                double d = 0;
                const auto [end, ec] = std::from_chars(Literal.Text.data(), Literal.Text.data() + Literal.Text.size(), d);
                // A value beyond double's range, such as "1e999", or text left unread is an error.
                if (ec != std::errc() || end != Literal.Text.data() + Literal.Text.size())
                    ParseError("Constant out of range", Literal.Pos);
                type = fxFloat;
                bytes = Bytes(d);
                // A decimal written without an exponent is exact, as the server takes it: 0.1 + 0.2
                // is 0.3, and I * 0.1 meets 0.3. One with an exponent is a double, there too.
                TBcd exact;
                if (Literal.Text.find_first_of("eE") == std::string::npos && TryStrToBcd(Literal.Text, exact)) {
                    type = fxBCD;
                    bytes = Bytes(exact);
                }
            }
        }
        const int node = AddNode(nodeConst, canConst);
        FBuffer.Nodes[static_cast<size_t>(node)].DataType = type;
        SetLiteral(node, bytes);
        // The token is kept so that TypeConstant later converts from the written text, not from
        // the bytes chosen here.
        FLiteralTokens[static_cast<size_t>(node)] = Literal;
        return node;
    }

    const TExprNode& NodeAt(int Index) const { return FBuffer.Nodes[static_cast<size_t>(Index)]; }
    // The literal a constant node was read from; nil for every other node.
    const TToken* LiteralOf(int Node) const {
        const auto& token = FLiteralTokens[static_cast<size_t>(Node)];
        return token ? &*token : nullptr;
    }

    // Gives a constant the type of the field it meets, when it converts without loss. Against a
    // text field of either kind it is a text (held as UTF-8, which the evaluator compares with a
    // wide field's value character by character).
    void TypeConstant(int Constant, int Field) {
        const TToken* literal = LiteralOf(Constant);
        // Only a constant read from a literal, meeting a field, is retyped.
        if (!literal || NodeAt(Field).NodeClass != nodeField) return;
        TExprType type = NodeAt(Field).DataType == fxWideString ? fxString : NodeAt(Field).DataType;
        // A number against a numeric field keeps every digit it is written with: exactly as a
        // decimal where the field's own type would round it (a fraction against an integer
        // field, any decimal against a floating-point one).
        std::optional<std::string> bytes;
        // Example: I = 1.5 with an fxInteger field fails the integer conversion and becomes fxBCD
        // 1.5, while I = 2 stays a 4-byte integer; against fxFloat or fxCurrency the literal goes
        // straight to BCD.
        if (IsDecimalType(type) || IsIntegerType(type)) {
            if (IsIntegerType(type)) bytes = ConvertLiteral(*literal, type);
            if (!bytes && (bytes = ConvertLiteral(*literal, fxBCD))) type = fxBCD;
        }
        // Non-numeric fields get the field's own type, and so does a float or currency field whose
        // BCD conversion failed.
        if (!bytes && type != fxBCD) bytes = ConvertLiteral(*literal, type);
        // When nothing converts, the constant keeps the type ConstNode gave it.
        if (bytes) {
            FBuffer.Nodes[static_cast<size_t>(Constant)].DataType = type;
            SetLiteral(Constant, *bytes);
        }
    }

    // A comparison (=, <>, <, >, <=, >= or LIKE) of two operands.
    int Relation(TExprOperator Op, int Left, int Right) {
        // Both directions, since the field may stand on either side; TypeConstant returns at once
        // unless its first argument is a literal and its second a field.
        TypeConstant(Left, Right);
        TypeConstant(Right, Left);
        const bool fieldLeft = NodeAt(Left).NodeClass == nodeField;
        // With no field on either side, field names Right, and the nodeField test below keeps the
        // plain comparison.
        const int field = fieldLeft ? Left : Right;
        const int constant = fieldLeft ? Right : Left;
        const TToken* literal = LiteralOf(constant);
        if ((Op == canEQ || Op == canNE || Op == canLIKE) && NodeAt(field).NodeClass == nodeField &&
            IsTextType(NodeAt(field).DataType) && literal && literal->Kind == TTokenKind::Text) {
            const bool caseInsensitive = (FOwner.FOptions & foCaseInsensitive) != 0;
            const std::string text = literal->Text;   // AddNode may move the literals
            // Example: Name = 'Sm*' matches on the first 2 characters against "Sm"; LIKE never
            // uses a partial comparison, and foNoPartialCompare turns it off for = and <> too.
            const bool partial = Op != canLIKE && !(FOwner.FOptions & foNoPartialCompare) && !text.empty() && text.back() == '*';
            if (caseInsensitive || partial) {
                // A compare node carries the case and partial-length flags; without either flag
                // the plain binary node below is used.
                const int node = AddNode(nodeCompare, Op, Left, Right);
                TExprNode& compare = FBuffer.Nodes[static_cast<size_t>(node)];
                compare.CaseInsensitive = caseInsensitive;
                if (partial) {
                    compare.PartialLength = static_cast<int32_t>(text.size() - 1);
                    // Only the stored bytes lose the '*'; the recorded token keeps it.
                    SetLiteral(constant, std::string_view(text).substr(0, text.size() - 1));
                }
                return node;
            }
        }
        return AddNode(nodeBinary, Op, Left, Right);
    }

    // The list elements of Items, one after another; answers the first.
    int ListNodes(const std::vector<int>& Items) {
        int first = -1, depth = 0;
        for (int item : Items) {
            // Each element wraps one item, and nothing else is added during the loop, so the
            // elements lie at consecutive indices.
            const int node = AddNode(nodeListElem, canListElem, item);
            if (first < 0) first = node;
            depth = std::max(depth, FDepths.back());
        }
        // The first element records the deepest element, so a node pointing at the list counts the
        // list's deepest item.
        FDepths[static_cast<size_t>(first)] = depth;
        return first;
    }

    std::vector<int> ParseItems() {
        // A list holds at least one item, with commas between items.
        std::vector<int> items{ParseOr()};
        while (IsSymbol(",")) {
            Advance();
            items.push_back(ParseOr());
        }
        return items;
    }

    // ---- Grammar ----

    int ParseOr() {
        // Chains lean left: A OR B OR C is (A OR B) OR C. OR binds loosest, then AND, NOT,
        // comparisons, + and -, then *, / and MOD.
        int left = ParseAnd();
        while (IsKeyword("OR")) {
            Advance();
            left = AddNode(nodeBinary, canOR, left, ParseAnd());
        }
        return left;
    }

    int ParseAnd() {
        int left = ParseNot();
        while (IsKeyword("AND")) {
            Advance();
            left = AddNode(nodeBinary, canAND, left, ParseNot());
        }
        return left;
    }

    int ParseNot() {
        if (!IsKeyword("NOT")) return ParseCompare();
        // Each NOT in "NOT NOT NOT x" adds a level of nesting.
        TNesting nesting(FNesting, FToken.Pos);
        Advance();
        return AddNode(nodeUnary, canNOT, ParseNot());
    }

    int ParseCompare() {
        const int left = ParseSum();
        static constexpr std::pair<const char*, TExprOperator> Relations[] = {
            {"=", canEQ}, {"<>", canNE}, {"!=", canNE}, {"<", canLT}, {">", canGT}, {"<=", canLE}, {">=", canGE}};
        // At most one relation is read, matched by its exact text; "<>" and "!=" both give canNE.
        for (const auto& [symbol, op] : Relations)
            if (IsSymbol(symbol)) {
                Advance();
                return Relation(op, left, ParseSum());
            }
        if (IsKeyword("LIKE")) {
            Advance();
            return Relation(canLIKE, left, ParseSum());
        }
        if (IsKeyword("IN")) {
            Advance();
            // The level is counted before '(' is checked, so an error here points at the '('.
            TNesting nesting(FNesting, FToken.Pos);
            Expect("(");
            const std::vector<int> items = ParseItems();
            Expect(")");
            // Each constant item is typed against the left operand: with an integer field ID, ID
            // IN (1, 2.5) gives 1 as an integer and 2.5 as a BCD.
            for (int item : items) TypeConstant(item, left);
            return AddNode(nodeBinary, canIN, left, ListNodes(items));
        }
        if (IsKeyword("IS")) {
            Advance();
            bool negated = false;
            if (IsKeyword("NOT")) {
                negated = true;
                Advance();
            }
            if (!IsKeyword("NULL")) ParseError("NULL expected but " + Describe(FToken) + " found", FToken.Pos);
            Advance();
            // IS NULL gives canIsBlank and IS NOT NULL gives canNotBlank.
            return AddNode(nodeUnary, negated ? canNotBlank : canIsBlank, left);
        }
        return left;
    }

    int ParseSum() {
        int left = ParseProduct();
        while (IsSymbol("+") || IsSymbol("-")) {
            const TExprOperator op = IsSymbol("+") ? canADD : canSUB;
            Advance();
            left = AddNode(nodeBinary, op, left, ParseProduct());
        }
        return left;
    }

    int ParseProduct() {
        int left = ParseUnary();
        while (IsSymbol("*") || IsSymbol("/") || IsKeyword("MOD")) {
            // MOD is matched as a keyword in any case.
            const TExprOperator op = IsSymbol("*") ? canMUL : IsSymbol("/") ? canDIV : canMOD;
            Advance();
            left = AddNode(nodeBinary, op, left, ParseUnary());
        }
        return left;
    }

    int ParseUnary() {
        if (!IsSymbol("-")) return ParsePrimary();
        TNesting nesting(FNesting, FToken.Pos);
        const size_t minus = FToken.Pos;
        Advance();
        // A minus before a number is its sign: -9223372036854775808 is a 64-bit integer, which
        // its digits alone are not, and a signed literal takes a field's type as any other.
        if (FToken.Kind == TTokenKind::Number) {
            TToken literal = FToken;
            literal.Text.insert(0, 1, '-');
            literal.Pos = minus;
            Advance();
            return ConstNode(literal);
        }
        // "- -5" gives a minus node over the constant -5, and "-A" a minus node over the field.
        return AddNode(nodeUnary, canMinus, ParseUnary());
    }

    int ParsePrimary() {
        const TToken token = FToken;
        switch (token.Kind) {
        case TTokenKind::Number:
        case TTokenKind::Text:
            Advance();
            return ConstNode(token);
        case TTokenKind::QuotedName:
            Advance();
            return FieldNode(token.Text, token.Pos);
        case TTokenKind::Name: {
            // TRUE and FALSE in any case are constants.
            if (IsKeyword("TRUE") || IsKeyword("FALSE")) {
                Advance();
                return ConstNode(token);
            }
            // Other reserved words cannot start an operand: "AND" here ends in "Expression
            // expected but AND found".
            if (IsReservedWord(token.Text)) break;
            Advance();
            // A name followed by '(' is a function call; any other name is a field.
            if (IsSymbol("(")) return ParseFunction(token);
            return FieldNode(token.Text, token.Pos);
        }
        case TTokenKind::Symbol:
            if (token.Text == "(") {
                TNesting nesting(FNesting, token.Pos);
                Advance();
                const int inner = ParseOr();
                Expect(")");
                return inner;
            }
            break;
        case TTokenKind::End: break;
        }
        // At the end of the text the message reads "Expression expected but nothing found".
        ParseError("Expression expected but " + Describe(token) + " found", token.Pos);
    }

    // Name is read and the current token is "(".
    int ParseFunction(const TToken& Name) {
        TNesting nesting(FNesting, FToken.Pos);
        Advance();
        std::vector<int> arguments;
        // "F()" has no arguments.
        if (!IsSymbol(")")) arguments = ParseItems();
        Expect(")");
        const std::string upper = UpperAscii(Name.Text);
        // UPPER and LOWER with exactly one argument get their own operators; any other name or
        // argument count becomes a generic function node.
        if ((upper == "UPPER" || upper == "LOWER") && arguments.size() == 1)
            return AddNode(nodeUnary, upper == "UPPER" ? canUPPER : canLOWER, arguments[0]);
        // No argument gives -1, one argument is linked directly, and several become list elements
        // starting at the returned index.
        const int argument = arguments.empty() ? -1 : arguments.size() == 1 ? arguments[0] : ListNodes(arguments);
        const int node = AddNode(nodeFunc, canFunc, argument);
        // The function's name, as written, is the node's literal.
        SetLiteral(node, Name.Text);
        return node;
    }

    TExprParser& FOwner;
    TExprBuffer& FBuffer;
    TDataSet* FDataSet;
    TLexer FLexer;
    const TFieldMap& FFieldMap;
    TToken FToken;
    // Depth of each node for the MaxExprDepth check, with chains not counted.
    std::vector<int> FDepths;                          // per node: its depth
    // Set only for constants, whose written token TypeConstant converts again when the constant
    // meets a field.
    std::vector<std::optional<TToken>> FLiteralTokens;  // per node: the literal of a constant
    // Current recursion depth, raised by NOT, unary minus, IN lists, parentheses and function
    // calls.
    int FNesting = 0;
};

TExprParser::TExprParser(TDataSet* DataSet, std::string_view Text, TFilterOptions Options, const std::string& FieldName,
                         const TFieldMap& FieldMap)
    : FOptions(Options) {
    // The reader lives only for the constructor and its depths and tokens go with it, leaving the
    // tree in FBuffer; FOptions is set in the initializer list, before the reader reads it.
    TReader reader(*this, DataSet, Text, FieldMap);
    reader.Read(FieldName);
}

std::string_view TExprParser::Literal(const TExprNode& Node) const {
    // An offset past the area gives an empty view; substr also cuts the size to what the area
    // holds.
    if (Node.LiteralOffset > FBuffer.Literals.size()) return {};
    return std::string_view(FBuffer.Literals).substr(Node.LiteralOffset, Node.LiteralSize);
}

} // namespace qnl
