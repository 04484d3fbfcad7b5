// The DDL reader on procedures, functions, packages and EXECUTE BLOCK, generators, exceptions,
// collations and descriptions: what each statement makes or changes in the structure, what it
// hands on, and how a wrong one is reported.
#include "IbReader.h"

#include "objects/qnlComp_Def.h"
#include "objects/qnlComp_Dmn.h"
#include "objects/qnlComp_Fnc.h"
#include "objects/qnlComp_Exc.h"
#include "objects/qnlComp_Gnr.h"
#include "objects/qnlComp_Pkg.h"
#include "objects/qnlComp_Prc.h"
#include "objects/qnlComp_Rol.h"
#include "objects/qnlComp_Trg.h"
#include "objects/qnlComp_Viw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace qnl {
namespace {

using test::IbReader;
using Lines = std::vector<std::string>;

// Looks a routine up by name and downcasts it. Functions come back through FindProcedure too, as
// the FX and F lookups show. The result is null when the name is absent or the object is not a
// TPrcData, so every caller must check it before dereferencing.
TPrcData* Routine(const IbReader& R, const std::string& Name) {
    return dynamic_cast<TPrcData*>(R.Objs.FindProcedure(Name));
}

// "name type" per parameter, inputs then "->" and outputs.
std::string Params(const TPrcData* P) {
    // A null routine gives the text "missing" instead of a crash. That is why a caller can compare
    // Params before its ASSERT_NE and still get a readable mismatch.
    if (!P) return "missing";
    std::string s;
    // Each input adds "name type, ", keeping the comma after the last one, and DataTypeName gives
    // the bare type without its length. For example (B VARCHAR(5), C DATE) RETURNS (S INTEGER)
    // becomes "B VARCHAR, C DATE, -> S INTEGER,". A routine with no parameters on either side
    // gives just "->".
    for (int i = 0; i < P->InputCount(); ++i) s += P->InputParam(i)->Name + " " + DataTypeName(P->InputParam(i)->DataType) + ", ";
    s += "->";
    // Outputs are written as " name type,". A function's return value has an empty name, so it
    // shows as two spaces before its type, as in "->  BIGINT,".
    for (int i = 0; i < P->OutputCount(); ++i)
        s += " " + P->OutputParam(i)->Name + " " + DataTypeName(P->OutputParam(i)->DataType) + ",";
    return s;
}

// One scripted read. Name labels failures, and Version picks the server dialect the reader parses
// for. Statements lists what the reader hands on, each as "Kind name kind: action | text".
// Messages lists errors as "row:column text", counted within the script. Check inspects the
// structure afterwards and may be null.
struct ReadCase {
    const char* Name;
    TIBSQLServerVersionType Version;
    std::string Script;
    Lines Statements;
    Lines Messages;
    std::function<void(const IbReader&)> Check;
};

// Every case gets a fresh reader, so objects made by one script never reach the next. Both lists
// are compared whole and in order. Check still runs after a mismatch, because EXPECT_EQ does not
// stop the case.
void RunCases(const std::vector<ReadCase>& Cases) {
    for (const ReadCase& c : Cases) {
        SCOPED_TRACE(c.Name);
        IbReader r(c.Version);
        r.Read(c.Script);
        EXPECT_EQ(r.Statements, c.Statements);
        EXPECT_EQ(r.Messages(), c.Messages);
        // The error cases pass nullptr here, since a refused statement leaves nothing to inspect.
        if (c.Check) c.Check(r);
    }
}

TEST(IbParserRoutines, ProceduresFunctionsPackagesAndBlocks) {
    // These cases cover ALTER re-reading a routine's lists, external-engine routines, a name clash
    // between kinds, package header and body, EXECUTE BLOCK and DROP. Under 2.5 the DETERMINISTIC
    // function is refused at FUNCTION, script row 2 column 8, and nothing is handed on. A package
    // body is reported as an alter of the package its header created. EXECUTE BLOCK is handed on
    // with its kind but no name.
    RunCases({
        {"a procedure read anew: parameters replaced, descriptions of kept names kept, create then alter",
         st_Firebird_30,
         "SET TERM ^;\nCREATE PROCEDURE P (A INTEGER, B INTEGER) RETURNS (R INTEGER) AS BEGIN END^\n"
         "COMMENT ON PARAMETER P.B IS 'kept'^\nCOMMENT ON PARAMETER P.R IS 'lost'^\n"
         "ALTER PROCEDURE P (B VARCHAR(5), C DATE) RETURNS (S INTEGER) AS BEGIN S = 1; END^",
         {"Procedure P procedure: create | CREATE PROCEDURE P (A INTEGER, B INTEGER) RETURNS (R INTEGER) AS BEGIN END",
          "Procedure P procedure: alter | ALTER PROCEDURE P (B VARCHAR(5), C DATE) RETURNS (S INTEGER) AS BEGIN S = 1; END"},
         {},
         [](const IbReader& r) {
             TPrcData* p = Routine(r, "P");
             // The ALTER replaced both lists: A and R are gone, and C and S are new.
             EXPECT_EQ(Params(p), "B VARCHAR, C DATE, -> S INTEGER,");
             ASSERT_NE(p, nullptr);
             // B's description survives because B is still a parameter after the ALTER. R's text
             // 'lost' is not moved to S, which has a different name, so S stays empty.
             EXPECT_EQ(p->FindInputParam("B")->Description(), "kept");
             EXPECT_EQ(p->FindOutputParam("S")->Description(), "");
             // Source holds only the text after AS, taken from the ALTER, not from the first
             // CREATE.
             EXPECT_EQ(p->Source(), "BEGIN S = 1; END");
             // Parameters point back at the routine that owns them and carry their direction.
             EXPECT_EQ(p->InputParam(0)->Owner, p);
             EXPECT_EQ(p->InputParam(0)->ParamDirection, pdIn);
         }},
        {"external-engine routines: kept with their external name and engine, written back as such",
         st_Firebird_30,
         "SET TERM ^;\nCREATE PROCEDURE PX (N INTEGER) RETURNS (R INTEGER) EXTERNAL NAME 'm!gen' ENGINE UDR^\n"
         "CREATE FUNCTION FX (N INTEGER) RETURNS INTEGER EXTERNAL NAME 'm!sum' ENGINE UDR^\n"
         "CREATE PACKAGE BODY PK AS BEGIN PROCEDURE PP RETURNS (R INTEGER) EXTERNAL NAME 'm!p' ENGINE UDR; END^",
         {"Procedure PX procedure: create | CREATE PROCEDURE PX (N INTEGER) RETURNS (R INTEGER) EXTERNAL NAME 'm!gen' "
          "ENGINE UDR",
          "Procedure FX procedure: create | CREATE FUNCTION FX (N INTEGER) RETURNS INTEGER EXTERNAL NAME 'm!sum' ENGINE UDR",
          "Statement PK package: create | CREATE PACKAGE BODY PK AS BEGIN PROCEDURE PP RETURNS (R INTEGER) EXTERNAL NAME "
          "'m!p' ENGINE UDR; END"},
         {},
         [](const IbReader& r) {
             TPrcData* p = Routine(r, "PX");
             ASSERT_NE(p, nullptr);
             // Joining both fields with "|" checks the external name and the engine in one
             // comparison.
             EXPECT_EQ(p->ExternalName + "|" + p->EngineName, "m!gen|UDR");
             // The routine is written back with CRLF breaks and no space before the parameter
             // list. An empty line comes before the EXTERNAL clause, which takes the place of an
             // AS body.
             EXPECT_EQ(p->GetCreateSQL(), "CREATE PROCEDURE PX(N INTEGER)\r\n RETURNS(R INTEGER)\r\n\r\n"
                                          "EXTERNAL NAME 'm!gen' ENGINE UDR");
             // The function FX is found through the same procedure lookup, and its statement is
             // reported under the Procedure kind.
             TPrcData* f = Routine(r, "FX");
             ASSERT_NE(f, nullptr);
             EXPECT_EQ(f->ExternalName + "|" + f->EngineName, "m!sum|UDR");
         }},
        {"CREATE OR ALTER of a new procedure is a create; an empty list; the body's own ';' under ';'",
         st_Firebird_30,
         "CREATE OR ALTER PROCEDURE P () AS BEGIN X = 1; END;\nSELECT 1 FROM RDB$DATABASE;",
         {"Procedure P procedure: create | CREATE OR ALTER PROCEDURE P () AS BEGIN X = 1; END",
          "Select - - | SELECT 1 FROM RDB$DATABASE"},
         {},
         [](const IbReader& r) { EXPECT_EQ(Params(Routine(r, "P")), "->"); }},
        {"parameters: TYPE OF, TYPE OF COLUMN, defaults, NOT NULL; a deterministic function",
         st_Firebird_30,
         "SET TERM ^;\nCREATE FUNCTION F (A TYPE OF D, B TYPE OF COLUMN T.C, C INTEGER = 5, D VARCHAR(3) NOT NULL "
         "DEFAULT 'x') RETURNS BIGINT DETERMINISTIC AS BEGIN RETURN 1; END^",
         {"Procedure F procedure: create | CREATE FUNCTION F (A TYPE OF D, B TYPE OF COLUMN T.C, C INTEGER = 5, D "
          "VARCHAR(3) NOT NULL DEFAULT 'x') RETURNS BIGINT DETERMINISTIC AS BEGIN RETURN 1; END"},
         {},
         [](const IbReader& r) {
             TPrcData* f = Routine(r, "F");
             ASSERT_NE(f, nullptr);
             // CREATE FUNCTION sets IsFunction, even though the routine is filed with the
             // procedures.
             EXPECT_TRUE(f->IsFunction);
             // The TYPE OF parameters print "? DataType" because their type refers to a domain or
             // column instead of naming a base type. C and D keep their base types without
             // lengths.
             EXPECT_EQ(Params(f), "A ? DataType, B ? DataType, C INTEGER, D VARCHAR, ->  BIGINT,");
             // TYPE OF D is stored as a domain type with TypeOf set, so it can be told apart from
             // a plain domain parameter.
             EXPECT_EQ(f->InputParam(0)->DataType, dtDomain);
             EXPECT_TRUE(f->InputParam(0)->TypeOf);
             EXPECT_EQ(f->InputParam(0)->DomainName, "D");
             // TYPE OF COLUMN keeps the table and the column as separate strings in the
             // parameter's Rare() part.
             EXPECT_EQ(f->InputParam(1)->Rare().TypeOfTable + "." + f->InputParam(1)->Rare().TypeOfColumn, "T.C");
             // Defaults are kept as source text whether they were written with "=" or with
             // DEFAULT. Quotes stay, as 'x' shows.
             EXPECT_EQ(f->InputParam(2)->DefaultValue, "5");
             EXPECT_EQ(f->InputParam(3)->DefaultValue, "'x'");
             EXPECT_FALSE(f->InputParam(3)->Nullable);
             // DETERMINISTIC is recorded on the return value, which is the function's only output
             // parameter.
             EXPECT_TRUE(f->OutputParam(0)->Deterministic);
         }},
        {"DETERMINISTIC belongs to Firebird 3 on: older versions do not read it",
         st_Firebird_25,
         "SET TERM ^;\nCREATE FUNCTION F RETURNS INTEGER DETERMINISTIC AS BEGIN RETURN 1; END^",
         {},
         {"2:8 Unknown CREATE-statement"},
         nullptr},
        {"a function of a procedure's name is an error: the procedure is kept, never overwritten",
         st_Firebird_30,
         "SET TERM ^;\nCREATE PROCEDURE SAME (A INTEGER) AS BEGIN END^\n"
         "CREATE FUNCTION SAME RETURNS INTEGER AS BEGIN RETURN 1; END^\nCREATE PROCEDURE NEXT_ONE AS BEGIN END^",
         {"Procedure SAME procedure: create | CREATE PROCEDURE SAME (A INTEGER) AS BEGIN END",
          "Procedure NEXT_ONE procedure: create | CREATE PROCEDURE NEXT_ONE AS BEGIN END"},
         {"3:17 Function SAME has the name of a procedure read before; the structure keeps one routine per name"},
         [](const IbReader& r) {
             // The function is refused at its name, script row 3 column 17, and is not handed on.
             // The procedure SAME keeps its flag and its one parameter, and NEXT_ONE after the
             // error is still read.
             ASSERT_NE(Routine(r, "SAME"), nullptr);
             EXPECT_FALSE(Routine(r, "SAME")->IsFunction);
             EXPECT_EQ(Params(Routine(r, "SAME")), "A INTEGER, ->");
         }},
        {"a package's header, then its body: one package, members not filed as routines",
         st_Firebird_30,
         "SET TERM ^;\nCREATE PACKAGE PK AS\nBEGIN\n  FUNCTION F (X INTEGER) RETURNS INTEGER;\n  PROCEDURE P;\nEND^\n"
         "CREATE PACKAGE BODY PK AS\nBEGIN\n  FUNCTION F (X INTEGER) RETURNS INTEGER AS BEGIN RETURN X; END\n"
         "  PROCEDURE P AS\n    DECLARE PROCEDURE INNER_P AS BEGIN END\n  BEGIN\n    EXECUTE PROCEDURE INNER_P;\n  END\nEND^",
         {"Statement PK package: create | CREATE PACKAGE PK AS\nBEGIN\n  FUNCTION F (X INTEGER) RETURNS INTEGER;\n  "
          "PROCEDURE P;\nEND",
          "Statement PK package: alter | CREATE PACKAGE BODY PK AS\nBEGIN\n  FUNCTION F (X INTEGER) RETURNS INTEGER AS "
          "BEGIN RETURN X; END\n  PROCEDURE P AS\n    DECLARE PROCEDURE INNER_P AS BEGIN END\n  BEGIN\n    EXECUTE "
          "PROCEDURE INNER_P;\n  END\nEND"},
         {},
         [](const IbReader& r) {
             // The header is reported as a create and the body as an alter, and both fill the one
             // package object.
             auto* pk = dynamic_cast<TPkgData*>(r.Objs.FindPackage("PK"));
             ASSERT_NE(pk, nullptr);
             // IsBody turns on only once the body has been read.
             EXPECT_TRUE(pk->IsBody);
             // HeaderSource keeps the header from BEGIN on, with the script's "\n" breaks stored
             // as "\r\n". Source holds the body in the same way.
             EXPECT_EQ(pk->HeaderSource, "BEGIN\r\n  FUNCTION F (X INTEGER) RETURNS INTEGER;\r\n  PROCEDURE P;\r\nEND");
             EXPECT_EQ(pk->Source().substr(0, 10), "BEGIN\r\n  F");
             // The members F and P, and INNER_P declared inside P, are not filed as routines, so
             // the procedure list stays empty.
             EXPECT_EQ(r.Objs.List(olProcedures).Count(), 0);
         }},
        {"EXECUTE BLOCK makes no object and is handed on whole",
         st_Firebird_30,
         "SET TERM ^;\nEXECUTE BLOCK (N INTEGER) RETURNS (M INTEGER) AS BEGIN M = N; SUSPEND; END^",
         {"ExecuteBlock - - | EXECUTE BLOCK (N INTEGER) RETURNS (M INTEGER) AS BEGIN M = N; SUSPEND; END"},
         {},
         [](const IbReader& r) { EXPECT_EQ(r.Objs.List(olProcedures).Count(), 0); }},
        {"DROP takes only its own kind of routine; DROP PACKAGE BODY keeps the header",
         st_Firebird_30,
         "SET TERM ^;\nCREATE PROCEDURE P AS BEGIN END^\nCREATE FUNCTION F RETURNS INTEGER AS BEGIN RETURN 1; END^\n"
         "CREATE PACKAGE PK AS BEGIN PROCEDURE X; END^\nCREATE PACKAGE BODY PK AS BEGIN PROCEDURE X AS BEGIN END END^\n"
         "SET TERM ;^\nDROP FUNCTION P;\nDROP PROCEDURE F;\nDROP PACKAGE BODY PK;",
         {"Procedure P procedure: create | CREATE PROCEDURE P AS BEGIN END",
          "Procedure F procedure: create | CREATE FUNCTION F RETURNS INTEGER AS BEGIN RETURN 1; END",
          "Statement PK package: create | CREATE PACKAGE PK AS BEGIN PROCEDURE X; END",
          "Statement PK package: alter | CREATE PACKAGE BODY PK AS BEGIN PROCEDURE X AS BEGIN END END",
          "Statement P procedure: drop | DROP FUNCTION P", "Statement F procedure: drop | DROP PROCEDURE F",
          "Statement PK package body: drop | DROP PACKAGE BODY PK"},
         {},
         [](const IbReader& r) {
             // DROP FUNCTION P and DROP PROCEDURE F each name the wrong kind, so both routines
             // stay. Each drop is still handed on as a statement.
             EXPECT_NE(Routine(r, "P"), nullptr);
             EXPECT_NE(Routine(r, "F"), nullptr);
             auto* pk = dynamic_cast<TPkgData*>(r.Objs.FindPackage("PK"));
             ASSERT_NE(pk, nullptr);
             // DROP PACKAGE BODY clears the body flag and the body source but keeps the header
             // text.
             EXPECT_FALSE(pk->IsBody);
             EXPECT_EQ(pk->Source(), "");
             EXPECT_EQ(pk->HeaderSource, "BEGIN PROCEDURE X; END");
         }},
    });
}

TEST(IbParserRoutines, TriggerHeadsGiveFirebirdsTypeCodes) {
    // One trigger header with what the reader must derive from it: the table it fires on, the
    // numeric type code, and the event text.
    struct Head {
        const char* Text;
        const char* Table;
        int64_t Type;
        const char* Event;
    };
    // Table triggers report their table, and database triggers report "DATABASE". Rows with
    // several DDL events OR their terms together, so each added event changes the expected code.
    // Each header is tried alone under the reader's default version.
    const Head heads[] = {
        {"FOR T BEFORE INSERT", "T", 1, ""},
        {"FOR T AFTER DELETE", "T", 6, ""},
        {"FOR T ACTIVE BEFORE INSERT OR UPDATE", "T", 17, ""},
        {"FOR T AFTER INSERT OR DELETE", "T", 26, ""},
        {"FOR T AFTER INSERT OR UPDATE OR DELETE", "T", 114, ""},
        {"ACTIVE BEFORE UPDATE ON T", "T", 3, ""},
        {"ON CONNECT", "DATABASE", 8192, "CONNECT"},
        {"INACTIVE ON TRANSACTION COMMIT", "DATABASE", 8195, "TRANSACTION COMMIT"},
        {"BEFORE CREATE TABLE OR ALTER TABLE", "DATABASE", 0x4000 | 2 | 4, ""},
        {"AFTER ALTER CHARACTER SET OR CREATE PACKAGE BODY", "DATABASE", 0x4000 | 1 | (int64_t{1} << 39) | (int64_t{1} << 43), ""},
        {"AFTER CREATE PACKAGE", "DATABASE", 0x4000 | 1 | (int64_t{1} << 40), ""},
        {"BEFORE ANY DDL STATEMENT", "DATABASE", 0x7FFFFFFFFFFFDFFE, ""},
    };
    for (const Head& h : heads) {
        SCOPED_TRACE(h.Text);
        IbReader r;
        // Table T is created first so a table trigger has a table to depend on. Every header is
        // followed by POSITION 4, including the form that names the table with ON after the
        // events.
        r.Read(std::string("CREATE TABLE T (A INTEGER);\nSET TERM ^;\nCREATE TRIGGER TR ") + h.Text +
               " POSITION 4 AS BEGIN END^");
        // None of these header forms may produce a message, whichever version-dependent form they
        // use.
        EXPECT_EQ(r.Messages(), Lines{});
        auto* t = dynamic_cast<TTrgData*>(r.Objs.FindTrigger("TR"));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->TableName, h.Table);
        EXPECT_EQ(t->TriggerType, h.Type);
        // EventText is filled only for database-event triggers such as CONNECT. Table and DDL
        // triggers leave it empty.
        EXPECT_EQ(t->EventText, h.Event);
        EXPECT_EQ(t->TriggerPosition, 4);
        // Source begins at AS, so neither the header nor the POSITION clause appears in it.
        EXPECT_EQ(t->Source(), "AS BEGIN END");
        // A table trigger depends on its table.
        EXPECT_EQ(t->DependsOn.Count(), std::string(h.Table) == "T" ? 1 : 0);
    }
}

