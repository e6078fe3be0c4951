#include "db/sqlite/sqlite_file_replacement.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/shared_library.h"
#include "db/sqlite/sqlite_api.h"
#include "db/sqlite/sqlite_error.h"
#include "db/sqlite/sqlite_file_schema.h"
#include "db/sqlite/sqlite_session.h"
#include "util/error.h"
#include "util/file_descriptor.h"
#include "util/file_helpers.h"
#include "util/signal_block.h"
#include "util/temporary_file.h"

namespace brixa {

namespace {

// How long the lock waits for another connection's transaction to end.
constexpr int kLockWaitMs = 1000;

// The library the program reads SQLite files with (the SQLite driver's
// default library).
constexpr char kSqliteLibrary[] = "libsqlite3.so.0";

// A new database gets what SQLite gives one it creates: this mode less the
// umask.
constexpr mode_t kNewDatabaseMode = 0644;

// Quoted for a message.
std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

void SyncFolder(const std::string& path) {
  FileDescriptor folder(open(ContainingFolder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A folder that cannot be synced (some file systems refuse) keeps the
  // rename all the same.
  if (folder.get() >= 0) fsync(folder.get());
}

// The process's umask, read without changing it (umask() sets it, for a
// moment, for every thread).
mode_t CurrentUmask() {
  char text[2048] = {0};
  FileDescriptor status(open("/proc/self/status", O_RDONLY | O_CLOEXEC));
  if (status.get() >= 0 && read(status.get(), text, sizeof(text) - 1) > 0) {
    if (const char* line = std::strstr(text, "\nUmask:")) {
      return static_cast<mode_t>(std::strtoul(line + 7, nullptr, 8));
    }
  }
  return 022;
}

// The size of `path`; -1 when it does not exist.
off_t SizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// --- Other programs ---------------------------------------------------------

// Another process that has the file `file` open: "process PID (NAME)", or
// "" when none is found. Only processes whose descriptors this user may
// list are seen (every one for root).
std::string OtherProcessHolding(const struct stat& file) {
  std::unique_ptr<DIR, int (*)(DIR*)> processes(opendir("/proc"), closedir);
  if (processes == nullptr) return std::string();
  const std::string own = std::to_string(getpid());
  while (dirent* process = readdir(processes.get())) {
    std::string pid = process->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == own) continue;
    std::string fds = "/proc/" + pid + "/fd";
    std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(fds.c_str()), closedir);
    if (listing == nullptr) continue;
    while (dirent* fd = readdir(listing.get())) {
      struct stat st;
      if (fd->d_name[0] == '.' || stat((fds + "/" + fd->d_name).c_str(), &st) != 0) continue;
      if (st.st_dev != file.st_dev || st.st_ino != file.st_ino) continue;
      char name[64] = {0};
      FileDescriptor comm(open(("/proc/" + pid + "/comm").c_str(), O_RDONLY | O_CLOEXEC));
      if (comm.get() >= 0 && read(comm.get(), name, sizeof(name) - 1) > 0) {
        name[std::strcspn(name, "\n")] = '\0';
      }
      return "process " + pid + " (" + name + ")";
    }
  }
  return std::string();
}

// A journal with content whose first byte is not zero may be hot (a
// journal that a finished transaction left behind is empty or has its
// header zeroed). Whether it is, only SQLite can tell (no writer holds the
// database's reserved lock): a read-only connection fails with
// SQLITE_READONLY_ROLLBACK on a hot journal, never rolling it back.
void RequireNoHotJournal(const SqliteApi& api, const std::string& target) {
  const std::string journal = target + "-journal";
  {
    FileDescriptor fd(open(journal.c_str(), O_RDONLY | O_CLOEXEC));
    char first = 0;
    if (fd.get() < 0 || pread(fd.get(), &first, 1, 0) != 1 || first == 0) return;
  }
  sqlite3* raw = nullptr;
  int rc = api.open_v2(target.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  SqliteHandle probe(raw, {&api});
  if (rc == SQLITE_OK) {
    api.busy_timeout(raw, kLockWaitMs);
    rc = api.exec(raw, "BEGIN; SELECT count(*) FROM sqlite_schema; COMMIT", nullptr, nullptr,
                  nullptr);
  }
  if (rc == SQLITE_OK || api.extended_errcode(raw) != SQLITE_READONLY_ROLLBACK) return;
  throw DatabaseError("the database " + Quoted(target) + " has a hot journal " + Quoted(journal) +
                      ": a program ended in the middle of a transaction.\nOpen the database "
                      "once with the application (it rolls the transaction back) and close it, "
                      "then restore.");
}

// A WAL file with content holds committed changes that are not in the
// database file yet.
void RequireNoWalContent(const std::string& target) {
  const std::string wal = target + "-wal";
  if (SizeOf(wal) <= 0) return;
  throw DatabaseError("the database " + Quoted(target) + " has changes in its WAL file " +
                      Quoted(wal) + " that are not yet in the database file.\nOpen the database "
                      "once with the application and close it (that writes them into the file), "
                      "then restore.");
}

// --- SQLite -----------------------------------------------------------------

// The function that keeps a closing connection from checkpointing a WAL
// database: closing the last connection otherwise writes the WAL into the
// file and deletes the WAL file by its name, which after the rename is the
// new file's.
void KeepWalOnClose(const SqliteApi& api, sqlite3* db) {
  using DbConfig = int (*)(sqlite3*, int, ...);
  auto config = reinterpret_cast<DbConfig>(api.library->Symbol("sqlite3_db_config"));
  int set = 0;
  config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, &set);
  if (set != 1) throw DatabaseError("this SQLite library cannot keep a WAL file on close");
}

// The first free name of `kept`, kept + "-2", ...: made a second name of
// `target` (a hard link never replaces a file). Returns it.
std::string LinkKeptName(const std::string& target, const std::string& kept) {
  for (int number = 1; number <= 1000; ++number) {
    std::string name = number == 1 ? kept : kept + "-" + std::to_string(number);
    if (link(target.c_str(), name.c_str()) == 0) return name;
    if (errno != EEXIST) {
      throw FileError("cannot keep " + Quoted(target) + " as " + Quoted(name) + ": " +
                      std::strerror(errno));
    }
  }
  throw FileError("cannot keep " + Quoted(target) + ": every name up to " +
                  Quoted(kept + "-1000") + " is taken");
}

}  // namespace

struct SqliteFileReplacement::Held {
  std::shared_ptr<const SqliteApi> api;
  std::string target;
  bool has_old = false;
  struct stat old_stat {};
  // The descriptor outlives the connection: closing a descriptor of a file
  // drops every POSIX lock of the process on it, SQLite's included.
  FileDescriptor old_fd;
  SqliteHandle lock{nullptr, {nullptr}};
  FileSettings settings;
  std::vector<SchemaEntry> schema;
  std::unique_ptr<TemporaryFile> new_file;
  std::string new_path;
  bool committed = false;

