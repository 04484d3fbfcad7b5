// The database, transaction and statement objects in MDT mode, through a multi-database
// transaction component of the tests' own (TestMDT.h) over a real database of the embedded
// engine; and the rows descriptor areas exchange with such a component.
#include "client/FIBDatabase.h"
#include "client/FIBQuery.h"

#include "ErrorText.h"
#include "TestMDT.h"
#include "fixtures/FbFixture.h"
#include "monitor/MonitorProcess.h"
#include "platform/DateTime.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace qnl {
namespace {

using test::ErrorText;

// T's ID is the primary key. Tests that insert fixed IDs clear the table first, and the memo
// column M lets a blob go through the MDT paths.
const char* const MDTDdl = "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, S VARCHAR(20), M BLOB SUB_TYPE TEXT);";

// The number of the client error F raises; -1 (and a failure) when it raises none.
template <class Fn>
int ClientCode(Fn&& F) {
    try {
        F();
    } catch (const EFIBClientError& e) {
        return e.SQLCode();
    }
    // Exceptions of any other type are not caught here, so they reach the test unchanged.
    ADD_FAILURE() << "no client error raised";
    return -1;
}

// All tests share one temporary database for the whole suite. Each test gets a fresh MDT database
// whose channel 1 points at it.
class FIBMDTTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::PrepareFirebirdEnvironment();
        // The environment is prepared before the first database is created.
        Db = new test::TempDatabase(MDTDdl);
    }
    static void TearDownTestSuite() {
        delete Db;
        Db = nullptr;
    }
    // Channel 0 is no real database, channel 1 the test database.
    void SetUp() override {
        Mdt = std::make_unique<test::TTestMDTDatabase>();
        Mdt->AddOtherChannel();
        Mdt->AddCanal(Db->Path());
    }
    // The login dialog lambda of a test captures that test's locals by reference, so it must not
    // outlive the test.
    void TearDown() override { DatabaseLoginDialog = nullptr; }

    // A database object with no name of its own: in MDT mode the channel says where it attaches.
    static std::unique_ptr<TFIBDatabase> MakeDatabase(const char* Name) {
        auto db = std::make_unique<TFIBDatabase>();
        db->SetName(Name);
        db->SynchronizeTime = false;
        return db;
    }
    // SetMDTDatabase also adds the database to the MDT's Children, as the tests that count
    // Children show.
    std::unique_ptr<TFIBDatabase> Joined(const char* Name) {
        auto db = MakeDatabase(Name);
        db->SetMDTDatabase(Mdt.get());
        return db;
    }
    // A database connected through the MDT, a transaction started on it and a statement Q of
    // Sql that the local executor is to run.
    struct TLocalSession {
        // Db is the first member, so it is built first and freed last: the statement and the
        // transaction go before the database they use.
        TLocalSession(FIBMDTTest& Test, const std::string& Sql) : Db(Test.Joined("DB")) {
            Db->Connect();
            Tr.SetDefaultDatabase(Db.get());
            Tr.StartTransaction();
            Q.SetName("Q");
            Q.SetDatabase(Db.get());
            Q.SetTransaction(&Tr);
            Q.SetMDTSQLExecutor(se_Local);
            Q.SQL().SetText(Sql);
        }
        std::unique_ptr<TFIBDatabase> Db;
        TFIBTransaction Tr;
        TFIBQuery Q;
    };
    // A database attached to the test database by itself, without the MDT.
    static std::unique_ptr<TFIBDatabase> Attached(const char* Name) {
        auto db = MakeDatabase(Name);
        db->SetDBName(Db->Path());
        db->ConnectParams().SetUserName("SYSDBA");
        db->Connect();
        return db;
    }
    // "ID:S" of every row of T, read through an attachment of its own.
    static std::vector<std::string> TableRows() {
        auto db = Attached("Witness");
        TFIBTransaction tr;
        tr.SetDefaultDatabase(db.get());
        tr.StartTransaction();
        TFIBQuery q;
        q.SetDatabase(db.get());
        q.SetTransaction(&tr);
        q.SQL().SetText("select ID, S from T order by ID");
        std::vector<std::string> rows;
        for (q.ExecQuery(); !q.Eof(); q.Next()) rows.push_back(q.Fields()[0].GetAsString() + ":" + q.Fields()[1].GetAsString());
        q.Close();
        tr.Commit();
        return rows;
    }
    // Clears T so that tests inserting fixed IDs do not collide with rows that earlier tests left
    // behind.
    static void DeleteRows() {
        auto db = Attached("Cleaner");
        TFIBTransaction tr;
        tr.SetDefaultDatabase(db.get());
        tr.StartTransaction();
        tr.ExecSQLImmediate("delete from T");
        tr.Commit();
    }

    static test::TempDatabase* Db;
    // Databases made in a test go before it (declared later, freed first) or after it.
    std::unique_ptr<test::TTestMDTDatabase> Mdt;
};

test::TempDatabase* FIBMDTTest::Db = nullptr;

