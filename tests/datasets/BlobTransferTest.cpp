// Blob bodies a data set reads and writes, against real Firebird 3: who hears the progress of a
// transfer, and the swap identity a body written from an inserted row carries (stored values
// read back by isql).
#include "datasets/pFIBDataSet.h"

#include "DataSetKit.h"
#include "datasets/DSContainer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace qnl {
namespace {

const char* const BlobTransferDdl = R"(
CREATE TABLE MEMOS (ID INTEGER NOT NULL PRIMARY KEY, MEMO BLOB SUB_TYPE TEXT);
INSERT INTO MEMOS VALUES (1, 'first body');
COMMIT;
)";

class BlobTransferTest : public test::DataSetKit {
protected:
    void SetUp() override { OpenDatabase(BlobTransferDdl); }
    void TearDown() override {
        DS.reset();
        Database.BlobSwapSupport().Active = false;
        DataSetKit::TearDown();
    }
    void OpenMemos() {
        DS = NewDataSet("DS");
        DS->SetUpdateTransaction(&UpdateTr);
        DS->InsertSQL().SetText("INSERT INTO MEMOS (ID, MEMO) VALUES (?ID, ?MEMO)");
        DS->UpdateSQL().SetText("UPDATE MEMOS SET MEMO = ?MEMO WHERE ID = ?OLD_ID");
        DS->SetSelectSQL("SELECT ID, MEMO FROM MEMOS ORDER BY ID");
        DS->Open();
    }
    // The record's own body stream of MEMO.
    TFIBBlobStream* MemoStream() {
        std::unique_ptr<TStream> stream = DS->CreateBlobStream(DS->FieldByName("MEMO"), bmRead);
        auto* ds = dynamic_cast<TFIBDSBlobStream*>(stream.get());
        return ds ? ds->BlobStream() : nullptr;
    }

    std::unique_ptr<TpFIBDataSet> DS;
};

// The thread's global container hears a body's read and write progress before the data set's
// own handler does; a container that is only the data set's own hears none of it.
TEST_F(BlobTransferTest, TheGlobalContainerHearsBlobProgressFirst) {
    TDataSetsContainer global(&Form), own(&Form);
    global.SetIsGlobalContainer(true);
    std::vector<std::string> heard;
    auto listen = [&](const std::string& Who) {
        return [&heard, Who](TBlobField* Field, int64_t Size, int64_t Done, bool&) {
            heard.push_back(Who + " " + Field->FieldName() + " " + std::to_string(Done) + "/" + std::to_string(Size));
        };
    };
    global.OnReadBlobField = listen("global read");
    global.OnWriteBlobField = listen("global write");
    own.OnReadBlobField = listen("own read");
    own.OnWriteBlobField = listen("own write");
    OpenMemos();
    DS->SetContainer(&own);
    DS->OnReadBlobField = listen("data set read");
    DS->OnWriteBlobField = listen("data set write");

    EXPECT_EQ(DS->FieldByName("MEMO")->AsString(), "first body");
    // Over a UTF8 connection the body is read to its end: one step for the segment, one at the end.
    EXPECT_EQ(heard, (std::vector<std::string>{"global read MEMO 10/10", "data set read MEMO 10/10",
                                               "global read MEMO 10/10", "data set read MEMO 10/10"}));
    heard.clear();
    DS->Edit();
    DS->FieldByName("MEMO")->SetAsString("second");
    DS->Post();
    EXPECT_EQ(heard, (std::vector<std::string>{"global write MEMO 6/6", "data set write MEMO 6/6"}));
    UpdateTr.Commit();
    EXPECT_EQ(IsqlRows("SELECT '<<' || MEMO || '>>' FROM MEMOS WHERE ID = 1"), std::vector<std::string>{"second"});
    global.SetIsGlobalContainer(false);
}

// A row inserted with swapping on gets its key after its body was written into the record: the
// body written at the post carries the key the row was stored with, the one that names its swap
// file, not the empty key the record had when the body was made.
TEST_F(BlobTransferTest, ABodyWrittenAtThePostCarriesTheRowsKey) {
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "blobtransfer_swap";
    std::filesystem::remove_all(dir);
    Database.BlobSwapSupport().Active = true;
    Database.BlobSwapSupport().SwapDir = dir.string() + "/";
    OpenMemos();
    DS->Insert();
    DS->FieldByName("MEMO")->SetAsString("inserted body");
    DS->FieldByName("ID")->SetAsInteger(7);
    DS->Post();
    TFIBBlobStream* stream = MemoStream();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->TableName(), "MEMOS");
    EXPECT_EQ(stream->FieldName(), "MEMO");
    EXPECT_EQ(stream->KeyString(), "7");
    UpdateTr.Commit();
    EXPECT_EQ(IsqlRows("SELECT '<<' || MEMO || '>>' FROM MEMOS WHERE ID = 7"), std::vector<std::string>{"inserted body"});
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace qnl
