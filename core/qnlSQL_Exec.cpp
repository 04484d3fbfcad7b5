#include "core/qnlSQL_Exec.h"

#include "core/qnlClasses.h"
#include "core/qnlQuote.h"
#include "platform/Files.h"

#include <algorithm>
#include <stdexcept>

namespace qnl {

const char* StatementActionCaption(TStatementAction Action) {
    switch (Action) {
    case saCreate: return ": create";
    case saAlter: return ": alter";
    case saDrop: return ": drop";
    case saEmptyBody: return ": empty body";
    case saRestoreBody: return ": restore body";
    case saCreateEmpty: return ": create empty";
    case saEmptyBeforeDrop: return ": empty before drop";
    case saDescription: return ": description";
    case saInsert: return ": insert";
    case saUpdate: return ": update";
    case saDelete: return ": delete";
    default: return "";
    }
}

std::string TStatement::GetCaption() const {
    std::string caption = ObjName + StatementActionCaption(Action);
    if (ObjKind == dboField) caption = FieldName + " (" + ObjName + ")" + ": alter";
    if (caption.empty() && Lines.Count() > 0) caption = Lines[0];
    return caption;
}

std::string TStatement::Text() const {
    std::string text;
    if (!GivenText.empty()) {
        const std::vector<std::string> given = SplitLines(GivenText);
        bool same = static_cast<int>(given.size()) == Lines.Count();
        for (int i = 0; same && i < Lines.Count(); ++i) same = given[static_cast<size_t>(i)] == Lines[i];
        if (same) {
            text = GivenText;
            if (text.back() != '\n' && text.back() != '\r') text += "\r\n";
            return text;
        }
    }
    for (int i = 0; i < Lines.Count(); ++i) {
        text += Lines[i];
        text += "\r\n";
    }
    return text;
}

TCustomSQLExec::TCustomSQLExec(TComponent* AOwner) : TComponent(AOwner) {}

// A descendant that overrides ClearStatements calls it from its own destructor: by the time this
// one runs, only the base behaviour is left.
TCustomSQLExec::~TCustomSQLExec() { TCustomSQLExec::ClearStatements(); }

void TCustomSQLExec::DoLogNextLine(const std::string& Text) {
    if (OnLogNextLine) OnLogNextLine(this, Text);
}

void TCustomSQLExec::DoProgressUpdate(int Value, int MaxValue) {
    if (OnProgressUpdate) OnProgressUpdate(this, Value, MaxValue);
}

void TCustomSQLExec::DoErrorMessage(const std::string& ErrText) {
    if (OnErrorMessage)
        OnErrorMessage(this, ErrText);
    else
        ShowErrorText(ErrText);
    ++ErrorCount;
}

void TCustomSQLExec::DoStatementAdd(TStatement* St, bool& Accept) {
    if (OnStatementAdd) OnStatementAdd(St, Accept);
}

void TCustomSQLExec::DoBeforeStatementExecute(int Index) {
    if (OnBeforeStatementExecute) OnBeforeStatementExecute(this, Index);
}

void TCustomSQLExec::DoAfterStatementExecute(int Index) {
    if (OnAfterStatementExecute) OnAfterStatementExecute(this, Index);
}

std::unique_ptr<TStatement> TCustomSQLExec::CreateStatement() {
    std::unique_ptr<TStatement> st;
    if (OnStatementCreate) OnStatementCreate(this, st);
    if (!st) st = std::make_unique<TStatement>(this);
    return st;
}

void TCustomSQLExec::LoadScriptFromFile(const std::string& FileName) {
    if (OnLoadScript) {
        TStringList lines;
        ScriptFileName = FileName;
        // The handler says it loaded the file; what it left in the list of one it could not
        // load is no script.
        bool loaded = false;
        OnLoadScript(this, FileName, lines, loaded);
        if (loaded)
            ParseScript(lines);
        else
            RefuseLoad(FileName, "Script not load: ", "the load handler could not load it");
        return;
    }
    ScriptFileName.clear();
    std::string bytes;
    if (FileExists(FileName) && ReadFileBytes(FileName, bytes)) {
        ScriptFileName = FileName;
        LoadScriptFromStream(&bytes);
    } else {
        RefuseLoad(FileName, "File not found: ", "File not found");
    }
}

void TCustomSQLExec::RefuseLoad(const std::string& FileName, const std::string& Error, const std::string& Why) {
    ScriptFileName.clear();
    DoErrorMessage(Error + FileName);
    ClearStatements();
    SetLoadFailure("The script \"" + FileName + "\" was not loaded (" + Why + "): nothing was run.");
}

void TCustomSQLExec::LoadScriptFromStream(const std::string* Stream) {
    TStringList lines;
    if (Stream) lines.SetText(*Stream);
    ParseScript(lines);
}

TStatement* TCustomSQLExec::AddStatement(const std::string& Text, TStatementKind StatementKind,
                                         const std::string& ObjName, TDbObject ObjKind, TStatementAction Action,
                                         const std::string& FieldName, const std::string& Terminator) {
    if (Text.empty() && StatementKind != skComment) return nullptr;
    std::unique_ptr<TStatement> st = CreateStatement();
    st->Lines.SetText(Text);
    st->GivenText = Text;
    st->Kind = StatementKind;
    st->ObjName = ObjName;
    st->FieldName = FieldName;
    st->ObjKind = ObjKind;
    st->Action = Action;
    st->LineCount = st->Lines.Count();
    if (!Terminator.empty())
        st->Terminator = Terminator;
    else if (StatementKind != skComment)
        st->Terminator = GetStatementTerminator(ServerType);
    bool accept = true;
    DoStatementAdd(st.get(), accept);
    if (!accept) return nullptr;
    FStatements.push_back(std::move(st));
    return FStatements.back().get();
}

void TCustomSQLExec::ClearStatements() {
    FStatements.clear();
    FLoadFailure.clear();
}

void TCustomSQLExec::DeleteStatement(int Index) {
    if (Index < 0 || Index >= StatementCount()) return;
    FStatements.erase(FStatements.begin() + Index);
}

TStatement* TCustomSQLExec::AddDescription(TDbObj* Obj) {
    if (!Obj) return nullptr;
    // A column or parameter is named with its table, view or routine.
    std::string fieldName;
    if (Obj->Kind == dboField || Obj->Kind == dboParam)
        if (const TDescriptionSubject s = Obj->GetDescriptionSubject(); IsOwnedDescriptionClass(s.Class))
            fieldName = s.OwnerName;
    TStatement* st = AddStatement(Obj->GetDescriptionSQL(), skDescription, Obj->Name, Obj->Kind, saDescription, fieldName);
    if (st) st->DescriptionText = Obj->Description();
    return st;
}

bool TCustomSQLExec::Execute() {
    ErrorCount = 0;
    return true;
}

// ---- TSQLExec ----

namespace {

// Appends X to Target split at each CR LF, including the piece after the last one: a text that
// ends in CR LF leaves one empty line.
void WriteText(TStringList& Target, const std::string& X) {
    size_t start = 0;
    for (;;) {
        size_t p = X.find(CRLF, start);
        if (p == std::string::npos) {
            Target.Add(X.substr(start));
            return;
        }
        Target.Add(X.substr(start, p - start));
        start = p + 2;
    }
}

// Statements whose text holds PSQL: they run and render inside SET TERM blocks with "^" as their
// terminator. EXECUTE BLOCK is one of them, and so is a package created by a plain statement.
bool IsPSQLBlock(const TStatement& St) {
    switch (St.Kind) {
    case skProcedure:
    case skTrigger:
    case skPackage:
    case skExecuteBlock:
        return true;
    case skStatement:
        return St.ObjKind == dboPackage && St.Action == saCreate;
    default:
        return false;
    }
}

// A parameter named like H0000001A_00000010 refers to Length bytes at Offset of the blob file.
bool IsBlobReference(const std::string& Name) {
    return Name.size() == 18 && (Name[0] == 'H' || Name[0] == 'h') && Name[9] == '_';
}

uint32_t HexValue(const std::string& Text) {
    uint32_t v = 0;
    for (char c : Text) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            throw std::invalid_argument("'$" + Text + "' is not a valid integer value");
        v = v * 16 + static_cast<uint32_t>(d);
    }
    return v;
}
} // namespace

