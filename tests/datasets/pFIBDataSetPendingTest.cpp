// Changes that must reach the server as the user left them, against real Firebird 3: the record
// a protected edit marks and locks, the record a refresh after an applied key change hides, the
// cached changes an apply leaves pending until its transaction commits, and FLOAT and DOUBLE
// PRECISION values applied through execute blocks. Another user's commits come through a second
// attachment; what the server holds is read back with isql.
#include "datasets/pFIBDataSet.h"

#include "DataSetKit.h"
#include "datasets/DSContainer.h"
#include "client/fib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace qnl {
namespace {

using Rows = std::vector<std::string>;

std::string DataSetPendingDdl() {
    return test::SmallTablesDdl({"T0", "T1", "T2", "T3", "T4", "T5", "T6", "T7", "T8", "T9", "T10", "T11", "T12", "T13", "T14", "T15", "T16", "T17",
                                 "T18", "T19"}) +
           "CREATE TABLE F (ID INTEGER NOT NULL PRIMARY KEY, D DOUBLE PRECISION, R FLOAT, N INTEGER);\n"
           "CREATE TABLE K (D DOUBLE PRECISION NOT NULL PRIMARY KEY, N INTEGER);\nCOMMIT;\n";
}

// Value as an integer times a power of two, both exact in SQL: the expression isql compares a
// stored value with, bit for bit (and the sign of a zero through ATAN2).
std::string ExactExpression(double Value) {
    int exponent = 0;
    auto mantissa = static_cast<int64_t>(std::ldexp(std::frexp(Value, &exponent), 53));
    exponent -= 53;
    while (mantissa != 0 && mantissa % 2 == 0) {
        mantissa /= 2;
        ++exponent;
    }
    return "(" + std::to_string(mantissa) + " * POWER(2e0, " + std::to_string(mantissa == 0 ? 0 : exponent) + "))";
}

// isql's answer whether Column holds Value exactly, sign of zero included.
std::string SameValue(const std::string& Column, double Value) {
    return "IIF(" + Column + " = " + ExactExpression(Value) + " AND IIF(ATAN2(" + Column + ", -1) < 0, 1, 0) = " +
           (std::signbit(Value) ? "1" : "0") + ", 'same', " + Column + ")";
}

class pFIBDataSetPendingTest : public test::SmallTableKit {
protected:
    void SetUp() override { OpenDatabase(DataSetPendingDdl()); }
    TpFIBDataSet& OpenT(const std::string& Table, bool Cached, TpFIBDsOptions Add = 0, bool OnlyModified = false) {
        return OpenTable(Table, Cached, Add, OnlyModified, true);
    }
    // "ID V" of each shown record, the cursor's last.
    Rows Shown() {
        const int current = DS->FieldByName("ID")->AsInteger();
        Rows rows;
        for (DS->First(); !DS->Eof(); DS->Next())
            rows.push_back(DS->FieldByName("ID")->AsString() + " " + DS->FieldByName("V")->AsString());
        rows.push_back("at " + std::to_string(current));
        return rows;
    }
};

// A protected edit posted under a filter it no longer passes: the record posted is the one
// marked changed. The record that then becomes current is still unchanged, so editing it locks
// it and reads another user's committed change first, which the post keeps.
TEST_F(pFIBDataSetPendingTest, AProtectedEditMarksThePostedRecordNotTheNextOne) {
    OpenT("T0", false, SetOf<TpFIBDsOptions>(poProtectedEdit));
    DS->SetFilterText("N > 0");
    DS->SetFiltered(true);
    Locate(2);
    DS->Edit();
    DS->FieldByName("N")->SetAsInteger(-2);
    DS->Post();
    ASSERT_EQ(DS->FieldByName("ID")->AsInteger(), 3);
    EXPECT_EQ(DS->UpdateStatus(), usUnmodified);
    RunElsewhere("UPDATE T0 SET V = 'other' WHERE ID = 3");
    DS->Edit();
    EXPECT_EQ(DS->FieldByName("V")->AsString(), "other");
    DS->FieldByName("N")->SetAsInteger(33);
    DS->Post();
    UpdateTr.Commit();
    EXPECT_EQ(ServerRows({"T0"}), (Rows{"T0 1|a|10", "T0 2|b|-2", "T0 3|other|33"}));
}

// An AfterPost listener that reorders the records: the record marked changed is still the one
// posted, so another record edited next is locked and read again first.
TEST_F(pFIBDataSetPendingTest, AProtectedEditMarksThePostedRecordWhenAListenerReorders) {
    TDataSetsContainer container;
    container.OnDataSetEvent = [&](TDataSet*, TKindDataSetEvent Event) {
        if (Event == deAfterPost) DS->DoSortEx({std::string("ID")}, {false});
    };
    OpenT("T0", false, SetOf<TpFIBDsOptions>(poProtectedEdit));
    DS->SetContainer(&container);
    Locate(1);
    DS->Edit();
    DS->FieldByName("N")->SetAsInteger(11);
    DS->Post();
    RunElsewhere("UPDATE T0 SET V = 'other' WHERE ID = 3");
    Locate(3);
    DS->Edit();
    EXPECT_EQ(DS->FieldByName("V")->AsString(), "other");
    DS->FieldByName("N")->SetAsInteger(33);
    DS->Post();
    UpdateTr.Commit();
    DS->SetContainer(nullptr);
    EXPECT_EQ(ServerRows({"T0"}), (Rows{"T0 1|a|11", "T0 2|b|20", "T0 3|other|33"}));
}

// Kept sorting: a record CancelUpdates gives its values back goes back to its place, and so does
// one whose re-read brings another user's value of the sort field (cached or not).
TEST_F(pFIBDataSetPendingTest, KeptSortingHoldsAfterCancelUpdatesAndARefresh) {
    for (const bool cached : {true, false}) {
        SCOPED_TRACE(cached ? "cached" : "at once");
        const std::string table = cached ? "T0" : "T1";
        OpenT(table, cached, SetOf<TpFIBDsOptions>(poKeepSorting));
        DS->DoSortEx({std::string("N")}, {true});
        if (cached) {
            Locate(1);
            DS->Edit();
            DS->FieldByName("N")->SetAsInteger(50);
            DS->Post();
            ASSERT_EQ(Shown(), (Rows{"2 b", "3 c", "1 a", "at 1"}));
            DS->CancelUpdates();
            EXPECT_EQ(Shown(), (Rows{"1 a", "2 b", "3 c", "at 1"}));
        }
        RunElsewhere("UPDATE " + table + " SET N = 99 WHERE ID = 1");
        Locate(1);
        DS->Refresh();
        EXPECT_EQ(Shown(), (Rows{"2 b", "3 c", "1 a", "at 1"}));
    }
    EXPECT_EQ(ServerRows({"T0", "T1"}), (Rows{"T0 1|a|99", "T0 2|b|20", "T0 3|c|30", "T1 1|a|99", "T1 2|b|20", "T1 3|c|30"}));
}

// Kept sorting: a statement writing only the modified fields leaves another user's new sort
// value in the row, and the record read back after the post or the apply shows it: the record
// goes to its place, and the server keeps both changes.
TEST_F(pFIBDataSetPendingTest, KeptSortingHoldsWhenTheWriteReadsBackAnotherUsersSortValue) {
    std::vector<std::string> tables;
    Rows expected;
    for (const bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "cached, read back by the apply" : "at once, read back after the post");
        tables.push_back(cached ? "T1" : "T0");
        OpenT(tables.back(), cached, SetOf<TpFIBDsOptions>(poKeepSorting), true);
        DS->DoSortEx({std::string("N")}, {true});
        RunElsewhere("UPDATE " + tables.back() + " SET N = 99 WHERE ID = 1");
        Locate(1);
        DS->Edit();
        DS->FieldByName("V")->SetAsString("x");
        DS->Post();
        if (cached) DS->ApplyUpdatesToBase();
        EXPECT_EQ(Shown(), (Rows{"2 b", "3 c", "1 x", "at 1"}));
        UpdateTr.Commit();
        if (cached) DS->MarkCacheCommitted();
        for (const char* row : {" 1|x|99", " 2|b|20", " 3|c|30"}) expected.push_back(tables.back() + row);
    }
    EXPECT_EQ(ServerRows(tables), expected);
}

