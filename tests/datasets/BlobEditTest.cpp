// Blob fields edited through a data set against real Firebird 3, under each statement style
// (hand-written, generated, generated with only modified fields, execute blocks), with and
// without cached updates: which body the record shows after a post, a cancel or a refresh, and
// which one the row holds, read back by isql. Another user's commits come through a second
// attachment.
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

const char* const BlobEditDdl = R"(
CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(10) CHECK (V <> 'bad'), MT BLOB SUB_TYPE TEXT, MB BLOB);
INSERT INTO T VALUES (1, 'a', 'memo one', x'01');
INSERT INTO T VALUES (2, 'b', 'memo two', x'02');
INSERT INTO T VALUES (3, 'c', NULL, x'03');
CREATE TABLE U (ID INTEGER NOT NULL UNIQUE, V VARCHAR(10), MT BLOB SUB_TYPE TEXT, MB BLOB);
CREATE TABLE N (ID INTEGER NOT NULL, V VARCHAR(10), MT BLOB SUB_TYPE TEXT, MB BLOB);
CREATE TABLE TV (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(10), MT BLOB SUB_TYPE TEXT, MB BLOB);
CREATE VIEW UV AS SELECT ID, V, MT, MB FROM TV;
CREATE TABLE P (ID INTEGER NOT NULL PRIMARY KEY, I INTEGER, BI BIGINT, MB BLOB SUB_TYPE BINARY, MT BLOB SUB_TYPE TEXT);
CREATE TABLE """Q" (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(10), MB BLOB);
INSERT INTO """Q" VALUES (1, 'a', x'01');
COMMIT;
)";

enum TStyle { HandWritten, Generated, OnlyModified, ExecuteBlock };
const char* const StyleNames[] = {"hand-written", "generated", "only modified", "execute block"};

struct Case {
    TStyle Style;
    bool Cached;
};
// Execute blocks apply cached changes only.
const Case EveryCase[] = {{HandWritten, false}, {Generated, false}, {OnlyModified, false},
                          {HandWritten, true},  {Generated, true},  {OnlyModified, true},
                          {ExecuteBlock, true}};

std::string Describe(const Case& C) { return std::string(StyleNames[C.Style]) + (C.Cached ? ", cached" : ""); }

class BlobEditTest : public test::DataSetKit {
protected:
    void SetUp() override { OpenDatabase(BlobEditDdl); }
    void TearDown() override {
        DS.reset();
        DataSetKit::TearDown();
    }
    // Table (T by default) in Style; the refresh after a post reads what the update transaction
    // wrote.
    void OpenT(const Case& C, TpFIBDsOptions Extra = {}, const std::string& Table = "T") {
        DS.reset();
        if (Transaction.Active()) Transaction.Commit();   // a new snapshot sees the rows added since
        DS = NewDataSet("DS");
        DS->SetUpdateTransaction(&UpdateTr);
        DS->SetRefreshTransactionKind(tkUpdateTransaction);
        DS->SetCachedUpdates(C.Cached);
        DS->SetOptions(DS->Options() | Extra);
        if (C.Style == HandWritten) {
            DS->InsertSQL().SetText("INSERT INTO " + Table + " (ID, V, MT, MB) VALUES (?ID, ?V, ?MT, ?MB)");
            DS->UpdateSQL().SetText("UPDATE " + Table + " SET V = ?V, MT = ?MT, MB = ?MB WHERE ID = ?OLD_ID");
            DS->DeleteSQL().SetText("DELETE FROM " + Table + " WHERE ID = ?OLD_ID");
            DS->RefreshSQL().SetText("SELECT ID, V, MT, MB FROM " + Table + " WHERE ID = ?ID");
        } else {
            TAutoUpdateOptions& au = DS->AutoUpdateOptions();
            au.AutoReWriteSqls = true;
            au.CanChangeSQLs = true;
            au.SetUpdateTableName(Table);
            au.SetKeyFields("ID");
            au.SetUpdateOnlyModifiedFields(C.Style == OnlyModified);
            au.UseExecuteBlock = C.Style == ExecuteBlock;
        }
        DS->SetSelectSQL("SELECT ID, V, MT, MB FROM " + Table + " ORDER BY ID");
        DS->Open();
    }
    // The data set reopened to read and write through the one transaction Transaction, read
    // committed (the caller restores Transaction's parameters).
    void ThroughOneTransaction() {
        DS->Close();
        if (Transaction.Active()) Transaction.Commit();
        Transaction.TRParams().SetText("write\nread_committed\nrec_version\nnowait");
        Transaction.StartTransaction();
        DS->SetUpdateTransaction(&Transaction);
        DS->SetRefreshTransactionKind(tkReadTransaction);
        DS->Open();
    }
    void Go(int Id) { ASSERT_TRUE(DS->Locate("ID", Variant(Id), {})) << Id; }
    void Set(const char* Field, const std::string& Value) { DS->FieldByName(Field)->SetAsString(Value); }
    std::string Get(const char* Field) { return DS->FieldByName(Field)->AsString(); }
    // What was posted reaches the server for good.
    void Store(bool Cached) {
        if (Cached) DS->ApplyUpdatesToBase();
        UpdateTr.Commit();
        if (Cached) DS->MarkCacheCommitted();
    }
    // Rows of our own in Table, committed: (Id, "v", "memo one", x'01') each.
    void AddRows(const std::vector<int>& Ids, const std::string& Table = "T") {
        UpdateTr.StartTransaction();
        for (int id : Ids)
            UpdateTr.ExecSQLImmediate("INSERT INTO " + Table + " VALUES (" + std::to_string(id) + ", 'v', 'memo one', x'01')");
        UpdateTr.Commit();
    }
    // Another user commits Statements; a read of the table afterwards lets the engine collect
    // the row versions nobody sees any more.
    void Elsewhere(const std::vector<std::string>& Statements) {
        CommitElsewhere(Statements);
        TFIBTransaction tr;
        tr.SetDefaultDatabase(&Database);
        tr.StartTransaction();
        for (const char* table : {"T", "U", "N", "TV"})
            Database.QueryValue(std::string("SELECT COUNT(*) FROM ") + table + " WHERE MB IS NOT NULL", 0, {}, &tr);
        tr.Commit();
    }
    // isql's rows of Table with an Id from First to Last: ID|V|MT|MB, MB in hex.
    Rows ServerRows(int First, int Last, const std::string& Table = "T") {
        Rows rows = IsqlRows("SELECT '<<' || ID || '|' || COALESCE(V, '<null>') || '|' || "
                             "COALESCE(CAST(MT AS VARCHAR(100)), '<null>') || '|', "
                             "CAST(MB AS VARCHAR(10) CHARACTER SET OCTETS), '>>' FROM " + Table + " WHERE ID BETWEEN " +
                             std::to_string(First) + " AND " + std::to_string(Last) + " ORDER BY ID");
        return WithoutHexPadding(std::move(rows));
    }
    // isql pads the hex column after the last '|': the blanks go.
    static Rows WithoutHexPadding(Rows rows) {
        for (std::string& row : rows) {
            std::string tidy;
            for (size_t i = 0; i < row.size(); ++i)
                if (row[i] != ' ' || i < row.rfind('|')) tidy += row[i];
            row = tidy;
        }
        return rows;
    }
    // Another user changes one row's binary blob in Table (the rows of Relation) after this user
    // read it and the engine collected the old body; this user writes the blob of the row before
    // it and then edits only the changed row's text, in every style that sends an untouched blob.
    // The untouched blob keeps what the row holds.
    void UntouchedBlobKeepsWhatTheRowHolds(const std::string& Relation, const std::string& Table) {
        Rows expected;
        int id = 40;
        for (const Case& c : EveryCase) {
            if (c.Style == OnlyModified) continue;   // it never sends an untouched blob
            SCOPED_TRACE(Describe(c));
            AddRows({id, id + 1}, Table);
            OpenT(c, SetOf<TpFIBDsOptions>(poDontCloseAfterEndTransaction), Relation);
            DS->FetchAll();
            Transaction.Commit();   // nothing holds the old row versions any more
            Elsewhere({"UPDATE " + Table + " SET MB = x'BB' WHERE ID = " + std::to_string(id + 1)});
            Go(id);
            DS->Edit();
            Set("MB", "\xAA");
            DS->Post();
            Go(id + 1);
            DS->Edit();
            Set("V", "w");
            EXPECT_EQ(ErrorOf([&] {
                          DS->Post();
                          Store(c.Cached);
                      }),
                      "no error");
            if (DS->State() != dsBrowse) DS->Cancel();
            if (UpdateTr.Active()) UpdateTr.Rollback();
            expected.push_back(std::to_string(id) + "|v|memo one|AA");
            expected.push_back(std::to_string(id + 1) + "|w|memo one|BB");
            id += 2;
        }
        DS.reset();
        EXPECT_EQ(ServerRows(40, 59, Relation), expected);
    }
    std::unique_ptr<TpFIBDataSet> DS;
};

