# The queue manager's unit tests call the MQI directly and set up queue
# managers through its core, so the unit test program links both.
if(TARGET unit_tests AND TARGET pelkqm_static)
  target_link_libraries(unit_tests PRIVATE pelkqm_static)
endif()
