/*
 * Tests for the database-object model. The Sides fixture builds a master and a target structure
 * linked as counterparts. Both write to one capturing executor, so the create and drop walks are
 * checked through the captions and lines of the statements they queue. The remaining tests drive a
 * container directly: filing by key under each server's case rule, an object list checked against
 * a sorted-vector model, kept indices checked against plain scans, grant merging, and the names,
 * keys and quoting of single objects.
 */
#include "TestKinds.h"

#include "core/qnlExtract.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace qnl;
using namespace qnl::test;

namespace {
// A master and a target structure linked as the comparer links them, writing to one executor.
struct Sides : ::testing::Test {
    // Each side's objects live in its structure's container; M() and T() just dereference Objs().
    TDBStructure master, target;
    TCustomSQLExec exec;
    TObjs& M() { return *master.Objs(); }
    TObjs& T() { return *target.Objs(); }
    // Both containers get the same server type, Firebird 3 options and executor, so statements
    // from either side land in exec in the order they are written.
    void SetUp() override {
        for (TObjs* o : {&M(), &T()}) {
            o->SetServerType(stInterBase);
            o->IBServerOptions.SQLServerVersion = st_Firebird_30;
            o->SetSQLExec(&exec);
        }
        M().SetSide(sideMaster);
        T().SetSide(sideTarget);
        // The two-way counterpart link is what lets the create walk see that the target already
        // has P4 in the procedure test.
        M().CounterpartObjs = &T();
        T().CounterpartObjs = &M();
    }
    template <class K, class... A>
    K* Add(TObjs& Side, A&&... Args) {
        // K is built with the container first and then the forwarded arguments, so every test kind
        // must take its container as the first constructor argument.
        auto* o = new K(&Side, std::forward<A>(Args)...);
        Side.AddDbObject(o);
        // A master object starts missing and a target object starts existing, so the create walk
        // writes master objects and the drop walk removes target ones.
        o->Exists = &Side == &T();  // target objects exist, unpaired master objects do not
        return o;
    }
    Obj* View(TObjs& Side, const std::string& N) { return Add<Obj>(Side, dboView, olViews, N); }
};
} // namespace

// The expected order is that of a depth-first walk from V1: it reaches V2, V2 reaches V3, and V3's
// need of V2 is already under way. So V3 is written, then V2, then V1. V1's own edge to V3 then
// finds V3 existing.
TEST_F(Sides, CreateWalkWritesMissingDependencyFirstAndOnceEvenInACycle) {
    Obj* v1 = View(M(), "V1");
    Obj* v2 = View(M(), "V2");
    Obj* v3 = View(M(), "V3");
    RegisterDependency(&M(), v1, v2);
    RegisterDependency(&M(), v1, v3);
    RegisterDependency(&M(), v2, v3);
    RegisterDependency(&M(), v3, v2);  // V2 and V3 need each other
    v1->CreateDependDef();
    v2->CreateDependDef();  // already there: nothing more
    EXPECT_EQ(Captions(exec), (std::vector<std::string>{"V3: create", "V2: create", "V1: create"}));
    // Every view ends up marked existing, which is why the second call queues nothing.
    EXPECT_TRUE(v1->GetExists() && v2->GetExists() && v3->GetExists());
}

// P1 and P2 call each other, so creating P1 first writes P2 as an empty stub of kind skProcedure,
// flags BodyEmptied, and only then writes P1 in full.
TEST_F(Sides, MissingCalledProcedureBecomesAStubBeforeItsCaller) {
    auto* p1 = Add<Body>(M(), dboProcedure, "P1");
    auto* p2 = Add<Body>(M(), dboProcedure, "P2");
    RegisterDependency(&M(), p1, p2);
    RegisterDependency(&M(), p2, p1);
    p1->CreateDependDef();
    EXPECT_EQ(Captions(exec), (std::vector<std::string>{"P2: create empty", "P1: create"}));
    EXPECT_EQ(exec.Statements(0)->Lines[0], "CREATE P2 STUB");
    EXPECT_EQ(exec.Statements(0)->Kind, skProcedure);
    EXPECT_TRUE(p2->BodyEmptied);
    // The stub already counts as created, so the count stays at 2.
    p2->CreateDependDef();
    EXPECT_EQ(exec.StatementCount(), 2);

    // A procedure the target already has is left to the procedure passes.
    auto* p3 = Add<Body>(M(), dboProcedure, "P3");
    // The target's P4 exists, so the master's P4 is not written; only P3 is.
    Add<Body>(T(), dboProcedure, "P4");
    auto* p4m = Add<Body>(M(), dboProcedure, "P4");
    RegisterDependency(&M(), p3, p4m);
    p3->CreateDependDef();
    EXPECT_EQ(Captions(exec).back(), "P3: create");
    // The test expects P3's dependency entry on P4 to remain Active after the walk.
    EXPECT_TRUE(M().FindProcedure("P3")->DependsOn.Items(0)->Active);
}

