// Implements the random pairs of the round-trip checker; see PairGenerator.h.
//
// Each object is drawn once for the base and placed on both sides, on one side only, or on both
// with another text on one side (a mutation). What an object names (a column, a view, a
// procedure...) is picked among the objects present on every side its text stands on, with the
// type that side gives it, so that each side is a valid Firebird 3 schema. Bodies that run while
// the databases are built and updated (triggers, what they call) only count rows and read
// generators without moving them, so they never fail and never change a value.
#include "PairGenerator.h"

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <set>

namespace qnl::roundtrip {
namespace {

using TSides = std::array<bool, 2>;

enum class TClass { Int, Exact, Float, Text, Date, Time, Stamp, Bool, TextBlob, BinBlob };

struct TType {
    TClass Class = TClass::Int;
    std::string Sql;     // without COLLATE, which a column or domain writes last
    std::string Collate; // empty: the character set's default
    int Length = 0;      // of CHAR and VARCHAR
    bool Varying = false;
    std::string CharSet; // named in Sql; empty: the database's
};

bool Indexable(const TType& T) { return T.Class != TClass::TextBlob && T.Class != TClass::BinBlob; }
bool Numeric(const TType& T) { return T.Class == TClass::Int || T.Class == TClass::Exact || T.Class == TClass::Float; }
// Key columns hold distinct values in every row; TRUE and FALSE are too few.
bool KeyType(const TType& T) { return Indexable(T) && T.Class != TClass::Bool && T.Class != TClass::Float; }

// What a text of an item is, and what it names.
struct TText {
    std::string Text;
    std::vector<std::string> Uses;
};

// A column or domain as one side has it.
struct TTyped {
    TType Type;
    bool NotNull = false;
    bool Computed = false;
    bool Array = false; // PSQL cannot declare a variable of it (TYPE OF COLUMN)
};

const char* const CharSets[] = {"UTF8", "WIN1252", "ISO8859_1"};

std::vector<std::string> CollationsOf(const std::string& CharSet) {
    if (CharSet == "UTF8") return {"UTF8", "UNICODE", "UNICODE_CI", "UNICODE_CI_AI"};
    if (CharSet == "WIN1252") return {"WIN1252", "WIN_PTBR", "PXW_INTL"};
    if (CharSet == "ISO8859_1") return {"ISO8859_1", "PT_BR", "DE_DE"};
    return {};
}

std::string PsqlBlock(const std::string& Statements) { return "SET TERM ^ ;\n" + Statements + "SET TERM ; ^\n"; }

class TGenerator {
public:
    explicit TGenerator(unsigned Seed)
        : FRng(Seed), FWideRng(Stream(Seed, 0x5eedu)), FExtraRng(Stream(Seed, 0xe7a5u)), FObstacleRng(Stream(Seed, 0x0b57u)),
          FKeyRng(Stream(Seed, 0x4e75u)), FFillRng(Stream(Seed, 0xf111u)) {
        FPair.Seed = Seed;
    }

    TPair Run(TShapes Shapes, bool Extra) {
        FPair.CharSet = CharSets[Below(std::size(CharSets))];
        for (int n = Below(2); n > 0; --n) AddCollation();
        for (int n = 1 + Below(4); n > 0; --n) AddDomain();
        for (int n = Below(3); n > 0; --n) AddSequence();
        for (int n = Below(3); n > 0; --n) AddException();
        for (int n = 2 + Below(4); n > 0; --n) AddTable();
        for (int n = 3 + Below(6); n > 0; --n) {
            switch (Below(6)) {
            case 0: case 1: AddView(); break;
            case 2: AddProcedure(); break;
            case 3: AddFunction(); break;
            case 4: AddPackage(); break;
            default: AddTableTrigger(); break;
            }
        }
        for (int n = Below(3); n > 0; --n) AddDatabaseTrigger();
        if (Chance(0.3)) AddDdlTrigger();
        for (int n = Below(3); n > 0; --n) AddRole();
        for (int n = Below(5); n > 0; --n) AddGrant();
        for (int n = Below(5); n > 0; --n) AddComment();
        if (Shapes == TShapes::All) {
            FDraw = &FWideRng;
            Widen();
            // Then, from a sixth stream, what a fill meets besides keys, after the rest.
            FDraw = &FFillRng;
            AddFillsUnderRules();
        }
        if (Extra) {
            FDraw = &FExtraRng;
            AddExtra();
            FDraw = &FObstacleRng;
            AddObstacles();
            // Then, from a fifth stream, keys in the rows' way, placed before the raising DDL
            // triggers that would refuse the DDL building them.
            FDraw = &FKeyRng;
            const size_t drawn = FPair.Items.size();
            AddKeysInTheWay();
            // And from the sixth, further on, more of what else a fill meets, placed with them.
            FDraw = &FFillRng;
            AddFillsUnderRules();
            std::rotate(FPair.Items.begin() + static_cast<long>(FRaisingFrom), FPair.Items.begin() + static_cast<long>(drawn),
                        FPair.Items.end());
            for (size_t i = 0; i < FPair.Items.size(); ++i) FIndex[FPair.Items[i].Key] = i;
        }
        return FPair;
    }

private:
    static std::mt19937 Stream(unsigned Seed, unsigned Salt) {
        std::seed_seq seq{Seed, Salt};
        return std::mt19937(seq);
    }

    // ---- random choices ----
    int Below(size_t N) { return N == 0 ? 0 : static_cast<int>((*FDraw)() % N); }
    bool Chance(double P) { return std::uniform_real_distribution<double>(0, 1)(*FDraw) < P; }
    template <class T> T OneOf(const std::vector<T>& Items) { return Items[Below(Items.size())]; }
    std::string Name(const char* Prefix) { return Prefix + std::to_string(++FNumber); }

    // Where a new object stands: mostly on both sides, else on one.
    TSides Presence() {
        const int r = Below(20);
        return r < 14 ? TSides{true, true} : r < 17 ? TSides{true, false} : TSides{false, true};
    }
    static TSides Only(int Side) { return {Side == sMaster, Side == sTarget}; }

    const TItem& Item(const std::string& Key) const { return FPair.Items[FIndex.at(Key)]; }
    bool On(const std::string& Key, const TSides& Sides) const {
        const TItem& item = Item(Key);
        return (!Sides[0] || item.Present(sMaster)) && (!Sides[1] || item.Present(sTarget));
    }
    // The keys of a kind present on every given side.
    std::vector<std::string> Among(const std::vector<std::string>& Keys, const TSides& Sides) const {
        std::vector<std::string> r;
        for (const std::string& k : Keys)
            if (On(k, Sides)) r.push_back(k);
        return r;
    }

    // Adds an item on Sides, Make writing its text for the sides it is given. On both sides it
    // may get another text on one of them (Make asked again, Mutated set): the mutation.
    size_t Add(const std::string& Key, TSides Sides, const std::function<TText(TSides, bool)>& Make,
               double MutateChance = 0.3, const std::string& Table = {}) {
        TItem item;
        item.Key = Key;
        item.Table = Table;
        const TText base = Make(Sides, false);
        for (int s : {sMaster, sTarget})
            if (Sides[s]) {
                item.Text[s] = base.Text;
                item.Uses[s] = base.Uses;
            }
        if (Sides[0] && Sides[1] && Chance(MutateChance)) {
            const int s = Below(2);
            const TText other = Make(Only(s), true);
            item.Text[s] = other.Text;
            item.Uses[s] = other.Uses;
        }
        FIndex[Key] = FPair.Items.size();
        FPair.Items.push_back(std::move(item));
        return FPair.Items.size() - 1;
    }
    TSides SidesOf(const std::string& Key) const {
        return {Item(Key).Present(sMaster), Item(Key).Present(sTarget)};
    }
    // Adds an item on both sides, each with the text Make gives for it (no draw of its own).
    size_t AddBoth(const std::string& Key, const std::function<TText(int Side)>& Make) {
        TItem item;
        item.Key = Key;
        for (int s : {sMaster, sTarget}) {
            TText t = Make(s);
            item.Text[s] = std::move(t.Text);
            item.Uses[s] = std::move(t.Uses);
        }
        FIndex[Key] = FPair.Items.size();
        FPair.Items.push_back(std::move(item));
        return FPair.Items.size() - 1;
    }

    // ---- types ----
    // CHAR or VARCHAR, in the database's character set or another, sometimes with a collation.
    TType TextType(int Length, bool Varying) {
        TType t;
        t.Class = TClass::Text;
        t.Length = Length;
        t.Varying = Varying;
        if (Chance(0.4)) t.CharSet = CharSets[Below(std::size(CharSets))];
        if (Chance(0.35)) Collate(t);
        return WithSql(t);
    }
    // A collation of the type's character set (ours too, in UTF8), naming the set.
    void Collate(TType& T) {
        if (T.CharSet.empty()) T.CharSet = FPair.CharSet;
        std::vector<std::string> collations = CollationsOf(T.CharSet);
        if (T.CharSet == "UTF8") collations.insert(collations.end(), FCollations.begin(), FCollations.end());
        T.Collate = OneOf(collations);
    }
    static TType WithSql(TType T) {
        T.Sql = std::string(T.Varying ? "VARCHAR(" : "CHAR(") + std::to_string(T.Length) + ")";
        if (!T.CharSet.empty()) T.Sql += " CHARACTER SET " + T.CharSet;
        return T;
    }
    TType TypeOf(TClass Class) {
        auto make = [](TClass c, const std::string& Sql) { TType t; t.Class = c; t.Sql = Sql; return t; };
        switch (Class) {
        case TClass::Int: return make(Class, OneOf<std::string>({"SMALLINT", "INTEGER", "INTEGER", "BIGINT"}));
        case TClass::Exact: return make(Class, OneOf<std::string>({"NUMERIC(9,2)", "NUMERIC(18,4)", "DECIMAL(10,3)", "NUMERIC(5,1)"}));
        case TClass::Float: return make(Class, OneOf<std::string>({"FLOAT", "DOUBLE PRECISION"}));
        case TClass::Text: return TextType(OneOf<int>({4, 10, 20, 50, 100}), Chance(0.7));
        case TClass::Date: return make(Class, "DATE");
        case TClass::Time: return make(Class, "TIME");
        case TClass::Stamp: return make(Class, "TIMESTAMP");
        case TClass::Bool: return make(Class, "BOOLEAN");
        case TClass::TextBlob: return make(Class, "BLOB SUB_TYPE TEXT");
        case TClass::BinBlob: return make(Class, "BLOB SUB_TYPE BINARY");
        }
        return {};
    }
    TClass RandomClass() {
        static const std::vector<TClass> weighted = {
            TClass::Int, TClass::Int, TClass::Int, TClass::Int, TClass::Int, TClass::Exact, TClass::Exact,
            TClass::Float, TClass::Text, TClass::Text, TClass::Text, TClass::Text, TClass::Text, TClass::Text,
            TClass::Date, TClass::Time, TClass::Stamp, TClass::Stamp, TClass::Bool, TClass::TextBlob, TClass::BinBlob};
        return OneOf(weighted);
    }
    TType RandomType() { return TypeOf(RandomClass()); }
    // Another type: mostly a neighbour of the same kind (longer, shorter, another set or
    // collation), else any.
    TType MutatedType(const TType& T) {
        if (Chance(0.35)) return RandomType();
        switch (T.Class) {
        case TClass::Text:
            if (Chance(0.4)) {
                TType t = T;
                if (Chance(0.3))
                    t.Collate.clear();
                else
                    Collate(t);
                return WithSql(t);
            }
            return TextType(std::max(4, T.Length + OneOf<int>({-6, 10, 30})), Chance(0.8));
        case TClass::Date: return TypeOf(Chance(0.5) ? TClass::Stamp : TClass::Text);
        case TClass::Stamp: return TypeOf(Chance(0.5) ? TClass::Date : TClass::Text);
        case TClass::TextBlob: return TypeOf(TClass::Text);
        default: return TypeOf(Chance(0.5) ? T.Class : Chance(0.5) ? TClass::Text : TClass::Exact);
        }
    }
    std::string DefaultFor(const TType& T) {
        switch (T.Class) {
        case TClass::Int: case TClass::Exact: case TClass::Float: return OneOf<std::string>({"0", "7"});
        case TClass::Text: return T.Length >= 8 && Chance(0.3) ? "USER" : OneOf<std::string>({"'x'", "'dflt'"});
        case TClass::Date: return OneOf<std::string>({"CURRENT_DATE", "'2000-01-01'"});
        case TClass::Time: return "CURRENT_TIME";
        case TClass::Stamp: return "CURRENT_TIMESTAMP";
        case TClass::Bool: return "FALSE";
        case TClass::TextBlob: return "'b'";
        case TClass::BinBlob: return {};
        }
        return {};
    }
    // A literal of the type for row Row (1-based); distinct for distinct rows except booleans.
    std::string Value(const TType& T, int Row, bool Digits) {
        const std::string n = std::to_string(Row);
        switch (T.Class) {
        case TClass::Int: return std::to_string(Row * 3);
        case TClass::Exact: return n + ".25";
        case TClass::Float: return n + ".5";
        case TClass::Text: return Digits ? "'" + n + n + "'" : "'v" + n + "'";
        case TClass::Date: return "'2024-01-0" + n + "'";
        case TClass::Time: return "'10:0" + n + ":00'";
        case TClass::Stamp: return "'2024-01-0" + n + " 10:30:00'";
        case TClass::Bool: return Row % 2 ? "TRUE" : "FALSE";
        case TClass::TextBlob: return "'text " + n + "'";
        case TClass::BinBlob: return "'bin " + n + "'";
        }
        return "NULL";
    }
    // Reads a value back as text that equals before and after a change that keeps it: in the
    // target's type, text without its padding, a binary blob by its length.
    static std::string ReadBack(const TType& T) {
        switch (T.Class) {
        case TClass::Text: return "TRIM(CAST(% AS VARCHAR(200)))";
        case TClass::TextBlob: return "CAST(% AS VARCHAR(200))";
        case TClass::BinBlob: return "OCTET_LENGTH(%)";
        default: return "CAST(% AS " + T.Sql + ")";
        }
    }
    // A condition on a value of the type that every row's value meets.
    std::string Condition(const TType& T, const std::string& Column) {
        switch (T.Class) {
        case TClass::Int: case TClass::Exact: case TClass::Float:
            return Column + OneOf<std::string>({" > -1000", " > -2000"});
        case TClass::Text: return Column + OneOf<std::string>({" <> ''", " <> 'zz'"});
        case TClass::Date: case TClass::Stamp: return Column + " > '1900-01-01'";
        default: return Column + " IS NOT NULL OR " + Column + " IS NULL";
        }
    }

