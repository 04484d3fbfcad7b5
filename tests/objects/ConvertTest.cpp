// The conversion of a master of another dialect into the target's: the helpers case by case,
// and an MSSQL master turned into a Firebird 3 database that isql-fb builds without an error.
#include "objects/qnlConvert.h"

#include "objects/qnlComp_Dmn.h"
#include "objects/qnlComp_Viw.h"
#include "tests/fixtures/ScriptFixtures.h"
#include "tests/objects/CompareKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qnl {
namespace {

using test::Comparison;
using test::TempDatabase;
using Lines = std::vector<std::string>;

// Finds a type's code by comparing Word with each entry of DataTypeNames in turn, so a case can
// name a dialect's type by its text. For example, Code("MONEY") returns the index at which
// DataTypeNames holds "MONEY".
uint8_t Code(const char* Word) {
    // The comparison is of whole, case-sensitive strings, and the first match wins. If a name
    // appeared twice, the lower index would be returned.
    for (int i = 0; i < DataTypeNameCount; ++i)
        if (std::string(DataTypeNames[static_cast<size_t>(i)]) == Word) return static_cast<uint8_t>(i);
    // A word that no entry matches gives dtUnknown rather than a failure, so the case then runs on
    // a column of that code.
    return dtUnknown;
}

// Each MSSQL default is converted for one server version. The case gives the text expected and
// whether exactly one log line is written. An empty expectation together with a log line means the
// default is dropped and reported.
TEST(ConvertToIB, Defaults) {
    struct Case {
        const char* Text;
        TIBSQLServerVersionType Version;
        const char* Expected;
        bool Logged;
    } const cases[] = {
        {"((1))", st_Firebird_30, "1", false},
        {"(-2.5)", st_Firebird_30, "-2.5", false},
        {"(getdate())", st_Firebird_30, "CURRENT_TIMESTAMP", false},
        {"(sysdatetime())", st_Firebird_30, "CURRENT_TIMESTAMP", false},
        {"(GETDATE())", st_InterBase_5x, "'NOW'", false},
        {"(newid())", st_Firebird_30, "", true},
        {"(N'abc')", st_Firebird_30, "'abc'", false},
        {"('it''s')", st_Firebird_30, "'it''s'", false},
        {"(CURRENT_USER)", st_Firebird_30, "CURRENT_USER", false},
        {"((1)+(2))", st_Firebird_30, "", true},
        {"(getutcdate())", st_Firebird_30, "", true},
        {"('a')+('b')", st_Firebird_30, "", true},
    };
    for (const Case& c : cases) {
        // Tags any failure inside the loop with the source text, since several cases share an
        // expectation such as "" or "CURRENT_TIMESTAMP".
        SCOPED_TRACE(c.Text);
        // A fresh log for each case, so the count below belongs to this conversion only.
        Lines log;
        // "T.C" is the table and column name that the converter puts into its log line. The lambda
        // collects each line it reports.
        EXPECT_EQ(ConvertDefaultToIB(c.Text, c.Version, "T.C", [&](const std::string& t) { log.push_back(t); }),
                  c.Expected);
        // Only the number of lines is checked here; the exact wording of one such line is checked
        // after the loop.
        EXPECT_EQ(log.size(), c.Logged ? 1u : 0u) << testing::PrintToString(log);
    }
    // Only a pair around all of the text is taken off.
    EXPECT_EQ(StripEnclosingParentheses("((1)+(2))"), "(1)+(2)");
    // Text that starts with "(" and ends with ")" is not stripped when the first "(" closes early:
    // in "(1)+(2)" it closes at the third character, so the pair does not enclose everything.
    EXPECT_EQ(StripEnclosingParentheses("(1)+(2)"), "(1)+(2)");
    // Parentheses inside a quoted string are not counted. The outer pair of "(')(')" encloses the
    // whole text and is removed, leaving the literal "')('".
    EXPECT_EQ(StripEnclosingParentheses("(')(')"), "')('");
    Lines log;
    // This is the same input as one of the cases above. Here the whole log line is compared, and
    // it quotes the default with its enclosing pair taken off.
    EXPECT_EQ(ConvertDefaultToIB("((1)+(2))", st_Firebird_30, "T.C", [&](const std::string& t) { log.push_back(t); }), "");
    EXPECT_EQ(log, (Lines{"Default (1)+(2) of T.C has no InterBase/Firebird form and is left out"}));
}

TEST(ConvertToIB, UnicodeCharacterSets) {
    // Every Firebird version from 2.0 on in this list gets UTF8.
    for (auto v : {st_Firebird_20, st_Firebird_25, st_Firebird_30, st_Firebird_40}) EXPECT_EQ(UnicodeCharSetForIB(v), "UTF8");
    // InterBase 6.x, Firebird 1.5 and InterBase 2020 get UNICODE_FSS instead.
    for (auto v : {st_InterBase_6x, st_FireBird_15, st_InterBase_2020}) EXPECT_EQ(UnicodeCharSetForIB(v), "UNICODE_FSS");
}

// Firebird's names have at most 31 bytes; a cut never splits a UTF-8 character.
TEST(ConvertToIB, NamesAreCutOnCharacterBoundaries) {
    // twenty holds 40 bytes and fifteen holds 30, because each Ä is two bytes.
    std::string twenty, fifteen;
    // With a limit of 31, keeping 31 bytes would split the sixteenth Ä. The cut therefore stops at
    // 30 bytes, which is fifteen.
    for (int i = 0; i < 20; ++i) twenty += "\xC3\x84";  // Ä
    // A leading "A" plus fifteen Ä is exactly 31 bytes, so that case keeps one more byte than the
    // plain one.
    for (int i = 0; i < 15; ++i) fifteen += "\xC3\x84";
    struct Case {
        std::string Name;
        size_t Max;
        std::string Cut;
    } const cases[] = {
        {twenty, 31, fifteen},
        {"A" + twenty, 31, "A" + fifteen},
        {std::string(40, 'X'), 31, std::string(31, 'X')},
        {"AB\xE2\x82\xAC", 4, "AB"},  // a euro sign of three bytes
        {"AB\xF0\x9F\x98\x80" "C", 5, "AB"},
        {"SHORT", 31, "SHORT"},
    };
    // The other cases show the same rule. "AB" plus a three-byte sign is 5 bytes, and a limit of 4
    // falls inside the sign, so only "AB" remains. The four bytes after "AB" in the next case are
    // one character; a limit of 5 falls inside it, so "C" is lost as well. Pure ASCII is cut at
    // exactly the limit, and a name within the limit is unchanged.
    for (const Case& c : cases) EXPECT_EQ(CutToBytes(c.Name, c.Max), c.Cut) << c.Name;
    // TruncateName31 gives the same result as CutToBytes with 31 on this input.
    EXPECT_EQ(TruncateName31(twenty), fifteen);
}

// ExpressionToIB rewrites a computed column or check expression. It resolves each column name
// through the TExpressionColumns lookup, and it returns "" while filling why when no Firebird form
// exists.
TEST(ConvertToIB, MSSQLExpressions) {
    // A table of columns A (text), B and C, and "Q ]x" (a number); D was renamed DD.
    const TExpressionColumns columns{[](const std::string& Name) -> std::optional<TExpressionColumn> {
                                         // The lookup is case-sensitive by design here. "a" and
                                         // "b" resolve, "c" does not, and the bool is true only
                                         // for A, the text column.
                                         if (Name == "A" || Name == "a") return TExpressionColumn{"A", true};
                                         if (Name == "B" || Name == "b") return TExpressionColumn{"B", false};
                                         if (Name == "C") return TExpressionColumn{"C", false};
                                         // Only lower-case "d" resolves, and to the new name DD.
                                         // This shows that the expression takes the name the
                                         // lookup returns, not the one written in the source.
                                         if (Name == "d") return TExpressionColumn{"DD", false};
                                         // The name contains a space and a "]". In the source it
                                         // is written "[Q ]]x]", where "]]" stands for one "]",
                                         // and the Firebird form must quote it as "Q ]x".
                                         if (Name == "Q ]x") return TExpressionColumn{"Q ]x", false};
                                         // A name the lookup does not know, such as E, makes the
                                         // whole expression have no form.
                                         return std::nullopt;
                                     },
                                     st_Firebird_30, 3};
    struct Case {
        const char* Source;
        const char* Expected;  // empty: no Firebird form
    } const cases[] = {
        {"([B]*[C])", "(B*C)"},
        {"[b] * 2", "(B * 2)"},
        {"([B]+(1))", "(B+(1))"},
        {"(isnull([d],(0)))", "(COALESCE(DD,(0)))"},
        {"([Q ]]x]>=(0) AND [A]<>N'x')", "(\"Q ]x\">=(0) AND A<>'x')"},
        {"([B]!=(1) or [C] is not null)", "(B<>(1) OR C IS NOT NULL)"},
        {"(case when [A] like 'x%' then (1) else (0) end)", "(CASE WHEN A LIKE 'x%' THEN (1) ELSE (0) END)"},
        {"([A] not like N'[0-9][0-9]%')", ""},
        {"([A] like '%[_]%')", ""},
        {"([A]='[x]' and [A] like 'x%')", "(A='[x]' AND A LIKE 'x%')"},
        {"([C]>getdate())", "(C>CURRENT_TIMESTAMP)"},
        {"([A]=0x0aFF)", "(A=X'0AFF')"},
        {"(\"B\"/[C])", "(B/C)"},
        {"(B)-(C)", "((B)-(C))"},
        {"([A]+'x')", ""},
        {"(len([A]))", ""},
        {"([B]%(2))", ""},
        {"([E]>(0))", ""},
        {"(@v>(0))", ""},
        {"([B]>(0)", ""},
        {"([B", ""},
    };
    // The cases cover several rules. Brackets and double quotes around names are removed, "!="
    // becomes "<>", keywords are upper-cased, and isnull becomes COALESCE. N'' prefixes are
    // dropped, and 0x0aFF becomes X'0AFF'. A top-level expression like "(B)-(C)" gains an
    // enclosing pair. LIKE patterns with brackets, "+" on a text column, len, "%", variables,
    // unbalanced parentheses and a cut-off name have no form. A bracket inside a plain string
    // literal is kept.
    for (const Case& c : cases) {
        std::string why;
        // why is fresh for each case, so any text in it comes from this call.
        EXPECT_EQ(ExpressionToIB(c.Source, columns, why), c.Expected) << c.Source;
        // why must be filled exactly when the result is empty: a case with Expected "" (first char
        // 0) needs a reason, and one with a form must have none.
        EXPECT_EQ(why.empty(), *c.Expected != 0) << c.Source << ": " << why;
    }
}

// Each case converts one column of a one-table Firebird 3 master and compares the column's SQL
// text with the case. Length -1 marks the MAX types, which become blobs. BIT defaults 'true' and
// 'FALSE' give 1 and 0 whatever their case, while 'maybe' is dropped with a log line. DATETIME2
// and TIME with 7 digits are logged, but DATETIME2 with 3 is not.
TEST(ConvertToIB, ColumnTypes) {
    struct Case {
        const char* Type;
        int32_t Length, Precision;
        std::string Default;
        // What the column becomes in Firebird 3.
        std::string Text;
        bool Logged;
    } const cases[] = {
        {"NVARCHAR", -1, 0, "", "BLOB SUB_TYPE 1 CHARACTER SET UTF8", false},
        {"NVARCHAR", 20, 0, "(N'abc')", "VARCHAR(20) CHARACTER SET UTF8 DEFAULT 'abc'", false},
        {"VARCHAR", -1, 0, "", "BLOB SUB_TYPE 1", false},
        {"NCHAR", 3, 0, "", "CHAR(3) CHARACTER SET UTF8", false},
        {"TEXT", 0, 0, "", "BLOB SUB_TYPE 1", false},
        {"NTEXT", 0, 0, "", "BLOB SUB_TYPE 1 CHARACTER SET UTF8", false},
        {"XML", 0, 0, "", "BLOB SUB_TYPE 1 CHARACTER SET UTF8", false},
        {"IMAGE", 0, 0, "", "BLOB", false},
        {"VARBINARY", -1, 0, "", "BLOB", false},
        {"VARBINARY", 10, 0, "", "VARCHAR(10) CHARACTER SET OCTETS", false},
        {"BINARY", 16, 0, "", "CHAR(16) CHARACTER SET OCTETS", false},
        {"MONEY", 0, 0, "", "NUMERIC(18,4)", false},
        {"SMALLMONEY", 0, 0, "", "NUMERIC(9,4)", false},
        {"BIT", 0, 0, "((1))", "SMALLINT DEFAULT 1", false},
        {"BIT", 0, 0, "('true')", "SMALLINT DEFAULT 1", false},
        {"BIT", 0, 0, "('FALSE')", "SMALLINT DEFAULT 0", false},
        {"BIT", 0, 0, "('maybe')", "SMALLINT", true},
        {"DATETIME", 0, 0, "(getdate())", "TIMESTAMP DEFAULT CURRENT_TIMESTAMP", false},
        {"DATETIME2", 0, 3, "", "TIMESTAMP", false},
        {"DATETIME2", 0, 7, "", "TIMESTAMP", true},
        {"SMALLDATETIME", 0, 0, "", "TIMESTAMP", false},
        {"TIME", 0, 7, "", "TIME", true},
        {"DATETIMEOFFSET", 0, 7, "", "VARCHAR(34)", true},
        {"TIMESTAMP", 0, 0, "", "CHAR(8) CHARACTER SET OCTETS", true},
        {"TINYINT", 0, 0, "", "SMALLINT", false},
        {"REAL", 0, 0, "", "FLOAT", false},
        {"FLOAT", 0, 0, "", "DOUBLE PRECISION", false},
        {"FLOAT", 0, 53, "", "DOUBLE PRECISION", false},
        {"FLOAT", 0, 24, "", "FLOAT", false},
        {"UNIQUEIDENTIFIER", 0, 0, "(newid())", "VARCHAR(38)", true},
        {"DECIMAL", 0, 38, "", "DECIMAL(18)", true},
        {"NUMERIC", 0, 0, "", "NUMERIC(18)", false},
        {"SQL_VARIANT", 0, 0, "", "BLOB", true},
        {"INTEGER", 0, 0, "((1)+(2))", "INTEGER", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Type) + "(" + std::to_string(c.Length) + "," + std::to_string(c.Precision) + ") " +
                     c.Default);
        // A new comparison for each case, so each column sits alone in table T and earlier cases
        // leave nothing behind.
        Comparison cmp;  // Firebird 3
        TTblData* t = test::AddTable(cmp.M(), "T");
        TFldData& col = test::AddCol(t, "C", Code(c.Type), c.Length);
        // Precision is set after AddCol because the helper takes only a type and a length.
        col.Precision = c.Precision;
        col.DefaultValue = c.Default;
        Lines log;
        const TFullDefinition full;  // the character set whatever is compared
        // The column is changed in place, including its type code, default and precision. Every
        // log line goes to this case's log.
        ConvertFieldTypeToIB(col, true, "UTF8", st_Firebird_30, [&](const std::string& s) { log.push_back(s); });
        std::string text = col.GetColumnSQL();
        // Drops a trailing " NULL" so that the cases can state just the type and default. For
        // example, "INTEGER NULL" becomes "INTEGER". The length test keeps the compare within the
        // string.
        if (text.size() > 5 && text.compare(text.size() - 5, 5, " NULL") == 0) text.resize(text.size() - 5);
        EXPECT_EQ(text, c.Text);
        // A case marked Logged must produce exactly one line. An unmarked one must produce none,
        // so unexpected extra reports also fail.
        EXPECT_EQ(log.size(), c.Logged ? 1u : 0u) << testing::PrintToString(log);
    }
    // A collation of the master's dialect goes, with a log line; an identity keeps its first
    // value, which Firebird 3 gives as START WITH plus one, and a step it cannot keep is logged.
    Comparison cmp;
    TTblData* t = test::AddTable(cmp.M(), "T");
    TFldData& name = test::AddCol(t, "NAME", Code("NVARCHAR"), 10);
    // An MSSQL collation name that the conversion must clear and report.
    name.CollationName = "Latin1_General_CI_AS";
    TFldData& id = test::AddCol(t, "ID", dtInteger);
    id.Identity = true;
    // A seed of 100 must come out as START WITH 99, because Firebird 3 starts one above START
    // WITH.
    id.IdentitySeed = 100;
    // A step of 5 cannot be kept, so it is reported. The column keeps its identity with Firebird's
    // step of 1.
    id.IdentityIncrement = 5;
    // A BIGINT seed below the 32-bit range keeps its first value too.
    TFldData& big = test::AddCol(t, "BIG", dtBigInt);
    big.Identity = true;
    // -3000000000 lies below the 32-bit minimum of -2147483648. START WITH must become
    // -3000000001, which only 64-bit arithmetic gives.
    big.IdentitySeed = -3000000000;
    Lines log;
    // All three columns log into one shared list, so the expected lines below are in column order.
    for (TFldData* c : {&name, &id, &big})
        ConvertFieldTypeToIB(*c, true, "UTF8", st_Firebird_30, [&](const std::string& s) { log.push_back(s); });
    EXPECT_EQ(name.CollationName, "");
    EXPECT_EQ(id.GetColumnSQL(), "INTEGER GENERATED BY DEFAULT AS IDENTITY (START WITH 99)");
    // BIG's increment is left at the default, so it adds no step line and the log holds only two
    // lines.
    EXPECT_EQ(big.GetColumnSQL(), "BIGINT GENERATED BY DEFAULT AS IDENTITY (START WITH -3000000001)");
    // The log text names the column as table.column, with no schema, because test::AddTable sets
    // none.
    EXPECT_EQ(log, (Lines{"Column T.NAME: its collation Latin1_General_CI_AS is left out",
                          "Column T.ID: its identity steps by 5; Firebird's by 1"}));
}