// A new record's bodies reach the row in every style; with only modified fields the insert
// was written before the bodies marked their columns, and left both out.
TEST_F(BlobEditTest, ANewRecordsBodiesAreStored) {
    Rows expected;
    int id = 10;
    for (const Case& c : EveryCase) {
        SCOPED_TRACE(Describe(c));
        OpenT(c);
        DS->Append();
        DS->FieldByName("ID")->SetAsInteger(id);
        Set("MT", "new memo");
        Set("MB", std::string("\0\1\2", 3));
        DS->Post();
        Store(c.Cached);
        expected.push_back(std::to_string(id++) + "|<null>|new memo|000102");
    }
    DS.reset();
    EXPECT_EQ(ServerRows(10, 99), expected);
}

// A posted body is what a later edit's cancel leaves, and is not sent again: another user's
// body committed since stays when only the text is edited next.
TEST_F(BlobEditTest, APostedBodyOutlivesALaterCancelAndIsNotSentAgain) {
    Rows expected;
    int id = 20;
    for (const Case& c : EveryCase) {
        SCOPED_TRACE(Describe(c));
        AddRows({id});
        OpenT(c);
        Go(id);
        DS->Edit();
        Set("MT", "posted memo");
        Set("MB", "\xAA");
        DS->Post();
        DS->Edit();
        Set("V", "x");
        DS->Cancel();
        EXPECT_EQ(Get("MT"), "posted memo");
        EXPECT_EQ(Get("MB"), "\xAA");
        Store(c.Cached);
        Elsewhere({"UPDATE T SET MB = x'BB' WHERE ID = " + std::to_string(id)});
        DS->Edit();
        Set("V", "y");
        DS->Post();
        Store(c.Cached);
        expected.push_back(std::to_string(id++) + "|y|posted memo|BB");
    }
    DS.reset();
    EXPECT_EQ(ServerRows(20, 29), expected);
}

// The same when the refresh after the post reads through the read transaction, which cannot
// see the update transaction's uncommitted row: the record shows the posted body, a cancel
// returns to it, and the next post keeps it.
TEST_F(BlobEditTest, APostedBodyShowsWhenTheRefreshReadsInTheReadTransaction) {
    Rows expected;
    int id = 60;
    for (const Case& c : EveryCase) {
        if (c.Cached) continue;   // posts that run no statement: nothing to read back
        SCOPED_TRACE(Describe(c));
        AddRows({id});
        OpenT(c);
        DS->SetRefreshTransactionKind(tkReadTransaction);
        Go(id);
        DS->Edit();
        Set("MT", "posted memo");
        DS->Post();
        EXPECT_EQ(Get("MT"), "posted memo");
        DS->Edit();
        Set("V", "x");
        DS->Cancel();
        EXPECT_EQ(Get("MT"), "posted memo");
        DS->Edit();
        Set("V", "y");
        DS->Post();
        Store(false);
        expected.push_back(std::to_string(id++) + "|y|posted memo|01");
    }
    DS.reset();
    EXPECT_EQ(ServerRows(60, 69), expected);
}

// A new record whose transaction rolls back: without cached updates its row is gone and the
// record leaves the view; with them it stays pending with its own body, which the next apply
// stores. Neither shows the body of the blob written next (which may take the dead blob's id).
TEST_F(BlobEditTest, ANewRecordRolledBackShowsNoOtherRowsBody) {
    Rows expected;
    int id = 70;
    for (const Case& c : EveryCase) {
        SCOPED_TRACE(Describe(c));
        AddRows({id});
        OpenT(c);
        DS->Append();
        DS->FieldByName("ID")->SetAsInteger(id + 1);
        Set("MT", "new memo");
        DS->Post();
        if (c.Cached) DS->ApplyUpdatesToBase();
        UpdateTr.Rollback();
        Go(id);
        DS->Edit();
        Set("MT", "next memo");
        DS->Post();
        Store(c.Cached);
        EXPECT_EQ(DS->Locate("ID", Variant(id + 1), {}), c.Cached);
        if (c.Cached) {
            EXPECT_EQ(Get("MT"), "new memo");
            Store(true);
        }
        expected.push_back(std::to_string(id) + "|v|next memo|01");
        if (c.Cached) expected.push_back(std::to_string(id + 1) + "|<null>|new memo|<null>");
        id += 2;
    }
    DS.reset();
    EXPECT_EQ(ServerRows(70, 99), expected);
}

// CancelUpdates cancels every cached change, also an edit of only a blob's body that the
// pending changes no longer count (a pending insert was deleted since): the record shows the
// stored body again and a later apply leaves it.
TEST_F(BlobEditTest, CancelUpdatesCancelsAnEditOfOnlyABody) {
    Rows expected;
    int id = 60;
    for (const Case& c : EveryCase) {
        if (!c.Cached) continue;
        SCOPED_TRACE(Describe(c));
        AddRows({id, id + 1});
        OpenT(c);
        DS->Append();
        DS->FieldByName("ID")->SetAsInteger(id + 2);
        DS->Post();
        Go(id);
        DS->Edit();
        Set("MT", "cancelled memo");
        Set("MB", "\xCC");
        DS->Post();
        Go(id + 2);
        DS->Delete();
        DS->CancelUpdates();
        EXPECT_FALSE(DS->UpdatesPending());
        Go(id);
        EXPECT_EQ(Get("MT"), "memo one");
        EXPECT_EQ(Get("MB"), "\x01");
        Go(id + 1);
        DS->Edit();
        Set("V", "e");
        DS->Post();
        Store(true);
        expected.push_back(std::to_string(id) + "|v|memo one|01");
        expected.push_back(std::to_string(id + 1) + "|e|memo one|01");
        id += 3;
    }
    DS.reset();
    EXPECT_EQ(ServerRows(60, 79), expected);
}

