// The parser skeleton: reserved words, expectations, saved states, errors, files and scripts,
// statement hand-off and the events.
#include "interbase/qnlParser.h"

#include "fixtures/FbFixture.h"
#include "core/qnlDBStructure.h"
#include "core/qnlExtract.h"
#include "platform/AppHooks.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace qnl {
namespace {

// Collects the text of every message in the manager's order, so that a test can compare all of a
// parser's messages in one assertion.
std::vector<std::string> Texts(const TMsgManager& m) {
    std::vector<std::string> r;
    for (int i = 0; i < m.Count(); ++i) r.push_back(m.Items(i).Text);
    return r;
}

const std::string kUnknown = "<?" "?" "?>";

// Gives OnError a handler that stores each shown text in Shown. Errors are then collected, not
// sent to the message-box hook that a parser without a handler uses.
class QuietParser : public TCustomSQLParser {
public:
    QuietParser() {
        OnError = [this](TObject*, const std::string& t) { Shown.push_back(t); };
    }
    std::vector<std::string> Shown;
};

// Codes may be shared by synonyms. Names are matched without regard to case: "SELECT" counts as a
// duplicate of "select" and keeps code 41, and Find locates "Int". Clear empties both the lookup
// and the code-to-name direction.
TEST(ResWordList, NamesCodesAndSynonyms) {
    TResWordList w;
    w.AddWord("INTEGER", 40);
    w.AddWord("INT", 40);
    w.AddWord("select", 41);
    w.AddWord("SELECT", 99);  // already listed: ignored
    EXPECT_EQ(w.Count(), 3);
    EXPECT_EQ(w.GetTokenName(40), "INTEGER");  // the last entry in list order carrying the code
    EXPECT_EQ(w.GetTokenName(41), "select");
    EXPECT_EQ(w.GetTokenName(42), kUnknown);
    EXPECT_EQ(w.Lookup("SELECT"), 41);
    EXPECT_EQ(w.Lookup("FROM"), -1);
    int index = -1;
    ASSERT_TRUE(w.Find("Int", index));
    EXPECT_EQ(w.GetToken(index), 40);
    w.Clear();
    EXPECT_EQ(w.Lookup("SELECT"), -1);
    EXPECT_EQ(w.GetTokenName(41), kUnknown);
}

// Codes 0 to 29 have fixed display names, and code 30 already falls back to the unknown name.
TEST(Parser, FixedTokenNames) {
    TCustomParser p;
    const std::vector<std::pair<TTokenCode, std::string>> names = {
        {0, "<EOF>"}, {1, "<Ident>"}, {2, "<Float value>"}, {3, "<String value>"}, {4, "<Integer value>"},
        {12, "<Terminator>"}, {13, "<;>"}, {17, "<||>"}, {18, "\"<\""}, {21, "\">=\""}, {22, "[<>]"},
        {27, "\\"}, {28, "%"}, {29, "<&>"}, {30, kUnknown}};
    // The code is streamed as an int so that a failing case prints its number.
    for (auto& [code, name] : names) EXPECT_EQ(p.TokenName(code), name) << int(code);
    // The fixed names are in the list but no identifier can spell them.
    p.SetSource("EOF Ident");
    p.NextToken();
    // The text "EOF" scans as an ordinary identifier, not as code 0.
    EXPECT_EQ(p.Token, tkIdent);
}

// Expect folds a sign into the number that follows it. The sign and the digits become one token
// whose ValueText keeps the sign, and IntValue is negative.
TEST(Parser, ExpectWithSignedNumbersAndMessages) {
    QuietParser p;
    p.SetSource("- 5");
    p.NextToken();
    p.Expect(tkInteger);
    EXPECT_EQ(p.Token, tkInteger);
    EXPECT_EQ(p.ValueText, "-5");
    EXPECT_EQ(p.IntValue, -5);
    EXPECT_EQ(p.MsgManager->Count(), 0);

    p.SetSource("+1.5");
    p.NextToken();
    p.Expect(tkFloat);
    EXPECT_EQ(p.ValueText, "+1.5");

    // A sign before something else is put back and named in the message.
    p.SetSource("-x");
    p.NextToken();
    p.Expect(tkInteger);
    EXPECT_EQ(p.Token, tkMinus);
    EXPECT_EQ(p.Position, 3u);  // nothing consumed beyond the minus sign
    p.NextToken();
    EXPECT_EQ(p.TokenText, "X");

    p.SetSource("foo");
    p.NextToken();
    p.Expect(tkLParen);
    p.Expect(tkTerminator);
    p.ExpectIdent("do");
    // Each failed Expect adds one "Missing:" message naming the wanted token and the current one,
    // plus the identifier text when there is one. ExpectIdent reports "Must be:" with the word in
    // upper case. None of these failures consumes FOO, which is why IsIdent still sees it
    // afterwards.
    EXPECT_EQ(Texts(*p.MsgManager), (std::vector<std::string>{"Missing: <Integer value> (<->)",
                                                              "Missing: <(> (<Ident>) (<Ident>: FOO)",
                                                              "Missing: <TERM> (<Ident>) (<Ident>: FOO)",
                                                              "Must be: DO"}));
    // Four messages were added, yet the handler was called only once.
    EXPECT_EQ(p.Shown.size(), 1u);
    EXPECT_TRUE(p.IsIdent("Foo"));
}

TEST(Parser, PrecisionAndScale) {
    struct Case {
        std::string Text;
        int32_t Precision, Scale;
        TTokenCode After;
    };
    // Case by case: "(15, 2)" gives 15 and 2. "(5)" gives 5, with scale still at the -1 passed in.
    // No parenthesis gives the defaults 9 and 0. "(18,-3)" accepts a negative scale. In every case
    // the current token afterwards is the one following the closing parenthesis.
    for (const Case& c : {Case{"(15, 2) x", 15, 2, tkIdent}, Case{"(5) x", 5, -1, tkIdent}, Case{"x", 9, 0, tkIdent},
                          Case{"(18,-3);", 18, -3, tkTerminator}}) {
        QuietParser p;
        p.SetSource(c.Text);
        p.NextToken();
        int32_t precision = -1, scale = -1;
        p.ParsePrecisionScale(precision, scale);
        EXPECT_EQ(precision, c.Precision) << c.Text;
        EXPECT_EQ(scale, c.Scale) << c.Text;
        EXPECT_EQ(p.Token, c.After) << c.Text;
        EXPECT_EQ(p.MsgManager->Count(), 0) << c.Text;
    }
}

TEST(Parser, ParenExpressionAndTextBetweenTokens) {
    TCustomSQLParser p;
    p.SetSource("  (a + (b)) c");
    p.NextChar();  // past the first blank; the rest are skipped by the reader
    std::string text;
    // Reads from the current character through the matching closing parenthesis, nested pairs
    // included. It leaves CurChar on the character just after it.
    p.ReadParenExpression(text);
    EXPECT_EQ(text, "(a + (b))");
    EXPECT_EQ(p.CurChar, ' ');

    p.SetSource("create table t (a int) ; next");
    p.NextToken();
    // TokenStart of the first token marks where the statement's text begins.
    const size_t start = p.TokenStart;
    TTokenSet stop;
    stop.set(tkEOF);
    stop.set(tkTerminator);
    p.SkipUntil(stop);
    EXPECT_EQ(p.Token, tkTerminator);
    // The text runs up to the terminator and excludes it, along with the blank before it.
    EXPECT_EQ(p.GetTextFrom(start), "create table t (a int)");
    p.SkipUntil(stop);  // already there: stays
    EXPECT_EQ(p.Token, tkTerminator);
}

TEST(Parser, SaveAndRestoreState) {
    TCustomSQLParser p;
    p.SetSource("a b\nc");
    p.NextToken();
    // Captures the reader's position, current token and line counter, so that Restore can return
    // to token A after further reading.
    TParseContext saved(&p);
    p.NextToken();
    p.NextToken();
    EXPECT_EQ(p.TokenText, "C");
    saved.Restore();
    EXPECT_EQ(p.TokenText, "A");
    // The line counter is restored with the token, so it is 1 again even though C on the second
    // line had been read.
    EXPECT_EQ(p.Line, 1);
    p.NextToken();
    EXPECT_EQ(p.TokenText, "B");
    EXPECT_EQ(p.Line, 2);
}

// A dialect whose scanner never moves.
class StuckParser : public QuietParser {
public:
    std::string ClassName() const override { return "TStuckParser"; }
    // Sets a token without consuming any character, so the reader never advances.
    void ScanToken() override { Token = tkIdent; }
};

TEST(Parser, DeadlockGuardReportsAndAdvances) {
    StuckParser p;
    p.SetSource("ab");
    p.NextToken();
    // NextToken sees that the scanner made no progress. It reports a deadlock naming the dialect's
    // ClassName and moves one character on, so the loop still reaches the end.
    EXPECT_EQ(Texts(*p.MsgManager), std::vector<std::string>{"Parser TStuckParser deadlock."});
    EXPECT_EQ(p.CurChar, 'b');
    p.NextToken();
    p.NextToken();
    EXPECT_TRUE(p.AtEnd());
}

TEST(Parser, NulByteInsideTheTextIsReportedNotSilent) {
    QuietParser p;
    // A NUL in the middle of the text: the second token is EOF, and the deadlock message shows
    // that the remaining " b" was cut off rather than skipped silently.
    p.SetSource(std::string("a \0 b", 5));
    p.NextToken();
    p.NextToken();
    EXPECT_EQ(p.Token, tkEOF);
    EXPECT_EQ(Texts(*p.MsgManager), std::vector<std::string>{"Parser TCustomSQLParser deadlock."});
}

TEST(Parser, ErrorWithoutHandlerGoesToTheMessageBoxOnce) {
    std::vector<std::string> boxes;
    auto old = SetShowErrorTextHook([&](const std::string& t) { boxes.push_back(t); });
    TCustomSQLParser p;
    p.ScriptName = "x.sql";
    p.SetSource("# #");
    p.NextToken();
    p.NextToken();
    // The old hook is put back before any ASSERT, so an early return cannot leave the capturing
    // hook installed for later tests.
    SetShowErrorTextHook(old);
    ASSERT_EQ(boxes.size(), 1u);
    // The box text carries the error, the script name, and the line and position, with CR LF
    // endings. Two errors are recorded but the box is shown once.
    EXPECT_EQ(boxes[0], "Error: Invalid char in source text: \"#\".\r\nScript: x.sql Line:1 Pos:2\r\n");
    EXPECT_EQ(p.MsgManager->Count(), 2);
    p.AddWarning("careful");
    EXPECT_EQ(p.MsgManager->Items(2).Kind, mkWarning);
    EXPECT_FALSE(p.MsgManager->Items(2).Text.empty());
}

// A statement loop like a dialect's: each statement is handed on at its terminator.
class StatementParser : public QuietParser {
public:
    void ParseStatements() override {
        NextToken();
        while (Token != tkEOF) {
            // Marks where the statement's text starts, for StatementParsed to cut from.
            StatementStart = TokenStart;
            TTokenSet stop;
            stop.set(tkEOF);
            stop.set(tkTerminator);
            SkipUntil(stop);
            // Starts non-null, so the check below shows StatementParsed leaves it null when the
            // handler supplies no object.
            TObject* st = reinterpret_cast<TObject*>(1);
            StatementParsed(skStatement, "", dboUnknown, 0, "", st);
            EXPECT_EQ(st, nullptr);
            // Steps over the terminator so that the next statement starts after it.
            if (Token == tkTerminator) NextToken();
        }
    }
};

TEST(Parser, ScriptsHandOnTrimmedStatementsAndKeepTheTerminator) {
    StatementParser p;
    std::vector<std::string> statements;
    p.OnStatement = [&](TObject*, const std::string& Text, TStatementKind, const std::string&, TDbObject, uint8_t,
                        const std::string&, TObject*&) { statements.push_back(Text); };
    std::vector<std::string> log;
    p.OnLogLine = [&](TObject*, const std::string& t) { log.push_back(t); };
    std::vector<std::pair<int, int>> progress;
    p.OnProgress = [&](TObject*, int v, int m) { progress.emplace_back(v, m); };
    p.ScriptName = "script";
    TStringList lines;
    lines.Add("insert into t values (1) ;  ");
    lines.Add("  /* note */ update t\nset a = 2;");
    lines.Add("select 'a;b' from t");
    TObjs objs;
    p.ConnOptions->UserName = "SYSDBA";
    p.ParseScript(lines, &objs);
    // Statements are handed on trimmed and without their terminator. The leading comment is
    // dropped, a semicolon inside a string literal does not split, and the last statement is
    // handed on even without a terminator.
    EXPECT_EQ(statements, (std::vector<std::string>{"insert into t values (1)", "update t\nset a = 2",
                                                    "select 'a;b' from t"}));
    EXPECT_EQ(log, std::vector<std::string>{"Parse Script: script"});
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), std::make_pair(1, 3));  // LineCount is the number of lines given
    // ParseScript copies the parser's user name into the container's connection options and keeps
    // the container in Objs.
    EXPECT_EQ(objs.ConnectionOptions.UserName, "SYSDBA");
    EXPECT_EQ(p.Objs, &objs);

    // The terminator set last stays in force for the next script.
    p.SetTerm("^");
    statements.clear();
    lines.Clear();
    lines.Add("a; b^c");
    p.ParseScript(lines, &objs);
    // With "^" as the terminator, the semicolon is ordinary text inside the first statement.
    EXPECT_EQ(statements, (std::vector<std::string>{"a; b", "c"}));
}

