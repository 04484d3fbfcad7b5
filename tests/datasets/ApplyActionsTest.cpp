// What each answer of the apply's handlers (OnUpdateRecord, OnUpdateError) does to a record and
// to the others of its execute block, what the provider answers for a write that reached no row,
// and the defaults a new record takes, against real Firebird 3: the server is read back by isql
// and compared with what the data set answered.
#include "datasets/pFIBDataSet.h"

#include "DataSetKit.h"
#include "client/fib.h"
#include "datasets/pFIBDataInfo.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qnl {
namespace {

using test::ErrorOf;
using Rows = std::vector<std::string>;

const char* const ApplyActionsDdl = R"(
CREATE TABLE P (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20));
INSERT INTO P VALUES (1, 'Ann');
INSERT INTO P VALUES (2, 'Bob');
INSERT INTO P VALUES (3, 'Cid');
CREATE TABLE LOG (N INTEGER, TXT VARCHAR(40));
COMMIT;
)";

const char* KindName(TUpdateKind Kind) { return Kind == ukModify ? "modify" : Kind == ukInsert ? "insert" : "delete"; }

class ApplyActionsTest : public test::DataSetKit {
protected:
    void SetUp() override { OpenDatabase(ApplyActionsDdl); }
    void TearDown() override {
        Objects.clear();
        DS.reset();
        DataSetKit::TearDown();
    }
    // A fresh database, for the next case of a test.
    void Restart(const char* Ddl = ApplyActionsDdl) {
        Objects.clear();
        DS.reset();
        for (TFIBTransaction* tr : {&Transaction, &UpdateTr})
            if (tr->Active()) tr->Rollback();
        if (Database.Connected()) Database.Close();
        OpenDatabase(Ddl);
    }
    // P under cached updates, applied through UpdateTr: with statements generated from the
    // update table (and, with Blocks, execute blocks), or with none at all.
    TpFIBDataSet& OpenP(bool Generated, bool Blocks) {
        DS = NewDataSet("DS");
        DS->SetUpdateTransaction(&UpdateTr);
        DS->SetCachedUpdates(true);
        if (Generated) {
            TAutoUpdateOptions& au = DS->AutoUpdateOptions();
            au.AutoReWriteSqls = true;
            au.CanChangeSQLs = true;
            au.UseExecuteBlock = Blocks;
            au.SetUpdateTableName("P");
            au.SetKeyFields("ID");
        }
        DS->SetSelectSQL("SELECT ID, NAME FROM P ORDER BY ID");
        DS->Open();
        return *DS;
    }
    void Insert(int Id, const std::string& Name) {
        DS->Append();
        DS->FieldByName("ID")->SetAsInteger(Id);
        DS->FieldByName("NAME")->SetAsString(Name);
        DS->Post();
    }
    void Edit(int Id, const std::string& Name) {
        ASSERT_TRUE(DS->Locate("ID", Variant(int32_t(Id)), 0)) << Id;
        DS->Edit();
        DS->FieldByName("NAME")->SetAsString(Name);
        DS->Post();
    }
    // An update object of the kind that writes the record's key and name into LOG.
    TpFIBUpdateObject& AddLog(TUpdateKind Kind, TFIBOrderExecUO Order, const std::string& Text) {
        auto object = std::make_unique<TpFIBUpdateObject>(&Form);
        object->SQL().SetText(Text);
        object->ExecuteOrder = Order;
        object->SetKindUpdate(Kind);
        object->SetDataSet(DS.get());
        Objects.push_back(std::move(object));
        return *Objects.back();
    }
    void ApplyAndCommit() {
        DS->ApplyUpdatesToBase();
        UpdateTr.Commit();
        DS->MarkCacheCommitted();
    }
    // Each record the data set holds: its key, name and whether its change is still pending.
    Rows Shown() {
        Rows rows;
        DS->First();
        for (; !DS->Eof(); DS->Next())
            rows.push_back(DS->FieldByName("ID")->AsString() + "|" + DS->FieldByName("NAME")->AsString() +
                           (DS->UpdateStatus() == usUnmodified ? "" : " pending"));
        return rows;
    }
    // isql's rows of P, then those of LOG.
    Rows Server() {
        Objects.clear();
        DS.reset();
        return IsqlRows("SELECT '<<' || ID || '|' || NAME || '>>' FROM P ORDER BY ID;\n"
                        "SELECT '<<LOG ' || N || '|' || TXT || '>>' FROM LOG ORDER BY N, TXT;\n");
    }

