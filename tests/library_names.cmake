cmake_minimum_required(VERSION 3.21)
# Fails unless the library defines in the global namespace only its public operations, so that
# a program with names of its own (a host_open, an index_open) links with it.
execute_process(COMMAND ${NM} -C --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${LIBRARY}")
endif()
set(public product_exists insert_product load_products load_products_tuned save_products
    write_report print_product print_products print_product_file replace_product_file
    replace_product_records start_process binary_standard_output pause_console
    open_named_file host_name_of plain_file_length open_catalogue_reader next_catalogue_records
    catalogue_read_whole catalogue_rest_bytes rewind_catalogue_reader close_catalogue_reader
    replace_whole_file advise_huge_pages)
string(REPLACE "\n" ";" lines "${symbols}")
set(leaked "")
foreach(line IN LISTS lines)
  # a definition the linker sees from outside: code, data, weak or unique symbols; those the
  # compiler makes for itself (type information, exception tables) are its own
  if(line MATCHES "^[0-9a-fA-F]+ [TDBRWVu] (.+)$")
    set(name "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "\\(.*$" "" bare "${name}")
    # an unoptimized build keeps the standard library's templates, named after their result
    string(REGEX REPLACE "^[^<]* (std::)" "\\1" bare "${bare}")
    if(NOT bare MATCHES "^proizvodi::" AND NOT bare IN_LIST public
       AND NOT bare MATCHES "^(typeinfo|vtable|guard variable|std::|__|_GLOBAL|DW\\.ref\\.)")
      list(APPEND leaked "${name}")
    endif()
  endif()
endforeach()
if(leaked)
  list(REMOVE_DUPLICATES leaked)
  list(JOIN leaked "\n  " shown)
  message(FATAL_ERROR "defined in the global namespace but not public:\n  ${shown}")
endif()
