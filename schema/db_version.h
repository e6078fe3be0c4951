// The version of the application schema that this program creates and
// understands: "V<major>.<minor>.<build>". A source database is accepted
// when its major and minor parts match.
#ifndef BRIXA_SCHEMA_DB_VERSION_H_
#define BRIXA_SCHEMA_DB_VERSION_H_

namespace brixa {

inline constexpr char DbVersion[] = "V4.3.26100";

}  // namespace brixa

#endif  // BRIXA_SCHEMA_DB_VERSION_H_
