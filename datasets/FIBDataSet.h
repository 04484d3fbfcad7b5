#pragma once
// The data set over one SELECT statement: TFIBCustomDataSet fetches the statement's rows on
// demand into its record cache, walks them forward and back, forms and resolves bookmarks and
// reads and writes field values in its record buffers; TFIBDataSet is the class programs use.
// The field classes of the Firebird column kinds and the data set's blob stream live here too.
//
// Record buffer of the data set (sizes fixed at open):
//   record number (4 bytes, the record's 0-based cache index), bookmark flag (1 byte), cached-
//   update status (1 byte, low three bits), one null flag per output column (1 = null; in the
//   limited cache model one more for the row key it may carry), the
//   columns kept in the buffer at their DataOffset, the string slots of the columns kept in the
//   cache's string collection, one pointer-sized blob-stream slot per blob field, then the
//   calculated-field area. Every text (but a DB_KEY or a GUID) has a 32-bit length and DataSize
//   characters at its DataOffset, a short one in the buffer as a long one in its string slot.
// A cache record is the buffer from its sixth byte on, without the string slots.
//
// Stored column formats (the native field formats of platform/Fields.h where a field reads
// them, except TIME): TIME as the client's ten-thousandths of a second (a field reads whole
// milliseconds), DATE as the day number from 1 January 0001, TIMESTAMP as a double of
// milliseconds since then (ten-thousandths kept as its fraction), text as the server sent it (a
// wide-string field decodes it from UTF-8), every other type as its client bytes: a scaled
// INTEGER, SMALLINT or 64-bit NUMERIC keeps its scaled integer also where its field is a float
// field (the field reads and writes a double), so that a value goes back with every digit.
//
// Built here: prepare, open and close, fetching, navigation, bookmarks, field definitions and
// classes, field values and blob streams, field origins and key fields, the parameters a master
// data set gives at open, the transaction and controls events, and of the edit side the checks,
// the post of a record into the cache, deleting (cached or through DeleteSQL with parameters
// from the record), re-reading a record through RefreshSQL, cancel, cancelling cached changes
// and the reaction to the end of the read transaction, the local filter (FIBDataSetFilter.cpp), and
// the local sort, locate and lookup (FIBDataSetSort.cpp), following a master
// (FIBDataSetDetail.cpp) and the limited cache model (FIBDataSetLimited.cpp). The insert and
// update statements are run by derived classes.
#include "client/FIBDatabase.h"
#include "client/FIBMiscellaneous.h"
#include "client/FIBQuery.h"
#include "client/FIBSafeTimer.h"
#include "client/dAZIRadur.h"
#include "client/StrUtil.h"
#include "client/pFIBInterfaces.h"
#include "datasets/FIBCacheManage.h"
#include "datasets/pFIBFieldsDescr.h"
#include "platform/DataSet.h"
#include "platform/Fields.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace qnl {

class TExpressionParser;
class TFIBCustomDataSet;

// True when a line of Lines holds more than blanks (a statement text that counts).
bool HasNonBlankLine(const TStringList& Lines);

// A column of the fixed or the varying text type (SqlType without its null flag).
bool IsCharType(int SqlType);

// The words of Text (upper-cased) outside brackets, quotes and comments, in order.
std::vector<std::string> TopLevelWords(const std::string& Text);
bool HasWord(const std::vector<std::string>& Words, const char* Word);
// True when a SELECT of these words returns one row per row of its tables: no DISTINCT,
// GROUP BY, HAVING or UNION outside brackets.
bool OneRowPerTableRow(const std::vector<std::string>& Words);

// A stored TIMESTAMP (milliseconds from 1 January 0001, the ten-thousandths as the fraction) as
// the client API's value, every ten-thousandth kept.
ISC_TIMESTAMP IscStampOfStored(double Ms);

enum TCachedUpdateStatus : uint8_t {
    cusUnmodified, cusModified, cusInserted, cusDeleted, cusUninserted, cusDeletedApplied
};
using TFIBUpdateRecordTypes = uint8_t;   // bit n: status n
enum TCacheModelKind : uint8_t { cmkStandard, cmkLimitedBufferSize };
enum TTransactionKind : uint8_t { tkReadTransaction, tkUpdateTransaction };
// What the handlers of the cached-changes apply answer for one record.
enum TFIBUpdateAction : uint8_t { uaFail, uaAbort, uaSkip, uaRetry, uaApply, uaApplied };

// The options of ExtLocate (bit n: option n) and where it searches.
using TLocateExOptions = uint8_t;
inline constexpr TLocateExOptions lxCaseInsensitive = 1;
inline constexpr TLocateExOptions lxPartialKey = 2;
inline constexpr TLocateExOptions lxSqlMask = 4;      // the key is a LIKE mask with "%" and "_"
inline constexpr TLocateExOptions lxSortedSearch = 8; // bisect when the data set is sorted on the keys
inline constexpr TLocateExOptions lxNearest = 16;     // not found: stop where the key would be
inline constexpr TLocateExOptions lxFetchedOnly = 32; // never fetch more rows
// ldFirst: from the first record on; ldNext: from the record after the current one on;
// ldPrior: backward from the record before the current one.
enum TLocateExDirection : uint8_t { ldFirst, ldNext, ldPrior };
// A field of a local sort: its index in Fields, its name, or the field itself.
using TSortElement = std::variant<int, std::string, TField*>;
// -1, 0 or 1 for S1 <, =, > S2 (Null before every value).
using TCompareFieldValuesEvent = std::function<int(TField* Field, const Variant& S1, const Variant& S2)>;

// Called after a row is stored in the cache; Stop ends the fetch after that row.
using TOnFetchRecord = std::function<void(TFIBQuery* FromQuery, int RecordNumber, bool& StopFetching)>;
using TOnGetRecordError = std::function<void(TDataSet* DataSet, EDatabaseError& E, TDataAction& Action)>;
using TFieldNotify = std::function<void(TField* Field)>;
using TOnBlobFieldProcessing = std::function<void(TBlobField* Field, int64_t BlobSize, int64_t Progress, bool& Stop)>;
class TFIBCustomDataSet;
class TFIBBlobField;
// Fills the body of a client blob field (one the program computes) when it is first read.
using TOnFillClientBlob = std::function<void(TFIBCustomDataSet* DataSet, TFIBBlobField* Field, TFIBBlobStream* Stream)>;
using TEndTransactionEvent = std::function<void(TFIBTransaction* EndingTR, TTransactionAction Action, bool Force)>;
using TFIBUpdateErrorEvent =
    std::function<void(TDataSet* DataSet, EFIBError& E, TUpdateKind UpdateKind, TFIBUpdateAction& UpdateAction)>;
using TFIBUpdateRecordEvent = std::function<void(TDataSet* DataSet, TUpdateKind UpdateKind, TFIBUpdateAction& UpdateAction)>;
using TFIBAfterUpdateRecordEvent = std::function<void(TDataSet* DataSet, TUpdateKind UpdateKind, bool& Resume)>;

class TCacheModelOptions {
public:
    explicit TCacheModelOptions(TFIBCustomDataSet* Owner) : FOwner(Owner) {}
    static constexpr int32_t MinLimitedBufferChunks = 100;
    TCacheModelKind CacheModelKind() const { return FCacheModelKind; }
    // The owner must be inactive. The limited model (at most BufferChunks rows held, the rows
    // around them fetched by the ORDER BY's keys) needs what CanUseLimitedCache checks (client
    // error 75 otherwise) and at least 100 BufferChunks.
    void SetCacheModelKind(TCacheModelKind Value);
    int32_t BufferChunks() const { return FBufferChunks; }
    // The owner must be inactive; 0 or less stores 32 (in the limited model at least 100).
    void SetBufferChunks(int32_t Value);
    int32_t BlobCacheLimit = 0;
    std::string PlanForDescSQLs;

private:
    TFIBCustomDataSet* FOwner;
    TCacheModelKind FCacheModelKind = cmkStandard;
    int32_t FBufferChunks = 32;
};

// ---- The data set ---------------------------------------------------------------------------

// The data set's link to its master's data source: the detail follows the master's record.
class TFIBDataLink : public TDetailDataLink {
public:
    explicit TFIBDataLink(TFIBCustomDataSet* DataSet) : FDataSet(DataSet) {}
    TDataSet* GetDetailDataSet() override;

protected:
    // The master opened (the detail follows its record) or closed.
    void ActiveChanged() override;
    // A pending edit of the detail is posted before the master moves.
    void CheckBrowseMode() override;
    // The master moved or re-read its record: the detail follows when the values it takes
    // from the master changed.
    void RecordChanged(TField* Field) override;

private:
    TFIBCustomDataSet* FDataSet;
};

class TFIBCustomDataSet : public TDataSet, public ISQLObject, public ISQLDataSetObject {
public:
    explicit TFIBCustomDataSet(TComponent* AOwner = nullptr);
    ~TFIBCustomDataSet() override;
    std::string ClassName() const override { return "TFIBCustomDataSet"; }

    // ---- Links (property writers need a closed data set: client error 28)
    TFIBDatabase* Database() const { return FBase.Database(); }
    void SetDatabase(TFIBDatabase* Value);
    TFIBTransaction* Transaction() const { return FBase.Transaction(); }
    void SetTransaction(TFIBTransaction* Value);
    TFIBTransaction* UpdateTransaction() const { return FUpdateQuery->Transaction(); }
    void SetUpdateTransaction(TFIBTransaction* Value);
    TFIBBase& Base() { return FBase; }

    // ---- Statements and their texts
    TFIBQuery& SelectQuery() { return *FSelectQuery; }
    TFIBQuery& UpdateQuery() { return *FUpdateQuery; }
    TFIBQuery& InsertQuery() { return *FInsertQuery; }
    TFIBQuery& DeleteQuery() { return *FDeleteQuery; }
    TFIBQuery& RefreshQuery() { return *FRefreshQuery; }
    THookedStringList& SelectSQL() { return FSelectQuery->SQL(); }
    THookedStringList& UpdateSQL() { return FUpdateQuery->SQL(); }
    THookedStringList& InsertSQL() { return FInsertQuery->SQL(); }
    THookedStringList& DeleteSQL() { return FDeleteQuery->SQL(); }
    THookedStringList& RefreshSQL() { return FRefreshQuery->SQL(); }
    // Assigns SelectQuery's text (client error 28 while open).
    void SetSelectSQL(const std::string& Text);
    TFIBXSQLDA& Params() { return FSelectQuery->Params(); }
    TFIBXSQLVAR& ParamByName(const std::string& Name) { return FSelectQuery->ParamByName(Name); }
    TConditions& Conditions() { return FSelectQuery->Conditions(); }

    // ---- Options
    TpFIBDsOptions Options() const { return FOptions; }
    void SetOptions(TpFIBDsOptions Value);
    TpPrepareOptions PrepareOptions() const { return FPrepareOptions; }
    virtual void SetPrepareOptions(TpPrepareOptions Value);
    bool UniDirectional() const { return FUniDirectional; }
    void SetUniDirectional(bool Value);
    bool CachedUpdates() const { return FCachedUpdates; }
    void SetCachedUpdates(bool Value);
    // The cached statuses of the records shown (bit n: status n); a change moves an open data
    // set to its first record.
    TFIBUpdateRecordTypes UpdateRecordTypes() const { return FUpdateRecordTypes; }
    void SetUpdateRecordTypes(TFIBUpdateRecordTypes Value);
    TFieldOriginRule FieldOriginRule = forTableAndFieldName;
    // The transaction RefreshSQL runs in: the read one, or the update one (which sees what the
    // data set wrote before it commits).
    TTransactionKind RefreshTransactionKind() const { return FRefreshTransactionKind; }
    void SetRefreshTransactionKind(TTransactionKind Value);
    // Closes the data set; the modify statements never run locally only.
    TMDTSQLExecutor MDTSQLExecutor() const { return FMDTSQLExecutor; }
    void SetMDTSQLExecutor(TMDTSQLExecutor Value);
    // The kinds of change the extended data sets allow (bit n: TUpdateKind n).
    TUpdateKinds AllowedUpdateKinds = 0x7;
    bool AutoCommit = false;
    TCacheModelOptions& CacheModelOptions() { return FCacheModelOptions; }
    TAutoUpdateOptions& AutoUpdateOptions() { return FAutoUpdateOptions; }

