#pragma once
// Reading the columns of the current catalogue row, for the database extractor's readers. A
// column the query does not have is a fault of the reader's text, not of the database: it is
// raised with the column's name, so the run ends with a message that says which.
#include "core/qnlDBEngine.h"
#include "platform/StringList.h"

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qnl::dbrow {

inline TQNLField& Column(TQNLQuery& Query, const std::string& Name) {
    TQNLField* f = Query.FieldByName(Name);
    if (!f) throw std::runtime_error("Catalogue query has no column " + Name + ".");
    return *f;
}

// The text as read (CHAR values may come back padded).
inline std::string TextOf(TQNLQuery& Query, const std::string& Name) { return Column(Query, Name).AsString(); }
// A name: the text without the blanks CHAR columns pad it with. Only on the right: a quoted name
// may begin with blanks, and Firebird keeps them.
inline std::string NameOf(TQNLQuery& Query, const std::string& Name) { return TrimRight(Column(Query, Name).AsString()); }
inline int64_t IntOf(TQNLQuery& Query, const std::string& Name) { return Column(Query, Name).AsInteger(); }
inline bool NullOf(TQNLQuery& Query, const std::string& Name) { return Column(Query, Name).IsNull(); }
inline TQNLValue ValueOf(TQNLQuery& Query, const std::string& Name) { return Column(Query, Name).AsVariant(); }

// Sources, defaults and descriptions are text blobs, and reading a blob costs a handful of
// client calls (open, info, segments, close) where a VARCHAR comes with its row. So a text is
// selected as two columns: Alias, a VARCHAR holding it when it is at most Limit bytes long as
// stored (so at most Limit characters), and Alias + "_LONG", the blob itself when it is longer;
// NULL stays NULL in both. The VARCHAR is of the blob's own character set, so the connection
// receives the same bytes either way. Without InRows (a server that cannot cast a blob) the blob
// alone is selected, as Alias.
// The server clears and copies the whole declared width of every VARCHAR of every row, NULL or
// not: the limits stay small, and a longer text takes the blob's way.
constexpr int ShortTextLimit = 250;    // descriptions, defaults, checks, computed columns
constexpr int ShortBodyLimit = 2000;   // the bodies of routines, triggers and views

inline std::string TextColumn(const std::string& Expression, const std::string& Alias, int Limit, bool InRows) {
    if (!InRows) return Expression + " " + Alias;
    const std::string limit = std::to_string(Limit);
    return "IIF(OCTET_LENGTH(" + Expression + ") <= " + limit + ", CAST(" + Expression + " AS VARCHAR(" + limit +
           ") CHARACTER SET UNICODE_FSS), NULL) " + Alias + ", IIF(OCTET_LENGTH(" + Expression + ") > " + limit +
           ", " + Expression + ", NULL) " + Alias + "_LONG";
}

// The text of a TextColumn, from whichever of its columns holds it ("" for NULL).
inline std::string LongTextOf(TQNLQuery& Query, const std::string& Alias) {
    if (TQNLField* blob = Query.FieldByName(Alias + "_LONG"); blob && !blob->IsNull()) return blob->AsString();
    return TextOf(Query, Alias);
}

inline bool LongNullOf(TQNLQuery& Query, const std::string& Alias) {
    if (TQNLField* blob = Query.FieldByName(Alias + "_LONG"); blob && !blob->IsNull()) return false;
    return NullOf(Query, Alias);
}

// Sets the parameter of that name (the text must hold it).
inline void SetParam(TQNLQuery& Query, const std::string& Name, const std::string& Value) {
    TQNLParam* p = Query.ParamByName(Name);
    if (!p) throw std::runtime_error("Catalogue query has no parameter " + Name + ".");
    p->SetAsString(Value);
}

// Facts several readers look up by a name, each read for the whole database with one query the
// first time a reader asks, and kept until the run ends: the columns of every index in segment
// order, and the bounds of every array field in dimension order.
struct TCatalogueCache {
    bool SegmentsRead = false;
    std::unordered_map<std::string, std::vector<std::string>> Segments;
    bool DimensionsRead = false;
    std::unordered_map<std::string, std::vector<std::pair<int32_t, int32_t>>> Dimensions;
    // The names of every character set (with its default collation) and collation, by id: a
    // subquery per column for them costs the server more than the column itself.
    bool CharSetsRead = false;
    std::unordered_map<int64_t, std::pair<std::string, std::string>> CharSets;
    std::map<std::pair<int64_t, int64_t>, std::string> Collations;

    // "" for a NULL id and for one the catalogue does not hold, as the subquery answered.
    const std::string& CharSetName(const TQNLValue& CharSet) const { return CharSetPart(CharSet, false); }
    const std::string& DefaultCollation(const TQNLValue& CharSet) const { return CharSetPart(CharSet, true); }
    const std::string& CollationName(const TQNLValue& CharSet, const TQNLValue& Collation) const {
        static const std::string none;
        if (CharSet.IsNull() || Collation.IsNull()) return none;
        const auto it = Collations.find({CharSet.AsInteger(), Collation.AsInteger()});
        return it == Collations.end() ? none : it->second;
    }

private:
    const std::string& CharSetPart(const TQNLValue& CharSet, bool Default) const {
        static const std::string none;
        if (CharSet.IsNull()) return none;
        const auto it = CharSets.find(CharSet.AsInteger());
        return it == CharSets.end() ? none : Default ? it->second.second : it->second.first;
    }
};

// A key made of two names (a relation and its column): a NUL cannot stand in a name.
inline std::string PairKey(const std::string& A, const std::string& B) {
    std::string key;
    key.reserve(A.size() + 1 + B.size());
    key += A;
    key += '\0';
    key += B;
    return key;
}

} // namespace qnl::dbrow
