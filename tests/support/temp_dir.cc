/*
 * Gives tests a scratch folder that lives as long as its object, plus small helpers to write,
 * read, stamp and list files. A failure to make the folder, write a file or set a time prints a
 * message and aborts the process. Reading and listing give an empty result instead, and cleanup
 * ignores errors.
 */
#include "tests/support/temp_dir.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace brixa::testing {

TempDir::TempDir(const std::string& base) {
  const char* variable = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; otherwise the folder would land directly under "/".
  std::string folder = !base.empty() ? base : variable && *variable ? variable : "/tmp";
  std::string pattern = folder + "/brixa-test-XXXXXX";
  // Replaces the six X's in place, so `pattern` holds the name of the created folder afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  // Readable for the unprivileged users some tests switch to.
  chmod(pattern.c_str(), 0777);
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Make read-only children removable first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Runs before the increment that descends into this folder, so the new mode is in place when
    // its content is listed.
    if (it->is_directory(ignored)) chmod(it->path().c_str(), 0777);
  }
  std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::abort();
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool FileExists(const std::string& path) {
  struct stat st;
  // Follows symbolic links, so a dangling one counts as missing.
  return stat(path.c_str(), &st) == 0;
}

void SetModificationTime(const std::string& path, long long seconds_since_epoch) {
  struct timeval times[2];
  times[0].tv_sec = static_cast<time_t>(seconds_since_epoch);
  times[0].tv_usec = 0;
  times[1] = times[0];
  if (utimes(path.c_str(), times) != 0) {
    std::perror("utimes");
    std::abort();
  }
}

std::vector<std::string> ListingOrder(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  return names;
}

std::vector<std::string> ListFolder(const std::string& dir) {
  std::vector<std::string> names = ListingOrder(dir);
  // Byte order, so expectations don't depend on how the file system lists entries.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace brixa::testing
