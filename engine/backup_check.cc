#include "engine/backup_check.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "db/connection.h"
#include "db/query.h"
#include "db/sqlite/sqlite_uri.h"
#include "engine/table_shape.h"
#include "engine/version_check.h"
#include "schema/create_schema.h"
#include "schema/table_definitions.h"
#include "util/ascii.h"
#include "util/error.h"
#include "util/message_lines.h"

namespace brixa {

namespace {

// The first 16 bytes of every SQLite database file, the final NUL included.
constexpr char kSqliteMagic[] = "SQLite format 3";

constexpr char kMp3Table[] = "mp3";

// Files SQLite may keep beside a database, holding content of its own.
constexpr const char* kSideFiles[] = {"-wal", "-journal"};

// A message of a first line and further lines, in the form the program
// prints: every further line begins with a blank.
std::string Message(const std::string& first, const std::vector<std::string>& further) {
  std::string text = first;
  for (const std::string& line : further) text += "\n" + line;
  return IndentContinuationLines(text);
}

// Why the file at `path` is no SQLite database, or "" when it begins as
// one.
std::string NotSqliteReason(const std::string& path) {
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"),
                                                          &std::fclose);
  if (file == nullptr) {
    return Message("Error: cannot open the backup file!", {std::strerror(errno)});
  }
  char head[sizeof(kSqliteMagic)] = {};
  size_t read = std::fread(head, 1, sizeof(head), file.get());
  if (read < sizeof(head) && std::ferror(file.get())) {
    return Message("Error: cannot read the backup file!", {std::strerror(errno)});
  }
  if (read < sizeof(head) || std::memcmp(head, kSqliteMagic, sizeof(head)) != 0) {
    return "Error: the file is no SQLite database!";
  }
  return std::string();
}

// A SQLite database of the check's own, connected through the database
// layer, with a query object on it.
class CheckedDatabase {
 public:
  explicit CheckedDatabase(const std::string& name) {
    connection_.settings().protocol = "sqlite-3";
    connection_.settings().database = name;
    connection_.Connect();
    query_ = std::make_unique<TQuery>(connection_);
  }
  TQuery& query() { return *query_; }

 private:
  TConnection connection_;
  std::unique_ptr<TQuery> query_;  // goes before the connection
};

// The first value of the first row of `sql`.
std::string FirstValue(TQuery& query, const std::string& sql) {
  query.SetSQL(sql);
  query.Open();
  std::string value = query.IsEmpty() ? std::string() : query.AsText(0);
  query.Close();
  return value;
}

// A library that takes "file:" names for plain file names would create a
// file of that name: the check refuses to go on with one.
void RequireUriNames(TQuery& query) {
  if (FirstValue(query, "SELECT sqlite_compileoption_used('USE_URI')") != "1") {
    throw DatabaseError("the SQLite library does not open \"file:\" names, which the check of a "
                        "backup needs to open it read-only");
  }
}

// Keeps "mp3" part of the schema while the reference is created.
class WithMp3Table {
 public:
  WithMp3Table() : was_present_(Mp3TablePresent()) { SetMp3TablePresent(true); }
  ~WithMp3Table() { SetMp3TablePresent(was_present_); }
  WithMp3Table(const WithMp3Table&) = delete;
  WithMp3Table& operator=(const WithMp3Table&) = delete;

