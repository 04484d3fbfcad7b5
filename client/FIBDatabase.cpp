/*
 * Implements the client's database attachment and its transactions over the client library's isc_
 * calls. TFIBDatabase attaches directly with a DPB or through an MDT channel, reads server facts
 * with isc_database_info, and runs one-row queries on an internal transaction it owns.
 * TFIBTransaction spans one or more databases and starts them together with isc_start_multiple,
 * one TPB per database. Both keep lists of TFIBBase links that hear of connects, disconnects,
 * starts and ends; the process-wide DatabaseList, GlobalDefaultDatabase and a connect lock are
 * shared by every database. Every open transaction is ended before a detach, because the server
 * refuses to detach an attachment that still has one.
 */
#include "FIBDatabase.h"

#include "client/CharSetText.h"
#include "client/FIBMiscellaneous.h"
#include "client/FIBQuery.h"
#include "client/FIBSQLMonitor.h"
#include "client/StdFuncs.h"
#include "client/StrUtil.h"
#include "client/pFIBCacheQueries.h"
#include "platform/DateTime.h"
#include "platform/VariantConv.h"
#include "platform/Assertions.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>

namespace qnl {

// Empty until a dialog is installed. Login throws without one, and CheckActive's reconnect prompts
// only when one is set.
TDatabaseLoginDialog DatabaseLoginDialog;
// Set by Loaded or SetDesignDBOptions for the database carrying ddoIsDefaultDatabase. It is
// cleared when that database drops the option or is destroyed.
TFIBDatabase* GlobalDefaultDatabase = nullptr;
// Taken by each new transaction in its constructor; 0 leaves the transaction without a timer.
uint32_t TFIBTransaction::DefaultTimeout = 0;

namespace {

// The long form is chosen while the database is being destroyed; the short forms otherwise. Each
// takes the component's name and the handler's message.
constexpr const char* SFIBErrorAfterDisconnect =
    "Error of %s.AfterDisconnect. Probably you are trying to get access to destroyed components. %s";
constexpr const char* SFIBErrorBeforeDisconnectShort = "Error of %s.BeforeDisconnect. %s";
constexpr const char* SFIBErrorAfterDisconnectShort = "Error of %s.AfterDisconnect. %s";

// Serialises Connect across all databases and threads. It is recursive, so code that runs under it
// on the same thread (link handlers, the login dialog) may connect another database without
// blocking itself.
std::recursive_mutex& DatabaseConnectLock() {
    static auto* lock = new std::recursive_mutex;   // outlives every database, even at exit
    return *lock;
}


// The failures that say the attachment itself is gone; the first code of the vector decides.
bool IsLostConnectionStatus(const ISC_STATUS* Status) {
    // A vector whose first cluster is not an isc_arg_gds code carries nothing to match, so it
    // never counts as a lost connection.
    if (Status[0] != 1) return false;
    switch (Status[1]) {
    case isc_network_error:
    case isc_net_read_err:
    case isc_net_write_err:
    case isc_lost_db_connection:
    case isc_conn_lost:
    case isc_att_shutdown:
    case isc_shutdown: return true;
    default: return false;
    }
}

// Exact, case-sensitive match, so a lower-case name from the connect parameters is not taken as
// Unicode here.
bool IsUnicodeCharSetName(const std::string& Name) {
    return Name == "UNICODE_FSS" || Name == "UTF8";
}

// Forced ends (Abandon, DatabaseGoing) must release the handle, so a retaining timeout action
// becomes its full form. For example TACommitRetaining becomes TACommit, while TARollback stays as
// it is.
TTransactionAction HardAction(TTransactionAction Action) {
    if (Action == TARollbackRetaining) return TARollback;
    if (Action == TACommitRetaining) return TACommit;
    return Action;
}

// Leaves a link list: the last entry moves into the freed slot and learns its new index.
template <class IndexOf>
void LeaveLinkList(std::vector<TFIBBase*>& Links, int Index, IndexOf SetIndex) {
    // An index out of range, such as the -1 of a link never added, is ignored. Example: removing
    // index 0 of [A, B, C] gives [C, B] and tells C its index is now 0; the order is not kept.
    if (Index < 0 || Index >= static_cast<int>(Links.size())) return;
    const int last = static_cast<int>(Links.size()) - 1;
    if (Index != last) {
        Links[static_cast<size_t>(Index)] = Links[static_cast<size_t>(last)];
        if (TFIBBase* moved = Links[static_cast<size_t>(Index)]) SetIndex(moved, Index);
    }
    Links.pop_back();
}

} // namespace

// Registered with atexit once the client library is loaded, so that it runs before the
// library's own clean-up at exit.
void TFIBDatabase::CloseAllAtExit() {
    // Holds the list's lock across every close, so no database joins or leaves the list meanwhile.
    TDatabaseList& list = DatabaseList();
    std::lock_guard lk(list.Lock());
    for (TFIBDatabase* db : list.Items()) db->CloseSurely();
}

// Tries the orderly Close first, then ForceClose. If the database is still attached after both, it
// ends the transactions, tells the links and detaches regardless. Every failure is swallowed, so
// it can run from a destructor and at exit.
void TFIBDatabase::CloseSurely() {
    if (!Connected()) return;
    try {
        Close();
    } catch (...) {
        try {
            ForceClose();
        } catch (...) {
        }
    }
    if (!Connected()) return;
    // A disconnect handler failed before the transactions heard of it. The server refuses to
    // detach an attachment with open transactions, and the client library crashes at exit with
    // an attachment left: end them here, then detach.
    for (TFIBTransaction* tr : std::vector<TFIBTransaction*>(FTransactions))
        if (tr) tr->Abandon();
    // Iterates over a copy, because a handler may add or remove links while the loop runs; the
    // same holds for the loop after the detach.
    for (TFIBBase* link : std::vector<TFIBBase*>(FLinks)) {
        try {
            if (link) link->DoDatabaseDisconnecting();
        } catch (...) {
        }
    }
    // The detach's error lands in the thread's status vector and is not checked: the handle is
    // cleared either way.
    ReleaseAttachment(ThreadStatusVector());
    for (TFIBBase* link : std::vector<TFIBBase*>(FLinks)) {
        try {
            if (link) link->DoDatabaseDisconnected();
        } catch (...) {
        }
    }
}

// --- TDatabaseList -------------------------------------------------------------------------

TDatabaseList& DatabaseList() {
    // A process-wide registry: each database adds itself in its constructor and removes itself in
    // its destructor. CloseAllAtExit walks it at exit.
    static auto* list = new TDatabaseList;   // outlives every database, even at exit
    return *list;
}

// Returns a copy taken under the lock, so the caller may close or destroy databases while it walks
// the result.
std::vector<TFIBDatabase*> TDatabaseList::Items() {
    std::lock_guard lk(FLock);
    return FItems;
}

int TDatabaseList::Count() {
    std::lock_guard lk(FLock);
    return static_cast<int>(FItems.size());
}

void TDatabaseList::Add(TFIBDatabase* Database) {
    std::lock_guard lk(FLock);
    FItems.push_back(Database);
}

void TDatabaseList::Remove(TFIBDatabase* Database) {
    std::lock_guard lk(FLock);
    FItems.erase(std::remove(FItems.begin(), FItems.end(), Database), FItems.end());
}

// --- TFIBDatabase: life ---------------------------------------------------------------------

TFIBDatabase::TFIBDatabase(TComponent* AOwner)
    : TComponent(AOwner),
      FLibraryName(DefaultClientLibraryName),
      FBlobSwapSupport(std::make_unique<TBlobSwapSupport>()),
      FGeneratorsCache(std::make_unique<TGeneratorsCache>(this)),
      FMemoSubtypes(std::make_unique<TMemoSubtypes>(this)),
      FDBParams(std::make_unique<TDBParams>(this)) {
    // Once attached, any change to the parameters raises cecDatabaseOpen through CheckInactive.
    FDBParams->OnChanging = [this] { CheckInactive(); };
    FConnectParams = std::make_unique<TConnectParams>(this, FDBParams.get());
    // The internal transaction belongs to this database and is deleted in its destructor.
    // QueryValue and Gen_Id use it when they are given no transaction.
    FInternalTransaction = new TFIBTransaction(this);
    FInternalTransaction->FInternal = true;
    FInternalTransaction->SetDefaultDatabase(this);
    FInternalTransaction->TimeoutAction = TACommit;
    // Its timer ends it by TimeoutAction (commit) only when a whole interval passes without a
    // status check: the first tick marks it idle, and the second tick ends it.
    FInternalTransaction->SetTimeout(1000);
    FInternalTransaction->FMDTTransactionRole = TFIBMDTTransactionRole::mtrSeparateTransaction;
    FInternalTransaction->TRParams().SetText("write\r\nisc_tpb_nowait\r\nread_committed\r\nrec_version\r\n");
    DatabaseList().Add(this);
    FAfterConnectEvents = std::make_unique<TNotifyEventList>();
    FBeforeDisconnectEvents = std::make_unique<TNotifyEventList>();
    FBeforeDestroyEvents = std::make_unique<TNotifyEventList>();
}

// The teardown order matters. Close first, then leave the MDT, drop the timer, commit the internal
// transaction, fire the destroy events, and free every link. The transactions are ended and
// unlinked last.
TFIBDatabase::~TFIBDatabase() {
    // Makes RunDisconnectEvent report a failing handler with the long messages that mention
    // destroyed components.
    FDestroying = true;
    CloseSurely();
    if (FMDTDatabase) {
        try {
            FMDTDatabase->RemoveChild(this);
        } catch (...) {
            // It would only go on telling a database that no longer exists.
        }
        FMDTDatabase = nullptr;
    }
    // Dropping the timer here keeps IdleTimer from firing on an object that is half destroyed.
    SetTimeout(0);
    DatabaseList().Remove(this);
    if (FInternalTransaction) {
        try {
            // A failed commit of the internal transaction is ignored; the transaction is deleted
            // just after.
            if (FInternalTransaction->Active()) FInternalTransaction->Commit();
        } catch (...) {
        }
        delete FInternalTransaction;
        FInternalTransaction = nullptr;
    }
    if (GlobalDefaultDatabase == this) GlobalDefaultDatabase = nullptr;
    // Runs again in case anything above attached the database; when the database is not connected
    // it does nothing.
    CloseSurely();
    for (int i = FBeforeDestroyEvents->GetCount() - 1; i >= 0; --i)
        if (auto event = FBeforeDestroyEvents->GetEvent(i)) event(this);
    // The size is checked on every step because DoDatabaseFree detaches the link, which shrinks
    // FLinks under the loop.
    for (int i = static_cast<int>(FLinks.size()) - 1; i >= 0; --i)
        if (i < static_cast<int>(FLinks.size()) && FLinks[static_cast<size_t>(i)])
            FLinks[static_cast<size_t>(i)]->DoDatabaseFree();
    // Each pass removes the last entry. SetDatabase(nullptr) takes the link out at its own index,
    // and a null entry is popped here directly.
    while (!FLinks.empty()) {
        TFIBBase* link = FLinks.back();
        if (link) link->SetDatabase(nullptr);
        else FLinks.pop_back();
    }
    // Abandon comes first because RemoveDatabase raises on an active transaction. A transaction
    // that does not list this database is only forgotten on this side.
    for (TFIBTransaction* tr : std::vector<TFIBTransaction*>(FTransactions))
        if (tr) {
            const int index = tr->FindDatabase(this);
            tr->Abandon();   // a transaction never stays active without its database
            if (index >= 0) tr->RemoveDatabase(index);
            else RemoveTransaction(tr);
        }
}

void TFIBDatabase::Loaded() {
    if (InSet<TDesignDBOptions>(FDesignDBOptions, ddoIsDefaultDatabase)) GlobalDefaultDatabase = this;
    // Names the internal transaction after this component once its name is known.
    if (FInternalTransaction) FInternalTransaction->SetName(Name() + "_InternalTransaction");
}

void TFIBDatabase::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    // The logger is being destroyed: compare with the component noted when it was assigned,
    // never call into it.
    if (Operation == TOperation::opRemove && FSQLLogger && AComponent == FSQLLoggerComponent) {
        FSQLLogger = nullptr;
        FSQLLoggerComponent = nullptr;
    }
}

