# dinprog_add_test(NAME <name> SOURCES <files...> LIBS <targets...> [GTEST] [LABELS <labels...>])
#
# One test executable, registered with CTest. Widget tests run offscreen so no
# display is needed; GTEST links GoogleTest's main, otherwise the sources bring
# their own main (Qt Test's QTEST_MAIN and friends).
function(dinprog_add_test)
  cmake_parse_arguments(T "GTEST" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} Threads::Threads)
  if(T_GTEST)
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock)
  else()
    target_link_libraries(${T_NAME} PRIVATE Qt6::Test)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  # QT_NO_GLIB: on the event dispatcher the programs choose for themselves
  # (TQtEventDispatcherChoice), also where a test makes its own application.
  set_tests_properties(${T_NAME} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_NO_GLIB=1;LC_ALL=C.UTF-8;XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-home/${T_NAME}/config;XDG_DATA_HOME=${CMAKE_BINARY_DIR}/test-home/${T_NAME}/data"
    TIMEOUT 300)
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()
  # Qt and SQLite are not built for ThreadSanitizer: what they do inside
  # their own threads (Qt's image workers, SQLite's locks) passes through
  # its hooks unseen by the rest, so their accesses are left out; the
  # program's own code is checked in full. The suppressions cover what is
  # left of that (see the file).
  set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT_MODIFICATION
    "TSAN_OPTIONS=string_append::suppressions=${CMAKE_SOURCE_DIR}/cmake/tsan.supp:ignore_noninstrumented_modules=1")
endfunction()
