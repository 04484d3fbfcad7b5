// Implements the InterBase/Firebird DDL reader's data types, column definitions, column
// attributes and DEFAULT values; see qnlIBParser.h.
#include "interbase/qnlIBParser.h"

#include "objects/qnlComp_Ctr.h"
#include "objects/qnlComp_Tbl.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace qnl {

namespace {

// isql's extract declares a computed column first over a placeholder, written
// "CAST(NULL AS type) COLLATE name" where the column's collation, taken from its expression,
// is not its set's default: the one place the extract keeps that collation.
std::string PlaceholderCollation(std::string_view Source) {
    // Example: "(CAST(NULL AS VARCHAR(10)) COLLATE UNICODE)" loses its outer parentheses, passes
    // the CAST(NULL AS prefix test, and at + 10 skips the ten characters of ") COLLATE ", leaving
    // "UNICODE". The positions found in the upper-cased copy are used on s, so the name keeps its
    // written case.
    std::string s = Trim(Source);
    // Only a text wrapped in one pair of parentheses can be the placeholder; anything else yields
    // an empty name.
    if (s.size() < 2 || s.front() != '(' || s.back() != ')') return {};
    s = Trim(std::string_view(s).substr(1, s.size() - 2));
    const std::string upper = UpperCase(s);
    const size_t at = upper.rfind(") COLLATE ");
    if (upper.rfind("CAST(NULL AS ", 0) != 0 || at == std::string::npos) return {};
    std::string name = Trim(std::string_view(s).substr(at + 10));
    // Only a plain name of letters, digits, '_' or '$' is returned; a quoted or composite name
    // gives an empty string.
    const bool word = !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '_' || c == '$';
    });
    return word ? name : std::string();
}

} // namespace

// NUM counts as NUMERIC only on Yaffil 1.x and DECFLOAT is a type only on Firebird 4.0; on other
// servers both fall through to WordCode and so to the domain-name branch of ParseDataTypeWord.
TTokenCode TIbParser::TypeWordCode() const {
    const TIBSQLServerVersionType v = ServerVersion();
    if (v == st_Yaffil_1x && IsWord("NUM")) return kwNUMERIC;
    if (v == st_Firebird_40 && IsWord("DECFLOAT")) return kwDECFLOAT;
    return WordCode();
}

// TYPE and NATIONAL count as type words because they start TYPE OF and NATIONAL CHAR; COMPUTED,
// GENERATED and LONG do not.
bool TIbParser::IsDataTypeToken() {
    switch (TypeWordCode()) {
    case kwBLOB:
    case kwCHAR:
    case kwCSTRING:
    case kwDATE:
    case kwDECFLOAT:
    case kwBINARY:
    case kwDEC:
    case kwDOUBLE:
    case kwFLOAT:
    case kwVARBINARY:
    case kwINT:
    case kwNUMERIC:
    case kwREAL:
    case kwSMALLINT:
    case kwTIME:
    case kwTIMESTAMP:
    case kwTYPE:
    case kwVARCHAR:
    case kwNATIONAL:
    case kwNCHAR:
    case kwBIGINT:
    case kwBOOLEAN: return true;
    default: return false;
    }
}

// Returns null once Expect has reported a missing name; otherwise the column comes back even when
// ParseDataType failed, so callers rely on Failed(). ErrField is set first so errors raised while
// reading the type name this column.
std::unique_ptr<TFldData> TIbParser::ParseFieldDef(TDbObj* Owner, const std::string& OwnerName) {
    Expect(tkIdent);
    if (Token != tkIdent) return nullptr;
    auto column = std::make_unique<TFldData>(Objs, nullptr);
    column->SetName(TokenText);
    column->OwnerName = Owner ? Owner->Name : OwnerName;
    column->Owner = Owner;
    ErrField = column->Name;
    NextToken();
    ParseDataType(*column, nullptr);
    return column;
}