    // ---- collations, domains, sequences, exceptions, roles ----
    void AddCollation() {
        if (FPair.CharSet != "UTF8") return;
        const std::string name = Name("UC");
        Add(name, Presence(), [&](TSides, bool Mutated) {
            std::string attributes = Mutated ? OneOf<std::string>({"CASE INSENSITIVE ACCENT INSENSITIVE", "'NUMERIC-SORT=1'"})
                                             : OneOf<std::string>({"CASE INSENSITIVE", "PAD SPACE CASE INSENSITIVE"});
            return TText{"CREATE COLLATION " + name + " FOR UTF8 FROM UNICODE " + attributes + ";\n", {}};
        });
        FCollationKeys.push_back(name);
        if (Item(name).Present(sMaster) && Item(name).Present(sTarget)) FCollations.push_back(name);
    }
    // The text of a domain or column type: its collation names one of ours where it does.
    std::vector<std::string> CollationUses(const TType& T) const {
        if (std::find(FCollationKeys.begin(), FCollationKeys.end(), T.Collate) != FCollationKeys.end()) return {T.Collate};
        return {};
    }
    void AddDomain() {
        const std::string name = Name("D");
        std::array<TTyped, 2> typed;
        TTyped base{RandomType(), Chance(0.3), false};
        const std::string dflt = Chance(0.4) ? DefaultFor(base.Type) : "";
        const bool check = Chance(0.3);
        Add(name, Presence(), [&](TSides Sides, bool Mutated) {
            TTyped t = base;
            std::string d = dflt;
            bool c = check;
            if (Mutated) {
                switch (Below(4)) {
                case 0: t.Type = MutatedType(t.Type); d = d.empty() ? "" : DefaultFor(t.Type); break;
                case 1: t.NotNull = !t.NotNull; break;
                case 2: d = d.empty() ? DefaultFor(t.Type) : ""; break;
                default: c = !c; break;
                }
            }
            for (int s : {sMaster, sTarget})
                if (Sides[s]) typed[s] = t;
            std::string text = "CREATE DOMAIN " + name + " AS " + t.Type.Sql;
            if (!d.empty()) text += " DEFAULT " + d;
            if (t.NotNull) text += " NOT NULL";
            if (c) text += " CHECK (" + Condition(t.Type, "VALUE") + ")";
            if (!t.Type.Collate.empty()) text += " COLLATE " + t.Type.Collate;
            return TText{text + ";\n", CollationUses(t.Type)};
        });
        FTyped[name] = typed;
        FDomains.push_back(name);
    }
    void AddSequence() {
        const std::string name = Name("S");
        // A mutation changes the step; the current value is the target's data and stays.
        const int value = Below(50);
        Add(name, Presence(), [&](TSides, bool Mutated) {
            std::string text = "CREATE SEQUENCE " + name + (Mutated ? " INCREMENT BY " + std::to_string(2 + Below(9)) : "") + ";\n";
            if (value) text += "ALTER SEQUENCE " + name + " RESTART WITH " + std::to_string(value) + ";\n";
            return TText{text, {}};
        });
        FSequences.push_back(name);
    }
    void AddException() {
        const std::string name = Name("E");
        Add(name, Presence(), [&](TSides, bool Mutated) {
            return TText{"CREATE EXCEPTION " + name + " '" + (Mutated ? "changed " : "failed ") + name + "';\n", {}};
        });
        FExceptions.push_back(name);
    }
    void AddRole() {
        const std::string name = Name("R");
        Add(name, Presence(), [&](TSides, bool) { return TText{"CREATE ROLE " + name + ";\n", {}}; }, 0);
        FRoles.push_back(name);
    }

    // ---- tables ----
    struct TColumnPlan {
        std::string Key;
        std::array<TTyped, 2> Typed; // per side where present
    };
    // A column of table Table: a plain type, a domain's, a computed one or an identity. Values
    // for Rows rows of the target.
    void AddColumn(const std::string& Table, const TSides& TableSides, int Rows, bool First) {
        const std::string column = Name("C");
        const std::string key = Table + "." + column;
        TSides sides = First ? TableSides : Presence();
        for (int s : {0, 1}) sides[s] = sides[s] && TableSides[s];
        if (!sides[0] && !sides[1]) return;
        std::array<TTyped, 2> typed;
        const int kind = First ? 0 : Below(10); // 0-5 plain, 6-7 domain, 8 computed, 9 identity
        const std::vector<std::string> domains = Among(FDomains, sides);
        const std::vector<std::string>& earlier = FTableColumns[Table];
        const TType plain = RandomType();
        const bool notNull = Chance(0.25), digits = Chance(0.3);
        const std::string dflt = Chance(0.3) ? DefaultFor(plain) : "";
        // The master adds the column to rows the target holds: NOT NULL needs a default.
        const bool masterAdds = sides[sMaster] && !sides[sTarget] && Rows > 0;
        auto make = [&](TSides Sides, bool Mutated) -> TText {
            TText r;
            TTyped t{plain, notNull, false};
            std::string d = dflt;
            int k = kind;
            if (k >= 6 && k <= 7 && domains.empty()) k = 0;
            if (k == 8) {
                // Computed over an earlier column of the table, by what its type allows on every side.
                std::vector<std::string> usable;
                for (const std::string& e : earlier)
                    if (On(e, Sides) && !FTyped[e][Sides[0] ? 0 : 1].Computed) usable.push_back(e);
                if (usable.empty()) k = 0;
                else {
                    const std::string source = OneOf(usable);
                    bool numeric = true;
                    for (int s : {0, 1})
                        if (Sides[s]) numeric = numeric && Numeric(FTyped[source][s].Type);
                    const std::string col = source.substr(source.find('.') + 1);
                    const std::string expr = numeric ? col + (Mutated ? " * 3" : " * 2") : col + (Mutated ? " || '+'" : " || '-'");
                    r.Text = column + " COMPUTED BY (" + expr + ")";
                    r.Uses = {source};
                    t.Computed = true;
                    t.Type = TypeOf(numeric ? TClass::Exact : TClass::Text);
                    t.NotNull = false;
                }
            }
            // Firebird 3 cannot add an identity column to a table that holds rows; a mutation
            // may take the identity away.
            if (k == 9 && (masterAdds || (Mutated && Chance(0.5)))) k = 0;
            if (k == 9) {
                t.Type = TypeOf(TClass::Int);
                if (t.Type.Sql == "SMALLINT") t.Type.Sql = "INTEGER";
                t.NotNull = true;
                r.Text = column + " " + t.Type.Sql + " GENERATED BY DEFAULT AS IDENTITY";
            }
            std::string domain;
            if (k >= 6 && k <= 7) {
                domain = Mutated && Chance(0.5) ? "" : OneOf(domains);
                if (!domain.empty()) {
                    // The domain may differ between the sides: its type is each side's own.
                    bool domainNotNull = false, text = true;
                    std::set<std::string> charSets;
                    for (int s : {0, 1})
                        if (Sides[s]) {
                            const TTyped& dt = FTyped[domain][s];
                            domainNotNull = domainNotNull || dt.NotNull;
                            text = text && dt.Type.Class == TClass::Text;
                            charSets.insert(dt.Type.CharSet.empty() ? FPair.CharSet : dt.Type.CharSet);
                        }
                    t.NotNull = Mutated ? Chance(0.3) : Chance(0.2);
                    r.Text = column + " " + domain;
                    r.Uses = {domain};
                    t.Type.Collate.clear();
                    if ((t.NotNull || domainNotNull) && masterAdds &&
                        !DefaultFor(FTyped[domain][sMaster].Type).empty())
                        r.Text += " DEFAULT " + DefaultFor(FTyped[domain][sMaster].Type);
                    if (t.NotNull) r.Text += " NOT NULL";
                    if (text && charSets.size() == 1 && Chance(0.3)) {
                        // The column's own collation over the domain's, of the domain's set.
                        TType own;
                        own.CharSet = *charSets.begin();
                        Collate(own);
                        t.Type.Collate = own.Collate;
                        r.Text += " COLLATE " + t.Type.Collate;
                        for (const std::string& u : CollationUses(t.Type)) r.Uses.push_back(u);
                    }
                } else {
                    k = 0;
                }
            }
            if (k < 6) {
                if (Mutated) {
                    switch (Below(4)) {
                    case 0: case 1: t.Type = MutatedType(t.Type); break;
                    case 2: t.NotNull = !t.NotNull; break;
                    default: d = d.empty() ? DefaultFor(t.Type) : ""; break;
                    }
                    // A default the mutated type cannot hold is chosen again (USER on a text made
                    // shorter than the user's name).
                    if (!d.empty() && !dflt.empty() &&
                        (t.Type.Class != plain.Class || (d == "USER" && t.Type.Length < 8)))
                        d = DefaultFor(t.Type);
                }
                r.Text = column + " " + t.Type.Sql;
                if (!d.empty() && !DefaultFor(t.Type).empty()) r.Text += " DEFAULT " + d;
                if (t.NotNull && masterAdds && d.empty() && !DefaultFor(t.Type).empty())
                    r.Text += " DEFAULT " + DefaultFor(t.Type);
                if (t.NotNull) r.Text += " NOT NULL";
                if (!t.Type.Collate.empty()) r.Text += " COLLATE " + t.Type.Collate;
                for (const std::string& u : CollationUses(t.Type)) r.Uses.push_back(u);
            }
            for (int s : {0, 1}) {
                if (!Sides[s]) continue;
                typed[s] = t;
                if (domain.empty()) continue;
                const TTyped& dt = FTyped[domain][s];
                typed[s].Type = dt.Type;
                if (!t.Type.Collate.empty()) typed[s].Type.Collate = t.Type.Collate;
                typed[s].NotNull = t.NotNull || dt.NotNull;
            }
            return r;
        };
        const size_t at = Add(key, sides, make, 0.35, Table);
        TItem& item = FPair.Items[at];
        FTyped[key] = typed;
        if (item.Present(sTarget) && !typed[sTarget].Computed) {
            const bool masterNotNull = item.Present(sMaster) && typed[sMaster].NotNull;
            for (int row = 1; row <= Rows; ++row) {
                const bool null = !typed[sTarget].NotNull && !masterNotNull && row == 2 && Chance(0.5);
                item.Values.push_back(null ? "NULL" : Value(typed[sTarget].Type, row, digits));
            }
            if (item.Present(sMaster) && !typed[sMaster].Computed) item.ReadBack = ReadBack(typed[sTarget].Type);
        }
        FTableColumns[Table].push_back(key);
    }

    void AddTable() {
        const std::string table = Name("T");
        const TSides sides = Presence();
        Add(table, sides, [&](TSides, bool) { return TText{"table", {}}; }, 0);
        const int rows = sides[sTarget] ? Below(4) : 0;
        const int columns = 2 + Below(5);
        for (int i = 0; i < columns; ++i) AddColumn(table, sides, rows, i == 0);
        if (Chance(0.7)) AddKey(table, true);
        if (Chance(0.2)) AddKey(table, false);
        if (Chance(0.4)) AddForeignKey(table, rows);
        for (int n = Below(3); n > 0; --n) AddCheck(table);
        for (int n = Below(3); n > 0; --n) AddIndex(table, rows);
        if (rows > 0) Add("#" + std::to_string(++FNumber), Only(sTarget), [&](TSides, bool) { return TText{"rows", {table}}; }, 0, table);
        FTables.push_back(table);
    }
    // The table's columns present on every given side whose type there passes Fits.
    std::vector<std::string> Columns(const std::string& Table, const TSides& Sides,
                                     const std::function<bool(const TTyped&)>& Fits) {
        std::vector<std::string> r;
        for (const std::string& c : FTableColumns[Table]) {
            if (!On(c, Sides)) continue;
            bool ok = true;
            for (int s : {0, 1})
                if (Sides[s]) ok = ok && Fits(FTyped[c][s]);
            if (ok) r.push_back(c);
        }
        return r;
    }
    static std::string ColumnName(const std::string& Key) { return Key.substr(Key.find('.') + 1); }