TSQLExec::TSQLExec(TComponent* AOwner) : TCustomSQLExec(AOwner) {}

TSQLExec::~TSQLExec() {
    // The query belongs to the connection's binding: it goes first, while the connection lives.
    Query.reset();
    ReleaseBlobFile();
    CurrentStatement = nullptr;
}

std::string TSQLExec::NoConnectionText() const { return ClassName() + "(" + Name() + "): Connection property not assigned."; }

std::string TSQLExec::StatementText(const TStatement& St) { return St.Text(); }

void TSQLExec::Notification(TComponent* AComponent, TOperation Operation) {
    TCustomSQLExec::Notification(AComponent, Operation);
    if (Operation == TOperation::opRemove && AComponent == FQNLConnection) {
        // A query outliving its connection would point into a freed binding.
        Query.reset();
        FQNLConnection = nullptr;
    }
}

void TSQLExec::SetQNLConnection(TQNLCustomConnection* Value) {
    if (Value == FQNLConnection) return;
    if (FQNLConnection) RemoveFreeNotification(FQNLConnection);
    FQNLConnection = Value;
    if (Value) Value->FreeNotification(this);
}

void TSQLExec::DoErrorMessage(const std::string& ErrText) {
    // A message whose raiser has no name begins with ": ": the statement it concerns takes
    // that place.
    const std::string text =
        CurrentStatement && ErrText.rfind(": ", 0) == 0 ? CurrentStatement->GetCaption() + ErrText : ErrText;
    if (CurrentStatement) CurrentStatement->ErrorText = text;
    TCustomSQLExec::DoErrorMessage(text);
}

std::string TSQLExec::QuoteName(const std::string& Name) {
    return QuoteNameForServer(Name, ServerType, IBServerOptions.SQLServerVersion, 3);
}