// Reads "(a, b, c)" and leaves the token after ")". Names are appended in order with no duplicate
// check here, and an empty "()" fails because an identifier is required after each "(" or ",".
void TIbParser::ParseColumnList(TColumnNameList& List) {
    if (Token != tkLParen) return Expect(tkLParen);
    do {
        NextAndExpect(tkIdent);
        if (Token != tkIdent) return;
        List.AddColumn(TokenText);
        NextToken();
    } while (Token == tkComma);
    if (Token != tkRParen) return Expect(tkRParen);
    NextToken();
}

// The order is fixed: type word, array bounds, CHARACTER SET, time zone, attributes, then COMPUTED
// BY. A non-null Domain switches ParseColumnAttributes to the domain rules for constraints and
// CHECK.
void TIbParser::ParseDataType(TFldData& Column, TDbObj* Domain) {
    ParseDataTypeWord(Column);
    if (Failed()) return;
    ParseArrayDimensions(Column);
    if (IsKeyword(kwCHAR)) {  // CHARACTER SET
        NextToken();
        if (!IsKeyword(kwSET)) return Expect(kwSET);
        NextAndExpect(tkIdent);
        if (Failed()) return;
        Column.CharSetName = TokenText;
        // A set naming the database's own default is cleared, so the column reads as having no set
        // of its own; without server options the name is kept.
        if (const TIBServerOptions* o = GetIBOptions(); o && SameText(Column.CharSetName, o->DBCharSet()))
            Column.CharSetName.clear();
        NextToken();
    }
    // Only Firebird 4.0 TIME and TIMESTAMP accept WITH/WITHOUT TIME ZONE; WITHOUT is matched as a
    // word, and WithTimeZone is true only for WITH.
    if (ServerVersion() == st_Firebird_40 && (Column.DataType == dtTime || Column.DataType == dtTimeStamp) &&
        (IsKeyword(kwWITH) || IsWord("WITHOUT"))) {
        Column.WithTimeZone = IsKeyword(kwWITH);
        NextToken();
        if (!IsKeyword(kwTIME)) return ExpectIdent("TIME");
        NextToken();
        if (!IsWord("ZONE")) return ExpectIdent("ZONE");
        NextToken();
    }
    ParseColumnAttributes(Column, Domain != nullptr);
    if (!Failed() && IsKeyword(kwCOMPUTED)) ParseComputedBy(Column);
}

