#pragma once
// An exclusive advisory lock on a file, held for the object's life, so that a read-modify-write
// of a file shared by several objects or processes is not interleaved. The file is created
// (empty) when missing. Every holder of the lock opens the file itself, so two objects of one
// process exclude each other as two processes do. A holder may replace the file (write a new one
// and rename it over the name): the lock is taken on the file the name gives once it is held.
// The name may give another file later still (the file deleted and made again by the next one
// to open it, who then locks that one): what a holder reads it reads through ReadAll, from the
// file it holds the lock of, never by the name again.
#include <string>

namespace qnl {

class TFileLock {
public:
    // Waits for the lock; Locked() is false when the file cannot be opened.
    explicit TFileLock(const std::string& FileName);
    ~TFileLock();
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;
    bool Locked() const { return FLocked; }
    // Why the file could not be locked (the system's error); empty when it is.
    std::string Why() const;
    // The bytes of the file the lock holds; false (Why: the system's error) when they cannot be
    // read or nothing is locked.
    bool ReadAll(std::string& Bytes, std::string& Why) const;

private:
    int FHandle = -1;
    bool FLocked = false;
    int FError = 0;
};

} // namespace qnl
