// make_sample_schema PATH: makes PATH (which must not exist) an empty
// application database, as the application's own set-up leaves one: every
// table with its indexes and the version record of this build. The sample
// of `make run` (scripts/make-sample) fills it with a few rows, so that the
// backups made of it can be checked and restored as any other.
#include <cstdio>
#include <sys/stat.h>

#include "db/connection.h"
#include "db/query.h"
#include "schema/create_schema.h"
#include "util/error.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample_schema PATH\n");
    return 2;
  }
  struct stat st;
  if (stat(argv[1], &st) == 0) {
    std::fprintf(stderr, "make_sample_schema: %s exists\n", argv[1]);
    return 1;
  }
  try {
    brixa::TConnection connection;
    connection.settings().protocol = "sqlite-3";
    connection.settings().database = argv[1];
    connection.Connect();
    connection.ExecuteDirect("BEGIN");
    brixa::TQuery query(connection);
    brixa::CreateSchema(query);
    connection.ExecuteDirect("COMMIT");
  } catch (const brixa::Error& error) {
    std::fprintf(stderr, "make_sample_schema: %s: %s\n", argv[1], error.what());
    return 1;
  }
  return 0;
}
