// Edits under the transaction settings a user can make, against real Firebird 3: the read
// transaction a snapshot (its default), read committed or consistency beside a separate update
// transaction, AutoCommit, protected edits, reopens and full refreshes between posts, cached
// updates; what the record shows (its memo too, also in a WIN1251 database read through UTF8),
// that a record keeps one blob stream, and what the server holds at the end, read back by isql.
// Another user's commits come through a second attachment.
#include "datasets/pFIBDataSet.h"

#include "DataSetKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace qnl {
namespace {

using test::ErrorOf;
using Rows = std::vector<std::string>;

// Tables T0 to T9 of ID, V, N and MT, each holding (1, 'a', 10, 'memo one').
std::string SettingDdl() {
    std::string ddl;
    for (int t = 0; t <= 9; ++t) {
        const std::string table = "T" + std::to_string(t);
        ddl += "CREATE TABLE " + table + " (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(20), N INTEGER, MT BLOB SUB_TYPE TEXT);\n" +
               "INSERT INTO " + table + " VALUES (1, 'a', 10, 'memo one');\n";
    }
    return ddl + "COMMIT;\n";
}

// The read transaction at its default (a snapshot), and read committed.
const char* const Snapshot = "";
const char* const ReadCommitted = "read\nread_committed\nrec_version\nnowait";
struct TTableAndReadTransaction {
    const char* Table;
    const char* ReadParams;
};
const TTableAndReadTransaction EitherReadTransaction[] = {{"T0", Snapshot}, {"T1", ReadCommitted}};

class TransactionSettingTest : public test::SmallTableKit {
protected:
    void SetUp() override { OpenDatabase(SettingDdl()); }
    // Table through generated statements writing every field (or OnlyModified); the read
    // transaction has ReadParams, the update transaction is read committed.
    void Open(const std::string& Table, const std::string& ReadParams, TpFIBDsOptions Extra = 0, bool Cached = false,
              bool OnlyModified = false) {
        DS.reset();
        if (Transaction.Active()) Transaction.Commit();
        Transaction.TRParams().SetText(ReadParams);
        OpenTable(Table, Cached, Extra, OnlyModified, false, "ID, V, N, MT");
    }
    // Rows 2 to 4 of Table, committed by another attachment: (2, 'b', 20, 'memo two') and so on.
    void AddRows(const std::string& Table) {
        for (const char* row : {"2, 'b', 20, 'memo two'", "3, 'c', 30, 'memo three'", "4, 'd', 40, 'memo four'"})
            RunElsewhere("INSERT INTO " + Table + " VALUES (" + row + ")");
    }
    // Every record as it shows, its memo read.
    Rows Walk() {
        Rows shown;
        for (DS->First(); !DS->Eof(); DS->Next()) shown.push_back(Shown());
        return shown;
    }
    void Set(const char* Field, const std::string& Value) {
        DS->Edit();
        DS->FieldByName(Field)->SetAsString(Value);
        DS->Post();
    }
    std::string Shown() {
        return DS->FieldByName("ID")->AsString() + "|" + DS->FieldByName("V")->AsString() + "|" + DS->FieldByName("N")->AsString() +
               "|" + DS->FieldByName("MT")->AsString();
    }
    // Cached updates, one writable snapshot transaction (it reads and writes), AutoCommit, statements
    // written by hand: the memo set and the post applied and committed retaining; another user
    // changes the row; an edit of the record posted, whose apply Firebird refuses (the row changed
    // since the snapshot); the rollback and CancelUpdates. EndFirst: the transaction ends once
    // before (the data set keeps its rows). Answers what the record shows at the end.
    std::string ShownAfterARefusedApply(const std::string& Table, bool EndFirst) {
        DS.reset();
        Transaction.TRParams().SetText("write\nconcurrency\nnowait");
        DS = NewDataSet("DS");
        DS->SetUpdateTransaction(&Transaction);
        DS->SetCachedUpdates(true);
        DS->AutoCommit = true;
        DS->SetSelectSQL("SELECT ID, V, N, MT FROM " + Table + " ORDER BY ID");
        DS->UpdateSQL().SetText("UPDATE " + Table + " SET V = ?V, N = ?N, MT = ?MT WHERE ID = ?OLD_ID");
        DS->RefreshSQL().SetText("SELECT ID, V, N, MT FROM " + Table + " WHERE ID = ?ID");
        Transaction.StartTransaction();
        DS->Open();
        if (EndFirst) {
            Transaction.Commit();
            Transaction.StartTransaction();
        }
        DS->Edit();
        DS->FieldByName("N")->SetAsInteger(11);
        DS->FieldByName("MT")->SetAsString("mine");
        DS->Post();
        EXPECT_EQ(Shown(), "1|a|11|mine");
        RunElsewhere("UPDATE " + Table + " SET N = 99, MT = 'other' WHERE ID = 1");
        EXPECT_NE(ErrorOf([&] { Set("V", "x"); }).find("Update conflicts with concurrent update"), std::string::npos);
        DS->Cancel();
        Transaction.Rollback();
        DS->CancelUpdates();
        std::string shown;
        EXPECT_EQ(ErrorOf([&] { shown = Shown(); }), "no error");
        return shown;
    }
    // One writable snapshot transaction reads and writes, the records kept when it ends;
    // statements written by hand over Table, whose only key is a unique one (the data set knows
    // no key of it), holding (1, 'a', 10, 'memo one'). The data set inserts row 5, is reopened
    // (its record of row 5 is then one read from the transaction's own write), edits that
    // record (setting N, and MT when SetMemo) and posts; the transaction is rolled back. Memo:
    // whether the memos are read between the reopen and the edit. Answers the records as they
    // show then, or the error met reading them.
    struct TOwnRowEdit {
        bool Protected;
        bool RefreshAfterPost;
        bool ReadMemo;
        bool SetMemo;
    };
    Rows ShownAfterARolledBackEditOfItsOwnRow(const std::string& Table, const TOwnRowEdit& Edit) {
        DS.reset();
        if (Transaction.Active()) Transaction.Commit();
        Transaction.TRParams().SetText("write\nconcurrency\nnowait");
        DS = NewDataSet("DS");
        DS->SetUpdateTransaction(&Transaction);
        TpFIBDsOptions options = DS->Options() | SetOf<TpFIBDsOptions>(poDontCloseAfterEndTransaction);
        if (Edit.Protected) options |= SetOf<TpFIBDsOptions>(poProtectedEdit);
        if (!Edit.RefreshAfterPost) options &= static_cast<TpFIBDsOptions>(~SetOf<TpFIBDsOptions>(poRefreshAfterPost));
        DS->SetOptions(options);
        DS->SetSelectSQL("SELECT ID, V, N, MT FROM " + Table);
        DS->InsertSQL().SetText("INSERT INTO " + Table + " (ID, V, N, MT) VALUES (?ID, ?V, ?N, ?MT)");
        DS->UpdateSQL().SetText("UPDATE " + Table + " SET ID = ?ID, V = ?V, N = ?N, MT = ?MT WHERE ID = ?OLD_ID");
        DS->RefreshSQL().SetText("SELECT ID, V, N, MT FROM " + Table + " WHERE ID = ?ID");
        Transaction.StartTransaction();
        DS->Open();
        DS->Append();
        DS->FieldByName("ID")->SetAsInteger(5);
        DS->FieldByName("V")->SetAsString("e");
        DS->FieldByName("N")->SetAsInteger(50);
        DS->FieldByName("MT")->SetAsString("memo five");
        DS->Post();
        DS->Close();
        DS->Open();
        if (Edit.ReadMemo) {
            EXPECT_EQ(Walk(), (Rows{"1|a|10|memo one", "5|e|50|memo five"}));
        }
        Locate(5);
        DS->Edit();
        DS->FieldByName("N")->SetAsInteger(55);
        if (Edit.SetMemo) DS->FieldByName("MT")->SetAsString("mine");
        DS->Post();
        Transaction.Rollback();
        Rows shown;
        const std::string error = ErrorOf([&] { shown = Walk(); });
        return error == "no error" ? shown : Rows{error};
    }
    // The rows Select gives through another attachment, each as its one text column.
    Rows RowsElsewhere(const std::string& Select) {
        TFIBDatabase other;
        other.SetDBName(Db->Path());
        other.ConnectParams().SetUserName("SYSDBA");
        other.ConnectParams().SetCharSet("UTF8");
        other.SetSQLDialect(3);
        other.Open();
        TFIBTransaction tr;
        tr.SetDefaultDatabase(&other);
        tr.StartTransaction();
        Rows rows;
        {
            TFIBQuery q;
            q.SetDatabase(&other);
            q.SetTransaction(&tr);
            q.SQL().SetText(Select);
            q.ExecQuery();
            for (; !q.Eof(); q.Next()) rows.push_back(q.Fields()[0].GetAsString());
            q.Close();
        }
        tr.Commit();
        other.Close();
        return rows;
    }
    // Another user changes row 1 of Table and commits; a read of the table follows, which lets
    // the engine collect the versions nobody sees any more: the row's blob ids then alternate
    // between two.
    void ChangeElsewhereAndCollect(const std::string& Table, const std::string& Change) {
        RunElsewhere("UPDATE " + Table + " SET " + Change + " WHERE ID = 1");
        TFIBTransaction tr;
        tr.SetDefaultDatabase(&Database);
        tr.StartTransaction();
        Database.QueryValue("SELECT COUNT(*) FROM " + Table + " WHERE MT IS NOT NULL", 0, {}, &tr);
        tr.Commit();
    }
    // isql's rows of the tables: the table's name, then ID|V|N|MT.
    Rows HeldRows(const std::vector<std::string>& Tables) {
        DS.reset();
        std::string selects;
        for (const std::string& t : Tables)
            selects += "SELECT '<<" + t + " ' || ID || '|' || V || '|' || N || '|' || CAST(MT AS VARCHAR(40)) || '>>' FROM " + t +
                       " ORDER BY ID;\n";
        return IsqlRows(selects);
    }
    // HeldRows of the rows of keys Ids alone.
    Rows HeldRowsOf(const std::vector<std::string>& Tables, std::initializer_list<int> Ids) {
        Rows held;
        for (const std::string& r : HeldRows(Tables))
            if (std::any_of(Ids.begin(), Ids.end(), [&](int Id) { return r.find(" " + std::to_string(Id) + "|") != std::string::npos; }))
                held.push_back(r);
        return held;
    }
};

// AutoCommit commits each post at once; the read transaction at its default (a snapshot) or
// read committed: the record shows what the post wrote, and the next post keeps it.
TEST_F(TransactionSettingTest, AutoCommitKeepsEveryPost) {
    for (const auto& c : EitherReadTransaction) {
        SCOPED_TRACE(c.Table);
        Open(c.Table, c.ReadParams);
        DS->AutoCommit = true;
        Set("V", "edited");
        EXPECT_FALSE(UpdateTr.Active());
        EXPECT_EQ(Shown(), "1|edited|10|memo one");
        Set("N", "5");
        EXPECT_EQ(Shown(), "1|edited|5|memo one");
    }
    EXPECT_EQ(HeldRows({"T0", "T1"}), (Rows{"T0 1|edited|5|memo one", "T1 1|edited|5|memo one"}));
}

// A protected edit locks the row in the update transaction and reads it again there: the read
// transaction at its default (a snapshot) would give the row as it was when it started, and a
// read committed one without record versions would wait for the lock the data set itself holds.
TEST_F(TransactionSettingTest, AProtectedEditReadsTheRowItLocked) {
    const TTableAndReadTransaction cases[] = {{"T0", Snapshot}, {"T1", "read\nread_committed\nno_rec_version\nwait"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Table);
        const std::string table = c.Table;
        Open(table, c.ReadParams, SetOf<TpFIBDsOptions>(poProtectedEdit));
        // The user's own committed post, then another user's commit.
        Set("V", "x1");
        UpdateTr.Commit();
        Set("N", "11");
        UpdateTr.Commit();
        EXPECT_EQ(Shown(), "1|x1|11|memo one");
        RunElsewhere("UPDATE " + table + " SET N = 99 WHERE ID = 1");
        DS->Edit();
        EXPECT_EQ(Shown(), "1|x1|99|memo one");
        DS->FieldByName("V")->SetAsString("o1");
        DS->Post();
        UpdateTr.Commit();
    }
    EXPECT_EQ(HeldRows({"T0", "T1"}), (Rows{"T0 1|o1|99|memo one", "T1 1|o1|99|memo one"}));
}

// A consistency read transaction reserves the tables it reads: Firebird refuses a separate update
// transaction's write to them at once, waiting or not. The post raises the server's lock
// conflict and the record stays in the edit with the user's value; a protected edit is refused
// by its lock. Nothing reaches the server.
TEST_F(TransactionSettingTest, AConsistencyReadTransactionRefusesTheUpdateTransactionsWrites) {
    for (const bool isProtected : {false, true}) {
        SCOPED_TRACE(isProtected ? "protected edit" : "post");
        Open(isProtected ? "T8" : "T9", "consistency\nnowait", isProtected ? SetOf<TpFIBDsOptions>(poProtectedEdit) : 0);
        UpdateTr.TRParams().SetText("write\nread_committed\nrec_version\nwait");
        const std::string error = ErrorOf([&] {
            DS->Edit();
            DS->FieldByName("V")->SetAsString("c1");
            DS->Post();
        });
        EXPECT_NE(error.find(isProtected ? "Error of record updating" : "Lock conflict"), std::string::npos) << error;
        EXPECT_EQ(DS->State(), isProtected ? dsBrowse : dsEdit);
        EXPECT_EQ(DS->FieldByName("V")->AsString(), isProtected ? "a" : "c1");
        DS->Cancel();
        if (UpdateTr.Active()) UpdateTr.Rollback();
    }
    EXPECT_EQ(HeldRows({"T8", "T9"}), (Rows{"T8 1|a|10|memo one", "T9 1|a|10|memo one"}));
}

// A post to a row the running update transaction wrote before a reopen (with cached updates:
// an apply wrote), read again through the read transaction (which shows the row as committed):
// the post keeps what was posted before. Rolled back instead, the record keeps only what the user
// set over the row as committed (CancelUpdates shows the row so), and no rolled-back value is
// written; also where an edit read the row again and was cancelled before the post.
TEST_F(TransactionSettingTest, APostAfterAReopenKeepsTheChangePostedBefore) {
    const struct {
        const char* Table;
        const char* ReadParams;
        bool Cached;
        bool OnlyModified;
        bool Rollback;
        const char* Held;
        bool CancelFirst = false;   // an edit cancelled (after its re-read) before the post
    } cases[] = {{"T0", Snapshot, false, false, false, "1|s1|13|memo one"}, {"T1", ReadCommitted, false, false, false, "1|s1|13|memo one"},
                 {"T2", Snapshot, true, false, false, "1|s1|13|memo one"},  {"T3", ReadCommitted, true, true, false, "1|s1|13|memo one"},
                 {"T4", Snapshot, true, false, true, "1|a|14|memo one"},    {"T5", ReadCommitted, true, true, true, "1|a|13|memo one"},
                 {"T6", Snapshot, true, false, true, "1|a|14|memo one", true},
                 {"T7", ReadCommitted, true, true, true, "1|a|13|memo one", true}};
    Rows held;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Table);
        Open(c.Table, c.ReadParams, 0, c.Cached, c.OnlyModified);
        Set("V", "s1");
        if (c.Cached) DS->ApplyUpdatesToBase();
        DS->Close();
        DS->Open();
        EXPECT_EQ(Shown(), "1|a|10|memo one");
        if (c.CancelFirst) {
            DS->Edit();
            EXPECT_EQ(Shown(), "1|s1|10|memo one");
            DS->Cancel();
        }
        Set("N", "13");
        EXPECT_EQ(Shown(), "1|s1|13|memo one");
        if (c.Rollback) {
            UpdateTr.Rollback();
            EXPECT_EQ(Shown(), "1|a|13|memo one");
            if (!c.OnlyModified) {
                DS->CancelUpdates();
                EXPECT_EQ(Shown(), "1|a|10|memo one");
                Set("N", "14");
            }
        }
        if (c.Cached) DS->ApplyUpdatesToBase();
        UpdateTr.Commit();
        if (c.Cached) DS->MarkCacheCommitted();
        held.push_back(std::string(c.Table) + " " + c.Held);
    }
    EXPECT_EQ(HeldRows({"T0", "T1", "T2", "T3", "T4", "T5", "T6", "T7"}), held);
}

