#pragma once
// The evaluator of a data set's Filter text: TExpressionParser reads the text with the
// framework's expression parser (platform/ExprParser.h) and evaluates the compiled expression
// against the data set's current record, reading field values through the data set's fields.
//
// Evaluation rules:
// - Binary comparisons follow the framework's Variant rules (platform/VariantOps.h): Null
//   equals Null and lies below every value, so Null < 1 is true; arithmetic with Null gives
//   Null. AND and OR evaluate their right operand only when it decides.
// - Two texts compare as the server's WHERE compares them: the shorter one as if padded with
//   blanks, so that blanks at the end count for nothing ('x ' = 'x') and a character below the
//   blank sorts before the end; the same in IN and in a comparison node. A text of a WIN1251
//   column under that set's own collation (the catalogue says which) compares, with whatever
//   it meets, as that collation does: by its WIN1251 bytes once blanks at the end are taken
//   off, so 'x' comes before 'x' and a tab, and 'Ё' before 'А'. Its UPPER and LOWER keep a
//   letter whose other case WIN1251 does not hold.
// - A comparison node (a case-insensitive or partial compare of a text field) is true for <>
//   and false for = and LIKE when exactly one side is Null, and the other way round when both
//   are; otherwise both sides are compared as upper-cased text, or as text cut to the partial
//   length.
// - LIKE goes to the LIKE matcher (value, mask); without one it is an error. Where either side
//   is a wide text (a text field of a Unicode connection) the match is made by characters
//   instead, with the same rules.
// - Text constants compare with text fields of either kind; UPPER, LOWER and the
//   case-insensitive compare change every letter by Unicode's one-for-one mapping (only ASCII
//   letters of a narrow text that is no UTF-8) and keep a wide text wide.
// - IN is true at the first list item equal to the left side.
// - Functions: UPPER, LOWER, TRIM, TRIMLEFT, TRIMRIGHT, SUBSTRING(text, start, count) (or
//   SUBSTRING(text, 'start,count')) in characters (a narrow text of a Unicode connection is
//   UTF-8; one of a NONE or OCTETS column, or of another connection, counts bytes), YEAR, MONTH, DAY, HOUR, MINUTE, SECOND, DATE(value) (the
//   day number) or DATE(text, format) (through the date converter), GETDATE(). A substring
//   range beyond the text is clamped to it. The date and time parts of Null are Null.
// Errors are EDatabaseError: "Incorrectly formed filter expression" for what the evaluator
// cannot evaluate, "Expression expected but <name> found" for an unknown function; division
// and modulo by zero raise EZeroDivide and conversion errors pass on.
#include "platform/ExprParser.h"
#include "platform/StringList.h"
#include "platform/Variant.h"

#include <string>
#include <string_view>
#include <vector>

namespace qnl {

// LIKE matcher (value, mask) and date converter (text, format).
using TFilterLikeMatcher = bool (*)(std::string_view Value, std::string_view Mask);
using TFilterDateConverter = double (*)(std::string_view Text, std::string_view Format);

// The type codes the data sets' fields have in a filter expression.
extern const TFieldMap FilterFieldMap;

class TExpressionParser : public TExprParser {
public:
    // Parses FilterText; a parse error is raised again as "Can't parse Filter for: ", the data
    // set's full name and ": " (when it has a name), FilterText, a line break and its message.
    TExpressionParser(TDataSet* DataSet, TFilterLikeMatcher LikeMatcher, TFilterDateConverter DateConverter,
                      const TFieldMap& FieldMap, TFilterOptions Options, const std::string& FilterText);
    ~TExpressionParser() override = default;

    const std::string& FilterText() const { return FFilterText; }
    // From the cache, or the data set's FieldByName once and then cached.
    TField* GetFieldByName(const std::string& Name);
    // The data set calls it when its fields change or it closes.
    void ClearFieldCache() {
        FFieldCache.Clear();
        FTextOrigin.clear();
    }

    // The value of one node for the data set's current record.
    Variant Calculate(int Node);
    // The root's value as a Boolean.
    bool EvaluateRoot();
    bool Evaluate() { return EvaluateRoot(); }

private:
    Variant CalcUnary(const TExprNode& Node);
    Variant CalcBinary(const TExprNode& Node);
    // AND, OR and arithmetic chains (A OR B OR C) in one loop, however long they are.
    Variant CalcChain(int Node);
    Variant CalcCompare(const TExprNode& Node);
    Variant CalcField(const TExprNode& Node);
    Variant CalcConst(const TExprNode& Node);
    Variant CalcFunction(const TExprNode& Node);
    Variant CalcList(int Node);
    bool Like(const Variant& Value, const Variant& Mask);
    // Where a text operand comes from, which decides how the server counts and compares it.
    enum class TTextOrigin : signed char { Unknown = -1, Connection, Bytes, Win1251 };
    TTextOrigin TextOrigin(int Node);
    // Whether a narrow text of the connection holds UTF-8 (a Unicode connection).
    bool NarrowIsUtf8() const;
    // Whether Node's value, when it is a narrow text, holds UTF-8.
    bool Utf8(int Node);
    // Whether Node's text comes from a WIN1251 column under that set's own collation.
    bool Win1251(int Node);
    // Left against Right as Node (a comparison) compares them: two texts by the rule of the
    // columns they come from.
    int CompareOperands(const TExprNode& Node, const Variant& Left, const Variant& Right);
    Variant Substring(int ArgumentNode, const Variant& Arguments);

    std::string FFilterText;
    TDataSet* FDataSet;
    TFilterDateConverter FDateConverter;
    TFilterLikeMatcher FLikeMatcher;
    TStringList FFieldCache;   // name -> field
    // Per node: the chain node whose left operand it is (A OR B in (A OR B) OR C), else -1.
    std::vector<int> FChainParent;
    std::vector<TTextOrigin> FTextOrigin;   // per node, worked out on first use
};

} // namespace qnl
