// The comparer's conversion of a master of another dialect into the target's; see qnlConvert.h.
#include "objects/qnlConvert.h"

#include "core/qnlDBStructure.h"
#include "core/qnlQuote.h"
#include "objects/qnlComp_Ctr.h"
#include "objects/qnlComp_Dmn.h"
#include "objects/qnlComp_Idx.h"
#include "objects/qnlComp_Tbl.h"
#include "objects/qnlQuarnel.h"
#include "platform/UnicodeCase.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace qnl {

namespace {

// The code of a data-type word of the table; dtUnknown for a word it lacks.
uint8_t CodeOf(const char* Word) {
    // Walks the whole type-name table and returns the position of the first exact, case-sensitive
    // match, so a code is simply an index into DataTypeNames; a word the table lacks falls through
    // to dtUnknown.
    for (int i = 0; i < DataTypeNameCount; ++i)
        if (std::string(DataTypeNames[static_cast<size_t>(i)]) == Word) return static_cast<uint8_t>(i);
    return dtUnknown;
}

// These codes are looked up by name rather than spelled as constants; any of these words the table
// lacks comes back as dtUnknown, and the comparisons below then match dtUnknown instead.
const uint8_t dtText = CodeOf("TEXT"), dtNText = CodeOf("NTEXT"), dtMoney = CodeOf("MONEY"),
              dtSmallMoney = CodeOf("SMALLMONEY"), dtBit = CodeOf("BIT"), dtDateTime = CodeOf("DATETIME"),
              dtTinyInt = CodeOf("TINYINT"), dtImage = CodeOf("IMAGE"), dtUniqueIdentifier = CodeOf("UNIQUEIDENTIFIER"),
              dtSysName = CodeOf("SYSNAME"), dtSmallDateTime = CodeOf("SMALLDATETIME");

// Each byte goes through std::toupper as an unsigned char, so bytes of a multi-byte UTF-8
// character are never passed as negative values; only the bytes toupper maps are changed.
std::string Upper(std::string S) {
    for (char& c : S) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return S;
}

// Trims space, tab, CR and LF at both ends; an empty or all-blank text gives an empty string
// rather than a substr from npos.
std::string TrimText(const std::string& S) {
    const size_t b = S.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    return S.substr(b, S.find_last_not_of(" \t\r\n") - b + 1);
}

// A whole single-quoted literal ('' inside it), nothing after it.
bool IsStringLiteral(const std::string& T) {
    // Example: 'it''s' passes, since the doubled quote at positions 3 and 4 is skipped and the
    // closing quote is the last character; 'a' + 'b' fails because its first closing quote is not
    // at the end.
    if (T.size() < 2 || T.front() != '\'') return false;
    for (size_t i = 1; i < T.size(); ++i) {
        if (T[i] != '\'') continue;
        if (i + 1 < T.size() && T[i + 1] == '\'') {
            ++i;
            continue;
        }
        return i + 1 == T.size();
    }
    return false;
}

// An optionally signed number: digits, a decimal point, an exponent.
bool IsNumber(const std::string& T, bool IntegerOnly) {
    // Examples: "-1.5e3" and ".5" pass; "1e" fails because the exponent has no digits; "." fails
    // because it has no digits at all. With IntegerOnly the point is not consumed, so "1.5" fails
    // at the final position check.
    size_t i = 0;
    if (i < T.size() && (T[i] == '-' || T[i] == '+')) ++i;
    size_t digits = 0;
    while (i < T.size() && std::isdigit(static_cast<unsigned char>(T[i]))) ++i, ++digits;
    if (!IntegerOnly && i < T.size() && T[i] == '.') {
        ++i;
        while (i < T.size() && std::isdigit(static_cast<unsigned char>(T[i]))) ++i, ++digits;
    }
    // An exponent is only read after at least one digit of the mantissa; a text such as "e5" is
    // then refused by the final check anyway.
    if (!IntegerOnly && digits && i < T.size() && (T[i] == 'E' || T[i] == 'e')) {
        ++i;
        if (i < T.size() && (T[i] == '-' || T[i] == '+')) ++i;
        const size_t start = i;
        while (i < T.size() && std::isdigit(static_cast<unsigned char>(T[i]))) ++i;
        if (i == start) return false;
    }
    return digits > 0 && i == T.size();
}

// Callers pass the text already upper-cased, since the set holds upper-case words only and is
// compared exactly.
bool IsFirebirdContextValue(const std::string& Upper) {
    static const std::set<std::string> words{"NULL", "CURRENT_TIMESTAMP", "CURRENT_DATE", "CURRENT_TIME",
                                             "CURRENT_USER", "CURRENT_ROLE", "USER", "TRUE", "FALSE",
                                             "LOCALTIMESTAMP", "LOCALTIME"};
    return words.count(Upper) > 0;
}

// Sub type 1 is what the callers pass for text and 0 for bytes. The char set is replaced even by
// an empty value, and both lengths go to 0 because a blob carries none.
void SetBlob(TFldData& C, int32_t SubType, const std::string& CharSet = {}) {
    C.DataType = dtBlob;
    C.SubType = SubType;
    C.SetRare().SubTypeName.clear();
    C.CharLength = 0;
    C.FieldLength = 0;
    C.CharSetName = CharSet;
}

// An empty CharSet keeps whatever char set the column already had; for example SetVarChar(C,
// dtVarChar, 34, {}) changes type and lengths but leaves CharSetName as it was.
void SetVarChar(TFldData& C, uint8_t Type, int32_t Length, const std::string& CharSet) {
    C.DataType = Type;
    C.CharLength = Length;
    C.FieldLength = Length;
    if (!CharSet.empty()) C.CharSetName = CharSet;
}

// A column with an owner name reads "ORDERS.ID" in the log; one without reads just "ID".
std::string ColumnLabel(const TFldData& C) {
    const std::string owner = C.GetOwnerName();
    return owner.empty() ? C.Name : owner + "." + C.Name;
}

// "Column T.C", or "Domain D" for the type of a domain: what a log line is about.
std::string ColumnWhat(const TFldData& C) {
    // A domain's type field has the domain as its owner, which is how a log line about it names
    // the domain instead of a column.
    if (C.Owner && C.Owner->Kind == dboDomain) return "Domain " + C.Owner->Name;
    return "Column " + ColumnLabel(C);
}

// The types an InterBase/Firebird column of that version can have.
bool IsIBType(uint8_t Code, TIBSQLServerVersionType Version) {
    // The version gates: BIGINT from st_FireBird_15 on, BOOLEAN from Firebird 3 on, and DECFLOAT
    // and the time-zone types only for st_Firebird_40. Every other code is false, which makes
    // ConvertFieldTypeToIB turn the column into a byte blob.
    switch (Code) {
    case dtInteger:
    case dtFloat:
    case dtDoublePrecision:
    case dtVarChar:
    case dtChar:
    case dtDate:
    case dtTime:
    case dtTimeStamp:
    case dtBlob:
    case dtNumeric:
    case dtDecimal:
    case dtSmallInt:
    case dtCString:
    case dtDomain: return true;
    case dtBigInt: return AtLeast(Version, st_FireBird_15);
    case dtBoolean: return IsFirebird3OrLater(Version);
    case dtDecFloat:
    case dtTimeTZ:
    case dtTimeStampTZ: return Version == st_Firebird_40;
    default: return false;
    }
}

// The name spaces of Firebird objects: tables, views and procedures share one; a primary,
// unique or foreign key makes an index of its own name, so keys share the indices' space and
// every constraint shares the constraints'.
enum TNameSpace : unsigned {
    // Single bits, so a name can be registered in several spaces at once with |, as keys are with
    // nsConstraints | nsIndices.
    nsRelations = 1u << 0,
    nsIndices = 1u << 1,
    nsConstraints = 1u << 2,
    nsDomains = 1u << 3,
    nsGenerators = 1u << 4,
    nsExceptions = 1u << 5,
    nsRoles = 1u << 6,
    nsColumns = 1u << 7,
};

// The names the converted objects take: at most 31 bytes, and unique in every name space the
// object belongs to. A name that is taken there gets "_2", "_3", ... (cut to keep 31 bytes).
// Each change is logged.
class TFirebirdNames {
public:
    // Only a reference to the log is kept, so the log object passed in must outlive this instance;
    // in ConvertToIB it is a local declared before the instance.
    explicit TFirebirdNames(const TConvertLog& ALog) : FLog(ALog) {}
    // Label names the object for the log ("Table dbo.ORDERS").
    std::string Take(const std::string& Label, const std::string& Name, unsigned Spaces) {
        // Example: a 40-byte name is first cut to 31 bytes; if that is taken, the tries are the
        // original cut to 29 bytes plus "_2", then "_3", and so on, each staying within 31 bytes.
        const std::string cut = TruncateName31(Name);
        std::string n = cut;
        // The loop ends only at a name no space in the mask holds; k grows without bound, so some
        // free name is always found.
        for (int k = 2; Taken(n, Spaces); ++k) {
            const std::string suffix = "_" + std::to_string(k);
            n = CutToBytes(Name, 31 - suffix.size()) + suffix;
        }
        // Nothing is logged when the name is unchanged; when it changed, the reason is the length
        // limit if no suffix was needed, otherwise that the cut name was taken.
        if (n != Name && FLog)
            FLog(Label + " is named " + n + ": " +
                 (n == cut ? std::string("a Firebird name has at most 31 bytes") : cut + " is taken"));
        // Registers the chosen name under every bit set in Spaces; the loop stops past the highest
        // bit of the mask, or when the shift carries the bit out to 0.
        for (unsigned bit = 1; bit != 0 && bit <= Spaces; bit <<= 1)
            if (Spaces & bit) FTaken[bit].insert(n);
        return n;
    }

private:
    // A name counts as taken only in the spaces of the mask, so a table and a domain may share a
    // name when they belong to different spaces.
    bool Taken(const std::string& Name, unsigned Spaces) const {
        for (const auto& [space, names] : FTaken)
            if ((Spaces & space) && names.count(Name)) return true;
        return false;
    }
    const TConvertLog& FLog;
    std::map<unsigned, std::set<std::string>> FTaken;
};

// Old name to new name; looked up exactly, then without regard to case (the dialects whose
// names ignore case may spell a reference otherwise).
class TRenames {
public:
    // A later Add for the same old name replaces the earlier new name.
    void Add(const std::string& From, const std::string& To) { FMap[From] = To; }
    // An exact match wins; otherwise the first case-insensitive match in map order is used; a name
    // with no entry, including an empty one, comes back unchanged.
    std::string Of(const std::string& Name) const {
        if (auto it = FMap.find(Name); it != FMap.end()) return it->second;
        for (const auto& [from, to] : FMap)
            if (Upper(from) == Upper(Name)) return to;
        return Name;
    }

private:
    std::map<std::string, std::string> FMap;
};

// Files every object of the container under its key again, and logs keys that two objects
// now share (they are kept both; the script would fail on the second).
void RekeyAll(TCustomObjs& Objs, const TConvertLog& Log) {
    // Every list kind of the container is rekeyed, not only those the converter touched.
    for (int k = 0; k < ObjListCount; ++k) {
        TDbObjList& list = Objs.List(static_cast<TObjListKind>(k));
        // Duplicates are then found by comparing neighbours, so the check relies on the order the
        // list has after Rekey putting equal keys next to each other.
        list.Rekey();
        if (k == olGrants) continue;  // grants of one text merge on purpose
        for (int i = 1; i < list.Count(); ++i)
            if (list[i] == list[i - 1]) Log("Two objects have the name " + list[i] + " after the conversion");
    }
}

} // namespace