// An edit after an apply stays pending over what the apply wrote; once that is committed,
// CancelUpdates returns the record to it, the bodies the apply wrote included (also when the
// later edit changed them again), and a later apply keeps them.
TEST_F(BlobEditTest, CancelUpdatesAfterACommitShowsTheBodiesTheApplyWrote) {
    Rows expected;
    int id = 130;
    for (const Case& c : EveryCase) {
        if (!c.Cached) continue;
        SCOPED_TRACE(Describe(c));
        AddRows({id, id + 1});
        OpenT(c);
        for (int row : {id, id + 1}) {
            Go(row);
            DS->Edit();
            Set("MT", "applied memo");
            Set("MB", "\xAA");
            DS->Post();
        }
        DS->ApplyUpdatesToBase();
        Go(id);
        DS->Edit();
        Set("V", "later");
        DS->Post();
        Go(id + 1);
        DS->Edit();
        Set("V", "later");
        Set("MT", "later memo");
        Set("MB", "\xBB");
        DS->Post();
        UpdateTr.Commit();
        DS->MarkCacheCommitted();
        DS->CancelUpdates();
        EXPECT_FALSE(DS->UpdatesPending());
        for (int row : {id, id + 1}) {
            SCOPED_TRACE(row);
            Go(row);
            EXPECT_EQ(Get("V"), "v");
            EXPECT_EQ(Get("MT"), "applied memo");
            EXPECT_EQ(Get("MB"), "\xAA");
            DS->Edit();
            Set("V", "e");
            DS->Post();
            expected.push_back(std::to_string(row) + "|e|applied memo|AA");
        }
        Store(true);
        id += 2;
    }
    DS.reset();
    EXPECT_EQ(ServerRows(130, 139), expected);
}

// A second apply the server refuses after a first one went through: an execute block undoes
// what it wrote, the other styles keep what they wrote before the refused record. After the
// commit, CancelUpdates shows the body the row holds.
TEST_F(BlobEditTest, CancelUpdatesAfterARefusedSecondApplyShowsTheBodyTheRowHolds) {
    Rows expected;
    int id = 140;
    for (const Case& c : EveryCase) {
        if (!c.Cached) continue;
        SCOPED_TRACE(Describe(c));
        AddRows({id, id + 1});
        OpenT(c);
        Go(id);
        DS->Edit();
        Set("MT", "applied memo");
        DS->Post();
        DS->ApplyUpdatesToBase();
        DS->Edit();
        Set("MT", "later memo");
        DS->Post();
        Go(id + 1);
        DS->Edit();
        Set("V", "bad");
        DS->Post();
        EXPECT_NE(ErrorOf([&] { DS->ApplyUpdatesToBase(); }).find("CHECK"), std::string::npos);
        UpdateTr.Commit();
        DS->MarkCacheCommitted();
        DS->CancelUpdates();
        const std::string held = c.Style == ExecuteBlock ? "applied memo" : "later memo";
        Go(id);
        EXPECT_EQ(Get("MT"), held);
        expected.push_back(std::to_string(id) + "|v|" + held + "|01");
        expected.push_back(std::to_string(id + 1) + "|v|memo one|01");
        id += 2;
    }
    DS.reset();
    EXPECT_EQ(ServerRows(140, 149), expected);
}

// A table whose name starts with a double quote: the untouched blob is read from it by its
// quoted name, so the edit of the text keeps the body another user stored since the read.
TEST_F(BlobEditTest, AnUntouchedBlobIsReadFromATableNamedWithAQuote) {
    DS = NewDataSet("DS");
    DS->SetUpdateTransaction(&UpdateTr);
    DS->UpdateSQL().SetText("UPDATE \"\"\"Q\" SET V = ?V, MB = ?MB WHERE ID = ?OLD_ID");
    DS->SetSelectSQL("SELECT ID, V, MB FROM \"\"\"Q\"");
    DS->Open();
    RunElsewhere("UPDATE \"\"\"Q\" SET MB = x'02' WHERE ID = 1");
    DS->Edit();
    Set("V", "edited");
    EXPECT_EQ(ErrorOf([&] { DS->Post(); }), "no error");
    if (DS->State() != dsBrowse) DS->Cancel();
    UpdateTr.Commit();
    DS.reset();
    EXPECT_EQ(IsqlRows("SELECT '<<' || ID || '|' || V || '|' || "
                       "IIF(CAST(MB AS VARCHAR(10) CHARACTER SET OCTETS) = x'02', 'theirs', 'lost') || '>>' FROM \"\"\"Q\""),
              Rows({"1|edited|theirs"}));
}

// An apply the server refuses, rolled back and cancelled, leaves the bodies the rows hold: the
// record shows them again and a later apply writes them unchanged.
TEST_F(BlobEditTest, ARefusedApplyThatIsCancelledLeavesTheStoredBodies) {
    Rows expected;
    int id = 30;
    for (const Case& c : EveryCase) {
        if (!c.Cached) continue;
        SCOPED_TRACE(Describe(c));
        AddRows({id, id + 1});
        OpenT(c);
        Go(id);
        EXPECT_EQ(Get("MT"), "memo one");   // its stream is the record's before the edit
        DS->Edit();
        Set("MT", "cancelled memo");
        DS->Post();
        Go(id + 1);
        DS->Edit();
        Set("V", "bad");
        DS->Post();
        EXPECT_NE(ErrorOf([&] { DS->ApplyUpdatesToBase(); }).find("CHECK"), std::string::npos);
        UpdateTr.Rollback();
        DS->CancelUpdates();
        Go(id);
        EXPECT_EQ(Get("MT"), "memo one");
        EXPECT_FALSE(DS->FieldByName("MT")->IsNull());
        DS->Edit();
        Set("V", "e");
        DS->Post();
        Store(true);
        expected.push_back(std::to_string(id) + "|e|memo one|01");
        expected.push_back(std::to_string(id + 1) + "|v|memo one|01");
        id += 2;
    }
    DS.reset();
    EXPECT_EQ(ServerRows(30, 39), expected);
}

// Another user changed one row's binary blob and the engine collected the old body; this user
// then writes another row's blob and edits only the first row's text. The untouched blob keeps
// what the row holds: the id read with the record named a body that is gone (or that the other
// row's new body took over).
TEST_F(BlobEditTest, AnUntouchedBlobKeepsWhatTheRowHolds) { UntouchedBlobKeepsWhatTheRowHolds("T", "T"); }