// E_FAIL is used by P, TRG and EMPTY_ALREADY. The drop first empties each user whose body is not
// already empty, then drops the exception.
TEST_F(Sides, DropWalkEmptiesUsersBeforeTheDrop) {
    Obj* e = Add<Obj>(T(), dboException, olExceptions, "E_FAIL");
    auto* p = Add<Body>(T(), dboProcedure, "P");
    auto* t = Add<Body>(T(), dboTrigger, "TRG");
    auto* done = Add<Body>(T(), dboTrigger, "EMPTY_ALREADY");
    // This source already equals an empty body, so the walk queues no statement for this trigger.
    done->SetSource(" BEGIN END ");
    RegisterDependency(&T(), p, e);
    RegisterDependency(&T(), t, e);
    RegisterDependency(&T(), done, e);
    e->DoDrop();
    EXPECT_EQ(Captions(exec), (std::vector<std::string>{"P: empty body", "TRG: empty body", "E_FAIL: drop"}));
    // Statement 1 is TRG's emptying: it keeps the trigger kind and is written as an ALTER with an
    // empty body.
    EXPECT_EQ(exec.Statements(1)->Kind, skTrigger);
    EXPECT_EQ(exec.Statements(1)->Lines[0], "ALTER TRG BEGIN END");
    // The drop statement carries a comment line above it, and its lines end in CRLF.
    EXPECT_EQ(exec.Statements(2)->Lines.Text(), "/* Drop: E_FAIL (T5Data) */\r\nDROP EXCEPTION E_FAIL\r\n");
    // After the drop the exception is marked missing, so the repeat call below adds nothing and
    // the count stays at 3.
    EXPECT_FALSE(e->GetExists());
    e->DoDrop();  // gone already
    EXPECT_EQ(exec.StatementCount(), 3);
}

// KEEP exists on both sides, so dropping the target's KEEP queues no statement.
TEST_F(Sides, TablesBothSidesHaveAreNeverDroppedAndViewCyclesDropOnce) {
    Add<Table>(M(), "KEEP", std::vector<std::string>{"A"});
    auto* keep = Add<Table>(T(), "KEEP", std::vector<std::string>{"A"});
    keep->DoDrop();
    EXPECT_EQ(exec.StatementCount(), 0);

    Obj* va = View(T(), "VA");
    Obj* vb = View(T(), "VB");
    // VA and VB need each other. Dropping VA drops VB first, and each is dropped exactly once.
    RegisterDependency(&T(), va, vb);
    RegisterDependency(&T(), vb, va);
    va->DoDrop();
    EXPECT_EQ(Captions(exec), (std::vector<std::string>{"VB: drop", "VA: drop"}));
}

