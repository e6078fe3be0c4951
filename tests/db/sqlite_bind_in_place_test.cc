// Values bound in place: SQLite reads them where they lie for one run of the
// statement, and forgets them afterwards, so that a later run never reads
// memory its caller has reused or freed. Also the owned values of an edited
// row, which hand their text over on a move and may borrow it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/owned_value.h"
#include "db/shared_library.h"
#include "db/sqlite/sqlite_backend.h"
#include "tests/support/temp_dir.h"
#include "util/error.h"

namespace brixa {
namespace {

class SqliteBindInPlaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_ = MakeSqliteBackend("sqlite-3");
    ConnectionSettings settings;
    settings.protocol = "sqlite-3";
    settings.database = dir_.File("bind.sq3");
    session_ = backend_->Connect(settings, SharedLibrary::Load(backend_->DefaultLibraries()));
    session_->ExecuteDirect("CREATE TABLE t (n INTEGER, v)");
    insert_ = session_->Prepare("INSERT INTO t (n, v) VALUES (:n, :v)", {"n", "v"});
  }

  // The rows as "n:typeof:value", in insertion order.
  std::vector<std::string> Rows() {
    std::unique_ptr<Statement> select =
        session_->Prepare("SELECT n, typeof(v), CAST(v AS TEXT) FROM t ORDER BY rowid", {});
    std::unique_ptr<Cursor> rows = select->Open();
    std::vector<std::string> result;
    while (rows->Fetch()) {
      Value text = rows->Get(2);
      result.push_back(std::to_string(rows->Get(0).integer) + ":" +
                       std::string(rows->Get(1).text) + ":" + std::string(text.text));
    }
    return result;
  }

  testing::TempDir dir_;
  std::unique_ptr<Backend> backend_;
  std::unique_ptr<Session> session_;
  std::unique_ptr<Statement> insert_;
};

TEST_F(SqliteBindInPlaceTest, ValuesAreStoredAndForgottenAfterTheRun) {
  struct Case {
    Value::Kind kind;
    const char* type;
  };
  const Case kCases[] = {{Value::Kind::kText, "text"},
                         {Value::Kind::kBytes, "blob"},
                         {Value::Kind::kDecimal, "text"}};
  std::vector<std::string> expected;
  int n = 0;
  for (const Case& c : kCases) {
    std::string buffer = "value " + std::to_string(n) + std::string(100, 'x');
    Value value = Value::Text(buffer);
    value.kind = c.kind;
    insert_->Bind(0, Value::Integer(n));
    insert_->BindInPlace(1, value);
    EXPECT_EQ(insert_->Execute(), 1);
    expected.push_back(std::to_string(n) + ":" + c.type + ":" + buffer);
    // The caller's memory is reused: the next run must not read it.
    buffer.assign(buffer.size(), '?');
    insert_->Bind(0, Value::Integer(n + 100));
    EXPECT_EQ(insert_->Execute(), 1);
    expected.push_back(std::to_string(n + 100) + ":null:");
    ++n;
  }
  EXPECT_EQ(Rows(), expected);
}

TEST_F(SqliteBindInPlaceTest, ACopyBoundAfterwardsIsKeptForLaterRuns) {
  std::string buffer = "in place";
  insert_->Bind(0, Value::Integer(1));
  insert_->BindInPlace(1, Value::Text(buffer));
  insert_->Bind(1, Value::Text(std::string("copied")));
  buffer = "changed";
  EXPECT_EQ(insert_->Execute(), 1);
  EXPECT_EQ(insert_->Execute(), 1);
  // Numbers bound in place hold no pointer and stay like any binding.
  insert_->BindInPlace(1, Value::Integer(7));
  EXPECT_EQ(insert_->Execute(), 1);
  EXPECT_EQ(insert_->Execute(), 1);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1:text:copied", "1:text:copied", "1:integer:7",
                                              "1:integer:7"}));
}

TEST(OwnedValueTest, MovingKeepsTheTextAndEmptiesTheSource) {
  // Short texts live inside the string object, long ones outside it.
  for (const std::string& text : {std::string("short"), std::string(1000, 'L')}) {
    for (Value value : {Value::Text(text), Value::Bytes(text), Value::Decimal(text)}) {
      OwnedValue source(value);
      OwnedValue moved(std::move(source));
      EXPECT_EQ(moved.value().kind, value.kind);
      EXPECT_EQ(moved.value().text, text);
      EXPECT_TRUE(source.value().is_null());  // NOLINT(bugprone-use-after-move)
      OwnedValue assigned(Value::Integer(1));
      assigned = std::move(moved);
      EXPECT_EQ(assigned.value().text, text);
      // The view is the object's own memory, not the memory it moved from.
      OwnedValue copy(assigned);
      EXPECT_NE(copy.value().text.data(), assigned.value().text.data());
      EXPECT_EQ(copy.value().text, text);
    }
  }
}

TEST(OwnedValueTest, ABorrowedValueRefersToItsTextUntilCopied) {
  const std::string text(1000, 'B');
  OwnedValue borrowed = OwnedValue::Borrow(Value::Bytes(text));
  OwnedValue moved(std::move(borrowed));
  EXPECT_EQ(moved.value().text.data(), text.data());
  OwnedValue copy(moved);
  EXPECT_NE(copy.value().text.data(), text.data());
  EXPECT_EQ(copy.value().text, text);
  // A copy owns its text: moving the copy keeps it owned, not borrowed.
  OwnedValue moved_copy(std::move(copy));
  EXPECT_NE(moved_copy.value().text.data(), text.data());
  EXPECT_EQ(moved_copy.value().text, text);
}

TEST_F(SqliteBindInPlaceTest, AFailedRunNamesTheConstraintItBroke) {
  session_->ExecuteDirect("CREATE TABLE strict_t (n, v TEXT NOT NULL)");
  std::unique_ptr<Statement> insert =
      session_->Prepare("INSERT INTO strict_t (n, v) VALUES (:n, :v)", {"n", "v"});
  // A value bound in place is forgotten after the run, failed or not.
  std::string buffer = "in place";
  insert->BindInPlace(0, Value::Text(buffer));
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
