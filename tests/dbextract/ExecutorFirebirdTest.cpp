// The InterBase/Firebird script executor running scripts on a real Firebird 3 database through
// the binding, as the window runs them: with the executor's default settings, the server it is
// connected to decides how a statement is written.
#include "demo/qnlConnection_FIB.h"
#include "interbase/qnlIBSQLExec.h"

#include "fixtures/FbFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace qnl {
namespace {

using test::TempDatabase;
using Lines = std::vector<std::string>;

// The executor, left at its defaults, over the binding's connection to one database.
struct LiveExec {
    explicit LiveExec(const std::string& Path) {
        test::PrepareFirebirdEnvironment();
        Db.SetDBName(Path);
        Db.ConnectParams().SetUserName("SYSDBA");
        Db.SynchronizeTime = false;
        Connection.SetDatabase(&Db);
        Connection.OnErrorMessage = [this](TObject*, const std::string& Text) { Errors.push_back(Text); };
        Exec.SetQNLConnection(&Connection);
        Exec.OnErrorMessage = [this](TObject*, const std::string& Text) { Errors.push_back(Text); };
        Exec.OnLogNextLine = [this](TObject*, const std::string& Text) { Log.push_back(Text); };
    }
    ~LiveExec() {
        Exec.SetQNLConnection(nullptr);
        Connection.SetConnected(false);
    }
    void Parse(const std::string& Script) {
        TStringList lines;
        lines.SetText(Script);
        Exec.ParseScript(lines);
    }
    std::string AllErrors() const { return test::JoinedLines(Errors); }

