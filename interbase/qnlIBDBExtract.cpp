// The database extractor's driver: preconditions, connecting, the capability probe, the
// reading steps in their fixed order, the body parsing and the result.
#include "interbase/qnlIBDBExtract.h"
#include "interbase/qnlIBDBExtractRows.h"

#include "core/qnlDBStructure.h"
#include "interbase/qnlIBExParser.h"
#include "objects/qnlComp_Tbl.h"

#include <cctype>
#include <exception>

namespace qnl {

namespace {

// The reading steps and the body parsing.
constexpr int ExtractStepCount = 17;

// One probe branch per optional column: its number, relation and column.
struct TColumnProbe {
    // The value the probe row carries in its first column; ReadDatabaseInfo uses it as the index
    // into its flag table, so 2 sets HasFieldPrecision and 35 sets HasDeterministicFlag.
    int Number;
    const char* Relation;
    const char* Column;
};

// Every entry becomes one branch of the single union query, so the order here does not matter (13
// follows 16 without effect). A new optional column needs an unused number here and its flag at
// that same index in the flags table of ReadDatabaseInfo.
constexpr TColumnProbe ColumnProbes[] = {
    {2, "RDB$FIELDS", "RDB$FIELD_PRECISION"},
    {6, "RDB$RELATIONS", "RDB$RELATION_TYPE"},
    {7, "RDB$GENERATORS", "RDB$DESCRIPTION"},
    {8, "RDB$ROLES", "RDB$DESCRIPTION"},
    {9, "RDB$ROLES", "RDB$SYSTEM_FLAG"},
    {11, "RDB$REF_CONSTRAINTS", "RDB$UPDATE_RULE"},
    {12, "RDB$REF_CONSTRAINTS", "RDB$DELETE_RULE"},
    {14, "RDB$PROCEDURE_PARAMETERS", "RDB$PARAMETER_MECHANISM"},
    {15, "RDB$PROCEDURE_PARAMETERS", "RDB$DEFAULT_SOURCE"},
    {16, "RDB$PROCEDURE_PARAMETERS", "RDB$COLLATION_ID"},
    {13, "RDB$FUNCTION_ARGUMENTS", "RDB$FIELD_PRECISION"},
    {17, "RDB$RELATION_FIELDS", "RDB$GENERATOR_NAME"},
    {18, "RDB$RELATION_FIELDS", "RDB$IDENTITY_TYPE"},
    {19, "RDB$PROCEDURE_PARAMETERS", "RDB$RELATION_NAME"},
    {20, "RDB$GENERATORS", "RDB$GENERATOR_INCREMENT"},
    {21, "RDB$PROCEDURE_PARAMETERS", "RDB$NULL_FLAG"},
    {22, "RDB$FUNCTIONS", "RDB$FUNCTION_SOURCE"},
    {23, "RDB$FUNCTION_ARGUMENTS", "RDB$ARGUMENT_NAME"},
    {24, "RDB$FUNCTION_ARGUMENTS", "RDB$DESCRIPTION"},
    {26, "RDB$PROCEDURES", "RDB$PACKAGE_NAME"},
    {27, "RDB$COLLATIONS", "RDB$BASE_COLLATION_NAME"},
    {28, "RDB$FUNCTIONS", "RDB$OWNER_NAME"},
    {29, "RDB$GENERATORS", "RDB$INITIAL_VALUE"},
    {30, "RDB$FUNCTION_ARGUMENTS", "RDB$DEFAULT_SOURCE"},
    {31, "RDB$FUNCTION_ARGUMENTS", "RDB$ARGUMENT_MECHANISM"},
    {32, "RDB$FUNCTION_ARGUMENTS", "RDB$NULL_FLAG"},
    {33, "RDB$FUNCTION_ARGUMENTS", "RDB$COLLATION_ID"},
    {34, "RDB$FUNCTION_ARGUMENTS", "RDB$RELATION_NAME"},
    {35, "RDB$FUNCTIONS", "RDB$DETERMINISTIC_FLAG"},
};

// Yields one row (Number, the relation name, a blank) only when the relation itself exists, so a
// missing table such as RDB$PACKAGES simply adds no row to the union.
std::string RelationProbe(int Number, const char* Relation) {
    return "select cast(" + std::to_string(Number) +
           " as integer), cast(rdb$relation_name as varchar(64)), cast(' ' as varchar(64))  from rdb$relations "
           "where (rdb$relation_name = '" +
           Relation + "')";
}

// Yields one row only when RDB$RELATION_FIELDS lists the column under the relation, so a server
// without the column contributes nothing and its flag stays False. The casts give every branch the
// same three column types, as the union requires.
std::string ColumnProbe(const TColumnProbe& P) {
    return "select cast(" + std::to_string(P.Number) +
           " as integer),  cast(rdb$relation_name as varchar(64)), cast(rdb$field_name as varchar(64)) from "
           "rdb$relation_fields where (rdb$relation_name = '" +
           P.Relation + "') and (rdb$field_name = '" + P.Column + "')";
}

// The first run of digits "M.N" after Marker in Text; False when there is none.
bool VersionAfter(const std::string& Text, const std::string& Marker, int& Major, int& Minor) {
    // Only the first occurrence of Marker counts; digits before it are never read.
    const size_t at = Text.find(Marker);
    if (at == std::string::npos) return false;
    // Skips any non-digits after the marker, so "Firebird 2.5" and "Firebird-V2.5" both reach the
    // 2.
    size_t i = at + Marker.size();
    while (i < Text.size() && !std::isdigit(static_cast<unsigned char>(Text[i]))) ++i;
    // A marker with no digit after it anywhere answers False, which sends ServerVersionFromFacts
    // on to the InterBase check and the ODS switch.
    if (i >= Text.size()) return false;
    Major = 0;
    while (i < Text.size() && std::isdigit(static_cast<unsigned char>(Text[i]))) Major = Major * 10 + (Text[i++] - '0');
    // Minor is read only for a dot followed by a digit, so "Firebird 4" and "Firebird 4." both
    // give Minor 0.
    Minor = 0;
    if (i + 1 < Text.size() && Text[i] == '.' && std::isdigit(static_cast<unsigned char>(Text[i + 1]))) {
        ++i;
        while (i < Text.size() && std::isdigit(static_cast<unsigned char>(Text[i]))) Minor = Minor * 10 + (Text[i++] - '0');
    }
    return true;
}

} // namespace

TIBSQLServerVersionType ServerVersionFromFacts(const TIBDatabaseOptions& Facts, TIBSQLServerVersionType Fallback) {
    int major = 0, minor = 0;
    const std::string& text = Facts.ServerVersion;
    // Worked cases: "Firebird 2.5.9" gives 2.5, which is st_Firebird_25; 2.1 gives st_Firebird_21;
    // 2.0 and 2.2 to 2.4 give st_Firebird_20; 1.5 gives st_FireBird_15; 1.0 gives st_FireBird_1x;
    // 5.0 gives st_Firebird_40. A major of 0 falls back.
    if (VersionAfter(text, "Firebird", major, minor)) {
        if (major >= 4) return st_Firebird_40;
        if (major == 3) return st_Firebird_30;
        if (major == 2) return minor >= 5 ? st_Firebird_25 : minor == 1 ? st_Firebird_21 : st_Firebird_20;
        if (major == 1) return minor >= 5 ? st_FireBird_15 : st_FireBird_1x;
        return Fallback;
    }
    // An InterBase text never consults the ODS, so an InterBase server always gets Fallback
    // whatever its ODS numbers are.
    if (text.find("InterBase") != std::string::npos) return Fallback;
    // No name in the text: the on-disk structure says which Firebird wrote the database.
    switch (Facts.ODSMajor) {
    case 13: return st_Firebird_40;
    case 12: return st_Firebird_30;
    case 11:
        // ODS 11.2 gives st_Firebird_25, 11.1 gives st_Firebird_21, and 11.0 gives st_Firebird_20;
        // ODS 10 and below fall back.
        return Facts.ODSMinor >= 2 ? st_Firebird_25 : Facts.ODSMinor == 1 ? st_Firebird_21 : st_Firebird_20;
    default: return Fallback;
    }
}

TIBDBExtract::TIBDBExtract(TComponent* AOwner) : TCustomExtract(AOwner) {
    // Must equal the 17 entries of the steps table in ExtractAll; the packages read after
    // procedures has no step of its own.
    StepCount = ExtractStepCount;
    StepIndex = 0;
    ServerType = stInterBase;
}

TIBDBExtract::~TIBDBExtract() {
    // The query came from the connection, so it is released before the connection reference is
    // dropped.
    FQuery.reset();
    SetQNLConnection(nullptr);
}

void TIBDBExtract::SetQNLConnection(TQNLCustomConnection* Value) {
    // Assigning the same connection again returns early, so its free notification is not
    // registered twice.
    if (Value == FConnection) return;
    if (FConnection) RemoveFreeNotification(FConnection);
    FConnection = Value;
    // Registers for the connection's destruction so Notification can clear FConnection before it
    // dangles.
    if (FConnection) FConnection->FreeNotification(this);
}

void TIBDBExtract::Notification(TComponent* AComponent, TOperation Operation) {
    TCustomExtract::Notification(AComponent, Operation);
    if (Operation == TOperation::opRemove && AComponent == FConnection) {
        // The queries of a connection go before it.
        FQuery.reset();
        FConnection = nullptr;
    }
}

void TIBDBExtract::SetDBStructure(TCustomDBStructure* Value) { TCustomExtract::SetDBStructure(Value); }

TObjs* TIBDBExtract::Objs() const { return DBStructure() ? DBStructure()->Objs() : nullptr; }

std::unique_ptr<TQNLQuery> TIBDBExtract::NewQuery(TComponent* Owner) {
    // Precondition: FConnection is set. ExtractDatabase checks this before its first NewQuery.
    std::unique_ptr<TQNLQuery> q = FConnection->CreateQuery(Owner);
    if (!q) throw std::runtime_error(FConnection->ClassName() + " gave no query.");
    return q;
}

// The query is created without an owner and lives only for this call. It is freed by the
// unique_ptr even when Row throws, though Close is then skipped.
void TIBDBExtract::ForEachRow(const std::string& Text, const std::function<void(TQNLQuery&)>& Row) {
    std::unique_ptr<TQNLQuery> q = NewQuery();
    q->SetSQLText(Text);
    q->Open();
    while (!q->GetEof()) {
        Row(*q);
        q->Next();
    }
    q->Close();
}

bool TIBDBExtract::IgnoreIBEObjects() const {
    // Answers False while no container is assigned.
    return Objs() && Objs()->IBServerOptions.IBCompareOptions.IgnoreIBEObjects;
}

void TIBDBExtract::LogLine(const std::string& Text) { DoLogNextLine(Text); }

void TIBDBExtract::ReportReadError(const std::string& Text) {
    // The flag is reset at the start of ExtractDatabase and turns its result False at FinishRead,
    // even though the reader that reported carries on.
    FReadFailed = true;
    DoErrorMessage(Text);
}

bool TIBDBExtract::ExtractDatabase() {
    // The precondition checks below return before DBStructure()->Clear, so a run refused for a
    // missing connection or structure leaves the previous contents untouched.
    TCustomExtract::ExtractDatabase();
    FReadFailed = false;
    StepCount = ExtractStepCount;
    StepIndex = 0;
    DoProgressUpdate(0, StepCount);
    DoProgressStep(0, "Starting", 0, StepCount);
    if (!FConnection) {
        DoErrorMessage("TIBDBExtract.ExtractDatabase(): Connection property not assigned.");
        return false;
    }
    if (FConnection->ConnectionType() == 0) {
        DoErrorMessage("TIBDBExtract.ExtractDatabase(): ConnectionType in Connection not specified.");
        return false;
    }
    if (!DBStructure() || !Objs()) {
        DoErrorMessage("TIBDBExtract.ExtractDatabase(): DBStructure not assigned.");
        return false;
    }
    DBStructure()->Clear();
    // The container takes the connection's options before connecting, and
    // CopyConnectionToStructure copies them again once the server facts are known.
    Objs()->SourceKind = 1;
    DBStructure()->SetServerType(ServerType);
    Objs()->ConnectionOptions.Assign(FConnection->ConnectionOptions);

    bool finished = false;
    // A fresh cache per run, so the character sets and index segments are read once per extraction
    // and never carried over to the next one.
    FCache = std::make_unique<dbrow::TCatalogueCache>();
    try {
        FQuery = NewQuery(this);
        ProcessAppMessages();
        // The connection is closed before the container's server options go into it and opened
        // after, so the connect runs with those options.
        FConnection->SetConnected(false);
        FConnection->IBEngineOptions.Assign(Objs()->IBServerOptions);
        FConnection->SetConnected(true);
        // A binding that reports instead of raising leaves the connection closed.
        if (!FConnection->GetConnected())
            throw std::runtime_error("TIBDBExtract.ExtractDatabase(): could not connect to the database.");
        CopyConnectionToStructure();
        LogServerVersion();
        ProcessAppMessages();
        finished = ExtractAll();
        // Jumps the progress to its end even if a reader moved StepIndex differently.
        if (finished) {
            StepIndex = StepCount;
            DoProgressUpdate(StepIndex, StepCount);
        } else {
            DoErrorMessage("TIBDBExtract.ExtractDatabase(): extraction aborted; the structure is incomplete.");
        }
    } catch (const std::exception& e) {
        DoErrorMessage(e.what());
        finished = false;
    }
    // Disconnecting is in its own try, so it is attempted after a failed read too, and a failing
    // disconnect also turns the result False.
    try {
        FConnection->SetConnected(false);
    } catch (const std::exception& e) {
        DoErrorMessage(e.what());
        finished = false;
    }
    // Both are released on every path past the preconditions, so a later run starts without a
    // stale query or cache.
    FQuery.reset();
    FCache.reset();
    return FinishRead(finished && !FReadFailed);
}

void TIBDBExtract::CopyConnectionToStructure() {
    TObjs* objs = Objs();
    const TIBEngineOptions& engine = FConnection->IBEngineOptions;
    objs->ConnectionOptions.Assign(FConnection->ConnectionOptions);
    objs->IBServerOptions.IBDatabaseOptions.Assign(engine.IBDatabaseOptions);
    objs->IBServerOptions.SetDBCharSet(engine.DBCharSet());
    objs->IBServerOptions.SQLDialect = engine.SQLDialect;
    // The version gates of the readers and the body parser follow the server the database
    // came from, not whatever the structure was configured with.
    objs->IBServerOptions.SQLServerVersion =
        ServerVersionFromFacts(engine.IBDatabaseOptions, objs->IBServerOptions.SQLServerVersion);
}

// StepIndex advances whether or not Gate held, so a kind left out of the extraction still moves
// the progress by one step.
void TIBDBExtract::RunStep(const std::string& Caption, bool Gate, void (TIBDBExtract::*Reader)()) {
    DoProgressStep(0, Caption, StepIndex, StepCount);
    if (Gate) (this->*Reader)();
    ++StepIndex;
    DoProgressUpdate(StepIndex, StepCount);
}

bool TIBDBExtract::ExtractAll() {
    // The probe must run first: the readers build their queries from the Has... flags it sets.
    ReadDatabaseInfo();
    ProcessAppMessages();
    const TCmpObjSetType kinds = GetExtractObjects();
    struct TStep {
        const char* Caption;
        bool Gate;
        void (TIBDBExtract::*Reader)();
    };
    // The order matters. Tables come before the keys and checks, whose dependencies are registered
    // only on tables already in the container. The body parsing comes last because it parses the
    // sources of every object read before it. Collations and the parsing always run.
    const TStep steps[] = {
        {"Collations", true, &TIBDBExtract::ExtractCollations},
        {"Functions", kinds.Contains(coFunction), &TIBDBExtract::ExtractFunctions},
        {"Domains", kinds.Contains(coDomain), &TIBDBExtract::ExtractDomains},
        {"Tables", kinds.Contains(coTable), &TIBDBExtract::ExtractTables},
        {"Views", kinds.Contains(coView), &TIBDBExtract::ExtractViews},
        {"Generators", kinds.Contains(coGenerator), &TIBDBExtract::ExtractGenerators},
        {"Procedures", kinds.Contains(coProcedure), &TIBDBExtract::ExtractProcedures},
        {"Triggers", kinds.Contains(coTrigger), &TIBDBExtract::ExtractTriggers},
        {"Indexes", kinds.Contains(coIndex), &TIBDBExtract::ExtractIndices},
        {"Exceptions", kinds.Contains(coException), &TIBDBExtract::ExtractExceptions},
        {"Unique's", kinds.Contains(coUnique), &TIBDBExtract::ExtractUniques},
        {"Primary keys", kinds.Contains(coPrimaryKey), &TIBDBExtract::ExtractPrimaryKeys},
        {"Foreign keys", kinds.Contains(coForeignKey), &TIBDBExtract::ExtractForeignKeys},
        {"Checks", kinds.Contains(coCheck), &TIBDBExtract::ExtractChecks},
        {"Roles", kinds.Contains(coRole), &TIBDBExtract::ExtractRoles},
        {"Grants", kinds.Contains(coGrant), &TIBDBExtract::ExtractGrants},
        {"Parsing bodies", true, &TIBDBExtract::LinkDependencies},
    };
    for (const TStep& s : steps) {
        if (AbortRequested) return false;
        RunStep(s.Caption, s.Gate, s.Reader);
        // Packages follow procedures inside the same step and only when procedures were requested.
        // They are skipped once an abort was seen.
        if (s.Reader == &TIBDBExtract::ExtractProcedures && s.Gate && !AbortRequested) ExtractPackages();
    }
    // A reader that stopped on the abort in the last step.
    if (AbortRequested) return false;
    DoProgressStep(0, "Finished", StepIndex, StepCount);
    return true;
}

void TIBDBExtract::ReadDatabaseInfo() {
    // Every flag is reset because the flags live on the extractor and would otherwise keep the
    // previous database's answers.
    HasFieldPrecision = HasRelationType = HasGeneratorDescription = HasRoleDescription = HasRoleSystemFlag =
        HasRoles = HasUpdateRule = HasDeleteRule = HasArgumentPrecision = HasParameterMechanism =
            HasParameterDefault = HasParameterCollation = HasIdentityGenerator = HasIdentityType =
                HasParameterRelation = HasGeneratorIncrement = HasParameterNullFlag = HasFunctionSource =
                    HasArgumentName = HasArgumentDescription = HasPackages = HasProcedurePackage =
                        HasBaseCollation = HasFunctionOwner = false;
    HasGeneratorInitialValue = HasArgumentDefault = HasArgumentMechanism = HasArgumentNullFlag =
        HasArgumentCollation = HasArgumentRelation = HasDeterministicFlag = false;
    // From the facts alone: a structure configured for a later server says nothing of this one.
    const TIBSQLServerVersionType version =
        ServerVersionFromFacts(Objs()->IBServerOptions.IBDatabaseOptions, st_InterBase_4x);
    HasBlobCast = AtLeast(version, st_Firebird_21) && version != st_InterBase_2020;

    // Branch 1 reads the database character set and its default collation. The probe branches are
    // appended after it, so one round trip answers every capability question.
    std::string text =
        " select cast(1 as integer) Typ, cast(d.rdb$character_set_name as varchar(64)) Val1, "
        "cast(c.rdb$default_collate_name as varchar(64)) Val2  from rdb$database d left join rdb$character_sets c "
        "ON (d.rdb$character_set_name = c.rdb$character_set_name)";
    for (const TColumnProbe& p : ColumnProbes) {
        text += " union " + ColumnProbe(p);
        // The relation probes 10 (RDB$ROLES) and 25 (RDB$PACKAGES) are spliced in after entries 9
        // and 24. Their position in the union is irrelevant.
        if (p.Number == 9) text += " union " + RelationProbe(10, "RDB$ROLES");
        if (p.Number == 24) text += " union " + RelationProbe(25, "RDB$PACKAGES");
    }
    TQNLQuery& q = MainQuery();
    q.SetSQLText(text);
    q.Open();
    // Indexed by probe number, so the slot for n must hold the flag of probe n. Slots 0, 1, 3, 4
    // and 5 are null, so a row with those numbers sets nothing (1 is handled separately).
    bool* const flags[] = {
        nullptr, nullptr, &HasFieldPrecision, nullptr, nullptr, nullptr, &HasRelationType, &HasGeneratorDescription,
        &HasRoleDescription, &HasRoleSystemFlag, &HasRoles, &HasUpdateRule, &HasDeleteRule, &HasArgumentPrecision,
        &HasParameterMechanism, &HasParameterDefault, &HasParameterCollation, &HasIdentityGenerator,
        &HasIdentityType, &HasParameterRelation, &HasGeneratorIncrement, &HasParameterNullFlag, &HasFunctionSource,
        &HasArgumentName, &HasArgumentDescription, &HasPackages, &HasProcedurePackage, &HasBaseCollation,
        &HasFunctionOwner, &HasGeneratorInitialValue, &HasArgumentDefault, &HasArgumentMechanism,
        &HasArgumentNullFlag, &HasArgumentCollation, &HasArgumentRelation, &HasDeterministicFlag};
    constexpr int flagCount = static_cast<int>(sizeof(flags) / sizeof(flags[0]));
    while (!q.GetEof()) {
        const int64_t probe = q.GetFields()->Fields(0)->AsInteger();
        // The character set read here is used only when the connection reported none, so a value
        // from the connection always wins.
        if (probe == 1) {
            if (Objs()->IBServerOptions.DBCharSet().empty())
                Objs()->IBServerOptions.SetDBCharSet(Trim(q.GetFields()->Fields(1)->AsString()));
        } else if (probe > 0 && probe < flagCount && flags[probe]) {
            *flags[probe] = true;
        }
        q.Next();
    }
    q.Close();
    q.ClearSQL();
    q.SetSQLText("select d.RDB$DESCRIPTION from RDB$DATABASE d");
    q.Open();
    // Without a row the description is not assigned. Line breaks are normalised so the comparison
    // does not depend on how the server stored them.
    if (!q.GetEof()) Objs()->DatabaseDescription = NormalizeLineBreaks(q.GetFields()->Fields(0)->AsString());
    q.Close();
    q.ClearSQL();
    // The collation each character set gives a column declared without COLLATE from now on.
    for (const auto& [id, charSet] : CharacterSets().CharSets)
        Objs()->IBServerOptions.SetDefaultCollation(charSet.first, charSet.second);
}

void TIBDBExtract::ParseListBodies(TCustomSQLParser& Parser, TObjListKind List) {
    const TDbObjList& list = Objs()->List(List);
    // Each object of the list is parsed in list order. An empty list parses nothing.
    for (int i = 0; i < list.Count(); ++i) Parser.ParseObjectSource(list.Obj(i));
}

void TIBDBExtract::LinkDependencies() {
    LogLine("Parsing bodies...");
    // The parser works on the same container the readers filled, so the dependencies it records
    // land on the objects already read.
    TIbExParser parser(this);
    parser.Objs = Objs();
    parser.ShowProgress = false;
    // Handlers are forwarded only when assigned, leaving the parser's own defaults otherwise.
    if (OnErrorMessage) parser.OnError = OnErrorMessage;
    if (OnLogNextLine) parser.OnLogLine = OnLogNextLine;
    ParseListBodies(parser, olDomains);
    ParseListBodies(parser, olProcedures);
    ParseListBodies(parser, olPackages);
    ParseListBodies(parser, olTriggers);
    ParseListBodies(parser, olViews);
    // Runs after every list because the expression sources, the computed columns and checks, may
    // refer to objects from any of the lists above.
    parser.ParseExpressionSources();
    LogLine("Linking dependencies...");
    // Linking happens once, after all the sources are parsed, so a reference to an object parsed
    // later in the order still resolves.
    parser.AfterParse();
    // The parser's messages are copied into the extractor's manager before the parser goes out of
    // scope.
    GetMsgManager().AddFrom(parser.MsgManager.get());
}

} // namespace qnl
