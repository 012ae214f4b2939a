# Writes the man page of pemvaro-server: the synopsis from the program's own
# --help (so that new commands and options reach the page by themselves),
# the version from --version, the rest from the template.
#   cmake -DPROGRAM=... -DTEMPLATE=pemvaro-server.1.in -DOUTPUT=pemvaro-server.1 -P ManPage.cmake
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE help_status)
execute_process(COMMAND ${PROGRAM} --version OUTPUT_VARIABLE version_line RESULT_VARIABLE version_status)
if(NOT help_status EQUAL 0 OR NOT version_status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help or --version failed")
endif()
string(REGEX REPLACE "^[^ ]+ ([^\n]+)\n?$" "\\1" VERSION "${version_line}")

# Every line "  pemvaro-server COMMAND OPTIONS" of the usage is one synopsis
# paragraph: the program's name in bold, the rest as it is.
string(REPLACE "\\" "\\\\" help "${help}")
string(REPLACE "-" "\\-" help "${help}")
string(REPLACE "\n" ";" lines "${help}")
set(SYNOPSIS "")
foreach(line IN LISTS lines)
  if(line MATCHES "^ +pemvaro\\\\-server (.*)$")
    string(APPEND SYNOPSIS ".PP\n.B pemvaro\\-server\n${CMAKE_MATCH_1}\n")
  endif()
endforeach()
if(SYNOPSIS STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} --help shows no usage lines")
endif()
string(REGEX REPLACE "\n$" "" SYNOPSIS "${SYNOPSIS}")
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
