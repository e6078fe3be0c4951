// Values at the edges of each server's types through the real program, one
// suite run against PostgreSQL, MariaDB and Firebird through the contexts of
// fidelity_servers.h, which say for each server how its source tables are
// made and what the backup file must hold for every value.
//
// EdgeValuesArriveUnchanged: keys at full width, booleans, doubles bit for
// bit, decimals as nearest doubles and exact texts, dates from year 1 to
// 9999, time-zone-aware values in local time, text outside the BMP and with
// NUL characters, and a text and a binary value of tens of MB.
// ValuesThatNameNoDateAreNeverMadeOne: values bound for a date that name none
// keep the server's text or become NULL, and -v names each such column once
// after its table's rows.
//
// The program runs with TZ=Europe/Berlin so that time-zone-aware source
// values show their conversion to local time, in summer (+02:00) and in
// winter (+01:00).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "db/backend.h"
#include "schema/create_schema.h"
#include "tests/e2e/fidelity_servers.h"
#include "tests/support/backup_file.h"
#include "tests/support/run_program.h"
#include "tests/support/servers.h"
#include "tests/support/source_fixture.h"
#include "tests/support/temp_dir.h"

namespace brixa {
namespace {

using namespace testing;  // NOLINT: the test helpers

// Runs `statement` through `session`, `value` bound to its one parameter.
void ExecuteBound(Session& session, const std::string& statement, const Value& value) {
  std::unique_ptr<Statement> prepared = session.Prepare(statement, {"v"});
  prepared->Bind(0, value);
  prepared->Execute();
}

// Runs the setup and makes each table again, one row per edge value: the ID,
// a distinct Bezeichnung (NOT NULL and unique in the backup) and the value.
void MakeSourceTables(Session& session, const Source& source, const SourceTables& made) {
  for (std::string statement : made.setup) {
    if (size_t at = statement.find("%DB%"); at != std::string::npos) {
      statement.replace(at, 4, source.settings.database);
    }
    session.ExecuteDirect(statement);
  }
  for (const SourceTable& table : made.tables) {
    ExecuteAll(session, {"DROP TABLE " + table.name, table.create});
    for (const EdgeValue& edge : table.edges) {
      const bool is_id = edge.column == "ID";
      const std::string id = is_id ? edge.literal : std::to_string(edge.id);
      std::string sql = "INSERT INTO " + table.name + " (ID, Bezeichnung" +
                        (is_id ? "" : ", " + edge.column) + ") VALUES (" + id + ", 'Zeile " +
                        std::to_string(edge.id) + "'";
      if (is_id) {
        session.ExecuteDirect(sql + ")");
      } else if (edge.given == Given::kLiteral) {
        session.ExecuteDirect(sql + ", " + edge.literal + ")");
      } else {
        ExecuteBound(session, sql + ", " + session.Placeholder(0, "v") + ")",
                     edge.given == Given::kText
                         ? Value::Text(edge.literal)
                         : Value::Float(std::strtod(edge.literal.c_str(), nullptr)));
      }
    }
  }
}

// Inserts the large values' rows: through the server's SQL expressions, or
// with `text` and `bytes` bound where it has none.
void InsertLargeValues(Session& session, const ServerContext& context, const std::string& text,
                       const std::string& bytes) {
  const std::string id = std::to_string(kLargeRowId);
  const std::string into_adr =
      "INSERT INTO adr (ID, Bezeichnung, Bemerkung) VALUES (" + id + ", 'gross', ";
  const std::string into_foto = "INSERT INTO foto (ID, BildTyp, Bild) VALUES (" + id + ", 'bin', ";
  if (context.large_text.empty()) {
    const std::string placeholder = session.Placeholder(0, "v") + ")";
    ExecuteBound(session, into_adr + placeholder, Value::Text(text));
    ExecuteBound(session, into_foto + placeholder, Value::Bytes(bytes));
  } else {
    ExecuteAll(session,
               {into_adr + context.large_text + ")", into_foto + context.large_bytes + ")"});
  }
}

// Runs the program on `source` with `options` (such as "-v") added; the
// backup goes to `dir`/out.sq3.
RunResult RunProgram(const ServerContext& context, const Source& source, const TempDir& dir,
                     const std::vector<std::string>& options = {}) {
  const ConnectionSettings& s = source.settings;
  WriteFile(dir.File("Brixa.ini"),
            "[DB]\nProtocol=" + context.protocol + "\nHostName=" + s.host_name +
                "\nPort=" + std::to_string(s.port) + "\nDatabase=" + s.database +
                "\nUser=" + s.user + "\nPassword=" + s.password + "\n");
  std::vector<std::string> args = {"-i", dir.File("Brixa.ini"), "-b", dir.File("out.sq3")};
  args.insert(args.end(), options.begin(), options.end());
  RunOptions run_options;
  run_options.env.push_back("TZ=Europe/Berlin");
  RunResult run = Run(args, run_options);
  EXPECT_EQ(run.exit_code, 0) << context.name << " " << run.out << run.err;
  return run;
}

// Equal kinds and values; doubles compared by their bits (so -0.0 differs
// from 0.0 and a NaN would be seen), texts and bytes by every byte.
bool SameCell(const Cell& a, const Cell& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Cell::Kind::kInteger: return a.integer == b.integer;
    case Cell::Kind::kReal: return std::memcmp(&a.real, &b.real, sizeof a.real) == 0;
    case Cell::Kind::kText:
    case Cell::Kind::kBlob: return a.text == b.text;
    default: return true;
  }
}

// What a failure message shows: NULs as '0', a long value by its size.
std::string Shown(std::string text) {
  for (char& c : text) {
    if (c == '\0') c = '0';
  }
  return text;
}
std::string Shown(const Cell& cell) {
  if ((cell.kind == Cell::Kind::kText || cell.kind == Cell::Kind::kBlob) &&
      cell.text.size() > 80) {
    return std::string(cell.kind == Cell::Kind::kText ? "text" : "blob") + " of " +
           std::to_string(cell.text.size()) + " bytes";
  }
  return Shown(Describe(cell));
}

// Expects `table`.`column` of the row `id` in the backup to hold `expected`;
// `edge_case` names the source value in a failure message.
void ExpectCell(const BackupFile& backup, const ServerContext& context, const std::string& table,
                const std::string& column, int64_t id, const std::string& edge_case,
                const Cell& expected) {
  const std::string where = context.name + " " + table + "." + column + " ID " +
                            std::to_string(id) + " from " + edge_case;
  std::vector<std::vector<Cell>> rows =
      backup.Rows("SELECT " + column + " FROM `" + table + "` WHERE ID = " + std::to_string(id));
  if (rows.size() != 1) {
    ADD_FAILURE() << where << ": " << rows.size() << " rows in the backup, want 1";
    return;
  }
  EXPECT_TRUE(SameCell(rows[0].at(0), expected))
      << where << ": got " << Shown(rows[0].at(0)) << ", want " << Shown(expected);
}

// Expects every edge value of `made`'s tables in the backup.
void ExpectSourceTables(const BackupFile& backup, const ServerContext& context,
                        const SourceTables& made) {
  for (const SourceTable& table : made.tables) {
    for (const EdgeValue& edge : table.edges) {
      const std::string given = edge.given == Given::kLiteral ? "" : "bound ";
      ExpectCell(backup, context, table.name, edge.column, edge.id,
                 given + Shown(edge.literal.substr(0, 60)), edge.expected);
    }
  }
}

class FidelityTest : public ::testing::TestWithParam<ServerContext> {};

TEST_P(FidelityTest, EdgeValuesArriveUnchanged) {
  const ServerContext& context = GetParam();
  BRIXA_REQUIRE_SERVER(context.server, info);
  Source source = context.open(info);
  const std::string large_text = Repeated(kLargeTextUnit, kLargeTextCount);
  const std::string large_bytes = Repeated(AllBytes(), kLargeBytesCount);
  {
    std::unique_ptr<Session> session = source.connect();
    BuildSourceDatabase(*session, context.dialect(), false);
    MakeSourceTables(*session, source, context.edges);
    InsertLargeValues(*session, context, large_text, large_bytes);
  }

  TempDir dir;
  RunProgram(context, source, dir);
  BackupFile backup(dir.File("out.sq3"));
  ExpectSourceTables(backup, context, context.edges);
  ExpectCell(backup, context, "adr", "Bemerkung", kLargeRowId, "the large text",
             TextCell(large_text));
  ExpectCell(backup, context, "foto", "Bild", kLargeRowId, "the large bytes",
             BlobCell(large_bytes));
}

// The source is backed up twice: without -v the output is the usual three
// lines, with -v the table names in copy order, each followed by its
// warnings.
TEST_P(FidelityTest, ValuesThatNameNoDateAreNeverMadeOne) {
  const ServerContext& context = GetParam();
  BRIXA_REQUIRE_SERVER(context.server, info);
  Source source = context.open(info);
  {
    std::unique_ptr<Session> session = source.connect();
    BuildSourceDatabase(*session, context.dialect(), false);
    MakeSourceTables(*session, source, context.dates);
  }

  TempDir dir;
  const std::string ini = dir.File("Brixa.ini");
  const std::string out = dir.File("out.sq3");
  RunResult quiet = RunProgram(context, source, dir);
  EXPECT_EQ(Lines(quiet.out), (std::vector<std::string>{"Use INI file: " + ini,
                                                        "VezaDaduda: " + out,
                                                        "VezaDaduda finish."}))
      << context.name;
  RunResult verbose = RunProgram(context, source, dir, {"-v"});
  std::vector<std::string> expected = {"Use INI file: " + ini, "VezaDaduda: " + out};
  ResetSchemaTableNames();
  const std::vector<std::string>& names = SchemaTableNames();
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (*it == "mp3") continue;
    expected.push_back(*it);
    for (const SourceTable& table : context.dates.tables) {
      if (table.name != *it) continue;
      expected.insert(expected.end(), table.warnings.begin(), table.warnings.end());
    }
  }
  expected.push_back("VezaDaduda finish.");
  EXPECT_EQ(Lines(verbose.out), expected) << context.name;

  ExpectSourceTables(BackupFile(out), context, context.dates);
}

INSTANTIATE_TEST_SUITE_P(Servers, FidelityTest,
                         ::testing::Values(PostgresqlContext(), MariadbContext(),
                                           FirebirdContext()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace brixa