TEST(IbParserRoutines, TriggersAndViews) {
    // Formats a trigger as its state, position and source, for example "inactive 2 AS BEGIN END",
    // or "missing" when the name is unknown.
    auto trigger = [](const IbReader& R, const std::string& Name) {
        auto* t = dynamic_cast<TTrgData*>(R.Objs.FindTrigger(Name));
        return t ? std::string(t->Active ? "active " : "inactive ") + std::to_string(t->TriggerPosition) + " " + t->Source()
                 : std::string("missing");
    };
    // ALTER TRIGGER INACTIVE changes only the state and keeps position 2 and the body. CREATE OR
    // ALTER is reported as a create the first time and an alter the second, and the second body
    // wins. The error case refuses ON SHUTDOWN at SHUTDOWN, DURING at DURING and CREATE NOTHING at
    // CREATE, and hands nothing on. The first view statement stores its query and columns. Both W
    // statements are reported as creates.
    RunCases({
        {"ALTER TRIGGER of a trigger read before changes only what it names",
         st_Firebird_30,
         "CREATE TABLE T (A INTEGER);\nSET TERM ^;\nCREATE TRIGGER TR FOR T BEFORE INSERT POSITION 2 AS BEGIN END^\n"
         "SET TERM ;^\nALTER TRIGGER TR INACTIVE;",
         {"Statement T table: create | CREATE TABLE T (A INTEGER)",
          "Trigger TR trigger: create | CREATE TRIGGER TR FOR T BEFORE INSERT POSITION 2 AS BEGIN END",
          "Trigger TR trigger: alter | ALTER TRIGGER TR INACTIVE"},
         {},
         [&](const IbReader& r) { EXPECT_EQ(trigger(r, "TR"), "inactive 2 AS BEGIN END"); }},
        {"ALTER TRIGGER of a trigger the script does not have is handed on and makes none",
         st_Firebird_30,
         "ALTER TRIGGER ELSEWHERE INACTIVE POSITION 3;",
         {"Trigger ELSEWHERE trigger: alter | ALTER TRIGGER ELSEWHERE INACTIVE POSITION 3"},
         {},
         [](const IbReader& r) { EXPECT_EQ(r.Objs.List(olTriggers).Count(), 0); }},
        {"CREATE OR ALTER TRIGGER replaces the body; a new one is a create",
         st_Firebird_30,
         "CREATE TABLE T (A INTEGER);\nSET TERM ^;\nCREATE OR ALTER TRIGGER TR FOR T AFTER UPDATE AS BEGIN END^\n"
         "CREATE OR ALTER TRIGGER TR FOR T AFTER UPDATE AS BEGIN A = 1; END^",
         {"Statement T table: create | CREATE TABLE T (A INTEGER)",
          "Trigger TR trigger: create | CREATE OR ALTER TRIGGER TR FOR T AFTER UPDATE AS BEGIN END",
          "Trigger TR trigger: alter | CREATE OR ALTER TRIGGER TR FOR T AFTER UPDATE AS BEGIN A = 1; END"},
         {},
         [&](const IbReader& r) { EXPECT_EQ(trigger(r, "TR"), "active 0 AS BEGIN A = 1; END"); }},
        {"a trigger's source starts where its header ends, as Firebird keeps it: with a comment before AS",
         st_Firebird_30,
         "CREATE TABLE T (A INTEGER);\nSET TERM ^;\nCREATE TRIGGER TR FOR T BEFORE INSERT /* c */ AS BEGIN END^",
         {"Statement T table: create | CREATE TABLE T (A INTEGER)",
          "Trigger TR trigger: create | CREATE TRIGGER TR FOR T BEFORE INSERT /* c */ AS BEGIN END"},
         {},
         [&](const IbReader& r) { EXPECT_EQ(trigger(r, "TR"), "active 0 /* c */ AS BEGIN END"); }},
        {"Firebird 3's forms: the table after POSITION, an external-engine trigger",
         st_Firebird_30,
         "CREATE TABLE T (A INTEGER);\nSET TERM ^;\nCREATE TRIGGER TR1 ACTIVE AFTER INSERT POSITION 3 ON T AS BEGIN END^\n"
         "CREATE TRIGGER TR2 FOR T BEFORE UPDATE EXTERNAL NAME 'm!r' ENGINE UDR^",
         {"Statement T table: create | CREATE TABLE T (A INTEGER)",
          "Trigger TR1 trigger: create | CREATE TRIGGER TR1 ACTIVE AFTER INSERT POSITION 3 ON T AS BEGIN END",
          "Trigger TR2 trigger: create | CREATE TRIGGER TR2 FOR T BEFORE UPDATE EXTERNAL NAME 'm!r' ENGINE UDR"},
         {},
         [&](const IbReader& r) {
             // TR1 has position 3 and is active. TR2 has no POSITION and reads 0, which is the
             // default.
             EXPECT_EQ(trigger(r, "TR1"), "active 3 AS BEGIN END");
             auto* t1 = dynamic_cast<TTrgData*>(r.Objs.FindTrigger("TR1"));
             ASSERT_NE(t1, nullptr);
             // The table is still found when ON T follows the POSITION clause.
             EXPECT_EQ(t1->TableName, "T");
             // For an external-engine trigger, the Source is the EXTERNAL NAME ... ENGINE clause
             // itself.
             EXPECT_EQ(trigger(r, "TR2"), "active 0 EXTERNAL NAME 'm!r' ENGINE UDR");
         }},
        {"trigger errors",
         st_Firebird_30,
         "SET TERM ^;\nCREATE TRIGGER A ON SHUTDOWN AS BEGIN END^\nCREATE TRIGGER B FOR T DURING INSERT AS BEGIN END^\n"
         "CREATE TRIGGER C BEFORE CREATE NOTHING AS BEGIN END^",
         {},
         {"2:21 Unknown event for database trigger", "3:24 Must be: BEFORE / AFTER", "4:25 Unknown DDL event: CREATE NOTHING"},
         nullptr},
        {"views: the column list, the query with WITH CHECK OPTION; a second definition replaces the first",
         st_Firebird_30,
         "CREATE VIEW V (A, B) AS SELECT 1, 2 FROM RDB$DATABASE WITH CHECK OPTION;\n"
         "CREATE OR ALTER VIEW W AS SELECT 1 X FROM RDB$DATABASE;\nRECREATE VIEW W (Y) AS SELECT 2 FROM RDB$DATABASE;\n"
         "COMMENT ON COLUMN V.B IS 'b';",
         {"Statement V view: create | CREATE VIEW V (A, B) AS SELECT 1, 2 FROM RDB$DATABASE WITH CHECK OPTION",
          "Statement W view: create | CREATE OR ALTER VIEW W AS SELECT 1 X FROM RDB$DATABASE",
          "Statement W view: create | RECREATE VIEW W (Y) AS SELECT 2 FROM RDB$DATABASE"},
         {},
         [](const IbReader& r) {
             auto* v = dynamic_cast<TViwData*>(r.Objs.FindView("V"));
             ASSERT_NE(v, nullptr);
             // Source is the query after AS, with WITH CHECK OPTION kept and the column list left
             // out.
             EXPECT_EQ(v->Source(), "SELECT 1, 2 FROM RDB$DATABASE WITH CHECK OPTION");
             ASSERT_EQ(v->Columns.Count(), 2);
             // Columns count from zero, so Column(1) is B. COMMENT ON COLUMN reaches a view's
             // column just as it would a table's.
             EXPECT_EQ(v->Column(1)->Description(), "b");
             auto* w = dynamic_cast<TViwData*>(r.Objs.FindView("W"));
             ASSERT_NE(w, nullptr);
             // RECREATE replaced W's query. The count below confirms that W is still a single
             // object and was not filed twice.
             EXPECT_EQ(w->Source(), "SELECT 2 FROM RDB$DATABASE");
             EXPECT_EQ(r.Objs.List(olViews).Count(), 2);
         }},
    });
}