    // ---- Master data set (its fields give the SELECT's parameters at open); client error 50
    // when the source's chain of masters leads back to this data set.
    TDataSource* DataSource() const { return FDataLink.DataSource(); }
    void SetDataSource(TDataSource* Value);
    // dcForceOpen: a master change opens a closed detail; dcIgnoreMasterClose: the detail stays
    // open when the master closes; dcForceMasterRefresh: the master re-reads its record after
    // the detail deletes one (without cached updates) or re-reads one; dcWaitEndMasterScroll:
    // the detail follows only once the master stood still for EndScrollInterval.
    TDetailConditions DetailConditions() const;
    void SetDetailConditions(TDetailConditions Value);
    // Milliseconds of the master's stillness that dcWaitEndMasterScroll and OnEndScroll wait for.
    uint32_t EndScrollInterval = 300;
    // Fired once, EndScrollInterval after the last of a series of scrolls.
    const TNotifyEvent& OnEndScroll() const { return FOnEndScroll; }
    void SetOnEndScroll(TNotifyEvent Value);
    // True when a value this data set's SELECT takes from the master differs from the master's
    // current one (or a macro of the SELECT changed).
    virtual bool MasterFieldsChanged();
    // The master moved to other values: the detail refreshes now, or after the wait.
    void MasterChanged();
    // Opens the detail again with the master's current values (a closed detail stays closed
    // unless dcForceOpen).
    void RefreshDetail();
    // The master closed: the detail closes too, unless dcIgnoreMasterClose (as the master did:
    // refused by its details' cached changes, or closing anyway).
    void MasterClosed();
    // A refresh still waiting for the master to stand still runs now (the masters' first).
    void FinishPendingDetailRefresh();
    // The master re-reads its current record.
    void RefreshMaster();

    // ---- Events
    // The read transaction's (and the update transaction's) start and end, with the transaction
    // as sender.
    TNotifyEvent BeforeStartTransaction, AfterStartTransaction;
    TEndTransactionEvent BeforeEndTransaction, AfterEndTransaction;
    TNotifyEvent BeforeStartUpdateTransaction, AfterStartUpdateTransaction;
    TEndTransactionEvent BeforeEndUpdateTransaction, AfterEndUpdateTransaction;
    // Fired when the framework's controls become disabled or enabled again.
    TNotifyEvent OnEnableControls, OnDisableControls;
    TNotifyEvent DatabaseDisconnecting, DatabaseDisconnected, DatabaseFree;
    TNotifyEvent TransactionEnding, TransactionEnded, TransactionFree;
    TOnFetchRecord AfterFetchRecord;
    // The apply of cached changes (TpFIBDataSet) asks them for each changed record.
    TFIBUpdateErrorEvent OnUpdateError;
    TFIBUpdateRecordEvent OnUpdateRecord;
    TFIBAfterUpdateRecordEvent AfterUpdateRecord;
    void SetBeforeFetchRecord(TOnFetchRecord Value);
    TOnGetRecordError OnGetRecordError;
    TFieldNotify OnFieldChange;
    // The progress of a body read or written; the thread's global container hears it first.
    TOnBlobFieldProcessing OnReadBlobField, OnWriteBlobField;
    TOnFillClientBlob OnFillClientBlob;
    // Listeners called right after the published events, in list order.
    TNotifyEventList& BeforeOpenListeners() { return FBeforeOpenListeners; }
    TNotifyEventList& AfterOpenListeners() { return FAfterOpenListeners; }
    TNotifyEventList& BeforeCloseListeners() { return FBeforeCloseListeners; }

    // ---- Prepare, open, close
    void Prepare() override;
    bool Prepared() const { return FPrepared; }
    void FetchAll();
    // Frees the statements' server handles; the data set is unprepared afterwards.
    void FreeHandles();
    void CloseOpen(bool DoFetchAll);
    // Opening or closing refuses while a detail it would reopen or close (and the details of
    // that one) holds cached changes not applied: they would be dropped. With the controls
    // disabled the details learn of it only when they are enabled again.
    void SetActive(bool Value) override;
    // Fetches up to Count more rows into the cache; answers how many came.
    uint32_t FetchNext(uint32_t Count);
    bool UpdatesPending() const { return FUpdatesPending; }
    // Checks with the full component name in their messages.
    void CheckDataSetClosed(const std::string& Reason);
    void CheckDataSetOpen(const std::string& Reason);
    void CheckNotUniDirectional();
    void CheckEditState();
    void CheckInactive() override;

    // ---- Editing tests
    // No cached updates, an ORDER BY, AutoCommit or one transaction for reading and updating,
    // and no NEW_ parameter in SelectSQL.
    bool CanUseLimitedCache();
    virtual bool CanEdit();
    virtual bool CanInsert();
    virtual bool CanDelete();

    // ---- Editing helpers
    // Fills every parameter of Query from Buffer: OLD_ names from the record's saved version
    // (from Buffer too with OldFromBuffer: the row as a statement just wrote it), NEW_ and plain
    // names from Buffer, MAS_ names from the master (client error 49 for no buffer). A record
    // deleted in the cache takes every name from its saved version: the row it is on the server.
    void SetQueryParams(TFIBQuery& Query, TRecordBuffer Buffer, bool OldFromBuffer = false);
    // Param takes the value of column Column (1-based) of Record (a buffer's own data or its
    // saved version) as the server takes it: null, or the stored value exactly. Field (may be
    // nil) and Buffer serve a blob column, whose changed body goes to the server first.
    void ColumnToParam(TFIBXSQLVAR& Param, const char* Record, int Column, TField* Field, TRecordBuffer Buffer);
    // Runs Query (RefreshSQL's statement, or another) for the record in Buffer and stores the
    // row it gives as that record, in Buffer and in the cache; false when no row came. With
    // poRefreshDeletedRecord a record whose row is gone leaves the view. Written: the record's
    // row is the one its modify statement just wrote (OLD_ parameters take its values, not the
    // version saved before the change). Client error 48 for a blank text or a closed data set
    // that holds records.
    bool RefreshFromQuery(TFIBQuery& Query, TRecordBuffer Buffer, bool Written = false);
    // A text blob the server transliterates to the connection's character set comes with a
    // temporary id, valid only in the transaction that fetched it: a record read in Tr, another
    // transaction than the read one (the update transaction, which may end long before the memo
    // is looked at), has the bodies of such blobs in Buffer loaded now.
    void LoadTemporaryBodies(TFIBTransaction* Tr, TRecordBuffer Buffer);
    // Takes the record of Buffer (nil: the active record) out of the view as deleted on the
    // server; the current record stays current while it is shown.
    void DeleteFromCache(TRecordBuffer Buffer = nullptr);
    // Opens the data set again and returns to the record that was current: found by the values
    // of its data fields (no blobs, no arrays) as RefreshSQL reads them now. Without RefreshSQL,
    // or when it finds the row no more, the data set stays on its first record. The limited
    // model fetches its window again around the current record's row (read again through
    // RefreshSQL with ReRead), or around its place when the row is gone; ResyncAfter then
    // rebuilds the buffers.
    void FullRefresh(bool ResyncAfter = true, bool ReRead = true);
    // Keeps the record's version before its first change (OldValue, OLD_ parameters).
    void SaveOldVersion(TRecordBuffer Buffer);
    // For Field's blob stream in Buffer, or every blob field's when Field is nil: Mode 1 writes
    // a changed body to the server (only accepts it when KeepWhenId and the stream has an id),
    // and an unchanged one whose id is not a stored one (a temporary id lives only as long as
    // the transaction that wrote it); Mode 2 puts back the body from before the edit, Mode 3
    // forgets the saved body, Mode 0 does nothing to the stream, and the modes below do what
    // their names say. In every mode the column takes the stream's id, null when the body is
    // empty (a body not loaded yet: when the id is zero).
    enum : int {
        BlobsKeepEdit = 4,       // a post kept in the cache: a later cancel returns to it
        BlobsBackToStored = 5,   // the cached changes are cancelled: the saved bodies come back
        BlobsStored = 6,         // the server holds the bodies now: they are accepted
        BlobsApplied = 7,        // an apply sent them: the open transaction holds them
        BlobsApplyUndone = 8,    // what that apply sent was undone
        BlobsApplyCommitted = 9, // the transaction committed: what it holds is accepted
    };
    void ProcessBlobStreams(TRecordBuffer Buffer, int Mode, TField* Field, bool Force = false, bool KeepWhenId = false);
    // Prepares a modify statement (0 UpdateQuery, 1 InsertQuery, 2 DeleteQuery, 3 RefreshQuery)
    // unless its text is empty, begins with the line "No Action" or it is prepared already.
    void PrepareModifyQuery(int Kind);
    // Runs a modify statement meant for one record; an update or delete that reaches more than
    // one row is undone (its transaction goes on) and raised as an error naming Operation.
    void ExecRecordQuery(TFIBQuery& Query, const char* Operation);
    // Starts UpdateTransaction when assigned, inactive and poStartTransaction is set.
    void StartUpdateTransaction();
    // Client error 22 without UpdateTransaction; client error 15 when it is not active.
    void CheckUpdateTransaction();
    // With AutoCommit: commits an active update transaction (retaining when it is the read
    // transaction or its TimeoutAction is TACommitRetaining).
    void AutoCommitUpdate();
    // Drops every cached change: edited records get their first saved values back, records
    // inserted since the last apply are hidden, deleted ones shown again.
    virtual void CancelUpdates();
    // A new record buffer holding the saved version of a record (0-based cache index; -1: the
    // active record's); nil for -1 without an active record.
    std::unique_ptr<char[]> GetOldRecordBuffer(int RecordNumber = -1);

    // ---- Columns and fields
    TFIBFieldDescrList& FieldDescriptions() { return FFieldDescr; }
    // The descriptor of a data field (nil for other fields or before open).
    TFIBFieldDescr* FieldDescr(const TField* Field);
    // The scaled integer and the scale of a scaled numeric column (SMALLINT, INTEGER or BIGINT,
    // with decimals or without) as the record the field reads holds it; false for other columns
    // and for no value. Exact where the field's own value is a double.
    bool ReadScaledValue(TField* Field, int64_t& Raw, int& Scale);
    // Field's value as values of it are compared (filter, sort, search, master links): a float
    // field over a scaled integer column (NUMERIC, DECIMAL of any width) gives the BCD of the
    // scaled integer the record holds, every other field its Value. With Old, the value before
    // the edit (OldValue).
    Variant ComparableValue(TField* Field, bool Old = false);
    // The character set whose bytes Field's 8-bit text holds as the server sends it: a text
    // column's (the connection's, or NONE and OCTETS as stored, or a column's own on a NONE
    // connection), the connection's for other fields.
    int SentCharSet(const TField* Field);
    // The character set Field's 8-bit text is read in as letters (sort, Locate, a cut to the
    // field's size): the set it is sent in, where that is NONE or OCTETS the connection's (the
    // server hands such bytes over as they are stored: the connection's text).
    int TextCharSet(const TField* Field);
    // A text column's text as the server compares it: a VARCHAR's as the record holds it, with
    // the blanks at its end that poTrimCharFields takes off the field's value and the zero bytes
    // in it; a CHAR's padded with blanks to its declared characters, whatever poTrimCharFields
    // shows (PaddedText); Null for no value; ComparableValue for other fields.
    Variant ComparableText(TField* Field);
    // Text read from a CHAR column (other than OCTETS, a DB_KEY or a GUID) padded with blanks
    // to its declared number of characters, as the server holds and compares it; any other
    // column's text as it is.
    std::string PaddedText(const TFIBFieldDescr& Descr, std::string Text);
    // Whether a column's text is padded so.
    static bool IsPaddedText(const TFIBFieldDescr& Descr);
    TField* FindFieldCached(const std::string& Name);
    TField* FieldByNameCached(const std::string& Name);
    // The output column's XSQLVAR; zero-filled with type 65535 when there is none.
    XSQLVAR GetFieldXSQLVar(TField* Field);
    int GetFieldScale(TField* Field);
    std::string GetRelationName(const std::string& FieldName, int FieldNo);
    std::string GetRelationName(TField* Field) override;
    std::string GetSqlName(TField* Field) override;
    std::string GetFieldTableAlias(TField* Field) override;
    // A field's value read from the cache (record number from 1) without moving the cursor.
    Variant GetCacheFieldValue(TField* Field, int RecordNumber);
    // The ORDER BY as read at open: one row per item (field name, ascending, nulls first), or
    // Null when the order is not one of fields.
    const Variant& SortFields() const { return FSortFields; }
    // Distinct relation names of the data fields, filled after open.
    const TStringList& RelationNames() const { return FRelationNames; }

