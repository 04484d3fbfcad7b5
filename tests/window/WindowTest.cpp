// The main window driven with QTest on Qt's offscreen platform, over real databases of the
// embedded engine (and a private local server where passwords must be checked).
#include "demo/window/Unit1Fib.h"

#include "client/FIBSafeTimer.h"
#include "core/qnlDBStructure.h"
#include "demo/window/IBDataModuleFib.h"
#include "demo/window/ProgramStart.h"
#include "demo/window/QtAppHooks.h"
#include "fixtures/ChildProcess.h"
#include "fixtures/FbFixture.h"
#include "fixtures/LocalServer.h"
#include "fixtures/ScriptFixtures.h"
#include "interbase/qnlIBSQLExec.h"
#include "interbase/qnlScriptExtract.h"
#include "objects/FirebirdCompare.h"
#include "platform/AppHooks.h"
#include "platform/Files.h"
#include "platform/IniFiles.h"
#include "platform/MainThread.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QFileDialog>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace qnl {
namespace {

std::string S(const QString& Text) { return Text.toUtf8().toStdString(); }

std::vector<std::string> LogLines(const TForm1& Form) {
    std::vector<std::string> lines;
    for (const QString& line : Form.MemoExtr->toPlainText().split('\n')) lines.push_back(S(line));
    return lines;
}

bool HasLine(const TForm1& Form, const std::string& Line) {
    for (const std::string& l : LogLines(Form))
        if (l == Line) return true;
    return false;
}

// The log holds Text as its lines (a message of several lines is one log entry).
bool LogHolds(const TForm1& Form, std::string Text) {
    for (size_t p; (p = Text.find("\r\n")) != std::string::npos;) Text.replace(p, 2, "\n");
    return S(Form.MemoExtr->toPlainText()).find(Text) != std::string::npos;
}

bool HasLineStarting(const TForm1& Form, const std::string& Start) {
    for (const std::string& l : LogLines(Form))
        if (l.rfind(Start, 0) == 0) return true;
    return false;
}

// isql's extract in blocks (split at blank lines), sorted: isql lists checks in the order they
// were created, which an update script need not keep. Firebird keeps a CHECK's source as written
// ("CHECK (" in the examples); the structure keeps the condition, written as "CHECK(".
std::vector<std::string> SchemaBlocks(const std::string& DatabasePath) {
    std::string text = test::ExtractSchema(DatabasePath);
    for (size_t p = text.find("CHECK ("); p != std::string::npos; p = text.find("CHECK (", p)) text.erase(p + 5, 1);
    return test::SortedBlocks(text);
}

// The statements the last comparison wrote, but for the script's header and comments.
std::vector<std::string> Changes(const TForm1& Form) {
    std::vector<std::string> changes;
    for (int i = 0; i < Form.IBSQLExec1->StatementCount(); ++i)
        if (!test::IsHeaderOrComment(*Form.IBSQLExec1->Statements(i)))
            changes.push_back(Form.IBSQLExec1->Statements(i)->Lines.Text());
    return changes;
}

void WriteFile(const std::string& Path, const std::string& Text) {
    std::ofstream(Path, std::ios::binary) << Text;
}

// One program run: the data module and the window, with the settings in a temporary folder and
// every error that would show in a message box recorded instead.
class WindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::PrepareFirebirdEnvironment(); }
    void SetUp() override {
        FOldHook = SetShowErrorTextHook([this](const std::string& Text) { Boxes.push_back(Text); });
        Start();
    }
    void TearDown() override {
        Stop();
        SetShowErrorTextHook(FOldHook);
    }
    void Start() {
        Form = std::make_unique<TForm1>(Settings());
        DataModule = std::make_unique<TDataMdFib>();
        DataMdFib = DataModule.get();
        Form->DataModuleLoaded(*DataModule);
    }
    // As at shut-down: the data module goes before the window.
    void Stop() {
        DataMdFib = nullptr;
        DataModule.reset();
        Form.reset();
    }
    std::string Settings() const { return Dir.File("QuarDemo.Ini"); }
    // One side read from a script or a database named Source.
    void Choose(bool Master, bool Script, const std::string& Source) {
        QTest::mouseClick(Master ? (Script ? Form->rbMasterFromScript : Form->rbMasterFromDatabase)
                                 : (Script ? Form->rbTargetFromScript : Form->rbTargetFromDatabase),
                          Qt::LeftButton);
        QLineEdit* edit = Master ? (Script ? Form->fnScriptMaster : Form->fnDatabaseMaster)
                                 : (Script ? Form->fnScriptTarget : Form->fnDatabaseTarget);
        edit->setText(QString::fromStdString(Source));
    }
    void UseScripts(const std::string& Master, const std::string& Target) {
        QTest::mouseClick(Form->rbMasterFromScript, Qt::LeftButton);
        QTest::mouseClick(Form->rbTargetFromScript, Qt::LeftButton);
        Form->fnScriptMaster->setText(QString::fromStdString(Master));
        Form->fnScriptTarget->setText(QString::fromStdString(Target));
    }

    test::TempDir Dir;
    std::vector<std::string> Boxes;
    std::unique_ptr<TForm1> Form;
    std::unique_ptr<TDataMdFib> DataModule;

private:
    TShowErrorTextHook FOldHook;
};

// The library's timers fire while Qt's loop waits, and letting messages run inside a step runs
// both Qt's pending events and the library's posted work.
TEST(QtHooksTest, LibraryLoopRunsInsideQtsLoop) {
    TFIBCustomTimer timer;
    int ticks = 0;
    timer.OnTimer = [&](TObject*) { ++ticks; };
    timer.SetInterval(5);
    timer.SetEnabled(true);
    QTest::qWait(200);
    timer.SetEnabled(false);
    EXPECT_GE(ticks, 2);

    bool qtEvent = false, posted = false;
    QTimer::singleShot(0, [&] { qtEvent = true; });
    PostToMainThread([&] { posted = true; });
    ProcessAppMessages();
    EXPECT_TRUE(qtEvent);
    EXPECT_TRUE(posted);
}