// Cached updates: an apply wrote the row, a reopen shows it as committed, and an edit reads the
// row again as the apply wrote it. The change that follows (the edit posted, or the record deleted,
// during the edit or after it was cancelled) is cancelled by CancelUpdates: after a rollback the
// record shows the row as committed, which the server holds again; after a commit, what the commit
// made of the row.
TEST_F(TransactionSettingTest, CancelUpdatesAfterAnEditReadTheAppliedRowAgainShowsTheServersRow) {
    enum TChange { Post, DeleteInEdit, CancelThenDelete };
    const struct {
        const char* Table;
        const char* ReadParams;
        TChange Change;
        bool Commit;
    } cases[] = {{"T0", Snapshot, DeleteInEdit, false}, {"T1", ReadCommitted, CancelThenDelete, false}, {"T2", Snapshot, Post, true},
                 {"T3", ReadCommitted, DeleteInEdit, true}, {"T4", Snapshot, CancelThenDelete, true}};
    Rows held;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Table);
        Open(c.Table, c.ReadParams, 0, true);
        DS->Edit();
        DS->FieldByName("V")->SetAsString("s1");
        DS->FieldByName("MT")->SetAsString("memo s1");
        DS->Post();
        DS->ApplyUpdatesToBase();
        DS->Close();
        DS->Open();
        EXPECT_EQ(Shown(), "1|a|10|memo one");
        DS->Edit();
        EXPECT_EQ(Shown(), "1|s1|10|memo s1");
        DS->FieldByName("N")->SetAsInteger(13);
        DS->FieldByName("MT")->SetAsString("mine");
        if (c.Change == Post) {
            DS->Post();
        } else {
            if (c.Change == CancelThenDelete) DS->Cancel();
            DS->Delete();
            EXPECT_TRUE(DS->IsEmpty());
        }
        if (c.Commit) {
            UpdateTr.Commit();
            DS->MarkCacheCommitted();
        } else {
            UpdateTr.Rollback();
        }
        DS->CancelUpdates();
        const std::string server = c.Commit ? "1|s1|10|memo s1" : "1|a|10|memo one";
        EXPECT_EQ(Walk(), Rows{server});
        held.push_back(std::string(c.Table) + " " + server);
    }
    EXPECT_EQ(HeldRows({"T0", "T1", "T2", "T3", "T4"}), held);
}

// The read transaction at its default (a snapshot) keeps showing rows as they were when it
// started. Once the update transaction committed the user's change, a record read again through
// it (Refresh, a reopen, FullRefresh; with cached updates too) shows what was committed, and the
// next full update keeps it.
TEST_F(TransactionSettingTest, ARowReadAgainAfterTheCommitShowsTheCommittedChange) {
    enum TRead { Refresh, Reopen, Full };
    const struct {
        const char* Table;
        bool Cached;
        TRead Read;
        bool AutoCommit = false;
    } cases[] = {{"T0", false, Refresh}, {"T1", false, Reopen}, {"T2", false, Full}, {"T3", true, Refresh}, {"T4", true, Reopen},
                 {"T7", true, Full, true}, {"T8", false, Reopen, true}};
    Rows server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Table);
        Open(c.Table, Snapshot, 0, c.Cached);
        DS->AutoCommit = c.AutoCommit;
        auto post = [&](const char* Field, const std::string& Value) {
            DS->Edit();
            DS->FieldByName(Field)->SetAsString(Value);
            if (Field[0] == 'V') DS->FieldByName("MT")->SetAsString("memo mine");
            DS->Post();
            if (c.AutoCommit) return;
            if (c.Cached) DS->ApplyUpdatesToBase();
            UpdateTr.Commit();
            if (c.Cached) DS->MarkCacheCommitted();
        };
        post("V", "x1");
        if (c.Read == Refresh) {
            DS->Refresh();
        } else if (c.Read == Reopen) {
            DS->Close();
            DS->Open();
        } else {
            DS->FullRefresh();
        }
        EXPECT_EQ(Shown(), "1|x1|10|memo mine");
        post("N", "11");
        EXPECT_EQ(Shown(), "1|x1|11|memo mine");
        server.push_back(std::string(c.Table) + " 1|x1|11|memo mine");
    }
    EXPECT_EQ(HeldRows({"T0", "T1", "T2", "T3", "T4", "T7", "T8"}), server);
}

// AutoCommit beside the read transaction at its default (a snapshot), with and without cached
// updates: a row the user inserted, or inserted again under the key of a row just deleted, is
// committed at once. Refresh reads it as committed: the snapshot has no such row (the record
// would leave the view with poRefreshDeletedRecord), or the deleted one (whose values the next
// full update would write back over the user's).
TEST_F(TransactionSettingTest, ARowInsertedAndCommittedAtOnceIsRefreshedAsCommitted) {
    const struct {
        const char* Table;
        bool Cached;
        bool DeleteFirst;   // the row of key 1 deleted first, then inserted anew
    } cases[] = {{"T0", false, false}, {"T1", false, true}, {"T2", true, false}, {"T3", true, true}};
    Rows server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Table);
        Open(c.Table, Snapshot, SetOf<TpFIBDsOptions>(poRefreshDeletedRecord), c.Cached);
        DS->AutoCommit = true;
        if (c.DeleteFirst) DS->Delete();
        const std::string id = c.DeleteFirst ? "1" : "2";
        DS->Append();
        for (const auto& [field, value] : {std::pair{"ID", id}, {"V", std::string("n")}, {"N", std::string("5")}, {"MT", std::string("memo new")}})
            DS->FieldByName(field)->SetAsString(value);
        DS->Post();
        EXPECT_FALSE(UpdateTr.Active());
        Locate(std::stoi(id));
        DS->Refresh();
        EXPECT_EQ(ErrorOf([&] { Locate(std::stoi(id)); }), "no error");
        EXPECT_EQ(Shown(), id + "|n|5|memo new");
        Set("N", "6");
        EXPECT_EQ(Shown(), id + "|n|6|memo new");
        if (!c.DeleteFirst) server.push_back(std::string(c.Table) + " 1|a|10|memo one");
        server.push_back(std::string(c.Table) + " " + id + "|n|6|memo new");
    }
    EXPECT_EQ(HeldRows({"T0", "T1", "T2", "T3"}), server);
}

// Statements written by hand on a view, which has no key: the refresh statement's parameters
// find the row committed since, also where the data set was reopened (or fully refreshed) between
// the post and the commit; the next full update keeps the committed change.
TEST_F(TransactionSettingTest, AViewRowReadAgainAfterTheCommitShowsTheCommittedChange) {
    enum TBefore { Nothing, Reopen, Full };
    const struct {
        const char* Table;
        TBefore Before;
    } cases[] = {{"T6", Nothing}, {"T7", Reopen}, {"T8", Full}};
    Rows server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Table);
        const std::string table = c.Table, view = "W" + table.substr(1);
        RunElsewhere("CREATE VIEW " + view + " AS SELECT * FROM " + table);
        DS.reset();
        if (Transaction.Active()) Transaction.Commit();
        Transaction.TRParams().SetText(Snapshot);
        DS = NewDataSet("DS");
        DS->SetUpdateTransaction(&UpdateTr);
        DS->SetSelectSQL("SELECT ID, V, N, MT FROM " + view);
        DS->UpdateSQL().SetText("UPDATE " + view + " SET V = ?V, N = ?N, MT = ?MT WHERE ID = ?OLD_ID");
        DS->RefreshSQL().SetText("SELECT ID, V, N, MT FROM " + view + " WHERE ID = ?ID");
        Transaction.StartTransaction();
        DS->Open();
        Set("V", "x1");
        if (c.Before == Reopen) {
            DS->Close();
            DS->Open();
        } else if (c.Before == Full) {
            DS->FullRefresh();
        }
        UpdateTr.Commit();
        DS->Close();
        DS->Open();
        EXPECT_EQ(Shown(), "1|x1|10|memo one");
        Set("N", "11");
        UpdateTr.Commit();
        server.push_back(table + " 1|x1|11|memo one");
    }
    EXPECT_EQ(HeldRows({"T6", "T7", "T8"}), server);
}

// One transaction reads and writes; protected edits lock by a select (poUseSelectForLock), which
// Firebird refuses in a view. A row that transaction inserted is its own: an edit of it neither
// locks nor reads it again, right after its post and after a reopen that read it again, in a
// view and in a table. A row committed before is locked: in the view the lock is refused.
TEST_F(TransactionSettingTest, AProtectedEditOfARowItsOwnTransactionInsertedTakesNoLock) {
    const struct {
        const char* Table;
        bool View;
        bool Reopen;
    } cases[] = {{"T2", false, false}, {"T3", true, false}, {"T4", false, true}, {"T5", true, true}};
    Rows server;
    for (const auto& c : cases) {
            const std::string table = c.Table, relation = c.View ? "W" + table.substr(1) : table;
            const bool view = c.View, reopen = c.Reopen;
            if (view) RunElsewhere("CREATE VIEW " + relation + " AS SELECT * FROM " + table);
            SCOPED_TRACE(relation + (reopen ? ", reopened" : ""));
            if (Transaction.Active()) Transaction.Commit();
            Transaction.TRParams().SetText("write\nread_committed\nrec_version\nnowait");
            Open(relation, Transaction.TRParams().Text(), SetOf<TpFIBDsOptions>(poProtectedEdit) | SetOf<TpFIBDsOptions>(poUseSelectForLock),
                 false, true);
            DS->SetUpdateTransaction(&Transaction);
            DS->Append();
            DS->FieldByName("ID")->SetAsInteger(5);
            DS->FieldByName("V")->SetAsString("new");
            DS->FieldByName("MT")->SetAsString("five");
            DS->Post();
            if (reopen) {
                DS->Close();
                DS->Open();
                Locate(5);
            }
            EXPECT_EQ(ErrorOf([&] { Set("N", "55"); }), "no error");
            EXPECT_EQ(Shown(), "5|new|55|five");
            Locate(1);
            const std::string error = ErrorOf([&] { Set("N", "11"); });
            if (view)
                EXPECT_NE(error.find("WITH LOCK can be used only with a single physical table"), std::string::npos) << error;
            else
                EXPECT_EQ(error, "no error");
            if (DS->State() != dsBrowse) DS->Cancel();
            Transaction.Commit();
            server.push_back(table + " 1|a|" + (view ? "10" : "11") + "|memo one");
            server.push_back(table + " 5|new|55|five");
        }
    EXPECT_EQ(HeldRows({"T2", "T3", "T4", "T5"}), server);
}

// A protected edit's lock is a write of the row: once the update transaction commits it (the
// edit cancelled, or its cached change never applied), a reopen beside the snapshot shows the row
// as committed, with the other user's change the edit read again, not the snapshot's older row.
TEST_F(TransactionSettingTest, ARowLockedAndCommittedIsReadAgainAsCommitted) {
    for (const bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "cached" : "not cached");
        const std::string table = cached ? "T1" : "T0";
        Open(table, Snapshot, SetOf<TpFIBDsOptions>(poProtectedEdit), cached);
        RunElsewhere("UPDATE " + table + " SET N = 99 WHERE ID = 1");
        DS->Edit();
        EXPECT_EQ(Shown(), "1|a|99|memo one");
        DS->FieldByName("V")->SetAsString("v1");
        if (cached) DS->Post();
        else DS->Cancel();
        UpdateTr.Commit();
        DS->Close();
        DS->Open();
        EXPECT_EQ(Shown(), "1|a|99|memo one");
    }
}

// A post Firebird refuses (a key another row holds) wrote nothing: once the update transaction
// commits, a reopen beside the snapshot shows the row as the snapshot holds it, as every other
// row, not as committed since by another user.
TEST_F(TransactionSettingTest, ARefusedPostIsNoWriteTheCommitShows) {
    AddRows("T9");
    Open("T9", Snapshot);
    RunElsewhere("UPDATE T9 SET N = 99 WHERE ID = 1");
    EXPECT_NE(ErrorOf([&] { Set("ID", "2"); }).find("PRIMARY or UNIQUE KEY"), std::string::npos);
    DS->Cancel();
    UpdateTr.Commit();
    DS->Close();
    DS->Open();
    EXPECT_EQ(Shown(), "1|a|10|memo one");
}

// The same row then deleted by the running update transaction: a reopen keeps it out of view, and
// the rollback shows it again as committed, which the next post keeps.
TEST_F(TransactionSettingTest, ARowCommittedBesideASnapshotThenDeletedComesBackAsCommitted) {
    Open("T5", Snapshot);
    Set("V", "x1");
    UpdateTr.Commit();
    DS->Delete();
    DS->Close();
    DS->Open();
    EXPECT_EQ(DS->RecordCount(), 0);
    UpdateTr.Rollback();
    EXPECT_EQ(Walk(), (Rows{"1|x1|10|memo one"}));
    Set("N", "11");
    UpdateTr.Commit();
    EXPECT_EQ(HeldRows({"T5"}), (Rows{"T5 1|x1|11|memo one"}));
}

// Another user replaces the memo again and again; the data set reads the row again (Refresh, or
// a protected edit's re-read), the user edits, reads the memo and cancels: the record keeps the
// one stream it reads through, which follows the row's body (a stream made during the edit and
// dropped by the cancel would hold its body until the data set closes).
TEST_F(TransactionSettingTest, ACancelledEditKeepsTheRecordsOneStream) {
    const struct {
        const char* Table;
        bool Protected;
        bool Cached;
    } cases[] = {{"T0", false, false}, {"T1", true, false}, {"T2", false, true}, {"T3", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Table);
        Open(c.Table, ReadCommitted, c.Protected ? SetOf<TpFIBDsOptions>(poProtectedEdit) : 0,
             c.Cached);
        const TFIBBlobStream* kept = nullptr;
        for (int cycle = 0; cycle < 3; ++cycle) {
            const std::string body = "body " + std::to_string(cycle);
            RunElsewhere("UPDATE " + std::string(c.Table) + " SET MT = '" + body + "' WHERE ID = 1");
            if (!c.Protected) DS->Refresh();
            DS->Edit();
            const std::unique_ptr<TStream> read = DS->CreateBlobStream(DS->FieldByName("MT"), bmRead);
            const TFIBBlobStream* stream = static_cast<TFIBDSBlobStream&>(*read).BlobStream();
            if (!kept) kept = stream;
            EXPECT_EQ(stream, kept) << cycle;
            EXPECT_EQ(DS->FieldByName("MT")->AsString(), body);
            DS->Cancel();
            if (UpdateTr.Active()) UpdateTr.Rollback();
        }
    }
}

// Cached updates, only modified fields, two transactions: another user commits two bodies in a
// row, the server giving the row's blob back the id it had when the record read it. After an
// apply that reads the row back and is rolled back, CancelUpdates shows the body the record read
// beside the values it read.
TEST_F(TransactionSettingTest, CancelUpdatesShowsTheBodyReadUnderAReusedId) {
    auto elsewhere = [&](const std::string& Change) { ChangeElsewhereAndCollect("T6", Change); };
    elsewhere("MT = 'memo one'");
    Open("T6", ReadCommitted, 0, true, true);
    EXPECT_EQ(Shown(), "1|a|10|memo one");
    elsewhere("N = 20720, MT = 'other memo'");
    elsewhere("N = 6474, MT = ' '");
    Set("V", "x");
    DS->ApplyUpdatesToBase();
    EXPECT_EQ(Shown(), "1|x|6474| ");
    UpdateTr.Rollback();
    DS->CancelUpdates();
    EXPECT_EQ(Shown(), "1|a|10|memo one");
}

