// Implements the round trip of a generated pair and the minimiser; see RoundTrip.h.
#include "RoundTrip.h"

#include "fixtures/FbFixture.h"
#include "fixtures/ScriptFixtures.h"
#include "core/qnlTypes.h"
#include "fixtures/UpdateRoads.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace qnl::roundtrip {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

void WriteFile(const std::string& Path, const std::string& Text) { std::ofstream(Path, std::ios::binary) << Text; }

// An empty database of the character set, made once per user and copied for each side: much
// quicker than a CREATE DATABASE each time.
std::string BlankDatabase(const std::string& CharSet) {
    const fs::path folder = fs::temp_directory_path() / ("qnl-firebird-" + std::to_string(getuid())) / "roundtrip";
    const fs::path file = folder / ("blank-" + CharSet + ".fdb");
    std::error_code ec;
    if (fs::exists(file, ec)) return file.string();
    fs::create_directories(folder, ec);
    // Made under a name of this process's own, so that two processes never meet half a file.
    const std::string part = (folder / ("blank-" + CharSet + "-" + std::to_string(getpid()) + ".fdb")).string();
    const test::TempDir dir;
    std::string out;
    WriteFile(dir.File("blank.sql"), "CREATE DATABASE '" + part + "' USER 'SYSDBA' DEFAULT CHARACTER SET " + CharSet + ";\nCOMMIT;\n");
    if (test::RunIsql("-q -b -i '" + dir.File("blank.sql") + "'", out) != 0)
        throw std::runtime_error("isql-fb cannot create a blank database:\n" + out);
    fs::rename(part, file);
    return file.string();
}

// isql's extract of a database as it writes it, CREATE DATABASE comment and all (what a user
// saves and reads back as a script), kept in File.
std::string SaveExtract(const std::string& Path, const std::string& File) {
    std::string out;
    if (test::RunIsql("-x -user SYSDBA '" + Path + "'", out) != 0) throw std::runtime_error("isql-fb -x failed:\n" + out);
    WriteFile(File, out);
    return out;
}
Lines Comparable(const std::string& Extract) { return test::ComparableBlocks(test::SchemaOfExtract(Extract)); }

// The words of a text (letters, digits and "_"), each with where it starts.
struct TWord {
    std::string Text;
    size_t At;
};
std::vector<TWord> Words(const std::string& Text) {
    std::vector<TWord> words;
    for (size_t i = 0; i < Text.size();) {
        if (!std::isalnum(static_cast<unsigned char>(Text[i])) && Text[i] != '_') {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < Text.size() && (std::isalnum(static_cast<unsigned char>(Text[end])) || Text[end] == '_')) ++end;
        words.push_back({Text.substr(i, end - i), i});
        i = end;
    }
    return words;
}

// A name the generator gives an object: one of its prefixes and a number (a character set's
// name, say WIN1251, is none).
bool ObjectName(const std::string& Word) {
    static const std::set<std::string> prefixes = {"UC", "D",  "S",  "E",  "R", "T", "C", "PK",   "UQ",
                                                   "FK", "CK", "IX", "V",  "P", "F", "TR", "IXPK", "IXUQ"};
    const size_t digits = Word.find_first_of("0123456789");
    return digits != std::string::npos && digits > 0 &&
           Word.find_first_not_of("0123456789", digits) == std::string::npos && prefixes.count(Word.substr(0, digits));
}

// The object names of a text that stand for an object of their own: not a table's name before
// ".column", nor the table of "ALTER TABLE T ALTER COLUMN C" or "ALTER TABLE T ADD ...".
std::vector<TWord> NamedObjects(const std::string& Text) {
    std::vector<TWord> names;
    const std::vector<TWord> words = Words(Text);
    for (size_t i = 0; i < words.size(); ++i) {
        const TWord& w = words[i];
        if (!ObjectName(w.Text)) continue;
        const size_t after = w.At + w.Text.size();
        if (after + 1 < Text.size() && Text[after] == '.' &&
            (std::isalnum(static_cast<unsigned char>(Text[after + 1])) || Text[after + 1] == '_'))
            continue;
        if (i > 0 && words[i - 1].Text == "TABLE" && i + 1 < words.size() &&
            (words[i + 1].Text == "ALTER" || words[i + 1].Text == "ADD"))
            continue;
        names.push_back(w);
    }
    return names;
}

// A character of an identifier written without quotes.
bool IdentifierChar(char C) { return std::isalnum(static_cast<unsigned char>(C)) || C == '_' || C == '$'; }

// The identifier that starts at At of Text (a name in double quotes, given without them, or a
// bare word), with At moved past it; empty where none starts there.
std::string IdentifierAt(const std::string& Text, size_t& At) {
    if (At < Text.size() && Text[At] == '"') {
        std::string name;
        for (size_t i = At + 1; i < Text.size(); ++i) {
            if (Text[i] != '"') {
                name += Text[i];
            } else if (i + 1 < Text.size() && Text[i + 1] == '"') {
                name += '"';
                ++i;
            } else {
                At = i + 1;
                return name;
            }
        }
        return {};
    }
    const size_t start = At;
    while (At < Text.size() && IdentifierChar(Text[At])) ++At;
    return Text.substr(start, At - start);
}