void TSQLExec::AssignOptionsToConnection() {
    if (!FQNLConnection) return;
    FQNLConnection->ConnectionOptions.Assign(ConnectionOptions);
    FQNLConnection->IBEngineOptions.Assign(IBServerOptions);
    FQNLConnection->MSSQLServerOptions.Assign(MSSQLServerOptions);
    FQNLConnection->MySQLServerOptions.Assign(MySQLServerOptions);
    FQNLConnection->ASAServerOptions.Assign(ASAServerOptions);
    FQNLConnection->ASEServerOptions.Assign(ASEServerOptions);
    FQNLConnection->OracleServerOptions.Assign(OracleServerOptions);
    FQNLConnection->PGSQLServerOptions.Assign(PGSQLServerOptions);
    FQNLConnection->DB2ServerOptions.Assign(DB2ServerOptions);
}

// ---- Writing statements ----

TStatement* TSQLExec::AddComment(const std::string& Text) {
    return AddStatement(Text, skComment, "/*  */", dboUnknown, saComment);
}

void TSQLExec::AddCommit() {
    if (ServerType == stASA)
        AddStatement("Commit Work\r\ngo", skCommit, "Commit Work", dboUnknown, saCommit);
    else
        AddStatement("COMMIT WORK;", skCommit, "COMMIT WORK", dboUnknown, saCommit);
}

void TSQLExec::AddConnect() {
    if (ServerType != stInterBase) return;
    if (IBServerOptions.IBCompareOptions.UseRECONNECT) {
        AddStatement("RECONNECT", skReConnect, "", dboUnknown, saNone);
        return;
    }
    std::string text = IBServerOptions.GetConnectStatement(ConnectionOptions);
    if (!text.empty()) AddStatement(text, skConnect, "", dboUnknown, saNone);
}

void TSQLExec::ClearStatements() {
    ConnectionOptions.Reset();
    IBServerOptions.Reset();
    MSSQLServerOptions.Reset();
    MySQLServerOptions.Reset();
    ASAServerOptions.Reset();
    ASEServerOptions.Reset();
    OracleServerOptions.Reset();
    PGSQLServerOptions.Reset();
    DB2ServerOptions.Reset();
    CurrentStatement = nullptr;
    TCustomSQLExec::ClearStatements();
}

void TSQLExec::DeleteStatement(int Index) {
    if (Index >= 0 && Index < StatementCount() && Statements(Index) == CurrentStatement) CurrentStatement = nullptr;
    TCustomSQLExec::DeleteStatement(Index);
}

// ---- Rendering ----

void TSQLExec::GetScriptText(TStringList& Target, bool SetLineNumbers) {
    Target.Clear();
    const bool ib = ServerType == stInterBase;
    bool inTerm = false;
    for (int i = 0; i < StatementCount(); ++i) {
        TStatement& st = *Statements(i);
        if (st.Skip) continue;
        const bool block = IsPSQLBlock(st);
        // A comment stays with the statement after it: it ends the block terminator when that
        // statement is no block, so that a warning is read with the statement it is about.
        bool endsTerm = !block && inTerm;
        if (endsTerm && st.Kind == skComment) {
            int next = i + 1;
            while (next < StatementCount() && (Statements(next)->Skip || Statements(next)->Kind == skComment)) ++next;
            endsTerm = next < StatementCount() && !IsPSQLBlock(*Statements(next));
        }
        if (block && !inTerm) {
            if (ib) WriteText(Target, "SET TERM ^ ;\r\n");
            inTerm = true;
        } else if (endsTerm) {
            if (ib) WriteText(Target, "SET TERM ; ^\r\n");
            inTerm = false;
        }
        if (SetLineNumbers) st.LineIndex = Target.Count();

        const std::string text = StatementText(st);
        const std::string trimmed = Trim(text);
        if (block) {
            if (ib)
                WriteText(Target, text + "^" + CRLF);
            else if (ServerType == stOracle)
                WriteText(Target, text + "/" + CRLF);
            else
                WriteText(Target, trimmed + GetStatementTerminator(ServerType));
        } else if (st.Kind == skDescription) {
            WriteText(Target, trimmed + ";" + CRLF);
        } else if (st.ObjKind == dboView) {
            if (ib && st.Lines.Count() == 1) {
                WriteText(Target, trimmed + GetStatementTerminator(stInterBase));
            } else {
                WriteText(Target, trimmed);
                WriteText(Target, GetStatementTerminator(ServerType));
            }
        } else {
            switch (st.Kind) {
            case skConnect:
            case skCreateDb:
            case skSet:
            case skStatement:
            case skSetNames:
            case skCharSet:
            case skSqlDialect:
                WriteText(Target, trimmed + st.Terminator);
                break;
            case skReConnect:
            case skBlobFile:
            case skInsert:
            case skUpdate:
            case skDelete:
            case skSelect:
                WriteText(Target, trimmed + GetStatementTerminator(ServerType));
                break;
            default:  // Commit, Comment: their text is complete as it stands
                WriteText(Target, trimmed);
                break;
            }
        }

        if (ib && IBServerOptions.IBCompareOptions.GenerateCOMMIT &&
            (st.Kind == skStatement || st.Kind == skProcedure || st.Kind == skTrigger || st.Kind == skDescription ||
             st.Kind == skPackage))
            WriteText(Target, inTerm ? "COMMIT WORK ^" : "COMMIT WORK;");
    }
    if (inTerm && ib) WriteText(Target, "SET TERM ; ^\r\n");
}

// ---- Running ----