// --- TFIBDatabase: properties ---------------------------------------------------------------

void TFIBDatabase::SetConnected(bool Value) {
    if (Value) Connect(true);
    else Close();
}

void TFIBDatabase::SetDBName(const std::string& Value) {
    if (Value == FDBName) return;
    if (Connected()) RaiseClientError(cecDatabaseOpen);
    FDBName = Value;
}

void TFIBDatabase::SetSQLDialect(int Value) {
    // The dialect must be at least 1. While connected it may not exceed the database's own
    // dialect: for a dialect-1 database, setting 3 raises cecSQLDialectInvalid.
    if (Value < 1 || (Connected() && Value > GetDBSQLDialect())) RaiseClientError(cecSQLDialectInvalid);
    FSQLDialect = Value;
}

uint32_t TFIBDatabase::Timeout() const {
    return FTimer ? FTimer->Interval() : 0;
}

// A value of 0 destroys the timer, so Timeout() then reads 0. Later calls with a nonzero value
// only change the interval and re-enable it.
void TFIBDatabase::SetTimeout(uint32_t Value) {
    if (Value == 0) {
        FTimer.reset();
        return;
    }
    if (!FTimer) {
        FTimer = std::make_unique<TFIBCustomTimer>();
        FTimer->OnTimer = [this](TObject* Sender) { IdleTimer(Sender); };
    }
    FTimer->SetInterval(Value);
    FTimer->SetEnabled(true);
}

void TFIBDatabase::SetDefaultTransaction(TFIBTransaction* Value) {
    // Links both sides: AddDatabase also registers the transaction here, and the transaction takes
    // this database as its default when it has none. AddTransaction finds an existing entry, so
    // the second call adds no duplicate.
    if (Value && Value != FDefaultTransaction) {
        Value->AddDatabase(this);
        AddTransaction(Value);
        if (!Value->DefaultDatabase()) Value->SetDefaultDatabase(this);
    }
    FDefaultTransaction = Value;
}

void TFIBDatabase::SetDefaultUpdateTransaction(TFIBTransaction* Value) {
    if (Value && Value != FDefaultUpdateTransaction) {
        Value->AddDatabase(this);
        AddTransaction(Value);
        if (!Value->DefaultDatabase()) Value->SetDefaultDatabase(this);
    }
    FDefaultUpdateTransaction = Value;
}

// Only one database carries the default flag: setting it here clears it from the previous holder.
void TFIBDatabase::SetDesignDBOptions(TDesignDBOptions Value) {
    FDesignDBOptions = Value;
    if (InSet<TDesignDBOptions>(Value, ddoIsDefaultDatabase)) {
        if (GlobalDefaultDatabase && GlobalDefaultDatabase != this)
            GlobalDefaultDatabase->FDesignDBOptions &= static_cast<TDesignDBOptions>(~SetOf<TDesignDBOptions>(ddoIsDefaultDatabase));
        GlobalDefaultDatabase = this;
    } else if (GlobalDefaultDatabase == this) {
        GlobalDefaultDatabase = nullptr;
    }
}

void TFIBDatabase::SetSQLLogger(ISQLLogger* Value) {
    // Stops free notification from the previous logger's component before replacing it. The
    // component is kept so that Notification can compare pointers without calling into a logger
    // that is being destroyed.
    if (FSQLLoggerComponent && FSQLLogger != Value) RemoveFreeNotification(FSQLLoggerComponent);
    FSQLLoggerComponent = nullptr;
    if (Value) {
        Value->SetDatabase(this);
        // A logger whose instance is not a component gets no free notification and is never
        // cleared by Notification.
        FSQLLoggerComponent = dynamic_cast<TComponent*>(Value->GetInstance());
        if (FSQLLoggerComponent) FSQLLoggerComponent->FreeNotification(this);
    }
    FSQLLogger = Value;
}

// --- TFIBDatabase: checks -------------------------------------------------------------------

void TFIBDatabase::Close() {
    // Even when not connected, Close resets the cached attachment id and stops the internal
    // transaction's timer; Connect turns the timer on again.
    if (Connected()) Disconnect(false);
    FAttachmentID = -1;
    if (FInternalTransaction) FInternalTransaction->SetTimeout(0);
}

void TFIBDatabase::CheckActive(bool Reconnect) {
    if (FHandle != 0) return;
    // Reconnect matters only while designing, which this program never does.
    (void)Reconnect;
    // Without AutoReconnect, a closed database raises at once.
    if (!AutoReconnect) RaiseClientError(cecDatabaseClosed, {ComponentFullName(this)});
    // Reconnect: without a password through the login dialog, else as configured and, when
    // that fails, once more through the dialog. Without a dialog installed the prompt could
    // only fail, so the connect goes ahead without it (an embedded attachment needs no
    // password). A failed reconnect raises its own error: the caller must not go on as if
    // connected.
    const bool savedPrompt = UseLoginPrompt;
    const bool dialog = static_cast<bool>(DatabaseLoginDialog);
    const bool noPassword = FConnectParams->Password().empty();
    try {
        // Example: with a dialog installed and no password, the first attempt prompts. With a
        // password, it connects silently first and prompts only if that attempt fails.
        UseLoginPrompt = dialog && noPassword;
        try {
            SetConnected(true);
        } catch (...) {
            // Rethrows when there is no dialog, because nothing is left to try, or when the first
            // attempt already prompted.
            if (!dialog || noPassword) throw;
            UseLoginPrompt = true;
            SetConnected(true);
        }
    } catch (...) {
        // UseLoginPrompt goes back to the caller's value on both the failing and the succeeding
        // path.
        UseLoginPrompt = savedPrompt;
        throw;
    }
    UseLoginPrompt = savedPrompt;
}

void TFIBDatabase::CheckInactive() {
    if (FHandle != 0) RaiseClientError(cecDatabaseOpen);
}

void TFIBDatabase::CheckDatabaseName() {
    if (FDBName.empty()) RaiseClientError(cecDatabaseNameMissing);
}

void TFIBDatabase::CheckClientLibrary() {
    // Through the MDT the library is the one its channel attaches with. An attachment stays
    // with the library that made it.
    const std::string& name = FMDTCanal ? FMDTCanal->LibraryName() : FLibraryName;
    // A new library is looked up only while detached, so a changed library name takes effect at
    // the next connect.
    if (!FClientLibrary || (FHandle == 0 && FClientLibrary->GetLibraryName() != name))
        FClientLibrary = FindOrLoadClientLibrary(name);
    if (!FClientLibrary->IsLoaded()) FClientLibrary->Load();
    static std::once_flag once;
    // Registered once per process, after the library's first load, so that it runs before that
    // library's own clean-up at exit.
    std::call_once(once, [] { std::atexit(CloseAllAtExit); });
}

ISC_STATUS TFIBDatabase::CheckStatus(ISC_STATUS Status, bool RaiseOnError) {
    RestoreFloatingPointControl();
    // Each status check counts as activity: the idle timer is turned off and on again and
    // FLastActiveTime is stamped. IdleTimer reports the time since that stamp to OnIdleConnect.
    if (FTimer && FTimer->Enabled()) {
        FTimer->SetEnabled(false);
        FTimer->SetEnabled(true);
        FLastActiveTime = TickCount();
    }
    // Only failures that say the attachment is gone trigger the lost-connection handling. It runs
    // only while no such handling is under way (FLostConnectState 0), so the clean-up's own
    // failing calls do not start it again.
    if (Status > 0 && FHandle != 0 && FLostConnectState == 0 && IsLostConnectionStatus(ThreadStatusVector()))
        ConnectionLost();
    // Raises from the thread's status vector. With RaiseOnError false, the caller decides from the
    // returned status.
    if (RaiseOnError && Status > 0) RaiseStatusVectorError(*FClientLibrary, this);
    return Status;
}