// Kept sorting: several records given their values back at once, by CancelUpdates or by the
// rollback of the update transaction, each go back to their place, and the server keeps none of
// the edits taken back.
TEST_F(pFIBDataSetPendingTest, KeptSortingHoldsWhenSeveralRecordsGetTheirValuesBack) {
    struct Case {
        const char* Name;
        bool Cached;
        std::vector<std::pair<int, int>> Edits;   // ID, new N
    };
    const Case cases[] = {
        {"CancelUpdates, two moved to the front", true, {{3, 5}, {2, 1}}},
        {"CancelUpdates, two moved to the end", true, {{1, 35}, {2, 40}}},
        {"a rollback, two moved to the front", false, {{3, 5}, {2, 1}}},
        {"a rollback, two moved to the end", false, {{1, 35}, {2, 40}}},
    };
    std::vector<std::string> tables;
    Rows expected;
    for (size_t t = 0; t < std::size(cases); ++t) {
        const Case& c = cases[t];
        SCOPED_TRACE(c.Name);
        tables.push_back("T" + std::to_string(t));
        OpenT(tables.back(), c.Cached, SetOf<TpFIBDsOptions>(poKeepSorting));
        DS->DoSortEx({std::string("N")}, {true});
        for (const auto& [id, n] : c.Edits) {
            Locate(id);
            DS->Edit();
            DS->FieldByName("N")->SetAsInteger(n);
            DS->Post();
        }
        if (c.Cached) DS->CancelUpdates();
        else UpdateTr.Rollback();
        EXPECT_EQ(Shown(), (Rows{"1 a", "2 b", "3 c", "at " + std::to_string(c.Edits.back().first)}));
        Locate(2);
        DS->Edit();
        DS->FieldByName("V")->SetAsString("kept");
        DS->Post();
        if (c.Cached) DS->ApplyUpdatesToBase();
        UpdateTr.Commit();
        if (c.Cached) DS->MarkCacheCommitted();
        for (const char* row : {" 1|a|10", " 2|kept|20", " 3|c|30"}) expected.push_back(tables.back() + row);
    }
    EXPECT_EQ(ServerRows(tables), expected);
}

