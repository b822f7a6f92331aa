// Searched first by the windowless libraries (ptr_windowless in the top CMakeLists.txt). Qt's
// include root comes with Qt Core, so <QtWidgets/...> would compile there; every Qt Widgets
// header includes this one first, which stops the compile.
#error "widget header in a windowless library: widgets belong to the window layers"
// Ends the compile here rather than after a page of errors from the rest of the widget header.
#include "the widget layers are not reachable from here"