// Another user commits two memos after the record read its own, and the server gives the row's
// blob back the id it had then (the row's first memo is replaced once before, so that its ids
// alternate between two). The record is read again (a protected edit's re-read, or a
// Refresh after an edit was cancelled), edited and posted, and the post rolled back: the record
// shows the memo that read found, the server's, not the body first read under the same id. One
// writable snapshot transaction reading and writing (it ends before the commits, the records
// kept), and a read committed one beside the update transaction.
TEST_F(TransactionSettingTest, ARolledBackPostShowsTheMemoReadAgainUnderAReusedId) {
    const struct {
        const char* Table;
        bool OneTransaction;
        bool Protected;
    } cases[] = {{"T0", true, true}, {"T1", false, true}, {"T2", false, false}};
    Rows held;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Table);
        TFIBTransaction& writer = c.OneTransaction ? Transaction : UpdateTr;
        ChangeElsewhereAndCollect(c.Table, "MT = 'memo one'");
        const TpFIBDsOptions options = c.Protected ? SetOf<TpFIBDsOptions>(poProtectedEdit) : TpFIBDsOptions{};
        if (c.OneTransaction) {
            Open(c.Table, "write\nconcurrency\nnowait", options | SetOf<TpFIBDsOptions>(poDontCloseAfterEndTransaction));
            DS->SetUpdateTransaction(&Transaction);
        } else {
            Open(c.Table, ReadCommitted, options);
        }
        EXPECT_EQ(Shown(), "1|a|10|memo one");
        if (c.OneTransaction) Transaction.Rollback();   // its snapshot would keep the memo's version
        if (!c.Protected) {
            DS->Edit();
            DS->Cancel();
        }
        ChangeElsewhereAndCollect(c.Table, "N = 20, MT = 'other memo'");
        ChangeElsewhereAndCollect(c.Table, "N = 30, MT = 'last memo'");
        if (!c.Protected) DS->Refresh();
        DS->Edit();
        EXPECT_EQ(Shown(), "1|a|30|last memo");
        DS->FieldByName("V")->SetAsString("x");
        DS->Post();
        writer.Rollback();
        EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(Shown(), "1|a|30|last memo"); }), "no error");
        held.push_back(std::string(c.Table) + " 1|a|30|last memo");
    }
    std::vector<std::string> tables;
    for (const auto& c : cases) tables.push_back(c.Table);
    EXPECT_EQ(HeldRows(tables), held);
}

// A snapshot update transaction starts, another user commits a row's values and memo, and the
// record reads the row again through the read-only read committed read transaction (a reopen, a
// refresh). Its memo, first loaded once the update transaction has written another row, is the
// one the row held with the values read, not the older one the snapshot still sees.
TEST_F(TransactionSettingTest, AMemoLoadedAfterAWriteGoesWithTheValuesRead) {
    const struct {
        const char* Table;
        bool Reopen;
    } cases[] = {{"T0", true}, {"T1", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Table);
        Open(c.Table, ReadCommitted);
        UpdateTr.TRParams().SetText("write\nconcurrency\nnowait");
        UpdateTr.StartTransaction();
        RunElsewhere("UPDATE " + std::string(c.Table) + " SET N = 99, MT = 'other memo' WHERE ID = 1");
        if (c.Reopen) {
            DS->Close();
            DS->Open();
        } else {
            DS->Refresh();
        }
        DS->Append();
        DS->FieldByName("ID")->SetAsInteger(2);
        DS->FieldByName("V")->SetAsString("b");
        DS->FieldByName("N")->SetAsInteger(20);
        DS->FieldByName("MT")->SetAsString("memo two");
        DS->Post();
        EXPECT_EQ(Walk(), (Rows{"1|a|99|other memo", "2|b|20|memo two"}));
        UpdateTr.Commit();
    }
    EXPECT_EQ(HeldRows({"T0", "T1"}),
              (Rows{"T0 1|a|99|other memo", "T0 2|b|20|memo two", "T1 1|a|99|other memo", "T1 2|b|20|memo two"}));
}

// Cached updates, two transactions, a writable read transaction: a memo written by an apply that
// was committed, then an edit applied and rolled back; CancelUpdates shows the committed memo.
TEST_F(TransactionSettingTest, CancelUpdatesAfterARolledBackApplyShowsTheCommittedMemo) {
    Open("T8", "write\nread_committed\nrec_version\nnowait", 0, true, true);
    Set("MT", "written");
    DS->ApplyUpdatesToBase();
    UpdateTr.Commit();
    DS->MarkCacheCommitted();
    DS->Edit();
    DS->FieldByName("N")->Clear();
    DS->Post();
    DS->ApplyUpdatesToBase();
    UpdateTr.Rollback();
    DS->CancelUpdates();
    EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(Shown(), "1|a|10|written"); }), "no error");
    EXPECT_EQ(HeldRows({"T8"}), (Rows{"T8 1|a|10|written"}));
}

// An apply Firebird refuses in a snapshot transaction, rolled back, and CancelUpdates: the record
// shows the memo it had, beside the values it had, not another user's memo committed since (the
// rows came from a transaction that ended: a memo first read now is the row's as it is now).
TEST_F(TransactionSettingTest, CancelUpdatesAfterARefusedApplyShowsTheMemoItHad) {
    EXPECT_EQ(ShownAfterARefusedApply("T0", true), "1|a|11|mine");
    EXPECT_EQ(HeldRows({"T0"}), (Rows{"T0 1|a|99|other"}));
}

// An insert Firebird refuses (a key that exists), cancelled, then the rollback of the update
// transaction, the rows fetched on demand: every row stays in view.
TEST_F(TransactionSettingTest, ARefusedInsertLeavesTheOtherRecordsInView) {
    AddRows("T0");
    Open("T0", ReadCommitted);
    DS->First();
    DS->Insert();
    DS->FieldByName("ID")->SetAsInteger(3);
    EXPECT_NE(ErrorOf([&] { DS->Post(); }).find("PRIMARY or UNIQUE KEY"), std::string::npos);
    DS->Cancel();
    UpdateTr.Rollback();
    Rows shown;
    for (DS->First(); !DS->Eof(); DS->Next()) shown.push_back(DS->FieldByName("ID")->AsString());
    EXPECT_EQ(shown, (Rows{"1", "2", "3", "4"}));
    EXPECT_EQ(HeldRows({"T0"}), (Rows{"T0 1|a|10|memo one", "T0 2|b|20|memo two", "T0 3|c|30|memo three", "T0 4|d|40|memo four"}));
}

// Delete pressed during a protected edit of a record whose row another user changed so that the
// filter no longer shows it: the edit is dropped first, the record leaves the view, and the Delete
// is refused deleting nothing (it took the record the cursor came to, another user's row). Where
// the record was the only one shown the view may empty as the edit begins (a kept sort, cached
// updates): the same refusal, which says what happened, not that the data set is empty.
TEST_F(TransactionSettingTest, ADeleteDuringAnEditWhoseRecordLeftTheViewDeletesNothing) {
    const struct {
        const char* Table;
        const char* Filter;
        bool Sorted;   // a kept sort on N
        bool Cached;
        Rows Left;     // what the view shows after the refused Delete
    } cases[] = {
        {"T0", "N > 15", false, false, {"2|b|20|memo two", "4|d|40|memo four"}},
        {"T2", "N > 25 AND N < 35", true, false, {}},
        {"T3", "N > 25 AND N < 35", true, true, {}},
        {"T4", "N > 25 AND N < 35", false, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Table) + " " + c.Filter + (c.Sorted ? " sorted" : "") + (c.Cached ? " cached" : ""));
        AddRows(c.Table);
        Open(c.Table, Snapshot, SetOf<TpFIBDsOptions>(poProtectedEdit) | (c.Sorted ? SetOf<TpFIBDsOptions>(poKeepSorting) : 0),
             c.Cached);
        DS->SetFilterText(c.Filter);
        DS->SetFiltered(true);
        if (c.Sorted) DS->DoSortEx({"N"}, {true});
        ASSERT_TRUE(DS->Locate("ID", Variant(int32_t(3)), 0));
        RunElsewhere(std::string("UPDATE ") + c.Table + " SET N = 5 WHERE ID = 3");
        DS->Edit();
        EXPECT_EQ(Shown(), "3|c|5|memo three");
        DS->FieldByName("V")->SetAsString("z");
        const std::string error = ErrorOf([&] { DS->Delete(); });
        EXPECT_NE(error.find("nothing was deleted"), std::string::npos) << error;
        EXPECT_EQ(DS->State(), dsBrowse);
        EXPECT_EQ(Walk(), c.Left);
        if (c.Cached) DS->ApplyUpdatesToBase();
        UpdateTr.Commit();
    }
    Rows held;   // each table as the other user left it
    for (const auto& c : cases)
        for (const char* row : {" 1|a|10|memo one", " 2|b|20|memo two", " 3|c|5|memo three", " 4|d|40|memo four"})
            held.push_back(c.Table + std::string(row));
    EXPECT_EQ(HeldRows({"T0", "T2", "T3", "T4"}), held);
}

// A post or a delete Firebird refuses writes nothing: after the Cancel, another user's commit read
// by a Refresh and the rollback of the transaction, the record shows what the row holds, not the
// values it had before the refused statement. One read-only transaction reading and writing (the
// write refused), and an update transaction beside a read committed one (a key another row holds).
TEST_F(TransactionSettingTest, ARefusedWriteIsNotTakenBackByTheRollback) {
    struct Case {
        const char* Table;
        bool OneReadOnly;
        bool Delete;
        const char* Refusal;
    } const cases[] = {{"T0", true, false, "read-only transaction"},
                       {"T1", false, false, "PRIMARY or UNIQUE KEY"},
                       {"T2", true, true, "read-only transaction"}};
    Rows held;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Table);
        const std::string table = c.Table;
        AddRows(table);
        Open(table, c.OneReadOnly ? "read\nconcurrency\nnowait" : ReadCommitted,
             SetOf<TpFIBDsOptions>(poDontCloseAfterEndTransaction), false, true);
        TFIBTransaction& writer = c.OneReadOnly ? Transaction : UpdateTr;
        if (c.OneReadOnly) {
            DS->SetUpdateTransaction(&Transaction);
            DS->FetchAll();
            Transaction.Rollback();   // the data set keeps its rows; the next transaction sees the commit below
        }
        RunElsewhere("UPDATE " + table + " SET N = 99 WHERE ID = 1");
        DS->First();
        if (c.Delete) {
            EXPECT_NE(ErrorOf([&] { DS->Delete(); }).find(c.Refusal), std::string::npos);
        } else {
            DS->Edit();
            DS->FieldByName(c.OneReadOnly ? "V" : "ID")->SetAsString(c.OneReadOnly ? "z" : "2");
            EXPECT_NE(ErrorOf([&] { DS->Post(); }).find(c.Refusal), std::string::npos);
            DS->Cancel();
        }
        DS->Refresh();
        EXPECT_EQ(Shown(), "1|a|99|memo one");
        if (writer.Active()) writer.Rollback();
        const Rows rows = {"1|a|99|memo one", "2|b|20|memo two", "3|c|30|memo three", "4|d|40|memo four"};
        EXPECT_EQ(Walk(), rows);
        for (const std::string& r : rows) held.push_back(table + " " + r);
    }
    EXPECT_EQ(HeldRows({"T0", "T1", "T2"}), held);
}

// A post the server refuses (a key that exists), cancelled, one transaction reading and writing:
// the record shows the memo it read beside the values it read, not another user's memo committed
// since (the post took the row's blob ids for its statement).
TEST_F(TransactionSettingTest, ARefusedPostLeavesTheMemoAsRead) {
    AddRows("T0");
    DS.reset();
    Transaction.TRParams().SetText("write\nread_committed\nrec_version\nnowait");
    Transaction.StartTransaction();
    OpenTable("T0", false, 0, false, false, "ID, V, N, MT");
    DS->SetUpdateTransaction(&Transaction);
    Locate(4);
    EXPECT_EQ(Shown(), "4|d|40|memo four");
    RunElsewhere("UPDATE T0 SET N = 41, MT = 'other' WHERE ID = 4");
    EXPECT_NE(ErrorOf([&] { Set("ID", "3"); }).find("PRIMARY or UNIQUE KEY"), std::string::npos);
    DS->Cancel();
    EXPECT_EQ(Shown(), "4|d|40|memo four");
}

// Statements written by hand, whose refresh finds a row by the key the record shows; the read
// transaction read-only read committed (a memo's id is taken again from the row before its body
// loads). An edit sets the key of another row, then reads or clears the memo: the record's memo
// is still its own row's (the key set is not the row's yet), also once the server refused the
// post and the edit was cancelled; the memo edited as shown then reaches the row as shown.
TEST_F(TransactionSettingTest, AKeySetInAnEditLeavesTheRecordItsOwnMemo) {
    const struct {
        const char* Table;
        bool Clear;   // the memo cleared in the edit, or read
    } cases[] = {{"T2", false}, {"T3", true}};
    Rows held;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Table);
        const std::string table = c.Table;
        AddRows(table);
        DS.reset();
        if (Transaction.Active()) Transaction.Commit();
        Transaction.TRParams().SetText(ReadCommitted);
        DS = NewDataSet("DS");
        DS->SetUpdateTransaction(&UpdateTr);
        DS->SetSelectSQL("SELECT ID, V, N, MT FROM " + table + " ORDER BY ID");
        DS->UpdateSQL().SetText("UPDATE " + table + " SET ID = ?ID, V = ?V, N = ?N, MT = ?MT WHERE ID = ?OLD_ID");
        DS->RefreshSQL().SetText("SELECT ID, V, N, MT FROM " + table + " WHERE ID = ?ID");
        DS->Open();
        Locate(4);
        DS->Edit();
        DS->FieldByName("ID")->SetAsInteger(3);
        if (c.Clear)
            DS->FieldByName("MT")->Clear();
        else
            EXPECT_EQ(DS->FieldByName("MT")->AsString(), "memo four");
        EXPECT_NE(ErrorOf([&] { DS->Post(); }).find("PRIMARY or UNIQUE KEY"), std::string::npos);
        DS->Cancel();
        EXPECT_EQ(Shown(), "4|d|40|memo four");
        Set("MT", DS->FieldByName("MT")->AsString() + " more");
        UpdateTr.Commit();
        for (const char* row : {" 1|a|10|memo one", " 2|b|20|memo two", " 3|c|30|memo three", " 4|d|40|memo four more"})
            held.push_back(c.Table + std::string(row));
    }
    EXPECT_EQ(HeldRows({"T2", "T3"}), held);
}

// Two transactions: the user's delete, or key change, of row 1 (applied when cached), a full
// refresh through the read transaction (which still sees the row as committed), then the end of
// the update transaction: the view shows the rows the server holds, and walking it raises nothing.
TEST_F(TransactionSettingTest, ARowTheCommittedDeleteOrKeyChangeTookDoesNotComeBack) {
    const struct {
        const char* Table;
        bool Cached;
        bool Delete;
        bool Commit;
        Rows Shown;   // the view at the end, as the server holds the rows
    } cases[] = {{"T0", false, true, true, {}},
                 {"T1", false, false, true, {"10|a|10|memo one"}},
                 {"T2", true, true, true, {}},
                 {"T3", true, false, true, {"10|a|10|memo one"}},
                 {"T4", false, true, false, {"1|a|10|memo one"}},
                 {"T5", false, false, false, {"1|a|10|memo one"}},
                 {"T6", true, true, false, {"1|a|10|memo one"}},
                 {"T7", true, false, false, {"1|a|10|memo one"}}};
    Rows server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Table);
        Open(c.Table, ReadCommitted, 0, c.Cached);
        if (c.Delete)
            DS->Delete();
        else
            Set("ID", "10");
        if (c.Cached) DS->ApplyUpdatesToBase();
        DS->FullRefresh();
        EXPECT_EQ(DS->RecordCount(), c.Delete ? 0 : 1);
        if (c.Commit) {
            UpdateTr.Commit();
            if (c.Cached) DS->MarkCacheCommitted();
        } else {
            UpdateTr.Rollback();
            if (c.Cached) DS->CancelUpdates();
        }
        Rows shown;
        EXPECT_EQ(ErrorOf([&] { shown = Walk(); }), "no error");
        EXPECT_EQ(shown, c.Shown);
        for (const std::string& row : c.Shown) server.push_back(std::string(c.Table) + " " + row);
    }
    EXPECT_EQ(HeldRows({"T0", "T1", "T2", "T3", "T4", "T5", "T6", "T7"}), server);
}

