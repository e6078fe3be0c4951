// A backup file as BrixaBackup makes one from a server database, for the
// tests of the backup check: the application's schema made by CreateSchema
// (the optional table mp3 when asked), each table's indexes built after its
// rows as the server backup builds them, and rows in the table adr.
#ifndef BRIXA_TESTS_SUPPORT_SCHEMA_BACKUP_H_
#define BRIXA_TESTS_SUPPORT_SCHEMA_BACKUP_H_

#include <string>

namespace brixa::testing {

// Makes the file at `path` (which must not exist) with `adr_rows` rows of
// about 700 bytes in adr: 2,000 make a file of some 400 pages. A failure
// fails the test.
void MakeSchemaBackup(const std::string& path, bool with_mp3 = true, int adr_rows = 0);

}  // namespace brixa::testing

#endif  // BRIXA_TESTS_SUPPORT_SCHEMA_BACKUP_H_
