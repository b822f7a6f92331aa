// Compiled with a windowless library's own include paths and definitions: must not compile.
#include <QtWidgets/QWidget>
