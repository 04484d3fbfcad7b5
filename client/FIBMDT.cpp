// Implements the paths through the multi-database transaction component (MDT): the database's
// attachment through a channel of its MDT database and what it hears from that database, the
// transaction's start and end through the MDT, the statement's local executor and what the MDT
// hears of server executions, and the rows that descriptor areas exchange with the MDT's data
// records; see FIBMDTInterface.h.
#include "client/FIBDatabase.h"
#include "client/FIBQuery.h"
#include "client/StdFuncs.h"
#include "client/fib.h"
#include "platform/DateTime.h"
#include "platform/VariantConv.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace qnl {

namespace {

// Every conversion below that cannot place a value ends here, so a mismatch of type, range or
// layout reaches the caller as the client error cecMDTIncompatibleRecord and is never stored as a
// cut-down value.
[[noreturn]] void Incompatible() { RaiseClientError(cecMDTIncompatibleRecord); }

// The longest fixed text a record holds; a varying one needs two bytes of it for its length.
constexpr int32_t MaxRecordText = 32767;
// A 64-bit integer holds at most 18 decimals.
constexpr int MaxDecimals = 18;

// Copies at most the field's 32 bytes and zero-fills the rest, so a 40-character name is cut to 32
// and its Length reads 32. A name of exactly 32 bytes keeps no terminating zero, so readers must
// go by Length.
void WriteName(ISC_SCHAR (&Field)[32], ISC_SHORT& Length, const std::string& Text) {
    const size_t length = std::min(Text.size(), sizeof Field);
    std::memset(Field, 0, sizeof Field);
    std::memcpy(Field, Text.data(), length);
    Length = static_cast<ISC_SHORT>(length);
}

// Copies the raw bytes, so the entry need not be aligned for T. The width written is sizeof Value,
// which means the caller's cast decides how many bytes change.
template <class T>
void Store(char* Data, T Value) {
    std::memcpy(Data, &Value, sizeof Value);
}

// An integer into an integer entry of scale 0, when it fits its width.
void StoreInteger(char* Data, int Type, int64_t Value) {
    // The bounds are checked before narrowing. For example, 40000 into SQL_SHORT raises, while the
    // same value fits SQL_LONG. SQL_INT64 takes any value. Any other type raises, which is why
    // callers send floating targets to StoreFloating instead.
    switch (Type) {
    case SQL_SHORT:
        if (Value < std::numeric_limits<int16_t>::min() || Value > std::numeric_limits<int16_t>::max()) Incompatible();
        Store(Data, static_cast<int16_t>(Value));
        break;
    case SQL_LONG:
        if (Value < std::numeric_limits<int32_t>::min() || Value > std::numeric_limits<int32_t>::max()) Incompatible();
        Store(Data, static_cast<int32_t>(Value));
        break;
    case SQL_INT64: Store(Data, Value); break;
    default: Incompatible();
    }
}

// Digits with Places implied decimals into an integer entry at its scale (fewer places are
// rounded half away from zero), when it fits.
void StoreScaled(char* Data, int Type, int Scale, int64_t Digits, int Places) {
    // Moves Digits from Places decimals to the entry's -Scale decimals. For example, 1.2345 as
    // Digits 12345 and Places 4, stored into a scale -2 entry, becomes 123, which reads back as
    // 1.23. The rescaled value then still has to pass the width check.
    int64_t value = 0;
    if (!RescaleInt64(Digits, Places, -Scale, value)) Incompatible();
    StoreInteger(Data, Type, value);
}

bool IsFloatingType(int Type) { return Type == SQL_DOUBLE || Type == SQL_D_FLOAT || Type == SQL_FLOAT; }

// A floating value into a floating entry, or into an integer one at its scale by its shortest
// text (the digits it was given, not those of its binary form).
void StoreFloating(char* Data, int Type, int Scale, long double Value) {
    // NaN and infinity are rejected before any target is chosen.
    if (!std::isfinite(Value)) Incompatible();
    switch (Type) {
    case SQL_DOUBLE: case SQL_D_FLOAT: Store(Data, static_cast<double>(Value)); return;
    case SQL_FLOAT: Store(Data, static_cast<float>(Value)); return;
    case SQL_SHORT: case SQL_LONG: case SQL_INT64: {
        int64_t value = 0;
        // Scales by the entry's decimals, so 2.5 into a scale -2 entry becomes 250. A value too
        // large for 64 bits raises here; a value too large for a narrower type raises in
        // StoreInteger.
        if (!DoubleToScaled(static_cast<double>(Value), -Scale, value)) Incompatible();
        StoreInteger(Data, Type, value);
        return;
    }
    default: Incompatible();
    }
}

// A decimal into a floating entry, or exactly into an integer one at its scale.
void StoreDecimal(char* Data, int Type, int Scale, const TBcd& Value) {
    // A floating target goes through long double and StoreFloating, so it gets the same finiteness
    // check as other floats.
    if (IsFloatingType(Type)) {
        long double value = 0;
        if (!BCDToExtended(Value, value)) Incompatible();
        StoreFloating(Data, Type, Scale, value);
        return;
    }
    int64_t digits = 0;
    int places = 0;
    // Splits the decimal into integer digits and a count of places, e.g. 12.345 into 12345 and 3,
    // so StoreScaled can rescale without a binary fraction in between.
    if (!BCDToInt64(Value, digits, places)) Incompatible();
    StoreScaled(Data, Type, Scale, digits, places);
}

void StoreDateTime(char* Data, int Type, TDateTime Value) {
    // The stamp counts days and milliseconds of the day. The day is moved by IscDateDelta onto the
    // count the ISC types use, and the milliseconds are widened to ISC time units. Only the part
    // the entry's type holds is written.
    const TTimeStamp stamp = DateTimeToTimeStamp(Value);
    const ISC_DATE day = stamp.Date - IscDateDelta;
    const auto time = static_cast<ISC_TIME>(stamp.Time) * IscTimeUnitsPerMSec;
    switch (Type) {
    case SQL_TIMESTAMP: Store(Data, ISC_TIMESTAMP{day, time}); break;
    case SQL_TYPE_DATE: Store(Data, day); break;
    case SQL_TYPE_TIME: Store(Data, time); break;
    default: Incompatible();
    }
}

// The values a statement sends, as the MDT gets them.
TMDTValueRecord ParamsRecord(TFIBXSQLDA* Input) {
    // Without an input area, the record has zero fields, so a statement without parameters still
    // passes a record.
    TMDTValueRecord record(Input ? Input->Count() : 0);
    if (Input) Input->MDTStoreRecord(record);
    return record;
}

} // namespace

