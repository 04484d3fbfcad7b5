// The texts of the whole-structure script: headers and sections per dialect, the description
// forms it writes with, and the per-object files.
#include "core/qnlDBStructure.h"
#include "core/qnlMsgManager.h"
#include "objects/qnlComp_Ctr.h"
#include "objects/qnlComp_Prc.h"
#include "objects/qnlComp_Tbl.h"
#include "objects/qnlComp_Trg.h"
#include "platform/AppHooks.h"

#include "fixtures/FbFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qnl {
namespace {

using Lines = std::vector<std::string>;

// Copies a TStringList into a vector so gtest can compare and print it.
Lines Items(const TStringList& L) {
    Lines r;
    for (int i = 0; i < L.Count(); ++i) r.push_back(L[i]);
    return r;
}

// GetScript appends to the list it is given, so a fresh list yields only the script's items.
Lines Script(TObjs& Objs) {
    TStringList lines;
    Objs.GetScript(lines);
    return Items(lines);
}

// A table with a single INTEGER column named ID. The two flags are the per-table settings the
// MSSQL header switches on and off.
TTblData* AddStructureTable(TObjs& Objs, const std::string& Name, bool QuotedIdentifier = false, bool AnsiNulls = false) {
    auto* t = new TTblData(&Objs);
    t->Name = Name;
    t->QuotedIdentifier = QuotedIdentifier;
    t->AnsiNulls = AnsiNulls;
    auto c = std::make_unique<TFldData>(&Objs, t);
    c->Name = "ID";
    c->DataType = dtInteger;
    t->AddColumn(std::move(c));
    Objs.AddDbObject(t);
    return t;
}

// A function gets an INTEGER output parameter R and a body that returns 1. A procedure gets an
// empty body.
TPrcData* AddRoutine(TObjs& Objs, const std::string& Name, bool Function = false) {
    auto* p = new TPrcData(&Objs);
    p->Name = Name;
    p->IsFunction = Function;
    if (Function) p->AddOutputParam("R", dtInteger);
    p->SetSource(Function ? "BEGIN RETURN 1; END" : "BEGIN END");
    Objs.AddDbObject(p);
    return p;
}

// A trigger on table T with a fixed type and an empty body.
TTrgData* AddTrigger(TObjs& Objs, const std::string& Name) {
    auto* t = new TTrgData(&Objs);
    t->Name = Name;
    t->SetTableName("T");
    t->TriggerType = 1;
    t->SetSource("AS BEGIN END");
    Objs.AddDbObject(t);
    return t;
}

// A constraint on column ID of table T. Type is passed through as given.
TCtrData* AddConstraint(TObjs& Objs, const std::string& Name, uint8_t Type) {
    auto* c = new TCtrData(&Objs);
    c->Name = Name;
    c->SetTableName("T");
    c->SetConstraintType(Type);
    c->Fields.AddColumn("ID");
    Objs.AddDbObject(c);
    return c;
}

// A case in HeadersAndSectionsOfEveryDialect.
struct HeaderCase {
    const char* Name;
    TServerType Type;
    // Builds the structure before its script is taken.
    std::function<void(TObjs&)> Fill;
    // The script's non-empty items in order, each given by its start.
    Lines Starts;
};

// A prefix is enough to identify each item, so one case states only what it is about. For example,
// in the routine case, B is added before A but A's stub is written first. The stubs come before
// the ALTERs that carry the real bodies.
TEST(StructureScriptText, HeadersAndSectionsOfEveryDialect) {
    const std::vector<HeaderCase> cases{
        {"Firebird: the dialect alone", stInterBase, [](TObjs&) {}, {"SET SQL DIALECT 3;\r\n"}},
        {"Firebird: routine stubs, their bodies and triggers in SET TERM blocks", stInterBase,
         [](TObjs& o) {
             AddRoutine(o, "B");
             AddRoutine(o, "A");
             AddTrigger(o, "TRG");
         },
         {"SET SQL DIALECT 3;", "SET TERM ^ ;\r\n", "CREATE PROCEDURE A AS\r\n BEGIN EXIT; END\r\n^",
          "CREATE PROCEDURE B AS", "SET TERM ; ^\r\n", "SET TERM ^ ;\r\n", "ALTER PROCEDURE A AS\r\nBEGIN END\r\n^",
          "ALTER PROCEDURE B", "SET TERM ; ^\r\n", "SET TERM ^ ;\r\n", "CREATE TRIGGER TRG FOR T", "SET TERM ; ^\r\n"}},
        {"Firebird: a database to create, with the password the caller gave", stInterBase,
         [](TObjs& o) {
             o.ConnectionOptions.DatabaseName = "/data/new.fdb";
             // This password is written into CREATE DATABASE. Without it, only USER 'SYSDBA'
             // appears, as the next case shows.
             o.ConnectionOptions.Password = "secret";
             o.IBServerOptions.SetDBCharSet("UTF8");
             o.IBServerOptions.IBDatabaseOptions.PageSize = 8192;
         },
         {"SET NAMES UTF8;\r\n", "SET SQL DIALECT 3;\r\n",
          "CREATE DATABASE '/data/new.fdb'\r\n USER 'SYSDBA' PASSWORD 'secret'\r\nPAGE_SIZE 8192  DEFAULT CHARACTER SET "
          "UTF8;\r\n"}},
        {"Firebird: the container's start password is not written", stInterBase,
         [](TObjs& o) { o.ConnectionOptions.DatabaseName = "new.fdb"; },
         {"SET SQL DIALECT 3;", "CREATE DATABASE 'new.fdb'\r\n USER 'SYSDBA';\r\n"}},
        {"MSSQL: USE, both settings off, then on once for two tables", stMSSQL,
         [](TObjs& o) {
             o.ConnectionOptions.DatabaseName = "sales";
             // Both tables want both settings on. The header first switches both off, then each is
             // switched on once before the first table, not again for the second.
             AddStructureTable(o, "T1", true, true);
             AddStructureTable(o, "T2", true, true);
         },
         {"USE sales\r\ngo\r\n", "SET QUOTED_IDENTIFIER OFF\r\ngo\r\n", "SET ANSI_NULLS OFF\r\ngo\r\n",
          "SET QUOTED_IDENTIFIER ON\r\ngo\r\n", "SET ANSI_NULLS ON\r\ngo\r\n", "CREATE TABLE", "CREATE TABLE"}},
        {"MSSQL: only the setting that changes", stMSSQL, [](TObjs& o) { AddStructureTable(o, "T1", true, false); },
         {"SET QUOTED_IDENTIFIER OFF", "SET ANSI_NULLS OFF", "SET QUOTED_IDENTIFIER ON\r\ngo\r\n", "CREATE TABLE"}},
        {"Oracle: CONNECT without the password", stOracle,
         [](TObjs& o) {
             o.ConnectionOptions.DatabaseName = "orcl";
             o.ConnectionOptions.UserName = "scott";
             o.ConnectionOptions.Password = "tiger";
         },
         {"-- CONNECT scott/*****@orcl;\r\n"}},
        {"Oracle: no password, no CONNECT", stOracle,
         [](TObjs& o) {
             o.ConnectionOptions.DatabaseName = "orcl";
             // With an empty password, the commented CONNECT line is not written at all.
             o.ConnectionOptions.Password.clear();
         },
         {}},
        {"ASE: two database options and a checkpoint", stASE,
         [](TObjs& o) {
             o.ConnectionOptions.DatabaseName = "db";
             // Connect is off in both ASE cases; the only difference is whether options are set.
             o.ScriptOptions.Connect = false;
             o.ASEServerOptions.ASEDatabaseOptions.DBOptionSet.set(0).set(3);
         },
         {"-- Database: db", "exec master.dbo.sp_dboption db, " + QuotedStr(TASEDatabaseOptions::GetOptionName(0)),
          "exec master.dbo.sp_dboption db, " + QuotedStr(TASEDatabaseOptions::GetOptionName(3)), "checkpoint\r\ngo\r\n"}},
        {"ASE: no option, no checkpoint", stASE, [](TObjs& o) { o.ScriptOptions.Connect = false; }, {}},
        {"PostgreSQL: no public schema, the table's owner", stPostgreSQL,
         [](TObjs& o) {
             auto* s = new TSchData(&o);
             s->Name = "public";
             s->SetDbOwner("bob");
             o.AddDbObject(s);
             // The public schema writes nothing, while the table's owner is written as ALTER TABLE
             // ... OWNER TO.
             AddStructureTable(o, "t")->SetDbOwner("alice");
         },
         {"CREATE TABLE", "ALTER TABLE t OWNER TO alice;"}},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TObjs objs;
        objs.SetServerType(c.Type);
        // The version is set for every dialect; only the Firebird cases depend on it.
        objs.IBServerOptions.SQLServerVersion = st_Firebird_30;
        c.Fill(objs);
        Lines items = Script(objs);
        Lines filled;
        // Empty items are blank separators and are dropped before counting.
        std::copy_if(items.begin(), items.end(), std::back_inserter(filled), [](const std::string& s) { return !s.empty(); });
        ASSERT_EQ(filled.size(), c.Starts.size()) << testing::PrintToString(filled);
        for (size_t i = 0; i < filled.size(); ++i)
            EXPECT_EQ(filled[i].substr(0, c.Starts[i].size()), c.Starts[i]) << "item " << i;
        // Whatever the script switched on, both MSSQL state flags read false once GetScript
        // returns.
        EXPECT_FALSE(objs.QuotedIdentifierState || objs.AnsiNullsState);
    }
}

// The script is appended after the caller's "kept" item. An empty Firebird structure gives the
// dialect line plus nine empty items, and the container's own ScriptLines stay empty.
TEST(StructureScriptText, AnEmptyFirebirdStructureAndAppending) {
    TObjs objs;
    objs.SetServerType(stInterBase);
    TStringList lines;
    lines.Add("kept");
    objs.GetScript(lines);
    Lines expected{"kept", "SET SQL DIALECT 3;\r\n"};
    expected.resize(expected.size() + 9);
    EXPECT_EQ(Items(lines), expected);
    EXPECT_EQ(objs.ScriptLines.Count(), 0);
}

// A domain whose writer fails.
class TFailingDomain : public TDbObj {
public:
    using TDbObj::TDbObj;
    // Throws while the create text is being built, so the script's error path can be checked.
    std::string GetCreateSQL() override { throw std::runtime_error("no text"); }
    TObjListKind GetObjList() const override { return olDomains; }
};

// In udSysTables mode, a description is written as a statement of its own: DESCRIBE on Firebird
// 1.5, COMMENT ON from 2.5. Settings changed while the script is built are restored afterwards.
TEST(StructureScriptText, DescriptionsAreStatementsAndTheOptionsComeBack) {
    struct Case {
        TIBSQLServerVersionType Version;
        const char* Statement;
    } const cases[] = {{st_FireBird_15, "DESCRIBE TABLE T\r\n'Kept'"},
                       {st_Firebird_25, "COMMENT ON TABLE T IS\r\n'Kept'"},
                       {st_Firebird_30, "COMMENT ON TABLE T IS\r\n'Kept'"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Statement);
        TObjs objs;
        objs.SetServerType(stInterBase);
        objs.IBServerOptions.SQLServerVersion = c.Version;
        objs.IBServerOptions.IBCompareOptions.UpdateDescriptionMode = udSysTables;
        AddStructureTable(objs, "T")->SetDescription("Kept");
        const Lines items = Script(objs);
        EXPECT_NE(std::find(items.begin(), items.end(), std::string(c.Statement) + ";"), items.end())
            << testing::PrintToString(items);
        EXPECT_EQ(objs.IBServerOptions.IBCompareOptions.UpdateDescriptionMode, udSysTables);
        // FldCharsetCompare reads false after the script, whatever the script set while running.
        EXPECT_FALSE(objs.IBServerOptions.IBCompareOptions.FldCharsetCompare);
    }
    // A writer that raises: reported, and the options read as before.
    TObjs objs;
    objs.SetServerType(stInterBase);
    objs.IBServerOptions.IBCompareOptions.UpdateDescriptionMode = udSysTables;
    objs.AddDbObject(new TFailingDomain(&objs));
    Lines shown;
    // The hook is swapped in to capture the error text and restored after the call. The text gets
    // the prefix "TObjs.BuildScript: ".
    const TShowErrorTextHook old = SetShowErrorTextHook([&](const std::string& t) { shown.push_back(t); });
    Script(objs);
    SetShowErrorTextHook(old);
    EXPECT_EQ(shown, (Lines{"TObjs.BuildScript: no text"}));
    // Even after the writer raises, the options read as they did before the script.
    EXPECT_EQ(objs.IBServerOptions.IBCompareOptions.UpdateDescriptionMode, udSysTables);
    EXPECT_FALSE(objs.IBServerOptions.IBCompareOptions.FldCharsetCompare);
}

// Every path below Dir, made relative to it and sorted so the order does not depend on the file
// system.
Lines FilesIn(const std::string& Dir) {
    Lines names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(Dir))
        names.push_back(std::filesystem::relative(e.path(), Dir).string());
    std::sort(names.begin(), names.end());
    return names;
}

