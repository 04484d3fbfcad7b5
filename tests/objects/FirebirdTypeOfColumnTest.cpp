// A column the master no longer has, named by a routine's parameter (TYPE OF COLUMN) or read by a
// package body, on real Firebird 3 databases: the server refuses to drop a column anything still
// names, so the routine must take the master's parameter list (the package the master's header)
// before the column goes. The target is read from its database and from the script that built
// it; the update script must run, the target must end equal to the master, and its rows stay.
#include "FirebirdCompare.h"
#include "tests/fixtures/ScriptFixtures.h"

#include "interbase/qnlScriptExtract.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace qnl;
using namespace qnl::test;

namespace {

struct TypeOfColumnCase {
    const char* Name;
    const char* TargetRoutines;  // the target's routines, in a SET TERM ^ block
    const char* MasterRoutines;  // the master's
};

const TypeOfColumnCase TypeOfColumnCases[] = {
    {"InputParameterWithACaller",
     "CREATE PROCEDURE P (A TYPE OF COLUMN T.X) RETURNS (R INTEGER) AS BEGIN R = A; SUSPEND; END^\n"
     "CREATE PROCEDURE Q RETURNS (R INTEGER) AS BEGIN SELECT R FROM P(1) INTO :R; SUSPEND; END^\n",
     "CREATE PROCEDURE P (A INTEGER) RETURNS (R INTEGER) AS BEGIN R = A; SUSPEND; END^\n"
     "CREATE PROCEDURE Q RETURNS (R INTEGER) AS BEGIN SELECT R FROM P(1) INTO :R; SUSPEND; END^\n"},
    {"OutputParameter",
     "CREATE PROCEDURE P RETURNS (R TYPE OF COLUMN T.X) AS BEGIN R = 1; SUSPEND; END^\n",
     "CREATE PROCEDURE P RETURNS (R INTEGER) AS BEGIN R = 1; SUSPEND; END^\n"},
    {"FunctionParameter",
     "CREATE FUNCTION F (A TYPE OF COLUMN T.X) RETURNS INTEGER AS BEGIN RETURN A; END^\n",
     "CREATE FUNCTION F (A INTEGER) RETURNS INTEGER AS BEGIN RETURN A; END^\n"},
    {"PackagedProcedureParameter",
     "CREATE PACKAGE PK AS BEGIN PROCEDURE P (A TYPE OF COLUMN T.X) RETURNS (R INTEGER); END^\n"
     "CREATE PACKAGE BODY PK AS BEGIN\n"
     "  PROCEDURE P (A TYPE OF COLUMN T.X) RETURNS (R INTEGER) AS BEGIN R = A; SUSPEND; END\nEND^\n",
     "CREATE PACKAGE PK AS BEGIN PROCEDURE P (A INTEGER) RETURNS (R INTEGER); END^\n"
     "CREATE PACKAGE BODY PK AS BEGIN\n"
     "  PROCEDURE P (A INTEGER) RETURNS (R INTEGER) AS BEGIN R = A; SUSPEND; END\nEND^\n"},
    // The header stays; the body alone reads the column.
    {"PackageBodyReadingTheColumn",
     "CREATE PACKAGE PK AS BEGIN FUNCTION F RETURNS INTEGER; END^\n"
     "CREATE PACKAGE BODY PK AS BEGIN\n"
     "  FUNCTION F RETURNS INTEGER AS BEGIN RETURN (SELECT MAX(X) FROM T); END\nEND^\n",
     "CREATE PACKAGE PK AS BEGIN FUNCTION F RETURNS INTEGER; END^\n"
     "CREATE PACKAGE BODY PK AS BEGIN\n"
     "  FUNCTION F RETURNS INTEGER AS BEGIN RETURN (SELECT MAX(C) FROM T); END\nEND^\n"},
    {"PackageBodyTheMasterLacks",
     "CREATE PACKAGE PK AS BEGIN FUNCTION F RETURNS INTEGER; END^\n"
     "CREATE PACKAGE BODY PK AS BEGIN\n"
     "  FUNCTION F RETURNS INTEGER AS BEGIN RETURN (SELECT MAX(X) FROM T); END\nEND^\n",
     "CREATE PACKAGE PK AS BEGIN FUNCTION F RETURNS INTEGER; END^\n"},
};

void PrintTo(const TypeOfColumnCase& C, std::ostream* Os) { *Os << C.Name; }

std::string Ddl(bool Master, const char* Routines) {
    return std::string("CREATE TABLE T (ID INTEGER, C INTEGER") + (Master ? "" : ", X INTEGER") + ");\n" +
           "SET TERM ^ ;\n" + Routines + "SET TERM ; ^\n";
}

const char* const Rows = "INSERT INTO T VALUES (1, 10, 100);\nINSERT INTO T VALUES (2, 20, 200);\nCOMMIT;\n";

std::vector<std::string> TableRows(const TempDatabase& Db) {
    return QueryRows(Db, "SELECT '<<' || ID || '|' || C || '>>' FROM T ORDER BY ID;");
}

class FirebirdTypeOfColumn : public ::testing::TestWithParam<std::tuple<TypeOfColumnCase, bool>> {};

TEST_P(FirebirdTypeOfColumn, RoutineLetsGoOfTheColumnBeforeItIsDropped) {
    const auto& [c, fromScript] = GetParam();
    const TempDatabase reference(Ddl(true, c.MasterRoutines));
    const TempDatabase target(Ddl(false, c.TargetRoutines));
    std::string out;
    ASSERT_EQ(RunSql(target, Rows, out), 0) << out;

    FirebirdComparison cmp(target.Path());
    ASSERT_TRUE(cmp.ReadMaster(reference.Path()));
    TIBScriptExtract scriptReader;  // declared after the comparison: lets go of the structure first
    if (fromScript) {
        const std::string file = target.Dir().File("target.sql");
        std::ofstream(file, std::ios::binary) << Ddl(false, c.TargetRoutines);
        scriptReader.SetDBStructure(&cmp.target);
        scriptReader.SetScriptFileName(file);
        ASSERT_TRUE(scriptReader.ExtractDatabase());
        cmp.target.Objs()->ConnectionOptions.DatabaseName = target.Path();
    } else {
        ASSERT_TRUE(cmp.ReadTarget());
    }
    cmp.q.Compare();
    ASSERT_EQ(cmp.errors, std::vector<std::string>{});
    const std::string script = cmp.Script();
    ASSERT_EQ(RunConnectingScript(target, script + "COMMIT;\n", out), 0) << script << out;

    EXPECT_EQ(ComparableExtract(target.Path()), ComparableExtract(reference.Path())) << script;
    EXPECT_EQ(TableRows(target), (std::vector<std::string>{"1|10", "2|20"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, FirebirdTypeOfColumn, ::testing::Combine(::testing::ValuesIn(TypeOfColumnCases), ::testing::Bool()),
                         [](const auto& Info) {
                             return std::string(std::get<0>(Info.param).Name) +
                                    (std::get<1>(Info.param) ? "_ScriptTarget" : "_DatabaseTarget");
                         });

} // namespace
