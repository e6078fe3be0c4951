// Small file-system operations shared by the driver, the connection set-up
// and the SQLite backup: whether a client library really loads, the creation
// of a folder with its missing parents, and the byte copy of a database file
// under a shared advisory lock. None of them prints anything or throws; each
// reports at most a boolean.
#ifndef BRIXA_UTIL_FILE_HELPERS_H_
#define BRIXA_UTIL_FILE_HELPERS_H_

#include <cstddef>
#include <string>

namespace brixa {

// The size of the blocks in which CopyDatabaseFile reads and writes when
// the kernel cannot copy the file itself.
inline constexpr size_t kCopyBlockSize = 131072;

// The bytes one in-kernel copy call moves; the copied pages are handed to
// the disk in units of this size while the copy goes on.
inline constexpr size_t kKernelCopyChunk = 8 << 20;

// True when the dynamic loader can load the file at `path` (lazy binding);
// the library is unloaded again at once. A missing, unreadable or
// incompatible file gives false.
bool LibraryLoadable(const std::string& path);

// The folder that holds `path`: "." for a bare name, "/" for a name in the
// root.
std::string ContainingFolder(const std::string& path);

// Creates the folder `dir` with every missing parent. Nothing happens when
// `dir` is empty, begins with "." or already is a folder. A leading drive
// ("C:"), "//" or "/" is the start of the path and is never created; a
// relative path is created below the working directory. A folder that
// cannot be created is skipped silently: the caller finds out when it
// writes into it.
void CreateDirectoryPath(const std::string& dir);

// Copies the file `source` to `target` byte for byte. The source is read
// under a shared, non-blocking advisory lock (flock) on the whole file, so
// the copy fails when another process holds an exclusive one. The source's
// size is taken once at the start and that many bytes are copied in blocks
// of kCopyBlockSize (an empty source is read until a short block). The
// target is created or truncated; with `keepDate` it gets the source's
// modification time. Returns true when the copy was made; false on every
// failure (missing or locked source, target not creatable, a source that
// shrank, a full disk). A target that was already created then stays with
// the bytes written so far; a missing source leaves no target.
bool CopyDatabaseFile(const std::string& source, const std::string& target, bool keepDate);

// Copies the whole content of the open file `source_fd` (from its start,
// whatever its position) to `target`, created or truncated, with the same
// size rules as CopyDatabaseFile. The kernel copies the bytes itself
// (copy_file_range) where it can, else they go through blocks of
// kCopyBlockSize; either way the written pages are handed to the disk as
// the copy goes on, so a sync afterwards has little left to wait for. Takes no lock and closes no descriptor
// but its own target: the caller keeps whatever locks it holds on the
// source. Returns false on every failure; a created target then stays with
// the bytes written so far.
bool CopyOpenFile(int source_fd, const std::string& target);

}  // namespace brixa

#endif  // BRIXA_UTIL_FILE_HELPERS_H_