// Names are escaped before they become file names: '%' becomes %25, '/' becomes %2F and '\'
// becomes %5C. So "../../evil" turns into "..%2F..%2Fevil" and "a\b%2F" into "a%5Cb%252F", and
// each file lands directly in the folder. Routines get a header and a body file; tables get only a
// body file.
TEST(StructureScriptText, ObjectFilesStayInTheirFolder) {
    test::TempDir dir;
    const std::string folder = dir.File("objects");
    std::filesystem::create_directory(folder);
    TObjs objs;
    objs.SetServerType(stInterBase);
    objs.IBServerOptions.SQLServerVersion = st_Firebird_30;
    AddStructureTable(objs, "../../evil");
    AddStructureTable(objs, "a\\b%2F");
    AddRoutine(objs, "P");
    AddRoutine(objs, "F", true);
    // Under InterBase this constraint is neither in the script nor written as a file.
    AddConstraint(objs, "NN", 6);  // not in the script, and no file outside MSSQL
    const Lines plain = Script(objs);
    objs.ObjectFilesDir = folder;
    // Writing object files leaves the script text unchanged.
    EXPECT_EQ(Script(objs), plain);
    EXPECT_EQ(FilesIn(folder), (Lines{"function_F_body.sql", "function_F_header.sql", "procedure_P_body.sql",
                                      "procedure_P_header.sql", "table_..%2F..%2Fevil_body.sql",
                                      "table_a%5Cb%252F_body.sql"}));
    std::ifstream header(folder + "/procedure_P_header.sql", std::ios::binary);
    // The header file holds the procedure stub, with no trailing line break.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(header), {}), "CREATE PROCEDURE P AS\r\n BEGIN EXIT; END");

    // MSSQL saves every constraint's files in its defaults walk; a schema's name has no kind word.
    TObjs mssql;
    mssql.SetServerType(stMSSQL);
    mssql.ObjectFilesDir = dir.File("mssql");
    std::filesystem::create_directory(mssql.ObjectFilesDir);
    AddConstraint(mssql, "NN", 6);
    auto* schema = new TSchData(&mssql);
    schema->Name = "sales";
    mssql.AddDbObject(schema);
    Script(mssql);
    // On MSSQL the constraint gets its own file, and the schema's file has an empty kind word
    // before its name.
    EXPECT_EQ(FilesIn(mssql.ObjectFilesDir), (Lines{"_sales_body.sql", "constraint_NN_body.sql"}));
}

