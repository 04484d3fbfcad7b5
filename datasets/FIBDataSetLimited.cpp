// The data set's limited cache model: a window of at most BufferChunks consecutive rows of the
// SelectSQL order, the keyset statements that fetch the rows after and before it, bookmarks
// found again by their keys, and the locate by SELECT; see FIBDataSet.h.
//
// Position p of the order lives in ring slot p mod BufferChunks, so moving the window
// overwrites the slot of the row that leaves it and copies nothing. The statements compare
// every ORDER BY field with the edge row's value; a nullable field is compared as the pair
// (null rank, value), the rank placing NULL where the server's order puts it, so NULLs and
// ties at the window's edges are neither skipped nor read twice whatever the column's type.
//
// The order is completed until it gives every row a place of its own (the selected primary
// keys, or the row's RDB$DB_KEY carried as a hidden last column). Text under a collation may
// hold values that compare equal ('a' = 'A' under UNICODE_CI) while the server's ORDER BY still
// puts them apart (it sorts by the full collation key), so no condition on such a column can say
// which of them come after the edge row. Such a column is compared by its class of equal values
// instead: the statement returns the edge row's class from its first row in the server's order,
// and the rows up to the edge row itself are read past. The classes are whole runs of that
// order, and a class compares below or above another as the order places it. A column that
// the catalogue shows compared by its bytes (NONE, OCTETS, a character set's own collation)
// has no such values and is compared as it is.
#include "datasets/FIBDataSet.h"

#include "client/SqlTxtRtns.h"
#include "client/StdFuncs.h"
#include "client/StrUtil.h"
#include "client/fib.h"
#include "client/pFIBCacheQueries.h"
#include "datasets/pFIBDataInfo.h"
#include "platform/DateTime.h"
#include "platform/VariantConv.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <optional>

namespace qnl {

namespace {

constexpr int LastWindowStart = 1073741822;   // InternalLast fills the window downwards from here

// The parameters of the window statements: the edge row's order keys and the bookmark's keys.
// Numbered, so that no field name (one with a double quote in it) has to be a parameter name.
std::string OrderParam(size_t Index) { return "FIB$ORDER_" + std::to_string(Index); }
std::string LocateParam(size_t Index) { return "FIB$LOCATE_" + std::to_string(Index); }
std::string KeyParam(size_t Index) { return "FIB$KEY_" + std::to_string(Index); }

// The statements the window reads through start the read transaction as the select does: kept
// open over a commit or rollback of its only transaction, the data set reads again in the next.
void StartLikeTheSelect(TFIBQuery& Query, const TFIBQuery& Select) {
    const TpFIBQueryOptions start = SetOf<TpFIBQueryOptions>(qoStartTransaction);
    Query.SetOptions(InSet(Select.Options(), qoStartTransaction) ? (Query.Options() | start) : (Query.Options() & ~start));
}

// The column a field reads, as the statements name it: "alias"."column" (the table when the
// SELECT gives no alias).
std::string ColumnOf(TFIBCustomDataSet& DS, TField* Field) {
    std::string table = DS.GetFieldTableAlias(Field);
    if (table.empty()) table = DS.GetRelationName(Field);
    return FormatFullFieldName(table, DS.GetSqlName(Field));
}

// Whether the server orders and compares the text column Field reads by its bytes (blanks at
// the end aside): a column of NONE or OCTETS, or under its character set's own collation (id 0,
// whatever the set's default collation has become since). Then "greater" and "equal" agree
// with the ORDER BY and the column needs no class. An expression, or a column the catalogue
// does not name, is taken to be under any collation.
bool ComparesByBytes(TFIBCustomDataSet& DS, TField* Field) {
    const std::string relation = DS.GetRelationName(Field), column = DS.GetSqlName(Field);
    if (relation.empty() || column.empty() || !DS.Transaction() || !DS.Transaction()->Active()) return false;
    TFIBQuery* q = GetQueryForUse(DS.Transaction(),
                                  "SELECT COALESCE(F.RDB$CHARACTER_SET_ID, 0), COALESCE(R.RDB$COLLATION_ID, F.RDB$COLLATION_ID, 0) "
                                  "FROM RDB$RELATION_FIELDS R JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = R.RDB$FIELD_SOURCE "
                                  "WHERE R.RDB$RELATION_NAME = ?RN AND R.RDB$FIELD_NAME = ?FN");
    if (!q) return false;
    struct TRelease {
        TFIBQuery* Query;
        ~TRelease() { FreeQueryForUse(Query); }
    } release{q};
    q->ParamByName("RN").SetAsString(relation);
    q->ParamByName("FN").SetAsString(column);
    q->ExecQuery();
    if (q->Eof()) return false;
    const int charSet = q->Fields()[0].GetAsInteger(), collation = q->Fields()[1].GetAsInteger();
    return charSet == 0 || charSet == 1 || collation == 0;
}

// A name as the catalogue holds it: a quoted one without its quotes (a doubled quote inside
// stands for one), another as written.
std::string CatalogueNameOf(const std::string& Name) {
    if (Name.size() < 2 || Name.front() != '"' || Name.back() != '"') return Name;
    return ReplaceStr(Name.substr(1, Name.size() - 2), "\"\"", "\"");
}

// One key of the order as the window statements compare it.
struct TKeySql {
    std::string Column;   // the expression on the row's side
    std::string Param;    // the edge row's side
    bool Ascending = true;
    bool NullSafe = false;   // equality that holds for two NULLs
    bool Classed = false;
};

std::string Equal(const TKeySql& K) {
    return K.NullSafe ? "(" + K.Column + " IS NOT DISTINCT FROM " + K.Param + ")" : "(" + K.Column + " = " + K.Param + ")";
}

// Rows after (Forward) or before the edge row in the order of Keys: the key at i differs in
// the direction asked and all keys before it are equal. A Classed key takes the edge's whole
// class of equal values, whatever the keys after it hold.
std::string OrderCondition(const std::vector<TKeySql>& Keys, bool Forward) {
    std::string condition;
    for (size_t i = Keys.size(); i-- > 0;) {
        const TKeySql& k = Keys[i];
        const char* op = (k.Ascending == Forward) ? " > " : " < ";
        const std::string step = "(" + k.Column + op + k.Param + ")";
        if (k.Classed) condition = step + " or " + Equal(k);
        else condition = condition.empty() ? step : "((" + condition + ") and " + Equal(k) + ") or " + step;
    }
    return condition;
}

// Text with Column added to the main select list; a lone "*" becomes Qualifier.* first, as
// Firebird takes no other column beside it.
std::string WithHiddenColumn(const std::string& Text, const std::string& Column, const std::string& Qualifier) {
    TSQLParser parser(Text);
    int fromPos = 0, endPos = 0;
    parser.GetFromClausePos(fromPos, endPos);
    if (fromPos <= 0) return Text;
    std::string head = Text.substr(0, static_cast<size_t>(fromPos - 1));
    size_t last = head.find_last_not_of(" \t\r\n");
    while (last != std::string::npos && last > 0 && head[last] == '/' && head[last - 1] == '*') {
        const size_t open = head.rfind("/*", last - 1);
        if (open == std::string::npos) break;
        last = open == 0 ? std::string::npos : head.find_last_not_of(" \t\r\n", open - 1);
    }
    if (last != std::string::npos && head[last] == '*') {
        const size_t before = last == 0 ? std::string::npos : head.find_last_not_of(" \t\r\n", last - 1);
        if (before == std::string::npos || head[before] != '.') head.replace(last, 1, Qualifier + ".*");
    }
    return head + ", " + Column + " " + Text.substr(static_cast<size_t>(fromPos - 1));
}

} // namespace

std::vector<std::string> TopLevelWords(const std::string& Text) {
    const std::string text = StripComments(Text);
    std::vector<std::string> words;
    int depth = 0;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '\'' || c == '"') {
            const size_t close = text.find(c, i + 1);
            if (close == std::string::npos) break;
            i = close + 1;   // a doubled quote reads as two strings side by side
        } else if (c == '(' || c == ')') {
            depth += c == '(' ? 1 : -1;
            ++i;
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$') {
            const size_t start = i;
            while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_' || text[i] == '$')) ++i;
            if (depth == 0) words.push_back(FastUpperCase(std::string_view(text).substr(start, i - start)));
        } else {
            ++i;
        }
    }
    return words;
}

bool HasWord(const std::vector<std::string>& Words, const char* Word) {
    return std::find(Words.begin(), Words.end(), Word) != Words.end();
}