    std::unique_ptr<TpFIBDataSet> DS;
    std::vector<std::unique_ptr<TpFIBUpdateObject>> Objects;
};

// Inserts of 10, 2 (a key row 2 holds) and 11 and an edit of row 3; OnUpdateError answers
// uaApplied for the key violation. That answer is the handler's word for the insert of 2 alone:
// with or without execute blocks the other three are written, and the handler is asked once,
// with the failing record's kind and values.
TEST_F(ApplyActionsTest, AnAppliedAnswerCountsForTheFailingRecordAloneAlsoInABlock) {
    for (const bool blocks : {false, true}) {
        SCOPED_TRACE(blocks ? "execute blocks" : "a statement per record");
        Restart();
        OpenP(true, blocks);
        Insert(10, "ten");
        Insert(2, "two");
        Insert(11, "eleven");
        Edit(3, "Cyd");
        Rows asked;
        DS->OnUpdateError = [&](TDataSet*, EFIBError&, TUpdateKind Kind, TFIBUpdateAction& Action) {
            asked.push_back(std::string(KindName(Kind)) + " " + DS->FieldByName("ID")->AsString());
            Action = uaApplied;
        };
        EXPECT_EQ(ErrorOf([&] { ApplyAndCommit(); }), "no error");
        EXPECT_EQ(asked, Rows({"insert 2"}));
        EXPECT_FALSE(DS->UpdatesPending());
        EXPECT_EQ(Server(), Rows({"1|Ann", "2|Bob", "3|Cyd", "10|ten", "11|eleven"}));
    }
}

// A block whose second failure comes after an uaApplied answer: each failing record is asked
// about by itself, the records the handler skips stay pending with the block they were in, the
// one it answered for counts as applied.
TEST_F(ApplyActionsTest, EachFailingRecordOfABlockIsAskedAboutByItself) {
    OpenP(true, true);
    Insert(10, "ten");
    Insert(2, "two");
    Insert(11, "eleven");
    Insert(3, "three");
    Insert(12, "twelve");
    Rows asked;
    DS->OnUpdateError = [&](TDataSet*, EFIBError&, TUpdateKind Kind, TFIBUpdateAction& Action) {
        const std::string id = DS->FieldByName("ID")->AsString();
        asked.push_back(std::string(KindName(Kind)) + " " + id);
        Action = id == "2" ? uaApplied : uaSkip;
    };
    ApplyAndCommit();
    EXPECT_EQ(asked, Rows({"insert 2", "insert 3"}));
    EXPECT_TRUE(DS->UpdatesPending());
    // The skip leaves the whole block pending, the applied record aside.
    EXPECT_EQ(Shown(), Rows({"1|Ann", "2|Bob", "3|Cid", "10|ten pending", "2|two", "11|eleven pending", "3|three pending",
                             "12|twelve pending"}));
    EXPECT_EQ(Server(), Rows({"1|Ann", "2|Bob", "3|Cid"}));
}

// OnUpdateRecord writes the row itself; its first call meets a key violation after it wrote to
// LOG, and OnUpdateError answers uaRetry: the handler is called again (not the generated
// statement), and nothing of the failed call stays.
TEST_F(ApplyActionsTest, ARetryAfterAFailingUpdateHandlerCallsTheHandlerAgain) {
    for (const bool generated : {false, true}) {
        SCOPED_TRACE(generated ? "with an update table" : "without statements");
        Restart();
        OpenP(generated, false);
        int calls = 0;
        DS->OnUpdateRecord = [&](TDataSet*, TUpdateKind, TFIBUpdateAction& Action) {
            ++calls;
            UpdateTr.ExecSQLImmediate("INSERT INTO LOG VALUES (" + std::to_string(calls) + ", 'call')");
            UpdateTr.ExecSQLImmediate(calls == 1 ? "INSERT INTO P VALUES (2, 'dup')" : "UPDATE P SET NAME = 'by handler' WHERE ID = 1");
            Action = uaApplied;
        };
        int errors = 0;
        DS->OnUpdateError = [&](TDataSet*, EFIBError&, TUpdateKind, TFIBUpdateAction& Action) {
            Action = ++errors == 1 ? uaRetry : uaFail;
        };
        Edit(1, "mine");
        EXPECT_EQ(ErrorOf([&] { ApplyAndCommit(); }), "no error");
        EXPECT_EQ(calls, 2);
        EXPECT_EQ(errors, 1);
        EXPECT_FALSE(DS->UpdatesPending());
        EXPECT_EQ(Server(), Rows({"1|by handler", "2|Bob", "3|Cid", "LOG 2|call"}));
    }
}

