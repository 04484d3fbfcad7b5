// The script runner against real Firebird 3; isql-fb witnesses what reached the database (the
// embedded engine opens a database file for one process at a time, so the runner lets go of it
// before isql runs).
#include "client/pFIBScripter.h"

#include "ErrorText.h"
#include "fixtures/FbFixture.h"
#include "fixtures/LocalServer.h"
#include "fixtures/ScriptFixtures.h"
#include "platform/Exceptions.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace qnl {
namespace {

using test::TempDatabase;
using test::TempDir;
using Lines = std::vector<std::string>;

void Write(const std::string& Path, const std::string& Text) { std::ofstream(Path, std::ios::binary) << Text; }

// A runner on its own database object and transaction, attached to Db.
struct Runner {
    explicit Runner(const TempDatabase& Db) {
        Database.SynchronizeTime = false;
        Database.SaveAliasParamsAfterConnect = false;
        Database.SetDBName(Db.Path());
        Database.ConnectParams().SetUserName("SYSDBA");
        Database.SetSQLDialect(3);
        Database.Open();
        S.SetDatabase(&Database);
        S.SetTransaction(&Transaction);
    }
    // Commits what the run left open and detaches, so that isql can read the file.
    void Detach() {
        if (Transaction.Active()) Transaction.Commit();
        Database.Close();
    }
    void Run(const std::string& Script) {
        S.Script().SetText(Script);
        S.ExecuteScript();
    }