// Calls OnName(name, at) for each identifier of Text outside its literals, a quoted name without
// its quotes: at is where the name ends, and OnName may move it past what it reads there.
template <class Found>
void ForEachIdentifier(const std::string& Text, Found OnName) {
    for (size_t i = 0; i < Text.size();) {
        if (Text[i] == '\'') {
            const size_t end = Text.find('\'', i + 1);
            i = end == std::string::npos ? Text.size() : end + 1;
            continue;
        }
        // An identifier starts here: a quote, or a letter not inside a word.
        const bool starts = Text[i] == '"' || ((std::isalpha(static_cast<unsigned char>(Text[i])) || Text[i] == '_') &&
                                               (i == 0 || !IdentifierChar(Text[i - 1])));
        size_t at = i;
        const std::string name = starts ? IdentifierAt(Text, at) : std::string();
        if (name.empty()) {
            ++i;
            continue;
        }
        OnName(name, at);
        i = at;
    }
}

// The columns a text names as "T.C", whatever their names look like (a name quoted or not):
// outside its literals, an identifier, a dot and another identifier (a number is none).
std::vector<std::string> DottedColumns(const std::string& Text) {
    std::vector<std::string> columns;
    ForEachIdentifier(Text, [&](const std::string&, size_t& At) {
        if (At + 1 < Text.size() && Text[At] == '.') {
            size_t end = At + 1;
            const std::string column = IdentifierAt(Text, end);
            if (!column.empty() && !std::isdigit(static_cast<unsigned char>(column[0]))) {
                columns.push_back(column);
                At = end;
            }
        }
    });
    return columns;
}

} // namespace

std::set<std::string> WarnedNames(const std::string& Script) {
    std::set<std::string> names;
    for (size_t at = Script.find("/*"); at != std::string::npos; at = Script.find("/*", at + 2)) {
        const size_t end = Script.find("*/", at);
        const std::string comment = Script.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (comment.find("WARNING") == std::string::npos) continue;
        // A constraint or unique index, or a value given to NULL rows under one, that the script
        // writes all the same (the executor checks the rows first) leaves nothing out.
        if (comment.find(" is added over the rows of ") != std::string::npos ||
            comment.find(" that hold NULL may break ") != std::string::npos)
            continue;
        // A column the warning names with its table ("T.C"), of any name.
        for (const std::string& c : DottedColumns(comment)) names.insert(c);
        const std::vector<TWord> words = Words(comment);
        for (const TWord& n : NamedObjects(comment)) {
            // A type the object was to have or keeps (a domain's name) is not what the warning
            // is about: "TYPE D3", "keeps its type D3", "from D2 to D3", "(D2 -> D3)".
            const TWord* previous = nullptr;
            for (const TWord& w : words)
                if (w.At < n.At) previous = &w;
            const size_t gap = previous ? previous->At + previous->Text.size() : 0;
            const size_t next = comment.find_first_not_of(' ', n.At + n.Text.size());
            const bool arrow = comment.substr(gap, n.At - gap).find("->") != std::string::npos ||
                               (next != std::string::npos && comment.compare(next, 2, "->") == 0);
            static const std::set<std::string> typeWords = {"TYPE", "type", "by", "from", "to"};
            if (arrow || (previous && typeWords.count(previous->Text))) continue;
            names.insert(n.Text);
        }
    }
    return names;
}

namespace {

// The object a statement's first line makes or changes: the constraint it names, or else its
// first object name that stands for an object of its own (a table, not the table's first column).
std::string HeadName(const std::string& Line) {
    const std::vector<TWord> words = Words(Line);
    for (size_t i = 0; i + 1 < words.size(); ++i)
        if (words[i].Text == "CONSTRAINT" && ObjectName(words[i + 1].Text)) return words[i + 1].Text;
    const std::vector<TWord> names = NamedObjects(Line);
    if (!names.empty()) return names.front().Text;
    // "ALTER TABLE T ADD" alone: the table.
    for (const TWord& w : words)
        if (ObjectName(w.Text)) return w.Text;
    return {};
}

// The column a line of a table's list defines (on the table's first line, after its "("; on a
// line of isql's ALTER TABLE of computed columns, after "ALTER"), and the word after it: its
// type or domain. Read by their place, whatever the names look like.
std::pair<std::string, std::string> ColumnAndType(const std::string& Line, bool TableLine, bool Computed) {
    size_t at = 0;
    if (TableLine) {
        at = Line.find('(');
        if (at == std::string::npos) return {};
        ++at;
    }
    auto blanks = [&] {
        while (at < Line.size() && std::isspace(static_cast<unsigned char>(Line[at]))) ++at;
    };
    blanks();
    if (Computed && Line.compare(at, 6, "ALTER ") == 0) {
        at += 6;
        blanks();
    }
    const std::string column = IdentifierAt(Line, at);
    blanks();
    return {column, column.empty() ? std::string() : IdentifierAt(Line, at)};
}

// A line of a table's list without what ends it there: "," before the next column or
// constraint, ");" after the last. Which line comes last is no difference of its own (a
// constraint the script leaves out was last in the master's list).
std::string WithoutListEnd(std::string Line) {
    while (!Line.empty() && std::isspace(static_cast<unsigned char>(Line.back()))) Line.pop_back();
    if (!Line.empty() && (Line.back() == ',' || Line.back() == ';')) Line.pop_back();
    if (!Line.empty() && Line.back() == ')' && std::count(Line.begin(), Line.end(), ')') > std::count(Line.begin(), Line.end(), '('))
        Line.pop_back();
    return Line;
}

// A column's line without its " COLLATE name".
std::string WithoutCollation(const std::string& Line) {
    const size_t at = Line.find(" COLLATE ");
    if (at == std::string::npos) return Line;
    const size_t end = Line.find_first_of(" ,)", at + 9);
    return Line.substr(0, at) + (end == std::string::npos ? "" : Line.substr(end));
}

// Whether the master's extract makes domain Domain of a type that takes no collation (no text).
bool MasterTypeTakesNoCollation(const Lines& Master, const std::string& Domain) {
    const std::string head = "CREATE DOMAIN " + Domain + " AS ";
    for (const std::string& block : Master) {
        std::istringstream in(block);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind(head, 0) != 0) continue;
            const std::string type = line.substr(head.size());
            return !(type.rfind("CHAR", 0) == 0 || type.rfind("VARCHAR", 0) == 0 || type.rfind("NCHAR", 0) == 0 ||
                     type.find("SUB_TYPE TEXT") != std::string::npos);
        }
    }
    return false;
}

