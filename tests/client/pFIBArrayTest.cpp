// Array columns against real Firebird 3: arrays written through a parameter are read back by the
// layer and by isql-fb element by element; a never-written array reads as Nulls; values that do
// not fit the column are refused before the server sees them.
#include "ErrorText.h"

#include "client/FIBQuery.h"
#include "fixtures/FbFixture.h"
#include "platform/DateTime.h"
#include "platform/VariantConv.h"

#include "../platform/VectorDataSet.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

namespace qnl {
namespace {

using test::ErrorText;

// Table A has one array column per element type tested, with default (NA[3] is 1:3), explicit,
// zero-based (DA) and negative (SA) bounds, and a two-dimensional MA. Its three rows are inserted
// with only ID, so every array starts NULL: row 1 stays unwritten, row 2 is written through
// parameters, and row 3 through a data-set field.
const char* ArrayDdl = R"(
CREATE TABLE A (ID INTEGER NOT NULL PRIMARY KEY, IA INTEGER[1:3], NA NUMERIC(9,2)[3], VA VARCHAR(5)[3],
  TA TIMESTAMP[2], MA INTEGER[1:2, 1:3], FA FLOAT[2], CA CHAR(3)[2], BA BIGINT[2], DA DATE[0:1], SA SMALLINT[-1:0]);
INSERT INTO A (ID) VALUES (1);
INSERT INTO A (ID) VALUES (2);
INSERT INTO A (ID) VALUES (3);
)";

Variant ArrayOf(int Low, const std::vector<Variant>& Elements) {
    Variant a = Variant::CreateArray({{Low, static_cast<int>(Elements.size())}}, varVariant);
    for (size_t i = 0; i < Elements.size(); ++i) a.PutElement({Low + static_cast<int>(i)}, Elements[i]);
    return a;
}

// Each test gets its own database and transaction; Connect must run before any query, and the
// tests commit and close both before isql reads the file.
class pFIBArrayTest : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite.
    static void SetUpTestSuite() { test::PrepareFirebirdEnvironment(); }

    // Opens the file as SYSDBA with a UTF8 connection character set, which the text elements are
    // sent and read in, then binds the transaction to this database and starts it.
    void Connect(const std::string& Path) {
        Database.SetDBName(Path);
        Database.ConnectParams().SetUserName("SYSDBA");
        Database.ConnectParams().SetCharSet("UTF8");
        Database.SynchronizeTime = false;
        Database.Open();
        Transaction.SetDefaultDatabase(&Database);
        Transaction.StartTransaction();
    }

    TFIBDatabase Database;
    TFIBTransaction Transaction;
};

