// The data-set framework's protocol, driven through a small data set over rows in memory.
#include "platform/DataSet.h"
#include "platform/DateTime.h"
#include "platform/VariantConv.h"

#include "VectorDataSet.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qnl;
using test::TColumn;
using test::TVectorDataSet;

namespace {

// Rows 1..Rows of (ID, NAME = "P<id>").
std::unique_ptr<TVectorDataSet> People(int Rows, std::vector<TColumn> Columns = {{"ID", ftInteger}, {"NAME", ftString, 10}}) {
    auto ds = std::make_unique<TVectorDataSet>();
    ds->SetName("People");
    ds->Columns = std::move(Columns);
    for (int i = 1; i <= Rows; ++i) ds->Source.push_back({Variant(int32_t(i)), Variant("P" + std::to_string(i))});
    return ds;
}

// Reads ID of the active record as an integer.
int Id(TDataSet& ds) { return ds.FieldByName("ID")->AsInteger(); }

// A persistent field owned by the data set.
template <class F>
F* AddField(TDataSet& ds, const std::string& Name, TFieldKind Kind = fkData) {
    // Adding a persistent field before Open makes Open bind to it instead of making default
    // fields, as the bad-field test relies on.
    auto* field = new F(&ds);
    field->SetFieldName(Name);
    field->SetFieldKind(Kind);
    field->SetDataSet(&ds);
    return field;
}

// A link that writes down what it hears.
class TRecordingLink : public TDataLink {
public:
    // Only a reference to the log is kept, so the log must outlive the link.
    explicit TRecordingLink(std::vector<std::string>& Log) : FLog(Log) {}

protected:
    void ActiveChanged() override { FLog.push_back(Active() ? "link:active" : "link:inactive"); }
    void EditingChanged() override { FLog.push_back(Editing() ? "link:editing" : "link:browsing"); }
    void DataSetChanged() override { FLog.push_back("link:changed"); }
    void DataSetScrolled(int Distance) override { FLog.push_back("link:scrolled " + std::to_string(Distance)); }
    // A null field means the whole record changed and is logged as "*".
    void RecordChanged(TField* Field) override { FLog.push_back("link:record " + (Field ? Field->FieldName() : "*")); }

private:
    std::vector<std::string>& FLog;
};

// A data set followed through a source by a recording link with a window of Window records.
struct Followed {
    std::vector<std::string> Log;
    TDataSource Source;
    TRecordingLink Link{Log};
    Followed(TDataSet& ds, int Window) {
        Source.SetDataSet(&ds);
        Link.SetDataSource(&Source);
        // The link's buffer count is the window the data set keeps filled for it.
        Link.SetBufferCount(Window);
    }
};

void RecordEvents(TDataSet& ds, std::vector<std::string>& Log) {
    // Each event member is paired with its name so one loop can bind them all through pointers to
    // members.
    const std::pair<TDataSetNotifyEvent TDataSet::*, const char*> events[] = {
        {&TDataSet::BeforeOpen, "BeforeOpen"}, {&TDataSet::AfterOpen, "AfterOpen"},
        {&TDataSet::BeforeClose, "BeforeClose"}, {&TDataSet::AfterClose, "AfterClose"},
        {&TDataSet::BeforeInsert, "BeforeInsert"}, {&TDataSet::AfterInsert, "AfterInsert"},
        {&TDataSet::BeforeEdit, "BeforeEdit"}, {&TDataSet::AfterEdit, "AfterEdit"},
        {&TDataSet::BeforePost, "BeforePost"}, {&TDataSet::AfterPost, "AfterPost"},
        {&TDataSet::BeforeCancel, "BeforeCancel"}, {&TDataSet::AfterCancel, "AfterCancel"},
        {&TDataSet::BeforeDelete, "BeforeDelete"}, {&TDataSet::AfterDelete, "AfterDelete"},
        {&TDataSet::BeforeScroll, "BeforeScroll"}, {&TDataSet::AfterScroll, "AfterScroll"},
        {&TDataSet::OnNewRecord, "OnNewRecord"}, {&TDataSet::BeforeRefresh, "BeforeRefresh"},
        {&TDataSet::AfterRefresh, "AfterRefresh"}};
    for (const auto& [member, name] : events) {
        const std::string text = name;
        // The lambda captures a copy of the name and the log by reference, so the log must outlive
        // every event the data set fires.
        ds.*member = [&Log, text](TDataSet*) { Log.push_back(text); };
    }
}

} // namespace