// No update table, no statements and no update objects: an OnUpdateRecord that answers uaApply
// leaves nothing to run. The apply refuses each change as a post without a statement is refused,
// and the records stay pending with the user's values.
TEST_F(ApplyActionsTest, AChangeWithNothingToRunIsRefusedAndStaysPending) {
    OpenP(false, false);
    DS->OnUpdateRecord = [&](TDataSet*, TUpdateKind, TFIBUpdateAction& Action) { Action = uaApply; };
    Edit(1, "mine");
    Insert(10, "ten");
    ASSERT_TRUE(DS->Locate("ID", Variant(int32_t(2)), 0));
    DS->Delete();
    EXPECT_EQ(ErrorOf([&] { DS->ApplyUpdatesToBase(); }), "Can't update. (Form1.DS)");
    UpdateTr.Rollback();
    DS->MarkCacheCommitted();
    EXPECT_TRUE(DS->UpdatesPending());
    Rows errors;
    DS->OnUpdateError = [&](TDataSet*, EFIBError& E, TUpdateKind Kind, TFIBUpdateAction& Action) {
        errors.push_back(std::string(KindName(Kind)) + " " + E.what());
        Action = uaSkip;
    };
    ApplyAndCommit();
    EXPECT_EQ(errors, Rows({"modify Can't update. (Form1.DS)", "delete Can't delete from dataset. (Form1.DS)",
                            "insert Can't insert into dataset. (Form1.DS)"}));
    EXPECT_TRUE(DS->UpdatesPending());
    EXPECT_EQ(Shown(), Rows({"1|mine pending", "3|Cid", "10|ten pending"}));
    EXPECT_EQ(Server(), Rows({"1|Ann", "2|Bob", "3|Cid"}));
}

// An update object runs before an insert that meets a duplicate key: skipped, the record leaves
// nothing of the object's write, however often it is applied; retried after the handler removed
// the obstacle, the object writes once.
TEST_F(ApplyActionsTest, ASkippedOrRetriedRecordLeavesNothingOfItsFailedUpdateObjects) {
    OpenP(true, false);
    AddLog(ukInsert, oeBeforeDefault, "INSERT INTO LOG VALUES (?ID, ?NAME)");
    Insert(2, "two");
    int errors = 0;
    DS->OnUpdateError = [&](TDataSet*, EFIBError&, TUpdateKind, TFIBUpdateAction& Action) {
        ++errors;
        Action = uaSkip;
    };
    for (int round = 0; round < 2; ++round) {
        ApplyAndCommit();
        EXPECT_TRUE(DS->UpdatesPending());
    }
    EXPECT_EQ(errors, 2);
    DS->OnUpdateError = [&](TDataSet*, EFIBError&, TUpdateKind, TFIBUpdateAction& Action) {
        ++errors;
        UpdateTr.ExecSQLImmediate("DELETE FROM P WHERE ID = 2");
        Action = uaRetry;
    };
    ApplyAndCommit();
    EXPECT_EQ(errors, 3);
    EXPECT_FALSE(DS->UpdatesPending());
    EXPECT_EQ(Server(), Rows({"1|Ann", "2|two", "3|Cid", "LOG 2|two"}));
}

// The same for an update object after the statement that fails: the record's own statement and
// the object before it are undone with it.
TEST_F(ApplyActionsTest, AFailingUpdateObjectAfterTheStatementTakesTheRecordsWritesWithIt) {
    OpenP(true, false);
    AddLog(ukModify, oeBeforeDefault, "INSERT INTO LOG VALUES (?ID, 'before')");
    AddLog(ukModify, oeAfterDefault, "INSERT INTO LOG VALUES (?ID, CAST(?NAME AS VARCHAR(3)))");
    Edit(1, "four");   // too long for the object after
    Edit(3, "Cyd");
    Rows errors;
    DS->OnUpdateError = [&](TDataSet*, EFIBError&, TUpdateKind, TFIBUpdateAction& Action) {
        errors.push_back(DS->FieldByName("ID")->AsString());
        Action = uaSkip;
    };
    ApplyAndCommit();
    EXPECT_EQ(errors, Rows({"1"}));
    EXPECT_EQ(Shown(), Rows({"1|four pending", "2|Bob", "3|Cyd"}));
    EXPECT_EQ(Server(), Rows({"1|Ann", "2|Bob", "3|Cyd", "LOG 3|Cyd", "LOG 3|before"}));
}