    // A primary or unique key on one column that is NOT NULL (a primary key) and of a key type
    // on every side.
    void AddKey(const std::string& Table, bool Primary) {
        const bool named = Chance(0.5);
        const std::string name = Name(Primary ? "PK" : "UQ");
        const std::string key = named ? name : "#" + name;
        std::vector<std::string> candidates = Columns(Table, SidesOf(Table), [&](const TTyped& t) {
            return KeyType(t.Type) && !t.Computed && (!Primary || t.NotNull) && t.Type.Length <= 50;
        });
        // Firebird refuses two keys on one set of columns.
        std::erase_if(candidates, [&](const std::string& c) {
            return std::any_of(FKeys.begin(), FKeys.end(), [&](const auto& k) { return k.second == c; });
        });
        if (candidates.empty()) return;
        const std::string column = OneOf(candidates);
        TSides sides = Presence();
        for (int s : {0, 1}) sides[s] = sides[s] && On(column, Only(s));
        if (!sides[0] && !sides[1]) return;
        Add(key, sides, [&](TSides, bool Mutated) {
            std::string text = "ALTER TABLE " + Table + " ADD " + (named ? "CONSTRAINT " + name + " " : "") +
                               (Primary ? "PRIMARY KEY" : "UNIQUE") + " (" + ColumnName(column) + ")";
            if (Mutated) text += " USING DESC INDEX IX" + name;
            return TText{text + ";\n", {Table, column}};
        });
        FKeys.push_back({key, column});
    }
    // A new column of the table referencing an earlier table's key, of the key column's type on
    // each side; always nullable, so the target's rows hold NULL there.
    void AddForeignKey(const std::string& Table, int Rows) {
        std::vector<std::pair<std::string, std::string>> keys;
        for (const auto& k : FKeys)
            if (Item(k.second).Table != Table) keys.push_back(k);
        if (keys.empty()) return;
        const auto [parentKey, parentColumn] = OneOf(keys);
        TSides sides = SidesOf(parentKey);
        for (int s : {0, 1}) sides[s] = sides[s] && On(Table, Only(s));
        if (!sides[0] && !sides[1]) return;
        const std::string column = Name("C"), key = Table + "." + column;
        TItem item;
        item.Key = key;
        item.Table = Table;
        std::array<TTyped, 2> typed;
        for (int s : {0, 1})
            if (sides[s]) {
                typed[s] = FTyped[parentColumn][s];
                typed[s].NotNull = false;
                item.Text[s] = column + " " + typed[s].Type.Sql;
                if (!typed[s].Type.Collate.empty()) item.Text[s] += " COLLATE " + typed[s].Type.Collate;
                item.Uses[s] = {parentColumn};
            }
        if (item.Present(sTarget)) {
            item.Values.assign(Rows, "NULL");
            if (item.Present(sMaster)) item.ReadBack = ReadBack(typed[sTarget].Type);
        }
        FTyped[key] = typed;
        FIndex[key] = FPair.Items.size();
        FPair.Items.push_back(item);
        FTableColumns[Table].push_back(key);
        const std::string name = Name("FK");
        const bool named = Chance(0.6);
        const std::string parentTable = Item(parentColumn).Table;
        Add(named ? name : "#" + name, sides, [&](TSides, bool Mutated) {
            const std::string rule = Mutated ? OneOf<std::string>({" ON DELETE SET NULL", " ON UPDATE CASCADE", ""})
                                             : OneOf<std::string>({"", " ON DELETE CASCADE"});
            return TText{"ALTER TABLE " + Table + " ADD " + (named ? "CONSTRAINT " + name + " " : "") + "FOREIGN KEY (" +
                             column + ") REFERENCES " + parentTable + " (" + ColumnName(parentColumn) + ")" + rule + ";\n",
                         {key, parentKey}};
        });
    }
    void AddCheck(const std::string& Table) {
        const std::vector<std::string> candidates =
            Columns(Table, SidesOf(Table), [](const TTyped& t) { return !t.Computed && t.Type.Class != TClass::BinBlob; });
        if (candidates.empty()) return;
        const std::string column = OneOf(candidates);
        const bool named = Chance(0.5);
        const std::string name = Name("CK");
        TSides sides = Presence();
        for (int s : {0, 1}) sides[s] = sides[s] && On(column, Only(s));
        if (!sides[0] && !sides[1]) return;
        // One condition for both sides holds only where the column is of one kind on both.
        const TType& type = FTyped[column][sides[0] ? 0 : 1].Type;
        const bool sameKind = !(sides[0] && sides[1]) || FTyped[column][0].Type.Class == FTyped[column][1].Type.Class;
        const std::string base = Condition(sameKind ? type : TypeOf(TClass::Bool), ColumnName(column));
        Add(named ? name : "#" + name, sides, [&](TSides Sides, bool Mutated) {
            const std::string condition = Mutated ? Condition(FTyped[column][Sides[0] ? 0 : 1].Type, ColumnName(column)) : base;
            return TText{"ALTER TABLE " + Table + " ADD " + (named ? "CONSTRAINT " + name + " " : "") + "CHECK (" +
                             condition + ");\n",
                         {Table, column}};
        });
    }
    // An index on one or two columns, or computed by an expression over one; ascending or
    // descending, unique or not, sometimes inactive. A unique one is never over a column the
    // master adds to the target's rows: they would all hold its one default.
    void AddIndex(const std::string& Table, int Rows) {
        const std::string name = Name("IX");
        TSides sides = Presence();
        for (int s : {0, 1}) sides[s] = sides[s] && On(Table, Only(s));
        if (!sides[0] && !sides[1]) return;
        const bool computed = Chance(0.3), descending = Chance(0.3), unique = Chance(0.2), inactive = Chance(0.1);
        Add(name, sides, [&](TSides Sides, bool Mutated) -> TText {
            std::vector<std::string> candidates = Columns(Table, Sides, [&](const TTyped& t) {
                return !t.Computed && (unique ? KeyType(t.Type) : Indexable(t.Type)) && t.Type.Length <= 50;
            });
            if (unique && Rows > 1)
                std::erase_if(candidates, [&](const std::string& c) { return !On(c, Only(sTarget)); });
            if (candidates.empty()) return {};
            bool desc = descending, uniq = unique;
            const int change = Mutated ? Below(3) : -1;
            if (change == 0) desc = !desc;
            if (change == 1) uniq = false;
            const std::string column = candidates[Mutated && change == 2 ? Below(candidates.size()) : 0];
            std::string text = std::string("CREATE ") + (uniq ? "UNIQUE " : "") + (desc ? "DESCENDING " : "") + "INDEX " +
                               name + " ON " + Table;
            std::vector<std::string> uses{Table, column};
            if (computed) {
                bool numeric = true, character = true;
                for (int s : {0, 1})
                    if (Sides[s]) {
                        numeric = numeric && Numeric(FTyped[column][s].Type);
                        character = character && FTyped[column][s].Type.Class == TClass::Text;
                    }
                const std::string c = ColumnName(column);
                text += " COMPUTED BY (" + (numeric ? c + " * 2" : character ? "UPPER(" + c + ")" : c) + ")";
            } else {
                text += " (" + ColumnName(column);
                if (candidates.size() > 1 && candidates.back() != column && !uniq) {
                    text += ", " + ColumnName(candidates.back());
                    uses.push_back(candidates.back());
                }
                text += ")";
            }
            text += ";\n";
            if (inactive) text += "ALTER INDEX " + name + " INACTIVE;\n";
            return TText{text, uses};
        });
        FIndices.push_back(name);
    }

    // ---- bodies ----
    // Statements that use objects present on Sides, for a body with variable Y BIGINT declared:
    // read a table's column, a view, a procedure or a package procedure; call a function;
    // read a generator; name an exception or a column's type.
    TText BodyUses(const TSides& Sides, int Count, std::string& Declarations) {
        TText r;
        // A statement (added to Into) over one object of a kind present on Sides, if any.
        auto use = [&](const std::vector<std::string>& Kind, std::string& Into, auto&& Statement) {
            const std::vector<std::string> among = Among(Kind, Sides);
            if (among.empty()) return;
            const std::string key = OneOf(among);
            Into += Statement(key);
            r.Uses.push_back(key);
        };
        for (int i = 0; i < Count; ++i) {
            const std::string z = "  DECLARE Z" + std::to_string(i);
            std::string table, column;
            switch (Below(9)) {
            case 0: case 1:
                if (!PickColumn(Sides, table, column)) break;
                r.Text += "  SELECT COUNT(" + ColumnName(column) + ") FROM " + table + " INTO :Y;\n";
                r.Uses.insert(r.Uses.end(), {table, column});
                break;
            case 2: use(FViews, r.Text, [](const std::string& v) { return "  SELECT COUNT(*) FROM " + v + " INTO :Y;\n"; }); break;
            case 3:
                use(FProcedures, r.Text, [](const std::string& p) { return "  SELECT COUNT(*) FROM " + p + "(1) INTO :Y;\n"; });
                break;
            case 4: {
                const std::vector<std::string> functions = Among(FFunctions, Sides), packages = Among(FPackages, Sides);
                if (!packages.empty() && (functions.empty() || Chance(0.5))) {
                    const std::string p = OneOf(packages);
                    r.Text += Chance(0.5) ? "  Y = " + p + ".PF(1);\n" : "  SELECT COUNT(*) FROM " + p + ".PP(1) INTO :Y;\n";
                    r.Uses.push_back(p);
                } else if (!functions.empty()) {
                    use(FFunctions, r.Text, [](const std::string& f) { return "  Y = " + f + "(1);\n"; });
                }
                break;
            }
            case 5: use(FSequences, r.Text, [](const std::string& g) { return "  Y = GEN_ID(" + g + ", 0);\n"; }); break;
            case 6: use(FExceptions, r.Text, [](const std::string& e) { return "  IF (Y < -1) THEN EXCEPTION " + e + ";\n"; }); break;
            case 7: use(FDomains, Declarations, [&](const std::string& d) { return z + " " + d + ";\n"; }); break;
            default:
                if (!PickColumn(Sides, table, column, true)) break;
                Declarations += z + " TYPE OF COLUMN " + table + "." + ColumnName(column) + ";\n";
                r.Uses.insert(r.Uses.end(), {table, column});
                break;
            }
        }
        return r;
    }
    // A table present on Sides and one of its columns there that is not computed, nor of an
    // array type where a variable is to be declared of its type.
    bool PickColumn(const TSides& Sides, std::string& Table, std::string& Column, bool Declared = false) {
        const std::vector<std::string> tables = Among(FTables, Sides);
        if (tables.empty()) return false;
        Table = OneOf(tables);
        const std::vector<std::string> cols =
            Columns(Table, Sides, [&](const TTyped& c) { return !c.Computed && !(Declared && c.Array); });
        if (cols.empty()) return false;
        Column = OneOf(cols);
        return true;
    }
    // A whole body: declarations, what it uses, then Tail.
    TText Body(const TSides& Sides, const std::string& Tail) {
        std::string declarations = "  DECLARE Y BIGINT = 0;\n";
        TText uses = BodyUses(Sides, 1 + Below(3), declarations);
        return TText{declarations + "BEGIN\n" + uses.Text + Tail + "END", uses.Uses};
    }
    std::string ResultType(bool Mutated) {
        return Mutated ? OneOf<std::string>({"BIGINT", "VARCHAR(30)", "NUMERIC(18,2)"}) : OneOf<std::string>({"INTEGER", "BIGINT"});
    }

    void AddProcedure() {
        const std::string name = Name("P");
        const std::string result = ResultType(false);
        Add(name, Presence(), [&](TSides Sides, bool Mutated) {
            // A mutation changes the body, or the header too.
            const bool header = Mutated && Chance(0.4);
            const TText body = Body(Sides, "  R = Y;\n  SUSPEND;\n");
            return TText{PsqlBlock("CREATE PROCEDURE " + name + " (X " + (header ? "BIGINT" : "INTEGER") + ") RETURNS (R " +
                                   (header ? ResultType(true) : result) + ")\nAS\n" + body.Text + "^\n"),
                         body.Uses};
        });
        FProcedures.push_back(name);
    }
    void AddFunction() {
        const std::string name = Name("F");
        const std::string result = ResultType(false);
        Add(name, Presence(), [&](TSides Sides, bool Mutated) {
            const bool header = Mutated && Chance(0.4);
            const TText body = Body(Sides, "  RETURN X + Y;\n");
            return TText{PsqlBlock("CREATE FUNCTION " + name + " (X INTEGER) RETURNS " +
                                   (header ? std::string("NUMERIC(18,2)") : result) + "\nAS\n" + body.Text + "^\n"),
                         body.Uses};
        });
        FFunctions.push_back(name);
    }
    // A package of a selectable procedure PP and a function PF; a mutation changes the bodies,
    // or adds a function to the header.
    void AddPackage() { AddPackage(Presence()); }
    void AddPackage(TSides Where) {
        const std::string name = Name("PK");
        Add(name, Where, [&](TSides Sides, bool Mutated) {
            const bool more = Mutated && Chance(0.4);
            const TText pp = Body(Sides, "  R = X + Y;\n  SUSPEND;\n"), pf = Body(Sides, "  RETURN X + Y;\n");
            std::string header = "CREATE PACKAGE " + name + "\nAS\nBEGIN\n  PROCEDURE PP (X INTEGER) RETURNS (R BIGINT);\n"
                                 "  FUNCTION PF (X INTEGER) RETURNS BIGINT;\n";
            std::string body = "CREATE PACKAGE BODY " + name + "\nAS\nBEGIN\nPROCEDURE PP (X INTEGER) RETURNS (R BIGINT)\nAS\n" +
                               pp.Text + "\nFUNCTION PF (X INTEGER) RETURNS BIGINT\nAS\n" + pf.Text + "\n";
            if (more) {
                header += "  FUNCTION PG RETURNS INTEGER;\n";
                body += "FUNCTION PG RETURNS INTEGER\nAS\nBEGIN\n  RETURN 1;\nEND\n";
            }
            TText r{PsqlBlock(header + "END^\n" + body + "END^\n"), pp.Uses};
            r.Uses.insert(r.Uses.end(), pf.Uses.begin(), pf.Uses.end());
            return r;
        });
        FPackages.push_back(name);
    }
    // A view of K columns over a table, a view or a selectable procedure.
    void AddView() {
        const std::string name = Name("V");
        const int width = 1 + Below(3);
        Add(name, Presence(), [&](TSides Sides, bool) -> TText {
            std::vector<std::string> exprs, uses;
            std::string from;
            const std::vector<std::string> tables = Among(FTables, Sides), views = Among(FViews, Sides),
                                           procedures = Among(FProcedures, Sides);
            const int source = Below(4);
            if (source == 1 && !views.empty()) {
                const std::string v = OneOf(views);
                for (int i = 0; i < width; ++i) exprs.push_back("X" + std::to_string(1 + Below(FViewWidth[v])));
                from = v;
                uses.push_back(v);
            } else if (source == 2 && !procedures.empty()) {
                const std::string p = OneOf(procedures);
                for (int i = 0; i < width; ++i) exprs.push_back("R");
                from = p + "(" + std::to_string(Below(3)) + ")";
                uses.push_back(p);
            } else if (!tables.empty()) {
                const std::string t = OneOf(tables);
                const std::vector<std::string> cols = Columns(t, Sides, [](const TTyped&) { return true; });
                if (cols.empty()) return {};
                for (int i = 0; i < width; ++i) {
                    const std::string c = OneOf(cols);
                    exprs.push_back(ColumnName(c));
                    uses.push_back(c);
                }
                from = t;
                uses.push_back(t);
            } else {
                return {};
            }
            std::string columns, select;
            for (int i = 0; i < width; ++i) {
                columns += (i ? ", X" : "X") + std::to_string(i + 1);
                select += (i ? ", " : "") + exprs[i];
            }
            return TText{"CREATE VIEW " + name + " (" + columns + ") AS\nSELECT " + select + " FROM " + from + ";\n", uses};
        }, 0.4);
        if (!Item(name).Present(sMaster) && !Item(name).Present(sTarget)) return;
        FViewWidth[name] = width;
        FViews.push_back(name);
    }
    void AddTableTrigger() {
        const std::vector<std::string> tables = Among(FTables, {false, false});
        if (tables.empty()) return;
        const std::string table = OneOf(tables), name = Name("TR");
        TSides sides = Presence();
        for (int s : {0, 1}) sides[s] = sides[s] && On(table, Only(s));
        if (!sides[0] && !sides[1]) return;
        Add(name, sides, [&](TSides Sides, bool Mutated) {
            const std::string event = OneOf<std::string>({"BEFORE INSERT", "BEFORE UPDATE", "BEFORE INSERT OR UPDATE", "AFTER DELETE"});
            std::string assign;
            std::vector<std::string> uses{table};
            const std::vector<std::string> cols = Columns(table, Sides, [](const TTyped& c) { return !c.Computed; });
            if (event.rfind("BEFORE", 0) == 0 && !cols.empty()) {
                const std::string c = OneOf(cols);
                assign = "  NEW." + ColumnName(c) + " = NEW." + ColumnName(c) + ";\n";
                uses.push_back(c);
            }
            TText body = Body(Sides, assign);
            body.Uses.insert(body.Uses.end(), uses.begin(), uses.end());
            const std::string state = Mutated && Chance(0.3) ? "INACTIVE" : "ACTIVE";
            body.Text = PsqlBlock("CREATE TRIGGER " + name + " FOR " + table + " " + state + " " + event + " POSITION " +
                                  std::to_string(Below(3)) + "\nAS\n" + body.Text + "^\n");
            return body;
        });
        FTriggers.push_back(name);
    }
    void AddDatabaseTrigger() {
        const std::string name = Name("TR");
        Add(name, Presence(), [&](TSides Sides, bool) {
            const std::string event = OneOf<std::string>({"ON CONNECT", "ON TRANSACTION START", "ON TRANSACTION COMMIT", "ON DISCONNECT"});
            TText body = Body(Sides, "");
            body.Text = PsqlBlock("CREATE TRIGGER " + name + " ACTIVE " + event + " POSITION 0\nAS\n" + body.Text + "^\n");
            return body;
        });
        FTriggers.push_back(name);
    }
    void AddDdlTrigger() {
        const std::string name = Name("TR");
        Add(name, Presence(), [&](TSides Sides, bool) {
            const std::string event = OneOf<std::string>({"BEFORE CREATE TABLE", "AFTER ALTER TABLE", "BEFORE DROP VIEW", "AFTER ANY DDL STATEMENT"});
            TText body = Body(Sides, "  Y = CHAR_LENGTH(RDB$GET_CONTEXT('DDL_TRIGGER', 'OBJECT_NAME'));\n");
            body.Text = PsqlBlock("CREATE TRIGGER " + name + " ACTIVE " + event + " POSITION 0\nAS\n" + body.Text + "^\n");
            return body;
        });
        FTriggers.push_back(name);
    }

