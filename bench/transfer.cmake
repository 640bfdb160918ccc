# The transfer benchmark: transfer_vs_bare runs pelk and the bare yardstick
# transfer_bare from the build's bin directory.
if(TARGET transfer_bare)
  target_link_libraries(transfer_bare PRIVATE ${CMAKE_DL_LIBS})
endif()
if(TARGET transfer_vs_bare)
  target_compile_definitions(transfer_vs_bare PRIVATE PELK_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  add_dependencies(transfer_vs_bare transfer_bare pelk)
endif()
