/*
 * Chooses the INI file, loads it into an IniDocument and follows at most one redirect to another
 * file. The chosen path lives in the shared IniFileName: LocateIniFile sets it, and LoadIniFile
 * reads it and may replace it with the redirect target. The located file is rewritten as UTF-8
 * only on the way to an existing target, by filling a temporary file that takes the original's
 * place at the end.
 */
#include "app/ini_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "app/ini_text.h"
#include "app/run_state.h"
#include "util/ascii.h"
#include "util/error.h"
#include "util/expand_path.h"
#include "util/message_lines.h"
#include "util/program_path.h"
#include "util/temporary_file.h"

namespace brixa {

namespace {

constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

// An entry of that name that is not a folder, links followed.
bool FileExists(const std::string& path) {
  struct stat info;
  // Any failure of stat, a dangling link or an unreadable folder included, counts as no file.
  return !path.empty() && stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

void WriteAll(int fd, const std::string& bytes, const std::string& path) {
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take only part of the bytes, so each round goes on from what is done; a result of
    // 0 is an error, which keeps the loop from running forever.
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw FileError("cannot write \"" + path + "\": " + std::strerror(errno));
    done += static_cast<size_t>(n);
  }
}

// Replaces the file at `path` (the file a link points to, when it is one)
// by EF BB BF + `text`, keeping its permissions and, where the process may
// set it, its owner. The original stays untouched on every failure.
void RewriteAsUtf8(const std::string& path, const std::string& text) {
  std::string final_path = path;
  // Resolving links first makes the replacement hit the real file; otherwise the link itself would
  // be replaced by a regular file.
  if (char* resolved = realpath(path.c_str(), nullptr)) {
    final_path = resolved;
    std::free(resolved);
  }
  struct stat original;
  if (stat(final_path.c_str(), &original) != 0) {
    throw FileError("cannot rewrite INI file \"" + path + "\": " + std::strerror(errno));
  }
  TemporaryFile temporary(final_path);
  int fd = open(temporary.path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) {
    throw FileError("cannot rewrite INI file \"" + path + "\": " + std::strerror(errno));
  }
  try {
    WriteAll(fd, kUtf8Bom + text, temporary.path());
    // The mask drops the file type bits of st_mode and keeps the permission bits. fchmod, unlike
    // the mode given at creation, is not reduced by the umask.
    if (fchmod(fd, original.st_mode & 07777) != 0) {
      throw FileError("cannot set the permissions of \"" + temporary.path() +
                      "\": " + std::strerror(errno));
    }
    // Only a privileged process may give the file another owner; otherwise
    // it belongs to the user who rewrote it, as a recreated file would.
    if ((original.st_uid != geteuid() || original.st_gid != getegid()) &&
        fchown(fd, original.st_uid, original.st_gid) != 0 && errno != EPERM) {
      throw FileError("cannot set the owner of \"" + temporary.path() +
                      "\": " + std::strerror(errno));
    }
  } catch (...) {
    close(fd);
    throw;
  }
  // Some file systems report a failed write only at close, so this is checked before Commit
  // replaces the original. It stands outside the try block so that the descriptor is not closed
  // twice.
  if (close(fd) != 0) {
    throw FileError("cannot write \"" + temporary.path() + "\": " + std::strerror(errno));
  }
  temporary.Commit();
}

}  // namespace

std::string IniNameOfProgram(const std::string& program_path) {
  // Without a "/" rfind gives npos, and npos + 1 wraps to 0, so the whole text is the name.
  std::string name = program_path.substr(program_path.rfind('/') + 1);
  size_t dot = name.rfind('.');
  // A leading dot is part of the name, not an extension: "/opt/tool.bin" gives "tool.ini", ".tool"
  // gives ".tool.ini".
  if (dot != std::string::npos && dot != 0) name.resize(dot);
  return name + ".ini";
}

std::string GivenIniFile(const std::string& ini_option) {
  if (ini_option.empty()) return std::string();
  std::string given = ExpandPath(ini_option);
  return FileExists(given) ? given : std::string();
}

void LocateIniFile(const std::string& ini_option, const std::string& system_folder,
                   const std::string& system_program) {
  // Set before the search so that this path remains when no candidate exists. An -i file that does
  // not exist is passed over without a message.
  IniFileName = ProgramFolder() + "/Brixa.ini";
  const std::string given = GivenIniFile(ini_option);
  if (!given.empty()) IniFileName = given;
  if (FileExists(IniFileName)) return;
  const std::string candidates[] = {
      ExpandPath("%HOME%/Brixa/Brixa.ini"),
      ExpandPath("%HOME%/.brixa"),
      system_folder + IniNameOfProgram(system_program.empty() ? ProgramPath() : system_program),
  };
  for (const std::string& candidate : candidates) {
    if (FileExists(candidate)) {
      IniFileName = candidate;
      return;
    }
  }
}

IniDocument LoadIniFile(const std::string& ini_option, const std::string& system_folder,
                        const std::string& system_program) {
  LocateIniFile(ini_option, system_folder, system_program);
  IniDocument document;
  if (!FileExists(IniFileName)) {
    std::cout << IndentContinuationLines("Use INI file: " + IniFileName) << "\n";
    return document;
  }

  IniText located = LoadIniText(IniFileName);
  // This document stays in use when there is no redirect, or when its target is missing and
  // IniLocationOnly is 0.
  document = IniDocument(located.text);
  std::string target = document.ReadText("Programm", "IniLocation", std::string());
  bool target_only = document.ReadInteger("Programm", "IniLocationOnly", 0) != 0;

  if (!target.empty()) {
    target = ExpandPath(target);
    if (FileExists(target)) {
      // The first four characters cover both "utf8" and "utf8bom"; a file detected as "ucs2le" is
      // converted. Without write access the file is left as it is and loading goes on.
      if (AsciiLower(located.encoding.substr(0, 4)) != "utf8" &&
          access(IniFileName.c_str(), W_OK) == 0) {
        if (Verbose) std::cout << "W: Convert INI filte to UTF8: " << IniFileName << "\n";
        // Must run before IniFileName is changed below, since it still names the located file
        // here.
        RewriteAsUtf8(IniFileName, located.text);
      }
      IniFileName = target;
      if (Verbose) std::cout << "Parameter [Programm] IniLocation=" << target << "\n";
      // The target's own IniLocation is not looked at, so two files that name each other cannot
      // cause a loop.
      document = IniDocument(LoadIniText(target).text);
    } else if (target_only) {
      IniFileName = target;
      if (Verbose) std::cout << "W: Parameter [Programm] IniLocation=" << target << "\n";
      // The located file's keys are dropped, so later reads yield their defaults, while
      // IniFileName names the missing target.
      document = IniDocument();
    } else {
      std::cout << "E: Error file not found: Parameter [Programm] IniLocation=" << target << "\n";
    }
  }
  std::cout << IndentContinuationLines("Use INI file: " + IniFileName) << "\n";
  return document;
}

}  // namespace brixa
