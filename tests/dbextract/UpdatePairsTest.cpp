// Master and target pairs taken end to end on Firebird 3 by both roads: each side read from its
// database, or from the script isql built that database with. The update runs on the target
// database (through the executor on the database road, through isql as the script is saved on
// the script road); then isql's extract of the target is the master's, and comparing again
// writes no statement.
#include "fixtures/FbFixture.h"
#include "fixtures/ScriptFixtures.h"
#include "fixtures/UpdateRoads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qnl {
namespace {

using test::TempDatabase;
using Lines = std::vector<std::string>;
using Comparison = test::UpdateComparison;

// A pair: the statements that build each side's database (after its CREATE DATABASE).
struct Pair {
    const char* What;
    std::string Master, Target;
};

// Both databases are UTF8 ones, as their scripts say with their CREATE DATABASE.
std::string CompleteText(const std::string& File, const std::string& Ddl) {
    return "CREATE DATABASE '" + File + "' USER 'SYSDBA' DEFAULT CHARACTER SET UTF8;\n" + Ddl;
}

// The pairs together, each by both roads: read from the databases and run by the executor, and
// read from the scripts and run by isql. Each road starts from a database the target's script
// built.
void ExpectPairsRoundTrip(const std::vector<Pair>& Pairs) {
    test::PrepareFirebirdEnvironment();
    std::string masterDdl, targetDdl, what;
    for (const Pair& p : Pairs) {
        masterDdl += p.Master;
        targetDdl += p.Target;
        what += std::string(what.empty() ? "" : "; ") + p.What;
    }
    SCOPED_TRACE(what);
    const TempDatabase master(test::CompleteScript{CompleteText("master.fdb", masterDdl)});
    const TempDatabase target(test::CompleteScript{CompleteText("target.fdb", targetDdl)});
    const std::string masterScript = master.Dir().File("master.sql"), targetScript = target.Dir().File("target.sql");
    std::ofstream(masterScript, std::ios::binary) << CompleteText("master.fdb", masterDdl);
    std::ofstream(targetScript, std::ios::binary) << CompleteText("target.fdb", targetDdl);
    const std::string pristine = target.Dir().File("pristine.fdb");
    std::filesystem::copy_file(target.Path(), pristine);
    for (const bool scripts : {false, true}) {
        SCOPED_TRACE(scripts ? "read from the scripts, run by isql" : "read from the databases, run by the executor");
        std::filesystem::copy_file(pristine, target.Path(), std::filesystem::copy_options::overwrite_existing);
        {
            Comparison c(target.Path());
            const Lines changes = scripts ? c.Compare(masterScript, true, targetScript, true)
                                          : c.Compare(master.Path(), false, target.Path(), false);
            ASSERT_EQ(c.ErrorText(), "");
            EXPECT_FALSE(changes.empty()) << c.Script();
            if (scripts) {
                std::string out;
                EXPECT_EQ(test::RunConnectingScript(target, c.Script() + "COMMIT;\n", out), 0) << c.Script() << out;
            } else {
                EXPECT_TRUE(c.Execute()) << c.ErrorText() << c.Log << c.Script();
            }
            EXPECT_EQ(test::ExtractDiff(target.Path(), master.Path()), "") << c.Script();
        }
        // The master read as before, against the target database it updated.
        Comparison again(target.Path());
        EXPECT_EQ(again.Compare(scripts ? masterScript : master.Path(), scripts, target.Path(), false), Lines{})
            << again.Script();
        EXPECT_EQ(again.ErrorText(), "");
    }
}

bool Holds(const std::string& Script, const std::string& Text) { return Script.find(Text) != std::string::npos; }

std::string With(std::string Text, const std::string& Word) {
    Text.replace(Text.find('%'), 1, Word);
    return Text;
}

const std::string Computed =
    "CREATE TABLE PARENT (ID INT NOT NULL PRIMARY KEY, CODE VARCHAR(512) CHARACTER SET UTF8 COLLATE %);\n"
    "CREATE TABLE FOOBAR (ID INT, ID_MASTER INT, CODE COMPUTED BY ((SELECT CODE FROM PARENT WHERE ID = ID_MASTER)));\n";
const std::string Package = "SET TERM ^;\nCREATE PACKAGE PK AS BEGIN PROCEDURE P; END^\n"
                            "CREATE PACKAGE BODY PK AS BEGIN PROCEDURE P AS DECLARE X %; BEGIN X = 1; END END^\n"
                            "SET TERM ;^\n";
// A table, a view reading it and a view reading that view; Between comes after the first view.
std::string ViewsOver(const std::string& Type, const std::string& Between) {
    return "CREATE TABLE T_VD (C " + Type + ");\nCREATE VIEW V_VD AS SELECT C FROM T_VD;\n" + Between +
           "CREATE VIEW V_VD2 AS SELECT C FROM V_VD;\n";
}
// A view over T_C selecting Column; TR_C1 setting A to Value; TR_C2 reading the view as each
// attachment ends; TR_C3, run On, commented 'kept'; then Comments.
std::string CommentedTriggers(const std::string& Column, const std::string& Value, const std::string& On,
                              const std::string& Comments) {
    return "CREATE TABLE T_C (A INT, B INT);\nCREATE VIEW V_C AS SELECT " + Column +
           " AS X FROM T_C;\nSET TERM ^;\nCREATE TRIGGER TR_C1 FOR T_C ACTIVE BEFORE INSERT AS BEGIN NEW.A = " + Value +
           "; END^\nCREATE TRIGGER TR_C2 ACTIVE ON DISCONNECT AS DECLARE Y INT; BEGIN SELECT COUNT(*) FROM V_C "
           "INTO :Y; END^\nCREATE TRIGGER TR_C3 ACTIVE " + On + " AS BEGIN END^\nSET TERM ;^\n"
           "COMMENT ON TRIGGER TR_C3 IS 'kept';\n" + Comments;
}
const std::string Collated = "CREATE DOMAIN D_STRING AS VARCHAR(20) COLLATE UNICODE_CI;\n";
// ib_udf's lower, declared with Clause after its result.
std::string Lower(const std::string& Clause) {
    return "DECLARE EXTERNAL FUNCTION LOWER_RC CSTRING(255) RETURNS CSTRING(255)" + Clause +
           " ENTRY_POINT 'IB_UDF_lower' MODULE_NAME 'ib_udf';\n";
}

// A procedure declaring a variable of Type.
std::string DeclaringProcedure(const std::string& Type) {
    return "SET TERM ^;\nCREATE PROCEDURE P_" + Type + " RETURNS (R INT) AS DECLARE Z " + Type +
           "; BEGIN R = 1; SUSPEND; END^\nSET TERM ;^\n";
}

// A procedure and a package whose body declare a variable of Type; the header declares P and
// Header.
std::string BodiesDeclaring(const std::string& Type, const std::string& Header) {
    const std::string body = Header.empty() ? "" : " FUNCTION F RETURNS INT AS BEGIN RETURN 1; END";
    return "SET TERM ^;\nCREATE PROCEDURE P_UB RETURNS (R INT) AS DECLARE Z " + Type +
           "; BEGIN R = 1; SUSPEND; END^\nCREATE PACKAGE PK_UB AS BEGIN PROCEDURE P;" + Header +
           " END^\nCREATE PACKAGE BODY PK_UB AS BEGIN PROCEDURE P AS DECLARE X " + Type + "; BEGIN X = 1; END" + body +
           " END^\nSET TERM ;^\n";
}

// A procedure with an input and an output of Type, a view selecting Reads and a function
// reading the view.
std::string RoutineAndViewOver(const std::string& Type, const std::string& Reads) {
    return "CREATE TABLE T_VP (A INT);\nSET TERM ^;\nCREATE PROCEDURE P_VP (X " + Type + ") RETURNS (R " + Type +
           ") AS BEGIN R = X; SUSPEND; END^\nSET TERM ;^\nCREATE VIEW V_VP (X1) AS SELECT " + Reads +
           ";\nSET TERM ^;\nCREATE FUNCTION F_VP (X INT) RETURNS INT AS DECLARE Y BIGINT = 0; BEGIN SELECT "
           "COUNT(*) FROM V_VP INTO :Y; RETURN X + Y; END^\nSET TERM ;^\n";
}

TEST(UpdatePairs, PairsTheUpdateBringsToTheMasterByBothRoads) {
    ExpectPairsRoundTrip({
        {"unnamed checks of a target script, copies among them",
         "CREATE TABLE T (I INT, CHECK (I > 1), CHECK (I > 2));\n",
         "CREATE TABLE T (I INT);\nALTER TABLE T ADD CHECK (I > 3);\nALTER TABLE T ADD CHECK (I > 1);\n"
         "ALTER TABLE T ADD CHECK (I > 1);\nALTER TABLE T ADD CHECK (I > 1);\n"},
        {"a cycle of views", "",
         "CREATE TABLE ROOT (I INT);\nCREATE VIEW V1 AS SELECT I FROM ROOT;\nCREATE VIEW V2 AS SELECT I FROM V1;\n"
         "ALTER VIEW V1 AS SELECT I FROM V2;\n"},
        {"a computed column over a column whose collation changes", With(Computed, "UNICODE_CI"), With(Computed, "UTF8")},
        {"a new column over a domain naming the domain's collation",
         Collated + "CREATE TABLE T_NEW (ID INT, D D_STRING COLLATE UNICODE_CI);\n", Collated + "CREATE TABLE T_NEW (ID INT);\n"},
        {"a column on a domain that loses a COLLATE of its own", "CREATE TABLE T_OWN (ID INT, D D_STRING);\n",
         "CREATE TABLE T_OWN (ID INT, D D_STRING COLLATE UNICODE_CI);\n"},
        // The COLLATE names its set's default collation: the column has it rather than its domain's,
        // and only a key column of that collation can be referenced from one typed without the domain.
        {"a new key column on a domain, with a COLLATE of its set's default collation, a foreign key on it",
         "CREATE DOMAIN D_KD AS CHAR(10) CHARACTER SET WIN1252 COLLATE WIN_PTBR;\n"
         "CREATE TABLE T_KD (C D_KD NOT NULL COLLATE WIN1252);\nALTER TABLE T_KD ADD PRIMARY KEY (C);\n"
         "CREATE TABLE T_KD2 (ID INT, R CHAR(10) CHARACTER SET WIN1252 REFERENCES T_KD);\n",
         "CREATE DOMAIN D_KD AS CHAR(10) CHARACTER SET WIN1252 COLLATE WIN_PTBR;\nCREATE TABLE T_KD2 (ID INT);\n"},
        {"a domain only a package body uses", With(Package, "INT"), "CREATE DOMAIN D_PKG AS INT;\n" + With(Package, "D_PKG")},
        // The target's column took its domain after the view reading it was made: the update
        // drops the domain, and makes the view again right after the drop.
        {"a dropped domain a column took after a view read it", ViewsOver("INTEGER", ""),
         "CREATE DOMAIN D_VD AS INTEGER;\n" + ViewsOver("INTEGER", "ALTER TABLE T_VD ALTER C TYPE D_VD;\n")},
        {"a collation made again that a table and a column the master lacks use",
         "CREATE COLLATION UC_T FOR UTF8 FROM UNICODE CASE INSENSITIVE;\nCREATE TABLE T_UC2 (ID INT);\n",
         "CREATE COLLATION UC_T FOR UTF8 FROM UNICODE CASE INSENSITIVE ACCENT INSENSITIVE;\n"
         "CREATE TABLE T_UC (C VARCHAR(5) COLLATE UC_T);\nCREATE TABLE T_UC2 (ID INT, C VARCHAR(5) COLLATE UC_T);\n"},
        // The domain goes with the collation only once the columns typed by it have gone.
        {"a collation made again that a domain the master lacks uses, in a table and a column the master lacks",
         "CREATE COLLATION UC_D FOR UTF8 FROM UNICODE CASE INSENSITIVE;\nCREATE TABLE T_UD2 (ID INT);\n",
         "CREATE COLLATION UC_D FOR UTF8 FROM UNICODE CASE INSENSITIVE ACCENT INSENSITIVE;\n"
         "CREATE DOMAIN D_UD AS VARCHAR(5) COLLATE UC_D;\nCREATE TABLE T_UD (C D_UD);\n"
         "CREATE TABLE T_UD2 (ID INT, C D_UD);\nCOMMIT;\nINSERT INTO T_UD2 VALUES (1, 'a');\nCOMMIT;\n"},
        // The collation is made again once the column alteration has moved its columns away.
        {"a collation made again whose columns the master gives other collations, beside one the master lacks",
         "CREATE COLLATION UC_M FOR UTF8 FROM UNICODE CASE INSENSITIVE;\n"
         "CREATE TABLE T_UM (ID INT, C VARCHAR(5) COLLATE UNICODE_CI_AI, E VARCHAR(5));\n",
         "CREATE COLLATION UC_M FOR UTF8 FROM UNICODE CASE INSENSITIVE ACCENT INSENSITIVE;\n"
         "CREATE TABLE T_UM (ID INT, C VARCHAR(5) COLLATE UC_M, E VARCHAR(5) COLLATE UC_M, G VARCHAR(5) COLLATE UC_M);\n"
         "COMMIT;\nINSERT INTO T_UM VALUES (1, 'c', 'e', 'g');\nCOMMIT;\n"},
        // The computed column reading it is dropped with the column's other readers and comes back
        // from the master's, off the collation too.
        {"a collation made again whose column the master gives another, read by a computed column",
         "CREATE COLLATION UC_CC FOR UTF8 FROM UNICODE CASE INSENSITIVE;\n"
         "CREATE TABLE T_CC (C VARCHAR(110) CHARACTER SET UTF8 COLLATE UTF8, D COMPUTED BY (C || '-'));\n",
         "CREATE COLLATION UC_CC FOR UTF8 FROM UNICODE 'NUMERIC-SORT=1';\n"
         "CREATE TABLE T_CC (C CHAR(100) CHARACTER SET UTF8 COLLATE UC_CC, D COMPUTED BY (C || '-'));\n"},
        // The domain goes with the collation, taking the bodies off it (the package gets the
        // master's header); the bodies come back from the master's.
        {"a collation made again that a domain the master lacks uses, only a procedure and a package body declaring it",
         "CREATE COLLATION UC_B FOR UTF8 FROM UNICODE PAD SPACE CASE INSENSITIVE;\n" + BodiesDeclaring("INT", ""),
         "CREATE COLLATION UC_B FOR UTF8 FROM UNICODE 'NUMERIC-SORT=1';\n"
         "CREATE DOMAIN D_UB AS CHAR(10) CHARACTER SET UTF8 COLLATE UC_B;\n" +
             BodiesDeclaring("D_UB", " FUNCTION F RETURNS INT;")},
        // The domain pass takes the domain, and the column typed by it, off the collation first.
        {"a collation made again that a domain uses whose master form has another collation",
         "CREATE COLLATION UC_G FOR UTF8 FROM UNICODE CASE INSENSITIVE ACCENT INSENSITIVE;\n"
         "CREATE DOMAIN D_G AS VARCHAR(10) CHARACTER SET UTF8 COLLATE UTF8;\nCREATE TABLE T_G (ID INT, C D_G);\n",
         "CREATE COLLATION UC_G FOR UTF8 FROM UNICODE PAD SPACE CASE INSENSITIVE;\n"
         "CREATE DOMAIN D_G AS VARCHAR(10) CHARACTER SET UTF8 COLLATE UC_G;\nCREATE TABLE T_G (ID INT, C D_G);\n"
         "COMMIT;\nINSERT INTO T_G VALUES (1, 'g');\nCOMMIT;\n"},
        // The target's checks are written for its types: one of them does not compile for text.
        {"domains made text with a collation, their checks for the old types",
         "CREATE DOMAIN D_Q AS VARCHAR(100) CHARACTER SET UTF8 CHECK (VALUE <> '') COLLATE UNICODE_CI_AI;\n"
         "CREATE DOMAIN D_Q2 AS VARCHAR(30) COLLATE UNICODE_CI;\nCREATE TABLE T_Q (A D_Q, B D_Q2);\n",
         "CREATE DOMAIN D_Q AS TIMESTAMP CHECK (VALUE > '1900-01-01');\n"
         "CREATE DOMAIN D_Q2 AS DATE CHECK (EXTRACT(YEAR FROM VALUE) > 1900);\nCREATE TABLE T_Q (A D_Q, B D_Q2);\n"
         "COMMIT;\nINSERT INTO T_Q VALUES ('2020-01-02 03:04:05', '2021-01-01');\nCOMMIT;\n"},
        {"comments of triggers altered, emptied on the way and made again",
         CommentedTriggers("A", "2", "ON TRANSACTION COMMIT", ""),
         CommentedTriggers("B", "1", "ON CONNECT", "COMMENT ON TRIGGER TR_C1 IS 'gone';\n"
                                                   "COMMENT ON TRIGGER TR_C2 IS 'gone';\n")},
        // A column of a primary key must stay NOT NULL by itself or by its domain at every step (a
        // key made with its table gives its columns a NOT NULL of their own: these are added after).
        {"keyed columns leaving their own NOT NULL for a NOT NULL domain, one of the same type",
         "CREATE DOMAIN D_PN AS BIGINT DEFAULT 7 NOT NULL;\nCREATE DOMAIN D_PN2 AS INTEGER NOT NULL;\n"
         "CREATE TABLE T_PN (C D_PN);\nALTER TABLE T_PN ADD PRIMARY KEY (C);\n"
         "CREATE TABLE T_PN2 (C D_PN2);\nALTER TABLE T_PN2 ADD PRIMARY KEY (C);\n",
         "CREATE DOMAIN D_PN AS BIGINT DEFAULT 7 NOT NULL;\nCREATE DOMAIN D_PN2 AS INTEGER NOT NULL;\n"
         "CREATE TABLE T_PN (C INTEGER NOT NULL PRIMARY KEY);\nCREATE TABLE T_PN2 (C INTEGER NOT NULL PRIMARY KEY);\n"
         "COMMIT;\nINSERT INTO T_PN VALUES (1);\nINSERT INTO T_PN2 VALUES (1);\nCOMMIT;\n"},
        {"domains made nullable under keyed columns: one leaving for a NOT NULL domain, one of a table the master "
         "lacks",
         "CREATE DOMAIN D_PA AS VARCHAR(10);\nCREATE DOMAIN D_PB AS VARCHAR(20) NOT NULL;\n"
         "CREATE TABLE T_PA (C D_PB);\nALTER TABLE T_PA ADD PRIMARY KEY (C);\nCREATE DOMAIN D_PC AS INT;\n",
         "CREATE DOMAIN D_PA AS VARCHAR(10) NOT NULL;\nCREATE DOMAIN D_PB AS VARCHAR(20) NOT NULL;\n"
         "CREATE TABLE T_PA (C D_PA);\nALTER TABLE T_PA ADD PRIMARY KEY (C);\nCREATE DOMAIN D_PC AS INT NOT NULL;\n"
         "CREATE TABLE T_PC (C D_PC);\nALTER TABLE T_PC ADD PRIMARY KEY (C);\nCOMMIT;\n"
         "INSERT INTO T_PA VALUES ('a');\nINSERT INTO T_PC VALUES (1);\nCOMMIT;\n"},
        // The server takes a computed column's type from what it reads when it is added.
        {"a new computed column over a column whose type changes",
         "CREATE TABLE T_CW (A VARCHAR(20), B COMPUTED BY (A || '-'));\n",
         "CREATE TABLE T_CW (A INTEGER);\nCOMMIT;\nINSERT INTO T_CW VALUES (5);\nCOMMIT;\n"},
        // Made again with the master's expression, the computed column no longer reads the
        // column the master lacks: that column's drop leaves it in place.
        {"a computed column given a new expression, its old one reading a column the master lacks",
         "CREATE TABLE T_CR (A INT NOT NULL, C COMPUTED BY (A * 2));\n",
         "CREATE TABLE T_CR (B INT, A INT NOT NULL, C COMPUTED BY (B * 3));\n"},
        // The computed columns are dropped while the column they read changes and added again:
        // the comment they had goes with them, the master's comes after they are back.
        // Made again, each has lost the target's comment, which was the master's.
        {"a commented domain replaced for a blob type, and a commented external function declared anew",
         "CREATE DOMAIN D_RC AS BLOB SUB_TYPE TEXT;\nCOMMENT ON DOMAIN D_RC IS 'about D_RC';\n" + Lower("") +
             "COMMENT ON EXTERNAL FUNCTION LOWER_RC IS 'about LOWER_RC';\n",
         "CREATE DOMAIN D_RC AS INTEGER;\nCOMMENT ON DOMAIN D_RC IS 'about D_RC';\n" + Lower(" FREE_IT") +
             "COMMENT ON EXTERNAL FUNCTION LOWER_RC IS 'about LOWER_RC';\n"},
        // A column leaving its domain for a plain type keeps the set and collation the domain has
        // at that moment: it leaves before the domain changes.
        {"a key column leaving for a plain type a domain replaced for another collation, a foreign key on it",
         "CREATE DOMAIN D_KL AS CHAR(4) NOT NULL COLLATE UNICODE_CI;\nCREATE TABLE T_KL (C CHAR(50) NOT NULL PRIMARY KEY);\n"
         "CREATE TABLE T_KL2 (R CHAR(50) REFERENCES T_KL);\n",
         "CREATE DOMAIN D_KL AS CHAR(4) NOT NULL;\nCREATE TABLE T_KL (C D_KL);\nALTER TABLE T_KL ADD PRIMARY KEY (C);\n"
         "CREATE TABLE T_KL2 (R CHAR(50) REFERENCES T_KL);\nCOMMIT;\nINSERT INTO T_KL VALUES ('k');\nCOMMIT;\n"},
        {"a column leaving for a plain type a domain whose character set changes",
         "CREATE DOMAIN D_KS AS VARCHAR(10) CHARACTER SET UTF8;\n"
         "CREATE TABLE T_KS (C VARCHAR(20) CHARACTER SET WIN1252, D D_KS);\n",
         "CREATE DOMAIN D_KS AS VARCHAR(10) CHARACTER SET WIN1252;\nCREATE TABLE T_KS (C D_KS, D D_KS);\n"
         "COMMIT;\nINSERT INTO T_KS VALUES ('c', 'd');\nCOMMIT;\n"},
        // The domain changes once the columns typed by it have gone, in the same run: its readers
        // are not altered again by the next comparison.
        {"a domain made a blob whose columns are a table's and a column the master lacks, a routine declaring it",
         "CREATE DOMAIN D_BL AS BLOB SUB_TYPE TEXT;\nCREATE TABLE T_BL2 (ID INT);\n" + DeclaringProcedure("D_BL"),
         "CREATE DOMAIN D_BL AS INTEGER;\nCREATE TABLE T_BL (C D_BL);\nCREATE VIEW V_BL AS SELECT C FROM T_BL;\n"
         "CREATE TABLE T_BL2 (ID INT, C D_BL);\n" + DeclaringProcedure("D_BL") +
             "COMMIT;\nINSERT INTO T_BL VALUES (1);\nINSERT INTO T_BL2 VALUES (1, 2);\nCOMMIT;\n"},
        // Those columns leave only with the table passes: the domain changes after them.
        {"domains made blobs whose columns the column passes move to the master's type or drop as a table's last",
         "CREATE DOMAIN D_BM AS BLOB SUB_TYPE TEXT;\nCREATE TABLE T_BM (ID INT, C BIGINT);\n" + DeclaringProcedure("D_BM") +
             "CREATE DOMAIN D_BK AS BLOB SUB_TYPE TEXT;\nCREATE TABLE T_BK (ID INT);\n" + DeclaringProcedure("D_BK"),
         "CREATE DOMAIN D_BM AS INTEGER;\nCREATE TABLE T_BM (ID INT, C D_BM);\n" + DeclaringProcedure("D_BM") +
             "CREATE DOMAIN D_BK AS INTEGER;\nCREATE TABLE T_BK (C D_BK);\n" + DeclaringProcedure("D_BK") +
             "COMMIT;\nINSERT INTO T_BM VALUES (1, 2);\nINSERT INTO T_BK VALUES (3);\nCOMMIT;\n"},
        // The view pass makes the view again with the master's text, which reads no procedure:
        // the procedure's change leaves it alone, and the function reading it keeps its body.
        {"a view leaving a procedure whose parameters change for a table, a function reading the view",
         RoutineAndViewOver("BIGINT", "A FROM T_VP"), RoutineAndViewOver("INTEGER", "R FROM P_VP(2)")},
        {"commented computed columns over a blob whose default goes",
         "CREATE TABLE T_CM (A BLOB SUB_TYPE TEXT, B COMPUTED BY (A || '-'), C COMPUTED BY (A || '+'));\n"
         "COMMENT ON COLUMN T_CM.C IS 'new';\n",
         "CREATE TABLE T_CM (A BLOB SUB_TYPE TEXT DEFAULT 'b', B COMPUTED BY (A || '-'), C COMPUTED BY (A || '+'));\n"
         "COMMENT ON COLUMN T_CM.B IS 'old';\nCOMMENT ON COLUMN T_CM.C IS 'old';\n"},
    });
}

// A view, a procedure and a trigger reading T_CE.C1.
const std::string ReadersOfC1 =
    "CREATE VIEW V_CE AS SELECT C1 FROM T_CE;\nSET TERM ^;\n"
    "CREATE PROCEDURE P_CE RETURNS (R BIGINT) AS BEGIN SELECT MAX(C1) FROM T_CE INTO :R; SUSPEND; END^\n"
    "CREATE TRIGGER TR_CE FOR T_CE ACTIVE BEFORE INSERT AS DECLARE R BIGINT; BEGIN SELECT MAX(C1) FROM T_CE "
    "INTO :R; END^\nSET TERM ;^\n";

// The column alteration drops a column and adds it again where its expression, the type of its
// result, or its being computed changes; the server refuses the drop while a computed column
// reads it, so a new computed column over it comes after.
TEST(UpdatePairs, NewComputedColumnsComeAfterTheColumnsTheyReadAreMadeAgain) {
    ExpectPairsRoundTrip({
        {"new computed columns, one over another and one of another table, over a computed column given a new "
         "expression that a check, a view, a procedure and a trigger read",
         "CREATE TABLE T_CE (A INT, B INT, C1 COMPUTED BY (A + B), C2 COMPUTED BY (C1 * 2), C3 COMPUTED BY (C2 + 1), "
         "CHECK (C1 > 0));\nCREATE TABLE T_CX (I INT, X COMPUTED BY ((SELECT MAX(C1) FROM T_CE)));\n" + ReadersOfC1,
         "CREATE TABLE T_CE (A INT, B INT, C1 COMPUTED BY (A - B), CHECK (C1 > 0));\nCREATE TABLE T_CX (I INT);\n" +
             ReadersOfC1 + "COMMIT;\nINSERT INTO T_CE (A, B) VALUES (5, 3);\nINSERT INTO T_CX VALUES (1);\nCOMMIT;\n"},
        {"a new computed column over a computed column whose result takes another type",
         "CREATE TABLE T_CT (A INT, C1 COMPUTED BY (A * 1.5), C2 COMPUTED BY (C1 + 1));\n",
         "CREATE TABLE T_CT (A INT, C1 COMPUTED BY (A + 1));\n"},
        {"new computed columns over a column turning computed and over one turning plain",
         "CREATE TABLE T_CP (A INT, B INT, C1 COMPUTED BY (A + B), C2 COMPUTED BY (C1 * 2), D1 INTEGER, "
         "D2 COMPUTED BY (D1 * 2));\n",
         "CREATE TABLE T_CP (A INT, B INT, C1 INTEGER, D1 COMPUTED BY (A));\nCOMMIT;\n"
         "INSERT INTO T_CP (A, B, C1) VALUES (5, 3, 1);\nCOMMIT;\n"},
        // The server gives a computed column the collation of what it reads, when it is added.
        {"a new computed column over a column whose collation changes",
         "CREATE TABLE T_CL (A VARCHAR(4) CHARACTER SET ISO8859_1 COLLATE DE_DE, B COMPUTED BY (A || '-'));\n",
         "CREATE TABLE T_CL (A VARCHAR(4) CHARACTER SET ISO8859_1);\nCOMMIT;\nINSERT INTO T_CL VALUES ('ab');\nCOMMIT;\n"},
        {"a computed column over a computed column, both given new expressions",
         "CREATE TABLE T_CB (A INT, B INT, C1 COMPUTED BY (A + B), C2 COMPUTED BY (C1 * 3));\n",
         "CREATE TABLE T_CB (A INT, B INT, C1 COMPUTED BY (A - B), C2 COMPUTED BY (C1 * 2));\n"},
    });
}

// A package whose function returns What.
std::string PackageReturning(const std::string& Name, const std::string& What) {
    return "SET TERM ^;\nCREATE PACKAGE " + Name + " AS BEGIN FUNCTION F RETURNS INT; END^\nCREATE PACKAGE BODY " + Name +
           " AS BEGIN FUNCTION F RETURNS INT AS BEGIN RETURN " + What + "; END END^\nSET TERM ;^\n";
}
// A selectable procedure reading a table (Where filters it), a view over the procedure and a
// view over that view.
std::string ViewsOverProcedure(const std::string& Suffix, const std::string& Where = {}) {
    const std::string p = "P_SP" + Suffix, v = "V_SP" + Suffix;
    return "CREATE TABLE T_SP" + Suffix + " (A INT);\nSET TERM ^;\nCREATE PROCEDURE " + p +
           " (X INT) RETURNS (A INT) AS BEGIN FOR SELECT A FROM T_SP" + Suffix + Where +
           " INTO :A DO SUSPEND; END^\nSET TERM ;^\nCREATE VIEW " + v + " AS SELECT A FROM " + p + "(1);\nCREATE VIEW " +
           v + "2 AS SELECT A FROM " + v + ";\n";
}
// A view selecting Value and a trigger reading it On (as every transaction starts by default).
std::string ReadByTrigger(const std::string& View, const std::string& Value,
                          const std::string& On = "ON TRANSACTION START") {
    return "CREATE VIEW " + View + " AS SELECT " + Value + " AS X FROM RDB$DATABASE;\nSET TERM ^;\nCREATE TRIGGER " + View +
           "_T ACTIVE " + On + " AS DECLARE I INT; BEGIN SELECT X FROM " + View + " INTO :I; END^\nSET TERM ;^\n";
}
// A view selecting Value, a function reading it and a trigger calling the function On.
std::string ReadThroughFunction(const std::string& View, const std::string& Value, const std::string& On) {
    return "CREATE VIEW " + View + " AS SELECT " + Value + " AS X FROM RDB$DATABASE;\nSET TERM ^;\nCREATE FUNCTION " +
           View + "_F RETURNS INT AS BEGIN RETURN (SELECT X FROM " + View + "); END^\nCREATE TRIGGER " + View +
           "_T ACTIVE " + On + " AS DECLARE I INT; BEGIN I = " + View + "_F(); END^\nSET TERM ;^\n";
}
// A view selecting Columns of T_VW and a view over it.
std::string ViewsOverViews(const std::string& Columns) {
    return "CREATE VIEW V_VW1 (X1, X2) AS SELECT " + Columns +
           " FROM T_VW;\nCREATE VIEW V_VW2 (X1, X2) AS SELECT X2, X1 FROM V_VW1;\n";
}
// A package with the procedure PP of the body Body, called by a trigger as every transaction starts.
std::string CalledAtTransactionStart(const std::string& Name, const std::string& Body) {
    return "SET TERM ^;\nCREATE PACKAGE " + Name + " AS BEGIN PROCEDURE PP; END^\nCREATE PACKAGE BODY " + Name +
           " AS BEGIN PROCEDURE PP AS " + Body + " END^\nCREATE TRIGGER " + Name +
           "_T ACTIVE ON TRANSACTION START AS BEGIN EXECUTE PROCEDURE " + Name + ".PP; END^\nSET TERM ;^\n";
}

// A table T_<S> of Columns and a trigger run On reaching PK_<S>1.PF, which counts Read of it,
// through the procedure PK_<S>2.PP: PP calls PF itself or, Through functions, through F_<S>1, and
// the trigger reaches PP itself or through F_<S>2, which PK_<S>1.PQ calls in turn (a cycle).
// Caller, when given, is what F_<S>1 does instead of returning PF.
std::string PackageReachedThroughPackage(const std::string& S, const std::string& Columns, const std::string& Read,
                                         bool Through, const std::string& On, const std::string& Caller = {}) {
    const std::string pk1 = "PK_" + S + "1", pk2 = "PK_" + S + "2", f1 = "F_" + S + "1", f2 = "F_" + S + "2";
    const std::string callsPf = Caller.empty() ? "RETURN " + pk1 + ".PF(X);" : Caller;
    std::string s = "CREATE TABLE T_" + S + " (" + Columns + ");\nSET TERM ^;\nCREATE PACKAGE " + pk1 +
                    " AS BEGIN FUNCTION PF (X INT) RETURNS INT; PROCEDURE PQ; END^\nCREATE PACKAGE " + pk2 +
                    " AS BEGIN PROCEDURE PP (X INT) RETURNS (R INT); END^\n";
    if (Through)
        s += "CREATE FUNCTION " + f1 + " (X INT) RETURNS INT AS BEGIN " + callsPf + " END^\nCREATE FUNCTION " + f2 +
             " (X INT) RETURNS INT AS DECLARE Y INT; BEGIN SELECT R FROM " + pk2 + ".PP(:X) INTO :Y; RETURN Y; END^\n";
    s += "CREATE PACKAGE BODY " + pk1 + " AS BEGIN FUNCTION PF (X INT) RETURNS INT AS DECLARE Y INT; BEGIN SELECT COUNT(" +
         Read + ") FROM T_" + S + " INTO :Y; RETURN X + Y; END PROCEDURE PQ AS DECLARE Y INT; BEGIN " +
         (Through ? "Y = " + f2 + "(0); " : std::string()) + "END END^\nCREATE PACKAGE BODY " + pk2 +
         " AS BEGIN PROCEDURE PP (X INT) RETURNS (R INT) AS BEGIN R = " + (Through ? f1 + "(X)" : pk1 + ".PF(X)") +
         "; SUSPEND; END END^\nCREATE TRIGGER TR_" + S + " ACTIVE " + On + " AS DECLARE Y INT; BEGIN " +
         (Through ? "Y = " + f2 + "(1);" : "SELECT R FROM " + pk2 + ".PP(1) INTO :Y;") + " END^\nSET TERM ;^\n";
    return s;
}

// A function, a procedure, a trigger run on connect and a package body (their names end with
// Suffix), each declaring a variable (the procedure: its parameter) of the type Type.
std::string DeclaringTypeOf(const std::string& Suffix, const std::string& Type) {
    return "SET TERM ^;\nCREATE FUNCTION F_TO" + Suffix + " RETURNS INT AS DECLARE Z " + Type +
           "; BEGIN RETURN 1; END^\nCREATE PROCEDURE P_TO" + Suffix + " (X " + Type +
           ") AS BEGIN END^\nCREATE TRIGGER TR_TO" + Suffix + " ACTIVE ON CONNECT AS DECLARE Z " + Type +
           "; BEGIN END^\nCREATE PACKAGE PK_TO" + Suffix + " AS BEGIN PROCEDURE PP; END^\nCREATE PACKAGE BODY PK_TO" +
           Suffix + " AS BEGIN PROCEDURE PP AS DECLARE Z " + Type + "; BEGIN END END^\nSET TERM ;^\n";
}

// The trigger TR_GN1 run On, the trigger TR_GN2 of T_GN and the procedure P_GN, each running
// Statement with a BIGINT variable Y.
std::string ReadingSequence(const std::string& Statement, const std::string& On) {
    const std::string body = " AS DECLARE Y BIGINT; BEGIN " + Statement + " END^\n";
    return "SET TERM ^;\nCREATE TRIGGER TR_GN1 ACTIVE " + On + body +
           "CREATE TRIGGER TR_GN2 FOR T_GN ACTIVE BEFORE INSERT" + body + "CREATE PROCEDURE P_GN" + body +
           "SET TERM ;^\n";
}

// A view over T_CT, a function, views V_CT2 (selecting Second) and V_CT3 (selecting Third),
// and a trigger run on connect reading V_CT3 and calling the function.
std::string ConnectTriggerOverViews(const std::string& Second, const std::string& Third) {
    return "CREATE TABLE T_CT (A INT, B INT);\nCREATE VIEW V_CT1 (X1) AS SELECT B FROM T_CT;\nSET TERM ^;\n"
           "CREATE FUNCTION F_CT (X INT) RETURNS INT AS BEGIN RETURN X; END^\nSET TERM ;^\n"
           "CREATE VIEW V_CT2 (X1, X2, X3) AS SELECT " + Second + ";\nCREATE VIEW V_CT3 (X1) AS SELECT " + Third +
           ";\nSET TERM ^;\nCREATE TRIGGER TR_CT ACTIVE ON CONNECT AS DECLARE Y INT; BEGIN SELECT COUNT(*) FROM V_CT3 "
           "INTO :Y; Y = F_CT(1); END^\nSET TERM ;^\n";
}

// A selectable procedure over T_RS whose body begins with Begin, a view over it, a view over
// that view and a trigger reading the last one as each attachment connects; each name ends in
// Suffix.
std::string SequencedProcedure(const std::string& Begin, const std::string& Suffix = {}) {
    const std::string t = "T_RS" + Suffix, p = "P_RS" + Suffix, v = "V_RS" + Suffix;
    return "CREATE TABLE " + t + " (A INT);\nSET TERM ^;\nCREATE PROCEDURE " + p + " RETURNS (A INT) AS " +
           (Begin.empty() ? std::string("BEGIN ") : Begin) + "FOR SELECT A FROM " + t +
           " INTO :A DO SUSPEND; END^\nSET TERM ;^\nCREATE VIEW " + v + " AS SELECT A FROM " + p + ";\nCREATE VIEW " + v +
           "2 AS SELECT A FROM " + v + ";\nSET TERM ^;\nCREATE TRIGGER TR_RS" + Suffix +
           " ACTIVE ON CONNECT AS DECLARE I INT; BEGIN SELECT COUNT(*) FROM " + v + "2 INTO :I; END^\nSET TERM ;^\n";
}

// A selectable procedure reading the column C of T_FV (Default after its type), a view over it,
// a view over that view and a function reading the first view.
std::string FunctionOverViewsOverProcedure(const std::string& Default) {
    return "CREATE TABLE T_FV (C FLOAT" + Default + " NOT NULL);\nSET TERM ^;\nCREATE PROCEDURE P_FV (X INT) RETURNS "
           "(R BIGINT) AS BEGIN SELECT COUNT(C) FROM T_FV INTO :R; SUSPEND; END^\nSET TERM ;^\n"
           "CREATE VIEW V_FV (X1) AS SELECT R FROM P_FV(2);\nCREATE VIEW V_FV2 (X1) AS SELECT X1 FROM V_FV;\n"
           "SET TERM ^;\nCREATE FUNCTION F_FV RETURNS BIGINT AS DECLARE Y BIGINT; BEGIN SELECT COUNT(*) FROM V_FV "
           "INTO :Y; RETURN Y; END^\nSET TERM ;^\n";
}

// Shapes whose update Firebird refused where the script changed or dropped an object while
// something still used it: what uses it lets go first (a package body goes with a new header, a
// view over a view over a procedure is dropped, a trigger run as each transaction starts is
// emptied and the transaction that ran it committed (a DDL trigger's attachment connects again),
// a table the master lacks is dropped before its domain's NOT NULL, a body or a parameter list
// declaring a type TYPE OF a column lets go before the column's table or view goes) and gets its
// master's form back after, once what it uses is there.
// A routine run by a trigger on every commit (each DDL statement of the script commits), itself
// or through other routines, keeps its old body, and what that body used, in the attachment
// until it connects again: what it read is dropped once the routine is emptied and the script
// has connected again.
TEST(UpdatePairs, ARoutineACommitTriggerRunsLetsGoOfAViewAfterAReconnect) {
    const std::string routine =
        "SET TERM ^;\n"
        "CREATE FUNCTION F_CR RETURNS INT AS DECLARE Y INT; BEGIN SELECT COUNT(*) FROM V_CR INTO :Y; RETURN Y; END^\n"
        "CREATE TRIGGER TR_CR ACTIVE ON TRANSACTION COMMIT AS DECLARE Y INT; BEGIN Y = F_CR(); END^\n"
        "SET TERM ;^\n";
    // A package whose function calls the procedure P_<S>, run by a commit trigger.
    const auto packaged = [](const std::string& S) {
        return "CREATE PACKAGE PK_" + S + " AS BEGIN FUNCTION PF RETURNS INT; END^\n"
               "CREATE PACKAGE BODY PK_" + S + " AS BEGIN FUNCTION PF RETURNS INT AS DECLARE Y INT; "
               "BEGIN SELECT R FROM P_" + S + " INTO :Y; RETURN Y; END END^\n"
               "CREATE TRIGGER TR_" + S + " ACTIVE ON TRANSACTION COMMIT AS DECLARE Y INT; BEGIN Y = PK_" + S +
               ".PF(); END^\n";
    };
    // V_CQ2 (Second) read by a procedure, which a view reads that a commit trigger reads.
    const auto reachedThroughView = [](const std::string& Second) {
        return "CREATE TABLE T_CQ (C TIMESTAMP);\nCREATE VIEW V_CQ1 (X1, X2) AS SELECT C, C FROM T_CQ;\n"
               "CREATE VIEW V_CQ2 (X1, X2) AS " + Second + ";\nSET TERM ^;\n"
               "CREATE PROCEDURE P_CQ RETURNS (R INT) AS BEGIN SELECT COUNT(*) FROM V_CQ2 INTO :R; SUSPEND; END^\n"
               "SET TERM ;^\nCREATE VIEW V_CQ3 (X1) AS SELECT R FROM P_CQ;\nSET TERM ^;\n"
               "CREATE TRIGGER TR_CQ ACTIVE ON TRANSACTION COMMIT AS DECLARE Y INT; BEGIN "
               "SELECT COUNT(*) FROM V_CQ3 INTO :Y; END^\nSET TERM ;^\n";
    };
    ExpectPairsRoundTrip({
        {"a view changed, read by a routine a commit trigger runs, after an index dropped",
         "CREATE TABLE T_CR (C TIMESTAMP, D INT);\nCREATE VIEW V_CR AS SELECT C, D FROM T_CR;\n" + routine,
         "CREATE TABLE T_CR (C TIMESTAMP, D INT);\nCREATE INDEX IX_CR ON T_CR (D);\n"
         "CREATE VIEW V_CR AS SELECT C FROM T_CR;\n" + routine},
        {"a table the master lacks, read by a procedure a commit trigger reaches through a function",
         "SET TERM ^;\nCREATE PROCEDURE P_CD RETURNS (R INT) AS BEGIN R = 1; SUSPEND; END^\n"
         "CREATE FUNCTION F_CD RETURNS INT AS DECLARE Y INT; BEGIN SELECT R FROM P_CD INTO :Y; RETURN Y; END^\n"
         "CREATE TRIGGER TR_CD ACTIVE ON TRANSACTION COMMIT AS DECLARE Y INT; BEGIN Y = F_CD(); END^\n"
         "SET TERM ;^\n",
         "CREATE TABLE T_CD (C INT);\nSET TERM ^;\n"
         "CREATE PROCEDURE P_CD RETURNS (R INT) AS BEGIN SELECT COUNT(*) FROM T_CD INTO :R; SUSPEND; END^\n"
         "CREATE FUNCTION F_CD RETURNS INT AS DECLARE Y INT; BEGIN SELECT R FROM P_CD INTO :Y; RETURN Y; END^\n"
         "CREATE TRIGGER TR_CD ACTIVE ON TRANSACTION COMMIT AS DECLARE Y INT; BEGIN Y = F_CD(); END^\n"
         "SET TERM ;^\n"},
        {"a view the master lacks, read by a procedure a commit trigger reaches through a package function",
         "CREATE TABLE T_CP (C INT NOT NULL, D INT);\n"
         "ALTER TABLE T_CP ADD CONSTRAINT PK_CP PRIMARY KEY (C) USING DESC INDEX IX_CP;\nSET TERM ^;\n"
         "CREATE PROCEDURE P_CP RETURNS (R INT) AS BEGIN R = 1; SUSPEND; END^\n" +
             packaged("CP") + "SET TERM ;^\n",
         "CREATE TABLE T_CP (C INT NOT NULL, D INT);\nALTER TABLE T_CP ADD CONSTRAINT PK_CP PRIMARY KEY (C);\n"
         "CREATE VIEW V_CP AS SELECT D FROM T_CP;\nSET TERM ^;\n"
         "CREATE PROCEDURE P_CP RETURNS (R INT) AS BEGIN SELECT COUNT(*) FROM V_CP INTO :R; SUSPEND; END^\n" +
             packaged("CP") + "SET TERM ;^\n"},
        {"a view changed, read by a procedure a commit trigger reaches through a view over it",
         reachedThroughView("SELECT X2, X2 FROM V_CQ1"), reachedThroughView("SELECT C, C FROM T_CQ")},
    });
}


// A trigger on CONNECT runs as the script connects, and the attachment keeps the chain of
// routines it called: altering a routine in the middle of the chain leaves the old one holding
// what lies below it, so the view read at the end of the chain stayed in use even once its own
// reader was emptied ('object ... is in use').
TEST(UpdatePairs, ARoutineAConnectTriggerReachesLetsGoOfAViewAfterAReconnect) {
    const auto side = [](const std::string& Collate) {
        return "CREATE TABLE T_OC (C CHAR(10) CHARACTER SET UTF8" + Collate +
               ", D INT);\n"
               "CREATE VIEW V_OC AS SELECT C, D FROM T_OC;\nSET TERM ^;\n"
               "CREATE PROCEDURE P_OC RETURNS (R INT) AS BEGIN SELECT COUNT(*) FROM V_OC INTO :R; SUSPEND; END^\n"
               "CREATE FUNCTION F_OC1 RETURNS INT AS DECLARE Y INT; BEGIN SELECT R FROM P_OC INTO :Y; RETURN Y; END^\n"
               "CREATE FUNCTION F_OC2 RETURNS INT AS DECLARE Y INT; BEGIN SELECT COUNT(C) FROM T_OC INTO :Y; "
               "RETURN Y + F_OC1(); END^\n"
               "CREATE FUNCTION F_OC3 RETURNS INT AS BEGIN RETURN F_OC2(); END^\n"
               "CREATE TRIGGER TR_OC ACTIVE ON CONNECT AS DECLARE Y INT; BEGIN Y = F_OC3(); END^\n"
               "SET TERM ;^\n";
    };
    ExpectPairsRoundTrip({
        {"a column's collation changed under a view a connect trigger reaches through routines, one of "
         "them reading the column",
         side(" COLLATE UNICODE"), side("")},
    });
}

// A target DDL trigger the master lacks, or has otherwise, refused the script's statements that
// came before its drop or change ("-At trigger 'TRG_DDL'"): it is dropped, or emptied, before any
// other statement changes the schema, and the master's form of a changed one comes last, as a new
// one does (TRG_DH refuses dropping a sequence, which the script does late).
TEST(UpdatePairs, DDLTriggersTheMasterLacksOrChangesLetGoBeforeOtherDDL) {
    ExpectPairsRoundTrip({
        {"a primary key renamed under a leaving DDL trigger, a column and a table added under a changed "
         "one, a sequence dropped under one whose events change",
         "CREATE EXCEPTION E_DC 'no DDL';\n"
         "CREATE TABLE T_DT (ID INTEGER NOT NULL, CONSTRAINT PK_T PRIMARY KEY (ID));\n"
         "CREATE TABLE T_DC (ID INTEGER, N INTEGER);\nCREATE TABLE T_DN (ID INTEGER);\nSET TERM ^;\n"
         "CREATE TRIGGER TRG_DC ACTIVE BEFORE CREATE TABLE OR ALTER TABLE AS BEGIN "
         "IF (RDB$GET_CONTEXT('DDL_TRIGGER', 'OBJECT_NAME') = 'T_NONE') THEN EXCEPTION E_DC; END^\n"
         "CREATE TRIGGER TRG_DH ACTIVE BEFORE DROP SEQUENCE AS BEGIN EXCEPTION E_DC; END^\nSET TERM ;^\n",
         "CREATE EXCEPTION E_NO 'no DDL';\nCREATE EXCEPTION E_DC 'no DDL';\n"
         "CREATE TABLE T_DT (ID INTEGER NOT NULL, CONSTRAINT PK_OLD PRIMARY KEY (ID));\n"
         "CREATE TABLE T_DC (ID INTEGER);\nCREATE SEQUENCE S_DH;\nCOMMIT;\n"
         "INSERT INTO T_DT VALUES (1);\nINSERT INTO T_DT VALUES (2);\nINSERT INTO T_DC VALUES (1);\nCOMMIT;\n"
         "SET TERM ^;\nCREATE TRIGGER TRG_DDL ACTIVE AFTER ALTER TABLE AS BEGIN EXCEPTION E_NO; END^\n"
         "CREATE TRIGGER TRG_DC ACTIVE BEFORE CREATE TABLE OR ALTER TABLE AS BEGIN EXCEPTION E_DC; END^\n"
         "CREATE TRIGGER TRG_DH ACTIVE AFTER ALTER TABLE AS BEGIN EXCEPTION E_DC; END^\nSET TERM ;^\n"},
    });
}
TEST(UpdatePairs, WhatUsesAnObjectLetsGoBeforeItChangesAndComesBackAfter) {
    ExpectPairsRoundTrip({
        {"package bodies reading a view and a table the update drops, and one calling a package it drops",
         "CREATE TABLE T_PK (A INT);\n" + PackageReturning("PK_V", "(SELECT COUNT(*) FROM T_PK)") +
             PackageReturning("PK_T", "1"),
         "CREATE TABLE T_PK (A INT);\nCREATE VIEW V_PK AS SELECT A FROM T_PK;\nCREATE TABLE T_PK2 (A INT);\n" +
             PackageReturning("PK_V", "(SELECT COUNT(*) FROM V_PK)") +
             PackageReturning("PK_T", "(SELECT COUNT(*) FROM T_PK2)") +
             "SET TERM ^;\nCREATE PACKAGE PK38 AS BEGIN PROCEDURE PP; END^\n"
             "CREATE PACKAGE BODY PK38 AS BEGIN PROCEDURE PP AS BEGIN END END^\n"
             "CREATE PACKAGE PK41 AS BEGIN PROCEDURE PQ; END^\n"
             "CREATE PACKAGE BODY PK41 AS BEGIN PROCEDURE PQ AS BEGIN EXECUTE PROCEDURE PK38.PP; END END^\n"
             "SET TERM ;^\n"},
        {"views over views over a procedure whose body changes", ViewsOverProcedure("1", " WHERE A > :X"),
         ViewsOverProcedure("1")},
        {"views over views over a procedure the master lacks", "", ViewsOverProcedure("2")},
        {"views over views over a procedure the target lacks, and a procedure reading them written before it",
         ViewsOverProcedure("3") + "SET TERM ^;\nCREATE PROCEDURE A_SP3 RETURNS (A INT) AS BEGIN FOR SELECT A FROM "
                                   "V_SP32 INTO :A DO SUSPEND; END^\nSET TERM ;^\n",
         ""},
        {"a view a transaction start trigger reads changes", ReadByTrigger("V_TS", "2"),
         ReadByTrigger("V_TS", "1")},
        {"a view a transaction start trigger reads goes with the trigger", "", ReadByTrigger("V_TS2", "1")},
        {"a view a DDL trigger reads changes", ReadByTrigger("V_DT", "2", "AFTER ANY DDL STATEMENT"),
         ReadByTrigger("V_DT", "1", "AFTER ANY DDL STATEMENT")},
        {"a view a DDL trigger reads goes with the trigger", "",
         ReadByTrigger("V_DT2", "1", "BEFORE ANY DDL STATEMENT")},
        // The trigger's compiled request keeps the function's old body until the attachment
        // connects again.
        {"a view a function reads changes, a transaction start trigger calling the function",
         ReadThroughFunction("V_FT", "2", "ON TRANSACTION START"), ReadThroughFunction("V_FT", "1", "ON TRANSACTION START")},
        {"the same, a DDL trigger calling the function", ReadThroughFunction("V_FD", "2", "AFTER ANY DDL STATEMENT"),
         ReadThroughFunction("V_FD", "1", "AFTER ANY DDL STATEMENT")},
        {"a new package a transaction start trigger calls", CalledAtTransactionStart("PK_TS", "BEGIN END"), ""},
        {"a package body a transaction start trigger calls changes, and a foreign key is made",
         CalledAtTransactionStart("PK_TS2", "DECLARE X INT; BEGIN X = 1; END") +
             "CREATE TABLE T_FK1 (ID INT NOT NULL PRIMARY KEY);\nCREATE TABLE T_FK2 (ID INT REFERENCES T_FK1);\n",
         CalledAtTransactionStart("PK_TS2", "BEGIN END") +
             "CREATE TABLE T_FK1 (ID INT NOT NULL PRIMARY KEY);\nCREATE TABLE T_FK2 (ID INT);\n"},
        {"a new view over a view the update drops and makes again, for the change of the view that one reads",
         "CREATE TABLE T_VW (A INT, B INT);\n" + ViewsOverViews("A, B") + "CREATE VIEW V_VW3 (X1) AS SELECT X2 FROM V_VW2;\n",
         "CREATE TABLE T_VW (A INT, B INT);\n" + ViewsOverViews("B, A")},
        {"a domain made NOT NULL over NULL rows of a table and a column the master lacks",
         "CREATE DOMAIN D_NN AS INT NOT NULL;\nCREATE TABLE T_NN8 (ID INT);\n",
         "CREATE DOMAIN D_NN AS INT;\nCREATE TABLE T_NN7 (C D_NN);\nCREATE TABLE T_NN8 (ID INT, C D_NN);\nCOMMIT;\n"
         "INSERT INTO T_NN7 VALUES (NULL);\nINSERT INTO T_NN8 VALUES (1, NULL);\nCOMMIT;\n"},
        {"routines, a trigger and a package body typed by the columns of a table the master lacks",
         DeclaringTypeOf("1", "INT"), "CREATE TABLE T_TO (A INT);\n" + DeclaringTypeOf("1", "TYPE OF COLUMN T_TO.A")},
        {"the same typed by a domain the master lacks", DeclaringTypeOf("2", "INT"),
         "CREATE DOMAIN D_TO AS INT;\n" + DeclaringTypeOf("2", "TYPE OF D_TO")},
        {"the same typed by the columns of a view the master lacks",
         "CREATE TABLE T_TO3 (A INT);\n" + DeclaringTypeOf("3", "INT"),
         "CREATE TABLE T_TO3 (A INT);\nCREATE VIEW V_TO3 AS SELECT A FROM T_TO3;\n" +
             DeclaringTypeOf("3", "TYPE OF COLUMN V_TO3.A")},
        {"a view a procedure reads goes with the view it is made over in the master, the procedure no longer reading it",
         "CREATE TABLE T_PV (A INT NOT NULL, B INT);\nCREATE VIEW V_PV1 (X1, X2, X3) AS SELECT A, A, A FROM T_PV;\n"
         "CREATE VIEW V_PV2 (X1, X2) AS SELECT X3, X3 FROM V_PV1;\nSET TERM ^;\nCREATE PROCEDURE P_PV RETURNS (R INT) AS "
         "DECLARE Y BIGINT; BEGIN SELECT COUNT(B) FROM T_PV INTO :Y; R = Y; SUSPEND; END^\nSET TERM ;^\n",
         "CREATE TABLE T_PV (A INT NOT NULL, B INT);\nCREATE VIEW V_PV1 (X1, X2, X3) AS SELECT A, B, B FROM T_PV;\n"
         "CREATE VIEW V_PV2 (X1, X2) AS SELECT B, A FROM T_PV;\nSET TERM ^;\nCREATE PROCEDURE P_PV RETURNS (R INT) AS "
         "DECLARE Y BIGINT; BEGIN SELECT COUNT(*) FROM V_PV2 INTO :Y; R = Y; SUSPEND; END^\nSET TERM ;^\n"},
        {"views a connect trigger reads, made over other views, the trigger calling a function",
         ConnectTriggerOverViews("X1, X1, X1 FROM V_CT1", "X3 FROM V_CT2"),
         ConnectTriggerOverViews("A, B, A FROM T_CT", "B FROM T_CT")},
        {"a new commit trigger reaching a new package through two functions",
         "SET TERM ^;\nCREATE PACKAGE PK_CH AS BEGIN PROCEDURE PP (X INT) RETURNS (R INT); END^\n"
         "CREATE PACKAGE BODY PK_CH AS BEGIN PROCEDURE PP (X INT) RETURNS (R INT) AS BEGIN R = X; SUSPEND; END END^\n"
         "CREATE FUNCTION F_CH1 (X INT) RETURNS INT AS DECLARE Y INT; BEGIN SELECT COUNT(*) FROM PK_CH.PP(1) INTO :Y; "
         "RETURN X + Y; END^\nCREATE FUNCTION F_CH2 (X INT) RETURNS INT AS BEGIN RETURN F_CH1(X); END^\n"
         "CREATE TRIGGER TR_CH ACTIVE ON TRANSACTION COMMIT AS DECLARE Y INT; BEGIN Y = F_CH2(1); END^\nSET TERM ;^\n",
         ""},
        {"a new commit trigger reading a view over a procedure that calls a new package",
         "SET TERM ^;\nCREATE PACKAGE PK_CV AS BEGIN FUNCTION PF (X INT) RETURNS INT; END^\n"
         "CREATE PACKAGE BODY PK_CV AS BEGIN FUNCTION PF (X INT) RETURNS INT AS BEGIN RETURN X; END END^\n"
         "CREATE PROCEDURE P_CV RETURNS (R INT) AS BEGIN R = PK_CV.PF(1); SUSPEND; END^\nSET TERM ;^\n"
         "CREATE VIEW V_CV (R) AS SELECT R FROM P_CV;\n"
         "SET TERM ^;\nCREATE TRIGGER TR_CV ACTIVE ON TRANSACTION COMMIT AS DECLARE Y INT; BEGIN "
         "SELECT COUNT(*) FROM V_CV INTO :Y; END^\nSET TERM ;^\n",
         ""},
        // Each package's body goes while its header is written again for the column drop: what
        // the trigger reaches through the other package's body (and the routines between) fails
        // until the body is back.
        {"a transaction start trigger calling a package whose body calls a package that loses its body for a "
         "column drop, and a foreign key is made",
         PackageReachedThroughPackage("PX", "A INT", "A", false, "ON TRANSACTION START") +
             "CREATE TABLE T_PXK1 (ID INT NOT NULL PRIMARY KEY);\nCREATE TABLE T_PXK2 (ID INT REFERENCES T_PXK1);\n",
         PackageReachedThroughPackage("PX", "A INT, B INT", "B", false, "ON TRANSACTION START") +
             "CREATE TABLE T_PXK1 (ID INT NOT NULL PRIMARY KEY);\nCREATE TABLE T_PXK2 (ID INT);\n"},
        {"the same, a commit trigger reaching it through a function, a package and a function, in a cycle",
         PackageReachedThroughPackage("PY", "A INT", "A", true, "ON TRANSACTION COMMIT"),
         PackageReachedThroughPackage("PY", "A INT, B INT", "B", true, "ON TRANSACTION COMMIT")},
        {"the same, the function the master alters no longer calling the package",
         PackageReachedThroughPackage("PZ", "A INT", "A", true, "ON TRANSACTION COMMIT", "RETURN X;"),
         PackageReachedThroughPackage("PZ", "A INT, B INT", "B", true, "ON TRANSACTION COMMIT")},
        // The procedure is altered before the trigger pass and emptied after it, as the sequence
        // its target text read goes: the views over it go and come back with it twice.
        {"a connect trigger reading a view over a view over a procedure emptied after the trigger pass",
         SequencedProcedure(""), "CREATE SEQUENCE S_RS;\n" + SequencedProcedure("DECLARE Y BIGINT; BEGIN Y = GEN_ID(S_RS, 0); ")},
        // The procedure is emptied for its column's change and given its body back after the
        // function: the views over it go a second time while the function reads the first again.
        {"a function reading a view over a procedure given its body back after the function's",
         FunctionOverViewsOverProcedure(" DEFAULT 0"), FunctionOverViewsOverProcedure("")},
        {"the same, a new trigger reading a view over a procedure emptied after the trigger pass",
         SequencedProcedure("", "_B") + "SET TERM ^;\nCREATE TRIGGER TR_RS_B2 FOR T_RS_B ACTIVE BEFORE INSERT AS "
                                      "DECLARE I INT; BEGIN SELECT COUNT(*) FROM V_RS_B INTO :I; END^\nSET TERM ;^\n",
         "CREATE SEQUENCE S_RS_B;\n" + SequencedProcedure("DECLARE Y BIGINT; BEGIN Y = GEN_ID(S_RS_B, 0); ", "_B")},
        {"triggers and a procedure reading a sequence the master lacks, given bodies that do not before it goes",
         "CREATE TABLE T_GN (A INT);\n" + ReadingSequence("Y = 1;", "ON TRANSACTION COMMIT"),
         "CREATE SEQUENCE S_GN;\nCREATE TABLE T_GN (A INT);\n" +
             ReadingSequence("Y = GEN_ID(S_GN, 0);", "ON CONNECT")},
    });
}

// A view V_RD1 over T_RD selecting Column, a view V_RD2 over it with a trigger, a computed column,
// a procedure and a function reading V_RD2, then Comments.
std::string ReadersOfAView(const std::string& Column, const std::string& Comments) {
    return "CREATE TABLE T_RD (A INT, B VARCHAR(10));\nCREATE VIEW V_RD1 (X) AS SELECT " + Column +
           " FROM T_RD;\nCREATE VIEW V_RD2 (X) AS SELECT X FROM V_RD1;\n"
           "CREATE TABLE T_RD2 (A INT, C COMPUTED BY ((SELECT COUNT(*) FROM V_RD2)));\nSET TERM ^;\n"
           "CREATE TRIGGER TR_RD FOR V_RD2 ACTIVE BEFORE INSERT AS BEGIN END^\n"
           "CREATE PROCEDURE P_RD (Y INT) RETURNS (N INT) AS BEGIN SELECT COUNT(*) FROM V_RD2 INTO :N; SUSPEND; END^\n"
           "CREATE FUNCTION F_RD (Y INT) RETURNS INT AS BEGIN RETURN (SELECT COUNT(*) FROM V_RD2); END^\n"
           "SET TERM ;^\n" + Comments;
}

// A view dropped as a reader of a view that changes is made again only by a later pass: the
// comments of the target's objects (on the view, its columns, a trigger on it, a column and a
// routine reading it) wait for it, and only the master's come back, after the CREATE.
TEST(UpdatePairs, CommentsOfWhatIsDroppedAsAReaderComeAfterItIsMadeAgain) {
    const std::string same = "COMMENT ON TRIGGER TR_RD IS 'trigger';\nCOMMENT ON COLUMN T_RD2.C IS 'computed';\n"
                             "COMMENT ON PROCEDURE P_RD IS 'routine';\nCOMMENT ON PARAMETER P_RD.Y IS 'in';\n"
                             "COMMENT ON FUNCTION F_RD IS 'function';\nCOMMENT ON PARAMETER F_RD.Y IS 'argument';\n";
    ExpectPairsRoundTrip({
        {"comments on a view over a changed view, the master having none",
         ReadersOfAView("B", same),
         ReadersOfAView("A", same + "COMMENT ON VIEW V_RD2 IS 'about V_RD2';\nCOMMENT ON COLUMN V_RD2.X IS 'x';\n")},
    });
    ExpectPairsRoundTrip({
        {"comments on a view over a changed view, the master having others",
         ReadersOfAView("B", same + "COMMENT ON VIEW V_RD2 IS 'new';\nCOMMENT ON COLUMN V_RD2.X IS 'new x';\n"),
         ReadersOfAView("A", same + "COMMENT ON VIEW V_RD2 IS 'old';\nCOMMENT ON COLUMN V_RD2.X IS 'old x';\n")},
    });
}

// A procedure whose parameters are of the type Type, run by a trigger as each attachment
// connects, a view over it and, unless Commit is empty, the trigger Commit reading the view as
// each transaction commits.
std::string ViewOverConnectedProcedure(const std::string& Suffix, const std::string& Type, const std::string& Commit) {
    const std::string p = "P_OC" + Suffix, v = "V_OC" + Suffix;
    return "SET TERM ^;\nCREATE PROCEDURE " + p + " (X " + Type + ") RETURNS (R " + Type +
           ") AS BEGIN R = X; SUSPEND; END^\nCREATE TRIGGER " + p +
           "_T ACTIVE ON CONNECT AS DECLARE Y BIGINT; BEGIN SELECT COUNT(*) FROM " + p +
           "(1) INTO :Y; END^\nSET TERM ;^\nCREATE VIEW " + v + " (X1, X2) AS SELECT R, R FROM " + p + "(1);\n" +
           (Commit.empty() ? std::string()
                           : "SET TERM ^;\nCREATE TRIGGER " + Commit + " ACTIVE ON TRANSACTION COMMIT AS DECLARE Y "
                             "BIGINT; BEGIN SELECT COUNT(*) FROM " + v + " INTO :Y; END^\nSET TERM ;^\n");
}

// The attachment that ran a procedure (its connect trigger did) keeps reading a view over it by
// the procedure's old parameters once they change: the view goes before the procedure changes
// and comes back after, so that a trigger reading it as each transaction commits (new, or the
// target's) runs through the rest of the update.
TEST(UpdatePairs, AViewOverAProcedureWhoseParametersChangeIsMadeAgainWithIt) {
    ExpectPairsRoundTrip({
        {"a new commit trigger reading the view", ViewOverConnectedProcedure("1", "BIGINT", "TR_OC1"),
         ViewOverConnectedProcedure("1", "INTEGER", "")},
        {"the target's commit trigger reading the view", ViewOverConnectedProcedure("2", "BIGINT", "TR_OC2"),
         ViewOverConnectedProcedure("2", "SMALLINT", "TR_OC2")},
    });
}

// A procedure P_<S> taking and returning Type, a view V_<S>1 selecting its output, then Views
// (over that view) and the trigger TR_<S> with the head Head and the statements Body.
std::string ViewsOverProcedure(const std::string& S, const std::string& Type, const std::string& Views,
                               const std::string& Head, const std::string& Body) {
    const std::string p = "P_" + S;
    return "CREATE TABLE T_" + S + " (A INT);\nSET TERM ^;\nCREATE PROCEDURE " + p + " (X " + Type + ") RETURNS (R " +
           Type + ") AS BEGIN R = X; SUSPEND; END^\nSET TERM ;^\nCREATE VIEW V_" + S + "1 (X1) AS SELECT R FROM " + p +
           "(0);\n" + Views + "SET TERM ^;\nCREATE TRIGGER TR_" + S + " " + Head + " AS DECLARE Y BIGINT = 0; BEGIN " +
           Body + " END^\nSET TERM ;^\n";
}

// Firebird refuses to alter a procedure while a view over a view over it stands ("cannot delete
// DOMAIN RDB$n"). A view the master adds over the target's view over the procedure, made before
// the procedures change, goes with that view before the procedure changes and both come back
// after, also where a trigger of both sides reads the new view in the master's text only.
TEST(UpdatePairs, ANewViewOverAViewOverAProcedureWhoseParametersChangeGoesWhileItChanges) {
    const std::string over = "CREATE VIEW V_PW2 (X1) AS SELECT X1 FROM V_PW1;\n";
    const std::string overAt = "CREATE VIEW V_PS2 (X1) AS SELECT X1 FROM V_PS1;\n";
    const std::string reads = "SELECT COUNT(*) FROM V_";
    ExpectPairsRoundTrip({
        {"a table's trigger reading the new view in the master",
         ViewsOverProcedure("PW", "BIGINT", over, "FOR T_PW ACTIVE BEFORE INSERT", reads + "PW2 INTO :Y;"),
         ViewsOverProcedure("PW", "INTEGER", "", "FOR T_PW ACTIVE BEFORE INSERT", "Y = 1;")},
        {"a transaction start trigger reading it in the master, at another position",
         ViewsOverProcedure("PS", "BIGINT", overAt, "ACTIVE ON TRANSACTION START POSITION 1", reads + "PS2 INTO :Y;"),
         ViewsOverProcedure("PS", "SMALLINT", "", "ACTIVE ON TRANSACTION START POSITION 0", "Y = 1;")},
    });
}

// A package PK_<S> whose procedure PP takes and returns Type, giving Value, and the views V_<S>1
// selecting from it and V_<S>2 reading V_<S>1.
std::string ViewsOverPackage(const std::string& S, const std::string& Type, const std::string& Value) {
    const std::string pp = "PROCEDURE PP (X " + Type + ") RETURNS (R " + Type + ")";
    return "SET TERM ^;\nCREATE PACKAGE PK_" + S + " AS BEGIN " + pp + "; END^\nCREATE PACKAGE BODY PK_" + S +
           " AS BEGIN " + pp + " AS BEGIN R = " + Value + "; SUSPEND; END END^\nSET TERM ;^\nCREATE VIEW V_" + S +
           "1 (X1) AS SELECT R FROM PK_" + S + ".PP(0);\nCREATE VIEW V_" + S + "2 (X1) AS SELECT X1 FROM V_" + S + "1;\n";
}

// Firebird refuses a package's body, which makes its procedures anew, while a view over a view
// over one of them stands: those views go before the body and come back after it.
TEST(UpdatePairs, ViewsOverViewsOverAPackageProcedureGoWhileItsBodyIsWritten) {
    ExpectPairsRoundTrip({
        {"the body changes", ViewsOverPackage("QB", "INTEGER", "X"), ViewsOverPackage("QB", "INTEGER", "1")},
        {"the procedure's parameters change", ViewsOverPackage("QP", "BIGINT", "X"),
         ViewsOverPackage("QP", "INTEGER", "X")},
        {"a new package", ViewsOverPackage("QN", "INTEGER", "X"), ""},
    });
}

// A procedure P_<S> taking and returning Type, which the procedure PP of the package PK_<S>
// selects from, a function F_<S> selecting from PP and a trigger calling the function as each
// transaction starts; Counting, the trigger counts the rows of a table T_<S> first.
std::string PackageOverProcedure(const std::string& S, const std::string& Type, bool Counting) {
    const std::string p = "P_" + S, pk = "PK_" + S, f = "F_" + S, t = "T_" + S;
    return (Counting ? "CREATE TABLE " + t + " (A INT);\n" : std::string()) + "SET TERM ^;\nCREATE PROCEDURE " + p +
           " (X " + Type + ") RETURNS (R " + Type + ") AS BEGIN R = X; SUSPEND; END^\nCREATE PACKAGE " + pk +
           " AS BEGIN PROCEDURE PP (X INT) RETURNS (R BIGINT); END^\nCREATE PACKAGE BODY " + pk +
           " AS BEGIN PROCEDURE PP (X INT) RETURNS (R BIGINT) AS DECLARE Y BIGINT = 0; BEGIN SELECT COUNT(*) FROM " + p +
           "(1) INTO :Y; R = X + Y; SUSPEND; END END^\nCREATE FUNCTION " + f + " (X INT) RETURNS BIGINT AS DECLARE Y "
           "BIGINT = 0; BEGIN SELECT COUNT(*) FROM " + pk + ".PP(1) INTO :Y; RETURN X + Y; END^\nCREATE TRIGGER TR_" + S +
           " ACTIVE ON TRANSACTION START AS DECLARE Y BIGINT; BEGIN " +
           (Counting ? "SELECT COUNT(*) FROM " + t + " INTO :Y; " : std::string()) + "Y = " + f +
           "(1); END^\nSET TERM ;^\n";
}

// The attachment that ran a package body (a trigger run as each transaction starts did) keeps it
// calling a procedure it selects from by the procedure's old parameters once they change: the
// trigger, emptied for the table the master lacks and given its text back, then failed there
// ("message length error") as the next transaction started: the role's, written last. The body
// goes before the procedure changes and comes back after.
TEST(UpdatePairs, APackageBodyReadingAProcedureWhoseParametersChangeIsMadeAgainWithIt) {
    ExpectPairsRoundTrip({
        {"a transaction start trigger reaching the body through a function, a new role",
         PackageOverProcedure("BR", "BIGINT", false) + "CREATE ROLE R_BR;\n", PackageOverProcedure("BR", "INTEGER", true)},
    });
}

// isql's extract names its database in a comment only: a target read from it gives the update no
// database to connect to, and the update runs on the connection isql is given. A trigger run as
// each transaction starts still lets go of the view it reads before the view is dropped, and the
// reconnect before a foreign key is no empty statement after its section's comment.
TEST(UpdatePairs, AnExtractNamingNoDatabaseIsUpdatedOnTheConnectionIsqlIsGiven) {
    test::PrepareFirebirdEnvironment();
    const std::string keys = "CREATE TABLE T_FK1 (ID INT NOT NULL PRIMARY KEY);\nCREATE TABLE T_FK2 (ID INT";
    const TempDatabase master(
        test::CompleteScript{CompleteText("master.fdb", ReadByTrigger("V_TS", "2") + keys + " REFERENCES T_FK1);\n")});
    const TempDatabase target(
        test::CompleteScript{CompleteText("target.fdb", ReadByTrigger("V_TS", "1") + keys + ");\n")});
    auto extract = [](const TempDatabase& Db) {
        std::string out;
        EXPECT_EQ(test::RunIsql("-x -user SYSDBA '" + Db.Path() + "'", out), 0) << out;
        const std::string file = Db.Dir().File("extract.sql");
        std::ofstream(file, std::ios::binary) << out;
        return file;
    };
    Comparison c("");
    c.Compare(extract(master), true, extract(target), true);
    ASSERT_EQ(c.ErrorText(), "");
    const std::string script = c.Script();
    EXPECT_EQ(script.find("CONNECT"), std::string::npos) << script;
    EXPECT_EQ(script.find("*/\n;\n"), std::string::npos) << script;
    std::string out;
    EXPECT_EQ(test::RunSql(target, script + "COMMIT;\n", out), 0) << script << out;
    EXPECT_EQ(test::ExtractDiff(target.Path(), master.Path()), "") << script;
}

// isql's extract writes no COLLATE naming the set's default collation for a column on a domain of
// another: read from it, the key column has its domain's collation, which the column referencing
// it lacks, and Firebird refuses that foreign key. The update leaves the key out with a warning
// naming it, runs, and a second comparison writes nothing.
TEST(UpdatePairs, AForeignKeyWhoseColumnsTheMastersScriptCollatesOtherwiseIsLeftOut) {
    test::PrepareFirebirdEnvironment();
    const std::string domain = "CREATE DOMAIN D_KD AS CHAR(10) CHARACTER SET WIN1252 COLLATE WIN_PTBR;\n";
    const TempDatabase master(test::CompleteScript{CompleteText(
        "master.fdb", domain + "CREATE TABLE T_KD (C D_KD NOT NULL COLLATE WIN1252);\nALTER TABLE T_KD ADD PRIMARY KEY (C);\n"
                              "CREATE TABLE T_KD2 (ID INT, R CHAR(10) CHARACTER SET WIN1252 REFERENCES T_KD);\n")});
    const TempDatabase target(
        test::CompleteScript{CompleteText("target.fdb", domain + "CREATE TABLE T_KD2 (ID INT);\n")});
    std::string out;
    ASSERT_EQ(test::RunIsql("-x -user SYSDBA '" + master.Path() + "'", out), 0) << out;
    ASSERT_EQ(out.find("COLLATE WIN1252"), std::string::npos) << out;
    const std::string masterScript = master.Dir().File("extract.sql");
    std::ofstream(masterScript, std::ios::binary) << out;
    {
        Comparison c(target.Path());
        c.Compare(masterScript, true, target.Path(), false);
        ASSERT_EQ(c.ErrorText(), "");
        const std::string script = c.Script();
        EXPECT_TRUE(Holds(script, "WARNING: constraint ALTER TABLE T_KD2 ADD FOREIGN KEY (R) REFERENCES T_KD")) << script;
        EXPECT_TRUE(Holds(script, "T_KD2.R (character set WIN1252, collation WIN1252) differs from the key column "
                                  "T_KD.C (character set WIN1252, collation WIN_PTBR)"))
            << script;
        EXPECT_EQ(test::RunConnectingScript(target, script + "COMMIT;\n", out), 0) << script << out;
    }
    Comparison again(target.Path());
    EXPECT_EQ(again.Compare(masterScript, true, target.Path(), false), Lines{}) << again.Script();
    EXPECT_EQ(again.ErrorText(), "");
}

// The collation every character column of the tables T_CS... and the domain D_CS has, resolved
// where the catalogue leaves it to the character set's default (isql's extract names none).
const char* const ResolvedCollations =
    "SELECT '<<' || TRIM(RF.RDB$RELATION_NAME) || '.' || TRIM(RF.RDB$FIELD_NAME) || '|' || TRIM(C.RDB$COLLATION_NAME) "
    "|| '>>' FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
    "JOIN RDB$COLLATIONS C ON C.RDB$CHARACTER_SET_ID = F.RDB$CHARACTER_SET_ID "
    "AND C.RDB$COLLATION_ID = COALESCE(RF.RDB$COLLATION_ID, F.RDB$COLLATION_ID) "
    "WHERE RF.RDB$RELATION_NAME STARTING WITH 'T_CS' "
    "UNION ALL SELECT '<<' || TRIM(F.RDB$FIELD_NAME) || '|' || TRIM(C.RDB$COLLATION_NAME) || '>>' FROM RDB$FIELDS F "
    "JOIN RDB$COLLATIONS C ON C.RDB$CHARACTER_SET_ID = F.RDB$CHARACTER_SET_ID AND C.RDB$COLLATION_ID = "
    "F.RDB$COLLATION_ID WHERE F.RDB$FIELD_NAME = 'D_CS' ORDER BY 1;\n";

// Master and target whose character set WIN1252 has different default collations: a column
// without COLLATE has WIN_PTBR in the master and WIN1252 in the target. Collations compare by
// what each database resolves: columns that resolve alike are left alone, and what the update
// creates gets the master's collation, by both roads.
TEST(UpdatePairs, CollationsCompareAsEachDatabaseResolvesThem) {
    test::PrepareFirebirdEnvironment();
    const std::string master = "ALTER CHARACTER SET WIN1252 SET DEFAULT COLLATION WIN_PTBR;\n"
                               "CREATE TABLE T_CS (A VARCHAR(10) CHARACTER SET WIN1252, B VARCHAR(10) CHARACTER SET "
                               "WIN1252 COLLATE WIN1252);\nCREATE TABLE T_CS2 (A VARCHAR(10) CHARACTER SET WIN1252);\n"
                               "CREATE DOMAIN D_CS AS VARCHAR(10) CHARACTER SET WIN1252;\n";
    const std::string target = "CREATE TABLE T_CS (A VARCHAR(10) CHARACTER SET WIN1252 COLLATE WIN_PTBR, "
                               "B VARCHAR(10) CHARACTER SET WIN1252);\n";
    const TempDatabase masterDb(test::CompleteScript{CompleteText("master.fdb", master)});
    const Lines expected = test::QueryRows(masterDb, ResolvedCollations);
    ASSERT_EQ(expected, (Lines{"D_CS|WIN_PTBR", "T_CS.A|WIN_PTBR", "T_CS.B|WIN1252", "T_CS2.A|WIN_PTBR"}));
    const std::string masterScript = masterDb.Dir().File("master.sql");
    std::ofstream(masterScript, std::ios::binary) << CompleteText("master.fdb", master);
    for (const bool scripts : {false, true}) {
        SCOPED_TRACE(scripts ? "read from the scripts" : "read from the databases");
        const TempDatabase targetDb(test::CompleteScript{CompleteText("target.fdb", target)});
        const std::string targetScript = targetDb.Dir().File("target.sql");
        std::ofstream(targetScript, std::ios::binary) << CompleteText("target.fdb", target);
        {
            Comparison c(targetDb.Path());
            const Lines changes = scripts ? c.Compare(masterScript, true, targetScript, true)
                                          : c.Compare(masterDb.Path(), false, targetDb.Path(), false);
            ASSERT_EQ(c.ErrorText(), "");
            for (const std::string& change : changes)
                EXPECT_EQ(change.find("T_CS "), std::string::npos) << c.Script();
            EXPECT_EQ(changes.size(), 2u) << c.Script();
            EXPECT_TRUE(c.Execute()) << c.ErrorText() << c.Log << c.Script();
        }
        EXPECT_EQ(test::QueryRows(targetDb, ResolvedCollations), expected);
        Comparison again(targetDb.Path());
        EXPECT_EQ(again.Compare(scripts ? masterScript : masterDb.Path(), scripts, targetDb.Path(), false), Lines{})
            << again.Script();
    }
}

// A collation made again, or a domain made NOT NULL, drops first the tables and columns the
// master lacks that use it, but only where tables are compared: else no table is paired, and
// every table of the target stays with its rows.
TEST(UpdatePairs, NoTableGoesWhereTablesAreNotCompared) {
    test::PrepareFirebirdEnvironment();
    struct Case {
        const char* What;
        std::string Master, Target, Said;
    };
    for (const Case& k : std::vector<Case>{
             {"a collation made again", "CREATE COLLATION UC_N FOR UTF8 FROM UNICODE CASE INSENSITIVE;\n",
              "CREATE COLLATION UC_N FOR UTF8 FROM UNICODE CASE INSENSITIVE ACCENT INSENSITIVE;\n"
              "CREATE TABLE T_UN (C VARCHAR(5) COLLATE UC_N);\nCOMMIT;\nINSERT INTO T_UN VALUES ('a');\n",
              "WARNING: collation UC_N differs from the master's but is in use"},
             {"a domain made NOT NULL", "CREATE DOMAIN D_UN AS INT NOT NULL;\n",
              "CREATE DOMAIN D_UN AS INT;\nCREATE TABLE T_UN (C D_UN);\nCOMMIT;\nINSERT INTO T_UN VALUES (1);\n",
              "ALTER DOMAIN D_UN SET NOT NULL"},
         }) {
        SCOPED_TRACE(k.What);
        const TempDatabase masterDb(test::CompleteScript{CompleteText("master.fdb", k.Master)});
        const TempDatabase targetDb(test::CompleteScript{CompleteText("target.fdb", k.Target)});
        Comparison c(targetDb.Path());
        c.q.CompareObjects = TCmpObjSetType{coDomain, coFunction, coGenerator, coException, coProcedure, coTrigger};
        const Lines changes = c.Compare(masterDb.Path(), false, targetDb.Path(), false);
        ASSERT_EQ(c.ErrorText(), "");
        for (const std::string& change : changes) EXPECT_EQ(change.find("T_UN"), std::string::npos) << c.Script();
        EXPECT_NE(c.Script().find(k.Said), std::string::npos) << c.Script();
        EXPECT_TRUE(c.Execute()) << c.ErrorText() << c.Log << c.Script();
        EXPECT_EQ(test::QueryRows(targetDb, "SELECT '<<' || C || '>>' FROM T_UN;\n").size(), 1u);
    }
}

// A domain made longer whose collation the type statement would lose, typing a column with a
// collation of its own that is its set's default: the column moves to a replacement that keeps
// the domain's collation, and loses its own, as a warning says. The update ends where a second
// comparison leaves it, by both roads, and no collation is said to be lost that is not.
TEST(UpdatePairs, ALongerDomainKeepsItsCollationInOneRun) {
    test::PrepareFirebirdEnvironment();
    auto ddl = [](int Length) {
        return "CREATE DOMAIN D_CS AS VARCHAR(" + std::to_string(Length) +
               ") CHARACTER SET WIN1251 COLLATE PXW_CYRL;\nCREATE TABLE T_CS (C D_CS COLLATE WIN1251, E D_CS);\n"
               "CREATE VIEW V_CS AS SELECT C, E FROM T_CS;\n";
    };
    const std::string target = ddl(20) + "COMMIT;\nINSERT INTO T_CS VALUES ('c', 'e');\n";
    const TempDatabase masterDb(test::CompleteScript{CompleteText("master.fdb", ddl(60))});
    const std::string masterScript = masterDb.Dir().File("master.sql");
    std::ofstream(masterScript, std::ios::binary) << CompleteText("master.fdb", ddl(60));
    for (const bool scripts : {false, true}) {
        SCOPED_TRACE(scripts ? "read from the scripts, run by isql" : "read from the databases, run by the executor");
        const TempDatabase targetDb(test::CompleteScript{CompleteText("target.fdb", target)});
        const std::string targetScript = targetDb.Dir().File("target.sql");
        std::ofstream(targetScript, std::ios::binary) << CompleteText("target.fdb", target);
        {
            Comparison c(targetDb.Path());
            scripts ? c.Compare(masterScript, true, targetScript, true)
                    : c.Compare(masterDb.Path(), false, targetDb.Path(), false);
            ASSERT_EQ(c.ErrorText(), "");
            const std::string script = c.Script();
            EXPECT_FALSE(Holds(script, "is lost")) << script;
            EXPECT_TRUE(Holds(script, "WARNING: the collation of T_CS.C is not changed")) << script;
            if (scripts) {
                std::string out;
                EXPECT_EQ(test::RunConnectingScript(targetDb, script + "COMMIT;\n", out), 0) << script << out;
            } else {
                EXPECT_TRUE(c.Execute()) << c.ErrorText() << c.Log << script;
            }
        }
        EXPECT_EQ(test::QueryRows(targetDb, ResolvedCollations),
                  (Lines{"D_CS|PXW_CYRL", "T_CS.C|PXW_CYRL", "T_CS.E|PXW_CYRL"}));
        EXPECT_EQ(test::ExtractDiff(targetDb.Path(), masterDb.Path()), "");
        Comparison again(targetDb.Path());
        EXPECT_EQ(again.Compare(scripts ? masterScript : masterDb.Path(), scripts, targetDb.Path(), false), Lines{})
            << again.Script();
    }
}

// The target's rows as isql shows them, one table after the other.
const char* const NullRows = "SELECT '<<S|' || ID || '|' || COALESCE(C, '-') || '>>' FROM T_SET;\n"
                             "SELECT '<<D|' || ID || '|' || COALESCE(C, '-') || '>>' FROM T_DOM;\n"
                             "SELECT '<<T|' || ID || '|' || COALESCE(C, '-') || '>>' FROM T_TYPE;\n"
                             "SELECT '<<A|' || ID || '>>' FROM T_ADD;\n";

// Rows of the target holding NULL where the master makes a column NOT NULL with no value for
// them: the server would refuse the statement partway through the run, after what ran before it
// was committed. The script says so at each such column; the executor finds them before it runs
// anything, names them and changes nothing. Once the rows hold values, the same update runs.
TEST(UpdatePairs, RowsThatWouldRefuseNotNullStopTheRunBeforeAnythingChanges) {
    test::PrepareFirebirdEnvironment();
    const std::string target = "CREATE DOMAIN D_NUM AS INTEGER;\n"
                               "CREATE TABLE T_SET (ID INT, C INT);\nCREATE TABLE T_DOM (ID INT, C D_NUM);\n"
                               "CREATE TABLE T_TYPE (ID INT, C INT);\nCREATE TABLE T_ADD (ID INT);\nCOMMIT;\n"
                               "INSERT INTO T_SET VALUES (1, NULL);\nINSERT INTO T_SET VALUES (2, 5);\n"
                               "INSERT INTO T_DOM VALUES (1, NULL);\nINSERT INTO T_TYPE VALUES (1, NULL);\n"
                               "INSERT INTO T_ADD VALUES (1);\nCOMMIT;\n";
    const std::string master = "CREATE DOMAIN D_NUM AS INTEGER NOT NULL;\nCREATE DOMAIN D_NN AS INTEGER NOT NULL;\n"
                               "CREATE TABLE T_SET (ID INT, C INT NOT NULL);\nCREATE TABLE T_DOM (ID INT, C D_NUM);\n"
                               "CREATE TABLE T_TYPE (ID INT, C D_NN);\nCREATE TABLE T_ADD (ID INT, X INT NOT NULL);\n"
                               "CREATE TABLE T_NEW (ID INT);\n";
    const TempDatabase masterDb(test::CompleteScript{CompleteText("master.fdb", master)});
    const TempDatabase targetDb(test::CompleteScript{CompleteText("target.fdb", target)});
    const std::string schemaBefore = test::ExtractSchema(targetDb.Path());
    const Lines rowsBefore = test::QueryRows(targetDb, NullRows);
    {
        Comparison c(targetDb.Path());
        c.Compare(masterDb.Path(), false, targetDb.Path(), false);
        ASSERT_EQ(c.ErrorText(), "");
        const std::string script = c.Script();
        for (const char* warning :
             {"/* WARNING: T_SET.C becomes NOT NULL, and no value is given to the rows that hold NULL: the server "
              "refuses it where the target holds such rows */",
              "/* WARNING: T_DOM.C becomes NOT NULL, and no value", "/* WARNING: T_TYPE.C becomes NOT NULL, and no value",
              "/* WARNING: T_ADD.X is added NOT NULL without a default: the server refuses it where the target's "
              "table holds rows */"})
            EXPECT_NE(script.find(warning), std::string::npos) << warning << "\n" << script;
        EXPECT_FALSE(c.Execute());
        std::vector<std::string> errors = c.Errors;
        std::sort(errors.begin(), errors.end());
        EXPECT_EQ(errors, (Lines{"Column T_DOM.C holds NULL in rows, and the script makes it NOT NULL without a value "
                                 "for them: the server would refuse it.",
                                 "Column T_SET.C holds NULL in rows, and the script makes it NOT NULL without a value "
                                 "for them: the server would refuse it.",
                                 "Column T_TYPE.C holds NULL in rows, and the script makes it NOT NULL without a value "
                                 "for them: the server would refuse it.",
                                 "Table T_ADD holds rows, and the script adds its column X as NOT NULL without a "
                                 "value for them: the server would refuse it."}))
            << c.Log;
        EXPECT_NE(c.Log.find("< Script not executed: nothing was changed >"), std::string::npos) << c.Log;
    }
    EXPECT_EQ(test::ExtractSchema(targetDb.Path()), schemaBefore);
    EXPECT_EQ(test::QueryRows(targetDb, NullRows), rowsBefore);

    std::string out;
    ASSERT_EQ(test::RunSql(targetDb,
                           "UPDATE T_SET SET C = 0 WHERE C IS NULL;\nUPDATE T_DOM SET C = 0;\nUPDATE T_TYPE SET C = 0;\n"
                           "DELETE FROM T_ADD;\nCOMMIT;\n",
                           out),
              0)
        << out;
    Comparison c(targetDb.Path());
    c.Compare(masterDb.Path(), false, targetDb.Path(), false);
    EXPECT_TRUE(c.Execute()) << c.ErrorText() << c.Log << c.Script();
    EXPECT_EQ(test::ExtractDiff(targetDb.Path(), masterDb.Path()), "") << c.Script();
}

// What isql's extract of a database writes, its CREATE DATABASE line (a comment) included.
std::string IsqlExtract(const std::string& DatabasePath) {
    std::string out;
    EXPECT_EQ(test::RunIsql("-x -user SYSDBA '" + DatabasePath + "'", out), 0) << out;
    return out;
}

// Compares Master and Target (each the statements after CREATE DATABASE, Target's rows
// included) by both roads, from the databases and from isql's extracts of them: the script holds
// each of Warnings and none of Absent, and the executor refuses it before it runs anything, with Errors (in any
// order); the target keeps its schema and the rows Rows selects.
void ExpectRefusedUpFrontByBothRoads(const std::string& Master, const std::string& Target, const char* Rows,
                                     const Lines& Warnings, const Lines& Absent, Lines Errors) {
    test::PrepareFirebirdEnvironment();
    const TempDatabase masterDb(test::CompleteScript{CompleteText("master.fdb", Master)});
    const TempDatabase targetDb(test::CompleteScript{CompleteText("target.fdb", Target)});
    const std::string masterScript = masterDb.Dir().File("master.sql"), targetScript = targetDb.Dir().File("target.sql");
    std::ofstream(masterScript, std::ios::binary) << IsqlExtract(masterDb.Path());
    std::ofstream(targetScript, std::ios::binary) << IsqlExtract(targetDb.Path());
    const std::string schemaBefore = test::ExtractSchema(targetDb.Path());
    const Lines rowsBefore = test::QueryRows(targetDb, Rows);
    std::sort(Errors.begin(), Errors.end());
    for (const bool scripts : {false, true}) {
        SCOPED_TRACE(scripts ? "read from isql's extracts" : "read from the databases");
        Comparison c(targetDb.Path());
        scripts ? c.Compare(masterScript, true, targetScript, true)
                : c.Compare(masterDb.Path(), false, targetDb.Path(), false);
        ASSERT_EQ(c.ErrorText(), "");
        const std::string script = c.Script();
        for (const std::string& warning : Warnings) EXPECT_TRUE(Holds(script, warning)) << warning << "\n" << script;
        for (const std::string& text : Absent) EXPECT_FALSE(Holds(script, text)) << text << "\n" << script;
        EXPECT_FALSE(c.Execute());
        std::vector<std::string> errors = c.Errors;
        std::sort(errors.begin(), errors.end());
        EXPECT_EQ(errors, Errors) << c.Log << script;
        EXPECT_EQ(test::ExtractSchema(targetDb.Path()), schemaBefore);
        EXPECT_EQ(test::QueryRows(targetDb, Rows), rowsBefore);
    }
}

// A domain the script keeps at its type (no TIMESTAMP for its SMALLINT column's rows) takes the
// master's defaults out with it: a new NOT NULL column on it has no value for the rows the table
// holds, and an existing one gets no master's default for its NULL rows. By both roads, the run
// is refused before anything changes.
TEST(UpdatePairs, ADefaultLeftOutWithAKeptDomainTypeGivesNotNullNoValue) {
    ExpectRefusedUpFrontByBothRoads(
        "CREATE DOMAIN D_KEPT AS TIMESTAMP DEFAULT CURRENT_TIMESTAMP;\n"
        "CREATE TABLE T_KEPT (ID INT, K D_KEPT, X D_KEPT DEFAULT CURRENT_TIMESTAMP NOT NULL);\n"
        "CREATE TABLE T_NUL (ID INT, N D_KEPT NOT NULL);\n",
        "CREATE DOMAIN D_KEPT AS SMALLINT;\n"
        "CREATE TABLE T_KEPT (ID INT, K D_KEPT);\nCREATE TABLE T_NUL (ID INT, N D_KEPT);\n"
        "COMMIT;\nINSERT INTO T_KEPT VALUES (1, 5);\nINSERT INTO T_NUL VALUES (1, NULL);\nCOMMIT;\n",
        "SELECT '<<K|' || ID || '|' || K || '>>' FROM T_KEPT;\n"
        "SELECT '<<N|' || ID || '|' || COALESCE(N, '-') || '>>' FROM T_NUL;\n",
        {"/* WARNING: T_KEPT.X is added NOT NULL without a default: the server refuses it where the target's "
         "table holds rows */",
         "/* WARNING: T_NUL.N becomes NOT NULL, and no value is given to the rows that hold NULL"},
        {"CURRENT_TIMESTAMP WHERE"},
        {"Column T_NUL.N holds NULL in rows, and the script makes it NOT NULL without a value "
         "for them: the server would refuse it.",
         "Table T_KEPT holds rows, and the script adds its column X as NOT NULL without a "
         "value for them: the server would refuse it."});
}

// A domain made NOT NULL gives its default to the NULL rows of its columns, but not to a column
// the master types otherwise: its NULLs are the master's too. One the script moves off (to a
// plain type) leaves before the NOT NULL; over one whose move is left out (no blob from a text)
// the domain's NOT NULL cannot be set, and the run is refused before anything changes.
TEST(UpdatePairs, AColumnTheMasterTypesOtherwiseKeepsItsNullsWhenItsDomainBecomesNotNull) {
    ExpectRefusedUpFrontByBothRoads(
        "CREATE DOMAIN D_NB AS VARCHAR(4) DEFAULT 'x' NOT NULL;\nCREATE DOMAIN D_BIN AS BLOB SUB_TYPE BINARY;\n"
        "CREATE TABLE T_NB (ID INT, C D_BIN, E VARCHAR(10), F D_NB);\n",
        "CREATE DOMAIN D_NB AS VARCHAR(4) DEFAULT 'x';\nCREATE DOMAIN D_BIN AS BLOB SUB_TYPE BINARY;\n"
        "CREATE TABLE T_NB (ID INT, C D_NB, E D_NB, F D_NB);\nCOMMIT;\n"
        "INSERT INTO T_NB VALUES (1, NULL, NULL, NULL);\nINSERT INTO T_NB VALUES (2, 'c', 'e', 'f');\nCOMMIT;\n",
        "SELECT '<<' || ID || '|' || COALESCE(C, '-') || '|' || COALESCE(E, '-') || '|' || COALESCE(F, '-') || '>>' "
        "FROM T_NB;\n",
        {"/* WARNING: T_NB.C keeps the rows that hold NULL: the master's column is not of domain D_NB, which becomes "
         "NOT NULL, and the server refuses it where the target holds such rows */",
         "ALTER TABLE T_NB ALTER COLUMN E TYPE VARCHAR(10);", "UPDATE T_NB SET F = 'x' WHERE F IS NULL"},
        {"SET C =", "SET E =", "T_NB.E keeps the rows"},
        {"Column T_NB.C holds NULL in rows, and the script makes it NOT NULL without a value for them: the server "
         "would refuse it."});
}

// A pair whose update may leave something out: the target the update must give (Kept: the
// master but for what the warnings leave as the target has it), and the warnings that say so.
struct KeptPair {
    const char* What;
    std::string Master, Target, Rows, Kept;
    Lines Warnings;
};


// The pairs together in WIN1252 databases, by both roads: read from the databases and run by
// the executor, and read from isql's extracts of them and run by isql. The target then has
// the schema of a database built from the Kept texts, each warning stands in the script, and a
// second comparison writes the warnings again and no statement.
void ExpectKeptRoundTrip(const std::vector<KeptPair>& Pairs) {
    test::PrepareFirebirdEnvironment();
    std::string masterDdl, targetDdl, rows, keptDdl, what;
    Lines warnings;
    for (const KeptPair& p : Pairs) {
        masterDdl += p.Master;
        targetDdl += p.Target;
        rows += p.Rows;
        keptDdl += p.Kept.empty() ? p.Master : p.Kept;
        warnings.insert(warnings.end(), p.Warnings.begin(), p.Warnings.end());
        what += std::string(what.empty() ? "" : "; ") + p.What;
    }
    SCOPED_TRACE(what);
    auto complete = [](const std::string& File, const std::string& Ddl) {
        return "CREATE DATABASE '" + File + "' USER 'SYSDBA' DEFAULT CHARACTER SET WIN1252;\n" + Ddl;
    };
    const TempDatabase master(test::CompleteScript{complete("master.fdb", masterDdl)});
    const TempDatabase target(test::CompleteScript{complete("target.fdb", targetDdl + "COMMIT;\n" + rows)});
    const TempDatabase kept(test::CompleteScript{complete("kept.fdb", keptDdl)});
    const std::string masterScript = master.Dir().File("master.sql"), targetScript = target.Dir().File("target.sql");
    std::ofstream(masterScript, std::ios::binary) << IsqlExtract(master.Path());
    std::ofstream(targetScript, std::ios::binary) << IsqlExtract(target.Path());
    const std::string pristine = target.Dir().File("pristine.fdb");
    std::filesystem::copy_file(target.Path(), pristine);
    for (const bool scripts : {false, true}) {
        SCOPED_TRACE(scripts ? "read from isql's extracts, run by isql"
                             : "read from the databases, run by the executor");
        std::filesystem::copy_file(pristine, target.Path(), std::filesystem::copy_options::overwrite_existing);
        {
            Comparison c(target.Path());
            scripts ? c.Compare(masterScript, true, targetScript, true)
                    : c.Compare(master.Path(), false, target.Path(), false);
            ASSERT_EQ(c.ErrorText(), "");
            const std::string script = c.Script();
            for (const std::string& w : warnings) EXPECT_TRUE(Holds(script, w)) << w << "\n" << script;
            if (scripts) {
                std::string out;
                EXPECT_EQ(test::RunConnectingScript(target, script + "COMMIT;\n", out), 0) << script << out;
            } else {
                EXPECT_TRUE(c.Execute()) << c.ErrorText() << c.Log << script;
            }
            EXPECT_EQ(test::ExtractDiff(target.Path(), kept.Path()), "") << script;
        }
        Comparison again(target.Path());
        EXPECT_EQ(again.Compare(scripts ? masterScript : master.Path(), scripts, target.Path(), false), Lines{})
            << again.Script();
        EXPECT_EQ(again.ErrorText(), "");
        for (const std::string& w : warnings) EXPECT_TRUE(Holds(again.Script(), w)) << w << "\n" << again.Script();
    }
}

const std::string KeptTarget =
    "CREATE TABLE T_K (ID INT NOT NULL, B BLOB SUB_TYPE 1 NOT NULL, N VARCHAR(10), S INTEGER, D DATE);\n"
    "CREATE TABLE P_K (K TIMESTAMP NOT NULL PRIMARY KEY);\n";
const std::string ViewedTarget = "CREATE DOMAIN D_K5 AS VARCHAR(5);\nCREATE DOMAIN D_K10 AS VARCHAR(10);\n"
                                 "CREATE TABLE T_V (C D_K10, CC COMPUTED BY (C || 'x'));\n"
                                 "CREATE VIEW V_V AS SELECT C, CC FROM T_V;\n";
const std::string KeptReaderTarget = "CREATE TABLE T_KR (A BLOB, B VARCHAR(4), C COMPUTED BY (B || '+'));\n";
const std::string KeptReadTarget = "CREATE DOMAIN D_KF AS VARCHAR(100);\nCREATE TABLE T_KB (ID INT);\n"
                                   "CREATE TABLE T_KF (C D_KF);\n";
const std::string TimeDomainTarget =
    "CREATE DOMAIN D_E AS TIME DEFAULT CURRENT_TIME NOT NULL;\nCREATE TABLE T_E (C D_E);\n"
    "SET TERM ^;\nCREATE TRIGGER T_E_T ACTIVE ON TRANSACTION COMMIT AS DECLARE Z D_E; BEGIN END^\nSET TERM ;^\n";
const std::string KeptDomainTarget = "CREATE DOMAIN D_KD AS TIMESTAMP DEFAULT CURRENT_TIMESTAMP;\n"
                                     "CREATE TABLE P_KD (K VARCHAR(20) CHARACTER SET UTF8 NOT NULL PRIMARY KEY);\n";
const std::string KeyedDomainTarget =
    "CREATE DOMAIN D_KP AS DECIMAL(10,3) NOT NULL CHECK (VALUE > -1000);\n"
    "CREATE TABLE T_KP (C D_KP, N INT, CONSTRAINT PK_KP PRIMARY KEY (C) USING DESC INDEX IX_KP,\n"
    "  CONSTRAINT CK_KP CHECK (C IS NOT NULL OR C IS NULL));\n"
    "CREATE TABLE T_KP2 (R D_KP, CONSTRAINT FK_KP FOREIGN KEY (R) REFERENCES T_KP (C));\n";
const std::string FkCollatedTarget =
    "CREATE DOMAIN D_FC AS VARCHAR(50);\nCREATE TABLE P_FC (K D_FC, CONSTRAINT UQ_FC UNIQUE (K));\n"
    "CREATE TABLE T_FC (R VARCHAR(50) COLLATE PXW_INTL);\n";
const std::string CollatedSetTarget =
    "CREATE DOMAIN D_CL AS VARCHAR(4) CHARACTER SET ISO8859_1;\nCREATE TABLE T_CL (C D_CL COLLATE DE_DE);\n";
const std::string CollatedTarget = "CREATE DOMAIN D_C1 AS VARCHAR(10) CHARACTER SET WIN1252 COLLATE PXW_SPAN;\n"
                                   "CREATE TABLE T_C1 (C D_C1 COLLATE WIN_PTBR);\n";

const std::string PkColumnTarget =
    "CREATE TABLE T_PC (C VARCHAR(20) NOT NULL, N INT, CONSTRAINT PK_PC PRIMARY KEY (C) USING DESC INDEX IX_PC,\n"
    "  CONSTRAINT CK_PC CHECK (C <> ''));\n"
    "CREATE TABLE T_PC2 (R VARCHAR(20), CONSTRAINT FK_PC FOREIGN KEY (R) REFERENCES T_PC (C));\n";

// A trigger run as each attachment connects, declaring a variable of Type.
std::string ConnectDeclaring(const std::string& Type) {
    return "SET TERM ^;\nCREATE TRIGGER TR_" + Type + " ACTIVE ON CONNECT AS DECLARE Z " + Type +
           "; BEGIN END^\nSET TERM ;^\n";
}

// Table Table (A text, then Columns), a view reading ViewReads of it and a view over that view, a
// routine returning Routine of it and a trigger setting A to Trigger as a row comes.
std::string LeftOutReaders(const std::string& Table, const std::string& Columns, const std::string& ViewReads,
                           const std::string& Routine, const std::string& Trigger) {
    return "CREATE TABLE " + Table + " (A VARCHAR(30), " + Columns + ");\nCREATE VIEW V_" + Table +
           " (X, A) AS SELECT " + ViewReads + " FROM " + Table + ";\nCREATE VIEW V2_" + Table + " AS SELECT A FROM V_" +
           Table + ";\nSET TERM ^;\nCREATE PROCEDURE P_" + Table + " RETURNS (X VARCHAR(30)) AS BEGIN SELECT " + Routine +
           " FROM " + Table + " INTO :X; SUSPEND; END^\nCREATE TRIGGER TR_" + Table + " FOR " + Table +
           " ACTIVE BEFORE INSERT AS BEGIN NEW.A = " + Trigger + "; END^\nSET TERM ;^\n";
}
const std::string LeftOutComputed = "B INTEGER, C COMPUTED BY (B * 2)";
const std::string LeftOutChanged = LeftOutReaders("T_LE", "B TIMESTAMP", "B, A", "MAX(A)", "'t'");

// Collations UC_K and UC_R made with Attributes.
std::string CollationsKept(const std::string& Attributes) {
    return "CREATE COLLATION UC_K FOR UTF8 FROM UNICODE " + Attributes + ";\nCREATE COLLATION UC_R FOR UTF8 FROM UNICODE " +
           Attributes + ";\n";
}
const std::string CollationsKeptTarget =
    CollationsKept("CASE INSENSITIVE ACCENT INSENSITIVE") +
    "CREATE TABLE T_UK (A VARCHAR(5) CHARACTER SET UTF8 COLLATE UC_K, B VARCHAR(5) CHARACTER SET UTF8 COLLATE UC_K);\n"
    "CREATE TABLE T_UR (C VARCHAR(5) CHARACTER SET UTF8 COLLATE UC_R);\n";

// Packages PK_PB (procedure PP) and PK_PE (function PF returning by Body), and a function calling both.
const std::string PbHeader = "CREATE PACKAGE PK_PB AS BEGIN PROCEDURE PP RETURNS (R BIGINT); END^\n";
const std::string PeHeader = "CREATE OR ALTER PACKAGE PK_PE AS BEGIN FUNCTION PF RETURNS BIGINT; END^\n";
std::string PeBody(const std::string& Body) {
    return "CREATE PACKAGE BODY PK_PE AS BEGIN FUNCTION PF RETURNS BIGINT AS BEGIN " + Body + " END END^\n";
}
const std::string PbCaller = "CREATE FUNCTION F_PB RETURNS BIGINT AS DECLARE Y BIGINT; BEGIN\n"
                             "  SELECT R FROM PK_PB.PP INTO :Y; RETURN Y + PK_PE.PF(); END^\n";

const std::string ArrayTarget =
    "CREATE DOMAIN D_AR AS BIGINT[2:3];\nCREATE TABLE T_AR (ID INT, C DATE[4], E D_AR);\nSET TERM ^;\n"
    "CREATE PROCEDURE P_AR (X INTEGER) AS BEGIN END^\n"
    "CREATE TRIGGER TR_AR FOR T_AR ACTIVE BEFORE INSERT AS BEGIN NEW.ID = 1; END^\n"
    "CREATE PACKAGE PK_AD AS BEGIN PROCEDURE PB; END^\n"
    "CREATE PACKAGE BODY PK_AD AS BEGIN PROCEDURE PB AS BEGIN END END^\nSET TERM ;^\n";
const std::string ArrayReader =
    "CREATE PROCEDURE P_RD RETURNS (R INTEGER) AS BEGIN SELECT COUNT(*) FROM T_AR WHERE C IS NULL INTO :R; END^\n";

// A change the script leaves out with a warning (a type the server cannot convert, a domain
// whose column would lose its own collation) leaves out what assumes it was made, and what
// reads it is not made again on every run; the rest of the update runs and converges.
TEST(UpdatePairs, WhatAWarningLeavesOutStaysOutAndTheRestConvergesByBothRoads) {
    ExpectKeptRoundTrip({
        // The domain keeps its character set, in which the master's collation is not defined: a
        // column made on it, or moved to it, takes the domain's collation, not the master's.
        {"a column made on a domain that keeps its character set, with a collation of the master's set",
         "CREATE DOMAIN D_SK AS VARCHAR(100) CHARACTER SET ISO8859_1 COLLATE PT_BR;\n"
         "CREATE TABLE T_SK (ID INT, C D_SK COLLATE DE_DE);\nCREATE TABLE T_SK2 (ID INT, C D_SK COLLATE DE_DE);\n",
         "CREATE DOMAIN D_SK AS VARCHAR(94) CHARACTER SET UTF8;\nCREATE TABLE T_SK (ID INT);\n"
         "CREATE TABLE T_SK2 (ID INT, C VARCHAR(10) CHARACTER SET UTF8);\n",
         "INSERT INTO T_SK2 VALUES (1, 'x');\n",
         "CREATE DOMAIN D_SK AS VARCHAR(94) CHARACTER SET UTF8;\nCREATE TABLE T_SK (ID INT, C D_SK);\n"
         "CREATE TABLE T_SK2 (ID INT, C VARCHAR(10) CHARACTER SET UTF8);\n",
         {"WARNING: the character set of domain D_SK is not changed (UTF8 -> ISO8859_1)",
          "WARNING: the collation DE_DE of T_SK.C is left out: domain D_SK keeps its character set UTF8 and "
          "collation default",
          "WARNING: T_SK2.C is not typed by D_SK (character set UTF8 -> ISO8859_1)"}},
        {"a grant on a view made again that the script leaves out",
         "CREATE TABLE T_GV (ID INT, A INTEGER, B COMPUTED BY (A * 2));\nCREATE VIEW V_GV (X) AS SELECT B FROM T_GV;\n"
         "GRANT SELECT ON V_GV TO PUBLIC;\n",
         "CREATE TABLE T_GV (ID INT, A TIME, Z INT);\nCREATE VIEW V_GV (X) AS SELECT Z FROM T_GV;\nGRANT SELECT ON V_GV TO PUBLIC;\n",
         "INSERT INTO T_GV VALUES (1, '10:00', 3);\n", "CREATE TABLE T_GV (ID INT, A TIME);\n",
         {"view V_GV is left out", "WARNING: GRANT SELECT ON V_GV TO PUBLIC is left out: view V_GV is left out"}},
        // The domain keeps its type and character set: a number column the master types by it
        // would need more characters than the kept length.
        {"a number column moved to a domain that keeps a shorter text type",
         "CREATE DOMAIN D_NK AS CHAR(50) CHARACTER SET ISO8859_1;\nCREATE TABLE T_NK (ID INT, C D_NK);\n",
         "CREATE DOMAIN D_NK AS VARCHAR(4);\nCREATE TABLE T_NK (ID INT, C NUMERIC(18,4));\n",
         "INSERT INTO T_NK VALUES (1, 1.25);\n",
         "CREATE DOMAIN D_NK AS VARCHAR(4);\nCREATE TABLE T_NK (ID INT, C NUMERIC(18,4));\n",
         {"the character set of domain D_NK is not changed",
          "WARNING: DataType conversion not supported: \nALTER TABLE T_NK ALTER COLUMN C TYPE D_NK"}},
        // The domain keeps its type, and takes the master's collation through the replacement
        // domain: the collation it leaves is made again after that.
        {"a collation made again that a domain uses which keeps its type and takes another collation",
         "CREATE COLLATION UC_HC FOR UTF8 FROM UNICODE CASE INSENSITIVE ACCENT INSENSITIVE;\n"
         "CREATE DOMAIN D_HC AS VARCHAR(10) [2] CHARACTER SET UTF8;\nCREATE TABLE T_HC (ID INT, C VARCHAR(10) CHARACTER SET UTF8);\n",
         "CREATE COLLATION UC_HC FOR UTF8 FROM UNICODE PAD SPACE CASE INSENSITIVE;\n"
         "CREATE DOMAIN D_HC AS VARCHAR(10) CHARACTER SET UTF8 COLLATE UC_HC;\nCREATE TABLE T_HC (ID INT, C D_HC);\n",
         "INSERT INTO T_HC VALUES (1, 'h');\n",
         "CREATE COLLATION UC_HC FOR UTF8 FROM UNICODE CASE INSENSITIVE ACCENT INSENSITIVE;\n"
         "CREATE DOMAIN D_HC AS VARCHAR(10) CHARACTER SET UTF8;\nCREATE TABLE T_HC (ID INT, C VARCHAR(10) CHARACTER SET UTF8);\n",
         {"Cannot perform safe conversion of domain D_HC datatype from VARCHAR(10) to VARCHAR(10) [1:2]"}},
        {"a key, an index, a foreign key and a default over types the script keeps",
         "CREATE TABLE T_K (ID INT NOT NULL, B VARCHAR(20) NOT NULL, N INTEGER, S VARCHAR(5) DEFAULT USER, D DATE);\n"
         "ALTER TABLE T_K ADD CONSTRAINT UQ_K UNIQUE (B);\nCREATE INDEX IX_K ON T_K COMPUTED BY (N * 2);\n"
         "CREATE TABLE P_K (K DATE NOT NULL PRIMARY KEY);\n"
         "ALTER TABLE T_K ADD CONSTRAINT FK_K FOREIGN KEY (D) REFERENCES P_K (K);\n",
         KeptTarget,
         "INSERT INTO T_K VALUES (1, 'b', 'n', 5, NULL);\nINSERT INTO P_K VALUES ('2020-01-02 10:00:00');\n",
         KeptTarget,
         {"WARNING: constraint UQ_K is left out: T_K.B keeps its type BLOB SUB_TYPE 1",
          "WARNING: index IX_K is left out: T_K.N keeps its type VARCHAR(10)",
          "WARNING: constraint FK_K is left out: P_K.K keeps its type TIMESTAMP",
          "WARNING: the default USER of T_K.S is left out: T_K.S keeps its type INTEGER"}},
        {"a default and a check of a domain that keeps its type, read by a variable as each transaction commits",
         "CREATE DOMAIN D_E AS NUMERIC(5,1) DEFAULT 0 NOT NULL CHECK (VALUE > -1000);\nCREATE TABLE T_E (C D_E);\n"
         "SET TERM ^;\nCREATE TRIGGER T_E_T ACTIVE ON TRANSACTION COMMIT AS DECLARE Z D_E; BEGIN END^\nSET TERM ;^\n",
         TimeDomainTarget, "INSERT INTO T_E VALUES ('10:00');\n", TimeDomainTarget,
         {"Cannot perform safe conversion of domain D_E datatype from TIME to NUMERIC(5,1)",
          "WARNING: the check (VALUE > -1000) of domain D_E is left out: the domain keeps its type TIME",
          "WARNING: the default 0 of domain D_E is left out: the domain keeps its type TIME"}},
        {"a new table, an added column and a column moved onto a domain that keeps its type",
         "CREATE DOMAIN D_KD AS VARCHAR(20) CHARACTER SET UTF8 DEFAULT 'dflt' CHECK (VALUE <> '');\n"
         "CREATE TABLE P_KD (K VARCHAR(20) CHARACTER SET UTF8 NOT NULL PRIMARY KEY);\n"
         "CREATE TABLE T_KD (C D_KD DEFAULT 'own' NOT NULL COLLATE UNICODE_CI_AI, R D_KD,\n"
         "  CONSTRAINT FK_KD FOREIGN KEY (R) REFERENCES P_KD (K), CONSTRAINT CK_KD CHECK (C <> ''));\n"
         "CREATE TABLE T_KD2 (ID INT, E D_KD COLLATE UNICODE, M D_KD);\n",
         KeptDomainTarget + "CREATE TABLE T_KD2 (ID INT, M VARCHAR(20));\n", "INSERT INTO T_KD2 VALUES (1, 'm');\n",
         KeptDomainTarget + "CREATE TABLE T_KD (C D_KD NOT NULL, R D_KD);\n"
                            "CREATE TABLE T_KD2 (ID INT, E D_KD, M VARCHAR(20));\n",
         {"Cannot perform safe conversion of domain D_KD datatype from TIMESTAMP to VARCHAR(20)",
          "WARNING: the collation UNICODE_CI_AI of T_KD.C is left out: domain D_KD keeps its type TIMESTAMP",
          "WARNING: the default 'own' of T_KD.C is left out: domain D_KD keeps its type TIMESTAMP",
          "WARNING: constraint FK_KD is left out: domain D_KD keeps its type TIMESTAMP",
          "WARNING: constraint CK_KD is left out: domain D_KD keeps its type TIMESTAMP",
          "WARNING: the collation UNICODE of T_KD2.E is left out: domain D_KD keeps its type TIMESTAMP",
          "ALTER TABLE T_KD2 ALTER COLUMN M TYPE D_KD"}},
        {"a view and a computed column over a column that keeps its domain",
         "CREATE DOMAIN D_K5 AS VARCHAR(5);\nCREATE DOMAIN D_K10 AS VARCHAR(10);\n"
         "CREATE TABLE T_V (C D_K5, CC COMPUTED BY (C || 'x'));\nCREATE VIEW V_V AS SELECT C, CC FROM T_V;\n",
         ViewedTarget, "INSERT INTO T_V VALUES ('abcdefgh');\n", ViewedTarget,
         {"Cannot perform safe conversion of T_V.C datatype from D_K10 to D_K5",
          "WARNING: the change of the computed column T_V.CC is left out: T_V.C keeps its type D_K10"}},
        // Written without its type, a computed column whose collation came from its expression has
        // the same text on both sides; the server keeps the type it derived when it was made, so
        // one over a column made longer is made again.
        {"computed columns with their expression's collation, over a column kept longer and one made longer",
         "CREATE TABLE T_KL (A VARCHAR(10) COLLATE WIN_PTBR, C COMPUTED BY (A || '-'),\n"
         "  B VARCHAR(30) COLLATE WIN_PTBR, D COMPUTED BY (B || '-'));\n",
         "CREATE TABLE T_KL (A VARCHAR(20) COLLATE WIN_PTBR, C COMPUTED BY (A || '-'),\n"
         "  B VARCHAR(20) COLLATE WIN_PTBR, D COMPUTED BY (B || '-'));\n",
         "INSERT INTO T_KL (A, B) VALUES ('abcdefghijklmn', 'b');\n",
         "CREATE TABLE T_KL (A VARCHAR(20) COLLATE WIN_PTBR, C COMPUTED BY (A || '-'),\n"
         "  B VARCHAR(30) COLLATE WIN_PTBR, D COMPUTED BY (B || '-'));\n",
         {"Cannot perform safe conversion of T_KL.A datatype from VARCHAR(20) to VARCHAR(10)",
          "WARNING: the change of the computed column T_KL.C is left out: T_KL.A keeps its type VARCHAR(20)"}},
        // Only its expression gives such a column its collation (the server takes no COLLATE with a
        // typed computed column), and with it the length the kept domain gives what it reads.
        {"a computed column with its expression's collation over a domain whose length cut is left out",
         "CREATE DOMAIN D_KL AS VARCHAR(4) COLLATE PXW_INTL;\nCREATE TABLE T_KL2 (C D_KL, CC COMPUTED BY (C || '-'));\n",
         "CREATE DOMAIN D_KL AS VARCHAR(34);\nCREATE TABLE T_KL2 (C D_KL, CC COMPUTED BY (C || '-'));\n",
         "INSERT INTO T_KL2 (C) VALUES ('abcdefgh');\n",
         "CREATE DOMAIN D_KL AS VARCHAR(34) COLLATE PXW_INTL;\nCREATE TABLE T_KL2 (C D_KL, CC COMPUTED BY (C || '-'));\n",
         {"Cannot perform safe conversion of domain D_KL datatype from VARCHAR(34) to VARCHAR(4)",
          "WARNING: the computed column T_KL2.CC takes its type from the kept length, not the master's: domain D_KL "
          "keeps its type VARCHAR(34)"}},
        // A new table's computed column is added after its plain columns, over the domain as the
        // target keeps it; a computed column reading it takes the kept length in turn.
        {"new tables' computed columns with their expression's collation over a domain whose length cut is left out",
         "CREATE DOMAIN D_KN AS VARCHAR(4) COLLATE PXW_INTL;\nCREATE TABLE T_KN (C D_KN);\n"
         "CREATE TABLE T_KN2 (C D_KN, CC COMPUTED BY (C || '-'));\n"
         "CREATE TABLE T_KM (ID INT, X COMPUTED BY ((SELECT MAX(CC) FROM T_KN2)));\n",
         "CREATE DOMAIN D_KN AS VARCHAR(34);\nCREATE TABLE T_KN (C D_KN);\n", "INSERT INTO T_KN (C) VALUES ('abcdefgh');\n",
         "CREATE DOMAIN D_KN AS VARCHAR(34) COLLATE PXW_INTL;\nCREATE TABLE T_KN (C D_KN);\n"
         "CREATE TABLE T_KN2 (C D_KN, CC COMPUTED BY (C || '-'));\n"
         "CREATE TABLE T_KM (ID INT, X COMPUTED BY ((SELECT MAX(CC) FROM T_KN2)));\n",
         {"Cannot perform safe conversion of domain D_KN datatype from VARCHAR(34) to VARCHAR(4)",
          "WARNING: the computed column T_KN2.CC takes its type from the kept length, not the master's: domain D_KN "
          "keeps its type VARCHAR(34)",
          "WARNING: the computed column T_KM.X takes its type from the kept length, not the master's: domain D_KN "
          "keeps its type VARCHAR(34)"}},
        {"a computed column over a column whose character set and collation are kept",
         "CREATE TABLE T_KS (A VARCHAR(100) CHARACTER SET WIN1252 COLLATE PXW_INTL, C COMPUTED BY (A || '-'));\n",
         "CREATE TABLE T_KS (A VARCHAR(94) CHARACTER SET UTF8, C COMPUTED BY (A || '-'));\n", "",
         "CREATE TABLE T_KS (A VARCHAR(100) CHARACTER SET UTF8, C COMPUTED BY (A || '-'));\n",
         {"WARNING: the character set of T_KS.A is not changed (UTF8 -> WIN1252)",
          "WARNING: the collation of T_KS.A is not changed (default -> PXW_INTL)",
          "WARNING: the change of the computed column T_KS.C is left out: T_KS.A keeps its character set UTF8 and "
          "collation default"}},
        // Made again with the master's expression, the column takes its type from the column it
        // reads, in the target's character set.
        {"a computed column given a new expression over a column whose character set and collation are kept",
         "CREATE TABLE T_KE (A VARCHAR(4) CHARACTER SET WIN1252 COLLATE PXW_INTL, C COMPUTED BY (A || '-'));\n",
         "CREATE TABLE T_KE (A VARCHAR(4) CHARACTER SET ISO8859_1, C COMPUTED BY (A || '+'));\n", "",
         "CREATE TABLE T_KE (A VARCHAR(4) CHARACTER SET ISO8859_1, C COMPUTED BY (A || '-'));\n",
         {"WARNING: the character set of T_KE.A is not changed (ISO8859_1 -> WIN1252)",
          "the computed column T_KE.C", "T_KE.A keeps its character set ISO8859_1 and collation default"}},
        // The target's key and check stay: dropped, they would go for nothing (and with them the
        // foreign key over the key).
        {"a primary key and a check changed over a domain that keeps its type",
         "CREATE DOMAIN D_KP AS VARCHAR(20) NOT NULL CHECK (VALUE <> '');\n"
         "CREATE TABLE T_KP (C D_KP, N INT, CONSTRAINT PK_KP PRIMARY KEY (C), CONSTRAINT CK_KP CHECK (C <> 'zz'));\n"
         "CREATE TABLE T_KP2 (R D_KP, CONSTRAINT FK_KP FOREIGN KEY (R) REFERENCES T_KP (C));\n",
         KeyedDomainTarget, "INSERT INTO T_KP VALUES (1.5, 1);\nINSERT INTO T_KP2 VALUES (1.5);\n", KeyedDomainTarget,
         {"WARNING: constraint PK_KP is left out: domain D_KP keeps its type DECIMAL(10,3)",
          "WARNING: constraint CK_KP is left out: domain D_KP keeps its type DECIMAL(10,3)"}},
        {"a foreign key referencing a column whose collation is kept",
         "CREATE DOMAIN D_FC AS VARCHAR(50);\nCREATE TABLE P_FC (K D_FC COLLATE PXW_INTL, CONSTRAINT UQ_FC UNIQUE (K));\n"
         "CREATE TABLE T_FC (R VARCHAR(50) COLLATE PXW_INTL,\n"
         "  CONSTRAINT FK_FC FOREIGN KEY (R) REFERENCES P_FC (K) ON DELETE CASCADE);\n",
         FkCollatedTarget, "", FkCollatedTarget,
         {"WARNING: the collation of P_FC.K is not changed (default -> PXW_INTL)",
          "WARNING: constraint FK_FC is left out: P_FC.K keeps its character set WIN1252 and collation default"}},
        {"a computed column whose change a kept type leaves out, reading a column the master lacks",
         "CREATE TABLE T_KR (A VARCHAR(10), C COMPUTED BY (A || '-'));\n", KeptReaderTarget, "", KeptReaderTarget,
         {"Cannot perform safe conversion of T_KR.A datatype from BLOB to VARCHAR(10)",
          "WARNING: the change of the computed column T_KR.C is left out: T_KR.A keeps its type BLOB",
          "WARNING: the drop of T_KR.B is left out: the computed column T_KR.C, whose change is left out, reads it"}},
        // Firebird refuses arithmetic on the kept text; a new table's columns are made on the domain
        // as the target keeps it, so its computed columns are left out just the same.
        {"new tables' computed columns over a domain that keeps another kind of type, and what reads them",
         "CREATE DOMAIN D_KC AS BIGINT DEFAULT 0;\n"
         "CREATE TABLE T_KC (C D_KC, CC COMPUTED BY (C * 2), CD COMPUTED BY (CC + 1));\n"
         "CREATE TABLE T_KA (ID INT, X COMPUTED BY ((SELECT MAX(CC) FROM T_KC)));\n"
         "CREATE VIEW V_KC AS SELECT C, CC FROM T_KC;\nCREATE INDEX IX_KC ON T_KC COMPUTED BY (CC);\n",
         "CREATE DOMAIN D_KC AS VARCHAR(100) DEFAULT 'x';\n", "",
         "CREATE DOMAIN D_KC AS VARCHAR(100) DEFAULT 'x';\nCREATE TABLE T_KC (C D_KC);\nCREATE TABLE T_KA (ID INT);\n",
         {"Cannot perform safe conversion of domain D_KC datatype from VARCHAR(100) to BIGINT",
          "WARNING: the computed column T_KC.CC is left out: domain D_KC keeps its type VARCHAR(100)",
          "WARNING: the computed column T_KC.CD is left out: domain D_KC keeps its type VARCHAR(100)",
          "WARNING: the computed column T_KA.X is left out: domain D_KC keeps its type VARCHAR(100)",
          "WARNING: view V_KC is left out: it reads T_KC.CC, which the script leaves out",
          "WARNING: index IX_KC is left out: domain D_KC keeps its type VARCHAR(100)"}},
        // The table of the reading column comes first in the column pass.
        {"computed columns added over a domain that keeps its type, one reading the other from a table after",
         "CREATE DOMAIN D_KF AS BIGINT;\nCREATE TABLE T_KF (C D_KF, CC COMPUTED BY (C * 2));\n"
         "CREATE TABLE T_KB (ID INT, X COMPUTED BY ((SELECT MAX(CC) FROM T_KF)));\n",
         KeptReadTarget, "INSERT INTO T_KF VALUES ('x');\n", KeptReadTarget,
         {"WARNING: the computed column T_KF.CC is left out: domain D_KF keeps its type VARCHAR(100)",
          "WARNING: the computed column T_KB.X is left out: domain D_KF keeps its type VARCHAR(100)"}},
        // Firebird takes an identity only on an exact number of zero scale; the column keeps the
        // master's NOT NULL.
        {"a new table's and an added identity column on a domain that keeps a type of another kind",
         "CREATE DOMAIN D_KI AS BIGINT;\nCREATE TABLE T_KI (ID D_KI GENERATED BY DEFAULT AS IDENTITY);\n"
         "CREATE TABLE T_KJ (ID INT, J D_KI GENERATED BY DEFAULT AS IDENTITY);\n",
         "CREATE DOMAIN D_KI AS VARCHAR(10);\nCREATE TABLE T_KJ (ID INT);\n", "",
         "CREATE DOMAIN D_KI AS VARCHAR(10);\nCREATE TABLE T_KI (ID D_KI NOT NULL);\n"
         "CREATE TABLE T_KJ (ID INT, J D_KI NOT NULL);\n",
         {"WARNING: the identity of T_KI.ID is left out: domain D_KI keeps its type VARCHAR(10)",
          "WARNING: the identity of T_KJ.J is left out: domain D_KI keeps its type VARCHAR(10)"}},
        {"a domain's collation against a column's own",
         "CREATE DOMAIN D_C1 AS VARCHAR(10) CHARACTER SET WIN1252 COLLATE PXW_INTL;\n"
         "CREATE TABLE T_C1 (C D_C1 COLLATE WIN_PTBR);\n",
         CollatedTarget, "", CollatedTarget,
         {"WARNING: the collation of domain D_C1 is not changed (PXW_SPAN -> PXW_INTL): the collation WIN_PTBR of "
          "column T_C1.C keeps it from being replaced"}},
        {"a column leaving its domain for a plain type",
         "CREATE DOMAIN D_C2 AS CHAR(10) CHARACTER SET WIN1252 COLLATE WIN_PTBR;\nCREATE TABLE T_C2 (C CHAR(10));\n",
         "CREATE DOMAIN D_C2 AS CHAR(10) CHARACTER SET WIN1252 COLLATE WIN_PTBR;\nCREATE TABLE T_C2 (C D_C2);\n",
         "INSERT INTO T_C2 VALUES ('c');\n", "", {}},
        {"a commented index that goes with a column's type change and is left out over a type kept",
         "CREATE TABLE T_IC (A CHAR(10), B TIMESTAMP);\nCREATE INDEX IX_IC ON T_IC (A, B);\n",
         "CREATE TABLE T_IC (A DOUBLE PRECISION, B DATE);\nCREATE INDEX IX_IC ON T_IC (A, B);\n"
         "COMMENT ON INDEX IX_IC IS 'about';\n",
         "INSERT INTO T_IC VALUES (1, '2020-01-02');\n", "CREATE TABLE T_IC (A DOUBLE PRECISION, B TIMESTAMP);\n",
         {"WARNING: index IX_IC is left out: T_IC.A keeps its type DOUBLE PRECISION"}},
        {"an index made again with its comment",
         "CREATE TABLE T_I (A INT);\nCREATE ASC INDEX IX_I ON T_I (A);\nCOMMENT ON INDEX IX_I IS 'kept';\n",
         "CREATE TABLE T_I (A INT);\nCREATE DESC INDEX IX_I ON T_I (A);\nCOMMENT ON INDEX IX_I IS 'kept';\n", "", "",
         {}},
        {"a named check and an equal unnamed one",
         "CREATE TABLE T_CK (ID4 INT, CONSTRAINT CK_11 CHECK (ID4 > -1000));\n",
         "CREATE TABLE T_CK (ID4 INT, CONSTRAINT CK_11 CHECK (ID4 > -1000), CHECK (ID4 > -1000));\n", "", "", {}},
        {"a date column made text in a WIN1252 database", "CREATE TABLE T_D (D VARCHAR(30));\n",
         "CREATE TABLE T_D (D DATE);\n", "INSERT INTO T_D VALUES ('2020-02-03');\n", "", {}},
        {"computed blob columns, with and without a type of their own, on a new table and an old one",
         "CREATE TABLE T_CB (A BLOB SUB_TYPE TEXT, B COMPUTED BY (A || '-'),\n"
         "  C BLOB SUB_TYPE 1 COMPUTED BY (A || '+'));\n"
         "CREATE TABLE T_CB2 (X BLOB, Y COMPUTED BY (CAST(X AS BLOB SUB_TYPE 0)));\n",
         "CREATE TABLE T_CB2 (X BLOB);\n", "", "", {}},
        {"computed text columns taking their collation from their expression, on a new table and an old one",
         "CREATE TABLE T_CC (A VARCHAR(10) CHARACTER SET WIN1252 COLLATE WIN_PTBR, B COMPUTED BY (A || '-'));\n"
         "CREATE TABLE T_CC2 (A VARCHAR(10) COLLATE WIN_PTBR, B COMPUTED BY (A || '+'), C COMPUTED BY (A || '-'));\n",
         "CREATE TABLE T_CC2 (A VARCHAR(10) COLLATE WIN_PTBR, B COMPUTED BY (A));\n", "", "", {}},
        {"a column's own default that is its domain's too",
         "CREATE DOMAIN D_J AS TIMESTAMP DEFAULT CURRENT_TIMESTAMP;\n"
         "CREATE TABLE T_J (ID INT, C D_J DEFAULT CURRENT_TIMESTAMP NOT NULL, E D_J,\n"
         "  F D_J DEFAULT CURRENT_TIMESTAMP);\n",
         "CREATE DOMAIN D_J AS TIMESTAMP DEFAULT CURRENT_TIMESTAMP;\n"
         "CREATE TABLE T_J (ID INT, E D_J DEFAULT CURRENT_TIMESTAMP, F D_J);\n",
         "INSERT INTO T_J (ID) VALUES (1);\n", "", {}},
        {"domains whose length cut is left out, one keeping its character set, getting another collation",
         "CREATE DOMAIN D_H1 AS VARCHAR(4) CHARACTER SET UTF8 COLLATE UNICODE;\n"
         "CREATE DOMAIN D_H2 AS VARCHAR(4) CHARACTER SET ISO8859_1 COLLATE PT_BR;\n"
         "CREATE TABLE T_H (C D_H1 NOT NULL, E D_H2);\n",
         "CREATE DOMAIN D_H1 AS VARCHAR(34) CHARACTER SET ISO8859_1;\n"
         "CREATE DOMAIN D_H2 AS VARCHAR(34) CHARACTER SET ISO8859_1;\nCREATE TABLE T_H (C D_H1 NOT NULL, E D_H2);\n",
         "INSERT INTO T_H VALUES ('abcdefgh', 'abcdefgh');\n",
         "CREATE DOMAIN D_H1 AS VARCHAR(34) CHARACTER SET ISO8859_1;\n"
         "CREATE DOMAIN D_H2 AS VARCHAR(34) CHARACTER SET ISO8859_1 COLLATE PT_BR;\n"
         "CREATE TABLE T_H (C D_H1 NOT NULL, E D_H2);\n",
         {"Cannot perform safe conversion of domain D_H1 datatype from VARCHAR(34) to VARCHAR(4)",
          "Cannot perform safe conversion of domain D_H2 datatype from VARCHAR(34) to VARCHAR(4)",
          "WARNING: the collation of domain D_H1 is not changed (default -> UNICODE): its character set, which is "
          "not changed, keeps it from being replaced"}},
        {"a text domain and column made shorter text of another kind",
         "CREATE DOMAIN D_H3 AS CHAR(44) CHARACTER SET UTF8;\nCREATE TABLE T_H3 (C CHAR(44));\n",
         "CREATE DOMAIN D_H3 AS VARCHAR(50);\nCREATE TABLE T_H3 (C VARCHAR(50));\n", "",
         "CREATE DOMAIN D_H3 AS VARCHAR(50);\nCREATE TABLE T_H3 (C VARCHAR(50));\n",
         {"Cannot perform safe conversion of domain D_H3 datatype from VARCHAR(50) to CHAR(44)",
          "WARNING: String-length truncation not supported:\nALTER TABLE T_H3 ALTER COLUMN C TYPE CHAR(44)"}},
        {"domains made or unmade blobs or arrays, unused ones replaced, a used one keeping its type",
         "CREATE DOMAIN D_BL1 AS BLOB SUB_TYPE BINARY NOT NULL;\nCREATE DOMAIN D_BL2 AS BIGINT[3];\n"
         "CREATE DOMAIN D_BL3 AS BLOB SUB_TYPE BINARY;\nCREATE TABLE T_BL (C D_BL3);\n",
         "CREATE DOMAIN D_BL1 AS DECIMAL(10,3) NOT NULL;\nCREATE DOMAIN D_BL2 AS INTEGER[3];\n"
         "CREATE DOMAIN D_BL3 AS DECIMAL(10,3);\nCREATE TABLE T_BL (C D_BL3);\n",
         "INSERT INTO T_BL VALUES (1.5);\n",
         "CREATE DOMAIN D_BL1 AS BLOB SUB_TYPE BINARY NOT NULL;\nCREATE DOMAIN D_BL2 AS BIGINT[3];\n"
         "CREATE DOMAIN D_BL3 AS DECIMAL(10,3);\nCREATE TABLE T_BL (C D_BL3);\n",
         {"WARNING: the type of domain D_BL3 is not changed (DECIMAL(10,3) -> BLOB)"}},
        {"a column's own NOT NULL over a NOT NULL domain, keyed after the table was made",
         "CREATE DOMAIN D_NN AS INTEGER NOT NULL;\nCREATE TABLE T_NN (C D_NN NOT NULL, E D_NN);\n"
         "ALTER TABLE T_NN ADD CONSTRAINT PK_NN PRIMARY KEY (C);\n",
         "CREATE DOMAIN D_NN AS INTEGER NOT NULL;\nCREATE TABLE T_NN (C D_NN, E D_NN NOT NULL);\n"
         "ALTER TABLE T_NN ADD CONSTRAINT PK_NN PRIMARY KEY (C);\n",
         "INSERT INTO T_NN VALUES (1, 2);\n", "", {}},
        // A column of a primary key must stay NOT NULL by itself or by its domain at every step: one
        // whose domain becomes nullable gets its own first, one kept on its type keeps its own.
        {"keyed columns keeping a type, one on a domain made nullable, one leaving its own NOT NULL",
         "CREATE DOMAIN D_PD AS VARCHAR(50);\nCREATE TABLE T_PD (C DATE NOT NULL);\n"
         "ALTER TABLE T_PD ADD CONSTRAINT PK_PD PRIMARY KEY (C);\nCREATE DOMAIN D_PE AS DATE NOT NULL;\n"
         "CREATE TABLE T_PE (C D_PE);\nALTER TABLE T_PE ADD CONSTRAINT PK_PE PRIMARY KEY (C);\n",
         "CREATE DOMAIN D_PD AS VARCHAR(50) NOT NULL;\nCREATE TABLE T_PD (C D_PD);\n"
         "ALTER TABLE T_PD ADD CONSTRAINT PK_PD PRIMARY KEY (C);\nCREATE DOMAIN D_PE AS DATE NOT NULL;\n"
         "CREATE TABLE T_PE (C VARCHAR(50) NOT NULL, CONSTRAINT PK_PE PRIMARY KEY (C));\n",
         "INSERT INTO T_PD VALUES ('d');\nINSERT INTO T_PE VALUES ('e');\n",
         "CREATE DOMAIN D_PD AS VARCHAR(50);\nCREATE TABLE T_PD (C D_PD NOT NULL);\n"
         "ALTER TABLE T_PD ADD CONSTRAINT PK_PD PRIMARY KEY (C);\nCREATE DOMAIN D_PE AS DATE NOT NULL;\n"
         "CREATE TABLE T_PE (C VARCHAR(50) NOT NULL, CONSTRAINT PK_PE PRIMARY KEY (C));\n",
         {"Cannot perform safe conversion of T_PD.C datatype from D_PD to DATE",
          "WARNING: DataType conversion not supported: \nALTER TABLE T_PE ALTER COLUMN C TYPE D_PE",
          "WARNING: the DROP NOT NULL of T_PE.C is left out: T_PE.C keeps its type VARCHAR(50)"}},
        {"columns moved from a SMALLINT domain to a text one and made a double from an integer",
         "CREATE DOMAIN D_TX AS CHAR(20);\nCREATE TABLE T_SM (C D_TX, D DOUBLE PRECISION);\n",
         "CREATE DOMAIN D_SM AS SMALLINT;\nCREATE DOMAIN D_TX AS CHAR(20);\nCREATE TABLE T_SM (C D_SM, D INTEGER);\n",
         "INSERT INTO T_SM VALUES (-32768, 2147483647);\n", "", {}},
        {"a new computed column over a column whose change to a number is refused",
         "CREATE TABLE T_NC (C NUMERIC(9,2) NOT NULL, D COMPUTED BY (C * 2));\n",
         "CREATE TABLE T_NC (C BLOB SUB_TYPE 1 NOT NULL);\n", "INSERT INTO T_NC VALUES ('x');\n",
         "CREATE TABLE T_NC (C BLOB SUB_TYPE 1 NOT NULL);\n",
         {"Cannot perform safe conversion of T_NC.C datatype from BLOB SUB_TYPE 1 to NUMERIC(9,2)",
          "WARNING: the computed column T_NC.D is left out: T_NC.C keeps its type BLOB SUB_TYPE 1"}},
        // The key stays, and with it the foreign key that references it.
        {"a primary key and a check changed over a column whose type change is refused",
         "CREATE TABLE T_PC (C DATE NOT NULL, N INT, CONSTRAINT PK_PC PRIMARY KEY (C), CONSTRAINT CK_PC CHECK (C IS NOT NULL));\n"
         "CREATE TABLE T_PC2 (R DATE, CONSTRAINT FK_PC FOREIGN KEY (R) REFERENCES T_PC (C));\n",
         PkColumnTarget, "INSERT INTO T_PC VALUES ('a', 1);\nINSERT INTO T_PC2 VALUES ('a');\n", PkColumnTarget,
         {"Cannot perform safe conversion of T_PC.C datatype from VARCHAR(20) to DATE",
          "WARNING: constraint PK_PC is left out: T_PC.C keeps its type VARCHAR(20)",
          "WARNING: constraint CK_PC is left out: T_PC.C keeps its type VARCHAR(20)"}},
        {"a sequence whose start differs",
         "CREATE SEQUENCE S_ST;\n", "CREATE SEQUENCE S_ST START WITH 50;\n", "SELECT NEXT VALUE FOR S_ST FROM RDB$DATABASE;\n",
         "CREATE SEQUENCE S_ST START WITH 50;\n",
         {"WARNING: the start of sequence S_ST is not changed (50 -> 0): ALTER SEQUENCE ... RESTART WITH would reset "
          "its current value too"}},
        {"identities the columns keep, against a type and a default they do not take",
         "CREATE TABLE T_ID (C VARCHAR(100) CHARACTER SET ISO8859_1 NOT NULL, D BIGINT DEFAULT 0 NOT NULL);\n",
         "CREATE TABLE T_ID (C INTEGER GENERATED BY DEFAULT AS IDENTITY, D INTEGER GENERATED BY DEFAULT AS IDENTITY);\n",
         "INSERT INTO T_ID DEFAULT VALUES;\n",
         "CREATE TABLE T_ID (C INTEGER GENERATED BY DEFAULT AS IDENTITY, D BIGINT GENERATED BY DEFAULT AS IDENTITY);\n",
         {"WARNING: the type VARCHAR(100) of T_ID.C is left out: the identity it keeps takes "
          "only an exact number type with zero scale",
          "WARNING: the default 0 of T_ID.D is left out: the identity it keeps takes no default",
          "WARNING: the identity of T_ID.C is not changed (identity -> no identity)"}},
        // The domain pass widens the domain first: the column's move is judged from BIGINT, which
        // Firebird does not make an INTEGER.
        {"columns leaving a domain whose type changed before, for another domain and for a plain type",
         "CREATE DOMAIN D_MV AS INTEGER;\nCREATE DOMAIN D_MV2 AS BIGINT;\nCREATE TABLE T_MV (C D_MV, D INTEGER);\n",
         "CREATE DOMAIN D_MV AS INTEGER;\nCREATE DOMAIN D_MV2 AS INTEGER;\nCREATE TABLE T_MV (C D_MV2, D D_MV2);\n",
         "INSERT INTO T_MV VALUES (3, 4);\n",
         "CREATE DOMAIN D_MV AS INTEGER;\nCREATE DOMAIN D_MV2 AS BIGINT;\nCREATE TABLE T_MV (C D_MV2, D D_MV2);\n",
         {"Cannot perform safe conversion of T_MV.C datatype from D_MV2 to D_MV",
          "Cannot perform safe conversion of T_MV.D datatype from D_MV2 to INTEGER"}},
        // USER in a VARCHAR(4) would refuse every variable of the domain: the trigger, and so every
        // attachment.
        {"a domain keeping a shorter text for its character set, and the master's default USER",
         "CREATE DOMAIN D_UD AS VARCHAR(20) CHARACTER SET WIN1252 DEFAULT USER;\n" + ConnectDeclaring("D_UD"),
         "CREATE DOMAIN D_UD AS VARCHAR(4) CHARACTER SET ISO8859_1 DEFAULT 'x';\n" + ConnectDeclaring("D_UD"), "",
         "CREATE DOMAIN D_UD AS VARCHAR(4) CHARACTER SET ISO8859_1 DEFAULT 'x';\n" + ConnectDeclaring("D_UD"),
         {"WARNING: the character set of domain D_UD is not changed (ISO8859_1 -> WIN1252)",
          "WARNING: the default USER of domain D_UD is left out: the domain keeps its type VARCHAR(4)"}},
        // A column's own collation stays by its number through the domain's type change: DE_DE of
        // ISO8859_1 has none in UTF8, DA_DA would become UCS_BASIC, FR_FR UNICODE_CI_AI.
        {"columns with collations of their own on a domain changing its character set, leaving it or not",
         "CREATE DOMAIN D_CS AS VARCHAR(20) CHARACTER SET UTF8;\nCREATE TABLE T_CS (ID INT, B D_CS);\n",
         "CREATE DOMAIN D_CS AS VARCHAR(4) CHARACTER SET ISO8859_1;\n"
         "CREATE TABLE T_CS (ID INT, A D_CS COLLATE DE_DE, B D_CS COLLATE DA_DA);\n"
         "CREATE TABLE T_CS2 (C D_CS COLLATE FR_FR);\n",
         "INSERT INTO T_CS VALUES (1, 'a', 'b');\nINSERT INTO T_CS2 VALUES ('c');\n", "", {}},
        {"a column keeping a collation of its own on a domain changing its character set",
         "CREATE DOMAIN D_CL AS VARCHAR(20) CHARACTER SET UTF8;\nCREATE TABLE T_CL (C D_CL COLLATE UNICODE);\n",
         CollatedSetTarget, "INSERT INTO T_CL VALUES ('c');\n", CollatedSetTarget,
         {"WARNING: the character set of domain D_CL is not changed (ISO8859_1 -> UTF8): the collation DE_DE of "
          "column T_CL.C belongs to ISO8859_1: the server keeps it by its number, which in UTF8 names another "
          "collation or none; its type stays VARCHAR(4)",
          "WARNING: the collation of T_CL.C is not changed (DE_DE -> UNICODE)"}},
        // ALTER COLUMN TYPE takes no COLLATE, and a column it types by a domain loses a collation of
        // its own: a column with one stays as it is where the master's keeps one; a column without
        // one, or one the master's drops, is moved.
        {"columns moved onto a domain, with collations of their own the master's column keeps or not",
         "CREATE DOMAIN D_OC AS VARCHAR(20) DEFAULT USER NOT NULL;\nCREATE DOMAIN D_OC2 AS VARCHAR(10);\n"
         "CREATE TABLE T_OC (A D_OC COLLATE WIN_PTBR, B D_OC COLLATE WIN_PTBR, C D_OC COLLATE PXW_INTL, E D_OC,\n"
         "  F D_OC COLLATE WIN_PTBR);\n",
         "CREATE DOMAIN D_OC AS VARCHAR(20) DEFAULT USER NOT NULL;\nCREATE DOMAIN D_OC2 AS VARCHAR(10);\n"
         "CREATE TABLE T_OC (A VARCHAR(10) NOT NULL COLLATE WIN_PTBR, B D_OC2 NOT NULL COLLATE WIN_PTBR,\n"
         "  C VARCHAR(10) NOT NULL COLLATE WIN_PTBR, E VARCHAR(10) COLLATE WIN_PTBR, F VARCHAR(10));\n",
         "INSERT INTO T_OC VALUES ('a', 'b', 'c', 'e', 'f');\n",
         "CREATE DOMAIN D_OC AS VARCHAR(20) DEFAULT USER NOT NULL;\nCREATE DOMAIN D_OC2 AS VARCHAR(10);\n"
         "CREATE TABLE T_OC (A VARCHAR(10) NOT NULL COLLATE WIN_PTBR, B D_OC2 NOT NULL COLLATE WIN_PTBR,\n"
         "  C VARCHAR(10) NOT NULL COLLATE WIN_PTBR, E D_OC, F D_OC);\n",
         {"WARNING: the type D_OC COLLATE WIN_PTBR of T_OC.A is left out: the target's server takes no COLLATE in "
          "ALTER COLUMN TYPE, and typed by a domain the column would lose its own collation WIN_PTBR",
          "WARNING: the type D_OC COLLATE WIN_PTBR of T_OC.B is left out",
          "WARNING: the DROP NOT NULL of T_OC.A is left out: T_OC.A keeps its type VARCHAR(10)",
          "WARNING: the DROP NOT NULL of T_OC.B is left out: T_OC.B keeps its type D_OC2",
          "WARNING: the collation of T_OC.C is not changed (WIN_PTBR -> PXW_INTL)",
          "WARNING: the type D_OC COLLATE PXW_INTL of T_OC.C is left out",
          "WARNING: the collation of T_OC.F is not changed (default -> WIN_PTBR)"}},
        {"columns on a domain gaining, changing and losing a collation of their own, and leaving it with one",
         "CREATE DOMAIN D_OD AS VARCHAR(20);\n"
         "CREATE TABLE T_OD (A D_OD COLLATE WIN_PTBR, B D_OD COLLATE PXW_INTL, C D_OD, E VARCHAR(20) COLLATE WIN_PTBR);\n",
         "CREATE DOMAIN D_OD AS VARCHAR(20);\n"
         "CREATE TABLE T_OD (A D_OD, B D_OD COLLATE WIN_PTBR, C D_OD COLLATE WIN_PTBR, E D_OD COLLATE WIN_PTBR);\n",
         "INSERT INTO T_OD VALUES ('a', 'b', 'c', 'e');\n",
         "CREATE DOMAIN D_OD AS VARCHAR(20);\n"
         "CREATE TABLE T_OD (A D_OD, B D_OD COLLATE WIN_PTBR, C D_OD, E VARCHAR(20) COLLATE WIN_PTBR);\n",
         {"WARNING: the collation of T_OD.A is not changed (default -> WIN_PTBR)",
          "WARNING: the collation of T_OD.B is not changed (WIN_PTBR -> PXW_INTL)"}},
        // A collation a column keeps stays; so does one whose column the script leaves with it,
        // said once the column alteration has left it.
        {"collations made again, one a column keeps, one whose column keeps its character set",
         CollationsKept("CASE INSENSITIVE") + "CREATE TABLE T_UK (A VARCHAR(5) CHARACTER SET UTF8 COLLATE UC_K,\n"
                                              "  B VARCHAR(5) CHARACTER SET UTF8);\nCREATE TABLE T_UR (C VARCHAR(5));\n",
         CollationsKeptTarget, "INSERT INTO T_UK VALUES ('a', 'b');\nINSERT INTO T_UR VALUES ('c');\n",
         CollationsKept("CASE INSENSITIVE ACCENT INSENSITIVE") +
             "CREATE TABLE T_UK (A VARCHAR(5) CHARACTER SET UTF8 COLLATE UC_K, B VARCHAR(5) CHARACTER SET UTF8);\n"
             "CREATE TABLE T_UR (C VARCHAR(5) CHARACTER SET UTF8 COLLATE UC_R);\n",
         {"WARNING: collation UC_K differs from the master's but is in use",
          "WARNING: collation UC_R differs from the master's but is in use",
          "WARNING: the character set of T_UR.C is not changed (UTF8 -> WIN1252)"}},
        // A routine's stub stays without its body; what the target has stays as it is.
        {"new and changed views, routines and triggers reading a new computed column the script leaves out",
         LeftOutReaders("T_LO", LeftOutComputed, "C, A", "MAX(C)", "NEW.C") +
             LeftOutReaders("T_LE", LeftOutComputed, "C, A", "MAX(C)", "NEW.C"),
         "CREATE TABLE T_LO (A VARCHAR(30), B TIMESTAMP);\n" + LeftOutChanged,
         "INSERT INTO T_LO (A, B) VALUES ('a', '2020-01-02 10:00:00');\n"
         "INSERT INTO T_LE (A, B) VALUES ('a', '2020-01-02 10:00:00');\n",
         "CREATE TABLE T_LO (A VARCHAR(30), B TIMESTAMP);\nSET TERM ^;\n"
         "CREATE PROCEDURE P_T_LO RETURNS (X VARCHAR(30)) AS BEGIN SUSPEND; END^\nSET TERM ;^\n" + LeftOutChanged,
         {"WARNING: the computed column T_LO.C is left out: T_LO.B keeps its type TIMESTAMP",
          "WARNING: view V_T_LO is left out: it reads T_LO.C, which the script leaves out",
          "WARNING: view V2_T_LO is left out: it reads V_T_LO, which the script leaves out",
          "WARNING: the body of procedure P_T_LO is left out: it reads T_LO.C, which the script leaves out",
          "WARNING: trigger TR_T_LO is left out: it reads T_LO.C, which the script leaves out",
          "WARNING: the computed column T_LE.C is left out: T_LE.B keeps its type TIMESTAMP",
          "WARNING: the change of view V_T_LE is left out: it reads T_LE.C, which the script leaves out",
          "WARNING: the body of procedure P_T_LE is left out: it reads T_LE.C, which the script leaves out",
          "WARNING: the change of trigger TR_T_LE is left out: it reads T_LE.C, which the script leaves out"}},
        // A package keeps its header: the routines calling its routines compile against it. A trigger
        // run as each attachment connects, reaching a package left without its body, would refuse
        // every attachment.
        {"new and changed package bodies reading a view the script leaves out, and a connect trigger reaching one",
         "CREATE TABLE T_PB (C TIMESTAMP, D COMPUTED BY (C || '-'));\nCREATE VIEW V_PB (X) AS SELECT D FROM T_PB;\n"
         "SET TERM ^;\n" + PbHeader +
             "CREATE PACKAGE BODY PK_PB AS BEGIN PROCEDURE PP RETURNS (R BIGINT) AS BEGIN\n"
             "  SELECT COUNT(*) FROM V_PB INTO :R; SUSPEND; END END^\n" +
             PeHeader + PeBody("RETURN (SELECT COUNT(*) FROM V_PB);") + PbCaller +
             "CREATE TRIGGER TR_PB ACTIVE ON CONNECT AS DECLARE Y BIGINT; BEGIN Y = F_PB(); END^\nSET TERM ;^\n",
         "CREATE TABLE T_PB (C BOOLEAN);\nSET TERM ^;\n" + PeHeader + PeBody("RETURN 1;") + "SET TERM ;^\n",
         "INSERT INTO T_PB VALUES (TRUE);\n",
         // The header written over PK_PE lets go of its body.
         "CREATE TABLE T_PB (C BOOLEAN);\nSET TERM ^;\n" + PbHeader + PeHeader + PeBody("RETURN 1;") + PeHeader +
             PbCaller + "SET TERM ;^\n",
         {"WARNING: the computed column T_PB.D is left out: T_PB.C keeps its type BOOLEAN",
          "WARNING: view V_PB is left out: it reads T_PB.D, which the script leaves out",
          "WARNING: the body of package PK_PB is left out: it reads V_PB, which the script leaves out",
          "WARNING: the body of package PK_PE is left out: it reads V_PB, which the script leaves out",
          "WARNING: trigger TR_PB is left out: it reaches package PK_PB, whose body the script leaves out"}},
        // Firebird declares nothing in PSQL by an array type: what would declare a parameter, a return or
        // a variable by a column or domain kept as an array stays as the target has it. Reading the
        // column is no declaration.
        {"new and changed routines, triggers and packages declaring types by a column and a domain kept as arrays",
         "CREATE DOMAIN D_AR AS BIGINT;\nCREATE TABLE T_AR (ID INT, C DATE, E D_AR);\nSET TERM ^;\n"
         "CREATE FUNCTION F_AR (X INTEGER) RETURNS INTEGER AS DECLARE Z TYPE OF COLUMN T_AR.C; BEGIN RETURN X; END^\n"
         "CREATE PROCEDURE P_AR (X TYPE OF COLUMN T_AR.C) AS BEGIN END^\n"
         "CREATE PROCEDURE P_AD RETURNS (R D_AR) AS BEGIN SUSPEND; END^\n" + ArrayReader +
             "CREATE TRIGGER TR_AR FOR T_AR ACTIVE BEFORE INSERT AS DECLARE Z TYPE OF D_AR; BEGIN NEW.ID = 2; END^\n"
             "CREATE TRIGGER TR_AE FOR T_AR ACTIVE BEFORE UPDATE AS DECLARE Z TYPE OF COLUMN T_AR.E; BEGIN END^\n"
             "CREATE PACKAGE PK_AR AS BEGIN PROCEDURE PA (X TYPE OF COLUMN T_AR.C); END^\n"
             "CREATE PACKAGE BODY PK_AR AS BEGIN PROCEDURE PA (X TYPE OF COLUMN T_AR.C) AS BEGIN END END^\n"
             "CREATE PACKAGE PK_AD AS BEGIN PROCEDURE PB; END^\n"
             "CREATE PACKAGE BODY PK_AD AS BEGIN PROCEDURE PB AS DECLARE Z D_AR; BEGIN END END^\nSET TERM ;^\n",
         ArrayTarget, "INSERT INTO T_AR (ID) VALUES (1);\n",
         ArrayTarget + "SET TERM ^;\n" + ArrayReader + "SET TERM ;^\n",
         {"Cannot perform safe conversion of T_AR.C datatype from DATE [1:4] to DATE",
          "WARNING: function F_AR is left out: it declares a type by T_AR.C, which keeps its type DATE [1:4] (PSQL "
          "takes no array type)",
          "WARNING: the change of procedure P_AR is left out: it declares a type by T_AR.C, which keeps its type "
          "DATE [1:4]",
          "WARNING: procedure P_AD is left out: it declares a type by domain D_AR, which keeps its type BIGINT [2:3]",
          "WARNING: the change of trigger TR_AR is left out: it declares a type by domain D_AR, which keeps its type "
          "BIGINT [2:3]",
          "WARNING: trigger TR_AE is left out: it declares a type by domain D_AR, which keeps its type BIGINT [2:3]",
          "WARNING: package PK_AR is left out: it declares a type by T_AR.C",
          "WARNING: the change of package PK_AD is left out: it declares a type by domain D_AR"}},
    });
}

// What Firebird 3 does with ALTER COLUMN ... TYPE from each kind to each other on a table holding
// a row, as isql gives it, in the order of the kinds without the kind itself: W converts the rows
// whole; L converts them but a value can come out changed or unreadable (decimals rounded away, a
// NUMERIC too narrow for the digits, a decimal fraction or a float written with fewer digits than
// it holds, the time of a timestamp); R refuses. The update changes a type only where it is W, by
// both roads; every other change is left out with a warning.
TEST(UpdatePairs, AColumnTakesAnotherTypeWhereFirebirdConvertsItsRowsWhole) {
    test::PrepareFirebirdEnvironment();
    struct Kind {
        const char* Type;
        const char* Value;
        const char* To;
    };
    const Kind kinds[] = {
        {"SMALLINT", "123", "WWLWWWWRRRWWRR"},
        {"INTEGER", "123456", "RWRLWRWRRRWWRR"},
        {"BIGINT", "1234567890123", "RRRRLRRRRRWWRR"},
        {"NUMERIC(4,1)", "123.4", "LLLWWLLRRRWWRR"},
        {"NUMERIC(9,2)", "1234567.89", "RLLRWRLRRRWWRR"},
        {"NUMERIC(18,2)", "12345678901234.56", "RRLRRRRRRRWWRR"},
        {"FLOAT", "1.5", "RRRRRRWRRRLLRR"},
        {"DOUBLE PRECISION", "1.25", "RRRRRRRRRRLLRR"},
        {"DATE", "'2020-01-02'", "RRRRRRRRRWWWRR"},
        {"TIME", "'10:11:12'", "RRRRRRRRRRWWRR"},
        {"TIMESTAMP", "'2020-01-02 10:11:12'", "RRRRRRRRLLWWRR"},
        {"CHAR(30)", "'12'", "RRRRRRRRRRRWRR"},
        {"VARCHAR(30)", "'12'", "RRRRRRRRRRRWRR"},
        {"BLOB SUB_TYPE TEXT", "'12'", "RRRRRRRRRRRRRR"},
        {"BOOLEAN", "TRUE", "RRRRRRRRRRRRRR"},
    };
    struct Change {
        std::string Table, From, To;
        char Verdict;
    };
    std::vector<Change> changes;
    std::string masterDdl, targetDdl, rows, alters;
    for (const Kind& from : kinds) {
        const char* verdict = from.To;
        for (const Kind& to : kinds) {
            if (&to == &from) continue;
            const Change c{"T_" + std::to_string(changes.size()), from.Type, to.Type, *verdict++};
            masterDdl += "CREATE TABLE " + c.Table + " (C " + c.To + ");\n";
            targetDdl += "CREATE TABLE " + c.Table + " (C " + c.From + ");\n";
            rows += "INSERT INTO " + c.Table + " VALUES (" + from.Value + ");\n";
            alters += "SELECT 'pair " + c.Table + ".' FROM RDB$DATABASE;\nALTER TABLE " + c.Table +
                      " ALTER COLUMN C TYPE " + c.To + ";\nCOMMIT;\n";
            changes.push_back(c);
        }
    }
    auto complete = [](const std::string& File, const std::string& Ddl) {
        return "CREATE DATABASE '" + File + "' USER 'SYSDBA' DEFAULT CHARACTER SET UTF8;\n" + Ddl;
    };
    const TempDatabase master(test::CompleteScript{complete("master.fdb", masterDdl)});
    const TempDatabase target(test::CompleteScript{complete("target.fdb", targetDdl + "COMMIT;\n" + rows)});
    // Firebird's own answers, on a copy of the target: each pair's output runs to the next mark.
    const std::string proof = target.Dir().File("proof.fdb");
    std::filesystem::copy_file(target.Path(), proof);
    std::string out;
    test::RunIsqlScript(target.Dir(), "-q -m -user SYSDBA '" + proof + "'", alters + "SELECT 'pair end.' FROM RDB$DATABASE;\n",
                        out);
    for (size_t i = 0; i < changes.size(); ++i) {
        const Change& c = changes[i];
        const size_t at = out.find("pair " + c.Table + ".");
        const size_t next = out.find("pair " + (i + 1 < changes.size() ? changes[i + 1].Table : std::string("end")) + ".");
        ASSERT_NE(at, std::string::npos) << out;
        const bool refused = out.substr(at, next - at).find("Statement failed") != std::string::npos;
        EXPECT_EQ(refused, c.Verdict == 'R') << c.From << " -> " << c.To << ": " << out.substr(at, next - at);
    }
    const std::string masterScript = master.Dir().File("master.sql"), targetScript = target.Dir().File("target.sql");
    std::ofstream(masterScript, std::ios::binary) << IsqlExtract(master.Path());
    std::ofstream(targetScript, std::ios::binary) << IsqlExtract(target.Path());
    for (const bool scripts : {false, true}) {
        SCOPED_TRACE(scripts ? "read from isql's extracts" : "read from the databases");
        Comparison cmp(target.Path());
        const Lines statements = scripts ? cmp.Compare(masterScript, true, targetScript, true)
                                         : cmp.Compare(master.Path(), false, target.Path(), false);
        ASSERT_EQ(cmp.ErrorText(), "");
        for (const Change& c : changes) {
            const std::string alter = "ALTER TABLE " + c.Table + " ALTER COLUMN C TYPE ";
            const bool written = std::any_of(statements.begin(), statements.end(),
                                             [&](const std::string& St) { return St.rfind(alter, 0) == 0; });
            EXPECT_EQ(written, c.Verdict == 'W') << c.From << " -> " << c.To;
        }
    }
}

// A master script that names no default character set of its database leaves the set of a
// column that becomes text unknown: the change is left out with a warning, not made with the
// NONE that ALTER COLUMN TYPE would give it. (isql's extract names the set: the pair of a date
// column made text above.)
TEST(UpdatePairs, AColumnBecomesTextOnlyInTheCharacterSetTheMastersScriptNames) {
    test::PrepareFirebirdEnvironment();
    const TempDatabase target(
        "CREATE TABLE T_D (ID INT, D DATE);\nCOMMIT;\nINSERT INTO T_D VALUES (1, '2020-02-03');\n", "WIN1252");
    const std::string file = target.Dir().File("master.sql");
    std::ofstream(file, std::ios::binary) << "CREATE TABLE T_D (ID INT, D VARCHAR(30));\n";
    const std::string before = test::ExtractSchema(target.Path());
    const std::string warning = "WARNING: T_D.D is not typed by VARCHAR(30): the master's script names no default "
                                "character set of its database, the set the column is to have";
    {
        Comparison c(target.Path());
        EXPECT_EQ(c.Compare(file, true, target.Path(), false), Lines{}) << c.Script();
        ASSERT_EQ(c.ErrorText(), "");
        EXPECT_TRUE(Holds(c.Script(), warning)) << c.Script();
        std::string out;
        EXPECT_EQ(test::RunConnectingScript(target, c.Script() + "COMMIT;\n", out), 0) << c.Script() << out;
    }
    EXPECT_EQ(test::ExtractSchema(target.Path()), before);
}

// The master's default is a value of the master's type: where the script keeps the target's
// type, the NULL rows get no such value, and the NOT NULL the master's default was to make
// possible stays out with it.
TEST(UpdatePairs, NoNullRowIsGivenAValueOfATypeTheScriptKeeps) {
    ExpectKeptRoundTrip({
        {"a column that keeps its type, made NOT NULL with a default",
         "CREATE TABLE T_FT (ID INT, C TIMESTAMP DEFAULT '2000-01-01 00:00:00' NOT NULL);\n",
         "CREATE TABLE T_FT (ID INT, C CHAR(10));\n", "INSERT INTO T_FT VALUES (1, NULL);\n",
         "CREATE TABLE T_FT (ID INT, C CHAR(10));\n",
         {"Cannot perform safe conversion of T_FT.C datatype from CHAR(10) to TIMESTAMP",
          "WARNING: the default '2000-01-01 00:00:00' of T_FT.C is left out: T_FT.C keeps its type CHAR(10)",
          "WARNING: the NOT NULL of T_FT.C is left out: T_FT.C keeps its type CHAR(10)"}},
        {"a domain that keeps its type, made NOT NULL with a default",
         "CREATE DOMAIN D_FT AS TIMESTAMP DEFAULT '2000-01-01 00:00:00' NOT NULL;\nCREATE TABLE T_FD (ID INT, C D_FT);\n",
         "CREATE DOMAIN D_FT AS CHAR(10);\nCREATE TABLE T_FD (ID INT, C D_FT);\n", "INSERT INTO T_FD VALUES (1, NULL);\n",
         "CREATE DOMAIN D_FT AS CHAR(10);\nCREATE TABLE T_FD (ID INT, C D_FT);\n",
         {"Cannot perform safe conversion of domain D_FT datatype from CHAR(10) to TIMESTAMP",
          "WARNING: the default '2000-01-01 00:00:00' of domain D_FT is left out: the domain keeps its type CHAR(10)",
          "WARNING: the NOT NULL of domain D_FT is left out: the domain keeps its type CHAR(10)"}},
    });
}

// The master takes columns off a domain it makes NOT NULL, to a plain type or to another
// nullable domain: they move before the domain's NOT NULL, keeping their NULLs, while a column
// that stays on the domain gets its default.
TEST(UpdatePairs, ColumnsLeavingADomainMoveBeforeItBecomesNotNull) {
    ExpectKeptRoundTrip({
        {"columns leaving a domain made NOT NULL, to a plain type and to another domain",
         "CREATE DOMAIN D_NN AS VARCHAR(10) DEFAULT 'n' NOT NULL;\nCREATE DOMAIN D_NN2 AS VARCHAR(10);\n"
         "CREATE DOMAIN D_NN3 AS VARCHAR(12);\n"
         "CREATE TABLE T_NN (ID INT, C VARCHAR(10), E D_NN2, F D_NN3, G D_NN);\n",
         "CREATE DOMAIN D_NN AS VARCHAR(10);\nCREATE DOMAIN D_NN2 AS VARCHAR(10);\n"
         "CREATE TABLE T_NN (ID INT, C D_NN, E D_NN, F D_NN, G D_NN);\n",
         "INSERT INTO T_NN VALUES (1, NULL, NULL, NULL, NULL);\nINSERT INTO T_NN VALUES (2, 'c', 'e', 'f', 'g');\n",
         "", {}},
    });
}

// A domain made NOT NULL moves its columns the master types by another domain off it first; where
// that domain's own type changes too, the move waits for the change (Firebird converts no
// SMALLINT to the TIME it has before), and the rows come through as values of the master's type.
// Two domains each taking the other's columns, both made NOT NULL, cannot both go first: a
// column whose move the server would refuse then stays until the column pass moves it.
TEST(UpdatePairs, AColumnMovesOffADomainMadeNotNullOnceItsNewDomainHasItsNewType) {
    test::PrepareFirebirdEnvironment();
    const std::string masterDdl =
        "CREATE DOMAIN D3 AS SMALLINT DEFAULT 7 NOT NULL;\n"
        "CREATE DOMAIN D4 AS CHAR(20) CHARACTER SET UTF8 COLLATE UNICODE_CI_AI;\n"
        "CREATE TABLE T7 (ID INT, C11 D4, C12 D3);\n"
        "CREATE DOMAIN D_A AS VARCHAR(20) DEFAULT 'a' NOT NULL;\nCREATE DOMAIN D_B AS VARCHAR(20) DEFAULT 'b' NOT NULL;\n"
        "CREATE TABLE T_AB (ID INT, A D_B, B D_A);\n";
    const std::string targetDdl =
        "CREATE DOMAIN D3 AS SMALLINT DEFAULT 7;\nCREATE DOMAIN D4 AS TIME;\n"
        "CREATE TABLE T7 (ID INT, C11 D3, C12 D3);\n"
        "CREATE DOMAIN D_A AS SMALLINT;\nCREATE DOMAIN D_B AS TIME;\nCREATE TABLE T_AB (ID INT, A D_A, B D_B);\n"
        "COMMIT;\nINSERT INTO T7 VALUES (1, 5, NULL);\nINSERT INTO T7 VALUES (2, NULL, 3);\n"
        "INSERT INTO T_AB VALUES (1, 5, '10:11:12');\nCOMMIT;\n";
    const std::string rows = "SELECT '<<' || ID || '|' || COALESCE(TRIM(C11), '-') || '|' || C12 || '>>' FROM T7 ORDER BY ID;\n"
                             "SELECT '<<' || ID || '|' || A || '|' || B || '>>' FROM T_AB;\n";
    const Lines expected{"1|5|7", "2|-|3", "1|5|10:11:12.0000"};
    const TempDatabase master(test::CompleteScript{CompleteText("master.fdb", masterDdl)});
    const TempDatabase target(test::CompleteScript{CompleteText("target.fdb", targetDdl)});
    const std::string masterScript = master.Dir().File("master.sql"), targetScript = target.Dir().File("target.sql");
    std::ofstream(masterScript, std::ios::binary) << IsqlExtract(master.Path());
    std::ofstream(targetScript, std::ios::binary) << IsqlExtract(target.Path());
    const std::string pristine = target.Dir().File("pristine.fdb");
    std::filesystem::copy_file(target.Path(), pristine);
    for (const bool scripts : {false, true}) {
        SCOPED_TRACE(scripts ? "read from isql's extracts, run by isql" : "read from the databases, run by the executor");
        std::filesystem::copy_file(pristine, target.Path(), std::filesystem::copy_options::overwrite_existing);
        {
            Comparison c(target.Path());
            scripts ? c.Compare(masterScript, true, targetScript, true)
                    : c.Compare(master.Path(), false, target.Path(), false);
            ASSERT_EQ(c.ErrorText(), "");
            if (scripts) {
                std::string out;
                EXPECT_EQ(test::RunConnectingScript(target, c.Script() + "COMMIT;\n", out), 0) << c.Script() << out;
            } else {
                EXPECT_TRUE(c.Execute()) << c.ErrorText() << c.Log << c.Script();
            }
            EXPECT_EQ(test::ExtractDiff(target.Path(), master.Path()), "") << c.Script();
            EXPECT_EQ(test::QueryRows(target, rows), expected) << c.Script();
        }
        Comparison again(target.Path());
        EXPECT_EQ(again.Compare(scripts ? masterScript : master.Path(), scripts, target.Path(), false), Lines{})
            << again.Script();
    }
}

// The value the script gives NULL rows (through a column or its domain, or as an added column's
// default) goes into columns a key, unique key or foreign key of the master covers: where the
// rows would break it, the run is refused before anything changes, naming the constraint and a
// row.
TEST(UpdatePairs, AValueGivenToRowsThatWouldBreakAKeyIsRefusedBeforeTheRun) {
    ExpectRefusedUpFrontByBothRoads(
        "CREATE DOMAIN D_R AS VARCHAR(10) DEFAULT 'n/a' NOT NULL;\n"
        "CREATE TABLE P1 (ID INT NOT NULL PRIMARY KEY);\n"
        "CREATE TABLE C1 (ID INT NOT NULL PRIMARY KEY, PID INTEGER DEFAULT 0 NOT NULL,\n"
        "  CONSTRAINT FK_C1 FOREIGN KEY (PID) REFERENCES P1);\n"
        "CREATE TABLE U1 (ID INT, K INTEGER DEFAULT 0 NOT NULL, CONSTRAINT UQ_K1 UNIQUE (K));\n"
        "CREATE TABLE P2 (K VARCHAR(10) NOT NULL PRIMARY KEY);\n"
        "CREATE TABLE C2 (ID INT, R D_R, CONSTRAINT FK_C2 FOREIGN KEY (R) REFERENCES P2);\n"
        "CREATE TABLE T_AK (ID INT, K VARCHAR(5) DEFAULT '-' NOT NULL, CONSTRAINT UQ_AK UNIQUE (K));\n",
        "CREATE DOMAIN D_R AS VARCHAR(10);\n"
        "CREATE TABLE P1 (ID INT NOT NULL PRIMARY KEY);\n"
        "CREATE TABLE C1 (ID INT NOT NULL PRIMARY KEY, PID INTEGER,\n"
        "  CONSTRAINT FK_C1 FOREIGN KEY (PID) REFERENCES P1);\n"
        "CREATE TABLE U1 (ID INT, K INTEGER, CONSTRAINT UQ_K1 UNIQUE (K));\n"
        "CREATE TABLE P2 (K VARCHAR(10) NOT NULL PRIMARY KEY);\n"
        "CREATE TABLE C2 (ID INT, R D_R, CONSTRAINT FK_C2 FOREIGN KEY (R) REFERENCES P2);\n"
        "CREATE TABLE T_AK (ID INT);\nCOMMIT;\n"
        "INSERT INTO P1 VALUES (1);\nINSERT INTO C1 VALUES (1, NULL);\n"
        "INSERT INTO U1 VALUES (1, NULL);\nINSERT INTO U1 VALUES (2, NULL);\n"
        "INSERT INTO P2 VALUES ('a');\nINSERT INTO C2 VALUES (1, NULL);\n"
        "INSERT INTO T_AK VALUES (1);\nINSERT INTO T_AK VALUES (2);\nCOMMIT;\n",
        "SELECT '<<' || ID || '|' || COALESCE(PID, '-') || '>>' FROM C1 UNION ALL\n"
        "SELECT '<<' || ID || '|' || COALESCE(K, '-') || '>>' FROM U1 UNION ALL\n"
        "SELECT '<<' || ID || '|' || COALESCE(R, '-') || '>>' FROM C2;\n",
        {"WARNING: the value 0 given to the rows of C1.PID that hold NULL may break constraint FK_C1: the server "
         "refuses it where it does",
         "WARNING: the value 0 given to the rows of U1.K that hold NULL may break constraint UQ_K1",
         "WARNING: the value 'n/a' given to the rows of C2.R that hold NULL may break constraint FK_C2",
         "WARNING: constraint UQ_AK is added over the rows of T_AK: the server refuses it where a row breaks it"},
        {},
        {"Table C1 holds a row that breaks constraint FK_C1 (PID = 0) as the script makes it: the server would "
         "refuse it.",
         "Table U1 holds a row that breaks constraint UQ_K1 (K = 0) as the script makes it: the server would refuse "
         "it.",
         "Table C2 holds a row that breaks constraint FK_C2 (R = 'n/a') as the script makes it: the server would "
         "refuse it.",
         "Table T_AK holds a row that breaks constraint UQ_AK (K = '-') as the script makes it: the server would "
         "refuse it."});
}

// A key, unique key, foreign key or check the master adds to a table the target holds: rows
// that break it make the executor refuse the run before anything changes, naming the constraint
// and a row.
TEST(UpdatePairs, RowsThatBreakAConstraintTheMasterAddsAreRefusedBeforeTheRun) {
    const std::string tables = "CREATE TABLE P_RK (ID INT NOT NULL PRIMARY KEY);\n";
    ExpectRefusedUpFrontByBothRoads(
        tables + "CREATE TABLE T_RU (ID INT NOT NULL, U INTEGER, CONSTRAINT PK_RU PRIMARY KEY (ID), "
                 "CONSTRAINT UQ_RU UNIQUE (U));\n"
                 "CREATE TABLE T_RF (ID INT, PID INT, CONSTRAINT FK_RF FOREIGN KEY (PID) REFERENCES P_RK);\n"
                 "CREATE TABLE T_RC (ID INT, N INT, CONSTRAINT CK_RC CHECK (N > 0));\n"
                 "CREATE TABLE T_RP (ID INT NOT NULL, CONSTRAINT PK_RP PRIMARY KEY (ID));\n",
        tables + "CREATE TABLE T_RU (ID INT NOT NULL, U INTEGER, CONSTRAINT PK_RU PRIMARY KEY (ID));\n"
                 "CREATE TABLE T_RF (ID INT, PID INT);\nCREATE TABLE T_RC (ID INT, N INT);\n"
                 "CREATE TABLE T_RP (ID INT NOT NULL);\nCOMMIT;\n"
                 "INSERT INTO P_RK VALUES (1);\nINSERT INTO T_RU VALUES (1, 5);\nINSERT INTO T_RU VALUES (2, 5);\n"
                 "INSERT INTO T_RF VALUES (1, 1);\nINSERT INTO T_RF VALUES (2, 7);\n"
                 "INSERT INTO T_RC VALUES (1, 3);\nINSERT INTO T_RC VALUES (2, -1);\n"
                 "INSERT INTO T_RP VALUES (4);\nINSERT INTO T_RP VALUES (4);\nCOMMIT;\n",
        "SELECT '<<' || ID || '>>' FROM T_RU UNION ALL SELECT '<<' || ID || '>>' FROM T_RF UNION ALL\n"
        "SELECT '<<' || ID || '>>' FROM T_RC UNION ALL SELECT '<<' || ID || '>>' FROM T_RP;\n",
        {"WARNING: constraint UQ_RU is added over the rows of T_RU: the server refuses it where a row breaks it",
         "WARNING: constraint FK_RF is added over the rows of T_RF", "WARNING: constraint CK_RC is added over the rows of T_RC",
         "WARNING: constraint PK_RP is added over the rows of T_RP"},
        {},
        {"Table T_RU holds a row that breaks constraint UQ_RU (U = 5) as the script makes it: the server would "
         "refuse it.",
         "Table T_RF holds a row that breaks constraint FK_RF (PID = 7) as the script makes it: the server would "
         "refuse it.",
         "Table T_RC holds a row that breaks constraint CK_RC (ID = 2) as the script makes it: the server would "
         "refuse it.",
         "Table T_RP holds a row that breaks constraint PK_RP (ID = 4) as the script makes it: the server would "
         "refuse it."});
}

// Rows that keep such constraints are no reason to refuse: NULLs in a unique key or a foreign
// key, a check that is unknown, and values the script gives NULL rows that keep the keys. The
// update runs by both roads.
TEST(UpdatePairs, RowsThatKeepTheConstraintsTheMasterAddsLetTheRunGoOn) {
    ExpectKeptRoundTrip({
        {"keys and checks added over rows that keep them, and values given to NULL rows under keys",
         "CREATE TABLE P_OK (ID INT NOT NULL PRIMARY KEY);\n"
         "CREATE TABLE T_OK (ID INT NOT NULL, U INTEGER, PID INT, N INT, K INTEGER DEFAULT 1 NOT NULL,\n"
         "  CONSTRAINT PK_OK PRIMARY KEY (ID), CONSTRAINT UQ_OK UNIQUE (U), CONSTRAINT FK_OK FOREIGN KEY (PID) "
         "REFERENCES P_OK,\n  CONSTRAINT CK_OK CHECK (N > 0), CONSTRAINT FK_OK2 FOREIGN KEY (K) REFERENCES P_OK);\n"
         "CREATE TABLE T_OA (ID INT, A VARCHAR(5) DEFAULT 'a' NOT NULL, CONSTRAINT UQ_OA UNIQUE (A));\n",
         "CREATE TABLE P_OK (ID INT NOT NULL PRIMARY KEY);\n"
         "CREATE TABLE T_OK (ID INT NOT NULL, U INTEGER, PID INT, N INT, K INTEGER,\n"
         "  CONSTRAINT FK_OK2 FOREIGN KEY (K) REFERENCES P_OK);\n"
         "CREATE TABLE T_OA (ID INT);\n",
         "INSERT INTO P_OK VALUES (1);\nINSERT INTO T_OK VALUES (1, NULL, NULL, NULL, NULL);\n"
         "INSERT INTO T_OK VALUES (2, NULL, 1, 4, 1);\nINSERT INTO T_OK VALUES (3, 3, NULL, 5, NULL);\n"
         "INSERT INTO T_OA VALUES (1);\n",
         "", {}},
    });
}

} // namespace
} // namespace qnl
