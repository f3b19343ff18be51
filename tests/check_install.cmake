# Installs the build into a fresh prefix and checks that the programs and
# their manual pages land where they belong.
# Run as: cmake -DBUILD_DIR=... -DPREFIX=... -DEXPECT_JSON=ON|OFF -P check_install.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
set(expected bin/velkan bin/velkan-diff bin/velkan-check share/man/man1/velkan.1
    share/man/man1/velkan-diff.1 share/man/man1/velkan-check.1)
if(EXPECT_JSON)
  list(APPEND expected bin/velkan-json share/man/man1/velkan-json.1)
endif()
foreach(f IN LISTS expected)
  if(NOT EXISTS "${PREFIX}/${f}")
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
execute_process(COMMAND "${PREFIX}/bin/velkan" RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 23)
  message(FATAL_ERROR "the installed velkan does not run: ${status}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
