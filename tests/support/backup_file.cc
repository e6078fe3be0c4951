/*
 * Reads a SQLite file for tests and turns query results into cells, text or a name-to-SQL map.
 * Each prepares, steps and finalizes a statement; Rows and Text pass it a callback that copies
 * values out, and Objects builds on Rows.
 */
#include "tests/support/backup_file.h"

#include <gtest/gtest.h>

namespace brixa::testing {

BackupFile::BackupFile(const std::string& path) {
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << path;
  }
}

// SQLite may hand out a handle even when opening failed, so it is closed in either case; closing a
// null handle does nothing. Each finalizes its statements before returning, as an open one would
// make sqlite3_close refuse.
BackupFile::~BackupFile() { sqlite3_close(db_); }

void BackupFile::Each(const std::string& sql,
                      const std::function<void(sqlite3_stmt*)>& row) const {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
    sqlite3_finalize(statement);
    return;
  }
  while (sqlite3_step(statement) == SQLITE_ROW) row(statement);
  sqlite3_finalize(statement);
}

std::vector<std::vector<Cell>> BackupFile::Rows(const std::string& sql) const {
  std::vector<std::vector<Cell>> rows;
  Each(sql, [&rows](sqlite3_stmt* statement) {
    std::vector<Cell> row;
    for (int i = 0; i < sqlite3_column_count(statement); ++i) {
      Cell cell;
      const auto bytes = static_cast<size_t>(sqlite3_column_bytes(statement, i));
      switch (sqlite3_column_type(statement, i)) {
        case SQLITE_INTEGER:
          cell.kind = Cell::Kind::kInteger;
          cell.integer = sqlite3_column_int64(statement, i);
          break;
        case SQLITE_FLOAT:
          cell.kind = Cell::Kind::kReal;
          cell.real = sqlite3_column_double(statement, i);
          break;
        case SQLITE_TEXT:
          cell.kind = Cell::Kind::kText;
          // The explicit length keeps zero bytes inside the text.
          cell.text.assign(reinterpret_cast<const char*>(sqlite3_column_text(statement, i)), bytes);
          break;
        case SQLITE_BLOB:
          cell.kind = Cell::Kind::kBlob;
          cell.text.assign(static_cast<const char*>(sqlite3_column_blob(statement, i)), bytes);
          break;
        // A NULL leaves the cell as constructed.
        default:
          break;
      }
      row.push_back(std::move(cell));
    }
    rows.push_back(std::move(row));
  });
  return rows;
}

std::string BackupFile::Text(const std::string& sql) const {
  std::string out = "<no row>";
  Each(sql, [&out](sqlite3_stmt* statement) {
    const unsigned char* text = sqlite3_column_text(statement, 0);
    // Copied here because the pointer is valid only until the next step.
    out = text != nullptr ? reinterpret_cast<const char*>(text) : "<null>";
  });
  return out;
}

// `type` goes into the SQL unescaped, so it must be a plain word.
std::map<std::string, std::string> BackupFile::Objects(const std::string& type) const {
  std::map<std::string, std::string> objects;
  for (const auto& row : Rows("SELECT name, sql FROM sqlite_master WHERE type='" + type + "'")) {
    objects[row[0].text] = row[1].text;
  }
  return objects;
}

}  // namespace brixa::testing