    TFIBDatabase Db;
    TQNLConnectionFIB Connection;
    TIBSQLExec Exec;
    Lines Errors, Log;
};

// Firebird 3 refuses updates of its system tables: the descriptions of a script run there are
// COMMENT ON statements, the script's own as written, although the executor is set up for an
// older server.
TEST(ExecutorFirebird, DescriptionsAreWrittenAsTheConnectedServerTakesThem) {
    const TempDatabase db("CREATE TABLE T (ID INTEGER);\nCREATE PROCEDURE P (X INTEGER) AS BEGIN END;\n");
    LiveExec e(db.Path());
    ASSERT_FALSE(IsFirebird3OrLater(e.Exec.IBServerOptions.SQLServerVersion));
    e.Parse("COMMENT ON TABLE T IS 'table''s';\nCOMMENT ON COLUMN T.ID IS 'column';\n");
    ASSERT_EQ(e.Exec.StatementCount(), 2);
    // Descriptions as the comparer hands them for an older server: rewritten for this one.
    TStatement* procedure = e.Exec.AddStatement("DESCRIBE PROCEDURE P", skDescription, "P", dboProcedure, saDescription);
    procedure->DescriptionText = "procedure";
    TStatement* parameter = e.Exec.AddStatement("DESCRIBE PARAMETER X", skDescription, "X", dboParam, saDescription, "P");
    parameter->DescriptionText = "parameter";
    EXPECT_TRUE(e.Exec.Execute()) << e.AllErrors();
    EXPECT_EQ(e.AllErrors(), "");
    EXPECT_EQ(test::QueryRows(db, "SELECT '<<' || RDB$DESCRIPTION || '>>' FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'T' "
                                  "UNION ALL SELECT '<<' || RDB$DESCRIPTION || '>>' FROM RDB$RELATION_FIELDS "
                                  "WHERE RDB$RELATION_NAME = 'T' AND RDB$FIELD_NAME = 'ID' "
                                  "UNION ALL SELECT '<<' || RDB$DESCRIPTION || '>>' FROM RDB$PROCEDURES "
                                  "WHERE RDB$PROCEDURE_NAME = 'P' "
                                  "UNION ALL SELECT '<<' || RDB$DESCRIPTION || '>>' FROM RDB$PROCEDURE_PARAMETERS "
                                  "WHERE RDB$PROCEDURE_NAME = 'P' AND RDB$PARAMETER_NAME = 'X';"),
              (Lines{"table's", "column", "procedure", "parameter"}));
}

// The database object decides which database the binding connects to: a CONNECT statement
// naming another one is not followed, and the log says where the script runs.
TEST(ExecutorFirebird, AConnectToAnotherDatabaseIsLoggedAsNotFollowed) {
    const TempDatabase db("CREATE TABLE T (ID INTEGER);\n");
    LiveExec e(db.Path());
    e.Parse("CONNECT '/nowhere/other.fdb' USER 'SYSDBA' PASSWORD 'x';\nCREATE TABLE U (ID INTEGER);\n");
    ASSERT_EQ(e.Exec.StatementCount(), 2);
    EXPECT_TRUE(e.Exec.Execute()) << e.AllErrors();
    EXPECT_EQ(e.AllErrors(), "");
    EXPECT_NE(std::find(e.Log.begin(), e.Log.end(), "Connect: \"" + db.Path() + "\""), e.Log.end());
    EXPECT_NE(std::find(e.Log.begin(), e.Log.end(),
                        "< CONNECT not followed >: \"/nowhere/other.fdb\"; the script runs on \"" + db.Path() + "\"."),
              e.Log.end());
    for (const std::string& line : e.Log) EXPECT_EQ(line.find("Connect: \"/nowhere"), std::string::npos);
    EXPECT_EQ(test::QueryRows(db, "SELECT '<<' || COUNT(*) || '>>' FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'U'"),
              Lines{"1"});
}

// A target that cannot be reached: one connect, its failure and one message of the executor,
// and the run stops, also where the script's own CONNECT failed first (the next statement does
// not try again); a statement run on its own names itself in the message.
TEST(ExecutorFirebird, AnUnreachableTargetIsTriedOnce) {
    test::TempDir dir;
    LiveExec e(dir.File("missing.fdb"));
    e.Exec.AddStatement("INSERT INTO A VALUES (1)", skInsert, "A", dboTable, saInsert);
    e.Exec.AddStatement("CREATE TABLE B (ID INTEGER)", skStatement, "B", dboTable, saCreate);
    e.Exec.AddStatement("CREATE TABLE C (ID INTEGER)", skStatement, "C", dboTable, saCreate);
    int attaches = 0;
    e.Connection.OnBeforeConnect = [&](TObject*) { ++attaches; };
    EXPECT_FALSE(e.Exec.Execute());
    EXPECT_EQ(attaches, 1);
    ASSERT_EQ(e.Errors.size(), 2u) << e.AllErrors();
    EXPECT_EQ(e.Errors[1], "Disconnected from database...");
    EXPECT_NE(std::find(e.Log.begin(), e.Log.end(), "< Break: no connection to the database! >"), e.Log.end());
    EXPECT_EQ(e.Log.back(), "< Script executed: 1 errors... >");

    e.Errors.clear();
    e.Exec.ExecuteStatement(e.Exec.Statements(0));
    EXPECT_NE(std::find(e.Errors.begin(), e.Errors.end(),
                        e.Exec.Statements(0)->GetCaption() + ": Cannot perform operation -- DB is not open."),
              e.Errors.end())
        << e.AllErrors();

    LiveExec c(dir.File("missing.fdb"));
    c.Exec.AddStatement("CONNECT '" + dir.File("missing.fdb") + "'", skConnect, "", dboUnknown, saConnectSet);
    c.Exec.AddStatement("CREATE TABLE B (ID INTEGER)", skStatement, "B", dboTable, saCreate);
    int tries = 0;
    c.Connection.OnBeforeConnect = [&](TObject*) { ++tries; };
    EXPECT_FALSE(c.Exec.Execute());
    EXPECT_EQ(tries, 1);
    EXPECT_NE(std::find(c.Log.begin(), c.Log.end(), "< Break: no connection to the database! >"), c.Log.end());
}

// A script file run by the executor: a literal that spans lines reaches the server as isql
// sends it, its line breaks as LF also from a file with CR LF ones, so an exception message and
// a default hold what the database built by isql from the same file holds, byte for byte.
TEST(ExecutorFirebird, LiteralsSpanningLinesReachTheServerAsIsqlSendsThem) {
    const std::string lf = "CREATE EXCEPTION E 'line1\nline2';\n"
                           "CREATE DOMAIN D VARCHAR(20) DEFAULT 'c\n\nd';\n"
                           "CREATE TABLE T (B VARCHAR(20) DEFAULT 'a\nb');\n";
    // The stored texts with CR and LF made visible.
    const auto visible = [](const char* Column) {
        return std::string("CAST(REPLACE(REPLACE(") + Column + ", ASCII_CHAR(13), '\\r'), ASCII_CHAR(10), '\\n') "
                                                              "AS VARCHAR(100))";
    };
    const std::string select =
        "SELECT '<<' || " + visible("RDB$MESSAGE") + " || '>>' FROM RDB$EXCEPTIONS WHERE RDB$EXCEPTION_NAME = 'E' "
        "UNION ALL SELECT '<<' || " + visible("RDB$DEFAULT_SOURCE") + " || '>>' FROM RDB$FIELDS "
        "WHERE RDB$FIELD_NAME = 'D' "
        "UNION ALL SELECT '<<' || " + visible("RDB$DEFAULT_SOURCE") + " || '>>' FROM RDB$RELATION_FIELDS "
        "WHERE RDB$RELATION_NAME = 'T' AND RDB$FIELD_NAME = 'B';";
    const Lines expected{"line1\\nline2", "DEFAULT 'c\\n\\nd'", "DEFAULT 'a\\nb'"};
    for (const std::string lineBreak : {"\n", "\r\n"}) {
        SCOPED_TRACE(lineBreak == "\n" ? "LF" : "CR LF");
        std::string script;
        for (const char c : lf) script += c == '\n' ? lineBreak : std::string(1, c);
        const TempDatabase db("");
        const std::string file = db.Dir().File("script.sql");
        std::ofstream(file, std::ios::binary) << script;
        LiveExec e(db.Path());
        e.Exec.LoadScriptFromFile(file);
        ASSERT_EQ(e.Exec.StatementCount(), 3) << e.AllErrors();
        EXPECT_TRUE(e.Exec.Execute()) << e.AllErrors();
        EXPECT_EQ(e.AllErrors(), "");
        EXPECT_EQ(test::QueryRows(db, select), expected);
        EXPECT_EQ(test::QueryRows(TempDatabase(script), select), expected);
    }
}

// A script's COMMIT and ROLLBACK end the data changes before them as isql ends them: what a
// ROLLBACK finds open is undone, what a COMMIT ended stays. The rows are compared with those isql
// leaves from the same script.
TEST(ExecutorFirebird, AScriptsRollbackUndoesTheDataChangesItsTransactionHolds) {
    const std::string tables = "CREATE TABLE T1 (ID INTEGER);\nCREATE TABLE T2 (ID INTEGER);\n";
    const std::string script = "INSERT INTO T1 VALUES (1);\nCOMMIT;\nINSERT INTO T1 VALUES (2);\n"
                               "UPDATE T1 SET ID = 10 WHERE ID = 1;\nROLLBACK;\nINSERT INTO T1 VALUES (3);\n"
                               "INSERT INTO T2 VALUES (1);\nCOMMIT WORK;\nDELETE FROM T2;\nROLLBACK WORK;\n"
                               "INSERT INTO T2 VALUES (4);\nCOMMIT RETAIN;\nINSERT INTO T2 VALUES (5);\nROLLBACK RETAIN;\n";
    const std::string select = "SELECT '<<1|' || ID || '>>' FROM T1 UNION ALL SELECT '<<2|' || ID || '>>' FROM T2 "
                               "ORDER BY 1;";
    const TempDatabase db(tables), byIsql(tables);
    LiveExec e(db.Path());
    e.Parse(script);
    EXPECT_TRUE(e.Exec.Execute()) << e.AllErrors();
    EXPECT_EQ(e.AllErrors(), "");
    std::string out;
    ASSERT_EQ(test::RunSql(byIsql, script + "COMMIT;\n", out), 0) << out;
    EXPECT_EQ(test::QueryRows(byIsql, select), (Lines{"1|1", "1|3", "2|1", "2|4"}));
    EXPECT_EQ(test::QueryRows(db, select), test::QueryRows(byIsql, select));
}

// Data changes the run would commit before a ROLLBACK (a DDL statement between them, an EXECUTE
// PROCEDURE) are what isql would undo: such a script is not run at all, and says why.
TEST(ExecutorFirebird, AScriptWhoseRollbackCouldNotUndoItsDataChangesIsNotRun) {
    const TempDatabase db("CREATE TABLE T (ID INTEGER);\nSET TERM ^;\n"
                          "CREATE PROCEDURE P AS BEGIN INSERT INTO T VALUES (9); END^\nSET TERM ;^\n");
    const std::string before = test::ExtractSchema(db.Path());
    const char* const scripts[] = {
        "INSERT INTO T VALUES (1);\nCREATE TABLE U (ID INTEGER);\nROLLBACK;\n",
        "EXECUTE PROCEDURE P;\nROLLBACK;\n",
    };
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        LiveExec e(db.Path());
        e.Parse(script);
        EXPECT_FALSE(e.Exec.Execute());
        ASSERT_EQ(e.Errors.size(), 1u) << e.AllErrors();
        EXPECT_NE(e.Errors[0].find("would not undo"), std::string::npos) << e.Errors[0];
        EXPECT_EQ(e.Log.back(), "< Script not executed: nothing was changed >");
        EXPECT_EQ(test::QueryRows(db, "SELECT '<<' || COUNT(*) || '>>' FROM T;"), Lines{"0"});
        EXPECT_EQ(test::ExtractSchema(db.Path()), before);
    }
}