// An MSSQL master as its reader would fill it.
struct MSSQLMaster {
    // Table40 has 39 characters. Fill appends "Z" to make 40, and the 31-byte cut gives
    // ORDER_LINES_OF_THE_NORTHERN_WAR.
    static constexpr const char* Table40 = "ORDER_LINES_OF_THE_NORTHERN_WAREHOUSE_X";  // 39 + 1
    // Also 39 characters. With "Z" appended, the cut gives DESCRIPTION_AS_THE_CUSTOMER_WRO.
    static constexpr const char* Column40 = "DESCRIPTION_AS_THE_CUSTOMER_WROTE_IT_XY";

    // Creates a domain in schema dbo with O as its container, adds it to O, and returns it so a
    // caller can set more of its type.
    static TDmnData* Domain(TObjs& O, const std::string& Name, const char* Type) {
        auto* d = new TDmnData(&O);
        d->Name = Name;
        d->Schema = "dbo";
        // The domain's type lives in its TypeField. The reference shows IMAGE becoming BLOB
        // SUB_TYPE 0 and XML becoming BLOB SUB_TYPE 1 CHARACTER SET UTF8.
        d->TypeField->DataType = Code(Type);
        O.AddDbObject(d);
        return d;
    }

    // Builds the whole master in one order: first table and domains, then FillSchemasAndNames,
    // then FillTypes. The expected log and the reference DDL follow this order, so reordering the
    // calls changes both.
    static void Fill(TObjs& O) {
        Domain(O, "D_IMAGE", "IMAGE");
        Domain(O, "D_XML", "XML");
        // The table name is 40 bytes and must be cut to 31 and logged.
        TTblData* t = test::AddTable(O, std::string(Table40) + "Z");
        t->Schema = "dbo";
        test::AddCol(t, "ID", dtInteger).Nullable = false;
        // Length -1 is NVARCHAR(MAX). It becomes a UTF8 text blob, and its 40-byte name is cut.
        test::AddCol(t, std::string(Column40) + "Z", dtNVarChar, -1);
        TFldData& owner = test::AddCol(t, "OWNER_NAME", dtDomain);
        // sysname is not added to O as a domain. The reference expects this column as VARCHAR(256)
        // CHARACTER SET UTF8.
        owner.DomainName = "sysname";
        test::AddCol(t, "PRICE", Code("MONEY"));
        test::AddCol(t, "FLAG", Code("BIT")).DefaultValue = "((1))";
        test::AddCol(t, "CREATED", Code("DATETIME")).DefaultValue = "(getdate())";
        // newid() has no Firebird form, so the default is dropped with a log line and the column
        // is VARCHAR(38).
        test::AddCol(t, "GUID", Code("UNIQUEIDENTIFIER")).DefaultValue = "(newid())";
        // An arithmetic default has no form either, so it is dropped and logged.
        test::AddCol(t, "SUM_COL", dtInteger).DefaultValue = "((1)+(2))";
        test::AddCol(t, "LABEL", dtNVarChar, 20).DefaultValue = "(N'abc')";
        TFldData& picture = test::AddCol(t, "PICTURE", dtDomain);
        // The column keeps its domain, and the reference shows it as "PICTURE D_IMAGE".
        picture.DomainName = "D_IMAGE";
        TFldData& doc = test::AddCol(t, "DOC", dtDomain);
        doc.DomainName = "D_XML";
        test::AddCol(t, "NOTE", dtNVarChar, 10);
        TCtrData* pk = test::AddKey(O, ctPrimaryKey, "PK_LINES", t->Name, {"ID"});
        pk->Schema = "dbo";
        // A separate default constraint. The conversion folds it into NOTE as DEFAULT 'x', and no
        // default constraint object is left in the script.
        TCtrData* df = test::AddKey(O, ctDefault, "DF_NOTE", t->Name, {"NOTE"});
        df->SetSource("('x')");
        // IX_SAME is given to two tables. In the reference the index on B_OTHER keeps the name and
        // this one becomes IX_SAME_2. These indices have no schema, so the log names them without
        // one.
        test::AddIndex(O, "IX_SAME", t->Name, {"ID"});
        TTblData* b = test::AddTable(O, "B_OTHER");
        b->Schema = "dbo";
        test::AddCol(b, "ID", dtInteger);
        // The second IX_SAME, on B_OTHER.
        test::AddIndex(O, "IX_SAME", "B_OTHER", {"ID"});
        FillSchemasAndNames(O);
        FillTypes(O);
    }