// An applied key change read back with poRefreshDeletedRecord: the refresh finds the row under
// its new key, and no other record leaves the view (the cursor stood on ID 3).
TEST_F(pFIBDataSetPendingTest, AnAppliedKeyChangeIsReadBackUnderItsNewKey) {
    OpenT("T0", true, SetOf<TpFIBDsOptions>(poRefreshDeletedRecord));
    DS->Edit();
    DS->FieldByName("ID")->SetAsInteger(10);
    DS->Post();
    Locate(3);
    DS->ApplyUpdatesToBase();
    UpdateTr.Commit();
    DS->MarkCacheCommitted();
    EXPECT_EQ(Shown(), (Rows{"10 a", "2 b", "3 c", "at 3"}));
    EXPECT_EQ(ServerRows({"T0"}), (Rows{"T0 2|b|20", "T0 3|c|30", "T0 10|a|10"}));
}

// An apply whose transaction rolls back leaves every change pending: CancelUpdates brings back
// what was read (the deleted record too), and a second apply, all fields or only the modified
// ones, writes them all.
TEST_F(pFIBDataSetPendingTest, ChangesStayPendingWhenTheApplyRollsBack) {
    struct Case {
        bool OnlyModified, Cancel;
        Rows View;
    };
    const Case cases[] = {
        {false, false, {"1 edited", "3 c", "at 3"}},
        {true, false, {"1 edited", "3 c", "at 3"}},
        {true, true, {"1 a", "2 b", "3 c", "at 3"}},
    };
    const std::vector<std::string> tables = {"T0", "T1", "T2"};
    for (size_t t = 0; t < tables.size(); ++t) {
        const Case& c = cases[t];
        SCOPED_TRACE(std::to_string(c.OnlyModified) + " " + std::to_string(c.Cancel));
        OpenT(tables[t], true, 0, c.OnlyModified);
        DS->Edit();
        DS->FieldByName("V")->SetAsString("edited");
        DS->Post();
        DS->Next();
        DS->Delete();
        DS->ApplyUpdatesToBase();
        UpdateTr.Rollback();
        EXPECT_TRUE(DS->UpdatesPending());
        if (c.Cancel) {
            DS->CancelUpdates();
            EXPECT_FALSE(DS->UpdatesPending());
        } else {
            DS->ApplyUpdatesToBase();
            UpdateTr.Commit();
            DS->MarkCacheCommitted();
        }
        EXPECT_EQ(Shown(), c.View);
    }
    EXPECT_EQ(ServerRows(tables), (Rows{"T0 1|edited|10", "T0 3|c|30", "T1 1|edited|10", "T1 3|c|30", "T2 1|a|10",
                                        "T2 2|b|20", "T2 3|c|30"}));
}