// SELECT DISTINCT, not the IS [NOT] DISTINCT FROM of a condition.
static bool SelectsDistinct(const std::vector<std::string>& Words) {
    for (size_t i = 0; i < Words.size(); ++i)
        if (Words[i] == "DISTINCT" && (i == 0 || (Words[i - 1] != "IS" && Words[i - 1] != "NOT"))) return true;
    return false;
}

bool OneRowPerTableRow(const std::vector<std::string>& Words) {
    return !SelectsDistinct(Words) && !HasWord(Words, "GROUP") && !HasWord(Words, "HAVING") && !HasWord(Words, "UNION");
}

// ---- The window statements ----

void TFIBCustomDataSet::CompleteOrder() {
    FTieBreaker.clear();
    FRowKey.clear();
    FIdentityFields.clear();
    if (!IsSorted()) return;
    auto sorted = [&](TField* Field) {
        for (int i = FSortFields.LowBound(1); i <= FSortFields.HighBound(1); ++i)
            if (VarToStr(FSortFields.GetElement({i, 0})) == Field->FieldName()) return true;
        return false;
    };
    auto refuse = [&] {
        RaiseClientErrorMsg("%s:Can't use limited cache: rows equal in every ORDER BY field have no order of their own. "
                            "Select the primary key of every table the SELECT reads",
                            {FullName()});
    };
    TStringList entries;
    GetSelectTableNames(FSelectQuery->ExpandedSQLText(), entries, true, true);
    if (entries.Count() == 0) refuse();
    struct TEntry {
        std::string Table;   // as written
        std::string Alias;   // as written, empty when none
    };
    std::vector<TEntry> from;
    for (int i = 0; i < entries.Count(); ++i) {
        // A procedure or a derived table has no key the data set can know.
        if (entries[i].find('(') != std::string::npos) refuse();
        const int aliasPos = TableAliasPos(entries[i]);
        from.push_back({aliasPos != 0 ? ExtractTableName(entries[i], aliasPos) : Trim(entries[i]),
                        ExtractTableAlias(entries[i], aliasPos)});
    }
    // Each must be a table or a view of the catalogue: a derived table's alias is none.
    for (const TEntry& entry : from) {
        TpFIBTableInfo* info = TableInfoCache().GetTableInfo(Database(), CatalogueNameOf(entry.Table), false);
        if (!info || info->FieldCount() == 0) refuse();
    }
    // A row key the data set shows tells the rows of its one table apart by itself.
    if (from.size() == 1)
        for (TField* f : Fields())
            if (f->FieldKind() == fkData && IsDBKeyField(f)) FIdentityFields = {f};
    bool complete = !FIdentityFields.empty();
    // Otherwise each table's primary key, when every column of it is selected.
    for (size_t e = 0; !complete && e < from.size(); ++e) {
        const std::string relation = CatalogueNameOf(from[e].Table);
        const std::string alias = CatalogueNameOf(from[e].Alias.empty() ? from[e].Table : from[e].Alias);
        TpFIBTableInfo* info = TableInfoCache().GetTableInfo(Database(), relation, false);
        const std::string keys = info ? Trim(info->GetPrimaryKeys(Database())) : std::string();
        if (keys.empty() || keys == "@FIB_DEFERRED") break;
        bool found = true;
        for (size_t start = 0; found && start <= keys.size();) {
            size_t end = keys.find(';', start);
            if (end == std::string::npos) end = keys.size();
            const std::string column = keys.substr(start, end - start);
            start = end + 1;
            TField* key = nullptr;
            for (TField* f : Fields())
                if (f->FieldKind() == fkData && GetRelationName(f) == relation && GetSqlName(f) == column &&
                    (from.size() == 1 || GetFieldTableAlias(f) == alias))
                    key = f;
            if (key) FIdentityFields.push_back(key);
            else found = false;
        }
        if (!found) break;
        if (e + 1 == from.size()) complete = true;
    }
    if (!complete) {
        const std::vector<std::string> words = TopLevelWords(FSelectQuery->ExpandedSQLText());
        // Rows of a SELECT DISTINCT differ in some field: ordered by every field, no two tie.
        if (SelectsDistinct(words) && !HasWord(words, "UNION")) {
            FIdentityFields.clear();
            bool whole = true;
            for (TField* f : Fields()) {
                if (f->FieldKind() != fkData) continue;
                whole = whole && sorted(f);
                FIdentityFields.push_back(f);
            }
            if (whole) return;
            refuse();
        }
        // One table whose key is not shown: its rows carry their RDB$DB_KEY (unless a row of
        // the result stands for several of the table).
        if (from.size() != 1 || !OneRowPerTableRow(words)) refuse();
        FIdentityFields.clear();
        FRowKeyTable = CatalogueNameOf(from[0].Table);
        FRowKey = (from[0].Alias.empty() ? from[0].Table : from[0].Alias) + ".RDB$DB_KEY";
        FTieBreaker = ", " + FRowKey;
        return;
    }
    std::vector<TField*> added;
    for (TField* f : FIdentityFields) {
        if (!sorted(f) && std::find(added.begin(), added.end(), f) == added.end()) added.push_back(f);
    }
    if (added.empty()) return;
    const int low = FSortFields.LowBound(1);
    const int rows = FSortFields.HighBound(1) - low + 1;
    Variant fields = Variant::CreateArray({{0, rows + static_cast<int>(added.size())}, {0, 3}}, varVariant);
    for (int i = 0; i < rows; ++i)
        for (int c = 0; c < 3; ++c) fields.PutElement({i, c}, FSortFields.GetElement({low + i, c}));
    for (size_t k = 0; k < added.size(); ++k) {
        TField* f = added[k];
        FTieBreaker += ", " + ColumnOf(*this, f);
        const int row = rows + static_cast<int>(k);
        fields.PutElement({row, 0}, Variant(f->FieldName()));
        fields.PutElement({row, 1}, Variant(true));
        fields.PutElement({row, 2}, Variant(true));
    }
    FSortFields = fields;
}

TFIBQuery& TFIBCustomDataSet::FirstRowsQuery() { return FTieBreaker.empty() ? *FSelectQuery : *FSelectFirstQuery; }