bool TSQLExec::IsConnected() {
    if (!FQNLConnection) return false;
    bool connected = false;
    Guarded([&] { connected = FQNLConnection->GetConnected(); });
    return connected;
}

bool TSQLExec::InTransaction() {
    if (!FQNLConnection) return false;
    bool active = false;
    Guarded([&] { active = FQNLConnection->InTransaction(); });
    return active;
}

void TSQLExec::ReleaseBlobFile() {
    BlobBuffer.reset();
    BlobStream.reset();
}

void TSQLExec::LogConnected() {
    // The database the connection went to, which its binding may have chosen over the options.
    DoLogNextLine("Connect: \"" +
                  (FQNLConnection ? FQNLConnection->ConnectionOptions.DatabaseName : ConnectionOptions.DatabaseName) +
                  "\"");
    if (ServerType == stInterBase) {
        std::string line = "Dialect: " + std::to_string(IBServerOptions.SQLDialect) + ".";
        if (!IBServerOptions.DBCharSet().empty()) line += " DBCharSet: " + IBServerOptions.DBCharSet() + ".";
        DoLogNextLine(line);
    }
}

bool TSQLExec::Execute() {
    bool result = true;
    ErrorCount = 0;
    CurrentStatement = nullptr;
    FConnectFailed = false;
    FFatalError = false;
    // What a failed load left is not the script the caller meant to run, nor is nothing; a
    // script read for another server than the one it runs on is first read for that one.
    if (!LoadFailure().empty() && !ReadScriptForServer()) {
        DoErrorMessage(LoadFailure());
        DoLogNextLine("< Script not executed: nothing was changed >");
        return false;
    }
    if (StatementCount() == 0) {
        DoLogNextLine("Update script is empty.");
        return true;
    }
    if (!FQNLConnection) {
        DoErrorMessage(NoConnectionText());
        return false;
    }
    // Unknown until asked: a connection whose state cannot be read is not disconnected afterwards.
    bool wasConnected = true;
    bool started = Guarded([&] {
        ConnectionOptions.Assign(FQNLConnection->ConnectionOptions);
        wasConnected = FQNLConnection->GetConnected();
        Query = FQNLConnection->CreateQuery(this);
    });
    // Checked before anything runs: a script that cannot run as written changes nothing.
    const bool refused = started && !ScriptCanRun();
    if (refused) {
        DoLogNextLine("< Script not executed: nothing was changed >");
        result = false;
    } else if (started) {
        DoLogNextLine("Updating target database...");
        DoProgressUpdate(0, StatementCount() - 1);
        for (int i = 0; i < StatementCount(); ++i) {
            if (!result && BreakOnError) {
                DoLogNextLine("< Break on Error! >");
                break;
            }
            if (AbortRequested) {
                DoLogNextLine("< Script execution aborted! >");
                result = false;
                break;
            }
            DoBeforeStatementExecute(i);
            if (i >= StatementCount()) break;  // a handler may have shortened the list
            TStatement* st = Statements(i);
            if (!st->Skip) {
                bool ok = false;
                Guarded([&] { ok = ExecStatement(st); });
                result = result && ok;
                // A database that cannot be reached is not tried again for every statement.
                if (FConnectFailed) {
                    DoLogNextLine("< Break: no connection to the database! >");
                    break;
                }
                // Nor one that failed for good: on a full disk, each further write attempt can
                // make the engine overwrite pages it did not mean to, the header among them. The
                // open transaction went with it.
                if (FFatalError) {
                    DropLostTransaction();
                    DoLogNextLine("< Break: the database cannot go on! >");
                    break;
                }
            } else if (GetFullLog()) {
                DoLogNextLine("< Skipping statement >:");
                for (int l = 0; l < st->Lines.Count(); ++l) DoLogNextLine("// " + st->Lines[l]);
            } else {
                DoLogNextLine("< Skipping statement >: " + st->GetCaption());
            }
            DoProgressUpdate(i, StatementCount() - 1);
            DoAfterStatementExecute(i);
            ProcessAppMessages();
        }
    } else {
        result = false;
    }
    CurrentStatement = nullptr;
    ReleaseBlobFile();
    if (FQNLConnection) EndWork(!wasConnected);
    if (refused) {
        // Said above.
    } else if (ErrorCount > 0) {
        DoLogNextLine("< Script executed: " + std::to_string(ErrorCount) + " errors... >");
        result = false;
    } else if (result) {
        DoLogNextLine("< Script executed succesfully! >");
    }
    Query.reset();
    return result;
}

void TSQLExec::ExecuteStatement(TStatement* St) {
    if (!St) return;
    if (!FQNLConnection) {
        DoErrorMessage(NoConnectionText());
        return;
    }
    FFatalError = false;
    if (!Query) Guarded([&] { Query = FQNLConnection->CreateQuery(this); });
    bool connected = false;
    if (!IsConnected()) connected = Guarded([&] { FQNLConnection->SetConnected(true); });
    Guarded([&] { ExecStatement(St); });
    if (FFatalError) DropLostTransaction();
    if (FQNLConnection) EndWork(connected);
    CurrentStatement = nullptr;
    ReleaseBlobFile();
    Query.reset();
}