    // ---- Origins and key fields
    std::string GetFieldOrigin(TField* Field) override;
    TField* FindFieldByOrigin(const std::string& TableName, const std::string& ColumnName);
    TField* FindFieldByFullName(const std::string& Text);
    TField* FindFieldByColumnName(const std::string& ColumnName);
    // The table's primary-key fields (column names or field names) joined by ";"; empty when a
    // key column is missing from the data set.
    std::string GetTableKeyFields(const std::string& TableName, bool AsColumnNames);
    bool GetBlobSwapKey(TField* Field, std::string& TableName, std::string& ColumnName,
                        std::vector<Variant>& KeyValues);
    bool IsDBKeyField(TField* Field);
    bool IsBlobFieldModified(TField* Field);
    // Whether Record's stream of blob Field holds a change that the server does not hold yet.
    bool BlobChanged(const char* Record, TField* Field) {
        const TFIBBlobStream* stream = BlobSlot(Record, Field);
        return stream && stream->Modified();
    }

    // No character translation is made: Src (zero-terminated) is copied to Dest, which must hold
    // it and may be Src itself, and Dest's length is the answer; a nil Src gives 0.
    int Translate(const char* Src, char* Dest, bool ToOem);

    // ---- Arrays (the array field's value)
    Variant GetArrayFieldValues(TField* Field);
    void SetArrayFieldValues(TField* Field, const Variant& Value);

    // ---- The framework's field protocol
    using TDataSet::GetFieldData;
    using TDataSet::SetFieldData;
    bool GetFieldData(TField* Field, void* Buffer) override;
    void SetFieldData(TField* Field, const void* Buffer) override;
    void DataConvert(TField* Field, const void* Source, void* Dest, bool ToNative) override;
    std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode) override;
    Variant GetStateFieldValue(TDataSetState State, TField* Field) override;
    void SetStateFieldValue(TDataSetState State, TField* Field, const Variant& Value) override;
    bool BookmarkValid(const TBookmark& Bookmark) override;
    int CompareBookmarks(const TBookmark& B1, const TBookmark& B2) override;
    bool IsSequenced() override;
    TUpdateStatus UpdateStatus() override;
    void Resync(TResyncMode Mode) override;
    void Post() override;
    TDataSource* GetDataSource() override { return FDataLink.DataSource(); }

    // ---- The local filter
    // Filtered shows only the records that the Filter text (with FilterOptions) and
    // OnFilterRecord accept. The text is parsed when it is set on an open data set (a text that
    // does not parse raises and leaves Filter as it was) or when the data set opens; a blank
    // text accepts every record. A change of Filter or FilterOptions on an open filtered data
    // set goes to its first record; switching Filtered keeps the current record when it stays
    // shown, else goes to the first one.
    void SetFiltered(bool Value) override;
    void SetFilterText(const std::string& Value) override;
    void SetFilterOptions(TFilterOptions Value) override;
    // Rebuilds the window of shown records around the current one (the next one shown when it
    // is hidden now); a data set at its end stays there.
    void RefreshView(bool KeepFlag);
    // RefreshView, then the first record when the current one changed.
    void RefreshViewKeepRecord();

    // ---- Local sort, search and lookup (FIBDataSetSort.cpp)
    // Two values of Field in the order of a local sort: OnCompareFieldValues when assigned;
    // else Null first, text in the Unicode collation's root order over its letters (8-bit text
    // decoded from the field's character set first; case-sensitive; Firebird's UNICODE
    // collation sorts the same way), other values by value.
    virtual int CompareFieldValues(TField* Field, const Variant& S1, const Variant& S2);
    TCompareFieldValuesEvent OnCompareFieldValues;
    // Sorts the fetched rows (all are fetched first) by Fields, Ascending[i] giving the
    // direction of Fields[i] (missing entries: ascending); the cursor stays on its record. An
    // element that names no field of this data set raises "Can't sort. Invalid parameter:
    // Fields[i]"; client error 29 on a closed data set.
    virtual void DoSortEx(const std::vector<TSortElement>& Fields, const std::vector<bool>& Ascending);
    // True while a sort state holds at least one field (a local sort, or the ORDER BY read).
    bool IsSorted() const;
    // Moves record FromNo to place ToNo (both 1-based) in the cache (refused in the limited
    // model, as the local sort is: client error 1).
    virtual void MoveRecord(int FromNo, int ToNo, bool ResyncAfter);
    // The locate engine: KeyFields separated by ";", one value per field; a Null key matches a
    // null column. Found: the cursor goes to the record (centred when Center). Not found: the
    // cursor stays, except with lxNearest after a bisection, where it goes where the keys
    // would be. Rows are fetched as the search needs them unless lxFetchedOnly.
    virtual bool ExtLocate(const std::string& KeyFields, const std::vector<Variant>& KeyValues,
                           TLocateExOptions Options, bool FromFirst, TLocateExDirection Direction, bool Center);
    // KeyValues: a Variant array with one element per key field, or the one value.
    bool Locate(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options) override;
    bool LocateWithOptions(const std::string& KeyFields, const Variant& KeyValues, TLocateExOptions Options);
    // The value of ResultFields (an array for several) in the first record whose keys match;
    // Null when none does or ResultFields is blank. The cursor stays where it was.
    Variant Lookup(const std::string& KeyFields, const Variant& KeyValues, const std::string& ResultFields) override;
    // The limited model's locate: a SELECT with the keys as conditions (parameters, never text
    // spliced into the statement) finds the first matching row in the SelectSQL order
    // (ldFirst), after the window (ldNext) or before it (ldPrior); the window is then fetched
    // around it. With Query given, Query is run instead and the answer is whether it found a row.
    bool LocateForPartialCache(const std::string& KeyFields, const std::vector<Variant>& KeyValues,
                               TLocateExOptions Options, TLocateExDirection Direction, TFIBQuery* Query);
    // The rows the limited model holds: absolute positions in the SelectSQL order.
    int WindowFirst() const { return FWindow.First; }
    int WindowLast() const { return FWindow.Last; }
    void SetRecNo(int Value) override { SetRecNoEx(Value, false); }
    // Goes to record Value (1-based, as RecNo counts); below 1 the first, beyond the last the
    // last record (all rows fetched). The limited model goes to positions of its window only.
    void SetRecNoEx(int Value, bool Center);

    // ---- ISQLObject and ISQLDataSetObject
    int ParamCount() override { return FSelectQuery->Params().Count(); }
    std::string ParamName(int ParamIndex) override { return FSelectQuery->Params().GetVar(ParamIndex).Name(); }
    int FieldsCount() override { return FieldCount(); }
    bool FieldExist(const std::string& FieldName, int& FieldIndex) override;
    bool ParamExist(const std::string& ParamName, int& ParamIndex) override {
        return FSelectQuery->ParamExists(ParamName, ParamIndex);
    }
    Variant FieldValue(const std::string& FieldName, bool Old) override;
    Variant FieldValue(int FieldIndex, bool Old) override;
    Variant ParamValue(const std::string& ParamName) override { return FSelectQuery->GetParamValue(ParamName); }
    Variant ParamValue(int ParamIndex) override { return FSelectQuery->GetParamValueByIndex(ParamIndex); }
    void SetParamValue(int ParamIndex, const Variant& Value) override {
        FSelectQuery->Params().GetVar(ParamIndex).SetAsVariant(Value);
    }
    std::string FieldName(int FieldIndex) override { return Fields()[FieldIndex]->FieldName(); }
    bool IEof() override { return Eof(); }
    void INext() override { Next(); }
    std::string DefMacroValue(const std::string& MacroName) override {
        return FSelectQuery->GetMacroDefaultValue(MacroName);
    }
    void SetParamValues(const std::vector<Variant>& Values) override { FSelectQuery->SetParamValuesInOrder(Values); }
    void SetParamValues(const std::string& Names, const std::vector<Variant>& Values) override {
        FSelectQuery->SetParamValues(Names, Values);
    }
    // Given by the extended data sets; this class has none (calling it raises).
    void FillParamsToFieldsLinks(TStringList& Links) override;
    void ApplyRepositoryInfo() override;

    // The current record (0-based cache index), the rows in the cache and the record size.
    int CurrentRecordIndex() const { return FCurrentRecord; }
    int CachedRecordCount() const { return FRecordCount; }
    uint32_t RecordBufferSize() const { return FRecordBufferSize; }

