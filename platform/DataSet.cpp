// Implements the data set, the data source and the data link; see DataSet.h.
#include "platform/DataSet.h"

#include "platform/StringList.h"
#include "platform/VariantConv.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qnl {

namespace {

// Edit and insert are the two states in which the active record's field buffers hold values not
// yet posted; Edit, Cancel, CheckBrowseMode and each data link test them through this.
bool IsEditState(TDataSetState State) { return State == dsEdit || State == dsInsert; }

// Families of field types whose fields and definitions may differ (0: only the type itself).
int TypeFamily(TFieldType Type) {
    // CheckFieldCompatibility accepts a field whose type differs from its definition only when
    // both types map to the same nonzero family. For example, an ftInteger field bound to an
    // ftLargeint definition passes because both map to 2, while ftBoolean maps to 0 and so matches
    // only ftBoolean.
    switch (Type) {
    case ftString: case ftWideString: case ftGuid: return 1;
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLargeint: return 2;
    case ftFloat: case ftCurrency: case ftBCD: return 3;
    case ftDate: case ftTime: case ftDateTime: return 4;
    case ftBytes: case ftVarBytes: return 5;
    case ftBlob: case ftMemo: case ftGraphic: case ftFmtMemo: case ftParadoxOle: case ftDBaseOle:
    case ftTypedBinary: case ftWideMemo: return 6;
    default: return 0;
    }
}

// Calls Fn for each element of a copy of List that is still in List (a call may detach others).
template <class T, class Fn>
void ForEachLive(const std::vector<T*>& List, Fn&& fn) {
    // The copy keeps the loop valid when fn adds or removes entries of List. The find then skips
    // any item removed by an earlier call, so a source or link that left gets no call. Items added
    // during the loop are not visited.
    const std::vector<T*> snapshot = List;
    for (T* item : snapshot)
        if (std::find(List.begin(), List.end(), item) != List.end()) fn(item);
}

} // namespace

// ---- TDataSet: life ----

TDataSet::TDataSet(TComponent* AOwner) : TComponent(AOwner), FFields(this), FFieldDefs(this) {}

TDataSet::~TDataSet() {
    // The most-derived destructor has closed the data set (no derived override can run from
    // here). What is left: the sources follow nothing any more, default fields go, persistent
    // fields are detached.
    for (TDataSource* source : std::vector<TDataSource*>(FDataSources)) {
        // The pointer is cleared before UpdateState, so the source finds no data set, falls to
        // dsInactive and takes its links inactive with it.
        source->FDataSet = nullptr;
        RemoveFreeNotification(source);
        source->UpdateState();
    }
    FDataSources.clear();
    // The list is copied and emptied before any field is deleted, so a field destructor that
    // leaves the list meets an empty one and cannot disturb this loop.
    const std::vector<TField*> fields(FFields.begin(), FFields.end());
    FFields.FList.clear();
    for (TField* field : fields) {
        field->FDataSet = nullptr;
        // Only fields the data set owns are deleted; fields owned by another component just lose
        // their data set and live on.
        if (field->Owner() == this) delete field;
    }
}

// ---- Open and close ----

void TDataSet::SetActive(bool Value) {
    // Opening an open set or closing a closed one does nothing, and no before or after events
    // fire.
    if (Value == Active()) return;
    if (Value) {
        DoBeforeOpen();
        // TDataSource::UpdateState shows dsOpening as dsInactive, so links stay inactive until the
        // window is filled and the state is browse.
        FState = dsOpening;
        try {
            OpenCursor(false);
        } catch (...) {
            // The state goes back to inactive before the cleanup, so the half-opened set is seen
            // as closed even if CloseCursor fails too.
            FState = dsInactive;
            try {
                CloseCursor();
            } catch (...) {
                // the open's own error is the one to report
            }
            throw;
        }
        if (!FInternalOpenComplete) {   // no cursor: the data set stays closed
            FState = dsInactive;
            CloseCursor();
            return;
        }
        // SetState fires deUpdateState only after OpenCursor has filled the window, so links that
        // wake on it find records to show.
        SetState(dsBrowse);
        DoAfterOpen();
        if (!IsEmpty()) DoAfterScroll();
    } else {
        // DoBeforeClose runs first so a handler can stop the close before anything changes. Links
        // see the inactive state before the buffers go.
        DoBeforeClose();
        SetState(dsInactive);
        CloseCursor();
        DoAfterClose();
    }
}

// An information query only reads the field definitions and opens no cursor.
void TDataSet::OpenCursor(bool InfoQuery) {
    if (InfoQuery) {
        InternalInitFieldDefs();
        return;
    }
    // FDefaultFields records whether the set started without persistent fields.
    FDefaultFields = FFields.Count() == 0;
    FInternalOpenComplete = false;
    InternalOpen();
    // If InternalOpen left no cursor, FInternalOpenComplete stays false, and SetActive uses that
    // to close again quietly.
    if (!IsCursorOpen()) return;
    FInternalOpenComplete = true;
    // UpdateBufferCount returns early while FInternalOpenComplete is false, so the flag must be
    // set first.
    UpdateBufferCount();
    ClearBuffers();
    GetNextRecords();
    FBOF = true;
    // A fresh window always starts at the beginning (FBOF), and it is at the end as well only when
    // nothing was fetched.
    FEOF = FRecordCount == 0;
}

void TDataSet::CloseCursor() {
    // Field buffers go before record buffers, and FInternalOpenComplete is cleared before
    // InternalClose, so link changes made from then on resize nothing.
    FreeFieldBuffers();
    FreeBuffers();
    FInternalOpenComplete = false;
    InternalClose();
}

// ---- Buffers ----

void TDataSet::FreeBuffers() {
    // Every buffer is freed, the spare one included, and the counters are reset through
    // ClearBuffers.
    for (TRecordBuffer& buffer : FBuffers) FreeRecordBuffer(buffer);
    FBuffers.clear();
    FBufferCount = 0;
    FCalcBuffer = nullptr;
    ClearBuffers();
}

// The buffers stay allocated; only the window's counters are reset. FCurrentRecord -1 means the
// derived cursor's place relative to the window is unknown.
void TDataSet::ClearBuffers() {
    FRecordCount = 0;
    FActiveRecord = 0;
    FCurrentRecord = -1;
    FBOF = true;
    FEOF = true;
}

// The window then holds one record in slot 0, which is both active and under the cursor.
void TDataSet::ActivateBuffers() {
    FRecordCount = 1;
    FActiveRecord = 0;
    FCurrentRecord = 0;
    FBOF = false;
    FEOF = false;
}

