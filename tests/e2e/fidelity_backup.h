// Helpers of the end-to-end tests of values at the edges of their types: a
// source database whose table `adr` is made again with a server's edge
// types, one row per edge value, and a look into the backup that compares
// each value with what the backup must hold, bit for bit for doubles.
//
// Every edge value lives in a row of its own: an `EdgeValue` names the row's
// ID, the application column, the SQL literal the server parses (or a text
// or double bound as a parameter, for values a literal cannot spell
// exactly) and the cell the backup holds for it. The program runs with TZ=Europe/Berlin so that
// time-zone-aware source values show their conversion to local time, in
// summer (+02:00) and in winter (+01:00).
#ifndef BRIXA_TESTS_E2E_FIDELITY_BACKUP_H_
#define BRIXA_TESTS_E2E_FIDELITY_BACKUP_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "db/backend.h"
#include "schema/create_schema.h"
#include "tests/support/backup_file.h"
#include "tests/support/run_program.h"
#include "tests/support/source_fixture.h"
#include "tests/support/temp_dir.h"

namespace brixa::testing {

inline constexpr char kFidelityZone[] = "TZ=Europe/Berlin";

inline Cell NullCell() { return Cell{}; }
inline Cell IntegerCell(int64_t v) { return Cell{Cell::Kind::kInteger, v, 0, ""}; }
inline Cell RealCell(double v) { return Cell{Cell::Kind::kReal, 0, v, ""}; }
inline Cell TextCell(std::string v) { return Cell{Cell::Kind::kText, 0, 0, std::move(v)}; }
inline Cell BlobCell(std::string v) { return Cell{Cell::Kind::kBlob, 0, 0, std::move(v)}; }

// How the source receives an edge value.
enum class Given {
  kLiteral,  // `literal` is spelled into the INSERT
  kText,     // `literal` is bound as a text parameter (a NUL, say)
  kDouble,   // `literal` read by strtod is bound as a double parameter, for
             // servers whose own parsing of a literal is not exact
};

struct EdgeValue {
  int64_t id;           // the row's ID; for the column "ID" the edge value itself
  std::string column;   // the application column that holds the value
  std::string literal;  // the SQL literal, or what is bound (see `given`)
  Cell expected;        // what the backup holds
  Given given = Given::kLiteral;
};

// Equal kinds and values; doubles compared by their bits (so -0.0 differs
// from 0.0 and a NaN would be seen), texts and bytes by every byte.
inline bool SameCell(const Cell& a, const Cell& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Cell::Kind::kInteger: return a.integer == b.integer;
    case Cell::Kind::kReal: return std::memcmp(&a.real, &b.real, sizeof a.real) == 0;
    case Cell::Kind::kText:
    case Cell::Kind::kBlob: return a.text == b.text;
    default: return true;
  }
}

// Inserts one row per edge value into `table`: the ID, a distinct
// Bezeichnung (NOT NULL and unique in the backup) and the edge value.
inline void InsertEdgeRows(Session& session, const std::string& table,
                           const std::vector<EdgeValue>& edges) {
  for (const EdgeValue& edge : edges) {
    const bool is_id = edge.column == "ID";
    std::string columns = "ID, Bezeichnung";
    std::string values = (is_id ? edge.literal : std::to_string(edge.id)) + ", 'Zeile " +
                         std::to_string(edge.id) + "'";
    if (!is_id) {
      columns += ", " + edge.column;
      values += ", " + (edge.given == Given::kLiteral ? edge.literal : session.Placeholder(0, "v"));
    }
    const std::string sql = "INSERT INTO " + table + " (" + columns + ") VALUES (" + values + ")";
    if (edge.given == Given::kLiteral) {
      session.ExecuteDirect(sql);
      continue;
    }
    std::unique_ptr<Statement> statement = session.Prepare(sql, {"v"});
    statement->Bind(0, edge.given == Given::kText
                           ? Value::Text(edge.literal)
                           : Value::Float(std::strtod(edge.literal.c_str(), nullptr)));
    statement->Execute();
  }
}

