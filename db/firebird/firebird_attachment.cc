/*
 * Opens and ends Firebird attachments and transactions, and moves BLOB contents in pieces of at
 * most 32768 bytes. A handle of 0 means that nothing is open, and the destructors and guards test
 * for it before they call the library. Errors go through CheckFirebird, which throws, while
 * destructors ignore the status. A transaction object shares its attachment, so the connection
 * stays up until the transaction has ended; the BLOB functions borrow both and need them open
 * throughout.
 */
#include "db/firebird/firebird_attachment.h"

#include <algorithm>
#include <iterator>

#include "db/firebird/firebird_error.h"
#include "util/error.h"

namespace brixa {

namespace {

// How long a write waits for a row that another transaction holds before it
// fails, in seconds: a scheduled run must not hang on a forgotten lock.
constexpr unsigned char kLockTimeoutSeconds = 60;

// Transaction parameter buffers, one per FirebirdTransactionMode.
const char kWriteTpb[] = {isc_tpb_version3, isc_tpb_write,       isc_tpb_read_committed,
                          isc_tpb_rec_version, isc_tpb_wait,     isc_tpb_lock_timeout,
                          4, static_cast<char>(kLockTimeoutSeconds), 0, 0, 0};
// With isc_tpb_rec_version a reader takes the latest committed version of a row that another
// transaction is changing, so it has no need to wait.
const char kReadTpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                         isc_tpb_rec_version, isc_tpb_nowait};
// Concurrency isolation keeps the view of the data as it was at the start, whatever others commit
// later.
const char kSnapshotTpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_concurrency,
                             isc_tpb_nowait};

// Segments are at most 64 KB - 1; reads and writes move 32 KB at a time.
constexpr unsigned short kSegmentSize = 32768;

void StartTransaction(FirebirdAttachment& attachment, FirebirdTransactionMode mode,
                      isc_tr_handle* handle) {
  const char* tpb = kReadTpb;
  // The length is taken from the array, since sizeof tpb would give the size of a pointer. The
  // buffers hold no terminator, and the write one contains zero bytes: its timeout is the
  // four-byte little-endian number 60, 0, 0, 0, which is 60.
  short length = sizeof kReadTpb;
  if (mode == FirebirdTransactionMode::kWrite) {
    tpb = kWriteTpb;
    length = sizeof kWriteTpb;
  } else if (mode == FirebirdTransactionMode::kSnapshot) {
    tpb = kSnapshotTpb;
    length = sizeof kSnapshotTpb;
  }
  FirebirdStatus status;
  attachment.api().start_transaction(status, handle, 1, attachment.handle(), length, tpb);
  CheckFirebird(attachment.api(), status, "cannot start a transaction");
}

// Closes a BLOB handle unless it was closed already.
class BlobHandle {
 public:
  explicit BlobHandle(const FirebirdApi& api) : api_(api) {}
  ~BlobHandle() {
    // Still open here means that an exception left before Close finished; cancelling then discards
    // a BLOB that was only partly written.
    if (handle_ != 0) {
      FirebirdStatus status;
      api_.cancel_blob(status, &handle_);
    }
  }
  BlobHandle(const BlobHandle&) = delete;
  BlobHandle& operator=(const BlobHandle&) = delete;

  isc_blob_handle* get() { return &handle_; }
  void Close() {
    FirebirdStatus status;
    api_.close_blob(status, &handle_);
    // When this throws, the handle has not been cleared by this class, so the destructor can still
    // cancel the BLOB.
    CheckFirebird(api_, status, "cannot close a BLOB");
    handle_ = 0;
  }

 private:
  const FirebirdApi& api_;
  isc_blob_handle handle_ = 0;
};

}  // namespace

FirebirdAttachment::FirebirdAttachment(std::shared_ptr<const FirebirdApi> api,
                                       const std::string& database, const std::string& dpb,
                                       unsigned short dialect)
    : api_(std::move(api)), dialect_(dialect) {
  FirebirdStatus status;
  isc_db_handle handle = 0;
  // A name length of 0 tells the client that the name ends at its NUL. The parameter buffer's size
  // is passed as a short, so it must not exceed 32767 bytes.
  api_->attach_database(status, 0, database.c_str(), &handle, static_cast<short>(dpb.size()),
                        dpb.data());
  CheckFirebird(*api_, status, "cannot connect to Firebird database " + database);
  handle_ = handle;
}