protected:
    // A handler may close the data set under its caller, freeing the cache and the record
    // buffers the caller holds: client error 29 naming Handler when a close happened since
    // CloseCount was taken.
    void CheckNotClosedBy(uint32_t CloseCount, const char* Handler);
    uint32_t CloseCount() const { return FCloseCount; }
    // SelectSQL changed since the data set last opened.
    bool SelectSQLChanged() const { return FSQLChanged; }
    int ServerRecordCount() const { return FServerRecordCount; }
    void SetServerRecordCount(int Value) { FServerRecordCount = Value; }
    // Records the cache holds that no longer count (deleted, uninserted).
    int HiddenCount() const { return FHiddenCount; }
    // A fetch of every row moves the cursor without the program asking: no scroll events then.
    bool ScrollEventsLocked() const { return FScrollEventLock != 0; }
    // Runs the field's OnValidate with the value at Buffer (nil for null) pending: the handler
    // reads the value being assigned. The data set refuses to close while it runs.
    virtual void DoFieldValidate(TField* Field, const void* Buffer);

    // ---- Record buffers and the cursor
    TRecordBuffer AllocRecordBuffer() override;
    void FreeRecordBuffer(TRecordBuffer& Buffer) override;
    TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override;
    uint32_t GetRecordSize() override { return FRecordBufferSize; }
    void InternalInitRecord(TRecordBuffer Buffer) override;
    void InternalFirst() override;
    void InternalLast() override;
    void InternalSetToRecord(TRecordBuffer Buffer) override;
    void GetBookmarkData(TRecordBuffer Buffer, uint8_t* Data) override;
    void SetBookmarkData(TRecordBuffer Buffer, const uint8_t* Data) override;
    TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) override;
    void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) override;
    void InternalGotoBookmark(const uint8_t* Bookmark) override;
    bool GetCurrentRecord(TRecordBuffer Buffer) override;
    int GetRecNo() override;
    int GetRecordCount() override;
    void GetCalcFields(TRecordBuffer Buffer) override;
    void ClearCalcFields(TRecordBuffer Buffer) override;

    // ---- Open and close
    // A data set given only a transaction takes its database, one given only a database its
    // default transaction.
    void ResolveDatabaseAndTransaction();
    // The next open prepares the data set again.
    void ClearPrepared() { FPrepared = false; }
    // Closes without asking the details: for the ends of the data set, of the read transaction
    // and of the connection, which cannot be refused. A detail closes with it, its cached
    // changes dropped.
    void CloseAnyway();
    void InternalOpen() override;
    void InternalClose() override;
    bool IsCursorOpen() override { return FOpen; }
    void InternalInitFieldDefs() override;
    void CloseCursor() override;
    void DoBeforeOpen() override;
    void DoAfterOpen() override;
    void DoBeforeClose() override;
    void DoAfterClose() override;
    void DoBeforeInsert() override;
    void DoBeforeCancel() override;
    void DoBeforeScroll() override;
    void DoAfterScroll() override;
    void DataEvent(TDataEvent Event, intptr_t Info) override;
    TFieldClass GetFieldClass(TFieldType FieldType) override;
    void CheckFieldCompatibility(TField* Field, TFieldDef* FieldDef) override;
    bool GetCanModify() override { return CanEdit() || CanInsert() || CanDelete(); }

    // ---- Editing
    void InternalPost() override;
    void InternalDelete() override;
    void InternalAddRecord(TRecordBuffer Buffer, bool Append) override;
    void InternalCancel() override;
    // Re-reads the active record through RefreshSQL.
    void InternalRefresh() override;
    // Re-reads the record in Buffer through Query. Written: a post just wrote the record's row,
    // which is found by the values written (a changed key's new value).
    virtual void InternalRefreshRecord(TFIBQuery& Query, TRecordBuffer Buffer, bool SortChanged, bool Written = false);
    void DoBeforeEdit() override;
    void DoBeforeDelete() override;
    void DoBeforePost() override;
    void DoAfterDelete() override;
    // A posted record whose sort values changed moves to its sorted place (poKeepSorting).
    void DoAfterPost() override;
    // True when the record being posted must move: it is sorted with poKeepSorting and a sort
    // field's value differs from its old value.
    bool SortFieldsChanged();
    // Moves the record at Index (0-based; -1: the active record) to its place in the sort
    // order, also when the view hides it: hidden records keep their places among the others,
    // which the sorted search relies on. A sort without poKeepSorting only stops counting as
    // sorted.
    void ResortRecord(int Index = -1);
    // The values a kept sort (poKeepSorting, standard cache) orders record Index (0-based) of
    // the cache by, or the active record (-1) as its fields show it; none without such a sort.
    std::vector<Variant> KeptSortValues(int Index = -1);
    static bool SameSortValues(const std::vector<Variant>& A, const std::vector<Variant>& B);
    // Sorts every record again by the sort in force, the current record kept.
    void SortAgain();
    // What a failed post does before the error handlers decide: every array field still holds
    // the user's array (see TFIBArrayField::RewriteAfterFailedPost).
    virtual void DoPostError(TDataSet* DataSet, EDatabaseError& E, TDataAction& Action);
    // Runs the modify statement of a posted record; nothing in this class.
    virtual void InternalPostRecord(TFIBQuery* Query, TRecordBuffer Buffer);
    // Runs the delete statement for the record in Buffer and marks the record deleted.
    virtual void InternalDeleteRecord(TFIBQuery& Query, TRecordBuffer Buffer);
    // After a modify statement for one record: an UPDATE or DELETE (also with RETURNING) that
    // changed no row found the row gone or changed by someone else; that is an error, never a
    // change saved.
    void CheckRecordChanged(TFIBQuery& Query);
    // Fires AfterEndUpdateTransaction.
    virtual void DoAfterEndUpdateTransaction(TFIBTransaction* EndingTR, TTransactionAction Action, bool Force);
    // The read transaction's end and the database's disconnect.
    virtual void DoTransactionEnding(TObject* Sender);
    virtual void DoTransactionEnded(TObject* Sender);
    // Whether a record is shown: its status is in UpdateRecordTypes (any status while a local
    // sort runs, and in the limited model) and, while Filtered, the Filter text's evaluator and
    // then OnFilterRecord accept it (each asked only while the record is still accepted).
    virtual bool IsVisibleRecord(TRecordBuffer Buffer);
    // Whether a filtered data set tests records at all: it has a Filter text or OnFilterRecord.
    virtual bool FiltersRecords();
    // Tests the current record in the filter state (its fields read the record being tested):
    // the Filter text's evaluator, then OnFilterRecord while still accepted.
    virtual void FilterRecord(bool& Accept);
    // IsVisibleRecord of the cached record at Index (0-based), tested as the filter tests the
    // cursor's record.
    bool IsCachedRecordVisible(int Index);
    // True when the record of Bookmark is in the cache and shown.
    bool BookmarkShown(const TBookmark& Bookmark);
    // A statement's SQL is about to change (Sender: the statement): forgets what was built from
    // the old text; a SELECT change needs a closed data set and unprepares it.
    virtual void SQLChanging(TObject* Sender);
    // Empty here; derived classes ask the server for the count.
    virtual void DoAskRecordCount() {}

    // ---- What the apply of cached changes keeps up to date
    void SetUpdatesPending(bool Value) { FUpdatesPending = Value; }
    void SetPendingChangeCount(int Value) { FPendingChangeCount = Value; }
    TRecordsCache* RecordsCache() { return FRecords.get(); }
    // Blob fields read from this record (0-based cache index) while it is applied; -1 ends it.
    void SetBlobReadRecord(int Index) {
        FBlobReadMode = Index < 0 ? 0 : 1;
        FBlobReadRecord = Index;
    }
    // The record the fields read while an apply runs; -1 when none.
    int BlobReadRecord() const { return FBlobReadMode == 1 ? FBlobReadRecord : -1; }

    // ---- A record buffer's header: record number (0-based cache index) and cached status
    static int32_t RecordNumberOf(TRecordBuffer Buffer) {
        int32_t number;
        std::memcpy(&number, Buffer, sizeof number);
        return number;
    }
    static TCachedUpdateStatus RecordStatusOf(TRecordBuffer Buffer) {
        return static_cast<TCachedUpdateStatus>(static_cast<uint8_t>(Buffer[5]) & 7);
    }
    static void SetRecordStatus(TRecordBuffer Buffer, TCachedUpdateStatus Status) {
        Buffer[5] = static_cast<char>((static_cast<uint8_t>(Buffer[5]) & ~7) | Status);
    }
    // What an apply of cached changes wrote in the open update transaction: Applied while the
    // record is as written, Written once it changed again (the transaction holds an earlier
    // version, kept by SetAppliedVersion). Only Applied records are settled by the commit.
    static constexpr uint8_t AppliedMark = 0x08;
    static constexpr uint8_t WrittenMark = 0x10;
    static uint8_t ApplyMarksOf(TRecordBuffer Buffer) {
        return static_cast<uint8_t>(Buffer[5]) & (AppliedMark | WrittenMark);
    }
    static void SetApplyMarks(TRecordBuffer Buffer, uint8_t Marks) {
        Buffer[5] = static_cast<char>((static_cast<uint8_t>(Buffer[5]) & ~(AppliedMark | WrittenMark)) | Marks);
    }
    // The limited cache keeps no record numbers to note beside what a record was read through:
    // its record marks that it was read through the separate update transaction (a refresh
    // there, a post's read back), not through the read transaction as the window reads its rows.
    // A blob id it holds is looked up again where its values came from.
    static constexpr uint8_t ReadInUpdateMark = 0x20;
    // True when the next apply writes record Index (0-based) as Buffer holds it: a change posted
    // to the cache and not written by an apply since.
    bool AwaitsApply(int Index, TRecordBuffer Buffer) const;
    // The active record read again through the refresh statement (an edit's re-read; a
    // Refresh also keeps what it read and dropped, see InternalRefresh).
    void ReadActiveRecordAgain();
    // The pending-change count and UpdatesPending from the records that await an apply.
    void CountPendingChanges();
    // The version an apply wrote of record Index (0-based), a record buffer; nil when none.
    const char* AppliedVersion(int Index) const;
    // Wrote: false when the apply's statements found nothing to write (see FAppliedUnwritten);
    // a version an earlier apply of the transaction wrote then stays.
    void SetAppliedVersion(int Index, TRecordBuffer Buffer, bool Wrote = true);
    // True when the version kept for the record of physical number Physical comes from applies
    // that wrote nothing of its row.
    bool AppliedUnwritten(int32_t Physical) const { return FAppliedUnwritten.count(Physical) > 0; }
    // Drops every apply mark and kept version (the update transaction ended, or the changes were
    // cancelled).
    void ForgetApplied();
    // Record Index (0-based) keeps no version an apply wrote: the write it was kept for was
    // undone (a block, or a record, the apply skipped).
    void ForgetAppliedVersion(int Index);
    // Before and After are record Index (0-based) before an apply wrote it and as the apply read
    // it back: the columns the read back changed where the user had left the value as read are
    // the server's values, noted as such (see FReadBack).
    void NoteReadBack(int Index, const char* Before, const char* After);
    // True when Column (1-based) of Record holds the value an apply read back into it, and the
    // user has not set it since: it is no change of the user's.
    bool HoldsReadBack(const char* Record, int Column) const;
    // Whether a column's stored value differs between two record buffers (null flags included).
    bool ColumnDiffers(int Column, const char* A, const char* B) const;
    void ForgetReadBack(int Index);
    // Moves a record's stream to the blob Id the row names now. Under cached updates a record
    // with changes pending (Pending) keeps what the stream stood for, for a cancel: the body it
    // had loaded, or that it had loaded none (FBodiesAsRead); a record without forgets what it
    // kept. Physical: the record's, or -1.
    void ResetBlobStream(int32_t Physical, TField* Field, TFIBBlobStream& Stream, const ISC_QUAD& Id, bool Pending);
    // A re-read moved Stream (Field of the record Physical) to the id the row names now, read in
    // Tr: outside cached updates, where a body was noted as read under that id (see
    // FBodiesAsRead) and the update transaction has not written the row, that note is replaced
    // by the body the id names now.
    void RetakeBodyReadAgain(int32_t Physical, TField* Field, TFIBBlobStream& Stream, TFIBTransaction* Tr);
    // Per (physical number, column number): the bodies, each with the id it was read under, the
    // first one under an id the earliest read of it (the server reuses ids); none for a read whose
    // body was never loaded.
    using TBodiesAsRead = std::map<std::pair<int32_t, int>, std::vector<std::pair<ISC_QUAD, std::optional<std::string>>>>;
    static void NoteBodyAsRead(TBodiesAsRead& Bodies, int32_t Physical, TField* Field, TFIBBlobStream& Stream);
    // Notes the bodies the record in Buffer has loaded (see FBodiesAsRead), outside cached updates.
    void KeepBodiesAsRead(TRecordBuffer Buffer);
    // A stream moved back to an id whose body was noted as read gets that body, not a load. With
    // MoveTo, when a read of that id was noted, the stream goes to it, whatever it holds now, and
    // gets the body noted (a load of that id when none was): true then.
    static bool RestoreBodyAsRead(const TBodiesAsRead& Bodies, int32_t Physical, TField* Field, TFIBBlobStream& Stream,
                                  const ISC_QUAD* MoveTo = nullptr);
    // Cached updates reading through the transaction that writes: at a close, the rows an apply
    // wrote in that transaction are kept by their identity, and a record the next open fetches
    // of such a row is one read from the transaction's own write (see FReadOwnWrite).
    void KeepAppliedOverClose();
    void NoteReadOwnWrite(int Index);
    // Column (1-based) set by the user in Record, a record read from its transaction's own write:
    // noted, since once a rollback takes that write away the value read is no longer the row's.
    void NoteSetOverOwnWrite(const char* Record, int Column);
    // True when the user set Column of Record, a record showing what a rollback took from its
    // row: the comparison with the value read says nothing of what the row holds, the user's
    // value must reach it.
    bool SetOverRolledBack(const char* Record, int Column) const;
    // True when the user set Column of Record, a column an apply's read back filled in a
    // transaction rolled back since: the value shown is no longer known to be the row's, so the
    // user's value, even the one shown, is a change to write.
    bool SetOverReadBack(const char* Record, int Column) const;
    bool ReadBackOverRollback(int32_t Physical) const;
    // The record at Index is settled: what it read and what the user set are the row's.
    void ForgetOwnWrite(int Index);
    // Of a record showing what a rollback took, written by an apply of the running transaction:
    // whether the apply read its row back, and the columns the user set since.
    struct TAppliedOverRolledBack {
        bool ReadBack = false;
        std::set<int> SetSince;
    };
    // The apply wrote record Index (ReadBack: and read its row back); noted of a record showing
    // what a rollback took. Answers what was noted of it before, for an undo of the apply.
    std::optional<TAppliedOverRolledBack> NoteAppliedOverRolledBack(int Index, bool ReadBack);
    void UndoAppliedOverRolledBack(int Index, const std::optional<TAppliedOverRolledBack>& Before);
    // The transaction committed what an apply wrote of record Index (Unchanged: nothing changed
    // since). Read back, the record shows the committed row: settled. Otherwise it still shows
    // what the rollback took in the columns the apply left alone; what the user set is the row's,
    // only a field set since the apply is still written whatever its value.
    void SettleOwnWrite(int Index, bool Unchanged);
    // The same for every record (a close, CancelUpdates).
    void ForgetOwnWrites();
    // The record at Index as before its first change or write (the logged version, else the
    // record itself), with the record's header.
    std::vector<char> LoggedVersion(int Index);
    // While set, TakeStoredBlobIDs keeps what it changes of a record (FBlobUndo) for
    // UndoStoredBlobIDs: the statement it prepared may fail.
    void KeepStoredBlobUndo(bool Value) {
        FBlobUndoKept = Value;
        FBlobUndo.clear();
    }
    // The statement for the record in Buffer failed: the blob ids and the bodies TakeStoredBlobIDs
    // changed for it come back, the row being as it was.
    void UndoStoredBlobIDs(TRecordBuffer Buffer);
    // Writes Buffer as record Index with the version an apply wrote as its saved one.
    void LogAppliedVersion(int Index, TRecordBuffer Buffer);
    // A change to an applied record: the transaction now holds an earlier version of it.
    static void MarkChangedSinceApply(TRecordBuffer Buffer);
    // While set, the saved version that statements of record Index compare with and identify
    // the row by is this one (the version an earlier apply wrote), not the logged one.
    void SetOldVersionFor(int Index, const char* Record) {
        FOldVersionIndex = Record ? Index : -1;
        FOldVersion = Record;
    }

    // ---- Fetching
    // Stores the query's current row as cache record Index; false (nothing counted) for a row of
    // SelectQuery that is a record this data set inserted while fetching (see FInsertedAhead).
    bool FetchRecordToCache(TFIBQuery& Query, int Index);
    // SelectQuery's next row into the cache at the end (the record count grows by one); false
    // at the end of the data.
    bool FetchNextRow();
    // Every row SelectQuery has still to give into the cache, the cursor staying where it is.
    void FetchRest();
    // True when a record posted with the values of Buffer has a row the data set can tell
    // apart when the cursor reaches it: its identity fields hold values, or the row is read
    // back after the insert.
    bool InsertedRowIsKnown(TRecordBuffer Buffer);
    // The fields that tell the rows of SelectSQL apart, as far as the data set knows them.
    const std::vector<TField*>& RowIdentity();
    // True when the row just stored at Index is one of FInsertedAhead (which forgets it).
    bool IsInsertedAhead(int Index);
    // True when the insert statement hands the written row back (RETURNING, a refresh after
    // the post): a key the server gives is known then. Nothing in this class.
    virtual bool ReadsInsertedRowBack() { return false; }
    void FetchRecord(TFIBQuery& Query, int Index, TRecordBuffer Buffer);
    void ReadRecordFromCache(int Index, TRecordBuffer Buffer, bool Old, int RecordNumberBase = 0);
    void WriteRecordToCache(int Index, TRecordBuffer Buffer);

    // ---- What the running update transaction wrote (outside cached updates, standard model)
    // Called before a statement writes the record in Buffer in the update transaction: the
    // first time, the version the cache holds is kept (a new record is noted as new). A
    // rollback brings the kept versions back, with their blobs and their unchanged status, and
    // hides the new records; a commit forgets them.
    void NoteWriteInUpdateTransaction(TRecordBuffer Buffer, bool Inserting, bool Deleting = false);
    // A lock of the row in Buffer (an update keeping its values) went through in the update
    // transaction: its commit counts as a write of the row (see NoteCommittedUnseen).
    void NoteLockInUpdateTransaction(TRecordBuffer Buffer);
    // The record with physical number Physical was not written after all (its statement failed,
    // and its new slot goes): nothing is kept of it.
    void ForgetWriteInUpdateTransaction(int32_t Physical) {
        if (const auto noted = FWrittenInUpdateTr.find(Physical); noted != FWrittenInUpdateTr.end() && noted->second)
            FWrittenInUpdateTr.erase(noted);
    }
    // The record in Buffer is of a row the running update transaction inserted: since its post,
    // or known again by a reopen through that transaction.
    bool InsertedInUpdateTransaction(TRecordBuffer Buffer) const {
        const auto noted = FWrittenInUpdateTr.find(PhysicalNumberOf(Buffer));
        return noted != FWrittenInUpdateTr.end() && noted->second;
    }
    // NoteWriteInUpdateTransaction before a statement that may fail; answers what it noted
    // first, for TakeBackWriteNote.
    struct TWriteNote {
        int32_t Physical = -1;   // the record noted first; -1 when none
        bool Beside = false;     // it was read beside the update transaction
        bool PastSnapshot = false;   // see FReadPastUpdateSnapshot
        // FWrittenRows before the note, when it noted there (cached updates, the limited cache):
        // a write that failed is none of the rows the commit wrote.
        size_t RowsNoted = SIZE_MAX;
    };
    TWriteNote NoteStatementsWrite(TRecordBuffer Buffer, bool Inserting, bool Deleting = false);
    // The statement of Note failed, so it wrote nothing: a rollback leaves the record as it
    // shows then (another user's commit read since included), not as it was before the statement.
    void TakeBackWriteNote(const TWriteNote& Note);
    // Runs a delete statement whose parameters are set, noting the row's write for the running
    // update transaction; a statement Firebird refuses leaves no note.
    void ExecNotedDelete(TFIBQuery& Query, TRecordBuffer Buffer);
    // True when the running update transaction wrote rows of this data set (since it started,
    // also before a reopen): a re-read must see them as it wrote them.
    bool UpdateTransactionWrote() const { return FUpdateTrWrote; }
    // The cache number (physical) of the record in Buffer; -1 when it has none.
    int32_t PhysicalNumberOf(TRecordBuffer Buffer) const;
    // The active buffer holds the record with physical number Physical again, after a re-read
    // moved the cursor away from it (a resort under a filter that no longer shows it).
    void ReturnToRecord(int32_t Physical);

