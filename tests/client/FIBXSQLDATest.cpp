// The descriptor areas and their entries without a server: the area's layout and growth, column
// names, lookups by name, what each setter stores, one assignment reaching every parameter of
// its name, and what the entries tell their statement. Records are filled as the client's
// describe fills them.
#include "ErrorText.h"

#include "client/FIBQuery.h"
#include "client/StdFuncs.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace qnl {
namespace {

using test::ErrorText;

// Entry Index's record as a describe leaves it (the nullable bit in Type).
void Describe(TFIBXSQLDA& Area, int Index, int Type, int Length, const std::string& Alias = "", int Scale = 0,
              int Subtype = 0) {
    // Describe writes the record fields directly through GetXSQLVAR, the way a server describe
    // fills them, so InitializeVars later sees exactly these types, lengths, scales and aliases.
    XSQLVAR& r = *Area[Index].GetXSQLVAR();
    r.sqltype = static_cast<ISC_SHORT>(Type);
    r.sqllen = static_cast<ISC_SHORT>(Length);
    r.sqlscale = static_cast<ISC_SHORT>(Scale);
    r.sqlsubtype = static_cast<ISC_SHORT>(Subtype);
    // The alias is copied with no terminator, and aliasname_length carries its size. Callers
    // therefore keep Alias within the record's name buffer; the longest one used below is 32
    // characters.
    std::memcpy(r.aliasname, Alias.data(), Alias.size());
    r.aliasname_length = static_cast<ISC_SHORT>(Alias.size());
}

// Alias reads back exactly aliasname_length bytes. It sees the name InitializeVars wrote into the
// record, whatever follows in the buffer.
std::string Alias(const XSQLVAR& R) { return std::string(R.aliasname, static_cast<size_t>(R.aliasname_length)); }

// What a statement answers its areas, and what it heard from them.
class TAreaOwner : public IXSQLDAOwner {
public:
    // No database or transaction is returned, so the areas here run with no connection at all.
    TFIBDatabase* Database() const override { return nullptr; }
    TFIBTransaction* Transaction() const override { return nullptr; }
    TpFIBQueryOptions Options() const override { return QueryOptions; }
    bool Prepared() const override { return IsPrepared; }
    // Every area here is told the statement has an output row.
    bool HasOutputRow() const override { return true; }
    TFIBXSQLDA* ParamsArea() const override { return Params; }
    TFIBXSQLDA* BindArea() const override { return Bind; }
    // MacroChangesPending is derived from the counter, so it turns true after the first
    // MacroValueChanged notice and stays true.
    bool MacroChangesPending() const override { return MacroChanges > 0; }
    void ApplyPendingMacroChanges() override {}
    // Each notice only bumps a counter, so tests can count how often an area sent it.
    void ParamNullStateChanged() override { ++NullChanges; }
    void MacroValueChanged() override { ++MacroChanges; }
    void BlobParamsPending() override { ++BlobNotices; }
    void WritePendingBlobs(TFIBXSQLDA&) override {}
    // The status is handed back unchanged, and nothing is raised on its behalf.
    ISC_STATUS CheckStatus(ISC_STATUS Status, bool) override { return Status; }

