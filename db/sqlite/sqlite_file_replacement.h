// The replacement of a SQLite database file by a new one (a restore's): a
// new file is built beside the target under a temporary name with the
// target's own schema, the caller fills in its rows, and Commit puts it in the target's
// place in one rename, keeping the old file under a name of its own. Until
// then the target stays exactly as it was; an interruption, a full disk or
// any failure leaves it so, with no temporary file behind.
//
// The rules:
//  - Refused while any program has the target open: another process with
//    the file open (every process this user may look at in /proc: all of
//    them when run as root), a SQLite lock that keeps SQLite's exclusive
//    lock from being taken within a second (a connection of this process in
//    a transaction included), or an advisory lock (flock) of a backup or
//    another restore of the file.
//  - From the check until after the rename the target is held: our flock,
//    and a SQLite connection holding its exclusive lock (locking_mode
//    EXCLUSIVE, BEGIN EXCLUSIVE; a WAL database then takes SQLite's
//    exclusive lock on the file itself, its readers stay out). Programs can
//    still open the file meanwhile but not read it; one that opened it
//    before the rename and reads it afterwards reads the kept old file, and
//    SQLite refuses it any write there (SQLITE_READONLY_DBMOVED), so no
//    journal of the old file ever lands beside the new one.
//    The caller closes its own connections to the target first: an idle one
//    of this process is not seen, and SQLite's locks (POSIX record locks)
//    belong to the process, so closing the descriptor this object holds
//    drops those of any other connection of the process on the file.
//  - A hot journal beside the target (a program ended in the middle of a
//    transaction) is refused, and so is a WAL file beside it with content
//    (committed changes not yet in the database file): the old file is never
//    modified, and neither is ever left beside the new file to be replayed
//    onto it. Opening and closing the database once with the application
//    resolves either. A hot journal that appears between that check and the
//    lock (a writer killed in those microseconds) is rolled back by SQLite
//    when the lock is taken, as any program opening the file would.
//  - The new file gets the old file's schema: every table, index, view and
//    trigger of sqlite_schema with its SQL text (SQLite's internal objects,
//    such as sqlite_sequence and sqlite_stat1, are SQLite's to make), and
//    the old file's page_size, encoding, auto_vacuum, user_version and
//    application_id; in WAL mode when the old file is. It is written in
//    rollback-journal mode and turned to WAL mode by Commit.
//  - Where the target does not exist (the disk was lost), or holds no
//    schema (an empty file), the new file gets the schema the caller's
//    function makes in it, with no rows, SQLite's default settings and
//    journal. Where there is no old
//    file, it is created in the target's folder, which must exist, owned by
//    this user with mode 0644 less the umask, as SQLite creates a database.
//  - A target that is a symbolic link is followed: the file it leads to is
//    replaced, and the link stays.
#ifndef BRIXA_DB_SQLITE_SQLITE_FILE_REPLACEMENT_H_
#define BRIXA_DB_SQLITE_SQLITE_FILE_REPLACEMENT_H_

#include <functional>
#include <memory>
#include <string>

namespace brixa {

// The suffix of the name under which Commit keeps the old file.
inline constexpr char kBeforeRestoreSuffix[] = ".before-restore";

class SqliteFileReplacement {
 public:
  // Makes a schema in the new, empty database file at `path` (a SQLite
  // file no connection holds); throws Error.
  using SchemaMaker = std::function<void(const std::string& path)>;

  // Holds the target at `target_path` (see the rules above), reads its
  // schema without modifying it and creates the new file, holding that
  // schema (or the one `make_schema` makes, where the target has none) and
  // no rows, beside it. Throws DatabaseError when the target is
  // in use by another program, has a hot journal or WAL content, or cannot
  // be read by SQLite; FileError when it is locked by a backup or restore,
  // or when the new file cannot be created or written (a full disk). Each
  // message names the file and the reason; nothing is left behind.
  SqliteFileReplacement(const std::string& target_path, const SchemaMaker& make_schema);
  // Without Commit: removes the new file (and SQLite's files beside it) and
  // lets the target go, untouched.
  virtual ~SqliteFileReplacement();
  SqliteFileReplacement(const SqliteFileReplacement&) = delete;
  SqliteFileReplacement& operator=(const SqliteFileReplacement&) = delete;

  // The file that is replaced (symbolic links followed).
  const std::string& target_path() const;
  // Where the restore writes the rows, through a connection of its own that
  // it closes before Check or Commit. Owned by this object.
  const std::string& new_file_path() const;
  // Whether there was an old file to keep.
  bool has_old_file() const;

  // What Commit requires of the new file, for a dry run: no connection left
  // in a transaction on it (no journal or WAL content beside it), SQLite's
  // quick check "ok", and the schema and settings it was created with.
  // Throws DatabaseError or FileError naming the new file and the reason;
  // the new file then stays until the destructor.
  void Check();

  // Check, then: turns the new file to WAL mode when the old file was,
  // gives it the old file's owner and mode, writes it to the disk, keeps the
  // old file under a second name, the first free of `target` +
  // kBeforeRestoreSuffix, then "-2", "-3", ... (never replacing a file),
  // renames the new file over the target in one step and syncs the folder;
  // stop signals wait meanwhile. Returns the kept name, "" when there was no
  // old file (then a file that appeared at the target meanwhile is never
  // replaced). Lets the target go. Throws FileError or DatabaseError; the
  // target is then exactly as before, the kept name removed again, and the
  // new file stays until the destructor. Called once.
  std::string Commit();

 private:
  struct Held;
  std::unique_ptr<Held> held_;
};

}  // namespace brixa

#endif  // BRIXA_DB_SQLITE_SQLITE_FILE_REPLACEMENT_H_
