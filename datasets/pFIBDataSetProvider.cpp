// The extended data set's provider operations: the calls through which another layer learns the
// data set's table and keys, runs statements and drives the update transaction; see
// pFIBDataSet.h.
#include "datasets/pFIBDataSet.h"

#include "client/SqlTxtRtns.h"
#include "client/StrUtil.h"
#include "client/fib.h"
#include "client/pFIBCacheQueries.h"
#include "client/pFIBQuery.h"
#include "platform/VariantConv.h"

#include <optional>

namespace qnl {

namespace {

// The three command texts are kept apart from SQL: PSSetCommandText stores a matching text in
// FPSCommand instead of replacing the select statement, and PSExecute or PSGetParams then acts on
// it.
constexpr const char* CommandCommit = "FIB$COMMIT";
constexpr const char* CommandRollback = "FIB$ROLLBACK";
constexpr const char* CommandInTransaction = "FIB$GET_INTRANSACTION";

bool IsCommand(const std::string& Text) {
    return Text == CommandCommit || Text == CommandRollback || Text == CommandInTransaction;
}

// Maps a parameter's server SQL type to the field type that PSGetParams reports; any unlisted type
// falls back to ftString.
TFieldType ParamFieldType(TFIBXSQLVAR& Var) {
    switch (Var.GetSQLType()) {
    case SQL_TEXT:
    case SQL_VARYING: return ftString;
    case SQL_SHORT: return ftSmallint;
    case SQL_LONG: return ftInteger;
    case SQL_FLOAT:
    case SQL_DOUBLE: return ftFloat;
    case SQL_TIMESTAMP: return ftDateTime;
    case SQL_TYPE_DATE: return ftDate;
    case SQL_TYPE_TIME: return ftTime;
    case SQL_BLOB:
    case SQL_ARRAY: return ftBlob;
    // A 64-bit integer's type depends on its scale: 0 gives ftLargeint, a scale from -1 to -4
    // gives ftFloat, and a scale below that, such as -6, gives ftBCD.
    case SQL_INT64: return Var.GetScale() == 0 ? ftLargeint : Var.GetScale() >= -4 ? ftFloat : ftBCD;
    default: return ftString;
    }
}

// The positional values go to the statement's parameters in order.
void AssignByPosition(TFIBXSQLDA& Target, const TParams& Values) {
    // Stops at the shorter list. With three values and two parameters, the third value is ignored.
    // With two values and three parameters, the third parameter keeps what it held.
    for (int i = 0; i < Values.Count() && i < Target.Count(); ++i) Target.GetVar(i).SetAsVariant(Values[i]->Value());
}

bool IsSelect(TFIBQuery& Query) {
    return Query.SQLType() == SQLSelect || Query.SQLType() == SQLSelectForUpdate;
}

// The parameters of Query that name a field of Delta take its values; KeyName's new value is
// Key when one is given.
void AssignFromDelta(TFIBQuery& Query, TDataSet& Delta, const std::string& KeyName, const Variant* Key) {
    // A data set of this layer gives a float field's scaled column exactly: a double would change
    // the digits written and make the old value in a condition miss its row.
    auto* exact = dynamic_cast<TFIBCustomDataSet*>(&Delta);
    // When Delta is not a data set of this layer, the field's own old or new value is used
    // instead.
    auto valueOf = [exact](TField* Field, bool Old) {
        if (exact) return exact->ComparableValue(Field, Old);
        return Old ? Field->OldValue() : Field->NewValue();
    };
    TFIBXSQLDA& params = Query.Params();
    for (int i = 0; i < params.Count(); ++i) {
        TFIBXSQLVAR& param = params.GetVar(i);
        const std::string name = param.Name();
        // A parameter is first matched to a field by its full name. Only a name marked old or new
        // is tried again with its first four characters dropped.
        const bool old = IsOldParamName(name);
        TField* field = Delta.FindField(name);
        if (!field && (old || IsNewParamName(name))) field = Delta.FindField(name.substr(4));
        if (!field) continue;
        Variant value;
        // The generated key replaces only the key field's new value. An old-marked key parameter
        // still gets the old value, so a condition finds the existing row.
        if (!old && Key && SameText(field->FieldName(), KeyName)) {
            value = *Key;
        } else {
            // A parameter for a new value whose field has no new value takes the old value
            // instead. Old-marked parameters only ever take the old value.
            if (!old) value = valueOf(field, false);
            if (value.IsEmpty()) value = valueOf(field, true);
        }
        // Null and empty values both become SQL NULL. GUID fields are converted from their string
        // form before they are bound.
        if (value.IsNull() || value.IsEmpty())
            param.SetIsNull(true);
        else if (field->DataType() == ftGuid)
            param.SetAsGUID(StringAsGUID(VarToStr(value)));
        else
            param.SetAsVariant(value);
    }
}

} // namespace

// Only dialect 3 or higher gets the double-quote character; without a database the result is
// empty.
std::string TpFIBDataSet::PSGetQuoteChar() { return Database() && Database()->SQLDialect() >= 3 ? "\"" : ""; }

// Example: with tables ORDERS and ITEMS and update table ITEMS, the result is ITEMS. With no
// update table named, it is ORDERS. A select with no table gives an empty string.
std::string TpFIBDataSet::PSGetTableName() {
    TStringList tables;
    GetSelectTableNames(SelectQuery().ExpandedSQLText(), tables, false, false);
    if (tables.Count() == 0) return {};
    const std::string update = AutoUpdateOptions().UpdateTableName();
    for (int i = 0; i < tables.Count(); ++i)
        if (!update.empty() && SameIdentifiers(tables[i], update)) return tables[i];
    return tables[0];
}

bool TpFIBDataSet::PSInTransaction() { return UpdateTransaction() && UpdateTransaction()->Active(); }

// Empty text changes nothing. Any other text that is not a command replaces the select SQL and
// leaves a pending FPSCommand as it was.
void TpFIBDataSet::PSSetCommandText(const std::string& CommandText) {
    if (IsCommand(CommandText))
        FPSCommand = CommandText;
    else if (!CommandText.empty())
        SetSelectSQL(CommandText);
}

// A pending command is reported in place of the select text until PSGetParams clears it.
std::string TpFIBDataSet::PSGetCommandText() { return FPSCommand.empty() ? SelectSQL().Text() : FPSCommand; }

// FIB$GET_INTRANSACTION runs nothing here, since PSGetParams produces its answer. Commit and
// rollback leave FPSCommand set.
void TpFIBDataSet::PSExecute() {
    if (FPSCommand == CommandCommit || FPSCommand == CommandRollback) {
        TFIBTransaction* tr = UpdateTransaction();
        if (!tr) RaiseClientError(cecTransactionNotAssigned, {ComponentFullName(this)});
        if (FPSCommand == CommandCommit)
            tr->Commit();
        else
            tr->Rollback();
    } else if (FPSCommand.empty()) {
        if (!Prepared()) Prepare();
        SelectQuery().ExecQuery();
    }
}

TParams& TpFIBDataSet::PSGetParams() {
    // A pending command is answered once. Its output parameters are built and FPSCommand is
    // cleared, so the next call reports the statement's parameters again.
    if (!FPSCommand.empty()) {
        if (!FPSCommandParams) FPSCommandParams = std::make_unique<TParams>();
        FPSCommandParams->Clear();
        if (FPSCommand == CommandInTransaction)
            FPSCommandParams->CreateParam(ftBoolean, "Active", ptOutput)->SetAsBoolean(PSInTransaction());
        FPSCommand.clear();
        return *FPSCommandParams;
    }
    // The same FPSParams object is cleared and rebuilt on each call, so a reference returned
    // earlier sees the new contents.
    if (!FPSParams) FPSParams = std::make_unique<TParams>();
    FPSParams->Clear();
    if (!Prepared()) Prepare();
    TFIBXSQLDA& params = Params();
    for (int i = 0; i < params.Count(); ++i) {
        TFIBXSQLVAR& var = params.GetVar(i);
        TParam* param = FPSParams->CreateParam(ParamFieldType(var), var.Name(), ptInput);
        if (!var.GetIsNull()) param->SetValue(var.GetAsVariant());
    }
    return *FPSParams;
}

// Values are matched by name. Names the statement lacks are skipped, and statement parameters that
// are not named keep their values.
void TpFIBDataSet::PSSetParams(const TParams& Values) {
    if (!Prepared()) Prepare();
    for (int i = 0; i < Values.Count(); ++i) {
        const TParam* value = Values[i];
        int index = -1;
        if (SelectQuery().ParamExists(value->Name, index)) Params().GetVar(index).SetAsVariant(value->Value());
    }
}

// The database and the update transaction are both checked before connecting. The transaction is
// started only when it is not already active, so repeated calls start nothing new.
void TpFIBDataSet::PSStartTransaction() {
    if (!Database()) RaiseClientError(cecDatabaseNotAssigned, {ComponentFullName(this)});
    TFIBTransaction* tr = UpdateTransaction();
    if (!tr) RaiseClientError(cecTransactionNotAssigned, {ComponentFullName(this)});
    if (!Database()->Connected()) Database()->Open();
    if (!tr->Active()) tr->StartTransaction();
}

// Does nothing when there is no update transaction or it is not active.
void TpFIBDataSet::PSEndTransaction(bool Commit) {
    TFIBTransaction* tr = UpdateTransaction();
    if (!tr || !tr->Active()) return;
    if (Commit)
        tr->Commit();
    else
        tr->Rollback();
}

int64_t TpFIBDataSet::PSExecuteStatement(const std::string& SQL, const TParams& Params,
                                         std::unique_ptr<TpFIBDataSet>* ResultSet) {
    // Positional parameters are given names with a Param prefix, and AssignByPosition then binds
    // Params by order.
    const std::string text = NamePositionalParams(SQL, "Param");
    // With ResultSet, the statement runs in a new data set on Transaction, and the caller receives
    // that data set. Without it, the statement runs on the update transaction through a pooled
    // query.
    if (ResultSet) {
        auto ds = std::make_unique<TpFIBDataSet>();
        ds->SetDatabase(Database());
        ds->SetTransaction(Transaction());
        if (Transaction() && !Transaction()->Active()) Transaction()->StartTransaction();
        ds->SetSelectSQL(text);
        ds->Prepare();
        AssignByPosition(ds->Params(), Params);
        int64_t answer = 0;
        if (IsSelect(ds->SelectQuery())) {
            ds->Open();
            ds->FetchAll();
            answer = ds->CachedRecordCount();
        } else {
            ds->SelectQuery().ExecQuery();
            answer = ds->SelectQuery().GetRowsAffected();
            ds->SelectQuery().Close();
        }
        *ResultSet = std::move(ds);
        return answer;
    }
    TFIBTransaction* tr = UpdateTransaction();
    if (!tr) RaiseClientError(cecTransactionNotAssigned, {ComponentFullName(this)});
    if (!tr->Active()) tr->StartTransaction();
    TFIBQuery* query = GetQueryForUse(tr, text);
    if (!query) throw Exception("No pooled statement for " + ComponentFullName(this));
    int64_t answer = 0;
    // The pooled query is handed back through FreeQueryForUse in the second function given to
    // Guarded.
    Guarded(
        [&] {
            query->Prepare();
            AssignByPosition(query->Params(), Params);
            query->ExecQuery();
            if (IsSelect(*query)) {
                // Every row is read and discarded so that the record count covers the whole
                // result.
                while (query->Next()) {
                }
                answer = query->GetRecordCount();
            } else {
                answer = query->GetRowsAffected();
            }
        },
        [&] { FreeQueryForUse(query); });
    return answer;
}

bool TpFIBDataSet::PSUpdateRecord(TUpdateKind UpdateKind, TDataSet& Delta) {
    bool applied = false;
    // When a handler is set, it decides alone: only uaApplied counts as applied, and neither
    // update objects nor the data set's own queries run.
    if (OnUpdateRecord) {
        TFIBUpdateAction action = uaFail;
        OnUpdateRecord(&Delta, UpdateKind, action);
        applied = action == uaApplied;
    } else {
        // Kinds after ukDelete are not handled here and report not applied.
        if (UpdateKind > ukDelete) return false;
        const TAutoUpdateOptions& au = AutoUpdateOptions();
        std::optional<Variant> key;
        // A key is generated only for an insert whose options allow it and name both a generator
        // and a key field present in Delta. The one value then goes to every update object and to
        // the insert query.
        if (UpdateKind == ukInsert && au.WhenGetGenID != wgNever && !au.GeneratorName.empty() &&
            !au.KeyFields().empty() && Delta.FindField(au.KeyFields())) {
            if (!Database()) RaiseClientError(cecDatabaseNotAssigned, {ComponentFullName(this)});
            key = Variant(Database()->Gen_Id(au.GeneratorName, au.GeneratorStep, Transaction()));
        }
        const auto fill = [&](TFIBQuery& Query) { AssignFromDelta(Query, Delta, au.KeyFields(), key ? &*key : nullptr); };
        const auto run = [&](TpFIBUpdateObject& Object) {
            fill(Object);
            Object.ExecQuery();
        };
        // A change that fails leaves nothing of the objects that ran for it.
        TRecordSavepoint savepoint(this);
        StartUpdateTransaction();
        savepoint.Begin(UpdateTransaction());
        try {
            applied = RunUpdateObjects(UpdateKind, oeBeforeDefault, run);
            // The statement is chosen by kind: ukModify takes UpdateQuery, ukInsert takes
            // InsertQuery, and any other kind takes DeleteQuery.
            TFIBQuery& own = UpdateKind == ukModify ? UpdateQuery() : UpdateKind == ukInsert ? InsertQuery() : DeleteQuery();
            // A blank statement, or one whose first line is "No Action", skips the data set's own
            // query while the update objects still run.
            if (HasNonBlankLine(own.SQL()) && own.SQL()[0] != "No Action") {
                PrepareModifyQuery(UpdateKind);
                StartUpdateTransaction();
                fill(own);
                ExecRecordQuery(own, UpdateKind == ukModify ? "update" : UpdateKind == ukInsert ? "insert" : "delete");
                FUpdatesExecuted = true;
                // As Post: an UPDATE or DELETE that reached no row (another user deleted it, or
                // changed its key) is an error, never a change applied.
                CheckRecordChanged(own);
                applied = true;
            }
            // The after-default objects run even when nothing was applied before. Because their
            // call comes first in the expression, they are never skipped, and an earlier applied
            // stays true.
            applied = RunUpdateObjects(UpdateKind, oeAfterDefault, run) || applied;
            savepoint.End(false);
        } catch (const std::exception& E) {
            // An undo that cannot be made is the caller's to hear, not the change's error alone.
            savepoint.End(true, E.what());
            throw;
        }
    }
    // Auto-commit follows only an applied change, whether a handler or the default path applied
    // it.
    if (applied && AutoCommit) AutoCommitUpdate();
    return applied;
}

EUpdateError TpFIBDataSet::PSGetUpdateException(const std::exception& E, const EUpdateError* Prev) {
    const auto* server = dynamic_cast<const EFIBError*>(&E);
    // The server error code is filled in only for an EFIBError, otherwise it is 0. The previous
    // error's code is carried along, or 0 when there is none.
    return EUpdateError(E.what(), server ? server->IBErrorCode() : 0, Prev ? Prev->ErrorCode() : 0);
}

std::string TpFIBDataSet::About() { return std::string(DataAccessRelease) + " Release"; }

void TpFIBDataSet::PSReset() {
    // An inactive data set stays closed. An active one is closed and opened again, which reruns
    // its select.
    if (!Active()) return;
    Close();
    Open();
}

} // namespace qnl