void TFIBCustomDataSet::PrepareLimitedCacheQueries() {
    if (!IsSorted()) {
        // Open settles the bookmark before the window: without key fields the bookmark stands on
        // the ORDER BY too, and raises its own message.
        if (FAutoUpdateOptions.KeyFieldList().Count() == 0) PrepareBookMarkSize();
        RaiseClientErrorMsg("%s:Can't find or parse ORDER BY statement.", {FullName()});
    }
    auto make = [&](std::unique_ptr<TFIBQuery>& Query, const char* Name) {
        if (!Query) Query = CreateInternalQuery(Name);
        if (Query->Open()) Query->Close();
        Query->SetDatabase(Database());
        Query->SetTransaction(Transaction());
        StartLikeTheSelect(*Query, *FSelectQuery);
    };
    make(FSelectDescQuery, "SelectDescQuery");
    make(FSelectPartQuery, "SelectPartQuery");
    make(FSelectPartDescQuery, "SelectPartDescQuery");
    make(FSelectLocate, "SelectLocate");
    if (!FTieBreaker.empty()) make(FSelectFirstQuery, "SelectFirstQuery");

    FWindowKeys.clear();
    std::vector<TKeySql> keys;
    auto add = [&](TWindowKey Key, const std::string& Column, bool NullSafe) {
        keys.push_back({Column, "?" + OrderParam(FWindowKeys.size()), Key.Ascending, NullSafe, Key.Classed});
        Key.Expression = Column;
        FWindowKeys.push_back(Key);
    };
    // A nullable key is compared as (null rank, value): the rank puts NULL below (0) or above
    // (2) every value (1) as the order places it.
    auto addRanked = [&](TWindowKey Key, const std::string& Column, bool Nullable) {
        if (!Nullable) {
            add(Key, Column, false);
            return;
        }
        TWindowKey rank = Key;
        rank.NullRank = true;
        rank.Classed = rank.Identity = false;
        add(rank, "IIF(" + Column + " IS NULL, " + std::to_string((Key.NullsFirst == Key.Ascending) ? 0 : 2) + ", 1)", false);
        add(Key, Column, true);
    };
    for (int i = FSortFields.LowBound(1); i <= FSortFields.HighBound(1); ++i) {
        TField* f = FindField(VarToStr(FSortFields.GetElement({i, 0})));
        if (!f) continue;
        TWindowKey key;
        key.Column = f->FieldNo();
        key.Ascending = FSortFields.GetElement({i, 1}).AsBoolean();
        key.NullsFirst = FSortFields.GetElement({i, 2}).AsBoolean();
        key.Identity = std::find(FIdentityFields.begin(), FIdentityFields.end(), f) != FIdentityFields.end();
        const XSQLVAR x = GetFieldXSQLVar(f);
        const int type = x.sqltype & ~1;
        const int charSet = x.sqlsubtype & 0xFF;
        // Text of a character set other than NONE and OCTETS may stand under a collation that
        // compares distinct values equal (the describe names the connection's set for columns
        // of another one, so the collation cannot be told from it): the catalogue tells. A
        // class is read past from its start, so a column compared by its bytes keeps the
        // plain condition, which the server can answer from an index at the edge row.
        key.Classed = (type == SQL_TEXT || type == SQL_VARYING) && charSet != 0 && charSet != 1 && !ComparesByBytes(*this, f);
        addRanked(key, ColumnOf(*this, f), (x.sqltype & 1) != 0);
    }
    if (!FRowKey.empty()) {
        // Never NULL in a row, but unknown in a record inserted here: ranked, its edge of rows
        // equal in every other key falls at the start of them.
        TWindowKey key;
        key.Column = RowKeyColumn();
        key.Identity = true;
        addRanked(key, FRowKey, true);
    }
    FWindowSkips = std::any_of(FWindowKeys.begin(), FWindowKeys.end(), [](const TWindowKey& K) { return K.Classed; });

    int orderPos = 0, endPos = 0;
    std::string order;
    GetOrderByPos(FSelectQuery->ExpandedSQLText(), orderPos, endPos, order);
    order = Trim(order) + FTieBreaker;
    std::string text = SelectSQL().Text();
    if (!FRowKey.empty()) text = WithHiddenColumn(text, FRowKey, FRowKey.substr(0, FRowKey.size() - std::string(".RDB$DB_KEY").size()));
    if (!FTieBreaker.empty()) text = SetOrderClause(text, order);
    const std::string inverse = InvertOrderClause(order);
    const std::string plan = FCacheModelOptions.PlanForDescSQLs;
    auto setText = [&](TFIBQuery& Query, const std::string& Text, bool Descending) {
        Query.SQL().SetText(Text);
        if (Descending) {
            Query.SetOrderClause(inverse);
            if (!Trim(plan).empty()) Query.SetPlanClause(plan);
        }
    };
    setText(*FSelectDescQuery, text, true);
    setText(*FSelectPartQuery, AddWhereCondition(text, OrderCondition(keys, true), false), false);
    setText(*FSelectPartDescQuery, AddWhereCondition(text, OrderCondition(keys, false), false), true);
    if (FSelectFirstQuery && !FTieBreaker.empty()) {
        setText(*FSelectFirstQuery, text, false);
        // Its describe gives the hidden row key's column.
        if (!FRowKey.empty()) FSelectFirstQuery->Prepare();
    }
    PrepareBookMarkSize();
    std::string locate;
    for (int i = 0; i < FBookmarkKeyFields.Count(); ++i) {
        TField* f = FindField(FBookmarkKeyFields[i]);
        if (!f || f->FieldKind() != fkData) continue;
        // A key part may be NULL: the row with a NULL there is the one meant.
        locate += std::string(locate.empty() ? "" : " and ") + "(" + ColumnOf(*this, f) + " IS NOT DISTINCT FROM ?" +
                  KeyParam(static_cast<size_t>(i)) + ")";
    }
    FLocateBase = text;
    if (FRowKeyBookmarkPart)
        locate += std::string(locate.empty() ? "" : " and ") + "(" + FRowKey + " = ?" +
                  KeyParam(static_cast<size_t>(FBookmarkKeyFields.Count())) + ")";
    setText(*FSelectLocate, locate.empty() ? text : AddWhereCondition(text, locate, false), false);
    FLocateCondition = locate;
    FWindowMerges.clear();
    FOrderCompare.reset();
    FOrderCompareSettled = false;
    FUnseenRowsEpoch = UINT64_MAX;
    FHeldBySnapshot.clear();
}

void TFIBCustomDataSet::ResetWindow(bool AtBOF) {
    FWindow = TCacheWindow{};
    FWindow.AtBOF = AtBOF;
    FRecordCount = 0;
}

void TFIBCustomDataSet::FillOrderParams(TFIBQuery& Query, const char* Source) {
    for (size_t i = 0; i < FWindowKeys.size(); ++i) {
        TFIBXSQLVAR* param = Query.FindParam(OrderParam(i));
        if (!param) continue;
        const TWindowKey& k = FWindowKeys[i];
        const bool isNull = NullFlags(Source)[k.Column - 1] != 0;
        if (k.NullRank) param->SetAsInteger(isNull ? ((k.NullsFirst == k.Ascending) ? 0 : 2) : 1);
        else ColumnToParam(*param, Source, k.Column, nullptr, nullptr);
    }
}

bool TFIBCustomDataSet::AtEdgeRow(TFIBQuery& Query, const char* Source) {
    std::vector<char> value;
    for (const TWindowKey& k : FWindowKeys) {
        if (!k.Identity || k.NullRank) continue;
        if (k.Column > Query.GetFieldCount()) return false;
        TFIBXSQLVAR& v = Query.Fields()[k.Column - 1];
        const TFIBFieldDescr& d = FFieldDescr.Items(k.Column - 1);
        const bool isNull = NullFlags(Source)[k.Column - 1] != 0;
        if (v.GetIsNull() || isNull) {
            if (v.GetIsNull() != isNull) return false;
            continue;
        }
        if ((d.SqlType == SQL_TEXT || d.SqlType == SQL_VARYING) && !d.IsDBKey) {
            // Text as the record keeps it; the blanks that pad a CHAR value make no difference.
            std::string row = v.GetAsString(), edge = ColumnText(d, Source);
            row.erase(row.find_last_not_of(' ') + 1);
            edge.erase(edge.find_last_not_of(' ') + 1);
            if (row != edge) return false;
            continue;
        }
        value.assign(d.DataSize, 0);
        StoreColumn(d, v, value.data());
        if (std::memcmp(value.data(), Source + d.DataOffset, d.DataSize) != 0) return false;
    }
    return true;
}

void TFIBCustomDataSet::StartWindowQuery(TFIBQuery& Query, TRecordBuffer Source, bool EdgePresent) {
    if (&Query == FSelectPartQuery.get() || &Query == FSelectPartDescQuery.get())
        BeginWindowMerge(Query, Source, &Query == FSelectPartQuery.get());
    auto run = [&] {
        if (Query.Open()) Query.Close();
        // Prepared first, so that every value takes the type the server described.
        if (!Query.Prepared()) Query.Prepare();
        FillOrderParams(Query, Source);
        Query.Params().AssignValues(FSelectQuery->Params());
        Query.ExecQuery();
    };
    run();
    if (!FWindowSkips || !EdgePresent) return;
    // The rows of the edge's class before it, and the edge row itself, are behind the window.
    while (Query.Next())
        if (AtEdgeRow(Query, Source)) return;
    // The edge row is gone (another transaction deleted it): its class is read again whole.
    run();
}

void TFIBCustomDataSet::SwitchSelectQuery(TFIBQuery& Query, int Position) {
    if (FCurrentSelect && FCurrentSelect->Open()) FCurrentSelect->Close();
    FCurrentSelect = &Query;
    std::vector<char> record(FRecordBufferSize, 0);
    ReadRecordFromCache(Position, record.data(), false);
    StartWindowQuery(Query, record.data());
}

bool TFIBCustomDataSet::FetchWindowRow(TFIBQuery& Query, int Position) {
    for (;;) {
        const std::vector<char>* unseen = nullptr;
        switch (NextOfStream(Query, unseen)) {
        case TNextOfStream::None: return false;
        case TNextOfStream::Unseen:
            if (StoreUnseenRow(*unseen, Position)) return true;
            break;
        case TNextOfStream::Row:
            if (!StoreWindowRow(Query, Position)) return true;
            // A row the update transaction's commit took, which the read transaction still gives.
            break;
        }
    }
}