    // The options start empty; OneAssignmentReachesEveryParameterOfItsName sets qoNoForceIsNull
    // midway.
    TpFIBQueryOptions QueryOptions = 0;
    // The owner counts as prepared unless a test clears this flag to act out an unprepared
    // statement.
    bool IsPrepared = true;
    // Both areas stay null unless a test points them at its own areas.
    TFIBXSQLDA* Params = nullptr;
    TFIBXSQLDA* Bind = nullptr;
    int NullChanges = 0;
    int MacroChanges = 0;
    int BlobNotices = 0;
};

TEST(FIBXSQLDA, LayoutIsTheHeadersAndGrowthKeepsTheEntries) {
    TFIBXSQLDA area(false);
    // SetCount(2) sets both sqln and sqld to 2, as the checks below show.
    area.SetCount(2);
    XSQLDA* buffer = area.AsXSQLDA();
    EXPECT_EQ(SQLDA_VERSION1, buffer->version);
    EXPECT_EQ(2, buffer->sqln);
    EXPECT_EQ(2, buffer->sqld);
    // 64-bit Linux: a 24-byte header and 160-byte records.
    EXPECT_EQ(reinterpret_cast<char*>(buffer) + 24 + 160, reinterpret_cast<char*>(area[1].GetXSQLVAR()));
    // Both records must be described before InitializeVars so the entries pick up their types. The
    // first is a nullable integer, the second a 10-byte varying text.
    Describe(area, 0, SQL_LONG + 1, 4, "A");
    Describe(area, 1, SQL_VARYING, 10, "B");
    area.InitializeVars();
    // The address of each entry object is kept, along with the value 42, to show that both survive
    // the resizes below.
    area[0].SetAsInteger(42);
    TFIBXSQLVAR* first = &area[0];
    TFIBXSQLVAR* second = &area[1];

    // Shrinking lowers only sqld. The allocation stays at 2 and the entry objects keep their
    // addresses, yet index 1 is now out of range.
    area.SetCount(1);
    EXPECT_EQ(2, area.Allocated());
    EXPECT_EQ(1, area.AsXSQLDA()->sqld);
    EXPECT_EQ(first, &area[0]);
    EXPECT_EQ("XSQLDA index out of range.", ErrorText<EFIBClientError>([&] { area.GetVar(1); }));

    // Growing past the allocation builds a new buffer. Each record is still laid out at 24 + index
    // × 160 bytes, so the third one sits 344 bytes from the new header start.
    area.SetCount(3);
    EXPECT_EQ(3, area.Allocated());
    EXPECT_EQ(first, &area[0]);
    EXPECT_EQ(second, &area[1]);
    EXPECT_EQ(42, area[0].GetAsInteger()) << "the buffer moved, the value stays";
    EXPECT_EQ(reinterpret_cast<char*>(area.AsXSQLDA()) + 24 + 2 * 160, reinterpret_cast<char*>(area[2].GetXSQLVAR()));
    // Both ends are checked: 3 equals the count, and -1 is below zero.
    EXPECT_EQ("XSQLDA index out of range.", ErrorText<EFIBClientError>([&] { area.GetVar(3); }));
    EXPECT_EQ("XSQLDA index out of range.", ErrorText<EFIBClientError>([&] { area.GetVar(-1); }));
}

TEST(FIBXSQLDA, ColumnsGetUniqueNames) {
    // A 32-character alias, the widest a record name holds.
    const std::string long32(32, 'L');
    const std::vector<std::string> aliases = {"", "NAME", "", "NAME", "NAME", long32, long32, "NEXT", ""};
    // Unnamed columns take F_1, F_2, F_3 from a counter of their own. Repeats of NAME get the
    // suffixes 1 and 2. A repeated 32-character name is cut to 31 characters so that its suffix
    // "1" still fits in 32.
    const std::vector<std::string> expected = {"F_1",  "NAME", "F_2", "NAME1", "NAME2", long32,
                                               long32.substr(0, 31) + "1", "NEXT", "F_3"};
    TFIBXSQLDA area(false);
    area.SetCount(static_cast<int>(aliases.size()));
    for (size_t i = 0; i < aliases.size(); ++i) Describe(area, static_cast<int>(i), SQL_LONG, 4, aliases[i]);
    area.InitializeVars();
    for (size_t i = 0; i < aliases.size(); ++i) {
        EXPECT_EQ(expected[i], area[static_cast<int>(i)].Name()) << i;
        // The unique name is also written back into the record's aliasname and aliasname_length.
        EXPECT_EQ(expected[i], Alias(*area[static_cast<int>(i)].GetXSQLVAR())) << "written into the record " << i;
    }
    // Describing again without a count change keeps the names.
    area.InitializeVars();
    // Entry 4 still reads NAME2, with no further suffix.
    EXPECT_EQ("NAME2", area[4].Name());
}

TEST(FIBXSQLDA, FindByNameQuotedOrCaseBlind) {
    TFIBXSQLDA area(false);
    area.SetCount(2);
    // The two names differ only in case.
    Describe(area, 0, SQL_LONG, 4, "Name");
    Describe(area, 1, SQL_LONG, 4, "NAME");
    area.InitializeVars();
    // A quoted name matches only its exact case.
    EXPECT_EQ(&area[0], area.FindByName("\"Name\""));
    EXPECT_EQ(&area[0], area.FindByName("Name"));
    // The unquoted "name" finds the upper-case NAME rather than the first entry, Name, while the
    // unquoted "Name" above found its exact match.
    EXPECT_EQ(&area[1], area.FindByName("name"));
    // ByName answers the same entry as FindByName for a name that exists.
    EXPECT_EQ(&area[1], area.ByName("NAME"));
    EXPECT_EQ(nullptr, area.FindByName("\"name\""));
    // FindByName answers null for an unknown name; ByName is not tried with one.
    EXPECT_EQ(nullptr, area.FindByName("OTHER"));
}

TEST(FIBXSQLDA, UnknownTypesAreRefused) {
    TFIBXSQLDA area(false);
    area.SetCount(1);
    Describe(area, 0, 1000, 4, "X");
    // The message carries the unknown sqltype number.
    EXPECT_EQ("Unknown SQL Data type (1000).", ErrorText<EFIBClientError>([&] { area.InitializeVars(); }));
    // The area is set up again before the second describe, so only type 0 is in play.
    area.SetCount(1);
    Describe(area, 0, 0, 0, "X");
    EXPECT_EQ("Unknown SQL Data type (0).", ErrorText<EFIBClientError>([&] { area.InitializeVars(); }));

    // The statement's own parameter area holds entries of no type until it is prepared.
    TAreaOwner owner;
    // This area is registered as the owner's ParamsArea. Its entry gets only the name AddName
    // gives it, with no Describe call.
    TFIBXSQLDA params(true);
    params.SetQuery(&owner);
    owner.Params = &params;
    params.SetCount(1);
    params.AddName("X", 0, false);
    EXPECT_NO_THROW(params.InitializeVars());
    EXPECT_TRUE(params[0].GetIsNull());
}

// One parameter described as Type; Check sees it after Set.
struct TStoreCase {
    // What labels the case in the SCOPED_TRACE output.
    const char* What;
    // Type and Length become the record's sqltype and sqllen before InitializeVars.
    int Type;
    int Length;
    std::function<void(TFIBXSQLVAR&)> Set;
    std::function<void(const TFIBXSQLVAR&)> Check;
};

TEST(FIBXSQLVAR, SettersStoreThese) {
    const TDateTime stamp = EncodeDate(2024, 2, 29) + EncodeTime(13, 14, 15, 123);
    const std::string longText(40000, 'x');
    const TStoreCase cases[] = {
        {"Boolean as SMALLINT", SQL_LONG, 4, [](TFIBXSQLVAR& v) { v.SetAsBoolean(true); },
         [](const TFIBXSQLVAR& v) {
             // A boolean on an INTEGER parameter retypes it to SMALLINT holding 1.
             EXPECT_EQ(SQL_SHORT, v.GetSQLType());
             EXPECT_EQ(1, v.GetAsInteger());
         }},
        {"Boolean natively", SQL_BOOLEAN, 1, [](TFIBXSQLVAR& v) { v.SetAsBoolean(true); },
         [](const TFIBXSQLVAR& v) {
             EXPECT_EQ(SQL_BOOLEAN, v.GetSQLType());
             EXPECT_EQ(1, v.GetSize());
             EXPECT_TRUE(v.GetAsBoolean());
         }},
        {"Boolean variant as INTEGER", SQL_LONG, 4, [](TFIBXSQLVAR& v) { v.SetAsVariant(Variant(true)); },
         [](const TFIBXSQLVAR& v) {
             // A boolean arriving as a Variant keeps the INTEGER type instead.
             EXPECT_EQ(SQL_LONG, v.GetSQLType());
             EXPECT_EQ(1, v.GetAsInteger());
         }},
        {"2 is no true", SQL_LONG, 4, [](TFIBXSQLVAR& v) { v.SetAsInteger(2); },
         [](const TFIBXSQLVAR& v) { EXPECT_FALSE(v.GetAsBoolean()); }},
        {"empty text on a number is null", SQL_LONG + 1, 4, [](TFIBXSQLVAR& v) { v.SetAsString(""); },
         [](const TFIBXSQLVAR& v) { EXPECT_TRUE(v.GetIsNull()); }},
        {"empty text on a text", SQL_VARYING, 10, [](TFIBXSQLVAR& v) { v.SetAsString(""); },
         [](const TFIBXSQLVAR& v) {
             EXPECT_FALSE(v.GetIsNull());
             // Empty text on a VARYING parameter is a zero-length TEXT value, not null.
             EXPECT_EQ(SQL_TEXT, v.GetSQLType());
             EXPECT_EQ(0, v.GetSize());
         }},
        {"a comma is sent as a point", SQL_DOUBLE, 8, [](TFIBXSQLVAR& v) { v.SetAsString("1,5"); },
         [](const TFIBXSQLVAR& v) { EXPECT_EQ("1.5", v.GetAsString()); }},
        {"currency as scaled INT64", SQL_LONG, 4, [](TFIBXSQLVAR& v) { v.SetAsCurrency(Currency::FromScaled(123400)); },
         [](const TFIBXSQLVAR& v) {
             // Currency is scaled by 10^4, so 123400 is 12.34. The parameter becomes an INT64 with
             // scale -4 and reads back as "12.34".
             EXPECT_EQ(SQL_INT64, v.GetSQLType());
             EXPECT_EQ(-4, v.GetScale());
             EXPECT_EQ("12.34", v.GetAsString());
         }},
        {"an array id stays an array", SQL_ARRAY, 8, [](TFIBXSQLVAR& v) { v.SetAsQuad(ISC_QUAD{1, 2}); },
         [](const TFIBXSQLVAR& v) {
             // ISC_QUAD{1, 2} puts 1 in the high half and 2 in the low half; the low half is read
             // back to show the value survived on the ARRAY type.
             EXPECT_EQ(SQL_ARRAY, v.GetSQLType());
             EXPECT_EQ(2u, v.GetAsQuad().gds_quad_low);
         }},
        {"long text becomes blob content", SQL_VARYING, 10, [&](TFIBXSQLVAR& v) { v.SetAsString(longText); },
         [&](const TFIBXSQLVAR& v) {
             // The VARYING parameter is retyped to BLOB, and the whole 40000-character text still
             // reads back.
             EXPECT_EQ(SQL_BLOB, v.GetSQLType());
             EXPECT_EQ(longText, v.GetAsString());
         }},
        {"blob parameter without content", SQL_BLOB, 8, [](TFIBXSQLVAR& v) { v.SetAsQuad(ISC_QUAD{}); },
         [](const TFIBXSQLVAR& v) { EXPECT_EQ("(BLOB)", v.GetAsString()); }},
        {"GUID as its 16 bytes", SQL_TEXT, 16, [](TFIBXSQLVAR& v) { v.SetAsGUID(StringAsGUID("{00112233-4455-6677-8899-AABBCCDDEEFF}")); },
         [](const TFIBXSQLVAR& v) {
             // The GUID makes a round trip through the 16-byte TEXT parameter.
             TGUID g;
             v.GetAsGUID(g);
             EXPECT_EQ("{00112233-4455-6677-8899-AABBCCDDEEFF}", GUIDAsString(g));
         }},
        {"time stamp day 0 is 1858-11-17", SQL_TIMESTAMP, 8, [](TFIBXSQLVAR& v) { v.SetAsTimeStamp(TTimeStamp{0, IscDateDelta}); },
         [](const TFIBXSQLVAR& v) {
             // TTimeStamp takes the time first, then the date. The date IscDateDelta is stored as
             // ISC_DATE 0, so the stored date is the time stamp's date minus IscDateDelta.
             EXPECT_EQ(0, *reinterpret_cast<const ISC_DATE*>(v.GetXSQLVAR()->sqldata));
             EXPECT_EQ(EncodeDate(1858, 11, 17), v.GetAsDateTime());
         }},
        {"time stamps keep milliseconds only", SQL_TIMESTAMP, 8,
         [&](TFIBXSQLVAR& v) { v.SetAsDateTime(stamp + 0.4 / MSecsPerDay); },
         [&](const TFIBXSQLVAR& v) {
             // The added 0.4 ms leaves the stored time equal to the stamp's own. The part below a
             // millisecond is dropped, and the date-time reads back within 1e-10 of the stamp.
             EXPECT_EQ(DateTimeToTimeStamp(stamp).Time, v.GetAsTimeStamp().Time);
             EXPECT_NEAR(stamp, v.GetAsDateTime(), 1e-10);
         }},
        {"null on a parameter described not nullable", SQL_LONG, 4, [](TFIBXSQLVAR& v) { v.SetIsNull(true); },
         [](const TFIBXSQLVAR& v) {
             // Setting null on an entry described without the nullable bit adds that bit, making
             // sqltype SQL_LONG + 1, and sets the indicator to -1.
             EXPECT_EQ(SQL_LONG + 1, v.GetXSQLVAR()->sqltype);
             EXPECT_EQ(-1, *v.GetXSQLVAR()->sqlind);
             EXPECT_TRUE(v.GetIsNull());
         }},
        {"64-bit integers never cut", SQL_INT64, 8, [](TFIBXSQLVAR& v) { v.SetAsInt64(int64_t{1} << 40); },
         [](const TFIBXSQLVAR& v) {
             // 2^40 is 1099511627776, beyond 32 bits, so reading it as an integer raises instead
             // of cutting.
             EXPECT_EQ(int64_t{1} << 40, v.GetAsInt64());
             EXPECT_EQ("Invalid data conversion.", ErrorText<EFIBClientError>([&] { v.GetAsInteger(); }));
         }},
    };
    // Each case gets a fresh one-entry area, described and initialized before Set, so no case sees
    // another's state.
    for (const TStoreCase& c : cases) {
        SCOPED_TRACE(c.What);
        TFIBXSQLDA area(true);
        area.SetCount(1);
        Describe(area, 0, c.Type, c.Length);
        area.InitializeVars();
        c.Set(area[0]);
        c.Check(area[0]);
    }
}

TEST(FIBXSQLVAR, OneAssignmentReachesEveryParameterOfItsName) {
    TAreaOwner owner;
    TFIBXSQLDA area(true);
    area.SetQuery(&owner);
    area.SetCount(3);
    for (int i = 0; i < 3; ++i) Describe(area, i, SQL_LONG + 1, 4);
    // "x" and "X" name entries 0 and 2, so they count as one parameter; "Y" stands alone.
    area.AddName("x", 0, false);
    area.AddName("Y", 1, false);
    area.AddName("X", 2, false);
    area.InitializeVars();
    // 9 goes into Y only. The 7 written to entry 2 shows up in entry 0, and null set on entry 0
    // shows up in entry 2.
    area[1].SetAsInteger(9);
    area[2].SetAsInteger(7);
    EXPECT_EQ(7, area[0].GetAsInteger());
    EXPECT_EQ(9, area[1].GetAsInteger());
    area[0].SetIsNull(true);
    EXPECT_TRUE(area[2].GetIsNull());
    // A 40000-character text on Y sends the owner one blob notice.
    area[1].SetAsString(std::string(40000, 'b'));
    EXPECT_EQ(1, owner.BlobNotices);

    // The statement hears of null changes of a parameter its text depends on, unless it
    // compares nulls itself.
    area[0].NullDependent = true;
    // Entry 0 is null from the step above, so the first value is a null change and is reported.
    // The second value keeps it non-null and is not.
    area[0].SetAsInteger(1);
    area[0].SetAsInteger(2);
    EXPECT_EQ(1, owner.NullChanges);
    owner.QueryOptions = SetOf<TpFIBQueryOptions>(qoNoForceIsNull);
    // With qoNoForceIsNull the change back to null is not reported, so the count stays at 1.
    area[0].SetIsNull(true);
    EXPECT_EQ(1, owner.NullChanges);

    // A macro reports a value that differs from the one the text was prepared with, once.
    area[1].IsMacro = true;
    area[1].PreparedValue = Variant("T1");
    // The same value as PreparedValue sends no notice. T2 differs and is counted; after that the
    // owner reports changes pending, and T3 adds none.
    area[1].SetAsString("T1");
    EXPECT_EQ(0, owner.MacroChanges);
    area[1].SetAsString("T2");
    area[1].SetAsString("T3");
    EXPECT_EQ(1, owner.MacroChanges);
}

TEST(FIBXSQLDA, TheParameterAreaLearnsTypesFromTheDescribedOne) {
    TAreaOwner owner;
    // bind plays the area described by the prepare; params holds the parameters by name only.
    TFIBXSQLDA params(true), bind(true);
    owner.Params = &params;
    owner.Bind = &bind;
    params.SetQuery(&owner);
    bind.SetQuery(&owner);
    bind.SetCount(3);
    Describe(bind, 0, SQL_LONG + 1, 4);
    Describe(bind, 1, SQL_TYPE_DATE + 1, 4);
    Describe(bind, 2, SQL_LONG + 1, 4);
    bind.AddName("ID", 0, false);
    bind.AddName("DAY", 1, false);
    bind.AddName("FROM_MACRO", 2, false);
    // FROM_MACRO exists only in the bind area.
    bind.InitializeVars();
    params.SetCount(2);
    params.AddName("ID", 0, false);
    params.AddName("DAY", 1, false);
    params.InitializeVars();

    // Before the prepare nothing is known: the values wait untyped.
    owner.IsPrepared = false;
    params[0].SetAsVariant(Variant("5"));
    EXPECT_TRUE(params[0].Untyped());
    EXPECT_TRUE(params.HasUntyped);
    // The number 36526 is held untyped too, until the prepare tells what DAY is.
    params[1].SetAsVariant(Variant(int32_t{36526}));
    owner.IsPrepared = true;
    // Once prepared, the server type comes from the bind entry of the same name, ID, described as
    // SQL_LONG + 1, with the nullable bit not shown.
    EXPECT_EQ(SQL_LONG, params[0].GetServerSQLType());
    // A lookup on params that finds nothing of its own answers the bind entry, matching the name
    // case-blind.
    EXPECT_EQ(&bind[2], params.FindByName("from_macro")) << "a name only the described text has";
    // ConvertUntyped gives each waiting value the type of its bind entry and clears HasUntyped.
    params.ConvertUntyped();
    EXPECT_FALSE(params.HasUntyped);
    EXPECT_EQ(SQL_TIMESTAMP, params[1].GetSQLType()) << "a number for a date became that date";

    // The bind area takes the converted values: "5" becomes the integer 5, and 36526 becomes
    // 2000-01-01.
    bind.AssignValues(params);
    EXPECT_EQ(5, bind[0].GetAsInt64());
    EXPECT_EQ(EncodeDate(2000, 1, 1), bind[1].GetAsDateTime());
    // params[0] is an integer now, so empty text sets it null.
    params[0].SetAsString("");
    EXPECT_TRUE(params[0].GetIsNull()) << "an empty text for a number";
}

TEST(FIBXSQLVAR, AssignCopiesTypeAndValue) {
    TFIBXSQLDA from(false), to(true);
    from.SetCount(2);
    Describe(from, 0, SQL_INT64 + 1, 8, "A", -2);
    Describe(from, 1, SQL_VARYING + 1, 10, "B");
    from.InitializeVars();
    // The raw -12345 at scale -2 reads as -123.45.
    int64_t raw = -12345;
    std::memcpy(from[0].GetXSQLVAR()->sqldata, &raw, sizeof raw);
    *from[0].GetXSQLVAR()->sqlind = 0;
    *from[1].GetXSQLVAR()->sqlind = -1;
    to.SetCount(2);
    Describe(to, 0, SQL_LONG, 4);
    Describe(to, 1, SQL_LONG, 4);
    to.InitializeVars();
    // Assign takes the INT64 type and scale from the source, replacing the INTEGER that was
    // described.
    to[0].Assign(from[0]);
    EXPECT_EQ(SQL_INT64, to[0].GetSQLType());
    EXPECT_EQ("-123.45", to[0].GetAsString());
    // The value 3 shows that Assign replaces a value with the source's null, instead of leaving it
    // in place.
    to[1].SetAsInteger(3);
    to[1].Assign(from[1]);
    EXPECT_TRUE(to[1].GetIsNull());
}

TEST(StdFuncs, DateTimeToTimeStampCountsTheDatePartTowardsZeroAndKeepsTheTimeInItsDay) {
    struct Case {
        TDateTime Value;
        int32_t Date;
        int32_t Time;
    };
    // Date-time 0 is day DateDelta. For -1.25, the date part toward zero is -1, giving DateDelta -
    // 1, and the 0.25 of a day counts forward from that day's midnight: 21600000 ms. The third
    // case is 0.1 ms short of day 2 and gives 86399999, not a carry. 1858-11-17 is day
    // IscDateDelta.
    const Case cases[] = {
        {0, DateDelta, 0},
        {-1.25, DateDelta - 1, 6 * 3600 * 1000},          // 1899-12-29 06:00
        {2.0 - 0.1 / MSecsPerDay, DateDelta + 1, 86399999},   // stays on its day
        {EncodeDate(1858, 11, 17), IscDateDelta, 0},
    };
    // Both halves of each result are compared, with the input in the message.
    for (const Case& c : cases) {
        const TTimeStamp stamp = DateTimeToTimeStamp(c.Value);
        EXPECT_EQ(c.Date, stamp.Date) << c.Value;
        EXPECT_EQ(c.Time, stamp.Time) << c.Value;
    }
}

// Milliseconds that round to a whole day are the next day's midnight, on both sides of day 0;
// the date-time of a day before 1899-12-30 keeps its time of day.
TEST(StdFuncs, MSecsToTimeStampCarriesAWholeDayIntoTheDate) {
    // Each case starts from a whole day's milliseconds and adds the offset, then compares texts to
    // avoid exact float equality. 86399999.6 ms rounds to 86400000 and carries into the next day,
    // and so does 86399999.5. Before 1899-12-30, noon plus 0.4 ms rounds to noon, and its
    // date-time is Day - 0.5, since the time counts away from zero.
    const struct {
        TDateTime Day;
        double MSecs;   // into the day
        TDateTime Expected;
    } cases[] = {
        {EncodeDate(2024, 2, 29), 86399999.6, EncodeDate(2024, 3, 1)},
        {EncodeDate(1800, 6, 1), 86399999.6, EncodeDate(1800, 6, 2)},
        {EncodeDate(1899, 12, 29), 86399999.5, 0},
        {EncodeDate(1800, 6, 1), 43200000.4, EncodeDate(1800, 6, 1) - 0.5},
    };
    for (const auto& c : cases) {
        const double msecs = TimeStampToMSecs(DateTimeToTimeStamp(c.Day)) + c.MSecs;
        EXPECT_EQ(DateTimeToStr(c.Expected), DateTimeToStr(TimeStampToDateTime(MSecsToTimeStamp(msecs)))) << c.MSecs;
    }
}

// Milliseconds beyond the days a time stamp counts, or not a number, are refused, not rounded
// into some other day.
TEST(StdFuncs, MSecsToTimeStampRefusesWhatNoDayHolds) {
    // 2.0e17 ms is about 2.3 × 10^9 days, more than the date count holds.
    for (const double msecs : {std::nan(""), 1e300, -1e300, HUGE_VAL, 2.0e17})
        EXPECT_THROW(MSecsToTimeStamp(msecs), EConvertError) << msecs;
    // One millisecond before zero lands on date -1 instead of being refused.
    EXPECT_EQ(MSecsToTimeStamp(-1.0).Date, -1);
}

TEST(StdFuncs, VariantToStreamWritesTheArraysBytes) {
    // Three byte elements at indices 0 to 2, the last holding 255.
    Variant bytes = Variant::CreateArray({{0, 3}}, varByte);
    bytes.PutElement({0}, Variant::FromInteger(1, varByte));
    bytes.PutElement({1}, Variant::FromInteger(0, varByte));
    bytes.PutElement({2}, Variant::FromInteger(255, varByte));
    TMemoryStream stream;
    // The old, longer content is replaced entirely: afterwards the stream holds only the array's
    // bytes.
    stream.WriteString("old content, longer");
    EXPECT_EQ(3, VariantToStream(bytes, &stream));
    EXPECT_EQ(std::string("\x01\x00\xFF", 3), stream.Bytes());

    Variant words = Variant::CreateArray({{1, 2}}, varSmallint);
    // Only element 1 is set. It is written as FE FF, low byte first, and the unset element 2
    // follows as 00 00, for 4 bytes in all.
    words.PutElement({1}, Variant(int16_t{-2}));
    EXPECT_EQ(4, VariantToStream(words, &stream));
    EXPECT_EQ(std::string("\xFE\xFF\x00\x00", 4), stream.Bytes());

    // A value that is not an array, or no stream, writes nothing and answers 0.
    EXPECT_EQ(0, VariantToStream(Variant(int32_t{5}), &stream));
    EXPECT_EQ(0, VariantToStream(bytes, nullptr));
    // An array of strings is refused with EVariantError.
    EXPECT_THROW(VariantToStream(Variant::CreateArray({{0, 1}}, varString), &stream), EVariantError);
}

} // namespace
} // namespace qnl
