#include "client/pFIBScripter.h"

#include "client/IB_Intf.h"
#include "client/StrUtil.h"
#include "client/fib.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

namespace qnl {

namespace {


// The lines of a file, read a block at a time as it arrives (a pipe gives what was written so
// far); CR LF, LF and CR end a line, as when a whole file is loaded, and each line comes with
// the break that ended it, so that the text reaches the server as the file has it. A file that
// begins with the UTF-16 LE byte order mark is read as UTF-8.
class TLineReader {
public:
    explicit TLineReader(const std::string& FileName) : FFile(::open(FileName.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~TLineReader() {
        if (FFile >= 0) ::close(FFile);
    }
    TLineReader(const TLineReader&) = delete;
    TLineReader& operator=(const TLineReader&) = delete;
    bool IsOpen() const { return FFile >= 0; }
    // False once the file is exhausted. Break is empty for a last line that has none.
    bool Next(std::string& Line, std::string_view& Break) {
        for (;;) {
            const size_t end = FBuffer.find_first_of("\r\n", FScan);
            // A CR at the end of the buffer may be the first half of CR LF.
            if (end != std::string::npos && (FBuffer[end] == '\n' || end + 1 < FBuffer.size() || FEof)) {
                Line.assign(FBuffer, FPos, end - FPos);
                FPos = end + 1;
                Break = FBuffer[end] == '\n' ? "\n" : "\r";
                if (FBuffer[end] == '\r' && FPos < FBuffer.size() && FBuffer[FPos] == '\n') {
                    ++FPos;
                    Break = "\r\n";
                }
                FScan = FPos;
                return true;
            }
            if (FEof) {
                if (FPos >= FBuffer.size()) return false;
                Line.assign(FBuffer, FPos, std::string::npos);
                FPos = FScan = FBuffer.size();
                Break = {};
                return true;
            }
            // What was searched holds no break (but the CR that ends it): a long line that comes
            // in many reads is searched once, not again from its start after each read.
            FScan = (end == std::string::npos ? FBuffer.size() : end) - FPos;
            FBuffer.erase(0, FPos);
            FPos = 0;
            Fill();
        }
    }

private:
    void Fill() {
        char block[65536];
        ssize_t got;
        do {
            got = ::read(FFile, block, sizeof block);
        } while (got < 0 && errno == EINTR);
        if (got < 0) throw Exception(std::string("Can't read script file: ") + std::strerror(errno));
        if (got == 0) FEof = true;
        std::string bytes(block, static_cast<size_t>(got));
        if (FFirst && (got > 0 || FEof)) {
            // The mark may come in two reads from a pipe; one byte waits for the next.
            if (!FEof && FPending.size() + bytes.size() < 2) {
                FPending += bytes;
                return;
            }
            bytes = FPending + bytes;
            FPending.clear();
            FFirst = false;
            FUtf16 = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                     static_cast<unsigned char>(bytes[1]) == 0xFE;
            if (FUtf16) bytes.erase(0, 2);
        }
        if (!FUtf16) {
            FBuffer += bytes;
            return;
        }
        // Whole code units only, and never the first half of a surrogate pair.
        FPending += bytes;
        size_t take = FPending.size() & ~size_t{1};
        if (!FEof && take >= 2 && (static_cast<unsigned char>(FPending[take - 1]) & 0xFC) == 0xD8) take -= 2;
        FBuffer += Utf16LeToUtf8(FPending.substr(0, take));
        FPending.erase(0, take);
    }

    int FFile;
    std::string FBuffer, FPending;
    size_t FPos = 0;    // where the next line starts in FBuffer
    size_t FScan = 0;   // where the search for its break goes on
    bool FEof = false, FFirst = true, FUtf16 = false;
};

// The lines with the breaks that ended them in the script, without one after the last.
std::string JoinLines(const TStringList& Lines) {
    std::string text;
    for (int i = 0; i < Lines.Count(); ++i) {
        if (i) text += Lines.LineBreak(i - 1);
        text += Lines[i];
    }
    return text;
}

// The words of a statement: quoted texts ('...' or "...", doubled quotes inside) are one word
// with their quotes; others end at a blank, "," or ";". End holds where each word ends.
struct TWords {
    std::vector<std::string> Words;
    std::vector<size_t> End;
};

TWords SplitWords(const std::string& Text) {
    TWords result;
    size_t i = 0;
    while (i < Text.size()) {
        if (IsScriptBlank(Text[i]) || Text[i] == ',' || Text[i] == ';') {
            ++i;
            continue;
        }
        const size_t start = i;
        if (Text[i] == '\'' || Text[i] == '"') {
            const char q = Text[i++];
            while (i < Text.size()) {
                if (Text[i] == q && i + 1 < Text.size() && Text[i + 1] == q) {
                    i += 2;
                } else if (Text[i++] == q) {
                    break;
                }
            }
        } else {
            while (i < Text.size() && !IsScriptBlank(Text[i]) && Text[i] != ',' && Text[i] != ';') ++i;
        }
        result.Words.push_back(Text.substr(start, i - start));
        result.End.push_back(i);
    }
    return result;
}

std::string Unquote(const std::string& Word) {
    if (Word.size() < 2 || (Word.front() != '\'' && Word.front() != '"') || Word.back() != Word.front()) return Word;
    const char q = Word.front();
    std::string result;
    for (size_t i = 1; i + 1 < Word.size(); ++i) {
        result += Word[i];
        if (Word[i] == q && Word[i + 1] == q) ++i;
    }
    return result;
}

// An object name as the catalogue holds it: a quoted name as written, any other upper-cased.
std::string CatalogueName(const std::string& Word) {
    return !Word.empty() && Word.front() == '"' ? Unquote(Word) : UpperCase(Word);
}

bool Is(const std::vector<std::string>& Words, size_t Index, const char* Keyword) {
    return Index < Words.size() && SameText(Words[Index], Keyword);
}

// A hexadecimal number of a blob file parameter; false when the text is not one.
bool ParseHex(const std::string& Text, int64_t& Value) {
    if (Text.empty() || Text.size() > 15) return false;
    Value = 0;
    for (char c : Text) {
        const char u = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
        if (c >= '0' && c <= '9')
            Value = Value * 16 + (c - '0');
        else if (u >= 'A' && u <= 'F')
            Value = Value * 16 + (u - 'A' + 10);
        else
            return false;
    }
    return true;
}

[[noreturn]] void ScriptError(const std::string& Text) { throw Exception("Parse script error.\r\n" + Text); }

const char* ExistsQuery(const std::string& Kind) {
    static const std::pair<const char*, const char*> queries[] = {
        {"DOMAIN", "select RDB$FIELD_TYPE    FROM RDB$FIELDS    WHERE RDB$FIELD_NAME=:NAME"},
        {"EXCEPTION", "SELECT RDB$EXCEPTION_NAME FROM RDB$EXCEPTIONS WHERE  RDB$EXCEPTION_NAME=:NAME"},
        {"GENERATOR", "SELECT RDB$GENERATOR_NAME FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME=:NAME "},
        {"PROCEDURE", "SELECT RDB$PROCEDURE_NAME FROM  RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME=:NAME"},
        {"ROLE", "SELECT RDB$ROLE_NAME FROM RDB$ROLES WHERE RDB$ROLE_NAME =:NAME "},
        {"TABLE", "SELECT REL.RDB$RELATION_NAME FROM RDB$RELATIONS REL WHERE REL.RDB$RELATION_NAME=:NAME  and "
                  "REL.RDB$VIEW_BLR is null"},
        {"TRIGGER", "SELECT T.RDB$TRIGGER_NAME    from RDB$TRIGGERS T    WHERE T.RDB$TRIGGER_NAME=:NAME"},
        {"UDF", "SELECT RDB$FUNCTION_NAME FROM RDB$FUNCTIONS WHERE  RDB$FUNCTION_NAME=:NAME"},
        {"VIEW", "SELECT REL.RDB$RELATION_NAME FROM RDB$RELATIONS REL WHERE REL.RDB$RELATION_NAME=:NAME  and NOT "
                 "REL.RDB$VIEW_BLR is null"},
    };
    for (const auto& [kind, sql] : queries)
        if (SameText(Kind, kind)) return sql;
    return nullptr;
}

constexpr const char* ExecBlockHead = "EXECUTE BLOCK AS BEGIN";
constexpr int64_t ExecBlockMaxStatements = 255;
constexpr int64_t ExecBlockMaxLength = 65532;

bool IsDMLKind(uint8_t Kind) { return Kind == sskDML || Kind == sskInsert || Kind == sskReinsert; }

} // namespace

TpFIBScripter::TpFIBScripter(TComponent* AOwner)
    : TComponent(AOwner), FInternalTransaction(std::make_unique<TpFIBTransaction>()),
      FQuery(std::make_unique<TpFIBQuery>()) {
    // Statements reach the server with the script's own line breaks.
    FScript.SetKeepLineBreaks(true);
    FScript.OnChange = [this] { ScriptChanged(); };
    FQuery->SetTransaction(FInternalTransaction.get());
    ListenTo(FInternalTransaction.get(), true);
    FClientLibrary = DefaultClientLibraryName;
}

TpFIBScripter::~TpFIBScripter() {
    if (FDatabase) FDatabase->RemoveFreeNotification(this);
    if (FTransaction) {
        FTransaction->RemoveFreeNotification(this);
        ListenTo(FTransaction, false);
    }
    FQuery.reset();
    ListenTo(FInternalTransaction.get(), false);
    FInternalTransaction.reset();
    FOwnDatabase.reset();
}

void TpFIBScripter::ScriptChanged() {
    FParsed = false;
    FStatements.clear();
    FDirectives.clear();
}

TFIBTransaction& TpFIBScripter::TransactionInUse() const {
    return FTransaction ? *FTransaction : *FInternalTransaction;
}

void TpFIBScripter::SetDatabase(TFIBDatabase* Value) {
    if (Value == FDatabase) return;
    if (TransactionInUse().Active()) CommitInUse();
    FReconnectWords.clear();
    if (FDatabase) FDatabase->RemoveFreeNotification(this);
    std::unique_ptr<TpFIBDatabase> old;
    if (FOwnDatabase && Value != FOwnDatabase.get()) old = std::move(FOwnDatabase);
    FDatabase = Value;
    if (FDatabase) FDatabase->FreeNotification(this);
    FInternalTransaction->SetDefaultDatabase(Value);
    if (FTransaction) FTransaction->SetDefaultDatabase(Value);
    FQuery->SetDatabase(Value);
    FQuery->SetTransaction(&TransactionInUse());
    old.reset();
}

void TpFIBScripter::SetTransaction(TFIBTransaction* Value) {
    if (Value == FTransaction) return;
    if (FTransaction) {
        FTransaction->RemoveFreeNotification(this);
        ListenTo(FTransaction, false);
    }
    FTransaction = Value;
    if (FTransaction) {
        FTransaction->FreeNotification(this);
        ListenTo(FTransaction, true);
        if (FTransaction->DefaultDatabase() != FDatabase) FTransaction->SetDefaultDatabase(FDatabase);
    }
    FQuery->SetTransaction(&TransactionInUse());
}

void TpFIBScripter::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation != TOperation::opRemove) return;
    if (AComponent == FDatabase) {
        FDatabase = nullptr;
        FQuery->SetDatabase(nullptr);
    }
    if (AComponent == FTransaction) {
        FTransaction = nullptr;
        FQuery->SetTransaction(FInternalTransaction.get());
    }
}

void TpFIBScripter::Define(const std::string& Name) {
    const std::string name = UpperCase(Trim(Name));
    if (!name.empty() && FDefines.IndexOf(name) < 0) FDefines.Add(name);
}

void TpFIBScripter::Undefine(const std::string& Name) {
    const int i = FDefines.IndexOf(UpperCase(Trim(Name)));
    if (i >= 0) FDefines.Delete(i);
}

void TpFIBScripter::Parse(const std::string& Terminator) {
    FConnects = FHasDML = FHasOther = false;
    FClientLibrary = DefaultClientLibraryName;
    std::string terminator = Terminator;
    FParsed = false;
    FParser.ParseScript(FScript, terminator, true, FDirectives, FStatements);
    FParsed = true;
    FConnects = FParser.HasConnect();
    FHasDML = FParser.HasDML();
    FHasOther = FParser.HasOther();
}

int TpFIBScripter::StatementCount() {
    if (!FParsed) Parse();
    return static_cast<int>(FStatements.size());
}

TStringList TpFIBScripter::GetStatement(int No) {
    if (!FParsed) Parse();
    if (No < 1 || No > static_cast<int>(FStatements.size()))
        throw Exception("Statement \xE2\x84\x96" + std::to_string(No) + " don't exist");
    const TStatementDesc& s = FStatements[static_cast<size_t>(No - 1)];
    return ScriptText(FScript, s.StartPos, s.EndPos);
}

// --- Runs ------------------------------------------------------------------------------------

void TpFIBScripter::ExecuteScript(int FromStatement) {
    FReinsertHeadKnown = false;
    FStop = false;
    FStopPosition = 0;
    if (!FParsed) Parse();
    FSQLDialect = 3;
    FNames.clear();
    // Conditions are evaluated afresh in each run: defines and server facts may have changed.
    for (TDirectiveDesc& d : FDirectives) d.State = 0;
    const TRun saved = FRun;
    FRun = {&FScript, &FStatements, &FDirectives};
    ++FRunDepth;
    try {
        RefreshServerFacts();
        RunStatements(FromStatement, FStatements.size());
        CheckBatchClosed("");
        FlushExecBlock();
    } catch (...) {
        FRun = saved;
        if (--FRunDepth == 0) FinishRun(true);
        throw;
    }
    FRun = saved;
    if (--FRunDepth == 0) FinishRun(false);
}

void TpFIBScripter::ExecuteFromFile(const std::string& FileName, const std::string& Terminator) {
    std::error_code ec;
    std::string path = std::filesystem::weakly_canonical(std::filesystem::absolute(FileName, ec), ec).string();
    if (path.empty()) path = FileName;
    if (std::find(FInputFiles.begin(), FInputFiles.end(), path) != FInputFiles.end())
        throw Exception("INPUT of '" + FileName + "' refused: the file is already being run (it includes itself)");
    if (static_cast<int>(FInputFiles.size()) >= MaxInputDepth)
        throw Exception("INPUT of '" + FileName + "' refused: more than " + std::to_string(MaxInputDepth) +
                        " files nested");
    if (std::filesystem::is_directory(FileName, ec)) throw Exception("Can't open script file '" + FileName + "'");
    TLineReader reader(FileName);
    if (!reader.IsOpen()) throw Exception("Can't open script file '" + FileName + "'");

    FReinsertHeadKnown = false;
    FStop = false;
    FStopPosition = 0;
    const TRun saved = FRun;
    FInputFiles.push_back(path);
    ++FRunDepth;
    try {
        RefreshServerFacts();
        // Each line is parsed once, as it is read; the statements it completes run at once (a
        // conditional block's once its {$ENDIF} is read), and the lines before the first one
        // still needed are let go.
        TStringList piece;
        TScriptMap statements;
        TDirectivesMap directives;
        TpFIBScriptParser parser;
        parser.BeginParse(piece, Terminator, directives, statements);
        int done = 0;   // statements of the file that left the map
        // Runs what is ready after Parse; a parse error is raised once the statements complete
        // before it have run, unless one of them stopped the run.
        const auto step = [&](auto&& Parse) {
            std::exception_ptr error;
            try {
                Parse();
            } catch (const Exception& e) {
                error = std::make_exception_ptr(Exception(e.Message() + "\r\nFile '" + FileName + "'"));
            }
            const size_t ready = parser.ReadyCount();
            FRun = {&piece, &statements, &directives, parser.LineBase(), done};
            RunStatements(1, ready);
            if (error && !FStop) std::rethrow_exception(error);
            done += static_cast<int>(ready);
            parser.DropDone(piece, ready);
        };
        std::string line;
        std::string_view lineBreak;
        while (!FStop && reader.Next(line, lineBreak)) {
            const int added = piece.Add(line);
            if (!lineBreak.empty()) piece.SetLineBreak(added, lineBreak);
            step([&] { parser.ContinueParse(); });
        }
        // The end of the input: a statement still open was cut (a file copied in part, a writer
        // that died), and what it says is not what its author meant: "DELETE FROM T" cut before
        // its WHERE would empty the table. It is not run but reported, as isql reports it.
        if (!FStop)
            step([&] {
                const size_t count = statements.size();
                const bool cut = parser.CompleteCount() < count;
                const int line = cut ? parser.LineBase() + statements.back().StartPos.Line + 1 : 0;
                // The parser says first what it finds wrong in the cut text (a literal never
                // closed, with its place); closed or not, the cut statement then leaves the map.
                parser.FinishParse(true);
                if (!cut) return;
                if (statements.size() == count) statements.pop_back();
                ScriptError("Expected end of statement, encountered EOF\r\nLine :" + std::to_string(line));
            });
        CheckBatchClosed("\r\nFile '" + FileName + "'");
        // Stopped at the last statement read so far: the position names the file's next
        // statement, as a whole script's run would, and none (0) when the one that stopped was
        // the last. Nothing more runs; lines that fail to parse count as a next statement.
        if (FStop && FStopPosition == 0) {
            bool next = parser.CompleteCount() > 0;
            try {
                while (!next && reader.Next(line, lineBreak)) {
                    piece.Add(line);
                    parser.ContinueParse();
                    next = parser.CompleteCount() > 0;
                    parser.DropDone(piece, 0);
                }
                if (!next) {
                    parser.FinishParse(true);
                    next = parser.CompleteCount() > 0;
                }
            } catch (const Exception&) {
                next = true;
            }
            if (next) FStopPosition = done + 1;
        }
        FlushExecBlock();
    } catch (...) {
        FRun = saved;
        FInputFiles.pop_back();
        if (--FRunDepth == 0) FinishRun(true);
        throw;
    }
    FRun = saved;
    FInputFiles.pop_back();
    if (--FRunDepth == 0) FinishRun(false);
}

void TpFIBScripter::RunStatements(int From, size_t To) {
    const TScriptMap& map = *FRun.Statements;
    for (size_t i = static_cast<size_t>(std::max(From, 1) - 1); i < std::min(To, map.size()); ++i) {
        if (FStop) {
            if (FStopPosition == 0) FStopPosition = static_cast<int>(i) + 1 + FRun.NumberOffset;
            return;
        }
        const TStatementDesc& desc = map[i];
        const TStringList text = ScriptText(*FRun.Lines, desc.StartPos, desc.EndPos);
        if (desc.Kind == sskBatchStart) {
            FBatchMode = true;
            FBatchLine = desc.StartPos.Line + 1 + FRun.LineOffset;
            FBatch.clear();
        } else if (desc.Kind == sskBatchExecute) {
            FBatchMode = false;
            RunBatch(desc.StartPos.Line + 1 + FRun.LineOffset);
        } else if (FBatchMode) {
            FBatch.push_back({static_cast<int>(i) + 1 + FRun.NumberOffset, desc.StartPos.Line + 1 + FRun.LineOffset, desc, text});
        } else {
            ExecuteStatement(text, desc, desc.StartPos.Line + 1 + FRun.LineOffset, static_cast<int>(i) + FRun.NumberOffset);
        }
    }
}

void TpFIBScripter::FinishRun(bool Failed) {
    // A transaction no longer active that still holds counted work ended without the run's
    // commit: it went with its lost connection.
    DropPendingIfLost();
    FBlock.clear();
    FBlockLength = 0;
    FBatchMode = false;
    FBatch.clear();
    // Each step guarded: a later one must run even when an earlier one fails; the first
    // failure is raised at the end unless the run failed already.
    std::exception_ptr first;
    const auto step = [&](auto&& F) {
        try {
            F();
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    };
    const auto endTransaction = [&] {
        if (!TransactionInUse().Active()) return;
        if (Failed)
            RollbackInUse();
        else
            CommitInUse();
    };
    if (FForcedWritesOff) {
        FForcedWritesOff = false;
        if (FDatabase && FDatabase->Connected()) {
            step(endTransaction);
            step([&] {
                DisconnectDatabase();
                FDatabase->DBParams().SetValue("force_write", "1");
                FDatabase->DBParams().SetValue("no_reserve", "0");
                ConnectDatabase();
            });
        }
    }
    if (FOwnDatabase) {
        step(endTransaction);
        step([&] { SetDatabase(nullptr); });
        FOwnDatabase.reset();
    }
    FBlobFile.reset();
    if (first && !Failed) std::rethrow_exception(first);
}

// --- Connections -----------------------------------------------------------------------------

TFIBDatabase& TpFIBScripter::NeedDatabase() {
    if (!FDatabase) {
        auto own = std::make_unique<TpFIBDatabase>();
        own->SynchronizeTime = false;
        own->SaveAliasParamsAfterConnect = false;
        TpFIBDatabase* db = own.get();
        SetDatabase(db);
        FOwnDatabase = std::move(own);
    }
    return *FDatabase;
}

void TpFIBScripter::StartTransactionIfNeeded() {
    TFIBTransaction& tr = TransactionInUse();
    if (tr.DefaultDatabase() != FDatabase && FDatabase) tr.SetDefaultDatabase(FDatabase);
    if (!tr.Active()) tr.StartTransaction();
}

void TpFIBScripter::CommitInUse() {
    try {
        TransactionInUse().Commit();
    } catch (const EFIBError&) {
        DropPendingIfLost();
        throw;
    }
    FPendingCount = 0;
    FPendingRows = 0;
}

void TpFIBScripter::RollbackInUse() {
    TransactionInUse().Rollback();
    DropPending();
}

void TpFIBScripter::DropPending() {
    FExecutedCount -= FPendingCount;
    FRowsAffected -= FPendingRows;
    FPendingCount = 0;
    FPendingRows = 0;
}

void TpFIBScripter::DropPendingIfLost() {
    if (!TransactionInUse().Active()) DropPending();
}

void TpFIBScripter::ListenTo(TFIBTransaction* Tr, bool Listen) {
    const TEndTrEvent event(this, &TpFIBScripter::TransactionEnded);
    if (Listen)
        Tr->AddEndEvent(event, tekAfterEnd);
    else
        Tr->RemoveEndEvent(event, tekAfterEnd);
}

void TpFIBScripter::TransactionEnded(TFIBTransaction* Sender, TTransactionAction Action, bool Force) {
    if (Sender != &TransactionInUse()) return;
    if (Action == TARollback || Action == TARollbackRetaining) {
        DropPending();
    } else if (!Force) {
        // Committed: the counts hold it for good.
        FPendingCount = 0;
        FPendingRows = 0;
    }
}

void TpFIBScripter::CommitIfActive() {
    if (FQuery->Open()) FQuery->Close();
    if (TransactionInUse().Active()) CommitInUse();
}

void TpFIBScripter::DisconnectDatabase() {
    CommitIfActive();
    if (FDatabase && FDatabase->Connected()) FDatabase->Close();
    if (FDatabase && !FReconnectWords.empty()) {
        SetConnectParams(FReconnectWords, 3);
        FReconnectWords.clear();
    }
}

void TpFIBScripter::ConnectDatabase() {
    FDatabase->Open();
    RefreshServerFacts();
}

void TpFIBScripter::SetConnectParams(const std::vector<std::string>& Words, size_t From) {
    TFIBDatabase& db = *FDatabase;
    db.DBParams().Clear();
    std::string names = FNames;
    for (size_t i = From; i + 1 < Words.size(); ++i) {
        if (Is(Words, i, "USER"))
            db.ConnectParams().SetUserName(Unquote(Words[++i]));
        else if (Is(Words, i, "PASSWORD"))
            db.ConnectParams().SetPassword(Unquote(Words[++i]));
        else if (Is(Words, i, "ROLE"))
            db.ConnectParams().SetRoleName(Unquote(Words[++i]));
        else if (Is(Words, i, "NAMES") && Is(Words, i - 1, "SET"))
            names = Unquote(Words[++i]);   // CREATE DATABASE ... SET NAMES: the attachment's set
    }
    db.SetSQLDialect(FSQLDialect);
    if (!FClientLibrary.empty()) db.SetLibraryName(FClientLibrary);
    if (!names.empty()) db.ConnectParams().SetCharSet(names);
}

void TpFIBScripter::ApplyConnectParams(const std::vector<std::string>& Words, size_t From) {
    DisconnectDatabase();
    SetConnectParams(Words, From);
}

void TpFIBScripter::RefreshServerFacts() {
    Undefine("IS_FIREBIRD");
    for (const char* name : {"SERVER_MAJOR_VER", "SERVER_MINOR_VER", "ODS_MAJOR_VER", "ODS_MINOR_VER"}) {
        const int i = FConstants.IndexOfName(name);
        if (i >= 0) FConstants.Delete(i);
    }
    if (!FDatabase || !FDatabase->Connected()) return;
    if (FDatabase->IsFirebirdConnect()) Define("IS_FIREBIRD");
    FConstants.SetValue("SERVER_MAJOR_VER", std::to_string(FDatabase->GetServerMajorVersion()));
    FConstants.SetValue("SERVER_MINOR_VER", std::to_string(FDatabase->GetServerMinorVersion()));
    FConstants.SetValue("ODS_MAJOR_VER", std::to_string(FDatabase->GetODSMajorVersion()));
    FConstants.SetValue("ODS_MINOR_VER", std::to_string(FDatabase->GetODSMinorVersion()));
}

void TpFIBScripter::DoConnect(const TStringList& Statement) {
    const TWords w = SplitWords(JoinLines(Statement));
    TFIBDatabase& db = NeedDatabase();
    DisconnectDatabase();
    if (w.Words.size() > 1) db.SetDBName(Unquote(w.Words[1]));
    ApplyConnectParams(w.Words, 2);
    ConnectDatabase();
}

void TpFIBScripter::DoCreateDatabase(const TStringList& Statement) {
    const std::string text = JoinLines(Statement);
    const TWords w = SplitWords(text);
    TFIBDatabase& db = NeedDatabase();
    DisconnectDatabase();
    // CREATE DATABASE 'name' the rest...
    if (w.Words.size() > 2) db.SetDBName(Unquote(w.Words[2]));
    TStringList rest;
    rest.SetText(w.Words.size() > 2 ? Trim(text.substr(w.End[2])) : std::string());
    db.SetDBParams(rest);
    db.SetSQLDialect(FSQLDialect);
    if (!FClientLibrary.empty()) db.SetLibraryName(FClientLibrary);
    db.CreateDatabase();
    RefreshServerFacts();
    if (db.NeedUnicodeFieldTranslation() && db.GetAttachmentCharSetID() == 0) {
        ApplyConnectParams(w.Words, 3);
        db.DBParams().Add("force_write=0");
        FForcedWritesOff = true;
        ConnectDatabase();
    } else {
        // The rest of the statement is no parameter list: a later reconnect needs the connect
        // parameters instead, set once the database is closed (it takes none while open).
        FReconnectWords = w.Words;
    }
}

void TpFIBScripter::DoDropDatabase(const TStringList& Statement) {
    const TWords w = SplitWords(JoinLines(Statement));
    TFIBDatabase& db = NeedDatabase();
    // DROP DATABASE ['name' [USER u PASSWORD p]]: without a name the database in use goes.
    if (w.Words.size() > 2) {
        DisconnectDatabase();
        db.SetDBName(Unquote(w.Words[2]));
        SetConnectParams(w.Words, 3);
    }
    if (!db.Connected()) db.Open();
    CommitIfActive();
    db.DropDatabase();
    RefreshServerFacts();
}

bool TpFIBScripter::DoSet(const TStringList& Statement) {
    const std::vector<std::string> w = SplitWords(JoinLines(Statement)).Words;
    if (Is(w, 1, "AUTODDL") && w.size() > 2) {
        AutoDDL = SameText(w[2], "ON");
    } else if (Is(w, 1, "SQL") && Is(w, 2, "DIALECT") && w.size() > 3) {
        FSQLDialect = std::atoi(w[3].c_str());
    } else if (Is(w, 1, "NAMES") && w.size() > 2) {
        FNames = Unquote(w[2]);
    } else if (Is(w, 1, "CLIENTLIB") && w.size() > 2) {
        FClientLibrary = Unquote(w[2]);
    } else if (Is(w, 1, "BLOBFILE") && w.size() > 2) {
        FBlobFile.reset();
        FBlobFileName = Unquote(w[2]);
    } else {
        return false;
    }
    return true;
}

void TpFIBScripter::DoDescribe(const TStringList& Statement, const TStatementDesc& Desc, int No, int Line) {
    const std::string text = JoinLines(Statement);
    const TWords w = SplitWords(text);
    // DESCRIBE type name 'text'; DESCRIBE FIELD name TABLE owner 'text'.
    const bool owned = Desc.ObjectType == sotColumn || Desc.ObjectType == sotParameter;
    const size_t last = owned ? 4 : 2;
    if (w.Words.size() <= last) throw Exception("Unsupported DESCRIBE type " + (w.Words.size() > 1 ? w.Words[1] : ""));
    const std::string name = CatalogueName(w.Words[2]);
    const std::string owner = owned ? CatalogueName(w.Words[4]) : std::string();
    const std::string description = Unquote(Trim(text.substr(w.End[last])));
    StartTransactionIfNeeded();
    TStringList sql;
    if (FDatabase->IsFirebirdConnect() && FDatabase->GetServerMajorVersion() >= 3) {
        // The system tables are read-only from Firebird 3 on.
        std::string object;
        switch (Desc.ObjectType) {
            case sotDomain: object = "DOMAIN "; break;
            case sotTable: object = "TABLE "; break;
            case sotView: object = "VIEW "; break;
            case sotProcedure: object = "PROCEDURE "; break;
            case sotTrigger: object = "TRIGGER "; break;
            case sotFunction: object = "FUNCTION "; break;
            case sotException: object = "EXCEPTION "; break;
            case sotGenerator: object = "GENERATOR "; break;
            case sotColumn: object = "COLUMN " + SQLQuoted(owner, '"') + "."; break;
            case sotParameter: object = "PARAMETER " + SQLQuoted(owner, '"') + "."; break;
            default: throw Exception("Unsupported DESCRIBE type " + w.Words[1]);
        }
        sql.Add("COMMENT ON " + object + SQLQuoted(name, '"') + " IS " + SQLQuoted(description));
        RunQuery(No, Line, Desc, Statement, [&] { FQuery->SQL().Assign(sql); });
        return;
    }
    const char* update = nullptr;
    switch (Desc.ObjectType) {
        case sotDomain:
            update = "UPDATE RDB$FIELDS SET RDB$DESCRIPTION = :DESCR WHERE (RDB$FIELD_NAME = :FIELD)";
            break;
        case sotTable:
        case sotView:
            update = "UPDATE RDB$RELATIONS SET RDB$DESCRIPTION = :DESCR WHERE RDB$RELATION_NAME = :TABNAME";
            break;
        case sotProcedure:
            update = "UPDATE RDB$PROCEDURES SET RDB$DESCRIPTION = :DESCR WHERE (RDB$PROCEDURE_NAME = :PROCNAME)";
            break;
        case sotTrigger:
            update = "UPDATE RDB$TRIGGERS SET RDB$DESCRIPTION = :DESCR WHERE (RDB$TRIGGER_NAME = :TR_NAME)";
            break;
        case sotFunction:
            update = "update RDB$FUNCTIONS set RDB$DESCRIPTION = ?DESC where (RDB$FUNCTION_NAME = ?FUNC_NAME)";
            break;
        case sotException:
            update = "UPDATE RDB$EXCEPTIONS SET RDB$DESCRIPTION = :DESCR WHERE (RDB$EXCEPTION_NAME = :EXC_NAME)";
            break;
        case sotGenerator:
            update = "update RDB$GENERATORS SET RDB$DESCRIPTION = ?DESC where (RDB$GENERATOR_NAME = ?GEN_NAME)";
            break;
        case sotColumn:
            update = "UPDATE RDB$RELATION_FIELDS SET RDB$DESCRIPTION = :DESCR WHERE (RDB$RELATION_NAME = "
                     ":TABNAME) and (RDB$FIELD_NAME = :FIELD)";
            break;
        case sotParameter:
            update = "UPDATE RDB$PROCEDURE_PARAMETERS SET RDB$DESCRIPTION = :DESCR WHERE (RDB$PROCEDURE_NAME = "
                     ":PROCNAME) and(RDB$PARAMETER_NAME = :FIELD)";
            break;
        default: throw Exception("Unsupported DESCRIBE type " + w.Words[1]);
    }
    sql.Add(update);
    RunQuery(No, Line, Desc, Statement, [&] {
        FQuery->SQL().Assign(sql);
        FQuery->Params()[0].SetAsString(description);
        FQuery->Params()[1].SetAsString(owned ? owner : name);
        if (owned) FQuery->Params()[2].SetAsString(name);
    });
}

// --- Directives and conditional blocks -------------------------------------------------------

void TpFIBScripter::DoDirective(const TStringList& Statement, int Line) {
    std::string text = Trim(JoinLines(Statement));
    // {$WORD args}
    std::string body = text.size() >= 3 ? text.substr(2, text.size() - 3) : std::string();
    const size_t space = body.find_first_of(" \t\r\n");
    const std::string word = UpperCase(body.substr(0, space));
    const std::string args = space == std::string::npos ? std::string() : Trim(body.substr(space));
    if (word == "EXECUTE_BLOCK") {
        if (SameText(args, "ON"))
            UseExecBlockForDML = true;
        else if (SameText(args, "OFF"))
            UseExecBlockForDML = false;
        else
            ScriptError("Can't resolve directive  \"" + text + "\"\r\nLine " + std::to_string(Line));
    } else if (word == "DEFINE") {
        Define(args);
    } else if (word == "UNDEF") {
        Undefine(args);
    } else if (word == "SET") {
        const size_t eq = args.find('=');
        const std::string name = eq == std::string::npos ? std::string() : UpperCase(Trim(args.substr(0, eq)));
        const std::string value = eq == std::string::npos ? std::string() : Trim(args.substr(eq + 1));
        if (!name.empty() && !value.empty()) FConstants.SetValue(name, value);
    } else {
        throw Exception("Unknown directive :\r\nLine " + std::to_string(Line) + "\r\n" + text);
    }
}

bool TpFIBScripter::IsBranchActive(int32_t Directive, uint8_t InElse) {
    // Every enclosing block, from the outermost, must select the branch that holds the statement.
    std::vector<std::pair<int32_t, uint8_t>> chain;
    for (int32_t d = Directive; d >= 0;) {
        chain.emplace_back(d, InElse);
        const TDirectiveDesc& desc = (*FRun.Directives)[static_cast<size_t>(d)];
        InElse = desc.ParentInElse;
        d = desc.Parent;
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        TDirectiveDesc& desc = (*FRun.Directives)[static_cast<size_t>(it->first)];
        if (desc.State == 0) desc.State = EvalDirective(desc);
        if (desc.State == 0) return false;
        if ((desc.State == 1) == (it->second != 0)) return false;
    }
    return true;
}

uint8_t TpFIBScripter::EvalDirective(const TDirectiveDesc& D) {
    TStringList lines = ScriptText(*FRun.Lines, D.StartPos, D.ConditionEnd);
    std::string text = JoinLines(lines);
    // "{$IF..." up to, not including, the closing brace.
    text = text.substr(2, text.size() >= 3 ? text.size() - 3 : 0);
    size_t wordEnd = 0;
    while (wordEnd < text.size() && !IsScriptBlank(text[wordEnd])) ++wordEnd;
    const std::string word = UpperCase(text.substr(0, wordEnd));
    const std::string rest = Trim(text.substr(wordEnd));
    const auto truth = [](bool B) -> uint8_t { return B ? 1 : 2; };
    if (word == "IFDEF") return truth(FDefines.IndexOf(UpperCase(rest)) >= 0);
    if (word == "IFNDEF") return truth(FDefines.IndexOf(UpperCase(rest)) < 0);
    if (word == "IFEXISTS" || word == "IFNEXISTS" || word == "IFNOTEXISTS") {
        const TWords w = SplitWords(rest);
        if (w.Words.empty()) return 0;
        const uint8_t exists = SameText(w.Words[0], "SELECT") ? EvalExistsCondition("SELECT", rest)
                                                               : EvalExistsCondition(w.Words[0], w.Words.size() > 1 ? w.Words[1] : "");
        if (exists == 0) return 0;
        return word == "IFEXISTS" ? exists : truth(exists == 2);
    }
    return truth(EvalIfCondition(Trim(text.substr(2))));
}

bool TpFIBScripter::EvalIfCondition(const std::string& Condition) {
    const auto isOperator = [](char C) { return C == '<' || C == '=' || C == '>'; };
    size_t i = 0;
    while (i < Condition.size() && !IsScriptBlank(Condition[i]) && !isOperator(Condition[i])) ++i;
    const std::string name = Condition.substr(0, i);
    while (i < Condition.size() && IsScriptBlank(Condition[i])) ++i;
    const size_t opStart = i;
    while (i < Condition.size() && isOperator(Condition[i])) ++i;
    const std::string op = Condition.substr(opStart, i - opStart);
    const std::string value = Trim(Condition.substr(i));
    const auto cantResolve = [&] { ScriptError("Can't resolve condition  \"$IF\"\r\n" + Condition); };
    if (op.empty()) cantResolve();
    const std::string constant = Trim(FConstants.Values(UpperCase(name)));
    if (constant.empty()) ScriptError("Constant don't exists\r\n" + name);
    if (op == "=") return constant == value;
    if (op == "<>") return constant != value;
    const auto number = [](std::string Text) {
        std::replace(Text.begin(), Text.end(), ',', '.');
        char* end = nullptr;
        const double v = std::strtod(Text.c_str(), &end);
        if (Text.empty() || *end != '\0') throw EConvertError("'" + Text + "' is not a valid floating point value");
        return v;
    };
    const double a = number(constant);
    const double b = number(value);
    if (op == "<") return a < b;
    if (op == "<=") return a <= b;
    if (op == ">") return a > b;
    if (op == ">=") return a >= b;
    cantResolve();
    return false;
}

uint8_t TpFIBScripter::EvalExistsCondition(const std::string& Kind, const std::string& Rest) {
    if (!FDatabase || !FDatabase->Connected()) return 0;
    const bool select = Kind == "SELECT";
    const char* sql = select ? nullptr : ExistsQuery(Kind);
    if (!select && !sql) return 0;
    StartTransactionIfNeeded();
    TFIBQuery q;
    q.SetDatabase(FDatabase);
    q.SetTransaction(&TransactionInUse());
    q.SQL().SetText(select ? Rest : std::string(sql));
    if (!select) q.ParamByName("NAME").SetAsString(CatalogueName(Rest));
    q.ExecQuery();
    const bool exists = !q.Eof();
    q.Close();
    return exists ? 1 : 2;
}

// --- Statements ------------------------------------------------------------------------------

void TpFIBScripter::ExecuteStatement(const TStringList& Statement, const TStatementDesc& Desc, int Line, int Index) {
    if (FQuery->Open()) FQuery->Close();
    if (Desc.Directive >= 0 && !IsBranchActive(Desc.Directive, Desc.InElse)) return;
    const int line = Line == -1 ? Desc.StartPos.Line + 1 : Line;
    const int no = Index + 1;
    if (BeforeStatementExecute) BeforeStatementExecute(this, line, no, Desc, Statement);
    const bool joinable = IsDMLKind(Desc.Kind) && Desc.ObjectType != sotExecuteBlock;
    if (!joinable && StopAfterFlush(no)) return;
    switch (Desc.Kind) {
        case sskCommentLike: break;  // comments and brace texts never reach the server
        case sskConnect: DoConnect(Statement); break;
        case sskDisconnect: DisconnectDatabase(); break;
        case sskReconnect:
            DisconnectDatabase();
            ConnectDatabase();
            break;
        case sskCreateDatabase: DoCreateDatabase(Statement); break;
        case sskDropDatabase: DoDropDatabase(Statement); break;
        case sskCommit: CommitStatement(no, line, Statement); break;
        case sskRollback:
            if (FQuery->Open()) FQuery->Close();
            if (TransactionInUse().Active()) RollbackInUse();
            break;
        case sskSet:
            if (!DoSet(Statement)) DoSQL(Statement, Desc, no, line);
            break;
        case sskDescribe: DoDescribe(Statement, Desc, no, line); break;
        case sskInput: {
            const std::vector<std::string> w = SplitWords(JoinLines(Statement)).Words;
            ExecuteFromFile(w.size() > 1 ? Unquote(w[1]) : std::string(), ";");
            break;
        }
        case sskDirective: DoDirective(Statement, line); break;
        default: DoSQL(Statement, Desc, no, line); break;
    }
}

TStringList TpFIBScripter::ExpandReinsert(const TStringList& Statement) {
    if (!FReinsertHeadKnown) {
        // The last INSERT up to and including its last VALUES.
        const std::string upper = UpperCase(FLastInsert);
        size_t found = std::string::npos;
        for (size_t p = upper.find("VALUES", 5); p != std::string::npos; p = upper.find("VALUES", p + 1)) found = p;
        if (found == std::string::npos) return Statement;
        FReinsertHead = FLastInsert.substr(0, found + 6);
        FReinsertHeadKnown = true;
    }
    const std::string text = JoinLines(Statement);
    TStringList result;
    result.SetKeepLineBreaks(true);
    result.SetText(FReinsertHead + (text.size() > 8 ? text.substr(8) : std::string()));
    return result;
}

bool TpFIBScripter::HasParameters(const TStringList& Statement) {
    FQuery->SQL().Assign(Statement);
    return FQuery->Params().Count() > 0;
}

void TpFIBScripter::DoSQL(const TStringList& Statement, const TStatementDesc& Desc, int No, int Line) {
    TStringList text = Statement;
    if (Desc.Kind == sskInsert) {
        FLastInsert = JoinLines(Statement);
        FReinsertHeadKnown = false;
    } else if (Desc.Kind == sskReinsert) {
        text = ExpandReinsert(Statement);
    }
    const bool joinable = IsDMLKind(Desc.Kind) && Desc.ObjectType != sotExecuteBlock;
    if (UseExecBlockForDML && joinable && !(!FBlobFileName.empty() && HasParameters(text))) {
        TPending p{No, Line, Desc, text};
        if (AddToExecBlock(p)) return;
        if (StopAfterFlush(No)) return;
        if (AddToExecBlock(p)) return;
        // Too long for a block of its own: it runs alone.
    } else if (StopAfterFlush(No)) {
        return;
    }
    RunQuery(No, Line, Desc, text, [&] { FQuery->SQL().Assign(text); });
}

bool TpFIBScripter::AddToExecBlock(const TPending& P) {
    if (FBlock.empty()) FBlockLength = static_cast<int64_t>(std::char_traits<char>::length(ExecBlockHead)) + 2;
    int64_t length = 0;
    for (int i = 0; i < P.Text.Count(); ++i) length += static_cast<int64_t>(P.Text[i].size()) + 2;
    if (static_cast<int64_t>(FBlock.size()) >= ExecBlockMaxStatements ||
        FBlockLength + length + 3 >= ExecBlockMaxLength)
        return false;
    FBlock.push_back(P);
    FBlockLength += length + 1;
    return true;
}

bool TpFIBScripter::StopAfterFlush(int No) {
    FlushExecBlock();
    if (FStop && FStopPosition == 0) FStopPosition = No;
    return FStop;
}

void TpFIBScripter::FlushExecBlock() {
    if (FBlock.empty()) return;
    std::vector<TPending> block = std::move(FBlock);
    FBlock.clear();
    FBlockLength = 0;
    TStringList sql;
    sql.Add(ExecBlockHead);
    for (const TPending& p : block) {
        for (int i = 0; i < p.Text.Count(); ++i) sql.SetLineBreak(sql.Add(p.Text[i]), p.Text.LineBreak(i));
        sql.SetString(sql.Count() - 1, sql[sql.Count() - 1] + ";");
        sql.SetLineBreak(sql.Count() - 1, "\r\n");
    }
    sql.Add("END");
    try {
        if (FQuery->Open()) FQuery->Close();
        FQuery->SQL().Assign(sql);
        StartTransactionIfNeeded();
        FQuery->ExecQuery();
    } catch (const EFIBError&) {
        // The block is one statement: none of its work stays. Its statements run again one by
        // one, so that those before the failing one reach the database and the error names the
        // statement and line that failed.
        RunPendingAlone(block);
        return;
    }
    // The server counts the rows of the block as a whole. Every statement of the block is in
    // the transaction before the first is reported, so a caller's rollback in a callback takes
    // them all back; each is reported once.
    CountReached(static_cast<int64_t>(block.size()), FQuery->GetRowsAffected());
    for (const TPending& p : block) StatementReached(p.No, p.Line, p.Desc, p.Text);
}

void TpFIBScripter::RunPendingAlone(const std::vector<TPending>& Pending) {
    for (const TPending& p : Pending) {
        if (FStop) {
            // The run ends before the first statement that did not run.
            if (FStopPosition == 0) FStopPosition = p.No;
            return;
        }
        RunQuery(p.No, p.Line, p.Desc, p.Text, [&] {
            if (FQuery->Open()) FQuery->Close();
            FQuery->SQL().Assign(p.Text);
        });
    }
}

void TpFIBScripter::RunBatch(int Line) {
    // The client library has no batch entry point: the batch's statements run one by one.
    std::vector<TPending> batch = std::move(FBatch);
    FBatch.clear();
    StartTransactionIfNeeded();
    if (BeforeStatementExecute) {
        TStatementDesc desc;
        desc.Kind = sskBatchExecute;
        TStringList text;
        for (const TPending& p : batch) text.AddStrings(p.Text);
        BeforeStatementExecute(this, Line, 0, desc, text);
    }
    RunPendingAlone(batch);
}

void TpFIBScripter::CheckBatchClosed(const std::string& Suffix) {
    if (!FBatchMode || FStop) return;
    FBatchMode = false;
    FBatch.clear();
    throw Exception("Parse script error.\r\nExpected BATCH EXECUTE, encountered EOF\r\nLine :" +
                    std::to_string(FBatchLine) + Suffix);
}

void TpFIBScripter::CountReached(int64_t Statements, int64_t Rows) {
    FExecutedCount += Statements;
    FRowsAffected += Rows;
    // Work the open transaction holds; a commit forgets, a rollback takes back.
    if (TransactionInUse().Active()) {
        FPendingCount += Statements;
        FPendingRows += Rows;
    }
}

void TpFIBScripter::StatementReached(int No, int Line, const TStatementDesc& Desc, const TStringList& Statement) {
    if (FStatementCallback) FStatementCallback(Line, Statement);
    if (AfterStatementExecute) AfterStatementExecute(this, Line, No, Desc, Statement);
}

void TpFIBScripter::RunQuery(int No, int Line, const TStatementDesc& Desc, const TStringList& Statement,
                             const std::function<void()>& SetText) {
    bool committing = false;
    try {
        SetText();
        const bool ddl = FQuery->Parser().StatementKind() == sqkDDL;
        const bool commitsItself = AutoDDL && ddl;
        // A DDL statement fails at its commit as often as at its execution. It commits alone:
        // the work before it is committed first (its own commit would take that along anyway),
        // so a failing one takes nothing else with it, and it is reported once committed.
        if (commitsItself && TransactionInUse().Active()) {
            committing = true;
            CommitInUse();
            committing = false;
        }
        StartTransactionIfNeeded();
        if (!FBlobFileName.empty() && FQuery->Params().Count() > 0) LoadBlobParams();
        FQuery->ExecQuery();
        const int64_t rows = ddl || FQuery->Open() ? 0 : FQuery->GetRowsAffected();
        if (commitsItself) {
            committing = true;
            CommitInUse();
        }
        CountReached(1, rows);
        StatementReached(No, Line, Desc, Statement);
    } catch (const EFIBError& E) {
        ExecuteError(No, Line, Statement, E, committing);
    }
}

void TpFIBScripter::CommitStatement(int No, int Line, const TStringList& Statement) {
    try {
        CommitIfActive();
    } catch (const EFIBError& E) {
        ExecuteError(No, Line, Statement, E, true);
    }
}

void TpFIBScripter::ExecuteError(int No, int Line, const TStringList& Statement, const EFIBError& E,
                                 bool CommitFailed) {
    DropPendingIfLost();
    // A transaction whose commit failed still holds what failed and would fail every later
    // commit: it is rolled back, so that the next statement runs on its own.
    if (CommitFailed && TransactionInUse().Active()) {
        try {
            if (FQuery->Open()) FQuery->Close();
            RollbackInUse();
        } catch (const EFIBError&) {
            // The commit's error is the one to report.
        }
    }
    if (!OnExecuteError) throw;
    bool rollback = true;
    bool stop = true;
    OnExecuteError(this, No, Line, Statement, E.SQLCode(), E.what(), rollback, stop);
    if (rollback && TransactionInUse().Active()) {
        if (FQuery->Open()) FQuery->Close();
        RollbackInUse();
    }
    FStop = stop;
}

void TpFIBScripter::LoadBlobParams() {
    for (int i = 0; i < FQuery->Params().Count(); ++i) {
        TFIBXSQLVAR& param = FQuery->Params()[i];
        const std::string& name = param.Name();
        if (name.empty() || (name[0] != 'H' && name[0] != 'h')) continue;
        // H<offset>_<length>, both hexadecimal.
        const size_t bar = name.find('_');
        int64_t offset = 0;
        int64_t length = 0;
        if (bar == std::string::npos || !ParseHex(name.substr(1, bar - 1), offset) ||
            !ParseHex(name.substr(bar + 1), length))
            throw Exception("Blob file parameter " + name + " is not H<offset>_<length> in hexadecimal");
        if (length == 0) {
            param.SetIsNull(true);
            continue;
        }
        if (!FBlobFile) FBlobFile = std::make_unique<TFileStream>(FBlobFileName, TFileMode::fmOpenRead);
        const int64_t size = FBlobFile->GetSize();
        if (offset > size || length > size - offset)
            throw Exception("Blob file parameter " + name + ": " + std::to_string(length) + " bytes at offset " +
                            std::to_string(offset) + " lie beyond the end of " + FBlobFileName + " (" +
                            std::to_string(size) + " bytes)");
        TMemoryStream bytes;
        bytes.SetSize(length);
        FBlobFile->Seek(offset, TSeekOrigin::soBeginning);
        if (FBlobFile->Read(bytes.Memory(), length) != length)
            throw Exception("Blob file parameter " + name + ": " + FBlobFileName + " could not be read");
        bytes.Seek(0, TSeekOrigin::soBeginning);
        param.LoadFromStream(bytes);
    }
}

} // namespace qnl