// Tears down what the client still holds after the server has dropped the attachment, without
// relying on any answer from the server.
void TFIBDatabase::CloseAfterLostConnection() {
    if (FHandle == 0) return;
    // Bit 0 marks a close under way, and the guard clears it on every exit, exceptions included.
    // Meanwhile GetTransactionID answers 0 instead of asking the dead server.
    FLostConnectState |= 1;
    struct TClearClosing {
        uint8_t& State;
        ~TClearClosing() { State &= static_cast<uint8_t>(~1u); }
    } clear{FLostConnectState};
    for (TFIBBase* link : std::vector<TFIBBase*>(FLinks))
        if (auto* query = link ? dynamic_cast<TFIBQuery*>(link->Owner()) : nullptr) query->ForgetHandle();
    for (TFIBTransaction* tr : std::vector<TFIBTransaction*>(FTransactions)) {
        if (!tr || !tr->Active()) continue;
        // Marking the handle shared makes EndTransaction only forget it instead of asking the
        // server to commit; Force skips the shared-handle check.
        tr->FSharedHandle = true;
        try {
            tr->EndTransaction(TACommit, true);
        } catch (...) {
            // Only its end handlers can fail here; the handle is forgotten all the same.
            tr->FHandle = 0;
            tr->FSharedHandle = false;
            tr->FState = 1;
        }
    }
    // The client library keeps its side of the attachment (and of every statement and
    // transaction under it) until the detach; a process must detach every attachment before it
    // exits. The server has dropped the attachment, so the detach may fail: that is ignored.
    ISC_STATUS_ARRAY status = {};
    // A local status vector keeps the detach's error from overwriting the thread's vector. That
    // vector still holds the lost-connection error CheckStatus is about to raise.
    ReleaseAttachment(status);
    FAttachmentID = -1;
}

// --- TFIBDatabase: one-row queries ---------------------------------------------------------

Variant TFIBDatabase::QueryValue(const std::string& SQL, int FieldNo, const std::vector<Variant>& ParamValues,
                                 TFIBTransaction* Transaction, bool KeepInPool, TMDTSQLExecutor Executor) {
    // Without a transaction the internal one is used and committed afterwards. A transaction the
    // caller passes is left active.
    TFIBTransaction* tr = Transaction ? Transaction : FInternalTransaction;
    TFIBQuery* query = GetQueryForUse(tr, SQL);
    if (!query) RaiseClientError(cecDatabaseNotAssigned, {ComponentFullName(tr)});
    // Only a changed executor costs the pooled statement its prepared handle.
    if (query->MDTSQLExecutor() != Executor) query->SetMDTSQLExecutor(Executor);
    int copied = 0;
    // The statement goes back to the pool only when it took values: a text without parameters
    // is most likely made for this one call.
    auto release = [&] {
        // Example: "select x from t where id = ?" given one non-empty value goes back to the pool.
        // The same text with no values, or only empty ones, is deleted.
        if (copied > 0 && KeepInPool)
            FreeQueryForUse(query);
        else
            delete query;
    };
    Variant result;
    try {
        // The MDT's local executor needs no transaction of the internal one: none is started
        // through the MDT for it.
        const bool localOnly = tr == FInternalTransaction && tr->RunsThroughMDT() && query->UsesLocalExecutor();
        // The internal transaction is not started when its run goes through the MDT's local
        // executor alone.
        if (!tr->Active() && !localOnly) tr->StartTransaction();
        TFIBXSQLDA& params = query->Params();
        // Values beyond the statement's parameter count are ignored. Empty values are skipped and
        // not set here, so the parameter keeps whatever it held before.
        const int count = std::min(params.Count(), static_cast<int>(ParamValues.size()));
        for (int i = 0; i < count; ++i) {
            if (ParamValues[static_cast<size_t>(i)].IsEmpty()) continue;
            params.GetVar(i).SetAsVariant(ParamValues[static_cast<size_t>(i)]);
            ++copied;
        }
        query->ExecQuery();
        TFIBXSQLDA& fields = query->Fields();
        // A statement with no result columns returns an empty Variant. A negative FieldNo returns
        // an array with every column in order.
        if (fields.Count() > 0) {
            if (FieldNo < 0) {
                result = Variant::CreateArray({{0, fields.Count()}}, varVariant);
                for (int i = 0; i < fields.Count(); ++i) result.PutElement({i}, fields.GetVar(i).GetAsVariant());
            } else {
                result = fields.GetVar(FieldNo).GetAsVariant();
            }
        }
    } catch (...) {
        release();
        // After a failure the internal transaction is still committed, and a failing commit is
        // dropped so that the query's own error propagates.
        if (!Transaction && tr->Active()) {
            try {
                tr->Commit();
            } catch (...) {
                // The query's own failure is the one to report.
            }
        }
        throw;
    }
    release();
    // Only the internal transaction is committed, and only when it is active; a local-executor run
    // may never have started it.
    if (!Transaction && tr->Active()) tr->Commit();
    return result;
}

std::string TFIBDatabase::QueryValueAsStr(const std::string& SQL, int FieldNo, const std::vector<Variant>& ParamValues,
                                          TFIBTransaction* Transaction, bool KeepInPool, TMDTSQLExecutor Executor) {
    const Variant value = QueryValue(SQL, FieldNo, ParamValues, Transaction, KeepInPool, Executor);
    // NULL and an empty string both come back as an empty string.
    return value.IsNull() ? std::string() : VarToStr(value);
}

// Any failure, including a closed database, gives an empty Variant instead of an exception.
Variant TFIBDatabase::QueryValueOrEmpty(const std::string& SQL) {
    try {
        return QueryValue(SQL, 0);
    } catch (...) {
        return Variant();
    }
}

TDateTime TFIBDatabase::GetServerTime() {
    // Dialect 1 has only DATE, which there carries the time of day as well.
    const Variant value = QueryValue(FSQLDialect >= 2 ? "SELECT CAST('NOW' AS TIMESTAMP) from RDB$DATABASE"
                                                      : "SELECT CAST('NOW' AS DATE) from RDB$DATABASE",
                                     0);
    long double number = 0;
    // A result that is not a number gives 0.
    return VarToNumber(value, number) ? static_cast<TDateTime>(number) : 0;
}

int64_t TFIBDatabase::Gen_Id(const std::string& GeneratorName, int64_t Step, TFIBTransaction* Transaction) {
    // In dialect 1 the name is trimmed and upper-cased. An empty or already quoted name passes as
    // it is. Otherwise the name is quoted when the quoting test says so, else upper-cased.
    std::string name;
    if (FSQLDialect == 1) {
        name = UpperCase(Trim(GeneratorName));
    } else if (GeneratorName.empty() || GeneratorName.front() == '"') {
        name = GeneratorName;
    } else {
        const bool quote = NeedUpperNames() ? NeedQuoteNoCase(GeneratorName) : NeedQuote(GeneratorName);
        name = quote ? "\"" + GeneratorName + "\"" : UpperCase(GeneratorName);
    }
    bool refill = false;
    // The cache serves only the plain next value (step 1) with no transaction given.
    if (!Transaction && Step == 1 && FGeneratorsCache->IsCached(name)) {
        const int64_t cached = FGeneratorsCache->GetNextValue(name);
        // -1 from the cache means its block is used up.
        if (cached != -1) return cached;
        // The cached block is used up: one server call reserves the next.
        refill = true;
        // The server is asked to advance by the cache's step, so one call reserves a whole block.
        // With step 20, gen_id(G, 20) returns the top of the new block.
        Step = FGeneratorsCache->GetStep(name);
    }
    TFIBTransaction* tr = Transaction ? Transaction : FInternalTransaction;
    TFIBQuery* query =
        GetQueryForUse(tr, "select gen_id(" + name + ", " + std::to_string(Step) + ") from RDB$DATABASE");
    if (!query) RaiseClientError(cecDatabaseNotAssigned, {ComponentFullName(tr)});
    // Only a transaction started here is committed here; a transaction that was already active is
    // left running.
    const bool startedHere = !tr->Active();
    int64_t value = 0;
    try {
        if (startedHere) tr->StartTransaction();
        query->ExecQuery();
        value = query->Fields().GetVar(0).GetAsInt64();
    } catch (...) {
        // Unlike QueryValue, the statement always goes back to the pool: its text depends only on
        // the name and the step.
        FreeQueryForUse(query);
        if (startedHere && tr->Active()) {
            try {
                tr->Commit();
            } catch (...) {
            }
        }
        throw;
    }
    FreeQueryForUse(query);
    if (startedHere) tr->Commit();
    if (!refill) return value;
    // Stored and taken from in one step: others sharing the cache file could use the new block
    // up between the two.
    return FGeneratorsCache->TakeFromNewBlock(name, value, static_cast<int32_t>(Step));
}

// --- TFIBDatabase: connect and disconnect ---------------------------------------------------

bool TFIBDatabase::Login() {
    // The message joins two strings: the missing dialog and how to add one.
    if (!DatabaseLoginDialog) throw Exception(std::string(SFIBLoginDialogNotFound) + SFIBAddLoginDialogUnit);
    // Through the MDT its channel logs in, with its own parameters.
    IMDTDatabaseConnectParams* channel = FMDTCanal ? FMDTCanal->ConnectParams() : nullptr;
    // Through the MDT, the channel's own credentials are shown and written back; otherwise the DPB
    // lines are.
    std::string user = channel ? channel->UserName() : ReadDBParam(dpbUserName);
    std::string password = channel ? channel->Password() : ReadDBParam(dpbPassword);
    std::string role = channel ? channel->RoleName() : ReadDBParam(dpbSqlRoleName);
    // The dialog edits the three values in place. A false answer means cancelled and leaves the
    // parameters untouched.
    const bool result = DatabaseLoginDialog(FDBName, user, password, role);
    if (result && channel) {
        channel->SetUserName(user);
        channel->SetPassword(password);
        channel->SetRoleName(role);
    } else if (result) {
        // Written back as they came: an empty answer leaves an empty value, not a missing line.
        // The line is found by its whole name, as in reading: "password_enc" is not "password".
        auto writeBack = [this](int Code, const std::string& Value) {
            const std::string name = DPBItemName(Code);
            const int i = FDBParams->IndexOfParam(name);
            if (i >= 0) FDBParams->SetString(i, name + "=" + Value);
            else FDBParams->Add(name + "=" + Value);
        };
        writeBack(dpbUserName, user);
        writeBack(dpbPassword, password);
        writeBack(dpbSqlRoleName, role);
    }
    return result;
}