// A commit settles only what an apply wrote and nothing changed since: a change made after the
// apply (or with no apply at all) stays pending and the next apply writes it, and a second apply
// in the same transaction writes only what changed since the first, over the version the first
// wrote (an applied insert is updated or deleted, an applied key change found by its new key).
// A rollback leaves every change as it was before the applies. All fields and only the modified
// ones alike; with blocks too.
TEST_F(pFIBDataSetPendingTest, ACommitSettlesOnlyWhatAnApplyWrote) {
    auto set = [&](int Id, const char* Field, const std::string& Value) {
        Locate(Id);
        DS->Edit();
        DS->FieldByName(Field)->SetAsString(Value);
        DS->Post();
    };
    auto insert4 = [&] {
        DS->Append();
        DS->FieldByName("ID")->SetAsInteger(4);
        DS->FieldByName("V")->SetAsString("new");
        DS->FieldByName("N")->SetAsInteger(40);
        DS->Post();
    };
    auto apply = [&] { DS->ApplyUpdatesToBase(); };
    auto commit = [&] {
        UpdateTr.Commit();
        DS->MarkCacheCommitted();
    };
    struct Case {
        const char* Name;
        bool OnlyModified, Blocks;
        std::function<void()> Steps;
    };
    const Case cases[] = {
        {"changes after the apply", false, false,
         [&] {
             set(1, "V", "one");
             apply();
             set(2, "V", "late");
             Locate(3);
             DS->Delete();
             insert4();
             commit();
             EXPECT_TRUE(DS->UpdatesPending());
         }},
        {"a commit with no apply", true, false,
         [&] {
             set(2, "V", "late");
             UpdateTr.StartTransaction();
             commit();
             EXPECT_TRUE(DS->UpdatesPending());
             set(1, "V", "one");
             Locate(3);
             DS->Delete();
             insert4();
         }},
        {"an applied insert edited", false, false,
         [&] {
             insert4();
             apply();
             set(4, "V", "edited");
             apply();
         }},
        {"an applied insert edited, only modified", true, false,
         [&] {
             insert4();
             apply();
             set(4, "V", "edited");
             apply();
         }},
        {"an applied key change edited", true, false,
         [&] {
             set(1, "ID", "10");
             apply();
             set(10, "V", "ten");
             apply();
         }},
        {"an applied insert deleted, through blocks", false, true,
         [&] {
             insert4();
             set(2, "V", "two");
             apply();
             Locate(4);
             DS->Delete();
             apply();
         }},
        {"rolled back after two applies", false, false,
         [&] {
             insert4();
             apply();
             set(4, "V", "edited");
             set(1, "ID", "10");
             apply();
             UpdateTr.Rollback();
             EXPECT_TRUE(DS->UpdatesPending());
         }},
        {"an applied key change, then committed and edited", false, false,
         [&] {
             set(1, "ID", "10");
             apply();
             set(10, "V", "ten");
             commit();
         }},
    };
    std::vector<std::string> tables;
    for (size_t t = 0; t < std::size(cases); ++t) {
        const Case& c = cases[t];
        SCOPED_TRACE(c.Name);
        tables.push_back("T" + std::to_string(t));
        OpenT(tables.back(), true, 0, c.OnlyModified);
        DS->AutoUpdateOptions().UseExecuteBlock = c.Blocks;
        c.Steps();
        // Whatever is still pending goes now.
        apply();
        commit();
        EXPECT_FALSE(DS->UpdatesPending());
    }
    EXPECT_EQ(ServerRows(tables),
              (Rows{"T0 1|one|10", "T0 2|late|20", "T0 4|new|40",                                   //
                    "T1 1|one|10", "T1 2|late|20", "T1 4|new|40",                                   //
                    "T2 1|a|10", "T2 2|b|20", "T2 3|c|30", "T2 4|edited|40",                        //
                    "T3 1|a|10", "T3 2|b|20", "T3 3|c|30", "T3 4|edited|40",                        //
                    "T4 2|b|20", "T4 3|c|30", "T4 10|ten|10",                                     //
                    "T5 1|a|10", "T5 2|two|20", "T5 3|c|30",                                      //
                    "T6 2|b|20", "T6 3|c|30", "T6 4|edited|40", "T6 10|a|10",                       //
                    "T7 2|b|20", "T7 3|c|30", "T7 10|ten|10"}));
}

