# Software renderer of the graphics thread and the built-in picture sources:
# QImage/QPainter composition, picture decoding and text.
target_link_libraries(libkiv PRIVATE Qt5::Gui)

# Screen and window capture of the X11 session.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KIV_XCB REQUIRED IMPORTED_TARGET xcb xcb-randr xcb-shm)
target_link_libraries(libkiv PRIVATE PkgConfig::KIV_XCB)
