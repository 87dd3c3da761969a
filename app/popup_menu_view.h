// The popup menu as the window shows it, and the tooltips of its corner buttons.
#pragma once

#include "app/popup_menu.h"

class QMenu;
class QWidget;

// Fills menu with the entries; each action's data is its command id.
void FillPopupMenu(QMenu& menu, const PopupMenuState& state);

// A tooltip that disappears after 4000 ms and wraps at 300 pixels.
void AttachTooltip(QWidget* button, const wchar_t* key);