TEST(DataSet, NavigatesBothEndsWithAnyWindow) {
    for (int window : {1, 3}) {
        SCOPED_TRACE(window);
        auto ds = People(5);
        Followed f(*ds, window);
        ds->Open();
        // Open fetches only as many rows as the window holds: one or three of the five.
        EXPECT_EQ(ds->FetchedCount(), window);   // rows come as the window needs them
        EXPECT_TRUE(ds->Bof());
        EXPECT_FALSE(ds->Eof());
        EXPECT_EQ(Id(*ds), 1);
        ds->Prior();
        EXPECT_TRUE(ds->Bof());
        EXPECT_EQ(Id(*ds), 1);
        // MoveBy returns the distance actually moved: 0 past the first record, 3 from record 1 to
        // record 4.
        EXPECT_EQ(ds->MoveBy(-1), 0);
        EXPECT_EQ(ds->MoveBy(3), 3);
        EXPECT_EQ(Id(*ds), 4);
        EXPECT_FALSE(ds->Bof());
        ds->Next();
        EXPECT_EQ(Id(*ds), 5);
        EXPECT_FALSE(ds->Eof());
        ds->Next();
        EXPECT_TRUE(ds->Eof());
        EXPECT_EQ(Id(*ds), 5);
        // From record 5 nothing lies ahead, and MoveBy(-10) moves only the 4 records back to
        // record 1.
        EXPECT_EQ(ds->MoveBy(1), 0);
        EXPECT_EQ(ds->MoveBy(-10), -4);
        EXPECT_TRUE(ds->Bof());
        EXPECT_EQ(Id(*ds), 1);
        ds->Last();
        EXPECT_TRUE(ds->Eof());
        EXPECT_EQ(Id(*ds), 5);
        EXPECT_EQ(ds->RecNo(), 5);
        // Last leaves the active record at the bottom of the window: index 0 for a window of one,
        // 2 for a window of three.
        EXPECT_EQ(ds->ActiveRecord(), window - 1);
        EXPECT_EQ(ds->MoveBy(-2), -2);
        EXPECT_EQ(Id(*ds), 3);
        // A window that grows and shrinks keeps the active record.
        f.Link.SetBufferCount(4);
        EXPECT_EQ(Id(*ds), 3);
        f.Link.SetBufferCount(1);
        EXPECT_EQ(Id(*ds), 3);
        ds->Next();
        EXPECT_EQ(Id(*ds), 4);
        f.Link.SetBufferCount(window);

        ds->First();
        ds->Next();
        // After First and Next the active record is at index 1 in a window of three, or 0 in a
        // window of one.
        EXPECT_EQ(ds->ActiveRecord(), std::min(1, window - 1));
        ds->Refresh();   // the record keeps its place in the window
        EXPECT_EQ(ds->ActiveRecord(), std::min(1, window - 1));
        EXPECT_EQ(Id(*ds), 2);

        std::vector<int> forward, backward;
        // Each loop stops when a move fails and sets Eof or Bof, so every record is visited once.
        for (ds->First(); !ds->Eof(); ds->Next()) forward.push_back(Id(*ds));
        for (ds->Last(); !ds->Bof(); ds->Prior()) backward.push_back(Id(*ds));
        EXPECT_EQ(forward, (std::vector<int>{1, 2, 3, 4, 5}));
        EXPECT_EQ(backward, (std::vector<int>{5, 4, 3, 2, 1}));
        ds->Close();
    }
}

TEST(DataSet, EmptyDataSetIsAtBothEnds) {
    auto ds = People(0);
    ds->Open();
    EXPECT_TRUE(ds->Bof());
    EXPECT_TRUE(ds->Eof());
    EXPECT_TRUE(ds->IsEmpty());
    // With no record, fields read as null and as an empty string.
    EXPECT_TRUE(ds->FieldByName("ID")->IsNull());
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "");
    EXPECT_EQ(ds->MoveBy(1), 0);
    ds->Last();
    EXPECT_TRUE(ds->Bof() && ds->Eof());
    EXPECT_TRUE(ds->GetBookmark().empty());
    EXPECT_THROW(ds->Delete(), EDatabaseError);
    // Edit on an empty data set goes to insert state instead of failing.
    ds->Edit();   // nothing to edit: a new record
    EXPECT_EQ(ds->State(), dsInsert);
    ds->Cancel();
    EXPECT_TRUE(ds->IsEmpty());
    // InsertRecord fills the values in column order and posts them.
    ds->InsertRecord({Variant(int32_t(9)), Variant("nine")});
    EXPECT_FALSE(ds->IsEmpty());
    EXPECT_EQ(Id(*ds), 9);
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "nine");
}

