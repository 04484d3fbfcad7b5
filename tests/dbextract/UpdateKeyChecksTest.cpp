// The executor's look at the target's rows before it runs an update that adds or fills under a
// key, unique key, unique index or reference: each pair is compared by both roads (from the
// databases, and from isql's extracts of them), and the script then runs by isql on one copy of
// the target and by the executor on another. Where Firebird refuses a statement, the executor
// refuses the whole script before anything changes; where isql runs it whole, so does the
// executor, and the target is the master's.
#include "fixtures/FbFixture.h"
#include "fixtures/ScriptFixtures.h"
#include "fixtures/UpdateRoads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qnl {
namespace {

using test::TempDatabase;
using Lines = std::vector<std::string>;

std::string KeyDatabaseText(const std::string& File, const std::string& Ddl) {
    return "CREATE DATABASE '" + File + "' USER 'SYSDBA' DEFAULT CHARACTER SET UTF8;\n" + Ddl;
}

bool ScriptSays(const std::string& Script, const std::string& Text) { return Script.find(Text) != std::string::npos; }

std::string ExtractByIsql(const std::string& DatabasePath) {
    std::string out;
    EXPECT_EQ(test::RunIsql("-x -user SYSDBA '" + DatabasePath + "'", out), 0) << out;
    return out;
}

// A pair and what its update must do. Errors empty: isql and the executor run it whole. Else
// Firebird refuses a statement of it (isql stops there), and the executor refuses the script
// before it runs anything, with exactly these errors (in any order). Warnings stand in the
// script. DatabasesOnly: the sides are read from the databases alone (isql's extract does not
// keep what the pair is about: an index's inactive state).
struct KeyPair {
    const char* What;
    std::string Master, Target;  // Target: its rows too
    std::string Rows;            // a query whose "<<...>>" rows the refused run must keep
    Lines Warnings, Errors;
    bool DatabasesOnly = false;
};

// The rows Select marks in the database at Path.
Lines RowsOf(const TempDatabase& Db, const std::string& Path, const std::string& Select) {
    std::string out;
    if (test::RunIsqlScript(Db.Dir(), "-q -user SYSDBA '" + Path + "'", Select, out) != 0) return {"isql failed: " + out};
    return test::Marked(out);
}

void ExpectByIsqlAndExecutor(const KeyPair& P) {
    SCOPED_TRACE(P.What);
    test::PrepareFirebirdEnvironment();
    const TempDatabase master(test::CompleteScript{KeyDatabaseText("master.fdb", P.Master)});
    const TempDatabase target(test::CompleteScript{KeyDatabaseText("target.fdb", P.Target)});
    const std::string masterScript = master.Dir().File("master.sql"), targetScript = target.Dir().File("target.sql");
    std::ofstream(masterScript, std::ios::binary) << ExtractByIsql(master.Path());
    std::ofstream(targetScript, std::ios::binary) << ExtractByIsql(target.Path());
    const std::string schemaBefore = test::ExtractSchema(target.Path());
    const Lines rowsBefore = RowsOf(target, target.Path(), P.Rows);
    Lines expected = P.Errors;
    std::sort(expected.begin(), expected.end());
    const std::string byIsql = target.Dir().File("isql.fdb"), byExecutor = target.Dir().File("executor.fdb");
    for (const bool scripts : {false, true}) {
        if (scripts && P.DatabasesOnly) break;
        SCOPED_TRACE(scripts ? "read from isql's extracts" : "read from the databases");
        const Lines& warnings = P.Warnings;
        for (const std::string& copy : {byIsql, byExecutor})
            std::filesystem::copy_file(target.Path(), copy, std::filesystem::copy_options::overwrite_existing);
        // isql, on its copy.
        {
            test::UpdateComparison c(byIsql);
            scripts ? c.Compare(masterScript, true, targetScript, true) : c.Compare(master.Path(), false, byIsql, false);
            ASSERT_EQ(c.ErrorText(), "");
            const std::string script = c.Script();
            for (const std::string& w : warnings) EXPECT_TRUE(ScriptSays(script, w)) << w << "\n" << script;
            std::string out;
            const int rc = test::RunConnectingScript(target, script + "COMMIT;\n", out);
            if (expected.empty()) {
                EXPECT_EQ(rc, 0) << script << out;
                EXPECT_EQ(test::ExtractDiff(byIsql, master.Path()), "") << script;
            } else {
                EXPECT_NE(rc, 0) << "Firebird took the script whole:\n" << script;
            }
        }
        // The executor, on the other.
        test::UpdateComparison c(byExecutor);
        scripts ? c.Compare(masterScript, true, targetScript, true) : c.Compare(master.Path(), false, byExecutor, false);
        ASSERT_EQ(c.ErrorText(), "");
        const bool ran = c.Execute();
        Lines errors = c.Errors;
        std::sort(errors.begin(), errors.end());
        EXPECT_EQ(errors, expected) << c.Log << c.Script();
        if (expected.empty()) {
            EXPECT_TRUE(ran);
            EXPECT_EQ(test::ExtractDiff(byExecutor, master.Path()), "") << c.Script();
            test::UpdateComparison again(byExecutor);
            EXPECT_EQ(again.Compare(master.Path(), false, byExecutor, false), Lines{}) << again.Script();
        } else {
            EXPECT_FALSE(ran);
            EXPECT_EQ(test::ExtractSchema(byExecutor), schemaBefore) << c.Log;
            EXPECT_EQ(RowsOf(target, byExecutor, P.Rows), rowsBefore);
        }
    }
}

// A key the script drops and adds back around fills of its columns is checked as it is added
// back, over the rows both fills have made; the check made at the first fill sees only that one.
TEST(UpdateKeyChecks, AKeyDroppedAndAddedBackIsCheckedOverTheRowsAsItComesBack) {
    ExpectByIsqlAndExecutor(
        {"the filled rows break the key",
         "CREATE TABLE TC (ID INTEGER NOT NULL PRIMARY KEY, A INTEGER DEFAULT 1 NOT NULL, B INTEGER DEFAULT 2 NOT NULL, "
         "CONSTRAINT UQ_AB UNIQUE (A, B));\n",
         "CREATE TABLE TC (ID INTEGER NOT NULL PRIMARY KEY, A INTEGER, B INTEGER, CONSTRAINT UQ_AB UNIQUE (A, B));\n"
         "COMMIT;\nINSERT INTO TC VALUES (1, NULL, NULL);\nINSERT INTO TC VALUES (2, 1, 2);\nCOMMIT;\n",
         "SELECT '<<' || ID || '|' || COALESCE(A, '-') || '|' || COALESCE(B, '-') || '>>' FROM TC;\n",
         {},
         {"Table TC holds a row that breaks constraint UQ_AB (A = 1, B = 2) as the script makes it: the server would "
          "refuse it."}});
}

// A key over several columns exempts only the rows whose key columns are all NULL: (1, NULL)
// twice breaks it, as Firebird has it.
TEST(UpdateKeyChecks, RowsEqualButForNullsInSomeKeyColumnsBreakAKey) {
    ExpectByIsqlAndExecutor(
        {"a new unique key over rows equal but for NULL",
         "CREATE TABLE TP (ID INT NOT NULL PRIMARY KEY, A INT, B INT, CONSTRAINT UQ_P UNIQUE (A, B));\n",
         "CREATE TABLE TP (ID INT NOT NULL PRIMARY KEY, A INT, B INT);\nCOMMIT;\n"
         "INSERT INTO TP VALUES (1, NULL, NULL);\nINSERT INTO TP VALUES (2, NULL, NULL);\n"
         "INSERT INTO TP VALUES (3, 1, NULL);\nINSERT INTO TP VALUES (4, 1, NULL);\nCOMMIT;\n",
         "SELECT '<<' || ID || '>>' FROM TP;\n",
         {"WARNING: constraint UQ_P is added over the rows of TP: the server refuses it where a row breaks it"},
         {"Table TP holds a row that breaks constraint UQ_P (A = 1, B = NULL) as the script makes it: the server would "
          "refuse it."}});
}

// A key made after the script gives its text column another collation compares the rows in
// that one: 'a' and 'A' are one value case-blind and two otherwise, whichever the target has now.
TEST(UpdateKeyChecks, AKeyReadsTextInTheCollationTheScriptGivesIt) {
    auto table = [](const std::string& Name, const std::string& Collation, const std::string& Key, const std::string& Rows) {
        return "CREATE DOMAIN D_" + Name + " AS VARCHAR(10) COLLATE " + Collation + ";\nCREATE TABLE " + Name +
               " (ID INT, S D_" + Name + ", P VARCHAR(10) COLLATE " + Collation + Key + ");\n" + Rows;
    };
    auto rows = [](const std::string& Name) {
        return "COMMIT;\nINSERT INTO " + Name + " VALUES (1, 'A', 'B');\nINSERT INTO " + Name + " VALUES (2, 'a', 'b');\nCOMMIT;\n";
    };
    // Case-blind now, not after the script: Firebird takes both keys.
    ExpectByIsqlAndExecutor({"keys over text whose collation stops being case-blind",
                             table("TF", "UNICODE", ", CONSTRAINT UQ_TF UNIQUE (S), CONSTRAINT UQ_TF2 UNIQUE (P)", ""),
                             table("TF", "UNICODE_CI", "", rows("TF")), "", {}, {}});
    // The other way round: Firebird refuses them.
    ExpectByIsqlAndExecutor(
        {"keys over text whose collation becomes case-blind",
         table("TG", "UNICODE_CI", ", CONSTRAINT UQ_TG UNIQUE (S), CONSTRAINT UQ_TG2 UNIQUE (P)", ""),
         table("TG", "UNICODE", "", rows("TG")), "SELECT '<<' || ID || S || P || '>>' FROM TG;\n",
         {"WARNING: constraint UQ_TG is added over the rows of TG"},
         {"Table TG holds a row that breaks constraint UQ_TG (S = 'a') as the script makes it: the server would "
          "refuse it.",
          "Table TG holds a row that breaks constraint UQ_TG2 (P = 'b') as the script makes it: the server would "
          "refuse it."}});
}

// A unique index is a key too: a value given to NULL rows under one, a new one, one made again
// from an expression and one switched on, each over rows that break it.
TEST(UpdateKeyChecks, UniqueIndicesOverRowsThatBreakThemAreRefusedBeforeTheRun) {
    ExpectByIsqlAndExecutor(
        {"unique indices over rows that break them",
         "CREATE TABLE TK (ID INT, U INT DEFAULT 0 NOT NULL);\nCREATE UNIQUE INDEX UX_TK ON TK (U);\n"
         "CREATE TABLE TN (ID INT, U INT);\nCREATE UNIQUE INDEX UX_TN ON TN (U);\n"
         "CREATE TABLE TE (ID INT, S VARCHAR(5));\nCREATE UNIQUE INDEX UX_TE ON TE COMPUTED BY (UPPER(S));\n",
         "CREATE TABLE TK (ID INT, U INT);\nCREATE UNIQUE INDEX UX_TK ON TK (U);\n"
         "CREATE TABLE TN (ID INT, U INT);\nCREATE TABLE TE (ID INT, S VARCHAR(5));\nCOMMIT;\n"
         "INSERT INTO TK VALUES (1, NULL);\nINSERT INTO TK VALUES (2, 0);\n"
         "INSERT INTO TN VALUES (1, 5);\nINSERT INTO TN VALUES (2, 5);\n"
         "INSERT INTO TE VALUES (1, 'e');\nINSERT INTO TE VALUES (2, 'E');\nCOMMIT;\n",
         "SELECT '<<K' || ID || '|' || COALESCE(U, '-') || '>>' FROM TK;\n",
         {"WARNING: the value 0 given to the rows of TK.U that hold NULL may break unique index UX_TK: the server "
          "refuses it where it does",
          "WARNING: unique index UX_TN is added over the rows of TN: the server refuses it where a row breaks it",
          "WARNING: unique index UX_TE is added over the rows of TE"},
         {"Table TK holds a row that breaks unique index UX_TK (U = 0) as the script makes it: the server would refuse "
          "it.",
          "Table TN holds a row that breaks unique index UX_TN (U = 5) as the script makes it: the server would refuse "
          "it.",
          "Table TE holds a row that breaks unique index UX_TE (KEY = 'E') as the script makes it: the server would "
          "refuse it."}});
    const std::string switchedOn = "CREATE TABLE TA (ID INT, U INT);\nCREATE UNIQUE INDEX UX_TA ON TA (U);\n";
    ExpectByIsqlAndExecutor({"a unique index switched on over rows that break it", switchedOn,
                             switchedOn + "ALTER INDEX UX_TA INACTIVE;\nCOMMIT;\n"
                                          "INSERT INTO TA VALUES (1, 7);\nINSERT INTO TA VALUES (2, 7);\nCOMMIT;\n",
                             "SELECT '<<' || ID || '|' || U || '>>' FROM TA;\n",
                             {"WARNING: unique index UX_TA is added over the rows of TA"},
                             {"Table TA holds a row that breaks unique index UX_TA (U = 7) as the script makes it: the "
                              "server would refuse it."},
                             true});
}

// A unique index over a computed column reads the rows as the script makes them through it: a
// new one reads the computed column, and one in force under a fill of a column the computed
// column reads is foreseen as one over the filled column itself. Rows that break them are
// refused before the run; rows that keep them let it go on.
TEST(UpdateKeyChecks, UniqueIndicesReadingComputedColumnsAreCheckedThroughThem) {
    const std::string t6 = "CREATE TABLE T6 (ID INTEGER NOT NULL PRIMARY KEY, S VARCHAR(5), CS COMPUTED BY (UPPER(S)));\n";
    const auto t22 = [](const std::string& S) {
        return "CREATE TABLE T22 (ID INTEGER NOT NULL PRIMARY KEY, S VARCHAR(5)" + S +
               ", CS COMPUTED BY (UPPER(S)));\nCREATE UNIQUE INDEX UX_T22 ON T22 COMPUTED BY (CS);\n";
    };
    const std::string master = t6 + "CREATE UNIQUE INDEX UX_T6 ON T6 COMPUTED BY (CS);\nCREATE TABLE NEW6 (ID INTEGER);\n" +
                               t22(" DEFAULT 'x' NOT NULL") + "CREATE TABLE NEW22 (ID INTEGER);\n";
    const auto target = [&](const std::string& T22Second) {
        return t6 + t22("") + "COMMIT;\nINSERT INTO T6 (ID, S) VALUES (1, 'e');\nINSERT INTO T6 (ID, S) VALUES (2, " +
               (T22Second == "'X'" ? std::string("'E'") : std::string("'f'")) +
               ");\nINSERT INTO T22 (ID, S) VALUES (1, NULL);\nINSERT INTO T22 (ID, S) VALUES (2, " + T22Second +
               ");\nCOMMIT;\n";
    };
    const Lines warnings{"WARNING: unique index UX_T6 is added over the rows of T6: the server refuses it where a row breaks it",
                         "WARNING: the value 'x' given to the rows of T22.S that hold NULL may break unique index UX_T22: "
                         "the server refuses it where it does"};
    ExpectByIsqlAndExecutor(
        {"rows that break them", master, target("'X'"),
         "SELECT '<<' || ID || '|' || COALESCE(S, '-') || '>>' FROM T22;\n", warnings,
         {"Table T6 holds a row that breaks unique index UX_T6 (KEY = 'E') as the script makes it: the server would "
          "refuse it.",
          "Table T22 holds a row that breaks unique index UX_T22 (KEY = 'X') as the script makes it: the server would "
          "refuse it."}});
    ExpectByIsqlAndExecutor({"rows that keep them", master, target("'y'"), "", warnings, {}});
}

// A value given to NULL rows is checked against the checks in force when the script gives it: a
// table's check over the column, and the check of the column's domain, whether the domain's
// columns are filled (the domain made NOT NULL) or the column's own NULL rows.
TEST(UpdateKeyChecks, FillsAreCheckedAgainstTheChecksInForce) {
    const auto table = [](const std::string& N, const std::string& Check) {
        return "CREATE TABLE T" + N + " (ID INTEGER NOT NULL PRIMARY KEY, C D" + N + Check + ");\nCREATE TABLE NEW" + N +
               " (ID INTEGER);\n";
    };
    const auto rows = [](const std::string& N, const std::string& Second) {
        return "CREATE TABLE T" + N + " (ID INTEGER NOT NULL PRIMARY KEY, C D" + N + "%);\nCOMMIT;\nINSERT INTO T" + N +
               " VALUES (1, NULL);\nINSERT INTO T" + N + " VALUES (2, " + Second + ");\nCOMMIT;\n";
    };
    const auto tableRows = [&](const std::string& N, const std::string& Check, const std::string& Second) {
        std::string r = rows(N, Second);
        return r.replace(r.find('%'), 1, Check);
    };
    const std::string tableCheck = ", CONSTRAINT CK_T19 CHECK (C IS NULL OR C > 5)";
    // A table's check; the domain's.
    ExpectByIsqlAndExecutor(
        {"a table's check over a domain's filled column",
         "CREATE DOMAIN D19 INTEGER DEFAULT 0 NOT NULL;\n" + table("19", tableCheck),
         "CREATE DOMAIN D19 INTEGER;\n" + tableRows("19", tableCheck, "10"),
         "SELECT '<<' || ID || '|' || COALESCE(C, '-') || '>>' FROM T19;\n",
         {"WARNING: the value 0 given to the rows of T19.C that hold NULL may break constraint CK_T19: the server "
          "refuses it where it does"},
         {"Table T19 holds a row that breaks constraint CK_T19 (ID = 1) as the script makes it: the server would refuse "
          "it."}});
    ExpectByIsqlAndExecutor(
        {"a domain's check over its filled columns",
         "CREATE DOMAIN D20 INTEGER DEFAULT 0 NOT NULL CHECK (VALUE > 5);\n" + table("20", ""),
         "CREATE DOMAIN D20 INTEGER CHECK (VALUE > 5);\n" + tableRows("20", "", "10"),
         "SELECT '<<' || ID || '|' || COALESCE(C, '-') || '>>' FROM T20;\n",
         {"WARNING: the value 0 given to the rows of T20.C that hold NULL may break the check of domain D20: the server "
          "refuses it where it does"},
         {"Table T20 holds a row that breaks the check of domain D20 (ID = 1) as the script makes it: the server would "
          "refuse it."}});
    // A column's own fill, under a check of its table and one of its domain; then values that
    // keep both checks: the run goes on.
    const auto columns = [](const std::string& Default) {
        return "CREATE DOMAIN D21 INTEGER CHECK (VALUE > 5);\nCREATE TABLE T21 (ID INTEGER NOT NULL PRIMARY KEY, C D21" +
               Default + ");\nCREATE TABLE T23 (ID INTEGER NOT NULL PRIMARY KEY, C INTEGER" + Default +
               ", CONSTRAINT CK_T23 CHECK (C IS NULL OR C > 5));\n";
    };
    const std::string columnRows = "COMMIT;\nINSERT INTO T21 VALUES (1, NULL);\nINSERT INTO T21 VALUES (2, 10);\n"
                                   "INSERT INTO T23 VALUES (1, NULL);\nINSERT INTO T23 VALUES (2, 10);\nCOMMIT;\n";
    ExpectByIsqlAndExecutor(
        {"checks over a column's own fill", columns(" DEFAULT 0 NOT NULL") + "CREATE TABLE NEW21 (ID INTEGER);\n",
         columns("") + columnRows, "SELECT '<<' || ID || '|' || COALESCE(C, '-') || '>>' FROM T21;\n",
         {"WARNING: the value 0 given to the rows of T21.C that hold NULL may break the check of domain D21",
          "WARNING: the value 0 given to the rows of T23.C that hold NULL may break constraint CK_T23"},
         {"Table T21 holds a row that breaks the check of domain D21 (ID = 1) as the script makes it: the server would "
          "refuse it.",
          "Table T23 holds a row that breaks constraint CK_T23 (ID = 1) as the script makes it: the server would refuse "
          "it."}});
    ExpectByIsqlAndExecutor({"fills that keep the checks", columns(" DEFAULT 7 NOT NULL") + "CREATE TABLE NEW21 (ID INTEGER);\n",
                             columns("") + columnRows, "",
                             {"may break the check of domain D21", "may break constraint CK_T23"}, {}});
}

// Fills the master's keys accept run whole: a fill under a unique index the master changes comes
// after the index's drop, and a parent's key fill before its children's reference fills,
// whichever way the tables' names sort.
TEST(UpdateKeyChecks, FillsComeAfterTheKeysTheMasterChangesAndParentsBeforeChildren) {
    ExpectByIsqlAndExecutor(
        {"a fill under a unique index the master widens",
         "CREATE TABLE T4 (ID INTEGER NOT NULL PRIMARY KEY, U INTEGER DEFAULT 0 NOT NULL);\n"
         "CREATE UNIQUE INDEX UX_T4 ON T4 (U, ID);\n",
         "CREATE TABLE T4 (ID INTEGER NOT NULL PRIMARY KEY, U INTEGER);\nCREATE UNIQUE INDEX UX_T4 ON T4 (U);\nCOMMIT;\n"
         "INSERT INTO T4 VALUES (1, NULL);\nINSERT INTO T4 VALUES (2, 0);\nCOMMIT;\n",
         "", {}, {}});
    for (const auto& [parent, child] : {std::pair<std::string, std::string>{"P5", "C5"}, {"A5", "Z5"}}) {
        const auto tables = [&](const std::string& Fill) {
            return "CREATE TABLE " + parent + " (ID INTEGER NOT NULL PRIMARY KEY, K INTEGER" + Fill + ", CONSTRAINT UQ_" +
                   parent + " UNIQUE (K));\nCREATE TABLE " + child + " (ID INTEGER NOT NULL PRIMARY KEY, R INTEGER" + Fill +
                   ", CONSTRAINT FK_" + child + " FOREIGN KEY (R) REFERENCES " + parent + " (K));\n";
        };
        ExpectByIsqlAndExecutor({"a parent's key and its child's reference filled", tables(" DEFAULT 1 NOT NULL"),
                                 tables("") + "COMMIT;\nINSERT INTO " + parent + " VALUES (1, NULL);\nINSERT INTO " + child +
                                     " VALUES (1, NULL);\nCOMMIT;\n",
                                 "", {}, {}});
    }
}

// A check made after the script changes a column's type to another kind reads the values as the
// type change converts them: a date compared to a text once the column is one runs whole, where
// the date itself could not be compared to the text; and so does a filled date made a timestamp.
TEST(UpdateKeyChecks, ACheckMadeAfterATypeChangeReadsTheConvertedValues) {
    ExpectByIsqlAndExecutor({"a check over a date made a text",
                             "CREATE TABLE T8 (ID INTEGER NOT NULL PRIMARY KEY, C CHAR(10), CONSTRAINT CK_T8 CHECK (C <> ''));\n",
                             "CREATE TABLE T8 (ID INTEGER NOT NULL PRIMARY KEY, C DATE);\nCOMMIT;\n"
                             "INSERT INTO T8 VALUES (1, '2020-01-02');\nCOMMIT;\n",
                             "", {"WARNING: constraint CK_T8 is added over the rows of T8"}, {}});
    // A date made a timestamp whose NULL rows get the current timestamp: the fill is read as the
    // column stores it.
    ExpectByIsqlAndExecutor({"a check over a filled date made a timestamp",
                             "CREATE TABLE T9 (ID INTEGER NOT NULL PRIMARY KEY, C TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL, "
                             "CONSTRAINT CK_T9 CHECK (C > '1900-01-01'));\n",
                             "CREATE TABLE T9 (ID INTEGER NOT NULL PRIMARY KEY, C DATE);\nCOMMIT;\n"
                             "INSERT INTO T9 VALUES (1, NULL);\nINSERT INTO T9 VALUES (2, '2020-01-02');\nCOMMIT;\n",
                             "", {"WARNING: constraint CK_T9 is added over the rows of T9"}, {}});
    // A column leaving an integer domain for a text of its own (the script gives it the text's
    // type before the domain changes): the check reads the stored integers as texts.
    ExpectByIsqlAndExecutor({"a check over a domain's integer made a text of the column's own",
                             "CREATE DOMAIN D1 AS VARCHAR(50) DEFAULT 'dflt';\n"
                             "CREATE TABLE T5 (ID INTEGER NOT NULL PRIMARY KEY, C8 VARCHAR(50), CONSTRAINT CK_T5 CHECK (C8 <> 'zz'));\n",
                             "CREATE DOMAIN D1 AS BIGINT DEFAULT 0;\nCREATE TABLE T5 (ID INTEGER NOT NULL PRIMARY KEY, C8 D1);\nCOMMIT;\n"
                             "INSERT INTO T5 VALUES (1, 3);\nCOMMIT;\n",
                             "", {"WARNING: constraint CK_T5 is added over the rows of T5"}, {}});
}

// Keys the rows keep are no reason to refuse: a key dropped and added back around fills, NULLs
// in some of a key's columns where the rest differ, rows all NULL in a key, and unique indices
// under a fill, new, and switched on.
TEST(UpdateKeyChecks, RowsThatKeepTheKeysLetTheRunGoOn) {
    ExpectByIsqlAndExecutor(
        {"keys and unique indices over rows that keep them",
         "CREATE TABLE TC (ID INTEGER NOT NULL PRIMARY KEY, A INTEGER DEFAULT 1 NOT NULL, B INTEGER DEFAULT 2 NOT NULL, "
         "CONSTRAINT UQ_AB UNIQUE (A, B));\n"
         "CREATE TABLE TP (ID INT NOT NULL PRIMARY KEY, A INT, B INT, CONSTRAINT UQ_P UNIQUE (A, B));\n"
         "CREATE TABLE TK (ID INT, U INT DEFAULT 0 NOT NULL);\nCREATE UNIQUE INDEX UX_TK ON TK (U);\n"
         "CREATE TABLE TN (ID INT, U INT);\nCREATE UNIQUE INDEX UX_TN ON TN (U);\n",
         "CREATE TABLE TC (ID INTEGER NOT NULL PRIMARY KEY, A INTEGER, B INTEGER, CONSTRAINT UQ_AB UNIQUE (A, B));\n"
         "CREATE TABLE TP (ID INT NOT NULL PRIMARY KEY, A INT, B INT);\n"
         "CREATE TABLE TK (ID INT, U INT);\nCREATE UNIQUE INDEX UX_TK ON TK (U);\nCREATE TABLE TN (ID INT, U INT);\nCOMMIT;\n"
         "INSERT INTO TC VALUES (1, NULL, NULL);\nINSERT INTO TC VALUES (2, 1, 3);\n"
         "INSERT INTO TP VALUES (1, NULL, NULL);\nINSERT INTO TP VALUES (2, NULL, NULL);\n"
         "INSERT INTO TP VALUES (3, 1, NULL);\nINSERT INTO TP VALUES (4, 2, NULL);\n"
         "INSERT INTO TK VALUES (1, NULL);\nINSERT INTO TK VALUES (2, 1);\n"
         "INSERT INTO TN VALUES (1, 5);\nINSERT INTO TN VALUES (2, NULL);\nINSERT INTO TN VALUES (3, NULL);\nCOMMIT;\n",
         "", {"may break unique index UX_TK", "WARNING: unique index UX_TN is added over the rows of TN"}, {}});
    const std::string switchedOn = "CREATE TABLE TA (ID INT, U INT);\nCREATE UNIQUE INDEX UX_TA ON TA (U);\n";
    ExpectByIsqlAndExecutor({"a unique index switched on over rows that keep it", switchedOn,
                             switchedOn + "ALTER INDEX UX_TA INACTIVE;\nCOMMIT;\n"
                                          "INSERT INTO TA VALUES (1, 7);\nINSERT INTO TA VALUES (2, 8);\nCOMMIT;\n",
                             "", {"WARNING: unique index UX_TA is added over the rows of TA"}, {}, true});
}

// A constraint without a name of its own is named by its definition, in the warnings and in the
// refusal: the names the servers gave it differ between master and target. A text value of the
// row is quoted.
TEST(UpdateKeyChecks, AConstraintWithoutANameOfItsOwnIsNamedByItsDefinition) {
    const std::string keys = "CREATE TABLE P6 (ID INT NOT NULL PRIMARY KEY);\n"
                             "CREATE TABLE C6 (ID INT, PID INTEGER%, FOREIGN KEY (PID) REFERENCES P6);\n"
                             "CREATE TABLE U6 (ID INT, K VARCHAR(5)%, UNIQUE (K));\n";
    std::string master = keys, target = keys;
    master.replace(master.find('%'), 1, " DEFAULT 0 NOT NULL");
    master.replace(master.find('%'), 1, " DEFAULT '-' NOT NULL");
    target.replace(target.find('%'), 1, "");
    target.replace(target.find('%'), 1, "");
    // The master's server names more constraints before these.
    ExpectByIsqlAndExecutor(
        {"an unnamed reference and unique key under fills",
         "CREATE TABLE X6 (A INT NOT NULL, B INT NOT NULL, C INT NOT NULL);\n" + master,
         target + "COMMIT;\nINSERT INTO P6 VALUES (1);\nINSERT INTO C6 VALUES (1, NULL);\n"
                  "INSERT INTO U6 VALUES (1, NULL);\nINSERT INTO U6 VALUES (2, NULL);\nCOMMIT;\n",
         "SELECT '<<' || ID || COALESCE(PID, '-') || '>>' FROM C6;\n",
         {"may break constraint ALTER TABLE C6 ADD FOREIGN KEY (PID) REFERENCES P6 (ID): the server",
          "may break constraint ALTER TABLE U6 ADD UNIQUE (K): the server"},
         {"Table C6 holds a row that breaks constraint ALTER TABLE C6 ADD FOREIGN KEY (PID) REFERENCES P6 (ID) (PID = 0) as "
          "the script makes it: the server would refuse it.",
          "Table U6 holds a row that breaks constraint ALTER TABLE U6 ADD UNIQUE (K) (K = '-') as the script makes it: "
          "the server would refuse it."}});
}

} // namespace
} // namespace qnl