void TIbParser::ParseDataTypeWord(TFldData& Column) {
    // Sets the type and consumes the type word; cases needing more tokens consume them themselves.
    auto simple = [&](uint8_t DataType) {
        Column.DataType = DataType;
        NextToken();
    };
    switch (TypeWordCode()) {
    case kwINT: return simple(dtInteger);
    case kwSMALLINT: return simple(dtSmallInt);
    case kwBIGINT: return simple(dtBigInt);
    case kwBOOLEAN: return simple(dtBoolean);
    case kwFLOAT:
        NextToken();
        return ParseFloatPrecision(Column, dtFloat);
    case kwREAL: return simple(dtFloat);  // Firebird keeps REAL as FLOAT
    case kwDATE: return simple(dtDate);
    case kwTIME: return simple(dtTime);
    case kwTIMESTAMP: return simple(dtTimeStamp);
    case kwDOUBLE:
        NextToken();
        if (!IsKeyword(kwPRECISION)) return Expect(kwPRECISION);
        // Here simple consumes PRECISION, not DOUBLE, which was consumed above.
        return simple(dtDoublePrecision);
    case kwDECFLOAT:
        simple(dtDecFloat);
        // DECFLOAT alone keeps 34 digits and scale 0; DECFLOAT(16) replaces them through
        // ParsePrecisionScale.
        Column.Precision = 34;
        Column.Scale = 0;
        if (Token == tkLParen) ParsePrecisionScale(Column.Precision, Column.Scale);
        return;
    case kwNUMERIC:
        simple(dtNumeric);
        return ParsePrecisionScale(Column.Precision, Column.Scale);
    case kwDEC:
        simple(dtDecimal);
        return ParsePrecisionScale(Column.Precision, Column.Scale);
    case kwVARCHAR: simple(dtVarChar); return ParseCharLength(Column);
    case kwCSTRING: simple(dtCString); return ParseCharLength(Column);
    case kwVARBINARY: simple(dtVarBinary); return ParseCharLength(Column);
    case kwNATIONAL:
        // NATIONAL CHARACTER [VARYING] and NATIONAL CHAR are NCHAR.
        NextToken();
        if (!IsKeyword(kwCHAR)) return Expect(kwCHAR);
        [[fallthrough]];
    // Trace of "NATIONAL CHARACTER VARYING(20)": NATIONAL is consumed above, the set becomes
    // ISO8859_1, CHARACTER is consumed below, VARYING turns it into dtVarChar, and the length is
    // 20.
    case kwNCHAR: Column.CharSetName = "ISO8859_1"; [[fallthrough]];
    case kwCHAR:
        NextToken();
        Column.DataType = dtChar;
        if (IsKeyword(kwVARYING)) simple(dtVarChar);
        return ParseCharLength(Column);
    case kwBINARY:
        NextToken();
        Column.DataType = dtBinary;
        if (IsKeyword(kwVARYING)) simple(dtVarBinary);
        return ParseCharLength(Column);
    case kwBLOB:
        // 80 is the segment length kept when no SEGMENT SIZE or parenthesised size follows.
        Column.SegmentLength = 80;
        simple(dtBlob);
        return ParseBlobOptions(Column);
    case kwTYPE:
        // TYPE starts TYPE OF only when OF follows; otherwise it is read as a domain name below.
        if (PeekWordCode() == kwOF) return ParseTypeOf(Column);
        break;  // a domain named TYPE
    case kwCOMPUTED:
        if (const TTokenCode next = PeekWordCode(); next == kwBY || next == tkLParen) return ParseComputedBy(Column);
        break;  // a domain named COMPUTED
    default:
        if (IsGeneratedAlways()) return ParseComputedBy(Column);
        // LONG FLOAT consumes both words and is DOUBLE PRECISION whatever precision follows, since
        // ParseFloatPrecision only ever raises the type to double.
        if (IsWord("LONG") && PeekWordCode() == kwFLOAT) {
            NextToken();
            NextToken();
            return ParseFloatPrecision(Column, dtDoublePrecision);
        }
        break;  // LONG alone names a domain
    }
    // When the token is none of these, DataType is left as it was and nothing is consumed.
    if (Token == tkIdent || (Token == tkString && QuoteChar == '"')) {
        // Any other name is a domain; in dialect 1 a double-quoted one comes as a string.
        Column.DataType = dtDomain;
        Column.DomainName = Token == tkString ? ValueText : TokenText;
        NextToken();
    }
}

void TIbParser::ParseFloatPrecision(TFldData& Column, uint8_t DataType) {
    // FLOAT (digits): Firebird keeps a precision up to 7 as FLOAT and a larger one as DOUBLE
    // PRECISION; it takes none beyond a short integer.
    Column.DataType = DataType;
    // Example: FLOAT(5) stays dtFloat, FLOAT(10) becomes dtDoublePrecision; without parentheses
    // the given type stands.
    if (Token != tkLParen) return;
    NextAndExpect(tkInteger);
    // Outside 0..32767 the parse stops here, before the closing parenthesis.
    if (Failed() || !IntInRange(0, std::numeric_limits<int16_t>::max())) return;
    if (IntValue > 7) Column.DataType = dtDoublePrecision;
    NextToken();
    if (Token != tkRParen) return Expect(tkRParen);
    NextToken();
}

void TIbParser::ParseCharLength(TFldData& Column) {
    // CHAR with no length means CHAR(1). Int32InRange fills FieldLength, which CharLength then
    // copies.
    Column.FieldLength = Column.CharLength = 1;
    if (Token != tkLParen) return;
    NextAndExpect(tkInteger);
    if (Failed() || !Int32InRange(Column.FieldLength)) return;
    Column.CharLength = Column.FieldLength;
    NextToken();
    if (Token != tkRParen) return Expect(tkRParen);
    NextToken();
}