void TDataSet::MoveBuffer(int CurIndex, int NewIndex) {
    if (CurIndex == NewIndex) return;
    auto first = FBuffers.begin();
    // Moving a buffer shifts everything between the two indexes by one. With CurIndex 0 and
    // NewIndex 3, [A B C D] becomes [B C D A], so a cursor at index 2 moves to 1. With CurIndex 3
    // and NewIndex 0, [A B C D] becomes [D A B C].
    if (CurIndex < NewIndex)
        std::rotate(first + CurIndex, first + CurIndex + 1, first + NewIndex + 1);
    else
        std::rotate(first + NewIndex, first + CurIndex, first + CurIndex + 1);
    // The cursor stays with its buffer; on the moved one its place is no longer known.
    if (FCurrentRecord == CurIndex)
        CursorPosChanged();
    else if (CurIndex < NewIndex && FCurrentRecord > CurIndex && FCurrentRecord <= NewIndex)
        --FCurrentRecord;
    else if (CurIndex > NewIndex && FCurrentRecord >= NewIndex && FCurrentRecord < CurIndex)
        ++FCurrentRecord;
}

void TDataSet::UpdateBufferCount() {
    if (!FInternalOpenComplete) return;
    // The window is as large as the largest demand of any link on any source, and at least 1. For
    // example, links asking 10 and 1 give 10. Nothing is resized before the cursor is open;
    // OpenCursor calls this again.
    int count = 1;
    for (TDataSource* source : FDataSources)
        for (TDataLink* link : source->FDataLinks) count = std::max(count, link->FBufferCount);
    SetBufferCount(count);
}

// FBuffers holds Value+1 buffers: the records in slots 0 to FRecordCount-1, then the spare at
// FBuffers[FRecordCount] that each fetch reads into.
void TDataSet::SetBufferCount(int Value) {
    if (Value == FBufferCount) return;
    if (Value < FBufferCount) {
        if (FActiveRecord >= Value) {   // keep the active record: drop records from the front
            const int drop = FActiveRecord - Value + 1;
            std::rotate(FBuffers.begin(), FBuffers.begin() + drop, FBuffers.begin() + FRecordCount + 1);
            FRecordCount -= drop;
            FActiveRecord -= drop;
            FCurrentRecord = FCurrentRecord >= drop ? FCurrentRecord - drop : -1;
        }
        if (FRecordCount > Value) FRecordCount = Value;
        if (FCurrentRecord >= FRecordCount) FCurrentRecord = -1;
        // The buffers past index Value are freed. The one at Value stays as the spare, whichever
        // record it held.
        for (size_t i = static_cast<size_t>(Value) + 1; i < FBuffers.size(); ++i) FreeRecordBuffer(FBuffers[i]);
        FBuffers.resize(static_cast<size_t>(Value) + 1);
        FBufferCount = Value;
        return;
    }
    while (FBuffers.size() < static_cast<size_t>(Value) + 1) FBuffers.push_back(AllocRecordBuffer());
    FBufferCount = Value;
    if (FRecordCount > 0) {
        GetNextRecords();
        GetPriorRecords();
    }
}

void TDataSet::SetCurrentRecord(int Index) {
    if (FCurrentRecord == Index) return;
    // The bookmark flag decides how the cursor gets there. Fetched and inserted records are
    // reached through their buffer, while the flags Insert on an empty window and Append set send
    // the cursor to either end. FCurrentRecord caches the result, so a repeated call does nothing.
    TRecordBuffer buffer = FBuffers.at(static_cast<size_t>(Index));
    switch (GetBookmarkFlag(buffer)) {
    case bfCurrent:
    case bfInserted:
        InternalSetToRecord(buffer);
        break;
    case bfBOF:
        InternalFirst();
        break;
    case bfEOF:
        try {
            InternalLast();
        } catch (const EAbort&) {
            // a stopped fetch leaves the cursor after what it fetched
        }
        break;
    }
    FCurrentRecord = Index;
}

void TDataSet::UpdateCursorPos() {
    // Operations that act at the derived cursor (edit, post, cancel, delete, refresh) call this
    // first to put the cursor on the active record.
    if (FRecordCount > 0) SetCurrentRecord(FActiveRecord);
}

TGetResult TDataSet::FetchRecord(TRecordBuffer Buffer, TGetMode Mode) {
    try {
        return GetRecord(Buffer, Mode, true);
    } catch (const EAbort&) {
        // A fetch stopped on purpose: what was read so far stays, there is no record here, and
        // the derived cursor may stand anywhere.
        CursorPosChanged();
        // Errors other than EAbort propagate unchanged.
        return Mode == gmPrior ? grBOF : grEOF;
    }
}

bool TDataSet::GetNextRecord() {
    // The cursor is first put on the window's last record, so the fetch reads the one after it
    // into the spare.
    if (FRecordCount > 0) SetCurrentRecord(FRecordCount - 1);
    const bool ok = FetchRecord(FBuffers[static_cast<size_t>(FRecordCount)], gmNext) == grOK;
    if (ok) {
        // There are three outcomes. The first record activates the window. While there is room,
        // the spare becomes the new last record and the next buffer the spare. When full, for
        // example [A B C] with spare D fetched, the rotate gives [B C D A] and A becomes the
        // spare. FActiveRecord is left to the caller.
        if (FRecordCount == 0)
            ActivateBuffers();
        else if (FRecordCount < FBufferCount)
            ++FRecordCount;
        else
            MoveBuffer(0, FRecordCount);   // the window slides: the first buffer becomes the spare
        FCurrentRecord = FRecordCount - 1;
    } else {
        // A failed fetch may still have moved the derived cursor, so its place is marked unknown.
        CursorPosChanged();
    }
    return ok;
}

bool TDataSet::GetPriorRecord() {
    // Mirrors GetNextRecord: the cursor goes to the first record, the spare is filled with the one
    // before it, and the spare moves to the front.
    if (FRecordCount > 0) SetCurrentRecord(0);
    const bool ok = FetchRecord(FBuffers[static_cast<size_t>(FRecordCount)], gmPrior) == grOK;
    if (ok) {
        if (FRecordCount == 0) {
            ActivateBuffers();
        } else {
            // When the window is full, the last record's buffer rotates into the spare slot and
            // FActiveRecord keeps its number. MoveBy sets it itself; when the window grows, the
            // increment keeps it on the same record.
            MoveBuffer(FRecordCount, 0);
            if (FRecordCount < FBufferCount) {
                ++FRecordCount;
                ++FActiveRecord;
            }
        }
        FCurrentRecord = 0;
    } else {
        CursorPosChanged();
    }
    return ok;
}