TEST_F(pFIBArrayTest, WrittenArraysMatchIsqlElementByElement) {
    test::TempDatabase db(ArrayDdl);
    Connect(db.Path());
    TFIBQuery q;
    q.SetDatabase(&Database);
    q.SetTransaction(&Transaction);
    // The one query is reused for every statement, so it is closed before its text changes.
    auto open = [&q](const char* Sql) {
        q.Close();
        q.SQL().SetText(Sql);
        q.ExecQuery();
    };

    // Never written: every element Null, within the column's own bounds.
    open("SELECT IA, MA, SA FROM A WHERE ID = 1");
    // A NULL array column still reads as a full array: its bounds come from the column's
    // descriptor and each element is Null.
    const Variant unwritten = q.FieldByName("IA").GetArrayValues();
    ASSERT_EQ(1, unwritten.DimCount());
    EXPECT_EQ(1, unwritten.LowBound(1));
    EXPECT_EQ(3, unwritten.HighBound(1));
    for (int i = 1; i <= 3; ++i) EXPECT_TRUE(unwritten.GetElement({i}).IsNull());
    const Variant matrix = q.FieldByName("MA").GetArrayValues();
    ASSERT_EQ(2, matrix.DimCount());
    EXPECT_EQ(2, matrix.HighBound(1));
    EXPECT_EQ(3, matrix.HighBound(2));
    // SA is declared [-1:0], so its first index is negative.
    EXPECT_EQ(-1, q.FieldByName("SA").GetArrayValues().LowBound(1));
    // Three INTEGER elements of 4 bytes each: 3 × 4 = 12.
    EXPECT_EQ(12, q.FieldByName("IA").GetArraySize());

    // ts1 carries milliseconds on a leap day; ts2 is the day Firebird dates count from.
    const TDateTime ts1 = EncodeDate(2024, 2, 29) + EncodeTime(13, 14, 15, 123);
    const TDateTime ts2 = EncodeDate(1858, 11, 17);
    // Cell [r,c] holds 10*r + c, so [1,1] is 11 and [2,3] is 23; isql shows the six cells run
    // together as 111213212223.
    Variant ma = Variant::CreateArray({{1, 2}, {1, 3}}, varVariant);
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 3; ++c) ma.PutElement({r, c}, Variant(int32_t{10 * r + c}));
    q.Close();
    q.SQL().SetText("UPDATE A SET IA = :IA, NA = :NA, VA = :VA, TA = :TA, MA = :MA, FA = :FA, CA = :CA, BA = :BA, "
                    "DA = :DA, SA = :SA WHERE ID = 2");
    // Preparing first gives each parameter its column's array descriptor; parameters follow the
    // placeholders, 0 for IA through 9 for SA.
    q.Prepare();
    q.Params()[0].SetArrayValues(ArrayOf(1, {Variant(int32_t{10}), Variant(int32_t{-20}), Variant(int32_t{30})}));
    // 0.29 is 0.28999... as a double: rounded, not cut to 28.
    q.Params()[1].SetAsVariant(ArrayOf(1, {Variant(12.34), Variant(0.29), Variant(-0.05)}));
    // The Null element is stored as an empty string, not as NULL: a NULL VA[2] would make the
    // whole concatenated isql row NULL, yet isql shows "ab,,fghij,2".
    q.Params()[2].SetArrayValues(ArrayOf(1, {Variant("ab"), Variant::Null(), Variant("fghij")}));
    q.Params()[3].SetArrayValues(ArrayOf(1, {Variant::FromDate(ts1), Variant::FromDate(ts2)}));
    q.Params()[4].SetArrayValues(ma);
    q.Params()[5].SetArrayValues(ArrayOf(1, {Variant(1.5), Variant(-0.1)}));
    // CA is CHAR(3), so "x" is stored padded as "x  ", as the isql row shows.
    q.Params()[6].SetArrayValues(ArrayOf(1, {Variant("x"), Variant("yz")}));
    // 2^60 + 1 is 1152921504606846977, more digits than a double holds exactly, so an exact
    // read-back shows the value never passed through floating point.
    q.Params()[7].SetArrayValues(ArrayOf(1, {Variant((int64_t{1} << 60) + 1), Variant(int64_t{-1})}));
    q.Params()[8].SetArrayValues(ArrayOf(0, {Variant::FromDate(EncodeDate(2000, 1, 1)), Variant::FromDate(0)}));
    // The SMALLINT extremes go into SA's indices -1 and 0.
    q.Params()[9].SetArrayValues(ArrayOf(-1, {Variant(int16_t{-32768}), Variant(int16_t{32767})}));
    q.ExecQuery();

    // The same statement, its columns at other places: each array reads its own column's bounds.
    open("SELECT * FROM A WHERE ID = 2");
    const Variant na = q.FieldByName("NA").GetArrayValues();
    EXPECT_EQ(12.34, na.GetElement({1}).AsDouble());
    EXPECT_EQ(0.29, na.GetElement({2}).AsDouble());
    EXPECT_EQ(-0.05, na.GetElement({3}).AsDouble());
    const Variant va = q.FieldByName("VA").GetArrayValues();
    EXPECT_EQ("ab", va.GetElement({1}).AsString());
    EXPECT_EQ("", va.GetElement({2}).AsString());
    EXPECT_EQ("fghij", va.GetElement({3}).AsString());
    const Variant ta = q.FieldByName("TA").GetArrayValues();
    // A tolerance of 1e-9 day is about 86 microseconds: fine enough to demand the milliseconds,
    // loose enough for the rounding of a TDateTime double.
    EXPECT_NEAR(ts1, ta.GetElement({1}).AsDouble(), 1e-9);
    EXPECT_NEAR(ts2, ta.GetElement({2}).AsDouble(), 1e-9);
    const Variant maBack = q.FieldByName("MA").GetArrayValues();
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 3; ++c) EXPECT_EQ(10 * r + c, maBack.GetElement({r, c}).AsInt64());
    // FA is FLOAT, so the element is compared as a float; -0.1 as a double differs from -0.1f.
    EXPECT_EQ(-0.1f, static_cast<float>(q.FieldByName("FA").GetArrayValues().GetElement({2}).AsDouble()));
    EXPECT_EQ("yz", q.FieldByName("CA").GetArrayValues().GetElement({2}).AsString());
    EXPECT_EQ((int64_t{1} << 60) + 1, q.FieldByName("BA").GetArrayValues().GetElement({1}).AsInt64());
    EXPECT_EQ(-32768, q.FieldByName("SA").GetArrayValues().GetElement({-1}).AsInt64());

    // What does not fit is refused, naming the column.
    q.Close();
    // VA comes first here, so Params()[0] is VA and Params()[1] is IA.
    q.SQL().SetText("UPDATE A SET VA = :VA, IA = :IA WHERE ID = 1");
    q.Prepare();
    // "abcdef" is six characters against VA's five; the message names the element's index and the
    // table-qualified column.
    EXPECT_EQ(ErrorText<EFIBClientError>([&] { q.Params()[0].SetArrayValues(ArrayOf(1, {Variant("abcdef")})); }),
              "Element [1] of array \"A.VA\" is longer than its 5 characters");
    EXPECT_EQ(ErrorText<EFIBClientError>([&] {
                  // Four elements against IA's three are refused by their count.
                  q.Params()[1].SetArrayValues(ArrayOf(0, {Variant(1), Variant(2), Variant(3), Variant(4)}));
              }),
              "Array value of 4 elements does not fit \"A.IA\" (3 elements)");
    EXPECT_EQ(ErrorText<EFIBClientError>([&] { q.Params()[1].SetArrayValues(ma); }), "Dimension 1 don't exist in \"A.IA\" ");
    EXPECT_EQ(ErrorText<EFIBClientError>([&] {
                  int lower, upper;
                  // Asking IA's descriptor for dimension 1 fails with the same text as the refused
                  // matrix.
                  q.Params()[1].ArrayInfo()->GetDimension(1, lower, upper);
              }),
              "Dimension 1 don't exist in \"A.IA\" ");
    // 1e10 is above INTEGER's largest value, 2147483647, so the element cannot be converted.
    EXPECT_EQ(ErrorText<EFIBClientError>([&] { q.Params()[1].SetArrayValues(ArrayOf(1, {Variant(1e10)})); }),
              "Invalid data conversion.");
    open("SELECT ID FROM A WHERE ID = 1");
    // A non-array column is refused when its array values are read.
    EXPECT_EQ(ErrorText<EFIBClientError>([&] { q.FieldByName("ID").GetArrayValues(); }),
              "Column types \"A.ID\" is not array field");

    // A data-set field that holds the array id: written through the field, stored by a
    // statement, read again through a field that holds the stored id.
    EXPECT_THROW(TpFIBArray(Database.ClientLibraryPtr(), nullptr, Database.HandleAddress(),
                            Transaction.HandleAddress(), "A", "NOPE"),
                 EFIBInterBaseError);
    // A descriptor built straight from the client library, the two handles, and a table and column
    // name; the column NOPE above makes the server raise EFIBInterBaseError. The field type comes
    // from IA's INTEGER elements.
    const TpFIBArray ia(Database.ClientLibraryPtr(), nullptr, Database.HandleAddress(), Transaction.HandleAddress(), "A",
                        "IA");
    EXPECT_EQ(ftInteger, ia.FieldType());
    // The array id is 8 bytes, so the data set keeps it in a 64-bit Largeint column.
    test::TVectorDataSet edited;
    edited.Columns = {{"IA", ftLargeint}};
    edited.Source = {{Variant(int64_t{0})}};
    edited.Open();
    TField* field = edited.FieldByName("IA");
    // The data set is put in edit mode before SetFieldArrayValues writes into its field.
    edited.Edit();
    // Writes the three elements as a new array through the handles and puts the array's id into
    // the field, which GetData then copies out into written.
    ia.SetFieldArrayValues(field, ArrayOf(1, {Variant(7), Variant(8), Variant(9)}), Database.HandleAddress(),
                           Transaction.HandleAddress());
    ISC_QUAD written{};
    ASSERT_TRUE(field->GetData(&written));
    q.Close();
    q.SQL().SetText("UPDATE A SET IA = :IA WHERE ID = 3");
    q.ParamByName("IA").SetAsQuad(written);   // before the prepare: the server says it is an array
    q.ExecQuery();
    open("SELECT IA FROM A WHERE ID = 3");
    // The id stored in row 3 is copied bit for bit into a 64-bit integer so that a Largeint field
    // can hold it. Its second row is Null.
    const ISC_QUAD stored = q.FieldByName("IA").GetAsQuad();
    q.Close();
    int64_t storedBits = 0;
    std::memcpy(&storedBits, &stored, sizeof stored);
    test::TVectorDataSet fetched;
    fetched.Columns = {{"IA", ftLargeint}};
    fetched.Source = {{Variant(storedBits)}, {Variant::Null()}};
    fetched.Open();
    const Variant back = ia.GetFieldArrayValues(fetched.FieldByName("IA"), Database.HandleAddress(),
                                                Transaction.HandleAddress());
    EXPECT_EQ(8, back.GetElement({2}).AsInt64());
    // The second row's Null field reads as an array whose elements are Null, as an unwritten
    // column does.
    fetched.Next();
    EXPECT_TRUE(ia.GetFieldArrayValues(fetched.FieldByName("IA"), Database.HandleAddress(), Transaction.HandleAddress())
                    .GetElement({1})
                    .IsNull());
    // Dropping the edit leaves the array in place, since row 3 already holds its id.
    edited.Cancel();

    // The writes are committed and the connection closed before isql, a separate connection, reads
    // the file.
    Transaction.Commit();
    Database.Close();

    // Each row is wrapped in << and >>, and the expected strings lack the markers, so QueryRows
    // yields what lies between them. COALESCE shows row 1's unwritten elements are NULL to isql.
    const std::vector<std::string> rows = test::QueryRows(
        db,
        "SELECT '<<' || IA[1] || ',' || IA[2] || ',' || IA[3] || '>>' FROM A WHERE ID = 2 UNION ALL "
        "SELECT '<<' || NA[1] || ',' || NA[2] || ',' || NA[3] || '>>' FROM A WHERE ID = 2 UNION ALL "
        "SELECT '<<' || VA[1] || ',' || VA[2] || ',' || VA[3] || ',' || OCTET_LENGTH(VA[1]) || '>>' "
        "FROM A WHERE ID = 2 UNION ALL "
        "SELECT '<<' || TA[1] || ',' || TA[2] || '>>' FROM A WHERE ID = 2 UNION ALL "
        "SELECT '<<' || MA[1,1] || MA[1,2] || MA[1,3] || MA[2,1] || MA[2,2] || MA[2,3] || '>>' FROM A WHERE ID = 2 "
        "UNION ALL SELECT '<<' || FA[1] || ',' || CA[1] || '|' || BA[1] || ',' || DA[0] || ',' || SA[-1] || '>>' "
        "FROM A WHERE ID = 2 UNION ALL "
        "SELECT '<<' || COALESCE(IA[1], 'null') || COALESCE(VA[3], 'null') || '>>' FROM A WHERE ID = 1");
    // isql prints NUMERIC(9,2) with two decimals, TIMESTAMP with four fractional digits (123 ms is
    // .1230), FLOAT as 1.5000000, and CHAR(3) padded.
    const std::vector<std::string> expected = {
        "10,-20,30",
        "12.34,0.29,-0.05",
        "ab,,fghij,2",
        "2024-02-29 13:14:15.1230,1858-11-17 00:00:00.0000",
        "111213212223",
        "1.5000000,x  |1152921504606846977,2000-01-01,-32768",
        "nullnull",
    };
    EXPECT_EQ(expected, rows);
}