// The optional parts are taken in the order SUB_TYPE, SEGMENT SIZE, then "(size[, subtype])"; a
// later part overwrites what an earlier one set.
void TIbParser::ParseBlobOptions(TFldData& Column) {
    if (IsKeyword(kwSUB_TYPE)) {
        NextToken();
        // Named subtypes map to fixed numbers: BINARY 0, TEXT 1, BLR 2. An unknown name is
        // reported as an error.
        if (IsKeyword(kwBINARY)) {
            Column.SubType = 0;
        } else if (IsWord("TEXT")) {
            Column.SubType = 1;
        } else if (IsWord("BLR")) {
            Column.SubType = 2;
        } else if (Token == tkInteger || Token == tkMinus || Token == tkPlus) {
            Expect(tkInteger);
            if (Failed() || !Int32InRange(Column.SubType)) return;
        } else {
            return ReportError("Unknown blob-subtype.");
        }
        NextToken();
    }
    if (IsKeyword(kwSEGMENT)) {
        NextToken();
        if (!IsKeyword(kwSIZE)) return ExpectIdent("SIZE");
        NextAndExpect(tkInteger);
        if (Failed() || !Int32InRange(Column.SegmentLength)) return;
        NextToken();
    }
    // Example: BLOB(4096, 1) sets segment length 4096 and subtype 1.
    if (Token == tkLParen) {
        // BLOB (segment size [, sub-type])
        NextAndExpect(tkInteger);
        if (Failed() || !Int32InRange(Column.SegmentLength)) return;
        NextToken();
        if (Token == tkComma) {
            NextAndExpect(tkInteger);
            if (Failed() || !Int32InRange(Column.SubType)) return;
            NextToken();
        }
        if (Token != tkRParen) return Expect(tkRParen);
        NextToken();
    }
}

// Entered on TYPE with OF already seen by PeekWordCode. TYPE OF domain re-reads the domain name
// through ParseDataTypeWord, leaving TypeOf set.
void TIbParser::ParseTypeOf(TFldData& Column) {
    // TYPE OF COLUMN relation.column, or TYPE OF domain.
    Column.TypeOf = true;
    NextToken();  // OF
    NextToken();  // what follows it
    if (!IsKeyword(kwCOLUMN)) return ParseDataTypeWord(Column);
    NextAndExpect(tkIdent);
    if (Failed()) return;
    Column.SetRare().TypeOfTable = TokenText;
    NextAndExpect(tkPoint);
    if (Failed()) return;
    NextAndExpect(tkIdent);
    if (Failed()) return;
    Column.SetRare().TypeOfColumn = TokenText;
    Column.DataType = dtDomain;
    // Owner becomes the named table when Objs finds it, so ParseColumnAttributes then treats
    // DEFAULT and COLLATE as a table column's.
    if (TDbObj* table = Objs ? Objs->FindTable(Column.Rare().TypeOfTable) : nullptr) Column.Owner = table;
    NextToken();
}

// Looks one token ahead and restores the scanner, so the current token stays GENERATED whatever
// the answer.
bool TIbParser::IsGeneratedAlways() {
    if (!IsWord("GENERATED")) return false;
    TScannerState atWord(*this);
    NextToken();
    const bool always = IsWord("ALWAYS");
    atWord.Restore();
    return always;
}

void TIbParser::ParseComputedBy(TFldData& Column) {
    if (IsWord("GENERATED")) {
        // GENERATED ALWAYS AS (expression), the standard's name for COMPUTED BY.
        NextToken();
        NextToken();
        if (!IsKeyword(kwAS)) return Expect(kwAS);
    }
    NextToken();
    if (IsKeyword(kwBY)) NextToken();
    if (Token != tkLParen) return Expect(tkLParen);
    // The body is read from the opening parenthesis, so the stored source includes it, as
    // PlaceholderCollation expects.
    ReadBodyText(&Column, static_cast<int64_t>(TokenStart));
    // Only when reading a database extract does a character column take its collation from the
    // CAST placeholder; an empty result leaves CollationName unchanged.
    if (FDatabaseExtract && Column.IsCharType())
        if (std::string collation = PlaceholderCollation(Column.Source()); !collation.empty())
            Column.CollationName = std::move(collation);
}