    // ---- grants and comments ----
    // What a grant or comment may be on: the kind's word and the object's key.
    std::vector<std::pair<std::string, std::string>> Objects(const TSides& Sides) const {
        std::vector<std::pair<std::string, std::string>> r;
        auto add = [&](const char* Word, const std::vector<std::string>& Keys) {
            for (const std::string& k : Among(Keys, Sides)) r.push_back({Word, k});
        };
        add("TABLE", FTables);
        add("VIEW", FViews);
        add("PROCEDURE", FProcedures);
        add("FUNCTION", FFunctions);
        add("PACKAGE", FPackages);
        add("SEQUENCE", FSequences);
        add("EXCEPTION", FExceptions);
        add("DOMAIN", FDomains);
        add("INDEX", FIndices);
        add("TRIGGER", FTriggers);
        add("ROLE", FRoles);
        add("COLLATION", FCollationKeys);
        return r;
    }
    void AddGrant() {
        const std::string key = "#" + std::to_string(++FNumber);
        Add(key, Presence(), [&](TSides Sides, bool Mutated) -> TText {
            const std::vector<std::string> roles = Among(FRoles, Sides);
            std::vector<std::pair<std::string, std::string>> objects;
            for (const auto& o : Objects(Sides))
                if (o.first != "DOMAIN" && o.first != "INDEX" && o.first != "TRIGGER" && o.first != "ROLE" &&
                    o.first != "COLLATION")
                    objects.push_back(o);
            const std::string user = "U" + std::to_string(1 + Below(3));
            if (!roles.empty() && (objects.empty() || Chance(0.2))) {
                const std::string r = OneOf(roles);
                return TText{"GRANT " + r + " TO " + user + (Mutated ? " WITH ADMIN OPTION" : "") + ";\n", {r}};
            }
            if (objects.empty()) return {};
            const auto& [word, object] = OneOf(objects);
            std::string privilege;
            if (word == "TABLE" || word == "VIEW") {
                privilege = Mutated ? OneOf<std::string>({"SELECT, UPDATE", "DELETE", "INSERT"}) : OneOf<std::string>({"SELECT", "ALL"});
                privilege += " ON " + object;
            } else if (word == "SEQUENCE" || word == "EXCEPTION") {
                privilege = "USAGE ON " + word + " " + object;
            } else {
                privilege = "EXECUTE ON " + word + " " + object;
            }
            std::vector<std::string> uses{object};
            std::string grantee = "USER " + user;
            const std::vector<std::string> procedures = Among(FProcedures, Sides);
            if (!roles.empty() && Chance(0.4)) {
                grantee = "ROLE " + OneOf(roles);
                uses.push_back(grantee.substr(5));
            } else if (!procedures.empty() && Chance(0.3)) {
                grantee = "PROCEDURE " + OneOf(procedures);
                uses.push_back(grantee.substr(10));
            } else if (Chance(0.2)) {
                grantee = "PUBLIC";
            }
            const bool option = grantee.rfind("USER", 0) == 0 && Chance(Mutated ? 0.6 : 0.2);
            return TText{"GRANT " + privilege + " TO " + grantee + (option ? " WITH GRANT OPTION" : "") + ";\n", uses};
        });
    }
    void AddComment() {
        const std::string key = "#" + std::to_string(++FNumber);
        Add(key, Presence(), [&](TSides Sides, bool Mutated) -> TText {
            std::vector<std::pair<std::string, std::string>> objects = Objects(Sides);
            for (const std::string& t : Among(FTables, Sides))
                for (const std::string& c : Columns(t, Sides, [](const TTyped&) { return true; }))
                    objects.push_back({"COLUMN", c});
            for (const std::string& p : Among(FProcedures, Sides)) objects.push_back({"PARAMETER", p});
            if (objects.empty()) return {};
            const auto& [word, object] = OneOf(objects);
            const std::string what = word == "PARAMETER" ? object + ".X" : object;
            std::vector<std::string> uses{object};
            if (word == "COLUMN") uses.push_back(Item(object).Table);
            return TText{"COMMENT ON " + word + " " + what + " IS '" + (Mutated ? "changed " : "about ") + what + "';\n", uses};
        });
    }

    // ---- the shapes drawn from the second stream ----
    // Each pair gets a few: chains of routines into a package called from a trigger, columns and
    // domains converted between any two kinds, domains with a collation under columns with their
    // own, sequences started elsewhere, packages whose header changes, renamed parameters,
    // arrays; then comments on what the sides have differently, which the script may make again.
    void Widen() {
        for (int n = 1 + Below(3); n > 0; --n) {
            switch (Below(7)) {
            case 0: AddChainToPackage(); break;
            case 1: AddConversionTable(); break;
            case 2: AddCollatedDomainTable(); break;
            case 3: AddStartedSequence(); break;
            case 4: AddChangedPackageHeader(); break;
            case 5: AddRenamedParameters(); break;
            default: AddArrayTable(); break;
            }
        }
        for (int n = Below(4); n > 0; --n) AddCommentOnChanged();
    }
    // Mostly the master's alone (what the script must make, in order), else anywhere.
    TSides ChainPresence() { return Chance(0.5) ? Only(sMaster) : Presence(); }
    // Drawn sides kept to those of Within; all of Within where none is left.
    static TSides Inside(const TSides& Within, TSides Drawn) {
        for (int s : {0, 1}) Drawn[s] = Drawn[s] && Within[s];
        return Drawn[0] || Drawn[1] ? Drawn : Within;
    }
    static std::string CallOf(const std::string& Routine, bool Function) {
        return Function ? "  Y = Y + " + Routine + "(1);\n" : "  SELECT COUNT(*) FROM " + Routine + "(1) INTO :Y;\n";
    }
    static std::string PackageCall(const std::string& Package, bool Function) {
        return Function ? "  Y = Y + " + Package + ".PF(1);\n" : "  SELECT COUNT(*) FROM " + Package + ".PP(1) INTO :Y;\n";
    }
    // A function or selectable procedure of (X INTEGER) on Sides making Call (of Callee) and
    // reading what Body picks besides; a mutation adds a statement.
    std::string AddCaller(const TSides& Sides, const std::string& Callee, const std::string& Call) {
        const bool function = Chance(0.5);
        const std::string name = Name(function ? "F" : "P");
        Add(name, Sides, [&](TSides On, bool Mutated) {
            TText body = Body(On, Call + (Mutated ? "  Y = Y + 1;\n" : "") +
                                      (function ? "  RETURN X + Y;\n" : "  R = X + Y;\n  SUSPEND;\n"));
            body.Uses.push_back(Callee);
            body.Text = PsqlBlock((function ? "CREATE FUNCTION " + name + " (X INTEGER) RETURNS BIGINT\nAS\n"
                                            : "CREATE PROCEDURE " + name + " (X INTEGER) RETURNS (R BIGINT)\nAS\n") +
                                  body.Text + "^\n");
            return body;
        });
        (function ? FFunctions : FProcedures).push_back(name);
        return name;
    }
    // A database or table trigger reaching a package through one to three routines.
    void AddChainToPackage() {
        if (Among(FPackages, {true, false}).empty() || Chance(0.5)) AddPackage(ChainPresence());
        const std::vector<std::string> packages = Among(FPackages, {true, false});
        if (packages.empty()) return;
        std::string callee = OneOf(packages);
        TSides sides = Inside(SidesOf(callee), ChainPresence());
        std::string call = PackageCall(callee, Chance(0.5));
        for (int n = 1 + Below(3); n > 0; --n) {
            callee = AddCaller(sides, callee, call);
            call = CallOf(callee, callee[0] == 'F');
            if (Chance(0.3)) sides = Inside(sides, Presence());
        }
        const std::string name = Name("TR");
        const std::vector<std::string> tables = Among(FTables, sides);
        const std::string table = !tables.empty() && Chance(0.3) ? OneOf(tables) : "";
        const std::string event = !table.empty() ? OneOf<std::string>({"BEFORE INSERT", "AFTER UPDATE", "BEFORE DELETE"})
                                                 : OneOf<std::string>({"ON TRANSACTION COMMIT", "ON TRANSACTION START", "ON CONNECT"});
        Add(name, sides, [&](TSides On, bool Mutated) {
            TText body = Body(On, call + (Mutated ? "  Y = Y + 1;\n" : ""));
            body.Uses.push_back(callee);
            if (!table.empty()) body.Uses.push_back(table);
            body.Text = PsqlBlock("CREATE TRIGGER " + name + (table.empty() ? "" : " FOR " + table) + " ACTIVE " + event +
                                  " POSITION " + std::to_string(Below(2)) + "\nAS\n" + body.Text + "^\n");
            return body;
        });
        FTriggers.push_back(name);
    }