TEST_F(FIBMDTTest, ConnectTakesTheFirstRealChannelAndDisconnectGoesByTheConnectState) {
    struct Case {
        bool MdtConnectedBefore;
        int State;
    };
    // State 2 when this database connected the MDT itself, and 1 when the MDT was connected
    // already.
    for (const Case& c : {Case{false, 2}, Case{true, 1}}) {
        SCOPED_TRACE(c.State);
        if (c.MdtConnectedBefore) Mdt->Connect();
        auto db = Joined("DB1");
        // The channel's library is used, not the one the database resolved before; and no
        // database name is needed.
        db->SetLibraryName(FAKE_CLIENT_V6);
        db->CheckClientLibrary();
        db->Connect();
        ASSERT_TRUE(db->Connected());
        EXPECT_EQ(db->MDTConnectState(), c.State);
        // Channel 0 is not a real database, so the database takes channel 1 and that channel's
        // handle.
        EXPECT_EQ(db->MDTCanal(), &Mdt->Canal(1));
        EXPECT_EQ(db->Handle(), Mdt->Canal(1).Handle());
        // The library set just before is ignored: the channel's library, the default one, is what
        // gets used.
        EXPECT_EQ(db->ClientLibrary()->GetLibraryName(), DefaultClientLibraryName);
        EXPECT_TRUE(db->IsFirebird());
        EXPECT_EQ(db->QueryValueAsStr("select trim(current_user) from rdb$database", 0), "SYSDBA");

        db->Close();
        EXPECT_FALSE(db->Connected());
        EXPECT_EQ(db->MDTCanal(), nullptr);
        EXPECT_EQ(db->MDTConnectState(), 0);
        // What this database connected it disconnects; what was connected stays so.
        EXPECT_EQ(Mdt->Connected(), c.MdtConnectedBefore);
        EXPECT_EQ(Mdt->Canal(1).Handle() != 0, c.MdtConnectedBefore);
        // Leaves the MDT disconnected, so the next case and the fixture start from the same state.
        if (Mdt->Connected()) Mdt->Disconnect();
    }
}

TEST_F(FIBMDTTest, AFailedMDTConnectLeavesTheDatabaseClosedAndRaisesOnlyWhenAsked) {
    // Declared before db, so db is freed first and still has its MDT database while it goes.
    test::TTestMDTDatabase broken;
    broken.AddCanal(Db->Dir().File("missing.fdb"));
    auto db = MakeDatabase("DB1");
    db->SetMDTDatabase(&broken);
    // Connect(false) swallows the failure. Connect(true) raises the server error. Either way the
    // database and the MDT stay closed.
    EXPECT_NO_THROW(db->Connect(false));
    EXPECT_FALSE(db->Connected());
    EXPECT_EQ(db->MDTConnectState(), 0);
    EXPECT_EQ(db->MDTCanal(), nullptr);
    EXPECT_THROW(db->Connect(true), EFIBInterBaseError);
    EXPECT_FALSE(db->Connected());
    EXPECT_EQ(db->MDTConnectState(), 0);
    EXPECT_FALSE(broken.Connected());
}

TEST_F(FIBMDTTest, ClientErrorsOfTheMDTPaths) {
    {
        SCOPED_TRACE("13: the MDT database changes only while the database is closed");
        test::TTestMDTDatabase other;
        auto db = Joined("DB1");
        db->Connect();
        // The failed change keeps the old MDT link, and the other MDT database never gets a child.
        EXPECT_EQ(ClientCode([&] { db->SetMDTDatabase(&other); }), 13);
        EXPECT_EQ(db->MDTDatabase(), Mdt.get());
        EXPECT_TRUE(other.Children.empty());
    }
    {
        SCOPED_TRACE("79: no channel is a real database");
        test::TTestMDTDatabase noReal;
        noReal.AddOtherChannel();
        auto db = MakeDatabase("DB2");
        db->SetDBName("nowhere.fdb");
        db->SetMDTDatabase(&noReal);
        // The message names the database's own DBName, because no channel could supply a real
        // database.
        EXPECT_EQ(ErrorText<EFIBClientError>([&] { db->Connect(); }), "MDT. Socket of database \"nowhere.fdb\" not found");
        EXPECT_FALSE(db->Connected());
        EXPECT_FALSE(noReal.Connected());
    }
    {
        SCOPED_TRACE("80: the MDT database's own transaction runs already");
        // With this flag set, a second transaction cannot start while the first is active. It
        // starts normally once the first has committed.
        Mdt->WithOwnTransaction = true;
        auto db = Joined("DB3");
        db->Connect();
        TFIBTransaction first;
        TFIBTransaction second;
        first.SetDefaultDatabase(db.get());
        second.SetDefaultDatabase(db.get());
        first.StartTransaction();
        EXPECT_EQ(ClientCode([&] { second.StartTransaction(); }), 80);
        EXPECT_FALSE(second.Active());
        first.Commit();
        second.StartTransaction();
        EXPECT_TRUE(second.Active());
        second.Rollback();
    }
    {
        SCOPED_TRACE("82: the local executor cannot run the text");
        // Resets the flag so the next block and the later tests start their transactions normally.
        Mdt->WithOwnTransaction = false;
        TLocalSession session(*this, "select * from NOT_KNOWN_LOCALLY");
        // The error names the statement. Afterwards the statement is neither prepared nor marked
        // as running locally.
        EXPECT_EQ(ErrorText<EFIBClientError>([&] { session.Q.Prepare(); }), "MDT. Unexpected error in \"Q\"");
        EXPECT_FALSE(session.Q.Prepared());
        EXPECT_FALSE(session.Q.RunsLocally());
        // Ends the transaction before the session's objects are freed.
        session.Tr.Rollback();
    }
}