// The cells of `column` in the rows of `table` whose ID is `id` in the
// backup file (none when the row is missing).
inline std::vector<Cell> Cells(const BackupFile& backup, const std::string& table,
                               const std::string& column, int64_t id) {
  std::vector<Cell> cells;
  for (auto& row : backup.Rows("SELECT " + column + " FROM `" + table +
                               "` WHERE ID = " + std::to_string(id))) {
    cells.push_back(std::move(row.at(0)));
  }
  return cells;
}

// What a failed comparison shows: a long value by its size and first bytes.
inline std::string Shown(const Cell& cell) {
  if ((cell.kind == Cell::Kind::kText || cell.kind == Cell::Kind::kBlob) &&
      cell.text.size() > 80) {
    return std::string(cell.kind == Cell::Kind::kText ? "text" : "blob") + " of " +
           std::to_string(cell.text.size()) + " bytes";
  }
  std::string shown = Describe(cell);
  for (char& c : shown) {
    if (c == '\0') c = '0';
  }
  return shown;
}

// Expects the backup's `table` to hold every edge value as expected.
inline void ExpectEdgeValues(const BackupFile& backup, const std::string& table,
                             const std::vector<EdgeValue>& edges) {
  for (const EdgeValue& edge : edges) {
    std::vector<Cell> cells = Cells(backup, table, edge.column, edge.id);
    ASSERT_EQ(cells.size(), 1u) << table << " ID " << edge.id << " missing";
    EXPECT_TRUE(SameCell(cells[0], edge.expected))
        << table << "." << edge.column << " from "
        << (edge.given == Given::kLiteral ? "" : "bound ")
        << edge.literal.substr(0, 60) << ": got " << Shown(cells[0]) << ", want "
        << Shown(edge.expected);
  }
}

// The [DB] section for `settings` with the protocol text `protocol`.
inline std::string FidelityIni(const ConnectionSettings& settings, const std::string& protocol) {
  return "[DB]\nProtocol=" + protocol + "\nHostName=" + settings.host_name +
         "\nPort=" + std::to_string(settings.port) + "\nDatabase=" + settings.database +
         "\nUser=" + settings.user + "\nPassword=" + settings.password + "\n";
}

// Runs the program on the source described by `settings` in the test time
// zone, with `options` (such as "-v") added; the backup goes to
// `dir`/out.sq3.
inline RunResult RunFidelityProgram(const TempDir& dir, const ConnectionSettings& settings,
                                    const std::string& protocol,
                                    const std::vector<std::string>& options = {}) {
  WriteFile(dir.File("Brixa.ini"), FidelityIni(settings, protocol));
  std::vector<std::string> args = {"-i", dir.File("Brixa.ini"), "-b", dir.File("out.sq3")};
  args.insert(args.end(), options.begin(), options.end());
  RunOptions run_options;
  run_options.env.push_back(kFidelityZone);
  RunResult run = Run(args, run_options);
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  return run;
}

// The same, returning the path of the backup.
inline std::string RunFidelityBackup(const TempDir& dir, const ConnectionSettings& settings,
                                     const std::string& protocol) {
  RunFidelityProgram(dir, settings, protocol);
  return dir.File("out.sq3");
}

// A source table made again for values bound for a date: the columns of
// its CREATE TABLE, one row per value, and the warnings that the program
// prints with -v after the table's rows.
struct DateEdgeTable {
  std::string table;
  std::string create;
  std::vector<EdgeValue> edges;
  std::vector<std::string> warnings;
};