// Values of another shape, bounds the 16-bit descriptor cannot carry, arrays beyond what one
// slice call moves, and UTF8 text elements, whose limit is their characters.
TEST_F(pFIBArrayTest, ShapesBoundsSizesAndCharactersAreTheColumns) {
    // B and W have upper bounds above 32767. E holds 30000 × 30000 = 900,000,000 INTEGER elements,
    // which is 3,600,000,000 bytes.
    test::TempDatabase db(R"(
CREATE TABLE U (ID INTEGER NOT NULL PRIMARY KEY, MA INTEGER[1:2, 1:3], B INTEGER[1:40000], W INTEGER[1:70000],
  E INTEGER[1:30000, 1:30000], CU CHAR(3)[2] CHARACTER SET UTF8, VU VARCHAR(3)[2] CHARACTER SET UTF8);
INSERT INTO U (ID) VALUES (1);
INSERT INTO U (ID) VALUES (2);
)");
    Connect(db.Path());
    TFIBQuery q;
    q.SetDatabase(&Database);
    q.SetTransaction(&Transaction);
    q.SQL().SetText("UPDATE U SET MA = :MA, B = :B, W = :W, E = :E, CU = :CU, VU = :VU WHERE ID = 2");
    q.Prepare();
    // Parameters follow the placeholders: 0 MA, 1 B, 2 W, 3 E, 4 CU, 5 VU.
    TFIBXSQLVAR& ma = q.Params()[0];
    auto matrix = [](int Rows, int Columns) {
        Variant m = Variant::CreateArray({{1, Rows}, {1, Columns}}, varVariant);
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c) m.PutElement({r, c}, Variant(int32_t{10 * r + c}));
        return m;
    };
    // Elements of another shape would land in other cells ([2,1] in [1,3]).
    EXPECT_EQ(ErrorText<EFIBClientError>([&] { ma.SetArrayValues(matrix(2, 2)); }),
              "Array value of shape 2x2 does not fit \"U.MA\" (2x3)");
    // Six elements match MA's count, but one dimension does not match its shape.
    EXPECT_EQ(ErrorText<EFIBClientError>([&] { ma.SetArrayValues(ArrayOf(1, std::vector<Variant>(6, Variant(1)))); }),
              "Array value of shape 6 does not fit \"U.MA\" (2x3)");
    // The rows left out read as zeros, not NULL: isql shows MA[2,1] and MA[2,3] as "00" in a row
    // that is not NULL.
    ma.SetArrayValues(matrix(1, 3));   // a shorter first dimension leaves the rows after it empty

    // Bounds beyond 16 bits: the descriptor holds 40000 as -25536 and 70000 as 4464, which the
    // catalogue's bounds show.
    const std::vector<std::pair<int, std::string>> wide = {
        {1, "Array \"U.B\" has bounds [1:40000]: the array slice calls carry bounds from -32768 to 32767 only"},
        {2, "Array \"U.W\" has bounds [1:70000]: the array slice calls carry bounds from -32768 to 32767 only"},
    };
    for (const auto& [index, message] : wide) {
        TFIBXSQLVAR& param = q.Params()[index];
        int lower = 0, upper = 0;
        // GetDimension still reports the true upper bounds, 40000 and 70000, even though the slice
        // calls cannot carry them.
        param.ArrayInfo()->GetDimension(0, lower, upper);
        EXPECT_EQ(index == 1 ? 40000 : 70000, upper);
        // Both sizing and writing are refused, with the same message.
        EXPECT_EQ(ErrorText<EFIBClientError>([&] { param.GetArraySize(); }), message);
        EXPECT_EQ(ErrorText<EFIBClientError>([&] { param.SetArrayValues(ArrayOf(1, {Variant(1)})); }), message);
    }

    // 3.6 GB: refused before anything is allocated; a NULL one reads as Null.
    const std::string tooLarge = "Array \"U.E\" holds more than the 2147483647 bytes one slice call moves";
    TFIBXSQLVAR& e = q.Params()[3];
    // 3,600,000,000 bytes is more than 2147483647, so even the size cannot be given.
    EXPECT_EQ(ErrorText<EFIBClientError>([&] { e.GetArraySize(); }), tooLarge);
    // A 1x1 value is refused as well: the check is on the column's size, not on the value's.
    EXPECT_EQ(ErrorText<EFIBClientError>([&] { e.SetArrayValues(matrix(1, 1)); }), tooLarge);
    EXPECT_TRUE(e.ArrayInfo()->ReadArrayValues(Database.HandleAddress(), Transaction.HandleAddress(), ISC_QUAD{}).IsNull());
    EXPECT_EQ(ErrorText<EFIBClientError>([&] {
                  // The size check comes before any read: even with the id of the array just
                  // written to MA, reading through E's descriptor is refused.
                  e.ArrayInfo()->ReadArrayValues(Database.HandleAddress(), Transaction.HandleAddress(), ma.GetAsQuad());
              }),
              tooLarge);

    // CHAR(3) and VARCHAR(3) in UTF8: 12 bytes each, 3 characters.
    TFIBXSQLVAR& cu = q.Params()[4];
    TFIBXSQLVAR& vu = q.Params()[5];
    for (TFIBXSQLVAR* text : {&cu, &vu}) {
        const std::string name = text == &cu ? "CU" : "VU";
        EXPECT_EQ(ErrorText<EFIBClientError>([&] { text->SetArrayValues(ArrayOf(1, {Variant("abcd")})); }),
                  "Element [1] of array \"U." + name + "\" is longer than its 3 characters");
        // Four é are eight bytes, within the 12-byte element, but four characters, one more than
        // the column allows; the limit is counted in characters.
        EXPECT_EQ(ErrorText<EFIBClientError>([&] { text->SetArrayValues(ArrayOf(1, {Variant("\u00e9\u00e9\u00e9\u00e9")})); }),
                  "Element [1] of array \"U." + name + "\" is longer than its 3 characters");
    }
    // Three é are six bytes and three characters, so they fit.
    cu.SetArrayValues(ArrayOf(1, {Variant("x"), Variant("\u00e9\u00e9\u00e9")}));
    vu.SetArrayValues(ArrayOf(1, {Variant("y"), Variant("\u00e9\u00e9\u00e9")}));
    // B, W and E are NULL for the execute, because their arrays cannot be written.
    q.Params()[1].SetIsNull(true);
    q.Params()[2].SetIsNull(true);
    e.SetIsNull(true);
    q.ExecQuery();

    q.Close();
    q.SQL().SetText("SELECT CU, VU, E FROM U WHERE ID = 2");
    q.ExecQuery();
    const Variant cuBack = q.FieldByName("CU").GetArrayValues();
    EXPECT_EQ("x", cuBack.GetElement({1}).AsString());
    EXPECT_EQ("\u00e9\u00e9\u00e9", cuBack.GetElement({2}).AsString());
    EXPECT_EQ("\u00e9\u00e9\u00e9", q.FieldByName("VU").GetArrayValues().GetElement({2}).AsString());
    // A NULL E reads as Null itself, not as an array of Nulls.
    EXPECT_TRUE(q.FieldByName("E").GetArrayValues().IsNull());
    q.Close();
    Transaction.Commit();
    Database.Close();

    // CU is CHAR(3) and comes back padded, so TRIM leaves only the characters.
    EXPECT_EQ(test::QueryRows(db, "SELECT '<<' || MA[1,1] || MA[1,2] || MA[1,3] || ',' || MA[2,1] || MA[2,3] || ',' || "
                                  "TRIM(CU[1]) || '|' || TRIM(CU[2]) || ',' || VU[1] || '|' || VU[2] || '>>' "
                                  "FROM U WHERE ID = 2"),
              std::vector<std::string>{"111213,00,x|\u00e9\u00e9\u00e9,y|\u00e9\u00e9\u00e9"});
}