TEST(DataSet, BookmarksGoBackAndForth) {
    for (int window : {1, 4}) {
        SCOPED_TRACE(window);
        auto ds = People(8);
        Followed f(*ds, window);
        ds->Open();
        ds->MoveBy(1);
        const TBookmark b2 = ds->GetBookmark();
        ds->MoveBy(4);
        const TBookmark b6 = ds->GetBookmark();
        // A bookmark here is four bytes long.
        ASSERT_EQ(b2.size(), 4u);
        ds->Last();
        ds->GotoBookmark(b2);
        EXPECT_EQ(Id(*ds), 2);
        // GotoBookmark puts the record in the middle of the window: index 0 for a window of one, 1
        // for a window of four.
        EXPECT_EQ(ds->ActiveRecord(), (window - 1) / 2);   // in the middle of the window
        ds->Next();
        EXPECT_EQ(Id(*ds), 3);
        ds->GotoBookmark(b6);
        EXPECT_EQ(Id(*ds), 6);
        ds->Prior();
        EXPECT_EQ(Id(*ds), 5);

        EXPECT_EQ(ds->CompareBookmarks(b2, b6), -1);
        EXPECT_EQ(ds->CompareBookmarks(b6, b2), 1);
        EXPECT_EQ(ds->CompareBookmarks(b2, b2), 0);
        // An empty bookmark sorts after any other and equals another empty one.
        EXPECT_EQ(ds->CompareBookmarks({}, b2), 1);
        EXPECT_EQ(ds->CompareBookmarks(b2, {}), -1);
        EXPECT_EQ(ds->CompareBookmarks({}, {}), 0);

        // A deleted record's bookmark is no longer valid; going to it fails and moves nothing.
        ds->GotoBookmark(b6);
        // Deleting record 6 makes record 7 active.
        ds->Delete();
        EXPECT_EQ(Id(*ds), 7);
        EXPECT_FALSE(ds->BookmarkValid(b6));
        EXPECT_TRUE(ds->BookmarkValid(b2));
        EXPECT_THROW(ds->GotoBookmark(b6), EDatabaseError);
        EXPECT_EQ(Id(*ds), 7);
        // A bookmark three bytes long, not four, is refused.
        EXPECT_THROW(ds->GotoBookmark(TBookmark(3, 0)), EDatabaseError);
        ds->Insert();
        // A record being inserted has no bookmark; Cancel goes back to record 7.
        EXPECT_TRUE(ds->GetBookmark().empty());
        ds->Cancel();
        EXPECT_EQ(Id(*ds), 7);
        ds->Close();
    }
}