TEST(Parser, FilesWithAndWithoutTheUtf16Mark) {
    test::TempDir dir;
    const std::string plain = dir.Path() + "/plain.sql";
    const std::string wide = dir.Path() + "/wide.sql";
    {
        std::ofstream(plain, std::ios::binary) << "a;\nb;\n-- end\n";
        // A UTF-16 little-endian byte-order mark, followed by each ASCII character as a character
        // byte and a zero byte.
        std::string bytes = "\xFF\xFE";
        for (char c : std::string("x;\r\ny;\r\n")) {
            bytes += c;
            bytes += '\0';
        }
        std::ofstream(wide, std::ios::binary) << bytes;
    }
    for (const auto& [file, expect] : {std::pair{plain, std::vector<std::string>{"a", "b"}},
                                       std::pair{wide, std::vector<std::string>{"x", "y"}}}) {
        StatementParser p;
        std::vector<std::string> statements;
        p.OnStatement = [&](TObject*, const std::string& Text, TStatementKind, const std::string&, TDbObject, uint8_t,
                            const std::string&, TObject*&) { statements.push_back(Text); };
        int maxValue = -1;
        p.OnProgress = [&](TObject*, int, int m) { maxValue = m; };
        std::vector<std::string> log;
        p.OnLogLine = [&](TObject*, const std::string& t) { log.push_back(t); };
        TObjs objs;
        EXPECT_TRUE(p.ParseFile(file, &objs));
        EXPECT_EQ(statements, expect) << file;
        // The plain file has three line feeds and the wide one two. The trailing "-- end" comment
        // yields no statement.
        EXPECT_EQ(maxValue, file == plain ? 3 : 2) << file;  // the number of line feeds
        EXPECT_EQ(log, std::vector<std::string>{"Parse file: " + file});
        // The source text is emptied once the file has been parsed.
        EXPECT_TRUE(p.Source.empty());
        EXPECT_EQ(p.MsgManager->Count(), 0);
    }

    QuietParser p;
    // A file that cannot be opened makes ParseFile return false and record an error. A null
    // container is accepted on this path.
    EXPECT_FALSE(p.ParseFile(dir.Path() + "/missing.sql", nullptr));
    EXPECT_TRUE(p.MsgManager->HasErrors());
}

