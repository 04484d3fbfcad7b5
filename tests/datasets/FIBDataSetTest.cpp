// The data set against real Firebird 3: open, fetch, navigation, bookmarks, field definitions
// and classes, field values, blobs, origins and the reaction to the transaction's end. The
// tests share one database (none changes it); isql-fb writes the rows they compare with.
#include "datasets/FIBDataSet.h"

#include "client/fib.h"
#include "datasets/pFIBDataInfo.h"
#include "fixtures/FbFixture.h"
#include "DataSetKit.h"
#include "platform/DateTime.h"
#include "platform/StringList.h"
#include "platform/VariantConv.h"

#include "../platform/VectorDataSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace qnl {
namespace {

// Schema and rows that the tests read. T5000 gets IDs 1 to 5000 with names "row N" from an EXECUTE
// BLOCK; SET TERM lets the block's inner semicolons reach isql whole. ALLTYPES holds two rows of
// edge values and a third row where every column but ID is null; the character set test relies on
// exactly three rows. The script ends with COMMIT so that the fixture's own attachment sees the
// rows.
const char* const DataSetDdl = R"(
CREATE DOMAIN D_BOOLEAN AS INTEGER;
CREATE TABLE T5000 (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20));
CREATE TABLE DEFS (
  U VARCHAR(30) CHARACTER SET UTF8, N2 NUMERIC(18,2), N6 NUMERIC(18,6), C20 CHAR(20), C21 CHAR(21),
  FLAG D_BOOLEAN, B BOOLEAN, SI SMALLINT, OCT CHAR(16) CHARACTER SET OCTETS, N92 NUMERIC(9,2), BI BIGINT);
CREATE TABLE BLOBS (ID INTEGER NOT NULL PRIMARY KEY, MEMO BLOB SUB_TYPE TEXT);
CREATE TABLE EMPTY_T (ID INTEGER);
CREATE TABLE MEMOS (ID INTEGER NOT NULL PRIMARY KEY, MEMO BLOB SUB_TYPE TEXT);
CREATE TABLE PAIRS (A INTEGER NOT NULL, B VARCHAR(5) NOT NULL, MEMO BLOB SUB_TYPE TEXT, PRIMARY KEY (A, B));
CREATE TABLE STRS (S1 VARCHAR(10) DEFAULT '' NOT NULL, S2 VARCHAR(10) DEFAULT 'x', S3 VARCHAR(10));
CREATE TABLE ALLTYPES (
  ID INTEGER NOT NULL PRIMARY KEY, SI SMALLINT, I INTEGER, BI BIGINT, N92 NUMERIC(9,2), N184 NUMERIC(18,4),
  N186 NUMERIC(18,6), DP DOUBLE PRECISION, FL FLOAT, DT DATE, TM TIME, TS TIMESTAMP, C CHAR(10), V VARCHAR(30),
  VU VARCHAR(10) CHARACTER SET UTF8, VW VARCHAR(10) CHARACTER SET WIN1252, BO BOOLEAN);
SET TERM ^;
EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN
  WHILE (I <= 5000) DO BEGIN INSERT INTO T5000 VALUES (:I, 'row ' || :I); I = I + 1; END
END^
SET TERM ;^
INSERT INTO DEFS VALUES ('жук', 12.34, 1.5, 'ab', 'cd', 1, TRUE, 3, x'41424320202020202020202020202020', 1.25, 900000000000000000);
INSERT INTO ALLTYPES VALUES (1, -7, 2147483647, -9223372036854775808, 1234567.89, -12.3456, 0.000001, 2.5, 0.25,
  '2024-02-29', '23:59:58', '1858-11-17 00:00:01', 'abc', 'Grüße', 'é', 'é', TRUE);
INSERT INTO ALLTYPES VALUES (2, 32767, -2147483648, 9223372036854775807, -0.01, 99999999999999.9999, -123.456789, -1.0E300, -3.5,
  '0001-01-01', '00:00:01', '9999-12-31 23:59:59', 'x         ', '', 'ab', 'Ü', FALSE);
INSERT INTO ALLTYPES (ID) VALUES (3);
INSERT INTO STRS VALUES ('a', 'b', 'c');
INSERT INTO MEMOS VALUES (1, 'one');
INSERT INTO MEMOS VALUES (2, 'two');
INSERT INTO MEMOS VALUES (3, 'three');
INSERT INTO PAIRS VALUES (7, 'x', 'pair');
COMMIT;
)";

// One temporary database is shared by the whole suite through static members. Every test gets a
// fresh attachment, transaction and data set from SetUp's Connect. Form owns the components and
// names them, so errors read "Form1.DS".
class FIBDataSetTest : public ::testing::Test {
protected:
    // Runs once before any test. It builds the reference text for BLOBS row 1 and writes it
    // through isql, so the blob tests compare against a body the server stored.
    static void SetUpTestSuite() {
        Db = new test::TempDatabase(DataSetDdl);
        // A 100 KB text blob written by isql.
        std::string text;
        // 2048 lines are more than the body needs; the resize below cuts them to exactly 102400
        // bytes. The text contains no apostrophe, so it can go inside the SQL literals below
        // without escaping.
        for (int i = 0; i < 2048; ++i) text += "line " + std::to_string(100000 + i) + " of the memo text .........................\n";
        text.resize(102400);
        // Kept on the heap beside Db so that tests can compare the read blob with it byte for
        // byte.
        Body = new std::string(text);
        std::string script = "INSERT INTO BLOBS VALUES (1, '');\n";
        // Appends the body in 30000-byte pieces, so no single literal carries the whole 100 KB.
        // For 102400 bytes that means updates at offsets 0, 30000, 60000 and 90000, the last one
        // 12400 bytes long.
        for (size_t i = 0; i < text.size(); i += 30000)
            script += "UPDATE BLOBS SET MEMO = MEMO || '" + text.substr(i, 30000) + "' WHERE ID = 1;\n";
        // Row 2 is a null blob; the null-stream and client-blob tests move onto it.
        script += "INSERT INTO BLOBS VALUES (2, NULL);\nCOMMIT;\n";
        std::string out;
        // A failing script throws with isql's output, so the suite stops with the server's message
        // instead of running against a half-filled table.
        if (test::RunSql(*Db, script, out) != 0) throw std::runtime_error(out);
    }
    // Releases the shared database and body; the pointers are reset so that nothing stale survives
    // a second suite run in the same process.
    static void TearDownTestSuite() {
        delete Db;
        Db = nullptr;
        delete Body;
        Body = nullptr;
    }

    void SetUp() override { Connect("NONE"); }
    // Teardown order matters: the data set goes first, while the transaction and database it
    // refers to still exist. Then any open transaction is rolled back, which also undoes the row
    // that the insert test writes, and only then does the attachment close.
    void TearDown() override {
        DS.reset();
        if (Transaction.Active()) Transaction.Rollback();
        Database.Close();
    }
    // Re-attaches under a given connection character set. Any existing attachment is taken down in
    // the same order as TearDown. A new TFIBDataSet is created each time, so options and handlers
    // set by an earlier case do not carry over.
    void Connect(const std::string& CharSet) {
        if (Database.Connected()) {
            DS.reset();
            if (Transaction.Active()) Transaction.Rollback();
            Database.Close();
        }
        // These names make up the "Form1.DS" and "Form1.DS.SelectQuery" prefixes that the
        // error-message tests expect.
        Form.SetName("Form1");
        Database.SetName("DB");
        Database.SetDBName(Db->Path());
        Database.ConnectParams().SetUserName("SYSDBA");
        Database.ConnectParams().SetCharSet(CharSet);
        // Dialect 3 keeps identifier case; the origin test relies on that.
        Database.SetSQLDialect(3);
        Database.Open();
        Transaction.SetName("Tr");
        Transaction.SetDefaultDatabase(&Database);
        DS = std::make_unique<TFIBDataSet>(&Form);
        DS->SetName("DS");
        DS->SetDatabase(&Database);
        DS->SetTransaction(&Transaction);
    }
    // Needs a closed data set, because setting SelectSQL on an open one raises (see
    // ErrorsNameTheDataSet).
    void OpenSql(const std::string& Sql) {
        DS->SetSelectSQL(Sql);
        DS->Open();
    }

    static test::TempDatabase* Db;
    static std::string* Body;
    TComponent Form;
    TFIBDatabase Database{&Form};
    TFIBTransaction Transaction{&Form};
    std::unique_ptr<TFIBDataSet> DS;
};

// Out-of-class definitions of the static members, null until SetUpTestSuite runs.
test::TempDatabase* FIBDataSetTest::Db = nullptr;
std::string* FIBDataSetTest::Body = nullptr;

using test::ErrorOf;

// --- Open, fetch and navigation --------------------------------------------------------------

