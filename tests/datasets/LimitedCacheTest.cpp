// The limited cache model against real Firebird 3: walks forward and backward through 250 rows
// with at most 100 held visit exactly isql's order for ORDER BYs over nullable columns of several
// types, a bookmark is found again after its row left the window, and the locate by SELECT
// takes its keys as values, never as SQL.
#include "datasets/pFIBDataSet.h"

#include "DataSetKit.h"
#include "client/fib.h"
#include "platform/VariantConv.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace qnl {
namespace {

constexpr int CacheRows = 250;

// Nullable sort columns full of NULLs and ties; ID breaks them. A column's name holds a double
// quote.
std::string LimitedCacheDdl() {
    std::string ddl = "CREATE TABLE W (ID INTEGER NOT NULL PRIMARY KEY, I INTEGER, N NUMERIC(18,4), D DATE,\n"
                      "  V VARCHAR(12), B BOOLEAN, T TIME, \"q\"\"t\" INTEGER);\n";
    uint32_t seed = 4711;
    auto next = [&](uint32_t Range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % Range;
    };
    const char* const words[] = {"O'Brien", "alpha", "Beta", "", "x", "x' or '1'='1"};
    for (int id = 1; id <= CacheRows; ++id) {
        auto value = [&](const std::string& Text) { return next(5) == 0 ? std::string("NULL") : Text; };
        const int k = static_cast<int>(next(9)) - 4;
        const std::string word = words[next(5)];   // the injection text is never stored
        std::string quoted;
        for (char c : word) quoted += c == '\'' ? std::string("''") : std::string(1, c);
        ddl += "INSERT INTO W VALUES (" + std::to_string(id) + ", " + value(std::to_string(k)) + ", " +
               value(std::to_string(k * 1234567) + ".5678") + ", " +
               value("'" + std::to_string(1 + next(3) * 700) + "-0" + std::to_string(1 + next(9)) + "-01'") + ", " +
               value("'" + quoted + "'") + ", " + value(next(2) ? "TRUE" : "FALSE") + ", " +
               value("'1" + std::to_string(next(3)) + ":00:00." + std::to_string(1000 + next(9000)) + "'") + ", " +
               std::to_string(id % 7) + ");\n";
    }
    return ddl + "COMMIT;\n";
}

class LimitedCacheTest : public test::DataSetKit {
protected:
    void TearDown() override {
        DS.reset();
        DataSetKit::TearDown();
    }
    void OpenLimited(const std::string& Select) {
        DS = NewDataSet("DS");
        DS->SetUpdateTransaction(&Transaction);
        DS->SetSelectSQL(Select);
        DS->CacheModelOptions().SetBufferChunks(100);
        DS->CacheModelOptions().SetCacheModelKind(cmkLimitedBufferSize);
        DS->Open();
    }
    int Id() { return DS->FieldByName("ID")->AsInteger(); }
    // The window never holds more than BufferChunks rows.
    void ExpectWindowBounded(const std::string& Where) {
        EXPECT_LE(DS->RecordCount(), 100) << Where;
        EXPECT_LE(DS->WindowLast() - DS->WindowFirst() + 1, 100) << Where;
    }
    // isql's values of Label over the rows of Table in Order.
    std::vector<int> IsqlOrder(const std::string& Label, const std::string& Table, const std::string& Order) {
        std::vector<int> values;
        for (const std::string& r : IsqlRows("SELECT '<<' || " + Label + " || '>>' FROM " + Table + " ORDER BY " + Order))
            values.push_back(std::stoi(r));
        return values;
    }
    // Walks the open data set forward, back from its end, forward again, from Last back and
    // forward after it: each walk turns at an end of the window, where the rows beyond it come
    // through the statements that continue after (or before) the row at its edge. Each must
    // give Expected (the values of Label), holding no more than the window.
    void ExpectWalks(const std::vector<int>& Expected, const std::string& Label, const std::string& What) {
        const std::vector<int> reversed(Expected.rbegin(), Expected.rend());
        auto walk = [&](bool Forward) {
            std::vector<int> values;
            while (Forward ? !DS->Eof() : !DS->Bof()) {
                values.push_back(DS->FieldByName(Label)->AsInteger());
                ExpectWindowBounded(What);
                if (Forward) DS->Next();
                else DS->Prior();
            }
            return values;
        };
        DS->First();
        EXPECT_EQ(walk(true), Expected) << What << ": forward";
        EXPECT_EQ(walk(false), reversed) << What << ": back from the end";
        EXPECT_EQ(walk(true), Expected) << What << ": forward from the start";
        DS->Last();
        EXPECT_EQ(walk(false), reversed) << What << ": Last, then back";
        EXPECT_EQ(walk(true), Expected) << What << ": forward after Last";
        DS->First();
        if (!Expected.empty()) {
            EXPECT_EQ(DS->FieldByName(Label)->AsInteger(), Expected.front()) << What;
        }
    }

