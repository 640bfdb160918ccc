# mq_probe: an MQI program linked to libpelkqm.so that the transfer
# end-to-end tests run to look at message descriptors and to set up dynamic
# queues and late messages.
if(TARGET pelkqm_lib)
  add_executable(mq_probe ${CMAKE_SOURCE_DIR}/tests/tools/mq_probe.cpp)
  target_include_directories(mq_probe PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(mq_probe PRIVATE pelkqm_lib)
  if(TARGET e2e_tests)
    add_dependencies(e2e_tests mq_probe)
  endif()
endif()