TEST(Parser, EventsFallBackToTheExtractorOfTheContainer) {
    TDBStructure structure;
    TCustomExtract extract;
    extract.SetDBStructure(&structure);
    std::vector<std::string> seen;
    extract.OnProgressUpdate = [&](TObject* s, int v, int m) {
        seen.push_back((s == &extract ? "extract " : "? ") + std::to_string(v) + "/" + std::to_string(m));
    };
    extract.OnLogNextLine = [&](TObject* s, const std::string& t) { seen.push_back((s == &extract ? "log " : "? ") + t); };
    // A parser built with an extractor as owner takes its container from the extractor's
    // structure. Without its own events, it raises the extractor's events with the extractor as
    // sender.
    TCustomSQLParser p(&extract);
    EXPECT_EQ(p.Objs, structure.Objs());
    p.ScriptName = "s";
    TStringList lines;
    lines.Add("a");
    lines.Add("b");
    p.ParseScript(lines, structure.Objs());
    // Progress runs from 1 to one past the line count (3 of 2), and the log line comes after the
    // first step.
    EXPECT_EQ(seen, (std::vector<std::string>{"extract 1/2", "log Parse Script: s", "extract 2/2", "extract 3/2"}));

    seen.clear();
    // Turning ShowProgress off silences only progress; the log line is still raised.
    p.ShowProgress = false;
    p.ParseScript(lines, structure.Objs());
    EXPECT_EQ(seen, std::vector<std::string>{"log Parse Script: s"});
}

