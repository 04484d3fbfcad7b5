// Writing field values into the data set's record buffers, the data set's blob streams and the
// whole values of array columns; see FIBDataSet.h.
#include "datasets/FIBDataSet.h"

#include "client/StdFuncs.h"
#include "client/StrUtil.h"
#include "datasets/DSContainer.h"
#include "datasets/pFIBDataInfo.h"
#include "platform/VariantConv.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace qnl {

namespace {

// The longest prefix of Text of at most Limit bytes that ends at a whole UTF-8 character.
size_t Utf8Prefix(const std::string& Text, size_t Limit) {
    if (Text.size() <= Limit) return Text.size();
    size_t n = Limit;
    while (n > 0 && (static_cast<unsigned char>(Text[n]) & 0xC0) == 0x80) --n;
    return n;
}

} // namespace

// ---- Writing a value ----

void TFIBCustomDataSet::DoFieldValidate(TField* Field, const void* Buffer) {
    if (!Field->OnValidate) return;
    // While the handler runs the data set cannot be closed (DoBeforeClose): the close would free
    // the record being written and the field in the middle of its assignment.
    TField* const outer = FValidatingField;
    FValidatingField = Field;
    Guarded([&] { Field->Validate(Buffer); }, [&] { FValidatingField = outer; });
}

