// Test helpers for the driver's tests: environment variables and the program
// path set for one test and put back afterwards, and the run state reset.
#ifndef BRIXA_TESTS_APP_SCOPED_ENVIRONMENT_H_
#define BRIXA_TESTS_APP_SCOPED_ENVIRONMENT_H_

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/run_state.h"
#include "util/program_path.h"

namespace brixa::testing {

class ScopedEnvironment {
 public:
  ScopedEnvironment() : program_path_(ProgramPath()) { ResetRunState(); }
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
    SetProgramPath(program_path_);
    ResetRunState();
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  void Set(const std::string& name, const std::string& value) {
    Save(name);
    setenv(name.c_str(), value.c_str(), 1);
  }
  void Unset(const std::string& name) {
    Save(name);
    unsetenv(name.c_str());
  }

 private:
  void Save(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }

  std::string program_path_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace brixa::testing

#endif  // BRIXA_TESTS_APP_SCOPED_ENVIRONMENT_H_