// A statement with a PSQL body, which isql ends with "^".
bool PsqlStatement(const std::string& Line) {
    for (const char* start : {"CREATE OR ALTER ", "ALTER PROCEDURE ", "ALTER FUNCTION ", "CREATE PROCEDURE ", "CREATE FUNCTION ",
                              "CREATE PACKAGE ", "CREATE TRIGGER ", "ALTER TRIGGER "})
        if (Line.rfind(start, 0) == 0) return true;
    return false;
}

} // namespace

std::string ExtractDifferences(const Lines& Target, const Lines& Master, const std::set<std::string>& Warned) {
    const Lines &target = Target, &master = Master;
    Lines onlyTarget, onlyMaster;
    std::set_difference(target.begin(), target.end(), master.begin(), master.end(), std::back_inserter(onlyTarget));
    std::set_difference(master.begin(), master.end(), target.begin(), target.end(), std::back_inserter(onlyMaster));
    auto linesOf = [](const Lines& Blocks) {
        std::multiset<std::string> lines;
        for (const std::string& b : Blocks) {
            std::istringstream in(b);
            for (std::string line; std::getline(in, line);) lines.insert(WithoutListEnd(line));
        }
        return lines;
    };
    const std::multiset<std::string> targetLines = linesOf(onlyTarget), masterLines = linesOf(onlyMaster);
    std::string diff;
    auto report = [&](const Lines& Blocks, const std::multiset<std::string>& Other, bool TargetSide) {
        for (const std::string& b : Blocks) {
            std::istringstream in(b);
            Lines lines;
            for (std::string line; std::getline(in, line);) lines.push_back(line);
            // A section's heading standing alone (isql -x writes a blank line after some), or the
            // lines isql frames a section of PSQL with (SET TERM, COMMIT WORK, SET AUTODDL), are
            // there only while a statement of its section is: that statement's difference is the
            // one that counts, or is excused.
            if (std::all_of(lines.begin(), lines.end(), [](const std::string& l) {
                    const std::string t = Trim(l);
                    return t.empty() || (t.rfind("/*", 0) == 0 && t.size() >= 4 && t.compare(t.size() - 2, 2, "*/") == 0) ||
                           t.rfind("SET TERM ", 0) == 0 || t == "COMMIT WORK;" || t == "SET AUTODDL ON;" ||
                           t == "SET AUTODDL OFF;";
                }))
                continue;
            // Each line goes with its statement (a domain's or an index's continued line, a
            // body's lines) and with the block's first statement; the comments before a
            // statement go with it (a section's heading over an index the script leaves out); a
            // blank line between statements opens none. A statement is excused by the object it
            // makes or changes (see HeadName), a table's column line by its column as well.
            // A routine's, trigger's or package's statement runs to isql's "^".
            std::vector<size_t> starts(lines.size(), lines.size());
            bool open = false;
            char end = ';';
            for (size_t i = 0; i < lines.size(); ++i) {
                const size_t last = lines[i].find_last_not_of(" \t\r");
                if (!open && (lines[i].rfind("/*", 0) == 0 || last == std::string::npos)) continue;
                if (!open) end = PsqlStatement(lines[i]) ? '^' : ';';
                starts[i] = open ? starts[i - 1] : i;
                open = last == std::string::npos || lines[i][last] != end;
            }
            for (size_t i = lines.size(); i-- > 1;)
                if (starts[i - 1] == lines.size()) starts[i - 1] = starts[i];
            std::map<size_t, std::string> statements;
            for (size_t i = 0; i < lines.size(); ++i)
                if (starts[i] < lines.size() && (starts[i] == i || lines[i].rfind("/*", 0) != 0))
                    statements[starts[i]] += lines[i] + "\n";
            auto excusedStatement = [&](size_t Start) {
                return Start < lines.size() && Warned.count(HeadName(statements[Start])) > 0;
            };
            // A column's line of a table's list, or of the ALTER TABLE isql gives a table's
            // computed columns ("ALTER Cn TYPE ... COMPUTED BY" after its "ALTER TABLE T" line).
            auto excusedColumn = [&](size_t i) {
                if (starts[i] >= lines.size()) return false;
                const bool list = lines[starts[i]].find("CREATE TABLE ") != std::string::npos;
                const bool computed = lines[starts[i]].rfind("ALTER TABLE ", 0) == 0 && starts[i] != i &&
                                      Trim(lines[i]).rfind("ALTER ", 0) == 0;
                if (!list && !computed) return false;
                // The line's first object name (the table's name comes first on its first line):
                // its column, or the constraint it makes, or the column of an unnamed key.
                const std::vector<TWord> names = NamedObjects(lines[i]);
                const size_t first = starts[i] == i ? 1 : 0;
                if (names.size() > first && Warned.count(names[first].Text) > 0) return true;
                // The column by its place, whatever its name looks like (a warning names it "T.C").
                const auto [column, type] = ColumnAndType(lines[i], list && starts[i] == i, computed);
                if (Warned.count(column) > 0) return true;
                // A column on a domain whose type the script keeps (the warning names the domain)
                // keeps the collation of its own that the kept text type takes where the master's
                // type takes none: that collation is its only difference.
                if (type.empty() || !Warned.count(type) || !MasterTypeTakesNoCollation(master, type)) return false;
                const std::string line = WithoutListEnd(lines[i]), bare = WithoutCollation(line);
                return std::any_of(Other.begin(), Other.end(), [&](const std::string& O) {
                    const std::string& own = TargetSide ? line : O;
                    const std::string& masters = TargetSide ? O : line;
                    return WithoutCollation(O) == bare && own != bare && masters == bare;
                });
            };
            // A blank line is no statement: isql leaves one more before the next section after
            // some (its computed fields), so the same block of the other side may start without it.
            for (size_t i = 0; i < lines.size(); ++i)
                if (!Trim(lines[i]).empty() && !Other.count(WithoutListEnd(lines[i])) && !excusedStatement(starts[i]) &&
                    !excusedStatement(starts.empty() ? 0 : starts.front()) && !excusedColumn(i))
                    diff += std::string(TargetSide ? "only in the target: " : "only in the master: ") + lines[i] + "\n";
        }
    };
    report(onlyTarget, masterLines, true);
    report(onlyMaster, targetLines, false);
    return diff;
}

