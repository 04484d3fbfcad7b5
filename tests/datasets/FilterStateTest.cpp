// The local filter across a change of the SELECT, and blob fields read while a record is being
// filtered, against real Firebird 3 (isql's WHERE is the witness where the filter is SQL).
#include "datasets/pFIBDataSet.h"

#include "DataSetKit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qnl {
namespace {

using test::ErrorOf;
using StateIds = std::vector<std::string>;

const char* const FilterStateDdl = R"(
CREATE TABLE F (ID INTEGER NOT NULL PRIMARY KEY, N INTEGER, S VARCHAR(10), MEMO BLOB SUB_TYPE TEXT);
INSERT INTO F VALUES (1, 5, '5', 'apple');
INSERT INTO F VALUES (2, 10, '10', 'banana');
INSERT INTO F VALUES (3, 20, '20', NULL);
INSERT INTO F VALUES (4, 30, 'x', 'mango');
COMMIT;
)";

class FilterStateTest : public test::DataSetKit {
protected:
    void SetUp() override { OpenDatabase(FilterStateDdl); }
    void TearDown() override {
        DS.reset();
        DataSetKit::TearDown();
    }
    // The IDs the open data set shows, or the error of opening or walking it.
    static StateIds Shown(TpFIBDataSet& Set) {
        StateIds ids;
        const std::string error = ErrorOf([&] {
            if (!Set.Active()) Set.Open();
            for (Set.First(); !Set.Eof(); Set.Next()) ids.push_back(Set.FieldByName("ID")->AsString());
        });
        if (error != "no error") return {"error"};
        return ids;
    }

    std::unique_ptr<TpFIBDataSet> DS;
};

// A new SELECT gives the filter text its new fields: the reopened data set filters as a fresh
// one with the same SELECT and filter does, not by the types of the fields it had before.
TEST_F(FilterStateTest, ANewSelectFiltersAsAFreshDataSetDoes) {
    const struct {
        const char* Filter;
        const char* Before;
        const char* After;
        StateIds Fresh;   // what a fresh data set shows with After and Filter
    } cases[] = {
        // An integer compare becomes a text compare: '10' and '20' are below '9'.
        {"X > 9", "SELECT ID, N AS X FROM F ORDER BY ID", "SELECT ID, S AS X FROM F ORDER BY ID", {"4"}},
        // A partial text compare meets an integer field, which cannot take its constant.
        {"X = '1*'", "SELECT ID, S AS X FROM F ORDER BY ID", "SELECT ID, N AS X FROM F ORDER BY ID", {"error"}},
        // The filter names a field the new SELECT lacks.
        {"N = 10", "SELECT ID, N FROM F ORDER BY ID", "SELECT ID, S FROM F ORDER BY ID", {"error"}},
    };
    for (const auto& c : cases) {
        auto fresh = NewDataSet("Fresh");
        fresh->SetSelectSQL(c.After);
        fresh->SetFilterText(c.Filter);
        fresh->SetFiltered(true);
        EXPECT_EQ(Shown(*fresh), c.Fresh) << c.Filter;
        fresh.reset();

        DS = NewDataSet("DS");
        DS->SetSelectSQL(c.Before);
        DS->SetFilterText(c.Filter);
        DS->SetFiltered(true);
        EXPECT_NE(Shown(*DS), StateIds{"error"}) << c.Filter;
        DS->Close();
        DS->SetSelectSQL(c.After);
        EXPECT_EQ(Shown(*DS), c.Fresh) << c.Filter;
        DS.reset();
    }
}

// A SELECT change refused on an open data set keeps its filter working.
TEST_F(FilterStateTest, ARefusedSelectChangeKeepsTheFilter) {
    DS = NewDataSet("DS");
    DS->SetSelectSQL("SELECT ID, N FROM F ORDER BY ID");
    DS->SetFilterText("N > 9");
    DS->SetFiltered(true);
    DS->Open();
    EXPECT_NE(ErrorOf([&] { DS->SetSelectSQL("SELECT ID, S AS N FROM F"); }), "no error");
    EXPECT_EQ(Shown(*DS), (StateIds{"2", "3", "4"}));
}

// A blob field read while a record is filtered reads that record, whether the filter runs while
// the rows are fetched at open or over the cached rows afterwards, by text or by handler.
TEST_F(FilterStateTest, ABlobFieldReadsTheRecordBeingFiltered) {
    const StateIds byIsql = IsqlRows("SELECT '<<' || ID || '>>' FROM F WHERE MEMO LIKE '%an%' ORDER BY ID");
    Attach();
    ASSERT_EQ(byIsql, (StateIds{"2", "4"}));
    for (const bool byHandler : {false, true})
        for (const bool atOpen : {true, false}) {
            const std::string where = std::string(byHandler ? "handler" : "text") + (atOpen ? " at open" : " after open");
            DS = NewDataSet("DS");
            DS->SetSelectSQL("SELECT ID, MEMO FROM F ORDER BY ID");
            if (byHandler)
                DS->OnFilterRecord = [&](TDataSet* Set, bool& Accept) {
                    Accept = Set->FieldByName("MEMO")->AsString().find("an") != std::string::npos;
                };
            else
                DS->SetFilterText("MEMO LIKE '%an%'");
            if (!atOpen) DS->Open();   // the active record is then ID 1, "apple"
            DS->SetFiltered(true);
            EXPECT_EQ(Shown(*DS), byIsql) << where;
            DS.reset();
        }
}

} // namespace
} // namespace qnl