void TFIBDatabase::Connect(bool RaiseOnError) {
    // Clears the cached version so that GetServerMajorVersion and the others read it again on this
    // attachment.
    FServerMajor = FServerMinor = FServerRelease = FServerBuild = -1;
    ISC_STATUS status = 0;
    {
        // Everything up to and including the attach runs under the process-wide lock; the
        // after-connect work runs outside it.
        std::lock_guard lk(DatabaseConnectLock());
        CheckInactive();
        // A connect that fails leaves no channel behind.
        struct TForgetChannel {
            TFIBDatabase& Db;
            ~TForgetChannel() {
                if (!Db.Connected()) Db.FMDTCanal = nullptr;
            }
        } forgetChannel{*this};
        if (FMDTDatabase) {
            FMDTCanal = FindMDTCanal();
            if (!FMDTCanal) RaiseClientError(cecMDTSocketNotFound, {FDBName});
        } else {
            CheckDatabaseName();
        }
        CheckClientLibrary();
        for (TFIBBase* link : std::vector<TFIBBase*>(FLinks))
            if (link) link->DoDatabaseConnecting();
        // A cancelled login raises cecCancelled before any attach is tried.
        if (UseLoginPrompt && !Login()) RaiseClientError(cecCancelled);
        if (FMDTDatabase) {
            // A false answer ends Connect here, without the after-connect steps.
            if (!ConnectThroughMDT(RaiseOnError)) return;
        } else {
            const std::string params = FDBParams->Text();
            // The DPB is rebuilt only when the parameter text has changed since the last build.
            if (!FDPBBuilt || params != FDPBSource) {
                TStringList lines;
                lines.Assign(*FDBParams);
                BuildDPB(lines, FDPB, FDPBLength, FConnectParams->IsFirebird);
                FDPBSource = params;
                FDPBBuilt = true;
            }
            const auto nameLength = static_cast<short>(ClientTextLength(FDBName, INT16_MAX, "Database name"));
            status = CheckStatus(FClientLibrary->isc_attach_database(ThreadStatusVector(), nameLength,
                                                                     FDBName.c_str(), &FHandle, FDPBLength, FDPB.data()),
                                 false);
        }
    }
    // The failed call may have written the handle, so it is reset. With RaiseOnError false the
    // connect fails quietly and Connected stays false.
    if (status > 0) {
        FHandle = 0;
        if (RaiseOnError) RaiseStatusVectorError(*FClientLibrary, this);
        return;
    }
    // Turns the internal transaction's timer back on; Close had set it to 0.
    if (FInternalTransaction) FInternalTransaction->SetTimeout(1000);
    FAttachmentID = -1;
    GetAttachmentID();
    MonitorTrace([this](TFIBSQLMonitorHook& Hook) { Hook.TraceConnect(*this); });
    FDifferenceTime = 0;
    // The dialect is lowered to the database's own dialect, never raised.
    if (GetDBSQLDialect() < FSQLDialect) FSQLDialect = GetDBSQLDialect();
    if (SynchronizeTime) {
        // A server that cannot answer its time (a read-only database refuses the internal
        // transaction, which writes) leaves the difference at 0 rather than failing the connect.
        try {
            // The time difference is stored as local time minus server time.
            FDifferenceTime = Now() - GetServerTime();
        } catch (const std::exception&) {
            FDifferenceTime = 0;
        }
    }
    // 0 means not yet asked; IsRemoteConnect reads it on demand.
    FRemoteFlag = 0;
    DoAfterConnect();
    for (TFIBBase* link : std::vector<TFIBBase*>(FLinks)) {
        // Stops telling links once a handler has closed the connection.
        if (!Connected()) break;
        if (link) link->DoDatabaseConnected();
    }
    if (FSQLLogger) FSQLLogger->WriteData(ComponentFullName(this), "Connect", "", lfConnect);
}

void TFIBDatabase::SetCharSetFlagsFromParams() {
    // Used for servers that are not Firebird 2 or later, where the flags must come from the
    // configured name. Example: "win1251" is upper-cased for the id lookup. An unknown name gets
    // id 0, while FNoneCharSet still follows the raw text.
    const std::string charSet = FConnectParams->CharSet();
    FUnicodeConnect = IsUnicodeCharSetName(charSet);
    FNoneCharSet = charSet == "NONE" || charSet.empty();
    FConnectionCharSetId = std::max(CharSetIdOfName(UpperCase(charSet)), 0);
    FUnicodeOrNone = FUnicodeConnect || FNoneCharSet;
    FNeedUnicodeFieldTranslation = false;
}

void TFIBDatabase::SetCharSetFlagsFromServer() {
    const int64_t id = GetAttachmentCharSetID();
    const std::vector<int> unicode = GetUnicodeCharSets();
    // The id must lie in 0..255 and be one of GetUnicodeCharSets. A failed info call (-1) gives id
    // 0 but does not set FNoneCharSet.
    FUnicodeConnect = id >= 0 && id <= 255 && std::find(unicode.begin(), unicode.end(), id) != unicode.end();
    FNoneCharSet = id == 0;
    FConnectionCharSetId = id >= 0 && id <= 255 ? static_cast<int>(id) : 0;
    FUnicodeOrNone = FUnicodeConnect || FNoneCharSet;
    // Reached only with a major version of 2 or more. So 2.0 gives false, while 2.1, 2.5 and 3.0
    // give true.
    FIsFB21OrLater = FServerMajor > 2 || FServerMinor >= 1;
    const int64_t odsMajor = GetODSMajorVersion();
    // Field translation also needs ODS 11.1 or later. For example ODS 11.0 gives false, and 11.1
    // or 12.0 gives true.
    FNeedUnicodeFieldTranslation =
        FUnicodeOrNone && FIsFB21OrLater && (odsMajor > 11 || (odsMajor == 11 && GetODSMinorVersion() >= 1));
}

void TFIBDatabase::DoAfterConnect() {
    // The server counts as Firebird when it answers the Firebird version item at all.
    FIsFirebird = !GetFirebirdVersionText().empty();
    const int major = GetServerMajorVersion();
    if (!FIsFirebird) FIsIB2007OrLater = major >= 8;
    if (!FIsFirebird || major < 2) SetCharSetFlagsFromParams();
    else SetCharSetFlagsFromServer();
    if (FBlobSwapSupport->Active && FBlobSwapSupport->AutoValidateSwap && !FBlobSwapSupport->GetExpandedSwapDir().empty())
        StartValidateBlobCache(this);
    if (OnConnect) OnConnect(this);
    // The after-connect list stops as soon as a handler disconnects.
    FireNotifyList(*FAfterConnectEvents, false, true);
}

// The count is taken once, so handlers added during the run are not called. Reverse walks from the
// last handler to the first.
void TFIBDatabase::FireNotifyList(TNotifyEventList& List, bool Reverse, bool WhileConnected) {
    const int count = List.GetCount();
    for (int n = 0; n < count; ++n) {
        if (WhileConnected && !Connected()) break;
        if (auto event = List.GetEvent(Reverse ? count - 1 - n : n)) event(this);
    }
}

// Rewraps any std::exception from the handler with this component's name. The long forms are used
// while destroying.
void TFIBDatabase::RunDisconnectEvent(const TNotifyEvent& Event, const char* EventName) {
    if (!Event) return;
    try {
        Event(this);
    } catch (const std::exception& e) {
        const bool before = std::string(EventName) == "BeforeDisconnect";
        const char* format = FDestroying ? (before ? SFIBErrorBeforeDisconnect : SFIBErrorAfterDisconnect)
                                         : (before ? SFIBErrorBeforeDisconnectShort : SFIBErrorAfterDisconnectShort);
        throw Exception(FormatMessage(format, {ComponentFullName(this), e.what()}));
    }
}

// Runs the before-event and list, ends each transaction, tells the links, detaches, traces, tells
// the links again and runs the after-event. Without Force, the first failure stops everything
// before the detach, and the attachment stays.
void TFIBDatabase::Disconnect(bool Force) {
    CheckActive(false);
    RunDisconnectEvent(BeforeDisconnect, "BeforeDisconnect");
    FireNotifyList(*FBeforeDisconnectEvents, false, false);
    for (TFIBTransaction* tr : std::vector<TFIBTransaction*>(FTransactions)) {
        if (!tr) continue;
        try {
            // Forces a full end by the transaction's timeout action when the transaction is
            // active.
            tr->DatabaseGoing();
        } catch (...) {
            if (!Force) throw;
            // Its end handlers failed before the server heard of the end: the detach would be
            // refused with the transaction open.
            tr->Abandon();
        }
    }
    for (TFIBBase* link : std::vector<TFIBBase*>(FLinks)) {
        if (!link) continue;
        try {
            link->DoDatabaseDisconnecting();
        } catch (...) {
            if (!Force) throw;
        }
    }
    // A failed detach is never raised: the attachment is gone for this object either way.
    ReleaseAttachment(ThreadStatusVector());
    MonitorTrace([this](TFIBSQLMonitorHook& Hook) { Hook.TraceDisconnect(*this); });
    for (TFIBBase* link : std::vector<TFIBBase*>(FLinks))
        if (link) link->DoDatabaseDisconnected();
    RunDisconnectEvent(AfterDisconnect, "AfterDisconnect");
    if (FSQLLogger) FSQLLogger->WriteData(ComponentFullName(this), "Disconnect", "", lfConnect);
}

// Directly attached, the handle is detached and cleared. Through the MDT, the handle and the
// channel are dropped, and the MDT database is disconnected only when this database made that
// connection.
void TFIBDatabase::ReleaseAttachment(ISC_STATUS* Status) {
    if (!FMDTCanal) {
        if (FClientLibrary) FClientLibrary->isc_detach_database(Status, &FHandle);
        FHandle = 0;
        return;
    }
    // State 2 is the one this database records for a connection it made itself.
    const bool connectedHere = FMDTConnectState == 2;
    // Forgotten first: the MDT database's disconnected notification must find this database
    // closed already.
    FHandle = 0;
    FMDTCanal = nullptr;
    FMDTConnectState = 0;
    if (!connectedHere || !FMDTDatabase) return;
    try {
        if (FMDTDatabase->Connected()) FMDTDatabase->Disconnect();
    } catch (...) {
        // As a failed detach: the attachment is gone for this object either way.
    }
}

// Without a handler the idle connection is closed. OnIdleConnect gets the time since the last
// status check and may choose aiKeepLiveConnect to keep it.
void TFIBDatabase::IdleTimer(TObject*) {
    if (!Connected()) return;
    if (OnIdleConnect) {
        TActionOnIdle action = TActionOnIdle::aiCloseConnect;
        OnIdleConnect(this, TickCount() - FLastActiveTime, action);
        if (action == TActionOnIdle::aiKeepLiveConnect) return;
    }
    ForceClose();
    if (OnTimeout) OnTimeout(this);
}