namespace {

// One SELECT per column both sides have (in a table both have, with rows in the target) giving
// "TABLE.COLUMN|value" for each row, the value read back comparably (see TItem::ReadBack).
std::string KeptRowsQuery(const TPair& Pair) {
    std::set<std::string> both, withRows;
    for (const TItem& item : Pair.Items) {
        if (item.Present(sMaster) && item.Present(sTarget) && !item.IsColumn() && !item.IsRows()) both.insert(item.Key);
        if (item.IsRows() && item.Present(sTarget)) withRows.insert(item.Table);
    }
    std::string query;
    for (const TItem& item : Pair.Items) {
        if (!item.IsColumn() || item.ReadBack.empty() || !item.Present(sMaster) || !item.Present(sTarget) ||
            !both.count(item.Table) || !withRows.count(item.Table))
            continue;
        const std::string column = item.Key.substr(item.Key.find('.') + 1);
        std::string value = item.ReadBack;
        value.replace(value.find('%'), 1, column);
        query += "SELECT '<<" + item.Key + "|' || COALESCE(CAST(" + value + " AS VARCHAR(250)), '-') || '>>' FROM " +
                 item.Table + " ORDER BY 1;\n";
    }
    return query;
}

// The rows the query marked in isql's output.
Lines RowsIn(const std::string& Output) {
    Lines rows;
    for (const std::string& r : test::Marked(Output))
        if (r.find('|') != std::string::npos) rows.push_back(r);
    return rows;
}

// Firebird's error in isql's output (from "Statement failed" to the line isql names) and the
// statement it refused: "At line N" is where it starts, "After line N" the line before it.
// Answers the line the statement starts at (1-based; 0: not found).
long ReadIsqlError(const std::string& Output, const std::string& Script, TFailure& Failure) {
    std::istringstream in(Output);
    long line = 0;
    bool inError = false;
    for (std::string l; std::getline(in, l);) {
        if (l.rfind("Statement failed", 0) == 0) inError = true;
        if (!inError) continue;
        long n = 0;
        if (std::sscanf(l.c_str(), "After line %ld", &n) == 1 || std::sscanf(l.c_str(), "At line %ld", &n) == 1) {
            line = l.rfind("After", 0) == 0 ? n + 1 : n;
            break;
        }
        Failure.Message += l + "\n";
    }
    if (Failure.Message.empty()) Failure.Message = Output;
    if (line <= 0) return 0;
    std::istringstream script(Script);
    long at = 0;
    for (std::string l; std::getline(script, l);) {
        if (++at < line) continue;
        if (Failure.Statement.empty() && Trim(l).empty()) {
            ++line;
            continue;
        }
        Failure.Statement += l + "\n";
        const std::string t = Trim(l);
        if (!t.empty() && (t.back() == ';' || t.back() == '^')) break;
    }
    return line;
}

long LineCount(const std::string& Text) { return static_cast<long>(std::count(Text.begin(), Text.end(), '\n')); }

struct TFiles {
    const test::TempDir& Dir;
    std::string Master, Pristine, Target, MasterScript, TargetScript;
    Lines MasterBlocks; // of the master's extract
};

// What the comparer's warning says where it foresees that the server refuses a statement on a
// target holding certain rows (a column added NOT NULL without a default, a key the rows break, a
// value given to NULL rows that breaks a key). It stands above the statement, or above the first
// of several it concerns (a domain made NOT NULL fills each of its columns before the statement
// the server may refuse): it foresees a refusal of any statement after it.
constexpr const char* RefusalForeseen = "the server refuses it where";
// What the executor logs when it refuses a script before running any of it.
constexpr const char* NothingChanged = "< Script not executed: nothing was changed >";

// Whether isql refused a statement (Failure, read from its output) for the target's rows: the
// server's integrity errors (a key, a unique index, a reference or a check the rows break) and
// "NULLs present" (SQLSTATE 23000 and 22006), not an error of the statement itself.
bool RefusedForRows(const TFailure& Refused) {
    return Refused.Message.find("SQLSTATE = 23000") != std::string::npos ||
           Refused.Message.find("SQLSTATE = 22006") != std::string::npos;
}

// The identifiers of a text outside its literals, quoted names without their quotes.
std::set<std::string> Identifiers(const std::string& Text) {
    std::set<std::string> names;
    ForEachIdentifier(Text, [&](const std::string& Name, size_t&) { names.insert(Name); });
    return names;
}

// The object a statement Firebird may refuse for the target's rows makes or changes: the column
// an UPDATE fills or an ALTER TABLE alters or adds, the constraint or index it makes (an unnamed
// constraint: its table, which the warning's definition of it names), the domain made NOT NULL
// with the columns it types in the target. Any of these named by a warning makes it one about
// the statement.
std::set<std::string> StatementObjects(const std::string& Text, const TPair& Pair) {
    // The statement without the comments isql gives as its start.
    std::string Statement;
    for (size_t i = 0; i < Text.size();) {
        if (Text.compare(i, 2, "/*") == 0) {
            const size_t end = Text.find("*/", i + 2);
            i = end == std::string::npos ? Text.size() : end + 2;
            continue;
        }
        Statement += Text[i++];
    }
    std::vector<std::string> words;
    for (size_t i = 0; i < Statement.size();) {
        const bool starts = Statement[i] == '"' || std::isalpha(static_cast<unsigned char>(Statement[i])) || Statement[i] == '_';
        if (!starts || (i > 0 && IdentifierChar(Statement[i - 1]))) {
            ++i;
            continue;
        }
        size_t at = i;
        const std::string w = IdentifierAt(Statement, at);
        if (w.empty()) {
            ++i;
            continue;
        }
        words.push_back(w);
        i = at;
    }
    const auto upper = [](std::string W) {
        for (char& c : W) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return W;
    };
    const auto word = [&](size_t I) { return I < words.size() ? upper(words[I]) : std::string(); };
    std::set<std::string> objects;
    for (size_t i = 0; i + 1 < words.size(); ++i)
        if (word(i) == "CONSTRAINT" || (word(i) == "INDEX" && word(i + 1) != "ON")) return {words[i + 1]};
    if (word(0) == "UPDATE") {
        for (size_t i = 0; i + 1 < words.size(); ++i)
            if (word(i) == "SET") return {words[i + 1], words[1] + "." + words[i + 1]};
    }
    if (word(0) == "ALTER" && word(1) == "TABLE" && words.size() > 4) {
        const size_t at = word(4) == "COLUMN" ? 5 : 4;
        static const std::set<std::string> unnamed = {"UNIQUE", "PRIMARY", "FOREIGN", "CHECK"};
        if (word(3) == "ADD" && unnamed.count(word(4))) return {words[2]};
        if (at < words.size()) return {words[at], words[2] + "." + words[at]};
    }
    if (word(0) == "ALTER" && word(1) == "DOMAIN" && words.size() > 2) {
        objects.insert(words[2]);
        for (const TItem& item : Pair.Items)
            if (item.IsColumn() && item.Present(sTarget) && Identifiers(item.Text[sTarget]).count(words[2])) {
                objects.insert(item.Key);
                objects.insert(item.Key.substr(item.Key.find('.') + 1));
            }
        return objects;
    }
    for (const TWord& n : NamedObjects(Statement)) objects.insert(n.Text);
    return objects;
}

} // namespace

