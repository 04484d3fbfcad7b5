// The database extractor's readers of functions (external and stored), procedures and packages.
// Routines that belong to a package are read with the package's source, never on their own;
// their parameters are kept apart from those of a standalone routine of the same name.
#include "interbase/qnlIBDBExtract.h"
#include "interbase/qnlIBDBExtractRows.h"

#include "core/qnlDBStructure.h"
#include "objects/qnlComp_Fnc.h"
#include "objects/qnlComp_Pkg.h"
#include "objects/qnlComp_Prc.h"
#include "objects/qnlComp_Tbl.h"

#include <exception>
#include <unordered_map>
#include <vector>

namespace qnl {

using namespace dbrow;

namespace {

// The columns every parameter of a stored routine is read from, whether it belongs to a
// procedure (RDB$PROCEDURE_PARAMETERS) or a stored function (RDB$FUNCTION_ARGUMENTS): the type
// of its field source, its own default, collation, NOT NULL and TYPE OF (the names of character
// sets and collations come from the extractor's table of them).
struct TParamColumns {
    std::string Table;        // the parameter relation, aliased P
    std::string NameColumn;   // its name column
    std::string OwnerColumn;  // the routine's name column
    std::string Order;        // ORDER BY, and the columns that tell direction and position
    // Each flag adds its column to ParamQuery's select list, and Package adds the filter that
    // leaves packaged routines out. The two callers fill these from their own Has... flags, so
    // each query asks only for columns the catalogue has.
    bool Precision, Mechanism, Default, Collation, NullFlag, Relation, Package;
    bool InRows;              // short texts come with the row (TextColumn)
};

// The parameters of every routine of the relation (those of packaged routines left out), by
// routine and then in declaration order; column ROUTINE_NAME names each one's routine.
std::string ParamQuery(const TParamColumns& C) {
    // ROUTINE_NAME and PARAM_NAME are fixed aliases, so one reader serves both relations. The
    // callers and ReadStoredParameter look columns up by these aliases, so renaming one here means
    // renaming it there too.
    std::string s = "select P." + C.OwnerColumn + " ROUTINE_NAME, P." + C.NameColumn + " PARAM_NAME, " + C.Order +
                    ", " + TextColumn("P.RDB$DESCRIPTION", "RDB$DESCRIPTION", ShortTextLimit, C.InRows) +
                    ", P.RDB$FIELD_SOURCE, " +
                    "F.RDB$FIELD_TYPE F_FLD_TYPE, F.RDB$FIELD_LENGTH F_FLD_LENGTH, F.RDB$CHARACTER_LENGTH F_CHR_LENGTH, "
                    "F.RDB$FIELD_SUB_TYPE F_FLD_SUB_TYPE, F.RDB$SEGMENT_LENGTH F_SEGMENT_LENGTH, " +
                    TextColumn("F.RDB$DEFAULT_SOURCE", "FLD_DEFAULT_SOURCE", ShortTextLimit, C.InRows) +
                    ", F.RDB$FIELD_SCALE F_FLD_SCALE, ";
    if (C.Precision) s += "F.RDB$FIELD_PRECISION F_FLD_PRECISION, ";
    // The mechanism column has a different name in each relation and is selected under the single
    // alias PARAM_MECHANISM. ReadStoredParameter reads a non-zero value as TYPE OF.
    if (C.Mechanism) s += "P." + std::string(C.Table == "RDB$FUNCTION_ARGUMENTS" ? "RDB$ARGUMENT_MECHANISM" : "RDB$PARAMETER_MECHANISM") + " PARAM_MECHANISM, ";
    // PROC_DEFAULT_SOURCE is the parameter's own default, kept apart from FLD_DEFAULT_SOURCE of
    // its field source. ReadStoredParameter prefers it when it is not null.
    if (C.Default) s += TextColumn("P.RDB$DEFAULT_SOURCE", "PROC_DEFAULT_SOURCE", ShortTextLimit, C.InRows) + ", ";
    if (C.Collation) s += "P.RDB$COLLATION_ID PROC_COLLATION_ID, ";
    if (C.NullFlag) s += "P.RDB$NULL_FLAG PROC_NULL_FLAG, ";
    if (C.Relation) s += "P.RDB$RELATION_NAME PARAM_RELATION, P.RDB$FIELD_NAME PARAM_FIELD, ";
    // Every optional column above ends with ", ", so this fixed column closes the list. The join
    // is inner, so a parameter whose field source has no RDB$FIELDS row is not returned.
    s += "F.RDB$CHARACTER_SET_ID, F.RDB$COLLATION_ID "
         "from " + C.Table + " P join RDB$FIELDS F on F.RDB$FIELD_NAME = P.RDB$FIELD_SOURCE";
    // Packaged routines' parameters belong to their package. Without this filter they would be
    // attached to a standalone routine of the same name.
    if (C.Package) s += " where P.RDB$PACKAGE_NAME is null";
    // Ordering by routine first keeps each routine's rows together. For procedures C.Order is type
    // then number, so inputs (type 0) come before outputs, each in declaration order.
    return s + " order by P." + C.OwnerColumn + ", " + C.Order;
}

// dtCString counts as text here, so its character length is derived as for CHAR and VARCHAR.
bool IsTextType(uint8_t DataType) { return DataType == dtVarChar || DataType == dtChar || DataType == dtCString; }

// Tells ReadStoredParameter which optional columns its row carries; it reads only columns the
// query selected.
struct TParamFlags {
    bool Precision, Mechanism, Default, Collation, NullFlag, Relation;
};

} // namespace

// One parameter of a stored routine from the current row of a ParamQuery.
static void ReadStoredParameter(TIBDBExtract& X, TQNLQuery& Q, TFldData& P, const TParamFlags& Has) {
    P.SetDescription(LongTextOf(Q, "RDB$DESCRIPTION"));
    const int32_t fieldType = static_cast<int32_t>(IntOf(Q, "F_FLD_TYPE"));
    const int32_t subType = static_cast<int32_t>(IntOf(Q, "F_FLD_SUB_TYPE"));
    P.IBFieldType = fieldType;
    P.DataType = P.IBTypeToDataType(fieldType, subType);
    P.FieldLength = static_cast<int32_t>(IntOf(Q, "F_FLD_LENGTH"));
    P.CharLength = static_cast<int32_t>(IntOf(Q, "F_CHR_LENGTH"));
    // When the character length reads as 0, the byte length stands in for it, so a text parameter
    // never keeps a zero length.
    if (IsTextType(P.DataType) && P.CharLength == 0) P.CharLength = P.FieldLength;
    P.SubType = subType;
    if (subType == 1 && P.DataType == dtBlob) P.SetRare().SubTypeName = "TEXT";
    P.SegmentLength = static_cast<int32_t>(IntOf(Q, "F_SEGMENT_LENGTH"));
    // The field source's default is set first; when the parameter-default column exists, the block
    // below replaces it.
    P.DefaultValue = CleanDefaultSource(LongTextOf(Q, "FLD_DEFAULT_SOURCE"));
    // Without the precision column an empty value is passed along with the false flag, so
    // ApplyNumericPrecision knows no precision was read.
    X.ApplyNumericPrecision(fieldType, subType, Has.Precision ? ValueOf(Q, "F_FLD_PRECISION") : TQNLValue(),
                            ValueOf(Q, "F_FLD_SCALE"), P, Has.Precision);
    const std::string source = NameOf(Q, "RDB$FIELD_SOURCE");
    // A field source not starting with RDB$ is a named domain, and the parameter then refers to it
    // by name. Other sources keep the type read above.
    if (source.compare(0, 4, "RDB$") != 0) {
        P.DataType = dtDomain;
        P.DomainName = source;
    }
    // With the parameter's own default column present, that default wins. The field's default is
    // used only for a parameter not on a domain, since a domain carries its default itself.
    if (Has.Default) {
        P.DefaultValue.clear();
        if (!LongNullOf(Q, "PROC_DEFAULT_SOURCE"))
            P.DefaultValue = CleanDefaultSource(LongTextOf(Q, "PROC_DEFAULT_SOURCE"));
        else if (!LongNullOf(Q, "FLD_DEFAULT_SOURCE") && P.DataType != dtDomain)
            P.DefaultValue = CleanDefaultSource(LongTextOf(Q, "FLD_DEFAULT_SOURCE"));
    }
    // A non-zero mechanism marks TYPE OF. When relation and field are both named, the type comes
    // from that table column, and the domain name is cleared so only the column reference remains.
    if (Has.Mechanism && IntOf(Q, "PARAM_MECHANISM") != 0) {
        P.TypeOf = true;
        P.DataType = dtDomain;
        if (Has.Relation) {
            const std::string table = NameOf(Q, "PARAM_RELATION"), column = NameOf(Q, "PARAM_FIELD");
            if (!table.empty() && !column.empty()) {
                P.SetRare().TypeOfTable = table;
                P.SetRare().TypeOfColumn = column;
                P.DomainName.clear();
            }
        }
    }
    // Only a non-zero flag clears Nullable; a zero flag, or a catalogue without the column, leaves
    // the earlier value.
    if (Has.NullFlag && IntOf(Q, "PROC_NULL_FLAG") != 0) P.Nullable = false;
    // The collation a parameter was declared with is kept, unless it is the character set's
    // default, which a declaration does not name.
    const TCatalogueCache& names = X.CharacterSets();
    const TQNLValue charSet = ValueOf(Q, "RDB$CHARACTER_SET_ID");
    const bool own = Has.Collation && !NullOf(Q, "PROC_COLLATION_ID");
    // The parameter's own collation id is used when that column exists and is not null; otherwise
    // the field source's id is used.
    const TQNLValue collationValue = ValueOf(Q, own ? "PROC_COLLATION_ID" : "RDB$COLLATION_ID");
    std::string collation = names.CollationName(charSet, collationValue);
    int32_t collationId = static_cast<int32_t>(collationValue.AsInteger());
    // Domain and TYPE OF parameters take their collation from what they refer to, so none is kept
    // for them, and id 0 goes with the empty name.
    if (collation == names.DefaultCollation(charSet) || P.DataType == dtDomain || P.TypeOf) {
        collation.clear();
        collationId = 0;
    }
    // Character set and collation are recorded only on a parameter that carries its own type.
    if (P.DataType != dtDomain)
        P.SetCharSetCollation(static_cast<int32_t>(charSet.AsInteger()), names.CharSetName(charSet), collationId, collation);
}

// ---- functions ----

// A routine read from its catalogue row, waiting for its parameters.
struct dbrow::TReadRoutine {
    // Owns the routine until it is accepted into the structure. Exactly one of Stored and External
    // points into it, telling which argument reader fills it.
    std::unique_ptr<TDbObj> Obj;
    TPrcData* Stored = nullptr;  // a stored or external-engine routine
    TUdfData* External = nullptr; // a function of a library module
    // The argument position that holds the function's result. Each argument row's position is
    // compared with it to tell the result from inputs.
    int64_t ReturnArgument = 0;
    // Copied onto the output parameter of a stored function when its arguments are read.
    bool Deterministic = false;
};

namespace {

// The external name and engine of a routine that runs in an external engine (Firebird 3): it
// has no source of its own, they stand for it.
template <class TRow>
void ReadEngine(TRow& Row, TPrcData& Routine) {
    Routine.ExternalName = NameOf(Row, "RDB$ENTRYPOINT");
    Routine.EngineName = NameOf(Row, "RDB$ENGINE_NAME");
    // Replaces any source set before with the clause built from the two names, so the routine's
    // source is that clause.
    Routine.SetSource(ExternalEngineClause(Routine.ExternalName, Routine.EngineName));
}

} // namespace

void TIBDBExtract::ExtractFunctions() {
    LogLine("Extracting functions...");
    TQNLQuery& q = MainQuery();
    // The description comes through TextColumn, as in ParamQuery, and is read with LongTextOf
    // below.
    q.AddSQL("select F.*, " + TextColumn("F.RDB$DESCRIPTION", "DESCRIPTION_TEXT", ShortTextLimit, HasBlobCast));
    if (HasFunctionSource)
        q.AddSQL(", " + TextColumn("F.RDB$FUNCTION_SOURCE", "SOURCE_TEXT", ShortBodyLimit, HasBlobCast));
    q.AddSQL("from rdb$Functions F");
    q.AddSQL("where (rdb$system_flag<>1 or rdb$system_flag is null)");
    // Packaged functions are left out here; they are read with their package.
    if (HasProcedurePackage) q.AddSQL("AND RDB$PACKAGE_NAME IS NULL");
    q.AddSQL("order by Rdb$Function_Name");
    try {
        // Functions are collected first and their arguments read by a second query. The maps hold
        // each name's index in read, which stays valid as the vector grows, so an argument row
        // finds its routine by a lookup.
        std::vector<TReadRoutine> read;
        std::unordered_map<std::string, size_t> stored, external;
        q.Open();
        while (!q.GetEof()) {
            TReadRoutine r;
            // Both kinds need this: stored functions compare it with argument positions to find
            // the output, library ones to find ReturnField's row.
            r.ReturnArgument = IntOf(q, "RDB$RETURN_ARGUMENT");
            // Firebird 3 keeps an external-engine function's name in RDB$ENTRYPOINT too; its
            // engine tells it from a function of a library module.
            const bool engine = HasFunctionSource && !NameOf(q, "RDB$ENGINE_NAME").empty();
            // A function with an engine, or with neither entry point nor module on a server that
            // keeps function sources, is read as a stored routine. Every other row becomes a
            // library function.
            if (engine || (Trim(TextOf(q, "RDB$ENTRYPOINT")).empty() && Trim(TextOf(q, "RDB$MODULE_NAME")).empty() &&
                           HasFunctionSource)) {
                auto function = std::make_unique<TPrcData>(Objs());
                function->IsFunction = true;
                function->SetName(NameOf(q, "RDB$FUNCTION_NAME"));
                function->SetDescription(LongTextOf(q, "DESCRIPTION_TEXT"));
                function->SetSource(Trim(NormalizeLineBreaks(LongTextOf(q, "SOURCE_TEXT"))));
                if (engine) ReadEngine(q, *function);
                r.Deterministic = HasDeterministicFlag && IntOf(q, "RDB$DETERMINISTIC_FLAG") != 0;
                r.Stored = function.get();
                // The index is the size before push_back, which is the slot this entry takes: the
                // first row read gets 0.
                stored.emplace(function->Name, read.size());
                r.Obj = std::move(function);
            } else {
                auto udf = std::make_unique<TUdfData>(Objs());
                udf->SetName(NameOf(q, "RDB$FUNCTION_NAME"));
                udf->EntryPoint = NameOf(q, "RDB$ENTRYPOINT");
                udf->ModuleName = NameOf(q, "RDB$MODULE_NAME");
                udf->SetDescription(LongTextOf(q, "DESCRIPTION_TEXT"));
                r.External = udf.get();
                external.emplace(udf->Name, read.size());
                r.Obj = std::move(udf);
            }
            read.push_back(std::move(r));
            q.Next();
        }
        q.Close();
        // Arguments are read only after the function cursor is closed, each kind by its own query,
        // and only when that kind was found.
        if (!stored.empty()) ReadStoredFunctionArguments(read, stored);
        if (!external.empty()) ReadExternalFunctionArguments(read, external);
        // Functions are offered to the structure only once their arguments are attached. One that
        // is not accepted, or not reached after an abort, is destroyed along with read.
        for (TReadRoutine& r : read) {
            if (ShowFullLog) LogLine("---" + r.Obj->Name);
            if (AcceptObjName(r.Obj->Name, dboFunction)) Objs()->AddDbObject(r.Obj.release(), true);
            ProcessAppMessages();
            if (AbortRequested) break;
        }
    } catch (const std::exception& e) {
        // The functions after this one are not in the structure: a comparison would drop them
        // from the target. The run reports it as failed.
        ReportReadError("Extracting functions: " + std::string(e.what()));
    }
    // Also reached after an exception, so the main query is closed and emptied on both paths.
    q.Close();
    q.ClearSQL();
}

std::string TIBDBExtract::GetFunctionArgumentsSQL() {
    // On servers with named arguments an argument may be declared on a domain, so each type column
    // is then taken from RDB$FIELDS when FIELD_SOURCE is set, or from the argument row when it is
    // not.
    std::string s = " SELECT A.Rdb$Function_Name,";
    if (HasArgumentName) {
        // For "Field_Type" this yields CASE WHEN (A.RDB$FIELD_SOURCE IS NULL) THEN
        // A.Rdb$Field_Type ELSE F.Rdb$Field_Type END AS Rdb$Field_Type, so the column keeps the
        // name ReadFunctionArgument reads.
        for (const char* column : {"Field_Type", "Field_Length", "Field_Scale", "Field_Sub_Type", "Character_Set_ID"})
            s += std::string(" CASE WHEN (A.RDB$FIELD_SOURCE IS NULL) THEN A.Rdb$") + column + " ELSE F.Rdb$" + column +
                 " END AS Rdb$" + column + ",";
        s += " ";
    } else {
        s += " A.Rdb$Field_Type, A.Rdb$Field_Length, A.Rdb$Field_Scale, A.Rdb$Field_Sub_Type, A.Rdb$Character_Set_ID, ";
    }
    // Mechanism and position decide, in ReadExternalFunctionArguments, whether a row is the
    // result, an argument, or both.
    s += " A.Rdb$Mechanism, A.Rdb$Argument_Position,";
    // An argument declared on a domain has its precision there, as its other type facts.
    if (HasArgumentPrecision)
        s += HasArgumentName ? " CASE WHEN (A.RDB$FIELD_SOURCE IS NULL) THEN A.Rdb$Field_Precision ELSE "
                               "F.Rdb$Field_Precision END AS Rdb$Field_Precision,"
                             : " A.Rdb$Field_Precision,";
    if (HasArgumentName) s += " A.RDB$ARGUMENT_NAME, A.RDB$FIELD_SOURCE,";
    if (HasArgumentDescription) s += " A.RDB$DESCRIPTION,";
    // Bytes per character is what ReadFunctionArgument divides the byte length by to get a
    // character length.
    s += " C.RDB$Character_Set_Name, C.RDB$Bytes_Per_Character from Rdb$Function_Arguments A";
    // The character set is joined through the same CASE, so its name and width match the type
    // actually used.
    if (HasArgumentName)
        s += " LEFT JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME=A.RDB$FIELD_SOURCE LEFT JOIN Rdb$Character_Sets C ON "
             "C.Rdb$Character_Set_ID= CASE WHEN (A.RDB$FIELD_SOURCE IS NULL) THEN A.Rdb$Character_Set_ID ELSE "
             "F.Rdb$Character_Set_ID END";
    else
        s += " LEFT JOIN Rdb$Character_Sets C ON C.Rdb$Character_Set_ID=A.Rdb$Character_Set_ID";
    // This is the same package filter as the function list. Without it, packaged arguments would
    // attach to a standalone function of the same name.
    if (HasProcedurePackage) s += " where A.RDB$PACKAGE_NAME is null";
    return s + " Order by A.Rdb$Function_Name, A.Rdb$Argument_Position";
}

void TIBDBExtract::ReadFunctionArgument(TQNLQuery& Query, TFldData& Field) {
    if (HasArgumentName) Field.SetName(NameOf(Query, "RDB$ARGUMENT_NAME"));
    if (HasArgumentDescription) Field.SetDescription(Trim(TextOf(Query, "RDB$DESCRIPTION")));
    const int32_t fieldType = static_cast<int32_t>(IntOf(Query, "RDB$FIELD_TYPE"));
    const int32_t subType = static_cast<int32_t>(IntOf(Query, "RDB$FIELD_SUB_TYPE"));
    Field.IBFieldType = fieldType;
    Field.DataType = Field.IBTypeToDataType(fieldType, subType);
    Field.FieldLength = static_cast<int32_t>(IntOf(Query, "RDB$FIELD_LENGTH"));
    // The character length starts as the byte length. For text it is divided by bytes per
    // character: a 40-byte CHAR in a 4-byte set gives 10. A width below 1 divides by 1, which
    // keeps the division from being by zero.
    Field.CharLength = Field.FieldLength;
    if (IsTextType(Field.DataType)) {
        const int64_t bytes = IntOf(Query, "RDB$BYTES_PER_CHARACTER");
        Field.CharLength = static_cast<int32_t>(Field.FieldLength / (bytes < 1 ? 1 : bytes));
    }
    ApplyNumericPrecision(fieldType, subType, HasArgumentPrecision ? ValueOf(Query, "RDB$FIELD_PRECISION") : TQNLValue(),
                          ValueOf(Query, "RDB$FIELD_SCALE"), Field, HasArgumentPrecision);
    Field.SubType = subType;
    // No collation is kept for a library function's argument, only its character set.
    Field.SetCharSetCollation(static_cast<int32_t>(IntOf(Query, "RDB$CHARACTER_SET_ID")),
                              NameOf(Query, "RDB$CHARACTER_SET_NAME"), 0, "");
}

void TIBDBExtract::ReadStoredFunctionArguments(std::vector<TReadRoutine>& Read,
                                               const std::unordered_map<std::string, size_t>& ByName) {
    // Its own query object, released when this method returns.
    std::unique_ptr<TQNLQuery> arguments = NewQuery();
    // For stored functions the argument position is the order column, and precision follows
    // HasFieldPrecision.
    arguments->SetSQLText(ParamQuery({"RDB$FUNCTION_ARGUMENTS", "RDB$ARGUMENT_NAME", "RDB$FUNCTION_NAME",
                                      "P.RDB$ARGUMENT_POSITION", HasFieldPrecision, HasArgumentMechanism,
                                      HasArgumentDefault, HasArgumentCollation, HasArgumentNullFlag,
                                      HasArgumentRelation, HasProcedurePackage, HasBlobCast}));
    arguments->Open();
    const TParamFlags has{HasFieldPrecision, HasArgumentMechanism, HasArgumentDefault,
                          HasArgumentCollation, HasArgumentNullFlag, HasArgumentRelation};
    while (!arguments->GetEof()) {
        const auto it = ByName.find(NameOf(*arguments, "ROUTINE_NAME"));
        // Rows for functions not read as stored are skipped.
        if (it == ByName.end()) {
            arguments->Next();
            continue;
        }
        TReadRoutine& r = Read[it->second];
        TPrcData* function = r.Stored;
        auto p = std::make_unique<TFldData>(Objs(), nullptr);
        p->SetName(NameOf(*arguments, "PARAM_NAME"));
        p->OwnerName = function->Name;
        p->Owner = function;
        p->SetKind(dboParam);
        ReadStoredParameter(*this, *arguments, *p, has);
        // The argument at ReturnArgument becomes the output and carries the Deterministic flag.
        // Every other argument is an input, added in position order.
        if (IntOf(*arguments, "RDB$ARGUMENT_POSITION") != r.ReturnArgument) {
            p->ParamDirection = pdIn;
            function->AddInputParam(std::move(p));
        } else {
            p->ParamDirection = pdOut;
            p->Deterministic = r.Deterministic;
            function->AddOutputParam(std::move(p));
        }
        arguments->Next();
    }
    arguments->Close();
    arguments->ClearSQL();
}

void TIBDBExtract::ReadExternalFunctionArguments(std::vector<TReadRoutine>& Read,
                                                 const std::unordered_map<std::string, size_t>& ByName) {
    std::unique_ptr<TQNLQuery> arguments = NewQuery();
    arguments->SetSQLText(GetFunctionArgumentsSQL());
    arguments->Open();
    while (!arguments->GetEof()) {
        const auto it = ByName.find(NameOf(*arguments, "RDB$FUNCTION_NAME"));
        if (it == ByName.end()) {
            arguments->Next();
            continue;
        }
        // ByName holds only library functions, so External is set for this entry.
        const int64_t returnArgument = Read[it->second].ReturnArgument;
        TUdfData* udf = Read[it->second].External;
        const int64_t position = IntOf(*arguments, "RDB$ARGUMENT_POSITION");
        const int64_t mechanism = IntOf(*arguments, "RDB$MECHANISM");
        // The row at the return position fills ReturnField. Position 0 is only the result; a
        // non-zero return position is also a numbered argument, so the same row is added again
        // below.
        if (position == returnArgument) {
            // ReturnField is dereferenced without a check, so every TUdfData must already have
            // one.
            TFldData& result = *udf->ReturnField;
            result.Owner = udf;
            result.OwnerName = udf->Name;
            ReadFunctionArgument(*arguments, result);
            if (mechanism == -1) udf->FreeIt = true;
            if (mechanism == 0) result.ByValue = true;
            if (mechanism == 2) result.ByDescriptor = true;
            // ParameterNumber records the argument slot the result is passed in, and is left alone
            // when that slot is 0.
            if (returnArgument != 0) result.ParameterNumber = static_cast<int32_t>(returnArgument);
        }
        if (position != 0) {
            auto argument = std::make_unique<TFldData>(Objs(), nullptr);
            argument->Owner = udf;
            argument->OwnerName = udf->Name;
            ReadFunctionArgument(*arguments, *argument);
            if (mechanism == 2) argument->ByDescriptor = true;
            if (mechanism == 5) argument->ByReferenceWithNull = true;
            udf->AddArgument(std::move(argument));
        }
        arguments->Next();
    }
    arguments->Close();
    arguments->ClearSQL();
}

// ---- procedures ----

void TIBDBExtract::ExtractProcedures() {
    LogLine("Extracting procedures...");
    // A query object of its own, released when this method returns.
    std::unique_ptr<TQNLQuery> procedures = NewQuery();
    procedures->AddSQL(" Select rdb$Procedure_Name, rdb$System_Flag, ");
    procedures->AddSQL(TextColumn("rdb$Description", "RDB$DESCRIPTION", ShortTextLimit, HasBlobCast) + ", ");
    procedures->AddSQL(TextColumn("rdb$Procedure_Source", "RDB$PROCEDURE_SOURCE", ShortBodyLimit, HasBlobCast));
    // Firebird 3 procedures may run in an external engine, as its functions and triggers.
    if (HasProcedurePackage) procedures->AddSQL(" , rdb$Engine_Name, rdb$Entrypoint ");
    procedures->AddSQL(" from rdb$procedures ");
    procedures->AddSQL(" where (Rdb$System_Flag <> 1 or Rdb$System_Flag is Null) ");
    if (HasProcedurePackage) procedures->AddSQL("AND RDB$PACKAGE_NAME IS NULL");
    if (IgnoreIBEObjects()) procedures->AddSQL(" and rdb$procedure_name not like 'IBE$%' ");
    procedures->AddSQL(" order by rdb$procedure_name ");

    // All procedures are read before any parameters. byName points at objects owned by read, which
    // stay valid until each is released below.
    std::vector<std::unique_ptr<TPrcData>> read;
    std::unordered_map<std::string, TPrcData*> byName;
    procedures->Open();
    while (!procedures->GetEof()) {
        auto procedure = std::make_unique<TPrcData>(Objs());
        procedure->SetName(NameOf(*procedures, "RDB$PROCEDURE_NAME"));
        procedure->SetDescription(LongTextOf(*procedures, "RDB$DESCRIPTION"));
        procedure->SetSource(Trim(NormalizeLineBreaks(LongTextOf(*procedures, "RDB$PROCEDURE_SOURCE"))));
        if (HasProcedurePackage && !NameOf(*procedures, "RDB$ENGINE_NAME").empty()) ReadEngine(*procedures, *procedure);
        byName.emplace(procedure->Name, procedure.get());
        read.push_back(std::move(procedure));
        procedures->Next();
    }
    procedures->Close();

    // With no procedures, the parameter query is not run at all.
    if (!read.empty()) {
        std::unique_ptr<TQNLQuery> params = NewQuery();
        params->SetSQLText(ParamQuery({"RDB$PROCEDURE_PARAMETERS", "RDB$PARAMETER_NAME", "RDB$PROCEDURE_NAME",
                                       "P.RDB$PARAMETER_TYPE, P.RDB$PARAMETER_NUMBER", HasFieldPrecision,
                                       HasParameterMechanism, HasParameterDefault, HasParameterCollation,
                                       HasParameterNullFlag, HasParameterRelation, HasProcedurePackage, HasBlobCast}));
        const TParamFlags has{HasFieldPrecision,     HasParameterMechanism, HasParameterDefault,
                              HasParameterCollation, HasParameterNullFlag,  HasParameterRelation};
        params->Open();
        while (!params->GetEof()) {
            const auto it = byName.find(NameOf(*params, "ROUTINE_NAME"));
            if (it == byName.end()) {
                params->Next();
                continue;
            }
            TPrcData* procedure = it->second;
            auto p = std::make_unique<TFldData>(Objs(), nullptr);
            p->SetName(NameOf(*params, "PARAM_NAME"));
            p->OwnerName = procedure->Name;
            p->Owner = procedure;
            p->SetKind(dboParam);
            ReadStoredParameter(*this, *params, *p, has);
            // Parameter type 0 is input; any other value is read as output.
            if (IntOf(*params, "RDB$PARAMETER_TYPE") == 0) {
                p->ParamDirection = pdIn;
                procedure->AddInputParam(std::move(p));
            } else {
                p->ParamDirection = pdOut;
                procedure->AddOutputParam(std::move(p));
            }
            params->Next();
        }
        params->Close();
        params->ClearSQL();
    }

    for (std::unique_ptr<TPrcData>& procedure : read) {
        if (ShowFullLog) LogLine("---" + procedure->Name);
        // Functions and procedures share one list of routines keyed by name: a procedure named
        // like a function read before would be dropped without a word.
        auto* function = dynamic_cast<TPrcData*>(Objs()->FindProcedure(procedure->Name));
        // A clash is reported and the procedure is dropped, destroyed with read, rather than added
        // under a name a function already holds.
        if (function && function->IsFunction) {
            ReportReadError("Procedure " + procedure->Name +
                            " has the name of a function read before; the structure keeps one routine per name");
        } else if (AcceptObjName(procedure->Name, dboProcedure)) {
            Objs()->AddDbObject(procedure.release(), true);
        }
        ProcessAppMessages();
        if (AbortRequested) break;
    }
    // procedures was closed after its rows were read; only its SQL text is cleared here.
    procedures->ClearSQL();
}

// ---- packages ----

void TIBDBExtract::ExtractPackages() {
    // Servers without packages skip both the packages and their member descriptions.
    if (!HasPackages) return;
    TQNLQuery& q = MainQuery();
    q.AddSQL("SELECT P.RDB$PACKAGE_NAME, P.RDB$SYSTEM_FLAG, P.RDB$DESCRIPTION, ");
    q.AddSQL("P.RDB$PACKAGE_HEADER_SOURCE, P.RDB$PACKAGE_BODY_SOURCE, P.RDB$VALID_BODY_FLAG");
    q.AddSQL("FROM RDB$PACKAGES P");
    q.AddSQL("WHERE (P.RDB$SYSTEM_FLAG=0 OR P.RDB$SYSTEM_FLAG IS NULL)");
    q.AddSQL("ORDER BY P.RDB$PACKAGE_NAME");
    q.Open();
    while (!q.GetEof()) {
        auto package = std::make_unique<TPkgData>(Objs());
        package->SetName(NameOf(q, "RDB$PACKAGE_NAME"));
        package->HeaderSource = Trim(NormalizeLineBreaks(TextOf(q, "RDB$PACKAGE_HEADER_SOURCE")));
        // A body the server let go of (a header written over it) keeps its text but runs no more:
        // the package has none.
        if (IntOf(q, "RDB$VALID_BODY_FLAG") != 0)
            package->SetSource(Trim(NormalizeLineBreaks(TextOf(q, "RDB$PACKAGE_BODY_SOURCE"))));
        // COMMENT ON PACKAGE is stored with the package; a comparison would lose it otherwise.
        package->SetDescription(TextOf(q, "RDB$DESCRIPTION"));
        if (ShowFullLog) LogLine("---" + package->Name);
        // A package that is not accepted is destroyed here, and its member descriptions are then
        // skipped for lack of a package.
        if (AcceptObjName(package->Name, dboPackage)) Objs()->AddDbObject(package.release(), true);
        ProcessAppMessages();
        if (AbortRequested) break;
        q.Next();
    }
    q.Close();
    q.ClearSQL();
    // Member descriptions are read after every package is in the structure, since each one finds
    // its package by name.
    if (HasProcedurePackage) ReadMemberDescriptions();
}

void TIBDBExtract::ReadMemberDescriptions() {
    TQNLQuery& q = MainQuery();
    // Each part selects the same five aliased columns, so UNION ALL can join them. FNC tells
    // functions (1) from procedures (0), and PRM is null for the routine's own description.
    const auto part = [](const char* Function, const char* Table, const char* Routine, const char* Parameter) {
        return std::string("SELECT ") + Function + " FNC, RDB$PACKAGE_NAME PKG, " + Routine + " RTN, " + Parameter +
               " PRM, RDB$DESCRIPTION DSC FROM " + Table +
               " WHERE RDB$PACKAGE_NAME IS NOT NULL AND RDB$DESCRIPTION IS NOT NULL";
    };
    // A function's result is the argument without a name.
    q.SetSQLText(part("0", "RDB$PROCEDURES", "RDB$PROCEDURE_NAME", "CAST(NULL AS CHAR(63))") + " UNION ALL " +
                 part("1", "RDB$FUNCTIONS", "RDB$FUNCTION_NAME", "CAST(NULL AS CHAR(63))") + " UNION ALL " +
                 part("0", "RDB$PROCEDURE_PARAMETERS", "RDB$PROCEDURE_NAME", "RDB$PARAMETER_NAME") + " UNION ALL " +
                 part("1", "RDB$FUNCTION_ARGUMENTS", "RDB$FUNCTION_NAME", "RDB$ARGUMENT_NAME") +
                 " AND RDB$ARGUMENT_NAME IS NOT NULL");
    // Only the argument part excludes unnamed arguments, so a result's description is not taken as
    // one of the function itself.
    q.Open();
    while (!q.GetEof()) {
        // Rows whose package is not in the structure (not accepted or not read) are skipped.
        if (auto* package = dynamic_cast<TPkgData*>(Objs()->FindPackage(NameOf(q, "PKG")))) {
            TMemberDescription d;
            d.Function = IntOf(q, "FNC") != 0;
            d.Routine = NameOf(q, "RTN");
            d.Parameter = NameOf(q, "PRM");
            // Each row is handed to the package as it comes, and the package decides where the
            // text belongs.
            d.Text = TextOf(q, "DSC");
            package->SetMemberDescription(d);
        }
        ProcessAppMessages();
        if (AbortRequested) break;
        q.Next();
    }
    q.Close();
    q.ClearSQL();
}

} // namespace qnl