    TpFIBDatabase Database;
    TpFIBTransaction Transaction;
    TpFIBScripter S;
};

Lines Query(const TempDatabase& Db, const std::string& Select) { return test::QueryRows(Db, Select); }

// The marked rows of Selects run by isql on the database at Path (in Dir).
Lines RowsOf(const TempDir& Dir, const std::string& Path, const std::string& Selects) {
    std::string out;
    if (test::RunIsqlScript(Dir, "-q -user SYSDBA '" + Path + "'", Selects, out) != 0) return {"isql failed: " + out};
    return test::Marked(out);
}

std::string Inserts(int Count, int Duplicate = 0) {
    std::string script;
    for (int i = 1; i <= Count; ++i)
        script += "INSERT INTO T (ID) VALUES (" + std::to_string(i == Duplicate ? 1 : i) + ");\n";
    return script;
}

// The fixture scripts and isql's extracts of their databases, run by the runner, rebuild
// databases equal to the ones isql builds from the scripts. The error handler's answer must not
// matter where nothing fails: of each fixture one run answers "go on", the other "stop". isql's
// own commands (SHOW, OUTPUT) reach no database: the runner sends them to the server, which
// refuses them, so a script holding them goes on.
struct TFixture {
    std::string Name;
    bool ScriptGoesOn;
    int IsqlCommands;   // in the script
};

void PrintTo(const TFixture& F, std::ostream* Os) { *Os << F.Name; }

class ScripterFixtures : public testing::TestWithParam<TFixture> {};

TEST_P(ScripterFixtures, ScriptAndExtractRebuildEqualDatabases) {
    test::PrepareFirebirdEnvironment();
    const TFixture& f = GetParam();
    std::string text;
    if (f.Name == "employee.sql") {
        std::string why;
        text = test::EmployeeScript(why);
        if (text.empty()) GTEST_SKIP() << why;
    } else {
        text = test::FixtureScript(f.Name);
        // The structure script adds names and orders that only the whole structure has. Not its
        // closing DDL trigger: isql's extract creates it before the roles and grants it refuses, so
        // no extract of that database rebuilds it, isql's own run included.
        if (f.Name == "fb3_features.sql") {
            std::string structure = test::FixtureScript("fb3_structure.sql");
            const size_t closing = structure.find("CREATE EXCEPTION E_NO_DDL");
            ASSERT_NE(closing, std::string::npos);
            text += "\n" + structure.substr(0, closing) + "COMMIT;\n";
        }
    }
    const TempDatabase source(test::CompleteScript{text});
    const std::vector<std::string> expected = test::ComparableExtract(source.Path());
    std::string extract;
    ASSERT_EQ(test::RunIsql("-x -user SYSDBA '" + source.Path() + "'", extract), 0) << extract;
    // The extract names its database in a comment: the copy is created like it.
    std::smatch create;
    ASSERT_TRUE(std::regex_search(extract, create, std::regex(R"(/\* CREATE DATABASE '[^']*'(.*); \*/)")));
    TempDir dir;
    const std::string script = dir.File("script.fdb");
    const std::string copy = dir.File("extract.fdb");
    const std::vector<std::tuple<std::string, std::string, bool>> runs = {
        {script,
         std::regex_replace(text, std::regex(R"(CREATE DATABASE '[^']*')", std::regex::icase),
                            "CREATE DATABASE '" + script + "' USER 'SYSDBA'", std::regex_constants::format_first_only),
         f.ScriptGoesOn},
        {copy, "CREATE DATABASE '" + copy + "' USER 'SYSDBA'" + create[1].str() + ";\n" + extract, !f.ScriptGoesOn}};
    std::string forcedWrites;
    for (const auto& [path, sql, goOn] : runs) {
        SCOPED_TRACE(path + (goOn ? ", go on" : ", stop"));
        TpFIBScripter runner;
        runner.Script().SetText(sql);
        int isqlCommands = 0;
        runner.OnExecuteError = [&, goOn = goOn](TObject*, int, int, const TStringList& Statement, int,
                                                 const std::string& Msg, bool& doRollBack, bool& Stop) {
            if (std::regex_search(Statement.Text(), std::regex(R"(^\s*(SHOW|OUTPUT)\b)", std::regex::icase)))
                ++isqlCommands;
            else
                ADD_FAILURE() << Statement.Text() << "\n" << Msg;
            doRollBack = !goOn;
            Stop = !goOn;
        };
        runner.ExecuteScript();
        EXPECT_EQ(isqlCommands, path == script ? f.IsqlCommands : 0);
        EXPECT_EQ(runner.Database(), nullptr);  // the database the runner created is let go
        EXPECT_EQ(test::ComparableExtract(path), expected);
        forcedWrites += "CONNECT '" + path +
                        "' USER 'SYSDBA';\nSELECT '<<' || MON$FORCED_WRITES || '>>' FROM MON$DATABASE;\n";
    }
    std::string out;
    ASSERT_EQ(test::RunIsqlScript(dir, "-q", forcedWrites, out), 0) << out;
    EXPECT_EQ(test::Marked(out), (Lines{"1", "1"})) << "forced writes are back on";
}

INSTANTIATE_TEST_SUITE_P(Scripter, ScripterFixtures,
                         testing::Values(TFixture{"fb3_features.sql", false, 0}, TFixture{"fb3_forms.sql", true, 2},
                                         TFixture{"employee.sql", false, 0}),
                         [](const testing::TestParamInfo<TFixture>& Info) {
                             return Info.param.Name.substr(0, Info.param.Name.find('.'));
                         });

TEST(Scripter, ExecuteBlockBatchesOfInserts) {
    test::PrepareFirebirdEnvironment();
    const TempDatabase db("CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY);\n");
    Runner r(db);
    Lines executed;
    r.Transaction.BeforeSQLExecute = [&](TFIBQuery* Q, TFIBSQLTypes) { executed.push_back(Q->SQL()[0]); };
    int reported = 0;
    r.S.AfterStatementExecute = [&](TObject*, int, int, const TStatementDesc&, const TStringList&) { ++reported; };
    r.S.UseExecBlockForDML = true;
    r.Run(Inserts(300));
    EXPECT_EQ(executed, (Lines{"EXECUTE BLOCK AS BEGIN", "EXECUTE BLOCK AS BEGIN"}));
    EXPECT_EQ(reported, 300);
    EXPECT_EQ(r.S.ExecutedCount(), 300);
    r.Detach();
    EXPECT_EQ(Query(db, "SELECT '<<' || COUNT(*) || '>>' FROM T;"), Lines{"300"});
}

// Statement 150 of 300 repeats key 1: the error names it, and what is in the database afterwards
// is exactly what the runner reported and counted.
TEST(Scripter, FailingStatementInTheMiddle) {
    test::PrepareFirebirdEnvironment();
    struct TCase {
        bool ExecBlock, Stop, Rollback;
        int Rows;
        int StopPosition;
    };
    const std::vector<TCase> cases = {
        {true, true, false, 149, 151}, {true, false, false, 299, 0}, {true, true, true, 0, 151},
        {false, true, false, 149, 151}, {false, false, false, 299, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "block " << c.ExecBlock << " stop " << c.Stop << " rollback " << c.Rollback);
        const TempDatabase db("CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY);\n");
        Runner r(db);
        r.S.UseExecBlockForDML = c.ExecBlock;
        std::vector<std::pair<int, int>> errors;
        int reported = 0;
        r.S.AfterStatementExecute = [&](TObject*, int, int, const TStatementDesc&, const TStringList&) { ++reported; };
        r.S.OnExecuteError = [&](TObject*, int No, int Line, const TStringList& Statement, int SQLCode,
                                 const std::string&, bool& doRollBack, bool& Stop) {
            errors.emplace_back(No, Line);
            EXPECT_EQ(Statement.Text(), "INSERT INTO T (ID) VALUES (1)\r\n");
            EXPECT_EQ(SQLCode, -803);
            doRollBack = c.Rollback;
            Stop = c.Stop;
        };
        r.Run(Inserts(300, 150));
        EXPECT_EQ(errors, (std::vector<std::pair<int, int>>{{150, 150}}));
        EXPECT_EQ(r.S.StopPosition(), c.StopPosition);
        EXPECT_EQ(r.S.ExecutedCount(), c.Rows);
        EXPECT_EQ(r.S.RowsAffected(), c.Rows);
        if (!c.Rollback) {
            EXPECT_EQ(reported, c.Rows);
        }
        r.Detach();
        EXPECT_EQ(Query(db, "SELECT '<<' || COUNT(*) || '>>' FROM T;"), Lines{std::to_string(c.Rows)});
    }
}

// Scripts run by the runner with a handler that answers "go on, roll nothing back", and by isql
// (which goes on after an error): both databases end up alike, and what the runner reported and
// counted is what its database holds. The cases work on tables of their own, so they share the
// two databases.
TEST(Scripter, ScriptsGoOnAfterErrorsAsIsqlDoes) {
    test::PrepareFirebirdEnvironment();
    struct TCase {
        const char* Name;
        const char* Script;
        const char* Rows;              // a query of the data, its one column in << >>
        std::vector<int> Failed;       // statement numbers
        std::vector<int> Reported;
    };
    const std::vector<TCase> cases = {
        {"ddl failing at its commit leaves the transaction clean",
         "INSERT INTO T1 VALUES (NULL); COMMIT; ALTER TABLE T1 ALTER S SET NOT NULL; CREATE TABLE U1 (I INTEGER); "
         "INSERT INTO T1 VALUES (2); COMMIT; CREATE TABLE V1 (I INTEGER);\n",
         "SELECT '<<T1 ' || COALESCE(CAST(S AS VARCHAR(11)), 'null') || '>>' FROM T1",
         {3},
         {1, 4, 5, 7}},
        // The rows before the index are in the database as reported: the index fails alone.
        {"work before a ddl failing at its commit stays",
         "INSERT INTO T2 VALUES (1, 1);\nINSERT INTO T2 VALUES (2, 1);\nCREATE UNIQUE INDEX UX ON T2 (V);\n"
         "INSERT INTO T2 VALUES (3, 3);\nCREATE TABLE U2 (A INTEGER);\n",
         "SELECT '<<T2 ' || ID || '>>' FROM T2",
         {3},
         {1, 2, 4, 5}},
        {"terminators in lower case and of the wrong case",
         "SET TERM go ;\nINSERT INTO L VALUES ('a') go\nINSERT INTO L VALUES ('b')go\nSET TERM ; go\n"
         "INSERT INTO L VALUES ('c');\n"
         "SET TERM GO ;\nINSERT INTO L VALUES ('d') go\nINSERT INTO L VALUES ('e') GO\nSET TERM ; GO\nCOMMIT;\n",
         "SELECT '<<L ' || S || '>>' FROM L",
         {4},
         {1, 2, 3}},
        {"q-quoted literals holding a quote in ddl and psql",
         "CREATE TABLE QC (A VARCHAR(10) DEFAULT q'{it's}');\nCOMMENT ON TABLE QA IS q'{Bob's table}';\n"
         "SET TERM ^ ;\nCREATE PROCEDURE QP RETURNS (R VARCHAR(20)) AS BEGIN R = Q'[it's ^]'; SUSPEND; END^\n"
         "SET TERM ; ^\nINSERT INTO QC DEFAULT VALUES;\nINSERT INTO QA SELECT CHAR_LENGTH(R) FROM QP;\n",
         "SELECT '<<QC ' || A || '>>' FROM QC UNION ALL SELECT '<<QA ' || A || '>>' FROM QA",
         {},
         {1, 2, 3, 4, 5}},
    };
    const std::string ddl = "CREATE TABLE T1 (S INTEGER);\n"
                            "CREATE TABLE T2 (ID INTEGER NOT NULL PRIMARY KEY, V INTEGER);\n"
                            "CREATE TABLE L (S VARCHAR(20));\nCREATE TABLE QA (A INTEGER);\n";
    const TempDatabase byIsql(ddl);
    const TempDatabase db(ddl);
    std::string all;
    std::string rows;
    {
        Runner r(db);
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.Name);
            all += c.Script;
            rows += (rows.empty() ? "" : " UNION ALL ") + std::string(c.Rows);
            std::vector<int> failed;
            std::vector<int> reported;
            r.S.AfterStatementExecute = [&](TObject*, int, int No, const TStatementDesc&, const TStringList&) {
                reported.push_back(No);
            };
            r.S.OnExecuteError = [&](TObject*, int No, int, const TStringList&, int, const std::string&,
                                     bool& doRollBack, bool& Stop) {
                failed.push_back(No);
                doRollBack = false;
                Stop = false;
            };
            const int64_t before = r.S.ExecutedCount();
            r.Run(c.Script);
            EXPECT_EQ(failed, c.Failed);
            EXPECT_EQ(reported, c.Reported);
            EXPECT_EQ(r.S.ExecutedCount() - before, static_cast<int64_t>(c.Reported.size()));
        }
        r.Detach();   // the caller's transaction commits
    }
    std::string out;
    test::RunIsqlScript(byIsql.Dir(), "-q -user SYSDBA '" + byIsql.Path() + "'", all, out);
    rows += " ORDER BY 1";
    EXPECT_EQ(Query(db, rows), Query(byIsql, rows)) << out;
    EXPECT_EQ(test::ComparableExtract(db.Path()), test::ComparableExtract(byIsql.Path())) << out;
}