// Whether a warning of Script above the statement refused at line At (1-based), or among the
// comments isql gives as its start (Statement), foresees the refusal: one that says the server
// refuses it where rows are so, about the statement's object.
bool RefusalForeseenAt(const std::string& Script, long At, const std::string& Statement, const TPair& Pair) {
    if (At <= 0) return false;
    size_t end = 0;
    for (long line = 1; line < At && end != std::string::npos; ++line) {
        end = Script.find('\n', end);
        if (end != std::string::npos) ++end;
    }
    const std::set<std::string> objects = StatementObjects(Statement, Pair);
    const auto about = [&](const std::string& Text) {
        for (size_t at = Text.find("/*"); at != std::string::npos; at = Text.find("/*", at + 2)) {
            const size_t close = Text.find("*/", at);
            const std::string comment = Text.substr(at, close == std::string::npos ? std::string::npos : close - at);
            if (comment.find(RefusalForeseen) == std::string::npos) continue;
            std::set<std::string> named = Identifiers(comment);
            for (const std::string& c : DottedColumns(comment)) named.insert(c);
            // "T.C" as one name too.
            for (size_t dot = comment.find('.'); dot != std::string::npos; dot = comment.find('.', dot + 1)) {
                size_t from = dot;
                while (from > 0 && IdentifierChar(comment[from - 1])) --from;
                size_t to = dot + 1;
                while (to < comment.size() && IdentifierChar(comment[to])) ++to;
                if (from < dot && to > dot + 1) named.insert(comment.substr(from, to - from));
            }
            for (const std::string& o : objects)
                if (named.count(o)) return true;
        }
        return false;
    };
    return about(end == std::string::npos ? Script : Script.substr(0, end)) || about(Statement);
}

