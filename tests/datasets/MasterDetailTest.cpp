// The master-detail link against the Firebird examples' employee database (and two tables of
// our own): the detail's rows equal isql's for every master row, it reopens only when the key
// changes, waits for the master to stand still, and keeps every key's type.
#include "datasets/pFIBDataSet.h"

#include "DataSetKit.h"
#include "client/fib.h"
#include "fixtures/ScriptFixtures.h"
#include "platform/MainThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace qnl {
namespace {

// Tables of our own beside the examples' data: BOOLEAN, NUMERIC(18,4) and NUMERIC(18,6) keys (the
// last a float field whose values have more digits than a double).
const char* const KeyTables = R"(
CREATE TABLE BM (K BOOLEAN, N NUMERIC(18,4), TS TIMESTAMP, T TIME, N6 NUMERIC(18,6));
CREATE TABLE BD (ID INTEGER, K BOOLEAN, N NUMERIC(18,4), TS TIMESTAMP, T TIME, N6 NUMERIC(18,6));
COMMIT;
INSERT INTO BM VALUES (TRUE, 12345678901234.5678, '2020-01-01 10:00:00.1234', '10:00:00.1234', 123456789012.345678);
INSERT INTO BM VALUES (FALSE, -0.0001, '1900-02-28 23:59:59.9999', '23:59:59.9999', -0.000001);
INSERT INTO BM VALUES (NULL, NULL, NULL, NULL, NULL);
INSERT INTO BD VALUES (1, TRUE, 12345678901234.5678, '2020-01-01 10:00:00.1234', '10:00:00.1234', 123456789012.345678);
INSERT INTO BD VALUES (2, TRUE, 12345678901234.5677, '2020-01-01 10:00:00.1233', '10:00:00.1233', 123456789012.345677);
INSERT INTO BD VALUES (3, FALSE, -0.0001, '1900-02-28 23:59:59.9999', '23:59:59.9999', -0.000001);
INSERT INTO BD VALUES (4, FALSE, 0, '1900-02-28 23:59:59.9998', '23:59:59.9998', 0);
INSERT INTO BD VALUES (5, NULL, NULL, NULL, NULL, NULL);
COMMIT;
)";

// Pumps the main thread's loop for Ms milliseconds.
void Pump(int Ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
    while (std::chrono::steady_clock::now() < end) PumpMainThread(10);
}

class MasterDetailTest : public test::DataSetKit {
protected:
    // The database is only read (an edit is cancelled): one for the suite.
    static void SetUpTestSuite() {
        std::string why;
        const std::string script = test::EmployeeScript(why);
        if (script.empty()) {
            Missing = why;
            return;
        }
        Shared = new test::TempDatabase(test::CompleteScript{script});
        std::string output;
        if (test::RunSql(*Shared, KeyTables, output) != 0) throw std::runtime_error(output);
        // isql's employees of each department, and the departments under each head.
        for (const std::string& r : test::QueryRows(
                 *Shared, "SELECT '<<' || DEPT_NO || ':' || EMP_NO || '>>' FROM EMPLOYEE ORDER BY DEPT_NO, EMP_NO"))
            IsqlEmployees[r.substr(0, 3)].push_back(r.substr(4));
        for (const std::string& r : test::QueryRows(
                 *Shared, "SELECT '<<' || HEAD_DEPT || ':' || DEPT_NO || '>>' FROM DEPARTMENT ORDER BY DEPT_NO"))
            IsqlChildren[r.substr(0, 3)].push_back(r.substr(4));
    }
    static void TearDownTestSuite() {
        delete Shared;
        Shared = nullptr;
    }
    void SetUp() override {
        if (!Shared) GTEST_SKIP() << Missing;
        Attach(Shared->Path());
        Master = NewDataSet("Master");
        Source.SetDataSet(Master.get());
    }
    void TearDown() override {
        Detail.reset();
        Source.SetDataSet(nullptr);
        Master.reset();
        DataSetKit::TearDown();
    }
    void OpenMaster(const std::string& Select) {
        Master->SetSelectSQL(Select);
        Master->Open();
    }
    // A detail on the master's source; Opens counts its opens.
    void MakeDetail(const std::string& Select, TDetailConditions Conditions = 0) {
        Detail = NewDataSet("Detail");
        Detail->SetSelectSQL(Select);
        Detail->SetDetailConditions(Conditions);
        Detail->SetDataSource(&Source);
        Detail->AfterOpen = [this](TDataSet*) { ++Opens; };
    }
    // The values of Field in the data set's rows (none when it is closed).
    static std::vector<std::string> Rows(TDataSet& DS, const char* Field) {
        std::vector<std::string> values;
        if (!DS.Active()) return values;
        for (DS.First(); !DS.Eof(); DS.Next()) values.push_back(DS.FieldByName(Field)->AsString());
        return values;
    }
    std::string Key(TDataSet& DS) { return DS.FieldByName("DEPT_NO")->AsString(); }

