# The TCP tests speak the wire protocol themselves, with the queue
# manager's own frame code.
if(TARGET e2e_tests AND TARGET pelkqm_wire)
  target_link_libraries(e2e_tests PRIVATE pelkqm_wire)
endif()
