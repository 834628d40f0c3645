# Lints every QML file of the repository with the build's modules on the import path, and fails
# on any warning. The categories and their levels are those of .qmllint.ini at the top of the
# repository, which qmllint finds above each file.
#   cmake -DQMLLINT=<qmllint> -DSOURCE_DIR=<repository> -DIMPORT_DIR=<build>/qml -P check_qml.cmake
foreach(variable QMLLINT SOURCE_DIR IMPORT_DIR)
    if(NOT ${variable})
        message(FATAL_ERROR "${variable} is not set")
    endif()
endforeach()

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}
    ${SOURCE_DIR}/src/*.qml ${SOURCE_DIR}/tests/*.qml ${SOURCE_DIR}/bench/*.qml)
list(SORT files)
list(LENGTH files count)
if(count EQUAL 0)
    message(FATAL_ERROR "No QML file found under ${SOURCE_DIR}")
endif()

execute_process(
    COMMAND ${QMLLINT} -I ${IMPORT_DIR} ${files}
    WORKING_DIRECTORY ${SOURCE_DIR}
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
string(REGEX MATCHALL "(^|\n)Warning: [^\n]*" warnings "${output}")
list(LENGTH warnings warning_count)
if(NOT result EQUAL 0 OR warning_count GREATER 0)
    message("${output}")
    message(FATAL_ERROR "qmllint: ${warning_count} warnings in ${count} files (exit code ${result})")
endif()
message(STATUS "qmllint: ${count} files, no warnings")
