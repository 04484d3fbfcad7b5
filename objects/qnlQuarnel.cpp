/*
 * Runs a comparison from start to finish: it extracts the target and then the master, converts the
 * master into the target's dialect when the server types differ, pairs objects across the two
 * sides, and then writes the update script. Pairing sets Counterpart links that run both ways.
 * Marking reads those links to set each object's existence flag, and the dialect fix-ups and the
 * write passes rely on both. FMsgManager collects every error, and any error turns off
 * CompareEnabled. Compare does nothing while that flag is off, and it refuses a side that was not
 * read whole. It brackets the ordered passes with UseCounterpartDialect and KeepIndices, and
 * resets both even when a pass throws.
 */
#include "objects/qnlQuarnel.h"

#include "core/qnlSQL_Exec.h"
#include "objects/qnlComp_Ctr.h"
#include "objects/qnlComp_Def.h"
#include "objects/qnlComp_Dmn.h"
#include "objects/qnlComp_Exc.h"
#include "objects/qnlComp_Fnc.h"
#include "objects/qnlComp_Gnr.h"
#include "objects/qnlComp_Idx.h"
#include "objects/qnlComp_Pkg.h"
#include "objects/qnlComp_Prc.h"
#include "objects/qnlComp_Rol.h"
#include "objects/qnlComp_Rul.h"
#include "objects/qnlComp_Tbl.h"
#include "objects/qnlComp_Trg.h"
#include "objects/qnlComp_Viw.h"

#include <exception>

