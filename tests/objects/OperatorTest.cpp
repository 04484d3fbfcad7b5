// PostgreSQL operators and operator classes: their texts, and the comparer's passes over them.
#include "objects/qnlComp_Prc.h"

#include "tests/objects/CompareKit.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qnl {
namespace {

using test::Comparison;
using Lines = std::vector<std::string>;

// Builds an operator, files it in O through AddDbObject and returns it so a case can set more
// clauses. An empty Left or Right means that side takes no argument. The expected texts write such
// a side as NONE in the key and in the DROP, as in "s.- (NONE, int4)", and leave the LEFTARG or
// RIGHTARG clause out of the CREATE.
TOprData* AddOperator(TObjs& O, const std::string& Schema, const std::string& Symbol, const std::string& Left,
                      const std::string& Right, const std::string& Procedure = "f") {
    auto* o = new TOprData(&O);
    o->Schema = Schema;
    o->Name = Symbol;
    o->LeftArg = Left;
    o->RightArg = Right;
    o->ProcedureName = Procedure;
    O.AddDbObject(o);
    return o;
}

// Every class made here is in schema s, is for int4 and uses btree. That is why the expected keys
// end in "(btree)" and every DROP ends in "USING btree". Callers change ForType or IsDefault
// afterwards where a case needs it.
TOpcData* AddClass(TObjs& O, const std::string& Name) {
    auto* c = new TOpcData(&O);
    c->Schema = "s";
    c->Name = Name;
    c->ForType = "int4";
    c->IndexMethod = "btree";
    O.AddDbObject(c);
    return c;
}

// Both types default to empty. An entry without types writes just "OPERATOR 1 <", while Left
// "int4" with an empty Right writes "< (int4, NONE)".
void AddEntry(TOpcData& C, int Strategy, const std::string& Op, const std::string& Left = {}, const std::string& Right = {}) {
    auto e = std::make_unique<TOpcOprData>();
    e->StrategyNumber = Strategy;
    e->OperatorName = Op;
    e->LeftType = Left;
    e->RightType = Right;
    C.OperatorEntries.push_back(std::move(e));
}

// Adds each argument type in order. An empty Args still writes its parentheses, as "FUNCTION 2
// hash()" shows.
void AddFunction(TOpcData& C, int Support, const std::string& Name, const Lines& Args) {
    auto f = std::make_unique<TOpcFncData>(&C);
    f->SupportNumber = Support;
    f->FunctionName = Name;
    for (const std::string& a : Args) f->ArgTypes.Add(a);
    C.FunctionEntries.push_back(std::move(f));
}

// One row of the text table. Name labels failures, and Make builds the object in the given
// collection. The three strings are the expected key, CREATE and DROP texts.
struct TextCase {
    const char* Name;
    std::function<TDbObj*(TObjs&)> Make;
    std::string Key, Create, Drop;
};

TEST(OperatorText, OperatorsAndClasses) {
    const std::vector<TextCase> cases{
        {"only the procedure", [](TObjs& o) { return AddOperator(o, "s", "+", "", "", "add"); }, "s.+ (NONE, NONE)",
         "CREATE OPERATOR s.+(\r\nPROCEDURE = add)", "DROP OPERATOR s.+(NONE, NONE)"},
        {"prefix operator", [](TObjs& o) { return AddOperator(o, "s", "-", "", "int4"); }, "s.- (NONE, int4)",
         "CREATE OPERATOR s.-(\r\nPROCEDURE = f,\r\nRIGHTARG = int4)", "DROP OPERATOR s.-(NONE, int4)"},
        {"postfix operator, every clause",
         [](TObjs& o) {
             // A postfix operator has only a left argument. The expected CREATE lists the clauses
             // in a fixed order, PROCEDURE and LEFTARG first and GTCMP last. It writes HASHES and
             // MERGES as bare words with no value.
             TOprData* x = AddOperator(o, "s", "!", "int8", "");
             x->Commutator = "!!";
             x->Negator = "<>";
             x->RestrictProc = "eqsel";
             x->JoinProc = "eqjoinsel";
             x->Hashes = x->Merges = true;
             x->Sort1 = "<";
             x->Sort2 = "<";
             x->LtCmp = "<";
             x->GtCmp = ">";
             return x;
         },
         "s.! (int8, NONE)",
         "CREATE OPERATOR s.!(\r\nPROCEDURE = f,\r\nLEFTARG = int8,\r\nCOMMUTATOR = !!,\r\nNEGATOR = <>,\r\nRESTRICT = "
         "eqsel,\r\nJOIN = eqjoinsel,\r\nHASHES,\r\nMERGES,\r\nSORT1 = <,\r\nSORT2 = <,\r\nLTCMP = <,\r\nGTCMP = >)",
         "DROP OPERATOR s.!(int8, NONE)"},
        {"no schema", [](TObjs& o) { return AddOperator(o, "", "+", "int4", "int4"); }, ".+ (int4, int4)",
         "CREATE OPERATOR +(\r\nPROCEDURE = f,\r\nLEFTARG = int4,\r\nRIGHTARG = int4)", "DROP OPERATOR +(int4, int4)"},
        {"schema-qualified functions, each part quoted on its own",
         [](TObjs& o) { return AddOperator(o, "s", "=", "int4", "int4", "Sales.my_eq"); }, "s.= (int4, int4)",
         "CREATE OPERATOR s.=(\r\nPROCEDURE = \"Sales\".my_eq,\r\nLEFTARG = int4,\r\nRIGHTARG = int4)",
         "DROP OPERATOR s.=(int4, int4)"},
        {"class with a schema-qualified support function", [](TObjs& o) {
             // The unquoted s.my_cmp is written as it stands. The already quoted "a.b"."Cmp" keeps
             // its quotes, so the dot inside them is not split off as a schema.
             TOpcData* c = AddClass(o, "ops2");
             AddEntry(*c, 1, "<");
             AddFunction(*c, 1, "s.my_cmp", {"int4", "int4"});
             AddFunction(*c, 2, "\"a.b\".\"Cmp\"", {});
             return c;
         },
         "ops2(btree)",
         "CREATE OPERATOR CLASS s.ops2 FOR TYPE int4 USING btree AS\r\nOPERATOR 1 <,\r\nFUNCTION 1 s.my_cmp(int4, int4),"
         "\r\nFUNCTION 2 \"a.b\".\"Cmp\"()",
         "DROP OPERATOR CLASS s.ops2 USING btree"},
        {"class with one operator entry", [](TObjs& o) {
             // A mixed-case class name is quoted in the CREATE and DROP texts but not in the key
             // "Ops(btree)".
             TOpcData* c = AddClass(o, "Ops");
             AddEntry(*c, 1, "<");
             return c;
         },
         "Ops(btree)", "CREATE OPERATOR CLASS s.\"Ops\" FOR TYPE int4 USING btree AS\r\nOPERATOR 1 <",
         "DROP OPERATOR CLASS s.\"Ops\" USING btree"},
        {"class with entries, functions and storage", [](TObjs& o) {
             // IsDefault puts DEFAULT before FOR TYPE, and a two-word type is written unquoted.
             // The mixed-case function Cmp is quoted, and STORAGE comes after every entry and
             // function.
             TOpcData* c = AddClass(o, "ops");
             c->IsDefault = true;
             c->ForType = "character varying";
             AddEntry(*c, 1, "<", "int4", "");
             AddFunction(*c, 1, "Cmp", {"int4", "int4"});
             AddFunction(*c, 2, "hash", {});
             c->StorageType = "int8";
             return c;
         },
         "ops(btree)",
         "CREATE OPERATOR CLASS s.ops DEFAULT FOR TYPE character varying USING btree AS\r\nOPERATOR 1 < (int4, NONE),"
         "\r\nFUNCTION 1 \"Cmp\"(int4, int4),\r\nFUNCTION 2 hash(),\r\nSTORAGE int8",
         "DROP OPERATOR CLASS s.ops USING btree"},
    };
    // Each case gets a fresh PostgreSQL collection, so no object from an earlier case can clash
    // with its key. The server type is set before the object is built and its texts are read.
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TObjs objs;
        objs.SetServerType(stPostgreSQL);
        TDbObj* o = c.Make(objs);
        EXPECT_EQ(o->GetKeyName(), c.Key);
        EXPECT_EQ(o->GetCreateSQL(), c.Create);
        EXPECT_EQ(o->GetDropSQL(), c.Drop);
    }
}

