/*
 * Tests the comparer's extract-then-compare flow. A Comparer fixture wires two structures, two
 * stub extractors and a recording executor into one TQuarnel, and sends every event, log line and
 * error into a single shared log, so a test can check the exact order of what happened.
 * StubExtract lets a test fill a structure in code and force an extraction error. FailingExec
 * makes a chosen statement throw. The tests cover event order, error paths, missing properties,
 * settings passed to extractors and containers, object pairing, Oracle schema fixups, pass order,
 * script headers per dialect and the database character set statements.
 */
#include "objects/qnlQuarnel.h"
#include "tests/core/TestKinds.h"
#include "tests/objects/ObjectsKit.h"
#include "tests/objects/StructureBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace qnl::test {
namespace {

using Texts = std::vector<std::string>;

// An extractor that fills its structure in code and may report an error.
class StubExtract : public TCustomExtract {
public:
    // Log is held by reference, so the vector it names must outlive the extractor. In Comparer,
    // log is declared before mx and tx, so it is constructed first and destroyed last.
    StubExtract(std::vector<std::string>& ALog, std::string ATag) : Log(ALog), Tag(std::move(ATag)) {}
    // Runs the base extraction first, then records the tag, then lets Fill add objects to this
    // extractor's structure. When Fail is set it adds one error message. The value returned is
    // FinishRead's answer given !Fail, so a forced failure is passed on as a failed read.
    bool ExtractDatabase() override {
        TCustomExtract::ExtractDatabase();
        Log.push_back("extract " + Tag);
        // With no Fill set, the structure stays as the base extraction left it, so the fixture
        // compares two empty sides.
        if (Fill) Fill(*DBStructure()->Objs());
        // The text "broken <tag>" is what TargetErrorSkipsMasterAndCompare later finds as the
        // comparer's only message.
        if (Fail) GetMsgManager().AddSimpleMessage("broken " + Tag, mkError);
        return FinishRead(!Fail);
    }
    // Shared with the Comparer's event handlers, so extractor calls and comparer events interleave
    // in one list.
    std::vector<std::string>& Log;
    std::string Tag;
    bool Fail = false;
    // Optional hook that builds objects into the container during ExtractDatabase.
    std::function<void(TObjs&)> Fill;
};

// A fixture that wires a complete comparer whose every callback appends to log. Tests then compare
// log against the exact sequence they expect.
struct Comparer {
    // Entries are event names, "extract <tag>", "log <text>" or "error <text>".
    std::vector<std::string> log;
    TDBStructure master, target;
    // Declared after log because both bind to it in their initialisers.
    StubExtract mx{log, "master"}, tx{log, "target"};
    RecordingExec exec;
    // Declared last, so it is destroyed before the structures, extractors and executor it points
    // to.
    TQuarnel q;

