// The tool's main road on Firebird 3: master and target databases read through the binding,
// compared, the script executed on the target through the same connection. Firebird is the
// judge: afterwards isql's extract of the target is the master's, and a second comparison
// writes nothing but the header.
#include "fixtures/LiveSide.h"

#include "fixtures/FbFixture.h"
#include "fixtures/ScriptFixtures.h"
#include "interbase/IBExReader.h"
#include "interbase/WholeRowCases.h"

#include "interbase/qnlIBSQLExec.h"
#include "interbase/qnlScriptExtract.h"
#include "objects/FirebirdCompare.h"
#include "objects/qnlComp_Viw.h"
#include "objects/qnlQuarnel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qnl {
namespace {

using test::LiveSide;
using test::TempDatabase;

// A comparison whose target is a live database; the master is live too unless a test fills it
// from a script.
class LiveComparison {
public:
    explicit LiveComparison(const std::string& TargetPath) : Target(TargetPath) {
        q.SetDBStructureMaster(&Master);
        q.SetDBStructureTarget(&Target.Structure);
        q.SetSQLExec(&exec);
        exec.ServerType = stInterBase;
        exec.SetQNLConnection(&Target.Connection);
        q.OnErrorMessage = [this](TObject*, const std::string& Text) { errors.push_back(Text); };
        exec.OnErrorMessage = [this](TObject*, const std::string& Text) { errors.push_back(Text); };
        exec.OnLogNextLine = [this](TObject*, const std::string& Text) { log += Text + "\n"; };
    }
    ~LiveComparison() {
        exec.SetQNLConnection(nullptr);
        MasterSide.reset();
    }

    // Reads the master from a database.
    bool ReadMaster(const std::string& Path) {
        MasterSide = std::make_unique<LiveSide>(Path);
        MasterSide->Extractor.SetDBStructure(&Master);
        // As the comparer does before it extracts: the texts kept from the read follow its options.
        Master.Objs()->IBServerOptions.IBCompareOptions.Assign(q.IBCompareOptions());
        if (MasterSide->Extract()) return true;
        errors.insert(errors.end(), MasterSide->Errors.begin(), MasterSide->Errors.end());
        return false;
    }
    // Reads the target, compares; the statements that change something.
    std::vector<std::string> Compare() {
        Target.Structure.Objs()->IBServerOptions.IBCompareOptions.Assign(q.IBCompareOptions());
        if (!Target.Extract()) errors.insert(errors.end(), Target.Errors.begin(), Target.Errors.end());
        q.Compare();
        std::vector<std::string> changes;
        for (int i = 0; i < exec.StatementCount(); ++i)
            if (!test::IsHeaderOrComment(*exec.Statements(i))) changes.push_back(exec.Statements(i)->Lines.Text());
        return changes;
    }
    std::string Script() {
        TStringList lines;
        exec.GetScriptText(lines, false);
        return lines.Text();
    }
    std::string Errors() const { return test::JoinedLines(errors); }

