// Path expansion: every path taken from the command line, the INI file or a
// built-in default passes through ExpandPath before it is used. It tidies
// separators and dot segments, makes "./" and "../" paths relative to the
// program's own folder, replaces environment placeholders ("%NAME%" and
// "$NAME") and puts a bare file name into the program folder. It never
// touches the file system and never fails.
#ifndef BRIXA_UTIL_EXPAND_PATH_H_
#define BRIXA_UTIL_EXPAND_PATH_H_

#include <string>

namespace brixa {

// The expanded form of `path`; "" for "". Reads ProgramPath() and the
// process environment. Paths relative in any other way (such as
// "backups/x.sq3") stay relative to the working directory.
std::string ExpandPath(const std::string& path);

// `path` with every backslash replaced by "/".
std::string NormalizeSeparators(const std::string& path);

// `path` with its environment placeholders replaced: "%NAME%" with the name
// matched without regard to letter case, "$NAME" with exact case and no
// closing character. A placeholder whose name is not in the environment
// stays as written.
std::string ExpandPlaceholders(const std::string& path);

}  // namespace brixa

#endif  // BRIXA_UTIL_EXPAND_PATH_H_
