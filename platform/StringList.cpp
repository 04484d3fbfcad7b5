/*
 * Offers ASCII-only case folding, comparing and trimming, line splitting, and a list of strings
 * each carrying an opaque pointer and a line break. A sorted list stays ordered by inserting at
 * the position Find returns, and flag changes resort it. CompareStrings applies the case setting
 * and is used by Sort, Find, IndexOf and IndexOfName, so changing that setting resorts a sorted
 * list. ForEachLine is the one line splitter, shared by SplitLines and SetText.
 */
#include "StringList.h"

#include "Files.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace qnl {

namespace {
// Only a to z fold; bytes of 128 and above stay as they are, so UTF-8 letters compare byte by
// byte.
unsigned char Fold(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; }

// Calls Line(text, break) for each line of Text: CR LF, LF or CR ends a line, and is its break;
// a last line without one gets an empty break.
template <class F>
void ForEachLine(std::string_view Text, F&& Line) {
    // Example: "a\r\n\nb" gives ("a", "\r\n"), ("", "\n") and ("b", ""). A text that ends in a
    // break gives no empty last line.
    size_t start = 0;
    for (size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] != '\r' && Text[i] != '\n') continue;
        // A CR as the very last byte is a break of length 1.
        const size_t length = Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n' ? 2 : 1;
        Line(Text.substr(start, i - start), Text.substr(i, length));
        i += length - 1;
        start = i + 1;
    }
    if (start < Text.size()) Line(Text.substr(start), std::string_view());
}
} // namespace

