// The copy of one table with the source read ahead on a thread of its own:
// every row arrives, progress is reported as rows are written, and an error
// on either side ends the copy with that error, the rows before it written.
#include "engine/table_copy.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "db/connection.h"
#include "db/query.h"
#include "schema/create_table.h"
#include "schema/table_definitions.h"
#include "tests/support/sqlite_file.h"
#include "tests/support/temp_dir.h"
#include "util/error.h"

namespace brixa {
namespace {

constexpr int kRows = 10000;

using Progress = std::vector<std::pair<int64_t, bool>>;

class TableCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The source: kRows rows of "foto" in a table of another name, and a view
    // "foto" over it that the cases shape.
    testing::SqliteFile file = testing::OpenSqliteFile(dir_.File("source.sq3"));
    testing::ExecSql(file.get(),
                     "CREATE TABLE rows(ID INTEGER PRIMARY KEY, IDGUID TEXT, BildTyp TEXT, "
                     "Bezeichnung TEXT, Bild BLOB, AendDatum TEXT);"
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                         std::to_string(kRows) +
                         ") INSERT INTO rows SELECT i, CASE WHEN i % 2 = 0 THEN 'guid-' || i END, "
                         "'jpg', printf('%.*c', i % 300, 'n'), randomblob(i % 700), "
                         "'2024-01-02 03:04:05' FROM n;");
    source_.settings().protocol = "sqlite-3";
    source_.settings().database = dir_.File("source.sq3");
    source_.Connect();
    backup_.settings().protocol = "sqlite-3";
    backup_.settings().database = dir_.File("backup.sq3");
    backup_.Connect();
    TQuery create(backup_);
    CreateAppTable(create, *FindTableDefinition("foto"), /*with_indexes=*/false);
    backup_.ExecuteDirect("BEGIN");
  }

  void MakeSourceView(const std::string& select) {
    source_.ExecuteDirect("DROP VIEW IF EXISTS foto");
    source_.ExecuteDirect("CREATE VIEW foto AS " + select);
  }

  // Copies "foto"; the error's text when the copy fails, else "".
  std::string Copy(int64_t* rows) {
    try {
      CopiedTable copied = CopyTable(source_.session(), backup_.session(), "foto",
                                     [this](const std::string& table, int64_t n, bool done) {
                                       EXPECT_EQ(table, "foto");
                                       progress_.emplace_back(n, done);
                                     });
      *rows = copied.rows;
      return "";
    } catch (const Error& error) {
      return error.what();
    }
  }

  int64_t BackupCount(const std::string& where = "1") {
    TQuery query(backup_);
    query.SetSQL("SELECT count(*) FROM foto WHERE " + where);
    query.Open();
    return query.AsInteger(0);
  }

  testing::TempDir dir_;
  TConnection source_;
  TConnection backup_;
  Progress progress_;
};

TEST_F(TableCopyTest, EveryRowArrivesAndProgressFollowsTheWrittenRows) {
  MakeSourceView("SELECT * FROM rows");
  int64_t rows = 0;
  ASSERT_EQ(Copy(&rows), "");
  EXPECT_EQ(rows, kRows);
  EXPECT_EQ(progress_, (Progress{{0, false}, {4096, false}, {8192, false}, {kRows, true}}));
  EXPECT_EQ(BackupCount(), kRows);
  // Values, texts and bytes of every row as the source has them; a NULL
  // IDGUID got a GUID.
  backup_.ExecuteDirect("COMMIT");
  source_.ExecuteDirect("ATTACH '" + dir_.File("backup.sq3") + "' AS b");
  TQuery compare(source_);
  compare.SetSQL(
      "SELECT count(*) FROM rows r JOIN b.foto a ON a.ID = r.ID "
      "WHERE a.BildTyp = r.BildTyp AND a.Bezeichnung = r.Bezeichnung AND a.Bild = r.Bild "
      "AND (r.IDGUID IS NULL OR a.IDGUID = r.IDGUID) AND length(a.IDGUID) > 0 "
      "AND a.AendDatum = r.AendDatum");
  compare.Open();
  EXPECT_EQ(compare.AsInteger(0), kRows);
}

TEST_F(TableCopyTest, AnErrorEndsTheCopyWithTheRowsBeforeItWritten) {
  struct Case {
    const char* name;
    const char* view;  // row 4500 fails
    const char* error;
  };
  const Case cases[] = {
      // json() of a text that is no JSON fails while the row is read.
      {"reading fails",
       "SELECT ID, IDGUID, CASE WHEN ID = 4500 THEN json('{') ELSE BildTyp END AS BildTyp, "
       "Bezeichnung, Bild, AendDatum FROM rows",
       "malformed JSON"},
      // A NULL for a NOT NULL column fails as the row is written.
      {"writing fails",
       "SELECT ID, IDGUID, CASE WHEN ID <> 4500 THEN BildTyp END AS BildTyp, "
       "Bezeichnung, Bild, AendDatum FROM rows",
       "NOT NULL constraint failed: foto.BildTyp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    progress_.clear();
    MakeSourceView(c.view);
    int64_t rows = -1;
    const std::string error = Copy(&rows);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(rows, -1);
    EXPECT_EQ(progress_, (Progress{{0, false}, {4096, false}}));
    EXPECT_EQ(BackupCount(), 4499);
    EXPECT_EQ(BackupCount("ID >= 4500"), 0);
    // The source connection is free again: the reader has ended.
    TQuery after(source_);
    after.SetSQL("SELECT count(*) FROM rows");
    after.Open();
    EXPECT_EQ(after.AsInteger(0), kRows);
    backup_.ExecuteDirect("DELETE FROM foto");
  }
}

}  // namespace
}  // namespace brixa