private:
    friend class TFIBDSBlobStream;
    friend class TFIBStringField;
    friend class TFIBWideStringField;
    friend class TFIBBCDField;
    friend class TFIBBooleanField;
    friend class TFIBBlobField;

    std::unique_ptr<TFIBQuery> CreateInternalQuery(const std::string& Name);
    // Which details a change of this data set reopens: on a move those taking values from it;
    // on a post those whose values the posted record changes; on a close those that do not
    // ignore it; on a reopen of this one all.
    enum class TDetailsReopened { OnMove, OnPost, OnClose, All };
    // The details the change reopens, and theirs: one holding cached changes not applied refuses
    // the change, which would drop them.
    void CheckDetailsKeepTheirChanges(TDetailsReopened Which);
    // The master's field a parameter of the SELECT takes its value from; nil when none.
    static TField* MasterFieldOf(TDataSet& Master, const TFIBXSQLVAR& Param);
    // True when a parameter of the SELECT takes its value from the master.
    bool TakesMasterValues();
    // Following the master now would reopen this detail and close its own details (Mine:
    // OnClose when this one only closes, All when it reopens): their cached changes not applied
    // raise instead of being dropped.
    void CheckNoChangesToDrop(TDetailsReopened Mine = TDetailsReopened::All);
    // The statements that stand for one record (update, delete, refresh): a null parameter is
    // never turned into IS NULL in them.
    bool ComparesOneRecord(const TFIBQuery& Query) const;
    void BuildFieldDefs();
    void LayOutRecord();
    bool DefaultFieldsMode();
    void ChangeFilter(const std::string& Text, TFilterOptions Options);
    // A change of the filter that moves the view is refused as a move is.
    void CheckViewChangeKeepsDetails();
    void BuildFilterParser(const std::string& Text, TFilterOptions Options);
    void PrepareBookMarkSize();
    void GetOrderInfo();
    void SetCloseOnTransactionEnd();
    void DatabaseDisconnectingHandler(TObject* Sender);
    void FreeOwnedStreams();
    // Frees one stream of the owned-object list and every name of it: the recent list and the
    // framework's buffers (the slot of the record that held it is its caller's to clear).
    void FreeOwnedStream(TFIBBlobStream* Stream);
    // The progress of one blob body's transfer: the thread's global container hears each step
    // first (its read or write handler), then Handler.
    static TBlobProgress BlobProgressRelay(TBlobField* Field, bool Writing, TOnBlobFieldProcessing Handler);
    void FireListeners(TNotifyEventList& List);
    // Master field values into SelectSQL's parameters (before the SELECT runs).
    void SetParamsFromMaster();
    // A TIME or TIMESTAMP field's value as the client API holds it, ten-thousandths of a second
    // included (the field itself gives milliseconds); false when null or of another type.
    bool ReadIscTime(TField* Field, ISC_TIMESTAMP& Stamp);
    // The transaction callbacks: the four of the read transaction, the four of the update one.
    void AddReadCallbacks(TFIBTransaction* Tr);
    void AddUpdateCallbacks(TFIBTransaction* Tr);
    void RemoveUpdateCallbacks(TFIBTransaction* Tr);
    void ReadTrBeforeStart(TObject* Sender);
    void ReadTrAfterStart(TObject* Sender);
    void ReadTrBeforeEnd(TFIBTransaction* Tr, TTransactionAction Action, bool Force);
    void ReadTrAfterEnd(TFIBTransaction* Tr, TTransactionAction Action, bool Force);
    void UpdateTrBeforeStart(TObject* Sender);
    void UpdateTrAfterStart(TObject* Sender);
    void UpdateTrBeforeEnd(TFIBTransaction* Tr, TTransactionAction Action, bool Force);
    // The buffer a field's value is read from (Algorithm of GetFieldData, step 2); Scratch
    // holds a temporary buffer when one was made.
    TRecordBuffer FieldReadBuffer(TField* Field, std::vector<char>& Scratch, bool& HasRecord);
    // The record that holds a value for Field, as GetFieldData reads it; nil when there is none
    // (no record, a record the view hides, a null column).
    TRecordBuffer FieldValueRecord(TField* Field, std::vector<char>& Scratch);
    bool ReadColumn(TField* Field, const TFIBFieldDescr& Descr, const char* Record, void* Dest);
    // Data := a column's value as the record keeps it, for a column kept in the record buffer
    // (not in the cache's string collection).
    void StoreColumn(const TFIBFieldDescr& Descr, TFIBXSQLVAR& Var, char* Data);
    // A data field's value in a record buffer, as GetCacheFieldValue gives it.
    Variant ColumnValue(TField* Field, const TFIBFieldDescr& Descr, const char* Record);
    // The sort fields' values of record Index (0-based), for the local sort.
    void SortValues(const std::vector<TField*>& Fields, int Index, std::vector<char>& Record, Variant* Values);
    // Text of a character column in a record buffer: the bytes, trimmed by the options.
    std::string ColumnText(const TFIBFieldDescr& Descr, const char* Record);
    bool TrimsText(const TFIBFieldDescr& Descr) const;
    int ReduceIndex(int Index) const;
    bool Limited() const { return FCacheModelOptions.CacheModelKind() == cmkLimitedBufferSize; }
    // True when the cache holds the record at Index (0-based position).
    bool HoldsRecord(int Index) const;
    // ---- The limited model (FIBDataSetLimited.cpp)
    // The window statements need an order that gives every row a place of its own: the primary
    // keys of the tables the SELECT reads complete the ORDER BY where they are selected; a
    // SELECT of one table that does not show its key carries the row's RDB$DB_KEY as a hidden
    // last column; any other SELECT whose order may leave rows tied is refused.
    void CompleteOrder();
    // The statement that reads from the first row: SelectQuery, or its copy in the completed order.
    TFIBQuery& FirstRowsQuery();
    // The four statements around the window, built from SelectSQL and the ORDER BY at open.
    void PrepareLimitedCacheQueries();
    // The order keys' parameters of Query from the record Source.
    void FillOrderParams(TFIBQuery& Query, const char* Source);
    // True when Query's current row is the row of the record Source: the columns that tell
    // rows apart hold the same values.
    bool AtEdgeRow(TFIBQuery& Query, const char* Source);
    // Makes Query the statement that delivers rows: its order parameters from the record at
    // Position, the rest from SelectQuery's parameters; then it runs.
    void SwitchSelectQuery(TFIBQuery& Query, int Position);
    // Runs Query for the rows after or before the record in Source. Where a text key's collation
    // lets distinct values compare equal, the statement returns the edge row's whole class of
    // equal values too: with EdgePresent the rows up to the edge row itself are read past, as
    // the server's order puts them.
    void StartWindowQuery(TFIBQuery& Query, TRecordBuffer Source, bool EdgePresent = true);
    // Stores the next row of Query at Position; false when it has none.
    bool FetchWindowRow(TFIBQuery& Query, int Position);
    // Before the read transaction ends with the data set kept open: the window takes the rows
    // its statement still gives, as many as it holds.
    void FillWindowBeforeTheEnd();
    // Stores Query's row at Position, read again as committed where the update transaction
    // committed it unseen by the read transaction; true when that commit took the row.
    bool StoreWindowRow(TFIBQuery& Query, int Position);
    // Moves every position up by BufferChunks (a backward read reached position 0).
    void ShiftWindow();
    TGetResult GetLimitedRecord(TRecordBuffer Buffer, TGetMode GetMode);
    void LimitedFirst();
    void LimitedLast();
    bool LimitedGotoBookmark(const uint8_t* Bookmark);
    // Rebuilds the window around the row Located delivers (or the current record's place when
    // it delivers none): half the window before it, the rest after.
    bool RefetchWindowAround(TFIBQuery& Located, int& Position, bool Execute, bool RequireRow);
    // The same for a row found (Found) as Located's current row (FromLocated) or as the
    // active record.
    // Unseen: the row is that unseen row (see SettleUnseenRows).
    bool RefetchWindow(TFIBQuery& Located, int& Position, bool Found, bool FromLocated, const std::vector<char>* Unseen = nullptr);
    // The rows the update transaction's commit inserted, or gave a key, which the read
    // transaction (a snapshot) does not hold: the window statements never give them, so every
    // stream of the window takes them in at their place in the order, which the server tells.
    // Settled from FCommittedUnseen once per commit noted: each row read through SelectLocate
    // where the snapshot does not give it, as committed (and as the select's WHERE keeps it).
    void SettleUnseenRows();
    // The statement that puts two records in the order (see ComesFirst); nil when a key is no
    // column of a table or view, whose type it could take.
    TFIBQuery* OrderCompare();
    // Whether record A comes before B (a record, or BRow's current row) in the window's order,
    // as the server orders them; a tie (the same row) answers true.
    bool ComesFirst(const char* A, const char* B, TFIBQuery* BRow);
    // The same answered from the records where every key up to the first that differs is a
    // number, a moment or a row key; nullopt where the server must tell (text).
    std::optional<bool> ComesFirstHere(const char* A, const char* B);
    // Starts the merge of the unseen rows into Query's stream: those after Edge (before it when
    // not Forward; every one when Edge is nil), in the stream's order.
    void BeginWindowMerge(TFIBQuery& Query, const char* Edge, bool Forward);
    // What comes next in Query's stream: its next row (Row), an unseen row taken in before it,
    // or nothing.
    enum class TNextOfStream { None, Row, Unseen };
    TNextOfStream NextOfStream(TFIBQuery& Query, const std::vector<char>*& Unseen);
    // Stores the unseen row Record at Position, read again as committed; false when that read
    // found it gone.
    bool StoreUnseenRow(const std::vector<char>& Record, int Position);
    // The unseen row the record Record (or the bookmark Bookmark) stands for; nil when none.
    const std::vector<char>* UnseenRowOf(const char* Record, const uint8_t* Bookmark = nullptr);
    // The parameters of SelectLocate from a bookmark's key parts.
    void LocateParamsFromBookmark(TFIBQuery& Locate, const uint8_t* Bookmark);
    // Record's hidden row key := that of the row Located (RefreshSQL) reads, asked of the server
    // by Located's text with the key added; false when it cannot be had (another table).
    bool ReadRowKey(TFIBQuery& Located, char* Record);
    // The hidden row key column (1-based), 0 when none is carried.
    int RowKeyColumn() const { return FRowKey.empty() ? 0 : FSelectQuery->GetFieldCount() + 1; }
    // True for the statements that read SelectSQL's columns (and the row key carried), by place.
    bool ReadsWindowColumns(TFIBQuery& Query) const;
    void ResetWindow(bool AtBOF);
    // A uni-directional data set's ring holds the last BufferChunks rows: true for a record
    // whose slot a later row took.
    bool LeftTheRing(int Index) const;
    // The first part of a bookmark for the record at Index, and back (-1: no such record).
    int32_t BookmarkNumber(int Index) const;
    int BookmarkIndex(int32_t Number) const;
    // The key parts of a bookmark (Data's bytes from 8 on) from the record in Buffer.
    void FillBookmarkKeys(TRecordBuffer Buffer, uint8_t* Data);
    // Whether Field's bookmark part holds a text after its length: a text or wide-string field
    // over a character column.
    static bool TextKeyPart(TField* Field, const TFIBFieldDescr& Descr);
    // Where the part of key field Index begins in a bookmark (a null flag, then its data); the
    // next part's offset for the count of key fields.
    int BookmarkPartOffset(int Index) const;
    int ColumnCount() const { return FFieldDescr.Count(); }
    char* NullFlags(char* Record) const { return Record + 6; }
    const char* NullFlags(const char* Record) const { return Record + 6; }
    // Offset of a blob field's stream slot in a record buffer.
    uint32_t BlobSlotOffset(TField* Field);
    // The slots need not be aligned: they are read and written byte-wise.
    static TFIBBlobStream* LoadSlot(const char* Slot) {
        TFIBBlobStream* stream;
        std::memcpy(&stream, Slot, sizeof stream);
        return stream;
    }
    static void StoreSlot(char* Slot, TFIBBlobStream* Stream) { std::memcpy(Slot, &Stream, sizeof Stream); }
    TFIBBlobStream* BlobSlot(const char* Record, TField* Field) { return LoadSlot(Record + BlobSlotOffset(Field)); }
    // The same slot in a record of the cache, which starts at the buffer's status byte and
    // leaves the string slots out.
    char* CachedBlobSlot(char* Record, TField* Field) { return Record + BlobSlotOffset(Field) - 5 - FStringAreaSize; }
    std::vector<TField*> BlobFields();
    TFIBBlobStream* NewBlobStream(TField* Field, const ISC_QUAD& BlobID);
    // Stream, made for the record at Index (0-based) outside its cached copy, becomes that cached
    // record's stream of Field when it has none; the record's values stay as cached.
    void KeepStreamInCache(int Index, TField* Field, TFIBBlobStream* Stream);
    // Before an UPDATE that takes blob fields this edit left untouched: their ids in Buffer
    // (and their streams) become the ones the row holds now, read in the statement's
    // transaction from its table by the statement's own condition (its parameters from Buffer
    // and OldRecord). Without a condition, or when it finds no row or several, Buffer stays as
    // it is.
    void TakeStoredBlobIDs(TFIBQuery& Query, TRecordBuffer Buffer, const char* OldRecord);
    // True when a blob id the records hold may no longer name the body of their row: the
    // transaction that read the rows ended while the data set stayed open, or the read
    // transaction is read-only read committed (the server lets another user's replaced body go
    // while it runs). The id is then reused by the next body stored in the table.
    bool BlobIDsMayBeGone() const;
    // Tr's parameters ask for read committed: it sees each commit as it happens.
    static bool ReadsCommitted(TFIBTransaction& Tr);
    // Before the body of Field in Record is loaded: the id becomes the one the row holds now, read
    // by the refresh statement (in the update transaction when it wrote rows and is active, else
    // in the read transaction, which must be active). Record and Stream change only when the id
    // differs; a row the statement no longer finds is an error. Without a refresh statement, or
    // one that does not give the field, the id stays. True when it changed.
    bool RetakeBlobID(TField* Field, char* Record, TFIBBlobStream& Stream);
    // One parameter of Query from a record: OLD_ names from Old, NEW_ and plain names from New,
    // MAS_ names from the master (the rule of SetQueryParams).
    void FillRecordParam(TFIBQuery& Query, TFIBXSQLVAR& Param, const char* New, const char* Old, TRecordBuffer Buffer);
    // Rollback or commit of the update transaction, for what NoteWriteInUpdateTransaction kept.
    void EndOfUpdateTransaction(bool Committed);
    // Before Tr, the read transaction that also writes, is rolled back while the records stay:
    // where the version a record goes back to (see EndOfUpdateTransaction) names a blob by a
    // temporary id, its body is loaded now, into the record's stream or FBodiesAsRead. Such an id
    // names no body once Tr ended, and the row may be gone with it. A body that cannot be loaded
    // is left to a later read.
    void KeepBodiesARollbackTakes(TFIBTransaction* Tr);
    // Before the update transaction commits: a record of FBesideWrites still showing its row as
    // committed before (read through another transaction, unchanged since) is read again there,
    // by the key the transaction wrote, so that it shows the row as the commit leaves it; so is
    // one a Refresh took out of view because the transaction had given its row another key.
    void ReadBesideWritesAgain();
    // The transaction ended: FBesideWrites goes; rolled back, a record of a row a cached apply
    // deleted is shown again.
    void EndOfBesideWrites(bool Committed);
    // At a close while the update transaction that wrote rows of this data set runs on, and the
    // data set reads through it: what it wrote is kept for the next open, which reads those rows
    // again as written (see FWritesOverClose).
    void KeepWritesOverClose();
    // At a commit of the update transaction beside a read transaction that goes on showing rows
    // as they were when it started (a snapshot): the rows the commit wrote are noted, with their
    // records as written (see FCommittedUnseen).
    void NoteCommittedUnseen();
    // The fields a row is found by again: RowIdentity, else those the refresh statement's
    // parameters name (empty when one of them is no data field of the record).
    std::vector<TField*> FindingFields();
    // Record is of a row NoteCommittedUnseen noted last as written (Gone: as deleted).
    bool CommittedUnseen(const char* Record, bool Gone = false);
    // The transaction that reads such a row as committed: read only and read committed, started.
    TFIBTransaction* SeeingTransaction();
    // The row just fetched at Index, when NoteCommittedUnseen noted it: read again as committed.
    void ReadUnseenCommit(int Index);
    // Cached updates, the update transaction rolled back: the records an edit read again there
    // (see FReadAgainAtEdit) take back the committed values in the columns the user left alone.
    void UndoReadAgainAtEdit(const std::map<int32_t, std::vector<char>>& ReadAgain);
    // Cached updates, the update transaction committed: a record an edit read again there and
    // changed (or deleted) since goes back, under CancelUpdates, to the row as read again, which
    // the commit made the server's; not to the older committed row the edit began from.
    void KeepReadAgainAsCommitted(const std::map<int32_t, std::vector<char>>& ReadAgain);
    // The row just fetched at Index, when it is one the update transaction wrote before a close:
    // noted as written again, with the version from before the first write, so a rollback brings
    // that version back (or hides the row it inserted).
    void TakeBackWriteOverClose(int Index);
    // True when the values of Field in the records A and B are the same as the server compares them.
    bool SameRowValue(TField* Field, const char* A, const char* B);
    // The columns' types and places in the record buffer, as one text.
    std::string RecordLayout();
    // Stored (a record buffer of the record with physical number Physical) takes the id of
    // Field's blob the committed row held when the update transaction first wrote it, if kept.
    void TakeCommittedBlobID(char* Stored, int32_t Physical, TField* Field, const std::map<std::pair<int32_t, int>, ISC_QUAD>& Ids);
    // The current record stays when it is shown, otherwise the data set goes to its first.
    void KeepCurrentIfShown();
    void ResortReverted(int32_t Physical);
    void EnableRecentStream(TFIBBlobStream* Stream);
    std::string FullName() const;

    TFIBBase FBase;
    TFIBDataLink FDataLink{this};
    struct TCacheWindow {
        int First = -1;     // absolute positions of the rows held; -1 when empty
        int Last = -1;
        bool AtBOF = false; // the window begins at the first row of the result
        bool AtEOF = false; // and ends at its last
    } FWindow;
    std::unique_ptr<TFIBQuery> FSelectDescQuery, FSelectPartQuery, FSelectPartDescQuery, FSelectLocate;
    std::unique_ptr<TFIBQuery> FSelectFirstQuery;   // SelectSQL in the completed order, with the row key carried
    std::unique_ptr<TFIBQuery> FStoredBlobQuery;    // the ids of untouched blobs before an update
    bool FRowsOfEndedTransaction = false;   // the records were read in a transaction since ended
    std::string FTieBreaker;                        // ", " and the key columns added to the ORDER BY
    std::string FRowKey;   // the hidden row key column ("C.RDB$DB_KEY"), empty when none is carried
    std::string FRowKeyTable;   // the table whose row key it is, as the catalogue names it
    // One key of the window statements' order: a column's value, or whether it is null.
    struct TWindowKey {
        int Column = 0;           // 1-based column of the record
        std::string Expression;   // the key as the statements compute it from a row
        bool NullRank = false;    // the key ranks NULL below (0) or above (2) every value (1)
        bool Ascending = true;
        bool NullsFirst = true;
        bool Classed = false;     // text whose collation may compare distinct values equal
        bool Identity = false;    // one of the columns that tell rows apart
    };
    std::vector<TWindowKey> FWindowKeys;
    std::vector<TField*> FIdentityFields;   // the selected columns that tell rows apart (keys, or all of a DISTINCT)
    bool FWindowSkips = false;              // some key is Classed
    TFIBQuery* FLocateQuery = nullptr;      // the locate statement running, which reads the window's columns
    int FRowKeyBookmarkPart = 0;            // offset of the row key's part of a bookmark, 0 when none
    TFIBQuery* FCurrentSelect = nullptr;   // the statement whose rows come next
    // A stream of the window taking in the unseen rows (see SettleUnseenRows).
    struct TWindowMerge {
        std::vector<std::vector<char>> Rows;   // still to come, in the stream's order
        size_t Next = 0;
        bool Forward = true;
        bool Peeked = false;   // the statement's current row is fetched and waits
        bool Done = false;     // the statement has no row left
    };
    std::map<const TFIBQuery*, TWindowMerge> FWindowMerges;
    std::vector<std::vector<char>> FUnseenRows;
    uint64_t FUnseenRowsEpoch = UINT64_MAX;   // FCommittedUnseenEpoch they were settled for
    std::set<std::vector<uint8_t>> FHeldBySnapshot;   // bookmark keys of noted rows the read transaction holds
    std::unique_ptr<TFIBQuery> FOrderCompare;
    bool FOrderCompareSettled = false;
    std::string FLocateCondition;   // SelectLocate's condition on the bookmark's keys
    std::string FLocateBase;        // the statement SelectLocate adds it to
    std::unique_ptr<TFIBCustomTimer> FDetailTimer;      // the wait of dcWaitEndMasterScroll
    std::unique_ptr<TFIBCustomTimer> FEndScrollTimer;   // the wait of OnEndScroll
    TNotifyEvent FOnEndScroll;
    TDetailConditions FDetailConditions = 0;
    bool FDetailRefreshByTimer = false;   // a refresh runs from the wait timer
    std::unique_ptr<TFIBQuery> FDeleteQuery, FInsertQuery, FRefreshQuery, FSelectQuery, FUpdateQuery;
    TFIBFieldDescrList FFieldDescr;
    std::unique_ptr<TRecordsCache> FRecords;
    std::vector<TFIBBlobStream*> FOwnedStreams;     // every blob stream of the open data set
    std::vector<TFIBBlobStream*> FRecentStreams;    // kept for BlobCacheLimit
    std::map<int32_t, bool> FWrittenInUpdateTr;     // physical number -> inserted, until the update transaction ends
    // Of those, the records whose version before the first write may have been read in a read
    // transaction since ended: its temporary blob ids are that transaction's, whose numbers the
    // running one counts anew for other bodies.
    std::set<int32_t> FWrittenOverEndedRead;
    bool FUpdateTrWrote = false;                    // the update transaction wrote rows of this data set
    // Records (physical numbers) read through another transaction than the update one after it
    // wrote: their rows are as committed, and so are the blob ids they are read again by.
    std::set<int32_t> FReadBesideUpdateTr;
    // Records (physical numbers) last read through another transaction than the update one while
    // that ran as a snapshot (before it wrote any row too), whose rows it has not written since:
    // they may show a commit the snapshot does not see, so their blob ids are not looked up there.
    std::set<int32_t> FReadPastUpdateSnapshot;
    // The blob ids the committed row held when the update transaction first wrote it, of the blobs
    // that write left alone: a rollback gives them back (the ids read with the record may be gone).
    std::map<std::pair<int32_t, int>, ISC_QUAD> FCommittedBlobIDs;   // (physical number, field number) -> id
    int32_t FFirstWrite = -1;   // the record NoteWriteInUpdateTransaction just noted, until its statement's parameters
    // What the update transaction wrote, kept over a close until the next open meets the rows:
    // each row as written (its identity) and, unless it inserted the row, the record from before
    // the first write (blob slots empty, blob ids those of the committed row). Forgotten when the
    // transaction ends, or when the next open lays its records out otherwise.
    struct TWriteOverClose {
        std::vector<char> Written;
        std::vector<char> Stored;   // empty for an inserted row
        bool Beside = false;        // kept for a read through another transaction (Written: as stored)
        // Beside: the record as the transaction holds the row (empty when it deleted the row).
        std::vector<char> AsWritten;
        bool Deleted = false;
        bool StoredOfEndedRead = false;   // see FWrittenOverEndedRead
        // Such a version's bodies as the record had read them (see FBodiesAsRead), by field
        // number: its ids name no body any more, and the row may hold another user's since.
        std::map<int, std::vector<std::pair<ISC_QUAD, std::optional<std::string>>>> BodiesAsRead;
    };
    std::vector<TWriteOverClose> FWritesOverClose;
    // Records (physical numbers) read through another transaction than the running update one,
    // of rows that transaction wrote (cached: that its applies wrote): the record as last known
    // written there (its key finds the row there), or that the transaction deleted the row (the
    // record then stays hidden).
    struct TBesideWrite {
        std::vector<char> AsWritten;
        bool Deleted = false;
        std::vector<char> Read;   // the record as the read transaction gave the row (its key as committed)
    };
    std::map<int32_t, TBesideWrite> FBesideWrites;
    std::string FWritesLayout;   // RecordLayout when they were kept
    // Rows the update transaction committed while the read transaction, which does not see later
    // commits, ran on: through it a Refresh or a reopen would give them as they were before, and a
    // full update of such a record would write those values back over the user's committed ones.
    // The records as written (blob slots empty; their identity finds the row), until the read
    // transaction ends or the records are laid out otherwise. Gone: a row the commit deleted,
    // which the snapshot would show again.
    struct TCommittedUnseen {
        std::vector<char> Record;
        bool Gone = false;
    };
    std::vector<TCommittedUnseen> FCommittedUnseen;
    std::string FCommittedUnseenLayout;
    uint64_t FCommittedUnseenEpoch = 0;   // counts the commits noted
    std::unique_ptr<TFIBTransaction> FSeeingTr;   // see SeeingTransaction
    // The rows the running update transaction wrote, by their records as written (their key
    // finds the row again; a status of cusDeleted: a row it deleted, or moved to another key):
    // those applies of cached updates wrote, those it locked, and every write of a cache that
    // keeps its records by no number of their own (the limited cache). For the latter the first
    // write of a row keeps the record as it was before (Before; empty for an insert): a rollback
    // gives it back to a record still showing the row as written.
    struct TWrittenRow {
        std::vector<char> Written;
        std::vector<char> Before;
    };
    std::vector<TWrittenRow> FWrittenRows;
    // The first note of FWrittenRows of the row Record shows as written; nil when none.
    const TWrittenRow* WrittenRowOf(const char* Record);
    // The update transaction rolled back: each record of the limited cache that shows a row as
    // the transaction wrote it shows it again as it was before (a row it inserted leaves the
    // view, one it deleted or moved to another key comes back at its place).
    void RestoreWrittenRows();
    // After such a rollback took back a delete or a key change: the window read again.
    void ReadWindowAgainOverRollback();

    // Cached updates: records (physical numbers) an edit read again through the update
    // transaction, a row an apply of it wrote: the record as read there, until that ends.
    std::map<int32_t, std::vector<char>> FReadAgainAtEdit;
    // Records (physical numbers) the commit of the update transaction failed to read again: they
    // show the row as it was before, and are read again before their next edit.
    std::set<int32_t> FReadAgainBeforeEdit;
    // Cached updates: records (physical numbers) a Refresh read through the update transaction
    // after it wrote (its own writes), as read there, until it ends: a rollback takes them back.
    std::map<int32_t, std::vector<char>> FReadAgainAtRefresh;

    // Records inserted while SelectQuery still had rows to give (physical numbers): the cursor
    // may yield such a row later (its own transaction's, or committed under read committed),
    // and the data set holds it already. Forgotten once met, and at the end of the data.
    std::vector<int32_t> FInsertedAhead;
    std::vector<TField*> FRowIdentity;   // see RowIdentity, settled once per open
    bool FRowIdentitySettled = false;
    TCacheModelOptions FCacheModelOptions{this};
    TAutoUpdateOptions FAutoUpdateOptions{nullptr};
    TNotifyEventList FBeforeOpenListeners, FAfterOpenListeners, FBeforeCloseListeners;
    TStringList FRelationNames;
    TStringList FFieldCache;                        // upper-case name -> field
    TStringList FBookmarkKeyFields;                 // key field name -> its offset in a bookmark
    TOnFetchRecord FBeforeFetchRecord;
    std::unique_ptr<TExpressionParser> FFilterParser;   // the Filter text, parsed; nil for none
    Variant FSortFields;
    int FResortPos = -1;            // 1-based record a resort is moving; the locate passes it over
    bool FLocallySorted = false;    // the sort state is a local sort's, not the ORDER BY's
    bool FSorting = false;
    bool FResortPending = false;
    int FResortIndex = -1;          // physical number of the record a post left for DoAfterPost to resort
    uint32_t FRecordBufferSize = 0;
    uint32_t FCacheRecordSize = 0;
    uint32_t FBlobAreaOffset = 0;
    uint32_t FStringAreaSize = 0;   // the string slots, which a cache record leaves out
    uint32_t FCalcAreaOffset = 0;
    int FCurrentRecord = -1;
    int FRecordCount = 0;
    int FHiddenCount = 0;
    int FServerRecordCount = 0;
    int FStringColumnCount = 0;
    int FResyncCount = 0;
    int FScrollEventLock = 0;
    int FFetchAllCount = 0;
    int FPendingChangeCount = 0;
    // Versions written by an apply in the open update transaction, by physical record number.
    std::map<int32_t, std::vector<char>> FAppliedVersions;
    // Of those, the records whose applies all wrote nothing (only-modified statements that found
    // no value changed): the commit settles them by that version, but the transaction holds no
    // write (no lock) of their rows, which other users may commit over meanwhile. Such a row is not
    // read again through the transaction as one it wrote: that would give its snapshot's values.
    std::set<int32_t> FAppliedUnwritten;
    // Columns of pending records that an apply's read back filled with the server's values, by
    // physical record number: the record and the flags of those columns. They outlive a rollback
    // (the record goes on showing them, its saved version does not hold them) until the record
    // is settled, cancelled or read again.
    // OverRollback: the transaction that read them was rolled back since, which may have taken
    // what they show from the row (see SetOverReadBack).
    struct TReadBack {
        std::vector<char> Record;
        std::vector<bool> Columns;
        bool OverRollback = false;
    };
    std::map<int32_t, TReadBack> FReadBack;
    // Cached updates: the rows (their records as the apply wrote them) an apply of the open
    // transaction wrote, kept over a close until the next open meets them; the records (physical
    // numbers) read from such a write, and those whose write a rollback took since; the columns
    // the user set in either, until the record is settled, cancelled or the data set closed.
    std::vector<std::vector<char>> FAppliedOverClose;
    // The bodies records had loaded, by (physical number, column number), with their ids: under
    // cached updates those a read back (an apply's, a protected edit's) moved the streams from;
    // otherwise those an edit began with, until the update transaction ends. CancelUpdates, or
    // the rollback, gives them back with the version read: the ids they were read under may be
    // gone with the transaction that read them.
    TBodiesAsRead FBodiesAsRead;
    std::set<int32_t> FReadOwnWrite;
    std::set<int32_t> FShowsRolledBack;
    std::map<int32_t, std::set<int>> FSetOverOwnWrite;
    // What FSetOverOwnWrite held of the record an edit began on (its physical number): a cancel
    // of the edit takes back what it set.
    std::optional<std::pair<int32_t, std::set<int>>> FSetBeforeEdit;
    // Records (physical numbers) of FShowsRolledBack an apply of the running transaction wrote,
    // until it ends (see TAppliedOverRolledBack); and what the edit began with of the columns set
    // since the apply, for a cancel.
    std::map<int32_t, TAppliedOverRolledBack> FAppliedOverRolledBack;
    std::set<int> FSetSinceApplyBeforeEdit;
    // What TakeStoredBlobIDs changed of a record for its statement: the column's id, and the
    // stream's id and body (when loaded) before.
    struct TBlobUndo {
        TField* Field;
        ISC_QUAD RecordId;
        char RecordNull;
        TFIBBlobStream* Stream;
        ISC_QUAD StreamId;
        std::optional<std::string> Body;
    };
    std::vector<TBlobUndo> FBlobUndo;
    bool FBlobUndoKept = false;
    const char* FOldVersion = nullptr;
    int FOldVersionIndex = -1;
    int FBlobReadRecord = -1;
    uint32_t FCloseCount = 0;   // closes so far (CheckNotClosedBy)
    TField* FValidatingField = nullptr;   // the field whose OnValidate runs (DoFieldValidate)
    uint8_t FBlobReadMode = 0;
    TpFIBDsOptions FOptions;
    TpPrepareOptions FPrepareOptions;
    TFIBUpdateRecordTypes FUpdateRecordTypes = 0x7;   // cusUnmodified, cusModified, cusInserted
    TTransactionKind FRefreshTransactionKind = tkReadTransaction;
    TMDTSQLExecutor FMDTSQLExecutor = se_ServerAfterLocal;
    bool FUniDirectional = false;
    bool FCachedUpdates = false;
    bool FOpen = false;
    bool FPrepared = false;
    bool FUpdatesPending = false;
    bool FClosingAnyway = false;   // CloseAnyway runs
    bool FInGetRecord = false;
    bool FFetchingToLast = false;
    bool FDeferredResync = false;
    bool FSQLChanged = false;
    bool FControlsEnabled = true;
    bool FDataSetChangeDispatch = false;
    bool FCacheCalcFields = false;
    bool FRecordRefresh = false;   // RefreshFromQuery runs: the record keeps its blob streams
    // A Refresh under cached updates replaces the record's change not yet applied: its blob
    // streams take the row's blobs too.
    bool FRefreshDropsChange = false;
};

