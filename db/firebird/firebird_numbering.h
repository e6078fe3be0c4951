// How Firebird numbers a table's IDs, and setting that numbering past the
// IDs a restore wrote (Session::ContinueNumbering). Two things number a
// column: an identity column's own generator, and the generators that the
// table's active BEFORE INSERT triggers use, found through the triggers'
// dependencies in rdb$dependencies (a trigger's text is never read).
//
// A generator is set with "RESTART WITH n", which Firebird counts
// differently by version: on 3 the generator's current value becomes n and
// the next number is n + increment; from 4 on the next number is n. Both
// run as deferred work of the transaction they are issued in: seen at once
// inside it, by others only once it commits, and undone by its rollback.
#ifndef BRIXA_DB_FIREBIRD_FIREBIRD_NUMBERING_H_
#define BRIXA_DB_FIREBIRD_FIREBIRD_NUMBERING_H_

#include <cstdint>
#include <string>

namespace brixa {

class Session;

// The n of "RESTART WITH n" that leaves a generator of increment
// `increment` at the current value `current` (its next number being
// current + increment) on a server of major version `major_version`.
int64_t FirebirdRestartValue(int major_version, int64_t current, int64_t increment);

// The server's major version, from rdb$get_context('SYSTEM',
// 'ENGINE_VERSION') ("3.0.11" gives 3). Throws DatabaseError.
int ReadFirebirdMajorVersion(Session& session);

// Sets the numbering of `id_column` of `table` (as the application spells
// them) on `session`, a Firebird session of a server of major version
// `major_version`, in its write transaction when one is open:
//   - an identity column: its next number becomes the largest ID + its
//     increment, or 1 for an empty table (ALTER TABLE ... RESTART WITH);
//   - a generator of a BEFORE INSERT trigger of the table: moved on to the
//     largest ID when it lies below (ALTER SEQUENCE ... RESTART WITH), never
//     back, since other tables may take their numbers from it too.
// A column nothing numbers is left alone. Throws DatabaseError (a missing
// table or column, say).
void ContinueFirebirdNumbering(Session& session, int major_version, const std::string& table,
                               const std::string& id_column);

}  // namespace brixa

#endif  // BRIXA_DB_FIREBIRD_FIREBIRD_NUMBERING_H_
