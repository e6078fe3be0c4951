#include "app/backup_file.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <optional>
#include <vector>

#include "app/run_state.h"
#include "db/connection.h"
#include "db/database_objects.h"
#include "util/ascii.h"
#include "util/expand_path.h"
#include "util/file_helpers.h"
#include "util/integer_text.h"
#include "util/message_lines.h"
#include "util/temporary_file.h"

namespace brixa {

namespace {

constexpr char kDefaultFolder[] = "./Backup/";
constexpr char kBackupSuffix[] = " Backup.sq3";
constexpr char kExtension[] = ".sq3";
constexpr char kBackupPattern[] = "*.sq3";
constexpr char kReadOnlyWarning[] = "W: Cannot delete \"ReadOnly\" file: ";
constexpr char kDeleteEmpty[] = "Delete file with size = 0: ";
constexpr char kDeleteOld[] = "Delete old file: ";
constexpr char kDeleteUnfinished[] = "Delete unfinished file: ";

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The text before the last "/", or "" when there is none.
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The extension of a file name: from its last "." on; none when the only
// "." is the first character.
std::string ExtensionOf(const std::string& file_name) {
  size_t dot = file_name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::string();
  return file_name.substr(dot);
}

// A file identity: device and inode, links followed.
struct FileIdentity {
  dev_t device;
  ino_t inode;
};

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino};
}

// The database file that a SQLite source reads; the rotation must never
// delete it, whatever name it is reached by.
std::optional<FileIdentity> SourceDatabaseIdentity() {
  if (SourceKind != dkSQLite) return std::nullopt;
  return IdentityOf(SourceConnection().settings().database);
}

// The "*.sq3" files of `dir` in listing order, without folders, without
// `own_name` and without the file identified by `protected_file`.
std::vector<TFileM> ListBackups(const std::string& dir, const std::string& own_name,
                                const std::optional<FileIdentity>& protected_file) {
  std::vector<TFileM> files;
  DIR* folder = opendir(dir.empty() ? "." : dir.c_str());
  if (folder == nullptr) return files;
  while (dirent* entry = readdir(folder)) {
    std::string name = entry->d_name;
    if (name == "." || name == ".." || name == own_name) continue;
    if (fnmatch(kBackupPattern, name.c_str(), 0) != 0) continue;
    struct stat st;
    if (stat((dir + name).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    if (protected_file && st.st_dev == protected_file->device &&
        st.st_ino == protected_file->inode) {
      continue;
    }
    using std::chrono::system_clock;
    auto date = system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    files.push_back(TFileM{name, date, static_cast<int64_t>(st.st_size)});
  }
  closedir(folder);
  return files;
}

bool MayWrite(const std::string& path) { return access(path.c_str(), W_OK) == 0; }

// A message line that names a path: the path may hold line breaks.
void PrintLine(const std::string& text) { std::cout << IndentContinuationLines(text) << "\n"; }

// Deletes the empty files of the list, walking from its end; stops at the
// first one the process may not write to. Every empty entry it reaches
// leaves the list.
void DeleteEmptyFiles(const std::string& dir, std::vector<TFileM>& files) {
  for (size_t i = files.size(); i-- > 0;) {
    if (files[i].FileSize != 0) continue;
    std::string path = dir + files[i].FileName;
    files.erase(files.begin() + static_cast<std::ptrdiff_t>(i));
    if (!Exists(path)) continue;
    if (!MayWrite(path)) {
      PrintLine(kReadOnlyWarning + path);
      return;
    }
    if (Verbose) PrintLine(kDeleteEmpty + path);
    unlink(path.c_str());
  }
}

// Deletes the oldest files (strictly older than now; the first listed wins
// a tie) while more than KeepCount remain.
void DeleteSurplusFiles(const std::string& dir, std::vector<TFileM>& files) {
  while (files.size() > static_cast<size_t>(KeepCount)) {
    auto now = std::chrono::system_clock::now();
    auto oldest = files.end();
    for (auto it = files.begin(); it != files.end(); ++it) {
      if (it->FileDate < now && (oldest == files.end() || it->FileDate < oldest->FileDate)) {
        oldest = it;
      }
    }
    if (oldest == files.end()) return;
    std::string path = dir + oldest->FileName;
    files.erase(oldest);
    if (!Exists(path)) continue;
    if (!MayWrite(path)) {
      PrintLine(kReadOnlyWarning + path);
      return;
    }
    if (Verbose) PrintLine(kDeleteOld + path);
    unlink(path.c_str());
  }
}

}  // namespace

std::string BackupDateStamp(const std::tm& local_date) {
  char text[16];
  std::strftime(text, sizeof(text), "%y%m%d", &local_date);
  return text;
}

std::string BackupNameFromOption(const std::string& backup_option, const std::string& date_stamp) {
  if (backup_option.empty()) return kDefaultFolder + date_stamp + kBackupSuffix;
  std::string as_folder = backup_option;
  if (as_folder.back() != '/') as_folder += '/';
  // The folder is looked for where the dated name will lie once expanded:
  // placeholders and "./" are resolved as for the name itself, and a bare
  // folder name stays relative to the working directory, as the name does.
  std::string dated = as_folder + date_stamp + kBackupSuffix;
  std::string expanded = ExpandPath(dated);
  if (IsFolder(expanded.find('/') == std::string::npos ? "." : FolderOf(expanded) + "/")) {
    return dated;
  }
  if (AsciiEqualIgnoreCase(ExtensionOf(BaseNameOf(backup_option)), kExtension)) {
    return backup_option;
  }
  return backup_option + kExtension;
}

std::string TodayBackupDateStamp() {
  time_t now = time(nullptr);
  std::tm local_date{};
  localtime_r(&now, &local_date);
  return BackupDateStamp(local_date);
}

void PrepareBackupFile(const std::string& backup_option, const std::string& count_option) {
  int32_t count = 0;
  if (!ParseIntegerText(count_option, &count)) count = 0;
  KeepCount = count;

  BackupFileName = ExpandPath(BackupNameFromOption(backup_option, TodayBackupDateStamp()));

  CreateDirectoryPath(FolderOf(BackupFileName));
  // The folder with its "/" ("/" itself for a backup in the root).
  std::string folder = BackupFileName.substr(0, BackupFileName.rfind('/') + 1);
  for (const std::string& path : RemoveStaleTemporaryFiles(folder)) {
    if (Verbose) PrintLine(kDeleteUnfinished + path);
  }
  if (KeepCount > 0) DeleteOldBackups();
}

void DeleteOldBackups() {
  if (KeepCount <= 0) return;
  std::string dir = FolderOf(BackupFileName);
  if (BackupFileName.find('/') != std::string::npos) dir += '/';
  if (!dir.empty() && !IsFolder(dir)) return;

  std::vector<TFileM> files =
      ListBackups(dir, BaseNameOf(BackupFileName), SourceDatabaseIdentity());
  DeleteEmptyFiles(dir, files);
  DeleteSurplusFiles(dir, files);
}

}  // namespace brixa
