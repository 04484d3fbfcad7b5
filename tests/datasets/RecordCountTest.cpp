// The record count a data set reports when it asks the server for it, against real Firebird 3
// (isql's COUNT is the witness), before and after rows are deleted and inserted.
#include "datasets/pFIBDataSet.h"

#include "DataSetKit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qnl {
namespace {

// T50, and for the cases of the insert test K0... (keyed like T50) and N0... (without a key):
// 50 rows each, IDs 1 to 50.
std::string RecordCountDdl() {
    std::string ddl = "CREATE TABLE T50 (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(10));\n";
    for (int i = 0; i < 10; ++i) {
        ddl += "CREATE TABLE K" + std::to_string(i) + " (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(10));\n";
        ddl += "CREATE TABLE N" + std::to_string(i) + " (ID INTEGER, NAME VARCHAR(10));\n";
    }
    ddl += "SET TERM ^;\nEXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN\n  WHILE (I <= 50) DO BEGIN\n"
           "    INSERT INTO T50 VALUES (:I, 'row ' || :I);\n";
    for (int i = 0; i < 10; ++i)
        for (const char* t : {"K", "N"})
            ddl += std::string("    INSERT INTO ") + t + std::to_string(i) + " VALUES (:I, 'row ' || :I);\n";
    return ddl + "    I = I + 1;\n  END\nEND^\nSET TERM ;^\nCOMMIT;\n";
}

class RecordCountTest : public test::DataSetKit {
protected:
    void SetUp() override { OpenDatabase(RecordCountDdl()); }
    void TearDown() override {
        DS.reset();
        DataSetKit::TearDown();
    }
    void Open(bool Ask, bool Limited) {
        DS = NewDataSet("DS");
        DS->SetUpdateTransaction(Limited ? &Transaction : &UpdateTr);
        DS->InsertSQL().SetText("INSERT INTO T50 (ID, NAME) VALUES (?ID, ?NAME)");
        DS->DeleteSQL().SetText("DELETE FROM T50 WHERE ID = ?OLD_ID");
        DS->SetSelectSQL("SELECT ID, NAME FROM T50 ORDER BY ID");
        if (Ask) DS->SetPrepareOptions(DS->PrepareOptions() | SetOf<TpPrepareOptions>(psAskRecordCount));
        if (Limited) {
            DS->CacheModelOptions().SetBufferChunks(100);
            DS->CacheModelOptions().SetCacheModelKind(cmkLimitedBufferSize);
        }
        DS->Open();
    }

    std::unique_ptr<TpFIBDataSet> DS;
};

// Straight after open only the server's count knows how many rows there are: with it the data
// set reports them all and is sequenced (the limited model never is); without it only the rows
// fetched so far count.
TEST_F(RecordCountTest, TheServersCountIsTheRecordCountFromTheStart) {
    const std::vector<std::string> byIsql = IsqlRows("SELECT '<<' || COUNT(*) || '>>' FROM T50");
    ASSERT_EQ(byIsql, std::vector<std::string>{"50"});
    Attach();
    const struct {
        bool Ask, Limited;
        int Count;
        bool Sequenced;
    } cases[] = {
        {false, false, 1, false},
        {true, false, 50, true},
        {true, true, 50, false},
    };
    for (const auto& c : cases) {
        Open(c.Ask, c.Limited);
        const std::string where = std::string(c.Ask ? "asked" : "not asked") + (c.Limited ? ", limited" : "");
        EXPECT_EQ(DS->RecordCount(), c.Count) << where;
        EXPECT_EQ(DS->IsSequenced(), c.Sequenced) << where;
        DS.reset();
    }
}

// A deleted row no longer counts and an inserted one does, while most rows are not fetched yet.
TEST_F(RecordCountTest, DeletedAndInsertedRowsMoveTheServersCount) {
    Open(true, false);
    DS->Delete();
    EXPECT_EQ(DS->RecordCount(), 49);
    DS->Insert();
    DS->FieldByName("ID")->SetAsInteger(51);
    DS->FieldByName("NAME")->SetAsString("new");
    DS->Post();
    EXPECT_EQ(DS->RecordCount(), 50);
    EXPECT_LT(DS->CachedRecordCount(), 50);
}

// A delete read back with poRefreshAfterDelete and poRefreshDeletedRecord finds no row: the
// record leaves the view once, and the count is what isql counts; the same for cached deletes
// when they are applied.
TEST_F(RecordCountTest, ADeleteWhoseRefreshFindsNoRowIsCountedOnce) {
    for (const bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "cached" : "at once");
        if (Transaction.Active()) Transaction.Commit();   // a new snapshot sees the deletes
        Open(false, false);
        if (cached) {
            DS->Close();
            DS->SetCachedUpdates(true);
        }
        DS->SetOptions(DS->Options() | SetOf<TpFIBDsOptions>(poRefreshAfterDelete) | SetOf<TpFIBDsOptions>(poRefreshDeletedRecord));
        DS->RefreshSQL().SetText("SELECT ID, NAME FROM T50 WHERE ID = ?ID");
        DS->SetRefreshTransactionKind(tkUpdateTransaction);   // it sees the delete
        DS->Open();
        DS->FetchAll();
        const int before = DS->RecordCount();
        DS->Delete();
        DS->Delete();
        if (cached) DS->ApplyUpdatesToBase();
        UpdateTr.Commit();
        if (cached) DS->MarkCacheCommitted();
        int shown = 0;
        for (DS->First(); !DS->Eof(); DS->Next()) ++shown;
        EXPECT_EQ(DS->RecordCount(), before - 2);
        EXPECT_EQ(DS->RecordCount(), shown);
    }
    DS.reset();
    EXPECT_EQ(IsqlRows("SELECT '<<' || COUNT(*) || '>>' FROM T50"), std::vector<std::string>{"46"});
}

