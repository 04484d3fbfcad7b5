// Time stamps keep the day and the time of day isql shows, near midnight, at both ends of the
// calendar and before 30 December 1899 (the date-time's day 0, before which the days count
// downwards while the time of day does not); local sorts, filters and sorted posts order them
// as isql's ORDER BY and WHERE do; a Unicode text field takes as many characters as its column,
// also outside the Basic Multilingual Plane.
#include "datasets/pFIBDataSet.h"

#include "DataSetKit.h"
#include "platform/DateTime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qnl {
namespace {

const char* const TDdl = R"(
CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, TS TIMESTAMP,
                C8 CHAR(8) CHARACTER SET UTF8, V8 VARCHAR(8) CHARACTER SET UTF8);
COMMIT;
)";

using Rows = std::vector<std::string>;

class DayAndCharacterTest : public test::DataSetKit {
protected:
    void SetUp() override { OpenDatabase(TDdl); }
    void TearDown() override {
        DS.reset();
        DataSetKit::TearDown();
    }
    void Fill(const std::string& Sql) {
        if (Database.Connected()) Database.Close();
        std::string output;
        ASSERT_EQ(0, test::RunSql(*Db, Sql + "\nCOMMIT;\n", output)) << output;
    }
    void Open(const std::string& Select = "SELECT * FROM T ORDER BY ID") {
        if (!Database.Connected()) Database.Open();
        DS = NewDataSet("DS");
        DS->SetUpdateTransaction(&UpdateTr);
        DS->UpdateSQL().SetText("UPDATE T SET TS = ?TS, C8 = ?C8, V8 = ?V8 WHERE ID = ?OLD_ID");
        DS->SetSelectSQL(Select);
        DS->Open();
    }
    Rows Ids() {
        Rows ids;
        for (DS->First(); !DS->Eof(); DS->Next()) ids.push_back(DS->FieldByName("ID")->AsString());
        return ids;
    }
    Rows IsqlIds(const std::string& Rest) { return IsqlRows("SELECT '<<' || ID || '>>' FROM T " + Rest); }

    std::unique_ptr<TpFIBDataSet> DS;
};