TEST(IbParserRoutines, DomainsAndTheirAlterations) {
    // Formats a domain from its TypeField: the type name, then CharLength in parentheses, which is
    // 0 for non-character types, giving "INTEGER(0)". Default, NOT NULL, check and collation are
    // added only when they are set.
    auto domain = [](const IbReader& R, const std::string& Name) {
        auto* d = dynamic_cast<TDmnData*>(R.Objs.FindDomain(Name));
        if (!d) return std::string("missing");
        const TFldData& t = *d->TypeField;
        return std::string(DataTypeName(t.DataType)) + "(" + std::to_string(t.CharLength) + ")" +
               (t.DefaultValue.empty() ? "" : " DEFAULT " + t.DefaultValue) + (t.Nullable ? "" : " NOT NULL") +
               (t.Rare().CheckSource.empty() ? "" : " CHECK " + t.Rare().CheckSource) +
               (t.CollationName.empty() ? "" : " COLLATE " + t.CollationName);
    };
    // The ALTER chain ends with VARCHAR(20), the default 'z' (after DROP DEFAULT then SET
    // DEFAULT), the new check (after DROP CONSTRAINT then ADD), and nullable again (after SET NOT
    // NULL then DROP NOT NULL). For an unknown domain, a valid clause is handed on without making
    // one. RENAME is refused at script row 2 column 24 and is not handed on.
    RunCases({
        {"CREATE DOMAIN with everything after the type",
         st_Firebird_30,
         "CREATE DOMAIN D AS VARCHAR(10) DEFAULT 'x' NOT NULL CHECK (VALUE > '') COLLATE UNICODE;",
         {"Statement D domain: create | CREATE DOMAIN D AS VARCHAR(10) DEFAULT 'x' NOT NULL CHECK (VALUE > '') COLLATE "
          "UNICODE"},
         {},
         [&](const IbReader& r) { EXPECT_EQ(domain(r, "D"), "VARCHAR(10) DEFAULT 'x' NOT NULL CHECK (VALUE > '') COLLATE UNICODE"); }},
        {"ALTER DOMAIN changes the domain read before, clause by clause",
         st_Firebird_30,
         "CREATE DOMAIN D VARCHAR(10) DEFAULT 'x' CHECK (VALUE > '');\nALTER DOMAIN D DROP CONSTRAINT;\n"
         "ALTER DOMAIN D ADD CONSTRAINT CHECK (VALUE <> 'y') SET NOT NULL;\nALTER DOMAIN D DROP DEFAULT;\n"
         "ALTER DOMAIN D TYPE VARCHAR(20);\nALTER DOMAIN D SET DEFAULT 'z' DROP NOT NULL;",
         {"Statement D domain: create | CREATE DOMAIN D VARCHAR(10) DEFAULT 'x' CHECK (VALUE > '')",
          "Statement D domain: alter | ALTER DOMAIN D DROP CONSTRAINT",
          "Statement D domain: alter | ALTER DOMAIN D ADD CONSTRAINT CHECK (VALUE <> 'y') SET NOT NULL",
          "Statement D domain: alter | ALTER DOMAIN D DROP DEFAULT",
          "Statement D domain: alter | ALTER DOMAIN D TYPE VARCHAR(20)",
          "Statement D domain: alter | ALTER DOMAIN D SET DEFAULT 'z' DROP NOT NULL"},
         {},
         [&](const IbReader& r) { EXPECT_EQ(domain(r, "D"), "VARCHAR(20) DEFAULT 'z' CHECK (VALUE <> 'y')"); }},
        {"ALTER DOMAIN TYPE replaces the whole type: a time zone, sub-type or array of the old one goes",
         st_Firebird_40,
         "CREATE DOMAIN Z TIME WITH TIME ZONE;\nALTER DOMAIN Z TYPE TIME;\n"
         "CREATE DOMAIN B BLOB SUB_TYPE TEXT SEGMENT SIZE 100;\nALTER DOMAIN B TYPE VARCHAR(5);\n"
         "CREATE DOMAIN A INTEGER [1:4];\nALTER DOMAIN A TYPE BIGINT;",
         {"Statement Z domain: create | CREATE DOMAIN Z TIME WITH TIME ZONE",
          "Statement Z domain: alter | ALTER DOMAIN Z TYPE TIME",
          "Statement B domain: create | CREATE DOMAIN B BLOB SUB_TYPE TEXT SEGMENT SIZE 100",
          "Statement B domain: alter | ALTER DOMAIN B TYPE VARCHAR(5)",
          "Statement A domain: create | CREATE DOMAIN A INTEGER [1:4]",
          "Statement A domain: alter | ALTER DOMAIN A TYPE BIGINT"},
         {},
         [](const IbReader& r) {
             // Each of the three domains is checked the same way: after TYPE, its type is the new
             // one and nothing of the old type remains.
             for (const auto& [name, type] : std::vector<std::pair<std::string, std::string>>{
                      {"Z", "TIME"}, {"B", "VARCHAR(5)"}, {"A", "BIGINT"}}) {
                 SCOPED_TRACE(name);
                 auto* d = dynamic_cast<TDmnData*>(r.Objs.FindDomain(name));
                 ASSERT_NE(d, nullptr);
                 // GetTypeSQL writes the length, as in "VARCHAR(5)", unlike DataTypeName.
                 EXPECT_EQ(d->TypeField->GetTypeSQL(), type);
                 EXPECT_FALSE(d->TypeField->WithTimeZone);
                 EXPECT_EQ(d->TypeField->SubType, 0);
                 EXPECT_TRUE(d->TypeField->ArrayBounds.empty());
             }
         }},
        {"ALTER DOMAIN TO: the domain is filed under its new name, its columns follow it",
         st_Firebird_30,
         "CREATE DOMAIN OLD_NAME INTEGER;\nCREATE TABLE T (A OLD_NAME);\nALTER DOMAIN OLD_NAME TO NEW_NAME;",
         {"Statement OLD_NAME domain: create | CREATE DOMAIN OLD_NAME INTEGER",
          "Statement T table: create | CREATE TABLE T (A OLD_NAME)",
          "Statement OLD_NAME domain: alter | ALTER DOMAIN OLD_NAME TO NEW_NAME"},
         {},
         [&](const IbReader& r) {
             // After TO, the old name no longer finds the domain, and the new name finds it with
             // its type intact.
             EXPECT_EQ(domain(r, "OLD_NAME"), "missing");
             EXPECT_EQ(domain(r, "NEW_NAME"), "INTEGER(0)");
             // Column A was made with OLD_NAME and now refers to NEW_NAME.
             EXPECT_EQ(r.Column("T", "A")->DomainName, "NEW_NAME");
         }},
        {"ALTER DOMAIN of a domain the script lacks is handed on and makes none",
         st_Firebird_30,
         "ALTER DOMAIN ELSEWHERE SET DEFAULT 1;\nALTER DOMAIN ELSEWHERE RENAME;",
         {"Statement ELSEWHERE domain: alter | ALTER DOMAIN ELSEWHERE SET DEFAULT 1"},
         {"2:24 Unknown ALTER DOMAIN clause"},
         [](const IbReader& r) { EXPECT_EQ(r.Objs.List(olDomains).Count(), 0); }},
    });
}