    // Objects of a schema, filed under their schema's key: two schemas may hold one name.
    static TTblData* Table(TObjs& O, const std::string& Schema, const std::string& Name) {
        auto* t = new TTblData(&O);
        t->Schema = Schema;
        t->Name = Name;
        O.AddDbObject(t);
        return t;
    }
    // Builds a constraint of the given type and schema. Its fields are added in order, and Source
    // defaults to empty for keys without a condition or default.
    static TCtrData* Key(TObjs& O, uint8_t Type, const std::string& Schema, const std::string& Name,
                         const std::string& Table, const std::vector<std::string>& Fields,
                         const std::string& Source = {}) {
        auto* k = new TCtrData(&O);
        k->SetConstraintType(Type);
        k->Schema = Schema;
        k->Name = Name;
        k->SetTableName(Table);
        for (const auto& f : Fields) k->AddField(f);
        k->SetSource(Source);
        O.AddDbObject(k);
        return k;
    }
    // Builds an index whose fields carry an order value each. In FillTypes, 2 on every column
    // gives a DESCENDING index, while 1 beside 2 is reported as ordered both ways.
    static TIdxData* Index(TObjs& O, const std::string& Schema, const std::string& Name, const std::string& Table,
                           const std::vector<std::pair<std::string, int>>& Fields) {
        auto* x = new TIdxData(&O);
        x->Schema = Schema;
        x->Name = Name;
        x->TableName = Table;
        for (const auto& [f, order] : Fields) x->AddField(f, order);
        O.AddDbObject(x);
        return x;
    }