    std::unique_ptr<TpFIBDataSet> DS;
};

TEST_F(LimitedCacheTest, WalksVisitIsqlsOrderHoldingOnlyTheWindow) {
    const struct {
        const char* Order;
        const char* IsqlOrder;
    } orders[] = {
        {"I, ID", "I, ID"}, {"N DESC, ID", "N DESC, ID"}, {"D, ID DESC", "D, ID DESC"}, {"V DESC, ID", "V DESC, ID"},
        {"B, I DESC, ID", "B, I DESC, ID"}, {"I NULLS LAST, ID", "I NULLS LAST, ID"},
        {"V, N DESC NULLS FIRST, ID", "V, N DESC NULLS FIRST, ID"}, {"B DESC, D, V, ID", "B DESC, D, V, ID"},
        {"T DESC, ID", "T DESC, ID"},
        // Orders that leave rows tied: the primary key completes them.
        {"I", "I, ID"}, {"B DESC, V", "B DESC, V, ID"},
        // A name with a double quote inside, plain, qualified and by its number.
        {"\"q\"\"t\" DESC", "\"q\"\"t\" DESC, ID"}, {"W.\"q\"\"t\", I", "\"q\"\"t\", I, ID"},
        {"8, ID DESC", "\"q\"\"t\", ID DESC"},
    };
    OpenDatabase(LimitedCacheDdl());
    std::vector<std::vector<int>> expected;
    for (const auto& order : orders) {
        expected.push_back(IsqlOrder("ID", "W", order.IsqlOrder));
        ASSERT_EQ(expected.back().size(), static_cast<size_t>(CacheRows)) << order.IsqlOrder;
    }
    Attach();
    for (size_t c = 0; c < std::size(orders); ++c) {
        OpenLimited(std::string("SELECT ID, I, N, D, V, B, T, \"q\"\"t\" FROM W ORDER BY ") + orders[c].Order);
        ExpectWalks(expected[c], "ID", orders[c].Order);
        DS.reset();
    }
}

// Text under collations where distinct values compare equal ('a' and 'A', 'a' and 'á') while
// the server's ORDER BY still puts them apart, and under the character set's own collation
// (TB) where they do not; a primary key that is not selected; a column named with a double
// quote in it.
const char* const CollatedScript = R"(SET NAMES UTF8;
CREATE DATABASE 'test.fdb' USER 'SYSDBA' DEFAULT CHARACTER SET UTF8;
CREATE TABLE C (ID INTEGER NOT NULL PRIMARY KEY,
  TX VARCHAR(10) CHARACTER SET UTF8 COLLATE UNICODE_CI,
  TA VARCHAR(10) CHARACTER SET UTF8 COLLATE UNICODE_CI_AI,
  TP VARCHAR(10) CHARACTER SET ISO8859_1 COLLATE PT_BR,
  TE CHAR(4) CHARACTER SET ISO8859_1 COLLATE ES_ES_CI_AI,
  TW VARCHAR(10) CHARACTER SET WIN1252 COLLATE WIN_PTBR,
  BG INTEGER, N INTEGER NOT NULL, "q""t" INTEGER, TB VARCHAR(10));
SET TERM ^;
EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN
  WHILE (I <= 300) DO BEGIN
    INSERT INTO C VALUES (:I, IIF(MOD(:I, 2) = 0, 'a', 'A'),
      DECODE(MOD(:I * 7, 9), 0, 'a', 1, 'A', 2, 'á', 3, 'Á', 4, 'ä', 5, 'b', 6, 'B', 7, NULL, 'à'),
      DECODE(MOD(:I * 5, 11), 0, 'a', 1, 'A', 2, 'á', 3, 'Á', 4, 'ç', 5, 'C', 6, 'c', 7, 'ab', 8, 'a-b', 9, NULL, 'Ä'),
      DECODE(MOD(:I * 3, 7), 0, 'n', 1, 'N', 2, 'ñ', 3, 'Ñ ', 4, NULL, 5, 'o', 'ó'),
      DECODE(MOD(:I * 11, 6), 0, 'e', 1, 'E', 2, 'é', 3, 'É', 4, 'ê', 'f'),
      MOD(:I * 13, 5), 1000 - :I, MOD(:I, 3), DECODE(MOD(:I * 7, 5), 0, 'a', 1, 'A', 2, 'á', 3, NULL, 'a '));
    I = I + 1;
  END
END^
SET TERM ;^
COMMIT;
)";

