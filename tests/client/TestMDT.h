/*
 * Supplies test doubles for the multi-database transaction interfaces. TTestMDTDatabase owns its
 * channels: Connect attaches every TTestCanal, Disconnect or destruction detaches them, and Notify
 * tells registered children around each step. A transaction comes either from a canal, over its
 * one attachment, or from the database's own transaction, over every canal's attachment.
 * Transactions keep the addresses of the canal handles and read them when they start, so they are
 * started after Connect. Local statements are found in LocalRows by their text with white space
 * removed. Canals, transactions and local statements all append to the database's Calls by
 * reference, so a test can check the order of requests.
 */
#pragma once
// A multi-database transaction component of the tests' own, as an outside one would be written:
// its channels attach real databases of the embedded engine through the client library, its
// transactions run on those attachments (its own transaction on all of them at once), and its
// local executor serves rows it keeps in memory. It writes every request it gets into Calls.
#include "client/FIBMDTInterface.h"
#include "client/IB_Intf.h"
#include "client/fib.h"
#include "platform/StringList.h"
#include "platform/VariantConv.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qnl::test {

// "v1,v2,..." of a record's values, Null as "null".
inline std::string RecordText(IMDTDataRecord& Record) {
    std::string text;
    for (int i = 0; i < Record.FieldCount(); ++i) {
        const Variant value = Record.FieldValue(i);
        // The comma goes before every value but the first, so an Integer 1, a Null and text a give
        // 1,null,a.
        text += (i ? "," : "") + (value.IsNull() ? std::string("null") : VarToStr(value));
    }
    return text;
}

class TTestConnectParams : public IMDTDatabaseConnectParams {
public:
    std::string UserName() override { return User; }
    void SetUserName(const std::string& Value) override { User = Value; }
    std::string Password() override { return Pass; }
    void SetPassword(const std::string& Value) override { Pass = Value; }
    std::string RoleName() override { return Role; }
    void SetRoleName(const std::string& Value) override { Role = Value; }
    // Attach always sends user_name from User, which starts as SYSDBA; Pass and Role are sent only
    // when not empty.
    std::string User = "SYSDBA";
    std::string Pass;
    std::string Role;
};

class TTestMDTTransaction : public IMDTIBRealDBTransaction {
public:
    TTestMDTTransaction(IIBClientLibrary& Lib, std::vector<isc_db_handle*> Attachments, std::string Name,
                        std::vector<std::string>& Calls)
        : FLib(Lib), FAttachments(std::move(Attachments)), FName(std::move(Name)), FCalls(Calls) {}
    // An open transaction is rolled back when destroyed, which is what lets a canal's Detach
    // simply clear its list.
    ~TTestMDTTransaction() override {
        if (FHandle) FLib.isc_rollback_transaction(ThreadStatusVector(), &FHandle);
    }

    // The parameter text is split into lines for BuildTPB. Each attachment gets an entry pointing
    // at the same block, or at none when the block is empty. isc_start_multiple then starts them
    // all as one transaction, reading each attachment's handle through its address at this moment.
    void Start(const std::string& TRParams) {
        TStringList lines;
        lines.SetText(TRParams);
        std::string tpb;
        int32_t length = 0;
        BuildTPB(lines, tpb, length, true);
        struct TEB {
            isc_db_handle* Db;
            intptr_t Length;
            char* Tpb;
        };
        std::vector<TEB> teb;
        for (isc_db_handle* attachment : FAttachments) teb.push_back({attachment, length, length ? tpb.data() : nullptr});
        Check(FLib.isc_start_multiple(ThreadStatusVector(), &FHandle, static_cast<short>(teb.size()), teb.data()));
    }
    isc_tr_handle Handle() override { return FHandle; }
    bool InTransaction() override { return FHandle != 0; }
    // Action 0 rolls back, 1 rolls back retaining, 2 commits, and any other value commits
    // retaining. The call is logged before FailNextEnd is checked, so a forced failure still shows
    // in Calls. That failure clears the flag and raises without touching the handle.
    void EndTransaction(uint8_t Action) override {
        FCalls.push_back(FName + ".End(" + std::to_string(Action) + ")");
        if (FailNextEnd) {
            FailNextEnd = false;
            RaiseClientError(cecMDTUnexpectedError, {FName});
        }
        ISC_STATUS* status = ThreadStatusVector();
        switch (Action) {
        case 0: Check(FLib.isc_rollback_transaction(status, &FHandle)); break;
        case 1: Check(FLib.isc_rollback_retaining(status, &FHandle)); break;
        case 2: Check(FLib.isc_commit_transaction(status, &FHandle)); break;
        default: Check(FLib.isc_commit_retaining(status, &FHandle)); break;
        }
    }
    void ServerExecuted(const std::string& SQL, IMDTDataRecord& Params) override {
        FCalls.push_back(FName + ".ServerExecuted(" + SQL + " | " + RecordText(Params) + ")");
    }
    // A test sets this to make only the next EndTransaction fail.
    bool FailNextEnd = false;

private:
    // Any nonzero status becomes the client's exception, built from the thread's status vector.
    void Check(ISC_STATUS Result) {
        if (Result != 0) RaiseStatusVectorError(FLib, nullptr);
    }
    IIBClientLibrary& FLib;
    std::vector<isc_db_handle*> FAttachments;
    std::string FName;
    std::vector<std::string>& FCalls;
    isc_tr_handle FHandle = 0;
};

