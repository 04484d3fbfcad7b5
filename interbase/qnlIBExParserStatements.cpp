// Implements the body reader's procedural statements; see qnlIBExParser.h.
#include "interbase/qnlIBExParser.h"

#include "objects/qnlComp_Ctr.h"
#include "objects/qnlComp_Pkg.h"
#include "objects/qnlComp_Prc.h"
#include "objects/qnlComp_Tbl.h"
#include "objects/qnlComp_Trg.h"

namespace qnl {

// Dispatches on the current word to one statement reader, then takes a trailing semicolon if one
// is there. When the nesting guard converts to false, the method returns before reading any token.
void TIbExParser::ParsePSQLStatement() {
    const TNesting nesting(*this);
    if (!nesting) return;
    // A variable that carries the name of an unreserved keyword is assigned, not a statement.
    if (Token == tkIdent && WordCode() != tkIdent && PeekWordCode() == tkEqual) {
        // TokenText is kept before NextToken moves past the keyword-like name, so ParseTargetRef
        // gets the name and starts at the '='.
        const std::string name = TokenText;
        NextToken();
        ParseTargetRef(name);
    } else if (IsKeyword(kwBEGIN)) {
        ParseBlock();
    } else if (IsKeyword(kwEXCEPTION)) {
        ParseRaiseException();
    } else if (IsKeyword(kwIF)) {
        ParseIf();
    } else if (IsKeyword(kwEXECUTE)) {
        ParseExecute();
    } else if (IsKeyword(kwFOR)) {
        ParseForStatement();
    } else if (IsKeyword(kwPOST_EVENT)) {
        ParsePostEvent();
    } else if (IsKeyword(kwSELECT)) {
        ParseSingletonSelect();
    } else if (IsKeyword(kwINSERT)) {
        ParseInsert();
    } else if (IsKeyword(kwUPDATE)) {
        ParseUpdate();
    } else if (IsKeyword(kwDELETE)) {
        ParseDelete();
    } else if (IsKeyword(kwMERGE)) {
        ParseMerge();
    } else if (IsKeyword(kwWHEN)) {
        ParseWhenHandler();
    } else if (IsKeyword(kwWHILE)) {
        ParseWhile();
    } else if (IsKeyword(kwWITH)) {
        // A WITH query standing as a statement, with its optional INTO target list.
        ParseQueryExpression();
        if (SkipKeyword(kwINTO)) ParseExpressionList();
    } else if (IsKeyword(kwALTER)) {
        ParseAlterInBody();
    } else if (IsKeyword(kwSET)) {
        ParseSetStatement();
    } else if (IsKeyword(kwEXIT) || IsKeyword(kwSUSPEND) || IsWordAny("BREAK") || IsWordAny("LEAVE") ||
               IsWordAny("CONTINUE")) {
        NextToken();
        if (Token == tkIdent) NextToken();  // the label of LEAVE or CONTINUE
    } else if (IsKeyword(kwIN)) {
        // IN AUTONOMOUS TRANSACTION DO statement. A missing word is reported and nothing more is
        // read, so the statement falls to the semicolon check below.
        NextToken();
        if (!IsWordAny("AUTONOMOUS")) {
            ReportError("AUTONOMOUS expected, but " + UpperCase(TokenText) + " found.");
        } else {
            NextToken();
            if (!IsWordAny("TRANSACTION")) {
                ReportError("TRANSACTION expected, but " + UpperCase(TokenText) + " found.");
            } else {
                NextToken();
                ExpectKeyword(kwDO);
                // The inner statement takes its own semicolon, so the check at the end of this
                // call finds none left to take.
                ParsePSQLStatement();
            }
        }
    } else if (IsWordAny("RETURN")) {
        NextToken();
        ParseExpression();
    } else if (IsKeyword(kwOPEN) || IsKeyword(kwCLOSE)) {
        // OPEN or CLOSE needs a cursor name. The name is only consumed when it is an identifier,
        // so a wrong token stays for the caller.
        NextAndExpect(tkIdent);
        if (Token == tkIdent) NextToken();
    } else if (IsKeyword(kwFETCH)) {
        ParseFetch();
    } else {
        // A leading colon before a variable name is passed over.
        if (Token == tkColon) NextToken();
        const std::string name = TokenText;
        const bool ident = Token == tkIdent;
        // Stops before the body's closing token so the caller can still see it; nothing is
        // consumed here.
        if (AtBodyEnd()) return;
        NextToken();
        // A name followed by a colon, for example "L1:", is a label for LEAVE or CONTINUE and ends
        // the statement there.
        if (Token == tkColon) {
            NextToken();  // a label
            return;
        }
        if (ident && Token == tkLParen) {
            // A call as a statement: an external function for its side effect.
            Link(name, {dboFunction});
            ParseParenValueList();
        } else {
            // Any other name followed by something other than '(' is read as the target of an
            // assignment.
            ParseTargetRef(name);
        }
    }
    // The semicolon is optional here, so a statement directly before END or ELSE is accepted
    // without one.
    if (Token == tkSemicolon) NextToken();
}

// Reads the optional positioning words and the cursor name, then the INTO list. ABSOLUTE and
// RELATIVE take an arithmetic offset before FROM.
void TIbExParser::ParseFetch() {
    // FETCH c INTO ..., or a scrollable cursor's FETCH NEXT | PRIOR | FIRST | LAST | ABSOLUTE n |
    // RELATIVE n FROM c INTO ...
    NextToken();
    if (IsWordAny("NEXT") || IsWordAny("PRIOR") || IsWordAny("FIRST") || IsWordAny("LAST")) {
        NextToken();
        ExpectKeyword(kwFROM);
    } else if (IsWordAny("ABSOLUTE") || IsWordAny("RELATIVE")) {
        NextToken();
        ParseSum();
        ExpectKeyword(kwFROM);
    }
    Expect(tkIdent);
    // With no cursor name, INTO and its list are left unread.
    if (Token != tkIdent) return;
    NextToken();
    ExpectKeyword(kwINTO);
    ParseExpressionList();
}

// Name is the word already read. A following '.' makes it a qualifier: NEW or OLD in a trigger, or
// an alias. Otherwise, when a context is open, Name is resolved as a bare column. Then '=' and an
// expression, or a lone ':', must follow.
void TIbExParser::ParseAssignment(const std::string& Name) {
    if (Token == tkPoint && (Name == "NEW" || Name == "OLD")) {
        NextToken();
        // Firebird 4 allows NEW.* or OLD.*. Every other case needs a column name after the point.
        if (!(Token == tkStar && Version() == st_Firebird_40)) Expect(tkIdent);
        const std::string column = TokenText;
        // BodyObject must be a trigger. A dependency on the trigger's relation column is recorded
        // only when the container exists, the trigger has a relation and the token is an
        // identifier.
        auto* trigger = dynamic_cast<TTrgData*>(BodyObject);
        if (!trigger)
            ReportError("NEW./OLD. context variable is not into trigger body.");
        else if (Objs && trigger->Relation && Token == tkIdent)
            Depend(trigger->Relation, column);
        // The column token is consumed unless the body has ended.
        if (!AtBodyEnd()) NextToken();
    } else if (Token == tkPoint) {
        NextAndExpect(tkIdent);
        if (Token == tkIdent) {
            const std::string column = TokenText;
            NextToken();
            ResolveColumnRef(FDependent, Name, column);
        }
    } else if (CurrentContext()) {
        // With no open context, a bare name is resolved as no column.
        ResolveColumnRef(FDependent, {}, Name);
    }
    if (Token == tkEqual) {
        NextToken();
        ParseExpression();
    } else if (Token == tkColon) {
        NextToken();
    } else {
        ReportError("Invalid statement (? assignment)");
    }
}

// The THEN branch is a full statement read by recursion. A nested IF takes an ELSE before the
// outer call sees it, so ELSE always belongs to the nearest IF.
void TIbExParser::ParseIf() {
    NextToken();
    ExpectAndNext(tkLParen);
    ParseExpression();
    ExpectAndNext(tkRParen);
    ExpectKeyword(kwTHEN);
    ParsePSQLStatement();
    if (SkipKeyword(kwELSE)) ParsePSQLStatement();
}

void TIbExParser::ParseWhile() {
    NextToken();
    ExpectAndNext(tkLParen);
    ParseExpression();
    ExpectAndNext(tkRParen);
    ExpectKeyword(kwDO);
    ParsePSQLStatement();
}

// The loop source is SELECT ... INTO, EXECUTE STATEMENT ... INTO, or a WITH query. The DO
// statement follows in every case, even after an error.
void TIbExParser::ParseForStatement() {
    NextToken();
    if (IsKeyword(kwSELECT)) {
        NextToken();
        ParseSelectInto();
    } else if (IsKeyword(kwEXECUTE)) {
        NextToken();
        ExpectWord("STATEMENT");
        ParseExecStmtOptions();
        ExpectKeyword(kwINTO);
        ParseExpressionList();
    } else if (IsKeyword(kwWITH)) {
        ParseQueryExpression();
        if (SkipKeyword(kwINTO) || IsKeyword(kwAS)) ParseExpressionList();
    } else {
        ReportError("Must be: SELECT / EXECUTE / WITH");
        // One token is passed over so reading moves on after the error.
        if (!AtBodyEnd()) NextToken();
    }
    ExpectKeyword(kwDO);
    ParsePSQLStatement();
}

// After WHEN comes ANY or a comma-separated list of EXCEPTION name, GDSCODE, SQLCODE or SQLSTATE
// value, then DO and the handler statement.
void TIbExParser::ParseWhenHandler() {
    NextToken();
    if (SkipKeyword(kwANY)) {
        // WHEN ANY DO
    } else if (IsKeyword(kwEXCEPTION) || IsKeyword(kwGDSCODE) || IsKeyword(kwSQLCODE) || IsWordAny("SQLSTATE")) {
        for (;;) {
            if (IsKeyword(kwGDSCODE) || IsKeyword(kwSQLCODE) || IsWordAny("SQLSTATE")) {
                NextToken();
                ParseSum();
            } else if (IsKeyword(kwEXCEPTION)) {
                NextToken();
                // The exception is linked before ExpectAndNext moves TokenText past its name.
                if (Token == tkIdent) Link(TokenText, {dboException});
                ExpectAndNext(tkIdent);
            } else {
                ReportError("Must be: EXCEPTION / GDSCODE / SQLCODE / SQLSTATE");
                break;
            }
            if (Token != tkComma) break;
            NextToken();
        }
    } else {
        // Any other word after WHEN returns with only WHEN consumed and no error reported.
        return;
    }
    ExpectKeyword(kwDO);
    ParsePSQLStatement();
}

void TIbExParser::ParseRaiseException() {
    NextToken();
    // Without a name, nothing after EXCEPTION is read.
    if (Token != tkIdent) return;  // a bare EXCEPTION raises the one being handled again
    Link(TokenText, {dboException});
    NextToken();
    // A name alone raises the exception with its stored message.
    if (Token == tkSemicolon || AtBodyEnd() || IsKeyword(kwEND)) return;
    if (IsKeyword(kwUSING)) {
        // EXCEPTION E USING (parameters of the message)
        NextToken();
        ParseParenValueList();
        return;
    }
    // Any other token starts an expression, read as the message text.
    ParseExpression();
}

void TIbExParser::ParsePostEvent() {
    NextToken();
    ParseExpression();
}

// Reads EXECUTE PROCEDURE, EXECUTE STATEMENT and EXECUTE BLOCK inside a body. Any other word is an
// error.
void TIbExParser::ParseExecute() {
    NextToken();
    if (IsKeyword(kwPROCEDURE)) {
        NextAndExpect(tkIdent);
        if (Token != tkIdent) return;
        std::string name = TokenText;
        std::string package;
        NextToken();
        // For "PKG.PRC", the first name becomes the package and the second the routine.
        if (Token == tkPoint) {
            NextAndExpect(tkIdent);
            if (Token != tkIdent) return;
            package = name;
            name = TokenText;
            NextToken();
        }
        // A call through a package needs the package, not a standalone routine of that name.
        if (Objs) Depend(package.empty() ? Objs->FindProcedure(name) : Objs->FindPackage(package));
        // Input arguments may be enclosed in parentheses or written as a bare list.
        auto arguments = [this] {
            if (Token == tkLParen)
                ParseParenValueList();
            else
                ParseValueList();
        };
        // Arguments are read only when something else follows the name. For example, "EXECUTE
        // PROCEDURE P;" reads none.
        if (!IsKeyword(kwRETURNING_VALUES) && Token != tkSemicolon && !AtBodyEnd() && !IsKeyword(kwEND)) arguments();
        if (SkipKeyword(kwRETURNING_VALUES)) {
            // Output targets may be enclosed in parentheses or written as a bare list.
            if (Token == tkLParen) {
                NextToken();
                ParseExpressionList();
                ExpectAndNext(tkRParen);
            } else {
                ParseExpressionList();
            }
        }
    } else if (IsWordAny("STATEMENT")) {
        NextToken();
        ParseExecStmtOptions();
        if (SkipKeyword(kwINTO)) ParseExpressionList();
    } else if (IsWordAny("BLOCK")) {
        // Firebird runs EXECUTE BLOCK only as a statement of its own, but a body that holds one
        // is still read whole.
        ParseExecuteBlock(true);
    } else {
        ReportError("Must be: PROCEDURE / STATEMENT.");
    }
}

// Reads the statement text, then its optional parameter list, then any options. The options come
// in any order and may repeat. The loop returns at the first word that starts no option.
void TIbExParser::ParseExecStmtOptions() {
    if (Token == tkLParen) {
        // EXECUTE STATEMENT (text) (parameters): the text in parentheses, then its parameters.
        NextToken();
        ParseExpression();
        ExpectAndNext(tkRParen);
    } else {
        ParseExpression();
    }
    if (Token == tkLParen) ParseExecStmtParams();
    for (;;) {
        if (IsKeyword(kwWITH)) {
            NextToken();
            if (IsWordAny("AUTONOMOUS") || IsWordAny("COMMON")) {
                NextToken();
                ExpectWord("TRANSACTION");
            } else if (IsWordAny("CALLER")) {
                NextToken();
                ExpectKeyword(kwPRIVILEGES);
            } else {
                ReportError("Must be: AUTONOMOUS / COMMON / CALLER");
                // The unknown word after WITH is passed over so the loop does not report it again.
                if (!AtBodyEnd()) NextToken();
            }
        } else if (IsKeyword(kwAS)) {
            NextToken();
            ExpectKeyword(kwUSER);
            ParseExpression();
        } else if (IsKeyword(kwPASSWORD) || IsKeyword(kwROLE)) {
            NextToken();
            ParseExpression();
        } else if (IsKeyword(kwON)) {
            NextToken();
            ExpectKeyword(kwEXTERNAL);
            if (IsWordAny("DATA")) {
                NextToken();
                ExpectWord("SOURCE");
            }
            ParseExpression();
        } else {
            return;
        }
    }
}

// Each parameter is an expression, optionally followed by := and a value. Empty parentheses are
// accepted.
void TIbExParser::ParseExecStmtParams() {
    ExpectAndNext(tkLParen);
    while (Token != tkRParen && !AtBodyEnd()) {
        ParseExpression();
        if (Token == kwAssign) {
            NextToken();
            ParseExpression();
        }
        // The first token that is not a comma ends the list, and the closing parenthesis is then
        // required.
        if (Token != tkComma) break;
        NextToken();
    }
    ExpectAndNext(tkRParen);
}

// Only ALTER SEQUENCE name RESTART WITH value is read, plus ALTER SESSION RESET on Firebird 4. Any
// other ALTER is reported and one token is passed over.
void TIbExParser::ParseAlterInBody() {
    NextToken();
    if (IsWordAny("SEQUENCE")) {
        NextAndExpect(tkIdent);
        if (Token != tkIdent) return;
        Link(TokenText, {dboGenerator});
        NextToken();
        ExpectWord("RESTART");
        ExpectKeyword(kwWITH);
        ParseExpression();
    } else if (Version() == st_Firebird_40 && IsWordAny("SESSION")) {
        NextToken();
        ExpectWord("RESET");
    } else {
        ReportError("Unknown ALTER-statement");
        if (!AtBodyEnd()) NextToken();
    }
}

// SET GENERATOR and SET STATISTICS INDEX are read in every version. The remaining forms are read
// only on Firebird 4, and are reported as unknown on the other versions.
void TIbExParser::ParseSetStatement() {
    NextToken();
    if (IsKeyword(kwGENERATOR)) {
        NextAndExpect(tkIdent);
        if (Token != tkIdent) return;
        Link(TokenText, {dboGenerator});
        NextToken();
        ExpectKeyword(kwTO);
        ParseExpression();
    } else if (IsKeyword(kwSTATISTICS)) {
        NextToken();
        ExpectKeyword(kwINDEX);
        Expect(tkIdent);
        if (Token != tkIdent) return;
        Link(TokenText, {dboIndex});
        NextToken();
    } else if (Version() != st_Firebird_40) {
        ReportError("Unknown SET-statement");
        if (!AtBodyEnd()) NextToken();
    } else if (IsWordAny("DECFLOAT") || IsWordAny("INT128")) {
        NextToken();
        ParseDecFloatSetting();
    } else if (IsWordAny("SESSION") || IsWordAny("STATEMENT")) {
        // SET SESSION | STATEMENT [IDLE] TIMEOUT [TO] value [unit]
        NextToken();
        SkipWord("IDLE");
        ExpectWord("TIMEOUT");
        SkipKeyword(kwTO);
        ParseExpression();
        // The unit of the timeout is optional and is taken only from these four words.
        if (IsWordAny("HOUR") || IsWordAny("MINUTE") || IsWordAny("SECOND") || IsWordAny("MILLISECOND")) NextToken();
    } else if (IsWordAny("LOCAL_TIMEOUT") || IsWordAny("ROLE")) {
        NextToken();
        ParseExpression();
    } else if (IsWordAny("TRUSTED")) {
        NextToken();
        ExpectWord("ROLE");
    } else if (IsKeyword(kwTIME)) {
        // SET TIME ZONE BIND mode, or SET TIME ZONE zone
        NextToken();
        ExpectWord("ZONE");
        if (SkipWord("BIND")) {
            Expect(tkIdent);
            if (Token == tkIdent) NextToken();
        } else {
            ParseExpression();
        }
    } else {
        ReportError("Unknown SET-statement");
        if (!AtBodyEnd()) NextToken();
    }
}

// Called after DECFLOAT or INT128. It reads BIND, ROUND or TRAPS. For example, "BIND BIGINT, 2"
// reads the type and then the scale.
void TIbExParser::ParseDecFloatSetting() {
    if (SkipWord("BIND")) {
        // BIND NATIVE, or BIND type (BIGINT with an optional scale: BIGINT, 2)
        if (SkipWord("NATIVE")) return;
        // The BIGINT word is tested before ParseDataType consumes it.
        const bool bigint = IsKeyword(kwBIGINT);
        // A local field receives the data type and is dropped on return, so the type only moves
        // the reader past its tokens.
        TFldData type(Objs, nullptr);
        ParseDataType(type, nullptr);
        if (bigint && Token == tkComma) {
            NextAndExpect(tkInteger);
            if (Token == tkInteger) NextToken();
        }
    } else if (SkipWord("ROUND")) {
        Expect(tkIdent);
        if (Token == tkIdent) NextToken();
    } else if (SkipWord("TRAPS")) {
        // TRAPS TO [trap {, trap}]: an empty list clears them.
        ExpectKeyword(kwTO);
        // "TRAPS TO" with no name ends at once. After a comma another name is expected, and the
        // loop goes on while one is found.
        while (Token == tkIdent) {
            NextToken();
            if (Token != tkComma) break;
            NextAndExpect(tkIdent);
        }
    } else {
        ReportError("Unknown SET-statement for DECFLOAT");
        if (!AtBodyEnd()) NextToken();
    }
}

} // namespace qnl
