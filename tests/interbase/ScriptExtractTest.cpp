// The script extractor: file names and masks, the failures that must stop a comparison, and
// the parsing of several files into one structure.
#include "interbase/qnlScriptExtract.h"

#include "interbase/qnlIBSQLExec.h"

#include "core/qnlDBStructure.h"
#include "fixtures/FbFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qnl {
namespace {

using Lines = std::vector<std::string>;

Lines Files(const TCustomScriptExtract& X) {
    Lines r;
    for (int i = 0; i < X.ScriptFiles().Count(); ++i) r.push_back(X.ScriptFiles()[i]);
    return r;
}

void WriteScript(const std::string& Path, const std::string& Text) { std::ofstream(Path, std::ios::binary) << Text; }

struct Extraction {
    TDBStructure Structure;
    TIBScriptExtract X;
    Lines Errors;
    Extraction() {
        X.SetName("X1");
        X.OnErrorMessage = [this](TObject*, const std::string& t) { Errors.push_back(t); };
        Structure.Objs()->IBServerOptions.SQLServerVersion = st_Firebird_30;
        X.SetDBStructure(&Structure);
    }
    int Tables() const { return Structure.Objs()->List(olTables).Count(); }
};

TEST(ScriptExtract, FileNamesListsAndMasks) {
    test::TempDir dir;
    const std::string d = dir.Path() + "/";
    WriteScript(d + "b.sql", "");
    WriteScript(d + "a one.sql", "");
    WriteScript(d + "c.txt", "");
    std::filesystem::create_directory(d + "sub.sql");  // a directory is no script
    struct Case {
        std::string Text;
        Lines Expected;
    };
    const Case cases[] = {
        {"\"" + d + "b.sql\" \"" + d + "a one.sql\"", {d + "b.sql", d + "a one.sql"}},
        {"\"" + d + "a one.sql\"", {d + "a one.sql"}},
        {d + "b.sql", {d + "b.sql"}},
        {d + "*.sql", {d + "a one.sql", d + "b.sql"}},
        {d + "*", {d + "a one.sql", d + "b.sql", d + "c.txt"}},
        {"\"" + d + "*.txt\" \"" + d + "b.sql", {d + "c.txt"}},  // the unclosed last name is dropped
        // In a list a name without quotes runs to the next blank.
        {"\"" + d + "a one.sql\" " + d + "b.sql", {d + "a one.sql", d + "b.sql"}},
        {"\"" + d + "a one.sql\"  " + d + "*.txt \"" + d + "b.sql\"", {d + "a one.sql", d + "c.txt", d + "b.sql"}},
        {"\"\" \"" + d + "b.sql\"", {d + "b.sql"}},
        {d + "missing.sql", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        TIBScriptExtract x;
        x.SetScriptFileName(c.Text);
        EXPECT_EQ(Files(x), c.Expected) << c.Text;
    }
}

TEST(ScriptExtract, EveryFailureMakesTheResultFalseAndReachesTheComparer) {
    test::TempDir dir;
    const std::string good = dir.File("good.sql"), gone = dir.File("gone.sql"), broken = dir.File("broken.sql");
    WriteScript(good, "CREATE TABLE T1 (ID INTEGER);\n");
    WriteScript(gone, "CREATE TABLE T2 (ID INTEGER);\n");
    WriteScript(broken, "CREATE TABLE T3 (ID INTEGER);\nCREATE TABLE;\n");
    {
        TIBScriptExtract x;
        x.SetName("X0");
        Lines errors;
        x.OnErrorMessage = [&](TObject*, const std::string& t) { errors.push_back(t); };
        EXPECT_FALSE(x.ExtractDatabase());
        EXPECT_EQ(errors, (Lines{"DBStructure not assigned. (TIBScriptExtract) X0"}));
    }
    {
        // Nothing to read: the structure is still cleared.
        Extraction e;
        e.X.SetScriptFileName(good);
        ASSERT_TRUE(e.X.ExtractDatabase());
        EXPECT_EQ(e.Tables(), 1);
        e.X.SetScriptFileName(dir.File("missing.sql"));
        EXPECT_FALSE(e.X.ExtractDatabase());
        EXPECT_EQ(e.Errors, (Lines{"ScriptFileName(s) is empty. (TIBScriptExtract) X1"}));
        EXPECT_EQ(e.Tables(), 0);
        EXPECT_TRUE(e.X.GetMsgManager().HasErrors());
    }
    {
        // A file gone after its name was resolved.
        Extraction e;
        e.X.SetScriptFileName("\"" + good + "\" \"" + gone + "\"");
        std::filesystem::copy_file(gone, dir.File("keep.sql"));
        std::filesystem::remove(gone);
        EXPECT_FALSE(e.X.ExtractDatabase());
        EXPECT_EQ(e.Errors, (Lines{"File not found: " + gone}));
        EXPECT_TRUE(e.X.GetMsgManager().HasErrors());
        EXPECT_EQ(e.Tables(), 1);
        std::filesystem::rename(dir.File("keep.sql"), gone);
    }
    {
        // A file the handler refuses is missing from the structure: never a silent success.
        Extraction e;
        Lines asked;
        e.X.OnLoadScript = [&](TObject*, const std::string& File, TStringList&, bool& Loaded) {
            asked.push_back(File);
            Loaded = File == good;
        };
        e.X.SetScriptFileName("\"" + good + "\" \"" + gone + "\"");
        EXPECT_FALSE(e.X.ExtractDatabase());
        EXPECT_EQ(asked, (Lines{good, gone}));
        EXPECT_EQ(e.Errors, (Lines{"Script not load: " + gone}));
        EXPECT_TRUE(e.X.GetMsgManager().HasErrors());
    }
    {
        // A handler that says a file it cannot open is loaded: reported, never thrown.
        Extraction e;
        e.X.SetScriptFileName(good);
        e.X.OnLoadScript = [&](TObject*, const std::string&, TStringList&, bool& Loaded) { Loaded = true; };
        std::filesystem::remove(good);
        bool result = true;
        EXPECT_NO_THROW(result = e.X.ExtractDatabase());
        EXPECT_FALSE(result);
        ASSERT_EQ(e.Errors.size(), 1u);
        EXPECT_NE(e.Errors[0].find("Cannot open file: " + good), std::string::npos) << e.Errors[0];
        WriteScript(good, "CREATE TABLE T1 (ID INTEGER);\n");
    }
    {
        // A parse error in the first file: the second is still read; no linking afterwards.
        Extraction e;
        e.X.SetScriptFileName("\"" + broken + "\" \"" + good + "\"");
        EXPECT_FALSE(e.X.ExtractDatabase());
        EXPECT_EQ(e.Tables(), 2);
        EXPECT_EQ(e.Errors.size(), 1u);
    }
    {
        // An abort between two statements: the structure misses the rest of the files.
        Extraction e;
        WriteScript(broken, "CREATE TABLE T3 (ID INTEGER);\nCREATE TABLE T4 (ID INTEGER);\n");
        e.X.SetScriptFileName("\"" + broken + "\" \"" + good + "\"");
        e.X.OnProgressUpdate = [](TObject*, int Line, int) {
            if (Line >= 2) AbortRequested = true;
        };
        const bool result = e.X.ExtractDatabase();
        AbortRequested = false;
        EXPECT_FALSE(result);
        EXPECT_EQ(e.Tables(), 1);
        EXPECT_EQ(e.Errors, (Lines{"Extraction aborted; the structure is incomplete. (TIBScriptExtract) X1"}));
        EXPECT_TRUE(e.X.GetMsgManager().HasErrors());
    }
}

// A list of names that names a file wrongly is no whole schema: the files it does name are
// read, yet the read fails and the side is not compared.
TEST(ScriptExtract, AListNamingAFileWronglyIsNotReadWhole) {
    test::TempDir dir;
    const std::string good = dir.File("good.sql"), typo = dir.File("goood.sql");
    WriteScript(good, "CREATE TABLE T1 (ID INTEGER);\n");
    const struct Case {
        std::string Text;
        Lines Errors;
    } cases[] = {
        {"\"" + good + "\" \"" + typo + "\"", {"File not found: " + typo}},
        {"\"" + typo + "\" \"" + good + "\"", {"File not found: " + typo}},
        {"\"" + good + "\" \"" + dir.File("*.ddl") + "\"", {"File not found: " + dir.File("*.ddl")}},
        {"\"" + good + "\" \"" + good, {"The file name has no closing quote: \"" + good}},
        {"\"" + good + "\" " + typo, {"File not found: " + typo}},
        {"\"" + typo + "\" \"" + dir.File("x.sql") + "\"",
         {"File not found: " + typo, "File not found: " + dir.File("x.sql"),
          "ScriptFileName(s) is empty. (TIBScriptExtract) X1"}},
    };
    for (const Case& c : cases) {
        Extraction e;
        e.X.SetScriptFileName(c.Text);
        EXPECT_FALSE(e.X.ExtractDatabase()) << c.Text;
        EXPECT_EQ(e.Errors, c.Errors) << c.Text;
        EXPECT_FALSE(e.Structure.Objs()->ReadWhole) << c.Text;
        EXPECT_TRUE(e.X.GetMsgManager().HasErrors()) << c.Text;
    }
}

// A script file that holds no statement at all (a truncated copy) is no schema: compared, it
// would drop every object of the other side. An empty schema is read from a script that holds
// a comment or only CREATE DATABASE.
TEST(ScriptExtract, AScriptFileHoldingNothingIsRefused) {
    test::TempDir dir;
    const std::string file = dir.File("s.sql"), good = dir.File("good.sql");
    Write(good, "CREATE TABLE T1 (ID INTEGER);\n");
    const std::string refusal = "The script file holds no statement: " + file +
                                " (a script of an empty schema holds a comment or CREATE DATABASE)";
    const struct Case {
        std::string Script;
        bool List;  // after good.sql, in a list
        Lines Errors;
        int Tables;
    } cases[] = {
        {"", false, {refusal}, 0},
        {" \r\n\t\n\x1a", false, {refusal}, 0},
        {"", true, {refusal}, 1},
        {"/* nothing yet */\n", false, {}, 0},
        {"-- nothing yet\n", false, {}, 0},
        {"CREATE DATABASE 'x.fdb';\n", false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Script.substr(0, 20)) + (c.List ? " in a list" : ""));
        Write(file, c.Script);
        Extraction e;
        e.X.SetScriptFileName(c.List ? "\"" + good + "\" \"" + file + "\"" : file);
        EXPECT_EQ(e.X.ExtractDatabase(), c.Errors.empty());
        EXPECT_EQ(e.Errors, c.Errors);
        EXPECT_EQ(e.Structure.Objs()->ReadWhole, c.Errors.empty());
        EXPECT_EQ(e.X.GetMsgManager().HasErrors(), !c.Errors.empty());
        EXPECT_EQ(e.Tables(), c.Tables);
    }
}

TEST(ScriptExtract, AScriptWithoutDialectIsDialect3AndANewStructureGetsANewParser) {
    test::TempDir dir;
    const std::string file = dir.File("q.sql");
    // In dialect 3 a double-quoted text is a name: the table is "Mixed Case".
    WriteScript(file, "CREATE TABLE \"Mixed Case\" (ID INTEGER);\n");
    Extraction e;
    e.Structure.Objs()->IBServerOptions.SQLDialect = 1;
    e.X.SetScriptFileName(file);
    ASSERT_TRUE(e.X.ExtractDatabase()) << (e.Errors.empty() ? "" : e.Errors[0]);
    EXPECT_NE(e.Structure.Objs()->FindTable("Mixed Case"), nullptr);
    EXPECT_EQ(e.Structure.Objs()->SourceKind, 2);

    WriteScript(file, "CREATE TABLE;\n");
    EXPECT_FALSE(e.X.ExtractDatabase());
    EXPECT_TRUE(e.X.GetMsgManager().HasErrors());
    TDBStructure other;
    e.X.SetDBStructure(&other);
    ASSERT_NE(e.X.Parser(), nullptr);
    EXPECT_EQ(e.X.Parser()->Objs, other.Objs());
    EXPECT_FALSE(e.X.GetMsgManager().HasErrors());
}

// The script of the whole structure read from a script runs in the character set that script
// was sent in (isql sends a script without SET NAMES in NONE), and gives the character sets the
// default collations the script gave them.
TEST(ScriptExtract, TheStructuresScriptRunsAsItsSourceRan) {
    test::TempDir dir;
    const std::string file = dir.File("s.sql");
    struct Case {
        const char* Script;
        Lines Header;
    } const cases[] = {
        {"CREATE DATABASE 'a.fdb' DEFAULT CHARACTER SET UTF8;\n",
         {"SET SQL DIALECT 3;\r\n", ""}},
        {"SET NAMES WIN1252;\nCREATE DATABASE 'a.fdb' DEFAULT CHARACTER SET UTF8 COLLATION UNICODE_CI;\n",
         {"SET NAMES WIN1252;\r\n", "SET SQL DIALECT 3;\r\n", "", "", "", "",
          "ALTER CHARACTER SET UTF8 SET DEFAULT COLLATION UNICODE_CI;", ""}},
        {"CREATE DATABASE 'a.fdb' DEFAULT CHARACTER SET UTF8 SET NAMES 'ISO8859_1';\n"
         "ALTER CHARACTER SET WIN1252 SET DEFAULT COLLATION WIN_PTBR;\n",
         {"SET NAMES ISO8859_1;\r\n", "SET SQL DIALECT 3;\r\n", "", "", "", "",
          "ALTER CHARACTER SET WIN1252 SET DEFAULT COLLATION WIN_PTBR;", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Script);
        WriteScript(file, c.Script);
        Extraction e;
        e.X.SetScriptFileName(file);
        ASSERT_TRUE(e.X.ExtractDatabase()) << (e.Errors.empty() ? "" : e.Errors[0]);
        TObjs& objs = *e.Structure.Objs();
        objs.ScriptOptions.Connect = false;
        TStringList lines;
        objs.GetScript(lines);
        Lines head;
        for (int i = 0; i < lines.Count() && head.size() < c.Header.size(); ++i) head.push_back(lines[i]);
        EXPECT_EQ(head, c.Header);
    }
}

// A body the grammar fails on fails the run, but the statement is the script's all the same: its
// object is filed, the statement is handed on (the executor runs it and the server judges it),
// and what follows is read.
TEST(ScriptExtract, AStatementWhoseBodyFailsIsFiledAndHandedOnWhileTheRunFails) {
    struct Case {
        const char* Script;
        TDbObj* (TObjs::*Find)(const std::string&) const;  // nullptr: nothing to file
        const char* Name;
        TStatementKind Kind;
    };
    const Case cases[] = {
        {"CREATE PROCEDURE P AS BEGIN X = ); END^", &TObjs::FindProcedure, "P", skProcedure},
        {"SET TERM ; ^\nCREATE PROCEDURE P AS BEGIN X = ); END;\nSET TERM ^ ;", &TObjs::FindProcedure, "P", skProcedure},
        {"CREATE FUNCTION F RETURNS INTEGER AS BEGIN RETURN ); END^", &TObjs::FindProcedure, "F", skProcedure},
        {"CREATE TRIGGER TR FOR T BEFORE INSERT AS BEGIN NEW.ID = ); END^", &TObjs::FindTrigger, "TR", skTrigger},
        {"CREATE VIEW V AS SELECT ID FROM T WHERE ID = )^", &TObjs::FindView, "V", skStatement},
        {"CREATE PACKAGE BODY PK AS BEGIN FUNCTION F RETURNS INTEGER AS BEGIN RETURN ); END END^", &TObjs::FindPackage,
         "PK", skPackage},
        {"EXECUTE BLOCK AS BEGIN X = ); END^", nullptr, "", skExecuteBlock},
    };
    test::TempDir dir;
    const std::string file = dir.File("broken.sql");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Script);
        const std::string script =
            std::string("CREATE TABLE T (ID INTEGER);\nSET TERM ^ ;\n") + c.Script + "\nCREATE TABLE Z (A INTEGER)^\nSET TERM ; ^\n";
        WriteScript(file, script);
        Extraction e;
        e.X.SetScriptFileName(file);
        EXPECT_FALSE(e.X.ExtractDatabase());
        EXPECT_EQ(e.Errors.size(), 1u);
        if (c.Find) {
            EXPECT_NE((e.Structure.Objs()->*c.Find)(c.Name), nullptr);
        }
        EXPECT_EQ(e.Tables(), 2);

        TIBSQLExec exec;
        exec.IBServerOptions.SQLServerVersion = st_Firebird_30;
        exec.OnErrorMessage = [](TObject*, const std::string&) {};
        TStringList lines;
        lines.SetText(script);
        exec.ParseScript(lines);
        Lines handedOn;
        for (int i = 0; i < exec.StatementCount(); ++i)
            handedOn.push_back(std::string(StatementKindNames[exec.Statements(i)->Kind]) + " " + exec.Statements(i)->ObjName);
        EXPECT_EQ(handedOn, (Lines{"Statement T", std::string(StatementKindNames[c.Kind]) + " " + c.Name, "Statement Z"}));
    }
}

} // namespace
} // namespace qnl