// Another attachment deletes rows 1 and 2 and commits; PSUpdateRecord modifying row 1 and
// deleting row 2 raises as Post does ("Record does not exist"), and the update objects that ran
// before leave nothing; the rows that exist are written.
TEST_F(ApplyActionsTest, TheProviderRaisesForAWriteThatReachedNoRowAsPostDoes) {
    DS = NewDataSet("DS");
    DS->SetUpdateTransaction(&UpdateTr);
    DS->SetSelectSQL("SELECT ID, NAME FROM P");
    DS->UpdateSQL().SetText("UPDATE P SET NAME = ?NAME WHERE ID = ?OLD_ID");
    DS->DeleteSQL().SetText("DELETE FROM P WHERE ID = ?OLD_ID");
    AddLog(ukModify, oeBeforeDefault, "INSERT INTO LOG VALUES (?OLD_ID, 'modify')");
    AddLog(ukDelete, oeBeforeDefault, "INSERT INTO LOG VALUES (?OLD_ID, 'delete')");
    auto delta = NewDataSet("Delta");
    delta->SetSelectSQL("SELECT ID, NAME FROM P ORDER BY ID");
    delta->UpdateSQL().SetText("UPDATE P SET NAME = ?NAME WHERE ID = ?OLD_ID");
    delta->Open();
    delta->FetchAll();
    RunElsewhere("DELETE FROM P WHERE ID IN (1, 2)");
    const std::string gone = "Error of record updating:Record does not exist (Form1.DS)";
    delta->Edit();   // row 1
    delta->FieldByName("NAME")->SetAsString("mine");
    EXPECT_EQ(ErrorOf([&] { DS->PSUpdateRecord(ukModify, *delta); }), gone);
    delta->Cancel();
    delta->Next();   // row 2
    EXPECT_EQ(ErrorOf([&] { DS->PSUpdateRecord(ukDelete, *delta); }), gone);
    delta->Next();   // row 3, still there
    delta->Edit();
    delta->FieldByName("NAME")->SetAsString("Cyd");
    bool applied = false;
    EXPECT_EQ(ErrorOf([&] { applied = DS->PSUpdateRecord(ukModify, *delta); }), "no error");
    EXPECT_TRUE(applied);
    delta->Cancel();
    DS->PSEndTransaction(true);
    delta.reset();
    EXPECT_EQ(Server(), Rows({"3|Cyd", "LOG 3|modify"}));
}

// Text defaults that spell keywords, the empty text, a text in quotes, and the keywords
// themselves. Row 1 takes the server's defaults.
const char* const DefaultsDdl = R"(
CREATE TABLE D2 (ID INTEGER NOT NULL PRIMARY KEY, S VARCHAR(10) DEFAULT '' NOT NULL, U VARCHAR(20) DEFAULT 'user',
  N VARCHAR(20) DEFAULT 'null', R VARCHAR(20) DEFAULT 'current_role', Q VARCHAR(20) DEFAULT '''q''',
  C VARCHAR(20) DEFAULT 'CURRENT_USER', KU VARCHAR(31) DEFAULT USER, KC VARCHAR(31) DEFAULT CURRENT_USER,
  KN VARCHAR(20) DEFAULT NULL, KR VARCHAR(31) DEFAULT CURRENT_ROLE,
  SU VARCHAR(10) CHARACTER SET UTF8 DEFAULT '' NOT NULL, UU VARCHAR(20) CHARACTER SET UTF8 DEFAULT 'user',
  NU VARCHAR(20) CHARACTER SET UTF8 DEFAULT 'NULL', QU VARCHAR(20) CHARACTER SET UTF8 DEFAULT '''q''',
  KUU VARCHAR(31) CHARACTER SET UTF8 DEFAULT USER, KNU VARCHAR(20) CHARACTER SET UTF8 DEFAULT NULL);
INSERT INTO D2 (ID) VALUES (1);
COMMIT;
)";

