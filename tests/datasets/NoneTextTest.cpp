// Columns of character sets NONE and OCTETS holding 8-bit text that is no UTF-8 (a WIN1251 word
// stored raw, bytes no character set reads): the server hands them over as stored on a
// connection of any character set, and a data set must give them back byte for byte, whatever
// it writes, however it applies and wherever it finds its rows by them.
#include "datasets/pFIBDataSet.h"

#include "DataSetKit.h"
#include "platform/VariantConv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace qnl {
namespace {

using Rows = std::vector<std::string>;
using test::Hex;
using test::Unhex;

const std::vector<std::string> TextColumns = {"VN", "CN", "VO", "MN"};

// The rows' values, each in every text column: bytes no UTF-8, a WIN1251 word, UTF-8 'é', ASCII
// with a blank at its end, a byte WIN1251 leaves undefined.
const char* const Values[] = {"x'E9FF80'", "x'C0C1C2'", "x'C3A9'", "'ab '", "x'4198'"};

constexpr int WalkRows = 60;

std::string NoneDdl() {
    std::string ddl = "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, N INTEGER,\n"
                      "  VN VARCHAR(8) CHARACTER SET NONE, CN CHAR(6) CHARACTER SET NONE,\n"
                      "  VO VARCHAR(8) CHARACTER SET OCTETS, MN BLOB SUB_TYPE TEXT CHARACTER SET NONE);\n";
    for (size_t i = 0; i < std::size(Values); ++i)
        ddl += "INSERT INTO T SELECT " + std::to_string(i + 1) + ", 0, V, V, V, V FROM (SELECT " + Values[i] +
               " AS V FROM RDB$DATABASE);\n";
    // Many rows over few values, for the limited cache's window to move through, and a table
    // keyed by such a column.
    ddl += "CREATE TABLE W (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(5) CHARACTER SET NONE, C CHAR(4) CHARACTER SET NONE, "
           "N INTEGER);\n";
    const char* const walk[] = {"x'E9FF80'", "x'C0C1C2'", "x'C3A9'", "x'E9'", "x'80'", "'a'", "x'FF'", "x'C0'"};
    for (int id = 1; id <= WalkRows; ++id)
        ddl += "INSERT INTO W VALUES (" + std::to_string(id) + ", " + walk[(id * 5) % std::size(walk)] + ", " +
               walk[(id * 3) % std::size(walk)] + ", 0);\n";
    ddl += "CREATE TABLE K (V VARCHAR(5) CHARACTER SET NONE NOT NULL PRIMARY KEY, N INTEGER);\n";
    for (const char* v : walk) ddl += "INSERT INTO K VALUES (" + std::string(v) + ", 0);\n";
    return ddl + "COMMIT;\n";
}

// How a data set writes its changes.
enum class TWay { Standard, LimitedOne, LimitedAutoCommit, Cached, CachedBlock };
const char* const WayNames[] = {"standard", "limited, one transaction", "limited, AutoCommit", "cached updates",
                                "cached updates, execute block"};

class NoneTextTest : public test::DataSetKit {
protected:
    void SetUp() override { OpenDatabase(NoneDdl()); }
    void TearDown() override {
        DS.reset();
        DataSetKit::TearDown();
    }
    void Connect(const std::string& CharSet) {
        DS.reset();
        if (Database.Connected()) Database.Close();
        Database.ConnectParams().SetCharSet(CharSet);
        Database.Open();
    }
    // ReadParams: the read transaction's, where the window is not read beside AutoCommit.
    TpFIBDataSet& Open(TWay Way, bool OnlyModified, const std::string& ReadParams = "") {
        DS.reset();
        DS = NewDataSet("DS");
        const bool limited = Way == TWay::LimitedOne || Way == TWay::LimitedAutoCommit;
        DS->SetUpdateTransaction(Way == TWay::LimitedOne ? &Transaction : &UpdateTr);
        // Beside a separate update transaction the window is read committed without record
        // versions, so that it sees the commits of its posts.
        Transaction.TRParams().SetText(Way == TWay::LimitedAutoCommit ? "read\nread_committed\nno_rec_version\nnowait" : ReadParams);
        DS->AutoCommit = Way == TWay::LimitedAutoCommit;
        DS->SetCachedUpdates(Way == TWay::Cached || Way == TWay::CachedBlock);
        TAutoUpdateOptions& au = DS->AutoUpdateOptions();
        au.AutoReWriteSqls = true;
        au.CanChangeSQLs = true;
        au.UseExecuteBlock = Way == TWay::CachedBlock;
        au.SetUpdateTableName("T");
        au.SetKeyFields("ID");
        au.SetUpdateOnlyModifiedFields(OnlyModified);
        DS->SetSelectSQL("SELECT * FROM T ORDER BY ID");
        if (limited) {
            DS->CacheModelOptions().SetBufferChunks(2);
            DS->CacheModelOptions().SetCacheModelKind(cmkLimitedBufferSize);
        }
        DS->Open();
        return *DS;
    }
    // Ends the data set's writes: the apply of cached updates, the commit.
    void Finish(TWay Way) {
        if (Way == TWay::Cached || Way == TWay::CachedBlock) {
            DS->ApplyUpdatesToBase();
            UpdateTr.Commit();
            DS->MarkCacheCommitted();
        } else if (Way == TWay::LimitedOne) {
            Transaction.Commit();
        } else if (UpdateTr.Active()) {
            UpdateTr.Commit();
        }
    }
    // isql's bytes of the text columns of T, one row per ID: "ID|hex|hex|hex" ("null" for
    // NULL).
    Rows StoredBytes() {
        DS.reset();
        if (Database.Connected()) Database.Close();
        return test::StoredTextBytes(*Db, TextColumns, 40);
    }
    std::string Shown() {
        std::string row = DS->FieldByName("ID")->AsString();
        for (const std::string& c : TextColumns) row += "|" + Hex(DS->FieldByName(c)->AsString());
        return row;
    }

