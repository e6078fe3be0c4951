// The absolute path of the running executable, set once at start-up and read
// by the path expansion and the INI search.
#ifndef BRIXA_UTIL_PROGRAM_PATH_H_
#define BRIXA_UTIL_PROGRAM_PATH_H_

#include <string>

namespace brixa {

// The executable's path as the system reports it (the target of
// /proc/self/exe), at most 255 characters; empty when it cannot be read.
std::string ReadOwnExecutablePath();

// Sets the process-wide program path (start-up, and tests).
void SetProgramPath(std::string path);

// The program path; "" before SetProgramPath.
const std::string& ProgramPath();

// The folder of ProgramPath() without a trailing "/".
std::string ProgramFolder();

}  // namespace brixa

#endif  // BRIXA_UTIL_PROGRAM_PATH_H_