 private:
  bool was_present_;
};

// The shape of every application table as CreateSchema makes it, by name.
std::map<std::string, TableShape> ReferenceShapes(TQuery& query) {
  {
    WithMp3Table mp3;
    CreateSchema(query);
  }
  std::map<std::string, TableShape> shapes;
  for (const TableDefinition& definition : TableDefinitions()) {
    shapes[definition.name] = ReadTableShape(query, definition.name);
  }
  return shapes;
}

// The names of the tables in the file, SQLite's own left out.
std::vector<std::string> TableNames(TQuery& query) {
  std::vector<std::string> names;
  query.SetSQL("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' "
               "ESCAPE '\\' ORDER BY name");
  for (query.Open(); !query.Eof(); query.Next()) names.push_back(query.AsText(0));
  query.Close();
  return names;
}

const std::string* Find(const std::vector<std::string>& names, std::string_view name) {
  for (const std::string& entry : names) {
    if (AsciiEqualIgnoreCase(entry, name)) return &entry;
  }
  return nullptr;
}

// Compares every application table of the file, whose tables are `names`,
// with its reference shape and counts the rows of those in the file;
// returns the differences. Tables beyond the application's are warned of.
std::vector<std::string> CompareTables(TQuery& query, const std::vector<std::string>& names,
                                       const std::map<std::string, TableShape>& reference,
                                       RowCounts counts, BackupCheck& check) {
  const Session& session = query.connection().session();
  std::vector<std::string> differences;
  for (const TableDefinition& definition : TableDefinitions()) {
    const std::string* name = Find(names, definition.name);
    if (name == nullptr) {
      if (definition.name != std::string_view(kMp3Table)) {
        differences.push_back(std::string("table ") + definition.name + " is missing");
      }
      continue;
    }
    if (definition.name == std::string_view(kMp3Table)) check.mp3_present = true;
    for (const std::string& difference :
         ShapeDifferences(reference.at(definition.name), ReadTableShape(query, *name))) {
      differences.push_back(std::string("table ") + definition.name + ": " + difference);
    }
    int64_t rows = -1;
    if (counts == RowCounts::kCounted) {
      rows = std::stoll(
          FirstValue(query, "SELECT count(*) FROM " + session.QuoteTableName(definition.name)));
    }
    check.tables.push_back({definition.name, rows});
  }
  for (const std::string& name : names) {
    if (FindTableDefinition(AsciiLower(name)) == nullptr) {
      check.warnings.push_back("W: the backup holds the table " + name +
                               ", which is not one of the application's.");
    }
  }
  return differences;
}

// The text of the version record; nothing when the file has none or it
// cannot be read (the comparison of the tables then says why).
std::optional<std::string> ReadVersion(TQuery& query) {
  std::optional<std::string> version;
  try {
    query.SetSQL("SELECT ValText FROM param WHERE ParNr=1");
    query.Open();
    if (!query.IsEmpty() && !query.IsNull(0)) version = query.AsText(0);
    query.Close();
  } catch (const DatabaseError&) {
    query.Close();
  }
  return version;
}

void WarnOfSideFiles(const std::string& path, BackupCheck& check) {
  for (const char* suffix : kSideFiles) {
    struct stat info;
    if (stat((path + suffix).c_str(), &info) != 0) continue;
    check.warnings.push_back(IndentContinuationLines(
        "W: \"" + path + suffix + "\" lies beside the backup file.\nIts content is not part of "
        "the check, which reads the backup file as it is."));
  }
}

// The check of a file that SQLite's integrity check finds damaged: that
// alone, with the warnings.
BackupCheck DamagedCheck(BackupCheck check, const std::string& problem) {
  BackupCheck damaged;
  damaged.warnings = std::move(check.warnings);
  damaged.problems.push_back(problem);
  return damaged;
}

}  // namespace

BackupCheck CheckBackupFile(const std::string& path, PageCheck page_check, RowCounts counts) {
  BackupCheck check;
  WarnOfSideFiles(path, check);
  const std::string not_sqlite = NotSqliteReason(path);
  if (!not_sqlite.empty()) {
    check.problems.push_back(not_sqlite);
    return check;
  }

  CheckedDatabase reference(":memory:");
  RequireUriNames(reference.query());
  // Started once SQLite is loaded and set up by this thread's first
  // connection.
  auto pages = std::make_shared<BackupPageCheck>(path);
  const std::map<std::string, TableShape> shapes = ReferenceShapes(reference.query());

  std::unique_ptr<CheckedDatabase> backup;
  try {
    backup = std::make_unique<CheckedDatabase>(ReadOnlySqliteUri(path, ReadOnlyOpen::kImmutable));
  } catch (const DatabaseError& error) {
    check.problems.push_back(Message("Error: cannot open the backup file!", {error.what()}));
    return check;
  }
  TQuery& query = backup->query();
  std::vector<std::string> differences;
  std::optional<std::string> version;
  try {
    const std::vector<std::string> names = TableNames(query);
    differences = CompareTables(query, names, shapes, counts, check);
    if (Find(names, "param") != nullptr) version = ReadVersion(query);
  } catch (const DatabaseError& error) {
    // Most likely the damage the integrity check finds, and says better.
    if (!pages->Problem().empty()) return DamagedCheck(std::move(check), pages->Problem());
    check.problems.push_back(Message("Error: cannot read the backup file!", {error.what()}));
    return check;
  }
  if (page_check == PageCheck::kAwaited) {
    if (!pages->Problem().empty()) return DamagedCheck(std::move(check), pages->Problem());
  } else {
    check.pages = pages;
  }

  // A backup of another version is said to be one first: its tables may
  // differ for that reason alone.
  std::vector<std::string> refusal;
  if (version) {
    check.version = *version;
    refusal = CheckBackupVersion(*version);
    if (!refusal.empty()) {
      check.problems.push_back(Message(refusal.front(), {refusal.begin() + 1, refusal.end()}));
    }
  }
  if (check.tables.empty()) {
    check.problems.push_back("Error: the file holds none of the application's tables!");
  } else if (!differences.empty()) {
    check.problems.push_back(
        Message("Error: the backup's tables are not the application's!", differences));
  } else if (!version) {
    check.problems.push_back(
        "Error: the backup holds no version record (table param, ParNr 1, ValText)!");
  }
  check.sound = !check.tables.empty() && differences.empty() && version.has_value();
  check.restorable = check.sound && refusal.empty();
  return check;
}

}  // namespace brixa