TEST_F(WindowTest, FirstStartWithoutSettingsFile) {
    EXPECT_EQ(S(Form->windowTitle()), "Quarnel Demo (FIB)");
    for (QLineEdit* edit : {Form->fnDatabaseMaster, Form->fnDatabaseTarget, Form->fnScriptMaster, Form->fnScriptTarget})
        EXPECT_TRUE(edit->text().isEmpty()) << S(edit->objectName());
    EXPECT_TRUE(Form->rbMasterFromDatabase->isChecked());
    EXPECT_TRUE(Form->rbTargetFromDatabase->isChecked());
    for (QWidget* w : std::initializer_list<QWidget*>{Form->fnScriptMaster, Form->BtnSelScriptMaster,
                                                      Form->fnScriptTarget, Form->BtnSelScriptTarget})
        EXPECT_FALSE(w->isEnabled()) << S(w->objectName());
    EXPECT_EQ(S(Form->EditMUser->text()), "SYSDBA");
    EXPECT_EQ(S(Form->EditTPswd->text()), "plumtrees");
    EXPECT_EQ(Form->EditTPswd->echoMode(), QLineEdit::Password);
    EXPECT_EQ(S(Form->BtnSelDatabaseTarget->toolTip()), "Select Target Database");
    EXPECT_EQ(S(QtFileFilter(DatabaseFilter)), "InterBase Databases (*.GDB) (*.gdb);;All Files (*.*) (*.*)");
}

TEST_F(WindowTest, ScriptForTheMasterSwitchesItsControls) {
    const std::vector<QWidget*> database = {Form->fnDatabaseMaster, Form->BtnSelDatabaseMaster, Form->EditMUser,
                                            Form->EditMPswd,        Form->LabelMUser,           Form->LabelMPswd};
    const std::vector<QWidget*> script = {Form->fnScriptMaster, Form->BtnSelScriptMaster};
    for (bool toScript : {true, false}) {
        QTest::mouseClick(toScript ? Form->rbMasterFromScript : Form->rbMasterFromDatabase, Qt::LeftButton);
        for (QWidget* w : database) EXPECT_EQ(w->isEnabled(), !toScript) << S(w->objectName());
        for (QWidget* w : script) EXPECT_EQ(w->isEnabled(), toScript) << S(w->objectName());
        // The target keeps its own choice.
        EXPECT_TRUE(Form->fnDatabaseTarget->isEnabled());
        EXPECT_FALSE(Form->fnScriptTarget->isEnabled());
    }
}

TEST_F(WindowTest, SelectButtonsFillTheEditOfTheirSideAndKind) {
    const std::string file = Dir.File("chosen.sql");
    WriteFile(file, "");
    QTest::mouseClick(Form->rbTargetFromScript, Qt::LeftButton);
    QString filter;
    QTimer::singleShot(0, Form.get(), [&] {
        filter = Form->OpenDialog1->nameFilters().join(";;");
        Form->OpenDialog1->selectFile(QString::fromStdString(file));
        QMetaObject::invokeMethod(Form->OpenDialog1, "accept");
    });
    QTest::mouseClick(Form->BtnSelScriptTarget, Qt::LeftButton);
    EXPECT_EQ(S(filter), S(QtFileFilter(ScriptFilter)));
    EXPECT_EQ(S(Form->fnScriptTarget->text()), file);
    EXPECT_TRUE(Form->fnScriptMaster->text().isEmpty());
    EXPECT_TRUE(Form->fnDatabaseTarget->text().isEmpty());
}

TEST_F(WindowTest, ClosingWritesTheSixKeysAndTheNextStartReadsThem) {
    Form->fnDatabaseMaster->setText("/data/master.fdb");
    Form->fnDatabaseTarget->setText("localhost:target");
    Form->fnScriptMaster->setText("/s/m.sql");
    Form->fnScriptTarget->setText("/s/t.sql");
    QTest::mouseClick(Form->rbTargetFromScript, Qt::LeftButton);
    Form->EditMPswd->setText("secret");
    Stop();
    const TMemIniFile ini(Settings());
    EXPECT_EQ(ini.ReadSection("Databases"), (std::vector<std::string>{"MasterDB", "TargetDB", "MasterScript",
                                                                       "TargetScript", "MasterFromDatabase",
                                                                       "TargetFromDatabase"}));
    EXPECT_EQ(ini.ReadString("Databases", "TargetDB", ""), "localhost:target");
    EXPECT_EQ(ini.ReadString("Databases", "MasterFromDatabase", ""), "1");
    EXPECT_EQ(ini.ReadString("Databases", "TargetFromDatabase", ""), "0");
    Start();
    EXPECT_EQ(S(Form->fnScriptTarget->text()), "/s/t.sql");
    EXPECT_TRUE(Form->rbTargetFromScript->isChecked());
    EXPECT_TRUE(Form->fnScriptTarget->isEnabled());
    EXPECT_EQ(S(Form->EditMPswd->text()), "plumtrees");   // never stored
}