TEST_F(LimitedCacheTest, WalksUnderCollationsAndWithoutTheKeyVisitIsqlsOrder) {
    const struct {
        const char* Select;   // FROM C ORDER BY ...
        const char* Label;    // a column that names each row
        const char* IsqlOrder;
        const char* IsqlSelect = nullptr;   // in place of the order, a statement giving the labels
    } cases[] = {
        {"SELECT ID, TX FROM C ORDER BY TX", "ID", "TX, ID"},
        {"SELECT ID, TA, TP FROM C ORDER BY TA DESC, TP", "ID", "TA DESC, TP, ID"},
        {"SELECT ID, TP FROM C ORDER BY TP NULLS LAST", "ID", "TP NULLS LAST, ID"},
        {"SELECT ID, TE, TX FROM C ORDER BY TE DESC NULLS FIRST, TX", "ID", "TE DESC NULLS FIRST, TX, ID"},
        {"SELECT ID, TW FROM C ORDER BY TW DESC", "ID", "TW DESC, ID"},
        // The character set's own collation compares by the bytes, beside one that does not.
        {"SELECT ID, TB FROM C ORDER BY TB DESC", "ID", "TB DESC, ID"},
        {"SELECT TB, TX, N FROM C ORDER BY TB NULLS LAST, TX", "N", "TB NULLS LAST, TX, RDB$DB_KEY"},
        // No key in the select list: the row's own key completes the order.
        {"SELECT BG, N FROM C ORDER BY BG", "N", "BG, RDB$DB_KEY"},
        {"SELECT TX, N FROM C ORDER BY TX DESC", "N", "TX DESC, RDB$DB_KEY"},
        {"SELECT * FROM C ORDER BY TA", "N", "TA, ID"},
        {"SELECT BG, N FROM C WHERE BG IS DISTINCT FROM 7 ORDER BY BG", "N", "BG, RDB$DB_KEY"},
        // The rows of a SELECT DISTINCT ordered by all its fields need no key. Its order puts
        // values equal under the collation together, whatever their case.
        {"SELECT DISTINCT N, BG FROM C ORDER BY BG, N", "N", "BG, N"},
        {"SELECT DISTINCT TX, N FROM C ORDER BY TX DESC, N", "N", "",
         "SELECT DISTINCT TX, N, '<<' || N || '>>' FROM C ORDER BY TX DESC, N"},
        // A quoted name with a double quote inside.
        {"SELECT ID, \"q\"\"t\" FROM C ORDER BY \"q\"\"t\" DESC", "ID", "\"q\"\"t\" DESC, ID"},
    };
    OpenDatabase(test::CompleteScript{CollatedScript}, "");
    std::vector<std::vector<int>> expected;
    for (const auto& c : cases) {
        if (c.IsqlSelect) {
            expected.emplace_back();
            for (const std::string& r : IsqlRows(c.IsqlSelect)) expected.back().push_back(std::stoi(r));
        } else {
            expected.push_back(IsqlOrder(c.Label, "C", c.IsqlOrder));
        }
        ASSERT_EQ(expected.back().size(), 300u) << c.Select;
    }
    Attach();
    for (size_t i = 0; i < std::size(cases); ++i) {
        OpenLimited(cases[i].Select);
        ExpectWalks(expected[i], cases[i].Label, cases[i].Select);
        DS.reset();
    }
}

