# Windows cross build (mingw-w64, tests run under Wine): the pieces that need
# no web view. Each area adds its sources and tests below.

# Static test executables: Wine then needs no mingw runtime DLLs.
set(CMAKE_EXE_LINKER_FLAGS "${CMAKE_EXE_LINKER_FLAGS} -static")
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_SOURCE_DIR}/scripts/wine-run.sh")
