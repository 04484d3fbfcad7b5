/*
 * Exercises the statement list that TCustomSQLExec builds. AddStatement picks each terminator from
 * the statement kind, the server type or an explicit argument, splits the text into lines and lets
 * the OnStatementCreate and OnStatementAdd hooks replace or refuse a statement. Other tests cover
 * captions, deleting and description statements built from a TDbObj. Scripts are loaded from a
 * file or from an OnLoadScript handler and handed to ParseScript. Errors are reported through
 * OnErrorMessage or, without one, the show-error hook, and Execute resets ErrorCount.
 */
#include "core/qnlClasses.h"
#include "core/qnlSQL_Exec.h"

#include "fixtures/FbFixture.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace qnl;

namespace {
// Records what ParseScript receives, as a descendant executor would parse it.
class RecordingExec : public TCustomSQLExec {
public:
    using TCustomSQLExec::TCustomSQLExec;
    // Lines from every ParseScript call accumulate here in order; the vector is never cleared
    // between loads.
    std::vector<std::string> Parsed;
    int ParseCalls = 0;
    std::vector<std::string> Errors;
    void ParseScript(TStringList& Lines) override {
        ++ParseCalls;
        for (int i = 0; i < Lines.Count(); ++i) Parsed.push_back(Lines[i]);
    }
};

// A field whose description spans two lines with trailing blanks; its overrides supply the SQL and
// subject that AddDescription reads.
class DescribedColumn : public TDbObj {
public:
    DescribedColumn() : TDbObj(nullptr) {
        Kind = dboField;
        Name = "C";
        // AddDescription turns this into "first\r\nsecond": the newline becomes CRLF and the
        // trailing blanks are dropped.
        SetDescription("first\nsecond  ");
    }
    std::string GetDescriptionSQL() override { return "COMMENT ON COLUMN T.C IS 'x'"; }
    TDescriptionSubject GetDescriptionSubject() override { return {dcTableColumn, "T"}; }
};
} // namespace

TEST(SQLExec, AddStatementTerminatorsEmptyTextsAndLines) {
    TCustomSQLExec exec;
    // Empty text is refused for an ordinary statement but kept for a comment, whose terminator
    // stays empty.
    EXPECT_EQ(exec.AddStatement("", skStatement, "T", dboTable, saCreate), nullptr);
    TStatement* comment = exec.AddStatement("", skComment, "", dboUnknown, saComment);
    ASSERT_NE(comment, nullptr);
    EXPECT_EQ(comment->Terminator, "");

    // CRLF in the text splits it into two lines; a plain statement on the default server gets
    // ";\r\n".
    TStatement* st = exec.AddStatement("CREATE TABLE T (\r\n  A INTEGER)", skStatement, "T", dboTable, saCreate);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->Terminator, ";\r\n");
    EXPECT_EQ(st->LineCount, 2);
    EXPECT_EQ(st->Lines[1], "  A INTEGER)");
    EXPECT_EQ(exec.AddStatement("X", skProcedure, "P", dboProcedure, saCreate, "", "^")->Terminator, "^");

    // On MSSQL the batch separator GO replaces the semicolon.
    exec.ServerType = stMSSQL;
    EXPECT_EQ(exec.AddStatement("X", skStatement, "T", dboTable, saDrop)->Terminator, "\r\nGO\r\n");
    // Four: the comment, the create, the procedure and the drop; the refused empty statement was
    // never stored.
    EXPECT_EQ(exec.StatementCount(), 4);
}

TEST(SQLExec, StatementAddVetoAndCreateHook) {
    TCustomSQLExec exec;
    int created = 0;
    struct Mine : TStatement {
        using TStatement::TStatement;
        std::string ClassName() const override { return "Mine"; }
    };
    // The handler may replace the statement the executor just made; the executor adopts whatever
    // the unique_ptr holds afterwards.
    exec.OnStatementCreate = [&](TObject* sender, std::unique_ptr<TStatement>& st) {
        ++created;
        st = std::make_unique<Mine>(static_cast<TCustomSQLExec*>(sender));
    };
    exec.OnStatementAdd = [](TStatement* st, bool& accept) { accept = st->ObjName != "VETOED"; };
    EXPECT_EQ(exec.AddStatement("DROP TABLE V", skStatement, "VETOED", dboTable, saDrop), nullptr);
    TStatement* kept = exec.AddStatement("DROP TABLE K", skStatement, "K", dboTable, saDrop);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->ClassName(), "Mine");
    // Two: the create hook also ran for the vetoed statement, so it fires before OnStatementAdd
    // decides.
    EXPECT_EQ(created, 2);
    ASSERT_EQ(exec.StatementCount(), 1);
    EXPECT_EQ(exec.Statements(0), kept);
}

