// Finding and loading the main application's INI file: the search for the
// file (`LocateIniFile`), its loading into an IniDocument, the redirect that
// its section [Programm] may hold, and the one case in which the located
// file is rewritten as UTF-8 with a byte-order mark.
#ifndef BRIXA_APP_INI_FILE_H_
#define BRIXA_APP_INI_FILE_H_

#include <string>

#include "app/ini_document.h"

namespace brixa {

// The folder of the last INI candidate, which holds the file named after
// the executable with the extension ".ini".
inline constexpr char kSystemIniFolder[] = "/etc/";

// The file that -i names (`ini_option` through ExpandPath) when it exists
// and is not a folder; "" otherwise.
std::string GivenIniFile(const std::string& ini_option);

// Sets IniFileName. The candidates, the first existing file (not a folder,
// links followed) winning: `ini_option` (the value of -i) through
// ExpandPath; "Brixa.ini" in the program folder; ExpandPath of
// "%HOME%/Brixa/Brixa.ini"; ExpandPath of "%HOME%/.brixa"; `system_folder`
// followed by IniNameOfProgram of `system_program`, or of the executable
// when that is empty. When none exists, IniFileName is the program folder's
// "Brixa.ini".
void LocateIniFile(const std::string& ini_option,
                   const std::string& system_folder = kSystemIniFolder,
                   const std::string& system_program = std::string());

// Locates the INI file (LocateIniFile), loads it and follows its redirect
// ([Programm] "IniLocation", "IniLocationOnly"), printing the redirect's
// messages and finally "Use INI file: " with IniFileName. Returns the
// document to configure the connection from (empty when no file applies).
//
// When the redirect target exists and the located file was not UTF-8, the
// located file is rewritten as EF BB BF + its UTF-8 text, if the process may
// write to it: the new content goes to a temporary file in the same folder
// with the original's permissions and owner, is synced and renamed over the
// original. Throws FileError when a file that exists cannot be read, or when
// the rewrite fails (the original then stays as it was).
IniDocument LoadIniFile(const std::string& ini_option,
                        const std::string& system_folder = kSystemIniFolder,
                        const std::string& system_program = std::string());

// The file name of the executable `program_path` with its extension
// replaced by ".ini" (appended when it has none); "BrixaBackup" gives
// "BrixaBackup.ini".
std::string IniNameOfProgram(const std::string& program_path);

}  // namespace brixa

#endif  // BRIXA_APP_INI_FILE_H_
