# Benchmarks of the embedded queue manager. They call the MQI directly, so
# they link the queue manager (statically) and SQLite rather than pelkcore.
if(TARGET pelkqm_static)
  add_executable(qmgr_throughput ${CMAKE_CURRENT_SOURCE_DIR}/qmgr/qmgr_throughput.cpp)
  target_link_libraries(qmgr_throughput PRIVATE pelkqm_static SQLite::SQLite3 benchmark::benchmark)
  add_executable(qmgr_wakeup ${CMAKE_CURRENT_SOURCE_DIR}/qmgr/qmgr_wakeup.cpp)
  target_link_libraries(qmgr_wakeup PRIVATE pelkqm_static)
  add_executable(qmgr_selector_bench ${CMAKE_CURRENT_SOURCE_DIR}/qmgr/qmgr_selector_bench.cpp)
  target_link_libraries(qmgr_selector_bench PRIVATE pelkqm_static benchmark::benchmark)
endif()
# The MQI as applications see it, through a library loaded by path: run by
# bench/qmgr_server_vs_baseline.sh against today's library and a baseline.
add_executable(qmgr_mqi_bench ${CMAKE_CURRENT_SOURCE_DIR}/qmgr/qmgr_mqi_bench.cpp)
target_include_directories(qmgr_mqi_bench PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(qmgr_mqi_bench PRIVATE ${CMAKE_DL_LIBS})