    // Any type, each kind as likely as another.
    TType AnyType() {
        static const std::vector<TClass> all = {TClass::Int,  TClass::Exact, TClass::Float, TClass::Text,     TClass::Date,
                                                TClass::Time, TClass::Stamp, TClass::Bool,  TClass::TextBlob, TClass::BinBlob};
        return TypeOf(OneOf(all));
    }
    // What a column uses on each side: the master's and the target's keys.
    static std::array<std::vector<std::string>, 2> UsesBy(const std::string& Master, const std::string& Target) {
        return {std::vector<std::string>{Master}, std::vector<std::string>{Target}};
    }
    static std::string TypeText(const TType& T) { return T.Sql + (T.Collate.empty() ? "" : " COLLATE " + T.Collate); }
    // A domain on both sides, of each side's type.
    std::string NewDomain(const std::array<TType, 2>& Types) {
        const std::string name = Name("D");
        AddBoth(name, [&](int s) { return TText{"CREATE DOMAIN " + name + " AS " + TypeText(Types[s]) + ";\n", CollationUses(Types[s])}; });
        FTyped[name] = {TTyped{Types[0], false, false}, TTyped{Types[1], false, false}};
        FDomains.push_back(name);
        return name;
    }
    // A column each side gives its text, with values of the target's type in Rows rows (NULL
    // where not Compared).
    void NewColumn(const std::string& Table, const std::string& Column, const std::array<std::string, 2>& Text,
                   const std::array<std::vector<std::string>, 2>& Uses, const std::array<TTyped, 2>& Typed, int Rows,
                   bool Digits, bool Compared = true) {
        TItem item;
        item.Key = Table + "." + Column;
        item.Table = Table;
        item.Text = Text;
        item.Uses = Uses;
        for (int row = 1; row <= Rows; ++row) item.Values.push_back(Compared ? Value(Typed[sTarget].Type, row, Digits) : "NULL");
        if (Compared) item.ReadBack = ReadBack(Typed[sTarget].Type);
        FTyped[item.Key] = Typed;
        FIndex[item.Key] = FPair.Items.size();
        FPair.Items.push_back(std::move(item));
        FTableColumns[Table].push_back(Table + "." + Column);
    }
    // A table on both sides with an INTEGER column first.
    std::string NewTable(int Rows) {
        const std::string table = Name("T"), id = Name("C");
        AddBoth(table, [](int) { return TText{"table", {}}; });
        FTables.push_back(table);
        TTyped key{TypeOf(TClass::Int), true, false};
        key.Type.Sql = "INTEGER";
        NewColumn(table, id, {id + " INTEGER NOT NULL", id + " INTEGER NOT NULL"}, {}, {key, key}, Rows, false);
        return table;
    }
    void AddRows(const std::string& Table, int Rows) {
        if (Rows > 0) Add("#" + std::to_string(++FNumber), Only(sTarget), [&](TSides, bool) { return TText{"rows", {Table}}; }, 0, Table);
    }
    // A table with rows whose columns change between two kinds drawn at random: a column's own
    // type, the type of the domain that types it, or the column moved from one domain to another.
    void AddConversionTable() {
        // Domains first: the table, written whole where it stands, comes after them.
        struct TPlan {
            std::array<TTyped, 2> Typed;
            std::array<std::string, 2> Type;
            std::array<std::vector<std::string>, 2> Uses;
            bool Digits;
        };
        std::vector<TPlan> plans;
        for (int n = 1 + Below(3); n > 0; --n) {
            const TType from = AnyType(), to = AnyType();
            TPlan p{{TTyped{to, false, false}, TTyped{from, false, false}}, {TypeText(to), TypeText(from)}, {}, Chance(0.5)};
            switch (Below(3)) {
            case 0: break;
            case 1: {
                const std::string d = NewDomain({to, from});
                p.Type = {d, d};
                p.Uses = UsesBy(d, d);
                break;
            }
            default: {
                const std::string a = NewDomain({from, from}), b = NewDomain({to, to});
                p.Type = {b, a};
                p.Uses = UsesBy(b, a);
                break;
            }
            }
            plans.push_back(p);
        }
        const int rows = 1 + Below(3);
        const std::string table = NewTable(rows);
        for (const TPlan& p : plans) {
            const std::string column = Name("C");
            NewColumn(table, column, {column + " " + p.Type[0], column + " " + p.Type[1]}, p.Uses, p.Typed, rows, p.Digits);
        }
        AddRows(table, rows);
    }
    // A domain of text with a collation under columns with a collation of their own, read by a
    // view; on one side the domain is longer, or of another collation.
    void AddCollatedDomainTable() {
        static const std::vector<std::pair<std::string, std::vector<std::string>>> sets = {
            {"WIN1251", {"WIN1251", "PXW_CYRL", "WIN1251_UA"}},
            {"WIN1252", {"WIN1252", "PXW_INTL", "WIN_PTBR"}},
            {"UTF8", {"UNICODE", "UNICODE_CI", "UTF8"}}};
        const auto& [set, collations] = OneOf(sets);
        TType base;
        base.Class = TClass::Text;
        base.Varying = Chance(0.7);
        base.Length = OneOf<int>({10, 20});
        base.CharSet = set;
        base.Collate = OneOf(collations);
        std::array<TType, 2> types{WithSql(base), WithSql(base)};
        TType& changed = types[Below(2)];
        const int change = Below(3);
        if (change != 1) changed.Length *= 3;
        if (change != 0) changed.Collate = OneOf(collations);
        changed = WithSql(changed);
        const std::string domain = NewDomain(types);
        const int rows = Below(3);
        const std::string table = NewTable(rows);
        std::string viewed;
        for (int n = 1 + Below(2); n > 0; --n) {
            const std::string column = Name("C");
            std::array<TTyped, 2> typed{TTyped{types[0], false, false}, TTyped{types[1], false, false}};
            std::string text = column + " " + domain;
            if (Chance(0.7)) {
                const std::string own = OneOf(collations);
                text += " COLLATE " + own;
                for (TTyped& t : typed) t.Type.Collate = own;
            }
            NewColumn(table, column, {text, text}, UsesBy(domain, domain), typed, rows, false);
            viewed = column;
        }
        AddRows(table, rows);
        const std::string view = Name("V");
        AddBoth(view, [&](int) {
            return TText{"CREATE VIEW " + view + " (X1) AS\nSELECT " + viewed + " FROM " + table + ";\n", {table, table + "." + viewed}};
        });
        FViewWidth[view] = 1;
        FViews.push_back(view);
    }
    // A sequence with START WITH; a mutation starts it elsewhere, or changes its step too.
    void AddStartedSequence() {
        const std::string name = Name("S");
        const int start = OneOf<int>({0, 1, 50, 100});
        Add(name, Presence(), [&](TSides, bool Mutated) {
            const bool step = Mutated && Chance(0.3);
            return TText{"CREATE SEQUENCE " + name + " START WITH " + std::to_string(Mutated && !step ? (start + 50) % 150 : start) +
                             (step ? " INCREMENT BY 5" : "") + ";\n",
                         {}};
        }, 0.6);
        FSequences.push_back(name);
    }
    // A package on both sides whose header differs on one: a parameter renamed or of another
    // type, a result of another type, or a procedure more; a routine, a view or a trigger calls it.
    void AddChangedPackageHeader() {
        const std::string name = Name("PK");
        const int change = Below(4), side = Below(2);
        AddBoth(name, [&](int s) {
            const bool changed = s == side;
            const std::string x = changed && change == 0 ? "XN" : "X", type = changed && change == 1 ? "BIGINT" : "INTEGER",
                              result = changed && change == 2 ? "NUMERIC(18,2)" : "BIGINT";
            const std::string pp = "PROCEDURE PP (" + x + " " + type + ") RETURNS (R BIGINT)",
                              pf = "FUNCTION PF (X INTEGER) RETURNS " + result, pq = "PROCEDURE PQ RETURNS (R INTEGER)";
            std::string header = "CREATE PACKAGE " + name + "\nAS\nBEGIN\n  " + pp + ";\n  " + pf + ";\n";
            std::string body = "CREATE PACKAGE BODY " + name + "\nAS\nBEGIN\n" + pp + "\nAS\nBEGIN\n  R = " + x +
                               ";\n  SUSPEND;\nEND\n" + pf + "\nAS\nBEGIN\n  RETURN X + 1;\nEND\n";
            if (changed && change == 3) {
                header += "  " + pq + ";\n";
                body += pq + "\nAS\nBEGIN\n  R = 1;\n  SUSPEND;\nEND\n";
            }
            return TText{PsqlBlock(header + "END^\n" + body + "END^\n"), {}};
        });
        FPackages.push_back(name);
        switch (Below(3)) {
        case 0: AddCaller({true, true}, name, PackageCall(name, Chance(0.5))); break;
        case 1: {
            const std::string view = Name("V");
            AddBoth(view, [&](int) { return TText{"CREATE VIEW " + view + " (X1) AS\nSELECT R FROM " + name + ".PP(2);\n", {name}}; });
            FViewWidth[view] = 1;
            FViews.push_back(view);
            break;
        }
        default: {
            const std::string trigger = Name("TR");
            const TText body = Body({true, true}, PackageCall(name, true));
            AddBoth(trigger, [&](int) {
                TText t{PsqlBlock("CREATE TRIGGER " + trigger + " ACTIVE ON TRANSACTION COMMIT POSITION 1\nAS\n" + body.Text + "^\n"), body.Uses};
                t.Uses.push_back(name);
                return t;
            });
            FTriggers.push_back(trigger);
            break;
        }
        }
    }
    // A procedure and a function on both sides with a parameter renamed on one side, and a
    // comment on the procedure's parameter as each side names it; sometimes a routine calls them.
    void AddRenamedParameters() {
        const int side = Below(2);
        const bool output = Chance(0.4);
        const std::string procedure = Name("P"), function = Name("F");
        auto x = [&](int s) { return s == side && !output ? std::string("XR") : std::string("X"); };
        auto r = [&](int s) { return s == side && output ? std::string("RR") : std::string("R"); };
        AddBoth(procedure, [&](int s) {
            return TText{PsqlBlock("CREATE PROCEDURE " + procedure + " (" + x(s) + " INTEGER) RETURNS (" + r(s) +
                                   " BIGINT)\nAS\nBEGIN\n  " + r(s) + " = " + x(s) + ";\n  SUSPEND;\nEND^\n"),
                         {}};
        });
        AddBoth(function, [&](int s) {
            const std::string a = s == side ? "XF" : "X";
            return TText{PsqlBlock("CREATE FUNCTION " + function + " (" + a + " INTEGER) RETURNS BIGINT\nAS\nBEGIN\n  RETURN " + a +
                                   " * 2;\nEND^\n"),
                         {}};
        });
        const bool changedText = Chance(0.3);
        AddBoth("#" + std::to_string(++FNumber), [&](int s) {
            const std::string p = procedure + "." + (output ? r(s) : x(s));
            return TText{"COMMENT ON PARAMETER " + p + " IS '" + (changedText && s == sMaster ? "changed" : "about") + " " +
                             procedure + "';\n",
                         {procedure}};
        });
        if (Chance(0.5)) AddCaller({true, true}, procedure, CallOf(procedure, false) + CallOf(function, true));
    }
    // A table with array columns, or columns of an array domain; on one side the bounds, the
    // element type or the array itself differ. The target's rows hold NULL there.
    void AddArrayTable() {
        auto array = [&]() {
            return OneOf<std::string>({"INTEGER", "BIGINT", "VARCHAR(10)", "CHAR(4)", "NUMERIC(9,2)", "DATE"}) +
                   OneOf<std::string>({" [4]", " [1:4]", " [2,3]", " [0:2]"});
        };
        // Domains first: the table, written whole where it stands, comes after them.
        std::vector<std::pair<std::array<std::string, 2>, std::string>> plans; // the types, the domain
        for (int n = 1 + Below(2); n > 0; --n) {
            const std::string base = array();
            std::array<std::string, 2> types{base, base};
            const int change = Below(3);
            if (change == 0) types[Below(2)] = array();
            if (change == 1) types[Below(2)] = base.substr(0, base.find(' '));
            std::string domain;
            if (Chance(0.4)) {
                domain = Name("D");
                AddBoth(domain, [&](int s) { return TText{"CREATE DOMAIN " + domain + " AS " + types[s] + ";\n", {}}; });
            }
            plans.push_back({types, domain});
        }
        const int rows = Below(3);
        const std::string table = NewTable(rows);
        for (const auto& [types, domain] : plans) {
            const std::string column = Name("C");
            std::array<TTyped, 2> typed;
            for (int s : {0, 1}) typed[s].Array = types[s].find('[') != std::string::npos;
            if (domain.empty())
                NewColumn(table, column, {column + " " + types[0], column + " " + types[1]}, {}, typed, rows, false, false);
            else
                NewColumn(table, column, {column + " " + domain, column + " " + domain}, UsesBy(domain, domain), typed, rows, false, false);
        }
        AddRows(table, rows);
    }
    // A comment, mostly on an object, a column or a parameter the sides have differently or
    // over something they have differently; on both sides or the master's alone, at times with
    // another text on one.
    void AddCommentOnChanged() {
        std::vector<std::pair<std::string, std::string>> objects = Objects({true, true});
        for (const std::string& t : Among(FTables, {true, true}))
            for (const std::string& c : Columns(t, {true, true}, [](const TTyped&) { return true; })) objects.push_back({"COLUMN", c});
        for (const std::string& p : Among(FProcedures, {true, true})) objects.push_back({"PARAMETER", p});
        for (const std::string& f : Among(FFunctions, {true, true})) objects.push_back({"PARAMETER", f});
        if (objects.empty()) return;
        auto differs = [&](const std::string& Key) { return Item(Key).Text[sMaster] != Item(Key).Text[sTarget]; };
        std::vector<std::pair<std::string, std::string>> changed;
        for (const auto& o : objects) {
            bool d = differs(o.second);
            for (const std::string& u : Item(o.second).Uses[sMaster]) d = d || differs(u);
            if (d) changed.push_back(o);
        }
        const auto [word, object] = OneOf(!changed.empty() && Chance(0.8) ? changed : objects);
        const std::string what = word == "PARAMETER" ? object + ".X" : object;
        if (!FCommented.insert(what).second) return;
        std::vector<std::string> uses{object};
        if (word == "COLUMN") uses.push_back(Item(object).Table);
        Add("#" + std::to_string(++FNumber), Chance(0.7) ? TSides{true, true} : Only(sMaster), [&](TSides, bool Mutated) {
            return TText{"COMMENT ON " + word + " " + what + " IS '" + (Mutated ? "changed " : "about ") + what + "';\n", uses};
        });
    }

