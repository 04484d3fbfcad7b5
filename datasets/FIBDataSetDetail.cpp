// The data set as the detail of a master: following the master's record, the wait while the
// master scrolls, the master's close and refresh, and the end-of-scroll event; see FIBDataSet.h.
// The master's values go into the SELECT's parameters at open (FIBDataSetEdit.cpp).
#include "datasets/FIBDataSet.h"

#include "client/StdFuncs.h"
#include "client/StrUtil.h"
#include "client/fib.h"

#include <cstring>

namespace qnl {

// ---- The link ----

void TFIBDataLink::ActiveChanged() {
    // Once the link is active the detail follows the master's current record, at once or after the
    // scroll wait. When the link goes inactive, the master has closed.
    if (Active()) FDataSet->MasterChanged();
    else FDataSet->MasterClosed();
}

void TFIBDataLink::CheckBrowseMode() {
    if (FDataSet->Active()) FDataSet->CheckBrowseMode();
}

void TFIBDataLink::RecordChanged(TField* Field) {
    // Only a null Field means a whole-record change such as a scroll. The detail then follows only
    // if it is open and at least one parameter value differs from the master's field.
    if (!Field && FDataSet->Active() && FDataSet->MasterFieldsChanged()) FDataSet->MasterChanged();
}

// ---- Following the master ----

TField* TFIBCustomDataSet::MasterFieldOf(TDataSet& Master, const TFIBXSQLVAR& Param) {
    const std::string& name = Param.Name();
    // A name that satisfies IsMasParamName loses its first four characters before the lookup; any
    // other name is looked up as it stands.
    return Master.FindField(IsMasParamName(name) ? std::string_view(name).substr(4) : std::string_view(name));
}

// True as soon as one SELECT parameter names a master field, including parameters still listed as
// pending conversion. Always false without a master.
bool TFIBCustomDataSet::TakesMasterValues() {
    TDataSet* master = DataSource() ? DataSource()->DataSet() : nullptr;
    if (!master) return false;
    TFIBXSQLDA& params = FSelectQuery->Params();
    for (int i = 0; i < params.Count(); ++i)
        if (MasterFieldOf(*master, params.GetVar(i))) return true;
    const TStringList& pending = FSelectQuery->PendingConversions();
    for (int i = 0; i < pending.Count(); ++i)
        if (TFIBXSQLVAR* param = FSelectQuery->FindParam(pending[i]); param && MasterFieldOf(*master, *param)) return true;
    return false;
}

bool TFIBCustomDataSet::MasterFieldsChanged() {
    // Pending macro changes count as a change by themselves: they are applied here, and the caller
    // then reopens with the new text.
    if (FSelectQuery->MacroChangesPending()) {
        FSelectQuery->ApplyMacros();
        return true;
    }
    TDataSet* master = DataSource() ? DataSource()->DataSet() : nullptr;
    if (!master) return false;
    auto* fibMaster = dynamic_cast<TFIBCustomDataSet*>(master);
    auto differs = [&](TFIBXSQLVAR& Param) {
        TField* field = MasterFieldOf(*master, Param);
        // A parameter that names no master field never counts as changed.
        if (!field) return false;
        if (field->IsNull() != Param.GetIsNull()) return true;
        // Both values are null here, so they are equal; the type switch below needs both values
        // present.
        if (field->IsNull()) return false;
        switch (field->DataType()) {
        case ftString: return field->AsString() != Param.GetAsString();
        case ftWideString: return field->AsWideString() != Param.GetAsWideString();
        case ftSmallint:
        case ftInteger:
        case ftWord: return field->AsInteger() != Param.GetAsInteger();
        case ftBoolean: return field->AsBoolean() != Param.GetAsBoolean();
        case ftFloat:
        case ftCurrency:
        case ftBCD: {
            // A scaled integer column against the parameter it filled, digit by digit: a double
            // makes neighbours beyond 2^53 equal.
            int64_t raw;
            int scale;
            TBcd master;
            // This is the exact path when the master can give the column's raw integer and scale.
            // Otherwise a BCD field compares as BCD, and any other field falls back to comparing
            // doubles.
            if (fibMaster && fibMaster->ReadScaledValue(field, raw, scale) && Int64ToBCD(-scale, master, raw))
                return BcdCompare(master, Param.GetAsBCD()) != 0;
            if (field->DataType() == ftBCD) return BcdCompare(field->AsBCD(), Param.GetAsBCD()) != 0;
            return field->AsFloat() != Param.GetAsDouble();
        }
        case ftDate: return field->AsDateTime() != Param.GetAsDateTime();
        case ftTime:
        case ftDateTime: {
            // To the ten-thousandth, as the parameter got it.
            ISC_TIMESTAMP stamp{};
            const XSQLVAR* x = Param.GetXSQLVAR();
            // The raw parameter bytes are compared with the master's stored value: 4 bytes for a
            // TIME, 8 for a TIMESTAMP. Any other case compares TDateTime values.
            if (fibMaster && fibMaster->ReadIscTime(field, stamp) && x->sqldata) {
                if (Param.GetSQLType() == SQL_TYPE_TIME) return std::memcmp(x->sqldata, &stamp.timestamp_time, 4) != 0;
                if (Param.GetSQLType() == SQL_TIMESTAMP) return std::memcmp(x->sqldata, &stamp, 8) != 0;
            }
            return field->AsDateTime() != Param.GetAsDateTime();
        }
        case ftLargeint: return field->AsLargeInt() != Param.GetAsInt64();
        case ftGuid: {
            TGUID guid{};
            Param.GetAsGUID(guid);
            const TGUID master = StringAsGUID(field->AsString());
            return std::memcmp(&master, &guid, sizeof guid) != 0;
        }
        // Types not listed here, blobs for example, never count as changed, so a master change of
        // only such a field leaves the detail as it is.
        default: return false;
        }
    };
    TFIBXSQLDA& params = FSelectQuery->Params();
    for (int i = 0; i < params.Count(); ++i)
        if (differs(params.GetVar(i))) return true;
    const TStringList& pending = FSelectQuery->PendingConversions();
    for (int i = 0; i < pending.Count(); ++i)
        if (TFIBXSQLVAR* param = FSelectQuery->FindParam(pending[i]); param && differs(*param)) return true;
    return false;
}

void TFIBCustomDataSet::MasterChanged() {
    // Refused before the wait starts: the timer's refresh has no caller to tell.
    CheckNoChangesToDrop();
    // With no timer, or an interval below 1, there is no wait and the detail reopens now.
    if (!FDetailTimer || FDetailTimer->Interval() < 1) {
        RefreshDetail();
        return;
    }
    // A detail of a detail that follows by its timer follows at once: one wait for the chain.
    auto* master = dynamic_cast<TFIBCustomDataSet*>(DataSource() ? DataSource()->DataSet() : nullptr);
    // While the master is itself refreshing from its timer, this detail refreshes inside that
    // refresh. Its own wait would only add a second delay.
    if (master && master->FDetailRefreshByTimer) {
        FDetailRefreshByTimer = true;
        Guarded([&] { RefreshDetail(); }, [&] { FDetailRefreshByTimer = false; });
        return;
    }
    // Disabling and then enabling restarts the countdown. Each scroll inside EndScrollInterval
    // pushes the refresh back, so only the last record reached is read.
    FDetailTimer->SetEnabled(false);
    FDetailTimer->SetInterval(EndScrollInterval);
    FDetailTimer->SetEnabled(true);
}

void TFIBCustomDataSet::RefreshDetail() {
    // The timer is stopped first so that a wait still pending does not reopen the detail a second
    // time.
    if (FDetailTimer) FDetailTimer->SetEnabled(false);
    DisableControls();
    Guarded(
        [&] {
            // A blank SELECT leaves the detail untouched.
            if (!HasNonBlankLine(SelectSQL())) return;
            // A closed detail is opened by a master move only with dcForceOpen.
            if (!Active() && !InSet(FDetailConditions, dcForceOpen)) return;
            CheckNoChangesToDrop();
            if (Active()) Close();
            Open();
        },
        [&] { EnableControls(); });
    // The scroll event goes out after controls are enabled again.
    DataEvent(deDataSetScroll, 0);
}

void TFIBCustomDataSet::CheckNoChangesToDrop(TDetailsReopened Mine) {
    if (!Active()) return;
    int count = 0;
    if (FCachedUpdates && FRecords) {
        // The scratch record has at least 8 bytes, even when the record buffer is smaller.
        std::vector<char> record(std::max<uint32_t>(FRecordBufferSize, 8), 0);
        for (int i = 0; i < CachedRecordCount(); ++i) {
            ReadRecordFromCache(i, record.data(), false);
            if (AwaitsApply(i, record.data())) ++count;
        }
    }
    // Closing (and opening again) closes (and reopens) this one's own details too.
    if (count == 0) {
        // With nothing pending here, the details are checked next. OnClose passes through
        // unchanged; any other reason becomes All, because this data set itself closes and
        // reopens.
        CheckDetailsKeepTheirChanges(Mine == TDetailsReopened::OnClose ? Mine : TDetailsReopened::All);
        return;
    }
    TDataSet* master = DataSource() ? DataSource()->DataSet() : nullptr;
    const std::string masterName = master ? ComponentFullName(master) : std::string();
    // The count selects the singular or plural wording. The master's name is empty when there is
    // no master.
    RaiseClientErrorMsg(count == 1 ? "%s holds %s change not applied, which following its master %s would drop: "
                                     "apply or cancel it first"
                                   : "%s holds %s changes not applied, which following its master %s would drop: "
                                     "apply or cancel them first",
                        {FullName(), std::to_string(count), masterName});
}

void TFIBCustomDataSet::CheckDetailsKeepTheirChanges(TDetailsReopened Which) {
    // A closed data set's links are inactive: its open reaches their details all the same.
    for (TDataSet* d : DetailDataSets(!Active())) {
        auto* detail = dynamic_cast<TFIBCustomDataSet*>(d);
        if (!detail || !detail->Active()) continue;
        // A detail that stays as it is keeps its own details as they are too.
        if (Which != TDetailsReopened::All && !HasNonBlankLine(detail->SelectSQL())) continue;
        // On a move, only details whose parameters name master fields will reopen.
        if (Which == TDetailsReopened::OnMove && !detail->TakesMasterValues()) continue;
        // On a post, only details whose parameter values differ from the posted fields will
        // reopen.
        if (Which == TDetailsReopened::OnPost && !detail->MasterFieldsChanged()) continue;
        if (Which == TDetailsReopened::OnClose) {
            // On a close, a detail marked dcIgnoreMasterClose stays open and is not checked.
            if (!InSet(detail->FDetailConditions, dcIgnoreMasterClose)) detail->CheckNoChangesToDrop(Which);
            continue;
        }
        detail->CheckNoChangesToDrop();
    }
}

void TFIBCustomDataSet::MasterClosed() {
    // Nothing is done when the detail ignores its master's close or is already closed.
    if (InSet(FDetailConditions, dcIgnoreMasterClose) || !Active()) return;
    auto* master = dynamic_cast<TFIBCustomDataSet*>(DataSource() ? DataSource()->DataSet() : nullptr);
    try {
        // A master that cannot be refused closes its details so too.
        if (master && master->FClosingAnyway) CloseAnyway();
        else Close();
    } catch (...) {
        // If the detail refuses to close, the master's cursor is closed anyway before the error
        // propagates.
        if (master) master->CloseCursor();
        throw;
    }
}

void TFIBCustomDataSet::FinishPendingDetailRefresh() {
    TDataSet* master = DataSource() ? DataSource()->DataSet() : nullptr;
    // This only acts while a timer wait is pending.
    if (!master || !FDetailTimer || !FDetailTimer->Enabled()) return;
    // The chain is settled from the top down, so the master's own record is current before this
    // detail compares its parameters against it.
    if (auto* m = dynamic_cast<TFIBCustomDataSet*>(master)) m->FinishPendingDetailRefresh();
    // The detail reopens only if a value actually differs; the timer is stopped either way.
    if (MasterFieldsChanged()) RefreshDetail();
    FDetailTimer->SetEnabled(false);
}

void TFIBCustomDataSet::RefreshMaster() {
    TDataSet* master = DataSource() ? DataSource()->DataSet() : nullptr;
    if (!master) return;
    auto* m = dynamic_cast<TFIBCustomDataSet*>(master);
    // A refresh the user did not ask for never puts the row over the master's pending cached
    // change.
    if (m && m->FCachedUpdates && m->Active() && m->UpdateStatus() != usUnmodified) return;
    const bool visibleRecno = m && InSet(m->FOptions, poVisibleRecno);
    // poVisibleRecno is cleared for the refresh and set back by the cleanup action, even if
    // Refresh throws.
    if (visibleRecno) m->FOptions = static_cast<TpFIBDsOptions>(m->FOptions & ~SetOf<TpFIBDsOptions>(poVisibleRecno));
    Guarded([&] { master->Refresh(); },
            [&] {
                if (visibleRecno) m->FOptions = static_cast<TpFIBDsOptions>(m->FOptions | SetOf<TpFIBDsOptions>(poVisibleRecno));
            });
}

// ---- The conditions and the timers ----

TDetailConditions TFIBCustomDataSet::DetailConditions() const {
    // The flag reported comes from the timer's interval, not from the stored set, so the two
    // cannot disagree.
    const bool waits = FDetailTimer && FDetailTimer->Interval() >= 1;
    const auto wait = SetOf<TDetailConditions>(dcWaitEndMasterScroll);
    return static_cast<TDetailConditions>(waits ? (FDetailConditions | wait) : (FDetailConditions & ~wait));
}

void TFIBCustomDataSet::SetDetailConditions(TDetailConditions Value) {
    FDetailConditions = Value;
    if (InSet(Value, dcWaitEndMasterScroll)) {
        // The timer is created once, disabled with a zero interval, and reused by later calls.
        // Clearing the flag destroys it.
        if (!FDetailTimer) {
            FDetailTimer = std::make_unique<TFIBCustomTimer>();
            FDetailTimer->SetEnabled(false);
            FDetailTimer->SetInterval(0);
            FDetailTimer->OnTimer = [this](TObject*) {
                // The flag marks a timer-driven refresh, so details of this data set follow at
                // once (see MasterChanged). It is reset even if the refresh throws.
                FDetailRefreshByTimer = true;
                Guarded([&] { RefreshDetail(); }, [&] { FDetailRefreshByTimer = false; });
            };
        }
        FDetailTimer->SetInterval(EndScrollInterval);
    } else {
        FDetailTimer.reset();
    }
}

void TFIBCustomDataSet::SetOnEndScroll(TNotifyEvent Value) {
    if (Value) {
        // This works like the detail timer: it is created once, and removing the handler destroys
        // it.
        if (!FEndScrollTimer) {
            FEndScrollTimer = std::make_unique<TFIBCustomTimer>();
            FEndScrollTimer->SetEnabled(false);
            FEndScrollTimer->SetInterval(0);
            FEndScrollTimer->OnTimer = [this](TObject*) {
                // A one-shot timer: it is disabled before the handler runs.
                FEndScrollTimer->SetEnabled(false);
                // A copy: the handler may replace the event, or free the data set.
                const TNotifyEvent handler = FOnEndScroll;
                if (handler) handler(this);
            };
        }
        FEndScrollTimer->SetInterval(EndScrollInterval);
    } else {
        FEndScrollTimer.reset();
    }
    // The handler is stored last; the timer callback reads it only when the timer fires.
    FOnEndScroll = std::move(Value);
}

} // namespace qnl