// The result never splits a UTF-8 character and may be shorter than Max. Example: if the byte at
// Max is the second byte of a two-byte "Ä", the cut moves back before the "Ä". Name[n] is in range
// because the name is longer than Max.
std::string CutToBytes(const std::string& Name, size_t Max) {
    if (Name.size() <= Max) return Name;
    // A byte 10xxxxxx continues the character before it: the cut goes before that character.
    size_t n = Max;
    while (n > 0 && (static_cast<unsigned char>(Name[n]) & 0xC0) == 0x80) --n;
    return Name.substr(0, n);
}

// The 31-byte limit of Firebird names, used both for a plain cut and as the base before a numbered
// suffix.
std::string TruncateName31(const std::string& Name) { return CutToBytes(Name, 31); }

// Example: "((1))" becomes "1" after two rounds, while "(a)+(b)" stays as it is, because its first
// bracket closes before the last character.
std::string StripEnclosingParentheses(const std::string& Text) {
    std::string t = TrimText(Text);
    // Peels one enclosing pair per round, retrimming each time, until the outer characters are no
    // longer a matching pair.
    while (t.size() >= 2 && t.front() == '(' && t.back() == ')') {
        // The first bracket must close at the last character, or the pair encloses only a part.
        int depth = 0;
        bool quoted = false, encloses = true;
        for (size_t i = 0; i < t.size(); ++i) {
            const char c = t[i];
            // A quote toggles the in-literal state, so brackets inside a literal are not counted;
            // a doubled quote toggles twice and leaves the state unchanged.
            if (c == '\'') quoted = !quoted;
            if (quoted) continue;
            if (c == '(') ++depth;
            // The depth returning to zero before the last character means the first "(" closed
            // early and only encloses a part.
            if (c == ')' && --depth == 0 && i + 1 < t.size()) {
                encloses = false;
                break;
            }
        }
        if (!encloses) break;
        t = TrimText(t.substr(1, t.size() - 2));
    }
    return t;
}

// UTF8 is chosen from Firebird 2.0 on except for st_InterBase_2020, which like any older server
// gets UNICODE_FSS.
std::string UnicodeCharSetForIB(TIBSQLServerVersionType Version) {
    // UNICODE_FSS stores characters beyond three bytes other than UTF8 does.
    return AtLeast(Version, st_Firebird_20) && Version != st_InterBase_2020 ? "UTF8" : "UNICODE_FSS";
}

// Turns a default text of another dialect into one InterBase/Firebird accepts; an empty result
// means the column gets no default, and that case is logged unless the input was blank.
std::string ConvertDefaultToIB(const std::string& Text, TIBSQLServerVersionType Version, const std::string& Column,
                               const TConvertLog& Log) {
    // Enclosing parentheses are removed first, so a default stored as ((0)) is judged as 0.
    std::string t = StripEnclosingParentheses(Text);
    if (t.empty()) return {};
    const std::string up = Upper(t);
    // A DATETIME default keeps its time of day.
    if (up == "GETDATE()" || up == "SYSDATETIME()")
        return AtLeast(Version, st_InterBase_6x) ? "CURRENT_TIMESTAMP" : "'NOW'";
    // N'abc' becomes 'abc': the N prefix is dropped when the rest is a whole string literal.
    if ((t[0] == 'N' || t[0] == 'n') && IsStringLiteral(t.substr(1))) return t.substr(1);
    // A literal, a number such as -1.5, or a context word such as USER passes unchanged; anything
    // else, such as a function call, is logged and dropped.
    if (IsStringLiteral(t) || IsNumber(t, false) || IsFirebirdContextValue(up)) return t;
    if (Log) Log("Default " + t + " of " + Column + " has no InterBase/Firebird form and is left out");
    return {};
}

namespace {

// A BIT default as a number: 1 and 0 stay, MSSQL's 'TRUE' and 'FALSE' (and '1', '0') become
// 1 and 0; nothing for any other text.
std::optional<std::string> BitDefault(const std::string& Default) {
    // Examples: (('TRUE')) strips to 'TRUE' and gives "1"; ((0)) gives "0"; any integer such as -1
    // is returned as written; 'yes' gives nothing.
    const std::string t = StripEnclosingParentheses(Default);
    if (IsNumber(t, true)) return t;
    const std::string up = Upper(t);
    if (up == "'TRUE'" || up == "'1'") return std::string("1");
    if (up == "'FALSE'" || up == "'0'") return std::string("0");
    return std::nullopt;
}

// Fractional seconds of MSSQL's TIME, DATETIME2 and DATETIMEOFFSET beyond Firebird's four
// digits are cut; the log says so.
void LogFractionCut(const TFldData& C, int32_t Digits, const TConvertLog& Log) {
    // Digits is the fraction precision of the source column; nothing is logged at 4 or fewer.
    if (Digits > 4 && Log)
        Log(ColumnWhat(C) + ": " + std::to_string(Digits) +
            " digits of fractional seconds; InterBase/Firebird keeps 4, the others are cut");
}

} // namespace

