// A locally sorted data set that keeps its order while records are edited, inserted and
// deleted (poKeepSorting), and the sorted search over it, against real Firebird 3: deleted and
// filtered-out records stay in the cache, hidden, among the shown ones. After the changes are
// committed the shown order is isql's ORDER BY of the rows.
#include "datasets/pFIBDataSet.h"

#include "DataSetKit.h"
#include "client/fib.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace qnl {
namespace {

using Rows = std::vector<std::string>;

// Tables P0 to P<Count - 1>, each with rows 1 to 8 where Q = 10 x ID.
std::string Tables(int Count) {
    std::string ddl;
    for (int t = 0; t < Count; ++t) {
        const std::string table = "P" + std::to_string(t);
        ddl += "CREATE TABLE " + table + " (ID INTEGER NOT NULL PRIMARY KEY, Q INTEGER);\n";
        for (int id = 1; id <= 8; ++id)
            ddl += "INSERT INTO " + table + " VALUES (" + std::to_string(id) + ", " + std::to_string(id * 10) + ");\n";
    }
    return ddl + "COMMIT;\n";
}

class SortedEditTest : public test::DataSetKit {
protected:
    void TearDown() override {
        DS.reset();
        DataSetKit::TearDown();
    }
    void OpenP(const std::string& Table, bool Cached) {
        DS = NewDataSet("DS");
        DS->SetOptions(DS->Options() | SetOf<TpFIBDsOptions>(poKeepSorting));
        DS->SetUpdateTransaction(&UpdateTr);
        DS->SetCachedUpdates(Cached);
        DS->UpdateSQL().SetText("UPDATE " + Table + " SET Q = ?Q WHERE ID = ?OLD_ID");
        DS->InsertSQL().SetText("INSERT INTO " + Table + " (ID, Q) VALUES (?ID, ?Q)");
        DS->DeleteSQL().SetText("DELETE FROM " + Table + " WHERE ID = ?OLD_ID");
        DS->SetSelectSQL("SELECT ID, Q FROM " + Table + " ORDER BY ID");
        DS->Open();
    }
    int CurrentId() { return DS->FieldByName("ID")->AsInteger(); }
    // The IDs of the shown records, first to last.
    std::string Shown() {
        std::string ids;
        for (DS->First(); !DS->Eof(); DS->Next()) ids += " " + DS->FieldByName("ID")->AsString();
        return ids;
    }

    // Orders holds one "SELECT '<<table|' || ID || '>>' FROM table ... ORDER BY ..." per table;
    // answers, per table in their order, "table: id id ..." as isql orders them.
    Rows IsqlOrders(const std::string& Orders, int Count) {
        Rows ordered(static_cast<size_t>(Count));
        for (const std::string& row : IsqlRows(Orders)) {
            const size_t bar = row.find('|');
            std::string& ids = ordered[std::stoul(row.substr(1, bar - 1))];
            ids += (ids.empty() ? row.substr(0, bar) + ":" : "") + " " + row.substr(bar + 1);
        }
        return ordered;
    }