// Scaled and integer elements round as Firebird's CAST rounds the same value (half away from
// zero, a double by the digits it was given): isql reads the stored elements beside the CASTs.
TEST_F(pFIBArrayTest, ElementsRoundAsFirebirdCastRounds) {
    // Table R has scaled, INTEGER and SMALLINT elements, and a NUMERIC(18,1) whose scaled values
    // reach the top of 64 bits.
    test::TempDatabase db(R"(
CREATE TABLE R (ID INTEGER NOT NULL PRIMARY KEY, AN NUMERIC(9,2)[4], AI INTEGER[3], AS1 SMALLINT[2], AB NUMERIC(18,1)[2]);
INSERT INTO R (ID) VALUES (1);
)");
    Connect(db.Path());
    TFIBQuery q;
    q.SetDatabase(&Database);
    q.SetTransaction(&Transaction);
    q.SQL().SetText("UPDATE R SET AN = :AN, AI = :AI, AS1 = :AS1, AB = :AB WHERE ID = 1");
    q.Prepare();
    // 0.125 rounds half away from zero to 0.13 and -0.125 to -0.13. The doubles 1.005 and 2.675
    // lie just below those decimals in binary, yet they round by their written digits to 1.01 and
    // 2.68.
    q.Params()[0].SetArrayValues(ArrayOf(1, {Variant("0.125"), Variant(-0.125), Variant(1.005), Variant(2.675)}));
    // 2.5 gives 3 and -2.5 gives -3; the string with spaces, " 3.5 ", gives 4.
    q.Params()[1].SetArrayValues(ArrayOf(1, {Variant(2.5), Variant(-2.5), Variant(" 3.5 ")}));
    q.Params()[2].SetArrayValues(ArrayOf(1, {Variant(0.5f), Variant(-1.5)}));
    // Scaled by 10, 922337203685477580 becomes 9223372036854775800, just under the int64 maximum
    // 9223372036854775807.
    q.Params()[3].SetArrayValues(ArrayOf(1, {Variant(int64_t{922337203685477580}), Variant(0.05)}));
    q.ExecQuery();
    q.Close();
    Transaction.Commit();
    Database.Close();

    const std::vector<std::string> stored = test::QueryRows(
        db, "SELECT '<<' || AN[1] || ',' || AN[2] || ',' || AN[3] || ',' || AN[4] || ',' || AI[1] || ',' || AI[2] || ',' "
            "|| AI[3] || ',' || AS1[1] || ',' || AS1[2] || ',' || AB[1] || ',' || AB[2] || '>>' FROM R");
    // The same values as CASTs, taken from RDB$DATABASE's single row.
    const std::vector<std::string> cast = test::QueryRows(
        db, "SELECT '<<' || CAST('0.125' AS NUMERIC(9,2)) || ',' || CAST(CAST(-0.125 AS DOUBLE PRECISION) AS NUMERIC(9,2)) "
            "|| ',' || CAST(CAST(1.005 AS DOUBLE PRECISION) AS NUMERIC(9,2)) || ',' || "
            "CAST(CAST(2.675 AS DOUBLE PRECISION) AS NUMERIC(9,2)) || ',' || CAST(CAST(2.5 AS DOUBLE PRECISION) AS INTEGER) "
            "|| ',' || CAST(CAST(-2.5 AS DOUBLE PRECISION) AS INTEGER) || ',' || CAST(' 3.5 ' AS INTEGER) || ',' || "
            "CAST(CAST(0.5 AS FLOAT) AS SMALLINT) || ',' || CAST(CAST(-1.5 AS DOUBLE PRECISION) AS SMALLINT) || ',' || "
            "CAST(922337203685477580 AS NUMERIC(18,1)) || ',' || CAST(CAST(0.05 AS DOUBLE PRECISION) AS NUMERIC(18,1)) "
            "|| '>>' FROM RDB$DATABASE");
    // Fixes the CAST results first, so that a change in the server's rounding shows up here and
    // not in the next comparison.
    EXPECT_EQ(std::vector<std::string>{"0.13,-0.13,1.01,2.68,3,-3,4,1,-2,922337203685477580.0,0.1"}, cast);
    EXPECT_EQ(cast, stored);
}

} // namespace
} // namespace qnl