// Rewrites the column's type in place for the target version, then settles precision, default,
// collation and identity for the type it ended with. The default conversion reads t, the type
// before the rewrite.
void ConvertFieldTypeToIB(TFldData& C, bool FromMSSQL, const std::string& Unicode, TIBSQLServerVersionType Version,
                          const TConvertLog& Log) {
    // Every message is prefixed with the column or domain it is about.
    auto log = [&](const std::string& Text) {
        if (Log) Log(ColumnWhat(C) + ": " + Text);
    };
    const uint8_t t = C.DataType;
    // A char length of -1 is read as MAX only for an MSSQL master.
    const bool max = C.CharLength == -1 && FromMSSQL;
    // The value of a BIT default, while the type is still known.
    const std::optional<std::string> bitDefault = t == dtBit ? BitDefault(C.GetDefault()) : std::nullopt;
    // Only the first branch matching the original type applies; the version check after the chain
    // then catches anything still without a form.
    if (t == dtNVarChar) {
        if (max)
            SetBlob(C, 1, Unicode);
        else
            SetVarChar(C, dtVarChar, C.CharLength, Unicode);
    } else if (t == dtVarChar && max) {
        // VARCHAR(MAX) becomes a text blob in its own char set; NVARCHAR(MAX) above becomes one in
        // the Unicode set.
        SetBlob(C, 1, C.CharSetName);
    } else if (t == dtNChar) {
        // NCHAR keeps its length and becomes CHAR in the Unicode set.
        SetVarChar(C, dtChar, C.CharLength, Unicode);
    } else if (t == dtText) {
        SetBlob(C, 1, C.CharSetName);
    } else if (t == dtNText || t == dtXml) {
        // XML becomes Unicode text, and only the schema qualifier is lost, which is logged.
        SetBlob(C, 1, Unicode);
        if (!C.Dialect().XmlTypeQualifier.empty())
            log("its XML schema collection " + C.Dialect().XmlTypeQualifier + " is left out");
    } else if (t == dtMoney || t == dtSmallMoney) {
        // MONEY becomes NUMERIC(18,4) and SMALLMONEY NUMERIC(9,4).
        C.DataType = dtNumeric;
        C.Precision = t == dtMoney ? 18 : 9;
        C.Scale = 4;
    } else if (t == dtBit) {
        // BIT becomes SMALLINT; its default is settled further below from bitDefault.
        C.DataType = dtSmallInt;
    } else if (t == dtDateTime || t == dtSmallDateTime) {
        C.DataType = dtTimeStamp;
    } else if (FromMSSQL && t == dtDateTime2) {
        // DATETIME2 keeps its value as TIMESTAMP; only fraction digits beyond four are lost.
        LogFractionCut(C, C.Precision, Log);
        C.DataType = dtTimeStamp;
    } else if (FromMSSQL && t == dtTime) {
        // TIME keeps its type; only the fraction cut is logged.
        LogFractionCut(C, C.Precision, Log);
    } else if (FromMSSQL && t == dtDateTimeOffset) {
        // Only Firebird 4 has a timestamp with time zone to keep the offset.
        if (Version == st_Firebird_40) {
            LogFractionCut(C, C.Precision, Log);
            C.DataType = dtTimeStamp;
            C.WithTimeZone = true;
        } else {
            // Without its offset a value would stand for another moment: it is kept as the text
            // MSSQL writes ("2024-01-31 12:00:00.1234567 +01:00").
            SetVarChar(C, dtVarChar, 34, {});
            // The text form can hold the whole written value, fractions and offset included.
            log("DATETIMEOFFSET has no InterBase/Firebird form; it is VARCHAR(34), its values as text");
        }
    } else if (FromMSSQL && t == dtTimeStamp) {
        // MSSQL's TIMESTAMP is a row version of 8 bytes, which nothing maintains in Firebird.
        SetVarChar(C, dtChar, 8, "OCTETS");
        log("TIMESTAMP is a row version of MSSQL; it is CHAR(8) CHARACTER SET OCTETS, kept by nothing");
    } else if (t == dtTinyInt || (t == dtBoolean && !IsFirebird3OrLater(Version))) {
        // TINYINT, and BOOLEAN on servers before Firebird 3, become SMALLINT.
        C.DataType = dtSmallInt;
    } else if (t == dtReal) {
        // REAL holds 4 bytes, as Firebird's FLOAT does.
        C.DataType = dtFloat;
    } else if (FromMSSQL && t == dtFloat) {
        // MSSQL's FLOAT(n) has 4 bytes up to n = 24 and 8 beyond; FLOAT alone is FLOAT(53).
        if (C.Precision == 0 || C.Precision > 24) C.DataType = dtDoublePrecision;
    } else if (t == dtDouble) {
        C.DataType = dtDoublePrecision;
    } else if ((t == dtVarBinary || t == dtBinary) && C.CharLength > 0 && C.CharLength <= 32765) {
        // Bytes of a length Firebird can hold: a key may stand on them, unlike on a blob.
        SetVarChar(C, t == dtBinary ? dtChar : dtVarChar, C.CharLength, "OCTETS");
    } else if (t == dtVarBinary || t == dtImage || t == dtBinary) {
        // Binaries longer than the limit, of length -1 (MAX) or 0, and every IMAGE become a byte
        // blob (sub type 0).
        SetBlob(C, 0);
    } else if (t == dtUniqueIdentifier) {
        // The char set argument is empty, so the column keeps the char set it had.
        SetVarChar(C, dtVarChar, 38, {});
    }
    // A type still not valid for the version, such as BIGINT before Firebird 1.5, ends as a byte
    // blob; the message names the original type t.
    if (!IsIBType(C.DataType, Version)) {
        log("the type " + std::string(DataTypeName(t)) +
            " has no InterBase/Firebird form; it is BLOB, its values kept as bytes");
        SetBlob(C, 0);
    }
    // FLOAT and DOUBLE PRECISION are written without a precision here, so any left from the source
    // is cleared.
    if (C.DataType == dtFloat || C.DataType == dtDoublePrecision) C.Precision = 0;
    // Fraction precision of TIME and TIMESTAMP was logged above and is not written.
    if (C.DataType == dtTime || C.DataType == dtTimeStamp) C.Precision = C.Scale = 0;
    // MSSQL's DECIMAL without a precision has 18 digits, Firebird's 9.
    if (FromMSSQL && (C.DataType == dtNumeric || C.DataType == dtDecimal) && C.Precision == 0) C.Precision = 18;
    // Example: DECIMAL(38,20) becomes precision 18 with scale cut to 18, and the cut is logged.
    if ((C.DataType == dtNumeric || C.DataType == dtDecimal) && C.Precision > 18) {
        log("precision " + std::to_string(C.Precision) + " is more than InterBase/Firebird holds; it is 18");
        C.Precision = 18;
        if (C.Scale > 18) C.Scale = 18;
    }
    // Uses the original type: a BIT default keeps its 1 or 0 form; any other text is logged and
    // the default cleared, since an empty text means no default.
    if (!C.DefaultValue.empty() && t == dtBit) {
        if (!bitDefault) log("default " + StripEnclosingParentheses(C.GetDefault()) + " is no BIT value and is left out");
        C.DefaultValue = bitDefault.value_or(std::string());
    } else if (!C.DefaultValue.empty()) {
        // Other defaults go through ConvertDefaultToIB, which may also return empty and so drop
        // the default.
        C.DefaultValue = ConvertDefaultToIB(C.GetDefault(), Version, ColumnLabel(C), Log);
    }
    // A collation is always cleared; only a non-empty one is logged.
    if (!C.CollationName.empty()) log("its collation " + C.CollationName + " is left out");
    C.CollationName.clear();
    if (C.Identity) {
        // An increment of 0 is read as 1, so only a real step other than 1 is logged.
        const int32_t increment = C.IdentityIncrement == 0 ? 1 : C.IdentityIncrement;
        if (increment != 1) log("its identity steps by " + std::to_string(increment) + "; Firebird's by 1");
        // An MSSQL seed is the first value; Firebird 3 gives START WITH plus one first.
        if (FromMSSQL && Version == st_Firebird_30 && C.IdentitySeed > std::numeric_limits<int64_t>::min())
            C.IdentitySeed = C.IdentitySeed - 1;
    }
}

// Rewrites an expression of another dialect token by token; on any token without a form it returns
// an empty string and puts the reason in Why. A successful result is in exactly one outer pair of
// parentheses: "(a+b)" stays as it is, while "(a)+(b)" becomes "((a)+(b))".
std::string ExpressionToIB(const std::string& Source, const TExpressionColumns& Columns, std::string& Why) {
    const size_t n = Source.size();
    std::string out;
    // plus records any + and text records any text operand; together they refuse the expression at
    // the end.
    bool plus = false, text = false;
    // Where the first "(" of the text closes, to tell whether one pair encloses all of it.
    int depth = 0;
    bool startsWithParenthesis = false;
    size_t firstClose = std::string::npos;
    // Each failure path returns through this, so Why is set only when the result is empty.
    auto fail = [&Why](const std::string& Reason) {
        Why = Reason;
        return std::string();
    };
    // @, # and $ count as word characters, so names such as @x or #t stay one word.
    auto isWordChar = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return std::isalnum(u) || c == '_' || c == '@' || c == '#' || c == '$';
    };
    // Finds the column by its old name; a text column sets text, and the result is the new name
    // quoted for the target's version and dialect.
    auto column = [&](const std::string& Name) -> std::optional<std::string> {
        const std::optional<TExpressionColumn> c = Columns.Find(Name);
        if (!c) return std::nullopt;
        text = text || c->Text;
        return QuoteNameForServer(c->Name, stInterBase, Columns.Version, Columns.Dialect);
    };
    size_t i = 0;
    while (i < n) {
        const char c = Source[i];
        const auto u = static_cast<unsigned char>(c);
        // Whitespace is copied as it is, so the output keeps the source's layout.
        if (std::isspace(u)) {
            out += c;
            ++i;
            continue;
        }
        // [name] and "name", with the closing character doubled inside.
        if (c == '[' || c == '"') {
            // Example: [a]]b] reads as the name a]b, and "x""y" as x"y.
            const char close = c == '[' ? ']' : '"';
            std::string name;
            size_t j = i + 1;
            bool closed = false;
            while (j < n) {
                if (Source[j] == close) {
                    if (j + 1 < n && Source[j + 1] == close) {
                        name += close;
                        j += 2;
                        continue;
                    }
                    closed = true;
                    ++j;
                    break;
                }
                name += Source[j++];
            }
            if (!closed) return fail("a name is not closed");
            const std::optional<std::string> quoted = column(name);
            // A bracketed or quoted name must be a column; there is nothing else such a name may
            // stand for here.
            if (!quoted) return fail(name + " is no column of the table");
            out += *quoted;
            i = j;
            continue;
        }
        // 'text' and N'text': the same literal.
        if (c == '\'' || ((c == 'N' || c == 'n') && i + 1 < n && Source[i + 1] == '\'')) {
            // For N'text' the N is skipped and the literal starts at the quote, so the prefix
            // disappears from the output.
            const size_t start = c == '\'' ? i : i + 1;
            size_t j = start + 1;
            bool closed = false;
            while (j < n) {
                if (Source[j] != '\'') {
                    ++j;
                    continue;
                }
                if (j + 1 < n && Source[j + 1] == '\'') {
                    j += 2;
                    continue;
                }
                closed = true;
                ++j;
                break;
            }
            if (!closed) return fail("a text is not closed");
            // The literal is copied as written, doubled quotes included.
            const std::string literal = Source.substr(start, j - start);
            // MSSQL's LIKE reads [...] in a pattern as one character of a class, Firebird's as
            // the characters themselves: the pattern would match other texts.
            const size_t end = out.find_last_not_of(" \t\r\n") + 1;
            // LIKE must be a whole word: the character before it must not be a word character, so
            // a word that only ends in LIKE does not count.
            const bool afterLike = end >= 4 && out.compare(end - 4, 4, "LIKE") == 0 && (end == 4 || !isWordChar(out[end - 5]));
            if (afterLike && literal.find('[') != std::string::npos)
                return fail("the pattern " + literal + " has a [...] class");
            out += literal;
            // A literal marks the expression as holding text, so any + in it fails at the end.
            text = true;
            i = j;
            continue;
        }
        // A number starts with a digit, or with a point followed by a digit such as .5.
        if (std::isdigit(u) || (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(Source[i + 1])))) {
            size_t j = i;
            // Example: 0xABC becomes X'0ABC', since an odd digit count is padded with a leading 0;
            // the bytes count as text for the + check.
            if (c == '0' && i + 1 < n && (Source[i + 1] == 'x' || Source[i + 1] == 'X')) {
                // 0x1F: bytes, which Firebird writes X'1F'.
                j = i + 2;
                while (j < n && std::isxdigit(static_cast<unsigned char>(Source[j]))) ++j;
                std::string hex = Upper(Source.substr(i + 2, j - i - 2));
                if (hex.size() % 2) hex = "0" + hex;
                out += "X'" + hex + "'";
                text = true;
                i = j;
                continue;
            }
            while (j < n && (std::isdigit(static_cast<unsigned char>(Source[j])) || Source[j] == '.')) ++j;
            // An exponent with an optional sign is taken into the number, as in 1.5e-3.
            if (j < n && (Source[j] == 'E' || Source[j] == 'e')) {
                ++j;
                if (j < n && (Source[j] == '+' || Source[j] == '-')) ++j;
                while (j < n && std::isdigit(static_cast<unsigned char>(Source[j]))) ++j;
            }
            // A number running straight into a letter, such as 12abc, is refused; the message
            // shows the number and one character more.
            if (j < n && isWordChar(Source[j])) return fail("the number " + Source.substr(i, j - i + 1) + "...");
            out += Source.substr(i, j - i);
            i = j;
            continue;
        }
        if (isWordChar(c)) {
            size_t j = i;
            while (j < n && isWordChar(Source[j])) ++j;
            const std::string word = Source.substr(i, j - i);
            const std::string up = Upper(word);
            // These words pass through upper-cased.
            static const std::set<std::string> words{"AND",  "OR",   "NOT",  "IS",   "NULL", "LIKE",   "IN",
                                                     "BETWEEN", "CASE", "WHEN", "THEN", "ELSE", "END", "ESCAPE",
                                                     "CURRENT_TIMESTAMP"};
            if (words.count(up)) {
                out += up;
                i = j;
                continue;
            }
            // Blanks are skipped to tell a call such as UPPER (x) from a column name.
            size_t k = j;
            while (k < n && std::isspace(static_cast<unsigned char>(Source[k]))) ++k;
            if (k < n && Source[k] == '(') {
                // The functions both servers have, with the same meaning.
                static const std::map<std::string, std::string> functions{
                    {"ABS", "ABS"},         {"UPPER", "UPPER"}, {"LOWER", "LOWER"}, {"COALESCE", "COALESCE"},
                    {"NULLIF", "NULLIF"},   {"ISNULL", "COALESCE"}, {"FLOOR", "FLOOR"}, {"CEILING", "CEILING"},
                    {"SIGN", "SIGN"},       {"SQRT", "SQRT"},   {"POWER", "POWER"}, {"EXP", "EXP"}};
                // GETDATE() and SYSDATETIME() become CURRENT_TIMESTAMP, their empty parentheses
                // consumed; any argument fails.
                if (up == "GETDATE" || up == "SYSDATETIME") {
                    size_t m = k + 1;
                    while (m < n && std::isspace(static_cast<unsigned char>(Source[m]))) ++m;
                    if (m >= n || Source[m] != ')') return fail(word + " takes no arguments");
                    out += "CURRENT_TIMESTAMP";
                    i = m + 1;
                    continue;
                }
                // Only the name is rewritten (ISNULL to COALESCE, the others unchanged); i stops
                // before "(", so the arguments are converted by the main loop like any other
                // tokens.
                const auto f = functions.find(up);
                if (f == functions.end()) return fail("the function " + word + " has no InterBase/Firebird form");
                out += f->second;
                i = j;
                continue;
            }
            // A word that is neither keyword nor function must be a column; an unknown one ends
            // the conversion.
            if (const std::optional<std::string> quoted = column(word)) {
                out += *quoted;
            } else {
                return fail(word + " has no InterBase/Firebird form");
            }
            i = j;
            continue;
        }
        // != becomes <>; the other two-character comparisons stay.
        const std::string two = Source.substr(i, 2);
        if (two == "<>" || two == "<=" || two == ">=" || two == "!=") {
            out += two == "!=" ? std::string("<>") : two;
            i += 2;
            continue;
        }
        // Every other character, such as % or ;, is refused.
        if (std::string("+-*/=<>(),").find(c) == std::string::npos)
            return fail(std::string("the operator ") + c + " has no InterBase/Firebird form");
        if (c == '(') {
            // Only a "(" written before any other output counts as a leading bracket.
            if (TrimText(out).empty()) startsWithParenthesis = true;
            ++depth;
        } else if (c == ')') {
            if (--depth < 0) return fail("its parentheses do not match");
            // firstClose is the output position of the ")" that closes the first top-level pair,
            // recorded before that character is appended.
            if (depth == 0 && firstClose == std::string::npos) firstClose = out.size();
        }
        plus = plus || c == '+';
        out += c;
        ++i;
    }
    // Any "(" left open fails the whole expression.
    if (depth != 0) return fail("its parentheses do not match");
    // MSSQL joins texts with +, which Firebird refuses for texts: it writes ||.
    if (plus && text) return fail("+ may join texts there");
    const std::string t = TrimText(out);
    if (t.empty()) return fail("it is empty");
    // The text is taken as enclosed only when it starts with "(" and that first pair closes at its
    // last non-blank character.
    const bool enclosed = startsWithParenthesis && firstClose + 1 == out.find_last_not_of(" \t\r\n") + 1;
    return enclosed ? t : "(" + t + ")";
}