TEST(Scripter, CommandsDirectivesAndConditionalBlocks) {
    test::PrepareFirebirdEnvironment();
    const TempDatabase db("CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, V INTEGER);\n"
                          "CREATE TABLE L (S VARCHAR(20));\n");
    Runner r(db);
    r.S.Define("X");
    r.Run("SET AUTODDL OFF;\n"
          "{$IF SERVER_MAJOR_VER >= 3} INSERT INTO L VALUES ('fb3');\n"
          "  {$IFDEF X} INSERT INTO L VALUES ('x'); {$ELSE} INSERT INTO L VALUES ('not x'); {$ENDIF}\n"
          "{$ELSE} INSERT INTO L VALUES ('old'); {$ENDIF}\n"
          "{$IF SERVER_MAJOR_VER > 3}\n"
          "  {$IFDEF X} INSERT INTO L VALUES ('nested then'); {$ELSE} INSERT INTO L VALUES ('nested else'); {$ENDIF}\n"
          "{$ENDIF}\n"
          "{$SET ANSWER = 42} {$UNDEF X}\n"
          "{$IF ANSWER = 42} {$IFNDEF X} INSERT INTO L VALUES ('42'); {$ENDIF} {$ENDIF}\n"
          "{$IFEXISTS TABLE T} INSERT INTO L VALUES ('T exists'); {$ENDIF}\n"
          "{$IFNOTEXISTS TABLE \"t\"} INSERT INTO L VALUES ('t does not'); {$ENDIF}\n"
          "{ a comment the server never sees }\n"
          "INSERT INTO T (ID, V) VALUES (1, 10);\nREINSERT (2, 20);\n"
          "CREATE TABLE U (A INTEGER);\n"
          "DESCRIBE TABLE T 'it''s T';\nDESCRIBE FIELD V TABLE T 'the value';\n"
          "COMMIT;\n");
    EXPECT_FALSE(r.S.AutoDDL);
    EXPECT_EQ(r.S.Constants().Values("ANSWER"), "42");
    EXPECT_EQ(test::ErrorText<Exception>([&] { r.Run("{$IF NEVER_SET > 1} COMMIT; {$ENDIF}"); }),
              "Parse script error.\r\nConstant don't exists\r\nNEVER_SET");
    EXPECT_EQ(test::ErrorText<Exception>([&] { r.Run("{$NOPE}"); }), "Unknown directive :\r\nLine 1\r\n{$NOPE}");
    EXPECT_EQ(test::ErrorText<Exception>([&] { r.S.GetStatement(2); }), "Statement \xE2\x84\x96" "2 don't exist");
    r.Detach();
    EXPECT_EQ(Query(db, "SELECT '<<' || S || '>>' FROM L;"), (Lines{"fb3", "x", "42", "T exists", "t does not"}));
    EXPECT_EQ(Query(db, "SELECT '<<' || ID || '|' || V || '>>' FROM T ORDER BY ID;"), (Lines{"1|10", "2|20"}));
    EXPECT_EQ(Query(db, "SELECT '<<' || RDB$DESCRIPTION || '>>' FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'T';"),
              Lines{"it's T"});
    EXPECT_EQ(Query(db, "SELECT '<<' || RDB$DESCRIPTION || '>>' FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = "
                        "'T' AND RDB$FIELD_NAME = 'V';"),
              Lines{"the value"});
    EXPECT_EQ(Query(db, "SELECT '<<' || COUNT(*) || '>>' FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'U';"),
              Lines{"1"});
}

TEST(Scripter, BlobFileParametersAreChecked) {
    test::PrepareFirebirdEnvironment();
    const TempDatabase db("CREATE TABLE B (ID INTEGER, M BLOB);\n");
    Write(db.Dir().File("data.lob"), "0123456789");
    Runner r(db);
    r.S.Script().SetText("SET BLOBFILE '" + db.Dir().File("data.lob") +
                         "';\nINSERT INTO B VALUES (1, :h2_5);\nINSERT INTO B VALUES (2, :H0_0);\n"
                         "INSERT INTO B VALUES (3, :h8_3);\n");
    EXPECT_EQ(test::ErrorText<Exception>([&] { r.S.ExecuteScript(); }),
              "Blob file parameter H8_3: 3 bytes at offset 8 lie beyond the end of " + db.Dir().File("data.lob") +
                  " (10 bytes)");
    r.Detach();
    EXPECT_EQ(Query(db, "SELECT '<<' || ID || '|' || COALESCE(CAST(M AS VARCHAR(10)), 'null') || '>>' FROM B ORDER BY ID;"),
              (Lines{"1|23456", "2|null"}));
}

TEST(Scripter, InputFilesAndLoops) {
    test::PrepareFirebirdEnvironment();
    const TempDatabase db("CREATE TABLE L (S VARCHAR(20));\n");
    const TempDir& dir = db.Dir();
    Write(dir.File("inner.sql"), "INSERT INTO L VALUES ('inner');\n");
    Write(dir.File("self.sql"), "INSERT INTO L VALUES ('self');\nINPUT '" + dir.File("self.sql") + "';\n");
    Write(dir.File("a.sql"), "INPUT '" + dir.File("b.sql") + "';\n");
    Write(dir.File("b.sql"), "INPUT '" + dir.File("a.sql") + "';\n");
    Runner r(db);
    r.Run("INPUT '" + dir.File("inner.sql") + "';\nINSERT INTO L VALUES ('outer');\n");
    for (const char* file : {"self.sql", "a.sql"}) {
        const std::string text = test::ErrorText<Exception>([&] { r.S.ExecuteFromFile(dir.File(file)); });
        EXPECT_NE(text.find("INPUT of '" + dir.File(file) + "' refused"), std::string::npos) << text;
    }
    // The caller's transaction is the caller's: what reached it before the refusal stays.
    r.Detach();
    EXPECT_EQ(Query(db, "SELECT '<<' || S || '>>' FROM L;"), (Lines{"inner", "outer", "self"}));
}

