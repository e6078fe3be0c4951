// A folder under $TMPDIR (or /tmp, or the base given) made for one test and removed with all
// its content when the object goes.
#ifndef BRIXA_TESTS_SUPPORT_TEMP_DIR_H_
#define BRIXA_TESTS_SUPPORT_TEMP_DIR_H_

#include <string>
#include <vector>

namespace brixa::testing {

class TempDir {
 public:
  TempDir() : TempDir("") {}
  // Made under `base` instead, when it is not empty.
  explicit TempDir(const std::string& base);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder, without a trailing "/".
  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Writes `content` to `path` (creating or truncating it); aborts the test
// process on failure.
void WriteFile(const std::string& path, const std::string& content);
// The whole content of `path`; "" when it cannot be read.
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
// Sets the modification time of `path` to `seconds_since_epoch`.
void SetModificationTime(const std::string& path, long long seconds_since_epoch);
// The names in `dir` (no "." or ".."), sorted.
std::vector<std::string> ListFolder(const std::string& dir);
// The names in `dir` (no "." or "..") in the order the system lists them.
std::vector<std::string> ListingOrder(const std::string& dir);

}  // namespace brixa::testing

#endif  // BRIXA_TESTS_SUPPORT_TEMP_DIR_H_
