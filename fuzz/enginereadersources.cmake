# The engine's file reader and what it hands its positions to, built from
# source: the engine library shows nothing but its interface. Used by the
# fuzz target and by the test that replays its corpus.
set(ZENDEL_ENGINE_READER_SOURCES
  ${PROJECT_SOURCE_DIR}/fuzz/enginereaderinput.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/plainwalk.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/expectedcells.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/largefile.cpp
  ${PROJECT_SOURCE_DIR}/src/georef/datagramwalk.cpp
  ${PROJECT_SOURCE_DIR}/src/meshwright/grid/filegridder.cpp
  ${PROJECT_SOURCE_DIR}/src/meshwright/grid/cellcollector.cpp
  ${PROJECT_SOURCE_DIR}/src/meshwright/sys/populatedmemory.cpp
  ${PROJECT_SOURCE_DIR}/src/meshwright/sys/coreplacement.cpp
  ${PROJECT_SOURCE_DIR}/src/meshwright/grid/projectioncopies.cpp
  ${PROJECT_SOURCE_DIR}/src/meshwright/store/trackspool.cpp
  ${PROJECT_SOURCE_DIR}/src/meshwright/grid/tracklines.cpp
)
# Sizes of kilobytes where the program has megabytes: read blocks of 16 KiB,
# so that an input crosses the ends of blocks; batches of 4 positions, so
# that the positions of an input go through the all-cores steps in several
# batches, out of order; two projecting threads, the fewest there are. The
# datagram walk is built here too, for its block size.
set(ZENDEL_ENGINE_READER_DEFINITIONS
  ZENDEL_READ_BLOCK_SIZE=16384
  MESHWRIGHT_BATCH_SIZE=4
  MESHWRIGHT_PROJECTING_THREADS=2
)
set(ZENDEL_ENGINE_READER_LIBRARIES zendel::platform Qt5::Core PROJ::proj Threads::Threads)