TEST_F(LimitedCacheTest, BookmarksLocatesAndEditsKeepACollatedOrder) {
    OpenDatabase(test::CompleteScript{CollatedScript}, "");
    const std::vector<int> byN = IsqlOrder("N", "C", "TX DESC, RDB$DB_KEY");
    Attach();
    // The row key carried in place of a key not selected finds a bookmarked row again.
    OpenLimited("SELECT TX, N, BG FROM C ORDER BY TX DESC");
    auto n = [&] { return DS->FieldByName("N")->AsInteger(); };
    DS->MoveBy(9);
    const TBookmark mark = DS->GetBookmark();
    DS->MoveBy(230);
    ASSERT_GT(DS->WindowFirst(), 9);
    DS->GotoBookmark(mark);
    EXPECT_EQ(n(), byN[9]);
    DS->Next();
    EXPECT_EQ(n(), byN[10]);
    // Every row compares equal to 'a' under the collation: each next match is the next row, and
    // each prior one the row before, the window fetched again around each.
    std::vector<int> next{n()};
    for (int i = 0; i < 12 && DS->LocateForPartialCache("TX", {Variant("a")}, 0, ldNext, nullptr); ++i) next.push_back(n());
    EXPECT_EQ(next, std::vector<int>(byN.begin() + 10, byN.begin() + 23));
    std::vector<int> prior;
    for (int i = 0; i < 3 && DS->LocateForPartialCache("TX", {Variant("A")}, 0, ldPrior, nullptr); ++i) prior.push_back(n());
    EXPECT_EQ(prior, (std::vector<int>{byN[21], byN[20], byN[19]}));
    ExpectWindowBounded("after the locates");
    DS.reset();

    // Posts, inserts and deletes fetch the window again around the row's place in its class.
    auto edited = [&](const std::string& Select) {
        DS = NewDataSet("DS");
        DS->SetUpdateTransaction(&Transaction);
        DS->SetSelectSQL(Select);
        DS->UpdateSQL().SetText("UPDATE C SET TX = ?TX WHERE N = ?OLD_N");
        DS->InsertSQL().SetText("INSERT INTO C (ID, TX, N) VALUES (?N, ?TX, ?N)");
        DS->DeleteSQL().SetText("DELETE FROM C WHERE N = ?OLD_N");
        DS->RefreshSQL().SetText(Select.substr(0, Select.find(" ORDER BY")) + " WHERE N = ?N");
        DS->CacheModelOptions().SetCacheModelKind(cmkLimitedBufferSize);
        DS->Open();
    };
    for (const std::string select : {"SELECT ID, TX, N FROM C ORDER BY TX", "SELECT TX, N FROM C ORDER BY TX"}) {
        edited(select);
        DS->MoveBy(149);
        const int deleted = n();
        DS->Delete();
        EXPECT_NE(n(), deleted) << select;
        DS->MoveBy(-40);
        DS->Edit();
        DS->FieldByName("TX")->SetAsString("A");   // another value of the same class
        DS->Post();
        DS->Insert();
        DS->FieldByName("TX")->SetAsString("a");
        DS->FieldByName("N")->SetAsInteger(5000 + static_cast<int>(select.size()));
        DS->Post();
        EXPECT_EQ(n(), 5000 + static_cast<int>(select.size())) << select;
        ExpectWindowBounded(select);
        std::vector<int> walk;
        for (DS->First(); !DS->Eof(); DS->Next()) walk.push_back(n());
        std::vector<int> back;
        for (DS->Last(); !DS->Bof(); DS->Prior()) back.push_back(n());
        Transaction.Commit();
        const std::vector<int> isql = IsqlOrder("N", "C", select.find("ID") != std::string::npos ? "TX, ID" : "TX, RDB$DB_KEY");
        EXPECT_EQ(walk, isql) << select;
        EXPECT_EQ(back, std::vector<int>(isql.rbegin(), isql.rend())) << select;
        EXPECT_EQ(std::count(isql.begin(), isql.end(), deleted), 0) << select;
        DS.reset();
        Attach();
    }
}