// --- TFIBDatabase ----------------------------------------------------------------------------

void TFIBDatabase::SetMDTDatabase(IMDTDatabase* Value) {
    // Returning early on the same value means reassigning it needs no inactive check.
    if (Value == FMDTDatabase) return;
    CheckInactive();
    // Leaving the old MDT database's children first stops its notifications reaching this
    // database. The new one is joined before the field is set.
    if (FMDTDatabase) {
        FMDTDatabase->RemoveChild(this);
        FMDTDatabase = nullptr;
    }
    if (Value) Value->AddChild(this);
    FMDTDatabase = Value;
}

// Returns the first channel whose object is an IMDTIBRealDBCanal, or null when none is.
// FMDTDatabase must be set before this is called.
IMDTIBRealDBCanal* TFIBDatabase::FindMDTCanal() {
    const int count = FMDTDatabase->ChannelCount();
    for (int i = 0; i < count; ++i)
        if (auto* canal = dynamic_cast<IMDTIBRealDBCanal*>(FMDTDatabase->Channel(i))) return canal;
    return nullptr;
}

bool TFIBDatabase::ConnectThroughMDT(bool RaiseOnError) {
    // State 1 marks an MDT database that was already connected, and state 2 marks one this call
    // connects. MDTConnected reconnects only in state 0.
    if (FMDTDatabase->Connected()) {
        FMDTConnectState = 1;
    } else {
        // Set first: the connected notification of the MDT database must not make this
        // database connect a second time.
        FMDTConnectState = 2;
        try {
            FMDTDatabase->Connect();
        } catch (...) {
            // A failed connect leaves the state and handle cleared, so a later attempt starts
            // over. Without RaiseOnError, the failure is reported only by the false result.
            FMDTConnectState = 0;
            FHandle = 0;
            if (RaiseOnError) throw;
            return false;
        }
    }
    // FMDTCanal must already be set. The database works on the channel's attachment handle rather
    // than opening its own.
    FHandle = FMDTCanal->Handle();
    if (FHandle == 0) {
        // A channel the MDT left unattached: nothing to work on.
        FMDTConnectState = 0;
        RaiseClientError(cecMDTUnexpectedError, {ComponentFullName(this)});
    }
    return true;
}

