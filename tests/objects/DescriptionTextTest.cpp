// Description statements of every dialect and InterBase/Firebird mode, case by case, and the
// answers the kind classes give for them.
#include "objects/qnlComp_Ctr.h"
#include "objects/qnlComp_Exc.h"
#include "objects/qnlComp_Fnc.h"
#include "objects/qnlComp_Gnr.h"
#include "objects/qnlComp_Idx.h"
#include "objects/qnlComp_Prc.h"
#include "objects/qnlComp_Rol.h"
#include "objects/qnlComp_Tbl.h"
#include "tests/objects/ObjectsKit.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace qnl;
using namespace qnl::test;

namespace {

// Checks the description statements built for each server dialect and each InterBase/Firebird
// description mode against the exact text expected. A parameterized test turns each row of
// DescriptionCases into a plain object, plus an owner object when the row gives one, and compares
// what DescriptionStatement returns for that object and subject. Separate tests cover the MSSQL
// version and database-level prefixes, the MySQL column form, the subject each object kind reports
// about itself, and the switches that suppress a description. The rows also show how each dialect
// quotes the apostrophe in the shared description text.
const TIBSQLServerVersionType FB25 = st_Firebird_25, FB30 = st_Firebird_30, FB40 = st_Firebird_40,
                              IB2020 = st_InterBase_2020;
// These three modes only change the text for InterBase and Firebird before version 3. In the
// table, InterBase 2020 rows give ALTER DESCRIPTION and Firebird 3 and later rows give COMMENT ON,
// whichever mode the row names.
const TUpdateDescriptionType Sys = udSysTables, Dsc = udDescribe, Cmt = udComment;

// One object described with "it's". Owner and OwnerSchema fill the subject; with OwnerSchema set
// the owner is also an object of that schema.
struct DescriptionCase {
    // Case label. PrintTo prints it, and the assertion repeats it on failure, so a failing row can
    // be found by name.
    const char* What;
    TServerType Server;
    // Every row fills this field. Rows for other dialects pass FB30, and their expected text does
    // not depend on the value.
    TIBSQLServerVersionType Version;
    TUpdateDescriptionType Mode;
    // Picks the statement kind on its own. The test object is a plain TDbObj, so nothing in the
    // object's type overrides this class.
    TDescriptionClass Class;
    const char* Name;
    // The object's own schema. For MSSQL a table with an empty schema gives "", while "dbo" gives
    // a SCHEMA level.
    const char* Schema;
    // Used both as the subject's owner name and as the owner object's name. An empty owner makes
    // the ASA column row give "".
    const char* Owner;
    // When this is non-empty, the owner object is passed and its schema qualifies the name. For
    // example, the Oracle trigger row gives S.T.TRG with "S" and T.TRG with "".
    const char* OwnerSchema;
    // An empty string means the dialect has no description statement for that class, or leaves it
    // out in that mode.
    const char* Expected;
};

// clang-format off
const DescriptionCase DescriptionCases[] = {
    // ---- InterBase/Firebird before Firebird 3: the three modes ----
    {"system table: domain", stInterBase, FB25, Sys, dcDomain, "D", "", "", "",
     "UPDATE RDB$FIELDS SET RDB$DESCRIPTION = \r\n'it''s'\r\nWHERE RDB$FIELD_NAME = 'D'"},
    {"system table: view", stInterBase, FB25, Sys, dcView, "V", "", "", "",
     "UPDATE RDB$RELATIONS SET RDB$DESCRIPTION = \r\n'it''s'\r\nWHERE RDB$RELATION_NAME = 'V'"},
    {"system table: trigger", stInterBase, FB25, Sys, dcTrigger, "TRG", "", "T", "",
     "UPDATE RDB$TRIGGERS SET RDB$DESCRIPTION = \r\n'it''s'\r\nWHERE RDB$TRIGGER_NAME = 'TRG'"},
    {"system table: external function", stInterBase, FB25, Sys, dcExternalFunction, "F", "", "", "",
     "UPDATE RDB$FUNCTIONS SET RDB$DESCRIPTION = \r\n'it''s'\r\nWHERE RDB$FUNCTION_NAME = 'F'"},
    {"system table: role", stInterBase, FB25, Sys, dcRole, "R", "", "", "",
     "UPDATE RDB$ROLES SET RDB$DESCRIPTION = \r\n'it''s'\r\nWHERE RDB$ROLE_NAME = 'R'"},
    {"system table: index", stInterBase, FB25, Sys, dcIndex, "X", "", "T", "",
     "UPDATE RDB$INDICES SET RDB$DESCRIPTION = \r\n'it''s'\r\nWHERE RDB$INDEX_NAME = 'X'"},
    {"system table: generator", stInterBase, FB25, Sys, dcGenerator, "G", "", "", "",
     "UPDATE RDB$GENERATORS SET RDB$DESCRIPTION = \r\n'it''s'\r\nWHERE RDB$GENERATOR_NAME = 'G'"},
    {"system table: column", stInterBase, FB25, Sys, dcTableColumn, "C", "", "T", "",
     "UPDATE RDB$RELATION_FIELDS SET RDB$DESCRIPTION = \r\n'it''s'\r\nWHERE RDB$RELATION_NAME = 'T' AND RDB$FIELD_NAME = 'C'"},
    {"system table: parameter", stInterBase, FB25, Sys, dcProcedureParameter, "X", "", "P", "",
     "UPDATE RDB$PROCEDURE_PARAMETERS SET RDB$DESCRIPTION = \r\n'it''s'\r\nWHERE RDB$PROCEDURE_NAME = 'P' AND RDB$PARAMETER_NAME = 'X'"},
    {"system table: a constraint gets a comment", stInterBase, FB25, Sys, dcConstraint, "K", "", "T", "", "/* it's */"},
    {"DESCRIBE: domain", stInterBase, FB25, Dsc, dcDomain, "D", "", "", "", "DESCRIBE DOMAIN D\r\n'it''s'"},
    {"DESCRIBE: external function", stInterBase, FB25, Dsc, dcExternalFunction, "F", "", "", "", "DESCRIBE FUNCTION F\r\n'it''s'"},
    {"DESCRIBE: table column", stInterBase, FB25, Dsc, dcTableColumn, "C", "", "T", "", "DESCRIBE FIELD C TABLE T\r\n'it''s'"},
    {"DESCRIBE: view column", stInterBase, FB25, Dsc, dcViewColumn, "C", "", "V", "", "DESCRIBE FIELD C VIEW V\r\n'it''s'"},
    {"DESCRIBE: parameter", stInterBase, FB25, Dsc, dcProcedureParameter, "X", "", "P", "",
     "DESCRIBE PARAMETER X PROCEDURE P\r\n'it''s'"},
    {"DESCRIBE: no constraint", stInterBase, FB25, Dsc, dcConstraint, "K", "", "T", "", ""},
    {"DESCRIBE: no collation", stInterBase, FB25, Dsc, dcCollation, "CO", "", "", "", ""},
    {"COMMENT: function", stInterBase, FB25, Cmt, dcFunction, "F", "", "", "", "COMMENT ON FUNCTION F IS\r\n'it''s'"},
    {"COMMENT: external function", stInterBase, FB25, Cmt, dcExternalFunction, "F", "", "", "",
     "COMMENT ON EXTERNAL FUNCTION F IS\r\n'it''s'"},
    {"COMMENT: collation", stInterBase, FB25, Cmt, dcCollation, "CO", "", "", "", "COMMENT ON COLLATION CO IS\r\n'it''s'"},
    {"COMMENT: column", stInterBase, FB25, Cmt, dcTableColumn, "C", "", "T", "", "COMMENT ON COLUMN T.C IS\r\n'it''s'"},
    {"COMMENT: parameter", stInterBase, FB25, Cmt, dcProcedureParameter, "X", "", "P", "", "COMMENT ON PARAMETER P.X IS\r\n'it''s'"},
    {"COMMENT: no constraint", stInterBase, FB25, Cmt, dcConstraint, "K", "", "T", "", ""},
    // ---- InterBase 2020: ALTER DESCRIPTION whatever the mode ----
    {"IB 2020 column, system-table mode", stInterBase, IB2020, Sys, dcTableColumn, "C", "", "T", "",
     "ALTER DESCRIPTION FOR COLUMN T.C SET\r\n'it''s'"},
    {"IB 2020 column, DESCRIBE mode", stInterBase, IB2020, Dsc, dcTableColumn, "C", "", "T", "",
     "ALTER DESCRIPTION FOR COLUMN T.C SET\r\n'it''s'"},
    {"IB 2020 column, COMMENT mode", stInterBase, IB2020, Cmt, dcTableColumn, "C", "", "T", "",
     "ALTER DESCRIPTION FOR COLUMN T.C SET\r\n'it''s'"},
    {"IB 2020 function", stInterBase, IB2020, Cmt, dcFunction, "F", "", "", "", "ALTER DESCRIPTION FOR PROCEDURE F SET\r\n'it''s'"},
    {"IB 2020 parameter", stInterBase, IB2020, Dsc, dcProcedureParameter, "X", "", "P", "",
     "ALTER DESCRIPTION FOR PARAMETER P.X SET\r\n'it''s'"},
    {"IB 2020 constraint keeps the mode's comment", stInterBase, IB2020, Sys, dcConstraint, "K", "", "T", "", "/* it's */"},
    // ---- Firebird 3 and later: COMMENT ON whatever the mode ----
    {"Firebird 3 table, system-table mode", stInterBase, FB30, Sys, dcTable, "T", "", "", "", "COMMENT ON TABLE T IS\r\n'it''s'"},
    {"Firebird 3 exception, DESCRIBE mode", stInterBase, FB30, Dsc, dcException, "E", "", "", "", "COMMENT ON EXCEPTION E IS\r\n'it''s'"},
    {"Firebird 3 procedure parameter", stInterBase, FB30, Sys, dcProcedureParameter, "X", "", "P", "",
     "COMMENT ON PROCEDURE PARAMETER P.X IS\r\n'it''s'"},
    {"Firebird 3 function parameter", stInterBase, FB30, Dsc, dcFunctionParameter, "X", "", "F", "",
     "COMMENT ON FUNCTION PARAMETER F.X IS\r\n'it''s'"},
    {"Firebird 3 package", stInterBase, FB30, Sys, dcPackage, "PK", "", "", "", "COMMENT ON PACKAGE PK IS\r\n'it''s'"},
    {"Firebird 3 collation", stInterBase, FB30, Dsc, dcCollation, "CO", "", "", "", "COMMENT ON COLLATION CO IS\r\n'it''s'"},
    {"Firebird 3 has no constraint descriptions", stInterBase, FB30, Sys, dcConstraint, "K", "", "T", "", ""},
    {"Firebird 4 view column with quoted names", stInterBase, FB40, Dsc, dcViewColumn, "c", "", "v", "",
     "COMMENT ON COLUMN \"v\".\"c\" IS\r\n'it''s'"},

    // ---- ASA ----
    {"ASA procedure", stASA, FB30, Sys, dcProcedure, "P", "", "", "", "COMMENT ON PROCEDURE P IS\r\n'it''s'"},
    {"ASA generator", stASA, FB30, Sys, dcGenerator, "G", "", "", "", "COMMENT ON SEQUENCE G IS\r\n'it''s'"},
    {"ASA package", stASA, FB30, Sys, dcPackage, "PK", "", "", "", "COMMENT ON PACKAGE PK IS\r\n'it''s'"},
    {"ASA column", stASA, FB30, Sys, dcTableColumn, "C", "", "T", "", "COMMENT ON COLUMN T.C IS\r\n'it''s'"},
    {"ASA column without owner", stASA, FB30, Sys, dcTableColumn, "C", "", "", "", ""},
    {"ASA exception", stASA, FB30, Sys, dcException, "E", "", "", "", ""},
    // ---- Oracle ----
    {"Oracle domain is a type", stOracle, FB30, Sys, dcDomain, "D", "S", "", "", "COMMENT ON TYPE S.D IS\r\n'it''s'"},
    {"Oracle column of a table in a schema", stOracle, FB30, Sys, dcTableColumn, "C", "", "T", "S",
     "COMMENT ON COLUMN S.T.C IS\r\n'it''s'"},
    {"Oracle trigger of a table in a schema", stOracle, FB30, Sys, dcTrigger, "TRG", "", "T", "S",
     "COMMENT ON TRIGGER S.T.TRG IS\r\n'it''s'"},
    {"Oracle trigger of a table not read", stOracle, FB30, Sys, dcTrigger, "TRG", "", "T", "",
     "COMMENT ON TRIGGER T.TRG IS\r\n'it''s'"},
    {"Oracle exception: placeholder", stOracle, FB30, Sys, dcException, "E", "", "", "", "/* COMMENT ON... */"},
    {"Oracle parameter: placeholder", stOracle, FB30, Sys, dcProcedureParameter, "X", "", "P", "", "/* COMMENT ON... */"},
    // ---- MSSQL (2005 unless said; database level 0) ----
    {"MSSQL table", stMSSQL, FB30, Sys, dcTable, "T", "dbo", "", "",
     "exec sys.sp_addextendedproperty @name=N'MS_Description', @value=N'it''s', @level0type=N'SCHEMA', "
     "@level0name=N'dbo', @level1type=N'TABLE', @level1name=N'T'"},
    {"MSSQL table without schema", stMSSQL, FB30, Sys, dcTable, "T", "", "", "", ""},
    {"MSSQL column of a view", stMSSQL, FB30, Sys, dcViewColumn, "C", "", "V", "dbo",
     "exec sys.sp_addextendedproperty @name=N'MS_Description', @value=N'it''s', @level0type=N'SCHEMA', "
     "@level0name=N'dbo', @level1type=N'VIEW', @level1name=N'V', @level2type=N'COLUMN', @level2name=N'C'"},
    {"MSSQL function parameter", stMSSQL, FB30, Sys, dcFunctionParameter, "@x", "", "F", "dbo",
     "exec sys.sp_addextendedproperty @name=N'MS_Description', @value=N'it''s', @level0type=N'SCHEMA', "
     "@level0name=N'dbo', @level1type=N'FUNCTION', @level1name=N'F', @level2type=N'PARAMETER', @level2name=N'@x'"},
    {"MSSQL trigger without schema", stMSSQL, FB30, Sys, dcTrigger, "TRG", "", "T", "",
     "exec sys.sp_addextendedproperty @name=N'MS_Description', @value=N'it''s', @level0type=N'TRIGGER', "
     "@level0name=N'TRG'"},
    {"MSSQL trigger with schema", stMSSQL, FB30, Sys, dcTrigger, "TRG", "dbo", "T", "",
     "exec sys.sp_addextendedproperty @name=N'MS_Description', @value=N'it''s', @level0type=N'SCHEMA', "
     "@level0name=N'dbo', @level1type=N'TABLE', @level1name=N'T', @level2type=N'TRIGGER', @level2name=N'TRG'"},
    {"MSSQL index of a table", stMSSQL, FB30, Sys, dcIndex, "X", "dbo", "T", "",
     "exec sys.sp_addextendedproperty @name=N'MS_Description', @value=N'it''s', @level0type=N'SCHEMA', "
     "@level0name=N'dbo', @level1type=N'TABLE', @level1name=N'T', @level2type=N'INDEX', @level2name=N'X'"},
    {"MSSQL schema", stMSSQL, FB30, Sys, dcSchema, "s", "", "", "",
     "exec sys.sp_addextendedproperty @name=N'MS_Description', @value=N'it''s', @level0type=N'SCHEMA', "
     "@level0name=N's'"},
    {"MSSQL generator: none", stMSSQL, FB30, Sys, dcGenerator, "G", "dbo", "", "", ""},
    // ---- PostgreSQL ----
    {"PG column", stPostgreSQL, FB30, Sys, dcTableColumn, "c", "", "t", "s", "COMMENT ON COLUMN s.t.c IS 'it''s'"},
    {"PG view column: none", stPostgreSQL, FB30, Sys, dcViewColumn, "c", "", "v", "s", ""},
    {"PG constraint", stPostgreSQL, FB30, Sys, dcConstraint, "k", "s", "t", "", "COMMENT ON CONSTRAINT k ON s.t IS 'it''s'"},
    {"PG trigger of a table in a schema", stPostgreSQL, FB30, Sys, dcTrigger, "trg", "", "t", "s",
     "COMMENT ON TRIGGER trg ON s.t IS 'it''s'"},
    {"PG sequence", stPostgreSQL, FB30, Sys, dcGenerator, "g", "s", "", "", "COMMENT ON SEQUENCE s.g IS 'it''s'"},
    {"PG schema", stPostgreSQL, FB30, Sys, dcSchema, "s", "", "", "", "COMMENT ON SCHEMA s IS 'it''s'"},
    {"PG role: none", stPostgreSQL, FB30, Sys, dcRole, "r", "", "", "", ""},
    // ---- MySQL ----
    {"MySQL table", stMySQL, FB30, Sys, dcTable, "t", "", "", "", "ALTER TABLE `t` COMMENT = 'it\\'s'"},
    {"MySQL view column: none", stMySQL, FB30, Sys, dcViewColumn, "c", "", "v", "", ""},
    {"MySQL index: none", stMySQL, FB30, Sys, dcIndex, "x", "", "t", "", ""},
    // ---- no description forms ----
    {"DB2 table", stDB2, FB30, Sys, dcTable, "T", "S", "", "", ""},
    {"ASE table", stASE, FB30, Sys, dcTable, "T", "dbo", "", "", ""},
};
// clang-format on

void PrintTo(const DescriptionCase& C, std::ostream* Os) { *Os << C.What; }

// Empty fixture. Every input comes from the current DescriptionCases row through GetParam.
class DescriptionText : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(DescriptionText, Is) {
    const DescriptionCase& c = GetParam();
    // Sets up one comparison side for the row's server type and InterBase/Firebird version.
    OneSide side(c.Server, c.Version);
    // The mode is set for every row, including non-InterBase dialects, so those rows also check
    // that the mode has no effect on their output.
    side.Objs().IBServerOptions.IBCompareOptions.UpdateDescriptionMode = c.Mode;
    // Pins the MSSQL version to 2005 so the "exec sys." rows do not depend on OneSide's default
    // version.
    side.Objs().MSSQLServerOptions.SQLServerVersion = st_MSSQL2005;
    TDbObj obj(&side.Objs());
    obj.Name = c.Name;
    obj.Schema = c.Schema;
    obj.SetDescription("it's");
    TDbObj owner(&side.Objs());
    owner.Name = c.Owner;
    owner.Schema = c.OwnerSchema;
    // A non-empty OwnerSchema (its first character is non-zero) passes the owner object. Otherwise
    // the subject gets only the owner name. OwnerSchema must never be null, and the owner object
    // lives until after the call on the next line.
    TDescriptionSubject subject(c.Class, c.Owner, *c.OwnerSchema ? &owner : nullptr);
    EXPECT_EQ(DescriptionStatement(obj, subject), c.Expected) << c.What;
}

// Test names use the row index, as in case0 and case1, because the What labels contain spaces and
// colons that gtest does not allow in names. PrintTo still shows the label as the parameter value.
INSTANTIATE_TEST_SUITE_P(Dialects, DescriptionText, ::testing::ValuesIn(DescriptionCases),
                         [](const ::testing::TestParamInfo<DescriptionCase>& I) { return "case" + std::to_string(I.index); });

// Checks the MSSQL details the table keeps fixed: no statement before 2005, a procedure prefix
// that depends on the database level, and the XML schema collection level.
TEST(DescriptionText, MSSQLVersionAndDatabaseLevel) {
    OneSide side(stMSSQL);
    TDbObj t(&side.Objs());
    t.Name = "T";
    t.Schema = "dbo";
    t.SetDescription("d");
    TMSSQLServerOptions& o = side.Objs().MSSQLServerOptions;
    o.SQLServerVersion = st_MSSQL2000;
    // With SQL Server 2000 the same table gives no statement at all. {dcTable} builds a subject
    // with only a class, so there is no owner.
    EXPECT_EQ(DescriptionStatement(t, {dcTable}), "");
    o.SQLServerVersion = st_MSSQL2008;
    // With version 2008, levels 80 and 90 call the procedure through dbo., while level 100 calls
    // it through sys.
    for (const auto& [level, head] : {std::pair{80, "exec dbo."}, std::pair{90, "exec dbo."}, std::pair{100, "exec sys."}})
    {
        o.MSSQLDatabaseOptions.DatabaseLevel = level;
        // Calling rfind with position 0 can only match at the start, so comparing the result to 0
        // checks for a prefix without fixing the rest of the text.
        EXPECT_EQ(DescriptionStatement(t, {dcTable}).rfind(head, 0), 0u) << level;
    }
    TDescriptionSubject xml(dcDomain);
    // With this flag, a dcDomain subject is written as an XML SCHEMA COLLECTION at level 1, under
    // the object's own name T.
    xml.XmlSchemaCollection = true;
    EXPECT_NE(DescriptionStatement(t, xml).find("@level1type=N'XML SCHEMA COLLECTION', @level1name=N'T'"),
              std::string::npos);
}

// A MySQL column comment has to repeat the whole column definition through MODIFY COLUMN.
TEST(DescriptionText, MySQLColumnCarriesItsDefinition) {
    OneSide side(stMySQL);
    TTblData t(&side.Objs());
    t.Name = "t";
    auto c = std::make_unique<TFldData>(&side.Objs(), &t);
    c->Name = "c";
    // The owner name is set by hand to match the table name, so the statement names table `t`.
    c->OwnerName = "t";
    c->DataType = dtInteger;
    c->Nullable = false;
    c->SetDescription("it's");
    // AddColumn takes ownership of the new column and returns a raw pointer to it, which is used
    // here after the move.
    TFldData* col = t.AddColumn(std::move(c));
    // The expected text is built from GetColumnSQL, so this test pins only the MODIFY COLUMN
    // wrapper and the backslash-escaped comment, not the type text.
    EXPECT_EQ(col->GetDescriptionSQL(), "ALTER TABLE `t` MODIFY COLUMN `c` " + col->GetColumnSQL() + " COMMENT 'it\\'s'");
}

// Every kind built so far answers its class, so its description is written in every dialect.
TEST(DescriptionText, KindsAnswerTheirClass) {
    // Default server settings are enough here, since only the subject that each object reports is
    // checked, not any SQL.
    OneSide side;
    TObjs& o = side.Objs();
    TTblData table(&o);
    table.Name = "T";
    TFldData* column = table.AddColumn(std::make_unique<TFldData>(&o, &table));
    column->Name = "C";
    TPrcData proc(&o), func(&o);
    proc.Name = "P";
    func.Name = "F";
    func.IsFunction = true;
    TFldData* procParam = proc.AddInputParam("X", dtInteger);
    TFldData* funcParam = func.AddInputParam("X", dtInteger);
    TExcData exc(&o);
    TGnrData gen(&o, nullptr);
    TIdxData idx(&o);
    idx.TableName = "T";
    TCtrData ctr(&o);
    ctr.SetTableName("T");
    TSchData sch(&o);
    TFldData loose(&o, nullptr);  // a typed name that belongs to no table, view or routine
    TUdfData udf(&o);
    TRolData role(&o), user(&o);
    // A user differs from a role only by RoleKind, and it reports dcNone where a role reports
    // dcRole.
    user.RoleKind = rkUser;
    TGntData grant(&o);
    struct Row {
        TDbObj* Obj;
        TDescriptionClass Class;
        const char* Owner;
    };
    // Each row lists an object, the class it should report, and the owner name it should report.
    // The dcNone rows are the loose field, the UDF return field, the user and the grant.
    for (const Row& r : {Row{&table, dcTable, ""}, Row{column, dcTableColumn, "T"}, Row{&proc, dcProcedure, ""},
                         Row{&func, dcFunction, ""}, Row{procParam, dcProcedureParameter, "P"},
                         Row{funcParam, dcFunctionParameter, "F"}, Row{&exc, dcException, ""},
                         Row{&gen, dcGenerator, ""}, Row{&idx, dcIndex, "T"}, Row{&ctr, dcConstraint, "T"},
                         Row{&sch, dcSchema, ""}, Row{&loose, dcNone, ""}, Row{&udf, dcExternalFunction, ""},
                         Row{udf.ReturnField.get(), dcNone, ""}, Row{&role, dcRole, ""}, Row{&user, dcNone, ""},
                         Row{&grant, dcNone, ""}}) {
        // The owner names come from different places: the table the column was added to, the
        // routine that got the parameter, the index's TableName, and the name passed to the
        // constraint's SetTableName.
        const TDescriptionSubject s = r.Obj->GetDescriptionSubject();
        EXPECT_EQ(s.Class, r.Class) << r.Obj->ClassName() << " " << r.Obj->Name;
        EXPECT_EQ(s.OwnerName, r.Owner) << r.Obj->ClassName() << " " << r.Obj->Name;
    }
}

// Each of the two gates on its own blanks the description. Afterwards, a description placed inside
// a comment is checked for how it ends.
TEST(DescriptionText, GatesAndCommentEnd) {
    OneSide side(stInterBase, st_Firebird_25);
    TExcData e(&side.Objs());
    e.Name = "E";
    e.SetDescription("x");
    // With descriptions excluded from the compared objects, an exception that has a description
    // still gives "".
    side.Objs().CompareObjects.Exclude(coDescription);
    EXPECT_EQ(e.GetDescriptionSQL(), "");
    // Descriptions are included again first, so the next check shows that NoScript alone
    // suppresses the text.
    side.Objs().CompareObjects.Include(coDescription);
    e.NoScript = true;
    EXPECT_EQ(e.GetDescriptionSQL(), "");

    // A description put into a comment cannot end it early and run the rest as SQL.
    TCtrData k(&side.Objs());
    k.SetDescription("a*/ DROP TABLE T; /* b **/");
    EXPECT_EQ(k.GetDescriptionSQL(), "/* a* / DROP TABLE T; /* b ** / */");
}

} // namespace