TFIBCustomDataSet::TNextOfStream TFIBCustomDataSet::NextOfStream(TFIBQuery& Query, const std::vector<char>*& Unseen) {
    const auto found = FWindowMerges.find(&Query);
    auto next = [&] { return Query.Open() && !Query.Eof() && Query.Next(); };
    if (found == FWindowMerges.end()) return next() ? TNextOfStream::Row : TNextOfStream::None;
    TWindowMerge& merge = found->second;
    if (!Query.Open()) {
        // Closed with its transaction: the stream starts again from its edge.
        FWindowMerges.erase(found);
        return TNextOfStream::None;
    }
    if (!merge.Peeked && !merge.Done) (next() ? merge.Peeked : merge.Done) = true;
    // The unseen row comes first in the stream's direction unless the statement's row comes
    // before it.
    if (merge.Next < merge.Rows.size() &&
        (merge.Done || ComesFirst(merge.Rows[merge.Next].data(), nullptr, &Query) == merge.Forward)) {
        Unseen = &merge.Rows[merge.Next++];
        return TNextOfStream::Unseen;
    }
    const bool peeked = std::exchange(merge.Peeked, false);
    if (merge.Next >= merge.Rows.size()) FWindowMerges.erase(found);   // the statement's rows alone are left
    return peeked ? TNextOfStream::Row : TNextOfStream::None;
}

bool TFIBCustomDataSet::StoreWindowRow(TFIBQuery& Query, int Position) {
    // The slot takes another row: a version saved for the one it held (an edit's) is not this
    // row's, and a write of this row must not take it for the row as it was.
    FRecords->ForgetOldBuffer(ReduceIndex(Position) + 1);
    FetchRecordToCache(Query, Position);
    if (FCommittedUnseen.empty()) return false;
    // A row the update transaction committed since the read transaction began is read again
    // as committed, as in the standard cache (by the refresh statement, which the located row
    // of a full refresh has done with).
    if (&Query == FRefreshQuery.get() && Query.Open()) Query.Close();
    ReadUnseenCommit(Position);
    std::vector<char> record(FRecordBufferSize, 0);
    ReadRecordFromCache(Position, record.data(), false);
    return RecordStatusOf(record.data()) == cusDeletedApplied;
}

void TFIBCustomDataSet::FillWindowBeforeTheEnd() {
    const bool forward = FCurrentSelect == &FirstRowsQuery() || FCurrentSelect == FSelectPartQuery.get();
    if (!forward || !FCurrentSelect->Open() || FWindow.AtEOF) return;
    const int n = FCacheModelOptions.BufferChunks();
    while (FWindow.First < 0 || FWindow.Last - FWindow.First + 1 < n) {
        const int position = FWindow.First < 0 ? FCurrentRecord + 1 : FWindow.Last + 1;
        if (!FetchWindowRow(*FCurrentSelect, position)) {
            FWindow.AtEOF = true;
            break;
        }
        if (FWindow.First < 0) FWindow.First = position;
        FWindow.Last = position;
    }
    FRecordCount = FWindow.First < 0 ? 0 : FWindow.Last - FWindow.First + 1;
}

void TFIBCustomDataSet::ShiftWindow() {
    const int n = FCacheModelOptions.BufferChunks();
    FCurrentRecord += n;
    if (FWindow.First >= 0) {
        FWindow.First += n;
        FWindow.Last += n;
    }
    // The framework's buffers name their records by position too.
    for (int i = 0; i <= BufferCount(); ++i) {
        TRecordBuffer buffer = Buffers(i);
        if (!buffer) continue;
        const int32_t number = RecordNumberOf(buffer) + n;
        std::memcpy(buffer, &number, 4);
    }
}

// ---- Rows the snapshot does not hold ----

TFIBQuery* TFIBCustomDataSet::OrderCompare() {
    if (FOrderCompareSettled) return FOrderCompare.get();
    FOrderCompareSettled = true;
    // Each record's keys become a row of their own, typed as the column they come from (its
    // collation too), and the server sorts the two rows as the ORDER BY sorts the table's.
    std::string a, b, order;
    for (size_t i = 0; i < FWindowKeys.size(); ++i) {
        const TWindowKey& k = FWindowKeys[i];
        if (k.NullRank) continue;
        const TFIBFieldDescr& d = FFieldDescr.Items(k.Column - 1);
        std::string type;
        if (k.Column == RowKeyColumn()) type = "CHAR(" + std::to_string(d.DataSize) + ") CHARACTER SET OCTETS";
        else if (d.RelationName.empty() || d.SqlName.empty()) return nullptr;
        else type = "TYPE OF COLUMN " + QuoteIdentifier(d.RelationName) + "." + QuoteIdentifier(d.SqlName);
        const std::string n = std::to_string(i);
        a += ", CAST(?FIB$A_" + n + " AS " + type + ") AS K" + n;
        b += ", CAST(?FIB$B_" + n + " AS " + type + ")";
        order += "K" + n + (k.Ascending ? " ASC" : " DESC") + (k.NullsFirst ? " NULLS FIRST, " : " NULLS LAST, ");
    }
    std::unique_ptr<TFIBQuery> query = CreateInternalQuery("OrderCompare");
    query->SetDatabase(Database());
    query->SetTransaction(Transaction());
    StartLikeTheSelect(*query, *FSelectQuery);
    query->SQL().SetText("SELECT N FROM (SELECT 0 AS N" + a + " FROM RDB$DATABASE UNION ALL SELECT 1" + b +
                         " FROM RDB$DATABASE) ORDER BY " + order + "N");
    try {
        query->Prepare();
    } catch (const EFIBError&) {
        return nullptr;   // a column the server cannot name a type by (a view's expression)
    }
    FOrderCompare = std::move(query);
    return FOrderCompare.get();
}

std::optional<bool> TFIBCustomDataSet::ComesFirstHere(const char* A, const char* B) {
    auto value = [](const char* Data, auto Zero) {
        decltype(Zero) v;
        std::memcpy(&v, Data, sizeof v);
        return v;
    };
    for (const TWindowKey& k : FWindowKeys) {
        if (k.NullRank) continue;
        const int column = k.Column - 1;
        const bool aNull = NullFlags(A)[column] != 0, bNull = NullFlags(B)[column] != 0;
        if (aNull || bNull) {
            if (aNull && bNull) continue;
            return aNull == k.NullsFirst;
        }
        const TFIBFieldDescr& d = FFieldDescr.Items(column);
        const char* a = A + d.DataOffset;
        const char* b = B + d.DataOffset;
        int order = 0;
        auto compare = [&](auto Zero) {
            const auto x = value(a, Zero), y = value(b, Zero);
            order = x < y ? -1 : y < x ? 1 : 0;
        };
        // Numbers and moments as the record keeps them (the column's own scale); a DB_KEY by its
        // bytes, as the server orders it. Text is left to the server: the record holds it in the
        // connection's character set, which need not order as the column's collation does.
        switch (d.SqlType) {
        case SQL_SHORT: compare(int16_t{}); break;
        case SQL_LONG:
        case SQL_TYPE_DATE: compare(int32_t{}); break;
        case SQL_INT64: compare(int64_t{}); break;
        case SQL_TYPE_TIME: compare(ISC_TIME{}); break;
        case SQL_FLOAT: compare(float{}); break;
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
        case SQL_TIMESTAMP: compare(double{}); break;
        case SQL_BOOLEAN: compare(uint8_t{}); break;
        case SQL_TEXT:
        case SQL_VARYING:
            if (!d.IsDBKey) return std::nullopt;
            order = std::memcmp(a, b, d.DataSize);
            break;
        default: return std::nullopt;
        }
        if (order != 0) return (order < 0) == k.Ascending;
    }
    return true;   // the same row
}

bool TFIBCustomDataSet::ComesFirst(const char* A, const char* B, TFIBQuery* BRow) {
    std::vector<char> row;
    if (BRow) {
        // The statement's row in a record of its own, its order keys filled.
        row.assign(FRecordBufferSize, 0);
        for (const TWindowKey& k : FWindowKeys) {
            if (k.NullRank || k.Column > BRow->GetFieldCount()) continue;
            TFIBXSQLVAR& v = BRow->Fields()[k.Column - 1];
            NullFlags(row.data())[k.Column - 1] = v.GetIsNull() ? 1 : 0;
            if (!v.GetIsNull()) StoreColumn(FFieldDescr.Items(k.Column - 1), v, row.data() + FFieldDescr.Items(k.Column - 1).DataOffset);
        }
        B = row.data();
    }
    if (const std::optional<bool> here = ComesFirstHere(A, B)) return *here;
    TFIBQuery& q = *OrderCompare();
    if (q.Open()) q.Close();
    for (size_t i = 0; i < FWindowKeys.size(); ++i) {
        const TWindowKey& k = FWindowKeys[i];
        if (k.NullRank) continue;
        const std::string n = std::to_string(i);
        if (TFIBXSQLVAR* a = q.FindParam("FIB$A_" + n)) ColumnToParam(*a, A, k.Column, nullptr, nullptr);
        if (TFIBXSQLVAR* b = q.FindParam("FIB$B_" + n)) ColumnToParam(*b, B, k.Column, nullptr, nullptr);
    }
    q.ExecQuery();
    const bool first = q.Next() && q.Fields()[0].GetAsInteger() == 0;
    q.Close();
    return first;
}

