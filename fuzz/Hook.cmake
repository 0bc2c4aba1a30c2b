# Given as CMAKE_PROJECT_INCLUDE by scripts/fuzz: adds the fuzz targets once the top-level
# CMakeLists.txt has defined the platform and application objects. (The deferred call's arguments
# are read when it runs, so the path is written into it now.)
cmake_language(EVAL CODE
  "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL include [[${CMAKE_CURRENT_LIST_DIR}/Targets.cmake]])")
