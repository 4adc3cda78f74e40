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