void TFIBDatabase::MDTNotify(IMDTChieldObject* Sender, TMDTNotifyKind Kind) {
    // Only the MDT database this database joined is heard.
    if (!FMDTDatabase || Sender != static_cast<IMDTChieldObject*>(FMDTDatabase)) return;
    switch (Kind) {
    case mnFreed: MDTDatabaseFreed(Sender); break;
    case mnBeforeConnect: MDTBeforeConnect(Sender); break;
    case mnAfterDisconnect: MDTAfterDisconnect(Sender); break;
    case mnConnected: MDTConnected(Sender); break;
    case mnDisconnected: MDTDisconnected(Sender); break;
    default: break;
    }
}

void TFIBDatabase::MDTDatabaseFreed(IMDTChieldObject*) {
    // Closes while FMDTDatabase still points at the MDT database, then drops the pointer.
    CloseSurely();
    // It is going away: it is not asked to forget this database.
    FMDTDatabase = nullptr;
}

void TFIBDatabase::MDTConnected(IMDTChieldObject*) {
    // A connect this database started itself leaves the state nonzero, so it does not connect
    // again in answer. An MDT database connected by others brings this one up with it.
    if (!Connected() && FMDTConnectState == 0) Connect(true);
}

void TFIBDatabase::MDTDisconnected(IMDTChieldObject*) {
    // Only a database attached through a channel follows the MDT database down.
    if (Connected() && FMDTCanal) Close();
}

// --- TFIBTransaction -------------------------------------------------------------------------

bool TFIBTransaction::RunsThroughMDT() const {
    // The MDT path needs a role and exactly one database, and that database must have a channel.
    // With no databases or several, it is false.
    return FMDTTransactionRole != TFIBMDTTransactionRole::mtrNone && FDatabases.size() == 1 &&
           FDatabases.front()->MDTCanal();
}

void TFIBTransaction::StartThroughMDT() {
    TFIBDatabase* db = FDatabases.front();
    // The transaction parameters travel as their text.
    const std::string params = FTRParams.Text();
    IMDTIBRealDBTransaction* transaction = nullptr;
    if (FMDTTransactionRole == TFIBMDTTransactionRole::mtrSeparateTransaction) {
        // A separate role always gets a channel transaction of its own, which is marked by the
        // true flag. The shared MDT transaction is used only when the role is not separate and the
        // MDT database has one. Otherwise the channel starts one with the false flag.
        transaction = db->MDTCanal()->StartTransaction(params, true);
    } else if (IMDTIBRealDBTransaction* own = db->MDTDatabase()->Transaction()) {
        // The MDT database's own transaction spans all its databases: one transaction starts
        // it, and no other may while it runs.
        if (own->InTransaction()) RaiseClientError(cecMDTTransactionOpen);
        db->MDTDatabase()->StartTransaction(params);
        transaction = own;
    } else {
        transaction = db->MDTCanal()->StartTransaction(params, false);
    }
    // A null transaction or one without a handle raises before either field is set.
    if (!transaction || transaction->Handle() == 0) RaiseClientError(cecMDTUnexpectedError, {ComponentFullName(this)});
    FMDTTransaction = transaction;
    FHandle = transaction->Handle();
}

std::exception_ptr TFIBTransaction::EndThroughMDT(TTransactionAction Action, bool Force) {
    // Only commit and rollback end the transaction. Other actions keep it and re-read its handle.
    const bool hard = Action == TARollback || Action == TACommit;
    std::exception_ptr error;
    try {
        // The error is captured and returned rather than thrown, so the caller decides.
        FMDTTransaction->EndTransaction(Action);
    } catch (...) {
        error = std::current_exception();
    }
    // A forced commit or rollback that failed tries a rollback, and that rollback's own errors are
    // dropped.
    if (error && Force && hard) {
        try {
            FMDTTransaction->EndTransaction(TARollback);
        } catch (...) {
            // Forced: forgotten all the same.
        }
    }
    // For example, a failed commit without Force keeps FMDTTransaction and refreshes FHandle, so
    // the commit can be tried again. The same failure with Force forgets the transaction, but the
    // first error is still returned.
    if (hard && (!error || Force)) {
        FMDTTransaction = nullptr;
        FHandle = 0;
    } else {
        FHandle = FMDTTransaction->Handle();
    }
    return error;
}