// Publishes the data set's properties; adds nothing else.
class TFIBDataSet : public TFIBCustomDataSet {
public:
    using TFIBCustomDataSet::TFIBCustomDataSet;
    ~TFIBDataSet() override;
    std::string ClassName() const override { return "TFIBDataSet"; }
};

// ---- The data set's blob stream ---------------------------------------------------------------

// A stream over one blob field of the current record, reading and writing the record's
// TFIBBlobStream (nil for a null blob read: reads give no bytes).
class TFIBDSBlobStream : public TStream {
public:
    // BeforeLoad runs when the body is about to be loaded from the server, in the transaction of
    // the load.
    TFIBDSBlobStream(TField* Field, const ISC_QUAD& BlobID, TBlobStreamMode Mode, TFIBBlobStream* Stream,
                     const std::function<void()>& BeforeLoad = nullptr);
    ~TFIBDSBlobStream() override;
    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    void SetSize(int64_t NewSize) override;
    int64_t GetSize() override;
    TFIBBlobStream* BlobStream() const { return FStream; }
    bool Modified() const { return FModified; }

private:
    TField* FField;
    ISC_QUAD FBlobID;
    TFIBBlobStream* FStream;
    bool FModified;
};

// ---- Field classes ----------------------------------------------------------------------------

// True for a name longer than four characters that begins with "RDB$".
bool IsSystemName(const std::string& Name);

