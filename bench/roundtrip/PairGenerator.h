#pragma once
// Random master/target pairs of Firebird 3 schemas for the round-trip checker: a random base of
// objects of every kind, changed by random mutations on either side (an object only one side
// has, or another text of it on one side), with rows in the target. The same seed gives the same
// pair.
#include <array>
#include <string>
#include <vector>

namespace qnl::roundtrip {

enum TSide { sMaster = 0, sTarget = 1 };

// One object as each side has it. A column is written inside its table's CREATE TABLE, a rows
// item as INSERTs after everything else; any other item is statements of its own. Items use only
// items before them, so writing a side's items in order builds it.
struct TItem {
    std::string Key;                              // the object's name, "T.C" for a column, "#n" for the rest
    std::string Table;                            // of a column, or of a rows item
    std::array<std::string, 2> Text;              // per side; empty: the side has no such object
    std::array<std::vector<std::string>, 2> Uses; // keys of the items each side's text needs
    // A column's values in the target's rows (SQL literals), and the expression (the column
    // written %) that reads a value back as text comparable before and after the update;
    // empty: not compared.
    std::vector<std::string> Values;
    std::string ReadBack;

    bool Present(TSide Side) const { return !Text[Side].empty(); }
    bool IsColumn() const { return !Table.empty() && Key.find('.') != std::string::npos; }
    bool IsRows() const { return !Table.empty() && !IsColumn(); }
};

struct TPair {
    unsigned Seed = 0;
    std::string CharSet; // the default character set of both databases
    std::vector<TItem> Items;
};

// The shapes a pair is made of: the first ones alone (the pairs of a seed as the checker made
// them before the others came), or all of them, the others drawn from a stream of their own
// after the first, which they leave as they were, and after those, from a sixth stream, what a
// fill meets besides keys (computed columns under unique expression indexes, checks of tables
// and domains over filled columns, unique indexes the master changes over a fill, a parent's
// and a child's key fills). Extra adds after them all, from a third stream,
// tables with rules over several columns (keys, references, checks, computed columns over
// computed ones, a view WITH CHECK OPTION), and then, from a fourth, what stands in the update's
// way: the target's rows under a default, key, reference or check the master brings, NOT NULL
// defaults over types the update keeps, domains made NOT NULL with columns moving off them, and
// DDL triggers that raise on either side; and from a fifth, placed before those triggers, keys
// and unique indexes over rows the update fills or reads anew (fills under keys, keys over
// partly NULL rows, collations changing under keys), with more from the sixth: a set of shapes a
// seed's usual pair never has.
enum class TShapes { First, All };
TPair GeneratePair(unsigned Seed, TShapes Shapes = TShapes::All, bool Extra = false);

// The statements that build a side (after its CREATE DATABASE); the target's ends with its rows.
std::string RenderSide(const TPair& Pair, TSide Side);

// The pair without the given items and every item that uses them, on either side.
TPair WithoutItems(const TPair& Pair, const std::vector<size_t>& Indices);

// The pair with one item the same on both sides: the given side's text taken for the other.
TPair WithItemAsOn(const TPair& Pair, size_t Index, TSide Side);

} // namespace qnl::roundtrip
