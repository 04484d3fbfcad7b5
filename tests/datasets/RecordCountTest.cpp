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

const char* const Ddl = R"(
CREATE TABLE T50 (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(10));
SET TERM ^;
EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN
  WHILE (I <= 50) DO BEGIN INSERT INTO T50 VALUES (:I, 'row ' || :I); I = I + 1; END
END^
SET TERM ;^
COMMIT;
)";

class RecordCountTest : public test::DataSetKit {
protected:
    void SetUp() override { OpenDatabase(Ddl); }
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

} // namespace
} // namespace qnl