TEST_F(WindowTest, CompareOfTwoEmptyStructuresFinishes) {
    QTest::mouseClick(Form->BtnCompare, Qt::LeftButton);
    EXPECT_TRUE(HasLine(*Form, "< Compare finished. >"));
    EXPECT_TRUE(Form->BtnCompare->isEnabled());
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(WindowTest, WrongTargetPasswordIsLoggedAndTheMasterStillExtracted) {
    test::LocalServer server;
    if (const std::string why = server.Start(); !why.empty()) GTEST_SKIP() << why;
    test::TempDatabase master("CREATE TABLE M_ONLY (ID INTEGER);", "UTF8");
    test::TempDatabase target("", "UTF8");
    Form->fnDatabaseMaster->setText(QString::fromStdString(master.Path()));
    Form->fnDatabaseTarget->setText(QString::fromStdString(server.Connection(target.Path())));
    Form->EditTPswd->setText("wrong");
    QTest::mouseClick(Form->BtnExtract, Qt::LeftButton);

    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_TRUE(LogHolds(*Form, "Error: " + Boxes[0])) << S(Form->MemoExtr->toPlainText());
    EXPECT_FALSE(HasLineStarting(*Form, "Database: " + server.Connection(target.Path())));
    EXPECT_TRUE(HasLine(*Form, "Database: " + master.Path() + " open."));
    EXPECT_EQ(LogLines(*Form).back(), "< Extract finished. >");
    EXPECT_NE(Form->DBStructure1->Objs()->FindTable("M_ONLY"), nullptr);
    EXPECT_FALSE(DataMdFib->IBDatabase2->Connected());
}

// An exception that escapes an extraction (here: the target's database object is still
// attached elsewhere, so its name cannot change) is logged, and the button comes back.
TEST_F(WindowTest, ExceptionInAnExtractionLeavesTheButtonUsable) {
    test::TempDatabase open("", "UTF8");
    DataMdFib->IBDatabase2->SetDBName(open.Path());
    DataMdFib->IBDatabase2->ConnectParams().SetUserName("SYSDBA");
    DataMdFib->IBDatabase2->Connect();
    Form->fnDatabaseTarget->setText("/elsewhere.fdb");
    QTest::mouseClick(Form->BtnExtract, Qt::LeftButton);
    EXPECT_TRUE(Form->BtnExtract->isEnabled());
    EXPECT_TRUE(HasLineStarting(*Form, "Error: ")) << S(Form->MemoExtr->toPlainText());
    EXPECT_EQ(LogLines(*Form).back(), "< Extract finished. >");
    EXPECT_EQ(Boxes.size(), 1u);
}

// While Extract runs, the library lets Qt's events run: clicks on the other buttons and a close
// request arrive inside the step and are refused.
TEST_F(WindowTest, ClicksDuringAStepAreRefused) {
    test::TempDatabase target("", "UTF8");
    Form->fnDatabaseTarget->setText(QString::fromStdString(target.Path()));
    QTest::mouseClick(Form->rbMasterFromScript, Qt::LeftButton);
    Form->fnScriptMaster->setText("/nowhere.sql");
    bool closed = true;
    DataMdFib->IBDatabase2->BeforeConnect = [&](TFIBDatabase*, TStringList&, bool&) {
        EXPECT_TRUE(Form->Busy());
        QTest::mouseClick(Form->BtnCompare, Qt::LeftButton);
        QTest::mouseClick(Form->BtnUpdate, Qt::LeftButton);
        QTest::mouseClick(Form->BtnExtract, Qt::LeftButton);
        closed = Form->close();
    };
    QTest::mouseClick(Form->BtnExtract, Qt::LeftButton);
    EXPECT_FALSE(closed);
    EXPECT_FALSE(HasLine(*Form, "< Compare finished. >"));
    EXPECT_FALSE(HasLine(*Form, "Update script is empty."));
    int finished = 0;
    for (const std::string& l : LogLines(*Form)) finished += l == "< Extract finished. >";
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(Form->Busy());
}

TEST_F(WindowTest, ScriptsThroughTheWindowGiveTheUpdateScript) {
    test::TempDir scripts;
    std::string why;
    const std::string employee = test::EmployeeScript(why);
    if (employee.empty()) GTEST_SKIP() << why;
    WriteFile(scripts.File("employee.sql"), employee);
    UseScripts(test::FixtureScriptPath("fb3_features.sql"), scripts.File("employee.sql"));
    QTest::mouseClick(Form->BtnExtract, Qt::LeftButton);
    QTest::mouseClick(Form->BtnCompare, Qt::LeftButton);
    const std::string result = S(Form->MemoResult->toPlainText());
    EXPECT_NE(result.find("CREATE TABLE ORDERS"), std::string::npos) << result.substr(0, 2000);
    EXPECT_NE(result.find("DROP TABLE EMPLOYEE"), std::string::npos);
    EXPECT_TRUE(Boxes.empty());
    EXPECT_TRUE(HasLine(*Form, "< Compare finished. >"));
}

// Our Firebird 3 feature script read with the window's defaults, against the database built
// from it, either side: read as written for that server, it pairs with it and nothing changes.
TEST_F(WindowTest, Firebird3ScriptAgainstItsDatabaseFindsNothingToChange) {
    const std::string script = test::FixtureScriptPath("fb3_features.sql");
    const test::TempDatabase db(test::CompleteScript{test::FixtureScript("fb3_features.sql")});
    for (const bool scriptMaster : {true, false}) {
        SCOPED_TRACE(scriptMaster ? "script master" : "script target");
        QTest::mouseClick(scriptMaster ? Form->rbMasterFromScript : Form->rbMasterFromDatabase, Qt::LeftButton);
        QTest::mouseClick(scriptMaster ? Form->rbTargetFromDatabase : Form->rbTargetFromScript, Qt::LeftButton);
        (scriptMaster ? Form->fnScriptMaster : Form->fnScriptTarget)->setText(QString::fromStdString(script));
        (scriptMaster ? Form->fnDatabaseTarget : Form->fnDatabaseMaster)->setText(QString::fromStdString(db.Path()));
        Form->MemoExtr->clear();
        QTest::mouseClick(Form->BtnExtract, Qt::LeftButton);
        TIBScriptExtract* reader = scriptMaster ? Form->IBScriptExtract1 : Form->IBScriptExtract2;
        EXPECT_FALSE(reader->GetMsgManager().HasErrors()) << S(Form->MemoExtr->toPlainText()).substr(0, 3000);
        QTest::mouseClick(Form->BtnCompare, Qt::LeftButton);
        EXPECT_EQ(Changes(*Form), std::vector<std::string>{}) << S(Form->MemoResult->toPlainText());
        EXPECT_TRUE(Boxes.empty()) << Boxes.front();
    }
}

// A script's key makes its columns NOT NULL, as the server does, unless the script is isql's
// extract (its whole header): there a key leaves a column as the extract writes it. A
// hand-written script that opens with a commented CREATE DATABASE is no extract, though the
// comment still names the database's default character set.
TEST_F(WindowTest, OnlyIsqlsExtractIsReadAsAnExtract) {
    const std::string handWritten = "CREATE TABLE T (ID INTEGER PRIMARY KEY, N VARCHAR(10));\n";
    // A key added over a NOT NULL domain leaves the column without a NOT NULL of its own, which
    // isql's extract writes as a key of the table.
    const test::TempDatabase keyOverDomain("CREATE DOMAIN D_NN AS INTEGER NOT NULL;\n"
                                           "CREATE TABLE T_NN (C D_NN, E INTEGER);\n"
                                           "ALTER TABLE T_NN ADD CONSTRAINT PK_NN PRIMARY KEY (C);\n", "UTF8");
    std::string extract;
    ASSERT_EQ(test::RunIsql("-x -user SYSDBA '" + keyOverDomain.Path() + "'", extract), 0) << extract;
    ASSERT_NE(extract.find("/* CREATE DATABASE '"), std::string::npos) << extract;
    const struct Case {
        const char* Name;
        std::string Script;
        const test::TempDatabase* Built;   // the database the script built
    } cases[] = {
        {"hand-written, opened by a commented CREATE DATABASE",
         "/* CREATE DATABASE 'x.fdb' PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8; */\n" + handWritten, nullptr},
        {"hand-written, its comment after SET SQL DIALECT in another form",
         "SET SQL DIALECT 3;\n/* CREATE DATABASE 'x.fdb' DEFAULT CHARACTER SET UTF8; */\n" + handWritten, nullptr},
        {"hand-written, a statement before the commented CREATE DATABASE",
         "SET NAMES UTF8;\n/* CREATE DATABASE 'x.fdb' PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8; */\n" + handWritten,
         nullptr},
        {"isql's extract", extract, &keyOverDomain},
    };
    const test::TempDatabase built(handWritten, "UTF8");
    for (const Case& c : cases) {
        const test::TempDatabase& db = c.Built ? *c.Built : built;
        WriteFile(Dir.File("s.sql"), c.Script);
        for (const bool scriptMaster : {true, false}) {
            SCOPED_TRACE(std::string(c.Name) + (scriptMaster ? ", script master" : ", script target"));
            Choose(true, scriptMaster, scriptMaster ? Dir.File("s.sql") : db.Path());
            Choose(false, !scriptMaster, scriptMaster ? db.Path() : Dir.File("s.sql"));
            Form->MemoExtr->clear();
            QTest::mouseClick(Form->BtnExtract, Qt::LeftButton);
            const TDBStructure* read = scriptMaster ? Form->DBStructure1 : Form->DBStructure2;
            ASSERT_TRUE(read->Objs()->ReadWhole) << S(Form->MemoExtr->toPlainText());
            EXPECT_EQ(read->Objs()->IBServerOptions.DBCharSet(), "UTF8");
            QTest::mouseClick(Form->BtnCompare, Qt::LeftButton);
            EXPECT_EQ(Changes(*Form), std::vector<std::string>{}) << S(Form->MemoResult->toPlainText());
        }
    }
    EXPECT_TRUE(Boxes.empty()) << Boxes.front();
}

TEST_F(WindowTest, DatabasesThroughTheWindowMakeTheTargetEqualTheMaster) {
    std::string why;
    const std::string employee = test::EmployeeScript(why);
    if (employee.empty()) GTEST_SKIP() << why;
    test::TempDatabase master(test::CompleteScript{employee});
    test::TempDatabase target("CREATE TABLE GONE (ID INTEGER);", "NONE");
    Form->fnDatabaseMaster->setText(QString::fromStdString(master.Path()));
    Form->fnDatabaseTarget->setText(QString::fromStdString(target.Path()));
    QTest::mouseClick(Form->BtnExtract, Qt::LeftButton);
    QTest::mouseClick(Form->BtnCompare, Qt::LeftButton);
    ASSERT_FALSE(Form->MemoResult->toPlainText().isEmpty());
    QTest::mouseClick(Form->BtnUpdate, Qt::LeftButton);
    EXPECT_TRUE(Boxes.empty()) << Boxes.front();
    Stop();
    const std::vector<std::string> want = SchemaBlocks(master.Path()), got = SchemaBlocks(target.Path());
    std::vector<std::string> onlyGot, onlyWant;
    std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(onlyGot));
    std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(onlyWant));
    for (const std::string& b : onlyGot) ADD_FAILURE() << "updated target only:\n" << b;
    for (const std::string& b : onlyWant) ADD_FAILURE() << "master only:\n" << b;
}

