#include "client/pFIBScriptParser.h"

#include "client/StrUtil.h"
#include "platform/Exceptions.h"

#include <algorithm>
#include <array>
#include <utility>

namespace qnl {

namespace {

// What may follow a keyword or a terminator for it to stand alone.
bool IsKeywordDelimiter(char C) {
    // A single '-' or '/' counts here without checking for a second character.
    return IsScriptBlank(C) || C == ',' || C == '-' || C == '/' || C == ';' || C == '^' || C == '}';
}

// Any byte of 0x80 or above counts as a word character, so multibyte UTF-8 letters stay inside a
// word. The Q'...' tests use this to tell a Q that opens a literal from a Q that ends a word.
bool IsWordChar(char C) {
    return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '_' || C == '$' ||
           static_cast<unsigned char>(C) >= 0x80;
}

// ASCII only: bytes outside a-z, including non-ASCII ones, come back unchanged.
char Upper(char C) { return C >= 'a' && C <= 'z' ? static_cast<char>(C - 32) : C; }

// Only A is upper-cased, so Keyword must already be upper case: "Begin" matches "BEGIN", but it
// would not match a keyword written as "begin".
bool SameWord(std::string_view A, std::string_view Keyword) {
    if (A.size() != Keyword.size()) return false;
    for (size_t i = 0; i < A.size(); ++i)
        if (Upper(A[i]) != Keyword[i]) return false;
    return true;
}

// The closing character of a Q'x...x' literal opened by X.
char AlternativeCloser(char X) {
    // Bracket openers close with their partner; any other character closes with itself, e.g. '!'
    // in Q'!it's!'.
    switch (X) {
        case '(': return ')';
        case '[': return ']';
        case '{': return '}';
        case '<': return '>';
        default: return X;
    }
}

// Strips one pair of matching single or double quotes: 'db.fdb' gives db.fdb. A lone quote
// character, or quotes that do not match, come back as they are.
std::string Unquoted(const std::string& Token) {
    if (Token.size() >= 2 && (Token.front() == '"' || Token.front() == '\'') && Token.back() == Token.front())
        return Token.substr(1, Token.size() - 2);
    return Token;
}

// Never returns, so callers can use it as the last step of a branch. The prefix is added to every
// message.
[[noreturn]] void ParseError(const std::string& Text) { throw Exception("Parse script error.\r\n" + Text); }

struct TKeyword {
    const char* Word;
    uint8_t Code;
};

// Statement kinds by first word, matched regardless of case. DELETE, MERGE and UPDATE all give
// sskDML, REVOKE shares sskGrant, and Classify refines EXECUTE, SET, BATCH, CREATE and DROP
// further. A first word not in the table, such as SELECT, gives sskOther.
constexpr std::array<TKeyword, 23> StatementKeywords{{
    {"ALTER", sskAlter},       {"BATCH", sskBatch},         {"CREATE", sskCreate},       {"COMMIT", sskCommit},
    {"COMMENT", sskCommentOn}, {"CONNECT", sskConnect},     {"DROP", sskDrop},           {"DECLARE", sskDeclare},
    {"DESCRIBE", sskDescribe}, {"DELETE", sskDML},          {"DISCONNECT", sskDisconnect}, {"EXECUTE", sskExecute},
    {"GRANT", sskGrant},       {"INSERT", sskInsert},       {"INPUT", sskInput},         {"MERGE", sskDML},
    {"RECREATE", sskRecreate}, {"ROLLBACK", sskRollback},   {"RECONNECT", sskReconnect}, {"REVOKE", sskGrant},
    {"REINSERT", sskReinsert}, {"SET", sskSet},             {"UPDATE", sskDML},
}};

// FIELD is another spelling of COLUMN. The words are all distinct, so the order of the table does
// not change any result.
constexpr std::array<TKeyword, 17> ObjectKeywords{{
    {"CONSTRAINT", sotConstraint}, {"COLUMN", sotColumn},       {"DATABASE", sotDatabase}, {"DOMAIN", sotDomain},
    {"EXCEPTION", sotException},   {"FIELD", sotColumn},        {"FUNCTION", sotFunction}, {"FILTER", sotFilter},
    {"GENERATOR", sotGenerator},   {"INDEX", sotIndex},         {"PROCEDURE", sotProcedure}, {"PARAMETER", sotParameter},
    {"ROLE", sotRole},             {"TABLE", sotTable},         {"TRIGGER", sotTrigger},   {"USER", sotUser},
    {"VIEW", sotView},
}};

// A linear scan that returns the code of the first match, or Default when no entry matches.
template <size_t N>
uint8_t Lookup(const std::array<TKeyword, N>& Table, std::string_view Word, uint8_t Default) {
    for (const TKeyword& k : Table)
        if (SameWord(Word, k.Word)) return k.Code;
    return Default;
}

// Orders by line, then by position; equal positions are not before each other.
bool Before(TScriptPosition A, TScriptPosition B) { return A.Line < B.Line || (A.Line == B.Line && A.Pos < B.Pos); }

} // namespace

// Copies the text from Start to End, both inclusive and 1-based. For "abcdef" with Start.Pos 3 and
// End.Pos 5 on one line, from is 2 and to is 5, which gives "cde". Lines past the list's end are
// not read.
TStringList ScriptText(const TStringList& Lines, TScriptPosition Start, TScriptPosition End) {
    TStringList result;
    for (int32_t line = Start.Line; line <= End.Line && line < Lines.Count(); ++line) {
        const std::string& s = Lines[line];
        // The 1-based Start.Pos becomes a 0-based index. End.Pos, used as an exclusive 0-based
        // end, still takes in the character at End.Pos.
        const size_t from = line == Start.Line ? static_cast<size_t>(Start.Pos - 1) : 0;
        const size_t to = line == End.Line ? static_cast<size_t>(End.Pos) : s.size();
        // An empty range, such as End.Pos 0, still adds an empty line, so the result keeps one
        // line for each script line.
        const int added = result.Add(from < to && from < s.size() ? s.substr(from, to - from) : std::string());
        // A literal or comment that spans lines keeps the breaks the script has.
        if (line < End.Line) result.SetLineBreak(added, Lines.LineBreak(line));
    }
    return result;
}

// Compares case-insensitively by upper-casing the script's characters. It is false when Pos is
// below 1 or the keyword would run past the end of the line. What follows the match is left to
// StandsAlone.
bool TpFIBScriptParser::StartsAt(int Line, int Pos, std::string_view Keyword) const {
    const std::string& s = (*FLines)[Line];
    if (Pos < 1 || static_cast<size_t>(Pos - 1) + Keyword.size() > s.size()) return false;
    for (size_t i = 0; i < Keyword.size(); ++i)
        if (Upper(s[static_cast<size_t>(Pos - 1) + i]) != Keyword[i]) return false;
    return true;
}

// A keyword or terminator of Length characters at Pos stands alone when the line ends after it or
// a delimiter follows.
bool TpFIBScriptParser::StandsAlone(int Line, int Pos, size_t Length) const {
    const std::string& s = (*FLines)[Line];
    const size_t after = static_cast<size_t>(Pos - 1) + Length;
    // after is the 0-based index of the character that follows. For "SET TERM" at Pos 1 with
    // length 3, after is 3 and s[3] is a blank.
    return after >= s.size() || IsKeywordDelimiter(s[after]);
}

// Keywords (given in upper case) match in either case.
bool TpFIBScriptParser::MatchKeyword(std::string_view Keyword, int Line, int Pos) const {
    const std::string& s = (*FLines)[Line];
    // An empty keyword asks whether the character at Pos is itself a delimiter; ParseLine uses
    // this to step over stray delimiters between statements.
    if (Keyword.empty()) return Pos >= 1 && static_cast<size_t>(Pos) <= s.size() && IsKeywordDelimiter(s[Pos - 1]);
    return StartsAt(Line, Pos, Keyword) && StandsAlone(Line, Pos, Keyword.size());
}

// Terminators match byte for byte, as isql compares them: under SET TERM GO a "go" is none.
bool TpFIBScriptParser::MatchTerminator(std::string_view Terminator, int Line, int Pos) const {
    // Near the end of a line substr returns fewer characters, so the comparison fails instead of
    // reading past the line.
    const std::string& s = (*FLines)[Line];
    return Pos >= 1 && static_cast<size_t>(Pos - 1) <= s.size() &&
           std::string_view(s).substr(static_cast<size_t>(Pos - 1), Terminator.size()) == Terminator &&
           StandsAlone(Line, Pos, Terminator.size());
}

// True when the 0-based Pos is at or past the end of its line and every later line is empty, i.e.
// nothing but line breaks is left in the text.
bool TpFIBScriptParser::EndsText(int Line, size_t Pos) const {
    if (Pos < (*FLines)[Line].size()) return false;
    for (int line = Line + 1; line < FLines->Count(); ++line)
        if (!(*FLines)[line].empty()) return false;
    return true;
}

bool TpFIBScriptParser::CharAt(int& Line, int& Pos, TScriptPosition Limit, char& C, char& Next) const {
    // Each new line is read from Pos 1.
    for (; Line < FLines->Count() && !Before(Limit, {Pos, Line}); ++Line, Pos = 1) {
        const std::string& s = (*FLines)[Line];
        if (static_cast<size_t>(Pos) <= s.size()) {
            C = s[Pos - 1];
            Next = static_cast<size_t>(Pos) < s.size() ? s[Pos] : '\0';
            return true;
        }
    }
    return false;
}

// Skips blanks and comments and returns the next token that starts no later than Limit: Pos is its
// first character and After the position just past it. It returns nullopt when only blanks and
// comments are left.
std::optional<TpFIBScriptParser::TToken> TpFIBScriptParser::NextToken(TScriptPosition From,
                                                                      TScriptPosition Limit) const {
    int line = From.Line;
    int pos = From.Pos;
    bool inComment = false;
    char c = '\0';
    char next = '\0';
    while (CharAt(line, pos, Limit, c, next)) {
        const std::string& s = (*FLines)[line];
        if (inComment) {
            if (c == '*' && next == '/') {
                inComment = false;
                ++pos;
            }
            ++pos;
        } else if (IsScriptBlank(c)) {
            ++pos;
        } else if (c == '/' && next == '*') {
            inComment = true;
            pos += 2;
        } else if (c == '-' && next == '-') {
            // A line comment jumps past the line's end, and CharAt then moves on to the next line.
            pos = static_cast<int>(s.size()) + 1;
        } else {
            TToken token;
            token.Pos = {pos, line};
            if (c == '"' || c == '\'') {
                // A quoted token may go on over the next lines (the text joins them with LF), but
                // never past the statement's end: a word that took in a literal's opening quote
                // (S='a ') leaves the closing one to open a token here, which ends with the
                // statement. Only a statement that the end of the text closes is left unended.
                size_t from = static_cast<size_t>(pos);
                token.Text = std::string(1, c);
                for (;;) {
                    const std::string& l = (*FLines)[line];
                    // Limit.Pos, used as an exclusive 0-based end, still takes in the statement's
                    // last character.
                    const size_t end = line == Limit.Line ? std::min(static_cast<size_t>(Limit.Pos), l.size()) : l.size();
                    const size_t close = l.find(c, from);
                    if (close < end) {
                        token.Text += l.substr(from, close + 1 - from);
                        token.After = {static_cast<int32_t>(close) + 2, line};
                        return token;
                    }
                    // When Limit cuts the line before from, from is clamped so that substr gets a
                    // valid start.
                    from = std::min(from, end);
                    token.Text += l.substr(from, end - from);
                    // On the statement's last line the token stops at the limit, unless everything
                    // after it is empty text.
                    if (line == Limit.Line && !EndsText(line, end)) {
                        token.After = {static_cast<int32_t>(end) + 1, line};
                        return token;
                    }
                    token.Text += "\n";
                    // The error reports the token's start as a 1-based script line, counting the
                    // lines that DropDone removed.
                    if (++line >= FLines->Count())
                        throw Exception("Can't find end token\r\nLine :" + std::to_string(FLineBase + token.Pos.Line + 1) +
                                        " Pos:" + std::to_string(token.Pos.Pos));
                    from = 0;
                }
            }
            // For '(', ',' and ';' the loop below is skipped, so the token is that single
            // character: "T(ID" gives "T" and then "(".
            size_t end = static_cast<size_t>(pos);  // 0-based index after the token
            if (c != '(' && c != ',' && c != ';') {
                // The Limit.Pos of the last line is used as an exclusive 0-based end, so the
                // statement's last character stays in the word.
                const size_t limit = line == Limit.Line ? static_cast<size_t>(Limit.Pos) : s.size();
                while (end < limit && !IsScriptBlank(s[end]) && s[end] != '(' && s[end] != ',' && s[end] != ';' &&
                       s[end] != '^' && !(s[end] == '-' && end + 1 < s.size() && s[end + 1] == '-') &&
                       !(s[end] == '/' && end + 1 < s.size() && s[end + 1] == '*'))
                    ++end;
            }
            token.Text = s.substr(static_cast<size_t>(pos - 1), end - static_cast<size_t>(pos - 1));
            token.After = {static_cast<int32_t>(end) + 1, line};
            return token;
        }
    }
    return std::nullopt;
}

// Collects up to Count tokens of the statement in order; fewer come back when the statement runs
// out of tokens.
std::vector<TpFIBScriptParser::TToken> TpFIBScriptParser::Tokens(const TStatementDesc& Statement,
                                                                 size_t Count) const {
    std::vector<TToken> tokens;
    TScriptPosition at = Statement.StartPos;
    while (tokens.size() < Count) {
        std::optional<TToken> token = NextToken(at, Statement.EndPos);
        if (!token) break;
        at = token->After;
        tokens.push_back(std::move(*token));
    }
    return tokens;
}

// Sets Kind, ObjectType and ObjectName from the first words. CONNECT and CREATE DATABASE also
// record the database name that later COMMIT, ROLLBACK, DISCONNECT and DROP DATABASE statements
// are given. Example: for "create or alter procedure P", word(1) "or" is not a type, so the search
// below finds PROCEDURE and the name P.
void TpFIBScriptParser::Classify(TStatementDesc& S) {
    // Enough words for every rule below; FindObjectType-style searches read further on demand.
    std::vector<TToken> t = Tokens(S, 6);
    const auto word = [&](size_t i) { return i < t.size() ? t[i].Text : std::string(); };
    // The first word decides the kind; a statement that has no tokens is sskOther.
    S.Kind = t.empty() ? sskOther : Lookup(StatementKeywords, t[0].Text, sskOther);
    S.ObjectType = sotNone;
    S.ObjectName.clear();
    switch (S.Kind) {
        // CONNECT 'x.fdb' gives the name x.fdb without its quotes.
        case sskConnect:
            S.ObjectType = sotDatabase;
            S.ObjectName = Unquoted(word(1));
            FDatabaseName = S.ObjectName;
            FHasConnect = true;
            break;
        // These statements name the database last connected or created; the name is empty before
        // any CONNECT.
        case sskDisconnect:
        case sskReconnect:
        case sskCommit:
        case sskRollback:
            S.ObjectType = sotDatabase;
            S.ObjectName = FDatabaseName;
            break;
        case sskCreate:
        case sskAlter:
        case sskRecreate:
        case sskDrop: {
            // The usual form: in CREATE TABLE T, word(1) is the type and word(2) the name.
            S.ObjectType = Lookup(ObjectKeywords, word(1), sotNone);
            size_t typeAt = 1;
            if (S.ObjectType == sotNone) {
                // CREATE OR ALTER PROCEDURE, CREATE UNIQUE INDEX: the first word that names a type.
                t = Tokens(S, 2);
                for (std::optional<TToken> token = t.size() == 2 ? NextToken(t[1].After, S.EndPos) : std::nullopt;
                     token; token = NextToken(token->After, S.EndPos)) {
                    t.push_back(*token);
                    if (uint8_t type = Lookup(ObjectKeywords, token->Text, sotNone)) {
                        S.ObjectType = type;
                        typeAt = t.size() - 1;
                        if (std::optional<TToken> name = NextToken(token->After, S.EndPos)) t.push_back(*name);
                        break;
                    }
                }
            }
            // For CREATE UNIQUE INDEX IX, t is CREATE, UNIQUE, INDEX, IX, typeAt is 2, and the
            // name is IX. The name is empty when the statement ends right after the type word.
            S.ObjectName = S.ObjectType == sotNone ? std::string() : word(typeAt + 1);
            // CREATE DATABASE counts as a connect, so later statements are given its name.
            if (S.ObjectType == sotDatabase && S.Kind == sskCreate) {
                S.Kind = sskCreateDatabase;
                S.ObjectName = Unquoted(S.ObjectName);
                FDatabaseName = S.ObjectName;
                FHasConnect = true;
            } else if (S.ObjectType == sotDatabase && S.Kind == sskDrop) {
                S.Kind = sskDropDatabase;
                S.ObjectName = FDatabaseName;
            }
            break;
        }
        case sskExecute:
            // EXECUTE counts as DML. An EXECUTE BLOCK is also marked, so that ClassifyStatement
            // checks its body.
            S.Kind = sskDML;
            if (SameWord(word(1), "BLOCK")) S.ObjectType = sotExecuteBlock;
            break;
        case sskSet:
            // SET GENERATOR G TO 5 names G (word 2); SET STATISTICS INDEX IX names IX (word 3).
            // Any other SET keeps the kind sskSet.
            if (SameWord(word(1), "GENERATOR")) {
                S.Kind = sskSetGenerator;
                S.ObjectType = sotGenerator;
                S.ObjectName = word(2);
            } else if (SameWord(word(1), "STATISTICS")) {
                S.Kind = sskSetStatistics;
                S.ObjectType = sotIndex;
                S.ObjectName = word(3);
            }
            break;
        case sskDescribe:
            S.ObjectType = Lookup(ObjectKeywords, word(1), sotNone);
            S.ObjectName = word(2);
            // DESCRIBE FIELD name TABLE owner 'text'
            if (S.ObjectType == sotColumn || S.ObjectType == sotParameter) S.ObjectName = word(4) + "." + word(2);
            break;
        case sskCommentOn:
            // In COMMENT ON TABLE T IS ..., word(1) is ON, so the type is word(2) and the name
            // word(3).
            S.ObjectType = Lookup(ObjectKeywords, word(2), sotNone);
            S.ObjectName = word(3);
            break;
        case sskDeclare:
            // DECLARE EXTERNAL FUNCTION F names word 3; DECLARE FILTER F names word 2.
            if (SameWord(word(1), "EXTERNAL")) {
                S.ObjectType = sotFunction;
                S.ObjectName = word(3);
            } else if (SameWord(word(1), "FILTER")) {
                S.ObjectType = sotFilter;
                S.ObjectName = word(2);
            }
            break;
        case sskGrant: {
            // The object after ON: GRANT SELECT ON [TABLE] T TO ...
            std::optional<TToken> token = NextToken(S.StartPos, S.EndPos);
            while (token && !SameWord(token->Text, "ON")) token = NextToken(token->After, S.EndPos);
            std::optional<TToken> object = token ? NextToken(token->After, S.EndPos) : std::nullopt;
            if (object) {
                S.ObjectType = Lookup(ObjectKeywords, object->Text, sotNone);
                // When no type word follows ON, the token after ON is itself the name: GRANT
                // SELECT ON T TO U names T.
                if (S.ObjectType != sotNone) object = NextToken(object->After, S.EndPos);
                if (object) S.ObjectName = object->Text;
            }
            break;
        }
        case sskBatch:
            // BATCH followed by any word other than START or EXECUTE is classed as comment-like.
            S.Kind = SameWord(word(1), "START")     ? sskBatchStart
                     : SameWord(word(1), "EXECUTE") ? sskBatchExecute
                                                    : sskCommentLike;
            break;
        case sskInput:
            // INPUT 'file.sql' keeps the file name without its quotes.
            S.ObjectName = Unquoted(word(1));
            break;
        default:
            break;
    }
}

// Scans the statement from FResumePos to its end, skipping comments, strings, quoted names and Q
// literals. BEGIN and CASE count up and END counts down, and the result is true as soon as the
// depth returns to 0. FInBody, FSawAs and FDepth keep their values across calls for one statement.
// Example: "CREATE PROCEDURE P AS BEGIN X=1;" leaves depth 1 and returns false; at the ';' after
// END the scan resumes and returns true.
bool TpFIBScriptParser::BodyBalanced(const TStatementDesc& S) {
    int line = FResumePos.Line;
    int pos = FResumePos.Pos;
    enum class TSkip : uint8_t { None, Comment, String, Name, Alternative } skip = TSkip::None;
    char closer = '\0';
    char c = '\0';
    char next = '\0';
    while (CharAt(line, pos, S.EndPos, c, next)) {
        const std::string& s = (*FLines)[line];
        if (skip != TSkip::None) {
            if (skip == TSkip::Comment && c == '*' && next == '/') {
                skip = TSkip::None;
                ++pos;
            } else if ((skip == TSkip::String && c == '\'') || (skip == TSkip::Name && c == '"')) {
                // A doubled quote inside a literal closes it and at once opens it again, so the
                // scan stays in step.
                skip = TSkip::None;
            } else if (skip == TSkip::Alternative && c == closer && next == '\'') {
                skip = TSkip::None;
                ++pos;
            }
            ++pos;
            continue;
        }
        if (c == '/' && next == '*') {
            skip = TSkip::Comment;
            pos += 2;
        } else if (c == '-' && next == '-') {
            pos = static_cast<int>(s.size()) + 1;
        } else if (c == '\'') {
            skip = TSkip::String;
            ++pos;
        } else if ((c == 'Q' || c == 'q') && next == '\'' && static_cast<size_t>(pos) + 1 < s.size() &&
                   (pos == 1 || !IsWordChar(s[pos - 2]))) {
            skip = TSkip::Alternative;
            closer = AlternativeCloser(s[pos + 1]);
            pos += 3;
        } else if (c == '"') {
            skip = TSkip::Name;
            ++pos;
        } else if (IsWordChar(c)) {
            size_t end = static_cast<size_t>(pos);
            while (end < s.size() && IsWordChar(s[end])) ++end;
            const std::string_view word(s.data() + pos - 1, end - static_cast<size_t>(pos - 1));
            pos = static_cast<int>(end) + 1;
            if (SameWord(word, "AS")) {
                FSawAs = true;
            } else if (SameWord(word, "BEGIN")) {
                FInBody = true;
                ++FDepth;
            } else if (FInBody && SameWord(word, "CASE")) {
                ++FDepth;
            } else if (FInBody && SameWord(word, "END")) {
                if (--FDepth == 0) return true;
            }
        } else {
            ++pos;
        }
    }
    // The body goes on after this terminator: the next one resumes here.
    FResumePos = {pos, line};
    // When the body did not close, true means that neither AS nor BEGIN was seen, so there is no
    // body to wait for.
    return !FInBody && !FSawAs;
}

// Classify runs once per statement; a statement resumed at a later terminator keeps its kind and
// its body counters. It returns false while a body under ";" is still open, so EndStatement keeps
// the statement going. Under another terminator, or for DROP, the terminator always ends the
// statement.
bool TpFIBScriptParser::ClassifyStatement(TStatementDesc& Statement, bool TerminatorIsSemicolon) {
    if (!FResumeActive) {
        Classify(Statement);
        FResumePos = Statement.StartPos;
        FInBody = false;
        FSawAs = false;
        FDepth = 0;
    }
    const bool hasBody = Statement.ObjectType == sotProcedure || Statement.ObjectType == sotTrigger ||
                         Statement.ObjectType == sotExecuteBlock;
    if (!TerminatorIsSemicolon || !hasBody || Statement.Kind == sskDrop) return true;
    FResumeActive = true;
    if (!BodyBalanced(Statement)) return false;
    FResumeActive = false;
    return true;
}

// Records the innermost open directive and whether the statement begins in that directive's ELSE
// branch; an ElsePos.Pos other than 0 means $ELSE was seen. Clearing FResumeActive makes the new
// statement be classified afresh.
void TpFIBScriptParser::StartStatement(int Line, int Pos, uint8_t Kind) {
    TStatementDesc desc;
    desc.StartPos = {Pos, Line};
    desc.Kind = Kind;
    desc.Directive = FOpenDirective;
    desc.InElse = FOpenDirective >= 0 && (*FDirectives)[static_cast<size_t>(FOpenDirective)].ElsePos.Pos != 0;
    FStatements->push_back(std::move(desc));
    FResumeActive = false;
}

// The line is given as a 1-based script line, counting the lines that DropDone removed.
void TpFIBScriptParser::DirectiveError(const std::string& Text, int Line) const {
    ParseError("Can't resolve directive  \"" + Text + "\"\r\nLine " + std::to_string(FLineBase + Line + 1));
}

// Called with the terminator's position. For "SELECT 1;" the ';' is at Pos 9, so EndPos becomes
// Pos 8 on that line. A terminator at Pos 1 ends the statement at the last character of the
// nearest non-empty earlier line, but never before the start line.
bool TpFIBScriptParser::EndStatement(int Line, int Pos) {
    const TStringList& lines = *FLines;
    TStatementDesc& s = FStatements->back();
    if (Pos > 1) {
        s.EndPos = {Pos - 1, Line};
    } else {
        int l = Line - 1;
        while (l > s.StartPos.Line && lines[l].empty()) --l;
        s.EndPos = {static_cast<int32_t>(lines[l].size()), l};
    }
    // Comment-like statements are not classified. Only the ";" terminator needs the body check.
    if (s.Kind != sskCommentLike && !ClassifyStatement(s, FTerminator == ";")) {
        // Pos 0 marks the end as not yet known, and DropDone's shift leaves such positions alone.
        s.EndPos.Pos = 0;
        return false;
    }
    // FHasDML and FHasOther record which kinds of statements the script holds.
    if (s.Kind == sskDML) FHasDML = true;
    if (s.Kind == sskOther || s.Kind == sskCommentLike) FHasOther = true;
    return true;
}

// Parses the whole script in one go. Terminator goes in as the starting terminator and comes back
// as the one in force at the end, after any SET TERM.
void TpFIBScriptParser::ParseScript(const TStringList& Lines, std::string& Terminator, bool CloseLast,
                                    TDirectivesMap& Directives, TScriptMap& Statements) {
    BeginParse(Lines, Terminator, Directives, Statements);
    ContinueParse();
    FinishParse(CloseLast);
    Terminator = FTerminator;
}

// Keeps pointers to Lines, Directives and Statements, so all three must outlive ContinueParse,
// FinishParse and DropDone. An empty terminator means ";".
void TpFIBScriptParser::BeginParse(const TStringList& Lines, const std::string& Terminator,
                                   TDirectivesMap& Directives, TScriptMap& Statements) {
    FLines = &Lines;
    FDirectives = &Directives;
    FStatements = &Statements;
    Directives.clear();
    Statements.clear();
    FHasConnect = FHasDML = FHasOther = false;
    FUnfinishedStart.reset();
    FOpenDirective = -1;
    FResumeActive = false;
    FTerminator = Terminator.empty() ? ";" : Terminator;
    FState = TState::Between;
    FSub = TSub::Normal;
    FCloser = '\0';
    FSetArmed = FCollecting = false;
    FNewTerminator.clear();
    FNextLine = 0;
    FLineBase = 0;
}

// Resumes at FNextLine, so a later call parses only the lines not yet seen.
void TpFIBScriptParser::ContinueParse() {
    for (; FNextLine < FLines->Count(); ++FNextLine) ParseLine(FNextLine);
}

// State left by the previous line (an open comment, string, quoted name, Q literal, $IF condition
// or brace) is handled first. Each branch either consumes its construct or breaks out of the loop
// when the construct goes on to the next line.
void TpFIBScriptParser::ParseLine(int Line) {
    TDirectivesMap& Directives = *FDirectives;
    TScriptMap& Statements = *FStatements;
    const std::string& s = (*FLines)[Line];
    const int len = static_cast<int>(s.size());
    int p = 1;
    while (p <= len) {
        const char c = s[p - 1];
        const char next = p < len ? s[p] : '\0';
        if (FSub == TSub::Comment) {
            const size_t close = s.find("*/", static_cast<size_t>(p - 1));
            if (close == std::string::npos) break;
            p = static_cast<int>(close) + 3;
            FSub = TSub::Normal;
            continue;
        }
        // close+2 is the 1-based position after the closing quote. A doubled quote closes here and
        // opens again on the next step.
        if (FSub == TSub::String || FSub == TSub::Name) {
            const size_t close = s.find(FSub == TSub::String ? '\'' : '"', static_cast<size_t>(p - 1));
            if (close == std::string::npos) break;
            p = static_cast<int>(close) + 2;
            FSub = TSub::Normal;
            continue;
        }
        // Read one character at a time, because the closer counts only when a quote follows it.
        if (FSub == TSub::Alternative) {
            if (c == FCloser && next == '\'') {
                p += 2;
                FSub = TSub::Normal;
            } else {
                ++p;
            }
            continue;
        }
        // The rest of a {$IF up to '}' is its condition; ConditionEnd is the 1-based position of
        // the '}'.
        if (FSub == TSub::Condition) {
            const size_t close = s.find('}', static_cast<size_t>(p - 1));
            if (close == std::string::npos) break;
            Directives[static_cast<size_t>(FOpenDirective)].ConditionEnd = {static_cast<int32_t>(close) + 1, Line};
            p = static_cast<int>(close) + 2;
            FSub = TSub::Normal;
            continue;
        }
        // A statement opened by '{' ends at the next '}', which its EndPos includes.
        if (FState == TState::Brace) {
            const size_t close = s.find('}', static_cast<size_t>(p - 1));
            if (close == std::string::npos) break;
            Statements.back().EndPos = {static_cast<int32_t>(close) + 1, Line};
            if (Statements.back().Kind == sskCommentLike) FHasOther = true;
            p = static_cast<int>(close) + 2;
            FState = TState::Between;
            continue;
        }
        if (FState == TState::Between) {
            if (IsScriptBlank(c)) {
                ++p;
            } else if (c == '/' && next == '*') {
                FSub = TSub::Comment;
                p += 2;
            } else if (c == '-' && next == '-') {
                // A line comment between statements ends the work on this line.
                break;
            } else if (c == '{') {
                if (StartsAt(Line, p, "{$ELSE")) {
                    // $ELSE or $ENDIF with no open $IF block is an error.
                    if (FOpenDirective < 0) DirectiveError("{$ELSE", Line);
                    Directives[static_cast<size_t>(FOpenDirective)].ElsePos = {p, Line};
                    p += 6;
                } else if (StartsAt(Line, p, "{$ENDIF")) {
                    if (FOpenDirective < 0) DirectiveError("{$ENDIF", Line);
                    TDirectiveDesc& d = Directives[static_cast<size_t>(FOpenDirective)];
                    d.EndIfPos = {p, Line};
                    // Closing a block makes its parent the innermost open one again (-1 when none
                    // is left).
                    FOpenDirective = d.Parent;
                    p += 7;
                } else if (StartsAt(Line, p, "{$IF")) {
                    // Blocks are stored in order of opening and point to their parent by index;
                    // FOpenDirective is the innermost open one, or -1.
                    TDirectiveDesc d;
                    d.StartPos = {p, Line};
                    d.Parent = FOpenDirective;
                    d.ParentInElse =
                        FOpenDirective >= 0 && Directives[static_cast<size_t>(FOpenDirective)].ElsePos.Pos != 0;
                    Directives.push_back(d);
                    FOpenDirective = static_cast<int32_t>(Directives.size()) - 1;
                    FSub = TSub::Condition;
                    p += 4;
                } else {
                    // Any other '{' opens a statement that runs to the next '}': a directive when
                    // '$' follows, else a comment-like one.
                    StartStatement(Line, p, next == '$' ? sskDirective : sskCommentLike);
                    FState = TState::Brace;
                    ++p;
                }
            } else if ((c == '/' || c == '-')) {
                StartStatement(Line, p, sskCommentLike);
                FState = TState::Statement;
                ++p;
            } else if ((c == 'S' || c == 's') && MatchKeyword("SET", Line, p)) {
                StartStatement(Line, p, sskSet);
                FState = TState::Statement;
                FSetArmed = true;
                p += 3;
            } else if (MatchTerminator(FTerminator, Line, p)) {
                p += static_cast<int>(FTerminator.size());
            } else if (MatchKeyword("", Line, p)) {
                ++p;
            } else {
                // Any other character starts a statement here; p is not moved, so the statement
                // branch reads that character next.
                StartStatement(Line, p, sskOther);
                FState = TState::Statement;
            }
            continue;
        }
        // Inside a statement.
        if (IsScriptBlank(c)) {
            ++p;
            continue;
        }
        // Only the first word after SET is tested for TERM.
        if (FSetArmed) {
            FSetArmed = false;
            if (MatchKeyword("TERM", Line, p)) {
                // The characters up to the old terminator make the new one: "SET TERM ^ ;"
                // collects "^". Blanks are skipped, so they never become part of it.
                FCollecting = true;
                FNewTerminator.clear();
                p += 4;
                continue;
            }
        }
        if (c == '/' && next == '*') {
            FSub = TSub::Comment;
            p += 2;
        } else if (c == '-' && next == '-') {
            break;
        } else if (c == '\'') {
            FSub = TSub::String;
            ++p;
        } else if (c == '"') {
            FSub = TSub::Name;
            ++p;
        } else if ((c == 'Q' || c == 'q') && next == '\'' && p + 2 <= len && (p == 1 || !IsWordChar(s[p - 2]))) {
            FCloser = AlternativeCloser(s[p + 1]);
            FSub = TSub::Alternative;
            p += 3;
        } else if (c == '{') {
            ParseError(" Unexpected symbol \"{\"\r\nLine :" + std::to_string(FLineBase + Line + 1) +
                       " Pos:" + std::to_string(p));
        } else if (FCollecting) {
            // The old terminator ends the collection only once at least one character has been
            // collected.
            if (!FNewTerminator.empty() && MatchTerminator(FTerminator, Line, p)) {
                p += static_cast<int>(FTerminator.size());
                FTerminator = FNewTerminator;
                FCollecting = false;
                // The SET TERM statement itself is not kept.
                Statements.pop_back();
                FState = TState::Between;
            } else {
                FNewTerminator += c;
                ++p;
            }
        } else if (MatchTerminator(FTerminator, Line, p)) {
            // When EndStatement returns false the statement stays open, and the terminator becomes
            // part of its body.
            if (EndStatement(Line, p)) FState = TState::Between;
            p += static_cast<int>(FTerminator.size());
        } else {
            ++p;
        }
    }
}

// An unended last statement is dropped while SET TERM is still collecting or when CloseLast is
// false; FUnfinishedStart keeps the start of a dropped ordinary statement. Otherwise it ends at
// the last character of the last non-empty line, and then any $IF block still open is an error
// that gives the count.
void TpFIBScriptParser::FinishParse(bool CloseLast) {
    const TStringList& lines = *FLines;
    TScriptMap& statements = *FStatements;
    if (FState != TState::Between) {
        TStatementDesc& last = statements.back();
        if (FCollecting || !CloseLast) {
            if (!FCollecting) FUnfinishedStart = last.StartPos;
            statements.pop_back();
        } else {
            int l = lines.Count() - 1;
            while (l > last.StartPos.Line && lines[l].empty()) --l;
            last.EndPos = {static_cast<int32_t>(lines[l].size()), l};
            if (FState == TState::Statement && last.Kind != sskCommentLike) {
                // Clearing FResumeActive makes Classify run again from the start. The body check's
                // result is ignored, and the flag is cleared once more in case that check left it
                // set.
                FResumeActive = false;
                ClassifyStatement(last, FTerminator == ";");
                FResumeActive = false;
                if (last.Kind == sskDML) FHasDML = true;
                if (last.Kind == sskOther) FHasOther = true;
            }
        }
        FState = TState::Between;
    }
    int open = 0;
    // Counts the open blocks by walking the parents up from the innermost one.
    for (int32_t d = FOpenDirective; d >= 0; d = (*FDirectives)[static_cast<size_t>(d)].Parent) ++open;
    if (open > 0) ParseError("$ENDIF skipped " + std::to_string(open) + " times");
}

// While the parser is not between statements, the last record is still open and is not counted.
size_t TpFIBScriptParser::CompleteCount() const {
    const size_t count = FStatements->size();
    return FState != TState::Between && count > 0 ? count - 1 : count;
}

size_t TpFIBScriptParser::ReadyCount() const {
    const TScriptMap& statements = *FStatements;
    size_t ready = CompleteCount();
    if (FOpenDirective >= 0) {
        int32_t outer = FOpenDirective;
        while ((*FDirectives)[static_cast<size_t>(outer)].Parent >= 0)
            outer = (*FDirectives)[static_cast<size_t>(outer)].Parent;
        const TScriptPosition blockStart = (*FDirectives)[static_cast<size_t>(outer)].StartPos;
        size_t before = 0;
        while (before < ready && Before(statements[before].StartPos, blockStart)) ++before;
        ready = before;
    }
    return ready;
}

void TpFIBScriptParser::DropDone(TStringList& Lines, size_t Done) {
    TScriptMap& statements = *FStatements;
    TDirectivesMap& directives = *FDirectives;
    statements.erase(statements.begin(), statements.begin() + static_cast<std::ptrdiff_t>(std::min(Done, statements.size())));
    // Without an open block, no statement left refers to a directive (a directive opens and
    // closes between statements only). With one, the blocks closed before the outermost open
    // one go, unless a statement left still lies in them: a script whose every block opens on
    // the line that closes the one before always has a block open.
    if (FOpenDirective < 0) {
        directives.clear();
    } else {
        const auto outermost = [&](int32_t D) {
            while (directives[static_cast<size_t>(D)].Parent >= 0) D = directives[static_cast<size_t>(D)].Parent;
            return D;
        };
        // cut is the smallest outermost block index among the open block and the blocks of the
        // statements left; every entry before it goes.
        int32_t cut = outermost(FOpenDirective);
        for (const TStatementDesc& s : statements)
            if (s.Directive >= 0) cut = std::min(cut, outermost(s.Directive));
        // Parent and Directive indices move down by cut; -1 stays -1.
        if (cut > 0) {
            directives.erase(directives.begin(), directives.begin() + cut);
            for (TDirectiveDesc& d : directives)
                if (d.Parent >= 0) d.Parent -= cut;
            for (TStatementDesc& s : statements)
                if (s.Directive >= 0) s.Directive -= cut;
            FOpenDirective -= cut;
        }
    }
    // FNextLine bounds the cut, so lines not yet parsed are never deleted.
    int keep = FNextLine;
    if (!statements.empty()) keep = std::min(keep, statements.front().StartPos.Line);
    if (!directives.empty()) keep = std::min(keep, directives.front().StartPos.Line);
    if (keep <= 0) return;
    Lines.DeleteRange(0, keep);
    // Positions with Pos 0 are not set (an open statement's end, a block without $ELSE) and stay
    // as they are.
    const auto move = [keep](TScriptPosition& P) {
        if (P.Pos != 0) P.Line -= keep;
    };
    for (TStatementDesc& s : statements) {
        move(s.StartPos);
        move(s.EndPos);
    }
    for (TDirectiveDesc& d : directives) {
        move(d.StartPos);
        move(d.ConditionEnd);
        move(d.ElsePos);
        move(d.EndIfPos);
    }
    // FResumePos is shifted only while a body scan is still waiting for its next terminator.
    if (FResumeActive) move(FResumePos);
    FNextLine -= keep;
    FLineBase += keep;
}

} // namespace qnl