TEST_F(Sides, ColumnReferencesAreRecordedOnTheColumnAndFreedObjectsLeaveNoEntries) {
    auto* tab = Add<Table>(M(), "T1", std::vector<std::string>{"A", "B"});
    Obj* v = View(M(), "V");
    // Naming column B records the entry against column index 1 rather than the table. The last
    // number is read back as RefLine.
    RegisterDependency(&M(), v, tab, "B", 3, 7);
    RegisterDependency(&M(), v, tab, "B");       // recorded once
    RegisterDependency(&M(), v, tab, "NOPE");    // names no column: nothing
    // The repeat registration and the unknown column add nothing, so exactly one entry is left.
    ASSERT_EQ(v->DependsOn.Count(), 1);
    EXPECT_EQ(v->DependsOn.Items(0)->Ref, tab->GetColumn(1));
    EXPECT_EQ(v->DependsOn.Items(0)->RefLine, 7);
    // The reverse entry sits on the column's UsedBy and points back to the view.
    EXPECT_EQ(tab->GetColumn(1)->UsedBy.Items(0)->Ref, v);

    // A duplicate is freed by the container; whatever it had registered goes with it.
    auto* dup = new Obj(&M(), dboView, olViews, "V");
    RegisterDependency(&M(), dup, tab);
    ASSERT_EQ(tab->UsedBy.Count(), 1);
    // Filing dup beside the existing V frees it, so tab's UsedBy count drops from 1 to 0 and
    // FindView still returns the original v.
    M().AddDbObject(dup);
    EXPECT_EQ(tab->UsedBy.Count(), 0);
    EXPECT_EQ(M().FindView("V"), v);
}

// Under InterBase, keys are case-sensitive, so "Orders" and "ORDERS" are both filed. IBE$ objects
// are skipped until IgnoreIBEObjects is turned off. The first count is therefore 2, and "orders"
// finds nothing.
TEST(Container, FilesByKeyWithEachDialectsCaseRuleAndTheIbeOption) {
    TDBStructure s;
    TObjs& o = *s.Objs();
    o.SetServerType(stInterBase);
    o.AddDbObject(new Obj(&o, dboTable, olTables, "Orders"));
    o.AddDbObject(new Obj(&o, dboTable, olTables, "ORDERS"));
    o.AddDbObject(new Obj(&o, dboTable, olTables, "IBE$LOG"));
    EXPECT_EQ(o.List(olTables).Count(), 2);
    EXPECT_EQ(o.FindTable("orders"), nullptr);
    o.IBServerOptions.IBCompareOptions.IgnoreIBEObjects = false;
    o.AddDbObject(new Obj(&o, dboTable, olTables, "IBE$LOG"));
    EXPECT_NE(o.FindTable("IBE$LOG"), nullptr);

    // Clear empties the lists, so the same names can be filed again under the MSSQL rule.
    o.Clear();
    EXPECT_EQ(o.List(olTables).Count(), 0);
    // MSSQL tables compare case-insensitively: "ORDERS" is refused as a duplicate of "Orders", and
    // any spelling finds the first object.
    o.SetServerType(stMSSQL);
    TDbObj* first = new Obj(&o, dboTable, olTables, "Orders");
    o.AddDbObject(first);
    o.AddDbObject(new Obj(&o, dboTable, olTables, "ORDERS"));
    EXPECT_EQ(o.List(olTables).Count(), 1);
    EXPECT_EQ(o.FindTable("oRdErS"), first);
    o.AddDbObject(new Obj(&o, dboEvent, olEvents, "Ev"));
    EXPECT_EQ(o.List(olEvents).Count(), 1);
    EXPECT_EQ(o.List(olEvents).FindObj("EV"), nullptr);  // events stay case-sensitive

    // A name set through SetName is upper-cased for MSSQL without case-sensitive identifiers.
    Obj named(&o, dboTable, olTables, "");
    named.SetName("Orders");
    EXPECT_EQ(named.Name, "ORDERS");
}