void TFIBCustomDataSet::SetFieldData(TField* Field, const void* Buffer) {
    CheckActive();
    char* record = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
    const int fieldNo = Field->FieldNo();
    if (fieldNo >= 0) {
        CheckEditState();
        if (fieldNo < 1 || fieldNo > ColumnCount()) return;
        DoFieldValidate(Field, Buffer);
        // The handler may have moved the data set out of the edit or to other buffers.
        CheckEditState();
        record = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
        const int column = fieldNo - 1;
        TFIBFieldDescr& d = FFieldDescr.Items(column);
        bool setNull = Buffer == nullptr;
        const bool stringField = dynamic_cast<TFIBStringField*>(Field) || dynamic_cast<TFIBWideStringField*>(Field);
        const auto* rawField = dynamic_cast<const TFIBStringField*>(Field);
        // The UTF-16 units of a value assigned through a wide-string field, -1 when not known.
        const auto* wideField = dynamic_cast<const TFIBWideStringField*>(Field);
        const int wideLength = wideField ? wideField->RawLength() : -1;
        const bool emptyText = Buffer && (Field->DataType() == ftWideString
                                              ? (wideLength >= 0 ? wideLength == 0 : *static_cast<const char16_t*>(Buffer) == 0)
                                          : rawField && rawField->RawLength() >= 0
                                              ? rawField->RawLength() == 0
                                              : *static_cast<const char*>(Buffer) == 0);
        if (!setNull && stringField && emptyText) {
            const bool toNull = dynamic_cast<TFIBStringField*>(Field) ? static_cast<TFIBStringField*>(Field)->EmptyStrToNull
                                                                      : static_cast<TFIBWideStringField*>(Field)->EmptyStrToNull;
            if (toNull) {
                // An empty text stays empty only where the column's default is the empty text and
                // the column cannot hold null.
                TpFIBFieldInfo* info = TableInfoCache().GetFieldInfo(Database(), GetRelationName(Field), false, GetSqlName(Field));
                setNull = true;
                if (info && info->DefaultValue.empty() && info->DefaultIsEmptyString)
                    setNull = FSelectQuery->Fields()[column].GetIsNullable();
            }
        }
        char* data = record + d.DataOffset;
        if (setNull) {
            NullFlags(record)[column] = 1;
            if (HasTextLength(d)) std::memset(data, 0, 4);
        } else if (dynamic_cast<TFIBBooleanField*>(Field)) {
            int16_t value;
            std::memcpy(&value, Buffer, 2);
            // 1 or 0 in the column's own width: one byte for BOOLEAN, four for an INTEGER.
            const int64_t flag = value != 0 ? 1 : 0;
            std::memset(data, 0, d.DataSize);
            std::memcpy(data, &flag, std::min<size_t>(d.DataSize, 8));
        } else if (IsCharType(d.SqlType)) {
            std::string bytes;
            if (Field->DataType() == ftWideString) {
                const auto* wide = static_cast<const char16_t*>(Buffer);
                bytes = WideToUtf8(wideLength >= 0 ? std::u16string_view(wide, static_cast<size_t>(wideLength))
                                                   : std::u16string_view(wide));
                bytes.resize(Utf8Prefix(bytes, d.DataSize));
            } else if (Field->DataType() == ftGuid) {
                TGUID guid = StringAsGUID(static_cast<const char*>(Buffer));
                bytes.assign(reinterpret_cast<const char*>(&guid), sizeof guid);
            } else if (d.IsDBKey) {
                bytes.assign(static_cast<const char*>(Buffer), d.DataSize);
            } else {
                const char* text = static_cast<const char*>(Buffer);
                const bool raw = rawField && rawField->RawLength() >= 0;
                bytes.assign(text, raw ? std::min<size_t>(static_cast<size_t>(rawField->RawLength()), d.DataSize)
                                       : strnlen(text, d.DataSize));
            }
            if (TrimsText(d)) TrimRightSpacesInPlace(bytes);
            const auto length = static_cast<int32_t>(std::min<size_t>(bytes.size(), d.DataSize));
            char* chars = data;
            if (HasTextLength(d)) {
                std::memcpy(data, &length, 4);
                chars = data + 4;
            }
            std::memcpy(chars, bytes.data(), static_cast<size_t>(length));
            if (length < d.DataSize) chars[length] = 0;
        } else {
            switch (d.SqlType) {
            case SQL_FLOAT: {
                double value;
                std::memcpy(&value, Buffer, 8);
                const auto f = static_cast<float>(value);
                std::memcpy(data, &f, 4);
                break;
            }
            case SQL_LONG:
            case SQL_SHORT: {
                const int64_t limit = d.SqlType == SQL_LONG ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int16_t>::max();
                int64_t raw;
                if (d.Scale != 0) {
                    double value;
                    std::memcpy(&value, Buffer, 8);
                    const double scaled = std::nearbyint(value * std::pow(10.0, -d.Scale));
                    if (!(scaled >= static_cast<double>(-limit - 1) && scaled <= static_cast<double>(limit)))
                        DatabaseError(FloatToStr(value) + " is not a valid value for field '" + Field->DisplayName() +
                                      "'. The allowed range is " + FloatToStr(-limit * std::pow(10.0, d.Scale)) + " to " +
                                      FloatToStr(limit * std::pow(10.0, d.Scale)));
                    raw = static_cast<int64_t>(scaled);
                } else {
                    const int size = Field->DataSize();
                    raw = size == 2 ? *static_cast<const int16_t*>(Buffer)
                                    : (size == 8 ? *static_cast<const int64_t*>(Buffer) : *static_cast<const int32_t*>(Buffer));
                    if (raw < -limit - 1 || raw > limit)
                        DatabaseError(std::to_string(raw) + " is not a valid value for field '" + Field->DisplayName() +
                                      "'. The allowed range is " + std::to_string(-limit - 1) + " to " + std::to_string(limit));
                }
                if (d.SqlType == SQL_LONG) {
                    const auto v = static_cast<int32_t>(raw);
                    std::memcpy(data, &v, 4);
                } else {
                    const auto v = static_cast<int16_t>(raw);
                    std::memcpy(data, &v, 2);
                }
                break;
            }
            case SQL_INT64: {
                // The record keeps the scaled integer: a float field's double goes in with every
                // digit it holds (its text given to the field, with every digit of the text).
                int64_t raw;
                if (Field->DataType() == ftFloat) {
                    double value;
                    std::memcpy(&value, Buffer, 8);
                    const auto* floatField = dynamic_cast<const TFIBFloatField*>(Field);
                    if (floatField && floatField->PendingScaled())
                        raw = *floatField->PendingScaled();
                    else if (!DoubleToScaled(value, -d.Scale, raw))
                        DatabaseError(FloatToStr(value) + " is not a valid value for field '" + Field->DisplayName() +
                                      "'. The allowed range is " + ScaledInt64Limit(-d.Scale, false) + " to " +
                                      ScaledInt64Limit(-d.Scale, true));
                } else {
                    std::memcpy(&raw, Buffer, 8);   // BCD and large-integer fields write the integer itself
                }
                std::memcpy(data, &raw, 8);
                break;
            }
            case SQL_TYPE_TIME: {
                // The field's milliseconds; the record keeps the client's ten-thousandths.
                int32_t ms;
                std::memcpy(&ms, Buffer, 4);
                const auto units = static_cast<ISC_TIME>(ms) * IscTimeUnitsPerMSec;
                std::memcpy(data, &units, 4);
                break;
            }
            default: std::memcpy(data, Buffer, std::min<size_t>(d.DataSize, static_cast<size_t>(std::max(Field->DataSize(), 0))));
            }
        }
        if (!setNull) NullFlags(record)[column] = 0;
        NoteSetOverOwnWrite(record, fieldNo);
        auto& status = reinterpret_cast<uint8_t&>(record[5]);
        if ((status & 7) == cusUnmodified) {
            status = static_cast<uint8_t>((status & ~7) | (State() == dsInsert ? cusInserted : cusModified));
            ++FPendingChangeCount;
        }
        SetModified(true);
    } else {
        char* slot = record + FCalcAreaOffset + Field->Offset();
        slot[0] = Buffer ? 1 : 0;
        if (Buffer) std::memcpy(slot + 1, Buffer, static_cast<size_t>(Field->DataSize()));
    }
    if (State() != dsCalcFields && State() != dsFilter && State() != dsNewValue)
        DataEvent(deFieldChange, reinterpret_cast<intptr_t>(Field));
}