TEST(DataSet, StatesAndEventsComeInOrder) {
    auto ds = People(3);
    Followed f(*ds, 1);
    std::vector<std::string>& log = f.Log;
    RecordEvents(*ds, log);
    // Drops anything logged while the source and link were set up, before the first step.
    f.Log.clear();

    struct Step {
        const char* Name;
        std::function<void()> Do;
        TDataSetState State;
        std::vector<std::string> Events;
    };
    auto name = [&] { return ds->FieldByName("NAME"); };
    // Insert and Append hear the same sequence; the link sees editing before OnNewRecord runs.
    const std::vector<std::string> inserting = {"BeforeInsert", "BeforeScroll", "link:editing", "OnNewRecord",
                                                "link:changed", "AfterInsert", "AfterScroll"};
    // Each step lists its action, the state expected after it and the exact events in order.
    const Step steps[] = {
        {"open", [&] { ds->Open(); }, dsBrowse, {"BeforeOpen", "link:active", "AfterOpen", "AfterScroll"}},
        {"next", [&] { ds->Next(); }, dsBrowse, {"BeforeScroll", "link:changed", "AfterScroll"}},
        {"edit", [&] { ds->Edit(); }, dsEdit, {"BeforeEdit", "link:editing", "link:record *", "AfterEdit"}},
        {"set", [&] { name()->SetAsString("X"); }, dsEdit, {"change NAME", "link:record NAME"}},
        {"post", [&] { ds->Post(); }, dsBrowse, {"BeforePost", "link:browsing", "link:changed", "AfterPost"}},
        {"insert", [&] { ds->Insert(); }, dsInsert, inserting},
        {"cancel", [&] { ds->Cancel(); }, dsBrowse, {"BeforeCancel", "link:browsing", "link:changed", "AfterCancel"}},
        {"append", [&] { ds->Append(); }, dsInsert, inserting},
        {"next posts a changed record",
         [&] {
             name()->SetAsString("N");
             ds->Next();
         },
         dsBrowse,
         {"change NAME", "link:record NAME", "BeforePost", "link:browsing", "link:changed", "AfterPost",
          "BeforeScroll", "link:scrolled 0", "AfterScroll"}},
        {"delete", [&] { ds->Delete(); }, dsBrowse, {"BeforeDelete", "BeforeScroll", "link:changed", "AfterDelete", "AfterScroll"}},
        {"refresh", [&] { ds->Refresh(); }, dsBrowse, {"BeforeRefresh", "link:changed", "AfterRefresh"}},
        {"disabled controls",
         [&] {
             ds->DisableControls();
             EXPECT_TRUE(ds->ControlsDisabled());
             ds->Edit();
             name()->SetAsString("Y");
             ds->Post();
             ds->EnableControls();
         },
         dsBrowse,
         {"BeforeEdit", "AfterEdit", "change NAME", "BeforePost", "AfterPost", "link:changed"}},
        {"close", [&] { ds->Close(); }, dsInactive, {"BeforeClose", "link:inactive", "AfterClose"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.Name);
        log.clear();
        // Before Open there is no NAME field to find, so the change handler is bound only while
        // the data set is active.
        if (ds->Active()) name()->OnChange = [&](TField* Field) { log.push_back("change " + Field->FieldName()); };
        step.Do();
        EXPECT_EQ(ds->State(), step.State);
        EXPECT_EQ(log, step.Events);
    }
    // Once closed, moving fails.
    EXPECT_THROW(ds->Next(), EDatabaseError);
}

TEST(DataSet, OpenWithoutCursorOrWithBadFieldsLeavesItClosed) {
    std::vector<std::string> log;   // outlives the data set, which closes when destroyed
    auto ds = People(2);
    RecordEvents(*ds, log);
    // Open runs only BeforeOpen and leaves the data set closed, with no other event.
    ds->OpensCursor = false;   // a statement without rows
    ds->Open();
    EXPECT_FALSE(ds->Active());
    EXPECT_EQ(log, (std::vector<std::string>{"BeforeOpen"}));

    ds->OpensCursor = true;
    auto* missing = AddField<TIntegerField>(*ds, "MISSING");
    try {
        ds->Open();
        ADD_FAILURE() << "opened";
    } catch (const EDatabaseError& e) {
        // The message starts with the data set's name.
        EXPECT_STREQ(e.what(), "People: Field 'MISSING' not found");
    }
    EXPECT_FALSE(ds->Active());
    // With the missing field deleted, the next Open no longer looks for it.
    delete missing;
    // A string field bound to an integer column fails the type check at Open.
    auto* wrong = AddField<TStringField>(*ds, "ID");
    try {
        ds->Open();
        ADD_FAILURE() << "opened";
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "People: Type mismatch for field 'ID', expecting: String actual: Integer");
    }
    delete wrong;
    // With no persistent field left, Open makes default fields again, one for each of the two
    // columns.
    ds->Open();   // default fields again
    EXPECT_TRUE(ds->Active());
    EXPECT_TRUE(ds->DefaultFields());
    EXPECT_EQ(ds->FieldCount(), 2);
}

