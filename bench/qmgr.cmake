# Benchmarks of the embedded queue manager. They call the MQI directly, so
# they link the queue manager (statically) and SQLite rather than pelkcore.
if(TARGET pelkqm_static)
  add_executable(qmgr_throughput ${CMAKE_CURRENT_SOURCE_DIR}/qmgr/qmgr_throughput.cpp)
  target_link_libraries(qmgr_throughput PRIVATE pelkqm_static SQLite::SQLite3 benchmark::benchmark)
  add_executable(qmgr_wakeup ${CMAKE_CURRENT_SOURCE_DIR}/qmgr/qmgr_wakeup.cpp)
  target_link_libraries(qmgr_wakeup PRIVATE pelkqm_static)
endif()