TEST(SQLExec, CaptionsDeleteAndDescription) {
    TCustomSQLExec exec;
    exec.AddStatement("CREATE TABLE T (A INTEGER)", skStatement, "T", dboTable, saCreate);
    exec.AddStatement("ALTER TABLE T ALTER C TYPE BIGINT", skStatement, "C", dboField, saDescription, "T");
    exec.AddStatement("SET SQL DIALECT 3", skSet, "", dboUnknown, saConnectSet);
    exec.AddStatement("x", skStatement, "P", dboProcedure, saEmptyBeforeDrop);
    EXPECT_EQ(exec.Statements(0)->GetCaption(), "T: create");
    EXPECT_EQ(exec.Statements(1)->GetCaption(), "T (C): alter");
    EXPECT_EQ(exec.Statements(2)->GetCaption(), "SET SQL DIALECT 3");
    EXPECT_EQ(exec.Statements(3)->GetCaption(), "P: empty before drop");

    TStatement* third = exec.Statements(2);
    // Later statements shift down one index but keep their addresses, so the pointer taken before
    // the delete still matches.
    exec.DeleteStatement(1);
    ASSERT_EQ(exec.StatementCount(), 3);
    EXPECT_EQ(exec.Statements(1), third);

    DescribedColumn col;
    TStatement* d = exec.AddDescription(&col);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Kind, skDescription);
    EXPECT_EQ(d->FieldName, "T");
    EXPECT_EQ(d->DescriptionText, "first\r\nsecond");
    EXPECT_EQ(d->GetCaption(), "T (C): alter");
}

TEST(SQLExec, LoadScriptFromFileEventFileAndMissingFile) {
    test::TempDir dir;
    std::string path = dir.File("s.sql");
    std::ofstream(path, std::ios::binary) << "CREATE TABLE T (A INTEGER);\nCOMMIT;\n";

    RecordingExec exec;
    exec.OnErrorMessage = [&](TObject*, const std::string& t) { exec.Errors.push_back(t); };
    exec.LoadScriptFromFile(path);
    EXPECT_EQ(exec.ScriptFileName, path);
    EXPECT_EQ(exec.Parsed, (std::vector<std::string>{"CREATE TABLE T (A INTEGER);", "COMMIT;"}));

    // A missing file reports one error, clears ScriptFileName and skips ParseScript, so ParseCalls
    // stays at 1.
    exec.LoadScriptFromFile(dir.File("none.sql"));
    ASSERT_EQ(exec.Errors.size(), 1u);
    EXPECT_EQ(exec.Errors[0], "File not found: " + dir.File("none.sql"));
    EXPECT_EQ(exec.ErrorCount, 1);
    EXPECT_EQ(exec.ScriptFileName, "");
    EXPECT_EQ(exec.ParseCalls, 1);

    // Starts true so the test can tell that the executor passes loaded as false.
    bool sawLoaded = true;
    exec.OnLoadScript = [&](TObject*, const std::string&, TStringList& l, bool& loaded) {
        sawLoaded = loaded;
        l.Add("SELECT 1 FROM RDB$DATABASE;");
        loaded = true;
    };
    // The file does not exist, but the handler supplies the lines and sets loaded, so no error is
    // raised and ParseScript runs.
    exec.LoadScriptFromFile("from-event.sql");
    EXPECT_FALSE(sawLoaded);  // the handler finds False, not garbage
    EXPECT_EQ(exec.ScriptFileName, "from-event.sql");
    EXPECT_EQ(exec.Parsed.back(), "SELECT 1 FROM RDB$DATABASE;");
}

TEST(SQLExec, ErrorWithoutHandlerGoesToShowErrorText) {
    TCustomSQLExec exec;
    std::string shown;
    // The hook returns the previous one, which is restored at once so later tests see the usual
    // error display.
    auto saved = SetShowErrorTextHook([&](const std::string& t) { shown = t; });
    exec.DoErrorMessage("boom");
    SetShowErrorTextHook(saved);
    EXPECT_EQ(shown, "boom");
    EXPECT_EQ(exec.ErrorCount, 1);
    // With no statements Execute succeeds and resets ErrorCount from 1 to 0.
    EXPECT_TRUE(exec.Execute());
    EXPECT_EQ(exec.ErrorCount, 0);
}