// A channel to one database file.
class TTestCanal : public IMDTIBRealDBCanal {
public:
    TTestCanal(std::string Path, std::vector<std::string>& Calls)
        : FPath(std::move(Path)), FLib(FindOrLoadClientLibrary(DefaultClientLibraryName)), FCalls(Calls) {}
    ~TTestCanal() override { Detach(); }

    std::string LibraryName() override { return FLib->GetLibraryName(); }
    isc_db_handle Handle() override { return FHandle; }
    IMDTDatabaseConnectParams* ConnectParams() override { return &Params; }
    // A shared request reuses the shared transaction while it is open; otherwise a new one is
    // started on this attachment and kept in Transactions. The canal owns it, and the returned
    // pointer stays valid until Detach clears the list. A separate transaction never replaces
    // FShared.
    IMDTIBRealDBTransaction* StartTransaction(const std::string& TRParams, bool Separate) override {
        FCalls.push_back("StartTransaction(" + TRParams + (Separate ? ", separate)" : ", shared)"));
        if (!Separate && FShared && FShared->InTransaction()) return FShared;
        auto transaction = std::make_unique<TTestMDTTransaction>(
            *FLib, std::vector<isc_db_handle*>{&FHandle}, Separate ? "separate" : "shared", FCalls);
        transaction->Start(TRParams);
        Transactions.push_back(std::move(transaction));
        if (!Separate) FShared = Transactions.back().get();
        return Transactions.back().get();
    }

    void Attach() {
        TStringList dpb;
        dpb.Add("user_name=" + Params.User);
        if (!Params.Pass.empty()) dpb.Add("password=" + Params.Pass);
        if (!Params.Role.empty()) dpb.Add("sql_role_name=" + Params.Role);
        std::string buffer;
        int16_t length = 0;
        BuildDPB(dpb, buffer, length, true);
        if (FLib->isc_attach_database(ThreadStatusVector(), static_cast<short>(FPath.size()), FPath.c_str(), &FHandle,
                                      length, buffer.data()) != 0) {
            // The handle goes back to 0 so a later Detach skips a handle that never opened; then
            // the engine's error is raised.
            FHandle = 0;
            RaiseStatusVectorError(*FLib, nullptr);
        }
    }
    // Open transactions are rolled back first: the server refuses to detach with them.
    void Detach() {
        // FShared points into the list, so it is cleared together with it.
        Transactions.clear();
        FShared = nullptr;
        // The handle is zeroed in any case, so a second call, as from the destructor, does nothing
        // more.
        if (FHandle) FLib->isc_detach_database(ThreadStatusVector(), &FHandle);
        FHandle = 0;
    }
    // Transactions keep this address rather than the value.
    isc_db_handle* HandleAddress() { return &FHandle; }
    IIBClientLibrary& Library() { return *FLib; }

    TTestConnectParams Params;
    std::vector<std::unique_ptr<TTestMDTTransaction>> Transactions;

private:
    std::string FPath;
    IIBClientLibraryPtr FLib;
    std::vector<std::string>& FCalls;
    isc_db_handle FHandle = 0;
    TTestMDTTransaction* FShared = nullptr;
};