// Only modified fields: an apply reads its row back with another user's committed value and is
// rolled back; the next apply, after that user commits again, writes only what the user set,
// not the value the first read back. The same with the plain statements and through blocks.
TEST_F(pFIBDataSetPendingTest, AnApplyAfterARollbackWritesOnlyWhatTheUserSet) {
    const std::vector<std::string> tables = {"T8", "T9"};
    for (const std::string& table : tables) {
        const bool blocks = table == "T9";
        SCOPED_TRACE(blocks ? "through blocks" : "statements");
        OpenT(table, true, 0, true);
        DS->AutoUpdateOptions().UseExecuteBlock = blocks;
        Locate(2);
        DS->Edit();
        DS->FieldByName("V")->SetAsString("mine");
        DS->Post();
        RunElsewhere("UPDATE " + table + " SET N = 16499 WHERE ID = 2");
        DS->ApplyUpdatesToBase();
        UpdateTr.Rollback();
        EXPECT_TRUE(DS->UpdatesPending());
        RunElsewhere("UPDATE " + table + " SET N = 18496 WHERE ID = 2");
        DS->ApplyUpdatesToBase();
        UpdateTr.Commit();
        DS->MarkCacheCommitted();
        EXPECT_FALSE(DS->UpdatesPending());
    }
    EXPECT_EQ(ServerRows(tables), (Rows{"T8 1|a|10", "T8 2|mine|18496", "T8 3|c|30", "T9 1|a|10", "T9 2|mine|18496", "T9 3|c|30"}));
}

// Only modified fields, one transaction: an applied edit, a reopen that reads the row as the
// transaction wrote it, an edit setting a value the record already shows, and a rollback. The
// next apply writes what the user set, the value the rolled-back write had shown included, and
// leaves alone what only the rolled-back edit, or an edit cancelled since, had set (another user
// commits it meanwhile). The same after a second reopen in that transaction.
TEST_F(pFIBDataSetPendingTest, AnEditOfARolledBackWriteReachesTheRow) {
    Transaction.TRParams().SetText("write\nread_committed\nrec_version\nnowait");
    const std::vector<std::string> tables = {"T14", "T15", "T16", "T17"};
    for (const std::string& table : tables) {
        const bool blocks = table == "T15" || table == "T17";
        const int reopens = table < "T16" ? 1 : 2;
        SCOPED_TRACE(std::string(blocks ? "through blocks, " : "statements, ") + std::to_string(reopens) + " reopens");
        OpenT(table, true, 0, true);
        DS->Close();
        DS->SetUpdateTransaction(&Transaction);
        DS->AutoUpdateOptions().UseExecuteBlock = blocks;
        DS->Open();
        Locate(2);
        DS->Edit();
        DS->FieldByName("V")->SetAsString("mine");
        DS->FieldByName("N")->SetAsInteger(21);
        DS->Post();
        DS->ApplyUpdatesToBase();
        for (int k = 0; k < reopens; ++k) {
            DS->Close();
            DS->Open();
            Locate(2);
        }
        ASSERT_EQ(DS->FieldByName("V")->AsString(), "mine");
        DS->Edit();
        DS->FieldByName("V")->SetAsString("mine");
        DS->Post();
        Transaction.Rollback();
        ASSERT_TRUE(DS->UpdatesPending());
        // A value set and cancelled is no value of the user's.
        DS->Edit();
        DS->FieldByName("N")->SetAsInteger(21);
        DS->Cancel();
        RunElsewhere("UPDATE " + table + " SET N = 99 WHERE ID = 2");
        if (!Transaction.Active()) Transaction.StartTransaction();
        DS->ApplyUpdatesToBase();
        Transaction.Commit();
        DS->MarkCacheCommitted();
        EXPECT_FALSE(DS->UpdatesPending());
    }
    EXPECT_EQ(ServerRows(tables), (Rows{"T14 1|a|10", "T14 2|mine|99", "T14 3|c|30", "T15 1|a|10", "T15 2|mine|99", "T15 3|c|30",
                                        "T16 1|a|10", "T16 2|mine|99", "T16 3|c|30", "T17 1|a|10", "T17 2|mine|99", "T17 3|c|30"}));
}