    // ---- the shapes drawn from the third stream ----
    // Rules over several columns: a table keyed by two columns and a table referencing that key
    // (with ON DELETE / ON UPDATE actions), checks over several columns, computed columns over
    // computed columns, and a view WITH CHECK OPTION, with or without a column list, over them.
    void AddExtra() {
        for (int n = 1 + Below(2); n > 0; --n) AddKeyedTables();
    }
    // A computed column of Table on Sides, computed by one expression or (a mutation) another;
    // never compared by its rows, as its value follows the expression.
    std::string AddComputed(const std::string& Table, TSides Sides, const std::string& Expression, const std::string& Mutated,
                            const std::vector<std::string>& Uses) {
        const std::string column = Name("C"), key = Table + "." + column;
        Add(key, Sides, [&](TSides, bool M) { return TText{column + " COMPUTED BY (" + (M ? Mutated : Expression) + ")", Uses}; },
            0.4, Table);
        TTyped t{TypeOf(TClass::Exact), false, true};
        FTyped[key] = {t, t};
        FTableColumns[Table].push_back(key);
        return key;
    }
    void AddKeyedTables() {
        // The parent: an INTEGER column and one of another kind, both NOT NULL, its key.
        const int parentRows = 1 + Below(3), childRows = Below(parentRows + 1);
        const std::string parent = NewTable(parentRows), a = FTableColumns[parent].front();
        TTyped second{TypeOf(OneOf<TClass>({TClass::Int, TClass::Text, TClass::Date})), true, false};
        if (second.Type.Class == TClass::Text) second.Type = WithSql(TType{TClass::Text, "", "", 10, true, ""});
        const bool digits = Chance(0.5);
        const std::string b = Name("C");
        NewColumn(parent, b, {b + " " + second.Type.Sql + " NOT NULL", b + " " + second.Type.Sql + " NOT NULL"}, {}, {second, second},
                  parentRows, digits);
        AddRows(parent, parentRows);
        const std::string ca = ColumnName(a);
        const std::string key = Name("PK");
        Add(key, {true, true}, [&](TSides, bool Mutated) {
            return TText{"ALTER TABLE " + parent + " ADD CONSTRAINT " + key + (Mutated ? " UNIQUE" : " PRIMARY KEY") + " (" + ca +
                             ", " + b + ");\n",
                         {parent, a, parent + "." + b}};
        });
        AddMultiColumnCheck(parent, {a, parent + "." + b});

        // The child: the parent's key in two nullable columns (both set, or both NULL, in each
        // row), a number, and computed columns over it and over each other.
        const std::string child = NewTable(childRows), id = FTableColumns[child].front();
        const std::string pa = Name("C"), pb = Name("C"), q = Name("C");
        TTyped nullableA{FTyped[a][sMaster].Type, false, false}, nullableB{second.Type, false, false};
        NewColumn(child, pa, {pa + " INTEGER", pa + " INTEGER"}, {}, {nullableA, nullableA}, childRows, false);
        NewColumn(child, pb, {pb + " " + second.Type.Sql, pb + " " + second.Type.Sql}, {}, {nullableB, nullableB}, childRows, digits);
        for (int row = 1; row < childRows; ++row)
            if (Chance(0.3))
                for (const std::string& c : {pa, pb}) FPair.Items[FIndex.at(child + "." + c)].Values[row] = "NULL";
        const TTyped number{TypeOf(TClass::Int), false, false};
        NewColumn(child, q, {q + " INTEGER", q + " INTEGER"}, {}, {number, number}, childRows, false);
        const std::string cid = ColumnName(id);
        const std::string first = AddComputed(child, {true, true}, cid + " + " + q, cid + " - " + q, {id, child + "." + q});
        const std::string twice = AddComputed(child, Presence(), ColumnName(first) + " * 2", ColumnName(first) + " * 3", {first});
        AddRows(child, childRows);
        const std::string fk = Name("FK");
        Add(fk, Inside(SidesOf(key), Presence()), [&](TSides, bool Mutated) {
            const std::string rule =
                Mutated ? OneOf<std::string>({" ON DELETE SET NULL", " ON DELETE SET DEFAULT", " ON UPDATE CASCADE ON DELETE CASCADE", ""})
                        : OneOf<std::string>({"", " ON DELETE CASCADE", " ON UPDATE CASCADE", " ON DELETE SET NULL ON UPDATE CASCADE"});
            return TText{"ALTER TABLE " + child + " ADD CONSTRAINT " + fk + " FOREIGN KEY (" + pa + ", " + pb + ") REFERENCES " + parent +
                             " (" + ca + ", " + b + ")" + rule + ";\n",
                         {child, child + "." + pa, child + "." + pb, key}};
        }, 0.5);
        const std::string ck = Name("CK");
        Add(ck, Presence(), [&](TSides, bool Mutated) {
            const std::string condition = Mutated ? pa + " IS NULL OR " + pb + " IS NOT NULL" : "(" + pa + " IS NULL) = (" + pb + " IS NULL)";
            return TText{"ALTER TABLE " + child + " ADD CONSTRAINT " + ck + " CHECK (" + condition + ");\n",
                         {child, child + "." + pa, child + "." + pb}};
        });
        AddMultiColumnCheck(child, {id, child + "." + q});

        // A view of the child that only its rows with a positive key pass through.
        const std::string view = Name("V");
        const bool list = Chance(0.5);
        const TSides viewSides = Inside(SidesOf(twice), Presence());
        const bool computed = Chance(0.5);
        Add(view, viewSides, [&](TSides, bool Mutated) {
            const int change = Mutated ? Below(2) : -1;
            std::string select = cid + ", " + pa + (computed ? ", " + ColumnName(twice) : "");
            std::vector<std::string> uses{child, id, child + "." + pa};
            if (computed) uses.push_back(twice);
            return TText{"CREATE VIEW " + view + (list ? computed ? " (X1, X2, X3)" : " (X1, X2)" : "") + " AS\nSELECT " + select +
                             " FROM " + child + " WHERE " + cid + (change == 0 ? " >= 0" : " > 0") +
                             (change == 1 ? "" : " WITH CHECK OPTION") + ";\n",
                         uses};
        }, 0.5);
    }
    // A check over two columns of Table each every row meets, joined by AND; a mutation joins
    // them by OR.
    void AddMultiColumnCheck(const std::string& Table, const std::array<std::string, 2>& Columns) {
        const std::string name = Name("CK");
        const std::string one = Condition(FTyped[Columns[0]][sMaster].Type, ColumnName(Columns[0])),
                          two = Condition(FTyped[Columns[1]][sMaster].Type, ColumnName(Columns[1]));
        Add(name, Presence(), [&](TSides, bool Mutated) {
            return TText{"ALTER TABLE " + Table + " ADD CONSTRAINT " + name + " CHECK (" + one + (Mutated ? " OR " : " AND ") + two + ");\n",
                         {Table, Columns[0], Columns[1]}};
        });
    }

    // ---- the shapes drawn from the fourth stream (with the extra ones) ----
    // Where the target's rows or its DDL triggers stand in the update's way: a default the master
    // gives NULL rows that a key, unique or reference of the master refuses; a NOT NULL default
    // on a column or domain whose type change the update keeps; a domain made NOT NULL while a
    // column holding NULL moves off it; rows that break a key, reference or check the master
    // adds; and, last, DDL triggers that raise on either side.
    void AddObstacles() {
        for (int n = 1 + Below(2); n > 0; --n) {
            switch (Below(4)) {
            case 0: AddDefaultUnderRule(); break;
            case 1: AddNotNullOverKeptType(); break;
            case 2: AddDomainMadeNotNull(); break;
            default: AddRowsBreakingNewRule(); break;
            }
        }
        // Last: a raising trigger refuses the DDL that would build what comes after it.
        FRaisingFrom = FPair.Items.size();
        for (int n = 1 + Below(2); n > 0; --n) AddRaisingDdlTrigger(n == 1);
    }
    static TTyped Simple(TClass Class, const std::string& Sql, int Length = 0, bool NotNull = false) {
        TType t;
        t.Class = Class;
        t.Sql = Sql;
        t.Length = Length;
        t.Varying = Sql.rfind("VARCHAR", 0) == 0;
        return TTyped{t, NotNull, false};
    }
    // A column of Table each side gives its text (empty: the side lacks it), typed on both as
    // Type, holding Values in the target's rows (NULL where a value is "NULL").
    void ObstacleColumn(const std::string& Table, const std::string& Column, const std::array<std::string, 2>& Text,
                        const std::vector<std::string>& Uses, const TTyped& Type, const std::vector<std::string>& Values) {
        std::array<std::vector<std::string>, 2> uses;
        for (int s : {0, 1})
            if (!Text[s].empty()) uses[s] = Uses;
        NewColumn(Table, Column, Text, uses, {Type, Type}, static_cast<int>(Values.size()), false, !Text[sTarget].empty());
        TItem& item = FPair.Items[FIndex.at(Table + "." + Column)];
        item.Values = Text[sTarget].empty() ? std::vector<std::string>{} : Values;
        if (Text[sMaster].empty()) item.ReadBack.clear();
    }
    void AddRule(const std::string& Key, const TSides& Sides, const std::string& Text, const std::vector<std::string>& Uses) {
        Add(Key, Sides, [&](TSides, bool) { return TText{Text, Uses}; }, 0);
    }
    TSides BothOrMaster() { return Chance(0.5) ? TSides{true, true} : Only(sMaster); }
    // A table on both sides whose first column is its primary key, with Rows rows (3, 6, 9, ...).
    std::string KeyedParent(int Rows) {
        const std::string parent = NewTable(Rows), id = FTableColumns[parent].front();
        const std::string pk = Name("PK");
        AddRule(pk, {true, true}, "ALTER TABLE " + parent + " ADD CONSTRAINT " + pk + " PRIMARY KEY (" + ColumnName(id) + ");\n",
                {parent, id});
        AddRows(parent, Rows);
        return parent;
    }
    // The target's column holds NULL in rows the master's default would fill, and a unique, a
    // reference (also through a domain that brings the default) or a column the master adds
    // with its default under a unique refuses the value every such row gets.
    void AddDefaultUnderRule() {
        const int kind = Below(4);
        std::string parent, parentKey;
        if (kind == 2) {
            // A parent keyed by text, which the domain's default names no row of.
            const int parentRows = 1 + Below(2);
            parent = NewTable(parentRows);
            const std::string k = Name("C");
            std::vector<std::string> values;
            for (int row = 1; row <= parentRows; ++row) values.push_back("'v" + std::to_string(row) + "'");
            ObstacleColumn(parent, k, {k + " VARCHAR(10) NOT NULL", k + " VARCHAR(10) NOT NULL"}, {},
                           Simple(TClass::Text, "VARCHAR(10)", 10, true), values);
            parentKey = parent + "." + k;
            const std::string pk = Name("PK");
            AddRule(pk, {true, true}, "ALTER TABLE " + parent + " ADD CONSTRAINT " + pk + " PRIMARY KEY (" + k + ");\n",
                    {parent, parentKey});
            AddRows(parent, parentRows);
        } else if (kind == 1) {
            parent = KeyedParent(1 + Below(2));
            parentKey = FTableColumns[parent].front();
        }
        // A domain before the table that uses it: the table is written whole where it stands.
        const std::string domain = kind == 2 ? Name("D") : "";
        if (kind == 2) {
            AddBoth(domain, [&](int s) {
                return TText{"CREATE DOMAIN " + domain + " AS VARCHAR(10)" + (s == sMaster ? " DEFAULT 'n/a' NOT NULL" : "") + ";\n", {}};
            });
            FTyped[domain] = {Simple(TClass::Text, "VARCHAR(10)", 10, true), Simple(TClass::Text, "VARCHAR(10)", 10)};
            FDomains.push_back(domain);
        }
        const int rows = 2 + Below(2);
        const std::string table = NewTable(rows), c = Name("C"), key = table + "." + c;
        // Two rows NULL: a unique refuses them both filled; the other rows hold a value the rule takes.
        auto values = [&](const std::string& Other) {
            std::vector<std::string> v{"NULL", "NULL"};
            for (int row = 3; row <= rows; ++row) v.push_back(Other);
            return v;
        };
        switch (kind) {
        case 0: {
            const bool text = Chance(0.5);
            const TTyped t = text ? Simple(TClass::Text, "VARCHAR(10)", 10) : Simple(TClass::Int, "INTEGER");
            const std::string d = text ? "'n/a'" : "0";
            ObstacleColumn(table, c, {c + " " + t.Type.Sql + " DEFAULT " + d + " NOT NULL", c + " " + t.Type.Sql}, {}, t,
                           values(text ? "'u'" : "5"));
            const std::string uq = Name("UQ");
            AddRule(uq, BothOrMaster(), "ALTER TABLE " + table + " ADD CONSTRAINT " + uq + " UNIQUE (" + c + ");\n", {table, key});
            break;
        }
        case 1:
        case 2: {
            std::string masterText = c + " INTEGER DEFAULT 0 NOT NULL", targetText = c + " INTEGER";
            std::vector<std::string> uses;
            TTyped t = Simple(TClass::Int, "INTEGER");
            std::string taken = "3";
            if (kind == 2) {
                masterText = targetText = c + " " + domain;
                uses = {domain};
                t = Simple(TClass::Text, "VARCHAR(10)", 10);
                taken = "'v1'";
            }
            ObstacleColumn(table, c, {masterText, targetText}, uses, t, values(taken));
            const std::string fk = Name("FK");
            AddRule(fk, BothOrMaster(),
                    "ALTER TABLE " + table + " ADD CONSTRAINT " + fk + " FOREIGN KEY (" + c + ") REFERENCES " + parent + " (" +
                        ColumnName(parentKey) + ");\n",
                    {table, key, parentKey});
            break;
        }
        default:
            ObstacleColumn(table, c, {c + " VARCHAR(5) DEFAULT '-' NOT NULL", ""}, {}, Simple(TClass::Text, "VARCHAR(5)", 5, true), {});
            const std::string uq = Name("UQ");
            AddRule(uq, Only(sMaster), "ALTER TABLE " + table + " ADD CONSTRAINT " + uq + " UNIQUE (" + c + ");\n", {table, key});
            break;
        }
        AddRows(table, rows);
    }
    // The master's column, or the domain under it, has a type the target's text cannot be
    // converted to, with a default and NOT NULL; the target holds a NULL row there.
    void AddNotNullOverKeptType() {
        struct TKept {
            const char *Target, *Master, *Default, *Value;
            int Length;
            TClass MasterClass;
        };
        static const TKept kept[] = {{"CHAR(10)", "TIMESTAMP", "'2000-01-01 00:00:00'", "'abc'", 10, TClass::Stamp},
                                     {"VARCHAR(8)", "DATE", "'2000-01-01'", "'x'", 8, TClass::Date},
                                     {"VARCHAR(6)", "INTEGER", "0", "'y'", 6, TClass::Int}};
        const TKept& k = kept[Below(std::size(kept))];
        const std::string master = std::string(k.Master) + " DEFAULT " + k.Default + " NOT NULL";
        const TTyped t = Simple(TClass::Text, k.Target, k.Length);
        const std::string domain = Chance(0.5) ? Name("D") : "";
        if (!domain.empty()) {
            AddBoth(domain, [&](int s) { return TText{"CREATE DOMAIN " + domain + " AS " + (s == sMaster ? master : k.Target) + ";\n", {}}; });
            FTyped[domain] = {Simple(k.MasterClass, k.Master, 0, true), t};
            FDomains.push_back(domain);
        }
        const int rows = 1 + Below(2);
        const std::string table = NewTable(rows), c = Name("C");
        std::vector<std::string> values{"NULL"};
        if (rows > 1) values.push_back(k.Value);
        if (!domain.empty()) {
            ObstacleColumn(table, c, {c + " " + domain, c + " " + domain}, {domain}, t, values);
        } else {
            ObstacleColumn(table, c, {c + " " + master, c + " " + k.Target}, {}, t, values);
        }
        AddRows(table, rows);
    }
    // The master's domain is NOT NULL and a column on it in the target, holding a NULL row,
    // moves off it in the master: to its own type or to another domain; another column may stay.
    void AddDomainMadeNotNull() {
        const std::string domain = Name("D");
        AddBoth(domain, [&](int s) { return TText{"CREATE DOMAIN " + domain + " AS VARCHAR(10)" + (s == sMaster ? " NOT NULL" : "") + ";\n", {}}; });
        const TTyped t = Simple(TClass::Text, "VARCHAR(10)", 10);
        FTyped[domain] = {Simple(TClass::Text, "VARCHAR(10)", 10, true), t};
        FDomains.push_back(domain);
        std::string moved = "VARCHAR(10)";
        std::vector<std::string> uses;
        if (Chance(0.5)) {
            moved = Name("D");
            const TSides sides = BothOrMaster();
            Add(moved, sides, [&](TSides, bool) { return TText{"CREATE DOMAIN " + moved + " AS VARCHAR(10);\n", {}}; }, 0);
            FTyped[moved] = {t, t};
            FDomains.push_back(moved);
            uses = {moved};
        }
        const int rows = 1 + Below(2);
        const std::string table = NewTable(rows), c = Name("C");
        std::vector<std::string> values{"NULL"}, kept;
        for (int row = 2; row <= rows; ++row) values.push_back("'v" + std::to_string(row) + "'");
        for (int row = 1; row <= rows; ++row) kept.push_back("'k" + std::to_string(row) + "'");
        NewColumn(table, c, {c + " " + moved, c + " " + domain}, {uses, {domain}}, {t, t}, rows, false);
        FPair.Items[FIndex.at(table + "." + c)].Values = values;
        if (Chance(0.5)) {
            const std::string stays = Name("C");
            ObstacleColumn(table, stays, {stays + " " + domain, stays + " " + domain}, {domain}, t, kept);
        }
        AddRows(table, rows);
    }
    // Rows of the target that a rule the master adds refuses: equal values under a new primary
    // key or unique, values no parent row holds under a new reference, values a new check fails.
    void AddRowsBreakingNewRule() {
        const int kind = Below(3);
        const std::string parent = kind == 1 ? KeyedParent(1 + Below(2)) : "";
        const int rows = 2 + Below(2);
        const std::string table = NewTable(rows), c = Name("C"), key = table + "." + c;
        const bool primary = kind == 0 && Chance(0.5);
        const std::string type = std::string("INTEGER") + (primary ? " NOT NULL" : "");
        std::vector<std::string> values(rows, kind == 0 ? "5" : "1000");
        if (kind == 2) values[0] = "-5";
        ObstacleColumn(table, c, {c + " " + type, c + " " + type}, {}, Simple(TClass::Int, "INTEGER", 0, primary), values);
        const std::string name = Name(kind == 0 ? (primary ? "PK" : "UQ") : kind == 1 ? "FK" : "CK");
        const std::string rule = kind == 0   ? (primary ? "PRIMARY KEY (" : "UNIQUE (") + c + ")"
                                 : kind == 1 ? "FOREIGN KEY (" + c + ") REFERENCES " + parent + " (" +
                                                   ColumnName(FTableColumns[parent].front()) + ")"
                                             : "CHECK (" + c + " > 0)";
        std::vector<std::string> uses{table, key};
        if (kind == 1) uses.push_back(FTableColumns[parent].front());
        AddRule(name, Only(sMaster), "ALTER TABLE " + table + " ADD CONSTRAINT " + name + " " + rule + ";\n", uses);
        AddRows(table, rows);
    }
    // Whether the master has a DDL trigger the target has not as it is: one the script makes.
    bool MasterChangesDdlTrigger() const {
        static const std::regex ddl("CREATE TRIGGER \\S+ (ACTIVE|INACTIVE) (BEFORE|AFTER) ");
        return std::any_of(FPair.Items.begin(), FPair.Items.end(), [](const TItem& Item) {
            return Item.Text[sMaster] != Item.Text[sTarget] && std::regex_search(Item.Text[sMaster], ddl);
        });
    }
    // A DDL trigger that raises its exception: the master's alone, the target's alone, or on
    // both with the target's raising and the master's raising only for a name no object has,
    // raising on other events, or made active or inactive. Its events never take what the update
    // does to triggers: one refusing DROP TRIGGER refuses its own drop, which no script gets past;
    // only the last one of the master's alone may take any DDL statement.
    void AddRaisingDdlTrigger(bool Last) {
        static const std::vector<std::string> events = {
            "BEFORE CREATE TABLE", "AFTER ALTER TABLE", "BEFORE CREATE TABLE OR ALTER TABLE", "BEFORE DROP SEQUENCE",
            "AFTER CREATE INDEX OR DROP INDEX", "BEFORE ALTER DOMAIN", "BEFORE CREATE VIEW OR DROP VIEW",
            "AFTER CREATE PROCEDURE OR ALTER PROCEDURE", "BEFORE DROP EXCEPTION", "BEFORE ALTER TABLE OR DROP TABLE"};
        const std::string exception = Name("E"), name = Name("TR");
        const int form = Below(5); // 0 the master's, 1 the target's, 2-4 both
        const TSides exceptionSides = form == 0 ? (Chance(0.5) ? TSides{true, true} : Only(sMaster))
                                      : form == 1 ? (Chance(0.5) ? TSides{true, true} : Only(sTarget))
                                                  : TSides{true, true};
        Add(exception, exceptionSides, [&](TSides, bool) { return TText{"CREATE EXCEPTION " + exception + " 'refused by " + name + "';\n", {}}; }, 0);
        const std::string raise = "  EXCEPTION " + exception + ";\n";
        const std::string spare = "  IF (RDB$GET_CONTEXT('DDL_TRIGGER', 'OBJECT_NAME') = 'NO_SUCH_OBJECT') THEN\n  " + raise;
        std::array<std::string, 2> on{OneOf(events), OneOf(events)}, body{raise, raise}, state{"ACTIVE", "ACTIVE"};
        // One that refuses every DDL statement must come after every other DDL trigger the
        // master makes: no script (nor isql's extract of the master, in its order of names)
        // could create or alter one after it.
        if (form == 0 && Last && Chance(0.3) && !MasterChangesDdlTrigger()) on[sMaster] = "BEFORE ANY DDL STATEMENT";
        if (form == 2) body[sMaster] = spare;
        while (form == 3 && on[sMaster] == on[sTarget]) on[sMaster] = OneOf(events);
        if (form == 4) {
            on[sMaster] = on[sTarget];
            state[Below(2)] = "INACTIVE";
        }
        AddBoth(name, [&](int s) -> TText {
            if ((form == 0 && s == sTarget) || (form == 1 && s == sMaster)) return {};
            return TText{PsqlBlock("CREATE TRIGGER " + name + " " + state[s] + " " + on[s] + " POSITION 0\nAS\nBEGIN\n" + body[s] +
                                   "END^\n"),
                         {exception}};
        });
    }

