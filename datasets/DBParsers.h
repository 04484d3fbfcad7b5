#pragma once
// The evaluator of a data set's Filter text: TExpressionParser reads the text with the
// framework's expression parser (platform/ExprParser.h) and evaluates the compiled expression
// against the data set's current record, reading field values through the data set's fields.
//
// Evaluation rules:
// - Binary comparisons follow the framework's Variant rules (platform/VariantOps.h): Null
//   equals Null and lies below every value, so Null < 1 is true; arithmetic with Null gives
//   Null. AND and OR evaluate their right operand only when it decides.
// - Two texts compare as the server's WHERE compares them. Each has a text type: a column's
//   character set and collation (the catalogue says which), the connection's set for a literal
//   and for what no column gives; UPPER, SUBSTRING and the like keep their argument's, a
//   concatenation its first text's (a NONE text gives way to the other, OCTETS on either side
//   makes it OCTETS); a NONE text that is no UTF-8 put into a UTF-8 set by a concatenation or a
//   UNICODE comparison is the server's "Malformed string". With OCTETS on either side the bytes
//   compare, the shorter padded with zero bytes; otherwise both texts go into the set of the
//   greater text type (character set id plus 256 times collation id), a character that set
//   lacks being "Cannot transliterate character between character sets" (NONE's bytes are
//   taken as they are), and compare by that type: a single-byte set's own collation by its
//   bytes once blanks at the end are taken off (so 'x' comes before 'x' and a tab, and 'Ё'
//   before 'А' in WIN1251), UTF8's UNICODE by the Unicode collation without the blanks at the
//   end, any other (UTF8's own, NONE, other collations) by code points or bytes with the shorter
//   padded with blanks, so that blanks at the end count for nothing ('x ' = 'x') and a
//   character below the blank sorts before the end. The same in IN and in a comparison node.
//   A VARCHAR column's value is its text as stored: blanks at its end and zero bytes count.
// - The 8-bit text of a column is in the set the server sends it in (the connection's, or
//   the column's own on a NONE connection; NONE's and OCTETS' bytes as stored), a literal's
//   in the connection's set.
// - A comparison node (a case-insensitive or partial compare of a text field) is true for <>
//   and false for = and LIKE when exactly one side is Null, and the other way round when both
//   are; otherwise both sides are compared upper-cased (case-insensitive), and a partial
//   compare is true when the field's text begins with the literal before its '*', letter for
//   letter in the field's set (STARTING WITH: nothing padded; the length is the cased
//   literal's).
// - LIKE goes to the LIKE matcher (value, mask); without one it is an error. An OCTETS value
//   is like a mask of the same bytes only (the server takes no wildcard there); any other
//   value's mask goes into the value's set, where a letter a single-byte set lacks is the
//   server's error (for a constant mask before any record, whatever AND and OR evaluate). Where either side
//   is a wide text (a text field of a Unicode connection) the match is made by characters
//   instead, with the same rules.
// - UPPER, LOWER and the case-insensitive compare case a text as the server cases its type:
//   every letter of a Unicode set by Unicode's one-for-one mapping, the letters a single-byte
//   set holds in both cases, only the ASCII letters of NONE, nothing of OCTETS; a wide text
//   stays wide.
// - IN is true at the first list item equal to the left side.
// - Functions: UPPER, LOWER, TRIM, TRIMLEFT, TRIMRIGHT, SUBSTRING(text, start, count) (or
//   SUBSTRING(text, 'start,count')) in characters (a narrow text in a UTF-8 set is UTF-8; one
//   of NONE or OCTETS or of a single-byte set counts bytes), YEAR, MONTH, DAY, HOUR, MINUTE,
//   SECOND, DATE(value) (the day number) or DATE(text, format) (through the date converter),
//   GETDATE(). A substring range beyond the text is clamped to it. The date and time parts of
//   Null are Null.
// Errors are EDatabaseError: "Incorrectly formed filter expression" for what the evaluator
// cannot evaluate, "Expression expected but <name> found" for an unknown function; division
// and modulo by zero raise EZeroDivide and conversion errors pass on.
#include "platform/ExprParser.h"
#include "platform/StringList.h"
#include "platform/Variant.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qnl {

// What the server makes of a text operand of a filter: its text type (the ids of its character
// set and collation) and, for 8-bit text, the set whose bytes the value holds.
struct TTextSource {
    int CharSet = 0;
    int Collation = 0;
    int Bytes = 0;
};

// The collation id of UTF8's UNICODE collation.
inline constexpr int UnicodeCollationId = 2;

// Two texts in the Unicode collation's root order (as Firebird's UNICODE collation orders
// them), the same in every locale: -1, 0 or 1. The UTF-8 form reads its texts as UTF-8.
int CollateUnicode(std::u16string_view A, std::u16string_view B);
int CollateUnicodeUtf8(std::string_view A, std::string_view B);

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
        FTextSources.clear();
        FMasksChecked = false;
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
    bool Like(const Variant& Value, int ValueNode, const Variant& Mask, int MaskNode);
    // A constant LIKE mask with a letter its value's single-byte set lacks: the server's error,
    // raised before any record is evaluated.
    void CheckConstantMasks();
    // Where a text operand comes from, which decides how the server counts, cases and
    // compares it.
    TTextSource TextSource(int Node);
    // Whether Node's value, when it is a narrow text, holds UTF-8.
    bool Utf8(int Node);
    // Left against Right as Node (a comparison) compares them: two texts by the rule of the
    // columns they come from.
    int CompareOperands(const TExprNode& Node, const Variant& Left, const Variant& Right);
    // Left + Right of Node (a concatenation of texts, or a sum).
    Variant Concatenated(int Node, const Variant& Left, const Variant& Right);
    Variant Substring(int ArgumentNode, const Variant& Arguments);

    std::string FFilterText;
    TDataSet* FDataSet;
    TFilterDateConverter FDateConverter;
    TFilterLikeMatcher FLikeMatcher;
    TStringList FFieldCache;   // name -> field
    // Per node: the chain node whose left operand it is (A OR B in (A OR B) OR C), else -1.
    std::vector<int> FChainParent;
    std::vector<std::optional<TTextSource>> FTextSources;   // per node, worked out on first use
    bool FMasksChecked = false;
};

} // namespace qnl