// The same record cancelled: an applied edit, a reopen that reads the row as the transaction
// wrote it, the rollback and CancelUpdates (before the rollback too, nothing pending then). The
// record still shows the rolled-back write, so a value the user then sets equal to the one shown
// is the user's, and the next apply writes it.
TEST_F(pFIBDataSetPendingTest, AnEditOfARolledBackWriteReachesTheRowAfterCancelUpdates) {
    Transaction.TRParams().SetText("write\nread_committed\nrec_version\nnowait");
    const std::vector<std::string> tables = {"T18", "T19"};
    for (const std::string& table : tables) {
        const bool cancelFirst = table == "T19";
        SCOPED_TRACE(cancelFirst ? "CancelUpdates, then the rollback" : "the rollback, then CancelUpdates");
        OpenT(table, true, 0, true);
        DS->Close();
        DS->SetUpdateTransaction(&Transaction);
        DS->Open();
        Locate(2);
        DS->Edit();
        DS->FieldByName("N")->SetAsInteger(21);
        DS->Post();
        DS->ApplyUpdatesToBase();
        DS->Close();
        DS->Open();
        if (cancelFirst) DS->CancelUpdates();
        Transaction.Rollback();
        if (!cancelFirst) DS->CancelUpdates();
        Locate(2);
        ASSERT_EQ(DS->FieldByName("N")->AsInteger(), 21);
        DS->Edit();
        DS->FieldByName("V")->SetAsString("mine");
        DS->FieldByName("N")->SetAsInteger(21);
        DS->Post();
        if (!Transaction.Active()) Transaction.StartTransaction();
        DS->ApplyUpdatesToBase();
        Transaction.Commit();
        DS->MarkCacheCommitted();
    }
    EXPECT_EQ(ServerRows(tables), (Rows{"T18 1|a|10", "T18 2|mine|21", "T18 3|c|30", "T19 1|a|10", "T19 2|mine|21", "T19 3|c|30"}));
}

// CancelUpdates after an apply refuses to undo what the update transaction holds: the record
// keeps what was written and, once the commit is marked, shows it unchanged, as the row holds it.
// After a rollback it cancels as before.
TEST_F(pFIBDataSetPendingTest, CancelUpdatesAfterAnApplyRefusesUntilTheTransactionEnds) {
    for (const std::string table : {"T10", "T11"}) {
        const bool commit = table == "T10";
        SCOPED_TRACE(commit ? "commit" : "rollback");
        OpenT(table, true);
        Locate(3);
        DS->Edit();
        DS->FieldByName("V")->SetAsString("w");
        DS->Post();
        DS->ApplyUpdatesToBase();
        const std::string error = test::ErrorOf([&] { DS->CancelUpdates(); });
        EXPECT_NE(error.find("CancelUpdates cannot undo what an apply wrote"), std::string::npos) << error;
        EXPECT_EQ(DS->FieldByName("V")->AsString(), "w");
        if (commit) {
            UpdateTr.Commit();
            DS->MarkCacheCommitted();
        } else {
            UpdateTr.Rollback();
        }
        DS->CancelUpdates();
        EXPECT_FALSE(DS->UpdatesPending());
        Locate(3);
        EXPECT_EQ(DS->FieldByName("V")->AsString(), commit ? "w" : "c");
        EXPECT_EQ(DS->UpdateStatus(), usUnmodified);
    }
    EXPECT_EQ(ServerRows({"T10", "T11"}), (Rows{"T10 1|a|10", "T10 2|b|20", "T10 3|w|30", "T11 1|a|10", "T11 2|b|20", "T11 3|c|30"}));
}

// An apply writes every pending record whatever the filter hides or a kept sort moves: an edit
// whose row another user gave a new sort value, and a new record, both hidden by the filter.
TEST_F(pFIBDataSetPendingTest, AnApplyWritesRecordsTheFilterHidesUnderAKeptSort) {
    for (const std::string table : {"T12", "T13"}) {
        const bool onlyModified = table == "T12";
        SCOPED_TRACE(onlyModified ? "only modified" : "all fields");
        OpenT(table, true, SetOf<TpFIBDsOptions>(poKeepSorting), onlyModified);
        Locate(2);
        DS->Edit();
        DS->FieldByName("V")->SetAsString("mine");
        DS->Post();
        RunElsewhere("UPDATE " + table + " SET N = 5 WHERE ID = 2");
        DS->Append();
        DS->FieldByName("ID")->SetAsInteger(100);
        DS->FieldByName("V")->SetAsString("new");
        DS->FieldByName("N")->SetAsInteger(1);
        DS->Post();
        DS->SetFilterText("N > 25");
        DS->SetFiltered(true);
        DS->DoSortEx({std::string("N")}, {false});
        EXPECT_EQ(test::ErrorOf([&] { DS->ApplyUpdatesToBase(); }), "no error");
        UpdateTr.Commit();
        DS->MarkCacheCommitted();
        EXPECT_FALSE(DS->UpdatesPending());
    }
    EXPECT_EQ(ServerRows({"T12", "T13"}), (Rows{"T12 1|a|10", "T12 2|mine|5", "T12 3|c|30", "T12 100|new|1",
                                              "T13 1|a|10", "T13 2|mine|20", "T13 3|c|30", "T13 100|new|1"}));
}

