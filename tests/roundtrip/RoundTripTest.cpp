// The round-trip checker (bench/roundtrip) on a fixed sample of its random pairs, by both roads:
// each pair built by isql, the update script written from the databases and from their
// `isql -x` scripts and run by isql on the target; then isql's extract of the target equals the
// master's except what a WARNING names, the target's rows keep their values, and comparing again
// writes nothing. And its minimiser, which must keep exactly what a failure needs.
#include "RoundTrip.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace qnl::roundtrip {
namespace {

class RoundTripSample : public testing::TestWithParam<unsigned> {};

TEST_P(RoundTripSample, ThePairComesBackEqualByBothRoads) {
    const TPair pair = GeneratePair(GetParam());
    const TOutcome outcome = CheckPair(pair, {rDatabase, rScript});
    ASSERT_EQ(outcome.BuildError, "") << "isql refuses the generated pair";
    for (const TRoad road : {rDatabase, rScript})
        EXPECT_FALSE(outcome.Roads[road].Failed()) << Describe(pair, road, outcome.Roads[road]);
}

// The first seeds, as they come.
INSTANTIATE_TEST_SUITE_P(Seeds, RoundTripSample, testing::Range(1u, 9u));

// A failure that needs one view of the master: the minimised pair holds the view and what it
// uses (its table, the columns it reads, and what they use), the same on both sides, and nothing
// else.
TEST(RoundTripMinimiser, KeepsWhatTheFailureNeedsAndNothingElse) {
    const TPair pair = GeneratePair(5);
    std::string view;
    for (const TItem& item : pair.Items)
        if (item.Present(sMaster) && item.Text[sMaster].rfind("CREATE VIEW", 0) == 0 && item.Text[sMaster].find(" FROM T") != std::string::npos)
            view = item.Key;
    ASSERT_NE(view, "") << "seed 5 has no view of a table on the master";
    std::set<std::string> needed{view};
    for (bool grew = true; grew;) {
        grew = false;
        for (const TItem& item : pair.Items)
            if (needed.count(item.Key)) {
                std::vector<std::string> uses = item.Uses[sMaster];
                if (!item.Table.empty()) uses.push_back(item.Table);
                for (const std::string& u : uses) grew = needed.insert(u).second || grew;
            }
    }
    auto fails = [&](const TPair& p) {
        for (const TItem& item : p.Items)
            if (item.Key == view && item.Present(sMaster)) return true;
        return false;
    };
    const TPair smallest = Minimise(pair, fails);
    std::set<std::string> kept;
    for (const TItem& item : smallest.Items) {
        kept.insert(item.Key);
        EXPECT_EQ(item.Text[sMaster], item.Text[sTarget]) << item.Key;
    }
    EXPECT_EQ(kept, needed);
    EXPECT_LT(kept.size(), pair.Items.size());
}

// A warning excuses the lines of what it names: the continued lines of a statement in a block
// whose first statement is another's (a domain's) or that a blank line opens, and a section's
// heading over the statement, in its block or alone; a name no warning holds excuses nothing.
TEST(RoundTripExtractDifferences, AWarnedNameExcusesItsStatementWholeAndNothingElse) {
    const std::string domains = "/*  Domain definitions */\nCREATE DOMAIN D1 AS TIMESTAMP NOT NULL;\n";
    const std::string masterDomains = domains + "CREATE DOMAIN D2 AS CHAR(4) CHARACTER SET ISO8859_1\n"
                                                "         = 'dflt' NOT NULL COLLATE PT_BR;";
    const std::string targetDomains = domains + "CREATE DOMAIN D2 AS VARCHAR(34)\n         = 'dflt' NOT NULL;";
    const std::string index = "/*  Index definitions for all user tables */\n"
                              "CREATE DESCENDING INDEX IX10 ON T5 COMPUTED BY (C7 * 2);";
    const std::string constraint = "ALTER TABLE T18 ADD CONSTRAINT CK25 CHECK (C23 > -2000);";
    const std::string split = "ALTER TABLE T13 ADD \n        CONSTRAINT CK20 CHECK (C15 <> 'zz');";
    struct Case {
        std::vector<std::string> Target, Master;
        std::set<std::string> Warned;
        std::string Differences;
    };
    const Case cases[] = {
        {{targetDomains}, {masterDomains}, {"D2"}, ""},
        {{}, {index}, {"IX10"}, ""},
        {{"\n/* Domain definitions */\nCREATE DOMAIN D2 AS TIMESTAMP\n         = CURRENT_TIMESTAMP;\nCOMMIT WORK;"},
         {},
         {"D2"},
         ""},
        {{targetDomains}, {masterDomains}, {"D9", "IX10"},
         "only in the target: CREATE DOMAIN D2 AS VARCHAR(34)\nonly in the target:          = 'dflt' NOT NULL;\n"
         "only in the master: CREATE DOMAIN D2 AS CHAR(4) CHARACTER SET ISO8859_1\n"
         "only in the master:          = 'dflt' NOT NULL COLLATE PT_BR;\n"},
        {{}, {index}, {"D2"},
         "only in the master: /*  Index definitions for all user tables */\n"
         "only in the master: CREATE DESCENDING INDEX IX10 ON T5 COMPUTED BY (C7 * 2);\n"},
        // A heading isql writes as a block of its own goes with its section's statements.
        {{}, {"/* Table constraints */", constraint}, {"CK25"}, ""},
        {{}, {"/* Table constraints */", constraint}, {"D2"}, "only in the master: " + constraint + "\n"},
        // isql writes a named check on two lines: the opening line goes with the check it opens.
        {{}, {split}, {"CK20"}, ""},
        {{}, {split}, {"D2"}, "only in the master: ALTER TABLE T13 ADD \nonly in the master:         CONSTRAINT CK20 CHECK (C15 <> 'zz');\n"},
        {{"CREATE TABLE T13 (C14 INTEGER,\n        C15 D2 NOT NULL);"}, {}, {"C15"},
         "only in the target: CREATE TABLE T13 (C14 INTEGER,\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExtractDifferences(c.Target, c.Master, c.Warned), c.Differences) << *c.Warned.begin();
}

} // namespace
} // namespace qnl::roundtrip