namespace {

// The window runs an update by the product's executor, which looks for such rows first: true
// when it refuses the script before running any of it (its log says nothing was changed: a
// script whose one statement the server refused leaves the target as it was too), the target's
// schema and rows unchanged.
bool ExecutorRefusesUpFront(TRoad Road, const TFiles& F, const std::string& RowsQuery, const Lines& RowsBefore) {
    const bool scripts = Road == rScript;
    fs::copy_file(F.Pristine, F.Target, fs::copy_options::overwrite_existing);
    const std::string schemaBefore = SaveExtract(F.Target, F.Dir.File("before.sql"));
    {
        test::UpdateComparison c(F.Target);
        c.Compare(scripts ? F.MasterScript : F.Master, scripts, scripts ? F.TargetScript : F.Target, scripts);
        if (!c.Errors.empty() || c.Execute() || c.Log.find(NothingChanged) == std::string::npos) return false;
    }
    std::string out;
    WriteFile(F.Dir.File("rows.sql"), "CONNECT '" + F.Target + "' USER 'SYSDBA';\n" + RowsQuery);
    return test::RunIsql("-q -b -i '" + F.Dir.File("rows.sql") + "'", out) == 0 && RowsIn(out) == RowsBefore &&
           SaveExtract(F.Target, F.Dir.File("after.sql")) == schemaBefore;
}

// isql ran the whole script: the product's executor, run on a copy of the target as it was, must
// leave it as isql did (the master's schema but what the warnings name, the rows kept), or refuse
// the script before running any of it for no more than a check, which Firebird 3 adds over rows
// that break it. Empty when it does; else what it answered or left.
std::string ExecutorRunsWhatIsqlRan(TRoad Road, const TFiles& F, const std::string& RowsQuery, const Lines& RowsBefore) {
    const bool scripts = Road == rScript;
    const std::string copy = F.Dir.File("executed.fdb");
    fs::copy_file(F.Pristine, copy, fs::copy_options::overwrite_existing);
    test::UpdateComparison c(copy);
    c.Compare(scripts ? F.MasterScript : F.Master, scripts, scripts ? F.TargetScript : copy, scripts);
    if (!c.Errors.empty()) return c.ErrorText();
    if (c.Execute()) {
        std::string left;
        try {
            left = ExtractDifferences(Comparable(SaveExtract(copy, F.Dir.File("executed.sql"))), F.MasterBlocks,
                                      WarnedNames(c.Script()));
        } catch (const std::exception& e) {
            left = e.what();
        }
        if (!left.empty()) return "the executor's target differs from the master:\n" + left;
        std::string out;
        WriteFile(F.Dir.File("executed-rows.sql"), "CONNECT '" + copy + "' USER 'SYSDBA';\n" + RowsQuery);
        if (test::RunIsql("-q -b -i '" + F.Dir.File("executed-rows.sql") + "'", out) != 0) return "rows: " + out;
        if (RowsIn(out) != RowsBefore) return "the executor's target lost rows:\n" + out;
        return {};
    }
    const std::string answer = c.ErrorText() + (c.Log.find(NothingChanged) == std::string::npos ? "(and it ran part of the script)\n" : "");
    if (c.Log.find(NothingChanged) == std::string::npos) return answer;
    // Each refusal must be of a check. A constraint is named by its name, or, where it has none
    // of its own, by its definition: an unnamed check's begins "ALTER TABLE <t> ADD CHECK".
    static const std::regex unnamedCheck("holds a row that breaks constraint ALTER TABLE (?:\"(?:[^\"]|\"\")*\"|\\S+) "
                                         "ADD CHECK");
    static const std::regex breaks("holds a row that breaks constraint (\\S+) \\(");
    std::set<std::string> named;
    for (const std::string& error : c.Errors) {
        std::smatch m;
        if (std::regex_search(error, unnamedCheck)) continue;
        if (!std::regex_search(error, m, breaks)) return answer;
        named.insert(m[1].str());
    }
    if (named.empty()) return {};
    std::string names;
    for (const std::string& n : named) names += (names.empty() ? "" : ", ") + QuotedStr(n);
    const size_t count = named.size();
    WriteFile(F.Dir.File("kind.sql"), "CONNECT '" + F.Master + "' USER 'SYSDBA';\nSELECT '<<' || TRIM(RDB$CONSTRAINT_TYPE) || '>>' "
                                      "FROM RDB$RELATION_CONSTRAINTS WHERE RDB$CONSTRAINT_NAME IN (" + names + ");\n");
    std::string out;
    if (test::RunIsql("-q -b -i '" + F.Dir.File("kind.sql") + "'", out) != 0) return answer + "\n" + out;
    const std::vector<std::string> kinds = test::Marked(out);
    const bool checks = kinds.size() == count && std::all_of(kinds.begin(), kinds.end(), [](const std::string& k) { return k == "CHECK"; });
    return checks ? std::string() : answer;
}

// One road: compare, run the script with isql (and then the rows query), then the oracle's
// checks.
TFailure RunRoad(TRoad Road, const TFiles& F, const TPair& Pair, const std::string& RowsQuery, const Lines& RowsBefore) {
    TFailure f;
    const bool scripts = Road == rScript;
    fs::copy_file(F.Pristine, F.Target, fs::copy_options::overwrite_existing);
    {
        test::UpdateComparison c(F.Target);
        c.Compare(scripts ? F.MasterScript : F.Master, scripts, scripts ? F.TargetScript : F.Target, scripts);
        f.Script = c.Script();
        if (!c.Errors.empty()) {
            f.Stage = "compare";
            f.Message = c.ErrorText();
            return f;
        }
    }
    std::string out;
    const std::string run = f.Script + "COMMIT;\n";
    WriteFile(F.Dir.File("update.sql"), run + RowsQuery);
    if (test::RunIsql("-q -b -i '" + F.Dir.File("update.sql") + "'", out) != 0) {
        TFailure refused;
        const long at = ReadIsqlError(out, run + RowsQuery, refused);
        f.Stage = at > LineCount(run) ? "rows" : "script";
        f.Message = refused.Message;
        f.Statement = refused.Statement;
        if (f.Stage == "script" && RefusedForRows(refused) && RefusalForeseenAt(run, at, refused.Statement, Pair) &&
            ExecutorRefusesUpFront(Road, F, RowsQuery, RowsBefore)) {
            f.Stage.clear();
            f.Message.clear();
            f.RefusedAsWarned = refused.Statement;
        }
        return f;
    }
    const std::string again = F.Dir.File("again.sql");
    try {
        f.Message = ExtractDifferences(Comparable(SaveExtract(F.Target, again)), F.MasterBlocks, WarnedNames(f.Script));
    } catch (const std::exception& e) {
        f.Message = e.what();
    }
    if (!f.Message.empty()) {
        f.Stage = "extract";
        return f;
    }
    const Lines rowsAfter = RowsIn(out);
    if (rowsAfter != RowsBefore) {
        f.Stage = "rows";
        std::set<std::string> before(RowsBefore.begin(), RowsBefore.end()), after(rowsAfter.begin(), rowsAfter.end());
        for (const std::string& r : before)
            if (!after.count(r)) f.Message += "before: " + r + "\n";
        for (const std::string& r : after)
            if (!before.count(r)) f.Message += "after:  " + r + "\n";
        return f;
    }
    // Again, the updated target read by the same road. The failure keeps the update script that
    // ran; the second comparison's statements are its message.
    test::UpdateComparison c(F.Target);
    const Lines changes = c.Compare(scripts ? F.MasterScript : F.Master, scripts, scripts ? again : F.Target, scripts);
    if (!changes.empty() || !c.Errors.empty()) {
        f.Stage = "second comparison";
        for (const std::string& s : changes) f.Message += s + "\n";
        f.Message += c.ErrorText();
        return f;
    }
    f.Message = ExecutorRunsWhatIsqlRan(Road, F, RowsQuery, RowsBefore);
    if (!f.Message.empty()) f.Stage = "executor";
    return f;
}

// Masks generated names ("#") and numbers ("N") of a text.
std::string Masked(const std::string& Text) {
    std::string r;
    for (size_t i = 0; i < Text.size();) {
        if (!std::isalnum(static_cast<unsigned char>(Text[i])) && Text[i] != '_' && Text[i] != '$') {
            r += Text[i++];
            continue;
        }
        size_t end = i;
        while (end < Text.size() && (std::isalnum(static_cast<unsigned char>(Text[end])) || Text[end] == '_' || Text[end] == '$'))
            ++end;
        const std::string word = Text.substr(i, end - i);
        r += word.find_first_not_of("0123456789") == std::string::npos ? "N"
             : word.find_first_of("0123456789") != std::string::npos   ? "#"
                                                                        : word;
        i = end;
    }
    return r;
}

} // namespace