TEST_F(FIBDataSetTest, FiveThousandRowsNavigateByLastPriorRecNoAndABookmarkOnTheKey) {
    // With key fields set, each bookmark also carries the ID value, which is what lets the second
    // half of this test and ABookmarkWhoseKeyNoLongerMatchesIsInvalid tell records apart.
    DS->AutoUpdateOptions().SetKeyFields("ID");
    OpenSql("SELECT ID, NAME FROM T5000 ORDER BY ID");
    ASSERT_TRUE(DS->Active());
    // 13 bytes in all: the leading bytes name the cache place (the stale bookmark below overwrites
    // them), and the last five hold the key.
    EXPECT_EQ(DS->BookmarkSize(), 8 + 4 + 1);   // the key part: a null byte and the integer
    EXPECT_EQ(DS->FieldByName("ID")->AsInteger(), 1);
    EXPECT_EQ(DS->RecNo(), 1);
    // Right after Open only the first row is in the cache.
    EXPECT_EQ(DS->CachedRecordCount(), 1);   // rows come on demand

    // From row 1, MoveBy(1233) lands on record 1234, which is ID 1234 under ORDER BY ID.
    DS->MoveBy(1233);
    EXPECT_EQ(DS->RecNo(), 1234);
    const TBookmark mark = DS->GetBookmark();
    ASSERT_EQ(mark.size(), 13u);

    // Last fetches the rest, so RecordCount reaches all 5000 rows and the cursor reports Eof while
    // it stands on row 5000.
    DS->Last();
    EXPECT_TRUE(DS->Eof());
    EXPECT_EQ(DS->FieldByName("ID")->AsInteger(), 5000);
    EXPECT_EQ(DS->RecNo(), 5000);
    EXPECT_EQ(DS->RecordCount(), 5000);
    DS->Prior();
    EXPECT_EQ(DS->FieldByName("ID")->AsInteger(), 4999);
    EXPECT_EQ(DS->FieldByName("NAME")->AsString(), "row 4999");
    EXPECT_EQ(DS->RecNo(), 4999);

    DS->GotoBookmark(mark);
    EXPECT_EQ(DS->FieldByName("ID")->AsInteger(), 1234);
    EXPECT_EQ(DS->RecNo(), 1234);
    DS->First();
    EXPECT_TRUE(DS->Bof());
    EXPECT_EQ(DS->FieldByName("ID")->AsInteger(), 1);

    // A bookmark of no record leaves the cursor where it was.
    TBookmark stale = mark;
    // 999999 lies far beyond the 5000 cached rows. The memcpy writes it in host byte order over
    // the first four bytes and leaves the key part untouched.
    const int32_t nowhere = 999999;
    std::memcpy(stale.data(), &nowhere, 4);
    EXPECT_FALSE(DS->BookmarkValid(stale));
    // From First (ID 1), MoveBy(9) reaches ID 10; the failed GotoBookmark must leave the cursor
    // there.
    DS->MoveBy(9);
    DS->GotoBookmark(stale);
    EXPECT_EQ(DS->FieldByName("ID")->AsInteger(), 10);
}

TEST_F(FIBDataSetTest, UniDirectionalReadsEveryRowOnceInOrderThroughARingOfChunks) {
    // A ring of 32 chunks: only the last 32 fetched rows stay in memory.
    DS->SetUniDirectional(true);
    DS->CacheModelOptions().SetBufferChunks(32);
    int fetched = 0;
    // Counts every row fetched from the server. Exactly 1000 counts shows that no row was fetched
    // twice when the ring wrapped.
    DS->AfterFetchRecord = [&](TFIBQuery*, int, bool&) { ++fetched; };
    OpenSql("SELECT ID FROM T5000 WHERE ID <= 1000 ORDER BY ID");
    int expected = 1;
    bool inOrder = true;
    // expected is compared before it is incremented, so after the 1000th row it ends at 1001.
    for (; !DS->Eof(); DS->Next()) inOrder = inOrder && DS->FieldByName("ID")->AsInteger() == expected++;
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(expected, 1001);
    EXPECT_EQ(fetched, 1000);
    EXPECT_EQ(DS->RecordCount(), 32);   // the ring never counts more than its chunk
}

// A row that left the ring of a uni-directional data set is gone: moving back to it is refused,
// and a bookmark on it is no bookmark.
TEST_F(FIBDataSetTest, UniDirectionalRefusesRowsThatLeftTheRing) {
    // Same ring of 32 as above; the moves below are sized against it.
    DS->SetUniDirectional(true);
    DS->CacheModelOptions().SetBufferChunks(32);
    OpenSql("SELECT ID FROM T5000 WHERE ID <= 1000 ORDER BY ID");
    DS->MoveBy(9);
    const TBookmark tenth = DS->GetBookmark();
    EXPECT_TRUE(DS->BookmarkValid(tenth));
    // From ID 10 to ID 20: row 10 is 10 rows back, inside the 32-row ring, so the bookmark still
    // works.
    DS->MoveBy(10);
    DS->GotoBookmark(tenth);   // still in the ring
    EXPECT_EQ(DS->FieldByName("ID")->AsInteger(), 10);
    // At ID 100, row 10 is 90 rows back and has left the ring.
    DS->MoveBy(90);
    EXPECT_EQ(DS->FieldByName("ID")->AsInteger(), 100);
    EXPECT_FALSE(DS->BookmarkValid(tenth));
    DS->GotoBookmark(tenth);
    EXPECT_EQ(DS->FieldByName("ID")->AsInteger(), 100);
    // Going back 50 rows, to ID 50, reaches beyond the ring, so the move is refused rather than
    // clamped.
    EXPECT_EQ(ErrorOf([&] { DS->MoveBy(-50); }), "Data set is uni-directional.");
    while (!DS->Eof()) DS->Next();
    EXPECT_EQ(ErrorOf([&] { DS->First(); }), "Data set is uni-directional.");
    // Within the ring the rows are still there.
    DS->Close();
    // A fresh open refills the ring from row 1. After MoveBy(20), at ID 21, row 1 is still among
    // the last 32 rows, so First is allowed.
    OpenSql("SELECT ID FROM T5000 WHERE ID <= 1000 ORDER BY ID");
    DS->MoveBy(20);
    DS->First();
    EXPECT_EQ(DS->FieldByName("ID")->AsInteger(), 1);
}

// A bookmark names its record by key too: after a reopen in another order the same place in
// the cache holds another record, and the bookmark is no longer valid.
TEST_F(FIBDataSetTest, ABookmarkWhoseKeyNoLongerMatchesIsInvalid) {
    DS->AutoUpdateOptions().SetKeyFields("ID");
    OpenSql("SELECT ID, NAME FROM T5000 ORDER BY ID");
    // ID 10 sits at cache place 10.
    DS->MoveBy(9);
    const TBookmark tenth = DS->GetBookmark();
    DS->Close();
    // In descending order, place 10 holds ID 4991.
    OpenSql("SELECT ID, NAME FROM T5000 ORDER BY ID DESC");
    // MoveBy(19) lands on ID 5000 - 19 = 4981 and caches 20 rows. Place 10 is cached, so the
    // bookmark fails only because its key 10 differs from 4991.
    DS->MoveBy(19);
    EXPECT_FALSE(DS->BookmarkValid(tenth));
    DS->GotoBookmark(tenth);
    EXPECT_EQ(DS->FieldByName("ID")->AsInteger(), 4981);
    DS->Close();
    // In ascending order, place 10 holds ID 10 again, so the same bookmark becomes valid once
    // more.
    OpenSql("SELECT ID, NAME FROM T5000 ORDER BY ID");
    DS->MoveBy(19);
    EXPECT_TRUE(DS->BookmarkValid(tenth));
    DS->GotoBookmark(tenth);
    EXPECT_EQ(DS->FieldByName("ID")->AsInteger(), 10);
}

TEST_F(FIBDataSetTest, SystemTablesReadThroughAUniDirectionalDataSetAsIsqlShowsThem) {
    const std::string where = " FROM RDB$RELATION_FIELDS WHERE RDB$SYSTEM_FLAG = 0 ORDER BY RDB$RELATION_NAME, RDB$FIELD_NAME";
    // The fixture's attachment is closed while the reference rows are read; Connect below attaches
    // again.
    Database.Close();
    // Markers around each value delimit it in the query output; the text is assembled server-side
    // in the same relation.field.position shape the loop below builds.
    const std::vector<std::string> expected = test::QueryRows(
        *Db, "SELECT '<<' || TRIM(RDB$RELATION_NAME) || '.' || TRIM(RDB$FIELD_NAME) || '.' || RDB$FIELD_POSITION || '>>'" + where);
    Connect("NONE");
    DS->SetUniDirectional(true);
    OpenSql("SELECT RDB$RELATION_NAME, RDB$FIELD_NAME, RDB$FIELD_POSITION" + where);
    // System-table name columns come back as wide strings in this data set.
    EXPECT_EQ(DS->FieldByName("RDB$RELATION_NAME")->DataType(), ftWideString);   // UNICODE_FSS
    std::vector<std::string> rows;
    for (; !DS->Eof(); DS->Next())
        rows.push_back(DS->FieldByName("RDB$RELATION_NAME")->AsString() + "." + DS->FieldByName("RDB$FIELD_NAME")->AsString() +
                       "." + DS->FieldByName("RDB$FIELD_POSITION")->AsString());
    EXPECT_EQ(rows, expected);
    // 41 is the column count of the user tables in DataSetDdl: DEFS 11, ALLTYPES 17, PAIRS 3, STRS
    // 3, T5000 2, BLOBS 2, MEMOS 2, EMPTY_T 1.
    EXPECT_EQ(rows.size(), 41u);
}