TEST(DataSet, StoppedFetchKeepsTheRowsReadSoFar) {
    // The third row's fetch is stopped while a window of five fills at open.
    auto ds = People(6);
    Followed f(*ds, 5);
    bool stop = true;
    // Row counts from zero, so 2 is the third row; the stop is thrown only while the flag is set.
    ds->AfterFetch = [&](int Row) {
        if (Row == 2 && stop) throw EAbort();
    };
    ASSERT_NO_THROW(ds->Open());
    EXPECT_TRUE(ds->Active());
    // Three rows were stored, but only two went into the window before the stop.
    EXPECT_EQ(ds->FetchedCount(), 3);   // the stopped row was stored before the stop
    EXPECT_EQ(ds->BufferedRecordCount(), 2);
    EXPECT_EQ(Id(*ds), 1);
    // With the stop off, walking on fetches the rest: all six rows.
    stop = false;
    std::vector<int> ids;
    for (; !ds->Eof(); ds->Next()) ids.push_back(Id(*ds));
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4, 5, 6}));

    // A stop while going to the last record: the last one fetched is the last there is.
    auto again = People(6);
    again->AfterFetch = [](int Row) {
        // Row 4 is the fifth row; Last stops there, record 5 becomes the last there is, and the
        // sixth is never fetched.
        if (Row == 4) throw EAbort();
    };
    again->Open();
    ASSERT_NO_THROW(again->Last());
    EXPECT_EQ(again->FetchedCount(), 5);
    EXPECT_EQ(Id(*again), 5);
    EXPECT_TRUE(again->Eof());
    again->Prior();
    EXPECT_EQ(Id(*again), 4);
    ds->Close();
}

// A calculated Unicode text field keeps whole characters that fit its buffer: a character
// outside the BMP is never split at the buffer's end, and a short value is read no further than
// it goes.
TEST(DataSet, ACalculatedUnicodeFieldKeepsWholeCharacters) {
    // A character outside the BMP takes two UTF-16 code units.
    const std::u16string emoji = u"\U0001F600";
    const struct {
        std::u16string Given, Kept;
    } cases[] = {
        {emoji + emoji + emoji, emoji},
        {u"a" + emoji + emoji, u"a" + emoji},
        {u"ab" + emoji, u"ab"},
        {u"a", u"a"},
    };
    for (const auto& c : cases) {
        auto ds = People(1);
        AddField<TIntegerField>(*ds, "ID");
        auto* text = AddField<TWideStringField>(*ds, "TEXT", fkCalculated);
        // With a size of three units: three emojis need six, so one fits; "a" and two emojis keep
        // "a" and one; "ab" and an emoji need four, so the emoji goes.
        text->SetSize(3);
        // Runs at each calculation and writes the case's text into the field.
        ds->OnCalcFields = [&](TDataSet*) { text->SetAsWideString(c.Given); };
        ds->Open();
        EXPECT_EQ(text->AsWideString(), c.Kept) << c.Given.size();
    }
}

TEST(DataSet, CalculatedAndLookupFields) {
    auto cities = std::make_unique<TVectorDataSet>();
    cities->Columns = {{"CID", ftInteger}, {"CNAME", ftString, 10}};
    cities->Source = {{Variant(int32_t(10)), Variant("Rome")}, {Variant(int32_t(20)), Variant("Oslo")}};
    cities->Open();

    auto ds = People(0, {{"ID", ftInteger}, {"CITY_ID", ftInteger}});
    // The second person has a null city key.
    ds->Source = {{Variant(int32_t(1)), Variant(int32_t(20))}, {Variant(int32_t(2)), Variant::Null()},
                  {Variant(int32_t(3)), Variant(int32_t(10))}};
    auto* id = AddField<TIntegerField>(*ds, "ID");
    AddField<TIntegerField>(*ds, "CITY_ID");
    auto* twice = AddField<TIntegerField>(*ds, "TWICE", fkCalculated);
    auto* city = AddField<TStringField>(*ds, "CITY", fkLookup);
    city->SetLookupDataSet(cities.get());
    city->KeyFields = "CITY_ID";
    city->LookupKeyFields = "CID";
    city->LookupResultField = "CNAME";
    int calculations = 0;
    ds->OnCalcFields = [&](TDataSet*) {
        ++calculations;
        if (!id->IsNull()) twice->SetAsInteger(id->AsInteger() * 2);
    };
    ds->Open();
    // A calculated field reads no column, so its field number is -1.
    EXPECT_EQ(twice->FieldNo(), -1);
    // Each calculated or lookup field takes its data size plus one byte: 4 + 1 for TWICE, and
    // CITY's data size plus 1.
    EXPECT_EQ(ds->CalcFieldsSize(), (4 + 1) + (city->DataSize() + 1));
    EXPECT_EQ(twice->AsInteger(), 2);
    EXPECT_EQ(city->AsString(), "Oslo");
    ds->Next();
    EXPECT_EQ(twice->AsInteger(), 4);
    EXPECT_TRUE(city->IsNull());   // no key, no value
    ds->Next();
    EXPECT_EQ(city->AsString(), "Rome");
    EXPECT_GT(calculations, 0);
    // Outside OnCalcFields a calculated field refuses writes.
    EXPECT_THROW(twice->SetAsInteger(1), EDatabaseError);   // only while calculating

    // A changed field recalculates at once; a cancel brings the old values back.
    ds->Edit();
    id->SetAsInteger(10);
    EXPECT_EQ(twice->AsInteger(), 20);
    ds->FieldByName("CITY_ID")->SetAsInteger(20);
    EXPECT_EQ(city->AsString(), "Oslo");
    ds->Cancel();
    EXPECT_EQ(twice->AsInteger(), 6);
    EXPECT_EQ(city->AsString(), "Rome");
    // Without AutoCalcFields the values follow when the record is read again.
    ds->AutoCalcFields = false;
    ds->Edit();
    id->SetAsInteger(11);
    EXPECT_EQ(twice->AsInteger(), 6);
    ds->Post();
    EXPECT_EQ(twice->AsInteger(), 22);

    // Destroying the lookup data set clears the lookup field's pointer to it.
    cities.reset();   // the lookup field forgets a destroyed lookup data set
    EXPECT_EQ(city->LookupDataSet(), nullptr);
    ds->Close();
}