TSchemaCacheFiles& SchemaCacheFiles() {
    // Both hooks start empty: until they are set, Save answers an empty string and Load answers
    // false.
    static TSchemaCacheFiles files;
    return files;
}

std::string TFIBDatabase::SaveSchemaCacheFiles(const std::string& FileName) {
    return SchemaCacheFiles().Save ? SchemaCacheFiles().Save(FileName) : std::string();
}

bool TFIBDatabase::LoadSchemaCacheFiles(const std::string& FileName, bool Validate, TFIBDatabase* Database) {
    return SchemaCacheFiles().Load && SchemaCacheFiles().Load(FileName, Validate, Database);
}

void TFIBDatabase::CreateDatabase() {
    CheckInactive();
    CheckClientLibrary();
    // The parameter text is appended as it is. The call runs with a zero transaction handle and
    // writes the new attachment into FHandle, so afterwards the database is attached.
    const std::string sql = "CREATE DATABASE " + SQLQuoted(FDBName) + " " + FDBParams->Text();
    isc_tr_handle tr = 0;
    const auto length = static_cast<unsigned short>(ClientTextLength(sql, UINT16_MAX, "Statement"));
    CheckStatus(FClientLibrary->isc_dsql_execute_immediate(ThreadStatusVector(), &FHandle, &tr, length, sql.c_str(),
                                                           static_cast<unsigned short>(FSQLDialect), nullptr),
                true);
    // Clears the cached version so that the Firebird test below reads the new attachment.
    FServerMajor = FServerMinor = FServerBuild = -1;
    FIsFirebird = !GetFirebirdVersionText().empty();
    if (FIsFirebird && GetServerMajorVersion() >= 2) SetCharSetFlagsFromServer();
}

void TFIBDatabase::DropDatabase() {
    CheckActive(false);
    CheckClientLibrary();
    // CheckStatus raises on failure before the handle is cleared, so a failed drop keeps the
    // attachment.
    CheckStatus(FClientLibrary->isc_drop_database(ThreadStatusVector(), &FHandle), true);
    FHandle = 0;
}

// --- TFIBDatabase: server facts -------------------------------------------------------------

void TFIBDatabase::DatabaseInfo(char Item, std::string& Buffer, size_t Size) {
    CheckActive(false);
    // One item then isc_info_end. The buffer is zero-filled to Size first, so a short reply leaves
    // zeros behind it.
    const char items[] = {Item, static_cast<char>(isc_info_end)};
    Buffer.assign(Size, '\0');
    CheckStatus(FClientLibrary->isc_database_info(ThreadStatusVector(), &FHandle, static_cast<short>(1), items,
                                                  static_cast<short>(Size), Buffer.data()),
                true);
}

// The reply is the item, a two-byte length, then the value, read with isc_vax_integer
// (little-endian). Example: {Item, 4, 0, 0x00, 0x10, 0, 0} gives length 4 and value 4096. A length
// above 8 cannot fit int64 and is rejected.
bool TFIBDatabase::InfoInteger(char Item, int64_t& Value) {
    std::string buffer;
    DatabaseInfo(Item, buffer, 512);
    // A reply that does not start with the item asked for means no answer; Value is then left
    // untouched.
    if (buffer[0] != Item) return false;
    const auto length = static_cast<short>(FClientLibrary->isc_vax_integer(buffer.data() + 1, static_cast<short>(2)));
    if (length < 0 || length > 8) return false;
    Value = FClientLibrary->isc_vax_integer(buffer.data() + 3, length);
    return true;
}

// Returns the number of the first pair without checking the item byte, so an unanswered item gives
// whatever byte the zero-filled buffer holds there.
int TFIBDatabase::GetImplementationNo() {
    CheckActive(false);
    std::string buffer;
    DatabaseInfo(isc_info_implementation, buffer, 512);
    // Item, two length bytes, the count of pairs, then number and class of the first pair.
    return static_cast<uint8_t>(buffer[4]);
}

int TFIBDatabase::GetImplementationClass() {
    std::string buffer;
    DatabaseInfo(isc_info_implementation, buffer, 512);
    return static_cast<uint8_t>(buffer[5]);
}

// Each getter returns 0 when the server does not answer its item.
#define QNL_INFO_INTEGER(Getter, Item)      \
    int64_t TFIBDatabase::Getter() {        \
        int64_t value = 0;                  \
        InfoInteger(Item, value);           \
        return value;                       \
    }
QNL_INFO_INTEGER(GetODSMinorVersion, isc_info_ods_minor_version)
QNL_INFO_INTEGER(GetODSMajorVersion, isc_info_ods_version)
QNL_INFO_INTEGER(GetPageSize, isc_info_page_size)
QNL_INFO_INTEGER(GetForcedWrites, isc_info_forced_writes)
QNL_INFO_INTEGER(GetNumBuffers, isc_info_num_buffers)
QNL_INFO_INTEGER(GetSweepInterval, isc_info_sweep_interval)
QNL_INFO_INTEGER(GetReadOnly, isc_info_db_read_only)
#undef QNL_INFO_INTEGER

int32_t TFIBDatabase::GetAttachmentID() {
    // Cached until Close or Connect resets it to -1; a failed read leaves -1, so the next call
    // asks again.
    if (!Connected()) return -1;
    if (FAttachmentID == -1) {
        int64_t value = -1;
        if (InfoInteger(isc_info_attachment_id, value)) FAttachmentID = static_cast<int32_t>(value);
    }
    return FAttachmentID;
}

int16_t TFIBDatabase::GetDBSQLDialect() {
    int64_t value = 0;
    // A database that does not answer the dialect item counts as dialect 1.
    if (!InfoInteger(isc_info_db_sql_dialect, value)) return 1;
    return static_cast<int16_t>(value);
}

// Reads only the first string of the reply. Its length byte is trusted only up to the end of the
// buffer.
std::string TFIBDatabase::InfoVersionString(char Item, size_t Size) {
    std::string buffer;
    DatabaseInfo(Item, buffer, Size);
    if (buffer[0] != Item) return {};
    // Item, two length bytes, the count of strings, then each string with its length byte.
    const auto length = static_cast<uint8_t>(buffer[4]);
    return buffer.substr(5, std::min<size_t>(length, Size - 5));
}

std::string TFIBDatabase::GetVersionText() {
    return InfoVersionString(isc_info_isc_version, 1024);
}

std::string TFIBDatabase::GetFirebirdVersionText() {
    return InfoVersionString(isc_info_firebird_version, 512);
}

int64_t TFIBDatabase::GetAttachmentCharSetID() {
    int64_t value = -1;
    if (!InfoInteger(frb_info_att_charset, value)) return -1;
    return value;
}

bool TFIBDatabase::IsRemoteConnect() {
    if (FRemoteFlag == 0) {
        std::string buffer;
        DatabaseInfo(isc_info_db_id, buffer, 512);
        FRemoteFlag = static_cast<uint8_t>(buffer[3]);
    }
    return FRemoteFlag == 4;
}

void ParseServerVersion(const std::string& Text, int (&Numbers)[4]) {
    std::fill(std::begin(Numbers), std::end(Numbers), 0);
    int stored = 0;
    int64_t number = 0;
    // The platform code and "-V" come first; a number that ends the text counts too.
    for (size_t i = 4; i <= Text.size() && stored < 4; ++i) {
        if (i < Text.size() && Text[i] >= '0' && Text[i] <= '9') {
            number = std::min<int64_t>(number * 10 + (Text[i] - '0'), INT32_MAX);
            continue;
        }
        Numbers[stored++] = static_cast<int>(number);
        number = 0;
    }
}

void TFIBDatabase::ReadServerVersion() {
    CheckActive(false);
    int numbers[4];
    // Firebird's own version item when the server is Firebird, the older item otherwise.
    ParseServerVersion(FIsFirebird ? GetFirebirdVersionText() : GetVersionText(), numbers);
    FServerMajor = numbers[0];
    FServerMinor = numbers[1];
    FServerRelease = numbers[2];
    FServerBuild = numbers[3];
}

int TFIBDatabase::GetServerMajorVersion() {
    // -1 means not read on this attachment; each getter reads all four numbers at once.
    if (FServerMajor == -1) ReadServerVersion();
    return FServerMajor;
}

int TFIBDatabase::GetServerMinorVersion() {
    if (FServerMajor == -1) ReadServerVersion();
    return FServerMinor;
}

int TFIBDatabase::GetServerRelease() {
    if (FServerMajor == -1) ReadServerVersion();
    return FServerRelease;
}

int TFIBDatabase::GetServerBuild() {
    if (FServerMajor == -1) ReadServerVersion();
    return FServerBuild;
}

bool TFIBDatabase::IsPreFirebird2Connect() {
    // True when detached, on a server that is not Firebird, or on Firebird below major version 2.
    return !Connected() || !FIsFirebird || GetServerMajorVersion() < 2;
}

bool TFIBDatabase::HasBlobFilter(int32_t Key) const {
    // True when a filter is registered for the key in either direction.
    return FBlobFilters && (FBlobFilters->Get(Key, true) || FBlobFilters->Get(Key, false));
}

void TFIBDatabase::ApplyBlobFilter(int32_t Key, char** Buffer, int32_t* Size, bool BeforeWrite) {
    if (FBlobFilters) FBlobFilters->Dispatch(Buffer, Size, BeforeWrite, Key);
}

// --- TFIBDatabase: character sets -----------------------------------------------------------

std::vector<int> TFIBDatabase::GetUnicodeCharSets() const {
    // Id 3 is always listed and id 4 only on a Firebird attachment; 8, 59 and 64 are added only
    // for the other server from version 8 up.
    std::vector<int> result{3};
    if (Connected() && FIsFirebird) result.push_back(4);
    if (Connected() && FIsIB2007OrLater) result.insert(result.end(), {8, 59, 64});
    return result;
}

// Id 3 takes 3 bytes even when detached; any other id takes 1 byte when detached. On Firebird, id
// 4 takes 4 bytes and every other id 1.
int TFIBDatabase::BytesPerCharacter(int CharSetId) const {
    if (CharSetId == 3) return 3;
    if (!Connected()) return 1;
    if (FIsFirebird) return CharSetId == 4 ? 4 : 1;
    if (FIsIB2007OrLater) {
        if (CharSetId == 8 || CharSetId == 64) return 2;
        if (CharSetId == 59) return 4;
    }
    return 1;
}

