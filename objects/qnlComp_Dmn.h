#pragma once
// Domains and user types of every dialect (an InterBase/Firebird, DB2 or ASA domain, a PostgreSQL
// domain or type, an MSSQL user type, alias type or XML schema collection, an Oracle object,
// VARRAY or nested-table type), the PostgreSQL conversion kind, and the comparer's passes over
// both. The InterBase/Firebird alteration of a domain both sides have changes the existing domain
// step by step (AlterDomain); a domain only the target has is dropped with what uses it.
#include "core/qnlClasses.h"
#include "core/qnlDBStructure.h"
#include "objects/qnlComp_Prc.h"
#include "objects/qnlComp_Tbl.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qnl {

class TCustomQuarnel;
class TDmnData;

// The options of a PostgreSQL CREATE TYPE: a composite type's attributes, or a base type's
// functions and storage.
class TPGTypeOptions {
public:
    explicit TPGTypeOptions(TDmnData* AOwner) : Owner(AOwner) {}

    TDmnData* Owner;
    bool IsType = false;  // CREATE TYPE / DROP TYPE instead of a domain
    std::string Input, Output, Receive, Send, Analyze;
    int32_t InternalLength = -1;  // -1: not given
    int32_t ExternalLength = -1;
    bool PassedByValue = false;
    uint8_t Alignment = 93;  // a data-type code; 0: not given ("int4" by default)
    std::string Storage = "plain";
    std::string Default;
    TDbObj* Element = nullptr;  // written through its CREATE text; not owned
    std::string Delimiter;
    TColumnNameList Attributes;  // a composite type's attributes

    // " AS (" attributes ")" for a composite type, else "(" the options that are set ")".
    std::string GetText() const;
};

class TDmnData : public TDbObj {
public:
    explicit TDmnData(TCustomObjs* AContainer);
    // The owned columns and methods go before the base: their destructors unregister from
    // objects they point to.
    ~TDmnData() override;
    std::string ClassName() const override { return "TDmnData"; }

    // The domain's type with everything a column definition has; its owner is the domain.
    std::unique_ptr<TFldData> TypeField;
    std::string BaseType;  // MSSQL: sp_addtype base type, or "XML SCHEMA COLLECTION"
    uint8_t TypeKind = 0;  // Oracle: 2 object, 3 VARRAY, 4 nested table, 5 nested table written " IS "
    int32_t VarrayLimit = 0;
    TColumnNameList Attributes;  // Oracle object attributes
    std::vector<std::unique_ptr<TMemberPrcData>> Methods;
    TColumnNameList AddedAttributes;  // Oracle attributes added by ALTER TYPE
    bool Cascade = false;
    std::string TimeStamp;
    std::string Oid;
    std::string SuperType;
    TTypeDirective Directive;
    TPGTypeOptions PGOptions{this};
    bool IsAliasType = false;  // MSSQL: CREATE TYPE ... FROM instead of sp_addtype
    // Firebird: set on a target domain by the domain pass when its alteration waits for the
    // table passes (DomainWaitsForTables); cleared when that alteration is written.
    bool AltersAfterTables = false;
    // Firebird: set on a target domain the master has too while the script leaves it as the
    // target has it: from the start of the domain pass until its alteration is written (never,
    // for a domain the script does not touch).
    bool TargetDefinition = false;

    bool IsXmlSchemaCollection() const { return BaseType == "XML SCHEMA COLLECTION"; }

    // ---- TDbObj ----
    std::string GetDisplayName() override { return Name; }
    std::string GetCreateSQL() override;
    // The CREATE with the whole definition (character set and collation whatever is compared).
    std::string GetCreateStatement() override;
    std::string GetDropSQL() override;
    void DoDrop() override;
    void DropDependents() override;
    void CreateDependencies() override;
    TObjListKind GetObjList() const override { return olDomains; }
    TDbObj* GetTypeField() const override { return TypeField.get(); }
    // For a master domain: its target's type, kept as an array.
    std::string KeptArrayType() const override;
    TDescriptionSubject GetDescriptionSubject() override;
    bool IsUserType() const override { return PGOptions.IsType; }

private:
    std::string OracleTypeText();
    std::string AttributeList(const TColumnNameList& List, bool WithMethods);
    // A routine whose parameters are typed by this domain keeps the domain from being dropped,
    // even with its body emptied: it takes the master's parameter list (with an empty body, the
    // procedure passes restore it) or, when the master lacks it, is dropped.
    void ReleaseProcedure(TDbObj& Procedure);
    bool FDropping = false;
};

// A PostgreSQL conversion between two encodings, qualified by its schema.
class TCnvData : public TDbObj {
public:
    explicit TCnvData(TCustomObjs* AContainer) : TDbObj(AContainer) { Kind = dboConversion; }
    std::string ClassName() const override { return "TCnvData"; }

    bool IsDefault = false;
    std::string SourceEncoding;
    std::string DestEncoding;
    std::string FunctionName;

    std::string GetCreateSQL() override;
    std::string GetDropSQL() override;
    TObjListKind GetObjList() const override { return olConversions; }
};

// The comparer's passes.
void WriteCreateDomains(TCustomQuarnel& Q);
// InterBase/Firebird targets alter each pair step by step (AlterDomain), PostgreSQL targets only
// the check (AlterDomainCheck); then the descriptions that differ.
void WriteAlterDomains(TCustomQuarnel& Q);
// The alterations that wait for the table passes, after the tables are dropped.
void WriteAlterDomainsAfterTables(TCustomQuarnel& Q);
// Target-only domains are dropped with what uses them; the master's views among those are
// created again right after.
void WriteDropDomains(TCustomQuarnel& Q);
void WriteCreateConversions(TCustomQuarnel& Q);
void WriteAlterConversions(TCustomQuarnel& Q);
void WriteDropConversions(TCustomQuarnel& Q);

// The columns of the target's existing tables that a domain types, each with its table.
std::vector<std::pair<TDbObj*, TFldData*>> DomainColumns(TCustomObjs& Target);

// The PostgreSQL alteration of a pair: its check constraint.
void AlterDomainCheck(TCustomQuarnel& Q, TDmnData* Master, TDmnData* Target);

// The InterBase/Firebird alteration of a pair (length or type, character set, collation, blob
// sub-type, check, default, NOT NULL), by DDL where the target's version has it and by
// system-table updates where it has not and they are allowed. AfterTables: written after the
// table passes (the columns the column pass moved off the domain no longer use it).
void AlterDomain(TCustomQuarnel& Q, TDmnData* Master, TDmnData* Target, bool AfterTables = false);
// Firebird: the domain's type is to become or stop being a blob or an array, which the columns
// typed by it stand in the way of until the table passes have dropped them or moved them to the
// master's types (and the master types no column by the domain): its whole alteration waits.
bool DomainWaitsForTables(TCustomQuarnel& Q, TDmnData& Master, TDmnData& Target);
// Firebird: the target's domains the alteration of the pair moves columns onto before the domain
// becomes NOT NULL (so that the NULLs the master lets them keep never meet it).
std::vector<TDmnData*> DomainsTakingColumnsEarly(TCustomQuarnel& Q, TDmnData& Master, TDmnData& Target);

} // namespace qnl