    // One table name in two schemas, each with its own key, index and default; names that the
    // cut to 31 bytes makes equal across indices and keys; names of two-byte characters.
    static void FillSchemasAndNames(TObjs& O) {
        // The dbo CUSTOMERS keeps its name, and its PK_CUSTOMERS keeps its own name too.
        TTblData* dbo = Table(O, "dbo", "CUSTOMERS");
        test::AddCol(dbo, "ID", dtInteger).Nullable = false;
        TFldData& name = test::AddCol(dbo, "NAME", dtNVarChar, 40);
        // The collation is dropped with a log line in the full conversion, as in the single-column
        // case.
        name.CollationName = "Latin1_General_CI_AS";
        test::AddCol(dbo, "ACTIVE", Code("BIT"));
        Key(O, ctPrimaryKey, "dbo", "PK_CUSTOMERS", "CUSTOMERS", {"ID"});
        Index(O, "dbo", "IX_NAME", "CUSTOMERS", {{"NAME", 0}});
        // The default constraint's source ('true') must come out as DEFAULT 1 on the SMALLINT
        // column.
        Key(O, ctDefault, "dbo", "DF_CUSTOMERS_ACTIVE", "CUSTOMERS", {"ACTIVE"}, "('true')");
        // The same name in schema sales. Firebird has no schemas, so this table becomes
        // CUSTOMERS_2 and is logged.
        TTblData* sales = Table(O, "sales", "CUSTOMERS");
        test::AddCol(sales, "ID", dtInteger).Nullable = false;
        test::AddCol(sales, "REGION", dtVarChar, 20);
        test::AddCol(sales, "CUSTOMER_ID", dtInteger);
        // This constraint's name matches dbo's key, so it becomes PK_CUSTOMERS_2.
        Key(O, ctPrimaryKey, "sales", "PK_CUSTOMERS", "CUSTOMERS", {"ID"});
        Index(O, "sales", "IX_REGION", "CUSTOMERS", {{"REGION", 0}});
        Key(O, ctDefault, "sales", "DF_CUSTOMERS_REGION", "CUSTOMERS", {"REGION"}, "('north')");
        TCtrData* fk = Key(O, ctForeignKey, "sales", "FK_SALES_CUSTOMER", "CUSTOMERS", {"CUSTOMER_ID"});
        // The foreign key refers to dbo's table, not its own renamed one. The reference expects
        // REFERENCES CUSTOMERS, so the reference must be resolved through RefSchema.
        fk->RefSchema = "dbo";
        fk->SetRefTableName("CUSTOMERS");
        fk->RefFields.AddColumn("ID");

        // The name is 30 bytes and fits, so the table is not renamed.
        TTblData* archive = Table(O, "dbo", "CUSTOMER_ORDER_HISTORY_ARCHIVE");
        // The column is left nullable here, but as a key column it is NOT NULL in the reference.
        test::AddCol(archive, "ID", dtInteger);  // a key's column: NOT NULL in both dialects
        // DATETIME2 with 7 fractional digits becomes TIMESTAMP and is logged.
        test::AddCol(archive, "ORDERED", Code("DATETIME2")).Precision = 7;
        // SQL_VARIANT becomes a binary blob and is logged, and the IX_VARIANT index on it is
        // dropped.
        test::AddCol(archive, "VARIANT", Code("SQL_VARIANT"));
        // A 33-byte key name whose cut to 31 bytes equals that of the index below. Indices are
        // named first, so the key becomes CUSTOMER_ORDER_HISTORY_ARCHIV_2: 29 characters plus "_2"
        // keeps 31 bytes.
        Key(O, ctPrimaryKey, "dbo", "CUSTOMER_ORDER_HISTORY_ARCHIVE_PK", archive->Name, {"ID"});
        // This name is cut to CUSTOMER_ORDER_HISTORY_ARCHIVE_ and keeps it.
        Index(O, "dbo", "CUSTOMER_ORDER_HISTORY_ARCHIVE_IX", archive->Name, {{"ORDERED", 0}});
        Index(O, "dbo", "IX_VARIANT", archive->Name, {{"VARIANT", 0}});

        // 20 Ä make 40 bytes, cut to fifteen. The reference quotes the cut name in double quotes.
        TTblData* umlauts = Table(O, "dbo", Umlauts(20));
        // 16 Ö make 32 bytes, so the column name is cut by one character to fifteen.
        test::AddCol(umlauts, Umlauts(16, "\xC3\x96"), dtInteger);
        test::AddCol(umlauts, "ID", dtInteger);
        // 16 Ü make 32 bytes, so the index name is cut to fifteen.
        Index(O, "dbo", Umlauts(16, "\xC3\x9C"), umlauts->Name, {{"ID", 0}});
    }

    // Every MSSQL type, computed columns and checks.
    static void FillTypes(TObjs& O) {
        TTblData* t = Table(O, "dbo", "ALL_TYPES");
        TFldData& id = test::AddCol(t, "ID", dtInteger);
        id.Nullable = false;
        // The identity has seed 100 and step 5: the reference expects START WITH 99, and the step
        // is logged.
        id.Identity = true;
        id.IdentitySeed = 100;
        id.IdentityIncrement = 5;
        test::AddCol(t, "C_BIGINT", dtBigInt);
        // A column-level check, kept in the reference as CHECK (C_SMALLINT<(1000)) after the
        // brackets are removed.
        test::AddCol(t, "C_SMALLINT", dtSmallInt).SetRare().CheckSource = "([C_SMALLINT]<(1000))";
        test::AddCol(t, "C_TINYINT", Code("TINYINT"));
        // Precision 38 is more than Firebird holds, so it becomes DECIMAL(18) with a log line.
        test::AddCol(t, "C_DECIMAL", dtDecimal).Precision = 38;
        test::AddCol(t, "C_NUMERIC", dtNumeric);
        test::AddCol(t, "C_SMALLMONEY", Code("SMALLMONEY"));
        test::AddCol(t, "C_FLOAT", dtFloat);
        test::AddCol(t, "C_FLOAT24", dtFloat).Precision = 24;
        test::AddCol(t, "C_REAL", dtReal);
        test::AddCol(t, "C_DATE", dtDate);
        test::AddCol(t, "C_TIME", dtTime).Precision = 7;
        test::AddCol(t, "C_SMALLDATETIME", Code("SMALLDATETIME"));
        test::AddCol(t, "C_DATETIMEOFFSET", Code("DATETIMEOFFSET")).Precision = 7;
        // In MSSQL this code is a row version. It becomes CHAR(8) CHARACTER SET OCTETS and is
        // logged.
        test::AddCol(t, "C_ROWVERSION", dtTimeStamp);
        test::AddCol(t, "C_CHAR", dtChar, 10);
        test::AddCol(t, "C_VARCHAR", dtVarChar, 50);
        test::AddCol(t, "C_VARCHARMAX", dtVarChar, -1);
        test::AddCol(t, "C_TEXT", Code("TEXT"));
        test::AddCol(t, "C_NCHAR", dtNChar, 10);
        test::AddCol(t, "C_NTEXT", Code("NTEXT"));
        test::AddCol(t, "C_BINARY", dtBinary, 16);
        test::AddCol(t, "C_VARBINARY", dtVarBinary, 16);
        test::AddCol(t, "C_VARBINARYMAX", dtVarBinary, -1);
        test::AddCol(t, "C_IMAGE", Code("IMAGE"));
        test::AddCol(t, "C_XML", dtXml);
        // Computed columns have dtUnknown type and only a source. C_TOTAL and C_EITHER convert to
        // COMPUTED BY.
        test::AddCol(t, "C_TOTAL", dtUnknown).SetSource("([C_SMALLINT]*(2))");
        test::AddCol(t, "C_EITHER", dtUnknown).SetSource("(isnull([C_BIGINT],(0)))");
        // "+" on the text column C_CHAR may join texts, so the column is left out.
        test::AddCol(t, "C_JOINED", dtUnknown).SetSource("([C_CHAR]+'x')");
        test::AddCol(t, "C_LENGTH", dtUnknown).SetSource("(len([C_VARCHAR]))");
        // C_TWICE refers to C_LENGTH, which is itself left out. The lookup then no longer finds
        // it, and the log says C_LENGTH is no column of the table.
        test::AddCol(t, "C_TWICE", dtUnknown).SetSource("([C_LENGTH]*(2))");
        Key(O, ctPrimaryKey, "dbo", "PK_ALL_TYPES", "ALL_TYPES", {"ID"});
        // This check converts and stays as a table constraint.
        Key(O, ctCheck, "dbo", "CK_ALL_TYPES_SMALLINT", "ALL_TYPES", {}, "([C_SMALLINT]>=(0))");
        // This check uses len, so it is left out with a log line.
        Key(O, ctCheck, "dbo", "CK_ALL_TYPES_LENGTH", "ALL_TYPES", {}, "(len([C_VARCHAR])>(0))");
        Index(O, "dbo", "IX_ALL_TYPES_BINARY", "ALL_TYPES", {{"C_VARBINARY", 0}});
        // The index depends on the dropped C_JOINED, so it is left out too.
        Index(O, "dbo", "IX_ALL_TYPES_JOINED", "ALL_TYPES", {{"C_JOINED", 0}});
        // Firebird orders a whole index one way.
        Index(O, "dbo", "IX_ALL_TYPES_DOWN", "ALL_TYPES", {{"C_DATE", 2}, {"C_TIME", 2}});
        // Mixed orders become an ascending index, logged, as the reference's plain CREATE INDEX
        // shows.
        Index(O, "dbo", "IX_ALL_TYPES_MIXED", "ALL_TYPES", {{"C_DATE", 1}, {"C_TIME", 2}});
        // The view's text is MSSQL. The view is left out with a log line, and coView is removed
        // from the kinds compared.
        auto* view = new TViwData(&O);
        view->Schema = "dbo";
        view->Name = "V_TYPES";
        view->SetSource("SELECT [ID] FROM [dbo].[ALL_TYPES]");
        O.AddDbObject(view);
    }