TEST_F(FIBDataSetTest, AfterFetchRecordThatStopsKeepsTheRowsSoFarWithoutError) {
    // Stop is set on the fetch with Index 2; the check below shows that this row is kept, so three
    // rows are cached.
    DS->AfterFetchRecord = [&](TFIBQuery*, int Index, bool& Stop) { Stop = Index == 2; };
    OpenSql("SELECT ID FROM T5000 ORDER BY ID");
    DS->Last();
    // Last stops at the three rows without raising, and the cursor stands on the last one kept.
    EXPECT_EQ(DS->CachedRecordCount(), 3);
    EXPECT_EQ(DS->FieldByName("ID")->AsInteger(), 3);
}

// A handler that closes the data set while a row is fetched frees the cache and the record
// buffers the fetch holds: the fetch stops with an error and touches neither.
TEST_F(FIBDataSetTest, AHandlerThatClosesTheDataSetStopsTheFetch) {
    // Each case installs one handler that closes the data set partway through fetching, and names
    // the exact error the fetch must raise.
    struct TCase {
        const char* Handler;
        std::function<void()> Install;
        const char* Error;
    };
    // Thresholds: AfterFetchRecord closes at fetch index 40, OnFilterRecord closes on ID 41,
    // BeforeFetchRecord closes when Count is 40. The BeforeFetchRecord error names the SelectQuery
    // component rather than the data set.
    const std::vector<TCase> cases = {
        {"AfterFetchRecord",
         [&] { DS->AfterFetchRecord = [&](TFIBQuery*, int Index, bool&) { if (Index == 40) DS->Close(); }; },
         "Can't continue after AfterFetchRecord because Form1.DS dataset closed."},
        {"OnFilterRecord",
         [&] {
             // Filtering has to be on for OnFilterRecord to be called. Every row is accepted, so
             // the only effect is the close.
             DS->SetFiltered(true);
             DS->OnFilterRecord = [&](TDataSet*, bool& Accept) {
                 Accept = true;
                 if (DS->FieldByName("ID")->AsInteger() == 41) DS->Close();
             };
         },
         "Can't continue after OnFilterRecord because Form1.DS dataset closed."},
        {"BeforeFetchRecord",
         [&] { DS->SetBeforeFetchRecord([&](TFIBQuery*, int Count, bool&) { if (Count == 40) DS->Close(); }); },
         "Can't fetch next record because Form1.DS.SelectQuery dataset closed."},
    };
    // Connect per case gives a new data set, so a handler from the previous case cannot fire.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Handler);
        Connect("NONE");
        c.Install();
        OpenSql("SELECT ID FROM T5000 ORDER BY ID");
        std::string error;
        try {
            // 100 steps from row 1 are enough to reach the closing row in every case; the Eof
            // check ends the loop if the data set reports its end first.
            for (int i = 0; i < 100 && !DS->Eof(); ++i) DS->Next();
        } catch (const EFIBClientError& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.Error);
        EXPECT_FALSE(DS->Active());
        EXPECT_EQ(DS->State(), dsInactive);
        // The data set opens again as if nothing had happened.
        DS->AfterFetchRecord = nullptr;
        DS->OnFilterRecord = nullptr;
        DS->SetBeforeFetchRecord(nullptr);
        DS->Open();
        EXPECT_EQ(DS->FieldByName("ID")->AsInteger(), 1);
    }
}

TEST_F(FIBDataSetTest, AnEmptyResultIsEmptyAtBothEnds) {
    // EMPTY_T has no rows (the insert test's row is rolled back in TearDown), so Bof and Eof are
    // both true right after Open.
    OpenSql("SELECT ID FROM EMPTY_T");
    EXPECT_TRUE(DS->Active());
    EXPECT_TRUE(DS->Eof());
    EXPECT_TRUE(DS->Bof());
    EXPECT_TRUE(DS->IsEmpty());
    // Resync after Last on an empty cache must neither find a row nor raise; the field still reads
    // as null.
    DS->Last();   // the cursor stands past the end of an empty cache
    DS->Resync(0);
    EXPECT_TRUE(DS->IsEmpty());
    EXPECT_TRUE(DS->FieldByName("ID")->IsNull());
    EXPECT_EQ(DS->RecordCount(), 0);
}

// Exposes the record protocol to ask for the current record with the cursor past an empty cache.
class TCursorDataSet : public TFIBDataSet {
public:
    using TFIBDataSet::TFIBDataSet;
    using TFIBDataSet::AllocRecordBuffer;
    using TFIBDataSet::FreeRecordBuffer;
    using TFIBDataSet::GetRecord;
    using TFIBDataSet::InternalSetToRecord;
};

TEST_F(FIBDataSetTest, TheCurrentRecordOfAnEmptyCacheIsTheEnd) {
    // A stack-owned data set on the fixture's connection, so the protected record calls can be
    // made directly.
    TCursorDataSet ds(&Form);
    ds.SetDatabase(&Database);
    ds.SetTransaction(&Transaction);
    ds.SetSelectSQL("SELECT ID FROM EMPTY_T");
    ds.Open();
    // The buffer comes from the data set, so its layout matches what InternalSetToRecord and
    // GetRecord expect.
    TRecordBuffer buffer = ds.AllocRecordBuffer();
    buffer[4] = static_cast<char>(bfCurrent);   // record number 0: the cursor stands on it
    ds.InternalSetToRecord(buffer);
    // Asked for the current record with nothing cached, GetRecord must report grEOF rather than
    // read a row that does not exist.
    EXPECT_EQ(ds.GetRecord(buffer, gmCurrent, false), grEOF);
    ds.FreeRecordBuffer(buffer);
}

TEST_F(FIBDataSetTest, OpeningAnInsertRunsItAndLeavesTheDataSetInactive) {
    // A statement that returns no rows is executed by Open, which then leaves the data set closed.
    OpenSql("INSERT INTO EMPTY_T (ID) VALUES (7)");
    EXPECT_FALSE(DS->Active());
    // The count goes through the same uncommitted transaction, so it sees the row; TearDown's
    // rollback removes it again.
    EXPECT_EQ(Database.QueryValue("SELECT COUNT(*) FROM EMPTY_T", 0, {}, &Transaction).AsInt64(), 1);
}

TEST_F(FIBDataSetTest, ErrorsNameTheDataSet) {
    // find is used so that any text before or after the message is allowed; the doubled blanks are
    // part of the expected message.
    EXPECT_NE(ErrorOf([&] { DS->Open(); }).find("Can't Prepare Form1.DS , because  query is empty"), std::string::npos);
    OpenSql("SELECT ID FROM EMPTY_T");
    // Even setting the same database raises while the data set is open.
    EXPECT_NE(ErrorOf([&] { DS->SetDatabase(&Database); }).find("Can't  change database  because Form1.DS dataset open."),
              std::string::npos);
    // Changing SelectSQL while open raises too.
    EXPECT_NE(ErrorOf([&] { DS->SetSelectSQL("SELECT 1 FROM RDB$DATABASE"); }).find(" change SelectSQL "), std::string::npos);
    DS->Close();
    // A prepare error carries the server's message naming the unknown column, and the data set
    // stays closed.
    EXPECT_NE(ErrorOf([&] { OpenSql("SELECT NOPE FROM EMPTY_T"); }).find("NOPE"), std::string::npos);
    EXPECT_FALSE(DS->Active());
}

TEST_F(FIBDataSetTest, HardEndOfTheReadTransactionClosesRetainingKeepsOpen) {
    // The open cursor belongs to the fixture's transaction, whose end this test drives.
    OpenSql("SELECT ID FROM T5000 ORDER BY ID");
    // A retaining commit keeps the cursor, so fetching continues with ID 2.
    Transaction.CommitRetaining();
    EXPECT_TRUE(DS->Active());
    DS->Next();
    EXPECT_EQ(DS->FieldByName("ID")->AsInteger(), 2);
    // A hard commit ends the cursor and closes the data set.
    Transaction.Commit();
    EXPECT_FALSE(DS->Active());

    // Cached updates keep the rows: all are fetched before the cursor goes.
    DS->SetCachedUpdates(true);
    // Restricted to 100 rows, so the fetch-all before the rollback stays small.
    OpenSql("SELECT ID FROM T5000 WHERE ID <= 100 ORDER BY ID");
    // With cached updates, the rollback leaves the data set open and every row already fetched
    // into the cache.
    Transaction.Rollback();
    EXPECT_TRUE(DS->Active());
    EXPECT_EQ(DS->CachedRecordCount(), 100);
    DS->Last();
    EXPECT_EQ(DS->FieldByName("ID")->AsInteger(), 100);
}

TEST_F(FIBDataSetTest, DisconnectClosesTheDataSet) {
    OpenSql("SELECT ID FROM T5000");
    // Closing the attachment closes every data set on it.
    Database.Close();
    EXPECT_FALSE(DS->Active());
    Database.Open();   // the statement is prepared again on the new attachment
    DS->Open();
    EXPECT_EQ(DS->FieldByName("ID")->IsNull(), false);
}

// --- Field definitions and the record layout -------------------------------------------------