bool TFIBDatabase::IsUnicodeCharSet(int CharSetId) const {
    // With field translation, or on a NONE connection, only the ids that GetUnicodeCharSets lists
    // count.
    if (FNeedUnicodeFieldTranslation || FNoneCharSet) {
        const std::vector<int> unicode = GetUnicodeCharSets();
        return CharSetId >= 0 && CharSetId <= 255 && std::find(unicode.begin(), unicode.end(), CharSetId) != unicode.end();
    }
    // Otherwise, on a Unicode connection every id from 2 up counts, and 0 and 1 never do.
    return FUnicodeConnect && CharSetId >= 2;
}

bool TFIBDatabase::IsUnicodeConnect() const {
    // While detached the answer comes from the configured name.
    return Connected() ? FUnicodeConnect : IsUnicodeCharSetName(FConnectParams->CharSet());
}

bool TFIBDatabase::IsUnicodeOrNoneCharSet() const {
    if (Connected()) return FUnicodeOrNone;
    const std::string charSet = FConnectParams->CharSet();
    return IsUnicodeCharSetName(charSet) || charSet == "NONE" || charSet.empty();
}

// --- TFIBDatabase: transactions and links ---------------------------------------------------

void TFIBDatabase::CommitDefaultTransaction() {
    if (!FDefaultTransaction) RaiseClientError(cecTransactionNotAssigned, {ComponentFullName(this)});
    FDefaultTransaction->Commit();
}

int TFIBDatabase::ActiveTransactionCount() const {
    return static_cast<int>(std::count_if(FTransactions.begin(), FTransactions.end(),
                                          [](const TFIBTransaction* tr) { return tr && tr->Active(); }));
}

// Finds the first active transaction that spans only this database or has it as its default.
TFIBTransaction* TFIBDatabase::FindActiveTransaction() const {
    for (TFIBTransaction* tr : FTransactions)
        if (tr && tr->Active() && (tr->GetDatabaseCount() == 1 || tr->DefaultDatabase() == this)) return tr;
    return nullptr;
}

int TFIBDatabase::FindTransaction(const TFIBTransaction* Transaction) const {
    const auto it = std::find(FTransactions.begin(), FTransactions.end(), Transaction);
    return it == FTransactions.end() ? -1 : static_cast<int>(it - FTransactions.begin());
}

// A removed transaction leaves a null slot, which is reused here, so the indexes of the others
// never move.
int TFIBDatabase::AddTransaction(TFIBTransaction* Transaction) {
    int index = FindTransaction(Transaction);
    if (index >= 0) return index;
    index = FindTransaction(nullptr);
    if (index >= 0) {
        FTransactions[static_cast<size_t>(index)] = Transaction;
        return index;
    }
    FTransactions.push_back(Transaction);
    return static_cast<int>(FTransactions.size()) - 1;
}

// Also drops the default and default-update pointers when they name this transaction.
void TFIBDatabase::RemoveTransaction(TFIBTransaction* Transaction) {
    const int index = FindTransaction(Transaction);
    if (index >= 0) FTransactions[static_cast<size_t>(index)] = nullptr;
    if (FDefaultTransaction == Transaction) FDefaultTransaction = nullptr;
    if (FDefaultUpdateTransaction == Transaction) FDefaultUpdateTransaction = nullptr;
}

int TFIBDatabase::AddLink(TFIBBase* Link) {
    FLinks.push_back(Link);
    return static_cast<int>(FLinks.size()) - 1;
}

void TFIBDatabase::RemoveLink(int Index) {
    // Links are swap-removed, so the moved link's stored index is updated.
    LeaveLinkList(FLinks, Index, [](TFIBBase* Moved, int NewIndex) { Moved->FIndexInDatabase = NewIndex; });
}

// --- TFIBTransaction ------------------------------------------------------------------------

TFIBTransaction::TFIBTransaction(TComponent* AOwner) : TComponent(AOwner) {
    // The timer is created but not enabled: the transaction is not active yet.
    SetTimeout(DefaultTimeout);
    FDestroyEvents = std::make_unique<TNotifyEventList>();
    FBeforeStartEvents = std::make_unique<TNotifyEventList>();
    FAfterStartEvents = std::make_unique<TNotifyEventList>();
    FBeforeEndEvents = std::make_unique<TEndTrEventList>();
    FAfterEndEvents = std::make_unique<TEndTrEventList>();
}

// Ends any open transaction, fires the destroy events last-added first, frees the links, and
// finally leaves every database.
TFIBTransaction::~TFIBTransaction() {
    Abandon();
    for (int i = FDestroyEvents->GetCount() - 1; i >= 0; --i)
        if (auto event = FDestroyEvents->GetEvent(i)) event(this);
    for (int i = static_cast<int>(FLinks.size()) - 1; i >= 0; --i)
        if (i < static_cast<int>(FLinks.size()) && FLinks[static_cast<size_t>(i)])
            FLinks[static_cast<size_t>(i)]->DoTransactionFree();
    // A link still pointing here is cut by hand, because DoTransactionFree may have been skipped
    // for it.
    for (TFIBBase* link : FLinks)
        if (link && link->FTransaction == this) {
            link->FTransaction = nullptr;
            link->FIndexInTransaction = -1;
        }
    FLinks.clear();
    while (!FDatabases.empty()) RemoveDatabase(static_cast<int>(FDatabases.size()) - 1);
}

void TFIBTransaction::SetActive(bool Value) {
    // Deactivating always rolls back.
    if (Value && !Active()) StartTransaction();
    else if (!Value && Active()) Rollback();
}

void TFIBTransaction::SetDefaultDatabase(TFIBDatabase* Value) {
    // The default database cannot change while the transaction runs; the previous default is
    // removed from the list.
    if (Active()) RaiseClientError(cecInTransaction, {ComponentFullName(this)});
    if (Value == FDefaultDatabase) return;
    if (FDefaultDatabase) {
        const int index = FindDatabase(FDefaultDatabase);
        if (index >= 0) RemoveDatabase(index);
    }
    if (Value) AddDatabase(Value);
    FDefaultDatabase = Value;
}

uint32_t TFIBTransaction::Timeout() const {
    return FTimer ? FTimer->Interval() : 0;
}

// The timer is enabled only while the transaction is active; StartTransaction enables it on start.
void TFIBTransaction::SetTimeout(uint32_t Value) {
    if (Value == 0) {
        FTimer.reset();
        return;
    }
    if (!FTimer) {
        FTimer = std::make_unique<TFIBCustomTimer>();
        FTimer->OnTimer = [this](TObject* Sender) { TimeoutHandler(Sender); };
    }
    FTimer->SetInterval(Value);
    if (Active()) FTimer->SetEnabled(true);
}

void TFIBTransaction::SetMDTTransactionRole(TFIBMDTTransactionRole Value) {
    CheckNotInTransaction();
    FMDTTransactionRole = Value;
}

// An ended shared handle is only forgotten, never committed or rolled back here; state 0 makes the
// transaction read as running.
void TFIBTransaction::SetSharedHandle(isc_tr_handle Value) {
    CheckNotInTransaction();
    FHandle = Value;
    FSharedHandle = Value != 0;
    if (Value != 0) FState = 0;
}

int TFIBTransaction::FindDatabase(const TFIBDatabase* Database) const {
    const auto it = std::find(FDatabases.begin(), FDatabases.end(), Database);
    return it == FDatabases.end() ? -1 : static_cast<int>(it - FDatabases.begin());
}

// Every database must use the same client library as the first, since one library call ends them
// all. Adding a database twice returns its existing index.
int TFIBTransaction::AddDatabase(TFIBDatabase* Database) {
    if (!Database) return -1;
    const int index = FindDatabase(Database);
    if (index >= 0) return index;
    if (!FDatabases.empty() && FDatabases.front()->LibraryName() != Database->LibraryName())
        throw Exception(FormatMessage(SFIBDifferentClientLibrary, {ComponentFullName(this)}));
    Database->AddTransaction(this);
    FDatabases.push_back(Database);
    // The per-database TRParams text and TPB vectors grow with FDatabases, one entry per database,
    // in the same order.
    FDatabaseTRParams.emplace_back();
    FDatabaseTPBs.emplace_back();
    return static_cast<int>(FDatabases.size()) - 1;
}

void TFIBTransaction::RemoveDatabase(int Index) {
    if (Index < 0 || Index >= static_cast<int>(FDatabases.size())) return;
    // The running transaction spans this database: without it no end could reach the server.
    CheckNotInTransaction();
    TFIBDatabase* db = FDatabases[static_cast<size_t>(Index)];
    // The three vectors stay aligned by index.
    FDatabases.erase(FDatabases.begin() + Index);
    if (Index < static_cast<int>(FDatabaseTRParams.size())) FDatabaseTRParams.erase(FDatabaseTRParams.begin() + Index);
    if (Index < static_cast<int>(FDatabaseTPBs.size())) FDatabaseTPBs.erase(FDatabaseTPBs.begin() + Index);
    db->RemoveTransaction(this);
    if (FDefaultDatabase == db) FDefaultDatabase = nullptr;
}

void TFIBTransaction::ReplaceDatabase(TFIBDatabase* OldDatabase, TFIBDatabase* NewDatabase) {
    // An unknown OldDatabase gives index -1, which RemoveDatabase ignores, so the call then only
    // adds.
    RemoveDatabase(FindDatabase(OldDatabase));
    AddDatabase(NewDatabase);
}

TFIBDatabase* TFIBTransaction::GetMainDatabase() const {
    if (FDefaultDatabase) return FDefaultDatabase;
    return FDatabases.empty() ? nullptr : FDatabases.front();
}

void TFIBTransaction::AddEvent(const TMethod<TObject*>& Event, int Kind) {
    // Start and destroy events go to their own lists; any other kind fails the assertion.
    Assert(Kind == tekBeforeStart || Kind == tekAfterStart || Kind == tekDestroy, "Wrong event kind", "FIBDatabase");
    (Kind == tekBeforeStart ? *FBeforeStartEvents : Kind == tekAfterStart ? *FAfterStartEvents : *FDestroyEvents).Add(Event);
}

