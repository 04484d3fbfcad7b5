#pragma once
// Script statements and the executor base: the one interface through which every pass and
// schema object writes the update script (the list order is the script order); and the generic
// executor that renders the list for every dialect and runs it through the abstract connection.
#include "core/qnlDBEngine.h"
#include "core/qnlDBOptions.h"
#include "core/qnlMsgManager.h"
#include "core/qnlTypes.h"

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qnl {

class TCustomSQLExec;

// The statement kinds whose text goes to the database; the others (connect, set, comment,
// commit, select) have nothing to send on their own.
bool SendsTextToTheDatabase(TStatementKind Kind);

class TDbObj;

// What a statement does to its object; the captions appear in the execution log.
using TStatementAction = uint8_t;
inline constexpr TStatementAction saNone = 0;
inline constexpr TStatementAction saCreate = 1;
inline constexpr TStatementAction saAlter = 2;
inline constexpr TStatementAction saDrop = 3;
inline constexpr TStatementAction saEmptyBody = 4;
inline constexpr TStatementAction saRestoreBody = 5;
inline constexpr TStatementAction saCreateEmpty = 6;
inline constexpr TStatementAction saEmptyBeforeDrop = 7;
inline constexpr TStatementAction saConnectSet = 8;
inline constexpr TStatementAction saCommit = 9;
inline constexpr TStatementAction saComment = 10;
inline constexpr TStatementAction saDescription = 11;
inline constexpr TStatementAction saInsert = 12;
inline constexpr TStatementAction saUpdate = 13;
inline constexpr TStatementAction saDelete = 14;

// The caption suffix of an action (": create", ...); empty for actions without one.
const char* StatementActionCaption(TStatementAction Action);

// A column the target must hold without NULL before a statement that makes it NOT NULL with no
// value for such rows can run; for a NOT NULL column added without a default, its table must
// hold no row.
struct TNullCheck {
    std::string Table;
    std::string Column;
    // The column is added: every row of the table would need a value.
    bool AnyRow = false;
};

// A key, unique key, foreign key, check or unique index that the target's rows must keep for a
// statement to run: one that adds it, or one that gives rows a value its columns hold. What names
// it as a refusal says ("constraint UQ_T", "unique index UX_T"). Query selects the first row that
// would break it, by the values that row shows it (none where the rows keep it).
struct TRowCheck {
    std::string What;
    std::string Table;
    std::string Query;
};

class TStatement : public TObject {
public:
    explicit TStatement(TCustomSQLExec* AOwner) : Owner(AOwner) {}
    std::string ClassName() const override { return "TStatement"; }

    TCustomSQLExec* Owner;
    TStringList Lines;
    // The text as AddStatement was given it, line breaks and all: Lines have lost them, and a
    // literal that spans lines must reach the server with the ones it was given. Text answers
    // it while Lines still hold its lines.
    std::string GivenText;
    TStatementKind Kind = skStatement;
    int LineIndex = 0;
    int LineCount = 0;
    bool Skip = false;
    TDbObject ObjKind = dboUnknown;
    TStatementAction Action = saNone;
    std::string ObjName;
    std::string FieldName;
    std::string DescriptionText;
    std::string ErrorText;
    std::string Terminator;
    // Set once the statement has run on its own (ExecuteStatement of a dialect's executor).
    bool Executed = false;
    // What the target's rows must satisfy for the server to take the statement; the executor
    // checks them all before it runs the first statement.
    std::vector<TNullCheck> NullChecks;
    std::vector<TRowCheck> RowChecks;

    std::string GetCaption() const;
    // The text to send: GivenText while Lines hold its lines, else Lines; with a line break
    // after the last line.
    std::string Text() const;
};

using TStatementExecuteEvent = std::function<void(TObject* Sender, int index)>;
// A handler may hand back its own statement object; the executor then owns it.
using TStatementCreateEvent = std::function<void(TObject* Sender, std::unique_ptr<TStatement>& Statement)>;
using TStatementAddEvent = std::function<void(TStatement* st, bool& Accept)>;

class TCustomSQLExec : public TComponent {
public:
    explicit TCustomSQLExec(TComponent* AOwner = nullptr);
    ~TCustomSQLExec() override;
    std::string ClassName() const override { return "TCustomSQLExec"; }

    std::string SchemaName;
    std::string ScriptFileName;
    bool BreakOnError = false;
    int ErrorCount = 0;
    TServerType ServerType = stNone;

    TLogNextLineEvent OnLogNextLine;
    TProgressUpdateEvent OnProgressUpdate;
    TErrorMessageEvent OnErrorMessage;
    TStatementExecuteEvent OnBeforeStatementExecute;
    TStatementExecuteEvent OnAfterStatementExecute;
    TStatementCreateEvent OnStatementCreate;
    TStatementAddEvent OnStatementAdd;
    TLoadScriptEvent OnLoadScript;

    TMsgManager& MsgManager() { return FMsgManager; }

    virtual void DoLogNextLine(const std::string& Text);
    virtual void DoProgressUpdate(int Value, int MaxValue);
    virtual void DoErrorMessage(const std::string& ErrText);
    virtual bool GetFullLog() { return FFullLog; }
    virtual void DoStatementAdd(TStatement* St, bool& Accept);
    virtual void DoBeforeStatementExecute(int Index);
    virtual void DoAfterStatementExecute(int Index);
    virtual std::unique_ptr<TStatement> CreateStatement();
    virtual void SetSchemaName(const std::string& Name) { SchemaName = Name; }
    virtual void Connect() {}
    virtual void Disconnect() {}
    virtual void ExecuteStatement(TStatement* /*St*/) {}
    // A file that cannot be read (missing, a folder), or one an OnLoadScript handler did not
    // load (it leaves Loaded false), leaves no statement and the load's failure (LoadFailure):
    // the script loaded before it is not run in its place.
    virtual void LoadScriptFromFile(const std::string& FileName);
    // The text of a stream; nullptr parses an empty script.
    virtual void LoadScriptFromStream(const std::string* Stream);
    virtual void ParseScript(TStringList& /*Lines*/) {}
    virtual TStatement* AddStatement(const std::string& Text, TStatementKind StatementKind, const std::string& ObjName,
                                     TDbObject ObjKind, TStatementAction Action, const std::string& FieldName = {},
                                     const std::string& Terminator = {});
    virtual TStatement* AddComment(const std::string& /*Text*/) { return nullptr; }
    virtual void AddConnect() {}
    virtual void ParseConnectText(const std::string& /*Text*/) {}
    virtual void ClearStatements();
    virtual void DeleteStatement(int Index);
    virtual void AddCommit() {}
    virtual TStatement* AddDescription(TDbObj* Obj);
    virtual void GetScriptText(TStringList& /*Strings*/, bool /*SetLineNumbers*/) {}
    virtual bool Execute();

    TStatement* Statements(int Index) const { return FStatements.at(static_cast<size_t>(Index)).get(); }
    int StatementCount() const { return static_cast<int>(FStatements.size()); }
    // Why the last load of a script left nothing fit to run, as the refusal of a run says it;
    // empty when it loaded (and after ClearStatements).
    const std::string& LoadFailure() const { return FLoadFailure; }

protected:
    bool FFullLog = false;
    // Appends a statement that bypasses AddStatement (descendants' own kinds of entries).
    void AppendStatement(std::unique_ptr<TStatement> St) { FStatements.push_back(std::move(St)); }
    void SetLoadFailure(const std::string& Text) { FLoadFailure = Text; }

private:
    // A load that failed: Error and the file's name reported, nothing left to run.
    void RefuseLoad(const std::string& FileName, const std::string& Error, const std::string& Why);

    std::string FLoadFailure;
    TMsgManager FMsgManager;
    std::vector<std::unique_ptr<TStatement>> FStatements;
};

using TGetParamValueEvent = std::function<void(TObject* Sender, TQNLParam* Param)>;

// The generic script executor: renders the statement list as script text with the dialect's
// terminators (SET TERM blocks around InterBase/Firebird bodies), and runs it statement by
// statement through QNLConnection: each DDL statement in a transaction of its own, data changes
// gathered in one transaction that is committed before the next DDL statement and at the end,
// errors counted, an optional stop at the first error, and a summary line. A data change the
// log shows as executed is in the database, or is logged as rolled back and counted as an error.
// Every operation reports through DoErrorMessage; nothing throws out of Execute or
// ExecuteStatement.
class TSQLExec : public TCustomSQLExec {
public:
    explicit TSQLExec(TComponent* AOwner = nullptr);
    ~TSQLExec() override;
    std::string ClassName() const override { return "TSQLExec"; }

    // The script's own settings; CONNECT, RECONNECT and CREATE DATABASE statements hand them to
    // the connection.
    TConnectionOptions ConnectionOptions;
    TIBSQLExecOptions IBServerOptions;
    TMSSQLServerOptions MSSQLServerOptions;
    TMySQLServerOptions MySQLServerOptions;
    TASAServerOptions ASAServerOptions;
    TASEServerOptions ASEServerOptions;
    TOracleServerOptions OracleServerOptions;
    TPGSQLServerOptions PGSQLServerOptions;
    TDB2ServerOptions DB2ServerOptions;

    // The query of the current run (created by Execute or ExecuteStatement, freed at their end).
    std::unique_ptr<TQNLQuery> Query;
    std::string BlobFileName;
    // The blob file of the last "BlobFile" statement of the run and the scratch buffer for one value.
    std::unique_ptr<std::ifstream> BlobStream;
    std::unique_ptr<std::string> BlobBuffer;
    // The statement being run; nullptr outside a run.
    TStatement* CurrentStatement = nullptr;
    TGetParamValueEvent OnGetParamValue;

    TQNLCustomConnection* QNLConnection() const { return FQNLConnection; }

    void DoErrorMessage(const std::string& ErrText) override;
    void Connect() override;
    void Disconnect() override;
    void ExecuteStatement(TStatement* St) override;
    TStatement* AddComment(const std::string& Text) override;
    void AddConnect() override;
    void ClearStatements() override;
    void DeleteStatement(int Index) override;
    void AddCommit() override;
    // Clears Target and renders every statement not marked Skip; with SetLineNumbers each
    // statement's LineIndex becomes the 0-based index of its first text line in Target.
    void GetScriptText(TStringList& Target, bool SetLineNumbers) override;
    bool Execute() override;

    virtual std::string QuoteName(const std::string& Name);
    virtual void SetQNLConnection(TQNLCustomConnection* Value);
    virtual void AssignOptionsToConnection();
    virtual bool UpdateDescription();
    virtual bool FillParams();
    virtual bool ExecConnect();
    virtual bool ExecReConnect();
    virtual bool ExecCreateDatabase();
    virtual bool ExecDescription();
    virtual bool ExecBlobFile();
    virtual bool ExecDML();
    // COMMIT commits the data changes run since the last commit; ROLLBACK rolls them back.
    virtual bool ExecTransactionEnd();
    virtual bool ExecSQL();
    virtual void GetParamValue(TQNLParam* Param);
    virtual bool ExecStatement(TStatement* St);
    // Reads a script whose load failed again, where the version of the server the connection
    // reaches (connected for it, and let go again) is not the one it was read with: true when
    // it then reads whole. The generic executor keeps no script to read again.
    virtual bool ReadScriptForServer() { return false; }

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

    // Runs Action and answers true; an exception is reported with DoErrorMessage and answers false
    // (one the connection calls fatal also sets FFatalError).
    template <typename F>
    bool Guarded(F&& Action);
    // GetConnected of the connection; false (reported) when there is none or it throws.
    bool IsConnected();
    // Reports "Disconnected from database..." and answers false when not connected.
    bool ExpectConnected();
    bool InTransaction();
    // Text of the statement (TStatement::Text).
    static std::string StatementText(const TStatement& St);
    void LogConnected();
    void ReleaseBlobFile();
    std::string NoConnectionText() const;
    // Commits the open transaction and with it the data changes run in it; when the commit
    // fails, they are lost and reported (ReportLostDataChanges).
    void CommitDataChanges();
    // Logs each data change of the transaction just rolled back and counts it as an error.
    void ReportLostDataChanges();
    // Rolls back the transaction a failure left open; after a fatal error without a word, as the
    // server has nothing more to say of it.
    void RollbackAfterFailure();
    // After a fatal error: the open transaction is lost with its data changes; it is ended
    // without a commit and each of them is reported rolled back.
    void DropLostTransaction();
    // The end of a run: the data changes committed (none after a fatal error), then, when
    // Disconnect is set, the database let go.
    void EndWork(bool Disconnect);
    // Before anything runs: the reasons the script cannot run as written, each reported; true
    // when there is none. A ROLLBACK that would not undo data changes the run commits before
    // it (before a DDL statement, or with EXECUTE PROCEDURE or EXECUTE BLOCK, which run in a
    // transaction of their own), and rows of the target that a statement making a column NOT
    // NULL would refuse, or that break a constraint a statement adds or keeps.
    bool ScriptCanRun();
    // One reason per ROLLBACK that would not undo the data changes the run commits before it.
    std::vector<std::string> RollbackRefusals();
    // Reads the target: one reason per column whose NULL rows (per table whose rows) a
    // statement's NullChecks name.
    std::vector<std::string> RowsRefusingNotNull();
    // Reads the target: one reason per constraint that a row breaks, of those a statement's
    // RowChecks name.
    std::vector<std::string> RowsBreakingConstraints();
    bool CheckFindsRow(const std::string& Sql, std::string* Row, std::string& Failure);
    template <class Check, class ReasonOf>
    std::vector<std::string> ReasonsOfRows(const std::vector<Check>& Checks, ReasonOf Reason);

private:
    TQNLCustomConnection* FQNLConnection = nullptr;
    // Captions of the data changes run in the open transaction and not committed yet.
    std::vector<std::string> FUncommitted;
    // A statement of the running Execute could not connect: the run stops after it.
    bool FConnectFailed = false;
    // A call of the running Execute failed with an error the connection calls fatal: the run
    // stops after the statement.
    bool FFatalError = false;
};

template <typename F>
bool TSQLExec::Guarded(F&& Action) {
    try {
        Action();
        return true;
    } catch (const std::exception& e) {
        if (FQNLConnection && FQNLConnection->IsFatalError(e)) FFatalError = true;
        DoErrorMessage(e.what());
    } catch (...) {
        DoErrorMessage("Unknown error.");
    }
    return false;
}

} // namespace qnl
