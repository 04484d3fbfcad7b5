// Texts holding zero bytes (before, inside and after their other characters) in short and long
// columns of every kind of character set, read through both text field classes: a data set
// shows, filters, locates and sorts them as Firebird stores them, and an edit of another field
// of the row writes them back byte for byte, in the standard and the limited cache model.
#include "datasets/pFIBDataSet.h"

#include "DataSetKit.h"
#include "platform/VariantConv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace qnl {
namespace {

using Rows = std::vector<std::string>;
using test::Hex;
using test::Unhex;

// The text columns of T: short ones (a fixed place in the record) and a long one (the cache's
// string collection); the UTF8 ones are read through wide-string fields, the others through
// string fields.
const std::vector<std::string> TextColumns = {"VU", "CU", "VN", "CN", "VO", "CO", "VW", "LU"};

// The values of rows 1 to 6, each in every text column.
const char* const Values[] = {"'x' || ASCII_CHAR(0) || 'y'", "'x'", "'x' || ASCII_CHAR(0)", "ASCII_CHAR(0) || 'a'",
                              "''", "ASCII_CHAR(0)"};

constexpr int WalkRows = 250;

std::string ZeroByteDdl() {
    std::string ddl = "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, N INTEGER,\n"
                      "  VU VARCHAR(5) CHARACTER SET UTF8, CU CHAR(5) CHARACTER SET UTF8,\n"
                      "  VN VARCHAR(5) CHARACTER SET NONE, CN CHAR(5) CHARACTER SET NONE,\n"
                      "  VO VARCHAR(5) CHARACTER SET OCTETS, CO CHAR(5) CHARACTER SET OCTETS,\n"
                      "  VW VARCHAR(5) CHARACTER SET WIN1251, LU VARCHAR(30) CHARACTER SET UTF8);\n";
    for (size_t i = 0; i < std::size(Values); ++i)
        ddl += "INSERT INTO T SELECT " + std::to_string(i + 1) + ", 0, V, V, V, V, V, V, V, V FROM (SELECT " + Values[i] +
               " AS V FROM RDB$DATABASE);\n";
    // Many rows over few values, for the limited cache's window to move through.
    ddl += "CREATE TABLE W (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(5) CHARACTER SET NONE, N INTEGER);\n";
    for (int id = 1; id <= WalkRows; ++id)
        ddl += "INSERT INTO W VALUES (" + std::to_string(id) + ", " + Values[(id * 7) % std::size(Values)] + ", 0);\n";
    return ddl + "COMMIT;\n";
}

class ZeroByteTextTest : public test::DataSetKit {
protected:
    void SetUp() override { OpenDatabase(ZeroByteDdl()); }
    void TearDown() override {
        DS.reset();
        DataSetKit::TearDown();
    }
    // A data set over Table with generated statements that write every field of a record (ID
    // its key), or, ordered by Order, none.
    TpFIBDataSet& Open(const std::string& Table, bool Trim, bool Limited, const std::string& Order = "ID") {
        DS.reset();
        if (!Database.Connected()) Database.Open();
        DS = NewDataSet("DS");
        DS->SetUpdateTransaction(Limited ? &Transaction : &UpdateTr);
        TpFIBDsOptions options = DS->Options();
        if (!Trim) options = static_cast<TpFIBDsOptions>(options & ~SetOf<TpFIBDsOptions>(poTrimCharFields));
        DS->SetOptions(options);
        if (Order == "ID") {
            TAutoUpdateOptions& au = DS->AutoUpdateOptions();
            au.AutoReWriteSqls = true;
            au.CanChangeSQLs = true;
            au.SetUpdateTableName(Table);
            au.SetKeyFields("ID");
        }
        DS->SetSelectSQL("SELECT * FROM " + Table + " ORDER BY " + Order);
        if (Limited) {
            DS->CacheModelOptions().SetBufferChunks(100);
            DS->CacheModelOptions().SetCacheModelKind(cmkLimitedBufferSize);
        }
        DS->Open();
        return *DS;
    }
    // isql's bytes of the text columns of T, one row per ID: "ID|hex|hex|..." ("null" for
    // NULL).
    Rows StoredBytes() {
        DS.reset();
        if (Database.Connected()) Database.Close();
        return test::StoredTextBytes(*Db, TextColumns, 120);
    }
    // What the fields of the current record show of each text column, as "ID|hex|hex|...": a
    // wide-string field's value as UTF-8 (its Value and AsString must agree).
    std::string Shown() {
        std::string row = DS->FieldByName("ID")->AsString();
        for (const std::string& c : TextColumns) {
            TField* f = DS->FieldByName(c);
            const std::string text = f->AsString();
            const std::string value = f->DataType() == ftWideString ? WideToUtf8(VarToWideStr(f->Value())) : VarToStr(f->Value());
            row += "|" + Hex(text) + (value == text ? "" : "(Value " + Hex(value) + ")");
        }
        return row;
    }
    std::vector<int> Ids() {
        std::vector<int> ids;
        for (DS->First(); !DS->Eof(); DS->Next()) ids.push_back(DS->FieldByName("ID")->AsInteger());
        return ids;
    }
    // isql's IDs of each of Queries (each "FROM ... WHERE ... ORDER BY ..." giving the rows'
    // IDs), in one run.
    std::vector<std::vector<int>> IsqlIds(const std::vector<std::string>& Queries) {
        std::string script;
        for (size_t i = 0; i < Queries.size(); ++i) script += "SELECT '<<" + std::to_string(i) + "|' || ID || '>>' " + Queries[i] + ";\n";
        std::vector<std::vector<int>> ids(Queries.size());
        for (const std::string& r : IsqlRows(script)) {
            const size_t bar = r.find('|');
            ids.at(std::stoul(r.substr(0, bar))).push_back(std::stoi(r.substr(bar + 1)));
        }
        return ids;
    }