// A channel to something that is not a real database.
class TTestOtherChannel : public IMDTChieldObject {};

// What the local executor keeps for one statement text: its columns and rows and, when
// FilterColumn is set, the rows it gives are those whose value there equals the first parameter.
struct TLocalRows {
    // StatementType, Columns and Aliases are handed back unchanged by the statement; each row
    // holds one Variant per column, and FilterColumn indexes into it.
    int StatementType = 1;
    std::vector<TMDTVariable> Columns;
    std::vector<std::string> Aliases;
    std::vector<std::vector<Variant>> Rows;
    int FilterColumn = -1;
};

class TTestLocalStatement : public IMDTLocalStatement {
public:
    // The statement keeps its own copy of the rows, so later changes to LocalRows do not reach a
    // statement already prepared.
    TTestLocalStatement(const TLocalRows& Rows, std::vector<std::string>& Calls) : FRows(Rows), FCalls(Calls) {}
    int StatementType() override { return FRows.StatementType; }
    std::vector<TMDTVariable> Variables() override { return FRows.Columns; }
    // An index at or past the end of Aliases gives an empty alias.
    std::string TableAlias(int Index) override {
        return Index < static_cast<int>(FRows.Aliases.size()) ? FRows.Aliases[static_cast<size_t>(Index)] : std::string();
    }
    // The filter column and the first parameter are compared as text, so Integer 1 and text 1
    // match; with a filter set and no parameters, no row is given. Each Execute replaces rows not
    // yet fetched and starts from the first.
    void Execute(IMDTDataRecord& Params) override {
        FCalls.push_back("Local.Execute(" + RecordText(Params) + ")");
        FPending.clear();
        for (const auto& row : FRows.Rows)
            if (FRows.FilterColumn < 0 ||
                (Params.FieldCount() > 0 && VarToStr(row[static_cast<size_t>(FRows.FilterColumn)]) == VarToStr(Params.FieldValue(0))))
                FPending.push_back(row);
        FNext = 0;
    }
    // One record is rebuilt for each row and returned by address, so its contents change on the
    // next Fetch; nullptr marks the end.
    IMDTDataRecord* Fetch() override {
        if (FNext >= FPending.size()) return nullptr;
        const auto& row = FPending[FNext++];
        FRecord = TMDTValueRecord(static_cast<int>(row.size()));
        for (size_t i = 0; i < row.size(); ++i) FRecord.SetFieldValue(static_cast<int>(i), row[i]);
        return &FRecord;
    }
    // Dropping the pending rows makes the next Fetch answer nullptr.
    void Close() override {
        FCalls.push_back("Local.Close");
        FPending.clear();
    }

private:
    TLocalRows FRows;
    std::vector<std::string>& FCalls;
    std::vector<std::vector<Variant>> FPending;
    size_t FNext = 0;
    TMDTValueRecord FRecord;
};

class TTestMDTDatabase : public IMDTDatabase {
public:
    // Children hear of its end first, then its channels detach.
    ~TTestMDTDatabase() override {
        Notify(mnFreed);
        if (FConnected) Disconnect();
        FOwn.reset();
    }

    // A channel to the database at Path; the first one made also carries the MDT database's
    // own transaction when WithOwnTransaction is set.
    TTestCanal& AddCanal(const std::string& Path) {
        // The channel list owns the canal; the returned reference lasts as long as the database.
        auto canal = std::make_unique<TTestCanal>(Path, Calls);
        TTestCanal& result = *canal;
        FChannels.push_back(std::move(canal));
        return result;
    }
    // Connect, Disconnect and Transaction skip such a channel through dynamic_cast, and Canal on
    // its index throws std::bad_cast.
    void AddOtherChannel() { FChannels.push_back(std::make_unique<TTestOtherChannel>()); }
    // at throws std::out_of_range for a bad index.
    TTestCanal& Canal(int Index) { return dynamic_cast<TTestCanal&>(*FChannels.at(static_cast<size_t>(Index))); }

