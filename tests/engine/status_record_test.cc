// The status record in a source database (here a SQLite file with the
// application's `param` table): created, updated in place, its messages as
// ValMemo text, and a source without `param`.
#include "engine/status_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/connection.h"
#include "db/date_time.h"
#include "db/query.h"
#include "schema/create_table.h"
#include "schema/table_definitions.h"
#include "tests/support/temp_dir.h"

namespace brixa {
namespace {

struct StatusRow {
  int64_t id = 0;
  std::string name;
  int64_t code = 0;
  bool memo_null = true;
  std::string memo;
  double when = 0;
};

class StatusRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source_.settings().protocol = "sqlite-3";
    source_.settings().database = dir_.File("source.sq3");
    source_.Connect();
  }

  void CreateParamTable() {
    TQuery query(source_);
    CreateAppTable(query, *FindTableDefinition("param"), /*with_indexes=*/false);
  }

  // The rows of `param` with ParNr 8, in ID order.
  std::vector<StatusRow> StatusRows() {
    TQuery query(source_);
    query.SetSQL("SELECT ID, ParName, ValInt, ValMemo, ValFloat FROM param WHERE ParNr=8 ORDER BY ID");
    query.Open();
    std::vector<StatusRow> rows;
    for (; !query.Eof(); query.Next()) {
      StatusRow row;
      row.id = query.AsInteger(0);
      row.name = query.AsText(1);
      row.code = query.AsInteger(2);
      row.memo_null = query.IsNull(3);
      row.memo = query.AsText(3);
      row.when = query.AsFloat(4);
      rows.push_back(row);
    }
    return rows;
  }

  testing::TempDir dir_;
  TConnection source_;
};

TEST_F(StatusRecordTest, ANewRecordHoldsTheCodeTheLinesAndTheTime) {
  CreateParamTable();
  const std::vector<std::string> lines = {"Error: wrong database version!",
                                          " Check the connection."};
  const double before = NowDayNumber();
  WriteBackupStatus(source_, dkSQLite, 3, &lines);
  const double after = NowDayNumber();

  const std::vector<StatusRow> rows = StatusRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "BrixaBackup");
  EXPECT_EQ(rows[0].code, 3);
  EXPECT_FALSE(rows[0].memo_null);
  EXPECT_EQ(rows[0].memo, "Error: wrong database version!\n Check the connection.\n");
  // Day numbers of the same second or so; the file keeps the double as is.
  EXPECT_GE(rows[0].when, before - 1e-6);
  EXPECT_LE(rows[0].when, after + 1e-6);
}

TEST_F(StatusRecordTest, AnEarlierRecordIsUpdatedInPlaceAndLosesItsLines) {
  CreateParamTable();
  source_.ExecuteDirect(
      "INSERT INTO param (ID, ParNr, ParName, ValInt, ValMemo) VALUES (40, 8, 'Kept', 1, 'old')");
  source_.ExecuteDirect(
      "INSERT INTO param (ID, ParNr, ParName, ValInt, ValMemo) VALUES (41, 8, 'Second', 5, 'x')");

  WriteBackupStatus(source_, dkSQLite, 2, nullptr);

  const std::vector<StatusRow> rows = StatusRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, 40);
  EXPECT_EQ(rows[0].name, "Kept");
  EXPECT_EQ(rows[0].code, 2);
  EXPECT_TRUE(rows[0].memo_null);
  // Only the first record of the result is written.
  EXPECT_EQ(rows[1].id, 41);
  EXPECT_EQ(rows[1].code, 5);
  EXPECT_EQ(rows[1].memo, "x");
}

TEST_F(StatusRecordTest, ASourceWithoutParamIsReportedAndLeftAlone) {
  ::testing::internal::CaptureStdout();
  EXPECT_NO_THROW(WriteBackupStatus(source_, dkSQLite, 1, nullptr));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Error: cannot find table \"param\" (SQL-Server)!\n");
}

}  // namespace
}  // namespace brixa
