// The round-trip checker (bench/roundtrip) on a fixed sample of its random pairs, by both roads:
// each pair built by isql, the update script written from the databases and from their
// `isql -x` scripts and run by isql on the target; then isql's extract of the target equals the
// master's except what a WARNING names, the target's rows keep their values, and comparing again
// writes nothing. And its minimiser, which must keep exactly what a failure needs.
#include "RoundTrip.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

namespace qnl::roundtrip {
namespace {

void ExpectRoundTrip(const TPair& Pair) {
    const TOutcome outcome = CheckPair(Pair, {rDatabase, rScript});
    ASSERT_EQ(outcome.BuildError, "") << "isql refuses the generated pair";
    for (const TRoad road : {rDatabase, rScript})
        EXPECT_FALSE(outcome.Roads[road].Failed()) << Describe(Pair, road, outcome.Roads[road]);
}

class RoundTripSample : public testing::TestWithParam<unsigned> {};

TEST_P(RoundTripSample, ThePairComesBackEqualByBothRoads) { ExpectRoundTrip(GeneratePair(GetParam(), TShapes::First)); }

// The first seeds, of the first shapes as they come.
INSTANTIATE_TEST_SUITE_P(Seeds, RoundTripSample, testing::Range(1u, 9u));

// The same seeds with the other shapes too: chains of routines into packages, conversions
// between any two kinds, collated domains, started sequences, changed package headers, renamed
// parameters, arrays and comments on what the sides have differently.
class RoundTripSampleAllShapes : public testing::TestWithParam<unsigned> {};

TEST_P(RoundTripSampleAllShapes, ThePairComesBackEqualByBothRoads) { ExpectRoundTrip(GeneratePair(GetParam())); }

INSTANTIATE_TEST_SUITE_P(Seeds, RoundTripSampleAllShapes, testing::Range(1u, 9u));

// The DDL triggers that raise, as the extra shapes draw them (on one side alone, or on both with
// other events, another activity, or a body that raises only for a name no object has), put into
// a seed's pair of all shapes: the update lets the target's go before its first other schema
// change and makes the master's last. Seed 7 changes the events of two, seed 8 drops one and
// makes another inactive.
TEST(RoundTripRaisingDDLTriggers, ThePairComesBackEqualByBothRoads) {
    for (const unsigned seed : {7u, 8u}) {
        SCOPED_TRACE(seed);
        TPair pair = GeneratePair(seed);
        const TPair extra = GeneratePair(seed, TShapes::All, true);
        std::set<std::string> raising; // the triggers' exceptions, then the triggers
        for (size_t i = pair.Items.size(); i < extra.Items.size(); ++i) {
            const TItem& item = extra.Items[i];
            bool take = false;
            for (const std::string& text : item.Text) take = take || text.find("'refused by ") != std::string::npos;
            for (const auto& uses : item.Uses)
                for (const std::string& u : uses) take = take || raising.count(u);
            if (!take) continue;
            raising.insert(item.Key);
            pair.Items.push_back(item);
        }
        ASSERT_GE(raising.size(), 4u);
        ExpectRoundTrip(pair);
    }
}

// The keys in the rows' way and what else a fill meets, as the extra shapes draw them last (their
// names come after those of the raising DDL triggers, the last of the rest), in a pair of their
// own. Seed 102's rows keep every key and index (a unique index over a computed column among
// them): isql and the executor run the script whole. Seed 101's rows break one: the executor
// refuses the script up front.
TEST(RoundTripKeysInTheWay, ThePairComesBackEqualByBothRoads) {
    auto number = [](const std::string& Key) {
        const size_t digits = Key.find_last_not_of("0123456789") + 1;
        return digits < Key.size() ? std::stoul(Key.substr(digits)) : 0ul;
    };
    for (const auto& [seed, refused] : {std::pair{102u, false}, std::pair{101u, true}}) {
        SCOPED_TRACE(seed);
        const TPair extra = GeneratePair(seed, TShapes::All, true);
        unsigned long last = 0;
        for (const TItem& item : extra.Items)
            for (const std::string& text : item.Text)
                if (const size_t at = text.find("'refused by TR"); at != std::string::npos)
                    last = std::max(last, number(text.substr(0, text.find('\'', at + 1))));
        ASSERT_GT(last, 0ul);
        TPair pair;
        pair.Seed = seed;
        pair.CharSet = extra.CharSet;
        for (const TItem& item : extra.Items)
            if (number(item.Key) > last) pair.Items.push_back(item);
        ASSERT_GE(pair.Items.size(), 10u);
        const TOutcome outcome = CheckPair(pair, {rDatabase, rScript});
        ASSERT_EQ(outcome.BuildError, "");
        for (const TRoad road : {rDatabase, rScript}) {
            EXPECT_FALSE(outcome.Roads[road].Failed()) << Describe(pair, road, outcome.Roads[road]);
            EXPECT_EQ(outcome.Roads[road].RefusedAsWarned.empty(), !refused) << Describe(pair, road, outcome.Roads[road]);
        }
    }
}

// An item of Pair by hand: its key, its table, and its text on the master's and the target's side.
TItem* AddItem(TPair& Pair, const std::string& Key, const std::string& Table, const std::string& Master, const std::string& Target) {
    TItem item;
    item.Key = Key;
    item.Table = Table;
    item.Text = {Master, Target};
    Pair.Items.push_back(item);
    return &Pair.Items.back();
}

// Where isql runs the whole of a script whose warning foresaw a refusal, the checker runs it by
// the product's executor too: a new unique over NULL rows is run by both; a new check the rows
// break, named or not (the executor then names it by its definition), is added by Firebird 3 and
// refused by the executor, which the checker lets pass.
TEST(RoundTripExecutor, RunsWhatIsqlRanOrRefusesNoMoreThanACheck) {
    for (const char* added : {"ALTER TABLE T ADD CONSTRAINT UQ_N UNIQUE (N);\n",
                              "ALTER TABLE T ADD CONSTRAINT CK_N CHECK (N > 0);\n", "ALTER TABLE T ADD CHECK (N > 0);\n"}) {
        SCOPED_TRACE(added);
        TPair pair;
        pair.CharSet = "UTF8";
        auto add = [&](auto&&... Parts) { return AddItem(pair, Parts...); };
        add("T", "", "table", "table");
        TItem* id = add("T.ID", "T", "ID INTEGER NOT NULL PRIMARY KEY", "ID INTEGER NOT NULL PRIMARY KEY");
        id->Values = {"1", "2", "3"};
        id->ReadBack = "CAST(% AS INTEGER)";
        TItem* n = add("T.N", "T", "N INTEGER", "N INTEGER");
        n->Values = {"-1", "NULL", "NULL"};
        n->ReadBack = "CAST(% AS INTEGER)";
        add("#1", "", added, "")->Uses[sMaster] = {"T.N"};
        add("#2", "T", "", "rows");
        const TOutcome outcome = CheckPair(pair, {rDatabase, rScript});
        ASSERT_EQ(outcome.BuildError, "");
        for (const TRoad road : {rDatabase, rScript}) {
            EXPECT_FALSE(outcome.Roads[road].Failed()) << Describe(pair, road, outcome.Roads[road]);
            EXPECT_NE(outcome.Roads[road].Script.find("the server refuses it where"), std::string::npos);
        }
    }
}

// A warning may stand above several statements: a domain made NOT NULL with a default fills each
// of its columns, under the one warning over the first fill, before the ALTER DOMAIN; here the
// second fill breaks a unique. isql refuses that fill, the executor refuses the script before
// running any of it: the road passes, counted as refused up front.
TEST(RoundTripExecutor, AWarningForeseesTheRefusalOfAStatementBelowTheOneItStandsOver) {
    TPair pair;
    pair.CharSet = "UTF8";
    auto add = [&](auto&&... Parts) { return AddItem(pair, Parts...); };
    add("D1", "", "CREATE DOMAIN D1 AS INTEGER DEFAULT 0 NOT NULL;\n", "CREATE DOMAIN D1 AS INTEGER;\n");
    add("T2", "", "table", "table");
    add("T2.C3", "T2", "C3 INTEGER NOT NULL PRIMARY KEY", "C3 INTEGER NOT NULL PRIMARY KEY")->Values = {"1", "2"};
    add("T2.C4", "T2", "C4 D1", "C4 D1")->Values = {"NULL", "5"};
    add("T2.C5", "T2", "C5 D1", "C5 D1")->Values = {"NULL", "0"};
    add("UQ6", "", "ALTER TABLE T2 ADD CONSTRAINT UQ6 UNIQUE (C5);\n", "ALTER TABLE T2 ADD CONSTRAINT UQ6 UNIQUE (C5);\n");
    add("#7", "T2", "", "rows");
    const TOutcome outcome = CheckPair(pair, {rDatabase, rScript});
    ASSERT_EQ(outcome.BuildError, "");
    for (const TRoad road : {rDatabase, rScript}) {
        EXPECT_FALSE(outcome.Roads[road].Failed()) << Describe(pair, road, outcome.Roads[road]);
        EXPECT_NE(outcome.Roads[road].RefusedAsWarned, "") << Describe(pair, road, outcome.Roads[road]);
    }
}

// A refusal is foreseen only by a warning above it about the object its statement fills, alters,
// adds or makes (a domain made NOT NULL: the domain or a column of it), not by one about another.
TEST(RoundTripExecutor, ARefusalIsForeseenOnlyByAWarningAboutItsStatementsObject) {
    TPair pair;
    pair.CharSet = "UTF8";
    AddItem(pair, "T1.C2", "T1", "C2 D3", "C2 D3");
    const auto warning = [](const std::string& About) {
        return "/* WARNING: the value 0 given to the rows of " + About + " that hold NULL may break unique index IX9: the "
               "server refuses it where it does */\n";
    };
    const struct Case {
        std::string Warning, Statement;
        bool Foreseen;
    } cases[] = {
        {warning("T1.C2"), "UPDATE T1 SET C2 = 0 WHERE C2 IS NULL;\n", true},
        {warning("T4.C5"), "UPDATE T1 SET C2 = 0 WHERE C2 IS NULL;\n", false},
        {warning("T1.C6"), "UPDATE T1 SET C2 = 0 WHERE C2 IS NULL;\n", false},
        {"/* WARNING: unique index IX9 is added over the rows of T1: the server refuses it where a row breaks it */\n",
         "CREATE UNIQUE INDEX IX9 ON T1 (C2);\n", true},
        {"/* WARNING: unique index IX8 is added over the rows of T1: the server refuses it where a row breaks it */\n",
         "CREATE UNIQUE INDEX IX9 ON T1 (C2);\n", false},
        // isql gives the comments before a statement as its start: they name no object of it.
        {"", "/* WARNING: index IX8 is left out: T1.C2 keeps its type */\n/* WARNING: unique index IX9 is added over the "
             "rows of T1: the server refuses it where a row breaks it */\nCREATE UNIQUE INDEX IX9 ON T1 (C2);\n", true},
        {"/* WARNING: T1.C2 becomes NOT NULL, and no value is given to the rows that hold NULL: the server refuses it "
         "where the target holds such rows */\n",
         "ALTER DOMAIN D3 SET NOT NULL;\n", true},
        {warning("T1.C2"), "ALTER TABLE T7 ALTER C8 SET NOT NULL;\n", false},
        {"/* WARNING: constraint ALTER TABLE T1 ADD UNIQUE (C2) is added over the rows of T1: the server refuses it where "
         "a row breaks it */\n",
         "ALTER TABLE T1 ADD UNIQUE (C2);\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Warning + c.Statement);
        const std::string script = "SET AUTODDL ON;\n" + c.Warning + "COMMIT WORK;\n" + c.Statement;
        EXPECT_EQ(RefusalForeseenAt(script, 4, c.Statement, pair), c.Foreseen);
    }
}

// Firebird refuses a PSQL variable of an array column's type (TYPE OF COLUMN): no body of a
// generated pair declares one (seeds whose pairs once did among them).
TEST(RoundTripGenerator, NoBodyDeclaresAVariableOfAnArrayColumn) {
    for (unsigned seed = 80001; seed <= 80100; ++seed) {
        const TPair pair = GeneratePair(seed);
        // The array columns: of an array type, or of a domain of one.
        std::set<std::string> arrays, domains;
        for (const TItem& item : pair.Items)
            for (const std::string& text : item.Text) {
                if (text.rfind("CREATE DOMAIN", 0) == 0 && text.find('[') != std::string::npos) domains.insert(item.Key);
                const std::string type = text.substr(text.find(' ') + 1);
                if (item.IsColumn() && (text.find('[') != std::string::npos || domains.count(type))) arrays.insert(item.Key);
            }
        for (const TItem& item : pair.Items)
            for (const std::string& text : item.Text)
                for (const std::string& column : arrays)
                    EXPECT_EQ(text.find("TYPE OF COLUMN " + column + ";"), std::string::npos) << seed << " " << item.Key;
    }
}

// A DDL trigger that refuses every DDL statement, made by the master, would refuse the DDL trigger
// the script makes or alters after it (isql's extract of the master, in its order of names,
// could not build the master either): none stands beside another the master makes (seed 1600288
// once had one).
TEST(RoundTripGenerator, NoTriggerRefusingAllDdlBesideAnotherNewDdlTrigger) {
    const std::regex ddl("CREATE TRIGGER \\S+ (ACTIVE|INACTIVE) (BEFORE|AFTER) ");
    int refusingAll = 0;
    for (unsigned seed = 1600201; seed <= 1600400; ++seed) {
        const TPair pair = GeneratePair(seed, TShapes::All, true);
        std::vector<std::string> made; // the DDL triggers the master has otherwise than the target
        bool raisesOnAll = false;
        for (const TItem& item : pair.Items) {
            const std::string& text = item.Text[sMaster];
            if (text.find("BEFORE ANY DDL STATEMENT") != std::string::npos && text.find("'refused by ") == std::string::npos &&
                text.find("  EXCEPTION E") != std::string::npos && text.find("IF (") == std::string::npos)
                raisesOnAll = true;
            else if (text != item.Text[sTarget] && std::regex_search(text, ddl))
                made.push_back(item.Key);
        }
        refusingAll += raisesOnAll;
        if (raisesOnAll) {
            EXPECT_EQ(made, std::vector<std::string>{}) << seed;
        }
    }
    EXPECT_GT(refusingAll, 0);
}

// The other shapes come after the first and leave them as they were: a seed's pair of the first
// shapes, which earlier runs found failures in, is still within its pair of all shapes; and the
// extra shapes leave a seed's pair of all shapes as it was.
TEST(RoundTripGenerator, TheOtherShapesLeaveTheFirstAsTheyWere) {
    for (const unsigned seed : {1u, 40012u, 60001u}) {
        const std::pair<TPair, TPair> cases[] = {{GeneratePair(seed, TShapes::First), GeneratePair(seed)},
                                                 {GeneratePair(seed), GeneratePair(seed, TShapes::All, true)}};
        for (const auto& [before, after] : cases) {
            ASSERT_GT(after.Items.size(), before.Items.size()) << seed;
            for (size_t i = 0; i < before.Items.size(); ++i) {
                EXPECT_EQ(after.Items[i].Key, before.Items[i].Key) << seed;
                EXPECT_EQ(after.Items[i].Text, before.Items[i].Text) << seed << " " << before.Items[i].Key;
                EXPECT_EQ(after.Items[i].Values, before.Items[i].Values) << seed << " " << before.Items[i].Key;
            }
        }
    }
}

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
    const std::string body = "ALTER PROCEDURE P5 (X INTEGER)\nRETURNS (R BIGINT)\nAS\n  DECLARE Y BIGINT = 0;\nBEGIN\n";
    const std::string packageFrame[] = {"SET TERM ; ^\nCOMMIT WORK;\nSET AUTODDL ON;", "COMMIT WORK;\nSET AUTODDL OFF;\nSET TERM ^ ;"};
    const std::string packageBody = "/* Package body: PK35, Owner: SYSDBA */\nCREATE PACKAGE BODY PK35 AS\nBEGIN\nEND^";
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
        // A warned first column excuses its line, not the table's other columns.
        {{"CREATE TABLE T13 (C14 INTEGER,\n        C15 D2 NOT NULL);"}, {"CREATE TABLE T13 (C14 BIGINT,\n        C15 D2);"}, {"C14"},
         "only in the target:         C15 D2 NOT NULL);\nonly in the master:         C15 D2);\n"},
        // A column on a warned domain whose master type takes no collation differs by its own
        // collation alone (the domain keeps a text type); any other difference of it counts, and
        // so does the collation where the master's domain is text or no warning names it.
        {{"CREATE TABLE T26 (C27 INTEGER,\n        C28 D3 COLLATE WIN_PTBR);"},
         {"CREATE DOMAIN D3 AS DATE;", "CREATE TABLE T26 (C27 INTEGER,\n        C28 D3);"}, {"D3"}, ""},
        {{"CREATE TABLE T26 (C27 INTEGER,\n        C28 D3 NOT NULL COLLATE WIN_PTBR);"},
         {"CREATE DOMAIN D3 AS DATE;", "CREATE TABLE T26 (C27 INTEGER,\n        C28 D3);"}, {"D3"},
         "only in the target:         C28 D3 NOT NULL COLLATE WIN_PTBR);\nonly in the master:         C28 D3);\n"},
        {{"CREATE TABLE T26 (C27 INTEGER,\n        C28 D3 COLLATE WIN_PTBR);"},
         {"CREATE DOMAIN D3 AS VARCHAR(5);", "CREATE TABLE T26 (C27 INTEGER,\n        C28 D3);"}, {"D3"},
         "only in the target:         C28 D3 COLLATE WIN_PTBR);\nonly in the master:         C28 D3);\n"},
        {{"CREATE DOMAIN D3 AS DATE;", "CREATE TABLE T26 (C27 INTEGER,\n        C28 D3 COLLATE WIN_PTBR);"},
         {"CREATE DOMAIN D3 AS DATE;", "CREATE TABLE T26 (C27 INTEGER,\n        C28 D3);"}, {"D4"},
         "only in the target:         C28 D3 COLLATE WIN_PTBR);\nonly in the master:         C28 D3);\n"},
        // isql gives a table's computed columns one ALTER TABLE: a warned column excuses its own
        // line there, not the others'.
        {{"ALTER TABLE T17 \n        ALTER C19 TYPE BIGINT COMPUTED BY (C18 * 2),\n        ALTER C21 TYPE VARCHAR(5) COMPUTED BY (C20 || '-');"},
         {"ALTER TABLE T17 \n        ALTER C19 TYPE INTEGER COMPUTED BY (C18 * 2),\n        ALTER C21 TYPE VARCHAR(21) COMPUTED BY (C20 || '-');"},
         {"C21"},
         "only in the target:         ALTER C19 TYPE BIGINT COMPUTED BY (C18 * 2),\n"
         "only in the master:         ALTER C19 TYPE INTEGER COMPUTED BY (C18 * 2),\n"},
        // A column the warning names as "T.C" excuses its line whatever its name, first in the
        // table or not, and nothing else.
        {{"CREATE TABLE TK (U VARCHAR(6),\n        ID INTEGER NOT NULL);"},
         {"CREATE TABLE TK (U INTEGER DEFAULT 0 NOT NULL,\n        ID INTEGER NOT NULL);"}, {"U"}, ""},
        {{"CREATE TABLE TK (ID INTEGER NOT NULL,\n        U VARCHAR(6),\n        V SMALLINT);"},
         {"CREATE TABLE TK (ID INTEGER NOT NULL,\n        U INTEGER DEFAULT 0 NOT NULL,\n        V INTEGER);"}, {"U"},
         "only in the target:         V SMALLINT);\nonly in the master:         V INTEGER);\n"},
        // A constraint left out of a table's list ends it elsewhere: that is no difference.
        {{"CREATE TABLE T35 (C36 INTEGER NOT NULL,\n        CONSTRAINT PK42 PRIMARY KEY (C36));"},
         {"CREATE TABLE T35 (C36 INTEGER NOT NULL,\n        CONSTRAINT PK42 PRIMARY KEY (C36),\n        CONSTRAINT UQ43 UNIQUE (C36));"},
         {"UQ43"}, ""},
        // A routine's lines go with the routine, not with a table or column they read.
        {{body + "  SELECT COUNT(C9) FROM T8 INTO :Y;\n  R = Y;\n  SUSPEND;\nEND ^"},
         {body + "  SELECT COUNT(C10) FROM T8 INTO :Y;\n  R = Y;\n  SUSPEND;\nEND ^"}, {"T8", "C9", "C10"},
         "only in the target:   SELECT COUNT(C9) FROM T8 INTO :Y;\nonly in the master:   SELECT COUNT(C10) FROM T8 INTO :Y;\n"},
        {{body + "  SELECT COUNT(C9) FROM T8 INTO :Y;\nEND ^"}, {body + "  SELECT COUNT(C10) FROM T8 INTO :Y;\nEND ^"}, {"P5"}, ""},
        // isql leaves two blank lines after its computed fields: the next section's block starts
        // with one only on the side that has them (the blocks of each side come sorted).
        {{"/* Comments for database objects. */\nCOMMENT ON EXCEPTION    E4 IS 'about E4';"},
         {"\n/* Comments for database objects. */\nCOMMENT ON EXCEPTION    E4 IS 'about E4';", "/* Computed fields */",
          "ALTER TABLE T6 \n        ALTER C10 TYPE NUMERIC(18, 3) COMPUTED BY (C7 * 2);"},
         {"C10"}, ""},
        // A section only one side has comes with isql's frame around it: the frame goes with the
        // section's statements.
        {{}, {packageFrame[0], packageFrame[1], "/* Package bodies */", packageBody}, {"PK35"}, ""},
        {{}, {packageFrame[0], packageFrame[1], "/* Package bodies */", packageBody}, {"P5"},
         "only in the master: /* Package body: PK35, Owner: SYSDBA */\nonly in the master: CREATE PACKAGE BODY PK35 AS\n"
         "only in the master: BEGIN\nonly in the master: END^\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExtractDifferences(c.Target, c.Master, c.Warned), c.Differences) << *c.Warned.begin();
}

// What a warning names is the object it leaves as the target has it: a column, not its table; a
// domain, not the type it was to have; no character set; and only in a warning.
TEST(RoundTripWarnedNames, TheObjectLeftAloneNotItsTableNorItsType) {
    const std::pair<std::string, std::set<std::string>> cases[] = {
        {"/* WARNING:\r\nCannot perform safe conversion of T4.C6 datatype from INTEGER to D3 */", {"C6"}},
        {"/* DataType conversion not supported: \r\nALTER TABLE T4 ALTER COLUMN C6 TYPE D3 */", {}},
        {"/* WARNING: DataType conversion not supported: ALTER TABLE T4 ALTER COLUMN C6 TYPE D3 */", {"C6"}},
        {"/* WARNING: the character set of domain D2 is not changed (WIN1251 -> UTF8): its type stays VARCHAR(20) */", {"D2"}},
        {"/* WARNING: constraint ALTER TABLE T13 ADD PRIMARY KEY (C3) is left out: T13.C3 keeps its type D7 */", {"C3"}},
        {"/* WARNING: the collation of domain D2 is not changed (UC1 -> UC4): T5.C6 keeps it from being replaced */", {"D2", "C6"}},
        {"/* WARNING: index IX9 is left out: domain D2 keeps its type INTEGER */", {"IX9", "D2"}},
        // A column named with its table is the column whatever its name, quoted or not; a dot
        // in a literal or a number names none.
        {"/* WARNING:\r\nCannot perform safe conversion of TK.U datatype from VARCHAR(6) to INTEGER */", {"U"}},
        {"/* WARNING: the default 'a.b' of \"tk\".\"u 2\" is left out: \"tk\".\"u 2\" keeps its type NUMERIC(5.1) */", {"u 2"}},
        {"/* about T5 */\nALTER TABLE T5 DROP C6;\n", {}},
        {"/* WARNING: constraint FK3 is added over the rows of T5: the server refuses it where a row breaks it */", {}},
        {"/* WARNING: the value 0 given to the rows of T5.C6 that hold NULL may break constraint FK3: the server "
         "refuses it where it does */",
         {}},
        {"/* WARNING: the value 0 given to the rows of T5.C6 that hold NULL may break unique index IX7: the server refuses "
         "it where it does */",
         {}},
        {"/* WARNING: unique index IX7 is added over the rows of T5: the server refuses it where a row breaks it */", {}},
    };
    for (const auto& [script, names] : cases) EXPECT_EQ(WarnedNames(script), names) << script;
}

} // namespace
} // namespace qnl::roundtrip