TEST(DataSet, EditingPostsCancelsAndRefuses) {
    auto ds = People(4, {{"ID", ftInteger}, {"NAME", ftString, 10, true}});
    ds->Open();
    TField* name = ds->FieldByName("NAME");

    ds->MoveBy(1);
    ds->Edit();
    name->SetAsString("changed");
    EXPECT_TRUE(ds->Modified());
    // OldValue is the stored value, NewValue the one being edited.
    EXPECT_EQ(VarToStr(name->OldValue()), "P2");
    EXPECT_EQ(VarToStr(name->NewValue()), "changed");
    ds->Cancel();
    EXPECT_EQ(name->AsString(), "P2");
    ds->Edit();
    // Fifteen characters are cut to NAME's width of ten: "a long nam".
    name->SetAsString("a long name cut");
    ds->Post();
    EXPECT_EQ(name->AsString(), "a long nam");
    EXPECT_THROW(name->SetAsString("x"), EDatabaseError);   // not editing

    // Insert goes before the active record, Append after the last.
    ds->Next();
    ds->Insert();
    EXPECT_TRUE(name->OldValue().IsNull());
    ds->FieldByName("ID")->SetAsInteger(30);
    try {
        ds->Post();
        ADD_FAILURE() << "posted";
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Field 'NAME' must have a value");
    }
    // A failed Post leaves the insert open so the missing value can still be given.
    EXPECT_EQ(ds->State(), dsInsert);
    name->SetAsString("new");
    ds->Post();
    EXPECT_EQ(ds->RecNo(), 3);
    ds->Next();
    EXPECT_EQ(Id(*ds), 3);
    // The rows are now 1, 2, 30, 3, 4; Append adds 50 as the sixth, InsertRecord puts 40 before it
    // at 6, and AppendRecord adds 60 as the eighth.
    ds->Append();
    ds->FieldByName("ID")->SetAsInteger(50);
    name->SetAsString("last");
    ds->Post();
    EXPECT_EQ(ds->RecNo(), 6);
    ds->InsertRecord({Variant(int32_t(40)), Variant("ins")});
    EXPECT_EQ(Id(*ds), 40);
    EXPECT_EQ(ds->RecNo(), 6);
    ds->AppendRecord({Variant(int32_t(60)), Variant("app")});
    EXPECT_EQ(ds->RecNo(), 8);
    std::vector<int> ids;
    for (ds->First(); !ds->Eof(); ds->Next()) ids.push_back(Id(*ds));
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 30, 3, 4, 40, 50, 60}));

    // A validation handler sees the new value and can refuse it.
    name->OnValidate = [](TField* Field) {
        if (Field->AsString() == "bad") throw EDatabaseError("refused");
    };
    ds->First();
    ds->Edit();
    // The refused value is never stored; the field keeps "P1".
    EXPECT_THROW(name->SetAsString("bad"), EDatabaseError);
    EXPECT_EQ(name->AsString(), "P1");
    name->SetAsString("good");
    EXPECT_EQ(name->AsString(), "good");
    ds->Cancel();
    name->OnValidate = nullptr;

    // Post errors: daRetry runs the post again after the handler mended the record, daAbort
    // aborts silently and leaves the edit open.
    ds->Edit();
    name->Clear();
    // After the handler mends the record, daRetry makes the Post run again and succeed.
    ds->OnPostError = [&](TDataSet*, EDatabaseError&, TDataAction& Action) {
        name->SetAsString("mended");
        Action = daRetry;
    };
    ds->Post();
    EXPECT_EQ(name->AsString(), "mended");
    ds->Edit();
    name->Clear();
    // daAbort makes Post throw EAbort and leaves the edit open.
    ds->OnPostError = [](TDataSet*, EDatabaseError&, TDataAction& Action) { Action = daAbort; };
    EXPECT_THROW(ds->Post(), EAbort);
    EXPECT_EQ(ds->State(), dsEdit);
    ds->Cancel();
    EXPECT_EQ(name->AsString(), "mended");

    ds->Close();
    // Set while closed; once open, both Edit and Insert are refused.
    ds->ReadOnlyData = true;
    ds->Open();
    EXPECT_THROW(ds->Edit(), EDatabaseError);
    EXPECT_THROW(ds->Insert(), EDatabaseError);
}

