#include "platform/FileLock.h"

#include <cerrno>
#include <system_error>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qnl {

TFileLock::TFileLock(const std::string& FileName) {
    for (;;) {
        FHandle = ::open(FileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (FHandle < 0) {
            FError = errno;
            return;
        }
        int rc;
        do {
            rc = ::flock(FHandle, LOCK_EX);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            FError = errno;
            return;
        }
        // A holder may have replaced the file (a new one renamed over the name) while this one
        // waited: the lock then holds a file no one opens any more and excludes no one who
        // opens the name now. Take the lock again on the file the name gives.
        struct stat held {}, named {};
        if (::fstat(FHandle, &held) == 0 && ::stat(FileName.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            FLocked = true;
            return;
        }
        const int why = errno;
        ::flock(FHandle, LOCK_UN);
        ::close(FHandle);
        FHandle = -1;
        // Gone or replaced: open the name again; any other answer is the system's refusal.
        if (named.st_ino == 0 && why != ENOENT) {
            FError = why;
            return;
        }
    }
}

std::string TFileLock::Why() const {
    return FLocked ? std::string() : std::generic_category().message(FError ? FError : EBADF);
}

bool TFileLock::ReadAll(std::string& Bytes, std::string& Why) const {
    Bytes.clear();
    if (!FLocked) {
        Why = TFileLock::Why();
        return false;
    }
    char buffer[16384];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(FHandle, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            Why = std::generic_category().message(errno);
            return false;
        }
        if (n == 0) return true;
        Bytes.append(buffer, static_cast<size_t>(n));
        at += n;
    }
}

TFileLock::~TFileLock() {
    if (FHandle < 0) return;
    if (FLocked) ::flock(FHandle, LOCK_UN);
    ::close(FHandle);
}

} // namespace qnl