// --- TFIBQuery ---------------------------------------------------------------------------------

bool TFIBQuery::UsesLocalExecutor() const {
    // The local executor needs se_Local and a database attached through a channel.
    TFIBDatabase* db = Database();
    return FMDTSQLExecutor == se_Local && db && db->MDTCanal();
}

void TFIBQuery::PrepareLocal() {
    // The MDT database prepares the processed SQL, and FLocalStatement holds the result for the
    // executing and fetching methods.
    FLocalStatement = Database()->MDTDatabase()->PrepareLocal(FProcessedSQL);
    if (!FLocalStatement) RaiseClientError(cecMDTUnexpectedError, {ComponentFullName(this)});
    const int type = FLocalStatement->StatementType();
    // The type is checked against the enum's bounds before the cast, so an unknown number raises.
    if (type < SQLUnknown || type > SQLSavePointOperation) RaiseClientError(cecUnknownError);
    FSQLType = static_cast<TFIBSQLTypes>(type);
    // The output fields are described from the MDT's variables before FinishPrepare runs.
    FFieldsArea->MDTInitByVariables(FLocalStatement->Variables());
    FinishPrepare();
}

void TFIBQuery::ExecuteLocal() {
    // The parameters are read from the input area once, before any branch runs.
    TMDTValueRecord params = ParamsRecord(InputArea());
    switch (FSQLType) {
    case SQLSelect:
    case SQLSelectForUpdate:
        // An open cursor is closed before the statement runs again, and CursorOpened starts the
        // new one.
        if (FOpen) Close();
        FLocalStatement->Execute(params);
        CursorOpened();
        break;
    case SQLExecProcedure:
        FLocalStatement->Execute(params);
        ExecuteStatisticsEnd();
        LogExecute({}, false);
        // A procedure's first row, if any, loads into the fields. With no row, the fields are left
        // as they were.
        if (IMDTDataRecord* row = FLocalStatement->Fetch()) FFieldsArea->MDTLoadRecord(*row);
        FProcExecuted = true;
        break;
    default:
        FLocalStatement->Execute(params);
        ExecuteStatisticsEnd();
        LogExecute({}, false);
        break;
    }
}

void TFIBQuery::FetchLocal() {
    try {
        // A row counts as fetched and clears BOF.
        if (IMDTDataRecord* row = FLocalStatement->Fetch()) {
            FFieldsArea->MDTLoadRecord(*row);
            ++FRecordCount;
            FBOF = false;
            return;
        }
    } catch (...) {
        // As after a failed server fetch: the cursor closes and the error passes on.
        try {
            // Errors from closing are dropped, so the fetch error is the one rethrown.
            Close();
        } catch (...) {
        }
        throw;
    }
    // A null row means the end, so the fields are cleared and EOF is set.
    FFieldsArea->ClearValues();
    FEOF = true;
}

void TFIBQuery::TellMDTExecuted(TFIBXSQLDA* Input) {
    // Only in the se_ServerAfterLocal mode, and only with an MDT transaction, is the MDT told the
    // SQL and the parameters just run on the server.
    if (FMDTSQLExecutor != se_ServerAfterLocal) return;
    TFIBTransaction* tr = Transaction();
    IMDTIBRealDBTransaction* transaction = tr ? tr->MDTTransaction() : nullptr;
    if (!transaction) return;
    TMDTValueRecord params = ParamsRecord(Input);
    transaction->ServerExecuted(FProcessedSQL, params);
}

// --- TFIBXSQLDA --------------------------------------------------------------------------------