// CR LF, LF and CR inside literals and comments reach the server as the script has them: run
// alone, joined into an execute block, repeated by REINSERT, from an INPUT file, and in a
// procedure's stored source.
TEST(Scripter, LineBreaksInsideLiteralsAndCommentsReachTheServerAsWritten) {
    test::PrepareFirebirdEnvironment();
    const TempDatabase db("CREATE TABLE LB (ID INTEGER, S VARCHAR(40));\n");
    const std::string value = "a\r\nb\nc\rd";
    const std::string body = "BEGIN\r /* x\ny\r\nz\r */ R = '" + value + "'; -- c\r\n SUSPEND;\nEND";
    const auto inserts = [&](int First) {
        return "INSERT INTO LB VALUES (" + std::to_string(First) + ", '" + value + "') /* e\rf\n */;\r\n" +
               "INSERT INTO LB\nVALUES (" + std::to_string(First + 1) + ", '" + value + "');\n" +
               "REINSERT (" + std::to_string(First + 2) + ", '" + value + "');\n";
    };
    // The file is read piece by piece: the line that ends statement 7 begins statement 8, whose
    // literal goes on over the next lines, and a procedure's body is cut at each line with a ";".
    Write(db.Dir().File("input.sql"),
          "INSERT INTO LB VALUES (7, '" + value + "'); INSERT INTO LB VALUES (8, '" + value + "');\n" +
              "SET TERM ^ ;\nCREATE PROCEDURE P_IN RETURNS (R VARCHAR(20)) AS\n" + body + "^\nSET TERM ; ^\n");
    Runner r(db);
    r.Run(inserts(1) + "SET TERM ^ ;\nCREATE PROCEDURE P_LB RETURNS (R VARCHAR(20)) AS\n" + body + "^\nSET TERM ; ^\n");
    r.S.UseExecBlockForDML = true;   // the same statements joined into one block
    r.Run(inserts(4) + "INPUT '" + db.Dir().File("input.sql") + "';\n");
    r.Detach();
    const std::string shown = std::to_string(value.size()) + "|" + test::ShowBreaks(value);
    EXPECT_EQ(Query(db, "SELECT '<<' || ID || '|' || OCTET_LENGTH(S) || '|' || " + test::SqlShowBreaks("S") +
                            " || '>>' FROM LB ORDER BY ID;"),
              (Lines{"1|" + shown, "2|" + shown, "3|" + shown, "4|" + shown, "5|" + shown, "6|" + shown, "7|" + shown,
                     "8|" + shown}));
    EXPECT_EQ(Query(db, "SELECT '<<' || " + test::SqlShowBreaks("RDB$PROCEDURE_SOURCE") +
                            " || '>>' FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME IN ('P_LB', 'P_IN');"),
              (Lines{test::ShowBreaks(body), test::ShowBreaks(body)}));
}

// Writes Pieces into a FIFO that the runner reads as its script file. Each piece is written only
// once the runner has reported Before statements (-1: once the run has ended), so a runner that
// waits for more of the file than it needs stalls, and the writer gives up after 5 s and records
// the piece it had to write unasked.
struct TPiece {
    int Before;
    std::string Text;
};
struct TPipeRun {
    std::vector<std::string> Stalls;
    std::vector<std::pair<int, int>> Seen;   // (line, statement number) of each statement reported
    std::string Error;                       // what the run raised
};