TEST_F(FIBMDTTest, LoginReadsAndWritesTheChannelsParameters) {
    std::vector<std::string> asked;
    bool answer = true;
    // The dialog gets the database name and the channel's user, password and role. What it writes
    // back replaces the channel's values.
    DatabaseLoginDialog = [&](const std::string& Name, std::string& User, std::string& Password, std::string& Role) {
        asked = {Name, User, Password, Role};
        User = "MDT_USER";
        Password = "secret";
        Role.clear();
        return answer;
    };
    Mdt->Canal(1).Params.Pass = "old";
    Mdt->Canal(1).Params.Role = "OLD_ROLE";
    auto db = Joined("DB1");
    db->SetDBName("the name");
    db->UseLoginPrompt = true;
    db->Connect();
    // The channel's user was SYSDBA when the dialog was called, and its password and role were the
    // ones set above.
    EXPECT_EQ(asked, (std::vector<std::string>{"the name", "SYSDBA", "old", "OLD_ROLE"}));
    EXPECT_EQ(Mdt->Canal(1).Params.User, "MDT_USER");
    EXPECT_EQ(Mdt->Canal(1).Params.Pass, "secret");
    EXPECT_EQ(Mdt->Canal(1).Params.Role, "");
    // The channel attached with what the dialog answered; the database's own parameters stay.
    EXPECT_EQ(db->QueryValueAsStr("select trim(current_user) from rdb$database", 0), "MDT_USER");
    // The database's own connection parameters stay empty: the channel attached with the answers.
    EXPECT_EQ(db->DBParams().Count(), 0);

    db->Close();
    answer = false;
    // Refusing the dialog raises client error 7 and leaves both the database and the MDT closed.
    EXPECT_EQ(ClientCode([&] { db->Connect(); }), 7);
    EXPECT_FALSE(db->Connected());
    EXPECT_FALSE(Mdt->Connected());
}

TEST_F(FIBMDTTest, JoinedDatabasesFollowTheMDTDatabase) {
    auto a = Joined("A");
    auto b = Joined("B");
    EXPECT_EQ(Mdt->Children.size(), 2u);

    // Connecting one database connects the MDT, and every database joined to it follows: a with
    // state 2, b with state 1.
    a->Connect();
    EXPECT_EQ(a->MDTConnectState(), 2);
    EXPECT_TRUE(b->Connected());
    EXPECT_EQ(b->MDTConnectState(), 1);
    // a connected the MDT, so closing a disconnects it, and that also closes b.
    a->Close();
    EXPECT_FALSE(b->Connected());
    EXPECT_FALSE(Mdt->Connected());

    Mdt->Connect();
    EXPECT_TRUE(a->Connected());
    EXPECT_TRUE(b->Connected());
    // The MDT was connected from outside, so a's state here is 1.
    EXPECT_EQ(a->MDTConnectState(), 1);
    Mdt->Disconnect();
    EXPECT_FALSE(a->Connected());
    EXPECT_FALSE(b->Connected());

    // B leaves for another MDT database and hears only that one.
    test::TTestMDTDatabase other;
    other.AddCanal(Db->Path());
    // Moving b updates both lists of children, so b no longer follows the fixture's MDT database.
    b->SetMDTDatabase(&other);
    EXPECT_EQ(Mdt->Children.size(), 1u);
    EXPECT_EQ(other.Children.size(), 1u);
    other.Connect();
    EXPECT_TRUE(b->Connected());
    EXPECT_FALSE(a->Connected());

    // A freed MDT database closes its databases and is forgotten by them.
    a->Connect();
    // Freeing the MDT database closes a and clears its link. b belongs to the other MDT database
    // and stays connected.
    Mdt.reset();
    EXPECT_FALSE(a->Connected());
    EXPECT_EQ(a->MDTDatabase(), nullptr);
    EXPECT_TRUE(b->Connected());
    b->Close();
    // other is declared after b, so other is freed first. b leaves it now, and its empty Children
    // confirms this.
    b->SetMDTDatabase(nullptr);
    EXPECT_TRUE(other.Children.empty());
    other.Disconnect();
}

// Records the start and end callbacks of a transaction and of a link on it.
class TCallbacks : public TObject {
public:
    void Starting(TObject*) { Heard.push_back("before-start"); }
    void Started(TObject*) { Heard.push_back("after-start"); }
    void Ending(TFIBTransaction*, TTransactionAction A, bool) { Heard.push_back("before-end" + std::to_string(A)); }
    void Ended(TFIBTransaction*, TTransactionAction A, bool) { Heard.push_back("after-end" + std::to_string(A)); }
    std::vector<std::string> Heard;
};

