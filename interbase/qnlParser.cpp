/*
 * Turns SQL script text into tokens and records the dependencies between the database objects it
 * describes. TResWordList maps upper-cased keywords to token codes through its own open-addressed
 * hash index, and it also names each token for messages. TCustomParser loads the text through
 * LoadSource, ParseScript or ParseFile. NextToken then skips blanks and runs the ScanToken and
 * AfterScan hooks, which set Token, TokenText, ValueText and IntValue; errors are kept in
 * MsgManager, and the first one also goes to DoError. TCustomSQLParser adds the statement
 * terminator, "||" and SQL comments, and it resolves column references against a stack of
 * TParseContext entries, holding back those met before a context's relations are known until
 * MakeResolvable. AfterParse then links indices, constraints, keys, grants and users across the
 * whole object list.
 */
#include "interbase/qnlParser.h"

#include "platform/AppHooks.h"
#include "platform/Files.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <utility>

namespace qnl {

// Indexed by token code: InitKeywords registers entry i under code i, so this order must follow
// the token codes. Each name holds a character outside IdentChars, so no identifier can ever be
// looked up as one of them; they serve only as the names GetTokenName returns.
const std::array<const char*, FixedTokenCount> FixedTokenNames = {
    "<EOF>", "<Ident>", "<Float value>", "<String value>", "<Integer value>", "<(>", "<)>", "<,>",
    "<->",   "<+>",     "<*>",           "</>",            "<Terminator>",    "<;>", "<=>", "<.>",
    "<:>",   "<||>",    "\"<\"",         "\">\"",          "\"<=\"",          "\">=\"", "[<>]", "<==>",
    "<[>",   "<]>",     "<@>",           "\\",             "%",               "<&>"};

namespace {

// ASCII only and independent of the C locale, so bytes above 127 stay as they are.
char AsciiUpper(char C) { return (C >= 'a' && C <= 'z') ? static_cast<char>(C - 'a' + 'A') : C; }

bool IsDigit(char C) { return C >= '0' && C <= '9'; }

bool IsLetter(char C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z'); }

const std::string UnknownTokenName = "<?" "?" "?>";  // split so no trigraph is read

} // namespace

// ---- TResWordList ----

TResWordList::TResWordList() {
    // Sorted, with case ignored, so the list stays in alphabetical order regardless of case;
    // BuildNames relies on this to decide which word names a token.
    SetSorted(true);
    SetCaseSensitive(false);
    SetDuplicates(TDuplicates::dupIgnore);
}

// Keeps two stores in step: the sorted list, whose object pointer carries the token code for
// BuildNames, and the upper-cased hash index that Lookup reads. Any added word invalidates the
// cached name table.
void TResWordList::AddWord(const std::string& Word, TTokenCode Token) {
    int index = 0;
    if (Find(Word, index)) return;  // a word listed twice keeps its first entry
    // The code is widened to uintptr_t before the cast, so GetToken reads the same value back from
    // the pointer.
    AddObject(Word, reinterpret_cast<void*>(static_cast<uintptr_t>(Token)));
    InsertIndex(UpperCase(Word), Token);
    FNamesValid = false;
}

TTokenCode TResWordList::GetToken(int Index) const {
    return static_cast<TTokenCode>(reinterpret_cast<uintptr_t>(Objects(Index)));
}

// If two words share a token code, the one later in alphabetical order becomes its name; codes
// with no word read UnknownTokenName.
void TResWordList::BuildNames() const {
    for (auto& n : FNames) n = UnknownTokenName;
    for (int i = 0; i < Count(); ++i) FNames[GetToken(i)] = Strings(i);
    FNamesValid = true;
}

// The table is built lazily on first use after any AddWord or Clear, so adding many words costs
// one rebuild. Since this runs from const methods, FNames and FNamesValid must be mutable members.
const std::string& TResWordList::GetTokenName(TTokenCode Token) const {
    if (!FNamesValid) BuildNames();
    return FNames[Token];
}

size_t TResWordList::Hash(std::string_view S) {
    // Length and three characters tell the keywords apart well enough and cost little.
    if (S.empty()) return 0;
    const auto at = [&S](size_t i) { return static_cast<uint64_t>(static_cast<unsigned char>(S[i])); };
    uint64_t h = S.size() * 0x9E3779B97F4A7C15ull;
    // Keywords of equal length that share their first, middle and last characters always collide,
    // and only probing tells them apart; an empty string hashes to 0.
    h ^= at(0) | (at(S.size() / 2) << 8) | (at(S.size() - 1) << 16);
    h *= 0xBF58476D1CE4E5B9ull;
    return static_cast<size_t>(h ^ (h >> 31));
}

void TResWordList::InsertIndex(const std::string& UpperWord, TTokenCode Token) {
    // Grows before an insert would push the load past one half, so at least half the slots stay
    // empty and the probe loops here and in Lookup always reach an empty slot. Example: with 16
    // slots and 8 used, (8+1)*2 = 18 > 16, so the table doubles to 32.
    if ((FUsed + 1) * 2 > FSlots.size()) {
        // The old slots are swapped out and every occupied one is inserted again; a negative Code
        // marks an empty slot. Doubling keeps the slot count a power of two.
        std::vector<TSlot> old(FSlots.size() * 2);
        old.swap(FSlots);
        FUsed = 0;
        for (TSlot& s : old)
            if (s.Code >= 0) InsertIndex(s.Word, static_cast<TTokenCode>(s.Code));
    }
    // Masking in place of a modulo works only because the slot count is a power of two.
    const size_t mask = FSlots.size() - 1;
    // Linear probing, wrapping from the last slot back to slot 0.
    for (size_t i = Hash(UpperWord) & mask;; i = (i + 1) & mask) {
        if (FSlots[i].Code < 0) {
            FSlots[i] = {UpperWord, Token};
            ++FUsed;
            return;
        }
        // A word already indexed keeps its first code, as in AddWord.
        if (FSlots[i].Word == UpperWord) return;
    }
}

// UpperWord must already be upper-cased, as FilterKeyword makes it. Returns the token code, or -1
// as soon as probing meets an empty slot.
int TResWordList::Lookup(std::string_view UpperWord) const {
    const size_t mask = FSlots.size() - 1;
    for (size_t i = Hash(UpperWord) & mask;; i = (i + 1) & mask) {
        const TSlot& s = FSlots[i];
        if (s.Code < 0) return -1;
        if (s.Word == UpperWord) return s.Code;
    }
}

// Empties both stores but keeps the slot count, so later inserts reuse it without growing again.
void TResWordList::Clear() {
    TStringList::Clear();
    for (TSlot& s : FSlots) s = TSlot{};
    FUsed = 0;
    FNamesValid = false;
}

// ---- TParseContext ----

TParseContext::TParseContext(TCustomParser* AParser) : Parser(AParser) { Save(); }

// With a null parser, Save and Restore do nothing; the constructor captures the state at once.
void TParseContext::Save() {
    if (Parser) Parser->SaveState(*this);
}

void TParseContext::Restore() {
    if (Parser) Parser->RestoreState(*this);
}

// ---- TCustomParser ----

TCustomParser::TCustomParser(TCustomExtract* AOwner)
    : Owner(AOwner), MsgManager(std::make_unique<TMsgManager>()), ResWords(std::make_unique<TResWordList>()) {
    // Objs starts as the owner's structure objects; ParseScript and ParseFile replace it with
    // their container.
    if (Owner && Owner->DBStructure()) Objs = Owner->DBStructure()->Objs();
    // "$", digits, letters and "_" continue an identifier. ScanToken starts one only at a letter,
    // so "$" or a digit may follow the first character but never lead.
    IdentChars.set('$');
    for (char c = '0'; c <= '9'; ++c) IdentChars.set(static_cast<unsigned char>(c));
    for (char c = 'A'; c <= 'Z'; ++c) IdentChars.set(static_cast<unsigned char>(c));
    IdentChars.set('_');
    for (char c = 'a'; c <= 'z'; ++c) IdentChars.set(static_cast<unsigned char>(c));
    // Called by its qualified name, so the base keywords go in whatever a dialect overrides; in a
    // constructor, a virtual call would reach the base anyway.
    TCustomParser::InitKeywords();
    SetTerm(";");
    ShowProgress = true;
}

TCustomParser::~TCustomParser() = default;

void TCustomParser::SetServerType(TServerType Value) {
    ServerType = Value;
    if (Objs) Objs->SetServerType(Value);
}

// Matches the terminator at CurChar. The first character is compared cheaply, and a longer
// terminator is compared from CurChar's index. Advancing once per character keeps line and column
// counting. Example: terminator "^^" at "^^x" sets tkTerminator and leaves CurChar on "x".
bool TCustomParser::CheckTerminator() {
    // An empty terminator would match everywhere without consuming anything.
    if (Terminator.empty() || AtEnd() || CurChar != Terminator[0]) return false;
    const size_t at = Position - 2;  // 0-based index of CurChar
    if (Terminator.size() > 1 && Source.compare(at, Terminator.size(), Terminator) != 0) return false;
    Token = tkTerminator;
    for (size_t i = 0; i < Terminator.size(); ++i) Advance();
    return true;
}

TCustomExtract* TCustomParser::CurrentExtractor() const {
    return (Objs && Objs->Structure) ? Objs->Structure->Extractor : nullptr;
}

// The parser's own handler goes first, and the extractor's is used only without it; ShowProgress
// false silences both.
void TCustomParser::DoProgress() {
    if (!ShowProgress) return;
    if (OnProgress) {
        OnProgress(this, Line, LineCount);
    } else if (TCustomExtract* e = CurrentExtractor(); e && e->OnProgressUpdate) {
        e->OnProgressUpdate(e, Line, LineCount);
    }
}

// As with progress, the parser's handler wins over the extractor's.
void TCustomParser::DoLogLine(const std::string& Text) {
    if (OnLogLine) {
        OnLogLine(this, Text);
    } else if (TCustomExtract* e = CurrentExtractor(); e && e->OnLogNextLine) {
        e->OnLogNextLine(e, Text);
    }
}

// With no OnError handler, the text is shown through ShowErrorText with an "Error: " prefix.
void TCustomParser::DoError(const std::string& Text) {
    if (OnError)
        OnError(this, Text);
    else
        ShowErrorText("Error: " + Text);
}

void TCustomParser::DoDebugMessage(const std::string& Text) {
    if (OnDebugMessage) OnDebugMessage(this, Text);
}

void TCustomParser::DoStatement(const std::string& Text, TStatementKind StatementKind, const std::string& ObjName,
                                TDbObject ObjKind, uint8_t Action, const std::string& FieldName,
                                TObject*& Statement) {
    if (OnStatement) OnStatement(this, Text, StatementKind, ObjName, ObjKind, Action, FieldName, Statement);
}

// Statement is reset to null first, so only the handler decides it. The text runs from
// StatementStart up to, but not including, the current token and is trimmed; it is empty when the
// token starts at or before StatementStart.
void TCustomParser::StatementParsed(TStatementKind StatementKind, const std::string& ObjName, TDbObject ObjKind,
                                    uint8_t Action, const std::string& FieldName, TObject*& Statement) {
    Statement = nullptr;
    std::string text = TokenStart > StatementStart ? GetText(StatementStart, TokenStart - StatementStart) : "";
    DoStatement(Trim(text), StatementKind, ObjName, ObjKind, Action, FieldName, Statement);
}

std::string TCustomParser::TokenName(TTokenCode Code) { return ResWords->GetTokenName(Code); }

// Ownership goes to the owner extractor if there is one, else to Objs, which decides using
// FreeIfRejected. With neither, the object is deleted only when FreeIfRejected is set; otherwise
// it stays with the caller.
void TCustomParser::AddDbObject(TDbObj* Obj, bool FreeIfRejected) {
    if (!Obj) return;
    if (Owner)
        Owner->AddDbObject(Obj);
    else if (Objs)
        Objs->AddDbObject(Obj, FreeIfRejected);
    else if (FreeIfRejected)
        delete Obj;
}

// A sign in front of a number the grammar wants is joined to that number. The lookahead keeps the
// sign token's place in a TParseContext and restores it if no number follows, so a mismatch still
// reports against the sign. Example: "-5" where tkInteger is expected gives ValueText "-5" and
// IntValue -5.
void TCustomParser::Expect(TTokenCode Code) {
    if (Token == Code) return;
    if ((Code == tkInteger || Code == tkFloat) && (Token == tkMinus || Token == tkPlus)) {
        // A signed number: look one token ahead.
        const TTokenCode sign = Token;
        TParseContext saved(this);
        NextToken();
        if (Token == Code) {
            ValueText = (sign == tkMinus ? "-" : "+") + ValueText;
            // Only an integer is negated; a float keeps just its text.
            if (sign == tkMinus && Code == tkInteger) NegateInt();
        } else {
            saved.Restore();
        }
    }
    if (Token == Code) return;
    // The message names the wanted token and then the one found, and it shows the identifier's
    // text when one was found.
    std::string msg = "Missing: " + (Code == tkTerminator ? std::string("<TERM>") : TokenName(Code)) + " (" +
                      TokenName(Token) + ")";
    if (Token == tkIdent) msg += " (" + TokenName(tkIdent) + ": " + TokenText + ")";
    ReportError(msg);
}

void TCustomParser::ExpectAndNext(TTokenCode Code) {
    Expect(Code);
    NextToken();
}

void TCustomParser::NextAndExpect(TTokenCode Code) {
    NextToken();
    Expect(Code);
}

// Without "(", the type gets precision 9 and scale 0, and no token is consumed. "(p)" sets only
// Precision and leaves Scale as passed in; "(p, s)" sets both. An out-of-range number is reported
// and leaves its field unchanged.
void TCustomParser::ParsePrecisionScale(int32_t& Precision, int32_t& Scale) {
    if (Token != tkLParen) {
        Precision = 9;
        Scale = 0;
        return;
    }
    NextAndExpect(tkInteger);
    if (Token == tkInteger) Int32InRange(Precision);
    NextToken();
    if (Token == tkComma) {
        NextAndExpect(tkInteger);
        if (Token == tkInteger) Int32InRange(Scale);
        NextToken();
    }
    ExpectAndNext(tkRParen);
}

char TCustomParser::NextChar() { return Advance(); }

// Character 26 reads as a space, the same byte LoadSource counts as blank.
char TCustomParser::SpecialChar(char C) {
    if (C == 26) return ' ';
    // LF ends a line, and so does a CR that no LF follows (old Mac files).
    if (C == '\n' || Position >= Source.size() || Source[Position] != '\n') {
        ++Line;
        Column = 0;
        DoProgress();
    }
    return C;
}

// Returns the character just after CurChar, or 0 past the end; PeekNextChar looks one character
// further.
char TCustomParser::PeekChar() { return Position <= Source.size() ? Source[Position - 1] : 0; }

char TCustomParser::PeekNextChar() { return Position + 1 <= Source.size() ? Source[Position] : 0; }

// Reads a number starting at CurChar. Token, ValueText and the return value carry the result, and
// IntExact and FIntIsLimit say whether it fit. The flags say which characters may still follow: a
// point only before an exponent, a sign only right after E. Each pass appends CurChar and checks
// the character after it, so the last accepted character is appended after the loop. Example:
// "12.5E-3," reads "12.5E-3" as tkFloat and stops at the comma.
int64_t TCustomParser::ReadNumber() {
    ValueText.clear();
    IntExact = true;
    FIntIsLimit = false;
    // The characters that may still continue the number.
    bool digits = true, point = true, exponent = true, signs = false;
    auto accepts = [&](char c) {
        if (IsDigit(c)) return digits;
        if (c == '.') return point;
        if (c == 'E') return exponent;
        if (c == '+' || c == '-') return signs;
        return false;
    };
    auto consumed = [&](char c) {
        if (c == '.') point = false;
        if (c == 'E') {
            signs = true;
            point = exponent = false;
        } else if (c == '+' || c == '-') {
            signs = false;
        }
    };
    // The first character is already part of the number; a leading "." from ScanToken turns off
    // the point here.
    if (!AtEnd()) consumed(AsciiUpper(CurChar));
    while (!AtEnd()) {
        char next = AsciiUpper(PeekChar());
        if (!accepts(next)) break;
        if (next == '.' && PeekNextChar() == '.') break;  // "1..10": the array bound ends here
        ValueText += CurChar;
        consumed(next);
        Advance();
    }
    if (!AtEnd()) {
        ValueText += CurChar;
        Advance();
    }
    // Empty only when nothing at all could be read.
    if (ValueText.empty()) {
        ReportError("Missing: Integer(Float) value...");
        Token = tkInteger;
        return 0;
    }
    // A point or an exponent makes a float, which keeps only its text.
    if (ValueText.find_first_of(".eE") != std::string::npos) {
        Token = tkFloat;
        return 0;
    }
    Token = tkInteger;
    // Up to 2^63, which a minus sign before it still makes a value; beyond it is saturated.
    constexpr uint64_t limit = uint64_t{1} << 63;
    uint64_t value = 0;
    for (char c : ValueText) {
        if (!IsDigit(c)) break;
        const auto digit = static_cast<uint64_t>(c - '0');
        // Checks value*10+digit <= 2^63 without overflowing. Beyond that, value becomes 2^63+1 as
        // a marker. Example: "9223372036854775808" ends exactly at 2^63, so IntExact is false,
        // FIntIsLimit is true and the result is INT64_MAX; one more digit overflows and leaves
        // FIntIsLimit false.
        if (value > (limit - digit) / 10) {
            value = limit + 1;
            break;
        }
        value = value * 10 + digit;
    }
    IntExact = value < limit;
    FIntIsLimit = value == limit;
    return IntExact ? static_cast<int64_t>(value) : std::numeric_limits<int64_t>::max();
}

// Turns 2^63 read with a minus into INT64_MIN; this is the only case where negating makes the
// value exact. An overflowed value is negated but stays inexact, so IntInRange still reports it,
// and INT64_MIN itself is left alone because negating it would overflow.
void TCustomParser::NegateInt() {
    if (FIntIsLimit) {
        IntValue = std::numeric_limits<int64_t>::min();
        IntExact = true;
    } else if (IntValue != std::numeric_limits<int64_t>::min()) {
        IntValue = -IntValue;
    }
}

// Fails for any inexact value, whatever the bounds. The report uses ValueText, which includes the
// sign once Expect has joined one.
bool TCustomParser::IntInRange(int64_t Low, int64_t High) {
    if (IntExact && IntValue >= Low && IntValue <= High) return true;
    ReportError("Number out of range: " + ValueText);
    return false;
}

// Value is written only on success.
bool TCustomParser::Int32InRange(int32_t& Value) {
    if (!IntInRange(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max())) return false;
    Value = static_cast<int32_t>(IntValue);
    return true;
}

// The opening quote is taken from CurChar, so the same routine reads double, single and backtick
// quoting, and a doubled quote inside stands for one. Example: 'It''s' gives It's.
void TCustomParser::ReadString(std::string& Text) {
    const char quote = CurChar;
    const int openLine = GetLine(), openColumn = GetColumn();
    Text.clear();
    Advance();
    while (!AtEnd()) {
        char c = CurChar;
        if (c == quote) {
            if (PeekChar() == quote) {
                Text += quote;
                Advance();
                Advance();
                continue;
            }
            Advance();
            return;
        }
        // Only MySQL treats a backslash as an escape. The letters r, n, t, b, z and 0 become
        // control characters, and any other character stands for itself; a backslash at the very
        // end leaves the string unclosed.
        if (ServerType == stMySQL && c == '\\') {
            Advance();
            if (AtEnd()) break;
            switch (CurChar) {
            case 'r': c = '\r'; break;
            case 'n': c = '\n'; break;
            case 't': c = '\t'; break;
            case 'b': c = 8; break;
            case 'z': c = 26; break;
            case '0': c = 0; break;
            default: c = CurChar; break;
            }
        }
        Text += c;
        Advance();
    }
    // Without its closing quote the text would swallow the rest of the script unseen.
    ReportErrorAt(std::string("Unclosed string: no closing ") + quote + " to the end of the script.", openLine,
                  openColumn);
}

// When only blanks remain, Token stays tkEOF and TokenStart moves to the end. The loop calls
// SkipBlanks repeatedly because TCustomSQLParser's version handles one comment per call.
// TCustomSQLParser also replaces ScanToken.
void TCustomParser::NextToken() {
    Token = tkEOF;
    TokenStart = Position - 1;
    QuoteChar = 0;  // also for the tokens a dialect scans before the base lexer (the terminator)
    while (!AtEnd() && SkipBlanks()) {
    }
    if (AtEnd()) {
        TokenStart = Position;
        return;
    }
    const size_t before = Position;
    ResetToken();
    ScanToken();
    AfterScan();
    // A NUL byte inside the text also lands here, because ScanToken leaves it unconsumed; the
    // report is made and one character is stepped over.
    if (Position == before && !AtEnd()) {
        // A dialect scanner (or a character that ends the scan) did not move: never loop on it.
        ReportError("Parser " + ClassName() + " deadlock.");
        Advance();
    }
}

// Position and Column jump over all but the last identifier character, and one Advance steps over
// that one. CurChar thus ends on the first character after the identifier, without a call per
// character.
void TCustomParser::ReadIdent() {
    const size_t start = CurIndex();
    // Identifier characters hold no line break: step over them in one go.
    size_t end = start - 1;
    if (!AtEnd())
        while (end < Source.size() && IdentChars[static_cast<unsigned char>(Source[end])]) ++end;
    const size_t n = end - (start - 1);
    if (n > 0) {
        Position += n - 1;
        Column += static_cast<int>(n - 1);
        Advance();
    }
    TokenText.assign(Source, start - 1, CurIndex() - start);
}

// Collects a balanced parenthesis group after leading blanks, including the outer parentheses:
// "(a(b)) x" gives "(a(b))". If the first character is not "(", depth is 0 right after it and only
// that character is taken.
void TCustomParser::ReadParenExpression(std::string& Text) {
    Text.clear();
    while (!AtEnd() && IsBlank(CurChar)) Advance();
    int depth = 0;
    while (!AtEnd()) {
        const char c = CurChar;
        Text += c;
        Advance();
        if (c == '(') ++depth;
        if (c == ')') --depth;
        if (depth == 0) break;
    }
}

void TCustomParser::SkipLine() {
    while (!AtEnd() && PeekNextChar() != '\n') Advance();
    Advance();
    Advance();
}

// Only MSSQL and ASE allow blanks inside an operator, so "< =" there reads as one tkLessEqual
// token.
void TCustomParser::SkipOperatorBlanks() {
    if (ServerType != stMSSQL && ServerType != stASE) return;
    while (!AtEnd() && IsBlank(CurChar)) Advance();
}

void TCustomParser::ReportInvalidChar(char C) {
    ReportError(std::string("Invalid char in source text: \"") + C + "\".");
}

// Dispatches on CurChar: a digit starts a number, a letter an identifier or keyword, and a quote a
// string. One-character tokens break out to the shared Advance at the end, while cases that
// consume their own characters return early.
void TCustomParser::ScanToken() {
    TokenStart = Position - 1;
    QuoteChar = 0;
    const char c = CurChar;
    if (IsDigit(c)) {
        Token = tkInteger;
        IntValue = ReadNumber();
        return;
    }
    if (IsLetter(c)) {
        Token = tkIdent;
        ReadIdent();
        // Keywords keep TokenText as written; only plain identifiers are upper-cased, so later
        // name comparisons see a single case.
        Token = FilterKeyword();
        if (Token == tkIdent)
            for (char& ch : TokenText) ch = AsciiUpper(ch);
        return;
    }
    switch (c) {
    case '"':
    case '\'':
    case '`':
        Token = tkString;
        QuoteChar = c;
        ReadString(ValueText);
        return;
    case '.':
        // ".5" reads as a number, with ReadNumber setting Token to tkFloat; a "." followed by
        // anything else is tkPoint.
        if (IsDigit(PeekChar())) {
            IntValue = ReadNumber();
        } else {
            Token = tkPoint;
            Advance();
        }
        return;
    case '(': Token = tkLParen; break;
    case ')': Token = tkRParen; break;
    case '*': Token = tkStar; break;
    case '+': Token = tkPlus; break;
    case ',': Token = tkComma; break;
    case '-': Token = tkMinus; break;
    case '/': Token = tkSlash; break;
    case ':': Token = tkColon; break;
    case ';': Token = tkSemicolon; break;
    case '@': Token = tkAt; break;
    case '[': Token = tkLBracket; break;
    case ']': Token = tkRBracket; break;
    case '\\': Token = tkBackslash; break;
    case '%': Token = tkPercent; break;
    case '&': Token = tkAmpersand; break;
    // "<" followed by "=" or ">" makes one two-character token, with CurChar then past both
    // characters.
    case '<':
        Advance();
        SkipOperatorBlanks();
        if (CurChar == '=') {
            Token = tkLessEqual;
            Advance();
        } else if (CurChar == '>') {
            Token = tkNotEqual;
            Advance();
        } else {
            Token = tkLess;
        }
        return;
    case '=':
        Advance();
        SkipOperatorBlanks();
        if (CurChar == '=') {
            Token = tkDoubleEqual;
            Advance();
        } else {
            Token = tkEqual;
        }
        return;
    case '>':
        Advance();
        SkipOperatorBlanks();
        if (CurChar == '=') {
            Token = tkGreaterEqual;
            Advance();
        } else {
            Token = tkGreater;
        }
        return;
    case '!': {
        // A lone "!" is an invalid character like any other: reported, never swallowed silently.
        const bool blanksAllowed = ServerType == stMSSQL || ServerType == stASE;
        // Outside MSSQL and ASE, only an immediate "!=" is accepted.
        if (!blanksAllowed && PeekChar() != '=') {
            Token = tkEOF;
            ReportInvalidChar('!');
            Advance();
            return;
        }
        Advance();
        SkipOperatorBlanks();
        if (CurChar == '=') {
            Token = tkNotEqual;
            Advance();
        } else {
            Token = tkEOF;
            ReportInvalidChar('!');
        }
        return;
    }
    case 0:
        // A character that ends the scan (the end of the text, or a NUL byte inside it).
        Token = tkEOF;
        return;
    // An unknown character is reported and stepped over. Its tkEOF ends ParseStatements' loop, but
    // SkipUntil reads on past it because the text has not ended.
    default:
        Token = tkEOF;
        ReportInvalidChar(c);
        Advance();
        return;
    }
    Advance();
}

void TCustomParser::ResetToken() {
    TokenText.clear();
    SkipBlanks();
}

// Returns whether anything was skipped, which NextToken's loop uses to stop. Line breaks and other
// blanks go through Advance one at a time; only runs of spaces and tabs are jumped.
bool TCustomParser::SkipBlanks() {
    bool skipped = false;
    while (!AtEnd() && IsBlank(CurChar)) {
        if (CurChar == ' ' || CurChar == '\t') {
            // The spaces and tabs that follow hold no line break: step over them in one go.
            size_t i = Position - 1;
            while (i < Source.size() && (Source[i] == ' ' || Source[i] == '\t')) ++i;
            const size_t n = i - (Position - 1);
            Position += n;
            Column += static_cast<int>(n);
        }
        Advance();
        skipped = true;
    }
    return skipped;
}

void TCustomParser::InitKeywords() {
    for (int i = 0; i < FixedTokenCount; ++i) ResWords->AddWord(FixedTokenNames[static_cast<size_t>(i)], static_cast<TTokenCode>(i));
}

// Case is ignored, but only an identifier token matches, never a keyword token.
bool TCustomParser::IsIdent(const std::string& Word) {
    return Token == tkIdent && UpperCase(TokenText) == UpperCase(Word);
}

void TCustomParser::ExpectIdent(const std::string& Word) {
    if (!IsIdent(Word)) ReportError("Must be: " + UpperCase(Word));
}

void TCustomParser::LoadSource(std::string Text) {
    // isql reads a script as text and sends its CR LF line breaks as LF: a literal that spans
    // lines holds LF in the database, whichever breaks the file has, and so it does here.
    size_t kept = 0;
    // Compacts in place: a CR directly before an LF is dropped, and a lone CR is kept. Example: CR
    // LF between two lines becomes LF, while a CR with no LF after it stays.
    for (size_t i = 0; i < Text.size(); ++i)
        if (Text[i] != '\r' || i + 1 >= Text.size() || Text[i + 1] != '\n') Text[kept++] = Text[i];
    Text.resize(kept);
    Source = std::move(Text);
    // Byte 26 counts as blank here, as SpecialChar also reads it as a space.
    SourceIsBlank = std::all_of(Source.begin(), Source.end(), [](char C) { return IsBlank(C) || C == 26; });
    LineCount = 0;
    // After the compaction, every LF and every lone CR ends one line, so each break is counted
    // once.
    for (size_t i = 0; i < Source.size(); ++i)
        if (Source[i] == '\n' || Source[i] == '\r') ++LineCount;
    // Position 1 with CurChar 0, followed by one Advance, loads the first character; SetSource
    // starts the same way.
    Position = 1;
    Line = 1;
    Column = 1;
    CurChar = 0;
    Advance();
}

// The LineCount set by LoadSource is replaced by the number of strings in Lines. Always returns
// true; errors go to MsgManager.
bool TCustomParser::ParseScript(const TStringList& Lines, TObjs* Container) {
    Objs = Container;
    LoadSource(Lines.Text());
    LineCount = Lines.Count();
    DoProgress();
    DoLogLine("Parse Script: " + ScriptName);
    ParseStatements();
    return true;
}

// Returns false only when the file cannot be read. The source buffer is released afterwards, so
// GetText and StatementParsed find no text once this returns.
bool TCustomParser::ParseFile(const std::string& FileName, TObjs* Container) {
    Objs = Container;
    Source.clear();
    LineCount = 0;
    // A file that starts with FF FE comes back as 8-bit (UTF-8) text without the mark.
    std::string bytes;
    if (!ReadFileBytes(FileName, bytes)) {
        ReportError("Cannot open file: " + FileName);
        return false;
    }
    LoadSource(std::move(bytes));
    DoProgress();
    DoLogLine("Parse file: " + FileName);
    ParseStatements();
    // The file's text goes with its buffer: a kept parser would otherwise hold a whole script.
    std::string().swap(Source);
    return true;
}

// The base loop only reads tokens until Token is tkEOF, which an invalid character also produces.
void TCustomParser::ParseStatements() {
    do {
        NextToken();
    } while (Token != tkEOF);
}

// Only the first error goes to DoError, with its position, which is why HasErrors is checked
// before the message is added. Every error, the first included, is kept in MsgManager at the
// current line and column.
void TCustomParser::ReportError(const std::string& Text) {
    if (!MsgManager->HasErrors()) DoError(Text + ErrorPosText());
    MsgManager->AddMessage(Text, ScriptName, GetColumn(), GetLine(), mkError);
}

void TCustomParser::ReportErrorAt(const std::string& Text, int ALine, int AColumn) {
    // The report reads the scanner's place: it is moved there for the report only. A dialect's
    // ReportError places its reports at the current token, so this base one is called by name.
    struct TPlaceRestore {
        TCustomParser& P;
        int Line, Column;
        ~TPlaceRestore() {
            P.Line = Line;
            P.Column = Column;
        }
    } restore{*this, Line, Column};
    Line = ALine;
    Column = AColumn + 1;
    TCustomParser::ReportError(Text);
}

// Wraps the position in CR LF, whatever line breaks the source has.
std::string TCustomParser::ErrorPosText() {
    return "\r\nScript: " + ScriptName + " Line:" + std::to_string(Line) + " Pos:" + std::to_string(Column) + "\r\n";
}

// Upper-cases into a stack buffer for names of up to 64 characters, avoiding a string allocation
// per identifier; longer names go through UpperCase. A negative code from Lookup means the word is
// not a keyword.
TTokenCode TCustomParser::FilterKeyword() {
    char buf[64];
    int code;
    if (TokenText.size() <= sizeof buf) {
        for (size_t i = 0; i < TokenText.size(); ++i) buf[i] = AsciiUpper(TokenText[i]);
        code = ResWords->Lookup(std::string_view(buf, TokenText.size()));
    } else {
        code = ResWords->Lookup(UpperCase(TokenText));
    }
    return code < 0 ? tkIdent : static_cast<TTokenCode>(code);
}

// Unlike LoadSource, keeps CR LF pairs and leaves LineCount and SourceIsBlank unchanged.
void TCustomParser::SetSource(const std::string& Value) {
    Source = Value;
    Position = 1;
    Line = 1;
    Column = 1;
    CurChar = 0;
    Advance();
}

// Start is 1-based, as TokenStart is. A start outside the text gives an empty string, and an
// over-long Length is cut at the end.
std::string TCustomParser::GetText(size_t Start, size_t Length) const {
    if (Start < 1 || Start > Source.size()) return {};
    return Source.substr(Start - 1, Length);
}

// Warnings go only to MsgManager, never to DoError.
void TCustomParser::AddWarning(const std::string& Text) {
    MsgManager->AddMessage(Text, ScriptName, GetColumn(), GetLine(), mkWarning);
}

// Only the scanner's place and the current token are kept. ValueText, IntValue, IntExact and
// QuoteChar are not saved, so after a Restore they hold whatever the last scan left.
void TCustomParser::SaveState(TParseContext& Context) const {
    Context.Line = Line;
    Context.Column = Column;
    Context.Position = Position;
    Context.CurChar = CurChar;
    Context.Token = Token;
    Context.TokenStart = TokenStart;
    Context.TokenText = TokenText;
}

void TCustomParser::RestoreState(const TParseContext& Context) {
    Line = Context.Line;
    Column = Context.Column;
    Position = Context.Position;
    CurChar = Context.CurChar;
    Token = Context.Token;
    TokenStart = Context.TokenStart;
    TokenText = Context.TokenText;
}

// Each pushed context saves the scanner state at the time of the push. Because contexts are held
// by unique_ptr, the returned pointer stays valid through later pushes until its own PopContext.
TParseContext* TCustomParser::PushContext() {
    Contexts.push_back(std::make_unique<TParseContext>(this));
    return Contexts.back().get();
}

// Popping an empty stack does nothing.
void TCustomParser::PopContext() {
    if (!Contexts.empty()) Contexts.pop_back();
}

// ---- TCustomSQLParser ----

TCustomSQLParser::TCustomSQLParser(TCustomExtract* AOwner)
    : TCustomParser(AOwner), ConnOptions(std::make_unique<TConnectionOptions>()) {
    // ScratchField gets the owner's objects container, or null when there is no owner.
    TCustomObjs* container = (AOwner && AOwner->DBStructure()) ? AOwner->DBStructure()->Objs() : nullptr;
    ScratchField = std::make_unique<TFldData>(container, nullptr);
}

TCustomSQLParser::~TCustomSQLParser() = default;

// The terminator is tried first, so it wins over any token starting with the same character. "||"
// is tried next, and everything else goes to the base scanner.
void TCustomSQLParser::ScanToken() {
    TokenStart = Position - 1;
    if (CheckTerminator()) return;
    if (CurChar == '|' && PeekChar() == '|') {
        Advance();
        Advance();
        Token = tkConcat;
        return;
    }
    TCustomParser::ScanToken();
}

// A comment counts as skipped, so NextToken's loop runs through comments and blanks in any mix.
bool TCustomSQLParser::SkipBlanks() {
    if ((CurChar == '-' && PeekChar() == '-') || (CurChar == '/' && PeekChar() == '*')) return ReadComment();
    return TCustomParser::SkipBlanks();
}

bool TCustomSQLParser::ReadComment() {
    if (CurChar == '/' && PeekChar() == '*') {
        const int openLine = GetLine(), openColumn = GetColumn();
        Advance();
        Advance();
        while (!AtEnd()) {
            if (CurChar == '*' && PeekChar() == '/') {
                Advance();
                Advance();
                return true;
            }
            Advance();
        }
        // Without its end the comment would swallow the rest of the script unseen.
        ReportErrorAt("Unclosed comment: no closing */ to the end of the script.", openLine, openColumn);
        return true;
    }
    if (CurChar == '-' && PeekChar() == '-') {
        // To the end of the line, which ends with LF, CR LF or CR; the line break stays current.
        while (!AtEnd() && CurChar != '\n' && CurChar != '\r') Advance();
        return true;
    }
    return false;
}

// Stops at the first token in Tokens. If none turns up, it stops only at the real end of the text,
// not at the tkEOF an invalid character gives.
void TCustomSQLParser::SkipUntil(const TTokenSet& Tokens) {
    while (!Tokens.test(Token)) {
        if (Token == tkEOF && AtEnd()) return;  // the end of the text ends every skip
        NextToken();
    }
}

// Start is 1-based. Returns the trimmed text up to the current token, or an empty string if the
// token starts at or before Start.
std::string TCustomSQLParser::GetTextFrom(size_t Start) {
    if (TokenStart <= Start) return {};
    return Trim(GetText(Start, TokenStart - Start));
}

// After the base parse, the connection options read from the script are copied to the container.
bool TCustomSQLParser::ParseScript(const TStringList& Lines, TObjs* Container) {
    const bool result = TCustomParser::ParseScript(Lines, Container);
    if (Objs) Objs->ConnectionOptions.Assign(*ConnOptions);
    return result;
}

// ---- dependency recording ----

void TCustomSQLParser::AddDependency(TDbObj* Obj, TDbObj* Target, const std::string& FieldName) {
    // A null Obj or Target does nothing, so callers may pass lookup results straight in.
    if (!Obj || !Target) return;
    // Entries carry no column name (a column reference is filed on the column itself).
    if (FieldName.empty() && Obj->DependsOn.FindRef(Target)) return;
    // Without a column name, a second link to the same target is dropped; with one, every
    // reference is registered.
    RegisterDependency(Objs, Obj, Target, FieldName, GetColumn(), GetLine());
    // A view that reads a table column also needs the domains of all that table's columns.
    if (Obj->Kind == dboView && Target->Kind == dboTable && !FieldName.empty() && Objs) {
        for (int i = 0; i < Target->GetColumnCount(); ++i) {
            const TDbObj* column = Target->GetColumn(i);
            if (!column) continue;
            const std::string domain = column->GetDomainName();
            // The domain links carry no column name, so each domain is linked once however many
            // columns use it. Since a domain is not a table, the recursion stops there.
            if (!domain.empty()) AddDependency(Obj, Objs->FindDomain(domain));
        }
    }
}

void TCustomSQLParser::LinkDepend(TDbObj* Obj, const std::string& Name, TDbObjectSet Kinds) {
    if (!Objs || !Obj) return;
    // Under InterBase, names starting with "RDB$" in any case are skipped.
    if (ServerType == stInterBase && UpperCase(Name.substr(0, 4)) == "RDB$") return;  // a system object
    // An object naming itself is not linked to itself: its own kind is dropped from this local
    // copy of Kinds.
    if (Kinds.Contains(Obj->Kind) && Obj->Name == Name) Kinds.Exclude(Obj->Kind);
    struct Step {
        TDbObject Kind;
        TObjListKind List;
    };
    static const Step steps[] = {{dboTable, olTables},         {dboView, olViews},         {dboProcedure, olProcedures},
                                 {dboTrigger, olTriggers},     {dboGenerator, olGenerators}, {dboIndex, olIndices},
                                 {dboException, olExceptions}, {dboDomain, olDomains},     {dboFunction, olUDFs}};
    TDbObj* found = nullptr;
    // The lists are tried in this order and the first match ends the search, so a table wins over
    // a view with the same name.
    for (const Step& s : steps) {
        if (found) break;
        if (Kinds.Contains(s.Kind)) found = Objs->List(s.List).FindObj(Name);
    }
    // Rules and defaults are looked up even after a match, and win over it.
    if (Kinds.Contains(dboRule))
        if (TDbObj* r = Objs->List(olRules).FindObj(Name)) found = r;
    if (Kinds.Contains(dboDefault))
        if (TDbObj* d = Objs->List(olDefaults).FindObj(Name)) found = d;
    if (found) AddDependency(Obj, found);
}

// Tables first, then views, then procedures: a name used by more than one kind resolves to the
// first.
TDbObj* TCustomSQLParser::FindRelation(const std::string& Name) const {
    if (!Objs) return nullptr;
    if (TDbObj* t = Objs->FindTable(Name)) return t;
    if (TDbObj* v = Objs->FindView(Name)) return v;
    return Objs->FindProcedure(Name);
}

void TCustomSQLParser::AddEveryColumnDepend(TDbObj* Obj, const std::string& Name) {
    TDbObj* r = FindRelation(Name);
    if (!r) return;
    AddDependency(Obj, r);
    // Dropping any column under the star would change what the query gives. The first column
    // goes by name, which brings what any column reference brings (a view: the domains of the
    // table's columns, gathered once); the others are filed as the column objects themselves.
    bool named = false;
    for (int i = 0; i < r->GetColumnCount(); ++i) {
        TDbObj* column = r->GetColumn(i);
        if (!column) continue;
        if (!named)
            AddDependency(Obj, r, column->Name);
        else
            AddDependency(Obj, column);
        named = true;
    }
}

// Searches the context's relations in order and returns the first that has the column, or, for a
// procedure, an output parameter with that name. Names the structure does not know are passed
// over.
TDbObj* TCustomSQLParser::FindColumnOwner(const TParseContext& Context, const std::string& Column) const {
    for (int i = 0; i < Context.Tables.Count(); ++i) {
        TDbObj* r = FindRelation(Context.Tables[i]);
        if (!r) continue;
        if (r->Kind == dboProcedure) {
            for (int p = 0; p < r->GetOutputParamCount(); ++p)
                if (const TDbObj* out = r->GetOutputParam(p); out && out->Name == Column) return r;
        } else if (r->FindColumn(Column)) {
            return r;
        }
    }
    return nullptr;
}

// A name listed in LocalNames is never linked; any other name is looked up as a generator only.
void TCustomSQLParser::LinkUnlessLocalName(TDbObj* Obj, const std::string& Name) {
    if (LocalNames.IndexOf(Name) < 0) LinkDepend(Obj, Name, {dboGenerator});
}

// A reference is first resolved against the innermost context on the stack.
void TCustomSQLParser::ResolveColumnRef(TDbObj* Obj, const std::string& Alias, const std::string& Column) {
    if (!Objs) return;
    if (Contexts.empty()) {
        // A bare name outside any FROM list: only a generator can be meant.
        LinkUnlessLocalName(Obj, Column);
        return;
    }
    ResolveFrom(Contexts.size() - 1, Obj, Alias, Column, false);
}

void TCustomSQLParser::Defer(size_t Index, TDbObj* Obj, const std::string& Alias, const std::string& Column,
                             bool Outward) {
    // this->Column is the scanner's column, because the parameter Column hides the member;
    // together with Line it places the reference when it is resolved later.
    Contexts[Index]->Pending.push_back({Obj, Alias, Column, Outward, Line, this->Column});
}

// Outward is false on a first try, which also treats a bare name in a context without tables as a
// possible generator. A reference held back during the outward walk comes back with Outward true
// and skips those checks, searching from its own context outward once MakeResolvable reaches it.
void TCustomSQLParser::ResolveFrom(size_t Index, TDbObj* Obj, const std::string& Alias, const std::string& Column,
                                   bool Outward) {
    const TParseContext& c = *Contexts[Index];
    if (!c.Resolvable) return Defer(Index, Obj, Alias, Column, Outward);
    if (!Outward) {
        if (c.Tables.Count() == 0) LinkUnlessLocalName(Obj, Column);
        // An empty column name is dropped here.
        if (c.Tables.Count() == 0 || Column.empty()) return;
    }
    // A bare "*" takes every column of every relation in this context only.
    if (Column == "*" && Alias.empty()) {
        for (int i = 0; i < c.Tables.Count(); ++i) AddEveryColumnDepend(Obj, c.Tables[i]);
        return;
    }
    // From this context outward; one whose relations are not known yet takes the search over.
    for (size_t i = Index + 1; i-- > 0;) {
        const TParseContext& o = *Contexts[i];
        if (!o.Resolvable) return Defer(i, Obj, Alias, Column, true);
        if (!Alias.empty()) {
            // An alias is matched in Aliases first, then as a table name in Tables; the two lists
            // share indices, and an index past Tables is skipped. A matched alias ends the search
            // even if its relation is unknown.
            int at = o.Aliases.IndexOf(Alias);
            if (at < 0) at = o.Tables.IndexOf(Alias);
            if (at < 0 || at >= o.Tables.Count()) continue;
            if (Column == "*")
                AddEveryColumnDepend(Obj, o.Tables[at]);
            else if (TDbObj* r = FindRelation(o.Tables[at]))
                AddDependency(Obj, r, Column);
            return;
        }
        // Without an alias, the first context outward with a relation owning the column wins; a
        // column found nowhere is not linked.
        if (TDbObj* r = FindColumnOwner(o, Column)) {
            AddDependency(Obj, r, Column);
            return;
        }
    }
}

// Marks Context as resolvable and replays the references held back for it. If Context is not on
// the stack, only the flag is set and its pending references stay where they are.
void TCustomSQLParser::MakeResolvable(TParseContext& Context) {
    Context.Resolvable = true;
    size_t index = Contexts.size();
    while (index > 0 && Contexts[index - 1].get() != &Context) --index;
    if (index == 0) return;
    // Moved out and cleared first, so the list is surely empty; a replayed reference can be held
    // back again only by an outer context.
    std::vector<TParseContext::TPendingRef> pending = std::move(Context.Pending);
    Context.Pending.clear();
    // Line and Column are set to each reference's place so the dependency records where it stands,
    // then restored.
    const int line = Line, column = Column;
    for (const TParseContext::TPendingRef& p : pending) {
        // Recorded where the reference stands.
        Line = p.RefLine;
        Column = p.RefColumn;
        ResolveFrom(index - 1, p.Obj, p.Alias, p.Column, p.Outward);
    }
    Line = line;
    Column = column;
}

// ---- linking after a whole structure has been read ----

std::string TCustomSQLParser::QualifiedTableName(const std::string& Table, const std::string& Schema,
                                                 const std::string& OwnerName) const {
    // Oracle, MSSQL and PostgreSQL qualify with the schema, ASA with the owner, and the others not
    // at all; an empty qualifier leaves the bare name. Example: table T in schema S under
    // PostgreSQL gives "S.T".
    switch (ServerType) {
    case stOracle:
    case stMSSQL:
    case stPostgreSQL: return Schema.empty() ? Table : Schema + "." + Table;
    case stASA: return OwnerName.empty() ? Table : OwnerName + "." + Table;
    default: return Table;
    }
}

// Table must not be null; callers check this. A null Fields does nothing, and names not found in
// the table are skipped.
void TCustomSQLParser::LinkKeyColumns(TDbObj* Obj, TDbObj* Table, const TStringList* Fields) {
    if (!Fields) return;
    for (int i = 0; i < Fields->Count(); ++i)
        if (TDbObj* column = Table->FindColumn((*Fields)[i])) AddDependency(Obj, column);
}

// Each name is quoted by the constraint's own QuoteName and joined with ", ", so two lists compare
// equal only when they name the same columns in the same order.
std::string TCustomSQLParser::QuotedFieldsText(const TDbObj* Constraint, const TStringList* Fields) const {
    std::string text;
    if (!Fields) return text;
    for (int i = 0; i < Fields->Count(); ++i) {
        if (i > 0) text += ", ";
        text += Constraint->QuoteName((*Fields)[i]);
    }
    return text;
}

void TCustomSQLParser::LinkIndexDepends() {
    const TDbObjList& indices = Objs->List(olIndices);
    for (int i = 0; i < indices.Count(); ++i) {
        TDbObj* idx = indices.Obj(i);
        // The index's owner name is taken as its table's name, qualified as the dialect requires;
        // the index is then linked to the table and to each key column.
        TDbObj* table = Objs->FindTable(QualifiedTableName(idx->GetOwnerName(), idx->Schema, idx->DbOwner()));
        if (!table) continue;
        AddDependency(idx, table);
        LinkKeyColumns(idx, table, idx->GetKeyFields());
    }
}

// Every constraint is linked to its table and key columns. Types 2 and 7 are also linked to the
// table from GetRefTableName and its GetRefFields columns, in the constraint's own schema when no
// reference schema is given.
void TCustomSQLParser::LinkConstraintDepends() {
    const TDbObjList& constraints = Objs->List(olConstraints);
    for (int i = 0; i < constraints.Count(); ++i) {
        TDbObj* cns = constraints.Obj(i);
        if (TDbObj* table = Objs->FindTable(QualifiedTableName(cns->GetOwnerName(), cns->Schema, cns->DbOwner()))) {
            AddDependency(cns, table);
            LinkKeyColumns(cns, table, cns->GetKeyFields());
        }
        const int type = cns->GetConstraintType();
        if (type != 2 && type != 7) continue;
        const std::string refSchema = cns->GetRefSchema().empty() ? cns->Schema : cns->GetRefSchema();
        if (TDbObj* ref = Objs->FindTable(QualifiedTableName(cns->GetRefTableName(), refSchema, cns->DbOwner()))) {
            AddDependency(cns, ref);
            LinkKeyColumns(cns, ref, cns->GetRefFields());
        }
    }
}

void TCustomSQLParser::LinkForeignKeyDepends() {
    const TDbObjList& constraints = Objs->List(olConstraints);
    // The primary and unique keys of each table with their column texts, gathered once: a
    // large script has thousands of foreign keys and keys.
    std::unordered_map<std::string, std::vector<std::pair<TDbObj*, std::string>>> keys;
    for (int k = 0; k < constraints.Count(); ++k) {
        TDbObj* key = constraints.Obj(k);
        const int type = key->GetConstraintType();
        // Keyed by the owner name as stored, without any schema, for constraint types 0 and 1
        // only.
        if (type == 0 || type == 1) keys[key->GetOwnerName()].emplace_back(key, QuotedFieldsText(key, key->GetKeyFields()));
    }
    // Each type 2 constraint is linked to every type 0 or 1 constraint of its referenced table
    // whose column text matches exactly. Example: a key on A, B matches a reference to (A, B) but
    // not one to (B, A).
    for (int i = 0; i < constraints.Count(); ++i) {
        TDbObj* fk = constraints.Obj(i);
        if (fk->GetConstraintType() != 2) continue;
        const auto table = keys.find(fk->GetRefTableName());
        if (table == keys.end()) continue;
        const std::string refFields = QuotedFieldsText(fk, fk->GetRefFields());
        for (const auto& [key, fields] : table->second)
            if (fields == refFields) AddDependency(fk, key);
    }
}

// Object and grantee are looked up by their kind. A kind with no case here, or a name not found,
// leaves null, which AddDependency ignores.
void TCustomSQLParser::LinkGrantDepends() {
    const TDbObjList& grants = Objs->List(olGrants);
    for (int i = 0; i < grants.Count(); ++i) {
        TDbObj* grant = grants.Obj(i);
        TDbObj* object = nullptr;
        const std::string objectName = grant->GetGrantObjectName();
        switch (grant->GetGrantObjectKind()) {
        case dboTable: object = Objs->FindTable(objectName); break;
        case dboView: object = Objs->FindView(objectName); break;
        case dboProcedure: object = Objs->FindProcedure(objectName); break;
        case dboTrigger: object = Objs->FindTrigger(objectName); break;
        case dboRole: object = Objs->FindRole(objectName); break;
        case dboUser: object = Objs->FindUser(objectName); break;
        default: break;
        }
        AddDependency(grant, object);
        TDbObj* grantee = nullptr;
        const std::string granteeName = grant->GetGrantee();
        switch (grant->GetGranteeKind()) {
        case dboView: grantee = Objs->FindView(granteeName); break;
        case dboProcedure: grantee = Objs->FindProcedure(granteeName); break;
        case dboTrigger: grantee = Objs->FindTrigger(granteeName); break;
        case dboRole: grantee = Objs->FindRole(granteeName); break;
        case dboUser: grantee = Objs->FindUser(granteeName); break;
        default: break;
        }
        AddDependency(grant, grantee);
    }
}

void TCustomSQLParser::LinkUserDepends() {
    const TDbObjList& roles = Objs->List(olRoles);
    for (int i = 0; i < roles.Count(); ++i)
        if (TDbObj* user = roles.Obj(i); user->GetRoleKind() == 2) AddDependency(user, Objs->FindLogin(user->Name));
}

// Does nothing without Objs. Grants are rekeyed before anything is linked, and each step then
// walks the full lists, so objects are found wherever the script defines them.
void TCustomSQLParser::AfterParse() {
    if (!Objs) return;
    Objs->RekeyGrants();
    LinkIndexDepends();
    LinkConstraintDepends();
    LinkForeignKeyDepends();
    LinkGrantDepends();
    LinkUserDepends();
}

} // namespace qnl