// A cached delete removes the row its record was read from, as an earlier apply of the
// transaction left it, whatever key the record was given since without an apply: that key names
// another row (here one that exists), which must stay. The delete statement names the plain
// field or the OLD_ one, or is generated (alone or in a block). Another user's row under the new
// key comes in through a second attachment.
TEST_F(pFIBDataSetPendingTest, ACachedDeleteReachesTheRowItsRecordWasReadFrom) {
    enum Statements { ByKey, ByOldKey, Generated, Blocks };
    const char* const statementNames[] = {"DELETE by ?ID", "DELETE by ?OLD_ID", "generated", "generated, in blocks"};
    auto edit = [&](const char* Field, const std::string& Value) {
        DS->Edit();
        DS->FieldByName(Field)->SetAsString(Value);
        DS->Post();
    };
    auto apply = [&] { DS->ApplyUpdatesToBase(); };
    auto commit = [&] {
        UpdateTr.Commit();
        DS->MarkCacheCommitted();
    };
    struct Scenario {
        const char* Name;
        std::function<void(const std::string& Table)> Steps;   // ends on the record to delete
        Rows Left;                                                // the table's rows after the delete
        Rows View = {};                                           // the records shown then, when not Left
    };
    const Scenario scenarios[] = {
        {"a key change kept in the cache",
         [&](const std::string&) {
             Locate(1);
             edit("ID", "2");
         },
         {" 2|b|20", " 3|c|30"}},
        {"a key change kept in the cache, another user's row under the new key",
         [&](const std::string& Table) {
             Locate(1);
             edit("ID", "4");
             RunElsewhere("INSERT INTO " + Table + " VALUES (4, 'other', 40)");
         },
         {" 2|b|20", " 3|c|30", " 4|other|40"},
         {" 2|b|20", " 3|c|30"}},
        {"an applied key change, then another kept in the cache",
         [&](const std::string&) {
             Locate(1);
             edit("ID", "10");
             apply();
             edit("ID", "2");
         },
         {" 2|b|20", " 3|c|30"}},
        {"a committed key change, then another kept in the cache",
         [&](const std::string&) {
             Locate(1);
             edit("ID", "10");
             apply();
             commit();
             Locate(10);
             edit("ID", "2");
         },
         {" 2|b|20", " 3|c|30"}},
        {"an applied insert, then a key change kept in the cache",
         [&](const std::string&) {
             DS->Append();
             DS->FieldByName("ID")->SetAsInteger(5);
             DS->FieldByName("V")->SetAsString("new");
             DS->Post();
             apply();
             edit("ID", "2");
         },
         {" 1|a|10", " 2|b|20", " 3|c|30"}},
    };
    std::vector<std::string> tables;
    Rows expected;
    for (const Statements statements : {ByKey, ByOldKey, Generated, Blocks})
        for (const Scenario& scenario : scenarios) {
            SCOPED_TRACE(std::string(statementNames[statements]) + ": " + scenario.Name);
            const std::string table = "T" + std::to_string(tables.size());
            tables.push_back(table);
            if (statements >= Generated) {
                OpenT(table, true);
                DS->AutoUpdateOptions().UseExecuteBlock = statements == Blocks;
            } else {
                DS.reset();
                DS = NewDataSet("DS");
                DS->SetUpdateTransaction(&UpdateTr);
                DS->SetCachedUpdates(true);
                DS->SetSelectSQL("SELECT ID, V, N FROM " + table + " ORDER BY ID");
                DS->InsertSQL().SetText("INSERT INTO " + table + " (ID, V, N) VALUES (?ID, ?V, ?N)");
                DS->UpdateSQL().SetText("UPDATE " + table + " SET ID = ?ID, V = ?V, N = ?N WHERE ID = ?OLD_ID");
                DS->DeleteSQL().SetText("DELETE FROM " + table + " WHERE ID = ?" + (statements == ByKey ? "ID" : "OLD_ID"));
                DS->RefreshSQL().SetText("SELECT ID, V, N FROM " + table + " WHERE ID = ?ID");
                DS->Open();
            }
            scenario.Steps(table);
            DS->Delete();
            const std::string error = test::ErrorOf(apply);
            EXPECT_EQ(error, "no error");
            if (error == "no error") commit();
            else UpdateTr.Rollback();
            // The record left the view, and no other with it.
            Rows shown;
            for (DS->First(); !DS->Eof(); DS->Next())
                shown.push_back(" " + DS->FieldByName("ID")->AsString() + "|" + DS->FieldByName("V")->AsString() + "|" +
                                DS->FieldByName("N")->AsString());
            std::sort(shown.begin(), shown.end());
            EXPECT_EQ(shown, scenario.View.empty() ? scenario.Left : scenario.View);
            for (const std::string& row : scenario.Left) expected.push_back(table + row);
        }
    EXPECT_EQ(ServerRows(tables), expected);
}