TEST_F(FIBMDTTest, TransactionsStartAndEndThroughTheMDTByRoleWithTheUsualCallbacks) {
    const std::string params = "write\r\nconcurrency\r\nnowait\r\n";
    struct Case {
        const char* Name;
        TFIBMDTTransactionRole Role;
        bool Own;
        std::string Start;   // empty: the server starts it, the MDT hears nothing
    };
    // The expected start call shows which MDT method each role reaches and with which parameters.
    const Case cases[] = {
        {"separate", TFIBMDTTransactionRole::mtrSeparateTransaction, false, "StartTransaction(" + params + ", separate)"},
        {"shared", TFIBMDTTransactionRole::mtrAutoDefine, false, "StartTransaction(" + params + ", shared)"},
        {"own", TFIBMDTTransactionRole::mtrAutoDefine, true, "StartOwnTransaction(" + params + ")"},
        {"none", TFIBMDTTransactionRole::mtrNone, false, ""},
    };
    // IDs 1 to 4 are inserted below, one for each case, so T must start empty.
    DeleteRows();
    auto db = Joined("DB1");
    db->Connect();
    int id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Mdt->WithOwnTransaction = c.Own;
        TFIBTransaction tr;
        tr.SetDefaultDatabase(db.get());
        tr.SetMDTTransactionRole(c.Role);
        tr.TRParams().SetText(params);
        TCallbacks callbacks;
        tr.AddEvent({&callbacks, &TCallbacks::Starting}, tekBeforeStart);
        tr.AddEvent({&callbacks, &TCallbacks::Started}, tekAfterStart);
        tr.AddEndEvent({&callbacks, &TCallbacks::Ending}, tekBeforeEnd);
        tr.AddEndEvent({&callbacks, &TCallbacks::Ended}, tekAfterEnd);
        // The link is declared after callbacks, so it is freed before the object it points to.
        TFIBBase link(&callbacks);
        link.SetTransaction(&tr);
        link.OnTransactionStarting = [&](TObject*) { callbacks.Heard.push_back("link-starting"); };
        link.OnTransactionStarted = [&](TObject*) { callbacks.Heard.push_back("link-started"); };
        link.OnTransactionEnding = [&](TObject*) { callbacks.Heard.push_back("link-ending"); };
        link.OnTransactionEnded = [&](TObject*) { callbacks.Heard.push_back("link-ended"); };
        // Each case is checked only against the MDT calls that it makes itself.
        Mdt->Calls.clear();

        tr.StartTransaction();
        ASSERT_TRUE(tr.Active());
        // With no start call, the server starts the transaction alone and the transaction has no
        // MDT transaction.
        if (c.Start.empty()) {
            EXPECT_TRUE(Mdt->Calls.empty());
            EXPECT_EQ(tr.MDTTransaction(), nullptr);
        } else {
            EXPECT_EQ(Mdt->Calls, std::vector<std::string>{c.Start});
            ASSERT_NE(tr.MDTTransaction(), nullptr);
            EXPECT_EQ(tr.Handle(), tr.MDTTransaction()->Handle());
        }
        TFIBQuery q;
        q.SetDatabase(db.get());
        q.SetTransaction(&tr);
        q.SetMDTSQLExecutor(se_Server);
        q.SQL().SetText("insert into T (ID, S) values (:ID, :S)");
        q.Params().GetVar(0).SetAsInteger(++id);
        q.Params().GetVar(1).SetAsString(c.Name);
        q.ExecQuery();
        // CommitRetaining ends with action 3 and keeps the transaction active. Commit then ends it
        // with action 2.
        tr.CommitRetaining();
        EXPECT_TRUE(tr.Active());
        tr.Commit();
        EXPECT_FALSE(tr.Active());
        EXPECT_EQ(tr.MDTTransaction(), nullptr);
        if (!c.Start.empty()) {
            // Skips the start call and compares only the two ends, in order.
            EXPECT_EQ(std::vector<std::string>(Mdt->Calls.begin() + 1, Mdt->Calls.end()),
                      (std::vector<std::string>{std::string(c.Name) + ".End(3)", std::string(c.Name) + ".End(2)"}));
        }
        // The link hears of each step just outside the transaction's own callbacks:
        // "link-starting" comes before "before-start", and "link-started" comes after
        // "after-start". Each end brackets the transaction's callbacks the same way.
        EXPECT_EQ(callbacks.Heard,
                  (std::vector<std::string>{"link-starting", "before-start", "after-start", "link-started", "link-ending",
                                            "before-end3", "link-ended", "after-end3", "link-ending", "before-end2",
                                            "link-ended", "after-end2"}));
    }
    db->Close();
    // Rows written under all four roles, including the role that bypasses the MDT, are committed
    // in the database.
    EXPECT_EQ(TableRows(), (std::vector<std::string>{"1:separate", "2:shared", "3:own", "4:none"}));
}

TEST_F(FIBMDTTest, AFailedEndThroughTheMDTKeepsTheTransactionUnlessForced) {
    auto db = Joined("DB1");
    db->Connect();
    TFIBTransaction tr;
    tr.SetDefaultDatabase(db.get());
    tr.SetMDTTransactionRole(TFIBMDTTransactionRole::mtrSeparateTransaction);
    tr.StartTransaction();
    // The MDT transaction is the test's own type, so the test can make its next end fail. If it
    // were not, the cast would throw std::bad_cast.
    auto& transaction = dynamic_cast<test::TTestMDTTransaction&>(*tr.MDTTransaction());
    transaction.FailNextEnd = true;
    EXPECT_EQ(ClientCode([&] { tr.Commit(); }), 82);
    EXPECT_TRUE(tr.Active());
    // The failed commit leaves the transaction active, in state 0.
    EXPECT_EQ(tr.State(), 0);
    // Forced, the failed commit is rolled back and the transaction ends all the same.
    transaction.FailNextEnd = true;
    Mdt->Calls.clear();
    tr.EndTransaction(TACommit, true);
    EXPECT_FALSE(tr.Active());
    EXPECT_EQ(tr.MDTTransaction(), nullptr);
    // The forced end tries the commit (End(2)), which fails, and then calls End(0) before the
    // transaction ends.
    EXPECT_EQ(Mdt->Calls, (std::vector<std::string>{"separate.End(2)", "separate.End(0)"}));
    EXPECT_FALSE(transaction.InTransaction());
}

