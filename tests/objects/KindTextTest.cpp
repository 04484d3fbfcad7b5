// The texts of defaults, collations, rules and packages in every dialect, case by case, and the
// passes that match them by key.
#include "objects/qnlComp_Def.h"
#include "objects/qnlComp_Pkg.h"
#include "objects/qnlComp_Rul.h"
#include "tests/objects/CompareKit.h"
#include "tests/objects/ObjectsKit.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

using namespace qnl;
using namespace qnl::test;

namespace {

// Which text a case asks of its object. Create, Compare and Drop go through TDbObj's own methods,
// while Header and Body are read only through TPkgData, so a case asking for them must build a
// package.
enum class Text { Create, Compare, Drop, Header, Body };

// One row of the table: the dialect and version the side is built on, a factory that builds the
// object on that side, which text to read, and the exact string expected, with \r\n line ends.
struct KindCase {
    const char* What;
    TServerType Server;
    TIBSQLServerVersionType Version;
    // Called once per test on the OneSide's objects; ownership comes back through the unique_ptr.
    std::function<std::unique_ptr<TDbObj>(TObjs&)> Make;
    Text Kind;
    const char* Expected;
};

// Builds a K owned by O, names it, then runs Fill. Fill runs after the name is set, so it may
// change Name too.
template <class K>
std::unique_ptr<TDbObj> Make(TObjs& O, const std::string& Name, const std::function<void(K&)>& Fill) {
    auto k = std::make_unique<K>(&O);
    k->Name = Name;
    Fill(*k);
    return k;
}

// Name and Value are copied into the returned factory by [=], so it outlives the arguments given
// while the table is built. The inner [&] capture lives only for the Make call.
auto Default(const std::string& Name, const std::string& Value) {
    return [=](TObjs& O) { return Make<TDefData>(O, Name, [&](TDefData& d) { d.Value = Value; }); };
}

// Every collation built here is CO for UTF8, so every expected collation text starts with those
// two lines. Fill then changes only what its case tests.
auto Collation(const std::function<void(TCltData&)>& Fill) {
    return [=](TObjs& O) {
        return Make<TCltData>(O, "CO", [&](TCltData& c) {
            c.CharacterSet = "UTF8";
            Fill(c);
        });
    };
}

auto Rule(const std::string& Name, const std::function<void(TRulData&)>& Fill) {
    return [=](TObjs& O) { return Make<TRulData>(O, Name, Fill); };
}

// The header source is fixed, declaring one function G. The body goes through SetSource, and an
// empty body is how the "without body" cases get only the header text.
auto Package(const std::string& Name, const std::string& Body) {
    return [=](TObjs& O) {
        return Make<TPkgData>(O, Name, [&](TPkgData& p) {
            p.HeaderSource = "BEGIN\r\n  FUNCTION G RETURNS INTEGER;\r\nEND";
            p.SetSource(Body);
        });
    };
}

// The body matching the header's G. In the CREATE cases it follows the header after a terminator
// line: ^ for Firebird, / for Oracle.
const char* const PkgBody = "BEGIN\r\n  FUNCTION G RETURNS INTEGER AS BEGIN RETURN 1; END\r\nEND";
// The version most cases use. The package cases show that it matters: st_Firebird_25 gives the
// Oracle CREATE OR REPLACE form, and st_Firebird_40 still gives RECREATE PACKAGE BODY.
const TIBSQLServerVersionType FB30 = st_Firebird_30;

// An empty Expected means the object writes nothing, either for that dialect or because it lacks a
// value or body.
const KindCase KindCases[] = {
    // ---- defaults ----
    {"MSSQL default", stMSSQL, FB30, Default("D", "0"), Text::Create, "CREATE DEFAULT [D] AS 0"},
    {"MSSQL default doubles a bracket in its name", stMSSQL, FB30, Default("a]b", "0"), Text::Create,
     "CREATE DEFAULT [a]]b] AS 0"},
    {"MSSQL default without a value", stMSSQL, FB30, Default("D", ""), Text::Create, ""},
    {"other dialects' default", stPostgreSQL, FB30, Default("d", "1"), Text::Create, "CREATE DEFAULT d AS 1"},
    {"default drop", stMSSQL, FB30, Default("D", "0"), Text::Drop, "/* Drop: D (TDefData) */\r\nDROP DEFAULT D"},
    // ---- collations ----
    {"collation with the defaults", stInterBase, FB30, Collation([](TCltData&) {}), Text::Create,
     "CREATE COLLATION CO\r\nFOR UTF8\r\nNO PAD\r\nCASE SENSITIVE\r\nACCENT SENSITIVE\r\n"},
    {"collation from a base with attributes", stInterBase, FB30,
     Collation([](TCltData& c) {
         // Both a base and an external name are set. The expected text holds FROM UNICODE and no
         // EXTERNAL clause, so the base collation wins.
         c.BaseCollation = "UNICODE";
         c.ExternalName = "IGNORED";
         c.PadSpace = true;
         c.CaseSensitive = false;
         c.AccentSensitive = false;
         // The attributes come out quoted on a line of their own, after the sensitivity lines.
         c.Attributes = "NUMERIC-SORT=1";
     }),
     Text::Create,
     "CREATE COLLATION CO\r\nFOR UTF8\r\nFROM UNICODE\r\nPAD SPACE\r\nCASE INSENSITIVE\r\nACCENT INSENSITIVE\r\n"
     "'NUMERIC-SORT=1'\r\n"},
    {"collation from an external name", stInterBase, FB30, Collation([](TCltData& c) { c.ExternalName = "PT'BR"; }),
     Text::Create, "CREATE COLLATION CO\r\nFOR UTF8\r\nFROM EXTERNAL('PT''BR')\r\nNO PAD\r\nCASE SENSITIVE\r\nACCENT SENSITIVE\r\n"},
    {"collation compared without the library version", stInterBase, FB30,
     Collation([](TCltData& c) { c.Attributes = "COLL-VERSION=153.120;NUMERIC-SORT=1"; }), Text::Compare,
     "CREATE COLLATION CO\r\nFOR UTF8\r\nNO PAD\r\nCASE SENSITIVE\r\nACCENT SENSITIVE\r\n'NUMERIC-SORT=1'\r\n"},
    {"collation with only the library version", stInterBase, FB30,
     Collation([](TCltData& c) { c.Attributes = "COLL-VERSION=58.0.0.50"; }), Text::Compare,
     "CREATE COLLATION CO\r\nFOR UTF8\r\nNO PAD\r\nCASE SENSITIVE\r\nACCENT SENSITIVE\r\n"},
    // The catalogue keeps FROM UNICODE as it keeps FROM EXTERNAL ('UNICODE').
    {"collation from a base compared as from its external name", stInterBase, FB30,
     Collation([](TCltData& c) { c.BaseCollation = "UNICODE"; }), Text::Compare,
     "CREATE COLLATION CO\r\nFOR UTF8\r\nFROM EXTERNAL('UNICODE')\r\nNO PAD\r\nCASE SENSITIVE\r\nACCENT SENSITIVE\r\n"},
    {"collation for another dialect", stPostgreSQL, FB30, Collation([](TCltData&) {}), Text::Create, ""},
    {"collation drop", stInterBase, FB30, Collation([](TCltData&) {}), Text::Drop,
     "/* Drop: CO (TCltData) */\r\nDROP COLLATION CO"},
    // ---- rules ----
    {"MSSQL rule doubles a bracket in its name", stMSSQL, FB30, Rule("r]", [](TRulData& r) { r.Body = "@v > 0"; }),
     Text::Create, "CREATE RULE [r]]] AS @v > 0"},
    {"MSSQL rule without a body", stMSSQL, FB30, Rule("r", [](TRulData&) {}), Text::Create, ""},
    {"PG rule instead of an insert, doing nothing", stPostgreSQL, FB30,
     Rule("r",
          [](TRulData& r) {
              // Event, schema-qualified table and DO kind make "ON INSERT TO s.t DO INSTEAD".
              // DoNothing puts NOTHING where a command would go.
              r.RuleEvent = reInsert;
              r.TableSchema = "s";
              r.TableName = "t";
              r.DoKind = "INSTEAD";
              r.DoNothing = true;
          }),
     Text::Create, "CREATE RULE r AS ON INSERT TO s.t DO INSTEAD NOTHING"},
    {"PG rule with a command", stPostgreSQL, FB30,
     Rule("r",
          [](TRulData& r) {
              // No DoKind is set, so nothing stands between DO and the command. The command starts
              // on the next line, after "\r\n ".
              r.RuleEvent = reSelect;
              r.TableName = "t";
              r.Body = "SELECT * FROM u";
          }),
     Text::Create, "CREATE RULE r AS ON SELECT TO t DO\r\n SELECT * FROM u"},
    {"PG rule drop", stPostgreSQL, FB30,
     Rule("r",
          [](TRulData& r) {
              // The drop text qualifies the table with the rule's own Schema, giving "ON s.t",
              // where the create case used TableSchema.
              r.Schema = "s";
              r.TableName = "t";
          }),
     Text::Drop, "DROP RULE IF EXISTS r ON s.t"},
    {"other dialects' rule", stOracle, FB30, Rule("R", [](TRulData& r) { r.Body = "X > 0"; }), Text::Create,
     "CREATE RULE R AS X > 0"},
    // ---- packages ----
    {"Firebird 3 package header", stInterBase, FB30, Package("PK", PkgBody), Text::Header,
     "CREATE OR ALTER PACKAGE PK\r\n    AS\r\nBEGIN\r\n  FUNCTION G RETURNS INTEGER;\r\nEND"},
    {"Firebird 4 package body", stInterBase, st_Firebird_40, Package("PK", PkgBody), Text::Body,
     "RECREATE PACKAGE BODY PK\r\n    AS\r\nBEGIN\r\n  FUNCTION G RETURNS INTEGER AS BEGIN RETURN 1; END\r\nEND"},
    {"package name quoted", stInterBase, FB30, Package("pk2", ""), Text::Header,
     "CREATE OR ALTER PACKAGE \"pk2\"\r\n    AS\r\nBEGIN\r\n  FUNCTION G RETURNS INTEGER;\r\nEND"},
    {"package CREATE text joins header and body", stInterBase, FB30, Package("PK", PkgBody), Text::Create,
     "CREATE OR ALTER PACKAGE PK\r\n    AS\r\nBEGIN\r\n  FUNCTION G RETURNS INTEGER;\r\nEND\r\n^\r\n\r\n"
     "RECREATE PACKAGE BODY PK\r\n    AS\r\nBEGIN\r\n  FUNCTION G RETURNS INTEGER AS BEGIN RETURN 1; END\r\nEND"},
    {"package without body", stInterBase, FB30, Package("PK", ""), Text::Create,
     "CREATE OR ALTER PACKAGE PK\r\n    AS\r\nBEGIN\r\n  FUNCTION G RETURNS INTEGER;\r\nEND"},
    {"Oracle package", stOracle, FB30, Package("PK", PkgBody), Text::Create,
     "CREATE OR REPLACE PACKAGE PK\r\nBEGIN\r\n  FUNCTION G RETURNS INTEGER;\r\nEND\r\n/\r\n\r\n"
     "CREATE OR REPLACE PACKAGE BODY PK\r\nBEGIN\r\n  FUNCTION G RETURNS INTEGER AS BEGIN RETURN 1; END\r\nEND"},
    {"package before Firebird 3 takes the Oracle form", stInterBase, st_Firebird_25, Package("PK", ""), Text::Header,
     "CREATE OR REPLACE PACKAGE PK\r\nBEGIN\r\n  FUNCTION G RETURNS INTEGER;\r\nEND"},
    {"package drop", stInterBase, FB30, Package("pk2", ""), Text::Drop, "DROP PACKAGE \"pk2\""},
};

// gtest finds this PrintTo by argument lookup. Failure messages then show the case's description
// instead of its raw bytes.
void PrintTo(const KindCase& C, std::ostream* Os) { *Os << C.What; }

class KindText : public ::testing::TestWithParam<KindCase> {};

// Each case builds a fresh OneSide for its own server and version, so objects from one case never
// reach another.
TEST_P(KindText, Is) {
    const KindCase& c = GetParam();
    OneSide side(c.Server, c.Version);
    std::unique_ptr<TDbObj> obj = c.Make(side.Objs());
    std::string text;
    switch (c.Kind) {
    case Text::Create: text = obj->GetCreateSQL(); break;
    case Text::Compare: text = obj->GetCompareSQL(); break;
    case Text::Drop: text = obj->GetDropSQL(); break;
    // A dynamic_cast to a reference throws std::bad_cast when Make built something other than a
    // package. gtest reports the throw as a failure of that case.
    case Text::Header: text = dynamic_cast<TPkgData&>(*obj).GetHeaderSQL(); break;
    case Text::Body: text = dynamic_cast<TPkgData&>(*obj).GetBodySQL(); break;
    }
    EXPECT_EQ(text, c.Expected) << c.What;
}

// Tests are named by index, such as "case0", because What holds spaces and punctuation that gtest
// names cannot take.
INSTANTIATE_TEST_SUITE_P(Dialects, KindText, ::testing::ValuesIn(KindCases),
                         [](const ::testing::TestParamInfo<KindCase>& I) { return "case" + std::to_string(I.index); });

// Every statement's text trimmed (a closing section comment becomes empty), from the first
// statement holding From on.
std::vector<std::string> TrimmedFrom(const Comparison& C, const std::string& From) {
    // Statements before the first one whose trimmed text equals From are skipped; that one and
    // every later statement are kept. When no statement matches, the result is empty.
    std::vector<std::string> r;
    for (const std::string& t : C.All())
        if (!r.empty() || Trim(t) == From) r.push_back(Trim(t));
    return r;
}

// Release hands the object to O. The returned K* only serves further edits by the caller.
template <class K>
K* File(TObjs& O, std::unique_ptr<TDbObj> Obj) {
    K* k = dynamic_cast<K*>(Obj.release());
    O.AddDbObject(k);
    return k;
}

// Defaults of an MSSQL target: created, dropped and created again when changed, left alone when
// equal, dropped when the master lacks them (late in the script), each pass in its own section.
TEST(KeyedPasses, MSSQLDefaults) {
    // Four keys cover every pass: NEW is only in the master, SAME is equal on both sides, CHANGED
    // differs in value, and OLD is only in the target. SAME writes nothing, and CHANGED is dropped
    // and then created inside the alter section.
    Comparison c(stMSSQL);
    // Each factory is called with the side it is filed into, so the object's owner and the list
    // holding it are the same TObjs.
    File<TDefData>(c.M(), Default("NEW", "0")(c.M()));
    File<TDefData>(c.M(), Default("SAME", "1")(c.M()));
    File<TDefData>(c.T(), Default("SAME", "1")(c.T()));
    File<TDefData>(c.M(), Default("CHANGED", "2")(c.M()));
    File<TDefData>(c.T(), Default("CHANGED", "3")(c.T()));
    File<TDefData>(c.T(), Default("OLD", "4")(c.T()));
    c.Run();
    // Each section ends in an empty string, the trimmed form of its closing section comment. The
    // drop section comes last.
    EXPECT_EQ(TrimmedFrom(c, "/* Create Default... */"),
              (std::vector<std::string>{"/* Create Default... */", "CREATE DEFAULT [NEW] AS 0", "",
                                        "/* Alter Default... */", "/* Drop: CHANGED (TDefData) */\r\nDROP DEFAULT CHANGED",
                                        "CREATE DEFAULT [CHANGED] AS 2", "", "/* Drop Default... */",
                                        "/* Drop: OLD (TDefData) */\r\nDROP DEFAULT OLD", ""}));
}

// Equal collations write nothing, also when only the library version in their attributes
// differs; a changed one that a column of the target uses is kept with a warning.
TEST(KeyedPasses, CollationsInUseAreKept) {
    Comparison c;
    // Puts a collation of the given name, base and character set on both sides, the master's
    // first. The two differ only in their attributes.
    auto both = [&](const std::string& Name, const std::string& MasterAttrs, const std::string& TargetAttrs) {
        // The structured binding takes each pair's attrs by value.
        for (auto [side, attrs] : {std::pair{&c.M(), MasterAttrs}, std::pair{&c.T(), TargetAttrs}}) {
            auto* k = new TCltData(side);
            k->Name = Name;
            k->CharacterSet = "UTF8";
            k->BaseCollation = "UNICODE";
            k->Attributes = attrs;
            side->AddDbObject(k);
        }
    };
    // SAME differs only by the COLL-VERSION entry, which the compare text leaves out, so it counts
    // as equal. USED also lacks NUMERIC-SORT in the master, so it is changed.
    both("SAME", "NUMERIC-SORT=1", "COLL-VERSION=153.120;NUMERIC-SORT=1");
    both("USED", "", "COLL-VERSION=153.120;NUMERIC-SORT=1");
    // A column of T uses USED on both sides. That keeps the changed collation from being dropped
    // and created again, so the alter section holds only the warning.
    for (TObjs* side : {&c.M(), &c.T()}) {
        TTblData* t = AddTable(*side, "T");
        AddCol(t, "C", dtVarChar, 10).CollationName = "USED";
    }
    c.Run();
    EXPECT_EQ(TrimmedFrom(c, "/* Alter Collation... */"),
              (std::vector<std::string>{"/* Alter Collation... */",
                                        "/* WARNING: collation USED differs from the master's but is in use; it is "
                                        "not dropped and created again */",
                                        ""}));
}

} // namespace