// The target folder is never created, so writing the table's file fails. The failure is reported,
// and the script is still built in full.
TEST(StructureScriptText, AFileThatCannotBeWrittenIsReportedAndTheScriptStaysWhole) {
    test::TempDir dir;
    TObjs objs;
    objs.SetServerType(stInterBase);
    AddStructureTable(objs, "T");
    const Lines plain = Script(objs);
    objs.ObjectFilesDir = dir.File("missing");
    // Static, so the captureless lambda given to NoteProc can reach it. It is cleared in case the
    // test runs more than once.
    static Lines notes;
    notes.clear();
    // The previous NoteProc is saved and put back after the script, as is the error hook.
    const TNoteProc oldNote = NoteProc;
    NoteProc = [](const std::string& t) { notes.push_back(t); };
    Lines shown;
    const TShowErrorTextHook old = SetShowErrorTextHook([&](const std::string& t) { shown.push_back(t); });
    const Lines script = Script(objs);
    SetShowErrorTextHook(old);
    NoteProc = oldNote;
    EXPECT_EQ(script, plain);
    const Lines expected{"Cannot create the file " + dir.File("missing") + "/table_T_body.sql"};
    EXPECT_EQ(shown, expected);
    // The same message goes to both the error hook and NoteProc.
    EXPECT_EQ(notes, expected);
}

} // namespace
} // namespace qnl