// A record inserted (not appended) at the first row and posted while the rest of the rows are
// still to be fetched, in a transaction that lets the open cursor reach the new row later (its
// own, or read committed once the row is committed; ORDER BY a key reaches a row of a higher
// key, a table read in its natural order a row stored at its end): walking on, and fetching the
// rest when a commit keeps the data set open, shows it once. The data set knows the row by its
// key fields, its table's primary key or the RDB$DB_KEY the insert returns, and goes on fetching
// on demand; with none of them it fetches the rest before the row is written. isql counts the
// stored rows.
TEST_F(RecordCountTest, ARecordInsertedWhileFetchingIsShownOnce) {
    enum TEnd { Walk, AutoCommit, CommitRetaining, CommitKeptOpen, CachedApply };
    const struct {
        const char* Name;
        const char* Table;
        const char* Select;
        const char* KeyFields;
        const char* Returning;
        TEnd End;
        int FetchedAfterPost;   // 2: still fetching on demand; 51: the rest fetched first
    } cases[] = {
        {"key fields, one transaction", "K0", "SELECT ID, NAME FROM K0 ORDER BY ID", "ID", "", Walk, 2},
        {"key fields, auto commit", "K1", "SELECT ID, NAME FROM K1 ORDER BY ID", "ID", "", AutoCommit, 2},
        {"key fields, commit retaining", "K2", "SELECT ID, NAME FROM K2 ORDER BY ID", "ID", "", CommitRetaining, 2},
        {"key fields, commit kept open", "K3", "SELECT ID, NAME FROM K3 ORDER BY ID", "ID", "", CommitKeptOpen, 2},
        {"key fields, cached apply", "K4", "SELECT ID, NAME FROM K4 ORDER BY ID", "ID", "", CachedApply, 2},
        {"primary key", "K5", "SELECT ID, NAME FROM K5 ORDER BY ID", "", "", Walk, 2},
        {"primary key, commit kept open", "K6", "SELECT ID, NAME FROM K6 ORDER BY ID", "", "", CommitKeptOpen, 2},
        {"row key returned", "N0", "SELECT RDB$DB_KEY, ID, NAME FROM N0", "", " RETURNING RDB$DB_KEY", Walk, 2},
        {"row key returned, auto commit", "N1", "SELECT RDB$DB_KEY, ID, NAME FROM N1", "", " RETURNING RDB$DB_KEY", AutoCommit, 2},
        {"row key not returned", "N5", "SELECT RDB$DB_KEY, ID, NAME FROM N5", "", "", Walk, 51},
        {"no key", "N2", "SELECT ID, NAME FROM N2", "", "", Walk, 51},
        {"no key, commit kept open", "N3", "SELECT ID, NAME FROM N3", "", "", CommitKeptOpen, 51},
        {"no key, cached apply", "N4", "SELECT ID, NAME FROM N4", "", "", CachedApply, 51},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Transaction.TRParams().SetText("write\nread_committed\nrec_version\nnowait");
        UpdateTr.TRParams().SetText("write\nread_committed\nrec_version\nnowait");
        DS = NewDataSet("DS");
        const bool oneTransaction = c.End != AutoCommit;
        DS->SetUpdateTransaction(oneTransaction ? &Transaction : &UpdateTr);
        DS->AutoCommit = c.End == AutoCommit;
        DS->SetCachedUpdates(c.End == CachedApply);
        if (c.End == CommitKeptOpen) DS->SetOptions(DS->Options() | SetOf<TpFIBDsOptions>(poDontCloseAfterEndTransaction));
        DS->AutoUpdateOptions().SetKeyFields(c.KeyFields);
        DS->InsertSQL().SetText(std::string("INSERT INTO ") + c.Table + " (ID, NAME) VALUES (?ID, ?NAME)" + c.Returning);
        DS->SetSelectSQL(c.Select);
        DS->Open();
        ASSERT_EQ(DS->CachedRecordCount(), 1);
        DS->First();
        DS->Insert();
        DS->FieldByName("ID")->SetAsInteger(100);
        DS->FieldByName("NAME")->SetAsString("new");
        DS->Post();
        EXPECT_EQ(DS->CachedRecordCount(), c.FetchedAfterPost);
        if (c.End == CachedApply) {
            DS->ApplyUpdatesToBase();
            Transaction.CommitRetaining();
            DS->MarkCacheCommitted();
        }
        if (c.End == CommitRetaining) Transaction.CommitRetaining();
        if (c.End == CommitKeptOpen) Transaction.Commit();
        int shown = 0, inserted = 0;
        for (DS->First(); !DS->Eof(); DS->Next()) {
            ++shown;
            if (DS->FieldByName("ID")->AsInteger() == 100) ++inserted;
        }
        EXPECT_EQ(shown, 51);
        EXPECT_EQ(inserted, 1);
        EXPECT_EQ(DS->RecordCount(), 51);
        DS.reset();
        for (TFIBTransaction* tr : {&Transaction, &UpdateTr})
            if (tr->Active()) tr->Commit();
    }
    std::string select;
    for (const auto& c : cases)
        select += std::string("SELECT '<<") + c.Table + " ' || COUNT(*) || ' ' || SUM(IIF(ID = 100, 1, 0)) || '>>' FROM " +
                  c.Table + ";\n";
    std::vector<std::string> expected;
    for (const auto& c : cases) expected.push_back(std::string(c.Table) + " 51 1");
    EXPECT_EQ(IsqlRows(select), expected);
}

