// Implements TFIBQuery's life cycle: creation, prepare, execution by statement type, fetch,
// close and the release of the server statement; see FIBQuery.h. The parameter analysis, log
// and statistics are in FIBQueryText.cpp, the column information in FIBQueryInfo.cpp.
#include "client/FIBQuery.h"

#include "client/FIBSQLMonitor.h"
#include "client/fib.h"

#include <chrono>
#include <exception>
#include <random>
#include <string_view>

namespace qnl {

namespace {

// The server codes a close, a drop and a fetch put up with.
constexpr ISC_STATUS BadStatementHandle = 335544485;   // isc_bad_stm_handle
constexpr ISC_STATUS CursorCloseError = 335544577;     // isc_dsql_cursor_close_err
constexpr ISC_STATUS CursorError = 335544572;          // isc_dsql_cursor_err

// The client library reads every text it executes immediately, looking for a CREATE DATABASE,
// before the server sees it. Its reader knows no Q'x...x' literal: a quote inside one makes it
// refuse the text with this error, and nothing reached the server.
bool ClientRefusedToTokenize() {
    // The status vector is the one the last client call on this thread left. The test needs its
    // exact shape: the isc_random code followed by a string argument. sv[3] holds that string's
    // address, so it is checked for non-zero before being read. Only the message's start tells
    // this refusal from any other isc_random error.
    const ISC_STATUS* sv = ThreadStatusVector();
    return sv[0] == isc_arg_gds && sv[1] == isc_random && sv[2] == isc_arg_string && sv[3] != 0 &&
           std::string_view(reinterpret_cast<const char*>(sv[3])).starts_with("Parse to tokens error");
}

// Ten random decimal digits.
std::string RandomCursorName() {
    // There is one generator per thread, seeded once from random_device. Queries on different
    // threads never share its state, so no lock is taken.
    static thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<int> digit(0, 9);
    // Each of the ten placeholder characters is replaced by a digit from 0 to 9, such as
    // "4093718256"; leading zeros are kept.
    std::string name(10, '0');
    for (char& c : name) c = static_cast<char>('0' + digit(generator));
    return name;
}

// Sets a state bit for the life of the scope.
class TStateBit {
public:
    // FWasSet records whether the bit was already on. Only the outermost guard of a bit clears it.
    // For example, with FState = 2, a guard for bit 2 leaves FState at 2 when it ends, so an
    // enclosing scope still sees the bit.
    TStateBit(uint8_t& State, uint8_t Bit) : FState(State), FBit(Bit), FWasSet((State & Bit) != 0) { FState |= Bit; }
    ~TStateBit() {
        if (!FWasSet) FState &= static_cast<uint8_t>(~FBit);
    }
    TStateBit(const TStateBit&) = delete;
    TStateBit& operator=(const TStateBit&) = delete;

private:
    // This is a reference, so the guard must not outlive the state byte it was given.
    uint8_t& FState;
    uint8_t FBit;
    bool FWasSet;
};

} // namespace

// --- Life ---------------------------------------------------------------------------------------

TFIBQuery::TFIBQuery(TComponent* AOwner)
    : TComponent(AOwner),
      FBase(this),
      FBindArea(std::make_unique<TFIBXSQLDA>(true)),
      FFieldsArea(std::make_unique<TFIBXSQLDA>(false)),
      FParamsArea(std::make_unique<TFIBXSQLDA>(true)),
      FConditions(this) {
    // Each area gets this query as its IXSQLDAOwner. Through it the entries ask for database,
    // transaction and options, and report null-state, macro and blob changes.
    FBindArea->SetQuery(this);
    FFieldsArea->SetQuery(this);
    FParamsArea->SetQuery(this);
    // The list is sorted and uses dupIgnore, so adding a name already present is dropped silently
    // and each name appears once.
    FPendingConversions.SetSorted(true);
    FPendingConversions.SetDuplicates(TDuplicates::dupIgnore);
    // The text reaches the server as it was given, line breaks inside literals included.
    FSQL.SetKeepLineBreaks(true);
    // These hooks capture this, which is why the destructor clears them.
    FSQL.OnChanging = [this] { SQLChanging(); };
    FSQL.OnChange = [this] { SQLChanged(); };
    FBase.OnDatabaseDisconnecting = [this](TObject*) { HandleDatabaseDisconnecting(); };
    FBase.OnTransactionEnding = [this](TObject*) { HandleTransactionEnding(); };
    // The two casts are tried one after the other; an owner of any other class leaves both links
    // unset.
    if (auto* db = dynamic_cast<TFIBDatabase*>(AOwner)) SetDatabase(db);
    if (auto* tr = dynamic_cast<TFIBTransaction*>(AOwner)) SetTransaction(tr);
}

TFIBQuery::~TFIBQuery() {
    try {
        // Close can raise on a failed server close. A destructor must not throw, so the error is
        // swallowed and DoFreeHandle still runs.
        if (FOpen) Close();
    } catch (...) {
        // The cursor goes with the statement below.
    }
    DoFreeHandle();
    // The hooks are cleared so that FSQL, destroyed after this body, cannot call back into the
    // query.
    FSQL.OnChanging = nullptr;
    FSQL.OnChange = nullptr;
}

void TFIBQuery::SetDatabase(TFIBDatabase* Value) {
    // The handle belongs to the old attachment, so it is dropped while Database() still names it.
    // After FBase.SetDatabase, FreeHandle would send the drop to the new database.
    if (Value != Database() && FPrepared) FreeHandle();
    FBase.SetDatabase(Value);
}

void TFIBQuery::SetMDTSQLExecutor(TMDTSQLExecutor Value) {
    CheckClosed("change MDT sql executor");
    // The executor decides whether the next prepare goes to the server or to the local executor,
    // so any form prepared the other way is discarded.
    if (FHandle || FLocalStatement) FreeHandle();
    FMDTSQLExecutor = Value;
}

void TFIBQuery::HandleDatabaseDisconnecting() {
    // With neither a server handle nor a local statement, nothing is held on the attachment.
    if (!FHandle && !FLocalStatement) return;
    // Close comes first so the cursor ends and its flags reset; FreeHandle then drops the
    // statement.
    Close();
    FreeHandle();
}

void TFIBQuery::HandleTransactionEnding() {
    TFIBTransaction* tr = Transaction();
    // Run states 2 and 4: a hard rollback or commit, which ends the server's cursors.
    const bool hardEnd = tr && (tr->State() == 2 || tr->State() == 4);
    // Only the cursor is closed; the statement stays prepared and can be executed in the next
    // transaction.
    if (hardEnd && FCloseOnTransactionEnd && FOpen) Close();
}

// --- Small services -------------------------------------------------------------------------

IIBClientLibrary& TFIBQuery::Library() const {
    TFIBDatabase* db = Database();
    // Both a missing database and a database without a client library raise
    // cecDatabaseNotAssigned.
    if (!db || !db->ClientLibrary()) RaiseClientError(cecDatabaseNotAssigned, {ComponentFullName(this)});
    return *db->ClientLibrary();
}

// The caller must have a database assigned, because Database() is dereferenced here without a
// check.
unsigned short TFIBQuery::Dialect() const { return static_cast<unsigned short>(Database()->SQLDialect()); }

ISC_STATUS TFIBQuery::CheckStatus(ISC_STATUS Status, bool RaiseOnError) {
    RestoreFloatingPointControl();
    TFIBTransaction* tr = Transaction();
    // The transaction's check sees the status first, without raising, and its result is returned.
    // The raise decision uses the raw Status, so any positive code raises from the status vector.
    const ISC_STATUS result = tr ? tr->CheckStatus(Status, false) : Status;
    if (RaiseOnError && Status > 0) RaiseStatusVectorError(Library(), this);
    return result;
}

void TFIBQuery::CheckOpen(const std::string& Operation) {
    if (!FOpen) RaiseClientError(cecDataSetClosed, {Operation, ComponentFullName(this)});
}

void TFIBQuery::CheckClosed(const std::string& Operation) {
    if (FOpen) RaiseClientError(cecDataSetOpen, {Operation, ComponentFullName(this)});
}

bool TFIBQuery::GetEof() {
    // This getter has a side effect: once the rows ended on an open cursor with
    // qoFreeHandleAfterExecute, the statement is dropped. FreeHandle sets FEOF, so the answer
    // stays true, and a closed query always reports end of file.
    if (FEOF && FOpen && InSet(FOptions, qoFreeHandleAfterExecute)) FreeHandle();
    return FEOF || !FOpen;
}

// --- Prepare --------------------------------------------------------------------------------

void TFIBQuery::Prepare() {
    TStateBit preparing(FState, StatePreparing);
    // Prepare never leaves a previous cursor open.
    if (FOpen) Close();
    FBase.CheckDatabase();
    TFIBTransaction* tr = Transaction();
    // An inactive transaction is started before the check below, so the check sees it active.
    if (InSet(FOptions, qoStartTransaction) && tr && !tr->Active()) tr->StartTransaction();
    // The internal transaction of a database in MDT mode may wait: the server path starts it
    // and the MDT's local executor needs none.
    if (!tr || tr != Database()->GetInternalTransaction() || !tr->RunsThroughMDT()) FBase.CheckTransaction();
    // When macro values or null states changed since the last expansion, the processed and server
    // texts are rebuilt. The old handle is then dropped because it was prepared from the previous
    // text. That clears FPrepared, so the server prepare below runs.
    if (FParamCheckInForce && Params().Count() > 0 && ExpansionNeeded()) {
        RebuildProcessedText();
        MakeServerText();
        FNeedsReExpansion = false;
        FreeHandle();
    } else if (!FServerTextReady) {
        MakeServerText();
    }
    if (FPrepared) return;
    // A text of blanks only raises before any server call.
    if (IsBlankStr(FProcessedSQL)) RaiseClientError(cecEmptyQuery, {"Prepare"});
    // On failure the error is traced and logged, then the handle is dropped without throwing so
    // that no half-prepared statement remains. The original error is rethrown.
    try {
        if (UsesLocalExecutor())
            PrepareLocal();
        else
            PrepareOnServer();
    } catch (...) {
        TraceError(tcPrepare);
        LogPrepare(true);
        DoFreeHandle();
        throw;
    }
}

void TFIBQuery::TraceError(uint8_t Category) noexcept {
    MonitorTrace([this, Category](TFIBSQLMonitorHook& Hook) {
        std::string message;
        try {
            // The bare throw rethrows the exception the caller is handling, so this may only run
            // inside a catch block; its text comes from what().
            throw;
        } catch (const std::exception& e) {
            message = e.what();
        }
        std::string name;
        // Prepare errors are named as owner name and own name; execute errors use the full
        // component name.
        if (Category == tcPrepare)
            name = Owner() ? Owner()->Name() + "." + Name() : Name();
        else
            name = ComponentFullName(this);
        Hook.WriteSQLData(name + (Category == tcPrepare ? ": [Prepare] " : ": [Execute] ") + message, Category);
    });
}

void TFIBQuery::PrepareOnServer() {
    IIBClientLibrary& lib = Library();
    TFIBDatabase* db = Database();
    TFIBTransaction* tr = Transaction();
    // The database's internal transaction is started on demand; any other transaction must already
    // be active.
    if (!tr->Active() && tr == db->GetInternalTransaction()) tr->StartTransaction();
    // From here FHandle holds a server statement, so any later error leaves it for Prepare's
    // handler to drop.
    CheckStatus(lib.isc_dsql_alloc_statement2(ThreadStatusVector(), db->HandleAddress(), &FHandle), true);
    // A one-entry output area lets the prepare report the real column count in sqld;
    // DescribeOutput grows the area when more columns come.
    FFieldsArea->SetCount(1);
    // The text goes with its length, so that a zero character in it never ends it early; one
    // of 64 KB and more goes up to its terminating zero (and may hold none).
    const auto length = static_cast<unsigned short>(ClientTextLength(FServerSQL, UINT16_MAX, "Statement"));
    CheckStatus(lib.isc_dsql_prepare(ThreadStatusVector(), tr->HandleAddress(), &FHandle, length, FServerSQL.c_str(),
                                     Dialect(), FFieldsArea->AsXSQLDA()),
                true);
    // The statement type the server reports chooses the describe here and the execute path in
    // ExecuteOnServer.
    ReadStatementType();
    if (FSQLType == SQLSelectForUpdate) {
        // A cursor name set by the program is kept; otherwise ten random digits are used.
        if (FCursorName.empty()) FCursorName = RandomCursorName();
        // The last argument is the call's reserved type, passed as 0.
        CheckStatus(lib.isc_dsql_set_cursor_name(ThreadStatusVector(), &FHandle, FCursorName.c_str(),
                                                 static_cast<unsigned short>(0)),
                    true);
    }
    // Only statements that carry parameters or rows are described. DDL, commit, rollback and the
    // other types go straight to FinishPrepare.
    switch (FSQLType) {
    case SQLSelect:
    case SQLInsert:
    case SQLUpdate:
    case SQLDelete:
    case SQLExecProcedure:
    case SQLSelectForUpdate:
        DescribeInput();
        DescribeOutput();
        AttachArrays(*FFieldsArea);
        AttachArrays(*FParamsArea);
        RecordPendingConversions();
        break;
    case SQLGetSegment:
    case SQLPutSegment:
    case SQLStartTransaction:
        FreeHandle();
        RaiseClientError(cecUnsupportedFeature);
    default:
        break;
    }
    FinishPrepare();
}

void TFIBQuery::FinishPrepare() {
    FPrepared = true;
    // Table aliases belong to the text just prepared, so they are read again on demand.
    FTableAliasesRead = false;
    MonitorTrace([this](TFIBSQLMonitorHook& Hook) { Hook.TracePrepare(*this); });
    PrepareStatistics();
    LogPrepare(false);
}

void TFIBQuery::ReadStatementType() {
    // The reply is the item byte, a two-byte length, then the value. For example, with bytes item,
    // 4, 0, the length read from bytes 1–2 is 4 and the value comes from bytes 3–6. Any other
    // first byte raises.
    const std::string reply = SqlInfo(isc_info_sql_stmt_type, 8);
    if (reply[0] != isc_info_sql_stmt_type) RaiseClientError(cecUnknownError);
    IIBClientLibrary& lib = Library();
    // isc_vax_integer reads little-endian whatever the host's byte order.
    const auto length = static_cast<short>(lib.isc_vax_integer(reply.data() + 1, static_cast<short>(2)));
    FSQLType = static_cast<TFIBSQLTypes>(lib.isc_vax_integer(reply.data() + 3, length));
}

void TFIBQuery::DescribeInput() {
    // A rewritten text sends the bind area, otherwise the params area. If either the area in use
    // or the bind area is empty, no describe is made.
    TFIBXSQLDA& inUse = FRewritten ? *FBindArea : *FParamsArea;
    if (inUse.Count() == 0 || FBindArea->Count() == 0) return;
    // InitializeVars re-sizes the bind buffers for the described types. A rewritten text with
    // macro parameters therefore saves the bind values first and restores them afterwards.
    const bool keepBindValues = FRewritten && FHasMacroParams;
    if (keepBindValues) SaveBindValues();
    CheckStatus(Library().isc_dsql_describe_bind(ThreadStatusVector(), &FHandle, Dialect(), FBindArea->AsXSQLDA()),
                true);
    FBindArea->InitializeVars();
    // From here on the entries' setters see the described types.
    FPrepared = true;
    if (!FRewritten) {
        // Entries are paired by position up to the shorter area; extra entries on either side are
        // left untouched.
        const int count = std::min(FParamsArea->Count(), FBindArea->Count());
        for (int i = 0; i < count; ++i) {
            TFIBXSQLVAR& param = FParamsArea->GetVar(i);
            TFIBXSQLVAR& described = FBindArea->GetVar(i);
            if (param.GetIsNull()) {
                // A null parameter only takes the described type and stays null.
                param.TakeDescribedType(described);
            } else if (!param.IsBlobOrArray() && described.GetSQLType() == SQL_BLOB) {
                // A value set before the type was known goes as a blob of its text.
                param.SetAsString(param.GetAsString());
            } else if (param.GetSQLType() == SQL_BLOB && !param.BlobStream() && described.IsArray()) {
                // An id set before the type was known names an array here, not a blob.
                XSQLVAR& record = *param.GetXSQLVAR();
                // The low bit of sqltype is the nullable flag and is kept, so SQL_BLOB|1 becomes
                // SQL_ARRAY|1.
                record.sqltype = static_cast<ISC_SHORT>(SQL_ARRAY | (record.sqltype & 1));
            }
        }
    }
    if (keepBindValues) RestoreBindValues();
}

void TFIBQuery::DescribeOutput() {
    // Only selects and procedure executes return columns. The others get zero columns, so none are
    // left over from a previous text.
    if (FSQLType != SQLSelect && FSQLType != SQLExecProcedure && FSQLType != SQLSelectForUpdate) {
        FFieldsArea->SetCount(0);
        return;
    }
    XSQLDA* da = FFieldsArea->AsXSQLDA();
    // Prepare put the real column count into sqld, and sqln is the room allocated. With 5 columns
    // and sqln 1, the area grows to 5 and is described again; a single column fits without a
    // second call.
    const int described = da->sqld;
    if (described == 0) {
        FFieldsArea->SetCount(0);
    } else if (da->sqln < described) {
        FFieldsArea->SetCount(described);
        CheckStatus(Library().isc_dsql_describe(ThreadStatusVector(), &FHandle, Dialect(), FFieldsArea->AsXSQLDA()),
                    true);
    }
    FFieldsArea->InitializeVars();
}

void TFIBQuery::AttachArrays(TFIBXSQLDA& Area) {
    TFIBDatabase* db = Database();
    // charBytes is looked up once, when the first array entry is met, so an area without arrays
    // never asks for the character set.
    int charBytes = 0;
    for (int i = 0; i < Area.Count(); ++i) {
        TFIBXSQLVAR& var = Area[i];
        // The areas keep their entries from one text to the next: a descriptor left from the
        // column an entry stood for before would read or write another column's bounds.
        var.SetArrayInfo(nullptr);
        if (!var.IsArray()) continue;
        // A parameter learns its column from the entry the server described for it.
        const TFIBXSQLVAR* origin = &var;
        // A params entry holds no table or column of its own; the same-named entry the server
        // described supplies them.
        if (&Area == FParamsArea.get())
            if (TFIBXSQLVAR* described = FBindArea->FindByName(var.Name())) origin = described;
        const XSQLVAR& record = *origin->GetXSQLVAR();
        // A negative length is clamped to 0 and gives an empty name.
        const std::string relation(record.relname, static_cast<size_t>(std::max<ISC_SHORT>(record.relname_length, 0)));
        const std::string column(record.sqlname, static_cast<size_t>(std::max<ISC_SHORT>(record.sqlname_length, 0)));
        if (charBytes == 0) charBytes = db->BytesPerCharacter(static_cast<int>(db->GetAttachmentCharSetID()));
        // Each array entry gets its own array object, bound to the current attachment and
        // transaction handles; it is replaced on the next prepare.
        var.SetArrayInfo(std::make_unique<TpFIBArray>(db->ClientLibraryPtr(), var.GetXSQLVAR(), db->HandleAddress(),
                                                      Transaction()->HandleAddress(), relation, column, charBytes));
    }
}

// --- Execute --------------------------------------------------------------------------------

void TFIBQuery::DoBeforeExecute() {
    // The handler runs before the transaction check, so it can still assign a transaction.
    if (BeforeExecute) BeforeExecute(this);
    TFIBTransaction* tr = Transaction();
    if (!tr) RaiseClientError(cecTransactionNotAssigned, {ComponentFullName(this)});
    // Cleared so that no row from a previous execution reads as this one's.
    FFieldsArea->ClearValues();
    if (InSet(FOptions, qoStartTransaction) && !tr->Active()) tr->StartTransaction();
    // The phase codes sent are 0 before execute, 1 after execute and 2 on close of a cursor.
    tr->NotifySQLExecute(this, 0);
}

void TFIBQuery::DoAfterExecute() {
    if (AfterExecute) AfterExecute(this);
    TFIBTransaction* tr = Transaction();
    tr->NotifySQLExecute(this, 1);
    // Once this runs, the executed text matches the current values: parameters are unmarked and
    // the re-expansion and null-state flags are cleared.
    FParamsArea->ResetModified();
    FNeedsReExpansion = false;
    FNullStateDiffers = false;
    DropBlobStreams();
    MonitorTrace([this](TFIBSQLMonitorHook& Hook) { Hook.TraceExecute(*this, FLocalStatement ? "MDT execute" : ""); });
    // With qoAutoCommit, a TimeoutAction of TACommitRetaining commits while keeping the
    // transaction context; otherwise a full Commit ends the transaction.
    if (InSet(FOptions, qoAutoCommit)) {
        if (tr->TimeoutAction == TACommitRetaining)
            tr->CommitRetaining();
        else
            tr->Commit();
    }
}

void TFIBQuery::ExecQuery() {
    // DDL runs through execute-immediate without a prepare.
    if (FParser.StatementKind() == sqkDDL) {
        ExecImmediate();
        return;
    }
    TStateBit executing(FState, StateExecuting);
    DoBeforeExecute();
    const int count = Params().Count();
    // With parameter checking on and parameters present, Prepare is entered every time; it returns
    // early unless the text needs expanding again or nothing is prepared. Without parameters it
    // runs only when unprepared.
    if ((FParamCheckInForce && count >= 1) || !FPrepared) Prepare();
    const auto started = std::chrono::steady_clock::now();
    // Timing starts after the prepare, so only execution is measured, in whole milliseconds
    // truncated to 32 bits.
    auto elapsed = [started] {
        return static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
    };
    try {
        if (FLocalStatement) {
            ExecuteStatisticsStart();
            ExecuteLocal();
        } else {
            // Values set before the types were known are converted first: a text that becomes
            // a blob is written after that, so that the id it gets is the one sent.
            TFIBXSQLDA* input = InputArea();
            WritePendingBlobParams();
            ExecuteStatisticsStart();
            ExecuteOnServer(input);
        }
        FExecutionTime = elapsed();
        if (FParamCheckInForce && count > 0 && FHasMacroParams) SaveParamValues();
        DoAfterExecute();
    } catch (const std::exception& e) {
        FExecutionTime = elapsed();
        MonitorTrace([this](TFIBSQLMonitorHook& Hook) { Hook.TraceExecute(*this); });
        TraceError(tcExecute);
        LogExecute(e.what(), true);
        if (!FOpen && InSet(FOptions, qoFreeHandleAfterExecute)) DoFreeHandle();
        throw;
    }
    // For an open cursor the drop waits for Close or for GetEof.
    if (!FOpen && InSet(FOptions, qoFreeHandleAfterExecute)) FreeHandle();
}

TFIBXSQLDA* TFIBQuery::InputArea() {
    // For a rewritten text, the params are copied by name into the bind area, which is what gets
    // sent; a bind area of zero entries sends no input.
    if (FRewritten && FParamCheckInForce && FParamsArea->Count() >= 1) {
        FBindArea->AssignValues(*FParamsArea);
        return FBindArea->Count() > 0 ? FBindArea.get() : nullptr;
    }
    if (FParamsArea->Count() == 0) return nullptr;
    // Values assigned before the types were known are converted before being sent.
    if (FParamsArea->HasUntyped) FParamsArea->ConvertUntyped();
    return FParamsArea.get();
}

XSQLDA* TFIBQuery::InputXSQLDA() {
    TFIBXSQLDA* area = InputArea();
    return area ? area->AsXSQLDA() : nullptr;
}

void TFIBQuery::CursorOpened() {
    FOpen = true;
    FBOF = true;
    FEOF = false;
    FRecordCount = 0;
    FFieldsArea->ClearValues();
    ExecuteStatisticsEnd();
    LogExecute({}, false);
    // With GoToFirstRecordOnExecute the first row is fetched at once; Next then clears FBOF if a
    // row came.
    if (GoToFirstRecordOnExecute) Next();
}

void TFIBQuery::ExecuteOnServer(TFIBXSQLDA* InputArea) {
    IIBClientLibrary& lib = Library();
    TFIBTransaction* tr = Transaction();
    XSQLDA* Input = InputArea ? InputArea->AsXSQLDA() : nullptr;
    switch (FSQLType) {
    case SQLSelect:
    case SQLSelectForUpdate:
        // Executing a select again closes its previous cursor first.
        if (FOpen) Close();
        CheckStatus(lib.isc_dsql_execute(ThreadStatusVector(), tr->HandleAddress(), &FHandle, Dialect(), Input), true);
        TellMDTExecuted(InputArea);
        CursorOpened();
        break;
    case SQLExecProcedure: {
        // A procedure's outputs come back in the execute call itself, into the fields area, or
        // nowhere when it has no columns.
        XSQLDA* output = FFieldsArea->Count() > 0 ? FFieldsArea->AsXSQLDA() : nullptr;
        // The failure is not raised at once: statistics end and the log line are written first, so
        // a failed call is still logged, and only then the status vector is raised.
        const ISC_STATUS status = CheckStatus(
            lib.isc_dsql_execute2(ThreadStatusVector(), tr->HandleAddress(), &FHandle, Dialect(), Input, output), false);
        ExecuteStatisticsEnd();
        LogExecute({}, false);
        if (status > 0) RaiseStatusVectorError(lib, this);
        TellMDTExecuted(InputArea);
        // This makes HasOutputRow true without any fetch.
        FProcExecuted = true;
        break;
    }
    // COMMIT and ROLLBACK texts run through the transaction object, not the statement handle, so
    // the component's transaction state follows.
    case SQLCommit:
        tr->Commit();
        ExecuteStatisticsEnd();
        break;
    case SQLRollback:
        tr->Rollback();
        ExecuteStatisticsEnd();
        break;
    default:
        CheckStatus(lib.isc_dsql_execute(ThreadStatusVector(), tr->HandleAddress(), &FHandle, Dialect(), Input), true);
        TellMDTExecuted(InputArea);
        ExecuteStatisticsEnd();
        LogExecute({}, false);
        break;
    }
}

void TFIBQuery::ExecImmediate() {
    TStateBit executing(FState, StateExecuting);
    DoBeforeExecute();
    // A missing processed text or changed macro values rebuild everything; otherwise only a
    // missing server text is built.
    if (FProcessedSQL.empty() || FNeedsReExpansion) {
        RebuildProcessedText();
        MakeServerText();
    } else if (!FServerTextReady) {
        MakeServerText();
    }
    // The input is taken before FreeHandle, which leaves the params area alone.
    XSQLDA* input = InputXSQLDA();
    WritePendingBlobParams();
    // Any prepared handle is dropped first, so FPrepared is false and the fallback below prepares
    // afresh.
    FreeHandle();
    TFIBDatabase* db = Database();
    FBase.CheckDatabase();
    const auto length = static_cast<unsigned short>(ClientTextLength(FServerSQL, UINT16_MAX, "Statement"));
    IIBClientLibrary& lib = Library();
    const ISC_STATUS status = CheckStatus(lib.isc_dsql_execute_immediate(ThreadStatusVector(), db->HandleAddress(),
                                                                         Transaction()->HandleAddress(), length,
                                                                         FServerSQL.c_str(), Dialect(), input),
                                          false);
    // Errors other than the client library's refusal raise here; a refusal goes on to the prepared
    // fallback.
    if (status > 0 && !ClientRefusedToTokenize()) RaiseStatusVectorError(lib, this);
    if (status > 0) {
        // The server reads what the client library could not: the text goes prepared, and the
        // statement is let go again, as after any DDL.
        try {
            Prepare();
            CheckStatus(lib.isc_dsql_execute(ThreadStatusVector(), Transaction()->HandleAddress(), &FHandle,
                                             Dialect(), input),
                        true);
        } catch (...) {
            // The handle is dropped without throwing, so the prepare or execute error is the one
            // that propagates.
            DoFreeHandle();
            throw;
        }
        FreeHandle();
    }
    DoAfterExecute();
}

void TFIBQuery::ExecBatchImmediate(const std::vector<std::string>& Texts) {
    // An empty list returns before the database or transaction is checked.
    if (Texts.empty()) return;
    FBase.CheckDatabase();
    TFIBDatabase* db = Database();
    TFIBTransaction* tr = Transaction();
    if (!tr) RaiseClientError(cecTransactionNotAssigned, {ComponentFullName(this)});
    if (InSet(FOptions, qoStartTransaction) && !tr->Active()) tr->StartTransaction();
    FBase.CheckTransaction();
    IIBClientLibrary& lib = Library();
    if (!db->IsFirebird() && db->GetServerMajorVersion() >= 8) {
        // InterBase 2007 and later run the whole batch in one call.
        for (const std::string& text : Texts) ClientTextLength(text, UINT16_MAX, "Statement");
        std::vector<char*> texts;
        // The call takes non-const pointers, so the texts are copied. The copies are never resized
        // afterwards, which keeps the pointers taken into them valid for the call.
        std::vector<std::string> buffers(Texts.begin(), Texts.end());
        for (std::string& text : buffers) texts.push_back(text.data());
        // One count slot per text for the call to fill.
        std::vector<unsigned long> rows(texts.size());
        CheckStatus(lib.isc_dsql_batch_execute_immed(ThreadStatusVector(), db->HandleAddress(), tr->HandleAddress(),
                                                     Dialect(), static_cast<unsigned long>(texts.size()), texts.data(),
                                                     rows.data()),
                    true);
        return;
    }
    // Other servers, Firebird among them, have no batch call: the texts run one by one.
    for (const std::string& text : Texts) {
        const auto length = static_cast<unsigned short>(ClientTextLength(text, UINT16_MAX, "Statement"));
        CheckStatus(lib.isc_dsql_execute_immediate(ThreadStatusVector(), db->HandleAddress(), tr->HandleAddress(),
                                                   length, text.c_str(), Dialect(), nullptr),
                    true);
    }
}

// --- Fetch, close, free ---------------------------------------------------------------------

TFIBXSQLDA* TFIBQuery::Next() {
    // At the end of the rows this returns nil without checking that the cursor is open.
    if (FEOF) return nullptr;
    CheckOpen("fetch next record");
    if (BeforeFetch) {
        bool stop = false;
        BeforeFetch(FRecordCount, stop);
        // Stop skips only this fetch; FEOF stays unchanged and a later call fetches again.
        if (stop) return nullptr;
        // The hook may have closed the cursor.
        CheckOpen("fetch next record");
    }
    if (FLocalStatement) {
        FetchLocal();
    } else {
        IIBClientLibrary& lib = Library();
        const ISC_STATUS status =
            CheckStatus(lib.isc_dsql_fetch(ThreadStatusVector(), &FHandle, Dialect(), FFieldsArea->AsXSQLDA()), false);
        // Status 0 means a row arrived; 100 means there are no more rows, and the record count
        // stays where it was.
        if (status == 0) {
            ++FRecordCount;
            FBOF = false;
        } else if (status == 100) {
            FEOF = true;
        } else if (StatusVectorHasCode({CursorError})) {
            // The cursor went with a hard end of its transaction that this statement did not
            // hear of: taken as the end of the rows, and said so in the log.
            FEOF = true;
            if (TFIBDatabase* db = Database(); db && db->SQLLogger())
                db->SQLLogger()->WriteData(ComponentFullName(this), "Fetch:",
                                           "Cursor closed with its transaction: taken as end of file", lfQFetch);
        } else {
            // The fetch error is captured, Close is attempted, and then the captured error is
            // rethrown, so a failed fetch never leaves the cursor marked open.
            std::exception_ptr error;
            try {
                RaiseStatusVectorError(lib, this);
            } catch (...) {
                error = std::current_exception();
            }
            try {
                Close();
            } catch (...) {
                // The fetch's own error is the one to report.
            }
            std::rethrow_exception(error);
        }
    }
    MonitorTrace([this](TFIBSQLMonitorHook& Hook) { Hook.TraceFetch(*this); });
    LogFetch();
    // The fields area is returned only for a row; at the end the caller gets nil.
    return FEOF ? nullptr : FFieldsArea.get();
}

void TFIBQuery::Close() {
    {
        TStateBit closing(FState, StateClosing);
        // The destructor clears the flags at scope end even when the close call raises, so the
        // query is never left marked open after Close.
        struct TResetCursor {
            TFIBQuery& Q;
            ~TResetCursor() { Q.FBOF = Q.FEOF = Q.FOpen = Q.FProcExecuted = false; }
        } reset{*this};
        // Only a select's cursor gets DSQL_close, which ends the cursor but keeps the prepared
        // statement; a procedure execute has no cursor.
        if (FHandle && FOpen && (FSQLType == SQLSelect || FSQLType == SQLSelectForUpdate)) {
            if (TFIBTransaction* tr = Transaction()) tr->NotifySQLExecute(this, 2);
            const ISC_STATUS status = CheckStatus(
                Library().isc_dsql_free_statement(ThreadStatusVector(), &FHandle, static_cast<unsigned short>(DSQL_close)),
                false);
            // A handle the server no longer knows, or a cursor already closed, counts as closed.
            if (status > 0 && !StatusVectorHasCode({BadStatementHandle, CursorCloseError}))
                RaiseStatusVectorError(Library(), this);
        }
        if (FLocalStatement && FOpen) FLocalStatement->Close();
    }
    // This runs after the scope, so the state bit and flags are already reset when FreeHandle
    // drops the statement under qoFreeHandleAfterExecute.
    if (InSet(FOptions, qoFreeHandleAfterExecute)) FreeHandle();
}

void TFIBQuery::FreeHandle() {
    // The client-side state is reset before the handle check. Calling this without a handle still
    // leaves the query unprepared and releases a local statement.
    FFieldsArea->SetCount(0);
    FPrepared = false;
    FTableAliasesRead = false;
    FLocalStatement.reset();
    if (!FHandle) return;
    isc_stmt_handle handle = FHandle;
    // The handle is gone whatever the server says: keeping it would try the drop again.
    FHandle = 0;
    FEOF = true;
    TFIBDatabase* db = Database();
    // Without a connected attachment the handle is just forgotten; no call is made.
    if (!db || !db->Connected() || !db->ClientLibrary()) return;
    const ISC_STATUS status = CheckStatus(
        db->ClientLibrary()->isc_dsql_free_statement(ThreadStatusVector(), &handle, static_cast<unsigned short>(DSQL_drop)),
        false);
    if (status > 0 && !StatusVectorHasCode({BadStatementHandle})) RaiseStatusVectorError(*db->ClientLibrary(), this);
}

void TFIBQuery::ForgetHandle() {
    // The handle is zeroed first, so Close skips its server call and FreeHandle clears only client
    // state; no call reaches the lost attachment.
    FHandle = 0;
    Close();
    FreeHandle();
}

void TFIBQuery::DoFreeHandle() noexcept {
    try {
        // FHandle is already zero before the drop is sent, so even when the drop raises, the
        // handle is forgotten.
        FreeHandle();
    } catch (...) {
        // Only the server's statement could not be dropped; this side holds nothing of it.
    }
}

void TFIBQuery::CheckValidStatement() {
    TFIBDatabase* db = Database();
    TFIBTransaction* tr = Transaction();
    if (!db) RaiseClientError(cecDatabaseNotAssigned, {ComponentFullName(this)});
    if (!tr) RaiseClientError(cecTransactionNotAssigned, {ComponentFullName(this)});
    // Whatever this call opens or starts, it closes or commits afterwards, restoring the state it
    // found.
    const bool connectedHere = !db->Connected();
    if (connectedHere) db->Open();
    const bool startedHere = !tr->Active();
    std::exception_ptr error;
    try {
        if (startedHere) tr->StartTransaction();
        try {
            Prepare();
        } catch (...) {
            // Any prepare error is replaced by cecInvalidStatementHandle.
            RaiseClientError(cecInvalidStatementHandle, {ComponentFullName(this)});
        }
    } catch (...) {
        // The first error is kept and raised after the cleanup. A cleanup error is raised only
        // when the prepare itself succeeded.
        error = std::current_exception();
    }
    try {
        // Only a transaction this call started, and which is still active, is committed.
        if (startedHere && tr->Active()) tr->Commit();
        if (connectedHere && db->Connected()) db->Close();
    } catch (...) {
        if (!error) error = std::current_exception();
    }
    if (error) std::rethrow_exception(error);
}

} // namespace qnl
