// The database extractor's readers of domains, tables and their columns, and the helpers the
// routine readers share with them: numeric precision and scale, default clauses, comments.
#include "interbase/qnlIBDBExtract.h"
#include "interbase/qnlIBDBExtractRows.h"

#include "core/qnlDBStructure.h"
#include "objects/qnlComp_Dmn.h"
#include "objects/qnlComp_Gnr.h"
#include "objects/qnlComp_Tbl.h"

#include <cctype>

namespace qnl {

using namespace dbrow;

namespace {

// Tells whether a character may continue an unquoted name: a letter, a digit, '_', '$', or any
// byte at or above 0x80. The cast to unsigned char keeps std::isalnum away from negative char
// values. CleanDefaultSource uses it so that "DEFAULTS" is not taken for the keyword DEFAULT
// followed by "S".
bool IsNameChar(char C) {
    return std::isalnum(static_cast<unsigned char>(C)) || C == '_' || C == '$' || static_cast<unsigned char>(C) >= 0x80;
}

// Upper-cases only as many leading characters as Prefix has and compares them with Prefix, so
// Prefix must be written in upper case. substr stops at the text's end, so a text shorter than the
// prefix fails: "CHE" against "CHECK" compares "CHE" with "CHECK".
bool StartsWithUpper(const std::string& Text, const char* Prefix) {
    return UpperCase(Text.substr(0, std::char_traits<char>::length(Prefix))) == Prefix;
}

// The largest precision of an integer-based catalogue type; 0 for the others.
int32_t MaxPrecision(int32_t IBType) {
    // Type 16 gives 18 and type 8 gives 9, for example. ApplyNumericPrecision reads 0 as "no cap"
    // and does not set a precision from it.
    switch (IBType) {
    case 7: return 4;
    case 8: return 9;
    case 16: return 18;
    case 27: return 15;
    default: return 0;
    }
}

} // namespace

std::string RemoveComments(const std::string& Text, bool RemoveLineComments) {
    std::string out;
    out.reserve(Text.size());
    size_t i = 0;
    const size_t n = Text.size();
    while (i < n) {
        const char c = Text[i];
        if (c == '\'' || c == '"') {
            // A literal or quoted name, doubled quotes inside it included, to its closing quote.
            out += c;
            ++i;
            // A doubled quote is copied as two characters and the literal goes on; a single one
            // closes it. Example: 'it''s' is copied whole. A literal that is never closed is
            // copied to the end of the text.
            while (i < n) {
                out += Text[i];
                if (Text[i] == c) {
                    if (i + 1 < n && Text[i + 1] == c) {
                        out += Text[++i];
                    } else {
                        ++i;
                        break;
                    }
                }
                ++i;
            }
            continue;
        }
        if (c == '/' && i + 1 < n && Text[i + 1] == '*') {
            const size_t end = Text.find("*/", i + 2);
            i = end == std::string::npos ? n : end + 2;
            continue;
        }
        // Skips up to the line break but not over it, so the CR or LF is copied on the next turn
        // and the lines stay apart.
        if (RemoveLineComments && c == '-' && i + 1 < n && Text[i + 1] == '-') {
            while (i < n && Text[i] != '\r' && Text[i] != '\n') ++i;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

std::string CleanDefaultSource(const std::string& Text) {
    // Both comment forms: a line comment between the keyword and the value is stored too.
    std::string s = Trim(RemoveComments(Text, true));
    // The early return keeps s[0] below from reading an empty string.
    if (s.empty()) return s;
    // Firebird keeps the clause as typed: any case, and whatever separates the keyword from the
    // value (a line break, a comment already removed, nothing before a quote or parenthesis).
    if (StartsWithUpper(s, "DEFAULT") && (s.size() == 7 || !IsNameChar(s[7])))
        s.erase(0, 7);
    else if (s[0] == '=')
        s.erase(0, 1);
    return Trim(s);
}

// Decides whether a field is a NUMERIC or DECIMAL. With a precision column, an integer-based type
// and sub type 1 or 2, the type becomes numeric or decimal with a capped precision and a positive
// scale. Otherwise, a negative catalogue scale alone makes a scaled number (see below). The old
// DataType is kept in BaseDataType whenever it is replaced.
void TIBDBExtract::ApplyNumericPrecision(int32_t FieldType, int32_t SubType, const TQNLValue& Precision,
                                         const TQNLValue& Scale, TFldData& Field, bool HasPrecision) {
    // Without dialect 3 support, type 16 does not count as integer-based here, so its precision is
    // never capped or turned into NUMERIC/DECIMAL by the first branch.
    const bool integerBased = Objs()->IBServerOptions.SupportsDialect3()
                                  ? FieldType == 7 || FieldType == 8 || FieldType == 16 || FieldType == 27
                                  : FieldType == 7 || FieldType == 8 || FieldType == 27;
    const int32_t precision = static_cast<int32_t>(Precision.AsInteger());
    // The cap comes from Field.IBFieldType, not from FieldType, so callers must set IBFieldType
    // before calling; both readers here do.
    const int32_t maxPrecision = MaxPrecision(Field.IBFieldType);
    bool done = false;
    if (HasPrecision) {
        Field.Precision = precision;
        if (integerBased && precision > 0) {
            // Example: precision 20 on type 16 is capped to 18. Precision 5 on type 8 stays 5,
            // because the cap only lowers.
            const int32_t capped = maxPrecision > 0 && precision > maxPrecision ? maxPrecision : precision;
            Field.BaseDataType = Field.DataType;
            if (SubType == 1 || SubType == 2) {
                Field.DataType = SubType == 1 ? dtNumeric : dtDecimal;
                Field.Precision = capped;
                // The catalogue stores the scale as a negative number, so -2 becomes a scale of 2.
                Field.Scale = -static_cast<int32_t>(Scale.AsInteger());
                done = true;
            }
        }
    } else {
        Field.Precision = 0;
    }
    // Also reached when a precision was read but the sub type is not 1 or 2, or the precision is
    // 0. Example: type 8, sub type 0, scale -2 gives NUMERIC with precision 9 (overwriting any
    // precision set above) and scale 2. A sub type other than 0 keeps its DataType but still gets
    // the scale.
    if (!done && !Scale.IsNull() && Scale.AsInteger() < 0) {
        if (maxPrecision > 0) Field.Precision = maxPrecision;
        Field.Scale = -static_cast<int32_t>(Scale.AsInteger());
        if (SubType == 0) {
            Field.BaseDataType = Field.DataType;
            Field.DataType = dtNumeric;
        }
    }
}

namespace {

// The character set and collation of a column or domain from a row naming their ids (columns
// CharSetColumn and RDB$COLLATION_ID). The collation that is its set's default now (ALTER
// CHARACTER SET ... SET DEFAULT COLLATION may have made it another than the one named like the
// set) is none of its own: a definition without COLLATE gets it, and isql writes none. A column
// on a domain keeps what differs from the domain's, and a collation of its own (Own: its COLLATE
// clause) even where it is the domain's.
void SetCharSetCollation(TFldData& Field, TQNLQuery& Q, const char* CharSetColumn, const TCatalogueCache& Names,
                         bool Own = false) {
    // The collation name is looked up from the pair of ids. An id the cache lacks, or a NULL one,
    // gives "".
    const TQNLValue charSet = ValueOf(Q, CharSetColumn);
    std::string collation = Names.CollationName(charSet, ValueOf(Q, "RDB$COLLATION_ID"));
    int32_t collationId = static_cast<int32_t>(IntOf(Q, "RDB$COLLATION_ID"));
    const TFldData* domain = Field.DataType == dtDomain ? Field.GetDomainType() : nullptr;
    // Only a field that is not on a domain, or one whose domain names no collation, drops a
    // collation equal to its character set's current default. A column on a domain that has a
    // collation keeps its own, so the difference from the domain is not lost.
    const bool ownDefault = Field.DataType != dtDomain || (domain && domain->CollationName.empty());
    // Example: if the set's default collation is named X and this field's collation is X, both the
    // name and the id are cleared, so no COLLATE clause is written.
    if (ownDefault && !collation.empty() && collation == Names.DefaultCollation(charSet)) {
        collation.clear();
        collationId = 0;
    }
    Field.SetCharSetCollation(static_cast<int32_t>(charSet.AsInteger()), Names.CharSetName(charSet), collationId, collation,
                              Own);
}

} // namespace

// Reads every user domain with one query over RDB$FIELDS. The four texts come through TextColumn
// pairs. Each row builds a TDmnData and sets its type fields in a fixed order: IBFieldType and
// DataType first, because ApplyNumericPrecision and SetCharSetCollation read them.
void TIBDBExtract::ExtractDomains() {
    LogLine("Extracting domains...");
    TQNLQuery& q = MainQuery();
    // The character set and collation names are read once, before the main query opens, and are
    // then looked up per row.
    const TCatalogueCache& names = CharacterSets();
    q.SetSQLText(
        "select F.*, " +
        TextColumn("F.RDB$DEFAULT_SOURCE", "DEFAULT_TEXT", ShortTextLimit, HasBlobCast) + ", " +
        TextColumn("F.RDB$COMPUTED_SOURCE", "COMPUTED_TEXT", ShortTextLimit, HasBlobCast) + ", " +
        TextColumn("F.RDB$VALIDATION_SOURCE", "VALIDATION_TEXT", ShortTextLimit, HasBlobCast) + ", " +
        TextColumn("F.RDB$DESCRIPTION", "DESCRIPTION_TEXT", ShortTextLimit, HasBlobCast) +
        " from RDB$fields F where (F.rdb$system_flag<>1 or "
        "F.rdb$system_flag is null) and (F.rdb$field_name not like 'RDB$%') order by F.rdb$field_name ");
    q.Open();
    while (!q.GetEof()) {
        auto domain = std::make_unique<TDmnData>(Objs());
        domain->SetName(NameOf(q, "RDB$FIELD_NAME"));
        TFldData& type = *domain->TypeField;
        type.SetSystemName(domain->Name);
        const int32_t fieldType = static_cast<int32_t>(IntOf(q, "RDB$FIELD_TYPE"));
        const int32_t subType = static_cast<int32_t>(IntOf(q, "RDB$FIELD_SUB_TYPE"));
        type.IBFieldType = fieldType;
        // This must come before ApplyNumericPrecision, which may move DataType into BaseDataType
        // and replace it.
        type.DataType = type.IBTypeToDataType(fieldType, subType);
        type.DefaultValue = CleanDefaultSource(LongTextOf(q, "DEFAULT_TEXT"));
        type.FieldLength = static_cast<int32_t>(IntOf(q, "RDB$FIELD_LENGTH"));
        type.CharLength = static_cast<int32_t>(IntOf(q, "RDB$CHARACTER_LENGTH"));
        type.SetSource(Trim(LongTextOf(q, "COMPUTED_TEXT")));
        type.Nullable = IntOf(q, "RDB$NULL_FLAG") == 0;
        // When the server has no precision column, the value is never read and an empty TQNLValue
        // is passed. With HasPrecision false, the precision branch is skipped.
        ApplyNumericPrecision(fieldType, subType, HasFieldPrecision ? ValueOf(q, "RDB$FIELD_PRECISION") : TQNLValue(),
                              ValueOf(q, "RDB$FIELD_SCALE"), type, HasFieldPrecision);
        type.SubType = subType;
        if (subType == 1) type.SetRare().SubTypeName = "TEXT";
        if (subType == 2) type.SetRare().SubTypeName = "BLR";
        type.SegmentLength = static_cast<int32_t>(IntOf(q, "RDB$SEGMENT_LENGTH"));
        SetCharSetCollation(type, q, "RDB$CHARACTER_SET_ID", names);
        domain->SetDescription(LongTextOf(q, "DESCRIPTION_TEXT"));
        // A domain's array bounds belong to its type: without them an array domain would be
        // created as a plain one.
        if (!NullOf(q, "RDB$DIMENSIONS")) ReadFieldDimensions(type, NameOf(q, "RDB$FIELD_NAME"));
        // A leading CONSTRAINT (10 characters) is cut and the rest trimmed. Then a leading CHECK
        // (5 characters) is cut without trimming, so "CHECK (VALUE > 0)" leaves " (VALUE > 0)".
        std::string check = Trim(LongTextOf(q, "VALIDATION_TEXT"));
        if (StartsWithUpper(check, "CONSTRAINT")) check = Trim(check.substr(10));
        if (StartsWithUpper(check, "CHECK")) check = check.substr(5);
        // Compared as a source, as the script reader keeps it: its line breaks as CR LF.
        type.SetRare().CheckSource = NormalizeLineBreaks(check);
        if (ShowFullLog) LogLine("---" + domain->Name);
        // On acceptance, ownership passes to Objs() through release. A rejected domain is
        // destroyed when its unique_ptr leaves scope at the end of the turn.
        if (AcceptObjName(domain->Name, dboDomain))
            Objs()->AddDbObject(domain.release(), true);
        ProcessAppMessages();
        // An abort stops after the current domain. The query is still closed and cleared below.
        if (AbortRequested) break;
        q.Next();
    }
    q.Close();
    q.ClearSQL();
}

// Works in two passes. First, every qualifying relation is read into owned TTblData objects
// indexed by name. Then ReadTableColumns fills all their columns with a single query. Finally,
// each table is offered to AcceptDbObject. Tables not accepted, and those left after an abort, are
// freed with the vector.
void TIBDBExtract::ExtractTables() {
    const bool ibe = IgnoreIBEObjects();
    // The tables the readers take: user relations that are no views.
    std::string where = " where (T.rdb$system_flag <> 1 or T.Rdb$System_Flag is null) and T.Rdb$View_BLR is null ";
    if (ibe) where += " and T.rdb$relation_name not like 'IBE$%' ";
    std::unique_ptr<TQNLQuery> tables = NewQuery(this);
    int tableCount = 0;
    // The count query runs only when a progress callback is set; otherwise tableCount stays 0 for
    // the progress calls.
    if (OnProgressStep) {
        tables->SetSQLText(" select Count(*) from rdb$relations T " + where);
        tables->Open();
        tableCount = static_cast<int>(tables->GetFields()->Fields(0)->AsInteger());
        tables->Close();
        tables->ClearSQL();
        OnProgressStep(this, 1, "Tables", 0, tableCount);
    }
    LogLine("Extracting tables...");
    tables->SetSQLText(" select T.rdb$Relation_Name, " +
                       TextColumn("T.Rdb$Description", "RDB$DESCRIPTION", ShortTextLimit, HasBlobCast) +
                       ", T.rdb$External_File," +
                       (HasRelationType ? " T.rdb$Relation_Type, " : "") + " T.rdb$System_Flag from rdb$relations T " +
                       where + " order by T.rdb$relation_name ");
    tables->Open();
    std::vector<std::unique_ptr<TTblData>> read;
    std::unordered_map<std::string, TTblData*> byName;
    while (!tables->GetEof()) {
        auto table = std::make_unique<TTblData>(Objs());
        TQNLQuery& t = *tables;
        table->SetName(NameOf(t, "RDB$RELATION_NAME"));
        if (const std::string d = LongTextOf(t, "RDB$DESCRIPTION"); !d.empty()) table->SetDescription(d);
        table->ExternalFile = TextOf(t, "RDB$EXTERNAL_FILE");
        if (HasRelationType) {
            // The type is matched as trimmed text, either by its names or by the codes "4" and "5"
            // as listed. OnCommit becomes 1 for the delete form and 2 for the preserve form. Any
            // other value leaves an ordinary table.
            const std::string type = NameOf(t, "RDB$RELATION_TYPE");
            if (type == "GLOBAL TEMPORARY") {
                table->GlobalTemporary = true;
            } else if (type == "GLOBAL TEMPORARY DELETE" || type == "5") {
                table->GlobalTemporary = true;
                table->OnCommit = 1;
            } else if (type == "GLOBAL TEMPORARY PRESERVE" || type == "4") {
                table->GlobalTemporary = true;
                table->OnCommit = 2;
            }
        }
        // byName holds raw pointers into the objects that `read` owns. It is used only by
        // ReadTableColumns, before any table is released below.
        byName.emplace(table->Name, table.get());
        read.push_back(std::move(table));
        tables->Next();
    }
    tables->Close();
    tables->ClearSQL();
    ReadTableColumns(byName);

    int counter = 0;
    for (std::unique_ptr<TTblData>& table : read) {
        ++counter;
        if (OnProgressStep) OnProgressStep(this, 1, table->Name, counter, tableCount);
        if (ShowFullLog) LogLine("---" + table->Name);
        // release leaves a null in `read` for an accepted table; the vector then frees only the
        // rest.
        if (AcceptDbObject(table.get())) Objs()->AddDbObject(table.release(), true);
        ProcessAppMessages();
        if (AbortRequested) break;
    }
}

// Loads the columns of every user table with one query, ordered by relation and then by position.
// Each row is added to its table in Tables, and rows of relations not in the map are skipped.
// Position counts from 0 per table in that order, apart from the stored FieldPosition.
void TIBDBExtract::ReadTableColumns(const std::unordered_map<std::string, TTblData*>& Tables) {
    if (Tables.empty()) return;
    // Identity columns are read only when both catalogue columns exist, because the test below
    // reads both.
    const bool identity = HasIdentityGenerator && HasIdentityType;
    // The name given to a column's NOT NULL constraint (the server's own begin INTEG_), one
    // query for the whole database: the first name per column, by name, when it is no name of
    // the server's. Those the server made, one per NOT NULL column, stay on the server.
    std::unordered_map<std::string, std::string> notNullNames;
    // Keyed by relation and RDB$TRIGGER_NAME, and looked up later with the column's name as the
    // second half. The NOT EXISTS keeps only the alphabetically first constraint name per key;
    // emplace would also keep the first.
    ForEachRow(
        "select RC.Rdb$Relation_Name, CC.Rdb$Trigger_Name, RC.Rdb$Constraint_Name from Rdb$Relation_Constraints RC "
        "join Rdb$Check_Constraints CC on CC.Rdb$Constraint_Name = RC.Rdb$Constraint_Name "
        "where RC.Rdb$Constraint_Type = 'NOT NULL' and RC.Rdb$Constraint_Name not starting with 'INTEG_' "
        "and not exists (select 1 from Rdb$Relation_Constraints R2 join Rdb$Check_Constraints C2 "
        "on C2.Rdb$Constraint_Name = R2.Rdb$Constraint_Name where R2.Rdb$Constraint_Type = 'NOT NULL' "
        "and R2.Rdb$Relation_Name = RC.Rdb$Relation_Name and C2.Rdb$Trigger_Name = CC.Rdb$Trigger_Name "
        "and R2.Rdb$Constraint_Name < RC.Rdb$Constraint_Name) "
        "order by RC.Rdb$Constraint_Name",
        [&notNullNames](TQNLQuery& Q) {
            notNullNames.emplace(PairKey(NameOf(Q, "RDB$RELATION_NAME"), NameOf(Q, "RDB$TRIGGER_NAME")),
                                 NameOf(Q, "RDB$CONSTRAINT_NAME"));
        });

    // The optional columns are added only where the server has them. Each text is a TextColumn
    // pair, read back through LongTextOf.
    std::string text =
        "Select R.Rdb$Relation_Name, R.Rdb$Field_Name, R.rdb$field_position, R.Rdb$default_Value, " +
        TextColumn("R.Rdb$default_source", "RDB$DEFAULT_SOURCE", ShortTextLimit, HasBlobCast) +
        ", R.Rdb$null_flag, COALESCE(R.Rdb$collation_ID, F.Rdb$collation_ID) Rdb$collation_ID, "
        "R.Rdb$collation_ID R_COLLATION_ID, "
        "F.Rdb$Character_Set_ID F_Character_Set_ID, " +
        TextColumn("R.Rdb$DESCRIPTION", "RDB$DESCRIPTION", ShortTextLimit, HasBlobCast) +
        ", F.Rdb$field_name F_Fld_Name, F.Rdb$field_type, "
        "F.Rdb$field_length F_Fld_length, F.Rdb$character_length F_chr_length, F.Rdb$field_sub_type F_Fld_sub_type, "
        "F.Rdb$Segment_Length F_Segment_Length, " +
        TextColumn("F.Rdb$VALIDATION_Source", "F_VALIDATION_SOURCE", ShortTextLimit, HasBlobCast) + ", " +
        TextColumn("F.Rdb$default_Source", "F_DEFAULT_SOURCE", ShortTextLimit, HasBlobCast) + ", " +
        TextColumn("F.Rdb$COMPUTED_Source", "RDB$COMPUTED_SOURCE", ShortTextLimit, HasBlobCast) + ", ";
    if (HasFieldPrecision) text += "F.RDB$FIELD_PRECISION, ";
    if (HasIdentityGenerator) text += "R.Rdb$GENERATOR_NAME, ";
    if (HasIdentityType) text += "R.Rdb$IDENTITY_TYPE, ";
    // Firebird 3 keeps the START WITH of an identity column as its generator's initial value.
    if (identity && HasGeneratorInitialValue) text += "G.Rdb$Initial_Value IDENTITY_SEED, ";
    text +=
        "F.Rdb$Field_Scale F_Field_Scale, F.Rdb$Dimensions "
        "from rdb$Relation_Fields R join RDB$FIELDS F on F.rdb$field_name=R.Rdb$field_source "
        "join Rdb$Relations T on T.Rdb$Relation_Name = R.Rdb$Relation_Name ";
    if (identity && HasGeneratorInitialValue)
        text += "left join Rdb$Generators G on G.Rdb$Generator_Name = R.Rdb$Generator_Name ";
    text += "where (T.rdb$system_flag <> 1 or T.Rdb$System_Flag is null) and T.Rdb$View_BLR is null "
            "order by R.Rdb$Relation_Name, R.rdb$field_position, R.rdb$field_name";
    const TCatalogueCache& names = CharacterSets();
    std::unique_ptr<TQNLQuery> q = NewQuery(this);
    q->SetSQLText(text);
    q->Open();
    TQNLQuery& Q = *q;
    TTblData* table = nullptr;
    std::string tableName;
    int position = 0;
    while (!Q.GetEof()) {
        // A new group starts when the relation name changes, which relies on the ORDER BY.
        // Position resets to 0 for each group.
        if (const std::string relation = NameOf(Q, "RDB$RELATION_NAME"); !table || relation != tableName) {
            const auto it = Tables.find(relation);
            table = it == Tables.end() ? nullptr : it->second;
            tableName = relation;
            position = 0;
        }
        // Skips relations the map lacks, such as IBE$ tables when ExtractTables filtered them out:
        // this query has no such filter.
        if (!table) {
            Q.Next();
            continue;
        }
        auto column = std::make_unique<TFldData>(Objs(), table);
        TFldData& c = *column;
        c.SetName(NameOf(Q, "RDB$FIELD_NAME"));
        const std::string source = NameOf(Q, "F_FLD_NAME");
        c.SetSystemName(source);
        c.OwnerName = table->Name;
        c.Owner = table;
        c.FieldPosition = static_cast<int32_t>(IntOf(Q, "RDB$FIELD_POSITION"));
        c.Position = position++;
        const int32_t fieldType = static_cast<int32_t>(IntOf(Q, "RDB$FIELD_TYPE"));
        const int32_t subType = static_cast<int32_t>(IntOf(Q, "F_FLD_SUB_TYPE"));
        c.IBFieldType = fieldType;
        c.DataType = c.IBTypeToDataType(fieldType, subType);
        c.SetDescription(LongTextOf(Q, "RDB$DESCRIPTION"));
        // A NULL RDB$DEFAULT_VALUE means the column has no default of its own, so its field
        // source's default is used instead.
        c.DefaultValue = NullOf(Q, "RDB$DEFAULT_VALUE") ? CleanDefaultSource(LongTextOf(Q, "F_DEFAULT_SOURCE"))
                                                        : CleanDefaultSource(LongTextOf(Q, "RDB$DEFAULT_SOURCE"));
        c.Nullable = IntOf(Q, "RDB$NULL_FLAG") == 0;
        if (!c.Nullable)
            if (const auto nn = notNullNames.find(PairKey(table->Name, c.Name)); nn != notNullNames.end())
                c.SetRare().NotNullName = nn->second;
        ApplyNumericPrecision(fieldType, subType, HasFieldPrecision ? ValueOf(Q, "RDB$FIELD_PRECISION") : TQNLValue(),
                              ValueOf(Q, "F_FIELD_SCALE"), c, HasFieldPrecision);
        c.SetRare().CheckSource = Trim(LongTextOf(Q, "F_VALIDATION_SOURCE"));
        c.SetSource(Trim(LongTextOf(Q, "RDB$COMPUTED_SOURCE")));
        c.SubType = subType;
        c.SegmentLength = static_cast<int32_t>(IntOf(Q, "F_SEGMENT_LENGTH"));
        c.FieldLength = static_cast<int32_t>(IntOf(Q, "F_FLD_LENGTH"));
        c.CharLength = static_cast<int32_t>(IntOf(Q, "F_CHR_LENGTH"));
        // A character type without a character length falls back to its byte length.
        if ((c.DataType == dtVarChar || c.DataType == dtChar || c.DataType == dtCString) && c.CharLength == 0)
            c.CharLength = c.FieldLength;
        // Drops the first five characters, as many as "CHECK" has, and trims. A text of five
        // characters or fewer is kept as it is.
        if (c.Rare().CheckSource.size() > 5) c.SetRare().CheckSource = Trim(c.Rare().CheckSource.substr(5));
        // A field source not beginning with RDB$ is a domain. The column then takes dtDomain after
        // its type details are set, and its check is cleared because it belongs to the domain.
        if (source.compare(0, 4, "RDB$") != 0) {
            c.DomainName = source;
            // The field source's default is the domain's, not one of the column's own.
            auto* domain = dynamic_cast<TDmnData*>(Objs()->FindDomain(source));
            if (domain && NullOf(Q, "RDB$DEFAULT_VALUE")) {
                const std::string def = c.GetDefault();
                if (!def.empty() && def == domain->TypeField->GetDefault()) c.DefaultValue.clear();
            }
            c.DataType = dtDomain;
            c.SetRare().CheckSource.clear();
        }
        // A column without a COLLATE clause has no collation of its own (NULL): its field's
        // stands, and with it the character set it was declared with (a computed column's too,
        // so that its declared type is written whole).
        if (!NullOf(Q, "F_CHARACTER_SET_ID"))
            SetCharSetCollation(c, Q, "F_CHARACTER_SET_ID", names, !NullOf(Q, "R_COLLATION_ID"));
        // Bounds are looked up by the field source, because they are stored per RDB$FIELDS entry
        // and not per column.
        if (!NullOf(Q, "RDB$DIMENSIONS")) ReadFieldDimensions(c, source);
        // Only identity type 1 with a generator name marks an identity column. The seed is read
        // only when the generator join supplied it and it is not NULL.
        if (identity && IntOf(Q, "RDB$IDENTITY_TYPE") == 1 && !NullOf(Q, "RDB$GENERATOR_NAME")) {
            c.Identity = true;
            if (HasGeneratorInitialValue && !NullOf(Q, "IDENTITY_SEED")) c.IdentitySeed = IntOf(Q, "IDENTITY_SEED");
        }
        table->AddColumn(std::move(column));
        Q.Next();
    }
    q->Close();
    q->ClearSQL();
}

// Reads both name tables once, on the first call, and keeps them in FCache. try_emplace keeps the
// first row for an id. The returned reference stays valid as long as FCache does.
const TCatalogueCache& TIBDBExtract::CharacterSets() {
    if (!FCache) FCache = std::make_unique<TCatalogueCache>();
    if (!FCache->CharSetsRead) {
        ForEachRow("select RDB$CHARACTER_SET_ID, RDB$CHARACTER_SET_NAME, RDB$DEFAULT_COLLATE_NAME from RDB$CHARACTER_SETS",
                   [this](TQNLQuery& Q) {
                       FCache->CharSets.try_emplace(IntOf(Q, "RDB$CHARACTER_SET_ID"), NameOf(Q, "RDB$CHARACTER_SET_NAME"),
                                                    NameOf(Q, "RDB$DEFAULT_COLLATE_NAME"));
                   });
        ForEachRow("select RDB$CHARACTER_SET_ID, RDB$COLLATION_ID, RDB$COLLATION_NAME from RDB$COLLATIONS",
                   [this](TQNLQuery& Q) {
                       FCache->Collations.try_emplace({IntOf(Q, "RDB$CHARACTER_SET_ID"), IntOf(Q, "RDB$COLLATION_ID")},
                                                      NameOf(Q, "RDB$COLLATION_NAME"));
                   });
        FCache->CharSetsRead = true;
    }
    return *FCache;
}

// On the first call, reads all array bounds with one query ordered by field and dimension, so each
// field's list is in dimension order. Example: rows (1,10) then (0,5) give {{1,10},{0,5}}. A field
// without rows gets its bounds cleared.
void TIBDBExtract::ReadFieldDimensions(TFldData& Column, const std::string& FieldName) {
    if (!FCache) FCache = std::make_unique<TCatalogueCache>();
    if (!FCache->DimensionsRead) {
        ForEachRow("Select dm.rdb$field_name, dm.rdb$lower_bound, dm.rdb$upper_bound from rdb$field_dimensions dm "
                   "order by dm.rdb$field_name, dm.rdb$dimension",
                   [this](TQNLQuery& Q) {
                       FCache->Dimensions[NameOf(Q, "RDB$FIELD_NAME")].emplace_back(
                           static_cast<int32_t>(IntOf(Q, "RDB$LOWER_BOUND")),
                           static_cast<int32_t>(IntOf(Q, "RDB$UPPER_BOUND")));
                   });
        FCache->DimensionsRead = true;
    }
    const auto it = FCache->Dimensions.find(FieldName);
    if (it == FCache->Dimensions.end())
        Column.ArrayBounds.clear();
    else
        Column.ArrayBounds = it->second;
}

} // namespace qnl