const char* RoadName(TRoad Road) { return Road == rDatabase ? "database road" : "script road"; }

std::string TFailure::Signature() const {
    if (!Failed()) return {};
    // The message's lines after isql's "Statement failed" line, up to three.
    std::istringstream in(Message);
    std::string first;
    int n = 0;
    for (std::string l; std::getline(in, l) && n < 3;) {
        if (l.rfind("Statement failed", 0) == 0 || Trim(l).empty()) continue;
        first += (n++ ? " " : "") + Trim(l);
    }
    return Stage + ": " + Masked(first);
}

TOutcome CheckPair(const TPair& Pair, const std::vector<TRoad>& Roads) {
    test::PrepareFirebirdEnvironment();
    TOutcome outcome;
    const test::TempDir dir;
    TFiles files{dir, dir.File("master.fdb"), dir.File("pristine.fdb"), dir.File("target.fdb"), dir.File("master.sql"),
                 dir.File("target.sql"), {}};
    // Both sides by one isql run (each start of it costs), then the target's rows as they are.
    const std::string rowsQuery = KeptRowsQuery(Pair);
    const std::string master = "CONNECT '" + files.Master + "' USER 'SYSDBA';\n" + RenderSide(Pair, sMaster);
    const std::string build = master + "CONNECT '" + files.Pristine + "' USER 'SYSDBA';\n" + RenderSide(Pair, sTarget);
    for (const std::string& path : {files.Master, files.Pristine})
        fs::copy_file(BlankDatabase(Pair.CharSet), path, fs::copy_options::overwrite_existing);
    WriteFile(dir.File("build.sql"), build + rowsQuery);
    std::string out;
    if (test::RunIsql("-q -b -i '" + dir.File("build.sql") + "'", out) != 0) {
        TFailure refused;
        const long line = ReadIsqlError(out, build + rowsQuery, refused);
        outcome.BuildError = std::string(line <= LineCount(master) ? "master" : line <= LineCount(build) ? "target" : "rows") +
                             ": " + refused.Message + refused.Statement;
        return outcome;
    }
    const Lines rowsBefore = RowsIn(out);
    files.MasterBlocks = Comparable(SaveExtract(files.Master, files.MasterScript));
    if (std::count(Roads.begin(), Roads.end(), rScript)) SaveExtract(files.Pristine, files.TargetScript);
    for (const TRoad road : Roads) outcome.Roads[road] = RunRoad(road, files, Pair, rowsQuery, rowsBefore);
    return outcome;
}

