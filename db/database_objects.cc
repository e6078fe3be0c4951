/*
 * Owns the source and backup connections, each with one query built on it, in a single global
 * struct. Startup must run before the accessors are used, since they throw DatabaseError while
 * their object is absent. References taken from the accessors dangle after shutdown, though a
 * later startup can build a fresh set.
 */
#include "db/database_objects.h"

#include <memory>

#include "db/connection.h"
#include "db/query.h"
#include "util/error.h"

namespace brixa {

namespace {

struct DatabaseObjects {
  std::unique_ptr<TConnection> source_connection;
  std::unique_ptr<TConnection> backup_connection;
  std::unique_ptr<TQuery> source_query;
  std::unique_ptr<TQuery> backup_query;
};

DatabaseObjects g_objects;

std::unique_ptr<TConnection> NewConnection() {
  auto connection = std::make_unique<TConnection>();
  connection->settings().client_codepage = "UTF8";
  connection->settings().library_location.clear();
  return connection;
}

template <typename T>
T& Existing(const std::unique_ptr<T>& object) {
  if (object == nullptr) throw DatabaseError("the database objects are not started");
  return *object;
}

}  // namespace

std::string DbConnectionString;

void StartupDatabaseObjects() {
  // The source connection stands for the whole set, so a repeated call keeps the existing objects
  // and their settings.
  if (g_objects.source_connection != nullptr) return;
  g_objects.source_connection = NewConnection();
  g_objects.backup_connection = NewConnection();
  g_objects.source_query = std::make_unique<TQuery>(*g_objects.source_connection);
  g_objects.backup_query = std::make_unique<TQuery>(*g_objects.backup_connection);
}

void ShutdownDatabaseObjects() {
  // The queries were constructed on the connections, so they are destroyed while those still
  // exist.
  g_objects.source_query.reset();
  g_objects.backup_query.reset();
  if (g_objects.source_connection != nullptr) g_objects.source_connection->Disconnect();
  g_objects.source_connection.reset();
  if (g_objects.backup_connection != nullptr) g_objects.backup_connection->Disconnect();
  g_objects.backup_connection.reset();
  // This string lives outside g_objects and would otherwise carry over into the next startup.
  DbConnectionString.clear();
}

TConnection& SourceConnection() { return Existing(g_objects.source_connection); }
TConnection& BackupConnection() { return Existing(g_objects.backup_connection); }
TQuery& SourceQuery() { return Existing(g_objects.source_query); }
TQuery& BackupQuery() { return Existing(g_objects.backup_query); }

}  // namespace brixa
