# The include structure of src/: no include cycle and no include from a lower
# subsystem to a higher one. The self-test proves the checker finds each
# kind of fault, so a broken checker cannot pass a broken tree.
find_package(Python3 COMPONENTS Interpreter QUIET)
if(Python3_Interpreter_FOUND)
  add_test(NAME Layering.IncludesKeepTheTiers
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/check-layering ${CMAKE_SOURCE_DIR})
  add_test(NAME Layering.CheckerFindsEachFault
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/check-layering --self-test)
  set_tests_properties(Layering.IncludesKeepTheTiers Layering.CheckerFindsEachFault PROPERTIES LABELS unit)
endif()
