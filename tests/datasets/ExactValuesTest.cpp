// 64-bit values (NUMERIC(18,6) and (18,5) under float fields with the default options and under
// BCD fields, BIGINT) whose neighbours a double cannot tell apart: the local sort, locate, lookup,
// filter and master-detail link give isql's ORDER BY, WHERE and join answers, the conversions
// round as isql's CAST does, and a text beyond a column's range is refused.
#include "datasets/pFIBDataSet.h"

#include "DataSetKit.h"
#include "client/StdFuncs.h"
#include "platform/VariantConv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qnl {
namespace {

const char* const NDdl = R"(
CREATE TABLE N (ID INTEGER NOT NULL PRIMARY KEY, A NUMERIC(18,6), B NUMERIC(18,5), BI BIGINT);
COMMIT;
INSERT INTO N VALUES (1, 123456789012.345679, 12345678901234.49999, 9007199254740993);
INSERT INTO N VALUES (2, 123456789012.345678, 0.00005, 9007199254740992);
INSERT INTO N VALUES (3, 123456789012.345677, -0.00005, -9223372036854775808);
INSERT INTO N VALUES (4, -0.000001, 2.5, 9223372036854775807);
INSERT INTO N VALUES (5, 0.00015, -2.5, 2);
INSERT INTO N VALUES (6, 9223372036854.775807, NULL, 1);
INSERT INTO N VALUES (7, 9223372036854.775806, -92233720368547.75808, NULL);
COMMIT;
)";

// The field classes the 64-bit NUMERIC columns get: float fields by default, BCD fields with
// psSQLINT64ToBCD.
struct TMode {
    const char* Name;
    bool Bcd;
};
const TMode Modes[] = {{"float fields", false}, {"BCD fields", true}};

using Rows = std::vector<std::string>;

std::vector<int> ToInts(const Rows& Values) {
    std::vector<int> ids;
    for (const std::string& v : Values) ids.push_back(std::stoi(v));
    return ids;
}

Variant BcdVariant(const std::string& Text) {
    TBcd bcd;
    EXPECT_TRUE(TryStrToBcd(Text, bcd));
    return Variant(bcd);
}

class ExactValuesTest : public test::DataSetKit {
protected:
    void SetUp() override { OpenDatabase(NDdl); }
    void TearDown() override {
        DS.reset();
        Detail.reset();
        DataSetKit::TearDown();
    }
    // Window > 0: the limited cache model with a window of that many rows.
    std::unique_ptr<TpFIBDataSet> Open(const TMode& Mode, const std::string& Select, int Window = 0) {
        const bool Limited = Window > 0;
        if (!Database.Connected()) Database.Open();
        auto ds = NewDataSet(Limited ? "Limited" : "DS");
        ds->SetUpdateTransaction(Limited ? &Transaction : &UpdateTr);
        if (Mode.Bcd) ds->SetPrepareOptions(ds->PrepareOptions() | SetOf<TpPrepareOptions>(psSQLINT64ToBCD));
        ds->SetSelectSQL(Select);
        if (Limited) {
            ds->CacheModelOptions().SetBufferChunks(Window);
            ds->CacheModelOptions().SetCacheModelKind(cmkLimitedBufferSize);
        }
        ds->Open();
        EXPECT_EQ(ds->FieldByName("A")->DataType(), Mode.Bcd ? ftBCD : ftFloat);
        return ds;
    }
    static std::vector<int> Ids(TDataSet& DS) {
        std::vector<int> ids;
        for (DS.First(); !DS.Eof(); DS.Next()) ids.push_back(DS.FieldByName("ID")->AsInteger());
        return ids;
    }
    // isql's IDs of the rows of N that Where keeps, in ID order.
    std::vector<int> IsqlIds(const std::string& Where) {
        return ToInts(IsqlRows("SELECT '<<' || ID || '>>' FROM N WHERE " + Where + " ORDER BY ID"));
    }

    std::unique_ptr<TpFIBDataSet> DS;
    std::unique_ptr<TpFIBDataSet> Detail;
};