// Example: [1:10, 5] gives (1,10) and (1,5); [10:1] and [0], which is (1,0), both fail, reported
// at the opening bracket.
void TIbParser::ParseArrayDimensions(TFldData& Column) {
    if (Token != tkLBracket) return;
    // [n] is 1..n; [m:n] must not run backwards.
    const size_t start = TokenStart;
    Column.ArrayBounds.clear();
    do {
        NextToken();
        Expect(tkInteger);
        if (Failed() || !IntInRange(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max())) return;
        int64_t lower = 1, upper = IntValue;
        NextToken();
        if (Token == tkColon) {
            NextAndExpect(tkInteger);
            if (Failed() || !IntInRange(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()))
                return;
            lower = upper;
            upper = IntValue;
            NextToken();
        }
        if (lower > upper) return ReportErrorAt("Illegal array dimension range", start);
        Column.ArrayBounds.emplace_back(static_cast<int32_t>(lower), static_cast<int32_t>(upper));
    } while (Token == tkComma);
    if (Token != tkRBracket) return Expect(tkRBracket);
    NextToken();
}

// Entered on GENERATED when ALWAYS does not follow. The seed, if given, may take any 64-bit value.
void TIbParser::ParseIdentity(TFldData& Column) {
    // GENERATED BY DEFAULT AS IDENTITY [(START WITH n)]; Firebird makes the column NOT NULL.
    NextToken();
    if (!IsKeyword(kwBY)) return Expect(kwBY);
    NextToken();
    if (!IsKeyword(kwDEFAULT)) return Expect(kwDEFAULT);
    NextToken();
    if (!IsKeyword(kwAS)) return Expect(kwAS);
    NextToken();
    if (!IsWord("IDENTITY")) return ExpectIdent("IDENTITY");
    Column.Identity = true;
    Column.Nullable = false;
    NextToken();
    if (Token != tkLParen) return;
    NextToken();
    if (!IsWord("START")) return ExpectIdent("START");
    NextToken();
    if (!IsKeyword(kwWITH)) return Expect(kwWITH);
    NextAndExpect(tkInteger);
    if (Failed() || !IntInRange(std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max())) return;
    Column.IdentitySeed = IntValue;
    NextToken();
    if (Token != tkRParen) return Expect(tkRParen);
    NextToken();
}

