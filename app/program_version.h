// The versions that the help texts of both programs show: the program's
// own, set once in project() of CMakeLists.txt, and the schema version it
// works with, whose build part does not matter to it.
#ifndef BRIXA_APP_PROGRAM_VERSION_H_
#define BRIXA_APP_PROGRAM_VERSION_H_

#include <string>

namespace brixa {

// "V" followed by the program's version, such as "V4.3.25910".
std::string ProgramVersion();

// DbVersion with its third dot-separated field replaced by "xxxxx"
// ("V4.3.xxxxx"): versions that differ in it only are accepted alike.
std::string MaskedDbVersion();

}  // namespace brixa

#endif  // BRIXA_APP_PROGRAM_VERSION_H_
