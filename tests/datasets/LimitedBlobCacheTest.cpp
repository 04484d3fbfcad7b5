// Blob bodies under the limited cache with a blob cache limit, against real Firebird 3: the
// window frees the streams of the rows it lets go (scrolling past it, Last, First again, the
// window fetched again after a post or a delete) while the list of recently read bodies may
// still hold them. Every body shown afterwards must be the one the server stores, read back by
// isql.
#include "datasets/pFIBDataSet.h"

#include "DataSetKit.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qnl {
namespace {

constexpr int Rows = 250;

// Bodies longer than a string kept inline, so that a body freed twice is a real heap fault.
std::string Body(int Id) { return "the memo of row " + std::to_string(Id) + " kept in a blob"; }

std::string LimitedBlobCacheDdl() {
    std::string ddl = "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(10), MT BLOB SUB_TYPE TEXT);\n";
    for (int id = 1; id <= Rows; ++id)
        ddl += "INSERT INTO T VALUES (" + std::to_string(id) + ", 'v', '" + Body(id) + "');\n";
    return ddl + "COMMIT;\n";
}

class LimitedBlobCacheTest : public test::DataSetKit {
protected:
    void SetUp() override { OpenDatabase(LimitedBlobCacheDdl()); }
    void TearDown() override {
        DS.reset();
        DataSetKit::TearDown();
    }
    void OpenLimited(int BlobCacheLimit) {
        DS.reset();
        DS = NewDataSet("DS");
        DS->SetUpdateTransaction(&Transaction);
        DS->UpdateSQL().SetText("UPDATE T SET ID = ?ID, V = ?V, MT = ?MT WHERE ID = ?OLD_ID");
        DS->DeleteSQL().SetText("DELETE FROM T WHERE ID = ?OLD_ID");
        DS->RefreshSQL().SetText("SELECT ID, V, MT FROM T WHERE ID = ?ID");
        DS->SetSelectSQL("SELECT ID, V, MT FROM T ORDER BY ID");
        DS->CacheModelOptions().SetBufferChunks(100);
        DS->CacheModelOptions().SetCacheModelKind(cmkLimitedBufferSize);
        DS->CacheModelOptions().BlobCacheLimit = BlobCacheLimit;
        DS->Open();
    }
    int Id() { return DS->FieldByName("ID")->AsInteger(); }
    // The body shown for the current row, noted with its ID.
    void Read() { Shown[Id()] = DS->FieldByName("MT")->AsString(); }
    void MoveTo(int TargetId) {
        DS->First();
        while (!DS->Eof() && Id() < TargetId) DS->Next();
        EXPECT_EQ(Id(), TargetId);
    }

    std::unique_ptr<TpFIBDataSet> DS;
    std::map<int, std::string> Shown;
};

// Each way the window lets rows go, with bodies read before and after it; then the bodies of
// rows around both ends. What was shown is what isql reads.
TEST_F(LimitedBlobCacheTest, BodiesReadAfterTheWindowMovesAreTheStoredOnes) {
    struct Case {
        const char* Name;
        std::function<void()> Move;
    };
    const Case cases[] = {
        {"Last", [this] { DS->Last(); }},
        {"past the window", [this] { DS->MoveBy(150); }},
        {"past the window and First again",
         [this] {
             DS->MoveBy(150);
             Read();
             DS->First();
         }},
        {"Last and back past the window",
         [this] {
             DS->Last();
             Read();
             DS->MoveBy(-150);
         }},
        {"a post that moves the row",
         [this] {
             DS->Edit();
             DS->FieldByName("ID")->SetAsInteger(1000 + Id());
             DS->Post();
             Transaction.CommitRetaining();
         }},
        {"a delete",
         [this] {
             DS->Delete();
             Transaction.CommitRetaining();
         }},
        {"a full refresh", [this] { DS->FullRefresh(); }},
    };
    // Each case moves or deletes a row of its own, far from the rows the others read after
    // their move; the rows read before it are the ones the server held then.
    int start = 20;
    std::map<int, std::string> shown;
    for (const int limit : {1, 2}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + ", blob cache limit " + std::to_string(limit));
            OpenLimited(limit);
            MoveTo(start);
            for (int i = 0; i < 3; ++i, DS->Prior()) Read();   // the list is full
            MoveTo(start);
            start += 10;
            Shown.clear();
            c.Move();
            for (int i = 0; i < 3 && !DS->Eof(); ++i, DS->Next()) Read();
            DS->Last();
            for (int i = 0; i < 3 && !DS->Bof(); ++i, DS->Prior()) Read();
            DS->First();
            for (int i = 0; i < 3 && !DS->Eof(); ++i, DS->Next()) Read();
            ASSERT_GE(Shown.size(), 6u);
            for (const auto& [id, body] : Shown) shown[id] = body;
            DS.reset();
            if (Transaction.Active()) Transaction.Commit();
        }
    }
    // What the server stores: rows still under their ID, and the ones moved to 1000 + ID.
    std::map<int, std::string> stored;
    for (const std::string& row : IsqlRows("SELECT '<<' || ID || '|' || CAST(MT AS VARCHAR(100)) || '>>' FROM T")) {
        const size_t bar = row.find('|');
        stored[std::stoi(row.substr(0, bar))] = row.substr(bar + 1);
    }
    for (const auto& [id, body] : shown) {
        ASSERT_TRUE(stored.count(id)) << "row " << id << " is shown, not stored";
        EXPECT_EQ(body, stored[id]) << "row " << id;
    }
}

} // namespace
} // namespace qnl