bool SendsTextToTheDatabase(TStatementKind Kind) {
    switch (Kind) {
    case skStatement:
    case skProcedure:
    case skTrigger:
    case skDescription:
    case skInsert:
    case skUpdate:
    case skDelete:
    case skExecuteBlock:
    case skPackage:
        return true;
    default:
        return false;
    }
}

bool TSQLExec::ExecStatement(TStatement* St) {
    CurrentStatement = St;
    if (!St) return true;
    if (!FQNLConnection) {
        DoErrorMessage(NoConnectionText());
        return false;
    }
    // A failed connect is reported here; the statement then reports the lost connection, and
    // Execute stops.
    if (SendsTextToTheDatabase(St->Kind) && !IsConnected()) {
        Guarded([&] { FQNLConnection->SetConnected(true); });
        if (!IsConnected()) FConnectFailed = true;
    }
    if (GetFullLog()) {
        DoLogNextLine("< Exec SQL >:");
        DoLogNextLine(Trim(StatementText(*St)));
    } else {
        DoLogNextLine("< Exec SQL >: " + St->GetCaption());
    }
    // A connect that fails (its message said so) leaves nothing to run on: no later statement
    // tries it again.
    const auto connects = [this](bool Ok) {
        if (!IsConnected()) FConnectFailed = true;
        return Ok;
    };
    switch (St->Kind) {
    case skConnect: return connects(ExecConnect());
    case skReConnect: return connects(ExecReConnect());
    case skCreateDb: return connects(ExecCreateDatabase());
    case skSet: return ServerType == stOracle ? ExecSQL() : true;
    case skBlobFile: return ExecBlobFile();
    case skStatement:
    case skProcedure:
    case skTrigger:
    case skPackage:
    case skExecuteBlock:
        return ExecSQL();
    case skDescription: return ExecDescription();
    case skCommit: return ExecTransactionEnd();
    case skInsert:
    case skUpdate:
    case skDelete:
        return ExecDML();
    default:  // Comment, SetNames, CharSet, SqlDialect, Select
        return true;
    }
}

namespace {

bool IsRollback(const std::string& Text) { return UpperCase(Trim(Text)).rfind("ROLLBACK", 0) == 0; }

// EXECUTE PROCEDURE and EXECUTE BLOCK change data in a transaction the run commits at once.
bool CommitsItsDataChanges(const TStatement& St, const std::string& Text) {
    return St.Kind == skExecuteBlock || (St.Kind == skStatement && UpperCase(Trim(Text)).rfind("EXECUTE", 0) == 0);
}

} // namespace

bool TSQLExec::ExecTransactionEnd() {
    TStatement* st = CurrentStatement;
    if (!st || !FQNLConnection) return true;
    if (!IsRollback(StatementText(*st))) {
        CommitDataChanges();
        return true;
    }
    if (InTransaction()) Guarded([&] { FQNLConnection->Rollback(); });
    for (const std::string& caption : FUncommitted) DoLogNextLine("< Rolled back by the script >: " + caption);
    FUncommitted.clear();
    return true;
}

bool TSQLExec::ScriptCanRun() {
    std::vector<std::string> reasons = RollbackRefusals();
    const std::vector<std::string> rows = RowsRefusingNotNull();
    reasons.insert(reasons.end(), rows.begin(), rows.end());
    const std::vector<std::string> keys = RowsBreakingConstraints();
    reasons.insert(reasons.end(), keys.begin(), keys.end());
    for (const std::string& r : reasons) DoErrorMessage(r);
    return reasons.empty();
}

std::vector<std::string> TSQLExec::RollbackRefusals() {
    std::vector<std::string> reasons;
    // The data changes since the last COMMIT or ROLLBACK: still open, and committed on the way.
    std::vector<std::string> open, committed;
    for (int i = 0; i < StatementCount(); ++i) {
        const TStatement& st = *Statements(i);
        if (st.Skip) continue;
        const std::string text = StatementText(st);
        switch (st.Kind) {
        case skInsert:
        case skUpdate:
        case skDelete: open.push_back(st.GetCaption()); break;
        case skCommit:
            if (IsRollback(text) && !committed.empty()) {
                std::string list;
                for (const std::string& c : committed) list += (list.empty() ? "" : ", ") + c;
                reasons.push_back("The script's ROLLBACK (statement " + std::to_string(i + 1) + ") would not undo " +
                                  list + ": the run commits them before it (each DDL statement, EXECUTE PROCEDURE "
                                         "and EXECUTE BLOCK runs in a transaction of its own).");
            }
            open.clear();
            committed.clear();
            break;
        case skConnect:
        case skReConnect:
        case skCreateDb:
            open.clear();
            committed.clear();
            break;
        default:
            if (!SendsTextToTheDatabase(st.Kind)) break;
            if (CommitsItsDataChanges(st, text)) open.push_back(st.GetCaption());
            committed.insert(committed.end(), open.begin(), open.end());
            open.clear();
            break;
        }
    }
    return reasons;
}

