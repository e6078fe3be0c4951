// The SQLite driver's statements: what a failed run reports.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "db/shared_library.h"
#include "db/sqlite/sqlite_backend.h"
#include "tests/support/temp_dir.h"
#include "util/error.h"

namespace brixa {
namespace {

class SqliteStatementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_ = MakeSqliteBackend("sqlite-3");
    ConnectionSettings settings;
    settings.protocol = "sqlite-3";
    settings.database = dir_.File("statement.sq3");
    session_ = backend_->Connect(settings, SharedLibrary::Load(backend_->DefaultLibraries()));
  }

  testing::TempDir dir_;
  std::unique_ptr<Backend> backend_;
  std::unique_ptr<Session> session_;
};

TEST_F(SqliteStatementTest, AFailedRunNamesTheConstraintItBroke) {
  session_->ExecuteDirect("CREATE TABLE strict_t (n, v TEXT NOT NULL)");
  std::unique_ptr<Statement> insert =
      session_->Prepare("INSERT INTO strict_t (n, v) VALUES (:n, :v)", {"n", "v"});
  insert->Bind(0, Value::Text("a"));
  insert->Bind(1, Value::Null());
  try {
    insert->Execute();
    ADD_FAILURE() << "a NULL in a NOT NULL column was stored";
  } catch (const DatabaseError& error) {
    EXPECT_EQ(std::string(error.what()), "NOT NULL constraint failed: strict_t.v [SQLite 1299]");
  }
}

}  // namespace
}  // namespace brixa