// The list against the plain model of a key-sorted vector where a new entry goes before the equal
// ones: random filing, finding, taking and positional reads, so entries waiting to be merged
// and merged ones meet in every order, under both case rules and both duplicate rules.
TEST(Container, ObjectListKeepsTheOrderOfASortedVectorUnderEveryMixOfChanges) {
    // One combination of case rule and duplicate rule; the loop runs all four.
    struct Case {
        bool CaseSensitive;
        TDuplicates Duplicates;
    };
    for (const Case c : {Case{true, TDuplicates::dupIgnore}, Case{false, TDuplicates::dupIgnore},
                         Case{true, TDuplicates::dupAccept}, Case{false, TDuplicates::dupAccept}}) {
        SCOPED_TRACE(std::to_string(c.CaseSensitive) + " " + std::to_string(int(c.Duplicates)));
        TDBStructure s;
        TObjs& o = *s.Objs();
        std::vector<std::unique_ptr<Obj>> owned;
        TDbObjList list;
        list.SetCaseSensitive(c.CaseSensitive);
        list.SetDuplicates(c.Duplicates);
        std::vector<std::pair<std::string, TDbObj*>> model;
        // The model orders keys with the same compare the case rule implies: CompareStr when
        // case-sensitive, CompareText otherwise.
        auto less = [&](const std::string& A, const std::string& B) {
            return (c.CaseSensitive ? CompareStr(A, B) : CompareText(A, B)) < 0;
        };
        // This is the lower bound, the first entry not less than Key. It is where a new
        // equal-keyed entry goes, ahead of the existing equals.
        auto first = [&](const std::string& Key) {
            return std::partition_point(model.begin(), model.end(), [&](const auto& E) { return less(E.first, Key); });
        };
        // This gives the first entry equal to Key, or end when there is none.
        auto at = [&](const std::string& Key) {
            auto it = first(Key);
            return it != model.end() && !less(Key, it->first) ? it : model.end();
        };
        // The fixed seed 7 makes the 3000 steps the same on every run, so a failing step number
        // can be replayed.
        std::mt19937 random(7);
        // Pairs such as "a"/"A" and "ab"/"Ab" collide only under the case-insensitive rule, which
        // exercises both refusal and ordering among equals.
        const char* names[] = {"a", "A", "b", "B", "ab", "Ab", "c", "", "a0", "ba"};
        for (int step = 0; step < 3000; ++step) {
            const std::string key = names[random() % 10];
            // Cases 0 and 1 make filing twice as likely as each other operation: find, take,
            // delete by position, and full comparison.
            switch (random() % 6) {
            case 0:
            case 1: {
                owned.push_back(std::make_unique<Obj>(&o, dboTable, olTables, key));
                const bool filed = list.AddObject(key, owned.back().get());
                // Filing succeeds whenever duplicates are accepted, and otherwise only if no equal
                // key is present. For example, with case-insensitive keys and duplicates accepted,
                // a list holding "a" that then files "A" becomes [A, a].
                const bool expected = c.Duplicates == TDuplicates::dupAccept || at(key) == model.end();
                ASSERT_EQ(filed, expected) << step;
                if (expected) model.insert(first(key), {key, owned.back().get()});
                break;
            }
            case 2: {
                const auto it = at(key);
                ASSERT_EQ(list.FindObj(key), it == model.end() ? nullptr : it->second) << step;
                int index = -1;
                ASSERT_EQ(list.Find(key, index), it != model.end()) << step;
                // Find reports the lower-bound index even on a miss, that is, the position where
                // the key would go.
                ASSERT_EQ(index, first(key) - model.begin()) << step;
                break;
            }
            case 3: {
                const auto it = at(key);
                TDbObj* expected = it == model.end() ? nullptr : it->second;
                // The expected object is taken before the model entry is erased. Take removes the
                // first of several equal entries.
                if (it != model.end()) model.erase(it);
                ASSERT_EQ(list.Take(key), expected) << step;
                break;
            }
            case 4:
                // Positional deletes happen on one in four of these steps, so the model rarely
                // empties.
                if (!model.empty() && random() % 4 == 0) {
                    const size_t i = random() % model.size();
                    list.Delete(static_cast<int>(i));
                    model.erase(model.begin() + static_cast<long>(i));
                }
                break;
            default:
                ASSERT_EQ(list.Count(), static_cast<int>(model.size())) << step;
                for (size_t i = 0; i < model.size(); ++i) {
                    ASSERT_EQ(list.Strings(static_cast<int>(i)), model[i].first) << step;
                    ASSERT_EQ(list.Obj(static_cast<int>(i)), model[i].second) << step;
                }
            }
        }
        // Taking by a test keeps the others in order.
        std::vector<TDbObj*> expected;
        // The model keeps the entries with keys longer than one character, while expected collects
        // the one-character ones in list order.
        std::erase_if(model, [&](const auto& E) {
            if (E.first.size() != 1) return false;
            expected.push_back(E.second);
            return true;
        });
        // TakeIf returns the removed objects in list order and leaves the rest in their sorted
        // order.
        EXPECT_EQ(list.TakeIf([](const TDbObj& X) { return X.Name.size() == 1; }), expected);
        ASSERT_EQ(list.Count(), static_cast<int>(model.size()));
        for (size_t i = 0; i < model.size(); ++i) EXPECT_EQ(list.Obj(static_cast<int>(i)), model[i].second);
    }
}

