#pragma once
// The program's artwork, drawn at run time: bitmaps by resource number (129..168) and the program
// icon (128). Mouse-over images are the brighter twin of the normal ones.

#include <QIcon>
#include <QPixmap>

class CArtwork {
public:
    // Resource numbers: 168 banner; command buttons 155/156 open, 143/144 save, 145/146 reset,
    // 141/142 search; window buttons 130/129 about, 157/158 minimise, 162/161 close; page tabs
    // 159/160, 149/150, 151/152, 153/154, 138/139, 134/137, 135/136, 163/164, 147/148.
    // An unknown number gives a null pixmap.
    static QPixmap Bitmap(int nResId);
    static QIcon ProgramIcon();
};