class TFIBStringField : public TStringField {
public:
    explicit TFIBStringField(TComponent* AOwner = nullptr);
    std::string ClassName() const override { return "TFIBStringField"; }
    void CheckTypeSize(int) override {}
    void SetDataSet(TDataSet* Value) override;
    std::string GetAsString() override;
    void SetAsString(const std::string& Value) override;
    Variant GetAsVariant() override;
    void Clear() override { SetData(nullptr); }
    bool EmptyStrToNull = false;
    // The column's declared default is the empty string: a new record gets it.
    bool DefaultIsEmptyString = false;
    // The character set of the column ("UNKNOWN" when the column is not found).
    std::string CharSetName();
    bool IsUnicode();
    // The bytes of the value being assigned, -1 outside an assignment: the data set stores
    // that many (zero bytes of OCTETS are data, not the end of the text).
    int RawLength() const { return FRawLength; }
    // The data set tells the reader how many bytes of a column value it gave.
    void SetReadLength(int Value) { FReadLength = Value; }

private:
    void LoadInfo();
    int FRawLength = -1;
    int FReadLength = -1;
    bool FInfoLoaded = false;
    std::string FCharSetName;
    bool FUnicode = false;
};

class TFIBWideStringField : public TWideStringField {
public:
    explicit TFIBWideStringField(TComponent* AOwner = nullptr);
    std::string ClassName() const override { return "TFIBWideStringField"; }
    void SetDataSet(TDataSet* Value) override;
    // The column's bytes plus a UTF-16 terminator for a data field; Size x 3 + 1 otherwise.
    int DataSize() const override;
    std::u16string GetAsWideString() override;
    std::string GetAsString() override;
    void SetAsWideString(const std::u16string& Value) override;
    bool EmptyStrToNull = false;
    // As TFIBStringField's: the column's declared default is the empty string.
    bool DefaultIsEmptyString = false;
    // As for TFIBStringField, in UTF-16 units: those of the value being assigned (-1 outside an
    // assignment), and those of a column value the data set gave (a zero unit is a character).
    int RawLength() const { return FRawLength; }
    void SetReadLength(int Value) { FReadLength = Value; }

private:
    int FRawLength = -1;
    int FReadLength = -1;
};