// Which views read a table, which triggers fire on a relation and which belong to an owner of a
// name: the same answer, in list order, from a scan and from the indices a comparison keeps.
TEST(Container, KeptIndicesAnswerAsTheScanDoes) {
    // A trigger whose relation and owner name both come from FOn; with no relation, the owner name
    // is empty.
    class Trigger : public Obj {
    public:
        Trigger(TCustomObjs* C, const std::string& AName, TDbObj* On) : Obj(C, dboTrigger, olTriggers, AName), FOn(On) {}
        TDbObj* GetRelation() const override { return FOn; }
        std::string GetOwnerName() const override { return FOn ? FOn->Name : std::string(); }

    private:
        TDbObj* FOn;
    };
    TDBStructure s;
    TObjs& o = *s.Objs();
    auto* t1 = new Table(&o, "T1", {"A"});
    auto* t2 = new Table(&o, "T2", {"A"});
    auto* v2 = new Obj(&o, dboView, olViews, "V2");
    auto* v1 = new Obj(&o, dboView, olViews, "V1");
    for (TDbObj* x : std::initializer_list<TDbObj*>{t1, t2, v2, v1}) o.AddDbObject(x);
    RegisterDependency(&o, v2, t1);
    RegisterDependency(&o, v1, t2);
    RegisterDependency(&o, v1, t1);
    // V1 already reads T1, so the column entry must not list V1 twice for T1.
    RegisterDependency(&o, v1, t1, "A");  // a column entry: not a read of the table itself
    auto* tr3 = new Trigger(&o, "TR3", v1);
    auto* tr1 = new Trigger(&o, "TR1", v1);
    auto* tr2 = new Trigger(&o, "TR2", t1);
    auto* tr0 = new Trigger(&o, "TR0", nullptr);
    for (TDbObj* x : std::initializer_list<TDbObj*>{tr3, tr1, tr2, tr0}) o.AddDbObject(x);
    // Each question is asked once by scanning and once with indices kept; both must give the same
    // lists in list order. For example, V1 comes before V2 even though V2 was filed first.
    for (bool kept : {false, true}) {
        SCOPED_TRACE(kept);
        o.KeepIndices(kept);
        EXPECT_EQ(o.ViewsReadingTable("T1"), (std::vector<TDbObj*>{v1, v2}));
        EXPECT_EQ(o.ViewsReadingTable("T2"), (std::vector<TDbObj*>{v1}));
        EXPECT_EQ(o.ViewsReadingTable("T3"), (std::vector<TDbObj*>{}));
        EXPECT_EQ(o.TriggersOn(v1), (std::vector<TDbObj*>{tr1, tr3}));
        EXPECT_EQ(o.TriggersOn(t1), (std::vector<TDbObj*>{tr2}));
        EXPECT_EQ(o.TriggersOn(v2), (std::vector<TDbObj*>{}));
        EXPECT_EQ(o.OwnedBy(olTriggers, "V1"), (std::vector<TDbObj*>{tr1, tr3}));
        EXPECT_EQ(o.OwnedBy(olTriggers, "T1"), (std::vector<TDbObj*>{tr2}));
        // TR0 has no relation, so it is found under the empty owner name.
        EXPECT_EQ(o.OwnedBy(olTriggers, ""), (std::vector<TDbObj*>{tr0}));
        EXPECT_EQ(o.OwnedBy(olTriggers, "v1"), (std::vector<TDbObj*>{}));
        EXPECT_EQ(o.OwnedBy(olViews, "T1"), (std::vector<TDbObj*>{}));
    }
    // Indices are switched off again before the container goes away.
    o.KeepIndices(false);
}