TPair Minimise(TPair Pair, const std::function<bool(const TPair&)>& Fails, int* Tried) {
    int tried = 0;
    auto still = [&](const TPair& Smaller) {
        ++tried;
        return Fails(Smaller);
    };
    for (bool changed = true; changed;) {
        changed = false;
        // Items dropped in chunks, halving the chunk down to single items.
        for (size_t chunk = std::max<size_t>(1, Pair.Items.size() / 2);; chunk /= 2) {
            for (size_t start = 0; start < Pair.Items.size();) {
                std::vector<size_t> drop;
                for (size_t i = start; i < std::min(start + chunk, Pair.Items.size()); ++i) drop.push_back(i);
                TPair smaller = WithoutItems(Pair, drop);
                if (smaller.Items.size() < Pair.Items.size() && still(smaller)) {
                    Pair = std::move(smaller);
                    changed = true;
                } else {
                    start += chunk;
                }
            }
            if (chunk == 1) break;
        }
        // Mutations undone: an item made the same on both sides, as either side has it.
        for (size_t i = 0; i < Pair.Items.size(); ++i)
            for (const TSide side : {sMaster, sTarget}) {
                if (Pair.Items[i].Text[sMaster] == Pair.Items[i].Text[sTarget]) break;
                TPair same = WithItemAsOn(Pair, i, side);
                if (still(same)) {
                    Pair = std::move(same);
                    changed = true;
                }
            }
    }
    if (Tried) *Tried = tried;
    return Pair;
}

std::string Describe(const TPair& Pair, TRoad Road, const TFailure& Failure) {
    std::string s = "-- seed " + std::to_string(Pair.Seed) + ", " + RoadName(Road) + ", databases in " + Pair.CharSet +
                    "\n-- master:\n" + RenderSide(Pair, sMaster) + "-- target:\n" + RenderSide(Pair, sTarget) +
                    "-- update script:\n" + Failure.Script + "-- " + Failure.Stage + ":\n" + Failure.Message;
    if (!Failure.Statement.empty()) s += "-- refused:\n" + Failure.Statement;
    return s;
}

namespace {
void Put(std::string& To, const std::string& Field) { To += std::to_string(Field.size()) + "\n" + Field; }
std::string Take(const std::string& From, size_t& At) {
    const size_t eol = From.find('\n', At);
    if (eol == std::string::npos) return {};
    const size_t n = std::stoul(From.substr(At, eol - At));
    const std::string field = From.substr(eol + 1, n);
    At = eol + 1 + n;
    return field;
}
} // namespace

std::string Serialize(const TOutcome& Outcome) {
    std::string s;
    Put(s, Outcome.BuildError);
    for (const TFailure& f : Outcome.Roads)
        for (const std::string* field : {&f.Stage, &f.Message, &f.Statement, &f.Script, &f.RefusedAsWarned}) Put(s, *field);
    return s;
}

TOutcome Deserialize(const std::string& Text) {
    TOutcome o;
    size_t at = 0;
    o.BuildError = Take(Text, at);
    for (TFailure& f : o.Roads)
        for (std::string* field : {&f.Stage, &f.Message, &f.Statement, &f.Script, &f.RefusedAsWarned})
            *field = Take(Text, at);
    return o;
}

} // namespace qnl::roundtrip
