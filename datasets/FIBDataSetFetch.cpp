// The data set's fetching, navigation, bookmarks, field reading, field origins and key fields;
// see FIBDataSet.h.
#include "datasets/FIBDataSet.h"

#include "client/SqlTxtRtns.h"
#include "client/StdFuncs.h"
#include "client/CharSetText.h"
#include "client/StrUtil.h"
#include "datasets/pFIBDataInfo.h"
#include "platform/DateTime.h"
#include "platform/VariantConv.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qnl {

namespace {

// The names of a list GetTableKeyFields gives ("A;B"); an empty list has none.
std::vector<std::string> KeyNames(const std::string& List) {
    std::vector<std::string> names;
    // Splits on each ';' and keeps empty pieces, so "A;;B" gives "A", "", "B". Tracing "A;B":
    // start 0 finds ';' at 1 and takes "A". Start 2 finds none, so end is clamped to 3 and it
    // takes "B". Start 4 passes the size and the loop ends. The empty check keeps "" from giving
    // one empty name.
    for (size_t start = 0; !List.empty() && start <= List.size();) {
        const size_t end = std::min(List.find(';', start), List.size());
        names.push_back(List.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// Days between 17 November 1858 (the client's day 0) and 1 January 0001 (day 1 of the stored
// day numbers).
constexpr int32_t ClientDateDelta = 678576;
constexpr int64_t MSecsInDay = 86400000;

// Sizes 1, 2 and 4 are read as signed values in native byte order. Any other size copies at most 8
// bytes into a zeroed 64-bit value.
int64_t ReadInteger(const char* P, int Size) {
    switch (Size) {
    case 1: return static_cast<int8_t>(*P);
    case 2: { int16_t v; std::memcpy(&v, P, 2); return v; }
    case 4: { int32_t v; std::memcpy(&v, P, 4); return v; }
    default: { int64_t v = 0; std::memcpy(&v, P, std::min(Size, 8)); return v; }
    }
}

// Narrows Value to the width given and drops the higher bits. Every size other than 1, 2 and 4
// writes all 8 bytes.
void WriteInteger(void* P, int Size, int64_t Value) {
    switch (Size) {
    case 1: { const auto v = static_cast<int8_t>(Value); std::memcpy(P, &v, 1); break; }
    case 2: { const auto v = static_cast<int16_t>(Value); std::memcpy(P, &v, 2); break; }
    case 4: { const auto v = static_cast<int32_t>(Value); std::memcpy(P, &v, 4); break; }
    default: std::memcpy(P, &Value, 8); break;
    }
}


// A stored time stamp's milliseconds as its field shows them: the ten-thousandths the record
// keeps (so that a post writes back what it read) are cut, not rounded: 23:59:59.9999 stays on
// its day, as isql shows it.
double FieldMSecs(const char* Data) {
    // Stored milliseconds may carry a fraction from the ten-thousandths; 1234.5 becomes 1234.
    double ms;
    std::memcpy(&ms, Data, 8);
    return std::floor(ms);
}

// A scaled integer as the number it stands for: divided by the power of ten, which rounds
// once (12345 at scale -2 is 123.45; multiplied by 0.01 it would be 123.45000000000002).
double ScaledValue(int64_t Raw, int Scale) {
    // A positive scale multiplies, so raw 5 at scale 2 is 500. A zero scale gives the raw value
    // unchanged.
    return Scale >= 0 ? static_cast<double>(Raw) * std::pow(10.0, Scale)
                      : static_cast<double>(Raw) / std::pow(10.0, -Scale);
}

} // namespace

// The full cache keeps each row at its own index. The ring and the limited model map an index onto
// one of BufferChunks slots, and the double modulo keeps negatives in range. With 8 chunks, index
// 10 goes to slot 2 and index -1 to slot 7.
int TFIBCustomDataSet::ReduceIndex(int Index) const {
    // The limited model's positions live in the ring slot of their position.
    if (!FUniDirectional && !Limited()) return Index;
    const int n = FCacheModelOptions.BufferChunks();
    return ((Index % n) + n) % n;
}

// In the limited model, only positions inside the current window count, and a First below zero
// means there is no window. Otherwise any index from 0 to FRecordCount-1 counts, in the ring too.
bool TFIBCustomDataSet::HoldsRecord(int Index) const {
    if (Limited()) return FWindow.First >= 0 && Index >= FWindow.First && Index <= FWindow.Last;
    return Index >= 0 && Index < FRecordCount;
}

// Trimming needs the poTrimCharFields option. Even then, a column whose sub type has low byte 1,
// or a DB_KEY, keeps its trailing blanks.
bool TFIBCustomDataSet::TrimsText(const TFIBFieldDescr& Descr) const {
    // Character set 1 holds bytes (DB_KEY, UUIDs): a trailing 0x20 is data.
    return InSet(FOptions, poTrimCharFields) && (Descr.SubType & 0xFF) != 1 && !Descr.IsDBKey;
}

// ---- Storing rows ----

bool TFIBCustomDataSet::FetchRecordToCache(TFIBQuery& Query, int Index) {
    // Cache records are numbered from 1, hence index + 1. The record's bytes start at buffer
    // offset 5, so a descriptor's DataOffset, which counts from the buffer start, is used here
    // minus 5. A false result leaves the slot written but uncounted, so the next row stored at the
    // same index overwrites it.
    const int index = ReduceIndex(Index);
    char* record = FRecords->PrepareRecordForWrite(index + 1);
    // On a refresh, the break fires on the first field, so the whole release loop is skipped. On a
    // normal fetch, each blob slot is emptied, and a stream this data set owns is freed first so
    // it is not leaked.
    for (TField* f : BlobFields()) {
        if (FRecordRefresh) break;   // a re-read record keeps its streams
        // The slot of a reused ring record may still name an old stream.
        char* slot = CachedBlobSlot(record, f);
        TFIBBlobStream* stream = LoadSlot(slot);
        if (stream && std::find(FOwnedStreams.begin(), FOwnedStreams.end(), stream) != FOwnedStreams.end())
            FreeOwnedStream(stream);
        StoreSlot(slot, nullptr);
    }
    // A re-read record with changes pending (an apply's read back, which reads the record it
    // applies in blob-read mode) keeps what its blobs stood for, for a cancel.
    const uint8_t prior = static_cast<uint8_t>(record[0]);
    const TCachedUpdateStatus priorStatus = static_cast<TCachedUpdateStatus>(prior & 7);
    const bool pending = FBlobReadMode == 1 || (prior & (AppliedMark | WrittenMark)) || priorStatus == cusModified ||
                         priorStatus == cusInserted || priorStatus == cusDeleted || priorStatus == cusUninserted;
    // Every stored row starts unmodified. In the limited model, a row read through a separate
    // update transaction also gets ReadInUpdateMark.
    record[0] = static_cast<char>(cusUnmodified);
    if (Limited() && UpdateTransaction() && UpdateTransaction() != Transaction() && Query.Transaction() == UpdateTransaction())
        record[0] = static_cast<char>(cusUnmodified | ReadInUpdateMark);
    TFIBXSQLDA& cols = Query.Fields();
    // Blob columns whose bodies came with the row (a local statement of the multi-database
    // component): they have no id on the server to load them by.
    std::vector<std::pair<int, const TMemoryStream*>> bodies;
    // The window statements select what SelectQuery selects: their columns match by position.
    const bool bySelect = ReadsWindowColumns(Query);
    for (int c = 0; c < cols.Count(); ++c) {
        TFIBXSQLVAR& v = cols[c];
        int column = c;
        if (!bySelect) {
            column = -1;
            // The inner loop does not stop at a match, so when names repeat, the last select
            // column with that name is used. A column with no match is skipped.
            for (int i = 0; i < FSelectQuery->GetFieldCount(); ++i)
                if (FSelectQuery->Fields()[i].Name() == v.Name()) column = i;
            if (column < 0) continue;
        }
        // Columns past the described ones end the loop, because they have no descriptor to store
        // by.
        if (column >= ColumnCount()) break;
        const TFIBFieldDescr& d = FFieldDescr.Items(column);
        XSQLVAR* x = v.GetXSQLVAR();
        // A value is null only when the type's nullable bit is set and the indicator holds -1.
        // Each column has one null byte after the status byte: 1 means null.
        const bool isNull = (x->sqltype & 1) && x->sqlind && *x->sqlind == -1;
        record[1 + column] = isNull ? 1 : 0;
        char* data = record + d.DataOffset - 5;
        const int type = v.GetSQLType();
        // A null text in the string collection gets a zero-length entry, and a blob, array or quad
        // id is zeroed. Other types keep whatever bytes the slot held, which the null flag hides.
        if (isNull) {
            if (d.InStringCollection) FRecords->SetStringBuffer(d.StringIndex, index, false, 0, x->sqldata);
            else if (type == SQL_BLOB || type == SQL_ARRAY || type == SQL_QUAD) std::memset(data, 0, 8);
            continue;
        }
        // Bodies that came with the row are only collected here. They are attached to streams
        // after the loop, once the refresh handling has run.
        if (type == SQL_BLOB && v.BlobStream()) bodies.emplace_back(column, v.BlobStream());
        if (IsCharType(type) && d.InStringCollection) {
            // A VARYING value is stored with its 2-byte length prefix. A trimmed CHAR passes -1
            // with the trim flag. Any other CHAR passes its full declared length.
            if (type == SQL_VARYING) {
                int16_t length;
                std::memcpy(&length, x->sqldata, 2);
                FRecords->SetStringBuffer(d.StringIndex, index, false, length, x->sqldata + 2);
            } else if (TrimsText(d)) {
                FRecords->SetStringBuffer(d.StringIndex, index, true, -1, x->sqldata);
            } else {
                FRecords->SetStringBuffer(d.StringIndex, index, false, x->sqllen, x->sqldata);
            }
            continue;
        }
        StoreColumn(d, v, data);
    }
    // A row matching a record inserted earlier in this session is not counted. Blob bookkeeping
    // and AfterFetchRecord are skipped for it, and FetchNextRow moves on to the next row. A
    // refresh never takes this path.
    if (!FInsertedAhead.empty() && &Query == FSelectQuery.get() && !FRecordRefresh && IsInsertedAhead(Index)) return false;
    // These sets are kept only for the full cache, which has stable physical numbers. Each row is
    // either added or erased, so a record read again drops an earlier entry that no longer holds.
    if (FRecords && !Limited() && !FUniDirectional) {
        // Which transaction the row was read through decides where its blob ids are looked up again.
        TFIBTransaction* update = UpdateTransaction();
        const int32_t physical = FRecords->PhysicalNoAt(index);
        if (FUpdateTrWrote && update && Query.Transaction() != update)
            FReadBesideUpdateTr.insert(physical);
        else
            FReadBesideUpdateTr.erase(physical);
        if (update && Query.Transaction() != update && update->Active() && !ReadsCommitted(*update))
            FReadPastUpdateSnapshot.insert(physical);
        else
            FReadPastUpdateSnapshot.erase(physical);
    }
    // If a re-read record's stream holds an unapplied change that the refresh keeps, the row's
    // column is made to name that stream's blob. An empty body is marked null, so the change
    // survives the read. Otherwise an edited stream first goes back to its accepted body, then is
    // reset to the id the row now names: a zero id when the row's blob is null.
    if (FRecordRefresh)
        for (TField* f : BlobFields()) {
            // The streams of a re-read record now stand for the blobs the row names, each as the
            // server holds it. A change not yet applied stays, and the column names its body,
            // unless the Refresh replaces that change.
            TFIBBlobStream* stream = LoadSlot(CachedBlobSlot(record, f));
            if (!stream) continue;
            const TFIBFieldDescr& d = FFieldDescr.Items(f->FieldNo() - 1);
            char* id = record + d.DataOffset - 5;
            char& isNull = record[1 + f->FieldNo() - 1];
            if (stream->Modified() && !FRefreshDropsChange) {
                std::memcpy(id, &stream->BlobID(), sizeof(ISC_QUAD));
                isNull = stream->BlobSize() == 0 ? 1 : 0;
                continue;
            }
            if (stream->Modified()) stream->RestoreAcceptedBody();
            ISC_QUAD rowID{};
            if (!isNull) std::memcpy(&rowID, id, sizeof rowID);
            // The ring and the limited model have no stable physical number, so -1 is passed to
            // the reset and the retake.
            const int32_t physical = FRecords && !Limited() && !FUniDirectional ? FRecords->PhysicalNoAt(index) : -1;
            // A dropped change leaves nothing for a cancel to go back to, unless an apply wrote.
            ResetBlobStream(physical, f, *stream, rowID, pending && (!FRefreshDropsChange || (prior & (AppliedMark | WrittenMark))));
            RetakeBodyReadAgain(physical, f, *stream, Query.Transaction());
        }
    // Each body is given to the stream of its blob field. A stream with a zero id is created and
    // stored in the slot when none is there yet.
    for (const auto& [column, body] : bodies)
        for (TField* f : BlobFields()) {
            if (f->FieldNo() - 1 != column) continue;
            char* slot = CachedBlobSlot(record, f);
            TFIBBlobStream* stream = LoadSlot(slot);
            if (!stream) {
                stream = NewBlobStream(f, ISC_QUAD{});
                StoreSlot(slot, stream);
            }
            const std::string& bytes = body->Bytes();
            stream->AssignBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        }
    // The handler gets the ring-reduced index. FCloseCount is captured before the call so that a
    // handler which closed the data set is caught. When it asks to stop, the count is raised here
    // because the throw skips the increment in FetchNextRow, so the row just stored still counts
    // once.
    if (AfterFetchRecord) {
        bool stop = false;
        const uint32_t closes = FCloseCount;
        AfterFetchRecord(&Query, index, stop);
        CheckNotClosedBy(closes, "AfterFetchRecord");
        if (stop) {
            ++FRecordCount;
            throw EAbort();
        }
    }
    return true;
}

bool TFIBCustomDataSet::ReadsWindowColumns(TFIBQuery& Query) const {
    // These statements all select what SelectQuery selects, so their columns can be matched by
    // position.
    return &Query == FSelectQuery.get() || &Query == FSelectPartQuery.get() || &Query == FSelectPartDescQuery.get() ||
           &Query == FSelectDescQuery.get() || &Query == FSelectFirstQuery.get() || &Query == FSelectLocate.get() ||
           &Query == FLocateQuery;
}

void TFIBCustomDataSet::StoreColumn(const TFIBFieldDescr& d, TFIBXSQLVAR& v, char* data) {
    // Converts one non-null column from the server's format into the cache layout at data.
    // StoreColumn is used for every type that is not text kept in the string collection.
    XSQLVAR* x = v.GetXSQLVAR();
    switch (v.GetSQLType()) {
    case SQL_TYPE_TIME: std::memcpy(data, x->sqldata, 4); break;   // ten-thousandths, as sent
    case SQL_TYPE_DATE: {
        // A date is shifted by ClientDateDelta, so server day 0 is stored as 678576 and day 10 as
        // 678586.
        ISC_DATE dt;
        std::memcpy(&dt, x->sqldata, 4);
        const int32_t day = dt + ClientDateDelta;
        std::memcpy(data, &day, 4);
        break;
    }
    case SQL_TIMESTAMP: {
        // A time stamp becomes a double of milliseconds: (date + ClientDateDelta) * 86400000 plus
        // the time converted from its units. A time of 12345 ten-thousandths adds 1234.5 ms, and
        // the fraction is kept in the double.
        ISC_TIMESTAMP ts;
        std::memcpy(&ts, x->sqldata, 8);
        const double ms = static_cast<double>((static_cast<int64_t>(ts.timestamp_date) + ClientDateDelta) * MSecsInDay +
                                              ts.timestamp_time / static_cast<double>(IscTimeUnitsPerMSec));
        std::memcpy(data, &ms, 8);
        break;
    }
    // The scaled integer as the server sent it, also under a float field: a double would
    // lose the digits beyond 2^53, and a post writes back what the record holds.
    case SQL_INT64: std::memcpy(data, x->sqldata, 8); break;
    case SQL_TEXT:
    case SQL_VARYING: {
        // A text's length goes with its characters (a zero byte among them is text); a DB_KEY
        // or a GUID fills its place.
        int16_t sent = x->sqllen;
        const char* chars = x->sqldata;
        if (v.GetSQLType() == SQL_VARYING) {
            std::memcpy(&sent, chars, 2);
            chars += 2;
        }
        const int32_t length = std::clamp<int32_t>(sent, 0, d.DataSize);
        if (HasTextLength(d)) {
            std::memcpy(data, &length, 4);
            data += 4;
        }
        std::memcpy(data, chars, static_cast<size_t>(length));
        std::memset(data + length, 0, static_cast<size_t>(d.DataSize - length));
        break;
    }
    // Every other type is copied as sent, DataSize bytes.
    default: std::memcpy(data, x->sqldata, d.DataSize); break;
    }
}

void TFIBCustomDataSet::FetchRecord(TFIBQuery& Query, int Index, TRecordBuffer Buffer) {
    // A negative index has no cached row, so only the empty record layout is prepared.
    if (Index < 0) {
        LayOutRecord();
        return;
    }
    FetchRecordToCache(Query, Index);
    ReadRecordFromCache(Index, Buffer, false);
}

uint32_t TFIBCustomDataSet::FetchNext(uint32_t Count) {
    // Returns how many rows were actually counted, which can be fewer than Count at the end of the
    // data. The limited model returns 0.
    uint32_t fetched = 0;
    if (Limited()) return 0;   // its rows come with the window
    while (fetched < Count && FetchNextRow()) ++fetched;
    return fetched;
}

bool TFIBCustomDataSet::FetchNextRow() {
    // Rows rejected as already inserted are passed over without counting, so one call can read
    // several server rows. The follow-up calls all get the index of the row just stored, which is
    // FRecordCount before the increment and FRecordCount - 1 after it.
    while (!FSelectQuery->Eof() && FSelectQuery->Next())
        if (FetchRecordToCache(*FSelectQuery, FRecordCount)) {
            if (!FWritesOverClose.empty()) TakeBackWriteOverClose(FRecordCount);
            if (!FAppliedOverClose.empty()) NoteReadOwnWrite(FRecordCount);
            ++FRecordCount;
            if (!FCommittedUnseen.empty()) ReadUnseenCommit(FRecordCount - 1);
            return true;
        }
    // At the end of the data, no later row can match an earlier insert, so the list is dropped.
    FInsertedAhead.clear();   // no row left to meet them
    return false;
}

void TFIBCustomDataSet::FetchRest() {
    // Reads every remaining row. On a ring model, only the last BufferChunks rows stay in the
    // cache.
    while (FetchNextRow()) {}
}

// ---- Records inserted while fetching ----

const std::vector<TField*>& TFIBCustomDataSet::RowIdentity() {
    // The result is worked out once and then returned as is. take() is all or nothing: one
    // missing, non-data or blob field empties the list.
    if (FRowIdentitySettled) return FRowIdentity;
    FRowIdentitySettled = true;
    auto take = [&](const TStringList& Names) {
        FRowIdentity.clear();
        for (int i = 0; i < Names.Count(); ++i) {
            TField* f = FindField(Trim(Names[i]));
            if (!f || f->FieldKind() != fkData || f->IsBlob()) {
                FRowIdentity.clear();
                return;
            }
            FRowIdentity.push_back(f);
        }
    };
    // The key fields the statements identify a record by.
    take(FAutoUpdateOptions.KeyFieldList());
    if (!FRowIdentity.empty()) return FRowIdentity;
    // Otherwise a SELECT of one table that gives one row per row of it: the table's primary
    // key, or the RDB$DB_KEY it shows.
    const std::string text = FSelectQuery->ExpandedSQLText();
    TStringList tables;
    GetSelectTableNames(text, tables, true, false);
    if (tables.Count() != 1 || tables[0].find('(') != std::string::npos || !OneRowPerTableRow(TopLevelWords(text)))
        return FRowIdentity;
    std::string relation;
    // The relation is taken from the first data field that has one.
    for (TField* f : Fields())
        if (f->FieldKind() == fkData && relation.empty()) relation = GetRelationName(f);
    if (!relation.empty()) {
        TStringList keys;
        for (const std::string& name : KeyNames(GetTableKeyFields(relation, false))) keys.Add(name);
        take(keys);
    }
    // When the relation has no usable primary key, a DB_KEY field is used. If there are several,
    // the last one wins.
    if (FRowIdentity.empty())
        for (TField* f : Fields())
            if (f->FieldKind() == fkData && IsDBKeyField(f)) FRowIdentity = {f};
    return FRowIdentity;
}

bool TFIBCustomDataSet::InsertedRowIsKnown(TRecordBuffer Buffer) {
    // With no identity, a fetched row can never be matched to an insert. A null identity field
    // makes ReadsInsertedRowBack decide.
    const std::vector<TField*>& identity = RowIdentity();
    if (identity.empty()) return false;
    for (TField* f : identity)
        if (NullFlags(Buffer)[f->FieldNo() - 1]) return ReadsInsertedRowBack();
    return true;
}

bool TFIBCustomDataSet::SameRowValue(TField* Field, const char* A, const char* B) {
    // The values as the server takes them: text without trailing blanks (no comparison of
    // the server tells them apart; bytes of OCTETS and DB_KEYs keep them), a time stamp as the
    // client sends it, every other type by its bytes.
    const TFIBFieldDescr& d = FFieldDescr.Items(Field->FieldNo() - 1);
    const int column = Field->FieldNo() - 1;
    // Null on either side never matches, so two nulls are not the same row.
    if (NullFlags(A)[column] || NullFlags(B)[column]) return false;
    const char* a = A + d.DataOffset;
    const char* b = B + d.DataOffset;
    // Trailing blanks are dropped here whether or not poTrimCharFields is set, so "AB " and "AB"
    // match. Byte sub types (low byte 1) and DB_KEYs compare every byte.
    if (IsCharType(d.SqlType)) {
        std::string x = ColumnText(d, A), y = ColumnText(d, B);
        if ((d.SubType & 0xFF) != 1 && !d.IsDBKey) {
            TrimRightSpacesInPlace(x);
            TrimRightSpacesInPlace(y);
        }
        return x == y;
    }
    // Time stamps are compared as the date and time pair each stored double converts to, not as
    // raw doubles.
    if (d.SqlType == SQL_TIMESTAMP) {
        double msA, msB;
        std::memcpy(&msA, a, 8);
        std::memcpy(&msB, b, 8);
        const ISC_TIMESTAMP x = IscStampOfStored(msA), y = IscStampOfStored(msB);
        return x.timestamp_date == y.timestamp_date && x.timestamp_time == y.timestamp_time;
    }
    return std::memcmp(a, b, d.DataSize) == 0;
}

bool TFIBCustomDataSet::IsInsertedAhead(int Index) {
    // Reads FRowIdentity as it stands, without working it out, so an empty list means no match.
    // The records are read at offset 5, leaving their number and flag bytes zero.
    if (FRowIdentity.empty()) return false;
    std::vector<char> fetched(FRecordBufferSize, 0), inserted(FRecordBufferSize, 0);
    ReadRecordFromCache(Index, fetched.data(), false);
    auto same = [&](TField* Field) { return SameRowValue(Field, fetched.data(), inserted.data()); };
    for (auto it = FInsertedAhead.begin(); it != FInsertedAhead.end(); ++it) {
        FRecords->ReadPhysicalRecord(*it, inserted.data() + 5);
        // A cached insert not applied yet has no row: a row of its key is another one.
        const TCachedUpdateStatus status = RecordStatusOf(inserted.data());
        // An insert that is cached but not applied has no row on the server, so a fetched row with
        // its key is a different record.
        if ((status == cusInserted || status == cusUninserted) && ApplyMarksOf(inserted.data()) == 0) continue;
        if (std::all_of(FRowIdentity.begin(), FRowIdentity.end(), same)) {
            // Only the first match is removed, so each inserted record hides at most one fetched
            // row.
            FInsertedAhead.erase(it);
            return true;
        }
    }
    return false;
}

bool TFIBCustomDataSet::LeftTheRing(int Index) const {
    // Only the ring model loses rows. With 8 chunks and 20 rows fetched, indexes 0 to 11 have left
    // the ring and 12 to 19 are still held.
    return FUniDirectional && Index < FRecordCount - FCacheModelOptions.BufferChunks();
}

void TFIBCustomDataSet::ReadRecordFromCache(int Index, TRecordBuffer Buffer, bool Old, int RecordNumberBase) {
    // A negative index leaves Buffer untouched.
    if (Index < 0) return;
    // Its ring slot holds a later row now.
    if (LeftTheRing(Index)) CheckNotUniDirectional();
    // The first four bytes receive the record number, RecordNumberBase + Index. The calculated
    // area is cleared so that no value from an earlier record shows through.
    const int32_t number = RecordNumberBase + Index;
    std::memcpy(Buffer, &number, 4);
    if (CalcFieldsSize() > 0) std::memset(Buffer + FCalcAreaOffset, 0, static_cast<size_t>(CalcFieldsSize()));
    const int index = ReduceIndex(Index);
    // The old version goes first to the FOldVersion snapshot when it belongs to this index, and
    // otherwise to the cache's old buffer for the slot. Both copy everything after the 5-byte
    // header.
    if (Old && FOldVersion && Index == FOldVersionIndex)
        std::memcpy(Buffer + 5, FOldVersion + 5, FRecordBufferSize - 5);
    else if (Old)
        std::memcpy(Buffer + 5, FRecords->GetOldBuffer(index + 1), FRecordBufferSize - 5);
    else
        FRecords->ReadRecord(index + 1, Buffer + 5, false);
}

void TFIBCustomDataSet::WriteRecordToCache(int Index, TRecordBuffer Buffer) {
    // The header bytes are not stored, only the record from offset 5 on. A negative index writes
    // nothing.
    if (Index < 0) return;
    FRecords->WriteRecord(ReduceIndex(Index) + 1, Buffer + 5, true);
}

// ---- Buffers ----

TRecordBuffer TFIBCustomDataSet::AllocRecordBuffer() { return new char[std::max<uint32_t>(FRecordBufferSize, 8)](); }

void TFIBCustomDataSet::FreeRecordBuffer(TRecordBuffer& Buffer) {
    // Also nulls the caller's pointer, so a second free is harmless.
    delete[] Buffer;
    Buffer = nullptr;
}

void TFIBCustomDataSet::InternalInitRecord(TRecordBuffer Buffer) {
    // A fresh record has every byte zero and every column flagged null.
    std::memset(Buffer, 0, FRecordBufferSize);
    std::memset(NullFlags(Buffer), 1, static_cast<size_t>(ColumnCount()));
}

// ---- GetRecord and the cursor ----

void TFIBCustomDataSet::CheckNotClosedBy(uint32_t CloseCount, const char* Handler) {
    // Handlers can close the data set. The caller captures FCloseCount before the call, and a
    // changed count raises an error naming the handler.
    if (CloseCount != FCloseCount) RaiseClientError(cecDataSetClosed, {std::string("continue after ") + Handler, FullName()});
}

TGetResult TFIBCustomDataSet::GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool) {
    // While this flag is set, FieldReadBuffer reads the cursor's record, for example in a filter
    // or a calculated-field handler. Each exit path clears it again.
    FInGetRecord = true;
    auto result = grOK;
    try {
        // One step in a direction: grOK with the record read into Buffer.
        auto step = [&](TGetMode Mode) -> TGetResult {
            if (Limited()) return GetLimitedRecord(Buffer, Mode);
            switch (Mode) {
            case gmCurrent:
                // -1 is before the first record.
                if (FCurrentRecord < 0) return grBOF;
                if (FCurrentRecord < FRecordCount) {
                    ReadRecordFromCache(FCurrentRecord, Buffer, false);
                    return grOK;
                }
                // A cursor past the cached rows fetches until it is covered. If the rows run out,
                // it moves to the last record: with 5 rows and a cursor at 7, it ends at 4.
                while (FRecordCount <= FCurrentRecord && FetchNextRow()) {}
                if (FCurrentRecord >= FRecordCount) {
                    // Past the end of the data; an empty cache has no record to show.
                    FCurrentRecord = FRecordCount - 1;
                    if (FCurrentRecord < 0) return grEOF;
                }
                ReadRecordFromCache(FCurrentRecord, Buffer, false);
                return grOK;
            case gmNext:
                // Inside the cache, Next just moves. At the last cached row, it fetches one more
                // and steps back if there is none. A cursor already past the end, as InternalLast
                // leaves it, gives EOF.
                if (FCurrentRecord < FRecordCount - 1) {
                    ++FCurrentRecord;
                    ReadRecordFromCache(FCurrentRecord, Buffer, false);
                    return grOK;
                }
                if (FCurrentRecord >= FRecordCount) return grEOF;
                ++FCurrentRecord;
                if (!FetchNextRow()) {
                    --FCurrentRecord;
                    return grEOF;
                }
                ReadRecordFromCache(FCurrentRecord, Buffer, false);
                return grOK;
            case gmPrior:
                // FCurrentRecord == FRecordCount is included, so after InternalLast the first
                // Prior lands on the last record. From 0 the cursor goes to -1 with BOF. Any other
                // value is an error.
                if (FCurrentRecord >= 1 && FCurrentRecord <= FRecordCount) {
                    --FCurrentRecord;
                    ReadRecordFromCache(FCurrentRecord, Buffer, false);
                    return grOK;
                }
                if (FCurrentRecord == -1) return grBOF;
                if (FCurrentRecord == 0) {
                    FCurrentRecord = -1;
                    return grBOF;
                }
                return grError;
            }
            return grError;
        };
        result = step(GetMode);
        // Records that IsVisibleRecord rejects are skipped in the same direction. A rejected
        // current record continues forward.
        while (result == grOK && !IsVisibleRecord(Buffer))
            result = step(GetMode == gmPrior ? gmPrior : gmNext);
        if (Buffer) {
            if (result == grOK) {
                // The flag byte at offset 4 records the outcome. Calculated fields are computed
                // only for a record actually read.
                Buffer[4] = static_cast<char>(bfCurrent);
                GetCalcFields(Buffer);
            } else {
                Buffer[4] = static_cast<char>(result == grBOF ? bfBOF : bfEOF);
            }
        }
    } catch (EDatabaseError& e) {
        // The handler may turn the error into a thrown failure (daFail), an abort (daAbort), or a
        // return of the result reached so far. That result is grOK when the very first step
        // failed.
        FInGetRecord = false;
        TDataAction action = daFail;
        if (OnGetRecordError) OnGetRecordError(this, e, action);
        if (action == daFail) throw;
        if (action == daAbort) throw EAbort();
        return result;
    } catch (...) {
        FInGetRecord = false;
        throw;
    }
    FInGetRecord = false;
    return result;
}

void TFIBCustomDataSet::InternalFirst() {
    // -1 places the cursor before the first record. For the ring, this only passes if row 0 is
    // still held.
    if (Limited()) {
        LimitedFirst();
        return;
    }
    if (LeftTheRing(0)) CheckNotUniDirectional();
    FCurrentRecord = -1;
}

void TFIBCustomDataSet::InternalLast() {
    if (Limited()) {
        LimitedLast();
        return;
    }
    // The cursor ends at FRecordCount, one past the last row, so that GetRecord's Prior reads the
    // last row. The same happens when fetching fails, so the rows already read remain reachable.
    if (!FSelectQuery->Eof()) {
        FFetchingToLast = true;
        try {
            FetchRest();
        } catch (...) {
            FFetchingToLast = false;
            FCurrentRecord = FRecordCount;
            throw;
        }
        FFetchingToLast = false;
        FCurrentRecord = FRecordCount;
    } else {
        // With everything fetched, an empty cache gives -1.
        FCurrentRecord = FRecordCount > 0 ? FRecordCount : -1;
    }
}

void TFIBCustomDataSet::InternalSetToRecord(TRecordBuffer Buffer) {
    // A bfInserted buffer carries the number of the record its insert was placed before, so the
    // cursor goes one back. Other flags leave the cursor where it is.
    int32_t number;
    std::memcpy(&number, Buffer, 4);
    const auto flag = static_cast<TBookmarkFlag>(Buffer[4]);
    if (flag == bfCurrent) FCurrentRecord = number;
    else if (flag == bfInserted) FCurrentRecord = number - 1;
}

bool TFIBCustomDataSet::GetCurrentRecord(TRecordBuffer Buffer) {
    // Only a browsed, non-empty data set with a current active record yields one. The cursor is
    // synced first so the record read is the active one.
    if (!Active() || IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent) return false;
    UpdateCursorPos();
    ReadRecordFromCache(FCurrentRecord, Buffer, false);
    return true;
}

int TFIBCustomDataSet::GetRecNo() {
    // In filter state, this gives the raw 0-based cursor. Otherwise it is the active buffer's
    // 0-based number plus 1, or 0 when there is none.
    if (State() == dsFilter) return FCurrentRecord;
    TRecordBuffer buffer = ActiveBuffer();
    if (!buffer || !Active() || IsEmpty()) return 0;
    int32_t number;
    std::memcpy(&number, buffer, 4);
    return number + 1;
}

int TFIBCustomDataSet::GetRecordCount() {
    // A ring holds at most BufferChunks rows, so its count is capped at that. Otherwise hidden
    // records are subtracted.
    if (FUniDirectional && FRecordCount >= FCacheModelOptions.BufferChunks()) return FCacheModelOptions.BufferChunks();
    return FRecordCount - FHiddenCount;
}

bool TFIBCustomDataSet::IsSequenced() {
    // Record numbers are only sequential for a fully fetched full cache that is not filtered with
    // records.
    return FSelectQuery->Eof() && !FUniDirectional && !Limited() && !(Filtered() && FRecordCount > 0);
}

TUpdateStatus TFIBCustomDataSet::UpdateStatus() {
    TRecordBuffer buffer = ActiveBuffer();
    if (!Active() || !buffer) return usUnmodified;
    // Offset 5 is the cached record's status byte; its low three bits are the cached-update
    // status. An uninserted record is reported as deleted.
    switch (buffer[5] & 7) {
    case cusModified: return usModified;
    case cusInserted: return usInserted;
    case cusDeleted:
    case cusUninserted: return usDeleted;
    default: return usUnmodified;
    }
}

// ---- Calculated fields ----

void TFIBCustomDataSet::GetCalcFields(TRecordBuffer Buffer) {
    // With FCacheCalcFields, bit 0x80 of the status byte marks values already computed. The first
    // call computes them, sets the mark and writes the record back to the cache when it is held.
    // Later calls for that record then return at once without running the handler.
    if (CalcFieldsSize() == 0) return;
    const uint32_t closes = FCloseCount;
    if (FCacheCalcFields) {
        auto& status = reinterpret_cast<uint8_t&>(Buffer[5]);
        if (status & 0x80) return;
        TDataSet::GetCalcFields(Buffer);
        CheckNotClosedBy(closes, "OnCalcFields");
        status |= 0x80;
        int32_t number;
        std::memcpy(&number, Buffer, 4);
        if (HoldsRecord(number)) WriteRecordToCache(number, Buffer);
        return;
    }
    TDataSet::GetCalcFields(Buffer);
    CheckNotClosedBy(closes, "OnCalcFields");
}

void TFIBCustomDataSet::ClearCalcFields(TRecordBuffer Buffer) {
    // Only an edited or inserted buffer has its calculated area cleared.
    if ((State() == dsEdit || State() == dsInsert) && CalcFieldsSize() > 0)
        std::memset(Buffer + FCalcAreaOffset, 0, static_cast<size_t>(CalcFieldsSize()));
}

// ---- Bookmarks ----

void TFIBCustomDataSet::PrepareBookMarkSize() {
    // The layout is bytes 0 to 3 for the number, 4 to 7 for the active record, then one part per
    // key field: a null byte followed by its data. Each part's offset is kept as the object of its
    // list entry. With one 4-byte integer key, the part sits at 8 and the size is 8 + 4 + 1 = 13.
    FBookmarkKeyFields.Clear();
    int size = 8;
    std::vector<std::string> keys;
    const TStringList& keyList = FAutoUpdateOptions.KeyFieldList();
    for (int i = 0; i < keyList.Count(); ++i) keys.push_back(Trim(keyList[i]));
    // The limited model finds a bookmarked record by its keys: without key fields, the sort
    // fields are its keys.
    if (keys.empty() && Limited()) {
        // A limited model with neither key fields nor an ORDER BY has nothing to find a record by,
        // so it raises.
        if (!IsSorted()) RaiseClientErrorMsg("%s.PrepareBookMarkSize:Can't find or parse ORDER BY statement.", {FullName()});
        for (int i = FSortFields.LowBound(1); i <= FSortFields.HighBound(1); ++i)
            keys.push_back(VarToStr(FSortFields.GetElement({i, 0})));
    }
    for (const std::string& key : keys) {
        TField* f = FindField(key);
        // Key names that match no field are left out of the bookmark.
        if (!f) continue;
        FBookmarkKeyFields.AddObject(f->FieldName(), reinterpret_cast<void*>(static_cast<intptr_t>(size)));
        // A text part holds the text as the record keeps it (UTF-8 for a wide field), whole,
        // after its 32-bit length.
        int dataSize = f->DataSize();
        if (f->FieldKind() == fkData && (f->DataType() == ftString || f->DataType() == ftWideString)) {
            const XSQLVAR x = GetFieldXSQLVar(f);
            // For text, the size is the larger of the field's size and the column's length plus
            // one, plus 4 for the length. A 20-byte column under a 21-byte field gives 25, so its
            // part is 26 bytes.
            if (IsCharType(x.sqltype & ~1)) dataSize = std::max(dataSize, static_cast<int>(x.sqllen) + 1) + 4;
        }
        size += dataSize + 1;
    }
    // The limited model's hidden row key, when it carries one.
    FRowKeyBookmarkPart = 0;
    // The row key part goes last and needs a prepared first-window statement to know its size.
    if (Limited() && RowKeyColumn() && FSelectFirstQuery && FSelectFirstQuery->Prepared()) {
        FRowKeyBookmarkPart = size;
        size += FSelectFirstQuery->Fields()[RowKeyColumn() - 1].GetSize() + 1;
    }
    SetBookmarkSize(size);
}

int TFIBCustomDataSet::BookmarkPartOffset(int Index) const {
    // Past the last key part, this returns where the next part would start: the row key part, or
    // the bookmark's end. That lets each part's data size be taken as the next offset minus its
    // own offset minus 1.
    if (Index < FBookmarkKeyFields.Count())
        return static_cast<int>(reinterpret_cast<intptr_t>(FBookmarkKeyFields.Objects(Index)));
    return FRowKeyBookmarkPart ? FRowKeyBookmarkPart : BookmarkSize();
}

int32_t TFIBCustomDataSet::BookmarkNumber(int Index) const {
    // A ring slot holds one row after another: the row's number among all fetched names it.
    if (FUniDirectional || Limited()) return Index + 1;
    return FRecords ? FRecords->PhysicalNoAt(Index) : -1;
}

int TFIBCustomDataSet::BookmarkIndex(int32_t Number) const {
    // The inverse of BookmarkNumber, giving -1 with no cache.
    if (!FRecords) return -1;
    if (FUniDirectional || Limited()) return Number - 1;
    return FRecords->LogicalIndexOf(Number);
}

void TFIBCustomDataSet::GetBookmarkData(TRecordBuffer Buffer, uint8_t* Data) {
    // Every unused byte is zero, including each key part's null byte. While FFetchAllCount is
    // positive the key parts are left empty, and BookmarkValid skips their check then.
    std::memset(Data, 0, static_cast<size_t>(BookmarkSize()));
    int32_t number;
    std::memcpy(&number, Buffer, 4);
    const int32_t phys = BookmarkNumber(number);
    const int32_t active = ActiveRecord();
    std::memcpy(Data, &phys, 4);
    std::memcpy(Data + 4, &active, 4);
    if (FFetchAllCount > 0) return;
    FillBookmarkKeys(Buffer, Data);
}

void TFIBCustomDataSet::FillBookmarkKeys(TRecordBuffer Buffer, uint8_t* Data) {
    // The row key copy is limited to the room between its offset and the bookmark's end.
    if (FRowKeyBookmarkPart) {
        const int column = RowKeyColumn() - 1;
        uint8_t* part = Data + FRowKeyBookmarkPart;
        const TFIBFieldDescr& d = FFieldDescr.Items(column);
        if (NullFlags(Buffer)[column]) part[0] = 1;
        else std::memcpy(part + 1, Buffer + d.DataOffset, std::min<size_t>(d.DataSize, static_cast<size_t>(BookmarkSize() - FRowKeyBookmarkPart - 1)));
    }
    for (int i = 0; i < FBookmarkKeyFields.Count(); ++i) {
        TField* f = FindField(FBookmarkKeyFields[i]);
        const int offset = BookmarkPartOffset(i);
        const int dataSize = BookmarkPartOffset(i + 1) - offset - 1;
        uint8_t* part = Data + offset;
        const int column = f->FieldNo() - 1;
        // A field that is not a data column is stored like a null, with a null byte of 1.
        if (column < 0 || NullFlags(Buffer)[column]) {
            part[0] = 1;
            continue;
        }
        const TFIBFieldDescr& d = FFieldDescr.Items(column);
        if (IsCharType(d.SqlType)) {
            std::string text = ColumnText(d, Buffer);
            const bool withLength = TextKeyPart(f, d);
            // Text is cut to the part's room. One byte of the data size stays unused, and 4 go to
            // the length when the part has one.
            const int room = dataSize - 1 - (withLength ? 4 : 0);
            text.resize(std::min<size_t>(text.size(), static_cast<size_t>(std::max(room, 0))));
            uint8_t* chars = part + 1;
            if (withLength) {
                const auto length = static_cast<int32_t>(text.size());
                std::memcpy(chars, &length, 4);
                chars += 4;
            }
            std::memcpy(chars, text.data(), text.size());
        } else if (d.SqlType == SQL_TYPE_TIME || d.SqlType == SQL_TIMESTAMP) {
            // Ten-thousandths of a second, as stored: the field's milliseconds would lose a digit.
            std::memcpy(part + 1, Buffer + d.DataOffset, d.SqlType == SQL_TYPE_TIME ? 4 : 8);
        } else if (d.SqlType == SQL_INT64) {
            std::memcpy(part + 1, Buffer + d.DataOffset, 8);   // the scaled integer, also under a float field
        } else {
            // Any other type is stored as the field reads it.
            ReadColumn(f, d, Buffer, part + 1);
        }
    }
}

bool TFIBCustomDataSet::TextKeyPart(TField* Field, const TFIBFieldDescr& Descr) {
    // As PrepareBookMarkSize gives such a part its length.
    return Field->FieldKind() == fkData && (Field->DataType() == ftString || Field->DataType() == ftWideString) &&
           IsCharType(Descr.SqlType);
}

void TFIBCustomDataSet::SetBookmarkData(TRecordBuffer Buffer, const uint8_t* Data) {
    // Only the number is used here. The key parts matter only to BookmarkValid.
    int32_t phys;
    std::memcpy(&phys, Data, 4);
    const int32_t number = BookmarkIndex(phys);
    std::memcpy(Buffer, &number, 4);
}

TBookmarkFlag TFIBCustomDataSet::GetBookmarkFlag(TRecordBuffer Buffer) {
    // The active buffer of a browsed, non-empty data set is always reported as the current record,
    // whatever its flag byte holds.
    if (State() == dsBrowse && !IsEmpty() && Buffer == ActiveBuffer()) return bfCurrent;
    return static_cast<TBookmarkFlag>(Buffer[4]);
}

void TFIBCustomDataSet::SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) {
    // An inserted buffer that becomes EOF is renumbered to one past the end: FRecordCount, or the
    // window's last index plus 1.
    if (static_cast<TBookmarkFlag>(Buffer[4]) == bfInserted && Value == bfEOF) {
        const int32_t end = Limited() ? FWindow.Last + 1 : FRecordCount;
        std::memcpy(Buffer, &end, 4);
    }
    Buffer[4] = static_cast<char>(Value);
}

bool TFIBCustomDataSet::BookmarkValid(const TBookmark& Bookmark) {
    // A bookmark needs at least the 8 header bytes and a cache. The limited model only checks the
    // size here, since it finds the record by its keys when it goes there.
    if (Bookmark.size() < 8 || !FRecords) return false;
    // The limited model finds a record that left the window again by its keys.
    if (Limited()) return Bookmark.size() == static_cast<size_t>(BookmarkSize());
    int32_t phys;
    std::memcpy(&phys, Bookmark.data(), 4);
    if (FUniDirectional) {
        if (phys < 1 || phys > FRecordCount || LeftTheRing(phys - 1)) return false;
    } else if (!FRecords->IsValidPhysicalNo(phys)) {
        return false;
    }
    // The record there must still be the one the bookmark was taken on: after a reopen in
    // another order the same place holds another record. (Key parts are not taken while all
    // rows are fetched.)
    if (FBookmarkKeyFields.Count() == 0 || FFetchAllCount > 0) return true;
    // Key parts are rebuilt from the record now at that place and compared byte by byte from
    // offset 8. The active-record bytes 4 to 7 are not part of the check.
    if (Bookmark.size() != static_cast<size_t>(BookmarkSize())) return false;
    const int index = BookmarkIndex(phys);
    if (index < 0 || index >= FRecordCount) return false;
    std::vector<char> record(FRecordBufferSize, 0);
    ReadRecordFromCache(index, record.data(), false);
    std::vector<uint8_t> keys(Bookmark.size(), 0);
    FillBookmarkKeys(record.data(), keys.data());
    return std::memcmp(keys.data() + 8, Bookmark.data() + 8, Bookmark.size() - 8) == 0;
}

int TFIBCustomDataSet::CompareBookmarks(const TBookmark& B1, const TBookmark& B2) {
    // Bookmarks are ordered by their records' current indexes, so a reorder changes the result.
    if (B1.empty() || B2.empty() || !FRecords) return TDataSet::CompareBookmarks(B1, B2);
    int32_t p1, p2;
    std::memcpy(&p1, B1.data(), 4);
    std::memcpy(&p2, B2.data(), 4);
    const int32_t a = BookmarkIndex(p1);
    const int32_t b = BookmarkIndex(p2);
    return a < b ? -1 : (a > b ? 1 : 0);
}

void TFIBCustomDataSet::InternalGotoBookmark(const uint8_t* Bookmark) {
    // Outside browse mode this raises. A limited bookmark that cannot be reached, like an invalid
    // one here, only raises FResyncCount and leaves the cursor.
    if (State() != dsBrowse) throw Exception("Can't use bookmark. DataSet not in browse mode");
    if (Limited()) {
        if (!LimitedGotoBookmark(Bookmark)) ++FResyncCount;
        return;
    }
    TBookmark bookmark(Bookmark, Bookmark + BookmarkSize());
    // The bookmark's number finds the record once BookmarkValid has seen its key there; an
    // invalid bookmark leaves the cursor where it was.
    if (!BookmarkValid(bookmark)) {
        ++FResyncCount;
        return;
    }
    int32_t phys;
    std::memcpy(&phys, Bookmark, 4);
    const int32_t index = BookmarkIndex(phys);
    if (index >= 0) FCurrentRecord = index;
}

// ---- Reading field values ----

std::string TFIBCustomDataSet::ColumnText(const TFIBFieldDescr& Descr, const char* Record) {
    // With a length, the count is clamped to 0 through DataSize. Without one, every byte of the
    // slot is taken.
    const char* slot = Record + Descr.DataOffset;
    std::string text;
    if (HasTextLength(Descr)) {
        int32_t length;
        std::memcpy(&length, slot, 4);
        length = std::clamp<int32_t>(length, 0, Descr.DataSize);
        text.assign(slot + 4, static_cast<size_t>(length));
    } else {
        text.assign(slot, Descr.DataSize);   // a DB_KEY or a GUID, every byte: a key may hold zeros
    }
    if (TrimsText(Descr)) TrimRightSpacesInPlace(text);
    else if (Descr.SqlType == SQL_TEXT && Descr.FieldKind == 2 && Database() && Database()->IsUnicodeCharSet(Descr.SubType & 0xFF)) {
        // The server pads a CHAR of a multi-byte set to its length in bytes: the value keeps the
        // blanks up to its declared characters, no more.
        const int perChar = std::max(Database()->BytesPerCharacter(Descr.SubType & 0xFF), 1);
        const size_t chars = static_cast<size_t>(Descr.DataSize / perChar);
        size_t count = 0;
        for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        while (count > chars && !text.empty() && text.back() == ' ') {
            text.pop_back();
            --count;
        }
    }
    return text;
}

bool TFIBCustomDataSet::ReadColumn(TField* Field, const TFIBFieldDescr& Descr, const char* Record, void* Dest) {
    // Writes the cached value in the format the field's own buffer uses. It returns false only
    // when a BCD conversion fails.
    const char* data = Record + Descr.DataOffset;
    const int size = std::max(Field->DataSize(), 0);
    switch (Descr.SqlType) {
    case SQL_SHORT:
    case SQL_LONG: {
        const int64_t raw = ReadInteger(data, Descr.DataSize);
        // A scaled column reads as a double: 12345 at scale -2 gives 123.45. An unscaled one is
        // written at the field's width.
        if (Descr.Scale != 0) {
            const double value = ScaledValue(raw, Descr.Scale);
            std::memcpy(Dest, &value, 8);
        } else {
            WriteInteger(Dest, size, raw);   // the field's own width (a Boolean field's too)
        }
        return true;
    }
    case SQL_FLOAT: {
        float f;
        std::memcpy(&f, data, 4);
        const double value = f;
        std::memcpy(Dest, &value, 8);
        return true;
    }
    case SQL_TEXT:
    case SQL_VARYING: {
        const std::string text = ColumnText(Descr, Record);
        if (Field->DataType() == ftWideString) {
            const std::u16string wide = Utf8ToWide(text);
            // A wide field holds at most DataSize/2 - 1 units plus a terminator. DataSize 22
            // allows 10 units, and longer text is cut.
            const size_t units = std::min(wide.size(), static_cast<size_t>(std::max(size / 2 - 1, 0)));
            std::memcpy(Dest, wide.data(), units * 2);
            static_cast<char16_t*>(Dest)[units] = 0;
            if (auto* w = dynamic_cast<TFIBWideStringField*>(Field)) w->SetReadLength(static_cast<int>(units));
        } else if (Field->DataType() == ftGuid) {
            // A GUID column's bytes, zero-padded when short, are shown as the GUID's text.
            TGUID guid{};
            std::memcpy(&guid, text.data(), std::min(text.size(), sizeof guid));
            const std::string guidText = GUIDAsString(guid);
            const size_t n = std::min(guidText.size(), static_cast<size_t>(std::max(size - 1, 0)));
            std::memcpy(Dest, guidText.data(), n);
            static_cast<char*>(Dest)[n] = 0;
        } else {
            const size_t n = std::min(text.size(), static_cast<size_t>(std::max(size - 1, 0)));
            std::memcpy(Dest, text.data(), n);
            static_cast<char*>(Dest)[n] = 0;
            if (auto* s = dynamic_cast<TFIBStringField*>(Field)) s->SetReadLength(static_cast<int>(n));
        }
        return true;
    }
    case SQL_INT64:
        if (Field->DataType() == ftFloat) {
            const double value = ScaledValue(ReadInteger(data, 8), Descr.Scale);
            std::memcpy(Dest, &value, 8);
            return true;
        }
        // A BCD field that is not a TFIBBCDField receives a TBcd. Every other field type gets the
        // raw scaled integer.
        if (Field->DataType() == ftBCD && !dynamic_cast<TFIBBCDField*>(Field)) {
            int64_t raw;
            std::memcpy(&raw, data, 8);
            TBcd bcd;
            if (!Int64ToBCD(-Descr.Scale, bcd, raw)) return false;
            std::memcpy(Dest, &bcd, sizeof bcd);
            return true;
        }
        std::memcpy(Dest, data, 8);
        return true;
    case SQL_TIMESTAMP: {
        const double ms = FieldMSecs(data);
        std::memcpy(Dest, &ms, 8);
        return true;
    }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: std::memcpy(Dest, data, 8); return true;
    case SQL_TYPE_TIME: {
        // The field's milliseconds.
        ISC_TIME units;
        std::memcpy(&units, data, 4);
        // The integer division drops the fourth digit: 12345 units gives 1234 ms.
        const auto ms = static_cast<int32_t>(units / IscTimeUnitsPerMSec);
        std::memcpy(Dest, &ms, 4);
        return true;
    }
    case SQL_TYPE_DATE: std::memcpy(Dest, data, 4); return true;
    case SQL_BOOLEAN:
    // Any nonzero value reads as 1, written at the field's width.
    case SQL_IB_BOOLEAN: WriteInteger(Dest, size, ReadInteger(data, Descr.DataSize) != 0 ? 1 : 0); return true;
    default: std::memcpy(Dest, data, std::min<size_t>(static_cast<size_t>(size), Descr.DataSize)); return true;
    }
}

TRecordBuffer TFIBCustomDataSet::FieldReadBuffer(TField* Field, std::vector<char>& Scratch, bool& HasRecord) {
    // Picks which record the field reads. In blob-read mode it is FBlobReadRecord; while fetching
    // or filtering, the cursor's record; for old values, the active record's old version; in calc
    // state, CalcBuffer; otherwise the active buffer. A returned scratch pointer lives only as
    // long as Scratch.
    HasRecord = true;
    auto scratchOf = [&](int Index, bool Old) -> TRecordBuffer {
        Scratch.assign(FRecordBufferSize, 0);
        ReadRecordFromCache(Index, Scratch.data(), Old);
        // A calculated field read from a scratch copy has its values computed there, except inside
        // the calculation itself.
        if (Field->FieldNo() < 0 && State() != dsCalcFields) GetCalcFields(Scratch.data());
        return Scratch.data();
    };
    if (FBlobReadMode == 1) {
        if (!HoldsRecord(FBlobReadRecord)) {
            HasRecord = false;
            return nullptr;
        }
        return scratchOf(FBlobReadRecord, State() == dsOldValue);
    }
    // While a record is fetched or tested by the filter, the cursor's record is the one read.
    if ((FInGetRecord || State() == dsFilter) && State() != dsCalcFields) {
        if (!HoldsRecord(FCurrentRecord)) {
            HasRecord = false;
            return nullptr;
        }
        return scratchOf(FCurrentRecord, State() == dsOldValue);
    }
    if (State() == dsOldValue) {
        // A view that shows no record has in its buffer the last record the filter read; an
        // edit's buffer holds the record edited, also where the values read again as the edit
        // began hid it and emptied the view (a kept sort then places the post by its old values).
        TRecordBuffer active = ActiveBuffer();
        // An edit whose view became empty still has its record in the active buffer, so the old
        // values are read from it.
        if (!active || (IsEmpty() && StateUnderTempState() != dsEdit)) return nullptr;
        int32_t number;
        std::memcpy(&number, active, 4);
        if (!HoldsRecord(number)) return nullptr;
        return scratchOf(number, true);
    }
    if (State() == dsCalcFields) return CalcBuffer();
    return ActiveBuffer();
}

TRecordBuffer TFIBCustomDataSet::FieldValueRecord(TField* Field, std::vector<char>& Scratch) {
    if (!FRecords) return nullptr;
    bool hasRecord = true;
    TRecordBuffer record = FieldReadBuffer(Field, Scratch, hasRecord);
    if (!record || !hasRecord) return nullptr;
    // While an apply runs, the fields show the record it writes, whether the view shows it or not
    // (a delete, a record the filter hides): its handlers read its values.
    const bool applying = FBlobReadMode == 1;
    // A record whose status bit is missing from FUpdateRecordTypes has no values. With status s,
    // bit 1 << s must be set, so a deleted record shows nothing unless deleted records are shown.
    if (!applying && State() != dsOldValue && !(FUpdateRecordTypes & (1u << (record[5] & 7)))) return nullptr;
    const int fieldNo = Field->FieldNo();
    if (fieldNo >= 1 && fieldNo <= ColumnCount()) {
        int32_t number;
        std::memcpy(&number, record, 4);
        // A view that shows no record (a filter hides every one) has no values: its buffer
        // still holds the last record the filter read, which a detail would take for the master's.
        if (!applying && State() == dsBrowse && (!HoldsRecord(number) || IsEmpty())) return nullptr;
        // A null data column gives no record. Calculated fields are checked by their own flag in
        // GetFieldData.
        if (NullFlags(record)[fieldNo - 1]) return nullptr;
    }
    return record;
}

bool TFIBCustomDataSet::ReadScaledValue(TField* Field, int64_t& Raw, int& Scale) {
    // Only integer data columns of this data set qualify. Raw is the unscaled integer and Scale
    // its power of ten.
    const TFIBFieldDescr* d = Field->FieldKind() == fkData && Field->DataSet() == this ? FieldDescr(Field) : nullptr;
    if (!d || (d->SqlType != SQL_SHORT && d->SqlType != SQL_LONG && d->SqlType != SQL_INT64)) return false;
    // A Boolean field over an integer column reads a flag, not a number.
    if (Field->DataType() == ftBoolean) return false;
    std::vector<char> scratch;
    TRecordBuffer record = FieldValueRecord(Field, scratch);
    if (!record) return false;
    Raw = ReadInteger(record + d->DataOffset, d->DataSize);
    Scale = d->Scale;
    return true;
}

Variant TFIBCustomDataSet::ComparableValue(TField* Field, bool Old) {
    const TFIBFieldDescr* d = Field->FieldKind() == fkData && Field->DataSet() == this ? FieldDescr(Field) : nullptr;
    // Every scaled integer column, 32-bit ones too: 1.10 + 1.10 + 1.10 is 3.3 only digit by digit.
    const bool scaled = d && (d->SqlType == SQL_INT64 || ((d->SqlType == SQL_LONG || d->SqlType == SQL_SHORT) && d->Scale < 0));
    if (!scaled || Field->DataType() != ftFloat || Field->Validating() || (Old && State() == dsInsert))
        return Old ? Field->OldValue() : Field->Value();
    // For old values, the state switches to dsOldValue so that FieldReadBuffer picks the old
    // version. The second function passed to Guarded restores it.
    const TDataSetState saved = Old ? SetTempState(dsOldValue) : State();
    return Guarded(
        [&] {
            int64_t raw;
            int scale;
            TBcd bcd;
            if (!ReadScaledValue(Field, raw, scale) || !Int64ToBCD(-scale, bcd, raw)) return Variant::Null();
            return Variant(bcd);
        },
        [&] {
            if (Old) RestoreState(saved);
        });
}

Variant TFIBCustomDataSet::ComparableText(TField* Field) {
    const TFIBFieldDescr* d = Field->FieldKind() == fkData && Field->DataSet() == this ? FieldDescr(Field) : nullptr;
    // Only VARCHAR and padded CHAR text fields are handled here; everything else, DB_KEYs
    // included, goes to ComparableValue.
    if (!d || (d->SqlType != SQL_VARYING && !IsPaddedText(*d)) || d->IsDBKey || Field->Validating() ||
        (Field->DataType() != ftString && Field->DataType() != ftWideString))
        return ComparableValue(Field);
    std::vector<char> scratch;
    TRecordBuffer record = FieldValueRecord(Field, scratch);
    if (!record) return Variant::Null();
    std::string text = PaddedText(*d, std::string(StoredText(*d, record + d->DataOffset)));
    if (Field->DataType() == ftWideString) return Variant(Utf8ToWide(text));
    return Variant(std::move(text));
}

bool TFIBCustomDataSet::IsPaddedText(const TFIBFieldDescr& Descr) {
    // The CHAR columns whose value the server pads. DB_KEYs, octets and descriptors of FieldKind 1
    // are excluded.
    return Descr.SqlType == SQL_TEXT && !Descr.IsDBKey && Descr.FieldKind != 1 && (Descr.SubType & 0xFF) != csOctets;
}

std::string TFIBCustomDataSet::PaddedText(const TFIBFieldDescr& Descr, std::string Text) {
    if (!IsPaddedText(Descr)) return Text;
    // The server sends a CHAR of a multi-byte set padded to its length in bytes; it holds and
    // compares it padded to its length in characters.
    const int charSet = Descr.SubType & 0xFF;
    const bool utf8 = IsUtf8CharSet(charSet);
    // Only a UTF-8 set counts characters. Any other set uses one byte per character, so declared
    // is DataSize itself.
    const size_t perChar = utf8 && Database() ? static_cast<size_t>(std::max(Database()->BytesPerCharacter(charSet), 1)) : 1;
    const size_t declared = Descr.DataSize / perChar;
    // The text is trimmed, then padded to its declared characters. For CHAR(3) of UTF-8 at 4 bytes
    // each, DataSize 12 gives 3, and "ab" becomes "ab " (ab and one blank).
    TrimRightSpacesInPlace(Text);
    size_t count = 0;
    for (const char c : Text) count += !utf8 || (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (count < declared) Text.append(declared - count, ' ');
    return Text;
}

bool TFIBCustomDataSet::GetFieldData(TField* Field, void* Buffer) {
    // A null Buffer only asks whether a value exists.
    std::vector<char> scratch;
    TRecordBuffer record = FieldValueRecord(Field, scratch);
    if (!record) return false;
    const int fieldNo = Field->FieldNo();
    if (fieldNo >= 1 && fieldNo <= ColumnCount()) {
        if (!Buffer) return true;
        return ReadColumn(Field, FFieldDescr.Items(fieldNo - 1), record, Buffer);
    }
    if (fieldNo < 0) {
        // A calculated value sits in the calculated area at the field's offset. Its first byte is
        // nonzero when set, and the data follows it.
        const char* slot = record + FCalcAreaOffset + Field->Offset();
        if (!slot[0]) return false;
        if (Buffer) std::memcpy(Buffer, slot + 1, static_cast<size_t>(Field->DataSize()));
        return true;
    }
    return false;
}

void TFIBCustomDataSet::DataConvert(TField* Field, const void* Source, void* Dest, bool ToNative) {
    // Only wide strings are handled here; every other type goes to the base conversion.
    if (Field->DataType() != ftWideString) {
        TDataSet::DataConvert(Field, Source, Dest, ToNative);
        return;
    }
    // Both sides are zero-terminated UTF-16 within the field's data size; a value being assigned
    // through the field has its length (a zero unit is a character).
    const auto* from = static_cast<const char16_t*>(Source);
    auto* to = static_cast<char16_t*>(Dest);
    const int units = std::max(Field->DataSize() / 2 - 1, 0);
    const auto* wide = dynamic_cast<const TFIBWideStringField*>(Field);
    // When storing through a wide field that has a raw length, that many units are copied, zero
    // units included. Otherwise copying stops at the first zero. Either way it stops at DataSize/2
    // - 1 units and writes a terminator.
    const int raw = ToNative && wide ? wide->RawLength() : -1;
    int i = 0;
    for (; i < units && (raw >= 0 ? i < raw : from[i] != 0); ++i) to[i] = from[i];
    to[i] = 0;
}

Variant TFIBCustomDataSet::GetStateFieldValue(TDataSetState State, TField* Field) {
    // An inserted record has no old values. Calculated and lookup fields give their current value
    // as the new value, the base value as the old one, and null in any other state.
    if (State == dsOldValue && this->State() == dsInsert) return Variant::Null();
    if (Field->FieldKind() == fkCalculated || Field->FieldKind() == fkLookup) {
        if (State == dsNewValue) return Field->AsVariant();
        if (State == dsOldValue) return TDataSet::GetStateFieldValue(State, Field);
        return Variant::Null();
    }
    return TDataSet::GetStateFieldValue(State, Field);
}

void TFIBCustomDataSet::SetStateFieldValue(TDataSetState State, TField* Field, const Variant& Value) {
    // Forwards to the base class without change.
    TDataSet::SetStateFieldValue(State, Field, Value);
}

Variant TFIBCustomDataSet::GetCacheFieldValue(TField* Field, int RecordNumber) {
    // RecordNumber counts from 1. In the full cache, rows are fetched first: with 10 cached and
    // RecordNumber 15, FetchNext asks for 6 more. A record still not held raises.
    CheckActive();
    if (!Limited() && RecordNumber > FRecordCount) FetchNext(static_cast<uint32_t>(RecordNumber - FRecordCount + 1));
    if (!HoldsRecord(RecordNumber - 1))
        throw Exception(FullName() + "." + "Can't read record " + std::to_string(RecordNumber));
    // Calculated and blob fields need the record as the field reads it, so blob-read mode makes
    // FieldReadBuffer pick that record. The mode is reset after the read.
    if (Field->FieldNo() < 0 || Field->IsBlob()) {
        FBlobReadMode = 1;
        FBlobReadRecord = RecordNumber - 1;
        return Guarded([&] { return Field->AsVariant(); }, [&] {
            FBlobReadMode = 0;
            FBlobReadRecord = -1;
        });
    }
    std::vector<char> buffer(FRecordBufferSize, 0);
    ReadRecordFromCache(RecordNumber - 1, buffer.data(), false);
    const int column = Field->FieldNo() - 1;
    // Data columns are decoded straight from a copy of the record, so the cursor does not move. A
    // field with no column gives an empty Variant.
    if (column < 0 || column >= ColumnCount()) return Variant();
    return ColumnValue(Field, FFieldDescr.Items(column), buffer.data());
}

Variant TFIBCustomDataSet::ColumnValue(TField* Field, const TFIBFieldDescr& d, const char* Record) {
    // Decodes a cached value into a Variant without going through the field. Null flags give Null,
    // and types not handled give an empty Variant.
    if (NullFlags(Record)[Field->FieldNo() - 1]) return Variant::Null();
    const char* data = Record + d.DataOffset;
    switch (d.SqlType) {
    case SQL_SHORT:
    case SQL_LONG: {
        const int64_t raw = ReadInteger(data, d.DataSize);
        if (d.Scale == 0) return d.SqlType == SQL_SHORT ? Variant(static_cast<int16_t>(raw)) : Variant(static_cast<int32_t>(raw));
        return Variant(ScaledValue(raw, d.Scale));
    }
    case SQL_DOUBLE:
    case SQL_FLOAT: {
        double value;
        // ReadColumn widens a FLOAT. A DOUBLE is then read again from its own 8 bytes.
        ReadColumn(Field, d, Record, &value);
        if (d.SqlType == SQL_DOUBLE) std::memcpy(&value, data, 8);
        return Variant(value);
    }
    case SQL_TEXT:
    case SQL_VARYING: {
        std::string text = ColumnText(d, Record);
        if (Field->DataType() == ftWideString) return Variant(Utf8ToWide(text));
        if (Field->DataType() == ftGuid) {
            TGUID guid{};
            std::memcpy(&guid, text.data(), std::min(text.size(), sizeof guid));
            return Variant(GUIDAsString(guid));
        }
        return Variant(text);
    }
    case SQL_TIMESTAMP: {
        const double ms = FieldMSecs(data);
        TDateTime value;
        DataConvert(Field, &ms, &value, false);
        return Variant::FromDate(value);
    }
    case SQL_TYPE_DATE: {
        int32_t day;
        std::memcpy(&day, data, 4);
        // The stored day number is moved by DateDelta into the date type's count of days.
        return Variant::FromDate(static_cast<double>(day) - DateDelta);
    }
    case SQL_TYPE_TIME: {
        ISC_TIME units;
        std::memcpy(&units, data, 4);
        // The time in units divided by a day's worth of them gives the fraction of a day, as a
        // date-time value holds it.
        return Variant::FromDate(static_cast<double>(units) / (static_cast<double>(MSecsInDay) * IscTimeUnitsPerMSec));
    }
    case SQL_INT64: {
        int64_t raw;
        std::memcpy(&raw, data, 8);
        if (Field->DataType() == ftFloat) {
            // Every digit of the scaled integer: a double would make neighbours equal.
            TBcd bcd;
            Int64ToBCD(-d.Scale, bcd, raw);
            return Variant(bcd);
        }
        // A scaled BCD field of Size 4 returns a Currency when the value fits. Otherwise, and for
        // other sizes, it returns the BCD; an unscaled one returns the raw integer.
        if (Field->DataType() == ftBCD && d.Scale != 0) {
            TBcd bcd;
            Int64ToBCD(-d.Scale, bcd, raw);
            if (Field->Size() == 4) {
                Currency c;
                if (BCDToCurr(bcd, c)) return Variant(c);
            }
            return Variant(bcd);
        }
        return Variant(raw);
    }
    case SQL_BOOLEAN:
    case SQL_IB_BOOLEAN: return Variant(ReadInteger(data, d.DataSize) != 0);
    default: return Variant();
    }
}

// ---- Fields by name ----

TField* TFIBCustomDataSet::FindFieldCached(const std::string& Name) {
    // A quoted name is looked up by the identifier it names. Only found fields are cached, so a
    // field created later is still found by a later call.
    const std::string name = !Name.empty() && Name.front() == '"' ? IdentifierName(Name) : Name;
    int index;
    if (FFieldCache.Find(name, index)) return static_cast<TField*>(FFieldCache.Objects(index));
    TField* field = FindField(name);
    if (field) FFieldCache.AddObject(name, field);
    return field;
}

TField* TFIBCustomDataSet::FieldByNameCached(const std::string& Name) {
    TField* field = FindFieldCached(Name);
    // Like FindFieldCached, but a missing name raises.
    if (!field) DatabaseError("Field '" + Name + "' not found", this);
    return field;
}

TFIBFieldDescr* TFIBCustomDataSet::FieldDescr(const TField* Field) {
    // Only data columns, numbered 1 through ColumnCount, have a descriptor.
    if (!Field || Field->FieldNo() < 1 || Field->FieldNo() > ColumnCount()) return nullptr;
    return &FFieldDescr.Items(Field->FieldNo() - 1);
}

XSQLVAR TFIBCustomDataSet::GetFieldXSQLVar(TField* Field) {
    // An sqltype of 65535 marks that no column was found. Prepare may run here, since a column is
    // only known from a prepared select.
    XSQLVAR result{};
    result.sqltype = static_cast<ISC_SHORT>(65535);
    if (!Field || Field->FieldKind() != fkData || !Database() || !Transaction() || Trim(SelectSQL().Text()).empty())
        return result;
    if (!FSelectQuery->Prepared()) Prepare();
    TFIBXSQLVAR* v = FSelectQuery->FindField(Field->FieldName());
    if (!v) return result;
    return *v->GetXSQLVAR();
}

int TFIBCustomDataSet::GetFieldScale(TField* Field) {
    const XSQLVAR x = GetFieldXSQLVar(Field);
    // Gives 100 when no column was found.
    return static_cast<uint16_t>(x.sqltype) == 65535 ? 100 : x.sqlscale;
}

std::string TFIBCustomDataSet::GetRelationName(const std::string& FieldName, int FieldNo) {
    // Prefers the prepared statement's column, then the cached descriptors, then a search by name.
    if (FSelectQuery->Prepared() && FieldNo >= 1 && FieldNo <= FSelectQuery->GetFieldCount())
        return FSelectQuery->Fields()[FieldNo - 1].GetRelationName();
    if (FieldNo >= 1 && FieldNo <= ColumnCount()) return FFieldDescr.Items(FieldNo - 1).RelationName;
    if (TFIBXSQLVAR* v = FSelectQuery->Prepared() ? FSelectQuery->FindField(FieldName) : nullptr) return v->GetRelationName();
    return {};
}

std::string TFIBCustomDataSet::GetRelationName(TField* Field) {
    // A calculated field reports the relation "CALCULATED". A lookup field asks its lookup data
    // set about the result field, and gives an empty name when that data set is not of this class.
    if (!Field) return {};
    if (Field->FieldKind() == fkCalculated) return "CALCULATED";
    if (Field->FieldKind() == fkLookup) {
        auto* lookup = dynamic_cast<TFIBCustomDataSet*>(Field->LookupDataSet());
        return lookup ? lookup->GetRelationName(lookup->FindField(Field->LookupResultField)) : std::string();
    }
    return GetRelationName(Field->FieldName(), Field->FieldNo());
}

std::string TFIBCustomDataSet::GetSqlName(TField* Field) {
    // Follows the same order as GetRelationName. DB_KEY comes back as RDB$DB_KEY so that it can be
    // used in SQL.
    if (!Field) return {};
    if (Field->FieldKind() == fkCalculated) return Field->FieldName();
    if (Field->FieldKind() == fkLookup) {
        auto* lookup = dynamic_cast<TFIBCustomDataSet*>(Field->LookupDataSet());
        return lookup ? lookup->GetSqlName(lookup->FindField(Field->LookupResultField)) : std::string();
    }
    std::string name;
    const int no = Field->FieldNo();
    if (FSelectQuery->Prepared() && no >= 1 && no <= FSelectQuery->GetFieldCount())
        name = FSelectQuery->Fields()[no - 1].GetSqlName();
    else if (no >= 1 && no <= ColumnCount())
        name = FFieldDescr.Items(no - 1).SqlName;
    else if (TFIBXSQLVAR* v = FSelectQuery->Prepared() ? FSelectQuery->FindField(Field->FieldName()) : nullptr)
        name = v->GetSqlName();
    return name == "DB_KEY" ? "RDB$DB_KEY" : name;
}

std::string TFIBCustomDataSet::GetFieldTableAlias(TField* Field) {
    // Only data fields have an alias. The order is the same as for relation names.
    if (!Field || Field->FieldKind() != fkData) return {};
    const int no = Field->FieldNo();
    if (FSelectQuery->Prepared() && no >= 1 && no <= FSelectQuery->GetFieldCount())
        return FSelectQuery->GetFieldTableAlias(no - 1);
    if (no >= 1 && no <= ColumnCount()) return FFieldDescr.Items(no - 1).TableAlias;
    return FSelectQuery->Prepared() ? FSelectQuery->GetFieldTableAliasByName(Field->FieldName()) : std::string();
}

// ---- Origins and key fields ----

std::string TFIBCustomDataSet::GetFieldOrigin(TField* Field) {
    // An unbound field of an inactive data set (FieldNo 0) makes the data set prepare and bind its
    // fields before asking.
    if (!Field || FieldOriginRule == forNoRule) return {};
    if (!Active() && Field->FieldNo() == 0) {
        if (!FPrepared) Prepare();
        BindFields(true);
    }
    std::string table, column;
    switch (FieldOriginRule) {
    case forTableAndFieldName:
        table = GetRelationName(Field);
        column = GetSqlName(Field);
        break;
    case forClientFieldName: column = Field->FieldName(); break;
    case forTableAliasAndFieldName:
        table = GetFieldTableAlias(Field);
        column = GetSqlName(Field);
        break;
    default: break;
    }
    // A rule that gives a table returns "TABLE.COLUMN"; otherwise just the column.
    if (!table.empty()) return table + "." + column;
    return column;
}

TField* TFIBCustomDataSet::FindFieldByOrigin(const std::string& TableName, const std::string& ColumnName) {
    // Names are compared in upper case when there is no database or it needs upper names. The
    // first field matching both relation and column wins.
    const bool upper = !Database() || Database()->NeedUpperNames();
    for (TField* f : Fields())
        if (IdentifierNames(TableName, GetRelationName(f), upper) && IdentifierNames(ColumnName, GetSqlName(f), upper))
            return f;
    return nullptr;
}

TField* TFIBCustomDataSet::FindFieldByFullName(const std::string& Text) {
    // Splits at the first dot: "T.C" looks up column C of table T. Text without a dot finds
    // nothing.
    const size_t dot = Text.find('.');
    if (dot == std::string::npos) return nullptr;
    return FindFieldByOrigin(Trim(Text.substr(0, dot)), Trim(Text.substr(dot + 1)));
}

TField* TFIBCustomDataSet::FindFieldByColumnName(const std::string& ColumnName) {
    // Matches by the SQL column name alone, whatever the table, and the first match wins.
    if (ColumnName.empty()) return nullptr;
    for (TField* f : Fields())
        if (SameIdentifiers(GetSqlName(f), ColumnName)) return f;
    return nullptr;
}

std::string TFIBCustomDataSet::GetTableKeyFields(const std::string& TableName, bool AsColumnNames) {
    // A key column that maps to no field, or before fields exist to no select column, makes the
    // whole result empty. The result is ';'-joined in the table's key order, as column or field
    // names.
    TpFIBTableInfo* info = TableInfoCache().GetTableInfo(Database(), TableName, false);
    if (!info) return {};
    const std::string keys = Trim(info->GetPrimaryKeys(Database()));
    // The text "@FIB_DEFERRED" gives no keys, the same as an empty list.
    if (keys.empty() || keys == "@FIB_DEFERRED") return {};
    std::string result;
    size_t start = 0;
    while (start <= keys.size()) {
        size_t end = keys.find(';', start);
        if (end == std::string::npos) end = keys.size();
        const std::string column = keys.substr(start, end - start);
        start = end + 1;
        std::string name;
        if (FieldCount() == 0) {
            TFIBXSQLVAR* v = FSelectQuery->FindFieldByOrigin(TableName, column);
            if (!v) return {};
            name = AsColumnNames ? column : v->Name();
        } else {
            TField* f = FindFieldByOrigin(TableName, column);
            if (!f) return {};
            name = AsColumnNames ? column : f->FieldName();
        }
        result += (result.empty() ? "" : ";") + name;
    }
    return result;
}

bool TFIBCustomDataSet::GetBlobSwapKey(TField* Field, std::string& TableName, std::string& ColumnName,
                                       std::vector<Variant>& KeyValues) {
    TFIBDatabase* db = Database();
    // Needs blob swap support to be active with a swap directory. The key values are the current
    // record's values, in key order, and any key without a field gives false.
    if (!db || !db->BlobSwapSupport().Active || db->BlobSwapSupport().GetExpandedSwapDir().empty()) return false;
    TableName = GetRelationName(Field);
    ColumnName = GetSqlName(Field);
    const std::vector<std::string> keys = KeyNames(GetTableKeyFields(TableName, true));
    if (keys.empty()) return false;
    KeyValues.clear();
    for (const std::string& name : keys) {
        TField* key = FindFieldByOrigin(TableName, name);
        if (!key) return false;
        KeyValues.push_back(key->Value());
    }
    return true;
}

bool TFIBCustomDataSet::IsDBKeyField(TField* Field) {
    // A DB_KEY field is recognised by its prepared statement column's SQL name.
    if (!Field || !FSelectQuery->Prepared()) return false;
    const int no = Field->FieldNo();
    return no >= 1 && no <= FSelectQuery->GetFieldCount() && FSelectQuery->Fields()[no - 1].GetSqlName() == "DB_KEY";
}

bool TFIBCustomDataSet::IsBlobFieldModified(TField* Field) {
    auto* blob = dynamic_cast<TBlobField*>(Field);
    if (!blob) return false;
    // Without cached updates the field's own flag decides. With them, a read stream shows whether
    // its wrapper or the underlying stream holds a change.
    if (!FCachedUpdates) return blob->Modified();
    std::unique_ptr<TStream> stream = CreateBlobStream(Field, bmRead);
    auto* ds = dynamic_cast<TFIBDSBlobStream*>(stream.get());
    if (!ds) return false;
    return ds->Modified() || (ds->BlobStream() && ds->BlobStream()->Modified());
}

// ---- ISQLObject ----

bool TFIBCustomDataSet::FieldExist(const std::string& Name, int& FieldIndex) {
    TField* f = FindField(Name);
    // FieldIndex is the field's place in Fields, or -1 when it is absent.
    FieldIndex = f ? Fields().IndexOf(f) : -1;
    return f != nullptr;
}

Variant TFIBCustomDataSet::FieldValue(const std::string& Name, bool Old) {
    // A missing name raises through FieldByNameCached.
    TField* f = FieldByNameCached(Name);
    return Old ? f->OldValue() : f->Value();
}

Variant TFIBCustomDataSet::FieldValue(int FieldIndex, bool Old) {
    TField* f = Fields()[FieldIndex];
    // Unlike the by-name form, an old value asked for while inserting gives the current value.
    return Old && State() != dsInsert ? f->OldValue() : f->Value();
}

} // namespace qnl