int TDataSet::GetNextRecords() {
    int count = 0;
    while (FRecordCount < FBufferCount && GetNextRecord()) ++count;
    return count;
}

int TDataSet::GetPriorRecords() {
    int count = 0;
    while (FRecordCount < FBufferCount && GetPriorRecord()) ++count;
    return count;
}

// ---- Navigation ----

void TDataSet::First() {
    // CheckBrowseMode posts or cancels a pending edit before the window is thrown away.
    CheckBrowseMode();
    DoBeforeScroll();
    ClearBuffers();
    Guarded(
        [&] {
            // InternalFirst puts the cursor before the first record, so the next fetch reads the
            // first one.
            InternalFirst();
            GetNextRecord();
            GetNextRecords();
        },
        [&] {
            // FBOF is set even when records were fetched: after First the set stands at its
            // beginning.
            FBOF = true;
            DataEvent(deDataSetChange, 0);
        });
    DoAfterScroll();
}

void TDataSet::Last() {
    CheckBrowseMode();
    DoBeforeScroll();
    ClearBuffers();
    Guarded(
        [&] {
            try {
                InternalLast();
            } catch (const EAbort&) {
                // a stopped fetch: the last record is the last one fetched
            }
            // The cursor stands past the last record, so the prior fetch reads the last one.
            // Filling backward with FActiveRecord raised at each step keeps the last record active
            // at the bottom of the window.
            GetPriorRecord();
            GetPriorRecords();
        },
        [&] {
            FEOF = true;
            DataEvent(deDataSetChange, 0);
        });
    DoAfterScroll();
}

int TDataSet::MoveBy(int Distance) {
    CheckBrowseMode();
    int moved = 0;
    DoBeforeScroll();
    // Moving toward an end already reached does nothing and returns 0. The scroll events still
    // fire.
    if ((Distance > 0 && !FEOF) || (Distance < 0 && !FBOF)) {
        // Both flags are cleared and set again only by a fetch that fails.
        FBOF = false;
        FEOF = false;
        const int oldRecordCount = FRecordCount;
        int scrolled = 0;   // how far the window's records moved (negative: toward the front)
        Guarded(
            [&] {
                // Worked example: a full window of 3, [A B C] with C active, and Distance 2. D and
                // E are fetched, each sliding the window, so scrolled ends at -2 and links get
                // deDataSetScroll -2. Distance 5 would reach -3, and because 3 is not below
                // FBufferCount 3 they would get deDataSetChange.
                while (moved < Distance) {
                    if (FActiveRecord < FRecordCount - 1) {
                        ++FActiveRecord;
                    } else {
                        const int before = FRecordCount;
                        // A failed fetch ends the move early; moved then tells how far it went.
                        if (!GetNextRecord()) {
                            FEOF = true;
                            break;
                        }
                        if (FRecordCount == before) --scrolled;
                        FActiveRecord = FRecordCount - 1;
                    }
                    ++moved;
                }
                while (moved > Distance) {
                    if (FActiveRecord > 0) {
                        --FActiveRecord;
                    } else {
                        const int before = FRecordCount;
                        if (!GetPriorRecord()) {
                            FBOF = true;
                            break;
                        }
                        if (FRecordCount == before) ++scrolled;
                        FActiveRecord = 0;
                    }
                    --moved;
                }
            },
            [&] {
                if (FRecordCount != oldRecordCount || std::abs(scrolled) >= FBufferCount)
                    DataEvent(deDataSetChange, 0);
                else
                    DataEvent(deDataSetScroll, scrolled);
            });
    }
    DoAfterScroll();
    return moved;
}

void TDataSet::Resync(TResyncMode Mode) {
    // Resync refills the window around the cursor's record after a post, delete, cancel, refresh
    // or jump, fetching into the spare buffer.
    if (FBuffers.empty()) return;
    TRecordBuffer spare = FBuffers[static_cast<size_t>(FRecordCount)];
    // rmExact requires the record itself and raises if it is gone. Otherwise the current record,
    // the next one and the prior one are tried in turn, and when none exists the window is
    // emptied.
    if (Mode & rmExact) {
        CursorPosChanged();
        if (FetchRecord(spare, gmCurrent) != grOK) DatabaseError("Record not found or changed by another user", this);
    } else if (FetchRecord(spare, gmCurrent) != grOK && FetchRecord(spare, gmNext) != grOK &&
               FetchRecord(spare, gmPrior) != grOK) {
        ClearBuffers();
        DataEvent(deDataSetChange, 0);
        return;
    }
    // This is how many records go before the found one. Centred with 10 buffers it is (10-1)/2 =
    // 4, so the record lands at index 4. Otherwise it keeps its old row.
    int count = (Mode & rmCenter) ? (FBufferCount - 1) / 2 : FActiveRecord;
    // The found record moves from the spare to slot 0 and becomes the window's only record. Each
    // GetPriorRecord below raises FActiveRecord so it stays on that record.
    MoveBuffer(FRecordCount, 0);
    ActivateBuffers();
    Guarded(
        [&] {
            while (count > 0 && GetPriorRecord()) --count;
            // The window is filled after the record, then before it when the end of the set left
            // room.
            GetNextRecords();
            GetPriorRecords();
        },
        [&] { DataEvent(deDataSetChange, 0); });
}

// ---- Bookmarks ----

TBookmark TDataSet::GetBookmark() {
    // Returns an empty bookmark when no fetched record is active: the set is closed or empty,
    // bookmarks have no size, or the active buffer is an inserted record or an end marker.
    if (!Active() || IsEmpty() || FBookmarkSize <= 0 || GetBookmarkFlag(ActiveBuffer()) != bfCurrent) return {};
    TBookmark bookmark(static_cast<size_t>(FBookmarkSize));
    GetBookmarkData(ActiveBuffer(), bookmark.data());
    return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& Bookmark) {
    if (Bookmark.empty()) return;
    // A bookmark of the wrong size is refused before any state changes.
    if (Bookmark.size() != static_cast<size_t>(FBookmarkSize))
        DatabaseError("Bookmark of " + std::to_string(Bookmark.size()) + " bytes where " +
                      std::to_string(FBookmarkSize) + " are expected", this);
    CheckBrowseMode();
    DoBeforeScroll();
    InternalGotoBookmark(Bookmark.data());
    // rmExact raises if the record is gone, and rmCenter puts it in the middle of the window.
    Resync(rmExact | rmCenter);
    DoAfterScroll();
}