    // Repeats Letter Count times. Each default letter is two bytes, so the result holds 2*Count
    // bytes.
    static std::string Umlauts(int Count, const char* Letter = "\xC3\x84") {
        std::string s;
        for (int i = 0; i < Count; ++i) s += Letter;
        return s;
    }
};

// What isql makes of the master's Firebird form, written by hand.
std::string ReferenceDDL() {
    // These are the fifteen-character forms that the cuts must produce, spliced into the DDL as
    // quoted names.
    const std::string a = MSSQLMaster::Umlauts(15), o = MSSQLMaster::Umlauts(15, "\xC3\x96"),
                      u = MSSQLMaster::Umlauts(15, "\xC3\x9C");
    // The DDL is written in the order isql runs it. Domains come first because PICTURE and DOC use
    // them, and CUSTOMERS comes before CUSTOMERS_2 because the foreign key refers to it.
    return R"(
CREATE DOMAIN D_IMAGE AS BLOB SUB_TYPE 0;
CREATE DOMAIN D_XML AS BLOB SUB_TYPE 1 CHARACTER SET UTF8;
CREATE TABLE ORDER_LINES_OF_THE_NORTHERN_WAR (
    ID INTEGER NOT NULL,
    DESCRIPTION_AS_THE_CUSTOMER_WRO BLOB SUB_TYPE 1 CHARACTER SET UTF8,
    OWNER_NAME VARCHAR(256) CHARACTER SET UTF8,
    PRICE NUMERIC(18,4),
    FLAG SMALLINT DEFAULT 1,
    CREATED TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    GUID VARCHAR(38),
    SUM_COL INTEGER,
    LABEL VARCHAR(20) CHARACTER SET UTF8 DEFAULT 'abc',
    PICTURE D_IMAGE,
    DOC D_XML,
    NOTE VARCHAR(10) CHARACTER SET UTF8 DEFAULT 'x',
    CONSTRAINT PK_LINES PRIMARY KEY (ID));
CREATE TABLE B_OTHER (ID INTEGER);
CREATE INDEX IX_SAME ON B_OTHER (ID);
CREATE INDEX IX_SAME_2 ON ORDER_LINES_OF_THE_NORTHERN_WAR (ID);
CREATE TABLE CUSTOMERS (
    ID INTEGER NOT NULL,
    NAME VARCHAR(40) CHARACTER SET UTF8,
    ACTIVE SMALLINT DEFAULT 1,
    CONSTRAINT PK_CUSTOMERS PRIMARY KEY (ID));
CREATE INDEX IX_NAME ON CUSTOMERS (NAME);
CREATE TABLE CUSTOMERS_2 (
    ID INTEGER NOT NULL,
    REGION VARCHAR(20) DEFAULT 'north',
    CUSTOMER_ID INTEGER,
    CONSTRAINT PK_CUSTOMERS_2 PRIMARY KEY (ID),
    CONSTRAINT FK_SALES_CUSTOMER FOREIGN KEY (CUSTOMER_ID) REFERENCES CUSTOMERS (ID));
CREATE INDEX IX_REGION ON CUSTOMERS_2 (REGION);
CREATE TABLE CUSTOMER_ORDER_HISTORY_ARCHIVE (
    ID INTEGER NOT NULL,
    ORDERED TIMESTAMP,
    VARIANT BLOB SUB_TYPE 0,
    CONSTRAINT CUSTOMER_ORDER_HISTORY_ARCHIV_2 PRIMARY KEY (ID));
CREATE INDEX CUSTOMER_ORDER_HISTORY_ARCHIVE_ ON CUSTOMER_ORDER_HISTORY_ARCHIVE (ORDERED);
CREATE TABLE ")" + a + R"(" (")" + o + R"(" INTEGER, ID INTEGER);
CREATE INDEX ")" + u + R"(" ON ")" + a + R"(" (ID);
CREATE TABLE ALL_TYPES (
    ID INTEGER GENERATED BY DEFAULT AS IDENTITY (START WITH 99),
    C_BIGINT BIGINT,
    C_SMALLINT SMALLINT CHECK (C_SMALLINT<(1000)),
    C_TINYINT SMALLINT,
    C_DECIMAL DECIMAL(18),
    C_NUMERIC NUMERIC(18),
    C_SMALLMONEY NUMERIC(9,4),
    C_FLOAT DOUBLE PRECISION,
    C_FLOAT24 FLOAT,
    C_REAL FLOAT,
    C_DATE DATE,
    C_TIME TIME,
    C_SMALLDATETIME TIMESTAMP,
    C_DATETIMEOFFSET VARCHAR(34),
    C_ROWVERSION CHAR(8) CHARACTER SET OCTETS,
    C_CHAR CHAR(10),
    C_VARCHAR VARCHAR(50),
    C_VARCHARMAX BLOB SUB_TYPE 1,
    C_TEXT BLOB SUB_TYPE 1,
    C_NCHAR CHAR(10) CHARACTER SET UTF8,
    C_NTEXT BLOB SUB_TYPE 1 CHARACTER SET UTF8,
    C_BINARY CHAR(16) CHARACTER SET OCTETS,
    C_VARBINARY VARCHAR(16) CHARACTER SET OCTETS,
    C_VARBINARYMAX BLOB SUB_TYPE 0,
    C_IMAGE BLOB SUB_TYPE 0,
    C_XML BLOB SUB_TYPE 1 CHARACTER SET UTF8,
    C_TOTAL COMPUTED BY (C_SMALLINT*(2)),
    C_EITHER COMPUTED BY (COALESCE(C_BIGINT,(0))),
    CONSTRAINT PK_ALL_TYPES PRIMARY KEY (ID),
    CONSTRAINT CK_ALL_TYPES_SMALLINT CHECK (C_SMALLINT>=(0)));
CREATE INDEX IX_ALL_TYPES_BINARY ON ALL_TYPES (C_VARBINARY);
CREATE DESCENDING INDEX IX_ALL_TYPES_DOWN ON ALL_TYPES (C_DATE, C_TIME);
CREATE INDEX IX_ALL_TYPES_MIXED ON ALL_TYPES (C_DATE, C_TIME);
)";
}