// A new record given only its key takes the defaults the server gives (pfImportDefaultValues):
// a quoted default is a text, only an unquoted keyword is a keyword; the empty text default is
// taken by both string field classes, on a UTF8 connection as on WIN1252, with and without
// psSetEmptyStrToNull. The data set shows what the server stores for a row given only its key,
// and writes it.
TEST_F(ApplyActionsTest, ANewRecordTakesTheDefaultsTheServerGives) {
    const std::vector<std::string> columns = {"S",  "U",  "N",  "R",  "Q",  "C",  "KU",  "KC",
                                              "KN", "KR", "SU", "UU", "NU", "QU", "KUU", "KNU"};
    std::string select = "SELECT '<<' || ID";
    for (const std::string& c : columns) select += " || '|' || COALESCE(" + c + ", '<null>')";
    select += " || '>>' FROM D2 ORDER BY ID";
    for (const char* charSet : {"UTF8", "WIN1252"}) {
        for (const bool emptyToNull : {true, false}) {
            SCOPED_TRACE(std::string(charSet) + (emptyToNull ? " psSetEmptyStrToNull" : ""));
            Restart(DefaultsDdl);
            const Rows server = IsqlRows(select);
            ASSERT_EQ(server.size(), 1u);
            Database.ConnectParams().SetCharSet(charSet);
            Database.Open();
            DS = NewDataSet("DS");
            DS->SetUpdateTransaction(&UpdateTr);
            TAutoUpdateOptions& au = DS->AutoUpdateOptions();
            au.AutoReWriteSqls = true;
            au.SetUpdateTableName("D2");
            au.SetKeyFields("ID");
            TpPrepareOptions options = DS->PrepareOptions() | SetOf<TpPrepareOptions>(pfImportDefaultValues);
            if (!emptyToNull) options = options & ~SetOf<TpPrepareOptions>(psSetEmptyStrToNull);
            DS->SetPrepareOptions(options);
            std::string fields = "ID";
            for (const std::string& c : columns) fields += ", " + c;
            DS->SetSelectSQL("SELECT " + fields + " FROM D2 ORDER BY ID");
            DS->Open();
            // Both string field classes: UTF8 columns read through UTF8 are wide.
            EXPECT_EQ(DS->FieldByName("SU")->ClassName(),
                      std::string(charSet) == "UTF8" ? "TFIBWideStringField" : "TFIBStringField");
            EXPECT_EQ(DS->FieldByName("S")->ClassName(), "TFIBStringField");
            // The table information tells a text that spells a keyword from the keyword: the text
            // keeps its quotes.
            Rows defaults;
            for (const char* c : {"U", "N", "Q", "C", "KU", "KN", "S"})
                defaults.push_back(TableInfoCache().GetFieldInfo(&Database, "D2", false, c)->DefaultValue);
            EXPECT_EQ(defaults, Rows({"'user'", "'null'", "'''q'''", "'CURRENT_USER'", "USER", "NULL", ""}));
            DS->Append();
            DS->FieldByName("ID")->SetAsInteger(2);
            std::string shown = "1";
            for (const std::string& c : columns) {
                TField* f = DS->FieldByName(c);
                shown += "|" + (f->IsNull() ? std::string("<null>") : f->AsString());
            }
            EXPECT_EQ(shown, server[0]);
            EXPECT_EQ(ErrorOf([&] { DS->Post(); }), "no error");
            if (UpdateTr.Active()) UpdateTr.Commit();
            DS.reset();
            std::string second = server[0];
            second[0] = '2';
            EXPECT_EQ(IsqlRows(select), Rows({server[0], second}));
        }
    }
}

// The apply's handlers read the record being applied through the fields, also a deleted record
// and one the filter hides (here: every record), with execute blocks too.
TEST_F(ApplyActionsTest, TheHandlersReadTheRecordBeingAppliedWhereverTheViewIs) {
    for (const bool blocks : {false, true}) {
        SCOPED_TRACE(blocks ? "execute blocks" : "a statement per record");
        Restart();
        OpenP(true, blocks);
        Rows seen;
        DS->OnUpdateRecord = [&](TDataSet*, TUpdateKind Kind, TFIBUpdateAction& Action) {
            seen.push_back(std::string(KindName(Kind)) + " " + DS->FieldByName("ID")->AsString() + " " + DS->FieldByName("NAME")->AsString());
            Action = uaApply;
        };
        DS->OnUpdateError = [&](TDataSet*, EFIBError&, TUpdateKind Kind, TFIBUpdateAction& Action) {
            seen.push_back(std::string("error ") + KindName(Kind) + " " + DS->FieldByName("ID")->AsString() + " " +
                           DS->FieldByName("NAME")->AsString());
            Action = uaSkip;
        };
        Edit(1, "mine");
        ASSERT_TRUE(DS->Locate("ID", Variant(int32_t(2)), 0));
        DS->Delete();
        Insert(3, "again");
        DS->SetFilterText("ID > 100");
        DS->SetFiltered(true);
        ApplyAndCommit();
        EXPECT_EQ(seen, Rows({"modify 1 mine", "delete 2 Bob", "insert 3 again", "error insert 3 again"}));
        EXPECT_TRUE(DS->UpdatesPending());
    }
}