TEST_F(FIBDataSetTest, FieldDefinitionsFollowTheColumnTypes) {
    // Prepare alone fills FieldDefs from the statement's description; no rows are fetched.
    DS->SetSelectSQL("SELECT U, N2, N6, C20, C21, FLAG, B, SI, BI FROM DEFS");
    DS->Prepare();
    struct Case {
        const char* Name;
        TFieldType Type;
        int Size;
    };
    // Size is in characters for U and C20/C21, and is the scale for BCD. NUMERIC(18,2) maps to
    // BCD, while NUMERIC(18,6) maps to a float by default. BIGINT is a BCD of scale 0.
    const Case cases[] = {
        {"U", ftWideString, 30}, {"N2", ftBCD, 2}, {"N6", ftFloat, 0}, {"C20", ftString, 20}, {"C21", ftString, 21},
        {"FLAG", ftBoolean, 0},  // an INTEGER of a domain named BOOLEAN
        {"B", ftBoolean, 0},    {"SI", ftSmallint, 0}, {"BI", ftBCD, 0},
    };
    for (const Case& c : cases) {
        TFieldDef* def = DS->FieldDefs().Find(c.Name);
        EXPECT_EQ(def->DataType, c.Type) << c.Name;
        EXPECT_EQ(def->Size, c.Size) << c.Name;
    }
    DS->Open();
    // FieldDescr exposes the record layout each field uses inside the record buffer.
    TFIBFieldDescr* c20 = DS->FieldDescr(DS->FieldByName("C20"));
    TFIBFieldDescr* c21 = DS->FieldDescr(DS->FieldByName("C21"));
    // CHAR(20) lies inline in the record, while CHAR(21) goes to the string collection; the
    // boundary falls between these two widths.
    EXPECT_FALSE(c20->InStringCollection);
    EXPECT_TRUE(c21->InStringCollection);
    // After the header (9 columns + 6) and the two 8-byte numbers: U lives in the collection.
    EXPECT_EQ(c20->DataOffset, 9u + 6u + 8u + 8u);
}

TEST_F(FIBDataSetTest, SixtyFourBitOptionsChangeTheDefinitions) {
    // Both options change only how 64-bit columns are mapped; the other columns stay as in the
    // test above.
    DS->SetPrepareOptions(DS->PrepareOptions() | SetOf<TpPrepareOptions>(psSQLINT64ToBCD) |
                          SetOf<TpPrepareOptions>(psUseLargeIntField));
    OpenSql("SELECT N6, BI FROM DEFS");
    EXPECT_EQ(DS->FieldByName("N6")->DataType(), ftBCD);
    // With psSQLINT64ToBCD the six-decimal NUMERIC becomes a BCD of scale 6. Its text drops the
    // trailing zeros of the stored 1.500000.
    EXPECT_EQ(DS->FieldByName("N6")->Size(), 6);
    EXPECT_EQ(DS->FieldByName("N6")->AsString(), "1.5");
    // psUseLargeIntField turns the BIGINT, a BCD of scale 0 by default, into a 64-bit integer
    // field.
    EXPECT_EQ(DS->FieldByName("BI")->DataType(), ftLargeint);
    EXPECT_EQ(DS->FieldByName("BI")->AsLargeInt(), 900000000000000000);
}

TEST_F(FIBDataSetTest, ARowOfThreeLongVarcharsIsAboveSixtyFourKilobytes) {
    // Three VARCHAR(32000) columns need 96000 bytes of data alone, so the record buffer goes above
    // 64 KB.
    const std::string wide =
        "SELECT CAST('a' AS VARCHAR(32000)) A, CAST(NULL AS VARCHAR(32000)) B, CAST('c' AS VARCHAR(32000)) C "
        "FROM RDB$DATABASE";
    OpenSql(wide);
    EXPECT_GT(DS->RecordBufferSize(), 96000u);
    EXPECT_EQ(DS->FieldByName("C")->AsString(), "c");
    DS->Close();
    // With cached updates, Append and Post stay in the cache, so no statement reaches the server.
    DS->SetCachedUpdates(true);
    DS->InsertSQL().SetText("INSERT INTO WIDE VALUES (?A, ?B, ?C)");   // never run: the updates stay cached
    // WHERE 1 = 0 gives an empty result with the same wide layout for the Append.
    OpenSql(wide + " WHERE 1 = 0");
    // A and C are filled to their full 32000 characters while B is left null, so one record holds
    // both maximum-length values and a null.
    DS->Append();
    DS->FieldByName("A")->SetAsString(std::string(32000, 'a'));
    DS->FieldByName("C")->SetAsString(std::string(32000, 'c'));
    DS->Post();
    DS->First();
    EXPECT_EQ(DS->FieldByName("A")->AsString(), std::string(32000, 'a'));
    EXPECT_TRUE(DS->FieldByName("B")->IsNull());
    EXPECT_EQ(DS->FieldByName("C")->AsString(), std::string(32000, 'c'));
}

// --- Field values -------------------------------------------------------------------------------

TEST_F(FIBDataSetTest, OctetsKeepTrailingBlanksAndTheDbKeyAllEightBytes) {
    // OCT is CHAR(16) OCTETS; RDB$DB_KEY comes back under the field name DB_KEY.
    OpenSql("SELECT OCT, RDB$DB_KEY, C20 FROM DEFS");
    EXPECT_EQ(DS->FieldByName("OCT")->AsString(), std::string("ABC") + std::string(13, ' '));
    EXPECT_EQ(DS->FieldByName("C20")->AsString(), "ab");
    // The key's eight bytes are shown as 16 characters, two per byte.
    const std::string key = DS->FieldByName("DB_KEY")->AsString();
    EXPECT_EQ(key.size(), 16u);
    DS->Close();
    // poTrimCharFields is on by default; once it is removed, C20 reads as its two letters plus 18
    // blanks, padded to 20.
    DS->SetOptions(DS->Options() & ~SetOf<TpFIBDsOptions>(poTrimCharFields));
    OpenSql("SELECT C20 FROM DEFS");
    EXPECT_EQ(DS->FieldByName("C20")->AsString(), "ab" + std::string(18, ' '));
}

// Without poTrimCharFields a CHAR of a multi-byte set keeps the blanks up to its declared
// characters, as the server's own cast to VARCHAR gives it (the server pads it to its bytes).
TEST_F(FIBDataSetTest, UntrimmedCharOfAMultiByteSetHasItsDeclaredCharacters) {
    // Four CHAR casts: ASCII and Cyrillic text in UTF8 and WIN1251, a UTF8 value that fills all
    // eight characters, and an empty CHAR(3).
    const std::string columns = "CAST('ab' AS CHAR(8) CHARACTER SET UTF8), CAST(_UTF8 'Жж' AS CHAR(8) CHARACTER SET WIN1251), "
                                "CAST(_UTF8 'ЖжЖжЖжЖж' AS CHAR(8) CHARACTER SET UTF8), CAST('' AS CHAR(3) CHARACTER SET UTF8)";
    // The fixture's attachment is closed while the reference values are read; Connect below
    // attaches again.
    Database.Close();
    std::vector<std::string> expected;
    // One query per column. Each takes one value from a derived table named C1 to C4 and casts it
    // to VARCHAR(8) UTF8 on the server, giving the untrimmed text to compare with.
    for (int i = 1; i <= 4; ++i) {
        const std::string column = "C" + std::to_string(i);
        const auto rows = test::QueryRows(*Db, "SELECT '<<' || CAST(" + column + " AS VARCHAR(8) CHARACTER SET UTF8) || '>>' FROM (SELECT " +
                                                   columns + " FROM RDB$DATABASE) AS T (C1, C2, C3, C4)");
        ASSERT_EQ(rows.size(), 1u);
        expected.push_back(rows[0]);
    }
    // CHAR(8) of 'ab' gives 2 letters and 6 blanks: 8 characters, not 8 UTF8 bytes' worth of
    // padding.
    ASSERT_EQ(expected[0], "ab      ");
    // The data set reads under a UTF8 attachment, so the multi-byte columns come back in the same
    // encoding as the reference text.
    Connect("UTF8");
    DS->SetOptions(DS->Options() & ~SetOf<TpFIBDsOptions>(poTrimCharFields));
    OpenSql("SELECT " + columns + " FROM RDB$DATABASE");
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(DS->Fields()[i]->AsString(), expected[static_cast<size_t>(i)]);
    }
}

// Bytes of OCTETS columns are data, zero bytes too: every reader gives the column's length.
TEST_F(FIBDataSetTest, OctetsKeepTheirZeroBytes) {
    // Each expected value is built with an explicit length, so the zero byte stays inside the
    // std::string instead of ending it.
    const std::string four("A\0BC", 4);
    // 15 characters plus a zero byte: exactly the 16 bytes of the CHAR(16) column.
    const std::string uuid = std::string("0123456789abcde") + '\0';
    const std::string varying("A\0B", 3);
    // Edited under cached updates: the update statement never runs.
    DS->SetCachedUpdates(true);
    // Needed so that Edit and Post are possible; with cached updates the statement is not sent.
    DS->UpdateSQL().SetText("UPDATE NOWHERE SET X = 1");
    OpenSql("SELECT CAST(x'41004243' AS CHAR(4) CHARACTER SET OCTETS) AS O4, "
            "CAST(x'30313233343536373839616263646500' AS CHAR(16) CHARACTER SET OCTETS) AS U16, "
            "CAST(x'410042' AS VARCHAR(5) CHARACTER SET OCTETS) AS V5 FROM RDB$DATABASE");
    // Each column is checked through three readers: the field's string, its variant, and the value
    // read straight from cached record 1.
    const std::vector<std::pair<const char*, std::string>> expected = {{"O4", four}, {"U16", uuid}, {"V5", varying}};
    for (const auto& [name, bytes] : expected) {
        SCOPED_TRACE(name);
        TField* f = DS->FieldByName(name);
        EXPECT_EQ(f->AsString(), bytes);
        EXPECT_EQ(f->AsVariant().AsString(), bytes);
        EXPECT_EQ(DS->GetCacheFieldValue(f, 1).AsString(), bytes);
    }
    // Written back through the field, the bytes stay whole.
    DS->Edit();
    // Two leading zero bytes: a length taken from the first zero would store nothing.
    DS->FieldByName("V5")->SetAsString(std::string("\0\0x", 3));
    DS->Post();
    EXPECT_EQ(DS->FieldByName("V5")->AsString(), std::string("\0\0x", 3));
}