    static inline test::TempDatabase* Shared = nullptr;
    static inline std::string Missing;
    static inline std::map<std::string, std::vector<std::string>> IsqlEmployees, IsqlChildren;
    std::unique_ptr<TpFIBDataSet> Master;
    std::unique_ptr<TpFIBDataSet> Detail;
    TDataSource Source;
    int Opens = 0;
};

TEST_F(MasterDetailTest, DetailRowsAreIsqlsForEveryMasterRow) {
    OpenMaster("SELECT DEPT_NO, DEPARTMENT, HEAD_DEPT FROM DEPARTMENT ORDER BY DEPT_NO");
    for (const char* where : {"DEPT_NO = :DEPT_NO", "DEPT_NO = ?MAS_DEPT_NO"}) {
        MakeDetail(std::string("SELECT EMP_NO FROM EMPLOYEE WHERE ") + where + " ORDER BY EMP_NO");
        Master->First();
        Detail->Open();
        int masters = 0;
        for (Master->First(); !Master->Eof(); Master->Next(), ++masters)
            EXPECT_EQ(Rows(*Detail, "EMP_NO"), IsqlEmployees[Key(*Master)]) << where << " " << Key(*Master);
        EXPECT_EQ(masters, 21);
        EXPECT_EQ(Opens, masters) << where;   // its own open, then one per move to another key
        Opens = 0;
        Detail.reset();
    }
    // A NULL master value links to no row, never to the rows whose column is NULL.
    MakeDetail("SELECT DEPT_NO FROM DEPARTMENT WHERE HEAD_DEPT = :HEAD_DEPT ORDER BY DEPT_NO");
    Detail->Open();
    int nullHeads = 0;
    for (Master->First(); !Master->Eof(); Master->Next()) {
        const bool null = Master->FieldByName("HEAD_DEPT")->IsNull();
        nullHeads += null;
        EXPECT_EQ(Rows(*Detail, "DEPT_NO"),
                  null ? std::vector<std::string>{} : IsqlChildren[Master->FieldByName("HEAD_DEPT")->AsString()])
            << Key(*Master);
    }
    EXPECT_EQ(nullHeads, 1);
}

TEST_F(MasterDetailTest, SameKeyDoesNotReopenAndScrollsWaitForTheMaster) {
    OpenMaster("SELECT EMP_NO, DEPT_NO FROM EMPLOYEE ORDER BY DEPT_NO, EMP_NO");
    MakeDetail("SELECT DEPT_NO, DEPARTMENT FROM DEPARTMENT WHERE DEPT_NO = :DEPT_NO");
    Detail->Open();
    // The first department with two employees: the second of them has the same key.
    auto shared = std::find_if(IsqlEmployees.begin(), IsqlEmployees.end(), [](const auto& E) { return E.second.size() > 1; });
    ASSERT_NE(shared, IsqlEmployees.end());
    ASSERT_TRUE(Master->Locate("EMP_NO", Variant(shared->second[0]), 0));
    Opens = 0;
    Master->Next();
    EXPECT_EQ(Opens, 0);
    ASSERT_TRUE(Master->Locate("EMP_NO", Variant(IsqlEmployees.rbegin()->second[0]), 0));
    EXPECT_EQ(Opens, 1);
    EXPECT_EQ(Key(*Detail), Key(*Master));

    // With the wait, ten scrolls reopen the detail once, after the master stood still.
    Detail->SetDetailConditions(SetOf<TDetailConditions>(dcWaitEndMasterScroll));
    EXPECT_TRUE(InSet(Detail->DetailConditions(), dcWaitEndMasterScroll));
    const std::string before = Key(*Detail);
    Opens = 0;
    for (int i = 0; i < 10; ++i) {
        if (i % 2 == 0) Master->First();
        else Master->Last();
    }
    EXPECT_EQ(Opens, 0);
    EXPECT_EQ(Key(*Detail), before);   // not yet
    Pump(static_cast<int>(Detail->EndScrollInterval) + 400);
    EXPECT_EQ(Opens, 1);
    EXPECT_EQ(Key(*Detail), Key(*Master));
    // An edit of the detail first finishes a refresh that still waits.
    Master->First();
    EXPECT_EQ(Opens, 1);
    Detail->UpdateSQL().SetText("UPDATE DEPARTMENT SET DEPARTMENT = ?DEPARTMENT WHERE DEPT_NO = ?OLD_DEPT_NO");
    Detail->Edit();
    EXPECT_EQ(Opens, 2);
    EXPECT_EQ(Key(*Detail), Key(*Master));
    Detail->Cancel();
    Detail->SetDetailConditions(0);
    EXPECT_FALSE(InSet(Detail->DetailConditions(), dcWaitEndMasterScroll));

    // OnEndScroll fires once after a series of scrolls.
    int endScrolls = 0;
    Master->SetOnEndScroll([&](TObject*) { ++endScrolls; });
    for (int i = 0; i < 5; ++i) Master->Prior();
    EXPECT_EQ(endScrolls, 0);
    Pump(Master->EndScrollInterval + 400);
    EXPECT_EQ(endScrolls, 1);
}

