/*
 * Writes files by building a new file beside the target and renaming it over the name, reads files
 * whole, and offers path-string, wildcard and directory-listing helpers that split on '/'.
 * WriteFileReplacing first calls RemoveLeftoverTemporaries, then makes its own temporary named
 * "<target>.tmp<pid>-<random>"; that cleanup parses exactly this name shape. ReadFileBytes passes
 * what it reads through DecodeFileText, which turns text that starts with a UTF-16 byte order mark
 * into UTF-8 through Utf16ToUtf8 and leaves other bytes as they are.
 */
#include "Files.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <ctime>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qnl {

namespace {

// The empty string is rejected, so a name like "x.tmp-5", with nothing before the dash, never
// counts as holding a process id.
bool AllDigits(std::string_view Text) {
    return !Text.empty() && std::all_of(Text.begin(), Text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A writer killed between creating its new file and renaming it leaves the file beside Target
// for ever: the next write of Target removes such files of writers that no longer run. A name
// without the writer's process id (as earlier versions made them) is removed once it is an hour
// old, far longer than any write takes.
void RemoveLeftoverTemporaries(const std::string& Target) {
    const fs::path target(Target);
    // For target "data.txt" the prefix is "data.txt.tmp", so "data.txt.tmp1234-987" leaves rest
    // "1234-987": process id 1234 and random part 987.
    const std::string prefix = target.filename().string() + ".tmp";
    std::error_code ec;
    fs::directory_iterator it(target.has_parent_path() ? target.parent_path() : fs::path("."), ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string_view rest = std::string_view(name).substr(prefix.size());
        const size_t dash = rest.find('-');
        bool leftover = false;
        if (dash != std::string_view::npos && AllDigits(rest.substr(0, dash)) && AllDigits(rest.substr(dash + 1))) {
            pid_t pid = 0;
            const std::string_view digits = rest.substr(0, dash);
            // A process id that overflows pid_t fails from_chars and keeps the file. Only ESRCH
            // from kill(pid, 0) means no such process; EPERM means it runs under another user, so
            // the file stays. This process's own id is never removed, since another of its threads
            // may be writing.
            if (std::from_chars(digits.data(), digits.data() + digits.size(), pid).ec == std::errc() && pid > 0)
                leftover = pid != getpid() && kill(pid, 0) != 0 && errno == ESRCH;
        } else if (AllDigits(rest)) {
            struct stat st {};
            // Names with no dash are judged by age alone: a regular file whose modification time
            // is more than 3600 seconds old.
            leftover = lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && time(nullptr) - st.st_mtime > 3600;
        }
        if (leftover) {
            // The type is checked again just before unlink, so a directory or a symlink with a
            // matching name is never removed.
            struct stat st {};
            if (lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(it->path().c_str());
        }
    }
}

} // namespace

// Returns an empty string on success and a message otherwise. Note is cleared first and is set
// only when the file was written but its group could not be kept.
std::string WriteFileReplacing(const std::string& FileName, std::string_view Bytes, std::optional<unsigned> Mode,
                               std::string* Note) {
    if (Note) Note->clear();
    auto failed = [&FileName](const std::string& Why) { return "Cannot write the file " + FileName + ": " + Why; };
    auto systemError = [](int Error) { return std::generic_category().message(Error); };
    std::error_code ec;
    std::string target = FileName;
    // Through a symlink the resolved file is replaced and the link stays. If resolution fails,
    // target stays the link's own name and the rename would replace the link itself.
    if (fs::is_symlink(FileName, ec))
        if (const fs::path real = fs::weakly_canonical(FileName, ec); !ec) target = real.string();
    struct stat old {};
    bool exists = stat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) return failed("it is not a regular file.");
    // Renaming over a file needs no right to write it: the owner's protection is kept by hand.
    // A file deleted meanwhile is written as a new one.
    if (exists && access(target.c_str(), W_OK) != 0) {
        // Only ENOENT (the file was deleted after stat) is forgiven; any other refusal stops the
        // write before anything is created.
        if (errno != ENOENT) return failed(systemError(errno) + ".");
        exists = false;
    }
    // Without a Mode the old file's bits are kept, setuid, setgid and sticky included (07777). A
    // new file with no Mode keeps open's 0666 less the umask.
    if (!Mode && exists) Mode = old.st_mode & 07777;

    RemoveLeftoverTemporaries(target);
    // Seeded once per thread, so threads do not share or race on one generator.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    std::string temp;
    int fd = -1;
    // EEXIST retries with a fresh random part, up to 8 times; any other open error ends the write
    // at once.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        // The writer's process id in the name tells a later writer whether it still runs.
        temp = target + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(random());
        // O_EXCL makes the temporary a file this call just created, never an existing file or the
        // target of a symlink.
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return failed(systemError(errno) + ".");
    }
    if (fd < 0) return failed("no free name for the new file beside it.");
    // The new file is its writer's: it takes the owner and group of the file it replaces, or is
    // not written at all (a file given to another user would be lost to its owner). The owner
    // who may not give it its group (not a member of it) keeps the file with the group the new
    // file got. The mode follows, as a change of owner may clear some of its bits.
    struct stat made {};
    // Only ids that differ are passed; -1 leaves that id as it is. Example: old 1000:100, new
    // 1000:1000 gives fchown(fd, -1, 100).
    if (exists && fstat(fd, &made) == 0 && (made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
        fchown(fd, made.st_uid != old.st_uid ? old.st_uid : static_cast<uid_t>(-1),
               made.st_gid != old.st_gid ? old.st_gid : static_cast<gid_t>(-1)) != 0) {
        const int why = errno;
        // Only a group change refused with EPERM is tolerated; a different owner or any other
        // error removes the temporary and leaves the target untouched.
        if (made.st_uid != old.st_uid || why != EPERM) {
            close(fd);
            unlink(temp.c_str());
            return failed("its owner (user " + std::to_string(old.st_uid) + ", group " + std::to_string(old.st_gid) +
                          ") cannot be kept by this user: " + systemError(why) + "; the file is left as it was.");
        }
        if (Note)
            *Note = "The file " + FileName + " was written with group " + std::to_string(made.st_gid) +
                    ": its group " + std::to_string(old.st_gid) + " cannot be kept by this user (" +
                    systemError(why) + ").";
    }
    // The mode is set after fchown, because a change of owner may clear setuid and setgid bits.
    int error = Mode && fchmod(fd, *Mode) != 0 ? errno : 0;
    for (size_t done = 0; error == 0 && done < Bytes.size();) {
        // Partial writes continue from done. A write of 0 bytes becomes EIO, so the loop cannot
        // spin for ever.
        const ssize_t n = write(fd, Bytes.data() + done, Bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) error = n < 0 ? errno : EIO;
        else done += static_cast<size_t>(n);
    }
    // The data reaches the disk before the rename, so the name never points at a file whose
    // contents were not yet written.
    if (error == 0 && fsync(fd) != 0) error = errno;
    if (close(fd) != 0 && error == 0) error = errno;
    // Readers see either the whole old file or the whole new one. On any failure above, the
    // temporary is unlinked below.
    if (error == 0 && std::rename(temp.c_str(), target.c_str()) != 0) error = errno;
    if (error == 0) return {};
    unlink(temp.c_str());
    return failed(systemError(error) + "; the file is left as it was.");
}

// No byte order mark is looked for or removed here.
std::string Utf16LeToUtf8(const std::string& Bytes) { return Utf16ToUtf8(Bytes, false); }

// A trailing odd byte is dropped. A high surrogate with no valid low one, or a lone low surrogate,
// is encoded as a 3-byte sequence of its own value. Example: D83D DE00 gives 0x10000 + (0x3D <<
// 10) + 0x200 = 0x1F600, written as F0 9F 98 80.
std::string Utf16ToUtf8(std::string_view Bytes, bool BigEndian) {
    const auto unit = [&Bytes, BigEndian](size_t At) {
        const uint32_t first = static_cast<unsigned char>(Bytes[At]), second = static_cast<unsigned char>(Bytes[At + 1]);
        return BigEndian ? first << 8 | second : second << 8 | first;
    };
    std::string out;
    out.reserve(Bytes.size() / 2);
    for (size_t i = 0; i + 1 < Bytes.size(); i += 2) {
        uint32_t cp = unit(i);
        // The pair is joined only when a whole second unit follows (i + 3 < size).
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 3 < Bytes.size()) {
            uint32_t lo = unit(i + 2);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                i += 2;
            }
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

bool ReadFileBytes(const std::string& FileName, std::string& Bytes) {
    std::error_code ec;
    // Symlinks are followed; a missing file or a failed lookup gives false, with Bytes untouched.
    if (!fs::is_regular_file(FileName, ec)) return false;
    std::ifstream f(FileName, std::ios::binary);
    if (!f) return false;
    Bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    DecodeFileText(Bytes);
    return true;
}

void DecodeFileText(std::string& Bytes) {
    const bool le = Bytes.size() >= 2 && static_cast<unsigned char>(Bytes[0]) == 0xFF && static_cast<unsigned char>(Bytes[1]) == 0xFE;
    const bool be = Bytes.size() >= 2 && static_cast<unsigned char>(Bytes[0]) == 0xFE && static_cast<unsigned char>(Bytes[1]) == 0xFF;
    // Only a UTF-16 byte order mark triggers decoding, and the mark itself is dropped; a UTF-8
    // mark stays in the bytes.
    if (le || be) Bytes = Utf16ToUtf8(std::string_view(Bytes).substr(2), be);
}

bool FileExists(const std::string& FileName) {
    std::error_code ec;
    // An empty name is rejected before the filesystem is asked.
    return !FileName.empty() && fs::is_regular_file(FileName, ec);
}

bool DirectoryExists(const std::string& Dir) {
    std::error_code ec;
    return !Dir.empty() && fs::is_directory(Dir, ec);
}

// The slash is kept: "a/b/c.txt" gives "a/b/", and a name with no slash gives "".
std::string ExtractFilePath(const std::string& FileName) {
    size_t p = FileName.find_last_of('/');
    return p == std::string::npos ? std::string() : FileName.substr(0, p + 1);
}

std::string ExtractFileName(const std::string& FileName) {
    size_t p = FileName.find_last_of('/');
    return p == std::string::npos ? FileName : FileName.substr(p + 1);
}

// The dot is included, and only the last path part is searched: "a.d/file" gives "", ".bashrc"
// gives ".bashrc".
std::string ExtractFileExt(const std::string& FileName) {
    std::string name = ExtractFileName(FileName);
    size_t p = name.find_last_of('.');
    return p == std::string::npos ? std::string() : name.substr(p);
}

// "x.txt" with ".bak" gives "x.bak"; a name with no extension just gets Ext appended.
std::string ChangeFileExt(const std::string& FileName, const std::string& Ext) {
    std::string ext = ExtractFileExt(FileName);
    return FileName.substr(0, FileName.size() - ext.size()) + Ext;
}

std::string IncludeTrailingPathDelimiter(const std::string& Dir) {
    return (!Dir.empty() && Dir.back() == '/') ? Dir : Dir + "/";
}

// The match is case-sensitive and must cover the whole name.
bool MatchesMask(const std::string& Name, const std::string& Mask) {
    // Iterative "*" / "?" matching with one back-track point.
    size_t n = 0, m = 0, starM = std::string::npos, starN = 0;
    while (n < Name.size()) {
        if (m < Mask.size() && (Mask[m] == '?' || Mask[m] == Name[n])) {
            ++n;
            ++m;
        } else if (m < Mask.size() && Mask[m] == '*') {
            starM = m++;
            starN = n;
        } else if (starM != std::string::npos) {
            // On a mismatch the last '*' takes one more character of Name and matching resumes
            // after it. Example: "abcc" against "a*c" first fails at the final 'c', then the star
            // takes "bc" and the match succeeds.
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (m < Mask.size() && Mask[m] == '*') ++m;
    // Any '*' left at the end of the mask matches an empty rest.
    return m == Mask.size();
}

std::vector<std::string> FindFiles(const std::string& Mask) {
    std::vector<std::string> found;
    std::string dir = ExtractFilePath(Mask);
    std::string pattern = ExtractFileName(Mask);
    std::error_code ec;
    // An empty directory part lists "."; the names found then carry no directory prefix.
    fs::directory_iterator it(dir.empty() ? fs::path(".") : fs::path(dir), ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code ec2;
        // Directories, and entries whose type cannot be read, are skipped.
        if (!it->is_regular_file(ec2)) continue;
        std::string name = it->path().filename().string();
        if (MatchesMask(name, pattern)) found.push_back(dir + name);
    }
    // Sorted by byte order, so the result does not depend on directory order.
    std::sort(found.begin(), found.end());
    return found;
}

std::string ProgramDir() {
    std::error_code ec;
    // This works only where /proc/self/exe exists; otherwise "./" is returned.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return "./";
    return IncludeTrailingPathDelimiter(exe.parent_path().string());
}

} // namespace qnl
