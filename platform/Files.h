#pragma once
// File services: whole-file reads and writes, path pieces, wildcard search and the program's
// own folder.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qnl {

// Reads the whole file as bytes. A file that starts with FF FE is UTF-16LE text, one that starts
// with FE FF UTF-16BE text; both come back as UTF-8. Answers false when the file cannot be
// opened.
bool ReadFileBytes(const std::string& FileName, std::string& Bytes);
// What ReadFileBytes makes of the bytes it read: UTF-16 text with its mark becomes UTF-8.
void DecodeFileText(std::string& Bytes);
// Narrows UTF-16LE bytes (without the FF FE mark) to UTF-8.
std::string Utf16LeToUtf8(const std::string& Bytes);
// Narrows UTF-16 bytes of either order (without the mark) to UTF-8.
std::string Utf16ToUtf8(std::string_view Bytes, bool BigEndian);

// Writes Bytes to a new file beside FileName and renames it over FileName, so that a write that
// fails (a full disk, a folder or file that may not be written) keeps the old file whole, and
// no reader ever sees the file half written. A symbolic link is followed: the file it names is
// replaced. The new file gets Mode when one is given, else the permissions of the file it
// replaces (a file that did not exist: 0666 less the umask), and the owner and group of the file
// it replaces. A writer that is not the file's owner (and may not make another user its owner)
// leaves the file as it was and says so. The file's owner who is not in the file's group writes
// it with the group a new file of theirs gets, as the shell would let them write it, and Note
// (when given) says so, naming the file and both groups; otherwise Note is emptied. Answers an
// empty text on success, else why the file was not written, naming it. The new files that
// writers of FileName killed before their rename left beside it are removed by the next write.
std::string WriteFileReplacing(const std::string& FileName, std::string_view Bytes,
                               std::optional<unsigned> Mode = std::nullopt, std::string* Note = nullptr);

bool FileExists(const std::string& FileName);          // regular files only
bool DirectoryExists(const std::string& Dir);
std::string ExtractFilePath(const std::string& FileName);   // with the trailing "/"
std::string ExtractFileName(const std::string& FileName);
std::string ExtractFileExt(const std::string& FileName);    // with the dot
std::string ChangeFileExt(const std::string& FileName, const std::string& Ext);
std::string IncludeTrailingPathDelimiter(const std::string& Dir);

// The regular files that match a mask with "*" and "?" in its name part, sorted by name.
std::vector<std::string> FindFiles(const std::string& Mask);
bool MatchesMask(const std::string& Name, const std::string& Mask);

// The folder of the running program, with a trailing "/".
std::string ProgramDir();

} // namespace qnl