// The same where no primary key names the row: a table with only a unique key, one with no key
// at all (hand-written statements, or generated ones with KeyFields), and an updatable view.
// The row is found as the update's own condition finds it.
TEST_F(BlobEditTest, AnUntouchedBlobKeepsWhatTheRowHoldsWithoutAPrimaryKey) {
    struct Relation {
        const char* Name;
        const char* Table;   // where the rows are stored
    };
    const Relation relations[] = {{"U", "U"}, {"N", "N"}, {"UV", "TV"}};
    for (const Relation& rel : relations) {
        SCOPED_TRACE(rel.Name);
        UntouchedBlobKeepsWhatTheRowHolds(rel.Name, rel.Table);
        Attach();
    }
}

// Another user changes a blob this user read, and the engine collects the old body; this user
// edits only the row's text, in a style that sends the untouched blob, and rolls back. The
// record shows the body the row holds (the one the post took), not a gone blob.
TEST_F(BlobEditTest, ARolledBackEditKeepsTheBlobTheRowHolds) {
    Rows expected;
    int id = 60;
    for (const Case& c : {Case{HandWritten, false}, Case{Generated, false}}) {
        SCOPED_TRACE(Describe(c));
        AddRows({id});
        OpenT(c, SetOf<TpFIBDsOptions>(poDontCloseAfterEndTransaction));
        DS->FetchAll();
        Go(id);
        EXPECT_EQ(Get("MB"), "\x01");
        Transaction.Commit();   // nothing holds the old row versions any more
        Elsewhere({"UPDATE T SET MB = x'BB' WHERE ID = " + std::to_string(id)});
        DS->Edit();
        Set("V", "w");
        DS->Post();
        UpdateTr.Rollback();
        Go(id);
        std::string body;
        EXPECT_EQ(ErrorOf([&] { body = Get("MB"); }), "no error");
        EXPECT_EQ(body, "\xBB");
        EXPECT_EQ(Get("V"), "v");
        expected.push_back(std::to_string(id) + "|v|memo one|BB");
        ++id;
    }
    DS.reset();
    EXPECT_EQ(ServerRows(60, 69), expected);
}

// One transaction reads and writes, with poDontCloseAfterEndTransaction and poProtectedEdit:
// after a commit, clearing a new record's memo needs no transaction, and must not end the one
// the insert will be posted in (its end would bring the buffers back under the insert).
TEST_F(BlobEditTest, ClearingANewRecordsMemoLeavesTheInsertAlone) {
    OpenT({Generated, false},
          SetOf<TpFIBDsOptions>(poDontCloseAfterEndTransaction) | SetOf<TpFIBDsOptions>(poProtectedEdit));
    DS->SetUpdateTransaction(&Transaction);
    Transaction.Commit();
    DS->Append();
    DS->FieldByName("ID")->SetAsInteger(4);
    Set("V", "d");
    DS->FieldByName("MT")->Clear();
    EXPECT_EQ(DS->State(), dsInsert);
    EXPECT_EQ(Get("ID") + Get("V"), "4d");
    EXPECT_EQ(ErrorOf([&] { DS->Post(); }), "no error");
    if (Transaction.Active()) Transaction.Commit();
    DS.reset();
    EXPECT_EQ(ServerRows(1, 9), (Rows{"1|a|memo one|01", "2|b|memo two|02", "3|c|<null>|03", "4|d|<null>|<null>"}));
}

// A record read again (a refresh, or the re-read of a protected edit) shows a blob as null
// exactly when its body is empty, also where its stream held another body before; reading the
// re-read blob is no change, so only modified fields leave it as the row holds it.
TEST_F(BlobEditTest, AReReadBlobIsNullExactlyWhenItsBodyIsEmpty) {
    Transaction.TRParams().SetText("read_committed\nrec_version\nnowait");
    OpenT({OnlyModified, false});
    Go(1);
    EXPECT_EQ(Get("MT"), "memo one");
    Go(3);
    DS->Edit();
    Set("MT", "typed");
    DS->Cancel();
    auto shown = [&] { return std::to_string(DS->FieldByName("MT")->IsNull()) + " '" + Get("MT") + "'"; };
    Elsewhere({"UPDATE T SET MT = NULL WHERE ID = 1", "UPDATE T SET MT = 'now set' WHERE ID = 3"});
    Go(1);
    DS->Refresh();
    EXPECT_EQ(shown(), "1 ''");
    Go(3);
    DS->Refresh();
    EXPECT_EQ(shown(), "0 'now set'");
    UpdateTr.Commit();   // the refreshes read in it; the locks need a snapshot of what follows

    Elsewhere({"UPDATE T SET MT = 'back' WHERE ID = 1", "UPDATE T SET MT = NULL WHERE ID = 3"});
    DS->SetOptions(DS->Options() | SetOf<TpFIBDsOptions>(poProtectedEdit));
    for (int id : {1, 3}) {
        Go(id);
        DS->Edit();
        EXPECT_EQ(shown(), id == 1 ? "0 'back'" : "1 ''");
        Set("V", "p");
        DS->Post();
    }
    UpdateTr.Commit();
    DS.reset();
    EXPECT_EQ(ServerRows(1, 3), (Rows{"1|p|back|01", "2|b|memo two|02", "3|p|<null>|03"}));
}

// A body the data set has not read yet, whose row another user's commit replaced, is read when
// the transaction that read the rows has ended (the data set kept open) or when the read
// transaction is read-only read committed: the engine has then let the old body go, and the next
// body stored in the table (here another row's) may take its id. The record shows the body its
// row holds, an edit of the record keeps it, and a row deleted since is a clear error.
TEST_F(BlobEditTest, ABodyFirstReadAfterAnotherUsersCommitIsTheRowsBody) {
    struct LateCase {
        Case C;
        bool ReadOnlyReadCommitted;   // else the read transaction ends with the data set kept open
    };
    const LateCase cases[] = {{{HandWritten, false}, false},
                              {{Generated, true}, false},
                              {{OnlyModified, false}, false},
                              {{Generated, false}, true},
                              {{HandWritten, true}, true}};
    const std::string params = Transaction.TRParams().Text();
    Rows expected;
    int id = 100;
    for (const LateCase& lc : cases) {
        SCOPED_TRACE(Describe(lc.C) + (lc.ReadOnlyReadCommitted ? ", read-only read committed" : ", kept open"));
        AddRows({id, id + 1, id + 2});
        Transaction.TRParams().SetText(lc.ReadOnlyReadCommitted ? "read\nread_committed\nrec_version\nnowait" : params);
        OpenT(lc.C, SetOf<TpFIBDsOptions>(poDontCloseAfterEndTransaction));
        DS->FetchAll();
        if (!lc.ReadOnlyReadCommitted) Transaction.Commit();
        const std::string row = std::to_string(id + 1);
        // The old body of the row goes; the next body stored in the table takes its place.
        Elsewhere({"UPDATE T SET MB = x'BB' WHERE ID = " + row, "DELETE FROM T WHERE ID = " + std::to_string(id + 2)});
        Elsewhere({"UPDATE T SET MB = x'CC' WHERE ID = " + std::to_string(id)});
        Go(id + 1);
        EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(Get("MB"), "\xBB"); }), "no error");
        DS->Edit();
        Set("V", "w");
        DS->Post();
        Store(lc.C.Cached);
        Go(id + 2);
        const std::string error = ErrorOf([&] { Get("MB"); });
        EXPECT_NE(error.find("Record does not exist"), std::string::npos) << error;
        expected.push_back(std::to_string(id) + "|v|memo one|CC");
        expected.push_back(row + "|w|memo one|BB");
        id += 3;
    }
    DS.reset();
    EXPECT_EQ(ServerRows(100, 199), expected);
}