TEST_F(FIBMDTTest, AfterAServerExecuteTheMDTHearsWhatRanUnlessTheServerAloneRunsIt) {
    // The inserts use IDs 10 and 11, so T must start empty.
    DeleteRows();
    auto db = Joined("DB1");
    db->Connect();
    TFIBTransaction tr;
    tr.SetDefaultDatabase(db.get());
    tr.StartTransaction();
    struct Case {
        TMDTSQLExecutor Executor;
        int Id;
        bool Heard;
    };
    // With se_ServerAfterLocal the MDT is told what ran on the server. With se_Server it hears
    // nothing.
    for (const Case& c : {Case{se_ServerAfterLocal, 10, true}, Case{se_Server, 11, false}}) {
        SCOPED_TRACE(c.Id);
        Mdt->Calls.clear();
        TFIBQuery insert;
        insert.SetDatabase(db.get());
        insert.SetTransaction(&tr);
        insert.SetMDTSQLExecutor(c.Executor);
        insert.SQL().SetText("insert into T (ID, S, M) values (:ID, :S, :M)");
        insert.ParamByName("ID").SetAsInteger(c.Id);
        insert.ParamByName("S").SetAsString(c.Id == 10 ? "ten" : "eleven");
        insert.ParamByName("M").SetAsString("memo of " + std::to_string(c.Id));
        insert.ExecQuery();
        TFIBQuery select;
        select.SetDatabase(db.get());
        select.SetTransaction(&tr);
        select.SetMDTSQLExecutor(c.Executor);
        select.SQL().SetText("select S, M from T where ID = :ID and :OK = TRUE");
        // Prepared before the parameters are set, so the parameters are reported with the values
        // set after preparing.
        select.Prepare();
        select.ParamByName("ID").SetAsInteger(c.Id);
        select.ParamByName("OK").SetAsBoolean(true);
        select.ExecQuery();
        EXPECT_EQ(select.Fields()[1].GetAsString(), "memo of " + std::to_string(c.Id));
        // The text with its parameters marked, and their values: the blob's as its body.
        if (c.Heard)
            EXPECT_EQ(Mdt->Calls, (std::vector<std::string>{
                                      "shared.ServerExecuted(" + insert.ProcessedSQL() + " | 10,ten,memo of 10)",
                                      "shared.ServerExecuted(" + select.ProcessedSQL() + " | 10,True)"}));
        else
            EXPECT_TRUE(Mdt->Calls.empty());
    }
    tr.Commit();
    db->Close();
    EXPECT_EQ(TableRows(), (std::vector<std::string>{"10:ten", "11:eleven"}));
}

TEST_F(FIBMDTTest, TheLocalExecutorRunsAStatementInPlaceOfTheServer) {
    const TDateTime day = EncodeDate(2024, 2, 29);
    test::TLocalRows rows;
    rows.Columns = {{"LOCAL_T", "ID", "ID", mvkInteger, 0, 0, false, 0, false},
                    {"LOCAL_T", "NAME", "NAME", mvkText, 0, 20, false, 0, true},
                    {"LOCAL_T", "PRICE", "PRICE", mvkNumeric, 0, 0, false, 2, true},
                    {"LOCAL_T", "AT", "AT", mvkDateTime, 1, 0, false, 0, true}};
    rows.Aliases = {"L", "L", "L", "L"};
    rows.Rows = {{Variant(1), Variant("one"), Variant(1.25), Variant::FromDate(day)},
                 {Variant(2), Variant::Null(), Variant(2.5), Variant::FromDate(day + 1)},
                 {Variant(1), Variant("uno"), Variant::Null(), Variant::Null()}};
    rows.FilterColumn = 0;
    // The key is the statement's text without spaces and with ? in place of :ID. FilterColumn 0
    // keeps only the rows whose ID equals the parameter.
    Mdt->LocalRows["select*fromLOCAL_TwhereID=?"] = rows;
    TLocalSession session(*this, "select * from LOCAL_T where ID = :ID");
    TFIBDatabase* db = session.Db.get();
    TFIBTransaction& tr = session.Tr;
    TFIBQuery& q = session.Q;
    // With ID 1, rows one and three pass the filter and row two is skipped, so two rows are
    // fetched.
    q.ParamByName("ID").SetAsInteger(1);
    Mdt->Calls.clear();
    q.ExecQuery();

    // A local statement has no server handle, and its plan reads "MDT ".
    EXPECT_TRUE(q.RunsLocally());
    EXPECT_EQ(q.Handle(), 0u);
    EXPECT_EQ(q.Plan(), "MDT ");
    EXPECT_EQ(q.GetFieldTableAlias(2), "L");
    ASSERT_EQ(q.GetFieldCount(), 4);
    EXPECT_EQ(q.FieldByName("NAME").GetSQLType(), SQL_VARYING);
    EXPECT_EQ(q.FieldByName("NAME").GetSize(), 20);
    // PRICE has two decimals, so it is described as a 64-bit integer with scale -2. AT has sub
    // kind 1, so it is a date.
    EXPECT_EQ(q.FieldByName("PRICE").GetSQLType(), SQL_INT64);
    EXPECT_EQ(q.FieldByName("PRICE").GetScale(), -2);
    EXPECT_EQ(q.FieldByName("AT").GetSQLType(), SQL_TYPE_DATE);
    std::vector<std::string> fetched;
    for (; !q.Eof(); q.Next()) {
        const TFIBXSQLDA& f = q.Fields();
        fetched.push_back(f[0].GetAsString() + "|" + (f[1].GetIsNull() ? "null" : f[1].GetAsString()) + "|" +
                          (f[2].GetIsNull() ? "null" : f[2].GetAsString()) + "|" +
                          (f[3].GetIsNull() ? "null" : std::to_string(f[3].GetAsDateTime() - day)));
    }
    EXPECT_EQ(fetched, (std::vector<std::string>{"1|one|1.25|0.000000", "1|uno|null|null"}));
    EXPECT_EQ(q.GetRecordCount(), 2);
    q.Close();
    // The MDT gets the processed text, then the parameter value 1 at execute time, then the close.
    EXPECT_EQ(Mdt->Calls, (std::vector<std::string>{"PrepareLocal(" + q.ProcessedSQL() + ")", "Local.Execute(1)",
                                                    "Local.Close"}));

    // The executor changes only while the statement is closed.
    q.ExecQuery();
    // Changing the executor of an open statement raises client error 28 and keeps the local run.
    EXPECT_EQ(ClientCode([&] { q.SetMDTSQLExecutor(se_Server); }), 28);
    q.Close();
    // After the close the change is accepted, and it unprepares the statement.
    q.SetMDTSQLExecutor(se_Server);
    EXPECT_FALSE(q.RunsLocally());
    EXPECT_FALSE(q.Prepared());
    tr.Commit();

    // A one-row query of the internal transaction runs locally without starting it.
    Mdt->Calls.clear();
    // Field 2, PRICE, of the row with ID 2 is 2.5. The internal transaction is never started, and
    // only the execute and the close calls are checked.
    EXPECT_EQ(VarToStr(db->QueryValue("select * from LOCAL_T where ID = :ID", 2, {Variant(2)}, nullptr, true, se_Local)),
              "2.5");
    EXPECT_FALSE(db->GetInternalTransaction()->Active());
    ASSERT_EQ(Mdt->Calls.size(), 3u);
    EXPECT_EQ(Mdt->Calls[1], "Local.Execute(2)");
    EXPECT_EQ(Mdt->Calls[2], "Local.Close");
}