// Makes `tables` again in the source (after `setup`, statements such as a
// session mode), backs it up twice and expects every value in the backup;
// the output without -v is the usual three lines, with -v the table names
// in copy order each followed by its warnings.
inline void ExpectDateEdges(Session& session, const std::vector<std::string>& setup,
                            const std::vector<DateEdgeTable>& tables,
                            const ConnectionSettings& settings, const std::string& protocol) {
  ExecuteAll(session, setup);
  for (const DateEdgeTable& table : tables) {
    ExecuteAll(session, {"DROP TABLE " + table.table, table.create});
    InsertEdgeRows(session, table.table, table.edges);
  }

  TempDir dir;
  const std::string ini = dir.File("Brixa.ini");
  const std::string backup = dir.File("out.sq3");
  RunResult quiet = RunFidelityProgram(dir, settings, protocol);
  EXPECT_EQ(Lines(quiet.out), (std::vector<std::string>{"Use INI file: " + ini,
                                                        "VezaDaduda: " + backup,
                                                        "VezaDaduda finish."}));
  RunResult verbose = RunFidelityProgram(dir, settings, protocol, {"-v"});
  std::vector<std::string> expected = {"Use INI file: " + ini, "VezaDaduda: " + backup};
  ResetSchemaTableNames();
  const std::vector<std::string>& names = SchemaTableNames();
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (*it == "mp3") continue;
    expected.push_back(*it);
    for (const DateEdgeTable& table : tables) {
      if (table.table != *it) continue;
      expected.insert(expected.end(), table.warnings.begin(), table.warnings.end());
    }
  }
  expected.push_back("VezaDaduda finish.");
  EXPECT_EQ(Lines(verbose.out), expected);

  BackupFile file(backup);
  for (const DateEdgeTable& table : tables) ExpectEdgeValues(file, table.table, table.edges);
}

// `count` copies of `unit`.
inline std::string Repeated(const std::string& unit, size_t count) {
  std::string text;
  text.reserve(unit.size() * count);
  for (size_t i = 0; i < count; ++i) text += unit;
  return text;
}

// The 256 byte values in order, as bytes and as hex digits.
inline std::string AllBytes() {
  std::string bytes(256, '\0');
  for (int i = 0; i < 256; ++i) bytes[static_cast<size_t>(i)] = static_cast<char>(i);
  return bytes;
}
inline std::string AllBytesHex() {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (int i = 0; i < 256; ++i) {
    hex += kDigits[i / 16];
    hex += kDigits[i % 16];
  }
  return hex;
}

// The large values, one row each: a text of about 30 MB (every character
// outside ASCII, one outside the BMP) and about 20 MB of bytes.
inline constexpr char kLargeTextUnit[] = "Ä😀x€ Zeile\n";
inline constexpr size_t kLargeTextCount = 2'000'000;
inline constexpr size_t kLargeBytesCount = 80'000;
inline constexpr int64_t kLargeRowId = 77;

// Expects the large values in the backup: adr.Bemerkung and foto.Bild of
// row kLargeRowId.
inline void ExpectLargeValues(const BackupFile& backup) {
  std::vector<Cell> text = Cells(backup, "adr", "Bemerkung", kLargeRowId);
  ASSERT_EQ(text.size(), 1u);
  const std::string want_text = Repeated(kLargeTextUnit, kLargeTextCount);
  EXPECT_TRUE(SameCell(text[0], TextCell(want_text)))
      << "got " << Shown(text[0]) << ", want " << Shown(TextCell(want_text));
  std::vector<Cell> bytes = Cells(backup, "foto", "Bild", kLargeRowId);
  ASSERT_EQ(bytes.size(), 1u);
  const std::string want_bytes = Repeated(AllBytes(), kLargeBytesCount);
  EXPECT_TRUE(SameCell(bytes[0], BlobCell(want_bytes)))
      << "got " << Shown(bytes[0]) << ", want " << Shown(BlobCell(want_bytes));
}

}  // namespace brixa::testing

#endif  // BRIXA_TESTS_E2E_FIDELITY_BACKUP_H_
