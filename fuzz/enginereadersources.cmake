# The engine's file reader and what it hands its positions to, built from
# source: the engine library shows nothing but its interface. Used by the
# fuzz target and by the test that replays its corpus.
set(ZENDEL_ENGINE_READER_SOURCES
  ${PROJECT_SOURCE_DIR}/fuzz/enginereaderinput.cpp
  ${PROJECT_SOURCE_DIR}/src/meshwright/filegridder.cpp
  ${PROJECT_SOURCE_DIR}/src/meshwright/tileaccumulator.cpp
  ${PROJECT_SOURCE_DIR}/src/meshwright/populatedmemory.cpp
  ${PROJECT_SOURCE_DIR}/src/meshwright/coreplacement.cpp
  ${PROJECT_SOURCE_DIR}/src/meshwright/projectioncopies.cpp
  ${PROJECT_SOURCE_DIR}/src/meshwright/trackspool.cpp
  ${PROJECT_SOURCE_DIR}/src/meshwright/tracklines.cpp
)
set(ZENDEL_ENGINE_READER_LIBRARIES zendel::georef zendel::platform Qt5::Core PROJ::proj
  Threads::Threads)