int TFIBCustomDataSet::Translate(const char* Src, char* Dest, bool) {
    if (!Src) return 0;
    const size_t length = std::strlen(Src);
    if (Dest != Src) std::memmove(Dest, Src, length + 1);
    return static_cast<int>(length);
}

// ---- Blob streams ----

TFIBBlobStream* TFIBCustomDataSet::NewBlobStream(TField* Field, const ISC_QUAD& BlobID) {
    std::string table, column;
    std::vector<Variant> keys;
    const bool swapKey = GetBlobSwapKey(Field, table, column, keys);
    auto* stream = swapKey ? new TFIBBlobStream(Field->FieldNo(), &FOwnedStreams, table, column, keys)
                           : new TFIBBlobStream(Field->FieldNo(), &FOwnedStreams, "", "", {});
    int subType = FSelectQuery->Fields()[Field->FieldNo() - 1].GetSQLSubtype();
    if (auto* blob = dynamic_cast<TFIBBlobField*>(Field)) subType = blob->SubType;
    if (auto* memo = dynamic_cast<TFIBMemoField*>(Field)) subType = memo->SubType;
    stream->SetBlobSubType(subType);
    stream->SetMode(bmReadWrite);
    stream->SetDatabase(Database());
    stream->SetTransaction(Transaction());
    stream->SetUpdateTransaction(UpdateTransaction());
    stream->SetBlobID(BlobID);
    return stream;
}

TBlobProgress TFIBCustomDataSet::BlobProgressRelay(TBlobField* Field, bool Writing, TOnBlobFieldProcessing Handler) {
    return [Field, Writing, Handler = std::move(Handler)](int64_t Size, int64_t Done, bool& Stop) {
        // Asked at each step: a handler may end the global container's role.
        if (TDataSetsContainer* global = TDataSetsContainer::GlobalContainer()) {
            if (Writing)
                global->WriteBlobProgress(Field, Size, Done, Stop);
            else
                global->ReadBlobProgress(Field, Size, Done, Stop);
        }
        if (Handler) Handler(Field, Size, Done, Stop);
    };
}

void TFIBCustomDataSet::EnableRecentStream(TFIBBlobStream* Stream) {
    const int32_t limit = FCacheModelOptions.BlobCacheLimit;
    if (limit <= 0) return;
    // A body without a stored id on the server (one that came with its row from a local
    // statement, or one written and not read back since) could not be loaded again: it is never
    // let go.
    if (!IsStoredBlobID(Stream->BlobID())) return;
    std::erase(FRecentStreams, Stream);
    FRecentStreams.push_back(Stream);
    if (static_cast<int32_t>(FRecentStreams.size()) > limit) {
        FRecentStreams.front()->ReleaseBody();
        FRecentStreams.erase(FRecentStreams.begin());
    }
}

