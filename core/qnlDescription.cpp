// Implements the description statements of every dialect; see qnlDescription.h.
#include "core/qnlDescription.h"

#include "core/qnlClasses.h"
#include "core/qnlDBStructure.h"

#include <array>

namespace qnl {

namespace {


// The words of one description class. An empty word means the form does not exist for the class.
struct TDescriptionWords {
    // Must equal the row's position: DescriptionStatement picks the row by indexing ClassWords
    // with the class value, and RowsInClassOrder checks this at compile time.
    TDescriptionClass Class;
    // InterBase/Firebird, system-table updates: the table, its name column and (columns and
    // parameters) its owner column. Without a table the description becomes a comment line.
    const char* SysTable;
    // The column matched against the object's own name in the WHERE clause of the system-table
    // update.
    const char* SysName;
    // Set only for the owned classes (columns and parameters), where the WHERE clause also matches
    // the owner's name in this column.
    const char* SysOwner;
    // DESCRIBE word, and for columns and parameters the word naming the owner's kind.
    const char* Describe;
    // Follows the owner's quoted name in the owned DESCRIBE form.
    const char* DescribeOwner;
    // COMMENT ON word of the comment mode, and of Firebird 3 and later (every mode).
    const char* Comment;
    // Used for Firebird 3 and later whatever the update-description mode; an empty word there
    // gives an empty result, not a comment line.
    const char* CommentFB3;
    // InterBase 2020, every mode: ALTER DESCRIPTION FOR word; without one the mode's text stands.
    const char* AlterFor;
    // COMMENT ON words of the other dialects (their columns are written with the owner).
    const char* ASA;
    // An empty ASA word gives an empty result for that class, except for columns, which always use
    // their own form.
    const char* Oracle;
    // Empty for view columns, roles, exceptions and the other classes PostgreSQL gets no COMMENT
    // ON for; PostgreSQLText then answers empty.
    const char* PostgreSQL;
};

// clang-format off
constexpr std::array<TDescriptionWords, DescriptionClassCount> ClassWords{{
//   class                 system table                 name column             owner column          DESCRIBE      owner        COMMENT ON           from Firebird 3        InterBase 2020       ASA          Oracle       PostgreSQL
    {dcNone,               "",                          "",                     "",                   "",           "",          "",                  "",                    "",                  "",          "",          ""},
    {dcDomain,             "RDB$FIELDS",                "RDB$FIELD_NAME",       "",                   "DOMAIN",     "",          "DOMAIN",            "DOMAIN",              "DOMAIN",            "DOMAIN",    "TYPE",      "DOMAIN"},
    {dcTable,              "RDB$RELATIONS",             "RDB$RELATION_NAME",    "",                   "TABLE",      "",          "TABLE",             "TABLE",               "TABLE",             "TABLE",     "TABLE",     "TABLE"},
    {dcView,               "RDB$RELATIONS",             "RDB$RELATION_NAME",    "",                   "VIEW",       "",          "VIEW",              "VIEW",                "VIEW",              "VIEW",      "VIEW",      "VIEW"},
    {dcProcedure,          "RDB$PROCEDURES",            "RDB$PROCEDURE_NAME",   "",                   "PROCEDURE",  "",          "PROCEDURE",         "PROCEDURE",           "PROCEDURE",         "PROCEDURE", "PROCEDURE", "FUNCTION"},
    {dcFunction,           "RDB$PROCEDURES",            "RDB$PROCEDURE_NAME",   "",                   "PROCEDURE",  "",          "FUNCTION",          "FUNCTION",            "PROCEDURE",         "FUNCTION",  "FUNCTION",  "FUNCTION"},
    {dcTrigger,            "RDB$TRIGGERS",              "RDB$TRIGGER_NAME",     "",                   "TRIGGER",    "",          "TRIGGER",           "TRIGGER",             "TRIGGER",           "TRIGGER",   "TRIGGER",   "TRIGGER"},
    {dcException,          "RDB$EXCEPTIONS",            "RDB$EXCEPTION_NAME",   "",                   "EXCEPTION",  "",          "EXCEPTION",         "EXCEPTION",           "EXCEPTION",         "",          "",          ""},
    {dcIndex,              "RDB$INDICES",               "RDB$INDEX_NAME",       "",                   "INDEX",      "",          "INDEX",             "INDEX",               "INDEX",             "INDEX",     "INDEX",     "INDEX"},
    {dcExternalFunction,   "RDB$FUNCTIONS",             "RDB$FUNCTION_NAME",    "",                   "FUNCTION",   "",          "EXTERNAL FUNCTION", "EXTERNAL FUNCTION",   "EXTERNAL FUNCTION", "",          "",          ""},
    {dcGenerator,          "RDB$GENERATORS",            "RDB$GENERATOR_NAME",   "",                   "GENERATOR",  "",          "GENERATOR",         "GENERATOR",           "GENERATOR",         "SEQUENCE",  "SEQUENCE",  "SEQUENCE"},
    {dcRole,               "RDB$ROLES",                 "RDB$ROLE_NAME",        "",                   "ROLE",       "",          "ROLE",              "ROLE",                "ROLE",              "ROLE",      "ROLE",      ""},
    {dcCollation,          "",                          "",                     "",                   "",           "",          "COLLATION",         "COLLATION",           "COLLATION",         "",          "",          ""},
    {dcPackage,            "",                          "",                     "",                   "",           "",          "",                  "PACKAGE",             "",                  "PACKAGE",   "PACKAGE",   ""},
    {dcTableColumn,        "RDB$RELATION_FIELDS",       "RDB$FIELD_NAME",       "RDB$RELATION_NAME",  "FIELD",      "TABLE",     "COLUMN",            "COLUMN",              "COLUMN",            "COLUMN",    "COLUMN",    "COLUMN"},
    {dcViewColumn,         "RDB$RELATION_FIELDS",       "RDB$FIELD_NAME",       "RDB$RELATION_NAME",  "FIELD",      "VIEW",      "COLUMN",            "COLUMN",              "COLUMN",            "COLUMN",    "COLUMN",    ""},
    {dcProcedureParameter, "RDB$PROCEDURE_PARAMETERS",  "RDB$PARAMETER_NAME",   "RDB$PROCEDURE_NAME", "PARAMETER",  "PROCEDURE", "PARAMETER",         "PROCEDURE PARAMETER", "PARAMETER",         "",          "",          ""},
    {dcFunctionParameter,  "RDB$PROCEDURE_PARAMETERS",  "RDB$PARAMETER_NAME",   "RDB$PROCEDURE_NAME", "PARAMETER",  "PROCEDURE", "PARAMETER",         "FUNCTION PARAMETER",  "PARAMETER",         "",          "",          ""},
    {dcConstraint,         "",                          "",                     "",                   "",           "",          "",                  "",                    "",                  "",          "",          "CONSTRAINT"},
    {dcSchema,             "",                          "",                     "",                   "",           "",          "",                  "",                    "",                  "",          "",          "SCHEMA"},
}};
// clang-format on

constexpr bool RowsInClassOrder() {
    // Compares each row's Class with its index, so a row that is missing, added twice or moved
    // makes the check fail.
    for (size_t i = 0; i < ClassWords.size(); ++i)
        if (ClassWords[i].Class != static_cast<TDescriptionClass>(i)) return false;
    return true;
}
// Runs at compile time, so a class added to the enumeration without its row here fails the build
// instead of reading another class's words.
static_assert(RowsInClassOrder(), "one row per description class, in the order of the enumeration");

// Columns are named with their table by the ASA and Oracle forms.
bool IsColumn(TDescriptionClass C) { return C == dcTableColumn || C == dcViewColumn; }
bool IsRoutine(TDescriptionClass C) { return C == dcProcedure || C == dcFunction; }

// Empty when the subject carries no owner object, and callers then leave out the schema prefix.
std::string OwnerSchema(const TDescriptionSubject& S) { return S.Owner ? S.Owner->Schema : std::string(); }

// Choices are tried in order: an InterBase 2020 ALTER DESCRIPTION, then Firebird 3's COMMENT ON,
// then the form of the object's update-description mode.
std::string FirebirdText(TDbObj& O, const TDescriptionSubject& S, const TDescriptionWords& W) {
    const std::string text = QuotedStr(O.Description());
    const bool owned = IsOwnedDescriptionClass(S.Class);
    const std::string name = O.QuoteName(O.Name);
    // Columns and parameters are named "owner.name" by the ALTER DESCRIPTION and COMMENT ON forms.
    const std::string dotted = owned ? O.QuoteName(S.OwnerName) + "." + name : name;
    const TIBServerOptions* ib = O.GetIBServerOptions();
    // Without InterBase options the version counts as Firebird 2.5, so the mode's form is used.
    const TIBSQLServerVersionType version = ib ? ib->SQLServerVersion : st_Firebird_25;

    // A class with no AlterFor word (package, constraint, schema) goes on to the checks below even
    // on InterBase 2020.
    if (version == st_InterBase_2020 && *W.AlterFor)
        return std::string("ALTER DESCRIPTION FOR ") + W.AlterFor + " " + dotted + " SET" + CRLF + text;
    // Firebird 3 refuses writes to its system tables and has no DESCRIBE statement.
    if (IsFirebird3OrLater(version))
        return *W.CommentFB3 ? std::string("COMMENT ON ") + W.CommentFB3 + " " + dotted + " IS" + CRLF + text
                             : std::string();
    // A mode not handled here reaches the empty result after the switch.
    switch (O.GetUpdateDescriptionMode()) {
    case udSysTables: {
        // Classes without a system table (collation, package, constraint, schema) get the
        // description as a comment line, so the text still appears in the script.
        if (!*W.SysTable) return O.MakeComment(O.Description());
        std::string where = "WHERE ";
        // Names are compared as string literals of the stored names, not as quoted identifiers;
        // for column NAME of table CUSTOMERS the clause reads WHERE RDB$RELATION_NAME =
        // 'CUSTOMERS' AND RDB$FIELD_NAME = 'NAME'.
        if (owned) where += std::string(W.SysOwner) + " = " + QuotedStr(S.OwnerName) + " AND ";
        return std::string("UPDATE ") + W.SysTable + " SET RDB$DESCRIPTION = " + CRLF + text + CRLF + where +
               W.SysName + " = " + QuotedStr(O.Name);
    }
    case udDescribe:
        // Unlike the system-table mode, a class with no DESCRIBE word gives no text at all.
        if (!*W.Describe) return {};
        // Owned form, for example DESCRIBE FIELD NAME TABLE CUSTOMERS followed by the text on the
        // next line.
        if (owned)
            return std::string("DESCRIBE ") + W.Describe + " " + name + " " + W.DescribeOwner + " " +
                   O.QuoteName(S.OwnerName) + CRLF + text;
        return std::string("DESCRIBE ") + W.Describe + " " + name + CRLF + text;
    case udComment:
        if (!*W.Comment) return {};
        return std::string("COMMENT ON ") + W.Comment + " " + dotted + " IS" + CRLF + text;
    }
    return {};
}

// Column descriptions are quoted with QuoteSQLString for ASA, while other objects use QuotedStr.
std::string ASAText(TDbObj& O, const TDescriptionSubject& S, const TDescriptionWords& W) {
    if (IsColumn(S.Class)) {
        // A column is written as owner.column, so a column without its table's name gets no
        // statement.
        if (S.OwnerName.empty()) return {};
        return std::string("COMMENT ON ") + W.ASA + " " + O.QuoteName(S.OwnerName) + "." + O.QuoteName(O.Name) +
               " IS" + CRLF + QuoteSQLString(O.Description(), stASA);
    }
    if (!*W.ASA) return {};
    return std::string("COMMENT ON ") + W.ASA + " " + O.QuoteName(O.Name) + " IS" + CRLF + QuotedStr(O.Description());
}

// Column and trigger forms are named through their table; every other class is named by its
// qualified name.
std::string OracleText(TDbObj& O, const TDescriptionSubject& S, const TDescriptionWords& W) {
    const std::string literal = QuoteSQLString(O.Description(), stOracle);
    if (IsColumn(S.Class)) {
        const std::string schema = OwnerSchema(S);
        // The table is qualified with the owner's schema only when the subject has an owner object
        // whose schema is set.
        const std::string table = (schema.empty() ? std::string() : O.QuoteName(schema) + ".") + O.QuoteName(S.OwnerName);
        return std::string("COMMENT ON ") + W.Oracle + " " + table + "." + O.QuoteName(O.Name) + " IS" + CRLF + literal;
    }
    // A trigger without an owner name falls through to the generic TRIGGER form below.
    if (S.Class == dcTrigger && !S.OwnerName.empty()) {
        const std::string table = S.Owner && !S.Owner->Schema.empty()
                                      ? O.QuoteName(S.Owner->Schema) + "." + O.QuoteName(S.Owner->Name)
                                      : O.QuoteName(S.OwnerName);
        return std::string("COMMENT ON ") + W.Oracle + " " + table + "." + O.QuoteName(O.Name) + " IS" + CRLF + literal;
    }
    // Oracle's word for a domain is TYPE; exceptions, external functions, collations, parameters
    // and the other classes with an empty word reach the placeholder.
    if (*W.Oracle)
        return std::string("COMMENT ON ") + W.Oracle + " " + O.GetQualifiedName() + " IS" + CRLF +
               QuotedStr(O.Description());
    // Oracle has no comment for such an object: a placeholder comment stands in.
    return "/* COMMENT ON... */";
}

// One level of an MSSQL extended-property address.
struct TLevel {
    // A level whose Type or Name is empty is left out of the call; level 0 must be complete for
    // any statement to be written.
    std::string Type;
    std::string Name;
};

// Describes the object as an MS_Description extended property addressed by up to three levels
// (schema, object, sub-object); MSSQL 2000 and a missing options object give no statement.
std::string MSSQLText(TDbObj& O, const TDescriptionSubject& S) {
    const TMSSQLServerOptions* ms = O.GetMSSQLServerOptions();
    if (!ms || ms->SQLServerVersion == st_MSSQL2000) return {};
    std::array<TLevel, 3> l;
    // Functions and their parameters are addressed as FUNCTION, procedures and their parameters as
    // PROCEDURE.
    const char* routine = S.Class == dcFunction || S.Class == dcFunctionParameter ? "FUNCTION" : "PROCEDURE";
    switch (S.Class) {
    case dcSchema: l[0] = {"SCHEMA", O.Name}; break;
    case dcDomain:
        l[0] = {"SCHEMA", O.Schema};
        l[1] = {S.XmlSchemaCollection ? "XML SCHEMA COLLECTION" : "TYPE", O.Name};
        break;
    case dcTable:
    case dcView:
        l[0] = {"SCHEMA", O.Schema};
        l[1] = {S.Class == dcView ? "VIEW" : "TABLE", O.Name};
        break;
    case dcProcedure:
    case dcFunction:
        l[0] = {"SCHEMA", O.Schema};
        l[1] = {routine, O.Name};
        break;
    case dcTableColumn:
    case dcViewColumn:
        l[0] = {"SCHEMA", OwnerSchema(S)};
        l[1] = {S.Class == dcViewColumn ? "VIEW" : "TABLE", S.OwnerName};
        l[2] = {"COLUMN", O.Name};
        break;
    case dcProcedureParameter:
    case dcFunctionParameter:
        l[0] = {"SCHEMA", OwnerSchema(S)};
        l[1] = {routine, S.OwnerName};
        l[2] = {"PARAMETER", O.Name};
        break;
    case dcTrigger:
        // A trigger without a schema is addressed by level 0 alone; with one, it is addressed
        // through its table.
        if (O.Schema.empty()) {
            l[0] = {"TRIGGER", O.Name};
        } else {
            l[0] = {"SCHEMA", O.Schema};
            l[1] = {"TABLE", S.OwnerName};
            l[2] = {"TRIGGER", O.Name};
        }
        break;
    case dcIndex: {
        // Looks the owner up among the container's views under the key schema.owner, so an index
        // on a view is addressed as VIEW; without a container, or when no such view is filed, it
        // counts as TABLE.
        const bool onView = O.Container && O.Container->FindView(O.Schema + "." + S.OwnerName);
        l[0] = {"SCHEMA", O.Schema};
        l[1] = {onView ? "VIEW" : "TABLE", S.OwnerName};
        l[2] = {"INDEX", O.Name};
        break;
    }
    default: return {};
    }
    // A schema-bound object with an empty schema, for example, ends here with an empty result.
    if (l[0].Type.empty() || l[0].Name.empty()) return {};
    const auto lit = [](const std::string& Text) { return QuoteSQLString(Text, stMSSQL); };
    const int32_t level = ms->MSSQLDatabaseOptions.DatabaseLevel;
    // A database level of 0 or above 90 calls the sys procedure, and 1 to 90 calls the dbo one:
    // level 80 gives dbo, level 100 gives sys.
    std::string s = level == 0 || level > 90 ? "exec sys.sp_addextendedproperty " : "exec dbo.sp_addextendedproperty ";
    s += "@name=N" + lit("MS_Description") + ", @value=N" + lit(O.Description()) + ", @level0type=N" +
         lit(l[0].Type) + ", @level0name=N" + lit(l[0].Name);
    // Level 1 is added only when both its type and its name are set.
    if (!l[1].Type.empty() && !l[1].Name.empty())
        s += ", @level1type=N" + lit(l[1].Type) + ", @level1name=N" + lit(l[1].Name);
    if (!l[2].Type.empty()) s += ", @level2type=N" + lit(l[2].Type) + ", @level2name=N" + lit(l[2].Name);
    return s;
}

// PostgreSQL forms: columns as schema.table.column, constraints and triggers as name ON table,
// routines as name plus Signature (PostgreSQL tells overloaded functions apart by their argument
// types), anything else by its qualified name.
std::string PostgreSQLText(TDbObj& O, const TDescriptionSubject& S, const TDescriptionWords& W) {
    if (!*W.PostgreSQL) return {};
    const auto prefix = [&O](const std::string& Schema) {
        return Schema.empty() ? std::string() : O.QuoteName(Schema) + ".";
    };
    // A constraint's table takes the constraint's own schema; a trigger's table takes the owner's
    // schema.
    std::string what;
    if (S.Class == dcTableColumn)
        what = prefix(OwnerSchema(S)) + O.QuoteName(S.OwnerName) + "." + O.QuoteName(O.Name);
    else if (S.Class == dcConstraint)
        what = O.QuoteName(O.Name) + " ON " + prefix(O.Schema) + O.QuoteName(S.OwnerName);
    else if (S.Class == dcTrigger)
        what = O.QuoteName(O.Name) + " ON " + prefix(OwnerSchema(S)) + O.QuoteName(S.OwnerName);
    else if (IsRoutine(S.Class))
        what = prefix(O.Schema) + O.QuoteName(O.Name) + S.Signature;
    else
        what = O.GetQualifiedName();
    // Unlike the other dialects, the literal follows IS on the same line.
    return std::string("COMMENT ON ") + W.PostgreSQL + " " + what + " IS " + QuoteSQLString(O.Description(), stPostgreSQL);
}

// Only tables and table columns get a MySQL statement; every other class answers empty.
std::string MySQLText(TDbObj& O, const TDescriptionSubject& S) {
    const std::string literal = QuoteSQLString(O.Description(), stMySQL);
    // The table name is written without a schema.
    if (S.Class == dcTable) return "ALTER TABLE " + O.QuoteName(O.Name) + " COMMENT = " + literal;
    // A view's column cannot be modified: only a table's column gets its comment.
    if (S.Class == dcTableColumn)
        return "ALTER TABLE " + O.QuoteName(S.OwnerName) + " MODIFY COLUMN " + O.QuoteName(O.Name) + " " +
               S.Signature + " COMMENT " + literal;
    return {};
}

} // namespace

// Picks the class's row of words, then the server type's builder; a server type without a builder
// gives an empty result, as does any class the builder cannot describe.
std::string DescriptionStatement(TDbObj& Obj, const TDescriptionSubject& Subject) {
    const TDescriptionWords& w = ClassWords[Subject.Class];
    switch (Obj.GetServerType()) {
    case stInterBase: return FirebirdText(Obj, Subject, w);
    case stASA: return ASAText(Obj, Subject, w);
    case stMySQL: return MySQLText(Obj, Subject);
    case stOracle: return OracleText(Obj, Subject, w);
    case stMSSQL: return MSSQLText(Obj, Subject);
    case stPostgreSQL: return PostgreSQLText(Obj, Subject, w);
    default: return {};
    }
}

} // namespace qnl