// An apply reads its row back with another user's committed bodies and is rolled back;
// CancelUpdates then shows the record as it was read, its bodies included, and a later edit of
// the text leaves the other user's bodies on the row. Also where the record reads through the
// transaction that applied, whose rollback may take the ids it read along: the bodies it read
// are shown, not the other user's beside the values as read; a body set after the read back is
// undone to the one read too.
TEST_F(BlobEditTest, CancelUpdatesAfterARolledBackApplyShowsTheBodiesAsRead) {
    const std::string params = Transaction.TRParams().Text();
    Rows expected;
    int id = 300;
    for (const bool oneTransaction : {false, true})
        for (const bool bodySetSince : {false, true})
        for (const Case& c : EveryCase) {
            if (!c.Cached) continue;
            SCOPED_TRACE(Describe(c) + (oneTransaction ? ", one transaction" : "") + (bodySetSince ? ", a body set since" : ""));
            AddRows({id});
            OpenT(c);
            TFIBTransaction& update = oneTransaction ? Transaction : UpdateTr;
            if (oneTransaction) ThroughOneTransaction();
            Go(id);
            EXPECT_EQ(Get("MT") + "|" + Get("MB"), "memo one|\x01");   // the record's streams, read before the change
            Elsewhere({"UPDATE T SET MT = 'other', MB = x'BB' WHERE ID = " + std::to_string(id)});
            DS->Edit();
            Set("V", "mine");
            DS->Post();
            DS->ApplyUpdatesToBase();
            Go(id);
            Get("MT");
            Get("MB");
            if (bodySetSince) {
                DS->Edit();
                Set("MT", "later");
                DS->Post();
            }
            update.Rollback();
            if (oneTransaction) Transaction.StartTransaction();
            DS->CancelUpdates();
            Go(id);
            EXPECT_EQ(Get("V") + "|" + Get("MT") + "|" + Get("MB"), "v|memo one|\x01");
            DS->Edit();
            Set("V", "e");
            DS->Post();
            DS->ApplyUpdatesToBase();
            update.Commit();
            DS->MarkCacheCommitted();
            expected.push_back(std::to_string(id) + "|e|other|BB");
            ++id;
            Transaction.TRParams().SetText(params);
        }
    DS.reset();
    EXPECT_EQ(ServerRows(300, 399), expected);
}

// Cached updates, a protected edit of a record whose bodies were not read yet: its re-read takes
// another user's newer bodies, and those are what CancelUpdates returns to, also after a rollback, a further commit of another user's and at
// times an apply that is rolled back too; one transaction or two. A later edit then leaves the
// latest bodies on the row.
TEST_F(BlobEditTest, CancelUpdatesShowsTheBodiesAProtectedEditReadAgain) {
    const std::string params = Transaction.TRParams().Text();
    Rows expected;
    int id = 520;
    for (const bool oneTransaction : {false, true})
        for (const bool applied : {false, true}) {
            SCOPED_TRACE(std::string(oneTransaction ? "one transaction" : "two transactions") + (applied ? ", applied" : ""));
            AddRows({id});
            if (Transaction.Active()) Transaction.Commit();
            Transaction.TRParams().SetText("read\nread_committed\nrec_version\nnowait");
            OpenT({OnlyModified, true}, SetOf<TpFIBDsOptions>(poProtectedEdit));
            TFIBTransaction& update = oneTransaction ? Transaction : UpdateTr;
            if (oneTransaction) ThroughOneTransaction();
            const std::string key = " WHERE ID = " + std::to_string(id);
            Go(id);
            Elsewhere({"UPDATE T SET MT = 'second', MB = x'B2'" + key});
            DS->Edit();
            Set("V", "mine");
            DS->Post();
            EXPECT_EQ(Get("MT") + "|" + Get("MB"), "second|\xB2");
            if (update.Active()) update.Rollback();
            if (!Transaction.Active()) Transaction.StartTransaction();
            Elsewhere({"UPDATE T SET MT = 'third', MB = x'B3'" + key});
            if (applied) {
                DS->ApplyUpdatesToBase();
                update.Rollback();
                if (!Transaction.Active()) Transaction.StartTransaction();
            }
            DS->CancelUpdates();
            Go(id);
            EXPECT_EQ(Get("V") + "|" + Get("MT") + "|" + Get("MB"), "v|second|\xB2");
            DS->Edit();
            Set("V", "e");
            DS->Post();
            DS->ApplyUpdatesToBase();
            update.Commit();
            DS->MarkCacheCommitted();
            expected.push_back(std::to_string(id) + "|e|third|B3");
            ++id;
        }
    Transaction.TRParams().SetText(params);
    DS.reset();
    EXPECT_EQ(ServerRows(520, 599), expected);
}

// Cached updates, one transaction: a row inserted and applied, read again by a reopen (its body
// shown), edited and applied once more, which reads it back; the rollback takes the row. The
// record still shows the body it read, not an error that the row is gone.
TEST_F(BlobEditTest, ARecordWhoseInsertARollbackTookShowsTheBodyItRead) {
    const std::string params = Transaction.TRParams().Text();
    for (const Case& c : EveryCase) {
        if (!c.Cached) continue;
        SCOPED_TRACE(Describe(c));
        OpenT(c);
        ThroughOneTransaction();
        DS->Append();
        Set("ID", "530");
        Set("V", "n");
        Set("MB", "\x05");
        DS->Post();
        DS->ApplyUpdatesToBase();
        DS->Close();
        DS->Open();
        Go(530);
        EXPECT_EQ(Get("MB"), "\x05");
        DS->Edit();
        Set("V", "e");
        DS->Post();
        DS->ApplyUpdatesToBase();
        Transaction.Rollback();
        Transaction.StartTransaction();
        Go(530);
        EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(Get("V") + "|" + Get("MB"), "e|\x05"); }), "no error");
        DS.reset();
        Transaction.Rollback();
        Transaction.TRParams().SetText(params);
    }
    EXPECT_EQ(ServerRows(500, 599), Rows{});
}

