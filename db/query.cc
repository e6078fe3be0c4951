/*
 * Keeps a statement, its cursor and the row being edited in step on one connection. Changing the
 * text drops the prepared statement; the next Open or ExecSQL prepares it again. Open fetches one
 * row ahead, so the end is known before the caller reads. Append or Edit starts a row editor,
 * SetValue fills it, and Post turns it into a one-row batch for the table's writer. The first Post
 * drains the cursor, after which no result row can be read or edited until the next Open.
 */
#include "db/query.h"

#include <optional>

#include "db/connection.h"
#include "db/named_params.h"
#include "db/owned_value.h"
#include "db/row_batch.h"
#include "db/table_writer.h"
#include "util/ascii.h"
#include "util/error.h"

namespace brixa {

// The row being appended or edited: the values set so far, per result
// column, and for an edited row the value of its "ID".
class TQuery::RowEditor {
 public:
  RowEditor(size_t column_count, std::optional<OwnedValue> key)
      : values(column_count), key(std::move(key)) {}
  bool editing() const { return key.has_value(); }

  // An unset entry and a set NULL differ: the first reaches the batch as nothing, the second as a
  // NULL value.
  std::vector<std::optional<OwnedValue>> values;  // per result column
  std::optional<OwnedValue> key;
};

TQuery::TQuery(TConnection& connection) : connection_(&connection) { connection.Attach(this); }

TQuery::~TQuery() {
  ReleaseStatement();
  if (connection_ != nullptr) connection_->Detach(this);
}

void TQuery::SetSQL(const std::string& text) {
  ReleaseStatement();
  lines_.assign(1, text);
}

void TQuery::ClearSQL() {
  ReleaseStatement();
  lines_.clear();
}

void TQuery::AddSQL(const std::string& line) {
  ReleaseStatement();
  lines_.push_back(line);
}

std::string TQuery::StatementText() const {
  std::string text;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines_[i];
  }
  return text;
}

// Closes the result because Post makes the writer once per opened result and would otherwise go on
// writing to the old table.
void TQuery::SetTable(const std::string& table) {
  Close();
  table_ = table;
}

// Replaces the text of a name already listed, ASCII case ignored. Prepare binds the new text at
// the next run.
void TQuery::SetParam(const std::string& name, const std::string& text) {
  for (auto& entry : params_) {
    if (AsciiEqualIgnoreCase(entry.first, name)) {
      entry.second = text;
      return;
    }
  }
  params_.emplace_back(name, text);
}

void TQuery::Prepare() {
  if (connection_ == nullptr) throw DatabaseError("the query has no connection");
  Session& session = connection_->session();
  if (statement_ == nullptr) {
    RewrittenStatement rewritten = RewriteNamedParams(
        StatementText(),
        [&session](int index, const std::string& name) { return session.Placeholder(index, name); });
    statement_ = session.Prepare(rewritten.sql, rewritten.names);
    statement_names_ = std::move(rewritten.names);
  }
  // A parameter without a value is NULL.
  for (size_t i = 0; i < statement_names_.size(); ++i) {
    Value value = Value::Null();
    for (const auto& [name, text] : params_) {
      if (AsciiEqualIgnoreCase(name, statement_names_[i])) {
        value = Value::Text(text);
        break;
      }
    }
    // Binding happens at every run, also for a reused statement, so no value of an earlier run
    // stays behind.
    statement_->Bind(static_cast<int>(i), value);
  }
}

void TQuery::Open() {
  Close();
  Prepare();
  cursor_ = statement_->Open();
  columns_ = cursor_->Columns();
  // With three rows, eof_ turns true at the third Next, while empty_ keeps what this first fetch
  // found.
  eof_ = !cursor_->Fetch();
  empty_ = eof_;
}

void TQuery::ExecSQL() {
  Close();
  Prepare();
  statement_->Execute();
}

void TQuery::Close() {
  editor_.reset();
  spare_editor_.reset();
  writer_.reset();
  posted_.reset();
  cursor_.reset();
  columns_.clear();
  columns_open_ = false;
  empty_ = true;
  eof_ = true;
}

void TQuery::ReleaseStatement() {
  Close();
  statement_.reset();
  statement_names_.clear();
}

// Discards the rows not yet read. Later Posts on the same result return at once, and columns_open_
// keeps Active true without a cursor.
void TQuery::FinishResult() {
  if (cursor_ == nullptr) return;
  if (!eof_) {
    while (cursor_->Fetch()) {
    }
  }
  cursor_.reset();
  columns_open_ = true;
  eof_ = true;
}

void TQuery::Next() {
  if (eof_) return;
  if (cursor_ == nullptr) {
    eof_ = true;
    return;
  }
  editor_.reset();
  eof_ = !cursor_->Fetch();
}

