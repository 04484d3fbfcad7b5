// The InterBase/Firebird script executor on its own: CONNECT texts, scripts turned into
// statements, one statement run on its own and description updates, against a connection that
// records what the executor asks of it. Whole update scripts run on real databases in
// ScriptEndToEndTest.
#include "interbase/qnlIBSQLExec.h"

#include "IBExReader.h"
#include "RecordingConnection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qnl {
namespace {

using test::RecordingConnection;
using Lines = std::vector<std::string>;

// IBExec: An executor bound to a RecordingConnection, with its log lines and error messages
// gathered into the two lists by its callbacks.
struct IBExec {
    RecordingConnection Conn;
    TIBSQLExec Exec;
    Lines Log;
    Lines Errors;

    // The version defaults to Firebird 3, which decides, for one, whether descriptions are written
    // as COMMENT ON statements.
    explicit IBExec(TIBSQLServerVersionType Version = st_Firebird_30) {
        Exec.SetName("Exec1");
        Exec.SetQNLConnection(&Conn);
        Exec.IBServerOptions.SQLServerVersion = Version;
        // Both callbacks capture this, so an IBExec has to stay where it was built. A copy's
        // callbacks would still fill the original's lists.
        Exec.OnLogNextLine = [this](TObject*, const std::string& t) { Log.push_back(t); };
        Exec.OnErrorMessage = [this](TObject*, const std::string& t) { Errors.push_back(t); };
        // The connection's database name is what the recorded "connect target.fdb" call shows once
        // a statement needs the server.
        Conn.ConnectionOptions.DatabaseName = "target.fdb";
    }
    void Parse(const std::string& Script) {
        TStringList lines;
        lines.SetText(Script);
        Exec.ParseScript(lines);
    }
    // "kind object | text" per statement.
    Lines Statements() const {
        Lines r;
        for (int i = 0; i < Exec.StatementCount(); ++i) {
            const TStatement& s = *Exec.Statements(i);
            std::string text = Trim(s.Lines.Text());
            std::replace(text.begin(), text.end(), '\r', ' ');
            std::replace(text.begin(), text.end(), '\n', ' ');
            r.push_back(std::string(StatementKindNames[s.Kind]) + " " + s.ObjName + " | " + text);
        }
        return r;
    }
};

// A round trip: GetConnectStatement writes the options as a CONNECT text and ParseConnectText must
// give back each of the four fields unchanged.
TEST(IBSQLExec, ConnectTextReadsBackWhatTheConnectStatementWrites) {
    struct Case {
        const char* Why;
        const char* Database;
        const char* User;
        const char* Password;
        const char* Role;
    };
    // The quote cases need quotes doubled on writing and undoubled on reading. In the keyword
    // case, USER, PASSWORD and ROLE inside quoted values must not be taken as clauses.
    const Case cases[] = {
        {"all four", "/data/emp.fdb", "SYSDBA", "masterkey", "CLERK"},
        {"no role", "/data/emp.fdb", "SYSDBA", "masterkey", ""},
        {"a role without a password", "host:/data/emp.fdb", "ALICE", "", "AUDITOR"},
        {"quotes in every value", "/data/it's.fdb", "O'Brien", "pa''ss'", "R'1"},
        {"keywords inside values", "/data/ROLE USER.fdb", "PASSWORD", "ROLE", "USER"},
        {"a database alone", "employee", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Why);
        TConnectionOptions x;
        x.DatabaseName = c.Database;
        x.UserName = c.User;
        x.Password = c.Password;
        x.RoleName = c.Role;
        // A new executor per case, so an empty role or password is read as empty rather than left
        // over from the case before.
        TIBSQLExec exec;
        exec.ParseConnectText(exec.IBServerOptions.GetConnectStatement(x));
        EXPECT_EQ(exec.ConnectionOptions.DatabaseName, x.DatabaseName);
        EXPECT_EQ(exec.ConnectionOptions.UserName, x.UserName);
        EXPECT_EQ(exec.ConnectionOptions.Password, x.Password);
        EXPECT_EQ(exec.ConnectionOptions.RoleName, x.RoleName);
    }
    // As people write it: other spacing, lower case, unquoted user, the terminator.
    TIBSQLExec exec;
    // The unquoted user keeps its lower case, "sysdba". A CRLF between clauses and the trailing
    // ";" are read over.
    exec.ParseConnectText("connect   'db.fdb'\r\n user sysdba password 'pw';");
    EXPECT_EQ(exec.ConnectionOptions.DatabaseName, "db.fdb");
    EXPECT_EQ(exec.ConnectionOptions.UserName, "sysdba");
    EXPECT_EQ(exec.ConnectionOptions.Password, "pw");
    EXPECT_EQ(exec.ConnectionOptions.RoleName, "");
}

// An EXECUTE BLOCK inside a body is one of the body's statements, under either terminator; only
// one at the top of the script is a statement of its own.
TEST(IBSQLExec, AnExecuteBlockInABodyIsNoStatementOfTheScript) {
    // Each case lists the statements the executor must give. The CREATE PROCEDURE and CREATE
    // TRIGGER bodies each hold an EXECUTE BLOCK ending in "END;".
    struct Case {
        const char* Script;
        Lines Statements;
    } const cases[] = {
        {"SET TERM ^ ;\nCREATE PROCEDURE P AS BEGIN EXECUTE BLOCK AS BEGIN EXIT; END; END^\n"
         "EXECUTE BLOCK AS BEGIN END^\nSET TERM ; ^\nCREATE TABLE Z (A INTEGER);\n",
         {"Procedure P | CREATE PROCEDURE P AS BEGIN EXECUTE BLOCK AS BEGIN EXIT; END; END",
          "ExecuteBlock  | EXECUTE BLOCK AS BEGIN END", "Statement Z | CREATE TABLE Z (A INTEGER)"}},
        {"CREATE TRIGGER TR ON CONNECT AS BEGIN EXECUTE BLOCK AS BEGIN EXIT; END; END;\nCREATE TABLE Z (A INTEGER);\n",
         {"Trigger TR | CREATE TRIGGER TR ON CONNECT AS BEGIN EXECUTE BLOCK AS BEGIN EXIT; END; END",
          "Statement Z | CREATE TABLE Z (A INTEGER)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Script);
        IBExec e;
        e.Parse(c.Script);
        // Splitting must not report anything, even though the inner "END;" uses the default
        // terminator inside a body.
        EXPECT_EQ(e.Errors, Lines{});
        EXPECT_EQ(e.Statements(), c.Statements);
    }
}

// One script walks through connecting, character set, objects, SET TERM with bodies, and
// transaction control. A second and a third Parse on the same executor follow.
TEST(IBSQLExec, ScriptBecomesEveryStatementItRuns) {
    IBExec e;
    e.Parse("CONNECT 'x.fdb' USER 'SYSDBA' PASSWORD 'pw';\n"
            "SET NAMES WIN1252;\n"
            "CREATE TABLE \"t\" (ID INTEGER);\n"
            "CREATE INDEX IX ON \"t\" (ID);\n"
            "ALTER INDEX IX INACTIVE;\n"
            "GRANT SELECT ON \"t\" TO PUBLIC;\n"
            "COMMENT ON TABLE \"t\" IS 'it''s';\n"
            "SET TERM ^ ;\n"
            "CREATE PROCEDURE P AS BEGIN END^\n"
            "CREATE PACKAGE PK AS BEGIN PROCEDURE Q; END^\n"
            "SET TERM ; ^\n"
            "EXECUTE PROCEDURE P;\n"
            "COMMIT;\n");
    // The streamed front() is only evaluated when the expectation fails, that is when Errors is
    // not empty, so it always has an element to read.
    EXPECT_TRUE(e.Errors.empty()) << e.Errors.front();
    // The SET TERM lines give no statement. EXECUTE PROCEDURE is a plain Statement with no object
    // name, and the Commit statement keeps its ";" while the others drop their terminator.
    EXPECT_EQ(e.Statements(), (Lines{"Connect x.fdb | CONNECT 'x.fdb' USER 'SYSDBA' PASSWORD 'pw'",
                                     "SetNames WIN1252 | SET NAMES WIN1252",
                                     "Statement t | CREATE TABLE \"t\" (ID INTEGER)",
                                     "Statement IX | CREATE INDEX IX ON \"t\" (ID)",
                                     "Statement IX | ALTER INDEX IX INACTIVE",
                                     "Statement t | GRANT SELECT ON \"t\" TO PUBLIC",
                                     "Description t | COMMENT ON TABLE \"t\" IS 'it''s'",
                                     "Procedure P | CREATE PROCEDURE P AS BEGIN END",
                                     "Package PK | CREATE PACKAGE PK AS BEGIN PROCEDURE Q; END",
                                     "Statement  | EXECUTE PROCEDURE P", "Commit  | COMMIT;"}));
    // Counting from 0, statement 6 is the COMMENT ON. Its DescriptionText has the doubled quote of
    // 'it''s' undone.
    EXPECT_EQ(e.Exec.Statements(6)->DescriptionText, "it's");
    // Without SET SQL DIALECT the script is dialect 3, as isql reads it.
    EXPECT_EQ(e.Exec.IBServerOptions.SQLDialect, 3);
    EXPECT_EQ(e.Exec.IBServerOptions.DBCharSet(), "WIN1252");
    EXPECT_EQ(e.Exec.ConnectionOptions.DatabaseName, "x.fdb");
    EXPECT_EQ(e.Exec.ConnectionOptions.Password, "pw");
    // Loading is bracketed in the log by these two lines.
    EXPECT_EQ(e.Log.front(), "Loading script...");
    EXPECT_EQ(e.Log.back(), "Script loaded.");

    // "CREATE TABLE;" has no name and is the one broken statement here. The dialect from SET SQL
    // DIALECT 1 replaces the 3 of the first script.
    e.Parse("SET SQL DIALECT 1;\nCREATE TABLE T (ID INTEGER);\nCREATE TABLE;\nCREATE TABLE U (ID INTEGER);\n");
    EXPECT_EQ(e.Exec.IBServerOptions.SQLDialect, 1);
    // A broken statement is reported and kept as a message; the others stay.
    EXPECT_EQ(e.Errors.size(), 1u);
    EXPECT_TRUE(e.Exec.MsgManager().HasErrors());
    EXPECT_EQ(e.Exec.StatementCount(), 3);

    // The objects a message was about lived only while the script was read: none is named after.
    e.Parse("SET TERM ^ ;\nCREATE PROCEDURE P AS BEGIN X = ; END^\n");
    ASSERT_TRUE(e.Exec.MsgManager().HasErrors());
    for (int i = 0; i < e.Exec.MsgManager().Count(); ++i) EXPECT_EQ(e.Exec.MsgManager().Items(i).DbObj, nullptr) << i;
}

// Statements Firebird 3's isql runs that change no schema object: an extraction reads them over
// (data changes are handed on as such), the executor gets every one but savepoints and isql's
// own commands (SHOW, OUTPUT); COMMIT and ROLLBACK end the data changes before them.
TEST(IBSQLExec, ServerAndTransactionStatementsAreReadNotRefused) {
    // The executor must give 19 statements. Savepoint lines, SHOW and OUTPUT give none, and the
    // rest give one each: 6 data and transaction statements, 12 user, mapping, shadow, filter and
    // role statements, and CREATE TABLE Z.
    const char* const script = "MERGE INTO T USING S ON T.ID = S.ID WHEN MATCHED THEN UPDATE SET A = S.A;\n"
                               "UPDATE OR INSERT INTO T (ID) VALUES (1) MATCHING (ID);\n"
                               "SAVEPOINT SP1;\nRELEASE SAVEPOINT SP1;\nROLLBACK;\nROLLBACK WORK TO SAVEPOINT SP1;\n"
                               "COMMIT RETAIN;\nCOMMIT WORK RETAIN;\nROLLBACK RETAIN;\nSHOW TABLE T;\nOUTPUT out.txt;\nOUTPUT;\n"
                               "CREATE USER U1 PASSWORD 'p';\nALTER USER U1 SET PASSWORD 'q';\nDROP USER U1;\n"
                               "CREATE MAPPING M1 USING PLUGIN SRP FROM ANY USER TO ROLE R1;\n"
                               "CREATE GLOBAL MAPPING M2 USING ANY PLUGIN FROM ANY USER TO USER;\n"
                               "CREATE OR ALTER USER U2 PASSWORD 'p';\n"
                               "CREATE SHADOW 1 'x.shd';\nDROP SHADOW 1;\n"
                               "DECLARE FILTER F1 INPUT_TYPE 1 OUTPUT_TYPE -4 ENTRY_POINT 'e' MODULE_NAME 'm';\n"
                               "DROP FILTER F1;\nALTER ROLE RDB$ADMIN SET AUTO ADMIN MAPPING;\n"
                               "ALTER ROLE RDB$ADMIN DROP AUTO ADMIN MAPPING;\n"
                               "CREATE TABLE Z (A INTEGER);\n";
    IBExec e;
    e.Parse(script);
    EXPECT_TRUE(e.Errors.empty()) << e.Errors.front();
    EXPECT_EQ(e.Statements().size(), 19u);
    // MERGE and UPDATE OR INSERT are both kept as Update statements on their target T.
    EXPECT_EQ(e.Statements().front(), "Update T | MERGE INTO T USING S ON T.ID = S.ID WHEN MATCHED THEN UPDATE SET A = S.A");
    EXPECT_EQ(e.Statements()[1], "Update T | UPDATE OR INSERT INTO T (ID) VALUES (1) MATCHING (ID)");
    const Lines statements = e.Statements();
    // Positions 2 to 5 are the ROLLBACK and the three RETAIN forms. ROLLBACK WORK TO SAVEPOINT,
    // listed between them in the script, is not among them.
    EXPECT_EQ(Lines(statements.begin() + 2, statements.begin() + 6),
              (Lines{"Commit  | ROLLBACK;", "Commit  | COMMIT RETAIN;", "Commit  | COMMIT WORK RETAIN;",
                     "Commit  | ROLLBACK RETAIN;"}));
    EXPECT_EQ(e.Statements().back(), "Statement Z | CREATE TABLE Z (A INTEGER)");

    TObjs objs;
    // The same script through the extraction reader must return an empty string and still yield
    // table Z, so none of these statements stops it.
    EXPECT_EQ(test::ReadWithBodies(objs, script, "x.sql"), "");
    EXPECT_NE(objs.FindTable("Z"), nullptr);
}

// Q strings (Firebird 3) hold quotes and terminators; the executor splits the script as isql does,
// whatever version it was set to.
TEST(IBSQLExec, QStringsStayInsideTheirStatement) {
    // The split must be the same on 2.5 as on 3: the version set does not change how Q strings are
    // read.
    for (TIBSQLServerVersionType version : {st_Firebird_25, st_Firebird_30}) {
        IBExec e(version);
        // q'{...}' holds a quote, "^" and ";", none of which may end the procedure under SET TERM
        // ^. Q'!a'!' and Q'(x')' use other delimiters around a quote.
        e.Parse("SET TERM ^ ;\n"
                "CREATE PROCEDURE P RETURNS (S VARCHAR(20)) AS BEGIN S = q'{it's ^ ;}' || Q'!a'!'; END^\n"
                "SET TERM ; ^\n"
                "SELECT Q'(x')' FROM RDB$DATABASE;\n");
        EXPECT_TRUE(e.Errors.empty()) << e.Errors.front();
        EXPECT_EQ(e.Statements(),
                  (Lines{"Procedure P | CREATE PROCEDURE P RETURNS (S VARCHAR(20)) AS BEGIN S = q'{it's ^ ;}' || Q'!a'!'; END",
                         "Select  | SELECT Q'(x')' FROM RDB$DATABASE"}));
    }
}

TEST(IBSQLExec, ExecuteStatementRunsOneStatementAndEndsItsTransaction) {
    IBExec e;
    // The four statements are added directly, with no script to parse. The connection fails any
    // text containing MISSING.
    TStatement* comment = e.Exec.AddComment("/* nothing */");
    TStatement* select = e.Exec.AddStatement("SELECT 1 FROM RDB$DATABASE", skSelect, "", dboUnknown, saNone);
    TStatement* package =
        e.Exec.AddStatement("CREATE PACKAGE PK AS BEGIN PROCEDURE Q; END", skPackage, "PK", dboPackage, saCreate);
    TStatement* failing = e.Exec.AddStatement("DROP TABLE MISSING", skStatement, "MISSING", dboTable, saDrop);
    e.Conn.FailOn = "MISSING";

    e.Exec.ExecuteStatement(comment);
    e.Exec.ExecuteStatement(select);
    // Neither the comment nor the SELECT reaches the connection: no connect, transaction or exec
    // call is recorded. Yet two queries were created, and both were freed again.
    EXPECT_TRUE(e.Conn.Calls.empty());
    EXPECT_EQ(e.Conn.QueriesCreated, 2);
    EXPECT_EQ(e.Conn.QueriesAlive, 0);

    e.Exec.ExecuteStatement(package);
    EXPECT_TRUE(package->Executed);
    // The first statement that runs connects, starts a transaction, executes, commits and at once
    // starts the next transaction.
    EXPECT_EQ(e.Conn.Calls, (Lines{"connect target.fdb", "start", "exec CREATE PACKAGE PK AS BEGIN PROCEDURE Q; END",
                                   "commit", "start"}));
    e.Conn.Calls.clear();
    e.Exec.ExecuteStatement(failing);
    EXPECT_FALSE(failing->Executed);
    EXPECT_EQ(e.Exec.ErrorCount, 1);
    EXPECT_EQ(failing->ErrorText, "failed: DROP TABLE MISSING");
    // A failed statement is rolled back and a new transaction started. The connection stays open,
    // Executed stays false, and ErrorCount counts the failure.
    EXPECT_EQ(e.Conn.Calls, (Lines{"exec DROP TABLE MISSING", "rollback", "start"}));
    EXPECT_TRUE(e.Conn.Connected);
    EXPECT_EQ(e.Conn.QueriesAlive, 0);

    // An executor with no connection reports through OnErrorMessage, naming its class and the name
    // set by SetName.
    TIBSQLExec unbound;
    unbound.SetName("Exec2");
    Lines errors;
    unbound.OnErrorMessage = [&](TObject*, const std::string& t) { errors.push_back(t); };
    unbound.ExecuteStatement(package);
    EXPECT_EQ(errors, (Lines{"TIBSQLExec(Exec2): Connection property not assigned."}));
}

TEST(IBSQLExec, DescriptionsAreSystemTableUpdatesBeforeFirebird3AndCommentsFromThere) {
    // What ran for the description of one object: the texts executed, with their parameters.
    auto run = [](IBExec& e, TDbObject Kind, const std::string& Name, const std::string& Owner,
                  const std::string& Text) {
        TStatement* st = e.Exec.AddStatement("DESCRIBE ...", skDescription, Name, Kind, saDescription, Owner);
        st->DescriptionText = Text;
        e.Conn.Calls.clear();
        e.Exec.ExecuteStatement(st);
        Lines executed;
        for (const std::string& call : e.Conn.Calls)
            if (call.rfind("exec ", 0) == 0) executed.push_back(call);
        return executed;
    };
    {
        IBExec e(st_Firebird_25);
        // On 2.5 a column's description is a parameterised update of rdb$relation_fields, with
        // CRLF line breaks. The owner is bound as TBLNAME and the name as FLDNAME.
        EXPECT_EQ(run(e, dboField, "NAME", "CUSTOMERS", "Name"),
                  (Lines{"exec update rdb$relation_fields\r\nset rdb$description = :DESCRIPTION\r\n"
                         "where Rdb$relation_name = :TBLNAME\r\nand Rdb$field_name = :FLDNAME "
                         "[DESCRIPTION=Name] [TBLNAME=CUSTOMERS] [FLDNAME=NAME]"}));
        // After the update the transaction is committed and restarted, so the last call is
        // "start".
        EXPECT_EQ(e.Conn.Calls.back(), "start");
        // A parameter's owner is its procedure, bound as OBJNAME in rdb$procedure_parameters.
        EXPECT_EQ(run(e, dboParam, "X", "P", "x"),
                  (Lines{"exec update rdb$procedure_parameters\r\nset rdb$description = :DESCRIPTION\r\n"
                         "where Rdb$procedure_name = :OBJNAME\r\nand Rdb$parameter_name = :FLDNAME "
                         "[DESCRIPTION=x] [OBJNAME=P] [FLDNAME=X]"}));
        EXPECT_EQ(e.Exec.ErrorCount, 0);
        // A kind without a system table has nothing to run: reported and rolled back.
        EXPECT_EQ(run(e, dboPackage, "PK", "", "x"), Lines{});
        EXPECT_EQ(e.Errors.back(), "No description statement for PK: description");
        EXPECT_EQ(e.Exec.ErrorCount, 1);
        EXPECT_EQ(e.Conn.Calls.back(), "start");
    }
    {
        // Firebird 3 refuses writes to its system tables: the description becomes a comment.
        IBExec e(st_Firebird_30);
        // On 3, the mixed-case name is quoted and the quote in the text doubled. A column is named
        // as owner.name.
        EXPECT_EQ(run(e, dboTable, "Mixed", "", "it's"), (Lines{"exec COMMENT ON TABLE \"Mixed\" IS 'it''s'"}));
        EXPECT_EQ(run(e, dboField, "NAME", "CUSTOMERS", "n"), (Lines{"exec COMMENT ON COLUMN CUSTOMERS.NAME IS 'n'"}));
        // A routine the catalogue does not hold as a procedure is a function.
        e.Conn.Results["SELECT 1 FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME = 'P'"] = {{{"CONSTANT", 1}}};
        EXPECT_EQ(run(e, dboProcedure, "P", "", "p"), (Lines{"exec COMMENT ON PROCEDURE P IS 'p'"}));
        EXPECT_EQ(run(e, dboProcedure, "F", "", "f"), (Lines{"exec COMMENT ON FUNCTION F IS 'f'"}));
        EXPECT_EQ(run(e, dboParam, "X", "F", "x"), (Lines{"exec COMMENT ON FUNCTION PARAMETER F.X IS 'x'"}));
        EXPECT_EQ(e.Exec.ErrorCount, 0);
        // A comment statement runs as written.
        TStatement* own = e.Exec.AddStatement("COMMENT ON PACKAGE PK IS 'k'", skDescription, "PK", dboPackage,
                                              saDescription);
        e.Conn.Calls.clear();
        e.Exec.ExecuteStatement(own);
        EXPECT_NE(std::find(e.Conn.Calls.begin(), e.Conn.Calls.end(), "exec COMMENT ON PACKAGE PK IS 'k'"),
                  e.Conn.Calls.end());
        EXPECT_TRUE(own->Executed);
        EXPECT_EQ(e.Exec.ErrorCount, 0);
    }
}

// The database's character set is set to UTF8 after parsing, so the script's SET NAMES applies
// only when it is run.
TEST(IBSQLExec, SetNamesChangesTheNextConnectOnly) {
    IBExec e;
    e.Parse("SET NAMES WIN1251;\nCREATE TABLE T (ID INTEGER);\n");
    e.Exec.IBServerOptions.SetDBCharSet("UTF8");
    // Execute runs the whole script and must succeed. The first error, if any, is shown.
    EXPECT_TRUE(e.Exec.Execute()) << (e.Errors.empty() ? "" : e.Errors.front());
    // After the run, the character set is the WIN1251 from SET NAMES, not the UTF8 set after
    // parsing.
    EXPECT_EQ(e.Exec.IBServerOptions.DBCharSet(), "WIN1251");
    // One connect for the whole run: SET NAMES does not force a second connection.
    EXPECT_EQ(std::count(e.Conn.Calls.begin(), e.Conn.Calls.end(), "connect target.fdb"), 1);
}

} // namespace
} // namespace qnl
