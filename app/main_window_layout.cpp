/*
 * Creates the main window's child controls, renders their button pictures, and measures and places
 * them. Both passes follow the same path: refresh the pictures, measure fonts and buttons, have
 * the plan functions compute rectangles, apply them, and return the window size for the caller to
 * set. The normal plan is kept between passes because the compact one is built on its widths.
 * Visibility and the window's own size are not changed here.
 */
#include "app/main_window_layout.h"

#include <QFontMetrics>
#include <QWidget>

#include <algorithm>

#include "app/artwork.h"
#include "app/layout_units.h"
#include "app/state_picture.h"
#include "uistrings/ui_strings.h"

namespace {

QString Text(const wchar_t* key) {
    return QString::fromWCharArray(UiString(key));
}

// The first and last status texts of the string table.
constexpr int kFirstStatusText = 6; // "Main screen/MainWaitQZB"
constexpr int kLastStatusText = 33; // "Main screen/MainConvertErr"

} // namespace

// Has to stay equal to the picture height of 127 units in PlanNormalLayout; likewise, the 27 in
// IconSide matches the icon's side in both plans.
int CMainWindowLayout::PictureHeight(int logicalDpiY) {
    return UnitsToPixels(127, logicalDpiY);
}

int CMainWindowLayout::IconSide(int logicalDpiY) {
    return UnitsToPixels(27, logicalDpiY);
}

QString CMainWindowLayout::LongestStatusText() {
    QString longest;
    for (int i = kFirstStatusText; i <= kLastStatusText; ++i) {
        const QString text = QString::fromWCharArray(UiStringAt(i));
        // Length is counted in characters, not pixels, and on a tie the earlier text stays. The
        // result is only as good as the index range, so a status text added outside it would not
        // be considered.
        if (text.size() > longest.size()) longest = text;
    }
    return longest;
}

CMainWindowLayout::CMainWindowLayout(QWidget* window, MainWindowControls& controls)
    : m_window(window), m_c(controls) {
    // Each control is a child of the window, which deletes it. Qt stacks siblings in creation
    // order, so the compact button lies above the normal-size button that shares its rectangle.
    m_c.picture = new CStatePicture(window);
    m_c.normalButton = new CBitmapButton(window);
    m_c.compactButton = new CBitmapButton(window);
    m_c.settings = new QPushButton(window);
    m_c.photoSize = new QLabel(window);
    m_c.status = new QLabel(window);
    m_c.status->setWordWrap(true);
    m_c.status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_c.progress = new QProgressBar(window);
    m_c.progress->setTextVisible(false);
    m_c.menuButton = new CBitmapButton(window);
    m_c.photoFolder = new CBitmapButton(window);
    m_c.icon = new CStatePicture(window);
    m_c.videoFolder = new CBitmapButton(window);
    m_c.videoSize = new QLabel(window);
    m_c.photoCaption = new QLabel(window);
    m_c.videoCaption = new QLabel(window);
    m_c.picture->setObjectName(QStringLiteral("picture"));
    m_c.icon->setObjectName(QStringLiteral("icon"));
    m_c.compactButton->setObjectName(QStringLiteral("compactButton"));
    m_c.normalButton->setObjectName(QStringLiteral("normalButton"));
    m_c.settings->setObjectName(QStringLiteral("settingsButton"));
    // Has to come last, since it reads the button pointers set above.
    LoadButtonPictures();
}

