#pragma once
// The interfaces through which an outside multi-database transaction component ("MDT") takes
// over attachments, transactions and statement execution. This program implements none of
// them: a database is in MDT mode only while it holds an IMDTDatabase that such a component gave
// it; without one, databases, transactions and statements keep their normal paths.
//
// The MDT owns every object it hands out (channels, transactions, its own transaction). It keeps
// a transaction at least until it is ended or the MDT database disconnects, and tells its
// databases before it disconnects (mnDisconnected) and before it goes (mnFreed), so that they
// end and drop every reference first. A local statement belongs to the statement that asked
// for it.
#include "platform/Variant.h"

#include <ibase.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qnl {

// Where a statement runs while its database is in MDT mode: on the server alone; in the MDT
// alone (its local executor, no server statement); or on the server, after which the MDT
// transaction hears what ran, so that the MDT can bring its own state along. A statement
// changes it only while closed.
using TMDTSQLExecutor = uint8_t;
inline constexpr TMDTSQLExecutor se_Server = 0;
inline constexpr TMDTSQLExecutor se_Local = 1;
inline constexpr TMDTSQLExecutor se_ServerAfterLocal = 2;

// Anything of the MDT family; the MDT database passes itself as one in its notifications.
class IMDTChieldObject {
public:
    virtual ~IMDTChieldObject() = default;
};

// What the MDT database tells the databases that joined it. Freed: the database closes and
// drops it; before-connect and after-disconnect: ignored; connected: the database connects
// unless connected or in an MDT connect state; disconnected: the database disconnects when it
// is connected through the MDT.
using TMDTNotifyKind = uint8_t;
inline constexpr TMDTNotifyKind mnFreed = 0;
inline constexpr TMDTNotifyKind mnBeforeConnect = 1;
inline constexpr TMDTNotifyKind mnAfterDisconnect = 2;
inline constexpr TMDTNotifyKind mnConnected = 3;
inline constexpr TMDTNotifyKind mnDisconnected = 4;

class IMDTNotifyTarget {
public:
    virtual ~IMDTNotifyTarget() = default;
    virtual void MDTNotify(IMDTChieldObject* Sender, TMDTNotifyKind Kind) = 0;
};

// A row exchanged between a descriptor area and the MDT; fields are addressed by the area's
// entry index.
class IMDTDataRecord {
public:
    virtual ~IMDTDataRecord() = default;
    virtual int FieldCount() = 0;
    virtual Variant FieldValue(int Index) = 0;
    virtual void SetFieldValue(int Index, const Variant& Value) = 0;
};

// A data record of the program's own: one value per field, Empty until set.
class TMDTValueRecord final : public IMDTDataRecord {
public:
    explicit TMDTValueRecord(int Count = 0) : FValues(static_cast<size_t>(Count > 0 ? Count : 0)) {}
    int FieldCount() override { return static_cast<int>(FValues.size()); }
    Variant FieldValue(int Index) override { return FValues.at(static_cast<size_t>(Index)); }
    void SetFieldValue(int Index, const Variant& Value) override { FValues.at(static_cast<size_t>(Index)) = Value; }
    const std::vector<Variant>& Values() const { return FValues; }

private:
    std::vector<Variant> FValues;
};

// User name, password and role of a channel; the login reads and writes them.
class IMDTDatabaseConnectParams {
public:
    virtual ~IMDTDatabaseConnectParams() = default;
    virtual std::string UserName() = 0;
    virtual void SetUserName(const std::string& Value) = 0;
    virtual std::string Password() = 0;
    virtual void SetPassword(const std::string& Value) = 0;
    virtual std::string RoleName() = 0;
    virtual void SetRoleName(const std::string& Value) = 0;
};

// A transaction that the MDT runs on one real database (or, the MDT database's own, on all of
// them at once).
class IMDTIBRealDBTransaction {
public:
    virtual ~IMDTIBRealDBTransaction() = default;
    virtual isc_tr_handle Handle() = 0;
    virtual bool InTransaction() = 0;
    // Action as the transaction's end actions: 0 rollback, 1 rollback retaining, 2 commit,
    // 3 commit retaining.
    virtual void EndTransaction(uint8_t Action) = 0;
    // A statement of this transaction ran on the server with these parameter values (one field
    // per parameter, in the order of the text); SQL is the text the server got.
    virtual void ServerExecuted(const std::string& SQL, IMDTDataRecord& Params) = 0;
};