TEST(DataSet, FieldsHandNativeFormatsToTheDataSet) {
    // 1858-11-17, the day the Modified Julian Day count starts.
    const TDateTime mjdZero = EncodeDate(1858, 11, 17);
    auto ds = std::make_unique<TVectorDataSet>();
    ds->Columns = {{"D", ftDate},          {"T", ftTime},     {"TS", ftDateTime}, {"W", ftWideString, 3},
                   {"S", ftSmallint},      {"B", ftBoolean},  {"N", ftBCD, 2},    {"L", ftLargeint},
                   {"M", ftMemo}};
    ds->Source = {{Variant::FromDate(mjdZero), Variant::FromDate(EncodeTime(10, 20, 30, 50)), Variant::FromDate(mjdZero),
                   Variant("abc"), Variant(int16_t(7)), Variant(true), Variant("123.45"),
                   Variant(int64_t(1000000000000000)), Variant("memo text")}};
    ds->Open();
    // Copies the leading bytes of row 0's raw buffer for the given column into a value of the
    // given type.
    auto raw = [&](int Column, auto Value) {
        std::memcpy(&Value, ds->RawColumn(0, Column).data(), sizeof Value);
        return Value;
    };
    TField* d = ds->FieldByName("D");
    TField* ts = ds->FieldByName("TS");
    EXPECT_EQ(d->AsDateTime(), mjdZero);
    // The raw date is the TDateTime day count plus DateDelta, as checked after the post; the
    // timestamp holds the same day count in milliseconds, 86400000 a day.
    EXPECT_EQ(raw(0, int32_t()), 678576);
    EXPECT_EQ(raw(2, double()), 678576.0 * 86400000);
    EXPECT_EQ(ds->FieldByName("T")->AsString(), TimeToStr(EncodeTime(10, 20, 30, 50)));
    EXPECT_EQ(ds->FieldByName("W")->AsString(), "abc");
    EXPECT_EQ(ds->FieldByName("S")->AsVariant().VarType(), varSmallint);
    EXPECT_EQ(ds->FieldByName("B")->AsString(), "True");
    // Currency keeps four decimals: 123.45 scales to 1234500.
    EXPECT_EQ(ds->FieldByName("N")->AsCurrency().Scaled, 1234500);
    EXPECT_EQ(ds->FieldByName("N")->AsString(), "123.45");
    EXPECT_EQ(ds->FieldByName("L")->AsLargeInt(), 1000000000000000);
    // 10^15 lies beyond 32 bits, so AsInteger throws instead of cutting the value.
    EXPECT_THROW(ds->FieldByName("L")->AsInteger(), EDatabaseError);   // beyond 32 bits: no cut
    EXPECT_EQ(ds->FieldByName("M")->AsString(), "memo text");

    ds->Edit();
    d->SetAsDateTime(EncodeDate(2024, 2, 29));
    // A date before 1899 is a negative TDateTime; the added time checks the time part on that
    // side.
    const TDateTime before1899 = EncodeDate(1800, 1, 1) + EncodeTime(6, 0, 0, 1);   // negative, with a time
    ts->SetAsDateTime(before1899);
    // UTF-8 text; the three-character wide field keeps "hél".
    ds->FieldByName("W")->SetAsString("h\xC3\xA9llo");
    // 40000 lies beyond the smallint range and is refused, while -32768, its lowest value, is
    // stored.
    EXPECT_THROW(ds->FieldByName("S")->SetAsInteger(40000), EDatabaseError);
    ds->FieldByName("S")->SetAsInteger(-32768);
    // "f" is taken as false, while "maybe" is refused.
    ds->FieldByName("B")->SetAsString("f");
    EXPECT_FALSE(ds->FieldByName("B")->AsBoolean());
    EXPECT_THROW(ds->FieldByName("B")->SetAsString("maybe"), EDatabaseError);
    ds->FieldByName("N")->SetAsString("-0.5");
    EXPECT_THROW(ds->FieldByName("N")->SetAsString("abc"), EDatabaseError);
    // 1e10 days lies beyond the year 9999 and is refused.
    EXPECT_THROW(ts->SetAsDateTime(1e10), EDatabaseError);   // beyond the year 9999
    ds->FieldByName("M")->Clear();
    EXPECT_TRUE(ds->FieldByName("M")->IsNull());
    ds->Post();

    EXPECT_EQ(raw(0, int32_t()), static_cast<int32_t>(EncodeDate(2024, 2, 29)) + DateDelta);
    // 1e-8 of a day is under a millisecond.
    EXPECT_NEAR(ts->AsDateTime(), before1899, 1e-8);   // to the millisecond
    EXPECT_EQ(ds->FieldByName("W")->AsWideString(), u"h\u00e9l");   // cut to three characters
    EXPECT_EQ(ds->FieldByName("S")->AsInteger(), -32768);
    EXPECT_DOUBLE_EQ(ds->FieldByName("N")->AsFloat(), -0.5);
    EXPECT_TRUE(ds->FieldByName("M")->IsNull());
    EXPECT_TRUE(ds->FieldByName("M")->AsVariant().IsNull());

    // A blob written and then cancelled keeps its old body.
    ds->Edit();
    // A blob changed while editing shows the new text until Cancel restores the null body.
    ds->FieldByName("M")->SetAsString("draft");
    EXPECT_EQ(ds->FieldByName("M")->AsString(), "draft");
    ds->Cancel();
    EXPECT_TRUE(ds->FieldByName("M")->IsNull());
    EXPECT_THROW(ds->FieldByName("M")->SetAsString("x"), EDatabaseError);   // not editing
}