TEST_F(FIBMDTTest, TheTraceShowsALocalStatementAsRunByTheMDT) {
    // A channel of this test's own: test programs running side by side never meet on it.
    const std::string channel = "qnl-mdt-trace-" + std::to_string(getpid());
    SetMonitorChannelName(channel);
    // A destructor, so the default channel and the unlinking of the shared objects happen even
    // when an assertion ends the test early.
    struct TRestoreChannel {
        std::string Name;
        ~TRestoreChannel() {
            SetMonitorChannelName("FIB.SQL.MONITOR");
            shm_unlink(TSQLMonitorChannel::BlockObjectName(Name).c_str());
            shm_unlink(TSQLMonitorChannel::SyncObjectName(Name).c_str());
        }
    } restore{channel};
    test::TMonitorProcess monitor(channel, "read");
    std::string line;
    // The monitor process prints READY once it listens, so nothing traced before that is lost.
    ASSERT_TRUE(monitor.ReadLine(line, std::chrono::seconds(10)) && line == "READY") << line;

    test::TLocalRows rows;
    rows.Columns = {{"LOCAL_T", "ID", "ID", mvkInteger, 0, 0, false, 0, false}};
    rows.Rows = {{Variant(5)}};
    Mdt->LocalRows["select*fromLOCAL_T"] = rows;
    TLocalSession session(*this, "select * from LOCAL_T");
    TFIBQuery& q = session.Q;
    q.ExecQuery();
    q.Close();
    session.Tr.Commit();
    session.Db->Close();

    std::vector<std::string> texts;
    // Collects messages until the disconnect, keeping only prepare and execute entries.
    for (const test::TMessage& m : monitor.MessagesUntil("DB: [Disconnect]"))
        if (m.Category == tcPrepare || m.Category == tcExecute) texts.push_back(m.Text);
    const std::string text = "select * from LOCAL_T\r\n";
    // The trace shows the plan "MDT " and the line "MDT execute", and the reported tick count
    // equals the statement's ExecutionTime.
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "Q: [Prepare] " + text + "\r\n  Plan: MDT ",
                         "Q: [Execute] " + text + "\r\nMDT execute\r\nExecute tick count " +
                             std::to_string(q.ExecutionTime())}));
}

TEST_F(FIBMDTTest, TheLocalExecutorWithoutAnMDTDatabaseIsTheServer) {
    auto db = Attached("DB1");
    EXPECT_EQ(db->MDTConnectState(), 0);
    // Without an MDT database, se_Local runs on the server. The fixture's MDT is never called.
    EXPECT_EQ(VarToStr(db->QueryValue("select count(*) from rdb$database", 0, {}, nullptr, true, se_Local)), "1");
    EXPECT_TRUE(Mdt->Calls.empty());
}

// --- Rows of descriptor areas --------------------------------------------------------------------

TMDTVariable Var(const char* Alias, TMDTVariableKind Kind, int32_t Size = 0, uint8_t SubKind = 0, int Decimals = 0,
                 bool Fixed = false, bool Nullable = true) {
    // The relation is always "REL", and the SQL name and the alias both take Alias.
    return TMDTVariable{"REL", Alias, Alias, Kind, SubKind, Size, Fixed, Decimals, Nullable};
}

