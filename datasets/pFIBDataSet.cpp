// The extended data set's post and delete; see pFIBDataSet.h.
#include "datasets/pFIBDataSet.h"

#include "client/StdFuncs.h"
#include "client/StrUtil.h"
#include "client/fib.h"
#include "client/pFIBCacheQueries.h"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

namespace qnl {

namespace {

// "No Action" on the first line marks a statement that is never run.
bool Runnable(TFIBQuery& Query) { return HasNonBlankLine(Query.SQL()) && Query.SQL()[0] != "No Action"; }

bool ReturnsRow(TFIBQuery& Query) {
    const TFIBSQLTypes type = Query.SQLType();
    return type == SQLSelect || type == SQLSelectForUpdate || type == SQLExecProcedure;
}

} // namespace

// ---- TpFIBUpdateObject ----

TpFIBUpdateObject::TpFIBUpdateObject(TComponent* AOwner) : TpFIBQuery(AOwner) { SetParamCheck(true); }

TpFIBUpdateObject::~TpFIBUpdateObject() {
    if (FDataSet) FDataSet->RemoveUpdateObject(this);
}

void TpFIBUpdateObject::SetDataSet(TComponent* Value) {
    auto* dataSet = dynamic_cast<TpFIBDataSet*>(Value);
    if (Value && !dataSet) throw Exception(Value->Name() + " is not TpFIBDataSet");
    if (dataSet == FDataSet) return;
    if (FDataSet) {
        FDataSet->RemoveUpdateObject(this);
        FDataSet->RemoveFreeNotification(this);
    }
    FDataSet = dataSet;
    if (!dataSet) return;
    dataSet->AddUpdateObject(this);
    dataSet->FreeNotification(this);
    if (!Database()) SetDatabase(dataSet->Database());
    // The object writes beside the data set's own modify statement: in its transaction, so that
    // both commit or roll back together (the read transaction may even be read-only).
    if (!Transaction())
        SetTransaction(dataSet->UpdateTransaction() ? dataSet->UpdateTransaction() : dataSet->Transaction());
}

void TpFIBUpdateObject::SetOrderInList(int Value) {
    FOrderInList = Value;
    if (FDataSet) FDataSet->AddUpdateObject(this);
}

void TpFIBUpdateObject::SetKindUpdate(TUpdateKind Value) {
    if (Value == FKindUpdate) return;
    if (!FDataSet) {
        FKindUpdate = Value;
        return;
    }
    FDataSet->RemoveUpdateObject(this);
    FKindUpdate = Value;
    FDataSet->AddUpdateObject(this);
}

void TpFIBUpdateObject::Notification(TComponent* AComponent, TOperation Operation) {
    if (Operation == TOperation::opRemove && AComponent == FDataSet) FDataSet = nullptr;
    TpFIBQuery::Notification(AComponent, Operation);
}

// ---- TpFIBDataSet ----

TpFIBDataSet::TpFIBDataSet(TComponent* AOwner)
    : TFIBDataSet(AOwner), FLockQuery(std::make_unique<TFIBQuery>()), FCountQuery(std::make_unique<TFIBQuery>()) {
    AutoUpdateOptions().SetOwner(this);
    FLockQuery->SetParamCheck(true);
    FCountQuery->SetParamCheck(true);
    TDataSet::OnPostError = [this](TDataSet* DataSet, EDatabaseError& E, TDataAction& Action) {
        DoPostError(DataSet, E, Action);
    };
    TDataSet::OnDeleteError = [this](TDataSet* DataSet, EDatabaseError& E, TDataAction& Action) {
        DoDeleteError(DataSet, E, Action);
    };
}

TpFIBDataSet::~TpFIBDataSet() {
    try {
        CloseAnyway();
    } catch (...) {
        // a failing close during destruction leaves nothing to report to
    }
    // The objects outlive their lists only as detached statements.
    for (auto& list : FUpdateObjects)
        for (TpFIBUpdateObject* object : std::vector<TpFIBUpdateObject*>(list)) object->SetDataSet(nullptr);
    FBlobUpdateObject.reset();
    SetContainer(nullptr);
    AutoUpdateOptions().SetOwner(nullptr);
    // The pooled generator statement of this data set's generator goes with it.
    const TAutoUpdateOptions& au = AutoUpdateOptions();
    if (FGeneratorUsed && Database())
        FreeHandleCachedQuery(Database(), "select gen_id(" + au.GeneratorName + ", " + std::to_string(au.GeneratorStep) +
                                              ") from RDB$DATABASE");
}

int TpFIBDataSet::AddUpdateObject(TpFIBUpdateObject* UpdateObject) {
    if (!UpdateObject || UpdateObject->KindUpdate() > ukDelete) return -1;
    std::vector<TpFIBUpdateObject*>& list = FUpdateObjects[UpdateObject->KindUpdate()];
    std::erase(list, UpdateObject);
    const int at = std::clamp(UpdateObject->OrderInList(), 0, static_cast<int>(list.size()));
    list.insert(list.begin() + at, UpdateObject);
    for (size_t i = 0; i < list.size(); ++i) list[i]->SetOrderInListRaw(static_cast<int>(i));
    return at;
}

void TpFIBDataSet::TRecordSavepoint::Begin(TFIBTransaction* Tr) {
    if (!Tr || !Tr->Active()) return;
    Tr->ExecSQLImmediate("SAVEPOINT FIB$APPLY_RECORD");
    FTr = Tr;
    FEnded = FCommitted = false;
    Tr->AddEndEvent(TEndTrEvent(this, &TRecordSavepoint::TransactionEnded), tekAfterEnd);
    Tr->AddEvent(TMethod<TObject*>(this, &TRecordSavepoint::TransactionGone), tekDestroy);
}

void TpFIBDataSet::TRecordSavepoint::End(bool Undo, const char* Failure) {
    if (FEnded) {
        const bool committed = FCommitted;
        Forget();
        if (Undo && committed)
            RaiseClientErrorMsg("%s: what the record's step wrote was committed before it failed and cannot be undone%s",
                                {ComponentFullName(FOwner), Failure && *Failure ? std::string("\r\n") + Failure : std::string()});
        return;
    }
    if (!FTr) return;
    try {
        if (Undo) FTr->ExecSQLImmediate("ROLLBACK TO SAVEPOINT FIB$APPLY_RECORD");
        FTr->ExecSQLImmediate("RELEASE SAVEPOINT FIB$APPLY_RECORD ONLY");
    } catch (...) {
        // A release that failed leaves the undo to try: the caller's End(true) then tells
        // whether the step's writes can still go.
        if (Undo) Forget();
        throw;
    }
    Forget();
}

TpFIBDataSet::TRecordSavepoint::~TRecordSavepoint() {
    // Reached with the savepoint held only while another exception leaves the step: that one
    // is the step's failure to report.
    try {
        End(true);
    } catch (...) {
    }
    Forget();
}

void TpFIBDataSet::TRecordSavepoint::TransactionEnded(TFIBTransaction*, TTransactionAction Action, bool) {
    FEnded = true;
    if (Action == TACommit || Action == TACommitRetaining) FCommitted = true;
}

void TpFIBDataSet::TRecordSavepoint::TransactionGone(TObject*) {
    // Ended (and heard of) before it went; its lists go with it.
    FTr = nullptr;
}

void TpFIBDataSet::TRecordSavepoint::Forget() {
    FEnded = FCommitted = false;
    if (TFIBTransaction* tr = std::exchange(FTr, nullptr)) {
        tr->RemoveEndEvent(TEndTrEvent(this, &TRecordSavepoint::TransactionEnded), tekAfterEnd);
        tr->RemoveEvent(TMethod<TObject*>(this, &TRecordSavepoint::TransactionGone), tekDestroy);
    }
}

void TpFIBDataSet::RemoveUpdateObject(TpFIBUpdateObject* UpdateObject) {
    for (auto& list : FUpdateObjects)
        if (std::erase(list, UpdateObject) > 0)
            for (size_t i = 0; i < list.size(); ++i) list[i]->SetOrderInListRaw(static_cast<int>(i));
}

bool TpFIBDataSet::ExecUpdateObjects(TUpdateKind Kind, TRecordBuffer Buffer, TFIBOrderExecUO Order) {
    return RunUpdateObjects(Kind, Order, [&](TpFIBUpdateObject& Object) {
        SetQueryParams(Object, Buffer);
        Object.ExecQuery();
        if (ReturnsRow(Object)) {
            WriteRecordToCache(RecordNumberOf(Buffer), Buffer);
            RefreshFromQuery(Object, Buffer);
        }
    });
}

bool TpFIBDataSet::RunUpdateObjects(TUpdateKind Kind, TFIBOrderExecUO Order,
                                    const std::function<void(TpFIBUpdateObject&)>& Run) {
    if (Kind > ukDelete) return false;
    // A copy: an object's statement may not change the list, but a handler may free an object.
    const std::vector<TpFIBUpdateObject*> list = FUpdateObjects[Kind];
    bool ran = false;
    for (TpFIBUpdateObject* object : list) {
        if (!object->Active || object->ExecuteOrder != Order || !Runnable(*object)) continue;
        StartUpdateTransaction();
        if (object->Open()) object->Close();
        if (!object->Prepared()) object->Prepare();
        // A refresh reads what the object writes in the update transaction there.
        if (object->Transaction() && object->Transaction() == UpdateTransaction()) NoteWriteInUpdateTransaction(nullptr, false);
        Run(*object);
        FUpdatesExecuted = true;
        ran = true;
    }
    return ran;
}

// ---- Event reports ----

void TpFIBDataSet::SetContainer(TDataSetsContainer* Value) {
    if (Value == FContainer) return;
    if (FContainer) {
        FContainer->RemoveDataSet(this);
        FContainer->RemoveFreeNotification(this);
    }
    FContainer = Value;
    if (Value) {
        Value->AddDataSet(this);
        Value->FreeNotification(this);
    }
}

void TpFIBDataSet::Notification(TComponent* AComponent, qnl::TOperation Operation) {
    if (Operation == qnl::TOperation::opRemove && AComponent == FContainer) FContainer = nullptr;
    TFIBDataSet::Notification(AComponent, Operation);
}

void TpFIBDataSet::ReportEvent(TKindDataSetEvent Event) {
    TDataSetsContainer* global = TDataSetsContainer::GlobalContainer();
    if (global && global != FContainer) global->DataSetEvent(this, Event);
    if (FContainer) FContainer->DataSetEvent(this, Event);
}

void TpFIBDataSet::ReportError(TKindDataSetError Kind, EDatabaseError& E, TDataAction& Action) {
    TDataSetsContainer* global = TDataSetsContainer::GlobalContainer();
    if (global && global != FContainer) global->DataSetError(this, Kind, E, Action);
    if (FContainer) FContainer->DataSetError(this, Kind, E, Action);
}

void TpFIBDataSet::DoBeforeOpen() {
    ForgetShown();
    ReportEvent(deBeforeOpen);
    TFIBDataSet::DoBeforeOpen();
}

void TpFIBDataSet::DoBeforeClose() {
    ReportEvent(deBeforeClose);
    TFIBDataSet::DoBeforeClose();
}

void TpFIBDataSet::DoBeforeInsert() {
    FinishPendingDetailRefresh();
    if (!CanInsert()) throw EAbort();
    ReportEvent(deBeforeInsert);
    TFIBDataSet::DoBeforeInsert();
}

void TpFIBDataSet::DoAfterInsert() {
    ForgetShown();
    ReportEvent(deAfterInsert);
    TFIBDataSet::DoAfterInsert();
}

void TpFIBDataSet::DoAfterEdit() {
    ReportEvent(deAfterEdit);
    TFIBDataSet::DoAfterEdit();
}

void TpFIBDataSet::DoBeforeCancel() {
    TFIBDataSet::DoBeforeCancel();
    ReportEvent(deBeforeCancel);
}

void TpFIBDataSet::DoAfterCancel() {
    ForgetShown();
    ReportEvent(deAfterCancel);
    TFIBDataSet::DoAfterCancel();
}

void TpFIBDataSet::DoBeforeDelete() {
    if (!CanDelete()) throw EAbort();
    ReportEvent(deBeforeDelete);
    TFIBDataSet::DoBeforeDelete();
}

void TpFIBDataSet::DoBeforeScroll() {
    if (!ScrollEventsLocked()) ReportEvent(deBeforeScroll);
    TFIBDataSet::DoBeforeScroll();
}

void TpFIBDataSet::DoAfterScroll() {
    if (!ScrollEventsLocked()) ReportEvent(deAfterScroll);
    TFIBDataSet::DoAfterScroll();
}

void TpFIBDataSet::DoOnCalcFields() {
    ReportEvent(deOnCalcFields);
    TFIBDataSet::DoOnCalcFields();
}

void TpFIBDataSet::DoBeforeRefresh() {
    ReportEvent(deBeforeRefresh);
    TFIBDataSet::DoBeforeRefresh();
}

void TpFIBDataSet::DoAfterRefresh() {
    ForgetShown();
    ReportEvent(deAfterRefresh);
    TFIBDataSet::DoAfterRefresh();
}

int TpFIBDataSet::CompareFieldValues(TField* Field, const Variant& S1, const Variant& S2) {
    int result = 0;
    bool compared = false;
    TDataSetsContainer* global = TDataSetsContainer::GlobalContainer();
    if (global && global != FContainer) compared = global->CompareFieldValues(Field, S1, S2, result);
    if (FContainer) {
        int own = 0;
        if (FContainer->CompareFieldValues(Field, S1, S2, own)) {
            result = own;
            compared = true;
        }
    }
    return compared ? result : TFIBDataSet::CompareFieldValues(Field, S1, S2);
}

void TpFIBDataSet::DoAfterEndUpdateTransaction(TFIBTransaction* EndingTR, TTransactionAction Action, bool Force) {
    const bool rollback = Action == TARollback || Action == TARollbackRetaining;
    if (rollback) {
        if (FUpdatesExecuted) FUpdatesBeforeRollback = true;
        // Nothing an apply wrote stays: every change is pending as before it.
        ForgetApplied();
    } else if (InSet(Options(), poProtectedEdit) && !CachedUpdates()) {
        MarkCacheClean();
    }
    FUpdatesExecuted = false;
    TFIBDataSet::DoAfterEndUpdateTransaction(EndingTR, Action, Force);
    // The locks a protected edit took end with a rollback too, once the rows it wrote are back
    // (a post that wrote nothing leaves its record marked): the next edit locks and reads again.
    if (rollback && InSet(Options(), poProtectedEdit) && !CachedUpdates() && Active()) MarkCacheClean();
}

TFIBXSQLVAR& TpFIBDataSet::ParamByNameOrRaise(const std::string& Name) {
    int index = -1;
    if (!ParamExist(Name, index)) throw Exception(FormatMessage(SFIBParameterNotExist, {Name, ComponentFullName(this)}));
    return Params().GetVar(index);
}

void TpFIBDataSet::SQLChanging(TObject* Sender) {
    TFIBDataSet::SQLChanging(Sender);
    if (FRewritingForRecord) return;
    FUpdatesExecuted = false;
    FUpdatesBeforeRollback = false;
    if (FPSParams && Sender == &SelectQuery()) FPSParams->Clear();
}

// ---- Filter and visible record numbers ----

bool TpFIBDataSet::IsVisibleRecord(TRecordBuffer Buffer) {
    const bool shown = TFIBDataSet::IsVisibleRecord(Buffer);
    const int index = RecordNumberOf(Buffer);
    // The limited cache's numbers are window positions (near 2^30 after Last), and it shows
    // every row it holds: nothing is noted by them.
    if (index >= 0 && CacheModelOptions().CacheModelKind() != cmkLimitedBufferSize) {
        if (static_cast<size_t>(index) >= FShown.size()) FShown.resize(static_cast<size_t>(index) + 1, -1);
        FShown[static_cast<size_t>(index)] = shown ? 1 : 0;
    }
    return shown;
}

void TpFIBDataSet::FilterRecord(bool& Accept) {
    TFIBDataSet::FilterRecord(Accept);
    if (Accept) DoFilterRecord(this, Accept);
}

void TpFIBDataSet::DoFilterRecord(TDataSet*, bool&) {}

bool TpFIBDataSet::ShownAt(int Index) {
    if (static_cast<size_t>(Index) < FShown.size() && FShown[static_cast<size_t>(Index)] >= 0)
        return FShown[static_cast<size_t>(Index)] == 1;
    return IsCachedRecordVisible(Index);
}

int TpFIBDataSet::GetRecNo() {
    const int number = TFIBDataSet::GetRecNo();
    if (!VisibleRecNo() || State() == dsFilter || number <= 0) return number;
    int shown = 0;
    for (int i = 0; i < number; ++i) shown += ShownAt(i) ? 1 : 0;
    return shown;
}

void TpFIBDataSet::SetRecNo(int Value) {
    if (!VisibleRecNo() || Value < 1) return TFIBDataSet::SetRecNo(Value);
    int shown = 0;
    for (int i = 0;; ++i) {
        if (i >= CachedRecordCount() && FetchNext(1) == 0) {
            // Beyond the last shown record: the base's rule for a number past the end.
            return TFIBDataSet::SetRecNo(CachedRecordCount() + Value - shown);
        }
        if (ShownAt(i) && ++shown == Value) return TFIBDataSet::SetRecNo(i + 1);
    }
}

int TpFIBDataSet::GetRecordCount() {
    if (!Active()) return TFIBDataSet::GetRecordCount();
    if (VisibleRecNo() && Filtered()) {
        int shown = 0;
        for (int i = 0; i < CachedRecordCount(); ++i) shown += ShownAt(i) ? 1 : 0;
        return shown;
    }
    // Rows not fetched yet count too when the server said how many there are.
    return std::max(TFIBDataSet::GetRecordCount(), ServerRecordCount() - HiddenCount());
}

bool TpFIBDataSet::IsSequenced() {
    if (CacheModelOptions().CacheModelKind() == cmkLimitedBufferSize) return false;
    if (TFIBDataSet::IsSequenced()) return true;
    if (VisibleRecNo() && Filtered()) return SelectQuery().Eof();
    return FServerCountKnown;
}

void TpFIBDataSet::SetFiltered(bool Value) {
    ForgetShown();
    TFIBDataSet::SetFiltered(Value);
}

void TpFIBDataSet::SetFilterText(const std::string& Value) {
    ForgetShown();
    TFIBDataSet::SetFilterText(Value);
}

void TpFIBDataSet::SetFilterOptions(TFilterOptions Value) {
    ForgetShown();
    TFIBDataSet::SetFilterOptions(Value);
}

bool TpFIBDataSet::CanChange(bool BaseAnswer, TUpdateKind Kind) {
    if (!(AllowedUpdateKinds & (1u << Kind))) return false;
    if (BaseAnswer || (CachedUpdates() && OnUpdateRecord)) return true;
    for (TpFIBUpdateObject* object : FUpdateObjects[Kind])
        if (object->Active) return true;
    // Statements written per record at post.
    const TAutoUpdateOptions& au = AutoUpdateOptions();
    return au.UpdateOnlyModifiedFields() && au.AutoReWriteSqls && au.CanChangeSQLs && !Trim(au.KeyFields()).empty() &&
           !au.UpdateTableName().empty();
}

bool TpFIBDataSet::HasStatementsFor(TUpdateKind Kind) {
    TFIBQuery& own = Kind == ukModify ? UpdateQuery() : Kind == ukInsert ? InsertQuery() : DeleteQuery();
    if (HasNonBlankLine(own.SQL())) return true;
    for (TpFIBUpdateObject* object : FUpdateObjects[Kind])
        if (object->Active && HasNonBlankLine(object->SQL())) return true;
    return false;
}

bool TpFIBDataSet::CanEdit() { return CanChange(TFIBDataSet::CanEdit(), ukModify); }
bool TpFIBDataSet::CanInsert() { return CanChange(TFIBDataSet::CanInsert(), ukInsert); }
bool TpFIBDataSet::CanDelete() { return CanChange(TFIBDataSet::CanDelete(), ukDelete); }

void TpFIBDataSet::ApplyUpdatesToBase() {
    if (State() == dsEdit || State() == dsInsert) Post();
    const int count = CachedRecordCount();
    if (count == 0) return;
    StartUpdateTransaction();
    std::unique_ptr<char[]> record(new char[std::max<uint32_t>(RecordBufferSize(), 8)]());
    TRecordBuffer buffer = record.get();
    FSkippedRecords.clear();
    FAppliedUnwrittenRecords.clear();
    FBlock = {};
    FBlockErrorDecided = false;
    // Blocks are written from the update table and its keys; without them the statements the
    // program wrote apply each record (a block would write nothing and count it saved).
    const TAutoUpdateOptions& au = AutoUpdateOptions();
    const bool useBlocks = au.UseExecuteBlock && !au.UpdateTableName().empty() && !Trim(au.KeyFields()).empty();
    TUpdateKind lastKind = ukModify;
    // The record as written: what the open transaction now holds of it.
    std::unique_ptr<char[]> marked(new char[std::max<uint32_t>(RecordBufferSize(), 8)]());
    // The record before its statement, whose read back may bring the server's values.
    std::unique_ptr<char[]> before(new char[std::max<uint32_t>(RecordBufferSize(), 8)]());
    // A record a block wrote over an earlier apply's version gets that version back when the
    // block is undone.
    std::map<int, std::vector<char>> earlier;
    bool resort = false;
    // What was noted of a record showing what a rollback took before this apply wrote it.
    std::map<int, std::optional<TAppliedOverRolledBack>> overRolledBack;
    // Wrote: false when the record's statements found nothing to write; the commit settles
    // the record all the same, but its row is no write of the transaction.
    auto markApplied = [&](int Index, bool Wrote, bool ReadBack) {
        if (const char* version = AppliedVersion(Index))
            earlier[Index].assign(version, version + RecordBufferSize());
        overRolledBack.emplace(Index, NoteAppliedOverRolledBack(Index, ReadBack));
        ReadRecordFromCache(Index, marked.get(), false);
        ProcessBlobStreams(marked.get(), BlobsApplied, nullptr);
        SetApplyMarks(marked.get(), AppliedMark);
        WriteRecordToCache(Index, marked.get());
        SetAppliedVersion(Index, marked.get(), Wrote);
    };
    auto unmarkApplied = [&](int Index) {
        ReadRecordFromCache(Index, marked.get(), false);
        if (!(ApplyMarksOf(marked.get()) & AppliedMark)) return;
        if (const auto noted = overRolledBack.find(Index); noted != overRolledBack.end()) UndoAppliedOverRolledBack(Index, noted->second);
        ProcessBlobStreams(marked.get(), BlobsApplyUndone, nullptr);
        const auto found = earlier.find(Index);
        SetApplyMarks(marked.get(), found != earlier.end() ? WrittenMark : 0);
        WriteRecordToCache(Index, marked.get());
        // The version this apply kept goes with its write: the commit must not take it for a
        // row written (and read it again as committed).
        if (found != earlier.end())
            SetAppliedVersion(Index, found->second.data());
        else
            ForgetAppliedVersion(Index);
    };
    // A record a block wrote, then answered uaApplied for when the block failed for it and ran
    // again without it: applied, but no write of its row at the commit (as a record applied by
    // itself whose failed statement was answered so). A version an earlier apply wrote stays.
    auto markUnwritten = [&](int Index) {
        if (const auto found = earlier.find(Index); found != earlier.end())
            SetAppliedVersion(Index, found->second.data());
        else
            ForgetAppliedVersion(Index);
        ReadRecordFromCache(Index, marked.get(), false);
        SetAppliedVersion(Index, marked.get(), false);
    };
    Guarded(
        [&] {
            for (int i = 0; i < count; ++i) {
                ReadRecordFromCache(i, buffer, false);
                const TCachedUpdateStatus status = RecordStatusOf(buffer);
                // What an earlier apply of this transaction wrote and nothing changed since is
                // not written again; a record changed since is written over that version: an
                // insert is an update now, and an insert deleted since a delete.
                if (!AwaitsApply(i, buffer)) continue;
                const char* written = (ApplyMarksOf(buffer) & WrittenMark) ? AppliedVersion(i) : nullptr;
                SetUpdatesPending(true);
                const TUpdateKind kind = status == cusModified || (written && status == cusInserted) ? ukModify
                                         : status == cusInserted                                      ? ukInsert
                                                                                                      : ukDelete;
                SetOldVersionFor(i, written);
                lastKind = kind;
                const std::vector<Variant> sortValues = KeptSortValues(i);
                SetBlobReadRecord(i);
                TFIBUpdateAction action = uaApply;
                bool readBack = false;
                bool wrote = true;
                // An error of the handler or of the statements: OnUpdateError chooses.
                auto decide = [&](EFIBError& E) {
                    if (std::exchange(FBlockErrorDecided, false)) throw;
                    action = uaFail;
                    if (OnUpdateError) {
                        const uint32_t closes = CloseCount();
                        OnUpdateError(this, E, kind, action);
                        CheckNotClosedBy(closes, "OnUpdateError");
                    }
                    if (action == uaFail) throw;
                    if (action == uaAbort) throw EAbort(E.what());
                    if (action == uaSkip) FSkippedRecords.push_back(i);
                };
                // A step that failed after the post marked the record written (its refresh,
                // say) leaves its change pending, also for a retry.
                auto keepPending = [&, closes = CloseCount()] {
                    // A handler that closed the data set took its cache along.
                    if (closes != CloseCount()) return;
                    ReadRecordFromCache(i, buffer, false);
                    if (RecordStatusOf(buffer) == status) return;
                    SetRecordStatus(buffer, status);
                    WriteRecordToCache(i, buffer);
                };
                // What a retry repeats: the handler's call, or the record's statements.
                bool handlerStep = static_cast<bool>(OnUpdateRecord);
                for (;;) {
                    // A step that fails leaves nothing of what it wrote (the handler's own
                    // statements, the update objects before a failing statement), so that a
                    // skipped record writes nothing and a retry writes once. A block's
                    // statements are undone by the block (FlushExecuteBlock).
                    TRecordSavepoint savepoint(this);
                    if (handlerStep || !useBlocks) {
                        StartUpdateTransaction();
                        savepoint.Begin(UpdateTransaction());
                    }
                    try {
                        if (handlerStep) {
                            action = uaFail;
                            const uint32_t closes = CloseCount();
                            do OnUpdateRecord(this, kind, action);
                            while (action == uaRetry && closes == CloseCount());
                            CheckNotClosedBy(closes, "OnUpdateRecord");
                            // A handler that fails or aborts stops the apply; one that skips
                            // leaves the change pending.
                            if (action == uaFail || action == uaAbort) throw EAbort();
                            savepoint.End(false);
                            if (action == uaSkip) FSkippedRecords.push_back(i);
                            if (action != uaApply) break;
                            handlerStep = false;
                            continue;
                        }
                        const bool allowed = kind == ukModify ? CanEdit() : kind == ukInsert ? CanInsert() : CanDelete();
                        // Nothing to run is no change applied: refused as a post without a
                        // statement is, the record stays pending.
                        auto refuse = [&] {
                            RaiseClientError(kind == ukModify ? cecCantUpdate : kind == ukInsert ? cecCantInsert : cecCantDelete,
                                             {ComponentFullName(this)});
                        };
                        if (!allowed) refuse();
                        wrote = true;
                        if (useBlocks) {
                            wrote = AddOrFlush(kind, i, buffer);
                        } else {
                            std::memcpy(before.get(), buffer, RecordBufferSize());
                            if (kind != ukDelete) RegenerateChangedFieldsSQL(kind == ukModify ? dsEdit : dsInsert, buffer);
                            if (!HasStatementsFor(kind)) refuse();
                            if (kind == ukModify)
                                InternalPostRecord(&UpdateQuery(), buffer);
                            else if (kind == ukInsert)
                                InternalPostRecord(&InsertQuery(), buffer);
                            else
                                InternalDeleteRecord(DeleteQuery(), buffer);
                            // Settled by MarkCacheCommitted once the transaction commits; a
                            // record whose row the refresh after its post no longer found
                            // (poRefreshDeletedRecord) stays out of the view.
                            ReadRecordFromCache(i, buffer, false);
                            if (kind == ukModify) NoteReadBack(i, before.get(), buffer);
                            readBack = kind == ukModify && FPostReadBack;
                            wrote = kind != ukModify || FPostWrote;
                            if (kind == ukDelete || RecordStatusOf(buffer) != cusDeletedApplied) {
                                SetRecordStatus(buffer, status);
                                WriteRecordToCache(i, buffer);
                            }
                        }
                        savepoint.End(false);
                        action = uaApplied;
                        bool resume = true;
                        if (AfterUpdateRecord) {
                            const uint32_t closes = CloseCount();
                            AfterUpdateRecord(this, kind, resume);
                            CheckNotClosedBy(closes, "AfterUpdateRecord");
                        }
                        if (!resume) throw EAbort();
                        break;
                    } catch (EFIBError& E) {
                        keepPending();
                        savepoint.End(true, E.what());
                        decide(E);
                        // The failed step left nothing: a record answered uaApplied here is no
                        // write of its row at the commit (a lock its edit took still is).
                        if (action == uaApplied) wrote = false;
                        // uaRetry repeats the step that failed; uaApply runs the statements.
                        if (action == uaApply) handlerStep = false;
                        if (action != uaRetry && action != uaApply) break;
                    } catch (const std::exception& E) {
                        keepPending();
                        savepoint.End(true, E.what());
                        throw;
                    } catch (...) {
                        keepPending();
                        savepoint.End(true);
                        throw;
                    }
                }
                SetOldVersionFor(-1, nullptr);
                if (action == uaApplied) markApplied(i, wrote, readBack);
                resort = resort || !SameSortValues(sortValues, KeptSortValues(i));
            }
            if (useBlocks) FlushExecuteBlock(lastKind);
            for (int i : FAppliedUnwrittenRecords) markUnwritten(i);
            for (int i : FSkippedRecords) unmarkApplied(i);
            // The fields read the cursor's records again, no longer the last one applied: the
            // sort below moves that one's place, and a filter tests each record by its own values.
            SetBlobReadRecord(-1);
            // A row read back with another user's sort value: the records are sorted again
            // once all are written (the loop walks them by their places).
            if (resort) SortAgain();
            // What was written stays pending until MarkCacheCommitted: a rollback of the
            // update transaction leaves every change to apply again or to cancel.
            if (FSkippedRecords.empty()) AutoCommitUpdate();
        },
        [&] {
            SetOldVersionFor(-1, nullptr);
            for (int i : FAppliedUnwrittenRecords) markUnwritten(i);
            // A block that did not run, or was undone, wrote none of its records (a record its
            // failure was answered uaApplied for left it).
            for (int i : FBlock.Records)
                if (i >= 0) unmarkApplied(i);
            FBlock = {};
            SetBlobReadRecord(-1);
            if (Active()) Resync({});
        });
}

void TpFIBDataSet::MarkCacheCommitted() { MarkCache(false); }

void TpFIBDataSet::MarkCacheClean() { MarkCache(true); }

void TpFIBDataSet::MarkCache(bool Clean) {
    TRecordsCache* cache = RecordsCache();
    if (!cache) return;
    std::unique_ptr<char[]> record(new char[std::max<uint32_t>(RecordBufferSize(), 8)]());
    TRecordBuffer buffer = record.get();
    std::vector<int> settled;
    int pending = 0;
    for (int i = 0; i < CachedRecordCount(); ++i) {
        ReadRecordFromCache(i, buffer, false);
        TCachedUpdateStatus status = RecordStatusOf(buffer);
        const uint8_t marks = ApplyMarksOf(buffer);
        if (Clean ? status != cusUnmodified && status != cusDeletedApplied : (marks & AppliedMark) != 0) {
            // Written by an apply and unchanged since: the committed row holds it, with its bodies.
            if (!Clean && status == cusDeleted)
                status = cusDeletedApplied;
            else if (Clean || status == cusModified || status == cusInserted)
                status = cusUnmodified;
            SetRecordStatus(buffer, status);
            SetApplyMarks(buffer, 0);
            ProcessBlobStreams(buffer, BlobsStored, nullptr);
            WriteRecordToCache(i, buffer);
            ForgetReadBack(i);
            if (Clean)
                ForgetOwnWrite(i);
            else
                SettleOwnWrite(i, true);
            settled.push_back(i);
            continue;
        }
        if (marks & WrittenMark) {
            // Changed after an apply: the committed row holds the applied version, which later
            // statements compare with and a cancel returns to, its bodies included; the change
            // stays pending, an insert as an update and an insert deleted since as a delete.
            if (status == cusInserted) status = cusModified;
            if (status == cusUninserted) status = cusDeleted;
            SetRecordStatus(buffer, status);
            SetApplyMarks(buffer, 0);
            ProcessBlobStreams(buffer, BlobsApplyCommitted, nullptr);
            LogAppliedVersion(i, buffer);
            ForgetReadBack(i);
            SettleOwnWrite(i, false);
        }
        if (status == cusModified || status == cusInserted || status == cusDeleted) ++pending;
    }
    ForgetApplied();
    SetPendingChangeCount(pending);
    SetUpdatesPending(pending > 0);
    // The saved versions now are what the server holds; a record still pending keeps the one
    // its next apply compares with.
    if (pending == 0)
        cache->ClearLog();
    else
        for (int i : settled) cache->SaveToLog(i + 1);
    if (Active()) {
        Resync({});
        // A record still pending keeps the version its apply compares with.
        if (TRecordBuffer active = ActiveBuffer(); active && !IsEmpty() && RecordStatusOf(active) == cusUnmodified)
            SaveOldVersion(active);
    }
}

namespace {

// The block answers the position of its first UPDATE or DELETE that reached no row (0: none).
const std::string BlockHead = "EXECUTE BLOCK RETURNS (MISSED INTEGER) AS BEGIN\r\nMISSED = 0;";
const std::string BlockTail = "SUSPEND;\r\nEND";

// The declaration of the block's floating-point input N (1-based), which its statements name
// :VN: the parameter of the same name gives its value.
std::string ValueInput(size_t N) {
    const std::string name = "V" + std::to_string(N);
    return name + " DOUBLE PRECISION = ?" + name;
}

} // namespace

bool TpFIBDataSet::AddOrFlush(TUpdateKind Kind, int Index, TRecordBuffer Buffer) {
    const TAutoUpdateOptions& au = AutoUpdateOptions();
    const uint8_t code = Kind == ukModify ? 0 : Kind == ukInsert ? 1 : 2;
    constexpr size_t MaxStatements = 255;
    constexpr size_t MaxLength = 65532;
    // An UPDATE or DELETE that reaches no row (another user deleted or changed its key) marks
    // the block, which then is undone: the change stays pending instead of counting as saved.
    constexpr size_t CheckLength = 64;
    // The record's statement; its floating-point values join the block's inputs, numbered after
    // those of the statements before it.
    bool parameters = false;
    const size_t valuesBefore = FBlock.Values.size();
    auto generate = [&] {
        return GenerateText(au.UpdateTableName(), au.KeyFields(), code, 0, 0, Buffer, true, &parameters, &FBlock.Values);
    };
    std::string text = generate();
    if (text.empty()) {   // nothing of the record to write
        FBlock.Values.resize(valuesBefore);
        return false;
    }
    text += ";";
    // The text the statement's inputs add to the block's head: each declaration and the line
    // break after it (the first one: the brackets around the list).
    auto inputsLength = [&] {
        size_t length = 0;
        for (size_t n = valuesBefore + 1; n <= FBlock.Values.size(); ++n) length += ValueInput(n).size() + 3;
        return length;
    };
    if (parameters || BlockHead.size() + BlockTail.size() + text.size() + inputsLength() + CheckLength + 4 >= MaxLength) {
        // A value the text cannot carry, or a statement no block can hold: it runs alone, after
        // what the block holds so far, with its values as parameters.
        FBlock.Values.resize(valuesBefore);
        FlushExecuteBlock(Kind);
        text = GenerateValuesSQLText(au.UpdateTableName(), au.KeyFields(), code, Buffer, &parameters);
        TFIBQuery alone;
        alone.SetDatabase(Database());
        alone.SetTransaction(UpdateTransaction());
        alone.SQL().SetText(text);
        StartUpdateTransaction();
        alone.Prepare();
        SetQueryParams(alone, Buffer);
        // As for a block: a refresh reads what the statement wrote through the update transaction.
        NoteWriteInUpdateTransaction(nullptr, false);
        ExecRecordQuery(alone, "apply");
        FUpdatesExecuted = true;
        CheckRecordChanged(alone);
        return true;
    }
    // Firebird 3 compiles a block of at most 256 relation contexts: an UPDATE takes two, an
    // INSERT or DELETE one.
    constexpr int MaxContexts = 256;
    const int contexts = Kind == ukModify ? 2 : 1;
    if (FBlock.Lines.size() >= MaxStatements || FBlock.Length + text.size() + inputsLength() + CheckLength + 2 >= MaxLength ||
        FBlock.Contexts + contexts > MaxContexts) {
        // The statement opens the next block, its values numbered from 1.
        FBlock.Values.resize(valuesBefore);
        FlushExecuteBlock(Kind);
        text = generate() + ";";
    }
    if (FBlock.Lines.empty()) FBlock.Length = BlockHead.size() + BlockTail.size() + 4;
    FBlock.Length += inputsLength();
    if (Kind != ukInsert)
        text += " IF (MISSED = 0 AND ROW_COUNT <> 1) THEN MISSED = " + std::to_string(FBlock.Lines.size() + 1) + ";";
    FBlock.Lines.push_back(text);
    FBlock.Length += text.size() + 2;
    FBlock.Contexts += contexts;
    FBlock.Records.push_back(Index);
    FBlock.Kinds.push_back(Kind);
    return true;
}

int TpFIBDataSet::RunBlockLines(const std::vector<size_t>& Lines) {
    std::string text = BlockHead;
    if (!FBlock.Values.empty()) {
        std::string inputs;
        for (size_t n = 1; n <= FBlock.Values.size(); ++n) inputs += (n > 1 ? ",\r\n" : "") + ValueInput(n);
        text.insert(std::string("EXECUTE BLOCK").size(), " (" + inputs + ")");
    }
    for (size_t line : Lines) text += "\r\n" + FBlock.Lines[line];
    text += "\r\n" + BlockTail;
    TFIBQuery block;
    block.SetDatabase(Database());
    block.SetTransaction(UpdateTransaction());
    // Parameters are looked for only before the block's AS: its inputs' values.
    block.SetParamCheck(!FBlock.Values.empty());
    block.SQL().SetText(text);
    block.Prepare();
    for (size_t i = 0; i < FBlock.Values.size(); ++i) block.Params().GetVar(static_cast<int>(i)).SetAsDouble(FBlock.Values[i]);
    // A refresh reads what the block wrote through the update transaction.
    NoteWriteInUpdateTransaction(nullptr, false);
    block.ExecQuery();
    const int missed = block.Eof() ? 0 : block.Fields()[0].GetAsInteger();
    block.Close();
    return missed > 0 && static_cast<size_t>(missed) <= FBlock.Records.size() ? missed : 0;
}

void TpFIBDataSet::RaiseBlockLineMissed(size_t Position) {
    RaiseClientErrorMsg(std::string(SFIBErrorRecordUpdating) + SFIBRecordNotExist + " (%s, record %s)",
                        {ComponentFullName(this), FBlock.Records[Position - 1] + 1});
}

void TpFIBDataSet::FlushExecuteBlock(TUpdateKind Kind) {
    if (FBlock.Lines.empty()) return;
    auto immediate = [&](const std::string& Statement) { UpdateTransaction()->ExecSQLImmediate(Statement); };
    // What was done since the savepoint goes.
    auto undo = [&](const std::string& Savepoint) {
        try {
            immediate("ROLLBACK TO SAVEPOINT " + Savepoint);
            immediate("RELEASE SAVEPOINT " + Savepoint + " ONLY");
        } catch (const EFIBError&) {
            // the transaction itself failed; the error the handler is asked about tells why
        }
    };
    for (;;) {
        // The lines of the records still in the block.
        std::vector<size_t> lines;
        for (size_t k = 0; k < FBlock.Lines.size(); ++k)
            if (FBlock.Records[k] >= 0) lines.push_back(k);
        if (lines.empty()) break;
        bool saved = false;
        int missed = 0;
        try {
            StartUpdateTransaction();
            CheckUpdateTransaction();
            immediate("SAVEPOINT FIB$APPLY");
            saved = true;
            missed = RunBlockLines(lines);
            if (missed > 0) RaiseBlockLineMissed(static_cast<size_t>(missed));
            immediate("RELEASE SAVEPOINT FIB$APPLY ONLY");
            FUpdatesExecuted = true;
            break;
        } catch (EFIBError&) {
            std::exception_ptr failure = std::current_exception();
            // What the block did goes: none of its records reached the server.
            if (saved) undo("FIB$APPLY");
            // The record that failed: the one whose row the block missed, else the first whose
            // statement fails when they run one by one (undone again).
            int failed = missed > 0 ? missed - 1 : -1;
            if (failed < 0 && saved) {
                bool searching = false;
                try {
                    immediate("SAVEPOINT FIB$APPLY_FIND");
                    searching = true;
                } catch (const EFIBError&) {
                    // no savepoint, no search: the block answers as a whole
                }
                for (size_t k : searching ? lines : std::vector<size_t>{}) {
                    try {
                        if (const int one = RunBlockLines({k}); one > 0) RaiseBlockLineMissed(static_cast<size_t>(one));
                    } catch (const EFIBError&) {
                        failed = static_cast<int>(k);
                        failure = std::current_exception();
                        break;
                    }
                }
                if (searching) undo("FIB$APPLY_FIND");
            }
            TFIBUpdateAction action = uaFail;
            if (OnUpdateError) {
                const uint32_t closes = CloseCount();
                const int shown = BlobReadRecord();
                // The fields show the record the handler answers for.
                if (failed >= 0) SetBlobReadRecord(FBlock.Records[static_cast<size_t>(failed)]);
                Guarded(
                    [&] {
                        try {
                            std::rethrow_exception(failure);
                        } catch (EFIBError& E) {
                            OnUpdateError(this, E, failed >= 0 ? FBlock.Kinds[static_cast<size_t>(failed)] : Kind, action);
                        }
                    },
                    [&] {
                        if (closes == CloseCount()) SetBlobReadRecord(shown);
                    });
                CheckNotClosedBy(closes, "OnUpdateError");
            }
            if (action == uaFail) {
                FBlockErrorDecided = true;   // the record's own error rule must not ask again
                std::rethrow_exception(failure);
            }
            if (action == uaAbort) {
                std::string message;
                try {
                    std::rethrow_exception(failure);
                } catch (const std::exception& E) {
                    message = E.what();
                }
                throw EAbort(message);
            }
            // uaApplied answers for the record that failed: it leaves the block, which runs
            // again without it. With no such record, or with uaSkip, every record of the block
            // stays pending; uaRetry and uaApply run it again.
            if (action == uaApplied && failed >= 0) {
                FAppliedUnwrittenRecords.push_back(FBlock.Records[static_cast<size_t>(failed)]);
                FBlock.Records[static_cast<size_t>(failed)] = -1;
                FBlock.Lines[static_cast<size_t>(failed)].clear();
                continue;
            }
            if (action == uaSkip || action == uaApplied) {
                for (size_t k : lines) FSkippedRecords.push_back(FBlock.Records[k]);
                break;
            }
        }
    }
    FBlock = {};
}

void TpFIBDataSet::ApplyAndCommit() {
    ApplyUpdatesToBase();
    AutoCommitUpdate();
    MarkCacheCommitted();
}

void TpFIBDataSet::DoAfterPost() {
    ForgetShown();
    ReportEvent(deAfterPost);
    const int postedNo = std::exchange(FPostedRecord, -1);
    const int posted = postedNo >= 0 && RecordsCache() ? RecordsCache()->LogicalIndexOf(postedNo) : -1;
    if (InSet(Options(), poProtectedEdit) && !CachedUpdates() && !AutoCommit && Active() && posted >= 0) {
        // Locked and written, not yet committed: the posted record shows as changed until the
        // commit. A record marked so is not locked and read again when edited, so the mark must
        // never fall on the record a filter made current in the posted one's place.
        TRecordBuffer record = ActiveBuffer();
        std::unique_ptr<char[]> copy;
        if (!record || RecordNumberOf(record) != posted) {
            copy.reset(new char[std::max<uint32_t>(RecordBufferSize(), 8)]());
            record = copy.get();
            ReadRecordFromCache(posted, record, false);
        }
        SetRecordStatus(record, cusModified);
        WriteRecordToCache(posted, record);
    }
    TFIBDataSet::DoAfterPost();
    if (AutoCommit && CachedUpdates()) ApplyAndCommit();
}

void TpFIBDataSet::DoAfterDelete() {
    ForgetShown();
    ReportEvent(deAfterDelete);
    TFIBDataSet::DoAfterDelete();
    if (AutoCommit && CachedUpdates()) ApplyAndCommit();
}

void TpFIBDataSet::DoPostError(TDataSet* DataSet, EDatabaseError& E, TDataAction& Action) {
    TFIBDataSet::DoPostError(DataSet, E, Action);
    ReportError(deOnPostError, E, Action);
    if (OnPostError) OnPostError(DataSet, E, Action);
}

void TpFIBDataSet::DoDeleteError(TDataSet* DataSet, EDatabaseError& E, TDataAction& Action) {
    ReportError(deOnDeleteError, E, Action);
    if (OnDeleteError) OnDeleteError(DataSet, E, Action);
}

void TpFIBDataSet::InternalPostRecord(TFIBQuery* Query, TRecordBuffer Buffer) {
    const TUpdateKind kind = Query == &InsertQuery() ? ukInsert : ukModify;
    const bool runs = Query && Runnable(*Query);
    // A statement that fails leaves the record's blobs as they were (the ids its untouched blobs
    // took from the row for it, and the bodies read before, come back).
    KeepStoredBlobUndo(true);
    FPostReadBack = false;
    FPostWrote = false;
    // A statement Firebird refused wrote nothing: its write is not kept for a rollback.
    TWriteNote note;
    try {
        FPostWrote = ExecUpdateObjects(kind, Buffer, oeBeforeDefault);
        CheckDataSetOpen(" continue post ");
        if (runs) {
            StartUpdateTransaction();
            note = NoteStatementsWrite(Buffer, kind == ukInsert);
            if (Query->Open()) Query->Close();
            // Prepared before the values go in, so that each takes the type the server described.
            if (Query == &InsertQuery())
                PrepareModifyQuery(1);
            else if (Query == &UpdateQuery())
                PrepareModifyQuery(0);
            else if (!Query->Prepared())
                Query->Prepare();
            SetQueryParams(*Query, Buffer);
            ExecRecordQuery(*Query, "post");
            note = {};
            FUpdatesExecuted = true;
            CheckRecordChanged(*Query);
        }
    } catch (...) {
        TakeBackWriteNote(note);
        if (Active()) UndoStoredBlobIDs(Buffer);
        KeepStoredBlobUndo(false);
        throw;
    }
    KeepStoredBlobUndo(false);
    if (runs && ReturnsRow(*Query)) {
        // The row the statement returned (RETURNING) is the record now.
        WriteRecordToCache(RecordNumberOf(Buffer), Buffer);
        RefreshFromQuery(*Query, Buffer);
    }
    // The blob fields follow the record's own statement when they are written apart.
    if (FBlobUpdateObject && FBlobUpdateObject->Active) FBlobUpdateObject->SetKindUpdate(kind);
    FPostWrote = ExecUpdateObjects(kind, Buffer, oeAfterDefault) || FPostWrote || runs;
    SetRecordStatus(Buffer, cusUnmodified);
    SetModified(false);
    WriteRecordToCache(RecordNumberOf(Buffer), Buffer);
    // By its place in the cache's memory: an AfterPost listener may reorder the records first.
    FPostedRecord = RecordsCache() ? RecordsCache()->PhysicalNoAt(RecordNumberOf(Buffer)) : -1;
    // The row holds the written bodies now: a later cancel keeps them and a later post does not
    // write them again. An apply of cached changes may still be rolled back: its bodies stay
    // changed, with the server's saved, until the commit is marked in the cache.
    if (!CachedUpdates()) ProcessBlobStreams(Buffer, BlobsStored, nullptr);
    // AutoCommit commits once the row is read back: the refresh reads it in the transaction that
    // wrote it, where it is as written; after the commit a snapshot read transaction would give
    // the row as it was before. The limited model reads it back after this (InternalPost).
    const bool standard = CacheModelOptions().CacheModelKind() == cmkStandard;
    Guarded(
        [&] {
            if (HasNonBlankLine(RefreshSQL()) && InSet(Options(), poRefreshAfterPost) && standard) {
                DoBeforeRefresh();
                // The row is found by what the statement wrote: an applied key change has its new key.
                FPostReadBack = RefreshFromQuery(RefreshQuery(), Buffer, true);
                if (FPostReadBack && BlobFieldCount() > 0) WriteRecordToCache(RecordNumberOf(Buffer), Buffer);
                DoAfterRefresh();
            }
        },
        [&] {
            if (standard) AutoCommitUpdate();
        });
}

bool TpFIBDataSet::ReadsInsertedRowBack() {
    if (CachedUpdates()) return false;
    if (InSet(Options(), poRefreshAfterPost) && HasNonBlankLine(RefreshSQL())) return true;
    return HasWord(TopLevelWords(InsertSQL().Text()), "RETURNING");
}

void TpFIBDataSet::InternalDeleteRecord(TFIBQuery& Query, TRecordBuffer Buffer) {
    if (Query.SQL().Count() > 0 && Query.SQL()[0] == "No Action") return;
    StartUpdateTransaction();
    ExecUpdateObjects(ukDelete, Buffer, oeBeforeDefault);
    const bool refreshAfter = InSet(Options(), poRefreshAfterDelete);
    if (HasNonBlankLine(Query.SQL())) {
        if (&Query == &DeleteQuery()) PrepareModifyQuery(2);
        SetQueryParams(Query, Buffer);
        ExecNotedDelete(Query, Buffer);
        FUpdatesExecuted = true;
        // A row the statement missed: with poRefreshAfterDelete the refresh below tells whether
        // it is still there; without it the delete cannot count as done.
        if (!refreshAfter) CheckRecordChanged(Query);
        if (Query.Open()) Query.Next();
    }
    ExecUpdateObjects(ukDelete, Buffer, oeAfterDefault);
    if (!refreshAfter || !RefreshFromQuery(RefreshQuery(), Buffer)) SetRecordStatus(Buffer, cusDeletedApplied);
    WriteRecordToCache(RecordNumberOf(Buffer), Buffer);
    if (!CachedUpdates()) AutoCommitUpdate();
}

} // namespace qnl
