# The public headers as MQ applications use them: the header test compiles
# defaults_dump.c itself in every C and C++ standard, and the end-to-end test
# runs sample_putget built as C89 and as C++98 against include/ only and
# linked with libpelkqm.so.
if(TARGET unit_tests)
  target_compile_definitions(unit_tests PRIVATE
    PELK_C_COMPILER="${CMAKE_C_COMPILER}" PELK_CXX_COMPILER="${CMAKE_CXX_COMPILER}"
    PELK_INCLUDE_DIR="${PROJECT_SOURCE_DIR}/include"
    PELK_DEFAULTS_DUMP_SOURCE="${CMAKE_CURRENT_LIST_DIR}/defaults_dump.c")
endif()

if(TARGET pelkqm_lib)
  foreach(lang c cxx)
    set(target header_sample_${lang})
    if(lang STREQUAL "c")
      add_executable(${target} ${CMAKE_CURRENT_LIST_DIR}/sample_putget.c)
      set_target_properties(${target} PROPERTIES C_STANDARD 90 C_EXTENSIONS OFF)
    else()
      add_executable(${target} ${CMAKE_CURRENT_LIST_DIR}/sample_putget_cxx.cpp)
      set_target_properties(${target} PROPERTIES CXX_STANDARD 98 CXX_EXTENSIONS OFF)
    endif()
    set_target_properties(${target} PROPERTIES OUTPUT_NAME sample_putget_${lang})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/include)
    target_compile_options(${target} PRIVATE -pedantic)
    target_link_libraries(${target} PRIVATE pelkqm_lib)
    if(TARGET e2e_tests)
      add_dependencies(e2e_tests ${target})
    endif()
  endforeach()
  # A PCF administration program, as C89, for the command server.
  add_executable(header_sample_pcf ${CMAKE_CURRENT_LIST_DIR}/sample_pcf.c)
  set_target_properties(header_sample_pcf PROPERTIES OUTPUT_NAME sample_pcf C_STANDARD 90 C_EXTENSIONS OFF)
  target_include_directories(header_sample_pcf PRIVATE ${PROJECT_SOURCE_DIR}/include)
  target_compile_options(header_sample_pcf PRIVATE -pedantic)
  target_link_libraries(header_sample_pcf PRIVATE pelkqm_lib)
  if(TARGET e2e_tests)
    add_dependencies(e2e_tests header_sample_pcf)
  endif()
endif()