    // Both containers and the executor get the same server type. Unless a test passes another
    // type, the comparison is for InterBase/Firebird.
    explicit Comparer(TServerType Type = stInterBase) {
        for (TObjs* o : {master.Objs(), target.Objs()}) {
            o->SetServerType(Type);
            // Both sides start on the same server version, so a test changes only the side it is
            // checking.
            o->IBServerOptions.SQLServerVersion = st_Firebird_30;
        }
        exec.ServerType = Type;
        q.SetName("Cmp");
        q.SetDBStructureMaster(&master);
        q.SetDBStructureTarget(&target);
        q.SetExtractorMaster(&mx);
        q.SetExtractorTarget(&tx);
        q.SetSQLExec(&exec);
        // note(Name) returns a handler that appends Name. The handlers capture this, so a Comparer
        // has to be used in the place where it was built.
        auto note = [this](const char* Name) { return [this, Name](TObject*) { log.push_back(Name); }; };
        q.OnBeforeExtract = note("BeforeExtract");
        q.OnBeforeExtractTarget = note("BeforeExtractTarget");
        q.OnAfterExtractTarget = note("AfterExtractTarget");
        q.OnBeforeExtractMaster = note("BeforeExtractMaster");
        q.OnAfterExtractMaster = note("AfterExtractMaster");
        q.OnAfterExtract = note("AfterExtract");
        q.OnBeforeCompare = note("BeforeCompare");
        q.OnAfterCompare = note("AfterCompare");
        // The prefixes keep log lines and errors apart from the event names in the same list.
        q.OnLogNextLine = [this](TObject*, const std::string& Text) { log.push_back("log " + Text); };
        q.OnErrorMessage = [this](TObject*, const std::string& Text) { log.push_back("error " + Text); };
    }
};

// The target is extracted before the master, and every Before event is paired with its After event
// before the comparison starts.
TEST(QuarnelExtract, EventsFireInOrderAndCompareFollows) {
    Comparer c;
    c.q.ExtractAndCompare();
    EXPECT_EQ(c.log, (Texts{"BeforeExtract", "BeforeExtractTarget", "extract target", "AfterExtractTarget",
                            "BeforeExtractMaster", "extract master", "AfterExtractMaster", "AfterExtract",
                            "BeforeCompare", "log Comparing databases...", "AfterCompare"}));
    EXPECT_TRUE(c.q.CompareEnabled);
    // The master uses the counterpart's dialect only during the comparison and is switched back
    // afterwards.
    EXPECT_FALSE(c.master.Objs()->UseCounterpartDialect);
}

// An error while extracting the target still fires BeforeExtractMaster and AfterExtract. The
// master's extraction and the whole comparison are skipped.
TEST(QuarnelExtract, TargetErrorSkipsMasterAndCompare) {
    Comparer c;
    c.tx.Fail = true;
    c.q.ExtractAndCompare();
    EXPECT_EQ(c.log, (Texts{"BeforeExtract", "BeforeExtractTarget", "extract target", "AfterExtractTarget",
                            "BeforeExtractMaster", "AfterExtract"}));
    EXPECT_FALSE(c.q.CompareEnabled);
    // Exactly one message: the stub's error, taken over into the comparer's message manager.
    ASSERT_EQ(c.q.MsgManager().Count(), 1);
    EXPECT_EQ(c.q.MsgManager().Items(0).Text, "broken target");
    // Compare stays off until the next Extract.
    c.q.Compare();
    // With CompareEnabled false, Compare writes nothing.
    EXPECT_EQ(c.exec.StatementCount(), 0);
}

// An executor whose FailAt-th statement cannot be written: a pass that raises half way.
class FailingExec : public RecordingExec {
public:
    // A 1-based position. With FailAt = 2, the first statement is recorded and adding the second
    // throws. At 0 the check StatementCount() + 1 == 0 never holds, so nothing fails.
    int FailAt = 0;
    TStatement* AddStatement(const std::string& Text, TStatementKind Kind, const std::string& ObjName,
                             TDbObject ObjKind, TStatementAction Action, const std::string& FieldName = {},
                             const std::string& Terminator = {}) override {
        // The count is read before adding, so StatementCount() + 1 is the position of the
        // statement now being added.
        if (StatementCount() + 1 == FailAt) throw std::runtime_error("writing failed");
        return RecordingExec::AddStatement(Text, Kind, ObjName, ObjKind, Action, FieldName, Terminator);
    }
};

// The statements written before the failure are no update: none is left to run.
TEST(QuarnelExtract, AComparisonThatFailsLeavesNoStatements) {
    // Both sides need statements: dropping E_TARGET and creating E_MASTER give at least two, so
    // FailAt = 2 throws partway through a pass.
    Comparer c;
    c.mx.Fill = [](TObjs& o) { StructureBuilder(o).Exception("E_MASTER", "m"); };
    c.tx.Fill = [](TObjs& o) { StructureBuilder(o).Exception("E_TARGET", "t"); };
    FailingExec failing;
    // This executor is not set up by the fixture, so it is given the server type here.
    failing.ServerType = stInterBase;
    failing.FailAt = 2;
    c.q.SetSQLExec(&failing);
    c.q.ExtractAndCompare();
    // The thrown text reaches OnErrorMessage instead of leaving ExtractAndCompare.
    EXPECT_NE(std::find(c.log.begin(), c.log.end(), "error writing failed"), c.log.end());
    // The statement written before the throw has been removed again.
    EXPECT_EQ(failing.StatementCount(), 0) << failing.Texts().front();
}

// An extraction error on the master side makes Extract return false and leaves comparing off.
TEST(QuarnelExtract, MasterErrorAnswersFalse) {
    Comparer c;
    c.mx.Fail = true;
    EXPECT_FALSE(c.q.Extract());
    EXPECT_FALSE(c.q.CompareEnabled);
    EXPECT_TRUE(c.q.MsgManager().HasErrors());
}

// A handler can switch target extraction off from inside OnBeforeExtractTarget. The target's
// extraction and its After event are then skipped as well.
TEST(QuarnelExtract, HandlerSkipsTheTarget) {
    Comparer c;
    c.master.Objs()->ConnectionOptions.DatabaseName = "master.fdb";
    c.target.Objs()->ConnectionOptions.DatabaseName = "target.fdb";
    c.q.OnBeforeExtractTarget = [&](TObject*) { c.q.ExtractTargetEnabled = false; };
    EXPECT_TRUE(c.q.Extract());
    EXPECT_EQ(c.log, (Texts{"BeforeExtract", "BeforeExtractMaster", "extract master", "AfterExtractMaster",
                            "AfterExtract"}));
    // With the target skipped, the comparer's own connection options come from the master.
    EXPECT_EQ(c.q.ConnectionOptions.DatabaseName, "master.fdb");
}

// Each missing property is reported as one error naming the comparer, "Cmp". A missing target
// extractor stops the run before the master's part begins.
TEST(QuarnelExtract, MissingPropertiesAreReported) {
    Comparer c;
    c.q.SetExtractorTarget(nullptr);
    EXPECT_FALSE(c.q.Extract());
    EXPECT_EQ(c.log, (Texts{"BeforeExtract", "BeforeExtractTarget",
                            "error TQuarnel(Cmp): property ExtractorTarget not assigned."}));

    // On the master side, both missing properties are reported in the same run: the extractor
    // first, then the structure.
    Comparer d;
    d.q.SetExtractorMaster(nullptr);
    d.q.SetDBStructureMaster(nullptr);
    EXPECT_FALSE(d.q.Extract());
    EXPECT_EQ(d.log, (Texts{"BeforeExtract", "BeforeExtractTarget", "extract target", "AfterExtractTarget",
                            "BeforeExtractMaster", "error TQuarnel(Cmp): property ExtractorMaster not assigned.",
                            "error TQuarnel(Cmp): property DBStructureMaster not assigned."}));
}

// The comparer passes its structures, log setting, object set and per-server compare options to
// both extractors and both containers during Extract.
TEST(QuarnelExtract, ExtractorsAndContainersGetTheComparersSettings) {
    Comparer c;
    c.q.CompareObjects = TCmpObjSetType{coException, coGenerator};
    c.q.IBCompareOptions().DbCharsetCompare = true;
    c.q.MSSQLCompareOptions().CaseSensitiveIdentifiers = true;
    c.q.SetShowFullLog(false);
    c.q.Extract();
    EXPECT_EQ(c.tx.DBStructure(), &c.target);
    EXPECT_EQ(c.mx.DBStructure(), &c.master);
    EXPECT_FALSE(c.tx.ShowFullLog);
    // With ExtractOnlyComparedObjects on, which is the case here, extractors are asked only for
    // the kinds being compared.
    EXPECT_EQ(c.tx.ExtractObjects, c.q.CompareObjects);
    EXPECT_EQ(c.target.Objs()->CompareObjects, c.q.CompareObjects);
    EXPECT_TRUE(c.target.Objs()->IBServerOptions.IBCompareOptions.DbCharsetCompare);
    EXPECT_TRUE(c.master.Objs()->MSSQLServerOptions.MSSQLCompareOptions.CaseSensitiveIdentifiers);

    c.q.IBCompareOptions().ExtractOnlyComparedObjects = false;
    c.q.Extract();
    // Once that option is off, the master extractor is asked for every kind.
    EXPECT_EQ(c.mx.ExtractObjects, TCmpObjSetType::All());
}

// Compare checks its structures before firing any event: the log holds only the two errors, with
// no BeforeCompare.
TEST(QuarnelCompare, MissingStructuresAreReported) {
    Comparer c;
    c.q.SetDBStructureTarget(nullptr);
    c.q.Compare();
    c.q.SetDBStructureTarget(&c.target);
    c.q.SetDBStructureMaster(nullptr);
    c.q.Compare();
    EXPECT_EQ(c.log, (Texts{"error TQuarnel(Cmp): property DBStructureTarget not assigned.",
                            "error TQuarnel(Cmp): property DBStructureMaster not assigned."}));
}

// Objects and columns with the same name on both sides are linked to each other through
// Counterpart. GetExists reads false for an object only the master has and true for one only the
// target has; the same holds for columns.
TEST(QuarnelPairing, ObjectsAndColumnsArePairedAndMarked) {
    Comparer c;
    c.mx.Fill = [](TObjs& o) {
        StructureBuilder b(o);
        b.Exception("E_BOTH", "m");
        b.Exception("E_MASTER", "m");
        TTblData* t = b.Table("T");
        b.Column(*t, "A", dtInteger);
        b.Column(*t, "B", dtInteger);
    };
    c.tx.Fill = [](TObjs& o) {
        StructureBuilder b(o);
        b.Exception("E_BOTH", "m");
        b.Exception("E_TARGET", "m");
        TTblData* t = b.Table("T");
        b.Column(*t, "A", dtInteger);
        b.Column(*t, "C", dtInteger);
    };
    ASSERT_TRUE(c.q.Extract());
    TObjs& m = *c.master.Objs();
    TObjs& t = *c.target.Objs();
    EXPECT_EQ(m.FindException("E_BOTH")->Counterpart, t.FindException("E_BOTH"));
    EXPECT_EQ(t.FindException("E_BOTH")->Counterpart, m.FindException("E_BOTH"));
    EXPECT_FALSE(m.FindException("E_MASTER")->GetExists());
    EXPECT_TRUE(t.FindException("E_TARGET")->GetExists());
    EXPECT_TRUE(m.FindException("E_BOTH")->GetExists());
    TDbObj* mt = m.FindTable("T");
    TDbObj* tt = t.FindTable("T");
    EXPECT_EQ(mt->Counterpart, tt);
    EXPECT_EQ(mt->FindColumn("A")->Counterpart, tt->FindColumn("A"));
    EXPECT_FALSE(mt->FindColumn("B")->GetExists());
    EXPECT_TRUE(tt->FindColumn("C")->GetExists());
    // A target-only column has no counterpart.
    EXPECT_EQ(tt->FindColumn("C")->Counterpart, nullptr);
}

// Views V differ only in the letter case of WITH CHECK OPTION, so the target's source is replaced
// by the master's text. View W differs in more than that and keeps its own source.
TEST(QuarnelPairing, CheckOptionInAnotherLetterCaseIsNoChange) {
    Comparer c;
    auto* mv = new Obj(c.master.Objs(), dboView, olViews, "V");
    mv->SetSource("SELECT A FROM T WITH CHECK OPTION");
    auto* tv = new Obj(c.target.Objs(), dboView, olViews, "V");
    tv->SetSource("SELECT A FROM T with check option");
    auto* mw = new Obj(c.master.Objs(), dboView, olViews, "W");
    mw->SetSource("SELECT B FROM T WITH CHECK OPTION");
    auto* tw = new Obj(c.target.Objs(), dboView, olViews, "W");
    tw->SetSource("SELECT b FROM T");
    c.master.Objs()->AddDbObject(mv);
    c.master.Objs()->AddDbObject(mw);
    c.target.Objs()->AddDbObject(tv);
    c.target.Objs()->AddDbObject(tw);
    // Pairing alone is called here, without extraction or comparison.
    c.q.MatchObjects();
    EXPECT_EQ(tv->Source(), "SELECT A FROM T WITH CHECK OPTION");
    EXPECT_EQ(tw->Source(), "SELECT b FROM T");
}

// On Oracle, master generators with no schema are moved into the schema the target is connected to
// (its DatabaseName, "HR"). They can then be found only under the qualified name.
TEST(QuarnelFixups, OracleTargetPutsTheMasterIntoTheConnectedSchema) {
    Comparer c(stOracle);
    c.target.Objs()->ConnectionOptions.DatabaseName = "HR";
    c.target.Objs()->ConnectionOptions.HostName = "db1";
    c.mx.Fill = [](TObjs& o) {
        StructureBuilder(o).Generator("G1");
        StructureBuilder(o).Exception("E1", "m");
    };
    c.tx.Fill = [](TObjs& o) {
        auto* g = new TGnrData(&o, nullptr);
        g->Name = "G1";
        g->Schema = "HR";
        o.AddDbObject(g);
    };
    ASSERT_TRUE(c.q.Extract());
    TObjs& m = *c.master.Objs();
    TDbObj* g = m.FindGenerator("HR.G1");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->Schema, "HR");
    EXPECT_EQ(m.FindGenerator("G1"), nullptr);
    // Exceptions keep their schema.
    EXPECT_EQ(m.FindException("E1")->Schema, "");
    c.q.Compare();
    // After the move, the master's generator pairs with the target's HR.G1.
    EXPECT_EQ(g->Counterpart, c.target.Objs()->FindGenerator("HR.G1"));
}