// The first Count lines of Text.
std::string FirstLines(const std::string& Text, int Count) {
    std::istringstream in(Text);
    std::string cut;
    for (std::string line; Count-- > 0 && std::getline(in, line);) cut += line + "\n";
    return cut;
}

// What isql finds in the employee database: its tables, procedures and exceptions, and the rows
// of each table (last).
std::vector<std::string> EmployeeTablesAndRows(const test::TempDatabase& Db) {
    std::string counts = "SELECT '<<'";
    for (const char* table : {"COUNTRY", "JOB", "DEPARTMENT", "EMPLOYEE", "PROJECT", "EMPLOYEE_PROJECT",
                              "PROJ_DEPT_BUDGET", "SALARY_HISTORY", "CUSTOMER", "SALES"})
        counts += std::string(" || ' ") + table + " ' || (SELECT COUNT(*) FROM " + table + ")";
    return test::QueryRows(Db, "SELECT '<<' || TRIM(RDB$RELATION_NAME) || '>>' FROM RDB$RELATIONS "
                               "WHERE RDB$SYSTEM_FLAG = 0 ORDER BY 1;\n"
                               "SELECT '<<' || TRIM(RDB$PROCEDURE_NAME) || '>>' FROM RDB$PROCEDURES ORDER BY 1;\n"
                               "SELECT '<<' || TRIM(RDB$EXCEPTION_NAME) || '>>' FROM RDB$EXCEPTIONS ORDER BY 1;\n" +
                                   counts + " || '>>' FROM RDB$DATABASE");
}

// A side whose last Extract did not read it whole is neither compared nor updated from, whatever
// it held before: the employee database as target keeps every table and row.
TEST_F(WindowTest, ASideNotReadWholeIsNeitherComparedNorUpdatedFrom) {
    std::string why;
    const std::string employee = test::EmployeeScript(why);
    if (employee.empty()) GTEST_SKIP() << why;
    test::TempDatabase target(test::CompleteScript{employee});
    const std::string pristine = Dir.File("employee-pristine.fdb");
    std::filesystem::copy_file(target.Path(), pristine);
    const std::vector<std::string> before = EmployeeTablesAndRows(target);
    ASSERT_EQ(before.back().rfind(" COUNTRY ", 0), 0u) << before.back();

    WriteFile(Dir.File("employee.sql"), employee);
    // Cut inside CREATE TABLE EMPLOYEE_PROJECT: the tables after it would be dropped.
    WriteFile(Dir.File("cut.sql"), FirstLines(employee, 290));
    WriteFile(Dir.File("one-table.sql"), "CREATE TABLE ONLY_ONE (ID INTEGER);\n");
    // Split before its procedures and exceptions: a list without the second file would drop them.
    const std::string tables = FirstLines(employee, 503);
    ASSERT_NE(tables.find("CREATE TABLE sales"), std::string::npos);
    ASSERT_EQ(tables.find("CREATE PROCEDURE"), std::string::npos);
    WriteFile(Dir.File("p1.sql"), tables);
    WriteFile(Dir.File("p2.sql"), employee.substr(tables.size()));
    const std::string list = "\"" + Dir.File("p1.sql") + "\" \"" + Dir.File("p2.sql");
    const std::string missing = Dir.File("missing.fdb");
    struct Side {
        bool Script;
        std::string Source;
    };
    const struct Case {
        const char* Name;
        Side Master, Target;
        std::string EarlierMaster;  // a script the master was read whole from before
        const char* Refusal;
    } cases[] = {
        {"script cut inside a CREATE TABLE", {true, Dir.File("cut.sql")}, {false, target.Path()}, "",
         "the master (DBStructure1) was not read whole"},
        {"database that does not exist", {false, missing}, {false, target.Path()}, "",
         "the master (DBStructure1) was not read whole"},
        {"failed connect after a whole read", {false, missing}, {false, target.Path()}, Dir.File("one-table.sql"),
         "the master (DBStructure1) was not read whole"},
        {"target that does not exist", {true, Dir.File("employee.sql")}, {false, missing}, "",
         "the target (DBStructure2) was not read whole"},
        {"list naming a file that does not exist", {true, "\"" + Dir.File("p1.sql") + "\" \"" + Dir.File("p2_typo.sql") + "\""},
         {false, target.Path()}, "", "the master (DBStructure1) was not read whole"},
        {"list whose last name has no closing quote", {true, list}, {false, target.Path()}, "",
         "the master (DBStructure1) was not read whole"},
    };
    auto choose = [&](bool Master, const Side& S) { Choose(Master, S.Script, S.Source); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::filesystem::copy_file(pristine, target.Path(), std::filesystem::copy_options::overwrite_existing);
        Form->MemoExtr->clear();
        if (!c.EarlierMaster.empty()) {
            choose(true, {true, c.EarlierMaster});
            choose(false, {false, target.Path()});
            QTest::mouseClick(Form->BtnExtract, Qt::LeftButton);
            ASSERT_NE(Form->DBStructure1->Objs()->FindTable("ONLY_ONE"), nullptr) << S(Form->MemoExtr->toPlainText());
        }
        choose(true, c.Master);
        choose(false, c.Target);
        QTest::mouseClick(Form->BtnExtract, Qt::LeftButton);
        QTest::mouseClick(Form->BtnCompare, Qt::LeftButton);
        QTest::mouseClick(Form->BtnUpdate, Qt::LeftButton);
        // What the log says of the reads, the refusals and the run.
        std::vector<std::string> said;
        int refusals = 0;
        for (const std::string& l : LogLines(*Form)) {
            refusals += l.find(c.Refusal) != std::string::npos;
            for (const char* mark : {"Error", "Unknown", "not read whole", "Updating", "Script executed"})
                if (l.find(mark) != std::string::npos) {
                    said.push_back(l.substr(0, 160));
                    break;
                }
        }
        EXPECT_EQ(refusals, 2) << testing::PrintToString(said);   // Compare, then Update
        EXPECT_TRUE(HasLine(*Form, "< Compare finished. >"));
        EXPECT_EQ(S(Form->MemoResult->toPlainText()).substr(0, 200), "");
        EXPECT_EQ(EmployeeTablesAndRows(target), before);
    }
}

