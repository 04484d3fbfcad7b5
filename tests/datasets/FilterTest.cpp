// The filter evaluator over a real Firebird 3 table of a UTF8 database, read over a UTF8
// connection (its text fields are wide-string fields): each expression against the IDs it
// accepts, and, where the expression is also SQL with the same meaning, against the IDs that
// isql-fb's WHERE accepts; then the error texts and the limits that odd input cannot move.
#include "datasets/DBParsers.h"

#include "client/StrUtil.h"
#include "datasets/FIBDataSet.h"
#include "fixtures/FbFixture.h"
#include "platform/VariantOps.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qnl {
namespace {

const char* const FilterDdl = R"(
CREATE TABLE FLT (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20), QTY INTEGER, PRICE NUMERIC(9,2),
  RATE DOUBLE PRECISION, BORN DATE, STAMP TIMESTAMP, CODE CHAR(5), FLAG BOOLEAN, U VARCHAR(10) CHARACTER SET UTF8);
INSERT INTO FLT VALUES (1, 'Jones', 5, 12.50, 0.5, '1990-03-15', '1990-03-15 08:30:15', 'AB', TRUE, 'a');
INSERT INTO FLT VALUES (2, 'jo', 10, 0.10, 1.5, '2001-12-31', '2001-12-31 23:59:59', 'abc', FALSE, 'b');
INSERT INTO FLT VALUES (3, 'Smith', NULL, 99.99, NULL, NULL, NULL, NULL, NULL, NULL);
INSERT INTO FLT VALUES (4, NULL, 0, NULL, -2.25, '1970-01-01', '1970-01-01 00:00:00', 'X', TRUE, 'c');
INSERT INTO FLT VALUES (5, 'Adams', 7, 7.00, 3.0, '1985-07-04', '1985-07-04 12:00:00', '  pad', FALSE, _UTF8 'Zoë');
INSERT INTO FLT VALUES (6, '  Anna ', 3, 1.23, 0.0, '2024-02-29', '2024-02-29 00:00:01', 'zz', NULL, 'e');
COMMIT;
)";

using Ids = std::vector<int>;

struct Case {
    const char* Expression;
    Ids Accepted;
    // True where the expression is SQL with the same meaning: isql's WHERE must accept the same
    // rows. The local Null rules differ from SQL's (Null < 1 is true here), so rows with Null
    // operands are compared only where both agree.
    bool Sql;
    TFilterOptions Options = 0;
};