// A cached insert not applied yet is not on the server: a row of its key the cursor reaches
// later is another one, and shows beside it.
TEST_F(RecordCountTest, ACachedInsertNotAppliedHidesNoRow) {
    Transaction.TRParams().SetText("write\nread_committed\nrec_version\nnowait");
    DS = NewDataSet("DS");
    DS->SetUpdateTransaction(&Transaction);
    DS->SetCachedUpdates(true);
    DS->AutoUpdateOptions().SetKeyFields("ID");
    DS->InsertSQL().SetText("INSERT INTO T50 (ID, NAME) VALUES (?ID, ?NAME)");
    DS->SetSelectSQL("SELECT ID, NAME FROM T50 ORDER BY ID");
    DS->Open();
    DS->Insert();
    DS->FieldByName("ID")->SetAsInteger(30);
    DS->FieldByName("NAME")->SetAsString("mine");
    DS->Post();
    std::vector<std::string> named30;
    int shown = 0;
    for (DS->First(); !DS->Eof(); DS->Next()) {
        ++shown;
        if (DS->FieldByName("ID")->AsInteger() == 30) named30.push_back(DS->FieldByName("NAME")->AsString());
    }
    EXPECT_EQ(shown, 51);
    EXPECT_EQ(named30, (std::vector<std::string>{"mine", "row 30"}));
    DS->CancelUpdates();
    DS.reset();
    Transaction.Commit();
    EXPECT_EQ(IsqlRows("SELECT '<<' || COUNT(*) || ' ' || MAX(IIF(ID = 30, NAME, '')) || '>>' FROM T50"),
              std::vector<std::string>{"50 row 30"});
}

} // namespace
} // namespace qnl