// An MSSQL master with two schemas, long names, names of two-byte characters, every MSSQL type,
// computed columns and checks: converted, its update script runs on an empty Firebird 3
// database without an error and builds the reference, and the log names everything changed or
// left out.
TEST(ConvertToIB, AnMSSQLMasterBuildsItsFirebirdDatabase) {
    Comparison c;
    // The master is declared MSSQL before it is filled, so the conversion treats every object as
    // that dialect.
    c.M().SetServerType(stMSSQL);
    MSSQLMaster::Fill(c.M());
    Lines log;
    // Collects every line the conversion logs. The expectation below fixes both the text and the
    // order of these lines.
    c.q.OnLogNextLine = [&](TObject*, const std::string& t) { log.push_back(t); };
    // Converts the master in place, including its types, names, defaults and dropped objects, and
    // switches its server type.
    c.q.ConvertMasterToTarget();
    EXPECT_EQ(c.M().ServerType(), stInterBase);
    // Views are removed from the kinds compared, so V_TYPES neither appears in the script nor is
    // dropped from the target.
    EXPECT_FALSE(c.q.CompareObjects.Contains(coView));
    const std::string a20 = MSSQLMaster::Umlauts(20), a15 = MSSQLMaster::Umlauts(15),
                      o16 = MSSQLMaster::Umlauts(16, "\xC3\x96"), o15 = MSSQLMaster::Umlauts(15, "\xC3\x96"),
                      u16 = MSSQLMaster::Umlauts(16, "\xC3\x9C"), u15 = MSSQLMaster::Umlauts(15, "\xC3\x9C");
    // The shared tail of every "has no form" log line.
    const std::string noForm = " has no InterBase/Firebird form";
    // The order follows the conversion's steps: views, column types table by table, computed
    // columns, names and defaults, renamed tables, indices, and then constraints. Changing the
    // order of any step breaks this list.
    EXPECT_EQ(log, (Lines{
                       "Convert master-database to IB/FB-database...",
                       "View dbo.V_TYPES is left out: its text is in the master's dialect",
                       "Column ALL_TYPES.ID: its identity steps by 5; Firebird's by 1",
                       "Column ALL_TYPES.C_DECIMAL: precision 38 is more than InterBase/Firebird holds; it is 18",
                       "Column ALL_TYPES.C_TIME: 7 digits of fractional seconds; InterBase/Firebird keeps 4, the others "
                       "are cut",
                       "Column ALL_TYPES.C_DATETIMEOFFSET: DATETIMEOFFSET" + noForm + "; it is VARCHAR(34), its values as text",
                       "Column ALL_TYPES.C_ROWVERSION: TIMESTAMP is a row version of MSSQL; it is CHAR(8) CHARACTER SET "
                       "OCTETS, kept by nothing",
                       "Computed column ALL_TYPES.C_JOINED is left out: its expression ([C_CHAR]+'x')" + noForm +
                           " (+ may join texts there)",
                       "Computed column ALL_TYPES.C_LENGTH is left out: its expression (len([C_VARCHAR]))" + noForm +
                           " (the function len" + noForm + ")",
                       "Computed column ALL_TYPES.C_TWICE is left out: its expression ([C_LENGTH]*(2))" + noForm +
                           " (C_LENGTH is no column of the table)",
                       "Column CUSTOMERS.NAME: its collation Latin1_General_CI_AS is left out",
                       "Column CUSTOMER_ORDER_HISTORY_ARCHIVE.ORDERED: 7 digits of fractional seconds; "
                       "InterBase/Firebird keeps 4, the others are cut",
                       "Column CUSTOMER_ORDER_HISTORY_ARCHIVE.VARIANT: the type SQL_VARIANT" + noForm +
                           "; it is BLOB, its values kept as bytes",
                       "Table dbo." + a20 + " is named " + a15 + ": a Firebird name has at most 31 bytes",
                       "Column " + a15 + "." + o16 + " is named " + o15 + ": a Firebird name has at most 31 bytes",
                       "Table dbo.ORDER_LINES_OF_THE_NORTHERN_WAREHOUSE_XZ is named ORDER_LINES_OF_THE_NORTHERN_WAR: "
                       "a Firebird name has at most 31 bytes",
                       "Column ORDER_LINES_OF_THE_NORTHERN_WAR.DESCRIPTION_AS_THE_CUSTOMER_WROTE_IT_XYZ is named "
                       "DESCRIPTION_AS_THE_CUSTOMER_WRO: a Firebird name has at most 31 bytes",
                       "Default newid() of ORDER_LINES_OF_THE_NORTHERN_WAR.GUID" + noForm + " and is left out",
                       "Default (1)+(2) of ORDER_LINES_OF_THE_NORTHERN_WAR.SUM_COL" + noForm + " and is left out",
                       "Table sales.CUSTOMERS is named CUSTOMERS_2: CUSTOMERS is taken",
                       "Index dbo.IX_ALL_TYPES_JOINED is left out: its column C_JOINED is not in the converted table",
                       "Index dbo.IX_ALL_TYPES_MIXED: its columns are ordered both ways; InterBase/Firebird orders them "
                       "ascending",
                       "Index dbo.CUSTOMER_ORDER_HISTORY_ARCHIVE_IX is named CUSTOMER_ORDER_HISTORY_ARCHIVE_: a Firebird "
                       "name has at most 31 bytes",
                       "Index dbo.IX_VARIANT is left out: its column VARIANT is a blob",
                       "Index dbo." + u16 + " is named " + u15 + ": a Firebird name has at most 31 bytes",
                       "Index IX_SAME is named IX_SAME_2: IX_SAME is taken",
                       "Constraint dbo.CK_ALL_TYPES_LENGTH is left out: its condition (len([C_VARCHAR])>(0))" + noForm +
                           " (the function len" + noForm + ")",
                       "Constraint dbo.CUSTOMER_ORDER_HISTORY_ARCHIVE_PK is named CUSTOMER_ORDER_HISTORY_ARCHIV_2: "
                       "CUSTOMER_ORDER_HISTORY_ARCHIVE_ is taken",
                       "Constraint sales.PK_CUSTOMERS is named PK_CUSTOMERS_2: PK_CUSTOMERS is taken"}));

    // An empty Firebird database for the update script to build into.
    const TempDatabase target("");
    // A second database built from the hand-written DDL, to compare its metadata with the
    // target's.
    const TempDatabase reference(ReferenceDDL());
    std::string out;
    // The kinds the conversion left in the comparison.
    ASSERT_EQ(c.RunOn(target, out, c.q.CompareObjects), 0) << out << c.ScriptText();
    // isql reports a failed statement but can still return 0, so its output is searched as well.
    EXPECT_EQ(out.find("Statement failed"), std::string::npos) << out;
    // The default constraints live on in their columns only: not even a section title is left.
    EXPECT_EQ(c.ScriptText().find("Default"), std::string::npos) << c.ScriptText();
    // The two databases' metadata, extracted in comparable form, must be equal.
    EXPECT_EQ(test::ComparableExtract(target.Path()), test::ComparableExtract(reference.Path())) << c.ScriptText();

    // Text beyond the basic plane and bytes of every value come back as they went in.
    const std::string rows = R"(SET NAMES UTF8;
INSERT INTO ORDER_LINES_OF_THE_NORTHERN_WAR (ID, LABEL, PICTURE) VALUES (1, _UTF8 x'F09F9880', x'00FF80');
SELECT '<<' || IIF(CAST(LABEL AS VARCHAR(20) CHARACTER SET OCTETS) = x'F09F9880', 'same', 'diff') || ' ' ||
       IIF(CAST(PICTURE AS VARCHAR(3) CHARACTER SET OCTETS) = x'00FF80', 'same', 'diff') || '>>'
FROM ORDER_LINES_OF_THE_NORTHERN_WAR)";
    // Casting to OCTETS compares raw bytes. "same same" shows that the UTF8 label and the binary
    // picture kept every byte.
    EXPECT_EQ(test::QueryRows(target, rows), (Lines{"same same"}));
}

TEST(ConvertToIB, RemovedKindsComeBackForTheNextExtraction) {
    Comparison c;
    c.M().SetServerType(stMSSQL);
    // Error messages are discarded, because Extract below fails without extractors.
    c.q.OnErrorMessage = [](TObject*, const std::string&) {};
    // The conversion removes kinds it cannot carry over, such as procedures, from CompareObjects.
    c.q.ConvertMasterToTarget();
    EXPECT_FALSE(c.q.CompareObjects.Contains(coProcedure));
    // Even though Extract fails at once, it must restore every kind first, so the next extraction
    // compares everything again.
    c.q.Extract();  // fails at once: no extractors
    // After Extract, CompareObjects holds every kind again.
    EXPECT_EQ(c.q.CompareObjects, TCmpObjSetType::All());
}

// A column of a table in a container of that dialect.
struct Column {
    // Holds the master whose table owns C, so C stays valid only while this object lives.
    Comparison Cmp;
    TFldData* C;
    Column(TServerType Type, const char* DataType, int32_t Length = 0) {
        Cmp.M().SetServerType(Type);
        // C points at the column inside the table added to the master, so changes through C change
        // that column.
        C = &test::AddCol(test::AddTable(Cmp.M(), "T"), "C", Code(DataType), Length);
    }
};