TEST_F(ExactValuesTest, LocalSortGivesIsqlsOrder) {
    const struct {
        std::vector<TSortElement> Fields;
        std::vector<bool> Ascending;
        const char* OrderBy;
    } cases[] = {
        {{"A", "ID"}, {true, true}, "A, ID"},
        {{"A", "ID"}, {false, true}, "A DESC, ID"},
        {{"B", "ID"}, {true, true}, "B, ID"},
        {{"BI", "ID"}, {false, true}, "BI DESC, ID"},
    };
    std::vector<std::vector<int>> expected;
    for (const auto& c : cases)
        expected.push_back(ToInts(IsqlRows(std::string("SELECT '<<' || ID || '>>' FROM N ORDER BY ") + c.OrderBy)));
    ASSERT_EQ(expected[0], (std::vector<int>{4, 5, 3, 2, 1, 7, 6}));
    for (const TMode& mode : Modes) {
        DS = Open(mode, "SELECT * FROM N");
        for (size_t i = 0; i < std::size(cases); ++i) {
            DS->DoSortEx(cases[i].Fields, cases[i].Ascending);
            EXPECT_EQ(Ids(*DS), expected[i]) << mode.Name << ": " << cases[i].OrderBy;
        }
        DS.reset();
    }
}

// With poKeepSorting a record whose value moves by one in its last digit moves to its place.
TEST_F(ExactValuesTest, APostedRecordKeepsItsSortedPlace) {
    DS = Open(Modes[0], "SELECT * FROM N");
    DS->SetOptions(DS->Options() | SetOf<TpFIBDsOptions>(poKeepSorting));
    DS->UpdateSQL().SetText("UPDATE N SET A = ?A WHERE ID = ?OLD_ID");
    DS->DoSortEx({"A", "ID"}, {true, true});
    DS->Locate("ID", Variant(int32_t{1}), 0);
    DS->Edit();
    DS->FieldByName("A")->SetAsString("123456789012.345676");
    DS->Post();
    EXPECT_EQ(DS->FieldByName("ID")->AsInteger(), 1);
    const std::vector<int> shown = Ids(*DS);
    UpdateTr.Commit();
    DS.reset();
    EXPECT_EQ(shown, ToInts(IsqlRows("SELECT '<<' || ID || '>>' FROM N ORDER BY A, ID")));
}

// A limited cache whose bookmarks carry A as their key finds a bookmarked row again by its exact
// key, in its window and when the row has left it.
TEST_F(ExactValuesTest, LimitedCacheReturnsToABookmarkedRow) {
    for (const TMode& mode : Modes)
        for (const int window : {100, 3}) {
            if (!Database.Connected()) Database.Open();
            DS = NewDataSet("DS");
            DS->SetUpdateTransaction(&Transaction);
            if (mode.Bcd) DS->SetPrepareOptions(DS->PrepareOptions() | SetOf<TpPrepareOptions>(psSQLINT64ToBCD));
            DS->AutoUpdateOptions().SetKeyFields("A");
            DS->SetSelectSQL("SELECT * FROM N ORDER BY A");
            DS->CacheModelOptions().SetBufferChunks(window);
            DS->CacheModelOptions().SetCacheModelKind(cmkLimitedBufferSize);
            DS->Open();
            DS->First();
            while (DS->FieldByName("ID")->AsInteger() != 2) DS->Next();
            const TBookmark mark = DS->GetBookmark();
            DS->Last();
            DS->GotoBookmark(mark);
            EXPECT_EQ(DS->FieldByName("ID")->AsInteger(), 2) << mode.Name << ", window " << window;
            DS.reset();
        }
}

// Firebird 3 brings both sides of a comparison to the larger scale and raises "numeric value
// is out of range" where a column's largest values do not fit it; so where a key or a constant
// has more decimals than its column, isql is asked the same at the column's scale.

