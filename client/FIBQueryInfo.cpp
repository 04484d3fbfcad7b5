// Implements what TFIBQuery tells of a prepared statement: its columns by name, index and
// origin, their table aliases, the plan, the rows the last execution touched and the main table
// of the text; see FIBQuery.h.
#include "client/FIBQuery.h"

#include "client/StrUtil.h"
#include "client/fib.h"

namespace qnl {

namespace {

constexpr size_t AliasLength = 31;
constexpr size_t AliasReplySize = 32766;
constexpr size_t PlanReplySize = 16385;
constexpr size_t RecordsReplySize = 255;

// Item codes of the statement information the server answers.
constexpr char InfoRelationAlias = 25;   // isc_info_sql_relation_alias

} // namespace

// Asks the server about the prepared statement for the single item Item and returns the raw reply
// in a zero-filled buffer of Size bytes. Callers parse it themselves: an item byte, a two-byte
// little-endian length, then the value.
std::string TFIBQuery::SqlInfo(char Item, size_t Size) {
    std::string reply(Size, '\0');
    CheckStatus(Library().isc_dsql_sql_info(ThreadStatusVector(), &FHandle, static_cast<short>(1), &Item,
                                            static_cast<short>(Size), reply.data()),
                true);
    return reply;
}

// --- Columns --------------------------------------------------------------------------------

TFIBXSQLVAR& TFIBQuery::FieldByName(const std::string& Name) {
    // Raises cecFieldNotFound when no column matches. FieldIndex does the same lookup but returns
    // -1 instead.
    TFIBXSQLVAR* field = FindField(Name);
    if (!field) RaiseClientError(cecFieldNotFound, {Name});
    return *field;
}

int TFIBQuery::FieldIndex(const std::string& Name) {
    TFIBXSQLVAR* field = FindField(Name);
    return field ? field->Index() : -1;
}

TFIBXSQLVAR& TFIBQuery::GetFieldByIndex(int Index) {
    // The message carries the index that was asked for, since a number has no name to report.
    if (Index < 0 || Index >= FFieldsArea->Count()) RaiseClientError(cecFieldNotFound, {"Field No: " + std::to_string(Index)});
    return FFieldsArea->GetVar(Index);
}

TFIBXSQLVAR* TFIBQuery::FindFieldByOrigin(const std::string& Table, const std::string& Column) {
    TFIBDatabase* db = Database();
    // Names are compared in upper case when there is no database or the database asks for it. A
    // column matches only when both its relation and its own name match, and the first match in
    // column order wins.
    const bool upper = !db || db->NeedUpperNames();
    for (int i = 0; i < FFieldsArea->Count(); ++i) {
        TFIBXSQLVAR& field = FFieldsArea->GetVar(i);
        if (IdentifierNames(Table, field.GetRelationName(), upper) && IdentifierNames(Column, field.GetSqlName(), upper))
            return &field;
    }
    return nullptr;
}

std::string TFIBQuery::GetFirstTableName() {
    // "-1" marks the name as not yet computed. After the first call the result is cached, even an
    // empty one, and is not looked up again.
    if (FFirstTableName == "-1") FFirstTableName = GetMainTableName(FParser.Text(), false);
    return FFirstTableName;
}

// --- Table aliases --------------------------------------------------------------------------

void TFIBQuery::FillTableAliases() {
    // Each column gets one empty slot. The read flag is set before any early return, so a path
    // that fills nothing still counts as done, and later calls do not ask again.
    FTableAliases.assign(static_cast<size_t>(FFieldsArea->Count()), std::string());
    FTableAliasesRead = true;
    if (FLocalStatement) {
        for (size_t i = 0; i < FTableAliases.size(); ++i)
            FTableAliases[i] = FLocalStatement->TableAlias(static_cast<int>(i)).substr(0, AliasLength);
        return;
    }
    TFIBDatabase* db = Database();
    // Only Firebird 2 or later with a live statement handle is asked for per-column aliases. Every
    // other database falls through to searching the SQL text.
    if (db->IsFirebird() && db->GetServerMajorVersion() >= 2 && FHandle) {
        const char items[] = {isc_info_sql_select, isc_info_sql_describe_vars, isc_info_sql_sqlda_seq,
                              InfoRelationAlias, isc_info_sql_describe_end};
        std::string reply(AliasReplySize, '\0');
        CheckStatus(Library().isc_dsql_sql_info(ThreadStatusVector(), &FHandle, static_cast<short>(sizeof items), items,
                                                static_cast<short>(reply.size()), reply.data()),
                    true);
        // A reply that does not open with the select and describe-vars clusters leaves every alias
        // empty.
        if (reply[0] != isc_info_sql_select || reply[1] != isc_info_sql_describe_vars) return;
        IIBClientLibrary& lib = Library();
        // Reads a two-byte length at Pos, stores it in Length, then reads a value of that many
        // bytes right after it.
        auto integer = [&](size_t Pos, size_t& Length) {
            Length = static_cast<size_t>(lib.isc_vax_integer(reply.data() + Pos, static_cast<short>(2)));
            return lib.isc_vax_integer(reply.data() + Pos + 2, static_cast<short>(Length));
        };
        size_t length = 0;
        integer(2, length);   // the column count
        // The column-count value is skipped. For example, a four-byte count read at position 2
        // puts the first item at 4 + 4 = 8.
        size_t pos = 4 + length;
        int column = -1;
        while (pos < reply.size() && reply[pos] != isc_info_end) {
            const char item = reply[pos];
            if (item == isc_info_sql_sqlda_seq) {
                // Sequence numbers start at 1, so sequence 1 selects column 0. Each item takes one
                // item byte, two length bytes and its value, hence the step of 3 + length.
                column = static_cast<int>(integer(pos + 1, length)) - 1;
                pos += 3 + length;
            } else if (item == InfoRelationAlias) {
                length = static_cast<size_t>(lib.isc_vax_integer(reply.data() + pos + 1, static_cast<short>(2)));
                std::string alias = reply.substr(pos + 3, std::min(length, AliasLength));
                if (column >= 0 && column < FFieldsArea->Count()) {
                    // A column whose alias the server sends empty falls back to its relation name.
                    if (alias.empty()) alias = FFieldsArea->GetVar(column).GetRelationName();
                    FTableAliases[static_cast<size_t>(column)] = alias;
                }
                pos += 3 + length;
            } else if (item == isc_info_sql_describe_end) {
                ++pos;
            } else {
                break;   // truncated or unknown: the rest stays empty
            }
        }
        return;
    }
    // Without server support, each alias is found by searching the expanded SQL text for the
    // column's relation. The relation is quoted first when it needs quoting, so it can match a
    // quoted name in the text.
    const std::string text = ExpandedSQLText();
    for (int i = 0; i < FFieldsArea->Count(); ++i) {
        std::string relation = FFieldsArea->GetVar(i).GetRelationName();
        if (relation.empty()) continue;
        if (NeedQuote(relation)) relation = QuoteIdentifier(relation);
        FTableAliases[static_cast<size_t>(i)] = AliasByTableName(text, relation);
    }
}

std::string TFIBQuery::GetFieldTableAlias(int Index) {
    // Preparing happens on demand, and the aliases are filled only on the first call.
    if (!FPrepared) Prepare();
    if (!FTableAliasesRead) FillTableAliases();
    // An index out of range gives an empty string rather than an error, unlike GetFieldByIndex.
    if (Index < 0 || Index >= static_cast<int>(FTableAliases.size())) return {};
    const std::string& alias = FTableAliases[static_cast<size_t>(Index)];
    return NeedQuote(alias) ? QuoteIdentifier(alias) : alias;
}

std::string TFIBQuery::GetFieldTableAliasByName(const std::string& Name) {
    if (!FPrepared) Prepare();
    TFIBXSQLVAR* field = FindField(Name);
    return field ? GetFieldTableAlias(field->Index()) : std::string();
}

// --- Plan and rows --------------------------------------------------------------------------

std::string TFIBQuery::Plan() {
    // Only these statement kinds ask the server for a plan; every other kind gets an empty string.
    switch (FSQLType) {
    case SQLSelect: case SQLInsert: case SQLUpdate: case SQLDelete: case SQLExecProcedure: case SQLSelectForUpdate:
        break;
    default:
        return {};
    }
    if (!FPrepared) return {};
    if (FLocalStatement) return "MDT ";
    const std::string reply = SqlInfo(isc_info_sql_get_plan, PlanReplySize);
    // The reply is the plan item, a two-byte length, then the plan text.
    if (reply[0] != isc_info_sql_get_plan) return {};
    const auto length =
        static_cast<size_t>(Library().isc_vax_integer(reply.data() + 1, static_cast<short>(2)));
    // The announced length is clamped to what the buffer holds. For example, an announced length
    // of 20000 in the 16385-byte buffer yields 16382 bytes.
    std::string plan = reply.substr(3, std::min(length, reply.size() - 3));
    size_t first = 0;
    // Leading NULs, tabs, line breaks and spaces are dropped; anything after the text is kept.
    while (first < plan.size() && (plan[first] == '\0' || plan[first] == '\t' || plan[first] == '\n' ||
                                   plan[first] == '\r' || plan[first] == ' '))
        ++first;
    return plan.substr(first);
}

TRecordCounts TFIBQuery::GetRecordCounts() {
    if (!FPrepared) {
        // A DDL text runs without a prepared statement and counts no rows.
        if (FParser.StatementKind() == sqkDDL) return {};
        Prepare();
    }
    if (FLocalStatement) {
        // The local executor counts nothing: what it handed over counts as selected.
        TRecordCounts counts;
        counts.Selected = FRecordCount;
        return counts;
    }
    std::string reply = SqlInfo(isc_info_sql_records, RecordsReplySize);
    // A reply that opens with isc_info_end carries no counts, so a default TRecordCounts is
    // returned.
    if (reply[0] == isc_info_end) return {};
    if (reply[0] != isc_info_sql_records) RaiseClientError(cecUnknownError);
    IIBClientLibrary& lib = Library();
    const auto announced = static_cast<size_t>(lib.isc_vax_integer(reply.data() + 1, static_cast<short>(2)));
    // When the announced block does not fit, the question is asked again with room for exactly
    // that block. For example, an announced 300 bytes leads to a 303-byte buffer.
    if (announced + 3 > reply.size()) reply = SqlInfo(isc_info_sql_records, announced + 3);
    TRecordCounts counts;
    size_t pos = 3;
    while (pos < reply.size() && reply[pos] != isc_info_end) {
        const char item = reply[pos];
        const auto length = static_cast<short>(lib.isc_vax_integer(reply.data() + pos + 1, static_cast<short>(2)));
        // Values wider than four bytes are read with isc_portable_integer; shorter ones go through
        // isc_vax_integer.
        const int64_t value = length > 4 ? lib.isc_portable_integer(reinterpret_cast<const ISC_UCHAR*>(reply.data() + pos + 3), length)
                                         : lib.isc_vax_integer(reply.data() + pos + 3, length);
        switch (item) {
        case isc_info_req_select_count: counts.Selected = value; break;
        case isc_info_req_insert_count: counts.Inserted = value; break;
        case isc_info_req_update_count: counts.Updated = value; break;
        case isc_info_req_delete_count: counts.Deleted = value; break;
        // Any sub-item other than the four counts raises cecUnknownError, ending the parse.
        default: RaiseClientError(cecUnknownError);
        }
        pos += 3 + static_cast<size_t>(length);
    }
    return counts;
}

int64_t TFIBQuery::GetRowsAffected() {
    const TRecordCounts c = GetRecordCounts();
    switch (FSQLType) {
    case SQLSelect: return c.Selected;
    // The server reports MERGE and UPDATE OR INSERT as inserts, whatever rows they update; and
    // it counts the rows a changing statement reads as selected (an UPDATE ... RETURNING that
    // changed one row reports one selected row as well). The rows changed are what counts.
    case SQLInsert:
    case SQLUpdate:
    case SQLDelete:
    case SQLExecProcedure: return c.Inserted + c.Updated + c.Deleted;
    // Every other statement kind sums all four counts.
    default: return c.Selected + c.Inserted + c.Updated + c.Deleted;
    }
}

} // namespace qnl
