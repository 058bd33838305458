# mbedTLS 2.28 from the system, as imported targets: MbedTLS::crypto (hashes,
# the random generator), MbedTLS::x509 and MbedTLS::tls, each bringing the
# ones it needs and the include directory.
include_guard(GLOBAL)

find_path(MBEDTLS_INCLUDE_DIR mbedtls/ssl.h REQUIRED)
find_library(MBEDCRYPTO_LIBRARY mbedcrypto REQUIRED)
find_library(MBEDX509_LIBRARY mbedx509 REQUIRED)
find_library(MBEDTLS_LIBRARY mbedtls REQUIRED)

foreach(part crypto x509 tls)
  add_library(MbedTLS::${part} UNKNOWN IMPORTED)
  target_include_directories(MbedTLS::${part} INTERFACE ${MBEDTLS_INCLUDE_DIR})
endforeach()
set_target_properties(MbedTLS::crypto PROPERTIES IMPORTED_LOCATION ${MBEDCRYPTO_LIBRARY})
set_target_properties(MbedTLS::x509 PROPERTIES IMPORTED_LOCATION ${MBEDX509_LIBRARY})
set_target_properties(MbedTLS::tls PROPERTIES IMPORTED_LOCATION ${MBEDTLS_LIBRARY})
target_link_libraries(MbedTLS::x509 INTERFACE MbedTLS::crypto)
target_link_libraries(MbedTLS::tls INTERFACE MbedTLS::x509)