// Beside a snapshot read transaction, a commit's writes are read again as committed; a record
// the apply skipped wrote nothing, and its row is not: a reopen shows it as the snapshot holds
// it, not as another user committed it since. With execute blocks too.
TEST_F(ApplyActionsTest, ASkippedRecordIsNoWriteOfItsRowAtTheCommit) {
    for (const bool blocks : {false, true}) {
        SCOPED_TRACE(blocks ? "execute blocks" : "a statement per record");
        Restart();
        Transaction.TRParams().SetText("read\nconcurrency\nnowait");
        UpdateTr.TRParams().SetText("write\nread_committed\nrec_version\nnowait");
        OpenP(true, blocks);
        DS->FetchAll();
        Insert(2, "two");
        DS->OnUpdateError = [&](TDataSet*, EFIBError&, TUpdateKind, TFIBUpdateAction& Action) { Action = uaSkip; };
        ApplyAndCommit();
        EXPECT_TRUE(DS->UpdatesPending());
        DS->CancelUpdates();
        RunElsewhere("UPDATE P SET NAME = 'theirs' WHERE ID = 2");
        DS->Close();
        DS->Open();
        EXPECT_EQ(Shown(), Rows({"1|Ann", "2|Bob", "3|Cid"}));
    }
}

// Beside a snapshot read transaction, an edit that moves row 3 onto key 2 (row 2 holds it) fails,
// alone or in an execute block, and OnUpdateError answers uaApplied: nothing of the record was written, so the commit neither
// deleted row 3 nor wrote row 2. Another user then commits a name on row 3. A reopen shows row 3
// as the snapshot holds it; under a protected edit its lock was the commit's change of the row,
// which Firebird holds past the refused write; the row is then read again as committed.
TEST_F(ApplyActionsTest, AnAppliedAnswerToAFailedWriteIsNoWriteOfItsRowsAtTheCommit) {
    for (const auto& [locked, blocks] : {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
        SCOPED_TRACE(std::string(locked ? "a protected edit" : "no lock") + (blocks ? ", execute blocks" : ""));
        Restart();
        Transaction.TRParams().SetText("read\nconcurrency\nnowait");
        UpdateTr.TRParams().SetText("write\nread_committed\nrec_version\nnowait");
        DS = NewDataSet("DS");
        DS->SetUpdateTransaction(&UpdateTr);
        DS->SetCachedUpdates(true);
        TAutoUpdateOptions& au = DS->AutoUpdateOptions();
        au.AutoReWriteSqls = true;
        au.CanChangeSQLs = true;
        au.SetUpdateTableName("P");
        au.SetKeyFields("ID");
        au.UseExecuteBlock = blocks;
        if (locked) DS->SetOptions(DS->Options() | SetOf<TpFIBDsOptions>(poProtectedEdit) | SetOf<TpFIBDsOptions>(poUseSelectForLock));
        DS->SetSelectSQL("SELECT ID, NAME FROM P ORDER BY ID");
        DS->Open();
        DS->FetchAll();
        ASSERT_TRUE(DS->Locate("ID", Variant(int32_t(3)), 0));
        DS->Edit();
        DS->FieldByName("ID")->SetAsInteger(2);
        DS->FieldByName("NAME")->SetAsString("moved");
        DS->Post();
        int asked = 0;
        DS->OnUpdateError = [&](TDataSet*, EFIBError&, TUpdateKind, TFIBUpdateAction& Action) {
            ++asked;
            Action = uaApplied;
        };
        EXPECT_EQ(ErrorOf([&] { DS->ApplyUpdatesToBase(); }), "no error");
        if (locked) {
            // Firebird keeps the lock past the refused write: another user cannot change the row.
            TFIBDatabase other;
            other.SetDBName(Db->Path());
            other.ConnectParams().SetUserName("SYSDBA");
            other.Open();
            TFIBTransaction tr;
            tr.SetDefaultDatabase(&other);
            tr.TRParams().SetText("write\nnowait");
            tr.StartTransaction();
            EXPECT_NE(ErrorOf([&] { tr.ExecSQLImmediate("UPDATE P SET NAME = 'early' WHERE ID = 3"); }), "no error");
            tr.Rollback();
            other.Close();
        }
        UpdateTr.Commit();
        DS->MarkCacheCommitted();
        EXPECT_EQ(asked, 1);
        EXPECT_FALSE(DS->UpdatesPending());
        RunElsewhere("UPDATE P SET NAME = 'theirs' WHERE ID = 3");
        DS->Close();
        DS->Open();
        EXPECT_EQ(Shown(), Rows({"1|Ann", "2|Bob", locked ? "3|theirs" : "3|Cid"}));
        EXPECT_EQ(Server(), Rows({"1|Ann", "2|Bob", "3|theirs"}));
    }
}

// A step the apply cannot undo is no step that left nothing: OnUpdateError is not asked to skip
// it, the apply fails and the change stays pending. The update handler writes to LOG and then
// fails, after releasing the apply's savepoint itself (Firebird refuses the undo; the caller's
// rollback takes the write) or after committing with retaining (Firebird holds the write); with
// AutoCommit the record's post commits before its refresh fails. Without AutoCommit the failed
// refresh is undone and skipped, and the change stays pending all the same.
TEST_F(ApplyActionsTest, AStepThatCannotBeUndoneFailsTheApplyAndStaysPending) {
    struct Case {
        const char* Name;
        const char* Handler;   // what the update handler does after its write, before it fails
        bool AutoCommit;
        const char* Error;     // part of the apply's error
        int Asked;             // OnUpdateError's calls (it answers uaSkip)
        Rows Server;           // after the caller's rollback
    };
    const Case cases[] = {
        {"the handler releases the savepoint", "release", false, "FIB$APPLY_RECORD", 0, {"1|Ann", "2|Bob", "3|Cid"}},
        {"the handler commits retaining", "commit", false, "cannot be undone", 0,
         {"1|Ann", "2|Bob", "3|Cid", "LOG 1|handler"}},
        {"AutoCommit commits before the refresh fails", nullptr, true, "cannot be undone", 0, {"1|four", "2|Bob", "3|Cid"}},
        {"the refresh fails and is skipped", nullptr, false, "no error", 1, {"1|Ann", "2|Bob", "3|Cid"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Restart();
        OpenP(true, false);
        int asked = 0;
        DS->OnUpdateError = [&](TDataSet*, EFIBError&, TUpdateKind, TFIBUpdateAction& Action) {
            ++asked;
            Action = uaSkip;
        };
        if (c.Handler) {
            const std::string step = c.Handler;
            DS->OnUpdateRecord = [&, step](TDataSet*, TUpdateKind, TFIBUpdateAction&) {
                UpdateTr.ExecSQLImmediate("INSERT INTO LOG VALUES (1, 'handler')");
                if (step == "release")
                    UpdateTr.ExecSQLImmediate("RELEASE SAVEPOINT FIB$APPLY_RECORD ONLY");
                else
                    UpdateTr.CommitRetaining();
                UpdateTr.ExecSQLImmediate("INSERT INTO P VALUES (2, 'key of Bob')");
            };
        } else {
            // The name read back is too long for the refresh's column.
            DS->RefreshSQL().SetText("SELECT ID, CAST(NAME AS VARCHAR(3)) AS NAME FROM P WHERE ID = :ID");
            DS->SetOptions(DS->Options() | SetOf<TpFIBDsOptions>(poRefreshAfterPost));
        }
        DS->AutoCommit = c.AutoCommit;
        // With AutoCommit the post applies the change.
        const std::string error = ErrorOf([&] {
            Edit(1, "four");
            if (!c.AutoCommit) DS->ApplyUpdatesToBase();
        });
        EXPECT_NE(error.find(c.Error), std::string::npos) << error;
        EXPECT_EQ(asked, c.Asked);
        EXPECT_TRUE(DS->UpdatesPending());
        EXPECT_EQ(Shown()[0], "1|four pending");
        if (UpdateTr.Active()) UpdateTr.Rollback();
        EXPECT_EQ(Server(), c.Server);
    }
}

} // namespace
} // namespace qnl
