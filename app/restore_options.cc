/*
 * Turns the parameter list into RestoreOptions in two steps: a table-driven scan sets the flags
 * and collects the file names, then the combinations and the single backup file are checked. The
 * first problem found ends the parse and is returned as text, with the options read so far left in
 * place.
 */
#include "app/restore_options.h"

namespace brixa {

namespace {

// One spelling of an option: a flag it sets, or the value it takes.
struct OptionSpelling {
  const char* spelling;
  // Needed in every entry: ReadParameters writes through it without a null check.
  bool RestoreOptions::*flag;
  // Null for a plain flag; otherwise the parameter after the option is stored here.
  std::string RestoreOptions::*value;
};

constexpr OptionSpelling kOptions[] = {
    {"-h", &RestoreOptions::help, nullptr},
    {"-?", &RestoreOptions::help, nullptr},
    {"--help", &RestoreOptions::help, nullptr},
    {"-v", &RestoreOptions::verbose, nullptr},
    {"--verbose", &RestoreOptions::verbose, nullptr},
    {"--check", &RestoreOptions::check, nullptr},
    {"--replace", &RestoreOptions::replace, nullptr},
    {"--dry-run", &RestoreOptions::dry_run, nullptr},
    {"-i", &RestoreOptions::ini_given, &RestoreOptions::ini_file},
};

// What --check cannot be combined with: it only reads the backup file.
struct CheckConflict {
  bool RestoreOptions::*given;
  const char* spelling;
};

constexpr CheckConflict kCheckConflicts[] = {
    {&RestoreOptions::replace, "--replace"},
    {&RestoreOptions::dry_run, "--dry-run"},
    {&RestoreOptions::ini_given, "-i"},
};

const OptionSpelling* FindOption(const std::string& parameter) {
  for (const OptionSpelling& option : kOptions) {
    if (parameter == option.spelling) return &option;
  }
  return nullptr;
}

// An empty parameter or a lone "-" does not count as an option here.
bool IsOption(const std::string& parameter) { return parameter.size() > 1 && parameter[0] == '-'; }

// The options and the backup files named; "" or the refusal.
std::string ReadParameters(const std::vector<std::string>& parameters, RestoreOptions* options,
                           std::vector<std::string>* files) {
  bool options_ended = false;
  for (size_t i = 0; i < parameters.size(); ++i) {
    const std::string& parameter = parameters[i];
    // Must precede the IsOption test, which would let "-" through as a file name. After "--" it is
    // one.
    if (!options_ended && parameter == "-") return "Error: unknown option \"-\"!";
    if (options_ended || !IsOption(parameter)) {
      files->push_back(parameter);
      continue;
    }
    // Only the first "--" gets here; a second one is taken as a file name.
    if (parameter == "--") {
      options_ended = true;
      continue;
    }
    const OptionSpelling* option = FindOption(parameter);
    if (option == nullptr) return "Error: unknown option \"" + parameter + "\"!";
    options->*(option->flag) = true;
    if (option->value == nullptr) continue;
    if (i + 1 == parameters.size()) return "Error: option " + parameter + " needs a value!";
    // Stepping over the value keeps it from being parsed: "-i --check" names an INI file "--check"
    // and leaves the check flag off.
    options->*(option->value) = parameters[++i];
  }
  return std::string();
}

}  // namespace

std::string ParseRestoreOptions(const std::vector<std::string>& parameters,
                                RestoreOptions* options) {
  *options = RestoreOptions();
  std::vector<std::string> files;
  std::string refusal = ReadParameters(parameters, options, &files);
  // Help ends the parse before the file checks, so backup_file stays empty.
  if (!refusal.empty() || options->help) return refusal;
  if (options->check) {
    for (const CheckConflict& conflict : kCheckConflicts) {
      if (options->*(conflict.given)) {
        return std::string("Error: --check cannot be combined with ") + conflict.spelling + "!";
      }
    }
  }
  if (files.empty()) return "Error: no backup file given!";
  if (files.size() > 1) return "Error: more than one backup file given: \"" + files[1] + "\"!";
  // An empty parameter is collected like a file name, so it is caught here and not by the
  // missing-file test.
  if (files[0].empty()) return "Error: the backup file name is empty!";
  options->backup_file = files[0];
  return std::string();
}

std::string RestoreOptionsHint() { return " Try \"BrixaRestore --help\"."; }

}  // namespace brixa
