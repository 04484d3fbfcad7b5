// 64-bit values (NUMERIC(18,6) and (18,5) under float fields with the default options and under
// BCD fields, BIGINT) whose neighbours a double cannot tell apart: the local sort, locate, lookup,
// filter and master-detail link give isql's ORDER BY, WHERE and join answers, the conversions
// round as isql's CAST does, and a text beyond a column's range is refused.
#include "datasets/pFIBDataSet.h"

#include "DataSetKit.h"
#include "client/StdFuncs.h"
#include "platform/VariantConv.h"
#include "platform/VariantOps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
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
CREATE TABLE M (ID INTEGER NOT NULL PRIMARY KEY, A NUMERIC(18,6), BI BIGINT);
COMMIT;
INSERT INTO M VALUES (1, 123456789012.345679, -9223372036854775808);
INSERT INTO M VALUES (2, 123456789012.345678, -9223372036854775807);
INSERT INTO M VALUES (3, 123456789012.345677, -9223372036854775806);
INSERT INTO M VALUES (4, 0, 9007199254740993);
INSERT INTO M VALUES (5, 0.000001, 9007199254740992);
INSERT INTO M VALUES (6, -123456789012.345678, 0);
INSERT INTO M VALUES (7, -123456789012.345677, 1);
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
    // isql's IDs of the rows of Table that Where keeps, in ID order.
    std::vector<int> IsqlIds(const std::string& Where, const std::string& Table = "N") {
        return ToInts(IsqlRows("SELECT '<<' || ID || '>>' FROM " + Table + " WHERE " + Where + " ORDER BY ID"));
    }
    void Filter(const std::string& Text) {
        DS->SetFiltered(false);
        DS->SetFilterText(Text);
        DS->SetFiltered(true);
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
            Filter(cases[i].Filter);
            EXPECT_EQ(Ids(*DS), expected[i]) << mode.Name << ": " << cases[i].Filter;
        }
        DS.reset();
    }
}

// Values next to each other in their last digit, and next to the 64-bit minimum: sums,
// differences and products of exact values keep every digit, as a signed literal does; a
// literal with an exponent is a double on both sides, in isql too.
TEST_F(ExactValuesTest, FilterArithmeticKeepsIsqlsRows) {
    const char* const filters[] = {
        "A + 0 = 123456789012.345677", "A - 1 = 123456789011.345678", "A * 1 > 123456789012.345678",
        "-A = 123456789012.345677",    "BI = -9223372036854775808",   "BI + 1 < -9223372036854775806",
        "BI = 9007199254740993e0",
    };
    std::vector<std::vector<int>> expected;
    for (const char* f : filters) expected.push_back(IsqlIds(f, "M"));
    EXPECT_EQ(expected[0], (std::vector<int>{3}));
    EXPECT_EQ(expected[4], (std::vector<int>{1}));
    EXPECT_EQ(expected[6], (std::vector<int>{4, 5}));
    for (const TMode& mode : Modes) {
        DS = Open(mode, "SELECT * FROM M ORDER BY ID");
        for (size_t i = 0; i < std::size(filters); ++i) {
            Filter(filters[i]);
            EXPECT_EQ(Ids(*DS), expected[i]) << mode.Name << ": " << filters[i];
        }
        DS.reset();
    }
}