TEST(IbParserRoutines, ExternalFunctionsRolesAndGrants) {
    // Lists every stored grant as its SQL text followed by its object kind word and GrantType, in
    // the list's own order.
    auto grants = [](const IbReader& R) {
        std::vector<std::string> g;
        const TDbObjList& list = R.Objs.List(olGrants);
        for (int i = 0; i < list.Count(); ++i) {
            const auto* grant = dynamic_cast<const TGntData*>(list.Obj(i));
            // GetCreateSQL is reached through const_cast here, and Trim cuts the whitespace around
            // the text.
            g.push_back(Trim(const_cast<TGntData*>(grant)->GetCreateSQL()) + " [" + test::ObjectKindWord(grant->ObjectKind) +
                        ", " + std::to_string(grant->GrantType) + "]");
        }
        return g;
    };
    // In the grants case only the CREATE DATABASE grant is handed on; every other grant is kept as
    // an object. GRANT ALL PRIVILEGES merges into the equal GRANT ALL. CREATE SEQUENCE is written
    // as CREATE GENERATOR, and its two grantees become two grants. The grant on IBE$LOG appears
    // neither among the statements nor among the grants. Errors are reported at the first word
    // that does not fit, such as TO where SET was expected after CHARACTER.
    RunCases({
        {"ALTER EXTERNAL FUNCTION changes the entry point or the module it names",
         st_Firebird_30,
         "DECLARE EXTERNAL FUNCTION A INTEGER RETURNS INTEGER BY VALUE ENTRY_POINT 'a' MODULE_NAME 'm';\n"
         "ALTER EXTERNAL FUNCTION A MODULE_NAME 'n';\nALTER EXTERNAL FUNCTION A ENTRY_POINT 'b' MODULE_NAME 'o';",
         {"Statement A external function: create | DECLARE EXTERNAL FUNCTION A INTEGER RETURNS INTEGER BY VALUE "
          "ENTRY_POINT 'a' MODULE_NAME 'm'",
          "Statement A external function: alter | ALTER EXTERNAL FUNCTION A MODULE_NAME 'n'",
          "Statement A external function: alter | ALTER EXTERNAL FUNCTION A ENTRY_POINT 'b' MODULE_NAME 'o'"},
         {},
         [](const IbReader& r) {
             // The first ALTER changed only the module.
             auto* u = dynamic_cast<TUdfData*>(r.Objs.FindUDF("A"));
             ASSERT_NE(u, nullptr);
             // The second ALTER set both fields, so the entry point and module are the last ones
             // named.
             EXPECT_EQ(u->EntryPoint + "|" + u->ModuleName, "b|o");
         }},
        {"DECLARE EXTERNAL FUNCTION: arguments, results, FREE_IT; a blob result is one more argument",
         st_Firebird_30,
         "DECLARE EXTERNAL FUNCTION A CSTRING(20), TIMESTAMP BY DESCRIPTOR RETURNS CSTRING(30) FREE_IT "
         "ENTRY_POINT 'a' MODULE_NAME 'm';\nDECLARE EXTERNAL FUNCTION B INTEGER, CSTRING(9) RETURNS PARAMETER 2 "
         "ENTRY_POINT 'b' MODULE_NAME 'm';\nDECLARE EXTERNAL FUNCTION C BLOB RETURNS BLOB ENTRY_POINT 'c' MODULE_NAME 'm';",
         {"Statement A external function: create | DECLARE EXTERNAL FUNCTION A CSTRING(20), TIMESTAMP BY DESCRIPTOR "
          "RETURNS CSTRING(30) FREE_IT ENTRY_POINT 'a' MODULE_NAME 'm'",
          "Statement B external function: create | DECLARE EXTERNAL FUNCTION B INTEGER, CSTRING(9) RETURNS PARAMETER 2 "
          "ENTRY_POINT 'b' MODULE_NAME 'm'",
          "Statement C external function: create | DECLARE EXTERNAL FUNCTION C BLOB RETURNS BLOB ENTRY_POINT 'c' "
          "MODULE_NAME 'm'"},
         {},
         [](const IbReader& r) {
             // Formats an external function: each argument's type with BY DESCRIPTOR where it was
             // given, then the result. The result shows as "#n" when ParameterNumber is nonzero,
             // meaning it is returned through an argument, and as its type otherwise. FREE_IT and
             // entry@module come last.
             auto udf = [&r](const std::string& Name) {
                 auto* u = dynamic_cast<TUdfData*>(r.Objs.FindUDF(Name));
                 if (!u) return std::string("missing");
                 std::string s;
                 for (int i = 0; i < u->Arguments.Count(); ++i)
                     s += std::string(DataTypeName(u->Argument(i)->DataType)) + (u->Argument(i)->ByDescriptor ? " BY DESCRIPTOR" : "") + ", ";
                 return s + "-> " + (u->ReturnField->ParameterNumber ? "#" + std::to_string(u->ReturnField->ParameterNumber)
                                                                      : DataTypeName(u->ReturnField->DataType)) +
                        (u->FreeIt ? " FREE_IT " : " ") + u->EntryPoint + "@" + u->ModuleName;
             };
             EXPECT_EQ(udf("A"), "CSTRING, TIMESTAMP BY DESCRIPTOR, -> CSTRING FREE_IT a@m");
             EXPECT_EQ(udf("B"), "INTEGER, CSTRING, -> #2 b@m");
             // A BLOB result is stored as an extra BLOB argument, and the result points at it as
             // #2, just as B's RETURNS PARAMETER 2 does.
             EXPECT_EQ(udf("C"), "BLOB, BLOB, -> #2 c@m");
         }},
        {"grants: column grants stay apart, equal grants merge, roles resolve; DDL privileges are grants as isql "
         "writes them, CREATE DATABASE (kept outside the database) is handed on",
         st_Firebird_30,
         "CREATE TABLE T (A INTEGER, B INTEGER);\nCREATE ROLE R;\nGRANT SELECT, UPDATE (A, B) ON T TO R;\n"
         "GRANT ALL ON T TO PUBLIC;\nGRANT ALL PRIVILEGES ON T TO PUBLIC;\nGRANT R TO U WITH ADMIN OPTION GRANTED BY SYSDBA;\n"
         "GRANT EXECUTE ON PACKAGE PK TO USER U, ROLE R;\nGRANT USAGE ON SEQUENCE S TO PROCEDURE P;\n"
         "GRANT SELECT ON T TO SOMEONE;\nGRANT SELECT ON IBE$LOG TO PUBLIC;\nGRANT CREATE TABLE TO R;\n"
         "GRANT ALTER ANY TABLE TO USER U;\nGRANT CREATE SEQUENCE TO PUBLIC, USER U WITH GRANT OPTION GRANTED BY ANN;\n"
         "GRANT DROP DATABASE TO ROLE R;\nGRANT DROP ANY CHARACTER SET TO U;\nGRANT CREATE DATABASE TO USER U;",
         {"Statement T table: create | CREATE TABLE T (A INTEGER, B INTEGER)", "Statement R role: create | CREATE ROLE R",
          "Statement - grant: create | GRANT CREATE DATABASE TO USER U"},
         {},
         [&](const IbReader& r) {
             // Kinds given by a grantee word are known at once (11 role, 12 user, 13 object
             // grant); the others (10) are resolved once the whole script is read.
             EXPECT_EQ(grants(r), (Lines{"GRANT ALL ON T TO PUBLIC [table, 10]",
                                         "GRANT ALTER ANY TABLE TO U [-, 12]",
                                         "GRANT CREATE GENERATOR TO PUBLIC WITH GRANT OPTION GRANTED BY ANN [-, 10]",
                                         "GRANT CREATE GENERATOR TO U WITH GRANT OPTION GRANTED BY ANN [-, 12]",
                                         "GRANT CREATE TABLE TO ROLE R [-, 10]",
                                         "GRANT DROP ANY CHARACTER SET TO U [-, 10]",
                                         "GRANT DROP DATABASE TO ROLE R [-, 11]",
                                         "GRANT EXECUTE ON PACKAGE PK TO ROLE R [package, 11]",
                                         "GRANT EXECUTE ON PACKAGE PK TO U [package, 12]",
                                         "GRANT R TO U WITH ADMIN OPTION [role, 10]", "GRANT SELECT ON T TO ROLE R [table, 10]",
                                         "GRANT SELECT ON T TO SOMEONE [table, 10]",
                                         "GRANT UPDATE (A, B) ON T TO ROLE R [table, 10]",
                                         "GRANT USAGE ON SEQUENCE S TO PROCEDURE P [generator, 13]"}));
             // Grants are found by their SQL text. GRANTED BY SYSDBA is not part of that text,
             // while GRANTED BY ANN stays in the CREATE GENERATOR grants.
             auto* admin = dynamic_cast<TGntData*>(r.Objs.List(olGrants).FindObj("GRANT R TO U WITH ADMIN OPTION"));
             ASSERT_NE(admin, nullptr);
             // WITH ADMIN OPTION is stored as GrantOption 2.
             EXPECT_EQ(admin->GrantOption, 2);
             // AfterParse is run once more by hand, through a const_cast, so the grants still at
             // 10 get resolved. Indexes 0, 4 and 10 refer to the same list order as the listing
             // above.
             auto& parser = const_cast<IbReader&>(r).Parser;
             parser.AfterParse();
             // PUBLIC resolves to 12. Because R was created as a role, grants to R resolve to 11.
             EXPECT_EQ(grants(r)[0], "GRANT ALL ON T TO PUBLIC [table, 12]");
             EXPECT_EQ(grants(r)[4], "GRANT CREATE TABLE TO ROLE R [-, 11]");
             EXPECT_EQ(grants(r)[10], "GRANT SELECT ON T TO ROLE R [table, 11]");
         }},
        {"grant errors",
         st_Firebird_30,
         "GRANT SELECT ON T TO U WITH NOTHING OPTION;\nGRANT SELECT T TO U;\nGRANT ALTER TABLE TO U;\n"
         "GRANT CREATE CHARACTER TO U;\nGRANT DROP ANY INDEX TO U;",
         {},
         {"1:29 Must be: with GRANT/ADMIN option", "2:14 Missing: ON (<Ident>) (<Ident>: T)",
          "3:13 Must be: ANY or DATABASE after ALTER", "4:24 Must be: CHARACTER SET",
          "5:16 Must be: the kind of object of a DDL privilege after DROP ANY"},
         nullptr},
    });
}

