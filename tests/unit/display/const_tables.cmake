# The constant tables under src/display/tables are generated; this test
# fails when the committed files differ from what the generator writes
# from tests/data/mqfacts (a hand edit, or a generator change not rerun).
find_package(Python3 COMPONENTS Interpreter QUIET)
if(Python3_Interpreter_FOUND)
  add_test(NAME ConstTables.GeneratedFilesAreUpToDate
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/gen/const_tables.py --check
           WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  set_tests_properties(ConstTables.GeneratedFilesAreUpToDate PROPERTIES LABELS unit)
endif()