TEST(ConvertToOtherDialects, MySQL) {
    // "Order" gains a trailing underscore, and the full conversion below also lower-cases it to
    // "order_".
    EXPECT_EQ(GetMySQLName("Order"), "Order_");
    // A space in a name becomes an underscore.
    EXPECT_EQ(GetMySQLName("First Name"), "First_Name");
    EXPECT_EQ(GetMySQLName("PLAIN"), "PLAIN");
    struct Case {
        const char* Type;
        int32_t SubType;
        std::string Default;
        bool TimestampUsed;
        const char* TypeAfter;
        std::string DefaultAfter;
        bool Nullable;
    } const cases[] = {
        {"NUMERIC", 0, "", false, "DECIMAL", "", true},
        {"DOUBLE PRECISION", 0, "3.0", false, "DOUBLE", "'3'", true},
        {"MONEY", 0, "", false, "DOUBLE", "", true},
        {"NVARCHAR", 0, "'x'", false, "VARCHAR", "'x'", true},
        {"IMAGE", 0, "", false, "LONGBLOB", "", true},
        {"BIT", 0, "1", false, "TINYINT", "'1'", true},
        {"BLOB", 1, "", false, "LONGTEXT", "", true},
        {"BLOB", 0, "", false, "LONGBLOB", "", true},
        {"TIMESTAMP", 0, "CURRENT_TIMESTAMP", false, "TIMESTAMP", "CURRENT_TIMESTAMP", false},
        {"TIMESTAMP", 0, "'NOW'", true, "DATETIME", "", true},
        {"TIMESTAMP", 0, "", false, "DATETIME", "", true},
        {"DATE", 0, "'TODAY'", false, "DATE", "", true},
    };
    // Each case gets a fresh Column, so its type, default and nullability start from the case
    // alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Type) + " " + c.Default);
        Column col(stInterBase, c.Type);
        col.C->SubType = c.SubType;
        col.C->DefaultValue = c.Default;
        // The flag is passed by reference and starts at the case's value. The second TIMESTAMP
        // with 'NOW' finds it already set, becomes DATETIME and loses its default, while the
        // first, with CURRENT_TIMESTAMP, stays TIMESTAMP and becomes NOT NULL.
        bool used = c.TimestampUsed;
        // The column's type is converted first, because the default conversion below reads the
        // converted column. For example, "3.0" on a DOUBLE gives '3'.
        ConvertFieldTypeToMySQL(*col.C, true, used);
        EXPECT_EQ(DataTypeName(col.C->DataType), std::string(c.TypeAfter));
        // InterBase 'TODAY' and 'NOW' defaults have no form here and give "". Other values are
        // quoted.
        EXPECT_EQ(ConvertDefaultToMySQL(*col.C, c.Default, used), c.DefaultAfter);
        EXPECT_EQ(col.C->Nullable, c.Nullable);
    }
    // The numbers of a DECIMAL keep the column's scale.
    Column dec(stInterBase, "DECIMAL");
    dec.C->Scale = 2;
    bool used = false;
    // The default is written with the column's scale of 2, so 1.5 becomes '1.50'.
    EXPECT_EQ(ConvertDefaultToMySQL(*dec.C, "1.5", used), "'1.50'");

    // Keys and indices follow their renamed tables and columns.
    Comparison c;
    c.M().SetServerType(stInterBase);
    c.T().SetServerType(stMySQL);
    TTblData* t = test::AddTable(c.M(), "Order");
    test::AddCol(t, "First Name", dtInteger);
    test::AddKey(c.M(), ctPrimaryKey, "PK_ORDER", "Order", {"First Name"});
    test::AddIndex(c.M(), "IX_ORDER", "Order", {"First Name"});
    // The key and index must follow the renames of their table and column: "Order" becomes order_
    // and "First Name" becomes First_Name.
    c.q.ConvertMasterToTarget();
    // Each list holds just the one object added above, so Obj(0) is that object.
    const auto* key = dynamic_cast<TCtrData*>(c.M().List(olConstraints).Obj(0));
    const auto* index = dynamic_cast<TIdxData*>(c.M().List(olIndices).Obj(0));
    EXPECT_EQ(t->Name, "order_");
    EXPECT_EQ(key->TableName, "order_");
    EXPECT_EQ(key->Fields[0], "First_Name");
    // The key's name is emptied.
    EXPECT_EQ(key->Name, "");
    // The key's column becomes NOT NULL, which it was not when added.
    EXPECT_FALSE(t->Column(0)->Nullable);
    EXPECT_EQ(index->TableName, "order_");
    EXPECT_EQ(index->Fields[0], "First_Name");
}

// A column on a domain takes the domain's whole type: one read from a script holds no more than
// the domain's name, so a text blob would otherwise become a binary one.
TEST(ConvertToOtherDialects, MySQLColumnsOnDomainsTakeTheDomainsType) {
    Comparison c;
    c.M().SetServerType(stInterBase);
    c.T().SetServerType(stMySQL);
    // Creates a domain in the master and returns its TypeField, so a caller can set the subtype,
    // precision, scale and nullability directly.
    auto domain = [&](const std::string& Name, uint8_t Type) -> TFldData& {
        auto* d = new TDmnData(&c.M());
        d->Name = Name;
        d->TypeField->DataType = Type;
        c.M().AddDbObject(d);
        return *d->TypeField;
    };
    // A text blob domain. Without its subtype the column would become LONGBLOB rather than
    // LONGTEXT.
    domain("D_MEMO", dtBlob).SubType = 1;
    TFldData& money = domain("D_MONEY", dtNumeric);
    money.Precision = 9;
    money.Scale = 2;
    // The domain is NOT NULL, and the column on it must take that over.
    money.Nullable = false;
    TTblData* t = test::AddTable(c.M(), "T");
    test::AddCol(t, "MEMO", dtDomain).DomainName = "D_MEMO";
    test::AddCol(t, "PRICE", dtDomain).DomainName = "D_MONEY";
    c.q.ConvertMasterToTarget();
    EXPECT_EQ(DataTypeName(t->Column(0)->DataType), std::string("LONGTEXT"));
    EXPECT_EQ(DataTypeName(t->Column(1)->DataType), std::string("DECIMAL"));
    EXPECT_EQ(t->Column(1)->Scale, 2);
    EXPECT_FALSE(t->Column(1)->Nullable);
    // The column takes the domain's whole type, so it no longer names the domain.
    EXPECT_EQ(t->Column(1)->DomainName, "");
}

// A MySQL target holds table names in lower case: the master's table pairs with the target's
// whatever letters its name holds. Two names that become one are reported.
TEST(ConvertToOtherDialects, MySQLTableNamesAreLowerCasedLetterByLetter) {
    // The target is MySQL, and the master is set to InterBase so that the master's names are
    // converted.
    Comparison c(stMySQL);
    c.M().SetServerType(stInterBase);
    Lines log;
    c.q.OnLogNextLine = [&](TObject*, const std::string& Text) { log.push_back(Text); };
    TTblData* anger = test::AddTable(c.M(), "\xC3\x84RGER");  // ÄRGER
    test::AddCol(anger, "ID", dtInteger);
    TTblData* street = test::AddTable(c.M(), "STRA\xC3\x9F" "E");  // STRAßE
    test::AddCol(street, "ID", dtInteger);
    TTblData* target = test::AddTable(c.T(), "\xC3\xA4rger");  // ärger
    test::AddCol(target, "ID", dtInteger);
    // Each letter is lower-cased, whether it is multi-byte or ASCII. Ä becomes ä, and ß stays ß
    // while the ASCII letters around it are lowered.
    c.q.ConvertMasterToTarget();
    EXPECT_EQ(anger->Name, "\xC3\xA4rger");
    EXPECT_EQ(street->Name, "stra\xC3\x9F" "e");
    // Runs the comparison, which must pair the converted master table with the target's table of
    // the same name.
    c.Run();
    EXPECT_EQ(anger->Counterpart, target);
    // No change may name either table, so the pair is compared rather than dropped and created
    // anew.
    for (const std::string& change : c.Changes()) EXPECT_EQ(change.find("rger"), std::string::npos) << change;

    Comparison twice(stMySQL);
    twice.M().SetServerType(stInterBase);
    log.clear();
    twice.q.OnLogNextLine = [&](TObject*, const std::string& Text) { log.push_back(Text); };
    test::AddTable(twice.M(), "\xC3\x84RGER");
    // The second name differs from the first only in case and so lower-cases to the same name,
    // which must be logged.
    test::AddTable(twice.M(), "\xC3\x84rger");
    twice.q.ConvertMasterToTarget();
    EXPECT_NE(std::find(log.begin(), log.end(), "Two objects have the name \xC3\xA4rger after the conversion"), log.end())
        << testing::PrintToString(log);
}