// A script's REVOKE takes back from the grants read before it what Firebird 3 takes back from the
// database, and is handed on all the same (an executor runs it).
TEST(IbParserRoutines, RevokeTakesBackWhatTheDatabaseLoses) {
    // One REVOKE scenario: a label, a script that runs after table T is made, and the grants
    // expected to remain.
    struct Case {
        const char* What;
        const char* Script;
        Lines Grants;  // sorted
    };
    // Some scripts rely on the rules for grantors. U1's grant GRANTED BY ALICE survives a plain
    // REVOKE but not one GRANTED BY ALICE. U3's own grant goes under GRANTED BY SYSDBA. Columns
    // are split per grant: U1 keeps UPDATE (B). U4's UPDATE (A) and all its REFERENCES lose the
    // option, while UPDATE (B) keeps it.
    const Case cases[] = {
        {"a privilege of several", "GRANT SELECT, INSERT ON T TO PUBLIC;\nREVOKE INSERT ON T FROM PUBLIC;",
         {"GRANT SELECT ON T TO PUBLIC"}},
        {"ALL ON ALL: all a grantee holds, whoever granted it, and nothing of another grantee",
         "CREATE ROLE R;\nGRANT SELECT, UPDATE ON T TO BOB;\nGRANT REFERENCES (A) ON T TO BOB GRANTED BY ANN;\n"
         "GRANT R TO BOB;\nGRANT EXECUTE ON PROCEDURE P TO USER BOB;\nGRANT CREATE TABLE TO BOB;\n"
         "GRANT SELECT ON T TO CAROL;\nGRANT SELECT ON T TO PROCEDURE BOB;\nREVOKE ALL ON ALL FROM USER BOB;",
         {"GRANT SELECT ON T TO CAROL", "GRANT SELECT ON T TO PROCEDURE BOB"}},
        {"ALL takes the column grants along", "GRANT ALL ON T TO U;\nGRANT UPDATE (A) ON T TO U;\nREVOKE ALL ON T FROM U;",
         {}},
        {"GRANT OPTION FOR takes the option alone, and only where the grant has one",
         "GRANT SELECT, DELETE ON T TO U WITH GRANT OPTION;\nGRANT SELECT ON T TO U2;\n"
         "REVOKE GRANT OPTION FOR DELETE ON T FROM U;\nREVOKE GRANT OPTION FOR SELECT ON T FROM U2;",
         {"GRANT DELETE ON T TO U", "GRANT SELECT ON T TO U WITH GRANT OPTION", "GRANT SELECT ON T TO U2"}},
        {"roles: the one named, or its admin option alone",
         "CREATE ROLE R;\nCREATE ROLE R2;\nGRANT R TO DAVE WITH ADMIN OPTION;\nGRANT R, R2 TO EVE;\n"
         "REVOKE ADMIN OPTION FOR R FROM DAVE;\nREVOKE R FROM EVE;",
         {"GRANT R TO DAVE", "GRANT R2 TO EVE"}},
        {"columns: those named; a privilege without columns takes its column grants, one on columns "
         "leaves the whole-table grant",
         "GRANT UPDATE (A, B) ON T TO U1;\nREVOKE UPDATE (A) ON T FROM U1;\n"
         "GRANT UPDATE (A) ON T TO U2;\nREVOKE UPDATE ON T FROM U2;\n"
         "GRANT UPDATE ON T TO U3;\nREVOKE UPDATE (A) ON T FROM U3;\n"
         "GRANT UPDATE (A, B), REFERENCES (A, B) ON T TO U4 WITH GRANT OPTION;\n"
         "REVOKE GRANT OPTION FOR UPDATE (A), REFERENCES ON T FROM U4;",
         {"GRANT REFERENCES (A, B) ON T TO U4", "GRANT UPDATE (A) ON T TO U4", "GRANT UPDATE (B) ON T TO U1",
          "GRANT UPDATE (B) ON T TO U4 WITH GRANT OPTION", "GRANT UPDATE ON T TO U3"}},
        {"the grantee of the kind named, a group included",
         "CREATE ROLE R;\nGRANT SELECT ON T TO PROCEDURE P, USER P, GROUP G1, USER G1, R;\n"
         "REVOKE SELECT ON T FROM PROCEDURE P, GROUP G1, ROLE R;",
         {"GRANT SELECT ON T TO G1", "GRANT SELECT ON T TO P"}},
        {"only the grant's maker takes it back; the administrator's are the script's own",
         "GRANT SELECT ON T TO U1 GRANTED BY ALICE;\nREVOKE SELECT ON T FROM U1;\n"
         "GRANT SELECT ON T TO U2 GRANTED BY ALICE;\nREVOKE SELECT ON T FROM U2 GRANTED BY ALICE;\n"
         "GRANT INSERT ON T TO U3;\nREVOKE INSERT ON T FROM U3 GRANTED BY SYSDBA;",
         {"GRANT SELECT ON T TO U1 GRANTED BY ALICE"}},
        {"DDL privileges, and the object's kind as either side names it",
         "CREATE VIEW V AS SELECT 1 X FROM RDB$DATABASE;\nGRANT CREATE TABLE TO U;\nGRANT ALTER ANY TABLE TO U;\n"
         "GRANT SELECT ON V TO U;\nGRANT USAGE ON GENERATOR G TO U;\nREVOKE CREATE TABLE FROM U;\nREVOKE SELECT ON TABLE V FROM U;\n"
         "REVOKE USAGE ON SEQUENCE G FROM U;",
         {"GRANT ALTER ANY TABLE TO U"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        IbReader r;
        // Every script starts with table T (A, B), so column grants have columns to name.
        r.Read(std::string("CREATE TABLE T (A INTEGER, B INTEGER);\n") + c.Script);
        // A REVOKE that removes nothing, such as GRANT OPTION FOR on U2, must still raise no
        // message.
        EXPECT_EQ(r.Messages(), Lines{});
        Lines grants;
        const TDbObjList& list = r.Objs.List(olGrants);
        // What remains is compared as trimmed SQL text, one string per grant.
        for (int i = 0; i < list.Count(); ++i) grants.push_back(Trim(list.Obj(i)->GetCreateSQL()));
        // Sorting makes the check independent of the list's order, which is why each case writes
        // its Grants sorted.
        std::sort(grants.begin(), grants.end());
        EXPECT_EQ(grants, c.Grants);
        // Every REVOKE is handed on.
        const std::string script = c.Script;
        // Counts how many REVOKE statements the script holds, to compare with the handed-on
        // statements.
        std::ptrdiff_t written = 0;
        // Each search starts one past the last hit. In these scripts "REVOKE " appears only at the
        // start of statements, so the count equals the number of REVOKE statements.
        for (size_t at = script.find("REVOKE "); at != std::string::npos; at = script.find("REVOKE ", at + 1)) ++written;
        // Each REVOKE appears as a drop of a grant with its full text, whether or not it removed
        // anything.
        EXPECT_EQ(std::count_if(r.Statements.begin(), r.Statements.end(),
                                [](const std::string& S) { return S.starts_with("Statement - grant: drop | REVOKE "); }),
                  written);
    }
}

TEST(IbParserRoutines, GeneratorsExceptionsAndCollations) {
    // StartWith and IncrementBy are strings joined by "/", and each is empty when it was not set.
    auto generator = [](const IbReader& R, const std::string& Name) {
        auto* g = dynamic_cast<TGnrData*>(R.Objs.FindGenerator(Name));
        return g ? g->StartWith + "/" + g->IncrementBy : std::string("missing");
    };
    auto exception = [](const IbReader& R, const std::string& Name) {
        auto* e = dynamic_cast<TExcData*>(R.Objs.FindException(Name));
        return e ? e->Message : std::string("missing");
    };
    // The value -9223372036854775808, the lowest 64-bit integer, is kept whole as text. One past
    // the highest is refused at script row 2 column 30, and neither the statement nor the sequence
    // is kept. Under 2.5, START is unexpected at column 19. Collation errors point at the quoted
    // 'X' and at MAYBE.
    RunCases({
        {"generator clauses: defaults stay empty, BY is optional, ALTER changes only what it names",
         st_Firebird_30,
         "CREATE SEQUENCE A START WITH 0 INCREMENT BY 1;\nCREATE GENERATOR B START WITH 5 INCREMENT 2;\n"
         "CREATE SEQUENCE C;\nALTER SEQUENCE C RESTART WITH 7;\nALTER SEQUENCE B INCREMENT BY -3;\n"
         "ALTER SEQUENCE ELSEWHERE RESTART WITH 1;\nCREATE OR ALTER SEQUENCE D START WITH 3;",
         {"Statement A generator: create | CREATE SEQUENCE A START WITH 0 INCREMENT BY 1",
          "Statement B generator: create | CREATE GENERATOR B START WITH 5 INCREMENT 2",
          "Statement C generator: create | CREATE SEQUENCE C", "Statement C generator: alter | ALTER SEQUENCE C RESTART WITH 7",
          "Statement B generator: alter | ALTER SEQUENCE B INCREMENT BY -3",
          "Statement ELSEWHERE generator: alter | ALTER SEQUENCE ELSEWHERE RESTART WITH 1",
          "Statement D generator: create | CREATE OR ALTER SEQUENCE D START WITH 3"},
         {},
         [&](const IbReader& r) {
             // START WITH 0 and INCREMENT BY 1 leave both fields empty, so values equal to the
             // defaults are not stored.
             EXPECT_EQ(generator(r, "A"), "/");
             // B takes 5 from its CREATE and -3 from the ALTER. The CREATE's INCREMENT without BY
             // was still read.
             EXPECT_EQ(generator(r, "B"), "5/-3");
             // RESTART WITH sets StartWith on a sequence read before.
             EXPECT_EQ(generator(r, "C"), "7/");
             EXPECT_EQ(generator(r, "D"), "3/");
             // An ALTER of a sequence the script lacks makes none.
             EXPECT_EQ(generator(r, "ELSEWHERE"), "missing");
         }},
        {"the lowest start is read whole; one beyond the range is refused, not cut",
         st_Firebird_30,
         "CREATE SEQUENCE A START WITH -9223372036854775808;\nCREATE SEQUENCE B START WITH 9223372036854775808;",
         {"Statement A generator: create | CREATE SEQUENCE A START WITH -9223372036854775808"},
         {"2:30 Number out of range: 9223372036854775808"},
         [&](const IbReader& r) { EXPECT_EQ(generator(r, "A"), "-9223372036854775808/"); }},
        {"before Firebird 3 a sequence has no clauses",
         st_Firebird_25,
         "CREATE SEQUENCE S START WITH 5;",
         {},
         {"1:19 Missing: <TERM> (<Ident>) (<Ident>: START)"},
         nullptr},
        {"exceptions: ALTER changes one read before and makes an unknown one; quotes undoubled",
         st_Firebird_30,
         "CREATE EXCEPTION E 'old';\nALTER EXCEPTION E 'it''s new';\nALTER EXCEPTION F 'made';",
         {"Statement E exception: create | CREATE EXCEPTION E 'old'",
          "Statement E exception: create | ALTER EXCEPTION E 'it''s new'",
          "Statement F exception: create | ALTER EXCEPTION F 'made'"},
         {},
         [&](const IbReader& r) {
             // ALTER replaces the message and turns the doubled quote into one. Both ALTERs are
             // reported as creates.
             EXPECT_EQ(exception(r, "E"), "it's new");
             EXPECT_EQ(exception(r, "F"), "made");
             // ALTER EXCEPTION F made a new exception, so there are exactly two.
             EXPECT_EQ(r.Objs.List(olExceptions).Count(), 2);
         }},
        {"collations: every clause, and what one takes from its base",
         st_Firebird_30,
         "CREATE COLLATION A FOR UTF8 FROM UNICODE NO PAD CASE INSENSITIVE ACCENT INSENSITIVE 'LOCALE=de_DE';\n"
         "CREATE COLLATION B FOR UTF8 FROM A;\nCREATE COLLATION C FOR ISO8859_1 FROM EXTERNAL ('PT_BR');\n"
         "CREATE COLLATION D FOR UTF8 FROM UNICODE_CI;",
         {"Statement A collation: create | CREATE COLLATION A FOR UTF8 FROM UNICODE NO PAD CASE INSENSITIVE ACCENT "
          "INSENSITIVE 'LOCALE=de_DE'",
          "Statement B collation: create | CREATE COLLATION B FOR UTF8 FROM A",
          "Statement C collation: create | CREATE COLLATION C FOR ISO8859_1 FROM EXTERNAL ('PT_BR')",
          "Statement D collation: create | CREATE COLLATION D FOR UTF8 FROM UNICODE_CI"},
         {},
         [](const IbReader& r) {
             // Formats a collation as its character set and base, then "|" and the external name,
             // then the pad, case and accent flags, then the attributes string.
             auto text = [&r](const std::string& Name) {
                 auto* c = dynamic_cast<TCltData*>(r.Objs.List(olCollations).FindObj(Name));
                 if (!c) return std::string("missing");
                 return c->CharacterSet + " " + c->BaseCollation + "|" + c->ExternalName + (c->PadSpace ? " pad" : " nopad") +
                        (c->CaseSensitive ? " cs" : " ci") + (c->AccentSensitive ? " as" : " ai") + " " + c->Attributes;
             };
             EXPECT_EQ(text("A"), "UTF8 UNICODE| nopad ci ai LOCALE=de_DE");
             // B, built from A, takes A's base and flags but not its LOCALE attributes.
             EXPECT_EQ(text("B"), "UTF8 UNICODE| nopad ci ai ");
             // C comes from an external name, so it has no base collation and reads as nopad,
             // case- and accent-sensitive.
             EXPECT_EQ(text("C"), "ISO8859_1 |PT_BR nopad cs as ");
             // D, built from UNICODE_CI, is filed with base UNICODE, pad, case-insensitive and
             // accent-sensitive.
             EXPECT_EQ(text("D"), "UTF8 UNICODE| pad ci as ");
         }},
        {"collation errors",
         st_Firebird_30,
         "CREATE COLLATION A FOR UTF8 FROM 'X';\nCREATE COLLATION B FOR UTF8 FROM UNICODE CASE MAYBE;",
         {},
         {"1:34 Must be: FROM basecoll | FROM EXTERNAL ('extname')", "2:47 Must be: SENSITIVE / INSENSITIVE"},
         nullptr},
    });
}

TEST(IbParserRoutines, DescriptionsLandOnTheirObjects) {
    // Only COMMENT ON DATABASE, ON CHARACTER SET, and on a member of a package the script lacks
    // are handed on. The others land on objects without a statement. COMMENT ON TABLE NOT_THERE is
    // neither stored, handed on nor reported. DESCRIBE is handed on even for the absent view.
    // Errors are reported at the unknown kind word, at the non-string 5, and at ROLE where TABLE
    // was expected.
    RunCases({
        {"COMMENT ON every kind the structure keeps; NULL clears; what has no place is handed on",
         st_Firebird_30,
         "CREATE TABLE T (C INTEGER);\nCREATE INDEX IX ON T (C);\nCREATE SEQUENCE S;\nCREATE EXCEPTION E 'x';\n"
         "CREATE COLLATION CO FOR UTF8 FROM UNICODE;\nSET TERM ^;\nCREATE PROCEDURE P (A INTEGER) AS BEGIN END^\n"
         "CREATE FUNCTION F (B INTEGER) RETURNS INTEGER AS BEGIN RETURN B; END^\n"
         "CREATE PACKAGE PK AS BEGIN END^\nSET TERM ;^\n"
         "COMMENT ON TABLE T IS 'table';\nCOMMENT ON COLUMN T.C IS 'column';\nCOMMENT ON COLUMN T.C IS NULL;\n"
         "COMMENT ON INDEX IX IS 'index';\nCOMMENT ON SEQUENCE S IS 'sequence';\nCOMMENT ON EXCEPTION E IS 'exception';\n"
         "COMMENT ON COLLATION CO IS 'collation';\nCOMMENT ON PROCEDURE P IS 'procedure';\n"
         "COMMENT ON PROCEDURE PARAMETER P.A IS 'pa';\nCOMMENT ON FUNCTION F IS 'function';\n"
         "COMMENT ON FUNCTION PARAMETER F.B IS 'fb';\nCOMMENT ON PACKAGE PK IS 'package';\n"
         "COMMENT ON DATABASE IS 'db';\nCOMMENT ON CHARACTER SET UTF8 IS 'cs';\nCOMMENT ON PROCEDURE PK.X IS 'member';\n"
         "COMMENT ON FUNCTION PK.Y IS 'fn';\nCOMMENT ON PROCEDURE PARAMETER PK.X.A IS 'xa';\n"
         "COMMENT ON FUNCTION PARAMETER PK.Y.B IS 'yb';\nCOMMENT ON FUNCTION PARAMETER PK.Y.B IS NULL;\n"
         "COMMENT ON PARAMETER PK.X.C IS 'xc';\nCOMMENT ON PROCEDURE OTHER.X IS 'elsewhere';\n"
         "COMMENT ON TABLE NOT_THERE IS 'nothing';",
         {"Statement T table: create | CREATE TABLE T (C INTEGER)", "Statement IX index: create | CREATE INDEX IX ON T (C)",
          "Statement S generator: create | CREATE SEQUENCE S", "Statement E exception: create | CREATE EXCEPTION E 'x'",
          "Statement CO collation: create | CREATE COLLATION CO FOR UTF8 FROM UNICODE",
          "Procedure P procedure: create | CREATE PROCEDURE P (A INTEGER) AS BEGIN END",
          "Procedure F procedure: create | CREATE FUNCTION F (B INTEGER) RETURNS INTEGER AS BEGIN RETURN B; END",
          "Statement PK package: create | CREATE PACKAGE PK AS BEGIN END",
          "Description - -: description | COMMENT ON DATABASE IS 'db'",
          "Description UTF8 -: description | COMMENT ON CHARACTER SET UTF8 IS 'cs'",
          "Description X procedure: description | COMMENT ON PROCEDURE OTHER.X IS 'elsewhere'"},
         {},
         [](const IbReader& r) {
             EXPECT_EQ(r.Table("T")->Description(), "table");
             // IS NULL clears the text the previous statement set on the column.
             EXPECT_EQ(r.Column("T", "C")->Description(), "");
             EXPECT_EQ(r.Index("IX")->Description(), "index");
             EXPECT_EQ(r.Objs.FindGenerator("S")->Description(), "sequence");
             EXPECT_EQ(r.Objs.FindException("E")->Description(), "exception");
             EXPECT_EQ(r.Objs.List(olCollations).FindObj("CO")->Description(), "collation");
             EXPECT_EQ(Routine(r, "P")->Description(), "procedure");
             EXPECT_EQ(Routine(r, "P")->InputParam(0)->Description(), "pa");
             EXPECT_EQ(Routine(r, "F")->Description(), "function");
             EXPECT_EQ(Routine(r, "F")->InputParam(0)->Description(), "fb");
             EXPECT_EQ(r.Objs.FindPackage("PK")->Description(), "package");
             std::vector<std::string> members;
             // Package members are not routines of their own, so their descriptions are kept on
             // the package in MemberDescriptions, in the order read.
             for (const TMemberDescription& d : dynamic_cast<TPkgData*>(r.Objs.FindPackage("PK"))->MemberDescriptions)
                 members.push_back(std::string(d.Function ? "F " : "P ") + d.Routine + "." + d.Parameter + "=" + d.Text);
             // A member-level text has an empty Parameter. IS NULL removed the 'yb' entry.
             // PARAMETER PK.X.C, which names no kind, is filed as a procedure's parameter.
             EXPECT_EQ(members, (std::vector<std::string>{"P X.=member", "F Y.=fn", "P X.A=xa", "P X.C=xc"}));
         }},
        {"DESCRIBE sets the description and is handed on with its text",
         st_Firebird_30,
         "CREATE TABLE T (C INTEGER);\nSET TERM ^;\nCREATE PROCEDURE P (A INTEGER) AS BEGIN END^\nSET TERM ;^\n"
         "DESCRIBE FIELD C TABLE T 'column';\nDESCRIBE PARAMETER A PROCEDURE P 'param';\nDESCRIBE TABLE T 'table';\n"
         "DESCRIBE VIEW NOT_THERE 'nothing';",
         {"Statement T table: create | CREATE TABLE T (C INTEGER)",
          "Procedure P procedure: create | CREATE PROCEDURE P (A INTEGER) AS BEGIN END",
          "Description C field: description of T | DESCRIBE FIELD C TABLE T 'column'",
          "Description A -: description of P | DESCRIBE PARAMETER A PROCEDURE P 'param'",
          "Description T table: description | DESCRIBE TABLE T 'table'",
          "Description NOT_THERE view: description | DESCRIBE VIEW NOT_THERE 'nothing'"},
         {},
         [](const IbReader& r) {
             // DESCRIBE FIELD C TABLE T reaches the column, and the statement carries "of T" for
             // its table.
             EXPECT_EQ(r.Column("T", "C")->Description(), "column");
             EXPECT_EQ(Routine(r, "P")->InputParam(0)->Description(), "param");
             // DESCRIBE TABLE replaces nothing else: the table's text is simply set.
             EXPECT_EQ(r.Table("T")->Description(), "table");
         }},
        {"description errors",
         st_Firebird_30,
         "COMMENT ON NOTHING X IS 'a';\nCOMMENT ON TABLE T IS 5;\nDESCRIBE SOMETHING X 'a';\nDESCRIBE FIELD C ROLE R 'a';",
         {},
         {"1:12 Unknown Comment-statement", "2:23 Invalid comment text", "3:10 Unknown DESCRIBE statement.",
          "4:18 Unknown DESCRIBE statement."},
         nullptr},
    });
}

} // namespace
} // namespace qnl