int TDataSet::CompareBookmarks(const TBookmark& B1, const TBookmark& B2) {
    // An empty bookmark sorts after any other, so (empty, X) gives 1, and two empty ones are
    // equal.
    if (B1.empty() || B2.empty()) return B1.empty() == B2.empty() ? 0 : (B1.empty() ? 1 : -1);
    // The base knows no positions: byte order. Derived classes answer by position.
    const int c = std::memcmp(B1.data(), B2.data(), std::min(B1.size(), B2.size()));
    if (c != 0) return c < 0 ? -1 : 1;
    // A shorter bookmark that is a prefix of the longer comes first: {1,2} against {1,2,0} gives
    // -1.
    return B1.size() == B2.size() ? 0 : (B1.size() < B2.size() ? -1 : 1);
}

// ---- Editing ----

void TDataSet::CheckOperation(TOperation Operation, const TDataSetErrorEvent& ErrorEvent) {
    for (;;) {
        try {
            // The cursor is realigned before each attempt, since a failed one may have moved it.
            UpdateCursorPos();
            (this->*Operation)();
            return;
        } catch (EDatabaseError& E) {
            // daFail is the default, so with no handler the error is rethrown unchanged. daAbort
            // becomes a silent EAbort, and any other action lets the loop try the operation again.
            TDataAction action = daFail;
            if (ErrorEvent) ErrorEvent(this, E, action);
            if (action == daFail) throw;
            if (action == daAbort) throw EAbort();
        }
    }
}

void TDataSet::Edit() {
    // Calling Edit while already editing or inserting does nothing, and an empty set starts an
    // insert instead.
    if (IsEditState(FState)) return;
    if (FRecordCount == 0) {
        Insert();
        return;
    }
    CheckBrowseMode();
    CheckCanModify();
    DoBeforeEdit();
    CheckOperation(&TDataSet::InternalEdit, OnEditError);
    // Calculated fields are recomputed for the record being edited before links hear of the new
    // state.
    GetCalcFields(ActiveBuffer());
    SetState(dsEdit);
    DataEvent(deRecordChange, 0);
    DoAfterEdit();
}

void TDataSet::InitRecord(TRecordBuffer Buffer) {
    InternalInitRecord(Buffer);
    ClearCalcFields(Buffer);
    // bfInserted makes SetCurrentRecord reach this record through its buffer.
    SetBookmarkFlag(Buffer, bfInserted);
}

void TDataSet::BeginInsertAppend() {
    CheckBrowseMode();
    CheckCanModify();
    DoBeforeInsert();
    DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
    SetState(dsInsert);
    try {
        // If OnNewRecord raises, the new record is dropped: field buffers freed, browse state
        // restored, and the window refetched before the error goes on.
        DoOnNewRecord();
    } catch (...) {
        UpdateCursorPos();
        FreeFieldBuffers();
        SetState(dsBrowse);
        Resync(0);
        throw;
    }
    // Values set by OnNewRecord marked the record modified. Clearing the flag means a record
    // holding only those defaults is cancelled, not posted, by CheckBrowseMode.
    FModified = false;
    DataEvent(deDataSetChange, 0);
    DoAfterInsert();
    DoAfterScroll();
}

void TDataSet::Insert() {
    BeginInsertAppend();
    // The bookmark is taken before the buffers move, while the active buffer still holds the
    // record the insert began at.
    const TBookmark oldCurrent = GetBookmark();
    // The spare moves to the active slot and the records from there on shift down. With [A B C]
    // and spare S, active 1 gives [A S B C], so the new record stands before B.
    MoveBuffer(FRecordCount, FActiveRecord);
    TRecordBuffer buffer = FBuffers[static_cast<size_t>(FActiveRecord)];
    try {
        InternalInsert();
    } catch (...) {
        // On failure the buffer goes back to the spare slot and the window is as before.
        MoveBuffer(FActiveRecord, FRecordCount);
        throw;
    }
    InitRecord(buffer);
    // The new record stands where the insert began: its buffer carries that record's bookmark.
    if (FRecordCount == 0)
        SetBookmarkFlag(buffer, bfBOF);
    else if (!oldCurrent.empty())
        SetBookmarkData(buffer, oldCurrent.data());
    // In a full window the count stays, so the last record's buffer becomes the spare.
    if (FRecordCount < FBufferCount) ++FRecordCount;
    if (FCurrentRecord >= FRecordCount) CursorPosChanged();
    EndInsertAppend();
}

void TDataSet::Append() {
    BeginInsertAppend();
    // The whole window is dropped. The new record takes slot 0 flagged bfEOF, so the prior fetches
    // that follow start from the end of the set. They fill the window with the last records and
    // push the new one to the bottom.
    ClearBuffers();
    TRecordBuffer buffer = FBuffers[0];
    InternalInsert();
    InitRecord(buffer);
    SetBookmarkFlag(buffer, bfEOF);
    FRecordCount = 1;
    FBOF = false;
    GetPriorRecords();
    EndInsertAppend();
}

void TDataSet::InsertRecordValues(const std::vector<Variant>& Values, bool Append) {
    BeginInsertAppend();
    // Append adds at the end, so only an insert needs the cursor on the active record.
    if (!Append) UpdateCursorPos();
    // Controls are disabled so links see one change when EnableControls runs, not each field
    // write.
    DisableControls();
    Guarded(
        [&] {
            MoveBuffer(FRecordCount, FActiveRecord);
            try {
                TRecordBuffer buffer = FBuffers[static_cast<size_t>(FActiveRecord)];
                InitRecord(buffer);
                // FState is set directly, not through SetState, so FModified is kept and no state
                // event goes out.
                FState = dsInsert;
                Guarded(
                    [&] {
                        // Values match fields by position. Extra values or fields are ignored, and
                        // an empty value leaves its field as InitRecord left it.
                        for (size_t i = 0; i < Values.size() && i < static_cast<size_t>(FFields.Count()); ++i)
                            if (!Values[i].IsEmpty()) FFields[static_cast<int>(i)]->SetAsVariant(Values[i]);
                        DoBeforePost();
                        InternalAddRecord(buffer, Append);
                    },
                    [&] {
                        FreeFieldBuffers();
                        FState = dsBrowse;
                        FModified = false;
                    });
            } catch (...) {
                // On failure the buffer goes back to the spare slot.
                MoveBuffer(FActiveRecord, FRecordCount);
                throw;
            }
            // The window is refetched around the added record. No AfterInsert fires, only
            // AfterPost.
            Resync(0);
            DoAfterPost();
        },
        [&] { EnableControls(); });
}

