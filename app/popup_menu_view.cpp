/*
 * Turns the menu entries into Qt actions, looking up each key's text, and gives buttons their
 * tooltips.
 */
#include "app/popup_menu_view.h"

#include <QFontMetrics>
#include <QMenu>
#include <QToolTip>
#include <QWidget>

#include "uistrings/ui_strings.h"

void FillPopupMenu(QMenu& menu, const PopupMenuState& state) {
    for (const PopupMenuEntry& e : PopupMenuEntries(state)) {
        if (!e.key) {
            menu.addSeparator();
            continue;
        }
        QAction* action =
            menu.addAction(QString::fromWCharArray(UiString(FromNarrow(e.key).Data())));
        action->setData(e.id);
        action->setEnabled(e.enabled);
    }
}

void AttachTooltip(QWidget* button, const wchar_t* key) {
    // Compared with the text's width in the tooltip font: 300 stays plain, 301 goes in the table.
    // Qt reads the table as rich text, so the text is escaped there to keep characters such as <
    // from acting as markup.
    constexpr int kWrapWidth = 300;
    const QString text = QString::fromWCharArray(UiString(key));
    // A text wider than the wrap width goes in a table of that width, which wraps it.
    if (QFontMetrics(QToolTip::font()).horizontalAdvance(text) > kWrapWidth)
        button->setToolTip(QStringLiteral("<table width=\"%1\"><tr><td>%2</td></tr></table>")
                               .arg(kWrapWidth)
                               .arg(text.toHtmlEscaped()));
    else
        button->setToolTip(text);
    button->setToolTipDuration(4000);
}
