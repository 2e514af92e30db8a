# The engine's file reader and what it hands its positions to, built from
# source: the engine library shows nothing but its interface. Used by the
# fuzz target and by the test that replays its corpus.
set(ZENDEL_ENGINE_READER_SOURCES
  ${PROJECT_SOURCE_DIR}/fuzz/enginereaderinput.cpp
  ${PROJECT_SOURCE_DIR}/src/meshwright/grid/filegridder.cpp
  ${PROJECT_SOURCE_DIR}/src/meshwright/grid/cellcollector.cpp
  ${PROJECT_SOURCE_DIR}/src/meshwright/sys/populatedmemory.cpp
  ${PROJECT_SOURCE_DIR}/src/meshwright/sys/coreplacement.cpp
  ${PROJECT_SOURCE_DIR}/src/meshwright/grid/projectioncopies.cpp
  ${PROJECT_SOURCE_DIR}/src/meshwright/store/trackspool.cpp
  ${PROJECT_SOURCE_DIR}/src/meshwright/grid/tracklines.cpp
)
set(ZENDEL_ENGINE_READER_LIBRARIES zendel::georef zendel::platform Qt5::Core PROJ::proj
  Threads::Threads)
