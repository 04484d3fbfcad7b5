// Edits whose update transaction ends before they are seen again, against real Firebird 3: a
// protected edit re-read under a local sort and a filter, the refresh after a post through the
// read transaction, edits repeated after a rollback, and a key changed in the limited cache.
// Another user's commits come through a second attachment; what the server holds is read back
// with isql.
#include "datasets/pFIBDataSet.h"

#include "DataSetKit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qnl {
namespace {

using test::ErrorOf;
using Rows = std::vector<std::string>;

// L has 30 rows for the limited cache.
std::string TransactionEditDdl() {
    std::string ddl = test::SmallTablesDdl({"T0", "T1", "T2", "T3"}) + "CREATE TABLE L (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(10));\n";
    for (int id = 1; id <= 30; ++id) ddl += "INSERT INTO L VALUES (" + std::to_string(id) + ", 'r" + std::to_string(id) + "');\n";
    return ddl + "COMMIT;\n";
}

class TransactionEditTest : public test::SmallTableKit {
protected:
    void SetUp() override { OpenDatabase(TransactionEditDdl()); }
    // Not cached, the read transaction read-only; the refresh reads through the read
    // transaction unless RefreshInUpdate.
    TpFIBDataSet& OpenT(const std::string& Table, TpFIBDsOptions Add = 0, bool OnlyModified = false, bool RefreshInUpdate = true) {
        Transaction.TRParams().SetText("read\nread_committed\nrec_version\nnowait");
        return OpenTable(Table, false, Add, OnlyModified, RefreshInUpdate);
    }
    std::string Current() { return DS->FieldByName("ID")->AsString() + " " + DS->FieldByName("V")->AsString() + " " + DS->FieldByName("N")->AsString(); }
};

// A protected edit under a local sort and a filter, of a row another user changed so that it
// no longer passes the filter: the edit stays on the record the user edits.
TEST_F(TransactionEditTest, AProtectedEditStaysOnItsRecordWhenTheReReadMovesIt) {
    OpenT("T0", SetOf<TpFIBDsOptions>(poProtectedEdit) | SetOf<TpFIBDsOptions>(poKeepSorting));
    DS->DoSortEx({std::string("N")}, {false});
    DS->SetFilterText("N > 0");
    DS->SetFiltered(true);
    Locate(1);
    RunElsewhere("UPDATE T0 SET N = -1 WHERE ID = 1");
    DS->Edit();
    EXPECT_EQ(Current(), "1 a -1");
    DS->FieldByName("V")->SetAsString("mine");
    DS->Post();
    UpdateTr.Commit();
    EXPECT_EQ(ServerRows({"T0"}), (Rows{"T0 1|mine|-1", "T0 2|b|20", "T0 3|c|30"}));
}

// After a post and a rollback the record shows what the row holds and is no longer marked:
// the next protected edit locks it and reads another user's commit first. The same where the
// post wrote nothing (only modified fields, the value set the one read): the rollback ends the
// lock all the same.
TEST_F(TransactionEditTest, AProtectedEditProtectsAfterARollback) {
    const struct {
        const char* Table;
        bool OnlyModified;
        const char* Value;   // set in the rolled-back edit
    } cases[] = {{"T0", false, "gone"}, {"T3", true, "b"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Table);
        const std::string table = c.Table;
        OpenT(table, SetOf<TpFIBDsOptions>(poProtectedEdit), c.OnlyModified);
        Locate(2);
        DS->Edit();
        DS->FieldByName("V")->SetAsString(c.Value);
        DS->Post();
        ASSERT_TRUE(UpdateTr.Active());
        UpdateTr.Rollback();
        EXPECT_EQ(Current(), "2 b 20");
        EXPECT_EQ(DS->UpdateStatus(), usUnmodified);
        RunElsewhere("UPDATE " + table + " SET V = 'other' WHERE ID = 2");
        DS->Edit();
        EXPECT_EQ(Current(), "2 other 20");
        DS->FieldByName("N")->SetAsInteger(22);
        DS->Cancel();
        EXPECT_EQ(Current(), "2 other 20");
        DS->Edit();
        DS->FieldByName("N")->SetAsInteger(22);
        DS->Post();
        UpdateTr.Commit();
    }
    EXPECT_EQ(ServerRows({"T0", "T3"}), (Rows{"T0 1|a|10", "T0 2|other|22", "T0 3|c|30", "T3 1|a|10", "T3 2|other|22", "T3 3|c|30"}));
}

// The refresh after a post through the read transaction, which cannot see the update
// transaction's uncommitted rows: the record keeps what was posted, a later full update does
// not write the old values back, and a posted insert stays in view.
TEST_F(TransactionEditTest, TheRefreshAfterAPostShowsWhatWasPosted) {
    OpenT("T0", SetOf<TpFIBDsOptions>(poRefreshDeletedRecord), false, false);
    Locate(1);
    DS->Edit();
    DS->FieldByName("V")->SetAsString("posted");
    DS->Post();
    EXPECT_EQ(Current(), "1 posted 10");
    DS->Edit();
    DS->FieldByName("N")->SetAsInteger(11);
    DS->Post();
    DS->Append();
    DS->FieldByName("ID")->SetAsInteger(4);
    DS->FieldByName("V")->SetAsString("new");
    DS->FieldByName("N")->SetAsInteger(40);
    DS->Post();
    EXPECT_EQ(Current(), "4 new 40");
    DS->Refresh();
    EXPECT_EQ(Current(), "4 new 40");
    UpdateTr.Commit();
    EXPECT_EQ(ServerRows({"T0"}), (Rows{"T0 1|posted|11", "T0 2|b|20", "T0 3|c|30", "T0 4|new|40"}));
}

// The same through an update object, the data set's only statement of the kind, posted or
// applied from the cache: the object writes in the update transaction, and the refresh after it
// sees that write.
TEST_F(TransactionEditTest, TheRefreshAfterAnUpdateObjectsWriteShowsWhatWasPosted) {
    for (const bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "applied from the cache" : "posted");
        const std::string table = cached ? "T2" : "T1";
        Transaction.TRParams().SetText("read\nread_committed\nrec_version\nnowait");
        UpdateTr.TRParams().SetText("write\nread_committed\nrec_version\nnowait");
        DS = NewDataSet("DS");
        DS->SetUpdateTransaction(&UpdateTr);
        DS->SetCachedUpdates(cached);
        DS->SetSelectSQL("SELECT ID, V, N FROM " + table);
        DS->RefreshSQL().SetText("SELECT ID, V, N FROM " + table + " WHERE ID = ?ID");
        TpFIBUpdateObject object(&Form);
        object.SQL().SetText("UPDATE " + table + " SET V = ?V, N = ?N WHERE ID = ?OLD_ID");
        object.SetKindUpdate(ukModify);
        object.SetDataSet(DS.get());
        DS->Open();
        Locate(1);
        for (const auto& [field, value] : {std::pair<const char*, const char*>{"V", "posted"}, {"N", "11"}}) {
            DS->Edit();
            DS->FieldByName(field)->SetAsString(value);
            DS->Post();
            if (cached) DS->ApplyUpdatesToBase();
        }
        EXPECT_EQ(Current(), "1 posted 11");
        UpdateTr.Commit();
        if (cached) DS->MarkCacheCommitted();
        EXPECT_EQ(ServerRows({table}), (Rows{table + " 1|posted|11", table + " 2|b|20", table + " 3|c|30"}));
        Attach();
    }
}