// One query of the checks made before a run: true where it finds a row, whose values Row (when
// given) then names. A query the server cannot run is no answer: Failure gets its message, and
// the run is refused. The connection lost meanwhile is left to the run, which reports it itself.
bool TSQLExec::CheckFindsRow(const std::string& Sql, std::string* Row, std::string& Failure) {
    bool found = false;
    try {
        if (!FQNLConnection->InTransaction()) FQNLConnection->StartTransaction();
        Query->Close();
        Query->ClearSQL();
        Query->SetParamCheck(false);
        Query->SetSQLText(Sql);
        Query->Open();
        found = !Query->GetEof();
        if (TQNLFields* fields = found && Row ? Query->GetFields() : nullptr)
            for (int f = 0; f < fields->Count(); ++f) {
                // Written as SQL writes the value: a text in quotes, so that '-' or ' ' shows.
                const TQNLValue value = fields->Fields(f)->AsVariant();
                *Row += (Row->empty() ? "" : ", ") + fields->Fields(f)->FieldName() + " = " +
                        (value.IsNull() ? std::string("NULL") : value.IsString() ? QuotedStr(value.AsString()) : value.AsString());
            }
        Query->Close();
        Query->ClearSQL();
    } catch (const std::exception& e) {
        // The server's message on one line, its parts as it gives them.
        if (!FQNLConnection->IsFatalError(e))
            for (const char ch : Trim(e.what()))
                if (ch != '\r') Failure += ch == '\n' ? ' ' : ch;
        found = false;
        Guarded([&] {
            Query->Close();
            Query->ClearSQL();
        });
    } catch (...) {
        Failure = "Unknown error.";
        found = false;
    }
    return found;
}

// Reads the target for each check, in a transaction of its own unless one is open: the reasons
// Reason gives (an empty one where the target holds no such row). A target that cannot be
// reached is reported by the run itself.
template <class Check, class ReasonOf>
std::vector<std::string> TSQLExec::ReasonsOfRows(const std::vector<Check>& Checks, ReasonOf Reason) {
    std::vector<std::string> reasons;
    if (Checks.empty() || !Query) return reasons;
    if (!IsConnected()) Guarded([&] { FQNLConnection->SetConnected(true); });
    if (!IsConnected()) return reasons;
    const bool ownTransaction = !InTransaction();
    for (const Check& c : Checks) {
        std::string row;
        std::string reason = Reason(c, &row);
        if (!reason.empty()) reasons.push_back(std::move(reason));
    }
    Guarded([&] { Query->SetParamCheck(true); });
    if (ownTransaction && InTransaction()) Guarded([&] { FQNLConnection->Commit(); });
    return reasons;
}

std::vector<std::string> TSQLExec::RowsRefusingNotNull() {
    std::vector<TNullCheck> checks;
    for (int i = 0; i < StatementCount(); ++i) {
        if (Statements(i)->Skip) continue;
        for (const TNullCheck& c : Statements(i)->NullChecks)
            if (std::none_of(checks.begin(), checks.end(), [&](const TNullCheck& k) {
                    return k.Table == c.Table && k.Column == c.Column && k.AnyRow == c.AnyRow;
                }))
                checks.push_back(c);
    }
    return ReasonsOfRows(checks, [&](const TNullCheck& c, std::string*) {
        std::string failure;
        const bool found = CheckFindsRow("SELECT 1 FROM " + QuoteName(c.Table) +
                                             (c.AnyRow ? std::string() : " WHERE " + QuoteName(c.Column) + " IS NULL"),
                                         nullptr, failure);
        if (!failure.empty())
            return "Cannot check " + std::string(c.AnyRow ? "whether table " + c.Table + " holds rows"
                                                          : "column " + c.Table + "." + c.Column + " for NULL") +
                   " before the run: " + failure;
        if (!found) return std::string();
        if (c.AnyRow)
            return "Table " + c.Table + " holds rows, and the script adds its column " + c.Column +
                   " as NOT NULL without a value for them: the server would refuse it.";
        return "Column " + c.Table + "." + c.Column +
               " holds NULL in rows, and the script makes it NOT NULL without a value for them: the "
               "server would refuse it.";
    });
}

std::vector<std::string> TSQLExec::RowsBreakingConstraints() {
    // One constraint may be checked at several statements (a key in force under a fill, then
    // dropped and added back after others), each over the rows as the script has made them by
    // then: every such reading counts, and the first that finds a row names it.
    std::vector<TRowCheck> checks;
    for (int i = 0; i < StatementCount(); ++i) {
        if (Statements(i)->Skip) continue;
        for (const TRowCheck& c : Statements(i)->RowChecks)
            if (!c.Query.empty() && std::none_of(checks.begin(), checks.end(),
                             [&](const TRowCheck& k) { return k.What == c.What && k.Query == c.Query; }))
                checks.push_back(c);
    }
    std::vector<std::string> broken;
    return ReasonsOfRows(checks, [&](const TRowCheck& c, std::string* Row) {
        if (std::find(broken.begin(), broken.end(), c.What) != broken.end()) return std::string();
        std::string failure;
        const bool found = CheckFindsRow(c.Query, Row, failure);
        if (!failure.empty()) {
            broken.push_back(c.What);
            return "Cannot check " + c.What + " over the rows of table " + c.Table + " before the run: " + failure;
        }
        if (!found) return std::string();
        broken.push_back(c.What);
        return "Table " + c.Table + " holds a row that breaks " + c.What + " (" + *Row +
               ") as the script makes it: the server would refuse it.";
    });
}