// Byte order, reduced to -1, 0 or 1.
int CompareStr(std::string_view A, std::string_view B) {
    int r = A.compare(B);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// "abc" against "ABD" gives -1; a text that is a prefix of the other sorts first.
int CompareText(std::string_view A, std::string_view B) {
    size_t n = std::min(A.size(), B.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char a = Fold(static_cast<unsigned char>(A[i]));
        unsigned char b = Fold(static_cast<unsigned char>(B[i]));
        if (a != b) return a < b ? -1 : 1;
    }
    if (A.size() == B.size()) return 0;
    return A.size() < B.size() ? -1 : 1;
}

// Differing lengths answer false without comparing.
bool SameText(std::string_view A, std::string_view B) { return A.size() == B.size() && CompareText(A, B) == 0; }

std::string UpperCase(std::string_view S) {
    std::string r(S);
    for (char& c : r) c = static_cast<char>(Fold(static_cast<unsigned char>(c)));
    return r;
}

std::string LowerCase(std::string_view S) {
    std::string r(S);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return r;
}

// Every byte up to the space is trimmed, control characters included; bytes of 128 and above never
// are.
std::string TrimLeft(std::string_view S) {
    size_t i = 0;
    while (i < S.size() && static_cast<unsigned char>(S[i]) <= ' ') ++i;
    return std::string(S.substr(i));
}

std::string TrimRight(std::string_view S) {
    size_t n = S.size();
    while (n > 0 && static_cast<unsigned char>(S[n - 1]) <= ' ') --n;
    return std::string(S.substr(0, n));
}

std::string Trim(std::string_view S) { return TrimLeft(TrimRight(S)); }

// An empty text gives no lines.
std::vector<std::string> SplitLines(std::string_view Text) {
    std::vector<std::string> lines;
    // A line per break, and one after the last (CR LF counted twice: room to spare).
    lines.reserve(static_cast<size_t>(std::count_if(Text.begin(), Text.end(), [](char c) { return c == '\r' || c == '\n'; })) + 1);
    ForEachLine(Text, [&lines](std::string_view Line, std::string_view) { lines.emplace_back(Line); });
    return lines;
}

int TStringList::CompareStrings(std::string_view A, std::string_view B) const {
    return FCaseSensitive ? CompareStr(A, B) : CompareText(A, B);
}

// A sorted list is resorted, so the string may move and Index may then name another item.
void TStringList::SetString(int Index, const std::string& S) {
    FItems.at(static_cast<size_t>(Index)).S = S;
    if (FSorted) Sort();
}

// On a sorted list dupIgnore answers the existing index without adding, dupError throws, and
// otherwise the string goes in at Find's position, in front of any equal entries.
int TStringList::AddObject(const std::string& S, void* Obj) {
    if (!FSorted) {
        FItems.push_back({S, Obj});
        return Count() - 1;
    }
    int index;
    if (Find(S, index)) {
        if (FDuplicates == TDuplicates::dupIgnore) return index;
        if (FDuplicates == TDuplicates::dupError) throw std::runtime_error("String list does not allow duplicates");
    }
    FItems.insert(FItems.begin() + index, Item{S, Obj});
    return index;
}

// Index may equal Count, which appends.
void TStringList::Insert(int Index, const std::string& S, void* Obj) {
    if (FSorted) throw std::logic_error("Operation not allowed on sorted list");
    if (Index < 0 || Index > Count()) throw std::out_of_range("List index out of bounds");
    FItems.insert(FItems.begin() + Index, Item{S, Obj});
}

void TStringList::Delete(int Index) {
    if (Index < 0 || Index >= Count()) throw std::out_of_range("List index out of bounds");
    FItems.erase(FItems.begin() + Index);
}

// Comparing against Count() - Index avoids computing Index + Count; an Index beyond the end makes
// that difference negative, so any Count throws.
void TStringList::DeleteRange(int Index, int Count) {
    if (Index < 0 || Count < 0 || Count > this->Count() - Index) throw std::out_of_range("List index out of bounds");
    FItems.erase(FItems.begin() + Index, FItems.begin() + Index + Count);
}

void TStringList::AddStrings(const TStringList& Other) {
    // Through AddObject (a sorted list places each line), keeping each line's break.
    for (const Item& it : Other.FItems) {
        const int count = Count();
        const int index = AddObject(it.S, it.Obj);
        if (Count() > count) FItems[static_cast<size_t>(index)].Break = it.Break;
    }
}

// Without this check Clear would empty Other as well.
void TStringList::Assign(const TStringList& Other) {
    if (&Other == this) return;
    Clear();
    AddStrings(Other);
}

// An unsorted list answers the first match.
int TStringList::IndexOf(std::string_view S) const {
    if (FSorted) {
        int index;
        return Find(S, index) ? index : -1;
    }
    for (size_t i = 0; i < FItems.size(); ++i)
        if (CompareStrings(FItems[i].S, S) == 0) return static_cast<int>(i);
    return -1;
}

// Example: "b" in [a, b, b, c] with duplicates accepted: mid 1 matches, hi becomes 0, mid 0 is
// smaller, lo becomes 1, so Index is 1. Otherwise the first match ends the search. Not found,
// Index is where S would go: "bb" in [a, b, c] gives 2.
bool TStringList::Find(std::string_view S, int& Index) const {
    // Binary search; with duplicates accepted it lands on the first equal entry.
    int lo = 0, hi = Count() - 1;
    bool found = false;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = CompareStrings(FItems[static_cast<size_t>(mid)].S, S);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (c == 0) {
                found = true;
                if (FDuplicates != TDuplicates::dupAccept) lo = mid;
            }
        }
    }
    Index = lo;
    return found;
}

int TStringList::IndexOfObject(const void* Obj) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].Obj == Obj) return static_cast<int>(i);
    return -1;
}

// Only a change from unsorted to sorted sorts; turning sorting off keeps the present order.
void TStringList::SetSorted(bool Value) {
    if (Value && !FSorted) {
        FSorted = true;
        Sort();
    } else {
        FSorted = Value;
    }
}

void TStringList::SetCaseSensitive(bool Value) {
    if (Value == FCaseSensitive) return;
    FCaseSensitive = Value;
    if (FSorted) Sort();
}