// With no executor set, Compare creates its own TSQLExec. The executor copies the target's
// connection and character set and is also handed to the master container.
TEST(QuarnelCompare, OwnExecutorCarriesTheTargetsSettings) {
    Comparer c;
    c.q.SetSQLExec(nullptr);
    c.target.Objs()->ConnectionOptions.DatabaseName = "/data/t.fdb";
    c.target.Objs()->IBServerOptions.SetDBCharSet("UTF8");
    c.q.Compare();
    auto* own = dynamic_cast<TSQLExec*>(c.q.SQLExec());
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->ConnectionOptions.DatabaseName, "/data/t.fdb");
    EXPECT_EQ(own->IBServerOptions.DBCharSet(), "UTF8");
    EXPECT_EQ(c.master.Objs()->SQLExec(), own);
    EXPECT_EQ(c.q.ConnectionOptions.DatabaseName, "/data/t.fdb");
    ASSERT_GE(own->StatementCount(), 1);
    // The executor's first statement sets the client character set.
    EXPECT_EQ(own->Statements(0)->Kind, skSetNames);
}

// Exceptions go before the generators are created, new exceptions after them, and the target's
// own generators go last of the three.
TEST(QuarnelCompare, PassesRunInTheirFixedOrder) {
    // Each pass writes a comment item, its statements and an empty item. The InterBase header
    // (dialect, AUTODDL) comes before all passes.
    Comparer c;
    StructureBuilder m(*c.master.Objs()), t(*c.target.Objs());
    m.Exception("E_NEW", "m");
    m.Generator("G_NEW");
    t.Exception("E_OLD", "m");
    t.Generator("G_OLD");
    c.q.Compare();
    EXPECT_EQ(c.exec.Texts(), (Texts{"SET SQL DIALECT 3", "SET AUTODDL ON", "/* Drop Exception... */",
                                     "/* Drop: E_OLD (TExcData) */\r\nDROP EXCEPTION E_OLD", "",
                                     "/* Create generator... */", "CREATE GENERATOR G_NEW", "",
                                     "/* Create Exception... */", "CREATE EXCEPTION E_NEW 'm'", "",
                                     "/* Drop generator... */", "DROP GENERATOR G_OLD", ""}));
}