TEST_F(LimitedCacheTest, AnOrderThatCannotTellRowsApartIsRefused) {
    OpenDatabase(test::CompleteScript{CollatedScript}, "");
    // A join whose keys are all selected is complete with them, the same table twice included.
    const char* const join = "SELECT C.ID, D.ID AS DID, C.TX FROM C JOIN C D ON D.ID BETWEEN C.ID AND C.ID + 1 "
                             "WHERE C.ID <= 150 ORDER BY C.TX DESC";
    std::vector<int> expected;
    for (const std::string& r : IsqlRows("SELECT '<<' || (C.ID * 1000 + D.ID) || '>>' FROM C JOIN C D ON D.ID BETWEEN C.ID AND "
                                         "C.ID + 1 WHERE C.ID <= 150 ORDER BY C.TX DESC, C.ID, D.ID"))
        expected.push_back(std::stoi(r));
    Attach();
    OpenLimited(join);
    std::vector<int> walk;
    for (DS->First(); !DS->Eof(); DS->Next()) walk.push_back(DS->FieldByName("ID")->AsInteger() * 1000 + DS->FieldByName("DID")->AsInteger());
    EXPECT_EQ(walk, expected);
    std::vector<int> back;
    for (DS->Last(); !DS->Bof(); DS->Prior()) back.push_back(DS->FieldByName("ID")->AsInteger() * 1000 + DS->FieldByName("DID")->AsInteger());
    EXPECT_EQ(back, std::vector<int>(expected.rbegin(), expected.rend()));
    DS.reset();
    // Without the second table's key, rows may be equal in every key the data set can know.
    const std::string refused = "Form1.DS:Can't use limited cache: rows equal in every ORDER BY field have no order of their own. "
                                "Select the primary key of every table the SELECT reads";
    for (const char* select : {"SELECT C.ID, C.TX FROM C JOIN C D ON D.BG = C.BG ORDER BY C.TX, C.ID",
                               "SELECT X.ID, X.TX FROM (SELECT ID, TX FROM C) X ORDER BY TX",
                               "SELECT DISTINCT BG, \"q\"\"t\" FROM C ORDER BY BG"}) {
        DS = NewDataSet("DS");
        DS->SetSelectSQL(select);
        DS->CacheModelOptions().SetCacheModelKind(cmkLimitedBufferSize);
        EXPECT_EQ(test::ErrorOf([&] { DS->Open(); }), refused) << select;
        EXPECT_FALSE(DS->Active()) << select;
    }
}

TEST_F(LimitedCacheTest, BookmarkIsFoundAfterItsRowLeftTheWindow) {
    OpenDatabase(LimitedCacheDdl());
    OpenLimited("SELECT ID, I, N, V, T FROM W ORDER BY T DESC, N DESC, V, ID");   // row 10 has a time
    DS->MoveBy(9);   // row 10
    const int tenth = Id();
    const TBookmark mark = DS->GetBookmark();
    DS->MoveBy(230);   // row 240
    ASSERT_GT(DS->WindowFirst(), 9);
    DS->GotoBookmark(mark);
    EXPECT_EQ(Id(), tenth);
    DS->Next();   // and the walk goes on from there
    DS->Prior();
    EXPECT_EQ(Id(), tenth);
    ExpectWindowBounded("after the bookmark");
}

// The rows Last reads stand at positions near 2^30: what the extended data set notes of each
// row it shows is not kept by position (a gigabyte, and seconds, for every Last).
TEST_F(LimitedCacheTest, LastTakesNoMemoryByItsPositions) {
    OpenDatabase(LimitedCacheDdl());
    OpenLimited("SELECT ID, V FROM W ORDER BY ID");
    const auto mapped = [] { return static_cast<long long>(mallinfo2().hblkhd); };
    const long long before = mapped();
    DS->Last();
    EXPECT_LT(mapped() - before, 64LL << 20);
    for (int id = CacheRows; id > CacheRows - 3; --id, DS->Prior()) EXPECT_EQ(Id(), id);
    ExpectWindowBounded("after Last");
}