// The base stores nothing; it only checks required fields.
void TDataSet::InternalPost() { CheckRequiredFields(); }

void TDataSet::CheckRequiredFields() {
    // Only data fields that are required, writable and null fail; calculated and lookup fields
    // never do.
    for (TField* field : FFields)
        if (field->Required() && !field->ReadOnly() && field->FieldKind() == fkData && field->IsNull())
            DatabaseError("Field '" + field->DisplayName() + "' must have a value");
}

void TDataSet::Post() {
    // UpdateRecord raises when not editing. Otherwise it has links write pending control values
    // into the fields before the post.
    UpdateRecord();
    DataEvent(deCheckBrowseMode, 0);
    DoBeforePost();
    // OnPostError may retry the post; see CheckOperation.
    CheckOperation(&TDataSet::InternalPost, OnPostError);
    FreeFieldBuffers();
    SetState(dsBrowse);
    // The field buffers of the posted values go, and the window is refetched so it shows the
    // record as stored.
    Resync(0);
    DoAfterPost();
}

void TDataSet::Cancel() {
    if (!IsEditState(FState)) return;
    DataEvent(deCheckBrowseMode, 0);
    DoBeforeCancel();
    // The cursor is put back on the edited record before InternalCancel drops the edit.
    UpdateCursorPos();
    InternalCancel();
    FreeFieldBuffers();
    SetState(dsBrowse);
    Resync(0);
    DoAfterCancel();
}

void TDataSet::Delete() {
    CheckActive();
    if (FState == dsInsert) {
        Cancel();
        return;
    }
    // An edit not posted is dropped first, so the record is deleted as it was: the delete
    // statement takes the record's own values (a key the edit changed to another row's would
    // delete that row) and the cache and a kept sort never hold the values never posted.
    if (FState == dsEdit) {
        // The values read again as the edit began may have hidden the record already, the view
        // then empty: the edited record shows nowhere and has no bookmark.
        const bool shown = !IsEmpty();
        const TBookmark edited = GetBookmark();
        Cancel();
        // A cancel handler may have closed the data set: nothing is deleted then.
        CheckActive();
        // Nor when the record left the view as its edit was dropped (values read again as the
        // edit began that the filter hides, or a handler that moved on): the Delete would
        // otherwise take whichever record the cursor came to, or find none.
        if (!shown || (!edited.empty() && (IsEmpty() || CompareBookmarks(edited, GetBookmark()) != 0)))
            DatabaseError("The record being edited left the view as its edit was dropped: nothing was deleted", this);
    }
    // Checked after any edit was dropped, since the cancel may have left the window empty.
    if (FRecordCount == 0) DatabaseError("Cannot perform this operation on an empty dataset", this);
    DataEvent(deCheckBrowseMode, 0);
    DoBeforeDelete();
    DoBeforeScroll();
    // OnDeleteError may retry the delete; see CheckOperation.
    CheckOperation(&TDataSet::InternalDelete, OnDeleteError);
    FreeFieldBuffers();
    SetState(dsBrowse);
    Resync(0);
    DoAfterDelete();
    DoAfterScroll();
}

void TDataSet::Refresh() {
    CheckBrowseMode();
    DoBeforeRefresh();
    // InternalRefresh rereads the data with the cursor on the active record, and Resync(0) keeps
    // that record on its row.
    UpdateCursorPos();
    InternalRefresh();
    Resync(0);
    DoAfterRefresh();
}

void TDataSet::CheckBrowseMode() {
    CheckActive();
    // Links first finish their own editing through deCheckBrowseMode. An edit left modified is
    // then posted, and one left unmodified is cancelled.
    DataEvent(deCheckBrowseMode, 0);
    if (IsEditState(FState)) {
        UpdateRecord();
        if (FModified)
            Post();
        else
            Cancel();
    }
}

void TDataSet::UpdateRecord() {
    if (!IsEditState(FState)) DatabaseError("Dataset not in edit or insert mode", this);
    // Links write pending control values into the fields; such writes can set FModified.
    DataEvent(deUpdateRecord, 0);
}

// ---- Checks ----

void TDataSet::CheckActive() {
    // Only dsInactive counts as closed here, so a set still opening passes.
    if (FState == dsInactive) DatabaseError("Cannot perform this operation on a closed dataset", this);
}

void TDataSet::CheckInactive() {
    if (Active()) DatabaseError("Cannot perform this operation on an open dataset", this);
}

void TDataSet::CheckCanModify() {
    if (!CanModify()) DatabaseError("Cannot modify a read-only dataset", this);
}

// ---- States and events ----

void TDataSet::SetState(TDataSetState Value) {
    // A real change always clears FModified and tells the links; setting the same state does
    // nothing.
    if (FState == Value) return;
    FState = Value;
    FModified = false;
    DataEvent(deUpdateState, 0);
}

TDataSetState TDataSet::SetTempState(TDataSetState Value) {
    const TDataSetState old = FState;
    // Only the outermost temporary state records the state beneath. For example, browse then calc
    // then internal calc gives depth 2 with browse recorded.
    if (FTempStateDepth == 0) FStateUnderTemp = FState;
    FState = Value;
    ++FTempStateDepth;
    return old;
}

void TDataSet::RestoreState(TDataSetState Value) {
    // A handler that ran in the temporary state may have closed the data set: it stays closed.
    if (FState != dsInactive || IsCursorOpen()) FState = Value;
    // The depth never goes below zero, even for an extra call.
    if (FTempStateDepth > 0) --FTempStateDepth;
}

void TDataSet::DataEvent(TDataEvent Event, intptr_t Info) {
    if (Event == deFieldChange) {
        // For deFieldChange, Info carries the changed field.
        auto* field = reinterpret_cast<TField*>(Info);
        // Only data and internal calculated fields mark the record modified; calculated and lookup
        // fields do not.
        if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) SetModified(true);
        // Skipping the calc states keeps a calculated field set during calculation from starting
        // another calculation.
        if (AutoCalcFields && FState != dsCalcFields && FState != dsInternalCalc &&
            (FCalcFieldsSize > 0 || FInternalCalcFields))
            GetCalcFields(ActiveBuffer());
        field->Change();
    }
    if (FTempStateDepth > 0) return;   // internal reads and writes concern no link
    // While controls are disabled, events are dropped. A close or a layout change upgrades the
    // event EnableControls will send to deLayoutChange.
    if (FDisableCount == 0)
        ForEachLive(FDataSources, [&](TDataSource* source) { source->DataEvent(Event, Info); });
    else if ((Event == deUpdateState && FState == dsInactive) || Event == deLayoutChange)
        FEnableEvent = deLayoutChange;
}

