/*
 * Paints the bitmaps with QPainter and keeps each one after its first request. CArtwork::Bitmap
 * looks in a cache keyed by resource number; on a miss, Draw maps the number to a painter and to
 * the normal or mouse-over look. The button painters start from Transparent and finish with
 * DrawGlyph, while the banner covers its whole pixmap itself. ProgramIcon bypasses the cache and
 * paints at each call. Calls belong on the user-interface thread once the application object
 * exists, because QPixmap needs it and the cache has no lock.
 */
#include "ui/artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <map>

namespace {
// The painters derive outlines and gradients from these sizes, but corner radii and insets are
// fixed pixels and do not scale along.
constexpr QSize kCommandSize(36, 36);
constexpr QSize kTabSize(108, 32);
constexpr QSize kWindowButtonSize(20, 20);

enum class EGlyph { Open, Save, Reset, Search, About, Minimise, Close };

// A new QPixmap has undefined contents, so it is cleared first; otherwise the area outside the
// rounded corners would show garbage.
QPixmap Transparent(QSize size) {
    QPixmap pix(size);
    pix.fill(Qt::transparent);
    return pix;
}

// Layers are painted back to front: the opaque gradient first, then strip, glow and lines, whose
// alpha lets the layers below show through.
QPixmap Banner() {
    QPixmap pix(1024, 100);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient back(0, 0, 1024, 100);
    back.setColorAt(0, QColor(8, 30, 58));
    back.setColorAt(0.55, QColor(14, 58, 98));
    back.setColorAt(1, QColor(6, 36, 70));
    p.fillRect(pix.rect(), back);
    // The title strip and a soft glow behind the live values.
    QLinearGradient strip(0, 0, 0, 36);
    strip.setColorAt(0, QColor(40, 110, 160, 120));
    strip.setColorAt(1, QColor(40, 110, 160, 0));
    p.fillRect(QRect(0, 0, 1024, 36), strip);
    QRadialGradient glow(850, 68, 260);
    // The glow fades to alpha 0 at 260 pixels from its centre and stays there beyond, so filling
    // the whole banner with it leaves no visible edge.
    glow.setColorAt(0, QColor(0, 200, 255, 70));
    glow.setColorAt(1, QColor(0, 200, 255, 0));
    p.fillRect(pix.rect(), glow);
    // A faint scale of tick marks along the bottom, as on an instrument dial.
    p.setPen(QPen(QColor(120, 200, 240, 60), 1));
    // Ticks rise from the bottom pixel row, 99. Each fifth one is long: x = 0, 40 and 80 reach up
    // to y = 91, those between only to 95.
    for (int x = 0; x < 1024; x += 8)
        p.drawLine(x, 99, x, x % 40 == 0 ? 91 : 95);
    p.setPen(QPen(QColor(120, 220, 255, 110), 1));
    p.drawLine(0, 36, 1024, 36);
    return pix;
}

// Draws a symbol in coordinates that are fractions of rc, so one shape serves each button size.
// The pen scales too: a command tile passes a 24-pixel square and gets a 2-pixel line, a window
// button passes 16 and gets about 1.3. The painter's pen, brush and font are not restored, so
// callers draw the glyph last.
void DrawGlyph(QPainter& p, EGlyph nGlyph, const QRectF& rc, const QColor& clr) {
    p.setPen(QPen(clr, rc.width() / 12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Without this the outlines would be filled with the brush the caller used for its tile.
    p.setBrush(Qt::NoBrush);
    const qreal w = rc.width(), h = rc.height(), x = rc.x(), y = rc.y();
    switch (nGlyph) {
    case EGlyph::Open: {
        QPainterPath path;
        path.moveTo(x + 0.1 * w, y + 0.8 * h);
        path.lineTo(x + 0.1 * w, y + 0.22 * h);
        path.lineTo(x + 0.38 * w, y + 0.22 * h);
        path.lineTo(x + 0.46 * w, y + 0.32 * h);
        path.lineTo(x + 0.8 * w, y + 0.32 * h);
        path.lineTo(x + 0.8 * w, y + 0.44 * h);
        // This outline stays open on the right; the front panel starts at the same lower-left
        // corner and completes the folder.
        p.drawPath(path);
        QPainterPath front;
        front.moveTo(x + 0.1 * w, y + 0.8 * h);
        front.lineTo(x + 0.26 * w, y + 0.46 * h);
        front.lineTo(x + 0.94 * w, y + 0.46 * h);
        front.lineTo(x + 0.78 * w, y + 0.8 * h);
        front.closeSubpath();
        p.drawPath(front);
        break;
    }
    case EGlyph::Save:
        p.drawRoundedRect(QRectF(x + 0.14 * w, y + 0.14 * h, 0.72 * w, 0.72 * h), 0.06 * w, 0.06 * w);
        p.drawRect(QRectF(x + 0.3 * w, y + 0.14 * h, 0.4 * w, 0.22 * h));
        p.drawRect(QRectF(x + 0.26 * w, y + 0.52 * h, 0.48 * w, 0.34 * h));
        break;
    case EGlyph::Reset: {
        const QRectF rcArc(x + 0.18 * w, y + 0.18 * h, 0.64 * w, 0.64 * h);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // The arc runs from 60 to 350 degrees, leaving a 70-degree gap, and the arrow head sits at
        // the 60-degree end.
        p.drawArc(rcArc, 60 * 16, 290 * 16);
        QPainterPath head;
        head.moveTo(x + 0.62 * w, y + 0.1 * h);
        head.lineTo(x + 0.72 * w, y + 0.27 * h);
        head.lineTo(x + 0.52 * w, y + 0.32 * h);
        p.drawPath(head);
        break;
    }
    case EGlyph::Search:
        p.drawEllipse(QRectF(x + 0.14 * w, y + 0.14 * h, 0.48 * w, 0.48 * h));
        // The handle is thicker than the lens: w / 8 against w / 12, or 3 pixels against 2 at a
        // width of 24.
        p.setPen(QPen(clr, w / 8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(x + 0.56 * w, y + 0.56 * h), QPointF(x + 0.84 * w, y + 0.84 * h));
        break;
    case EGlyph::About: {
        QFont font;
        // A size in pixels keeps the character in proportion to the button whatever the screen's
        // DPI. The fraction is cut off: a height of 24 gives 19.
        font.setPixelSize(int(h * 0.8));
        font.setBold(true);
        p.setFont(font);
        p.drawText(rc, Qt::AlignCenter, QStringLiteral("?"));
        break;
    }
    case EGlyph::Minimise:
        p.drawLine(QPointF(x + 0.28 * w, y + 0.66 * h), QPointF(x + 0.72 * w, y + 0.66 * h));
        break;
    case EGlyph::Close:
        p.drawLine(QPointF(x + 0.3 * w, y + 0.3 * h), QPointF(x + 0.7 * w, y + 0.7 * h));
        p.drawLine(QPointF(x + 0.7 * w, y + 0.3 * h), QPointF(x + 0.3 * w, y + 0.7 * h));
        break;
    }
}

// A glossy round tile with a white glyph: the command buttons of the banner.
QPixmap CommandTile(EGlyph nGlyph, bool bOver) {
    QPixmap pix = Transparent(kCommandSize);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset of one pixel keeps the outline, which is centred on the rectangle's edge, from
    // being clipped by the pixmap.
    const QRectF rc(1, 1, kCommandSize.width() - 2, kCommandSize.height() - 2);
    QLinearGradient fill(0, 0, 0, rc.height());
    fill.setColorAt(0, bOver ? QColor(90, 230, 255) : QColor(46, 140, 200));
    fill.setColorAt(1, bOver ? QColor(0, 140, 200) : QColor(16, 70, 120));
    p.setPen(QPen(bOver ? QColor(200, 255, 255) : QColor(110, 190, 230), 1));
    p.setBrush(fill);
    p.drawRoundedRect(rc, 8, 8);
    QLinearGradient gloss(0, 0, 0, rc.height() / 2);
    gloss.setColorAt(0, QColor(255, 255, 255, bOver ? 110 : 70));
    gloss.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(gloss);
    // The highlight covers only the upper half, from y = 3 to y = 18 in the 36-pixel tile, and has
    // faded out by its lower edge.
    p.drawRoundedRect(rc.adjusted(2, 2, -2, -rc.height() / 2), 6, 6);
    DrawGlyph(p, nGlyph, rc.adjusted(5, 5, -5, -5), Qt::white);
    return pix;
}

// A tab of the page row: cool steel when normal, warm ivory when pointed at or active.
QPixmap PageTab(bool bOver) {
    QPixmap pix = Transparent(kTabSize);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the one-pixel outline exactly on the outermost pixels; on whole
    // coordinates antialiasing would smear it over two.
    const QRectF rc(0.5, 0.5, kTabSize.width() - 1, kTabSize.height() - 1);
    QLinearGradient fill(0, 0, 0, rc.height());
    fill.setColorAt(0, bOver ? QColor(255, 253, 235) : QColor(236, 244, 252));
    fill.setColorAt(0.5, bOver ? QColor(255, 240, 190) : QColor(206, 224, 242));
    fill.setColorAt(1, bOver ? QColor(250, 214, 120) : QColor(170, 198, 228));
    p.setPen(QPen(bOver ? QColor(200, 150, 40) : QColor(96, 130, 170), 1));
    p.setBrush(fill);
    p.drawRoundedRect(rc, 5, 5);
    return pix;
}

// At rest this is only a pale glyph on transparency, so the background shows through. Pointed at,
// it gains a filled plate, red for Close and blue for the others, and the glyph turns white.
QPixmap WindowButton(EGlyph nGlyph, bool bOver) {
    QPixmap pix = Transparent(kWindowButtonSize);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF rc(1, 1, kWindowButtonSize.width() - 2, kWindowButtonSize.height() - 2);
    if (bOver) {
        p.setPen(Qt::NoPen);
        p.setBrush(nGlyph == EGlyph::Close ? QColor(220, 50, 50) : QColor(60, 150, 210));
        p.drawRoundedRect(rc, 3, 3);
    }
    DrawGlyph(p, nGlyph, rc.adjusted(1, 1, -1, -1), bOver ? Qt::white : QColor(176, 255, 255));
    return pix;
}

// Each pair of numbers shares a painter, and the comparison picks the mouse-over twin: 155 gives
// the bright Open tile, 156 the normal one. Odd or even says nothing about the state, since 130 is
// also a mouse-over number, so new pairs must be listed explicitly.
QPixmap Draw(int nResId) {
    switch (nResId) {
    case 168:
        return Banner();
    case 155:
    case 156:
        return CommandTile(EGlyph::Open, nResId == 155);
    case 143:
    case 144:
        return CommandTile(EGlyph::Save, nResId == 143);
    case 145:
    case 146:
        return CommandTile(EGlyph::Reset, nResId == 145);
    case 141:
    case 142:
        return CommandTile(EGlyph::Search, nResId == 141);
    case 130:
    case 129:
        return WindowButton(EGlyph::About, nResId == 130);
    case 157:
    case 158:
        return WindowButton(EGlyph::Minimise, nResId == 157);
    case 162:
    case 161:
        return WindowButton(EGlyph::Close, nResId == 162);
    case 159:
    case 149:
    case 151:
    case 153:
    case 138:
    case 134:
    case 135:
    case 163:
    case 147:
        return PageTab(true);
    case 160:
    case 150:
    case 152:
    case 154:
    case 139:
    case 137:
    case 136:
    case 164:
    case 148:
        return PageTab(false);
    default:
        return QPixmap();
    }
}
} // namespace

QPixmap CArtwork::Bitmap(int nResId) {
    static std::map<int, QPixmap> cache;
    auto it = cache.find(nResId);
    // An unknown number is stored too, as a null pixmap. The copy returned below shares its pixels
    // with the cached one until either is modified.
    if (it == cache.end())
        it = cache.emplace(nResId, Draw(nResId)).first;
    return it->second;
}

QIcon CArtwork::ProgramIcon() {
    QPixmap pix = Transparent(QSize(64, 64));
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    // A pressure gauge: dial, scale and needle.
    QRadialGradient face(32, 28, 34);
    face.setColorAt(0, QColor(250, 252, 255));
    face.setColorAt(1, QColor(190, 210, 230));
    p.setPen(QPen(QColor(20, 70, 120), 4));
    p.setBrush(face);
    p.drawEllipse(QRectF(4, 4, 56, 56));
    p.setPen(QPen(QColor(20, 70, 120), 2));
    // The scale runs counter-clockwise from lower right (-45 degrees) over the top to lower left
    // (225), leaving a quarter open at the bottom.
    p.drawArc(QRectF(14, 14, 36, 36), -45 * 16, 270 * 16);
    p.setPen(QPen(QColor(210, 30, 30), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(32, 32), QPointF(46, 20));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(20, 70, 120));
    // The hub comes last so that it covers the root of the needle.
    p.drawEllipse(QPointF(32, 32), 4, 4);
    return QIcon(pix);
}