void TFIBXSQLDA::MDTInitByVariables(const std::vector<TMDTVariable>& Variables) {
    // SetCount sizes FVars before any entry is written. InitializeVars runs only after every entry
    // is described.
    SetCount(static_cast<int>(Variables.size()));
    for (int i = 0; i < FCount; ++i) {
        const TMDTVariable& variable = Variables[static_cast<size_t>(i)];
        XSQLVAR& record = *FVars[static_cast<size_t>(i)]->GetXSQLVAR();
        WriteName(record.relname, record.relname_length, variable.RelationName);
        WriteName(record.sqlname, record.sqlname_length, variable.ColumnName);
        // The owner name is always written empty.
        WriteName(record.ownname, record.ownname_length, std::string());
        WriteName(record.aliasname, record.aliasname_length, variable.AliasName);
        int type = 0;
        int32_t length = 0;
        int scale = 0;
        int subtype = 0;
        switch (variable.Kind) {
        case mvkInteger: type = SQL_LONG; length = 4; break;
        case mvkFloat: type = SQL_DOUBLE; length = 8; break;
        case mvkText:
            // Text at or above MDTBlobTextSize becomes a text blob. Below it, a fixed size is
            // clamped to 0 through 32767 and a varying one to 0 through 32765.
            if (variable.Size >= MDTBlobTextSize) {
                type = SQL_BLOB;
                length = sizeof(ISC_QUAD);
                subtype = isc_blob_text;
            } else if (variable.FixedText) {
                type = SQL_TEXT;
                length = std::clamp(variable.Size, 0, MaxRecordText);
            } else {
                type = SQL_VARYING;
                length = std::clamp(variable.Size, 0, MaxRecordText - 2);
            }
            break;
        case mvkSmallInt: type = SQL_SHORT; length = 2; break;
        case mvkDateTime:
            switch (variable.SubKind) {
            case 0: type = SQL_TIMESTAMP; length = 8; break;
            case 1: type = SQL_TYPE_DATE; length = 4; break;
            case 2: type = SQL_TYPE_TIME; length = 4; break;
            default: Incompatible();
            }
            break;
        case mvkInt64: type = SQL_INT64; length = 8; break;
        case mvkNumeric:
            // More than 18 decimals raises. For example, 2 decimals gives SQL_INT64 at scale -2,
            // while 0 decimals gives a double.
            if (variable.Decimals > MaxDecimals) Incompatible();
            if (variable.Decimals > 0) {
                type = SQL_INT64;
                length = 8;
                scale = -variable.Decimals;
            } else {
                type = SQL_DOUBLE;
                length = 8;
            }
            break;
        default: Incompatible();
        }
        // The low bit marks a nullable entry, which is why readers mask it off with ~1.
        record.sqltype = static_cast<ISC_SHORT>(type | (variable.Nullable ? 1 : 0));
        record.sqllen = static_cast<ISC_SHORT>(length);
        record.sqlscale = static_cast<ISC_SHORT>(scale);
        record.sqlsubtype = static_cast<ISC_SHORT>(subtype);
    }
    InitializeVars();
}

void TFIBXSQLDA::MDTLoadRecord(IMDTDataRecord& Record) {
    // A record may have more fields than the area; the extra fields are ignored.
    if (Record.FieldCount() < FCount) Incompatible();
    for (int i = 0; i < FCount; ++i) {
        TFIBXSQLVAR& var = *FVars[static_cast<size_t>(i)];
        XSQLVAR& record = *var.GetXSQLVAR();
        const Variant value = Record.FieldValue(i);
        // The previous row's blob stream and wide text are dropped, so they cannot outlive it.
        var.FBlobStream.reset();
        var.FWideText.clear();
        if (value.IsNull() || value.IsEmpty()) {
            // A column the MDT described as not nullable has no indicator to say so.
            if (!record.sqlind) Incompatible();
            *record.sqlind = -1;
            continue;
        }
        char* data = record.sqldata;
        if (!data) Incompatible();
        const int type = record.sqltype & ~1;
        // A negative sqllen counts as zero.
        const auto length = static_cast<size_t>(std::max<ISC_SHORT>(record.sqllen, 0));
        switch (value.VarType()) {
        case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: case varLongWord:
        case varInt64:
            if (record.sqlscale != 0) Incompatible();
            StoreInteger(data, type, value.AsInt64());
            break;
        case varSingle: case varDouble: StoreFloating(data, type, record.sqlscale, value.AsDouble()); break;
        case varCurrency: {
            // Scaled holds the value times Currency::Scale, so 12.5 is 125000. With 4 places into
            // a scale -2 integer, that becomes 1250.
            const int64_t scaled = value.AsCurrency().Scaled;
            if (IsFloatingType(type))
                StoreFloating(data, type, record.sqlscale, static_cast<long double>(scaled) / Currency::Scale);
            else
                StoreScaled(data, type, record.sqlscale, scaled, 4);
            break;
        }
        case varString: case varOleStr: {
            const std::string text = value.VarType() == varString ? value.AsString() : WideToUtf8(value.AsWideString());
            if (type == SQL_BLOB) {
                // Text bound for a blob is kept in memory, and the entry's data is not written.
                var.FBlobStream = std::make_unique<TMemoryStream>();
                var.FBlobStream->WriteString(text);
                break;
            }
            if ((type != SQL_VARYING && type != SQL_TEXT) || text.size() > length) Incompatible();
            // For example, "abc" into a varying entry writes the length 3 and then the bytes. Into
            // a fixed entry of length 5, it writes "abc" followed by two spaces.
            if (type == SQL_VARYING) {
                Store(data, static_cast<uint16_t>(text.size()));
                std::memcpy(data + 2, text.data(), text.size());
            } else {
                std::memcpy(data, text.data(), text.size());
                std::memset(data + text.size(), ' ', length - text.size());
            }
            break;
        }
        case varFMTBcd: StoreDecimal(data, type, record.sqlscale, value.AsBcd()); break;
        case varDate: StoreDateTime(data, type, value.AsDouble()); break;
        default: Incompatible();
        }
        // The indicator is cleared only after the value is stored.
        if (record.sqlind) *record.sqlind = 0;
    }
}