void TDataSet::DisableControls() {
    // Calls nest; only the first records the state and the event pending for EnableControls.
    if (FDisableCount == 0) {
        FDisableState = FState;
        FEnableEvent = deDataSetChange;
    }
    if (++FDisableCount == 1) DataEvent(deDisabledStateChange, 0);
}

void TDataSet::EnableControls() {
    // Only the call that brings the count to zero acts, and a call with nothing disabled is
    // ignored.
    if (FDisableCount == 0 || --FDisableCount > 0) return;
    DataEvent(deDisabledStateChange, 1);
    // A state change made while disabled is announced first. The pending event follows only when
    // the set was open both before and now.
    if (FDisableState != FState) DataEvent(deUpdateState, 0);
    if (FDisableState != dsInactive && FState != dsInactive) DataEvent(FEnableEvent, 0);
}

// ---- Calculated fields ----

void TDataSet::GetCalcFields(TRecordBuffer Buffer) {
    // With no calculated or internal calculated fields there is nothing to compute.
    if (FCalcFieldsSize == 0 && !FInternalCalcFields) return;
    // In the temporary state, field writes go to the calc buffer and DataEvent tells no link.
    const TDataSetState save = SetTempState(dsCalcFields);
    Guarded([&] { CalculateFields(Buffer); }, [&] { RestoreState(save); });
}

void TDataSet::CalculateFields(TRecordBuffer Buffer) {
    // The previous buffer is kept and restored, so a nested calculation leaves the outer one's
    // buffer in place.
    TRecordBuffer saved = FCalcBuffer;
    FCalcBuffer = Buffer;
    Guarded(
        [&] {
            ClearCalcFields(Buffer);
            for (TField* field : FFields)
                if (field->FieldKind() == fkLookup) CalculateLookupField(field);
            DoOnCalcFields();
        },
        [&] { FCalcBuffer = saved; });
}

void TDataSet::CalculateLookupField(TField* Field) {
    TDataSet* lookup = Field->LookupDataSet();
    // A lookup needs an active lookup set and key fields. A null key leaves the field as
    // ClearCalcFields left it.
    if (!lookup || !lookup->Active() || Field->KeyFields.empty()) return;
    std::vector<TField*> keys;
    GetFieldList(keys, Field->KeyFields);
    for (TField* key : keys)
        if (key->IsNull()) return;   // no key, no value
    // With several key fields, FieldValues passes the key values as one array.
    Field->SetAsVariant(lookup->Lookup(Field->LookupKeyFields, FieldValues(Field->KeyFields), Field->LookupResultField));
}

// ---- Field values ----

bool TDataSet::GetFieldData(TField* Field, void* Buffer, bool NativeFormat) {
    // A null Buffer only asks whether the field has a value. A non-native read goes through a
    // native buffer of DataSize bytes, at least 1, and DataConvert.
    if (NativeFormat || !Buffer) return GetFieldData(Field, Buffer);
    std::vector<char> native(static_cast<size_t>(std::max(Field->DataSize(), 1)));
    const bool has = GetFieldData(Field, native.data());
    if (has) DataConvert(Field, native.data(), Buffer, false);
    return has;
}

void TDataSet::SetFieldData(TField* Field, const void*) {
    // A data set that stores nothing refuses writes.
    DatabaseError("Field '" + Field->DisplayName() + "' cannot be modified", this);
}

// Mirrors GetFieldData: a non-native value is converted into a native buffer before it is stored.
void TDataSet::SetFieldData(TField* Field, const void* Buffer, bool NativeFormat) {
    if (NativeFormat || !Buffer) {
        SetFieldData(Field, Buffer);
        return;
    }
    std::vector<char> native(static_cast<size_t>(std::max(Field->DataSize(), 1)));
    DataConvert(Field, Buffer, native.data(), true);
    SetFieldData(Field, native.data());
}

void TDataSet::DataConvert(TField* Field, const void* Source, void* Dest, bool ToNative) {
    auto load = [&](auto& value) { std::memcpy(&value, Source, sizeof value); };
    auto store = [&](const auto& value) { std::memcpy(Dest, &value, sizeof value); };
    // TDateTime range of years 1 to 9999; beyond it the day numbers overflow.
    auto checkRange = [&](double Value) {
        if (!IsValidDateTime(Value))
            DatabaseError(FloatToStr(Value) + " is not a valid date and time for field '" + Field->DisplayName() + "'");
    };
    // In native form, ftDate is an int32 day number, ftTime an int32 count of milliseconds in the
    // day, and ftDateTime a double of milliseconds. The other form is a TDateTime double, and only
    // the way into native form checks the range.
    switch (Field->DataType()) {
    case ftDate:
    case ftTime:
    case ftDateTime:
        if (ToNative) {
            double value;
            load(value);
            checkRange(value);
            const TTimeStamp stamp = DateTimeToTimeStamp(value);
            if (Field->DataType() == ftDate)
                store(static_cast<int32_t>(stamp.Date));
            else if (Field->DataType() == ftTime)
                store(static_cast<int32_t>(stamp.Time));
            else
                store(TimeStampToMSecs(stamp));
        } else {
            double value;
            if (Field->DataType() == ftDate) {
                int32_t date;
                load(date);
                value = TimeStampToDateTime({0, date});
            } else if (Field->DataType() == ftTime) {
                int32_t time;
                load(time);
                // A time is a fraction of a day: 43200000 milliseconds / 86400000 gives 0.5.
                value = static_cast<double>(time) / MSecsPerDay;
            } else {
                double msecs;
                load(msecs);
                value = TimeStampToDateTime(MSecsToTimeStamp(msecs));
            }
            store(value);
        }
        break;
    case ftWideString: {
        // Both sides hold zero-terminated UTF-16 of at most Size characters.
        const auto* from = static_cast<const char16_t*>(Source);
        auto* to = static_cast<char16_t*>(Dest);
        const int size = std::max(Field->Size(), 0);
        int i = 0;
        // Copying stops at the terminator or after Size characters, and a terminator is always
        // written, so Dest needs room for Size+1 characters.
        for (; i < size && from[i] != 0; ++i) to[i] = from[i];
        to[i] = 0;
        break;
    }
    default:
        // Every other type is copied byte for byte, DataSize bytes.
        std::memcpy(Dest, Source, static_cast<size_t>(std::max(Field->DataSize(), 0)));
        break;
    }
}

// The base has no blob storage and gives no stream.
std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField*, TBlobStreamMode) { return nullptr; }