// ---- MySQL ----

std::string GetMySQLName(const std::string& Name) {
    // Works on a copy; a name MySQL treats as a keyword, or one of plain characters it would still
    // quote, gets a trailing "_", and spaces become "_", so "my col" becomes "my_col".
    std::string n = Name;
    // A keyword or reserved word: a word MySQL quotes although every character is plain.
    const std::string u = Upper(n);
    const bool plain = !u.empty() && std::all_of(u.begin(), u.end(), [](char c) {
        return std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '_';
    });
    if (GetMySQLKeywordToken(u) != 1 || (plain && MySQLQuoteName(u) != u)) n += "_";
    // Spaces are replaced after the keyword test, which runs on the name as given.
    for (char& c : n)
        if (c == ' ') c = '_';
    return n;
}

// Returns the MySQL default text; empty means no default. TimestampUsed is shared by all columns
// of one table.
std::string ConvertDefaultToMySQL(TFldData& C, const std::string& Text, bool& TimestampUsed) {
    const std::string t = TrimText(Text);
    const std::string up = Upper(t);
    // The first current-time default of a table is kept and makes its column NOT NULL; every later
    // one in the table gets no default.
    if (up == "CURRENT_TIMESTAMP" || up == "'NOW'") {
        // MySQL gives one TIMESTAMP column of a table the current time.
        if (TimestampUsed) return {};
        TimestampUsed = true;
        C.Nullable = false;
        return "CURRENT_TIMESTAMP";
    }
    // Date-only and time-only current values are dropped.
    if (up == "'TODAY'" || up == "CURRENT_DATE" || up == "CURRENT_TIME") return {};
    // Empty text, a literal and NULL are returned as they are.
    if (t.empty() || t[0] == '\'' || up == "NULL") return t;
    std::string value = t;
    // Numbers are reformatted for their type and every result is quoted. Examples: DOUBLE 2.0
    // gives '2'; DECIMAL with scale 2 and 1.5 gives '1.50'; an INTEGER 7 gives '7'.
    if (IsNumber(t, false)) {
        const double v = std::strtod(t.c_str(), nullptr);
        char buf[64];
        if (C.DataType == dtDouble && v == std::floor(v) && std::fabs(v) < 1e15) {
            std::snprintf(buf, sizeof buf, "%.0f", v);
            value = buf;
        } else if (C.DataType == dtDecimal) {
            // A negative scale is treated as 0 digits.
            std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(std::max(0, C.Scale)), v);
            value = buf;
        }
    }
    return QuotedStr(value);
}

// Maps the type only; the caller clears domain, char set and collation first and converts the
// default afterwards.
void ConvertFieldTypeToMySQL(TFldData& C, bool FromIB, bool& TimestampUsed) {
    const uint8_t t = C.DataType;
    if (t == dtNumeric)
        C.DataType = dtDecimal;
    else if (t == dtDoublePrecision || t == dtMoney)
        C.DataType = dtDouble;
    else if (t == dtNText)
        C.DataType = dtText;
    else if (t == dtNChar || t == dtNVarChar) {
        C.DataType = t == dtNChar ? dtChar : dtVarChar;
        C.CharSetName = "UTF8";
    } else if (t == dtImage)
        C.DataType = CodeOf("LONGBLOB");
    else if (t == dtBit)
        C.DataType = dtTinyInt;
    else if (t == dtBlob && FromIB) {
        // A text blob (sub type 1, or sub type name TEXT in any case) becomes LONGTEXT; other
        // blobs become LONGBLOB.
        C.DataType = C.SubType == 1 || Upper(C.Rare().SubTypeName) == "TEXT" ? CodeOf("LONGTEXT") : CodeOf("LONGBLOB");
        C.SubType = 0;
        C.SetRare().SubTypeName.clear();
    }
    // Runs before the default is converted: for the first current-time column of a table the flag
    // is still false, so it stays TIMESTAMP; later ones, and TIMESTAMPs with other defaults,
    // become DATETIME.
    if (C.DataType == dtTimeStamp) {
        const std::string up = Upper(TrimText(C.GetDefault()));
        if (TimestampUsed || (up != "CURRENT_TIMESTAMP" && up != "'NOW'")) C.DataType = dtDateTime;
    }
    // A CHAR or VARCHAR with no char length takes its field length.
    if ((C.DataType == dtChar || C.DataType == dtVarChar) && C.CharLength == 0) C.CharLength = C.FieldLength;
}

// ---- MSSQL and ASA ----

namespace {
// Both of Firebird's Unicode sets count, in any case and with blanks trimmed.
bool IsUnicodeSet(const std::string& CharSet) {
    const std::string u = Upper(TrimText(CharSet));
    return u == "UNICODE_FSS" || u == "UTF8";
}

// Precision and scale are kept only for NUMERIC and DECIMAL; every other type loses them along
// with description, char set and collation.
void ClearForServer(TFldData& C) {
    C.SetDescription({});
    C.CharSetName.clear();
    C.CollationName.clear();
    if (C.DataType != dtNumeric && C.DataType != dtDecimal) C.Precision = C.Scale = 0;
}
} // namespace

// All floating types become FLOAT and all date and time types DATETIME. A Firebird VARCHAR becomes
// NVARCHAR when its char set is Unicode, or when it has none and the master's default set is
// Unicode.
void ConvertFieldTypeToMSSQL(TFldData& C, bool FromIB, const std::string& MasterCharSet) {
    const uint8_t t = C.DataType;
    if (t == dtFloat || t == dtDoublePrecision || t == dtDouble)
        C.DataType = dtFloat;
    else if (t == dtDate || t == dtTime || t == dtTimeStamp)
        C.DataType = dtDateTime;
    else if (t == dtBlob)
        // Unicode text stays Unicode text, in either of Firebird's Unicode sets.
        C.DataType = C.SubType == 1 ? (IsUnicodeSet(C.CharSetName) ? dtNText : dtText) : dtImage;
    else if (t == dtVarChar && FromIB &&
             (IsUnicodeSet(C.CharSetName) || (C.CharSetName.empty() && IsUnicodeSet(MasterCharSet))))
        C.DataType = dtNVarChar;
    // Tested on the original type, after the blob's sub type has chosen its mapping.
    if (t == dtBlob) C.SubType = 0;
    ClearForServer(C);
}