TEST(OperatorPasses, CreatedEarlyDroppedLateRecreatedWhenChanged) {
    Comparison c(stPostgreSQL);
    // Schema s exists only on the M() side, which is why CREATE SCHEMA s heads the expected
    // script.
    auto* schema = new TSchData(&c.M());
    schema->Name = "s";
    c.M().AddDbObject(schema);
    // Table t is also only on the M() side; its CREATE comes right after the six expected
    // statements.
    test::AddTable(c.M(), "t");
    // Two overloads of one symbol, a changed operator, an equal one, and a class.
    AddOperator(c.M(), "s", "+", "int4", "int4", "add4");
    // The two + overloads differ only in argument types, so their keys differ and both are
    // created, in the order they were added.
    AddOperator(c.M(), "s", "+", "int8", "int8", "add8");
    // The ~ operator has the same key on both sides but another procedure. The expected script
    // drops it and creates it anew, with no ALTER.
    AddOperator(c.M(), "s", "~", "", "int4", "new_neg");
    AddOperator(c.T(), "s", "~", "", "int4", "old_neg");
    // The = pair is identical on both sides and writes nothing, which is why it is absent from the
    // expected lines.
    AddOperator(c.M(), "s", "=", "int4", "int4", "eq");
    AddOperator(c.T(), "s", "=", "int4", "int4", "eq");
    // The class exists only on the M() side; its CREATE follows every operator CREATE in the
    // expected order.
    AddEntry(*AddClass(c.M(), "ops"), 1, "<");
    AddOperator(c.T(), "s", "#", "int4", "int4", "gone");
    AddEntry(*AddClass(c.T(), "old_ops"), 1, "<");
    c.Run();
    const Lines changes = c.Changes();
    const Lines expected{"CREATE SCHEMA s",
                         "CREATE OPERATOR s.+(\r\nPROCEDURE = add4,\r\nLEFTARG = int4,\r\nRIGHTARG = int4)",
                         "CREATE OPERATOR s.+(\r\nPROCEDURE = add8,\r\nLEFTARG = int8,\r\nRIGHTARG = int8)",
                         "DROP OPERATOR s.~(NONE, int4)",
                         "CREATE OPERATOR s.~(\r\nPROCEDURE = new_neg,\r\nRIGHTARG = int4)",
                         "CREATE OPERATOR CLASS s.ops FOR TYPE int4 USING btree AS\r\nOPERATOR 1 <"};
    // The six expected statements, the CREATE TABLE and the two late drops make nine, the least
    // the script may hold. The script text is printed on failure.
    ASSERT_GE(changes.size(), expected.size() + 3) << c.ScriptText();
    // Statements are compared trimmed, so spacing around a statement does not count.
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(Trim(changes[i]), expected[i]) << c.ScriptText();
    // The table comes after them; the target's own operator and class go late, class first.
    EXPECT_EQ(Trim(changes[expected.size()]).rfind("CREATE TABLE", 0), 0u) << c.ScriptText();
    // The last two statements, trimmed, must be the two late drops in this order.
    const Lines tail{Trim(changes[changes.size() - 2]), Trim(changes.back())};
    EXPECT_EQ(tail, (Lines{"DROP OPERATOR CLASS s.old_ops USING btree", "DROP OPERATOR s.#(int4, int4)"})) << c.ScriptText();
}

TEST(OperatorPasses, AFirebirdTargetWritesNone) {
    // Under stInterBase, neither the operator only in M() nor the one only in T() yields a
    // statement, so the change list stays empty.
    Comparison c(stInterBase);
    AddOperator(c.M(), "s", "+", "int4", "int4");
    AddOperator(c.T(), "s", "-", "int4", "int4");
    c.Run();
    EXPECT_EQ(c.Changes(), Lines{}) << c.ScriptText();
}

} // namespace
} // namespace qnl