// Cached updates, two transactions: an apply clears a blob, a reopen reads the committed row, a
// further edit is applied (the row it writes holds the null blob) and rolled back; CancelUpdates
// shows the body the reopen read, not null.
TEST_F(BlobEditTest, CancelUpdatesAfterAReopenShowsTheBodyTheReopenRead) {
    Rows expected;
    int id = 540;
    for (const Case& c : EveryCase) {
        if (!c.Cached) continue;
        SCOPED_TRACE(Describe(c));
        AddRows({id});
        OpenT(c);
        Go(id);
        DS->Edit();
        DS->FieldByName("MB")->Clear();
        DS->Post();
        DS->ApplyUpdatesToBase();
        DS->Close();
        DS->Open();
        Go(id);
        EXPECT_EQ(Get("MB"), "\x01");
        DS->Edit();
        Set("V", "w");
        DS->Post();
        DS->ApplyUpdatesToBase();
        UpdateTr.Rollback();
        DS->CancelUpdates();
        Go(id);
        EXPECT_FALSE(DS->FieldByName("MB")->IsNull());
        EXPECT_EQ(Get("V") + "|" + Get("MB"), "v|\x01");
        expected.push_back(std::to_string(id) + "|v|memo one|01");
        ++id;
    }
    DS.reset();
    EXPECT_EQ(ServerRows(540, 599), expected);
}

// A reopen while the update transaction that wrote a row runs on reads the row through the
// read transaction: the record shows the committed values, and its blob the committed body
// beside them, not the body the update transaction wrote (or emptied) and has not committed.
TEST_F(BlobEditTest, AReopenShowsTheCommittedBodyBesideTheCommittedValues) {
    const Case cases[] = {{Generated, false}, {OnlyModified, false}, {Generated, true}};
    const std::string params = Transaction.TRParams().Text();
    Rows expected;
    int id = 200;
    for (const Case& c : cases)
        for (const std::string& body : {std::string(), std::string("\x01\x02", 2)}) {
            SCOPED_TRACE(Describe(c) + (body.empty() ? ", blob cleared" : ", blob set"));
            AddRows({id});
            Transaction.TRParams().SetText("read\nread_committed\nrec_version\nnowait");
            OpenT(c);
            Go(id);
            DS->Edit();
            Set("V", "w");
            if (body.empty())
                DS->FieldByName("MB")->Clear();
            else
                Set("MB", body);
            DS->Post();
            if (c.Cached) DS->ApplyUpdatesToBase();
            DS->Close();
            DS->Open();
            Go(id);
            EXPECT_EQ(Get("V"), "v");
            EXPECT_EQ(Get("MB"), "\x01");
            // Once committed the reopen shows what was written.
            UpdateTr.Commit();
            if (c.Cached) DS->MarkCacheCommitted();
            DS->Close();
            DS->Open();
            Go(id);
            EXPECT_EQ(Get("V"), "w");
            EXPECT_EQ(Get("MB"), body);
            expected.push_back(std::to_string(id) + "|w|memo one|" + (body.empty() ? "<null>" : "0102"));
            ++id;
        }
    Transaction.TRParams().SetText(params);
    DS.reset();
    EXPECT_EQ(ServerRows(200, 299), expected);
}

// A rollback brings a record read again by a reopen (Close and Open, or FullRefresh) while the
// update transaction had written its row back to the row the server holds: the record, read
// through the read transaction, was written again (its blob left alone, or set twice), and
// after the rollback it shows the committed values and body, not a body a rolled-back write
// left.
TEST_F(BlobEditTest, ARollbackAfterAReopenShowsTheCommittedBody) {
    const std::string params = Transaction.TRParams().Text();
    int id = 300;
    for (const TStyle style : {HandWritten, Generated})
        for (const bool full : {false, true})
            for (const bool blobAgain : {false, true}) {
                const Case c{style, false};
                SCOPED_TRACE(Describe(c) + (full ? ", FullRefresh" : ", Close and Open") + (blobAgain ? ", blob set twice" : ""));
                AddRows({id});
                Transaction.TRParams().SetText("read\nread_committed\nrec_version\nnowait");
                OpenT(c);
                Go(id);
                DS->Edit();
                Set("V", "w");
                Set("MB", "\x05");
                DS->Post();
                if (full) {
                    DS->FullRefresh();
                } else {
                    DS->Close();
                    DS->Open();
                }
                Go(id);
                ASSERT_EQ(Get("MB"), "\x01");
                DS->Edit();
                Set("V", "x");
                if (blobAgain) DS->FieldByName("MB")->Clear();
                DS->Post();
                if (blobAgain) {
                    DS->Edit();
                    Set("MB", "\x07");
                    DS->Post();
                }
                // What the update transaction holds now, its body read.
                EXPECT_EQ(Get("MB"), blobAgain ? "\x07" : "\x05");
                UpdateTr.Rollback();
                Go(id);
                EXPECT_EQ(Get("V"), "v");
                EXPECT_EQ(Get("MB"), "\x01");
                ++id;
            }
    Transaction.TRParams().SetText(params);
    DS.reset();
    EXPECT_EQ(ServerRows(300, 399), (Rows{"300|v|memo one|01", "301|v|memo one|01", "302|v|memo one|01", "303|v|memo one|01",
                                          "304|v|memo one|01", "305|v|memo one|01", "306|v|memo one|01", "307|v|memo one|01"}));
}

// Only modified fields: a blob cleared and posted, the record read again by a reopen (Close and
// Open, or FullRefresh through the read transaction) before the commit, so it may still name the
// body replaced since; a later edit that leaves the blob alone, or clears it again, is rolled
// back. The record shows the row's blob (null) or the body as read, never an empty body of an id
// gone since.
TEST_F(BlobEditTest, ARollbackAfterACommitShowsTheBlobTheRowHolds) {
    const std::string params = Transaction.TRParams().Text();
    int id = 400;
    for (const bool clearedAgain : {false, true})
    for (const bool full : {false, true}) {
        SCOPED_TRACE(std::string(full ? "FullRefresh" : "Close and Open") + (clearedAgain ? ", cleared again" : ""));
        AddRows({id});
        Transaction.TRParams().SetText("read\nread_committed\nrec_version\nnowait");
        OpenT({OnlyModified, false});
        if (full) {
            DS->Close();
            DS->SetRefreshTransactionKind(tkReadTransaction);
            DS->Open();
        }
        Go(id);
        DS->Edit();
        Set("V", "w");
        DS->FieldByName("MB")->Clear();
        DS->Post();
        if (full) {
            DS->FullRefresh();
        } else {
            DS->Close();
            DS->Open();
        }
        UpdateTr.Commit();
        Go(id);
        DS->Edit();
        Set("V", "x");
        if (clearedAgain) DS->FieldByName("MB")->Clear();
        DS->Post();
        UpdateTr.Rollback();
        Go(id);
        EXPECT_TRUE(DS->FieldByName("MB")->IsNull() || Get("MB") == "\x01") << "'" << Get("MB") << "'";
        ++id;
    }
    Transaction.TRParams().SetText(params);
    DS.reset();
    EXPECT_EQ(ServerRows(400, 499), (Rows{"400|w|memo one|<null>", "401|w|memo one|<null>", "402|w|memo one|<null>",
                                          "403|w|memo one|<null>"}));
}