// Examples: CURRENT_DATE gives (getdate()); ((0)) gives 0; -1 gives ((-1)); 'abc' gives ('abc').
std::string DefaultConstraintSource(const std::string& D) {
    const std::string up = Upper(TrimText(D));
    if (up == "CURRENT_TIMESTAMP" || up == "CURRENT_DATE") return "(getdate())";
    if (!D.empty() && D[0] == '(') return StripEnclosingParentheses(D);
    if (!D.empty() && D[0] == '-') return "((" + D + "))";
    return "(" + D + ")";
}

// Examples: VARCHAR of 50 gives VARCHAR(50); length -1 gives (MAX); NUMERIC 10,2 gives
// NUMERIC(10,2); scale 0 gives NUMERIC(10); INTEGER is written INT.
std::string UserTypeText(const TFldData& C) {
    std::string s = C.DataType == dtInteger ? std::string("INT") : std::string(DataTypeName(C.DataType));
    const uint8_t t = C.DataType;
    // The length or precision is part of the type; without it a VARCHAR is one character.
    if (t == dtChar || t == dtVarChar || t == dtNChar || t == dtNVarChar)
        s += C.CharLength == -1 ? std::string("(MAX)") : "(" + std::to_string(C.CharLength) + ")";
    if ((t == dtNumeric || t == dtDecimal) && C.Precision != 0)
        s += "(" + std::to_string(C.Precision) + (C.Scale ? "," + std::to_string(C.Scale) : std::string()) + ")";
    return s;
}

// Only UNICODE_FSS counts as Unicode here, unlike the MSSQL conversion, which also takes UTF8; the
// source is cleared too.
void ConvertFieldTypeToASA(TFldData& C) {
    const uint8_t t = C.DataType;
    if (t == dtDoublePrecision)
        C.DataType = dtDouble;
    else if (t == dtBlob) {
        const bool unicode = Upper(TrimText(C.CharSetName)) == "UNICODE_FSS";
        C.DataType = C.SubType == 1 ? (unicode ? dtNText : CodeOf("LONG VARCHAR")) : CodeOf("LONG BINARY");
        C.SubType = 0;
    }
    ClearForServer(C);
    C.SetSource({});
}

// ---- PostgreSQL ----

void ConvertFieldTypeToPG(TFldData& C) {
    // Char set, collation and source are cleared before the type is mapped.
    C.CharSetName.clear();
    C.CollationName.clear();
    C.SetSource({});
    const uint8_t t = C.DataType;
    if (t == dtVarChar2)
        C.DataType = dtVarChar;
    else if (t == CodeOf("LONGTEXT"))
        C.DataType = dtText;
    else if (t == dtBlob) {
        // A text blob becomes TEXT and any other blob BYTEA.
        C.DataType = C.SubType == 1 ? dtText : CodeOf("BYTEA");
        C.SubType = 0;
    } else if (t == dtNumber) {
        // An integer NUMBER keeps every digit it can hold.
        if (C.Scale != 0 || C.Precision == 0 || C.Precision > 18)
            C.DataType = dtNumeric;
        else
            C.DataType = C.Precision > 9 ? dtBigInt : dtInteger;
    }
    // Applied after the mapping, so only NUMERIC and DECIMAL keep precision and scale.
    if (C.DataType != dtNumeric && C.DataType != dtDecimal) C.Precision = C.Scale = 0;
}

// ---- the comparer's converters ----

namespace {

// Only kinds present in Set are moved, so Removed records exactly what was taken out and can be
// added back later.
void RemoveKinds(TCmpObjSetType& Set, TCmpObjSetType& Removed, std::initializer_list<TCmpObjType> Kinds) {
    for (TCmpObjType k : Kinds)
        if (Set.Contains(k)) {
            Set.Exclude(k);
            Removed.Include(k);
        }
}

} // namespace

void TQuarnel::RemoveComparedKinds(std::initializer_list<TCmpObjType> Kinds) {
    // The removed kinds accumulate in FRemovedKinds across calls.
    RemoveKinds(CompareObjects, FRemovedKinds, Kinds);
}

void TQuarnel::RestoreComparedKinds() {
    // The removed kinds are added back and the record is cleared, so a second call without a
    // removal in between changes nothing.
    CompareObjects = TCmpObjSetType(CompareObjects.Bits() | FRemovedKinds.Bits());
    FRemovedKinds = {};
}

namespace {

std::string Lower(std::string S) {
    // ASCII-only lower case, used by the PostgreSQL name rules.
    for (char& c : S) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return S;
}

template <class K>
std::vector<K*> ObjectsOf(TCustomObjs& Objs, TObjListKind Kind) {
    // A snapshot: objects added to the list later, such as the default constraints the MSSQL
    // conversion creates, are not in a vector already taken; objects of another class are skipped
    // by the dynamic_cast.
    std::vector<K*> r;
    const TDbObjList& list = Objs.List(Kind);
    for (int i = 0; i < list.Count(); ++i)
        if (auto* o = dynamic_cast<K*>(list.Obj(i))) r.push_back(o);
    return r;
}

// The start every converter shares: its message, the kinds the target's dialect has no form
// for taken out of the compared set; the master, or nullptr when a side is missing.
TCustomObjs* BeginConversion(TQuarnel& Q, const char* Message, std::initializer_list<TCmpObjType> Kinds) {
    TCustomObjs* master = Q.GetMasterObjs();
    // Without both sides nothing is logged and no kind is removed; the converter returns at once.
    if (!master || !Q.GetTargetObjs()) return nullptr;
    Q.DoLogNextLine(Message);
    Q.RemoveComparedKinds(Kinds);
    return master;
}

// The master speaks the target's dialect from here on: every object filed under its new key.
void FinishConversion(TCustomObjs& Master, TServerType Type, const TConvertLog& Log) {
    // The server type is set before rekeying, so keys are built with the target's name rules.
    Master.SetServerType(Type);
    RekeyAll(Master, Log);
}

// MSSQL has no SET NULL or SET DEFAULT before 2005; a rule it cannot keep becomes none (logged).
void FixForeignKeyRules(TCtrData& C, bool Oldest, const TConvertLog& Log) {
    // Only SET NULL and SET DEFAULT are touched, and only when Oldest is true; the ASA conversion
    // passes false, so its rules stay.
    for (uint8_t* rule : {&C.UpdateRule, &C.DeleteRule})
        if (Oldest && (*rule == raSetNull || *rule == raSetDefault)) {
            Log("Foreign key " + C.GetDisplayName() + ": its rule is not kept by the target's server");
            *rule = raNone;
        }
}

} // namespace

namespace {

// Objects of the master by the schema and name they had before the conversion: keys, indices
// and defaults name their tables so, and two schemas may hold one name.
template <class T> class TByOldName {
public:
    // Items keep their insertion order, which decides the "first" match of Find.
    void Add(const std::string& Schema, const std::string& Name, T* Obj) { FItems.push_back({Schema, Name, Obj}); }
    // That schema's object of that name (exactly, else in any case); for a reference without a
    // schema, or with one that holds no such name, the object of that name without a schema,
    // else the first of that name.
    T* Find(const std::string& Schema, const std::string& Name) const {
        // Two passes: exact schema and name, then both in any case. Example: with items (dbo,T)
        // and (sales,T), Find("", "T") misses both passes, finds no schemaless T, and returns
        // (dbo,T) as the first of that name.
        for (const bool exact : {true, false})
            for (const TItem& i : FItems)
                if (Same(i.Name, Name, exact) && Same(i.Schema, Schema, exact)) return i.Obj;
        for (const bool exact : {true, false}) {
            T* first = nullptr;
            for (const TItem& i : FItems) {
                if (!Same(i.Name, Name, exact)) continue;
                if (i.Schema.empty()) return i.Obj;
                if (!first) first = i.Obj;
            }
            if (first) return first;
        }
        return nullptr;
    }

private:
    struct TItem {
        std::string Schema, Name;
        T* Obj;
    };
    // Case-insensitive only as far as Upper reaches, that is ASCII letters.
    static bool Same(const std::string& A, const std::string& B, bool Exact) {
        return Exact ? A == B : Upper(A) == Upper(B);
    }
    std::vector<TItem> FItems;
};

// A table of the master under conversion: its columns' old names and what became of them.
struct TConvertedTable {
    // Table points into the master; OldSchema and OldName are kept because the table's own fields
    // are renamed during the conversion.
    TTblData* Table = nullptr;
    std::string OldSchema, OldName;
    std::map<std::string, std::string> Renames;  // old name to new name
    std::set<std::string> LeftOut;               // new names of columns left out

    // The converted column an old name means (exactly, else in any case); nullptr for a column
    // left out or unknown.
    TFldData* Column(const std::string& Old) const {
        // Looked up by old name, exact first, then in any case; the map value is the new name.
        auto it = Renames.find(Old);
        if (it == Renames.end())
            it = std::find_if(Renames.begin(), Renames.end(), [&](const auto& R) { return Upper(R.first) == Upper(Old); });
        // A column left out of the converted table is treated like an unknown one, so expressions
        // and keys that read it fail.
        if (it == Renames.end() || LeftOut.count(it->second)) return nullptr;
        return Table->ColumnByName(it->second);
    }
};

// The objects whose kinds the target's dialect cannot take are not compared: the log names them.
void LogLeftOutKinds(const TCustomObjs& Master, const TConvertLog& Log) {
    // Every object of these lists is logged by schema and name; ConvertToIB takes the matching
    // kinds out of the compared set.
    const std::pair<TObjListKind, const char*> kinds[] = {{olViews, "View"},
                                                          {olProcedures, "Procedure"},
                                                          {olTriggers, "Trigger"},
                                                          {olUDFs, "External function"},
                                                          {olDefaults, "Default"}};
    for (const auto& [kind, word] : kinds) {
        const TDbObjList& list = Master.List(kind);
        for (int i = 0; i < list.Count(); ++i)
            Log(std::string(word) + " " + QualifiedName(list.Obj(i)->Schema, list.Obj(i)->Name) +
                " is left out: its text is in the master's dialect");
    }
    // Grants are only counted, not named.
    if (const int grants = Master.List(olGrants).Count(); grants > 0)
        Log(std::to_string(grants) + " grants of the master are left out");
}

} // namespace