TEST_F(MasterDetailTest, MasterCloseAndForcedOpen) {
    OpenMaster("SELECT DEPT_NO FROM DEPARTMENT ORDER BY DEPT_NO");
    for (const bool ignore : {false, true}) {
        MakeDetail("SELECT EMP_NO FROM EMPLOYEE WHERE DEPT_NO = :DEPT_NO ORDER BY EMP_NO",
                   ignore ? SetOf<TDetailConditions>(dcIgnoreMasterClose) : 0);
        Detail->Open();
        Master->Close();
        EXPECT_EQ(Detail->Active(), ignore);
        Master->Open();
        Detail.reset();
    }
    for (const bool force : {false, true}) {
        MakeDetail("SELECT EMP_NO FROM EMPLOYEE WHERE DEPT_NO = :DEPT_NO ORDER BY EMP_NO",
                   force ? SetOf<TDetailConditions>(dcForceOpen) : 0);
        Master->Close();
        Master->Open();   // the master opens on 000
        EXPECT_EQ(Detail->Active(), force);
        EXPECT_EQ(Rows(*Detail, "EMP_NO"), force ? IsqlEmployees[Key(*Master)] : std::vector<std::string>{});
        Detail.reset();
    }
}

TEST_F(MasterDetailTest, DetailRefreshRefreshesTheMasterWhenAsked) {
    Master->RefreshSQL().SetText("SELECT DEPT_NO, DEPARTMENT FROM DEPARTMENT WHERE DEPT_NO = ?DEPT_NO");
    // The master re-reads what the update transaction changed (rolled back at the end).
    Master->SetUpdateTransaction(&UpdateTr);
    Master->SetRefreshTransactionKind(tkUpdateTransaction);
    OpenMaster("SELECT DEPT_NO, DEPARTMENT FROM DEPARTMENT ORDER BY DEPT_NO");
    const std::string dept = Key(*Master);
    const std::string name = Master->FieldByName("DEPARTMENT")->AsString();
    UpdateTr.StartTransaction();
    TFIBQuery rename;
    rename.SetDatabase(&Database);
    rename.SetTransaction(&UpdateTr);
    rename.SQL().SetText("UPDATE DEPARTMENT SET DEPARTMENT = 'Renamed' WHERE DEPT_NO = '" + dept + "'");
    rename.ExecQuery();
    for (const bool force : {false, true}) {
        MakeDetail("SELECT EMP_NO, DEPT_NO FROM EMPLOYEE WHERE DEPT_NO = :DEPT_NO ORDER BY EMP_NO",
                   force ? SetOf<TDetailConditions>(dcForceMasterRefresh) : 0);
        Detail->RefreshSQL().SetText("SELECT EMP_NO, DEPT_NO FROM EMPLOYEE WHERE EMP_NO = ?EMP_NO");
        Detail->Open();
        ASSERT_FALSE(Detail->IsEmpty());
        Detail->Refresh();
        EXPECT_EQ(Master->FieldByName("DEPARTMENT")->AsString(), force ? "Renamed" : name);
        EXPECT_EQ(Key(*Master), dept);
        Detail.reset();
    }
}

// A detail's delete refreshes the master with dcForceMasterRefresh, but not under cached updates
// (nothing reached the server). Each case renames the master's row first and deletes a row of
// its own.
TEST_F(MasterDetailTest, ADetailDeleteRefreshesTheMasterWhenAsked) {
    Master->RefreshSQL().SetText("SELECT DEPT_NO, DEPARTMENT FROM DEPARTMENT WHERE DEPT_NO = ?DEPT_NO");
    Master->SetUpdateTransaction(&UpdateTr);
    Master->SetRefreshTransactionKind(tkUpdateTransaction);
    OpenMaster("SELECT DEPT_NO, DEPARTMENT FROM DEPARTMENT WHERE DEPT_NO IN "
               "(SELECT DEPT_NO FROM PROJ_DEPT_BUDGET GROUP BY DEPT_NO HAVING COUNT(*) >= 3) ORDER BY DEPT_NO");
    const std::string dept = Key(*Master);
    UpdateTr.StartTransaction();
    TFIBQuery rename;
    rename.SetDatabase(&Database);
    rename.SetTransaction(&UpdateTr);
    rename.SQL().SetText("UPDATE DEPARTMENT SET DEPARTMENT = ?NAME WHERE DEPT_NO = ?DEPT");
    const struct {
        TDetailConditions Conditions;
        bool Cached, Refreshed;
    } cases[] = {{0, false, false}, {SetOf<TDetailConditions>(dcForceMasterRefresh), false, true},
                 {SetOf<TDetailConditions>(dcForceMasterRefresh), true, false}};
    int i = 0;
    for (const auto& c : cases) {
        const std::string label = "Renamed " + std::to_string(++i);
        SCOPED_TRACE(label);
        rename.Params().ByName("NAME")->SetAsString(label);
        rename.Params().ByName("DEPT")->SetAsString(dept);
        rename.ExecQuery();
        const std::string shown = Master->FieldByName("DEPARTMENT")->AsString();
        MakeDetail("SELECT FISCAL_YEAR, PROJ_ID, DEPT_NO FROM PROJ_DEPT_BUDGET WHERE DEPT_NO = :DEPT_NO "
                   "ORDER BY FISCAL_YEAR, PROJ_ID",
                   c.Conditions);
        Detail->SetUpdateTransaction(&UpdateTr);
        Detail->SetCachedUpdates(c.Cached);
        Detail->DeleteSQL().SetText("DELETE FROM PROJ_DEPT_BUDGET WHERE FISCAL_YEAR = ?OLD_FISCAL_YEAR AND "
                                    "PROJ_ID = ?OLD_PROJ_ID AND DEPT_NO = ?OLD_DEPT_NO");
        Detail->Open();
        Detail->MoveBy(i - 1);   // the detail reads in its own transaction: the rows deleted before are there
        ASSERT_FALSE(Detail->Eof());
        Detail->Delete();
        EXPECT_EQ(Master->FieldByName("DEPARTMENT")->AsString(), c.Refreshed ? label : shown);
        EXPECT_EQ(Key(*Master), dept);
        Detail.reset();
    }
}