void TFIBCustomDataSet::FreeOwnedStream(TFIBBlobStream* Stream) {
    std::erase(FRecentStreams, Stream);
    // A framework buffer may still show the record whose stream goes (a ring record reused
    // while more buffers than the window hold rows).
    const std::vector<TField*> blobs = BlobFields();
    for (int i = 0; BufferCount() > 0 && i <= BufferCount(); ++i)
        if (TRecordBuffer buffer = Buffers(i))
            for (TField* f : blobs)
                if (BlobSlot(buffer, f) == Stream) StoreSlot(buffer + BlobSlotOffset(f), nullptr);
    delete Stream;
}

std::unique_ptr<TStream> TFIBCustomDataSet::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
    auto* blobField = dynamic_cast<TFIBBlobField*>(Field);
    const bool clientField = blobField && blobField->IsClientField;
    if (Mode != bmRead && !Field->ReadOnly() && !clientField) CheckEditState();
    const int column = Field->FieldNo() - 1;
    std::vector<char> scratch;
    char* record = nullptr;
    auto readCached = [&](int Index, bool Old) {
        if (!HoldsRecord(Index)) return;
        scratch.assign(FRecordBufferSize, 0);
        ReadRecordFromCache(Index, scratch.data(), Old);
        record = scratch.data();
    };
    // The record being filtered is the cursor's, which need not be the active one (and while the
    // rows are fetched at open there is no active record yet).
    const bool filtering = FBlobReadMode != 1 && State() == dsFilter;
    if (FBlobReadMode == 1) {
        readCached(FBlobReadRecord, State() == dsOldValue);
    } else if (filtering) {
        readCached(FCurrentRecord, false);
    } else if (Active() && !IsEmpty()) {
        record = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
    } else if (State() == dsInsert || State() == dsEdit) {
        // An edit stays on its record also when the view is empty: a protected edit's re-read
        // can take the only record shown out of the filter.
        record = ActiveBuffer();
    }
    ISC_QUAD id{};
    if (!record || column < 0 || column >= ColumnCount()) return std::make_unique<TFIBDSBlobStream>(Field, id, Mode, nullptr);
    const TFIBFieldDescr& d = FFieldDescr.Items(column);
    char* slot = record + BlobSlotOffset(Field);
    TFIBBlobStream* stream = LoadSlot(slot);
    if (stream && stream->IsClientBlob() && FDataSetChangeDispatch) stream = nullptr;
    bool made = false;
    if (!stream) {
        if (!NullFlags(record)[column]) std::memcpy(&id, record + d.DataOffset, sizeof id);
        if (clientField && Mode == bmRead) {
            Field->SetReadOnly(true);
            stream = new TFIBBlobStream(Field->FieldNo(), &FOwnedStreams, "", "", {});
            stream->SetIsClientBlob(true);
            StoreSlot(slot, stream);
            if (OnFillClientBlob) {
                // The handler may close the data set, which frees the stream and the record.
                const uint32_t closes = FCloseCount;
                OnFillClientBlob(this, blobField, stream);
                CheckNotClosedBy(closes, "OnFillClientBlob");
            }
        } else if (NullFlags(record)[column] && Mode == bmRead) {
            return std::make_unique<TFIBDSBlobStream>(Field, id, Mode, nullptr);   // a null blob makes no stream
        } else {
            stream = NewBlobStream(Field, id);
            StoreSlot(slot, stream);
        }
        made = true;
    }
    // The cached record refers to its stream (and to the id the stream reads).
    auto keep = [&] {
        if (State() == dsBrowse && record == ActiveBuffer()) {
            int32_t number;
            std::memcpy(&number, record, 4);
            WriteRecordToCache(number, record);
        } else if (filtering) {
            // So that filtering again reads its body once.
            WriteRecordToCache(FCurrentRecord, record);
        }
    };
    if (made) {
        keep();
        // A record being edited, or one read for an apply: only the stream goes to the cached
        // record, whose values stay as they are. Otherwise the stream would be the record's no
        // more once the edit is cancelled or the read is over, and stay with its body until the
        // data set closes.
        if (State() == dsEdit && record == ActiveBuffer())
            KeepStreamInCache(RecordNumberOf(record), Field, stream);
        else if (FBlobReadMode == 1 && State() != dsOldValue)
            KeepStreamInCache(FBlobReadRecord, Field, stream);
    }
    stream->SetUpdateTransaction(UpdateTransaction());
    EnableRecentStream(stream);
    std::function<void()> retake;
    if (BlobIDsMayBeGone())
        retake = [&] {
            if (RetakeBlobID(Field, record, *stream)) keep();
        };
    return std::make_unique<TFIBDSBlobStream>(Field, stream->BlobID(), Mode, stream, retake);
}