    std::unique_ptr<TpFIBDataSet> DS;
};

// Each step edits (E<id>=<q>), deletes (D<id>) or inserts (I<id>=<q>) a record; a posted record
// that stays shown stays current. The shown order then is isql's order of the committed rows
// (the filter as a WHERE).
TEST_F(SortedEditTest, PostedRecordsTakeTheirSortedPlaceAmongHiddenOnes) {
    struct Case {
        const char* Steps;
        bool Cached;
        const char* Filter;
        std::vector<bool> Ascending;   // Q once per entry
    };
    const Case cases[] = {
        {"I100=45 I101=65 D8 I102=80", false, "", {true}},
        {"D6 I100=65 E5=62", false, "", {false}},
        {"D8 D2 E1=75", true, "", {true}},
        {"D2 D8 E1=75 I100=20", true, "", {false}},
        {"I100=50 I101=35 E2=50 E4=15", false, "Q <> 50", {false}},
        {"E8=55 I100=25", false, "", {false, true}},
    };
    const int count = static_cast<int>(std::size(cases));
    OpenDatabase(Tables(count));
    Rows shown(static_cast<size_t>(count));
    std::string orders;   // isql's order of each case's table
    for (int t = 0; t < count; ++t) {
        const Case& c = cases[t];
        SCOPED_TRACE(c.Steps + std::string(c.Cached ? " cached " : " ") + c.Filter);
        const std::string table = "P" + std::to_string(t);
        OpenP(table, c.Cached);
        if (*c.Filter) {
            DS->SetFilterText(c.Filter);
            DS->SetFiltered(true);
        }
        std::vector<TSortElement> fields(c.Ascending.size(), std::string("Q"));
        DS->DoSortEx(fields, c.Ascending);
        std::istringstream steps(c.Steps);
        for (std::string step; steps >> step;) {
            const int id = std::stoi(step.substr(1));
            const size_t is = step.find('=');
            const int q = is == std::string::npos ? 0 : std::stoi(step.substr(is + 1));
            if (step[0] == 'I') {
                DS->Insert();
                DS->FieldByName("ID")->SetAsInteger(id);
            } else {
                DS->Locate("ID", Variant(int32_t(id)), 0);
                ASSERT_EQ(CurrentId(), id) << step;
            }
            if (step[0] == 'D') {
                DS->Delete();
                continue;
            }
            if (step[0] == 'E') DS->Edit();
            DS->FieldByName("Q")->SetAsInteger(q);
            DS->Post();
            const bool shown = *c.Filter == 0 || q != 50;
            EXPECT_EQ(CurrentId() == id, shown) << step;
        }
        if (c.Cached) DS->ApplyUpdatesToBase();
        UpdateTr.Commit();
        shown[static_cast<size_t>(t)] = table + ":" + Shown();
        orders += "SELECT '<<" + table + "|' || ID || '>>' FROM " + table + (*c.Filter ? " WHERE " : "") + c.Filter +
                  " ORDER BY Q" + (c.Ascending[0] ? "" : " DESC") + ";\n";
    }
    DS.reset();
    const Rows ordered = IsqlOrders(orders, count);
    EXPECT_EQ(shown, ordered);
}

// Cached updates: an apply whose read back brings another user's sort value moves the applied
// record to its sorted place, and it stays current, also where its old place now holds a
// record the filter hides (the filter tests each record by its own values). Under AutoCommit
// the post applies; otherwise ApplyUpdatesToBase does.
TEST_F(SortedEditTest, AnAppliedRecordMovedByTheReadBackStaysCurrentUnderAFilter) {
    OpenDatabase(Tables(2) + "ALTER TABLE P0 ADD N INTEGER;\nALTER TABLE P1 ADD N INTEGER;\nCOMMIT;\n");
    UpdateTr.TRParams().SetText("write\nread_committed\nrec_version\nnowait");
    for (const bool autoCommit : {false, true}) {
        SCOPED_TRACE(autoCommit ? "AutoCommit" : "ApplyUpdatesToBase");
        const std::string table = autoCommit ? "P1" : "P0";
        DS = NewDataSet("DS");
        DS->SetOptions(DS->Options() | SetOf<TpFIBDsOptions>(poKeepSorting));
        DS->SetUpdateTransaction(&UpdateTr);
        DS->SetRefreshTransactionKind(tkUpdateTransaction);
        DS->SetCachedUpdates(true);
        DS->AutoCommit = autoCommit;
        DS->UpdateSQL().SetText("UPDATE " + table + " SET N = ?N WHERE ID = ?OLD_ID");
        DS->RefreshSQL().SetText("SELECT ID, Q, N FROM " + table + " WHERE ID = ?ID");
        DS->SetSelectSQL("SELECT ID, Q, N FROM " + table + " ORDER BY ID");
        DS->Open();
        DS->SetFilterText("Q <> 70");
        DS->SetFiltered(true);
        DS->DoSortEx({"Q"}, {true});
        // Read back, ID 8 goes first; its old place, the last, is hidden ID 7's then.
        RunElsewhere("UPDATE " + table + " SET Q = 5 WHERE ID = 8");
        DS->Locate("ID", Variant(int32_t(8)), 0);
        ASSERT_EQ(CurrentId(), 8);
        DS->Edit();
        DS->FieldByName("N")->SetAsInteger(1);
        DS->Post();
        if (!autoCommit) DS->ApplyUpdatesToBase();
        EXPECT_EQ(CurrentId(), 8);
        EXPECT_EQ(DS->FieldByName("Q")->AsInteger(), 5);
        EXPECT_EQ(Shown(), " 8 1 2 3 4 5 6");
        if (UpdateTr.Active()) UpdateTr.Commit();
        DS.reset();
    }
}

// The sorted search answers the shown record nearest its start in its direction, never a
// deleted one of the same value, nor one behind its start.
TEST_F(SortedEditTest, TheSortedSearchFindsOnlyShownRecordsInItsDirection) {
    OpenDatabase(Tables(1) + "UPDATE P0 SET Q = Q - 10 WHERE ID IN (3, 6); COMMIT;");
    OpenP("P0", false);   // 1:10 2:20 3:20 4:40 5:50 6:50 7:70 8:80
    for (int id : {2, 6}) {
        DS->Locate("ID", Variant(int32_t(id)), 0);
        DS->Delete();
    }
    struct Case {
        bool Ascending;
        int From, Q;
        TLocateExDirection Direction;
        int Found;   // 0: none, the cursor stays
    };
    const Case cases[] = {
        {true, 1, 20, ldFirst, 3}, {true, 1, 50, ldNext, 5},  {true, 5, 50, ldNext, 0},  {true, 8, 50, ldPrior, 5},
        {true, 4, 20, ldPrior, 3}, {true, 1, 10, ldPrior, 0}, {true, 3, 20, ldNext, 0},  {true, 7, 20, ldPrior, 3},
        {false, 8, 10, ldPrior, 0}, {false, 8, 50, ldNext, 5}, {false, 3, 50, ldPrior, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Ascending) + " " + std::to_string(c.From) + " " + std::to_string(c.Q) + " " +
                     std::to_string(c.Direction));
        DS->DoSortEx({"Q"}, {c.Ascending});
        DS->Locate("ID", Variant(int32_t(c.From)), 0);
        const bool found = DS->ExtLocate("Q", {Variant(int32_t(c.Q))}, lxSortedSearch, false, c.Direction, false);
        EXPECT_EQ(found, c.Found != 0);
        EXPECT_EQ(CurrentId(), c.Found != 0 ? c.Found : c.From);
    }
    UpdateTr.Commit();
}