void TFIBCustomDataSet::SettleUnseenRows() {
    if (FCommittedUnseen.empty() || FCommittedUnseenLayout != RecordLayout()) {
        FUnseenRows.clear();
        FHeldBySnapshot.clear();
        return;
    }
    if (FUnseenRowsEpoch == FCommittedUnseenEpoch) return;
    FUnseenRows.clear();
    FUnseenRowsEpoch = FCommittedUnseenEpoch;
    const std::vector<TField*> identity = FindingFields();
    if (identity.empty() || !Transaction() || !Transaction()->Active() || !OrderCompare()) return;
    // The last note of each row tells.
    std::vector<const TCommittedUnseen*> last;
    for (auto noted = FCommittedUnseen.rbegin(); noted != FCommittedUnseen.rend(); ++noted)
        if (std::none_of(last.begin(), last.end(), [&](const TCommittedUnseen* Later) {
                return std::all_of(identity.begin(), identity.end(),
                                   [&](TField* f) { return SameRowValue(f, noted->Record.data(), Later->Record.data()); });
            }))
            last.push_back(&*noted);
    // Found by the fields that find a row again, through the select (its WHERE keeps the row or
    // not), in the read transaction and then in one that sees the commit.
    std::string condition;
    for (size_t i = 0; i < identity.size(); ++i)
        condition += std::string(i ? " and " : "") + "(" + ColumnOf(*this, identity[i]) + " IS NOT DISTINCT FROM ?" + KeyParam(i) + ")";
    std::unique_ptr<TFIBQuery> locate = CreateInternalQuery("SelectUnseen");
    locate->SetDatabase(Database());
    locate->SQL().SetText(AddWhereCondition(FLocateBase, condition, false));
    TFIBTransaction* seeing = nullptr;
    auto found = [&](const std::vector<char>& Record, TFIBTransaction* Tr) {
        if (locate->Open()) locate->Close();
        locate->SetTransaction(Tr);
        if (!locate->Prepared()) locate->Prepare();
        locate->Params().AssignValues(FSelectQuery->Params());
        for (size_t i = 0; i < identity.size(); ++i)
            if (TFIBXSQLVAR* param = locate->FindParam(KeyParam(i)))
                ColumnToParam(*param, Record.data(), identity[i]->FieldNo(), nullptr, nullptr);
        locate->ExecQuery();
        return locate->Next() != nullptr;
    };
    Guarded(
        [&] {
            for (const TCommittedUnseen* noted : last) {
                if (noted->Gone) continue;
                // The window statements give it (the snapshot goes on holding it).
                std::vector<uint8_t> keys;
                for (TField* f : identity) {
                    const TFIBFieldDescr& d = FFieldDescr.Items(f->FieldNo() - 1);
                    const char* data = noted->Record.data() + d.DataOffset;
                    keys.push_back(static_cast<uint8_t>(NullFlags(noted->Record.data())[f->FieldNo() - 1]));
                    const std::string_view text = HasTextLength(d) ? StoredText(d, data) : std::string_view(data, d.DataSize);
                    keys.insert(keys.end(), text.begin(), text.end());
                    keys.push_back(0);
                }
                if (FHeldBySnapshot.count(keys)) continue;
                if (found(noted->Record, Transaction())) {
                    FHeldBySnapshot.insert(std::move(keys));
                    continue;
                }
                if (!seeing) seeing = SeeingTransaction();
                if (!found(noted->Record, seeing)) continue;   // gone since, or not a row of the select
                // The row's values as committed (its order keys, the row key carried); its
                // blobs are read when it is stored.
                std::vector<char> record = noted->Record;
                TFIBXSQLDA& cols = locate->Fields();
                for (int c = 0; c < cols.Count() && c < ColumnCount(); ++c) {
                    const TFIBFieldDescr& d = FFieldDescr.Items(c);
                    const int type = cols[c].GetSQLType();
                    if (type == SQL_BLOB || type == SQL_ARRAY || type == SQL_QUAD) continue;
                    NullFlags(record.data())[c] = cols[c].GetIsNull() ? 1 : 0;
                    if (!cols[c].GetIsNull()) StoreColumn(d, cols[c], record.data() + d.DataOffset);
                }
                FUnseenRows.push_back(std::move(record));
            }
        },
        [&] {
            if (locate->Open()) locate->Close();
            if (seeing) seeing->Commit();
        });
}

void TFIBCustomDataSet::BeginWindowMerge(TFIBQuery& Query, const char* Edge, bool Forward) {
    FWindowMerges.erase(&Query);
    SettleUnseenRows();
    if (FUnseenRows.empty()) return;
    TWindowMerge merge;
    merge.Forward = Forward;
    for (const std::vector<char>& row : FUnseenRows) {
        // Beyond the edge, the edge's own row not.
        if (Edge && ComesFirst(Forward ? row.data() : Edge, Forward ? Edge : row.data(), nullptr)) continue;
        auto at = merge.Rows.begin();
        while (at != merge.Rows.end() && ComesFirst(Forward ? at->data() : row.data(), Forward ? row.data() : at->data(), nullptr)) ++at;
        merge.Rows.insert(at, row);
    }
    if (!merge.Rows.empty()) FWindowMerges[&Query] = std::move(merge);
}

bool TFIBCustomDataSet::StoreUnseenRow(const std::vector<char>& Record, int Position) {
    FRecords->ForgetOldBuffer(ReduceIndex(Position) + 1);
    WriteRecordToCache(Position, const_cast<char*>(Record.data()));
    ReadUnseenCommit(Position);
    std::vector<char> record(FRecordBufferSize, 0);
    ReadRecordFromCache(Position, record.data(), false);
    return RecordStatusOf(record.data()) != cusDeletedApplied;
}

const std::vector<char>* TFIBCustomDataSet::UnseenRowOf(const char* Record, const uint8_t* Bookmark) {
    SettleUnseenRows();
    if (FUnseenRows.empty()) return nullptr;
    if (Record) {
        const std::vector<TField*> identity = FindingFields();
        for (const std::vector<char>& row : FUnseenRows)
            if (std::all_of(identity.begin(), identity.end(), [&](TField* f) { return SameRowValue(f, Record, row.data()); }))
                return &row;
        return nullptr;
    }
    // The key parts, and the row key's where the bookmark knows it (a row inserted here has none).
    const size_t size = static_cast<size_t>(BookmarkSize());
    const size_t keysEnd = FRowKeyBookmarkPart ? static_cast<size_t>(FRowKeyBookmarkPart) : size;
    const bool rowKnown = FRowKeyBookmarkPart && Bookmark[FRowKeyBookmarkPart] == 0;
    std::vector<uint8_t> keys(size, 0);
    for (const std::vector<char>& row : FUnseenRows) {
        std::fill(keys.begin(), keys.end(), 0);
        FillBookmarkKeys(const_cast<char*>(row.data()), keys.data());
        if (std::memcmp(keys.data() + 8, Bookmark + 8, keysEnd - 8) == 0 &&
            (!rowKnown || std::memcmp(keys.data() + keysEnd, Bookmark + keysEnd, size - keysEnd) == 0))
            return &row;
    }
    return nullptr;
}

// ---- Moving through the window ----