namespace qnl {

namespace {

// The kind lists in the order in which they are paired and marked.
constexpr TObjListKind PairingOrder[] = {
    olSchemas, olDomains,    olTables,      olProcedures, olTriggers,  olGenerators,      olExceptions, olUDFs,
    olViews,   olIndices,    olRoles,       olGrants,     olConstraints, olPackages,      olDefaults,   olRules,
    olPublications, olOperators, olOperatorClasses, olConversions, olEvents, olCollations};

// Constraint types as a set: bit n is type n.

void Pair(TDbObj* A, TDbObj* B) {
    // Each object gets the other as its counterpart, so the link can be followed from either side.
    A->SetCounterpart(B);
    B->SetCounterpart(A);
}

// Each column of A finds the first column of B filed under its key (B's case rule).
void MatchColumns(TDbObj& A, TDbObj& B) {
    // Null column slots are skipped. An A column with no match in B keeps whatever counterpart it
    // already had.
    for (int i = 0; i < A.GetColumnCount(); ++i) {
        TDbObj* c = A.GetColumn(i);
        if (!c) continue;
        if (TDbObj* p = B.FindColumn(c->GetKeyName())) Pair(c, p);
    }
}

// Pairs each object of A with the object of B that has the same key. Constraints are looked up by
// index in B and all other kinds through FindObj. An object with no partner is left as it is.
void MatchObjectLists(const TDbObjList& A, const TDbObjList& B, TObjListKind Kind) {
    for (int i = 0; i < A.Count(); ++i) {
        TDbObj* o = A.Obj(i);
        const std::string key = o->GetKeyName();
        TDbObj* partner = nullptr;
        if (Kind == olConstraints) {
            const int index = B.IndexOf(key);
            if (index >= 0) partner = B.Obj(index);
        } else {
            partner = B.FindObj(key);
        }
        if (!partner) continue;
        Pair(o, partner);
        // Tables and views also pair their columns once the objects themselves are paired.
        if (Kind == olTables || Kind == olViews) MatchColumns(*o, *partner);
    }
}

// A view source ending in the check option words in another letter case is the same view.
void AlignCheckOptionCase(TCustomObjs& Master) {
    // Only a paired view whose source and counterpart source both end in these 17 characters is
    // touched. For example, a master ending in "with check option" and a target ending in "WITH
    // CHECK OPTION" has the target's ending replaced with the master's. The two texts then no
    // longer differ by letter case alone.
    static const std::string words = "WITH CHECK OPTION";
    const TDbObjList& views = Master.List(olViews);
    for (int i = 0; i < views.Count(); ++i) {
        TDbObj* v = views.Obj(i);
        TDbObj* c = v->Counterpart;
        if (!c) continue;
        const std::string& vs = v->Source();
        const std::string& cs = c->Source();
        // This guard keeps substr from starting before the beginning of a source shorter than the
        // words.
        if (vs.size() < words.size() || cs.size() < words.size()) continue;
        const std::string vEnd = vs.substr(vs.size() - words.size());
        const std::string cEnd = cs.substr(cs.size() - words.size());
        if (SameText(vEnd, words) && SameText(cEnd, words) && vEnd != cEnd)
            c->SetSource(cs.substr(0, cs.size() - words.size()) + vEnd);
    }
}

// Clears LeftOut and sets the existence flag of every object, and for tables of every column as
// well. Views are not marked here, even though their columns are paired.
void MarkList(const TDbObjList& List, TObjListKind Kind, bool Target) {
    for (int i = 0; i < List.Count(); ++i) {
        TDbObj* o = List.Obj(i);
        // Target objects always exist. A master object exists only when it has a counterpart, so
        // an unpaired master object counts as missing from the target.
        o->SetExists(Target || o->Counterpart);
        o->LeftOut = false;
        if (Kind != olTables) continue;
        for (int j = 0; j < o->GetColumnCount(); ++j)
            if (TDbObj* c = o->GetColumn(j)) {
                c->SetExists(Target || c->Counterpart);
                c->LeftOut = false;
            }
    }
}

// Returns true as soon as one listed kind is in the set, and false for an empty list.
bool HasAny(TCmpObjSetType Set, std::initializer_list<TCmpObjType> Kinds) {
    for (TCmpObjType k : Kinds)
        if (Set.Contains(k)) return true;
    return false;
}
} // namespace

// All three stages start enabled. Extract enables them again at the start of every run.
TQuarnel::TQuarnel(TComponent* AOwner) : TCustomQuarnel(AOwner) {
    ExtractMasterEnabled = true;
    ExtractTargetEnabled = true;
    CompareEnabled = true;
}

// ---- Extract ----

void TQuarnel::DoBeforeExtract() {
    // Extract checks the enable flags again after this event fires, so a handler that clears them
    // skips that stage.
    FMsgManager.Clear();
    Fire(OnBeforeExtract);
}

// Reports each missing property with its own message. A structure with no object set also returns
// false, but writes no message. On success, every dialect's compare options are copied into the
// object set, so the extractor reads under the comparer's options.
bool TQuarnel::PrepareExtraction(bool Master) {
    TCustomExtract* extractor = Master ? ExtractorMaster() : ExtractorTarget();
    TCustomDBStructure* structure = Master ? DBStructureMaster() : DBStructureTarget();
    const std::string prefix = ClassName() + "(" + Name() + "): property ";
    if (!extractor) DoErrorMessage(prefix + (Master ? "ExtractorMaster" : "ExtractorTarget") + " not assigned.");
    if (!structure) DoErrorMessage(prefix + (Master ? "DBStructureMaster" : "DBStructureTarget") + " not assigned.");
    if (!extractor || !structure || !structure->Objs()) return false;

    extractor->SetDBStructure(structure);
    extractor->ShowFullLog = ShowFullLog();
    TObjs& objs = *structure->Objs();
    objs.IBServerOptions.IBCompareOptions.Assign(IBCompareOptions());
    objs.ASAServerOptions.ASACompareOptions.Assign(ASACompareOptions());
    objs.ASEServerOptions.ASECompareOptions.Assign(ASECompareOptions());
    objs.MSSQLServerOptions.MSSQLCompareOptions.Assign(MSSQLCompareOptions());
    objs.MySQLServerOptions.MySQLCompareOptions.Assign(MySQLCompareOptions());
    objs.OracleServerOptions.OracleCompareOptions.Assign(OracleCompareOptions());
    objs.DB2ServerOptions.DB2CompareOptions.Assign(DB2CompareOptions());
    objs.PGSQLServerOptions.PGSQLCompareOptions.Assign(PGSQLCompareOptions());
    // The InterBase options' ExtractOnlyComparedObjects flag decides this for every server type.
    extractor->ExtractObjects =
        IBCompareOptions().ExtractOnlyComparedObjects ? CompareObjects : TCmpObjSetType::All();
    objs.CompareObjects = CompareObjects;
    return true;
}

void TQuarnel::RunExtraction(bool Master) {
    TCustomExtract* extractor = Master ? ExtractorMaster() : ExtractorTarget();
    if (!extractor) return;
    extractor->ExtractDatabase();
    // The target's connection options are taken over right after its extraction.
    if (!Master)
        if (TCustomObjs* target = GetTargetObjs()) ConnectionOptions.Assign(target->ConnectionOptions);
    FMsgManager.AddFrom(&extractor->GetMsgManager());
    Fire(Master ? OnAfterExtractMaster : OnAfterExtractTarget);
}

// The target is extracted before the master. If either side fails preparation, the method returns
// false at once, and neither DoAfterExtract nor OnAfterExtract runs. Errors from the target stop
// only the master's run: the master is still prepared.
bool TQuarnel::Extract() {
    RestoreComparedKinds();
    FMsgManager.Clear();
    // Every run starts with all stages enabled, so a stage a handler turned off earlier is not
    // carried over.
    ExtractMasterEnabled = ExtractTargetEnabled = CompareEnabled = true;
    DoBeforeExtract();

    if (ExtractTargetEnabled) {
        Fire(OnBeforeExtractTarget);
        if (ExtractTargetEnabled) {
            // This early return skips matching, marking and OnAfterExtract.
            if (!PrepareExtraction(false)) return false;
            RunExtraction(false);
        }
    }
    if (ExtractMasterEnabled) {
        Fire(OnBeforeExtractMaster);
        if (ExtractMasterEnabled && !PrepareExtraction(true)) return false;
    }
    // A failed target makes the master's extraction pointless: nothing will be compared.
    if (FMsgManager.HasErrors())
        CompareEnabled = false;
    else if (ExtractMasterEnabled)
        RunExtraction(true);
    // Errors from the master's extraction also turn off the comparison.
    if (FMsgManager.HasErrors()) CompareEnabled = false;

    TCustomObjs* master = GetMasterObjs();
    TCustomObjs* target = GetTargetObjs();
    // The target's connection options are preferred. The master's are used only when the target
    // was not extracted or has no object set.
    if (ExtractTargetEnabled && target)
        ConnectionOptions.Assign(target->ConnectionOptions);
    else if (ExtractMasterEnabled && master)
        ConnectionOptions.Assign(master->ConnectionOptions);

    // Conversion happens before DoAfterExtract, so pairing works on names and types already in the
    // target's form. It is skipped after any error.
    if (!FMsgManager.HasErrors() && master && target && master->ServerType() != target->ServerType())
        ConvertMasterToTarget();
    // This runs even after errors, so objects are still paired and marked.
    DoAfterExtract();
    return !FMsgManager.HasErrors();
}

void TQuarnel::DoAfterExtract() {
    // Pairing comes before marking because marking reads Counterpart. The fix-ups come last
    // because they too follow counterparts.
    MatchObjects();
    if (TCustomObjs* m = GetMasterObjs()) m->StoreCreateTexts();
    if (TCustomObjs* t = GetTargetObjs()) t->StoreCreateTexts();
    MarkObjects();
    ApplyDialectFixups();
    Fire(OnAfterExtract);
}

void TQuarnel::ConvertMasterToTarget() {
    TCustomObjs* master = GetMasterObjs();
    TCustomObjs* target = GetTargetObjs();
    // The same server-type check as in Extract is repeated, so a direct call with matching or
    // missing sides does nothing.
    if (!master || !target || master->ServerType() == target->ServerType()) return;
    switch (target->ServerType()) {
    case stInterBase: ConvertToIB(); break;
    case stASA: ConvertToASA(); break;
    case stMySQL: ConvertToMySQL(); break;
    case stMSSQL: ConvertToMSSQL(); break;
    case stPostgreSQL: ConvertToPostgreSQL(); break;
    default: break;  // none, Oracle and the others: no conversion
    }
}

// ---- pairing, marking, fix-ups ----

void TQuarnel::MatchObjects() {
    // Both directions run. The second pass searches the master with each target key, so a pair
    // that one side's lookup misses can still be found from the other side.
    TCustomObjs* master = GetMasterObjs();
    TCustomObjs* target = GetTargetObjs();
    if (!master || !target) return;
    for (TObjListKind kind : PairingOrder) MatchObjectLists(master->List(kind), target->List(kind), kind);
    for (TObjListKind kind : PairingOrder) MatchObjectLists(target->List(kind), master->List(kind), kind);
    // Only InterBase to InterBase comparisons align the check option words.
    if (master->ServerType() == stInterBase && target->ServerType() == stInterBase) AlignCheckOptionCase(*master);
}

void TQuarnel::MarkObjects() {
    TCustomObjs* master = GetMasterObjs();
    TCustomObjs* target = GetTargetObjs();
    // The master's objects exist only through their counterparts, and every target object exists.
    if (master)
        for (TObjListKind kind : PairingOrder) MarkList(master->List(kind), kind, false);
    if (target)
        for (TObjListKind kind : PairingOrder) MarkList(target->List(kind), kind, true);
}

void TQuarnel::ApplyDialectFixups() {
    TCustomObjs* master = GetMasterObjs();
    TCustomObjs* target = GetTargetObjs();
    if (!master || !target) return;
    const TDbObjList& tables = master->List(olTables);
    // Only a master table whose counterpart is a table gets the dialect's table options or storage
    // merged in.
    if (target->ServerType() == stMySQL) {
        for (int i = 0; i < tables.Count(); ++i)
            if (TDbObj* c = tables.Obj(i)->Counterpart; c && c->Kind == dboTable)
                MergeMySQLTableOptions(*tables.Obj(i), *c);
    } else if (target->ServerType() == stOracle) {
        const TConnectionOptions& conn = target->ConnectionOptions;
        // The Oracle schema is set only when DatabaseName differs from HostName. For example,
        // "SALES" on host "db1" gives schema SALES, while equal names give none. WriteScriptHeader
        // follows the same rule.
        const std::string schema = conn.DatabaseName != conn.HostName ? conn.DatabaseName : std::string();
        if (!schema.empty()) {
            for (TObjListKind kind : {olGenerators, olTables, olViews, olConstraints, olIndices, olTriggers}) {
                TDbObjList& list = master->List(kind);
                for (int i = 0; i < list.Count(); ++i) list.Obj(i)->SetSchema(schema);
                // Each list is rekeyed once, after all of its objects have their new schema, so
                // lookups by key find them again.
                list.Rekey();
            }
        }
        for (int i = 0; i < tables.Count(); ++i)
            if (TDbObj* c = tables.Obj(i)->Counterpart; c && c->Kind == dboTable)
                MergeOracleTableStorage(*tables.Obj(i), *c);
    }
}

// ---- Compare ----

void TQuarnel::DoBeforeCompare() {
    // This dereferences both object sets without a check, so it relies on Compare having checked
    // them first. Pairing and marking are redone so that they reflect any conversion and options
    // applied since extraction.
    FMsgManager.Clear();
    GetMasterObjs()->CurrentSchema.clear();
    GetTargetObjs()->CurrentSchema.clear();
    MatchObjects();
    GetMasterObjs()->StoreCreateTexts();
    GetTargetObjs()->StoreCreateTexts();
    MarkObjects();
    Fire(OnBeforeCompare);
}

void TQuarnel::DoAfterCompare() { Fire(OnAfterCompare); }

// The master is checked first, and the text names the first side not read whole. The result is
// empty when both sides were read whole or when a structure or its object set is missing.
std::string TQuarnel::UnreadSideText() const {
    for (const bool master : {true, false}) {
        const TCustomDBStructure* structure = master ? DBStructureMaster() : DBStructureTarget();
        if (!structure || !structure->Objs() || structure->Objs()->ReadWhole) continue;
        const char* side = master ? "master" : "target";
        return ClassName() + "(" + Name() + "): the " + side + " (" + structure->Name() +
               ") was not read whole by its last extraction: nothing is compared or updated. Extract the " + side +
               " again once its database or script reads without errors.";
    }
    return {};
}

// The checks run in order (target, master, then whole reads), and the first failure ends Compare
// with a single message.
void TQuarnel::Compare() {
    if (!CompareEnabled) return;
    const std::string prefix = ClassName() + "(" + Name() + "): property ";
    if (!DBStructureTarget() || !GetTargetObjs()) {
        DoErrorMessage(prefix + "DBStructureTarget not assigned.");
        return;
    }
    if (!DBStructureMaster() || !GetMasterObjs()) {
        DoErrorMessage(prefix + "DBStructureMaster not assigned.");
        return;
    }
    if (const std::string unread = UnreadSideText(); !unread.empty()) {
        // The pending statements are dropped, so an earlier script cannot be run as the update of
        // data that was only partly read.
        if (TCustomSQLExec* exec = SQLExec()) exec->ClearStatements();
        DoErrorMessage(unread);
        return;
    }
    TCustomObjs& master = *GetMasterObjs();
    TCustomObjs& target = *GetTargetObjs();
    // The texts stored before the passes are written under this comparison's options.
    master.IBServerOptions.IBCompareOptions.Assign(IBCompareOptions());
    // The options are applied before DoBeforeCompare, because it stores the create texts.
    target.IBServerOptions.IBCompareOptions.Assign(IBCompareOptions());
    DoBeforeCompare();

    TCustomSQLExec* exec = SQLExec();
    // Without an assigned executor, the component's own executor is used.
    if (!exec) exec = OwnSQLExec();
    exec->ClearStatements();
    // Only a TSQLExec takes over the target's connection and server options. Other executors keep
    // their own.
    if (auto* sqlExec = dynamic_cast<TSQLExec*>(exec)) {
        sqlExec->ConnectionOptions.Assign(target.ConnectionOptions);
        sqlExec->IBServerOptions.Assign(target.IBServerOptions);
        sqlExec->MSSQLServerOptions.Assign(target.MSSQLServerOptions);
        sqlExec->MySQLServerOptions.Assign(target.MySQLServerOptions);
    }
    master.SetSQLExec(exec);
    target.SetSQLExec(exec);
    ConnectionOptions.Assign(target.ConnectionOptions);
    // While the passes run, the master writes its texts in the target's dialect. It is switched
    // back at the end, because exceptions from the passes are caught here.
    master.UseCounterpartDialect = true;
    DoLogNextLine("Comparing databases...");

    // A pass that fails ends the comparison; the master must still go back to its own dialect.
    bool completed = false;
    // The passes file no object, register no dependency and move no trigger: which views read a
    // table and which triggers fire on a view are indexed once for the whole comparison instead
    // of scanning every view per dropped column and every trigger per view.
    master.KeepIndices(true);
    target.KeepIndices(true);
    // Any exception from the passes ends up here. A failure is reported, and the partly written
    // statements are cleared below.
    try {
        WritePasses(master, target, *exec);
        completed = true;
    } catch (const std::exception& e) {
        DoErrorMessage(e.what());
    } catch (...) {
        DoErrorMessage("Unknown error.");
    }
    master.KeepIndices(false);
    target.KeepIndices(false);
    // Half a script must not be run as if it were the update.
    if (!completed) exec->ClearStatements();
    // OnAfterCompare fires only when every pass completed.
    if (completed) DoAfterCompare();
    master.UseCounterpartDialect = false;
}

// The order of the passes follows dependencies. What uses an object is dropped or emptied before
// that object changes, and creates follow in dependency order. Some passes run twice: views,
// procedures, and triggers in a normal group, a group after package bodies and a DDL group.
// Packages are handled only for InterBase and Oracle targets.
void TQuarnel::WritePasses(TCustomObjs& M, TCustomObjs& T, TCustomSQLExec& E) {
    const TCmpObjSetType co = CompareObjects;
    const TServerType type = T.ServerType();
    // Any of the four constraint kinds opens the constraint passes. Default constraints are
    // decided separately below.
    const bool constraints = HasAny(co, {coPrimaryKey, coForeignKey, coUnique, coCheck});
    const bool packages = type == stInterBase || type == stOracle;

    MatchTables(*this);
    WriteScriptHeader();
    // A DDL trigger that leaves or changes would otherwise refuse the statements before its turn.
    if (co.Contains(coTrigger)) WriteDropDDLTriggers(M, T, E, co);
    WriteDatabaseCharset();
    WriteCreateCollations(*this);
    WriteAlterCollations(*this);
    WriteCreateSchemas(*this);
    WriteAlterSchemas(*this);
    // PostgreSQL conversions, operators and operator classes are created here and dropped near the
    // end, after everything that might use them has been rewritten.
    if (type == stPostgreSQL) {
        WriteCreateConversions(*this);
        WriteAlterConversions(*this);
        WriteCreateOperators(*this);
        WriteAlterOperators(*this);
        WriteCreateOperatorClasses(*this);
        WriteAlterOperatorClasses(*this);
    }
    // MSSQL rules and defaults are created before the tables and dropped only near the end, once
    // the columns have been rebound.
    if (type == stMSSQL) {
        WriteCreateRules(*this);
        WriteCreateDefaults(*this);
        WriteAlterRules(*this);
        WriteAlterDefaults(*this);
    }
    // The drop walk of constraints also takes the defaults, so their kind opens it too.
    if (constraints || co.Contains(coCtrDefault)) WriteDropConstraints(*this);
    if (co.Contains(coDomain)) WriteCreateDomains(*this);
    if (co.Contains(coFunction)) WriteDeclareUDFs(M, T, E, co);
    if (co.Contains(coTrigger)) WriteEmptyTriggerBodies(M, T, E, co);
    // A package the master lacks goes before the routines, views and exceptions its body may
    // use; what calls it is emptied first and gets the master's text in the later passes.
    if (packages) WriteDropPackages(*this);
    if (co.Contains(coProcedure)) WriteDropProcedures(*this);
    if (co.Contains(coTrigger)) WriteDropTriggers(M, T, E, co);
    if (co.Contains(coIndex)) WriteDropIndices(*this);
    if (co.Contains(coView)) WriteDropViews(M, T, E, co);
    if (co.Contains(coFunction)) WriteAlterUDFs(*this);
    if (co.Contains(coException)) WriteDropExceptions(M, T, E, co);
    if (co.Contains(coFunction)) WriteDropUDFs(M, T, E, co);
    if (co.Contains(coDomain)) WriteAlterDomains(*this);
    // Tables are created, altered and dropped before procedures and views are written, so those
    // are written against the final columns.
    if (co.Contains(coTable)) {
        WriteCreateTables(*this);
        WriteCreateFields(*this);
        WriteAlterTables(*this);
        WriteCreateFields(*this, true);
        WriteDropTables(*this);
        WriteAlterCollationsAfterColumns(*this);
        if (co.Contains(coDomain)) WriteAlterDomainsAfterTables(*this);
    }
    // Package headers come before the routines, views and triggers that may call a packaged
    // routine; their bodies come last, when everything they use exists.
    if (packages) {
        WriteAlterPackages(*this, TPackagePart::Header);
        WriteCreatePackages(*this, TPackagePart::Header);
    }
    if (co.Contains(coProcedure)) WriteCreateProcedures(*this);
    // Domains are dropped only after the table passes and the procedure creates.
    if (co.Contains(coDomain)) WriteDropDomains(*this);
    if (co.Contains(coView)) {
        // A view that cannot be written yet is reported; the second view pass below retries.
        try {
            // An exception here is reported without ending the comparison, so the later passes
            // still run, including the second view pass.
            WriteCreateViews(*this);
        } catch (const std::exception& e) {
            DoErrorMessage(e.what());
        } catch (...) {
            DoErrorMessage("Unknown error.");
        }
        WriteAlterViews(M, T, E, co);
    }
    if (co.Contains(coRule)) WriteCreateRules(*this);
    if (co.Contains(coIndex)) {
        WriteCreateIndices(*this);
        WriteAlterIndices(*this);
    }
    if (co.Contains(coGenerator)) WriteCreateGenerators(M, T, E, co);
    if (co.Contains(coException)) {
        WriteCreateExceptions(M, T, E, co);
        WriteAlterExceptions(M, T, E, co);
    }
    // Every constraint type except defaults is created after the indices, generators and
    // exceptions.
    if (constraints) WriteCreateConstraints(*this, AllConstraintTypesButDefault);
    if (co.Contains(coProcedure)) {
        WriteAlterProcedures(*this);
        // Defaults may call procedures: they come once the procedures have their bodies.
        if (constraints) WriteCreateConstraints(*this, DefaultConstraintsOnly);
    }
    if (co.Contains(coTrigger)) WriteCreateTriggers(M, T, E, co);
    if (co.Contains(coView)) WriteCreateViews(*this);
    if (co.Contains(coTrigger)) WriteAlterTriggers(*this);
    if (co.Contains(coGenerator)) {
        WriteAlterGenerators(M, T, E, co);
        WriteDropGenerators(M, T, E, co);
    }
    // Procedures are altered a second time, after triggers and views have been written in this
    // run.
    if (co.Contains(coProcedure)) WriteAlterProcedures(*this);
    if (type == stMSSQL) {
        WriteDropDefaults(*this);
        WriteDropRules(*this);
    }
    if (packages) {
        WriteAlterPackages(*this, TPackagePart::Body);
        WriteCreatePackages(*this, TPackagePart::Body);
    }
    if (co.Contains(coTrigger)) {
        // This group of triggers is written only after the package bodies.
        WriteCreateTriggers(M, T, E, co, TTriggerGroup::AfterPackageBodies);
        WriteAlterTriggers(*this, TTriggerGroup::AfterPackageBodies);
    }
    if (co.Contains(coTable)) {
        // Column positions are set after every table and column change.
        WriteColumnPositions(*this);
        WriteDropPublications(*this);
        WriteAlterPublications(*this);
        WriteCreatePublications(*this);
    }
    if (co.Contains(coRole)) {
        WriteCreateRoles(*this);
        WriteAlterRoles(*this);
    }
    if (type == stPostgreSQL) {
        WriteDropOperatorClasses(*this);
        WriteDropOperators(*this);
        WriteDropConversions(*this);
        WriteAlterRules(*this);
        WriteDropRules(*this);
    }
    WriteCreateEvents(*this);
    WriteAlterEvents(*this);
    WriteDropEvents(*this);
    // Schemas and collations are dropped last, mirroring their early creation.
    WriteDropSchemas(*this);
    WriteDropCollations(*this);
    // Object grants belong to the grant passes as much as role and user grants do.
    if (HasAny(co, {coGrant, coRoleGrant, coUserGrant, coObjGrant})) {
        // Grants are dropped and recreated after all other objects are in place.
        WriteDropGrants(*this);
        WriteCreateGrants(*this);
    }
    // Roles are dropped only after the grant passes.
    if (co.Contains(coRole)) WriteDropRoles(*this);
    // A new or changed DDL trigger may refuse any statement that creates, alters or drops an
    // object: it comes after all of them.
    if (co.Contains(coTrigger)) {
        WriteAlterTriggers(*this, TTriggerGroup::DDL);
        WriteCreateTriggers(M, T, E, co, TTriggerGroup::DDL);
    }
}

// ---- script header ----

void TQuarnel::WriteScriptHeader() {
    // Writes the session statements that open the script for the target's dialect. Nothing is
    // written without both object sets and an executor. Other server types get no header.
    TCustomObjs* master = GetMasterObjs();
    TCustomObjs* target = GetTargetObjs();
    TCustomSQLExec* exec = SQLExec();
    if (!master || !target || !exec) return;
    const std::string& db = ConnectionOptions.DatabaseName;
    auto add = [&](const std::string& Text, TStatementKind Kind, const std::string& ObjName = {},
                   TDbObject ObjKind = dboUnknown, TStatementAction Action = saNone) {
        exec->AddStatement(Text, Kind, ObjName, ObjKind, Action);
    };

    switch (target->ServerType()) {
    case stInterBase: {
        const TIBServerOptions& o = target->IBServerOptions;
        const std::string info = o.GetDatabaseInfoComment();
        // A comment made up only of blanks is not written.
        if (!Trim(info).empty()) exec->AddComment(info + CRLF);
        const std::string names = o.GetSetNamesStatement();
        if (!Trim(names).empty()) add(names, skSetNames, o.DBCharSet());
        // Only dialects 2 and 3 get a dialect statement.
        if (o.SQLDialect == 2 || o.SQLDialect == 3)
            add(o.GetSetDialectStatement(), skSqlDialect, std::to_string(o.SQLDialect));
        add(o.GetConnectStatement(target->ConnectionOptions), skConnect);
        // Without generated COMMIT statements, isql's AUTODDL setting commits each DDL statement
        // by itself.
        if (!o.IBCompareOptions.GenerateCOMMIT) add("SET AUTODDL ON", skSet);
        break;
    }
    case stMySQL: {
        const TMySQLServerOptions& o = target->MySQLServerOptions;
        if (!o.CharSet.empty()) add("SET CHARACTER SET " + o.CharSet, skCharSet);
        if (!o.Names.empty()) add("SET NAMES " + o.Names, skSetNames);
        if (!db.empty()) add("USE " + db, skConnect);
        break;
    }
    case stMSSQL: {
        const TMSSQLServerOptions& o = target->MSSQLServerOptions;
        if (!o.DBCharSet.empty()) add("-- Default character set: " + o.DBCharSet + CRLF, skComment);
        if (!o.Collation.empty()) add("-- Default collation: " + o.Collation + CRLF, skComment);
        if (!db.empty()) add("USE " + db, skConnect);
        // Recursive triggers are only switched on, when the master has them and the target does
        // not. They are never switched off.
        if (master->MSSQLServerOptions.MSSQLDatabaseOptions.RecursiveTriggers &&
            !o.MSSQLDatabaseOptions.RecursiveTriggers)
            add("ALTER DATABASE " + QuoteName(db) + " SET RECURSIVE_TRIGGERS ON", skStatement, db, dboDatabase,
                saAlter);
        break;
    }
    case stASE: {
        const TASEDatabaseOptions& d = target->ASEServerOptions.ASEDatabaseOptions;
        if (!d.Header.empty()) exec->AddComment("-- " + d.Header);
        if (!db.empty()) exec->AddComment("-- Database: " + db);
        if (!d.Size.empty()) exec->AddComment("-- Size    : " + d.Size);
        if (!d.Owner.empty()) exec->AddComment("-- Owner   : " + d.Owner);
        if (!d.Created.empty()) exec->AddComment("-- Created : " + d.Created);
        if (!d.Options.empty()) exec->AddComment("-- Options : " + d.Options);
        if (!d.Header.empty()) exec->AddComment(CRLF);
        if (!db.empty()) add("use " + db, skConnect);
        const auto& masterSet = master->ASEServerOptions.ASEDatabaseOptions.DBOptionSet;
        const auto& targetSet = d.DBOptionSet;
        // Each option whose setting differs is set to the master's value. For example, an option
        // that is true in the master and false in the target gives "exec master.dbo.sp_dboption
        // <db>, '<name>', True". A checkpoint follows. Nothing is written without a database name.
        if (ASECompareOptions().CompareDBOptions && masterSet != targetSet && !db.empty()) {
            for (int i = 0; i < TASEDatabaseOptions::OptionCount; ++i) {
                if (masterSet[i] == targetSet[i]) continue;
                add("exec master.dbo.sp_dboption " + db + ", '" + TASEDatabaseOptions::GetOptionName(i) + "', " +
                        (masterSet[i] ? "True" : "False"),
                    skStatement, db, dboDatabase, saAlter);
            }
            add("checkpoint", skStatement, db, dboDatabase);
        }
        break;
    }
    case stOracle: {
        const TConnectionOptions& c = ConnectionOptions;
        // The password is written only as asterisks.
        if (!c.UserName.empty()) exec->AddComment("-- CONNECT " + c.UserName + "/*****" + "@" + c.DatabaseName + ";");
        if (!c.DatabaseName.empty() && c.DatabaseName != c.HostName)
            add("ALTER SESSION SET CURRENT_SCHEMA = " + c.DatabaseName, skSet);
        break;
    }
    default:
        break;
    }
}

// Writes statements only for an InterBase target with DbCharsetCompare set and a master character
// set that differs from the target's. An empty master set becomes NONE on Firebird 3 and later,
// and Null in the system table on older versions.
void TQuarnel::WriteDatabaseCharset() {
    TCustomObjs* master = GetMasterObjs();
    TCustomObjs* target = GetTargetObjs();
    TCustomSQLExec* exec = SQLExec();
    if (!master || !target || !exec) return;
    if (target->ServerType() != stInterBase || !IBCompareOptions().DbCharsetCompare) return;
    const std::string& charset = master->IBServerOptions.DBCharSet();
    if (charset == target->IBServerOptions.DBCharSet()) return;
    const TIBSQLServerVersionType version = target->IBServerOptions.SQLServerVersion;
    auto statement = [&](const std::string& Text, TStatementKind Kind = skStatement) {
        exec->AddStatement(Text, Kind, {}, dboUnknown, saNone);
    };
    // Firebird 3 and later refuse updates of their system tables: they change the character
    // set only through ALTER DATABASE.
    if (!charset.empty()) {
        // The set branch tests AtLeast, while the empty branch below tests IsFirebird3OrLater.
        if (AtLeast(version, st_Firebird_30)) {
            statement("ALTER DATABASE SET DEFAULT CHARACTER SET " + charset);
            exec->AddComment("/* Database charset: " + charset + " */" + CRLF);
        } else {
            statement("UPDATE RDB$DATABASE SET RDB$CHARACTER_SET_NAME = " + QuotedStr(charset));
        }
        statement("SET NAMES " + charset, skCharSet);
    } else {
        if (IsFirebird3OrLater(version)) {
            statement("ALTER DATABASE SET DEFAULT CHARACTER SET NONE");
            exec->AddComment(std::string("/* Database charset: <none> */") + CRLF);
        } else {
            statement("UPDATE RDB$DATABASE SET RDB$CHARACTER_SET_NAME = Null");
        }
        statement("SET NAMES NONE", skCharSet);
    }
    // A connect statement follows SET NAMES, because isql applies the connection character set at
    // the next CONNECT.
    exec->AddConnect();
}

} // namespace qnl
