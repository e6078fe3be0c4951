/*
 * Holds one process-wide path string, which the setter replaces and the getters read.
 */
#include "util/program_path.h"

#include <unistd.h>

#include <climits>

namespace brixa {

namespace {
std::string& Storage() {
  static std::string path;
  return path;
}
}  // namespace

std::string ReadOwnExecutablePath() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n <= 0) return std::string();
  // readlink adds no terminating zero, so the length comes from its return value.
  std::string path(buffer, static_cast<size_t>(n));
  if (path.size() > 255) path.resize(255);
  return path;
}

void SetProgramPath(std::string path) { Storage() = std::move(path); }

const std::string& ProgramPath() { return Storage(); }

std::string ProgramFolder() {
  const std::string& path = Storage();
  size_t slash = path.rfind('/');
  // "/opt/app" gives "/opt"; "/app" and a bare name give "".
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace brixa
