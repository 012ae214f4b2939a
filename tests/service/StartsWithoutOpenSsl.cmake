# Runs the client (PROGRAM) offscreen to its first paint and out again with
# the dynamic loader reporting every library it maps, and fails when libssl
# or libcrypto is among them. Skipped where the client was not built.
if(NOT EXISTS "${PROGRAM}")
  message("${PROGRAM} was not built")
  return()
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/config" "${WORK_DIR}/data" "${WORK_DIR}/runtime")
file(CHMOD "${WORK_DIR}/runtime" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
# Nothing listens on port 9: the start-up notice, were it sent, goes nowhere.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env HOME=${WORK_DIR} XDG_CONFIG_HOME=${WORK_DIR}/config XDG_DATA_HOME=${WORK_DIR}/data
    XDG_RUNTIME_DIR=${WORK_DIR}/runtime QT_QPA_PLATFORM=offscreen PEMVARO_EXIT_AFTER_FIRST_PAINT=0
    PEMVARO_SERVICE_BASE=http://127.0.0.1:9 LD_DEBUG=libs "${PROGRAM}"
  RESULT_VARIABLE status
  OUTPUT_QUIET
  ERROR_VARIABLE loader_log
  TIMEOUT 100)
file(REMOVE_RECURSE "${WORK_DIR}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ended with ${status}:\n${loader_log}")
endif()
if(NOT loader_log MATCHES "calling init: ")
  message(FATAL_ERROR "the dynamic loader reported nothing (LD_DEBUG=libs):\n${loader_log}")
endif()
string(REGEX MATCHALL "[^\n]*lib(ssl|crypto)\\.so[^\n]*" openssl_lines "${loader_log}")
if(openssl_lines)
  list(JOIN openssl_lines "\n" openssl_lines)
  message(FATAL_ERROR "${PROGRAM} maps OpenSSL without speaking https:\n${openssl_lines}")
endif()
message("${PROGRAM}: no OpenSSL library mapped from start to end")