void TFIBXSQLDA::MDTStoreRecord(IMDTDataRecord& Record) {
    // The record must have at least as many fields as the area.
    if (Record.FieldCount() < FCount) Incompatible();
    for (int i = 0; i < FCount; ++i) {
        TFIBXSQLVAR& var = *FVars[static_cast<size_t>(i)];
        Variant value = Variant::Null();
        if (!var.GetIsNull()) {
            const int scale = var.GetScale();
            // A scaled integer goes as its exact decimal: a double would lose digits of it.
            auto decimal = [&] {
                TBcd bcd;
                // The raw integer becomes a decimal with -scale places, so raw 12345 at scale -2
                // goes as 123.45.
                if (!Int64ToBCD(-scale, bcd, var.RawInteger())) Incompatible();
                return Variant(bcd);
            };
            switch (var.GetSQLType()) {
            case SQL_SHORT: value = scale ? decimal() : Variant(var.GetAsShort()); break;
            case SQL_LONG: value = scale ? decimal() : Variant(var.GetAsInteger()); break;
            case SQL_INT64: value = scale ? decimal() : Variant(var.GetAsInt64()); break;
            case SQL_DOUBLE: case SQL_FLOAT: case SQL_D_FLOAT: value = Variant(var.GetAsDouble()); break;
            case SQL_VARYING: value = Variant(var.RawText()); break;
            case SQL_TEXT: {
                std::string text = var.RawText();
                // Trailing spaces are trimmed. An all-space text makes find_last_not_of return
                // npos, and npos plus 1 wraps to 0, leaving an empty string.
                text.erase(text.find_last_not_of(' ') + 1);
                value = Variant(std::move(text));
                break;
            }
            case SQL_BLOB: {
                // A blob written in memory goes as its pending bytes.
                if (var.FBlobStream) {
                    value = Variant(var.FBlobStream->Bytes());
                    break;
                }
                // A blob already on the server goes by its body.
                IXSQLDAOwner* query = var.Query();
                TFIBDatabase* db = query ? query->Database() : nullptr;
                TFIBTransaction* tr = query ? query->Transaction() : nullptr;
                // Reading the body needs the owning query's database and transaction; if either is
                // missing, the call raises.
                if (!db || !tr) Incompatible();
                value = Variant(ReadBlobBody(*db, *tr, var.GetAsQuad(), query));
                break;
            }
            // All three date and time types go as one date variant.
            case SQL_TIMESTAMP: case SQL_TYPE_DATE: case SQL_TYPE_TIME: value = Variant::FromDate(var.GetAsDateTime()); break;
            case SQL_BOOLEAN: case SQL_IB_BOOLEAN: value = Variant(var.GetAsBoolean()); break;
            default: Incompatible();
            }
        }
        Record.SetFieldValue(i, value);
    }
}

} // namespace qnl
