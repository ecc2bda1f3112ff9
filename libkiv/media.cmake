# Software renderer (Qt Gui).
include(${CMAKE_CURRENT_LIST_DIR}/render.cmake)