// Attributes may come in any order and are read until a word that is none of them or a failure; a
// repeated attribute overwrites the earlier one. GENERATED ALWAYS ends the attributes as a
// computed column.
void TIbParser::ParseColumnAttributes(TFldData& Column, bool IsDomain) {
    if (IsGeneratedAlways()) return ParseComputedBy(Column);
    if (IsWord("GENERATED")) ParseIdentity(Column);
    while (!Failed()) {
        switch (WordCode()) {
        // "= value" is taken like DEFAULT value.
        case tkEqual:
        case kwDEFAULT: {
            NextToken();
            std::string text;
            ParseDefaultValue(&Column, text);
            Column.DefaultValue = text;
            // A parameter does not repeat the default of its domain; a table column's default
            // is its own even where it is its domain's, as the catalogue keeps it.
            const bool tableColumn = Column.Owner && Column.Owner->Kind == dboTable;
            // Example: a procedure parameter of domain D whose default is 0, written with DEFAULT
            // 0, keeps no default of its own.
            const TFldData* domainType =
                Column.DataType == dtDomain && !tableColumn ? Column.GetDomainType() : nullptr;
            if (domainType && !Column.GetDefault().empty() && Column.GetDefault() == domainType->GetDefault())
                Column.DefaultValue.clear();
            break;
        }
        case kwNOT:
            NextToken();
            if (!IsKeyword(kwNULL)) return Expect(kwNULL);
            Column.Nullable = false;
            NextToken();
            break;
        case kwNULL:
            // Nothing for a column; an external-function argument passes a NULL as such.
            Column.ByReferenceWithNull = true;
            NextToken();
            break;
        case kwCOLLATE:
            NextAndExpect(tkIdent);
            if (Failed()) return;
            Column.CollationName = TokenText;
            // A COLLATE naming the collation the column gets anyway is none of its own, as the
            // database reader sees it; a table column on a domain that has a collation keeps it.
            if (Column.IsCharType())
                Column.SetCharSetCollation(Column.CharSetId, Column.CharSetName, Column.CollationId, TokenText,
                                           Column.Owner && Column.Owner->Kind == dboTable);
            NextToken();
            break;
        case kwBY:
            NextToken();
            if (IsKeyword(kwDESCRIPTOR))
                Column.ByDescriptor = true;
            else if (IsKeyword(kwVALUE))
                Column.ByValue = true;
            else
                return ReportError("Must be: BY DESCRIPTOR / BY VALUE");
            NextToken();
            break;
        // For a domain, CONSTRAINT is consumed and CHECK must follow; the CHECK case then reads it
        // on the next pass.
        case kwCONSTRAINT:
            if (!IsDomain) {
                ParseNamedConstraint(&Column, nullptr, {});
                break;
            }
            NextToken();  // a domain's CONSTRAINT introduces its CHECK
            if (!IsKeyword(kwCHECK)) return Expect(kwCHECK);
            break;
        case kwCHECK:
            if (!IsDomain) {
                ParseConstraint(nullptr, &Column, {}, nullptr);
                break;
            }
            NextToken();
            if (Token != tkLParen) return Expect(tkLParen);
            // A source, compared whatever its line breaks (those of its literals too).
            Column.SetRare().CheckSource = NormalizeLineBreaks(ReadParenthesisedText());
            break;
        case kwPRIMARY:
        case kwUNIQUE:
        case kwFOREIGN:
        case kwREFERENCES:
            // A domain stops at these words, leaving the token for the caller.
            if (IsDomain) return;
            ParseConstraint(nullptr, &Column, {}, nullptr);
            break;
        default: return;
        }
    }
}

// Text is left empty on an error. The Obj argument is not used.
void TIbParser::ParseDefaultValue(TDbObj* /*Obj*/, std::string& Text) {
    Text.clear();
    const size_t start = TokenStart;
    // The value and what belongs to it, as written: a sign and its number, an introducer and
    // its string, DATE/TIME/TIMESTAMP and their literal, CURRENT_TIME(n).
    auto through = [&](size_t End) {
        Text = StoredText(start, End);
        NextToken();
    };
    // A plain identifier is taken whole without being looked up as a keyword.
    const TTokenCode word = Token == tkIdent ? tkIdent : WordCode();
    switch (word) {
    case tkIdent:
    case tkInteger:
    case tkFloat:
    case tkString:
    case kwNULL:
    case kwUSER:
    case kwCURRENT_DATE: return through(TokenEnd());
    case kwCURRENT_TIME:
    // Example: CURRENT_TIMESTAMP(3) keeps "CURRENT_TIMESTAMP(3)"; without parentheses the text
    // ends at the keyword, with the token already past it.
    case kwCURRENT_TIMESTAMP: {
        size_t end = TokenEnd();
        NextToken();
        if (Token == tkLParen) {
            NextAndExpect(tkInteger);
            if (Failed()) return;
            NextToken();
            if (Token != tkRParen) return Expect(tkRParen);
            end = TokenEnd();
            NextToken();
        }
        Text = GetText(start, end - start);
        return;
    }
    case kwDATE:
    case kwTIME:
    case kwTIMESTAMP:
    case kwCharsetIntroducer:
        // A literal must follow its DATE/TIME/TIMESTAMP word or charset introducer; the text spans
        // both.
        NextAndExpect(tkString);
        if (Failed()) return;
        return through(TokenEnd());
    case tkMinus:
    case tkPlus:
        // A sign takes the one token after it, so "-5" is stored as "-5".
        NextToken();
        return through(TokenEnd());
    default: ReportError("DEFAUT <value> error...");
    }
}

} // namespace qnl
