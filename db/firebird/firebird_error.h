// Conversion of the Firebird client's status vector into DatabaseError, in
// one place: the message holds the client's own text (every line that
// fb_interpret gives), the SQLCODE and the primary error code.
#ifndef BRIXA_DB_FIREBIRD_FIREBIRD_ERROR_H_
#define BRIXA_DB_FIREBIRD_FIREBIRD_ERROR_H_

#include <ibase.h>

#include <string>

namespace brixa {

struct FirebirdApi;

// A status vector as the ISC functions fill it.
using FirebirdStatus = ISC_STATUS_ARRAY;

// True when `status` reports an error (status[0] == 1 and status[1] != 0).
bool FirebirdFailed(const ISC_STATUS* status);

// The message of a failed call: "<what>: <line 1>; <line 2>... (SQLCODE n,
// error code c)". `what` names the operation ("cannot connect to x").
std::string FirebirdErrorMessage(const FirebirdApi& api, const ISC_STATUS* status,
                                 const std::string& what);

// Throws DatabaseError with FirebirdErrorMessage when `status` reports an
// error; returns otherwise.
void CheckFirebird(const FirebirdApi& api, const ISC_STATUS* status, const std::string& what);

}  // namespace brixa

#endif  // BRIXA_DB_FIREBIRD_FIREBIRD_ERROR_H_
