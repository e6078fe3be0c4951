#include "app/database_configuration.h"

#include "app/connection_settings.h"
#include "app/ini_document.h"
#include "app/ini_file.h"

namespace brixa {

void ConfigureApplicationDatabase(const std::string& ini_option,
                                  const std::string& system_program) {
  // The document is not needed once the connection is configured.
  const IniDocument document = LoadIniFile(ini_option, kSystemIniFolder, system_program);
  ApplyConnectionSettings(document);
}

}  // namespace brixa