// The tables' columns and the routines whose parameters name a domain: the same answer, in list
// order and case aside, from a scan and from the indices a comparison keeps.
TEST(Container, DomainIndicesAnswerAsTheScanDoes) {
    // A column whose domain name is given directly, so the domain indices can be tested without a
    // parsed definition.
    class Named : public Column {
    public:
        Named(TCustomObjs* C, TDbObj* AOwner, std::string AName, std::string ADomain)
            : Column(C, AOwner, std::move(AName)), FDomain(std::move(ADomain)) {}
        std::string DomainNamed() const override { return FDomain; }

    private:
        std::string FDomain;
    };
    using Names = std::vector<std::pair<std::string, std::string>>;
    // This builds owned columns or parameters for Owner, sharing Owner's container.
    auto make = [](TDbObj* Owner, const Names& List) {
        std::vector<std::unique_ptr<Named>> made;
        for (const auto& [name, domain] : List) made.push_back(std::make_unique<Named>(Owner->Container, Owner, name, domain));
        return made;
    };
    // A table whose columns come from Cols.
    class Relation : public Obj {
    public:
        Relation(TCustomObjs* C, const std::string& AName) : Obj(C, dboTable, olTables, AName) {}
        int GetColumnCount() const override { return static_cast<int>(Cols.size()); }
        TDbObj* GetColumn(int I) const override { return Cols.at(static_cast<size_t>(I)).get(); }
        std::vector<std::unique_ptr<Named>> Cols;
    };
    // A procedure or function whose inputs come from In and whose outputs come from Out.
    class Routine : public Obj {
    public:
        Routine(TCustomObjs* C, TDbObject K, TObjListKind L, const std::string& AName) : Obj(C, K, L, AName) {}
        int GetInputParamCount() const override { return static_cast<int>(In.size()); }
        TDbObj* GetInputParam(int I) const override { return In.at(static_cast<size_t>(I)).get(); }
        int GetOutputParamCount() const override { return static_cast<int>(Out.size()); }
        TDbObj* GetOutputParam(int I) const override { return Out.at(static_cast<size_t>(I)).get(); }
        std::vector<std::unique_ptr<Named>> In, Out;
    };
    TDBStructure s;
    TObjs& o = *s.Objs();
    auto* t2 = new Relation(&o, "T2");
    auto* t1 = new Relation(&o, "T1");
    t2->Cols = make(t2, {{"A", "D1"}, {"B", ""}, {"C", "d1"}});
    t1->Cols = make(t1, {{"A", "D2"}, {"B", "D1"}});
    auto* p2 = new Routine(&o, dboProcedure, olProcedures, "P2");
    auto* p1 = new Routine(&o, dboProcedure, olProcedures, "P1");
    auto* f1 = new Routine(&o, dboFunction, olUDFs, "F1");
    p2->In = make(p2, {{"X", "D1"}, {"Y", "D1"}});
    p2->Out = make(p2, {{"Z", "D3"}});
    p1->Out = make(p1, {{"Z", "D2"}, {"W", ""}});
    f1->In = make(f1, {{"X", "d1"}});
    for (TDbObj* x : std::initializer_list<TDbObj*>{t2, t1, f1, p2, p1}) o.AddDbObject(x);
    using Pairs = std::vector<std::pair<TDbObj*, TDbObj*>>;
    for (bool kept : {false, true}) {
        SCOPED_TRACE(kept);
        o.KeepIndices(kept);
        // Matching ignores case, so T2.C's "d1" counts. Tables come in list order, T1 before T2,
        // and columns within a table in column order.
        EXPECT_EQ(o.ColumnsNaming("D1"), (Pairs{{t1, t1->GetColumn(1)}, {t2, t2->GetColumn(0)}, {t2, t2->GetColumn(2)}}));
        EXPECT_EQ(o.ColumnsNaming("d2"), (Pairs{{t1, t1->GetColumn(0)}}));
        EXPECT_EQ(o.ColumnsNaming("D3"), Pairs{});
        // The empty name matches nothing, although T2.B and P1.W have no domain.
        EXPECT_EQ(o.ColumnsNaming(""), Pairs{});
        // P2 is listed once even though two of its inputs name D1. F1 follows from the function
        // list.
        EXPECT_EQ(o.RoutinesNaming("d1"), (std::vector<TDbObj*>{p2, f1}));
        EXPECT_EQ(o.RoutinesNaming("D2"), (std::vector<TDbObj*>{p1}));
        // D3 is found through P2's output parameter.
        EXPECT_EQ(o.RoutinesNaming("D3"), (std::vector<TDbObj*>{p2}));
        EXPECT_EQ(o.RoutinesNaming(""), std::vector<TDbObj*>{});
    }
    o.KeepIndices(false);
}

