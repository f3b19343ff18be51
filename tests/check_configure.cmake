# Configures the source tree afresh in WORK_DIR with the cache OPTIONS. With
# ERROR set the configuration must fail and its error output must hold ERROR
# as one line of its own; otherwise it must succeed. INSTALL then builds those
# programs, installs them into a scratch prefix and checks the installation
# (check_install.cmake), the programs LEFT_OUT included.
# Run as: cmake -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -DCXX=... -DOPTIONS=a,b
#         -DVELKAN_WERROR=ON|OFF [-DERROR=...] [-DINSTALL=a,b -DLEFT_OUT=c] -P check_configure.cmake
string(REPLACE "," ";" options "${OPTIONS}")
set(build "${WORK_DIR}/build")
file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${build}" -G "${GENERATOR}"
                        "-DCMAKE_CXX_COMPILER=${CXX}" "-DVELKAN_WERROR=${VELKAN_WERROR}" ${options}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)

if(ERROR)
  if(result EQUAL 0)
    message(FATAL_ERROR "configuring with ${OPTIONS} succeeded; it should stop with: ${ERROR}")
  endif()
  # The message is one line of its own, not wrapped; CMake indents it.
  string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" pattern "${ERROR}")
  if(NOT err MATCHES "\n *${pattern}\n")
    message(FATAL_ERROR "configuring with ${OPTIONS} failed without the line\n${ERROR}\n"
                        "Its error output:\n${err}")
  endif()
  file(REMOVE_RECURSE "${WORK_DIR}")
  return()
endif()

if(NOT result EQUAL 0)
  message(FATAL_ERROR "configuring with ${OPTIONS} failed:\n${out}${err}")
endif()
if(INSTALL)
  string(REPLACE "," ";" targets "${INSTALL}")
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${build}" --parallel 8 --target ${targets}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "building ${INSTALL} with ${OPTIONS} failed:\n${out}${err}")
  endif()
  set(BUILD_DIR "${build}")
  set(PREFIX "${WORK_DIR}/prefix")
  set(PROGRAMS "${INSTALL}")
  include("${CMAKE_CURRENT_LIST_DIR}/check_install.cmake")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