void TSQLExec::CommitDataChanges() {
    if (!FQNLConnection || !InTransaction()) {
        FUncommitted.clear();
        return;
    }
    if (Guarded([&] { FQNLConnection->Commit(); })) {
        FUncommitted.clear();
        return;
    }
    RollbackAfterFailure();
    ReportLostDataChanges();
}

void TSQLExec::RollbackAfterFailure() {
    if (!InTransaction()) return;
    if (!FFatalError) {
        Guarded([&] { FQNLConnection->Rollback(); });
        return;
    }
    // The attachment is gone or the database takes no write: the rollback is only the client's
    // leave of the transaction, and its failure no news.
    try {
        FQNLConnection->Rollback();
    } catch (...) {
    }
}

void TSQLExec::DropLostTransaction() {
    RollbackAfterFailure();
    ReportLostDataChanges();
}

void TSQLExec::EndWork(bool Disconnect) {
    // After a fatal error nothing more is written: the lost transaction was ended without a
    // commit, and a database the run connected is let go without one (its orderly close fails
    // on a lost attachment and ends in the forced close, which is no news either).
    if (!FFatalError) CommitDataChanges();
    if (!Disconnect || !FQNLConnection) return;
    if (!FFatalError) {
        Guarded([&] { FQNLConnection->SetConnected(false); });
        return;
    }
    RollbackAfterFailure();
    try {
        FQNLConnection->SetConnected(false);
    } catch (...) {
    }
}

void TSQLExec::ReportLostDataChanges() {
    for (const std::string& caption : FUncommitted) DoLogNextLine("< Rolled back >: " + caption);
    ErrorCount += static_cast<int>(FUncommitted.size());
    FUncommitted.clear();
}

bool TSQLExec::ExpectConnected() {
    if (IsConnected()) return true;
    DoErrorMessage("Disconnected from database...");
    return false;
}

bool TSQLExec::ExecSQL() {
    if (!ExpectConnected()) return false;
    TStatement* st = CurrentStatement;
    if (!st) return true;
    if (!Query) Guarded([&] { Query = FQNLConnection->CreateQuery(this); });
    if (!Query) {
        DoErrorMessage(ClassName() + "(" + Name() + "): Connection did not create a query.");
        return false;
    }
    // The data changes before it are committed first: a failing DDL statement rolls back its
    // own transaction only.
    CommitDataChanges();
    if (FFatalError) return false;
    bool ok = Guarded([&] {
        if (!FQNLConnection->InTransaction() && ServerType != stMSSQL && ServerType != stASE)
            FQNLConnection->StartTransaction();
        Query->SetParamCheck(false);
        if (TQNLParams* params = Query->GetParams()) params->Clear();
        std::string text = StatementText(*st);
        if (ServerType == stOracle && (st->Kind == skProcedure || st->Kind == skTrigger)) {
            std::string lf;
            for (size_t i = 0; i < text.size(); ++i)
                if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf += text[i];
            text = lf + "/";
        }
        Query->AddSQL(text);
        Query->ExecQuery();
        Query->ClearSQL();
        if (FQNLConnection->InTransaction()) FQNLConnection->Commit();
    });
    if (!ok) RollbackAfterFailure();
    if (Query)
        Guarded([&] {
            Query->ClearSQL();
            Query->SetParamCheck(true);
        });
    return ok;
}

bool TSQLExec::ExecDML() {
    TStatement* st = CurrentStatement;
    if (!st) return true;
    if (!FQNLConnection) {
        DoErrorMessage(NoConnectionText());
        return false;
    }
    if (!ExpectConnected()) return false;
    if (!Query) Guarded([&] { Query = FQNLConnection->CreateQuery(this); });
    if (!Query) {
        DoErrorMessage(ClassName() + "(" + Name() + "): Connection did not create a query.");
        return false;
    }
    bool filled = true;
    bool ok = Guarded([&] {
        if (!FQNLConnection->InTransaction()) FQNLConnection->StartTransaction();
        Query->SetParamCheck(true);
        if (TQNLParams* params = Query->GetParams()) params->Clear();
        Query->AddSQL(StatementText(*st));
        TQNLParams* params = Query->GetParams();
        if (params && params->Count() > 0) filled = FillParams();
        // A value that could not be loaded would be written as something else: not run.
        if (filled) Query->ExecQuery();
        Query->ClearSQL();
    });
    ok = ok && filled;
    if (ok) {
        FUncommitted.push_back(st->GetCaption());
    } else if (ServerType != stInterBase && InTransaction()) {
        // Elsewhere a failed statement may spoil its whole transaction: it is rolled back, and
        // with it the data changes before it. Firebird undoes the failing statement alone, so
        // what ran before it stays and is committed later.
        Guarded([&] { FQNLConnection->Rollback(); });
        ReportLostDataChanges();
    }
    if (Query)
        Guarded([&] {
            Query->ClearSQL();
            Query->SetParamCheck(true);
        });
    // Data changes are committed before the next DDL statement or at the end of the run.
    return ok;
}

void TSQLExec::GetParamValue(TQNLParam* Param) {
    if (!Param) return;
    Param->Clear();
    if (OnGetParamValue) OnGetParamValue(this, Param);
}