// The order matters: defaults are merged while tables still have their old names; domains, tables,
// generators, exceptions, roles, indices and constraints then take names from one shared
// TFirebirdNames, so earlier objects keep their names and later ones get suffixes; foreign keys
// are checked last against the keys left out.
void TQuarnel::ConvertToIB() {
    TCustomObjs* master =
        BeginConversion(*this, "Convert master-database to IB/FB-database...",
                        {coFunction, coView, coProcedure, coTrigger, coGrant, coDefault, coCtrDefault});
    if (!master) return;
    const TCustomObjs* target = GetTargetObjs();
    // Every message goes to the comparer's log as its own line.
    const TConvertLog log = [this](const std::string& Text) { DoLogNextLine(Text); };
    const TIBSQLServerVersionType version = target->IBServerOptions.SQLServerVersion;
    // The target's SQL dialect decides how names are quoted in converted expressions.
    const uint8_t dialect = static_cast<uint8_t>(target->IBServerOptions.SQLDialect);
    const std::string unicode = UnicodeCharSetForIB(version);
    const bool fromMSSQL = master->ServerType() == stMSSQL;
    LogLeftOutKinds(*master, log);
    TFirebirdNames names(log);

    // The vector is filled completely before addresses of its elements are taken below; any
    // push_back after that could move the elements and leave the filed pointers dangling.
    std::vector<TConvertedTable> tables;
    TByOldName<TConvertedTable> tablesByOldName;
    for (TTblData* t : ObjectsOf<TTblData>(*master, olTables)) tables.push_back({t, t->Schema, t->Name, {}, {}});
    for (TConvertedTable& t : tables) tablesByOldName.Add(t.OldSchema, t.OldName, &t);

    // A default constraint gives its column the default, converted with the column's type, and
    // writes nothing of its own.
    for (TCtrData* c : ObjectsOf<TCtrData>(*master, olConstraints)) {
        // Only default constraints that name a column are merged; others stay as they are and have
        // their schema cleared later.
        if (c->ConstraintType != ctDefault || c->Fields.Count() == 0) continue;
        // The constraint itself writes nothing; its value lives on in the column.
        c->NoScript = true;
        // Found by the old schema and name, which still hold because the tables are renamed
        // further down.
        const TConvertedTable* t = tablesByOldName.Find(c->Schema, c->TableName);
        if (TFldData* col = t ? t->Table->ColumnByName(c->Fields[0]) : nullptr)
            col->DefaultValue = c->Source();
        else
            log("Default " + QualifiedName(c->Schema, c->Name) + " is left out: the master has no column " +
                QualifiedName(c->TableName, c->Fields[0]));
    }

    // Domains by their old names serve column references; domainsByNewName serves typeOf after the
    // renaming.
    TByOldName<TDmnData> domains;
    std::map<std::string, TDmnData*> domainsByNewName;
    for (TDmnData* d : ObjectsOf<TDmnData>(*master, olDomains)) {
        domains.Add(d->Schema, d->Name, d);
        // The schema is cleared because the converted name is all that is written.
        d->Name = names.Take("Domain " + QualifiedName(d->Schema, d->Name), d->Name, nsDomains);
        d->Schema.clear();
        domainsByNewName[d->Name] = d;
        if (!d->TypeField) continue;
        ConvertFieldTypeToIB(*d->TypeField, fromMSSQL, unicode, version, log);
        // An XML schema collection holds XML text.
        if (d->IsXmlSchemaCollection()) SetBlob(*d->TypeField, 1, unicode);
    }
    // The type a column holds, through its domain.
    auto typeOf = [&](const TFldData& C) -> const TFldData& {
        if (C.DataType != dtDomain) return C;
        const auto d = domainsByNewName.find(C.DomainName);
        return d != domainsByNewName.end() && d->second->TypeField ? *d->second->TypeField : C;
    };
    // Text columns make ExpressionToIB refuse + in expressions that read them.
    auto holdsText = [&](const TFldData& C) {
        const TFldData& t = typeOf(C);
        return t.DataType == dtVarChar || t.DataType == dtChar || (t.DataType == dtBlob && t.SubType == 1);
    };
    // Blobs cannot be indexed, so keys and indices on them are left out below.
    auto isBlob = [&](const TFldData& C) { return typeOf(C).DataType == dtBlob; };

    for (TConvertedTable& ct : tables) {
        TTblData& t = *ct.Table;
        t.Name = names.Take("Table " + QualifiedName(ct.OldSchema, ct.OldName), ct.OldName, nsRelations);
        t.Schema.clear();
        // Columns have a name space of their own for each table, so two tables may both have a
        // column ID.
        TFirebirdNames columnNames(log);
        for (int c = 0; c < t.GetColumnCount(); ++c) {
            TFldData& col = *t.Column(c);
            const std::string oldColumn = col.Name;
            col.Name = columnNames.Take("Column " + t.Name + "." + oldColumn, oldColumn, nsColumns);
            // Keys, indices and expressions name columns by their old names; this map carries them
            // to the new ones.
            ct.Renames[oldColumn] = col.Name;
            // Only an owner name already set is updated to the table's new name.
            if (!col.OwnerName.empty()) col.OwnerName = t.Name;
            if (col.IsComputed()) {
                // The server derives the type from the expression, which comes below.
                col.DataType = dtUnknown;
                col.CharSetName.clear();
                col.CollationName.clear();
                continue;
            }
            const bool sysName =
                col.DataType == dtSysName || (col.DataType == dtDomain && Upper(col.DomainName) == "SYSNAME");
            if (fromMSSQL && sysName) {
                // A type of its own now: no domain name may stand in for it.
                col.DomainName.clear();
                col.SetDialect().DomainSchema.clear();
                SetVarChar(col, dtVarChar, 256, unicode);
            }
            if (col.DataType == dtDomain) {
                // The old schema and name find the domain and its new name; an unknown domain
                // keeps the name it had.
                if (const TDmnData* d = domains.Find(col.Dialect().DomainSchema, col.DomainName)) col.DomainName = d->Name;
                col.SetDialect().DomainSchema.clear();
            }
            ConvertFieldTypeToIB(col, fromMSSQL, unicode, version, log);
        }
        // Expressions in the master's dialect: a computed column whose expression has no form
        // here is left out, and so is what reads it.
        const TExpressionColumns columns{[&](const std::string& Name) -> std::optional<TExpressionColumn> {
                                             const TFldData* c = ct.Column(Name);
                                             if (!c) return std::nullopt;
                                             return TExpressionColumn{c->Name, holdsText(*c)};
                                         },
                                         version, dialect};
        std::map<TFldData*, std::string> computed;
        // Restarts after every computed column left out, since one converted earlier may read it.
        // Example: B reads A and comes first; pass one converts B, then A fails; pass two fails B
        // too.
        for (bool again = true; again;) {
            again = false;
            computed.clear();
            for (int c = 0; c < t.GetColumnCount(); ++c) {
                TFldData& col = *t.Column(c);
                if (!col.IsComputed() || ct.LeftOut.count(col.Name)) continue;
                std::string why;
                std::string e = ExpressionToIB(col.Source(), columns, why);
                if (e.empty()) {
                    log("Computed column " + t.Name + "." + col.Name + " is left out: its expression " + col.Source() +
                        " has no InterBase/Firebird form (" + why + ")");
                    ct.LeftOut.insert(col.Name);
                    again = true;
                    break;
                }
                // Results are only kept in the map and applied once no more columns drop out,
                // since a later round may discard them.
                computed[&col] = std::move(e);
            }
        }
        for (auto& [col, e] : computed) col->SetSource(e);
        // Runs backwards because RemoveColumn shifts the indices of the columns after the one
        // removed.
        for (int c = t.GetColumnCount() - 1; c >= 0; --c) {
            TFldData& col = *t.Column(c);
            // The check is copied first because SetRare below writes the same field; a check
            // without a form is cleared.
            if (const std::string check = col.Rare().CheckSource; !check.empty()) {
                std::string why;
                const std::string e = ExpressionToIB(check, columns, why);
                if (e.empty())
                    log("Column " + t.Name + "." + col.Name + ": its check " + check +
                        " has no InterBase/Firebird form (" + why + ") and is left out");
                col.SetRare().CheckSource = e;
            }
            // A computed column without a converted expression is removed from the table.
            if (col.IsComputed() && !computed.count(&col)) t.RemoveColumn(col.Name);
        }
    }

    // Generators, exceptions and roles each have a name space of their own.
    for (TDbObj* g : ObjectsOf<TDbObj>(*master, olGenerators)) {
        g->Name = names.Take("Generator " + QualifiedName(g->Schema, g->Name), g->Name, nsGenerators);
        g->Schema.clear();
    }
    for (TDbObj* e : ObjectsOf<TDbObj>(*master, olExceptions)) {
        e->Name = names.Take("Exception " + QualifiedName(e->Schema, e->Name), e->Name, nsExceptions);
        e->Schema.clear();
    }
    for (TDbObj* r : ObjectsOf<TDbObj>(*master, olRoles)) {
        r->Name = names.Take("Role " + QualifiedName(r->Schema, r->Name), r->Name, nsRoles);
        r->Schema.clear();
    }

    // Key columns the target cannot index: a column left out, or a blob.
    auto unkeyable = [&](const TConvertedTable* T, const TStringList& Fields) -> std::string {
        if (!T) return "its table is not in the master";
        for (int i = 0; i < Fields.Count(); ++i) {
            const TFldData* c = T->Column(Fields[i]);
            if (!c) return "its column " + Fields[i] + " is not in the converted table";
            if (isBlob(*c)) return "its column " + c->Name + " is a blob";
        }
        return {};
    };
    // Old names become new ones; a name with no converted column stays as written.
    auto renameColumns = [](const TConvertedTable* T, TStringList& Fields) {
        for (int i = 0; i < Fields.Count(); ++i)
            if (const TFldData* c = T ? T->Column(Fields[i]) : nullptr) Fields.SetString(i, c->Name);
    };

    for (TIdxData* x : ObjectsOf<TIdxData>(*master, olIndices)) {
        const std::string label = "Index " + QualifiedName(x->Schema, x->Name);
        // Looked up by the index's schema while it still holds the old one.
        const TConvertedTable* t = tablesByOldName.Find(x->Schema, x->TableName);
        // Named even when it is left out, so its name stays reserved.
        x->Name = names.Take(label, x->Name, nsIndices);
        x->Schema.clear();
        std::string why = unkeyable(t, x->Fields);
        if (x->IsXml || x->IsPrimaryXml || x->IsFullText || x->IsSpatial || x->IsBitmap)
            why = "its kind of index has no InterBase/Firebird form";
        // Columns and table name are rewritten whether or not the index is kept.
        renameColumns(t, x->Fields);
        if (t) x->TableName = t->Table->Name;
        if (!why.empty()) {
            x->NoScript = true;
            log(label + " is left out: " + why);
            continue;
        }
        // Firebird orders a whole index one way.
        int descending = 0;
        // Columns with IndexOrder 2 are counted as the descending ones.
        for (int i = 0; i < x->Fields.Count(); ++i)
            if (TFldData* c = x->Fields.Column(i); c && c->IndexOrder == 2) ++descending;
        // An index is made descending only when all of its columns are; a mix is logged and
        // written ascending.
        if (descending > 0 && descending == x->Fields.Count()) x->IsDescending = true;
        if (descending > 0 && descending < x->Fields.Count())
            log(label + ": its columns are ordered both ways; InterBase/Firebird orders them ascending");
        // Column orders are reset because the whole index now carries its direction.
        for (int i = 0; i < x->Fields.Count(); ++i)
            if (TFldData* c = x->Fields.Column(i)) c->IndexOrder = 0;
        if (x->IncludeFields.Count() > 0) {
            log(label + ": its included columns are left out");
            x->IncludeFields.ClearColumns();
        }
        if (!x->FilterText.empty()) {
            log(label + ": its filter " + x->FilterText + " is left out; it holds every row");
            x->FilterText.clear();
        }
    }

    // Primary and unique keys left out, to drop the foreign keys that reference them.
    std::vector<TCtrData*> keysLeftOut;
    for (TCtrData* c : ObjectsOf<TCtrData>(*master, olConstraints)) {
        // Default constraints were merged into their columns before; only their schema is cleared
        // here.
        if (c->ConstraintType == ctDefault) {
            c->Schema.clear();
            continue;
        }
        const std::string label = "Constraint " + QualifiedName(c->Schema, c->GetDisplayName());
        const TConvertedTable* t = tablesByOldName.Find(c->Schema, c->TableName);
        const bool key = c->ConstraintType == ctPrimaryKey || c->ConstraintType == ctUnique ||
                         c->ConstraintType == ctForeignKey;
        // Keys take the index name space too; an unnamed constraint takes no name at all.
        if (!c->Name.empty()) c->Name = names.Take(label, c->Name, key ? nsConstraints | nsIndices : nsConstraints);
        std::string why;
        if (key) why = unkeyable(t, c->Fields);
        const TConvertedTable* r = nullptr;
        if (c->ConstraintType == ctForeignKey) {
            // A reference without a schema is looked up in the constraint's own schema.
            r = tablesByOldName.Find(c->RefSchema.empty() ? c->Schema : c->RefSchema, c->RefTableName);
            // Referenced columns are checked only when the foreign key lists any.
            if (why.empty() && c->RefFields.Count() > 0) why = unkeyable(r, c->RefFields);
            if (why.empty() && !r) why = "its referenced table is not in the master";
        }
        if (c->ConstraintType == ctCheck) {
            std::string reason;
            const TExpressionColumns columns{[&](const std::string& Name) -> std::optional<TExpressionColumn> {
                                                 const TFldData* col = t ? t->Column(Name) : nullptr;
                                                 if (!col) return std::nullopt;
                                                 return TExpressionColumn{col->Name, holdsText(*col)};
                                             },
                                             version, dialect};
            const std::string e = ExpressionToIB(c->Source(), columns, reason);
            if (e.empty()) why = "its condition " + c->Source() + " has no InterBase/Firebird form (" + reason + ")";
            // On failure the source becomes empty, and the constraint is marked NoScript below.
            c->SetSource(e);
        }
        if (c->ConstraintType == ctPrimaryKey && why.empty())
            // A primary key's columns hold no NULL in either dialect; Firebird wants it declared.
            for (int i = 0; i < c->Fields.Count(); ++i)
                if (TFldData* col = t->Column(c->Fields[i])) col->Nullable = false;
        // Renamed after the checks above, which look columns up by their old names.
        renameColumns(t, c->Fields);
        renameColumns(r, c->RefFields);
        if (t) c->TableName = t->Table->Name;
        if (r) c->RefTableName = r->Table->Name;
        c->Schema.clear();
        c->RefSchema.clear();
        if (!c->IndexName.empty()) {
            log(label + ": its index clause " + c->IndexName + " is left out");
            c->IndexName.clear();
        }
        if (c->NotForReplication) {
            log(label + ": NOT FOR REPLICATION is left out");
            c->NotForReplication = false;
        }
        // A constraint left out keeps its rewritten names but writes nothing.
        if (!why.empty()) {
            c->NoScript = true;
            log(label + " is left out: " + why);
            if (c->ConstraintType == ctPrimaryKey || c->ConstraintType == ctUnique) keysLeftOut.push_back(c);
        }
    }
    // A foreign key needs the key it references.
    auto sameColumns = [](const TStringList& A, const TStringList& B) {
        if (A.Count() != B.Count()) return false;
        for (int i = 0; i < A.Count(); ++i)
            if (B.IndexOf(A[i]) < 0) return false;
        return true;
    };
    // A second pass, after every key has been decided; both table names compared are already the
    // new ones.
    for (TCtrData* c : ObjectsOf<TCtrData>(*master, olConstraints)) {
        if (c->ConstraintType != ctForeignKey || c->NoScript) continue;
        for (const TCtrData* k : keysLeftOut)
            if (k->TableName == c->RefTableName && (c->RefFields.Count() == 0 || sameColumns(k->Fields, c->RefFields))) {
                c->NoScript = true;
                log("Constraint " + c->GetDisplayName() + " is left out: the key it references is left out");
                break;
            }
    }

    FinishConversion(*master, stInterBase, log);
}