Variant TDataSet::GetStateFieldValue(TDataSetState State, TField* Field) {
    // The field is read as it stands in another state by switching to that state for the read
    // only.
    const TDataSetState save = SetTempState(State);
    return Guarded([&] { return Field->GetAsVariant(); }, [&] { RestoreState(save); });
}

void TDataSet::SetStateFieldValue(TDataSetState State, TField* Field, const Variant& Value) {
    const TDataSetState save = SetTempState(State);
    Guarded([&] { Field->SetAsVariant(Value); }, [&] { RestoreState(save); });
}

// The base finds nothing; CalculateLookupField then gets Null from Lookup unless a derived class
// answers.
bool TDataSet::Locate(const std::string&, const Variant&, TLocateOptions) { return false; }

Variant TDataSet::Lookup(const std::string&, const Variant&, const std::string&) { return Variant::Null(); }

// ---- Fields ----

void TDataSet::GetFieldList(std::vector<TField*>& List, const std::string& Names) const {
    size_t start = 0;
    // Names are separated by semicolons and trimmed, and empty names are skipped. "A; ;B" gives A
    // and B, and an empty string gives no field.
    while (start <= Names.size()) {
        size_t end = Names.find(';', start);
        if (end == std::string::npos) end = Names.size();
        const std::string name = Trim(std::string_view(Names).substr(start, end - start));
        if (!name.empty()) List.push_back(FieldByName(name));
        start = end + 1;
    }
}

Variant TDataSet::FieldValues(const std::string& Names) const {
    std::vector<TField*> fields;
    GetFieldList(fields, Names);
    // One name gives the plain value; any other count, zero included, gives an array of values.
    if (fields.size() == 1) return fields[0]->GetAsVariant();
    Variant values = Variant::CreateArray({{0, static_cast<int>(fields.size())}}, varVariant);
    for (size_t i = 0; i < fields.size(); ++i) values.PutElement({static_cast<int>(i)}, fields[i]->GetAsVariant());
    return values;
}

void TDataSet::CreateFields() {
    for (int i = 0; i < FFieldDefs.Count(); ++i) {
        TFieldDef* def = FFieldDefs.Items(i);
        // A definition of ftUnknown gets no field.
        if (def->DataType != ftUnknown) def->CreateField(this);
    }
}

void TDataSet::BindFields(bool Binding) {
    FCalcFieldsSize = 0;
    FBlobFieldCount = 0;
    FInternalCalcFields = false;
    for (TField* field : FFields) {
        if (!Binding) {
            field->FFieldNo = 0;
            field->FOffset = 0;
            continue;
        }
        // Calculated and lookup fields get FieldNo -1 and are packed into the calc buffer, each
        // taking DataSize+1 bytes. Sizes 4 and 10 give offsets 0 and 5 and FCalcFieldsSize 16.
        if (field->FieldKind() == fkCalculated || field->FieldKind() == fkLookup) {
            field->FFieldNo = -1;
            field->FOffset = FCalcFieldsSize;
            FCalcFieldsSize += field->DataSize() + 1;
        } else {
            // A data field is bound to the definition of its name, and a type mismatch raises.
            TFieldDef* def = FFieldDefs.Find(field->FieldName());
            field->FFieldNo = def->FieldNo;
            CheckFieldCompatibility(field, def);
            if (field->FieldKind() == fkInternalCalc) FInternalCalcFields = true;
            if (field->IsBlob()) ++FBlobFieldCount;
        }
    }
}

void TDataSet::DestroyFields() {
    // The list is copied because each deleted field leaves it; fields owned elsewhere stay.
    const std::vector<TField*> fields(FFields.begin(), FFields.end());
    for (TField* field : fields)
        if (field->Owner() == this) delete field;   // its destructor leaves the list
}

void TDataSet::FreeFieldBuffers() {
    for (TField* field : FFields) field->FreeBuffers();
}

TFieldClass TDataSet::GetFieldClass(TFieldType FieldType) {
    // Several blob kinds share TBlobField. ftUnknown and any type not listed give nullptr.
    switch (FieldType) {
    case ftString: return NewField<TStringField>;
    case ftSmallint: return NewField<TSmallintField>;
    case ftInteger: return NewField<TIntegerField>;
    case ftWord: return NewField<TWordField>;
    case ftBoolean: return NewField<TBooleanField>;
    case ftFloat: return NewField<TFloatField>;
    case ftCurrency: return NewField<TCurrencyField>;
    case ftBCD: return NewField<TBCDField>;
    case ftDate: return NewField<TDateField>;
    case ftTime: return NewField<TTimeField>;
    case ftDateTime: return NewField<TDateTimeField>;
    case ftBytes: return NewField<TBytesField>;
    case ftVarBytes: return NewField<TVarBytesField>;
    case ftAutoInc: return NewField<TAutoIncField>;
    case ftBlob: case ftParadoxOle: case ftDBaseOle: case ftTypedBinary: return NewField<TBlobField>;
    case ftMemo: case ftFmtMemo: return NewField<TMemoField>;
    case ftGraphic: return NewField<TGraphicField>;
    case ftWideString: return NewField<TWideStringField>;
    case ftLargeint: return NewField<TLargeintField>;
    case ftGuid: return NewField<TGuidField>;
    case ftWideMemo: return NewField<TWideMemoField>;
    case ftUnknown: break;
    }
    return nullptr;
}

void TDataSet::CheckFieldCompatibility(TField* Field, TFieldDef* FieldDef) {
    const TFieldType a = Field->DataType();
    const TFieldType b = FieldDef->DataType;
    // Worked case: an ftString field on an ftWideString definition passes (family 1), while
    // ftFloat on ftInteger raises.
    if (a == b || (TypeFamily(a) != 0 && TypeFamily(a) == TypeFamily(b))) return;
    DatabaseError(std::string("Type mismatch for field '") + Field->DisplayName() + "', expecting: " +
                      FieldTypeName(a) + " actual: " + FieldTypeName(b),
                  this);
}

// ---- Links ----

bool TDataSet::IsLinkedTo(TDataSource* DataSource) {
    std::vector<TDataSet*> seen;
    // Walks the chain of masters: the source's data set, then that set's own data source. It is
    // true when the chain reaches this set, which would make a loop.
    for (TDataSource* source = DataSource; source && source->DataSet();) {
        TDataSet* master = source->DataSet();
        if (master == this) return true;
        // A loop that does not pass through this set ends the walk as false.
        if (std::find(seen.begin(), seen.end(), master) != seen.end()) break;   // a loop elsewhere
        seen.push_back(master);
        source = master->GetDataSource();
    }
    return false;
}

