/*
 * Holds an ini file as a vector of sections, each a vector of entries in file order, with hash
 * maps from a folded name to a vector position, so lookups go through the maps while output keeps
 * file order. Reload reads the file through ReadFileBytes and SetText parses it; Text serialises
 * it and UpdateFile hands that text to WriteFileReplacing. Each mutator that changes something
 * ends in Changed, which TIniFile turns into an immediate write. The maps store positions, so any
 * erase from a vector must be followed by Reindex or ReindexSections.
 */
#include "platform/IniFiles.h"

#include "platform/Files.h"
#include "platform/IntText.h"
#include "platform/StringList.h"


namespace qnl {


// Reads the file at once; section names then compare case-insensitively.
TMemIniFile::TMemIniFile(std::string FileName) : FFileName(std::move(FileName)) { Reload(); }

TMemIniFile::TMemIniFile(std::string FileName, bool ExactSectionNames)
    : FFileName(std::move(FileName)), FExactSections(ExactSectionNames) {
    Reload();
}

// The map key of a section name: "Main" and "MAIN" both become "MAIN", unless names are exact,
// when each stays as written.
std::string TMemIniFile::SectionKey(std::string_view Name) const {
    return FExactSections ? std::string(Name) : UpperCase(Name);
}

// Keys are always folded, whatever FExactSections says. The pointer stays valid only until Entries
// next grows or shrinks.
TMemIniFile::Entry* TMemIniFile::Section::Find(std::string_view Key) {
    const auto it = Index.find(UpperCase(Key));
    return it == Index.end() ? nullptr : &Entries[it->second];
}

const TMemIniFile::Entry* TMemIniFile::Section::Find(std::string_view Key) const {
    // Reuses the non-const lookup, which changes nothing.
    return const_cast<Section*>(this)->Find(Key);
}

// Needed after an erase, because later entries move down: deleting entry 0 of three leaves the
// others at 0 and 1, and the old positions would point past the end.
void TMemIniFile::Section::Reindex() {
    Index.clear();
    for (size_t i = 0; i < Entries.size(); ++i) Index.emplace(UpperCase(Entries[i].Key), i);
}

void TMemIniFile::ReindexSections() {
    FSectionIndex.clear();
    for (size_t i = 0; i < FSections.size(); ++i) FSectionIndex.emplace(SectionKey(FSections[i].Name), i);
}

// Clearing first makes a missing file, or an empty FileName, give an empty ini file rather than
// keeping old content.
void TMemIniFile::Reload() {
    FSections.clear();
    FSectionIndex.clear();
    std::string bytes;
    if (!FFileName.empty() && ReadFileBytes(FFileName, bytes)) SetText(bytes);
}

// Replaces all content without calling Changed, so a TIniFile does not write the file while
// loading.
void TMemIniFile::SetText(std::string_view Text) {
    FSections.clear();
    FSectionIndex.clear();
    // Left in front of the first line, the mark would hide the first section's header.
    if (Text.substr(0, 3) == "\xEF\xBB\xBF") Text.remove_prefix(3);
    // Stays null until the first header, so Key=Value lines before any section are dropped.
    Section* current = nullptr;
    for (const std::string& raw : SplitLines(Text)) {
        std::string line = Trim(raw);
        // Trimming first means indented ";" comments are skipped too.
        if (line.empty() || line[0] == ';') continue;
        if (line.front() == '[' && line.back() == ']') {
            // A repeated header returns the existing section, so "[A] x=1 [B] [A] y=2" gives A
            // both x and y.
            current = &AddSection(Trim(std::string_view(line).substr(1, line.size() - 2)));
            continue;
        }
        if (!current) continue;
        // Splits at the first "=": "a=b=c" gives key "a" and value "b=c"; "=v" gives the empty
        // key.
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = Trim(std::string_view(line).substr(0, eq));
        // The first line of a key wins, as the framework reads it.
        if (current->Index.emplace(UpperCase(key), current->Entries.size()).second)
            current->Entries.push_back({std::move(key), Trim(std::string_view(line).substr(eq + 1))});
    }
}

// Sections are separated by one blank line; values are written exactly as stored, with no quoting.
std::string TMemIniFile::Text() const {
    std::string text;
    bool first = true;
    for (const Section& s : FSections) {
        if (!first) text += "\n";
        first = false;
        text += "[" + s.Name + "]\n";
        for (const Entry& e : s.Entries) text += e.Key + "=" + e.Value + "\n";
    }
    return text;
}

// Writing does not call Changed; an empty FileName fails with a message instead of writing.
bool TMemIniFile::UpdateFile(std::string* Why, std::string* Note) const {
    if (Note) Note->clear();
    std::string error =
        FFileName.empty() ? "The ini file has no name." : WriteFileReplacing(FFileName, Text(), std::nullopt, Note);
    if (Why) *Why = error;
    return error.empty();
}

const TMemIniFile::Section* TMemIniFile::FindSection(std::string_view Name) const {
    const auto it = FSectionIndex.find(SectionKey(Name));
    return it == FSectionIndex.end() ? nullptr : &FSections[it->second];
}

// The stored name is the first spelling given; later names of another letter case reuse it.
TMemIniFile::Section& TMemIniFile::AddSection(std::string_view Name) {
    const auto [it, added] = FSectionIndex.emplace(SectionKey(Name), FSections.size());
    // push_back may move all sections, so references from earlier AddSection calls must not be
    // kept across this call.
    if (added) FSections.push_back({std::string(Name), {}, {}});
    return FSections[it->second];
}

const TMemIniFile::Entry* TMemIniFile::FindEntry(std::string_view SectionName, std::string_view Key) const {
    const Section* s = FindSection(SectionName);
    return s ? s->Find(Key) : nullptr;
}

std::string TMemIniFile::ReadString(std::string_view Section, std::string_view Key, const std::string& Default) const {
    const Entry* e = FindEntry(Section, Key);
    return e ? e->Value : Default;
}

// "12" and "$C" give numbers; "abc", an empty value or a number too big for 32 bits gives Default.
int32_t TMemIniFile::ReadInteger(std::string_view Section, std::string_view Key, int32_t Default) const {
    const Entry* e = FindEntry(Section, Key);
    int32_t value = 0;
    return e && TryStrToInt(e->Value, value) ? value : Default;
}

int64_t TMemIniFile::ReadInt64(std::string_view Section, std::string_view Key, int64_t Default) const {
    const Entry* e = FindEntry(Section, Key);
    int64_t value = 0;
    return e && TryStrToInt64(e->Value, value) ? value : Default;
}

bool TMemIniFile::ReadBool(std::string_view Section, std::string_view Key, bool Default) const {
    const Entry* e = FindEntry(Section, Key);
    int32_t value = 0;
    // "2" reads as true, "0" as false, "true" as Default.
    return e && TryStrToInt(e->Value, value) ? value != 0 : Default;
}

// The section name is trimmed, as SetText trims header names, so what is written reads back under
// the same name.
void TMemIniFile::WriteString(std::string_view SectionName, std::string_view Key, const std::string& Value) {
    Section& s = AddSection(Trim(SectionName));
    if (Entry* e = s.Find(Key)) {
        e->Value = Value;
    } else {
        std::string key = Trim(Key);
        // The index is added before push_back, so it names the new entry's position.
        s.Index.emplace(UpperCase(key), s.Entries.size());
        s.Entries.push_back({std::move(key), Value});
    }
    // Called after every write, so a TIniFile rewrites the whole file on each call.
    Changed();
}

void TMemIniFile::WriteInteger(std::string_view Section, std::string_view Key, int32_t Value) {
    WriteString(Section, Key, std::to_string(Value));
}

void TMemIniFile::WriteInt64(std::string_view Section, std::string_view Key, int64_t Value) {
    WriteString(Section, Key, std::to_string(Value));
}

void TMemIniFile::WriteBool(std::string_view Section, std::string_view Key, bool Value) {
    WriteString(Section, Key, Value ? "1" : "0");
}

bool TMemIniFile::SectionExists(std::string_view Section) const { return FindSection(Section) != nullptr; }

bool TMemIniFile::ValueExists(std::string_view Section, std::string_view Key) const {
    return FindEntry(Section, Key) != nullptr;
}

// Order is that of first appearance in the file or of first write.
std::vector<std::string> TMemIniFile::ReadSections() const {
    std::vector<std::string> names;
    for (const Section& s : FSections) names.push_back(s.Name);
    return names;
}

std::vector<std::string> TMemIniFile::ReadSection(std::string_view SectionName) const {
    std::vector<std::string> keys;
    if (const Section* s = FindSection(SectionName))
        for (const Entry& e : s->Entries) keys.push_back(e.Key);
    return keys;
}

// Only the first section whose name matches is erased; Changed runs only when one was.
void TMemIniFile::EraseSection(std::string_view SectionName) {
    for (auto it = FSections.begin(); it != FSections.end(); ++it)
        if (SameText(it->Name, SectionName)) {
            FSections.erase(it);
            ReindexSections();
            Changed();
            return;
        }
}

// Does nothing, and calls no Changed, when the section or key is absent.
void TMemIniFile::DeleteKey(std::string_view SectionName, std::string_view Key) {
    for (Section& s : FSections) {
        if (!SameText(s.Name, SectionName)) continue;
        for (auto it = s.Entries.begin(); it != s.Entries.end(); ++it)
            if (SameText(it->Key, Key)) {
                s.Entries.erase(it);
                s.Reindex();
                Changed();
                return;
            }
    }
}

// Calls Changed, so a TIniFile writes an empty file at once.
void TMemIniFile::Clear() {
    FSections.clear();
    FSectionIndex.clear();
    Changed();
}

} // namespace qnl