    std::unique_ptr<TpFIBDataSet> DS;
};

// An edit of another field of every row, posted through each way of writing, on connections of
// each character set, leaves the NONE and OCTETS columns' bytes as they were.
TEST_F(NoneTextTest, AnEditOfAnotherFieldWritesTheBytesBack) {
    const Rows before = StoredBytes();
    ASSERT_EQ(before.size(), std::size(Values));
    EXPECT_EQ(before[0], "1|E9FF80|E9FF80202020|E9FF80|E9FF80");
    int edits = 0;
    for (const char* charSet : {"UTF8", "NONE", "WIN1251"})
        for (const TWay way : {TWay::Standard, TWay::LimitedOne, TWay::LimitedAutoCommit, TWay::Cached, TWay::CachedBlock})
            for (const bool onlyModified : {false, true}) {
                SCOPED_TRACE(std::string(charSet) + ", " + WayNames[static_cast<int>(way)] + (onlyModified ? ", only modified" : ""));
                Connect(charSet);
                Open(way, onlyModified);
                int rows = 0;
                for (DS->First(); !DS->Eof(); DS->Next()) {
                    const std::string shown = Shown();
                    DS->Edit();
                    DS->FieldByName("N")->SetAsInteger(DS->FieldByName("N")->AsInteger() + 1);
                    std::string error = test::ErrorOf([&] { DS->Post(); });
                    EXPECT_EQ(error, "no error");
                    EXPECT_EQ(Shown(), shown) << "after the post";
                    ++rows;
                }
                EXPECT_EQ(rows, static_cast<int>(std::size(Values)));
                EXPECT_EQ(test::ErrorOf([&] { Finish(way); }), "no error");
                EXPECT_EQ(StoredBytes(), before);
                EXPECT_EQ(IsqlRows("SELECT DISTINCT '<<' || N || '>>' FROM T"), Rows{std::to_string(edits + 1)});
                edits = std::stoi(IsqlRows("SELECT '<<' || MAX(N) || '>>' FROM T")[0]);
            }
}

// Text set into the NONE fields (a text blob too) reaches the server as Firebird stores the same
// text given to a plain statement's parameter on that connection, through each way of writing.
TEST_F(NoneTextTest, ValuesSetReachTheServerAsAStatementsParameterDoes) {
    // The program's text: UTF-8 on a UTF8 or NONE connection, the connection's own set on an 8-bit
    // one; and bytes no set reads.
    const std::vector<std::pair<const char*, std::vector<std::string>>> texts = {
        {"UTF8", {"\xC3\xA9\xD0\xB6", "\xE9\xFF\x80"}},
        {"NONE", {"\xC3\xA9\xD0\xB6", "\xE9\xFF\x80"}},
        {"WIN1251", {"\xC6 \xB8", "\xE9\x98\x80"}}};
    const std::vector<std::string> set = {"VN", "CN", "VO", "MN"};
    for (const auto& [charSet, values] : texts)
        for (const TWay way : {TWay::Standard, TWay::LimitedOne, TWay::Cached, TWay::CachedBlock})
            for (const bool onlyModified : {false, true}) {
                SCOPED_TRACE(std::string(charSet) + ", " + WayNames[static_cast<int>(way)] + (onlyModified ? ", only modified" : ""));
                Connect(charSet);
                // Rows 3 and 4 through a plain statement, as the server takes a parameter.
                {
                    TFIBQuery q(&Form);
                    q.SetDatabase(&Database);
                    q.SetTransaction(&UpdateTr);
                    q.SQL().SetText("UPDATE T SET VN = :VN, CN = :CN, VO = :VO, MN = :MN WHERE ID = :ID");
                    UpdateTr.StartTransaction();
                    for (size_t i = 0; i < values.size(); ++i) {
                        for (const std::string& c : set) q.ParamByName(c).SetAsString(values[i]);
                        q.ParamByName("ID").SetAsInteger(static_cast<int>(i) + 3);
                        q.ExecQuery();
                    }
                    UpdateTr.Commit();
                }
                // Rows 1 and 2 through the data set.
                Open(way, onlyModified);
                std::vector<std::string> shown;
                for (size_t i = 0; i < values.size(); ++i) {
                    ASSERT_TRUE(DS->Locate("ID", Variant(int32_t(i + 1)), 0));
                    DS->Edit();
                    for (const std::string& c : set) DS->FieldByName(c)->SetAsString(values[i]);
                    EXPECT_EQ(test::ErrorOf([&] { DS->Post(); }), "no error");
                    shown.push_back(Shown().substr(1));
                }
                EXPECT_EQ(test::ErrorOf([&] { Finish(way); }), "no error");
                const Rows stored = StoredBytes();
                ASSERT_GE(stored.size(), 4u);
                for (size_t i = 0; i < values.size(); ++i) {
                    EXPECT_EQ(stored[i].substr(1), stored[i + 2].substr(1)) << Hex(values[i]);
                    // The record shows what the server stores (the CHAR trimmed).
                    std::string trimmed = stored[i].substr(1);
                    const size_t cn = trimmed.find('|', 1) + 1, end = trimmed.find('|', cn);
                    std::string padded = trimmed.substr(cn, end - cn);
                    while (padded.size() >= 2 && padded.compare(padded.size() - 2, 2, "20") == 0) padded.resize(padded.size() - 2);
                    trimmed.replace(cn, end - cn, padded);
                    EXPECT_EQ(shown[i], trimmed) << Hex(values[i]);
                }
                // Back to the rows' first values for the next case.
                Connect(charSet);
                UpdateTr.StartTransaction();
                UpdateTr.ExecSQLImmediate("UPDATE T SET VN = NULL, CN = NULL, VO = NULL, MN = NULL WHERE ID <= 4");
                UpdateTr.Commit();
            }
}

// A Refresh, a rollback of the update transaction and CancelUpdates show the bytes the server
// holds; with only modified fields written, a value set equal to the one shown is no change
// (another user's later commit stays) and a value set differently is one.
TEST_F(NoneTextTest, RefreshRollbackAndTheOldValueCompareSeeTheServersBytes) {
    for (const char* charSet : {"UTF8", "NONE", "WIN1251"})
        for (const TWay way : {TWay::Standard, TWay::LimitedAutoCommit, TWay::Cached}) {
            SCOPED_TRACE(std::string(charSet) + ", " + WayNames[static_cast<int>(way)]);
            Connect(charSet);
            RunElsewhere("UPDATE T SET VN = x'E9FF80', CN = x'C0C1C2' WHERE ID = 1");
            UpdateTr.TRParams().SetText("write\nread_committed\nrec_version\nnowait");
            Open(way, true, "read\nread_committed\nrec_version\nnowait");
            auto shown = [&] { return Hex(DS->FieldByName("VN")->AsString()) + "|" + Hex(DS->FieldByName("CN")->AsString()); };
            ASSERT_TRUE(DS->Locate("ID", Variant(int32_t(1)), 0));
            EXPECT_EQ(shown(), "E9FF80|C0C1C2");
            RunElsewhere("UPDATE T SET VN = x'E9FE', CN = x'FF80' WHERE ID = 1");
            DS->Refresh();
            EXPECT_EQ(shown(), "E9FE|FF80") << "after Refresh";
            // Set as shown, while another user commits other bytes: no change of ours.
            DS->Edit();
            for (const char* c : {"VN", "CN"}) DS->FieldByName(c)->SetAsString(DS->FieldByName(c)->AsString());
            DS->FieldByName("N")->SetAsInteger(7);
            RunElsewhere("UPDATE T SET VN = x'80', CN = x'E9' WHERE ID = 1");
            EXPECT_EQ(test::ErrorOf([&] { DS->Post(); }), "no error");
            EXPECT_EQ(test::ErrorOf([&] { Finish(way); }), "no error");
            DS->Refresh();
            EXPECT_EQ(shown(), "80|E9") << "set as shown";
            // A value set otherwise, undone.
            DS->Edit();
            DS->FieldByName("VN")->SetAsString("\xE9\xFF");
            DS->FieldByName("CN")->SetAsString("\x98");
            DS->Post();
            if (way == TWay::Cached) {
                DS->CancelUpdates();
                EXPECT_EQ(shown(), "80|E9") << "after CancelUpdates";
                DS->Edit();
                DS->FieldByName("VN")->SetAsString("\xE9\xFF");
                DS->FieldByName("CN")->SetAsString("\x98");
                DS->Post();
                DS->ApplyUpdatesToBase();
            }
            if (way != TWay::LimitedAutoCommit) {
                UpdateTr.Rollback();
                // An applied change rolled back stays pending until a Refresh drops it.
                EXPECT_EQ(shown(), way == TWay::Cached ? "E9FF|98" : "80|E9") << "after the rollback";
                DS->Refresh();
                EXPECT_EQ(shown(), "80|E9") << "after the rollback and Refresh";
                DS->Edit();
                DS->FieldByName("VN")->SetAsString("\xE9\xFF");
                DS->FieldByName("CN")->SetAsString("\x98");
                DS->Post();
                Finish(way);
            }
            DS->Refresh();
            EXPECT_EQ(shown(), "E9FF|98") << "set otherwise";
            const Rows stored = StoredBytes();
            ASSERT_FALSE(stored.empty());
            EXPECT_EQ(stored[0], "1|E9FF|982020202020|E9FF80|E9FF80");
        }
}

// The limited cache ordered by a NONE column (a VARCHAR, a CHAR shown trimmed) walks, locates and
// finds bookmarked rows in the server's order, each row once, on connections of each character
// set.
TEST_F(NoneTextTest, LimitedCacheOrderedByNoneText) {
    std::map<std::string, std::vector<int>> orders;
    for (const char* column : {"V", "C"}) {
        for (const std::string& r : IsqlRows(std::string("SELECT '<<' || ID || '>>' FROM W ORDER BY ") + column + ", ID"))
            orders[column].push_back(std::stoi(r));
        ASSERT_EQ(orders[column].size(), static_cast<size_t>(WalkRows));
    }
    for (const auto& [column, expected] : orders)
        for (const char* charSet : {"UTF8", "NONE", "WIN1251"}) {
            SCOPED_TRACE(std::string(charSet) + ", ordered by " + column);
            Connect(charSet);
            DS = NewDataSet("DS");
            DS->SetUpdateTransaction(&Transaction);
            TAutoUpdateOptions& au = DS->AutoUpdateOptions();
            au.AutoReWriteSqls = true;
            au.CanChangeSQLs = true;
            au.SetUpdateTableName("W");
            au.SetKeyFields("ID");
            DS->SetSelectSQL("SELECT * FROM W ORDER BY " + column + ", ID");
            DS->CacheModelOptions().SetBufferChunks(7);
            DS->CacheModelOptions().SetCacheModelKind(cmkLimitedBufferSize);
            DS->Open();
            std::vector<int> ids, back;
            std::vector<std::string> values;
            for (DS->First(); !DS->Eof(); DS->Next()) {
                ids.push_back(DS->FieldByName("ID")->AsInteger());
                values.push_back(DS->FieldByName(column)->AsString());
            }
            EXPECT_EQ(ids, expected);
            for (DS->Last(); !DS->Bof(); DS->Prior()) back.push_back(DS->FieldByName("ID")->AsInteger());
            EXPECT_EQ(back, std::vector<int>(expected.rbegin(), expected.rend()));
            // Each value's first row, found from the far end.
            for (size_t i = 0; i < values.size(); ++i) {
                if (i > 0 && values[i] == values[i - 1]) continue;
                DS->Last();
                EXPECT_TRUE(DS->Locate(column, Variant(values[i]), 0)) << Hex(values[i]);
                EXPECT_EQ(DS->FieldByName("ID")->AsInteger(), expected[i]) << Hex(values[i]);
            }
            // A bookmark in the middle, used from either end; Refresh and FullRefresh keep the row.
            DS->First();
            for (int i = 0; i < WalkRows / 2; ++i) DS->Next();
            const int id = DS->FieldByName("ID")->AsInteger();
            const TBookmark mark = DS->GetBookmark();
            for (const bool fromLast : {true, false}) {
                if (fromLast) DS->Last();
                else DS->First();
                DS->GotoBookmark(mark);
                EXPECT_EQ(DS->FieldByName("ID")->AsInteger(), id);
            }
            DS->Refresh();
            EXPECT_EQ(DS->FieldByName("ID")->AsInteger(), id);
            DS->FullRefresh();
            ids.clear();
            for (DS->First(); !DS->Eof(); DS->Next()) ids.push_back(DS->FieldByName("ID")->AsInteger());
            EXPECT_EQ(ids, expected) << "after FullRefresh";
            DS.reset();
            if (Transaction.Active()) Transaction.Commit();
        }
}

// A key of such bytes finds its row in the refresh and the update statements' WHERE: each way
// of writing updates the row itself, and Refresh reads it again.
TEST_F(NoneTextTest, KeysOfNoneTextFindTheirRows) {
    const Rows before = IsqlRows("SELECT '<<' || CAST(V AS VARCHAR(5) CHARACTER SET OCTETS) || '>>' FROM K ORDER BY V");
    int n = 0;
    for (const char* charSet : {"UTF8", "NONE", "WIN1251"})
        for (const TWay way : {TWay::Standard, TWay::LimitedOne, TWay::LimitedAutoCommit, TWay::Cached, TWay::CachedBlock}) {
            SCOPED_TRACE(std::string(charSet) + ", " + WayNames[static_cast<int>(way)]);
            Connect(charSet);
            DS.reset();
            DS = NewDataSet("DS");
            DS->SetUpdateTransaction(way == TWay::LimitedOne ? &Transaction : &UpdateTr);
            Transaction.TRParams().SetText(way == TWay::LimitedAutoCommit ? "read\nread_committed\nno_rec_version\nnowait" : "");
            DS->AutoCommit = way == TWay::LimitedAutoCommit;
            DS->SetCachedUpdates(way == TWay::Cached || way == TWay::CachedBlock);
            TAutoUpdateOptions& au = DS->AutoUpdateOptions();
            au.AutoReWriteSqls = true;
            au.CanChangeSQLs = true;
            au.UseExecuteBlock = way == TWay::CachedBlock;
            au.SetUpdateTableName("K");
            au.SetKeyFields("V");
            DS->SetSelectSQL("SELECT * FROM K ORDER BY V");
            if (way == TWay::LimitedOne || way == TWay::LimitedAutoCommit) {
                DS->CacheModelOptions().SetBufferChunks(3);
                DS->CacheModelOptions().SetCacheModelKind(cmkLimitedBufferSize);
            }
            DS->Open();
            int rows = 0;
            const bool cached = way == TWay::Cached || way == TWay::CachedBlock;
            for (DS->First(); !DS->Eof(); DS->Next(), ++rows) {
                const std::string v = DS->FieldByName("V")->AsString();
                DS->Edit();
                DS->FieldByName("N")->SetAsInteger(n + 1);
                EXPECT_EQ(test::ErrorOf([&] { DS->Post(); }), "no error") << Hex(v);
                // Under cached updates a Refresh would drop the change: the apply reads it again.
                if (!cached) {
                    EXPECT_EQ(test::ErrorOf([&] { DS->Refresh(); }), "no error") << Hex(v);
                }
                EXPECT_EQ(DS->FieldByName("N")->AsInteger(), n + 1) << Hex(v);
                EXPECT_EQ(Hex(DS->FieldByName("V")->AsString()), Hex(v));
            }
            EXPECT_EQ(rows, 8);
            EXPECT_EQ(test::ErrorOf([&] { Finish(way); }), "no error");
            ++n;
            DS.reset();
            EXPECT_EQ(IsqlRows("SELECT '<<' || CAST(V AS VARCHAR(5) CHARACTER SET OCTETS) || '>>' FROM K ORDER BY V"), before);
            EXPECT_EQ(IsqlRows("SELECT DISTINCT '<<' || N || '>>' FROM K"), Rows{std::to_string(n)});
            n = std::stoi(IsqlRows("SELECT '<<' || MAX(N) || '>>' FROM K")[0]);
        }
}

// A rollback (of the update transaction, of the limited cache's only one kept open, of an apply
// and CancelUpdates) gives the records what the rows keyed by such bytes held before the writes.
TEST_F(NoneTextTest, ARollbackFindsTheRowsByKeysOfNoneText) {
    for (const char* charSet : {"UTF8", "NONE", "WIN1251"})
        for (const bool limited : {false, true})
            for (const bool cached : {false, true}) {
                if (limited && cached) continue;
                SCOPED_TRACE(std::string(charSet) + (limited ? ", limited" : ", standard") + (cached ? ", cached" : ""));
                Connect(charSet);
                DS = NewDataSet("DS");
                DS->SetUpdateTransaction(limited ? &Transaction : &UpdateTr);
                DS->SetCachedUpdates(cached);
                if (limited) DS->SetOptions(DS->Options() | SetOf<TpFIBDsOptions>(poDontCloseAfterEndTransaction));
                TAutoUpdateOptions& au = DS->AutoUpdateOptions();
                au.AutoReWriteSqls = true;
                au.CanChangeSQLs = true;
                au.SetUpdateTableName("K");
                au.SetKeyFields("V");
                DS->SetSelectSQL("SELECT * FROM K ORDER BY V");
                if (limited) {
                    DS->CacheModelOptions().SetBufferChunks(3);
                    DS->CacheModelOptions().SetCacheModelKind(cmkLimitedBufferSize);
                }
                DS->Open();
                auto rows = [&] {
                    std::vector<std::string> shown;
                    for (DS->First(); !DS->Eof(); DS->Next())
                        shown.push_back(Hex(DS->FieldByName("V")->AsString()) + "|" + DS->FieldByName("N")->AsString());
                    return shown;
                };
                const std::vector<std::string> before = rows();
                for (DS->First(); !DS->Eof(); DS->Next()) {
                    DS->Edit();
                    DS->FieldByName("N")->SetAsInteger(99);
                    DS->Post();
                }
                if (cached) DS->ApplyUpdatesToBase();
                if (limited) Transaction.Rollback();
                else UpdateTr.Rollback();
                if (cached) DS->CancelUpdates();
                EXPECT_EQ(rows(), before);
                DS.reset();
                if (Transaction.Active()) Transaction.Commit();
            }
}

} // namespace
} // namespace qnl