void TFIBTransaction::RemoveEvent(const TMethod<TObject*>& Event, int Kind) {
    Assert(Kind == tekBeforeStart || Kind == tekAfterStart || Kind == tekDestroy, "Wrong event kind", "FIBDatabase");
    (Kind == tekBeforeStart ? *FBeforeStartEvents : Kind == tekAfterStart ? *FAfterStartEvents : *FDestroyEvents)
        .Remove(Event);
}

void TFIBTransaction::AddEndEvent(const TEndTrEvent& Event, int Kind) {
    Assert(Kind == tekBeforeEnd || Kind == tekAfterEnd, "Wrong event kind", "FIBDatabase");
    (Kind == tekBeforeEnd ? *FBeforeEndEvents : *FAfterEndEvents).Add(Event);
}

void TFIBTransaction::RemoveEndEvent(const TEndTrEvent& Event, int Kind) {
    Assert(Kind == tekBeforeEnd || Kind == tekAfterEnd, "Wrong event kind", "FIBDatabase");
    (Kind == tekBeforeEnd ? *FBeforeEndEvents : *FAfterEndEvents).Remove(Event);
}

void TFIBTransaction::CheckDatabasesInList() {
    if (FDatabases.empty()) RaiseClientError(cecNoDatabasesInTransaction, {ComponentFullName(this)});
}

void TFIBTransaction::CheckInTransaction() {
    if (Active()) return;
    // An inactive transaction starts itself only when every one of its databases allows reconnect;
    // with no databases it raises.
    const bool allReconnect = !FDatabases.empty() &&
                              std::all_of(FDatabases.begin(), FDatabases.end(), [](TFIBDatabase* db) { return db->AutoReconnect; });
    if (allReconnect) StartTransaction();
    else RaiseClientError(cecNotInTransaction, {ComponentFullName(this)});
}

void TFIBTransaction::CheckNotInTransaction() {
    if (Active()) RaiseClientError(cecInTransaction, {ComponentFullName(this)});
}

// Every database runs its own check, so each restarts its idle timer and notices a lost
// connection. Errors are raised with the first database's library.
ISC_STATUS TFIBTransaction::CheckStatus(ISC_STATUS Status, bool RaiseOnError) {
    RestoreFloatingPointControl();
    // Clearing FIdle counts as activity, so the timeout needs two more ticks.
    FIdle = false;
    for (TFIBDatabase* db : FDatabases) db->CheckStatus(Status, false);
    if (RaiseOnError && Status > 0) {
        if (FDatabases.empty() || !FDatabases.front()->ClientLibrary())
            RaiseClientError(cecNoDatabasesInTransaction, {ComponentFullName(this)});
        RaiseStatusVectorError(*FDatabases.front()->ClientLibrary(), this);
    }
    return Status;
}

void TFIBTransaction::FireStartList(TNotifyEventList& List) {
    // Start handlers run last-added first.
    for (int i = List.GetCount() - 1; i >= 0; --i)
        if (auto event = List.GetEvent(i)) event(this);
}

void TFIBTransaction::LogTransaction(const std::string& Operation) {
    TFIBDatabase* main = GetMainDatabase();
    if (main && main->SQLLogger())
        main->SQLLogger()->WriteData(ComponentFullName(this), Operation,
                                     "TransactionParams:\r\n" + FTRParams.Text(), lfTransact);
}

void TFIBTransaction::StartTransaction() {
    CheckNotInTransaction();
    CheckDatabasesInList();
    for (TFIBDatabase* db : FDatabases) {
        db->CheckActive(false);
        // Never go on without a transaction as if one had started.
        if (!db->Connected()) RaiseClientError(cecDatabaseClosed, {ComponentFullName(db)});
    }
    TFIBDatabase* main = GetMainDatabase();
    // The main database's version chooses the TPB's lock-timeout form for every database.
    const bool lockTimeoutForm = main->IsFB21OrLater();
    FTransactionID = 0;
    // One transaction-existence block per database: its handle, TPB length and TPB.
    struct TEB {
        isc_db_handle* Db;
        intptr_t TPBLength;
        const char* TPB;
    };
    std::vector<TEB> teb;
    // The MDT builds its own parameter blocks from the TRParams text.
    const bool throughMDT = RunsThroughMDT();
    if (!throughMDT) {
        const std::string params = FTRParams.Text();
        // The shared TPB is rebuilt only when the TRParams text has changed since the last build.
        if (!FTPBBuilt || params != FTPBSource) {
            TStringList lines;
            lines.Assign(FTRParams);
            BuildTPB(lines, FTPB, FTPBLength, lockTimeoutForm);
            FTPBSource = params;
            FTPBBuilt = true;
        }
        teb.resize(FDatabases.size());
        FDatabaseTRParams.resize(FDatabases.size());
        FDatabaseTPBs.resize(FDatabases.size());
        for (size_t i = 0; i < FDatabases.size(); ++i) {
            teb[i] = {FDatabases[i]->HandleAddress(), FTPBLength, FTPB.data()};
            // A database with TRParams text of its own gets its own TPB. An empty text, or one
            // that builds to length 0, keeps the shared TPB.
            if (FDatabaseTRParams[i].empty()) continue;
            TStringList lines;
            lines.SetText(FDatabaseTRParams[i]);
            int32_t length = 0;
            BuildTPB(lines, FDatabaseTPBs[i], length, lockTimeoutForm);
            if (length > 0) teb[i] = {FDatabases[i]->HandleAddress(), length, FDatabaseTPBs[i].data()};
        }
    }
    for (TFIBBase* link : std::vector<TFIBBase*>(FLinks))
        if (link) link->DoTransactionStarting();
    FireStartList(*FBeforeStartEvents);
    if (throughMDT) {
        StartThroughMDT();
    } else {
        IIBClientLibrary& lib = MainLibrary();
        const ISC_STATUS status = CheckStatus(
            lib.isc_start_multiple(ThreadStatusVector(), &FHandle, static_cast<short>(teb.size()), teb.data()), false);
        if (status > 0) {
            // A failed start clears the handle before raising, so the transaction does not read as
            // running; the start handlers that ran are not undone.
            FHandle = 0;
            RaiseStatusVectorError(lib, this);
        }
    }
    FireStartList(*FAfterStartEvents);
    for (TFIBBase* link : std::vector<TFIBBase*>(FLinks))
        if (link) link->DoTransactionStarted();
    MonitorTrace([this](TFIBSQLMonitorHook& Hook) { Hook.TraceStartTransaction(*this); });
    // State 0 is set after every start handler and link has run; the transaction id is read
    // afterwards for the log.
    FState = 0;
    if (main->SQLLogger()) LogTransaction("StartTransaction(TransactionID=" + std::to_string(GetTransactionID()) + ")");
    if (FTimer && FTimer->Interval() > 0) FTimer->SetEnabled(true);
}

void TFIBTransaction::BeforeEndNotify(TTransactionAction Action, bool Force) {
    // Links are told last to first, and the size is checked each step because a handler may remove
    // links. End events then run in the order they were added.
    for (int i = static_cast<int>(FLinks.size()) - 1; i >= 0; --i)
        if (i < static_cast<int>(FLinks.size()) && FLinks[static_cast<size_t>(i)])
            FLinks[static_cast<size_t>(i)]->DoTransactionEnding();
    for (int i = 0; i < FBeforeEndEvents->GetCount(); ++i)
        if (auto event = FBeforeEndEvents->GetEvent(i)) event(this, Action, Force);
}

void TFIBTransaction::AfterEndNotify(TTransactionAction Action, bool Force) {
    for (int i = static_cast<int>(FLinks.size()) - 1; i >= 0; --i)
        if (i < static_cast<int>(FLinks.size()) && FLinks[static_cast<size_t>(i)])
            FLinks[static_cast<size_t>(i)]->DoTransactionEnded();
    for (int i = 0; i < FAfterEndEvents->GetCount(); ++i)
        if (auto event = FAfterEndEvents->GetEvent(i)) event(this, Action, Force);
    // The uncommitted-updates flag is cleared on every end, retaining ends included.
    FUncommittedUpdates = false;
}

void TFIBTransaction::EndTransaction(TTransactionAction Action, bool Force) {
    // Ending an inactive transaction may first start it, when all its databases allow reconnect.
    CheckInTransaction();
    TFIBDatabase* main = GetMainDatabase();
    // The trace names the transaction after it ended: its id is read while it runs.
    MonitorTrace([this](TFIBSQLMonitorHook&) { GetTransactionID(); });
    if (main && main->SQLLogger()) {
        // Indexed by the action, so TARollback, TARollbackRetaining, TACommit and
        // TACommitRetaining must be 0 to 3 in that order.
        static const char* const names[] = {"RollBack", "RollBackRetaining", "Commit", "CommitRetaining"};
        LogTransaction(std::string(names[Action]) + "(TransactionID=" + std::to_string(GetTransactionID()) + ") ");
    }
    switch (Action) {
    case TARollback:
    case TACommit: {
        // A shared handle may be ended only by force or by the transaction's timeout action.
        if (FSharedHandle && !Force && Action != TimeoutAction) RaiseClientError(cecCantEndSharedTransaction);
        // Action + 2 marks the end under way for the handlers; TACommit, for example, gives 4.
        FState = static_cast<uint8_t>(Action + 2);
        BeforeEndNotify(Action, Force);
        ISC_STATUS status = 0;
        std::exception_ptr mdtError;
        if (FSharedHandle) {
            FHandle = 0;
            FSharedHandle = false;
            FMDTTransaction = nullptr;
        } else if (FMDTTransaction) {
            mdtError = EndThroughMDT(Action, Force);
        } else {
            IIBClientLibrary& lib = MainLibrary();
            status = CheckStatus(Action == TACommit ? lib.isc_commit_transaction(ThreadStatusVector(), &FHandle)
                                                    : lib.isc_rollback_transaction(ThreadStatusVector(), &FHandle),
                                 false);
            // A forced commit that fails is rolled back, so the server's transaction is released
            // either way.
            if (Force && status > 0) lib.isc_rollback_transaction(ThreadStatusVector(), &FHandle);
        }
        // A forced end forgets the handle and raises nothing.
        if (Force) {
            FHandle = 0;
        } else if (status > 0) {
            // A failed end goes back to state 0, so the transaction still reads as running, and
            // the after-end handlers do not run.
            FState = 0;
            RaiseStatusVectorError(MainLibrary(), this);
        } else if (mdtError) {
            FState = 0;
            std::rethrow_exception(mdtError);
        }
        AfterEndNotify(Action, Force);
        break;
    }
    case TARollbackRetaining:
    case TACommitRetaining: {
        // A retaining end keeps the handle and context; only the changes so far are committed or
        // rolled back.
        FState = static_cast<uint8_t>(Action + 2);
        BeforeEndNotify(Action, Force);
        if (FMDTTransaction) {
            if (std::exception_ptr error = EndThroughMDT(Action, Force)) {
                FState = 0;
                std::rethrow_exception(error);
            }
        } else {
            IIBClientLibrary& lib = MainLibrary();
            const ISC_STATUS status =
                CheckStatus(Action == TACommitRetaining ? lib.isc_commit_retaining(ThreadStatusVector(), &FHandle)
                                                        : lib.isc_rollback_retaining(ThreadStatusVector(), &FHandle),
                            false);
            if (status > 0) {
                FState = 0;
                RaiseStatusVectorError(lib, this);
            }
        }
        AfterEndNotify(Action, Force);
        break;
    }
    }
    MonitorTrace([this, Action](TFIBSQLMonitorHook& Hook) {
        switch (Action) {
        case TACommit: Hook.TraceCommit(*this); break;
        case TARollback: Hook.TraceRollback(*this); break;
        case TACommitRetaining: Hook.TraceCommitRetaining(*this); break;
        case TARollbackRetaining: Hook.TraceRollbackRetaining(*this); break;
        }
    });
    // A retaining end keeps the handle, so the transaction reads active and goes back to 0. A full
    // end gives state 1 and stops the timer.
    if (Active()) {
        FState = 0;
    } else {
        FState = 1;
        if (FTimer) FTimer->SetEnabled(false);
    }
    // The id is cleared on every end, because a retaining end continues under a new transaction
    // number on the server.
    FTransactionID = 0;
}