// A failing pass ends the comparison with a report, not an exception, and the master goes back
// to its own dialect.
TEST(QuarnelCompare, FailingPassIsReported) {
    // The hook throws for the first plain statement, which is the CREATE EXCEPTION for E_NEW.
    // Compare catches it, reports it through OnErrorMessage and skips AfterCompare.
    Comparer c;
    StructureBuilder(*c.master.Objs()).Exception("E_NEW", "m");
    c.exec.OnStatementAdd = [](TStatement* St, bool&) {
        if (St->Kind == skStatement) throw std::runtime_error("disk full");
    };
    EXPECT_NO_THROW(c.q.Compare());
    EXPECT_EQ(c.log, (Texts{"BeforeCompare", "log Comparing databases...", "error disk full"}));
    // The dialect is switched back even when a pass fails.
    EXPECT_FALSE(c.master.Objs()->UseCounterpartDialect);
}

// With coException excluded, neither the new nor the old exception produces any text.
TEST(QuarnelCompare, KindsOutsideTheSetAreLeftAlone) {
    Comparer c;
    StructureBuilder(*c.master.Objs()).Exception("E_NEW", "m");
    StructureBuilder(*c.target.Objs()).Exception("E_OLD", "m");
    c.target.Objs()->ConnectionOptions.DatabaseName = "t.fdb";
    c.q.CompareObjects.Exclude(coException);
    c.q.Compare();
    for (const std::string& text : c.exec.Texts()) EXPECT_EQ(text.find("EXCEPTION"), std::string::npos) << text;
}