// The two string field classes alike, for what treats them the same (defaults): whether Field
// is a TFIBStringField or a TFIBWideStringField, and that field's DefaultIsEmptyString (nil for
// any other field).
bool IsFIBStringField(TField* Field);
bool* DefaultIsEmptyStringOf(TField* Field);

class TFIBLargeIntField : public TLargeintField {
public:
    using TLargeintField::TLargeintField;
    std::string ClassName() const override { return "TFIBLargeIntField"; }

protected:
    void SetVarValue(const Variant& Value) override;
};

class TFIBIntegerField : public TIntegerField {
public:
    using TIntegerField::TIntegerField;
    std::string ClassName() const override { return "TFIBIntegerField"; }
    bool GetAsBoolean() override { return GetAsInteger() > 0; }
    void SetAsBoolean(bool Value) override { SetAsInteger(Value ? 1 : 0); }
};

class TFIBSmallIntField : public TSmallintField {
public:
    using TSmallintField::TSmallintField;
    std::string ClassName() const override { return "TFIBSmallIntField"; }
    bool GetAsBoolean() override { return GetAsInteger() > 0; }
    void SetAsBoolean(bool Value) override { SetAsInteger(Value ? 1 : 0); }
};

class TFIBFloatField : public TFloatField {
public:
    using TFloatField::TFloatField;
    std::string ClassName() const override { return "TFIBFloatField"; }
    // Scaled INTEGER and SMALLINT columns refuse what they cannot hold (the framework's range
    // error); with RoundByScale the value is rounded to the column's decimals.
    void SetAsFloat(double Value) override;
    // The shortest text that reads back to the value (to the 4-byte value of a FLOAT column);
    // a scaled integer column's exact decimal text.
    std::string GetAsString() override;
    // A BIGINT-based NUMERIC column takes the text's every digit (to its decimals, rounded
    // half away from zero), not a double's; a number beyond the column's range is its range
    // error, and the field keeps its value.
    void SetAsString(const std::string& Value) override;
    // Scaled integer columns convert exactly, rounding half away from zero as the server's CAST
    // does; a BIGINT-based NUMERIC column is written exactly.
    Currency GetAsCurrency() override;
    void SetAsCurrency(Currency Value) override;
    int64_t GetAsLargeInt() override;
    void SetAsLargeInt(int64_t Value) override;
    bool RoundByScale = true;
    // While an exact setter writes: the scaled integer the record takes instead of the double.
    const std::optional<int64_t>& PendingScaled() const { return FPendingScaled; }

protected:
    // DisplayFormat (Text: EditFormat, else DisplayFormat); without one, with IsCurrency, the
    // money form for display and the fixed one for editing; else AsString.
    std::string GetText(bool DisplayText) override;

private:
    // The column's descriptor when it is a BIGINT-based NUMERIC; nil otherwise.
    const TFIBFieldDescr* Int64Column();
    // The scaled integer and scale the field reads (the one being written during OnValidate);
    // false for other columns and for no value.
    bool ReadScaled(int64_t& Raw, int& Scale);
    void WriteScaled(int64_t Raw, int Scale);
    // Value with Decimals places into a BIGINT-based NUMERIC column, exactly (the range error,
    // naming Text, beyond it); false for any other column.
    bool WriteRescaled(int64_t Value, int Decimals, const std::string& Text);
    [[noreturn]] void ScaledRangeError(const std::string& Value, int Scale);

    std::optional<int64_t> FPendingScaled;
};

// The record holds the column's scaled 64-bit integer; Size is the number of decimals.
class TFIBBCDField : public TBCDField {
public:
    explicit TFIBBCDField(TComponent* AOwner = nullptr);
    std::string ClassName() const override { return "TFIBBCDField"; }
    void CheckTypeSize(int) override {}
    int DataSize() const override { return 8; }
    Currency GetAsCurrency() override;
    void SetAsCurrency(Currency Value) override;
    TBcd GetAsBCD() override;
    void SetAsBCD(const TBcd& Value) override;
    double GetAsFloat() override;
    void SetAsFloat(double Value) override;
    int64_t GetAsLargeInt() override;
    void SetAsLargeInt(int64_t Value) override;
    std::string GetAsString() override;
    void SetAsString(const std::string& Value) override;
    Variant GetAsVariant() override;
    // The raw scaled value; false for null.
    bool ReadRaw(int64_t& Value);
    void WriteRaw(int64_t Value);
    // A framework BCD field's value is taken whole, through its BCD text.
    void Assign(TField* Source) override;

protected:
    void SetVarValue(const Variant& Value) override;
    // DisplayFormat (Text: EditFormat, else DisplayFormat) of every digit; without one, with
    // IsCurrency, the money form for display and the fixed one for editing, in
    // FormatSettings.CurrencyDecimals; else AsString.
    std::string GetText(bool DisplayText) override;

private:
    [[noreturn]] void ScaledRangeError(const std::string& Value);
};

class TFIBBooleanField : public TBooleanField {
public:
    explicit TFIBBooleanField(TComponent* AOwner = nullptr);
    std::string ClassName() const override { return "TFIBBooleanField"; }
    // The column's own size for a data field (1, 2 or 4 bytes).
    int DataSize() const override;
    bool GetAsBoolean() override;
    void SetAsBoolean(bool Value) override;
    int32_t GetAsInteger() override { return GetAsBoolean() ? 1 : 0; }
    void SetAsInteger(int32_t Value) override { SetAsBoolean(Value != 0); }
    std::string GetAsString() override;
    void SetAsString(const std::string& Value) override;
    Variant GetAsVariant() override;
    std::string StringTrue = "True";
    std::string StringFalse = "False";

protected:
    void SetVarValue(const Variant& Value) override;
};

class TFIBDateField : public TDateField {
public:
    using TDateField::TDateField;
    std::string ClassName() const override { return "TFIBDateField"; }
};

class TFIBTimeField : public TTimeField {
public:
    using TTimeField::TTimeField;
    std::string ClassName() const override { return "TFIBTimeField"; }
    bool ShowMsec = false;

protected:
    std::string GetText(bool DisplayText) override;
};

class TFIBDateTimeField : public TDateTimeField {
public:
    using TDateTimeField::TDateTimeField;
    std::string ClassName() const override { return "TFIBDateTimeField"; }
    bool ShowMsec = false;

protected:
    std::string GetText(bool DisplayText) override;
};

class TFIBBlobField : public TBlobField {
public:
    using TBlobField::TBlobField;
    std::string ClassName() const override { return "TFIBBlobField"; }
    // A client field is null while its body (filled by OnFillClientBlob) is empty.
    bool GetIsNull() override;
    int16_t SubType = 0;
    // The body is the program's, never the server's: reading it fills it through the data
    // set's OnFillClientBlob, the field is read-only and writing needs no edit state.
    bool IsClientField = false;
};

class TFIBMemoField : public TMemoField {
public:
    using TMemoField::TMemoField;
    std::string ClassName() const override { return "TFIBMemoField"; }
    int32_t CharSetID = 0;
    int16_t SubType = 1;
};

class TFIBWideMemoField : public TWideMemoField {
public:
    using TWideMemoField::TWideMemoField;
    std::string ClassName() const override { return "TFIBWideMemoField"; }
    int32_t CharSetID = 0;
    int16_t SubType = 1;
};

// A 16-byte column shown as its 38-character braces text.
class TFIBGuidField : public TGuidField {
public:
    using TGuidField::TGuidField;
    std::string ClassName() const override { return "TFIBGuidField"; }
    // The all-zero GUID when the field has no value.
    TGUID GetAsGuid();
    // The all-zero GUID clears the field.
    void SetAsGuid(const TGUID& Value);
    // An empty text clears; any other must be a GUID in braces (EConvertError otherwise). Values
    // given as variants come here as their text.
    void SetAsString(const std::string& Value) override;
};

// The field of an array column: its data is the array id; its value the whole array.
class TFIBArrayField : public TBytesField {
public:
    explicit TFIBArrayField(TComponent* AOwner = nullptr);
    std::string ClassName() const override { return "TFIBArrayField"; }
    // While an edit or insert is under way, an array written for it reads as the values kept
    // here (the server gives an array back only once a statement stored it).
    Variant GetAsVariant() override;
    void Clear() override;
    // An edit or insert begins: no array has been written for it yet.
    void BeginEditing();
    // After a post the server refused. Firebird refuses the id of an array the failed statement
    // used, so an array written during this edit or insert is written again, as a new array
    // from the values kept here: the field still shows the user's array and a retry stores it.
    // A field the user left alone keeps the array it named.
    void RewriteAfterFailedPost();

protected:
    void SetVarValue(const Variant& Value) override;
    std::string GetText(bool DisplayText) override;

private:
    Variant FWrittenValue;   // the whole array last written during the edit or insert
    bool FWritten = false;
};

} // namespace qnl