// Only modified fields: an edit posted and rolled back, then made again, is written again.
TEST_F(TransactionEditTest, AnEditRepeatedAfterARollbackIsWritten) {
    OpenT("T0", 0, true);
    Locate(3);
    for (int round = 0; round < 2; ++round) {
        DS->Edit();
        DS->FieldByName("V")->SetAsString("again");
        DS->Post();
        if (round == 0) UpdateTr.Rollback();
    }
    UpdateTr.Commit();
    EXPECT_EQ(ServerRows({"T0"}), (Rows{"T0 1|a|10", "T0 2|b|20", "T0 3|again|30"}));
}

// One transaction that reads and writes, the data set kept open at its end: a reopen reads the
// rows as the transaction wrote them, and a rollback brings back what the server holds (a row
// inserted before or after the reopen leaves the view); an edit made again is written.
TEST_F(TransactionEditTest, ARollbackBringsBackWhatWasWrittenBeforeAReopen) {
    struct Case {
        const char* Table;
        bool OnlyModified;
        int Id;            // the row edited before the reopen
        const char* Set;   // its field V, or "ID" set to 9
        const char* Shown; // the record after the rollback
        Rows Server;
    };
    const std::vector<Case> cases = {
        {"T0", true, 3, "again", "3 c 30", {"T0 1|a|10", "T0 2|b|20", "T0 3|again|30"}},
        {"T1", false, 3, "again", "3 c 30", {"T1 1|a|10", "T1 2|b|20", "T1 3|again|30"}},
        {"T2", true, 2, "ID", "2 b 20", {"T2 1|a|10", "T2 2|again|20", "T2 3|c|30"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Table);
        if (!Database.Connected()) Database.Open();
        Transaction.TRParams().SetText("write\nread_committed\nrec_version\nnowait");
        DS = NewDataSet("DS");
        DS->SetUpdateTransaction(&Transaction);
        DS->SetOptions(DS->Options() | SetOf<TpFIBDsOptions>(poDontCloseAfterEndTransaction));
        TAutoUpdateOptions& au = DS->AutoUpdateOptions();
        au.AutoReWriteSqls = true;
        au.CanChangeSQLs = true;
        au.SetUpdateTableName(c.Table);
        au.SetKeyFields("ID");
        au.SetUpdateOnlyModifiedFields(c.OnlyModified);
        DS->SetSelectSQL(std::string("SELECT ID, V, N FROM ") + c.Table + " ORDER BY ID");
        Transaction.StartTransaction();
        DS->Open();
        Locate(c.Id);
        DS->Edit();
        if (std::string(c.Set) == "ID") DS->FieldByName("ID")->SetAsInteger(9);
        else DS->FieldByName("V")->SetAsString(c.Set);
        DS->Post();
        DS->Append();
        DS->FieldByName("ID")->SetAsInteger(7);
        DS->Post();
        DS->Close();
        DS->Open();
        DS->Insert();
        DS->FieldByName("ID")->SetAsInteger(8);
        DS->Post();
        Transaction.Rollback();
        ASSERT_TRUE(DS->Active());
        for (int gone : {7, 8, 9}) EXPECT_FALSE(DS->Locate("ID", Variant(int32_t(gone)), 0)) << gone;
        Locate(c.Id);
        EXPECT_EQ(Current(), c.Shown);
        EXPECT_EQ(DS->RecordCount(), 3);
        EXPECT_EQ(ErrorOf([&] {
                      DS->Edit();
                      DS->FieldByName("V")->SetAsString("again");
                      DS->Post();
                  }),
                  "no error");
        Transaction.Commit();
        DS.reset();
    }
    std::vector<std::string> tables;
    Rows expected;
    for (const Case& c : cases) {
        tables.push_back(c.Table);
        expected.insert(expected.end(), c.Server.begin(), c.Server.end());
    }
    EXPECT_EQ(ServerRows(tables), expected);
}

// The limited cache, generated statements: a record whose key the post changed stays current,
// and the next delete removes it, not its neighbour.
TEST_F(TransactionEditTest, TheLimitedCacheKeepsARecordWhoseKeyChanged) {
    DS = NewDataSet("DS");
    DS->SetUpdateTransaction(&Transaction);
    TAutoUpdateOptions& au = DS->AutoUpdateOptions();
    au.AutoReWriteSqls = true;
    au.CanChangeSQLs = true;
    au.SetUpdateTableName("L");
    au.SetKeyFields("ID");
    DS->SetSelectSQL("SELECT ID, V FROM L ORDER BY ID");
    DS->CacheModelOptions().SetBufferChunks(10);
    DS->CacheModelOptions().SetCacheModelKind(cmkLimitedBufferSize);
    DS->Open();
    ASSERT_TRUE(DS->Locate("ID", Variant(int32_t(5)), 0));
    DS->Edit();
    DS->FieldByName("ID")->SetAsInteger(1000);
    DS->Post();
    EXPECT_EQ(DS->FieldByName("ID")->AsInteger(), 1000);
    DS->Delete();
    Transaction.Commit();
    DS.reset();
    Rows ids = IsqlRows("SELECT '<<' || LIST(ID, ' ') || '>>' FROM (SELECT ID FROM L ORDER BY ID)");
    std::string expected;
    for (int id = 1; id <= 30; ++id)
        if (id != 5) expected += (expected.empty() ? "" : " ") + std::to_string(id);
    EXPECT_EQ(ids, Rows{expected});
}

} // namespace
} // namespace qnl