// Domains are not compared for MySQL, so each column takes its domain's type, nullability and
// default before the types are mapped.
void TQuarnel::ConvertToMySQL() {
    TCustomObjs* master =
        BeginConversion(*this, "Convert master-database to MySQL-database...",
                        {coDomain, coFunction, coGenerator, coException, coView, coProcedure, coTrigger, coRole,
                         coGrant});
    if (!master) return;
    const TConvertLog log = [this](const std::string& Text) { DoLogNextLine(Text); };
    const bool fromIB = master->ServerType() == stInterBase;
    TRenames tables;
    std::map<std::string, TTblData*> byName;
    for (TTblData* t : ObjectsOf<TTblData>(*master, olTables)) {
        // Every letter is lowered, not the ASCII ones alone: a MySQL target holds ärger for ÄRGER.
        const std::string name = GetMySQLName(Utf8LowerCase(t->Name));
        // Maps old to new table names so constraints and indices can follow.
        tables.Add(t->Name, name);
        t->Name = name;
        byName[name] = t;
        // Reset per table: each table may have one current-time TIMESTAMP column.
        bool timestampUsed = false;
        for (int i = 0; i < t->GetColumnCount(); ++i) {
            TFldData& c = *t->Column(i);
            // Column names keep their case; only table names are lowered.
            c.Name = GetMySQLName(c.Name);
            c.OwnerName = t->Name;
            // Source is cleared, so no column stays computed.
            c.SetSource({});
            if (TFldData* d = c.DataType == dtDomain ? c.GetDomainType() : nullptr) {
                // The domain's nullability replaces the column's; its default is used only when
                // the column has none.
                c.AssignType(*d);
                c.Nullable = d->Nullable;
                if (c.DefaultValue.empty()) c.DefaultValue = d->DefaultValue;
            }
            c.DomainName.clear();
            c.CharSetName.clear();
            c.CollationName.clear();
            ConvertFieldTypeToMySQL(c, fromIB, timestampUsed);
            if (!c.DefaultValue.empty()) c.DefaultValue = ConvertDefaultToMySQL(c, c.GetDefault(), timestampUsed);
        }
    }
    // Views are only renamed; their kind is not compared for this target.
    for (TDbObj* v : ObjectsOf<TDbObj>(*master, olViews)) v->Name = GetMySQLName(v->Name);
    const std::vector<TCtrData*> constraints = ObjectsOf<TCtrData>(*master, olConstraints);
    for (auto it = constraints.rbegin(); it != constraints.rend(); ++it) {
        TCtrData& c = **it;
        // The tables and columns were renamed: their constraints follow them.
        c.TableName = tables.Of(c.TableName);
        c.RefTableName = tables.Of(c.RefTableName);
        // Column names go through GetMySQLName exactly as the table's columns did, so they match
        // again.
        for (TStringList* names : {static_cast<TStringList*>(&c.Fields), static_cast<TStringList*>(&c.RefFields)})
            for (int i = 0; i < names->Count(); ++i) names->SetString(i, GetMySQLName((*names)[i]));
        if (c.ConstraintType != ctPrimaryKey) continue;
        // A primary key's name is cleared.
        c.Name.clear();
        if (c.Fields.Count() != 1) continue;
        // The column of a single-column INTEGER primary key becomes NOT NULL.
        if (auto t = byName.find(c.TableName); t != byName.end())
            if (TFldData* col = t->second->ColumnByName(c.Fields[0]); col && col->DataType == dtInteger)
                col->Nullable = false;
    }
    for (TIdxData* x : ObjectsOf<TIdxData>(*master, olIndices)) {
        x->TableName = tables.Of(x->TableName);
        for (int i = 0; i < x->Fields.Count(); ++i) x->Fields.SetString(i, GetMySQLName(x->Fields[i]));
        // For a descending index each column's order is flipped, 2 to 1 and anything else to 2,
        // and the index flag is cleared.
        if (!x->IsDescending) continue;
        for (int i = 0; i < x->Fields.Count(); ++i)
            if (TFldData* c = x->Fields.Column(i)) c->IndexOrder = c->IndexOrder == 2 ? 1 : 2;
        x->IsDescending = false;
    }
    FinishConversion(*master, stMySQL, log);
}