const Case Cases[] = {
    // Comparisons; constants take the field's type.
    {"ID = 3", {3}, true},
    {"ID <> 3", {1, 2, 4, 5, 6}, true},
    {"ID != 3", {1, 2, 4, 5, 6}, false},
    {"QTY > 5", {2, 5}, true},
    {"QTY >= 5", {1, 2, 5}, true},
    {"NAME = 'Smith'", {3}, true},
    {"PRICE = 0.10", {2}, true},
    {"PRICE > 12.5", {3}, true},
    {"RATE >= 0", {1, 2, 5, 6}, true},
    {"ID = '5'", {5}, true},
    {"ID = 5.5", {}, true},
    {"BORN > '01.01.2000'", {2, 6}, true},
    {"STAMP = '15.03.1990 08:30:15'", {1}, true},
    {"FLAG = TRUE", {1, 4}, true},
    {"CODE = 'AB'", {1}, true},
    {"'Smith' = NAME", {3}, true},
    // LIKE, IN, IS NULL.
    {"NAME LIKE 'J%'", {1}, true},
    {"NAME LIKE '%o%'", {1, 2}, true},
    {"NAME LIKE '_o%'", {1, 2}, true},
    {"ID IN (1, 3, 5)", {1, 3, 5}, true},
    {"NAME IN ('jo', 'Smith')", {2, 3}, true},
    {"ID IN (4)", {4}, true},
    {"QTY IN (0, 7)", {4, 5}, true},
    {"NAME IS NULL", {4}, true},
    {"QTY IS NOT NULL", {1, 2, 4, 5, 6}, true},
    // AND, OR, NOT and their precedence; keywords and field names in any case.
    {"NAME LIKE 'J%' OR ID > 4", {1, 5, 6}, true},
    {"QTY > 2 AND PRICE < 10", {2, 5, 6}, true},
    {"NOT (ID < 3)", {3, 4, 5, 6}, true},
    {"(ID = 1 OR ID = 2) AND NOT NAME = 'jo'", {1}, true},
    {"id in (2) and name like 'j%'", {2}, true},
    {"ID = 1 OR ID = 2 AND QTY = 0", {1}, true},
    // The local Null rules: Null equals Null and lies below every value; arithmetic with Null
    // gives Null; LIKE and the text functions read Null as empty text.
    {"QTY < 5", {3, 4, 6}, false},
    {"QTY <= 0", {3, 4}, false},
    {"NAME <> 'Smith'", {1, 2, 4, 5, 6}, false},
    {"RATE < 1", {1, 3, 4, 6}, false},
    {"NOT (QTY > 5)", {1, 3, 4, 6}, false},
    {"NAME = NAME", {1, 2, 3, 4, 5, 6}, false},
    {"QTY + 1 > 5", {1, 2, 5}, false},
    {"QTY + 1 < 5", {3, 4, 6}, false},
    {"NAME LIKE '%'", {1, 2, 3, 4, 5, 6}, false},
    {"UPPER(NAME) = ''", {4}, false},
    // Arithmetic.
    {"QTY * 2 = 20", {2}, false},
    {"QTY - 3 = 0", {6}, false},
    {"QTY / 2 = 2.5", {1}, false},
    {"QTY MOD 3 = 1", {2, 5}, false},
    {"-QTY < -6", {2, 3, 5}, false},
    {"PRICE * 2 = 25", {1}, false},
    {"PRICE + 0.01 = 0.11", {2}, false},
    {"NAME + 'x' = 'jox'", {2}, false},
    {"2147483647 + QTY > 2147483650", {1, 2, 5}, false},
    // Functions.
    {"UPPER(NAME) = 'JO'", {2}, true},
    {"LOWER(NAME) = 'jones'", {1}, true},
    {"TRIM(NAME) = 'Anna'", {6}, true},
    {"TRIMLEFT(NAME) = 'Anna'", {6}, false},
    {"TRIMRIGHT(NAME + ' ') = '  Anna'", {6}, false},
    {"SUBSTRING(NAME, 2, 3) = 'mit'", {3}, false},
    {"SUBSTRING(NAME, '2,3') = 'mit'", {3}, false},
    {"SUBSTRING(NAME, 4, 1000) = 'es'", {1}, false},
    {"SUBSTRING(NAME, -5, 2) = 'Jo'", {1}, false},
    {"SUBSTRING(NAME, 100, 2) = ''", {1, 2, 3, 4, 5, 6}, false},
    {"SUBSTRING(NAME, 2147483647, 2147483647) = ''", {1, 2, 3, 4, 5, 6}, false},
    {"SUBSTRING(NAME, 1, -3) = ''", {1, 2, 3, 4, 5, 6}, false},
    {"SUBSTRING(NAME, '9999999999999,1') = ''", {1, 2, 3, 4, 5, 6}, false},
    {"YEAR(BORN) = 1990", {1}, false},
    {"MONTH(BORN) = 12", {2}, false},
    {"DAY(BORN) = 29", {6}, false},
    {"HOUR(STAMP) = 8", {1}, false},
    {"MINUTE(STAMP) = 59", {2}, false},
    {"SECOND(STAMP) = 15", {1}, false},
    {"YEAR(BORN) IS NULL", {3}, false},
    {"DATE(BORN) = 32947", {1}, false},
    {"DATE('15.03.1990', 'dd.mm.yyyy') = BORN", {1}, false},
    {"GETDATE() > STAMP AND STAMP IS NOT NULL", {1, 2, 4, 5, 6}, false},
    // Case-insensitive and partial compares of text fields.
    {"NAME = 'JO'", {2}, false, foCaseInsensitive},
    {"NAME <> 'JO'", {1, 3, 4, 5, 6}, false, foCaseInsensitive},
    {"NAME LIKE 'j%'", {1, 2}, false, foCaseInsensitive},
    {"NAME > 'a'", {2}, false, foCaseInsensitive},
    {"NAME = 'Jo*'", {1}, false},
    {"NAME = 'Jo*'", {1, 2}, false, foCaseInsensitive},
    {"NAME <> 'Jo*'", {2, 3, 4, 5, 6}, false},
    {"NAME = 'Jo*'", {}, false, foNoPartialCompare},
    // Characters beyond ASCII: "_" stands for one character, whatever its length in bytes.
    {"U = 'a'", {1}, true},
    {"U LIKE 'Zo_'", {5}, true},
    {"U = 'Zoë'", {5}, false},
    {"U IN ('b', 'Zoë')", {2, 5}, false},
    {"U LIKE 'ZO_'", {5}, false, foCaseInsensitive},
    {"UPPER(U) LIKE '_O_'", {5}, false},
    {"U = 'zoë*'", {5}, false, foCaseInsensitive},
    {"U > 'c'", {6}, true},
};