// A master under cached updates with a pending edit of its record: a detail's delete with
// dcForceMasterRefresh leaves the edit, and the master's apply writes it.
TEST_F(MasterDetailTest, ADetailDeleteKeepsTheMastersPendingCachedEdit) {
    Master->RefreshSQL().SetText("SELECT DEPT_NO, DEPARTMENT FROM DEPARTMENT WHERE DEPT_NO = ?DEPT_NO");
    Master->UpdateSQL().SetText("UPDATE DEPARTMENT SET DEPARTMENT = ?DEPARTMENT WHERE DEPT_NO = ?OLD_DEPT_NO");
    Master->SetUpdateTransaction(&UpdateTr);
    Master->SetRefreshTransactionKind(tkUpdateTransaction);
    Master->SetCachedUpdates(true);
    OpenMaster("SELECT DEPT_NO, DEPARTMENT FROM DEPARTMENT WHERE DEPT_NO IN "
               "(SELECT DEPT_NO FROM PROJ_DEPT_BUDGET GROUP BY DEPT_NO HAVING COUNT(*) >= 3) ORDER BY DEPT_NO");
    const std::string dept = Key(*Master);
    Master->Edit();
    Master->FieldByName("DEPARTMENT")->SetAsString("Pending name");
    Master->Post();
    MakeDetail("SELECT FISCAL_YEAR, PROJ_ID, DEPT_NO FROM PROJ_DEPT_BUDGET WHERE DEPT_NO = :DEPT_NO "
               "ORDER BY FISCAL_YEAR, PROJ_ID",
               SetOf<TDetailConditions>(dcForceMasterRefresh));
    Detail->SetUpdateTransaction(&UpdateTr);
    Detail->DeleteSQL().SetText("DELETE FROM PROJ_DEPT_BUDGET WHERE FISCAL_YEAR = ?OLD_FISCAL_YEAR AND "
                                "PROJ_ID = ?OLD_PROJ_ID AND DEPT_NO = ?OLD_DEPT_NO");
    Detail->Open();
    Detail->Delete();
    EXPECT_EQ(Master->FieldByName("DEPARTMENT")->AsString(), "Pending name");
    EXPECT_TRUE(Master->UpdatesPending());
    Master->ApplyUpdatesToBase();
    // What the update transaction now holds; the suite's database stays as it was.
    EXPECT_EQ(Database.QueryValueAsStr("SELECT DEPARTMENT FROM DEPARTMENT WHERE DEPT_NO = '" + dept + "'", 0, {},
                                       &UpdateTr),
              "Pending name");
    Detail.reset();
    UpdateTr.Rollback();
}

TEST_F(MasterDetailTest, BooleanScaledAndTimeKeysKeepTheirTypes) {
    OpenMaster("SELECT K, N, TS, T, N6 FROM BM ORDER BY N NULLS LAST");
    const struct {
        const char* Where;
        std::vector<std::vector<std::string>> PerMaster;   // rows for -0.0001, 12345678901234.5678, NULL
    } links[] = {
        {"K = :K", {{"3", "4"}, {"1", "2"}, {}}},
        {"N = ?MAS_N", {{"3"}, {"1"}, {}}},
        {"K = :K AND N = :N", {{"3"}, {"1"}, {}}},
        {"TS = :TS", {{"3"}, {"1"}, {}}},
        {"T = ?MAS_T", {{"3"}, {"1"}, {}}},
        {"N6 = :N6", {{"3"}, {"1"}, {}}},
        {"N6 = ?MAS_N6", {{"3"}, {"1"}, {}}},
    };
    for (const auto& link : links) {
        MakeDetail(std::string("SELECT ID FROM BD WHERE ") + link.Where + " ORDER BY ID");
        Detail->Open();
        size_t row = 0;
        for (Master->First(); !Master->Eof(); Master->Next(), ++row)
            EXPECT_EQ(Rows(*Detail, "ID"), link.PerMaster.at(row)) << link.Where << " row " << row;
        Detail.reset();
    }
}