void TFIBTransaction::TimeoutHandler(TObject*) {
    if (!Active()) return;
    // The first tick after any activity only marks the transaction idle. If no status check clears
    // the mark before the next tick, that tick ends the transaction by force.
    if (!FIdle) {
        FIdle = true;
        return;
    }
    EndTransaction(TimeoutAction, true);
    if (OnTimeout) OnTimeout(this);
}

void TFIBTransaction::DatabaseGoing() {
    // The full form of the timeout action: the database is about to detach.
    if (Active()) EndTransaction(HardAction(TimeoutAction), true);
}

void TFIBTransaction::Abandon() noexcept {
    // The forced end below normally finishes the job; the steps after it run only when a handler
    // threw first.
    if (!Active()) return;
    try {
        EndTransaction(HardAction(TimeoutAction), true);
    } catch (...) {
        // The forced end clears the handle unless a handler failed before the server heard
        // of it; then the server is told here.
    }
    if (!Active()) return;
    if (FMDTTransaction && !FSharedHandle) {
        try {
            FMDTTransaction->EndTransaction(TARollback);
        } catch (...) {
            // Forgotten all the same.
        }
    } else if (!FSharedHandle) {
        TFIBDatabase* main = GetMainDatabase();
        // A direct rollback; its error is ignored.
        if (main && main->ClientLibrary()) main->ClientLibrary()->isc_rollback_transaction(ThreadStatusVector(), &FHandle);
    }
    // The fields are reset whatever the server answered, so the transaction reads as inactive.
    FMDTTransaction = nullptr;
    FHandle = 0;
    FSharedHandle = false;
    FState = 1;
    FTransactionID = 0;
    if (FTimer) FTimer->SetEnabled(false);
}

IIBClientLibrary& TFIBTransaction::MainLibrary() const {
    TFIBDatabase* main = GetMainDatabase();
    if (!main || !main->ClientLibrary()) RaiseClientError(cecNoDatabasesInTransaction, {ComponentFullName(this)});
    return *main->ClientLibrary();
}

void TFIBTransaction::ExecSQLImmediate(const std::string& SQL) {
    CheckInTransaction();
    IIBClientLibrary& lib = MainLibrary();
    TFIBDatabase* main = GetMainDatabase();
    // Text is held as UTF-8 already, which is what a Unicode connection expects. A statement of
    // 64 KB or more goes whole, up to its terminating zero: its length does not fit the call's.
    const auto length = static_cast<unsigned short>(ClientTextLength(SQL, UINT16_MAX, "Statement"));
    CheckStatus(lib.isc_dsql_execute_immediate(ThreadStatusVector(), main->HandleAddress(), &FHandle, length,
                                               SQL.c_str(), static_cast<unsigned short>(main->SQLDialect()), nullptr),
                true);
}

int32_t TFIBTransaction::GetTransactionID() {
    // Cached until the transaction ends. The id is 0 without a handle and while the main database
    // handles a lost connection.
    if (FTransactionID > 0) return FTransactionID;
    TFIBDatabase* main = GetMainDatabase();
    if (FHandle == 0 || !main || main->LostConnectState() != 0) return 0;
    const char items[] = {static_cast<char>(isc_info_tra_id), static_cast<char>(isc_info_end)};
    char buffer[32] = {};
    IIBClientLibrary& lib = MainLibrary();
    CheckStatus(lib.isc_transaction_info(ThreadStatusVector(), &FHandle, static_cast<short>(sizeof items), items,
                                         static_cast<short>(sizeof buffer), buffer),
                true);
    // A reply that is not the id item gives 0, and nothing is cached.
    if (buffer[0] != isc_info_tra_id) return 0;
    const auto length = static_cast<short>(lib.isc_vax_integer(buffer + 1, static_cast<short>(2)));
    FTransactionID = static_cast<int32_t>(lib.isc_vax_integer(buffer + 3, length));
    return FTransactionID;
}

bool TFIBTransaction::IsReadOnly() const {
    // Only a line of "read" or "isc_tpb_read" counts, in any letter case; the per-database
    // TRParams text is not looked at.
    for (int i = 0; i < FTRParams.Count(); ++i) {
        const std::string line = Trim(FTRParams.Strings(i));
        if (SameText(line, "read") || SameText(line, "isc_tpb_read")) return true;
    }
    return false;
}

void TFIBTransaction::NotifySQLExecute(TObject* Query, int Phase) {
    // Once set, the flag stays set until an end clears it, so later statements are not counted
    // again.
    if (!WatchUncommitedUpdates || FUncommittedUpdates) return;
    auto* query = dynamic_cast<TFIBQuery*>(Query);
    if (!query) return;
    // After an execution of anything but a SELECT, and when a SELECT closes (a selectable
    // procedure may have changed rows while it was read).
    const bool select = query->SQLType() == SQLSelect;
    // Phase 1 counts for anything but a SELECT, phase 2 only for a SELECT.
    if (!((Phase == 1 && !select) || (Phase == 2 && select))) return;
    const TRecordCounts counts = query->GetRecordCounts();
    FUncommittedUpdates = counts.Inserted + counts.Updated + counts.Deleted > 0;
}

int TFIBTransaction::AddLink(TFIBBase* Link) {
    // A null slot is reused before the list grows.
    for (size_t i = 0; i < FLinks.size(); ++i)
        if (!FLinks[i]) {
            FLinks[i] = Link;
            return static_cast<int>(i);
        }
    FLinks.push_back(Link);
    return static_cast<int>(FLinks.size()) - 1;
}

void TFIBTransaction::RemoveLink(int Index) {
    LeaveLinkList(FLinks, Index, [](TFIBBase* Moved, int NewIndex) { Moved->FIndexInTransaction = NewIndex; });
}

// --- TFIBBase -------------------------------------------------------------------------------

TFIBBase::~TFIBBase() {
    // Leaves both lists, so neither keeps a pointer to this link.
    SetDatabase(nullptr);
    SetTransaction(nullptr);
}

std::string TFIBBase::OwnerName() const {
    if (auto* component = dynamic_cast<const TComponent*>(FOwner)) return ComponentFullName(component);
    return {};
}

void TFIBBase::CheckDatabase() {
    if (!FDatabase) RaiseClientError(cecDatabaseNotAssigned, {OwnerName()});
    FDatabase->CheckActive(false);
}

void TFIBBase::CheckTransaction() {
    if (!FTransaction) RaiseClientError(cecTransactionNotAssigned, {OwnerName()});
    FTransaction->CheckInTransaction();
}

isc_db_handle* TFIBBase::GetDBHandle() {
    CheckDatabase();
    return FDatabase->HandleAddress();
}

isc_tr_handle* TFIBBase::GetTRHandle() {
    CheckTransaction();
    return FTransaction->HandleAddress();
}

void TFIBBase::SetDatabase(TFIBDatabase* Value) {
    if (Value == FDatabase) return;
    if (FDatabase) {
        // The old database drops this link by its stored index.
        FDatabase->RemoveLink(FIndexInDatabase);
        FIndexInDatabase = -1;
    }
    FDatabase = Value;
    if (Value) {
        FIndexInDatabase = Value->AddLink(this);
        // A link with an owner and no transaction takes the new database's default transaction.
        if (!FTransaction && FOwner && Value->DefaultTransaction()) SetTransaction(Value->DefaultTransaction());
    }
}

void TFIBBase::SetTransaction(TFIBTransaction* Value) {
    if (Value == FTransaction) return;
    if (FTransaction) {
        FTransaction->RemoveLink(FIndexInTransaction);
        FIndexInTransaction = -1;
    }
    FTransaction = Value;
    if (Value) {
        FIndexInTransaction = Value->AddLink(this);
        // A transaction that does not span the link's database moves the link to the transaction's
        // main database. SetDatabase then finds a transaction set, so the two calls do not recurse
        // further.
        if ((!FDatabase || Value->FindDatabase(FDatabase) < 0) && Value->GetDatabaseCount() > 0)
            SetDatabase(Value->GetMainDatabase());
    }
}

void TFIBBase::DoDatabaseFree() {
    // The handler runs before the link leaves the database and its transaction.
    Fire(OnDatabaseFree, this);
    SetDatabase(nullptr);
    SetTransaction(nullptr);
}

void TFIBBase::DoTransactionFree() {
    Fire(OnTransactionFree, this);
    // The transaction's list is being destroyed: only the reference goes.
    FTransaction = nullptr;
    FIndexInTransaction = -1;
}

} // namespace qnl