// A protected edit reads the row again as it begins: another user's commit moved the record in
// the sort and out of the filter, the only record it showed, so the view empties. The record's
// old values are then the ones read again, and the post (the sort value cleared) places it by what
// it posted, with or without the refresh after the post: after the filter goes the order is
// isql's ORDER BY of the committed rows.
TEST_F(SortedEditTest, APostAfterTheReReadHidItTakesItsSortedPlace) {
    const struct {
        bool Cached;
        bool RefreshAfterPost;
        bool Ascending;
    } cases[] = {
        {false, false, false},
        {false, false, true},
        {false, true, false},
        {true, false, false},
    };
    const int count = static_cast<int>(std::size(cases));
    std::string ddl = Tables(count);
    for (int t = 0; t < count; ++t)
        ddl += "ALTER TABLE P" + std::to_string(t) + " ADD R INTEGER;\nCOMMIT;\nUPDATE P" + std::to_string(t) + " SET R = ID;\n";
    OpenDatabase(ddl + "COMMIT;\n");
    UpdateTr.TRParams().SetText("write\nread_committed\nrec_version\nnowait");
    Rows shown;
    std::string orders;
    for (int t = 0; t < count; ++t) {
        const auto& c = cases[t];
        const std::string table = "P" + std::to_string(t);
        SCOPED_TRACE(table + (c.Cached ? " cached" : "") + (c.RefreshAfterPost ? " refresh after post" : "") +
                     (c.Ascending ? " ascending" : " descending"));
        DS = NewDataSet("DS");
        DS->SetUpdateTransaction(&UpdateTr);
        DS->SetCachedUpdates(c.Cached);
        TpFIBDsOptions options = DS->Options() | SetOf<TpFIBDsOptions>(poKeepSorting) | SetOf<TpFIBDsOptions>(poProtectedEdit);
        if (!c.RefreshAfterPost) options &= static_cast<TpFIBDsOptions>(~SetOf<TpFIBDsOptions>(poRefreshAfterPost));
        DS->SetOptions(options);
        TAutoUpdateOptions& au = DS->AutoUpdateOptions();
        au.AutoReWriteSqls = true;
        au.CanChangeSQLs = true;
        au.SetUpdateTableName(table);
        au.SetKeyFields("ID");
        DS->SetSelectSQL("SELECT ID, Q, R FROM " + table);
        DS->Open();
        DS->SetFilterText("R = 2");
        DS->SetFiltered(true);
        DS->DoSortEx({"Q"}, {c.Ascending});
        RunElsewhere("UPDATE " + table + " SET Q = 55, R = 0 WHERE ID = 2");
        ASSERT_EQ(CurrentId(), 2);
        DS->Edit();
        EXPECT_EQ(DS->FieldByName("Q")->AsString(), "55");
        EXPECT_EQ(VarToStr(DS->FieldByName("Q")->OldValue()), "55");
        DS->FieldByName("Q")->Clear();
        DS->Post();
        DS->SetFiltered(false);
        if (c.Cached) DS->ApplyUpdatesToBase();
        UpdateTr.Commit();
        shown.push_back(table + ":" + Shown());
        orders += "SELECT '<<" + table + "|' || ID || '>>' FROM " + table + " ORDER BY Q" + (c.Ascending ? "" : " DESC") + ";\n";
        DS.reset();
    }
    const Rows ordered = IsqlOrders(orders, count);
    EXPECT_EQ(shown, ordered);
}

} // namespace
} // namespace qnl
