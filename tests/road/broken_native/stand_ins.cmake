# Faulty stand-ins of the two signal libraries, each built under the real file name in a folder
# of its own, so a copied `kzc` beside them loads them instead of the real ones.
foreach(stand_in failing_vesperdsp:vesperdsp tarvik_without_score:tarvik)
  string(REPLACE ":" ";" parts ${stand_in})
  list(GET parts 0 source)
  list(GET parts 1 output)
  add_library(kzc_test_${source} SHARED ${CMAKE_CURRENT_LIST_DIR}/${source}.cpp)
  set_target_properties(kzc_test_${source} PROPERTIES
    OUTPUT_NAME ${output} CXX_VISIBILITY_PRESET hidden
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/broken_native/${source})
  kzc_warnings(kzc_test_${source})
endforeach()