TEST(ConvertToOtherDialects, MSSQLAndASA) {
    struct Case {
        TServerType To;
        const char* Type;
        int32_t SubType;
        const char* CharSet;
        const char* TypeAfter;
    } const cases[] = {
        {stMSSQL, "DOUBLE PRECISION", 0, "", "FLOAT"},
        {stMSSQL, "TIMESTAMP", 0, "", "DATETIME"},
        {stMSSQL, "BLOB", 1, "UNICODE_FSS", "NTEXT"},
        {stMSSQL, "BLOB", 1, "UTF8", "NTEXT"},
        {stMSSQL, "BLOB", 1, "WIN1252", "TEXT"},
        {stMSSQL, "BLOB", 0, "", "IMAGE"},
        {stMSSQL, "VARCHAR", 0, "UTF8", "NVARCHAR"},
        {stMSSQL, "VARCHAR", 0, "", "NVARCHAR"},  // the master database's set is UTF8
        {stMSSQL, "VARCHAR", 0, "WIN1252", "VARCHAR"},
        {stASA, "DOUBLE PRECISION", 0, "", "DOUBLE"},
        {stASA, "BLOB", 1, "UNICODE_FSS", "NTEXT"},
        {stASA, "BLOB", 1, "", "LONG VARCHAR"},
        {stASA, "BLOB", 0, "", "LONG BINARY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Type) + " " + c.CharSet);
        // Each column is built with length 10 and precision 7. Both conversions must clear the
        // precision and the character set name.
        Column col(stInterBase, c.Type, 10);
        col.C->SubType = c.SubType;
        col.C->CharSetName = c.CharSet;
        col.C->Precision = 7;
        if (c.To == stMSSQL)
            ConvertFieldTypeToMSSQL(*col.C, true, "UTF8");
        else
            ConvertFieldTypeToASA(*col.C);
        EXPECT_EQ(DataTypeName(col.C->DataType), std::string(c.TypeAfter));
        EXPECT_EQ(col.C->CharSetName, "");
        EXPECT_EQ(col.C->Precision, 0);
    }
    struct Source {
        const char* Default;
        const char* Constraint;
    } const sources[] = {{"CURRENT_TIMESTAMP", "(getdate())"}, {"CURRENT_DATE", "(getdate())"}, {"((1))", "1"},
                         {"-1", "((-1))"}, {"'x'", "('x')"}};
    // CURRENT_TIMESTAMP and CURRENT_DATE both become (getdate()). Numbers and strings gain or lose
    // parentheses to fit the constraint form: "((1))" gives "1", "-1" gives "((-1))", and 'x'
    // gives ('x').
    for (const Source& s : sources) EXPECT_EQ(DefaultConstraintSource(s.Default), s.Constraint) << s.Default;
    // User types keep their length and precision.
    Column num(stInterBase, "NUMERIC");
    num.C->Precision = 15;
    num.C->Scale = 2;
    // Precision and scale are written in the type text.
    EXPECT_EQ(UserTypeText(*num.C), "NUMERIC(15,2)");
    Column nv(stInterBase, "NVARCHAR", 40);
    EXPECT_EQ(UserTypeText(*nv.C), "NVARCHAR(40)");
    Column i(stInterBase, "INTEGER");
    // INTEGER is written INT, with nothing after it.
    EXPECT_EQ(UserTypeText(*i.C), "INT");

    // A column's default becomes a default constraint of the MSSQL master.
    Comparison c;
    c.T().SetServerType(stMSSQL);
    TTblData* t = test::AddTable(c.M(), "T");
    test::AddCol(t, "C", dtTimeStamp).DefaultValue = "CURRENT_TIMESTAMP";
    // The master's column default must become a separate ctDefault constraint in the master's
    // lists.
    c.q.ConvertMasterToTarget();
    ASSERT_EQ(c.M().List(olConstraints).Count(), 1);
    const TDbObj* d = c.M().List(olConstraints).Obj(0);
    EXPECT_EQ(d->GetConstraintType(), ctDefault);
    EXPECT_EQ(d->Source(), "(getdate())");
    // The column's own default is emptied, so it is not written twice.
    EXPECT_EQ(t->Column(0)->DefaultValue, "");
    EXPECT_EQ(DataTypeName(t->Column(0)->DataType), std::string("DATETIME"));
}

TEST(ConvertToOtherDialects, PostgreSQL) {
    struct Case {
        const char* Type;
        int32_t Precision, Scale, SubType;
        const char* TypeAfter;
    } const cases[] = {
        {"VARCHAR2", 0, 0, 0, "VARCHAR"}, {"LONGTEXT", 0, 0, 0, "TEXT"},    {"BLOB", 0, 0, 1, "TEXT"},
        {"BLOB", 0, 0, 0, "BYTEA"},       {"NUMBER", 5, 2, 0, "NUMERIC"},   {"NUMBER", 9, 0, 0, "INTEGER"},
        {"NUMBER", 12, 0, 0, "BIGINT"},   {"NUMBER", 30, 0, 0, "NUMERIC"},  {"NUMBER", 0, 0, 0, "NUMERIC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Type) + " " + std::to_string(c.Precision));
        // The master is Oracle, and each case converts a single column with ConvertFieldTypeToPG.
        Column col(stOracle, c.Type);
        col.C->Precision = c.Precision;
        col.C->Scale = c.Scale;
        col.C->SubType = c.SubType;
        // A NUMBER with scale 0 gets an integer type by precision: 9 gives INTEGER and 12 gives
        // BIGINT, while 30 and 0 give NUMERIC. A scale of 2 also gives NUMERIC.
        ConvertFieldTypeToPG(*col.C);
        EXPECT_EQ(DataTypeName(col.C->DataType), std::string(c.TypeAfter));
    }
    Comparison c;
    c.M().SetServerType(stInterBase);
    c.T().SetServerType(stPostgreSQL);
    TTblData* plain = test::AddTable(c.M(), "ORDERS");
    test::AddCol(plain, "CREATED", dtTimeStamp).DefaultValue = "'NOW'";
    TTblData* quoted = test::AddTable(c.M(), "Mixed Case");
    // Converts names to lower case, moves tables into schema public, rewrites defaults and
    // switches the master's server type.
    c.q.ConvertMasterToTarget();
    EXPECT_EQ(plain->Name, "orders");
    EXPECT_EQ(plain->Schema, "public");
    EXPECT_EQ(plain->Column(0)->Name, "created");
    // The InterBase 'NOW' default becomes current_timestamp.
    EXPECT_EQ(plain->Column(0)->DefaultValue, "current_timestamp");
    // "Mixed Case" keeps its name exactly, spaces and capitals included.
    EXPECT_EQ(quoted->Name, "Mixed Case");
    EXPECT_EQ(c.M().ServerType(), stPostgreSQL);
    // The table is found under its new schema and lower-case name.
    EXPECT_NE(c.M().FindTable("public.orders"), nullptr);
}

TEST(ConvertToOtherDialects, SameDialectOracleDB2AndASELeaveTheMasterAlone) {
    // A same-dialect pair, and MSSQL to Oracle, DB2 or ASE, each run without any conversion.
    for (auto [from, to] : {std::pair{stInterBase, stInterBase}, std::pair{stMSSQL, stOracle}, std::pair{stMSSQL, stDB2},
                            std::pair{stMSSQL, stASE}}) {
        SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to));
        Comparison c;
        c.M().SetServerType(from);
        c.T().SetServerType(to);
        // The name is longer than 31 bytes, yet it must stay uncut because no Firebird conversion
        // runs.
        TTblData* t = test::AddTable(c.M(), "A_TABLE_NAME_LONGER_THAN_THIRTY_ONE");
        test::AddCol(t, "C", Code("MONEY"));
        c.q.ConvertMasterToTarget();
        EXPECT_EQ(c.M().ServerType(), from);
        EXPECT_EQ(t->Name, "A_TABLE_NAME_LONGER_THAN_THIRTY_ONE");
        EXPECT_EQ(DataTypeName(t->Column(0)->DataType), std::string("MONEY"));
        // No kind is removed from the comparison when no conversion takes place.
        EXPECT_EQ(c.q.CompareObjects, TCmpObjSetType::All());
    }
}

} // namespace
} // namespace qnl