// A float field shows the shortest text that reads back to its value: every digit of a wide
// NUMERIC (the record keeps its scaled integer), and of a FLOAT the digits of its four bytes.
TEST_F(FIBDataSetTest, FloatFieldsShowTheShortestTextThatReadsBack) {
    // -9223372036854.775807 has 19 significant digits, more than a double can hold, so matching
    // text shows that it comes from the scaled integer.
    OpenSql("SELECT CAST(-9223372036854.775807 AS NUMERIC(18,6)) AS N, CAST(0.1 AS FLOAT) AS F, "
            "CAST(0.1 AS DOUBLE PRECISION) AS D, CAST(1234567.89 AS NUMERIC(9,2)) AS L FROM RDB$DATABASE");
    // A scaled integer column shows its own digits, more than a double holds.
    const std::vector<std::pair<const char*, const char*>> expected = {
        {"N", "-9223372036854.775807"}, {"F", "0.1"}, {"D", "0.1"}, {"L", "1234567.89"}};
    // All four map to float fields here, yet each shows its value with no extra digits. A FLOAT
    // 0.1 widened to a double would otherwise print many more.
    for (const auto& [name, text] : expected) {
        SCOPED_TRACE(name);
        EXPECT_EQ(DS->FieldByName(name)->DataType(), ftFloat);
        EXPECT_EQ(DS->FieldByName(name)->AsString(), text);
        EXPECT_EQ(DS->FieldByName(name)->DisplayText(), text);
    }
}

// FLAG is a 4-byte INTEGER of the BOOLEAN domain and B a native 1-byte BOOLEAN; both become
// TFIBBooleanField.
TEST_F(FIBDataSetTest, BooleanFieldsOverBooleanAndIntegerColumnsStoreOneOrZeroInTheirWidth) {
    DS->SetCachedUpdates(true);
    DS->UpdateSQL().SetText("UPDATE DEFS SET FLAG = ?FLAG");   // never run: the updates stay cached
    OpenSql("SELECT FLAG, B, SI FROM DEFS");
    // dynamic_cast yields null if either column maps to another field class, which the ASSERT then
    // reports.
    auto* flag = dynamic_cast<TFIBBooleanField*>(DS->FieldByName("FLAG"));
    auto* b = dynamic_cast<TFIBBooleanField*>(DS->FieldByName("B"));
    ASSERT_TRUE(flag && b);
    EXPECT_EQ(flag->DataSize(), 4);
    EXPECT_EQ(b->DataSize(), 1);
    EXPECT_TRUE(flag->AsBoolean());
    EXPECT_EQ(b->AsString(), "True");
    DS->Edit();
    // "F" is accepted as false, and the value read from the cache is the integer 0.
    flag->SetAsString("F");
    b->SetAsBoolean(false);
    DS->Post();
    EXPECT_EQ(DS->GetCacheFieldValue(flag, 1).AsInt64(), 0);   // the column's own value
    EXPECT_EQ(flag->AsInteger(), 0);
    DS->Edit();
    flag->SetAsBoolean(true);
    DS->Post();
    // raw starts at -1, so any of the four bytes left unwritten by GetData would show; reading
    // exactly 1 proves that the whole INTEGER was stored.
    int32_t raw = -1;
    ASSERT_TRUE(flag->GetData(&raw));
    EXPECT_EQ(raw, 1);   // all four bytes written
    EXPECT_EQ(b->AsString(), "False");
}

// The cached update statement only lets Edit happen; Cancel below discards the edits.
TEST_F(FIBDataSetTest, ScaledValuesOutOfRangeRaiseARangeError) {
    DS->SetCachedUpdates(true);
    DS->UpdateSQL().SetText("UPDATE DEFS SET N92 = ?N92");
    OpenSql("SELECT N92, BI, N2 FROM DEFS");
    EXPECT_DOUBLE_EQ(DS->FieldByName("N92")->AsFloat(), 1.25);
    DS->Edit();
    // NUMERIC(9,2) is stored as a scaled 32-bit integer: 21474836.47 is 2147483647, the largest
    // value that fits. One hundredth more overflows and raises.
    DS->FieldByName("N92")->SetAsFloat(21474836.47);
    EXPECT_DOUBLE_EQ(DS->FieldByName("N92")->AsFloat(), 21474836.47);
    EXPECT_NE(ErrorOf([&] { DS->FieldByName("N92")->SetAsFloat(21474836.48); }).find("allowed range"), std::string::npos);
    // -0.004 is -0.4 hundredths, which rounds to zero at two decimals.
    DS->FieldByName("N92")->SetAsFloat(-0.004);
    EXPECT_DOUBLE_EQ(DS->FieldByName("N92")->AsFloat(), 0.0);
    DS->Cancel();
    // 9e17 as a currency needs 9e21 ten-thousandths.
    EXPECT_NE(ErrorOf([&] { DS->FieldByName("BI")->AsCurrency(); }).find("allowed range"), std::string::npos);
    // A currency has four decimals: 12.34 becomes 123400 ten-thousandths. BI's 9e17 has no such
    // room, which is why the call above raises.
    EXPECT_EQ(DS->FieldByName("N2")->AsCurrency().Scaled, 123400);
}

TEST_F(FIBDataSetTest, WideStringFieldHoldsFourByteCharacters) {
    // UTF8 attachment, so the wide field carries four-byte characters.
    Connect("UTF8");
    // VARCHAR(3) counts characters, so three four-byte characters fit.
    OpenSql("SELECT CAST('😀😀😀' AS VARCHAR(3) CHARACTER SET UTF8) AS E, U FROM DEFS");
    EXPECT_EQ(DS->FieldByName("E")->AsString(), "😀😀😀");
    EXPECT_EQ(DS->FieldByName("U")->AsString(), "жук");
    EXPECT_EQ(DS->FieldByName("U")->Size(), 30);
}

// Three field classes are checked here: Boolean text parsing, BCD rounding, and how time text
// handles milliseconds.
TEST_F(FIBDataSetTest, FieldClassesReadAndWriteTheirTexts) {
    DS->SetCachedUpdates(true);
    DS->UpdateSQL().SetText("UPDATE ALLTYPES SET BO = ?BO");   // never run: the updates stay cached
    OpenSql("SELECT BO, TM, N184 FROM ALLTYPES ORDER BY ID");
    auto* bo = dynamic_cast<TFIBBooleanField*>(DS->FieldByName("BO"));
    auto* tm = dynamic_cast<TFIBTimeField*>(DS->FieldByName("TM"));
    auto* n = dynamic_cast<TFIBBCDField*>(DS->FieldByName("N184"));
    ASSERT_TRUE(bo && tm && n);
    // Custom texts for true and false. The cases below show that these are accepted without regard
    // to case, alongside 0/1 and T/F.
    bo->StringTrue = "Yes";
    bo->StringFalse = "No";
    DS->Edit();
    struct Case {
        const char* Text;
        bool Value;
    };
    // The last case leaves the value true, so AsString then gives StringTrue.
    for (const Case& c : {Case{"no", false}, Case{"yes", true}, Case{"0", false}, Case{"T", true}, Case{"F", false}, Case{"1", true}}) {
        bo->SetAsString(c.Text);
        EXPECT_EQ(bo->AsBoolean(), c.Value) << c.Text;
    }
    EXPECT_EQ(bo->AsString(), "Yes");
    // Text that is none of the accepted forms raises rather than being taken as false.
    EXPECT_THROW(bo->SetAsString("maybe"), std::exception);
    // 1.23456 at four decimals gives 1.2346, or 12346 ten-thousandths as a currency.
    n->SetAsString("1.23456");   // four decimals: the fifth rounds half to even
    EXPECT_EQ(n->AsString(), "1.2346");
    EXPECT_EQ(n->AsCurrency().Scaled, 12346);
    // Cancel restores row 1's stored N184 value.
    DS->Cancel();
    EXPECT_EQ(n->AsString(), "-12.3456");
    // Milliseconds display is turned on, yet a time with zero milliseconds still shows only hours,
    // minutes and seconds.
    tm->ShowMsec = true;
    EXPECT_EQ(tm->Text(), "23:59:58");   // no milliseconds: no suffix
}