int TQuery::FindField(std::string_view name) const { return FindColumn(columns_, name); }

int TQuery::FieldIndex(std::string_view name) const {
  const int index = FindField(name);
  if (index < 0) throw DatabaseError("no column \"" + std::string(name) + "\" in the result");
  return index;
}

// Looks in the edited row first. When appending, an unset column reads as NULL, even if the table
// will store a default; when editing, it falls through to the cursor's current row.
Value TQuery::GetValue(int index) const {
  if (index < 0 || index >= FieldCount()) {
    throw DatabaseError("no column number " + std::to_string(index) + " in the result");
  }
  if (editor_ != nullptr) {
    const auto& set = editor_->values[static_cast<size_t>(index)];
    if (set) return set->value();
    if (!editor_->editing()) return Value::Null();
  }
  if (eof_ || cursor_ == nullptr) throw DatabaseError("no current row");
  return cursor_->Get(index);
}

std::string TQuery::AsText(int index) const { return ValueAsText(GetValue(index)); }
int64_t TQuery::AsInteger(int index) const { return ValueAsInteger(GetValue(index)); }
double TQuery::AsFloat(int index) const { return ValueAsFloat(GetValue(index)); }

void TQuery::Append() {
  if (!Active()) throw DatabaseError("cannot append: the query is not open");
  if (table_.empty()) throw DatabaseError("cannot append: no table to write rows into");
  // The spare has no key and the right number of columns, since only appended rows are kept and
  // Close drops it along with columns_.
  if (spare_editor_ != nullptr) {
    editor_ = std::move(spare_editor_);
    for (std::optional<OwnedValue>& value : editor_->values) value.reset();
    return;
  }
  editor_ = std::make_unique<RowEditor>(columns_.size(), std::nullopt);
}

void TQuery::Edit() {
  if (!Active() || eof_ || cursor_ == nullptr) throw DatabaseError("cannot edit: no current row");
  if (table_.empty()) throw DatabaseError("cannot edit: no table to write rows into");
  const int id = FindField("ID");
  if (id < 0) throw DatabaseError("cannot edit: the result has no ID column");
  // Taken now because Post ends the cursor before the writer needs the key. It stays the old ID
  // even if SetValue changes that column.
  OwnedValue key(cursor_->Get(id));
  if (key.value().is_null()) throw DatabaseError("cannot edit: the row's ID is NULL");
  editor_ = std::make_unique<RowEditor>(columns_.size(), std::move(key));
}

std::optional<OwnedValue>& TQuery::EditedValue(int index) {
  if (editor_ == nullptr) throw DatabaseError("cannot set a value: no row is being edited");
  if (index < 0 || index >= FieldCount()) {
    throw DatabaseError("no column number " + std::to_string(index) + " in the result");
  }
  return editor_->values[static_cast<size_t>(index)];
}

void TQuery::SetValue(int index, const Value& value) { EditedValue(index).emplace(value); }

void TQuery::Post() {
  if (editor_ == nullptr) throw DatabaseError("cannot post: no row is being edited");
  // Moved out first, so a Post that throws leaves no row being edited.
  std::unique_ptr<RowEditor> editor = std::move(editor_);
  FinishResult();
  if (writer_ == nullptr) {
    std::vector<std::string> names;
    for (const ColumnInfo& column : columns_) names.push_back(column.name);
    writer_ = connection_->session().WriteTable(table_, names);
    posted_ = std::make_unique<RowBatch>();
  }
  // The row as a batch of one, each set value in the form the writer
  // stores it in.
  const std::shared_ptr<const StoredForms> forms = writer_->Forms();
  posted_->Clear();
  std::string storage;
  for (size_t slot = 0; slot < editor->values.size(); ++slot) {
    if (!editor->values[slot]) {
      // The empty slot holds the column's place: of three columns with only the second set, the
      // row is nothing, value, nothing.
      posted_->AddNothing();
      continue;
    }
    Value value = editor->values[slot]->value();
    // One storage serves all slots, as Add copies a text before the next Apply can reuse the
    // buffer.
    forms->Apply(slot, &value, &storage);
    posted_->Add(value);
  }
  posted_->EndRow();
  if (editor->editing()) {
    writer_->Update(*posted_, 0, editor->key->value());
  } else {
    writer_->Insert(*posted_, 0);
    spare_editor_ = std::move(editor);
  }
  // A posted row is stored, whatever way the writer sends rows.
  writer_->Finish();
}

// The cursor does not move, so a current result row reads with its own values again.
void TQuery::Cancel() { editor_.reset(); }

}  // namespace brixa