void TFIBCustomDataSet::KeepStreamInCache(int Index, TField* Field, TFIBBlobStream* Stream) {
    if (!HoldsRecord(Index)) return;
    std::vector<char> cached(FRecordBufferSize, 0);
    ReadRecordFromCache(Index, cached.data(), false);
    if (BlobSlot(cached.data(), Field)) return;
    StoreSlot(cached.data() + BlobSlotOffset(Field), Stream);
    WriteRecordToCache(Index, cached.data());
}

bool TFIBCustomDataSet::BlobIDsMayBeGone() const {
    if (FRowsOfEndedTransaction) return true;
    TFIBTransaction* tr = Transaction();
    // A read-only read-committed transaction keeps no row version from being collected.
    return tr && tr->IsReadOnly() && ReadsCommitted(*tr);
}

bool TFIBCustomDataSet::ReadsCommitted(TFIBTransaction& Tr) {
    const TStringList& params = Tr.TRParams();
    for (int i = 0; i < params.Count(); ++i) {
        const std::string line = Trim(params.Strings(i));
        if (SameText(line, "read_committed") || SameText(line, "isc_tpb_read_committed")) return true;
    }
    return false;
}

bool TFIBCustomDataSet::RetakeBlobID(TField* Field, char* Record, TFIBBlobStream& Stream) {
    TFIBQuery& query = *FRefreshQuery;
    TFIBTransaction* read = Transaction();
    if (!HasNonBlankLine(query.SQL()) || query.Open() || !read || !read->Active() || Stream.Loaded() || Stream.Modified())
        return false;
    PrepareModifyQuery(3);
    // As the refresh looks: rows the update transaction wrote and has not committed are seen
    // only there (a body is loaded by its id in any transaction); then the read transaction,
    // where a row the update transaction deleted is still found.
    // A record read through the read transaction after those writes (a reopen) shows the
    // committed row: its ids are that row's. So does one read there before them while the update
    // transaction ran as a snapshot, which may still see an older version of the row, whose body
    // never went with the values the record shows. The limited cache's window reads through the
    // read transaction: a record of it looks in the update transaction only when read there.
    std::vector<TFIBTransaction*> looks;
    TFIBTransaction* update = UpdateTransaction();
    const int32_t number = RecordNumberOf(Record);
    const int32_t physical = State() == dsInsert ? -1 : PhysicalNumberOf(Record);
    const bool readInUpdate = Limited() ? (static_cast<uint8_t>(Record[5]) & ReadInUpdateMark) != 0
                                        : !FReadBesideUpdateTr.count(physical) && !FReadPastUpdateSnapshot.count(physical);
    if (update && update != read && update->Active() && FUpdateTrWrote && readInUpdate) looks.push_back(update);
    looks.push_back(read);
    // The record's values as the refresh takes them (its old ones from the version saved
    // before its last change), then only its own, then its stored version: the row of a key
    // changed and not yet written is found by the key it has on the server.
    std::vector<char> stored, posted;
    char* values = Record;
    if (number >= 0 && FRecords && State() != dsInsert) {
        stored.assign(FRecordBufferSize, 0);
        ReadRecordFromCache(number, stored.data(), true);
        // What an edit set is not on the server yet: a key changed in it may be another row's.
        if (State() == dsEdit && Record == ActiveBuffer()) {
            posted.assign(FRecordBufferSize, 0);
            ReadRecordFromCache(number, posted.data(), false);
            values = posted.data();
        }
    }
    const std::pair<char*, bool> ways[] = {{values, false}, {values, true}, {stored.empty() ? nullptr : stored.data(), true}};
    TFIBTransaction* own = query.Transaction();
    bool found = false, given = false;
    ISC_QUAD id{};
    TFIBTransaction* giver = nullptr;   // the transaction the id was read in
    for (TFIBTransaction* tr : looks)
        for (const auto& [values, oldFromValues] : ways) {
            if (found || !values) continue;
            Guarded(
                [&] {
                    if (query.Transaction() != tr) query.SetTransaction(tr);
                    SetQueryParams(query, values, oldFromValues);
                    query.ExecQuery();
                    found = query.Next() != nullptr;
                    if (!found) return;
                    if (TFIBXSQLVAR* v = query.FindField(Field->FieldName())) {
                        given = true;
                        giver = tr;
                        if (!v->GetIsNull()) id = v->GetAsQuad();
                    }
                },
                [&] {
                    if (query.Open()) query.Close();
                    if (query.Transaction() != own) query.SetTransaction(own);
                });
        }
    if (!found) {
        // The row is gone (a rollback took the transaction's own insert, another user deleted
        // it): a body the record read under this very id is still the one it showed.
        RestoreBodyAsRead(FBodiesAsRead, physical, Field, Stream);
        if (Stream.Loaded()) return false;
        RaiseClientErrorMsg(std::string(SFIBRecordNotExist) + " (%s, %s): its blob body cannot be read",
                            {FullName(), Field->FieldName()});
    }
    if (!given || SameBlobID(id, Stream.BlobID())) return false;
    const int column = Field->FieldNo() - 1;
    NullFlags(Record)[column] = IsNullBlobID(id) ? 1 : 0;
    std::memcpy(Record + FFieldDescr.Items(column).DataOffset, &id, sizeof id);
    const ISC_QUAD left = Stream.BlobID();
    Stream.Reset(id);
    // A temporary id (a text blob the server transliterates) names this body only in the
    // transaction that read it; in another it names another blob, or none.
    if (!IsNullBlobID(id) && !IsStoredBlobID(id) && giver != read) Stream.LoadThrough(giver);
    // Under cached updates the version a pending change goes back to names the id left here,
    // whose body the record never read: the one first shown now is that version's, which
    // CancelUpdates shows again beside its values (a later read back may move the stream on).
    if (FCachedUpdates && physical >= 1 && RecordStatusOf(Record) != cusUnmodified && !IsNullBlobID(left) &&
        !IsNullBlobID(id)) {
        if (!Stream.Loaded()) Stream.LoadThrough(giver);
        auto& bodies = FBodiesAsRead[{physical, Field->FieldNo()}];
        if (std::none_of(bodies.begin(), bodies.end(), [&](const auto& Body) { return SameBlobID(Body.first, left); }))
            bodies.emplace_back(left, Stream.GetAsString());
    }
    return true;
}