// A master read from script files holds every table of every file: a list reads each name it
// holds, in quotes or not, and a file holding nothing is refused, not read as a schema without
// tables. Update then keeps the target's tables and rows (isql reads them after each Update).
TEST_F(WindowTest, AMasterReadFromScriptFilesKeepsTheTargetsTablesAndRows) {
    const test::TempDatabase target("CREATE TABLE A (ID INTEGER);\nCREATE TABLE B (ID INTEGER);\n"
                                    "INSERT INTO B VALUES (7);\nCOMMIT;\n");
    const std::string pristine = Dir.File("pristine.fdb");
    std::filesystem::copy_file(target.Path(), pristine);
    const auto tablesAndRows = [&] {
        return test::QueryRows(target, "SELECT '<<' || TRIM(RDB$RELATION_NAME) || '>>' FROM RDB$RELATIONS "
                                       "WHERE RDB$SYSTEM_FLAG = 0 ORDER BY 1;\nSELECT '<<B ' || ID || '>>' FROM B;");
    };
    const std::vector<std::string> before{"A", "B", "B 7"};
    ASSERT_EQ(tablesAndRows(), before);
    const std::string p1 = Dir.File("p1 tables.sql"), p2 = Dir.File("p2.sql");
    WriteFile(p1, "CREATE TABLE A (ID INTEGER);\n");
    WriteFile(p2, "CREATE TABLE B (ID INTEGER);\n");
    const std::string empty = Dir.File("empty.sql");
    WriteFile(empty, "");
    const struct Case {
        const char* Name;
        std::string Master;
        bool ReadWhole;
        std::string Said;  // a line of the log
    } cases[] = {
        {"a quoted name with a blank, then one without quotes", "\"" + p1 + "\" " + p2, true,
         "< Script executed succesfully! >"},
        {"an empty file", empty, false,
         "The script file holds no statement: " + empty +
             " (a script of an empty schema holds a comment or CREATE DATABASE)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::filesystem::copy_file(pristine, target.Path(), std::filesystem::copy_options::overwrite_existing);
        Form->MemoExtr->clear();
        Choose(true, true, c.Master);
        Choose(false, false, target.Path());
        QTest::mouseClick(Form->BtnExtract, Qt::LeftButton);
        EXPECT_EQ(Form->DBStructure1->Objs()->ReadWhole, c.ReadWhole) << S(Form->MemoExtr->toPlainText());
        QTest::mouseClick(Form->BtnCompare, Qt::LeftButton);
        EXPECT_EQ(S(Form->MemoResult->toPlainText()).find("DROP"), std::string::npos)
            << S(Form->MemoResult->toPlainText());
        QTest::mouseClick(Form->BtnUpdate, Qt::LeftButton);
        EXPECT_TRUE(HasLine(*Form, c.Said)) << S(Form->MemoExtr->toPlainText());
        EXPECT_EQ(tablesAndRows(), before);
    }
}

// Update runs only a comparison of the sides as read now. A one-table master compared with the
// employee database would drop ten of its tables: once a side is read again (another script or
// database, another target), its source changed, or the target is a script, Update refuses
// and the employee database keeps every table, procedure, exception and row.
TEST_F(WindowTest, UpdateRunsOnlyAComparisonOfWhatIsReadNow) {
    std::string why;
    const std::string employee = test::EmployeeScript(why);
    if (employee.empty()) GTEST_SKIP() << why;
    test::TempDatabase target(test::CompleteScript{employee});
    const std::string pristine = Dir.File("employee-pristine.fdb"), other = Dir.File("employee-other.fdb");
    std::filesystem::copy_file(target.Path(), pristine);
    const std::vector<std::string> before = EmployeeTablesAndRows(target);
    ASSERT_EQ(before.back().rfind(" COUNTRY ", 0), 0u) << before.back();
    WriteFile(Dir.File("employee.sql"), employee);
    WriteFile(Dir.File("one-table.sql"), "CREATE TABLE ONLY_ONE (ID INTEGER);\n");
    const std::string compareFirst = "Nothing is compared since the last Extract or change of a source: Compare "
                                     "first, then Update. Nothing was run.";
    const std::string scriptTarget = "The target is a script: there is no database to run the update script on. "
                                     "Nothing was run.";
    struct Side {
        bool Script;
        std::string Source;
    };
    const struct Case {
        const char* Name;
        Side Master, Target;           // compared first
        Side ThenMaster, ThenTarget;   // then chosen
        bool Extract;                  // and read, else Update follows at once
        bool Compare;
        const std::string& Refusal;
    } cases[] = {
        {"the master read again from another script", {true, Dir.File("one-table.sql")}, {false, target.Path()},
         {true, Dir.File("employee.sql")}, {false, target.Path()}, true, false, compareFirst},
        {"the master read again from a database", {true, Dir.File("one-table.sql")}, {false, target.Path()},
         {false, other}, {false, target.Path()}, true, false, compareFirst},
        {"another target", {true, Dir.File("one-table.sql")}, {false, other}, {true, Dir.File("one-table.sql")},
         {false, target.Path()}, true, false, compareFirst},
        {"the master's source changed without a read", {true, Dir.File("one-table.sql")}, {false, target.Path()},
         {true, Dir.File("employee.sql")}, {false, target.Path()}, false, false, compareFirst},
        {"the target's source changed, then compared without a read", {true, Dir.File("one-table.sql")},
         {false, other}, {true, Dir.File("one-table.sql")}, {false, target.Path()}, false, true, compareFirst},
        {"the target a script after a read of the database", {true, Dir.File("one-table.sql")},
         {false, target.Path()}, {true, Dir.File("one-table.sql")}, {true, Dir.File("employee.sql")}, true, true,
         scriptTarget},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Stop();
        Start();
        std::filesystem::copy_file(pristine, target.Path(), std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(pristine, other, std::filesystem::copy_options::overwrite_existing);
        Choose(true, c.Master.Script, c.Master.Source);
        Choose(false, c.Target.Script, c.Target.Source);
        QTest::mouseClick(Form->BtnExtract, Qt::LeftButton);
        QTest::mouseClick(Form->BtnCompare, Qt::LeftButton);
        ASSERT_FALSE(Form->MemoResult->toPlainText().isEmpty()) << S(Form->MemoExtr->toPlainText());
        Choose(true, c.ThenMaster.Script, c.ThenMaster.Source);
        Choose(false, c.ThenTarget.Script, c.ThenTarget.Source);
        if (c.Extract) QTest::mouseClick(Form->BtnExtract, Qt::LeftButton);
        if (c.Compare) {
            QTest::mouseClick(Form->BtnCompare, Qt::LeftButton);
            if (!c.Extract) {
                EXPECT_TRUE(HasLine(*Form, "The target's source changed since the last Extract: nothing is compared. "
                                           "Extract, then Compare."));
            }
        } else {
            EXPECT_EQ(S(Form->MemoResult->toPlainText()), "");
        }
        Form->MemoExtr->clear();
        QTest::mouseClick(Form->BtnUpdate, Qt::LeftButton);
        EXPECT_EQ(LogLines(*Form), (std::vector<std::string>{c.Refusal}));
        EXPECT_EQ(EmployeeTablesAndRows(target), before);
        EXPECT_TRUE(Boxes.empty()) << Boxes.front();
    }
    // Compared again, the one-table master's script runs on the target it was compared with.
    QTest::mouseClick(Form->rbTargetFromDatabase, Qt::LeftButton);
    QTest::mouseClick(Form->BtnExtract, Qt::LeftButton);
    QTest::mouseClick(Form->BtnCompare, Qt::LeftButton);
    QTest::mouseClick(Form->BtnUpdate, Qt::LeftButton);
    EXPECT_EQ(LogLines(*Form).back(), "< Script executed succesfully! >");
    EXPECT_EQ(test::QueryRows(target, "SELECT '<<' || TRIM(RDB$RELATION_NAME) || '>>' FROM RDB$RELATIONS "
                                      "WHERE RDB$SYSTEM_FLAG = 0 ORDER BY 1"),
              std::vector<std::string>{"ONLY_ONE"});
    // The target has changed under the comparison: neither the same statements again nor a
    // comparison of the read taken before the update.
    Form->MemoExtr->clear();
    QTest::mouseClick(Form->BtnUpdate, Qt::LeftButton);
    QTest::mouseClick(Form->BtnCompare, Qt::LeftButton);
    QTest::mouseClick(Form->BtnUpdate, Qt::LeftButton);
    EXPECT_EQ(LogLines(*Form),
              (std::vector<std::string>{
                  "The update script has already run on the target: Extract and Compare again, then Update. Nothing "
                  "was run.",
                  "The target was updated since the last Extract: nothing is compared. Extract, then Compare.",
                  "< Compare finished. >",
                  "The update script has already run on the target: Extract and Compare again, then Update. Nothing "
                  "was run."}));
    QTest::mouseClick(Form->BtnExtract, Qt::LeftButton);
    QTest::mouseClick(Form->BtnCompare, Qt::LeftButton);
    EXPECT_EQ(S(Form->MemoResult->toPlainText()).find("DROP"), std::string::npos) << S(Form->MemoResult->toPlainText());
}

// An Update that reached no statement of the target leaves it as compared: its target file
// gone (the connect fails: one box, not one per try) or its script refused by the executor
// before anything ran, Compare and Update go on as before it, and once the file is back the same
// Update runs. What the target holds is read by isql.
TEST_F(WindowTest, AnUpdateThatReachedNothingLeavesTheTargetAsCompared) {
    const std::string gone = "The target was updated since the last Extract: nothing is compared. Extract, then Compare.";
    const std::string ran = "The update script has already run on the target: Extract and Compare again, then Update. "
                            "Nothing was run.";
    struct TCase {
        const char* Name;
        std::string Master, Target;   // the master's script, the target's DDL
        bool Vanish;                  // the target file is moved away before Update
        const char* Table;            // what the master adds
    };
    const std::vector<TCase> cases = {
        {"the target file gone", "CREATE TABLE T (ID INTEGER);\nCREATE TABLE ADDED (ID INTEGER);\n",
         "CREATE TABLE T (ID INTEGER);\n", true, "ADDED"},
        {"refused before it ran",
         "CREATE TABLE T (ID INTEGER, N INTEGER NOT NULL);\n", "CREATE TABLE T (ID INTEGER);\nINSERT INTO T VALUES (1);\n",
         false, nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Stop();
        Start();
        Boxes.clear();
        test::TempDatabase target(c.Target, "UTF8");
        WriteFile(Dir.File("master.sql"), c.Master);
        Choose(true, true, Dir.File("master.sql"));
        Choose(false, false, target.Path());
        QTest::mouseClick(Form->BtnExtract, Qt::LeftButton);
        QTest::mouseClick(Form->BtnCompare, Qt::LeftButton);
        ASSERT_TRUE(Boxes.empty()) << Boxes.front();
        const std::string away = target.Path() + ".away";
        if (c.Vanish) std::filesystem::rename(target.Path(), away);
        Form->MemoExtr->clear();
        QTest::mouseClick(Form->BtnUpdate, Qt::LeftButton);
        EXPECT_EQ(Boxes.size(), c.Vanish ? 1u : 0u) << testing::PrintToString(Boxes);
        EXPECT_FALSE(HasLine(*Form, "< Script executed succesfully! >")) << S(Form->MemoExtr->toPlainText());
        Boxes.clear();
        Form->MemoExtr->clear();
        // Nothing reached the target: Compare still compares, and Update tries again.
        QTest::mouseClick(Form->BtnCompare, Qt::LeftButton);
        EXPECT_FALSE(HasLine(*Form, gone)) << S(Form->MemoExtr->toPlainText());
        if (c.Vanish) std::filesystem::rename(away, target.Path());
        QTest::mouseClick(Form->BtnUpdate, Qt::LeftButton);
        EXPECT_FALSE(HasLine(*Form, ran)) << S(Form->MemoExtr->toPlainText());
        EXPECT_EQ(HasLine(*Form, "< Script executed succesfully! >"), c.Vanish) << S(Form->MemoExtr->toPlainText());
        Stop();
        const std::vector<std::string> tables =
            c.Table ? std::vector<std::string>{c.Table, "T"} : std::vector<std::string>{"T"};
        EXPECT_EQ(test::QueryRows(target, "SELECT '<<' || TRIM(RDB$RELATION_NAME) || '>>' FROM RDB$RELATIONS "
                                          "WHERE RDB$SYSTEM_FLAG = 0 ORDER BY 1"),
                  tables);
    }
}

// The result box shows the compared script; Update runs the statements, so the box takes no
// edit that would say otherwise. Copying stays.
TEST_F(WindowTest, TheResultBoxTakesNoEditAndCopies) {
    WriteFile(Dir.File("m.sql"), "CREATE TABLE M (ID INTEGER);\n");
    WriteFile(Dir.File("t.sql"), "CREATE TABLE T (ID INTEGER);\n");
    UseScripts(Dir.File("m.sql"), Dir.File("t.sql"));
    QTest::mouseClick(Form->BtnExtract, Qt::LeftButton);
    QTest::mouseClick(Form->BtnCompare, Qt::LeftButton);
    const std::string script = S(Form->MemoResult->toPlainText());
    ASSERT_NE(script.find("DROP TABLE T"), std::string::npos) << script;
    Form->MemoResult->setFocus();
    QTest::keyClick(Form->MemoResult, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(Form->MemoResult, Qt::Key_Delete);
    QTest::keyClicks(Form->MemoResult, "x");
    EXPECT_EQ(S(Form->MemoResult->toPlainText()), script);
    QTest::keyClick(Form->MemoResult, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(Form->MemoResult, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(S(QApplication::clipboard()->text()), script);
}

// Overwrites the body of the last record on the last data page of relation RelationId with
// bytes that make the engine's decompression overrun its buffer: whoever reads that record stops
// the engine on this database with a consistency check ("decompression overran buffer"), after
// which every call on its attachments fails ("can't continue after bugcheck"), a commit too.
void DamageLastRecord(const std::string& Path, int RelationId) {
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(Path, bytes));
    auto u16 = [&](size_t At) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[At]) | static_cast<uint8_t>(bytes[At + 1]) << 8); };
    auto u32 = [&](size_t At) { return u16(At) | u16(At + 2) << 16; };
    const size_t pageSize = u16(16);   // the header page's
    ASSERT_GE(pageSize, 1024u);
    // A data page: type 5; its sequence in the relation at 16, the relation at 20, the number of
    // records at 22, then an offset and a length per record. A record's header takes 13 bytes.
    size_t last = 0;
    for (size_t at = 0; at + pageSize <= bytes.size(); at += pageSize)
        if (bytes[at] == 5 && u16(at + 20) == static_cast<uint32_t>(RelationId) && u16(at + 22) > 0 &&
            (last == 0 || u32(at + 16) > u32(last + 16)))
            last = at;
    ASSERT_NE(last, 0u) << "no data page of relation " << RelationId;
    for (uint32_t line = u16(last + 22); line-- > 0;) {
        const size_t offset = u16(last + 24 + 4 * line), length = u16(last + 26 + 4 * line);
        if (offset == 0 || length <= 13) continue;
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(last + offset + 13),
                  bytes.begin() + static_cast<std::ptrdiff_t>(last + offset + length), '\x80');
        std::ofstream(Path, std::ios::binary | std::ios::in | std::ios::out).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return;
    }
    FAIL() << "no record on the page";
}

// A database whose close fails (the engine stopped on it with a consistency check, so the commit
// of the read or of the update fails) is closed by force: the side is not left attached, the log
// names the database, and the next Extract of a good database reads it whole.
TEST_F(WindowTest, AFailedCloseNeverStrandsTheSide) {
    const char* schema = "CREATE TABLE T1 (ID INTEGER, NAME VARCHAR(30));\n"
                         "CREATE TABLE T2 (ID INTEGER, NAME VARCHAR(30));\n";
    test::TempDatabase good(std::string(schema) + "COMMIT;\nINSERT INTO T2 VALUES (1, 'one');\n"
                                                  "INSERT INTO T2 VALUES (2, 'two');\n");
    const std::vector<std::string> t2 = test::QueryRows(
        good, "SELECT '<<' || RDB$RELATION_ID || '>>' FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'T2'");
    ASSERT_EQ(t2.size(), 1u) << t2.front();
    WriteFile(Dir.File("with-index.sql"), std::string(schema) + "CREATE INDEX T2_ID ON T2 (ID);\n");
    WriteFile(Dir.File("same.sql"), schema);
    const struct Case {
        const char* Name;
        int Relation;         // whose last record is damaged
        const char* Master;   // script
        bool Update;
    } cases[] = {
        {"read of a damaged catalogue", 5 /* RDB$RELATION_FIELDS */, "same.sql", false},
        {"update over a damaged row", std::stoi(t2.front()), "with-index.sql", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A program run of its own: what one case left must not decide the next.
        Stop();
        Start();
        const std::string damaged = Dir.File(std::string("damaged-") + std::to_string(c.Relation) + ".fdb");
        std::filesystem::copy_file(good.Path(), damaged);
        DamageLastRecord(damaged, c.Relation);
        QTest::mouseClick(Form->rbMasterFromScript, Qt::LeftButton);
        Form->fnScriptMaster->setText(QString::fromStdString(Dir.File(c.Master)));
        Form->fnDatabaseTarget->setText(QString::fromStdString(damaged));
        Form->MemoExtr->clear();
        QTest::mouseClick(Form->BtnExtract, Qt::LeftButton);
        if (c.Update) {
            ASSERT_TRUE(Form->DBStructure2->Objs()->ReadWhole) << S(Form->MemoExtr->toPlainText());
            QTest::mouseClick(Form->BtnCompare, Qt::LeftButton);
            ASSERT_NE(S(Form->MemoResult->toPlainText()).find("CREATE INDEX T2_ID"), std::string::npos);
            QTest::mouseClick(Form->BtnUpdate, Qt::LeftButton);
        } else {
            EXPECT_FALSE(Form->DBStructure2->Objs()->ReadWhole);
        }
        EXPECT_FALSE(DataMdFib->IBDatabase2->Connected());
        // The update stops at the engine's fault and lets the lost attachment go without a word
        // more; the read reports its failed close.
        EXPECT_TRUE(HasLineStarting(*Form, c.Update ? std::string("< Break: the database cannot go on! >")
                                                    : "The database " + damaged +
                                                          " could not be closed in order and was closed by force: "))
            << S(Form->MemoExtr->toPlainText());

        Form->fnDatabaseTarget->setText(QString::fromStdString(good.Path()));
        Form->MemoExtr->clear();
        QTest::mouseClick(Form->BtnExtract, Qt::LeftButton);
        EXPECT_TRUE(Form->DBStructure2->Objs()->ReadWhole) << S(Form->MemoExtr->toPlainText());
        EXPECT_NE(Form->DBStructure2->Objs()->FindTable("T2"), nullptr);
        EXPECT_FALSE(DataMdFib->IBDatabase2->Connected());
    }
}

// Bytes of a file; empty when it cannot be read.
std::string FileBytes(const std::string& Path) {
    std::string bytes;
    ReadFileBytes(Path, bytes);
    return bytes;
}

// The settings file is written whole or not at all: when it cannot be written the one there
// stays as it was, and the window says why.
TEST_F(WindowTest, SettingsThatCannotBeWrittenAreKeptAndReported) {
    const std::string old = "[Databases]\nMasterDB=/data/" + std::string(200, 'm') + ".fdb\nTargetDB=/data/" +
                            std::string(200, 't') + ".fdb\nMasterScript=/s/m.sql\nTargetScript=/s/t.sql\n"
                            "MasterFromDatabase=1\nTargetFromDatabase=1\n";
    const struct Case {
        const char* Name;
        bool Folder;           // a folder where the file should be, else a full disk
        const char* Reason;
    } cases[] = {
        {"a folder in its place", true, ": it is not a regular file."},
        {"a full disk", false, ": File too large; the file is left as it was."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Stop();
        std::filesystem::remove_all(Settings());
        if (c.Folder)
            std::filesystem::create_directory(Settings());
        else
            WriteFile(Settings(), old);
        Start();
        Form->fnScriptMaster->setText("/s/changed.sql");
        Boxes.clear();
        // The disk fills up after 100 bytes of any file this process writes.
        rlimit before{};
        getrlimit(RLIMIT_FSIZE, &before);
        const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
        if (!c.Folder) {
            rlimit full = before;
            full.rlim_cur = 100;
            setrlimit(RLIMIT_FSIZE, &full);
        }
        Stop();
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, oldSignal);
        EXPECT_EQ(Boxes, std::vector<std::string>{"The settings were not saved. Cannot write the file " + Settings() +
                                                  c.Reason});
        if (c.Folder)
            EXPECT_TRUE(std::filesystem::is_directory(Settings()));
        else
            EXPECT_EQ(FileBytes(Settings()), old);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Path()), {}), 1);   // no file left behind
        Start();
    }
}

