# The queue manager's end-to-end tests run bin/pelkqm and bin/qmgr_worker, a
# small MQI program linked to libpelkqm.so, as separate processes.
if(TARGET pelkqm_lib)
  add_executable(qmgr_worker ${CMAKE_SOURCE_DIR}/qmgr/testing/qmgr_worker.cpp)
  target_include_directories(qmgr_worker PRIVATE ${CMAKE_SOURCE_DIR}/qmgr ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(qmgr_worker PRIVATE pelkqm_lib)
  add_executable(qmgr_async ${CMAKE_SOURCE_DIR}/qmgr/testing/qmgr_async.cpp)
  target_include_directories(qmgr_async PRIVATE ${CMAKE_SOURCE_DIR}/qmgr ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(qmgr_async PRIVATE pelkqm_lib Threads::Threads)
  if(TARGET e2e_tests)
    add_dependencies(e2e_tests qmgr_worker qmgr_async pelkqm pelkqm_lib)
  endif()
endif()
