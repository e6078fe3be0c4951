// The Firebird driver's session: one attachment through the classic ISC
// API, with Firebird's dialect (the catalogue of rdb$relations, table names
// in upper case and double quotes, a read-only concurrency transaction as
// the read snapshot), and the handles of the connection, each owned by an
// object: the attachment (detached when the last statement or session that
// shares it is gone), transactions (rolled back unless committed) and BLOBs
// read or written segment by segment.
//
// Transactions: outside a read snapshot and a write transaction every
// statement runs in a transaction of its own that is committed at once (a
// cursor reads in a read-committed read-only transaction committed when the
// cursor closes; a procedure or a statement with RETURNING opened as a
// cursor commits before its one row is handed out).
// Inside a snapshot every read uses the one read-only concurrency
// transaction until EndReadSnapshot; writes still commit on their own.
// Inside the write transaction (Session::BeginWriteTransaction) every
// statement, read or write, and every BLOB runs in that one read-committed
// read-write transaction, and nothing is committed before
// CommitWriteTransaction. A failed statement is undone alone and the
// transaction stays open: the caller rolls it back.
#ifndef BRIXA_DB_FIREBIRD_FIREBIRD_SESSION_H_
#define BRIXA_DB_FIREBIRD_FIREBIRD_SESSION_H_

#include <ibase.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/backend.h"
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
  isc_db_handle* handle() { return handle_.get(); }
  unsigned short dialect() const { return dialect_; }

  // The read snapshot's transaction while one is open, else nullptr.
  isc_tr_handle* snapshot() { return *snapshot_ != 0 ? snapshot_.get() : nullptr; }
  // Starts the snapshot transaction (nothing when one is open).
  void BeginSnapshot();
  // Commits it (nothing when none is open).
  void EndSnapshot();

  // The write transaction while one is open, else nullptr.
  isc_tr_handle* write() { return *write_ != 0 ? write_.get() : nullptr; }
  // Starts it; throws DatabaseError when it or the snapshot is open, or
  // when the server refuses.
  void BeginWrite();
  // Commits it; throws DatabaseError (rolled back then). None is open
  // afterwards either way.
  void CommitWrite();
  // Rolls it back (nothing when none is open); throws DatabaseError when
  // the server refuses. None is open afterwards.
  void RollbackWrite();

  // The transaction in which a statement reads when none of its own is
  // wanted: the snapshot's, else the write transaction's, else nullptr.
  isc_tr_handle* reading() {
    isc_tr_handle* transaction = snapshot();
    return transaction != nullptr ? transaction : write();
  }

 private:
  std::shared_ptr<const FirebirdApi> api_;
  FirebirdAttachmentHandle handle_;
  FirebirdTransactionHandle snapshot_;  // holds 0 while no snapshot is open
  FirebirdTransactionHandle write_;     // holds 0 while none is open
  unsigned short dialect_;
};

// One transaction of an attachment; rolled back when destroyed uncommitted.
class FirebirdTransaction {
 public:
  FirebirdTransaction(std::shared_ptr<FirebirdAttachment> attachment, FirebirdTransactionMode mode);
  FirebirdTransaction(const FirebirdTransaction&) = delete;
  FirebirdTransaction& operator=(const FirebirdTransaction&) = delete;

  isc_tr_handle* handle() { return handle_.get(); }
  // Commits; throws DatabaseError. A transaction that a statement already
  // ended (its handle is 0) is left alone.
  void Commit();

 private:
  std::shared_ptr<FirebirdAttachment> attachment_;
  FirebirdTransactionHandle handle_;
};

// Replaces `*out` with the whole BLOB `id`, read segment by segment in
// transaction `transaction`. Throws DatabaseError.
void ReadFirebirdBlob(FirebirdAttachment& attachment, isc_tr_handle* transaction,
                      const ISC_QUAD& id, std::string* out);

// Writes `data` into a new BLOB in `transaction` and returns its id.
ISC_QUAD WriteFirebirdBlob(FirebirdAttachment& attachment, isc_tr_handle* transaction,
                           std::string_view data);

// The database string that isc_attach_database receives: "host/port:path"
// ("host:path" when the port is 0) for a server, the plain path when the
// host is empty (the embedded engine opens the file itself).
std::string FirebirdDatabaseString(const std::string& host, int port, const std::string& database);

// The database parameter buffer: user, password, client character set
// (always UTF8: text inside the program is UTF-8), and the role when set.
// Throws DatabaseError for a value longer than 255 bytes.
std::string FirebirdDpb(const std::string& user, const std::string& password,
                        const std::string& role);

class FirebirdSession final : public Session {
 public:
  // Attaches with `settings` (host, port, database, user, password; the
  // properties "RoleName" and "Dialect", names without regard to case).
  // Throws DatabaseError with the server's message.
  static std::unique_ptr<FirebirdSession> Open(std::shared_ptr<const FirebirdApi> api,
                                               const ConnectionSettings& settings);

  // "?".
  std::string Placeholder(int index, const std::string& name) const override;
  std::unique_ptr<Statement> Prepare(const std::string& sql,
                                     const std::vector<std::string>& names) override;
  void ExecuteDirect(const std::string& sql) override;
  // rdb$get_context('SYSTEM', 'DB_NAME') as the server answered it.
  std::string CurrentCatalog() const override { return catalog_; }

  bool SpeaksKind(DatabaseKind kind) const override;
  // rdb$relations, the name in upper case (as unquoted names are kept).
  bool TableExists(const std::string& table) override;
  // Upper case in double quotes.
  std::string QuoteTableName(const std::string& table) const override;
  // BLOB columns by OCTET_LENGTH, a text BLOB's as UTF8 (the connection's
  // character set, in which it arrives) (db/held_back.h).
  std::unique_ptr<Cursor> ReadTableHoldingBack(const std::string& table, size_t limit) override;
  // SUBSTRING(column FROM position FOR length) by the row's ID: characters
  // of a text BLOB, bytes of a binary one.
  std::unique_ptr<ValueReader> ReadHeldBack(const std::string& table, const std::string& column,
                                            const Value& id, int64_t slice_length) override;
  void BeginReadSnapshot() override;
  void EndReadSnapshot() override;

  // Identity columns and the generators of BEFORE INSERT triggers
  // (db/firebird/firebird_numbering.h), by the server's version.
  void ContinueNumbering(const std::string& table, const std::string& id_column) override;
  // One prepared INSERT per table, executed for every row in the write
  // transaction (db/firebird/firebird_table_writer.h).
  std::unique_ptr<TableWriter> WriteTable(const std::string& table,
                                          const std::vector<std::string>& columns) override;

 protected:
  // One read-committed read-write transaction (the lock timeout of every
  // write, see firebird_session.cc); not while the read snapshot is open.
  void StartWriteTransaction() override { attachment_->BeginWrite(); }
  void CommitWrite() override { attachment_->CommitWrite(); }
  void RollbackWrite() override { attachment_->RollbackWrite(); }

 private:
  explicit FirebirdSession(std::shared_ptr<FirebirdAttachment> attachment);

  std::shared_ptr<FirebirdAttachment> attachment_;
  std::string catalog_;
  int major_version_ = 0;  // read when first needed
};

}  // namespace brixa

#endif  // BRIXA_DB_FIREBIRD_FIREBIRD_SESSION_H_
