/*
 * Builds the text of one EXECUTE BLOCK that inserts as many rows as the limits allow, prepares it,
 * and runs it once values are bound. Make grows the parameter list and the body row by row, side
 * by side, and stops before the row that would pass a limit. The caller then binds every parameter
 * through statement() and calls Run, which executes the block and, where the ID is returned, turns
 * its single output row into a row number and an ID.
 */
#include "db/firebird/firebird_insert_block.h"

#include <algorithm>
#include <utility>

#include "db/firebird/firebird_statement.h"
#include "db/value.h"

namespace brixa {

namespace {

// Firebird 3's limit of a statement's text, and what a block leaves of it
// for its rows.
constexpr size_t kMaxText = 65535;
// What the parameters of one block may take in their message: the bytes of
// each one's declared size and room for its NULL flag and alignment.
constexpr size_t kMaxMessageBytes = 48 * 1024;
constexpr size_t kParameterOverhead = 8;

// A length below 8, or a negative one, counts as 8. A column declared with 4 bytes therefore costs
// 8 + 8 = 16, one declared with 200 costs 208.
size_t DeclaredBytes(const FirebirdParameterType& declared) {
  // Values go in their own form (integers and doubles as 8 bytes); texts
  // no longer than the column.
  return std::max<size_t>(static_cast<size_t>(std::max<short>(declared.length, 0)), 8) +
         kParameterOverhead;
}

}  // namespace

std::unique_ptr<FirebirdInsertBlock> FirebirdInsertBlock::Make(
    std::shared_ptr<FirebirdAttachment> attachment, const std::string& quoted_table,
    const std::vector<std::string>& columns, const std::vector<FirebirdParameterType>& declared,
    int id_column) {
  size_t row_bytes = 0;
  for (const FirebirdParameterType& type : declared) row_bytes += DeclaredBytes(type);
  const bool returns_id = id_column >= 0;
  const std::string id_type =
      returns_id ? "TYPE OF COLUMN " + quoted_table + "." + columns[static_cast<size_t>(id_column)]
                 : "";
  std::string names;
  for (const std::string& column : columns) names += (names.empty() ? "" : ", ") + column;

  const std::string head = "EXECUTE BLOCK (";
  const std::string tail =
      returns_id ? ") RETURNS (BAD INTEGER, GOT " + id_type + ") AS DECLARE R " + id_type +
                       "; BEGIN "
                 : ") AS BEGIN ";
  const std::string end = returns_id ? "SUSPEND; END" : "END";
  std::string parameters;
  std::string body;
  size_t rows = 0;
  // The message is bounded before the row is built. With one column of 1000 bytes a row costs
  // 1008, so 48 rows fit (48384 of 49152 bytes) and the 49th would not; with small rows kMaxRows
  // ends the loop first.
  while (rows < kMaxRows && (rows + 1) * row_bytes <= kMaxMessageBytes) {
    std::string row_parameters;
    std::string values;
    for (size_t i = 0; i < columns.size(); ++i) {
      // Numbers run on across rows in the order of the question marks, which is the order of
      // binding: with 3 columns, column 1 of row 2 is A7.
      const std::string name = "A" + std::to_string(rows * columns.size() + i);
      row_parameters += (parameters.empty() && row_parameters.empty() ? "" : ", ") + name +
                        " TYPE OF COLUMN " + quoted_table + "." + columns[i] + " = ?";
      values += (i == 0 ? ":" : ", :") + name;
    }
    std::string row_body =
        "INSERT INTO " + quoted_table + " (" + names + ") VALUES (" + values + ")";
    if (returns_id) {
      const std::string given =
          ":A" + std::to_string(rows * columns.size() + static_cast<size_t>(id_column));
      // BAD IS NULL keeps the first replaced row, as later ones find BAD set. A row given no ID is
      // skipped, since getting a generated one is no replacement.
      row_body += " RETURNING " + columns[static_cast<size_t>(id_column)] +
                  " INTO :R; IF (BAD IS NULL AND " + given + " IS NOT NULL AND R <> " + given +
                  ") THEN BEGIN BAD = " + std::to_string(rows) + "; GOT = R; END ";
    } else {
      row_body += "; ";
    }
    // Measured before anything is appended, so that parameters and body hold the same whole rows
    // when the loop breaks.
    if (head.size() + parameters.size() + row_parameters.size() + tail.size() + body.size() +
            row_body.size() + end.size() >
        kMaxText) {
      break;
    }
    parameters += row_parameters;
    body += row_body;
    ++rows;
  }
  // A block of one row would save no round trip over the plain INSERT.
  if (rows < 2) return nullptr;
  auto statement =
      std::make_unique<FirebirdStatement>(std::move(attachment), head + parameters + tail + body + end);
  return std::unique_ptr<FirebirdInsertBlock>(
      new FirebirdInsertBlock(std::move(statement), rows, columns.size(), returns_id));
}

FirebirdInsertBlock::FirebirdInsertBlock(std::unique_ptr<FirebirdStatement> statement, size_t rows,
                                         size_t columns, bool returns_id)
    : statement_(std::move(statement)), rows_(rows), columns_(columns), returns_id_(returns_id) {}

FirebirdInsertBlock::~FirebirdInsertBlock() = default;

int FirebirdInsertBlock::Run(std::string* got) {
  statement_->Run();
  if (!returns_id_) return -1;
  std::string scratch;
  // Outputs follow the RETURNS clause: 0 is BAD, 1 is GOT.
  const Value bad = FirebirdColumnValue(statement_->output().var(0), &scratch);
  if (bad.is_null()) return -1;
  std::string id_scratch;
  *got = ValueAsText(FirebirdColumnValue(statement_->output().var(1), &id_scratch));
  return static_cast<int>(ValueAsInteger(bad));
}

}  // namespace brixa
