// The script of a whole structure on Firebird 3: a structure read from a script or from a
// database writes itself as one DDL script; isql-fb builds a new database from it without a
// single error, and isql's extract of the new database is the source database's.
#include "fixtures/LiveSide.h"

#include "fixtures/FbFixture.h"
#include "fixtures/ScriptFixtures.h"

#include "core/qnlDBStructure.h"
#include "interbase/qnlScriptExtract.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qnl {
namespace {

using test::TempDatabase;
using test::TempDir;
using Lines = std::vector<std::string>;

// Ends every line, the last one too, with CR LF, so an empty list gives an empty string; scripts
// are compared and handed to isql as this one text.
std::string Joined(const TStringList& L) {
    std::string s;
    for (int i = 0; i < L.Count(); ++i) s += L[i] + "\r\n";
    return s;
}

// The blocks of isql's extract only one side has; empty when the schemas agree.
std::string ExtractDiff(const std::string& Built, const std::string& Source) {
    // std::set_difference needs both ranges sorted by operator<, so the lists are right only when
    // ComparableExtract returns its blocks in that order; a block held twice on one side and once
    // on the other shows up once.
    const Lines b = test::ComparableExtract(Built), s = test::ComparableExtract(Source);
    Lines onlyBuilt, onlySource;
    std::set_difference(b.begin(), b.end(), s.begin(), s.end(), std::back_inserter(onlyBuilt));
    std::set_difference(s.begin(), s.end(), b.begin(), b.end(), std::back_inserter(onlySource));
    std::string d;
    for (const std::string& x : onlyBuilt) d += "--- built only:\n" + x + "\n";
    for (const std::string& x : onlySource) d += "--- source only:\n" + x + "\n";
    return d;
}

// Wraps the description in "<<" and ">>" so Marked can find its row, and a NULL description reads
// as empty; anything but one marked row returns isql's output, so a broken query fails the
// comparison and shows why.
std::string DatabaseDescription(const std::string& Path) {
    TempDir dir;
    std::string out;
    test::RunIsqlScript(dir, "-q '" + Path + "'",
                        "SELECT '<<' || COALESCE(RDB$DESCRIPTION, '') || '>>' FROM RDB$DATABASE;\n", out);
    const Lines rows = test::Marked(out);
    return rows.size() == 1 ? rows[0] : "isql: " + out;
}

// Builds a database from the structure's script and compares it with the source database.
void ExpectScriptRebuilds(TObjs& Objs, const std::string& SourcePath) {
    // The connection options are set before GetScript, since isql runs the script with no database
    // argument and the script itself must open the built file.
    TempDir dir;
    const std::string built = dir.File("built.fdb");
    Objs.ConnectionOptions.DatabaseName = built;
    Objs.ConnectionOptions.UserName = "SYSDBA";
    TStringList lines;
    Objs.GetScript(lines);
    // GetScript writes into the list it is given; the structure's own ScriptLines must stay empty.
    EXPECT_EQ(Objs.ScriptLines.Count(), 0);
    const std::string script = Joined(lines);
    // The container's own start password is nobody's: the script does not write it.
    EXPECT_EQ(script.find("PASSWORD"), std::string::npos);
    std::string out;
    const int rc = test::RunIsqlScript(dir, "-q", script, out);
    // ASSERT returns only from this helper, so a script that fails is not followed by extract
    // comparisons of a half-built database, and the calling test goes on to its next fixture.
    ASSERT_TRUE(rc == 0 && out.find("Statement failed") == std::string::npos) << out << "\n=== script:\n" << script;
    EXPECT_EQ(ExtractDiff(built, SourcePath), "") << script;
    EXPECT_EQ(DatabaseDescription(built), DatabaseDescription(SourcePath));
}

struct Fixture {
    const char* Name;
    std::string Text;
};

// The employee fixture is added only when EmployeeScript returns text; the two Firebird 3 fixtures
// are read as one script joined by a newline.
std::vector<Fixture> Fixtures() {
    std::vector<Fixture> f;
    std::string why;
    if (std::string employee = test::EmployeeScript(why); !employee.empty()) f.push_back({"employee.sql", employee});
    f.push_back({"fb3_features.sql and fb3_structure.sql",
                 test::FixtureScript("fb3_features.sql") + "\n" + test::FixtureScript("fb3_structure.sql")});
    return f;
}

TEST(StructureScript, AScriptReadRebuildsItsDatabase) {
    test::PrepareFirebirdEnvironment();
    for (const Fixture& f : Fixtures()) {
        SCOPED_TRACE(f.Name);
        const TempDatabase source(test::CompleteScript{f.Text});
        const std::string file = source.Dir().File("source.sql");
        // The reader takes its script from a file, so the fixture text is written there unchanged;
        // binary mode keeps its line ends as they are.
        std::ofstream(file, std::ios::binary) << f.Text;
        TDBStructure structure;
        // Set before extraction so the reader reads the script as a Firebird 3 structure.
        structure.Objs()->IBServerOptions.SQLServerVersion = st_Firebird_30;
        TIBScriptExtract reader;
        Lines errors;
        // Errors are gathered through the event so a failed extraction prints them.
        reader.OnErrorMessage = [&](TObject*, const std::string& t) { errors.push_back(t); };
        reader.SetDBStructure(&structure);
        reader.SetScriptFileName(file);
        ASSERT_TRUE(reader.ExtractDatabase()) << testing::PrintToString(errors);
        ExpectScriptRebuilds(*structure.Objs(), source.Path());
        // Checked after the rebuild, so errors that GetScript reports through the reader count
        // too.
        EXPECT_EQ(errors, Lines{});
    }
}

TEST(StructureScript, ADatabaseReadRebuildsItself) {
    test::PrepareFirebirdEnvironment();
    for (const Fixture& f : Fixtures()) {
        SCOPED_TRACE(f.Name);
        const TempDatabase source(test::CompleteScript{f.Text});
        // This side reads the structure from the source database itself, not from a script.
        test::LiveSide side(source.Path());
        ASSERT_TRUE(side.Extract()) << side.ErrorText();
        ExpectScriptRebuilds(side.Objs(), source.Path());
        EXPECT_EQ(side.ErrorText(), "");
    }
}

TEST(StructureScript, AFileThatCannotBeWrittenReachesTheReadersErrorEvent) {
    TempDir dir;
    const std::string file = dir.File("source.sql");
    std::ofstream(file, std::ios::binary) << "CREATE TABLE T (ID INTEGER);\n";
    TDBStructure structure;
    TIBScriptExtract reader;
    Lines errors;
    reader.OnErrorMessage = [&](TObject*, const std::string& t) { errors.push_back(t); };
    reader.SetDBStructure(&structure);
    reader.SetScriptFileName(file);
    ASSERT_TRUE(reader.ExtractDatabase());
    TObjs& objs = *structure.Objs();
    TStringList plain, withFiles;
    objs.GetScript(plain);
    // This directory is never created, so each object's file fails to open; the script must still
    // come out the same, with exactly one error.
    objs.ObjectFilesDir = dir.File("missing");
    objs.GetScript(withFiles);
    EXPECT_EQ(Joined(withFiles), Joined(plain));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Cannot create the file " + dir.File("missing") + "/table_T_body.sql"), std::string::npos)
        << errors[0];
}

} // namespace
} // namespace qnl