class FilterTest : public ::testing::Test {
protected:
    // isql runs before the tests attach: the embedded engine keeps the file to itself.
    static void SetUpTestSuite() {
        Db = new test::TempDatabase(FilterDdl, "UTF8");
        ByIsql = new std::map<size_t, Ids>;
        IsqlError = new std::string;
        std::string script;
        for (size_t i = 0; i < std::size(Cases); ++i)
            if (Cases[i].Sql)
                script += "SELECT '<<" + std::to_string(i) + ":' || ID || '>>' FROM FLT WHERE " + Cases[i].Expression +
                          " ORDER BY ID;\n";
        for (const std::string& row : test::QueryRows(*Db, script)) {
            const size_t colon = row.find(':');
            if (colon == std::string::npos || !std::isdigit(static_cast<unsigned char>(row[0]))) {
                *IsqlError = row;
                break;
            }
            (*ByIsql)[std::stoul(row.substr(0, colon))].push_back(std::stoi(row.substr(colon + 1)));
        }
    }
    static void TearDownTestSuite() {
        delete Db;
        Db = nullptr;
        delete ByIsql;
        ByIsql = nullptr;
        delete IsqlError;
        IsqlError = nullptr;
    }

    void SetUp() override {
        Database.SetDBName(Db->Path());
        Database.ConnectParams().SetUserName("SYSDBA");
        Database.ConnectParams().SetCharSet("UTF8");
        Database.SetSQLDialect(3);
        Database.Open();
        Transaction.SetDefaultDatabase(&Database);
        DS = std::make_unique<TFIBDataSet>(&Form);
        DS->SetName("DS");
        DS->SetDatabase(&Database);
        DS->SetTransaction(&Transaction);
        DS->SetSelectSQL("SELECT * FROM FLT ORDER BY ID");
        DS->Open();
    }
    void TearDown() override {
        DS.reset();
        if (Transaction.Active()) Transaction.Rollback();
        Database.Close();
    }