// A key that no column value can equal (not finite, or of more digits than any value has) is
// not found, whichever way the data set searches; a text that is no number stays an error.
TEST_F(ExactValuesTest, AKeyNoValueCanEqualIsNotFound) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Variant> keys = {Variant(1e300), Variant(1e-300), Variant(std::nan("")), Variant(inf),
                                       Variant(-inf), Variant("1" + std::string(70, '0'))};
    // isql agrees where Firebird can write the key.
    for (const char* where : {"A = 1e300", "A = 1e-300", "A = 1e-65", "BI = 1e300", "A = 1e70"})
        EXPECT_EQ(IsqlIds(where, "M"), std::vector<int>{}) << where;
    for (const TMode& mode : Modes) {
        DS = Open(mode, "SELECT * FROM M ORDER BY ID");
        auto limited = Open(mode, "SELECT * FROM M ORDER BY ID", 3);
        for (const char* field : {"A", "BI"}) {
            std::vector<Variant> tried = keys;
            // The server would round a key of more places than the column to its scale.
            if (std::string(field) == "A") tried.insert(tried.end(), {Variant(1e-65), Variant("0.0000001")});
            for (const Variant& key : tried) {
                SCOPED_TRACE(std::string(mode.Name) + ": " + field + " = " + VarToStr(key));
                DS->Locate("ID", Variant(int32_t{4}), 0);
                EXPECT_FALSE(DS->Locate(field, key, 0));
                EXPECT_EQ(DS->FieldByName("ID")->AsInteger(), 4);
                EXPECT_TRUE(DS->Lookup(field, key, "ID").IsNull());
                DS->DoSortEx({field}, {true});
                EXPECT_FALSE(DS->ExtLocate(field, {key}, lxSortedSearch, true, ldFirst, true));
                DS->DoSortEx({"ID"}, {true});
                limited->First();
                EXPECT_FALSE(limited->Locate(field, key, 0));
                EXPECT_EQ(limited->FieldByName("ID")->AsInteger(), 1);
                EXPECT_TRUE(limited->Lookup(field, key, "ID").IsNull());
            }
            EXPECT_NE(test::ErrorOf([&] { DS->Locate(field, Variant("twelve"), 0); }), "no error");
        }
        limited.reset();
        DS.reset();
    }
}

// A lookup of a row outside the limited cache's window gives the value the field gives, every
// digit of it.
TEST_F(ExactValuesTest, ALookupBeyondTheWindowGivesEveryDigit) {
    for (const TMode& mode : Modes) {
        DS = Open(mode, "SELECT * FROM M ORDER BY ID");
        auto limited = Open(mode, "SELECT * FROM M ORDER BY ID", 3);
        limited->First();
        for (const int id : {2, 6}) {
            const Variant standard = DS->Lookup("ID", Variant(int32_t{id}), "A");
            const Variant windowed = limited->Lookup("ID", Variant(int32_t{id}), "A");
            EXPECT_EQ(VarToStr(windowed), VarToStr(standard)) << mode.Name << ": " << id;
            EXPECT_EQ(VarCompare(windowed, standard), 0) << mode.Name << ": " << id;
        }
        if (mode.Bcd) {
            EXPECT_EQ(VarToStr(limited->Lookup("ID", Variant(int32_t{6}), "A")), "-123456789012.345678");
        }
        limited.reset();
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

// Every setter refuses a value beyond the column with the column's range named, and the field
// keeps its value.
TEST_F(ExactValuesTest, EverySetterNamesTheColumnsRange) {
    const std::string range = "The allowed range is -9223372036854.775808 to 9223372036854.775807";
    for (const TMode& mode : Modes) {
        DS = Open(mode, "SELECT * FROM M ORDER BY ID");
        DS->UpdateSQL().SetText("UPDATE M SET A = ?A WHERE ID = ?OLD_ID");
        DS->Locate("ID", Variant(int32_t{6}), 0);
        DS->Edit();
        TField* a = DS->FieldByName("A");
        std::vector<std::pair<std::string, std::function<void()>>> setters = {
            {"9223372036855", [&] { a->SetAsLargeInt(9223372036855); }},
            {"-9223372036855", [&] { a->SetAsLargeInt(-9223372036855); }},
            {"92233720368547.758", [&] { a->SetAsCurrency(Currency::FromScaled(922337203685477580)); }},
            {"1E19", [&] { a->SetAsFloat(1e19); }},
        };
        if (mode.Bcd)   // a float field takes no BCD
            setters.emplace_back("9223372036854.775808", [&] { a->SetAsBCD(BcdVariant("9223372036854.775808").AsBcd()); });
        for (const auto& [text, set] : setters) {
            EXPECT_EQ(test::ErrorOf(set), text + " is not a valid value for field 'A'. " + range) << mode.Name;
            EXPECT_EQ(a->AsString(), "-123456789012.345678") << mode.Name << ": " << text;
        }
        DS->Cancel();
        DS.reset();
    }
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
