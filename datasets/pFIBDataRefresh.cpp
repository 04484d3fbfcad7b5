// Implements the changed-rows reader; see pFIBDataRefresh.h.
#include "datasets/pFIBDataRefresh.h"

#include "client/StrUtil.h"
#include "client/fib.h"

#include <algorithm>
#include <climits>
#include <set>

namespace qnl {

TpFIBTableChangesReader::TpFIBTableChangesReader(TComponent* AOwner)
    : TComponent(AOwner),
      FOwnChanges(new TpFIBDataSet(this)),
      FOwnDeleted(new TpFIBDataSet(this)),
      FCommittedChanges(new TpFIBDataSet(this)),
      FCommittedDeleted(new TpFIBDataSet(this)) {}

TpFIBTableChangesReader::~TpFIBTableChangesReader() { SetTransaction(nullptr); }

std::string TpFIBTableChangesReader::DeletedTableName(const std::string& TableName) {
    if (TableName.size() >= 2 && TableName.front() == '"' && TableName.back() == '"')
        return TableName.substr(0, TableName.size() - 1) + "_DELETED\"";
    return TableName + "_DELETED";
}

void TpFIBTableChangesReader::SetTableName(const std::string& Value) {
    if (Value == FTableName) return;
    FTableName = Value;
    FLastTime = 0;
    FSQLBuilt = false;
}

void TpFIBTableChangesReader::SetTransaction(TFIBTransaction* Value) {
    if (Value == FTransaction) return;
    if (FTransaction) {
        FTransaction->RemoveEndEvent(TEndTrEvent(this, &TpFIBTableChangesReader::TransactionEnding), tekBeforeEnd);
        FTransaction->RemoveEndEvent(TEndTrEvent(this, &TpFIBTableChangesReader::TransactionEnded), tekAfterEnd);
        FTransaction->RemoveFreeNotification(this);
    }
    FTransaction = Value;
    if (FTransaction) {
        FTransaction->AddEndEvent(TEndTrEvent(this, &TpFIBTableChangesReader::TransactionEnding), tekBeforeEnd);
        FTransaction->AddEndEvent(TEndTrEvent(this, &TpFIBTableChangesReader::TransactionEnded), tekAfterEnd);
        FTransaction->FreeNotification(this);
    }
    for (TpFIBDataSet* ds : {FOwnChanges, FOwnDeleted, FCommittedChanges, FCommittedDeleted}) PrepareDataSet(*ds);
    FLastTime = 0;
}

void TpFIBTableChangesReader::Loaded() {
    for (TpFIBDataSet* ds : {FOwnChanges, FOwnDeleted, FCommittedChanges, FCommittedDeleted}) PrepareDataSet(*ds);
}

void TpFIBTableChangesReader::Notification(TComponent* AComponent, TOperation Operation) {
    if (Operation == TOperation::opRemove && AComponent == FTransaction) {
        FTransaction = nullptr;
        FLastCommitNo = 0;
        FGaps.clear();
        FTransactionID = 0;
        FLastTime = 0;
    }
    TComponent::Notification(AComponent, Operation);
}

void TpFIBTableChangesReader::PrepareDataSet(TpFIBDataSet& DataSet) {
    if (DataSet.Active()) DataSet.Close();
    DataSet.SetTransaction(FTransaction);
    DataSet.SetDatabase(FTransaction ? FTransaction->DefaultDatabase() : nullptr);
    DataSet.SetCachedUpdates(true);
    DataSet.SetPrepareOptions(0);
    DataSet.SetOptions(SetOf<TpFIBDsOptions>(poTrimCharFields) | SetOf<TpFIBDsOptions>(poFetchAll) |
                       SetOf<TpFIBDsOptions>(poFreeHandlesAfterClose));
}

void TpFIBTableChangesReader::WriteStatements() {
    const std::string crlf(CRLF);
    const std::string deleted = DeletedTableName(FTableName);
    FOwnChanges->SetSelectSQL("SELECT * FROM " + FTableName +
                              " T WHERE T.FIB$TRANSACTION_ID=:TRANS_ID AND T.FIB$UPDATE_TIME>=:DT");
    FOwnDeleted->SetSelectSQL("SELECT * FROM " + deleted + " D" + crlf +
                              "WHERE D.FIB$TRANSACTION_ID=:TRANS_ID AND D.FIB$DELETED_TIME>=:DT");
    WriteCommittedStatements();
    FSQLBuilt = true;
}

void TpFIBTableChangesReader::WriteCommittedStatements() {
    const std::string crlf(CRLF);
    const std::string deleted = DeletedTableName(FTableName);
    FWrittenCondition = CommittedCondition("TR");
    for (TpFIBDataSet* ds : {FCommittedChanges, FCommittedDeleted})
        if (ds->Active()) ds->Close();
    FCommittedChanges->SetSelectSQL("SELECT * FROM " + FTableName + " T" + crlf +
                                    "join FIB$TRANSACTIONS TR ON (TR.TRANSACTION_ID=" + "T.FIB$TRANSACTION_ID)" + crlf +
                                    "WHERE " + FWrittenCondition);
    FCommittedDeleted->SetSelectSQL("SELECT * FROM " + deleted + " D" + crlf +
                                    "join FIB$TRANSACTIONS TR ON (TR.TRANSACTION_ID=D.FIB$TRANSACTION_ID )" + crlf +
                                    "WHERE " + FWrittenCondition);
}

// The commits after the last look up to the maximum read with them, and the open gaps below.
// The gaps are numbers the reader itself found missing, never a user's text.
std::string TpFIBTableChangesReader::CommittedCondition(const std::string& Alias) const {
    const std::string column = Alias + ".COMMIT_NO";
    std::string condition = column + ">:FIB$COMMIT_NO AND " + column + "<=:FIB$MAX_COMMIT_NO";
    if (FGaps.empty()) return condition;
    condition = "(" + condition;
    for (const TCommitGap& gap : FGaps)
        condition += " OR " + column + " BETWEEN " + std::to_string(gap.Low) + " AND " + std::to_string(gap.High);
    return condition + ")";
}

std::pair<int64_t, int64_t> TpFIBTableChangesReader::RunningTransactions(TFIBDatabase* Database) {
    // The monitoring tables hold still for the whole of a transaction: a short one sees now.
    TFIBTransaction look;
    look.SetDefaultDatabase(Database);
    for (const char* line : {"read", "read_committed", "rec_version", "nowait"}) look.TRParams().Add(line);
    look.StartTransaction();
    TFIBQuery q;
    q.SetDatabase(Database);
    q.SetTransaction(&look);
    q.SQL().SetText("SELECT CURRENT_TRANSACTION, (SELECT MIN(MON$TRANSACTION_ID) FROM MON$TRANSACTIONS "
                    "WHERE MON$STATE = 1 AND MON$TRANSACTION_ID <> CURRENT_TRANSACTION AND MON$TRANSACTION_ID <> ?OWN) "
                    "FROM RDB$DATABASE");
    q.ParamByName("OWN").SetAsInt64(FTransaction->GetTransactionID());
    q.ExecQuery();
    const int64_t now = q.Fields()[0].GetAsInt64();
    const int64_t oldest = q.Fields()[1].GetIsNull() ? INT64_MAX : q.Fields()[1].GetAsInt64();
    q.Close();
    look.Commit();
    return {oldest, now};
}

int64_t TpFIBTableChangesReader::ReadTransactionID() {
    if (!FTransaction || !FTransaction->Active()) throw Exception("Can't use ChangesReader. Transaction is not active");
    if (FTransaction->IsReadOnly()) return 0;
    if (FTransactionID == 0) {
        const Variant id = FTransaction->DefaultDatabase()->QueryValue("Select TRANS_ID From FIB$GET_TRANSACTION_ID(0)",
                                                                       0, {}, FTransaction);
        if (!id.IsNull() && !id.IsEmpty()) FTransactionID = id.AsInt64();
    }
    return FTransactionID;
}

int TpFIBTableChangesReader::Reopen(TpFIBDataSet& DataSet) {
    DataSet.CloseOpen(true);
    return DataSet.RecordCount();
}

void TpFIBTableChangesReader::RefreshChanges(bool OnlyOwn) {
    const int64_t transactionID = ReadTransactionID();
    if (!FSQLBuilt) WriteStatements();
    FCommittedChangesCount = FCommittedDeletedCount = FOwnChangesCount = FOwnDeletedCount = 0;
    TFIBDatabase* db = FTransaction->DefaultDatabase();
    if (!OnlyOwn) RefreshCommitted(db);
    if (transactionID <= 0) return;
    const TDateTime now = db->GetServerTime();
    for (TpFIBDataSet* ds : {FOwnChanges, FOwnDeleted}) {
        ds->ParamByNameOrRaise("TRANS_ID").SetAsInt64(transactionID);
        ds->ParamByNameOrRaise("DT").SetAsDateTime(FLastTime);
    }
    FOwnChangesCount = Reopen(*FOwnChanges);
    FOwnDeletedCount = Reopen(*FOwnDeleted);
    FHasChanges = FHasChanges || FOwnChangesCount > 0 || FOwnDeletedCount > 0;
    FLastTime = now;
}

// A commit number is drawn inside the commit, so a number may show in the log after a higher
// one: the rows are read up to the maximum read first (a commit after it waits for the next
// look), and a number missing below it is read again until it shows or every transaction that
// could still commit it has ended. So each committed change is reported once.
void TpFIBTableChangesReader::RefreshCommitted(TFIBDatabase* Database) {
    const Variant max = Database->QueryValue("Select MAX(COMMIT_NO) from FIB$TRANSACTIONS", 0, {}, FTransaction);
    const int64_t maximum = max.IsNull() || max.IsEmpty() ? 0 : max.AsInt64();
    if (maximum == FLastCommitNo && FGaps.empty()) return;
    // Gaps whose transactions have all ended are read once more and then let go.
    int64_t stamp = INT64_MAX;
    bool released = false;
    if (!FGaps.empty() || maximum > FLastCommitNo) {
        const auto [oldest, now] = RunningTransactions(Database);
        stamp = now;
        for (TCommitGap& gap : FGaps)
            if (gap.Stamp <= oldest) {
                gap.Stamp = -1;
                released = true;
            }
    }
    // A maximum below the last one (the log emptied) reads no row above it and starts from it.
    const int64_t low = FLastCommitNo;
    const int64_t high = maximum;
    // The numbers in the log now, up to the maximum: read before the rows, so that a commit
    // between the two is among the rows and not taken for a gap that fills later.
    std::set<int64_t> present;
    {
        TFIBQuery q;
        q.SetDatabase(Database);
        q.SetTransaction(FTransaction);
        q.SQL().SetText("SELECT TR.COMMIT_NO FROM FIB$TRANSACTIONS TR WHERE " + CommittedCondition("TR"));
        q.ParamByName("FIB$COMMIT_NO").SetAsInt64(low);
        q.ParamByName("FIB$MAX_COMMIT_NO").SetAsInt64(high);
        for (q.ExecQuery(); !q.Eof(); q.Next()) present.insert(q.Fields()[0].GetAsInt64());
        q.Close();
    }
    const bool filled = std::any_of(FGaps.begin(), FGaps.end(), [&](const TCommitGap& gap) {
        auto at = present.lower_bound(gap.Low);
        return at != present.end() && *at <= gap.High;
    });
    if (maximum == FLastCommitNo && !filled && !released) return;
    if (CommittedCondition("TR") != FWrittenCondition) WriteCommittedStatements();
    for (TpFIBDataSet* ds : {FCommittedChanges, FCommittedDeleted}) {
        ds->ParamByNameOrRaise("FIB$COMMIT_NO").SetAsInt64(low);
        ds->ParamByNameOrRaise("FIB$MAX_COMMIT_NO").SetAsInt64(high);
    }
    FCommittedChangesCount = Reopen(*FCommittedChanges);
    FCommittedDeletedCount = Reopen(*FCommittedDeleted);
    for (TpFIBDataSet* ds : {FCommittedChanges, FCommittedDeleted}) {
        TField* number = ds->FindField("COMMIT_NO");
        if (!number) continue;
        for (ds->First(); !ds->Eof(); ds->Next()) present.insert(number->AsLargeInt());
        ds->First();
    }
    // What is still missing: the open gaps not filled, and the new numbers not in the log.
    std::vector<TCommitGap> gaps;
    auto addMissing = [&](int64_t From, int64_t To, int64_t Stamp) {
        int64_t start = From;
        for (auto at = present.lower_bound(From); at != present.end() && *at <= To; ++at) {
            if (*at > start) gaps.push_back({start, *at - 1, Stamp});
            start = *at + 1;
        }
        if (start <= To) gaps.push_back({start, To, Stamp});
    };
    for (const TCommitGap& gap : FGaps)
        if (gap.Stamp >= 0) addMissing(gap.Low, gap.High, gap.Stamp);
    if (maximum > low) addMissing(low + 1, maximum, stamp);
    // A statement holds a bounded number of ranges: past that the oldest are let go.
    constexpr size_t MaxGaps = 200;
    if (gaps.size() > MaxGaps) gaps.erase(gaps.begin(), gaps.end() - MaxGaps);
    FGaps = std::move(gaps);
    FLastCommitNo = high;
}

void TpFIBTableChangesReader::TransactionEnding(TFIBTransaction* EndingTR, TTransactionAction Action, bool Force) {
    if (Action == TARollback || Action == TARollbackRetaining) {
        FLastTime = 0;
        // A refresh that fails (the log gone, the table renamed) must not stop the rollback:
        // the own data sets then keep what the last refresh read.
        try {
            RefreshChanges(true);
        } catch (const std::exception&) {
        }
    }
    if (BeforeEndTransaction) BeforeEndTransaction(EndingTR, Action, Force);
}

void TpFIBTableChangesReader::TransactionEnded(TFIBTransaction* EndingTR, TTransactionAction Action, bool Force) {
    FLastTime = 0;
    FTransactionID = 0;
    FHasChanges = false;
    if (AfterEndTransaction) AfterEndTransaction(EndingTR, Action, Force);
}

} // namespace qnl
