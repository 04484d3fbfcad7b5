// The script parser: scripts in, statement maps out (first line, kind, object type and name, text).
#include "client/pFIBScriptParser.h"

#include "ErrorText.h"
#include "platform/Exceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qnl {
namespace {

// The outcome of one parse: every statement the map holds, each flattened into one string, plus
// the terminator in force at the end of the script.
struct TParsed {
    std::vector<std::string> Statements;  // "line|kind|type|name|text", text lines joined by LF
    // Passed by reference to ParseScript, which reads it as the starting terminator and leaves in
    // it the one set by the script's last SET TERM, e.g. "^" when the script never sets it back.
    std::string Terminator;
};

// Parses the whole script in one ParseScript call, then renders each map entry with its 1-based
// first line and the text ScriptText cuts out of the lines between its positions. Directives and
// Map, when not null, get copies of what the parse produced. CloseLast is passed through: with
// true an unterminated last statement still enters the map.
TParsed Parse(const std::string& Script, bool CloseLast = true, TDirectivesMap* Directives = nullptr,
              TScriptMap* Map = nullptr) {
    TStringList lines;
    // The map's positions refer to these lines, so the same list must be handed to ScriptText
    // below.
    lines.SetText(Script);
    TpFIBScriptParser parser;
    TDirectivesMap directives;
    TScriptMap map;
    TParsed parsed{{}, ";"};
    parser.ParseScript(lines, parsed.Terminator, CloseLast, directives, map);
    for (const TStatementDesc& s : map) {
        TStringList text = ScriptText(lines, s.StartPos, s.EndPos);
        std::string joined;
        // Lines are joined with LF whatever breaks the script had, with no separator before the
        // first line.
        for (int i = 0; i < text.Count(); ++i) joined += (i ? "\n" : "") + text[i];
        // StartPos.Line counts from zero: a statement on the script's first line is rendered as
        // "1|...".
        parsed.Statements.push_back(std::to_string(s.StartPos.Line + 1) + "|" + std::to_string(s.Kind) + "|" +
                                    std::to_string(s.ObjectType) + "|" + s.ObjectName + "|" + joined);
    }
    if (Directives) *Directives = directives;
    if (Map) *Map = map;
    return parsed;
}

// One table-driven case: Name tags failures, Expected holds rows in Parse's format, and
// TerminatorAfter is the terminator expected once the script ends.
struct TCase {
    const char* Name;
    const char* Script;
    std::vector<std::string> Expected;
    const char* TerminatorAfter = ";";
};

// Built once as a function-local static and shared by ScriptsToStatementMaps and
// LineByLineAsAWhole, so every case must hold both when parsed whole and when fed a line at a
// time.
const std::vector<TCase>& MapCases() {
    static const std::vector<TCase> cases = {
        {"set term to a caret and back",
         "CREATE TABLE T (A INTEGER);\n"
         "SET TERM ^ ;\n"
         "CREATE PROCEDURE P AS BEGIN A = 1; END^\n"
         "SET TERM ; ^\n"
         "INSERT INTO T VALUES (1);",
         {"1|10|3|T|CREATE TABLE T (A INTEGER)", "3|10|5|P|CREATE PROCEDURE P AS BEGIN A = 1; END",
          "5|26|0||INSERT INTO T VALUES (1)"}},
        {"terminator left as a caret",
         "set term ^;\nexecute procedure p^\ncommit^",
         {"2|2|0||execute procedure p", "3|8|1||commit"},
         "^"},
        {"procedure body with ';' and CASE without set term",
         "CREATE PROCEDURE P (X INTEGER) RETURNS (Y VARCHAR(10)) AS\n"
         "DECLARE VARIABLE I INTEGER;\n"
         "BEGIN\n"
         "  I = CASE X WHEN 1 THEN 2 ELSE 3 END;\n"
         "  IF (I > 1) THEN BEGIN Y = 'end;'; /* end; */ END -- end\n"
         "  SUSPEND;\n"
         "END;\n"
         "COMMIT;",
         {"1|10|5|P|CREATE PROCEDURE P (X INTEGER) RETURNS (Y VARCHAR(10)) AS\n"
          "DECLARE VARIABLE I INTEGER;\n"
          "BEGIN\n"
          "  I = CASE X WHEN 1 THEN 2 ELSE 3 END;\n"
          "  IF (I > 1) THEN BEGIN Y = 'end;'; /* end; */ END -- end\n"
          "  SUSPEND;\n"
          "END",
          "8|8|1||COMMIT"}},
        {"trigger and execute block bodies",
         "CREATE OR ALTER TRIGGER TR FOR T BEFORE INSERT AS BEGIN NEW.A = 1; END;\n"
         "EXECUTE BLOCK AS DECLARE I INTEGER; BEGIN I = 1; END;\n"
         "ALTER TRIGGER TR INACTIVE;\n"
         "UPDATE T SET A = 2;",
         {"1|10|6|TR|CREATE OR ALTER TRIGGER TR FOR T BEFORE INSERT AS BEGIN NEW.A = 1; END",
          "2|2|16||EXECUTE BLOCK AS DECLARE I INTEGER; BEGIN I = 1; END", "3|11|6|TR|ALTER TRIGGER TR INACTIVE",
          "4|2|0||UPDATE T SET A = 2"}},
        {"terminators inside strings, names and comments",
         "INSERT INTO T VALUES ('a;b'); -- trailing; comment\n"
         "/* a block;\n"
         "   comment */ UPDATE \"X;Y\" SET A = Q'{it's;}', B = q'!;!' ;\n"
         "INSERT INTO T VALUES ('two\n"
         "lines;');",
         {"1|26|0||INSERT INTO T VALUES ('a;b')", "3|2|0||UPDATE \"X;Y\" SET A = Q'{it's;}', B = q'!;!' ",
          "4|26|0||INSERT INTO T VALUES ('two\nlines;')"}},
        {"';' directly before a letter does not end a statement",
         "SELECT 1 FROM T;SELECT 2 FROM T;\nSELECT 3 FROM T;",
         {"1|0|0||SELECT 1 FROM T;SELECT 2 FROM T", "2|0|0||SELECT 3 FROM T"}},
        // A word that takes in a literal's opening quote (S='a) leaves its closing quote to open
        // a quoted token; that token ends with its statement, never reading the lines after it.
        {"closing quote after a blank",
         "UPDATE T SET S='a ' WHERE ID = 1;\nDELETE FROM T WHERE S='b ';\nCOMMIT;",
         {"1|2|0||UPDATE T SET S='a ' WHERE ID = 1", "2|2|0||DELETE FROM T WHERE S='b '", "3|8|1||COMMIT"}},
        {"terminator at the start of a line ends the line before",
         "DELETE FROM T\n\n;\nCOMMIT",
         {"1|2|0||DELETE FROM T", "4|8|1||COMMIT"}},
        {"psql function and package body under set term",
         "SET TERM ^ ;\n"
         "CREATE FUNCTION F (A INTEGER) RETURNS INTEGER AS BEGIN RETURN A + 1; END^\n"
         "CREATE PACKAGE BODY PK AS BEGIN\n"
         "  FUNCTION F1 RETURNS INTEGER AS BEGIN RETURN 1; END\n"
         "END^\n"
         "SET TERM ; ^",
         {"2|10|7|F|CREATE FUNCTION F (A INTEGER) RETURNS INTEGER AS BEGIN RETURN A + 1; END",
          "3|10|7|F1|CREATE PACKAGE BODY PK AS BEGIN\n  FUNCTION F1 RETURNS INTEGER AS BEGIN RETURN 1; END\nEND"}},
        // Functions have no body rule: without SET TERM they end at their first ';', as in isql.
        {"psql function without set term",
         "CREATE FUNCTION F RETURNS INTEGER AS BEGIN RETURN 1; END;",
         {"1|10|7|F|CREATE FUNCTION F RETURNS INTEGER AS BEGIN RETURN 1", "1|0|0||END"}},
        {"commands the runner handles",
         "CONNECT 'db.fdb' USER 'SYSDBA';\n"
         "CREATE DATABASE \"new.fdb\" PAGE_SIZE 8192;\n"
         "DISCONNECT;\nDROP DATABASE;\nSET SQL DIALECT 3;\nSET GENERATOR G TO 5;\nSET STATISTICS INDEX IX;\n"
         "DESCRIBE FIELD ID TABLE EMP 'the id';\nCOMMENT ON TABLE EMP IS 'x';\n"
         "DECLARE EXTERNAL FUNCTION ABS_ DOUBLE PRECISION RETURNS DOUBLE PRECISION BY VALUE ENTRY_POINT 'a' "
         "MODULE_NAME 'm';\n"
         "GRANT EXECUTE ON PROCEDURE P TO PUBLIC;\nREVOKE SELECT ON EMP FROM U;\n"
         "BATCH START;\nBATCH EXECUTE;\nBATCH OTHER;\nINPUT 'more.sql';\nREINSERT (2);\n"
         "CREATE UNIQUE INDEX UX ON EMP (ID);\nCREATE SEQUENCE S;\nMERGE INTO T USING S ON 1=1 WHEN MATCHED THEN DELETE;",
         {"1|3|1|db.fdb|CONNECT 'db.fdb' USER 'SYSDBA'", "2|6|1|new.fdb|CREATE DATABASE \"new.fdb\" PAGE_SIZE 8192",
          "3|4|1|new.fdb|DISCONNECT", "4|7|1|new.fdb|DROP DATABASE", "5|14|0||SET SQL DIALECT 3",
          "6|15|9|G|SET GENERATOR G TO 5", "7|16|10|IX|SET STATISTICS INDEX IX",
          "8|17|13|EMP.ID|DESCRIBE FIELD ID TABLE EMP 'the id'", "9|19|3|EMP|COMMENT ON TABLE EMP IS 'x'",
          "10|18|7|ABS_|DECLARE EXTERNAL FUNCTION ABS_ DOUBLE PRECISION RETURNS DOUBLE PRECISION BY VALUE "
          "ENTRY_POINT 'a' MODULE_NAME 'm'",
          "11|20|5|P|GRANT EXECUTE ON PROCEDURE P TO PUBLIC", "12|20|0|EMP|REVOKE SELECT ON EMP FROM U",
          "13|23|0||BATCH START", "14|24|0||BATCH EXECUTE", "15|1|0||BATCH OTHER", "16|21|0|more.sql|INPUT 'more.sql'",
          "17|27|0||REINSERT (2)", "18|10|10|UX|CREATE UNIQUE INDEX UX ON EMP (ID)", "19|10|0||CREATE SEQUENCE S",
          "20|2|0||MERGE INTO T USING S ON 1=1 WHEN MATCHED THEN DELETE"}},
        {"brace statements and a lone slash",
         "{$DEFINE X}\n{ a comment; }\n/ anything;\nCOMMIT;",
         {"1|28|0||{$DEFINE X}", "2|1|0||{ a comment; }", "3|1|0||/ anything", "4|8|1||COMMIT"}},
        {"unterminated last statement closed", "COMMIT;\nDELETE FROM T", {"1|8|1||COMMIT", "2|2|0||DELETE FROM T"}},
        // Terminators compare byte for byte, as isql compares them.
        {"lower-case terminator",
         "SET TERM go ;\nINSERT INTO L VALUES ('a') go\nINSERT INTO L VALUES ('b')go\nSET TERM ; go\n"
         "INSERT INTO L VALUES ('c');",
         {"2|26|0||INSERT INTO L VALUES ('a') ", "3|26|0||INSERT INTO L VALUES ('b')",
          "5|26|0||INSERT INTO L VALUES ('c')"}},
        {"terminator of another case does not end a statement",
         "SET TERM GO ;\nINSERT INTO L VALUES ('d') go\nINSERT INTO L VALUES ('e') GO\nSET TERM ; GO\nCOMMIT;",
         {"2|26|0||INSERT INTO L VALUES ('d') go\nINSERT INTO L VALUES ('e') ", "5|8|1||COMMIT"}},
    };
    return cases;
}

// Every case is parsed whole with the last statement closed; the case name is streamed into each
// failure so the failing script can be found.
TEST(ScriptParser, ScriptsToStatementMaps) {
    for (const TCase& c : MapCases()) {
        TParsed parsed = Parse(c.Script);
        EXPECT_EQ(parsed.Statements, c.Expected) << c.Name;
        EXPECT_EQ(parsed.Terminator, c.TerminatorAfter) << c.Name;
    }
}

// A file is parsed a line at a time as it is read: the statements ready after each line are
// taken (and dropped with the lines no longer needed), and the end of the text closes the last.
// Most tells the most lines held at once.
TParsed ParseLineByLine(const std::string& Script, int& Most) {
    // all holds every line of the script, while lines is the window the parser sees, grown by one
    // line per step and shrunk by DropDone.
    TStringList all;
    all.SetText(Script);
    TStringList lines;
    TpFIBScriptParser parser;
    TDirectivesMap directives;
    TScriptMap map;
    // BeginParse binds the parser to lines, directives and map with ";" as the starting
    // terminator; each later ContinueParse works on whatever the window holds at that moment.
    parser.BeginParse(lines, ";", directives, map);
    TParsed parsed;
    Most = 0;
    const auto take = [&] {
        const size_t ready = parser.ReadyCount();
        for (size_t i = 0; i < ready; ++i) {
            const TStatementDesc& s = map[i];
            const TStringList text = ScriptText(lines, s.StartPos, s.EndPos);
            std::string joined;
            for (int l = 0; l < text.Count(); ++l) joined += (l ? "\n" : "") + text[l];
            parsed.Statements.push_back(std::to_string(parser.LineBase() + s.StartPos.Line + 1) + "|" +
                                        std::to_string(s.Kind) + "|" + std::to_string(s.ObjectType) + "|" +
                                        s.ObjectName + "|" + joined);
        }
        // Must come after the text is read, since DropDone removes these statements and the lines
        // they no longer need, shifting every later position.
        parser.DropDone(lines, ready);
    };
    for (int i = 0; i < all.Count(); ++i) {
        lines.Add(all[i]);
        // Measured right after a line is added, before parsing and dropping, so Most records the
        // peak window size.
        Most = std::max(Most, lines.Count());
        parser.ContinueParse();
        take();
    }
    // Closing the last statement here matches CloseLast true in Parse; the final take collects it.
    parser.FinishParse(true);
    take();
    // Unlike Parse, the final terminator is read from the parser, since BeginParse took it by
    // value.
    parsed.Terminator = parser.Terminator();
    return parsed;
}

// Read a line at a time, every script gives the statements, lines and terminator of the whole
// text, and only the lines of the statement being read (or of an open conditional block) are held.
TEST(ScriptParser, LineByLineAsAWhole) {
    // Each case is paired with the most lines it may hold at once; every map case may hold up to
    // 8.
    std::vector<std::pair<TCase, int>> cases;   // the case and the most lines it may hold
    for (const TCase& c : MapCases()) cases.emplace_back(c, 8);
    std::string inserts;
    std::vector<std::string> expected;
    for (int i = 1; i <= 50; ++i) {
        inserts += "INSERT INTO T VALUES (" + std::to_string(i) + ")\n;\n";
        expected.push_back(std::to_string(2 * i - 1) + "|26|0||INSERT INTO T VALUES (" + std::to_string(i) + ")");
    }
    // inserts and chained outlive every use of these cases, so the const char* pointers stored in
    // TCase stay valid.
    cases.emplace_back(TCase{"terminators at the starts of lines", inserts.c_str(), expected}, 2);
    // The line that ends one statement also begins the next, so it must be held after the first
    // statement is taken; two lines are the most ever needed.
    cases.emplace_back(TCase{"statements that begin where others end",
                             "DELETE FROM A; DELETE\nFROM B; DELETE\nFROM C; DELETE\nFROM D;",
                             {"1|2|0||DELETE FROM A", "1|2|0||DELETE\nFROM B", "2|2|0||DELETE\nFROM C",
                              "3|2|0||DELETE\nFROM D"}},
                       2);
    // Each block opens on the line that closes the one before: a block always stands open, yet
    // the closed ones before it are let go with their lines.
    std::string chained;
    std::vector<std::string> chainedExpected;
    for (int i = 1; i <= 50; ++i) {
        chained += std::string(i == 1 ? "{$IFDEF A}" : "") + "\nDELETE FROM T" + std::to_string(i) + ";\n{$ENDIF}" +
                   (i < 50 ? " {$IFDEF A}" : "");
        chainedExpected.push_back(std::to_string(2 * i) + "|2|0||DELETE FROM T" + std::to_string(i));
    }
    cases.emplace_back(TCase{"blocks opened where the one before closes", chained.c_str(), chainedExpected}, 4);
    cases.emplace_back(TCase{"conditional blocks held to their ends",
                             "COMMIT;\n{$IFDEF A}\n  DELETE FROM T;\n  {$IF X >= 3}\n    DELETE FROM U;\n  {$ELSE}\n"
                             "    DELETE FROM V;\n  {$ENDIF}\n{$ENDIF}\nROLLBACK;",
                             {"1|8|1||COMMIT", "3|2|0||DELETE FROM T", "5|2|0||DELETE FROM U", "7|2|0||DELETE FROM V",
                              "10|9|1||ROLLBACK"}},
                       9);
    for (const auto& [c, most] : cases) {
        int held = 0;
        const TParsed parsed = ParseLineByLine(c.Script, held);
        EXPECT_EQ(parsed.Statements, c.Expected) << c.Name;
        EXPECT_EQ(parsed.Terminator, c.TerminatorAfter) << c.Name;
        // Only the upper bound is checked: a case may hold fewer lines than its limit.
        EXPECT_LE(held, most) << c.Name;
    }
}

// Errors raised while reading a line at a time name the line of the whole text.
TEST(ScriptParser, LineByLineErrorsNameTheLinesOfTheWholeText) {
    for (const auto& [script, text] : std::vector<std::pair<std::string, std::string>>{
             {"COMMIT;\nCOMMIT;\nCOMMIT;\nSELECT {x} FROM T;", "Parse script error.\r\n Unexpected symbol \"{\"\r\nLine :4 Pos:8"},
             {"COMMIT;\nCOMMIT;\n{$ENDIF}", "Parse script error.\r\nCan't resolve directive  \"{$ENDIF\"\r\nLine 3"},
             {"COMMIT;\nCOMMIT;\nINSERT INTO T\nVALUES ('a;\nb);", "Can't find end token\r\nLine :4 Pos:9"},
         }) {
        int held = 0;
        EXPECT_EQ(test::ErrorText<Exception>([&] { ParseLineByLine(script, held); }), text);
    }
}

// With CloseLast false, the procedure that never meets its terminator is kept out of the map, and
// only its start is reported.
TEST(ScriptParser, UnterminatedLastStatementStaysOutUnlessClosed) {
    TStringList lines;
    lines.SetText("COMMIT;\nCREATE PROCEDURE P AS BEGIN\n  X = 1;");
    TpFIBScriptParser parser;
    std::string terminator = ";";
    TDirectivesMap directives;
    TScriptMap map;
    parser.ParseScript(lines, terminator, false, directives, map);
    ASSERT_EQ(map.size(), 1u);
    ASSERT_TRUE(parser.UnfinishedStart().has_value());
    // TScriptPosition holds a 1-based column and then a 0-based line: {1, 1} is the first
    // character of the script's second line.
    EXPECT_EQ(*parser.UnfinishedStart(), (TScriptPosition{1, 1}));
    // The same lines are parsed again, this time closing the last statement.
    parser.ParseScript(lines, terminator, true, directives, map);
    ASSERT_EQ(map.size(), 2u);
    // The body's ";" is not a terminator, so the closed procedure ends on that ";", at column 8 of
    // "  X = 1;".
    EXPECT_EQ(map[1].EndPos, (TScriptPosition{8, 2}));
    EXPECT_FALSE(parser.UnfinishedStart().has_value());
}

// A column past 65535 must survive in both positions and in the text cut from them.
TEST(ScriptParser, PositionsBeyond64KB) {
    // One line: a statement, a string of 70000 characters, then a statement starting past 65535.
    const std::string filler(70000, 'x');
    const std::string script = "COMMIT; INSERT INTO T VALUES ('" + filler + "'); DELETE FROM T;\nROLLBACK;";
    TScriptMap map;
    TParsed parsed = Parse(script, true, nullptr, &map);
    ASSERT_EQ(map.size(), 4u);
    EXPECT_EQ(map[1].StartPos, (TScriptPosition{9, 0}));
    // "COMMIT; INSERT INTO T VALUES ('" is 31 characters. The filler then fills columns 32 to
    // 70031, the quote is 70032, and the ")" ending the statement before its ";" is column 31 +
    // 70000 + 2.
    EXPECT_EQ(map[1].EndPos, (TScriptPosition{static_cast<int32_t>(31 + filler.size() + 2), 0}));
    // After the ";" at 70034 and a blank, "DELETE" begins at column 31 + 70000 + 5.
    EXPECT_EQ(map[2].StartPos, (TScriptPosition{static_cast<int32_t>(31 + filler.size() + 5), 0}));
    EXPECT_EQ(parsed.Statements[2], "1|2|0||DELETE FROM T");
    EXPECT_EQ(parsed.Statements[3], "2|9|1||ROLLBACK");
}

TEST(ScriptParser, ConditionalBlocksAndTheStatementsInThem) {
    TDirectivesMap directives;
    TScriptMap map;
    Parse("COMMIT;\n"
          "{$IFDEF A}\n"
          "  DELETE FROM T;\n"
          "  {$IF SERVER_MAJOR_VER >= 3}\n"
          "    DELETE FROM U;\n"
          "  {$ELSE}\n"
          "    DELETE FROM V;\n"
          "  {$ENDIF}\n"
          "{$else}\n"
          "  DELETE FROM W;\n"
          "{$ENDIF}\n"
          "ROLLBACK;",
          true, &directives, &map);
    // Only the two conditional blocks count: {$ELSE} and {$ENDIF} fill fields of the block they
    // belong to, and the lower-case {$else} is recognised as well.
    ASSERT_EQ(directives.size(), 2u);
    EXPECT_EQ(directives[0].StartPos, (TScriptPosition{1, 1}));
    // ConditionEnd is the column of the directive's closing brace: "{$IFDEF A}" is 10 characters
    // long.
    EXPECT_EQ(directives[0].ConditionEnd, (TScriptPosition{10, 1}));
    EXPECT_EQ(directives[0].ElsePos, (TScriptPosition{1, 8}));
    EXPECT_EQ(directives[0].EndIfPos, (TScriptPosition{1, 10}));
    EXPECT_EQ(directives[1].Parent, 0);
    EXPECT_EQ(directives[1].ParentInElse, 0);
    EXPECT_EQ(directives[1].ConditionEnd, (TScriptPosition{29, 3}));
    std::vector<std::pair<int, int>> placement;
    for (const TStatementDesc& s : map) placement.emplace_back(s.Directive, s.InElse);
    // Each statement records the index of its innermost block (-1 outside any) and whether it
    // stands in that block's else part. For example, DELETE FROM V is in block 1's else part, and
    // DELETE FROM W is in block 0's else part.
    EXPECT_EQ(placement, (std::vector<std::pair<int, int>>{{-1, 0}, {0, 0}, {1, 0}, {1, 1}, {0, 1}, {-1, 0}}));
}

// The skipped-ENDIF count is the number of blocks still open at the end: in the third script the
// first {$ENDIF} closes {$IF A=1}, which leaves {$IFDEF X} and {$IFDEF Y} open, so the count is 2.
TEST(ScriptParser, ErrorTexts) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"COMMIT;\nSELECT {x} FROM T;", "Parse script error.\r\n Unexpected symbol \"{\"\r\nLine :2 Pos:8"},
        {"{$IFDEF X}\nCOMMIT;", "Parse script error.\r\n$ENDIF skipped 1 times"},
        {"{$IFDEF X}\n{$IF A=1}\n{$ENDIF}\n{$IFDEF Y}", "Parse script error.\r\n$ENDIF skipped 2 times"},
        {"COMMIT;\n{$ENDIF}", "Parse script error.\r\nCan't resolve directive  \"{$ENDIF\"\r\nLine 2"},
        {"{$ELSE}", "Parse script error.\r\nCan't resolve directive  \"{$ELSE\"\r\nLine 1"},
        // An unended literal or quoted name: where its quote opens.
        {"COMMIT;\nINSERT INTO T VALUES ('abc);\n\n", "Can't find end token\r\nLine :2 Pos:23"},
        {"COMMIT;\n  CREATE TABLE \"T (ID INTEGER);", "Can't find end token\r\nLine :2 Pos:16"},
    };
    // Each script is parsed whole with Parse's defaults; an unended literal is reported at the
    // column of its opening quote, such as column 23 for "('abc".
    for (const auto& [script, text] : cases) EXPECT_EQ(test::ErrorText<Exception>([&] { Parse(script); }), text);
}

} // namespace
} // namespace qnl
