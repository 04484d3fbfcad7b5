// Implements the body reader's queries and data-changing statements; see qnlIBExParser.h.
#include "interbase/qnlIBExParser.h"

#include "objects/qnlComp_Idx.h"
#include "objects/qnlComp_Pkg.h"
#include "objects/qnlComp_Tbl.h"
#include "objects/qnlComp_Viw.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

namespace qnl {

namespace {

// Pops the contexts pushed after it was made, also when a query ends early.
class TContextGuard {
public:
    // Records how many contexts the parser holds now; the destructor pops back to exactly this
    // depth, so contexts pushed by nested calls go too.
    explicit TContextGuard(TCustomParser& AParser) : Parser(AParser), Depth(AParser.Contexts.size()) {}
    // Pops one at a time until the stack is back at the recorded depth; a stack already at or
    // below it is left alone.
    ~TContextGuard() {
        while (Parser.Contexts.size() > Depth) Parser.PopContext();
    }
    // Not copyable: two guards over one depth would both pop.
    TContextGuard(const TContextGuard&) = delete;
    TContextGuard& operator=(const TContextGuard&) = delete;

private:
    TCustomParser& Parser;
    // The context count at construction, the level the destructor restores.
    size_t Depth;
};

} // namespace

// True when the current token opens a join clause. Callers use it so that such a word after a
// relation or a derived table is not taken as its alias. OUTER is not in the list; it is only
// skipped after one of these words.
bool TIbExParser::IsJoinWord() const {
    return IsKeyword(kwFULL) || IsKeyword(kwINNER) || IsKeyword(kwJOIN) || IsKeyword(kwLEFT) ||
           IsKeyword(kwNATURAL) || IsKeyword(kwRIGHT) || IsKeyword(kwCROSS);
}

// Reads an optional WITH list of common tables and then the main SELECT, whose keyword has not
// been read yet. FSelectNames is taken here and handed only to the main SELECT.
void TIbExParser::ParseQueryExpression() {
    // The columns are named by the main SELECT, not by its common table expressions; those name
    // what "*" over them gives.
    TSelectNames* const names = std::exchange(FSelectNames, nullptr);
    // The common tables added below are dropped again at the end, so they are visible only to this
    // query and the queries nested in it.
    const size_t commonTables = FCommonTables.size();
    if (IsKeyword(kwWITH)) {
        NextToken();
        SkipWord("RECURSIVE");
        for (;;) {
            // Expect reports a missing name; the loop then stops rather than read further entries.
            Expect(tkIdent);
            if (Token != tkIdent) break;
            const std::string name = TokenText;
            NextToken();
            std::optional<TStringList> given;
            if (Token == tkLParen) given = ReadNameList();
            ExpectKeyword(kwAS);
            ExpectAndNext(tkLParen);
            ExpectKeyword(kwSELECT);
            TSelectNames inner;
            // A common table's own select list is named only when the caller collects names and no
            // column list was given. An explicit list makes the inner names unnecessary.
            FSelectNames = names && !given ? &inner : nullptr;
            ParseSelect();
            FSelectNames = nullptr;
            // With neither an explicit list nor collected names, the stored list is empty.
            // ExpandStars later treats that as unknown columns.
            FCommonTables.emplace_back(name, given ? *given : NamesOf(inner));
            ExpectAndNext(tkRParen);
            if (Token != tkComma) break;
            NextToken();
        }
    }
    // The main SELECT is read only if the WITH list parsed without failure.
    if (!Failed()) {
        FSelectNames = names;
        ExpectKeyword(kwSELECT);
        ParseSelect();
        FSelectNames = nullptr;
    }
    // Runs on failure too: truncating to the saved count removes exactly this query's common
    // tables.
    FCommonTables.resize(commonTables);
}

// Returns the collected names only when every item had one. A list with any unnamed item gives an
// empty list, meaning "unknown".
TStringList TIbExParser::NamesOf(const TSelectNames& Names) {
    TStringList names;
    if (Names.Named) names.Assign(Names.Names);
    return names;
}

// Reads "(A, B, ...)" of plain identifiers. A missing name is reported and ends the list, and the
// closing parenthesis is still expected.
TStringList TIbExParser::ReadNameList() {
    TStringList names;
    ExpectAndNext(tkLParen);
    for (;;) {
        Expect(tkIdent);
        if (Token != tkIdent) break;
        names.Add(TokenText);
        NextToken();
        if (Token != tkComma) break;
        NextToken();
    }
    ExpectAndNext(tkRParen);
    return names;
}

// Reads a SELECT after its keyword up to the end of its trailing clauses. Returns at once when the
// nesting guard refuses. FROM is read after the select list, but the column references met earlier
// are resolved against it.
void TIbExParser::ParseSelect() {
    const TNesting nesting(*this);
    if (!nesting) return;
    // Only this SELECT's own list names the view's columns: not a subquery, not a UNION's next part.
    TSelectNames* const names = std::exchange(FSelectNames, nullptr);
    if (IsKeyword(kwDISTINCT) || IsKeyword(kwALL)) NextToken();
    // FIRST and SKIP are read only for servers from this version on, each at most once and in this
    // order.
    if (From(st_FireBird_1x)) {
        for (const char* word : {"FIRST", "SKIP"}) {
            // Neither word is reserved: only a number, a parameter or "(" after it makes the
            // clause, else it is the first item, a column named so ("SELECT FIRST, SKIP FROM T").
            if (!IsWordAny(word)) continue;
            const TTokenCode next = PeekWordCode();
            // Example: in "SELECT FIRST 10 A FROM T" the token after FIRST is an integer, so the
            // clause is read. In "SELECT FIRST, A FROM T" it is a comma, so FIRST stays as the
            // first item.
            if (next != tkInteger && next != tkColon && next != tkLParen) continue;
            NextToken();
            if (Token == tkLParen) {
                NextToken();
                ParseExpression();
                ExpectAndNext(tkRParen);
            } else {
                // ParseFactor reads the single number or parameter.
                ParseFactor();
            }
        }
        // DISTINCT or ALL may also come after FIRST/SKIP.
        if (IsKeyword(kwDISTINCT) || IsKeyword(kwALL)) NextToken();
    }
    // The guard pops this context, and any left by nested parsing, when ParseSelect returns by any
    // path.
    TContextGuard guard(*this);
    TParseContext* context = PushContext();
    // The select list and the join conditions name columns of relations the FROM list brings
    // later: the context keeps those references until the list is known.
    ParseValueList(names);
    ExpectKeyword(kwFROM);
    // Saved and restored around the FROM clause so that a nested SELECT's FROM items go to its own
    // list, not to this one.
    TSelectNames* const outerFrom = FFromNames;
    if (names) {
        // Tying the names to this context lets NamedFrom tell this SELECT's FROM items from those
        // of nested selects.
        names->From = context;
        FFromNames = names;
    }
    ParseFromClause();
    FFromNames = outerFrom;
    // The context now knows its whole FROM list, so its tables stop being learnt.
    // ParseTableReference checks Resolvable before adding more.
    MakeResolvable(*context);
    // Stars need the FROM items, so they are expanded only now.
    if (names && !names->Stars.empty()) ExpandStars(*names);
    if (SkipKeyword(kwWHERE)) ParseExpression();
    if (IsKeyword(kwGROUP)) {
        NextToken();
        ExpectKeyword(kwBY);
        ParseValueList();
    }
    if (SkipKeyword(kwHAVING)) ParseExpression();
    if (IsKeyword(kwPLAN)) ParsePlanClause();
    // The next part of a UNION is read as a full query expression. FSelectNames is null here, so
    // only the first part names the columns.
    if (SkipKeyword(kwUNION)) {
        if (IsKeyword(kwALL) || IsKeyword(kwDISTINCT)) NextToken();
        ParseQueryExpression();
    }
    if (IsKeyword(kwORDER)) {
        NextToken();
        ExpectKeyword(kwBY);
        ParseValueList();
    }
    if (IsKeyword(kwROWS)) ParseRowsClause();
    ParseOffsetFetch();
    if (IsKeyword(kwFOR)) {
        NextToken();
        ExpectKeyword(kwUPDATE);
        if (SkipKeyword(kwOF)) ParseValueList();
    }
    // The two endings WITH LOCK and WITH CHECK OPTION; anything else after WITH is reported.
    if (IsKeyword(kwWITH)) {
        NextToken();
        if (IsWordAny("LOCK")) {
            NextToken();
        } else if (IsKeyword(kwCHECK)) {
            NextToken();
            ExpectKeyword(kwOPTION);
        } else {
            ReportError("Must be: WITH LOCK / WITH CHECK OPTION");
            // Steps over the bad token so parsing goes on, unless the body has ended.
            if (!AtBodyEnd()) NextToken();
        }
    }
}

// Reads "OFFSET n ROW|ROWS" and "FETCH FIRST|NEXT [n] ROW|ROWS ONLY". Either clause may be absent,
// and OFFSET must come first.
void TIbExParser::ParseOffsetFetch() {
    if (IsWordAny("OFFSET")) {
        NextToken();
        ParseSum();
        if (!SkipKeyword(kwROWS)) ExpectWord("ROW");
    }
    if (IsKeyword(kwFETCH)) {
        NextToken();
        if (!SkipWord("FIRST")) ExpectWord("NEXT");
        // The count of FETCH is optional. When ROW or ROWS follows at once, no expression is read.
        if (!IsKeyword(kwROWS) && !IsWordAny("ROW")) ParseSum();
        if (!SkipKeyword(kwROWS)) ExpectWord("ROW");
        ExpectWord("ONLY");
    }
}

// The form used where items are not names of columns: GROUP BY, ORDER BY, RETURNING, FOR UPDATE
// OF.
void TIbExParser::ParseValueList() { ParseValueList(nullptr); }

// Reads comma-separated items, each with an optional alias and ordering words. When Names is
// given, each item also leaves a name in it, or an empty placeholder for a star or an unnamed
// item.
void TIbExParser::ParseValueList(TSelectNames* Names) {
    if (Names) {
        // Named is not reset here, only the names and stars.
        Names->Names.Clear();
        Names->Stars.clear();
    }
    // A leading comma is skipped.
    if (Token == tkComma) NextToken();
    for (;;) {
        std::optional<TScannerState> itemStart;
        // The scanner position at the item's start, so ColumnItemName can rescan the item's
        // tokens.
        if (Names) itemStart.emplace(*this);
        const int errors = Names ? ErrorCount() : 0;
        ParseExpression();
        // An item read with an error is not scanned again (its errors would be reported twice).
        TItemName item = Names && ErrorCount() == errors ? ColumnItemName(*itemStart) : TItemName();
        const bool as = SkipKeyword(kwAS);
        // An alias; the words that may follow a list are none.
        if (Token == tkIdent && !IsWordAny("NULLS") && !IsWordAny("OFFSET") && !IsWordAny("ASCENDING") &&
            !IsWordAny("DESCENDING") && !IsKeyword(kwASC) && !IsKeyword(kwDESC) && !IsKeyword(kwROWS) &&
            !IsJoinWord() && !IsWordAny("RETURNING") && !IsWordAny("MATCHING")) {
            item = {TokenText, false};
            NextToken();
        } else if (as) {
            // AS followed by one of the excluded words, or no identifier, leaves the item without
            // a name.
            item = {};
        }
        if (Names) {
            if (item.Star)
                Names->Stars.emplace_back(Names->Names.Count(), item.Name);
            else if (item.Name.empty())
                Names->Named = false;
            Names->Names.Add(item.Star ? std::string() : item.Name);
        }
        // Ordering words are consumed after any item, though they occur only in ORDER BY.
        if (IsKeyword(kwASC) || IsKeyword(kwDESC) || IsWordAny("ASCENDING") || IsWordAny("DESCENDING")) NextToken();
        if (IsWordAny("NULLS")) {
            NextToken();
            if (IsWordAny("FIRST") || IsWordAny("LAST"))
                NextToken();
            else
                ReportError("Must be: NULLS FIRST / NULLS LAST (order by clause).");
        }
        if (Token != tkComma) break;
        NextToken();
    }
}

// Rescans the item's tokens from Start up to the end of the token just read, then restores the
// scanner to where it was. Only the shapes "*", "N", "R.*" and "R.N" give a result; all others
// give an empty name.
TIbExParser::TItemName TIbExParser::ColumnItemName(TScannerState& Start) {
    struct TItemToken {
        TTokenCode Code;
        std::string Text;
        bool Quoted;
    };
    // The end offset of the item's last token, where the rescan stops.
    const size_t end = PreviousTokenEnd();
    TScannerState here(*this);
    Start.Restore();
    std::vector<TItemToken> tokens;
    // At most four tokens are kept. The longest shape matched has three, so four means "none of
    // them" without reading on.
    while (TokenStart < end && tokens.size() < 4 && !AtBodyEnd()) {
        // A word this version does not reserve is a name here, whatever keyword it spells: the
        // grammar read it as the column ("SELECT TYPE, KEY FROM T").
        tokens.push_back({Token, TokenText, QuoteChar != 0});
        NextToken();
    }
    here.Restore();
    auto named = [](const TItemToken& T) { return T.Code == tkIdent && !T.Text.empty(); };
    auto pseudoColumn = [](const TItemToken& T) {
        // These pseudo-columns name no real column. Quoted, they are ordinary names.
        return !T.Quoted && (T.Text == "RDB$DB_KEY" || T.Text == "RDB$RECORD_VERSION");
    };
    // A context variable reads like a name but is none of the server's naming.
    auto contextWord = [](const TItemToken& T) {
        // (NEW and OLD are no context of a view: there they are columns.)
        static const char* const words[] = {"TRUE",           "FALSE",         "UNKNOWN",       "USER",
                                            "NULL",           "VALUE",         "ROW_COUNT",     "SQLCODE",
                                            "GDSCODE",        "SQLSTATE",      "TRANSACTION_ID", "CONNECTION_ID",
                                            "ROWS_AFFECTED",  "LOCALTIME",     "LOCALTIMESTAMP"};
        // A quoted word is always a name, never a context variable.
        if (T.Quoted) return false;
        // Any unquoted word starting with CURRENT_ counts as a context variable.
        if (T.Text.rfind("CURRENT_", 0) == 0) return true;
        return std::any_of(std::begin(words), std::end(words), [&](const char* W) { return T.Text == W; });
    };
    if (tokens.size() == 1 && tokens[0].Code == tkStar) return {{}, true};
    if (tokens.size() == 1 && named(tokens[0]) && !pseudoColumn(tokens[0]) && !contextWord(tokens[0]))
        return {tokens[0].Text, false};
    // "R.*": a star limited to the relation or alias R.
    if (tokens.size() == 3 && named(tokens[0]) && tokens[1].Code == tkPoint && tokens[2].Code == tkStar)
        return {tokens[0].Text, true};
    // "R.N" names the column N; R itself is not kept.
    if (tokens.size() == 3 && named(tokens[0]) && tokens[1].Code == tkPoint && named(tokens[2]) &&
        !pseudoColumn(tokens[2]))
        return {tokens[2].Text, false};
    return {};
}

// The FROM name list only while the current context is the one its SELECT pushed. Inside a nested
// select's context it gives null, so nested FROM items are not recorded.
TIbExParser::TSelectNames* TIbExParser::NamedFrom() const {
    return FFromNames && CurrentContext() == FFromNames->From ? FFromNames : nullptr;
}

// Replaces each star placeholder in Names with the column names its FROM items give, in FROM
// order. Any item without known columns, or a qualifier matching no item, leaves the list unnamed
// instead.
void TIbExParser::ExpandStars(TSelectNames& Names) {
    const std::vector<TFromItem>& items = Names.Items;
    // The names each item gives, in FROM order; an item without known columns (a relation not
    // read before the view, a view whose own names are unknown, a derived table whose are)
    // leaves the list unnamed.
    std::vector<TStringList> columns(items.size());
    bool known = true;
    for (size_t i = 0; i < items.size() && known; ++i) {
        TStringList& list = columns[i];
        // Given items carry their own columns: derived tables, common tables and packaged
        // procedures.
        const TDbObj* r = items[i].Given ? nullptr : FindRelation(items[i].Name);
        if (items[i].Given) {
            list.Assign(items[i].Columns);
        } else if (const auto* view = dynamic_cast<const TViwData*>(r); view && view->Columns.Count() == 0) {
            list.Assign(view->DerivedColumns);
        } else if (r && r->Kind == dboProcedure) {
            for (int p = 0; p < r->GetOutputParamCount(); ++p) list.Add(r->GetOutputParam(p)->Name);
        } else if (r) {
            for (int c = 0; c < r->GetColumnCount(); ++c) list.Add(r->GetColumn(c)->Name);
        }
        // An empty list stops the loop and marks the whole select list unnamed.
        known = list.Count() > 0;
    }
    if (!known) {
        Names.Named = false;
        return;
    }
    TStringList names;
    size_t star = 0;
    for (int i = 0; i < Names.Names.Count(); ++i) {
        // Stars were appended in list order, so one index walks them alongside the names.
        if (star == Names.Stars.size() || Names.Stars[star].first != i) {
            names.Add(Names.Names[i]);
            continue;
        }
        const std::string& relation = Names.Stars[star++].second;
        // items.size() means "every item", as a bare "*" needs.
        size_t only = items.size();
        if (!relation.empty()) {
            // R.* names an alias, or a relation given without one.
            for (size_t t = 0; t < items.size() && only == items.size(); ++t)
                if (items[t].Alias == relation) only = t;
            // Aliases are searched first, so an alias wins over a relation of the same name. Items
            // with an empty name, such as derived tables, never match by name.
            for (size_t t = 0; t < items.size() && only == items.size(); ++t)
                if (!items[t].Name.empty() && items[t].Name == relation) only = t;
            if (only == items.size()) {
                Names.Named = false;
                return;
            }
        }
        // Example: FROM A X, B with A (P, Q) and B (R). "SELECT X.*, B.*, 1 AS K" has Names {"",
        // "", K} and stars at 0 (X) and 1 (B), giving {P, Q, R, K}. A bare "*" would give {P, Q,
        // R}.
        for (size_t t = 0; t < items.size(); ++t)
            if (relation.empty() || t == only)
                for (int c = 0; c < columns[t].Count(); ++c) names.Add(columns[t][c]);
    }
    Names.Names.Assign(names);
}

// Reads "ROWS m [TO n] [BY e] [PERCENT] [WITH TIES]"; every part after the first expression is
// optional.
void TIbExParser::ParseRowsClause() {
    ExpectKeyword(kwROWS);
    ParseExpression();
    if (SkipKeyword(kwTO)) ParseExpression();
    if (SkipKeyword(kwBY)) ParseExpression();
    SkipKeyword(kwPERCENT);
    if (IsKeyword(kwWITH)) {
        NextToken();
        ExpectKeyword(kwTIES);
    }
}

void TIbExParser::ParseFromClause() { ParseJoinList(); }

// Reads comma-separated table references; a leading comma is skipped.
void TIbExParser::ParseJoinList() {
    if (Token == tkComma) NextToken();
    for (;;) {
        ParseTableReference();
        if (Token != tkComma) break;
        NextToken();
    }
}

// Reads one FROM item with its joins. It records a FROM item for star expansion when the current
// SELECT collects names. A named relation is also added to the context's tables while they are
// still being learnt.
void TIbExParser::ParseTableReference() {
    const TNesting nesting(*this);
    if (!nesting) return;
    if (Token == tkLParen) {
        NextToken();
        if (IsKeyword(kwSELECT) || IsKeyword(kwWITH)) {
            // A derived table: it adds nothing to the context's FROM list. Where the names of the
            // SELECT reading it are read, its own are.
            TSelectNames* const outer = NamedFrom();
            TSelectNames inner;
            FSelectNames = outer ? &inner : nullptr;
            if (SkipKeyword(kwSELECT))
                ParseSelect();
            else
                ParseQueryExpression();
            FSelectNames = nullptr;
            ExpectAndNext(tkRParen);
            SkipKeyword(kwAS);
            TFromItem item;
            item.Given = true;
            // The derived table's columns come from its select list, or are empty when that list
            // was unnamed or not collected.
            item.Columns = NamesOf(inner);
            if (Token == tkIdent && !IsJoinWord()) {
                item.Alias = TokenText;
                NextToken();
            }
            // A column list after the alias renames the derived table's columns. Without name
            // collection it is only parsed.
            if (Token == tkLParen) {
                if (outer)
                    item.Columns = ReadNameList();
                else
                    ParseParenValueList();
            }
            if (outer) outer->Items.push_back(item);
        } else {
            // A parenthesised relation or join nests a full reference with its joins.
            ParseTableReference();
            ExpectAndNext(tkRParen);
        }
    } else if (Token == tkIdent) {
        std::string name = TokenText;
        NextToken();
        bool packaged = false;
        TFromItem item;
        if (Token == tkPoint) {
            // A selectable procedure of a package: the package is what is needed.
            NextAndExpect(tkIdent);
            const auto* package = Objs ? dynamic_cast<TPkgData*>(Objs->FindPackage(name)) : nullptr;
            if (Objs) Depend(Objs->FindPackage(name));
            name = TokenText;
            packaged = true;
            item.Given = true;
            if (package) {
                const auto it = package->ProcedureOutputs.find(name);
                // The output names come from the package's record of its procedures. A procedure
                // not found there gives no columns, which leaves a star over it unnamed.
                if (it != package->ProcedureOutputs.end())
                    for (const std::string& output : it->second) item.Columns.Add(output);
            }
            // Steps past the procedure's name.
            if (Token == tkIdent) NextToken();
        } else {
            // Linked even when the name turns out to be a common table of the query.
            Link(name, {dboTable, dboProcedure, dboView});
            // A common table of the query stands for a relation of its name.
            for (auto it = FCommonTables.rbegin(); it != FCommonTables.rend() && !item.Given; ++it)
                if (it->first == name) {
                    item.Given = true;
                    item.Columns.Assign(it->second);
                }
        }
        item.Name = name;
        // The arguments of a selectable procedure.
        if (Token == tkLParen) ParseParenValueList();
        std::string alias;
        // AS is not taken as an alias marker when CURSOR follows, as in "FOR SELECT ... AS CURSOR
        // C".
        if (IsKeyword(kwAS) && PeekWordCode() != kwCURSOR) NextToken();
        const bool rowsOrUsing = IsKeyword(kwROWS) || IsKeyword(kwUSING);
        const TIBSQLServerVersionType v = Version();
        const bool oldAliases = v == st_InterBase_4x || v == st_InterBase_5x || v == st_FireBird_1x ||
                                v == st_Yaffil_1x || v == st_FireBird_15 || v == st_InterBase_75;
        // An identifier spelling ROWS or USING is taken as an alias only for the versions listed
        // above. For the others it begins the next clause.
        if (Token == tkIdent && !IsJoinWord() && (!rowsOrUsing || oldAliases)) {
            alias = TokenText;
            NextToken();
        }
        if (TSelectNames* outer = NamedFrom()) {
            item.Alias = alias;
            outer->Items.push_back(item);
        }
        TParseContext* c = CurrentContext();
        // Tables are learnt only before the context becomes resolvable. Packaged procedures are
        // never added. The alias may be empty, which keeps Tables and Aliases index-aligned.
        if (c && !c->Resolvable && !packaged) {
            c->Tables.Add(name);
            c->Aliases.Add(alias);
        }
    } else {
        Expect(tkIdent);
        return;
    }
    // Each pass reads the join words, the joined item and its ON, USING or implied condition.
    while (IsJoinWord()) {
        const bool natural = IsKeyword(kwNATURAL);
        const bool crossOrNatural = natural || IsKeyword(kwCROSS);
        SkipKeyword(kwNATURAL);
        if (IsKeyword(kwFULL) || IsKeyword(kwINNER) || IsKeyword(kwLEFT) || IsKeyword(kwRIGHT) || IsKeyword(kwCROSS))
            NextToken();
        if (IsKeyword(kwINNER) || IsKeyword(kwOUTER) || IsKeyword(kwCROSS)) NextToken();
        if (!IsKeyword(kwJOIN)) {
            // Without JOIN the loop ends at a name or the body's end. Otherwise it goes round
            // again, which ends it unless another join word follows.
            if (Token == tkIdent || AtBodyEnd()) break;
            continue;
        }
        NextToken();
        // The joined item parses its own further joins; its condition follows them. While the
        // FROM list is being learnt, the item joined is the next relation of the context.
        TParseContext* c = CurrentContext();
        const bool learning = c && !c->Resolvable;
        // The index the joined relation will take in the context's tables, or -1 when tables are
        // not being learnt.
        const int right = learning ? c->Tables.Count() : -1;
        ParseTableReference();
        // True only if the joined item added a table; a derived table adds none.
        const bool joinedRelation = learning && right < c->Tables.Count();
        if (SkipKeyword(kwON)) {
            ParseExpression();
        } else if (IsKeyword(kwUSING)) {
            const TIBSQLServerVersionType v = Version();
            // USING is accepted only between these two server versions, though it is read either
            // way.
            if (v < st_Firebird_25 || v > st_Firebird_40) ReportError("USING is not known to this server version");
            NextToken();
            const TStringList names = ReadNameList();
            // Only the listed columns link the joined relation to those before it.
            if (joinedRelation) LinkJoinColumns(*c, right, &names);
        } else if (crossOrNatural) {
            // NATURAL links every column of the joined relation; CROSS needs no condition.
            if (natural && joinedRelation) LinkJoinColumns(*c, right, nullptr);
        } else {
            Expect(kwON);
        }
    }
}

void TIbExParser::LinkJoinColumns(const TParseContext& Context, int Right, const TStringList* Names) {
    TDbObj* right = FindRelation(Context.Tables[Right]);
    // A joined name that is no known relation links nothing.
    if (!right) return;
    TStringList columns;
    if (Names) {
        columns.Assign(*Names);
    } else {
        for (int i = 0; i < right->GetColumnCount(); ++i)
            if (const TDbObj* column = right->GetColumn(i)) columns.Add(column->Name);
    }
    for (int i = 0; i < Right; ++i) {
        TDbObj* left = FindRelation(Context.Tables[i]);
        // Earlier names that are no known relation are skipped.
        if (!left) continue;
        for (int n = 0; n < columns.Count(); ++n) {
            if (!left->FindColumn(columns[n]) || !right->FindColumn(columns[n])) continue;
            Depend(left, columns[n]);
            Depend(right, columns[n]);
        }
    }
}

void TIbExParser::ParsePlanClause() {
    ExpectKeyword(kwPLAN);
    ParsePlanExpr();
}

// Reads "[JOIN | SORT [MERGE] | MERGE] (item, ...)", where each item is a relation plan or another
// nested expression.
void TIbExParser::ParsePlanExpr() {
    const TNesting nesting(*this);
    if (!nesting) return;
    if (IsKeyword(kwJOIN)) {
        NextToken();
    } else if (IsKeyword(kwSORT)) {
        NextToken();
        SkipKeyword(kwMERGE);
    } else if (IsKeyword(kwMERGE)) {
        NextToken();
    }
    ExpectAndNext(tkLParen);
    for (;;) {
        if (Token == tkLParen || IsKeyword(kwJOIN) || IsKeyword(kwSORT) || IsKeyword(kwMERGE))
            ParsePlanExpr();
        else
            ParsePlanItem();
        if (Token != tkComma) break;
        NextToken();
    }
    ExpectAndNext(tkRParen);
}

void TIbExParser::ParsePlanItem() {
    Expect(tkIdent);
    if (Token != tkIdent) {
        // After the error, one token is skipped to make progress. A ")" is left for the caller to
        // close the list.
        if (!AtBodyEnd() && Token != tkRParen) NextToken();
        return;
    }
    NextToken();
    while (Token == tkIdent) NextToken();  // the aliases of a relation inside a view
    // After the relation: INDEX (...), NATURAL, or ORDER index [INDEX (...)]. Every index named
    // there becomes a dependency when objects are loaded.
    if (IsKeyword(kwINDEX)) {
        ParsePlanIndexList();
    } else if (IsKeyword(kwNATURAL)) {
        NextToken();
    } else if (IsKeyword(kwORDER)) {
        NextAndExpect(tkIdent);
        if (Token == tkIdent) {
            if (Objs) Depend(Objs->FindIndex(TokenText));
            NextToken();
        }
        if (IsKeyword(kwINDEX)) ParsePlanIndexList();
    } else {
        ReportError("Invalid symbol in PLAN-expression: " + CurTokenName());
        if (!AtBodyEnd() && Token != tkRParen) NextToken();
    }
}

// Reads "INDEX (I1, I2, ...)", adding a dependency on each index when objects are loaded.
void TIbExParser::ParsePlanIndexList() {
    ExpectKeyword(kwINDEX);
    ExpectAndNext(tkLParen);
    for (;;) {
        Expect(tkIdent);
        if (Token != tkIdent) break;
        if (Objs) Depend(Objs->FindIndex(TokenText));
        NextToken();
        if (Token != tkComma) break;
        NextToken();
    }
    ExpectAndNext(tkRParen);
}

// Reads the SELECT after its keyword, then its INTO variables.
void TIbExParser::ParseSelectInto() {
    ParseSelect();
    // FOR SELECT ... AS CURSOR c needs no INTO.
    if (IsKeyword(kwAS)) return ParseExpressionList();
    ExpectKeyword(kwINTO);
    ParseExpressionList();
}

void TIbExParser::ParseSingletonSelect() {
    ExpectKeyword(kwSELECT);
    ParseSelectInto();
}

// Reads the INTO targets as factors until AS, then an optional "AS CURSOR name". The cursor's name
// is added to LocalNames.
void TIbExParser::ParseExpressionList() {
    if (Token == tkComma) NextToken();
    // A list starting with AS reads no targets.
    while (!IsKeyword(kwAS)) {
        ParseFactor();
        if (Token != tkComma) break;
        NextToken();
    }
    if (IsKeyword(kwAS)) {
        NextToken();
        ExpectKeyword(kwCURSOR);
        Expect(tkIdent);
        if (Token == tkIdent) {
            LocalNames.Add(TokenText);
            NextToken();
        }
    }
}

// Does nothing without RETURNING. INTO after the list is optional.
void TIbExParser::ParseReturning() {
    if (!SkipWord("RETURNING")) return;
    ParseValueList();
    if (SkipKeyword(kwINTO)) ParseExpressionList();
}

// Reads INSERT (or INSERT OR UPDATE, and the rest of UPDATE OR INSERT after ParseUpdate) with its
// target, values or query, MATCHING and RETURNING. The target's context is popped by the guard on
// return.
void TIbExParser::ParseInsert() {
    TContextGuard guard(*this);
    if (IsKeyword(kwINSERT)) {
        NextToken();
        if (SkipKeyword(kwOR)) ExpectKeyword(kwUPDATE);
    }
    ExpectKeyword(kwINTO);
    Expect(tkIdent);
    if (Token != tkIdent) return;
    const std::string target = TokenText;
    NextToken();
    const std::string alias = ReadAlias();
    PushTarget(target, alias);
    // The target relation, depended on as a whole.
    TDbObj* relation = TargetRelation(target);
    Depend(relation);
    // Column names inside the list resolve against the target context pushed just before.
    const bool columnList = Token == tkLParen;
    if (columnList) ParseParenValueList();
    // Without a column list every stored column is filled implicitly, so each is a dependency.
    // DEFAULT VALUES adds none.
    if ((IsKeyword(kwVALUES) || IsKeyword(kwSELECT) || IsKeyword(kwWITH)) && !columnList)
        DependOnInsertColumns(relation);
    if (IsKeyword(kwVALUES)) {
        NextToken();
        ParseParenValueList();
    } else if (IsKeyword(kwSELECT) || IsKeyword(kwWITH)) {
        // The query's own relations resolve its columns.
        if (SkipKeyword(kwSELECT))
            ParseSelect();
        else
            ParseQueryExpression();
    } else if (IsKeyword(kwDEFAULT)) {
        NextToken();
        ExpectKeyword(kwVALUES);
    } else {
        Expect(kwVALUES);
    }
    // The key columns for INSERT OR UPDATE.
    if (SkipWord("MATCHING")) ParseParenValueList();
    ParseReturning();
}

// Depends on each column of Relation that is a field and not computed. A null Relation gives
// nothing.
void TIbExParser::DependOnInsertColumns(TDbObj* Relation) {
    if (!Relation) return;
    for (int i = 0; i < Relation->GetColumnCount(); ++i)
        if (auto* column = dynamic_cast<TFldData*>(Relation->GetColumn(i)); column && !column->IsComputed())
            Depend(Relation, column->Name);
}

// Reads UPDATE target SET ... and the shared tail; UPDATE OR INSERT is handed to ParseInsert.
void TIbExParser::ParseUpdate() {
    TContextGuard guard(*this);
    ExpectKeyword(kwUPDATE);
    if (SkipKeyword(kwOR)) {
        ExpectKeyword(kwINSERT);
        return ParseInsert();
    }
    Expect(tkIdent);
    if (Token != tkIdent) return;
    const std::string target = TokenText;
    NextToken();
    const std::string alias = ReadAlias();
    PushTarget(target, alias);
    TDbObj* relation = TargetRelation(target);
    Depend(relation);
    ExpectKeyword(kwSET);
    ParseSetAssignments(relation);
    ParseSearchedTail();
}

// The assignments after SET (column = value, ...; a column may carry its alias): each assigned
// column of Relation is a dependency.
void TIbExParser::ParseSetAssignments(TDbObj* Relation) {
    for (;;) {
        Expect(tkIdent);
        if (Token != tkIdent) break;
        std::string column = TokenText;
        NextToken();
        // Only the column part of "alias.column" is kept; the dependency always goes to Relation.
        if (Token == tkPoint) {  // alias.column
            NextAndExpect(tkIdent);
            column = TokenText;
            if (Token == tkIdent) NextToken();
        }
        Depend(Relation, column);
        ExpectAndNext(tkEqual);
        ParseExpression();
        if (Token != tkComma) break;
        NextToken();
    }
}

// What UPDATE and DELETE share after their target: WHERE (a condition or CURRENT OF a cursor),
// PLAN, ORDER BY, ROWS and RETURNING.
void TIbExParser::ParseSearchedTail() {
    if (IsKeyword(kwWHERE)) {
        NextToken();
        // CURRENT OF is recognised only with OF next, so CURRENT alone starts an expression.
        if (IsKeyword(kwCURRENT) && PeekWordCode() == kwOF) {
            NextToken();
            NextAndExpect(tkIdent);
            if (Token == tkIdent) NextToken();
        } else {
            ParseExpression();
        }
    }
    if (IsKeyword(kwPLAN)) ParsePlanClause();
    if (IsKeyword(kwORDER)) {
        NextToken();
        ExpectKeyword(kwBY);
        ParseValueList();
    }
    if (IsKeyword(kwROWS)) ParseRowsClause();
    ParseReturning();
}

// Reads DELETE FROM target [alias] and the shared tail.
void TIbExParser::ParseDelete() {
    TContextGuard guard(*this);
    ExpectKeyword(kwDELETE);
    ExpectKeyword(kwFROM);
    Expect(tkIdent);
    if (Token != tkIdent) return;
    const std::string target = TokenText;
    Depend(TargetRelation(target));
    NextToken();
    const std::string alias = ReadAlias();
    PushTarget(target, alias);
    ParseSearchedTail();
}

// Reads MERGE INTO target USING source ON condition, then WHEN clauses and RETURNING. The source
// is added to the target's context so conditions may name its columns.
void TIbExParser::ParseMerge() {
    TContextGuard guard(*this);
    ExpectKeyword(kwMERGE);
    ExpectKeyword(kwINTO);
    Expect(tkIdent);
    if (Token != tkIdent) return;
    const std::string target = TokenText;
    NextToken();
    const std::string targetAlias = ReadAlias();
    TDbObj* relation = TargetRelation(target);
    Depend(relation);
    TParseContext* c = PushTarget(target, targetAlias);
    if (IsKeyword(kwUSING))
        NextToken();
    else
        ExpectKeyword(kwUSING);
    // The source: a derived table, or a relation that the statement reads and so needs.
    std::string source;
    if (Token == tkLParen) {
        NextToken();
        if (SkipKeyword(kwSELECT))
            ParseSelect();
        else
            ParseQueryExpression();
        ExpectAndNext(tkRParen);
    } else if (Token == tkIdent) {
        source = TokenText;
        Link(source, {dboTable, dboProcedure, dboView});
        NextToken();
        if (Token == tkLParen) ParseParenValueList();
    } else {
        Expect(tkIdent);
    }
    c->Tables.Add(source);
    c->Aliases.Add(ReadAlias());
    ExpectKeyword(kwON);
    ParseExpression();
    // At least one WHEN is required.
    if (!IsKeyword(kwWHEN)) Expect(kwWHEN);
    while (IsKeyword(kwWHEN)) {
        NextToken();
        const bool notMatched = SkipKeyword(kwNOT);
        ExpectWord("MATCHED");
        // An extra AND condition after MATCHED is read only for server versions 3.0 through 4.0.
        if (IsKeyword(kwAND) && From(st_Firebird_30) && Version() <= st_Firebird_40) {
            NextToken();
            ParseExpression();
        }
        ExpectKeyword(kwTHEN);
        // NOT MATCHED inserts. Without a column list every stored target column is a dependency,
        // as in INSERT.
        if (notMatched) {
            ExpectKeyword(kwINSERT);
            if (Token == tkLParen)
                ParseParenValueList();
            else
                DependOnInsertColumns(relation);
            ExpectKeyword(kwVALUES);
            ParseParenValueList();
        } else if (IsKeyword(kwUPDATE)) {
            NextToken();
            ExpectKeyword(kwSET);
            ParseSetAssignments(relation);
        } else if (IsKeyword(kwDELETE) && From(st_Firebird_30)) {
            NextToken();
        } else {
            ReportError("Must be: UPDATE");
            // An unknown action ends the WHEN list.
            break;
        }
    }
    ParseReturning();
}

} // namespace qnl
