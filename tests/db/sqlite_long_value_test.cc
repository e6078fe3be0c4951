// Values longer than SQLite's int lengths reach: a statement refuses them
// instead of binding them cut short. The values are views over a mapping of
// zero pages that is reserved, not filled, so the test needs no memory.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "db/shared_library.h"
#include "db/sqlite/sqlite_backend.h"
#include "tests/support/temp_dir.h"
#include "util/error.h"

namespace brixa {
namespace {

// A read-only mapping of `size` zero bytes.
class ZeroPages {
 public:
  explicit ZeroPages(size_t size) : size_(size) {
    void* at = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    data_ = at == MAP_FAILED ? nullptr : static_cast<const char*>(at);
  }
  ~ZeroPages() {
    if (data_ != nullptr) munmap(const_cast<char*>(data_), size_);
  }
  ZeroPages(const ZeroPages&) = delete;
  ZeroPages& operator=(const ZeroPages&) = delete;

  std::string_view view() const { return std::string_view(data_, size_); }
  bool ok() const { return data_ != nullptr; }

 private:
  size_t size_;
  const char* data_ = nullptr;
};

TEST(SqliteLongValueTest, ValuesBeyondIntLengthsAreRefusedNotCut) {
  testing::TempDir dir;
  std::unique_ptr<Backend> backend = MakeSqliteBackend("sqlite-3");
  ConnectionSettings settings;
  settings.protocol = "sqlite-3";
  settings.database = dir.File("long.sq3");
  std::unique_ptr<Session> session =
      backend->Connect(settings, SharedLibrary::Load(backend->DefaultLibraries()));
  session->ExecuteDirect("CREATE TABLE t (v BLOB)");
  std::unique_ptr<Statement> insert = session->Prepare(
      "INSERT INTO t (v) VALUES (" + session->Placeholder(0, "v") + ")", {"v"});

  // 2^32 + 3 bytes would be bound as 3 bytes, 2^31 + 1 as a negative length.
  const size_t kSizes[] = {(size_t{1} << 32) + 3, (size_t{1} << 31) + 1};
  for (size_t size : kSizes) {
    ZeroPages pages(size);
    ASSERT_TRUE(pages.ok()) << "cannot map " << size << " bytes";
    const Value kValues[] = {Value::Bytes(pages.view()), Value::Text(pages.view()),
                             Value::Decimal(pages.view())};
    for (const Value& value : kValues) {
      EXPECT_THROW(insert->Bind(0, value), DatabaseError) << size << " bytes";
    }
  }
  // The statement still takes ordinary values afterwards.
  insert->Bind(0, Value::Bytes(std::string_view("abc", 3)));
  EXPECT_EQ(insert->Execute(), 1);
  std::unique_ptr<Statement> count = session->Prepare("SELECT length(v) FROM t", {});
  std::unique_ptr<Cursor> rows = count->Open();
  ASSERT_TRUE(rows->Fetch());
  EXPECT_EQ(rows->Get(0).integer, 3);
  EXPECT_FALSE(rows->Fetch());
}

}  // namespace
}  // namespace brixa
