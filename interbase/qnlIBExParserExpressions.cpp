// Implements the body reader's expressions, predicates and built-in functions; see
// qnlIBExParser.h.
#include "interbase/qnlIBExParser.h"

#include "objects/qnlComp_Ctr.h"
#include "objects/qnlComp_Dmn.h"
#include "objects/qnlComp_Trg.h"


namespace qnl {

namespace {

// Exact, case-sensitive match of Name against each entry, false for an empty list; the date-part
// test upper-cases its text before it gets here, the other callers pass the token text as written.
bool OneOf(const std::string& Name, std::initializer_list<const char*> Names) {
    for (const char* n : Names)
        if (Name == n) return true;
    return false;
}

} // namespace

// Reads a leading NOT and the AND/OR chain flat, with no precedence between AND and OR, since only
// the names the operands use are recorded. For "NOT A = 1 OR B IN (1, 2)" it skips NOT, reads the
// condition A = 1, skips OR and reads B IN (1, 2). The TNesting held here bounds the recursion
// that comes back through parentheses and NOT.
void TIbExParser::ParseExpression() {
    const TNesting nesting(*this);
    // Refused for depth: returns at once and reads no token.
    if (!nesting) return;
    if (IsKeyword(kwNOT)) NextToken();
    ParseCondition();
    while (IsKeyword(kwAND) || IsKeyword(kwOR)) {
        NextToken();
        if (IsKeyword(kwNOT)) NextToken();
        ParseCondition();
    }
}

// After the first operand, loops over comparison operators and predicate words until a token
// starts neither, so "A < B = C" is read as three operands joined in turn.
void TIbExParser::ParseCondition() {
    ParseBooleanPrimary();
    for (;;) {
        // NOT after an operand negates a predicate (A NOT LIKE 'x%', A NOT IN (...)); before any
        // other token it starts a further boolean primary.
        if (IsKeyword(kwNOT)) {
            NextToken();
            if (IsKeyword(kwBETWEEN) || IsKeyword(kwCONTAINING) || IsKeyword(kwEXISTS) || IsKeyword(kwIN) ||
                IsKeyword(kwIS) || IsKeyword(kwLIKE) || IsKeyword(kwSIMILAR) || IsKeyword(kwSINGULAR) ||
                IsKeyword(kwSTARTING) || IsKeyword(kwSTARTS)) {
                ParsePredicate();
            } else {
                ParseBooleanPrimary();
            }
        } else if (IsKeyword(kwBETWEEN) || IsKeyword(kwCONTAINING) || IsKeyword(kwIN) || IsKeyword(kwIS) ||
                   IsKeyword(kwLIKE) || IsKeyword(kwSIMILAR) || (IsKeyword(kwSINGULAR) && Token != tkIdent) ||
                   IsKeyword(kwSTARTING) || IsKeyword(kwSTARTS)) {
            // (An unreserved SINGULAR after an operand is its alias: "SELECT ID SINGULAR".)
            ParsePredicate();
        } else if (Token == tkEqual || Token == tkLess || Token == tkGreater || Token == tkLessEqual ||
                   Token == tkGreaterEqual || Token == tkNotEqual || Token == tkDoubleEqual) {
            // The right side is a boolean primary so that ALL, ANY, SOME or EXISTS may follow the
            // operator, as in "A > ALL (SELECT ...)".
            NextToken();
            ParseBooleanPrimary();
        } else {
            return;
        }
    }
}

// Entered with the predicate word current, any NOT before it already read. Operands are read with
// ParseSum, not ParseExpression, so a following AND or OR stays for the enclosing ParseExpression.
void TIbExParser::ParsePredicate() {
    if (IsKeyword(kwIS)) {
        NextToken();
        SkipKeyword(kwNOT);
        // TRUE, FALSE and UNKNOWN are tested as words, reserved or not.
        if (IsKeyword(kwNULL) || IsWordAny("TRUE") || IsWordAny("FALSE") || IsWordAny("UNKNOWN")) {
            NextToken();
        } else if (IsKeyword(kwDISTINCT)) {
            NextToken();
            ExpectKeyword(kwFROM);
            ParseSum();
        } else {
            // Nothing is read here; the token after IS [NOT] stays current for the caller.
            ReportError("Must be: NULL/DISTINCT FROM.");
        }
    } else if (IsKeyword(kwIN)) {
        NextToken();
        ExpectAndNext(tkLParen);
        // A subquery is read by ParseQueryExpression with its SELECT or WITH still current;
        // anything else is a list of values.
        if (IsKeyword(kwSELECT) || IsKeyword(kwWITH))
            ParseQueryExpression();
        else
            ParseValueList();
        ExpectAndNext(tkRParen);
    } else if (IsKeyword(kwLIKE)) {
        NextToken();
        ParseSum();
        if (SkipKeyword(kwESCAPE)) ParseSum();
    } else if (IsKeyword(kwBETWEEN)) {
        // For "X BETWEEN 1 AND 5 OR Y = 2": ParseSum reads 1, AND is taken as the BETWEEN
        // separator, ParseSum reads 5 and stops before OR, which the enclosing ParseExpression
        // then reads.
        NextToken();
        ParseSum();
        ExpectKeyword(kwAND);
        ParseSum();
    } else if (IsKeyword(kwSTARTING) || IsKeyword(kwSTARTS)) {
        NextToken();
        // WITH is optional after STARTING or STARTS.
        SkipKeyword(kwWITH);
        ParseSum();
    } else if (IsKeyword(kwCONTAINING)) {
        NextToken();
        ParseSum();
    } else if (IsKeyword(kwSIMILAR)) {
        NextToken();
        ExpectKeyword(kwTO);
        ParseSum();
        if (SkipKeyword(kwESCAPE)) ParseSum();
    } else {
        // EXISTS and SINGULAR after an operand start no predicate: reported and read over, so
        // that the condition always moves on.
        ReportError("Must be: IS/IN/EXISTS/SINGULAR/LIKE/BETWEEN/STARTING/CONTAINING.");
        if (!AtBodyEnd()) NextToken();
    }
}

// NOT here takes a whole expression, so in "X = NOT A OR B" the OR is read inside the NOT; a
// quantifier, EXISTS or SINGULAR takes a parenthesised subquery or value list; anything else is an
// arithmetic sum.
void TIbExParser::ParseBooleanPrimary() {
    // Trigger context words, tested as words: one token each, resolved as no column.
    if (IsWordAny("INSERTING") || IsWordAny("UPDATING") || IsWordAny("DELETING")) {
        NextToken();
    } else if (IsKeyword(kwNOT)) {
        NextToken();
        ParseExpression();
    } else if (IsKeyword(kwALL) || IsKeyword(kwANY) || IsKeyword(kwEXISTS) || IsKeyword(kwIN) ||
               (IsKeyword(kwSINGULAR) && PeekWordCode() == tkLParen) || IsKeyword(kwSOME)) {
        // (SINGULAR without "(" after it is a column named so.)
        NextToken();
        // A missing "(" after the word is reported here and the contents are still read.
        ExpectAndNext(tkLParen);
        if (IsKeyword(kwSELECT) || IsKeyword(kwWITH))
            ParseQueryExpression();
        else
            ParseValueList();
        ExpectAndNext(tkRParen);
    } else {
        ParseSum();
    }
}

// An optional leading sign, then terms joined by +, - or the concatenation operator; "-A || B * 2"
// reads the sign, term A, then term B * 2.
void TIbExParser::ParseSum() {
    if (Token == tkPlus || Token == tkMinus) NextToken();
    ParseTerm();
    while (Token == tkPlus || Token == tkMinus || Token == tkConcat) {
        NextToken();
        ParseTerm();
    }
}

// Factors joined by * or /.
void TIbExParser::ParseTerm() {
    ParseFactor();
    while (Token == tkStar || Token == tkSlash) {
        NextToken();
        ParseFactor();
    }
}

// Dispatches on the current token to read one operand and record what it names; a COLLATE clause
// after any operand is read at the end.
void TIbExParser::ParseFactor() {
    // Covers :V, :C.F and :A[1]; nothing is resolved or linked for any of them.
    if (Token == tkColon) {
        // A variable or parameter, marked as such: never a column or a generator.
        NextToken();
        if (Token == tkIdent) {
            NextToken();
            if (Token == tkPoint) {  // a field of a cursor
                NextToken();
                if (Token == tkIdent) NextToken();
            }
            ParseArraySubscript();
        } else {
            // A ":" with no name after it: Expect reports it and the token stays current.
            Expect(tkIdent);
        }
        return;
    }
    // True only from Firebird 3 through Firebird 4, where an unquoted TRUE, FALSE or UNKNOWN
    // arriving as an identifier is read as a literal.
    const bool fb3 = From(st_Firebird_30) && Version() <= st_Firebird_40;
    // For an identifier, the code of the word it spells; otherwise the token itself. Since the
    // next branch sends nearly every identifier to ParseBuiltinFunction, the keyword branches
    // below see keyword tokens, plus GEN_ID before "(" and VALUE in a domain.
    const TTokenCode word = Token == tkIdent ? WordCode() : Token;
    if (Token == tkIdent && fb3 && QuoteChar == 0 && (TokenText == "TRUE" || TokenText == "FALSE" || TokenText == "UNKNOWN")) {
        NextToken();
    } else if (Token == tkIdent && !(word == kwGEN_ID && PeekWordCode() == tkLParen) &&
               !(word == kwVALUE && dynamic_cast<TDmnData*>(BodyObject))) {
        // (GEN_ID is a call only with "(" after it; unreserved and without, it is a column.)
        ParseBuiltinFunction();
    } else if (Token == tkLParen) {
        // A parenthesised expression; "(SELECT ...)" reaches the SELECT branch through this
        // ParseExpression, and the ")" is expected after the subquery.
        NextToken();
        ParseExpression();
        ExpectAndNext(tkRParen);
    } else if (word == kwVALUE) {
        // VALUE is the value being checked in a domain's expression; anywhere else it is reported,
        // yet still read over.
        if (!dynamic_cast<TDmnData*>(BodyObject)) ReportError("Invalid factor in expression (" + CurTokenName() + ")");
        NextToken();
    } else if (word == kwCAST) {
        NextToken();
        ExpectAndNext(tkLParen);
        ParseExpression();
        ExpectKeyword(kwAS);
        ParseTypeName();
        ExpectAndNext(tkRParen);
    } else if (word == kwGEN_ID) {
        // GEN_ID as a keyword or as the name Firebird 3 leaves it: the generator is needed.
        NextToken();
        ExpectAndNext(tkLParen);
        // The name is linked before ExpectAndNext reads it, so a generator is recorded only when
        // an identifier stands there; GEN_ID (G, step) takes an optional step expression.
        if (Token == tkIdent) Link(TokenText, {dboGenerator});
        ExpectAndNext(tkIdent);
        if (Token == tkComma) {
            NextToken();
            ParseExpression();
        }
        ExpectAndNext(tkRParen);
    } else if (word == kwUPPER) {
        NextToken();
        ExpectAndNext(tkLParen);
        ParseExpression();
        ExpectAndNext(tkRParen);
    } else if ((word == kwLEFT || word == kwRIGHT) && From(st_Yaffil_1x)) {
        // LEFT and RIGHT are calls only from st_Yaffil_1x on; before that they reach the error
        // branch.
        NextToken();
        ParseParenValueList();
    } else if (word == kwPOSITION) {
        // POSITION (a IN b) or POSITION (a, b [, start]); after IN the comma form is not tried.
        NextToken();
        ExpectAndNext(tkLParen);
        ParseSum();
        if (IsKeyword(kwIN)) {
            NextToken();
            ParseSum();
        } else {
            while (Token == tkComma) {
                NextToken();
                ParseSum();
            }
        }
        ExpectAndNext(tkRParen);
    } else if (word == kwCASE) {
        // A simple CASE has an operand before its first WHEN, a searched CASE starts with WHEN;
        // each WHEN part and each result is a full expression, and END is required.
        NextToken();
        if (!IsKeyword(kwWHEN)) ParseSum();  // the operand of a simple CASE
        while (IsKeyword(kwWHEN)) {
            NextToken();
            ParseExpression();
            ExpectKeyword(kwTHEN);
            ParseExpression();
        }
        if (SkipKeyword(kwELSE)) ParseExpression();
        ExpectKeyword(kwEND);
    } else if (word == kwAVG || word == kwCOUNT || word == kwMAX || word == kwMIN || word == kwSUM) {
        // Aggregates as keyword tokens: an optional ALL or DISTINCT, one argument, then an
        // optional OVER window.
        NextToken();
        ExpectAndNext(tkLParen);
        if (IsKeyword(kwALL) || IsKeyword(kwDISTINCT)) NextToken();
        // COUNT(*) counts rows and reads no column; its relations are linked by the FROM list.
        if (word == kwCOUNT && Token == tkStar)
            NextToken();
        else
            ParseExpression();
        ExpectAndNext(tkRParen);
        if (IsWordAny("OVER")) ParseWindowClause();
    } else if (word == kwSELECT) {
        // SELECT is read over because ParseSelect starts at the token after it; WITH stays current
        // for ParseQueryExpression.
        NextToken();
        ParseSelect();
    } else if (word == kwWITH) {
        ParseQueryExpression();
    } else if (Token == tkMinus || Token == tkPlus) {
        // A sign inside a factor, as in "A - -B": ParseSum comes back to ParseFactor without
        // passing ParseExpression, so this branch holds its own TNesting to bound a long run of
        // signs.
        const TNesting nesting(*this);
        if (nesting) ParseSum();
    } else if (Token == tkStar) {
        // A bare "*", as in an argument, goes to ResolveColumnRef as the column name "*" with no
        // qualifier.
        ResolveColumnRef(FDependent, {}, "*");
        NextToken();
    } else if (word == kwEXTRACT) {
        ParseExtractPart();
    } else if (word == kwCURRENT_TIME || word == kwCURRENT_TIMESTAMP) {
        // CURRENT_TIME and CURRENT_TIMESTAMP take an optional precision in parentheses.
        NextToken();
        if (Token == tkLParen) {
            NextToken();
            ParseExpression();
            ExpectAndNext(tkRParen);
        }
    } else if (word == kwCharsetIntroducer || word == kwDISTINCT) {
        // A character set introducer or DISTINCT is read over and what follows is read as an
        // expression.
        NextToken();
        ParseExpression();
    } else if (word == kwDATE || word == kwTIME || word == kwTIMESTAMP) {
        // NextAndExpect steps past DATE, TIME or TIMESTAMP and reports a missing string literal;
        // the string is read only when it is there.
        NextAndExpect(tkString);
        if (Token == tkString) NextToken();
    } else if (Token == tkFloat || Token == tkString || Token == tkInteger || word == kwCURRENT_DATE ||
               word == kwGDSCODE || word == kwNULL || word == kwRDB_DB_KEY || word == kwSQLCODE || word == kwUSER) {
        // Literals and context words are one token each and name nothing.
        NextToken();
    } else if (word == kwDEFAULT && Version() == st_Firebird_40) {
        // DEFAULT as a value only when the server is exactly Firebird 4.
        NextToken();
    } else {
        ReportError("Invalid factor in expression (" + CurTokenName() + ")");
        // Steps over the bad token unless it ends the body, so a caller's loop moves on.
        if (!AtBodyEnd()) NextToken();
    }
    // The collation name is read over and linked to nothing.
    if (IsKeyword(kwCOLLATE)) {
        NextToken();
        if (Token == tkIdent) NextToken();
    }
}

// Entered with an identifier current. Whether "(" follows, whether the name is quoted and the
// server version decide between a built-in function, a NEW/OLD reference, a context variable and
// an ordinary name; anything unmatched is read over and handed to ParseNameReference.
void TIbExParser::ParseBuiltinFunction() {
    const std::string name = TokenText;
    const bool quoted = QuoteChar != 0;
    // The character after the name decides between a call and a name.
    size_t at = CurIndex();
    while (at <= Source.size() && IsBlank(Source[at - 1])) ++at;
    // at is a 1-based position (its character is Source[at - 1]) starting at CurIndex(); blanks
    // are skipped and call holds when the first other character is "(".
    const bool call = at <= Source.size() && Source[at - 1] == '(';
    const TIBSQLServerVersionType v = Version();
    auto between = [v](TIBSQLServerVersionType Low, TIBSQLServerVersionType High) { return v >= Low && v <= High; };
    // Yaffil 1x, or any version from Firebird 2.0 through Firebird 4.0.
    const bool v4or8to12 = v == st_Yaffil_1x || between(st_Firebird_20, st_Firebird_40);

    // Only unquoted names take a built-in form: a quoted "COALESCE"(...) reaches
    // ParseNameReference and is taken as a stored routine.
    if (call && !quoted) {
        // Reads the name and its parenthesised arguments and records no dependency for the name
        // itself.
        auto valueList = [this] {
            NextToken();
            ParseParenValueList();
        };
        if (OneOf(name, {"COALESCE", "NULLIF", "IIF"})) return valueList();
        // Outside its version range a name falls through to ParseNameReference, so before Firebird
        // 2.1, MOD (A, B) is recorded through DependOnFunction as a routine named MOD.
        if (OneOf(name, {"LPAD", "RPAD", "MOD", "ROUND"}) && between(st_Firebird_21, st_Firebird_40)) return valueList();
        if (OneOf(name, {"RDB$GET_CONTEXT", "RDB$SET_CONTEXT"}) && between(st_Firebird_20, st_Firebird_40))
            return valueList();
        if (name == "COT" && between(st_Firebird_21, st_Firebird_40)) return valueList();
        if (OneOf(name, {"PI", "RAND"}) && between(st_Firebird_21, st_Firebird_40)) return valueList();
        if (OneOf(name, {"ROW_NUMBER", "RANK", "DENSE_RANK", "LAG", "LEAD", "FIRST_VALUE", "LAST_VALUE", "NTH_VALUE"}) &&
            From(st_Firebird_30)) {
            // Arguments first, then the NTH_VALUE FROM FIRST | LAST tail, then an optional OVER
            // window.
            valueList();
            if (IsKeyword(kwFROM)) {  // NTH_VALUE (x, n) FROM FIRST | LAST
                NextToken();
                if (!SkipWord("FIRST")) ExpectWord("LAST");
            }
            if (IsWordAny("OVER")) ParseWindowClause();
            return;
        }
        if (name == "LIST" && between(st_Firebird_21, st_Firebird_40)) {
            NextToken();
            // LIST ([ALL | DISTINCT] values).
            ExpectAndNext(tkLParen);
            if (IsKeyword(kwALL) || IsKeyword(kwDISTINCT)) NextToken();
            ParseValueList();
            ExpectAndNext(tkRParen);
            return;
        }
        if (name == "SUBSTRING") return ParseSubstringArgs();
        // FIRST_DAY, LAST_DAY and the hashing and encryption functions only when the server is
        // exactly Firebird 4.
        if (v == st_Firebird_40) {
            if (OneOf(name, {"FIRST_DAY", "LAST_DAY"})) return ParseDayOfArgs();
            if (OneOf(name, {"HASH", "ENCRYPT", "DECRYPT", "RSA_ENCRYPT", "RSA_DECRYPT", "RSA_SIGN", "RSA_VERIFY"}))
                return ParseKeyedArgs(name);
        }
        if (name == "EXTRACT") return ParseExtractPart();
        if (name == "TRIM" && v4or8to12) return ParseTrimArgs();
        if (name == "OVERLAY" && v4or8to12) return ParseOverlayArgs();
        if (name == "DATEDIFF" && v4or8to12) return ParseDateDiffArgs();
        if (name == "DATEADD" && v4or8to12) return ParseDateAddArgs();
        if (name == "PAD" && v == st_Yaffil_1x) return ParseStringFuncArgs();
        if (OneOf(name, {"CURRENT_TIME", "CURRENT_TIMESTAMP"})) {
            // call is true, so the token after the name is "(": these two calls read the name and
            // "(", then the precision expression is read.
            NextToken();
            NextToken();
            ParseExpression();
            ExpectAndNext(tkRParen);
            return;
        }
        // Any other call: ParseNameReference sees "(" and records the routine through
        // DependOnFunction.
        NextToken();
        return ParseNameReference(name);
    }
    // NEW.C and OLD.C need column C of the trigger's relation or, in a CHECK constraint, of the
    // constraint's table; without a point or outside those objects NEW and OLD are ordinary names.
    if (!call && !quoted && (name == "NEW" || name == "OLD")) {
        NextToken();
        auto* trigger = dynamic_cast<TTrgData*>(BodyObject);
        auto* check = dynamic_cast<TCtrData*>(BodyObject);
        // A constraint other than CHECK counts as none, so NEW and OLD stay plain names there.
        if (check && check->ConstraintType != ctCheck) check = nullptr;
        if ((trigger || check) && Token == tkPoint) {
            NextToken();
            // After the point a column, "*" or RDB$DB_KEY is accepted; anything else is reported.
            if (Token != tkIdent && Token != tkStar && !IsKeyword(kwRDB_DB_KEY)) Expect(tkIdent);
            const std::string column = TokenText;
            // Only a column name records a dependency; NEW.* and NEW.RDB$DB_KEY are read over, and
            // a trigger with no relation records nothing.
            if (Token == tkIdent) {
                if (trigger && trigger->Relation) {
                    Depend(trigger->Relation, column);
                } else if (check) {
                    if (!Objs)
                        ReportError("NEW./OLD. context variable is not into trigger body.");
                    else
                        Depend(Objs->FindTable(check->TableName), column);
                }
            }
            // The token after the point is read over unless it ends the body; an array subscript
            // may then follow.
            if (!AtBodyEnd()) NextToken();
            ParseArraySubscript();
            return;
        }
        return ParseNameReference(name);
    }
    // Context variables used without parentheses name no column.
    if (!call && !quoted &&
        OneOf(name, {"CURRENT_USER", "TRANSACTION_ID", "CONNECTION_ID", "CURRENT_DATE", "CURRENT_ROLE", "ROWS_AFFECTED"})) {
        NextToken();
        return;
    }
    // Quoted names, and names that are not calls, are read over and resolved by
    // ParseNameReference.
    NextToken();
    ParseNameReference(name);
}

// Entered with Name read over; the current token decides what Name is: a qualifier, an array
// column, a routine call, NEXT VALUE FOR, or else a column with no qualifier.
void TIbExParser::ParseNameReference(const std::string& Name) {
    if (Token == tkPoint) {
        NextToken();
        if (Token == tkIdent) {
            const std::string member = TokenText;
            NextToken();
            if (Token == tkLParen) {
                // PKG.F(...): a packaged function, which needs its package.
                if (Objs) Depend(Objs->FindPackage(Name));
                ParseParenValueList();
                return;
            }
            // R.C: for "E.SALARY", ResolveColumnRef gets "E" and "SALARY"; an array subscript may
            // follow.
            ResolveColumnRef(FDependent, Name, member);
            ParseArraySubscript();
        } else if (Token == tkStar) {
            ResolveColumnRef(FDependent, Name, "*");
            NextToken();
        } else if (IsKeyword(kwRDB_DB_KEY)) {
            // R.RDB$DB_KEY reads the row key of R and records no column.
            NextToken();
        }
        return;
    }
    if (Token == tkLBracket) {
        // An element of an array column: the column is read.
        ResolveColumnRef(FDependent, {}, Name);
        return ParseArraySubscript();
    }
    // DependOnFunction records the routine; the argument list is read only when it is not empty,
    // so F() is accepted.
    if (Token == tkLParen) {
        DependOnFunction(Name);
        NextToken();
        if (Token != tkRParen) ParseValueList();
        ExpectAndNext(tkRParen);
        return;
    }
    // NEXT is a plain name here; VALUE after it may be a keyword or a word.
    if (Name == "NEXT" && (IsKeyword(kwVALUE) || IsWordAny("VALUE"))) {
        // NEXT VALUE FOR G: the generator is needed, whatever FROM list is around.
        NextToken();
        ExpectKeyword(kwFOR);
        if (Token == tkIdent) Link(TokenText, {dboGenerator});
        ExpectAndNext(tkIdent);
        return;
    }
    ResolveColumnRef(FDependent, {}, Name);
}

// OVER ( [PARTITION BY values] [ORDER BY values] ); OVER itself is read here, callers only test
// for it.
void TIbExParser::ParseWindowClause() {
    ExpectWord("OVER");
    ExpectAndNext(tkLParen);
    if (IsWordAny("PARTITION")) {
        NextToken();
        ExpectKeyword(kwBY);
        ParseValueList();
    }
    if (IsKeyword(kwORDER)) {
        NextToken();
        ExpectKeyword(kwBY);
        ParseValueList();
    }
    ExpectAndNext(tkRParen);
}

// Entered with EXTRACT current. WEEK and MILLISECOND count as parts only from Firebird 2.1 through
// 4, the time zone parts only on Firebird 4.
void TIbExParser::ParseExtractPart() {
    NextToken();
    ExpectAndNext(tkLParen);
    const TIBSQLServerVersionType v = Version();
    const bool newer = v >= st_Firebird_21 && v <= st_Firebird_40;
    if (IsWordAny("SECOND") || IsWordAny("MINUTE") || IsWordAny("HOUR") || IsWordAny("DAY") || IsWordAny("MONTH") ||
        IsWordAny("YEAR") || IsWordAny("WEEKDAY") || IsWordAny("YEARDAY") || IsKeyword(kwYEAR) || IsKeyword(kwYEARDAY) ||
        (newer && (IsWordAny("WEEK") || IsWordAny("MILLISECOND"))) ||
        (v == st_Firebird_40 && (IsWordAny("TIMEZONE_HOUR") || IsWordAny("TIMEZONE_MINUTE")))) {
        NextToken();
    } else {
        ReportError("Invalid <part> in EXTRACT(part FROM value) function.");
        // An unknown part is reported and read over unless it is ")" or ends the body; FROM and
        // the value are still read, so EXTRACT (WEEK FROM D) on Firebird 2.0 reports once and
        // still resolves D.
        if (!AtBodyEnd() && Token != tkRParen) NextToken();
    }
    ExpectKeyword(kwFROM);
    ParseSum();
    ExpectAndNext(tkRParen);
}

// TRIM ([LEADING | TRAILING | BOTH] [chars FROM] value): the first sum is the characters when FROM
// follows it, the whole argument otherwise; TRIM (LEADING FROM S) goes straight to FROM.
void TIbExParser::ParseTrimArgs() {
    NextToken();
    ExpectAndNext(tkLParen);
    if (IsWordAny("LEADING") || IsWordAny("TRAILING") || IsWordAny("BOTH")) NextToken();
    if (!IsKeyword(kwFROM)) ParseSum();
    if (SkipKeyword(kwFROM)) ParseSum();
    ExpectAndNext(tkRParen);
}

// OVERLAY (s PLACING r FROM a [FOR b]); PLACING is taken as an unreserved word, FROM and FOR as
// keywords.
void TIbExParser::ParseOverlayArgs() {
    NextToken();
    ExpectAndNext(tkLParen);
    ParseSum();
    ExpectWord("PLACING");
    ParseSum();
    ExpectKeyword(kwFROM);
    ParseSum();
    if (SkipKeyword(kwFOR)) ParseSum();
    ExpectAndNext(tkRParen);
}

void TIbExParser::ParseSubstringArgs() {
    // SUBSTRING (s FROM a [FOR b]), and from Firebird 3 SUBSTRING (s SIMILAR p ESCAPE e).
    NextToken();
    ExpectAndNext(tkLParen);
    ParseSum();
    if (IsKeyword(kwSIMILAR) && From(st_Firebird_30)) {
        NextToken();
        ParseSum();
        ExpectKeyword(kwESCAPE);
        ParseSum();
    } else {
        ExpectKeyword(kwFROM);
        ParseSum();
        if (SkipKeyword(kwFOR)) ParseSum();
    }
    ExpectAndNext(tkRParen);
}

// Called for PAD on Yaffil 1x; every part after the first value is optional.
void TIbExParser::ParseStringFuncArgs() {
    NextToken();
    ExpectAndNext(tkLParen);
    if (IsWordAny("LEADING") || IsWordAny("TRAILING") || IsWordAny("BOTH")) NextToken();
    ParseSum();
    if (SkipKeyword(kwFROM)) ParseSum();
    if (SkipKeyword(kwFOR)) ParseSum();
    ExpectAndNext(tkRParen);
}

// FIRST_DAY | LAST_DAY (OF unit FROM value): the unit token is read over unchecked.
void TIbExParser::ParseDayOfArgs() {
    NextToken();
    ExpectAndNext(tkLParen);
    ExpectKeyword(kwOF);
    if (!AtBodyEnd()) NextToken();  // the unit: YEAR, MONTH, QUARTER, WEEK
    ExpectKeyword(kwFROM);
    ParseExpression();
    ExpectAndNext(tkRParen);
}

// The words after the first argument are taken in a fixed order per function; one out of that
// order stays current and the closing ExpectAndNext reports it. RSA_SIGN (X KEY K HASH H) finds no
// SIGNATURE, requires KEY, then reads HASH.
void TIbExParser::ParseKeyedArgs(const std::string& Name) {
    NextToken();
    ExpectAndNext(tkLParen);
    ParseExpression();
    auto optional = [this](const char* Word) {
        if (SkipWord(Word)) ParseExpression();
    };
    auto required = [this](TTokenCode Keyword) {
        ExpectKeyword(Keyword);
        ParseExpression();
    };
    if (Name == "HASH") {
        optional("USING");
    } else if (Name == "ENCRYPT" || Name == "DECRYPT") {
        required(kwUSING);
        optional("MODE");
        required(kwKEY);
        optional("IV");
        // CTR_BIG_ENDIAN or CTR_LITTLE_ENDIAN is a bare flag with no value.
        if (!SkipWord("CTR_BIG_ENDIAN")) SkipWord("CTR_LITTLE_ENDIAN");
        optional("CTR_LENGTH");
        optional("COUNTER");
    } else if (Name == "RSA_ENCRYPT" || Name == "RSA_DECRYPT") {
        required(kwKEY);
        optional("LPARAM");
        optional("HASH");
    } else {  // RSA_SIGN, RSA_VERIFY
        optional("SIGNATURE");
        required(kwKEY);
        optional("HASH");
        optional("SALT_LENGTH");
    }
    ExpectAndNext(tkRParen);
}

namespace {
// The timestamp parts of DATEADD and DATEDIFF; WEEK from Firebird 3.
bool IsDatePart(const std::string& Text, bool Quoted, TIBSQLServerVersionType V, bool WithWeekday) {
    // Text is expected in capitals; a quoted name is never a part. WEEKDAY counts only with
    // WithWeekday, which DATEDIFF passes and DATEADD does not.
    if (Quoted) return false;
    if (OneOf(Text, {"MILLISECOND", "SECOND", "MINUTE", "HOUR", "DAY", "MONTH", "YEAR"})) return true;
    if (WithWeekday && Text == "WEEKDAY") return true;
    return Text == "WEEK" && V >= st_Firebird_30 && V <= st_Firebird_40;
}
} // namespace

void TIbExParser::ParseDateDiffArgs() {
    NextToken();
    ExpectAndNext(tkLParen);
    // The part must be an identifier or a token whose code is FixedTokenCount or more, and must
    // spell a DATEDIFF part.
    const bool word = Token == tkIdent || Token >= FixedTokenCount;
    if (!word || !IsDatePart(UpperCase(TokenText), QuoteChar != 0, Version(), true)) {
        ReportError("Invalid timestamp part in DATEDIFF function.");
        // On a bad part it returns with that token current; nothing more of the call is read.
        return;
    }
    NextToken();
    // DATEDIFF (part FROM a TO b) or DATEDIFF (part, a, b).
    if (SkipKeyword(kwFROM)) {
        ParseSum();
        ExpectKeyword(kwTO);
        ParseSum();
    } else {
        ExpectAndNext(tkComma);
        ParseSum();
        ExpectAndNext(tkComma);
        ParseSum();
    }
    ExpectAndNext(tkRParen);
}

void TIbExParser::ParseDateAddArgs() {
    NextToken();
    ExpectAndNext(tkLParen);
    const bool word = Token == tkIdent || Token >= FixedTokenCount;
    // The part-first form is chosen only when a part word is followed by a comma: DATEADD (DAY, 1,
    // D) reads the part, the comma, 1 and D, while DATEADD (1 DAY TO D) reads 1 as the amount,
    // then the part, TO and D.
    if (word && IsDatePart(UpperCase(TokenText), QuoteChar != 0, Version(), false) && PeekWordCode() == tkComma) {
        // DATEADD (part, n, value)
        NextToken();
        // The part and the comma.
        NextToken();
        ParseSum();
        ExpectAndNext(tkComma);
        ParseSum();
    } else {
        // DATEADD (n part TO value)
        ParseSum();
        // With no part after the amount, TO and the value are not read and ")" is expected next.
        if ((Token == tkIdent || Token >= FixedTokenCount) &&
            IsDatePart(UpperCase(TokenText), QuoteChar != 0, Version(), false)) {
            NextToken();
            ExpectKeyword(kwTO);
            ParseSum();
        }
    }
    ExpectAndNext(tkRParen);
}

// Reads [i], [i, j] or [lo:hi] bounds after an array name, and nothing when no "[" is current, so
// callers need not test first.
void TIbExParser::ParseArraySubscript() {
    if (Token != tkLBracket) return;
    NextToken();
    for (;;) {
        // ParseExpression stops at ":" because only a factor may start with one, which leaves it
        // for the slice test below.
        ParseExpression();
        if (Token == tkColon) {  // a slice
            NextToken();
            ParseExpression();
        }
        if (Token != tkComma) break;
        NextToken();
    }
    ExpectAndNext(tkRBracket);
}

} // namespace qnl