// Without cached updates, the read transaction read committed (the ids read may be gone once
// another user replaces a body): an edit sets a body, posts and is rolled back; another user
// then commits a new body and value. The record shows what it read, the body included, not the
// other user's body beside the values as read. Also where a protected edit read the row again.
TEST_F(BlobEditTest, ARollbackShowsTheBodyAsReadBesideTheValuesAsRead) {
    const std::string params = Transaction.TRParams().Text();
    Transaction.TRParams().SetText("read\nread_committed\nrec_version\nnowait");
    Rows expected;
    int id = 500;
    for (const bool isProtected : {false, true}) {
        SCOPED_TRACE(isProtected ? "protected edit" : "edit");
        AddRows({id});
        OpenT({Generated, false}, isProtected ? SetOf<TpFIBDsOptions>(poProtectedEdit) : TpFIBDsOptions{});
        Go(id);
        EXPECT_EQ(Get("MT") + "|" + Get("MB"), "memo one|\x01");
        DS->Edit();
        Set("MT", "mine");
        Set("MB", "\x02");
        DS->Post();
        UpdateTr.Rollback();
        Elsewhere({"UPDATE T SET V = 'o', MT = 'other', MB = x'BB' WHERE ID = " + std::to_string(id)});
        Go(id);
        EXPECT_EQ(Get("V") + "|" + Get("MT") + "|" + Get("MB"), "v|memo one|\x01");
        expected.push_back(std::to_string(id) + "|o|other|BB");
        ++id;
    }
    Transaction.TRParams().SetText(params);
    DS.reset();
    EXPECT_EQ(ServerRows(500, 599), expected);
}

// Two transactions, without cached updates: an edit is posted, the data set reopened (reading the
// committed row through the read transaction), and a protected edit, whose re-read through the
// update transaction sees that transaction's own write, posts twice; the rollback returns the
// record to what it read, body included (also once another user has replaced the body), never to
// a write the rollback took. A later edit then writes over the committed row.
TEST_F(BlobEditTest, ARolledBackProtectedEditAfterAReopenShowsTheValuesRead) {
    const std::string params = Transaction.TRParams().Text();
    Transaction.TRParams().SetText("read\nread_committed\nrec_version\nnowait");
    AddRows({510});
    OpenT({Generated, false}, SetOf<TpFIBDsOptions>(poProtectedEdit));
    Go(510);
    DS->Edit();
    Set("V", "x");
    Set("MT", "first");
    DS->Post();
    DS->Close();
    DS->Open();
    Go(510);
    EXPECT_EQ(Get("V") + "|" + Get("MT"), "v|memo one");
    DS->Edit();
    DS->FieldByName("MT")->Clear();
    DS->Post();
    DS->Edit();
    Set("MT", "second");
    DS->Post();
    UpdateTr.Rollback();
    Elsewhere({"UPDATE T SET MT = 'other' WHERE ID = 510"});
    Go(510);
    EXPECT_EQ(Get("V") + "|" + Get("MT"), "v|memo one");
    DS->Edit();
    Set("V", "e");
    DS->Post();
    UpdateTr.Commit();
    Transaction.TRParams().SetText(params);
    DS.reset();
    EXPECT_EQ(ServerRows(510, 510), (Rows{"510|e|other|01"}));
}

// A protected edit whose re-read finds that another user moved its row out of the filter, the
// only row the filter showed (the view is empty then): a body set in the edit goes to the edited
// record, and the post and the apply write it with the other user's value. Binary and text
// blobs, under a kept sort and without one.
TEST_F(BlobEditTest, ABodySetInAProtectedEditWhoseRowLeftTheFilterIsWritten) {
    const struct {
        const char* Field;
        bool Sorted;
    } cases[] = {{"MB", true}, {"MB", false}, {"MT", true}, {"MT", false}};
    Rows expected;
    int id = 500;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Field) + (c.Sorted ? ", sorted" : ""));
        // Only the middle row passes the filter; every earlier case's rows are below it now.
        const std::string first = std::to_string(id), second = std::to_string(id + 1), third = std::to_string(id + 2);
        UpdateTr.StartTransaction();
        UpdateTr.ExecSQLImmediate("INSERT INTO P VALUES (" + first + ", -20000, 30, x'01', 'one')");
        UpdateTr.ExecSQLImmediate("INSERT INTO P VALUES (" + second + ", 5, 10, x'02', 'two')");
        UpdateTr.ExecSQLImmediate("INSERT INTO P VALUES (" + third + ", -15000, 20, x'03', 'three')");
        UpdateTr.Commit();
        UpdateTr.TRParams().SetText("write\nread_committed\nrec_version\nnowait");
        DS.reset();
        if (Transaction.Active()) Transaction.Commit();
        DS = NewDataSet("DS");
        DS->SetUpdateTransaction(&UpdateTr);
        DS->SetRefreshTransactionKind(tkUpdateTransaction);
        DS->SetCachedUpdates(true);
        DS->SetOptions(DS->Options() | SetOf<TpFIBDsOptions>(poProtectedEdit) | SetOf<TpFIBDsOptions>(poKeepSorting));
        TAutoUpdateOptions& au = DS->AutoUpdateOptions();
        au.AutoReWriteSqls = true;
        au.CanChangeSQLs = true;
        au.SetUpdateTableName("P");
        au.SetKeyFields("ID");
        DS->SetSelectSQL("SELECT ID, I, BI, MB, MT FROM P ORDER BY ID");
        DS->SetFilterText("I > -13662");
        DS->SetFiltered(true);
        DS->Open();
        Elsewhere({"UPDATE P SET I = -14000 WHERE ID = " + second});
        if (c.Sorted) DS->DoSortEx({std::string("BI")}, {true});
        Go(id + 1);
        DS->Edit();
        EXPECT_EQ(Get("I"), "-14000");
        const std::string body = std::string(c.Field) == "MB" ? std::string("\xC4\x00\x7F", 3) : std::string("mine");
        EXPECT_EQ(ErrorOf([&] { Set(c.Field, body); }), "no error");
        EXPECT_EQ(Get(c.Field), body);
        EXPECT_EQ(ErrorOf([&] {
                      DS->Post();
                      Store(true);
                  }),
                  "no error");
        if (DS->State() != dsBrowse) DS->Cancel();
        if (UpdateTr.Active()) UpdateTr.Rollback();
        const bool binary = std::string(c.Field) == "MB";
        expected.push_back(first + "|-20000|30|one|01");
        expected.push_back(second + "|-14000|10|" + (binary ? "two|C4007F" : "mine|02"));
        expected.push_back(third + "|-15000|20|three|03");
        id += 3;
    }
    DS.reset();
    Rows rows = IsqlRows("SELECT '<<' || ID || '|' || I || '|' || BI || '|' || CAST(MT AS VARCHAR(20)) || '|', "
                         "CAST(MB AS VARCHAR(10) CHARACTER SET OCTETS), '>>' FROM P ORDER BY ID");
    EXPECT_EQ(WithoutHexPadding(std::move(rows)), expected);
}