// Every digit of a scaled number goes through its display and edit formats; without one, a
// currency field shows money for display and the fixed form for editing.
TEST_F(FIBDataSetTest, ScaledNumbersShowTheirDisplayAndEditFormats) {
    // Row 2 holds the extremes: BI 9223372036854775807, N184 99999999999999.9999, N186 -123.456789
    // and N92 -0.01.
    OpenSql("SELECT BI, N184, N186, N92 FROM ALLTYPES WHERE ID = 2");
    struct Case {
        const char* Field;
        const char* DisplayFormat;
        const char* EditFormat;
        bool IsCurrency;
        const char* Display;
        const char* Edit;
    };
    // N184 under "#,##0.00" rounds .9999 up and carries into the integer part, giving
    // 100,000,000,000,000.00, while "0.0000" keeps all four decimals. N186's "0.00;(0.00)" uses
    // the negative section, and with an empty edit format the edit text follows the display
    // format. As the currency rows show, the default settings print money with "$" and negatives
    // in parentheses.
    const Case cases[] = {
        {"BI", "#,##0", "0.0", false, "9,223,372,036,854,775,807", "9,223,372,036,854,775,807"},
        {"BI", "", "", true, "9223372036854775807", "9223372036854775807"},
        {"N184", "#,##0.00", "0.0000", false, "100,000,000,000,000.00", "99999999999999.9999"},
        {"N186", "0.00;(0.00)", "", false, "(123.46)", "(123.46)"},
        {"N186", "", "", true, "($123.46)", "-123.46"},
        {"N184", "", "", true, "$100,000,000,000,000.00", "100000000000000.00"},
        {"N92", "", "", true, "($0.01)", "-0.01"},
        {"N186", "", "", false, "-123.456789", "-123.456789"},
    };
    // A six-decimal NUMERIC is a float field here, so IsCurrency must be set through whichever of
    // the two casts below succeeds.
    ASSERT_EQ(DS->FieldByName("N186")->ClassName(), "TFIBFloatField");   // six decimals: a double
    for (const Case& c : cases) {
        auto* field = dynamic_cast<TNumericField*>(DS->FieldByName(c.Field));
        ASSERT_TRUE(field) << c.Field;
        field->DisplayFormat = c.DisplayFormat;
        field->EditFormat = c.EditFormat;
        if (auto* bcd = dynamic_cast<TBCDField*>(field)) bcd->IsCurrency = c.IsCurrency;
        if (auto* number = dynamic_cast<TFloatField*>(field)) number->IsCurrency = c.IsCurrency;
        EXPECT_EQ(field->DisplayText(), c.Display) << c.Field << " " << c.DisplayFormat;
        EXPECT_EQ(field->Text(), c.Edit) << c.Field << " " << c.DisplayFormat;
    }
    // NegCurrFormat 8 puts the minus sign in front and the currency string after the number, as
    // the expectation below shows.
    FormatSettings.NegCurrFormat = 8;
    FormatSettings.CurrencyString = "EUR";
    const std::string euro = DS->FieldByName("N92")->DisplayText();
    // Global format settings are reset so that later tests read the defaults.
    FormatSettings = TFormatSettings{};
    EXPECT_EQ(euro, "-0.01 EUR");

    // A framework BCD field's value is taken whole, through its text: its variant, a currency,
    // holds neither 19 digits nor more than four decimals.
    test::TVectorDataSet source;
    source.Columns = {{"B", ftBCD}};
    source.Source = {{Variant("-9223372036854775807")}, {Variant("1.23456")}};
    source.Open();
    TField* from = source.FieldByName("B");
    ASSERT_EQ(from->ClassName(), "TBCDField");
    DS->Close();
    // Cached updates let Edit and Assign work without reaching the server; Cancel then drops the
    // changes.
    DS->SetCachedUpdates(true);
    DS->UpdateSQL().SetText("UPDATE ALLTYPES SET BI = ?BI");   // never run: the updates stay cached
    DS->Open();
    DS->Edit();
    // All 19 digits arrive, which a currency variant could not carry.
    DS->FieldByName("BI")->Assign(from);
    EXPECT_EQ(DS->FieldByName("BI")->AsString(), "-9223372036854775807");
    source.Next();
    // The second source row's 1.23456 is rounded to N184's four decimals, giving 1.2346.
    DS->FieldByName("N184")->Assign(from);
    EXPECT_EQ(DS->FieldByName("N184")->AsString(), "1.2346");
    DS->Cancel();
}

// A client blob field's body is the program's: the data set's OnFillClientBlob fills it once a
// record; an empty body is null; a handler that closes the data set stops the read.
TEST_F(FIBDataSetTest, ClientBlobFieldsAreFilledByTheirHandler) {
    // fills counts handler calls. The handler writes a body only for ID 1, so row 2's client blob
    // stays empty and reads as null.
    int fills = 0;
    DS->OnFillClientBlob = [&](TFIBCustomDataSet* D, TFIBBlobField* F, TFIBBlobStream* S) {
        ++fills;
        const int id = D->FieldByName("ID")->AsInteger();
        const std::string body = F->FieldName() + " of " + std::to_string(id);
        if (id == 1) S->Write(body.data(), static_cast<int64_t>(body.size()));
    };
    OpenSql("SELECT ID, CAST(NULL AS BLOB SUB_TYPE BINARY) AS PHOTO FROM BLOBS ORDER BY ID");
    auto* photo = dynamic_cast<TFIBBlobField*>(DS->FieldByName("PHOTO"));
    ASSERT_TRUE(photo);
    // Set after Open on the field the data set created, which turns the blob field into one that
    // OnFillClientBlob fills.
    photo->IsClientField = true;
    EXPECT_FALSE(photo->IsNull());
    EXPECT_EQ(photo->AsString(), "PHOTO of 1");
    EXPECT_TRUE(photo->ReadOnly());
    // Moving on triggers the handler for row 2, which writes nothing.
    DS->Next();
    EXPECT_TRUE(photo->IsNull());
    EXPECT_TRUE(photo->AsVariant().IsNull());
    DS->First();
    EXPECT_EQ(photo->AsString(), "PHOTO of 1");
    // Returning to row 1 reuses its filled body, so the handler ran exactly once per record.
    EXPECT_EQ(fills, 2);   // the body stays with its record

    DS->Close();
    // A handler that closes the data set while the body is read.
    DS->OnFillClientBlob = [](TFIBCustomDataSet* D, TFIBBlobField*, TFIBBlobStream*) { D->Close(); };
    DS->Open();
    photo = dynamic_cast<TFIBBlobField*>(DS->FieldByName("PHOTO"));
    ASSERT_TRUE(photo);
    photo->IsClientField = true;
    // Reading the size triggers the fill; the error names the handler, and the data set is left
    // closed.
    EXPECT_NE(ErrorOf([&] { photo->BlobSize(); }).find("OnFillClientBlob"), std::string::npos);
    EXPECT_FALSE(DS->Active());
}

// OnValidate reads the value being assigned; one that raises keeps the old value, and the data
// set cannot be closed under it (the close would free the record and the field being written).
TEST_F(FIBDataSetTest, OnValidateSeesTheNewValueAndMayRefuseIt) {
    // The cached update statement only lets Edit happen; the data set is closed at the end without
    // posting.
    DS->SetCachedUpdates(true);
    DS->UpdateSQL().SetText("UPDATE STRS SET S2 = ?S2");   // never run
    OpenSql("SELECT S1, S2 FROM STRS");
    TField* s2 = DS->FieldByName("S2");
    std::string seen;
    // The handler reads the field itself and sees the value being assigned; throwing refuses that
    // value.
    s2->OnValidate = [&](TField* F) {
        seen = F->AsString();
        if (seen == "bad") throw EDatabaseError("refused");
    };
    DS->Edit();
    s2->SetAsString("new");
    EXPECT_EQ(seen, "new");
    // The refused assignment leaves the previous value, "new", in place.
    EXPECT_EQ(ErrorOf([&] { s2->SetAsString("bad"); }), "refused");
    EXPECT_EQ(s2->AsString(), "new");
    // Closing from inside OnValidate is refused with its own error, and the data set and value
    // stay as they were.
    s2->OnValidate = [&](TField*) { DS->Close(); };
    EXPECT_EQ(ErrorOf([&] { s2->SetAsString("gone"); }),
              "Cannot close Form1.DS while the OnValidate handler of field S2 runs");
    EXPECT_TRUE(DS->Active());
    EXPECT_EQ(s2->AsString(), "new");
    s2->OnValidate = nullptr;
    DS->Close();
}

TEST_F(FIBDataSetTest, FetchAllRunsBeforeTheAfterOpenListenersAndAfterThePublishedEvent) {
    // poFetchAll makes Open read every row; the two counters record when this happens relative to
    // the two notifications.
    DS->SetOptions(DS->Options() | SetOf<TpFIBDsOptions>(poFetchAll));
    int atAfterOpen = -1;
    int atListener = -1;
    // The published AfterOpen event runs before the fetch-all, when one row is cached.
    DS->AfterOpen = [&](TDataSet*) { atAfterOpen = DS->CachedRecordCount(); };
    // A TObject subclass, so a member function can be registered as a TMethod listener.
    struct Listener : TObject {
        TFIBDataSet* DataSet = nullptr;
        int* Seen = nullptr;
        void Opened(TObject*) { *Seen = DataSet->CachedRecordCount(); }
    } listener;
    listener.DataSet = DS.get();
    listener.Seen = &atListener;
    DS->AfterOpenListeners().Add(TMethod<TObject*>(&listener, &Listener::Opened));
    OpenSql("SELECT ID FROM T5000 WHERE ID <= 50");
    // 1 row at AfterOpen, and all 50 rows with ID up to 50 by the time the listeners run.
    EXPECT_EQ(atAfterOpen, 1);
    EXPECT_EQ(atListener, 50);
    EXPECT_EQ(DS->FieldByName("ID")->AsInteger(), 1);   // the cursor is back on the first row
}