// An object kind that the container files under the tables.
class PlainObj : public TDbObj {
public:
    PlainObj(TCustomObjs* C, const std::string& N) : TDbObj(C) {
        Kind = dboTable;
        Name = N;
    }
    // Filing under the table list is what lets FindTable find these objects.
    TObjListKind GetObjList() const override { return olTables; }
};

// An owned parser adds objects through the extractor, whose exclusion masks ("SKIP%" matches
// SKIPME) reject some of them. A parser without an owner adds straight into its own Objs, where
// the container rejects a duplicate name.
TEST(Parser, AddDbObjectGoesThroughOwnerOrContainer) {
    TDBStructure structure;
    TCustomExtract extract;
    extract.SetDBStructure(&structure);
    TStringList exclude;
    exclude.Add("SKIP%");
    extract.SetExcludeObjsNames(exclude);
    TCustomSQLParser owned(&extract);
    owned.AddDbObject(new PlainObj(structure.Objs(), "T1"));
    owned.AddDbObject(new PlainObj(structure.Objs(), "SKIPME"));  // rejected by the owner's masks and freed
    EXPECT_NE(structure.Objs()->FindTable("T1"), nullptr);
    EXPECT_EQ(structure.Objs()->FindTable("SKIPME"), nullptr);

    TObjs objs;
    TCustomSQLParser bare;
    bare.Objs = &objs;
    bare.AddDbObject(new PlainObj(&objs, "T2"));
    bare.AddDbObject(new PlainObj(&objs, "T2"));  // a duplicate is freed by the container
    EXPECT_EQ(objs.List(olTables).Count(), 1);
    TCustomSQLParser none;
    none.AddDbObject(new PlainObj(nullptr, "T3"));  // nowhere to go: freed (the sanitizer build checks)
}

} // namespace
} // namespace qnl

namespace qnl {
namespace {

// The scratch field is created for every parser. It belongs to the owner's container, or to none
// without an owner, and has no owning object and no identity generator.
TEST(Parser, EveryParserHasAScratchColumnOnItsOwnersContainer) {
    TDBStructure structure;
    TCustomExtract extract;
    extract.SetDBStructure(&structure);
    TCustomSQLParser owned(&extract);
    ASSERT_NE(owned.ScratchField, nullptr);
    EXPECT_EQ(owned.ScratchField->Container, structure.Objs());
    EXPECT_EQ(owned.ScratchField->Owner, nullptr);
    EXPECT_EQ(owned.ScratchField->IdentityGenerator, nullptr);
    EXPECT_EQ(owned.ScratchField->Kind, dboField);
    TCustomSQLParser bare;
    ASSERT_NE(bare.ScratchField, nullptr);
    EXPECT_EQ(bare.ScratchField->Container, nullptr);
}

} // namespace
} // namespace qnl