    // ---- the shapes drawn from the fifth stream (with the extra ones) ----
    // Keys and unique indexes over rows the update changes or reads anew: a key over columns the
    // master fills (DEFAULT ... NOT NULL), which the script may drop and add back around the
    // fills; a new key or reference over rows some of whose key columns hold NULL; a key over a
    // text whose collation changes; a unique index under a fill, or new over the rows. The rows
    // break the key as the script leaves them, or keep it, as drawn.
    void AddKeysInTheWay() {
        for (int n = 1 + Below(2); n > 0; --n) {
            switch (Below(4)) {
            case 0: AddKeyAroundFills(); break;
            case 1: AddKeyOverPartNulls(); break;
            case 2: AddCollationUnderKey(); break;
            default: AddUniqueIndexInTheWay(); break;
            }
        }
    }
    // Whether two rows hold one key to a unique key or index of Firebird: every column equal,
    // NULL to NULL too, unless every column of the first is NULL.
    static bool SameKey(const std::vector<std::string>& A, const std::vector<std::string>& B) {
        return A == B && std::any_of(A.begin(), A.end(), [](const std::string& v) { return v != "NULL"; });
    }
    // Key values of Rows rows, each column's drawn from its Choices (NULL among them), but for
    // the first row's first column, NULL; a row that would repeat an earlier one's key takes a
    // value of its own in its first column (Own(row)).
    std::vector<std::vector<std::string>> KeyRows(int Rows, const std::vector<std::vector<std::string>>& Choices,
                                                  const std::function<std::string(int)>& Own) {
        std::vector<std::vector<std::string>> rows;
        for (int row = 0; row < Rows; ++row) {
            std::vector<std::string> r;
            for (const std::vector<std::string>& c : Choices) r.push_back(row == 0 && r.empty() ? "NULL" : OneOf(c));
            if (std::any_of(rows.begin(), rows.end(), [&](const std::vector<std::string>& o) { return SameKey(r, o); }))
                r[0] = Own(row);
            rows.push_back(r);
        }
        return rows;
    }
    static std::vector<std::string> ColumnOf(const std::vector<std::vector<std::string>>& Rows, size_t Column) {
        std::vector<std::string> values;
        for (const std::vector<std::string>& r : Rows) values.push_back(r[Column]);
        return values;
    }
    // A unique key over Columns of Table on Sides: a named constraint, an unnamed one, or a
    // unique index.
    void AddUniqueOver(const std::string& Table, const std::vector<std::string>& Columns, const TSides& Sides, bool Index) {
        std::string list;
        std::vector<std::string> uses{Table};
        for (const std::string& c : Columns) {
            list += (list.empty() ? "" : ", ") + ColumnName(c);
            uses.push_back(c);
        }
        if (Index) {
            const std::string name = Name("IX");
            AddRule(name, Sides, "CREATE " + std::string(Chance(0.3) ? "UNIQUE DESC" : "UNIQUE") + " INDEX " + name + " ON " + Table +
                                     " (" + list + ");\n", uses);
            return;
        }
        const std::string name = Name("UQ");
        const bool named = Chance(0.7);
        AddRule(named ? name : "#" + name, Sides,
                "ALTER TABLE " + Table + " ADD " + (named ? "CONSTRAINT " + name + " " : std::string()) + "UNIQUE (" + list + ");\n",
                uses);
    }
    // A column of Table the master fills: NULL rows in the target, DEFAULT Default NOT NULL in
    // the master; its rows are compared as the fill leaves them (NULL read as the default).
    void FilledColumn(const std::string& Table, const std::string& Column, const TTyped& Type, const std::string& Default,
                      const std::vector<std::string>& Values) {
        const std::string type = Column + " " + Type.Type.Sql;
        ObstacleColumn(Table, Column, {type + " DEFAULT " + Default + " NOT NULL", type}, {}, Type, Values);
        TItem& item = FPair.Items[FIndex.at(Table + "." + Column)];
        item.ReadBack.replace(item.ReadBack.find('%'), 1, "COALESCE(%, " + Default + ")");
    }
    // A unique key over one or two columns the master fills, on both sides: the fills give the
    // NULL rows the defaults, which may repeat another row's key.
    void AddKeyAroundFills() {
        const int rows = 2 + Below(2);
        const std::string table = KeyedParent(rows), a = Name("C"), b = Name("C");
        const bool two = Chance(0.6), fillB = two && Chance(0.6), text = Chance(0.4);
        const TTyped ta = Simple(TClass::Int, "INTEGER"), tb = text ? Simple(TClass::Text, "VARCHAR(10)", 10) : ta;
        const std::string da = "1", db = text ? "'x'" : "2";
        // The target's rows keep the key, the first NULL in the first column; the fills may make
        // two of them one.
        std::vector<std::vector<std::string>> choices{{"NULL", "NULL", da, "5"}};
        if (two) choices.push_back({"NULL", "NULL", db, text ? "'y'" : "6"});
        const std::vector<std::vector<std::string>> keys = KeyRows(rows, choices, [](int Row) { return std::to_string(20 + Row); });
        FilledColumn(table, a, ta, da, ColumnOf(keys, 0));
        if (fillB)
            FilledColumn(table, b, tb, db, ColumnOf(keys, 1));
        else if (two)
            ObstacleColumn(table, b, {b + " " + tb.Type.Sql, b + " " + tb.Type.Sql}, {}, tb, ColumnOf(keys, 1));
        std::vector<std::string> columns{table + "." + a};
        if (two) columns.push_back(table + "." + b);
        AddUniqueOver(table, columns, {true, true}, false);
    }
    // A key or reference the master adds over two columns whose rows may hold NULL in one of
    // them: rows whose key columns are all NULL are never in its way, and a row with one NULL
    // is, for a key, where another holds the same values (NULL as NULL).
    void AddKeyOverPartNulls() {
        const int kind = Below(3); // a unique constraint, a unique index, a reference
        const int rows = 2 + Below(2);
        const bool text = Chance(0.4);
        const TTyped ta = Simple(TClass::Int, "INTEGER"), tb = text ? Simple(TClass::Text, "VARCHAR(10)", 10) : ta;
        std::string parent;
        std::array<std::string, 2> parentKey;
        if (kind == 2) {
            // The parent's key: one row (1, 1).
            parent = KeyedParent(1);
            for (int c : {0, 1}) {
                parentKey[c] = Name("C");
                ObstacleColumn(parent, parentKey[c], {parentKey[c] + " " + (c ? tb : ta).Type.Sql + " NOT NULL",
                                                       parentKey[c] + " " + (c ? tb : ta).Type.Sql + " NOT NULL"},
                               {}, c ? tb : ta, {c && text ? "'1'" : "1"});
            }
            AddUniqueOver(parent, {parent + "." + parentKey[0], parent + "." + parentKey[1]}, {true, true}, false);
        }
        const std::string table = KeyedParent(rows), a = Name("C"), b = Name("C");
        std::vector<std::vector<std::string>> keys;
        for (int row = 0; row < rows; ++row)
            keys.push_back({OneOf<std::string>({"NULL", "1", "2"}), text ? OneOf<std::string>({"NULL", "'1'", "'2'"})
                                                                           : OneOf<std::string>({"NULL", "1", "2"})});
        ObstacleColumn(table, a, {a + " INTEGER", a + " INTEGER"}, {}, ta, ColumnOf(keys, 0));
        ObstacleColumn(table, b, {b + " " + tb.Type.Sql, b + " " + tb.Type.Sql}, {}, tb, ColumnOf(keys, 1));
        const std::vector<std::string> columns{table + "." + a, table + "." + b};
        if (kind < 2) {
            AddUniqueOver(table, columns, Only(sMaster), kind == 1);
            return;
        }
        const std::string fk = Name("FK");
        AddRule(fk, Only(sMaster),
                "ALTER TABLE " + table + " ADD CONSTRAINT " + fk + " FOREIGN KEY (" + a + ", " + b + ") REFERENCES " + parent + " (" +
                    parentKey[0] + ", " + parentKey[1] + ");\n",
                {table, columns[0], columns[1], parent + "." + parentKey[0], parent + "." + parentKey[1]});
    }
    // A text column (its own type, or a domain's) whose collation the master changes, under a
    // unique key or index on both sides or the master's alone; two rows that differ by case
    // only, or not at all but for it.
    void AddCollationUnderKey() {
        static const std::vector<std::string> collations = {"UNICODE", "UNICODE_CI", "UNICODE_CI_AI", "UTF8"};
        std::array<std::string, 2> collate{OneOf(collations), OneOf(collations)};
        while (collate[sMaster] == collate[sTarget]) collate[sMaster] = OneOf(collations);
        const bool domain = Chance(0.5), both = Chance(0.4), index = Chance(0.3);
        const std::string type = "VARCHAR(10) CHARACTER SET UTF8";
        const TTyped t = Simple(TClass::Text, type, 10);
        std::string d;
        if (domain) {
            d = Name("D");
            AddBoth(d, [&](int s) { return TText{"CREATE DOMAIN " + d + " AS " + type + " COLLATE " + collate[s] + ";\n", {}}; });
            FTyped[d] = {t, t};
            FDomains.push_back(d);
        }
        // A key on both sides holds rows apart in the target's collation: 'a' and 'A' only where
        // it tells case.
        const bool caseKept = collate[sTarget] == "UNICODE" || collate[sTarget] == "UTF8";
        const std::vector<std::string> values = {"'a'", !both || caseKept ? OneOf<std::string>({"'A'", "'A'", "'b'"}) : "'b'"};
        const std::string table = KeyedParent(2), s = Name("C");
        if (domain)
            ObstacleColumn(table, s, {s + " " + d, s + " " + d}, {d}, t, values);
        else
            ObstacleColumn(table, s, {s + " " + type + " COLLATE " + collate[sMaster], s + " " + type + " COLLATE " + collate[sTarget]},
                           {}, t, values);
        AddUniqueOver(table, {table + "." + s}, both ? TSides{true, true} : Only(sMaster), index);
    }
    // A unique index over a column the master fills, on both sides; or one the master adds over
    // rows that may repeat a value (NULL never counts), over the column or over an expression.
    void AddUniqueIndexInTheWay() {
        const int kind = Below(3); // under a fill, new over the column, new over an expression
        const int rows = 2 + Below(2);
        const std::string table = KeyedParent(rows), u = Name("C");
        const TTyped t = Simple(TClass::Int, "INTEGER");
        if (kind == 0) {
            const std::string d = OneOf<std::string>({"0", "5"});
            std::vector<std::string> values{"NULL"};
            for (int row = 1; row < rows; ++row) values.push_back(row == 1 ? OneOf<std::string>({"0", "7"}) : "NULL");
            FilledColumn(table, u, t, d, values);
            AddUniqueOver(table, {table + "." + u}, {true, true}, true);
            return;
        }
        if (kind == 1) {
            std::vector<std::string> values;
            for (int row = 0; row < rows; ++row) values.push_back(OneOf<std::string>({"NULL", "5", "6"}));
            ObstacleColumn(table, u, {u + " INTEGER", u + " INTEGER"}, {}, t, values);
            AddUniqueOver(table, {table + "." + u}, Only(sMaster), true);
            return;
        }
        const TTyped text = Simple(TClass::Text, "VARCHAR(10)", 10);
        std::vector<std::string> values{"'a'", OneOf<std::string>({"'A'", "'b'"})};
        if (rows > 2) values.push_back("'c'");
        ObstacleColumn(table, u, {u + " VARCHAR(10)", u + " VARCHAR(10)"}, {}, text, values);
        const std::string name = Name("IX");
        AddRule(name, Only(sMaster), "CREATE UNIQUE INDEX " + name + " ON " + table + " COMPUTED BY (UPPER(" + u + "));\n",
                {table, table + "." + u});
    }