// UTF-8 text as UTF-16 big-endian bytes behind their byte order mark.
std::string Utf16BigEndian(const std::string& Utf8) {
    std::string bytes = "\xFE\xFF";
    for (const QChar unit : QString::fromStdString(Utf8)) {
        bytes += static_cast<char>(unit.unicode() >> 8);
        bytes += static_cast<char>(unit.unicode() & 0xFF);
    }
    return bytes;
}

// What the settings file holds comes back as it was: behind a UTF-8 byte order mark, in UTF-16
// big-endian, and in file names whose bytes are not UTF-8 (a folder named in another encoding
// is still read).
TEST_F(WindowTest, SettingsComeBackAsTheyWere) {
    const std::string utf8 = "/data/m\xC3\xBCller.fdb";
    const struct Case {
        const char* Name;
        const char* Start;    // of the file
        std::string Script;   // both sides read it
        bool Utf16 = false;   // big-endian
    } cases[] = {
        {"behind a byte order mark", "\xEF\xBB\xBF", Dir.File("m\xC3\xBCller.sql")},
        {"UTF-16 big-endian", "", Dir.File("m\xC3\xBCller \xF0\x9F\x98\x80.sql"), true},
        {"a file name that is not UTF-8", "", Dir.File("sch\xE9ma.sql")},   // Latin-1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFile(c.Script, "CREATE TABLE T (ID INTEGER);\n");
        Stop();
        const std::string text = c.Start + std::string("[Databases]\r\nMasterDB=") + utf8 + "\r\nMasterScript=" +
                                 c.Script + "\r\nTargetScript=" + c.Script +
                                 "\r\nMasterFromDatabase=0\r\nTargetFromDatabase=0\r\n";
        WriteFile(Settings(), c.Utf16 ? Utf16BigEndian(text) : text);
        Start();
        EXPECT_EQ(S(Form->fnDatabaseMaster->text()), utf8);
        EXPECT_TRUE(Form->rbMasterFromScript->isChecked());
        QTest::mouseClick(Form->BtnExtract, Qt::LeftButton);
        EXPECT_NE(Form->DBStructure1->Objs()->FindTable("T"), nullptr) << S(Form->MemoExtr->toPlainText());
        EXPECT_NE(Form->DBStructure2->Objs()->FindTable("T"), nullptr);
        Stop();
        const TMemIniFile ini(Settings());
        EXPECT_EQ(ini.ReadString("Databases", "MasterDB", ""), utf8);
        EXPECT_EQ(ini.ReadString("Databases", "MasterScript", ""), c.Script);
        EXPECT_EQ(ini.ReadString("Databases", "TargetScript", ""), c.Script);
        EXPECT_EQ(ini.ReadString("Databases", "MasterFromDatabase", ""), "0");
        Start();
    }
}

// A write beyond the process's file-size limit fails and is reported as any failed write; the
// limit's signal does not end the program (run in a child, which the signal would kill).
TEST(ProgramStartTest, AFileSizeLimitIsAFailedWriteNotTheProgramsEnd) {
    test::TempDir dir;
    const test::ChildRun run = test::RunInChild([&] {
        PrepareProcess();
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 100;
        setrlimit(RLIMIT_FSIZE, &limit);
        TMemIniFile ini(dir.File("QuarDemo.Ini"));
        ini.WriteString("Databases", "MasterScript", std::string(300, 's'));
        std::string why;
        return ini.UpdateFile(&why) ? std::string("written") : why;
    });
    const int status = run.Status;
    EXPECT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(run.Text, "Cannot write the file " + dir.File("QuarDemo.Ini") + ": File too large; the file is left as it was.");
}

} // namespace
} // namespace qnl

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qnl::BindQtMessageHooks(&app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
