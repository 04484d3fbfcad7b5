// The extended data set and the repository tables: its statements and update options from
// FIB$DATASETS_INFO (by DataSet_ID) and back, and its fields' settings from their columns and
// from FIB$FIELDS_INFO; see pFIBDataSet.h and pFIBDataInfo.h.
#include "datasets/pFIBDataInfo.h"
#include "datasets/pFIBDataSet.h"

#include "client/SqlTxtRtns.h"
#include "client/StrUtil.h"
#include "client/fib.h"
#include "client/pFIBCacheQueries.h"

#include <algorithm>
#include <memory>
#include <string>

namespace qnl {

namespace {

// F widened to Digits decimals: "#,##0." gets Digits zeros, "0.0" (one character after its
// first ".") repeats that character; any other format stays.
std::string WidenFormat(const std::string& Format, int Digits) {
    if (Format.empty() || Digits <= 0) return Format;
    // A trailing dot takes Digits zeros: with Digits 3, "#,##0." becomes "#,##0.000".
    if (Format.back() == '.') return Format + std::string(static_cast<size_t>(Digits), '0');
    const size_t dot = Format.find('.');
    // Exactly one character after the first dot is repeated Digits times: "0.0" with Digits 2
    // gives "0.00", while "#.##" has two characters after its dot and is returned unchanged.
    if (dot != std::string::npos && dot + 2 == Format.size())
        return Format.substr(0, dot + 1) + std::string(static_cast<size_t>(Digits), Format.back());
    return Format;
}

bool IsDateTimeField(TField* Field) { return dynamic_cast<TDateTimeField*>(Field) != nullptr; }

bool IsDateTimeWord(const std::string& Value) {
    const std::string word = UpperCase(Trim(Value));
    // The word is trimmed and upper-cased first, so " today " matches; the empty string is in the
    // list, so an empty default is returned as is instead of being normalized.
    for (const char* w : {"", "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_DATE", "NULL", "NOW", "TODAY", "TOMORROW",
                          "YESTERDAY"})
        if (word == w) return true;
    return false;
}

// The column default as the field's DefaultExpression; a string field also learns whether the
// default is the empty string.
std::string DefaultExpressionFor(TField* Field, const TpFIBFieldInfo& Info) {
    const std::string& value = Info.DefaultValue;
    if (dynamic_cast<TNumericField*>(Field)) {
        const char separator = FormatSettings.DecimalSeparator;
        // With another separator the dots are swapped without a numeric check: "1.5" becomes "1,5"
        // under ','.
        if (separator != '.') return ReplaceStr(value, ".", std::string(1, separator));
        // Under '.' a value that is not a number, such as an expression, gives an empty
        // DefaultExpression.
        return IsNumericStr(value) ? value : std::string();
    }
    if (IsDateTimeField(Field)) {
        if (IsDateTimeWord(value)) return Trim(value);
        // 1 for a date field, 2 for a time field, 0 for a date-time field; the date check comes
        // first.
        const int kind = dynamic_cast<TDateField*>(Field) ? 1 : dynamic_cast<TTimeField*>(Field) ? 2 : 0;
        try {
            return NormalizeDateTimeText(value, kind);
        } catch (const EConvertError&) {
            // A literal the program's date format does not read (an ISO timestamp under
            // another format) is kept as the server wrote it; the open goes on.
            return value;
        }
    }
    if (auto* boolean = dynamic_cast<TFIBBooleanField*>(Field)) {
        // A stored 1 or 0 becomes the field's own true or false text; any other value stays.
        if (value == "1") return boolean->StringTrue;
        if (value == "0") return boolean->StringFalse;
        return value;
    }
    // Both string field classes alike. An empty-string default ("DEFAULT ''") is the field's
    // flag, not an expression; a text goes in quotes, a keyword (USER, NULL) without them, as
    // the column has it.
    if (bool* emptyString = DefaultIsEmptyStringOf(Field)) {
        *emptyString = Info.DefaultIsEmptyString;
        if (value.empty() || value.front() == '\'') return value;   // a text kept in its quotes
        // A kept leading quote is what DoOnNewRecord later reads as a text default, stripping the
        // quotes and undoubling inner ones.
        return IsTextDefaultKeyword(value) ? Trim(value) : SQLQuoted(value);
    }
    return value;
}

} // namespace

// ---- The data set ----

void TpFIBDataSet::SetDataSet_ID(int32_t Value) {
    // Assigning the current ID returns before the closed-state check and ClearPrepared, so it
    // changes nothing.
    if (Value == FDataSet_ID) return;
    CheckDataSetClosed(" change DataSetID ");
    FDataSet_ID = Value;
    ClearPrepared();
    // A nonzero ID switches repository use on; setting the ID back to 0 leaves psApplyRepositary
    // as it was.
    if (Value != 0) SetPrepareOptions(PrepareOptions() | SetOf<TpPrepareOptions>(psApplyRepositary));
}

void TpFIBDataSet::Prepare() {
    ResolveDatabaseAndTransaction();
    // FAppliedRepositoryID makes the repository statements apply once per ID, so a later Prepare
    // with the same ID keeps any edits made since.
    if (InSet(PrepareOptions(), psApplyRepositary) && FDataSet_ID != 0 && FDataSet_ID != FAppliedRepositoryID) {
        // Read before ApplyDataSetInfo, which may replace the select text and load other
        // conditions, so applied conditions are applied again afterwards.
        const bool conditionsApplied = Conditions().Applied();
        DataSetInfoCache().ApplyDataSetInfo(*this);
        FAppliedRepositoryID = FDataSet_ID;
        if (conditionsApplied) Conditions().Apply();
    }
    // The base preparation runs last, on the statements just taken from the repository.
    TFIBDataSet::Prepare();
}

// Unlike Prepare, this applies whatever the prepare options and FAppliedRepositoryID say.
void TpFIBDataSet::ApplyRepositoryInfo() { DataSetInfoCache().ApplyDataSetInfo(*this); }

void TpFIBDataSet::SetPrepareOptions(TpPrepareOptions Value) {
    // Computed before the base setter changes the options; only the off-to-on change on an open
    // data set reapplies the field settings.
    const bool switchedOn = InSet(Value, psApplyRepositary) && !InSet(PrepareOptions(), psApplyRepositary);
    TFIBDataSet::SetPrepareOptions(Value);
    if (switchedOn && Active()) ApplyFieldsInfo();
}

void TpFIBDataSet::InternalOpen() {
    TFIBDataSet::InternalOpen();
    // Field settings need the open cursor's fields, so they follow the base open.
    if (IsCursorOpen()) ApplyFieldsInfo();
}

// Walks every field: default formats first, then read-only, character set, default expression and
// required flag from the table information cache, then repository display settings; container
// hooks and the event come last and can override.
void TpFIBDataSet::ApplyFieldsInfo() {
    TFIBDatabase* db = Database();
    if (!db) return;
    TAutoUpdateOptions& au = AutoUpdateOptions();
    const TpPrepareOptions po = PrepareOptions();
    std::string updateTable, updateAlias;
    if (au.AutoReWriteSqls) {
        updateTable = au.GetQuotedTableName();
        updateAlias = au.GetQuotedTableAlias();
    } else {
        // Without rewritten statements the alias stays empty and the update table is the first one
        // of the update statement, or of the insert statement when the update statement is blank.
        updateTable = (HasNonBlankLine(UpdateSQL()) ? UpdateQuery() : InsertQuery()).GetFirstTableName();
    }
    // Field repository use needs both the prepare option and the database's urFieldsInfo bit.
    const bool useRepo = InSet(po, psApplyRepositary) && (db->UseRepositories & (1u << urFieldsInfo)) != 0;
    const bool readOnlyRule = InSet(po, pfSetReadOnlyFields);
    const bool anyRule = InSet(po, pfSetRequiredFields) || readOnlyRule || InSet(po, pfImportDefaultValues) ||
                         InSet(po, psUseBooleanField) || useRepo;
    const bool dialect1 = db->SQLDialect() < 3;
    for (int i = 0; i < FieldCount(); ++i) {
        TField* field = Fields()[i];
        const bool dataField = field->FieldKind() == fkData;
        // Formats from DefaultFormats.
        if (InSet(Options(), poAutoFormatFields)) {
            if (auto* numeric = dynamic_cast<TNumericField*>(field)) {
                int digits = 0;
                // A non-currency BCD field widens to its Size; another numeric data field to its
                // negative scale, so NUMERIC(15,2) with scale -2 gives 2 digits. A currency field
                // gets 0 and keeps its formats.
                if (auto* bcd = dynamic_cast<TBCDField*>(field))
                    digits = !bcd->IsCurrency && bcd->Size() >= 1 ? bcd->Size() : 0;
                else if (dataField && GetFieldScale(field) < 0)
                    digits = -GetFieldScale(field);
                if (digits > 0) {
                    // Only empty formats are filled, so formats set on the field stay.
                    if (numeric->DisplayFormat.empty())
                        numeric->DisplayFormat = WidenFormat(FDefaultFormats.NumericDisplayFormat, digits);
                    if (numeric->EditFormat.empty())
                        numeric->EditFormat = WidenFormat(FDefaultFormats.NumericEditFormat, digits);
                }
            } else if (auto* dt = dynamic_cast<TDateTimeField*>(field); dt && dt->DisplayFormat.empty()) {
                dt->DisplayFormat = dynamic_cast<TDateField*>(field)   ? FDefaultFormats.DisplayFormatDate
                                    : dynamic_cast<TTimeField*>(field) ? FDefaultFormats.DisplayFormatTime
                                                                       : FDefaultFormats.DateTimeDisplayFormat;
            }
        }
        auto* memo = dynamic_cast<TFIBMemoField*>(field);
        // With no rule in force a field gets no table information, except a memo field under
        // psSupportUnicodeBlobs, which still needs its character set.
        if (!anyRule && !(memo && InSet(po, psSupportUnicodeBlobs))) continue;
        // Information kept under the table name "ALIAS" for the field's name; when found it
        // overrides the column's for the computed, required and repository steps below.
        TpFIBFieldInfo* aliasInfo = TableInfoCache().GetFieldInfo(db, "ALIAS", useRepo, field->FieldName());
        const std::string originTable = dataField ? GetRelationName(field) : std::string();
        const std::string originColumn = dataField ? GetSqlName(field) : std::string();
        // The rule only tightens: a field already read-only is left as it is.
        if (dataField && !field->ReadOnly() && readOnlyRule) {
            if (au.AutoReWriteSqls) {
                // The origin is quoted like the update table name so the two compare; a field of a
                // joined table thus becomes read-only.
                std::string origin = dialect1 ? UpperCase(Trim(originTable))
                                     : NeedQuote(originTable) ? QuoteIdentifier(originTable)
                                                              : originTable;
                field->SetReadOnly(!EqualStr(origin, updateTable, false));
                // With an alias, a second copy of the update table in a self-join differs by alias
                // and becomes read-only too.
                if (!field->ReadOnly() && au.HasAlias())
                    field->SetReadOnly(!SameIdentifiers(GetFieldTableAlias(field), updateAlias));
            } else if (!(CachedUpdates() && OnUpdateRecord)) {
                // A plain comparison of the unquoted names.
                field->SetReadOnly(originTable != updateTable);
            }
        }
        TpFIBFieldInfo* info = nullptr;
        if (!originTable.empty() && !originColumn.empty())
            info = TableInfoCache().GetFieldInfo(db, originTable, useRepo, originColumn);
        if (!info) info = aliasInfo;
        if (!info) continue;
        // Character set and default expression come from the column's information when it exists,
        // before the alias information replaces it.
        if (memo && (InSet(po, psSupportUnicodeBlobs) || db->NeedUnicodeFieldTranslation())) memo->CharSetID = info->CharSetID;
        if (InSet(po, pfImportDefaultValues)) field->DefaultExpression = DefaultExpressionFor(field, *info);
        if (aliasInfo) info = aliasInfo;
        if (dataField) {
            if (!field->ReadOnly() && readOnlyRule && !InSet(po, psCanEditComputedFields))
                field->SetReadOnly(info->IsComputed);
            if (InSet(po, pfSetRequiredFields))
                field->SetRequired((GetFieldXSQLVar(field).sqltype & 1) == 0 && IsBlankStr(info->DefaultValue) &&
                                   !info->Triggered);
        }
        if (!InSet(po, psApplyRepositary)) continue;
        if (info->HasRepositoryInfo) {
            if (info->DisplayWidth != 0) field->DisplayWidth = info->DisplayWidth;
            if (!info->DisplayLabel.empty()) field->SetDisplayLabel(info->DisplayLabel);
            // Visible is always copied from repository information, while width, label and formats
            // are copied only when set.
            field->Visible = info->Visible;
            if (auto* numeric = dynamic_cast<TNumericField*>(field)) {
                if (!info->DisplayFormat.empty()) numeric->DisplayFormat = info->DisplayFormat;
                if (!info->EditFormat.empty()) numeric->EditFormat = info->EditFormat;
            } else if (auto* dt = dynamic_cast<TDateTimeField*>(field); dt && !info->DisplayFormat.empty()) {
                dt->DisplayFormat = info->DisplayFormat;
            }
        }
        TDataSetsContainer* global = TDataSetsContainer::GlobalContainer();
        // The global container is skipped when it is the data set's own, so no hook runs twice.
        if (global && global != Container()) global->ApplyFieldRepository(this, field, info);
        if (Container()) Container()->ApplyFieldRepository(this, field, info);
        if (OnApplyFieldRepository) OnApplyFieldRepository(this, field, info);
    }
}

// ---- FIB$DATASETS_INFO ----

bool SaveDataSetInfo(TFIBCustomDataSet& DataSet, TpDataSetInfo* Info, const std::string& Description) {
    // With Info, fills it from the data set's repository row; without, writes the data set's
    // statements and update options into that row, creating it. Both run in a private transaction
    // committed at the end; any other data set class returns true untouched.
    auto* ds = dynamic_cast<TpFIBDataSet*>(&DataSet);
    if (!ds) return true;
    const int32_t id = ds->DataSet_ID();
    if (id == 0) throw Exception(ds->Name() + SFIBDataSetIDPositive);
    TFIBDatabase* db = ds->Database();
    if (!db) throw Exception(SFIBDatabaseNotAssigned);
    if ((db->UseRepositories & (1u << urDataSetInfo)) == 0) throw Exception(SFIBDataSetsInfoNotUsed);
    if (!RepositoryTableExists(db, 2)) throw Exception(SFIBNoDataSetsInfoTable);
    TFIBTransaction transaction;
    transaction.SetDefaultDatabase(db);
    transaction.StartTransaction();
    // Guarded gets the work and, second, a rollback of the private transaction if it is still
    // active.
    Guarded(
        [&] {
            if (Info) {
                Info->ReadFromRepository(transaction, id);
            } else {
                const std::string key = std::to_string(id);
                TpFIBDataSet work;
                work.SetDatabase(db);
                work.SetTransaction(&transaction);
                work.SetUpdateTransaction(&transaction);
                // The texts are read back as stored, blanks at their end included.
                work.SetOptions(work.Options() & ~SetOf<TpFIBDsOptions>(poTrimCharFields));
                work.SetSelectSQL("SELECT * FROM FIB$DATASETS_INFO WHERE DS_ID=" + key);
                // A new row holds only its ID and the update-only-modified flag; the Edit below
                // fills the rest.
                work.InsertSQL().SetText("INSERT INTO FIB$DATASETS_INFO (DS_ID,UPDATE_ONLY_MODIFIED_FIELDS) VALUES(" + key +
                                         ",1)");
                work.UpdateSQL().SetText(
                    "UPDATE FIB$DATASETS_INFO SET SELECT_SQL=?SELECT_SQL,DESCRIPTION=?DESCRIPTION,UPDATE_SQL=?UPDATE_SQL,"
                    "INSERT_SQL=?INSERT_SQL,DELETE_SQL=?DELETE_SQL,REFRESH_SQL=?REFRESH_SQL,NAME_GENERATOR=?NAME_GENERATOR,"
                    "KEY_FIELD=?KEY_FIELD, UPDATE_TABLE_NAME=?UPDATE_TABLE_NAME, "
                    "UPDATE_ONLY_MODIFIED_FIELDS=?UPDATE_ONLY_MODIFIED_FIELDS, CONDITIONS=?CONDITIONS WHERE DS_ID=" +
                    key);
                try {
                    // Preparing the update statement first shows an older table layout; after the
                    // upgrade is committed the new columns are seen in a fresh transaction, and a
                    // second failure propagates.
                    work.UpdateQuery().Prepare();
                } catch (const std::exception&) {
                    // A table of the older layout gets its newer columns.
                    UpgradeDataSetsInfoTable(&transaction);
                    transaction.Commit();
                    transaction.StartTransaction();
                    work.UpdateQuery().Prepare();
                }
                work.Open();
                // A missing row is inserted and read again; still none raises
                // SFIBErrorInsertingInfo.
                if (work.Eof()) {
                    work.InsertQuery().ExecQuery();
                    work.Close();
                    work.Open();
                    if (work.Eof()) throw Exception(SFIBErrorInsertingInfo);
                }
                const std::string description =
                    Description.empty() ? work.FieldByName("DESCRIPTION")->AsString() : Description;
                const TAutoUpdateOptions& au = ds->AutoUpdateOptions();
                // A field cuts a text to its column; saved information must be whole, so a text
                // the column cannot hold is refused with its column's name and nothing is stored.
                auto setText = [&](const char* Column, const std::string& Value) {
                    TField* field = work.FieldByName(Column);
                    field->SetAsString(Value);
                    // Blob columns are not checked. A text that reads back differently, such as
                    // 300 characters in a VARCHAR(255), raises inside the transaction.
                    if (!field->IsBlob() && field->AsString() != Value)
                        throw Exception("Can't save the information of " + ds->Name() + ": the text for " +
                                        std::string(Column) + " does not fit FIB$DATASETS_INFO." + Column + " (VARCHAR(" +
                                        std::to_string(field->Size()) + "))");
                };
                work.Edit();
                setText("SELECT_SQL", ds->SelectSQL().Text());
                setText("INSERT_SQL", ds->InsertSQL().Text());
                setText("DELETE_SQL", ds->DeleteSQL().Text());
                setText("UPDATE_SQL", ds->UpdateSQL().Text());
                setText("REFRESH_SQL", ds->RefreshSQL().Text());
                setText("KEY_FIELD", au.KeyFields());
                setText("NAME_GENERATOR", au.GeneratorName);
                setText("DESCRIPTION", description);
                setText("UPDATE_TABLE_NAME", au.UpdateTableName());
                work.FieldByName("UPDATE_ONLY_MODIFIED_FIELDS")->SetAsInteger(au.UpdateOnlyModifiedFields() ? 1 : 0);
                setText("CONDITIONS", ds->Conditions().SaveConditionsToText());
                work.Post();
                work.Close();
            }
            transaction.Commit();
        },
        [&] {
            if (transaction.Active()) transaction.Rollback();
        });
    return true;
}

int32_t TpDataSetInfoCollect::ReadDataSetVersion(TpFIBDataSet& DataSet) {
    TFIBTransaction* tr = DataSet.Transaction();
    if (!tr) RaiseClientError(cecTransactionNotAssigned, {ComponentFullName(&DataSet)});
    auto read = [&] {
        // The pooled statement is returned through FreeQueryForUse even when the read raises.
        const std::unique_ptr<TFIBQuery, decltype(&FreeQueryForUse)> q(
            GetQueryForUse(tr, "SELECT FIB$VERSION FROM FIB$DATASETS_INFO WHERE DS_ID=:DS_ID"), &FreeQueryForUse);
        if (!q) throw Exception("No pooled statement for FIB$DATASETS_INFO");
        q->SetOptions(SetOf<TpFIBQueryOptions>(qoStartTransaction));
        q->ParamByName("DS_ID").SetAsInteger(DataSet.DataSet_ID());
        q->ExecQuery();
        // No row, or a NULL version, counts as version 0.
        const int32_t version = q->Eof() || q->Fields()[0].GetIsNull() ? 0 : q->Fields()[0].GetAsInteger();
        q->Close();
        return version;
    };
    try {
        return read();
    } catch (const EFIBError&) {
        // The older layout has no version column: it gets the newer columns, in a transaction of
        // its own (the data set's may hold the user's work), as the table information does. A
        // database without the table is not given anything.
        if (!RepositoryTableExists(DataSet.Database(), 2)) throw;
    }
    try {
        TFIBTransaction upgrade;
        upgrade.SetDefaultDatabase(DataSet.Database());
        UpgradeDataSetsInfoTable(&upgrade);
        upgrade.Commit();
        // After the upgrade the version is read again; a failure of the upgrade or of this read
        // gives 0.
        return read();
    } catch (const EFIBError&) {
        // A user who may not change the table: every row of the older layout is version 0.
        return 0;
    }
}

TpDataSetInfo* TpDataSetInfoCollect::GetInfo(TpFIBDataSet& DataSet) {
    TFIBDatabase* db = DataSet.Database();
    const int32_t id = DataSet.DataSet_ID();
    // No database or ID 0 means no repository information.
    if (!db || id == 0) return nullptr;
    std::lock_guard lock(FLock);
    TpDataSetInfo* info = FindInfo(id, db->DBName());
    // An entry flagged NeedsCheck is compared with the server's version once: cached 3 against
    // stored 4 drops it and reloads it below; a match clears the flag so later calls skip the
    // query.
    if (info && info->NeedsCheck && ValidateOnUse) {
        if (ReadDataSetVersion(DataSet) != info->FIBVersion) {
            std::erase_if(FInfos, [&](const auto& e) { return e.second.get() == info; });
            info = nullptr;
        } else {
            info->NeedsCheck = false;
        }
    }
    if (info) return info;
    // Entries are keyed by ID and database name, so an empty name cannot be cached.
    if (db->DBName().empty())
        throw Exception(SFIBCantGetInfo + std::to_string(id) + "\r\n" + SFIBDatabaseNotAssigned);
    auto fresh = std::make_unique<TpDataSetInfo>();
    fresh->DBName = db->DBName();
    // Given Info, SaveDataSetInfo reads the row into it instead of writing.
    SaveDataSetInfo(DataSet, fresh.get());
    // The cache takes ownership and returns the stored entry.
    return AddInfo(id, std::move(fresh));
}

void TpDataSetInfoCollect::RemoveInfo(TpFIBDataSet& DataSet) {
    if (!DataSet.Database()) return;
    std::lock_guard lock(FLock);
    const std::string& name = DataSet.Database()->DBName();
    // Only the entry for this ID on this database is removed; the same ID on another database
    // stays.
    const auto found = std::find_if(FInfos.begin(), FInfos.end(), [&](const auto& e) {
        return e.first == DataSet.DataSet_ID() && e.second->DBName == name;
    });
    if (found != FInfos.end()) FInfos.erase(found);
}

void TpDataSetInfoCollect::ApplyDataSetInfo(TpFIBDataSet& DataSet) {
    std::lock_guard lock(FLock);
    TpDataSetInfo* info = GetInfo(DataSet);
    if (!info) return;
    auto take = [](THookedStringList& Target, const TStringList& Source) {
        // An empty repository statement leaves the data set's own, and the same text is not
        // assigned again.
        if (Source.Count() > 0 && Target.Text() != Source.Text()) Target.SetText(Source.Text());
    };
    if (info->SelectSQL.Count() > 0 && DataSet.SelectSQL().Text() != info->SelectSQL.Text()) {
        // Conditions applied to the text keep the text they were applied to.
        const TConditions& conditions = DataSet.Conditions();
        if (!(conditions.Applied() && conditions.SavedSQL() == info->SelectSQL.Text()))
            DataSet.SetSelectSQL(info->SelectSQL.Text());
    }
    take(DataSet.InsertSQL(), info->InsertSQL);
    take(DataSet.UpdateSQL(), info->UpdateSQL);
    take(DataSet.DeleteSQL(), info->DeleteSQL);
    take(DataSet.RefreshSQL(), info->RefreshSQL);
    TAutoUpdateOptions& au = DataSet.AutoUpdateOptions();
    // Unlike the statements, these options are always overwritten, with empty values too; the
    // generator is selected only when both key field and generator name are stored.
    au.SetSelectGenID(!info->KeyField.empty() && !info->NameGenerator.empty());
    au.SetKeyFields(info->KeyField);
    au.GeneratorName = info->NameGenerator;
    au.SetUpdateOnlyModifiedFields(info->UpdateOnlyModifiedFields);
    au.SetUpdateTableName(info->UpdateTableName);
    DataSet.Conditions().LoadConditionsFromText(info->Conditions);
    DataSet.Description = info->Description;
}

} // namespace qnl