    // ---- the shapes drawn from the sixth stream (with the extra ones) ----
    // What a fill meets besides keys: a unique index over a computed column (new over the rows,
    // or under a fill of the column the computed column reads); a check of the table, or of a
    // domain, over a column the master fills (the column's own fill, or the domain's made NOT
    // NULL); a unique index the master widens over a column it fills; a parent's unique key and a
    // child's reference over columns the master fills both. The rows break them as the script
    // leaves them, or keep them, as drawn.
    void AddFillsUnderRules() {
        for (int n = 1 + Below(2); n > 0; --n) {
            switch (Below(4)) {
            case 0: AddComputedUnderIndex(); break;
            case 1: AddCheckOverFill(); break;
            case 2: AddIndexChangedUnderFill(); break;
            default: AddParentAndChildFills(); break;
            }
        }
    }
    // The read-back of a filled column: NULL as the fill's value.
    void ReadAsFilled(const std::string& Column, const std::string& Value) {
        TItem& item = FPair.Items[FIndex.at(Column)];
        if (!item.ReadBack.empty()) item.ReadBack.replace(item.ReadBack.find('%'), 1, "COALESCE(%, " + Value + ")");
    }
    void AddComputedUnderIndex() {
        const bool filled = Chance(0.5);
        const std::string table = KeyedParent(2), s = Name("C"), cs = Name("C");
        const TTyped text = Simple(TClass::Text, "VARCHAR(10)", 10);
        if (filled)
            FilledColumn(table, s, text, "'x'", {"NULL", OneOf<std::string>({"'X'", "'y'"})});
        else
            ObstacleColumn(table, s, {s + " VARCHAR(10)", s + " VARCHAR(10)"}, {}, text, {"'e'", OneOf<std::string>({"'E'", "'f'"})});
        const std::string computed = cs + " COMPUTED BY (UPPER(" + s + "))";
        ObstacleColumn(table, cs, {computed, computed}, {table + "." + s}, text, {});
        FPair.Items[FIndex.at(table + "." + cs)].ReadBack.clear();
        const std::string ix = Name("IX");
        AddRule(ix, filled ? TSides{true, true} : Only(sMaster),
                "CREATE UNIQUE INDEX " + ix + " ON " + table + " COMPUTED BY (" + cs + ");\n", {table, table + "." + cs});
    }
    void AddCheckOverFill() {
        const int kind = Below(3); // a table's check, a domain's check under its NOT NULL, under the column's own
        const TTyped t = Simple(TClass::Int, "INTEGER");
        const std::string value = OneOf<std::string>({"0", "7"});
        const std::vector<std::string> values{"NULL", OneOf<std::string>({"10", "NULL"})};
        // The domain before the table that uses it.
        const std::string d = kind == 0 ? std::string() : Name("D");
        const bool domainFills = kind == 1;
        if (kind != 0) {
            AddBoth(d, [&](int Side) {
                return TText{"CREATE DOMAIN " + d + " AS INTEGER" +
                                 (Side == sMaster && domainFills ? " DEFAULT " + value + " NOT NULL" : std::string()) +
                                 " CHECK (VALUE > 5);\n",
                             {}};
            });
            FTyped[d] = {t, t};
        }
        const std::string table = KeyedParent(2), c = Name("C");
        if (kind == 0) {
            FilledColumn(table, c, t, value, values);
            const std::string ck = Name("CK");
            AddRule(ck, {true, true},
                    "ALTER TABLE " + table + " ADD CONSTRAINT " + ck + " CHECK (" + c + " IS NULL OR " + c + " > 5);\n",
                    {table, table + "." + c});
            return;
        }
        ObstacleColumn(table, c,
                       {c + " " + d + (domainFills ? std::string() : " DEFAULT " + value + " NOT NULL"), c + " " + d}, {d}, t,
                       values);
        ReadAsFilled(table + "." + c, value);
    }
    void AddIndexChangedUnderFill() {
        const int rows = 2 + Below(2);
        const std::string table = KeyedParent(rows), u = Name("C");
        const TTyped t = Simple(TClass::Int, "INTEGER");
        const std::vector<std::vector<std::string>> keys =
            KeyRows(rows, {{"NULL", "0", "3"}}, [](int Row) { return std::to_string(30 + Row); });
        FilledColumn(table, u, t, "0", ColumnOf(keys, 0));
        const std::string ix = Name("IX"), id = ColumnName(FTableColumns[table].front());
        AddBoth(ix, [&](int Side) {
            return TText{"CREATE UNIQUE INDEX " + ix + " ON " + table + " (" + u + (Side == sMaster ? ", " + id : std::string()) +
                             ");\n",
                         {table, table + "." + u}};
        });
    }
    void AddParentAndChildFills() {
        const TTyped t = Simple(TClass::Int, "INTEGER");
        const std::string parent = KeyedParent(1), k = Name("C");
        FilledColumn(parent, k, t, "1", {"NULL"});
        AddUniqueOver(parent, {parent + "." + k}, {true, true}, false);
        const int rows = 1 + Below(2);
        const std::string child = KeyedParent(rows), r = Name("C");
        FilledColumn(child, r, t, OneOf<std::string>({"1", "1", "2"}), std::vector<std::string>(static_cast<size_t>(rows), "NULL"));
        const std::string fk = Name("FK");
        AddRule(fk, {true, true},
                "ALTER TABLE " + child + " ADD CONSTRAINT " + fk + " FOREIGN KEY (" + r + ") REFERENCES " + parent + " (" + k + ");\n",
                {child, child + "." + r, parent + "." + k});
    }

    std::mt19937 FRng;
    // The shapes added after the first ones draw from a stream of their own, so a seed's first
    // objects stay as they were.
    std::mt19937 FWideRng;
    // And the extra shapes from a third, so that they leave both as they were; the obstacles,
    // which come with them, from a fourth after them.
    std::mt19937 FExtraRng;
    std::mt19937 FObstacleRng;
    // The keys in the rows' way after them, from a fifth; their items go before the raising DDL
    // triggers, which begin at FRaisingFrom.
    std::mt19937 FKeyRng;
    // What else a fill meets, from a sixth: after the other shapes, and again with the keys.
    std::mt19937 FFillRng;
    size_t FRaisingFrom = 0;
    std::mt19937* FDraw = &FRng;
    TPair FPair;
    int FNumber = 0;
    std::map<std::string, size_t> FIndex;
    std::map<std::string, std::array<TTyped, 2>> FTyped; // domains and columns
    std::map<std::string, std::vector<std::string>> FTableColumns;
    std::map<std::string, int> FViewWidth;
    std::vector<std::pair<std::string, std::string>> FKeys; // key constraint, its column
    std::vector<std::string> FDomains, FTables, FViews, FProcedures, FFunctions, FPackages, FSequences, FExceptions,
        FRoles, FIndices, FTriggers, FCollationKeys;
    std::vector<std::string> FCollations; // ours on both sides: a type may name them anywhere
    std::set<std::string> FCommented;     // by the second stream's comments
};

} // namespace

TPair GeneratePair(unsigned Seed, TShapes Shapes, bool Extra) { return TGenerator(Seed).Run(Shapes, Extra); }

std::string RenderSide(const TPair& Pair, TSide Side) {
    std::string ddl, rows;
    for (const TItem& item : Pair.Items) {
        if (!item.Present(Side) || item.IsColumn()) continue;
        if (item.IsRows()) {
            std::vector<const TItem*> columns;
            for (const TItem& c : Pair.Items)
                if (c.IsColumn() && c.Table == item.Table && c.Present(Side) && !c.Values.empty()) columns.push_back(&c);
            if (columns.empty()) continue;
            std::string names;
            for (const TItem* c : columns) names += (names.empty() ? "" : ", ") + c->Key.substr(c->Key.find('.') + 1);
            for (size_t row = 0; row < columns.front()->Values.size(); ++row) {
                std::string values;
                for (const TItem* c : columns) values += (values.empty() ? "" : ", ") + c->Values[row];
                rows += "INSERT INTO " + item.Table + " (" + names + ") VALUES (" + values + ");\n";
            }
            continue;
        }
        if (item.Text[Side] == "table") {
            std::string columns;
            for (const TItem& c : Pair.Items)
                if (c.IsColumn() && c.Table == item.Key && c.Present(Side))
                    columns += (columns.empty() ? "  " : ",\n  ") + c.Text[Side];
            ddl += "CREATE TABLE " + item.Key + " (\n" + columns + "\n);\n";
            continue;
        }
        ddl += item.Text[Side];
    }
    return ddl + "COMMIT;\n" + (rows.empty() ? "" : rows + "COMMIT;\n");
}

TPair WithoutItems(const TPair& Pair, const std::vector<size_t>& Indices) {
    std::set<std::string> gone;
    for (size_t i : Indices) gone.insert(Pair.Items[i].Key);
    TPair r = Pair;
    r.Items.clear();
    for (const TItem& item : Pair.Items) {
        bool keep = !gone.count(item.Key) && !gone.count(item.Table);
        for (int s : {sMaster, sTarget})
            for (const std::string& u : item.Uses[s]) keep = keep && !gone.count(u);
        if (keep)
            r.Items.push_back(item);
        else
            gone.insert(item.Key);
    }
    return r;
}

TPair WithItemAsOn(const TPair& Pair, size_t Index, TSide Side) {
    TPair r = Pair;
    TItem& item = r.Items[Index];
    const int other = Side == sMaster ? sTarget : sMaster;
    item.Text[other] = item.Text[Side];
    item.Uses[other] = item.Uses[Side];
    return r;
}

} // namespace qnl::roundtrip