TGetResult TFIBCustomDataSet::GetLimitedRecord(TRecordBuffer Buffer, TGetMode GetMode) {
    TCacheWindow& w = FWindow;
    const int n = FCacheModelOptions.BufferChunks();
    const bool empty = w.First < 0 || w.First > w.Last;
    auto read = [&](int Position) {
        FCurrentRecord = Position;
        ReadRecordFromCache(Position, Buffer, false);
        return grOK;
    };
    auto inside = [&](int Position) { return !empty && Position >= w.First && Position <= w.Last; };
    auto sync = [&] { FRecordCount = empty && w.First < 0 ? 0 : w.Last - w.First + 1; };
    switch (GetMode) {
    case gmCurrent:
        if (inside(FCurrentRecord)) return read(FCurrentRecord);
        if (!empty && FCurrentRecord < w.First && FCurrentRecord >= 0) return w.AtBOF ? grBOF : grError;
        return w.AtEOF ? grEOF : grError;
    case gmNext: {
        if (inside(FCurrentRecord + 1)) return read(FCurrentRecord + 1);
        if (!empty && FCurrentRecord != w.Last) return grError;
        // A statement closed with its transaction starts again after the window's last row.
        const bool forward = (FCurrentSelect == &FirstRowsQuery() || FCurrentSelect == FSelectPartQuery.get()) &&
                             (FCurrentSelect->Open() || empty);
        if (!forward) {
            if (w.AtEOF || empty) return grEOF;
            SwitchSelectQuery(*FSelectPartQuery, w.Last);
        }
        const int position = empty ? FCurrentRecord + 1 : w.Last + 1;
        if (!FetchWindowRow(*FCurrentSelect, position)) {
            w.AtEOF = true;
            return grEOF;
        }
        if (empty) w.First = position;
        w.Last = position;
        if (w.Last - w.First >= n) {   // the row took the slot of the window's first
            w.First = w.Last - n + 1;
            w.AtBOF = false;
        }
        FRecordCount = w.Last - w.First + 1;
        return read(position);
    }
    case gmPrior: {
        if (inside(FCurrentRecord - 1)) return read(FCurrentRecord - 1);
        if (empty || FCurrentRecord < 0) {
            w.AtBOF = true;
            return grBOF;
        }
        if (FCurrentRecord != w.First) return grError;
        const bool backward =
            (FCurrentSelect == FSelectDescQuery.get() || FCurrentSelect == FSelectPartDescQuery.get()) && FCurrentSelect->Open();
        if (!backward) {
            if (w.AtBOF) return grBOF;
            SwitchSelectQuery(*FSelectPartDescQuery, w.First);
        }
        if (w.First == 0) ShiftWindow();
        const int position = w.First - 1;
        if (!FetchWindowRow(*FCurrentSelect, position)) {
            w.AtBOF = true;
            return grBOF;
        }
        w.First = position;
        if (w.Last - w.First >= n) {
            w.Last = w.First + n - 1;
            w.AtEOF = false;
        }
        sync();
        return read(position);
    }
    }
    return grError;
}

void TFIBCustomDataSet::LimitedFirst() {
    TFIBQuery& first = FirstRowsQuery();
    if (FCurrentSelect == &first && FWindow.First <= 0 && !(FWindow.First < 0 && FWindow.Last >= 0)) {
        FCurrentRecord = -1;
        return;
    }
    if (FCurrentSelect && FCurrentSelect->Open()) FCurrentSelect->Close();
    if (FSelectQuery->Open()) FSelectQuery->Close();
    if (&first != FSelectQuery.get()) {
        if (!first.Prepared()) first.Prepare();
        first.Params().AssignValues(FSelectQuery->Params());
    }
    first.ExecQuery();
    FCurrentSelect = &first;
    BeginWindowMerge(first, nullptr, true);
    ResetWindow(true);
    FCurrentRecord = -1;
}

void TFIBCustomDataSet::LimitedLast() {
    if (State() == dsInsert || FWindow.AtEOF) {
        FCurrentRecord = FWindow.Last + 1;
        return;
    }
    FreeOwnedStreams();
    if (FCurrentSelect && FCurrentSelect->Open()) FCurrentSelect->Close();
    TFIBQuery& desc = *FSelectDescQuery;
    if (desc.Open()) desc.Close();
    if (!desc.Prepared()) desc.Prepare();
    desc.Params().AssignValues(FSelectQuery->Params());
    FCurrentSelect = &desc;
    desc.ExecQuery();
    BeginWindowMerge(desc, nullptr, false);
    // The last rows, read backwards into the positions below LastWindowStart. A failing fetch
    // is raised, never taken for the end of the rows.
    FWindow.First = LastWindowStart + 1;
    FWindow.Last = LastWindowStart;
    int position = LastWindowStart;
    const int n = FCacheModelOptions.BufferChunks();
    while (FWindow.Last - FWindow.First + 1 < n && FetchWindowRow(desc, position)) FWindow.First = position--;
    FCurrentRecord = FWindow.Last + 1;
    FRecordCount = FWindow.Last - FWindow.First + 1;
    FWindow.AtBOF = false;
    FWindow.AtEOF = true;
}

// ---- Rebuilding the window around one row ----

bool TFIBCustomDataSet::RefetchWindowAround(TFIBQuery& Located, int& Position, bool Execute, bool RequireRow) {
    bool found;
    if (Execute) {
        if (Located.Open()) Located.Close();
        // As for any refresh: the refresh statement's transaction (the update one, which an
        // AutoCommit has just ended) starts again.
        if (TFIBTransaction* tr = Located.Transaction(); InSet(FOptions, poStartTransaction) && tr && !tr->Active())
            tr->StartTransaction();
        if (!Located.Prepared()) Located.Prepare();
        Located.Params().AssignValues(FSelectQuery->Params());
        Located.ExecQuery();
        found = Located.Next() != nullptr;
    } else {
        // The located statement ran already and its row is the active record now.
        found = Located.GetRecordCount() > 0 && ActiveBuffer();
    }
    if (!found && RequireRow) {
        if (Located.Open()) Located.Close();
        return false;
    }
    return RefetchWindow(Located, Position, found, found && Execute);
}

bool TFIBCustomDataSet::RefetchWindow(TFIBQuery& Located, int& Position, bool Found, bool FromLocated,
                                      const std::vector<char>* Unseen) {
    const int n = FCacheModelOptions.BufferChunks();
    if (Position < n / 2) Position = n / 2;
    // The rows around are fetched after the located row's keys (or the current record's).
    std::vector<char> source(FRecordBufferSize, 0);
    TRecordBuffer active = ActiveBuffer();
    // A row the snapshot does not hold, which the user's commit put in, is found as it is.
    if (!Found && !Unseen && active && State() != dsInsert) Unseen = UnseenRowOf(active);
    if (Unseen) {
        if (Located.Open()) Located.Close();
        Found = StoreUnseenRow(*Unseen, Position);
        ReadRecordFromCache(Position, source.data(), false);
    } else if (Found) {
        // A row the update transaction's commit took is not found (the read transaction still
        // gives it): the window is built at its place.
        if (!FromLocated) WriteRecordToCache(Position, active);
        else if (StoreWindowRow(Located, Position)) Found = false;
        ReadRecordFromCache(Position, source.data(), false);
        if (const int rowKey = RowKeyColumn()) {
            // A statement that does not read the hidden row key (RefreshSQL) leaves the slot's
            // old one: the active record (the row read again) gives it.
            if (active && !ReadsWindowColumns(Located)) {
                const TFIBFieldDescr& d = FFieldDescr.Items(rowKey - 1);
                NullFlags(source.data())[rowKey - 1] = NullFlags(active)[rowKey - 1];
                std::memcpy(source.data() + d.DataOffset, active + d.DataOffset, d.DataSize);
                // A record inserted here has none yet: the server tells it.
                if (NullFlags(source.data())[rowKey - 1]) ReadRowKey(Located, source.data());
                WriteRecordToCache(Position, source.data());
            }
            // A row whose key is still unknown cannot be told from the rows equal to it in
            // every other key: the window is built at its place instead, and the cursor goes
            // to the first of them.
            if (NullFlags(source.data())[rowKey - 1]) Found = false;
        }
    } else if (active) {
        std::memcpy(source.data(), active, FRecordBufferSize);
    }
    if (FCurrentSelect && FCurrentSelect->Open()) FCurrentSelect->Close();
    if (!Found && FWindowSkips) {
        // Without the row itself its place among the values of its class is unknown: the window
        // is built around the first row at or after that class instead.
        StartWindowQuery(*FSelectPartQuery, source.data(), false);
        if (FSelectPartQuery->Next()) {
            StoreWindowRow(*FSelectPartQuery, Position);
            ReadRecordFromCache(Position, source.data(), false);
            Found = true;
        }
    }
    FWindow = TCacheWindow{};
    if (Found) FWindow.First = FWindow.Last = Position;
    auto size = [&] { return FWindow.First < 0 ? 0 : FWindow.Last - FWindow.First + 1; };
    // Backward into the positions below the located row; a read that would reach below 0
    // first moves every position up.
    auto readBack = [&](int Limit) {
        while (!FWindow.AtBOF && size() < Limit) {
            int below = FWindow.First < 0 ? Position - 1 : FWindow.First - 1;
            if (below < 0) {
                ShiftWindow();
                Position += n;
                below += n;
            }
            if (!FetchWindowRow(*FSelectPartDescQuery, below)) {
                FWindow.AtBOF = true;
                break;
            }
            if (FWindow.First < 0) FWindow.Last = below;
            FWindow.First = below;
        }
    };
    StartWindowQuery(*FSelectPartDescQuery, source.data(), Found);
    readBack(Found ? n / 2 + 1 : n / 2);
    StartWindowQuery(*FSelectPartQuery, source.data(), Found);
    int after = Found ? Position + 1 : (FWindow.First < 0 ? Position : FWindow.Last + 1);
    const int firstAfter = after;
    while (size() < n) {
        if (!FetchWindowRow(*FSelectPartQuery, after)) {
            FWindow.AtEOF = true;
            break;
        }
        if (FWindow.First < 0) FWindow.First = after;
        FWindow.Last = after++;
    }
    readBack(n);
    FSelectPartDescQuery->Close();
    if (Located.Open()) Located.Close();
    FCurrentSelect = FSelectPartQuery.get();
    FRecordCount = size();
    if (Found) FCurrentRecord = Position;
    else if (HoldsRecord(firstAfter)) FCurrentRecord = firstAfter;
    else FCurrentRecord = FWindow.First < 0 ? -1 : FWindow.Last;
    Position = FCurrentRecord;
    return Found;
}