// The same beside a snapshot read transaction, which still holds the row as it began: read again
// after the commit (a reopen; before it a full refresh or none), the row the delete or key change
// took stays out of view; a row the commit wrote under its key since shows as committed; the row
// under its new key shows once the read transaction starts again. A cached record whose key was
// changed and which was then deleted took the row under the key it had: that row stays out of view.
TEST_F(TransactionSettingTest, BesideASnapshotARowTheCommitTookStaysOutOfView) {
    enum TWrite { Delete, NewKey, DeleteAndInsert, NewKeyThenDelete };
    const struct {
        const char* Table;
        bool Cached;
        TWrite Write;
        bool FullRefreshFirst;
        Rows Shown;   // after the commit
        Rows Later;   // once the read transaction started again, as the server holds the rows
    } cases[] = {{"T0", false, Delete, false, {}, {}},
                 {"T1", false, NewKey, true, {}, {"10|a|10|memo one"}},
                 {"T2", true, Delete, true, {}, {}},
                 {"T3", true, NewKey, false, {}, {"10|a|10|memo one"}},
                 {"T4", false, DeleteAndInsert, true, {"1|n|5|memo one"}, {"1|n|5|memo one"}},
                 {"T5", true, NewKeyThenDelete, false, {}, {}}};
    Rows server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Table);
        Open(c.Table, Snapshot, 0, c.Cached);
        if (c.Write == NewKey || c.Write == NewKeyThenDelete) Set("ID", "10");
        if (c.Write != NewKey) DS->Delete();
        if (c.Write == DeleteAndInsert) {
            DS->Append();
            for (const auto& [field, value] : {std::pair{"ID", "1"}, {"V", "n"}, {"N", "5"}, {"MT", "memo one"}})
                DS->FieldByName(field)->SetAsString(value);
            DS->Post();
        }
        if (c.Cached) DS->ApplyUpdatesToBase();
        if (c.FullRefreshFirst) DS->FullRefresh();
        UpdateTr.Commit();
        if (c.Cached) DS->MarkCacheCommitted();
        DS->Close();
        DS->Open();
        EXPECT_EQ(Walk(), c.Shown);
        DS->Close();
        Transaction.Commit();
        Transaction.StartTransaction();
        DS->Open();
        EXPECT_EQ(Walk(), c.Later);
        for (const std::string& row : c.Later) server.push_back(std::string(c.Table) + " " + row);
    }
    EXPECT_EQ(HeldRows({"T0", "T1", "T2", "T3", "T4", "T5"}), server);
}

// Beside a snapshot: row 1 deleted, then row 2 moved to key 1 (its memo set), and the update
// transaction committed. Key 1 is then the moved row's: read again (Refresh, or a reopen) the
// record shows it as committed, not the deleted row the snapshot still holds under that key, and
// the next full update keeps the committed values (it would write the deleted row's back).
TEST_F(TransactionSettingTest, ARowMovedOntoTheKeyOfADeletedRowIsReadAgainAsCommitted) {
    const struct {
        const char* Table;
        bool Cached;
        bool Protected;
        bool Reopen;   // else a Refresh of the record
    } cases[] = {{"T0", false, false, false}, {"T1", false, true, false}, {"T2", true, false, false},
                 {"T3", true, true, false},   {"T4", false, true, true}};
    Rows server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Table);
        AddRows(c.Table);
        Open(c.Table, Snapshot, c.Protected ? SetOf<TpFIBDsOptions>(poProtectedEdit) : 0, c.Cached);
        DS->Delete();
        Locate(2);
        DS->Edit();
        DS->FieldByName("MT")->SetAsString("memo moved");
        DS->FieldByName("ID")->SetAsInteger(1);
        DS->Post();
        if (c.Cached) DS->ApplyUpdatesToBase();
        UpdateTr.Commit();
        if (c.Cached) DS->MarkCacheCommitted();
        if (c.Reopen) {
            DS->Close();
            DS->Open();
        } else {
            DS->Refresh();
        }
        Locate(1);
        EXPECT_EQ(Shown(), "1|b|20|memo moved");
        Set("V", "x");
        if (c.Cached) DS->ApplyUpdatesToBase();
        UpdateTr.Commit();
        if (c.Cached) DS->MarkCacheCommitted();
        EXPECT_EQ(Shown(), "1|x|20|memo moved");
        for (const char* row : {" 1|x|20|memo moved", " 3|c|30|memo three", " 4|d|40|memo four"})
            server.push_back(c.Table + std::string(row));
    }
    EXPECT_EQ(HeldRows({"T0", "T1", "T2", "T3", "T4"}), server);
}

// Statements written by hand on a view (no key): a protected edit posted, a full refresh (the
// read transaction shows the row as committed), a second protected edit of the memo posted, then
// the rollback: the record shows the committed row, its memo too (no rolled-back blob is asked
// for), and its number beside it.
TEST_F(TransactionSettingTest, ARollbackAfterAFullRefreshShowsTheCommittedRow) {
    const TTableAndReadTransaction cases[] = {{"T0", "read\nconcurrency\nnowait"},
                                              {"T1", "write\nread_committed\nrec_version\nnowait"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Table);
        const std::string view = std::string("W") + c.Table;
        RunElsewhere("CREATE VIEW " + view + " AS SELECT * FROM " + c.Table);
        DS.reset();
        if (Transaction.Active()) Transaction.Commit();
        Transaction.TRParams().SetText(c.ReadParams);
        UpdateTr.TRParams().SetText("write\nread_committed\nrec_version\nnowait");
        DS = NewDataSet("DS");
        DS->SetUpdateTransaction(&UpdateTr);
        DS->SetOptions(DS->Options() | SetOf<TpFIBDsOptions>(poProtectedEdit));
        DS->SetSelectSQL("SELECT ID, V, N, MT FROM " + view + " ORDER BY ID");
        DS->UpdateSQL().SetText("UPDATE " + view + " SET V = ?V, N = ?N, MT = ?MT WHERE ID = ?OLD_ID");
        DS->RefreshSQL().SetText("SELECT ID, V, N, MT FROM " + view + " WHERE ID = ?ID");
        DS->Open();
        DS->Edit();
        DS->FieldByName("N")->SetAsInteger(11);
        DS->FieldByName("MT")->SetAsString("first");
        DS->Post();
        DS->FullRefresh();
        Set("MT", "second");
        EXPECT_EQ(Shown(), "1|a|11|second");
        UpdateTr.Rollback();
        EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(Shown(), "1|a|10|memo one"); }), "no error");
    }
    EXPECT_EQ(HeldRows({"T0", "T1"}), (Rows{"T0 1|a|10|memo one", "T1 1|a|10|memo one"}));
}

// A snapshot read transaction beside the update transaction; another user commits a new number for
// row 4 after the snapshot began. What the commit of the update transaction then did to row 4
// decides what a reopen shows: a protected edit's lock is an update of the row (read again as
// committed, also when the lock was taken before a reopen), a post Firebird refused wrote nothing
// (the snapshot's row).
TEST_F(TransactionSettingTest, AReopenAfterTheCommitShowsTheRowAsTheCommitLeftIt) {
    const struct {
        const char* Table;
        bool Protected;
        bool Refused;       // the key changed to row 3's, refused; else the edit cancelled
        bool ReopenFirst;   // a reopen between the edit and the commit
        const char* Shown;
    } cases[] = {{"T0", false, true, false, "4|d|40|memo four"},
                 {"T1", false, true, true, "4|d|40|memo four"},
                 {"T2", true, false, false, "4|d|99|memo four"},
                 {"T3", true, false, true, "4|d|99|memo four"},
                 {"T4", true, true, true, "4|d|99|memo four"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Table);
        AddRows(c.Table);
        Open(c.Table, Snapshot, c.Protected ? SetOf<TpFIBDsOptions>(poProtectedEdit) : 0);
        RunElsewhere(std::string("UPDATE ") + c.Table + " SET N = 99 WHERE ID = 4");
        Locate(4);
        if (c.Refused) {
            EXPECT_NE(ErrorOf([&] { Set("ID", "3"); }).find("PRIMARY or UNIQUE KEY"), std::string::npos);
        } else {
            DS->Edit();
        }
        DS->Cancel();
        if (c.ReopenFirst) {
            DS->Close();
            DS->Open();
        }
        UpdateTr.Commit();
        DS->Close();
        DS->Open();
        Locate(4);
        EXPECT_EQ(Shown(), c.Shown);
    }
}

// Statements written by hand, a read-only read-committed read transaction (a memo is loaded by the
// row's id as read then): the key changed to another row's and the memo set, the post refused, the
// edit cancelled. Each record shows its own row's memo, never the one of the row whose key the edit
// named; also under protected edits.
TEST_F(TransactionSettingTest, ARefusedKeyChangeLeavesEachRecordItsOwnMemo) {
    for (const bool isProtected : {false, true}) {
        SCOPED_TRACE(isProtected ? "protected edit" : "edit");
        const std::string table = isProtected ? "T8" : "T7";
        AddRows(table);
        DS.reset();
        if (Transaction.Active()) Transaction.Commit();
        Transaction.TRParams().SetText("read\nread_committed\nno_rec_version\nnowait");
        UpdateTr.TRParams().SetText("write\nread_committed\nrec_version\nnowait");
        DS = NewDataSet("DS");
        DS->SetUpdateTransaction(&UpdateTr);
        if (isProtected) DS->SetOptions(DS->Options() | SetOf<TpFIBDsOptions>(poProtectedEdit));
        DS->SetSelectSQL("SELECT ID, V, N, MT FROM " + table + " ORDER BY ID");
        DS->UpdateSQL().SetText("UPDATE " + table + " SET ID = ?ID, V = ?V, N = ?N, MT = ?MT WHERE ID = ?OLD_ID");
        DS->RefreshSQL().SetText("SELECT ID, V, N, MT FROM " + table + " WHERE ID = ?ID");
        DS->Open();
        DS->FetchAll();
        Locate(4);
        DS->Edit();
        DS->FieldByName("ID")->SetAsInteger(3);
        DS->FieldByName("MT")->SetAsString("new");
        EXPECT_NE(ErrorOf([&] { DS->Post(); }).find("PRIMARY or UNIQUE KEY"), std::string::npos);
        DS->Cancel();
        EXPECT_EQ(Shown(), "4|d|40|memo four");
        EXPECT_EQ(Walk(), (Rows{"1|a|10|memo one", "2|b|20|memo two", "3|c|30|memo three", "4|d|40|memo four"}));
        if (UpdateTr.Active()) UpdateTr.Rollback();
    }
}

// After the rollback the record of the row the transaction inserted (the data set cannot tell
// it is gone) shows what it showed before the edit, its memo too: the body read then, though
// the blob it was read from went with the transaction. Here the edit's read back after the post
// named that very blob again, the body let go.
TEST_F(TransactionSettingTest, AfterARollbackARecordOfTheTransactionsOwnRowShowsItsMemo) {
    RunElsewhere("CREATE TABLE U (ID INTEGER NOT NULL UNIQUE, V VARCHAR(20), N INTEGER, MT BLOB SUB_TYPE TEXT)");
    RunElsewhere("INSERT INTO U VALUES (1, 'a', 10, 'memo one')");
    for (const bool isProtected : {false, true}) {
        SCOPED_TRACE(isProtected ? "protected edit" : "edit");
        EXPECT_EQ(ShownAfterARolledBackEditOfItsOwnRow("U", {isProtected, true, true, false}),
                  (Rows{"1|a|10|memo one", "5|e|50|memo five"}));
    }
    EXPECT_EQ(HeldRows({"U"}), (Rows{"U 1|a|10|memo one"}));
}

// Two transactions: row 2 given the key 10 and row 3 the key 2, a reopen (the read transaction
// shows the rows as committed), and a Refresh of row 3's record, which the update transaction
// holds under key 2 only: with poRefreshDeletedRecord the record leaves the view. Once the
// transaction ends (a reopen before, or none) the view shows the rows the server holds: rolled
// back, the record as it was; committed, the row under its new key.
TEST_F(TransactionSettingTest, ARecordARefreshMissedBesideAKeyChangeShowsAsTheTransactionEnds) {
    const Rows asBefore = {"1|a|10|memo one", "2|b|20|memo two", "3|c|30|memo three", "4|d|40|memo four"};
    const Rows asCommitted = {"1|a|10|memo one", "2|c|30|memo three", "4|d|40|memo four", "10|x|20|memo two"};
    const struct {
        const char* Table;
        const char* ReadParams;
        bool ReopenFirst;
        bool Commit;
    } cases[] = {{"T0", "write\nread_committed\nrec_version\nnowait", false, false},
                 {"T1", "write\nread_committed\nrec_version\nnowait", false, true},
                 {"T2", "write\nread_committed\nrec_version\nnowait", true, false},
                 {"T3", "write\nread_committed\nrec_version\nnowait", true, true},
                 {"T4", Snapshot, false, true},
                 {"T5", ReadCommitted, false, true}};
    std::vector<std::string> tables;
    Rows server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Table);
        AddRows(c.Table);
        Open(c.Table, c.ReadParams, SetOf<TpFIBDsOptions>(poRefreshDeletedRecord));
        Locate(2);
        DS->Edit();
        DS->FieldByName("ID")->SetAsInteger(10);
        DS->FieldByName("V")->SetAsString("x");
        DS->Post();
        Locate(3);
        Set("ID", "2");
        DS->Close();
        DS->Open();
        EXPECT_EQ(Walk(), asBefore);
        Locate(3);
        DS->Refresh();
        EXPECT_EQ(Walk(), (Rows{"1|a|10|memo one", "2|b|20|memo two", "4|d|40|memo four"}));
        if (c.ReopenFirst) {
            DS->Close();
            DS->Open();
        }
        if (c.Commit)
            UpdateTr.Commit();
        else
            UpdateTr.Rollback();
        const Rows& expected = c.Commit ? asCommitted : asBefore;
        Rows shown;
        EXPECT_EQ(ErrorOf([&] { shown = Walk(); }), "no error");
        // Records read again keep their places: the order is the one they were read in.
        std::sort(shown.begin(), shown.end(), [](const std::string& A, const std::string& B) { return std::stoi(A) < std::stoi(B); });
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(DS->RecordCount(), static_cast<int>(expected.size()));
        tables.push_back(c.Table);
        for (const std::string& row : expected) server.push_back(std::string(c.Table) + " " + row);
    }
    EXPECT_EQ(HeldRows(tables), server);
}

// Cached updates beside a snapshot read transaction: an apply wrote row 1 (V), a reopen shows it as
// committed, and an edit, which reads the row again as the apply wrote it, gives the record the
// key 10 (and then deletes it, or not): a change never applied, which the next reopen drops. The
// update transaction still holds row 1 under its key, and its commit leaves it there: the record
// shows the row as committed, also with poRefreshDeletedRecord and protected edits, and the next
// snapshot shows it so.
TEST_F(TransactionSettingTest, AKeyChangeAReopenDroppedLeavesTheCommittedRowInView) {
    const struct {
        const char* Table;
        TpFIBDsOptions Options;
        bool FullRefreshFirst;   // the first reopen a full refresh
        bool ThenDelete;         // the record, its key changed, deleted too
    } cases[] = {{"T0", 0, false, false},
                 {"T1", SetOf<TpFIBDsOptions>(poRefreshDeletedRecord), true, false},
                 {"T2", SetOf<TpFIBDsOptions>(poProtectedEdit), false, false},
                 {"T3", SetOf<TpFIBDsOptions>(poRefreshDeletedRecord) | SetOf<TpFIBDsOptions>(poProtectedEdit), true, true},
                 {"T4", 0, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Table);
        Open(c.Table, Snapshot, c.Options, true);
        Set("V", "s1");
        DS->ApplyUpdatesToBase();
        if (c.FullRefreshFirst) {
            DS->FullRefresh();
        } else {
            DS->Close();
            DS->Open();
        }
        EXPECT_EQ(Shown(), "1|a|10|memo one");
        DS->Edit();
        EXPECT_EQ(Shown(), "1|s1|10|memo one");
        DS->FieldByName("ID")->SetAsInteger(10);
        DS->FieldByName("N")->SetAsInteger(13);
        DS->Post();
        if (c.ThenDelete) DS->Delete();
        DS->Close();
        DS->Open();
        EXPECT_EQ(Walk(), Rows{"1|a|10|memo one"});
        UpdateTr.Commit();
        DS->MarkCacheCommitted();
        EXPECT_EQ(Walk(), Rows{"1|s1|10|memo one"});
        DS->Close();
        Transaction.Commit();
        Transaction.StartTransaction();
        DS->Open();
        EXPECT_EQ(Walk(), Rows{"1|s1|10|memo one"});
        EXPECT_EQ(RowsElsewhere("SELECT ID || '|' || V || '|' || N || '|' || CAST(MT AS VARCHAR(40)) FROM " + std::string(c.Table)),
                  Rows{"1|s1|10|memo one"});
    }
}