TEST_F(LimitedCacheTest, LocateTakesKeysAsValues) {
    OpenDatabase(LimitedCacheDdl());
    std::vector<int> order, obriens;
    for (const std::string& r : IsqlRows("SELECT '<<' || ID || '>>' FROM W ORDER BY I DESC, ID")) order.push_back(std::stoi(r));
    for (const std::string& r : IsqlRows("SELECT '<<' || ID || '>>' FROM W WHERE V = 'O''Brien' ORDER BY I DESC, ID"))
        obriens.push_back(std::stoi(r));
    ASSERT_GT(obriens.size(), 2u);
    Attach();
    OpenLimited("SELECT ID, I, N, V FROM W ORDER BY I DESC, ID");
    DS->Last();
    EXPECT_TRUE(DS->Locate("V", Variant("O'Brien"), 0));
    EXPECT_EQ(DS->FieldByName("V")->AsString(), "O'Brien");
    const int first = Id();
    // Every next match after the current record, and back.
    std::vector<int> matches{first};
    while (DS->LocateForPartialCache("V", {Variant("O'Brien")}, 0, ldNext, nullptr)) matches.push_back(Id());
    EXPECT_EQ(matches, obriens);
    std::vector<int> back;
    while (DS->LocateForPartialCache("V", {Variant("O'Brien")}, 0, ldPrior, nullptr)) back.push_back(Id());
    EXPECT_EQ(back, std::vector<int>(obriens.rbegin() + 1, obriens.rend()));
    // The window was fetched around the row found: the rows before it come back in order.
    ASSERT_TRUE(DS->Locate("ID", Variant(int32_t(order[200])), 0));
    std::vector<int> before;
    for (; !DS->Bof(); DS->Prior()) before.push_back(Id());
    EXPECT_EQ(before, std::vector<int>(order.rend() - 201, order.rend()));
    ASSERT_TRUE(DS->Locate("ID", Variant(int32_t(first)), 0));
    EXPECT_FALSE(DS->Locate("V", Variant("x' or '1'='1"), 0));
    EXPECT_FALSE(DS->Locate("V", Variant("x' or '1'='1"), loPartialKey));
    EXPECT_EQ(Id(), first);   // not found: the cursor stays
    EXPECT_TRUE(DS->Locate("V", Variant("o'b"), loPartialKey | loCaseInsensitive));
    EXPECT_EQ(DS->FieldByName("V")->AsString(), "O'Brien");
    Variant keys = Variant::CreateArray({{0, 2}}, varVariant);
    keys.PutElement({0}, Variant(int32_t(2)));
    keys.PutElement({1}, Variant("2469134.5678"));
    EXPECT_TRUE(DS->Locate("I;N", keys, 0));
    EXPECT_EQ(DS->FieldByName("N")->AsString(), "2469134.5678");
    ExpectWindowBounded("after the locates");
    // Lookup does not move the cursor.
    const int here = Id();
    EXPECT_EQ(VarToStr(DS->Lookup("ID", Variant(int32_t(CacheRows)), "ID")), std::to_string(CacheRows));
    EXPECT_EQ(Id(), here);
}

// The locate reads the row found as the server holds it now: where another user's commit took it
// out of the filter, it is not found, and the cursor stays on the record that was current (or
// goes to a neighbour where that one was the row found). Reported found, the edit that follows
// would change the record shown in its place; isql reads what was written.
TEST_F(LimitedCacheTest, ALocatedRowTheFilterNowLeavesOutIsNotFound) {
    OpenDatabase(LimitedCacheDdl());
    std::vector<int> shown;
    for (const std::string& r : IsqlRows("SELECT '<<' || ID || '>>' FROM W WHERE I > 2 ORDER BY ID")) shown.push_back(std::stoi(r));
    ASSERT_GT(shown.size(), 4u);
    Attach();
    Transaction.TRParams().SetText("write\nread_committed\nrec_version\nnowait");
    OpenLimited("SELECT ID, I, V FROM W ORDER BY ID");
    DS->UpdateSQL().SetText("UPDATE W SET V = ?V WHERE ID = ?OLD_ID");
    DS->RefreshSQL().SetText("SELECT ID, I, V FROM W WHERE ID = ?ID");
    DS->SetFilterText("I > 2");
    DS->SetFiltered(true);
    const struct {
        int Current;   // the record current before the locate
        int Located;   // the row another user's commit takes out of the filter
    } cases[] = {{shown[1], shown[2]}, {shown[4], shown[4]}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Located);
        ASSERT_TRUE(DS->Locate("ID", Variant(int32_t(c.Current)), 0));
        RunElsewhere("UPDATE W SET I = -4 WHERE ID = " + std::to_string(c.Located));
        // As a program edits the row it located.
        if (DS->Locate("ID", Variant(int32_t(c.Located)), 0)) {
            DS->Edit();
            DS->FieldByName("V")->SetAsString("mine");
            DS->Post();
        }
        EXPECT_EQ(std::count(shown.begin(), shown.end(), Id()), 1);
        EXPECT_EQ(Id() == c.Current, c.Current != c.Located);
    }
    Transaction.Commit();
    EXPECT_EQ(IsqlRows("SELECT '<<' || ID || '>>' FROM W WHERE V = 'mine'"), std::vector<std::string>{});
}