    std::unique_ptr<TpFIBDataSet> DS;
};

// What the server stores (a row of StoredBytes), as the fields show it: trailing blanks cut
// with poTrimCharFields (the zero bytes that pad a CHAR of OCTETS are its data); without it a
// CHAR of UTF8 padded with blanks to its declared characters, as stored (not to its length in
// bytes, as the server sends it).
std::string AsShown(const std::string& StoredRow, bool Trim) {
    std::vector<std::string> cells;
    std::istringstream in(StoredRow);
    for (std::string cell; std::getline(in, cell, '|');) cells.push_back(cell);
    if (StoredRow.back() == '|') cells.emplace_back();
    std::string row = cells.at(0);
    for (size_t i = 0; i < TextColumns.size(); ++i) {
        std::string& hex = cells.at(i + 1);
        const std::string& c = TextColumns[i];
        if (Trim && c != "VO" && c != "CO")
            while (hex.size() >= 2 && hex.compare(hex.size() - 2, 2, "20") == 0) hex.resize(hex.size() - 2);
        row += "|" + hex;
    }
    return row;
}

// Each field shows the stored bytes; an edit of another field of every row, posted and
// committed, leaves them as they were.
TEST_F(ZeroByteTextTest, AnEditOfAnotherFieldWritesEveryByteBack) {
    const Rows before = StoredBytes();
    ASSERT_EQ(before.size(), std::size(Values));
    EXPECT_EQ(before[0], "1|780079|7800792020|780079|7800792020|780079|7800790000|780079|780079");
    for (const bool limited : {false, true})
        for (const bool trim : {true, false}) {
            const std::string what = std::string(limited ? "limited" : "standard") + (trim ? ", trimmed" : "");
            Open("T", trim, limited);
            Rows shown, expected;
            for (DS->First(); !DS->Eof(); DS->Next()) {
                shown.push_back(Shown());
                expected.push_back(AsShown(before[shown.size() - 1], trim));
                DS->Edit();
                DS->FieldByName("N")->SetAsInteger(DS->FieldByName("N")->AsInteger() + 1);
                DS->Post();
                // The record as the refresh after the post read it again.
                EXPECT_EQ(Shown(), shown.back()) << what << ": after the post";
            }
            EXPECT_EQ(shown, expected) << what;
            if (limited) Transaction.Commit();
            else UpdateTr.Commit();
            EXPECT_EQ(StoredBytes(), before) << what;
        }
    EXPECT_EQ(IsqlRows("SELECT DISTINCT '<<' || N || '>>' FROM T"), Rows{"4"});
}

// Values with zero bytes given to either field class reach the server whole: a zero byte alone
// is a text of one character, neither empty nor null.
TEST_F(ZeroByteTextTest, ValuesSetThroughEitherFieldClassReachTheServerWhole) {
    const std::string values[] = {std::string("a\0b", 3), std::string(1, '\0'), std::string("\0\0c", 3), std::string("d\0", 2)};
    // What the server stores of each: a CHAR pads to its length with blanks, one of OCTETS with
    // zero bytes.
    Rows stored;
    for (int id = 1; id <= 4; ++id) {
        std::string row = std::to_string(id);
        for (const std::string& c : TextColumns) {
            std::string cell = Hex(values[id - 1]);
            const size_t width = c == "CU" || c == "CN" || c == "CO" ? 10 : 0;
            while (cell.size() < width) cell += c == "CO" ? "00" : "20";
            row += "|" + cell;
        }
        stored.push_back(row);
    }
    Open("T", true, false);
    // A validation handler sees the value being assigned, whole.
    Rows validated;
    for (const std::string& c : TextColumns)
        DS->FieldByName(c)->OnValidate = [&](TField* F) { validated.push_back(Hex(F->AsString())); };
    for (int id = 1; id <= 4; ++id) {
        ASSERT_TRUE(DS->Locate("ID", Variant(int32_t(id)), 0));
        const std::string& v = values[id - 1];
        validated.clear();
        DS->Edit();
        for (const std::string& c : TextColumns) {
            TField* f = DS->FieldByName(c);
            // The wide-string fields each through another setter.
            if (c == "VU") f->SetAsWideString(Utf8ToWide(v));
            else if (c == "CU") f->SetValue(Variant(Utf8ToWide(v)));
            else f->SetAsString(v);
        }
        EXPECT_EQ(validated, Rows(TextColumns.size(), Hex(v)));
        DS->Post();
        EXPECT_EQ(Shown(), AsShown(stored[id - 1], true)) << "after the post";
    }
    UpdateTr.Commit();
    const Rows after = StoredBytes();
    ASSERT_EQ(after.size(), std::size(Values));
    EXPECT_EQ(Rows(after.begin(), after.begin() + 4), stored);
}

// The local filter keeps the rows of the server's WHERE, Locate finds the row its WHERE finds
// first (each value's own, but that an OCTETS value equals one that differs by zero bytes at its
// end, which the server pads it with) and the local sort orders the values as the server's
// Unicode collation does (a zero byte is a character there too, and ignorable).
TEST_F(ZeroByteTextTest, FilterLocateAndSortSeeEveryByte) {
    const char* const conditions[] = {"= 'x'", "> 'x'", "< 'x'", "= ''"};
    std::vector<std::string> filters, queries;
    for (const std::string& c : TextColumns) {
        for (const char* condition : conditions) {
            filters.push_back(c + " " + condition);
            queries.push_back("FROM T WHERE " + filters.back() + " ORDER BY ID");
        }
    }
    for (const std::string& c : TextColumns)
        queries.push_back("FROM T ORDER BY CAST(" + c + " AS VARCHAR(30) CHARACTER SET UTF8) COLLATE UNICODE, ID");
    const std::vector<std::string> locateColumns = {"VU", "VN", "VO", "VW", "LU"};
    for (const std::string& c : locateColumns)
        for (int id = 1; id <= 4; ++id) queries.push_back("FROM T WHERE " + c + " = " + Values[id - 1] + " ORDER BY ID ROWS 1");
    const std::vector<std::vector<int>> isql = IsqlIds(queries);
    EXPECT_EQ(isql[filters.size() + TextColumns.size() + 2 * 4 + 2], std::vector<int>{2});   // VO = 'x' || ASCII_CHAR(0)
    Open("T", true, false);
    for (size_t i = 0; i < filters.size(); ++i) {
        DS->SetFiltered(false);
        DS->SetFilterText(filters[i]);
        DS->SetFiltered(true);
        EXPECT_EQ(Ids(), isql[i]) << filters[i];
    }
    DS->SetFiltered(false);
    const std::string located[] = {std::string("x\0y", 3), "x", std::string("x\0", 2), std::string("\0a", 2)};
    size_t n = filters.size() + TextColumns.size();
    for (const std::string& c : locateColumns)
        for (int id = 1; id <= 4; ++id) {
            const Variant key = c == "VU" || c == "LU" ? Variant(Utf8ToWide(located[id - 1])) : Variant(located[id - 1]);
            EXPECT_TRUE(DS->Locate(c, key, 0)) << c << " " << id;
            EXPECT_EQ(std::vector<int>{DS->FieldByName("ID")->AsInteger()}, isql[n++]) << c << " " << id;
        }
    for (size_t i = 0; i < TextColumns.size(); ++i) {
        DS->DoSortEx({TextColumns[i], std::string("ID")}, {true, true});
        EXPECT_EQ(Ids(), isql[filters.size() + i]) << "sorted by " << TextColumns[i];
    }
}

// The limited cache continues after the key of the row at its window's edge and finds a
// bookmarked row by its keys: keys holding zero bytes give isql's order and the row itself.
TEST_F(ZeroByteTextTest, LimitedCacheWalksAndFindsKeysHoldingZeroBytes) {
    const std::vector<int> order = IsqlIds({"FROM W ORDER BY V, ID"})[0];
    ASSERT_EQ(order.size(), static_cast<size_t>(WalkRows));
    Open("W", true, true, "V, ID");
    EXPECT_EQ(Ids(), order);
    std::vector<int> back;
    for (DS->Last(); !DS->Bof(); DS->Prior()) back.push_back(DS->FieldByName("ID")->AsInteger());
    EXPECT_EQ(back, std::vector<int>(order.rbegin(), order.rend()));
    // A row of 'x' || ASCII_CHAR(0) || 'y', its bookmark used at the far end, which the row has
    // left.
    int position = 0;
    DS->First();
    while (!DS->Eof() && DS->FieldByName("V")->AsString() != std::string("x\0y", 3)) {
        DS->Next();
        ++position;
    }
    ASSERT_FALSE(DS->Eof());
    const int id = DS->FieldByName("ID")->AsInteger();
    const TBookmark mark = DS->GetBookmark();
    if (position < WalkRows / 2) DS->Last();
    else DS->First();
    DS->GotoBookmark(mark);
    EXPECT_EQ(DS->FieldByName("ID")->AsInteger(), id);
    EXPECT_EQ(DS->FieldByName("V")->AsString(), std::string("x\0y", 3));
}

} // namespace
} // namespace qnl
