// The data set's edit side beyond the post: parameters of modify statements taken from a record,
// deleting, cancelling cached changes, the master's values at open, the update transaction and
// the transaction and controls events; see FIBDataSet.h.
#include "datasets/FIBDataSet.h"

#include "client/StdFuncs.h"
#include "client/SqlTxtRtns.h"
#include "client/StrUtil.h"
#include "client/VariantRtn.h"
#include "client/fib.h"
#include "platform/DateTime.h"
#include "platform/VariantConv.h"
#include "platform/VariantOps.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <utility>

namespace qnl {

namespace {

template <class T>
T Load(const char* P) {
    T value;
    std::memcpy(&value, P, sizeof value);
    return value;
}

// Param takes Field's scaled integer exactly when Master holds the field's column as one (a
// double would not keep the digits beyond 2^53); false when it does not.
bool SetScaledParam(TDataSet* Master, TField* Field, TFIBXSQLVAR& Param) {
    auto* master = dynamic_cast<TFIBCustomDataSet*>(Master);
    int64_t raw;
    int scale;
    if (!master || !master->ReadScaledValue(Field, raw, scale)) return false;
    Param.SetAsInt64(raw);
    Param.SetScale(static_cast<int16_t>(scale));
    return true;
}

// Whether Query is an UPDATE, also in its RETURNING form (which runs as a procedure).
bool IsUpdateStatement(TFIBQuery& Query, const std::string& Text) {
    const TFIBSQLTypes type = Query.SQLType();
    if (type == SQLUpdate) return true;
    if (type != SQLExecProcedure) return false;
    int pos = 1;
    SkipSpacesAndComments(Text, static_cast<int>(Text.size()), pos);
    return IsKeywordAt("UPDATE", Text, pos);
}

} // namespace

TDataSet* TFIBDataLink::GetDetailDataSet() { return FDataSet; }

// ---- The master ----

void TFIBCustomDataSet::SetDataSource(TDataSource* Value) {
    if (Value && IsLinkedTo(Value)) RaiseClientError(cecCircularReference, {FullName()});
    FDataLink.SetDataSource(Value);
}

bool TFIBCustomDataSet::ReadIscTime(TField* Field, ISC_TIMESTAMP& Stamp) {
    const TFIBFieldDescr* d = FieldDescr(Field);
    if (!d || !FRecords || (d->SqlType != SQL_TYPE_TIME && d->SqlType != SQL_TIMESTAMP)) return false;
    std::vector<char> scratch;
    bool hasRecord = true;
    TRecordBuffer record = FieldReadBuffer(Field, scratch, hasRecord);
    if (!record || !hasRecord || NullFlags(record)[Field->FieldNo() - 1]) return false;
    const char* data = record + d->DataOffset;
    if (d->SqlType == SQL_TYPE_TIME) {
        Stamp = ISC_TIMESTAMP{0, Load<ISC_TIME>(data)};
        return true;
    }
    Stamp = IscStampOfStored(Load<double>(data));
    return true;
}

ISC_TIMESTAMP IscStampOfStored(double Ms) {
    const auto day = static_cast<int64_t>(std::floor(Ms / MSecsPerDay));
    ISC_TIMESTAMP stamp;
    stamp.timestamp_date = static_cast<ISC_DATE>(day - IscDateDelta);
    stamp.timestamp_time =
        static_cast<ISC_TIME>(std::llround((Ms - static_cast<double>(day * MSecsPerDay)) * IscTimeUnitsPerMSec));
    return stamp;
}

void TFIBCustomDataSet::SetParamsFromMaster() {
    TDataSet* master = DataSource() ? DataSource()->DataSet() : nullptr;
    if (!master) return;
    auto* fibMaster = dynamic_cast<TFIBCustomDataSet*>(master);
    auto fill = [&](TFIBXSQLVAR& Param) {
        std::string name = Param.Name();
        if (IsMasParamName(name)) name = name.substr(4);
        TField* field = master->FindField(name);
        if (!field) return;
        // A master value compares as SQL does: a null key links to no row, never to every row
        // whose detail key is null.
        if (Param.NullDependent) {
            Param.NullDependent = false;
            FSelectQuery->ParamNullStateChanged();
        }
        if (field->IsNull()) {
            Param.SetIsNull(true);
            return;
        }
        switch (field->DataType()) {
        case ftString: Param.SetAsString(field->AsString()); break;
        case ftSmallint:
        case ftInteger:
        case ftWord: Param.SetAsInteger(field->AsInteger()); break;
        // Firebird 3 refuses an integer for a BOOLEAN parameter.
        case ftBoolean: Param.SetAsBoolean(field->AsBoolean()); break;
        case ftFloat:
        case ftCurrency:
        case ftBCD:
            if (SetScaledParam(master, field, Param)) break;
            if (field->DataType() == ftBCD)
                Param.SetAsBCD(field->AsBCD());
            else
                Param.SetAsDouble(field->AsFloat());
            break;
        case ftDate: Param.SetAsDate(field->AsDateTime()); break;
        case ftTime:
        case ftDateTime: {
            // A key compares to the ten-thousandth of a second: the master's own value goes in.
            ISC_TIMESTAMP stamp{};
            if (fibMaster && fibMaster->ReadIscTime(field, stamp)) {
                if (field->DataType() == ftTime) Param.SetAsISCTime(stamp.timestamp_time);
                else Param.SetAsISCTimeStamp(stamp);
            } else if (field->DataType() == ftTime) {
                Param.SetAsTime(field->AsDateTime());
            } else {
                Param.SetAsDateTime(field->AsDateTime());
            }
            break;
        }
        case ftBlob: {
            std::unique_ptr<TStream> stream = master->CreateBlobStream(field, bmRead);
            if (stream) Param.LoadFromStream(*stream);
            break;
        }
        case ftWideString: Param.SetAsVariant(field->AsVariant()); break;
        case ftLargeint: Param.SetAsInt64(field->AsLargeInt()); break;
        case ftGuid: Param.SetAsGUID(StringAsGUID(field->AsString())); break;
        default: RaiseClientError(cecUnsupportedFeature);
        }
    };
    TFIBXSQLDA& params = FSelectQuery->Params();
    for (int i = 0; i < params.Count(); ++i) fill(params.GetVar(i));
    const TStringList& pending = FSelectQuery->PendingConversions();
    for (int i = 0; i < pending.Count(); ++i)
        if (TFIBXSQLVAR* param = FSelectQuery->FindParam(pending[i])) fill(*param);
}

// ---- Parameters from a record ----

void TFIBCustomDataSet::SaveOldVersion(TRecordBuffer Buffer) {
    const int32_t number = RecordNumberOf(Buffer);
    if (number < 0 || !FRecords) return;
    FRecords->SaveOldBuffer(ReduceIndex(number) + 1);
}

void TFIBCustomDataSet::ColumnToParam(TFIBXSQLVAR& Param, const char* Record, int Column, TField* Field, TRecordBuffer Buffer) {
    if (Record[6 + Column - 1]) {
        Param.SetIsNull(true);
        return;
    }
    if (Param.GetIsNull()) Param.SetIsNull(false);
    const TFIBFieldDescr& d = FFieldDescr.Items(Column - 1);
    const char* data = Record + d.DataOffset;
    switch (d.SqlType) {
    case SQL_LONG:
    case SQL_SHORT: {
        const int32_t value = d.SqlType == SQL_LONG ? Load<int32_t>(data) : Load<int16_t>(data);
        if (d.Scale >= 0) {
            Param.SetAsInteger(value);
        } else {
            // The scaled integer itself: a double would not give every decimal back.
            Param.SetAsInt64(value);
            Param.SetScale(static_cast<int16_t>(d.Scale));
        }
        break;
    }
    case SQL_FLOAT: Param.SetAsDouble(Load<float>(data)); break;
    case SQL_DOUBLE:
    case SQL_D_FLOAT: Param.SetAsDouble(Load<double>(data)); break;
    case SQL_TIMESTAMP: {
        // The record's milliseconds keep the ten-thousandths as their fraction.
        const int64_t units = std::llround(Load<double>(data) * IscTimeUnitsPerMSec);
        const int64_t unitsPerDay = int64_t{MSecsPerDay} * IscTimeUnitsPerMSec;
        Param.SetAsISCTimeStamp(ISC_TIMESTAMP{static_cast<ISC_DATE>(units / unitsPerDay - IscDateDelta),
                                              static_cast<ISC_TIME>(units % unitsPerDay)});
        break;
    }
    case SQL_TYPE_DATE: Param.SetAsTimeStamp(TTimeStamp{0, Load<int32_t>(data)}); break;
    case SQL_TYPE_TIME: Param.SetAsISCTime(Load<ISC_TIME>(data)); break;
    case SQL_INT64:
        // The scaled integer as read, whatever the field class: a double would not keep the
        // digits beyond 2^53.
        Param.SetAsInt64(Load<int64_t>(data));
        Param.SetScale(d.Scale);
        break;
    case SQL_IB_BOOLEAN: Param.SetAsBoolean(Load<int16_t>(data) == 1); break;
    case SQL_BOOLEAN: Param.SetAsBoolean(data[0] != 0); break;
    case SQL_TEXT:
    case SQL_VARYING: {
        if (d.IsDBKey) {
            // A DB_KEY goes back as the raw bytes it came as.
            const bool nullable = Param.GetIsNullable();
            Param.SetRawText(std::string_view(data, d.DataSize));
            Param.SetIsNullable(nullable);
            break;
        }
        if (d.FieldKind == 1) {
            TGUID guid;
            std::memcpy(&guid, data, sizeof guid);
            Param.SetAsGUID(guid);
            break;
        }
        Param.SetRawText(StoredText(d, data));
        break;
    }
    case SQL_ARRAY: Param.SetAsQuad(Load<ISC_QUAD>(data)); break;
    case SQL_BLOB:
    case SQL_QUAD:
        // A body changed in the record goes to the server first; the record then names
        // the new blob.
        if (Field && Buffer && Field->FieldKind() == fkData) ProcessBlobStreams(Buffer, 1, Field);
        Param.SetAsQuad(Load<ISC_QUAD>(data));
        break;
    default: break;
    }
}

void TFIBCustomDataSet::TakeStoredBlobIDs(TFIBQuery& Query, TRecordBuffer Buffer, const char* OldRecord) {
    // Before the transaction's first write of the row it reads what the last commit left.
    const int32_t first = std::exchange(FFirstWrite, -1);
    if (!Query.Prepared() || &Query == FSelectQuery.get()) return;
    const std::string text = Query.ExpandedSQLText();
    TFIBTransaction* tr = Query.Transaction();
    if (!IsUpdateStatement(Query, text) || !tr || !tr->Active()) return;
    const std::string relation = GetMainTableName(text, false);
    const bool dialect1 = Database() && Database()->SQLDialect() == 1;
    // Catalogue names, never quoted yet: one that starts with a double quote needs quoting too.
    auto sqlName = [&](const std::string& Name) {
        return dialect1                                               ? UpperCase(Trim(Name))
               : NeedQuote(Name) || (!Name.empty() && Name[0] == '"') ? QuoteIdentifier(Name)
                                                                      : Name;
    };
    // The blob fields of the statement's table whose values it takes and this edit left alone.
    std::vector<TField*> untouched;
    std::string columns;
    auto take = [&](TField* f) {
        if (std::find(untouched.begin(), untouched.end(), f) != untouched.end()) return;
        untouched.push_back(f);
        columns += (columns.empty() ? "" : ", ") + sqlName(GetSqlName(f));
    };
    TFIBXSQLDA& params = Query.Params();
    for (int i = 0; i < params.Count(); ++i) {
        std::string name = params.GetVar(i).Name();
        if (IsOldParamName(name) || IsMasParamName(name)) continue;
        if (IsNewParamName(name)) name = name.substr(4);
        TField* f = FindFieldCached(name);
        if (!f || !f->IsBlob() || f->FieldKind() != fkData || GetRelationName(f) != relation || BlobChanged(Buffer, f))
            continue;
        take(f);
    }
    // Before the row's first write the committed ids of the blobs the statement does not name
    // (only modified fields) or this edit changes are noted too: a rollback gives the record the
    // row's blob, and the one the record was read with may have been replaced since (by a
    // commit of this data set's).
    const size_t named = untouched.size();
    const int32_t physical = PhysicalNumberOf(Buffer);
    if (first >= 1 && first == physical)
        for (TField* f : BlobFields())
            if (f->FieldKind() == fkData && GetRelationName(f) == relation) take(f);
    if (untouched.empty()) return;
    // The row is found as the statement finds it: by its own condition and parameters.
    const std::string condition = Query.GetWhereClause(1);
    if (Trim(condition).empty()) return;
    if (!FStoredBlobQuery) FStoredBlobQuery = CreateInternalQuery("StoredBlobQuery");
    TFIBQuery& read = *FStoredBlobQuery;
    const std::string select = "SELECT " + columns + " FROM " + GetMainTableName(text, true) + " WHERE " + condition;
    if (read.Open()) read.Close();
    if (read.SQL().Text() != select + "\r\n") read.SQL().SetText(select);
    if (read.Database() != Query.Database()) read.SetDatabase(Query.Database());
    if (read.Transaction() != tr) read.SetTransaction(tr);
    if (!read.Prepared()) read.Prepare();
    TFIBXSQLDA& keys = read.Params();
    for (int i = 0; i < keys.Count(); ++i) FillRecordParam(read, keys.GetVar(i), Buffer, OldRecord, Buffer);
    const TStringList& pending = read.PendingConversions();
    for (int i = 0; i < pending.Count(); ++i)
        if (TFIBXSQLVAR* param = read.FindParam(pending[i])) FillRecordParam(read, *param, Buffer, OldRecord, Buffer);
    read.ExecQuery();
    Guarded(
        [&] {
            if (!read.Next()) {
                // No row: the statement, in this transaction and by this condition, finds none
                // either and is refused as such. It is refused here when it would send the ids
                // the record holds of blobs it leaves alone: those may be gone with the row (a
                // rollback took the write that made them), which Firebird reports first.
                if (named > 0) RaiseClientErrorMsg(std::string(SFIBErrorRecordUpdating) + SFIBRecordNotExist + " (%s)", {FullName()});
                return;
            }
            std::vector<ISC_QUAD> stored;
            for (size_t k = 0; k < untouched.size(); ++k) {
                TFIBXSQLVAR& v = read.Fields()[static_cast<int>(k)];
                stored.push_back(v.GetIsNull() ? ISC_QUAD{} : v.GetAsQuad());
            }
            if (read.Next()) return;   // several rows: the statement's own check refuses them
            // The record takes the ids the row holds; a body read before loads again.
            for (size_t k = 0; k < untouched.size(); ++k) {
                TField* f = untouched[k];
                // A temporary id (a text blob the server transliterates) dies with this
                // transaction: a rollback keeps the id the record was read with.
                if (first >= 1 && first == physical && (IsStoredBlobID(stored[k]) || IsNullBlobID(stored[k])))
                    FCommittedBlobIDs[{physical, f->FieldNo()}] = stored[k];
                if (k >= named) continue;
                const TFIBFieldDescr& d = FFieldDescr.Items(f->FieldNo() - 1);
                TFIBBlobStream* stream = BlobSlot(Buffer, f);
                // A temporary id names its body only in this transaction: the stream loads it
                // here, where no read back after the post may load it (in the read transaction
                // the same id names another body, or none).
                const bool temporary = !IsStoredBlobID(stored[k]) && !IsNullBlobID(stored[k]) && tr != Transaction();
                if (!stream && temporary) {
                    ISC_QUAD id;
                    std::memcpy(&id, Buffer + d.DataOffset, sizeof id);
                    stream = NewBlobStream(f, id);
                    StoreSlot(Buffer + BlobSlotOffset(f), stream);
                }
                if (FBlobUndoKept) {
                    TBlobUndo undo{f, {}, NullFlags(Buffer)[f->FieldNo() - 1], stream, {}, std::nullopt};
                    std::memcpy(&undo.RecordId, Buffer + d.DataOffset, sizeof(ISC_QUAD));
                    if (stream) {
                        undo.StreamId = stream->BlobID();
                        if (stream->Loaded() && !stream->Modified()) undo.Body = stream->GetAsString();
                    }
                    FBlobUndo.push_back(std::move(undo));
                }
                NullFlags(Buffer)[f->FieldNo() - 1] = IsNullBlobID(stored[k]) ? 1 : 0;
                std::memcpy(Buffer + d.DataOffset, &stored[k], sizeof(ISC_QUAD));
                // A body the record showed is loaded again while the new id names it: a temporary
                // id of this very transaction too, which names no body once the transaction ends,
                // maybe before the record is read again (records kept over the end would then
                // read the row as another user left it since, beside their older values).
                const bool shown = stream && stream->Loaded() && !IsStoredBlobID(stored[k]) && !IsNullBlobID(stored[k]);
                if (stream && !SameBlobID(stream->BlobID(), stored[k])) ResetBlobStream(physical, f, *stream, stored[k], true);
                if ((temporary || shown) && stream && SameBlobID(stream->BlobID(), stored[k]) && !stream->Loaded()) stream->LoadThrough(tr);
            }
        },
        [&] { read.Close(); });
}

void TFIBCustomDataSet::UndoStoredBlobIDs(TRecordBuffer Buffer) {
    for (auto undo = FBlobUndo.rbegin(); undo != FBlobUndo.rend(); ++undo) {
        const TFIBFieldDescr& d = FFieldDescr.Items(undo->Field->FieldNo() - 1);
        NullFlags(Buffer)[undo->Field->FieldNo() - 1] = undo->RecordNull;
        std::memcpy(Buffer + d.DataOffset, &undo->RecordId, sizeof(ISC_QUAD));
        TFIBBlobStream* stream = undo->Stream;
        if (!stream || stream->Modified() || std::find(FOwnedStreams.begin(), FOwnedStreams.end(), stream) == FOwnedStreams.end())
            continue;
        if (!SameBlobID(stream->BlobID(), undo->StreamId)) stream->Reset(undo->StreamId);
        if (undo->Body && !stream->Loaded()) stream->AssignBuffer(undo->Body->data(), static_cast<int64_t>(undo->Body->size()));
    }
    FBlobUndo.clear();
}

void TFIBCustomDataSet::KeepBodiesAsRead(TRecordBuffer Buffer) {
    // Each body under its own id: only the one the version a rollback returns to names is used.
    const int32_t physical = PhysicalNumberOf(Buffer);
    if (physical < 1) return;
    // Those of other records the update transaction has not written are of no use any more: the
    // edit they were kept for was cancelled, or wrote nothing.
    std::erase_if(FBodiesAsRead, [&](const auto& Kept) {
        return Kept.first.first != physical && !FWrittenInUpdateTr.count(Kept.first.first);
    });
    // A body under a temporary id too: that id names no body once its transaction ended.
    // Until the update transaction writes the row, the version its first write keeps is the
    // record as it is now. A temporary id's number is counted per transaction: a body kept under
    // the same number by an earlier read (in another transaction) is another blob's, never the
    // one that version names.
    const bool unwritten = !FWrittenInUpdateTr.count(physical);
    for (TField* f : BlobFields()) {
        TFIBBlobStream* stream = BlobSlot(Buffer, f);
        if (!stream || stream->Modified() || IsNullBlobID(stream->BlobID())) continue;
        if (unwritten && !IsStoredBlobID(stream->BlobID()))
            if (const auto kept = FBodiesAsRead.find({physical, f->FieldNo()}); kept != FBodiesAsRead.end())
                std::erase_if(kept->second, [&](const auto& Body) { return SameBlobID(Body.first, stream->BlobID()); });
        if (stream->Loaded()) NoteBodyAsRead(FBodiesAsRead, physical, f, *stream);
    }
}

void TFIBCustomDataSet::NoteBodyAsRead(TBodiesAsRead& Bodies, int32_t Physical, TField* Field, TFIBBlobStream& Stream) {
    auto& bodies = Bodies[{Physical, Field->FieldNo()}];
    for (const auto& [id, body] : bodies)
        if (SameBlobID(id, Stream.BlobID())) return;
    bodies.emplace_back(Stream.BlobID(), Stream.Loaded() ? std::optional<std::string>(Stream.GetAsString()) : std::nullopt);
}

bool TFIBCustomDataSet::RestoreBodyAsRead(const TBodiesAsRead& Bodies, int32_t Physical, TField* Field, TFIBBlobStream& Stream,
                                          const ISC_QUAD* MoveTo) {
    const auto noted = Bodies.find({Physical, Field->FieldNo()});
    if (noted == Bodies.end() || Stream.Modified()) return false;
    const ISC_QUAD id = MoveTo ? *MoveTo : Stream.BlobID();
    for (const auto& [read, body] : noted->second)
        if (SameBlobID(read, id)) {
            if (MoveTo) Stream.Reset(id);
            if (body && !Stream.Loaded()) Stream.AssignBuffer(body->data(), static_cast<int64_t>(body->size()));
            return true;
        }
    return false;
}

void TFIBCustomDataSet::ResetBlobStream(int32_t Physical, TField* Field, TFIBBlobStream& Stream, const ISC_QUAD& Id, bool Pending) {
    if (FCachedUpdates && Physical >= 1) {
        // A record without changes pending has no version for a cancel to go back to. A body
        // under a temporary id (one an apply wrote and the commit settled) is kept too: its
        // transaction ended, and the body kept here is the only one left.
        if (!Pending)
            FBodiesAsRead.erase({Physical, Field->FieldNo()});
        else if (!Stream.Modified() && !IsNullBlobID(Stream.BlobID()))
            NoteBodyAsRead(FBodiesAsRead, Physical, Field, Stream);
    }
    Stream.Reset(Id);
}

void TFIBCustomDataSet::RetakeBodyReadAgain(int32_t Physical, TField* Field, TFIBBlobStream& Stream, TFIBTransaction* Tr) {
    // A rollback returns a row the update transaction has not written to the record as read
    // last. The server gives a row's blob an id it had before once the versions naming that one
    // are collected: a body an earlier read noted under the same id may be another. The body the
    // id names now is loaded here, while the row still holds it (another user's commit may
    // replace it before the rollback), and noted instead.
    if (FCachedUpdates || Physical < 1 || FWrittenInUpdateTr.count(Physical) || !IsStoredBlobID(Stream.BlobID()) ||
        Stream.Modified())
        return;
    const auto noted = FBodiesAsRead.find({Physical, Field->FieldNo()});
    if (noted == FBodiesAsRead.end()) return;
    const size_t before = noted->second.size();
    std::erase_if(noted->second, [&](const auto& Body) { return Body.second && SameBlobID(Body.first, Stream.BlobID()); });
    if (noted->second.size() == before) return;
    try {
        Stream.LoadThrough(Tr);
        NoteBodyAsRead(FBodiesAsRead, Physical, Field, Stream);
    } catch (const EFIBError&) {
        // The re-read stands: the body is loaded when it is read.
    }
}

void TFIBCustomDataSet::SetQueryParams(TFIBQuery& Query, TRecordBuffer Buffer, bool OldFromBuffer) {
    if (!Buffer) RaiseClientError(cecBufferNotSet);
    const int32_t number = RecordNumberOf(Buffer);
    if (number < 0) return;
    const char* newRecord = Buffer;
    std::vector<char> saved;
    const char* oldRecord = Buffer;
    if (State() != dsInsert && !OldFromBuffer && FRecords) {
        saved.assign(FRecordBufferSize, 0);
        std::memcpy(saved.data(), Buffer, 5);
        std::memcpy(saved.data() + 5,
                    FOldVersion && number == FOldVersionIndex ? FOldVersion + 5
                                                              : FRecords->GetOldBuffer(ReduceIndex(number) + 1),
                    FRecordBufferSize - 5);
        oldRecord = saved.data();
        // A record deleted in the cache goes as the row it was read from (or as an earlier apply
        // of the transaction left it), by every name: what was changed in it since never reached
        // the server, and a key changed there may name another row.
        const TCachedUpdateStatus status = RecordStatusOf(Buffer);
        if (status == cusDeleted || status == cusUninserted) newRecord = oldRecord;
    }
    // An untouched blob is sent as the row holds it now: the id read with the record may be
    // gone, or name another row's body since, and one written earlier was temporary.
    TakeStoredBlobIDs(Query, Buffer, oldRecord);
    TFIBXSQLDA& params = Query.Params();
    for (int i = 0; i < params.Count(); ++i) FillRecordParam(Query, params.GetVar(i), newRecord, oldRecord, Buffer);
    const TStringList& pending = Query.PendingConversions();
    for (int i = 0; i < pending.Count(); ++i)
        if (TFIBXSQLVAR* param = Query.FindParam(pending[i])) FillRecordParam(Query, *param, newRecord, oldRecord, Buffer);
}

void TFIBCustomDataSet::FillRecordParam(TFIBQuery& Query, TFIBXSQLVAR& Param, const char* New, const char* Old,
                                        TRecordBuffer Buffer) {
    TDataSet* master = DataSource() ? DataSource()->DataSet() : nullptr;
    const std::string name = Param.Name();
    std::string fieldName = name;
    const char* source = New;
    if (IsOldParamName(name)) {
        fieldName = name.substr(4);
        source = Old;
    } else if (IsNewParamName(name)) {
        fieldName = name.substr(4);
    } else if (IsMasParamName(name) && master) {
        if (TField* field = master->FindField(name.substr(4)); field && !SetScaledParam(master, field, Param))
            Param.SetAsVariant(field->AsVariant());
        return;
    }
    TField* field = FindFieldCached(fieldName);
    int column = 0;   // 1-based; 0: none
    if (field && field->FieldKind() == fkData)
        column = field->FieldNo();
    else
        column = FSelectQuery->FieldIndex(fieldName) + 1;
    if (&Query != FSelectQuery.get()) {
        if (column > 0 && &Query == FRefreshQuery.get() && DataSource()) {
            if (TFIBXSQLVAR* select = FSelectQuery->FindParam(name)) {
                Param.Assign(*select);
                return;
            }
        } else if (column <= 0) {
            if (TFIBXSQLVAR* select = FSelectQuery->FindParam(fieldName)) Param.Assign(*select);
        }
    }
    if (column <= 0 || column > ColumnCount()) return;
    ColumnToParam(Param, source, column, field, Buffer);
}

// ---- Re-reading a record ----

bool TFIBCustomDataSet::RefreshFromQuery(TFIBQuery& Query, TRecordBuffer Buffer, bool Written) {
    if (!Buffer) return false;
    bool found = false;
    FRecordRefresh = true;
    TFIBTransaction* readTransaction = nullptr;   // the statement's own, while it reads in the update one
    Guarded(
        [&] {
            bool blank = true;
            for (int i = 0; i < Query.SQL().Count(); ++i)
                if (!Trim(Query.SQL()[i]).empty()) blank = false;
            if (blank || !Active()) {
                if (GetRecordCount() > 0) RaiseClientError(cecCantRefresh, {FullName()});
                return;
            }
            if (!FCachedUpdates && !Limited()) SaveOldVersion(Buffer);
            if (!Query.Open() && !Query.ProcExecuted()) {
                // Prepared before the values go in, so that each takes the described type.
                if (&Query == FRefreshQuery.get()) PrepareModifyQuery(3);
                SetQueryParams(Query, Buffer, Written);
                // Rows the update transaction wrote and has not committed are seen only there:
                // another transaction would give the values from before the writes.
                TFIBTransaction* update = UpdateTransaction();
                if (&Query == FRefreshQuery.get() && update && update != Query.Transaction() && update->Active() &&
                    FUpdateTrWrote) {
                    readTransaction = Query.Transaction();
                    Query.SetTransaction(update);
                } else if (&Query == FRefreshQuery.get() && Query.Transaction() == Transaction() && CommittedUnseen(Buffer)) {
                    // A row the update transaction committed since the read transaction began.
                    readTransaction = Query.Transaction();
                    Query.SetTransaction(SeeingTransaction());
                }
                TFIBTransaction* tr = Query.Transaction();
                if (InSet(FOptions, poStartTransaction) && tr && !tr->Active()) tr->StartTransaction();
                Query.ExecQuery();
            }
            const bool procedure = Query.SQLType() == SQLExecProcedure;
            if (!Query.Open() && !procedure) {
                ProcessBlobStreams(Buffer, 0, nullptr);
                return;
            }
            found = procedure || Query.Next() != nullptr;
            if (!found && InSet(FOptions, poRefreshDeletedRecord) && !Limited()) {
                ++FResyncCount;
                Guarded([&] { DeleteFromCache(Buffer); }, [&] { --FResyncCount; });
                DoAfterRefresh();
            }
            if (found) {
                FetchRecord(Query, RecordNumberOf(Buffer), Buffer);
                LoadTemporaryBodies(Query.Transaction(), Buffer);
                if (&Query == FRefreshQuery.get()) FReadAgainBeforeEdit.erase(PhysicalNumberOf(Buffer));
            }
            if (Query.Open()) Query.Close();
            ProcessBlobStreams(Buffer, 0, nullptr);
        },
        [&] {
            if (readTransaction) {
                if (Query.Open()) Query.Close();
                Query.SetTransaction(readTransaction);
                if (FSeeingTr && FSeeingTr->Active()) FSeeingTr->Commit();
            }
            FRecordRefresh = false;
        });
    return found;
}

void TFIBCustomDataSet::LoadTemporaryBodies(TFIBTransaction* Tr, TRecordBuffer Buffer) {
    if (!Tr || Tr == Transaction() || !Tr->Active()) return;
    bool made = false;
    for (TField* f : BlobFields()) {
        const int column = f->FieldNo() - 1;
        if (f->FieldKind() != fkData || NullFlags(Buffer)[column]) continue;
        ISC_QUAD id;
        std::memcpy(&id, Buffer + FFieldDescr.Items(column).DataOffset, sizeof id);
        if (IsStoredBlobID(id)) continue;
        TFIBBlobStream* stream = BlobSlot(Buffer, f);
        if (!stream) {
            stream = NewBlobStream(f, id);
            StoreSlot(Buffer + BlobSlotOffset(f), stream);
            made = true;
        }
        if (SameBlobID(stream->BlobID(), id)) stream->LoadThrough(Tr);
    }
    // The cached record refers to its streams.
    if (made) WriteRecordToCache(RecordNumberOf(Buffer), Buffer);
}

void TFIBCustomDataSet::CountPendingChanges() {
    int pending = 0;
    std::vector<char> record(FRecordBufferSize, 0);
    for (int i = 0; i < FRecordCount; ++i) {
        ReadRecordFromCache(i, record.data(), false);
        if (AwaitsApply(i, record.data())) ++pending;
    }
    FPendingChangeCount = pending;
    FUpdatesPending = pending > 0;
}

void TFIBCustomDataSet::ReadActiveRecordAgain() { InternalRefreshRecord(*FRefreshQuery, ActiveBuffer(), false); }

void TFIBCustomDataSet::InternalRefresh() {
    TDataSet::InternalRefresh();
    // Cached updates beside a separate update transaction that wrote: the refresh reads the row
    // there (see RefreshFromQuery); of a record an apply of it wrote, that is a read a rollback
    // takes back as it does an edit's (see FReadAgainAtRefresh).
    TFIBTransaction* update = UpdateTransaction();
    TRecordBuffer active = ActiveBuffer();
    const bool ownWrites = FCachedUpdates && FUpdateTrWrote && update && update != Transaction() && update->Active() && active &&
                           (ApplyMarksOf(active) || AppliedVersion(RecordNumberOf(active)));
    // Under cached updates the row read replaces a change the record held, not yet applied:
    // the change is dropped, and no longer counted.
    const bool pending = FCachedUpdates && ActiveBuffer() && AwaitsApply(RecordNumberOf(ActiveBuffer()), ActiveBuffer());
    FRefreshDropsChange = pending;
    Guarded([&] { ReadActiveRecordAgain(); }, [&] { FRefreshDropsChange = false; });
    if (pending && !AwaitsApply(RecordNumberOf(ActiveBuffer()), ActiveBuffer())) CountPendingChanges();
    if (const int32_t physical = ownWrites ? PhysicalNumberOf(ActiveBuffer()) : -1; physical >= 1)
        FReadAgainAtRefresh.emplace(physical, std::vector<char>(ActiveBuffer(), ActiveBuffer() + FRecordBufferSize));
}

void TFIBCustomDataSet::InternalRefreshRecord(TFIBQuery& Query, TRecordBuffer Buffer, bool SortChanged, bool Written) {
    if (Limited()) {
        if (!SortChanged || State() == dsInsert) SaveOldVersion(Buffer);
        const bool found = RefreshFromQuery(Query, Buffer, Written);
        if (!found && (State() == dsEdit || State() == dsInsert)) {
            // The row is not there to read back: the record shows what it showed before.
            for (TField* f : Fields())
                if (!f->IsBlob() && f->FieldKind() == fkData) f->SetAsVariant(f->OldValue());
        } else if (found && !SortChanged && !SortFieldsChanged()) {
            return;
        }
        FullRefresh(false, false);
        return;
    }
    // The sort values before the re-read: the saved version need not hold them (under cached
    // updates a record read again is not saved first).
    const bool keepSorted = State() == dsBrowse && IsSorted() && InSet(FOptions, poKeepSorting);
    const std::vector<Variant> before = keepSorted ? KeptSortValues() : std::vector<Variant>{};
    RefreshFromQuery(Query, Buffer, Written);
    // A sorted data set keeps the record where its new values belong.
    if (keepSorted && (!SameSortValues(before, KeptSortValues()) || SortFieldsChanged())) {
        ResortRecord();
        if (FResyncCount > 0) --FResyncCount;
        FCurrentRecord = RecNo() - 1;
    }
    if (State() != dsEdit && State() != dsInsert && InSet(FDetailConditions, dcForceMasterRefresh)) RefreshMaster();
}

void TFIBCustomDataSet::DeleteFromCache(TRecordBuffer Buffer) {
    CheckDataSetOpen(" do delete from cache ");
    DisableControls();
    Guarded(
        [&] {
            // The apply of cached changes refreshes each record in a buffer of its own, while
            // the cursor stands elsewhere.
            TRecordBuffer active = ActiveBuffer();
            TRecordBuffer buffer = Buffer ? Buffer : active;
            // A record already out of view (a cached delete being applied) is counted hidden.
            const TCachedUpdateStatus status = RecordStatusOf(buffer);
            if (status != cusDeleted && status != cusUninserted && status != cusDeletedApplied) ++FHiddenCount;
            SetRecordStatus(buffer, cusDeletedApplied);
            WriteRecordToCache(RecordNumberOf(buffer), buffer);
            FCurrentRecord = RecordNumberOf(active);
            Resync({});
        },
        [&] { EnableControls(); });
}

void TFIBCustomDataSet::FullRefresh(bool ResyncAfter, bool ReRead) {
    if (Limited()) {
        if (!Active()) {
            Open();
            return;
        }
        DoBeforeRefresh();
        TRecordBuffer active = ActiveBuffer();
        SaveOldVersion(active);
        PrepareModifyQuery(3);
        if (!IsEmpty() || State() == dsInsert) SetQueryParams(*FRefreshQuery, active);
        int position = RecordNumberOf(active) + 1;
        RefetchWindowAround(*FRefreshQuery, position, ReRead && HasNonBlankLine(RefreshSQL()), false);
        FreeOwnedStreams();
        if (ResyncAfter) Resync(0);
        DoAfterRefresh();
        return;
    }
    CheckNotUniDirectional();
    std::vector<std::string> names;
    std::vector<Variant> values;
    TRecordBuffer active = ActiveBuffer();
    // A record read through the read transaction of a row the update transaction wrote shows
    // the row by its committed key, under which that transaction may hold another row (a key
    // moved onto it): it is found again as it shows, and what the data set knows of the write
    // stays for the commit.
    const int32_t physical = Active() && !IsEmpty() ? PhysicalNumberOf(active) : -1;
    const bool shownBeside = physical >= 1 && FReadBesideUpdateTr.count(physical) && FBesideWrites.count(physical);
    if (Active() && !IsEmpty() && active && HasNonBlankLine(RefreshSQL()) && (shownBeside || RefreshFromQuery(*FRefreshQuery, active)))
        for (TField* f : Fields())
            if (f->FieldKind() == fkData && !f->IsBlob() && !dynamic_cast<TFIBArrayField*>(f)) {
                names.push_back(f->FieldName());
                values.push_back(ComparableValue(f));   // a wide NUMERIC's every digit, not a double
            }
    const int recNo = RecNo();
    DisableControls();
    ++FScrollEventLock;
    Guarded(
        [&] {
            Close();
            Open();
            if (names.empty()) return;
            while (FRecordCount < recNo && FetchNext(1) > 0) {
            }
            std::string keyFields;
            for (const std::string& name : names) keyFields += (keyFields.empty() ? "" : ";") + name;
            if (!IsEmpty()) ExtLocate(keyFields, values, 0, true, ldFirst, false);
        },
        [&] {
            --FScrollEventLock;
            EnableControls();
        });
}

// ---- The update transaction ----

void TFIBCustomDataSet::StartUpdateTransaction() {
    TFIBTransaction* tr = UpdateTransaction();
    if (tr && !tr->Active() && InSet(FOptions, poStartTransaction)) tr->StartTransaction();
}

void TFIBCustomDataSet::CheckUpdateTransaction() {
    TFIBTransaction* tr = UpdateTransaction();
    if (!tr) RaiseClientError(cecTransactionNotAssigned, {FullName()});
    tr->CheckInTransaction();
}

void TFIBCustomDataSet::AutoCommitUpdate() {
    TFIBTransaction* tr = UpdateTransaction();
    if (!AutoCommit || !tr || !tr->Active()) return;
    if (tr != Transaction() && tr->TimeoutAction != TACommitRetaining)
        tr->Commit();
    else
        tr->CommitRetaining();
}

// ---- Statements for one record ----

void TFIBCustomDataSet::ExecRecordQuery(TFIBQuery& Query, const char* Operation) {
    if (!Query.Prepared()) Query.Prepare();
    const TFIBSQLTypes type = Query.SQLType();
    if (type != SQLUpdate && type != SQLDelete) {
        Query.ExecQuery();
        return;
    }
    // A savepoint lets the statement alone be undone when it reaches rows of other records.
    static const std::string savepoint = "FIB$ONE_RECORD";
    TFIBTransaction* tr = Query.Transaction();
    if (!tr) RaiseClientError(cecTransactionNotAssigned, {ComponentFullName(&Query)});
    if (InSet(Query.Options(), qoStartTransaction) && !tr->Active()) tr->StartTransaction();
    tr->ExecSQLImmediate("SAVEPOINT " + savepoint);
    try {
        Query.ExecQuery();
    } catch (...) {
        try {
            tr->ExecSQLImmediate("ROLLBACK TO SAVEPOINT " + savepoint);
            tr->ExecSQLImmediate("RELEASE SAVEPOINT " + savepoint + " ONLY");
        } catch (...) {
            // The statement's own error is the one to report.
        }
        throw;
    }
    const int64_t rows = Query.GetRowsAffected();
    if (rows > 1) {
        tr->ExecSQLImmediate("ROLLBACK TO SAVEPOINT " + savepoint);
        tr->ExecSQLImmediate("RELEASE SAVEPOINT " + savepoint + " ONLY");
        RaiseClientErrorMsg("%s: the %s of one record reached %d rows and was undone.",
                            {FullName(), Operation, rows});
    }
    tr->ExecSQLImmediate("RELEASE SAVEPOINT " + savepoint + " ONLY");
}

// ---- Delete ----

void TFIBCustomDataSet::CheckRecordChanged(TFIBQuery& Query) {
    const TFIBSQLTypes type = Query.SQLType();
    if (type != SQLUpdate && type != SQLDelete && type != SQLExecProcedure) return;
    if (type == SQLExecProcedure) {
        // Only the RETURNING forms of UPDATE and DELETE: what a procedure changes is its own.
        const std::string text = Query.SQL().Text();
        int pos = 1;
        SkipSpacesAndComments(text, static_cast<int>(text.size()), pos);
        if (!IsKeywordAt("UPDATE", text, pos) && !IsKeywordAt("DELETE", text, pos)) return;
    }
    if (Query.GetRowsAffected() == 0)
        RaiseClientErrorMsg(std::string(SFIBErrorRecordUpdating) + SFIBRecordNotExist + " (%s)", {FullName()});
}

void TFIBCustomDataSet::InternalDeleteRecord(TFIBQuery& Query, TRecordBuffer Buffer) {
    StartUpdateTransaction();
    // Prepared first, so that each value goes in as the type the server described.
    if (&Query == FDeleteQuery.get()) PrepareModifyQuery(2);
    SetQueryParams(Query, Buffer);
    ExecNotedDelete(Query, Buffer);
    // A row the statement missed: with poRefreshAfterDelete the refresh below tells whether it
    // is still there; without it the delete cannot count as done.
    if (!InSet(FOptions, poRefreshAfterDelete)) CheckRecordChanged(Query);
    if (Query.Open()) Query.Next();
    // With poRefreshAfterDelete a row the refresh still finds stays (a trigger may refuse to
    // delete it); otherwise the delete counts as done.
    if (!InSet(FOptions, poRefreshAfterDelete) || !RefreshFromQuery(*FRefreshQuery, Buffer))
        SetRecordStatus(Buffer, cusDeletedApplied);
    WriteRecordToCache(RecordNumberOf(Buffer), Buffer);
    if (!FCachedUpdates) AutoCommitUpdate();
}

void TFIBCustomDataSet::InternalDelete() {
    TRecordBuffer buffer = ActiveBuffer();
    if (!CanDelete()) RaiseClientError(cecCantDelete, {FullName()});
    if (FCachedUpdates) {
        if (RecordStatusOf(buffer) == cusInserted) {
            SetRecordStatus(buffer, cusUninserted);
            --FPendingChangeCount;
        } else {
            SetRecordStatus(buffer, cusDeleted);
            ++FPendingChangeCount;
        }
        MarkChangedSinceApply(buffer);
        WriteRecordToCache(RecordNumberOf(buffer), buffer);
        ++FHiddenCount;
    } else {
        const int hidden = FHiddenCount;
        InternalDeleteRecord(*FDeleteQuery, buffer);
        // The window is fetched again around the deleted row's place.
        if (Limited()) FullRefresh(false, true);
        // A row the refresh still found stays in view and keeps counting; one its refresh
        // found gone is counted already.
        else if (RecordStatusOf(buffer) == cusDeletedApplied && FHiddenCount == hidden) ++FHiddenCount;
    }
    FUpdatesPending = FPendingChangeCount > 0;
}

// ---- What an apply wrote ----

void TFIBCustomDataSet::MarkChangedSinceApply(TRecordBuffer Buffer) {
    if (ApplyMarksOf(Buffer) & AppliedMark) SetApplyMarks(Buffer, WrittenMark);
}

const char* TFIBCustomDataSet::AppliedVersion(int Index) const {
    if (!FRecords) return nullptr;
    const auto found = FAppliedVersions.find(FRecords->PhysicalNoAt(Index));
    return found == FAppliedVersions.end() ? nullptr : found->second.data();
}

bool TFIBCustomDataSet::AwaitsApply(int Index, TRecordBuffer Buffer) const {
    const uint8_t marks = ApplyMarksOf(Buffer);
    if (marks & AppliedMark) return false;
    const TCachedUpdateStatus status = RecordStatusOf(Buffer);
    // An insert deleted after an apply wrote it: the written row is deleted.
    return status == cusModified || status == cusInserted || status == cusDeleted ||
           (status == cusUninserted && (marks & WrittenMark) && AppliedVersion(Index));
}

void TFIBCustomDataSet::SetAppliedVersion(int Index, TRecordBuffer Buffer, bool Wrote) {
    if (!FRecords) return;
    const int32_t physical = FRecords->PhysicalNoAt(Index);
    if (!Wrote && FAppliedVersions.count(physical) && !FAppliedUnwritten.count(physical)) return;
    FAppliedVersions[physical].assign(Buffer, Buffer + FRecordBufferSize);
    if (Wrote)
        FAppliedUnwritten.erase(physical);
    else
        FAppliedUnwritten.insert(physical);
}

void TFIBCustomDataSet::LogAppliedVersion(int Index, TRecordBuffer Buffer) {
    if (const char* version = AppliedVersion(Index)) {
        std::vector<char> applied(version, version + FRecordBufferSize);
        // The streams are the record's own; the applied copy's may be gone.
        for (TField* f : BlobFields())
            std::memcpy(applied.data() + BlobSlotOffset(f), Buffer + BlobSlotOffset(f), BlobStreamSlotSize);
        SetRecordStatus(applied.data(), cusUnmodified);
        SetApplyMarks(applied.data(), 0);
        WriteRecordToCache(Index, applied.data());
        FRecords->SaveToLog(ReduceIndex(Index) + 1);
    }
    WriteRecordToCache(Index, Buffer);
}

bool TFIBCustomDataSet::ColumnDiffers(int Column, const char* A, const char* B) const {
    const bool aNull = NullFlags(A)[Column - 1] != 0, bNull = NullFlags(B)[Column - 1] != 0;
    if (aNull || bNull) return aNull != bNull;
    const TFIBFieldDescr& d = FFieldDescr.Items(Column - 1);
    if (HasTextLength(d)) {
        std::string_view a = StoredText(d, A + d.DataOffset), b = StoredText(d, B + d.DataOffset);
        // The server pads a CHAR with blanks to its length (one of OCTETS with zero bytes): texts
        // apart only by blanks at their end are the same value there. A record keeps the row's
        // padded text, a value set under poTrimCharFields comes trimmed.
        if (d.SqlType == SQL_TEXT && (d.SubType & 0xFF) != csOctets) {
            auto trimmed = [](std::string_view Text) { return Text.substr(0, Text.find_last_not_of(' ') + 1); };
            a = trimmed(a);
            b = trimmed(b);
        }
        return a != b;
    }
    return std::memcmp(A + d.DataOffset, B + d.DataOffset, d.DataSize) != 0;
}

void TFIBCustomDataSet::NoteReadBack(int Index, const char* Before, const char* After) {
    if (!FRecords || Limited() || FUniDirectional || Index < 0) return;
    // Compared with the version from before the first change, as the log keeps it.
    std::vector<char> saved(FRecordBufferSize, 0);
    std::memcpy(saved.data() + 5, FRecords->GetOldBuffer(ReduceIndex(Index) + 1), FRecordBufferSize - 5);
    const int32_t physical = FRecords->PhysicalNoAt(Index);
    TReadBack& noted = FReadBack[physical];
    if (noted.Record.empty()) {
        noted.Record.assign(FRecordBufferSize, 0);
        noted.Columns.assign(static_cast<size_t>(ColumnCount()) + 1, false);
    }
    for (int c = 1; c <= ColumnCount(); ++c) {
        const TFIBFieldDescr& d = FFieldDescr.Items(c - 1);
        // A blob tells its change by its stream.
        if (d.SqlType == SQL_BLOB || d.SqlType == SQL_QUAD || d.SqlType == SQL_ARRAY) continue;
        const bool users = ColumnDiffers(c, Before, saved.data()) && !HoldsReadBack(Before, c);
        if (users || !ColumnDiffers(c, After, Before)) continue;
        NullFlags(noted.Record.data())[c - 1] = NullFlags(After)[c - 1];
        std::memcpy(noted.Record.data() + d.DataOffset, After + d.DataOffset, d.DataSize + (HasTextLength(d) ? 4u : 0u));
        noted.Columns[static_cast<size_t>(c)] = true;
    }
    if (std::find(noted.Columns.begin(), noted.Columns.end(), true) == noted.Columns.end()) FReadBack.erase(physical);
}

bool TFIBCustomDataSet::HoldsReadBack(const char* Record, int Column) const {
    if (FReadBack.empty() || !FRecords || Limited() || FUniDirectional) return false;
    const int32_t number = RecordNumberOf(const_cast<char*>(Record));
    if (number < 0) return false;
    const auto found = FReadBack.find(FRecords->PhysicalNoAt(number));
    if (found == FReadBack.end() || static_cast<size_t>(Column) >= found->second.Columns.size() ||
        !found->second.Columns[static_cast<size_t>(Column)])
        return false;
    return !ColumnDiffers(Column, Record, found->second.Record.data());
}

void TFIBCustomDataSet::ForgetReadBack(int Index) {
    if (!FRecords || Index < 0 || Index >= FRecordCount) return;
    const int32_t physical = FRecords->PhysicalNoAt(Index);
    // What the user set over a read back a rollback took is no longer told apart from the rest.
    if (ReadBackOverRollback(physical) && !FReadOwnWrite.count(physical) && !FShowsRolledBack.count(physical))
        FSetOverOwnWrite.erase(physical);
    FReadBack.erase(physical);
}

std::vector<char> TFIBCustomDataSet::LoggedVersion(int Index) {
    std::vector<char> version(FRecordBufferSize, 0);
    ReadRecordFromCache(Index, version.data(), false);   // its header
    FRecords->ReadRecord(Index + 1, version.data() + 5, true);
    return version;
}

void TFIBCustomDataSet::KeepAppliedOverClose() {
    TFIBTransaction* update = UpdateTransaction();
    // Through another transaction the next open reads the rows as the last commit left them.
    if (!FRecords || !FCachedUpdates || Limited() || FUniDirectional || !update || !update->Active() || update != Transaction()) {
        FAppliedOverClose.clear();
        return;
    }
    if (!FAppliedOverClose.empty() && FWritesLayout != RecordLayout()) FAppliedOverClose.clear();
    // Those kept at an earlier close whose rows this open did not fetch stay kept.
    for (const auto& [physical, version] : FAppliedVersions) {
        // A row the transaction inserted is gone with a rollback: no value of it to make good;
        // one an apply wrote nothing of is as committed.
        if (version.size() < FRecordBufferSize || RecordStatusOf(const_cast<char*>(version.data())) != cusModified ||
            AppliedUnwritten(physical))
            continue;
        std::vector<char> written(version.begin(), version.begin() + FRecordBufferSize);
        for (TField* f : BlobFields()) StoreSlot(written.data() + BlobSlotOffset(f), nullptr);
        FAppliedOverClose.push_back(std::move(written));
    }
    // A record this open read from such a write still shows it at the next open in the same
    // transaction: it stays known, by its values as read (not an edit pending on it).
    for (const int32_t physical : FReadOwnWrite) {
        const int index = FRecords->LogicalIndexOf(physical);
        if (FAppliedVersions.count(physical) || index < 0 || index >= FRecords->RecordCount()) continue;
        std::vector<char> read = LoggedVersion(index);
        for (TField* f : BlobFields()) StoreSlot(read.data() + BlobSlotOffset(f), nullptr);
        FAppliedOverClose.push_back(std::move(read));
    }
    FWritesLayout = RecordLayout();
}

void TFIBCustomDataSet::NoteReadOwnWrite(int Index) {
    const std::vector<TField*>& identity = RowIdentity();
    if (identity.empty() || Limited() || FUniDirectional || FWritesLayout != RecordLayout()) {
        FAppliedOverClose.clear();
        return;
    }
    std::vector<char> fetched(FRecordBufferSize, 0);
    ReadRecordFromCache(Index, fetched.data(), false);
    for (auto it = FAppliedOverClose.begin(); it != FAppliedOverClose.end(); ++it) {
        if (!std::all_of(identity.begin(), identity.end(), [&](TField* f) { return SameRowValue(f, fetched.data(), it->data()); }))
            continue;
        FReadOwnWrite.insert(FRecords->PhysicalNoAt(Index));
        FAppliedOverClose.erase(it);
        return;
    }
}

void TFIBCustomDataSet::NoteSetOverOwnWrite(const char* Record, int Column) {
    if ((FReadOwnWrite.empty() && FShowsRolledBack.empty() && FReadBack.empty()) || State() != dsEdit) return;
    const int32_t physical = PhysicalNumberOf(const_cast<char*>(Record));
    if (physical < 1 || (!FReadOwnWrite.count(physical) && !FShowsRolledBack.count(physical) && !ReadBackOverRollback(physical)))
        return;
    FSetOverOwnWrite[physical].insert(Column);
    if (const auto applied = FAppliedOverRolledBack.find(physical); applied != FAppliedOverRolledBack.end())
        applied->second.SetSince.insert(Column);
}

bool TFIBCustomDataSet::SetOverRolledBack(const char* Record, int Column) const {
    if (FShowsRolledBack.empty()) return false;
    const int32_t physical = PhysicalNumberOf(const_cast<char*>(Record));
    if (!FShowsRolledBack.count(physical)) return false;
    const auto set = FSetOverOwnWrite.find(physical);
    return set != FSetOverOwnWrite.end() && set->second.count(Column) > 0;
}

bool TFIBCustomDataSet::ReadBackOverRollback(int32_t Physical) const {
    const auto found = FReadBack.find(Physical);
    return found != FReadBack.end() && found->second.OverRollback;
}

bool TFIBCustomDataSet::SetOverReadBack(const char* Record, int Column) const {
    if (FReadBack.empty()) return false;
    const int32_t physical = PhysicalNumberOf(const_cast<char*>(Record));
    if (!ReadBackOverRollback(physical)) return false;
    const auto set = FSetOverOwnWrite.find(physical);
    return set != FSetOverOwnWrite.end() && set->second.count(Column) > 0;
}

void TFIBCustomDataSet::ForgetOwnWrites() {
    FReadOwnWrite.clear();
    FShowsRolledBack.clear();
    FSetOverOwnWrite.clear();
    FAppliedOverRolledBack.clear();
    FBodiesAsRead.clear();
}

void TFIBCustomDataSet::ForgetOwnWrite(int Index) {
    if (!FRecords || Index < 0 || Index >= FRecordCount) return;
    const int32_t physical = FRecords->PhysicalNoAt(Index);
    FReadOwnWrite.erase(physical);
    FShowsRolledBack.erase(physical);
    FSetOverOwnWrite.erase(physical);
    FAppliedOverRolledBack.erase(physical);
    std::erase_if(FBodiesAsRead, [&](const auto& body) { return body.first.first == physical; });
}

std::optional<TFIBCustomDataSet::TAppliedOverRolledBack> TFIBCustomDataSet::NoteAppliedOverRolledBack(int Index, bool ReadBack) {
    if (!FRecords || Index < 0 || Index >= FRecordCount) return std::nullopt;
    const int32_t physical = FRecords->PhysicalNoAt(Index);
    if (!FShowsRolledBack.count(physical)) return std::nullopt;
    std::optional<TAppliedOverRolledBack> before;
    if (const auto found = FAppliedOverRolledBack.find(physical); found != FAppliedOverRolledBack.end()) before = found->second;
    FAppliedOverRolledBack[physical] = TAppliedOverRolledBack{ReadBack, {}};
    return before;
}

void TFIBCustomDataSet::UndoAppliedOverRolledBack(int Index, const std::optional<TAppliedOverRolledBack>& Before) {
    if (!FRecords || Index < 0 || Index >= FRecordCount) return;
    const int32_t physical = FRecords->PhysicalNoAt(Index);
    if (Before)
        FAppliedOverRolledBack[physical] = *Before;
    else
        FAppliedOverRolledBack.erase(physical);
}

void TFIBCustomDataSet::SettleOwnWrite(int Index, bool Unchanged) {
    if (!FRecords || Index < 0 || Index >= FRecordCount) return;
    const int32_t physical = FRecords->PhysicalNoAt(Index);
    const auto applied = FShowsRolledBack.count(physical) ? FAppliedOverRolledBack.find(physical) : FAppliedOverRolledBack.end();
    if (applied == FAppliedOverRolledBack.end() || applied->second.ReadBack) {
        if (Unchanged) {
            ForgetOwnWrite(Index);
        } else if (applied != FAppliedOverRolledBack.end()) {
            // The change since stays pending, compared with the version the apply wrote.
            FShowsRolledBack.erase(physical);
            FSetOverOwnWrite.erase(physical);
        }
        return;
    }
    if (applied->second.SetSince.empty())
        FSetOverOwnWrite.erase(physical);
    else
        FSetOverOwnWrite[physical] = applied->second.SetSince;
    if (Unchanged) std::erase_if(FBodiesAsRead, [&](const auto& body) { return body.first.first == physical; });
}

void TFIBCustomDataSet::ForgetAppliedVersion(int Index) {
    if (!FRecords) return;
    const int32_t physical = FRecords->PhysicalNoAt(Index);
    FAppliedVersions.erase(physical);
    FAppliedUnwritten.erase(physical);
}

void TFIBCustomDataSet::ForgetApplied() {
    FAppliedVersions.clear();
    FAppliedOverRolledBack.clear();
    FAppliedUnwritten.clear();
    if (!FRecords) return;
    std::vector<char> record(FRecordBufferSize, 0);
    for (int i = 0; i < FRecordCount; ++i) {
        ReadRecordFromCache(i, record.data(), false);
        if (!ApplyMarksOf(record.data())) continue;
        SetApplyMarks(record.data(), 0);
        WriteRecordToCache(i, record.data());
    }
}

// ---- Cancelling cached changes ----

void TFIBCustomDataSet::CancelUpdates() {
    // What an apply wrote in the update transaction is the server's once that commits: undone
    // here, the record would show values the row no longer holds, marked unchanged.
    if (FCachedUpdates && FRecords) {
        bool applied = !FAppliedVersions.empty();
        std::vector<char> record(FRecordBufferSize, 0);
        for (int i = 0; !applied && i < FRecordCount; ++i) {
            ReadRecordFromCache(i, record.data(), false);
            applied = ApplyMarksOf(record.data()) != 0;
        }
        if (applied)
            RaiseClientErrorMsg("%s: CancelUpdates cannot undo what an apply wrote; roll the update transaction back, or "
                                "commit it and mark the cache committed, first",
                                {FullName()});
    }
    DisableControls();
    Guarded(
        [&] {
            if (State() == dsEdit || State() == dsInsert) Cancel();
            // Every change counts, one the pending count missed (a blob-only edit) too.
            // The records to give back their values, by their place in the cache's memory: a
            // kept sort moves each as it gets them.
            std::vector<int32_t> changed;
            if (FCachedUpdates && FRecords) {
                std::vector<char> record(FRecordBufferSize, 0);
                for (int i = 0; i < FRecordCount; ++i) {
                    ReadRecordFromCache(i, record.data(), false);
                    const TCachedUpdateStatus status = RecordStatusOf(record.data());
                    if (status == cusInserted) {
                        SetRecordStatus(record.data(), cusUninserted);
                        WriteRecordToCache(i, record.data());
                        ++FHiddenCount;
                    } else if (status == cusModified || status == cusDeleted) {
                        changed.push_back(FRecords->PhysicalNoAt(ReduceIndex(i)));
                    }
                }
                for (const int32_t physical : changed) {
                    const int i = FRecords->LogicalIndexOf(physical);
                    if (i < 0 || i >= FRecordCount) continue;
                    ReadRecordFromCache(i, record.data(), false);
                    const bool deleted = RecordStatusOf(record.data()) == cusDeleted;
                    const std::vector<TField*> blobs = BlobFields();
                    std::vector<TFIBBlobStream*> streams;
                    for (TField* f : blobs) streams.push_back(BlobSlot(record.data(), f));
                    // The version from before the first change, also of a record edited and
                    // then deleted; a deleted record is shown again.
                    FRecords->RestoreFromOld(ReduceIndex(i) + 1);
                    ReadRecordFromCache(i, record.data(), false);
                    // A body left alone names the blob the saved version names: a read back
                    // since (an apply that was rolled back) may have moved its stream to a later
                    // body of the row. A version saved before its stream was made takes the
                    // record's stream: it may hold the body that version names.
                    for (size_t k = 0; k < blobs.size(); ++k) {
                        TField* f = blobs[k];
                        TFIBBlobStream* stream = BlobSlot(record.data(), f);
                        if (!stream && streams[k]) {
                            stream = streams[k];
                            StoreSlot(record.data() + BlobSlotOffset(f), stream);
                        }
                        if (!stream) continue;
                        // A body set since is undone first: the body it then returns to may be
                        // one a read back took since, not the one read.
                        if (stream->Modified()) stream->RestoreAcceptedBody();
                        // (A body written and not read back since has no stored id; a null
                        // blob, read back so, has none either and goes back like a stored one.)
                        ISC_QUAD id{};
                        if (!NullFlags(record.data())[f->FieldNo() - 1])
                            std::memcpy(&id, record.data() + FFieldDescr.Items(f->FieldNo() - 1).DataOffset, sizeof id);
                        // The body first read under the version's id, kept when a read back moved
                        // the stream away from it: what the stream holds under that id now may be
                        // a later read's (the server reuses ids), and a temporary id names another
                        // body once its transaction ended.
                        if (RestoreBodyAsRead(FBodiesAsRead, physical, f, *stream, &id)) continue;
                        // A version whose blob was null names no body: whatever the stream holds
                        // came with a read back since (a temporary id of the row's later blob).
                        if (NullFlags(record.data())[f->FieldNo() - 1]) {
                            if (!IsNullBlobID(stream->BlobID()) || stream->BlobSize() != 0) stream->Reset(ISC_QUAD{});
                            continue;
                        }
                        const bool nullBlob = IsNullBlobID(stream->BlobID()) && stream->Loaded() && stream->BlobSize() == 0;
                        if (!IsStoredBlobID(stream->BlobID()) && !nullBlob) continue;
                        if (!SameBlobID(id, stream->BlobID())) stream->Reset(id);
                    }
                    ProcessBlobStreams(record.data(), BlobsBackToStored, nullptr);
                    SetRecordStatus(record.data(), cusUnmodified);
                    WriteRecordToCache(i, record.data());
                    if (deleted) --FHiddenCount;
                    ResortReverted(physical);
                }
            }
            FPendingChangeCount = 0;
            FUpdatesPending = false;
            ForgetApplied();
            FReadBack.clear();
            // The records still show what they showed before their changes: one read from the
            // transaction's own write, or from one a rollback took since, still does. Only what
            // the user set on them is undone.
            FSetOverOwnWrite.clear();
            FBodiesAsRead.clear();
            KeepCurrentIfShown();
            if (FRecords) FRecords->ClearLog();
        },
        [&] { EnableControls(); });
}

// Kept sorted: a record just given back its values goes where they belong. The sorted search
// needs the others in order, so each record is moved as soon as its values change.
void TFIBCustomDataSet::ResortReverted(int32_t Physical) {
    if (!Active() || !IsSorted() || !InSet(FOptions, poKeepSorting) || Limited()) return;
    if (const int index = FRecords->LogicalIndexOf(Physical); index >= 0) ResortRecord(index);
}

void TFIBCustomDataSet::KeepCurrentIfShown() {
    if (!Active()) return;
    std::vector<char> current(FRecordBufferSize, 0);
    const bool keep = FCurrentRecord >= 0 && FCurrentRecord < FRecordCount &&
                      (ReadRecordFromCache(FCurrentRecord, current.data(), false), IsVisibleRecord(current.data()));
    if (keep)
        Resync({});
    else
        First();
}

// ---- What the update transaction wrote ----

int32_t TFIBCustomDataSet::PhysicalNumberOf(TRecordBuffer Buffer) const {
    if (!Buffer || !FRecords || Limited() || FUniDirectional) return -1;
    const int32_t number = RecordNumberOf(Buffer);
    return number < 0 ? -1 : FRecords->PhysicalNoAt(number);
}

TFIBCustomDataSet::TWriteNote TFIBCustomDataSet::NoteStatementsWrite(TRecordBuffer Buffer, bool Inserting, bool Deleting) {
    const int32_t physical = PhysicalNumberOf(Buffer);
    TWriteNote note;
    if (!FCachedUpdates && physical >= 1 && !FWrittenInUpdateTr.count(physical))
        note = {physical, FReadBesideUpdateTr.count(physical) > 0, FReadPastUpdateSnapshot.count(physical) > 0};
    if (Buffer && (FCachedUpdates || physical < 1)) note.RowsNoted = FWrittenRows.size();
    NoteWriteInUpdateTransaction(Buffer, Inserting, Deleting);
    return note;
}

void TFIBCustomDataSet::TakeBackWriteNote(const TWriteNote& Note) {
    if (Note.RowsNoted < FWrittenRows.size()) FWrittenRows.resize(Note.RowsNoted);
    if (Note.Physical < 1) return;
    FWrittenInUpdateTr.erase(Note.Physical);
    FWrittenOverEndedRead.erase(Note.Physical);
    if (Note.Beside) FReadBesideUpdateTr.insert(Note.Physical);
    if (Note.PastSnapshot) FReadPastUpdateSnapshot.insert(Note.Physical);
    if (FFirstWrite == Note.Physical) FFirstWrite = -1;
}

void TFIBCustomDataSet::ExecNotedDelete(TFIBQuery& Query, TRecordBuffer Buffer) {
    const TWriteNote note = NoteStatementsWrite(Buffer, false, true);
    try {
        ExecRecordQuery(Query, "delete");
    } catch (...) {
        TakeBackWriteNote(note);
        throw;
    }
}

void TFIBCustomDataSet::NoteWriteInUpdateTransaction(TRecordBuffer Buffer, bool Inserting, bool Deleting) {
    FUpdateTrWrote = true;
    const int32_t physical = PhysicalNumberOf(Buffer);
    // Cached updates, and a record the cache keeps by no number of its own (the limited cache:
    // its slots take other rows as the window moves): the record as its statement writes it,
    // found again by its row's key (an insert too: with AutoCommit its commit comes before the
    // apply keeps an applied version).
    if (Buffer && (FCachedUpdates || physical < 1)) {
        TCachedUpdateStatus status = RecordStatusOf(Buffer);
        if (!FCachedUpdates) status = Deleting ? cusDeleted : Inserting ? cusInserted : cusModified;
        std::unique_ptr<char[]> old;
        if (status == cusModified || status == cusDeleted) {
            old = GetOldRecordBuffer(RecordNumberOf(Buffer));
            const std::vector<TField*> identity = FindingFields();
            if (old && std::all_of(identity.begin(), identity.end(), [&](TField* f) { return SameRowValue(f, old.get(), Buffer); }))
                old.reset();
        }
        // The first write of the row in the transaction: what a rollback gives back.
        std::vector<char> before;
        if (!FCachedUpdates && !Inserting) {
            const std::unique_ptr<char[]> saved = GetOldRecordBuffer(RecordNumberOf(Buffer));
            if (saved && !WrittenRowOf(saved.get())) before.assign(saved.get(), saved.get() + FRecordBufferSize);
        }
        // A key changed: the row under the one it had (the record's saved version) is gone. So
        // is it for a delete of a record whose key an edit changed since: its statement finds
        // the row by that key.
        if (old) {
            FWrittenRows.push_back({std::vector<char>(old.get(), old.get() + FRecordBufferSize), {}});
            SetRecordStatus(FWrittenRows.back().Written.data(), cusDeleted);
        }
        FWrittenRows.push_back({std::vector<char>(Buffer, Buffer + FRecordBufferSize), std::move(before)});
        SetRecordStatus(FWrittenRows.back().Written.data(), status);
    }
    const bool beside = FReadBesideUpdateTr.erase(physical) > 0;
    FReadPastUpdateSnapshot.erase(physical);
    if (FCachedUpdates || physical < 1 || FWrittenInUpdateTr.count(physical)) return;
    // Before the statement the cache still holds the record as it was read (or last committed).
    // A record read through the read transaction after the update transaction wrote (a reopen
    // since) may be a row that transaction wrote already: what it reads is its own write, not
    // what the last commit left, so the ids the record was read with stay the committed ones.
    if (!Inserting) {
        FRecords->SaveToLog(RecordNumberOf(Buffer) + 1);
        FFirstWrite = beside ? -1 : physical;
        if (FRowsOfEndedTransaction) FWrittenOverEndedRead.insert(physical);
    }
    FWrittenInUpdateTr[physical] = Inserting;
}

const TFIBCustomDataSet::TWrittenRow* TFIBCustomDataSet::WrittenRowOf(const char* Record) {
    const std::vector<TField*> identity = FindingFields();
    if (identity.empty()) return nullptr;
    for (const TWrittenRow& row : FWrittenRows) {
        if (row.Written.size() < FRecordBufferSize || RecordStatusOf(const_cast<char*>(row.Written.data())) == cusDeleted) continue;
        if (std::all_of(identity.begin(), identity.end(), [&](TField* f) { return SameRowValue(f, Record, row.Written.data()); }))
            return &row;
    }
    return nullptr;
}

void TFIBCustomDataSet::RestoreWrittenRows() {
    if (FCachedUpdates || !Limited() || FWrittenRows.empty() || !FRecords || !Active()) return;
    // A row the transaction deleted, or moved to another key, left the window: it is the
    // server's again, at its place in the order.
    const bool taken = std::any_of(FWrittenRows.begin(), FWrittenRows.end(), [](const TWrittenRow& Row) {
        return RecordStatusOf(const_cast<char*>(Row.Written.data())) == cusDeleted;
    });
    std::vector<char> record(FRecordBufferSize, 0);
    bool changed = false;
    std::vector<int> gone;
    for (int position = FWindow.First; FWindow.First >= 0 && position <= FWindow.Last; ++position) {
        ReadRecordFromCache(position, record.data(), false);
        if (RecordStatusOf(record.data()) == cusDeletedApplied) continue;
        const TWrittenRow* row = WrittenRowOf(record.data());
        if (!row) continue;
        if (row->Before.size() < FRecordBufferSize) {
            // The row is gone with the transaction.
            gone.push_back(position);
            continue;
        }
        // The streams the record holds stand for what the transaction wrote: the version before
        // names its blobs by their committed ids, read again when shown.
        std::memcpy(record.data() + 5, row->Before.data() + 5, FRecordBufferSize - 5);
        for (TField* f : BlobFields()) StoreSlot(record.data() + BlobSlotOffset(f), nullptr);
        SetRecordStatus(record.data(), cusUnmodified);
        WriteRecordToCache(position, record.data());
        changed = true;
    }
    // The window holds the rows after such a row one place up (it shows no hidden record).
    for (auto it = gone.rbegin(); it != gone.rend(); ++it) {
        for (int position = *it; position < FWindow.Last; ++position) {
            ReadRecordFromCache(position + 1, record.data(), false);
            WriteRecordToCache(position, record.data());
        }
        // The slot left behind names streams a record of the window holds now: a row fetched
        // into it must not free them.
        ReadRecordFromCache(FWindow.Last, record.data(), false);
        for (TField* f : BlobFields()) StoreSlot(record.data() + BlobSlotOffset(f), nullptr);
        WriteRecordToCache(FWindow.Last, record.data());
        if (FCurrentRecord > *it || FCurrentRecord > FWindow.Last - 1) --FCurrentRecord;
        if (--FWindow.Last < FWindow.First) FWindow.First = FWindow.Last = FCurrentRecord = -1;
        FRecordCount = FWindow.First < 0 ? 0 : FWindow.Last - FWindow.First + 1;
        changed = true;
    }
    if (changed && State() == dsBrowse) Resync(0);
    if (taken && State() == dsBrowse) {
        ReadWindowAgainOverRollback();
        Resync(0);
    }
}

void TFIBCustomDataSet::ReadWindowAgainOverRollback() {
    // The window is read again around the current record, as the rows are now. Where its
    // transaction ended with the rollback (the only one, kept open over its end), through the
    // data set's own read-committed one: it sees what the rollback left committed, as the next
    // transaction would, and the user's own start of that transaction stays his. The window's
    // statements go back to their transaction, closed: a move past the window reads on there.
    TFIBTransaction* read = Transaction();
    if (!read) return;
    TFIBTransaction* through = read->Active() ? nullptr : SeeingTransaction();
    // Read so, every row is as committed: none is left to read again as such (the next read
    // transaction sees every commit before it too).
    if (through) FCommittedUnseen.clear();
    TFIBQuery& first = FirstRowsQuery();
    std::vector<TFIBQuery*> statements = {FSelectPartQuery.get(), FSelectPartDescQuery.get()};
    if (&first != FSelectQuery.get()) statements.push_back(&first);
    if (FCurrentSelect && FCurrentSelect->Open()) FCurrentSelect->Close();
    Guarded(
        [&] {
            for (TFIBQuery* q : statements)
                if (q && through) q->SetTransaction(through);
            TRecordBuffer active = IsEmpty() ? nullptr : ActiveBuffer();
            if (active) {
                int position = RecordNumberOf(active) + 1;
                RefetchWindow(*FRefreshQuery, position, true, false);
            } else if (&first != FSelectQuery.get()) {
                // Nothing left to read around: the first rows.
                if (!first.Prepared()) first.Prepare();
                first.Params().AssignValues(FSelectQuery->Params());
                first.ExecQuery();
                FCurrentSelect = &first;
                ResetWindow(true);
                FCurrentRecord = -1;
                FillWindowBeforeTheEnd();
            }
            FreeOwnedStreams();
        },
        [&] {
            for (TFIBQuery* q : statements) {
                if (!q || !through) continue;
                if (q->Open()) q->Close();
                q->SetTransaction(read);
            }
            if (through && FSeeingTr && FSeeingTr->Active()) FSeeingTr->Commit();
        });
}

void TFIBCustomDataSet::NoteLockInUpdateTransaction(TRecordBuffer Buffer) {
    NoteWriteInUpdateTransaction(nullptr, false);
    // Beside a snapshot the row is then read again as committed once the lock commits: another
    // user's commit before the lock, which the edit read again, must not give way to the
    // snapshot's older values. The record as it was before the lock is what a rollback gives
    // back: a note with no earlier version stands for a row the transaction inserted, which the
    // rollback takes out of the limited cache's window.
    if (Buffer) {
        std::vector<char> record(Buffer, Buffer + FRecordBufferSize);
        std::vector<char> before = record;
        FWrittenRows.push_back({std::move(record), std::move(before)});
    }
}

void TFIBCustomDataSet::EndOfUpdateTransaction(bool Committed) {
    if (Committed) NoteCommittedUnseen();
    else RestoreWrittenRows();
    FWrittenRows.clear();
    FUpdateTrWrote = false;
    FReadBesideUpdateTr.clear();
    // Records whose version before the writes the read transaction gave (read beside them).
    std::set<int32_t> versionReadBeside;
    for (const auto& [physical, write] : FBesideWrites) versionReadBeside.insert(physical);
    EndOfBesideWrites(Committed);
    FFirstWrite = -1;
    FWritesOverClose.clear();
    FAppliedOverClose.clear();
    // A record read from the transaction's own write shows, after a rollback, what the row no
    // longer holds; after a commit, what it holds.
    if (!Committed)
        for (auto& [physical, readBack] : FReadBack) readBack.OverRollback = true;
    for (const int32_t physical : std::exchange(FReadOwnWrite, {})) {
        if (!Committed)
            FShowsRolledBack.insert(physical);
        else if (!FShowsRolledBack.count(physical))
            FSetOverOwnWrite.erase(physical);
    }
    if (auto readAgain = std::exchange(FReadAgainAtEdit, {}); FCachedUpdates) {
        if (Committed) {
            KeepReadAgainAsCommitted(readAgain);
        } else {
            // A Refresh's read there is taken back too (an edit's since noted first).
            readAgain.merge(FReadAgainAtRefresh);
            UndoReadAgainAtEdit(readAgain);
        }
    }
    FReadAgainAtRefresh.clear();
    const auto committedIds = std::exchange(FCommittedBlobIDs, {});
    // Cached updates keep them for CancelUpdates.
    const TBodiesAsRead asRead = FCachedUpdates ? TBodiesAsRead{} : std::exchange(FBodiesAsRead, {});
    FWrittenOverEndedRead.clear();
    if (FWrittenInUpdateTr.empty()) return;
    const std::map<int32_t, bool> written = std::exchange(FWrittenInUpdateTr, {});
    if (!FRecords || FCachedUpdates) return;
    if (!Committed && Active()) {
        DisableControls();
        Guarded(
            [&] {
                std::vector<char> current(FRecordBufferSize, 0), stored(FRecordBufferSize, 0);
                const bool browsing = State() == dsBrowse;
                for (const auto& [physical, inserted] : written) {
                    const int index = FRecords->LogicalIndexOf(physical);
                    if (index < 0 || index >= FRecordCount) continue;
                    ReadRecordFromCache(index, current.data(), false);
                    const bool hidden = RecordStatusOf(current.data()) == cusDeletedApplied;
                    if (inserted) {
                        // The row is gone with the transaction.
                        if (hidden) continue;
                        SetRecordStatus(current.data(), cusDeletedApplied);
                        ++FHiddenCount;
                        WriteRecordToCache(index, current.data());
                        continue;
                    }
                    // The version kept before the first write; the record's own streams stand
                    // for the blobs that version names again.
                    std::memcpy(stored.data(), current.data(), 5);
                    FRecords->ReadRecord(index + 1, stored.data() + 5, true);
                    for (TField* f : BlobFields()) {
                        TFIBBlobStream* stream = BlobSlot(current.data(), f);
                        StoreSlot(stored.data() + BlobSlotOffset(f), stream);
                        const TFIBFieldDescr& d = FFieldDescr.Items(f->FieldNo() - 1);
                        TakeCommittedBlobID(stored.data(), physical, f, committedIds);
                        ISC_QUAD id{};
                        if (!NullFlags(stored.data())[f->FieldNo() - 1]) std::memcpy(&id, stored.data() + d.DataOffset, sizeof id);
                        if (!stream) {
                            // A record read again by a reopen since, its memo not read there: the
                            // body read before the first write comes back with the version too
                            // (its id may name no body any more, and the row another user's).
                            const auto read = asRead.find({physical, f->FieldNo()});
                            if (IsNullBlobID(id) || read == asRead.end() ||
                                std::none_of(read->second.begin(), read->second.end(),
                                             [&](const auto& Body) { return Body.second && SameBlobID(Body.first, id); }))
                                continue;
                            stream = NewBlobStream(f, id);
                            StoreSlot(stored.data() + BlobSlotOffset(f), stream);
                            RestoreBodyAsRead(asRead, physical, f, *stream);
                            continue;
                        }
                        // A body the stream holds for that very id stays: the row the rollback
                        // took (one this transaction inserted, read again) may have been its
                        // only copy. A body read under that id before the first write is the one
                        // the version names, also where the stream holds another under the same
                        // number: a temporary id is counted per transaction, and the blob a post
                        // of this transaction wrote may have got the number of the read's.
                        // A temporary id a read-committed read transaction gave (such a reader
                        // reads every row itself) names a body there: a body noted under the
                        // same number may be one the update transaction read (each transaction
                        // counts its own), so it is read again there.
                        TFIBTransaction* read = Transaction();
                        if (versionReadBeside.count(physical) && !IsStoredBlobID(id) && !IsNullBlobID(id) && read &&
                            read != UpdateTransaction() && read->Active() && ReadsCommitted(*read)) {
                            stream->Reset(id);
                            try {
                                stream->LoadThrough(read);
                                continue;
                            } catch (const EFIBError&) {
                                // Gone there: the body read before the first write, below.
                                stream->Reset(id);
                            }
                            RestoreBodyAsRead(asRead, physical, f, *stream);
                            continue;
                        }
                        if (!stream->Modified() && std::memcmp(&id, &stream->BlobID(), sizeof id) == 0) {
                            RestoreBodyAsRead(asRead, physical, f, *stream, &id);
                            continue;
                        }
                        stream->Reset(id);
                        // The body read before the first write, where its id may be gone.
                        RestoreBodyAsRead(asRead, physical, f, *stream);
                    }
                    SetRecordStatus(stored.data(), cusUnmodified);
                    if (hidden) --FHiddenCount;
                    WriteRecordToCache(index, stored.data());
                    if (browsing) ResortReverted(physical);
                }
                if (browsing) KeepCurrentIfShown();
            },
            [&] { EnableControls(); });
    }
    FRecords->ClearLog();
}

void TFIBCustomDataSet::KeepBodiesARollbackTakes(TFIBTransaction* Tr) {
    // A temporary id is a text blob the server transliterated for a read of this transaction: a
    // later read finds the body again by the refresh statement only where the row is still
    // there, not where the rollback takes it (one the transaction wrote, read again by a reopen).
    // Through another read transaction the records' ids outlive the update transaction.
    if (FCachedUpdates || !FRecords || !Active() || !Tr || Tr != Transaction() || !Tr->Active() || !Database() ||
        !InSet(FOptions, poDontCloseAfterEndTransaction))
        return;
    std::vector<char> current(FRecordBufferSize, 0), stored(FRecordBufferSize, 0);
    for (const auto& [physical, inserted] : FWrittenInUpdateTr) {
        const int index = FRecords->LogicalIndexOf(physical);
        if (inserted || index < 0 || index >= FRecordCount) continue;
        ReadRecordFromCache(index, current.data(), false);
        // The version the rollback returns to, with the ids it takes there.
        std::memcpy(stored.data(), current.data(), 5);
        FRecords->ReadRecord(index + 1, stored.data() + 5, true);
        bool made = false;
        for (TField* f : BlobFields()) {
            TakeCommittedBlobID(stored.data(), physical, f, FCommittedBlobIDs);
            const int column = f->FieldNo() - 1;
            ISC_QUAD id{};
            if (!NullFlags(stored.data())[column]) std::memcpy(&id, stored.data() + FFieldDescr.Items(column).DataOffset, sizeof id);
            if (IsNullBlobID(id) || IsStoredBlobID(id)) continue;
            // A version read in a transaction since ended names that transaction's ids, whose
            // numbers here name other bodies, or none: its body is the one the edit kept as read
            // (see FBodiesAsRead), or the row's, found again once read (a row committed before
            // this transaction stays).
            if (FWrittenOverEndedRead.count(physical)) continue;
            TFIBBlobStream* stream = BlobSlot(current.data(), f);
            try {
                if (!stream) {
                    // The record gets the stream the rollback then finds holding the body.
                    stream = NewBlobStream(f, id);
                    StoreSlot(current.data() + BlobSlotOffset(f), stream);
                    made = true;
                }
                if (!stream->Modified() && SameBlobID(stream->BlobID(), id)) {
                    stream->LoadThrough(Tr);
                    continue;
                }
                // The stream holds what the transaction wrote since: the body read goes with the
                // ones the edit kept (see FBodiesAsRead).
                auto& bodies = FBodiesAsRead[{physical, f->FieldNo()}];
                const auto kept = std::find_if(bodies.begin(), bodies.end(), [&](const auto& Body) { return SameBlobID(Body.first, id); });
                if (kept != bodies.end() && kept->second) continue;
                std::string body = ReadBlobBody(*Database(), *Tr, id);
                if (kept != bodies.end())
                    kept->second = std::move(body);
                else
                    bodies.emplace_back(id, std::move(body));
            } catch (const EFIBError&) {
                // The rollback goes on: the body is looked for again when it is read.
            }
        }
        if (made) WriteRecordToCache(index, current.data());
    }
}

void TFIBCustomDataSet::TakeCommittedBlobID(char* Stored, int32_t Physical, TField* Field,
                                            const std::map<std::pair<int32_t, int>, ISC_QUAD>& Ids) {
    // A blob the writes left alone is the one the committed row holds: another user may have
    // replaced the one the record was read with.
    const auto taken = Ids.find({Physical, Field->FieldNo()});
    if (taken == Ids.end()) return;
    NullFlags(Stored)[Field->FieldNo() - 1] = IsNullBlobID(taken->second) ? 1 : 0;
    std::memcpy(Stored + FFieldDescr.Items(Field->FieldNo() - 1).DataOffset, &taken->second, sizeof(ISC_QUAD));
}

std::string TFIBCustomDataSet::RecordLayout() {
    std::string layout = std::to_string(FRecordBufferSize);
    for (int i = 0; i < FFieldDescr.Count(); ++i) {
        const TFIBFieldDescr& d = FFieldDescr.Items(i);
        layout += ';' + d.RelationName + '.' + d.SqlName + ':' + std::to_string(d.SqlType) + ',' + std::to_string(d.Scale) + ',' +
                  std::to_string(d.SubType) + ',' + std::to_string(d.DataSize) + '@' + std::to_string(d.DataOffset) + '/' +
                  std::to_string(d.StringIndex);
    }
    return layout;
}

void TFIBCustomDataSet::KeepWritesOverClose() {
    if (!FRecords) return;
    TFIBTransaction* update = UpdateTransaction();
    // Through another transaction the next open reads the rows as they were before the writes
    // (a row the transaction inserted not at all): known by that version, such a record is what a
    // rollback returns to, and a write of it is not the row's first.
    const bool beside = update && update != Transaction();
    if (!update || !update->Active() || (FCachedUpdates && !beside)) {
        FWritesOverClose.clear();
        return;
    }
    // A row written, deleted or given another key, read through another transaction, shows as
    // committed: what the transaction holds of it is kept too, for its commit.
    auto keepBeside = [&](TWriteOverClose& Kept, int32_t Physical, const char* Current) {
        // Under cached updates a change the record holds that no apply wrote (a key the user set)
        // goes with the close: the transaction still holds the row as its apply wrote it, also
        // where the record was read again there since (as an edit began).
        const TCachedUpdateStatus status = RecordStatusOf(const_cast<char*>(Current));
        const bool pending = FCachedUpdates && status != cusUnmodified && status != cusDeletedApplied;
        // Known from an earlier open, unless the record was written or read again since.
        if (const auto known = FBesideWrites.find(Physical);
            known != FBesideWrites.end() && (FReadBesideUpdateTr.count(Physical) || pending)) {
            Kept.AsWritten = known->second.AsWritten;
            Kept.Deleted = known->second.Deleted;
        } else {
            Kept.Deleted = RecordStatusOf(const_cast<char*>(Current)) == cusDeletedApplied;
            if (!Kept.Deleted) Kept.AsWritten.assign(Current, Current + FRecordBufferSize);
        }
    };
    // Those kept at an earlier close whose rows this open did not fetch stay kept.
    std::vector<char> current(FRecordBufferSize, 0);
    std::vector<TWriteOverClose> kept;
    if (FCachedUpdates) {
        // What applies of the transaction wrote (an insert it does not show), and what an earlier
        // open knew so.
        std::set<int32_t> physicals;
        for (const auto& [physical, version] : FAppliedVersions)
            if (version.size() >= FRecordBufferSize && RecordStatusOf(const_cast<char*>(version.data())) != cusInserted &&
                RecordStatusOf(const_cast<char*>(version.data())) != cusUninserted && !AppliedUnwritten(physical))
                physicals.insert(physical);
        for (const auto& [physical, written] : FBesideWrites) physicals.insert(physical);
        for (const int32_t physical : physicals) {
            const int index = FRecords->LogicalIndexOf(physical);
            if (index < 0 || index >= FRecordCount) continue;
            TWriteOverClose one{LoggedVersion(index), {}, true, {}, false, false, {}};
            if (const auto applied = FAppliedVersions.find(physical); applied != FAppliedVersions.end()) {
                one.Deleted = RecordStatusOf(applied->second.data()) == cusDeleted;
                if (!one.Deleted) one.AsWritten = applied->second;
            } else {
                ReadRecordFromCache(index, current.data(), false);
                keepBeside(one, physical, current.data());
            }
            kept.push_back(std::move(one));
        }
    } else {
        for (const auto& [physical, inserted] : FWrittenInUpdateTr) {
            const int index = FRecords->LogicalIndexOf(physical);
            if (index < 0 || index >= FRecordCount || (beside && inserted)) continue;
            ReadRecordFromCache(index, current.data(), false);
            // A row it deleted is not read again through the transaction itself.
            if (!beside && RecordStatusOf(current.data()) == cusDeletedApplied) continue;
            TWriteOverClose one{current, {}, beside, {}, false, FWrittenOverEndedRead.count(physical) > 0, {}};
            if (!inserted) {
                one.Stored = LoggedVersion(index);
                if (one.StoredOfEndedRead)
                    for (const auto& [key, bodies] : FBodiesAsRead)
                        if (key.first == physical) one.BodiesAsRead[key.second] = bodies;
                for (TField* f : BlobFields()) TakeCommittedBlobID(one.Stored.data(), physical, f, FCommittedBlobIDs);
                if (beside) {
                    one.Written = one.Stored;
                    keepBeside(one, physical, current.data());
                }
            }
            kept.push_back(std::move(one));
        }
    }
    // The streams go with the close.
    for (TWriteOverClose& one : kept) {
        for (std::vector<char>* record : {&one.Written, &one.Stored, &one.AsWritten})
            if (!record->empty())
                for (TField* f : BlobFields()) StoreSlot(record->data() + BlobSlotOffset(f), nullptr);
        FWritesOverClose.push_back(std::move(one));
    }
    FWritesLayout = RecordLayout();
}

void TFIBCustomDataSet::TakeBackWriteOverClose(int Index) {
    // Read through another transaction, such a row must be known again for the commit to come
    // (see NoteCommittedUnseen), also where the data set knows no key.
    const bool beside =
        std::any_of(FWritesOverClose.begin(), FWritesOverClose.end(), [](const TWriteOverClose& Kept) { return Kept.Beside; });
    const std::vector<TField*> identity = beside ? FindingFields() : RowIdentity();
    if (identity.empty() || Limited() || FUniDirectional) {
        FWritesOverClose.clear();
        return;
    }
    std::vector<char> fetched(FRecordBufferSize, 0);
    ReadRecordFromCache(Index, fetched.data(), false);
    for (auto it = FWritesOverClose.begin(); it != FWritesOverClose.end(); ++it) {
        if (!std::all_of(identity.begin(), identity.end(),
                         [&](TField* f) { return SameRowValue(f, fetched.data(), it->Written.data()); }))
            continue;
        const int32_t physical = FRecords->PhysicalNoAt(Index);
        if (physical < 1) return;
        if (it->Beside) {
            if (!FCachedUpdates) FRecords->SaveToLog(Index + 1);
            FBesideWrites[physical] = {std::move(it->AsWritten), it->Deleted, fetched};
            // A row the transaction deleted stays out of view: a rollback shows it again.
            if (it->Deleted) {
                SetRecordStatus(fetched.data(), cusDeletedApplied);
                WriteRecordToCache(Index, fetched.data());
                ++FHiddenCount;
            }
        } else if (!it->Stored.empty()) {
            // The log takes the version from before the first write; the record keeps the row
            // as read.
            FRecords->WriteRecord(Index + 1, it->Stored.data() + 5, false);
            FRecords->SaveToLog(Index + 1);
            FRecords->WriteRecord(Index + 1, fetched.data() + 5, false);
        }
        if (!FCachedUpdates) FWrittenInUpdateTr[physical] = !it->Beside && it->Stored.empty();
        if (!FCachedUpdates && it->StoredOfEndedRead) {
            FWrittenOverEndedRead.insert(physical);
            for (auto& [field, bodies] : it->BodiesAsRead) FBodiesAsRead[{physical, field}] = std::move(bodies);
        }
        FWritesOverClose.erase(it);
        return;
    }
}

void TFIBCustomDataSet::ReadBesideWritesAgain() {
    if (FBesideWrites.empty() || !FRecords || !Active() || !HasNonBlankLine(RefreshSQL())) return;
    bool changed = false;
    std::vector<char> record(FRecordBufferSize, 0);
    for (const auto& [physical, write] : FBesideWrites) {
        const int index = FRecords->LogicalIndexOf(physical);
        if (write.Deleted || !FReadBesideUpdateTr.count(physical) || index < 0 || index >= FRecordCount ||
            write.AsWritten.size() < FRecordBufferSize)
            continue;
        ReadRecordFromCache(index, record.data(), false);
        // A change of the user's, or an apply of it, stays; so does a record being edited.
        const bool editing = (State() == dsEdit || State() == dsInsert) && RecordNumberOf(ActiveBuffer()) == index;
        // A Refresh found no row under the key the record showed, the one the transaction moved
        // to another key: the row is there under that key once committed, and shows again.
        const bool refreshedAway = !FCachedUpdates && RecordStatusOf(record.data()) == cusDeletedApplied;
        if (editing || (RecordStatusOf(record.data()) != cusUnmodified && !refreshedAway) || ApplyMarksOf(record.data())) continue;
        // Found by what the transaction wrote: a key it changed has its new value there.
        std::memcpy(record.data() + 5, write.AsWritten.data() + 5, FRecordBufferSize - 5);
        // (Not found again, a record out of view stays out, counted once.)
        SetRecordStatus(record.data(), refreshedAway ? cusDeletedApplied : cusUnmodified);
        SetApplyMarks(record.data(), 0);
        try {
            // The re-read record is shown (the cache takes it as unmodified).
            if (RefreshFromQuery(*FRefreshQuery, record.data(), true) && refreshedAway) --FHiddenCount;
            changed = true;
        } catch (const EFIBError&) {
            // The commit goes on; the record still shows the row as it was before the commit,
            // which a post would write back over it: it is read again before its next edit.
            FReadAgainBeforeEdit.insert(physical);
        }
        if (State() == dsBrowse) ResortReverted(physical);
    }
    if (changed && State() == dsBrowse) KeepCurrentIfShown();
}

void TFIBCustomDataSet::NoteCommittedUnseen() {
    TFIBTransaction* read = Transaction();
    TFIBTransaction* update = UpdateTransaction();
    if (!read || !update || read == update || !read->Active() || ReadsCommitted(*read)) return;
    ++FCommittedUnseenEpoch;
    const std::string layout = FRecords ? RecordLayout() : FWritesLayout;
    if (layout != FCommittedUnseenLayout) {
        FCommittedUnseen.clear();
        FHeldBySnapshot.clear();
    }
    FCommittedUnseenLayout = layout;
    // Gone: the commit deleted the row (the record as it was, its identity finds the row). Noted
    // after the rows it wrote, so that a delete outweighs a lock or a write before it. Held: a
    // row as the commit leaves it (a record's last write): noted after those, as no delete
    // can come after it, while a delete or key change of another row before it may have freed
    // the key it holds (a row moved onto the key of one deleted is there as committed).
    std::vector<TCommittedUnseen> gone, held;
    auto note = [&](const std::vector<char>& Written, bool Gone = false, bool Held = false) {
        if (Written.size() < FRecordBufferSize) return;
        std::vector<char> record(Written.begin(), Written.begin() + FRecordBufferSize);
        for (TField* f : BlobFields()) StoreSlot(record.data() + BlobSlotOffset(f), nullptr);
        (Gone ? gone : Held ? held : FCommittedUnseen).push_back({std::move(record), Gone});
    };
    // A row written under another key: the one it had is gone too.
    const std::vector<TField*> identity = FRecords ? FindingFields() : std::vector<TField*>{};
    auto noteWrite = [&](const std::vector<char>& Before, const std::vector<char>& Written) {
        if (Before.size() >= FRecordBufferSize && Written.size() >= FRecordBufferSize && !identity.empty() &&
            !std::all_of(identity.begin(), identity.end(), [&](TField* f) { return SameRowValue(f, Before.data(), Written.data()); }))
            note(Before, true);
        note(Written, false, true);
    };
    // Closed: what the close kept of the writes.
    for (const TWriteOverClose& kept : FWritesOverClose) {
        if (kept.Beside && kept.Deleted) note(kept.Written, true);
        else if (kept.Beside) noteWrite(kept.Written, kept.AsWritten);
        else if (!kept.Deleted) note(kept.Written, false, true);
    }
    std::vector<char> current(FRecordBufferSize, 0);
    for (const auto& [physical, write] : FBesideWrites) {
        const int index = FRecords ? FRecords->LogicalIndexOf(physical) : -1;
        if (index < 0 || index >= FRecordCount) {
            if (!write.Deleted) note(write.AsWritten, false, true);
            continue;
        }
        ReadRecordFromCache(index, current.data(), false);
        const std::vector<char>& read = write.Read.empty() ? current : write.Read;
        if (write.Deleted) note(read, true);
        else noteWrite(read, write.AsWritten);
    }
    if (FRecords) {
        for (const auto& [physical, version] : FAppliedVersions) {
            if (version.size() < FRecordBufferSize || AppliedUnwritten(physical)) continue;
            const TCachedUpdateStatus status = RecordStatusOf(const_cast<char*>(version.data()));
            const int index = FRecords->LogicalIndexOf(physical);
            // An update against the record's saved version: the row as committed before.
            if (status == cusModified && index >= 0 && index < FRecordCount) {
                const std::unique_ptr<char[]> old = GetOldRecordBuffer(index);
                noteWrite(std::vector<char>(old.get(), old.get() + FRecordBufferSize), version);
            } else {
                note(version, status == cusDeleted, status == cusInserted || status == cusModified);
            }
        }
        // A record being inserted is in the cache before the data set counts it: AutoCommit
        // commits within its post.
        for (const auto& [physical, inserted] : FWrittenInUpdateTr) {
            const int index = FRecords->LogicalIndexOf(physical);
            if (index < 0 || index >= std::max(FRecordCount, FRecords->RecordCount())) continue;
            ReadRecordFromCache(index, current.data(), false);
            const bool deleted = RecordStatusOf(current.data()) == cusDeletedApplied;
            if (inserted) {
                if (!deleted) note(current, false, true);
            } else if (deleted) {
                note(LoggedVersion(index), true);
            } else {
                noteWrite(LoggedVersion(index), current);
            }
        }
        // The records applies wrote (one that commits at once keeps no applied version), and locked.
        for (const TWrittenRow& row : FWrittenRows)
            note(row.Written, RecordStatusOf(const_cast<char*>(row.Written.data())) == cusDeleted);
    }
    std::move(gone.begin(), gone.end(), std::back_inserter(FCommittedUnseen));
    std::move(held.begin(), held.end(), std::back_inserter(FCommittedUnseen));
}

std::vector<TField*> TFIBCustomDataSet::FindingFields() {
    std::vector<TField*> identity = RowIdentity();
    if (!identity.empty() || !HasNonBlankLine(RefreshSQL())) return identity;
    // Else the fields the refresh statement finds the row by.
    PrepareModifyQuery(3);
    TFIBXSQLDA& params = FRefreshQuery->Params();
    for (int i = 0; i < params.Count(); ++i) {
        std::string name = params.GetVar(i).Name();
        if (IsOldParamName(name) || IsNewParamName(name)) name = name.substr(4);
        TField* f = IsMasParamName(name) ? nullptr : FindField(name);
        if (!f || f->FieldKind() != fkData || f->IsBlob()) return {};
        identity.push_back(f);
    }
    return identity;
}

bool TFIBCustomDataSet::CommittedUnseen(const char* Record, bool Gone) {
    if (FCommittedUnseen.empty() || !Transaction() || !Transaction()->Active()) return false;
    if (FCommittedUnseenLayout != RecordLayout()) {
        FCommittedUnseen.clear();
        return false;
    }
    const std::vector<TField*> identity = FindingFields();
    if (identity.empty()) return false;
    // The last commit that wrote the row tells.
    const auto noted = std::find_if(FCommittedUnseen.rbegin(), FCommittedUnseen.rend(), [&](const TCommittedUnseen& Noted) {
        return std::all_of(identity.begin(), identity.end(), [&](TField* f) { return SameRowValue(f, Record, Noted.Record.data()); });
    });
    return noted != FCommittedUnseen.rend() && noted->Gone == Gone;
}

TFIBTransaction* TFIBCustomDataSet::SeeingTransaction() {
    TFIBDatabase* database = Transaction()->GetMainDatabase();
    if (!FSeeingTr) {
        FSeeingTr = std::make_unique<TFIBTransaction>();
        FSeeingTr->TRParams().SetText("read\nread_committed\nrec_version\nnowait");
    }
    if (!FSeeingTr->Active()) {
        FSeeingTr->SetDefaultDatabase(database);
        FSeeingTr->StartTransaction();
    }
    return FSeeingTr.get();
}

void TFIBCustomDataSet::ReadUnseenCommit(int Index) {
    std::vector<char> record(FRecordBufferSize, 0);
    ReadRecordFromCache(Index, record.data(), false);
    TFIBQuery& query = *FRefreshQuery;
    const TCachedUpdateStatus status = RecordStatusOf(record.data());
    // A row the commit deleted stays out of view, unless a row of its key was committed since;
    // so does one it wrote that is no longer there as committed (its key changed since).
    const bool gone = CommittedUnseen(record.data(), true);
    auto hide = [&](bool Missing) {
        if ((!gone && !Missing) || status == cusDeletedApplied) return;
        SetRecordStatus(record.data(), cusDeletedApplied);
        WriteRecordToCache(Index, record.data());
        // The limited cache counts the rows of its window; it does not keep such a row.
        if (!Limited()) ++FHiddenCount;
    };
    if (!gone && !CommittedUnseen(record.data())) return;
    if (!HasNonBlankLine(query.SQL()) || query.Open()) return hide(false);
    PrepareModifyQuery(3);
    SetQueryParams(query, record.data(), false);
    TFIBTransaction* own = query.Transaction();
    TFIBTransaction* seeing = SeeingTransaction();
    query.SetTransaction(seeing);
    Guarded(
        [&] {
            query.ExecQuery();
            if (!query.Next()) return hide(true);
            FetchRecordToCache(query, Index);
            ReadRecordFromCache(Index, record.data(), false);
            LoadTemporaryBodies(seeing, record.data());
            // A row the running update transaction wrote since: a rollback returns the record to
            // the row as committed, and one it deleted stays out of view until then.
            const int32_t physical = FRecords->PhysicalNoAt(Index);
            if (!FCachedUpdates && FWrittenInUpdateTr.count(physical)) {
                FRecords->SaveToLog(Index + 1);
                // That version names temporary ids of the seeing transaction, which end with it
                // below (in another transaction their numbers name other bodies): its bodies are
                // kept as read, in place of any noted under the same numbers before.
                for (TField* f : BlobFields()) {
                    TFIBBlobStream* stream = BlobSlot(record.data(), f);
                    if (!stream || !stream->Loaded() || stream->Modified() || IsNullBlobID(stream->BlobID()) ||
                        IsStoredBlobID(stream->BlobID()))
                        continue;
                    if (const auto kept = FBodiesAsRead.find({physical, f->FieldNo()}); kept != FBodiesAsRead.end())
                        std::erase_if(kept->second, [&](const auto& Body) { return SameBlobID(Body.first, stream->BlobID()); });
                    NoteBodyAsRead(FBodiesAsRead, physical, f, *stream);
                }
            }
            if (status == cusDeletedApplied) {
                SetRecordStatus(record.data(), status);
                WriteRecordToCache(Index, record.data());
            }
        },
        [&] {
            if (query.Open()) query.Close();
            query.SetTransaction(own);
            seeing->Commit();
        });
}

void TFIBCustomDataSet::UndoReadAgainAtEdit(const std::map<int32_t, std::vector<char>>& ReadAgain) {
    if (ReadAgain.empty() || !FRecords || !Active()) return;
    auto sameValue = [&](TField* Field, const char* A, const char* B) {
        const int column = Field->FieldNo() - 1;
        if (NullFlags(A)[column] || NullFlags(B)[column]) return NullFlags(A)[column] == NullFlags(B)[column];
        return SameRowValue(Field, A, B);
    };
    DisableControls();
    Guarded(
        [&] {
            std::vector<char> current(FRecordBufferSize, 0);
            for (const auto& [physical, asRead] : ReadAgain) {
                const int index = FRecords->LogicalIndexOf(physical);
                const bool editing = (State() == dsEdit || State() == dsInsert) && RecordNumberOf(ActiveBuffer()) == index;
                if (index < 0 || index >= FRecordCount || editing || asRead.size() < FRecordBufferSize) continue;
                ReadRecordFromCache(index, current.data(), false);
                const TCachedUpdateStatus status = RecordStatusOf(current.data());
                if ((status != cusModified && status != cusUnmodified) || ApplyMarksOf(current.data())) continue;
                // The version saved before the edit's re-read: the row as committed.
                const std::vector<char> committed = LoggedVersion(index);
                for (TField* f : Fields()) {
                    if (f->FieldKind() != fkData || dynamic_cast<TFIBArrayField*>(f)) continue;
                    TFIBBlobStream* stream = f->IsBlob() ? BlobSlot(current.data(), f) : nullptr;
                    // A value the user set stays.
                    if (f->IsBlob() ? stream && stream->Modified() : !sameValue(f, current.data(), asRead.data())) continue;
                    const int column = f->FieldNo() - 1;
                    const TFIBFieldDescr& d = FFieldDescr.Items(column);
                    NullFlags(current.data())[column] = NullFlags(committed.data())[column];
                    std::memcpy(current.data() + d.DataOffset, committed.data() + d.DataOffset,
                                d.InStringCollection ? d.DataSize + 4u : d.DataSize);
                    if (!stream) continue;
                    ISC_QUAD id{};
                    if (!NullFlags(committed.data())[column]) std::memcpy(&id, committed.data() + d.DataOffset, sizeof id);
                    stream->Reset(id);
                    RestoreBodyAsRead(FBodiesAsRead, physical, f, *stream);
                }
                WriteRecordToCache(index, current.data());
                if (State() == dsBrowse) ResortReverted(physical);
            }
            if (State() == dsBrowse) KeepCurrentIfShown();
        },
        [&] { EnableControls(); });
}

void TFIBCustomDataSet::KeepReadAgainAsCommitted(const std::map<int32_t, std::vector<char>>& ReadAgain) {
    if (ReadAgain.empty() || !FRecords || !Active()) return;
    std::vector<char> current(FRecordBufferSize, 0), version(FRecordBufferSize, 0);
    for (const auto& [physical, asRead] : ReadAgain) {
        const int index = FRecords->LogicalIndexOf(physical);
        if (index < 0 || index >= FRecordCount || asRead.size() < FRecordBufferSize) continue;
        ReadRecordFromCache(index, current.data(), false);
        const TCachedUpdateStatus status = RecordStatusOf(current.data());
        // A record without a change has no saved version to go back to; one an apply wrote since
        // is settled by what that apply wrote.
        if ((status != cusModified && status != cusDeleted) || ApplyMarksOf(current.data())) continue;
        // The row as read again, now committed, is the version the change goes back from; it
        // names the record's own streams.
        std::memcpy(version.data(), asRead.data(), FRecordBufferSize);
        for (TField* f : BlobFields()) StoreSlot(version.data() + BlobSlotOffset(f), BlobSlot(current.data(), f));
        WriteRecordToCache(index, version.data());
        FRecords->SaveOldBuffer(ReduceIndex(index) + 1);
        WriteRecordToCache(index, current.data());
    }
}

void TFIBCustomDataSet::EndOfBesideWrites(bool Committed) {
    const std::map<int32_t, TBesideWrite> writes = std::exchange(FBesideWrites, {});
    // Outside cached updates the rollback of the transaction's writes shows them again.
    if (Committed || !FCachedUpdates || !FRecords || !Active()) return;
    bool changed = false;
    std::vector<char> current(FRecordBufferSize, 0);
    for (const auto& [physical, write] : writes) {
        const int index = FRecords->LogicalIndexOf(physical);
        if (!write.Deleted || index < 0 || index >= FRecordCount) continue;
        ReadRecordFromCache(index, current.data(), false);
        if (RecordStatusOf(current.data()) != cusDeletedApplied) continue;
        SetRecordStatus(current.data(), cusUnmodified);
        --FHiddenCount;
        WriteRecordToCache(index, current.data());
        changed = true;
        if (State() == dsBrowse) ResortReverted(physical);
    }
    if (changed && State() == dsBrowse) KeepCurrentIfShown();
}

// The record is read again even when the active buffer bears its number: when the re-read left
// the view empty (a kept sort moved the record, the filter hides it) that buffer holds another
// record's values under the number (what the filter looked at last), which the edit would post
// to that other row.
void TFIBCustomDataSet::ReturnToRecord(int32_t Physical) {
    TRecordBuffer active = ActiveBuffer();
    if (Physical < 1 || !active || !FRecords || Limited() || FUniDirectional) return;
    const int index = FRecords->LogicalIndexOf(Physical);
    if (index < 0) return;
    FCurrentRecord = index;
    ReadRecordFromCache(index, active, false);
}

std::unique_ptr<char[]> TFIBCustomDataSet::GetOldRecordBuffer(int RecordNumber) {
    if (RecordNumber < 0) {
        TRecordBuffer active = ActiveBuffer();
        if (!active || !FRecords) return nullptr;
        RecordNumber = RecordNumberOf(active);
    }
    std::unique_ptr<char[]> buffer(new char[std::max<uint32_t>(FRecordBufferSize, 8)]());
    std::memcpy(buffer.get(), &RecordNumber, sizeof RecordNumber);
    if (RecordNumber >= 0 && FRecords) ReadRecordFromCache(RecordNumber, buffer.get(), true);
    return buffer;
}

// ---- Blob streams of a record ----

void TFIBCustomDataSet::ProcessBlobStreams(TRecordBuffer Buffer, int Mode, TField* Field, bool Force, bool KeepWhenId) {
    if (!Buffer) return;
    for (TField* f : BlobFields()) {
        if (Field && f != Field) continue;
        TFIBBlobStream* stream = BlobSlot(Buffer, f);
        if (!stream) continue;
        switch (Mode) {
        case 1: {
            // The record's key may have been given or changed since the stream was made (an
            // inserted row): the body goes to the server under the identity the row has now.
            std::string table, column;
            std::vector<Variant> keys;
            if (GetBlobSwapKey(f, table, column, keys)) stream->SetSwapIdentity(table, column, std::move(keys));
            const ISC_QUAD& id = stream->BlobID();
            const bool hasId = id.gds_quad_high != 0 || id.gds_quad_low != 0;
            // A body whose id is not one the server stored can be sent only as a new blob: a
            // temporary id of a transaction that ended is invalid, or names another body.
            const bool rewrite =
                !stream->Modified() && stream->Loaded() && stream->BlobSize() > 0 && !IsStoredBlobID(id);
            stream->WriteToServer(KeepWhenId && hasId, Force || rewrite,
                                  BlobProgressRelay(dynamic_cast<TBlobField*>(f), true, OnWriteBlobField));
            break;
        }
        case 2: stream->RestoreSavedBody(); break;
        case 3: stream->FreeSavedBody(); break;
        case BlobsKeepEdit: stream->KeepChanges(); break;
        case BlobsBackToStored: stream->RestoreAcceptedBody(); break;
        case BlobsStored:
            stream->WriteToServer(true, false);
            stream->FreeSavedBody();
            break;
        case BlobsApplied: stream->NoteApplied(); break;
        case BlobsApplyUndone: stream->UndoNoteApplied(); break;
        case BlobsApplyCommitted: stream->AcceptApplied(); break;
        default: break;
        }
        // The stream decides its column: empty is null, otherwise the stream's id. A body not
        // loaded yet says nothing: the id does.
        const TFIBFieldDescr& d = FFieldDescr.Items(f->FieldNo() - 1);
        const ISC_QUAD& id = stream->BlobID();
        const bool empty = stream->Loaded() || stream->Modified() ? stream->BlobSize() == 0 : IsNullBlobID(id);
        NullFlags(Buffer)[f->FieldNo() - 1] = empty ? 1 : 0;
        std::memcpy(Buffer + d.DataOffset, &id, sizeof(ISC_QUAD));
    }
}

// ---- Cancel ----

void TFIBCustomDataSet::InternalCancel() {
    TDataSet::InternalCancel();
    TRecordBuffer buffer = ActiveBuffer();
    if (!buffer) return;
    if (State() == dsEdit && FSetBeforeEdit && FSetBeforeEdit->first == PhysicalNumberOf(buffer)) {
        if (FSetBeforeEdit->second.empty())
            FSetOverOwnWrite.erase(FSetBeforeEdit->first);
        else
            FSetOverOwnWrite[FSetBeforeEdit->first] = FSetBeforeEdit->second;
        if (const auto applied = FAppliedOverRolledBack.find(FSetBeforeEdit->first); applied != FAppliedOverRolledBack.end())
            applied->second.SetSince = FSetSinceApplyBeforeEdit;
    }
    FSetBeforeEdit.reset();
    if (State() == dsInsert) {
        if (FRecordCount > 0)
            FCurrentRecord = GetBookmarkFlag(buffer) == bfEOF ? (Limited() ? FWindow.Last : FRecordCount - 1)
                                                              : FCurrentRecord + 1;
        else
            FCurrentRecord = -1;
    }
    // The bodies written during the edit go; the ones from before it come back.
    ProcessBlobStreams(buffer, 2, nullptr);
    // A new record's streams are its own: no cached record names them.
    if (State() == dsInsert)
        for (TField* f : BlobFields())
            if (TFIBBlobStream* stream = BlobSlot(buffer, f)) {
                StoreSlot(buffer + BlobSlotOffset(f), nullptr);
                if (std::find(FOwnedStreams.begin(), FOwnedStreams.end(), stream) != FOwnedStreams.end()) FreeOwnedStream(stream);
            }
}

// ---- Event callers of the edit ----

void TFIBCustomDataSet::DoBeforeEdit() {
    // Never an edit of a detail record that belongs to an earlier master record.
    FinishPendingDetailRefresh();
    if (!CanEdit()) throw EAbort();
    TRecordBuffer buffer = ActiveBuffer();
    // A row the running update transaction wrote, read since through another transaction (a
    // reopen): the record shows it as committed, older than what that transaction holds. The
    // edit starts from the row as written there, or its post would write the older values back.
    // Under cached updates the same for a row an apply wrote, while the record has no change of
    // its own; the version CancelUpdates returns to stays the committed one the record showed.
    const int32_t physical = PhysicalNumberOf(buffer);
    const auto applied = FCachedUpdates ? FBesideWrites.find(physical) : FBesideWrites.end();
    const bool appliedWrite = applied != FBesideWrites.end() && !applied->second.Deleted &&
                              RecordStatusOf(buffer) == cusUnmodified && !ApplyMarksOf(buffer);
    const bool readAgain = (appliedWrite || (!FCachedUpdates && FWrittenInUpdateTr.count(physical))) &&
                           FReadBesideUpdateTr.count(physical) && HasNonBlankLine(RefreshSQL());
    // A record the commit could not read again shows the row as before it: read again first (a
    // failure refuses the edit, the record staying so marked).
    if (!readAgain && FReadAgainBeforeEdit.count(physical)) {
        ReadActiveRecordAgain();
        ReturnToRecord(physical);
        buffer = ActiveBuffer();
    }
    if (readAgain) {
        // The bodies as read, for a rollback (cached: for CancelUpdates, the re-read forgets them).
        TBodiesAsRead asRead;
        if (FCachedUpdates) {
            SaveOldVersion(buffer);
            for (TField* f : BlobFields())
                if (TFIBBlobStream* stream = BlobSlot(buffer, f);
                    stream && stream->Loaded() && !stream->Modified() && !IsNullBlobID(stream->BlobID()))
                    NoteBodyAsRead(asRead, physical, f, *stream);
        } else {
            KeepBodiesAsRead(buffer);
        }
        ReadActiveRecordAgain();
        ReturnToRecord(physical);
        buffer = ActiveBuffer();
        if (FCachedUpdates) {
            FReadAgainAtEdit[physical].assign(buffer, buffer + FRecordBufferSize);
            for (auto& [key, bodies] : asRead) {
                auto& kept = FBodiesAsRead[key];
                for (auto& [id, body] : bodies)
                    if (std::none_of(kept.begin(), kept.end(), [&](const auto& k) { return SameBlobID(k.first, id); }))
                        kept.emplace_back(id, std::move(body));
            }
        }
    }
    // Under cached updates the version before the first change stays the saved one; so does the
    // row as committed that an earlier edit's re-read saved (that edit cancelled), which a
    // rollback gives back.
    const bool readAgainBefore = FCachedUpdates && FReadAgainAtEdit.count(PhysicalNumberOf(buffer));
    if (!(FCachedUpdates && (readAgain || readAgainBefore || RecordStatusOf(buffer) != cusUnmodified))) SaveOldVersion(buffer);
    if (!FCachedUpdates) KeepBodiesAsRead(buffer);
    FSetBeforeEdit.reset();
    if (!FReadOwnWrite.empty() || !FShowsRolledBack.empty() || !FReadBack.empty()) {
        const int32_t physical = PhysicalNumberOf(buffer);
        const auto set = FSetOverOwnWrite.find(physical);
        FSetBeforeEdit.emplace(physical, set == FSetOverOwnWrite.end() ? std::set<int>{} : set->second);
        const auto applied = FAppliedOverRolledBack.find(physical);
        FSetSinceApplyBeforeEdit = applied == FAppliedOverRolledBack.end() ? std::set<int>{} : applied->second.SetSince;
    }
    TDataSet::DoBeforeEdit();
    if (!Active()) RaiseClientError(cecDataSetClosed, {"continue after BeforeEdit", FullName()});
    for (TField* f : Fields())
        if (auto* array = dynamic_cast<TFIBArrayField*>(f)) array->BeginEditing();
}

void TFIBCustomDataSet::DoAfterDelete() {
    const uint32_t closes = FCloseCount;
    TDataSet::DoAfterDelete();
    CheckNotClosedBy(closes, "AfterDelete");
    if (InSet(FDetailConditions, dcForceMasterRefresh) && !FCachedUpdates) RefreshMaster();
}

void TFIBCustomDataSet::DoPostError(TDataSet*, EDatabaseError&, TDataAction&) {
    for (TField* f : Fields()) {
        auto* array = dynamic_cast<TFIBArrayField*>(f);
        if (!array) continue;
        try {
            array->RewriteAfterFailedPost();
        } catch (...) {
            // The post's own error is the one the user gets. The field keeps the refused id, so
            // a retry fails loudly rather than storing no array, and the next failure tries again.
        }
    }
}

void TFIBCustomDataSet::DoBeforeDelete() {
    FinishPendingDetailRefresh();
    if (!CanDelete()) throw EAbort();
    TRecordBuffer buffer = ActiveBuffer();
    // Under cached updates the version before the first change stays the saved one; so does the
    // row as committed that an edit's re-read saved (that edit dropped, by a cancel or by this
    // delete): CancelUpdates after a rollback gives it back, not the rolled-back row read again.
    const bool readAgainBefore = FCachedUpdates && FReadAgainAtEdit.count(PhysicalNumberOf(buffer));
    if (!(FCachedUpdates && (readAgainBefore || RecordStatusOf(buffer) != cusUnmodified))) SaveOldVersion(buffer);
    TDataSet::DoBeforeDelete();
    if (!Active()) RaiseClientError(cecDataSetClosed, {"continue after BeforeDelete", FullName()});
}

void TFIBCustomDataSet::DoBeforePost() {
    if (State() == dsEdit || State() == dsInsert) {
        // Refused while the record is still being edited: a posted value the details take
        // reopens them.
        CheckDetailsKeepTheirChanges(TDetailsReopened::OnPost);
        TDataSet::DoBeforePost();
    }
    if (!Active()) RaiseClientError(cecDataSetClosed, {"continue after BeforePost", FullName()});
}

// ---- The extended data sets' operations ----

void TFIBCustomDataSet::FillParamsToFieldsLinks(TStringList&) {
    throw Exception("Abstract error: " + ClassName() + ".FillParamsToFieldsLinks");
}

void TFIBCustomDataSet::ApplyRepositoryInfo() {
    throw Exception("Abstract error: " + ClassName() + ".ApplyRepositoryInfo");
}

// ---- Transaction callbacks ----

void TFIBCustomDataSet::AddReadCallbacks(TFIBTransaction* Tr) {
    if (!Tr) return;
    Tr->AddEvent(TMethod<TObject*>(this, &TFIBCustomDataSet::ReadTrBeforeStart), tekBeforeStart);
    Tr->AddEvent(TMethod<TObject*>(this, &TFIBCustomDataSet::ReadTrAfterStart), tekAfterStart);
    Tr->AddEndEvent(TEndTrEvent(this, &TFIBCustomDataSet::ReadTrBeforeEnd), tekBeforeEnd);
    Tr->AddEndEvent(TEndTrEvent(this, &TFIBCustomDataSet::ReadTrAfterEnd), tekAfterEnd);
}

void TFIBCustomDataSet::AddUpdateCallbacks(TFIBTransaction* Tr) {
    if (!Tr) return;
    Tr->AddEvent(TMethod<TObject*>(this, &TFIBCustomDataSet::UpdateTrBeforeStart), tekBeforeStart);
    Tr->AddEvent(TMethod<TObject*>(this, &TFIBCustomDataSet::UpdateTrAfterStart), tekAfterStart);
    Tr->AddEndEvent(TEndTrEvent(this, &TFIBCustomDataSet::UpdateTrBeforeEnd), tekBeforeEnd);
    Tr->AddEndEvent(TEndTrEvent(this, &TFIBCustomDataSet::DoAfterEndUpdateTransaction), tekAfterEnd);
}

void TFIBCustomDataSet::RemoveUpdateCallbacks(TFIBTransaction* Tr) {
    if (!Tr) return;
    Tr->RemoveEvent(TMethod<TObject*>(this, &TFIBCustomDataSet::UpdateTrBeforeStart), tekBeforeStart);
    Tr->RemoveEvent(TMethod<TObject*>(this, &TFIBCustomDataSet::UpdateTrAfterStart), tekAfterStart);
    Tr->RemoveEndEvent(TEndTrEvent(this, &TFIBCustomDataSet::UpdateTrBeforeEnd), tekBeforeEnd);
    Tr->RemoveEndEvent(TEndTrEvent(this, &TFIBCustomDataSet::DoAfterEndUpdateTransaction), tekAfterEnd);
}

void TFIBCustomDataSet::ReadTrBeforeStart(TObject* Sender) {
    if (BeforeStartTransaction) BeforeStartTransaction(Sender);
}
void TFIBCustomDataSet::ReadTrAfterStart(TObject* Sender) {
    if (AfterStartTransaction) AfterStartTransaction(Sender);
}
void TFIBCustomDataSet::ReadTrBeforeEnd(TFIBTransaction* Tr, TTransactionAction Action, bool Force) {
    if (BeforeEndTransaction) BeforeEndTransaction(Tr, Action, Force);
}
void TFIBCustomDataSet::ReadTrAfterEnd(TFIBTransaction* Tr, TTransactionAction Action, bool Force) {
    // A new read transaction sees every commit before it.
    if (Action == TACommit || Action == TARollback) {
        FCommittedUnseen.clear();
        FHeldBySnapshot.clear();
    }
    if (AfterEndTransaction) AfterEndTransaction(Tr, Action, Force);
}
void TFIBCustomDataSet::UpdateTrBeforeStart(TObject* Sender) {
    if (BeforeStartUpdateTransaction) BeforeStartUpdateTransaction(Sender);
}
void TFIBCustomDataSet::UpdateTrAfterStart(TObject* Sender) {
    if (AfterStartUpdateTransaction) AfterStartUpdateTransaction(Sender);
}
void TFIBCustomDataSet::UpdateTrBeforeEnd(TFIBTransaction* Tr, TTransactionAction Action, bool Force) {
    if ((Action == TACommit || Action == TACommitRetaining) && !Force) ReadBesideWritesAgain();
    if (Action == TARollback) KeepBodiesARollbackTakes(Tr);
    if (BeforeEndUpdateTransaction) BeforeEndUpdateTransaction(Tr, Action, Force);
}
void TFIBCustomDataSet::DoAfterEndUpdateTransaction(TFIBTransaction* Tr, TTransactionAction Action, bool Force) {
    // The next snapshot sees every commit before it (a retaining end keeps this one).
    if (Action == TACommit || Action == TARollback) FReadPastUpdateSnapshot.clear();
    EndOfUpdateTransaction(Action != TARollback && Action != TARollbackRetaining);
    if (AfterEndUpdateTransaction) AfterEndUpdateTransaction(Tr, Action, Force);
}

} // namespace qnl