// Each key finds the row isql's WHERE finds (none: 0), by a linear locate, by a lookup, by the
// bisection of a sorted data set and by the limited cache's SELECT.
TEST_F(ExactValuesTest, LocateAndLookupFindIsqlsRow) {
    enum TKeyKind { kText, kBcd, kDouble, kSingle };
    const struct {
        const char* Field;
        const char* Key;
        TKeyKind Kind;
        const char* Where;
    } cases[] = {
        {"A", "123456789012.345677", kText, "A = 123456789012.345677"},
        {"A", "123456789012.345678", kBcd, "A = 123456789012.345678"},
        {"A", "123456789012.3456775", kText, "A > 123456789012.345677 AND A < 123456789012.345678"},
        {"A", "9223372036854.775806", kText, "A = 9223372036854.775806"},
        {"A", "-0.000001", kDouble, "A = -0.000001"},
        {"B", "12345678901234.49999", kBcd, "B = 12345678901234.49999"},
        {"B", "0.00005", kSingle, "B = 0.00005"},   // the float's own shortest decimal, not its double's
        {"BI", "9007199254740993", kText, "BI = 9007199254740993"},
        {"BI", "1.5", kDouble, "BI > 1 AND BI < 2"},
        {"BI", "-9223372036854775808", kBcd, "BI = -9223372036854775808"},
    };
    std::vector<int> expected;
    for (const auto& c : cases) {
        const std::vector<int> ids = IsqlIds(c.Where);
        expected.push_back(ids.empty() ? 0 : ids.at(0));
    }
    EXPECT_EQ(expected[0], 3);
    EXPECT_EQ(expected[3], 7);
    auto keyOf = [](const auto& c) {
        switch (c.Kind) {
        case kText: return Variant(std::string(c.Key));
        case kBcd: return BcdVariant(c.Key);
        case kSingle: return Variant::FromSingle(std::stof(c.Key));
        default: return Variant(StrToFloat(c.Key));
        }
    };
    for (const TMode& mode : Modes) {
        DS = Open(mode, "SELECT * FROM N ORDER BY ID");
        auto limited = Open(mode, "SELECT * FROM N ORDER BY ID", 100);
        for (size_t i = 0; i < std::size(cases); ++i) {
            const auto& c = cases[i];
            SCOPED_TRACE(std::string(mode.Name) + ": " + c.Field + " = " + c.Key);
            const Variant key = keyOf(c);
            const int want = expected[i];
            auto foundId = [&](TDataSet& Set, bool Found) { return Found ? Set.FieldByName("ID")->AsInteger() : 0; };
            DS->First();
            EXPECT_EQ(foundId(*DS, DS->Locate(c.Field, key, 0)), want) << "locate";
            const Variant looked = DS->Lookup(c.Field, key, "ID");
            EXPECT_EQ(looked.IsNull() ? 0 : static_cast<int>(looked.AsInt64()), want) << "lookup";
            DS->DoSortEx({c.Field}, {true});
            EXPECT_EQ(foundId(*DS, DS->ExtLocate(c.Field, {key}, lxSortedSearch, true, ldFirst, true)), want) << "bisection";
            DS->DoSortEx({"ID"}, {true});
            limited->First();
            EXPECT_EQ(foundId(*limited, limited->Locate(c.Field, key, 0)), want) << "limited cache";
        }
        limited.reset();
        DS.reset();
    }
}

TEST_F(ExactValuesTest, FilterKeepsIsqlsRows) {
    const struct {
        const char* Filter;
        const char* Where;   // what isql runs, the filter's own text where Firebird can
    } cases[] = {
        {"A = 123456789012.345677", ""},
        {"A > 123456789012.345678", ""},
        {"A <= 9223372036854.775806 AND A >= 123456789012.345678", ""},
        {"A IN (123456789012.345679, 9223372036854.775807)", ""},
        {"A < -0.0000005", "A <= -0.000001"},
        {"B = 12345678901234.49999", ""},
        {"B > 12345678901234.4999", ""},
        {"BI = 9007199254740993", ""},
        {"BI > 9007199254740992.5", "BI >= 9007199254740993"},
        {"BI < 1.5 AND BI > 0", "BI <= 1 AND BI > 0"},
    };
    std::vector<std::vector<int>> expected;
    for (const auto& c : cases) expected.push_back(IsqlIds(*c.Where ? c.Where : c.Filter));
    EXPECT_EQ(expected[0], (std::vector<int>{3}));
    EXPECT_EQ(expected[1], (std::vector<int>{1, 6, 7}));
    for (const TMode& mode : Modes) {
        DS = Open(mode, "SELECT * FROM N ORDER BY ID");
        for (size_t i = 0; i < std::size(cases); ++i) {
            DS->SetFiltered(false);
            DS->SetFilterText(cases[i].Filter);
            DS->SetFiltered(true);
            EXPECT_EQ(Ids(*DS), expected[i]) << mode.Name << ": " << cases[i].Filter;
        }
        DS.reset();
    }
}