// Cached updates through only-modified statements, a read-committed read transaction beside a
// snapshot update transaction. An apply writes row 2 and finds nothing to write of row 1 (an
// edit that set nothing): no write, no lock, so another user commits a new N for row 1, which
// a full refresh shows. The commit leaves the record showing the row as the server holds it,
// not the older values the apply took (the update transaction never wrote that version); through
// execute blocks or one statement per record, the refresh in either transaction.
TEST_F(TransactionSettingTest, ARowAnApplyWroteNothingOfShowsAsCommittedAfterTheCommit) {
    const struct {
        const char* Table;
        bool Blocks;
        bool RefreshInUpdate;
    } cases[] = {{"T0", true, false}, {"T1", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Table);
        AddRows(c.Table);
        Open(c.Table, ReadCommitted, SetOf<TpFIBDsOptions>(poDontCloseAfterEndTransaction), true, true);
        DS->Close();
        UpdateTr.TRParams().SetText("write\nconcurrency\nwait\nlock_timeout=1");
        DS->AutoUpdateOptions().UseExecuteBlock = c.Blocks;
        if (c.RefreshInUpdate) DS->SetRefreshTransactionKind(tkUpdateTransaction);
        DS->Open();
        Locate(2);
        Set("N", "21");
        Locate(1);
        DS->Edit();
        DS->Post();
        DS->ApplyUpdatesToBase();
        RunElsewhere(std::string("UPDATE ") + c.Table + " SET N = 99 WHERE ID = 1");
        DS->FullRefresh();
        UpdateTr.Commit();
        DS->MarkCacheCommitted();
        EXPECT_EQ(Walk(), (Rows{"1|a|99|memo one", "2|b|21|memo two", "3|c|30|memo three", "4|d|40|memo four"}));
        EXPECT_EQ(RowsElsewhere("SELECT ID || '|' || N FROM " + std::string(c.Table) + " WHERE ID < 3 ORDER BY ID"),
                  (Rows{"1|99", "2|21"}));
    }
}

// A database whose default character set is WIN1251, read through a UTF8 connection: the server
// hands a text blob over as a temporary blob of the transaction that reads it.
// A select joining a lookup table, the update transaction read committed without record
// versions: a post of N, the data set reopened (or fully refreshed) beside it through the read
// transaction (a snapshot, which shows the row as before). Another user holds an uncommitted
// update of the lookup row the new N names, so the re-read as the update transaction commits
// fails: the commit stays committed, and once the other user rolls back, the next edit of the
// record starts from the row as committed: its post keeps the user's N.
TEST_F(TransactionSettingTest, AReReadThatFailsAtTheCommitLosesNothing) {
    CommitElsewhere({"CREATE TABLE L (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20))"});
    CommitElsewhere({"INSERT INTO L VALUES (10, 'ten')", "INSERT INTO L VALUES (11, 'eleven')"});
    const struct {
        const char* Table;
        bool Full;
    } cases[] = {{"T0", false}, {"T1", true}};
    std::vector<std::string> tables;
    Rows server;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Table) + (c.Full ? " FullRefresh" : " reopen"));
        const std::string t = c.Table;
        DS.reset();
        if (Transaction.Active()) Transaction.Commit();
        Transaction.TRParams().SetText(Snapshot);
        UpdateTr.TRParams().SetText("write\nread_committed\nno_rec_version\nnowait");
        DS = NewDataSet("DS");
        DS->SetUpdateTransaction(&UpdateTr);
        TAutoUpdateOptions& au = DS->AutoUpdateOptions();
        au.AutoReWriteSqls = true;
        au.CanChangeSQLs = true;
        au.SetUpdateTableName(t);
        au.SetKeyFields("ID");
        DS->SetSelectSQL("SELECT " + t + ".ID, " + t + ".V, " + t + ".N, L.NAME FROM " + t + " LEFT JOIN L ON L.ID = " + t +
                         ".N ORDER BY " + t + ".ID");
        DS->Open();
        auto shown = [&] {
            return DS->FieldByName("ID")->AsString() + "|" + DS->FieldByName("V")->AsString() + "|" +
                   DS->FieldByName("N")->AsString() + "|" + DS->FieldByName("NAME")->AsString();
        };
        Set("N", "11");
        if (c.Full) {
            DS->FullRefresh();
        } else {
            DS->Close();
            DS->Open();
        }
        TFIBDatabase other;
        other.SetDBName(Db->Path());
        other.ConnectParams().SetUserName("SYSDBA");
        other.SetSQLDialect(3);
        other.Open();
        TFIBTransaction holder;
        holder.SetDefaultDatabase(&other);
        holder.StartTransaction();
        holder.ExecSQLImmediate("UPDATE L SET NAME = 'held' WHERE ID = 11");
        EXPECT_EQ(ErrorOf([&] { UpdateTr.Commit(); }), "no error");
        EXPECT_FALSE(UpdateTr.Active());
        holder.Rollback();
        other.Close();
        Set("V", "x");
        EXPECT_EQ(shown(), "1|x|11|eleven");
        UpdateTr.Commit();
        tables.push_back(t);
        server.push_back(t + " 1|x|11|memo one");
    }
    EXPECT_EQ(HeldRows(tables), server);
}

// Cached updates, read committed read and update transactions, statements writing every
// field: a post of N applied, then a Refresh (it reads the row in the update transaction, which
// holds the write) and a rollback. The record shows the row as committed again, and the next
// change applied and committed writes no rolled-back value; with poRefreshAfterPost off too.
TEST_F(TransactionSettingTest, ARefreshAfterAnApplyIsTakenBackByTheRollback) {
    const struct {
        const char* Table;
        bool ReadBack;
        bool RefreshInUpdate = false;
    } cases[] = {{"T0", true}, {"T1", false}, {"T2", true, true}};
    std::vector<std::string> tables;
    Rows server;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Table) + (c.ReadBack ? "" : " without the read back") +
                     (c.RefreshInUpdate ? ", refreshed in the update transaction" : ""));
        Open(c.Table, ReadCommitted, 0, true);
        if (c.RefreshInUpdate) OpenTable(c.Table, true, 0, false, true, "ID, V, N, MT");
        if (!c.ReadBack) DS->SetOptions(DS->Options() & static_cast<TpFIBDsOptions>(~SetOf<TpFIBDsOptions>(poRefreshAfterPost)));
        Set("N", "11");
        DS->ApplyUpdatesToBase();
        DS->Refresh();
        EXPECT_EQ(Shown(), "1|a|11|memo one");
        UpdateTr.Rollback();
        EXPECT_EQ(Shown(), "1|a|10|memo one");
        Set("V", "x");
        DS->ApplyUpdatesToBase();
        UpdateTr.Commit();
        DS->MarkCacheCommitted();
        tables.push_back(c.Table);
        server.push_back(std::string(c.Table) + " 1|x|10|memo one");
    }
    EXPECT_EQ(HeldRows(tables), server);
}

// Cached updates, only modified fields: another user's commit of N, a post of V applied (its read
// back shows that N) and rolled back; the user then sets N to the value shown, and V again, and
// another user commits another N before the apply. The record showed what a rolled-back
// transaction read: the N the user set reaches the row.
TEST_F(TransactionSettingTest, AFieldSetOverARolledBackReadBackIsWritten) {
    Open("T0", ReadCommitted, 0, true, true);
    RunElsewhere("UPDATE T0 SET N = 20 WHERE ID = 1");
    Set("V", "b");
    DS->ApplyUpdatesToBase();
    EXPECT_EQ(Shown(), "1|b|20|memo one");
    UpdateTr.Rollback();
    EXPECT_EQ(Shown(), "1|b|20|memo one");
    DS->Edit();
    DS->FieldByName("N")->SetAsString("20");
    DS->FieldByName("V")->SetAsString("c");
    DS->Post();
    RunElsewhere("UPDATE T0 SET N = 30 WHERE ID = 1");
    DS->ApplyUpdatesToBase();
    UpdateTr.Commit();
    DS->MarkCacheCommitted();
    EXPECT_EQ(Shown(), "1|c|20|memo one");
    EXPECT_EQ(HeldRows({"T0"}), (Rows{"T0 1|c|20|memo one"}));
}

// The same with N set back to the value the record showed before that read back (10, not the
// 20 shown): the user's N reaches the row, not another user's later one; also where the change
// is applied and rolled back once more before another user's commit and the final apply.
TEST_F(TransactionSettingTest, AFieldSetOverARolledBackReadBackToItsEarlierValueIsWritten) {
    std::vector<std::string> tables;
    Rows server;
    for (const bool twice : {false, true}) {
        const std::string table = twice ? "T1" : "T0";
        SCOPED_TRACE(twice ? "applied and rolled back twice" : "applied and rolled back once");
        Open(table, ReadCommitted, 0, true, true);
        RunElsewhere("UPDATE " + table + " SET N = 20 WHERE ID = 1");
        Set("V", "b");
        DS->ApplyUpdatesToBase();
        EXPECT_EQ(Shown(), "1|b|20|memo one");
        UpdateTr.Rollback();
        DS->Edit();
        DS->FieldByName("N")->SetAsString("10");
        DS->FieldByName("V")->SetAsString("c");
        DS->Post();
        if (twice) {
            DS->ApplyUpdatesToBase();
            EXPECT_EQ(Shown(), "1|c|10|memo one");
            UpdateTr.Rollback();
        }
        RunElsewhere("UPDATE " + table + " SET N = 30 WHERE ID = 1");
        DS->ApplyUpdatesToBase();
        UpdateTr.Commit();
        DS->MarkCacheCommitted();
        EXPECT_EQ(Shown(), "1|c|10|memo one");
        tables.push_back(table);
        server.push_back(table + " 1|c|10|memo one");
    }
    EXPECT_EQ(HeldRows(tables), server);
}

// Cached updates: a Refresh of a record holding a change not yet applied (of a text, or of a
// memo) reads the row from the server and drops the change; the data set then counts it no longer: with no other change
// UpdatesPending answers false and the apply writes nothing, beside another record's change it
// answers true and the apply writes that one only. FullRefresh and Close/Open drop every change.
TEST_F(TransactionSettingTest, ARefreshDropsTheUnappliedChangeOfItsRecordAndStopsCountingIt) {
    enum TRead { Refresh, Full, Reopen };
    const struct {
        const char* Table;
        bool OtherChange;
        TRead Read = Refresh;
        const char* Field = "V";
    } cases[] = {{"T0", false}, {"T1", true}, {"T2", true, Full}, {"T3", true, Reopen}, {"T4", false, Refresh, "MT"},
                 {"T5", true, Refresh, "MT"}};
    std::vector<std::string> tables;
    Rows server;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Table) + " " + c.Field + (c.OtherChange ? " beside another change" : ""));
        RunElsewhere(std::string("INSERT INTO ") + c.Table + " VALUES (2, 'b', 20, 'memo two')");
        Open(c.Table, Snapshot, 0, true);
        if (c.OtherChange) {
            DS->Last();
            Set("V", "y");
            DS->First();
        }
        Set(c.Field, "k");
        EXPECT_TRUE(DS->UpdatesPending());
        if (c.Read == Refresh) {
            DS->Refresh();
        } else if (c.Read == Full) {
            DS->FullRefresh();
        } else {
            DS->Close();
            DS->Open();
        }
        EXPECT_EQ(Shown(), "1|a|10|memo one");
        EXPECT_EQ(DS->UpdateStatus(), usUnmodified);
        EXPECT_EQ(DS->UpdatesPending(), c.OtherChange && c.Read == Refresh);
        DS->ApplyUpdatesToBase();
        UpdateTr.Commit();
        DS->MarkCacheCommitted();
        tables.push_back(c.Table);
        server.push_back(std::string(c.Table) + " 1|a|10|memo one");
        server.push_back(std::string(c.Table) + " 2|" + (c.OtherChange && c.Read == Refresh ? "y" : "b") + "|20|memo two");
    }
    EXPECT_EQ(HeldRows(tables), server);
}

// The same on a cached detail (of a master's ID): its Refresh drops the detail record's change
// and the detail stops counting it.
TEST_F(TransactionSettingTest, ARefreshOfACachedDetailDropsItsChangeAndStopsCountingIt) {
    Open("T0", Snapshot);
    TDataSource source;
    source.SetDataSet(DS.get());
    std::unique_ptr<TpFIBDataSet> detail = NewDataSet("Detail");
    detail->SetUpdateTransaction(&UpdateTr);
    detail->SetCachedUpdates(true);
    TAutoUpdateOptions& au = detail->AutoUpdateOptions();
    au.AutoReWriteSqls = true;
    au.CanChangeSQLs = true;
    au.SetUpdateTableName("T1");
    au.SetKeyFields("ID");
    detail->SetSelectSQL("SELECT ID, V, N, MT FROM T1 WHERE ID = ?ID ORDER BY ID");
    detail->SetDataSource(&source);
    detail->Open();
    detail->Edit();
    detail->FieldByName("V")->SetAsString("k");
    detail->Post();
    EXPECT_TRUE(detail->UpdatesPending());
    detail->Refresh();
    EXPECT_EQ(detail->FieldByName("V")->AsString(), "a");
    EXPECT_EQ(detail->UpdateStatus(), usUnmodified);
    EXPECT_FALSE(detail->UpdatesPending());
    detail->ApplyUpdatesToBase();
    UpdateTr.Commit();
    detail->MarkCacheCommitted();
    detail.reset();
    source.SetDataSet(nullptr);
    EXPECT_EQ(HeldRows({"T1"}), (Rows{"T1 1|a|10|memo one"}));
}

// The limited cache (at most 100 rows held) over Table, as Open does: generated statements
// writing every field, the read transaction with ReadParams beside the update transaction.
class LimitedSettingTest : public TransactionSettingTest {
protected:
    // The limited cache needs AutoCommit beside a separate update transaction.
    void OpenLimited(const std::string& Table, const std::string& ReadParams, TpFIBDsOptions Extra = 0, bool AutoCommit = true,
                     const std::string& Order = "ID") {
        DS.reset();
        if (Transaction.Active()) Transaction.Commit();
        Transaction.TRParams().SetText(ReadParams);
        UpdateTr.TRParams().SetText("write\nread_committed\nrec_version\nnowait");
        DS = NewDataSet("DS");
        DS->SetUpdateTransaction(&UpdateTr);
        DS->SetOptions(DS->Options() | Extra);
        DS->AutoCommit = AutoCommit;
        TAutoUpdateOptions& au = DS->AutoUpdateOptions();
        au.AutoReWriteSqls = true;
        au.CanChangeSQLs = true;
        au.SetUpdateTableName(Table);
        au.SetKeyFields("ID");
        DS->SetSelectSQL("SELECT ID, V, N, MT FROM " + Table + " ORDER BY " + Order);
        DS->CacheModelOptions().SetBufferChunks(100);
        DS->CacheModelOptions().SetCacheModelKind(cmkLimitedBufferSize);
        DS->Open();
    }
    // The limited cache over Table in one writable snapshot transaction that reads and writes,
    // kept open over its end (poDontCloseAfterEndTransaction); BufferChunks 0 keeps the default.
    void OpenLimitedInOne(const std::string& Table, TpFIBDsOptions Extra = 0, bool AutoCommit = false, int BufferChunks = 100) {
        DS.reset();
        if (Transaction.Active()) Transaction.Commit();
        Transaction.TRParams().SetText("write\nconcurrency\nnowait");
        DS = NewDataSet("DS");
        DS->SetUpdateTransaction(&Transaction);
        DS->SetOptions(DS->Options() | SetOf<TpFIBDsOptions>(poDontCloseAfterEndTransaction) | Extra);
        DS->AutoCommit = AutoCommit;
        TAutoUpdateOptions& au = DS->AutoUpdateOptions();
        au.AutoReWriteSqls = true;
        au.CanChangeSQLs = true;
        au.SetUpdateTableName(Table);
        au.SetKeyFields("ID");
        DS->SetSelectSQL("SELECT ID, V, N, MT FROM " + Table + " ORDER BY ID");
        if (BufferChunks > 0) DS->CacheModelOptions().SetBufferChunks(BufferChunks);
        DS->CacheModelOptions().SetCacheModelKind(cmkLimitedBufferSize);
        Transaction.StartTransaction();
        DS->Open();
    }
    // Rows 2 to 400 of Table, committed by another attachment: (2, 'b', 20, 'memo two') and
    // (k, 'r', k, NULL) after it.
    void AddManyRows(const std::string& Table) {
        RunElsewhere("INSERT INTO " + Table + " VALUES (2, 'b', 20, 'memo two')");
        RunElsewhere("EXECUTE BLOCK AS DECLARE K INTEGER = 3; BEGIN WHILE (K <= 400) DO BEGIN INSERT INTO " + Table +
                     " VALUES (:K, 'r', :K, NULL); K = K + 1; END END");
    }
    // The ways a record of row Id is read again: the window moved away and back, Refresh,
    // FullRefresh, Close and Open, a Locate of the row from elsewhere.
    enum TReadAgain { MoveAway, Refresh, Full, Reopen, LocateAgain };
    void ReadAgain(TReadAgain How, int Id) {
        switch (How) {
        case MoveAway:
            DS->Last();
            DS->First();
            break;
        case Refresh: DS->Refresh(); break;
        case Full: DS->FullRefresh(); break;
        case Reopen:
            DS->Close();
            DS->Open();
            break;
        case LocateAgain:
            DS->Last();
            break;
        }
        if (How != Refresh && How != Full) Locate(Id);
    }
};