// ---- TFIBDSBlobStream ----

TFIBDSBlobStream::TFIBDSBlobStream(TField* Field, const ISC_QUAD& BlobID, TBlobStreamMode Mode, TFIBBlobStream* Stream,
                                   const std::function<void()>& BeforeLoad)
    : FField(Field), FBlobID(Stream ? Stream->BlobID() : BlobID), FStream(Stream), FModified(Mode == bmWrite) {
    if (!FStream) return;
    auto* ds = dynamic_cast<TFIBCustomDataSet*>(Field->DataSet());
    // A stream made for reading reports with the handler the data set has now.
    const TBlobProgress progress = TFIBCustomDataSet::BlobProgressRelay(
        dynamic_cast<TBlobField*>(Field), false, ds && Mode == bmRead ? ds->OnReadBlobField : nullptr);
    // With cached updates the cursor and its transaction may be gone: the body is loaded in a
    // connection and transaction made for the load and ended after it. Only a load needs them:
    // ending a transaction the edit is going to post in would fire its end under the edit.
    TFIBDatabase* db = ds ? ds->Database() : nullptr;
    TFIBTransaction* tr = ds ? ds->Transaction() : nullptr;
    const bool loads = !FStream->Loaded() && !FStream->IsClientBlob() && !IsNullBlobID(FStream->BlobID());
    const bool keepsRows =
        loads && ds && (ds->CachedUpdates() || InSet(ds->Options(), poDontCloseAfterEndTransaction));
    bool connected = false;
    bool started = false;
    auto finish = [&] {
        if (started && tr->Active()) tr->Commit();
        if (connected && db->Timeout() == 0) db->Close();
    };
    Guarded(
        [&] {
            if (keepsRows && db && !db->Connected()) {
                db->Open();
                connected = true;
            }
            if (keepsRows && tr && !tr->Active()) {
                tr->StartTransaction();
                started = true;
            }
            if (loads && BeforeLoad) {
                BeforeLoad();
                FBlobID = FStream->BlobID();
            }
            FStream->SeekWithProgress(0, TSeekOrigin::soBeginning, progress);   // a client body is no load
            if (Mode == bmWrite) FStream->Truncate();
        },
        finish);
}