std::vector<TDataSet*> TDataSet::DetailDataSets(bool AlsoInactiveLinks) const {
    std::vector<TDataSet*> details;
    // Only detail links count, and inactive ones only when asked.
    for (const TDataSource* source : FDataSources)
        for (TDataLink* link : source->FDataLinks)
            if (auto* detailLink = dynamic_cast<TDetailDataLink*>(link); detailLink && (AlsoInactiveLinks || link->Active()))
                if (TDataSet* detail = detailLink->GetDetailDataSet()) details.push_back(detail);
    return details;
}

void TDataSet::AddDataSource(TDataSource* Source) {
    FDataSources.push_back(Source);
    // A new source may bring links asking for a larger window.
    UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* Source) {
    FDataSources.erase(std::remove(FDataSources.begin(), FDataSources.end(), Source), FDataSources.end());
    // The removed source's links no longer count toward the window size.
    UpdateBufferCount();
}

// ---- TDataSource ----

TDataSource::TDataSource(TComponent* AOwner) : TComponent(AOwner) {}

TDataSource::~TDataSource() {
    // Links are unhooked from a copy, without erasing from the list, before the source leaves its
    // data set.
    for (TDataLink* link : std::vector<TDataLink*>(FDataLinks)) {
        link->FDataSource = nullptr;
        link->UpdateState();
    }
    FDataLinks.clear();
    SetDataSet(nullptr);
}

void TDataSource::SetDataSet(TDataSet* Value) {
    // Setting the same set does nothing. Otherwise the old set forgets this source, and the new
    // one adds it and resizes its window.
    if (Value == FDataSet) return;
    if (FDataSet) {
        RemoveFreeNotification(FDataSet);
        FDataSet->RemoveDataSource(this);
    }
    FDataSet = Value;
    if (Value) {
        FreeNotification(Value);
        Value->AddDataSource(this);
    }
    UpdateState();
}

void TDataSource::SetEnabled(bool Value) {
    FEnabled = Value;
    UpdateState();
}

void TDataSource::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    // When the data set is destroyed, the source drops its pointer and goes inactive.
    if (Operation == TOperation::opRemove && AComponent == FDataSet) {
        FDataSet = nullptr;
        UpdateState();
    }
}

bool TDataSource::IsLinkedTo(TDataSet* DataSet) const {
    std::vector<const TDataSource*> seen;
    // Walks the same chain as TDataSet::IsLinkedTo, starting at this source; a repeated source
    // ends the walk as false.
    for (const TDataSource* source = this; source && source->FDataSet;) {
        if (source->FDataSet == DataSet) return true;
        if (std::find(seen.begin(), seen.end(), source) != seen.end()) break;
        seen.push_back(source);
        source = source->FDataSet->GetDataSource();
    }
    return false;
}

void TDataSource::UpdateState() {
    // A disabled source, or one without a set, is inactive. dsOpening also shows as inactive, so
    // links activate only once the set is open.
    TDataSetState state = FEnabled && FDataSet ? FDataSet->State() : dsInactive;
    if (state == dsOpening) state = dsInactive;
    if (state == FState) return;
    FState = state;
    // Links hear of a state only when it changes.
    ForEachLive(FDataLinks, [](TDataLink* link) { link->UpdateState(); });
}

void TDataSource::DataEvent(TDataEvent Event, intptr_t Info) {
    if (Event == deUpdateState) {
        UpdateState();
        return;
    }
    // Apart from state changes, an inactive or disabled source passes no events on.
    if (FState == dsInactive) return;
    ForEachLive(FDataLinks, [&](TDataLink* link) { link->DataEvent(Event, Info); });
}

// ---- TDataLink ----

TDataLink::~TDataLink() {
    // The link leaves its source's list, and the window is resized in case it had the largest
    // demand.
    if (!FDataSource) return;
    auto& links = FDataSource->FDataLinks;
    links.erase(std::remove(links.begin(), links.end(), this), links.end());
    if (TDataSet* dataSet = FDataSource->DataSet()) dataSet->UpdateBufferCount();
}

void TDataLink::SetDataSource(TDataSource* Value) {
    // Leaving the old source and joining the new each resize that side's window.
    if (Value == FDataSource) return;
    if (FDataSource) {
        auto& links = FDataSource->FDataLinks;
        links.erase(std::remove(links.begin(), links.end(), this), links.end());
        if (TDataSet* dataSet = FDataSource->DataSet()) dataSet->UpdateBufferCount();
    }
    FDataSource = Value;
    if (Value) {
        Value->FDataLinks.push_back(this);
        if (TDataSet* dataSet = Value->DataSet()) dataSet->UpdateBufferCount();
    }
    UpdateState();
}

void TDataLink::SetBufferCount(int Value) {
    // A link always asks for at least one buffer.
    Value = std::max(Value, 1);
    if (Value == FBufferCount) return;
    FBufferCount = Value;
    if (TDataSet* dataSet = DataSet()) dataSet->UpdateBufferCount();
}

void TDataLink::UpdateState() {
    const TDataSetState state = FDataSource ? FDataSource->State() : dsInactive;
    const bool active = state != dsInactive;
    if (active != FActive) {
        FActive = active;
        ActiveChanged();
    }
    // Editing is shown only while the link is active and the set edits or inserts; ActiveChanged
    // is always called before EditingChanged.
    const bool editing = FActive && IsEditState(state);
    if (editing != FEditing) {
        FEditing = editing;
        EditingChanged();
    }
}

void TDataLink::DataEvent(TDataEvent Event, intptr_t Info) {
    if (Event == deUpdateState) {
        UpdateState();
        return;
    }
    if (!FActive) return;
    switch (Event) {
    case deFieldChange:
    case deRecordChange:
        // FUpdating suppresses RecordChanged while UpdateData writes values, so the link's own
        // writes do not come back to it. deRecordChange passes Info 0, a null field.
        if (!FUpdating) RecordChanged(reinterpret_cast<TField*>(Info));
        break;
    case deDataSetChange:
        DataSetChanged();
        break;
    case deDataSetScroll:
        DataSetScrolled(static_cast<int>(Info));
        break;
    case deLayoutChange:
        LayoutChanged();
        break;
    case deUpdateRecord:
        FUpdating = true;
        Guarded([&] { UpdateData(); }, [&] { FUpdating = false; });
        break;
    case deCheckBrowseMode:
        CheckBrowseMode();
        break;
    default:
        break;
    }
}

} // namespace qnl