TPipeRun RunThroughPipe(Runner& R, const std::string& Pipe, const std::vector<TPiece>& Pieces) {
    if (mkfifo(Pipe.c_str(), 0600) != 0) return {{"mkfifo"}, {}, {}};
    TPipeRun run;
    std::mutex lock;
    std::condition_variable changed;
    bool ended = false;
    std::thread writer([&] {
        // Read and write: the open never waits for the runner, and a write after the runner
        // closed its end still has a reader.
        const int out = ::open(Pipe.c_str(), O_RDWR);
        for (const auto& [before, text] : Pieces) {
            std::unique_lock<std::mutex> guard(lock);
            if (run.Stalls.empty() && !changed.wait_for(guard, std::chrono::seconds(5), [&, n = before] {
                    return n < 0 ? ended : static_cast<int>(run.Seen.size()) >= n;
                }))
                run.Stalls.push_back(text);
            guard.unlock();
            if (out >= 0 && ::write(out, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
                run.Stalls.push_back("write");
        }
        // A pipe's unread bytes are thrown away when its last end closes: closing before the runner
        // opened its end would lose the script and leave the runner waiting for a writer forever.
        // So the end stays open until the runner read everything or ended.
        std::unique_lock<std::mutex> guard(lock);
        int unread = 0;
        while (out >= 0 && !ended && ::ioctl(out, FIONREAD, &unread) == 0 && unread > 0)
            changed.wait_for(guard, std::chrono::milliseconds(10));
        guard.unlock();
        if (out >= 0) ::close(out);
    });
    R.S.AfterStatementExecute = [&](TObject*, int Line, int No, const TStatementDesc&, const TStringList&) {
        std::lock_guard<std::mutex> guard(lock);
        run.Seen.emplace_back(Line, No);
        changed.notify_all();
    };
    try {
        R.S.ExecuteFromFile(Pipe);
    } catch (const std::exception& e) {
        run.Error = e.what();
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        ended = true;
        changed.notify_all();
    }
    writer.join();
    R.S.AfterStatementExecute = nullptr;
    return run;
}

const char* const ShownRows =
    "SELECT '<<' || REPLACE(REPLACE(S, ASCII_CHAR(13), '<CR>'), ASCII_CHAR(10), '|') || '>>' FROM L;";

// A script file is run as it is read: through a pipe, a statement runs as soon as the line that
// holds its terminator arrives, wherever the terminator stands on that line (alone at its start,
// after a comment, several on one line), while a terminator inside a literal or comment cuts
// nothing. Lines and numbers are those of the whole file.
TEST(Scripter, AFileRunsPieceByPieceAsItIsWritten) {
    test::PrepareFirebirdEnvironment();
    struct TCase {
        const char* Name;
        std::vector<TPiece> Pieces;
        std::vector<std::pair<int, int>> Seen;
        Lines Rows;
    };
    const std::vector<TCase> cases = {
        {"terminators at the ends of lines, pieces cut inside literals, comments and a SET TERM block",
         {
             {0, "INSERT INTO L VALUES ('one');\nINSERT INTO L\n"},
             {1, "  VALUES ('two; with\n"},
             {1, "a line break');\n/* a comment; over\n"},
             {2, "two lines */ INSERT INTO L VALUES ('three'); -- trailing; comment\n"},
             {3, "SET TERM ^ ;\nEXECUTE BLOCK AS BEGIN\n  INSERT INTO L VALUES ('four');\n"},
             {3, "END^\nSET TERM ; ^\n"},
             {4, "INSERT INTO L VALUES ('five');"},   // no line end at the end of the file
         },
         {{1, 1}, {2, 2}, {6, 3}, {8, 4}, {12, 5}},
         {"one", "two; with|a line break", "three", "four", "five"}},
        {"terminators at the starts of lines and after other text",
         {
             {0, "INSERT INTO L VALUES ('one')\n"},
             {0, ";\n"},
             {1, "INSERT INTO L VALUES ('two; in a literal')\n"},
             {1, "/* ; */ ; INSERT INTO L VALUES ('three') -- ;\n"},
             {2, ";\n"},
             {3, "INSERT INTO L VALUES ('four'); INSERT INTO L VALUES ('five');\n"},
             {5, "EXECUTE BLOCK AS BEGIN\n  INSERT INTO L VALUES ('six')\n  ;\n"},
             {5, "END\n"},
             {5, ";\nINSERT INTO L\n  VALUES ('seven')\n"},
             {6, "    ;"},
         },
         {{1, 1}, {3, 2}, {4, 3}, {6, 4}, {6, 5}, {7, 6}, {12, 7}},
         {"one", "two; in a literal", "three", "four", "five", "six", "seven"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TempDatabase db("CREATE TABLE L (S VARCHAR(40));\n");
        Runner r(db);
        const TPipeRun run = RunThroughPipe(r, db.Dir().File("script.pipe"), c.Pieces);
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Stalls, std::vector<std::string>{});
        EXPECT_EQ(run.Seen, c.Seen);
        r.Detach();
        EXPECT_EQ(Query(db, ShownRows), c.Rows);
    }
}

// A parse error is raised as soon as the line holding it is read, with that line and column of
// the file, as a whole script reports it; the statements before it have run, nothing after it.
TEST(Scripter, AFileReportsAParseErrorWhereItIsMet) {
    test::PrepareFirebirdEnvironment();
    // Statements 1 to 20 on lines 1 to 26, every third ended at the start of the next line.
    std::string head;
    for (int i = 1; i <= 20; ++i)
        head += "INSERT INTO L VALUES ('" + std::to_string(i) + "')" + (i % 3 == 0 ? "\n;" : ";") + "\n";
    std::string tail;
    for (int i = 22; i <= 40; ++i) tail += "INSERT INTO L VALUES ('" + std::to_string(i) + "');\n";
    struct TCase {
        std::string Line27;
        std::string Error;
        int Rows;   // statement 21 runs when it ends before the error
    };
    const std::vector<TCase> cases = {
        {"INSERT INTO L VALUES ('21'); INSERT INTO L VALUES ({x});",
         "Parse script error.\r\n Unexpected symbol \"{\"\r\nLine :27 Pos:52", 21},
        {"{$ENDIF}", "Parse script error.\r\nCan't resolve directive  \"{$ENDIF\"\r\nLine 27", 20},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Line27);
        const std::string script = head + c.Line27 + "\n" + tail;
        const TempDatabase db("CREATE TABLE L (S VARCHAR(40));\n");
        Write(db.Dir().File("broken.sql"), script);
        Runner r(db);
        // The whole script reports the same text but the file (and runs nothing: it is parsed first).
        EXPECT_EQ(test::ErrorText<Exception>([&] { r.Run(script); }), c.Error);
        EXPECT_EQ(test::ErrorText<Exception>([&] { r.S.ExecuteFromFile(db.Dir().File("broken.sql")); }),
                  c.Error + "\r\nFile '" + db.Dir().File("broken.sql") + "'");
        // Through a pipe the error comes before the rest of the file is written.
        const TPipeRun run = RunThroughPipe(r, db.Dir().File("broken.pipe"), {{0, head + c.Line27 + "\n"}, {-1, tail}});
        EXPECT_EQ(run.Error, c.Error + "\r\nFile '" + db.Dir().File("broken.pipe") + "'");
        EXPECT_EQ(run.Stalls, std::vector<std::string>{});
        EXPECT_EQ(static_cast<int>(run.Seen.size()), c.Rows);
        r.Detach();
        EXPECT_EQ(Query(db, "SELECT '<<' || COUNT(*) || '>>' FROM L;"), Lines{std::to_string(2 * c.Rows)});
        EXPECT_EQ(Query(db, "SELECT '<<' || COUNT(*) || '>>' FROM L WHERE CAST(S AS INTEGER) > 21;"), Lines{"0"});
    }
}

// A run stopped by its error handler reads no further than the next statement: a malformed line
// after that is never met, and the stop names the statement after the one that failed.
TEST(Scripter, AStoppedFileIsReadNoFurther) {
    test::PrepareFirebirdEnvironment();
    const TempDatabase db("CREATE TABLE L (S VARCHAR(40));\n");
    Write(db.Dir().File("stop.sql"), "INSERT INTO L VALUES ('one')\n;\nINSERT INTO NOPE VALUES (1)\n;\n"
                                     "INSERT INTO L VALUES ('never')\n;\nINSERT INTO L VALUES ({broken})\n;\n");
    Runner r(db);
    std::vector<int> failed;
    r.S.OnExecuteError = [&](TObject*, int No, int, const TStringList&, int, const std::string&, bool& doRollBack,
                             bool&) {
        failed.push_back(No);
        doRollBack = false;
    };
    EXPECT_NO_THROW(r.S.ExecuteFromFile(db.Dir().File("stop.sql")));
    EXPECT_EQ(failed, std::vector<int>{2});
    EXPECT_EQ(r.S.StopPosition(), 3);
    r.Detach();
    EXPECT_EQ(Query(db, ShownRows), Lines{"one"});
}

// A run stopped by its error handler names the next statement of the script, or none (0) when
// the failing statement is the script's last: a whole script, a file and a pipe agree.
TEST(Scripter, AStopNamesTheNextStatementOrNone) {
    test::PrepareFirebirdEnvironment();
    const std::string fails = "INSERT INTO NOPE VALUES (1)";
    struct TCase {
        std::string Script;
        int Position;
        bool Cut = false;   // the last statement has no terminator: a file refuses it unrun
    };
    const std::vector<TCase> cases = {
        {"INSERT INTO L VALUES ('one');\n" + fails + ";\n", 0},
        {"INSERT INTO L VALUES ('one');\n" + fails + ";\n-- a comment\n\n/* and another */\n", 0},
        {"INSERT INTO L VALUES ('one');\n" + fails, 0, true},
        {"INSERT INTO L VALUES ('one');\n" + fails + ";\n\n\nINSERT INTO L VALUES ('never');\n", 3},
        {"INSERT INTO L VALUES ('one');\n" + fails + ";\n{$IFDEF NOPE}\nINSERT INTO L VALUES ('never');\n{$ENDIF}\n", 3},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Script);
        const TempDatabase db("CREATE TABLE L (S VARCHAR(40));\n");
        Write(db.Dir().File("stop.sql"), c.Script);
        Runner r(db);
        // The handler keeps its answers: roll back, stop.
        r.S.OnExecuteError = [](TObject*, int, int, const TStringList&, int, const std::string&, bool&, bool&) {};
        r.Run(c.Script);
        EXPECT_EQ(r.S.StopPosition(), c.Position) << "whole script";
        const std::string cut = c.Cut ? "Parse script error.\r\nExpected end of statement, encountered EOF\r\nLine :2\r\nFile '" : "";
        if (c.Cut)
            EXPECT_EQ(test::ErrorText<Exception>([&] { r.S.ExecuteFromFile(db.Dir().File("stop.sql")); }),
                      cut + db.Dir().File("stop.sql") + "'");
        else
            r.S.ExecuteFromFile(db.Dir().File("stop.sql"));
        EXPECT_EQ(r.S.StopPosition(), c.Position) << "file";
        const TPipeRun run = RunThroughPipe(r, db.Dir().File("stop.pipe"), {{0, c.Script}});
        EXPECT_EQ(run.Error, c.Cut ? cut + db.Dir().File("stop.pipe") + "'" : "");
        EXPECT_EQ(r.S.StopPosition(), c.Position) << "pipe";
        r.Detach();
    }
}

// A file (or pipe) that ends inside a statement was cut: the statements before it run, the cut
// one never does and is reported with the line it begins on, as isql refuses it ("DELETE FROM L"
// cut from "DELETE FROM L WHERE ..." would empty the table). A whole script's last statement
// still ends with the text.
TEST(Scripter, AFileCutInsideAStatementRunsNoneOfIt) {
    test::PrepareFirebirdEnvironment();
    const std::string added = "INSERT INTO L VALUES ('new');\n";
    struct TCase {
        const char* Name;
        std::string Text;
        int Line;
    };
    const std::vector<TCase> cases = {
        {"a DELETE cut before its WHERE", added + "DELETE FROM L\n", 2},
        {"cut without a line end, after a blank line", added + "\nDELETE FROM L", 3},
        {"cut inside a body after SET TERM", added + "SET TERM ^ ;\nEXECUTE BLOCK AS BEGIN\n  DELETE FROM L;\n", 3},
        {"cut after a terminator inside a body", added + "EXECUTE BLOCK AS BEGIN\n  DELETE FROM L;\n", 2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TempDatabase db("CREATE TABLE L (S VARCHAR(40));\nINSERT INTO L VALUES ('old 1');\n"
                              "INSERT INTO L VALUES ('old 2');\nCOMMIT;\n");
        const std::string file = db.Dir().File("cut.sql"), pipe = db.Dir().File("cut.pipe");
        Write(file, c.Text);
        const std::string error =
            "Parse script error.\r\nExpected end of statement, encountered EOF\r\nLine :" + std::to_string(c.Line) +
            "\r\nFile '";
        Runner r(db);
        EXPECT_EQ(test::ErrorText<Exception>([&] { r.S.ExecuteFromFile(file); }), error + file + "'");
        // The rest is written once the first statement ran: the writer holds the pipe until then.
        const TPipeRun run = RunThroughPipe(r, pipe, {{0, added}, {1, c.Text.substr(added.size())}});
        EXPECT_EQ(run.Error, error + pipe + "'");
        EXPECT_EQ(run.Stalls, std::vector<std::string>{});
        r.Detach();
        EXPECT_EQ(Query(db, "SELECT '<<' || S || '>>' FROM L ORDER BY S;"), (Lines{"new", "new", "old 1", "old 2"}));
    }
    const TempDatabase db("CREATE TABLE L (S VARCHAR(40));\nINSERT INTO L VALUES ('old 1');\nCOMMIT;\n");
    Runner r(db);
    r.Run(added + "DELETE FROM L WHERE S = 'old 1'");
    r.Detach();
    EXPECT_EQ(Query(db, "SELECT '<<' || S || '>>' FROM L;"), Lines{"new"});
}

// An input that ends inside a batch (BATCH START without its BATCH EXECUTE) was cut or wrongly
// written: the batch's statements never run, and the end of the input is a parse error naming the
// line of the BATCH START, in a file (and the file an INPUT reads) as in a whole script. A batch
// that is closed runs.
TEST(Scripter, AnInputEndingInsideABatchIsAParseError) {
    test::PrepareFirebirdEnvironment();
    const std::string before = "INSERT INTO L VALUES ('before');\n";
    const std::string batch = "BATCH START;\nINSERT INTO L VALUES ('batch 1');\nINSERT INTO L VALUES ('batch 2');\n";
    struct TCase {
        const char* Name;
        std::string Text;
        int Line;   // of the open BATCH START; 0: no error
        Lines Stored;
    };
    const std::vector<TCase> cases = {
        {"a closed batch runs", before + batch + "BATCH EXECUTE;\n", 0, {"batch 1", "batch 2", "before"}},
        {"no BATCH EXECUTE", before + batch, 2, {"before"}},
        {"no BATCH EXECUTE, comments after", before + "\n" + batch + "-- the end\n/* really */\n", 3, {"before"}},
        {"the second batch left open", batch + "BATCH EXECUTE;\n" + before + batch, 6, {"batch 1", "batch 2", "before"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TempDatabase db("CREATE TABLE L (S VARCHAR(40));\n");
        const TempDir& dir = db.Dir();
        const std::string file = dir.File("batch.sql"), outer = dir.File("outer.sql");
        Write(file, c.Text);
        Write(outer, "INPUT '" + file + "';\n");
        const std::string error =
            c.Line ? "Parse script error.\r\nExpected BATCH EXECUTE, encountered EOF\r\nLine :" + std::to_string(c.Line)
                   : "";
        const auto raised = [](auto&& F) -> std::string {
            try {
                F();
            } catch (const Exception& e) {
                return e.what();
            }
            return "";
        };
        Runner r(db);
        EXPECT_EQ(raised([&] { r.Run(c.Text); }), error) << "whole script";
        const std::string inFile = c.Line ? error + "\r\nFile '" + file + "'" : "";
        EXPECT_EQ(raised([&] { r.S.ExecuteFromFile(file); }), inFile) << "file";
        EXPECT_EQ(raised([&] { r.S.ExecuteFromFile(outer); }), inFile) << "INPUT";
        r.Detach();
        Lines stored;
        for (const std::string& s : c.Stored) stored.insert(stored.end(), 3, s);
        EXPECT_EQ(RowsOf(dir, db.Path(), "SELECT '<<' || S || '>>' FROM L ORDER BY S;\n"), stored);
    }
}

// A conditional block is held whole, then run by its condition; a piece that never parses
// reports the parser's error at the end of the file, naming the file, line and column where the
// literal opens (the file an INPUT reads, not the one holding the INPUT).
TEST(Scripter, AFileKeepsItsConditionalBlocksAndReportsAnUnendedLiteral) {
    test::PrepareFirebirdEnvironment();
    const TempDatabase db("CREATE TABLE L (S VARCHAR(40));\n");
    const TempDir& dir = db.Dir();
    Write(dir.File("cond.sql"), "{$IFDEF NOPE}\nINSERT INTO L VALUES ('skipped');\nINSERT INTO L VALUES ('skipped 2');\n"
                                "{$ELSE}\nINSERT INTO L VALUES ('else');\n{$ENDIF}\nINSERT INTO L VALUES ('after');\n");
    Write(dir.File("open.sql"), "INSERT INTO L VALUES ('ok');\nINSERT INTO L VALUES ('never;\n");
    Write(dir.File("outer.sql"), "INSERT INTO L VALUES ('outer');\nINPUT '" + dir.File("open.sql") + "';\n");
    Runner r(db);
    r.S.ExecuteFromFile(dir.File("cond.sql"));
    const std::string error = "Can't find end token\r\nLine :2 Pos:23\r\nFile '" + dir.File("open.sql") + "'";
    EXPECT_EQ(test::ErrorText<Exception>([&] { r.S.ExecuteFromFile(dir.File("open.sql")); }), error);
    EXPECT_EQ(test::ErrorText<Exception>([&] { r.S.ExecuteFromFile(dir.File("outer.sql")); }), error);
    r.Detach();
    EXPECT_EQ(Query(db, "SELECT '<<' || S || '>>' FROM L;"), (Lines{"else", "after", "ok", "outer", "ok"}));
}

// A file is read 64 KB at a time: a CR LF cut by the end of a read is one break, a CR that ends a
// read is one alone when no LF follows it, and a line longer than several reads comes whole; the
// lines the statements are reported on count each break once.
TEST(Scripter, AFileKeepsTheBreaksCutBetweenItsReads) {
    test::PrepareFirebirdEnvironment();
    const TempDatabase db("CREATE TABLE L (S VARCHAR(40));\n");
    const size_t read = 65536;
    std::string text;
    // A comment long enough that the character after Statement stands at Offset.
    const auto padTo = [&](size_t Offset, const std::string& Statement) {
        text += "/* " + std::string(Offset - text.size() - 6 - Statement.size(), '-') + " */" + Statement;
    };
    padTo(read - 1, "INSERT INTO L VALUES ('a");
    text += "\r\nb');\n";
    padTo(2 * read - 1, "INSERT INTO L VALUES ('c");
    text += "\rd');\n/* " + std::string(3 * read, '-') + " */ INSERT INTO L VALUES ('e');\n";
    Write(db.Dir().File("reads.sql"), text);
    Runner r(db);
    std::vector<int> lines;
    r.S.AfterStatementExecute = [&](TObject*, int Line, int, const TStatementDesc&, const TStringList&) {
        lines.push_back(Line);
    };
    r.S.ExecuteFromFile(db.Dir().File("reads.sql"));
    r.Detach();
    EXPECT_EQ(lines, (std::vector<int>{1, 3, 5}));
    EXPECT_EQ(Query(db, ShownRows), (Lines{"a<CR>|b", "c<CR>d", "e"}));
}

TEST(Scripter, DatabaseCreatedByTheRunnerIsLetGoWhenTheRunFails) {
    test::PrepareFirebirdEnvironment();
    TempDir dir;
    const std::string path = dir.File("new.fdb");
    TpFIBScripter runner;
    runner.Script().SetText("CREATE DATABASE '" + path + "' USER 'SYSDBA' DEFAULT CHARACTER SET UTF8;\n"
                            "CREATE TABLE T (A INTEGER);\nINSERT INTO T VALUES (1);\nINSERT INTO NOPE VALUES (2);\n");
    EXPECT_THROW(runner.ExecuteScript(), EFIBInterBaseError);
    EXPECT_EQ(runner.Database(), nullptr);
    // Forced writes back on; the insert of the failed run rolled back, the committed table kept.
    EXPECT_EQ(RowsOf(dir, path,
                     "SELECT '<<' || MON$FORCED_WRITES || '>>' FROM MON$DATABASE;\n"
                     "SELECT '<<' || COUNT(*) || '>>' FROM T;\n"),
              (Lines{"1", "0"}));
}

// CREATE DATABASE ... SET NAMES attaches with that set, and so does a RECONNECT after it.
TEST(Scripter, CreatedDatabaseKeepsTheCharacterSetOfItsAttachment) {
    test::PrepareFirebirdEnvironment();
    TempDir dir;
    const std::string path = dir.File("names.fdb");
    const std::string attachmentSet = "INSERT INTO C SELECT MON$CHARACTER_SET_ID FROM MON$ATTACHMENTS "
                                      "WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION;\n";
    TpFIBScripter runner;
    runner.Script().SetText("CREATE DATABASE '" + path +
                            "' USER 'SYSDBA' SET NAMES 'WIN1252' DEFAULT CHARACTER SET UTF8;\n"
                            "CREATE TABLE C (ID INTEGER);\n" +
                            attachmentSet + "RECONNECT;\n" + attachmentSet);
    runner.ExecuteScript();
    EXPECT_EQ(RowsOf(dir, path,
                     "SELECT '<<' || C.ID || ' ' || TRIM(S.RDB$CHARACTER_SET_NAME) || '>>' FROM C JOIN "
                     "RDB$CHARACTER_SETS S ON S.RDB$CHARACTER_SET_ID = C.ID;\n"),
              (Lines{"53 WIN1252", "53 WIN1252"}));
}

// A caller that ends the runner's transaction in AfterStatementExecute: its commit keeps what it
// held in the counts (a later rollback takes back only what came after it), its rollback takes it
// back. What the counts say is what isql reads, with the runner's own transaction and with one
// given to it. Statements joined into one EXECUTE BLOCK are all in the transaction when the first
// of them is reported: a rollback there takes back the whole block, a commit keeps it.
TEST(Scripter, CountsKeepWhatACallerCommitted) {
    test::PrepareFirebirdEnvironment();
    enum TEnd { Commit, CommitRetaining, Rollback };
    struct TCase {
        const char* Name;
        std::string Tail;   // after three INSERTs
        std::vector<std::pair<int, TEnd>> Ends;   // after statement number
        bool Internal;      // the runner's own transaction
        Lines Stored;
        bool Blocks = false;   // UseExecBlockForDML
    };
    const std::vector<TCase> cases = {
        {"commit after each", "", {{1, Commit}, {2, Commit}, {3, Commit}}, false, {"1", "2", "3"}},
        {"commit after each, own transaction", "", {{1, Commit}, {2, Commit}, {3, Commit}}, true, {"1", "2", "3"}},
        {"commit, then the script's ROLLBACK", "ROLLBACK;\n", {{1, Commit}}, false, {"1"}},
        {"commit retaining, then the script's ROLLBACK", "ROLLBACK;\n", {{2, CommitRetaining}}, true, {"1", "2"}},
        {"the caller's rollback", "", {{2, Rollback}}, false, {"3"}},
        {"the caller's rollback after a block's first", "", {{1, Rollback}}, false, {}, true},
        {"the caller's rollback after a block's second", "", {{2, Rollback}}, true, {}, true},
        {"a block committed at its first, then the script's ROLLBACK", "ROLLBACK;\n", {{1, Commit}}, false,
         {"1", "2", "3"}, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TempDatabase db("CREATE TABLE T (ID INTEGER);\n");
        Runner r(db);
        if (c.Internal) r.S.SetTransaction(nullptr);
        r.S.UseExecBlockForDML = c.Blocks;
        r.S.AfterStatementExecute = [&](TObject*, int, int No, const TStatementDesc&, const TStringList&) {
            for (const auto& [after, end] : c.Ends) {
                if (after != No) continue;
                TFIBTransaction& tr = r.S.TransactionInUse();
                if (end == Commit) tr.Commit();
                if (end == CommitRetaining) tr.CommitRetaining();
                if (end == Rollback) tr.Rollback();
            }
        };
        r.Run("INSERT INTO T VALUES (1);\nINSERT INTO T VALUES (2);\nINSERT INTO T VALUES (3);\n" + c.Tail);
        EXPECT_EQ(r.S.ExecutedCount(), static_cast<int64_t>(c.Stored.size()));
        EXPECT_EQ(r.S.RowsAffected(), static_cast<int64_t>(c.Stored.size()));
        r.Detach();
        EXPECT_EQ(RowsOf(db.Dir(), db.Path(), "SELECT '<<' || ID || '>>' FROM T ORDER BY ID;\n"), c.Stored);
    }
}

// The server dies between two statements: the open transaction's work dies with it (the table,
// committed alone by AutoDDL, stays), and the counts drop what it held, whether a COMMIT, a
// ROLLBACK, the next statement or the run's own commit at its end meets the dead server (the
// database object lets go of the lost attachment and its transaction), and whether a handler
// absorbs the error or it passes on. Each case works on a table of its own in one database, which isql reads at
// the end; the server starts again for each.
TEST(Scripter, CountsDropWhatATransactionLostWithItsServerHeld) {
    test::PrepareFirebirdEnvironment();
    struct TCase {
        const char* Table;
        std::string Ends;   // the script's last statement after the two INSERTs
        bool Connects;      // the script connects: the runner's own database, committed at the end
        int KillAfter;      // statement number
        bool Handler;       // which then takes the error, also one met where the statement is set up
        const char* Error;  // a part of what is reported; empty: nothing is
    };
    const std::vector<TCase> cases = {
        {"AT_COMMIT", "COMMIT;\n", false, 3, true, "Error reading data from"},
        {"AT_ROLLBACK", "ROLLBACK;\n", false, 3, false, ""},   // the client answers it without an error
        {"AT_INSERT", "", false, 2, false, "Error writing data to"},
        {"AT_THE_END", "", true, 4, false, "Error reading data from"},
        {"AT_A_HANDLED_INSERT", "INSERT INTO AT_A_HANDLED_INSERT VALUES (3);\n", false, 3, true, "data to the connection"},
        {"AT_A_HANDLED_INSERT_OWN", "INSERT INTO AT_A_HANDLED_INSERT_OWN VALUES (3);\n", true, 4, true,
         "data to the connection"},
    };
    const TempDatabase db("CREATE TABLE B (I INTEGER);\n");
    test::LocalServer server;
    std::string counts;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Table);
        const std::string why = server.Start();   // again after each kill
        if (!why.empty()) GTEST_SKIP() << "a local Firebird server cannot run here: " << why;
        TpFIBDatabase database;
        TpFIBTransaction transaction;
        TpFIBScripter runner;
        std::string script;
        if (c.Connects) {
            script = "CONNECT '" + server.Connection(db.Path()) + "' USER 'SYSDBA' PASSWORD '" +
                     test::LocalServer::Password + "';\n";
        } else {
            database.SynchronizeTime = false;
            database.SetDBName(server.Connection(db.Path()));
            database.ConnectParams().SetUserName("SYSDBA");
            database.ConnectParams().SetPassword(test::LocalServer::Password);
            database.Open();
            runner.SetDatabase(&database);
            runner.SetTransaction(&transaction);
        }
        const std::string table = c.Table;
        script += "CREATE TABLE " + table + " (ID INTEGER);\nINSERT INTO " + table + " VALUES (1);\nINSERT INTO " +
                  table + " VALUES (2);\n" + c.Ends;
        runner.Script().SetText(script);
        runner.AfterStatementExecute = [&](TObject*, int, int No, const TStatementDesc&, const TStringList&) {
            if (No == c.KillAfter) server.Kill();
        };
        std::string reported;
        if (c.Handler)
            runner.OnExecuteError = [&](TObject*, int, int, const TStringList&, int, const std::string& Msg, bool&,
                                        bool&) { reported = Msg; };
        try {
            runner.ExecuteScript();
        } catch (const EFIBError& e) {
            EXPECT_FALSE(c.Handler) << "passed by the handler: " << e.what();
            reported = e.what();
        }
        if (*c.Error)
            EXPECT_NE(reported.find(c.Error), std::string::npos) << reported;
        else
            EXPECT_EQ(reported, "");
        EXPECT_EQ(runner.ExecutedCount(), 1);
        EXPECT_EQ(runner.RowsAffected(), 0);
        counts += std::string(counts.empty() ? "" : " UNION ALL ") + "SELECT '<<" + table + " ' || COUNT(*) || '>>' FROM " +
                  table;
    }
    EXPECT_EQ(Query(db, counts + ";"), (Lines{"AT_COMMIT 0", "AT_ROLLBACK 0", "AT_INSERT 0", "AT_THE_END 0",
                                              "AT_A_HANDLED_INSERT 0", "AT_A_HANDLED_INSERT_OWN 0"}));
}

// An attachment ended from another one (DELETE FROM MON$ATTACHMENTS, as an administrator does)
// before the third of three INSERTs: the error, met as the second statement lets go of its handle,
// reaches the handler like any other, and the counts drop what the lost transaction held,
// whether the error is handled or passes on.
TEST(Scripter, AnAttachmentEndedFromOutsideIsAnErrorLikeAnyOtherAndCountsNothing) {
    test::PrepareFirebirdEnvironment();
    for (const bool handler : {true, false}) {
        SCOPED_TRACE(handler ? "handled" : "passed on");
        const TempDatabase db("CREATE TABLE T (ID INTEGER);\n");
        std::string reported;
        {
            Runner r(db);
            r.S.AfterStatementExecute = [&](TObject*, int, int No, const TStatementDesc&, const TStringList&) {
                if (No != 2) return;
                TpFIBDatabase other;
                other.SynchronizeTime = false;
                other.SetDBName(db.Path());
                other.ConnectParams().SetUserName("SYSDBA");
                other.Open();
                TpFIBTransaction transaction;
                transaction.SetDefaultDatabase(&other);
                transaction.StartTransaction();
                TFIBQuery q;
                q.SetDatabase(&other);
                q.SetTransaction(&transaction);
                q.SQL().SetText("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
                                "AND MON$SYSTEM_FLAG = 0");
                q.ExecQuery();
                transaction.Commit();
                other.Close();
            };
            int handled = 0;
            if (handler)
                r.S.OnExecuteError = [&](TObject*, int No, int, const TStringList&, int, const std::string& Msg, bool&,
                                         bool&) {
                    ++handled;
                    reported = std::to_string(No) + ": " + Msg;
                };
            try {
                r.Run("INSERT INTO T VALUES (1);\nINSERT INTO T VALUES (2);\nINSERT INTO T VALUES (3);\n");
            } catch (const EFIBError& e) {
                EXPECT_FALSE(handler) << "passed by the handler: " << e.what();
                reported = std::string("3: ") + e.what();
            }
            EXPECT_EQ(handled, handler ? 1 : 0);
            EXPECT_EQ(reported.rfind("3: ", 0), 0u) << reported;
            EXPECT_NE(reported.find("Connection shutdown"), std::string::npos) << reported;
            EXPECT_EQ(r.S.ExecutedCount(), 0);
            EXPECT_EQ(r.S.RowsAffected(), 0);
            r.Database.CloseSurely();
            // The engine of this process lets go of the file a while after a shut-down attachment
            // is detached, so isql may not open it yet: a new attachment of our own reads the rows.
            r.Database.Open();
            EXPECT_EQ(r.Database.QueryValueAsStr("SELECT COUNT(*) FROM T", 0), "0");
            r.Database.Close();
        }
    }
}

} // namespace
} // namespace qnl