// The limited cache, AutoCommit beside the read transaction at its default (a snapshot): each
// post commits at once, the snapshot still holds the row as it was. However the record is read
// again (the window moved away and back, Refresh, FullRefresh, Close/Open, Locate), it shows the
// user's committed change, and the next post keeps it; read again after another user's later
// commit of N, it shows that too, and the next post keeps it.
TEST_F(LimitedSettingTest, TheLimitedCacheKeepsTheUsersCommittedChange) {
    const struct {
        const char* Table;
        TReadAgain How;
        bool Other = false;
    } cases[] = {{"T0", MoveAway}, {"T1", Refresh}, {"T2", Full}, {"T3", Reopen}, {"T4", LocateAgain}, {"T5", Refresh, true},
                 {"T6", MoveAway, true}};
    std::vector<std::string> tables;
    Rows server;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Table) + " " + std::to_string(c.How) + (c.Other ? ", another user's commit" : ""));
        AddManyRows(c.Table);
        OpenLimited(c.Table, Snapshot);
        Set("V", "x1");
        if (c.Other) RunElsewhere(std::string("UPDATE ") + c.Table + " SET N = 50 WHERE ID = 1");
        ReadAgain(c.How, 1);
        const std::string n = c.Other ? "50" : "10";
        EXPECT_EQ(Shown(), "1|x1|" + n + "|memo one");
        if (c.Other) {
            Set("V", "y");
            server.push_back(std::string(c.Table) + " 1|y|50|memo one");
        } else {
            Set("N", "11");
            EXPECT_EQ(Shown(), "1|x1|11|memo one");
            server.push_back(std::string(c.Table) + " 1|x1|11|memo one");
        }
        tables.push_back(c.Table);
    }
    const Rows held = HeldRowsOf(tables, {1});
    EXPECT_EQ(held, server);
}

// The same with a committed delete and a key change (row 1 moved to 1001, after every other
// row): read again, the row the commit took does not come back (a Locate does not find it),
// and an edit of the row shown in its place writes that row.
TEST_F(LimitedSettingTest, TheLimitedCacheKeepsTheUsersCommittedDeleteAndKeyChange) {
    const struct {
        const char* Table;
        TReadAgain How;
        bool Delete;
    } cases[] = {{"T0", MoveAway, true}, {"T1", Reopen, true}, {"T2", MoveAway, false}, {"T3", Full, false}, {"T4", Reopen, false}};
    std::vector<std::string> tables;
    Rows server;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Table) + " " + std::to_string(c.How) + (c.Delete ? " delete" : " key change"));
        AddManyRows(c.Table);
        OpenLimited(c.Table, Snapshot);
        if (c.Delete) DS->Delete();
        else Set("ID", "1001");
        if (c.How == Full) DS->FullRefresh();
        else ReadAgain(c.How, 2);
        EXPECT_FALSE(DS->Locate("ID", Variant(int32_t(1)), 0));
        DS->First();
        EXPECT_EQ(Shown(), "2|b|20|memo two");
        Set("V", "y");
        tables.push_back(c.Table);
        if (!c.Delete) server.push_back(std::string(c.Table) + " 1001|a|10|memo one");
        server.push_back(std::string(c.Table) + " 2|y|20|memo two");
    }
    Rows held = HeldRowsOf(tables, {1, 1001, 2});
    std::sort(server.begin(), server.end());
    std::sort(held.begin(), held.end());
    EXPECT_EQ(held, server);
}

// The limited cache, AutoCommit beside a snapshot: a row the user inserts, or moves to a key the
// snapshot does not hold, is committed at once, and the snapshot never gives it. However the
// window is read again it shows at its place in the server's order (a collation's too), once; a
// Locate and a bookmark find it, an edit writes it; another user's insert made after the
// snapshot began stays out of view.
TEST_F(LimitedSettingTest, TheLimitedCacheShowsTheRowsTheUserCommittedWhereTheOrderPutsThem) {
    RunElsewhere("CREATE TABLE TC (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(20) CHARACTER SET UTF8 COLLATE UNICODE_CI, "
                 "N INTEGER, MT BLOB SUB_TYPE TEXT)");
    RunElsewhere("INSERT INTO TC VALUES (1, 'a', 10, 'memo one')");
    const struct {
        const char* Table;
        const char* Order;
        TReadAgain How;
        int Id;          // the row inserted, or row 1's new key
        bool Insert;
        const char* V;
    } cases[] = {{"T0", "N, ID", MoveAway, 1500, true, "n"},     {"T1", "ID", Reopen, 1001, false, "a"},
                 {"T2", "ID", Full, 0, true, "n"},                {"T3", "ID", LocateAgain, 401, true, "n"},
                 {"T4", "V DESC, ID", MoveAway, 1500, true, "c"}, {"TC", "V, ID", MoveAway, 0, true, "B"},
                 {"T5", "N, ID", Reopen, 1600, false, "a"}};
    for (const auto& c : cases) {
        const std::string table = c.Table, id = std::to_string(c.Id);
        SCOPED_TRACE(table + " ORDER BY " + c.Order + " " + std::to_string(c.How) + (c.Insert ? " insert " : " key change to ") + id);
        AddManyRows(table);
        OpenLimited(table, Snapshot, 0, true, c.Order);
        if (c.Insert) {
            DS->Insert();
            DS->FieldByName("ID")->SetAsInteger(c.Id);
            DS->FieldByName("V")->SetAsString(c.V);
            DS->FieldByName("N")->SetAsInteger(5);
            DS->Post();
        } else {
            Locate(1);
            Set("ID", id);
        }
        // Another user's row, committed after the snapshot began.
        RunElsewhere("INSERT INTO " + table + " VALUES (2000, 'c', 150, NULL)");
        ReadAgain(c.How, c.Id);
        const std::string mine = id + "|" + c.V + "|" + (c.Insert ? "5|" : "10|memo one");
        EXPECT_EQ(Shown(), mine);
        const TBookmark mark = DS->GetBookmark();
        DS->Last();
        DS->GotoBookmark(mark);
        EXPECT_EQ(Shown(), mine);
        // Every row once, in the server's order.
        Rows walked, ordered;
        for (DS->First(); !DS->Eof(); DS->Next()) walked.push_back(DS->FieldByName("ID")->AsString());
        for (const std::string& r : RowsElsewhere("SELECT ID FROM " + table + " WHERE ID <> 2000 ORDER BY " + c.Order))
            ordered.push_back(r);
        EXPECT_EQ(walked, ordered);
        Locate(c.Id);
        Set("V", "y");
        EXPECT_EQ(Shown(), id + "|y|" + (c.Insert ? "5|" : "10|memo one"));
        EXPECT_EQ(RowsElsewhere("SELECT ID || '|' || V || '|' || N FROM " + table + " WHERE ID = " + id),
                  Rows{id + "|y|" + (c.Insert ? "5" : "10")});
    }
}

// The limited cache, AutoCommit, the refresh statement in the update transaction: a delete and a
// FullRefresh rebuild the window through that statement once the commit has ended its
// transaction, which starts again as for any refresh.
TEST_F(LimitedSettingTest, TheLimitedCacheRefreshesInTheUpdateTransactionAfterItsCommit) {
    const struct {
        const char* Table;
        bool Delete;
    } cases[] = {{"T0", true}, {"T1", false}};
    std::vector<std::string> tables;
    Rows server;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Table) + (c.Delete ? " delete" : " FullRefresh"));
        AddManyRows(c.Table);
        OpenLimited(c.Table, ReadCommitted);
        DS->Close();
        DS->SetRefreshTransactionKind(tkUpdateTransaction);
        DS->Open();
        Set("V", "x");
        EXPECT_FALSE(UpdateTr.Active());
        if (c.Delete) {
            EXPECT_EQ(ErrorOf([&] { DS->Delete(); }), "no error");
            EXPECT_EQ(Shown(), "2|b|20|memo two");
        } else {
            EXPECT_EQ(ErrorOf([&] { DS->FullRefresh(); }), "no error");
            EXPECT_EQ(Shown(), "1|x|10|memo one");
            server.push_back(std::string(c.Table) + " 1|x|10|memo one");
        }
        tables.push_back(c.Table);
    }
    const Rows held = HeldRowsOf(tables, {1});
    EXPECT_EQ(held, server);
}

// The limited cache, one writable snapshot transaction that reads and writes, the records kept
// when it ends: a post of N is rolled back (with the record read again in the transaction
// before, or not); once the transaction starts again, a post of V on the record shown writes
// the row's committed N, not the rolled-back one.
TEST_F(LimitedSettingTest, TheLimitedCacheGivesBackWhatARollbackTook) {
    const struct {
        const char* Table;
        bool Reopen;
        bool Many = false;   // 400 rows: the window holds a part
    } cases[] = {{"T0", false}, {"T1", true}, {"T2", false, true}, {"T3", true, true}};
    std::vector<std::string> tables;
    Rows server;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Table) + (c.Reopen ? " reopened" : "") + (c.Many ? ", 400 rows" : ""));
        if (c.Many) AddManyRows(c.Table);
        else RunElsewhere(std::string("INSERT INTO ") + c.Table + " VALUES (2, 'b', 20, 'memo two')");
        OpenLimitedInOne(c.Table);
        DS->Append();
        DS->FieldByName("ID")->SetAsInteger(c.Many ? 1005 : 5);
        DS->FieldByName("V")->SetAsString("e");
        DS->Post();
        DS->First();
        Set("N", "11");
        if (c.Reopen) {
            DS->Close();
            DS->Open();
        }
        Transaction.Rollback();
        EXPECT_EQ(Shown(), "1|a|10|memo one");
        // The window as the rollback left it (the row inserted gone), then the server's rows.
        Transaction.StartTransaction();
        Rows walked;
        for (; !DS->Eof(); DS->Next()) walked.push_back(DS->FieldByName("ID")->AsString());
        Rows rows{"1", "2"};
        for (int k = 3; c.Many && k <= 400; ++k) rows.push_back(std::to_string(k));
        EXPECT_EQ(walked, rows);
        Locate(1);
        Set("V", "x");
        Transaction.Commit();
        tables.push_back(c.Table);
        server.push_back(std::string(c.Table) + " 1|x|10|memo one");
    }
    const Rows held = HeldRowsOf(tables, {1});
    EXPECT_EQ(held, server);
}

// The limited cache, one writable snapshot transaction that reads and writes, the records kept
// when it ends (with AutoCommit or without): once it commits or rolls back, the rows are walked
// and edited again with no error, and the post writes the server's row.
TEST_F(LimitedSettingTest, TheLimitedCacheIsWalkedAfterItsOnlyTransactionEnds) {
    const struct {
        const char* Table;
        bool Commit;
        bool AutoCommit;
    } cases[] = {{"T0", true, true}, {"T1", false, true}, {"T2", true, false}, {"T3", false, false}};
    std::vector<std::string> tables;
    Rows server;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Table) + (c.Commit ? " commit" : " rollback") + (c.AutoCommit ? ", AutoCommit" : ""));
        AddRows(c.Table);
        OpenLimitedInOne(c.Table, 0, c.AutoCommit, 0);
        if (c.Commit) Transaction.Commit();
        else Transaction.Rollback();
        Rows walked;
        EXPECT_EQ(ErrorOf([&] { walked = Walk(); }), "no error");
        EXPECT_EQ(walked, (Rows{"1|a|10|memo one", "2|b|20|memo two", "3|c|30|memo three", "4|d|40|memo four"}));
        EXPECT_EQ(ErrorOf([&] {
                      Locate(2);
                      Set("V", "x");
                      if (Transaction.Active()) Transaction.Commit();
                  }),
                  "no error");
        tables.push_back(c.Table);
        server.push_back(std::string(c.Table) + " 2|x|20|memo two");
    }
    const Rows held = HeldRowsOf(tables, {2});
    EXPECT_EQ(held, server);
}

// The limited cache, AutoCommit beside a snapshot: an edit of row 2, then a delete of row 1 (the
// window read again around it in between, the refresh statement in either transaction, a refresh
// after the delete or none): the edited row stays in view as committed, the deleted one does not
// come back, and the server holds what the user committed.
TEST_F(LimitedSettingTest, AnEditedRowStaysInViewAfterADeleteOfAnother) {
    std::vector<std::string> tables;
    Rows server;
    for (int variant = 0; variant < 4; ++variant) {
        const std::string table = "T" + std::to_string(variant);
        SCOPED_TRACE(std::string(variant & 1 ? "refresh in the read transaction" : "refresh in the update transaction") +
                     (variant & 2 ? ", poRefreshAfterDelete" : ""));
        AddRows(table);
        OpenLimited(table, Snapshot, variant & 2 ? SetOf<TpFIBDsOptions>(poRefreshAfterDelete) : 0);
        if (variant & 1) {
            DS->Close();
            DS->SetRefreshTransactionKind(tkReadTransaction);
            DS->Open();
        }
        Locate(2);
        Set("V", "x");
        Locate(1);
        DS->Delete();
        EXPECT_EQ(Walk(), (Rows{"2|x|20|memo two", "3|c|30|memo three", "4|d|40|memo four"}));
        tables.push_back(table);
        for (const char* row : {" 2|x|20|memo two", " 3|c|30|memo three", " 4|d|40|memo four"}) server.push_back(table + row);
    }
    EXPECT_EQ(HeldRows(tables), server);
}


// The limited cache, one writable snapshot transaction that reads and writes, the records kept
// when it ends, protected edits: an edit of row 4 (the last in the window) locks its row first;
// posted or cancelled, the rows walked, a rollback gives the window the row as it was (the lock
// is no insert the rollback takes), and once the transaction starts again an edit of it writes
// the row's committed values beside the user's.
TEST_F(LimitedSettingTest, TheLimitedCacheKeepsARowAProtectedEditLockedOverARollback) {
    std::vector<std::string> tables;
    Rows server;
    for (const bool posted : {true, false}) {
        const std::string table = posted ? "T0" : "T1";
        SCOPED_TRACE(posted ? "posted" : "cancelled");
        AddRows(table);
        OpenLimitedInOne(table, SetOf<TpFIBDsOptions>(poProtectedEdit), false, 0);
        Locate(4);
        DS->Edit();
        DS->FieldByName("N")->SetAsInteger(11);
        if (posted) DS->Post();
        else DS->Cancel();
        // The rows walked before the rollback (the window read again).
        EXPECT_EQ(Walk(), (Rows{"1|a|10|memo one", "2|b|20|memo two", "3|c|30|memo three", posted ? "4|d|11|memo four" : "4|d|40|memo four"}));
        Transaction.Rollback();
        EXPECT_EQ(Walk(), (Rows{"1|a|10|memo one", "2|b|20|memo two", "3|c|30|memo three", "4|d|40|memo four"}));
        // (The window read after the rollback started the transaction again.)
        if (!Transaction.Active()) Transaction.StartTransaction();
        Locate(4);
        Set("V", "x");
        Transaction.Commit();
        tables.push_back(table);
        server.push_back(table + " 4|x|40|memo four");
    }
    const Rows held = HeldRowsOf(tables, {4});
    EXPECT_EQ(held, server);
}