TEST(DataSet, LinksAndFieldsOutliveTheirDataSetSafely) {
    std::vector<std::string> log;
    TComponent owner;
    auto ds = People(2);
    // The field belongs to another component but is bound to this data set.
    auto* foreign = new TIntegerField(&owner);   // a persistent field another component owns
    foreign->SetFieldName("ID");
    foreign->SetDataSet(ds.get());
    TDataSource source;
    TRecordingLink link(log);
    link.SetDataSource(&source);
    source.SetDataSet(ds.get());
    ds->Open();
    EXPECT_TRUE(link.Active());
    EXPECT_EQ(foreign->AsInteger(), 1);
    // A field cannot leave an open data set.
    EXPECT_THROW(foreign->SetDataSet(nullptr), EDatabaseError);   // not while open
    // Destroying the data set makes the link inactive and clears the source's and the field's
    // pointers to it.
    ds.reset();
    EXPECT_FALSE(link.Active());
    EXPECT_EQ(source.DataSet(), nullptr);
    EXPECT_EQ(foreign->DataSet(), nullptr);

    // A source chain that leads back to a data set is a link to it.
    auto master = People(1);
    auto detail = People(1);
    TDataSource masterSource, detailSource;
    masterSource.SetDataSet(master.get());
    detailSource.SetDataSet(detail.get());
    detail->MasterSource = &masterSource;
    // detailSource leads to detail, whose master source leads to master, so the chain links both
    // ways; masterSource leads only to master, which has no master source, so detail is not linked
    // to it.
    EXPECT_TRUE(master->IsLinkedTo(&detailSource));
    EXPECT_TRUE(detailSource.IsLinkedTo(master.get()));
    EXPECT_FALSE(detail->IsLinkedTo(&masterSource));
}