    void AddChild(IMDTNotifyTarget* Child) override { Children.push_back(Child); }
    // Every occurrence of the child is removed; one never added is ignored.
    void RemoveChild(IMDTNotifyTarget* Child) override {
        Children.erase(std::remove(Children.begin(), Children.end(), Child), Children.end());
    }
    int ChannelCount() override { return static_cast<int>(FChannels.size()); }
    IMDTChieldObject* Channel(int Index) override { return FChannels.at(static_cast<size_t>(Index)).get(); }
    bool Connected() override { return FConnected; }
    // Children hear mnBeforeConnect before any attachment. If one canal fails, every canal is
    // detached, which is a no-op for those still at handle 0, and the error passes on with
    // FConnected false and no mnConnected sent.
    void Connect() override {
        Calls.push_back("Connect");
        Notify(mnBeforeConnect);
        for (auto& channel : FChannels)
            if (auto* canal = dynamic_cast<TTestCanal*>(channel.get())) {
                try {
                    canal->Attach();
                } catch (...) {
                    for (auto& other : FChannels)
                        if (auto* attached = dynamic_cast<TTestCanal*>(other.get())) attached->Detach();
                    throw;
                }
            }
        FConnected = true;
        Notify(mnConnected);
    }
    // Its children close while the attachments still exist.
    void Disconnect() override {
        Calls.push_back("Disconnect");
        Notify(mnDisconnected);
        // The own transaction spans the canals' attachments, so it ends before they detach.
        FOwn.reset();
        for (auto& channel : FChannels)
            if (auto* canal = dynamic_cast<TTestCanal*>(channel.get())) canal->Detach();
        FConnected = false;
        Notify(mnAfterDisconnect);
    }
    // Made on first use over the handle addresses of every canal, in channel order, with the
    // client library of the last canal. Later calls return the same object until Disconnect resets
    // it. The answer is nullptr whenever WithOwnTransaction is false.
    IMDTIBRealDBTransaction* Transaction() override {
        if (!WithOwnTransaction) return nullptr;
        if (!FOwn) {
            std::vector<isc_db_handle*> attachments;
            IIBClientLibrary* lib = nullptr;
            for (auto& channel : FChannels)
                if (auto* canal = dynamic_cast<TTestCanal*>(channel.get())) {
                    attachments.push_back(canal->HandleAddress());
                    lib = &canal->Library();
                }
            FOwn = std::make_unique<TTestMDTTransaction>(*lib, attachments, "own", Calls);
        }
        return FOwn.get();
    }
    void StartTransaction(const std::string& TRParams) override {
        Calls.push_back("StartOwnTransaction(" + TRParams + ")");
        // Makes sure the own transaction object exists, then starts it with the given parameters.
        Transaction();
        FOwn->Start(TRParams);
    }
    std::unique_ptr<IMDTLocalStatement> PrepareLocal(const std::string& SQL) override {
        Calls.push_back("PrepareLocal(" + SQL + ")");
        // An unknown text answers nullptr; keys in LocalRows must be stored without white space to
        // be found.
        const auto found = LocalRows.find(WithoutBlanks(SQL));
        if (found == LocalRows.end()) return nullptr;
        return std::make_unique<TTestLocalStatement>(found->second, Calls);
    }

    // Looping over a copy keeps the loop valid while Children changes. A child removed by an
    // earlier one is skipped, and one added during the round hears only later calls.
    void Notify(TMDTNotifyKind Kind) {
        // A child may leave or join while it hears.
        for (IMDTNotifyTarget* child : std::vector<IMDTNotifyTarget*>(Children))
            if (std::find(Children.begin(), Children.end(), child) != Children.end()) child->MDTNotify(this, Kind);
    }

    // The executor reads a text as a parser would: white space only parts words.
    static std::string WithoutBlanks(const std::string& SQL) {
        // Only space, tab, CR and LF are dropped, so select a from t becomes selectafromt.
        std::string key;
        for (char c : SQL)
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n') key += c;
        return key;
    }

    // Read by Transaction; while false, the database offers no own transaction.
    bool WithOwnTransaction = false;
    // By statement text without white space.
    std::map<std::string, TLocalRows> LocalRows;
    std::vector<IMDTNotifyTarget*> Children;
    std::vector<std::string> Calls;

private:
    std::vector<std::unique_ptr<IMDTChieldObject>> FChannels;
    bool FConnected = false;
    std::unique_ptr<TTestMDTTransaction> FOwn;
};

} // namespace qnl::test