// --- Blobs --------------------------------------------------------------------------------------

TEST_F(FIBDataSetTest, AHundredKilobyteTextBlobReadsBackByteEqualAndANullBlobMakesNoStream) {
    // Row 1 holds the 100 KB body written by SetUpTestSuite, and row 2 a null blob.
    OpenSql("SELECT ID, MEMO FROM BLOBS ORDER BY ID");
    TField* memo = DS->FieldByName("MEMO");
    // A text blob column maps to the memo field class.
    EXPECT_EQ(memo->ClassName(), "TFIBMemoField");
    EXPECT_EQ(memo->AsString(), *Body);
    DS->Next();
    EXPECT_TRUE(memo->IsNull());
    // A stream is still created for the null blob, but it wraps no server blob stream.
    std::unique_ptr<TStream> stream = DS->CreateBlobStream(memo, bmRead);
    auto* ds = dynamic_cast<TFIBDSBlobStream*>(stream.get());
    ASSERT_TRUE(ds);
    EXPECT_EQ(ds->BlobStream(), nullptr);
    EXPECT_EQ(memo->AsString(), "");
    char byte;
    // Reading from it yields zero bytes rather than an error.
    EXPECT_EQ(stream->Read(&byte, 1), 0);
    // Writing requires the data set to be in an edit state.
    EXPECT_NE(ErrorOf([&] { stream->Write("x", 1); }).find("Not editing."), std::string::npos);
}

TEST_F(FIBDataSetTest, ABlobWrittenUnderCachedUpdatesKeepsItsNewBodyInTheRecord) {
    // The update statement only lets Edit and Post happen; the row stays pending in the cache.
    DS->SetCachedUpdates(true);
    DS->UpdateSQL().SetText("UPDATE BLOBS SET MEMO = ?MEMO WHERE ID = ?ID");   // never run
    OpenSql("SELECT ID, MEMO FROM BLOBS ORDER BY ID");
    TField* memo = DS->FieldByName("MEMO");
    // Row 2 is the one whose MEMO was null.
    DS->Next();
    DS->Edit();
    // The new body replaces the null in the cached record.
    memo->SetAsString("a new body");
    DS->Post();
    // Moving away and back shows that each record keeps its own body: row 1 still has the original
    // 100 KB.
    DS->First();
    EXPECT_EQ(memo->AsString(), *Body);
    DS->Next();
    EXPECT_EQ(memo->AsString(), "a new body");
    EXPECT_FALSE(memo->IsNull());
    // The edit was posted to the cache but not applied, so updates remain pending.
    EXPECT_TRUE(DS->UpdatesPending());
}

TEST_F(FIBDataSetTest, AnEmptyTextBecomesNullUnlessTheColumnDefaultsToTheEmptyTextAndIsNotNull) {
    // STRS's three columns differ only in nullability and default; the update statement only lets
    // Edit happen.
    DS->SetCachedUpdates(true);
    DS->UpdateSQL().SetText("UPDATE STRS SET S1 = ?S1");   // never run
    OpenSql("SELECT S1, S2, S3 FROM STRS");
    DS->Edit();
    // All three fields receive the empty text in the same edit.
    for (const char* name : {"S1", "S2", "S3"}) DS->FieldByName(name)->SetAsString("");
    DS->Post();
    EXPECT_FALSE(DS->FieldDescr(DS->FieldByName("S1"))->Nullable);   // as the server described it
    // S1 is NOT NULL with the empty text as its default, so it keeps "". S2 and S3 become null.
    EXPECT_FALSE(DS->FieldByName("S1")->IsNull());
    EXPECT_EQ(DS->FieldByName("S1")->AsString(), "");
    EXPECT_TRUE(DS->FieldByName("S2")->IsNull());   // a default of its own
    EXPECT_TRUE(DS->FieldByName("S3")->IsNull());   // no default
}

TEST_F(FIBDataSetTest, BlobsStayReadableAfterTheTransactionOfCachedRowsEnded) {
    // With cached updates, Open fetches every row, blob bodies included, before the transaction
    // ends.
    DS->SetCachedUpdates(true);
    OpenSql("SELECT ID, MEMO FROM BLOBS ORDER BY ID");
    // The hard commit ends the transaction, but the cached data set stays open.
    Transaction.Commit();
    ASSERT_TRUE(DS->Active());
    // The 100 KB body is still readable afterwards.
    EXPECT_EQ(DS->FieldByName("MEMO")->AsString(), *Body);
    EXPECT_FALSE(Transaction.Active());   // the load's own transaction ended with it
}

// Texts pass unchanged both ways, also in place.
TEST_F(FIBDataSetTest, TranslateCopiesTheTextUnchanged) {
    // Fifteen 'x' characters plus the terminator fill the 16 bytes, so any stray write would show.
    char dest[16] = "xxxxxxxxxxxxxxx";
    // A null source gives length 0 and leaves the destination untouched.
    EXPECT_EQ(DS->Translate(nullptr, dest, true), 0);
    EXPECT_STREQ(dest, "xxxxxxxxxxxxxxx");
    // The return value is the byte length: 'G', 'r', the four escaped bytes and 'e' make 7.
    EXPECT_EQ(DS->Translate("Gr\xC3\xBC\xC3\x9F" "e", dest, false), 7);
    EXPECT_STREQ(dest, "Gr\xC3\xBC\xC3\x9F" "e");
    // Source and destination are the same buffer: the copy is done in place.
    EXPECT_EQ(DS->Translate(dest, dest, true), 7);
    EXPECT_STREQ(dest, "Gr\xC3\xBC\xC3\x9F" "e");
    // An empty source writes an empty string and returns 0.
    EXPECT_EQ(DS->Translate("", dest, true), 0);
    EXPECT_STREQ(dest, "");
}

// With a blob cache limit only that many recently read bodies stay in memory: reading one more
// frees the oldest, which loads again from the server when it is read next.
TEST_F(FIBDataSetTest, TheBlobCacheLimitFreesTheOldestBodyAndItLoadsAgain) {
    // Two runs: a limit of 2 bodies, then 0, under which every read body stays loaded.
    for (const int limit : {2, 0}) {
        // The limit is set before each Open.
        DS->CacheModelOptions().BlobCacheLimit = limit;
        OpenSql("SELECT ID, MEMO FROM MEMOS ORDER BY ID");
        TField* memo = DS->FieldByName("MEMO");
        std::vector<TFIBBlobStream*> streams;
        for (const char* body : {"one", "two", "three"}) {
            // Each row's stream is read once; the underlying blob streams are kept so that their
            // load state can be checked after the cursor has moved on.
            std::unique_ptr<TStream> stream = DS->CreateBlobStream(memo, bmRead);
            auto* ds = dynamic_cast<TFIBDSBlobStream*>(stream.get());
            ASSERT_TRUE(ds && ds->BlobStream());
            EXPECT_EQ(ds->BlobStream()->GetAsString(), body);
            streams.push_back(ds->BlobStream());
            DS->Next();
        }
        // With a limit of 2, reading the third body frees the first one read.
        EXPECT_EQ(streams[0]->Loaded(), limit == 0) << limit;
        EXPECT_TRUE(streams[1]->Loaded());
        EXPECT_TRUE(streams[2]->Loaded());
        // Going back reloads "one" from the server; with a limit of 2, that makes row 2's body the
        // oldest of the three, and it is freed.
        DS->First();
        EXPECT_EQ(memo->AsString(), "one");
        EXPECT_EQ(streams[1]->Loaded(), limit == 0);   // with the limit now the oldest of three
        DS->Close();
    }
}

