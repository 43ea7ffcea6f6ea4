# Fills the build-information texts that the appender writes at every open:
# repository location, branch, revision (from git), build time (the clock, or
# SOURCE_DATE_EPOCH for reproducible builds) and build job (the environment
# variable VANTREL_BUILD_JOB). Each is empty when the build cannot know it.
# A configure of an unchanged tree (same revision, same local changes, same
# job) keeps the build time of the one before, so the generated header stays
# as it is and nothing recompiles.
find_package(Git QUIET)
set(VANTREL_URL "")
set(VANTREL_PATH "")
set(VANTREL_REVISION "")
set(tree_state "")

function(vantrel_git out)
  execute_process(COMMAND ${GIT_EXECUTABLE} ${ARGN}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE value
    RESULT_VARIABLE result OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT result EQUAL 0)
    set(value "")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

if(GIT_FOUND)
  vantrel_git(inside rev-parse --is-inside-work-tree)
  if(inside STREQUAL "true")
    vantrel_git(VANTREL_URL config --get remote.origin.url)
    # A remote given as https://user:token@host/... must not reach the logs.
    string(REGEX REPLACE "^([a-zA-Z][a-zA-Z0-9+.-]*://)[^/@]*@" "\\1" VANTREL_URL "${VANTREL_URL}")
    vantrel_git(VANTREL_PATH rev-parse --abbrev-ref HEAD)
    vantrel_git(VANTREL_REVISION rev-parse HEAD)
    vantrel_git(tree_status status --porcelain)
    vantrel_git(tree_diff diff HEAD)
    string(SHA256 tree_state "${tree_status}\n${tree_diff}")
    # Configure again when HEAD moves, so the revision does not go stale.
    vantrel_git(git_dir rev-parse --absolute-git-dir)
    foreach(f HEAD logs/HEAD)
      if(git_dir AND EXISTS "${git_dir}/${f}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${git_dir}/${f}")
      endif()
    endforeach()
  endif()
endif()
set(VANTREL_BUILD_JOB "$ENV{VANTREL_BUILD_JOB}")

set(build_stamp ${CMAKE_CURRENT_BINARY_DIR}/generated/build_info.stamp)
set(build_identity "${VANTREL_URL}|${VANTREL_PATH}|${VANTREL_REVISION}|${tree_state}")
string(APPEND build_identity "|${VANTREL_BUILD_JOB}|$ENV{SOURCE_DATE_EPOCH}")
string(SHA256 build_identity "${build_identity}")
set(VANTREL_BUILD_TIME "")
if(EXISTS ${build_stamp})
  file(STRINGS ${build_stamp} stamp LIMIT_COUNT 2)
  list(LENGTH stamp stamp_lines)
  if(stamp_lines EQUAL 2)
    list(GET stamp 0 stamp_identity)
    if(stamp_identity STREQUAL build_identity)
      list(GET stamp 1 VANTREL_BUILD_TIME)
    endif()
  endif()
endif()
if(VANTREL_BUILD_TIME STREQUAL "")
  string(TIMESTAMP VANTREL_BUILD_TIME "%Y-%m-%d %H:%M:%S")
  file(WRITE ${build_stamp} "${build_identity}\n${VANTREL_BUILD_TIME}\n")
endif()

# The texts become C string literals: escape what would end or break them.
foreach(var VANTREL_URL VANTREL_PATH VANTREL_REVISION VANTREL_BUILD_TIME VANTREL_BUILD_JOB)
  string(REPLACE "\\" "\\\\" value "${${var}}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REGEX REPLACE "[\r\n]" " " value "${value}")
  set(${var} "${value}")
endforeach()

configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/build_info.h.in
  ${CMAKE_CURRENT_BINARY_DIR}/generated/build_info.h @ONLY)