    std::unique_ptr<TExpressionParser> Parse(const std::string& Text, TFilterOptions Options = 0) {
        return std::make_unique<TExpressionParser>(DS.get(), SQLMaskCompare, StrToDateTimeFmt, FilterFieldMap, Options, Text);
    }
    // The IDs whose records the expression accepts, asked of the evaluator record by record.
    Ids Accepted(const std::string& Text, TFilterOptions Options = 0) {
        auto parser = Parse(Text, Options);
        DS->SetFiltered(false);
        Ids ids;
        for (DS->First(); !DS->Eof(); DS->Next())
            if (parser->Evaluate()) ids.push_back(DS->FieldByName("ID")->AsInteger());
        return ids;
    }
    // The IDs of the records the data set shows.
    Ids Shown() {
        Ids ids;
        for (DS->First(); !DS->Eof(); DS->Next()) ids.push_back(DS->FieldByName("ID")->AsInteger());
        return ids;
    }
    // The same through the data set's filter.
    Ids Filtered(const std::string& Text, TFilterOptions Options) {
        DS->SetFiltered(false);
        DS->SetFilterOptions(Options);
        DS->SetFilterText(Text);
        DS->SetFiltered(true);
        return Shown();
    }
    std::string ErrorOf(const std::string& Text) {
        try {
            Accepted(Text);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "no error";
    }

    static test::TempDatabase* Db;
    static std::map<size_t, Ids>* ByIsql;   // case index -> the IDs isql's WHERE accepts
    static std::string* IsqlError;
    TComponent Form;
    TFIBDatabase Database{&Form};
    TFIBTransaction Transaction{&Form};
    std::unique_ptr<TFIBDataSet> DS;
};

test::TempDatabase* FilterTest::Db = nullptr;
std::map<size_t, Ids>* FilterTest::ByIsql = nullptr;
std::string* FilterTest::IsqlError = nullptr;

TEST_F(FilterTest, EveryCaseAcceptsItsIdsAndSqlCasesAgreeWithIsql) {
    ASSERT_TRUE(IsqlError->empty()) << *IsqlError;
    for (size_t i = 0; i < std::size(Cases); ++i) {
        const Case& c = Cases[i];
        try {
            EXPECT_EQ(Accepted(c.Expression, c.Options), c.Accepted) << c.Expression << " options " << int(c.Options);
            EXPECT_EQ(Filtered(c.Expression, c.Options), c.Accepted) << "filtered: " << c.Expression;
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.Expression << ": " << e.what();
        }
        if (c.Sql) {
            EXPECT_EQ((*ByIsql)[i], c.Accepted) << "isql: " << c.Expression;
        }
    }
}

TEST_F(FilterTest, NulInsideATextIsPartOfIt) {
    const char withNul[] = "NAME = 'jo\0'";
    EXPECT_EQ(Accepted(std::string(withNul, sizeof withNul - 1)), Ids{});
    const char inList[] = "NAME IN ('x\0', 'jo')";
    EXPECT_EQ(Accepted(std::string(inList, sizeof inList - 1)), Ids{2});
}

TEST_F(FilterTest, ErrorTexts) {
    // A parse error names the data set and its filter text (a NUL in it shown as "#0"), in which
    // the position counts.
    const struct {
        std::string Expression;
        bool Parse;
        std::string Error;
    } cases[] = {
        {"ID = ", true, "Expression expected but nothing found at position 6"},
        {"NAME = 'abc", true, "Unterminated string constant at position 8"},
        {"[NAME = 1", true, "Unterminated field name at position 1"},
        {"ID # 3", true, "Invalid filter expression character: '#' at position 4"},
        {"(ID = 1", true, "')' expected but nothing found at position 8"},
        {"ID = 1 2", true, "Filter expression incorrectly terminated at position 8"},
        {"NOPE = 1", true, "Field 'NOPE' not found at position 1"},
        {"NAME IS 5", true, "NULL expected but 5 found at position 9"},
        {"ID IN 1", true, "'(' expected but 1 found at position 7"},
        {"ID = NULL", true, "Expression expected but NULL found at position 6"},
        {"ID = 1e999", true, "Constant out of range at position 6"},
        {"FOO(ID) = 1", false, "Expression expected but FOO found"},
        {"SUBSTRING(NAME) = 'a'", false, "Incorrectly formed filter expression"},
        {"SUBSTRING(NAME, 2) = 'a'", false, "Incorrectly formed filter expression"},
        {"QTY / 0 > 1", false, "Division by zero"},
        {"QTY MOD 0 = 1", false, "Division by zero"},
        {"RATE / 0 > 1", false, "Division by zero"},
        {"ID = 'abc'", false, "'abc' is not a valid floating point value"},
        {"YEAR(RATE * 1e300) = 1", false, "'5E299' is not a valid date"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorOf(c.Expression), (c.Parse ? "Can't parse Filter for: DS: " + c.Expression + "\r\n" : "") + c.Error)
            << c.Expression;
    EXPECT_EQ(ErrorOf(std::string("ID = 1\0", 7)),
              "Can't parse Filter for: DS: ID = 1#0\r\nInvalid filter expression character: '#0' at position 7");
}

TEST_F(FilterTest, NestingIsBoundedAndChainsOfAnyLengthStayFlat) {
    auto repeat = [](const std::string& S, int N) {
        std::string r;
        for (int i = 0; i < N; ++i) r += S;
        return r;
    };
    const auto tooDeep = [](const std::string& Text) {
        return "Can't parse Filter for: DS: " + Text + "\r\nExpression nested too deeply (maximum depth " +
               std::to_string(MaxExprDepth) + ")";
    };
    // Each form nested N levels deep. The deepest N the parser takes (a few below the limit, by
    // what each level adds) is read and evaluated on the default stack, also in the sanitizer
    // build; a level beyond the limit is refused.
    const struct {
        const char* Name;
        std::function<std::string(int)> Text;
        std::function<Ids(int)> Accepted;
    } forms[] = {
        {"parentheses", [&](int N) { return repeat("(", N) + "ID = 1" + repeat(")", N); }, [](int) { return Ids{1}; }},
        {"NOT", [&](int N) { return repeat("NOT ", N) + "ID <> 1"; },
         [](int N) { return N % 2 ? Ids{1} : Ids{2, 3, 4, 5, 6}; }},
        {"minus", [&](int N) { return repeat("-", N) + "ID = 3"; }, [](int N) { return N % 2 ? Ids{} : Ids{3}; }},
        {"UPPER", [&](int N) { return repeat("UPPER(", N) + "NAME" + repeat(")", N) + " = 'JO'"; },
         [](int) { return Ids{2}; }},
        {"functions", [&](int N) { return repeat("TRIM(", N) + "NAME" + repeat(")", N) + " = 'Anna'"; },
         [](int) { return Ids{6}; }},
        {"right operands", [&](int N) { return repeat("1 * (", N) + "ID" + repeat(")", N) + " = 4"; },
         [](int) { return Ids{4}; }},
        {"IN lists", [&](int N) { return "ID IN (" + repeat("UPPER(", N) + "5" + repeat(")", N) + ", 2)"; },
         [](int) { return Ids{2, 5}; }},
    };
    for (const auto& form : forms) {
        int depth = MaxExprDepth;
        while (depth > MaxExprDepth - 4 && ErrorOf(form.Text(depth)) != "no error") --depth;
        ASSERT_GT(depth, MaxExprDepth - 4) << form.Name;
        EXPECT_EQ(Accepted(form.Text(depth)), form.Accepted(depth)) << form.Name << " nested " << depth;
        for (int n : {MaxExprDepth + 1, 10000}) {
            const std::string expected = tooDeep(form.Text(n));
            EXPECT_EQ(ErrorOf(form.Text(n)).substr(0, expected.size()), expected) << form.Name << " nested " << n;
        }
    }

    // Chains of AND, OR and arithmetic operators are as flat as they are long, and so is a list.
    const int terms = 20000;
    std::string anyOf = "ID = 0", allOf = "ID > 0", sum = "ID";
    for (int i = 1; i < terms; ++i) {
        anyOf += " OR ID = " + std::to_string(i + 5);
        allOf += " AND ID > " + std::to_string(-i);
        sum += i % 2 ? " + 1" : " - 1";
    }
    EXPECT_EQ(Accepted(anyOf), (Ids{6}));
    EXPECT_EQ(Accepted(allOf), (Ids{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Accepted(sum + " = 3"), (Ids{2}));
    EXPECT_EQ(Accepted("ID" + repeat(" * 1", terms) + " = 4 OR " + anyOf), (Ids{4, 6}));
    std::string list = "ID IN (0";
    for (int i = 10; i < terms; ++i) list += ", " + std::to_string(i);
    EXPECT_EQ(Accepted(list + ", 3)"), Ids{3});
}

// --- The data set's Filter, Filtered, FilterOptions and OnFilterRecord -----------------------

TEST_F(FilterTest, FilteredDataSetShowsTheAcceptedRecordsBothWays) {
    DS->SetFilterText("QTY > 5 OR NAME IS NULL");
    EXPECT_EQ(Shown(), (Ids{1, 2, 3, 4, 5, 6}));   // not Filtered yet
    DS->SetFiltered(true);
    EXPECT_EQ(Shown(), (Ids{2, 4, 5}));
    Ids backwards;
    for (DS->Last(); !DS->Bof(); DS->Prior()) backwards.push_back(DS->FieldByName("ID")->AsInteger());
    EXPECT_EQ(backwards, (Ids{5, 4, 2}));

    // A new text or new options apply at once and put the data set on its first record.
    DS->Last();
    DS->SetFilterText("NAME = 'JO'");
    EXPECT_TRUE(DS->IsEmpty());
    DS->SetFilterOptions(foCaseInsensitive);
    EXPECT_EQ(DS->FieldByName("ID")->AsInteger(), 2);
    EXPECT_EQ(Shown(), Ids{2});
    DS->SetFilterText("  ");
    EXPECT_EQ(Shown(), (Ids{1, 2, 3, 4, 5, 6}));

    // The record shown stays when it passes the new filter, else the first one shown is current.
    DS->SetFiltered(false);
    DS->SetFilterText("ID > 2");
    DS->First();
    DS->MoveBy(4);
    DS->SetFiltered(true);
    EXPECT_EQ(DS->FieldByName("ID")->AsInteger(), 5);
    DS->SetFiltered(false);
    DS->First();
    DS->SetFiltered(true);
    EXPECT_EQ(DS->FieldByName("ID")->AsInteger(), 3);
    DS->SetFiltered(false);
    EXPECT_EQ(Shown(), (Ids{1, 2, 3, 4, 5, 6}));
}

TEST_F(FilterTest, OnFilterRecordDecidesAfterTheText) {
    Ids asked;
    DS->OnFilterRecord = [&](TDataSet* DataSet, bool& Accept) {
        const int id = DataSet->FieldByName("ID")->AsInteger();
        asked.push_back(id);
        Accept = id != 2;
    };
    DS->SetFilterText("ID < 5");
    DS->SetFiltered(true);
    EXPECT_EQ(Shown(), (Ids{1, 3, 4}));
    for (int id : asked) EXPECT_LT(id, 5) << "asked about a record the text rejected";
    DS->SetFilterText("");
    EXPECT_EQ(Shown(), (Ids{1, 3, 4, 5, 6}));
}

TEST_F(FilterTest, FilterSetWhileClosedAppliesAtOpenAndABadTextChangesNothing) {
    DS->Close();
    DS->SetFilterText(" NAME LIKE '%n%' ");
    DS->SetFiltered(true);
    DS->Open();
    EXPECT_EQ(Shown(), (Ids{1, 6}));
    // Closed and opened again with new default fields, the evaluator finds the new ones.
    DS->Close();
    DS->Open();
    EXPECT_EQ(Shown(), (Ids{1, 6}));

    EXPECT_THROW(DS->SetFilterText("NAME LIKE"), EDatabaseError);
    EXPECT_EQ(DS->Filter(), " NAME LIKE '%n%' ");
    EXPECT_EQ(Shown(), (Ids{1, 6}));
    // An evaluation error reaches the caller that moves the data set.
    EXPECT_THROW(DS->SetFilterText("QTY / (QTY - 5) > 0"), EZeroDivide);
}

} // namespace
} // namespace qnl
