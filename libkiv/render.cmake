# Software renderer of the graphics thread and the built-in picture sources:
# QImage/QPainter composition, picture decoding and text.
target_link_libraries(libkiv PRIVATE Qt5::Gui)