  void HoldOldFile();
  void ReadOldFile();
  void CreateNewFile(const SchemaMaker& make_schema);
  void ApplyOwnerAndMode();
  void Release() {
    lock.reset();
    old_fd.reset();
  }
};

// The flock first (a backup or restore of the file is running), then the
// processes that have it open, the journal and WAL, and SQLite's exclusive
// lock, which the connection then holds.
void SqliteFileReplacement::Held::HoldOldFile() {
  old_fd.reset(open(target.c_str(), O_RDONLY | O_CLOEXEC));
  if (old_fd.get() < 0) {
    if (errno == ENOENT) return;
    throw FileError("cannot open " + Quoted(target) + ": " + std::strerror(errno));
  }
  has_old = true;
  if (fstat(old_fd.get(), &old_stat) != 0 || !S_ISREG(old_stat.st_mode)) {
    throw FileError(Quoted(target) + " is not a regular file");
  }
  if (flock(old_fd.get(), LOCK_EX | LOCK_NB) != 0) {
    throw FileError(errno == EWOULDBLOCK
                        ? "the database " + Quoted(target) +
                              " is locked by another process (a backup or restore of it is "
                              "running)"
                        : "cannot lock " + Quoted(target) + ": " + std::strerror(errno));
  }
  std::string holder = OtherProcessHolding(old_stat);
  if (!holder.empty()) {
    throw DatabaseError("the database " + Quoted(target) + " is open in another program (" +
                        holder + "): close it, then restore");
  }
  RequireNoHotJournal(*api, target);
  RequireNoWalContent(target);

  lock = OpenSqliteFile(*api, target);
  api->busy_timeout(lock.get(), kLockWaitMs);
  KeepWalOnClose(*api, lock.get());
  int rc = SQLITE_OK;
  try {
    ExecuteOnFile(*api, lock.get(), target, "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE",
                  &rc);
  } catch (const DatabaseError& error) {
    if ((rc & 0xff) != SQLITE_BUSY && (rc & 0xff) != SQLITE_LOCKED) {
      throw DatabaseError("cannot lock the database " + Quoted(target) + ": " +
                          api->errmsg(lock.get()));
    }
    throw DatabaseError("the database " + Quoted(target) +
                        " is in use by another program (its exclusive lock cannot be taken): "
                        "close every program that uses it, then restore");
  }
}

void SqliteFileReplacement::Held::ReadOldFile() {
  // Under the exclusive lock nothing can change the file; the WAL file
  // was empty, so the file alone is its committed state.
  RequireNoWalContent(target);
  schema = ReadFileSchema(*api, lock.get(), target);
  settings = ReadFileSettings(*api, lock.get(), target);
}

void SqliteFileReplacement::Held::CreateNewFile(const SchemaMaker& make_schema) {
  new_file = std::make_unique<TemporaryFile>(target);
  new_path = new_file->path();
  const std::string& path = new_path;
  if (schema.empty()) {
    make_schema(path);
    SqliteHandle db = OpenSqliteFile(*api, path);
    schema = ReadFileSchema(*api, db.get(), path);
    settings = ReadFileSettings(*api, db.get(), path);
    EmptyTables(*api, db.get(), path, schema);
  } else {
    CreateCopiedSchema(*api, path, settings, schema);
  }
}

void SqliteFileReplacement::Held::ApplyOwnerAndMode() {
  const std::string& path = new_file->path();
  uid_t uid = has_old ? old_stat.st_uid : geteuid();
  gid_t gid = has_old ? old_stat.st_gid : getegid();
  mode_t mode = has_old ? old_stat.st_mode & 07777 : kNewDatabaseMode;
  if (!has_old) mode &= ~CurrentUmask();
  // The owner first: a change of owner may clear mode bits.
  if (chown(path.c_str(), uid, gid) != 0) {
    throw FileError("cannot give " + Quoted(path) + " the owner of " + Quoted(target) + " (" +
                    std::to_string(uid) + ":" + std::to_string(gid) +
                    "): " + std::strerror(errno));
  }
  if (chmod(path.c_str(), mode) != 0) {
    throw FileError("cannot give " + Quoted(path) + " the mode of " + Quoted(target) + ": " +
                    std::strerror(errno));
  }
}

SqliteFileReplacement::SqliteFileReplacement(const std::string& target_path,
                                             const SchemaMaker& make_schema)
    : held_(std::make_unique<Held>()) {
  Held& held = *held_;
  held.api = SqliteApi::Resolve(SharedLibrary::Load({kSqliteLibrary}));
  held.target = target_path;
  if (char* real = realpath(target_path.c_str(), nullptr)) {
    held.target = real;
    free(real);
  }
  held.HoldOldFile();
  if (held.has_old) held.ReadOldFile();
  held.CreateNewFile(make_schema);
}

SqliteFileReplacement::~SqliteFileReplacement() {
  // The new file goes before the target is let go.
  held_->new_file.reset();
  held_->Release();
}

const std::string& SqliteFileReplacement::target_path() const { return held_->target; }

const std::string& SqliteFileReplacement::new_file_path() const {
  return held_->new_path;
}

bool SqliteFileReplacement::has_old_file() const { return held_->has_old; }

void SqliteFileReplacement::Check() {
  Held& held = *held_;
  if (held.committed) throw FileError(Quoted(held.target) + " is already replaced");
  const std::string& path = held.new_file->path();
  if (SizeOf(path + "-journal") > 0 || SizeOf(path + "-wal") > 0) {
    throw FileError("the new file " + Quoted(path) +
                    " is still open in a transaction, or one was left unfinished");
  }
  SqliteHandle db = OpenSqliteFile(*held.api, path);
  std::string check = SqliteQuickCheck(*held.api, db.get());
  if (check != "ok") {
    throw DatabaseError("the new file " + Quoted(path) + " fails its integrity check: " + check);
  }
  if (ReadFileSchema(*held.api, db.get(), path) != held.schema) {
    throw DatabaseError("the schema of the new file " + Quoted(path) +
                        " is no longer the one it was created with");
  }
  FileSettings settings = ReadFileSettings(*held.api, db.get(), path);
  settings.wal = held.settings.wal;  // set by Commit
  if (!(settings == held.settings)) {
    throw DatabaseError("the settings of the new file " + Quoted(path) +
                        " (page_size, encoding, auto_vacuum, user_version, application_id) are "
                        "no longer those it was created with");
  }
}

std::string SqliteFileReplacement::Commit() {
  Held& held = *held_;
  Check();
  const std::string& path = held.new_file->path();
  if (held.settings.wal) {
    SqliteHandle db = OpenSqliteFile(*held.api, path);
    // Closing the only connection writes the WAL into the file and removes it.
    ExecuteOnFile(*held.api, db.get(), path, "PRAGMA journal_mode = WAL");
    if (held.api->close_v2(db.release()) != SQLITE_OK || SizeOf(path + "-wal") >= 0) {
      throw DatabaseError("cannot close the new file " + Quoted(path) + " in WAL mode");
    }
    unlink((path + "-shm").c_str());
  }
  held.ApplyOwnerAndMode();
  held.new_file->Sync();

  ScopedStopSignalBlock block;
  std::string kept;
  if (!held.has_old) {
    // A second name never replaces a file that appeared meanwhile; the
    // temporary name goes with the object.
    if (link(path.c_str(), held.target.c_str()) != 0) {
      throw FileError("cannot create " + Quoted(held.target) + ": " + std::strerror(errno));
    }
    held.new_file.reset();
    SyncFolder(held.target);
  } else {
    struct stat now;
    if (stat(held.target.c_str(), &now) != 0 || now.st_dev != held.old_stat.st_dev ||
        now.st_ino != held.old_stat.st_ino) {
      throw FileError(Quoted(held.target) + " was removed or replaced meanwhile");
    }
    kept = LinkKeptName(held.target, held.target + kBeforeRestoreSuffix);
    try {
      held.new_file->Commit();
    } catch (...) {
      unlink(kept.c_str());
      throw;
    }
  }
  held.committed = true;
  held.Release();
  return kept;
}

}  // namespace brixa