bool TFIBCustomDataSet::ReadRowKey(TFIBQuery& Located, char* Record) {
    TStringList entries;
    GetSelectTableNames(Located.SQL().Text(), entries, true, true);
    if (entries.Count() != 1 || entries[0].find('(') != std::string::npos) return false;
    const int aliasPos = TableAliasPos(entries[0]);
    const std::string table = aliasPos != 0 ? ExtractTableName(entries[0], aliasPos) : Trim(entries[0]);
    if (CatalogueNameOf(table) != FRowKeyTable) return false;
    const std::string alias = ExtractTableAlias(entries[0], aliasPos);
    const std::string qualifier = alias.empty() ? table : alias;
    std::unique_ptr<TFIBQuery> query = CreateInternalQuery("RowKeyQuery");
    query->SetDatabase(Database());
    query->SetTransaction(Located.Transaction());
    query->SQL().SetText(WithHiddenColumn(Located.SQL().Text(), qualifier + ".RDB$DB_KEY", qualifier));
    query->Prepare();
    query->Params().AssignValues(Located.Params());
    query->ExecQuery();
    if (!query->Next()) return false;
    TFIBXSQLVAR& key = query->Fields()[query->GetFieldCount() - 1];
    const TFIBFieldDescr& d = FFieldDescr.Items(RowKeyColumn() - 1);
    if (key.GetIsNull() || key.GetSize() != d.DataSize) return false;
    NullFlags(Record)[RowKeyColumn() - 1] = 0;
    StoreColumn(d, key, Record + d.DataOffset);
    return true;
}

// ---- Bookmarks ----

bool TFIBCustomDataSet::LimitedGotoBookmark(const uint8_t* Bookmark) {
    const size_t size = static_cast<size_t>(BookmarkSize());
    int32_t number;
    std::memcpy(&number, Bookmark, 4);
    const int position = number - 1;
    std::vector<char> record(FRecordBufferSize, 0);
    std::vector<uint8_t> keys(size, 0);
    auto same = [&](int Position) {
        ReadRecordFromCache(Position, record.data(), false);
        std::fill(keys.begin(), keys.end(), 0);
        FillBookmarkKeys(record.data(), keys.data());
        return std::memcmp(keys.data() + 8, Bookmark + 8, size - 8) == 0;
    };
    if (HoldsRecord(position) && same(position)) {
        FCurrentRecord = position;
        return true;
    }
    for (int p = FWindow.First; FWindow.First >= 0 && p <= FWindow.Last; ++p)
        if (same(p)) {
            FCurrentRecord = p;
            return true;
        }
    // Gone from the window: found again by its keys.
    TFIBQuery& locate = *FSelectLocate;
    if (locate.Open()) locate.Close();
    int at = position;
    if (const std::vector<char>* unseen = UnseenRowOf(nullptr, Bookmark)) return RefetchWindow(locate, at, false, false, unseen);
    if (!locate.Prepared()) locate.Prepare();
    LocateParamsFromBookmark(locate, Bookmark);
    return RefetchWindowAround(locate, at, true, true);
}

void TFIBCustomDataSet::LocateParamsFromBookmark(TFIBQuery& Locate, const uint8_t* Bookmark) {
    TFIBQuery& locate = Locate;
    const size_t size = static_cast<size_t>(BookmarkSize());
    if (FRowKeyBookmarkPart)
        if (TFIBXSQLVAR* param = locate.FindParam(KeyParam(static_cast<size_t>(FBookmarkKeyFields.Count())))) {
            const uint8_t* part = Bookmark + FRowKeyBookmarkPart;
            if (part[0]) param->SetIsNull(true);
            else param->SetRawText(std::string_view(reinterpret_cast<const char*>(part + 1), size - FRowKeyBookmarkPart - 1));
        }
    for (int i = 0; i < FBookmarkKeyFields.Count(); ++i) {
        TField* f = FindField(FBookmarkKeyFields[i]);
        TFIBXSQLVAR* param = f ? locate.FindParam(KeyParam(static_cast<size_t>(i))) : nullptr;
        if (!param) continue;
        const int offset = BookmarkPartOffset(i);
        const uint8_t* part = Bookmark + offset;
        if (part[0]) {
            param->SetIsNull(true);
            continue;
        }
        const uint8_t* data = part + 1;
        const int dataSize = BookmarkPartOffset(i + 1) - offset - 1;
        auto integer = [&]() -> int64_t {
            switch (dataSize) {
            case 1: return static_cast<int8_t>(data[0]);
            case 2: { int16_t v; std::memcpy(&v, data, 2); return v; }
            case 4: { int32_t v; std::memcpy(&v, data, 4); return v; }
            default: { int64_t v = 0; std::memcpy(&v, data, 8); return v; }
            }
        };
        const TFIBFieldDescr* d = FieldDescr(f);
        switch (f->DataType()) {
        case ftString:
        case ftWideString:
            // The text as the record holds it (UTF-8 for a wide field), as the server sent it:
            // its length, then its bytes.
            if (d && TextKeyPart(f, *d)) {
                int32_t length;
                std::memcpy(&length, data, 4);
                length = std::clamp(length, 0, dataSize - 4);
                param->SetRawText(std::string_view(reinterpret_cast<const char*>(data) + 4, static_cast<size_t>(length)));
            } else {
                param->SetRawText(std::string_view(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), static_cast<size_t>(dataSize))));
            }
            break;
        case ftBoolean: param->SetAsBoolean(integer() != 0); break;
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftLargeint: param->SetAsInt64(integer()); break;
        case ftBCD:
        case ftFloat:
        case ftCurrency: {
            // A 64-bit column's part is its scaled integer, also under a float field.
            if (f->DataType() == ftBCD || (d && d->SqlType == SQL_INT64)) {
                int64_t raw;
                std::memcpy(&raw, data, 8);
                param->SetAsInt64(raw);
                if (d) param->SetScale(static_cast<int16_t>(d->Scale));
                break;
            }
            double v;
            std::memcpy(&v, data, 8);
            param->SetAsDouble(v);
            break;
        }
        case ftDate: {
            int32_t day;
            std::memcpy(&day, data, 4);
            param->SetAsDate(static_cast<double>(day) - DateDelta);
            break;
        }
        case ftTime: {
            ISC_TIME units;
            std::memcpy(&units, data, 4);
            param->SetAsISCTime(units);
            break;
        }
        case ftDateTime: {
            double ms;
            std::memcpy(&ms, data, 8);
            param->SetAsISCTimeStamp(IscStampOfStored(ms));
            break;
        }
        default: param->SetAsString(std::string(reinterpret_cast<const char*>(data))); break;
        }
    }
}

// ---- The locate by SELECT ----