// The limited cache beside a read-only read committed read transaction (the server may let a
// replaced body go, so a body is read by the id the row holds as it is read) and a snapshot
// update transaction that holds a protected edit's lock (the edit cancelled). Another user
// commits N and the memo of row 2; the window read again shows that commit, and the memo of
// the same commit, not the body the update transaction's older snapshot holds. Refreshed
// before (through the update transaction), the record showed that snapshot's row whole.
TEST_F(LimitedSettingTest, ARowTheWindowReadsAgainBesideALockShowsTheBodyOfItsVersion) {
    std::vector<std::string> tables;
    for (const bool refreshed : {false, true}) {
        const std::string table = refreshed ? "T1" : "T0";
        SCOPED_TRACE(refreshed ? "refreshed before" : "not refreshed");
        AddRows(table);
        OpenLimited(table, ReadCommitted, SetOf<TpFIBDsOptions>(poProtectedEdit));
        DS->Close();
        UpdateTr.TRParams().SetText("write\nconcurrency\nnowait");
        DS->Open();
        DS->Edit();
        DS->Cancel();
        ASSERT_TRUE(UpdateTr.Active());
        RunElsewhere("UPDATE " + table + " SET N = 50, MT = 'other' WHERE ID = 2");
        if (refreshed) {
            Locate(2);
            DS->Refresh();
            EXPECT_EQ(Shown(), "2|b|20|memo two");
        }
        DS->Last();
        DS->First();
        Locate(2);
        EXPECT_EQ(Shown(), "2|b|50|other");
        UpdateTr.Rollback();
        tables.push_back(table);
    }
    EXPECT_EQ(HeldRows(tables), (Rows{"T0 1|a|10|memo one", "T0 2|b|50|other", "T0 3|c|30|memo three", "T0 4|d|40|memo four",
                                      "T1 1|a|10|memo one", "T1 2|b|50|other", "T1 3|c|30|memo three", "T1 4|d|40|memo four"}));
}

// The limited cache, one writable snapshot transaction that reads and writes, the records kept
// when it ends: row 2 deleted (at times another row edited after), or moved to key 9 (after
// every other row), the first rows looked at, then rolled back. The server holds row 2 again
// under its key: the window shows it at its place in the order at once (4 rows, and 400 where
// the window holds a part), and an edit of it once the transaction starts again writes it.
TEST_F(LimitedSettingTest, TheLimitedCacheShowsTheRowsARollbackGaveBackInTheirPlaces) {
    enum TTaken { Deleted, DeletedThenEdit, Moved };
    const struct {
        const char* Table;
        TTaken Taken;
        bool Many = false;   // 400 rows: the window holds a part
    } cases[] = {{"T0", Deleted}, {"T1", DeletedThenEdit}, {"T2", Moved}, {"T3", Deleted, true}, {"T4", Moved, true}};
    std::vector<std::string> tables;
    Rows server;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Table) + (c.Taken == Moved ? " moved" : " deleted") + (c.Many ? ", 400 rows" : ""));
        if (c.Many) AddManyRows(c.Table);
        else AddRows(c.Table);
        OpenLimitedInOne(c.Table);
        Locate(2);
        if (c.Taken == Moved) {
            Set("ID", c.Many ? "1009" : "9");
        } else {
            DS->Delete();
            if (c.Taken == DeletedThenEdit) {
                Locate(3);
                Set("N", "33");
            }
        }
        // The first rows looked at before the rollback.
        DS->First();
        Transaction.Rollback();
        Rows walked;
        for (DS->First(); !DS->Eof(); DS->Next()) walked.push_back(DS->FieldByName("ID")->AsString() + "|" + DS->FieldByName("N")->AsString());
        Rows rows{"1|10", "2|20"};
        for (int k = 3; k <= (c.Many ? 400 : 4); ++k) rows.push_back(std::to_string(k) + "|" + std::to_string(c.Many ? k : k * 10));
        EXPECT_EQ(walked, rows);
        if (!Transaction.Active()) Transaction.StartTransaction();
        Locate(2);
        Set("V", "x");
        Transaction.Commit();
        tables.push_back(c.Table);
        server.push_back(std::string(c.Table) + " 2|x|20|memo two");
    }
    Rows held = HeldRowsOf(tables, {2, 9, 1009});
    EXPECT_EQ(held, server);
}

class MemoCharsetTest : public TransactionSettingTest {
protected:
    void SetUp() override {
        Db = std::make_unique<test::TempDatabase>(SettingDdl(), "WIN1251");
        Attach();
    }
};

// The refresh after a post reads the row in the update transaction; once that commits the memo
// still shows its body: after a post (committed by hand or by AutoCommit), after an apply of
// cached changes marked committed, and in a record appended, under either read transaction.
TEST_F(MemoCharsetTest, AMemoShowsAfterThePostsCommit) {
    const std::string newMemo = "\xD0\xBD\xD0\xBE\xD0\xB2\xD1\x8B\xD0\xB9";   // "новый" in UTF-8
    const std::string new1251 = "\xED\xEE\xE2\xFB\xE9";                       // isql gives the database's bytes
    const struct {
        const char* Table;
        const char* ReadParams;
        bool Cached;
        bool AutoCommit;
    } cases[] = {{"T0", Snapshot, false, false},
                 {"T1", Snapshot, true, false},
                 {"T2", Snapshot, false, true},
                 {"T3", ReadCommitted, false, false},
                 {"T4", ReadCommitted, true, false},
                 {"T5", ReadCommitted, false, true}};
    std::vector<std::string> tables;
    Rows server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Table);
        Open(c.Table, c.ReadParams, 0, c.Cached);
        DS->AutoCommit = c.AutoCommit;
        Set("V", "edited");
        DS->Append();
        DS->FieldByName("ID")->SetAsInteger(2);
        DS->FieldByName("V")->SetAsString("new");
        DS->FieldByName("N")->SetAsInteger(20);
        DS->FieldByName("MT")->SetAsString(newMemo);
        DS->Post();
        if (c.Cached) DS->ApplyUpdatesToBase();
        if (UpdateTr.Active()) UpdateTr.Commit();
        if (c.Cached) DS->MarkCacheCommitted();
        EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(Shown(), "2|new|20|" + newMemo); }), "no error");
        DS->First();
        EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(Shown(), "1|edited|10|memo one"); }), "no error");
        tables.push_back(c.Table);
        server.push_back(std::string(c.Table) + " 1|edited|10|memo one");
        server.push_back(std::string(c.Table) + " 2|new|20|" + new1251);
    }
    EXPECT_EQ(HeldRows(tables), server);
}

// The memos of records the post did not touch, never read before it, read after the post and
// after its commit: each shows its own row's body (a temporary id of the read transaction opened
// in the update transaction names another body there).
TEST_F(MemoCharsetTest, TheMemosOfOtherRecordsShowTheirOwnBodies) {
    for (const bool onlyModified : {false, true}) {
        SCOPED_TRACE(onlyModified ? "only modified fields" : "every field");
        const std::string table = onlyModified ? "T5" : "T4";
        AddRows(table);
        Open(table, ReadCommitted, 0, false, onlyModified);
        DS->FetchAll();
        ASSERT_TRUE(DS->Locate("ID", Variant(int32_t(3)), 0));
        Set("V", "x");
        const Rows expected = {"1|a|10|memo one", "2|b|20|memo two", "3|x|30|memo three", "4|d|40|memo four"};
        for (const bool committed : {false, true}) {
            SCOPED_TRACE(committed ? "after the commit" : "after the post");
            if (committed) UpdateTr.Commit();
            Rows shown;
            EXPECT_EQ(ErrorOf([&] { shown = Walk(); }), "no error");
            EXPECT_EQ(shown, expected);
        }
    }
}





// The same in the WIN1251 database, the transaction kept: there the memo's id is a temporary id
// of the ended transaction.
TEST_F(MemoCharsetTest, CancelUpdatesAfterARefusedApplyShowsTheMemoItHad) {
    EXPECT_EQ(ShownAfterARefusedApply("T0", false), "1|a|11|mine");
    EXPECT_EQ(HeldRows({"T0"}), (Rows{"T0 1|a|99|other"}));
}


// Without the read back after a post, beside a writable read transaction: a memo another user
// committed, read after a reopen, still shows once an edit of another field is posted (which
// writes the memo the row holds), also once applied and committed under cached updates; a second
// edit writes it back unchanged. The server holds it throughout.
TEST_F(MemoCharsetTest, APostWithoutTheReadBackKeepsTheMemoTheRowHolds) {
    for (const bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "cached updates" : "posts");
        const std::string table = cached ? "T7" : "T6";
        Open(table, "write\nread_committed\nrec_version\nnowait", 0, cached);
        DS->SetOptions(DS->Options() & static_cast<TpFIBDsOptions>(~SetOf<TpFIBDsOptions>(poRefreshAfterPost)));
        EXPECT_EQ(Walk(), (Rows{"1|a|10|memo one"}));
        RunElsewhere("UPDATE " + table + " SET MT = 'other' WHERE ID = 1");
        DS->Close();
        DS->Open();
        for (const char* v : {"b", "c"}) {
            Set("V", v);
            if (cached) DS->ApplyUpdatesToBase();
            Rows shown;
            EXPECT_EQ(ErrorOf([&] { shown = Walk(); }), "no error");
            EXPECT_EQ(shown, (Rows{std::string("1|") + v + "|10|other"}));
            UpdateTr.Commit();
            if (cached) DS->MarkCacheCommitted();
            EXPECT_EQ(ErrorOf([&] { shown = Walk(); }), "no error");
            EXPECT_EQ(shown, (Rows{std::string("1|") + v + "|10|other"}));
        }
    }
    EXPECT_EQ(HeldRows({"T6", "T7"}), (Rows{"T6 1|c|10|other", "T7 1|c|10|other"}));
}

// Cached updates, only modified fields, one writable snapshot transaction reading and writing, the
// record's memo null. The transaction ends (the records stay); another user gives the row a memo;
// the record's edit is applied in a new transaction, which is rolled back, and the change
// cancelled: the memo stays null, as the record read it beside its other values.
TEST_F(MemoCharsetTest, CancelUpdatesAfterARolledBackApplyKeepsTheNullMemo) {
    AddRows("T6");
    RunElsewhere("UPDATE T6 SET MT = NULL WHERE ID = 3");
    Open("T6", "write\nconcurrency\nnowait", 0, true, true);
    DS->SetUpdateTransaction(&Transaction);
    const Rows asRead = {"1|a|10|memo one", "2|b|20|memo two", "3|c|30|", "4|d|40|memo four"};
    EXPECT_EQ(Walk(), asRead);
    Transaction.Commit();
    EXPECT_EQ(Walk(), asRead);
    RunElsewhere("UPDATE T6 SET N = 99, MT = 'other' WHERE ID = 3");
    Locate(3);
    Set("V", "x");
    EXPECT_EQ(ErrorOf([&] { DS->ApplyUpdatesToBase(); }), "no error");
    // The apply read the row back: the record shows it as the transaction holds it.
    EXPECT_EQ(Shown(), "3|x|99|other");
    Transaction.Rollback();
    DS->CancelUpdates();
    Rows shown;
    EXPECT_EQ(ErrorOf([&] { shown = Walk(); }), "no error");
    EXPECT_EQ(shown, asRead);
}

// A post in the update transaction, then its rollback: every record shows its own row's memo,
// the edited one too (its memo read in the update transaction has an id that dies with it), also
// after a protected edit, and after a post the server refuses (a consistency read transaction)
// and a cancel.
TEST_F(MemoCharsetTest, AfterARollbackOrARefusedPostEachMemoIsItsRows) {
    const struct {
        const char* Table;
        const char* ReadParams;
        bool Protected;
        bool Refused;
    } cases[] = {{"T0", "write\nread_committed\nrec_version\nnowait", false, false},
                 {"T1", "write\nconcurrency\nnowait", false, false},
                 {"T2", "read\nconcurrency\nnowait", true, false},
                 {"T3", "read\nread_committed\nno_rec_version\nnowait", true, false},
                 {"T4", "read\nconsistency\nnowait", false, true}};
    const Rows expected = {"1|a|10|memo one", "2|b|20|memo two", "3|c|30|memo three", "4|d|40|memo four"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Table);
        AddRows(c.Table);
        Open(c.Table, c.ReadParams, c.Protected ? SetOf<TpFIBDsOptions>(poProtectedEdit) : 0);
        DS->FetchAll();
        Locate(3);
        const std::string error = ErrorOf([&] { Set("V", "x"); });
        if (c.Refused) {
            EXPECT_NE(error.find("Lock conflict"), std::string::npos) << error;
            DS->Cancel();
        } else {
            EXPECT_EQ(error, "no error");
        }
        if (UpdateTr.Active()) UpdateTr.Rollback();
        Rows shown;
        EXPECT_EQ(ErrorOf([&] { shown = Walk(); }), "no error");
        EXPECT_EQ(shown, expected);
    }
}

// A protected edit reads the row again once locked; another user had committed a new memo and
// number since the record was read. The post is rolled back: the record shows the row as that
// re-read found it (as the server holds it), its memo beside its number, under each read
// transaction a user can set, one transaction reading and writing too.
TEST_F(MemoCharsetTest, AProtectedEditRolledBackShowsTheMemoItReadAgain) {
    const struct {
        const char* Table;
        const char* ReadParams;   // null: one writable snapshot transaction reads and writes
    } cases[] = {{"T0", "read\nconcurrency\nnowait"},
                 {"T1", "read\nread_committed\nno_rec_version\nnowait"},
                 {"T2", "write\nread_committed\nrec_version\nnowait"},
                 {"T3", nullptr}};
    std::vector<std::string> tables;
    Rows server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Table);
        Open(c.Table, c.ReadParams ? c.ReadParams : "write\nconcurrency\nnowait",
             SetOf<TpFIBDsOptions>(poProtectedEdit) | SetOf<TpFIBDsOptions>(poDontCloseAfterEndTransaction));
        if (!c.ReadParams) DS->SetUpdateTransaction(&Transaction);
        EXPECT_EQ(Shown(), "1|a|10|memo one");
        RunElsewhere(std::string("UPDATE ") + c.Table + " SET N = 99, MT = 'other' WHERE ID = 1");
        if (!c.ReadParams) {
            // The snapshot ends; the records stay, and the edit's lock starts a new one.
            Transaction.Rollback();
        }
        DS->Edit();
        EXPECT_EQ(Shown(), "1|a|99|other");
        DS->FieldByName("V")->SetAsString("x");
        DS->Post();
        if (c.ReadParams)
            UpdateTr.Rollback();
        else
            Transaction.Rollback();
        EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(Shown(), "1|a|99|other"); }), "no error");
        tables.push_back(c.Table);
        server.push_back(std::string(c.Table) + " 1|a|99|other");
    }
    EXPECT_EQ(HeldRows(tables), server);
}

// The same in the WIN1251 database: the ids the record's version before the edit names are
// temporary ids of the transaction, which name no body once it ended. The memo read after the
// reopen (whose id a protected edit's read again replaces), or never read before the edit, the
// edit's own memo written or not.
TEST_F(MemoCharsetTest, AfterARollbackARecordOfTheTransactionsOwnRowShowsItsMemo) {
    RunElsewhere("CREATE TABLE U (ID INTEGER NOT NULL UNIQUE, V VARCHAR(20), N INTEGER, MT BLOB SUB_TYPE TEXT)");
    RunElsewhere("INSERT INTO U VALUES (1, 'a', 10, 'memo one')");
    const TOwnRowEdit cases[] = {
        {true, false, true, false}, {true, true, true, true}, {false, true, false, false}, {false, false, false, true}, {false, true, true, false}};
    for (const TOwnRowEdit& c : cases) {
        SCOPED_TRACE(std::string(c.Protected ? "protected edit" : "edit") + (c.RefreshAfterPost ? ", read back" : "") +
                     (c.ReadMemo ? ", memo read" : "") + (c.SetMemo ? ", memo set" : ""));
        EXPECT_EQ(ShownAfterARolledBackEditOfItsOwnRow("U", c), (Rows{"1|a|10|memo one", "5|e|50|memo five"}));
    }
    EXPECT_EQ(HeldRows({"U"}), (Rows{"U 1|a|10|memo one"}));
}

// Without the read back after a post, the memo cleared and the post rolled back: the record shows
// the memo it had, not the cleared one (the memo's temporary id named the body from before the
// clearing, never the cleared one), with and without a protected edit's re-read, under read
// transactions a user can set; the server keeps the memo.
TEST_F(MemoCharsetTest, AMemoClearedInARolledBackPostShowsItsBodyAgain) {
    const struct {
        const char* Table;
        const char* ReadParams;
        bool Protected;
    } cases[] = {{"T0", "read\nread_committed\nno_rec_version\nnowait", true},
                 {"T1", "read\nconcurrency\nnowait", true},
                 {"T2", "read\nread_committed\nrec_version\nnowait", false},
                 {"T3", "write\nconcurrency\nnowait", false}};
    std::vector<std::string> tables;
    Rows server;
    for (const auto& c : cases)
        for (const bool onlyModified : {false, true}) {
            SCOPED_TRACE(std::string(c.Table) + (onlyModified ? ", only modified fields" : ", every field"));
            Open(c.Table, c.ReadParams, c.Protected ? SetOf<TpFIBDsOptions>(poProtectedEdit) : 0, false, onlyModified);
            DS->SetOptions(DS->Options() & static_cast<TpFIBDsOptions>(~SetOf<TpFIBDsOptions>(poRefreshAfterPost)));
            EXPECT_EQ(Shown(), "1|a|10|memo one");
            DS->Edit();
            DS->FieldByName("N")->SetAsInteger(11);
            DS->FieldByName("MT")->Clear();
            DS->Post();
            EXPECT_EQ(Shown(), "1|a|11|");
            UpdateTr.Rollback();
            EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(Shown(), "1|a|10|memo one"); }), "no error");
            if (!onlyModified) {
                tables.push_back(c.Table);
                server.push_back(std::string(c.Table) + " 1|a|10|memo one");
            }
        }
    EXPECT_EQ(HeldRows(tables), server);
}

