// The executor through the window's binding when the server refuses a statement and when the
// database itself is lost: a refused statement is that statement's error and the run goes on; a
// lost attachment stops the run, the work its transaction held is reported rolled back, and
// nothing more (no statement, no commit) is sent. isql reads what the database kept.
#include "core/qnlSQL_Exec.h"
#include "demo/qnlConnection_FIB.h"

#include "fixtures/FbFixture.h"
#include "fixtures/LocalServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace qnl {
namespace {

using Lines = std::vector<std::string>;

// The executor over the binding's connection to one database, with what it logs and reports.
struct LiveRun {
    LiveRun(const std::string& DBName, const std::string& Password) {
        test::PrepareFirebirdEnvironment();
        Db.SetSQLDialect(3);
        Db.SynchronizeTime = false;
        Db.SetDBName(DBName);
        Db.ConnectParams().SetUserName("SYSDBA");
        if (!Password.empty()) Db.ConnectParams().SetPassword(Password);
        Connection.SetDatabase(&Db);
        Exec.ServerType = stInterBase;
        Exec.SetQNLConnection(&Connection);
        Exec.OnLogNextLine = [this](TObject*, const std::string& Text) { Log.push_back(Text); };
        Exec.OnErrorMessage = [this](TObject*, const std::string& Text) { Errors.push_back(Text); };
        Connection.OnErrorMessage = Exec.OnErrorMessage;
    }
    ~LiveRun() { Exec.SetQNLConnection(nullptr); }
    void Insert(int Id) {
        Exec.AddStatement("INSERT INTO T (ID) VALUES (" + std::to_string(Id) + ")", skInsert, "T" + std::to_string(Id),
                          dboTable, saInsert);
    }
    // The log from the first statement run on, without the connect lines.
    Lines RunLog() const {
        Lines lines;
        for (const std::string& l : Log)
            if (l.rfind("< ", 0) == 0) lines.push_back(l);
        return lines;
    }
    std::string AllErrors() const { return test::JoinedLines(Errors); }

    TFIBDatabase Db;
    TQNLConnectionFIB Connection;
    TSQLExec Exec;
    Lines Log, Errors;
};

// Statements the server refuses with SQLCODE -902 although the database is fine: each is its
// own error, and the statements after it run and are committed. (A server keeps external files
// out unless its configuration lets them in.)
TEST(ExecutorLostDatabase, AStatementTheServerRefusesLeavesTheRunGoingOn) {
    test::PrepareFirebirdEnvironment();
    const test::TempDatabase db("CREATE TABLE T (ID INTEGER);\n");
    test::LocalServer server;
    const std::string why = server.Start();
    if (!why.empty()) GTEST_SKIP() << "a local Firebird server cannot run here: " << why;
    struct TCase {
        const char* Name;
        std::string Before;   // run first, when given; the server takes it
        std::string Text;
        const char* Error;    // a part of the server's message
    };
    const std::string view = "CREATE VIEW TOO_LONG AS SELECT 1 AS X FROM RDB$DATABASE /*" +
                             std::string(11 * 1024 * 1024, '-') + "*/";
    const std::vector<TCase> cases = {
        {"a view of 11 MB", "", view, "SQL statement is too long"},
        {"an external file the configuration forbids",
         "CREATE TABLE OUTSIDE EXTERNAL FILE '" + db.Dir().File("outside.dat") + "' (ID INTEGER)",
         "INSERT INTO OUTSIDE VALUES (1)", "Use of external file"},
        {"a shadow in a folder that is not there", "", "CREATE SHADOW 1 '" + db.Dir().File("nowhere/shadow.shd") + "'",
         "I/O error"},
    };
    int id = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        LiveRun r(server.Connection(db.Path()), test::LocalServer::Password);
        if (!c.Before.empty()) r.Exec.AddStatement(c.Before, skStatement, "BEFORE", dboTable, saCreate);
        r.Insert(++id);
        r.Exec.AddStatement(c.Text, skStatement, "REFUSED", dboTable, saCreate);
        r.Insert(++id);
        r.Exec.AddStatement("CREATE TABLE AFTER_" + std::to_string(id) + " (ID INTEGER)", skStatement,
                            "AFTER_" + std::to_string(id), dboTable, saCreate);
        EXPECT_FALSE(r.Exec.Execute());
        ASSERT_EQ(r.Errors.size(), 1u) << r.AllErrors();
        EXPECT_NE(r.Errors[0].find(c.Error), std::string::npos) << r.Errors[0];
        EXPECT_EQ(r.Exec.ErrorCount, 1);
        EXPECT_EQ(std::count(r.Log.begin(), r.Log.end(), "< Break: the database cannot go on! >"), 0);
        EXPECT_FALSE(r.Connection.GetConnected());
    }
    server.Stop();
    EXPECT_EQ(test::QueryRows(db, "SELECT '<<' || ID || '>>' FROM T ORDER BY ID;\n"
                                  "SELECT '<<' || TRIM(RDB$RELATION_NAME) || '>>' FROM RDB$RELATIONS "
                                  "WHERE RDB$RELATION_NAME STARTING WITH 'AFTER_' ORDER BY 1;\n"
                                  "SELECT '<<' || COUNT(*) || ' shadows>>' FROM RDB$FILES;\n"),
              (Lines{"1", "2", "3", "4", "5", "6", "AFTER_2", "AFTER_4", "AFTER_6", "0 shadows"}));
}