// ---- script header per dialect ----

struct HeaderCase {
    // Label passed to SCOPED_TRACE so a failure names its dialect.
    const char* name;
    TServerType type;
    // Fills in the target's (and sometimes the master's) options before Compare.
    std::function<void(Comparer&)> setup;
    // Every statement text, in order.
    Texts expected;
    // The kind of each statement, parallel to expected.
    std::vector<TStatementKind> kinds;
};

TEST(QuarnelHeader, PerDialect) {
    // Option names are taken from TASEDatabaseOptions, so the expected texts follow that list.
    const std::string ase0 = TASEDatabaseOptions::GetOptionName(0);
    const std::string ase5 = TASEDatabaseOptions::GetOptionName(5);
    // ASE example: the target has options {3, 5} and the master has {0, 3}. Option 0 is switched
    // on (True), option 5 is switched off (False), and option 3 is the same on both sides, so it
    // gets no statement. A checkpoint follows the changes. On MSSQL, only the master sets
    // RecursiveTriggers, which gives the ALTER DATABASE line.
    const HeaderCase cases[] = {
        {"MySQL", stMySQL,
         [](Comparer& c) {
             c.target.Objs()->MySQLServerOptions.CharSet = "utf8";
             c.target.Objs()->MySQLServerOptions.Names = "utf8mb4";
             c.target.Objs()->ConnectionOptions.DatabaseName = "shop";
         },
         {"SET CHARACTER SET utf8", "SET NAMES utf8mb4", "USE shop"},
         {skCharSet, skSetNames, skConnect}},
        {"MSSQL", stMSSQL,
         [](Comparer& c) {
             c.target.Objs()->MSSQLServerOptions.DBCharSet = "cp1252";
             c.target.Objs()->MSSQLServerOptions.Collation = "Latin1_General_CI_AS";
             c.target.Objs()->ConnectionOptions.DatabaseName = "shop";
             c.master.Objs()->MSSQLServerOptions.MSSQLDatabaseOptions.RecursiveTriggers = true;
         },
         {"-- Default character set: cp1252", "-- Default collation: Latin1_General_CI_AS", "USE shop",
          "ALTER DATABASE shop SET RECURSIVE_TRIGGERS ON"},
         {skComment, skComment, skConnect, skStatement}},
        {"ASE", stASE,
         [](Comparer& c) {
             TASEDatabaseOptions& t = c.target.Objs()->ASEServerOptions.ASEDatabaseOptions;
             t.Header = "hdr";
             t.Size = "100 MB";
             t.Owner = "sa";
             t.Created = "today";
             t.Options = "opts";
             t.DBOptionSet.set(3).set(5);
             c.master.Objs()->ASEServerOptions.ASEDatabaseOptions.DBOptionSet.set(0).set(3);
             c.target.Objs()->ConnectionOptions.DatabaseName = "shop";
         },
         {"-- hdr", "-- Database: shop", "-- Size    : 100 MB", "-- Owner   : sa", "-- Created : today",
          "-- Options : opts", "", "use shop", "exec master.dbo.sp_dboption shop, '" + ase0 + "', True",
          "exec master.dbo.sp_dboption shop, '" + ase5 + "', False", "checkpoint"},
         {skComment, skComment, skComment, skComment, skComment, skComment, skComment, skConnect, skStatement,
          skStatement, skStatement}},
        {"Oracle", stOracle,
         [](Comparer& c) {
             c.target.Objs()->ConnectionOptions.UserName = "scott";
             c.target.Objs()->ConnectionOptions.DatabaseName = "ORCL";
             c.target.Objs()->ConnectionOptions.HostName = "db1";
         },
         {"-- CONNECT scott/*****@ORCL;", "ALTER SESSION SET CURRENT_SCHEMA = ORCL"},
         {skComment, skSet}},
        {"PostgreSQL", stPostgreSQL,
         [](Comparer& c) { c.target.Objs()->ConnectionOptions.DatabaseName = "shop"; },
         {},
         {}},
    };
    // A fresh fixture per case, so no option carries over between dialects.
    for (const HeaderCase& hc : cases) {
        SCOPED_TRACE(hc.name);
        Comparer c(hc.type);
        hc.setup(c);
        c.q.Compare();
        EXPECT_EQ(c.exec.Texts(), hc.expected);
        std::vector<TStatementKind> kinds;
        for (int i = 0; i < c.exec.StatementCount(); ++i) kinds.push_back(c.exec.Statements(i)->Kind);
        EXPECT_EQ(kinds, hc.kinds);
    }
}

