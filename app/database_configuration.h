// The application's database as its INI file names it. BrixaBackup backs
// up that database and BrixaRestore restores into it, so both configure it
// here, the one way: the INI file located and loaded (LoadIniFile: the
// search, the redirect, "Use INI file: "), then SourceConnection configured
// from its [DB] and [DB_Properties] (ApplyConnectionSettings: the protocol,
// the defaults, PasswordC).
#ifndef BRIXA_APP_DATABASE_CONFIGURATION_H_
#define BRIXA_APP_DATABASE_CONFIGURATION_H_

#include <string>

namespace brixa {

// Configures SourceConnection for the application's database; sets
// IniFileName, SourceKind and DbConnectionString. Does not connect.
// `ini_option` is the value of -i. The last candidate of the INI search is
// the INI file in kSystemIniFolder of `system_program` (the running
// executable when empty): BrixaRestore names BrixaBackup, so that both
// find the same file. Throws FileError as LoadIniFile does.
void ConfigureApplicationDatabase(const std::string& ini_option,
                                  const std::string& system_program = std::string());

}  // namespace brixa

#endif  // BRIXA_APP_DATABASE_CONFIGURATION_H_