bool TFIBCustomDataSet::LocateForPartialCache(const std::string& KeyFields, const std::vector<Variant>& KeyValues,
                                              TLocateExOptions Options, TLocateExDirection Direction, TFIBQuery* Query) {
    std::vector<TField*> fields;
    GetFieldList(fields, KeyFields);
    if (fields.empty()) RaiseClientError(cecFieldListEmpty, {FullName() + ".LocateForPartialCache"});
    for (TField* f : fields)
        if (f->FieldKind() != fkData) RaiseClientError(cecCantUseField, {FullName() + ".LocateForPartialCache", f->FieldName()});
    // A key of an integer or scaled integer column goes to the server as the column's scaled
    // integer, exactly (the server would round the parameter to the column's scale); a key with
    // digits beyond that scale, or beyond its range, equals no row.
    std::vector<std::optional<int64_t>> scaledKeys(fields.size());
    for (size_t i = 0; i < fields.size() && i < KeyValues.size(); ++i) {
        const TFIBFieldDescr* d = FieldDescr(fields[i]);
        TBcd exact, held;
        if (!d || fields[i]->DataType() == ftBoolean || (d->SqlType != SQL_SHORT && d->SqlType != SQL_LONG && d->SqlType != SQL_INT64) ||
            KeyValues[i].IsNull() || KeyValues[i].IsEmpty())
            continue;
        if (!VarToBcd(KeyValues[i], exact)) {
            if (IsNumberBeyondBcd(KeyValues[i])) return false;
            continue;   // a text that is no number: the server's conversion error
        }
        int64_t raw;
        if (!DecimalTextToScaled(BcdToStr(exact), -d->Scale, raw) || !Int64ToBCD(-d->Scale, held, raw) ||
            BcdCompare(held, exact) != 0)
            return false;
        const int64_t limit = d->SqlType == SQL_SHORT ? INT16_MAX : d->SqlType == SQL_LONG ? INT32_MAX : INT64_MAX;
        if (raw > limit || raw < -limit - 1) return false;
        scaledKeys[i] = raw;
    }
    DisableControls();
    ++FScrollEventLock;
    return Guarded(
        [&] {
            std::unique_ptr<TFIBQuery> own;
            TFIBQuery* q = Query;
            if (!q) {
                own = CreateInternalQuery("QLocate");
                q = own.get();
            }
            q->SetDatabase(Database());
            q->SetTransaction(Transaction());
            StartLikeTheSelect(*q, *FSelectQuery);
            FLocateQuery = q;
            // Every key goes to the server as a parameter: a key is never part of the text.
            std::string condition;
            for (size_t i = 0; i < fields.size(); ++i) {
                TField* f = fields[i];
                std::string column = ColumnOf(*this, f);
                const std::string param = "?" + LocateParam(i);
                const Variant key = i < KeyValues.size() ? KeyValues[i] : Variant::Null();
                std::string term;
                const bool text = f->DataType() == ftString || f->DataType() == ftWideString;
                if (key.IsNull() || key.IsEmpty()) {
                    term = "(" + column + " IS NULL)";   // as the engine of the other model matches it
                } else if (text) {
                    std::string value = param;
                    if (Options & lxCaseInsensitive) {
                        column = "UPPER(" + column + ")";
                        value = "UPPER(" + param + ")";
                    }
                    if (Options & lxPartialKey) term = "(" + column + " starting with " + value + ")";
                    else if (Options & lxSqlMask) term = "(" + column + " like " + value + ")";
                    else term = "(" + column + " = " + value + ")";
                } else {
                    term = "(" + column + " = " + param + ")";
                }
                condition += (condition.empty() ? "" : " and ") + term;
            }
            const std::string base = Direction == ldNext    ? FSelectPartQuery->SQL().Text()
                                     : Direction == ldPrior ? FSelectPartDescQuery->SQL().Text()
                                                            : FirstRowsQuery().SQL().Text();
            // After (or before) the current record the statement returns the rows of its class
            // of equal values from the start when a key is compared by class: the current
            // record itself is returned too, so that the rows up to it can be read past.
            const bool skip = FWindowSkips && Direction != ldFirst && !Query;
            if (skip) {
                std::string identity;
                for (size_t i = 0; i < FWindowKeys.size(); ++i)
                    if (FWindowKeys[i].Identity)
                        identity += (identity.empty() ? "(" : " and (") + FWindowKeys[i].Expression + " IS NOT DISTINCT FROM ?" +
                                    OrderParam(i) + ")";
                q->SQL().SetText(AddWhereCondition(base, "(" + condition + ") or (" + identity + ")", false));
            } else {
                q->SQL().SetText(AddFirstClause(AddWhereCondition(base, condition, false), 1));
            }
            q->Prepare();
            // The edge values of ldNext and ldPrior come from the current record.
            if (TRecordBuffer active = ActiveBuffer(); active && !IsEmpty()) FillOrderParams(*q, active);
            q->Params().AssignValues(FSelectQuery->Params());
            auto setKeys = [&](TFIBQuery& Target) {
                for (size_t i = 0; i < fields.size(); ++i) {
                    TField* f = fields[i];
                    const Variant key = i < KeyValues.size() ? KeyValues[i] : Variant::Null();
                    if (key.IsNull() || key.IsEmpty()) continue;
                    TFIBXSQLVAR* param = Target.FindParam(LocateParam(i));
                    if (!param) continue;
                    if (scaledKeys[i]) {
                        param->SetAsInt64(*scaledKeys[i]);
                        param->SetScale(static_cast<int16_t>(FieldDescr(f)->Scale));
                    } else if (f->DataType() == ftBoolean) {
                        long double n = 0;
                        param->SetAsBoolean(VarToNumber(key, n) ? n != 0 : SameText(Trim(VarToStr(key)), "true"));
                    } else {
                        param->SetAsVariant(key);
                    }
                }
            };
            setKeys(*q);
            if (Query) {
                if (q->Open()) q->Close();
                q->ExecQuery();
                return q->Next() != nullptr;
            }
            // The record to go back to when the row found is not in the view.
            const TBookmark here = IsEmpty() ? TBookmark{} : GetBookmark();
            int position = FCacheModelOptions.BufferChunks() / 2 + 1;
            bool found = false;
            // A row the snapshot does not hold, which the user's commit put in, is found where the
            // order puts it among the rows the statement finds: the first that matches after
            // (before) the current record, as the server tells in a transaction that sees it.
            const bool forward = Direction != ldPrior;
            TRecordBuffer active = IsEmpty() ? nullptr : ActiveBuffer();
            const std::vector<char>* unseen = nullptr;
            SettleUnseenRows();
            if (!FUnseenRows.empty() && !FLocateCondition.empty()) {
                std::unique_ptr<TFIBQuery> match = CreateInternalQuery("QLocateUnseen");
                match->SetDatabase(Database());
                TFIBTransaction* seeing = SeeingTransaction();
                match->SetTransaction(seeing);
                std::vector<uint8_t> mark(static_cast<size_t>(BookmarkSize()), 0);
                Guarded(
                    [&] {
                        match->SQL().SetText(AddWhereCondition(AddWhereCondition(base, condition, false), FLocateCondition, false));
                        match->Prepare();
                        for (const std::vector<char>& row : FUnseenRows) {
                            if (match->Open()) match->Close();
                            if (active) FillOrderParams(*match, active);
                            match->Params().AssignValues(FSelectQuery->Params());
                            setKeys(*match);
                            std::fill(mark.begin(), mark.end(), 0);
                            FillBookmarkKeys(const_cast<char*>(row.data()), mark.data());
                            LocateParamsFromBookmark(*match, mark.data());
                            match->ExecQuery();
                            if (!match->Next()) continue;
                            if (active && Direction != ldFirst &&
                                (forward ? ComesFirst(row.data(), active, nullptr) : ComesFirst(active, row.data(), nullptr)))
                                continue;
                            if (!unseen || (forward ? ComesFirst(row.data(), unseen->data(), nullptr)
                                                    : ComesFirst(unseen->data(), row.data(), nullptr)))
                                unseen = &row;
                        }
                    },
                    [&] {
                        if (match->Open()) match->Close();
                        seeing->Commit();
                    });
            }
            auto unseenFirst = [&] {
                return unseen && ComesFirst(unseen->data(), nullptr, q) == forward;
            };
            if (skip) {
                if (q->Open()) q->Close();
                q->ExecQuery();
                for (bool passed = false; !found && q->Next();) {
                    found = passed;
                    passed = passed || AtEdgeRow(*q, ActiveBuffer());
                }
                if (found && !unseenFirst()) {
                    found = RefetchWindow(*q, position, true, true);
                } else {
                    q->Close();
                    if (unseen) found = RefetchWindow(*q, position, false, false, unseen);
                }
            } else if (unseen) {
                if (q->Open()) q->Close();
                q->ExecQuery();
                if (q->Next() && !unseenFirst()) found = RefetchWindowAround(*q, position, true, true);
                else found = RefetchWindow(*q, position, false, false, unseen);
            } else {
                found = RefetchWindowAround(*q, position, true, true);
            }
            // The window holds the row as it is now: with that the filter may leave it out, and
            // the view would show a neighbour in its place as if it had been found.
            if (found && !IsCachedRecordVisible(position)) {
                found = false;
                // Back to the record that was current (to its neighbour if the filter now leaves
                // it out too).
                if (!here.empty()) InternalGotoBookmark(here.data());
                Resync(rmCenter);
            } else if (found) {
                Resync(rmCenter);
            }
            return found;
        },
        [&] {
            FLocateQuery = nullptr;
            --FScrollEventLock;
            EnableControls();
        });
}

} // namespace qnl
