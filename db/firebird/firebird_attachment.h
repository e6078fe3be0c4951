// The handles of one Firebird connection, each owned by an object: the
// attachment (detached when the last statement or session that shares it
// is gone), transactions (rolled back unless committed) and BLOBs read or
// written segment by segment.
#ifndef BRIXA_DB_FIREBIRD_FIREBIRD_ATTACHMENT_H_
#define BRIXA_DB_FIREBIRD_FIREBIRD_ATTACHMENT_H_

#include <ibase.h>

#include <memory>
#include <string>
#include <string_view>

#include "db/firebird/firebird_api.h"

namespace brixa {

// How a transaction reads and writes.
enum class FirebirdTransactionMode {
  kWrite,     // read committed, read-write, waits a bounded time for locks
  kRead,      // read committed, read-only
  kSnapshot,  // concurrency (one consistent state), read-only
};

class FirebirdAttachment {
 public:
  // Attaches to `database` (see FirebirdDatabaseString) with the database
  // parameter buffer `dpb`. Throws DatabaseError naming the database.
  FirebirdAttachment(std::shared_ptr<const FirebirdApi> api, const std::string& database,
                     const std::string& dpb, unsigned short dialect);
  ~FirebirdAttachment();
  FirebirdAttachment(const FirebirdAttachment&) = delete;
  FirebirdAttachment& operator=(const FirebirdAttachment&) = delete;

  const FirebirdApi& api() const { return *api_; }
  isc_db_handle* handle() { return &handle_; }
  unsigned short dialect() const { return dialect_; }

  // The read snapshot's transaction while one is open, else nullptr.
  isc_tr_handle* snapshot() { return snapshot_ != 0 ? &snapshot_ : nullptr; }
  // Starts the snapshot transaction (nothing when one is open).
  void BeginSnapshot();
  // Commits it (nothing when none is open).
  void EndSnapshot();

 private:
  std::shared_ptr<const FirebirdApi> api_;
  isc_db_handle handle_ = 0;
  isc_tr_handle snapshot_ = 0;
  unsigned short dialect_;
};

// One transaction of an attachment; rolled back when destroyed uncommitted.
class FirebirdTransaction {
 public:
  FirebirdTransaction(std::shared_ptr<FirebirdAttachment> attachment, FirebirdTransactionMode mode);
  ~FirebirdTransaction();
  FirebirdTransaction(const FirebirdTransaction&) = delete;
  FirebirdTransaction& operator=(const FirebirdTransaction&) = delete;

  isc_tr_handle* handle() { return &handle_; }
  // Commits; throws DatabaseError. A transaction that a statement already
  // ended (its handle is 0) is left alone.
  void Commit();

 private:
  std::shared_ptr<FirebirdAttachment> attachment_;
  isc_tr_handle handle_ = 0;
};

// Replaces `*out` with the whole BLOB `id`, read segment by segment in
// transaction `transaction`. Throws DatabaseError.
void ReadFirebirdBlob(FirebirdAttachment& attachment, isc_tr_handle* transaction,
                      const ISC_QUAD& id, std::string* out);

// Writes `data` into a new BLOB in `transaction` and returns its id.
ISC_QUAD WriteFirebirdBlob(FirebirdAttachment& attachment, isc_tr_handle* transaction,
                           std::string_view data);

}  // namespace brixa

#endif  // BRIXA_DB_FIREBIRD_FIREBIRD_ATTACHMENT_H_