TEST(Container, UnknownObjectsAreReportedThroughTheExtractorAndFreed) {
    TDBStructure s;
    TCustomExtract x;
    std::vector<std::string> errors;
    // Messages raised while the structure is filled reach this handler once the extractor is
    // attached through SetDBStructure.
    x.OnErrorMessage = [&](TObject*, const std::string& t) { errors.push_back(t); };
    x.SetDBStructure(&s);
    // A bare column filed as an object of its own is not a kind the container accepts. It produces
    // exactly one error message and leaves an error in the message manager.
    s.Objs()->AddDbObject(new Column(s.Objs(), nullptr, "C"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Unknown DbObject to add (TDbObj)");
    EXPECT_TRUE(x.GetMsgManager().HasErrors());
}

TEST(Container, MergeGrantFoldsEqualGrantsOnly) {
    TDBStructure s;
    TObjs& o = *s.Objs();
    // A new grant is filed and handed back, so the container now owns g1.
    auto* g1 = new Grant(&o, "T", "BOB", {"SELECT"});
    EXPECT_EQ(o.MergeGrant(g1), g1);
    // Same object and grantee as g1, so its privileges are appended to g1's, in order, as SELECT
    // then UPDATE.
    auto g2 = std::make_unique<Grant>(&o, "T", "BOB", std::vector<std::string>{"UPDATE"});
    EXPECT_EQ(o.MergeGrant(g2.get()), nullptr);  // merged: the caller frees it
    EXPECT_EQ(g1->Privileges, (std::vector<std::string>{"SELECT", "UPDATE"}));
    // A different grantee is not merged, so the grants list ends with two entries.
    auto* g3 = new Grant(&o, "T", "ANN", {"SELECT"});
    EXPECT_EQ(o.MergeGrant(g3), g3);
    EXPECT_EQ(o.List(olGrants).Count(), 2);
}

TEST(DbObj, KeysDisplayNamesAndQuoting) {
    TDBStructure s;
    TObjs& o = *s.Objs();
    o.SetServerType(stInterBase);
    s.NamePrefix = "DEV_";
    Obj a(&o, dboTable, olTables, "DEV_T1"), b(&o, dboTable, olTables, "T1");
    // The structure's NamePrefix changes the key: "DEV_T1" is keyed "_T1" and shown as "T1". An
    // unprefixed name keeps its key.
    EXPECT_EQ(a.GetKeyName(), "_T1");
    EXPECT_EQ(b.GetKeyName(), "T1");
    EXPECT_EQ(a.GetDisplayName(), "T1");

    o.SetServerType(stMSSQL);
    Obj m(&o, dboTable, olTables, "Orders");
    m.Schema = "dbo";
    // Under MSSQL, both the key and the qualified name include the schema.
    EXPECT_EQ(m.GetKeyName(), "dbo.Orders");
    EXPECT_EQ(m.GetQualifiedName(), "dbo.Orders");
    EXPECT_EQ(m.MakeComment("x"), "/* x */");

    o.SetServerType(stGeneric);
    // With the generic server type and QuoteOption 4, names are bracketed.
    o.QuoteOption = 4;
    EXPECT_EQ(m.QuoteName("A"), "[A]");
    // An object with no container is not quoted and has server type stNone.
    Obj loose(nullptr, dboTable, olTables, "t");
    EXPECT_EQ(loose.QuoteName("a b"), "a b");
    EXPECT_EQ(loose.GetServerType(), stNone);
    // NoScript makes both the create statement and the description SQL come out empty.
    loose.NoScript = true;
    EXPECT_EQ(loose.GetCreateStatement(), "");
    EXPECT_EQ(loose.GetDescriptionSQL(), "");
}