void CMainWindowLayout::LoadButtonPictures() {
    const int dpi = m_window->logicalDpiY();
    const qreal ratio = m_window->devicePixelRatioF();
    // Rendering is repeated only when the density or the pixel ratio has changed, so each layout
    // pass can call this cheaply.
    if (dpi == m_picturesDpi && ratio == m_picturesRatio) return;
    m_picturesDpi = dpi;
    m_picturesRatio = ratio;
    // The order has to match the picture indexes of CBitmapButton, because the loop below fills
    // the array by position. The names also complete the artwork path, as in
    // "buttons/button_menu_hot".
    static const char* const kStates[CBitmapButton::PictureCount] = {"normal", "hot", "pressed",
                                                                     "disabled"};
    const struct {
        CBitmapButton* button;
        const char* name;
    } buttons[] = {{m_c.normalButton, "button_normal"},
                   {m_c.compactButton, "button_compact"},
                   {m_c.menuButton, "button_menu"},
                   {m_c.photoFolder, "button_photo_folder"},
                   {m_c.videoFolder, "button_video_folder"}};
    for (const auto& b : buttons) {
        const QString base = QStringLiteral("buttons/") + QLatin1String(b.name) + QLatin1Char('_');
        // The normal picture's size is used for all four states, so the button keeps its size when
        // it is hovered, pressed or disabled.
        const QSize units = ArtworkUnits(base + QLatin1String(kStates[0]));
        const QSize size(UnitsToPixels(units.width(), dpi), UnitsToPixels(units.height(), dpi));
        QPixmap pictures[CBitmapButton::PictureCount];
        for (int i = 0; i < CBitmapButton::PictureCount; ++i)
            pictures[i] = RenderArtwork(base + QLatin1String(kStates[i]), size, ratio);
        b.button->SetPictures(pictures);
    }
}

MainLayoutInputs CMainWindowLayout::Measure() const {
    const QFontMetrics fm(m_window->font());
    MainLayoutInputs in;
    in.dpi = m_window->logicalDpiY();
    // Reads the button's current text, so that text has to be set before a pass runs; the other
    // widths come straight from the string table.
    in.settingsTextWidth = fm.horizontalAdvance(m_c.settings->text());
    in.captionTextWidth = fm.horizontalAdvance(Text(L"Main screen/MainImage"));
    in.sizeLabelTextWidth = std::max(fm.horizontalAdvance(Text(L"Main screen/SizeOriginal")),
                                     fm.horizontalAdvance(Text(L"Main screen/SizeQVGA")));
    in.fontHeight = fm.height();
    // One button stands for its group: the menu button for the three corner buttons, the photo
    // folder button for both folder buttons.
    in.cornerButton = m_c.menuButton->size();
    in.folderButton = m_c.photoFolder->size();
    in.progressHeight = UnitsToPixels(8, in.dpi);
    const QString longest = LongestStatusText();
    const QFont font = m_c.status->font();
    // Font and text are captured by value, so the functions stay valid after this method returns.
    // Sizing for the longest text keeps the layout still when the status changes.
    in.statusHeightFor = [font, longest](int width) {
        return QFontMetrics(font)
            .boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, longest)
            .height();
    };
    in.statusSizeFor = [font, longest](int width) {
        return QFontMetrics(font)
            .boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, longest)
            .size();
    };
    return in;
}

void CMainWindowLayout::Apply(const MainLayoutPlan& p) {
    m_c.status->setGeometry(p.status);
    m_c.picture->setGeometry(p.picture);
    m_c.icon->setGeometry(p.icon);
    m_c.progress->setGeometry(p.progress);
    m_c.settings->setGeometry(p.settings);
    m_c.normalButton->setGeometry(p.normalButton);
    m_c.compactButton->setGeometry(p.compactButton);
    m_c.menuButton->setGeometry(p.menuButton);
    m_c.photoFolder->setGeometry(p.photoFolder);
    m_c.photoCaption->setGeometry(p.photoCaption);
    m_c.photoSize->setGeometry(p.photoSize);
    m_c.videoFolder->setGeometry(p.videoFolder);
    m_c.videoCaption->setGeometry(p.videoCaption);
    m_c.videoSize->setGeometry(p.videoSize);
}

QSize CMainWindowLayout::NormalPass() {
    LoadButtonPictures();
    m_normal = PlanNormalLayout(Measure());
    m_plan = m_normal;
    Apply(m_plan);
    return m_plan.window;
}

QSize CMainWindowLayout::CompactPass() {
    LoadButtonPictures();
    // A default QSize is -1 by -1 and counts as empty, so this plans the normal layout only if no
    // pass has done so yet. Otherwise the widths of the last normal pass are kept, while texts and
    // buttons are measured afresh.
    if (m_normal.window.isEmpty()) m_normal = PlanNormalLayout(Measure());
    m_plan = PlanCompactLayout(Measure(), m_normal);
    Apply(m_plan);
    return m_plan.window;
}