Variant Decimal(const char* Text) {
    TBcd bcd;
    // Parses the text into a BCD so that the value stays exact instead of passing through a
    // double.
    EXPECT_TRUE(TryStrToBcd(Text, bcd)) << Text;
    return Variant(bcd);
}

TEST(FIBMDTAreas, VariablesDescribeTheColumnsAndRowsGoBothWays) {
    struct Case {
        TMDTVariable Variable;
        int Type;
        int Length;
        int Scale;
        Variant Value;
        std::string Read;    // GetAsString of the loaded entry
        std::string Stored;  // VarToStr of what storing gives back
    };
    const TDateTime moment = EncodeDate(2001, 2, 3) + EncodeTime(4, 5, 6, 7);
    // Each case gives a variable, the SQL type, length and scale it should become, a value to
    // load, the text read back from the area and the text of the value stored back.
    const Case cases[] = {
        {Var("I", mvkInteger), SQL_LONG, 4, 0, Variant(int64_t{-7}), "-7", "-7"},
        {Var("F", mvkFloat), SQL_DOUBLE, 8, 0, Variant(2.5), "2.5", "2.5"},
        {Var("C", mvkText, 5, 0, 0, true), SQL_TEXT, 5, 0, Variant("ab"), "ab   ", "ab"},
        {Var("V", mvkText, 10), SQL_VARYING, 10, 0, Variant(std::u16string(u"x\u00e9")), "x\xc3\xa9", "x\xc3\xa9"},
        {Var("B", mvkText, MDTBlobTextSize), SQL_BLOB, 8, 0, Variant("a long memo"), "a long memo", "a long memo"},
        {Var("S", mvkSmallInt), SQL_SHORT, 2, 0, Variant(int16_t{300}), "300", "300"},
        {Var("TS", mvkDateTime, 0, 0), SQL_TIMESTAMP, 8, 0, Variant::FromDate(moment), "", ""},
        {Var("D", mvkDateTime, 0, 1), SQL_TYPE_DATE, 4, 0, Variant::FromDate(moment), "", ""},
        {Var("T", mvkDateTime, 0, 2), SQL_TYPE_TIME, 4, 0, Variant::FromDate(moment), "", ""},
        {Var("L", mvkInt64), SQL_INT64, 8, 0, Variant(int64_t{1} << 40), "1099511627776", "1099511627776"},
        {Var("N", mvkNumeric, 0, 0, 3), SQL_INT64, 8, -3, Variant(1.2346), "1.235", "1.235"},
        {Var("NC", mvkNumeric, 0, 0, 2), SQL_INT64, 8, -2, Variant(Currency::FromScaled(123456)), "12.35", "12.35"},
        {Var("ND", mvkNumeric), SQL_DOUBLE, 8, 0, Variant(0.5), "0.5", "0.5"},
        // Decimals go both ways without passing through a double.
        {Var("NX", mvkNumeric, 0, 0, 4), SQL_INT64, 8, -4, Decimal("12345678901234.5678"), "12345678901234.5678",
         "12345678901234.5678"},
        {Var("NR", mvkNumeric, 0, 0, 2), SQL_INT64, 8, -2, Decimal("-1.235"), "-1.24", "-1.24"},
        {Var("NW", mvkNumeric, 0, 0, 3), SQL_INT64, 8, -3, Decimal("7.5"), "7.5", "7.5"},
        // Rounded once, on the first place dropped, half away from zero; a double by its
        // shortest text, as elsewhere.
        {Var("NO", mvkNumeric, 0, 0, 2), SQL_INT64, 8, -2, Decimal("1.2349"), "1.23", "1.23"},
        {Var("NY", mvkNumeric, 0, 0, 2), SQL_INT64, 8, -2, Variant(Currency::FromScaled(-1638050)), "-163.81",
         "-163.81"},
        {Var("NZ", mvkNumeric, 0, 0, 2), SQL_INT64, 8, -2, Variant(0.285), "0.29", "0.29"},
        {Var("FD", mvkFloat), SQL_DOUBLE, 8, 0, Decimal("0.25"), "0.25", "0.25"},
        {Var("NN", mvkInteger), SQL_LONG, 4, 0, Variant::Null(), "null", "null"},
    };
    std::vector<TMDTVariable> variables;
    for (const Case& c : cases) variables.push_back(c.Variable);
    TFIBXSQLDA area(false);
    area.MDTInitByVariables(variables);
    // The record has one field per variable, and case i goes into field i.
    TMDTValueRecord row(area.Count());
    for (int i = 0; i < area.Count(); ++i) row.SetFieldValue(i, cases[i].Value);
    area.MDTLoadRecord(row);
    TMDTValueRecord back(area.Count());
    // Stores into a second record, so the values make a full round trip through the area.
    area.MDTStoreRecord(back);
    for (int i = 0; i < area.Count(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.Variable.AliasName);
        TFIBXSQLVAR& var = area[i];
        EXPECT_EQ(var.Name(), c.Variable.AliasName);
        EXPECT_EQ(var.GetRelationName(), "REL");
        EXPECT_EQ(var.GetSQLType(), c.Type);
        EXPECT_EQ(var.GetSize(), c.Length);
        EXPECT_EQ(var.GetScale(), c.Scale);
        EXPECT_TRUE(var.GetIsNullable());
        if (c.Type == SQL_TIMESTAMP || c.Type == SQL_TYPE_DATE || c.Type == SQL_TYPE_TIME) {
            const TDateTime expected = c.Type == SQL_TIMESTAMP  ? moment
                                       : c.Type == SQL_TYPE_DATE ? EncodeDate(2001, 2, 3)
                                                                 : EncodeTime(4, 5, 6, 7);
            // Each kind keeps only its part of moment: the whole timestamp, the date alone or the
            // time alone.
            EXPECT_DOUBLE_EQ(var.GetAsDateTime(), expected);
            EXPECT_EQ(back.Values()[static_cast<size_t>(i)].VarType(), varDate);
            EXPECT_DOUBLE_EQ(back.Values()[static_cast<size_t>(i)].AsDouble(), expected);
            continue;
        }
        EXPECT_EQ(var.GetIsNull() ? "null" : var.GetAsString(), c.Read);
        const Variant& stored = back.Values()[static_cast<size_t>(i)];
        EXPECT_EQ(stored.IsNull() ? "null" : VarToStr(stored), c.Stored);
    }
}