TFIBDSBlobStream::~TFIBDSBlobStream() {
    if (!FModified) return;
    if (auto* blob = dynamic_cast<TBlobField*>(FField)) {
        if (!blob->Modified()) blob->SetModified(true);
    }
    if (auto* ds = dynamic_cast<TFIBCustomDataSet*>(FField->DataSet())) {
        try {
            ds->DataEvent(deFieldChange, reinterpret_cast<intptr_t>(FField));
        } catch (...) {
            // a destructor cannot pass the listeners' errors on
        }
    }
}

int64_t TFIBDSBlobStream::Read(void* Buffer, int64_t Count) {
    if (!FStream) return 0;
    if (FField->DataSet() && FField->DataSet()->State() == dsOldValue) return FStream->ReadSavedBody(Buffer, Count);
    return FStream->Read(Buffer, Count);
}

int64_t TFIBDSBlobStream::Seek(int64_t Offset, TSeekOrigin Origin) {
    if (!FStream) return 0;
    if (FField->DataSet() && FField->DataSet()->State() == dsOldValue) return FStream->SeekSavedBody(Offset, Origin);
    return FStream->Seek(Offset, Origin);
}

int64_t TFIBDSBlobStream::Write(const void* Buffer, int64_t Count) {
    auto* blob = dynamic_cast<TFIBBlobField*>(FField);
    TDataSet* ds = FField->DataSet();
    if (!(blob && blob->IsClientField) && (!ds || (ds->State() != dsEdit && ds->State() != dsInsert)))
        RaiseClientError(cecNotEditingStream);
    FModified = true;
    if (ds) ds->SetModified(true);
    if (auto* b = dynamic_cast<TBlobField*>(FField)) b->SetModified(true);
    return FStream ? FStream->Write(Buffer, Count) : 0;
}

void TFIBDSBlobStream::SetSize(int64_t NewSize) {
    if (FStream) FStream->SetSize(NewSize);
}

int64_t TFIBDSBlobStream::GetSize() { return FStream ? FStream->GetSize() : 0; }

// ---- Arrays ----

Variant TFIBCustomDataSet::GetArrayFieldValues(TField* Field) {
    if (!Field) return Variant(false);
    TFIBXSQLVAR* column = FSelectQuery->FindField(Field->FieldName());
    if (!column || !column->ArrayInfo()) return Variant(false);
    return column->ArrayInfo()->GetFieldArrayValues(Field, Database()->HandleAddress(), Transaction()->HandleAddress());
}

void TFIBCustomDataSet::SetArrayFieldValues(TField* Field, const Variant& Value) {
    if (!Field || (State() != dsEdit && State() != dsInsert)) return;
    if (Value.IsNull() || Value.IsEmpty()) {
        Field->Clear();
        return;
    }
    TFIBXSQLVAR* column = FSelectQuery->FindField(Field->FieldName());
    if (!column || !column->ArrayInfo()) return;
    TFIBTransaction* tr = UpdateTransaction();
    if (!tr) RaiseClientError(cecTransactionNotAssigned, {FullName()});
    if (!tr->Active() && InSet(FOptions, poStartTransaction)) tr->StartTransaction();
    tr->CheckInTransaction();
    column->ArrayInfo()->SetFieldArrayValues(Field, Value, Database()->HandleAddress(), tr->HandleAddress());
}

} // namespace qnl