// Without the read back after a post, beside a separate read committed transaction: the memo set
// in posts that are rolled back shows the memo the record read before the edit. The temporary
// ids of that read and those of the blobs the update transaction writes are counted apart, so one
// number may name both: the record is read again a number of times before the edit, and the memo
// posted a number of times, so that in one of the cases the last blob written gets the number
// the memo was read under. The server keeps the memo.
TEST_F(MemoCharsetTest, AMemoSetInARolledBackPostShowsTheBodyReadUnderTheSameNumber) {
    for (int refreshes = 0; refreshes <= 6; ++refreshes)
        for (int posts = 1; posts <= 7; ++posts) {
            SCOPED_TRACE("read again " + std::to_string(refreshes) + " times, " + std::to_string(posts) + " posts");
            Open("T0", ReadCommitted);
            DS->SetOptions(DS->Options() & static_cast<TpFIBDsOptions>(~SetOf<TpFIBDsOptions>(poRefreshAfterPost)));
            for (int i = 0; i <= refreshes; ++i) {
                if (i > 0) DS->Refresh();
                ASSERT_EQ(Shown(), "1|a|10|memo one");
            }
            for (int i = 0; i < posts; ++i) {
                DS->Edit();
                DS->FieldByName("N")->SetAsInteger(11 + i);
                DS->FieldByName("MT")->SetAsString("mine " + std::to_string(i));
                DS->Post();
            }
            UpdateTr.Rollback();
            EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(Shown(), "1|a|10|memo one"); }), "no error");
        }
    EXPECT_EQ(HeldRows({"T0"}), (Rows{"T0 1|a|10|memo one"}));
}

// One writable snapshot transaction reads and writes, the records kept when it ends. A record
// read again (its memo read, or not), the transaction commits; the record's edit is posted (a
// number of times) in the next one, the data set reopened there, and that transaction rolled
// back: the record shows its own memo. The memo's temporary id was counted in the ended
// transaction; the next one counts its own anew, so that in one of the cases the number names
// another row's memo there. The server keeps the rows.
TEST_F(MemoCharsetTest, AMemoReadInAnEndedTransactionShowsAfterARolledBackEditAndAReopen) {
    AddRows("T0");
    const Rows asRead = {"1|a|10|memo one", "2|b|20|memo two", "3|c|30|memo three", "4|d|40|memo four"};
    for (const bool readMemo : {true, false})
        for (int posts = 1; posts <= 3; ++posts)
            for (int refreshes = 1; refreshes <= 12; ++refreshes) {
                SCOPED_TRACE("read again " + std::to_string(refreshes) + " times" + (readMemo ? ", the memo read, " : ", ") +
                             std::to_string(posts) + " posts");
                Open("T0", "write\nconcurrency\nnowait", SetOf<TpFIBDsOptions>(poDontCloseAfterEndTransaction));
                DS->SetUpdateTransaction(&Transaction);
                Locate(2);
                for (int i = 0; i < refreshes; ++i) DS->Refresh();
                EXPECT_EQ(readMemo ? Shown() : DS->FieldByName("V")->AsString(), readMemo ? "2|b|20|memo two" : "b");
                Transaction.Commit();
                for (int i = 0; i < posts; ++i) Set("N", std::to_string(21 + i));
                DS->Close();
                DS->Open();
                Transaction.Rollback();
                Rows shown;
                EXPECT_EQ(ErrorOf([&] { shown = Walk(); }), "no error");
                EXPECT_EQ(shown, asRead);
            }
    EXPECT_EQ(HeldRows({"T0"}), (Rows{"T0 1|a|10|memo one", "T0 2|b|20|memo two", "T0 3|c|30|memo three", "T0 4|d|40|memo four"}));
}

// The same, the memo read, another user committing a new memo and number for the row after the
// transaction ended, before the edit (written over it); with and without the reopen. The record
// shows the memo it read beside the number it read, not the other user's memo; the server keeps
// the other user's row.
TEST_F(MemoCharsetTest, AMemoReadInAnEndedTransactionStaysWithItsRecordOverAnotherUsersCommit) {
    std::vector<std::string> tables;
    Rows server;
    for (const bool reopen : {false, true}) {
        SCOPED_TRACE(reopen ? "reopened" : "not reopened");
        const std::string table = reopen ? "T1" : "T0";
        AddRows(table);
        Open(table, "write\nconcurrency\nnowait", SetOf<TpFIBDsOptions>(poDontCloseAfterEndTransaction));
        DS->SetUpdateTransaction(&Transaction);
        Locate(2);
        EXPECT_EQ(Shown(), "2|b|20|memo two");
        Transaction.Commit();
        RunElsewhere("UPDATE " + table + " SET N = 99, MT = 'other' WHERE ID = 2");
        Set("V", "x");
        if (reopen) {
            DS->Close();
            DS->Open();
        }
        Transaction.Rollback();
        Rows shown;
        EXPECT_EQ(ErrorOf([&] { shown = Walk(); }), "no error");
        EXPECT_EQ(shown, (Rows{"1|a|10|memo one", "2|b|20|memo two", "3|c|30|memo three", "4|d|40|memo four"}));
        tables.push_back(table);
        for (const char* row : {" 1|a|10|memo one", " 2|b|99|other", " 3|c|30|memo three", " 4|d|40|memo four"}) server.push_back(table + row);
    }
    EXPECT_EQ(HeldRows(tables), server);
}

// One writable snapshot transaction reads and writes, the records kept when it ends, statements
// written by hand, no read back after a post. The memos are read; another field of a record is
// posted (and applied, under cached updates), and the transaction commits with the record not
// read again (a filter hides it, say); another user then commits a new memo and number for the
// row. The record shows the memo it showed, beside its own number, not the other user's memo:
// the update named the memo by the id it read from the row, a temporary id of the transaction
// that names no body once that has ended.
TEST_F(MemoCharsetTest, AMemoShownBeforeAnUpdateStaysOverTheCommit) {
    const struct {
        const char* Table;
        bool Cached;
    } cases[] = {{"T0", true}, {"T1", false}};
    std::vector<std::string> tables;
    Rows server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Cached ? "cached updates" : "posts");
        const std::string table = c.Table;
        AddRows(table);
        DS.reset();
        Transaction.TRParams().SetText("write\nconcurrency\nnowait");
        DS = NewDataSet("DS");
        DS->SetUpdateTransaction(&Transaction);
        DS->SetCachedUpdates(c.Cached);
        const TpFIBDsOptions options = DS->Options() | SetOf<TpFIBDsOptions>(poDontCloseAfterEndTransaction);
        DS->SetOptions(options & static_cast<TpFIBDsOptions>(~SetOf<TpFIBDsOptions>(poRefreshAfterPost)));
        DS->SetSelectSQL("SELECT ID, V, N, MT FROM " + table + " ORDER BY ID");
        DS->UpdateSQL().SetText("UPDATE " + table + " SET V = ?V, N = ?N, MT = ?MT WHERE ID = ?OLD_ID");
        DS->RefreshSQL().SetText("SELECT ID, V, N, MT FROM " + table + " WHERE ID = ?ID");
        Transaction.StartTransaction();
        DS->Open();
        EXPECT_EQ(Walk(), (Rows{"1|a|10|memo one", "2|b|20|memo two", "3|c|30|memo three", "4|d|40|memo four"}));
        Locate(3);
        DS->Edit();
        DS->FieldByName("V")->SetAsString("x");
        DS->Post();
        if (c.Cached) DS->ApplyUpdatesToBase();
        Transaction.Commit();
        if (c.Cached) DS->MarkCacheCommitted();
        RunElsewhere("UPDATE " + table + " SET N = 99, MT = 'other' WHERE ID = 3");
        Rows shown;
        EXPECT_EQ(ErrorOf([&] { shown = Walk(); }), "no error");
        EXPECT_EQ(shown, (Rows{"1|a|10|memo one", "2|b|20|memo two", "3|x|30|memo three", "4|d|40|memo four"}));
        tables.push_back(table);
        for (const char* row : {" 1|a|10|memo one", " 2|b|20|memo two", " 3|x|99|other", " 4|d|40|memo four"}) server.push_back(table + row);
    }
    EXPECT_EQ(HeldRows(tables), server);
}

// A writable snapshot read transaction beside the update transaction, the records kept when it
// ends, generated statements of only the modified fields: a post of a memo and a number is
// committed; a second post of the memo and the text, the data set reopened (the snapshot holds
// the row from before the commit: the record reads it again as committed) and refreshed (through
// either transaction), the update transaction rolled back. The record shows the committed memo
// beside the committed number, with the memo read before the edit or not: the version the
// rollback returns to was read through a transaction ended since, whose temporary ids name other
// bodies in the read transaction.
TEST_F(MemoCharsetTest, ARollbackAfterAReopenShowsTheCommittedMemoOfARowCommittedSinceTheSnapshot) {
    const struct {
        const char* Table;
        bool RefreshInUpdate;
        bool ReadMemo;
    } cases[] = {{"T0", true, true}, {"T1", false, false}};
    std::vector<std::string> tables;
    Rows server;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Table) + (c.RefreshInUpdate ? ", refreshed in the update transaction" : "") +
                     (c.ReadMemo ? ", the memo read" : ""));
        DS.reset();
        if (Transaction.Active()) Transaction.Commit();
        Transaction.TRParams().SetText("write\nconcurrency\nnowait");
        OpenTable(c.Table, false, SetOf<TpFIBDsOptions>(poDontCloseAfterEndTransaction), true, c.RefreshInUpdate, "ID, V, N, MT");
        if (c.ReadMemo) {
            EXPECT_EQ(Shown(), "1|a|10|memo one");
        }
        DS->Edit();
        DS->FieldByName("MT")->SetAsString("mine");
        DS->FieldByName("N")->SetAsInteger(11);
        DS->Post();
        UpdateTr.Commit();
        DS->Edit();
        DS->FieldByName("MT")->SetAsString("later");
        DS->FieldByName("V")->SetAsString("x");
        DS->Post();
        DS->Close();
        DS->Open();
        DS->Refresh();
        UpdateTr.Rollback();
        EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(Shown(), "1|a|11|mine"); }), "no error");
        tables.push_back(c.Table);
        server.push_back(std::string(c.Table) + " 1|a|11|mine");
    }
    EXPECT_EQ(HeldRows(tables), server);
}

// Beside a read-committed read transaction the update transaction moves row 3 to key 10 and row 1
// onto the freed key 3; a reopen shows the rows as committed. A FullRefresh on the record of
// row 3 finds it again as it shows (the update transaction holds row 1 under that key): after
// the commit each row shows once, as the commit left it.
TEST_F(TransactionSettingTest, AFullRefreshBesideAKeyMovedOntoTheRecordsKeyKeepsEachRowOnce) {
    AddRows("T2");
    DS.reset();
    if (Transaction.Active()) Transaction.Commit();
    Transaction.TRParams().SetText(ReadCommitted);
    OpenTable("T2", false, SetOf<TpFIBDsOptions>(poDontCloseAfterEndTransaction), false, false, "ID, V, N, MT");
    Locate(3);
    Set("ID", "10");
    Locate(1);
    Set("ID", "3");
    DS->Close();
    DS->Open();
    Locate(3);
    DS->FullRefresh();
    EXPECT_EQ(Shown(), "3|c|30|memo three");
    EXPECT_EQ(Walk(), (Rows{"1|a|10|memo one", "2|b|20|memo two", "3|c|30|memo three", "4|d|40|memo four"}));
    UpdateTr.Commit();
    // Each record read again where it stands.
    EXPECT_EQ(Walk(), (Rows{"3|a|10|memo one", "2|b|20|memo two", "10|c|30|memo three", "4|d|40|memo four"}));
    EXPECT_EQ(HeldRows({"T2"}), (Rows{"T2 2|b|20|memo two", "T2 3|a|10|memo one", "T2 4|d|40|memo four", "T2 10|c|30|memo three"}));
}

// In the WIN1251 database read through UTF8 every memo comes with a temporary id, which each
// transaction counts on its own. A protected edit sets row 1's memo; the read transaction starts
// again and the data set is reopened a number of times (so that the id it reads row 1's memo
// under meets the one the update transaction read its own memo under, at some count); an edit
// of N there and a rollback: the record shows the committed memo, not the rolled-back one.
TEST_F(MemoCharsetTest, ARollbackBesideAReadTransactionShowsItsMemoWhateverTheTemporaryIds) {
    AddRows("T2");
    for (int reopens = 0; reopens < 16; ++reopens) {
        SCOPED_TRACE(reopens);
        DS.reset();
        if (Transaction.Active()) Transaction.Commit();
        Transaction.TRParams().SetText(ReadCommitted);
        OpenTable("T2", false, SetOf<TpFIBDsOptions>(poDontCloseAfterEndTransaction) | SetOf<TpFIBDsOptions>(poProtectedEdit), true,
                  false, "ID, V, N, MT");
        Walk();
        Locate(1);
        Set("MT", "mine");
        EXPECT_EQ(Shown(), "1|a|10|mine");
        DS->Close();
        Transaction.Commit();
        DS->Open();
        for (int i = 0; i < reopens; ++i) {
            DS->Close();
            DS->Open();
        }
        EXPECT_EQ(Walk(), (Rows{"1|a|10|memo one", "2|b|20|memo two", "3|c|30|memo three", "4|d|40|memo four"}));
        Locate(1);
        Set("N", "12");
        EXPECT_EQ(Shown(), "1|a|12|mine");
        UpdateTr.Rollback();
        EXPECT_EQ(Walk(), (Rows{"1|a|10|memo one", "2|b|20|memo two", "3|c|30|memo three", "4|d|40|memo four"}));
    }
    EXPECT_EQ(HeldRows({"T2"}), (Rows{"T2 1|a|10|memo one", "T2 2|b|20|memo two", "T2 3|c|30|memo three", "T2 4|d|40|memo four"}));
}

// Cached updates, one writable snapshot transaction, only modified fields, protected edits: the
// edit's re-read moves the memo to a temporary id, whose body the record has not read when the
// rollback ends that id; the body shown next is read again through the refresh. Another user
// then commits N and MT, an apply reads that row back, and the rollback and CancelUpdates
// follow: the record shows the N and the memo it showed before the edit, not another user's memo
// beside its own N (as without protected edits).
TEST_F(MemoCharsetTest, CancelUpdatesAfterAProtectedEditAndTwoRollbacksShowsTheMemoItShowed) {
    for (const bool protectedEdit : {false, true}) {
        SCOPED_TRACE(protectedEdit ? "protected edits" : "plain edits");
        const std::string t = protectedEdit ? "T1" : "T0";
        DS.reset();
        if (Transaction.Active()) Transaction.Commit();
        Transaction.TRParams().SetText("write\nconcurrency\nnowait");
        OpenTable(t, true, protectedEdit ? SetOf<TpFIBDsOptions>(poProtectedEdit) : 0, true, false, "ID, V, N, MT");
        DS->Close();
        DS->SetUpdateTransaction(&Transaction);
        DS->Open();
        EXPECT_EQ(Shown(), "1|a|10|memo one");
        Set("N", "11");
        Transaction.Rollback();
        EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(Shown(), "1|a|11|memo one"); }), "no error");
        RunElsewhere("UPDATE " + t + " SET N = 99, MT = 'other' WHERE ID = 1");
        EXPECT_EQ(ErrorOf([&] { DS->ApplyUpdatesToBase(); }), "no error");
        EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(Shown(), "1|a|11|other"); }), "no error");
        Transaction.Rollback();
        DS->CancelUpdates();
        EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(Shown(), "1|a|10|memo one"); }), "no error");
    }
    EXPECT_EQ(HeldRows({"T0", "T1"}), (Rows{"T0 1|a|99|other", "T1 1|a|99|other"}));
}

} // namespace
} // namespace qnl