TEST(FIBMDTAreas, NamesAreCutAndMadeUniqueAndNotNullableColumnsHaveNoIndicator) {
    TFIBXSQLDA area(false);
    const std::string longName(40, 'X');
    area.MDTInitByVariables({TMDTVariable{longName, longName, "A", mvkInteger, 0, 0, false, 0, false},
                             TMDTVariable{"R", "A", "A", mvkInteger, 0, 0, false, 0, true},
                             TMDTVariable{"R", "", "", mvkInteger, 0, 0, false, 0, true}});
    // Names are cut to 32 characters.
    EXPECT_EQ(area[0].GetRelationName(), longName.substr(0, 32));
    EXPECT_EQ(area[0].GetSqlName(), longName.substr(0, 32));
    // A repeated alias "A" becomes "A1". An empty alias at index 2 becomes "F_1".
    EXPECT_EQ(area[1].Name(), "A1");
    EXPECT_EQ(area[2].Name(), "F_1");
    EXPECT_FALSE(area[0].GetIsNullable());
    // A column that is not nullable has no null indicator at all.
    EXPECT_EQ(area[0].GetXSQLVAR()->sqlind, nullptr);
}

TEST(FIBMDTAreas, WhatDoesNotFitIsClientError81) {
    const TDateTime day = EncodeDate(2020, 1, 1);
    struct Case {
        const char* Name;
        TMDTVariable Variable;
        Variant Value;
        int Fields;   // of the record
    };
    const Case cases[] = {
        {"unknown kind", Var("X", 6), Variant(1), 1},
        {"unknown date-time kind", Var("X", mvkDateTime, 0, 3), Variant(1), 1},
        {"too many decimals", Var("X", mvkNumeric, 0, 0, 19), Variant(1), 1},
        {"text longer than the column", Var("X", mvkText, 3), Variant("four"), 1},
        {"null into a column that is not nullable", Var("X", mvkInteger, 0, 0, 0, false, false), Variant::Null(), 1},
        {"date into an integer", Var("X", mvkInteger), Variant::FromDate(day), 1},
        {"floating value into text", Var("X", mvkText, 10), Variant(1.5), 1},
        {"integer into a scaled column", Var("X", mvkNumeric, 0, 0, 2), Variant(3), 1},
        {"integer beyond a small integer", Var("X", mvkSmallInt), Variant(70000), 1},
        {"decimal beyond 64 bits at the column's scale", Var("X", mvkNumeric, 0, 0, 2),
         Decimal("92233720368547758.1"), 1},
        {"floating value beyond 64 bits", Var("X", mvkInt64), Variant(1e19), 1},
        {"Boolean into an integer", Var("X", mvkInteger), Variant(true), 1},
        {"text into a date", Var("X", mvkDateTime, 0, 1), Variant("2020-01-01"), 1},
        {"record with fewer fields", Var("X", mvkInteger), Variant(1), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new area for each case, so one failure does not affect the next case.
        TFIBXSQLDA area(false);
        EXPECT_EQ(ErrorText<EFIBClientError>([&] {
                      area.MDTInitByVariables({c.Variable});
                      TMDTValueRecord row(c.Fields);
                      // With zero fields the record stays empty, and loading it must fail.
                      if (c.Fields > 0) row.SetFieldValue(0, c.Value);
                      area.MDTLoadRecord(row);
                  }),
                  "MDT. FIBXSQLDA and MDTDataRecord are incompatible");
    }
    // Storing: an array, a blob known only by an id without a statement to read it, too few fields.
    TFIBXSQLDA params(true);
    params.SetCount(1);
    // SetAsQuad gives the parameter a blob id with no statement to read the blob through.
    params[0].SetAsQuad(ISC_QUAD{1, 2});
    TMDTValueRecord one(1);
    EXPECT_EQ(ClientCode([&] { params.MDTStoreRecord(one); }), 81);
    // Changing the type to SQL_ARRAY is enough to make storing fail.
    params[0].GetXSQLVAR()->sqltype = SQL_ARRAY;
    EXPECT_EQ(ClientCode([&] { params.MDTStoreRecord(one); }), 81);
    TMDTValueRecord none;
    params[0].SetAsInteger(1);
    // A record with no fields cannot take the one parameter.
    EXPECT_EQ(ClientCode([&] { params.MDTStoreRecord(none); }), 81);
}

} // namespace
} // namespace qnl