// What a time stamp field shows, to the millisecond.
std::string Shown(TField* Field) { return FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", Field->AsDateTime()); }

TEST_F(DayAndCharacterTest, TimeStampsReadAsIsqlShowsThem) {
    const char* const stored[] = {
        "2024-02-29 23:59:59.9999", "1800-06-01 23:59:59.9996", "9999-12-31 23:59:59.9999", "0001-01-01 12:00:00.0000",
        "1899-12-29 23:59:59.9995", "1800-01-01 08:00:00.0005", "1899-12-30 00:00:00.0001",
    };
    std::string sql;
    for (size_t i = 0; i < std::size(stored); ++i)
        sql += "INSERT INTO T (ID, TS) VALUES (" + std::to_string(i + 1) + ", '" + stored[i] + "');\n";
    Fill(sql);
    const Rows isql = IsqlRows("SELECT '<<' || CAST(TS AS VARCHAR(30)) || '>>' FROM T ORDER BY ID");
    ASSERT_EQ(isql, Rows(std::begin(stored), std::end(stored)));
    Open();
    Rows shown;
    for (DS->First(); !DS->Eof(); DS->Next()) shown.push_back(Shown(DS->FieldByName("TS")));
    Rows expected;   // isql's text without the ten-thousandth: a field holds milliseconds
    for (const std::string& s : isql) expected.push_back(s.substr(0, s.size() - 1));
    EXPECT_EQ(shown, expected);
    DS->Locate("ID", Variant(int32_t{3}), 0);
    EXPECT_EQ(DS->FieldByName("TS")->AsString(), "31.12.9999 23:59:59");
}

// Values written through the field reach the server with their day and time of day.
TEST_F(DayAndCharacterTest, TimeStampsAreWrittenWithTheirDayAndTime) {
    const struct {
        const char* Text;     // given to the field's text setter
        const char* Stored;   // what isql must show
    } cases[] = {
        {"01.01.0001 12:00:00", "0001-01-01 12:00:00.0000"},
        {"01.06.1800 23:59:59.999", "1800-06-01 23:59:59.9990"},
        {"29.12.1899 06:30:00", "1899-12-29 06:30:00.0000"},
        {"31.12.9999 23:59:59.999", "9999-12-31 23:59:59.9990"},
    };
    std::string sql;
    for (size_t i = 0; i < std::size(cases); ++i) sql += "INSERT INTO T (ID) VALUES (" + std::to_string(i + 1) + ");\n";
    Fill(sql);
    Open();
    Rows errors;
    for (const auto& c : cases) {
        DS->Edit();
        errors.push_back(test::ErrorOf([&] { DS->FieldByName("TS")->SetAsString(c.Text); }));
        DS->Post();
        DS->Next();
    }
    EXPECT_EQ(errors, Rows(std::size(cases), "no error"));
    UpdateTr.Commit();
    DS.reset();
    Rows expected;
    for (const auto& c : cases) expected.push_back(c.Stored);
    EXPECT_EQ(IsqlRows("SELECT '<<' || COALESCE(CAST(TS AS VARCHAR(30)), 'null') || '>>' FROM T ORDER BY ID"), expected);
}

// Two times of one day before 1899-12-30 and days around it: the local sort, the filter and the
// sorted place of a posted record follow isql.
TEST_F(DayAndCharacterTest, SortAndFilterOrderTimesWithinADayAsIsqlDoes) {
    Fill("INSERT INTO T (ID, TS) VALUES (1, '1800-01-01 16:00');\n"
         "INSERT INTO T (ID, TS) VALUES (2, '1800-01-01 08:00');\n"
         "INSERT INTO T (ID, TS) VALUES (3, '1800-01-02 00:00');\n"
         "INSERT INTO T (ID, TS) VALUES (4, '1799-12-31 23:00');\n"
         "INSERT INTO T (ID, TS) VALUES (5, '1899-12-29 18:00');\n"
         "INSERT INTO T (ID, TS) VALUES (6, '1899-12-30 06:00');\n"
         "INSERT INTO T (ID, TS) VALUES (7, '1899-12-29 06:00');\n");
    const struct {
        const char* Filter;
        const char* Where;
    } filters[] = {
        {"TS < '01.01.1800 12:00:00'", "TS < '1800-01-01 12:00'"},
        {"TS >= '01.01.1800 12:00:00'", "TS >= '1800-01-01 12:00'"},
        {"TS > '29.12.1899 12:00:00'", "TS > '1899-12-29 12:00'"},
        {"TS = '29.12.1899 06:00:00'", "TS = '1899-12-29 06:00'"},
    };
    // One isql run: the IDs in TS order, each with a flag per filter.
    std::string flags;
    for (const auto& f : filters) flags += std::string(" || IIF(") + f.Where + ", 'y', 'n')";
    const Rows isql = IsqlRows("SELECT '<<' || ID || ' '" + flags + " || '>>' FROM T ORDER BY TS");
    Rows ascending, expected(std::size(filters));
    for (const std::string& row : isql) {
        const std::string id = row.substr(0, row.find(' '));
        ascending.push_back(id);
        for (size_t i = 0; i < std::size(filters); ++i)
            if (row[row.find(' ') + 1 + i] == 'y') expected[i] += id + " ";
    }
    ASSERT_EQ(ascending, (Rows{"4", "2", "1", "3", "7", "5", "6"}));
    const Rows descending(ascending.rbegin(), ascending.rend());
    Open();
    DS->DoSortEx({"TS"}, {true});
    EXPECT_EQ(Ids(), ascending);
    DS->DoSortEx({"TS"}, {false});
    EXPECT_EQ(Ids(), descending);
    DS->DoSortEx({"TS"}, {true});
    Rows kept;
    for (const auto& f : filters) {
        DS->SetFilterText(f.Filter);
        DS->SetFiltered(true);
        std::string line;
        for (const std::string& id : Ids()) line += id + " ";
        kept.push_back(line);
    }
    EXPECT_EQ(kept, expected);
    // A posted record goes to its sorted place.
    DS->SetFiltered(false);
    DS->SetOptions(DS->Options() | SetOf<TpFIBDsOptions>(poKeepSorting));
    DS->Locate("ID", Variant(int32_t{6}), 0);
    DS->Edit();
    DS->FieldByName("TS")->SetAsString("01.01.1800 12:00:00");
    DS->Post();
    const Rows placed = Ids();
    UpdateTr.Commit();
    DS.reset();
    EXPECT_EQ(placed, IsqlIds("ORDER BY TS"));
}

// Firebird 3 counts a UTF8 column's length in characters: CHAR(8) takes eight characters of
// which any may lie outside the BMP (two UTF-16 units, four bytes).
TEST_F(DayAndCharacterTest, UnicodeTextFieldsTakeAsManyCharactersAsTheColumn) {
    const std::string emoji = "\xF0\x9F\x98\x80";
    const struct {
        std::string Given;
        std::string Kept;
    } cases[] = {
        {"abcdefg" + emoji, "abcdefg" + emoji},
        {emoji + "bcdefgh", emoji + "bcdefgh"},
        {emoji + emoji + emoji + emoji + emoji + emoji + emoji + emoji + "i", emoji + emoji + emoji + emoji + emoji + emoji + emoji + emoji},
        {"abcdefgh" + emoji, "abcdefgh"},
    };
    std::string sql;
    for (size_t i = 0; i < std::size(cases); ++i) sql += "INSERT INTO T (ID) VALUES (" + std::to_string(i + 1) + ");\n";
    Fill(sql);
    Open();
    Rows shown, expected;
    for (const auto& c : cases) {
        DS->Edit();
        DS->FieldByName("C8")->SetAsString(c.Given);
        DS->FieldByName("V8")->SetAsString(c.Given);
        DS->Post();
        shown.push_back(DS->FieldByName("C8")->AsString() + "|" + DS->FieldByName("V8")->AsString());
        expected.push_back(c.Kept + "|" + c.Kept);
        DS->Next();
    }
    EXPECT_EQ(shown, expected);
    UpdateTr.Commit();
    DS.reset();
    EXPECT_EQ(IsqlRows("SELECT '<<' || TRIM(C8) || '|' || V8 || '>>' FROM T ORDER BY ID"), expected);
}

} // namespace
} // namespace qnl
