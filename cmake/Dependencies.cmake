find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)
pkg_check_modules(LDAP REQUIRED IMPORTED_TARGET ldap lber)
pkg_check_modules(LIBEVENT REQUIRED IMPORTED_TARGET libevent_core)
pkg_check_modules(MD REQUIRED IMPORTED_TARGET libmd)
pkg_check_modules(NSPR REQUIRED IMPORTED_TARGET nspr)
pkg_check_modules(NSS REQUIRED IMPORTED_TARGET nss)
pkg_check_modules(SASL REQUIRED IMPORTED_TARGET libsasl2)

# String value lists, which the interface hands out, are among what <ldap.h> declares only on request.
target_compile_definitions(PkgConfig::LDAP INTERFACE LDAP_DEPRECATED=1)

# Berkeley DB ships no pkg-config file.
find_path(BERKELEY_DB_INCLUDE_DIR db.h REQUIRED)
find_library(BERKELEY_DB_LIBRARY NAMES db-5.3 db REQUIRED)
add_library(BerkeleyDB::db UNKNOWN IMPORTED)
set_target_properties(BerkeleyDB::db PROPERTIES
  IMPORTED_LOCATION ${BERKELEY_DB_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${BERKELEY_DB_INCLUDE_DIR})
