# cmake -DKATALOG=... [-DEMULATOR=...] -DCATALOGUE=Proizvodi.dat -DTABLE=Proizvodi.csv
#       -DOUT=scratch.csv -P sample_table.cmake: fails unless `izvoz CATALOGUE OUT` writes TABLE,
#       byte for byte, and exits with 0.
file(REMOVE ${OUT})
execute_process(COMMAND ${EMULATOR} ${KATALOG} izvoz ${CATALOGUE} ${OUT}
  RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "izvoz ${CATALOGUE} ${OUT} exited with ${status}: ${errors}")
endif()
execute_process(COMMAND cmp ${TABLE} ${OUT} RESULT_VARIABLE differs OUTPUT_VARIABLE first
  ERROR_VARIABLE first)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "${TABLE} is not what izvoz makes of ${CATALOGUE}: ${first}"
          "(remake it with: proizvodi-katalog izvoz examples/Proizvodi.dat examples/Proizvodi.csv)")
endif()