// Stable, so equal strings keep their present order.
void TStringList::Sort() {
    std::stable_sort(FItems.begin(), FItems.end(),
                     [this](const Item& a, const Item& b) { return CompareStrings(a.S, b.S) < 0; });
}

// Every line gets its break, the last one too.
std::string TStringList::Text() const {
    std::string r;
    for (int i = 0; i < Count(); ++i) {
        r += FItems[static_cast<size_t>(i)].S;
        r += LineBreak(i);
    }
    return r;
}

// Any break other than LF or CR is written as CR LF.
std::string_view TStringList::LineBreak(int Index) const {
    switch (FItems.at(static_cast<size_t>(Index)).Break) {
    case TLineBreak::LF: return "\n";
    case TLineBreak::CR: return "\r";
    default: return "\r\n";
    }
}

void TStringList::SetLineBreak(int Index, std::string_view Break) {
    Item& item = FItems.at(static_cast<size_t>(Index));
    if (Break == "\r\n")
        item.Break = TLineBreak::CRLF;
    else if (Break == "\n")
        item.Break = TLineBreak::LF;
    else if (Break == "\r")
        item.Break = TLineBreak::CR;
    else
        throw std::logic_error("A line break is CR LF, LF or CR");
}

// Breaks are recorded only when FKeepLineBreaks is set and the line had one; other lines keep the
// item's default break.
void TStringList::SetText(std::string_view Value) {
    Clear();
    ForEachLine(Value, [this](std::string_view Line, std::string_view Break) {
        const int count = Count();
        const int index = AddObject(std::string(Line), nullptr);
        // A sorted list may drop the line as a duplicate.
        if (FKeepLineBreaks && !Break.empty() && Count() > count) SetLineBreak(index, Break);
    });
}

// The text before the first "=", or empty when there is none.
std::string TStringList::Names(int Index) const {
    const std::string& s = Strings(Index);
    size_t p = s.find('=');
    return p == std::string::npos ? std::string() : s.substr(0, p);
}

std::string TStringList::ValueFromIndex(int Index) const {
    const std::string& s = Strings(Index);
    size_t p = s.find('=');
    return p == std::string::npos ? std::string() : s.substr(p + 1);
}

// A linear search even on a sorted list, since the list is sorted by whole lines, not by names.
int TStringList::IndexOfName(std::string_view Name) const {
    for (size_t i = 0; i < FItems.size(); ++i) {
        const std::string& s = FItems[i].S;
        size_t p = s.find('=');
        if (p != std::string::npos && CompareStrings(std::string_view(s).substr(0, p), Name) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

std::string TStringList::Values(std::string_view Name) const {
    int i = IndexOfName(Name);
    return i < 0 ? std::string() : ValueFromIndex(i);
}

// An empty Value deletes the line, or adds nothing; on a sorted list SetString resorts.
void TStringList::SetValue(std::string_view Name, const std::string& Value) {
    int i = IndexOfName(Name);
    std::string line = std::string(Name) + "=" + Value;
    if (Value.empty()) {
        if (i >= 0) Delete(i);
    } else if (i < 0) {
        Add(line);
    } else {
        SetString(i, line);
    }
}

// UTF-16 text with its mark arrives as UTF-8; a file that cannot be read answers false and leaves
// the list unchanged.
bool TStringList::LoadFromFile(const std::string& FileName) {
    std::string bytes;
    if (!ReadFileBytes(FileName, bytes)) return false;
    SetText(bytes);
    return true;
}

// Binary mode writes the breaks as stored. The file is truncated on opening; false when it cannot
// be opened or the write fails.
bool TStringList::SaveToFile(const std::string& FileName) const {
    std::ofstream f(FileName, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    std::string t = Text();
    f.write(t.data(), static_cast<std::streamsize>(t.size()));
    return static_cast<bool>(f);
}

} // namespace qnl