    TDBStructure Master;
    std::unique_ptr<LiveSide> MasterSide;
    LiveSide Target;
    TQuarnel q;
    TIBSQLExec exec;
    std::vector<std::string> errors;
    std::string log;
};

// Master database against target database: the script runs on the target without an error,
// the target's extract becomes the master's, and comparing again finds nothing to do.
// FeatureSchema: our Firebird 3 feature schema, whose columns' character sets are compared and
// whose known gaps are left out of both extracts.
void ExpectTargetBecomesMaster(const TempDatabase& Master, const TempDatabase& Target, bool ExpectChanges = true,
                               bool FeatureSchema = false) {
    {
        LiveComparison c(Target.Path());
        c.q.IBCompareOptions().FldCharsetCompare = FeatureSchema;
        ASSERT_TRUE(c.ReadMaster(Master.Path())) << c.Errors();
        const std::vector<std::string> changes = c.Compare();
        ASSERT_EQ(c.Errors(), "");
        EXPECT_EQ(!changes.empty(), ExpectChanges) << c.Script();
        EXPECT_TRUE(c.exec.Execute()) << c.Errors() << c.log << c.Script();
        EXPECT_EQ(c.Errors(), "") << c.Script();
        EXPECT_EQ(c.exec.ErrorCount, 0);
    }
    EXPECT_EQ(test::ExtractDiff(Target.Path(), Master.Path(), FeatureSchema), "");
    LiveComparison again(Target.Path());
    again.q.IBCompareOptions().FldCharsetCompare = FeatureSchema;
    ASSERT_TRUE(again.ReadMaster(Master.Path())) << again.Errors();
    EXPECT_EQ(again.Compare(), std::vector<std::string>{}) << again.Script();
    EXPECT_EQ(again.Errors(), "");
}

// A new DDL trigger that refuses every statement creating, altering or dropping an object is
// created after all of them: the update runs whole.
TEST(LiveCompare, ANewDDLTriggerComesAfterEveryOtherStatement) {
    test::PrepareFirebirdEnvironment();
    const TempDatabase master("CREATE TABLE T (ID INTEGER);\nCREATE VIEW V AS SELECT ID FROM T;\n"
                              "CREATE SEQUENCE S;\nCREATE ROLE R1;\nCREATE EXCEPTION E_CLOSED 'closed';\n"
                              "SET TERM ^;\nCREATE TRIGGER NO_DDL BEFORE ANY DDL STATEMENT AS BEGIN EXCEPTION "
                              "E_CLOSED; END^\nSET TERM ;^\n");
    const TempDatabase target("CREATE TABLE OLD_T (ID INTEGER);\nCREATE ROLE OLD_R;\n");
    ExpectTargetBecomesMaster(master, target);
}

TempDatabase Employee() {
    std::string why;
    const std::string script = test::EmployeeScript(why);
    if (script.empty()) throw std::runtime_error(why);
    return TempDatabase(test::CompleteScript{script});
}

TEST(LiveCompare, EmptyTargetBecomesTheEmployeeDatabase) {
    test::PrepareFirebirdEnvironment();
    std::string why;
    if (test::EmployeeScript(why).empty()) GTEST_SKIP() << why;
    const TempDatabase master = Employee();
    const TempDatabase target("", "NONE");
    ExpectTargetBecomesMaster(master, target);
}

// Our Firebird 3 feature schema read from its database: computed columns with their declared
// types, named NOT NULL constraints and explicit NO ACTION rules come over as they are.
TEST(LiveCompare, EmptyTargetBecomesTheFirebird3FeaturesDatabase) {
    test::PrepareFirebirdEnvironment();
    const TempDatabase master(test::CompleteScript{test::FixtureScript("fb3_features.sql")});
    const TempDatabase target("", "UTF8");
    // A database setting of the master's, not a schema object: the target gets it by hand, so
    // that a column without COLLATE gets the same collation on both.
    std::string out;
    ASSERT_EQ(test::RunSql(target, "ALTER CHARACTER SET ISO8859_1 SET DEFAULT COLLATION PT_BR;\nCOMMIT;\n", out), 0)
        << out;
    ExpectTargetBecomesMaster(master, target, true, true);
}

TEST(LiveCompare, IdenticalDatabasesWriteOnlyTheHeader) {
    test::PrepareFirebirdEnvironment();
    std::string why;
    if (test::EmployeeScript(why).empty()) GTEST_SKIP() << why;
    const TempDatabase master = Employee();
    const TempDatabase target = Employee();
    ExpectTargetBecomesMaster(master, target, false);
}

// The employee database against an older variant of itself: tables, columns, domains,
// procedures, triggers, views, generators, grants and descriptions changed.
TEST(LiveCompare, OlderEmployeeVariantIsBroughtUpToDate) {
    test::PrepareFirebirdEnvironment();
    std::string why;
    if (test::EmployeeScript(why).empty()) GTEST_SKIP() << why;
    const TempDatabase master = Employee();
    const TempDatabase target = Employee();
    std::string out;
    const char* const older = R"(
DROP VIEW PHONE_LIST;
ALTER TABLE SALES DROP AGED;
ALTER TABLE COUNTRY ADD CAPITAL VARCHAR(20);
CREATE TABLE OBSOLETE (ID INTEGER NOT NULL PRIMARY KEY, NOTE VARCHAR(10));
CREATE INDEX IX_OBSOLETE ON OBSOLETE (NOTE);
ALTER DOMAIN PONUMBER DROP CONSTRAINT;
CREATE DOMAIN D_UNUSED AS INTEGER;
DROP TRIGGER POST_NEW_ORDER;
SET TERM ^ ;
ALTER PROCEDURE GET_EMP_PROJ (EMP_NO SMALLINT) RETURNS (PROJ_ID CHAR(5)) AS
BEGIN
  SUSPEND;
END^
ALTER TRIGGER SET_CUST_NO AS BEGIN NEW.CUST_NO = 0; END^
CREATE PROCEDURE OLD_ONE AS BEGIN END^
SET TERM ; ^
ALTER SEQUENCE EMP_NO_GEN INCREMENT BY 3;
CREATE SEQUENCE OLD_SEQ;
REVOKE ALL ON CUSTOMER FROM PUBLIC;
GRANT SELECT ON COUNTRY TO PUBLIC;
COMMENT ON TABLE COUNTRY IS 'Old countries';
COMMENT ON COLUMN EMPLOYEE.SALARY IS 'Old salary';
COMMIT;
)";
    ASSERT_EQ(test::RunSql(target, older, out), 0) << out;
    ExpectTargetBecomesMaster(master, target);
}

