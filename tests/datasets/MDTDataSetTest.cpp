// A data set whose database works through a multi-database transaction component (the client
// tests' own, TestMDT.h): its select runs where its executor says, its modify statements never
// run in the component alone.
#include "datasets/pFIBDataSet.h"

#include "TestMDT.h"
#include "fixtures/FbFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qnl {
namespace {

TEST(MDTDataSet, ALocalSelectFillsTheDataSetWhileItsModifyStatementsReachTheServer) {
    test::PrepareFirebirdEnvironment();
    // The rows come from the component: an empty database is all its channel needs.
    test::TempDir dir;
    const std::string path = dir.File("mdt.fdb");
    {
        TFIBDatabase maker;
        maker.SetDBName(path);
        maker.DBParams().SetText("USER 'SYSDBA'");
        maker.CreateDatabase();
        maker.Close();
    }
    test::TTestMDTDatabase mdt;
    mdt.AddCanal(path);
    test::TLocalRows rows;
    rows.Columns = {{"LOCAL_T", "ID", "ID", mvkInteger, 0, 0, false, 0, false},
                    {"LOCAL_T", "NAME", "NAME", mvkText, 0, 20, false, 0, true},
                    {"LOCAL_T", "MEMO", "MEMO", mvkText, 0, MDTBlobTextSize, false, 0, true}};
    rows.Rows = {{Variant(1), Variant("one"), Variant("memo one")},
                 {Variant(2), Variant::Null(), Variant::Null()},
                 {Variant(3), Variant("three"), Variant("memo three")}};
    mdt.LocalRows["select*fromLOCAL_T"] = rows;
    TComponent form;
    TFIBDatabase db(&form);
    db.SetName("DB");
    db.SynchronizeTime = false;
    db.SetMDTDatabase(&mdt);
    db.Connect();
    TFIBTransaction tr(&form);
    tr.SetDefaultDatabase(&db);
    TpFIBDataSet ds(&form);
    ds.SetName("DS");
    ds.SetDatabase(&db);
    ds.SetTransaction(&tr);

    ds.SetMDTSQLExecutor(se_Local);
    EXPECT_EQ(ds.SelectQuery().MDTSQLExecutor(), se_Local);
    EXPECT_EQ(ds.RefreshQuery().MDTSQLExecutor(), se_Local);
    for (TFIBQuery* q : {&ds.UpdateQuery(), &ds.InsertQuery(), &ds.DeleteQuery()})
        EXPECT_EQ(q->MDTSQLExecutor(), se_ServerAfterLocal);

    ds.SelectSQL().SetText("select * from LOCAL_T");
    ds.CacheModelOptions().BlobCacheLimit = 1;
    tr.StartTransaction();
    ds.Open();
    std::vector<std::string> read;
    for (; !ds.Eof(); ds.Next())
        read.push_back(ds.FieldByName("ID")->AsString() + "|" +
                       (ds.FieldByName("NAME")->IsNull() ? "null" : ds.FieldByName("NAME")->AsString()) + "|" +
                       (ds.FieldByName("MEMO")->IsNull() ? "null" : ds.FieldByName("MEMO")->AsString()));
    EXPECT_EQ(read, (std::vector<std::string>{"1|one|memo one", "2|null|null", "3|three|memo three"}));
    // A memo the component handed over has no id to load it by again: the cache keeps it even
    // when it lets go of the bodies of older blobs.
    ds.First();
    EXPECT_EQ(ds.FieldByName("MEMO")->AsString(), "memo one");
    EXPECT_TRUE(ds.SelectQuery().RunsLocally());
    ds.Close();
    tr.Commit();

    // Changing the executor closes the data set first.
    tr.StartTransaction();
    ds.Open();
    ds.SetMDTSQLExecutor(se_Server);
    EXPECT_FALSE(ds.Active());
    EXPECT_EQ(ds.InsertQuery().MDTSQLExecutor(), se_Server);
    tr.Commit();
}

} // namespace
} // namespace qnl
