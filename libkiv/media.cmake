# FFmpeg back end of the outputs, encoders and remuxing. Public, so that
# programs linking the engine (tests checking recorded files, the settings
# dialog's format lists) find the same libraries.
pkg_check_modules(KIV_FFMPEG REQUIRED IMPORTED_TARGET GLOBAL
    libavformat libavcodec libavutil libswscale libswresample libavdevice)
target_link_libraries(libkiv PUBLIC PkgConfig::KIV_FFMPEG)

# Software renderer (Qt Gui).
include(${CMAKE_CURRENT_LIST_DIR}/render.cmake)