// A detail linked by a 64-bit key shows, for every master row, the rows isql's join gives.
TEST_F(ExactValuesTest, DetailFollowsEveryMasterRow) {
    for (const char* key : {"A", "B", "BI"}) {
        const Rows joined = IsqlRows(std::string("SELECT '<<' || M.ID || ':' || D.ID || '>>' FROM N M JOIN N D ON D.") +
                                     key + " = M." + key + " ORDER BY M.ID, D.ID");
        for (const TMode& mode : Modes) {
            DS = Open(mode, "SELECT * FROM N ORDER BY ID");
            TDataSource source;
            source.SetDataSet(DS.get());
            Detail = NewDataSet("Detail");
            if (mode.Bcd) Detail->SetPrepareOptions(Detail->PrepareOptions() | SetOf<TpPrepareOptions>(psSQLINT64ToBCD));
            Detail->SetSelectSQL(std::string("SELECT ID FROM N WHERE ") + key + " = :" + key + " ORDER BY ID");
            Detail->SetDataSource(&source);
            Detail->Open();
            Rows shown;
            for (DS->First(); !DS->Eof(); DS->Next())
                for (const int id : Ids(*Detail)) shown.push_back(DS->FieldByName("ID")->AsString() + ":" + std::to_string(id));
            EXPECT_EQ(shown, joined) << mode.Name << ": " << key;
            Detail.reset();
            source.SetDataSet(nullptr);
            DS.reset();
        }
    }
}

// Four places as isql shows a NUMERIC(18,4).
std::string FourPlaces(Currency Value) {
    const uint64_t magnitude = Value.Scaled < 0 ? 0 - static_cast<uint64_t>(Value.Scaled) : static_cast<uint64_t>(Value.Scaled);
    std::string fraction = std::to_string(magnitude % 10000);
    fraction.insert(0, 4 - fraction.size(), '0');
    return (Value.Scaled < 0 ? "-" : "") + std::to_string(magnitude / 10000) + "." + fraction;
}

// AsCurrency and AsLargeInt give isql's CAST to NUMERIC(18,4) and to BIGINT (half away from
// zero); SetAsCurrency and SetAsLargeInt store every digit, as isql reads back.
TEST_F(ExactValuesTest, ConversionsRoundAsCastDoes) {
    const Rows cast = IsqlRows(
        "SELECT '<<' || ID || '|' || CAST(A AS NUMERIC(18,4)) || '|' || COALESCE(CAST(B AS NUMERIC(18,4)), 'null') || '|' || "
        "CAST(A AS BIGINT) || '|' || COALESCE(CAST(B AS BIGINT), 'null') || '>>' FROM N ORDER BY ID");
    EXPECT_EQ(cast.at(4), "5|0.0002|-2.5000|0|-3");
    EXPECT_EQ(cast.at(0), "1|123456789012.3457|12345678901234.5000|123456789012|12345678901234");
    for (const TMode& mode : Modes) {
        DS = Open(mode, "SELECT * FROM N ORDER BY ID");
        Rows shown;
        for (DS->First(); !DS->Eof(); DS->Next()) {
            TField* a = DS->FieldByName("A");
            TField* b = DS->FieldByName("B");
            shown.push_back(DS->FieldByName("ID")->AsString() + "|" + FourPlaces(a->AsCurrency()) + "|" +
                            (b->IsNull() ? "null" : FourPlaces(b->AsCurrency())) + "|" + std::to_string(a->AsLargeInt()) +
                            "|" + (b->IsNull() ? "null" : std::to_string(b->AsLargeInt())));
        }
        EXPECT_EQ(shown, cast) << mode.Name;
        DS.reset();
    }
    for (const TMode& mode : Modes) {
        DS = Open(mode, "SELECT * FROM N ORDER BY ID");
        DS->InsertSQL().SetText("INSERT INTO N (ID, A, B) VALUES (?ID, ?A, ?B)");
        DS->Append();
        DS->FieldByName("ID")->SetAsInteger(mode.Bcd ? 11 : 10);
        DS->FieldByName("A")->SetAsCurrency(Currency::FromScaled(12345678901234567));
        DS->FieldByName("B")->SetAsLargeInt(-92233720368547);
        DS->Post();
        UpdateTr.Commit();
        DS.reset();
    }
    EXPECT_EQ(IsqlRows("SELECT '<<' || ID || '|' || A || '|' || B || '>>' FROM N WHERE ID >= 10 ORDER BY ID"),
              (Rows{"10|1234567890123.456700|-92233720368547.00000", "11|1234567890123.456700|-92233720368547.00000"}));
}