// A cached detail with generated statements under a master with generated statements, over
// tables of their own: masters 1 to 3, details 11, 12 of 1, 21, 22 of 2 and 31 of 3.
const char* const LinkedTables = R"(
CREATE TABLE M (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(10));
CREATE TABLE D (ID INTEGER NOT NULL PRIMARY KEY, M_ID INTEGER, V VARCHAR(10));
COMMIT;
)";
const char* const LinkedRows[] = {
    "DELETE FROM D", "DELETE FROM M",
    "INSERT INTO M VALUES (1, 'one')", "INSERT INTO M VALUES (2, 'two')", "INSERT INTO M VALUES (3, 'three')",
    "INSERT INTO D VALUES (11, 1, 'a')", "INSERT INTO D VALUES (12, 1, 'b')", "INSERT INTO D VALUES (21, 2, 'c')",
    "INSERT INTO D VALUES (22, 2, 'd')", "INSERT INTO D VALUES (31, 3, 'e')",
};

class CachedDetailTest : public test::DataSetKit {
protected:
    void TearDown() override {
        Detail.reset();
        Source.SetDataSet(nullptr);
        Master.reset();
        DataSetKit::TearDown();
    }
    void SetUp() override { OpenDatabase(LinkedTables); }
    // The tables' rows as at first; the master on record 2, the detail showing its rows.
    void OpenLinked(TDetailConditions Conditions = 0) {
        Detail.reset();
        Source.SetDataSet(nullptr);
        Master.reset();
        for (TFIBTransaction* tr : {&Transaction, &UpdateTr})
            if (tr->Active()) tr->Rollback();
        UpdateTr.StartTransaction();
        for (const char* sql : LinkedRows) UpdateTr.ExecSQLImmediate(sql);
        UpdateTr.Commit();
        Master = Generated("Master", "M", "SELECT ID, NAME FROM M ORDER BY ID");
        Master->Open();
        Source.SetDataSet(Master.get());
        Detail = Generated("Detail", "D", "SELECT ID, M_ID, V FROM D WHERE M_ID = :ID ORDER BY ID");
        Detail->SetCachedUpdates(true);
        Detail->SetDetailConditions(Conditions);
        Detail->SetDataSource(&Source);
        Detail->Open();
        ASSERT_TRUE(Master->Locate("ID", Variant(2), {}));
    }
    std::unique_ptr<TpFIBDataSet> Generated(const std::string& Name, const std::string& Table, const std::string& Select) {
        auto ds = NewDataSet(Name);
        ds->SetUpdateTransaction(&UpdateTr);
        TAutoUpdateOptions& au = ds->AutoUpdateOptions();
        au.AutoReWriteSqls = true;
        au.CanChangeSQLs = true;
        au.SetUpdateTableName(Table);
        au.SetKeyFields("ID");
        ds->SetSelectSQL(Select);
        return ds;
    }
    // ID=V of the detail's rows.
    static std::string Shown(TDataSet& DS) {
        std::string shown;
        if (!DS.Active()) return shown;
        for (DS.First(); !DS.Eof(); DS.Next())
            shown += (shown.empty() ? "" : " ") + DS.FieldByName("ID")->AsString() + "=" + DS.FieldByName("V")->AsString();
        return shown;
    }
    // ID=V of every row of D the server holds, through an attachment of its own.
    std::string Server() {
        TFIBDatabase other;
        other.SetDBName(Db->Path());
        other.ConnectParams().SetUserName("SYSDBA");
        other.Open();
        const std::string rows =
            other.QueryValueAsStr("SELECT LIST(ID || '=' || V, ' ') FROM (SELECT ID, V FROM D ORDER BY ID)", 0);
        other.Close();
        return rows;
    }

    std::unique_ptr<TpFIBDataSet> Master;
    std::unique_ptr<TpFIBDataSet> Detail;
    TDataSource Source;
};