// Master and target of different default character sets, with and without the database's own
// set compared. Every column and domain of the master gets the master's character set on the
// target; with the default changed too the target's extract becomes the master's, and a second
// comparison finds nothing either way.
TEST(LiveCompare, DifferentDefaultCharacterSetsGiveTheMastersColumnSets) {
    test::PrepareFirebirdEnvironment();
    std::string why;
    if (test::EmployeeScript(why).empty()) GTEST_SKIP() << why;
    const std::string features = test::FixtureScript("fb3_features.sql");
    struct Case {
        const char* Name;
        bool FeaturesMaster;  // else the employee database against an empty UTF8 one
        bool DbCharsetCompare;
    };
    const Case cases[] = {
        {"UTF8 master, NONE target", true, false},
        {"UTF8 master, NONE target, default changed", true, true},
        {"NONE master, UTF8 target", false, false},
        {"NONE master, UTF8 target, default changed", false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        const TempDatabase master = k.FeaturesMaster ? TempDatabase(test::CompleteScript{features}) : Employee();
        const TempDatabase target = k.FeaturesMaster ? Employee() : TempDatabase("", "UTF8");
        std::string out;
        // A database setting of the master's, not a schema object: the target gets it by hand.
        if (k.FeaturesMaster) {
            ASSERT_EQ(test::RunSql(target, "ALTER CHARACTER SET ISO8859_1 SET DEFAULT COLLATION PT_BR;\nCOMMIT;\n", out), 0)
                << out;
        }
        auto compare = [&](LiveComparison& c) {
            c.q.IBCompareOptions().FldCharsetCompare = true;
            c.q.IBCompareOptions().DbCharsetCompare = k.DbCharsetCompare;
            EXPECT_TRUE(c.ReadMaster(master.Path())) << c.Errors();
            return c.Compare();
        };
        {
            LiveComparison c(target.Path());
            compare(c);
            ASSERT_EQ(c.Errors(), "");
            EXPECT_TRUE(c.exec.Execute()) << c.Errors() << c.log << c.Script();
            EXPECT_EQ(c.exec.ErrorCount, 0) << c.Script();
        }
        EXPECT_EQ(test::CharacterSets(target), test::CharacterSets(master));
        if (k.DbCharsetCompare) {
            // A computed column's type follows its expression, whose literals take the
            // connection's character set: UTF8 once the script has set it, NONE where isql
            // built the master.
            auto extract = [](const TempDatabase& Db) {
                std::vector<std::string> blocks = test::ComparableExtract(Db.Path(), true);
                for (std::string& b : blocks)
                    for (size_t at = b.find("DISPLAY_NAME "); at != std::string::npos; at = b.find("DISPLAY_NAME ", at + 1))
                        if (const size_t open = b.find("VARCHAR(", at); open != std::string::npos && open < b.find('\n', at))
                            b.erase(open + 8, b.find(')', open) - open - 8);
                return blocks;
            };
            const std::vector<std::string> updated = extract(target), wanted = extract(master);
            std::vector<std::string> onlyUpdated, onlyWanted;
            std::set_difference(updated.begin(), updated.end(), wanted.begin(), wanted.end(), std::back_inserter(onlyUpdated));
            std::set_difference(wanted.begin(), wanted.end(), updated.begin(), updated.end(), std::back_inserter(onlyWanted));
            EXPECT_EQ(onlyUpdated, onlyWanted);
        }
        LiveComparison again(target.Path());
        EXPECT_EQ(compare(again), std::vector<std::string>{}) << again.Script();
    }
}

// The statements that bring the database built from TargetDdl to the master read from
// MasterDdl (both in a UTF8 database), character sets and collations compared or not.
std::vector<std::string> ScriptMasterChanges(const std::string& MasterDdl, const TempDatabase& Target, bool Charsets,
                                             std::string& Script) {
    LiveComparison c(Target.Path());
    c.q.IBCompareOptions().FldCharsetCompare = Charsets;
    // The database's character set comes with the CREATE DATABASE line the reader hands on.
    c.Master.Objs()->IBServerOptions.SetDBCharSet("UTF8");
    // Read as the script extractor reads, with the body reader: a view without a column list
    // gets the names its query gives.
    EXPECT_EQ(test::ReadWithBodies(*c.Master.Objs(), MasterDdl, "master.sql"), "");
    c.Master.Objs()->SourceKind = 2;
    const std::vector<std::string> changes = c.Compare();
    EXPECT_EQ(c.Errors(), "");
    Script = c.Script();
    return changes;
}

// A master read from a script against the database built from that script: nothing to do.
TEST(LiveCompare, ScriptMasterAgainstItsDatabaseWritesOnlyTheHeader) {
    test::PrepareFirebirdEnvironment();
    for (const char* name : {"fb3_features.sql", "fb3_forms.sql"}) {
        const std::string script = test::FixtureScript(name);
        const TempDatabase target(test::CompleteScript{script});
        for (const bool charsets : {false, true}) {
            SCOPED_TRACE(std::string(name) + (charsets ? ", character sets compared" : ""));
            std::string text;
            EXPECT_EQ(ScriptMasterChanges(script, target, charsets, text), std::vector<std::string>{}) << text;
        }
    }
}

// The reader keeps what the server keeps: descriptions of the columns of a view without a column
// list, of a function's argument named as a parameter, and the character set and collation of a
// column that ALTER ... TYPE changed. Against the database built without the descriptions the
// script writes exactly them; against the master's own database nothing.
TEST(LiveCompare, ScriptMasterKeepsWhatTheServerKeeps) {
    test::PrepareFirebirdEnvironment();
    const std::string objects = "CREATE TABLE T (ID INTEGER, N VARCHAR(10) CHARACTER SET WIN1252 COLLATE WIN_PTBR);\n"
                                "ALTER TABLE T ALTER N TYPE VARCHAR(20);\n"
                                "CREATE VIEW V AS SELECT ID AS X, N FROM T;\n"
                                "SET TERM ^;\n"
                                "CREATE FUNCTION F (A INTEGER) RETURNS INTEGER AS BEGIN RETURN A; END^\n"
                                "SET TERM ;^\n";
    const std::string master = objects + "COMMENT ON COLUMN V.X IS 'Aliased';\n"
                                         "COMMENT ON COLUMN V.N IS 'Plain';\n"
                                         "COMMENT ON PARAMETER F.A IS 'Argument';\n";
    const TempDatabase bare(objects, "UTF8"), described(master, "UTF8");
    for (const bool charsets : {false, true}) {
        SCOPED_TRACE(charsets ? "character sets compared" : "character sets not compared");
        std::string text;
        EXPECT_EQ(ScriptMasterChanges(master, described, charsets, text), std::vector<std::string>{}) << text;
        EXPECT_EQ(ScriptMasterChanges(master, bare, charsets, text),
                  (std::vector<std::string>{"COMMENT ON COLUMN V.X IS\r\n'Aliased'\r\n",
                                            "COMMENT ON COLUMN V.N IS\r\n'Plain'\r\n",
                                            "COMMENT ON FUNCTION PARAMETER F.A IS\r\n'Argument'\r\n"}))
            << text;
    }
}

// A COLLATE naming the collation a column, domain or parameter gets anyway is the same as none,
// to the script reader as to the database reader; one naming another collation is kept, also
// one named like its character set after that set's default collation was changed, and so is
// the old default of what was declared before the change.
TEST(LiveCompare, CollateOfTheDefaultCollationIsNoneOfItsOwn) {
    test::PrepareFirebirdEnvironment();
    const std::string ptbr = "ALTER CHARACTER SET WIN1252 SET DEFAULT COLLATION WIN_PTBR;\n";
    auto withParam = [](const std::string& Collate) {
        return "SET TERM ^;\nCREATE PROCEDURE P (A VARCHAR(10) CHARACTER SET WIN1252" + Collate +
               ") AS BEGIN END^\nSET TERM ;^\n";
    };
    struct Case {
        const char* Name;
        std::string Master, Target;  // Target empty: the database built from Master
        bool Differs;
    };
    const Case cases[] = {
        {"COLLATE named like the set",
         "CREATE TABLE O (NOTE VARCHAR(10) CHARACTER SET WIN1252 COLLATE WIN1252);\n"
         "CREATE DOMAIN D AS VARCHAR(10) CHARACTER SET WIN1252 COLLATE WIN1252;\n" + withParam(" COLLATE WIN1252"),
         "", false},
        {"COLLATE UTF8 in a UTF8 database",
         "CREATE TABLE O (NOTE VARCHAR(10) COLLATE UTF8);\nCREATE DOMAIN D AS VARCHAR(10) COLLATE UTF8;\n", "", false},
        {"COLLATE of the default set by ALTER CHARACTER SET",
         ptbr + "CREATE TABLE O (NOTE VARCHAR(10) CHARACTER SET WIN1252 COLLATE WIN_PTBR);\n"
                "CREATE DOMAIN D AS VARCHAR(10) CHARACTER SET WIN1252 COLLATE WIN_PTBR;\n" +
             withParam(" COLLATE WIN_PTBR"),
         "", false},
        {"COLLATE named like the set after ALTER CHARACTER SET",
         ptbr + "CREATE TABLE O (NOTE VARCHAR(10) CHARACTER SET WIN1252 COLLATE WIN1252);\n"
                "CREATE DOMAIN D AS VARCHAR(10) CHARACTER SET WIN1252 COLLATE WIN1252;\n" +
             withParam(" COLLATE WIN1252"),
         "", false},
        {"declared before ALTER CHARACTER SET",
         "CREATE TABLE O (A VARCHAR(10) CHARACTER SET WIN1252, B VARCHAR(10) CHARACTER SET WIN1252 COLLATE WIN_PTBR);\n"
         "CREATE DOMAIN D AS VARCHAR(10) CHARACTER SET WIN1252;\n" + withParam("") + ptbr,
         "", false},
        {"column named like the set against the set's changed default",
         ptbr + "CREATE TABLE O (NOTE VARCHAR(10) CHARACTER SET WIN1252 COLLATE WIN1252);\n",
         ptbr + "CREATE TABLE O (NOTE VARCHAR(10) CHARACTER SET WIN1252);\n", true},
        {"domain of the set's changed default against one named like the set",
         ptbr + "CREATE DOMAIN D AS VARCHAR(10) CHARACTER SET WIN1252;\n",
         ptbr + "CREATE DOMAIN D AS VARCHAR(10) CHARACTER SET WIN1252 COLLATE WIN1252;\n", true},
        {"parameter named like the set against the set's changed default",
         ptbr + withParam(" COLLATE WIN1252"), ptbr + withParam(""), true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        const TempDatabase target(k.Target.empty() ? k.Master : k.Target, "UTF8");
        std::string script;
        EXPECT_EQ(!ScriptMasterChanges(k.Master, target, true, script).empty(), k.Differs) << script;
    }
}

// Texts that span lines, in scripts with LF and with CR LF line breaks, against the database
// isql builds from the same file: a literal holds the line breaks isql sends (LF, also from a
// CR LF file), so an exception message or a default is the server's byte for byte, and a
// domain's check compares as a source, whatever its line breaks. Read both as the script
// extractor reads a file and as the reader reads the script's lines.
TEST(LiveCompare, TextsSpanningLinesReadAsTheDatabaseHoldsThem) {
    test::PrepareFirebirdEnvironment();
    const std::pair<const char*, const char*> cases[] = {
        {"exception message", "CREATE EXCEPTION E 'line1\nline2';\n"},
        {"column default", "CREATE TABLE T (B VARCHAR(20) DEFAULT 'a\nb');\n"},
        {"domain default", "CREATE DOMAIN DD VARCHAR(20) DEFAULT 'a\n\nb';\n"},
        {"domain check", "CREATE DOMAIN DC INTEGER CHECK (VALUE >\n0);\n"},
    };
    for (const char* lineBreak : {"\n", "\r\n"}) {
        for (const auto& [what, lf] : cases) {
            std::string script;
            for (const char* c = lf; *c; ++c) script += *c == '\n' ? std::string(lineBreak) : std::string(1, *c);
            SCOPED_TRACE(std::string(what) + (lineBreak[0] == '\r' ? ", CR LF" : ", LF"));
            const TempDatabase target(script);
            {
                SCOPED_TRACE("the script extractor");
                LiveComparison c(target.Path());
                const std::string file = target.Dir().File("master.sql");
                std::ofstream(file, std::ios::binary) << script;
                TIBScriptExtract reader;
                reader.OnErrorMessage = [&](TObject*, const std::string& Text) { c.errors.push_back(Text); };
                reader.SetDBStructure(&c.Master);
                reader.SetScriptFileName(file);
                ASSERT_TRUE(reader.ExtractDatabase()) << c.Errors();
                EXPECT_EQ(c.Compare(), std::vector<std::string>{}) << c.Script();
                EXPECT_EQ(c.Errors(), "");
            }
            LiveComparison c(target.Path());
            ASSERT_EQ(test::ReadWithBodies(*c.Master.Objs(), script, "texts.sql"), "");
            c.Master.Objs()->SourceKind = 2;
            EXPECT_EQ(c.Compare(), std::vector<std::string>{}) << c.Script();
            EXPECT_EQ(c.Errors(), "");
        }
    }
}

// A database built by a script that sends its names and texts as UTF-8, whatever the
// database's default character set.
TempDatabase Utf8Built(const std::string& CharSet, const std::string& Ddl) {
    return TempDatabase(test::CompleteScript{"SET NAMES UTF8;\nCREATE DATABASE 'test.fdb' USER 'SYSDBA' DEFAULT "
                                             "CHARACTER SET " +
                                             CharSet + ";\n" + Ddl});
}

// Rows as isql shows them over a UTF-8 connection.
std::vector<std::string> Utf8Rows(const TempDatabase& Db, const std::string& Select) {
    std::string out;
    if (test::RunIsqlScript(Db.Dir(), "-q -b -ch UTF8 -user SYSDBA '" + Db.Path() + "'", Select + ";\n", out) != 0)
        return {"isql failed: " + out};
    return test::Marked(out);
}

// Databases of different default character sets with names outside ASCII: both are read in
// UTF-8, so their tables pair and the one holding rows is altered, never dropped.
TEST(LiveCompare, NamesOutsideAsciiPairAcrossDefaultCharacterSets) {
    test::PrepareFirebirdEnvironment();
    const std::string table = "CREATE TABLE \"ÄÖÜ\" (ID INTEGER NOT NULL PRIMARY KEY, \"Straße\" VARCHAR(20));\n";
    const std::string master = table +
                               "ALTER TABLE \"ÄÖÜ\" ADD \"Größe\" INTEGER DEFAULT 5;\n"
                               "CREATE VIEW \"Übersicht\" AS SELECT ID, \"Straße\" FROM \"ÄÖÜ\";\n"
                               "SET TERM ^;\n"
                               "CREATE PROCEDURE \"Prüfe\" (\"Wert\" INTEGER) RETURNS (\"Ergebnis\" INTEGER) AS\n"
                               "BEGIN \"Ergebnis\" = \"Wert\"; SUSPEND; END^\n"
                               "SET TERM ;^\n";
    const std::string target = table + "INSERT INTO \"ÄÖÜ\" VALUES (1, 'Grüße');\n"
                                       "INSERT INTO \"ÄÖÜ\" VALUES (2, 'Öl');\n";
    for (const auto& [masterSet, targetSet] : {std::pair{"UTF8", "WIN1252"}, std::pair{"WIN1252", "UTF8"}}) {
        SCOPED_TRACE(std::string(masterSet) + " master, " + targetSet + " target");
        const TempDatabase m = Utf8Built(masterSet, master), t = Utf8Built(targetSet, target);
        ExpectTargetBecomesMaster(m, t);
        EXPECT_EQ(Utf8Rows(t, "SELECT '<<' || ID || '|' || \"Straße\" || '|' || COALESCE(\"Größe\", '-') || '>>' "
                              "FROM \"ÄÖÜ\" ORDER BY ID"),
                  (std::vector<std::string>{"1|Grüße|-", "2|Öl|-"}));
    }
}

// A database compared with isql's extract of itself: its names and texts, read over UTF-8,
// are the script's, also those its default character set cannot hold.
TEST(LiveCompare, Win1252DatabaseAgainstItsOwnExtractWritesOnlyTheHeader) {
    test::PrepareFirebirdEnvironment();
    const TempDatabase db = Utf8Built("WIN1252", "CREATE DOMAIN \"Größe\" AS VARCHAR(10) DEFAULT 'Grüß';\n"
                                                 "CREATE TABLE \"ÄÖÜ\" (ID INTEGER NOT NULL PRIMARY KEY, G \"Größe\","
                                                 " N VARCHAR(10) DEFAULT 'Öl');\n"
                                                 "CREATE TABLE \"Пример\" (\"Имя\" INTEGER);\n"
                                                 "CREATE EXCEPTION \"Fehler\" 'Ungültig: ä';\n"
                                                 "COMMENT ON TABLE \"ÄÖÜ\" IS 'Übung';\n"
                                                 "SET TERM ^;\n"
                                                 "CREATE PROCEDURE \"Prüfe\" AS DECLARE S VARCHAR(5) = 'ß'; BEGIN END^\n"
                                                 "SET TERM ;^\n");
    const std::string script = test::ExtractSchema(db.Path());
    LiveComparison c(db.Path());
    c.Master.Objs()->IBServerOptions.SetDBCharSet("WIN1252");
    ASSERT_EQ(test::ReadWithBodies(*c.Master.Objs(), script, "extract.sql"), "");
    c.Master.Objs()->SourceKind = 2;
    EXPECT_EQ(c.Compare(), std::vector<std::string>{}) << c.Script();
    EXPECT_EQ(c.Errors(), "");
    EXPECT_NE(c.Target.Objs().FindTable("Пример"), nullptr);
}

// Names Firebird keeps with leading blanks, and stored defaults with a line comment before the
// value: the database reads as the script that built it, so comparing the two finds nothing.
TEST(LiveCompare, LeadingBlanksAndCommentedDefaultsReadAsTheirScript) {
    test::PrepareFirebirdEnvironment();
    const std::string script = "CREATE DOMAIN \" d\" AS INTEGER DEFAULT -- the domain's\n 3;\n"
                               "CREATE TABLE \" lead\" (\" c\" INTEGER NOT NULL, \" e\" \" d\","
                               " D INTEGER DEFAULT -- why four\n 4,\n"
                               " CONSTRAINT \" pk\" PRIMARY KEY (\" c\"));\n"
                               "CREATE INDEX \" ix\" ON \" lead\" (D);\n"
                               "CREATE VIEW \" v\" AS SELECT \" c\", D FROM \" lead\";\n"
                               "CREATE ROLE \" r\";\n"
                               "GRANT SELECT ON \" lead\" TO \" r\";\n"
                               "SET TERM ^;\n"
                               "CREATE TRIGGER \" tr\" FOR \" lead\" BEFORE INSERT AS BEGIN NEW.D = 1; END^\n"
                               "SET TERM ;^\n";
    const TempDatabase target(script);
    LiveComparison c(target.Path());
    ASSERT_EQ(test::ReadWithBodies(*c.Master.Objs(), script, "lead.sql"), "");
    c.Master.Objs()->SourceKind = 2;
    EXPECT_EQ(c.Compare(), std::vector<std::string>{}) << c.Script();
    EXPECT_EQ(c.Errors(), "");
    const auto* table = dynamic_cast<const TTblData*>(c.Target.Objs().FindTable(" lead"));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->GetColumnCount(), 3);
    EXPECT_EQ(table->Column(0)->Name, " c");
    EXPECT_NE(c.Target.Objs().FindTrigger(" tr"), nullptr);
    EXPECT_NE(c.Target.Objs().FindIndex(" ix"), nullptr);
}

// Views written without a column list: the script reader names their columns as Firebird does
// (each item's alias, else the column it reads, a star the columns of its relations), which the
// database built from the script shows; such a view pairs with its database view. A query whose
// names it cannot tell for certain (a star over a derived table) keeps its list empty, and the
// view is still dropped and created as before.
TEST(LiveCompare, ViewsWithoutAColumnListPairWithTheNamesFirebirdGives) {
    test::PrepareFirebirdEnvironment();
    struct Case {
        const char* View;
        const char* Query;
        const char* Names;  // the names the reader derives, "|"-separated; "" for none
    };
    // Columns named like keywords, functions or context variables that Firebird leaves unreserved.
    const std::string words = "FIRST, SKIP, GEN_ID, SINGULAR, ACTION, ACTIVE, AFTER, ASC, ASCENDING, AUTO, BEFORE, "
                              "CASCADE, COMPUTED, CONDITIONAL, CONTAINING, CSTRING, DATABASE, DESC, DESCENDING, "
                              "DESCRIPTOR, DO, DOMAIN, ENTRY_POINT, EXCEPTION, EXIT, FREE_IT, GENERATOR, INACTIVE, "
                              "KEY, MODULE_NAME, NAMES, OPTION, PAGE_SIZE, PASSWORD, PRESERVE, PRIVILEGES, ROLE, "
                              "SEGMENT, SIZE, SORT, STARTING, STATISTICS, SUB_TYPE, SUSPEND, TEMPORARY, TIES, TYPE, "
                              "WORK, YEARDAY, SUBSTRING, COALESCE, NEW, OLD";
    std::string wordNames = words;
    for (size_t at; (at = wordNames.find(", ")) != std::string::npos;) wordNames.replace(at, 2, "|");
    std::string columns = words;
    for (size_t at = 0; (at = columns.find(", ", at)) != std::string::npos; at += 10) columns.replace(at, 2, " INTEGER, ");
    const std::string wordsQuery = "SELECT " + words + " FROM K";
    const Case cases[] = {
        {"V_ALIAS", "SELECT A, B AS X FROM T", "A|X"},
        {"V_QUALIFIED", "SELECT T.A, T.B Y, \"c\", T.\"c\" AS \"d e\" FROM T", "A|Y|c|d e"},
        {"V_UNION", "SELECT A, 1 AS ONE FROM T UNION SELECT A, 2 FROM T", "A|ONE"},
        {"V_CTE", "WITH W AS (SELECT A AS Q FROM T) SELECT Q, (SELECT MAX(A) FROM T) AS M FROM W", "Q|M"},
        {"V_DERIVED", "SELECT FIRST 5 DISTINCT D.A, D.N FROM (SELECT A, COUNT(*) AS N FROM T GROUP BY A) D", "A|N"},
        {"V_WORDS", wordsQuery.c_str(), wordNames.c_str()},
        {"V_FIRST_CLAUSES", "SELECT FIRST 1 SKIP (0) FIRST, K.SKIP, SKIP + 1 AS S FROM K", "FIRST|SKIP|S"},
        {"V_WORD_CALLS", "SELECT GEN_ID, SINGULAR FROM K WHERE SINGULAR = GEN_ID(G, 0) "
                         "AND SINGULAR (SELECT 1 FROM T)", "GEN_ID|SINGULAR"},
        {"V_WORD_ALIASES", "SELECT A SINGULAR, B TYPE, \"c\" AS KEY FROM T", "SINGULAR|TYPE|KEY"},
        {"V_STAR", "SELECT * FROM T", "A|B|c"},
        {"V_TABLE_STAR", "SELECT T.* FROM T", "A|B|c"},
        {"V_JOIN_STARS", "SELECT K.TYPE, X.*, T2.* FROM K JOIN V_ALIAS X ON X.A = K.TYPE JOIN T2 ON 1 = 1",
         "TYPE|A|X|C2"},
        {"V_FROM_ORDER", "SELECT * FROM P_OUT(1) P JOIN V_ALIAS ON V_ALIAS.A = P.R JOIN T2 ON 1 = 1", "R|S|A|X|C2"},
        {"V_OVER_DERIVED", "SELECT * FROM T JOIN (SELECT A AS Z FROM T) D ON D.Z = T.A", "A|B|c|Z"},
        {"V_DERIVED_STAR", "SELECT D.*, T2.* FROM (SELECT * FROM T2) AS D (E), T2", "E|C2"},
        {"V_CTE_STARS", "WITH W (P, Q) AS (SELECT A, B FROM T), X AS (SELECT P AS R FROM W) "
                        "SELECT X.*, W.* FROM W CROSS JOIN X", "R|P|Q"},
        {"V_PACKAGED", "SELECT * FROM PK.PO(1) JOIN T2 ON 1 = 1", "U|W|C2"},
        {"V_DERIVED_EXPRESSION", "SELECT * FROM (SELECT A + 1 AS N FROM T) D", "N"},
    };
    std::string script = "CREATE TABLE T (A INTEGER, B VARCHAR(10), \"c\" INTEGER);\n"
                         "CREATE TABLE T2 (C2 INTEGER);\n"
                         "CREATE TABLE K (" + columns + " INTEGER);\n"
                         "CREATE GENERATOR G;\n"
                         "SET TERM ^;\n"
                         "CREATE PROCEDURE P_OUT (N INTEGER) RETURNS (R INTEGER, S INTEGER) AS BEGIN SUSPEND; END^\n"
                         "CREATE PACKAGE PK AS BEGIN PROCEDURE PO (N INTEGER) RETURNS (U INTEGER, W INTEGER); END^\n"
                         "CREATE PACKAGE BODY PK AS BEGIN\n"
                         "  PROCEDURE PO (N INTEGER) RETURNS (U INTEGER, W INTEGER) AS BEGIN SUSPEND; END\nEND^\n"
                         "SET TERM ;^\n";
    for (const Case& k : cases) script += std::string("CREATE VIEW ") + k.View + " AS " + k.Query + ";\n";
    // A star stands for the columns its relation has when the view is made.
    script += "ALTER TABLE T2 ADD C3 INTEGER;\n";
    const TempDatabase target(script);
    LiveComparison c(target.Path());
    ASSERT_EQ(test::ReadWithBodies(*c.Master.Objs(), script, "views.sql"), "");
    const std::vector<std::string> changes = c.Compare();
    ASSERT_EQ(c.Errors(), "");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.View);
        const auto* master = dynamic_cast<const TViwData*>(c.Master.Objs()->FindView(k.View));
        const auto* stored = dynamic_cast<const TViwData*>(c.Target.Objs().FindView(k.View));
        ASSERT_TRUE(master && stored);
        const std::string derived = test::DerivedNames(*master);
        std::string firebird;
        for (int i = 0; i < stored->Columns.Count(); ++i) firebird += (i ? "|" : "") + stored->Columns[i];
        EXPECT_EQ(derived, k.Names);
        if (*k.Names) {
            EXPECT_EQ(derived, firebird);
        }
        // Only the views without derived names are dropped and created again.
        // (No view's name begins another's.)
        const std::string drop = std::string("DROP VIEW ") + k.View;
        const bool dropped = std::any_of(changes.begin(), changes.end(),
                                         [&](const std::string& Change) { return Change.rfind(drop, 0) == 0; });
        EXPECT_EQ(dropped, !*k.Names) << c.Script();
    }
}

