# find_package(proizvodi CONFIG): the product catalogue module as the target proizvodi::products.
include(${CMAKE_CURRENT_LIST_DIR}/proizvodi-targets.cmake)