// Option 1 differs between the sides, but CompareDBOptions is off. No sp_dboption and no
// checkpoint are written; only the database comment and USE remain.
TEST(QuarnelHeader, ASEOptionsUnchangedOrNotComparedWriteNoOptionStatements) {
    Comparer c(stASE);
    c.target.Objs()->ConnectionOptions.DatabaseName = "shop";
    c.master.Objs()->ASEServerOptions.ASEDatabaseOptions.DBOptionSet.set(1);
    c.q.ASECompareOptions().CompareDBOptions = false;
    c.q.Compare();
    EXPECT_EQ(c.exec.Texts(), (Texts{"-- Database: shop", "use shop"}));
}

// The Firebird header, in order: server version comment, SET NAMES, dialect, CONNECT with the
// password, and SET AUTODDL ON. ObjName carries the charset name and the dialect number.
TEST(QuarnelHeader, FirebirdStatementsAndKinds) {
    Comparer c;
    TObjs& t = *c.target.Objs();
    t.ConnectionOptions.DatabaseName = "/data/t.fdb";
    t.ConnectionOptions.UserName = "SYSDBA";
    t.ConnectionOptions.Password = "pw";
    t.IBServerOptions.SetDBCharSet("WIN1252");
    t.IBServerOptions.IBDatabaseOptions.ServerVersion = "LI-V3.0";
    c.q.Compare();
    EXPECT_EQ(c.exec.Texts(), (Texts{"/* Server version: LI-V3.0 \r\n*/", "SET NAMES WIN1252", "SET SQL DIALECT 3",
                                     "CONNECT '/data/t.fdb' USER 'SYSDBA' PASSWORD 'pw'", "SET AUTODDL ON"}));
    EXPECT_EQ(c.exec.Statements(1)->Kind, skSetNames);
    EXPECT_EQ(c.exec.Statements(1)->ObjName, "WIN1252");
    EXPECT_EQ(c.exec.Statements(2)->Kind, skSqlDialect);
    EXPECT_EQ(c.exec.Statements(2)->ObjName, "3");
    EXPECT_EQ(c.exec.Statements(3)->Kind, skConnect);
    EXPECT_EQ(c.exec.Statements(4)->Kind, skSet);

    // Dialect 1 writes no dialect statement; with COMMITs generated AUTODDL stays as it is.
    Comparer d;
    // Dialect 1 writes no dialect statement. An empty password leaves out the PASSWORD clause, and
    // with GenerateCOMMIT on, SET AUTODDL is not written. USER 'SYSDBA' still appears, although no
    // user name is set here.
    d.target.Objs()->IBServerOptions.SQLDialect = 1;
    d.target.Objs()->ConnectionOptions.DatabaseName = "t.fdb";
    d.target.Objs()->ConnectionOptions.Password.clear();
    d.q.IBCompareOptions().GenerateCOMMIT = true;
    d.q.Compare();
    EXPECT_EQ(d.exec.Texts(), (Texts{"CONNECT 't.fdb' USER 'SYSDBA'"}));
}