FirebirdAttachment::~FirebirdAttachment() {
  FirebirdStatus status;
  // The snapshot ends first because Firebird refuses to detach while a transaction is active.
  if (snapshot_ != 0) api_->commit_transaction(status, &snapshot_);
  if (handle_ != 0) api_->detach_database(status, &handle_);
}

void FirebirdAttachment::BeginSnapshot() {
  if (snapshot_ != 0) return;
  StartTransaction(*this, FirebirdTransactionMode::kSnapshot, &snapshot_);
}

void FirebirdAttachment::EndSnapshot() {
  if (snapshot_ == 0) return;
  FirebirdStatus status;
  api_->commit_transaction(status, &snapshot_);
  if (FirebirdFailed(status)) {
    // The text is built before the rollback, which overwrites the same status vector.
    const std::string message = FirebirdErrorMessage(*api_, status, "cannot end the read snapshot");
    api_->rollback_transaction(status, &snapshot_);
    // Cleared even if the rollback failed too, so that BeginSnapshot can start afresh and the
    // destructor does not commit a dead handle.
    snapshot_ = 0;
    throw DatabaseError(message);
  }
  snapshot_ = 0;
}

FirebirdTransaction::FirebirdTransaction(std::shared_ptr<FirebirdAttachment> attachment,
                                         FirebirdTransactionMode mode)
    : attachment_(std::move(attachment)) {
  StartTransaction(*attachment_, mode, &handle_);
}

FirebirdTransaction::~FirebirdTransaction() {
  if (handle_ != 0) {
    FirebirdStatus status;
    attachment_->api().rollback_transaction(status, &handle_);
  }
}

void FirebirdTransaction::Commit() {
  if (handle_ == 0) return;
  FirebirdStatus status;
  attachment_->api().commit_transaction(status, &handle_);
  // On failure the handle is kept, and the destructor then rolls the transaction back.
  CheckFirebird(attachment_->api(), status, "cannot commit");
  handle_ = 0;
}

void ReadFirebirdBlob(FirebirdAttachment& attachment, isc_tr_handle* transaction,
                      const ISC_QUAD& id, std::string* out) {
  const FirebirdApi& api = attachment.api();
  BlobHandle blob(api);
  ISC_QUAD blob_id = id;
  FirebirdStatus status;
  api.open_blob2(status, attachment.handle(), transaction, blob.get(), &blob_id, 0, nullptr);
  CheckFirebird(api, status, "cannot open a BLOB");
  out->clear();
  for (;;) {
    const size_t used = out->size();
    // The string grows by a full piece, the library writes straight into it, and the resize after
    // the call trims it to the bytes received. A segment of 40000 bytes arrives as 32768 with
    // isc_segment, then 7232 with 0.
    out->resize(used + kSegmentSize);
    unsigned short got = 0;
    const ISC_STATUS result =
        api.get_segment(status, blob.get(), &got, kSegmentSize, out->data() + used);
    out->resize(used + got);
    // isc_segment: the segment goes on in the next call.
    if (result == 0 || result == isc_segment) continue;
    // The end of the BLOB is also reported through a nonzero status, so it has to be recognised
    // before CheckFirebird, which would throw.
    if (result == isc_segstr_eof) break;
    CheckFirebird(api, status, "cannot read a BLOB");
    break;
  }
  blob.Close();
}

ISC_QUAD WriteFirebirdBlob(FirebirdAttachment& attachment, isc_tr_handle* transaction,
                           std::string_view data) {
  const FirebirdApi& api = attachment.api();
  BlobHandle blob(api);
  ISC_QUAD id{};
  FirebirdStatus status;
  api.create_blob2(status, attachment.handle(), transaction, blob.get(), &id, 0, nullptr);
  CheckFirebird(api, status, "cannot create a BLOB");
  while (!data.empty()) {
    // The cap keeps the length within an unsigned short. For 70000 bytes the pieces are 32768,
    // 32768 and 4464; empty data skips the loop and gives an empty BLOB.
    const size_t piece = std::min<size_t>(data.size(), kSegmentSize);
    api.put_segment(status, blob.get(), static_cast<unsigned short>(piece), data.data());
    CheckFirebird(api, status, "cannot write a BLOB");
    data.remove_prefix(piece);
  }
  // Must precede the return: the guard's destructor would otherwise cancel the BLOB and leave the
  // id naming nothing.
  blob.Close();
  return id;
}

}  // namespace brixa