// The master's moves away from its record while the detail holds a change posted to its cache
// are refused: the master stays, the change stays and its apply writes it; then the move goes
// through. Without a pending change the master moves as before.
TEST_F(CachedDetailTest, AMasterMoveNeverDropsTheDetailsPendingChanges) {
    enum Change { None, EditRow, InsertRow };
    const struct {
        const char* Move;
        Change Pending;
        TDetailConditions Conditions;
    } cases[] = {
        {"Next", EditRow, 0},   {"Prior", EditRow, 0},      {"First", EditRow, 0},
        {"Last", EditRow, 0},   {"Locate", EditRow, 0},     {"GotoBookmark", EditRow, 0},
        {"Insert", EditRow, 0}, {"Delete", InsertRow, 0},   {"Next", InsertRow, 0},
        {"Next", EditRow, SetOf<TDetailConditions>(dcWaitEndMasterScroll)},
        {"PostKey", EditRow, 0}, {"PostKey", InsertRow, 0},
        {"Next", None, 0},      {"Delete", None, 0},        {"PostKey", None, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Move) + (c.Pending == EditRow ? ", edit" : c.Pending == InsertRow ? ", insert" : ", none") +
                     (c.Conditions ? ", wait" : ""));
        OpenLinked(c.Conditions);
        Master->Next();
        const TBookmark third = Master->GetBookmark();
        Master->Prior();
        if (c.Conditions) Pump(static_cast<int>(Detail->EndScrollInterval) + 400);
        auto move = [&] {
            const std::string m = c.Move;
            if (m == "Next") Master->Next();
            else if (m == "Prior") Master->Prior();
            else if (m == "First") Master->First();
            else if (m == "Last") Master->Last();
            else if (m == "Locate") Master->Locate("ID", Variant(3), {});
            else if (m == "GotoBookmark") Master->GotoBookmark(third);
            else if (m == "Insert") Master->Insert();
            else if (m == "Delete") Master->Delete();
            else {   // the record's key changes, which the detail takes
                Master->Edit();
                Master->FieldByName("ID")->SetAsInteger(5);
                Master->Post();
            }
        };
        std::string expected = "11=a 12=b 21=c 22=d 31=e";
        if (c.Pending == EditRow) {
            ASSERT_TRUE(Detail->Locate("ID", Variant(21), {}));
            Detail->Edit();
            Detail->FieldByName("V")->SetAsString("C");
            Detail->Post();
            expected = "11=a 12=b 21=C 22=d 31=e";
        } else if (c.Pending == InsertRow) {
            Detail->Insert();
            Detail->FieldByName("ID")->SetAsInteger(25);
            Detail->FieldByName("M_ID")->SetAsInteger(2);
            Detail->FieldByName("V")->SetAsString("n");
            Detail->Post();
            expected = "11=a 12=b 21=c 22=d 25=n 31=e";
        }
        const std::string shown = Shown(*Detail);
        if (c.Pending != None) {
            EXPECT_EQ(test::ErrorOf(move), "Form1.Detail holds 1 change not applied, which following its master "
                                           "Form1.Master would drop: apply or cancel it first");
            // A refused post leaves the master's edit as it was.
            EXPECT_EQ(Master->State(), std::string(c.Move) == "PostKey" ? dsEdit : dsBrowse);
            Master->Cancel();
            EXPECT_EQ(Master->FieldByName("ID")->AsInteger(), 2);
            EXPECT_TRUE(Detail->UpdatesPending());
            EXPECT_EQ(Shown(*Detail), shown);
            Detail->ApplyUpdatesToBase();
            UpdateTr.Commit();
            Detail->MarkCacheCommitted();
            EXPECT_EQ(Server(), expected);
        }
        // Nothing pending: the move goes through and the detail follows.
        EXPECT_EQ(test::ErrorOf(move), "no error");
        if (c.Conditions) Pump(static_cast<int>(Detail->EndScrollInterval) + 400);
        const bool inserting = Master->State() == dsInsert;
        EXPECT_TRUE(inserting || Master->FieldByName("ID")->AsInteger() != 2);
        if (!inserting) {
            const int id = Master->FieldByName("ID")->AsInteger();
            EXPECT_EQ(Shown(*Detail), id == 1 ? "11=a 12=b" : id == 3 ? "31=e" : "") << id;
        }
        if (inserting) Master->Cancel();
        if (UpdateTr.Active()) UpdateTr.Commit();
    }
}

// A detail of the detail follows the master's moves too: its pending change refuses them.
TEST_F(CachedDetailTest, TheDetailOfADetailKeepsItsChangesToo) {
    OpenLinked();
    auto sub = Generated("Sub", "D", "SELECT ID, M_ID, V FROM D WHERE ID = :ID");
    sub->SetCachedUpdates(true);
    sub->SetDetailConditions(SetOf<TDetailConditions>(dcForceOpen));   // open again after its master's reopen
    TDataSource detailSource;
    detailSource.SetDataSet(Detail.get());
    sub->SetDataSource(&detailSource);
    sub->Open();
    ASSERT_EQ(Shown(*sub), "21=c");
    sub->Edit();
    sub->FieldByName("V")->SetAsString("C");
    sub->Post();
    EXPECT_EQ(test::ErrorOf([&] { Master->Next(); }),
              "Form1.Sub holds 1 change not applied, which following its master Form1.Detail would drop: "
              "apply or cancel it first");
    EXPECT_EQ(Master->FieldByName("ID")->AsInteger(), 2);
    EXPECT_EQ(Shown(*sub), "21=C");
    sub->ApplyUpdatesToBase();
    UpdateTr.Commit();
    sub->MarkCacheCommitted();
    EXPECT_EQ(Server(), "11=a 12=b 21=C 22=d 31=e");
    Master->Next();
    EXPECT_EQ(Shown(*sub), "31=e");
    sub.reset();
}

