// The driver test suite: one set of tests that every database driver must
// pass, run against each database through a small context that knows the
// database's DDL dialect and quirks.
//
// A context file (tests/db/<backend>_context_test.cc) derives from
// DriverTestContext and registers a factory at static-initialisation time:
//
//   namespace {
//   class PostgresqlContext : public brixa::testing::DriverTestContext { ... };
//   BRIXA_REGISTER_DRIVER_CONTEXT(PostgresqlContext);
//   }
//
// Each test creates a fresh context through the factory, calls SetUp, runs
// on connections that Configure prepared, and calls TearDown. Tests use
// table names that begin with "brixa_t_" and drop them before creating them,
// so a context may hand every test the same database.
//
// The tests are instantiated as "All/DriverSuite.<Test>/<ContextName>" (and
// "All/DriverWriteSuite...", the write direction); run one backend with
// --gtest_filter='*/PostgreSQL'.
#ifndef BRIXA_TESTS_DB_DRIVER_SUITE_H_
#define BRIXA_TESTS_DB_DRIVER_SUITE_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/backend.h"
#include "db/database_kind.h"
#include "db/field_type.h"
#include "tests/support/servers.h"

namespace brixa {
class TConnection;
}

namespace brixa::testing {

// The abstract column kinds that the application's schemas use.
enum class ColumnKind {
  kInteger,   // 32-bit integer
  kSmallint,  // 16-bit integer
  kBigint,    // 64-bit integer
  kBoolean,
  kDouble,    // 64-bit floating point
  kDecimal,   // exact decimal with 4 digits after the point (18,4)
  kVarchar,   // text of at most `length` characters
  kText,      // long text
  kBlob,      // long bytes
  kDate,
  kTime,      // time of day, to the millisecond
  kDateTime,  // date and time, to the millisecond
};

// The name of a column kind, for messages ("integer", "varchar"...).
const char* ColumnKindName(ColumnKind kind);

// One database to run the suite against.
class DriverTestContext {
 public:
  virtual ~DriverTestContext() = default;

  // The name used in test names: letters and digits only ("SQLite").
  virtual std::string Name() const = 0;

  // The kind of the database (chooses the catalogue statement and the
  // expectations of the catalogue tests).
  virtual DatabaseKind Kind() const = 0;

  // The test server that this context needs, or nothing. When the server is
  // not running the test is skipped (failed with CI=true) before SetUp.
  virtual std::optional<Server> RequiredServer() const { return std::nullopt; }

  // Prepares a database for one test (a temporary file, a database created
  // on the server once per process...). Failures throw or use gtest
  // assertions. TearDown releases what SetUp made.
  virtual void SetUp() {}
  virtual void TearDown() {}

  // Sets protocol (a driver protocol name such as "postgresql-9"), host,
  // port, database, user and password of `connection` for the test
  // database. The connection is new and not connected.
  virtual void Configure(TConnection& connection) = 0;

  // Like Configure, with a password the server refuses. False when the
  // database has no passwords (the test is then skipped).
  virtual bool ConfigureWrongPassword(TConnection& connection) = 0;

  // Like Configure, for a database that cannot be reached (a port where
  // nothing listens, a folder that does not exist).
  virtual void ConfigureUnreachable(TConnection& connection) = 0;

  // Whether the test of a missing client library (library location pointing
  // at a file that does not exist) applies.
  virtual bool CanTestMissingLibrary() const { return true; }

  // The DDL type of a column kind; `length` is used by kVarchar only.
  virtual std::string ColumnType(ColumnKind kind, int length) const = 0;

  // The field type the driver should report for a column of that kind; by
  // default the one the kind names (kText a memo, kBigint a large integer).
  virtual FieldType ExpectedFieldType(ColumnKind kind) const;

  // Appended to every CREATE TABLE statement (" ENGINE=InnoDB ...").
  virtual std::string CreateTableSuffix() const { return std::string(); }

  // The SQL literal of a boolean ("1"/"0"; "TRUE"/"FALSE").
  virtual std::string BooleanLiteral(bool value) const { return value ? "1" : "0"; }

  // Whether a decimal column gives back the exact decimal text that was
  // stored (servers), rather than a nearby double (SQLite).
  virtual bool DecimalIsExact() const { return true; }

  // Whether a bound -0.0 comes back with its sign.
  virtual bool KeepsNegativeZero() const { return true; }

  // Whether TableExists finds a table created with a lower-case unquoted
  // name when the name is passed in upper or mixed case.
  virtual bool TableNamesIgnoreCase() const { return true; }

  // Whether a text longer than a VARCHAR column's length is refused (not
  // so in SQLite, which stores it whole).
  virtual bool EnforcesVarcharLength() const { return true; }

  // Whether the driver has write transactions (Session::BeginWriteTransaction)
  // and the database undoes the rows of one rolled back; the tests of
  // writing in one are skipped otherwise.
  virtual bool WriteTransactionsUndoRows() const { return true; }

  // Whether a value the database cannot convert to its column's type (a
  // text for an integer column) ends the whole write transaction, as SQL
  // Server's conversion errors do; false where it fails its statement alone
  // or is stored as it is (SQLite).
  virtual bool ConversionErrorEndsTransaction() const { return false; }

  // The DDL types, PRIMARY KEY included, of ID columns that the database
  // numbers itself, on which Session::ContinueNumbering is tested (none:
  // not tested).
  virtual std::vector<std::string> NumberedIdTypes() const { return {}; }

  // Drops a table when it exists; errors for a missing table are ignored.
  // The default runs "DROP TABLE IF EXISTS <name>".
  virtual void DropTable(TConnection& connection, const std::string& table);

  // Fills `table` (one column "N" of kind kInteger) with the values 1 to
  // `count`. The default inserts through one prepared statement inside
  // "BEGIN" ... "COMMIT".
  virtual void FillSeries(TConnection& connection, const std::string& table, int count);

  // The number of rows of the streaming test.
  virtual int StreamingRowCount() const { return 100000; }
};

// Sets the protocol, host, port, database, user and password of
// `connection` to those of `wanted`.
void UseSettings(TConnection& connection, const ConnectionSettings& wanted);

// A context for a database behind a server: the connection gets the test
// database's settings, a wrong password is refused, and the port 1 of the
// loopback address is one where nothing listens.
class ServerTestContext : public DriverTestContext {
 public:
  void Configure(TConnection& connection) override;
  bool ConfigureWrongPassword(TConnection& connection) override;
  void ConfigureUnreachable(TConnection& connection) override;

 protected:
  // The settings of the database that SetUp prepared.
  virtual ConnectionSettings Settings() const = 0;
};

using DriverTestContextFactory = std::function<std::unique_ptr<DriverTestContext>()>;

// Adds a context under its name (the name of a probe instance). Returns
// true so that it can initialise a static.
bool RegisterDriverTestContext(DriverTestContextFactory factory);

// The registered contexts' names, in registration order, and their
// factories.
std::vector<std::string> DriverTestContextNames();
std::unique_ptr<DriverTestContext> MakeDriverTestContext(const std::string& name);

}  // namespace brixa::testing

#define BRIXA_REGISTER_DRIVER_CONTEXT(Type)                                      \
  [[maybe_unused]] const bool brixa_registered_##Type =                          \
      ::brixa::testing::RegisterDriverTestContext(                               \
          [] { return std::unique_ptr<::brixa::testing::DriverTestContext>(new Type()); })

#endif  // BRIXA_TESTS_DB_DRIVER_SUITE_H_
