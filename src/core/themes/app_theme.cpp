#include "core/themes/app_theme.h"

namespace kvt {

namespace {

QColor withOpacity(QColor colour, qreal opacity) {
    colour.setAlphaF(static_cast<float>(opacity));
    return colour;
}

void fillDark(ThemeData& t) {
    const QColor accent(0x1D, 0x7D, 0xFE);
    const QColor white(Qt::white);
    const QColor background(0x0D, 0x11, 0x1C);
    const QColor surface(0x17, 0x1E, 0x2E);
    const QColor line(0x20, 0x26, 0x37);

    t.isDark = true;
    t.primary = accent;
    t.onPrimary = white;
    t.secondary = QColor(0x03, 0xDA, 0xC6);
    t.error = QColor(0xB0, 0x00, 0x20);
    t.text = white;
    t.windowBackground = background;
    t.surface = surface;
    t.card = surface;
    t.canvas = surface;
    t.sideSheet = surface;
    t.divider = line;

    t.splash = withOpacity(accent, 0.12);
    t.highlight = withOpacity(accent, 0.08);
    t.hover = withOpacity(QColor(0x15, 0x65, 0xC0), 0.18);

    t.filledButtonBackground = accent;
    t.filledButtonForeground = white;
    t.filledButtonElevation = 0;
    t.filledButtonFontSize = 13;
    t.filledButtonFontWeight = ThemeData::semiBold;
    t.filledButtonPaddingHorizontal = 18;
    t.filledButtonPaddingVertical = 14;
    t.filledButtonRadius = 10;

    t.textButtonForeground = accent;
    t.textButtonFontSize = 13;
    t.textButtonFontWeight = ThemeData::semiBold;
    t.iconButtonColor = white;

    t.fieldFill = background;
    t.fieldBorder = line;
    t.fieldFocusedBorder = accent;
    t.fieldHint = withOpacity(white, 0.38);
    t.fieldHintFontSize = 13;
    t.fieldLabel = withOpacity(white, 0.40);

    t.scrim = withOpacity(QColor(Qt::black), 0.5);
}

} // namespace

AppTheme::AppTheme(QObject* parent) : QObject(parent), m_dark(new ThemeData(this)) {
    fillDark(*m_dark);
}

} // namespace kvt