// The database reader parses the stored bodies once every table is read: a body that reads or
// fills whole rows of L (an INSERT without a column list, a star) needs each column of L, and the
// update script changes it before it drops L.X.
TEST(LiveCompare, WhatUsesWholeRowsChangesBeforeAColumnIsDropped) {
    test::PrepareFirebirdEnvironment();
    for (const test::WholeRowCase& k : test::WholeRowCases) {
        SCOPED_TRACE(k.What);
        const TempDatabase master(test::CompleteScript{test::WholeRowScript(k, true)});
        const TempDatabase target(test::CompleteScript{test::WholeRowScript(k, false)});
        ExpectTargetBecomesMaster(master, target);
    }
}

// A database view whose column list renames a column differs from the script's view without a
// list, although their queries are the same: the script drops and creates it, after which the
// two agree.
TEST(LiveCompare, ADatabaseViewThatRenamesAColumnIsCreatedAgain) {
    test::PrepareFirebirdEnvironment();
    const std::string table = "CREATE TABLE T (A INTEGER, B VARCHAR(10));\n";
    const std::string master = table + "CREATE VIEW V AS SELECT A, B AS X FROM T;\n";
    const TempDatabase target(table + "CREATE VIEW V (A, RENAMED) AS SELECT A, B AS X FROM T;\n");
    {
        LiveComparison c(target.Path());
        ASSERT_EQ(test::ReadWithBodies(*c.Master.Objs(), master, "master.sql"), "");
        const std::vector<std::string> changes = c.Compare();
        ASSERT_EQ(c.Errors(), "");
        const std::string script = c.Script();
        EXPECT_NE(script.find("DROP VIEW V"), std::string::npos) << script;
        EXPECT_NE(script.find("CREATE VIEW V\r\n AS \r\nSELECT A, B AS X FROM T"), std::string::npos) << script;
        EXPECT_TRUE(c.exec.Execute()) << c.Errors() << c.log << script;
    }
    LiveComparison again(target.Path());
    ASSERT_EQ(test::ReadWithBodies(*again.Master.Objs(), master, "master.sql"), "");
    EXPECT_EQ(again.Compare(), std::vector<std::string>{}) << again.Script();
    const auto* stored = dynamic_cast<const TViwData*>(again.Target.Objs().FindView("V"));
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->Columns.Count(), 2);
    EXPECT_EQ(stored->Columns[1], "X");
}