// The MDT's channel to one real database: the client library it uses, its attachment handle,
// its login parameters and its transactions.
class IMDTIBRealDBCanal : public virtual IMDTChieldObject {
public:
    virtual std::string LibraryName() = 0;
    virtual isc_db_handle Handle() = 0;
    virtual IMDTDatabaseConnectParams* ConnectParams() = 0;
    // Starts a transaction with the transaction parameter text; Separate asks for one of the
    // caller's own rather than the channel's shared one.
    virtual IMDTIBRealDBTransaction* StartTransaction(const std::string& TRParams, bool Separate) = 0;
};

// The kinds of an output column of a local statement.
using TMDTVariableKind = uint8_t;
inline constexpr TMDTVariableKind mvkInteger = 1;    // 32-bit integer
inline constexpr TMDTVariableKind mvkFloat = 2;      // double
inline constexpr TMDTVariableKind mvkText = 3;       // Size bytes, fixed or varying; MDTBlobTextSize and more: a blob
inline constexpr TMDTVariableKind mvkSmallInt = 4;   // 16-bit integer
inline constexpr TMDTVariableKind mvkDateTime = 5;   // SubKind 0 timestamp, 1 date, 2 time of day
inline constexpr TMDTVariableKind mvkInt64 = 7;      // 64-bit integer
inline constexpr TMDTVariableKind mvkNumeric = 9;    // Decimals digits after the point; without any, a double
inline constexpr int32_t MDTBlobTextSize = 8421504;

// One output column of a local statement.
struct TMDTVariable {
    std::string RelationName;
    std::string ColumnName;
    std::string AliasName;
    TMDTVariableKind Kind = 0;
    uint8_t SubKind = 0;
    int32_t Size = 0;
    bool FixedText = false;
    int Decimals = 0;
    bool Nullable = true;
};

// A statement that the MDT's local executor runs in place of the server.
class IMDTLocalStatement {
public:
    virtual ~IMDTLocalStatement() = default;
    // The statement's type as the server numbers it (isc_info_sql_stmt_type: 1 a select).
    virtual int StatementType() = 0;
    // The output columns, in order.
    virtual std::vector<TMDTVariable> Variables() = 0;
    // The table alias of output column Index; empty when it has none.
    virtual std::string TableAlias(int Index) = 0;
    // Runs the statement with Params (one field per parameter, in the order of the text).
    virtual void Execute(IMDTDataRecord& Params) = 0;
    // The next row of an executed select, or the output row of an executed procedure; nil
    // after the last. The record stays valid until the next Fetch, Close or Execute.
    virtual IMDTDataRecord* Fetch() = 0;
    // Ends the rows of an executed select.
    virtual void Close() = 0;
};

class IMDTDatabase : public virtual IMDTChieldObject {
public:
    virtual void AddChild(IMDTNotifyTarget* Child) = 0;
    virtual void RemoveChild(IMDTNotifyTarget* Child) = 0;
    virtual int ChannelCount() = 0;
    // The database takes the first channel that is an IMDTIBRealDBCanal.
    virtual IMDTChieldObject* Channel(int Index) = 0;
    virtual bool Connected() = 0;
    virtual void Connect() = 0;
    virtual void Disconnect() = 0;
    // The MDT database's own transaction over all its channels (nil when it keeps none), and
    // its start with the transaction parameter text.
    virtual IMDTIBRealDBTransaction* Transaction() = 0;
    virtual void StartTransaction(const std::string& TRParams) = 0;
    // The local executor's statement for the text (parameters marked "?"); nil when the
    // executor cannot run it.
    virtual std::unique_ptr<IMDTLocalStatement> PrepareLocal(const std::string& SQL) = 0;
};

} // namespace qnl
