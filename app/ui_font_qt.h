// The UI font as a Qt font: the family the string file's language chooses, at
// its point size. A family the machine lacks is replaced the way the desktop
// replaces it (fontconfig's substitutes, then its default sans face).
#pragma once

#include <QFont>

QFont CreateUiFont();
