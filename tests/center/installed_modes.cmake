# Installs the settings files of the build BUILD into PREFIX and checks their modes.
file(REMOVE_RECURSE ${PREFIX})
foreach(dir common center)
  execute_process(COMMAND ${CMAKE_COMMAND} -DCMAKE_INSTALL_PREFIX=${PREFIX}
                          -P ${BUILD}/${dir}/cmake_install.cmake
                  RESULT_VARIABLE rc OUTPUT_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "installing ${dir} failed")
  endif()
endforeach()
foreach(file ravelmark.ini binfile/center.ini.default)
  execute_process(COMMAND stat -c %a ${PREFIX}/${file} OUTPUT_VARIABLE mode
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT mode STREQUAL "600")
    message(FATAL_ERROR "${file} is installed with mode '${mode}', not 600")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
