// Implements the extended database and transaction; see pFIBDatabase.h.
#include "client/pFIBDatabase.h"

#include "client/FIBQuery.h"
#include "client/FIBSafeTimer.h"
#include "client/RegUtils.h"
#include "client/fib.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "platform/IntText.h"
#include "platform/StringList.h"

namespace qnl {

namespace {

// Extends the database component with three things: connection parameters kept per alias in the
// current user's registry, a timer that retries the connection after it is lost, and a schema
// cache file that is loaded after connect and saved on disconnect. It also extends the transaction
// component with hooks around start, end and SQL execution, and with preset or registry-stored
// transaction parameters. When a connection is lost, ConnectionLost hands the error to
// DoLostConnect. If that picks laWaitRestore, the timer is enabled and RestoreTimerEvent
// reconnects. Both paths set and clear the two bits below in the shared lost-connect state.
constexpr uint8_t LostClosing = 1;
constexpr uint8_t LostRestoring = 2;
// Given to a newly created timer, which SetWaitForRestoreConnect then overrides at once with the
// requested interval.
constexpr uint32_t DefaultRestoreInterval = 30000;

// The order is the index contract: LoadAliasParams reads positions 0 to 5, and SaveAlias writes
// its values in the same order.
const std::vector<std::string>& AliasValueNames() {
    static const std::vector<std::string> names = {"Database Name", "user_name", "lc_ctype", "sql_role_name",
                                                   "SQL_DIALECT", "CLIENT_LIB"};
    return names;
}

// Only string and integer variants give text. Anything else, including a missing registry value,
// gives an empty string.
std::string TextOf(const Variant& Value) {
    if (Value.VarType() == varString) return Value.AsString();
    if (Value.VarType() == varInteger || Value.VarType() == varInt64) return std::to_string(Value.AsInt64());
    return {};
}

} // namespace

std::vector<std::string> AliasKeyPath(const std::string& AliasName) {
    return {"Software", "ZERA_Vezoduri", "Aliases", AliasName};
}

std::vector<std::string> TransactionKindsKeyPath() { return {"Software", "ZERA_Vezoduri", "Transation Kinds"}; }

// --- TpFIBDatabase -------------------------------------------------------------------------

TpFIBDatabase::TpFIBDatabase(TComponent* AOwner)
    : TFIBDatabase(AOwner), FCacheSchemaOptions(std::make_unique<TCacheSchemaOptions>()) {}

TpFIBDatabase::~TpFIBDatabase() {
    // The base destructor closes the database; the restore timer must not fire on the way.
    FRestoreTimer.reset();
}

// Refused while connected. An empty name only clears the alias and leaves the current parameters
// as they are.
void TpFIBDatabase::SetAliasName(const std::string& Value) {
    if (Connected()) RaiseClientError(cecDatabaseOpen);
    FAliasName = Value;
    if (!Value.empty()) LoadAliasParams();
}

// Row 0 of the result holds the values and row 1 holds the "exists" flags, with each column
// matching a position in AliasValueNames. The return value tells only whether the database name
// was found. A non-numeric dialect throws instead of being skipped.
bool TpFIBDatabase::LoadAliasParams() {
    const Variant values = ReadRegistryValuesHKCU(AliasKeyPath(FAliasName), AliasValueNames());
    if (!values.IsArray()) return false;
    auto exists = [&](int Index) { return values.GetElement({1, Index}).AsBoolean(); };
    auto text = [&](int Index) { return TextOf(values.GetElement({0, Index})); };
    if (exists(0)) SetDBName(text(0));
    if (exists(1)) WriteDBParam(dpbUserName, text(1));
    if (exists(2)) WriteDBParam(dpbLcCtype, text(2));
    if (exists(3)) WriteDBParam(dpbSqlRoleName, text(3));
    if (exists(4)) {
        int32_t dialect = 0;
        if (!TryStrToInt(text(4), dialect))
            throw Exception("Alias \"" + FAliasName + "\": SQL_DIALECT \"" + text(4) + "\" is not a number");
        SetSQLDialect(dialect);
    }
    if (exists(5)) SetLibraryName(text(5));
    return exists(0);
}

// Writes all six values, empty ones included. Does nothing when no alias is set.
void TpFIBDatabase::SaveAlias() {
    if (FAliasName.empty()) return;
    WriteRegistryValuesHKCU(AliasKeyPath(FAliasName), AliasValueNames(),
                            {Variant(DBName()), Variant(ReadDBParam(dpbUserName)), Variant(ReadDBParam(dpbLcCtype)),
                             Variant(ReadDBParam(dpbSqlRoleName)), Variant(std::to_string(SQLDialect())),
                             Variant(LibraryName())});
}

// 0 means no timer, so a lost connection is closed rather than retried.
uint32_t TpFIBDatabase::WaitForRestoreConnect() const { return FRestoreTimer ? FRestoreTimer->Interval() : 0; }

// Zero destroys the timer, which makes ConnectionLost default to laCloseConnect. The first nonzero
// value creates the timer and wires it to RestoreTimerEvent.
void TpFIBDatabase::SetWaitForRestoreConnect(uint32_t Value) {
    if (Value == 0) {
        FRestoreTimer.reset();
        return;
    }
    if (!FRestoreTimer) {
        FRestoreTimer = std::make_unique<TFIBCustomTimer>();
        FRestoreTimer->SetInterval(DefaultRestoreInterval);
        FRestoreTimer->OnTimer = [this](TObject* Sender) { RestoreTimerEvent(Sender); };
    }
    FRestoreTimer->SetInterval(Value);
}

// BeforeConnect can veto the connect by clearing doConnect. The base connect may leave the
// database closed when RaiseOnError is false, so the cache and alias steps check Connected()
// again.
void TpFIBDatabase::Connect(bool RaiseOnError) {
    if (Connected()) return;
    bool doConnect = true;
    if (BeforeConnect) BeforeConnect(this, DBParams(), doConnect);
    if (!doConnect) return;
    TFIBDatabase::Connect(RaiseOnError);
    if (Connected()) LoadCacheFiles();
    if (Connected() && SaveAliasParamsAfterConnect && !FAliasName.empty()) SaveAlias();
}

void TpFIBDatabase::LoadCacheFiles() {
    const TCacheSchemaOptions& options = *FCacheSchemaOptions;
    if (!options.AutoLoadFromFile || !FileExists(options.LocalCacheFile)) return;
    // A cache file never stops a connect: a bad one is taken as absent, and a failed check of
    // the cache against the server leaves it to be checked on use.
    try {
        // With no accept handler or no validation, the loader validates against this database by
        // itself. Otherwise the cache is loaded unvalidated, checked through the Validate callback
        // with the handler, and written back to the file.
        if (!OnAcceptCacheSchema || !options.ValidateAfterLoad) {
            LoadSchemaCacheFiles(options.LocalCacheFile, options.ValidateAfterLoad, this);
            return;
        }
        if (LoadSchemaCacheFiles(options.LocalCacheFile, true, nullptr) && SchemaCacheFiles().Validate)
            SchemaCacheFiles().Validate(this, OnAcceptCacheSchema);
        FCacheFilesMessage = SaveSchemaCacheFiles(options.LocalCacheFile);
    } catch (const std::exception&) {
    }
}

// The cache is saved even when the database is already closed.
void TpFIBDatabase::Disconnect(bool Force) {
    if (FCacheSchemaOptions->AutoSaveToFile && !FCacheSchemaOptions->LocalCacheFile.empty())
        FCacheFilesMessage = SaveSchemaCacheFiles(FCacheSchemaOptions->LocalCacheFile);
    if (Connected()) TFIBDatabase::Disconnect(Force);
}

void TpFIBDatabase::ConnectionLost() {
    // A lost connection waits for a restore only when a restore timer exists.
    TOnLostConnectActions action = FRestoreTimer ? TOnLostConnectActions::laWaitRestore : TOnLostConnectActions::laCloseConnect;
    bool doRaise = true;
    // Raising and catching at once turns the current status vector into an EFIBError that the
    // handlers can inspect. If a handler clears doRaise, a silent EAbort is thrown; otherwise this
    // returns normally.
    try {
        RaiseStatusVectorError(*ClientLibrary(), this);
    } catch (const EFIBError& e) {
        DoLostConnect(e, action, doRaise);
    }
    if (!doRaise) throw EAbort();
}

// OnLostConnect may change both the action and DoRaise. laWaitRestore without a timer just closes
// the connection.
void TpFIBDatabase::DoLostConnect(const EFIBError& E, TOnLostConnectActions& Actions, bool& DoRaise) {
    if (OnLostConnect) OnLostConnect(this, E, Actions, DoRaise);
    switch (Actions) {
    case TOnLostConnectActions::laTerminateApp:
        CloseAfterLostConnection();
        PostQuit();
        break;
    case TOnLostConnectActions::laCloseConnect: CloseAfterLostConnection(); break;
    case TOnLostConnectActions::laIgnore: break;
    case TOnLostConnectActions::laWaitRestore:
        CloseAfterLostConnection();
        if (FRestoreTimer) {
            SetLostConnectState(LostConnectState() | LostRestoring);
            FRestoreTimer->SetEnabled(true);
        }
        break;
    }
}

// The handler's doRaise is discarded; only its choice of action reaches RestoreTimerEvent.
void TpFIBDatabase::DoErrorRestoreConnect(const EFIBError& E, TOnLostConnectActions& Actions) {
    bool doRaise = false;
    if (OnErrorRestoreConnect) OnErrorRestoreConnect(this, E, Actions, doRaise);
}

void TpFIBDatabase::DoAfterRestoreConnect() {
    if (AfterRestoreConnect) AfterRestoreConnect(this);
}

// The timer is disabled while a reconnect is being tried, so it cannot fire again during the
// attempt. A retry is scheduled again only if the timer was enabled when this event fired.
void TpFIBDatabase::RestoreTimerEvent(TObject*) {
    if (Connected()) return;
    SetLostConnectState(LostConnectState() | LostRestoring);
    TOnLostConnectActions action = TOnLostConnectActions::laIgnore;
    if (FRestoreTimer && FRestoreTimer->Enabled()) {
        FRestoreTimer->SetEnabled(false);
        action = TOnLostConnectActions::laWaitRestore;
    }
    // Re-arms the timer and drops only the restoring bit. For example, a state of 3 (closing and
    // restoring) becomes 1.
    auto failed = [&] {
        if (action == TOnLostConnectActions::laWaitRestore && FRestoreTimer) FRestoreTimer->SetEnabled(true);
        SetLostConnectState(LostConnectState() & static_cast<uint8_t>(~LostRestoring));
    };
    try {
        SetConnected(true);
    } catch (const EFIBError& e) {
        DoErrorRestoreConnect(e, action);
        failed();
        if (action == TOnLostConnectActions::laTerminateApp) PostQuit();
        return;
    } catch (...) {
        failed();
        throw;
    }
    // Reconnected: the restoring mark must not outlive the restore, or the transactions of the
    // new attachment would never learn their ids.
    SetLostConnectState(LostConnectState() & static_cast<uint8_t>(~(LostRestoring | LostClosing)));
    DoAfterRestoreConnect();
}

// --- TpFIBTransaction ----------------------------------------------------------------------

TpFIBTransaction::TpFIBTransaction(TComponent* AOwner) : TFIBTransaction(AOwner) {}

// Null when the default database is a plain TFIBDatabase, in which case the database-level hooks
// are skipped.
TpFIBDatabase* TpFIBTransaction::ExtendedDatabase() const { return dynamic_cast<TpFIBDatabase*>(DefaultDatabase()); }

void TpFIBTransaction::StartTransaction() {
    if (Active()) return;
    // tpbDefault keeps whatever TRParams already holds. Otherwise the list is rebuilt as a
    // non-waiting write transaction, either read committed with record versions or concurrency.
    if (TPBMode != tpbDefault) {
        TStringList& params = TRParams();
        params.Clear();
        params.Add("write");
        params.Add("isc_tpb_nowait");
        if (TPBMode == tpbReadCommitted) {
            params.Add("read_committed");
            params.Add("rec_version");
        } else {
            params.Add("concurrency");
        }
    }
    // The hooks nest: the database's before-hook runs first and its after-hook runs last, around
    // the transaction's own hooks.
    TpFIBDatabase* db = ExtendedDatabase();
    if (db && db->BeforeStartTransaction) db->BeforeStartTransaction(this);
    if (BeforeStart) BeforeStart(this);
    TFIBTransaction::StartTransaction();
    if (AfterStart) AfterStart(this);
    if (db && db->AfterStartTransaction) db->AfterStartTransaction(this);
}

// The same nesting as StartTransaction, with the base end running in the middle.
void TpFIBTransaction::EndTransaction(TTransactionAction Action, bool Force) {
    TpFIBDatabase* db = ExtendedDatabase();
    if (db && db->BeforeEndTransaction) db->BeforeEndTransaction(this, Action, Force);
    if (BeforeEnd) BeforeEnd(this, Action, Force);
    TFIBTransaction::EndTransaction(Action, Force);
    if (AfterEnd) AfterEnd(this, Action, Force);
    if (db && db->AfterEndTransaction) db->AfterEndTransaction(this, Action, Force);
}

// The base is notified first. Phase 0 fires the before-hook and phase 1 the after-hook, and only
// for TFIBQuery senders.
void TpFIBTransaction::NotifySQLExecute(TObject* Query, int Phase) {
    TFIBTransaction::NotifySQLExecute(Query, Phase);
    auto* query = dynamic_cast<TFIBQuery*>(Query);
    if (!query) return;
    if (Phase == 0 && BeforeSQLExecute) BeforeSQLExecute(query, query->SQLType());
    if (Phase == 1 && AfterSQLExecute) AfterSQLExecute(query, query->SQLType());
}

// NoUserKind stores the name without any registry lookup. Otherwise the function finds the subkey
// whose Name value matches, reads its Params, and switches to tpbDefault so that StartTransaction
// keeps the loaded parameters instead of rebuilding them.
void TpFIBTransaction::SetUserKindTransaction(const std::string& Value) {
    FUserKindTransaction = Value;
    if (Value == NoUserKind) return;
    const std::string kind = ReadSubKeyStringValues(TransactionKindsKeyPath(), "Name", Value);
    if (kind.empty()) return;
    std::vector<std::string> path = TransactionKindsKeyPath();
    path.push_back(kind);
    const Variant values = ReadRegistryValuesHKCU(path, {"Params"});
    if (!values.IsArray() || !values.GetElement({1, 0}).AsBoolean()) return;
    TPBMode = tpbDefault;
    TRParams().SetText(TextOf(values.GetElement({0, 0})));
}

} // namespace qnl