namespace {

// MSSQL keeps a column's default as a constraint of its own.
void MoveDefaultToConstraint(TCustomObjs& Objs, const TTblData& Table, TFldData& Column) {
    // The new constraint belongs to the same schema and table and is filed with AddDbObject; the
    // column's default is cleared so it is not written twice.
    auto* d = new TCtrData(&Objs);
    d->SetConstraintType(ctDefault);
    d->Schema = Table.Schema;
    d->SetTableName(Table.Name);
    d->AddField(Column.Name);
    d->SetSource(DefaultConstraintSource(Column.GetDefault()));
    Objs.AddDbObject(d);
    Column.DefaultValue.clear();
}

// A name that needs no quotes is written in lower case; any other keeps its spelling.
std::string GetPGName(const std::string& Name) { return ASAQuoteName(Name) == Name ? Lower(Name) : Name; }

} // namespace

// Types of domains and columns are mapped, column defaults become default constraints, indices
// lose their direction, primary keys become clustered and foreign key rules are adjusted for MSSQL
// 2000.
void TQuarnel::ConvertToMSSQL() {
    TCustomObjs* master =
        BeginConversion(*this, "Convert master-database to MSSQL-database...",
                        {coFunction, coGenerator, coException, coProcedure, coTrigger, coGrant, coRoleGrant,
                         coUserGrant, coObjGrant});
    if (!master) return;
    const TConvertLog log = [this](const std::string& Text) { DoLogNextLine(Text); };
    const bool fromIB = master->ServerType() == stInterBase;
    // The master's default char set decides, for columns with none of their own, whether a VARCHAR
    // becomes NVARCHAR.
    const std::string charSet = master->IBServerOptions.DBCharSet();
    for (TDmnData* d : ObjectsOf<TDmnData>(*master, olDomains)) {
        if (!d->TypeField) continue;
        ConvertFieldTypeToMSSQL(*d->TypeField, fromIB, charSet);
        d->SetDescription({});
        // The domain's base type is written as text, lengths and precision included.
        d->BaseType = UserTypeText(*d->TypeField);
    }
    for (TTblData* t : ObjectsOf<TTblData>(*master, olTables)) {
        for (int i = 0; i < t->GetColumnCount(); ++i) {
            TFldData& c = *t->Column(i);
            ConvertFieldTypeToMSSQL(c, fromIB, charSet);
            // The constraints snapshot below is taken after these are created, so it sees them,
            // though only primary and foreign keys are changed there.
            if (!c.DefaultValue.empty()) MoveDefaultToConstraint(*master, *t, c);
        }
        t->SetDescription({});
    }
    for (TIdxData* x : ObjectsOf<TIdxData>(*master, olIndices)) x->IsDescending = false;
    // Only st_MSSQL2000 loses SET NULL and SET DEFAULT rules.
    const bool oldest = GetTargetObjs()->MSSQLServerOptions.SQLServerVersion == st_MSSQL2000;
    for (TCtrData* c : ObjectsOf<TCtrData>(*master, olConstraints)) {
        // Every primary key is written clustered.
        if (c->ConstraintType == ctPrimaryKey) c->IsClustered = true;
        if (c->ConstraintType == ctForeignKey) FixForeignKeyRules(*c, oldest, log);
    }
    FinishConversion(*master, stMSSQL, log);
}

// Every domain, table, index and constraint is owned by DBA; foreign keys also reference DBA, keep
// their name as role name and lose it as a name.
void TQuarnel::ConvertToASA() {
    TCustomObjs* master =
        BeginConversion(*this, "Convert master-database to Sybase-database...",
                        {coFunction, coGenerator, coException, coView, coProcedure, coTrigger, coGrant});
    if (!master) return;
    const TConvertLog log = [this](const std::string& Text) { DoLogNextLine(Text); };
    // Names compare without regard to case from here on.
    master->SetServerType(stASA);
    for (TDmnData* d : ObjectsOf<TDmnData>(*master, olDomains)) {
        d->SetDbOwner("DBA");
        if (!d->TypeField) continue;
        ConvertFieldTypeToASA(*d->TypeField);
        d->SetDescription({});
        d->BaseType = UserTypeText(*d->TypeField);
    }
    std::map<std::string, TTblData*> byName;
    for (TTblData* t : ObjectsOf<TTblData>(*master, olTables)) {
        t->SetDbOwner("DBA");
        // Tables are found by upper-cased names, matching how constraints name them in any case.
        byName[Upper(t->Name)] = t;
        for (int i = 0; i < t->GetColumnCount(); ++i) ConvertFieldTypeToASA(*t->Column(i));
    }
    for (TIdxData* x : ObjectsOf<TIdxData>(*master, olIndices)) {
        x->SetDbOwner("DBA");
        x->IsDescending = false;
    }
    for (TCtrData* c : ObjectsOf<TCtrData>(*master, olConstraints)) {
        c->SetDbOwner("DBA");
        if (c->ConstraintType == ctPrimaryKey) c->IsClustered = true;
        if (c->ConstraintType == ctForeignKey) {
            c->RefOwner = "DBA";
            FixForeignKeyRules(*c, false, log);
            // The constraint's name moves to the role name and the name itself is cleared.
            c->RoleName = c->Name;
            c->Name.clear();
        }
        const auto table = byName.find(Upper(c->TableName));
        if (c->ConstraintType != ctUnique || table == byName.end()) continue;
        // The key's columns become NOT NULL and follow the table's column order.
        TStringList ordered;
        for (int i = 0; i < table->second->GetColumnCount(); ++i) {
            TFldData* col = table->second->Column(i);
            for (int f = 0; f < c->Fields.Count(); ++f)
                if (Upper(c->Fields[f]) == Upper(col->Name)) {
                    col->Nullable = false;
                    ordered.Add(c->Fields[f]);
                }
        }
        // The fields are replaced only when each was matched; otherwise they stay as given, though
        // the matched columns are still NOT NULL.
        if (ordered.Count() == c->Fields.Count()) {
            c->Fields.ClearColumns();
            for (int i = 0; i < ordered.Count(); ++i) c->AddField(ordered[i]);
        }
    }
    FinishConversion(*master, stASA, log);
}

// Names that need no quotes are lowered; tables and constraints written so get the schema public
// when they have none; current-time and current-date defaults get PostgreSQL's lower-case words.
void TQuarnel::ConvertToPostgreSQL() {
    TCustomObjs* master =
        BeginConversion(*this, "Convert master-database to PostgreSQL-database...",
                        {coFunction, coGenerator, coException, coView, coProcedure, coTrigger, coRole, coGrant,
                         coRoleGrant, coUserGrant, coObjGrant});
    if (!master) return;
    const TConvertLog log = [this](const std::string& Text) { DoLogNextLine(Text); };
    // As in the ASA conversion, the master is set to ASA while names change; FinishConversion sets
    // PostgreSQL at the end.
    master->SetServerType(stASA);
    auto pgNames = [&](TStringList& Names) {
        for (int i = 0; i < Names.Count(); ++i) Names.SetString(i, GetPGName(Names[i]));
    };
    for (TDmnData* d : ObjectsOf<TDmnData>(*master, olDomains)) {
        d->Name = GetPGName(d->Name);
        if (d->TypeField) ConvertFieldTypeToPG(*d->TypeField);
    }
    for (TTblData* t : ObjectsOf<TTblData>(*master, olTables)) {
        // Only a table whose name needs no quotes is lowered and placed in public; a quoted table
        // keeps its name and schema.
        if (ASAQuoteName(t->Name) == t->Name) {
            t->Name = Lower(t->Name);
            if (t->Schema.empty()) t->Schema = "public";
        }
        for (int i = 0; i < t->GetColumnCount(); ++i) {
            TFldData& c = *t->Column(i);
            c.Name = GetPGName(c.Name);
            c.OwnerName = GetPGName(c.OwnerName);
            c.DomainName = GetPGName(c.DomainName);
            ConvertFieldTypeToPG(c);
            // TIMESTAMP and 'NOW' become current_timestamp; CURRENT_DATE and 'TODAY' become
            // current_date; other defaults stay.
            const std::string up = Upper(TrimText(c.GetDefault()));
            if (up == "CURRENT_TIMESTAMP" || up == "'NOW'") c.DefaultValue = "current_timestamp";
            if (up == "CURRENT_DATE" || up == "'TODAY'") c.DefaultValue = "current_date";
        }
    }
    for (TIdxData* x : ObjectsOf<TIdxData>(*master, olIndices)) {
        // Index, table and column names all follow the same rule, so they match the renamed
        // tables.
        x->Name = GetPGName(x->Name);
        x->TableName = GetPGName(x->TableName);
        x->IsDescending = false;
        pgNames(x->Fields);
    }
    for (TCtrData* c : ObjectsOf<TCtrData>(*master, olConstraints)) {
        // Every constraint without a schema gets public, whatever its table's name.
        if (c->Schema.empty()) c->Schema = "public";
        // Name, table and referenced table are lowered only when they need no quotes; empty names
        // stay empty.
        for (std::string* n : {&c->Name, &c->TableName, &c->RefTableName})
            if (ASAQuoteName(*n) == *n) *n = Lower(*n);
        pgNames(c->Fields);
        pgNames(c->RefFields);
    }
    FinishConversion(*master, stPostgreSQL, log);
}

} // namespace qnl
