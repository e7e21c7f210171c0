#pragma once
// One function per built-in picture. Each returns the finished picture in the
// format it is stored in.

#include <QImage>

QImage MakeBackground(); // 2 x 480 opaque dark-blue gradient
QImage MakeBGFade();     // 2 x 300 grey rule and black shadow edge
QImage MakeLogo();       // 285 x 79 white house and word mark
QImage MakePolaroid();   // 350 x 340 instant-photo frame
QImage MakeTV();         // 485 x 373 television frame
QImage MakeNote();       // 250 x 265 sticky note with pin
QImage MakeTextbox();    // 519 x 272 glass pane