// A blob's swap identity is its table, column and the values of the table's whole primary key,
// in the key's order; only with blob swapping on and a key fully in the data set.
TEST_F(FIBDataSetTest, TheBlobSwapKeyNeedsSwappingAndTheWholePrimaryKey) {
    // Each case states whether a swap key must be found and, if so, the table and the key values
    // as text.
    struct Case {
        bool Swapping;
        const char* Sql;
        bool Found;
        const char* Table;
        std::vector<std::string> Keys;
    };
    // PAIRS is selected as B, MEMO, A, but the keys come back in primary-key order A, B: {"7",
    // "x"}. With only A selected, or no key column selected at all, no key is found, and none is
    // found with swapping off.
    const Case cases[] = {
        {false, "SELECT ID, MEMO FROM MEMOS", false, "", {}},
        {true, "SELECT ID, MEMO FROM MEMOS", true, "MEMOS", {"1"}},
        {true, "SELECT B, MEMO, A FROM PAIRS", true, "PAIRS", {"7", "x"}},
        {true, "SELECT A, MEMO FROM PAIRS", false, "", {}},
        {true, "SELECT MEMO FROM MEMOS", false, "", {}},
    };
    for (const Case& c : cases) {
        // Swapping is switched per case on the shared database, and reset after the loop so other
        // tests see it off.
        Database.BlobSwapSupport().Active = c.Swapping;
        Database.BlobSwapSupport().SwapDir = ::testing::TempDir();
        OpenSql(c.Sql);
        std::string table, column;
        std::vector<Variant> keys;
        // The swap key is computed for the MEMO field of the current record (row 1 of each table).
        EXPECT_EQ(DS->GetBlobSwapKey(DS->FieldByName("MEMO"), table, column, keys), c.Found) << c.Sql;
        if (c.Found) {
            EXPECT_EQ(table, c.Table);
            EXPECT_EQ(column, "MEMO");
            std::vector<std::string> texts;
            for (const Variant& k : keys) texts.push_back(VarToStr(k));
            EXPECT_EQ(texts, c.Keys) << c.Sql;
        }
        DS->Close();
    }
    Database.BlobSwapSupport().Active = false;
}

// --- Origins and keys -------------------------------------------------------------------------

TEST_F(FIBDataSetTest, TheOrderByIsReadAsFieldsOrNotAtAll) {
    // SortFields is an array with one row per ordered field: its name and a flag, true for
    // ascending.
    struct Case {
        const char* Order;
        std::vector<std::string> Fields;   // empty: no field order
    };
    // "T.ID" and position 1 both resolve to the alias NUM; a bare ID resolves to the column's
    // alias as well. An expression such as "ID + 1" gives no field order at all.
    const Case cases[] = {
        {"ORDER BY T.ID DESC", {"NUM:0"}},
        {"ORDER BY NAME, 1", {"NAME:1", "NUM:1"}},
        {"ORDER BY ID", {"NUM:1"}},               // the column's own name
        {"ORDER BY ID + 1", {}},
    };
    for (const Case& c : cases) {
        // The same select is paired with each ORDER BY in turn.
        OpenSql(std::string("SELECT T.ID AS NUM, T.NAME FROM T5000 T ") + c.Order);
        std::vector<std::string> fields;
        const Variant& sort = DS->SortFields();
        // With no field order, SortFields is not an array and the list stays empty.
        if (sort.IsArray())
            for (int i = sort.LowBound(1); i <= sort.HighBound(1); ++i)
                fields.push_back(VarToStr(sort.GetElement({i, 0})) + ":" + (sort.GetElement({i, 1}).AsBoolean() ? "1" : "0"));
        EXPECT_EQ(fields, c.Fields) << c.Order;
        DS->Close();
    }
}

TEST_F(FIBDataSetTest, OriginsAndKeyFieldsFollowTableAndColumn) {
    // NUM is an alias of T5000.ID, so its origin names the table and column rather than the field.
    OpenSql("SELECT T.ID AS NUM, T.NAME FROM T5000 T");
    EXPECT_EQ(DS->FieldByName("NUM")->Origin(), "T5000.ID");
    EXPECT_EQ(DS->FindFieldByOrigin("T5000", "ID"), DS->FieldByName("NUM"));
    // The lookup is case-sensitive: lower-case names find nothing.
    EXPECT_EQ(DS->FindFieldByOrigin("t5000", "id"), nullptr);   // dialect 3 keeps case
    EXPECT_EQ(DS->FindFieldByFullName("T5000.NAME"), DS->FieldByName("NAME"));
    // false gives the data set's field names for the table's key, and true gives the column names.
    EXPECT_EQ(DS->GetTableKeyFields("T5000", false), "NUM");
    EXPECT_EQ(DS->GetTableKeyFields("T5000", true), "ID");
    EXPECT_EQ(DS->GetTableKeyFields("BLOBS", true), "");   // its key column is not selected
    DS->Close();
    // With forClientFieldName, the origin is the field's own name instead of table.column.
    DS->FieldOriginRule = forClientFieldName;
    OpenSql("SELECT T.ID AS NUM FROM T5000 T");
    EXPECT_EQ(DS->FieldByName("NUM")->Origin(), "NUM");
}

// --- Every type under three connection character sets, against isql ------------------------

struct ColumnCase {
    // Column of ALLTYPES to read, used both in isql's script and as the field name.
    const char* Name;
    // Text of CHAR columns is trimmed (poTrimCharFields); floating numbers are compared as
    // numbers (the server writes more digits than the fields' text); Booleans without case.
    enum { Exact, Number, NoCase, Trimmed } Compare;
};

// For each of three attachment character sets, every ALLTYPES column read through the data set
// must match the text isql prints for it.
TEST_F(FIBDataSetTest, EveryTypeReadsAsIsqlShowsItUnderThreeCharacterSets) {
    // Each column gets the comparison its text needs; the Number columns are the ones whose server
    // text carries more digits than the field's text.
    const ColumnCase columns[] = {
        {"SI", ColumnCase::Exact},  {"I", ColumnCase::Exact},     {"BI", ColumnCase::Exact},   {"N92", ColumnCase::Number},
        {"N184", ColumnCase::Exact}, {"N186", ColumnCase::Number}, {"DP", ColumnCase::Number},  {"FL", ColumnCase::Number},
        {"DT", ColumnCase::Exact},  {"TM", ColumnCase::Exact},    {"TS", ColumnCase::Exact},   {"C", ColumnCase::Trimmed},
        {"V", ColumnCase::Exact},   {"VU", ColumnCase::Exact},    {"VW", ColumnCase::Exact},   {"BO", ColumnCase::NoCase},
    };
    // Dates and times are formatted as the server writes them; the saved settings are restored
    // after the loop.
    const TFormatSettings saved = FormatSettings;
    FormatSettings.ShortDateFormat = "yyyy-mm-dd";
    FormatSettings.DateSeparator = '-';
    FormatSettings.LongTimeFormat = "hh:nn:ss";
    for (const char* charSet : {"NONE", "UTF8", "WIN1252"}) {
        // isql's rows, each value as the server writes it as text.
        std::string script = "SET LIST OFF;\nSET HEADING OFF;\n";
        // One SELECT per column, each returning three rows ordered by ID. isql's output therefore
        // lists values column by column, three per column.
        for (const ColumnCase& c : columns)
            script += std::string("SELECT '<<' || COALESCE(CAST(") + c.Name + " AS VARCHAR(60)), '<null>') || '>>' FROM ALLTYPES ORDER BY ID;\n";
        std::string out;
        // Connect and then Close leave the fixture detached while isql runs.
        Connect(charSet);
        Database.Close();
        // isql runs under the same character set as the data set will use, so both sides
        // transliterate alike.
        ASSERT_EQ(test::RunIsqlScript(Db->Dir(), std::string("-q -ch ") + charSet + " -user SYSDBA '" + Db->Path() + "'", script, out), 0)
            << out;
        // Marked extracts the text between the markers, in output order.
        const std::vector<std::string> expected = test::Marked(out);
        Connect(charSet);
        std::string select = "SELECT ";
        // A comma follows every column but the last; the last one is recognised by comparing
        // addresses with the array's final element.
        for (const ColumnCase& c : columns) select += std::string(c.Name) + (&c == &columns[std::size(columns) - 1] ? "" : ", ");
        OpenSql(select + " FROM ALLTYPES ORDER BY ID");
        // 16 columns × 3 rows, with slot c*3 + row matching isql's column-major order.
        std::vector<std::string> rows(std::size(columns) * 3);
        for (int row = 0; !DS->Eof(); DS->Next(), ++row)
            for (size_t c = 0; c < std::size(columns); ++c) {
                TField* f = DS->FieldByName(columns[c].Name);
                // Null fields produce the same "<null>" text that COALESCE gives on the server
                // side.
                rows[c * 3 + static_cast<size_t>(row)] = f->IsNull() ? "<null>" : f->AsString();
            }
        ASSERT_EQ(expected.size(), rows.size()) << charSet << "\n" << out;
        for (size_t i = 0; i < rows.size(); ++i) {
            const ColumnCase& c = columns[i / 3];
            std::string want = expected[i];
            // The server writes times to a ten-thousandth; the fields hold milliseconds.
            if (want.size() > 5 && want.compare(want.size() - 5, 5, ".0000") == 0) want.resize(want.size() - 5);
            // A null Number value skips the float compare and falls through to the exact compare
            // of "<null>".
            if (c.Compare == ColumnCase::Number && want != "<null>")
                EXPECT_DOUBLE_EQ(StrToFloat(rows[i]), StrToFloat(want)) << charSet << " " << c.Name << " row " << i % 3 + 1;
            else if (c.Compare == ColumnCase::Trimmed)
                EXPECT_EQ(rows[i], TrimRight(want)) << charSet << " " << c.Name << " row " << i % 3 + 1;
            else if (c.Compare == ColumnCase::NoCase)
                EXPECT_TRUE(SameText(rows[i], want)) << charSet << " " << c.Name << ": " << rows[i] << " vs " << want;
            else
                EXPECT_EQ(rows[i], want) << charSet << " " << c.Name << " row " << i % 3 + 1;
        }
    }
    // Restores the format settings that were saved before the loop.
    FormatSettings = saved;
}

} // namespace
} // namespace qnl