// Routines that run in an external engine have no body: the catalogue keeps their external name
// and engine, and the update script writes them (packaged ones with their package's body).
// Firebird 3 loads the module when such a routine is created and refuses the declaration
// without it, so the databases are built, and the script run, by isql under the engine
// configuration that finds the test module.
TEST(LiveCompare, ExternalEngineRoutinesAreWrittenWithTheirNameAndEngine) {
    const test::UdrEngine udr;
    const std::string rows = "'" + std::string(test::UdrModule) + "!rows' ENGINE UDR";
    const std::string answer = "'" + std::string(test::UdrModule) + "!answer' ENGINE UDR";
    const TempDatabase master(test::CompleteScript{test::FixtureScript("fb3_external.sql")});
    const TempDatabase target("", "UTF8");
    {
        LiveComparison c(target.Path());
        ASSERT_TRUE(c.ReadMaster(master.Path())) << c.Errors();
        const std::vector<std::string> changes = c.Compare();
        ASSERT_EQ(c.Errors(), "");
        std::string script;
        for (const std::string& change : changes) script += change + "\n";
        // Routines are created with a stub body first, then altered to what they are.
        for (const std::string& routine :
             {"ALTER PROCEDURE P_ROWS(N INTEGER)\r\n RETURNS(R INTEGER)\r\n\r\nEXTERNAL NAME " + rows,
              "ALTER FUNCTION F_ANSWER(N INTEGER)\r\n RETURNS INTEGER\r\n\r\nEXTERNAL NAME " + answer,
              "PROCEDURE PP RETURNS (R INTEGER) EXTERNAL NAME " + rows})
            EXPECT_NE(script.find(routine), std::string::npos) << routine << "\nin:\n" << script;
        std::string out;
        ASSERT_EQ(test::RunSql(target, c.Script(), out), 0) << out << c.Script();
    }
    EXPECT_EQ(test::ExtractDiff(target.Path(), master.Path()), "");
    LiveComparison again(target.Path());
    ASSERT_TRUE(again.ReadMaster(master.Path())) << again.Errors();
    EXPECT_EQ(again.Compare(), std::vector<std::string>{}) << again.Script();
    EXPECT_EQ(again.Errors(), "");
}

} // namespace
} // namespace qnl