// DOUBLE PRECISION and FLOAT values applied through execute blocks arrive as the same bits:
// values that need 17 digits, the extremes, subnormals, a negative zero; in edited and inserted
// rows, and in a key that finds its row by it.
TEST_F(pFIBDataSetPendingTest, FloatingPointValuesApplyThroughBlocksBitForBit) {
    using Limits = std::numeric_limits<double>;
    using FloatLimits = std::numeric_limits<float>;
    struct Apply {
        std::vector<double> Doubles;   // D of new rows
        std::vector<float> Floats;     // R of the same rows, in turn
    };
    const Apply applies[] = {
        {{9233800762.890625, 0.1, 1e23, 0.30000000000000004, -1.0000000000000002, 123456789012345.67, -0.0},
         {0.1f, -0.0f, 16777215.0f, 0.3f}},
        {{Limits::denorm_min(), -Limits::min() + Limits::denorm_min(), Limits::min(), Limits::max(), -Limits::max()},
         {FloatLimits::max(), -FloatLimits::denorm_min(), FloatLimits::min()}},
    };
    DS = NewDataSet("DS");
    DS->SetUpdateTransaction(&UpdateTr);
    DS->SetCachedUpdates(true);
    TAutoUpdateOptions& au = DS->AutoUpdateOptions();
    au.AutoReWriteSqls = true;
    au.CanChangeSQLs = true;
    au.UseExecuteBlock = true;
    au.SetUpdateTableName("F");
    au.SetKeyFields("ID");
    DS->SetSelectSQL("SELECT ID, D, R, N FROM F ORDER BY ID");
    DS->Open();
    std::string check;
    int id = 0;
    for (const Apply& apply : applies) {
        for (size_t i = 0; i < apply.Doubles.size(); ++i) {
            ++id;
            const double value = apply.Doubles[i];
            const float single = apply.Floats[i % apply.Floats.size()];
            DS->Append();
            DS->FieldByName("ID")->SetAsInteger(id);
            DS->FieldByName("D")->SetAsFloat(value);
            DS->FieldByName("R")->SetAsFloat(single);
            DS->Post();
            check += std::string(check.empty() ? "" : " UNION ALL ") + "SELECT '<<' || ID || '|' || " + SameValue("D", value) +
                     " || '|' || " + SameValue("R", single) + " || '>>' FROM F WHERE ID = " + std::to_string(id);
        }
        // Each row edited too: its value written again, and N beside it.
        for (DS->First(); !DS->Eof(); DS->Next()) {
            DS->Edit();
            DS->FieldByName("D")->SetAsFloat(DS->FieldByName("D")->AsFloat());
            DS->FieldByName("N")->SetAsInteger(DS->FieldByName("ID")->AsInteger());
            DS->Post();
        }
        EXPECT_EQ(test::ErrorOf([&] { DS->ApplyUpdatesToBase(); }), "no error");
        UpdateTr.Commit();
        DS->MarkCacheCommitted();
    }
    DS->Close();
    Transaction.Commit();   // the keys' data set reads what was written

    // The rows' values as keys: each edit finds its row by the value it was read with.
    TFIBQuery copy;
    copy.SetDatabase(&Database);
    copy.SetTransaction(&UpdateTr);
    copy.SQL().SetText("INSERT INTO K SELECT D, 0 FROM F");
    UpdateTr.StartTransaction();
    copy.ExecQuery();
    UpdateTr.Commit();
    au.SetUpdateTableName("K");
    au.SetKeyFields("D");
    DS->SetSelectSQL("SELECT D, N FROM K");
    DS->Open();
    for (DS->First(); !DS->Eof(); DS->Next()) {
        DS->Edit();
        DS->FieldByName("N")->SetAsInteger(1);
        DS->Post();
    }
    EXPECT_EQ(test::ErrorOf([&] { DS->ApplyUpdatesToBase(); }), "no error");
    UpdateTr.Commit();
    DS.reset();
    const Rows rows = IsqlRows(check + " UNION ALL SELECT '<<' || COUNT(*) || ' keys' || '>>' FROM K WHERE N = 1");
    Rows expected;
    for (int i = 1; i <= id; ++i) expected.push_back(std::to_string(i) + "|same|same");
    expected.push_back(std::to_string(id) + " keys");
    EXPECT_EQ(rows, expected);
}

} // namespace
} // namespace qnl