// ---- database character set ----

TEST(QuarnelCharset, StatementsPerVersion) {
    // Statements expected when the master's database charset differs from the target's, per target
    // server version. Firebird 2.5 gets a system table update; Firebird 3.0 and 4.0 get ALTER
    // DATABASE. InterBase 2020 gets ALTER DATABASE for a name but the system table update for
    // none. An empty master name is written as NONE, or as Null in the update.
    struct Case {
        TIBSQLServerVersionType version;
        const char* master;
        Texts expected;
    } cases[] = {
        {st_Firebird_25, "UTF8", {"UPDATE RDB$DATABASE SET RDB$CHARACTER_SET_NAME = 'UTF8'", "SET NAMES UTF8", "RECONNECT"}},
        {st_Firebird_30, "UTF8",
         {"ALTER DATABASE SET DEFAULT CHARACTER SET UTF8", "/* Database charset: UTF8 */\r\n", "SET NAMES UTF8",
          "RECONNECT"}},
        {st_InterBase_2020, "UTF8",
         {"ALTER DATABASE SET DEFAULT CHARACTER SET UTF8", "/* Database charset: UTF8 */\r\n", "SET NAMES UTF8",
          "RECONNECT"}},
        {st_Firebird_25, "", {"UPDATE RDB$DATABASE SET RDB$CHARACTER_SET_NAME = Null", "SET NAMES NONE", "RECONNECT"}},
        {st_Firebird_30, "",
         {"ALTER DATABASE SET DEFAULT CHARACTER SET NONE", "/* Database charset: <none> */\r\n", "SET NAMES NONE",
          "RECONNECT"}},
        // Firebird 4 refuses system table updates as Firebird 3 does.
        {st_Firebird_40, "",
         {"ALTER DATABASE SET DEFAULT CHARACTER SET NONE", "/* Database charset: <none> */\r\n", "SET NAMES NONE",
          "RECONNECT"}},
        {st_InterBase_2020, "", {"UPDATE RDB$DATABASE SET RDB$CHARACTER_SET_NAME = Null", "SET NAMES NONE", "RECONNECT"}},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(std::string(cs.master) + " " + std::to_string(int(cs.version)));
        Comparer c;
        // A real TSQLExec, so the texts and kinds read from its statements are the ones it
        // actually builds.
        TSQLExec exec;
        exec.ServerType = stInterBase;
        c.q.SetSQLExec(&exec);
        c.q.IBCompareOptions().DbCharsetCompare = true;
        c.master.Objs()->IBServerOptions.SetDBCharSet(cs.master);
        // The target's charset is always chosen to differ: WIN1252 against a named master, UTF8
        // against an empty one.
        c.target.Objs()->IBServerOptions.SetDBCharSet(cs.master[0] ? "WIN1252" : "UTF8");
        c.target.Objs()->IBServerOptions.SQLServerVersion = cs.version;
        c.q.WriteDatabaseCharset();
        Texts texts;
        // Trim removes the comment's trailing line break, so it is added back for comment
        // statements to match the expected text.
        for (int i = 0; i < exec.StatementCount(); ++i) texts.push_back(Trim(exec.Statements(i)->Lines.Text()) +
                                                                       (exec.Statements(i)->Kind == skComment ? "\r\n" : ""));
        EXPECT_EQ(texts, cs.expected);
        for (int i = 0; i < exec.StatementCount(); ++i) {
            const TStatement& st = *exec.Statements(i);
            if (st.Kind == skComment || st.Kind == skReConnect) continue;
            // The check skips comments and reconnects. A statement starting with SET NAMES must be
            // a skCharSet; every other one must be a plain skStatement.
            EXPECT_EQ(st.Kind, st.Lines[0].rfind("SET NAMES", 0) == 0 ? skCharSet : skStatement);
        }
        // exec is destroyed before c, so the comparer is detached from it first.
        c.q.SetSQLExec(nullptr);
    }
}

// No statement is written without DbCharsetCompare. With it on, names that differ only in letter
// case ("UTF8" and "utf8") also count as no difference.
TEST(QuarnelCharset, NothingWithoutTheOptionOrADifference) {
    Comparer c;
    c.master.Objs()->IBServerOptions.SetDBCharSet("UTF8");
    c.q.WriteDatabaseCharset();
    c.q.IBCompareOptions().DbCharsetCompare = true;
    c.target.Objs()->IBServerOptions.SetDBCharSet("utf8");
    c.q.WriteDatabaseCharset();
    EXPECT_EQ(c.exec.StatementCount(), 0);
}

} // namespace
} // namespace qnl::test