bool TSQLExec::FillParams() {
    TQNLParams* params = Query ? Query->GetParams() : nullptr;
    if (!params || params->Count() == 0) return true;
    return Guarded([&] {
        for (int i = 0; i < params->Count(); ++i) {
            TQNLParam* p = params->Items(i);
            if (!BlobStream || !IsBlobReference(p->Name())) {
                GetParamValue(p);
                continue;
            }
            uint32_t offset = HexValue(p->Name().substr(1, 8));
            uint32_t length = HexValue(p->Name().substr(10, 8));
            if (!BlobBuffer) BlobBuffer = std::make_unique<std::string>();
            BlobStream->clear();
            BlobStream->seekg(offset);
            p->DataType = TQNLDataType::Blob;
            BlobBuffer->clear();
            if (length != 0) {
                BlobBuffer->resize(length);
                BlobStream->read(BlobBuffer->data(), static_cast<std::streamsize>(length));
                if (!*BlobStream || BlobStream->gcount() != static_cast<std::streamsize>(length))
                    throw std::runtime_error("Stream read error");
            }
            p->LoadFromStream(*BlobBuffer);
            BlobBuffer->clear();
        }
    });
}

bool TSQLExec::UpdateDescription() { return ExecSQL(); }

bool TSQLExec::ExecDescription() {
    if (GetFullLog()) {
        DoLogNextLine("< Update Description >:");
        if (CurrentStatement) DoLogNextLine(StatementText(*CurrentStatement));
    } else {
        DoLogNextLine("<Update Description>");
    }
    return UpdateDescription();
}

bool TSQLExec::ExecConnect() {
    if (!FQNLConnection) return false;
    CommitDataChanges();
    std::string named;  // the database the statement names
    bool ok = Guarded([&] {
        if (FQNLConnection->GetConnected()) FQNLConnection->SetConnected(false);
        if (CurrentStatement && CurrentStatement->Kind == skConnect) {
            ParseConnectText(StatementText(*CurrentStatement));
            named = ConnectionOptions.DatabaseName;
        }
        AssignOptionsToConnection();
        FQNLConnection->SetConnected(true);
    });
    if (!ok) return false;
    // A binding may report a failed connect itself instead of throwing.
    if (!ExpectConnected()) return false;
    LogConnected();
    // A binding whose database object decides where it connects does not follow the statement:
    // the statements after it run on the database connected.
    const std::string& connected = FQNLConnection->ConnectionOptions.DatabaseName;
    if (!named.empty() && named != connected)
        DoLogNextLine("< CONNECT not followed >: \"" + named + "\"; the script runs on \"" + connected + "\".");
    return true;
}

bool TSQLExec::ExecReConnect() {
    if (!FQNLConnection) return false;
    CommitDataChanges();
    bool ok = Guarded([&] {
        DoLogNextLine("ReConnect...");
        FQNLConnection->SetConnected(false);
        AssignOptionsToConnection();
        FQNLConnection->SetConnected(true);
    });
    return ok && ExpectConnected();
}

bool TSQLExec::ExecCreateDatabase() {
    if (!FQNLConnection) return false;
    CommitDataChanges();
    bool created = false;
    bool ok = Guarded([&] {
        FQNLConnection->SetConnected(false);
        AssignOptionsToConnection();
        created = FQNLConnection->CreateDatabase();
        if (created) FQNLConnection->SetConnected(true);
    });
    if (!ok) return false;
    if (!created) {
        DoErrorMessage("Cann't create database.");
        return false;
    }
    return ExpectConnected();
}

bool TSQLExec::ExecBlobFile() {
    // A new blob file replaces the last one; a failed one leaves none open, so no value is
    // read from the wrong file.
    ReleaseBlobFile();
    if (!CurrentStatement) return true;
    BlobFileName = CurrentStatement->ObjName;
    std::string name = BlobFileName;
    if (ExtractFilePath(name).empty()) {
        if (ScriptFileName.empty()) {
            DoErrorMessage("ScriptFileName not specified (for BlobFile).");
            return false;
        }
        name = ExtractFilePath(ScriptFileName) + name;
    }
    if (!FileExists(name)) {
        DoErrorMessage("BlobFile not found: " + name);
        return false;
    }
    return Guarded([&] {
        auto stream = std::make_unique<std::ifstream>(name, std::ios::binary);
        if (!stream->is_open()) throw std::runtime_error("Cannot open file \"" + name + "\".");
        BlobStream = std::move(stream);
        BlobBuffer = std::make_unique<std::string>();
    });
}

void TSQLExec::Connect() {
    if (!FQNLConnection) {
        DoErrorMessage(NoConnectionText());
        return;
    }
    if (IsConnected()) Guarded([&] { FQNLConnection->SetConnected(false); });
    AssignOptionsToConnection();
    if (!Guarded([&] { FQNLConnection->SetConnected(true); })) return;
    if (ExpectConnected()) LogConnected();
}

void TSQLExec::Disconnect() {
    if (!FQNLConnection || !IsConnected()) return;
    CommitDataChanges();
    Guarded([&] {
        DoLogNextLine("Disconnect: \"" + FQNLConnection->ConnectionOptions.DatabaseName + "\"");
        FQNLConnection->SetConnected(false);
    });
}

} // namespace qnl
