#pragma once
// The conversion of a master of one dialect into the target's: names, types, lengths and
// defaults as the target's server takes them. The comparer's converters (TQuarnel::ConvertTo*)
// apply these helpers to every object of the master; what has no form in the target is logged,
// never passed on silently.
#include "core/qnlDBOptions.h"
#include "core/qnlTypes.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace qnl {

class TFldData;

// Where a conversion reports what it cannot carry over.
using TConvertLog = std::function<void(const std::string&)>;

// The name cut to at most Max bytes, never inside a UTF-8 character.
std::string CutToBytes(const std::string& Name, size_t Max);
// The name cut to at most 31 bytes, Firebird's limit, never inside a UTF-8 character.
std::string TruncateName31(const std::string& Name);

// The text without the outer pairs of parentheses that enclose all of it: "((1))" is "1",
// "((1)+(2))" is "(1)+(2)", "(1)+(2)" stays.
std::string StripEnclosingParentheses(const std::string& Text);

// The InterBase/Firebird character set of Unicode text on that server version.
std::string UnicodeCharSetForIB(TIBSQLServerVersionType Version);

// A default as InterBase/Firebird takes it: enclosing parentheses removed, GETDATE() the current
// timestamp, NEWID() none, N'x' a plain literal; empty when the text has no form there (an
// expression or a function the server does not know), which Log then names. Column names the
// column for the log.
std::string ConvertDefaultToIB(const std::string& Text, TIBSQLServerVersionType Version, const std::string& Column,
                               const TConvertLog& Log);

// The column's type (and its default, collation and identity) as InterBase/Firebird takes it,
// in the form that holds every value of the type (or with a log line saying what is lost);
// Unicode is the character set of national types, FromMSSQL tells MSSQL's meaning of a type
// (VARCHAR(MAX) a text blob, TIMESTAMP a row version, FLOAT 8 bytes).
void ConvertFieldTypeToIB(TFldData& Column, bool FromMSSQL, const std::string& Unicode,
                          TIBSQLServerVersionType Version, const TConvertLog& Log);

// A column an expression names, as the converted table has it: its Firebird name, and whether
// it holds text.
struct TExpressionColumn {
    std::string Name;
    bool Text = false;
};
// The columns of the table an expression belongs to, found by their names in the expression
// (in any case), and how the target quotes names.
struct TExpressionColumns {
    std::function<std::optional<TExpressionColumn>(const std::string& Name)> Find;
    TIBSQLServerVersionType Version = st_Firebird_30;
    uint8_t Dialect = 3;
};
// An MSSQL expression (of a computed column or a check) in InterBase/Firebird's form, enclosed
// in parentheses: [name] and "name" become the quoted Firebird names of the columns, N'x' is
// 'x', 0x1F X'1F', != <>, GETDATE() CURRENT_TIMESTAMP, ISNULL COALESCE. Empty, with the reason
// in Why, when a part has no form there: another function, a name that is no column, a +
// that may join texts (Firebird's ||), or a LIKE pattern with a [...] class.
std::string ExpressionToIB(const std::string& Source, const TExpressionColumns& Columns, std::string& Why);

// ---- MySQL ----

// A keyword gets "_" appended; blanks become "_".
std::string GetMySQLName(const std::string& Name);
// A default as MySQL takes it. TimestampUsed tells that the table has its one CURRENT_TIMESTAMP
// column already; the first such default takes it (and makes the column NOT NULL), later ones
// are dropped.
std::string ConvertDefaultToMySQL(TFldData& Column, const std::string& Text, bool& TimestampUsed);
// The column's type as MySQL takes it (the table's timestamp flag as for the default).
void ConvertFieldTypeToMySQL(TFldData& Column, bool FromIB, bool& TimestampUsed);

// ---- MSSQL and ASA ----

// The column's type as MSSQL takes it; MasterCharSet is the master database's default set.
void ConvertFieldTypeToMSSQL(TFldData& Column, bool FromIB, const std::string& MasterCharSet);
// The column's default as the source of an MSSQL default constraint.
std::string DefaultConstraintSource(const std::string& Default);
// The type text of an MSSQL or ASA user type of that column's type.
std::string UserTypeText(const TFldData& Column);
void ConvertFieldTypeToASA(TFldData& Column);

// ---- PostgreSQL ----

void ConvertFieldTypeToPG(TFldData& Column);

} // namespace qnl