// A master that reads its rows again with its controls disabled and lands on another record
// (its own was deleted elsewhere) has moved before anything could refuse: the detail keeps its pending change and
// its rows, says why it did not follow, and the master goes on scrolling; once the change is
// applied the detail follows the master's next move.
TEST_F(CachedDetailTest, AMasterThatLostItsRecordLeavesTheDetailsChange) {
    Transaction.TRParams().SetText("read_committed\nrec_version\nnowait");
    OpenLinked();
    ASSERT_TRUE(Detail->Locate("ID", Variant(21), {}));
    Detail->Edit();
    Detail->FieldByName("V")->SetAsString("C");
    Detail->Post();
    RunElsewhere("DELETE FROM M WHERE ID = 2");
    EXPECT_EQ(test::ErrorOf([&] { Master->FullRefresh(); }),
              "Form1.Detail holds 1 change not applied, which following its master Form1.Master would drop: "
              "apply or cancel it first");
    EXPECT_EQ(Master->FieldByName("ID")->AsInteger(), 1);
    EXPECT_TRUE(Detail->UpdatesPending());
    EXPECT_EQ(Shown(*Detail), "21=C 22=d");
    Detail->ApplyUpdatesToBase();
    UpdateTr.Commit();
    Detail->MarkCacheCommitted();
    EXPECT_EQ(Server(), "11=a 12=b 21=C 22=d 31=e");
    int scrolls = 0;
    Master->AfterScroll = [&](TDataSet*) { ++scrolls; };
    Master->Next();
    EXPECT_EQ(scrolls, 1);
    EXPECT_EQ(Master->FieldByName("ID")->AsInteger(), 3);
    EXPECT_EQ(Shown(*Detail), "31=e");
}

// The master's close, reopen, open after a close its detail ignored, and every change of its
// filter that moves its view are refused while a detail they would close or reopen (or a detail
// of that one) holds a change posted to its cache: nothing changes, the master stays open on its
// record with its filter, the detail keeps its change and its apply writes it. Then the same
// operation goes through and the detail follows the master's record (or closes with it).
TEST_F(CachedDetailTest, AMasterReopenOrFilterNeverDropsTheDetailsPendingChanges) {
    const auto ignoreClose = SetOf<TDetailConditions>(dcIgnoreMasterClose);
    const struct {
        const char* Operation;
        TDetailConditions Conditions;
        bool SubHoldsTheChange;   // a detail of the detail holds it
        int MasterAfter;          // the master's record once it goes through; 0: closed
        const char* DetailAfter;  // the detail's rows then; "-": closed
    } cases[] = {
        {"CloseOpen", 0, false, 1, "-"},
        {"Close", 0, false, 0, "-"},
        {"Close", 0, true, 0, "-"},
        {"CloseOpen", ignoreClose, false, 1, "11=a 12=b"},
        {"OpenAfterIgnoredClose", ignoreClose, false, 1, "11=a 12=b"},
        {"Filter", 0, false, 1, "11=a 12=b"},
        {"Filter", 0, true, 1, "11=a 12=b"},
        {"Filtered", 0, false, 1, "11=a 12=b"},
        {"Unfiltered", 0, false, 2, "21=C 22=d"},   // its record stays shown: it stays
        {"FilterOptions", 0, false, 1, "11=a 12=b"},
    };
    for (const auto& c : cases) {
        const std::string op = c.Operation;
        SCOPED_TRACE(op + (c.Conditions ? ", ignoring the close" : "") + (c.SubHoldsTheChange ? ", sub" : ""));
        OpenLinked(c.Conditions);
        std::unique_ptr<TpFIBDataSet> sub;
        TDataSource detailSource;
        if (c.SubHoldsTheChange) {
            sub = Generated("Sub", "D", "SELECT ID, M_ID, V FROM D WHERE ID = :ID");
            sub->SetCachedUpdates(true);
            detailSource.SetDataSet(Detail.get());
            sub->SetDataSource(&detailSource);
            sub->Open();
        }
        // Each operation from a state where it changes the view (the master stands on 2).
        if (op == "Filter") {
            Master->SetFiltered(true);   // no filter yet: nothing hidden
        } else if (op == "Filtered") {
            Master->SetFilterText("ID <> 2");
        } else if (op == "Unfiltered") {
            Master->SetFilterText("ID > 1");
            Master->SetFiltered(true);
        } else if (op == "FilterOptions") {
            Master->SetFilterText("NAME <> 'TWO'");
            Master->SetFiltered(true);
        } else if (op == "OpenAfterIgnoredClose") {
            Master->Close();   // nothing pending yet
        }
        auto run = [&] {
            if (op == "CloseOpen") Master->CloseOpen(false);
            else if (op == "Close") Master->Close();
            else if (op == "OpenAfterIgnoredClose") Master->Open();
            else if (op == "Filter") Master->SetFilterText("ID <> 2");
            else if (op == "Filtered") Master->SetFiltered(true);
            else if (op == "Unfiltered") Master->SetFiltered(false);
            else Master->SetFilterOptions(foCaseInsensitive);
        };
        TpFIBDataSet& holder = sub ? *sub : *Detail;
        if (!sub) {
            ASSERT_TRUE(Detail->Locate("ID", Variant(21), {}));
        }
        holder.Edit();
        holder.FieldByName("V")->SetAsString("C");
        holder.Post();
        const std::string filter = Master->Filter();
        const bool filtered = Master->Filtered();
        // (A move of the detail itself would be refused while its detail holds the change.)
        const std::string shown = sub ? "" : Shown(*Detail);
        EXPECT_EQ(test::ErrorOf(run), std::string("Form1.") + (sub ? "Sub" : "Detail") +
                                          " holds 1 change not applied, which following its master Form1." +
                                          (sub ? "Detail" : "Master") + " would drop: apply or cancel it first");
        EXPECT_EQ(Master->Active(), op != "OpenAfterIgnoredClose");
        if (Master->Active()) {
            EXPECT_EQ(Master->FieldByName("ID")->AsInteger(), 2);
        }
        EXPECT_EQ(Master->Filter(), filter);
        EXPECT_EQ(Master->Filtered(), filtered);
        EXPECT_EQ(Master->FilterOptions(), 0);
        EXPECT_TRUE(holder.UpdatesPending());
        EXPECT_EQ(sub ? Shown(*sub) : Shown(*Detail), sub ? "21=C" : shown);
        holder.ApplyUpdatesToBase();
        if (UpdateTr.Active()) UpdateTr.Commit();
        holder.MarkCacheCommitted();
        EXPECT_EQ(Server(), "11=a 12=b 21=C 22=d 31=e");
        // Nothing pending: it goes through, and the detail follows.
        EXPECT_EQ(test::ErrorOf(run), "no error");
        EXPECT_EQ(Master->Active() ? Master->FieldByName("ID")->AsInteger() : 0, c.MasterAfter);
        EXPECT_EQ(Detail->Active() ? Shown(*Detail) : "-", c.DetailAfter);
        sub.reset();
    }
}