// A protected edit whose re-read finds that another user moved its row out of the filter and
// to another place of a kept sort on that very column: the edit stays on its record, and the
// post writes that row only, the body set in the edit included. Other rows keep their values.
TEST_F(BlobEditTest, AProtectedEditWhoseRowLeftTheFilterAndItsSortPlaceWritesItsOwnRow) {
    const struct {
        bool Cached;
        bool OnlyModified;
        TTransactionKind Refresh;
    } cases[] = {{false, true, tkReadTransaction}, {false, false, tkUpdateTransaction},
                 {true, true, tkReadTransaction},  {true, false, tkUpdateTransaction}};
    // The read transaction sees the other user's commit too.
    const std::string params = Transaction.TRParams().Text();
    Transaction.TRParams().SetText("read\nread_committed\nrec_version\nnowait");
    Rows expected;
    int id = 600;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Cached ? "cached" : "not cached") + (c.OnlyModified ? ", only modified" : "") +
                     (c.Refresh == tkReadTransaction ? ", refresh in the read transaction" : ""));
        // Sorted by I descending the edited row comes first; only it passes the filter.
        const std::string a = std::to_string(id), b = std::to_string(id + 1), c3 = std::to_string(id + 2),
                          d = std::to_string(id + 3);
        UpdateTr.StartTransaction();
        UpdateTr.ExecSQLImmediate("INSERT INTO P VALUES (" + a + ", -625, 1, x'01', 'one')");
        UpdateTr.ExecSQLImmediate("INSERT INTO P VALUES (" + b + ", -1, 2, x'02', 'two')");
        UpdateTr.ExecSQLImmediate("INSERT INTO P VALUES (" + c3 + ", -15139, 3, x'03', 'three')");
        UpdateTr.ExecSQLImmediate("INSERT INTO P VALUES (" + d + ", 4492, 4, x'04', 'four')");
        UpdateTr.Commit();
        DS.reset();
        if (Transaction.Active()) Transaction.Commit();
        DS = NewDataSet("DS");
        DS->SetUpdateTransaction(&UpdateTr);
        DS->SetRefreshTransactionKind(c.Refresh);
        DS->SetCachedUpdates(c.Cached);
        DS->SetOptions(DS->Options() | SetOf<TpFIBDsOptions>(poProtectedEdit) | SetOf<TpFIBDsOptions>(poKeepSorting));
        TAutoUpdateOptions& au = DS->AutoUpdateOptions();
        au.AutoReWriteSqls = true;
        au.CanChangeSQLs = true;
        au.SetUpdateTableName("P");
        au.SetKeyFields("ID");
        au.SetUpdateOnlyModifiedFields(c.OnlyModified);
        DS->SetSelectSQL("SELECT ID, I, BI, MB, MT FROM P WHERE ID BETWEEN " + a + " AND " + d + " ORDER BY ID");
        DS->Open();
        DS->SetFilterText("I > 4491");
        DS->SetFiltered(true);
        DS->DoSortEx({std::string("I")}, {false});
        Elsewhere({"UPDATE P SET I = -95051 WHERE ID = " + d});
        Go(id + 3);
        DS->Edit();
        EXPECT_EQ(Get("ID"), d);
        EXPECT_EQ(Get("I"), "-95051");
        EXPECT_EQ(ErrorOf([&] { Set("MT", "mine"); }), "no error");
        EXPECT_EQ(ErrorOf([&] {
                      DS->Post();
                      Store(c.Cached);
                  }),
                  "no error");
        if (DS->State() != dsBrowse) DS->Cancel();
        if (UpdateTr.Active()) UpdateTr.Rollback();
        // Unfiltered, every record shows once, with its own values.
        DS->SetFiltered(false);
        std::vector<std::string> shown;
        for (DS->First(); !DS->Eof(); DS->Next()) shown.push_back(Get("ID") + "|" + Get("I") + "|" + Get("MT"));
        EXPECT_EQ(shown, (Rows{b + "|-1|two", a + "|-625|one", c3 + "|-15139|three", d + "|-95051|mine"}));
        expected.push_back(a + "|-625|1|one|01");
        expected.push_back(b + "|-1|2|two|02");
        expected.push_back(c3 + "|-15139|3|three|03");
        expected.push_back(d + "|-95051|4|mine|04");
        id += 4;
    }
    Transaction.TRParams().SetText(params);
    DS.reset();
    Rows rows = IsqlRows("SELECT '<<' || ID || '|' || I || '|' || BI || '|' || CAST(MT AS VARCHAR(20)) || '|', "
                         "CAST(MB AS VARCHAR(10) CHARACTER SET OCTETS), '>>' FROM P WHERE ID >= 600 ORDER BY ID");
    EXPECT_EQ(WithoutHexPadding(std::move(rows)), expected);
}

// A kept sort moves records while the version saved before an edit stays: a rollback that
// puts a moved record back in its place must not leave another record looking up its body
// through that saved version (the other row's key). Each record shows its own body.
TEST_F(BlobEditTest, AfterAKeptSortMovedRecordsEachRecordShowsItsOwnBody) {
    UpdateTr.StartTransaction();
    for (const char* row : {"701, NULL, 1, x'01', 'one'", "702, -23229, 2, x'02', 'two'", "703, NULL, 3, x'03', 'three'",
                            "704, -32768, 4, x'04', 'four'"})
        UpdateTr.ExecSQLImmediate(std::string("INSERT INTO P VALUES (") + row + ")");
    UpdateTr.Commit();
    DS.reset();
    if (Transaction.Active()) Transaction.Commit();
    const std::string params = Transaction.TRParams().Text();
    Transaction.TRParams().SetText("write\nread_committed\nrec_version\nnowait");
    DS = NewDataSet("DS");
    DS->SetUpdateTransaction(&Transaction);
    DS->SetOptions(DS->Options() | SetOf<TpFIBDsOptions>(poKeepSorting) | SetOf<TpFIBDsOptions>(poDontCloseAfterEndTransaction));
    TAutoUpdateOptions& au = DS->AutoUpdateOptions();
    au.AutoReWriteSqls = true;
    au.CanChangeSQLs = true;
    au.SetUpdateTableName("P");
    au.SetKeyFields("ID");
    DS->SetSelectSQL("SELECT ID, I, MB, MT FROM P WHERE ID BETWEEN 701 AND 704 ORDER BY ID");
    Transaction.StartTransaction();
    DS->Open();
    DS->DoSortEx({std::string("I")}, {true});
    auto edit = [&](int Id, const char* Field, const char* Value) {
        Go(Id);
        DS->Edit();
        Set(Field, Value);
        DS->Post();
    };
    edit(701, "I", "-20268");
    Transaction.Commit();
    Transaction.StartTransaction();
    edit(701, "MT", "mine");
    edit(703, "I", "-16634");   // from the first place to the last
    auto shown = [&] {
        Rows rows;
        for (DS->First(); !DS->Eof(); DS->Next()) rows.push_back(Get("ID") + "|" + Get("I") + "|" + Get("MT"));
        return rows;
    };
    EXPECT_EQ(shown(), (Rows{"704|-32768|four", "702|-23229|two", "701|-20268|mine", "703|-16634|three"}));
    Transaction.Rollback();
    EXPECT_EQ(shown(), (Rows{"703||three", "704|-32768|four", "702|-23229|two", "701|-20268|one"}));
    Transaction.TRParams().SetText(params);
}

} // namespace
} // namespace qnl