// A check made before the run whose query the server cannot run answers nothing: the whole
// script is refused, naming the check and the server's message, and the target stays as it was.
TEST(ExecutorFirebird, ACheckTheServerCannotRunRefusesTheScript) {
    const TempDatabase db("CREATE TABLE T (ID INTEGER, S VARCHAR(5));\nCOMMIT;\nINSERT INTO T VALUES (1, 'e');\n");
    const std::string before = test::ExtractSchema(db.Path());
    const std::string script = "CREATE TABLE NEWX (ID INTEGER);\nCREATE UNIQUE INDEX UX_T ON T COMPUTED BY (UPPER(S));\n"
                               "ALTER TABLE T ALTER S SET NOT NULL;\n";
    const struct Case {
        const char* Name;
        bool Row;   // a row check, else a NULL check
        std::string Error;
    } cases[] = {
        {"row check", true,
         "Cannot check unique index UX_T over the rows of table T before the run: SelectQuery: Column does not "
         "belong to referenced table. Dynamic SQL Error. SQL error code = -206. Column unknown. CS. At line 1, column 16."},
        {"NULL check", false, "Cannot check column T.NOPE for NULL before the run: SelectQuery: Column does not belong to "
         "referenced table. Dynamic SQL Error. SQL error code = -206. Column unknown. NOPE. At line 1, column 23."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        LiveExec e(db.Path());
        e.Parse(script);
        ASSERT_EQ(e.Exec.StatementCount(), 3);
        if (c.Row)
            e.Exec.Statements(1)->RowChecks.push_back({"unique index UX_T", "T", "SELECT FIRST 1 CS FROM T"});
        else
            e.Exec.Statements(2)->NullChecks.push_back({"T", "NOPE"});
        EXPECT_FALSE(e.Exec.Execute());
        EXPECT_EQ(e.AllErrors(), c.Error + "\n");
        EXPECT_EQ(e.Log.back(), "< Script not executed: nothing was changed >");
        EXPECT_EQ(test::ExtractSchema(db.Path()), before);
    }
}

// A load that fails leaves nothing to run: the script loaded before it does not run a second
// time, and a run of nothing loaded is no success. A load handler that could not load its file
// (whatever it left in the list) fails the load as a missing file does.
TEST(ExecutorFirebird, AFailedLoadLeavesNothingToRun) {
    const TempDatabase db("CREATE TABLE T (ID INTEGER);\n");
    const std::string file = db.Dir().File("insert.sql");
    std::ofstream(file, std::ios::binary) << "INSERT INTO T VALUES (1);\n";
    const std::string count = "SELECT '<<' || COUNT(*) || '>>' FROM T;";
    LiveExec e(db.Path());
    e.Exec.LoadScriptFromFile(file);
    ASSERT_TRUE(e.Exec.Execute()) << e.AllErrors();
    ASSERT_EQ(test::QueryRows(db, count), Lines{"1"});
    const struct Case {
        std::string File;
        bool Handler;   // an OnLoadScript handler that answers "not loaded"
        std::string Error, Why;
    } cases[] = {
        {db.Dir().File("missing.sql"), false, "File not found: ", "File not found"},
        {db.Dir().Path(), false, "File not found: ", "File not found"},
        {file, true, "Script not load: ", "the load handler could not load it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        e.Errors.clear();
        e.Log.clear();
        if (c.Handler)
            e.Exec.OnLoadScript = [](TObject*, const std::string&, TStringList& Script, bool& Loaded) {
                Script.Add("INSERT INTO T VALUES (1);");
                Loaded = false;
            };
        e.Exec.LoadScriptFromFile(c.File);
        e.Exec.OnLoadScript = nullptr;
        EXPECT_EQ(e.Errors, Lines{c.Error + c.File});
        EXPECT_EQ(e.Exec.StatementCount(), 0);
        EXPECT_FALSE(e.Exec.Execute());
        EXPECT_EQ(e.Errors.back(), "The script \"" + c.File + "\" was not loaded (" + c.Why + "): nothing was run.");
        EXPECT_EQ(e.Log.back(), "< Script not executed: nothing was changed >");
        EXPECT_EQ(test::QueryRows(db, count), Lines{"1"});
    }
    // A good load runs again, through a handler that loaded it too.
    e.Exec.LoadScriptFromFile(file);
    EXPECT_TRUE(e.Exec.Execute()) << e.AllErrors();
    e.Exec.OnLoadScript = [](TObject*, const std::string&, TStringList& Script, bool& Loaded) {
        Script.Add("INSERT INTO T VALUES (2);");
        Loaded = true;
    };
    e.Exec.LoadScriptFromFile("from the handler");
    EXPECT_TRUE(e.Exec.Execute()) << e.AllErrors();
    EXPECT_EQ(test::QueryRows(db, count), Lines{"3"});
}

// A statement isql runs on the server is read for that server: the executor, left at its older
// default version, reads the script with the version of the server it is connected to, when it
// loads it connected, and when it loaded it before connecting (read then for the version it is
// set to, which takes no RESTART), once it runs it.
TEST(ExecutorFirebird, AScriptIsReadForTheServerItRunsOn) {
    const std::string tables = "CREATE SEQUENCE G;\nCREATE TABLE T (ID INTEGER);\n";
    const std::string script = "INSERT INTO T VALUES (NEXT VALUE FOR G);\nALTER SEQUENCE G RESTART WITH 5;\n"
                               "INSERT INTO T VALUES (NEXT VALUE FOR G);\n";
    const std::string rows = "SELECT '<<' || ID || '>>' FROM T ORDER BY ID;";
    const TempDatabase byIsql(tables);
    std::string out;
    ASSERT_EQ(test::RunSql(byIsql, script + "COMMIT;\n", out), 0) << out;
    ASSERT_EQ(test::QueryRows(byIsql, rows), (Lines{"1", "6"}));
    for (const bool connected : {false, true}) {
        SCOPED_TRACE(connected ? "loaded connected" : "loaded before connecting");
        const TempDatabase db(tables);
        const std::string file = db.Dir().File("script.sql");
        std::ofstream(file, std::ios::binary) << script;
        {
            LiveExec e(db.Path());
            ASSERT_FALSE(IsFirebird3OrLater(e.Exec.IBServerOptions.SQLServerVersion));
            if (connected) e.Connection.SetConnected(true);
            e.Exec.LoadScriptFromFile(file);
            // Unconnected, the server it runs on is not known yet: what it cannot read for the
            // version it is set to is no error to report.
            EXPECT_EQ(e.AllErrors(), "");
            for (const std::string& line : e.Log) EXPECT_EQ(line.find("RESTART"), std::string::npos) << line;
            e.Errors.clear();
            EXPECT_TRUE(e.Exec.Execute()) << e.AllErrors();
            EXPECT_EQ(e.AllErrors(), "");
            EXPECT_EQ(e.Exec.StatementCount(), 3);
        }
        EXPECT_EQ(test::QueryRows(db, rows), test::QueryRows(byIsql, rows));
    }
}

// A script the executor could not read whole is not run at all, where isql would run the
// statements before the fault and exit with an error: none of it runs, the run fails and says
// where the script broke off.
TEST(ExecutorFirebird, AScriptNotReadWholeRunsNoneOfIt) {
    const TempDatabase db("CREATE TABLE T (ID INTEGER);\n");
    const struct Case {
        const char* Name;
        const char* Script;
    } cases[] = {
        {"cut last statement", "INSERT INTO T VALUES (1);\nINSERT INTO T VALUES (2)\n"},
        {"unclosed string", "INSERT INTO T VALUES (1);\nINSERT INTO T VALUES (CHAR_LENGTH('abc));\n"},
        {"missing END", "INSERT INTO T VALUES (1);\nSET TERM ^ ;\nCREATE PROCEDURE P AS\nBEGIN\n"
                        "  INSERT INTO T VALUES (2);\n^\nSET TERM ; ^\n"},
        {"unknown statement", "INSERT INTO T VALUES (1);\nINSERTT INTO T VALUES (2);\nINSERT INTO T VALUES (3);\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string file = db.Dir().File("broken.sql");
        std::ofstream(file, std::ios::binary) << c.Script;
        LiveExec e(db.Path());
        e.Exec.LoadScriptFromFile(file);
        ASSERT_FALSE(e.Errors.empty()) << "the load reported nothing";
        const std::string loadError = e.Errors.front();
        EXPECT_FALSE(e.Exec.Execute());
        EXPECT_EQ(e.Errors.back(),
                  "The script \"" + file + "\" was not read whole: nothing was run. " + TrimRight(loadError));
        EXPECT_EQ(e.Log.back(), "< Script not executed: nothing was changed >");
        for (const std::string& line : e.Log) EXPECT_EQ(line.find("succesfully"), std::string::npos) << line;
        EXPECT_EQ(test::QueryRows(db, "SELECT '<<' || COUNT(*) || '>>' FROM T;"), Lines{"0"});
    }
}

} // namespace
} // namespace qnl
