#pragma once
// The road benchmarks' workload: one generated schema of every kind at a chosen size N, in a
// master and a target variant that differ in about 30% of the objects of each kind.
//   N tables (keys, a unique constraint, a foreign key to the previous table, a check, an index,
//   a computed column, columns typed by domains), N sequences, N procedures, N triggers,
//   N/4 views, N/4 exceptions, N/10 domains.
// The text is a complete script (dialect, CREATE DATABASE, SET TERM) that isql-fb runs as is.
// The routine-heavy variant below has the same numbers of objects but fewer facts per table and
// longer routines.
#include <string>

namespace qnl::bench {

// Every object whose number i has i % 10 < 3 reads differently in the target variant: tables get
// one more column and one column of another size, routines and views another body, domains and
// exceptions another check or message, sequences another start.
std::string WorkloadScript(int N, bool Target);
// The same without the dialect and CREATE DATABASE lines: the objects alone.
std::string WorkloadObjects(int N, bool Target);

// A routine-heavy schema of N tables, in the same two variants: per table a sequence, the table
// (columns typed by domains, a primary key, a foreign key to the previous table, an index, a
// comment), a selectable procedure of about ten statements over it and a BEFORE INSERT trigger;
// N/4 views, N/4 exceptions, N/10 domains (at least three). The target variant also holds N/10
// tables (an index and a trigger each) and N/10 domains that the master lacks. The objects
// alone, as above.
std::string RoutineWorkloadObjects(int N, bool Target);
std::string RoutineWorkloadScript(int N, bool Target);

// A domain-heavy schema of N tables: N/5 text domains and N/5 number domains, each typing the
// columns of several tables and a parameter of the procedures over them. Domains change on both
// sides: in a third of them the master's and the target's definitions differ (a longer or
// shorter text, a collation, NOT NULL given or taken, a default, a check, a wider number);
// a column in ten moves onto a domain or off it; the master alone has N/20 domains with a new
// column each, the target alone N/20 with a column each that the update drops. The objects
// alone, and the whole script.
std::string DomainWorkloadObjects(int N, bool Target);
std::string DomainWorkloadScript(int N, bool Target);

} // namespace qnl::bench