TEST_F(LimitedCacheTest, EditedRowsTakeTheirPlaceInTheOrder) {
    OpenDatabase(LimitedCacheDdl());
    DS = NewDataSet("DS");
    DS->SetUpdateTransaction(&Transaction);
    DS->SetSelectSQL("SELECT ID, I, V FROM W ORDER BY I, ID");
    DS->UpdateSQL().SetText("UPDATE W SET I = ?I, V = ?V WHERE ID = ?OLD_ID");
    DS->InsertSQL().SetText("INSERT INTO W (ID, I, V) VALUES (?ID, ?I, ?V)");
    DS->DeleteSQL().SetText("DELETE FROM W WHERE ID = ?OLD_ID");
    DS->RefreshSQL().SetText("SELECT ID, I, V FROM W WHERE ID = ?ID");
    DS->CacheModelOptions().SetCacheModelKind(cmkLimitedBufferSize);
    DS->Open();
    EXPECT_NE(test::ErrorOf([&] { DS->SetCachedUpdates(true); }), "no error");

    DS->MoveBy(49);
    const int moved = Id();
    DS->Edit();
    DS->FieldByName("I")->SetAsInteger(100);   // after every other row: far beyond the window
    DS->Post();
    EXPECT_EQ(Id(), moved);
    DS->Next();
    EXPECT_TRUE(DS->Eof());

    DS->Insert();
    DS->FieldByName("ID")->SetAsInteger(1000);
    DS->FieldByName("I")->SetAsInteger(-100);   // after the NULLs, before every value
    DS->FieldByName("V")->SetAsString("new");
    DS->Post();
    EXPECT_EQ(Id(), 1000);
    DS->Prior();
    EXPECT_TRUE(DS->FieldByName("I")->IsNull());
    DS->Next();
    DS->Next();
    EXPECT_FALSE(DS->FieldByName("I")->IsNull());

    ASSERT_TRUE(DS->Locate("ID", Variant(int32_t(7)), 0));
    DS->Delete();
    EXPECT_NE(Id(), 7);
    ExpectWindowBounded("after the edits");

    std::vector<int> walk;
    for (DS->First(); !DS->Eof(); DS->Next()) walk.push_back(Id());
    Transaction.Commit();
    std::vector<int> isql;
    for (const std::string& r : IsqlRows("SELECT '<<' || ID || '>>' FROM W ORDER BY I, ID")) isql.push_back(std::stoi(r));
    EXPECT_EQ(walk, isql);
    EXPECT_EQ(std::count(isql.begin(), isql.end(), 1000), 1);
    EXPECT_EQ(isql.back(), moved);
    EXPECT_EQ(std::count(isql.begin(), isql.end(), 7), 0);
}

TEST_F(LimitedCacheTest, NeedsAnOrderBy) {
    OpenDatabase(LimitedCacheDdl());
    DS = NewDataSet("DS");
    DS->SetUpdateTransaction(&Transaction);
    DS->SetSelectSQL("SELECT ID FROM W");
    EXPECT_NE(test::ErrorOf([&] { DS->CacheModelOptions().SetCacheModelKind(cmkLimitedBufferSize); })
                  .find("Can't use limited cache"),
              std::string::npos);
    DS->SetSelectSQL("SELECT ID FROM W ORDER BY ID");
    DS->CacheModelOptions().SetCacheModelKind(cmkLimitedBufferSize);
    EXPECT_EQ(DS->CacheModelOptions().BufferChunks(), 100);
    DS->SetSelectSQL("SELECT ID FROM W");
    // Open settles the bookmark first, which stands on the ORDER BY only without key fields.
    EXPECT_EQ(test::ErrorOf([&] { DS->Open(); }), "Form1.DS.PrepareBookMarkSize:Can't find or parse ORDER BY statement.");
    DS->AutoUpdateOptions().SetKeyFields("ID");
    EXPECT_EQ(test::ErrorOf([&] { DS->Open(); }), "Form1.DS:Can't find or parse ORDER BY statement.");
}

} // namespace
} // namespace qnl