// The ends that cannot be refused (the master freed, its read transaction ended, its connection
// closed) close the detail with it and drop its change without raising; a data set closed (or
// opened again) has no pending work, and an apply then writes nothing.
// A master whose filter hides every record shows none: its fields are null, and its detail
// shows the rows of no record (as the detail's SELECT with a null key gives none), not those
// of the last record the filter read; the rows come back with the master's records.
TEST_F(CachedDetailTest, AMasterThatShowsNoRecordGivesItsDetailNoRows) {
    for (const char* filter : {"ID > 5", "NAME = 'none'"}) {
        SCOPED_TRACE(filter);
        OpenLinked();
        ASSERT_EQ(Shown(*Detail), "21=c 22=d");
        Master->SetFilterText(filter);
        Master->SetFiltered(true);
        EXPECT_TRUE(Master->IsEmpty());
        EXPECT_TRUE(Master->FieldByName("ID")->IsNull());
        EXPECT_EQ(Shown(*Detail), "");
        Master->SetFiltered(false);
        EXPECT_EQ(Master->FieldByName("ID")->AsInteger(), 1);
        EXPECT_EQ(Shown(*Detail), "11=a 12=b");
    }
}

TEST_F(CachedDetailTest, AClosedDataSetHasNoPendingWork) {
    for (const char* how : {"Close", "CloseOpen", "MasterFreed", "Commit", "Disconnect"}) {
        const std::string h = how;
        SCOPED_TRACE(h);
        if (!Database.Connected()) Database.Open();
        OpenLinked();
        ASSERT_TRUE(Detail->Locate("ID", Variant(21), {}));
        Detail->Edit();
        Detail->FieldByName("V")->SetAsString("C");
        Detail->Post();
        ASSERT_TRUE(Detail->UpdatesPending());
        const std::string error = test::ErrorOf([&] {
            if (h == "Close") Detail->Close();
            else if (h == "CloseOpen") Detail->CloseOpen(false);
            else if (h == "MasterFreed") Master.reset();
            else if (h == "Commit") Transaction.Commit();
            else Database.Close();
        });
        EXPECT_EQ(error, "no error");
        if (h != "MasterFreed") {
            EXPECT_EQ(Detail->Active(), h == "CloseOpen");
        }
        EXPECT_FALSE(Detail->UpdatesPending());
        if (Database.Connected()) {
            EXPECT_EQ(test::ErrorOf([&] { Detail->ApplyUpdatesToBase(); }), "no error");
            EXPECT_FALSE(Detail->UpdatesPending());
            if (UpdateTr.Active()) UpdateTr.Commit();
        }
        EXPECT_EQ(Server(), "11=a 12=b 21=c 22=d 31=e");
    }
}

} // namespace
} // namespace qnl