// A text beyond the column's range is refused with the field and the text named, and the field
// keeps its value; a text that rounds into the range is taken, as isql reads back.
TEST_F(ExactValuesTest, TextBeyondTheRangeIsRefused) {
    const struct {
        const char* Field;
        const char* Text;
        const char* Range;   // empty when the text is taken
    } cases[] = {
        {"A", "9223372036854.775808", "-9223372036854.775808 to 9223372036854.775807"},
        {"A", "9223372036854.7758075", "-9223372036854.775808 to 9223372036854.775807"},
        {"A", "-9223372036854.7758085", "-9223372036854.775808 to 9223372036854.775807"},
        {"B", "92233720368547.758075", "-92233720368547.75808 to 92233720368547.75807"},
        {"A", "-9223372036854.775808", ""},
        {"B", "92233720368547.758074", ""},
    };
    for (const TMode& mode : Modes) {
        DS = Open(mode, "SELECT * FROM N ORDER BY ID");
        DS->UpdateSQL().SetText("UPDATE N SET A = ?A, B = ?B WHERE ID = ?OLD_ID");
        for (const auto& c : cases) {
            DS->Locate("ID", Variant(int32_t{mode.Bcd ? 5 : 4}), 0);
            DS->Edit();
            TField* f = DS->FieldByName(c.Field);
            const std::string before = f->AsString();
            const std::string error = test::ErrorOf([&] { f->SetAsString(c.Text); });
            if (*c.Range) {
                EXPECT_EQ(error, std::string(c.Text) + " is not a valid value for field '" + c.Field +
                                     "'. The allowed range is " + c.Range)
                    << mode.Name;
                EXPECT_EQ(f->AsString(), before) << mode.Name << ": " << c.Text;
            } else {
                EXPECT_EQ(error, "no error") << mode.Name << ": " << c.Text;
            }
            DS->Post();
        }
        UpdateTr.Commit();
        DS.reset();
    }
    EXPECT_EQ(IsqlRows("SELECT '<<' || ID || '|' || A || '|' || B || '>>' FROM N WHERE ID IN (4, 5) ORDER BY ID"),
              (Rows{"4|-9223372036854.775808|92233720368547.75807", "5|-9223372036854.775808|92233720368547.75807"}));
}

// A float field of the program's own over a BIGINT: a currency beyond Currency's range is the
// range error, never the scaled integer read with four places.
TEST_F(ExactValuesTest, AnOwnFloatFieldOverABigintRefusesACurrencyBeyondItsRange) {
    DS = NewDataSet("DS");
    auto* bi = new TFIBFloatField(DS.get());
    bi->SetFieldName("BI");
    bi->SetDataSet(DS.get());
    DS->SetSelectSQL("SELECT BI FROM N WHERE ID IN (1, 5) ORDER BY ID");
    DS->Open();
    EXPECT_NE(test::ErrorOf([&] { bi->AsCurrency(); }).find("is not a valid value for field 'BI'"), std::string::npos);
    DS->Next();
    EXPECT_EQ(bi->AsCurrency().Scaled, 20000);
}

} // namespace
} // namespace qnl