// The attachment goes (the server is killed, or the database shut down) after the first of
// three INSERTs: the second fails, the first is reported rolled back as a failed commit reports
// what it lost, and nothing more is sent: no third statement, no commit; no transaction is left
// open, whether the run connected the database or found it connected.
TEST(ExecutorLostDatabase, WorkLostWithTheAttachmentIsReportedRolledBackAndNothingMoreIsSent) {
    test::PrepareFirebirdEnvironment();
    struct TCase {
        const char* Name;
        bool ShutDown;    // else the server is killed
        bool Connected;   // the executor is connected before the run
        const char* Error;   // a part of the message, beside "the connection"
    };
    const std::vector<TCase> cases = {
        // Reading or writing, as the client meets the closed socket first.
        {"server killed", false, false, " data "},
        {"server killed, connected before", false, true, " data "},
        {"database shut down", true, false, "Connection shutdown"},
        {"database shut down, connected before", true, true, "Connection shutdown"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const test::TempDatabase db("CREATE TABLE T (ID INTEGER);\n");
        test::LocalServer server;
        const std::string why = server.Start();
        if (!why.empty()) GTEST_SKIP() << "a local Firebird server cannot run here: " << why;
        const std::string gfix = std::string("gfix -user SYSDBA -password ") + test::LocalServer::Password + " ";
        {
            LiveRun r(server.Connection(db.Path()), test::LocalServer::Password);
            r.Insert(1);
            r.Insert(2);
            r.Insert(3);
            r.Exec.OnAfterStatementExecute = [&](TObject*, int Index) {
                if (Index != 0) return;
                if (c.ShutDown)
                    EXPECT_EQ(std::system((gfix + "-shut full -force 0 '" + server.Connection(db.Path()) + "'").c_str()), 0);
                else
                    server.Kill();
            };
            if (c.Connected) {
                r.Exec.Connect();
                ASSERT_TRUE(r.Connection.GetConnected()) << r.AllErrors();
                r.Log.clear();
            }
            EXPECT_FALSE(r.Exec.Execute());
            ASSERT_EQ(r.Errors.size(), 1u) << r.AllErrors();
            EXPECT_NE(r.Errors[0].find(c.Error), std::string::npos) << r.Errors[0];
            EXPECT_NE(r.Errors[0].find("onnection"), std::string::npos) << r.Errors[0];
            EXPECT_EQ(r.RunLog(), (Lines{"< Exec SQL >: T1: insert", "< Exec SQL >: T2: insert", "< Rolled back >: T1: insert",
                                         "< Break: the database cannot go on! >", "< Script executed: 2 errors... >"}));
            EXPECT_EQ(r.Exec.ErrorCount, 2);
            EXPECT_FALSE(r.Connection.InTransaction());
            if (!c.Connected) {
                EXPECT_FALSE(r.Connection.GetConnected());
            }
        }
        if (c.ShutDown) {
            EXPECT_EQ(std::system((gfix + "-online '" + server.Connection(db.Path()) + "'").c_str()), 0);
        }
        server.Stop();
        EXPECT_EQ(test::QueryRows(db, "SELECT '<<' || COUNT(*) || '>>' FROM T;"), Lines{"0"});
    }
}

} // namespace
} // namespace qnl
